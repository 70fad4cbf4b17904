// setvar: the data-item grammar, showing, setting with new and kept attributes, deleting, and
// refused lines that leave the variable as it was.
#include <shell/testmachine/Debug1Machine.h>

#include <shell/commands/debug/debug1/Debug1Commands.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

using namespace debug1test;

// Turns each byte into two digits, high nibble first, so a 0xff byte gives "ff". The loop variable
// is unsigned char because a plain char may be signed, and shifting a negative value would index
// before Digits.
std::string
Hex (const std::string &Bytes)
{
  static const char Digits[] = "0123456789abcdef";
  std::string       Out;
  for (unsigned char Byte : Bytes) {
    Out += Digits[Byte >> 4];
    Out += Digits[Byte & 0xF];
  }
  return Out;
}

// Runs every item through the size query and then the real parse. The table fixes that a 0x number
// takes 1, 2, 4 or 8 bytes, low byte first, so the nine digits of 0X123456789 fill eight bytes.
// Digits without a prefix are hexadecimal when their count is even and plain text when it is odd.
TEST (SetVarItemTest, Grammar)
{
  struct CASE {
    const char16_t *Text;
    EFI_STATUS      Status;
    const char     *Bytes;   // as hexadecimal
  };
  const CASE Cases[] = {
    { u"0x1", EFI_SUCCESS, "01" },
    { u"0x100", EFI_SUCCESS, "0001" },
    { u"0x10000", EFI_SUCCESS, "00000100" },
    { u"0X123456789", EFI_SUCCESS, "8967452301000000" },
    { u"0xFFFFFFFFFFFFFFFF", EFI_SUCCESS, "ffffffffffffffff" },
    { u"0x", EFI_SUCCESS, "" },
    { u"0x10000000000000000", EFI_INVALID_PARAMETER, "" },   // 17 digits
    { u"0x1g", EFI_INVALID_PARAMETER, "" },
    { u"0102", EFI_SUCCESS, "0102" },
    { u"102", EFI_SUCCESS, "313032" },                     // odd: ASCII
    { u"H102", EFI_INVALID_PARAMETER, "" },
    { u"H0aFf", EFI_SUCCESS, "0aff" },
    { u"Hzz", EFI_INVALID_PARAMETER, "" },
    { u"Sabc", EFI_SUCCESS, "616263" },
    { u"Labc", EFI_SUCCESS, "610062006300" },
    { u"", EFI_SUCCESS, "" },
    { u"hello", EFI_SUCCESS, "68656c6c6f" },
    { u"P", EFI_NOT_FOUND, "" },
    { u"--", EFI_NOT_FOUND, "" },
    { u"-x", EFI_SUCCESS, "2d78" },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (shelltest::Narrow (reinterpret_cast<const CHAR16 *> (Case.Text)));
    UINTN      Size   = 0;
    EFI_STATUS Status = SetVarParseItem (Case.Text, nullptr, &Size);
    // A malformed item is refused by the size query itself, so the parse with a buffer is not
    // tried for it.
    if (Case.Status != EFI_SUCCESS) {
      EXPECT_EQ (Status, Case.Status);
      continue;
    }
    // The query answers "too small" even for an item of zero bytes, such as "0x" or the empty
    // text. A caller therefore can't take that status to mean that there is data.
    ASSERT_EQ (Status, EFI_BUFFER_TOO_SMALL);
    // The buffer has one byte more than the item needs, and all of it holds 0x55, so a write past
    // the reported size shows up in the last check.
    std::string Buffer (Size + 1, '\x55');
    // One byte short is still too small and writes nothing.
    if (Size > 0) {
      UINTN Short = Size - 1;
      EXPECT_EQ (SetVarParseItem (Case.Text, reinterpret_cast<UINT8 *> (Buffer.data ()), &Short), EFI_BUFFER_TOO_SMALL);
      EXPECT_EQ (Buffer, std::string (Size + 1, '\x55'));
    }
    ASSERT_EQ (SetVarParseItem (Case.Text, reinterpret_cast<UINT8 *> (Buffer.data ()), &Size), EFI_SUCCESS);
    EXPECT_EQ (Hex (Buffer.substr (0, Size)), Case.Bytes);
    EXPECT_EQ (Buffer[Size], '\x55');
  }
}

class SetVarTest : public Debug1Test {
protected:
  // The test GUID in the narrow form that the command lines and the expected messages are built
  // from.
  std::string Guid () const { return shelltest::Narrow (reinterpret_cast<const CHAR16 *> (kTestGuidText)); }
};

TEST_F (SetVarTest, SetShowAndDelete)
{
  // The items are joined in order without a gap: =0x01 gives 01 and =Lab gives the two CHAR16
  // values 6100 6200, five bytes in all. The attributes read back as 3, non-volatile (1) plus
  // boot-service access (2).
  ASSERT_EQ (Run (ShellCommandRunSetVar, "setvar Test -guid " + Guid () + " -nv -bs =0x01 =Lab"), SHELL_SUCCESS);
  std::string Data;
  UINT32      Attributes = 0;
  ASSERT_TRUE (GetVar (u"Test", kTestGuid, &Data, &Attributes));
  EXPECT_EQ (Hex (Data), "0161006200");
  EXPECT_EQ (Attributes, 3u);

  ASSERT_EQ (Run (ShellCommandRunSetVar, "setvar Test -guid " + Guid ()), SHELL_SUCCESS);
  EXPECT_EQ (Text, Guid () + " - Test - 0005 Bytes\r\n01 61 00 62 00 \r\n");

  // An existing variable keeps its attributes.
  ASSERT_EQ (Run (ShellCommandRunSetVar, "setvar Test -guid " + Guid () + " -rt =0102"), SHELL_SUCCESS);
  // The data is replaced but -rt has no effect: the attributes are still 3, without the runtime
  // bit 4.
  ASSERT_TRUE (GetVar (u"Test", kTestGuid, &Data, &Attributes));
  EXPECT_EQ (Hex (Data), "0102");
  EXPECT_EQ (Attributes, 3u);

  // A lone = is an empty item, so the new value has no bytes, and setting a UEFI variable to zero
  // bytes deletes it.
  ASSERT_EQ (Run (ShellCommandRunSetVar, "setvar Test -guid " + Guid () + " ="), SHELL_SUCCESS);
  EXPECT_FALSE (GetVar (u"Test", kTestGuid, &Data));
  EXPECT_EQ (Run (ShellCommandRunSetVar, "setvar Test -guid " + Guid ()), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Text, "setvar: Unable to get - " + Guid () + " - Test\r\n");

  // Options combine as bits: -bs -rt is boot-service and runtime access.
  ASSERT_EQ (Run (ShellCommandRunSetVar, "setvar New -guid " + Guid () + " -bs -rt =Sx"), SHELL_SUCCESS);
  ASSERT_TRUE (GetVar (u"New", kTestGuid, &Data, &Attributes));
  // Boot-service access (2) plus runtime access (4).
  EXPECT_EQ (Attributes, 6u);
}

TEST_F (SetVarTest, DevicePathItems)
{
  // Covers both device path prefixes, P and --, in one line. Each item brings its own end node, so
  // the value holds two complete paths back to back.
  ASSERT_EQ (Run (ShellCommandRunSetVar, "setvar Path -guid " + Guid () + " -bs =PPciRoot(0x0)/Pci(0x1,0x0) =--VenHw(" +
                                            Guid () + ")"),
             SHELL_SUCCESS);
  std::string Data;
  ASSERT_TRUE (GetVar (u"Path", kTestGuid, &Data));
  // ACPI node, PCI node and end node; then a vendor node of 20 bytes and its end node.
  EXPECT_EQ (Hex (Data.substr (0, 4)), "02010c00");
  // Type 1, subtype 1, length 6 in two bytes, then function 0 before device 1, the reverse of
  // their order in Pci(0x1,0x0).
  EXPECT_EQ (Hex (Data.substr (12, 6)), "010106000001");
  EXPECT_EQ (Hex (Data.substr (18, 4)), "7fff0400");
  // The first path is 12 + 6 + 4 bytes; the vendor node is a 4-byte header plus a 16-byte GUID,
  // followed by 4 bytes of end node.
  EXPECT_EQ (Data.size (), 22u + 20u + 4u);
}

TEST_F (SetVarTest, RefusedLinesChangeNothing)
{
  SetVar (u"Keep", kTestGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, "old");
  struct CASE {
    std::string  Line;
    SHELL_STATUS Result;
    std::string  Text;
  };
  // Follows the specific message when the flags and the GUID were accepted but an item was not.
  // Lines refused earlier give one message and SHELL_INVALID_PARAMETER instead.
  const std::string Failed = "setvar: Unable to set - " + Guid () + " - Keep\r\n";
  const CASE        Cases[] = {
    { "setvar Keep -guid " + Guid () + " =0x01 =H102", SHELL_ACCESS_DENIED, "setvar: Invalid argument - 'H102'\r\n" + Failed },
    { "setvar Keep -guid " + Guid () + " =0x01 nodata", SHELL_ACCESS_DENIED, "setvar: Invalid argument - 'nodata'\r\n" + Failed },
    { "setvar Keep -guid " + Guid () + " =P", SHELL_ACCESS_DENIED,
      "setvar: DevicePathFromText conversion was not successful.\r\n" + Failed },
    { "setvar Keep -guid " + Guid () + " -bs -bs =01", SHELL_INVALID_PARAMETER, "setvar: Duplicate flag - '-bs'\r\n" },
    { "setvar Keep -guid 1234 =01", SHELL_INVALID_PARAMETER, "setvar: Invalid argument - '1234'\r\n" },
    { "setvar", SHELL_INVALID_PARAMETER, "setvar: Too few arguments.\r\n" },
    { "setvar Keep -q", SHELL_INVALID_PARAMETER, "setvar: Unknown flag - '-q'\r\n" },
  };
  for (const CASE &Case : Cases) {
    // In the first two lines a valid =0x01 comes before the bad argument, so a command that stored
    // items one at a time would fail the check of the old value below.
    EXPECT_EQ (Run (ShellCommandRunSetVar, Case.Line), Case.Result) << Case.Line;
    EXPECT_EQ (Text, Case.Text) << Case.Line;
    std::string Data;
    ASSERT_TRUE (GetVar (u"Keep", kTestGuid, &Data));
    EXPECT_EQ (Data, "old") << Case.Line;
  }
}

}  // namespace

// bcfg over hostfw's variables and --fs volumes: every operation's main path and errors, the
// stored bytes of what it writes, and malformed variables another tool left behind.
#include "shell/commands/standard/bcfg/Bcfg.h"

#include <shell/testmachine/ShellMachine.h>

#include "devices/hii/Hii.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/LoadedImage.h>
#include <bootmanager/BootManagerLib.h>
#include <hii/HiiLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <shell/lib/ShellLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace shelltest;
using BYTES = std::vector<UINT8>;

// Set stores every fixture with these attributes. UEFI refuses to rewrite an existing variable
// under different attributes, so they have to match those bcfg writes with, or its updates of a
// fixture would fail.
constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Writes each UTF-16 unit low byte first, the form text has inside a stored option. With the
// terminator u"abc" becomes 61 00 62 00 63 00 00 00, 8 bytes.
BYTES
U16Bytes (const std::u16string &Text, bool Nul = true)
{
  BYTES Bytes;
  for (char16_t C : Text) {
    Bytes.push_back (static_cast<UINT8> (C));
    Bytes.push_back (static_cast<UINT8> (C >> 8));
  }
  if (Nul) {
    Bytes.insert (Bytes.end (), { 0, 0 });
  }
  return Bytes;
}

// A stored load option: attributes, path-list length, description, path list, optional data.
BYTES
LoadOption (UINT32 Attributes, const std::u16string &Description, const BYTES &Paths, const BYTES &Data = {})
{
  // The header is packed by hand, 4 bytes of attributes and 2 of path-list length, so the
  // description starts at offset 6 with no padding. The length counts the path list alone:
  // u"First" with kVendorPath gives length 0x18 and 6 + 12 + 24 = 42 bytes in all.
  BYTES Bytes = { static_cast<UINT8> (Attributes), static_cast<UINT8> (Attributes >> 8),
                  static_cast<UINT8> (Attributes >> 16), static_cast<UINT8> (Attributes >> 24),
                  static_cast<UINT8> (Paths.size ()), static_cast<UINT8> (Paths.size () >> 8) };
  BYTES Text  = U16Bytes (Description);
  Bytes.insert (Bytes.end (), Text.begin (), Text.end ());
  Bytes.insert (Bytes.end (), Paths.begin (), Paths.end ());
  // Optional data has no length field. It is whatever remains after the path list, so it has to
  // come last.
  Bytes.insert (Bytes.end (), Data.begin (), Data.end ());
  return Bytes;
}

// A vendor hardware node and the end node: a small valid path.
const BYTES kVendorPath = { 0x01, 0x04, 0x14, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                            0x7F, 0xFF, 0x04, 0x00 };

// Builds the array of 16-bit option numbers, low byte first, that an order variable holds: { 0, 1,
// 3 } becomes 00 00 01 00 03 00. BootNext is a single number in the same form, so tests use it for
// that too.
BYTES
Order (const std::vector<UINT16> &Numbers)
{
  BYTES Bytes;
  for (UINT16 Number : Numbers) {
    Bytes.push_back (static_cast<UINT8> (Number));
    Bytes.push_back (static_cast<UINT8> (Number >> 8));
  }
  return Bytes;
}

// Computes the reference CRC-32 outside the code under test, by handing the bytes to Python's zlib
// as hexadecimal. The result is 8 lowercase digits. If the pipe can't be opened or Python prints
// nothing it is an empty string, which then fails the comparison in the caller.
std::string
PythonCrc32 (const BYTES &Bytes)
{
  std::string Hex;
  char        Digits[3];
  for (UINT8 Byte : Bytes) {
    snprintf (Digits, sizeof (Digits), "%02x", Byte);
    Hex += Digits;
  }
  // The argument consists of hexadecimal digits only, so it needs no quoting for the host's shell.
  std::string Command = "python3 -c \"import zlib,sys; print('%08x' % zlib.crc32(bytes.fromhex(sys.argv[1])))\" " + Hex;
  std::string Out;
  FILE       *Pipe = popen (Command.c_str (), "r");
  if (Pipe == nullptr) {
    return Out;
  }
  char Buffer[64];
  while (fgets (Buffer, sizeof (Buffer), Pipe) != nullptr) {
    Out += Buffer;
  }
  pclose (Pipe);
  // print ends its line with a newline, which would break the exact comparison with the 8 digits.
  while (!Out.empty () && (Out.back () == '\n' || Out.back () == '\r')) {
    Out.pop_back ();
  }
  return Out;
}

// Asks the boot manager library for its verdict on an option. RandomVariables uses it to decide
// whether the commands were entitled to change the variable.
bool
BmValidateLoadOptionForTest (const BYTES &Option)
{
  return BmValidateLoadOption (Option.data (), Option.size (), NULL, NULL);
}

// Fixture for all the tests here: it boots a machine with two volumes, runs the command's entry
// point and reads the variables back through the runtime services, so that the stored bytes are
// checked without relying on bcfg's own dump. Output arrives on two channels, Out () for shell
// output and mConsole for text sent straight to ConOut.
class BcfgTest : public ShellMachine {
protected:
  void SetUp () override
  {
    // The tests put their files into FirstVolume and name them as fs0:, so it has to stay first in
    // the list.
    SHELL_MACHINE Machine = { { FirstVolume.Path, SecondVolume.Path }, {}, {} };
    Machine.Packages      = { ShellGroupBcfg };
    Boot (Machine);
    // Comes after Boot because it works through gRT, and last so that the test body starts without
    // global variables.
    ClearGlobalVariables ();
  }
  // The variable store outlives a machine in this process: every test starts without options.
  void ClearGlobalVariables ()
  {
    // Names are collected first and deleted in a second loop. GetNextVariableName continues from
    // the name it returned last, so deleting that variable during the walk would leave it without
    // a valid place to go on from.
    std::vector<std::u16string> Names;
    CHAR16   Name[256] = {};
    EFI_GUID Guid      = {};
    for (;;) {
      // Size goes in as the buffer's bytes and comes back as the name's, so it is set again before
      // each call. Otherwise a short name would shrink the room for the next one.
      UINTN Size = sizeof (Name);
      if (gRT->GetNextVariableName (&Size, Name, &Guid) != EFI_SUCCESS) {
        break;
      }
      // Variables of other vendors are left alone; the options, orders and keys that bcfg handles
      // are under the global GUID.
      if (CompareGuid (&Guid, &gEfiGlobalVariableGuid)) {
        Names.push_back (Name);
      }
    }
    for (std::u16string &Each : Names) {
      // A write with no attributes and no data deletes the variable.
      gRT->SetVariable (const_cast<CHAR16 *> (Each.c_str ()), &gEfiGlobalVariableGuid, 0, 0, NULL);
    }
  }
  // The index list numbers this machine's handles. It is dropped before the machine goes down, so
  // that the next test doesn't look up numbers for handles that are gone.
  void TearDown () override
  {
    HandleParsingFreeIndexList ();
    ShellMachine::TearDown ();
  }

  // Runs bcfg with the words as its arguments; Out () is what it printed.
  SHELL_STATUS Bcfg (const std::vector<std::u16string> &Words)
  {
    // The first argument is the command's own name, as in a shell. The words follow already split,
    // which is how a test can pass quotes inside a word.
    std::vector<std::u16string> Argv = { u"bcfg" };
    Argv.insert (Argv.end (), Words.begin (), Words.end ());
    // mConsole is shared by all tests, so it is emptied here to hold this run's text alone.
    mConsole.clear ();
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Saved   = gST->ConOut;
    // A copy of the whole protocol with one function replaced, so the other console calls keep
    // their implementation.
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  Capture = *Saved;
    Capture.OutputString                     = CaptureConsole;
    gST->ConOut                              = &Capture;
    SHELL_STATUS Result = RunArgs (ShellCommandRunBcfg, Argv, gImageHandle);
    // Capture lives on this stack frame, so ConOut has to point back at the saved protocol before
    // the method returns.
    gST->ConOut = Saved;
    return Result;
  }
  // What the last run printed, without carriage returns.
  std::string Out () { return WithoutCarriageReturns (ShellMachine::Out); }

  // Stores a fixture variable. SetVariable treats zero bytes as a deletion, so Bytes must not be
  // empty. The ASSERT leaves only this helper: the test is marked as failed, but its body runs on.
  void Set (const std::u16string &Name, const BYTES &Bytes)
  {
    ASSERT_EQ (gRT->SetVariable (const_cast<CHAR16 *> (Name.c_str ()), &gEfiGlobalVariableGuid, kNvBsRt, Bytes.size (),
                                 const_cast<UINT8 *> (Bytes.data ())),
               EFI_SUCCESS);
  }
  // The variable's bytes, or {} with Exists false.
  BYTES Get (const std::u16string &Name, bool *Exists = nullptr)
  {
    // The first call offers no buffer, so an existing variable answers EFI_BUFFER_TOO_SMALL and
    // puts its length into Size; the second call fetches the bytes. For a missing variable the
    // first status stands and the second call is skipped.
    UINTN      Size   = 0;
    EFI_STATUS Status = gRT->GetVariable (const_cast<CHAR16 *> (Name.c_str ()), &gEfiGlobalVariableGuid, NULL, &Size, NULL);
    BYTES      Bytes (Size);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      Status = gRT->GetVariable (const_cast<CHAR16 *> (Name.c_str ()), &gEfiGlobalVariableGuid, NULL, &Size, Bytes.data ());
    }
    if (Exists != nullptr) {
      *Exists = Status == EFI_SUCCESS;
    }
    // A missing variable and an empty result look the same here; a test that has to tell them
    // apart passes Exists.
    return Status == EFI_SUCCESS ? Bytes : BYTES ();
  }
  bool Exists (const std::u16string &Name)
  {
    bool Present = false;
    Get (Name, &Present);
    return Present;
  }

  // The path the shell gives for a file name.
  BYTES FilePath (const std::u16string &Name)
  {
    EFI_DEVICE_PATH_PROTOCOL *Path = Shell->GetDevicePathFromFilePath (Name.c_str ());
    if (Path == nullptr) {
      return {};
    }
    // GetDevicePathSize counts the end node, so the copy is a complete path list that can go into
    // LoadOption as it is. The path is pool memory owned by the caller and is freed once copied.
    BYTES Bytes (reinterpret_cast<UINT8 *> (Path), reinterpret_cast<UINT8 *> (Path) + GetDevicePathSize (Path));
    FreePool (Path);
    return Bytes;
  }

  // The same path from its first hard-drive node on ({} when it has none).
  static BYTES FromHardDrive (const BYTES &Path)
  {
    // Walks the nodes by their 4-byte header: type, subtype and a 16-bit length that includes the
    // header. The condition makes sure a whole header is left before it is read.
    for (size_t Offset = 0; Offset + 4 <= Path.size ();) {
      // Type 4 with subtype 1 is the hard-drive media node. All from there to the end node is
      // kept, which is the expected path for addp and modp.
      if (Path[Offset] == 0x04 && Path[Offset + 1] == 0x01) {
        return BYTES (Path.begin () + Offset, Path.end ());
      }
      size_t Length = Path[Offset + 2] | Path[Offset + 3] << 8;
      // A length under 4 can't even cover the header, and 0 would keep the loop on one spot for
      // good. Type 0x7F ends the path, so nothing after it belongs to it.
      if (Length < 4 || Path[Offset] == 0x7F) {
        break;
      }
      Offset += Length;
    }
    return {};
  }

  // Two boot options in BootOrder 0000 0001 (the second one with 2 bytes of optional data).
  void TwoOptions ()
  {
    // Attribute 1 marks an option as active. The second option's data lets tests see both the Y
    // and the N case of a dump, and whether old data is really replaced.
    Set (u"Boot0000", LoadOption (1, u"First", kVendorPath));
    Set (u"Boot0001", LoadOption (1, u"Second", kVendorPath, { 0xAA, 0xBB }));
    Set (u"BootOrder", Order ({ 0, 1 }));
  }

  // What went to the console output directly (EfiLibPrint), without carriage returns.
  static inline std::string mConsole;
  // Takes the place of the console's OutputString. It has to be a static function with the
  // firmware calling convention, which is why the text it gathers is static as well. Characters
  // outside ASCII become a question mark.
  static EFI_STATUS EFIAPI CaptureConsole (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *String)
  {
    for (; *String != 0; String++) {
      if (*String != u'\r') {
        mConsole.push_back (*String < 0x80 ? static_cast<char> (*String) : '?');
      }
    }
    return EFI_SUCCESS;
  }
};

// Each wrong command line has to give SHELL_INVALID_PARAMETER and its own message. Three options
// are listed, so positions 0 to 2 are valid and the range message says "under 3". The same message
// answers mv 1 1, where both positions are in range but equal.
TEST_F (BcfgTest, CommandLineErrors)
{
  TwoOptions ();
  Set (u"Boot0002", LoadOption (1, u"Third", kVendorPath));
  Set (u"BootOrder", Order ({ 0, 1, 2 }));
  struct CASE {
    std::vector<std::u16string> Words;
    std::string                 Message;
  };
  const CASE Cases[] = {
    { { u"boot", u"dump", u"-x" }, "bcfg: Unknown flag - '-x'" },
    { { u"boot", u"-opt" }, "bcfg: Missing argument for flag - '-opt'" },
    { { u"boot" }, "bcfg: Too few arguments." },
    { {}, "bcfg: Too few arguments." },
    { { u"both", u"dump" }, "bcfg: Driver or Boot must be selected." },
    { { u"boot", u"dump", u"x" }, "bcfg: Too many arguments" },
    { { u"boot", u"rm", u"0", u"-v" }, "bcfg: Invalid argument - '-v (without dump)'" },
    { { u"boot", u"rm", u"5" }, "bcfg: Numbers must be under 3." },
    { { u"boot", u"rm", u"zz" }, "bcfg: Invalid argument - 'zz'" },
    { { u"boot", u"rm" }, "bcfg: Too few arguments." },
    { { u"boot", u"mv", u"1", u"1" }, "bcfg: Numbers must be under 3." },
    { { u"boot", u"mv", u"1", u"3" }, "bcfg: Numbers must be under 3." },
    { { u"boot", u"mv", u"1" }, "bcfg: Too few arguments." },
    { { u"boot", u"mod", u"1" }, "bcfg: Too few arguments." },
    { { u"boot", u"modh", u"1", u"q" }, "bcfg: Invalid argument - 'q'" },
    { { u"boot", u"add", u"1", u"fs0:\\a.efi" }, "bcfg: Too few arguments." },
    { { u"boot", u"add", u"g", u"fs0:\\a.efi", u"A" }, "bcfg: Invalid argument - 'g'" },
    { { u"boot", u"frob" }, "bcfg: Invalid argument - 'frob'" },
    // Numbers past 16 bits name no option (10000 must not fold onto option 0).
    { { u"boot", u"rm", u"10000" }, "bcfg: Invalid argument - '10000'" },
    { { u"boot", u"mv", u"2", u"10000" }, "bcfg: Invalid argument - '10000'" },
    { { u"boot", u"mv", u"10001", u"0" }, "bcfg: Invalid argument - '10001'" },
    { { u"boot", u"mod", u"10000", u"Name" }, "bcfg: Invalid argument - '10000'" },
    { { u"boot", u"add", u"10001", u"fs0:\\a.efi", u"A" }, "bcfg: Invalid argument - '10001'" },
  };
  const BYTES Before = Get (u"BootOrder");
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Bcfg (Case.Words), SHELL_INVALID_PARAMETER) << Case.Message;
    EXPECT_NE (Out ().find (Case.Message), std::string::npos) << Out ();
  }
  // One check after the loop covers all the cases, rm, mv and add among them. Boot0003 is the
  // number an add that slipped through would have taken, as 0 to 2 are in use.
  EXPECT_EQ (Get (u"BootOrder"), Before);
  EXPECT_FALSE (Exists (u"Boot0003"));
}

TEST_F (BcfgTest, DumpShowsOptionsAndOptionalData)
{
  // A missing order variable counts as an empty list, so dump succeeds instead of reporting an
  // error.
  EXPECT_EQ (Bcfg ({ u"boot", u"dump" }), SHELL_SUCCESS);
  EXPECT_EQ (Out (), "No options found.\n");
  EXPECT_EQ (Bcfg ({ u"driver", u"dump" }), SHELL_SUCCESS);
  EXPECT_EQ (Out (), "No options found.\n");

  TwoOptions ();
  // The type and operation words are matched without regard to case.
  EXPECT_EQ (Bcfg ({ u"BOOT", u"DUMP" }), SHELL_SUCCESS);
  const std::string Plain = Out ();
  EXPECT_NE (Plain.find ("Option: 00. Variable: Boot0000   \n  Desc    - First\n  DevPath - "), std::string::npos) << Plain;
  EXPECT_NE (Plain.find ("Option: 01. Variable: Boot0001   \n  Desc    - Second\n"), std::string::npos) << Plain;
  EXPECT_NE (Plain.find ("  Optional- N\n"), std::string::npos);
  EXPECT_NE (Plain.find ("  Optional- Y\n"), std::string::npos);
  // Without -v the dump says only that data is present; its bytes stay out of the text.
  EXPECT_EQ (Plain.find ("AA BB"), std::string::npos);

  EXPECT_EQ (Bcfg ({ u"boot", u"dump", u"-v" }), SHELL_SUCCESS);
  const std::string Verbose = Out ();
  // The first option has no data, so -v must not move anything before it: the first Boot0000 sits
  // at the same offset in both outputs.
  EXPECT_EQ (Verbose.substr (0, Plain.size ()).find ("Boot0000"), Plain.find ("Boot0000"));
  EXPECT_NE (Verbose.find ("Optional- Y\n  00000000: AA BB"), std::string::npos) << Verbose;
}

TEST_F (BcfgTest, AddTakesAFreeNumberAndInsertsIt)
{
  WriteHostFile (FirstVolume / "a.efi", "x");
  TwoOptions ();
  // Boot0002 exists outside BootOrder (BootNext names it): it is not taken.
  Set (u"Boot0002", LoadOption (1, u"Next", kVendorPath));
  // BootNext holds a plain option number, here 2, and bcfg must leave the option it refers to
  // untouched.
  Set (u"BootNext", Order ({ 2 }));
  const BYTES Next = Get (u"Boot0002");

  // Numbers 0 and 1 are listed and Boot0002 exists, so 3 is the first free one. Position 3 lies
  // past the two entries, so the option is appended at position 2, which is the position the
  // console line reports.
  EXPECT_EQ (Bcfg ({ u"boot", u"add", u"3", u"fs0:\\a.efi", u"A" }), SHELL_SUCCESS);
  EXPECT_EQ (Out (), "Target = 0003.\n");
  EXPECT_EQ (mConsole, "bcfg: Add Boot0003 as 2\n");
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 1, 3 }));
  EXPECT_EQ (Get (u"Boot0002"), Next);
  EXPECT_EQ (Get (u"Boot0003"), LoadOption (1, u"A", FilePath (u"fs0:\\a.efi")));

  // "10" is hexadecimal (16), past the end: appended. No description: the empty string.
  EXPECT_EQ (Bcfg ({ u"driver", u"add", u"10", u"fs0:\\a.efi" }), SHELL_INVALID_PARAMETER);
  // The failed add must not leave an order variable behind, not even an empty one.
  EXPECT_FALSE (Exists (u"DriverOrder"));
  EXPECT_EQ (Bcfg ({ u"driver", u"add", u"10", u"fs0:\\a.efi", u"" }), SHELL_SUCCESS);
  // Driver options are numbered apart from boot options, so this one gets 0 although Boot0000
  // exists.
  EXPECT_EQ (Get (u"DriverOrder"), Order ({ 0 }));
  EXPECT_EQ (Get (u"Driver0000"), LoadOption (1, u"", FilePath (u"fs0:\\a.efi")));

  EXPECT_EQ (Bcfg ({ u"boot", u"add", u"0", u"fs0:\\a.efi", u"Front" }), SHELL_SUCCESS);
  // Option 4 goes to the front and the others move back by one: { 0, 1, 3 } becomes { 4, 0, 1, 3
  // }.
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 4, 0, 1, 3 }));

  // addp keeps the path from the partition on.
  const BYTES Short = FromHardDrive (FilePath (u"fs0:\\a.efi"));
  // FromHardDrive answers {} when the path has no partition node, and the comparison below would
  // then prove nothing.
  ASSERT_FALSE (Short.empty ());
  EXPECT_EQ (Bcfg ({ u"boot", u"addp", u"1", u"fs0:\\a.efi", u"Part" }), SHELL_SUCCESS) << Out ();
  // Inserting at position 1 keeps what is before it: { 4, 0, 1, 3 } becomes { 4, 5, 0, 1, 3 }.
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 4, 5, 0, 1, 3 }));
  EXPECT_EQ (Get (u"Boot0005"), LoadOption (1, u"Part", Short));
}

TEST_F (BcfgTest, AddFileErrorsWriteNothing)
{
  WriteHostFile (FirstVolume / "a.efi", "x");
  // A second .efi file, so that the pattern fs0:\*.efi matches more than one.
  WriteHostFile (FirstVolume / "b.efi", "x");
  TwoOptions ();
  struct CASE {
    std::vector<std::u16string> Words;
    SHELL_STATUS                Status;
    std::string                 Message;
  };
  const CASE Cases[] = {
    { { u"boot", u"add", u"0", u"fs0:\\*.efi", u"A" }, SHELL_INVALID_PARAMETER,
      "bcfg: The file 'fs0:\\*.efi' matches multiple files." },
    { { u"boot", u"add", u"0", u"fs0:\\none.efi", u"A" }, SHELL_INVALID_PARAMETER,
      "bcfg: Cannot open file - 'fs0:\\none.efi'" },
    { { u"boot", u"addh", u"0", u"0", u"A" }, SHELL_INVALID_PARAMETER, "" },
    { { u"boot", u"addh", u"0", u"FFF", u"A" }, SHELL_INVALID_PARAMETER, "bcfg: Invalid argument - 'Handle Number'" },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Bcfg (Case.Words), Case.Status) << Case.Message;
    // An empty Message means the command has to fail without printing anything, as with handle
    // number 0; it does not mean that the text is left unchecked.
    if (Case.Message.empty ()) {
      EXPECT_EQ (Out (), "");
    } else {
      EXPECT_NE (Out ().find (Case.Message), std::string::npos) << Out ();
    }
    // Checked inside the loop so that a stray write shows up with the case that made it. Boot0002
    // is the next free number.
    EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 1 }));
    EXPECT_FALSE (Exists (u"Boot0002"));
  }
}

TEST_F (BcfgTest, AddhUsesTheHandlePath)
{
  TwoOptions ();
  // A handle with a device path and some driver, parent or child relationship.
  EFI_HANDLE *Handles = HandleParsingGetHandlesByProtocol (&gEfiDevicePathProtocolGuid);
  ASSERT_NE (Handles, nullptr);
  // Index 0 stands for "none found yet": real handle numbers start above it, so it also serves as
  // the loop's stop condition.
  UINTN Number = 0;
  BYTES Expected;
  // The array ends with a null handle. The search stops at the first handle that has a
  // relationship, and Expected keeps a copy of that handle's path.
  for (UINTN Index = 0; Handles[Index] != nullptr && Number == 0; Index++) {
    UINTN Count = 0;
    if (EFI_ERROR (HandleParsingFindByRelationship (NULL, Handles[Index], 0x0C, &Count, NULL)) || Count == 0) {
      continue;
    }
    Number = HandleParsingHandleToIndex (Handles[Index]);
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    gBS->HandleProtocol (Handles[Index], &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **> (&Path));
    Expected.assign (reinterpret_cast<UINT8 *> (Path), reinterpret_cast<UINT8 *> (Path) + GetDevicePathSize (Path));
  }
  // The array is pool memory that the caller has to free; the handles in it stay valid.
  FreePool (Handles);
  if (Number == 0) {
    GTEST_SKIP () << "no managed device handle on this machine";
  }
  char Hex[32];
  // bcfg reads handle numbers as hexadecimal, so index 162 has to be passed as "a2".
  snprintf (Hex, sizeof (Hex), "%zx", static_cast<size_t> (Number));
  EXPECT_EQ (Bcfg ({ u"boot", u"addh", u"1", Wide (Hex), u"Disk" }), SHELL_SUCCESS) << Out ();
  // Position 1 is between the two existing entries, so the new option 2 goes there.
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 2, 1 }));
  EXPECT_EQ (Get (u"Boot0002"), LoadOption (1, u"Disk", Expected));
  // A controller is not a driver image.
  EXPECT_EQ (Bcfg ({ u"driver", u"addh", u"0", Wide (Hex), u"Disk" }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("bcfg: Invalid argument - 'Handle Number'"), std::string::npos);
  EXPECT_FALSE (Exists (u"DriverOrder"));
}

// Numbers given to rm and mv are positions in the order, not option numbers. mv changes the order
// variable alone, while rm also deletes the option that the position names.
TEST_F (BcfgTest, RmAndMvKeepTheOrderConsistent)
{
  TwoOptions ();
  Set (u"Boot0002", LoadOption (1, u"Third", kVendorPath));
  Set (u"BootOrder", Order ({ 0, 1, 2 }));
  // The entry is taken out first and then put in at the target position of what remains: 0 leaves
  // { 1, 2 } and goes in at 2, giving { 1, 2, 0 }. The second mv undoes this.
  EXPECT_EQ (Bcfg ({ u"boot", u"mv", u"0", u"2" }), SHELL_SUCCESS);
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 1, 2, 0 }));
  EXPECT_EQ (Bcfg ({ u"boot", u"mv", u"2", u"0" }), SHELL_SUCCESS);
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 1, 2 }));
  EXPECT_TRUE (Exists (u"Boot0000") && Exists (u"Boot0001") && Exists (u"Boot0002"));

  EXPECT_EQ (Bcfg ({ u"boot", u"rm", u"1" }), SHELL_SUCCESS);
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 2 }));
  EXPECT_FALSE (Exists (u"Boot0001"));
  EXPECT_TRUE (Exists (u"Boot0000") && Exists (u"Boot0002"));
  // An order entry whose option is already gone still leaves the order.
  Set (u"BootOrder", Order ({ 0, 7, 2 }));
  // Position 1 names option 7, which has no variable. Failing here would leave a dead entry that
  // rm could not clear.
  EXPECT_EQ (Bcfg ({ u"boot", u"rm", u"1" }), SHELL_SUCCESS);
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 2 }));
  // Position 0 is option 0 the first time and option 2 the second, which empties the list.
  EXPECT_EQ (Bcfg ({ u"boot", u"rm", u"0" }), SHELL_SUCCESS);
  EXPECT_EQ (Bcfg ({ u"boot", u"rm", u"0" }), SHELL_SUCCESS);
  // Get gives empty bytes for a deleted variable as well, so this holds whether the order is
  // removed or merely empty.
  EXPECT_EQ (Get (u"BootOrder"), BYTES ());
  EXPECT_EQ (Bcfg ({ u"boot", u"dump" }), SHELL_SUCCESS);
  EXPECT_EQ (Out (), "No options found.\n");
}

TEST_F (BcfgTest, OptSetsOptionalData)
{
  TwoOptions ();
  // The option as it should be without data. The checks below append the new data to it, which
  // proves that attributes, description and path list keep their bytes.
  const BYTES Kept = LoadOption (1, u"Second", kVendorPath);
  // Quotes that reach bcfg: the text with its NUL replaces the old data.
  EXPECT_EQ (Bcfg ({ u"boot", u"-opt", u"1", u"\"abc\"" }), SHELL_SUCCESS) << Out ();
  BYTES Expected = Kept;
  BYTES Text     = U16Bytes (u"abc");
  Expected.insert (Expected.end (), Text.begin (), Text.end ());
  EXPECT_EQ (Get (u"Boot0001"), Expected);
  EXPECT_EQ (Text.size (), 8U);
  // Joined words keep their single blanks.
  EXPECT_EQ (Bcfg ({ u"boot", u"-opt", u"1", u"\"a", u"b\"" }), SHELL_SUCCESS) << Out ();
  Expected = Kept;
  Text     = U16Bytes (u"a b");
  Expected.insert (Expected.end (), Text.begin (), Text.end ());
  EXPECT_EQ (Get (u"Boot0001"), Expected);

  // A file's bytes.
  WriteHostFile (FirstVolume / "data.bin", std::string ("\x01\x02\x00\x03", 4));
  // A word without quotes is a file name. The file's bytes go in as they are, with no NUL added.
  EXPECT_EQ (Bcfg ({ u"boot", u"-opt", u"0", u"fs0:\\data.bin" }), SHELL_SUCCESS) << Out ();
  EXPECT_EQ (Get (u"Boot0000"), LoadOption (1, u"First", kVendorPath, { 1, 2, 0, 3 }));

  const BYTES First = Get (u"Boot0000");
  // The cases cover a name with no file behind it, an index past the two options, missing data, a
  // bare 0x prefix, a quote inside the text and one left open. An empty Message skips the text
  // check; the status and the unchanged option are still checked.
  struct CASE {
    std::vector<std::u16string> Words;
    std::string                 Message;
  };
  const CASE Cases[] = {
    { { u"boot", u"-opt", u"0", u"abc" }, "bcfg: File not found - 'abc'" },
    { { u"boot", u"-opt", u"2", u"abc" }, "bcfg: Invalid argument - 'Option Index'" },
    { { u"boot", u"-opt", u"0" }, "bcfg: Invalid argument - 'Option Index'" },
    { { u"boot", u"-opt", u"0x", u"abc" }, "bcfg: Invalid argument - 'Option Index'" },
    { { u"boot", u"-opt", u"0", u"\"a\"b\"" }, "bcfg: Invalid argument - '\"a\"b\"'" },
    { { u"boot", u"-opt", u"0", u"\"ab" }, "bcfg: Invalid argument - '\"ab'" },
    { { u"driver", u"-opt", u"0", u"0x40000200", u"0", u"0x42" }, "" },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Bcfg (Case.Words), SHELL_INVALID_PARAMETER) << Case.Message;
    if (!Case.Message.empty ()) {
      EXPECT_NE (Out ().find (Case.Message), std::string::npos) << Out ();
    }
    EXPECT_EQ (Get (u"Boot0000"), First);
  }
}

TEST_F (BcfgTest, OptHotKeys)
{
  TwoOptions ();
  // A valid driver option is set up first, so the refusal can only come from asking for a hot key
  // on a driver.
  Set (u"DriverOrder", Order ({ 0 }));
  Set (u"Driver0000", LoadOption (1, u"Drv", kVendorPath));
  EXPECT_EQ (Bcfg ({ u"driver", u"-opt", u"0", u"0x40000200", u"0", u"0x42" }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("bcfg: Boot must be selected for hot key options."), std::string::npos);
  EXPECT_FALSE (Exists (u"Key0000"));

  // Control-B for the second boot option.
  EXPECT_EQ (Bcfg ({ u"boot", u"-opt", u"1", u"0x40000200", u"0", u"0x42" }), SHELL_SUCCESS) << Out ();
  const BYTES Key = Get (u"Key0000");
  // A key variable is 4 bytes of key data, the 4-byte CRC of the option, the 2-byte option number
  // and 4 bytes per key, a scan code and a character. One key makes 10 + 4 = 14 bytes. The ASSERT
  // also protects the indexing below.
  ASSERT_EQ (Key.size (), 14U);
  // The bytes are put together low first. The top byte is widened to unsigned before the shift, as
  // a value of 0x80 or more would otherwise reach the sign bit of an int.
  UINT32 Crc = Key[4] | Key[5] << 8 | Key[6] << 16 | static_cast<UINT32> (Key[7]) << 24;
  char   CrcText[16];
  snprintf (CrcText, sizeof (CrcText), "%08x", Crc);
  // The CRC runs over the whole stored option, optional data included, so a later change to the
  // option makes the key stale.
  EXPECT_EQ (PythonCrc32 (Get (u"Boot0001")), CrcText);
  // 0x40000200 stored low byte first. The top two bits hold the number of keys, here 1, and 0x200
  // is the Control flag.
  EXPECT_EQ (BYTES (Key.begin (), Key.begin () + 4), BYTES ({ 0x00, 0x02, 0x00, 0x40 }));
  EXPECT_EQ (BYTES (Key.begin () + 8, Key.end ()), BYTES ({ 1, 0, 0, 0, 0x42, 0 }));

  // Key0000 and a malformed Key0001 from another tool stay; two keys, decimal numbers.
  const BYTES Foreign = { 1, 2, 3 };
  Set (u"Key0001", Foreign);
  // The top two bits of 0x80000000 are 2, so two pairs must follow: scan code 1 with character 0,
  // and scan code 2 with character 65. These values are read as decimal unless they start with 0x.
  EXPECT_EQ (Bcfg ({ u"boot", u"-opt", u"0", u"0x80000000", u"1", u"0", u"2", u"65" }), SHELL_SUCCESS) << Out ();
  EXPECT_EQ (Get (u"Key0000"), Key);
  EXPECT_EQ (Get (u"Key0001"), Foreign);
  // Key0001 counts as taken although its 3 bytes are no valid key, so the new one becomes Key0002.
  // Two keys make 10 + 2 * 4 = 18 bytes.
  const BYTES Second = Get (u"Key0002");
  ASSERT_EQ (Second.size (), 18U);
  EXPECT_EQ (BYTES (Second.begin () + 8, Second.end ()), BYTES ({ 0, 0, 1, 0, 0, 0, 2, 0, 65, 0 }));
  snprintf (CrcText, sizeof (CrcText), "%08x",
            Second[4] | Second[5] << 8 | Second[6] << 16 | static_cast<UINT32> (Second[7]) << 24);
  EXPECT_EQ (PythonCrc32 (Get (u"Boot0000")), CrcText);

  // Key lists that end early or overflow write nothing.
  const std::vector<std::vector<std::u16string>> Bad = {
    { u"boot", u"-opt", u"0", u"0x40000000", u"0" },
    { u"boot", u"-opt", u"0", u"0x40000000", u"0x10000", u"1" },
    { u"boot", u"-opt", u"0", u"0x40000000", u"1", u"0x10000" },
    { u"boot", u"-opt", u"0", u"0x100000000", u"0", u"1" },
    { u"boot", u"-opt", u"0", u"0xC0000000", u"0", u"1", u"2", u"3" },
  };
  // The lists fail in turn because the one pair lacks its character, a scan code or a character
  // exceeds 16 bits, the key data exceeds 32 bits, or 0xC0000000 asks for three pairs and only two
  // follow. Key0003 would be the next free number.
  for (const auto &Words : Bad) {
    EXPECT_EQ (Bcfg (Words), SHELL_INVALID_PARAMETER);
    EXPECT_NE (Out ().find ("bcfg: Invalid argument - '"), std::string::npos) << Out ();
    EXPECT_FALSE (Exists (u"Key0003"));
  }
}

TEST_F (BcfgTest, ModifyKeepsAttributesAndData)
{
  WriteHostFile (FirstVolume / "a.efi", "x");
  // Attributes of 0 and some data make a loss visible: an option built afresh, as add does it,
  // would come back with attribute 1 and no data.
  Set (u"Boot0000", LoadOption (0, u"Off", kVendorPath, { 9, 8, 7 }));
  Set (u"BootOrder", Order ({ 0 }));
  EXPECT_EQ (Bcfg ({ u"boot", u"mod", u"0", u"Renamed" }), SHELL_SUCCESS) << Out ();
  EXPECT_EQ (Get (u"Boot0000"), LoadOption (0, u"Renamed", kVendorPath, { 9, 8, 7 }));
  EXPECT_EQ (Bcfg ({ u"boot", u"modf", u"0", u"fs0:\\a.efi" }), SHELL_SUCCESS) << Out ();
  EXPECT_EQ (Get (u"Boot0000"), LoadOption (0, u"Renamed", FilePath (u"fs0:\\a.efi"), { 9, 8, 7 }));
  EXPECT_EQ (Bcfg ({ u"boot", u"modp", u"0", u"fs0:\\a.efi" }), SHELL_SUCCESS);
  EXPECT_EQ (Get (u"Boot0000"), LoadOption (0, u"Renamed", FromHardDrive (FilePath (u"fs0:\\a.efi")), { 9, 8, 7 }));
  // Puts the full path back, so that the failing modf and modh below are checked against a known
  // state.
  EXPECT_EQ (Bcfg ({ u"boot", u"modf", u"0", u"fs0:\\a.efi" }), SHELL_SUCCESS);
  EXPECT_EQ (Bcfg ({ u"boot", u"modf", u"0", u"fs0:\\none" }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("bcfg: Cannot open file - 'fs0:\\none'"), std::string::npos);
  EXPECT_EQ (Bcfg ({ u"boot", u"modh", u"0", u"FFF" }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("bcfg: Invalid argument - 'Handle Number'"), std::string::npos);
  EXPECT_EQ (Get (u"Boot0000"), LoadOption (0, u"Renamed", FilePath (u"fs0:\\a.efi"), { 9, 8, 7 }));
  // With one entry in the order, position 0 is the only valid one.
  EXPECT_EQ (Bcfg ({ u"boot", u"mod", u"1", u"X" }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("bcfg: Numbers must be under 1."), std::string::npos);

  // A listed option that is missing.
  Set (u"BootOrder", Order ({ 0, 5 }));
  // The position is in range but Boot0005 does not exist. That gives a different status from a
  // wrong number, and mod must not create the option.
  EXPECT_EQ (Bcfg ({ u"boot", u"mod", u"1", u"X" }), SHELL_NOT_FOUND);
  EXPECT_EQ (Out (), "No options found.\n");
  EXPECT_FALSE (Exists (u"Boot0005"));
}

// Options another tool wrote that break the load-option rules.
std::vector<BYTES>
MalformedOptions ()
{
  BYTES Good = LoadOption (1, u"Good", kVendorPath);
  // The header promises a 4-byte path list, but the description runs to the end of the data
  // without a terminator.
  BYTES NoNul = { 1, 0, 0, 0, 4, 0, 'A', 0, 'B', 0 };
  BYTES LongList = Good;
  // Byte 4 is the low byte of the path-list length. It goes from 24 to 64 while only 24 bytes
  // follow the description.
  LongList[4] = 0x40;   // path list past the end
  BYTES EmptyList = LoadOption (1, u"E", {});
  // The node claims a length of 2, less than its own 4-byte header, so a walk that trusted it
  // would lose its place.
  BYTES BadNode   = LoadOption (1, u"N", { 0x01, 0x04, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00 });
  // One complete 20-byte node with no end node: the list length is right, but the path never ends.
  BYTES NoEnd     = LoadOption (1, u"N", { 0x01, 0x04, 0x14, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 });
  // The first two are a bare header without a description and a fragment shorter than the header.
  // The last is the good option with 3 bytes of its end node cut off.
  return { { 1, 0, 0, 0, 0, 0 }, { 1, 2, 3 }, NoNul, LongList, EmptyList, BadNode, NoEnd,
           BYTES (Good.begin (), Good.end () - 3) };
}

TEST_F (BcfgTest, MalformedOptionsAreReportedAndKept)
{
  WriteHostFile (FirstVolume / "a.efi", "x");
  for (const BYTES &Bad : MalformedOptions ()) {
    // All three variables are written again in each round, because the mv below leaves the order
    // swapped.
    Set (u"Boot0000", Bad);
    Set (u"Boot0001", LoadOption (1, u"Fine", kVendorPath));
    Set (u"BootOrder", Order ({ 0, 1 }));
    // The bad option makes dump fail as a whole, but the options after it are still shown.
    EXPECT_EQ (Bcfg ({ u"boot", u"dump", u"-v" }), SHELL_INVALID_PARAMETER);
    const std::string Text = Out ();
    EXPECT_NE (Text.find ("bcfg: Variable 'Boot0000' corrupt."), std::string::npos) << Text;
    EXPECT_NE (Text.find ("Option: 01. Variable: Boot0001"), std::string::npos) << Text;
    // Changing an option means taking it apart and writing it anew, which can't be done from bytes
    // that break the rules. Both -opt and the mod operations therefore give up and leave them as
    // they are.
    EXPECT_EQ (Bcfg ({ u"boot", u"-opt", u"0", u"\"abc\"" }), SHELL_INVALID_PARAMETER);
    EXPECT_EQ (Bcfg ({ u"boot", u"mod", u"0", u"New" }), SHELL_NOT_FOUND);
    EXPECT_EQ (Bcfg ({ u"boot", u"modf", u"0", u"fs0:\\a.efi" }), SHELL_NOT_FOUND);
    // A hot key for it still names it (CRC over the bytes as they are).
    EXPECT_EQ (Bcfg ({ u"boot", u"-opt", u"0", u"0x40000000", u"0", u"0x41" }), SHELL_SUCCESS);
    EXPECT_EQ (Get (u"Boot0000"), Bad);
    EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 1 }));
    // add, mv and rm change the order only.
    EXPECT_EQ (Bcfg ({ u"boot", u"mv", u"0", u"1" }), SHELL_SUCCESS);
    EXPECT_EQ (Get (u"BootOrder"), Order ({ 1, 0 }));
    EXPECT_EQ (Get (u"Boot0000"), Bad);
    // Removes the key this round made, so that keys do not pile up from one bad option to the
    // next.
    gRT->SetVariable (const_cast<CHAR16 *> (u"Key0000"), &gEfiGlobalVariableGuid, 0, 0, NULL);
  }
}

TEST_F (BcfgTest, MalformedOrderIsNotRewritten)
{
  WriteHostFile (FirstVolume / "a.efi", "x");
  Set (u"Boot0000", LoadOption (1, u"First", kVendorPath));
  // Three bytes are one number and a half, so this can't be a list of 16-bit entries.
  const BYTES Odd = { 0, 0, 1 };
  Set (u"BootOrder", Odd);
  // One command that only reads, two that would write the order and one that would write an
  // option: all have to stop at the order itself.
  const std::vector<std::vector<std::u16string>> Commands = {
    { u"boot", u"dump" },
    { u"boot", u"add", u"0", u"fs0:\\a.efi", u"A" },
    { u"boot", u"rm", u"0" },
    { u"boot", u"-opt", u"0", u"\"x\"" },
  };
  for (const auto &Words : Commands) {
    EXPECT_EQ (Bcfg (Words), SHELL_INVALID_PARAMETER);
    EXPECT_NE (Out ().find ("bcfg: Variable 'BootOrder' corrupt."), std::string::npos) << Out ();
    EXPECT_EQ (Get (u"BootOrder"), Odd);
    // rm must not delete the option before it has rejected the order, and add must not store
    // Boot0001, the next free number.
    EXPECT_TRUE (Exists (u"Boot0000"));
    EXPECT_FALSE (Exists (u"Boot0001"));
  }
}

// Random and truncated bytes in Boot####, Key#### and BootOrder: every operation ends with a
// status and nothing that was there is rewritten.
TEST_F (BcfgTest, RandomVariables)
{
  WriteHostFile (FirstVolume / "a.efi", "x");
  // The seed is fixed, so every run sees the same bytes and a failing round can be repeated.
  std::mt19937 Random (19);
  const std::vector<std::vector<std::u16string>> Commands = {
    { u"boot", u"dump", u"-v" },
    { u"boot", u"mod", u"0", u"New" },
    { u"boot", u"-opt", u"0", u"\"d\"" },
    { u"boot", u"-opt", u"1", u"0x40000000", u"0", u"0x41" },
  };
  for (int Round = 0; Round < 40; Round++) {
    BYTES Option (Random () % 64);
    for (UINT8 &Byte : Option) {
      Byte = static_cast<UINT8> (Random ());
    }
    if (Option.size () >= 6 && (Round & 1) != 0) {
      // Purely random lengths would nearly always be far too large. In odd rounds the path-list
      // length is at least the option's size and at most 7 more, so 40 bytes get 40 to 47, just
      // past what can follow the 6-byte header.
      Option[4] = static_cast<UINT8> (Option.size () + Random () % 8);   // near-plausible lengths
      Option[5] = 0;
    }
    BYTES Key (Random () % 20);
    for (UINT8 &Byte : Key) {
      Byte = static_cast<UINT8> (Random ());
    }
    // Storing zero bytes would be a deletion, so a round with an empty option or key is left out.
    if (Option.empty () || Key.empty ()) {
      continue;
    }
    Set (u"Boot0000", Option);
    Set (u"Boot0001", Option);
    Set (u"Key0000", Key);
    Set (u"BootOrder", Order ({ 0, 1 }));
    // Decided from the generated bytes before any command runs, as mod and -opt may rewrite a
    // valid Boot0000.
    bool Valid = BmValidateLoadOptionForTest (Option);
    for (const auto &Words : Commands) {
      // The status is not checked, since it depends on the random bytes. What counts is that the
      // command returns and what the variables hold afterwards.
      Bcfg (Words);
    }
    if (!Valid) {
      EXPECT_EQ (Get (u"Boot0000"), Option) << Round;
    }
    EXPECT_EQ (Get (u"Key0000"), Key);
    EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 1 }));
    // The hot-key command has to work for any option bytes, as it takes a CRC of them as they are.
    // Key0000 is in use, so the key lands in Key0001.
    EXPECT_TRUE (Exists (u"Key0001"));
    // Without this the check above would pass in the next round on the key left over from this
    // one.
    gRT->SetVariable (const_cast<CHAR16 *> (u"Key0001"), &gEfiGlobalVariableGuid, 0, 0, NULL);
  }
}

}  // namespace

namespace {

// A write the variable store refuses (a description past its size limit) is a failure: the
// order stays as it was and the option as it was.
TEST_F (BcfgTest, RefusedWritesAreReported)
{
  WriteHostFile (FirstVolume / "a.efi", "x");
  TwoOptions ();
  const BYTES Second = Get (u"Boot0001");
  // 70000 characters are 140000 bytes in the stored option.
  const std::u16string Huge (70000, u'D');
  EXPECT_EQ (Bcfg ({ u"boot", u"add", u"0", u"fs0:\\a.efi", Huge }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("bcfg: Unable to set Boot0002"), std::string::npos) << Out ();
  // The "Add" line goes out only after the option has been stored, so a refused write leaves the
  // console empty.
  EXPECT_EQ (mConsole, "");
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 0, 1 }));
  // The order must not name an option that was never stored, and no partial option may remain.
  EXPECT_FALSE (Exists (u"Boot0002"));

  EXPECT_EQ (Bcfg ({ u"boot", u"mod", u"1", Huge }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("bcfg: Unable to set Boot0001"), std::string::npos) << Out ();
  EXPECT_EQ (Get (u"Boot0001"), Second);

  std::string Data (70000, 'x');
  WriteHostFile (FirstVolume / "big.bin", Data);
  // The same limit reached through optional data from a file. The old option with its 2 bytes of
  // data has to survive.
  EXPECT_EQ (Bcfg ({ u"boot", u"-opt", u"1", u"fs0:\\big.bin" }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("bcfg: Unable to set Boot0001"), std::string::npos) << Out ();
  EXPECT_EQ (Get (u"Boot0001"), Second);
}

}  // namespace

namespace {

// The efiboot library's view of a stored option: "valid", "attrs", "desc", "pathlen", "path",
// "data" (hexadecimal).
std::map<std::string, std::string>
PeerDecode (const BYTES &Option)
{
  // Writes the option to a file, runs the helper program named by the build macro on it and
  // collects its name=value lines. Without the macro, or if the helper can't be started, the map
  // stays empty.
  std::map<std::string, std::string> Fields;
#ifdef BCFG_LOAD_OPTION_PEER
  ScratchDirectory Scratch;
  std::string      File (Scratch / "option.bin");
  WriteHostFile (File, std::string (Option.begin (), Option.end ()));
  FILE *Pipe = popen ((std::string (BCFG_LOAD_OPTION_PEER) + " '" + File + "'").c_str (), "r");
  if (Pipe == nullptr) {
    return Fields;
  }
  char Line[8192];
  while (fgets (Line, sizeof (Line), Pipe) != nullptr) {
    std::string Text (Line);
    while (!Text.empty () && Text.back () == '\n') {
      Text.pop_back ();
    }
    // Splits at the first equals sign, so a value may contain more of them. Lines without one are
    // ignored.
    size_t Equal = Text.find ('=');
    if (Equal != std::string::npos) {
      Fields[Text.substr (0, Equal)] = Text.substr (Equal + 1);
    }
  }
  pclose (Pipe);
#endif
  return Fields;
}

TEST_F (BcfgTest, WrittenOptionsDecodeWithAnIndependentLibrary)
{
#ifndef BCFG_LOAD_OPTION_PEER
  // The skip returns from the test, so none of the steps below run without the helper.
  GTEST_SKIP () << "the efiboot library is not installed";
#endif
  WriteHostFile (FirstVolume / "a.efi", "x");
  WriteHostFile (FirstVolume / "data.bin", std::string ("\x10\x20\x30", 3));
  // The store starts empty, so add makes Boot0000 and addp makes Boot0001. Each step builds on the
  // one before, hence ASSERT.
  ASSERT_EQ (Bcfg ({ u"boot", u"add", u"0", u"fs0:\\a.efi", u"Full path" }), SHELL_SUCCESS);
  ASSERT_EQ (Bcfg ({ u"boot", u"addp", u"1", u"fs0:\\a.efi", u"Short" }), SHELL_SUCCESS);
  ASSERT_EQ (Bcfg ({ u"boot", u"-opt", u"1", u"fs0:\\data.bin" }), SHELL_SUCCESS);
  ASSERT_EQ (Bcfg ({ u"boot", u"mod", u"0", u"Renamed" }), SHELL_SUCCESS);
  ASSERT_EQ (Bcfg ({ u"boot", u"-opt", u"0", u"\"ab\"" }), SHELL_SUCCESS);

  const BYTES Full  = Get (u"Boot0000");
  const BYTES Short = Get (u"Boot0001");
  // Looking up a field the helper did not print yields an empty string, so a missing field fails
  // its check.
  auto Whole        = PeerDecode (Full);
  EXPECT_EQ (Whole["valid"], "1");
  EXPECT_EQ (Whole["attrs"], "1");
  EXPECT_EQ (Whole["desc"], "Renamed");
  EXPECT_EQ (Whole["pathlen"], std::to_string (FilePath (u"fs0:\\a.efi").size ()));
  EXPECT_NE (Whole["path"].find ("HD("), std::string::npos) << Whole["path"];
  EXPECT_NE (Whole["path"].find ("a.efi"), std::string::npos) << Whole["path"];
  // The text ab with its NUL, as UTF-16 bytes: 61 00, 62 00, 00 00.
  EXPECT_EQ (Whole["data"], "610062000000");

  auto Part = PeerDecode (Short);
  EXPECT_EQ (Part["valid"], "1");
  EXPECT_EQ (Part["desc"], "Short");
  // The search is limited to position 0, so the path has to begin with the partition node. In the
  // full path above it may appear anywhere.
  EXPECT_EQ (Part["path"].rfind ("HD(", 0), 0U) << Part["path"];
  EXPECT_EQ (Part["data"], "102030");
}

}  // namespace

namespace {

// A driver option from a driver image's handle: the image's device path and file path.
TEST_F (BcfgTest, AddhAndModhForDriverImages)
{
  Set (u"Boot0000", LoadOption (1, u"First", kVendorPath));
  Set (u"BootOrder", Order ({ 0 }));
  // A driver image loaded from a device: a handle with only the loaded-image protocol.
  EFI_HANDLE *Devices = HandleParsingGetHandlesByProtocol (&gEfiDevicePathProtocolGuid);
  ASSERT_NE (Devices, nullptr);
  ASSERT_NE (Devices[0], nullptr);
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Devices[0], &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **> (&DevicePath)),
             EFI_SUCCESS);
  // Only the two fields needed to build the path are filled in. Image and FileNode are locals that
  // the installed protocol points to, so they have to stay alive until it is uninstalled at the
  // end.
  EFI_LOADED_IMAGE_PROTOCOL Image = {};
  Image.DeviceHandle              = Devices[0];
  BYTES FileNode                  = kVendorPath;
  Image.FilePath                  = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (FileNode.data ());
  // Frees only the array. The device handle has been copied into Image, and DevicePath belongs to
  // the protocol on that handle.
  FreePool (Devices);
  // A null handle makes the install call create a new one, which therefore carries the
  // loaded-image protocol and nothing else.
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Driver, &gEfiLoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Image),
             EFI_SUCCESS);
  // Dropping the index list makes the numbering start again with the new handle present.
  HandleParsingFreeIndexList ();
  UINTN Number = HandleParsingHandleToIndex (Driver);
  ASSERT_NE (Number, 0U);
  // The device path goes in without its 4-byte end node, because the file path appended next
  // brings its own. An end node in the middle would cut the path off before the file.
  BYTES Expected (reinterpret_cast<UINT8 *> (DevicePath),
                  reinterpret_cast<UINT8 *> (DevicePath) + GetDevicePathSize (DevicePath) - 4);
  Expected.insert (Expected.end (), kVendorPath.begin (), kVendorPath.end ());
  char Hex[32];
  snprintf (Hex, sizeof (Hex), "%zx", static_cast<size_t> (Number));

  EXPECT_EQ (Bcfg ({ u"driver", u"addh", u"0", Wide (Hex), u"Drv" }), SHELL_SUCCESS) << Out ();
  EXPECT_EQ (Get (u"DriverOrder"), Order ({ 0 }));
  EXPECT_EQ (Get (u"Driver0000"), LoadOption (1, u"Drv", Expected));
  // Not a controller: no boot option from it.
  EXPECT_EQ (Bcfg ({ u"boot", u"addh", u"0", Wide (Hex), u"Drv" }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Out ().find ("does not have DevicePath."), std::string::npos) << Out ();
  EXPECT_EQ (Bcfg ({ u"boot", u"modh", u"0", Wide (Hex) }), SHELL_NOT_FOUND);
  EXPECT_NE (Out ().find ("bcfg: Invalid argument - 'Handle should point to controller.'"), std::string::npos) << Out ();
  EXPECT_EQ (Get (u"Boot0000"), LoadOption (1, u"First", kVendorPath));
  EXPECT_EQ (Get (u"BootOrder"), Order ({ 0 }));
  // modh on the driver option writes the same path back.
  EXPECT_EQ (Bcfg ({ u"driver", u"modh", u"0", Wide (Hex) }), SHELL_SUCCESS) << Out ();
  EXPECT_EQ (Get (u"Driver0000"), LoadOption (1, u"Drv", Expected));
  // A controller is not a driver image.
  UINTN Device = HandleParsingHandleToIndex (Image.DeviceHandle);
  snprintf (Hex, sizeof (Hex), "%zx", static_cast<size_t> (Device));
  EXPECT_EQ (Bcfg ({ u"driver", u"modh", u"0", Wide (Hex) }), SHELL_NOT_FOUND);
  EXPECT_NE (Out ().find ("bcfg: Invalid argument - 'Handle should point to driver image.'"), std::string::npos) << Out ();
  EXPECT_EQ (Get (u"Driver0000"), LoadOption (1, u"Drv", Expected));
  // The protocol has to go before Image and FileNode leave scope, or the handle database would
  // keep pointers into a dead stack frame.
  gBS->UninstallProtocolInterface (Driver, &gEfiLoadedImageProtocolGuid, &Image);
}

}  // namespace

// dh against the disk, its partition driver and its partitions.
#include <shell/testmachine/Driver1Machine.h>

#include <Protocol/DevicePath.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <set>
#include <sstream>

namespace driver1test {
namespace {

using DhTest = Driver1Machine;

constexpr const char16_t *kBlockIoGuid = u"964E5B21-6459-11D2-8E39-00A0C969723B";

std::vector<std::string>
Lines (const std::string &Text)
{
  std::vector<std::string> Out;
  std::istringstream       In (Text);
  for (std::string Line; std::getline (In, Line);) {
    Out.push_back (Line);
  }
  return Out;
}

// The display numbers that start the lines of a handle list.
std::set<std::string>
Listed (const std::string &Text)
{
  std::set<std::string> Out;
  for (const std::string &Line : Lines (Text)) {
    if (Line.size () > 3 && Line.find (": ") != std::string::npos && Line.find ("Handle dump") != 0) {
      Out.insert (Line.substr (0, Line.find (':')));
    }
  }
  return Out;
}

TEST_F (DhTest, ProtocolByNameAnyCaseOrGuidListsTheBlockDevices)
{
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-p", u"BlockIO" }), SHELL_SUCCESS);
  const std::string ByName = Output;
  EXPECT_EQ (Lines (ByName)[0], "Handle dump by protocol 'BlockIO'");
  std::set<std::string> Expected = { Shown (Disk) };
  for (EFI_HANDLE Partition : Partitions (Disk)) {
    Expected.insert (Shown (Partition));
  }
  EXPECT_EQ (Listed (ByName), Expected);

  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-p", u"blockio" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, ByName);
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-p", kBlockIoGuid }), SHELL_SUCCESS);
  EXPECT_EQ (Output, ByName);
  // Each listed line names the protocol.
  for (const std::string &Line : Lines (ByName)) {
    if (Line.find ("Handle dump") != 0) {
      EXPECT_NE (Line.find ("BlockIO"), std::string::npos) << Line;
    }
  }
}

TEST_F (DhTest, DecodeAndUnknownNames)
{
  EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"-p", u"NoSuchName" }), SHELL_NOT_FOUND);
  EXPECT_EQ (Output, "Protocol Name 'NoSuchName' could not be identified.\n");
  EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"decode", u"-p", u"NoSuchName" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "Protocol Name 'NoSuchName' could not be identified.\n");
  EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"DECODE", u"-p", u"blockio" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "blockio: 964E5B21-6459-11D2-8E39-00A0C969723B\n");
  EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"decode", u"-p", kBlockIoGuid }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "BlockIO: 964E5B21-6459-11D2-8E39-00A0C969723B\n");
  EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"decode", u"-p", u"00000000-0000-0000-0000-000000000001" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "Protocol GUID '00000000-0000-0000-0000-000000000001' could not be identified.\n");
  // A first group of seven digits is no GUID text, so it is looked up as a name.
  EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"decode", u"-p", u"964E5B2-6459-11D2-8E39-00A0C969723B" }), SHELL_SUCCESS);
  EXPECT_EQ (Output, "Protocol Name '964E5B2-6459-11D2-8E39-00A0C969723B' could not be identified.\n");

  // Without -p every known GUID, one line each.
  EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"decode" }), SHELL_SUCCESS);
  UINTN Count = 0;
  HandleParsingGetKnownGuids (nullptr, &Count);
  EXPECT_EQ (Lines (Output).size (), Count);
  EXPECT_NE (Output.find ("\nBlockIO: 964E5B21-6459-11D2-8E39-00A0C969723B\n"), std::string::npos);
}

TEST_F (DhTest, GuidText)
{
  struct Case {
    const char16_t *Text;
    BOOLEAN         Guid;
  } Cases[] = {
    { kBlockIoGuid, TRUE },
    { u"964e5b21-6459-11d2-8e39-00a0c969723b", TRUE },
    { u"964E5B2-6459-11D2-8E39-00A0C969723B", FALSE },
    { u"964E5B211-6459-11D2-8E39-00A0C969723B", FALSE },
    { u"964E5B21-6459-11D2-8E39-00A0C969723", FALSE },
    { u"964E5B21-6459-11D2-8E39-00A0C969723BB", FALSE },
    { u"964E5B21-6459-11D2-8E39-00A0C969723B-", FALSE },
    { u"964E5B21-6459-11D2-8E3900A0C969723B", FALSE },
    { u"964E5B21-6459-11D2-8E39-00A0C969723G", FALSE },
    { u"964E5B21:6459-11D2-8E39-00A0C969723B", FALSE },
    { u"", FALSE },
    { u"-", FALSE },
    { nullptr, FALSE },
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ (DhIsGuidText (Each.Text), Each.Guid) << (Each.Text ? std::string (Each.Text, Each.Text + std::char_traits<char16_t>::length (Each.Text)) : "null");
  }
  EFI_GUID Guid = {};
  ASSERT_EQ (DhGuidTextToGuid (u"964e5b21-6459-11D2-8E39-00A0C969723B", &Guid), EFI_SUCCESS);
  const EFI_GUID Expected = { 0x964E5B21, 0x6459, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } };
  EXPECT_EQ (memcmp (&Guid, &Expected, sizeof (Guid)), 0);
}

TEST_F (DhTest, StandardFormatLines)
{
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-sfo" }), SHELL_SUCCESS);
  std::vector<std::string> All = Lines (Output);
  ASSERT_FALSE (All.empty ());
  for (const std::string &Line : All) {
    EXPECT_EQ (Line.rfind ("HandlesInfo, DriverName, ControllerName, ", 0), 0u) << Line;
  }
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { Typed (Disk), u"-sfo" }), SHELL_SUCCESS);
  const std::string Prefix = "HandleInfo, DriverName, ControllerName, " + Shown (Disk) + ", DevPath, ";
  ASSERT_EQ (Output.rfind (Prefix, 0), 0u) << Output;
  const std::string Protocols = Output.substr (Prefix.size ());
  EXPECT_NE (Protocols.find ("BlockIO;"), std::string::npos) << Protocols;
  EXPECT_NE (Protocols.find ("DevicePath;"), std::string::npos);
  EXPECT_EQ (Protocols.substr (Protocols.size () - 2), ";\n");
  EXPECT_EQ (std::count (Output.begin (), Output.end (), '\n'), 1);
}

TEST_F (DhTest, DriverModelSections)
{
  std::vector<EFI_HANDLE> Children = Partitions (Disk);
  ASSERT_EQ (Children.size (), 2u);
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-d", Typed (Disk) }), SHELL_SUCCESS);
  EXPECT_EQ (Output.rfind (Shown (Disk) + ": ", 0), 0u);
  EXPECT_NE (Output.find ("   Controller Name    : Dev" + Shown (Disk).substr (Shown (Disk)[0] == '0') + "\n"),
             std::string::npos);
  EXPECT_NE (Output.find ("   Controller Type    : ROOT\n"), std::string::npos);
  EXPECT_NE (Output.find ("     Drv[" + Shown (PartitionDriver) + "]          : "), std::string::npos);
  EXPECT_NE (Output.find ("   Parent Controllers : <None>\n"), std::string::npos);
  for (EFI_HANDLE Child : Children) {
    EXPECT_NE (Output.find ("     Child[" + Shown (Child) + "]        : "), std::string::npos);
  }
  EXPECT_EQ (Output.find ("Driver Name ["), std::string::npos);

  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-d", Typed (Children[0]) }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("     Parent[" + Shown (Disk) + "]       : "), std::string::npos);
  EXPECT_EQ (Output.find ("ROOT"), std::string::npos);

  // The partition driver: only its driver section, a bus driver with both partitions.
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-d", Typed (PartitionDriver) }), SHELL_SUCCESS);
  EXPECT_EQ (Output.find ("Controller Name"), std::string::npos);
  EXPECT_NE (Output.find ("   Driver Name [" + Shown (PartitionDriver) + "]   : "), std::string::npos);
  EXPECT_NE (Output.find ("   Driver Type        : Bus\n"), std::string::npos);
  EXPECT_NE (Output.find ("     Ctrl[" + Shown (Disk) + "]         : "), std::string::npos);
  for (EFI_HANDLE Child : Children) {
    EXPECT_NE (Output.find ("       Child[" + Shown (Child) + "]      : "), std::string::npos);
  }
}

TEST_F (DhTest, ArgumentErrors)
{
  const std::u16string DiskText = Typed (Disk);
  struct Case {
    std::vector<std::u16string> Arguments;
    SHELL_STATUS                Status;
    std::string                 Output;
  } Cases[] = {
    { { DiskText, u"-p", u"BlockIO" }, SHELL_INVALID_PARAMETER, "dh: Too many arguments\n" },
    { { u"1", u"2" }, SHELL_INVALID_PARAMETER, "dh: Too many arguments\n" },
    { { u"-l" }, SHELL_INVALID_PARAMETER, "dh: Missing argument for flag - '-l'\n" },
    { { u"-p" }, SHELL_INVALID_PARAMETER, "dh: Missing argument for flag - '-p'\n" },
    { { u"decode", u"-p" }, SHELL_INVALID_PARAMETER, "dh: Missing argument for flag - '-p'\n" },
    { { u"FFFF" }, SHELL_INVALID_PARAMETER, "dh: Handle - 'FFFF' not found\n" },
    { { u"xyz" }, SHELL_INVALID_PARAMETER, "dh: Handle - 'xyz' not found\n" },
    { { u"-q" }, SHELL_INVALID_PARAMETER, "dh: Unknown flag - '-q'\n" },
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ (Run (ShellCommandRunDh, u"dh", Each.Arguments), Each.Status);
    EXPECT_EQ (Output, Each.Output);
  }
}

TEST_F (DhTest, SingleHandleForms)
{
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { Typed (Disk) }), SHELL_SUCCESS);
  EXPECT_EQ (Output.rfind (Shown (Disk) + ": ", 0), 0u);
  EXPECT_NE (Output.find ("BlockIO"), std::string::npos);
  EXPECT_EQ (std::count (Output.begin (), Output.end (), '\n'), 1);

  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-v", Typed (Disk) }), SHELL_SUCCESS);
  std::vector<std::string> Verbose = Lines (Output);
  ASSERT_GE (Verbose.size (), 3u);
  EXPECT_EQ (Verbose[0].rfind (Shown (Disk) + ": ", 0), 0u);
  // One protocol per line, each with its interface address.
  EXPECT_NE (Output.find ("BlockIO("), std::string::npos) << Output;

  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", {}), SHELL_SUCCESS);
  EXPECT_EQ (Lines (Output)[0], "Handle dump");
  EXPECT_TRUE (Listed (Output).count (Shown (Disk)));
}

}   // namespace
}   // namespace driver1test

namespace driver1test {
namespace {

// A handle whose device path is one file-path node of Name.
struct FilePathHandle {
  std::vector<UINT8> Bytes;
  EFI_HANDLE         Handle = nullptr;
  explicit FilePathHandle (const std::u16string &Name)
  {
    const size_t Length = 4 + (Name.size () + 1) * 2;
    Bytes               = { MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, (UINT8)Length, (UINT8)(Length >> 8) };
    for (char16_t C : Name) {
      Bytes.push_back ((UINT8)C);
      Bytes.push_back ((UINT8)(C >> 8));
    }
    Bytes.insert (Bytes.end (), { 0, 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
    EXPECT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, Bytes.data ()),
               EFI_SUCCESS);
  }
  ~FilePathHandle () { gBS->UninstallProtocolInterface (Handle, &gEfiDevicePathProtocolGuid, Bytes.data ()); }
};

std::string
Ascii (const std::u16string &Text)
{
  return std::string (Text.begin (), Text.end ());
}

TEST_F (DhTest, DevicePathDumpKeepsTheLast28Characters)
{
  const std::u16string Thirty (30, u'a');
  const std::u16string ThirtyOne = u"0123456789ABCDEFGHIJKLMNOPQRSTU";
  FilePathHandle       Short (Thirty), Long (ThirtyOne);
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { Typed (Short.Handle) }), SHELL_SUCCESS);
  EXPECT_EQ (Output, Shown (Short.Handle) + ": DevicePath(" + Ascii (Thirty) + ") \n");
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { Typed (Long.Handle) }), SHELL_SUCCESS);
  EXPECT_EQ (Output, Shown (Long.Handle) + ": DevicePath(.." + Ascii (ThirtyOne.substr (3)) + ") \n");
  // Verbose: the whole text after two blanks, on a line of its own.
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-v", Typed (Long.Handle) }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("\n  " + Ascii (ThirtyOne) + "\n"), std::string::npos) << Output;
  // A '%' in a name is text, not a conversion.
  FilePathHandle Percent (u"50%s%H");
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { Typed (Percent.Handle) }), SHELL_SUCCESS);
  EXPECT_EQ (Output, Shown (Percent.Handle) + ": DevicePath(50%s%H) \n");
}

TEST_F (DhTest, VerboseDumpsOfTheDiskAndTheConsole)
{
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-v", Typed (Disk) }), SHELL_SUCCESS);
  // 8192 blocks of 512 bytes.
  EXPECT_NE (Output.find (" bsize 200, lblock 1FFF (4,194,304), raw rw "), std::string::npos) << Output;
  EXPECT_EQ (Output.find ("%H"), std::string::npos);

  // An MBR partition, not a system partition.
  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-v", Typed (Partitions (Disk)[0]) }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("\n  Partition Type       : MBR\n  EFI System Partition : No\n"), std::string::npos) << Output;
  EXPECT_NE (Output.find (" partition rw "), std::string::npos) << Output;

  ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-v", Typed (gST->ConsoleOutHandle) }), SHELL_SUCCESS);
  size_t Stars = 0;
  size_t Modes = 0;
  for (const std::string &Line : Lines (Output)) {
    if (Line.find ("  mode ") != std::string::npos) {
      Modes++;
      Stars += Line.rfind ("  *  mode ", 0) == 0;
    }
  }
  EXPECT_GE (Modes, 1u) << Output;
  EXPECT_EQ (Stars, 1u) << Output;
  EXPECT_NE (Output.find ("  *  mode " + std::to_string (gST->ConOut->Mode->Mode) + ": Col "), std::string::npos);
}

}   // namespace
}   // namespace driver1test

namespace driver1test {
namespace {

TEST_F (DhTest, DebugSupportNamesTheMachineTypes)
{
  EFI_GUID *Guid = nullptr;
  ASSERT_EQ (HandleParsingGuidFromName (u"DebugSupport", nullptr, &Guid), EFI_SUCCESS);
  struct Case {
    UINT32      Isa;
    std::string Text;
  } Cases[] = {
    { 0xAA64, "  Isa = AArch64" },
    { 0x014C, "  Isa = IA32" },
    { 0x0EBC, "  Isa = EBC" },
    { 0x1234, "  Unknown (0x1234)" },
  };
  for (const Case &Each : Cases) {
    UINT32     Protocol[8] = { Each.Isa };
    EFI_HANDLE Handle      = nullptr;
    ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, Guid, EFI_NATIVE_INTERFACE, Protocol), EFI_SUCCESS);
    ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-v", Typed (Handle) }), SHELL_SUCCESS);
    EXPECT_NE (Output.find ("\n" + Each.Text + "\n"), std::string::npos) << Output;
    gBS->UninstallProtocolInterface (Handle, Guid, Protocol);
  }
}

}   // namespace
}   // namespace driver1test

namespace driver1test {
namespace {

// A firmware-management instance answering with descriptors of a chosen version and size.
struct FakeFmp {
  EFI_STATUS (EFIAPI *GetImageInfo) (FakeFmp *, UINTN *, VOID *, UINT32 *, UINT8 *, UINTN *, UINT32 *, CHAR16 **);
  UINT32             Version;
  UINTN              Size;
  std::vector<UINT8> Bytes;   // the descriptors as laid out by Size
};

EFI_STATUS EFIAPI
FakeImageInfo (FakeFmp *This, UINTN *InfoSize, VOID *Info, UINT32 *Version, UINT8 *Count, UINTN *Size,
               UINT32 *PackageVersion, CHAR16 **PackageName)
{
  if (*InfoSize < This->Bytes.size ()) {
    *InfoSize = This->Bytes.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (Info, This->Bytes.data (), This->Bytes.size ());
  *Version        = This->Version;
  *Count          = (UINT8)(This->Bytes.size () / (This->Size < 88 ? 88 : This->Size));
  *Size           = This->Size;
  *PackageVersion = 7;
  *PackageName    = static_cast<CHAR16 *> (AllocateCopyPool (sizeof (u"Pkg 50%s"), u"Pkg 50%s"));
  return EFI_SUCCESS;
}

// Two descriptors of Stride bytes: indexes 1 and 2, ImageIds Id1 and Id2.
std::vector<UINT8>
Descriptors (size_t Stride, UINT64 Id1, UINT64 Id2)
{
  std::vector<UINT8> Bytes (2 * (Stride < 88 ? 88 : Stride), 0);
  for (int Index = 0; Index < 2; Index++) {
    UINT8 *At = Bytes.data () + Index * (Stride < 88 ? 88 : Stride);
    At[0]     = (UINT8)(Index + 1);
    UINT64 Id = Index == 0 ? Id1 : Id2;
    memcpy (At + 24, &Id, 8);
    UINT32 Version = 0x100 + Index;
    memcpy (At + 40, &Version, 4);
  }
  return Bytes;
}

TEST_F (DhTest, FirmwareManagementStepsByDescriptorSize)
{
  EFI_GUID *Guid = nullptr;
  ASSERT_EQ (HandleParsingGuidFromName (u"FirmwareManagement", nullptr, &Guid), EFI_SUCCESS);
  struct Case {
    UINT32      Version;
    size_t      Size;
    UINT64      Id2;
    bool        Shown;
    bool        NotUnique;
  } Cases[] = {
    { 3, 128, 9, true, false },   // larger than the record: the second descriptor still found
    { 1, 88, 9, true, false },
    { 3, 96, 9, false, false },   // smaller than a version-3 record: refused
    { 4, 112, 9, false, false },
    { 2, 96, 5, true, true },     // equal ImageIds
  };
  for (const Case &Each : Cases) {
    FakeFmp    Fmp    = { FakeImageInfo, Each.Version, Each.Size, Descriptors (Each.Size, 5, Each.Id2) };
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, Guid, EFI_NATIVE_INTERFACE, &Fmp), EFI_SUCCESS);
    ASSERT_EQ (Run (ShellCommandRunDh, u"dh", { u"-v", Typed (Handle) }), SHELL_SUCCESS);
    SCOPED_TRACE (Output);
    EXPECT_EQ (Output.find ("ImageInfo[1]:") != std::string::npos, Each.Shown);
    if (Each.Shown) {
      // A driver's name is text, not a format.
      EXPECT_NE (Output.find ("  PackageVersionName : Pkg 50%s\n"), std::string::npos);
      EXPECT_NE (Output.find ("    ImageIndex                  : 2\n"), std::string::npos);
      EXPECT_NE (Output.find ("    Version                     : 0x00000101\n"), std::string::npos);
    }
    EXPECT_EQ (Output.find ("is not unique") != std::string::npos, Each.NotUnique);
    gBS->UninstallProtocolInterface (Handle, Guid, &Fmp);
  }
}

}   // namespace
}   // namespace driver1test

namespace driver1test {
namespace {

TEST_F (DhTest, ArbitraryProtocolTextsNeverFail)
{
  const char16_t Alphabet[] = u"0123456789abcdefABCDEF--xyz%^";
  UINT32         Seed       = 12345;
  for (int Round = 0; Round < 200; Round++) {
    std::u16string Text;
    Seed             = Seed * 1103515245 + 12345;
    const int Length = (int)((Seed >> 16) % 40) + 1;
    for (int Index = 0; Index < Length; Index++) {
      Seed = Seed * 1103515245 + 12345;
      Text += Alphabet[(Seed >> 16) % (sizeof (Alphabet) / 2 - 1)];
    }
    if (Text[0] == u'-') {
      Text[0] = u'a';   // option text, not a value
    }
    SHELL_STATUS Status = Run (ShellCommandRunDh, u"dh", { u"-p", Text });
    EXPECT_TRUE (Status == SHELL_SUCCESS || Status == SHELL_NOT_FOUND) << (int)Status;
    EXPECT_EQ (Run (ShellCommandRunDh, u"dh", { u"decode", u"-p", Text }), SHELL_SUCCESS);
    EXPECT_FALSE (Output.empty ());
  }
}

}   // namespace
}   // namespace driver1test

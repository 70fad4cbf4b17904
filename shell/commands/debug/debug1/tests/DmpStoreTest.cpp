// dmpstore: dump and standard-format lines, deletion, the option conflicts, and save files: a
// round trip whose records Python's zlib checks, and damaged files that set nothing.
#include <shell/testmachine/Debug1Machine.h>

#include <Guid/GlobalVariable.h>

#include <shell/commands/debug/debug1/Debug1Commands.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace {

using namespace debug1test;
using shelltest::ReadHostFile;
using shelltest::WriteHostFile;

constexpr UINT32 kNvBs   = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kBsRt   = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// One save-file record, built independently of the command.
std::string
Record (const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, const std::string &Data)
{
  std::string Out;
  auto Put32 = [&Out] (UINT32 Value) {
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Out.push_back ((char)(Value >> Shift));
    }
  };
  Put32 ((UINT32)(Name.size () + 1) * 2);
  Put32 ((UINT32)Data.size ());
  for (char16_t Character : Name) {
    Out.push_back ((char)Character);
    Out.push_back ((char)(Character >> 8));
  }
  Out.append (2, '\0');
  Out.append (reinterpret_cast<const char *> (&Guid), sizeof (Guid));
  Put32 (Attributes);
  Out += Data;
  UINT32 Crc = 0xFFFFFFFF;
  for (unsigned char Byte : Out) {
    Crc ^= Byte;
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ (0xEDB88320 & (0 - (Crc & 1)));
    }
  }
  Put32 (~Crc);
  return Out;
}

// The record names of a save file and whether each CRC-32 equals Python zlib's.
std::string
PythonCheck (const std::string &Path)
{
  std::string Command = "python3 -c '\n"
                        "import struct, sys, zlib\n"
                        "d = open(sys.argv[1], \"rb\").read(); o = 0; out = []\n"
                        "while o < len(d):\n"
                        "  n, s = struct.unpack_from(\"<II\", d, o)\n"
                        "  name = d[o + 8:o + 6 + n].decode(\"utf-16-le\")\n"
                        "  crc = struct.unpack_from(\"<I\", d, o + 28 + n + s)[0]\n"
                        "  out.append(name + (\"=ok\" if crc == zlib.crc32(d[o:o + 28 + n + s]) else \"=bad\"))\n"
                        "  o += 32 + n + s\n"
                        "print(\" \".join(out) + (\"\" if o == len(d) else \" trailing\"))\n"
                        "' '" + Path + "'";
  std::string Result;
  FILE       *Pipe = popen (Command.c_str (), "r");
  if (Pipe == nullptr) {
    return "<no python>";
  }
  char Buffer[512];
  while (fgets (Buffer, sizeof (Buffer), Pipe) != nullptr) {
    Result += Buffer;
  }
  pclose (Pipe);
  return Result;
}

// The names of the variables of Guid in enumeration order.
std::vector<std::string>
Enumerate (const EFI_GUID &Guid)
{
  std::vector<std::string> Names;
  CHAR16                   Name[256] = { 0 };
  EFI_GUID                 Found     = {};
  for (;;) {
    UINTN Size = sizeof (Name);
    if (gRT->GetNextVariableName (&Size, Name, &Found) != EFI_SUCCESS) {
      return Names;
    }
    if (CompareGuid (&Found, &Guid)) {
      Names.push_back (shelltest::Narrow (Name));
    }
  }
}

class DmpStoreTest : public Debug1Test {
protected:
  void SetTestVariables ()
  {
    SetVar (u"Alpha", kTestGuid, kNvBs, "\x01\x02\x03");
    SetVar (u"Beta", kTestGuid, kBsRt, std::string ("\x00\xFF", 2));
    SetVar (u"Gamma", kTestGuid, kNvBs | EFI_VARIABLE_RUNTIME_ACCESS, "abcdefghijklmnopq");
  }
  std::string Guid () const { return shelltest::Narrow (reinterpret_cast<const CHAR16 *> (kTestGuidText)); }
};

TEST_F (DmpStoreTest, RegisteredWithTheGroup)
{
  struct CASE {
    const char16_t *Name;
    EFI_STRING_ID   Help;
  };
  for (const CASE &Case : { CASE { u"dmpstore", 794 }, CASE { u"setvar", 790 }, CASE { u"eficompress", 785 },
                            CASE { u"efidecompress", 786 } }) {
    const ShellCommandEntry *Entry = ShellCmdFindCommand (Case.Name);
    ASSERT_NE (Entry, nullptr);
    EXPECT_EQ (Entry->ManFormatHelp, Case.Help);
    EXPECT_EQ (Entry->HiiHandle, Debug1HiiHandle);
    EXPECT_TRUE (Entry->LastError);
    EXPECT_EQ (std::u16string (Entry->GetManFileName ()), u"Debug1Commands");
  }
  EXPECT_TRUE (ShellCmdIsOnAliasList (u"mem"));
}

TEST_F (DmpStoreTest, DumpAndStandardFormat)
{
  SetTestVariables ();
  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore Alpha -guid " + Guid ()), SHELL_SUCCESS);
  EXPECT_EQ (Text, "Variable NV+BS '" + Guid () + ":Alpha' DataSize = 0x03\r\n"
                   "  00000000: 01 02 03                                         *...*\r\n");

  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -guid " + Guid () + " -sfo"), SHELL_SUCCESS);
  // Last enumerated first.
  std::string Expected = "ShellCommand,\"dmpstore\"\r\n";
  std::vector<std::string> Order = Enumerate (kTestGuid);
  const std::map<std::string, std::string> Lines = {
    { "Alpha", "\"0x3\",\"0x3\",\"010203\"" },
    { "Beta", "\"0x6\",\"0x2\",\"00ff\"" },
    { "Gamma", "\"0x7\",\"0x11\",\"6162636465666768696a6b6c6d6e6f7071\"" },
  };
  for (auto Name = Order.rbegin (); Name != Order.rend (); ++Name) {
    Expected += "VariableInfo,\"" + *Name + "\",\"" + Guid () + "\"," + Lines.at (*Name) + "\r\n";
  }
  EXPECT_EQ (Text, Expected);

  // A wildcard pattern, and the attribute texts.
  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore *a -guid " + Guid ()), SHELL_SUCCESS);
  EXPECT_NE (Text.find ("Variable NV+BS '" + Guid () + ":Alpha'"), std::string::npos);
  EXPECT_NE (Text.find ("Variable RT+BS '" + Guid () + ":Beta'"), std::string::npos);
  EXPECT_NE (Text.find ("Variable NV+RT+BS '" + Guid () + ":Gamma'"), std::string::npos);
}

TEST_F (DmpStoreTest, EmptySelections)
{
  struct CASE {
    std::string  Line;
    std::string  Text;
  };
  const std::string Other = "00000000-0000-0000-0000-000000000001";
  const CASE        Cases[] = {
    { "dmpstore -guid " + Other, "dmpstore: No matching variables found. Guid " + Other + "\r\n" },
    { "dmpstore -guid " + Other + " -sfo", "ShellCommand,\"dmpstore\"\r\nVariableInfo,\"\",\"" + Other + "\",\"\",\"\",\"\"\r\n" },
    { "dmpstore Nope -all", "dmpstore: No matching variables found. Name Nope\r\n" },
    { "dmpstore Nope -all -sfo", "ShellCommand,\"dmpstore\"\r\nVariableInfo,\"Nope\",\"\",\"\",\"\",\"\"\r\n" },
    { "dmpstore Nope", "dmpstore: No matching variables found. Guid 8BE4DF61-93CA-11D2-AA0D-00E098032B8C, Name Nope\r\n" },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Run (ShellCommandRunDmpStore, Case.Line), SHELL_NOT_FOUND) << Case.Line;
    EXPECT_EQ (Text, Case.Text) << Case.Line;
  }
}

TEST_F (DmpStoreTest, RefusedCommandLines)
{
  struct CASE {
    std::string Line;
    std::string Text;
  };
  const CASE Cases[] = {
    { "dmpstore -all -guid " + Guid (), "dmpstore: Flags conflict with - '-all' and '-guid'\r\n" },
    { "dmpstore -s a -l b", "dmpstore: Flags conflict with - '-l' and '-s'\r\n" },
    { "dmpstore -d -s a", "dmpstore: Flags conflict with - '-l or -s' and '-d'\r\n" },
    { "dmpstore -sfo -l a", "dmpstore: Flags conflict with - '-l or -s' and '-sfo'\r\n" },
    { "dmpstore -guid " + Guid () + "0", "dmpstore: Invalid argument - '" + Guid () + "0'\r\n" },
    { "dmpstore -guid 12345678-1234-5678-9abc-def00123456g", "dmpstore: Invalid argument - '12345678-1234-5678-9abc-def00123456g'\r\n" },
    { "dmpstore a b", "dmpstore: Too many arguments.\r\n" },
    { "dmpstore -x", "dmpstore: Unknown flag - '-x'\r\n" },
    { "dmpstore -s", "dmpstore: Missing argument for flag - '-s'\r\n" },
    { "dmpstore -guid", "dmpstore: Missing argument for flag - '-guid'\r\n" },
    { "dmpstore -l fs0:\\missing.bin", "dmpstore: Cannot open file - 'fs0:\\missing.bin'\r\n" },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Run (ShellCommandRunDmpStore, Case.Line), SHELL_INVALID_PARAMETER) << Case.Line;
    EXPECT_EQ (Text, Case.Text) << Case.Line;
  }
  shelltest::MakeHostDirectory (FirstVolume / "dir");
  EXPECT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -s fs0:\\dir"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "dmpstore: The file 'fs0:\\dir' is a directory.\r\n");
}

TEST_F (DmpStoreTest, DeleteEveryVariableOfAGuid)
{
  SetTestVariables ();
  SetVar (u"Keep", gEfiGlobalVariableGuid, kBsRt, "k");
  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -d -guid " + Guid ()), SHELL_SUCCESS);
  EXPECT_TRUE (Enumerate (kTestGuid).empty ());
  EXPECT_NE (Text.find ("Delete variable '" + Guid () + ":Beta': Success\r\n"), std::string::npos);
  std::string Data;
  EXPECT_TRUE (GetVar (u"Keep", gEfiGlobalVariableGuid, &Data));
}

TEST_F (DmpStoreTest, BreakStopsBeforeAnyDeletion)
{
  SetTestVariables ();
  EFI_EVENT Break = nullptr;
  ASSERT_EQ (gBS->CreateEvent (0, 0, nullptr, nullptr, &Break), EFI_SUCCESS);
  Shell->ExecutionBreak = Break;
  gBS->SignalEvent (Break);
  EXPECT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -d -guid " + Guid ()), SHELL_ABORTED);
  Shell->ExecutionBreak = nullptr;
  gBS->CloseEvent (Break);
  EXPECT_EQ (Text, "");
  EXPECT_EQ (Enumerate (kTestGuid).size (), 3u);
}

TEST_F (DmpStoreTest, SaveThenLoadRestoresTheVariables)
{
  SetTestVariables ();
  std::vector<std::string> Order = Enumerate (kTestGuid);
  ASSERT_EQ (Order.size (), 3u);
  // An existing file is replaced, not overwritten in place.
  WriteHostFile (FirstVolume / "vars.bin", std::string (4096, 'x'));
  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -guid " + Guid () + " -s fs0:\\vars.bin"), SHELL_SUCCESS);
  EXPECT_EQ (Text.substr (0, 40), "Save variable to file: fs0:\\vars.bin.\r\n" "V");
  EXPECT_EQ (PythonCheck (FirstVolume / "vars.bin"), Order[2] + "=ok " + Order[1] + "=ok " + Order[0] + "=ok\n");

  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -d -guid " + Guid ()), SHELL_SUCCESS);
  ASSERT_TRUE (Enumerate (kTestGuid).empty ());
  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -guid " + Guid () + " -l fs0:\\vars.bin"), SHELL_SUCCESS);
  EXPECT_EQ (Text.substr (0, 50), "Load and set variables from file: fs0:\\vars.bin.\r\n");
  struct CASE {
    const char16_t *Name;
    UINT32          Attributes;
    std::string     Data;
  };
  for (const CASE &Case : { CASE { u"Alpha", kNvBs, "\x01\x02\x03" }, CASE { u"Beta", kBsRt, std::string ("\x00\xFF", 2) },
                            CASE { u"Gamma", kNvBs | EFI_VARIABLE_RUNTIME_ACCESS, "abcdefghijklmnopq" } }) {
    std::string Data;
    UINT32      Attributes = 0;
    ASSERT_TRUE (GetVar (Case.Name, kTestGuid, &Data, &Attributes));
    EXPECT_EQ (Data, Case.Data);
    EXPECT_EQ (Attributes, Case.Attributes);
  }
  // Set in file order: the reverse of the first enumeration.
  std::vector<std::string> Reversed (Order.rbegin (), Order.rend ());
  EXPECT_EQ (Enumerate (kTestGuid), Reversed);

  // A name selection loads only the matching record.
  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -d -guid " + Guid ()), SHELL_SUCCESS);
  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore Beta -guid " + Guid () + " -l fs0:\\vars.bin"), SHELL_SUCCESS);
  EXPECT_EQ (Enumerate (kTestGuid), std::vector<std::string> { "Beta" });
}

TEST_F (DmpStoreTest, DamagedFilesSetNothing)
{
  const std::string Good   = Record (u"One", kTestGuid, kNvBs, "new1") + Record (u"Two", kTestGuid, kNvBs, "new2");
  std::string       Flipped = Good;
  Flipped[Flipped.size () - 6] ^= 0x01;   // a data byte of the second record
  auto WithSizes = [] (UINT32 NameSize, UINT32 DataSize, size_t Pad) {
    std::string Out (reinterpret_cast<const char *> (&NameSize), 4);
    Out.append (reinterpret_cast<const char *> (&DataSize), 4);
    return Out + std::string (Pad, '\0');
  };
  std::string NoNul = Record (u"Ab", kTestGuid, kNvBs, "x");
  NoNul[12]         = 'c';   // the terminating NUL
  struct CASE {
    const char *What;
    std::string File;
  };
  const CASE Cases[] = {
    { "one extra byte", Good + std::string (1, '\0') },
    { "flipped data byte", Flipped },
    { "truncated", Good.substr (0, Good.size () - 1) },
    { "half a header", Good + std::string ("\x04\x00", 2) },
    { "sizes wrap 32 bits", Good + WithSizes (0xFFFFFFF0, 0x20, 40) },
    { "huge data size", Good + WithSizes (4, 0xFFFFFFFF, 40) },
    { "odd name size", Good + WithSizes (3, 0, 40) },
    { "name size 0", Good + WithSizes (0, 0, 40) },
    { "name without NUL", Good + NoNul },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.What);
    SetVar (u"One", kTestGuid, kNvBs, "old1");
    gRT->SetVariable (const_cast<CHAR16 *> (u"Two"), &kTestGuid, 0, 0, nullptr);
    WriteHostFile (FirstVolume / "bad.bin", Case.File);
    EXPECT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -all -l fs0:\\bad.bin"), SHELL_VOLUME_CORRUPTED);
    EXPECT_EQ (Text, "Load and set variables from file: fs0:\\bad.bin.\r\ndmpstore: Incorrect file format.\r\n");
    std::string Data;
    ASSERT_TRUE (GetVar (u"One", kTestGuid, &Data));
    EXPECT_EQ (Data, "old1");
    EXPECT_FALSE (GetVar (u"Two", kTestGuid, &Data));
  }

  // The same records undamaged load.
  WriteHostFile (FirstVolume / "good.bin", Good);
  EXPECT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -all -l fs0:\\good.bin"), SHELL_SUCCESS);
  std::string Data;
  ASSERT_TRUE (GetVar (u"Two", kTestGuid, &Data));
  EXPECT_EQ (Data, "new2");
}

EFI_ALLOCATE_POOL mRealAllocatePool;
UINTN             mAllocations;
UINTN             mFailAt;

// Fails the mFailAt-th allocation only.
EFI_STATUS EFIAPI
FailOnceAllocatePool (EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer)
{
  if (mAllocations++ == mFailAt) {
    return EFI_OUT_OF_RESOURCES;
  }
  return mRealAllocatePool (Type, Size, Buffer);
}

TEST_F (DmpStoreTest, EveryFailedAllocation)
{
  SetTestVariables ();
  ASSERT_EQ (Run (ShellCommandRunDmpStore, "dmpstore -guid " + Guid () + " -s fs0:\\vars.bin"), SHELL_SUCCESS);
  mRealAllocatePool = gBS->AllocatePool;
  bool OutOfMemoryShown = false;
  for (mFailAt = 0; mFailAt < 5000; mFailAt++) {
    mAllocations       = 0;
    gBS->AllocatePool  = FailOnceAllocatePool;
    SHELL_STATUS Result = Run (ShellCommandRunDmpStore, "dmpstore -guid " + Guid ());
    gBS->AllocatePool  = mRealAllocatePool;
    if (Result == SHELL_OUT_OF_RESOURCES && Text.find ("dmpstore: Memory allocation was not successful.\r\n") != std::string::npos) {
      OutOfMemoryShown = true;
    }
    if (mAllocations <= mFailAt) {
      break;
    }
  }
  EXPECT_TRUE (OutOfMemoryShown);

  // A load short of memory sets every record or none.
  for (mFailAt = 0; mFailAt < 5000; mFailAt++) {
    for (const char16_t *Name : { u"Alpha", u"Beta", u"Gamma" }) {
      gRT->SetVariable (const_cast<CHAR16 *> (Name), &kTestGuid, 0, 0, nullptr);
    }
    mAllocations      = 0;
    gBS->AllocatePool = FailOnceAllocatePool;
    Run (ShellCommandRunDmpStore, "dmpstore -guid " + Guid () + " -l fs0:\\vars.bin");
    gBS->AllocatePool = mRealAllocatePool;
    size_t Set = Enumerate (kTestGuid).size ();
    EXPECT_TRUE (Set == 0 || Set == 3) << mFailAt << ": " << Set;
    if (mAllocations <= mFailAt) {
      break;
    }
  }
}

TEST_F (DmpStoreTest, RecordReaderRefusesEveryCutOfAFile)
{
  const std::string Good = Record (u"One", kTestGuid, kNvBs, "") + Record (u"Two", kTestGuid, kNvBs, "22");
  for (size_t Length = 0; Length <= Good.size (); Length++) {
    LIST_ENTRY List;
    InitializeListHead (&List);
    EFI_STATUS Status = DmpStoreReadRecords (reinterpret_cast<const UINT8 *> (Good.data ()), Length, &List);
    bool Whole = Length == 0 || Length == 40 || Length == Good.size ();
    EXPECT_EQ (Status, Whole ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED) << Length;
    EXPECT_EQ (IsListEmpty (&List), Status != EFI_SUCCESS || Length == 0) << Length;
    DmpStoreFreeRecords (&List);
  }
}

TEST_F (DmpStoreTest, AttributeText)
{
  struct CASE {
    UINT32      Attributes;
    const char *Text;
  };
  const CASE Cases[] = {
    { 0, "Invalid" }, { 1, "NV" }, { 2, "BS" }, { 3, "NV+BS" }, { 6, "RT+BS" }, { 7, "NV+RT+BS" },
    { 4, "RT+BS" }, { 0x0B, "NV+BS+HR" }, { 0x30, "AW+AT" }, { 0x40, "Invalid" },
  };
  for (const CASE &Case : Cases) {
    CHAR16 *Text = DmpStoreAttributeText (Case.Attributes);
    EXPECT_EQ (shelltest::Narrow (Text), Case.Text) << Case.Attributes;
    FreePool (Text);
  }
}

}  // namespace

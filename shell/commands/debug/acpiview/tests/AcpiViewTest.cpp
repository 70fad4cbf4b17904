// acpiview over the shared ACPI tables (a QEMU virt machine with SMMUv3 and two NUMA nodes),
// republished here at pool addresses, and over copies broken by hand.
#include "shell/commands/debug/acpiview/AcpiView.h"

#include <Protocol/SimpleFileSystem.h>
#include <hii/HiiLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/lib/ShellLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HiiTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using BYTES = std::vector<UINT8>;

// Configuration table key under which Publish installs the RSDP and by which the command is
// expected to find it.
constexpr EFI_GUID kAcpi20Guid = { 0x8868E871, 0xE4F1, 0x11D3, { 0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81 } };

// Console text of the latest run. Command empties it before it starts the command, so a search in
// it never matches text of an earlier run.
std::string mOutput;

EFI_STATUS EFIAPI
CaptureWriteFile (SHELL_FILE_HANDLE, UINTN *BufferSize, VOID *Buffer)
{
  // BufferSize counts bytes while the text is made of 2-byte characters, so 10 bytes give 5
  // characters. The copy adds the terminating null that OutputString needs.
  std::u16string Text (static_cast<const char16_t *> (Buffer), *BufferSize / 2);
  return gST->ConOut->OutputString (gST->ConOut, const_cast<CHAR16 *> (Text.c_str ()));
}

// ---- A current directory in memory: files opened by name are EFI_FILE_PROTOCOL objects ----------

struct MEMORY_FILE {
  EFI_FILE_PROTOCOL Protocol;   // first: the handle is its address
  std::string       Name;
};

// Keyed by the name exactly as the command passed it, such as ".\\ssdt0000.bin". An entry appears
// when the file is created, even if nothing is written, and outlives the handle. Reading a missing
// name with [] yields an empty vector, which then fails the comparison with the expected bytes.
std::map<std::string, BYTES> mFiles;
BOOLEAN                      mReadOnly;    // creation fails
BOOLEAN                      mWriteFails;  // writes fail

std::string
Narrow (const CHAR16 *Text)
{
  std::string Out;
  for (; *Text != 0; Text++) {
    // Keeps the low byte of each character, which is enough for the ASCII names used here.
    Out += static_cast<char> (*Text);
  }
  return Out;
}

EFI_STATUS EFIAPI
FileWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  // The created file stays in mFiles without data; only the write reports failure.
  if (mWriteFails) {
    *BufferSize = 0;
    return EFI_DEVICE_ERROR;
  }
  // The cast back from the protocol pointer holds only while Protocol is the first member of
  // MEMORY_FILE.
  BYTES &Data = mFiles[reinterpret_cast<MEMORY_FILE *> (This)->Name];
  // There is no file position: each write goes to the end, so several writes join up in order, and
  // writing to a file that already has data makes it longer.
  Data.insert (Data.end (), static_cast<UINT8 *> (Buffer), static_cast<UINT8 *> (Buffer) + *BufferSize);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileClose (EFI_FILE_PROTOCOL *This)
{
  delete reinterpret_cast<MEMORY_FILE *> (This);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileDelete (EFI_FILE_PROTOCOL *This)
{
  // The entry must go first, because its key is stored in the object that the next line frees. The
  // handle is invalid afterwards and must not be closed as well.
  mFiles.erase (reinterpret_cast<MEMORY_FILE *> (This)->Name);
  delete reinterpret_cast<MEMORY_FILE *> (This);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileGetInfo (EFI_FILE_PROTOCOL *, EFI_GUID *, UINTN *, VOID *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
OpenFileByName (const CHAR16 *Name, SHELL_FILE_HANDLE *Handle, UINT64 Mode)
{
  std::string Path = Narrow (Name);
  // Only an open without the create flag depends on the file being there; with the flag, old and
  // new names both succeed.
  if ((Mode & EFI_FILE_MODE_CREATE) == 0 && mFiles.count (Path) == 0) {
    return EFI_NOT_FOUND;
  }
  if ((Mode & EFI_FILE_MODE_CREATE) != 0) {
    // Tested before the map is touched, so a refused creation leaves no entry behind and tests can
    // check that mFiles is still empty.
    if (mReadOnly) {
      return EFI_WRITE_PROTECTED;
    }
    // Adds an empty file for a new name and leaves the bytes of an existing one in place; nothing
    // is truncated.
    mFiles[Path];
  }
  // The braces zero the object, so protocol functions other than the four set below are null and
  // cannot be called. The caller owns the object until Close or Delete frees it.
  auto *File              = new MEMORY_FILE {};
  File->Name              = Path;
  File->Protocol.Write    = FileWrite;
  File->Protocol.Close    = FileClose;
  File->Protocol.Delete   = FileDelete;
  File->Protocol.GetInfo  = FileGetInfo;
  *Handle                 = reinterpret_cast<SHELL_FILE_HANDLE> (File);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ShellCloseFile (SHELL_FILE_HANDLE Handle)
{
  // The handle is the address of the MEMORY_FILE, so closing through the shell and through the
  // file protocol free the same object; a handle may be closed by one of them, once.
  return FileClose (reinterpret_cast<EFI_FILE_PROTOCOL *> (Handle));
}

// The current directory exists already.
EFI_STATUS EFIAPI
ShellCreateFile (const CHAR16 *, UINT64, SHELL_FILE_HANDLE *)
{
  return EFI_ACCESS_DENIED;
}

// ---- Tables ---------------------------------------------------------------------------------------

BYTES
ReadFixture (const std::string &Name)
{
  // A file that cannot be opened gives an empty vector, which SetUp turns into a test failure
  // naming the table.
  std::ifstream In (std::string (ACPI_TEST_DATA) + "/" + Name, std::ios::binary);
  return BYTES ((std::istreambuf_iterator<char> (In)), std::istreambuf_iterator<char> ());
}

void
Put32 (BYTES &B, size_t At, UINT32 V)
{
  // The copy allows offsets that are not aligned, and stores the value in the host's byte order,
  // which has to be little-endian as in ACPI tables. The vector must already hold the four bytes
  // at At.
  memcpy (&B[At], &V, 4);
}

void
Put64 (BYTES &B, size_t At, UINT64 V)
{
  // Alignment matters here too: XSDT entries start at offset 36 and then follow every 8 bytes, so
  // none of them is 8-byte aligned.
  memcpy (&B[At], &V, 8);
}

void
FixChecksum (BYTES &Table, size_t At = 9, size_t Length = 0)
{
  // The old checksum must not count in the new sum. The byte is then set so that all bytes add up
  // to 0 modulo 256: if the others sum to 0xF0, it becomes 0x10. A Length of 0 means the whole
  // vector.
  Table[At] = 0;
  UINT8 Sum = 0;
  for (size_t Index = 0; Index < (Length != 0 ? Length : Table.size ()); Index++) {
    Sum = static_cast<UINT8> (Sum + Table[Index]);
  }
  Table[At] = static_cast<UINT8> (-Sum);
}

// A header of 36 bytes for Signature with Length set, followed by Body.
BYTES
Table (const char *Signature, const BYTES &Body, UINT8 Revision = 1)
{
  // Body index n becomes table offset 36 + n, which is how the offsets inside the hand-made bodies
  // have to be read. A body of 12 bytes gives a table of 48.
  BYTES T (36 + Body.size (), 0);
  std::copy (Body.begin (), Body.end (), T.begin () + 36);
  memcpy (&T[0], Signature, 4);
  T[8] = Revision;
  memcpy (&T[10], "BOCHS ", 6);
  memcpy (&T[16], "BXPC    ", 8);
  Put32 (T, 4, static_cast<UINT32> (T.size ()));
  // Last, since the checksum covers the length and the identifiers written above. With a correct
  // header, the errors a test counts come from the body alone.
  FixChecksum (T);
  return T;
}

// Order of the XSDT entries, on which the numbers in the list test depend. The DSDT is not here
// because it is reached through the FADT's pointer, not through an XSDT entry.
std::vector<std::string> mOrder = { "facp", "apic", "pptt", "gtdt", "mcfg", "spcr", "dbg2", "iort", "srat", "slit" };

// Runs the whole command against tables placed in memory. SetUp loads the fixture files into
// mTables and installs a small shell; a test may change mTables, then calls Publish to copy the
// tables to pool memory and link them from a new RSDP, then Command to run acpiview and look at
// mOutput and mFiles. A change to mTables has no effect until the next Publish.
class AcpiViewTest : public hiitest::HiiMachineTest {
protected:
  void SetUp () override
  {
    HiiMachineTest::SetUp ();
    const ShellCommandGroup &Group                = ShellCommandGroups[ShellGroupAcpiView];
    // The handle is kept in the global array for the length of the test; TearDown removes the
    // package list and clears the array entry again.
    ShellCommandGroupHiiHandle[ShellGroupAcpiView] = HiiAddPackageList (&Group.PackageListGuid, gImageHandle, Group.Package);
    ASSERT_NE (ShellCommandGroupHiiHandle[ShellGroupAcpiView], nullptr);
    // The parser table is global and outlives a test. Without the reset, the built-in parsers of
    // the previous test would still be registered and the next line would fail with
    // EFI_ALREADY_STARTED.
    AcpiResetParsers ();
    ASSERT_EQ (AcpiRegisterBuiltInParsers (), EFI_SUCCESS);
    mCapture.emplace (&mOutput);
    mShell                      = {};
    mShell.WriteFile            = CaptureWriteFile;
    mShell.OpenFileByName       = OpenFileByName;
    mShell.CloseFile            = ShellCloseFile;
    mShell.CreateFile           = ShellCreateFile;
    mParameters                 = {};
    gEfiShellProtocol           = &mShell;
    gEfiShellParametersProtocol = &mParameters;
    // The command keeps this setting from one run to the next, so it has to be cleared or one test
    // would change the output of another.
    mAcpiView.Highlight         = FALSE;
    mFiles.clear ();
    mReadOnly = mWriteFails = FALSE;
    // Also loads the RSDP, XSDT and DSDT, which are missing from mOrder because Publish links them
    // separately.
    for (const char *Name : { "rsdp", "xsdt", "facp", "dsdt", "apic", "pptt", "gtdt", "mcfg", "spcr", "dbg2", "iort", "srat", "slit" }) {
      mTables[Name] = ReadFixture (std::string (Name) + ".dat");
      ASSERT_FALSE (mTables[Name].empty ()) << Name;
    }
  }
  void TearDown () override
  {
    EXPECT_EQ (mCapture->BareLineFeed (), "") << "a line feed without its carriage return after this";
    // Installing a null table removes the entry. This comes before the pools are freed, because
    // the entry points into one of them.
    gBS->InstallConfigurationTable (const_cast<EFI_GUID *> (&kAcpi20Guid), nullptr);
    for (VOID *Pool : mPools) {
      FreePool (Pool);
    }
    gEfiShellProtocol           = nullptr;
    gEfiShellParametersProtocol = nullptr;
    mCapture.reset ();
    HiiRemovePackageList (ShellCommandGroupHiiHandle[ShellGroupAcpiView]);
    ShellCommandGroupHiiHandle[ShellGroupAcpiView] = nullptr;
    HiiMachineTest::TearDown ();
  }

  UINT64 Pool (const BYTES &Bytes)
  {
    // The extra byte keeps the request above zero for an empty vector. The memory is released only
    // in TearDown, so tables of an earlier Publish stay valid after a later one in the same test.
    UINT8 *Copy = static_cast<UINT8 *> (AllocateZeroPool (Bytes.size () + 1));
    memcpy (Copy, Bytes.data (), Bytes.size ());
    mPools.push_back (Copy);
    return reinterpret_cast<UINTN> (Copy);
  }

  // Publishes the tables: the RSDP, an XSDT over the Entries (names of mTables, or "" for a zero
  // entry), and the FADT's DSDT pointers (X_DSDT unless Use32BitDsdt).
  void Publish (const std::vector<std::string> &Entries = mOrder, BOOLEAN Use32BitDsdt = FALSE)
  {
    // A copy is patched, so the fixture in mTables keeps its own DSDT pointers.
    BYTES  Fadt = mTables["facp"];
    UINT64 Dsdt = Pool (mTables["dsdt"]);
    if (Use32BitDsdt) {
      // Offset 40 is the FADT's 32-bit DSDT pointer and offset 140 the 64-bit X_DSDT. The cast
      // keeps the low 32 bits, so this branch needs pool memory below 4 GB.
      Put32 (Fadt, 40, static_cast<UINT32> (Dsdt));
      Put64 (Fadt, 140, 0);
    } else {
      Put32 (Fadt, 40, 0);
      Put64 (Fadt, 140, Dsdt);
    }
    // Overrides both branches above, whatever Use32BitDsdt says.
    if (mNoDsdt) {
      Put32 (Fadt, 40, 0);
      Put64 (Fadt, 140, 0);
    }
    // Needed after the pointer changes; otherwise each run would report a checksum error on top of
    // the one under test.
    FixChecksum (Fadt);
    // Only the header of the fixture's XSDT is kept. Its entries hold addresses from the machine
    // it was taken from and are replaced by those of the pool copies.
    BYTES Xsdt (mTables["xsdt"].begin (), mTables["xsdt"].begin () + 36);
    for (const std::string &Name : Entries) {
      // The FADT comes from the patched copy; other tables are published byte for byte, with any
      // damage a test did to them, checksum included.
      UINT64 Address = Name.empty () ? 0 : Name == "facp" ? Pool (Fadt) : Pool (mTables[Name]);
      Xsdt.resize (Xsdt.size () + 8);
      Put64 (Xsdt, Xsdt.size () - 8, Address);
    }
    // Ten entries give 36 + 10 * 8 = 116 bytes. The length has to be final before the checksum is
    // computed.
    Put32 (Xsdt, 4, static_cast<UINT32> (Xsdt.size ()));
    FixChecksum (Xsdt);
    BYTES Rsdp = mTables["rsdp"];
    Put64 (Rsdp, 24, Pool (Xsdt));
    // The RSDP has two checksums: the byte at 8 covers the first 20 bytes, the one at 32 the whole
    // structure. The second sum includes the first checksum byte, so the order cannot be swapped.
    FixChecksum (Rsdp, 8, 20);
    FixChecksum (Rsdp, 32, Rsdp.size ());
    // Installing under a GUID that is already present replaces the pointer, so a test can publish
    // several times and the command sees the latest set.
    ASSERT_EQ (gBS->InstallConfigurationTable (const_cast<EFI_GUID *> (&kAcpi20Guid), reinterpret_cast<VOID *> (Pool (Rsdp))),
               EFI_SUCCESS);
  }

  SHELL_STATUS Command (const std::vector<std::u16string> &Arguments)
  {
    // The strings and the pointer array are members so that mParameters stays valid after the call
    // returns.
    mArgs.clear ();
    mArgs.push_back (u"acpiview");
    mArgs.insert (mArgs.end (), Arguments.begin (), Arguments.end ());
    mArgv.clear ();
    // Pointers are taken only once all arguments are in mArgs; adding one later could move the
    // strings and leave the earlier pointers dangling.
    for (std::u16string &Argument : mArgs) {
      mArgv.push_back (const_cast<CHAR16 *> (Argument.c_str ()));
    }
    mParameters.Argv = mArgv.data ();
    mParameters.Argc = mArgv.size ();
    // Cleared right before the run, so that everything found afterwards was printed by it.
    mOutput.clear ();
    return ShellCommandRunAcpiView (gImageHandle, gST);
  }

  // The error count of a run over one table (replacing the fixture of that name or added).
  UINT32 ErrorsWith (const std::string &Name, const BYTES &Replacement, const char *Signature)
  {
    // The replacement stays in mTables, so later cases of the same test are published together
    // with tables broken earlier. Their expected counts rest on a -s run counting the errors of
    // the selected table alone.
    mTables[Name]                    = Replacement;
    std::vector<std::string> Entries = mOrder;
    // A name from mOrder keeps its place; any other is appended as a last XSDT entry.
    if (std::find (Entries.begin (), Entries.end (), Name) == Entries.end ()) {
      Entries.push_back (Name);
    }
    Publish (Entries);
    EXPECT_EQ (Command ({ u"-s", std::u16string (Signature, Signature + 4) }), SHELL_SUCCESS);
    size_t At = mOutput.find ("\t");
    At        = mOutput.find (" Error(s)");
    EXPECT_NE (At, std::string::npos) << mOutput;
    // Without the summary line there is no number to convert; the value returned instead matches
    // no expected count, so the caller's check fails too.
    if (At == std::string::npos) {
      return ~0u;
    }
    // The number stands between the last tab before the text and the text itself: "\t2 Error(s)"
    // gives 2.
    size_t Start = mOutput.rfind ('\t', At);
    return static_cast<UINT32> (std::stoul (mOutput.substr (Start + 1, At - Start - 1)));
  }

  // Raw table bytes by lower-case name; tests edit them before Publish.
  std::map<std::string, BYTES>     mTables;
  // Makes Publish clear both DSDT pointers of the FADT until a test sets it back.
  BOOLEAN                          mNoDsdt = FALSE;
  std::optional<hiitest::ConsoleCapture> mCapture;
  EFI_SHELL_PROTOCOL               mShell;
  EFI_SHELL_PARAMETERS_PROTOCOL    mParameters;
  std::vector<std::u16string>      mArgs;
  std::vector<CHAR16 *>            mArgv;
  std::vector<VOID *>              mPools;
};

TEST_F (AcpiViewTest, FixtureTablesShowWithoutErrors)
{
  Publish ();
  EXPECT_EQ (Command ({}), SHELL_SUCCESS);
  for (const char *Text : { " --------------- RSDP Table --------------- ", " --------------- DSDT Table --------------- ",
                            "Table Checksum : OK", "GICC Affinity Structure [7]", "Memory Affinity Structure [1]",
                            "SMMUV3 Node", "Processor Hierarchy Node Structure", "\t0 Error(s)\n", "\t0 Warning(s)\n" }) {
    EXPECT_NE (mOutput.find (Text), std::string::npos) << Text << "\n" << mOutput;
  }
  // The summary alone would miss a message that was printed without being counted, so the text is
  // searched as well.
  EXPECT_EQ (mOutput.find ("ERROR"), std::string::npos) << mOutput;
}

TEST_F (AcpiViewTest, ListNumbersEveryTableInWalkOrder)
{
  Publish ();
  EXPECT_EQ (Command ({ u"-l" }), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("\nInstalled Table(s):\n\t   1. RSDP\n\t   2. XSDT\n\t   3. FACP\n\t   4. DSDT\n\t   5. APIC\n"),
             std::string::npos)
    << mOutput;
  // The ten XSDT entries plus the RSDP, XSDT and DSDT make 13. The DSDT is fourth because it is
  // walked from the FADT, before the next XSDT entry.
  EXPECT_NE (mOutput.find ("\t  13. SLIT\n"), std::string::npos) << mOutput;
  EXPECT_EQ (mOutput.find ("Table Statistics"), std::string::npos);
}

TEST_F (AcpiViewTest, DumpWritesTheExactBytesOfEveryMatchingTable)
{
  // The two tables differ in body and revision, so swapped files or one table written twice would
  // be noticed.
  BYTES Ssdt1 = Table ("SSDT", { 0x10, 0x05, 0x5C, 0x5F, 0x53, 0x42, 0x5F });
  BYTES Ssdt2 = Table ("SSDT", { 0x10, 0x05, 0x5C, 0x2E, 0x5F, 0x53, 0x42 }, 2);
  mTables["ssdt1"] = Ssdt1;
  mTables["ssdt2"] = Ssdt2;
  std::vector<std::string> Entries = mOrder;
  Entries.push_back ("ssdt1");
  Entries.push_back ("ssdt2");
  Publish (Entries);
  // The signature is typed in small letters: it has to match "SSDT" while the file names keep the
  // case as typed.
  EXPECT_EQ (Command ({ u"-s", u"ssdt", u"-d" }), SHELL_SUCCESS) << mOutput;
  // Files are numbered by matching table, from 0000, not by position in the XSDT.
  EXPECT_EQ (mFiles[".\\ssdt0000.bin"], Ssdt1);
  EXPECT_EQ (mFiles[".\\ssdt0001.bin"], Ssdt2);
  EXPECT_EQ (mFiles.count (".\\ssdt0000.tmp"), 0u) << "the probe file is removed";

  // A value longer than four characters matches on its first four; the file keeps the whole name.
  EXPECT_EQ (Command ({ u"-s", u"apicX", u"-d" }), SHELL_SUCCESS);
  // The counter starts again at 0000 for a new run.
  EXPECT_EQ (mFiles[".\\apicX0000.bin"], mTables["apic"]);
  EXPECT_NE (mOutput.find ("Dumping ACPI table to : .\\apicX0000.bin ... DONE.\n"), std::string::npos) << mOutput;
}

// A signature with small letters (the iSCSI boot table) is selected whatever the case typed.
TEST_F (AcpiViewTest, SelectionOfASignatureWithSmallLetters)
{
  BYTES Ibft = Table ("iBFT", BYTES (12, 0));
  mTables["ibft"] = Ibft;
  std::vector<std::string> Entries = mOrder;
  Entries.push_back ("ibft");
  Publish (Entries);
  EXPECT_EQ (Command ({ u"-l" }), SHELL_SUCCESS);
  // Appended after the 13 tables of the default set. No parser is registered for this signature,
  // yet the table is still listed.
  EXPECT_NE (mOutput.find ("\t  14. iBFT\n"), std::string::npos) << mOutput;
  for (const char16_t *Value : { u"iBFT", u"ibft", u"IBFT" }) {
    SCOPED_TRACE (std::string (Value, Value + 4));
    EXPECT_EQ (Command ({ u"-s", Value }), SHELL_SUCCESS);
    EXPECT_NE (mOutput.find (" --------------- iBFT Table --------------- "), std::string::npos) << mOutput;
    EXPECT_EQ (mOutput.find ("Requested ACPI Table not found."), std::string::npos) << mOutput;
    // Guards against a comparison so loose that other tables are selected along with the wanted
    // one.
    EXPECT_EQ (mOutput.find (" --------------- APIC Table --------------- "), std::string::npos) << mOutput;
    mFiles.clear ();
    EXPECT_EQ (Command ({ u"-s", Value, u"-d" }), SHELL_SUCCESS);
    // The file name follows the value as typed, not the signature in the table, so each of the
    // three spellings gives its own file.
    std::string Name = ".\\" + std::string (Value, Value + 4) + "0000.bin";
    EXPECT_EQ (mFiles[Name], Ibft) << Name;
  }
  // Capitals still select only their own table.
  EXPECT_EQ (Command ({ u"-s", u"apic" }), SHELL_SUCCESS);
  EXPECT_EQ (mOutput.find (" --------------- iBFT Table --------------- "), std::string::npos) << mOutput;
}

TEST_F (AcpiViewTest, DumpFailuresAreReported)
{
  Publish ();
  mReadOnly = TRUE;
  // Creation is refused, so the command ends with a parameter error before any table is dumped.
  EXPECT_EQ (Command ({ u"-s", u"APIC", u"-d" }), SHELL_INVALID_PARAMETER);
  EXPECT_NE (mOutput.find ("acpiview: Unable to write to the current directory"), std::string::npos) << mOutput;

  mReadOnly   = FALSE;
  // Now files can be created but not filled, which takes the run past the directory check to the
  // failure of the dump itself.
  mWriteFails = TRUE;
  EXPECT_NE (Command ({ u"-s", u"APIC", u"-d" }), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("ERROR: Failed to dump table to binary file.\n"), std::string::npos) << mOutput;
}

TEST_F (AcpiViewTest, OptionRules)
{
  Publish ();
  struct {
    std::vector<std::u16string> Arguments;
    SHELL_STATUS                Result;
    const char                 *Text;
  } Cases[] = {
    { { u"-x" }, SHELL_INVALID_PARAMETER, "acpiview: Unknown flag - '-x'" },
    { { u"-s" }, SHELL_INVALID_PARAMETER, "acpiview: Missing argument for flag - '-s'" },
    { { u"-h" }, SHELL_INVALID_PARAMETER, "acpiview: Missing argument for flag - '-h'" },
    { { u"-s", u"APIC", u"-l" }, SHELL_INVALID_PARAMETER, "acpiview: Too many arguments." },
    { { u"one", u"two" }, SHELL_INVALID_PARAMETER, "acpiview: Too many arguments." },
    { { u"-d" }, SHELL_INVALID_PARAMETER, "acpiview: Missing option '-s' required by flag - '-d'" },
    // The -s value becomes a file name: path characters are refused.
    { { u"-s", u"..\\x", u"-d" }, SHELL_INVALID_PARAMETER, "acpiview: Invalid table signature" },
    { { u"-s", u"a/b" }, SHELL_INVALID_PARAMETER, "acpiview: Invalid table signature" },
    // The -h value must fit the 8-byte comparison buffer.
    { { u"-h", u"TRUETRUETRUE" }, SHELL_INVALID_PARAMETER, "acpiview: Invalid value for -h" },
    { { u"-s", u"WXYZ" }, SHELL_SUCCESS, "\nRequested ACPI Table not found.\n" },
    { { u"-?" }, SHELL_SUCCESS, "Display ACPI Table information." },
  };
  // Result and message are checked together, because several different mistakes share
  // SHELL_INVALID_PARAMETER and only the text tells them apart.
  for (const auto &Case : Cases) {
    EXPECT_EQ (Command (Case.Arguments), Case.Result) << Case.Text;
    EXPECT_NE (mOutput.find (Case.Text), std::string::npos) << Case.Text << "\n" << mOutput;
  }
  // No case above may leave a file behind, not even the one that gives -d along with a refused
  // name.
  EXPECT_TRUE (mFiles.empty ());
  EXPECT_EQ (Command ({ u"-s", u"WXYZ" }), SHELL_SUCCESS);
  // A run that finds no matching table ends with the message and prints no error summary.
  EXPECT_EQ (mOutput.find ("Table Statistics"), std::string::npos);
}

TEST_F (AcpiViewTest, NoUsableRootPointer)
{
  gBS->InstallConfigurationTable (const_cast<EFI_GUID *> (&kAcpi20Guid), nullptr);
  EXPECT_EQ (Command ({}), SHELL_NOT_FOUND);
  EXPECT_NE (mOutput.find ("ERROR: Failed to find ACPI Table Guid in System Configuration Table.\n"), std::string::npos);
  // Offset 15 is the RSDP's revision. Publish recomputes both checksums, so the revision is the
  // only thing wrong with the structure.
  mTables["rsdp"][15] = 1;
  Publish ();
  EXPECT_EQ (Command ({}), SHELL_NOT_FOUND);
  EXPECT_NE (mOutput.find ("ERROR: RSDP version less than 2 is not supported.\n"), std::string::npos);
  // Restored first, so that the next failure can only come from the empty parser table.
  mTables["rsdp"][15] = 2;
  Publish ();
  AcpiResetParsers ();
  EXPECT_EQ (Command ({}), SHELL_NOT_FOUND);
  EXPECT_NE (mOutput.find ("ERROR: No registered parser found for RSDP.\n"), std::string::npos);
}

TEST_F (AcpiViewTest, HighlightIsKeptBetweenRuns)
{
  Publish ();
  // The list option keeps the output short; only the state left behind matters here.
  Command ({ u"-h", u"on", u"-l" });
  EXPECT_TRUE (mAcpiView.Highlight);
  Command ({ u"-l" });
  EXPECT_TRUE (mAcpiView.Highlight);
  // The word is neither a yes nor a no value, so the earlier setting has to survive it.
  Command ({ u"-h", u"maybe", u"-l" });
  EXPECT_TRUE (mAcpiView.Highlight);
  // Capital letters are accepted, and an explicit no is what ends the kept setting.
  Command ({ u"-h", u"FALSE", u"-l" });
  EXPECT_FALSE (mAcpiView.Highlight);
}

TEST_F (AcpiViewTest, RootTableChecks)
{
  // RSDT address set: reported with its value, the walk goes on through the XSDT.
  mTables["rsdp"][16] = 0x78;
  Publish ();
  EXPECT_EQ (Command ({}), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("ERROR: Rsdt Address = 0x"), std::string::npos);
  // Exactly one: the address is reported a single time and the other tables add nothing.
  EXPECT_NE (mOutput.find ("\t1 Error(s)\n"), std::string::npos) << mOutput;
  // The SLIT is the last XSDT entry, so its presence shows that the walk ran to the end.
  EXPECT_NE (mOutput.find ("SLIT Table"), std::string::npos);
  // Undone so that the counts below start again from an error-free set.
  mTables["rsdp"][16] = 0;

  // A zero XSDT entry: listed, counted, not dispatched.
  Publish ({ "facp", "", "apic" });
  EXPECT_EQ (Command ({}), SHELL_SUCCESS);
  // Entries are numbered from 0, so the empty second one is Entry[1]; it keeps its number although
  // there is no table behind it.
  EXPECT_NE (mOutput.find ("Entry[1]"), std::string::npos);
  EXPECT_NE (mOutput.find ("ERROR: Invalid table entry at 0x"), std::string::npos);
  EXPECT_NE (mOutput.find ("\t1 Error(s)\n"), std::string::npos) << mOutput;

  // FADT with only the 32-bit DSDT pointer still reaches the DSDT; with neither, one error.
  Publish (mOrder, TRUE);
  EXPECT_EQ (Command ({ u"-l" }), SHELL_SUCCESS);
  // The position is the same as with the 64-bit pointer, because either one is followed while the
  // FADT is handled.
  EXPECT_NE (mOutput.find ("4. DSDT"), std::string::npos) << mOutput;
  mNoDsdt = TRUE;
  Publish ();
  EXPECT_EQ (Command ({}), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("ERROR: Both X_DSDT and DSDT are NULL.\n"), std::string::npos);
  mNoDsdt = FALSE;

  // FADT Oem Table ID different from the XSDT's.
  memcpy (&mTables["facp"][16], "OTHERID ", 8);
  Publish ();
  EXPECT_EQ (Command ({ u"-s", u"FACP" }), SHELL_SUCCESS);
  // Publish corrects the checksum after the identifier was changed, so the mismatch is the single
  // error counted below.
  EXPECT_NE (mOutput.find ("ERROR: OEM Table Id does not match with RSDT/XSDT.\n"), std::string::npos) << mOutput;
  EXPECT_NE (mOutput.find ("\t1 Error(s)\n"), std::string::npos) << mOutput;
}

TEST_F (AcpiViewTest, TableChecksCountErrors)
{
  // Each body goes through Table, which adds 36 bytes in front, so an offset stored in a body is
  // 36 more than the index it refers to: the IORT node offset 48 means body index 12, the DBG2
  // offset 44 means index 8. Length and checksum are right in every case, which leaves the body as
  // the sole cause of the expected count.
  struct {
    const char *Name;
    const char *Signature;
    BYTES       Table;
    // An exact count rather than a minimum: it also catches one fault being reported twice, or a
    // walk that goes on into damaged data and finds more.
    UINT32      Errors;
  } Cases[] = {
    // SLIT 2 x 2 with 10 20 21 10: the asymmetric pair from both sides.
    { "slit", "SLIT", Table ("SLIT", { 2, 0, 0, 0, 0, 0, 0, 0, 10, 20, 21, 10 }), 2 },
    // SLIT claiming more localities than the table holds: one error, nothing read past it.
    { "slit", "SLIT", Table ("SLIT", { 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 10, 20 }), 1 },
    { "slit", "SLIT", Table ("SLIT", { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 10 }), 1 },
    // SRAT: reserved not 1; a type 5 structure skipped by its length; a structure of length 0.
    { "srat", "SRAT", Table ("SRAT", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), 1 },
    { "srat", "SRAT", Table ("SRAT", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 0, 0, 3, 2 }), 1 },
    { "srat", "SRAT", Table ("SRAT", { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0 }), 1 },
    // MADT: two GICDs (one error), three (two), a structure of length 2, an x86 type.
    { "apic", "APIC", Table ("APIC", { 0, 0, 0, 0, 0, 0, 0, 0, 12, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0,
                                       12, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0 }), 1 },
    { "apic", "APIC", Table ("APIC", { 0, 0, 0, 0, 0, 0, 0, 0, 12, 4, 0, 0, 12, 4, 0, 0, 12, 4, 0, 0 }), 2 },
    { "apic", "APIC", Table ("APIC", { 0, 0, 0, 0, 0, 0, 0, 0, 11, 2, 0, 0 }), 1 },
    { "apic", "APIC", Table ("APIC", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 14, 4, 0, 0 }), 1 },
    // GICD system vector base not 0.
    { "apic", "APIC", Table ("APIC", { 0, 0, 0, 0, 0, 0, 0, 0, 12, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0 }), 1 },
    // PPTT cache line size 96 (not a power of 2), 8 (out of range, one message), attributes 0x20;
    // a structure of length 0 ends the walk.
    { "pptt", "PPTT", Table ("PPTT", { 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 96, 0 }), 1 },
    { "pptt", "PPTT", Table ("PPTT", { 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0 }), 1 },
    { "pptt", "PPTT", Table ("PPTT", { 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 64, 0 }), 1 },
    { "pptt", "PPTT", Table ("PPTT", { 2, 0, 0, 0, 0, 0, 0, 0 }), 1 },
    // A processor node whose private resource count runs past it.
    { "pptt", "PPTT", Table ("PPTT", { 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0 }), 1 },
    // DBG2 namespace string of length 1: one error, the character still printed.
    { "dbg2", "DBG2", Table ("DBG2", { 44, 0, 0, 0, 1, 0, 0, 0, 0, 23, 0, 0, 1, 0, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '.' }), 1 },
    // DBG2 device of length 0, and name past the device.
    { "dbg2", "DBG2", Table ("DBG2", { 44, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 }), 1 },
    { "dbg2", "DBG2", Table ("DBG2", { 44, 0, 0, 0, 1, 0, 0, 0, 0, 22, 0, 0, 2, 0, 0xF0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), 1 },
    // MCFG with a 4-byte remainder after one entry.
    { "mcfg", "MCFG", Table ("MCFG", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 1, 2, 3, 4 }), 1 },
    // GTDT: one platform timer of length 0; a GT block with timer count 9.
    { "gtdt", "GTDT", [] {
        // The fixed part after the header; 36 + 60 = 96 is therefore where the first platform
        // timer starts.
        BYTES Body (60, 0);
        Body[52] = 1;                      // Platform Timer Count
        Body[56] = 96;                     // Platform Timer Offset
        // Type 0 with length 0: a walk that advanced by this length would never move on, so it has
        // to stop with an error.
        Body.insert (Body.end (), { 0, 0, 0, 0 });
        return Table ("GTDT", Body);
      }(), 1 },
    { "gtdt", "GTDT", [] {
        BYTES Body (60, 0);
        Body[52] = 1;
        Body[56] = 96;
        BYTES Block (20, 0);
        Block[1]  = 60;                    // length: block fields and one timer
        // 20 bytes of block fields and 40 for one timer give 60, so the block's length itself is
        // consistent.
        Block[12] = 9;                     // timer count
        // Nine timers would take 360 bytes where the block has 40 left for them.
        Block[16] = 20;                    // timer offset
        Body.insert (Body.end (), Block.begin (), Block.end ());
        // The single timer, all zero.
        Body.insert (Body.end (), 40, 0);
        return Table ("GTDT", Body);
      }(), 2 },
    // IORT: an ITS node with a mapping count and offset (two errors); a node of length 0.
    { "iort", "IORT", Table ("IORT", { 1, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 }), 2 },
    { "iort", "IORT", Table ("IORT", { 1, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), 1 },
    // Node and device counts that disagree with what the table holds (0xFFFFFFFF and 2 for one).
    { "iort", "IORT", Table ("IORT", { 0xFF, 0xFF, 0xFF, 0xFF, 48, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), 1 },
    { "dbg2", "DBG2", Table ("DBG2", { 44, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 24, 0, 0, 2, 0, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '.', 0 }), 1 },
    { "dbg2", "DBG2", Table ("DBG2", { 44, 0, 0, 0, 2, 0, 0, 0, 0, 24, 0, 0, 2, 0, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '.', 0 }), 1 },
    // A processor node that names itself (offset 36) as its parent.
    { "pptt", "PPTT", Table ("PPTT", { 0, 20, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), 1 },
    // An ITS node whose identifier count runs past the node.
    { "iort", "IORT", Table ("IORT", { 1, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0 }), 1 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Signature);
    // ErrorsWith also expects SHELL_SUCCESS: a malformed table is counted, but does not make the
    // command fail.
    EXPECT_EQ (ErrorsWith (Case.Name, Case.Table, Case.Signature), Case.Errors) << mOutput;
  }
}

TEST_F (AcpiViewTest, ChecksumFailureIsCounted)
{
  // One bit of the body is flipped and the checksum left as it was. Publish recomputes only the
  // checksums of the FADT, XSDT and RSDP, so the damage reaches the command.
  mTables["spcr"][40] ^= 1;
  Publish ();
  EXPECT_EQ (Command ({ u"-s", u"SPCR" }), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("Table Checksum : FAILED (0x"), std::string::npos) << mOutput;
  EXPECT_NE (mOutput.find ("\t1 Error(s)\n"), std::string::npos) << mOutput;
}

TEST_F (AcpiViewTest, WalkerStopsAtTheLastWholeField)
{
  // Starts with a non-null value, so that finding it null later proves the walker cleared it.
  static UINT8 *Slot = reinterpret_cast<UINT8 *> (1);
  static const AcpiFieldParser Rows[] = {
    { u"A", 4, 0, u"0x%x", NULL, NULL, NULL, NULL },
    { u"B", 4, 4, u"0x%x", NULL, &Slot, NULL, NULL },
  };
  UINT8 Bytes[8] = { 1, 0, 0, 0, 2, 0, 0, 0 };
  mOutput.clear ();
  // The first field ends at byte 4 and fits into 6; the second would need 8, so it is not read and
  // 4 is returned.
  EXPECT_EQ (AcpiParseFields (TRUE, 0, "T", Bytes, 6, Rows, 2), 4u);
  EXPECT_EQ (Slot, nullptr) << "a row the walk does not reach reads as absent";
  // Without tracing nothing is printed, but slots are still filled; parsers depend on this for
  // tables that are not shown.
  EXPECT_EQ (AcpiParseFields (FALSE, 0, "T", Bytes, 8, Rows, 2), 8u);
  EXPECT_EQ (Slot, Bytes + 4);
}

size_t
Count (const std::string &Text, const std::string &What)
{
  size_t N = 0;
  // The search resumes one character after each match, so overlapping matches would count too; the
  // headings searched for here cannot overlap themselves.
  for (size_t At = Text.find (What); At != std::string::npos; At = Text.find (What, At + 1)) {
    N++;
  }
  return N;
}

// The tables -d writes, decoded by iasl: the file is the table's exact bytes, iasl finds its
// checksum right, and the two decoders agree on the length and on how many structures of each
// kind the table holds.
TEST_F (AcpiViewTest, DumpsAgreeWithIasl)
{
  // The tool is optional on a build machine; without it the test is skipped, not failed.
  if (system ("command -v iasl > /dev/null 2>&1") != 0) {
    GTEST_SKIP () << "iasl (acpica-tools) is not installed";
  }
  Publish ();
  // An array rather than a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char Directory[] = "/tmp/acpiview-iasl-XXXXXX";
  ASSERT_NE (mkdtemp (Directory), nullptr);
  struct {
    const char *Name;
    const char *Ours;     // an acpiview heading, counted
    const char *Theirs;   // the matching iasl line, counted
  } Cases[] = {
    { "apic", "  GICC                               :", "Subtable Type : 0B [Generic Interrupt Controller]" },
    { "apic", "  GICD                               :", "Subtable Type : 0C [Generic Interrupt Distributor]" },
    { "srat", "GICC Affinity Structure [", "Subtable Type : 03 [GICC Affinity]" },
    { "srat", "Memory Affinity Structure [", "Subtable Type : 01 [Memory Affinity]" },
    { "pptt", "Processor Hierarchy Node Structure", "Subtable Type : 00 [Processor Hierarchy Node]" },
    { "iort", "* Node Offset *", "Type : " },
    { "mcfg", "PCI Configuration Space", "Base Address : " },
    { "gtdt", "GTDT", "Signature : \"GTDT\"" },
    { "spcr", "SPCR", "Signature : \"SPCR\"" },
    { "dbg2", "Debug Device Info", "Register Count : " },
    { "slit", "SLIT", "Signature : \"SLIT\"" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    std::string Upper = Case.Name;
    for (char &C : Upper) {
      C = static_cast<char> (toupper (C));
    }
    // Works because each name in Cases is its table's signature in small letters, as in "apic" for
    // "APIC".
    std::u16string Signature (Upper.begin (), Upper.end ());
    // "apic" and "srat" occur twice and give the same file name each time. The files in memory are
    // never truncated, so without this the second dump could end up behind the first.
    mFiles.clear ();
    ASSERT_EQ (Command ({ u"-s", Signature, u"-d" }), SHELL_SUCCESS);
    std::string Dumped = ".\\" + Upper + "0000.bin";
    ASSERT_EQ (mFiles.count (Dumped), 1u) << mOutput;
    // The FADT is left out of Cases because Publish changes its DSDT pointers, so its dump would
    // differ from the fixture.
    EXPECT_EQ (mFiles[Dumped], mTables[Case.Name]);

    std::string Path = std::string (Directory) + "/" + Case.Name + ".dat";
    {
      // The inner block closes the stream, so the bytes are on disk before iasl opens the file.
      std::ofstream Out (Path, std::ios::binary);
      Out.write (reinterpret_cast<const char *> (mFiles[Dumped].data ()), mFiles[Dumped].size ());
    }
    // iasl puts its .dsl file next to the input, which keeps it in the temporary directory.
    std::string Command = "cd " + std::string (Directory) + " && iasl -d " + Case.Name + ".dat > /dev/null 2>&1";
    ASSERT_EQ (system (Command.c_str ()), 0);
    std::ifstream In (std::string (Directory) + "/" + Case.Name + ".dsl");
    std::string   Dsl ((std::istreambuf_iterator<char> (In)), std::istreambuf_iterator<char> ());
    ASSERT_FALSE (Dsl.empty ());
    EXPECT_EQ (Dsl.find ("Incorrect checksum"), std::string::npos);

    std::smatch Match;
    ASSERT_TRUE (std::regex_search (Dsl, Match, std::regex ("Table Length : ([0-9A-F]+)")));
    // iasl prints the length in hexadecimal and acpiview in decimal, so it is converted before the
    // two are compared: 50 becomes 80.
    UINT32 Length = static_cast<UINT32> (std::stoul (Match[1].str (), nullptr, 16));

    // The traced run of the same table.
    EXPECT_EQ (this->Command ({ u"-s", Signature }), SHELL_SUCCESS);
    EXPECT_NE (mOutput.find ("  Length                             : " + std::to_string (Length) + "\n"), std::string::npos);
    EXPECT_NE (mOutput.find ("Table Checksum : OK"), std::string::npos);
    // Blanks in iasl's labels vary with the name's width: compare on single blanks.
    std::string Flat = std::regex_replace (Dsl, std::regex (" +"), " ");
    // A bare signature names the table's own heading.
    std::string Heading = Case.Ours;
    // Four letters such as "SPCR" also occur in the title and other lines. Padding them to the
    // full label form, with the colon and line end, leaves only the heading to match.
    if (Heading.size () == 4) {
      Heading += std::string (32, ' ') + " :\n";
    }
    size_t Ours   = Count (mOutput, Heading);
    size_t Theirs = Count (Flat, Case.Theirs);
    EXPECT_EQ (Ours, Theirs) << Case.Ours << " / " << Case.Theirs << "\n" << Flat;
    // Two counts of 0 would agree as well, for instance after a change of wording on both sides,
    // so at least one match is required.
    EXPECT_GT (Ours, 0u);
  }
  std::string Clean = "rm -rf " + std::string (Directory);
  EXPECT_EQ (system (Clean.c_str ()), 0);
}

}  // namespace

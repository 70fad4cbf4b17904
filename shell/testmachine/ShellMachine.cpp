// The shell's in-process test machine.
#include "shell/testmachine/ShellMachine.h"

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/collation/Collation.h"
#include "devices/console/Console.h"
#include "devices/debugport/Pl011.h"
#include "devices/decompress/Decompress.h"
#include "devices/devicepath/DevicePathProtocols.h"
#include "devices/hii/Hii.h"
#include "devices/runtime/Runtime.h"
#include "devices/storage/Storage.h"

#include <Protocol/UnicodeCollation.h>

#include <shell/app/ShellEnvVar.h>
#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocol.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <hii/HiiLib.h>
#include <shell/cmdlib/ShellMapList.h>
#include <shell/lib/ShellLib.h>

#include <support/FileHandleLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>
#include "devices/runtime/RuntimeOptions.h"
#include "devices/storage/StorageOptions.h"

namespace shelltest {

namespace {

// Returns the cache node's own string, not a copy, so callers must not free it. An unknown name
// gives NULL.
const CHAR16 *EFIAPI
TestGetEnv (const CHAR16 *Name)
{
  ShellEnvVarNode *Node = ShellEnvCacheFind (Name);
  return Node != NULL ? Node->Val : NULL;
}

EFI_STATUS EFIAPI
TestSetEnv (const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile)
{
  return ShellInternalSetEnv (Name, Value, Volatile);
}

// Shared by every machine in the process: Boot clears and refills both, so only one machine can be
// up at a time.
EFI_SHELL_PROTOCOL            mShell;
EFI_SHELL_PARAMETERS_PROTOCOL mParameters;

}  // namespace

ScratchDirectory::ScratchDirectory ()
{
  // mkdtemp replaces the X characters in place, so this must be a writable array. On failure Path
  // stays empty, which the destructor takes as nothing to remove.
  char Template[] = "/tmp/shell-files-XXXXXX";
  if (mkdtemp (Template) != nullptr) {
    Path = Template;
  }
}

ScratchDirectory::~ScratchDirectory ()
{
  if (!Path.empty ()) {
    // Write permission is given back first, because rm cannot remove entries from a directory that
    // a test made read-only.
    std::string Command = "chmod -R u+w '" + Path + "' 2>/dev/null; rm -rf '" + Path + "'";
    [[maybe_unused]] int Ignored = system (Command.c_str ());
  }
}

void
WriteHostFile (const std::string &Path, const std::string &Content)
{
  std::ofstream Out (Path, std::ios::binary);
  Out << Content;
}

std::string
ReadHostFile (const std::string &Path)
{
  // A missing file reads as an empty string; use HostExists to tell it from an empty one.
  std::ifstream In (Path, std::ios::binary);
  return std::string (std::istreambuf_iterator<char> (In), std::istreambuf_iterator<char> ());
}

bool
HostExists (const std::string &Path)
{
  struct stat Stat;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat (Path.c_str (), &Stat) == 0;
}

void
MakeHostDirectory (const std::string &Path)
{
  // Makes one level only: the parent must exist. The result is not checked, so an existing
  // directory is left as it is.
  mkdir (Path.c_str (), 0755);
}

void
MakeMbrDisk (const std::string &Path)
{
  std::string Image (8192 * 512, '\0');
  // Stores the low byte first, as the partition table needs: 0xAA55 at offset 510 becomes the
  // bytes 55 AA.
  auto        Put = [&Image] (size_t Offset, UINT64 Value, size_t Size) {
    for (size_t Index = 0; Index < Size; Index++) {
      Image[Offset + Index] = (char)(UINT8)(Value >> (8 * Index));
    }
  };
  Put (510, 0xAA55, 2);
  // Each 16-byte entry holds its type at +4, first block at +8 and block count at +12. Slot 0 is
  // at byte 446 and covers blocks 2048 to 4095; slot 1 is at 462 and covers 4096 to 6143, inside
  // the image's 8192.
  for (size_t Slot = 0; Slot < 2; Slot++) {
    Image[446 + 16 * Slot + 4] = 0x0C;
    Put (446 + 16 * Slot + 8, 2048 + 2048 * Slot, 4);
    Put (446 + 16 * Slot + 12, 2048, 4);
  }
  WriteHostFile (Path, Image);
}

bool
MakeGptDisk (const std::string &Path, unsigned Partitions)
{
  std::string Layout = "label: gpt\n";
  for (unsigned Index = 0; Index < Partitions; Index++) {
    // Sizes are in 512-byte sectors: 2048 of them make 1 MiB.
    Layout += "size=2048\n";
  }
  // The exit status is that of sfdisk, or of truncate when that fails first. A host without sfdisk
  // therefore gives false, and callers must check for it.
  std::string Command = "truncate -s 8M '" + Path + "' && printf '" + Layout + "' | sfdisk -q '" + Path +
                        "' >/dev/null 2>&1";
  return system (Command.c_str ()) == 0;
}

std::string
Narrow (const CHAR16 *Text)
{
  if (Text == nullptr) {
    return "<null>";
  }
  std::string Result;
  for (; *Text != 0; Text++) {
    // One output character for each 16-bit unit, so lengths and offsets match the source text even
    // where '?' stands in.
    Result.push_back (*Text < 0x80 ? (char)*Text : '?');
  }
  return Result;
}

std::u16string
Wide (const std::string &Text)
{
  // Widens byte by byte without decoding UTF-8, so it is for ASCII text.
  return std::u16string (Text.begin (), Text.end ());
}

// Brings up the firmware core and devices, then the shell's globals and protocols, then the
// mappings, and last the optional parts. A failing ASSERT_EQ returns from Boot only, not from the
// test that called it.
void
ShellMachine::Boot (const SHELL_MACHINE &Machine)
{
  // TearDown reads this copy to undo just the optional parts that were asked for.
  mMachine = Machine;
  hostfw::Options Opts;
  Opts.Strict       = true;
  Opts.Clock        = hostfw::ClockMode::Virtual;
  Opts.Device<hostfw::StorageOptions> ().FileSystems = Machine.FileSystems;
  Opts.Device<hostfw::StorageOptions> ().Disks       = Machine.Disks;
  Opts.Device<hostfw::RuntimeOptions> ().VarsFile    = Machine.VarsFile;
  Opts.NoReboot     = Machine.NoReboot;
  Opts.DeviceValues = Machine.DeviceValues;
  Opts.DeviceValues = Machine.DeviceValues;
  Opts.DebugLogFile = getenv ("SHELL_TEST_LOG") ? getenv ("SHELL_TEST_LOG") : "/dev/null";
  hostfw::CoreInitialize (Opts);
  hostfw::DebugPortInstall ();
  hostfw::CONSOLE_CONFIG Console;
  Console.ScriptedKeys = Machine.Keys;
  hostfw::ConsoleInstallWith (Console);
  hostfw::RuntimeInstall ();
  hostfw::CollationInstall ();
  hostfw::DevicePathProtocolsInstall ();
  hostfw::PlatformDriversInstall ();
  hostfw::StorageInstall ();
  // Shell and library code reaches the services through these globals, so they are set before the
  // first use of gBS below.
  gST          = hostfw::SystemTable ();
  gBS          = hostfw::BootServices ();
  gRT          = hostfw::RuntimeServices ();
  gImageHandle = hostfw::FirmwareImage ();

  // These shell globals outlive a test, so each boot starts them afresh; the list heads must be
  // initialised before anything walks or extends them.
  ShellEnvCacheInitialize ();
  InitializeListHead (&ShellMapList);
  ShellCurrentMapping = NULL;
  ShellInfoObject     = {};
  InitializeListHead (&ShellInfoObject.PendingFreeList.Link);
  ASSERT_EQ (gBS->LocateProtocol (&gEfiUnicodeCollation2ProtocolGuid, NULL,
                                  reinterpret_cast<VOID **> (&gShellCmdUnicodeCollation)),
             EFI_SUCCESS);

  // Members not assigned below stay null. A command that calls one of them, Execute for instance,
  // needs it added here first.
  mShell                           = {};
  mShell.GetEnv                    = TestGetEnv;
  mShell.SetEnv                    = TestSetEnv;
  mShell.GetDevicePathFromMap      = EfiShellGetDevicePathFromMap;
  mShell.GetMapFromDevicePath      = EfiShellGetMapFromDevicePath;
  mShell.GetDevicePathFromFilePath = EfiShellGetDevicePathFromFilePath;
  mShell.GetFilePathFromDevicePath = EfiShellGetFilePathFromDevicePath;
  mShell.SetMap                    = EfiShellSetMap;
  mShell.GetCurDir                 = EfiShellGetCurDir;
  mShell.SetCurDir                 = EfiShellSetCurDir;
  mShell.OpenFileList              = EfiShellOpenFileList;
  mShell.FreeFileList              = EfiShellFreeFileList;
  mShell.RemoveDupInFileList       = EfiShellRemoveDupInFileList;
  mShell.GetDeviceName             = EfiShellGetDeviceName;
  mShell.GetFileInfo               = GetFileInfo;
  mShell.SetFileInfo               = SetFileInfo;
  mShell.OpenFileByName            = EfiShellOpenFileByName;
  mShell.CloseFile                 = EfiShellCloseFile;
  mShell.CreateFile                = EfiShellCreateFile;
  mShell.ReadFile                  = ReadFile;
  mShell.WriteFile                 = WriteFile;
  mShell.DeleteFile                = DeleteFile;
  mShell.DeleteFileByName          = EfiShellDeleteFileByName;
  mShell.GetFilePosition           = GetFilePosition;
  mShell.SetFilePosition           = SetFilePosition;
  mShell.FlushFile                 = FlushFile;
  mShell.FindFiles                 = EfiShellFindFiles;
  mShell.FindFilesInDir            = EfiShellFindFilesInDir;
  mShell.GetFileSize               = GetFileSize;
  mShell.OpenRoot                  = EfiShellOpenRoot;
  mShell.OpenRootByHandle          = EfiShellOpenRootByHandle;
  mShell.MajorVersion              = 2;
  mShell.MinorVersion              = 2;
  Shell                            = &mShell;

  mParameters        = {};
  mParameters.StdIn  = &ShellStdInFile;
  // Only standard output is captured. Standard error has its own file object, so its text does not
  // reach Out.
  mParameters.StdOut = ShellCreateMemoryFile (TRUE);
  mParameters.StdErr = &ShellStdErrFile;
  Parameters         = &mParameters;

  ShellInfoObject.NewEfiShellProtocol        = &mShell;
  ShellInfoObject.NewShellParametersProtocol = &mParameters;
  ShellLibConstructor (gImageHandle, gST);
  gEfiShellProtocol           = &mShell;
  gEfiShellParametersProtocol = &mParameters;
  ShellLibLocateProtocols (gImageHandle);

  // Comes after StorageInstall and the protocol setup, as the mappings name the devices those
  // steps made available.
  ASSERT_EQ (ShellCmdCreateInitialMappings (), EFI_SUCCESS);

  if (Machine.ProtocolsOnImage) {
    // The install call takes the handle by address. A non-null handle gets the protocols added to
    // it, where a null one would make a new handle.
    EFI_HANDLE Handle = gImageHandle;
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Handle, &gEfiShellProtocolGuid, &mShell,
                                                       &gEfiShellParametersProtocolGuid, &mParameters, nullptr),
               EFI_SUCCESS);
  }
  // TearDown repeats this condition to drop the database pointer; keep the two in step.
  if (Machine.Hii || !Machine.Packages.empty () || !Machine.Groups.empty ()) {
    hostfw::HiiInstall ();
    ASSERT_EQ (HiiLibInitialize (), EFI_SUCCESS);
  }
  if (Machine.Decompress) {
    hostfw::DecompressInstall ();
  }
  if (Machine.HandleParsing) {
    HandleParsingLibConstructor (gImageHandle, gST);
  }
  // Adds only the strings, without registering commands. The handle is kept in the shell's own
  // table, where the group's code looks up its messages and TearDown finds it for removal.
  for (ShellCommandGroupId Group : Machine.Packages) {
    const ShellCommandGroup &Record = ShellCommandGroups[Group];
    ShellCommandGroupHiiHandle[Group] = HiiAddPackageList (&Record.PackageListGuid, gImageHandle, Record.Package);
    ASSERT_NE (ShellCommandGroupHiiHandle[Group], nullptr) << Group;
  }
  // Needs the HII database from above, since constructing a group also registers its strings.
  for (ShellCommandGroupId Group : Machine.Groups) {
    ASSERT_EQ (ShellCommandGroupConstructor (Group, gImageHandle), EFI_SUCCESS) << Group;
  }
}

// Undoes Boot from the optional parts down to the core. Shell tells how far Boot came: when it
// stopped before setting Shell, the shell cleanup is skipped and only the core is taken down.
void
ShellMachine::TearDown ()
{
  if (Shell != nullptr) {
    // Last constructed, first destroyed.
    for (auto Group = mMachine.Groups.rbegin (); Group != mMachine.Groups.rend (); Group++) {
      ShellCommandGroupDestructor (*Group);
    }
    for (ShellCommandGroupId Group : mMachine.Packages) {
      HiiRemovePackageList (ShellCommandGroupHiiHandle[Group]);
      ShellCommandGroupHiiHandle[Group] = nullptr;
    }
    if (mMachine.HandleParsing) {
      HandleParsingLibDestructor (gImageHandle, gST);
    }
    if (!mMachine.Groups.empty ()) {
      // The registry outlives the machine otherwise; the collation is looked up again at each boot.
      EFI_UNICODE_COLLATION_PROTOCOL *Collation = gShellCmdUnicodeCollation;
      ShellCmdLibDestructor (NULL, NULL);
      // Put back for the cleanup steps that still follow; it is cleared for good further down.
      gShellCmdUnicodeCollation = Collation;
    }
    if (mMachine.ProtocolsOnImage) {
      ShellLibCloseProtocols (gImageHandle);
    }
    if (mMachine.Hii || !mMachine.Packages.empty () || !mMachine.Groups.empty ()) {
      // The database goes away with the core, so the pointer must not survive into the next boot.
      gHiiDatabase = nullptr;
    }
    // The arguments point into this fixture's mArgv, which is destroyed with it, while mParameters
    // lives on.
    mParameters.Argv = nullptr;
    mParameters.Argc = 0;
    EndCommandLine ();
    ShellCmdFreeMapList ();
    ShellCmdFreeFileHandleList ();
    ShellEnvListFree (&ShellEnvCache);
    mParameters.StdOut->Close (mParameters.StdOut);
    ShellLibConstructor (NULL, NULL);
    ShellInfoObject           = {};
    gShellCmdUnicodeCollation = NULL;
    Shell                     = nullptr;
    hostfw::ConsoleFinish ();
  }
  hostfw::SetExitThrows (false);
  hostfw::CoreTeardown ();
  // Cleared only now, because the cleanup above still uses the services and the image handle.
  gST          = nullptr;
  gBS          = nullptr;
  gRT          = nullptr;
  gImageHandle = nullptr;
}

std::string
ShellMachine::StdOutText ()
{
  const UINT8 *Contents = nullptr;
  UINT64       Size     = 0;
  if (ShellMemoryFileContents (mParameters.StdOut, &Contents, &Size) != EFI_SUCCESS) {
    return "<no output>";
  }
  std::string Text;
  // Starts at 2 to skip the file tag and joins byte pairs low byte first: FF FE 41 00 0D 00 gives
  // "A" and a carriage return. An odd last byte is ignored.
  for (UINT64 Offset = 2; Offset + 1 < Size; Offset += 2) {
    CHAR16 Character = (CHAR16)(Contents[Offset] | Contents[Offset + 1] << 8);
    Text.push_back (Character < 0x80 ? (char)Character : '?');
  }
  return Text;
}

std::string
ShellMachine::Variable (const char16_t *Name)
{
  const CHAR16 *Value = TestGetEnv (Name);
  return Value != nullptr ? Narrow (Value) : "<none>";
}

void
ShellMachine::EndCommandLine ()
{
  ShellCmdFreeBufferList (&ShellInfoObject.PendingFreeList);
}

SHELL_STATUS
ShellMachine::Run (ShellCommandHandler Handler, const std::string &Line)
{
  std::vector<std::u16string> Words;
  // Runs of blanks give no empty words: in "cd  fs0:" the first word ends at 2, the blank at 3 is
  // passed over, and the second word runs from 4 to 8. There is no quoting, so an argument with a
  // blank in it needs RunArgs.
  for (size_t Start = 0; Start < Line.size ();) {
    size_t End = Line.find (' ', Start);
    End        = End == std::string::npos ? Line.size () : End;
    if (End > Start) {
      Words.push_back (Wide (Line.substr (Start, End - Start)));
    }
    Start = End + 1;
  }
  return RunArgs (Handler, Words);
}

SHELL_STATUS
ShellMachine::RunArgs (ShellCommandHandler Handler, const std::vector<std::u16string> &Argv, EFI_HANDLE ImageHandle)
{
  // mArgv points into the strings of mWords, so the words are stored first and the pointers
  // rebuilt on every run. Changing mWords afterwards would leave Argv dangling.
  mWords = Argv;
  mArgv.clear ();
  for (std::u16string &Word : mWords) {
    mArgv.push_back (reinterpret_cast<CHAR16 *> (Word.data ()));
  }
  mParameters.Argv    = mArgv.data ();
  mParameters.Argc    = mArgv.size ();
  // The memory file keeps growing over the test, so the text length before the run marks where its
  // output starts: with 120 characters before and 150 after, Out gets the last 30.
  size_t       Before = StdOutText ().size ();
  SHELL_STATUS Result = Handler (ImageHandle, gST);
  Out                 = StdOutText ().substr (Before);
  // Frees what the handler left on the pending-free list; a test must not keep such pointers after
  // the run.
  EndCommandLine ();
  return Result;
}

std::string
ShellMachine::WithoutCarriageReturns (const std::string &Text)
{
  std::string Result;
  for (char Each : Text) {
    if (Each != '\r') {
      Result.push_back (Each);
    }
  }
  return Result;
}

void
ShellMachine::ChangeTo (const std::string &Path)
{
  // With no file system given, Path itself can name the mapping, as in "fs1:\dir".
  ASSERT_EQ (Shell->SetCurDir (nullptr, reinterpret_cast<const CHAR16 *> (Wide (Path).c_str ())), EFI_SUCCESS);
}

bool
ShellMachine::GetVar (const char16_t *Name, const EFI_GUID &Guid, std::string *Data, UINT32 *Attributes)
{
  // A variable of more than 4096 bytes does not fit and gives false, just like a missing one.
  UINT8  Buffer[4096];
  UINTN  Size = sizeof (Buffer);
  UINT32 Atts = 0;
  if (gRT->GetVariable (const_cast<CHAR16 *> (Name), const_cast<EFI_GUID *> (&Guid), &Atts, &Size, Buffer) !=
      EFI_SUCCESS) {
    return false;
  }
  // The length comes from Size, so zero bytes inside the value are kept. On failure Data is left
  // untouched.
  Data->assign (reinterpret_cast<char *> (Buffer), Size);
  if (Attributes != nullptr) {
    *Attributes = Atts;
  }
  return true;
}

// Empty Data makes a zero-size write, which in UEFI deletes the variable; deleting one that does
// not exist fails the assertion.
void
ShellMachine::SetVar (const char16_t *Name, const EFI_GUID &Guid, UINT32 Attributes, const std::string &Data)
{
  ASSERT_EQ (gRT->SetVariable (const_cast<CHAR16 *> (Name), const_cast<EFI_GUID *> (&Guid), Attributes, Data.size (),
                               const_cast<char *> (Data.data ())),
             EFI_SUCCESS);
}

// Must be paired with NewAllocations. Otherwise standard output stays redirected, later runs
// capture nothing and TearDown closes the wrong file.
void
ShellMachine::MarkAllocations ()
{
  mSavedStdOut      = mParameters.StdOut;
  mParameters.StdOut = &ShellStdOutFile;
  hostfw::MemoryReportLeaks (gImageHandle);   // everything there now counts as seen
}

size_t
ShellMachine::NewAllocations ()
{
  // Counts before the memory file is put back, so only allocations made since MarkAllocations are
  // reported.
  size_t Left        = hostfw::MemoryReportLeaks (gImageHandle);
  mParameters.StdOut = mSavedStdOut;
  return Left;
}

// The list's first node is a bare head without a name, so the walk starts after it; a null list
// gives no names. The casts rely on Link being the first member. The names are copied and the list
// stays the caller's to free.
std::vector<std::string>
FullNames (EFI_SHELL_FILE_INFO *List)
{
  std::vector<std::string> Names;
  if (List == nullptr) {
    return Names;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    Names.push_back (Narrow (reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link)->FullName));
  }
  return Names;
}

// Same walk as FullNames, taking the name without its path.
std::vector<std::string>
FileNames (EFI_SHELL_FILE_INFO *List)
{
  std::vector<std::string> Names;
  if (List == nullptr) {
    return Names;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    Names.push_back (Narrow (reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link)->FileName));
  }
  return Names;
}

}  // namespace shelltest

// The machine of the shell's file tests.
#include "ShellFilesMachine.h"

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/collation/Collation.h"
#include "devices/console/Console.h"
#include "devices/debugport/Pl011.h"
#include "devices/devicepath/DevicePathProtocols.h"
#include "devices/runtime/Runtime.h"
#include "devices/storage/Storage.h"

#include <Protocol/UnicodeCollation.h>

#include <shell/app/ShellEnvVar.h>
#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocolFiles.h>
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

// The shell's setter of variables without the read-only test comes with the environment members
// of the shell protocol; until then the tests set variables the same way through the cache.
__attribute__ ((weak)) EFI_STATUS
ShellInternalSetEnv (const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile)
{
  // The same attribute value goes to the variable store and to the cache, so both agree on whether
  // the variable is volatile.
  UINT32 Atts = EFI_VARIABLE_BOOTSERVICE_ACCESS | (Volatile ? 0 : EFI_VARIABLE_NON_VOLATILE);
  // A null value and an empty string both delete. Size 0 removes the variable from the store, and
  // that result is dropped, so deleting a name that was never set still succeeds.
  if (Value == NULL || Value[0] == 0) {
    gRT->SetVariable (const_cast<CHAR16 *> (Name), &ShellVariableGuid, 0, 0, NULL);
    ShellEnvCacheRemove (Name);
    return EFI_SUCCESS;
  }
  // The store gets the text without its terminator and the cache gets it with one: "hi" is 4 bytes
  // here and 6 in ShellEnvCacheSet. The store comes first, so a refused write leaves the cache as
  // it was.
  EFI_STATUS Status = gRT->SetVariable (const_cast<CHAR16 *> (Name), &ShellVariableGuid, Atts,
                                        StrLen (Value) * sizeof (CHAR16), const_cast<CHAR16 *> (Value));
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return ShellEnvCacheSet (Name, Value, StrSize (Value), Atts);
}

namespace shelltest {

namespace {

// Answers from the cache alone; a variable written straight through gRT is not looked up here. The
// pointer is the node's own text, so callers must not free it.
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

// One pair of protocol tables serves the whole process. Boot fills them afresh, so only one
// machine can be up at a time.
EFI_SHELL_PROTOCOL            mShell;
EFI_SHELL_PARAMETERS_PROTOCOL mParameters;

}  // namespace

ScratchDirectory::ScratchDirectory ()
{
  // mkdtemp writes the chosen name over the X characters, which is why this is a writable array.
  // On failure Path stays empty and the destructor has nothing to remove.
  char Template[] = "/tmp/shell-files-XXXXXX";
  if (mkdtemp (Template) != nullptr) {
    Path = Template;
  }
}

ScratchDirectory::~ScratchDirectory ()
{
  if (!Path.empty ()) {
    // Write permission comes back first, because rm cannot empty a directory that a test left
    // read-only.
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
  // A file that cannot be opened reads as an empty string, just like an empty file; HostExists
  // tells the two apart.
  std::ifstream In (Path, std::ios::binary);
  return std::string (std::istreambuf_iterator<char> (In), std::istreambuf_iterator<char> ());
}

bool
HostExists (const std::string &Path)
{
  struct stat Stat;
  // lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
  // gone.
  return lstat (Path.c_str (), &Stat) == 0;
}

void
MakeHostDirectory (const std::string &Path)
{
  // Makes one level only, so a parent has to be made before its child. The result is ignored, and
  // a directory that already exists is left alone.
  mkdir (Path.c_str (), 0755);
}

bool
MakeGptDisk (const std::string &Path, unsigned Partitions)
{
  // Builds the sfdisk script, one line per partition. A size without a unit counts sectors: 2048
  // sectors of 512 bytes are 1 MiB.
  std::string Layout = "label: gpt\n";
  for (unsigned Index = 0; Index < Partitions; Index++) {
    Layout += "size=2048\n";
  }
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
    Result.push_back (*Text < 0x80 ? (char)*Text : '?');
  }
  return Result;
}

std::u16string
Wide (const std::string &Text)
{
  // Each byte becomes one CHAR16 with no UTF-8 decoding, so the text has to be ASCII.
  return std::u16string (Text.begin (), Text.end ());
}

// The order matters: core, devices, global table pointers, the shell's own state, the protocol
// tables, the library, and the mappings last. A failed ASSERT returns from Boot only, and the
// calling test body goes on.
void
ShellFilesTest::Boot (const SHELL_MACHINE &Machine)
{
  hostfw::Options Opts;
  Opts.Strict       = true;
  Opts.Clock        = hostfw::ClockMode::Virtual;
  Opts.FileSystems  = Machine.FileSystems;
  Opts.Disks        = Machine.Disks;
  Opts.VarsFile     = Machine.VarsFile;
  Opts.NoReboot     = Machine.NoReboot;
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
  gST          = hostfw::SystemTable ();
  gBS          = hostfw::BootServices ();
  gRT          = hostfw::RuntimeServices ();
  gImageHandle = hostfw::FirmwareImage ();

  // The shell keeps this state in globals that outlive a test, so each boot starts them over.
  ShellEnvCacheInitialize ();
  InitializeListHead (&ShellMapList);
  ShellCurrentMapping = NULL;
  ShellInfoObject     = {};
  InitializeListHead (&ShellInfoObject.PendingFreeList.Link);
  ASSERT_EQ (gBS->LocateProtocol (&gEfiUnicodeCollation2ProtocolGuid, NULL,
                                  reinterpret_cast<VOID **> (&gShellCmdUnicodeCollation)),
             EFI_SUCCESS);

  // Cleared first, so a member not assigned below is NULL rather than left from an earlier boot.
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
  // From here on TearDown knows there is shell state to release.
  Shell                            = &mShell;

  mParameters        = {};
  mParameters.StdIn  = &ShellStdInFile;
  // Made anew for each boot so that Output sees this machine's text only; TearDown closes it.
  mParameters.StdOut = ShellCreateMemoryFile (TRUE);
  mParameters.StdErr = &ShellStdErrFile;
  Parameters         = &mParameters;

  ShellInfoObject.NewEfiShellProtocol        = &mShell;
  ShellInfoObject.NewShellParametersProtocol = &mParameters;
  ShellLibConstructor (gImageHandle, gST);
  // Boot installs neither table on a handle, so the library's pointers are set by hand.
  gEfiShellProtocol           = &mShell;
  gEfiShellParametersProtocol = &mParameters;
  ShellLibLocateProtocols (gImageHandle);

  ASSERT_EQ (ShellCmdCreateInitialMappings (), EFI_SUCCESS);
}

void
ShellFilesTest::TearDown ()
{
  // Shell is null when Boot never ran or stopped at the collation check. The shell's lists go
  // while the core still runs; the core and the table pointers go last in either case.
  if (Shell != nullptr) {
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
  gST          = nullptr;
  gBS          = nullptr;
  gRT          = nullptr;
  gImageHandle = nullptr;
}

std::string
ShellFilesTest::Output ()
{
  const UINT8 *Contents = nullptr;
  UINT64       Size     = 0;
  if (ShellMemoryFileContents (mParameters.StdOut, &Contents, &Size) != EFI_SUCCESS) {
    return "<no output>";
  }
  std::string Text;
  // Starts behind the two-byte tag and joins two bytes, low one first: 68 00 gives 0x0068, "h".
  // The bound leaves out an odd last byte.
  for (UINT64 Offset = 2; Offset + 1 < Size; Offset += 2) {
    CHAR16 Character = (CHAR16)(Contents[Offset] | Contents[Offset + 1] << 8);
    Text.push_back (Character < 0x80 ? (char)Character : '?');
  }
  return Text;
}

std::string
ShellFilesTest::Variable (const char16_t *Name)
{
  const CHAR16 *Value = TestGetEnv (Name);
  return Value != nullptr ? Narrow (Value) : "<none>";
}

void
ShellFilesTest::EndCommandLine ()
{
  ShellCmdFreeBufferList (&ShellInfoObject.PendingFreeList);
}

std::vector<std::string>
FullNames (EFI_SHELL_FILE_INFO *List)
{
  std::vector<std::string> Names;
  if (List == nullptr) {
    return Names;
  }
  // The head is a bare link and not a record, so the walk starts behind it. The cast relies on
  // Link being the first member of EFI_SHELL_FILE_INFO.
  for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link); Link = GetNextNode (&List->Link, Link)) {
    Names.push_back (Narrow (reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link)->FullName));
  }
  return Names;
}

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

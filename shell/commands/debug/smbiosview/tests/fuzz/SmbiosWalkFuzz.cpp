// libFuzzer target: the input is an SMBIOS 3.0 structure table. smbiosview walks it, prints its
// statistics and every structure under a version taken from the input; nothing may read past it.
#include "shell/commands/debug/smbiosview/SmbiosView.h"

#include <Guid/ConfigurationTables.h>
#include <hii/HiiLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/lib/ShellLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HiiTestSupport.h"

#include <cstring>
#include <vector>

namespace {

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mConOut;
EFI_SHELL_PROTOCOL              mShell;
EFI_SHELL_PARAMETERS_PROTOCOL   mParameters;
CHAR16                          mName[] = u"smbiosview";
CHAR16                          mStatistics[] = u"-s";

EFI_STATUS EFIAPI
DiscardOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
DiscardWriteFile (SHELL_FILE_HANDLE, UINTN *, VOID *)
{
  return EFI_SUCCESS;
}

SHELL_STATUS
RunWith (CHAR16 *Option)
{
  CHAR16 *Argv[] = { mName, Option };
  mParameters.Argv = Argv;
  mParameters.Argc = Option != nullptr ? 2 : 1;
  return ShellCommandRunSmbiosView (gImageHandle, gST);
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  hiitest::StartMachine ();
  const ShellCommandGroup &Group = ShellCommandGroups[ShellGroupDebug1];
  Debug1HiiHandle                = HiiAddPackageList (&Group.PackageListGuid, gImageHandle, Group.Package);
  mConOut                        = *gST->ConOut;
  mConOut.OutputString           = DiscardOutputString;
  gST->ConOut                    = &mConOut;
  mShell.WriteFile               = DiscardWriteFile;
  gEfiShellProtocol              = &mShell;
  gEfiShellParametersProtocol    = &mParameters;
  gBS->InstallConfigurationTable (&gEfiSmbiosTableGuid, nullptr);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size < 2) {
    return 0;
  }
  // The first two bytes are the version; the rest, in a buffer of its exact size, the table.
  std::vector<UINT8> Table (Data + 2, Data + Size);
  SMBIOS_TABLE_3_0_ENTRY_POINT Entry = {};
  memcpy (Entry.AnchorString, "_SM3_", 5);
  Entry.MajorVersion     = Data[0] % 4;
  Entry.MinorVersion     = Data[1] % 10;
  Entry.TableMaximumSize = static_cast<UINT32> (Table.size ());
  Entry.TableAddress     = reinterpret_cast<UINTN> (Table.data ());
  gBS->InstallConfigurationTable (&gEfiSmbios3TableGuid, &Entry);
  RunWith (nullptr);
  RunWith (mStatistics);

  // The printer on every structure the walk accepts, even without an end-of-table structure.
  const UINT8 *End = Table.data () + Table.size ();
  SmbiosSetTableBounds (Table.data (), End);
  mSmbiosMajorVersion = Entry.MajorVersion;
  mSmbiosMinorVersion = Entry.MinorVersion;
  for (const UINT8 *Raw = Table.data (); Raw < End;) {
    UINTN Length = SmbiosStructureLength (Raw, End);
    if (Length == 0) {
      break;
    }
    const UINT8 *Cursor = Raw;
    SmbiosShowStructure (&Cursor, SHOW_ALL);
    Raw += Length;
  }
  SmbiosSetTableBounds (nullptr, nullptr);
  gBS->InstallConfigurationTable (&gEfiSmbios3TableGuid, nullptr);
  return 0;
}

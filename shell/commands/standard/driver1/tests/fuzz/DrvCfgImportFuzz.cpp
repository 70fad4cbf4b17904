// Fuzz target: arbitrary bytes as a drvcfg import file. Whatever the walk accepts must consist
// of package lists inside the file, each visited device path inside its list and well formed;
// nothing may read outside the input or stop at an assertion.
#include <shell/commands/standard/driver1/DrvCfgPackages.h>

#include <support/DevicePathLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdlib>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "DrvCfgImportFuzz";

namespace {

struct Bounds {
  const UINT8 *Begin;
  const UINT8 *End;
  UINTN        Visits;
  UINTN        StopAfter;   // the visit that stops the walk; 0 walks to the end
};

void
Check (bool Condition)
{
  if (!Condition) {
    std::abort ();
  }
}

BOOLEAN
Visit (VOID *Context, const UINT8 *List, UINTN ListLength, const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  Bounds      *Range = static_cast<Bounds *> (Context);
  const UINT8 *Path  = reinterpret_cast<const UINT8 *> (DevicePath);
  Check (List >= Range->Begin && ListLength <= (UINTN)(Range->End - List));
  Check (ListLength >= sizeof (EFI_HII_PACKAGE_LIST_HEADER) + 2 * sizeof (EFI_HII_PACKAGE_HEADER));
  Check (Path > List + sizeof (EFI_HII_PACKAGE_LIST_HEADER) && Path < List + ListLength);
  Check (GetDevicePathSizeBounded (DevicePath, (UINTN)(List + ListLength - Path)) != 0);
  Range->Visits++;
  return Range->Visits != Range->StopAfter;
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  // A copy of exactly Size bytes, so that a read past the end is caught.
  std::vector<UINT8> File (Data, Data + Size);
  File.shrink_to_fit ();
  const UINT8 *Begin = File.empty () ? nullptr : File.data ();
  Bounds       Range = { Begin, Begin + File.size (), 0, 0 };
  EFI_STATUS   Checked = DrvCfgWalkPackageLists (Begin, File.size (), NULL, NULL);
  EFI_STATUS   Walk    = DrvCfgWalkPackageLists (Begin, File.size (), Visit, &Range);
  // The check alone and the visiting walk agree.
  Check (Checked == Walk);
  Check (Walk == EFI_SUCCESS || Walk == EFI_VOLUME_CORRUPTED);
  if (Range.Visits > 1) {
    Bounds Stopped = { Begin, Begin + File.size (), 0, 1 };
    EFI_STATUS Status = DrvCfgWalkPackageLists (Begin, File.size (), Visit, &Stopped);
    Check (Status == EFI_SUCCESS && Stopped.Visits == 1);
  }
  return 0;
}

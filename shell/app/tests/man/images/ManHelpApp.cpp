// A command image that carries its manual page in its HII strings. Started, it sets the volatile
// variable "ManHelpAppRan", so a test sees that reading its help never ran it.
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "ManHelpApp";

namespace {

constexpr EFI_GUID kVariableGuid = { 0x7E3A1C55, 0x2D64, 0x4B0F, { 0x91, 0x8E, 0x3C, 0x6F, 0x02, 0xB7, 0xD4, 0x19 } };

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  UINT8 Ran = 1;
  return gRT->SetVariable ((CHAR16 *)u"ManHelpAppRan", (EFI_GUID *)&kVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           sizeof (Ran), &Ran);
}

// The names of the Link driver's two drivers, in English, through both component name protocols.
#include "platform/link/Link.h"

#include <support/UefiLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

ENGLISH_DRIVER_NAME mNames[] = { EnglishDriverName (u"Managed Network Driver"),
                                 EnglishDriverName (u"ARP Network Service Driver") };

}  // namespace

EFI_STATUS
LinkInstallNames (EFI_HANDLE MnpHandle, EFI_HANDLE ArpHandle)
{
  EFI_HANDLE Handles[] = { MnpHandle, ArpHandle };
  for (UINTN Index = 0; Index < 2; Index++) {
    EFI_STATUS Status = EnglishDriverNameInstall (&Handles[Index], &mNames[Index]);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

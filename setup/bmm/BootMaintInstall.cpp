// The Boot Maintenance Manager's install and teardown: its handle, configuration access and
// package list. Its main form is a placeholder until its pages are built.
#include "BootMaint.h"

#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <BootMaintStrings.h>

namespace {

struct BMM_CALLBACK_DATA {
  static constexpr UINT32 SIGNATURE = SignatureOf ("BMMC");
  UINT32                         Signature;
  EFI_HII_HANDLE                 HiiHandle;
  EFI_HANDLE                     DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
};

BMM_CALLBACK_DATA        mBootMaintPrivate = {};
SETUP_VENDOR_DEVICE_PATH mBootMaintDevicePath;

EFI_STATUS EFIAPI
BootMaintCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                   UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  return EFI_UNSUPPORTED;
}

UINT8 *
BootMaintBuildFormsPackage ()
{
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == NULL) {
    return NULL;
  }
  HiiAddFormSetOpCode (Buffer, &BootMaintFormSetGuid, STR_FORM_MAIN_TITLE, STR_FORM_MAIN_HELP, &FrontPageClassGuid, 1);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreStandard);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreManufacturing);
  HiiAddFormOpCode (Buffer, kBootMaintMainFormId, STR_FORM_MAIN_TITLE);
  HiiAddSubtitleOpCode (Buffer, STR_FORM_MAIN_HELP, 0);
  HiiAddEndOpCode (Buffer);
  HiiAddEndOpCode (Buffer);
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

}  // namespace

VOID
BootMaintInstall ()
{
  mBootMaintPrivate.Signature                  = BMM_CALLBACK_DATA::SIGNATURE;
  mBootMaintPrivate.ConfigAccess.ExtractConfig = FakeExtractConfig;
  mBootMaintPrivate.ConfigAccess.RouteConfig   = FakeRouteConfig;
  mBootMaintPrivate.ConfigAccess.Callback      = BootMaintCallback;
  mBootMaintPrivate.DriverHandle               = NULL;
  mBootMaintDevicePath                         = SetupVendorDevicePath (BootMaintVendorGuid);
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (
      &mBootMaintPrivate.DriverHandle, &gEfiDevicePathProtocolGuid, &mBootMaintDevicePath,
      &gEfiHiiConfigAccessProtocolGuid, &mBootMaintPrivate.ConfigAccess, NULL);
  ASSERT_EFI_ERROR (Status);
  UINT8 *Forms = BootMaintBuildFormsPackage ();
  ASSERT (Forms != NULL);
  mBootMaintPrivate.HiiHandle =
      HiiAddPackageList (&BootMaintFormSetGuid, mBootMaintPrivate.DriverHandle, Forms, BootMaintStrings);
  FreePool (Forms);
  if (mBootMaintPrivate.HiiHandle == NULL) {
    SetupPageRefused ("Boot Maintenance Manager", &mBootMaintPrivate.DriverHandle, &mBootMaintDevicePath, &mBootMaintPrivate.ConfigAccess);
    return;
  }
}

VOID
BootMaintTeardown ()
{
  if (mBootMaintPrivate.HiiHandle != NULL) {
    HiiRemovePackageList (mBootMaintPrivate.HiiHandle);
    mBootMaintPrivate.HiiHandle = NULL;
  }
  if (mBootMaintPrivate.DriverHandle != NULL) {
    EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
        mBootMaintPrivate.DriverHandle, &gEfiDevicePathProtocolGuid, &mBootMaintDevicePath,
        &gEfiHiiConfigAccessProtocolGuid, &mBootMaintPrivate.ConfigAccess, NULL);
    ASSERT_EFI_ERROR (Status);
    mBootMaintPrivate.DriverHandle = NULL;
  }
}

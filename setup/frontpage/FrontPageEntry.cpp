// The application's entry: the pages installed in their order, the front page handed to the
// browser once, then the reset request, the boot console mode and the teardown in reverse.
#include "FrontPageInternal.h"

#include <Protocol/BootLogo.h>
#include <Protocol/FormBrowser2.h>

#include <bootmanager/BootManagerLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>


FRONT_PAGE_CALLBACK_DATA gFrontPagePrivate = {};
EFI_HII_HANDLE           gStringPackHandle = NULL;

namespace {

constexpr UINT32 kStatusCodeUserSetup = 0x03050007;
constexpr UINT32 kStatusCodeInputWait = 0x03050006;
constexpr UINTN  kResetPopupAttribute = EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE;

SETUP_CONSOLE_MODES      mFrontPageModes = {};
SETUP_VENDOR_DEVICE_PATH mFrontPageDevicePath;
EFI_HII_HANDLE           mFontPackHandle = NULL;

// The application's simple-font package: no glyphs of its own (the console's font serves).
#pragma pack(push, 1)
struct FRONT_PAGE_FONT_PACKAGE {
  UINT32                          SizeWord;
  EFI_HII_SIMPLE_FONT_PACKAGE_HDR Header;
};
#pragma pack(pop)

}  // namespace

VOID
FrontPageConstructors ()
{
  ASSERT (gImageHandle != NULL && gST != NULL && gBS != NULL && gRT != NULL);
  EFI_STATUS Status = HiiLibInitialize ();
  ASSERT_EFI_ERROR (Status);
  FileExplorerInstall ();
  DeviceManagerInstall ();
  BootManagerInstall ();
  BootMaintInstall ();
}

BOOLEAN
RegisterFrontPage ()
{
  gFrontPagePrivate.Signature                 = FRONT_PAGE_CALLBACK_DATA::SIGNATURE;
  gFrontPagePrivate.ConfigAccess.ExtractConfig = FakeExtractConfig;
  gFrontPagePrivate.ConfigAccess.RouteConfig   = FakeRouteConfig;
  gFrontPagePrivate.ConfigAccess.Callback      = FrontPageCallback;
  mFrontPageDevicePath                         = SetupVendorDevicePath (FrontPageVendorGuid);
  gFrontPagePrivate.HiiHandle = SetupPageInstall ("front", &FrontPageFormSetGuid, &gFrontPagePrivate.DriverHandle, &mFrontPageDevicePath,
                                                &gFrontPagePrivate.ConfigAccess, FrontPageBuildFormsPackage, FrontPageStrings);
  if (gFrontPagePrivate.HiiHandle == NULL) {
    return FALSE;
  }
  return TRUE;
}

VOID
UnregisterFrontPage ()
{
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
      gFrontPagePrivate.DriverHandle, &gEfiDevicePathProtocolGuid, &mFrontPageDevicePath,
      &gEfiHiiConfigAccessProtocolGuid, &gFrontPagePrivate.ConfigAccess, NULL);
  ASSERT_EFI_ERROR (Status);
  HiiRemovePackageList (gFrontPagePrivate.HiiHandle);
  gFrontPagePrivate.HiiHandle    = NULL;
  gFrontPagePrivate.DriverHandle = NULL;
}

VOID
FrontPageTeardownPages ()
{
  BootMaintTeardown ();
  BootManagerTeardown ();
  DeviceManagerTeardown ();
  FileExplorerTeardown ();
}

VOID
SetupResetPopupAndReset ()
{
  EFI_INPUT_KEY Key = {};
  do {
    ConsolePopUp (kResetPopupAttribute, &Key, u"Configuration changed. Reset to apply it Now.",
                  u"Press ENTER to reset");
  } while (Key.UnicodeChar != CHAR_CARRIAGE_RETURN);
  gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, NULL);
}

EFI_STATUS
FrontPageEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  FrontPageConstructors ();
  RecordConsoleModes (&mFrontPageModes);
  gBS->SetWatchdogTimer (0, 0, 0, NULL);
  gST->ConOut->ClearScreen (gST->ConOut);

  static const FRONT_PAGE_FONT_PACKAGE mFontPackage = {
    sizeof (FRONT_PAGE_FONT_PACKAGE),
    { { sizeof (EFI_HII_SIMPLE_FONT_PACKAGE_HDR), EFI_HII_PACKAGE_SIMPLE_FONTS }, 0, 0 },
  };
  mFontPackHandle   = HiiAddPackageList (&FrontPageFontPackageGuid, ImageHandle, &mFontPackage);
  gStringPackHandle = HiiAddPackageList (&FrontPageStringPackageGuid, ImageHandle, FrontPageStrings);

  SwitchConsoleMode (&mFrontPageModes, TRUE);
  StatusCodeProgress (kStatusCodeUserSetup);
  BmConnectAllDevices ();
  BmRefreshBootOptions ();

  EFI_BOOT_LOGO_PROTOCOL *BootLogo = NULL;
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiBootLogoProtocolGuid, NULL, (VOID **)&BootLogo)) && BootLogo != NULL) {
    BootLogo->SetBootLogo (BootLogo, NULL, 0, 0, 0, 0);
  }

  EFI_FORM_BROWSER2_PROTOCOL *Browser       = NULL;
  EFI_BROWSER_ACTION_REQUEST  ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&Browser)) && Browser != NULL &&
      RegisterFrontPage ()) {
    // The form first: strings stored before a section replacement may not survive it.
    UpdateFrontPageForm ();
    UpdateFrontPageBannerStrings (gFrontPagePrivate.HiiHandle);
    StatusCodeProgress (kStatusCodeInputWait);
    EFI_HII_HANDLE Handle = gFrontPagePrivate.HiiHandle;
    Browser->SendForm (Browser, &Handle, 1, &FrontPageFormSetGuid, 0, NULL, &ActionRequest);
    UnregisterFrontPage ();
  } else {
    DEBUG ((DEBUG_WARN, "Talvane: no form browser, the front page is not shown\n"));
  }

  if (ActionRequest == EFI_BROWSER_ACTION_REQUEST_RESET) {
    SetupResetPopupAndReset ();
  }

  SwitchConsoleMode (&mFrontPageModes, FALSE);
  if (gStringPackHandle != NULL) {
    HiiRemovePackageList (gStringPackHandle);
    gStringPackHandle = NULL;
  }
  if (mFontPackHandle != NULL) {
    HiiRemovePackageList (mFontPackHandle);
    mFontPackHandle = NULL;
  }
  FrontPageFormRelease ();
  FrontPageTeardownPages ();
  return EFI_SUCCESS;
}

// The Boot Manager page's private record and the routines its tests reach.
#pragma once

#include "../Setup.h"

#include <bootmanager/BootManagerLib.h>
#include <support/base/BaseLib.h>

constexpr EFI_FORM_ID     kBootManagerFormId         = 0x1000;
constexpr UINT16          kBootManagerLabelStart     = 0x0000;
constexpr UINT16          kBootManagerLabelEnd       = 0x0001;
constexpr EFI_QUESTION_ID kBootManagerFormOpenQuestion = 0x1212;

struct BOOT_MANAGER_CALLBACK_DATA {
  static constexpr UINT32 SIGNATURE = SignatureOf ("BMCB");
  UINT32                         Signature;
  EFI_HII_HANDLE                 HiiHandle;
  EFI_HANDLE                     DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
};

extern BOOT_MANAGER_CALLBACK_DATA gBootManagerPrivate;

// The subtitle of a group of legacy options of one BBS device type.
const CHAR16 *LegacyGroupTitle (UINT16 DeviceType);

// Moves the legacy options of one device type (0-6) together, behind the first of them.
// LegacyTypes[i] is the BBS device type of Order[i] (& 0xF), or kNotLegacy; both arrays move
// alike. TRUE when anything moved.
constexpr UINT16 kNotLegacy = 0xFFFF;
BOOLEAN GroupLegacyBootOrder (UINT16 *Order, UINT16 *LegacyTypes, UINTN Count);

// What the form open does: refresh, group, and build the list of options.
VOID BootManagerRefreshPage ();

EFI_STATUS EFIAPI BootManagerCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                       EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                       EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// The forms package of the page (pool, compiled form).
UINT8 *BootManagerBuildFormsPackage ();

// The Device Manager page's private record and the routines its tests reach.
#pragma once

#include "../Setup.h"

#include <support/base/BaseLib.h>

constexpr EFI_FORM_ID     kDeviceManagerFormId          = 0x1000;
constexpr EFI_FORM_ID     kNetworkDeviceListFormId      = 0x1001;
constexpr EFI_FORM_ID     kNetworkDeviceFormId          = 0x1002;
constexpr UINT16          kDeviceManagerLabelEnd        = 0xFFFF;
constexpr EFI_QUESTION_ID kMacRowQuestionBase           = 0x2000;
constexpr EFI_QUESTION_ID kMacRowQuestionLast           = 0x2FFF;
constexpr EFI_QUESTION_ID kNetworkDeviceListQuestion    = 0x3FFF;
constexpr EFI_QUESTION_ID kDeviceFormSetQuestionBase    = 0x4000;
// A hidden question of the main form: its form-open callback builds the list anew.
constexpr EFI_QUESTION_ID kDeviceManagerFormOpenQuestion = 0x1010;

struct DEVICE_MANAGER_CALLBACK_DATA {
  static constexpr UINT32 SIGNATURE = SignatureOf ("DMCB");
  UINT32                         Signature;
  EFI_HII_HANDLE                 HiiHandle;
  EFI_HANDLE                     DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
};

struct MAC_DEVICE_ROW {
  EFI_STRING_ID PromptId;     // the MAC text
  UINT16        QuestionId;   // 0x2000 + row index
};

struct MAC_DEVICE_LIST {
  MAC_DEVICE_ROW *Rows;
  UINTN           Count;
  UINTN           Capacity;
};

extern DEVICE_MANAGER_CALLBACK_DATA gDeviceManagerPrivate;
extern MAC_DEVICE_LIST              mMacDeviceList;
extern CHAR16                      *mSelectedMacText;

// "MAC:XX:..:XX" (6 bytes, 32 when IfType is above 1), then "\" and the VLAN id in four
// hexadecimal digits when the path's last VLAN node has a non-zero id; NULL without a MAC node.
CHAR16 *MacDevicePathText (const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

BOOLEAN MatchMacDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_FORM_ID FormId, BOOLEAN *Found);
VOID    CreateDeviceManagerForm (EFI_FORM_ID FormId);

EFI_STATUS EFIAPI DeviceManagerCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                         EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                         EFI_BROWSER_ACTION_REQUEST *ActionRequest);

UINT8 *DeviceManagerBuildFormsPackage ();

// HII popup protocol (UEFI 2.7, 35.12): a message from an HII string package in a box with a
// title and a row of buttons.
#pragma once

#include <Uefi/UefiSpec.h>
#include <Uefi/UefiInternalFormRepresentation.h>

inline EFI_GUID gEfiHiiPopupProtocolGuid = { 0x4311EDC0, 0x6054, 0x46D4, { 0x9E, 0x40, 0x89, 0x3E, 0xA9, 0x52, 0xFC, 0xCC } };

constexpr UINT64 EFI_HII_POPUP_PROTOCOL_REVISION = 1;

enum EFI_HII_POPUP_STYLE : UINT32 {
  EfiHiiPopupStyleInfo    = 0,
  EfiHiiPopupStyleWarning = 1,
  EfiHiiPopupStyleError   = 2,
};

enum EFI_HII_POPUP_TYPE : UINT32 {
  EfiHiiPopupTypeOk          = 0,
  EfiHiiPopupTypeOkCancel    = 1,
  EfiHiiPopupTypeYesNo       = 2,
  EfiHiiPopupTypeYesNoCancel = 3,
};

enum EFI_HII_POPUP_SELECTION : UINT32 {
  EfiHiiPopupSelectionOk     = 0,
  EfiHiiPopupSelectionCancel = 1,
  EfiHiiPopupSelectionYes    = 2,
  EfiHiiPopupSelectionNo     = 3,
};

struct EFI_HII_POPUP_PROTOCOL;

// UserSelection NULL: the popup is drawn and the call returns at once.
typedef EFI_STATUS (EFIAPI *EFI_HII_CREATE_POPUP) (EFI_HII_POPUP_PROTOCOL *This, EFI_HII_POPUP_STYLE PopupStyle,
                                                   EFI_HII_POPUP_TYPE PopupType, EFI_HII_HANDLE HiiHandle,
                                                   EFI_STRING_ID Message, EFI_HII_POPUP_SELECTION *UserSelection);

struct EFI_HII_POPUP_PROTOCOL {
  UINT64                Revision;
  EFI_HII_CREATE_POPUP  CreatePopup;
};

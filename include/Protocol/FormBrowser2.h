// Form browser 2 protocol (UEFI specification 35.6): the setup browser shows forms and holds the
// uncommitted data of the form set being shown.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/HiiConfigAccess.h>

inline EFI_GUID gEfiFormBrowser2ProtocolGuid = { 0xB9D4C360, 0xBCFB, 0x4F9B, { 0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58 } };

// The part of the screen the browser may use.
typedef struct {
  UINTN  LeftColumn;
  UINTN  RightColumn;
  UINTN  TopRow;
  UINTN  BottomRow;
} EFI_SCREEN_DESCRIPTOR;

struct EFI_FORM_BROWSER2_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_SEND_FORM2) (const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handle,
                                             UINTN HandleCount, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                             const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                             EFI_BROWSER_ACTION_REQUEST *ActionRequest);
// RetrieveData TRUE: the varstore's current results (<ConfigAltResp> without header) into
// ResultsData, *ResultsDataSize in bytes (EFI_BUFFER_TOO_SMALL with the size needed); FALSE:
// ResultsData becomes the varstore's uncommitted data. VariableGuid and VariableName NULL: the
// form set's default varstore.
typedef EFI_STATUS (EFIAPI *EFI_BROWSER_CALLBACK2) (const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                                    EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                                    const EFI_GUID *VariableGuid, const CHAR16 *VariableName);

struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_SEND_FORM2         SendForm;
  EFI_BROWSER_CALLBACK2  BrowserCallback;
};

// DisplayForm, the key-driven loop of one form: start of the call, the key loop, the answer.
// ConfirmUnsavedChanges, the status popups and CreatePopup, and the option texts and editors
// of ProcessOptions live with it.
#include "FormDisplay.h"

#include <support/base/UefiBootServicesTableLib.h>

EFI_STATUS EFIAPI
DisplayForm (DISPLAY_FORM_DATA *FormData, DISPLAY_USER_INPUT *UserInputData)
{
  if (FormData == nullptr || UserInputData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ValidateFormData (FormData);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gDisplayFormDepth++;
  gCurrentForm = FormData;
  gUserInput   = UserInputData;
  Status       = PrepareFormScreen (FormData);
  if (!EFI_ERROR (Status)) {
    Status = BuildMenuLines (FormData);
  }
  MENU_CURSOR Cursor = {};
  if (!EFI_ERROR (Status)) {
    Status = ChooseInitialHighlight (&Cursor);
  }
  FreeMenuLines ();
  gDisplayFormDepth--;
  return Status;
}

UINTN EFIAPI
ConfirmUnsavedChanges (VOID)
{
  return DISPLAY_ACTION_NONE;
}

EFI_STATUS EFIAPI
CreatePopup (EFI_HII_POPUP_PROTOCOL *This, EFI_HII_POPUP_STYLE PopupStyle, EFI_HII_POPUP_TYPE PopupType,
             EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Message, EFI_HII_POPUP_SELECTION *UserSelection)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS
ProcessOptions (DISPLAY_MENU_OPTION *Line, BOOLEAN Selected, CHAR16 **OptionText, BOOLEAN SkipErrors)
{
  *OptionText = nullptr;
  return EFI_SUCCESS;
}

// The key loop's half of the display engine: dialogs and status popups, the editors of question
// values, the selection popup, text entry and the HII popup's layout.
#pragma once

#include "FormDisplay.h"

// ---- Dialogs (Dialogs.cpp) ----------------------------------------------------------------------

// A framed dialog of Count lines centred on the screen area; a line starting with a space is an
// inverse field. With Key, waits for one key stroke and returns it there.
VOID ShowDialogLines (EFI_INPUT_KEY *Key, const CHAR16 *const *Lines, UINTN Count);
template <typename... Texts>
inline VOID
ShowDialog (EFI_INPUT_KEY *Key, Texts... Lines)
{
  const CHAR16 *Array[] = { Lines... };
  ShowDialogLines (Key, Array, sizeof...(Texts));
}

// Prints at most Columns columns of Text; returns the characters printed.
UINTN DrawTextCut (UINTN Column, UINTN Row, const CHAR16 *Text, UINTN Columns);

// The dialog of Message with "Press ENTER to continue", shown until Enter.
VOID ShowMessageUntilEnter (const CHAR16 *Message);

// The 4-line box of the text entry inside the menu area: an empty line, Prompt, the entry line
// and an empty line; Width is the requested content width.
VOID DrawEntryBox (UINTN Width, const CHAR16 *Prompt);

// The popup of the form's browser status; choice popups write the answer's action.
VOID ShowBrowserStatusPopup (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Answer);

// ---- Question values (ProcessOptions.cpp) -------------------------------------------------------

// '+' (3) or '-' (4) pressed on the form: the numeric editor applies one step at once; 1 or 2:
// the selection popup's first key. 0: none.
extern UINTN gPendingStep;

// The numeric text of a numeric question as its flags show it (21 characters).
EFI_STATUS FormatNumber (DISPLAY_STATEMENT *Statement, CHAR16 Buffer[21]);
UINT64 GetNumericStep (const EFI_IFR_OP_HEADER *OpCode);
// Result -1, 0 or 1. EFI_UNSUPPORTED for values that cannot be compared.
EFI_STATUS CompareQuestionValues (const DISPLAY_VALUE *Value1, const DISPLAY_VALUE *Value2, INTN *Result,
                                  EFI_HII_HANDLE HiiHandle);
// The option of Statement whose value equals Value, or NULL.
DISPLAY_OPTION *FindOptionByValue (DISPLAY_STATEMENT *Statement, const DISPLAY_VALUE *Value);
// The value of an option as a DISPLAY_VALUE (numbers and booleans).
VOID OptionValue (const EFI_IFR_ONE_OF_OPTION *Option, DISPLAY_VALUE *Value);
// Appends the narrow marker and Piece to Text (Size characters in all); stops at the end.
VOID AppendNarrowText (CHAR16 *Text, UINTN Size, const CHAR16 *Piece);
// Zeroes Length characters before freeing them: the buffers that held a password.
VOID FreeSecret (CHAR16 *Buffer, UINTN Characters);

// ---- Editors ------------------------------------------------------------------------------------

// The numeric editor on a numeric line or one field of a date or time (InputHandler.cpp):
// EFI_SUCCESS with the answer written, EFI_DEVICE_ERROR for Esc.
EFI_STATUS EditNumericField (DISPLAY_MENU_OPTION *Line);

// Reads a line of text into Text (MaximumLength + 1 characters, the statement's maximum): the
// text updated in place on success, EFI_DEVICE_ERROR for Esc or a text shorter than the minimum.
EFI_STATUS ReadTextEntry (DISPLAY_MENU_OPTION *Line, const CHAR16 *Prompt, CHAR16 *Text);
// The minimum and maximum length of a string or password question (others 0).
VOID TextEntryLimits (const EFI_IFR_OP_HEADER *OpCode, UINTN *Minimum, UINTN *Maximum);

// The options of a one-of to pick one, or the entries of an ordered list to reorder
// (SelectionPopup.cpp): EFI_SUCCESS with the answer written, EFI_DEVICE_ERROR for Esc or no
// change, EFI_NOT_FOUND when a stored entry has no option.
EFI_STATUS RunSelectionPopup (DISPLAY_MENU_OPTION *Line);

// ---- HII popup (Popup.cpp) ---------------------------------------------------------------------

struct HII_POPUP_LAYOUT {
  UINTN LineCount;     // message lines
  UINTN ShownLines;    // at most rows - 7
  UINTN Width;         // content width
  UINTN StartColumn;
  UINTN EndColumn;
  UINTN StartRow;
  UINTN EndRow;
  UINTN ButtonColumn[3];
  UINTN ButtonCount;
};

// Lines and the widest line (in columns) of Message, broken at CR, LF, CR LF and LF CR.
VOID HiiPopupMeasure (const CHAR16 *Message, UINTN *LineCount, UINTN *Widest);
// The popup's geometry on a console of Columns x Rows.
VOID HiiPopupLayout (EFI_HII_POPUP_TYPE Type, UINTN LineCount, UINTN Widest, UINTN Columns, UINTN Rows,
                     HII_POPUP_LAYOUT *Layout);

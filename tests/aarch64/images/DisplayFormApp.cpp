// Test application for the display engine (Lumbrin, started before it as a driver): hands a form
// of hand-built records to DisplayForm with scripted keys (Down, Down, Down, Esc) on a recorded
// 80x25 console, then prints what the console shows ("screen NN: ..." rows, box drawing and
// arrows in ASCII, "lit NN" for rows with highlighted cells in the menu) and the answer
// ("display ..."). Run on both platforms, the lines must agree. With "-interactive" the form is
// shown on the real console and keys until Esc, a checkbox change taken as a browser would.
#include "TestSupport.h"

#include "DisplayFormAppStrings.h"

#include <Protocol/DisplayEngine.h>
#include <hii/HiiLib.h>

#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

// Checks a display engine by recording what it draws. BuildForm links static records into one
// form, and ImageEntryPoint replaces the system table's console with a recorder and a key script
// while DisplayForm runs. The recorder functions share mMode and mCells: attribute and cursor are
// kept in the first, and Put writes characters into the second. The real console must be back
// before PrintScreen runs, because printing through the recorder would change the cells being
// listed. The interactive branch leaves the console alone and loops over the same form.
const CHAR8 *const gEfiCallerBaseName = "DisplayFormApp";

namespace {

EFI_GUID mPackageListGuid = { 0x2E7B4C90, 0x5A13, 0x4F6D, { 0x9C, 0x21, 0x7D, 0x48, 0xE0, 0x3B, 0x66, 0xA5 } };
EFI_GUID mFormSetGuid     = { 0x6B2D18F4, 0xC07E, 0x4A39, { 0x8E, 0x5B, 0x13, 0xF2, 0x9A, 0x40, 0xD7, 0x2C } };

constexpr UINTN kColumns = 80;
constexpr UINTN kRows    = 25;

// ---- The recorded console ----------------------------------------------------------------------

struct CELL {
  // The attribute is kept with each character so that highlighted cells can be found after the
  // run.
  CHAR16 Char;
  UINT8  Attribute;
};

CELL                            mCells[kRows][kColumns];
EFI_SIMPLE_TEXT_OUTPUT_MODE     mMode;
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mRecorder;

VOID
Put (CHAR16 Char)
{
  // The cursor has to lie inside the grid on entry; the wrap below and RecorderSetCursorPosition
  // both keep it there.
  UINTN Column = (UINTN)mMode.CursorColumn;
  UINTN Row    = (UINTN)mMode.CursorRow;
  if (Char == u'\r') {
    mMode.CursorColumn = 0;
    return;
  }
  if (Char == u'\n') {
    // A line feed keeps the column, as a carriage return keeps the row. On the last row it stays
    // put, because the recorder does not scroll.
    mMode.CursorRow = (INT32)(Row + 1 < kRows ? Row + 1 : Row);
    return;
  }
  // Attribute bit 0x80 marks a wide character, which also blanks the cell to its right. In the
  // last column there is no such cell, so it is recorded as narrow.
  BOOLEAN Wide       = (mMode.Attribute & 0x80) != 0 && Column + 1 < kColumns;
  mCells[Row][Column] = { Char, (UINT8)mMode.Attribute };
  if (Wide) {
    mCells[Row][Column + 1] = { u' ', (UINT8)mMode.Attribute };
  }
  Column += Wide ? 2 : 1;
  if (Column >= kColumns) {
    // A character at column 79 of row 3 moves the cursor to column 0 of row 4. On row 24 the
    // cursor stays at column 79, and the next character overwrites that cell.
    Column = Row + 1 < kRows ? 0 : kColumns - 1;
    Row    = Row + 1 < kRows ? Row + 1 : Row;
  }
  mMode.CursorColumn = (INT32)Column;
  mMode.CursorRow    = (INT32)Row;
}

EFI_STATUS EFIAPI
RecorderReset (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Extended)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecorderOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  for (; *String != 0; String++) {
    Put (*String);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecorderTestString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecorderQueryMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode, UINTN *Columns, UINTN *Rows)
{
  // There is one mode, number 0, in line with the MaxMode of 1 set before the run.
  if (Mode != 0) {
    return EFI_UNSUPPORTED;
  }
  *Columns = kColumns;
  *Rows    = kRows;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecorderSetMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode)
{
  return Mode == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RecorderSetAttribute (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute)
{
  // Affects only what is written or cleared afterwards; recorded cells keep their attribute.
  mMode.Attribute = (INT32)Attribute;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecorderClearScreen (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  for (UINTN Row = 0; Row < kRows; Row++) {
    for (UINTN Column = 0; Column < kColumns; Column++) {
      // Blank cells take the current attribute, so a clear also records the background colour.
      mCells[Row][Column] = { u' ', (UINT8)mMode.Attribute };
    }
  }
  mMode.CursorColumn = 0;
  mMode.CursorRow    = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecorderSetCursorPosition (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row)
{
  // Refuses positions outside the grid and leaves the cursor where it was, which protects the
  // indexing in Put.
  if (Column >= kColumns || Row >= kRows) {
    return EFI_UNSUPPORTED;
  }
  mMode.CursorColumn = (INT32)Column;
  mMode.CursorRow    = (INT32)Row;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RecorderEnableCursor (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible)
{
  mMode.CursorVisible = Visible;
  return EFI_SUCCESS;
}

// ---- Scripted keys --------------------------------------------------------------------------------

const UINT16 mScript[] = { SCAN_DOWN, SCAN_DOWN, SCAN_DOWN, SCAN_ESC };
UINTN        mScriptIndex;

EFI_STATUS EFIAPI
ScriptReset (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN Extended)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ScriptReadKey (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key)
{
  // Past the script: Esc, which leaves the form.
  Key->ScanCode    = mScriptIndex < ARRAY_SIZE (mScript) ? mScript[mScriptIndex] : SCAN_ESC;
  Key->UnicodeChar = 0;
  // Counts reads beyond the script as well, so the number printed at the end can exceed the four
  // scripted keys.
  mScriptIndex++;
  return EFI_SUCCESS;
}

// ---- The form ---------------------------------------------------------------------------------

DISPLAY_FORM_DATA mForm;
// BuildForm uses all eight entries and AddStatement does not check the index, so a further
// statement needs a larger array.
DISPLAY_STATEMENT mStatements[8];
UINTN             mStatementCount;
DISPLAY_HOT_KEY   mHotKey;
EFI_INPUT_KEY     mHotKeyData = { SCAN_F10, 0 };
CHAR16            mHotKeyHelp[] = u"F10=Save";

// Op-code bytes; each buffer holds at least a question header, the length byte says how much is
// the op-code.
UINT8 mGroup[16]  = { EFI_IFR_SUBTITLE_OP, 7 };
// The lengths decide how AddStatement treats a record: 14 and 15 have room for a question id,
// while 7 and 8 do not.
UINT8 mCheck[16]  = { EFI_IFR_CHECKBOX_OP, 14 };
UINT8 mAction[16] = { EFI_IFR_ACTION_OP, 15 };
UINT8 mText[16]   = { EFI_IFR_TEXT_OP, 8 };
UINT8 mGoto[16]   = { EFI_IFR_REF_OP, 15 };
UINT8 mSameA[16]  = { EFI_IFR_TEXT_OP, 8 };
UINT8 mSameB[16]  = { EFI_IFR_TEXT_OP, 8 };
UINT8 mNested[16] = { EFI_IFR_ACTION_OP, 15 };

VOID
Set16 (UINT8 *OpCode, UINTN Offset, UINT16 Value)
{
  // Op-code fields are little-endian and may be unaligned, so they are written byte by byte.
  OpCode[Offset]     = (UINT8)Value;
  OpCode[Offset + 1] = (UINT8)(Value >> 8);
}

DISPLAY_STATEMENT *
AddStatement (LIST_ENTRY *List, UINT8 *OpCode, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT16 QuestionId)
{
  Set16 (OpCode, 2, Prompt);
  Set16 (OpCode, 4, Help);
  // Past 12 bytes the op-code has a full question header with the id at offset 6. In a shorter
  // text op-code the same offset holds the second text, which an id would overwrite.
  if ((OpCode[1] & 0x7F) > 12) {
    Set16 (OpCode, 6, QuestionId);
  }
  DISPLAY_STATEMENT *Statement = &mStatements[mStatementCount++];
  Statement->Signature         = DISPLAY_STATEMENT_SIGNATURE;
  Statement->OpCode            = (EFI_IFR_OP_HEADER *)OpCode;
  // Both lists must be valid even when empty, since the engine may walk them and BuildForm adds to
  // the nested one.
  InitializeListHead (&Statement->NestStatementList);
  InitializeListHead (&Statement->OptionListHead);
  InsertTailList (List, &Statement->DisplayLink);
  return Statement;
}

VOID
BuildForm (EFI_HII_HANDLE Handle)
{
  InitializeListHead (&mForm.StatementListHead);
  InitializeListHead (&mForm.StatementListOSF);
  InitializeListHead (&mForm.HotKeyListHead);
  // The string ids in the form are looked up in the package list behind this handle.
  mForm.HiiHandle   = Handle;
  mForm.FormSetGuid = mFormSetGuid;
  mForm.FormId      = 1;
  mForm.FormTitle   = STR_TITLE;

  LIST_ENTRY        *List  = &mForm.StatementListHead;
  DISPLAY_STATEMENT *Group = AddStatement (List, mGroup, STR_GROUP, 0, 0);
  // The checkbox and the next action hang on the group's nested list, not on the form's own list,
  // so the engine has to descend to show them.
  DISPLAY_STATEMENT *Check = AddStatement (&Group->NestStatementList, mCheck, STR_CHECK, STR_CHECK_HELP, 1);
  Check->CurrentValue.Type = EFI_IFR_TYPE_BOOLEAN;
  Check->CurrentValue.Value.b = TRUE;
  AddStatement (&Group->NestStatementList, mNested, STR_NESTED, 0, 2);
  AddStatement (List, mAction, STR_ACTION, STR_ACTION_HELP, 3);
  // AddStatement leaves offset 6 of this 8-byte op-code alone, so the second text set here
  // survives.
  Set16 (mText, 6, STR_TEXT_TWO);
  AddStatement (List, mText, STR_TEXT, 0, 0);
  AddStatement (List, mGoto, STR_GOTO, 0, 4);
  // Two separate records share one prompt, so the screen shows how the engine treats equal texts
  // in a row.
  AddStatement (List, mSameA, STR_SAME, 0, 0);
  AddStatement (List, mSameB, STR_SAME, 0, 0);

  mHotKey.Signature  = DISPLAY_HOT_KEY_SIGNATURE;
  mHotKey.KeyData    = &mHotKeyData;
  mHotKey.Action     = DISPLAY_ACTION_SUBMIT;
  mHotKey.HelpString = mHotKeyHelp;
  InsertTailList (&mForm.HotKeyListHead, &mHotKey.Link);
}

CHAR16
Ascii (CHAR16 Char)
{
  switch (Char) {
    case BOXDRAW_HORIZONTAL:
      return u'-';
    case BOXDRAW_VERTICAL:
      return u'|';
    case BOXDRAW_DOWN_RIGHT:
    case BOXDRAW_DOWN_LEFT:
    case BOXDRAW_UP_RIGHT:
    case BOXDRAW_UP_LEFT:
      return u'+';
    case ARROW_UP:
      return u'^';
    case ARROW_DOWN:
      return u'v';
    case ARROW_LEFT:
      return u'<';
    case ARROW_RIGHT:
    case GEOMETRICSHAPE_RIGHT_TRIANGLE:
      return u'>';
    default:
      // Keeps printable ASCII; everything else, a zero character included, becomes a question mark
      // so that each cell still fills one column.
      return Char >= 0x20 && Char < 0x7F ? Char : u'?';
  }
}

VOID
PrintScreen (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out)
{
  // One more than the columns, because a full row puts the terminator at index 80.
  CHAR16 Line[kColumns + 1];
  for (UINTN Row = 0; Row < kRows; Row++) {
    UINTN End = 0;
    for (UINTN Column = 0; Column < kColumns; Column++) {
      Line[Column] = Ascii (mCells[Row][Column].Char);
      if (Line[Column] != u' ') {
        // Remembers the position after the last visible character, which cuts trailing spaces:
        // text ending in column 9 gives End = 10.
        End = Column + 1;
      }
    }
    Line[End] = 0;
    EfiLibPrint (u"screen %02d: %s\r\n", (UINT32)Row, Line);
  }
  // Rows of the menu (3 to 19) with highlighted cells.
  for (UINTN Row = 3; Row < 20; Row++) {
    for (UINTN Column = 1; Column < 53; Column++) {
      // Cells the engine never redraws also keep 0x07 from the first clear and would count as lit.
      // Only the first such column of a row is printed.
      if (mCells[Row][Column].Attribute == 0x07) {
        EfiLibPrint (u"lit %02d at %d\r\n", (UINT32)Row, (UINT32)Column);
        break;
      }
    }
  }
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  TestImage::Print (u"display test: started\r\n");
  DISPLAY_ENGINE_PROTOCOL *Engine = NULL;
  EFI_STATUS Status = gBS->LocateProtocol (&gDisplayEngineProtocolGuid, NULL, (VOID **)&Engine);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"display engine: not found (%r)\r\n", Status);
    return TestImage::Finish (ImageHandle, Status);
  }
  if (EFI_ERROR (HiiLibInitialize ())) {
    TestImage::Print (u"display test: no HII database\r\n");
    return TestImage::Finish (ImageHandle, EFI_UNSUPPORTED);
  }
  EFI_HII_HANDLE Handle = HiiAddPackageList (&mPackageListGuid, ImageHandle, DisplayFormAppStrings);
  if (Handle == NULL) {
    TestImage::Print (u"display test: strings refused\r\n");
    return TestImage::Finish (ImageHandle, EFI_OUT_OF_RESOURCES);
  }
  BuildForm (Handle);

  if (TestImage::HasSwitch (ImageHandle, u"-interactive")) {
    for (;;) {
      // Cleared for each round, so that an action of 0 can be told from one left by the previous
      // answer.
      DISPLAY_USER_INPUT Answer = {};
      Status                    = Engine->DisplayForm (&mForm, &Answer);
      if (EFI_ERROR (Status) || Answer.Action == DISPLAY_ACTION_FORM_EXIT) {
        break;
      }
      // A value change comes back as the new value, the action left 0.
      if (Answer.Action == 0 && Answer.SelectedStatement != NULL &&
          Answer.InputValue.Type == EFI_IFR_TYPE_BOOLEAN) {
        // The engine reports the new value and the record is updated here; otherwise the next
        // round would show the old state.
        Answer.SelectedStatement->CurrentValue = Answer.InputValue;
        mForm.SettingChangedFlag               = TRUE;
      }
      // Keeps the highlight on the statement just used when the form is shown again.
      mForm.HighLightedStatement = Answer.SelectedStatement;
    }
    gST->ConOut->SetAttribute (gST->ConOut, 0x07);
    gST->ConOut->ClearScreen (gST->ConOut);
    EfiLibPrint (u"display answer: %r\r\n", Status);
    HiiRemovePackageList (Handle);
    return TestImage::Finish (ImageHandle, EFI_SUCCESS);
  }

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *RealOut = gST->ConOut;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL  *RealIn  = gST->ConIn;
  mRecorder = { RecorderReset,     RecorderOutputString,      RecorderTestString,   RecorderQueryMode,
                RecorderSetMode,   RecorderSetAttribute,      RecorderClearScreen,  RecorderSetCursorPosition,
                RecorderEnableCursor, &mMode };
  mMode.MaxMode   = 1;
  // Has to be set before the clear, which fills every cell with the current attribute.
  mMode.Attribute = 0x07;
  RecorderClearScreen (&mRecorder);
  // The script has no event of its own, so it carries the one of the real console.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Script = { ScriptReset, ScriptReadKey, RealIn->WaitForKey };
  // From here until both pointers are restored, console output goes into mCells and keys come from
  // mScript.
  gST->ConOut = &mRecorder;
  gST->ConIn  = &Script;

  DISPLAY_USER_INPUT Answer = {};
  Status                    = Engine->DisplayForm (&mForm, &Answer);

  gST->ConOut = RealOut;
  gST->ConIn  = RealIn;
  RealOut->SetAttribute (RealOut, 0x07);
  RealOut->ClearScreen (RealOut);
  PrintScreen (RealOut);
  // Numbers the answer from 1 in the order of the AddStatement calls, with 0 for no match: the
  // group is 1, the checkbox 2, the nested action 3 and the top-level action 4.
  UINTN Selected = 0;
  for (UINTN Index = 0; Index < mStatementCount; Index++) {
    if (Answer.SelectedStatement == &mStatements[Index]) {
      Selected = Index + 1;
    }
  }
  EfiLibPrint (u"display answer: %r, action 0x%x, statement %d, keys read %d\r\n", Status, Answer.Action,
               (UINT32)Selected, (UINT32)mScriptIndex);
  HiiRemovePackageList (Handle);
  TestImage::Print (u"display test: done\r\n");
  return TestImage::Finish (ImageHandle, EFI_SUCCESS);
}

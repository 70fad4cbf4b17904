// The console logger: forwarding, history, redraw and scrolling, page break, hold and the key
// notification.
#include "shell/app/ConsoleLogger.h"

#include "shell/app/ShellInfo.h"

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <shell/lib/ShellLib.h>
#include "ShellStrings.h"

namespace {

constexpr UINT32 kLeftControlState  = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;    // 0x80000008
constexpr UINT32 kRightControlState = EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED;   // 0x80000004
constexpr CHAR16 kControlC          = 0x03;
constexpr CHAR16 kControlS          = 0x13;

BOOLEAN
IsControlState (UINT32 ShiftState)
{
  return ShiftState == kLeftControlState || ShiftState == kRightControlState;
}

// Ctrl+S as a terminal may deliver it: 's' with a Control key, or the control code itself.
BOOLEAN
IsControlS (const EFI_KEY_DATA &Key)
{
  if (Key.Key.ScanCode != SCAN_NULL) {
    return FALSE;
  }
  return (Key.Key.UnicodeChar == u's' && IsControlState (Key.KeyState.KeyShiftState)) ||
         Key.Key.UnicodeChar == kControlS;
}

BOOLEAN
NoConsoleOut ()
{
  return (ShellInfoObject.ShellInitSettings.StartFlags & SHELL_START_NO_CONSOLE_OUT) != 0;
}

CONSOLE_INFO *
InfoFrom (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  return RecordFromInterface<&CONSOLE_INFO::LoggerConOut> (This);
}

VOID
RecomputeSystemTableCrc ()
{
  gST->Hdr.CRC32 = 0;
  gBS->CalculateCrc32 (&gST->Hdr, gST->Hdr.HeaderSize, &gST->Hdr.CRC32);
}

UINTN
HistoryRows (const CONSOLE_INFO *Info)
{
  return Info->RowsPerScreen * Info->ScreenCount;
}

CHAR16 *
TextRow (CONSOLE_INFO *Info, UINTN Row)
{
  return Info->HistoryText + Row * (Info->ColsPerScreen + 2);
}

INT32 *
AttributeRow (CONSOLE_INFO *Info, UINTN Row)
{
  return Info->HistoryAttributes + Row * Info->ColsPerScreen;
}

VOID
FreeHistory (CONSOLE_INFO *Info)
{
  FreePool (Info->HistoryText);
  FreePool (Info->HistoryAttributes);
  Info->HistoryText       = nullptr;
  Info->HistoryAttributes = nullptr;
  Info->BufferSize        = 0;
  Info->AttribSize        = 0;
}

// A history row of blanks in Attribute (the two extra characters stay 0).
VOID
BlankRow (CONSOLE_INFO *Info, UINTN Row, INT32 Attribute)
{
  CHAR16 *Text       = TextRow (Info, Row);
  INT32  *Attributes = AttributeRow (Info, Row);
  for (UINTN Column = 0; Column < Info->ColsPerScreen; Column++) {
    Text[Column]       = u' ';
    Attributes[Column] = Attribute;
  }
}

// A line feed in the history: the cursor moves down, the window follows it, and on the last
// history row everything moves up one row instead.
VOID
HistoryLineFeed (CONSOLE_INFO *Info)
{
  UINTN LastRow = HistoryRows (Info) - 1;
  if ((UINTN)Info->HistoryMode.CursorRow < LastRow) {
    if (Info->RowsPerScreen + Info->OriginalStartRow == (UINTN)Info->HistoryMode.CursorRow + 1) {
      Info->OriginalStartRow++;
      Info->CurrentStartRow++;
    }
    Info->HistoryMode.CursorRow++;
    return;
  }
  CopyMem (Info->HistoryAttributes, Info->HistoryAttributes + Info->ColsPerScreen,
           LastRow * Info->ColsPerScreen * sizeof (INT32));
  CopyMem (Info->HistoryText, Info->HistoryText + Info->ColsPerScreen + 2,
           LastRow * (Info->ColsPerScreen + 2) * sizeof (CHAR16));
  BlankRow (Info, LastRow, Info->HistoryMode.Attribute);
}

// ---- Forwarding members ----------------------------------------------------------------------

EFI_STATUS EFIAPI
LoggerReset (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  CONSOLE_INFO *Info   = InfoFrom (This);
  EFI_STATUS    Status = Info->OldConOut->Reset (Info->OldConOut, ExtendedVerification);
  if (!EFI_ERROR (Status)) {
    ConsoleLoggerResetBuffers (Info);
    if (ExtendedVerification) {
      Info->OriginalStartRow = 0;
      Info->CurrentStartRow  = 0;
    }
  }
  return Status;
}

EFI_STATUS EFIAPI
LoggerTestString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  CONSOLE_INFO *Info = InfoFrom (This);
  return Info->OldConOut->TestString (Info->OldConOut, String);
}

EFI_STATUS EFIAPI
LoggerQueryMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows)
{
  CONSOLE_INFO *Info = InfoFrom (This);
  return Info->OldConOut->QueryMode (Info->OldConOut, ModeNumber, Columns, Rows);
}

EFI_STATUS EFIAPI
LoggerSetMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber)
{
  CONSOLE_INFO *Info   = InfoFrom (This);
  EFI_STATUS    Status = Info->OldConOut->SetMode (Info->OldConOut, ModeNumber);
  if (!EFI_ERROR (Status)) {
    Info->LoggerConOut.Mode = Info->OldConOut->Mode;
    ConsoleLoggerResetBuffers (Info);
    Info->OriginalStartRow = 0;
    Info->CurrentStartRow  = 0;
    Info->LoggerConOut.ClearScreen (&Info->LoggerConOut);
  }
  return Status;
}

EFI_STATUS EFIAPI
LoggerSetAttribute (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute)
{
  CONSOLE_INFO *Info   = InfoFrom (This);
  EFI_STATUS    Status = Info->OldConOut->SetAttribute (Info->OldConOut, Attribute);
  if (!EFI_ERROR (Status)) {
    Info->HistoryMode.Attribute = (INT32)Attribute;
  }
  return Status;
}

EFI_STATUS EFIAPI
LoggerClearScreen (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  CONSOLE_INFO *Info = InfoFrom (This);
  if (NoConsoleOut ()) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Info->OldConOut->ClearScreen (Info->OldConOut);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Info->HistoryText != nullptr) {
    // The live window and everything below it; while scrolled back, the rows shown.
    UINTN Count = HistoryRows (Info) - Info->OriginalStartRow;
    for (UINTN Row = 0; Row < Count; Row++) {
      BlankRow (Info, Info->CurrentStartRow + Row, Info->OldConOut->Mode->Attribute);
    }
  }
  Info->HistoryMode.CursorColumn = 0;
  Info->HistoryMode.CursorRow    = (INT32)Info->OriginalStartRow;
  return Status;
}

EFI_STATUS EFIAPI
LoggerSetCursorPosition (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row)
{
  CONSOLE_INFO *Info = InfoFrom (This);
  if (NoConsoleOut ()) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Info->OldConOut->SetCursorPosition (Info->OldConOut, Column, Row);
  if (!EFI_ERROR (Status)) {
    Info->HistoryMode.CursorColumn = (INT32)Column;
    Info->HistoryMode.CursorRow    = (INT32)(Info->OriginalStartRow + Row);
  }
  return Status;
}

EFI_STATUS EFIAPI
LoggerEnableCursor (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible)
{
  CONSOLE_INFO *Info   = InfoFrom (This);
  EFI_STATUS    Status = Info->OldConOut->EnableCursor (Info->OldConOut, Visible);
  if (!EFI_ERROR (Status)) {
    Info->HistoryMode.CursorVisible = Visible;
  }
  return Status;
}

// ---- OutputString ----------------------------------------------------------------------------

// The console input's extended form, or NULL.
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *
ConsoleInEx ()
{
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = nullptr;
  if (gST->ConsoleInHandle == nullptr ||
      EFI_ERROR (gBS->OpenProtocol (gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, (VOID **)&TextInEx,
                                    gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return nullptr;
  }
  return TextInEx;
}

// TRUE when writing String at the cursor scrolls the screen: a line feed on the last row, or a
// character in the last column of the last row. The walk is the page break's.
BOOLEAN
OutputScrolls (const CONSOLE_INFO *Info, const CHAR16 *String)
{
  const EFI_SIMPLE_TEXT_OUTPUT_MODE *Mode = Info->LoggerConOut.Mode;
  if (Mode == nullptr || Info->ColsPerScreen == 0 || Info->RowsPerScreen == 0) {
    return TRUE;
  }
  UINTN Column = Mode->CursorColumn < 0 ? 0 : (UINTN)Mode->CursorColumn;
  UINTN Row    = Mode->CursorRow < 0 ? 0 : (UINTN)Mode->CursorRow;
  for (const CHAR16 *Walk = String; *Walk != 0; Walk++) {
    if (*Walk == u'\r') {
      Column = 0;
    } else if (*Walk == u'\b') {
      Column = Column > 0 ? Column - 1 : 0;
    } else if (*Walk == u'\n' || Column + 1 >= Info->ColsPerScreen) {
      if (Row + 1 >= Info->RowsPerScreen) {
        return TRUE;
      }
      Row++;
      Column = *Walk == u'\n' ? Column : 0;
    } else {
      Column++;
    }
  }
  return FALSE;
}

// Ctrl+S: while halted, wait for a key; another Ctrl+S keeps holding, any other key resumes.
// Only output that scrolls is held: what stays on the screen can be read anyway, and a
// full-screen application (an editor), which never scrolls, reads its own Ctrl+S. A Ctrl+S that
// was read already (no key waits) was an application's, not a request to hold.
VOID
HoldWhileHalted (const CONSOLE_INFO *Info, const CHAR16 *String)
{
  if (!ShellInfoObject.OutputHalted || !OutputScrolls (Info, String)) {
    return;
  }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = ConsoleInEx ();
  if (TextInEx == nullptr) {
    return;
  }
  if (gBS->CheckEvent (TextInEx->WaitForKeyEx) == EFI_NOT_READY) {
    ShellInfoObject.OutputHalted = FALSE;
    return;
  }
  while (ShellInfoObject.OutputHalted) {
    ShellInfoObject.OutputHalted = FALSE;
    UINTN      Index  = 0;
    EFI_STATUS Status = gBS->WaitForEvent (1, &TextInEx->WaitForKeyEx, &Index);
    ASSERT_EFI_ERROR (Status);
    EFI_KEY_DATA Key = {};
    if (EFI_ERROR (TextInEx->ReadKeyStrokeEx (TextInEx, &Key))) {
      return;
    }
    if (IsControlS (Key)) {
      ShellInfoObject.OutputHalted = TRUE;
    }
  }
}

enum class PAGE_ANSWER { Continue, Stop };

// The pause at a full screen. Quit silences the rest of the command and signals the break.
PAGE_ANSWER
PageBreakPrompt (CONSOLE_INFO *Info)
{
  ShellInfoObject.PageBreakEnabled = FALSE;   // the prompt itself is not paged
  VOID      *Answer = nullptr;
  EFI_STATUS Status = ShellLibPromptForResponseHii (ShellPromptQuitContinue, STR_PAGE_BREAK_PROMPT,
                                                    ShellInfoObject.ShellHiiHandle, &Answer);
  ShellInfoObject.PageBreakEnabled = TRUE;
  if (EFI_ERROR (Status) || Answer == nullptr) {
    FreePool (Answer);
    return PAGE_ANSWER::Stop;
  }
  ShellPromptResponse Response = *(ShellPromptResponse *)Answer;
  FreePool (Answer);
  if (Response == ShellPromptAnswerContinue) {
    Info->RowCounter = 0;
    return PAGE_ANSWER::Continue;
  }
  if (Response == ShellPromptAnswerQuit) {
    Info->Enabled = FALSE;
    if (ShellInfoObject.NewEfiShellProtocol != nullptr && ShellInfoObject.NewEfiShellProtocol->ExecutionBreak != nullptr) {
      gBS->SignalEvent (ShellInfoObject.NewEfiShellProtocol->ExecutionBreak);
    }
  }
  return PAGE_ANSWER::Stop;
}

// Writes From up to (not including) To, cutting the copy there for the call.
EFI_STATUS
WritePiece (CHAR16 *From, CHAR16 *To, CONSOLE_INFO *Info)
{
  if (From == To) {
    return EFI_SUCCESS;
  }
  CHAR16 Saved = *To;
  *To          = 0;
  EFI_STATUS Status = ConsoleLoggerOutputSplit (From, Info);
  *To          = Saved;
  return Status;
}

// Page break: the text is written a screen row at a time, and when a screen minus one row has
// gone by since the last pause, the user is asked whether to go on. The walk counts columns from
// the logger's own cursor; a row wraps when a character goes past the last column.
EFI_STATUS
OutputWithPageBreak (const CHAR16 *String, CONSOLE_INFO *Info)
{
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool (StrSize (String), String);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *LineStart = Copy;
  UINTN   Column    = (UINTN)Info->HistoryMode.CursorColumn;
  BOOLEAN Stopped   = FALSE;
  for (CHAR16 *Walker = Copy; *Walker != 0 && !Stopped; Walker++) {
    BOOLEAN RowEnded = FALSE;
    if (*Walker == u'\n') {
      WritePiece (LineStart, Walker + 1, Info);
      LineStart = Walker + 1;
      RowEnded  = TRUE;
    } else if (*Walker == u'\r') {
      Column = 0;
    } else if (*Walker == u'\b') {
      if (Column > 0) {
        Column--;
      }
    } else {
      if (Column >= Info->ColsPerScreen) {
        // This character starts the next row: the row before it is complete.
        WritePiece (LineStart, Walker, Info);
        LineStart = Walker;
        Column    = 0;
        Info->RowCounter++;
        if (Info->RowCounter >= Info->RowsPerScreen - 1) {
          Stopped = PageBreakPrompt (Info) == PAGE_ANSWER::Stop;
          Column  = (UINTN)Info->HistoryMode.CursorColumn;
          if (Stopped) {
            break;
          }
        }
      }
      Column++;
    }
    if (RowEnded) {
      Info->RowCounter++;
      if (Info->RowCounter >= Info->RowsPerScreen - 1) {
        Stopped = PageBreakPrompt (Info) == PAGE_ANSWER::Stop;
        Column  = (UINTN)Info->HistoryMode.CursorColumn;
      }
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Stopped) {
    Status = EFI_DEVICE_ERROR;
  } else if (*LineStart != 0) {
    ConsoleLoggerOutputSplit (LineStart, Info);
  }
  FreePool (Copy);
  return Status;
}

EFI_STATUS EFIAPI
LoggerOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  CONSOLE_INFO *Info = InfoFrom (This);
  if (NoConsoleOut ()) {
    return EFI_UNSUPPORTED;
  }
  ASSERT (Info == ShellInfoObject.ConsoleInfo);
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HoldWhileHalted (Info, String);
  if (!Info->Enabled) {
    return EFI_DEVICE_ERROR;
  }
  if (!ShellInfoObject.PageBreakEnabled || Info->RowsPerScreen < 2) {
    return ConsoleLoggerOutputSplit (String, Info);
  }
  return OutputWithPageBreak (String, Info);
}

constexpr EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mLoggerConOut = {
  .Reset             = LoggerReset,
  .OutputString      = LoggerOutputString,
  .TestString        = LoggerTestString,
  .QueryMode         = LoggerQueryMode,
  .SetMode           = LoggerSetMode,
  .SetAttribute      = LoggerSetAttribute,
  .ClearScreen       = LoggerClearScreen,
  .SetCursorPosition = LoggerSetCursorPosition,
  .EnableCursor      = LoggerEnableCursor,
  .Mode              = nullptr,
};

}  // namespace

// ---- Install and uninstall -------------------------------------------------------------------

EFI_STATUS
ConsoleLoggerInstall (UINTN ScreensToSave, EFI_HANDLE ImageHandle, CONSOLE_INFO **ConsoleInfo)
{
  if (ConsoleInfo == nullptr || ScreensToSave == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CONSOLE_INFO *Info = (CONSOLE_INFO *)AllocateZeroPool (sizeof (CONSOLE_INFO));
  if (Info == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD FreeInfo ([Info] {
    FreeHistory (Info);
    FreePool (Info);
  });
  Info->Signature           = CONSOLE_INFO::SIGNATURE;
  Info->OldConOut           = gST->ConOut;
  Info->OldConOutHandle     = gST->ConsoleOutHandle;
  Info->ScreenCount         = ScreensToSave;
  Info->HistoryMode.MaxMode = 1;
  Info->LoggerConOut        = mLoggerConOut;
  Info->LoggerConOut.Mode   = Info->OldConOut->Mode;
  Info->Enabled             = TRUE;

  EFI_STATUS Status = ConsoleLoggerResetBuffers (Info);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_HANDLE Handle = ImageHandle;
  Status = gBS->InstallProtocolInterface (&Handle, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE,
                                          &Info->LoggerConOut);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gST->ConsoleOutHandle = Handle;
  gST->ConOut           = &Info->LoggerConOut;
  RecomputeSystemTableCrc ();
  FreeInfo.Dismiss ();
  *ConsoleInfo = Info;
  return EFI_SUCCESS;
}

EFI_STATUS
ConsoleLoggerUninstall (CONSOLE_INFO *ConsoleInfo)
{
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FreeHistory (ConsoleInfo);
  EFI_HANDLE Handle = gST->ConsoleOutHandle;
  gST->ConsoleOutHandle = ConsoleInfo->OldConOutHandle;
  gST->ConOut           = ConsoleInfo->OldConOut;
  RecomputeSystemTableCrc ();
  EFI_STATUS Status = gBS->UninstallProtocolInterface (Handle, &gEfiSimpleTextOutProtocolGuid,
                                                       &ConsoleInfo->LoggerConOut);
  ConsoleInfo->Signature = 0;
  FreePool (ConsoleInfo);
  return Status;
}

// ---- History ---------------------------------------------------------------------------------

EFI_STATUS
ConsoleLoggerResetBuffers (CONSOLE_INFO *ConsoleInfo)
{
  FreeHistory (ConsoleInfo);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = ConsoleInfo->OldConOut;
  UINTN      Columns = 0;
  UINTN      Rows    = 0;
  EFI_STATUS Status  = Console->QueryMode (Console, (UINTN)Console->Mode->Mode, &Columns, &Rows);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ConsoleInfo->ColsPerScreen = Columns;
  ConsoleInfo->RowsPerScreen = Rows;
  ConsoleInfo->AttribSize    = ConsoleInfo->ScreenCount * sizeof (INT32) * Rows * Columns;
  ConsoleInfo->BufferSize    = (Columns + 2) * sizeof (CHAR16) * Rows * ConsoleInfo->ScreenCount;
  ConsoleInfo->HistoryText       = (CHAR16 *)AllocateZeroPool (ConsoleInfo->BufferSize);
  ConsoleInfo->HistoryAttributes = (INT32 *)AllocateZeroPool (ConsoleInfo->AttribSize);
  if (ConsoleInfo->HistoryText == nullptr || ConsoleInfo->HistoryAttributes == nullptr || Rows == 0 ||
      Columns == 0) {
    FreeHistory (ConsoleInfo);
    return EFI_OUT_OF_RESOURCES;
  }
  ConsoleInfo->HistoryMode = *Console->Mode;
  return EFI_SUCCESS;
}

EFI_STATUS
ConsoleLoggerOutputSplit (const CHAR16 *String, CONSOLE_INFO *ConsoleInfo)
{
  EFI_STATUS Status = ConsoleInfo->OldConOut->OutputString (ConsoleInfo->OldConOut, (CHAR16 *)String);
  if (!EFI_ERROR (Status)) {
    ConsoleLoggerAppendHistory (String, ConsoleInfo);
  }
  return Status;
}

VOID
ConsoleLoggerAppendHistory (const CHAR16 *String, CONSOLE_INFO *ConsoleInfo)
{
  CONSOLE_INFO *Info = ConsoleInfo;
  if (Info->HistoryText == nullptr || Info->HistoryAttributes == nullptr) {
    return;   // no history after a failed reset
  }
  EFI_SIMPLE_TEXT_OUTPUT_MODE &Mode = Info->HistoryMode;
  for (const CHAR16 *Walker = String; *Walker != 0; Walker++) {
    switch (*Walker) {
      case u'\n':
        HistoryLineFeed (Info);
        break;
      case u'\r':
        Mode.CursorColumn = 0;
        break;
      case u'\b':
        if (Mode.CursorColumn > 0) {
          Mode.CursorColumn--;
        }
        break;
      default:
        if ((UINTN)Mode.CursorColumn >= Info->ColsPerScreen) {
          // The row is full: the character goes on at the start of the next row.
          Mode.CursorColumn = 0;
          HistoryLineFeed (Info);
        }
        TextRow (Info, (UINTN)Mode.CursorRow)[Mode.CursorColumn]      = *Walker;
        AttributeRow (Info, (UINTN)Mode.CursorRow)[Mode.CursorColumn] = Mode.Attribute;
        Mode.CursorColumn++;
        break;
    }
  }
}

EFI_STATUS
ConsoleLoggerRedraw (CONSOLE_INFO *ConsoleInfo)
{
  CONSOLE_INFO                    *Info    = ConsoleInfo;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = Info->OldConOut;
  if (Info->HistoryText == nullptr || Info->HistoryAttributes == nullptr) {
    return EFI_NOT_READY;
  }
  INT32 SavedAttribute = Console->Mode->Attribute;
  Console->EnableCursor (Console, FALSE);
  Console->SetCursorPosition (Console, 0, 0);

  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN ScreenRow = 0; ScreenRow < Info->RowsPerScreen; ScreenRow++) {
    UINTN   Row        = Info->CurrentStartRow + ScreenRow;
    CHAR16 *Text       = TextRow (Info, Row);
    INT32  *Attributes = AttributeRow (Info, Row);
    // The bottom-right cell is not drawn: writing it would scroll the screen.
    BOOLEAN HoldLast = ScreenRow == Info->RowsPerScreen - 1;
    CHAR16  HeldBack = Text[Info->ColsPerScreen - 1];
    if (HoldLast) {
      Text[Info->ColsPerScreen - 1] = 0;
    }
    UINTN Column = 0;
    while (Column < Info->ColsPerScreen) {
      if (Text[Column] == 0) {
        Column++;
        continue;
      }
      UINTN End = Column + 1;
      while (End < Info->ColsPerScreen && Text[End] != 0 && Attributes[End] == Attributes[Column]) {
        End++;
      }
      CHAR16 Saved = Text[End];
      Text[End]    = 0;
      Console->SetAttribute (Console, (UINTN)Attributes[Column]);
      Console->SetCursorPosition (Console, Column, ScreenRow);
      Status = Console->OutputString (Console, Text + Column);
      ASSERT_EFI_ERROR (Status);
      Text[End] = Saved;
      Column    = End;
    }
    if (HoldLast) {
      Text[Info->ColsPerScreen - 1] = HeldBack;
    }
  }

  if (Info->CurrentStartRow == Info->OriginalStartRow) {
    Console->SetAttribute (Console, (UINTN)Info->HistoryMode.Attribute);
    Status = Console->SetCursorPosition (Console, (UINTN)Info->HistoryMode.CursorColumn,
                                         (UINTN)Info->HistoryMode.CursorRow - Info->OriginalStartRow);
    Console->EnableCursor (Console, Info->HistoryMode.CursorVisible);
    return Status;
  }
  Console->SetAttribute (Console, (UINTN)SavedAttribute);
  return Status;
}

// ---- Scrolling -------------------------------------------------------------------------------

EFI_STATUS
ConsoleLoggerScroll (BOOLEAN Forward, CONSOLE_INFO *ConsoleInfo)
{
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Step = ConsoleInfo->RowsPerScreen / 2;
  if (Forward) {
    Step = MIN (Step, ConsoleInfo->OriginalStartRow - ConsoleInfo->CurrentStartRow);
  } else {
    Step = MIN (Step, ConsoleInfo->CurrentStartRow);
  }
  if (Step == 0) {
    return EFI_SUCCESS;
  }
  ConsoleInfo->OldConOut->ClearScreen (ConsoleInfo->OldConOut);
  if (Forward) {
    ConsoleInfo->CurrentStartRow += Step;
  } else {
    ConsoleInfo->CurrentStartRow -= Step;
  }
  return ConsoleLoggerRedraw (ConsoleInfo);
}

EFI_STATUS
ConsoleLoggerStopScroll (CONSOLE_INFO *ConsoleInfo)
{
  if (ConsoleInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ConsoleInfo->CurrentStartRow == ConsoleInfo->OriginalStartRow) {
    return EFI_SUCCESS;
  }
  ConsoleInfo->OldConOut->ClearScreen (ConsoleInfo->OldConOut);
  ConsoleInfo->CurrentStartRow = ConsoleInfo->OriginalStartRow;
  return ConsoleLoggerRedraw (ConsoleInfo);
}

// ---- Key notification ------------------------------------------------------------------------

EFI_STATUS EFIAPI
ShellKeyNotify (EFI_KEY_DATA *KeyData)
{
  if (KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Char = KeyData->Key.UnicodeChar;
  if ((Char == u'c' && IsControlState (KeyData->KeyState.KeyShiftState)) || Char == kControlC) {
    if (ShellInfoObject.NewEfiShellProtocol == nullptr || ShellInfoObject.NewEfiShellProtocol->ExecutionBreak == nullptr) {
      return EFI_UNSUPPORTED;
    }
    return gBS->SignalEvent (ShellInfoObject.NewEfiShellProtocol->ExecutionBreak);
  }
  if (IsControlS (*KeyData)) {
    ShellInfoObject.OutputHalted = TRUE;
  }
  return EFI_SUCCESS;
}

// ---- Key registrations -----------------------------------------------------------------------

namespace {

// The letter and its control code, each with either Control key: four handles.
EFI_STATUS
RegisterControlKey (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx, CHAR16 Letter, CHAR16 Code, VOID **Handles)
{
  const CHAR16 Chars[]  = { Letter, Letter, Code, Code };
  const UINT32 States[] = { kLeftControlState, kRightControlState, kLeftControlState, kRightControlState };
  for (UINTN Index = 0; Index < 4; Index++) {
    EFI_KEY_DATA Key             = {};
    Key.Key.UnicodeChar          = Chars[Index];
    Key.KeyState.KeyShiftState   = States[Index];
    EFI_STATUS Status = TextInEx->RegisterKeyNotify (TextInEx, &Key, ShellKeyNotify, &Handles[Index]);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

VOID
UnregisterAll (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx, VOID **Handles)
{
  for (UINTN Index = 0; Index < 4; Index++) {
    if (Handles[Index] != nullptr && TextInEx != nullptr) {
      TextInEx->UnregisterKeyNotify (TextInEx, Handles[Index]);
    }
    Handles[Index] = nullptr;
  }
}

}  // namespace

EFI_STATUS
ShellRegisterKeyNotifications (BOOLEAN ControlC, BOOLEAN ControlS)
{
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = ConsoleInEx ();
  if (TextInEx == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (ControlC) {
    EFI_STATUS Status = RegisterControlKey (TextInEx, u'c', kControlC, ShellInfoObject.CtrlCNotifyHandles);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  if (ControlS) {
    return RegisterControlKey (TextInEx, u's', kControlS, ShellInfoObject.CtrlSNotifyHandles);
  }
  return EFI_SUCCESS;
}

VOID
ShellUnregisterKeyNotifications ()
{
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = ConsoleInEx ();
  UnregisterAll (TextInEx, ShellInfoObject.CtrlCNotifyHandles);
  UnregisterAll (TextInEx, ShellInfoObject.CtrlSNotifyHandles);
}

// The console logger: the text output that stands in front of the firmware's console while the
// shell runs. It forwards every call, keeps the last screens of text and attributes for scrolling
// back and redrawing, pages output when page break is on, holds output after Ctrl+S and refuses
// output under "-noconsoleout".
#pragma once

#include <Uefi.h>

#include <Protocol/SimpleTextInEx.h>
#include <Protocol/SimpleTextOut.h>

struct CONSOLE_INFO {
  static constexpr UINT32 SIGNATURE = SignatureOf ("coPD");

  UINTN                            Signature;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  LoggerConOut;     // the interface installed; Mode is OldConOut's
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *OldConOut;        // the console replaced
  EFI_HANDLE                       OldConOutHandle;
  UINTN                            ScreenCount;      // screens of history
  CHAR16                          *HistoryText;      // ColsPerScreen + 2 characters per row
  UINTN                            BufferSize;       // bytes of HistoryText
  UINTN                            OriginalStartRow; // history row on the real screen's top row
  UINTN                            CurrentStartRow;  // history row shown on the top row now
  UINTN                            RowsPerScreen;
  UINTN                            ColsPerScreen;
  INT32                           *HistoryAttributes; // ColsPerScreen per row
  UINTN                            AttribSize;       // bytes of HistoryAttributes
  EFI_SIMPLE_TEXT_OUTPUT_MODE      HistoryMode;      // the logger's own cursor (a history row) and attribute
  BOOLEAN                          Enabled;          // output allowed
  UINTN                            RowCounter;       // rows written since the last page-break pause
};

// Replaces the system table's console output with a new logger installed on ImageHandle;
// *ConsoleInfo receives the record.
EFI_STATUS ConsoleLoggerInstall (UINTN ScreensToSave, EFI_HANDLE ImageHandle, CONSOLE_INFO **ConsoleInfo);
// Puts the replaced console back and frees the record.
EFI_STATUS ConsoleLoggerUninstall (CONSOLE_INFO *ConsoleInfo);

// Page Up (Forward FALSE) and Page Down: half a screen through the history.
EFI_STATUS ConsoleLoggerScroll (BOOLEAN Forward, CONSOLE_INFO *ConsoleInfo);
// Back to the live output when scrolled.
EFI_STATUS ConsoleLoggerStopScroll (CONSOLE_INFO *ConsoleInfo);

// Internal steps, visible for tests.
EFI_STATUS ConsoleLoggerResetBuffers (CONSOLE_INFO *ConsoleInfo);
EFI_STATUS ConsoleLoggerOutputSplit (const CHAR16 *String, CONSOLE_INFO *ConsoleInfo);
VOID       ConsoleLoggerAppendHistory (const CHAR16 *String, CONSOLE_INFO *ConsoleInfo);
EFI_STATUS ConsoleLoggerRedraw (CONSOLE_INFO *ConsoleInfo);

// Key notification for Ctrl+C (signals ExecutionBreak) and Ctrl+S (holds output).
EFI_STATUS EFIAPI ShellKeyNotify (EFI_KEY_DATA *KeyData);

// Registers ShellKeyNotify on the console input for Ctrl+C ('c' and 3) and for Ctrl+S ('s' and
// 0x13), each with the left and the right Control key; the handles go to ShellInfoObject. A
// terminal may deliver Ctrl+S either way, so both forms are registered. EFI_NOT_FOUND when the
// console input has no extended text input; the first failing registration ends with its status.
EFI_STATUS ShellRegisterKeyNotifications (BOOLEAN ControlC, BOOLEAN ControlS);
// Removes every registration made above.
VOID ShellUnregisterKeyNotifications ();

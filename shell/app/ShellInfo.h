// ShellInfoObject: the state that lives as long as the shell (its protocol instances, start-up
// settings, pending-free list, line-editor history, console logger, key notifications), and the
// string ids of the shell's own package that the console code prints.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleTextIn.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <support/base/BaseLib.h>

struct CONSOLE_INFO;

// Bits of ShellInitSettings.StartFlags, one per start-up switch.
enum ShellStartFlag : UINT16 {
  SHELL_START_STARTUP         = 1u << 0,   // "-startup"
  SHELL_START_NO_STARTUP      = 1u << 1,   // "-nostartup"
  SHELL_START_NO_CONSOLE_OUT  = 1u << 2,   // "-noconsoleout"
  SHELL_START_NO_CONSOLE_IN   = 1u << 3,   // "-noconsolein"
  SHELL_START_NO_INTERRUPT    = 1u << 4,   // "-nointerrupt"
  SHELL_START_NO_MAP          = 1u << 5,   // "-nomap"
  SHELL_START_NO_VERSION      = 1u << 6,   // "-noversion"
  SHELL_START_DELAY           = 1u << 7,   // "-delay"
  SHELL_START_EXIT            = 1u << 8,   // "-exit"
  SHELL_START_NO_NEST         = 1u << 9,   // "-nonest"
};

struct ShellInitSettingsRecord {
  UINT16   StartFlags;    // ShellStartFlag bits
  UINTN    StartDelay;    // seconds of the start-up countdown
  CHAR16  *StartFile;     // pool, or NULL
  CHAR16  *FileOptions;   // pool, or NULL
};

// A shell protocol instance this shell replaced on a handle at start.
struct ShellReplacedProtocol {
  LIST_ENTRY           Link;
  EFI_SHELL_PROTOCOL  *Interface;
  EFI_HANDLE           Handle;
};

struct SHELL_INFO {
  EFI_SHELL_PARAMETERS_PROTOCOL *NewShellParametersProtocol;
  EFI_SHELL_PROTOCOL            *NewEfiShellProtocol;
  BOOLEAN                        PageBreakEnabled;   // page break for the current command
  BOOLEAN                        IsRootInstance;
  ShellInitSettingsRecord        ShellInitSettings;
  ShellBufferListEntry           PendingFreeList;    // buffers handed out during the current line
  ShellBufferListEntry           HistoryList;        // the line editor's history, oldest first
  BOOLEAN                        EditInsertMode;     // the line editor's insert mode
  EFI_HII_HANDLE                 ShellHiiHandle;     // the shell's own string package
  UINTN                          ScrollbackScreens;  // screens the console logger keeps
  EFI_DEVICE_PATH_PROTOCOL      *ImageDevicePath;
  EFI_DEVICE_PATH_PROTOCOL      *ImageFilePath;
  CONSOLE_INFO                  *ConsoleInfo;
  EFI_SHELL_PARAMETERS_PROTOCOL *PreviousParameters;
  ShellReplacedProtocol          OldShellList;
  LIST_ENTRY                     SplitList;          // pipe stages in progress
  VOID                          *CtrlCNotifyHandles[4];
  VOID                          *CtrlSNotifyHandles[4];
  BOOLEAN                        OutputHalted;       // Ctrl+S: the console logger holds its output
};

extern SHELL_INFO ShellInfoObject;

// Puts Buffer on the pending-free list (freed after the current command line) and returns it;
// without memory for the list entry Buffer is freed and NULL returned.
VOID *ShellAddPendingFree (VOID *Buffer);

// Set for a command line whose input is redirected from ASCII text (" <a "); the text input over
// a file then takes one byte of the file per key.
extern BOOLEAN ShellAsciiInput;

// How many lines the line editor keeps.
constexpr UINTN SHELL_HISTORY_LINES = 32;

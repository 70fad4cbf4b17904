// The driver-model commands: their handlers, the group's message ids and the frame they share.
#pragma once

#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>

SHELL_STATUS EFIAPI ShellCommandRunConnect (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDisconnect (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunReconnect (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Connects the devices of the multi-instance device path in the global variable Name.
EFI_STATUS ConnectFromConsoleVariable (const CHAR16 *Name);
// The six console variables in their fixed order; TRUE when every one connected.
BOOLEAN Driver1ConnectConsoles ();

// Set only while reconnect runs: connect then accepts the child handle of the disconnect syntax.
extern BOOLEAN mDriver1InReconnect;

namespace driver1 {

constexpr EFI_STRING_ID kStrGenProblem       = 2;
constexpr EFI_STRING_ID kStrGenParamInv      = 3;
constexpr EFI_STRING_ID kStrGenTooFew        = 5;
constexpr EFI_STRING_ID kStrGenTooMany       = 6;
constexpr EFI_STRING_ID kStrGenInvHandle     = 7;
constexpr EFI_STRING_ID kStrGenParamCon      = 8;
constexpr EFI_STRING_ID kStrGenNoValue       = 9;
constexpr EFI_STRING_ID kStrGenHandleNot     = 10;
constexpr EFI_STRING_ID kStrGenNoProt        = 12;
constexpr EFI_STRING_ID kStrGenSfoHeader     = 20;
constexpr EFI_STRING_ID kStrConnectHandle    = 24;
constexpr EFI_STRING_ID kStrDisconnectResult = 25;
constexpr EFI_STRING_ID kStrConnectNone      = 26;

// The group's package.
EFI_HII_HANDLE HiiHandle ();

// The frame: both libraries re-initialised, Argv parsed against Options. NULL after the
// unknown-flag message (Result set to SHELL_INVALID_PARAMETER) or a parse failure.
ShellOptionPackage *ParseFrame (const CHAR16 *Command, const ShellOptionItem *Options, SHELL_STATUS *Result);

// A typed handle number (hexadecimal); FALSE for a text that is no number.
BOOLEAN HandleNumber (const CHAR16 *Text, UINT64 *Number);

}   // namespace driver1

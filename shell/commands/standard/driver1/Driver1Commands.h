// The driver-model commands: their handlers, the group's message ids and the frame they share.
#pragma once

#include <Protocol/DevicePath.h>
#include <Protocol/HiiDatabase.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>
#include "Driver1CommandsStrings.h"

SHELL_STATUS EFIAPI ShellCommandRunConnect (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDisconnect (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunReconnect (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDh (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDevices (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDrivers (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDevTree (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunOpenInfo (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunUnload (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDrvDiag (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDrvCfg (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Connects the devices of the multi-instance device path in the global variable Name.
EFI_STATUS ConnectFromConsoleVariable (const CHAR16 *Name);
// The six console variables in their fixed order; TRUE when every one connected.
BOOLEAN Driver1ConnectConsoles ();

// dh's GUID text: five groups of 8, 4, 4, 4 and 12 hexadecimal digits joined by '-'.
BOOLEAN    DhIsGuidText (const CHAR16 *Text);
EFI_STATUS DhGuidTextToGuid (const CHAR16 *Text, EFI_GUID *Guid);
// The driver image's file path as text (new pool memory).
EFI_STATUS DhGetDriverImagePath (EFI_HANDLE Handle, CHAR16 **Text);
// The driver's name in the best of its languages for Language (new pool memory).
EFI_STATUS DhGetComponentName (EFI_HANDLE DriverHandle, const CHAR8 *Language, CHAR16 **Name);

// drvcfg's parts. Carries out what a driver's SetOptions or ForceDefaults asked for: nothing,
// stopping or restarting the controller (after Enter), or a cold reset of the platform (after
// Enter; does not return). EFI_INVALID_PARAMETER, with nothing printed, for an unknown action.
EFI_STATUS DrvCfgProcessActionRequired (EFI_HANDLE DriverImageHandle, EFI_HANDLE ControllerHandle,
                                        EFI_HANDLE ChildHandle, UINT32 ActionRequired);
// Lists, validates, sets or forces defaults through the driver configuration protocols of
// DriverImageHandle (every driver that has one when NULL), on its controllers or their children.
SHELL_STATUS DrvCfgDriverConfiguration (const CHAR8 *Language, BOOLEAN ForceDefaults, UINT32 DefaultType,
                                        BOOLEAN AllChildren, BOOLEAN ValidateOptions, BOOLEAN SetOptions,
                                        EFI_HANDLE DriverImageHandle, EFI_HANDLE DeviceHandle, EFI_HANDLE ChildHandle);
// The HII package list whose device-path package names DevicePath (texts compared without
// regard to case); EFI_NOT_FOUND when none does.
EFI_STATUS DrvCfgFindHiiHandleByDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HII_HANDLE *HiiHandle,
                                            EFI_HII_DATABASE_PROTOCOL *HiiDatabase);
// The same for DeviceHandle's device path; NULL (every package list) without DeviceHandle.
EFI_STATUS DrvCfgFindHiiHandleForDevice (EFI_HANDLE DeviceHandle, EFI_HII_HANDLE *HiiHandle,
                                         EFI_HII_DATABASE_PROTOCOL *HiiDatabase);

// Set only while reconnect runs: connect then accepts the child handle of the disconnect syntax.
extern BOOLEAN mDriver1InReconnect;

namespace driver1 {

inline EFI_GUID gDriverConfigurationGuid  = { 0x107A772B, 0xD5E1, 0x11D4, { 0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };
inline EFI_GUID gDriverConfiguration2Guid = { 0xBFD7DC1D, 0x24F1, 0x40D9, { 0x82, 0xE7, 0x2E, 0x09, 0xBB, 0x6B, 0x4E, 0xBE } };
inline EFI_GUID gDriverDiagnosticsGuid    = { 0x0784924F, 0xE296, 0x11D4, { 0x9A, 0x49, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };
inline EFI_GUID gDriverDiagnostics2Guid   = { 0x4D330321, 0x025F, 0x4AAC, { 0x90, 0xD8, 0x5E, 0xD9, 0x00, 0x17, 0x3B, 0x63 } };

// TRUE when Handle carries one of the two protocols (OpenProtocol TEST_PROTOCOL).
BOOLEAN HasProtocol (EFI_HANDLE Handle, EFI_GUID *Guid);
BOOLEAN HasConfiguration (EFI_HANDLE Handle);
BOOLEAN HasDiagnostics (EFI_HANDLE Handle);

// Text appended with a format; the text and its size move together.
struct TextBuilder {
  CHAR16 *Text = NULL;
  UINTN   Length = 0;
  BOOLEAN Failed = FALSE;
  VOID AppendArgs (const CHAR16 *Format, const PRINT_ARGS &Arguments);
  template <typename... Args>
  VOID Append (UNICODE_FORMAT<Args...> Format, Args... Arguments)
  {
    AppendArgs (Format.Text, PrintArguments (Arguments...));
  }
  // The text (NULL when empty or out of memory); the builder forgets it.
  CHAR16 *Take ();
};

// The group's package.
EFI_HII_HANDLE HiiHandle ();

// The frame: both libraries re-initialised, Argv parsed against Options. NULL after the
// unknown-flag message (Result set to SHELL_INVALID_PARAMETER) or a parse failure.
ShellOptionPackage *ParseFrame (const CHAR16 *Command, const ShellOptionItem *Options, SHELL_STATUS *Result);

// A pool ASCII copy of Text (a language option); NULL when memory runs out.
CHAR8 *AsciiCopy (const CHAR16 *Text);

// A typed handle number (hexadecimal); FALSE for a text that is no number.
BOOLEAN HandleNumber (const CHAR16 *Text, UINT64 *Number);

}   // namespace driver1

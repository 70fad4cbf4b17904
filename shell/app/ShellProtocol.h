// The shell protocol instance: its members for execution, environment, aliases, GUID names,
// page break and help text, its installation at start-up and its withdrawal at exit. The file
// and mapping members are in ShellProtocolFiles.h.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>

// The instance: every member filled; ExecutionBreak once ShellInitializeProtocol has run.
extern EFI_SHELL_PROTOCOL mShellProtocol;

// ---- Installation ------------------------------------------------------------------------------

// Creates ExecutionBreak, puts this instance in place of every other shell's instance (or on the
// shell's own image handle when there is none) and records it in ShellInfoObject.
// EFI_OUT_OF_RESOURCES (replacements undone) when a record cannot be allocated.
EFI_STATUS ShellInitializeProtocol ();
// Gives the replaced instances back (or uninstalls this one from the image handle) and closes
// ExecutionBreak. Always EFI_SUCCESS.
EFI_STATUS ShellCleanUpProtocol (EFI_SHELL_PROTOCOL *Instance);

// ---- Execution ---------------------------------------------------------------------------------

EFI_STATUS EFIAPI EfiShellExecute (EFI_HANDLE *ParentImageHandle, CHAR16 *CommandLine, CHAR16 **Environment,
                                   EFI_STATUS *StatusCode);
BOOLEAN EFIAPI    EfiShellIsRootShell ();
BOOLEAN EFIAPI    EfiShellBatchIsActive ();

// Loads and starts the image at DevicePath with CommandLine as its load options and a
// shell-parameters record (Argv[0] its shell path) on its handle; Environment (NULL-ended
// "name=value" strings) is in force while it runs. The result is the status of setting it up;
// the image's own status goes to *StartImageStatus. A driver image is reported by message and
// unloaded, with EFI_SUCCESS. EFI_INVALID_PARAMETER for a NULL ParentImageHandle or DevicePath,
// a malformed Environment or a command line whose quotes do not close.
EFI_STATUS ShellExecuteDevicePath (const EFI_HANDLE *ParentImageHandle, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                   const CHAR16 *CommandLine, const CHAR16 *const *Environment,
                                   EFI_STATUS *StartImageStatus);

// TRUE unless the shell was started with "-nonest" and the variable "nonesting" holds "True" in
// any case.
BOOLEAN ShellNestingEnabled ();

// Runs one command line in this shell; *CommandStatus gets the command's own status.
typedef EFI_STATUS (*ShellCommandLineRunner) (const CHAR16 *CommandLine, EFI_STATUS *CommandStatus);

// The runner Execute uses in place (NULL: ShellRunApplicationLine). The command-line engine sets
// its own.
extern ShellCommandLineRunner gShellCommandLineRunner;

// The smallest runner: the first word of CommandLine is a shell path of an image (".efi" added
// when the file is not found as given), started through ShellExecuteDevicePath with the whole
// line. EFI_NOT_FOUND when there is no such file; *CommandStatus the image's status.
EFI_STATUS ShellRunApplicationLine (const CHAR16 *CommandLine, EFI_STATUS *CommandStatus);

// ---- Environment and aliases -------------------------------------------------------------------

const CHAR16 *EFIAPI EfiShellGetEnv (const CHAR16 *Name);
const CHAR16 *EFIAPI EfiShellGetEnvEx (const CHAR16 *Name, UINT32 *Attributes);
EFI_STATUS EFIAPI    EfiShellSetEnv (const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);
// The setter without the read-only test: an empty or NULL Value deletes.
EFI_STATUS ShellInternalSetEnv (const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile);

const CHAR16 *EFIAPI EfiShellGetAlias (const CHAR16 *Alias, BOOLEAN *Volatile);
EFI_STATUS EFIAPI    EfiShellSetAlias (const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace, BOOLEAN Volatile);
// Writes (Alias given) or deletes (Alias NULL: the alias named Command) the alias variable.
EFI_STATUS ShellInternalSetAlias (const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Volatile);

inline EFI_GUID ShellAliasGuid = { 0x0053D9D6, 0x2659, 0x4599, { 0xA2, 0x6B, 0xEF, 0x45, 0x36, 0xE6, 0x31, 0xA9 } };

// ---- GUID names, page break, help --------------------------------------------------------------

EFI_STATUS EFIAPI EfiShellRegisterGuidName (const EFI_GUID *Guid, const CHAR16 *GuidName);
EFI_STATUS EFIAPI EfiShellGetGuidName (const EFI_GUID *Guid, const CHAR16 **GuidName);
EFI_STATUS EFIAPI EfiShellGetGuidFromName (const CHAR16 *GuidName, EFI_GUID *Guid);

VOID EFIAPI    EfiShellEnablePageBreak ();
VOID EFIAPI    EfiShellDisablePageBreak ();
BOOLEAN EFIAPI EfiShellGetPageBreak ();

EFI_STATUS EFIAPI EfiShellGetHelpText (const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText);

// ---- Helpers of the members ----------------------------------------------------------------------

// The variable Name of Guid in a zeroed pool buffer one character longer than its data (read after
// a size probe), its attributes in *Attributes when given; NULL when it is missing or unreadable.
CHAR16 *ShellReadVariable (const CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes);
// Compares ignoring case with the command library's collation (StrCmp without one).
INTN ShellCompareNoCase (const CHAR16 *Left, const CHAR16 *Right);

// The command library: the registry of built-in commands with their profiles and aliases, the
// script stack, the exit request and echo state, the map list, the open-file list, the hex dump
// and consistent mapping names.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <Protocol/DevicePath.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellDynamicCommand.h>
#include <Protocol/UnicodeCollation.h>
#include <support/base/BaseLib.h>

// A built-in command's handler: the shell passes a NULL image handle and the system table.
typedef SHELL_STATUS (EFIAPI *ShellCommandHandler) (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// A command group's manual-file name, without extension ("ShellCommands").
typedef const CHAR16 *(EFIAPI *ShellGetManFileName) ();

// The support level of this shell: commands above it are not registered.
constexpr UINTN SHELL_SUPPORT_LEVEL = 3;

// ---- Records ---------------------------------------------------------------------------------

struct ShellCommandEntry {
  LIST_ENTRY           Link;
  CHAR16              *CommandString;
  ShellGetManFileName  GetManFileName;
  ShellCommandHandler  CommandHandler;
  BOOLEAN              LastError;       // the handler's result is stored in "lasterror"
  EFI_HII_HANDLE       HiiHandle;
  EFI_STRING_ID        ManFormatHelp;   // help string id of the command's manual text
};

struct ShellAliasEntry {
  LIST_ENTRY  Link;
  CHAR16     *CommandString;
  CHAR16     *Alias;
};

struct ShellScriptLine {
  LIST_ENTRY  Link;
  UINTN       LineNumber;   // 1-based line of the file; every line read counts
  CHAR16     *Text;
  VOID       *FlowData;     // owned by the flow commands
  BOOLEAN     ResetFlag;    // set when the runner moves down to this line
};

struct ShellLoopVariable {
  LIST_ENTRY  Link;
  CHAR16     *Value;
  CHAR16     *Name;         // with its '%', such as "%a"
};

struct ShellScriptFile {
  CHAR16           *ScriptName;
  CHAR16          **Argv;          // Argc entries (0: the script name; 1-9 its arguments; 10 on NULL)
  UINTN             Argc;
  LIST_ENTRY        LineList;      // ShellScriptLine in file order
  ShellScriptLine  *CurrentLine;   // the running line; the list head when the script has ended
  LIST_ENTRY        LoopVariables; // ShellLoopVariable
};

struct ShellScriptStackEntry {
  LIST_ENTRY        Link;
  ShellScriptFile  *Data;
};

struct ShellMapEntry {
  LIST_ENTRY                 Link;
  EFI_DEVICE_PATH_PROTOCOL  *DevicePath;
  CHAR16                    *MapName;               // with its ':', such as "FS0:"
  CHAR16                    *CurrentDirectoryPath;  // NULL until one is set
  UINT64                     Flags;
};

struct ShellFileHandleRecord {
  SHELL_FILE_HANDLE  Handle;
  CHAR16            *Path;
};

struct ShellOpenFileEntry {
  LIST_ENTRY              Link;
  ShellFileHandleRecord  *Record;
  ShellOpenFileEntry     *NextInBucket;   // the open-file list's index by handle
};

struct ShellBufferListEntry {
  LIST_ENTRY  Link;
  VOID       *Buffer;
};

enum ShellMappingType : UINTN {
  MappingTypeFileSystem  = 0,
  MappingTypeBlockIo     = 1,
  MappingTypeMax         = 2,
};

// ---- Library state ---------------------------------------------------------------------------

extern LIST_ENTRY                       ShellMapList;         // ShellMapEntry, in order of addition
extern ShellMapEntry                   *ShellCurrentMapping;  // the current directory's mapping, or NULL
extern BOOLEAN                          ShellEchoState;       // TRUE at start
extern CHAR16                          *mProfileList;         // ";Driver1;acpiview;...;" or NULL
extern UINTN                            mProfileListSize;     // bytes allocated
extern EFI_UNICODE_COLLATION_PROTOCOL  *gShellCmdUnicodeCollation;

// ---- Set-up ----------------------------------------------------------------------------------

// Library constructor of the start-up list: every list empty, echo on, no exit request, no
// profiles, then ShellCmdLibInitialize.
EFI_STATUS ShellCmdLibConstructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Frees the commands, aliases, scripts, mappings, open-file records and the profile list.
EFI_STATUS ShellCmdLibDestructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Picks the Unicode Collation 2 instance that best matches "PlatformLang" (without one, or
// when none matches, the first instance). EFI_UNSUPPORTED when there is no instance.
EFI_STATUS ShellCmdLibInitialize ();

// The start-up and teardown lists of the shell image: every library constructor in order, then
// the command groups; the destructors in reverse order.
EFI_STATUS ShellLibraryConstructorList (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS ShellLibraryDestructorList (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// ---- Commands, aliases, profiles -------------------------------------------------------------

EFI_STATUS ShellCmdRegisterCommand (const CHAR16 *CommandString, ShellCommandHandler CommandHandler,
                                    ShellGetManFileName GetManFileName, UINTN MinimumSupportLevel,
                                    const CHAR16 *ProfileName, BOOLEAN CanChangeLastError, EFI_HII_HANDLE HiiHandle,
                                    EFI_STRING_ID HelpStringId);
BOOLEAN    ShellCmdIsOnCommandList (const CHAR16 *CommandString);
// The registered command of that name (ignoring case), or NULL.
const ShellCommandEntry *ShellCmdFindCommand (const CHAR16 *CommandString);
// The head of the command list, in ascending order ignoring case.
const LIST_ENTRY *ShellCmdGetCommandList ();
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *ShellCmdFindDynamicCommand (const CHAR16 *CommandString);

EFI_STATUS ShellCmdRegisterAlias (const CHAR16 *Command, const CHAR16 *Alias);
BOOLEAN    ShellCmdIsOnAliasList (const CHAR16 *Name);
// The head of the built-in alias list, in ascending order of Alias ignoring case.
const LIST_ENTRY *ShellCmdGetAliasList ();

// ---- Scripts, exit, echo ---------------------------------------------------------------------

ShellScriptFile *ShellCmdGetCurrentScript ();
ShellScriptFile *ShellCmdSetNewScript (ShellScriptFile *Script);
VOID             ShellCmdDeleteScript (ShellScriptFile *Script);

VOID    ShellCmdRegisterExit (BOOLEAN ScriptOnly, UINT64 ExitCode);
BOOLEAN ShellCmdGetExit ();
BOOLEAN ShellCmdGetScriptExit ();
UINT64  ShellCmdGetExitCode ();

// ---- Map list, open files, buffers, hex dump -------------------------------------------------

CHAR16        *ShellCmdNewDefaultMapName (ShellMappingType Type);
ShellMapEntry *ShellCmdFindMapEntry (const CHAR16 *MapName);
EFI_STATUS     ShellCmdAddMapEntry (const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN UpdatePath);
EFI_STATUS     ShellCmdCreateInitialMappings ();

SHELL_FILE_HANDLE ShellCmdFileHandleAdd (SHELL_FILE_HANDLE Handle, const CHAR16 *Path);
BOOLEAN           ShellCmdFileHandleRemove (SHELL_FILE_HANDLE Handle);
const CHAR16     *ShellCmdFileHandleGetPath (SHELL_FILE_HANDLE Handle);
BOOLEAN           ShellCmdFileAtEnd (SHELL_FILE_HANDLE Handle);

VOID ShellCmdFreeBufferList (ShellBufferListEntry *List);

VOID    ShellCmdDumpHex (UINTN Indent, UINTN Offset, UINTN DataSize, const VOID *Data);
CHAR16 *ShellCmdCatDumpHex (CHAR16 *Buffer, UINTN DataSize, const VOID *Data);

// ---- Consistent mapping names ----------------------------------------------------------------

EFI_STATUS                ShellCmdInitConsistMapTable (EFI_DEVICE_PATH_PROTOCOL ***Table);
EFI_STATUS                ShellCmdFreeConsistMapTable (EFI_DEVICE_PATH_PROTOCOL **Table);
CHAR16                   *ShellCmdGetConsistentMapName (const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                        EFI_DEVICE_PATH_PROTOCOL **Table);
EFI_DEVICE_PATH_PROTOCOL *ShellCmdGetHiDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath);

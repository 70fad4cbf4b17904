// The shell library: how commands (and any application written against it) reach the shell.
// Set-up, printing with colour markers, option parsing, numbers, files by shell path, lines,
// paths, the break test and prompts.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <Guid/FileInfo.h>
#include <Protocol/Shell.h>
#include <Protocol/ShellInterface.h>
#include <Protocol/ShellParameters.h>
#include <support/base/BaseLib.h>
#include <support/print/PrintFormatCheck.h>

// ---- Protocols found for the running image (ShellLibState.cpp) ------------------------------

// The shell protocol and the shell-parameters protocol of the running image, or NULL; set by
// ShellLibLocateProtocols, cleared by ShellLibCloseProtocols.
extern EFI_SHELL_PROTOCOL            *gEfiShellProtocol;
extern EFI_SHELL_PARAMETERS_PROTOCOL *gEfiShellParametersProtocol;
// The older shell interface, used only when the image runs under an older shell; or NULL.
extern EFI_SHELL_INTERFACE           *mEfiShellInterface;

// ---- Set-up ----------------------------------------------------------------------------------

// Library constructor of the start-up list: every protocol pointer NULL, no search.
EFI_STATUS ShellLibConstructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Library destructor of the teardown list: ShellLibCloseProtocols.
EFI_STATUS ShellLibDestructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

EFI_STATUS ShellLibReinitialize ();
EFI_STATUS ShellLibLocateProtocols (EFI_HANDLE ImageHandle);
EFI_STATUS ShellLibCloseProtocols (EFI_HANDLE ImageHandle);

// ---- Printing with colour markers ------------------------------------------------------------

// Colour markers in a format: %N the attribute found when the print began; %E yellow, %H white,
// %B light blue, %V light green foreground on that background. "^%" prints '%'. Markers are
// recognised in the format text only; what the arguments bring is printed as it is.
constexpr UINTN SHELL_PRINT_BUFFER_SIZE = 16000;   // bytes: 7999 characters and the NUL

// Formats Format with Arguments and prints it at (Column, Row) (-1 in either: at the cursor)
// to the running command's standard output, switching the console attribute at each marker.
EFI_STATUS ShellLibPrintWorker (INT32 Column, INT32 Row, const CHAR16 *Format, const PRINT_ARGS &Arguments);

// EFI_INVALID_PARAMETER for a NULL Format; otherwise ShellLibPrintWorker.
EFI_STATUS ShellLibPrintFormatArgs (INT32 Column, INT32 Row, const CHAR16 *Format, const PRINT_ARGS &Arguments);

template <typename... Args>
inline EFI_STATUS
ShellLibPrintFormat (INT32 Column, INT32 Row, UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  return ShellLibPrintFormatArgs (Column, Row, Format.Text, PrintArguments (Arguments...));
}

// String StringId of HiiHandle in Language (NULL: the best language) printed as a format;
// EFI_DEVICE_ERROR and nothing printed when the string cannot be fetched.
EFI_STATUS ShellLibPrintHiiArgs (INT32 Column, INT32 Row, const CHAR8 *Language, EFI_STRING_ID StringId,
                                 EFI_HII_HANDLE HiiHandle, const PRINT_ARGS &Arguments);

template <typename... Args>
inline EFI_STATUS
ShellLibPrintHii (INT32 Column, INT32 Row, const CHAR8 *Language, EFI_STRING_ID StringId, EFI_HII_HANDLE HiiHandle,
                  Args... Arguments)
{
  return ShellLibPrintHiiArgs (Column, Row, Language, StringId, HiiHandle, PrintArguments (Arguments...));
}

// Writes String (without its NUL) to the running command's standard output; an empty string
// writes nothing. EFI_UNSUPPORTED when the library holds no shell protocols.
EFI_STATUS ShellLibWriteToStdOut (const CHAR16 *String);

// Prints the help text of CommandName (limited to Sections when given): "%H%-14s%N- %s\r\n" with
// PrintCommandName, "%N%s\r\n" without. EFI_NOT_FOUND for a missing or empty text.
EFI_STATUS ShellLibPrintCommandHelp (const CHAR16 *CommandName, const CHAR16 *Sections, BOOLEAN PrintCommandName);

// Copies Source into Destination (DestinationSize bytes), replacing every Target by Replacement;
// with SkipAfterCaret a Target right after '^' is copied unchanged. EFI_INVALID_PARAMETER for a
// NULL argument or an empty Source or Target (an empty Replacement deletes each Target);
// EFI_BUFFER_TOO_SMALL when the result does not fit (Destination holds what was copied).
EFI_STATUS ShellLibCopyReplace (const CHAR16 *Source, CHAR16 *Destination, UINTN DestinationSize,
                                const CHAR16 *Target, const CHAR16 *Replacement, BOOLEAN SkipAfterCaret);

// ---- Options ---------------------------------------------------------------------------------

enum ShellOptionType : UINT32 {
  ShellOptionFlag       = 0,   // stands alone
  ShellOptionValue      = 1,   // the next argument that is not option text is its value
  ShellOptionPositional = 2,   // in a table: like a flag; as a node: a positional argument
  ShellOptionPrefixed   = 3,   // any argument that begins with the text; the rest is the value
  ShellOptionTwoValues  = 4,   // the next two arguments, joined by one blank
  ShellOptionMultiValue = 5,   // every argument up to the next option, joined by single blanks
  ShellOptionTimeValue  = 6,   // like a value, but a signed time such as -1:00 is a value
};

// One row of a command's option table; the table ends with a row whose Name is NULL.
struct ShellOptionItem {
  const CHAR16    *Name;
  ShellOptionType  Type;
};

// One parsed argument.
struct ShellOptionNode {
  LIST_ENTRY       Link;
  CHAR16          *Name;       // the argument as typed; NULL for a positional argument
  ShellOptionType  Type;
  CHAR16          *Value;      // NULL for flags and for an option whose value never came
  UINTN            Position;   // among the positional arguments (0: the command name); all ones for options
};

// The parsed arguments, newest first: a repeated option answers with its last occurrence.
struct ShellOptionPackage {
  LIST_ENTRY  Head;
};

// Parses the running command's arguments against CheckList. Argc 0: *CheckPackage NULL and
// EFI_SUCCESS. Option text the table does not know: EFI_VOLUME_CORRUPTED, *CheckPackage NULL
// and, when ProblemParam is given, a pool copy of the argument for the caller to free.
EFI_STATUS ShellLibParseCommandLine (const ShellOptionItem *CheckList, ShellOptionPackage **CheckPackage,
                                     CHAR16 **ProblemParam, BOOLEAN AlwaysAllowNumbers);
// The parser over Argv[0..Argc-1] (Argv[0] is the command name; NULL entries are skipped).
EFI_STATUS ShellLibParseArgs (const ShellOptionItem *CheckList, ShellOptionPackage **CheckPackage,
                              CHAR16 **ProblemParam, CHAR16 *const *Argv, UINTN Argc, BOOLEAN AlwaysAllowNumbers);

BOOLEAN       ShellLibGetOptionFlag (const ShellOptionPackage *Package, const CHAR16 *Key);
const CHAR16 *ShellLibGetOptionValue (const ShellOptionPackage *Package, const CHAR16 *Key);
const CHAR16 *ShellLibGetPositional (const ShellOptionPackage *Package, UINTN Position);
UINTN         ShellLibGetPositionalCount (const ShellOptionPackage *Package);
EFI_STATUS    ShellLibFreeOptionPackage (ShellOptionPackage *Package);

// TRUE when Argument is option text: it begins with '-', '+' or '/', except that with
// AlwaysAllowNumbers a sign followed by a number (a time such as 1:00 with TimeNumbers) is not.
BOOLEAN ShellLibIsOptionText (const CHAR16 *Argument, BOOLEAN AlwaysAllowNumbers, BOOLEAN TimeNumbers);

// ---- Numbers ---------------------------------------------------------------------------------

BOOLEAN ShellLibIsHexDigit (CHAR16 Character);
BOOLEAN ShellLibIsHexOrDecimalNumber (const CHAR16 *String, BOOLEAN ForceHex, BOOLEAN StopAtSpace, BOOLEAN TimeNumbers);
// EFI_INVALID_PARAMETER for a text that is not a number (a negative number included),
// EFI_DEVICE_ERROR on overflow; with Value NULL, EFI_NOT_FOUND for a valid number.
EFI_STATUS ShellLibStringToUint64 (const CHAR16 *String, UINT64 *Value, BOOLEAN ForceHex, BOOLEAN StopAtSpace);
// Decimal when the text up to its first blank is a decimal number, else hexadecimal; all ones
// for a text that is not a number or overflows.
UINTN   ShellLibStringToUintn (const CHAR16 *String);
BOOLEAN ShellLibIsNumber (const CHAR16 *String, BOOLEAN ForceHex);

// ---- Files by shell path ---------------------------------------------------------------------

EFI_STATUS    ShellLibOpenFileByName (const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode,
                                      UINT64 Attributes);
EFI_STATUS    ShellLibCreateDirectory (const CHAR16 *DirectoryName, SHELL_FILE_HANDLE *FileHandle);
EFI_FILE_INFO *ShellLibGetFileInfo (SHELL_FILE_HANDLE FileHandle);
EFI_STATUS    ShellLibReadFile (SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer);
EFI_STATUS    ShellLibWriteFile (SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS    ShellLibCloseFile (SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS    ShellLibDeleteFile (SHELL_FILE_HANDLE *FileHandle);
EFI_STATUS    ShellLibGetFileSize (SHELL_FILE_HANDLE FileHandle, UINT64 *Size);
EFI_STATUS    ShellLibRewindFile (SHELL_FILE_HANDLE FileHandle);
EFI_STATUS    ShellLibDeleteFileByName (const CHAR16 *Name);
EFI_STATUS    ShellLibFileExists (const CHAR16 *Name);
EFI_STATUS    ShellLibIsFile (const CHAR16 *Name);
EFI_STATUS    ShellLibIsDirectory (const CHAR16 *DirName);
EFI_STATUS    ShellLibOpenFileList (const CHAR16 *Arg, UINT64 OpenMode, EFI_SHELL_FILE_INFO **ListHead);
EFI_STATUS    ShellLibFreeFileList (EFI_SHELL_FILE_INFO **ListHead);
EFI_STATUS    ShellLibStripQuotes (const CHAR16 *Text, CHAR16 **Clean);

// ---- Lines, paths, strings, environment ------------------------------------------------------

EFI_STATUS ShellFileHandleReadLine (SHELL_FILE_HANDLE Handle, CHAR16 *Buffer, UINTN *Size, BOOLEAN Truncate,
                                    BOOLEAN *Ascii);
CHAR16    *ShellLibReadLine (SHELL_FILE_HANDLE Handle, BOOLEAN *Ascii);
CHAR16    *ShellLibFindFileOnPath (const CHAR16 *FileName);
CHAR16    *ShellLibFindFileOnPathEx (const CHAR16 *FileName);
CHAR16    *ShellLibFullyQualifyPath (const CHAR16 *Path);
// Appends Count characters (0: all) of Source to the pool string *Destination, growing it when
// CurrentSize is given; the string, or NULL when memory is short.
CHAR16    *ShellLibGrowAppend (CHAR16 **Destination, UINTN *CurrentSize, const CHAR16 *Source, UINTN Count);
const CHAR16 *ShellLibGetEnv (const CHAR16 *Name);
const CHAR16 *ShellLibGetCurDir (const CHAR16 *MapName);

// ---- Break and prompts -----------------------------------------------------------------------

enum ShellPromptType : UINT32 {
  ShellPromptYesNo           = 0,
  ShellPromptYesNoCancel     = 1,
  ShellPromptFreeForm        = 2,
  ShellPromptQuitContinue    = 3,
  ShellPromptYesNoAllCancel  = 4,
  ShellPromptEnterToContinue = 5,
  ShellPromptAnyKey          = 6,
};

enum ShellPromptResponse : UINT32 {
  ShellPromptAnswerYes      = 0,
  ShellPromptAnswerNo       = 1,
  ShellPromptAnswerCancel   = 2,
  ShellPromptAnswerQuit     = 3,
  ShellPromptAnswerContinue = 4,
  ShellPromptAnswerAll      = 5,
  ShellPromptAnswerNone     = 6,
};

BOOLEAN    ShellLibGetExecutionBreak ();
// Response receives a pool ShellPromptResponse cell, or for ShellPromptFreeForm the typed text;
// the caller frees it.
EFI_STATUS ShellLibPromptForResponse (ShellPromptType Type, const CHAR16 *Prompt, VOID **Response);
EFI_STATUS ShellLibPromptForResponseHii (ShellPromptType Type, EFI_STRING_ID StringId, EFI_HII_HANDLE HiiHandle,
                                         VOID **Response);

// The level-2 command group: file and directory commands and the routines they share.
#pragma once

#include <Uefi.h>

#include <Protocol/Shell.h>

#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/lib/ShellLib.h>

// Message ids of the group's string package.
constexpr EFI_STRING_ID L2_STR_GEN_NO_MEM = 2;
constexpr EFI_STRING_ID L2_STR_GEN_TOO_MANY = 3;
constexpr EFI_STRING_ID L2_STR_GEN_TOO_FEW = 4;
constexpr EFI_STRING_ID L2_STR_GEN_PARAM_INV = 5;
constexpr EFI_STRING_ID L2_STR_GEN_PROBLEM = 6;
constexpr EFI_STRING_ID L2_STR_GEN_ATTRIBUTE = 8;
constexpr EFI_STRING_ID L2_STR_GEN_ERR_FILE = 11;
constexpr EFI_STRING_ID L2_STR_GEN_ERR_UK = 12;
constexpr EFI_STRING_ID L2_STR_GEN_PARAM_CON = 13;
constexpr EFI_STRING_ID L2_STR_GEN_FILE_OPEN_FAIL = 15;
constexpr EFI_STRING_ID L2_STR_GEN_FILE_CLOSE_FAIL = 16;
constexpr EFI_STRING_ID L2_STR_GEN_FILE_AD = 17;
constexpr EFI_STRING_ID L2_STR_GEN_FILE_NF = 18;
constexpr EFI_STRING_ID L2_STR_GEN_NO_CWD = 20;
constexpr EFI_STRING_ID L2_STR_GEN_DIR_NF = 21;
constexpr EFI_STRING_ID L2_STR_GEN_DONE = 22;
constexpr EFI_STRING_ID L2_STR_GEN_NOT_DIR = 23;
constexpr EFI_STRING_ID L2_STR_GEN_SFO_HEADER = 25;
constexpr EFI_STRING_ID L2_STR_GEN_MARG_ERROR = 26;
constexpr EFI_STRING_ID L2_STR_GEN_FILE_ERROR = 27;
constexpr EFI_STRING_ID L2_STR_GEN_UEFI_FUNC_WARN = 29;
constexpr EFI_STRING_ID L2_STR_GEN_DEST_EXIST_OVR = 30;
constexpr EFI_STRING_ID L2_STR_CP_DEST_ERROR = 31;
constexpr EFI_STRING_ID L2_STR_CP_READ_ERROR = 32;
constexpr EFI_STRING_ID L2_STR_CP_WRITE_ERROR = 33;
constexpr EFI_STRING_ID L2_STR_GEN_OUT_MEM = 34;
constexpr EFI_STRING_ID L2_STR_CD_PRINT = 39;
constexpr EFI_STRING_ID L2_STR_GEN_MAP_NF = 40;
constexpr EFI_STRING_ID L2_STR_ATTRIB_OUTPUT_LINE = 47;
constexpr EFI_STRING_ID L2_STR_MKDIR_ALREADY = 52;
constexpr EFI_STRING_ID L2_STR_MKDIR_CREATEFAIL = 53;
constexpr EFI_STRING_ID L2_STR_MKDIR_IS_FILE = 153;
constexpr EFI_STRING_ID L2_STR_LS_LINE_START_ALL = 105;
constexpr EFI_STRING_ID L2_STR_LS_LINE_END_FILE = 106;
constexpr EFI_STRING_ID L2_STR_LS_LINE_END_EXE = 107;
constexpr EFI_STRING_ID L2_STR_LS_LINE_END_DIR = 108;
constexpr EFI_STRING_ID L2_STR_LS_FOOTER_LINE = 109;
constexpr EFI_STRING_ID L2_STR_GEN_DIR_HEADER = 110;
constexpr EFI_STRING_ID L2_STR_LS_FILE_NOT_FOUND = 111;
constexpr EFI_STRING_ID L2_STR_LS_SFO_VOLINFO = 112;
constexpr EFI_STRING_ID L2_STR_LS_SFO_FILEINFO = 113;
constexpr EFI_STRING_ID L2_STR_RM_LOG_DELETE_CONF = 115;
constexpr EFI_STRING_ID L2_STR_RM_LOG_DELETE = 116;
constexpr EFI_STRING_ID L2_STR_RM_LOG_DELETE_ERR = 117;
constexpr EFI_STRING_ID L2_STR_RM_LOG_DELETE_ERR2 = 118;
constexpr EFI_STRING_ID L2_STR_RM_LOG_DELETE_ERR3 = 119;
constexpr EFI_STRING_ID L2_STR_RM_LOG_DELETE_COMP = 120;
constexpr EFI_STRING_ID L2_STR_RM_LOG_DELETE_RO = 121;
constexpr EFI_STRING_ID L2_STR_RM_NOT_DELETED = 151;
constexpr EFI_STRING_ID L2_STR_RM_KEPT = 152;
constexpr EFI_STRING_ID L2_STR_MV_OUTPUT = 122;
constexpr EFI_STRING_ID L2_STR_MV_INV_SUB = 123;
constexpr EFI_STRING_ID L2_STR_MV_INV_RO = 124;
constexpr EFI_STRING_ID L2_STR_MV_INV_CWD = 125;
constexpr EFI_STRING_ID L2_STR_CP_OUTPUT = 126;
constexpr EFI_STRING_ID L2_STR_CP_DIR_REQ = 127;
constexpr EFI_STRING_ID L2_STR_CP_DIR_WNF = 128;
constexpr EFI_STRING_ID L2_STR_CP_SD_SAME = 129;
constexpr EFI_STRING_ID L2_STR_CP_SD_PARENT = 130;
constexpr EFI_STRING_ID L2_STR_CP_DEST_RO = 131;
constexpr EFI_STRING_ID L2_STR_CP_DEST_OPEN_FAIL = 132;
constexpr EFI_STRING_ID L2_STR_CP_DEST_DIR_FAIL = 133;
constexpr EFI_STRING_ID L2_STR_CP_SRC_OPEN_FAIL = 134;

// The group's string package, added by its constructor.
inline EFI_HII_HANDLE
Level2HiiHandle ()
{
  return ShellCommandGroupHiiHandle[ShellGroupLevel2];
}

template <typename... Args>
inline VOID
Level2Print (EFI_STRING_ID Id, Args... Arguments)
{
  ShellLibPrintHii (-1, -1, NULL, Id, Level2HiiHandle (), Arguments...);
}
constexpr EFI_STRING_ID L2_STR_GEN_NO_VALUE = 9;
constexpr EFI_STRING_ID L2_STR_GEN_NOT_FILE = 24;
constexpr EFI_STRING_ID L2_STR_SET_DISP = 35;
constexpr EFI_STRING_ID L2_STR_SET_NF = 36;
constexpr EFI_STRING_ID L2_STR_SET_ND = 37;
constexpr EFI_STRING_ID L2_STR_SET_ERROR_SET = 38;
constexpr EFI_STRING_ID L2_STR_GEN_PARAM_INV_FLAG = 7;
constexpr EFI_STRING_ID L2_STR_GEN_CRLF = 19;
constexpr EFI_STRING_ID L2_STR_GEN_UEFI_FUNC_ERROR = 28;
constexpr EFI_STRING_ID L2_STR_DATE_FORMAT = 54;
constexpr EFI_STRING_ID L2_STR_DATE_SFO_FORMAT = 55;
constexpr EFI_STRING_ID L2_STR_TIME_FORMAT = 56;
constexpr EFI_STRING_ID L2_STR_TIME_FORMAT_LOCAL = 57;
constexpr EFI_STRING_ID L2_STR_TIME_DST0 = 58;
constexpr EFI_STRING_ID L2_STR_TIME_DST1 = 59;
constexpr EFI_STRING_ID L2_STR_TIME_DST2 = 60;
constexpr EFI_STRING_ID L2_STR_TIME_DST3 = 61;
constexpr EFI_STRING_ID L2_STR_TIMEZONE_SIMPLE = 98;
constexpr EFI_STRING_ID L2_STR_TIMEZONE_SIMPLE_LOCAL = 99;
constexpr EFI_STRING_ID L2_STR_TIMEZONE_NI = 100;
constexpr EFI_STRING_ID L2_STR_GEN_FLAG_CONFLICT = 14;
constexpr EFI_STRING_ID L2_STR_VOL_OUTPUT = 114;
constexpr EFI_STRING_ID L2_STR_LOAD_NOT_IMAGE = 101;
constexpr EFI_STRING_ID L2_STR_LOAD_NOT_DRIVER = 102;
constexpr EFI_STRING_ID L2_STR_LOAD_LOADED = 103;
constexpr EFI_STRING_ID L2_STR_LOAD_ERROR = 104;
constexpr EFI_STRING_ID L2_STR_LOAD_DIRECTORY = 154;
constexpr EFI_STRING_ID L2_STR_GEN_NO_ACCESS = 10;
constexpr EFI_STRING_ID L2_STR_MAP_NF = 41;
constexpr EFI_STRING_ID L2_STR_MAP_NOF = 42;
constexpr EFI_STRING_ID L2_STR_MAP_SFO_MAPPINGS = 43;
constexpr EFI_STRING_ID L2_STR_MAP_HEADER = 44;
constexpr EFI_STRING_ID L2_STR_MAP_ENTRY = 45;
constexpr EFI_STRING_ID L2_STR_MAP_ENTRY_VERBOSE = 46;
constexpr EFI_STRING_ID L2_STR_MAP_MEDIA_FLOPPY = 48;
constexpr EFI_STRING_ID L2_STR_MAP_MEDIA_UNKNOWN = 49;
constexpr EFI_STRING_ID L2_STR_MAP_MEDIA_HARDDISK = 50;
constexpr EFI_STRING_ID L2_STR_MAP_MEDIA_CDROM = 51;

SHELL_STATUS EFIAPI ShellCommandRunAttrib (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunDate (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunTime (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunTimeZone (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunCd (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunCp (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunLoad (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunLs (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMap (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMkdir (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunMv (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunReset (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunRm (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunVol (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunSet (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunParse (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Parses the command line against Options; an unknown flag prints the group's message and gives
// SHELL_INVALID_PARAMETER. *Package may be NULL on success (no arguments at all).
SHELL_STATUS Level2ParseLine (const CHAR16 *Command, const ShellOptionItem *Options, ShellOptionPackage **Package,
                              BOOLEAN Numbers);

// Case-insensitive comparison of the first Count characters of A and B: 0 when equal, -1 when a
// copy cannot be made.
INTN Level2StrniCompare (const CHAR16 *A, const CHAR16 *B, UINTN Count);

// EFI_SUCCESS when every directory above the last element of Path opens.
EFI_STATUS Level2ParentDirectoriesExist (const CHAR16 *Path);

// Deletes Node and, after the prompt unless Quiet, everything below it.
SHELL_STATUS RmRemoveTree (EFI_SHELL_FILE_INFO *Node, BOOLEAN Quiet);

// Copies the file or tree Source to Dest (CpCopyOneFile of the copy commands).
SHELL_STATUS CpCopyOneFile (const CHAR16 *Source, const CHAR16 *Dest, ShellPromptResponse **Response, BOOLEAN Silent,
                            const CHAR16 *CmdName);

// Converts Time from its own zone to LocalTimeZone (minutes; local time = UTC - zone).
VOID LsShiftTimeZone (EFI_TIME *Time, INT16 LocalTimeZone);
// Path with the current directory in front when it has no mapping, cleaned, trailing '*' removed.
CHAR16 *LsFullPath (const CHAR16 *Path);

// Helpers of the group's sources.
BOOLEAN  Level2IsDotName (const CHAR16 *Name);
BOOLEAN  Level2IsDirectoryEntry (const EFI_SHELL_FILE_INFO *Entry);
// A new pool string of A followed by B, or NULL.
CHAR16  *Level2Join (const CHAR16 *A, const CHAR16 *B);

// What the Debug1 handlers share (library set-up, parsing with the unknown-flag
// message, GUID text, output files) and the group's message ids.
#pragma once

#include "shell/commands/debug/debug1/Debug1Handlers.h"

#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>
#include <support/base/BaseMemoryLib.h>
#include <shell/commands/strings/ShellCommandStrings.h>
#include "Debug1CommandsStrings.h"

// ---- Frame -----------------------------------------------------------------------------------

// Re-initialises the shell library and the command library; a failure is an assertion.
VOID Debug1Reinitialize ();

// Parses the running command's line against Table. An unknown flag prints 529 with Name and
// gives SHELL_INVALID_PARAMETER; out of memory SHELL_OUT_OF_RESOURCES; any other failure is an
// assertion. *Package may be NULL on success (no arguments).
SHELL_STATUS Debug1ParseCommandLine (const CHAR16 *Name, const ShellOptionItem *Table, ShellOptionPackage **Package);


// The command frame: re-initialises the libraries when asked, parses the line against Table and
// runs Run on the options; the package is freed on every path.
SHELL_STATUS Debug1RunCommand (const CHAR16 *Name, const ShellOptionItem *Table, BOOLEAN Reinitialize,
                               SHELL_STATUS (*Run) (const ShellOptionPackage *Package));

// A number operand: decimal when it is a decimal number, else hexadecimal; FALSE when it is
// neither or overflows.
BOOLEAN Debug1ReadNumber (const CHAR16 *Text, UINT64 *Value);

// GUID text of exactly 36 characters, 8-4-4-4-12 hexadecimal digits; FALSE for anything else.
BOOLEAN Debug1TextToGuid (const CHAR16 *Text, EFI_GUID *Guid);

// The "-guid" option's GUID into *Guid (left as it is without the option). A missing value prints
// 532, a value that is not GUID text 537; both give SHELL_INVALID_PARAMETER.
SHELL_STATUS Debug1ReadGuidOption (const CHAR16 *Name, const ShellOptionPackage *Package, EFI_GUID *Guid);

// Opens Name with create, read and write and cuts it to size 0, so that what is written next
// is the whole file.
EFI_STATUS Debug1CreateOutputFile (const CHAR16 *Name, SHELL_FILE_HANDLE *Handle);

// ---- dmpstore --------------------------------------------------------------------------------

// One variable of a save file, copied out of it.
struct DmpStoreVarRecord {
  static constexpr UINT32 SIGNATURE = SignatureOf ("_dss");
  LIST_ENTRY Link;
  UINT32     Signature;
  CHAR16    *Name;
  EFI_GUID   VendorGuid;
  UINT32     Attributes;
  UINT32     DataSize;
  UINT8     *Data;
};

// Offsets of a save-file record: NameSize, DataSize, Name, VendorGuid, Attributes, Data, CRC-32.
constexpr UINTN DMPSTORE_RECORD_OVERHEAD = 32;   // everything but the name and the data

// Reads the records of a whole save file onto List (empty on entry). Every size is checked
// against the bytes left, the name must be even-sized, at least one character long with its
// only NUL at its end, and every CRC-32 must match. EFI_VOLUME_CORRUPTED (List left empty) for
// any damage, EFI_OUT_OF_RESOURCES (List left empty) when memory runs out.
EFI_STATUS DmpStoreReadRecords (const UINT8 *File, UINTN FileSize, LIST_ENTRY *List);
VOID       DmpStoreFreeRecords (LIST_ENTRY *List);

// "NV+RT+BS" and the like; a new pool string (NULL when memory is short).
CHAR16 *DmpStoreAttributeText (UINT32 Attributes);

// ---- sermode ---------------------------------------------------------------------------------

// Lists every serial port, or with HandleValid only the one of that handle display number.
SHELL_STATUS SerModeDisplay (UINTN HandleNumber, BOOLEAN HandleValid);

// ---- loadpcirom ------------------------------------------------------------------------------

// Walks the ROM images of one file and loads and starts each UEFI driver image ("File[Index]" its
// device path). EFI_NOT_FOUND when none started, else the last start's status.
EFI_STATUS PciRomLoadImages (const VOID *RomBuffer, UINT64 RomSize, const CHAR16 *FileName);

// ---- comp ------------------------------------------------------------------------------------

// One side of a difference: label, file name and position, the block's bytes (" <EOF>" when it
// holds fewer than DifferenceSize), then the bytes as characters.
VOID CompPrintBlock (const CHAR16 *FileName, const CHAR16 *Label, const UINT8 *Block, UINTN Count, UINT64 Position,
                     UINTN DifferenceSize);

// ---- setvar ----------------------------------------------------------------------------------

// The bytes of one data item (the text after '='). EFI_BUFFER_TOO_SMALL with *Size the count when
// Buffer is NULL or too small; EFI_INVALID_PARAMETER for an invalid item; EFI_NOT_FOUND when a
// device path text does not convert; EFI_OUT_OF_RESOURCES when memory is short.
EFI_STATUS SetVarParseItem (const CHAR16 *Text, UINT8 *Buffer, UINTN *Size);
BOOLEAN    SetVarIsHexString (const CHAR16 *Text);

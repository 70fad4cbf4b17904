// What the Debug1 handlers share (library set-up, parsing with the unknown-flag
// message, GUID text, output files) and the group's message ids.
#pragma once

#include "shell/commands/debug/debug1/Debug1Handlers.h"

#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>
#include <support/base/BaseMemoryLib.h>

// The Debug1 string package's handle (set by the group's constructor).
extern EFI_HII_HANDLE Debug1HiiHandle;

// Messages of the Debug1 package; the first "%s" of most is the command's name.
enum DEBUG1_STRING : EFI_STRING_ID {
  STR_DEBUG1_UNKNOWN_FLAG       = 529,
  STR_DEBUG1_BAD_VALUE          = 530,
  STR_DEBUG1_DUPLICATE_FLAG     = 531,
  STR_DEBUG1_MISSING_VALUE      = 532,
  STR_DEBUG1_TOO_FEW            = 533,
  STR_DEBUG1_TOO_MANY           = 534,
  STR_DEBUG1_INVALID_ARGUMENT   = 537,
  STR_DEBUG1_FLAG_CONFLICT      = 539,
  STR_DEBUG1_OUT_OF_MEMORY      = 540,
  STR_DBLK_NO_BLOCK_IO          = 541,
  STR_DEBUG1_CANNOT_OPEN        = 542,
  STR_DEBUG1_CANNOT_DELETE      = 543,
  STR_DEBUG1_IS_DIRECTORY       = 545,
  STR_DEBUG1_SFO_HEADER         = 546,
  STR_DEBUG1_OPEN_FAILED        = 547,
  STR_DEBUG1_FILE_NOT_FOUND     = 548,
  STR_DEBUG1_NO_DIRECTORIES     = 549,
  STR_SETSIZE_BAD_SIZE          = 550,
  STR_SETSIZE_NO_FILE           = 551,
  STR_DEBUG1_WRITE_ERROR        = 552,
  STR_DEBUG1_READ_ERROR         = 553,
  STR_SETSIZE_VOLUME_FULL       = 554,
  STR_SETSIZE_FAILED            = 555,
  STR_SETSIZE_CHANGED           = 556,
  STR_DBLK_HEADER               = 557,
  STR_COMP_DIFFERENCE           = 558,
  STR_COMP_END_OF_FILE          = 559,
  STR_COMP_DIFFERENT            = 560,
  STR_COMP_SAME                 = 561,
  STR_MODE_SET_FAILED           = 562,
  STR_MODE_NO_MATCH             = 563,
  STR_MODE_LIST_HEAD            = 564,
  STR_MODE_LIST_ITEM            = 565,
  STR_EFICOMPRESS_FAILED        = 575,
  STR_EFIDECOMPRESS_FAILED      = 576,
  STR_EFIDECOMPRESS_NOT_COMPRESSED = 577,
  STR_EFICOMPRESS_EMPTY         = 2412,
  STR_LOADPCIROM_RESULT         = 581,
  STR_LOADPCIROM_CORRUPT        = 582,
  STR_LOADPCIROM_LOAD_FAILED    = 583,
  STR_LOADPCIROM_START_FAILED   = 584,
  STR_SETVAR_SHOW               = 595,
  STR_SETVAR_UNABLE_TO_SET      = 596,
  STR_SETVAR_UNABLE_TO_GET      = 597,
  STR_SETVAR_DEVICE_PATH_FAILED = 598,
  STR_SERMODE_NO_PORTS          = 599,
  STR_SERMODE_NO_PORT_FOUND     = 600,
  STR_SERMODE_NOT_SERIAL        = 601,
  STR_SERMODE_SET_DONE          = 602,
  STR_SERMODE_SET_FAILED        = 603,
  STR_SERMODE_DISPLAY           = 604,
  STR_SERMODE_UNSUPPORTED       = 605,
  STR_SERMODE_BROKEN            = 606,
  STR_DMPSTORE_SAVE             = 765,
  STR_DMPSTORE_LOAD             = 766,
  STR_DMPSTORE_LOAD_SET_FAILED  = 767,
  STR_DMPSTORE_BAD_FILE         = 768,
  STR_DMPSTORE_HEADER_GUID      = 769,
  STR_DMPSTORE_HEADER_NAME      = 770,
  STR_DMPSTORE_DELETE           = 771,
  STR_DMPSTORE_NONE             = 772,
  STR_DMPSTORE_NONE_SFO         = 773,
  STR_DMPSTORE_NONE_GUID_NAME   = 774,
  STR_DMPSTORE_DELETED_SFO      = 775,
  STR_DMPSTORE_NONE_NAME        = 776,
  STR_DMPSTORE_NONE_NAME_SFO    = 777,
  STR_DMPSTORE_NONE_GUID        = 778,
  STR_DMPSTORE_NONE_GUID_SFO    = 779,
  STR_DMPSTORE_VARIABLE_SFO     = 780,
  STR_MEMMAP_GET_FAILED         = 566,
  STR_MEMMAP_HEADER             = 567,
  STR_MEMMAP_ROW                = 568,
  STR_MEMMAP_ROW_OTHER          = 569,
  STR_MEMMAP_SUMMARY            = 570,
  STR_MEMMAP_OTHER_TOTAL        = 571,
  STR_MEMMAP_TOTAL              = 572,
  STR_MEMMAP_ROW_SFO            = 573,
  STR_MEMMAP_SUMMARY_SFO        = 574,
  STR_DEBUG1_NO_ROOT_BRIDGE     = 535,
  STR_DMEM_MMIO_FAILED          = 536,
  STR_DMEM_HEADER               = 578,
  STR_DMEM_MMIO_HEADER          = 579,
  STR_DMEM_SYSTEM_TABLE         = 580,
  STR_MM_NOT_ALIGNED            = 585,
  STR_MM_NOT_PCI                = 586,
  STR_MM_MMIO                   = 587,
  STR_MM_IO                     = 588,
  STR_MM_PCI                    = 589,
  STR_MM_MEM                    = 590,
  STR_MM_PCIE                   = 591,
  STR_MM_ADDRESS                = 592,
  STR_MM_VALUE                  = 593,
  STR_MM_BAD_INPUT              = 594,
  STR_DEBUG1_PARSE_FAILED       = 2304,
  STR_DEBUG1_NO_MEMORY          = 2420,
  STR_EFIDECOMPRESS_NO_PROTOCOL = 2421,
  STR_PCI_HANDLE_ERROR          = 2401,
  STR_PCI_NOT_HEX               = 2402,
  STR_PCI_NO_BRIDGE             = 2403,
  STR_PCI_READ_FAIL             = 2404,
  STR_PCI_TITLE                 = 2405,
  STR_PCI_LINE_P1               = 2406,
  STR_PCI_LINE_P2               = 2407,
  STR_PCI_LINE_P3               = 2408,
  STR_PCI_INFO                  = 2409,
  STR_PCI_EXTENDED_DUMP         = 2410,
  STR_PCI_NO_DEVICE             = 2411,
};

// ---- Frame -----------------------------------------------------------------------------------

// Re-initialises the shell library and the command library; a failure is an assertion.
VOID Debug1Reinitialize ();

// Parses the running command's line against Table. An unknown flag prints 529 with Name and
// gives SHELL_INVALID_PARAMETER; out of memory SHELL_OUT_OF_RESOURCES; any other failure is an
// assertion. *Package may be NULL on success (no arguments).
SHELL_STATUS Debug1ParseCommandLine (const CHAR16 *Name, const ShellOptionItem *Table, ShellOptionPackage **Package);

// The value of a hexadecimal digit (one ShellLibIsHexDigit accepts).
UINT8 Debug1HexDigitValue (CHAR16 Digit);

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

// ---- dmem, mm --------------------------------------------------------------------------------

// Count units of Width bytes (1, 2, 4 or 8) at the physical Address into or from Buffer. On the
// host an address no region covers is EFI_UNSUPPORTED; firmware builds access it directly.
EFI_STATUS Debug1MemoryAccess (BOOLEAN Write, UINT64 Address, UINTN Width, UINTN Count, VOID *Buffer);

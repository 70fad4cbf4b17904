// UEFI utility routines beside the HII library: a centred console popup, TPL locks, the global
// variable reader, the HOB list, the PCD service, status codes and performance entries,
// multi-instance device paths and number-to-text conversion.
//
// Protocol pointers and the HOB list are located on first use and kept for the life of the
// image; UefiUtilityLibReset forgets them (a test that starts a new machine in the same process).
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Pcd.h>
#include <Protocol/StatusCode.h>

#include <support/print/PrintFormatCheck.h>

// The caller identity of status codes and performance entries: the front-page application's file.
inline EFI_GUID TalvaneFileGuid = { 0x462CAA21, 0x7614, 0x4503, { 0x83, 0x6E, 0x8A, 0xB6, 0xF4, 0x66, 0x23, 0x31 } };

VOID UefiUtilityLibReset ();

// ---- Console popup ---------------------------------------------------------------------------

// Display width in columns: 0xFFF1 switches to wide characters (2 columns), 0xFFF0 back to
// narrow ones (1 column, the start state); the switches take no column. With LimitLength the
// count stops before the first character that would make the width exceed MaxWidth, and
// *Offset (when given) receives that character's index (the string's length when all fit).
// A NULL string is 0 columns wide.
UINTN ConsoleStringWidth (const CHAR16 *String, BOOLEAN LimitLength, UINTN MaxWidth, UINTN *Offset);

// Draws the lines in a box centred on ConOut in Attribute and puts the cursor and the attribute
// back; with Key, waits for a key stroke and returns it there. A line wider than the screen is
// cut and ends in "...". No line, or lines all 0 columns wide, are assertions. A screen too small
// for a frame around one column gets no box (the key is still read).
EFI_STATUS ConsolePopUpList (UINTN Attribute, EFI_INPUT_KEY *Key, const CHAR16 *const *Lines, UINTN LineCount);

// ConsolePopUp (Attribute, Key or NULL, Line1, Line2, ..., NULL): the lines end at the first NULL.
template <typename... Lines>
inline EFI_STATUS
ConsolePopUp (UINTN Attribute, EFI_INPUT_KEY *Key, Lines... Text)
{
  const CHAR16 *List[] = { PrintDetail::NullEndedEntry<const CHAR16 *> (Text)..., NULL };
  UINTN         Count  = 0;
  while (List[Count] != NULL) {
    Count++;
  }
  return ConsolePopUpList (Attribute, Key, List, Count);
}

// ---- Locks and events ------------------------------------------------------------------------

enum EFI_LOCK_STATE : UINTN {
  EfiLockUninitialized = 0,
  EfiLockReleased      = 1,
  EfiLockAcquired      = 2,
};

// A lock made of a task priority level: its holder runs at Tpl until it releases it.
struct TplLock {
  EFI_TPL         Tpl;        // the level the lock raises to
  EFI_TPL         OwnerTpl;   // the level saved at acquisition
  EFI_LOCK_STATE  Lock;
};

// A released lock at Tpl: TplLock HotkeyLock = TPL_LOCK_INIT (TPL_NOTIFY);
constexpr TplLock
TPL_LOCK_INIT (EFI_TPL Tpl)
{
  return { Tpl, TPL_APPLICATION, EfiLockReleased };
}

// Raises the TPL to Lock->Tpl and keeps the previous level; the lock must be released.
VOID TplLockAcquire (TplLock *Lock);
// Marks the lock released and restores the kept level; the lock must be held.
VOID TplLockRelease (TplLock *Lock);

// A notification function that does nothing (the ready-to-boot event's).
VOID EFIAPI EmptyEventNotify (EFI_EVENT Event, VOID *Context);

// ---- Variables, HOBs, PCD --------------------------------------------------------------------

// A global variable (EFI_GLOBAL_VARIABLE_GUID) in new pool memory, as EfiLibGetVariableAlloc
// reads it: *Value NULL when it is missing. Size may be NULL.
EFI_STATUS ReadGlobalVariable (const CHAR16 *Name, VOID **Value, UINTN *Size = NULL);

// The first HOB of the HOB list configuration table; its absence is an assertion.
VOID *HobListStart ();

// The token-number PCD protocol; its absence is an assertion.
PCD_PROTOCOL *PcdLocateService ();

// ---- Status codes ----------------------------------------------------------------------------

// Build settings: every class of status code is reported.
BOOLEAN StatusCodeProgressEnabled ();
BOOLEAN StatusCodeErrorEnabled ();
BOOLEAN StatusCodeDebugEnabled ();

// Locates the status code runtime protocol unless it is known; a failure is tried again later.
EFI_STATUS StatusCodeLocateService ();

// A progress code with TalvaneFileGuid as caller and no data; EFI_UNSUPPORTED when progress
// codes are disabled or the protocol is absent.
EFI_STATUS StatusCodeProgress (UINT32 Value);

// A status code with Data behind an EFI_STATUS_CODE_DATA header of DataTypeGuid (NULL: the
// status-code-specific data GUID). Data NULL with a size, or data of size 0, are assertions;
// data too large for the header's 16-bit size gives EFI_INVALID_PARAMETER. EFI_UNSUPPORTED when
// the type's class is disabled or the protocol is absent; EFI_OUT_OF_RESOURCES when data above
// 492 bytes cannot have pool memory (above TPL_NOTIFY, or none left).
EFI_STATUS StatusCodeReportWithData (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                     const EFI_GUID *DataTypeGuid, const VOID *Data, UINTN DataSize);

// ---- Performance entries ---------------------------------------------------------------------

BOOLEAN PerfMeasurementEnabled ();   // build setting: TRUE

// EFI_SUCCESS once the performance measurement protocol is known; EFI_NOT_FOUND while absent.
EFI_STATUS PerfLocateService ();

// A single entry of Token with Identifier, caller TalvaneFileGuid; EFI_OUT_OF_RESOURCES without
// the protocol.
EFI_STATUS PerfLogMeasurement (const CHAR8 *Token, UINT32 Identifier);

// The end entry of "BdsAttempt" for OptionNumber, caller CallerHandle; EFI_NOT_FOUND without the
// protocol. The start entry is the boot path's own.
EFI_STATUS PerfLogBootAttempt (EFI_HANDLE CallerHandle, UINT32 OptionNumber);

// ---- Multi-instance device paths -------------------------------------------------------------

// A pool copy of the instance at *DevicePath, ended by an end-of-entire-path node; *Size its
// bytes with that end node. *DevicePath moves behind the instance's end node, or becomes NULL
// after the last instance. NULL (and *Size 0) for a NULL path; an invalid path gives NULL and
// *DevicePath NULL. The input is never written. Size NULL is an assertion.
EFI_DEVICE_PATH_PROTOCOL *GetNextDevicePathInstance (EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *Size);

// A new multi-instance path: DevicePath's instances, an end-of-instance node, then Instance.
// DevicePath NULL gives a copy of Instance; Instance NULL or an invalid path gives NULL.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathInstance (const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                    const EFI_DEVICE_PATH_PROTOCOL *Instance);

// ---- Numbers ---------------------------------------------------------------------------------

#define LEFT_JUSTIFY  0x01   // accepted, no effect
#define COMMA_TYPE    0x08   // a comma between groups of three decimal digits
#define PREFIX_ZERO   0x20   // leading zeros up to Width
#define RADIX_HEX     0x80   // hexadecimal, upper-case digits, the value taken as unsigned

constexpr UINTN kValueTextMaxWidth  = 37;          // characters of value text
constexpr UINTN kValueTextMaxBuffer = 2000001;     // bytes

// Value as UCS-2 text into Buffer (BufferSize bytes, 2-byte aligned). Width 0 means 37 and turns
// PREFIX_ZERO off, as COMMA_TYPE does; text longer than Width keeps its leftmost Width characters.
// Assertion and RETURN_INVALID_PARAMETER: Buffer NULL, BufferSize above 2,000,001, unknown flags,
// COMMA_TYPE with RADIX_HEX, Width above 37. RETURN_BUFFER_TOO_SMALL below (length + 1) x 2 bytes.
RETURN_STATUS UnicodeValueToText (CHAR16 *Buffer, UINTN BufferSize, UINTN Flags, INT64 Value, UINTN Width);

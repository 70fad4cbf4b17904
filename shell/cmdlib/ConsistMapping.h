// Consistent mapping names: the work record of one name and its encoders. A name depends only on
// where the device sits in the hardware and on its own addressing (for example HD0a65535a1:), so
// the same disk gets the same name on every boot. The table and name routines are declared with
// the command library (ShellCommandLib.h).
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

#include <shell/cmdlib/ShellCommandLib.h>

#include <support/PrintLib.h>

// Media kinds of a name, and the end of the media-name table.
enum MAPPING_MEDIA_TYPE : UINT32 {
  MappingMediaUnknown  = 0,   // "F"
  MappingMediaFloppy   = 1,   // "FP"
  MappingMediaHardDisk = 2,   // "HD"
  MappingMediaCdRom    = 3,   // "CD"
  MappingMediaMax      = 4,
};

// A growing pool UCS-2 text: Str (NULL while empty) and its allocated size in bytes.
struct MAPPING_TEXT {
  CHAR16 *Str;
  UINTN   Size;
};

// The work record of one name.
struct MappingItem {
  UINTN              Hi;          // index of the device's hardware path in the table
  MAPPING_MEDIA_TYPE MediaType;
  MAPPING_TEXT       Csd;         // the encoded addressing data
  BOOLEAN            Digital;     // the toggle: FALSE writes the next piece as letters, TRUE as digits
};

// The encoders: each appends one piece and flips the toggle.
EFI_STATUS ConsistMapAppendNumber (MappingItem *Item, UINT64 Number);
EFI_STATUS ConsistMapAppendText (MappingItem *Item, const CHAR16 *Text);
EFI_STATUS ConsistMapAppendGuid (MappingItem *Item, const EFI_GUID *Guid);

// Formats (into a 4096-byte scratch text) and appends to Text.
EFI_STATUS ConsistMapCatFormatArgs (MAPPING_TEXT *Text, const CHAR16 *Format, const PRINT_ARGS &Arguments);

template <typename... Args>
inline EFI_STATUS
ConsistMapCatFormat (MAPPING_TEXT *Text, UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  return ConsistMapCatFormatArgs (Text, Format.Text, PrintArguments (Arguments...));
}

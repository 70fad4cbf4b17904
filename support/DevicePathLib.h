// Device paths: node accessors, validation, size, copy, append, node and file-path builders, and
// the text forms in both directions.
//
// Paths are packed, unaligned bytes: every multi-byte field is read and written unaligned. Every
// path or string returned is new pool memory that the caller frees; inputs are never changed.
// An invalid path gives size 0 and NULL results. Where a path comes from outside (a variable, a
// file, another image) and its buffer's size is known, use the Bounded forms: they never read
// beyond BufferSize bytes, whatever the bytes say.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

#include <support/PrintLib.h>

// The end-of-entire-path node; also the empty path.
inline constexpr EFI_DEVICE_PATH_PROTOCOL gEndEntireDevicePath = {
  END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 }
};

// Largest node: the length field is 16 bits.
constexpr UINTN kMaxDevicePathNodeLength = 0xFFFF;

// ---- Node accessors (a NULL node is an assertion) --------------------------------------------

UINT8   DevicePathType (const VOID *Node);
UINT8   DevicePathSubType (const VOID *Node);
UINTN   DevicePathNodeLength (const VOID *Node);
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode (const VOID *Node);
BOOLEAN IsDevicePathEndType (const VOID *Node);   // either end node
BOOLEAN IsDevicePathEnd (const VOID *Node);       // the end-of-entire-path node only
VOID    SetDevicePathEndNode (VOID *Node);
// Length must be 4..0xFFFF (assertion).
UINT16  SetDevicePathNodeLength (VOID *Node, UINTN Length);

// ---- Whole paths -----------------------------------------------------------------------------

// Well formed: every node at least 4 bytes, the running size without overflow, every file-path
// node ending in a UCS-2 NUL, and a final end node of length 4.
BOOLEAN ValidateDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// The same within BufferSize bytes: a node or end node reaching past the buffer is invalid.
BOOLEAN ValidateDevicePathBounded (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize);

// Bytes including the end node; 0 for NULL or an invalid path.
UINTN GetDevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
UINTN GetDevicePathSizeBounded (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize);

// A pool copy; NULL for NULL or an invalid path, or when memory runs out.
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePathBounded (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize);

// First's nodes, then the whole of Second. A NULL side gives a copy of the other, both NULL the
// empty path; NULL when either is invalid or memory runs out.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath (const EFI_DEVICE_PATH_PROTOCOL *First,
                                            const EFI_DEVICE_PATH_PROTOCOL *Second);
// DevicePath with a copy of Node before its end node. A NULL Node gives a copy of DevicePath;
// a node shorter than 4 bytes gives NULL.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode (const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                const EFI_DEVICE_PATH_PROTOCOL *Node);
// A zero-filled node of NodeLength bytes with its header; NULL below 4 bytes or without memory.
EFI_DEVICE_PATH_PROTOCOL *CreateDeviceNode (UINT8 NodeType, UINT8 NodeSubType, UINT16 NodeLength);

// Device's path (when Device is given and has one), a file-path node holding FileName, and the
// end node. NULL when memory runs out or the name does not fit a node.
EFI_DEVICE_PATH_PROTOCOL *BuildFileDevicePath (EFI_HANDLE Device, const CHAR16 *FileName);

// The device path installed on Handle (not a copy), or NULL.
EFI_DEVICE_PATH_PROTOCOL *GetHandleDevicePath (EFI_HANDLE Handle);

// A pool copy of String; NULL when memory runs out.
CHAR16 *DevicePathStrDuplicate (const CHAR16 *String);

// ---- Device path to text ---------------------------------------------------------------------

// The growing text of a conversion. Starts all zero. OutOfMemory is set once a growth failed;
// the text is then incomplete and the conversion gives NULL.
struct DevicePathTextBuffer {
  CHAR16  *Str;
  UINTN    Count;      // characters held, without the NUL
  UINTN    Capacity;   // bytes allocated
  BOOLEAN  OutOfMemory;
};

// Appends formatted text (the format engine's dialect, arguments checked against a literal
// format at compile time) and returns Text->Str.
CHAR16 *DevicePathTextAppendArgs (DevicePathTextBuffer *Text, const CHAR16 *Format, const PRINT_ARGS &Arguments);

template <typename... Args>
inline CHAR16 *
DevicePathTextAppend (DevicePathTextBuffer *Text, UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  return DevicePathTextAppendArgs (Text, Format.Text, PrintArguments (Arguments...));
}

// The text form of a path: "/" between nodes, "," for an end-of-instance node. NULL for NULL or
// an invalid path, or when memory runs out; an empty path gives an empty string. DisplayOnly
// picks the shorter forms meant for people; AllowShortcuts the named vendor forms.
CHAR16 *DevicePathToText (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);
CHAR16 *DevicePathToTextBounded (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize,
                                 BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);
// The text of one node; NULL for NULL, a node shorter than 4 bytes, or no memory.
CHAR16 *DevicePathNodeToText (const EFI_DEVICE_PATH_PROTOCOL *Node, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

// ---- Device path from text -------------------------------------------------------------------

// A new path (at least the end node); NULL for NULL or empty text, when a node would be longer
// than 0xFFFF bytes, or when memory runs out. Unbalanced parentheses end the conversion with the
// nodes built so far. Text matching no keyword becomes a file-path node.
EFI_DEVICE_PATH_PROTOCOL *DevicePathFromText (const CHAR16 *TextDevicePath);
// One node from one node's text (no '/' or ',' splitting); NULL as above, or for a node text
// whose parser builds nothing.
EFI_DEVICE_PATH_PROTOCOL *DevicePathNodeFromText (const CHAR16 *TextDeviceNode);

// Parser support (the lenient number rules of the text form):
// The next Separator-separated item of *List, cut off in place; *List moves behind it. At the
// end of the text an empty text.
CHAR16 *DevicePathTextSplit (CHAR16 **List, CHAR16 Separator);
CHAR16 *DevicePathTextNextParam (CHAR16 **List);   // Separator ','
// TRUE when, after blanks and '0' characters, the text goes on with 'x' or 'X'.
BOOLEAN DevicePathTextIsHex (const CHAR16 *Text);
// Hexadecimal when DevicePathTextIsHex, else decimal; saturates; empty text gives 0.
UINTN   DevicePathTextNumber (const CHAR16 *Text);
UINT64  DevicePathTextNumber64 (const CHAR16 *Text);
// An EISA identifier text such as PNP0A03 (or a hexadecimal number such as 0x12345678).
UINT32  DevicePathTextEisaId (const CHAR16 *Text);
// Copies Text as the low bytes of its characters with a NUL to *AsciiText and moves *AsciiText
// behind the NUL.
VOID    DevicePathTextToAscii (const CHAR16 *Text, CHAR8 **AsciiText);

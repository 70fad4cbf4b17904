// The format engine: the one printf dialect of the suite, for UCS-2 and ASCII formats and output.
//
//   %d %u %x %X  decimal, unsigned, hexadecimal (upper-case digits; X also zero-fills); l or L: 64-bit
//   %p           a pointer in hexadecimal         %c  one UCS-2 character
//   %s %S        a UCS-2 string                   %a  an ASCII string
//   %g           an EFI_GUID                      %t  an EFI_TIME (MM/DD/YYYY  HH:MM)
//   %r           an EFI_STATUS as its text        %%  a percent sign
//   flags        '-' left-justify, '+' sign, ' ' blank, ',' thousands, '0' zero fill,
//                width, '.' precision, '*' (a UINTN argument) for either
// A line feed is written as carriage return and line feed. NULL strings, GUIDs and times print
// "<null string>", "<null guid>", "<null time>".
//
// The variadic front ends are templates that check each argument against a literal format at
// compile time (see support/print/PrintFormatCheck.h); the V forms take a VA_LIST whose arguments
// must have the exact C types the conversions read: int for %d/%u/%x/%X, INT64 or UINT64 with l,
// UINTN for '*' and %c, EFI_STATUS for %r, pointers for the rest.
#pragma once

#include <Uefi.h>

#include <support/print/PrintFormatCheck.h>

// Caller flags of PrintFormatCore.
constexpr UINTN PRINT_OUTPUT_UNICODE = PrintDetail::OutputUnicode;   // output is UCS-2, else ASCII
constexpr UINTN PRINT_FORMAT_UNICODE = PrintDetail::FormatUnicode;   // format is UCS-2, else ASCII
constexpr UINTN PRINT_COUNT_ONLY     = PrintDetail::CountOnly;       // count the characters only

// Size of the engine's scratch text (digits, a GUID, a time, an unknown status), in bytes.
constexpr UINTN PRINT_VALUE_TEXT_SIZE = 38;

// ---- The engine ------------------------------------------------------------------------------

// Formats into Buffer (BufferSize characters of the output kind): at most BufferSize - 1 characters
// and a NUL; returns the characters written without the NUL. With PRINT_COUNT_ONLY nothing is
// written (Buffer may be NULL, BufferSize 0) and the number of characters the text needs is
// returned. BufferSize 0 without PRINT_COUNT_ONLY writes nothing and returns 0. A NULL Buffer
// (when writing) or Format is an assertion and gives 0.
UINTN PrintFormatCore (VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, VA_LIST Marker);
UINTN PrintFormatCoreArgs (VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format,
                           const PRINT_ARGS &Arguments);

// Writes Length copies of Character (its low byte when Increment is 1, 16 bits when 2) from
// Buffer on, never at or beyond EndBuffer; returns the new write position.
CHAR8 *PrintFillBuffer (CHAR8 *Buffer, const CHAR8 *EndBuffer, INTN Length, UINTN Character, INTN Increment);

// ---- UCS-2 front ends (BufferSize in bytes) ----------------------------------------------------

// UCS-2 format and output into BufferSize / 2 characters; Buffer and Format 2-byte aligned.
UINTN UnicodeFormatPrintV (CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, VA_LIST Marker);
UINTN UnicodeFormatPrintArgs (CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, const PRINT_ARGS &Arguments);

template <typename... Args>
inline UINTN
UnicodeFormatPrint (CHAR16 *Buffer, UINTN BufferSize, UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  return UnicodeFormatPrintArgs (Buffer, BufferSize, Format.Text, PrintArguments (Arguments...));
}

// The number of characters Format produces, without the NUL: callers allocate (length + 1) * 2
// bytes. Format must be 2-byte aligned.
UINTN UnicodeFormatLength (const CHAR16 *Format, VA_LIST Marker);
UINTN UnicodeFormatLength (const CHAR16 *Format, const PRINT_ARGS &Arguments);

template <typename... Args>
inline UINTN
UnicodeFormatCount (UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  return UnicodeFormatLength (Format.Text, PrintArguments (Arguments...));
}

// ---- ASCII front ends (BufferSize in bytes) ----------------------------------------------------

// ASCII format and output; "%s" takes a UCS-2 string and writes the low byte of each character.
UINTN AsciiFormatPrintV (CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, VA_LIST Marker);
UINTN AsciiFormatPrintArgs (CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, const PRINT_ARGS &Arguments);

template <typename... Args>
inline UINTN
AsciiFormatPrint (CHAR8 *Buffer, UINTN BufferSize, ASCII_FORMAT<Args...> Format, Args... Arguments)
{
  return AsciiFormatPrintArgs (Buffer, BufferSize, Format.Text, PrintArguments (Arguments...));
}

// The engine's own texts ("%g", "%t", an unknown "%r"): ASCII into a PRINT_VALUE_TEXT_SIZE buffer.
template <typename... Args>
inline UINTN
PrintFormatValueText (CHAR8 *Buffer, ASCII_FORMAT<Args...> Format, Args... Arguments)
{
  return AsciiFormatPrintArgs (Buffer, PRINT_VALUE_TEXT_SIZE, Format.Text, PrintArguments (Arguments...));
}

// ---- Values ----------------------------------------------------------------------------------

// The 39 status texts: index 0 success, 1-5 the warnings 1-5, 6-38 the errors 1-33 (error N at
// index N + 5).
inline constexpr const CHAR8 *PrintStatusText[39] = {
  "Success",                  "Warning Unknown Glyph", "Warning Delete Failure", "Warning Write Failure",
  "Warning Buffer Too Small", "Warning Stale Data",    "Load Error",             "Invalid Parameter",
  "Unsupported",              "Bad Buffer Size",       "Buffer Too Small",       "Not Ready",
  "Device Error",             "Write Protected",       "Out of Resources",       "Volume Corrupt",
  "Volume Full",              "No Media",              "Media changed",          "Not Found",
  "Access Denied",            "No Response",           "No mapping",             "Time out",
  "Not started",              "Already started",       "Aborted",                "ICMP Error",
  "TFTP Error",               "Protocol Error",        "Incompatible Version",   "Security Violation",
  "CRC Error",                "End of Media",          "Reserved (29)",          "Reserved (30)",
  "End of File",              "Invalid Language",      "Compromised Data",
};

// The entry of PrintStatusText for Status, or NULL for any other value ("%r" then prints eight
// upper-case hexadecimal digits of its low 32 bits).
const CHAR8 *PrintStatusTextOf (EFI_STATUS Status);

// Signed decimal text of Value into a 6-byte buffer (at most two characters and the NUL):
// EFI_BUFFER_TOO_SMALL for values below -9 or above 99, with Buffer untouched.
EFI_STATUS UnicodeDecimalToString (CHAR16 *Buffer, INT64 Value);

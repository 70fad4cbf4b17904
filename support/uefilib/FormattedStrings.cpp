// Formatted strings in pool memory and formatted console output.
#include <support/UefiLib.h>

#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Measures, allocates and formats behind a copy of String. Length and Print run the same
// arguments (a VA_LIST copy each, or the typed list).
template <typename LengthOf, typename PrintInto>
CHAR16 *
CatFormat (const CHAR16 *String, LengthOf Length, PrintInto Print)
{
  // The first pass only counts characters, without the NUL. With String "ab" and a text of 3
  // characters, TextSize is 6, StrSize (String) is 6 and SizeRequired is 12 bytes.
  UINTN Count        = Length ();
  UINTN TextSize     = 0;
  UINTN SizeRequired = 0;
  // Both steps are checked for overflow, since a wrapped size would allocate less than the second
  // pass writes. Without a String, room for the NUL alone is added.
  if (!SafeUintnMult (Count, sizeof (CHAR16), &TextSize) ||
      !SafeUintnAdd (TextSize, String != NULL ? StrSize (String) : sizeof (CHAR16), &SizeRequired)) {
    return NULL;
  }
  CHAR16 *BufferToReturn = (CHAR16 *)AllocatePool (SizeRequired);
  if (BufferToReturn == NULL) {
    return NULL;
  }
  // Makes the buffer a valid empty string, which is all the text in front when String is NULL.
  BufferToReturn[0] = 0;
  UINTN Held        = 0;
  if (String != NULL) {
    Held = StrLen (String);
    CopyMem (BufferToReturn, String, (Held + 1) * sizeof (CHAR16));
  }
  // Printing starts on the copied NUL, so the new text joins the old one. The size is in bytes and
  // includes the final NUL: in the example 8 bytes from character 2, which ends exactly at byte
  // 12.
  Print (BufferToReturn + Held, TextSize + sizeof (CHAR16));
  // The engine never writes a NUL inside a text, so the sizes agree; were they ever to differ,
  // the text ends at the first NUL and is still returned.
  if (StrSize (BufferToReturn) != SizeRequired) {
    DEBUG ((DEBUG_WARN, "EfiLibCatFormat: text ends early (%ld of %ld bytes)\n", (UINT64)StrSize (BufferToReturn),
            (UINT64)SizeRequired));
  }
  return BufferToReturn;
}

// Returns Count when the console took the text and 0 otherwise, so the print functions report what
// was shown and not just what was formatted.
UINTN
PrintToConsole (CHAR16 *Buffer, UINTN Count)
{
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console = gST != NULL ? gST->ConOut : NULL;
  ASSERT (Console != NULL);
  if (Console == NULL || Count == 0) {
    return 0;
  }
  // EFI_ERROR is false for warning codes, so a console that warns, for instance about an unknown
  // glyph, still counts as having printed.
  if (EFI_ERROR (Console->OutputString (Console, Buffer))) {
    return 0;
  }
  return Count;
}

BOOLEAN
PrintFormatValid (const CHAR16 *Format)
{
  ASSERT (Format != NULL);
  ASSERT (((UINTN) Format & 0x00000001) == 0);
  // Repeats the asserted conditions as a result, so that callers can return 0 where ASSERT does
  // not stop. A CHAR16 string needs an even address, hence the test of bit 0.
  return Format != NULL && ((UINTN)Format & 0x00000001) == 0;
}

}  // namespace

CHAR16 *
EfiLibCatFormatV (const CHAR16 *String, const CHAR16 *Format, VA_LIST Marker)
{
  return CatFormat (
    String,
    [Format, Marker] () mutable {
      // Reading arguments advances a VA_LIST, so each pass walks its own copy; otherwise the
      // printing pass would start where the measuring pass ended.
      VA_LIST Copy;
      VA_COPY (Copy, Marker);
      UINTN Count = UnicodeFormatLength (Format, Copy);
      VA_END (Copy);
      return Count;
    },
    [Format, Marker] (CHAR16 *Buffer, UINTN BufferSize) mutable {
      VA_LIST Copy;
      VA_COPY (Copy, Marker);
      UnicodeFormatPrintV (Buffer, BufferSize, Format, Copy);
      VA_END (Copy);
    });
}

// The typed list can be read twice without a copy. Holding it by reference is enough, as both
// passes run before CatFormat returns.
CHAR16 *
EfiLibCatFormatArgs (const CHAR16 *String, const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  return CatFormat (
    String, [Format, &Arguments] () { return UnicodeFormatLength (Format, Arguments); },
    [Format, &Arguments] (CHAR16 *Buffer, UINTN BufferSize) {
      UnicodeFormatPrintArgs (Buffer, BufferSize, Format, Arguments);
    });
}

// Formats once into a buffer of fixed size instead of measuring first, so the output is bounded by
// EFI_LIB_PRINT_BUFFER_SIZE bytes. A result of 0 can mean a bad format, no memory, a failed
// console or an empty text.
UINTN
EfiLibPrintV (const CHAR16 *Format, VA_LIST Marker)
{
  if (!PrintFormatValid (Format)) {
    return 0;
  }
  CHAR16 *Buffer = (CHAR16 *)AllocatePool (EFI_LIB_PRINT_BUFFER_SIZE);
  if (Buffer == NULL) {
    return 0;
  }
  UINTN Count = UnicodeFormatPrintV (Buffer, EFI_LIB_PRINT_BUFFER_SIZE, Format, Marker);
  // The console's answer replaces the formatted count, and the buffer is freed whether or not the
  // output worked.
  Count       = PrintToConsole (Buffer, Count);
  FreePool (Buffer);
  return Count;
}

// Same steps and same results as EfiLibPrintV, with the typed argument list in place of a VA_LIST.
UINTN
EfiLibPrintArgs (const CHAR16 *Format, const PRINT_ARGS &Arguments)
{
  if (!PrintFormatValid (Format)) {
    return 0;
  }
  CHAR16 *Buffer = (CHAR16 *)AllocatePool (EFI_LIB_PRINT_BUFFER_SIZE);
  if (Buffer == NULL) {
    return 0;
  }
  UINTN Count = UnicodeFormatPrintArgs (Buffer, EFI_LIB_PRINT_BUFFER_SIZE, Format, Arguments);
  Count       = PrintToConsole (Buffer, Count);
  FreePool (Buffer);
  return Count;
}

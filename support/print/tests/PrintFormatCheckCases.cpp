// Compiled (syntax only) once per CASE by the build's tests: case 0 must compile, every other
// case must be rejected by the compile-time format check with the named error.
#include <support/PrintLib.h>

UINTN
Use (CHAR16 *Buffer, UINTN Size, INT32 Int, UINTN Uintn, long Long, const CHAR8 *Ascii, const CHAR16 *Wide,
     EFI_GUID *Guid, EFI_TIME *Time, VOID *Pointer)
{
#if CASE == 0
  UINTN Count = UnicodeFormatPrint (Buffer, Size, u"%d %u %x %X %c", Int, (UINT32)Int, (UINT16)Int, (UINT8)Int, Int);
  Count += UnicodeFormatPrint (Buffer, Size, u"%ld %lu %lx %LX %c %r", (INT64)Int, Uintn, Uintn, (UINT64)Int, Uintn,
                               (EFI_STATUS)Uintn);
  Count += UnicodeFormatPrint (Buffer, Size, u"%s %a %g %t %p %g %s", Wide, Ascii, Guid, Time, Pointer, Pointer, nullptr);
  Count += UnicodeFormatPrint (Buffer, Size, u"%-*.*s %% %q %", Uintn, Uintn, Wide);
  Count += AsciiFormatPrint ((CHAR8 *)Buffer, Size, "%a %s", Ascii, Wide);
  return Count;
#elif CASE == 1
  return UnicodeFormatPrint (Buffer, Size, u"%d", Uintn);   // 64-bit value for %d
#elif CASE == 2
  return UnicodeFormatPrint (Buffer, Size, u"%lx", Int);    // 32-bit value for %lx
#elif CASE == 3
  return UnicodeFormatPrint (Buffer, Size, u"%s", Ascii);   // ASCII string for %s
#elif CASE == 4
  return UnicodeFormatPrint (Buffer, Size, u"%a", Wide);    // UCS-2 string for %a
#elif CASE == 5
  return UnicodeFormatPrint (Buffer, Size, u"%*d", Int, Int);   // int for '*'
#elif CASE == 6
  return UnicodeFormatPrint (Buffer, Size, u"%d %d", Int);  // too few
#elif CASE == 7
  return UnicodeFormatPrint (Buffer, Size, u"%d", Int, Int);   // too many
#elif CASE == 8
  return UnicodeFormatPrint (Buffer, Size, u"%r", Int);     // 32-bit status
#elif CASE == 9
  return UnicodeFormatPrint (Buffer, Size, u"%g", Ascii);   // not a GUID
#elif CASE == 10
  return UnicodeFormatPrint (Buffer, Size, u"%p", Uintn);   // not a pointer
#elif CASE == 11
  return UnicodeFormatPrint (Buffer, Size, u"%ld", Long);   // long is 32 bits on AArch64
#else
#error "unknown case"
#endif
}

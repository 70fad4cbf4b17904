// Console output of hostfw's test images, through the support library's format engine: the images
// link FwUefiLib and FwPrint.
#pragma once

#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Formats and writes the text to the console. Unlike EfiLibPrint, a long text (a whole command
// line, a report) is not cut at 320 characters, and without a console (a driver loaded before one
// exists) nothing is written and nothing asserts: the images then report through their exit status
// and exit data only.
template <typename... Args>
inline VOID
TestPrint (UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  if (gST == NULL || gST->ConOut == NULL) {
    return;
  }
  CHAR16 *Text = EfiLibCatFormatArgs (NULL, Format.Text, PrintArguments (Arguments...));
  if (Text != NULL) {
    gST->ConOut->OutputString (gST->ConOut, Text);
    FreePool (Text);
  }
}

// Value in lower-case hexadecimal, zero-filled to Digits (0: no fill), as a "%s" argument: the
// text lives until the end of the statement that makes it. The engine's digits are upper case;
// the device images have always printed lower case, and their tests read it.
struct TEST_LOWER_HEX {
  CHAR16 Text[17];
};

inline TEST_LOWER_HEX
TestLowerHex (UINT64 Value, UINTN Digits = 0)
{
  TEST_LOWER_HEX Hex = {};
  UnicodeFormatPrint (Hex.Text, sizeof (Hex.Text), u"%0*lx", Digits, Value);
  for (CHAR16 &Digit : Hex.Text) {
    if (Digit >= u'A' && Digit <= u'F') {
      Digit = (CHAR16)(Digit - u'A' + u'a');
    }
  }
  return Hex;
}

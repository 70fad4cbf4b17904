// The network probes' command line: the load options split at blanks, and dotted IPv4 addresses.
#pragma once

#include <Uefi.h>

#include <Protocol/LoadedImage.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// "A.B.C.D", each part 0 to 255 and nothing after it.
static inline BOOLEAN
ProbeParseIp (const CHAR16 *Text, UINT8 Ip[4])
{
  for (UINTN Index = 0; Index < 4; Index++) {
    UINTN   Value = 0;
    CHAR16 *End   = NULL;
    if (StrDecimalToUintnS (Text, &End, &Value) != RETURN_SUCCESS || Value > 255 || End == Text ||
        (Index < 3 ? *End != u'.' : *End != 0)) {
      return FALSE;
    }
    Ip[Index] = (UINT8)Value;
    Text      = End + 1;
  }
  return TRUE;
}

// The first MaxWords words of the load options; they point into *Text (pool the caller frees,
// NULL when there are no options).
static inline UINTN
ProbeSplitWords (EFI_HANDLE ImageHandle, CHAR16 **Text, CHAR16 *Words[], UINTN MaxWords)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  *Text                            = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL || Image->LoadOptionsSize < sizeof (CHAR16)) {
    return 0;
  }
  UINTN   Length = Image->LoadOptionsSize / sizeof (CHAR16);
  CHAR16 *Chars  = (CHAR16 *)AllocateZeroPool ((Length + 1) * sizeof (CHAR16));
  if (Chars == NULL) {
    return 0;
  }
  CopyMem (Chars, Image->LoadOptions, Length * sizeof (CHAR16));
  *Text       = Chars;
  UINTN Count = 0;
  for (UINTN Index = 0; Index < Length && Chars[Index] != 0;) {
    while (Chars[Index] == u' ') {
      Chars[Index++] = 0;
    }
    if (Chars[Index] == 0 || Count == MaxWords) {
      break;
    }
    Words[Count++] = &Chars[Index];
    while (Chars[Index] != 0 && Chars[Index] != u' ') {
      Index++;
    }
  }
  return Count;
}

// Helpers of the core's test images: console output when a console exists, a bounded text that
// becomes exit data, and the image's own command line split into arguments.
#pragma once

#include <Protocol/LoadedImage.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

constexpr UINTN kTestTextSize     = 1024;
constexpr UINTN kTestMaxArguments = 16;

struct TEST_TEXT {
  CHAR16  Text[kTestTextSize];
  UINTN   Length;
};

// Without a console the images report through exit status and exit data only.
static inline VOID
TestPrint (const CHAR16 *Text)
{
  if (gST != NULL && gST->ConOut != NULL) {
    gST->ConOut->OutputString (gST->ConOut, (CHAR16 *)Text);
  }
}

static inline VOID
TestTextAdd (TEST_TEXT &Text, const CHAR16 *String)
{
  for (UINTN Index = 0; String != NULL && String[Index] != 0 && Text.Length + 1 < kTestTextSize; Index++) {
    Text.Text[Text.Length++] = String[Index];
  }
  Text.Text[Text.Length] = 0;
}

static inline VOID
TestTextAddHex (TEST_TEXT &Text, UINT64 Value)
{
  CHAR16 Digits[19];
  UINTN  Count = 0;
  do {
    Digits[Count++] = u"0123456789ABCDEF"[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  CHAR16 Reversed[21] = { u'0', u'x' };
  for (UINTN Index = 0; Index < Count; Index++) {
    Reversed[2 + Index] = Digits[Count - 1 - Index];
  }
  Reversed[2 + Count] = 0;
  TestTextAdd (Text, Reversed);
}

static inline VOID
TestTextAddDecimal (TEST_TEXT &Text, UINT64 Value)
{
  CHAR16 Digits[21];
  UINTN  Count = 0;
  do {
    Digits[Count++] = (CHAR16)(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  CHAR16 Reversed[21];
  for (UINTN Index = 0; Index < Count; Index++) {
    Reversed[Index] = Digits[Count - 1 - Index];
  }
  Reversed[Count] = 0;
  TestTextAdd (Text, Reversed);
}

// Exit data must be pool memory: a copy of Text.
static inline CHAR16 *
TestTextPoolCopy (const TEST_TEXT &Text, UINTN *Size)
{
  *Size = (Text.Length + 1) * sizeof (CHAR16);
  return (CHAR16 *)AllocateCopyPool (*Size, Text.Text);
}

// The image's command line split at blanks; double quotes group, and are dropped. Arguments[0]
// is the image's own name. Returns the count; the strings live in Storage.
struct TEST_ARGUMENTS {
  CHAR16  Storage[kTestTextSize];
  CHAR16 *Argument[kTestMaxArguments];
  UINTN   Count;
};

static inline VOID
TestArgumentsRead (EFI_HANDLE ImageHandle, TEST_ARGUMENTS &Arguments)
{
  Arguments.Count = 0;
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return;
  }
  const CHAR16 *Options = (const CHAR16 *)Image->LoadOptions;
  UINTN         Length  = Image->LoadOptionsSize / sizeof (CHAR16);
  UINTN         Out     = 0;
  UINTN         Index   = 0;
  while (Index < Length && Options[Index] != 0 && Arguments.Count < kTestMaxArguments) {
    while (Index < Length && Options[Index] == u' ') {
      Index++;
    }
    if (Index >= Length || Options[Index] == 0) {
      break;
    }
    Arguments.Argument[Arguments.Count++] = &Arguments.Storage[Out];
    BOOLEAN Quoted = FALSE;
    while (Index < Length && Options[Index] != 0 && (Quoted || Options[Index] != u' ') && Out + 1 < kTestTextSize) {
      if (Options[Index] == u'"') {
        Quoted = !Quoted;
      } else {
        Arguments.Storage[Out++] = Options[Index];
      }
      Index++;
    }
    Arguments.Storage[Out++] = 0;
    if (Out >= kTestTextSize) {
      break;
    }
  }
}

// The command line from argument First on, as one string (for a child's load options).
static inline VOID
TestArgumentsJoin (const TEST_ARGUMENTS &Arguments, UINTN First, TEST_TEXT &Text)
{
  Text.Length  = 0;
  Text.Text[0] = 0;
  for (UINTN Index = First; Index < Arguments.Count; Index++) {
    if (Index > First) {
      TestTextAdd (Text, u" ");
    }
    BOOLEAN Blank = StrStr (Arguments.Argument[Index], u" ") != NULL;
    if (Blank) {
      TestTextAdd (Text, u"\"");
    }
    TestTextAdd (Text, Arguments.Argument[Index]);
    if (Blank) {
      TestTextAdd (Text, u"\"");
    }
  }
}

// The image's load options as they came, up to their NUL (a command line).
static inline VOID
TestRawCommandLine (EFI_HANDLE ImageHandle, TEST_TEXT &Text)
{
  Text.Length  = 0;
  Text.Text[0] = 0;
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return;
  }
  const CHAR16 *Options = (const CHAR16 *)Image->LoadOptions;
  for (UINTN Index = 0; Index < Image->LoadOptionsSize / sizeof (CHAR16) && Options[Index] != 0 &&
                        Text.Length + 1 < kTestTextSize; Index++) {
    Text.Text[Text.Length++] = Options[Index];
  }
  Text.Text[Text.Length] = 0;
}

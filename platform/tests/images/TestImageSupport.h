// Helpers of the core's test images: console output when a console exists, a bounded text that
// becomes exit data, the image's own command line split into arguments, and a device path's size.
#pragma once

#include "TestImagePrint.h"

#include <Protocol/DevicePath.h>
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

// Appends the formatted text, cut where Text is full.
template <typename... Args>
inline VOID
TestTextAddFormat (TEST_TEXT &Text, UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  Text.Length += UnicodeFormatPrintArgs (Text.Text + Text.Length, (kTestTextSize - Text.Length) * sizeof (CHAR16),
                                         Format.Text, PrintArguments (Arguments...));
}

// Appends String as it is (NULL: nothing).
static inline VOID
TestTextAdd (TEST_TEXT &Text, const CHAR16 *String)
{
  if (String != NULL) {
    TestTextAddFormat (Text, u"%s", String);
  }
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

// The size of Path in bytes with its end node; 0 for NULL or when a node is shorter than its header.
static inline UINTN
TestDevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  UINTN Size = 0;
  while (Path != NULL) {
    UINTN Length = (UINTN)Path->Length[0] | ((UINTN)Path->Length[1] << 8);
    if (Length < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    Size += Length;
    if (Path->Type == END_DEVICE_PATH_TYPE && Path->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Size;
    }
    Path = (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Path + Length);
  }
  return 0;
}

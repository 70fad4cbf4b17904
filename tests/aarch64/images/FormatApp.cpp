// Test application: prints formatted text and device paths through the support library, so that
// the format engine (its typed front ends and its VA_LIST form) and the device-path text run on
// the target's calling convention. Lines starting with "format " or "path " do not depend on the
// firmware under the image; "image " lines do.
#include "TestSupport.h"

#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

const CHAR8 *const gEfiCallerBaseName = "FormatApp";

namespace {

EFI_GUID mGuid = { 0x9C3F6E21, 0x4B8A, 0x4D57, { 0xA1, 0x6E, 0x2F, 0x90, 0x3B, 0xC4, 0x58, 0xD7 } };

constexpr const CHAR16 *kPathText =
  u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
  u"HD(1,GPT,9C3F6E21-4B8A-4D57-A16E-2F903BC458D7,0x800,0x100000)/\\EFI\\BOOT\\BOOTAA64.EFI";

// The engine's VA_LIST path, which the typed front ends do not take.
UINTN
PrintThroughVaList (const CHAR16 *Format, ...)
{
  VA_LIST Marker;
  VA_START (Marker, Format);
  UINTN Count = EfiLibPrintV (Format, Marker);
  VA_END (Marker);
  return Count;
}

// Prints Label and the text of Path (display-only and shortcut switches as given), then frees
// the text. FALSE when there is no text.
BOOLEAN
PrintPath (const CHAR16 *Label, const EFI_DEVICE_PATH_PROTOCOL *Path, BOOLEAN DisplayOnly, BOOLEAN Shortcuts)
{
  CHAR16 *Text = Path != NULL ? DevicePathToText (Path, DisplayOnly, Shortcuts) : NULL;
  EfiLibPrint (u"%s: %s\n", Label, Text != NULL ? Text : u"<no text>");
  BOOLEAN Printed = Text != NULL;
  FreePool (Text);
  return Printed;
}

BOOLEAN
PrintFormats ()
{
  EFI_TIME Time = {};
  Time.Year     = 2024;
  Time.Month    = 2;
  Time.Day      = 29;
  Time.Hour     = 23;
  Time.Minute   = 5;

  EfiLibPrint (u"format decimal: [%5d] [%-5d] [%05d] [%+d] [% d] [%,d] [%d]\n", 42, 42, 42, 42, 42, 1234567,
               -2147483647 - 1);
  EfiLibPrint (u"format unsigned: [%u] [%x] [%X] [%08X] [%,u]\n", 4294967295u, 0xBEEFu, 0xBEEFu, 0xBEEFu,
               4000000000u);
  EfiLibPrint (u"format 64-bit: [%ld] [%lu] [%lx] [%,ld]\n", (INT64)-1234567890123LL,
               (UINT64)18446744073709551615ULL, (UINT64)0xFEDCBA9876543210ULL, (INT64)-9876543210LL);
  EfiLibPrint (u"format width: [%*d] [%-*d] [%.3d] [%5.3d]\n", (UINTN)6, 7, (UINTN)4, 8, 9, 10);
  EfiLibPrint (u"format strings: [%s] [%a] [%c] [%-6s] [%6a] [%.3s]\n", u"wide", "narrow", (UINTN)u'Z', u"left",
               "right", u"truncated");
  EfiLibPrint (u"format null: [%s] [%g]\n", (const CHAR16 *)NULL, (EFI_GUID *)NULL);
  EfiLibPrint (u"format guid: %g\n", &mGuid);
  EfiLibPrint (u"format time: %t\n", &Time);
  EfiLibPrint (u"format status: [%r] [%r] [%r] [%r]\n", EFI_SUCCESS, EFI_NOT_FOUND, EFI_WARN_DELETE_FAILURE,
               EFI_SECURITY_VIOLATION);
  PrintThroughVaList (u"format va_list: [%d] [%ld] [%s] [%a] [%r] [%5d] [%g]\n", -7, (INT64)1 << 40, u"wide",
                      "narrow", EFI_ABORTED, 42, &mGuid);
  EfiLibPrint (u"format count: %d\n", (INT32)UnicodeFormatCount (u"%5d|%s|%r", 1, u"abc", EFI_NOT_FOUND));

  CHAR16 Small[8];
  UINTN  Written = UnicodeFormatPrint (Small, sizeof (Small), u"%s", u"longer than the buffer");
  EfiLibPrint (u"format cut: [%s] %d\n", Small, (INT32)Written);
  return Written == ARRAY_SIZE (Small) - 1;
}

BOOLEAN
PrintDevicePaths (EFI_HANDLE ImageHandle)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromText (kPathText);
  if (Path == NULL) {
    EfiLibPrint (u"path: not parsed\n");
    return FALSE;
  }
  EfiLibPrint (u"path bytes: %d\n", (INT32)GetDevicePathSize (Path));
  BOOLEAN Passed = PrintPath (u"path text", Path, FALSE, FALSE);
  Passed &= PrintPath (u"path display", Path, TRUE, TRUE);
  CHAR16 *Text = DevicePathToText (Path, FALSE, FALSE);
  Passed &= Text != NULL && StrCmp (Text, kPathText) == 0;
  EfiLibPrint (u"path round trip: %a\n", Text != NULL && StrCmp (Text, kPathText) == 0 ? "same" : "different");
  FreePool (Text);
  FreePool (Path);

  EFI_DEVICE_PATH_PROTOCOL *File = BuildFileDevicePath (NULL, u"\\EFI\\TESTS\\X.EFI");
  Passed &= PrintPath (u"path file", File, FALSE, FALSE);
  FreePool (File);

  // The image's own paths: what the firmware under it gives.
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image))) {
    PrintPath (u"image file", Image->FilePath, FALSE, FALSE);
    PrintPath (u"image device", GetHandleDevicePath (Image->DeviceHandle), FALSE, TRUE);
  }
  return Passed;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  TestImage::Print (u"format test: started\r\n");
  BOOLEAN Passed = PrintFormats ();
  Passed &= PrintDevicePaths (ImageHandle);
  TestImage::Print (Passed ? u"format test: done\r\n" : u"format test: failed\r\n");
  return TestImage::Finish (ImageHandle, Passed ? EFI_SUCCESS : EFI_ABORTED);
}

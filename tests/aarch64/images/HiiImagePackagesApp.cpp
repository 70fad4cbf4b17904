// Test application: opens the HII package list protocol on its own image handle (the package
// list its image carries), registers that list with the HII database with the image handle as
// the driver handle, prints two of its strings in English and French and returns the English
// one as exit data. Built with HII_IMAGE_WITHOUT_PACKAGES it carries no package list and checks
// that its handle has no such protocol. Every line that depends on the firmware starts "hii ".
#include "TestSupport.h"

#include "HiiImagePackagesAppStrings.h"

#include <Protocol/HiiPackageList.h>
#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>

const CHAR8 *const gEfiCallerBaseName = "HiiImagePackagesApp";

using TestImage::Print;

namespace {

// Ends the run with Status: through ResetSystem for "-shutdown", else by Exit with ExitText (a
// pool copy, which the caller of StartImage frees) as exit data.
EFI_STATUS
End (EFI_HANDLE ImageHandle, EFI_STATUS Status, CHAR16 *ExitText)
{
  if (TestImage::HasSwitch (ImageHandle, u"-shutdown")) {
    FreePool (ExitText);
    return TestImage::Finish (ImageHandle, Status);
  }
  return gBS->Exit (ImageHandle, Status, ExitText != NULL ? StrSize (ExitText) : 0, ExitText);
}

EFI_HII_PACKAGE_LIST_HEADER *
OpenImagePackageList (EFI_HANDLE ImageHandle, EFI_STATUS *Status)
{
  EFI_HII_PACKAGE_LIST_HEADER *List = NULL;
  *Status = gBS->OpenProtocol (ImageHandle, &gEfiHiiPackageListProtocolGuid, (VOID **)&List, ImageHandle, NULL,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  return EFI_ERROR (*Status) ? NULL : List;
}

#if defined(HII_IMAGE_WITHOUT_PACKAGES)

EFI_STATUS
RunTest (EFI_HANDLE ImageHandle)
{
  EFI_STATUS Status;
  if (OpenImagePackageList (ImageHandle, &Status) == NULL && Status == EFI_UNSUPPORTED) {
    Print (u"hii image list: none\r\n");
    return End (ImageHandle, EFI_SUCCESS, NULL);
  }
  Print (u"hii image list: present, though the image carries none\r\n");
  return End (ImageHandle, EFI_ABORTED, NULL);
}

#else

// "hii image <Language>: <text>"; FALSE when the string is missing.
BOOLEAN
PrintString (EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language, const CHAR16 *LanguageText)
{
  CHAR16 *Text = HiiFetchString (Handle, StringId, Language);
  Print (u"hii image ");
  Print (LanguageText);
  Print (u": ");
  Print (Text != NULL ? Text : u"<no string>");
  Print (u"\r\n");
  FreePool (Text);
  return Text != NULL;
}

EFI_STATUS
RunTest (EFI_HANDLE ImageHandle)
{
  EFI_STATUS                   Status;
  EFI_HII_PACKAGE_LIST_HEADER *List = OpenImagePackageList (ImageHandle, &Status);
  if (List == NULL) {
    Print (u"hii image list: none\r\n");
    return End (ImageHandle, EFI_NOT_FOUND, NULL);
  }
  // The list as the build made it: its GUID, and the end package last.
  UINT32       Length = List->PackageLength;
  const UINT8 *Bytes  = (const UINT8 *)List;
  if (!CompareGuid (&List->PackageListGuid, &HiiImagePackagesAppStringsPackageListGuid) ||
      Length < sizeof (*List) + sizeof (UINT32) || ReadUnaligned32 (Bytes + Length - sizeof (UINT32)) != 0xDF000004) {
    Print (u"hii image list: not the list the image was built with\r\n");
    return End (ImageHandle, EFI_VOLUME_CORRUPTED, NULL);
  }
  Print (u"hii image list: found\r\n");
  if (EFI_ERROR (HiiLibInitialize ())) {
    Print (u"image packages test: no HII database\r\n");
    return End (ImageHandle, EFI_NOT_FOUND, NULL);
  }
  EFI_HII_HANDLE Handle = NULL;
  Status                = gHiiDatabase->NewPackageList (gHiiDatabase, List, ImageHandle, &Handle);
  if (EFI_ERROR (Status)) {
    Print (u"hii image list: refused by the database\r\n");
    return End (ImageHandle, Status, NULL);
  }
  Print (u"hii image list: registered\r\n");
  BOOLEAN Found    = PrintString (Handle, STR_IMAGE_GREETING, "en-US", u"en-US");
  Found           &= PrintString (Handle, STR_IMAGE_FIXED, "fr-FR", u"fr-FR");
  CHAR16 *ExitText = HiiFetchString (Handle, STR_IMAGE_GREETING, "en-US");
  HiiRemovePackageList (Handle);
  Found = Found && ExitText != NULL;
  Print (Found ? u"hii image: done\r\n" : u"hii image: failed\r\n");
  return End (ImageHandle, Found ? EFI_SUCCESS : EFI_NOT_FOUND, ExitText);
}

#endif

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  Print (u"image packages test: started\r\n");
  return RunTest (ImageHandle);
}

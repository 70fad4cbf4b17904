// The HII library's access to the HII database: package lists registered from compiled string
// and form packages, removed, listed and exported; the languages of a list; strings fetched in
// the best language and stored in every language.
//
// The image's start-up calls HiiLibInitialize once; every routine here uses the pointers it
// located (and locates them itself when that was not done).
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiFont.h>
#include <Protocol/HiiImage.h>
#include <Protocol/HiiString.h>

#include <support/print/PrintFormatCheck.h>

extern EFI_HII_DATABASE_PROTOCOL       *gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL         *gHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;   // NULL where the firmware has none
extern EFI_HII_FONT_PROTOCOL           *gHiiFont;            // NULL where the firmware has none
extern EFI_HII_IMAGE_PROTOCOL          *gHiiImage;           // NULL where the firmware has none

// Locates the HII database and string protocols (EFI_NOT_FOUND without them) and, when present,
// configuration routing, font and image. Calling it again locates them anew.
EFI_STATUS HiiLibInitialize ();

// TRUE when the database and string protocols are known (located now when they were not).
BOOLEAN HiiLibReady ();

// ---- Package lists ---------------------------------------------------------------------------

// Builds one package list of PackageListGuid from the packages and registers it on DeviceHandle
// (NULL for none). Each package is given as the compiled form: a UINT32 (little endian, read
// unaligned) holding the package's size plus 4, then the package itself. NULL when the packages
// hold no bytes, a size word is below 4, the list would exceed 4 GiB, memory runs out or the
// database refuses the list. PackageListGuid NULL is an assertion.
EFI_HII_HANDLE HiiAddPackageListArray (const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle,
                                       const VOID *const *Packages, UINTN PackageCount);

// HiiAddPackageList (Guid, DeviceHandle, Package1, Package2, ..., NULL): the packages end at the
// first NULL.
template <typename... Packages>
inline EFI_HII_HANDLE
HiiAddPackageList (const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, Packages... Package)
{
  const VOID *List[] = { PrintDetail::NullEndedEntry<const VOID *> (Package)..., NULL };
  UINTN       Count  = 0;
  while (List[Count] != NULL) {
    Count++;
  }
  return HiiAddPackageListArray (PackageListGuid, DeviceHandle, List, Count);
}

// The registered list of HiiHandle as ExportPackageLists gives it, in new pool memory (*Size
// bytes, PackageLength checked against them). The export's status on failure; EFI_NOT_FOUND for
// an empty export, EFI_OUT_OF_RESOURCES, EFI_VOLUME_CORRUPTED for a header that does not fit.
EFI_STATUS HiiExportPackageListAlloc (EFI_HII_HANDLE HiiHandle, EFI_HII_PACKAGE_LIST_HEADER **List, UINTN *Size);

// Removes the list; a NULL handle or a refusal is an assertion.
VOID HiiRemovePackageList (EFI_HII_HANDLE HiiHandle);

// Every registered list's handle in a pool array ended by a NULL handle; NULL when there is none
// or on failure. The caller frees it.
EFI_HII_HANDLE *HiiListAllHandles ();

// A copy of the first form-set op-code of every forms package of the list, back to back, in
// new pool memory. EFI_NOT_FOUND (*Buffer NULL, *BufferSize 0) without a form set;
// EFI_OUT_OF_RESOURCES when memory ran out (with what was collected so far); else the export's
// status.
EFI_STATUS HiiCollectFormSetOpCodes (EFI_HII_HANDLE HiiHandle, UINT8 **Buffer, UINTN *BufferSize);

// ---- Languages and strings -------------------------------------------------------------------

// The list's ';'-separated ASCII languages in new pool memory, or NULL. A NULL handle is an
// assertion.
CHAR8 *HiiListLanguages (EFI_HII_HANDLE HiiHandle);

// A pool copy of string StringId in the best language: Language (when given), else
// "PlatformLang", else the list's first language. NULL when the list or the string is missing.
// A NULL handle or StringId 0 is an assertion. The caller frees the copy.
EFI_STRING HiiFetchString (EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language = NULL);

// The language HiiFetchString fetches in for Language: one of the list's languages as a pool
// copy, or NULL when the list has none. A NULL handle is an assertion. The caller frees it.
CHAR8 *HiiBestLanguage (EFI_HII_HANDLE HiiHandle, const CHAR8 *Language = NULL);

// A pool copy of string StringId in exactly Language (no other language tried), or NULL. A NULL
// handle or language, or StringId 0, is an assertion. The caller frees the copy.
EFI_STRING HiiFetchStringIn (EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language);

// Stores String as string StringId (0: a new string) in every language of Languages, or without
// Languages in every language of the list but those beginning "x-UEFI". Returns the string's id,
// or 0 when a language failed. A replaced string that fails in one language gets its earlier
// text back in the languages already changed; a new string that fails after its first language
// cannot be taken back and is reported on the debug log. A NULL handle or string is an
// assertion.
EFI_STRING_ID HiiStoreString (EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *String,
                              const CHAR8 *Languages = NULL);

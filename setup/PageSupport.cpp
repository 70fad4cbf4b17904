// What every page uses: the vendor device path of its handle, the storage-less configuration
// access, the class-GUID filter and the texts copied from other package lists.
#include "Setup.h"

#include <hii/HiiLib.h>

#include <support/DebugLib.h>

#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// A form-set op-code: header (2), GUID (16), title (2), help (2), flags (1), class GUIDs.
constexpr UINTN kFormSetFixedSize = 23;

}  // namespace

// The result is returned by value. The caller has to keep it in storage that lives as long as the
// page's handle, because installing a protocol records the pointer and not the contents.
SETUP_VENDOR_DEVICE_PATH
SetupVendorDevicePath (const EFI_GUID &Guid)
{
  SETUP_VENDOR_DEVICE_PATH Path = {};
  Path.Header.Type              = HARDWARE_DEVICE_PATH;
  Path.Header.SubType           = HW_VENDOR_DP;
  // The length covers the vendor node alone: 4 header bytes and 16 GUID bytes make 20, the offset
  // of End. The high length byte stays 0 from the initializer.
  Path.Header.Length[0]         = (UINT8)offsetof (SETUP_VENDOR_DEVICE_PATH, End);
  Path.Guid                     = Guid;
  Path.End.Type                 = END_DEVICE_PATH_TYPE;
  Path.End.SubType              = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Path.End.Length[0]            = END_DEVICE_PATH_LENGTH;
  return Path;
}

VOID
SetupPageRefused (const CHAR8 *PageName, EFI_HANDLE *DriverHandle, VOID *DevicePath, VOID *ConfigAccess)
{
  DEBUG ((DEBUG_ERROR, "Talvane: the HII database refused the %a page\n", PageName));
  // The interface pointers must be the ones given at installation, or the firmware finds nothing
  // to remove. With its last protocol gone the handle ceases to exist, which is why the caller's
  // copy is cleared.
  gBS->UninstallMultipleProtocolInterfaces (*DriverHandle, &gEfiDevicePathProtocolGuid, DevicePath,
                                            &gEfiHiiConfigAccessProtocolGuid, ConfigAccess, NULL);
  *DriverHandle = NULL;
}

EFI_HII_HANDLE
SetupPageInstall (const CHAR8 *PageName, const EFI_GUID *FormSetGuid, EFI_HANDLE *DriverHandle, VOID *DevicePath,
                  EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccess, UINT8 *(*BuildForms) (), const UINT8 *Strings)
{
  *DriverHandle     = NULL;
  // A NULL handle on entry asks the firmware for a new one. This comes before the package list
  // because the list is registered on that handle.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (DriverHandle, &gEfiDevicePathProtocolGuid, DevicePath,
                                                              &gEfiHiiConfigAccessProtocolGuid, ConfigAccess, NULL);
  ASSERT_EFI_ERROR (Status);
  UINT8 *Forms = BuildForms ();
  ASSERT (Forms != NULL);
  EFI_HII_HANDLE HiiHandle = HiiAddPackageList (FormSetGuid, *DriverHandle, Forms, Strings);
  // The forms belong to this function and are freed whether or not the list was accepted; Strings
  // stays the caller's.
  FreePool (Forms);
  if (HiiHandle == NULL) {
    SetupPageRefused (PageName, DriverHandle, DevicePath, ConfigAccess);
  }
  return HiiHandle;
}

// Progress pointing at the start of Request tells the caller that nothing was processed. Results
// is left unwritten, and a NULL Request is let through, unlike the NULL Configuration in
// FakeRouteConfig.
EFI_STATUS EFIAPI
FakeExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
                   EFI_STRING *Results)
{
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Request);
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeRouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Configuration);
  return EFI_NOT_FOUND;
}

// Walks the collected op-codes by their own lengths. The outputs are written only on a match, so
// they keep their old values when FALSE is returned.
BOOLEAN
FormSetHasClassGuid (EFI_HII_HANDLE HiiHandle, const EFI_GUID *ClassGuid, EFI_STRING_ID *Title, EFI_STRING_ID *Help,
                     EFI_GUID *FormSetGuid)
{
  UINT8 *Buffer = NULL;
  UINTN  Size   = 0;
  if (EFI_ERROR (HiiCollectFormSetOpCodes (HiiHandle, &Buffer, &Size))) {
    FreePool (Buffer);
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Offset = 0; Offset + sizeof (EFI_IFR_OP_HEADER) <= Size;) {
    const UINT8 *OpCode = Buffer + Offset;
    // The low seven bits are the length and the top bit marks a scope. A second byte of 0xA7 gives
    // 39, a form set with one class GUID (23 + 16).
    UINTN        Length = OpCode[1] & 0x7F;
    // A length below the header size could stop the walk from advancing, and one past the end
    // would read outside the buffer.
    if (Length < sizeof (EFI_IFR_OP_HEADER) || Offset + Length > Size) {
      break;
    }
    Offset += Length;
    if (Length < kFormSetFixedSize) {
      continue;
    }
    UINTN Count = OpCode[22] & 3;
    // The count from the flags is also held to the op-code's length: with a count of 2 and a
    // length of 39, the second GUID would end at 55 and is not read.
    for (UINTN Index = 0; Index < Count && kFormSetFixedSize + (Index + 1) * sizeof (EFI_GUID) <= Length; Index++) {
      if (CompareMem (OpCode + kFormSetFixedSize + Index * sizeof (EFI_GUID), ClassGuid, sizeof (EFI_GUID)) != 0) {
        continue;
      }
      if (Title != NULL) {
        // Copied bytewise, since op-code fields need not be aligned.
        CopyMem (Title, OpCode + 18, sizeof (*Title));
      }
      if (Help != NULL) {
        CopyMem (Help, OpCode + 20, sizeof (*Help));
      }
      if (FormSetGuid != NULL) {
        CopyMem (FormSetGuid, OpCode + 2, sizeof (*FormSetGuid));
      }
      Found = TRUE;
      // Leaves only the GUID loop; the walk goes on, so a later matching form set overwrites the
      // outputs.
      break;
    }
  }
  FreePool (Buffer);
  return Found;
}

CHAR16 *
DriverDevicePathText (EFI_HII_HANDLE HiiHandle)
{
  EFI_HANDLE DriverHandle = NULL;
  if (EFI_ERROR (gHiiDatabase->GetPackageListHandle (gHiiDatabase, HiiHandle, &DriverHandle)) || DriverHandle == NULL) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (DriverHandle, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == NULL) {
    return NULL;
  }
  return DevicePathToText (Path, FALSE, FALSE);
}

// Hands out the id at once but only holds a copy of the text, so a form can be built with the id
// before SetupPoolFlush stores the string.
EFI_STRING_ID
SetupPoolString (SETUP_STRING_POOL *Pool, const CHAR16 *Text)
{
  if (Pool->Handle == NULL || Text == NULL) {
    return 0;
  }
  // With First 0x100 and Last 0x103, the fifth string finds Next at 0x104 and is stored at once
  // under a new id. Next is 0 after a range ending at 0xFFFF wraps.
  if (Pool->Next == 0 || Pool->Next > Pool->Last) {
    return HiiStoreString (Pool->Handle, 0, Text);
  }
  UINTN Count = (UINTN)(Pool->Last - Pool->First) + 1;
  if (Pool->Pending == NULL) {
    Pool->Pending = static_cast<CHAR16 **> (AllocateZeroPool (Count * sizeof (CHAR16 *)));
  }
  CHAR16 *Copy = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Text), Text));
  // Next has not moved yet, so a failed allocation uses up no id. A Pending array that was
  // obtained stays for the next call.
  if (Pool->Pending == NULL || Copy == NULL) {
    FreePool (Copy);
    return 0;
  }
  UINTN Slot = (UINTN)(Pool->Next - Pool->First);
  FreePool (Pool->Pending[Slot]);
  Pool->Pending[Slot] = Copy;
  // With First 0x100 and Next 0x102, the text went into slot 2, 0x102 is returned and Next becomes
  // 0x103.
  return Pool->Next++;
}

// The text still belongs to the pool, and the pointer is good only until the next flush, reset or
// release.
const CHAR16 *
SetupPoolPendingText (const SETUP_STRING_POOL *Pool, EFI_STRING_ID Id)
{
  if (Pool->Pending == NULL || Id < Pool->First || Id >= Pool->Next) {
    return NULL;
  }
  return Pool->Pending[Id - Pool->First];
}

// Next is left alone, so ids already handed out stay taken and later strings continue after them.
// The array is kept with its slots empty, which makes a second flush harmless.
VOID
SetupPoolFlush (SETUP_STRING_POOL *Pool)
{
  if (Pool->Pending == NULL) {
    return;
  }
  for (UINTN Slot = 0; Slot < (UINTN)(Pool->Last - Pool->First) + 1; Slot++) {
    if (Pool->Pending[Slot] != NULL) {
      HiiStoreString (Pool->Handle, (EFI_STRING_ID)(Pool->First + Slot), Pool->Pending[Slot]);
      FreePool (Pool->Pending[Slot]);
      Pool->Pending[Slot] = NULL;
    }
  }
}

VOID
SetupPoolReset (SETUP_STRING_POOL *Pool)
{
  if (Pool->Pending != NULL) {
    for (UINTN Slot = 0; Slot < (UINTN)(Pool->Last - Pool->First) + 1; Slot++) {
      FreePool (Pool->Pending[Slot]);
      Pool->Pending[Slot] = NULL;
    }
  }
  // Strings already stored remain in the database until a later flush overwrites their ids.
  Pool->Next = Pool->First;
}

VOID
SetupPoolRelease (SETUP_STRING_POOL *Pool)
{
  // The reset comes first because it frees the texts through the array, which is freed next. The
  // cleared Handle then makes SetupPoolString return 0.
  SetupPoolReset (Pool);
  FreePool (Pool->Pending);
  *Pool = {};
}

EFI_STRING_ID
CopyStringFromList (SETUP_STRING_POOL *Pool, EFI_HII_HANDLE Source, EFI_STRING_ID Id, EFI_STRING_ID Missing)
{
  EFI_STRING Text = Id != 0 ? HiiFetchString (Source, Id) : NULL;
  if (Text == NULL && Pool->Handle != NULL) {
    // Missing is read from the database and not from Pending, so it has to be a string already
    // stored in the package.
    Text = HiiFetchString (Pool->Handle, Missing);
  }
  if (Text == NULL) {
    return 0;
  }
  EFI_STRING_ID NewId = SetupPoolString (Pool, Text);
  FreePool (Text);
  return NewId;
}

// Keyboard layouts: every layout of every keyboard package in the database, found by GUID, and
// the current layout, whose change is signalled to the keyboard-layout event group.
#include "devices/hii/HiiInternal.h"

namespace hostfw::hii {

namespace {

struct LAYOUT {
  EFI_GUID Guid;
  Bytes    Data;   // LayoutLength bytes
};

std::optional<EFI_GUID> &
CurrentLayout ()
{
  static std::optional<EFI_GUID> *Current = new std::optional<EFI_GUID>;
  return *Current;
}

// Every layout in the database, in the order of lists and packages (checked when registered).
std::vector<LAYOUT>
AllLayouts ()
{
  std::vector<LAYOUT> Layouts;
  for (const PACKAGE_LIST *List : AllPackageLists ()) {
    for (const PACKAGE &Package : List->Packages) {
      if (Package.Type () != EFI_HII_PACKAGE_KEYBOARD_LAYOUT) {
        continue;
      }
      const UINT8 *Data   = Package.Data ().data ();
      size_t       Offset = sizeof (EFI_HII_KEYBOARD_PACKAGE_HDR);
      for (UINT16 Index = 0, Count = LeRead16 (Data + 4); Index < Count; Index++) {
        UINT16 Length = LeRead16 (Data + Offset);
        LAYOUT Layout;
        std::memcpy (&Layout.Guid, Data + Offset + 2, sizeof (EFI_GUID));
        Layout.Data.assign (Data + Offset, Data + Offset + Length);
        Layouts.push_back (std::move (Layout));
        Offset += Length;
      }
    }
  }
  return Layouts;
}

std::optional<LAYOUT>
FindLayout (const EFI_GUID &Guid)
{
  for (LAYOUT &Layout : AllLayouts ()) {
    if (std::memcmp (&Layout.Guid, &Guid, sizeof (EFI_GUID)) == 0) {
      return std::move (Layout);
    }
  }
  return std::nullopt;
}

}  // namespace

EFI_STATUS EFIAPI
HiiFindKeyboardLayouts (const EFI_HII_DATABASE_PROTOCOL *This, UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer)
{
  if (KeyGuidBufferLength == nullptr || (*KeyGuidBufferLength != 0 && KeyGuidBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_GUID> Guids;
  for (const LAYOUT &Layout : AllLayouts ()) {
    bool Known = std::any_of (Guids.begin (), Guids.end (), [&Layout] (const EFI_GUID &Guid) {
      return std::memcmp (&Guid, &Layout.Guid, sizeof (EFI_GUID)) == 0;
    });
    if (!Known) {
      Guids.push_back (Layout.Guid);
    }
  }
  if (Guids.empty ()) {
    return EFI_NOT_FOUND;
  }
  // The length is a UINT16: past 4095 layouts only the first 4095 are reported.
  size_t Count  = std::min<size_t> (Guids.size (), 0xFFFF / sizeof (EFI_GUID));
  UINT16 Needed = (UINT16)(Count * sizeof (EFI_GUID));
  if (*KeyGuidBufferLength < Needed) {
    *KeyGuidBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy (KeyGuidBuffer, Guids.data (), Needed);
  *KeyGuidBufferLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiGetKeyboardLayout (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid, UINT16 *KeyboardLayoutLength,
                      EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout)
{
  if (KeyboardLayoutLength == nullptr || (*KeyboardLayoutLength != 0 && KeyboardLayout == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (KeyGuid == nullptr && !CurrentLayout ()) {
    return EFI_NOT_FOUND;
  }
  std::optional<LAYOUT> Layout = FindLayout (KeyGuid != nullptr ? *KeyGuid : *CurrentLayout ());
  if (!Layout) {
    return EFI_NOT_FOUND;
  }
  UINT16 Needed = (UINT16)Layout->Data.size ();
  if (*KeyboardLayoutLength < Needed) {
    *KeyboardLayoutLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy (KeyboardLayout, Layout->Data.data (), Needed);
  *KeyboardLayoutLength = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiSetKeyboardLayout (const EFI_HII_DATABASE_PROTOCOL *This, const EFI_GUID *KeyGuid)
{
  if (KeyGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!FindLayout (*KeyGuid)) {
    return EFI_NOT_FOUND;
  }
  std::optional<EFI_GUID> &Current = CurrentLayout ();
  if (Current && std::memcmp (&*Current, KeyGuid, sizeof (EFI_GUID)) == 0) {
    return EFI_SUCCESS;
  }
  Current = *KeyGuid;
  SignalEventGroup (gEfiHiiKeyBoardLayoutGuid);
  return EFI_SUCCESS;
}

void
KeyboardReset ()
{
  CurrentLayout ().reset ();
}

}  // namespace hostfw::hii

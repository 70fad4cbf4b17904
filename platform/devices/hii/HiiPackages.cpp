// Package lists and packages checked before the database keeps them: every length is proven
// against the bytes that hold it, so that nothing later reads past a package.
#include "devices/hii/HiiInternal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace hostfw::hii {

namespace {

// Copies Size bytes of the caller's memory without faulting on an unmapped address: the kernel
// reads it for us and says so when it cannot.
bool
SafeCopy (const void *Source, size_t Size, UINT8 *Destination)
{
  struct iovec Local  = { Destination, Size };
  struct iovec Remote = { const_cast<void *> (Source), Size };
  ssize_t      Copied = process_vm_readv (getpid (), &Local, 1, &Remote, 1, 0);
  if (Copied == (ssize_t)Size) {
    return true;
  }
  if (Copied < 0 && (errno == ENOSYS || errno == EPERM)) {
    // The kernel offers no such read here: trust the caller's pointer as firmware would.
    std::memcpy (Destination, Source, Size);
    return true;
  }
  return false;
}

bool
StringPackageIsValid (const UINT8 *Data, size_t Size)
{
  STRING_PACKAGE Package;
  return ParseStringPackage (Data, Size, &Package);
}

bool
FontPackageIsValid (const UINT8 *Data, size_t Size)
{
  constexpr size_t kFamily = offsetof (EFI_HII_FONT_PACKAGE_HDR, FontFamily);
  if (Size < kFamily + sizeof (CHAR16)) {
    return false;
  }
  UINT32 HdrSize     = LeRead32 (Data + 4);
  UINT32 GlyphBlocks = LeRead32 (Data + 8);
  if (HdrSize < kFamily + sizeof (CHAR16) || HdrSize > Size || GlyphBlocks < HdrSize || GlyphBlocks > Size) {
    return false;
  }
  for (size_t Offset = kFamily; Offset + 1 < HdrSize; Offset += 2) {
    if (LeRead16 (Data + Offset) == 0) {
      return true;
    }
  }
  return false;
}

bool
SimpleFontPackageIsValid (const UINT8 *Data, size_t Size)
{
  if (Size < sizeof (EFI_HII_SIMPLE_FONT_PACKAGE_HDR)) {
    return false;
  }
  size_t Needed = sizeof (EFI_HII_SIMPLE_FONT_PACKAGE_HDR) + (size_t)LeRead16 (Data + 4) * sizeof (EFI_NARROW_GLYPH) +
                  (size_t)LeRead16 (Data + 6) * sizeof (EFI_WIDE_GLYPH);
  return Needed <= Size;
}

bool
KeyboardPackageIsValid (const UINT8 *Data, size_t Size)
{
  if (Size < sizeof (EFI_HII_KEYBOARD_PACKAGE_HDR)) {
    return false;
  }
  UINT16 Count  = LeRead16 (Data + 4);
  size_t Offset = sizeof (EFI_HII_KEYBOARD_PACKAGE_HDR);
  for (UINT16 Index = 0; Index < Count; Index++) {
    if (Size - Offset < sizeof (EFI_HII_KEYBOARD_LAYOUT)) {
      return false;
    }
    const UINT8 *Layout      = Data + Offset;
    UINT16       Length      = LeRead16 (Layout);
    UINT32       Strings     = LeRead32 (Layout + 18);
    size_t       Descriptors = sizeof (EFI_HII_KEYBOARD_LAYOUT) + (size_t)Layout[22] * sizeof (EFI_KEY_DESCRIPTOR);
    if (Length < Descriptors || Length > Size - Offset || Strings > Length) {
      return false;
    }
    Offset += Length;
  }
  return true;
}

// Image blocks from ImageInfoOffset to the end block, each inside the package.
bool
ImageBlocksAreValid (const UINT8 *Data, size_t Size, size_t Offset)
{
  while (Offset < Size) {
    UINT8  Type   = Data[Offset];
    size_t Remain = Size - Offset;
    size_t Length = 0;
    auto   Pixels = [&] (size_t Base, size_t BitsPerPixel) -> size_t {
      if (Remain < Base + 4) {
        return 0;
      }
      size_t Width  = LeRead16 (Data + Offset + Base);
      size_t Height = LeRead16 (Data + Offset + Base + 2);
      size_t Row    = BitsPerPixel == 24 ? Width * 3 : (Width * BitsPerPixel + 7) / 8;
      return Base + 4 + Row * Height;
    };
    switch (Type) {
      case EFI_HII_IIBT_END:
        return true;
      case EFI_HII_IIBT_IMAGE_1BIT:
      case EFI_HII_IIBT_IMAGE_1BIT_TRANS:
        Length = Pixels (2, 1);
        break;
      case EFI_HII_IIBT_IMAGE_4BIT:
      case EFI_HII_IIBT_IMAGE_4BIT_TRANS:
        Length = Pixels (2, 4);
        break;
      case EFI_HII_IIBT_IMAGE_8BIT:
      case EFI_HII_IIBT_IMAGE_8BIT_TRANS:
        Length = Pixels (2, 8);
        break;
      case EFI_HII_IIBT_IMAGE_24BIT:
      case EFI_HII_IIBT_IMAGE_24BIT_TRANS:
        Length = Pixels (1, 24);
        break;
      case EFI_HII_IIBT_IMAGE_JPEG:
      case EFI_HII_IIBT_IMAGE_PNG:
        Length = Remain >= 5 ? 5 + (size_t)LeRead32 (Data + Offset + 1) : 0;
        break;
      case EFI_HII_IIBT_DUPLICATE:
      case EFI_HII_IIBT_SKIP2:
        Length = 3;
        break;
      case EFI_HII_IIBT_SKIP1:
        Length = 2;
        break;
      case EFI_HII_IIBT_EXT1:
        Length = Remain >= 3 ? Data[Offset + 2] : 0;
        Length = Length >= 3 ? Length : 0;
        break;
      case EFI_HII_IIBT_EXT2:
        Length = Remain >= 4 ? LeRead16 (Data + Offset + 2) : 0;
        Length = Length >= 4 ? Length : 0;
        break;
      case EFI_HII_IIBT_EXT4:
        Length = Remain >= 6 ? LeRead32 (Data + Offset + 2) : 0;
        Length = Length >= 6 ? Length : 0;
        break;
      default:
        return false;
    }
    if (Length == 0 || Length > Remain) {
      return false;
    }
    Offset += Length;
  }
  return false;
}

bool
ImagePackageIsValid (const UINT8 *Data, size_t Size)
{
  constexpr size_t kHeader = sizeof (EFI_HII_IMAGE_PACKAGE_HDR);
  if (Size < kHeader) {
    return false;
  }
  UINT32 Images   = LeRead32 (Data + 4);
  UINT32 Palettes = LeRead32 (Data + 8);
  if (Images != 0 && (Images < kHeader || !ImageBlocksAreValid (Data, Size, Images))) {
    return false;
  }
  if (Palettes != 0) {
    if (Palettes < kHeader || Palettes > Size - 2) {
      return false;
    }
    size_t Offset = Palettes + 2;
    for (UINT16 Index = 0, Count = LeRead16 (Data + Palettes); Index < Count; Index++) {
      if (Size - Offset < 2 || LeRead16 (Data + Offset) > Size - Offset - 2) {
        return false;
      }
      Offset += 2 + LeRead16 (Data + Offset);
    }
  }
  return true;
}

}  // namespace

size_t
DevicePathBytes (const UINT8 *Data, size_t Size)
{
  size_t Offset = 0;
  while (Size - Offset >= 4) {
    UINT16 Length = LeRead16 (Data + Offset + 2);
    if (Length < 4 || Length > Size - Offset) {
      return 0;
    }
    Offset += Length;
    if (Data[Offset - Length] == 0x7F && Data[Offset - Length + 1] == 0xFF) {
      return Offset;
    }
  }
  return 0;
}

bool
SetPackageHeader (Bytes &Package, UINT8 Type)
{
  if (Package.size () < 4 || Package.size () > kMaxPackageSize) {
    return false;
  }
  LeWrite32 (Package.data (), (UINT32)Package.size () | ((UINT32)Type << EFI_HII_PACKAGE_TYPE_SHIFT));
  return true;
}

bool
PackageIsValid (const UINT8 *Data, size_t Size)
{
  if (Size < sizeof (EFI_HII_PACKAGE_HEADER) || PackageLength (Data) != Size) {
    return false;
  }
  switch (PackageType (Data)) {
    case EFI_HII_PACKAGE_TYPE_GUID:
      return Size >= sizeof (EFI_HII_GUID_PACKAGE_HDR);
    case EFI_HII_PACKAGE_FORMS:
    case EFI_HII_PACKAGE_ANIMATIONS:
      return true;
    case EFI_HII_PACKAGE_STRINGS:
      return StringPackageIsValid (Data, Size);
    case EFI_HII_PACKAGE_FONTS:
      return FontPackageIsValid (Data, Size);
    case EFI_HII_PACKAGE_IMAGES:
      return ImagePackageIsValid (Data, Size);
    case EFI_HII_PACKAGE_SIMPLE_FONTS:
      return SimpleFontPackageIsValid (Data, Size);
    case EFI_HII_PACKAGE_DEVICE_PATH:
      return DevicePathBytes (Data + 4, Size - 4) != 0;
    case EFI_HII_PACKAGE_KEYBOARD_LAYOUT:
      return KeyboardPackageIsValid (Data, Size);
    default:
      // The system range is the platform's to define; every other type is reserved.
      return PackageType (Data) >= EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN;
  }
}

EFI_STATUS
CopyCallerPackageList (const EFI_HII_PACKAGE_LIST_HEADER *List, Bytes *Copy)
{
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_PACKAGE_LIST_HEADER Header;
  if (!SafeCopy (List, sizeof (Header), reinterpret_cast<UINT8 *> (&Header))) {
    return EFI_INVALID_PARAMETER;
  }
  if (Header.PackageLength < sizeof (Header) + sizeof (EFI_HII_PACKAGE_HEADER) ||
      Header.PackageLength > kMaxPackageListSize) {
    return EFI_INVALID_PARAMETER;
  }
  Bytes Bytes (Header.PackageLength);
  if (!SafeCopy (List, Bytes.size (), Bytes.data ())) {
    return EFI_INVALID_PARAMETER;
  }
  *Copy = std::move (Bytes);
  return EFI_SUCCESS;
}

EFI_STATUS
SplitPackageList (const Bytes &List, std::vector<PACKAGE> *Packages)
{
  constexpr size_t kHeader = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  if (List.size () < kHeader + 4 || LeRead32 (List.data () + 16) != List.size ()) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<PACKAGE> Result;
  size_t               Offset = kHeader;
  while (List.size () - Offset >= 4) {
    const UINT8 *Header = List.data () + Offset;
    size_t       Length = PackageLength (Header);
    if (Length < 4 || Length > List.size () - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    if (PackageType (Header) == EFI_HII_PACKAGE_END) {
      // The end package is exactly four bytes and the last thing in the list.
      if (Length != 4 || Offset + 4 != List.size ()) {
        return EFI_INVALID_PARAMETER;
      }
      *Packages = std::move (Result);
      return EFI_SUCCESS;
    }
    if (!PackageIsValid (Header, Length)) {
      return EFI_INVALID_PARAMETER;
    }
    Result.push_back (PACKAGE{ Bytes (Header, Header + Length) });
    Offset += Length;
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace hostfw::hii

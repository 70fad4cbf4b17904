// The HII package list protocol of a loaded image: the package list a host image carries in its
// HII_IMAGE_SECTION_NAME section, found in the image file and installed on the image's handle.
#include "devices/hii/HiiInternal.h"

#include <elf.h>

#include <map>
#include <memory>

namespace hostfw::hii {

namespace {

// Each image's installed copy; the protocol's interface points into it.
std::map<EFI_HANDLE, std::unique_ptr<Bytes>> &
InstalledLists ()
{
  static auto *Lists = new std::map<EFI_HANDLE, std::unique_ptr<Bytes>>;
  return *Lists;
}

bool
InBounds (UINT64 Offset, UINT64 Size, size_t Limit)
{
  return Offset <= Limit && Size <= Limit - Offset;
}

}  // namespace

void
ImagePackageListsReset ()
{
  InstalledLists ().clear ();
}

}  // namespace hostfw::hii

namespace hostfw {

using namespace hii;

bool
HiiFindImagePackageList (const void *File, size_t FileSize, const UINT8 **List, size_t *Size)
{
  const UINT8 *Bytes = static_cast<const UINT8 *> (File);
  if (File == nullptr || FileSize < sizeof (Elf64_Ehdr) || std::memcmp (Bytes, ELFMAG, SELFMAG) != 0 ||
      Bytes[EI_CLASS] != ELFCLASS64 || Bytes[EI_DATA] != ELFDATA2LSB) {
    return false;
  }
  Elf64_Ehdr Header;
  std::memcpy (&Header, Bytes, sizeof (Header));
  if (Header.e_shentsize != sizeof (Elf64_Shdr) || Header.e_shstrndx >= Header.e_shnum ||
      !InBounds (Header.e_shoff, (UINT64)Header.e_shnum * sizeof (Elf64_Shdr), FileSize)) {
    return false;
  }
  auto Section = [&] (size_t Index) {
    Elf64_Shdr Entry;
    std::memcpy (&Entry, Bytes + Header.e_shoff + Index * sizeof (Elf64_Shdr), sizeof (Entry));
    return Entry;
  };
  Elf64_Shdr Names = Section (Header.e_shstrndx);
  if (Names.sh_type != SHT_STRTAB || !InBounds (Names.sh_offset, Names.sh_size, FileSize)) {
    return false;
  }
  constexpr size_t kNameSize = sizeof (HII_IMAGE_SECTION_NAME);   // the NUL included
  for (size_t Index = 0; Index < Header.e_shnum; Index++) {
    Elf64_Shdr Entry = Section (Index);
    if (Entry.sh_name >= Names.sh_size || Names.sh_size - Entry.sh_name < kNameSize ||
        std::memcmp (Bytes + Names.sh_offset + Entry.sh_name, HII_IMAGE_SECTION_NAME, kNameSize) != 0) {
      continue;
    }
    if (Entry.sh_type != SHT_PROGBITS || !InBounds (Entry.sh_offset, Entry.sh_size, FileSize)) {
      return false;
    }
    *List = Bytes + Entry.sh_offset;
    *Size = Entry.sh_size;
    return true;
  }
  return false;
}

EFI_STATUS
HiiInstallImagePackageList (EFI_HANDLE ImageHandle, const void *List, size_t Size)
{
  if (ImageHandle == nullptr || !HandleIsValid (ImageHandle) || List == nullptr ||
      Size < sizeof (EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Length = LeRead32 (static_cast<const UINT8 *> (List) + 16);
  if (Length > Size || Length > kMaxPackageListSize) {
    return EFI_INVALID_PARAMETER;
  }
  auto                 Copy = std::make_unique<Bytes> (static_cast<const UINT8 *> (List), static_cast<const UINT8 *> (List) + Length);
  std::vector<PACKAGE> Packages;
  EFI_STATUS           Status = SplitPackageList (*Copy, &Packages);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  auto Known = InstalledLists ().find (ImageHandle);
  if (Known != InstalledLists ().end ()) {
    VOID *Interface = nullptr;
    CoreHandleProtocol (ImageHandle, &gEfiHiiPackageListProtocolGuid, &Interface);
    if (Interface == Known->second->data ()) {
      return EFI_INVALID_PARAMETER;
    }
    InstalledLists ().erase (Known);   // a handle that went away without uninstalling
  }
  EFI_HANDLE Handle = ImageHandle;
  Status            = CoreInstallProtocolInterface (&Handle, &gEfiHiiPackageListProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    Copy->data ());
  if (EFI_ERROR (Status)) {
    return Status;
  }
  InstalledLists ()[ImageHandle] = std::move (Copy);
  return EFI_SUCCESS;
}

void
HiiUninstallImagePackageList (EFI_HANDLE ImageHandle)
{
  auto Entry = InstalledLists ().find (ImageHandle);
  if (Entry == InstalledLists ().end ()) {
    return;
  }
  EFI_STATUS Status = CoreUninstallProtocolInterface (ImageHandle, &gEfiHiiPackageListProtocolGuid, Entry->second->data ());
  // A protocol still in use keeps its bytes: freeing them would leave the users a dangling list.
  if (!EFI_ERROR (Status) || !HandleIsValid (ImageHandle)) {
    InstalledLists ().erase (Entry);
  }
}

EFI_STATUS
HiiImageLoaded (EFI_HANDLE ImageHandle, const void *File, size_t FileSize)
{
  const UINT8 *List     = nullptr;
  size_t       ListSize = 0;
  if (!HiiFindImagePackageList (File, FileSize, &List, &ListSize)) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = HiiInstallImagePackageList (ImageHandle, List, ListSize);
  if (EFI_ERROR (Status)) {
    DebugLog ("LoadImage %s: its HII package list is not valid", ImageName (ImageHandle).c_str ());
  }
  return Status;
}

}  // namespace hostfw

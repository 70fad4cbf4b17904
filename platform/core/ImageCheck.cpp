// The checks of a host image before it is mapped: an ELF shared object for this machine whose
// headers, segments, dynamic section and note are whole and consistent, so that neither hostfw nor
// the dynamic loader reads outside the file.
#include "ImageInternal.h"

#include <Host/HostAbi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <elf.h>

namespace hostfw {

namespace {

constexpr UINT64 kMaxImageSpan = 64u << 20;   // the mapped image
constexpr UINT64 kPageSize     = EFI_PAGE_SIZE;

#if defined(__x86_64__)
constexpr UINT16 kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr UINT16 kHostMachine = EM_AARCH64;
#endif


bool
InRange (UINT64 Offset, UINT64 Size, UINT64 Limit)
{
  return Offset <= Limit && Size <= Limit - Offset;
}

// The loadable segments with a virtual address range holding [Address, Address + Size).
const Elf64_Phdr *
SegmentOf (const std::vector<const Elf64_Phdr *> &Loads, UINT64 Address, UINT64 Size)
{
  for (const Elf64_Phdr *Load : Loads) {
    if (Address >= Load->p_vaddr && InRange (Address - Load->p_vaddr, Size, Load->p_memsz)) {
      return Load;
    }
  }
  return nullptr;
}

// File bytes at a virtual address, when the file holds them.
const UINT8 *
FileBytesAt (std::span<const UINT8> Bytes, const std::vector<const Elf64_Phdr *> &Loads, UINT64 Address,
             UINT64 Size)
{
  const Elf64_Phdr *Load = SegmentOf (Loads, Address, Size);
  if (Load == nullptr || !InRange (Address - Load->p_vaddr, Size, Load->p_filesz)) {
    return nullptr;
  }
  return Bytes.data () + Load->p_offset + (Address - Load->p_vaddr);
}

// The image note, when the image carries one.
void
ReadImageNote (std::span<const UINT8> Bytes, const Elf64_Phdr &Note, MAPPED_IMAGE *Mapped)
{
  UINT64 Offset = Note.p_offset;
  UINT64 End    = Note.p_offset + Note.p_filesz;
  while (Offset + 12 <= End) {
    UINT32 NameSize, DescriptorSize, Type;
    memcpy (&NameSize, &Bytes[Offset], 4);
    memcpy (&DescriptorSize, &Bytes[Offset + 4], 4);
    memcpy (&Type, &Bytes[Offset + 8], 4);
    UINT64 NameOffset       = Offset + 12;
    UINT64 DescriptorOffset = NameOffset + ALIGN_VALUE ((UINT64)NameSize, 4);
    UINT64 Next             = DescriptorOffset + ALIGN_VALUE ((UINT64)DescriptorSize, 4);
    if (Next > End) {
      return;
    }
    if (Type == HOST_IMAGE_NOTE_TYPE && NameSize == sizeof (HOST_IMAGE_NOTE_OWNER) &&
        memcmp (&Bytes[NameOffset], HOST_IMAGE_NOTE_OWNER, NameSize) == 0 &&
        DescriptorSize >= sizeof (HOST_IMAGE_NOTE_DESCRIPTOR)) {
      HOST_IMAGE_NOTE_DESCRIPTOR Descriptor;
      memcpy (&Descriptor, &Bytes[DescriptorOffset], sizeof (Descriptor));
      Descriptor.ImageName[sizeof (Descriptor.ImageName) - 1] = 0;
      if (Descriptor.Subsystem == HOST_IMAGE_SUBSYSTEM_APPLICATION ||
          Descriptor.Subsystem == HOST_IMAGE_SUBSYSTEM_BOOT_SERVICE_DRIVER ||
          Descriptor.Subsystem == HOST_IMAGE_SUBSYSTEM_RUNTIME_DRIVER) {
        Mapped->Subsystem = Descriptor.Subsystem;
      }
      Mapped->Name = Descriptor.ImageName;
      return;
    }
    Offset = Next;
  }
}

// The dynamic-section entries that are addresses the loader follows, and the sizes of tables.
bool
DynamicValid (std::span<const UINT8> Bytes, const std::vector<const Elf64_Phdr *> &Loads,
              const Elf64_Phdr &Dynamic)
{
  // The loader reads the entries at their address in the mapped image, not at p_offset.
  const UINT8 *Entries = FileBytesAt (Bytes, Loads, Dynamic.p_vaddr, Dynamic.p_filesz);
  if (Entries == nullptr || Dynamic.p_filesz < sizeof (Elf64_Dyn) || Dynamic.p_memsz < Dynamic.p_filesz ||
      Dynamic.p_vaddr % alignof (Elf64_Dyn) != 0) {
    return false;
  }
  UINT64 Count          = Dynamic.p_filesz / sizeof (Elf64_Dyn);
  UINT64 Rela = 0, RelaSize = 0, JumpRela = 0, JumpRelaSize = 0, StringTable = 0, StringSize = 0;
  std::vector<UINT64> StringOffsets;
  std::vector<std::pair<UINT64, UINT64>> ArraySizes;   // (array tag, size)
  UINT64 InitArray = 0, FiniArray = 0;
  bool   Ended          = false;
  for (UINT64 Index = 0; Index < Count; Index++) {
    Elf64_Dyn Entry;
    memcpy (&Entry, Entries + Index * sizeof (Elf64_Dyn), sizeof (Entry));
    if (Entry.d_tag == DT_NULL) {
      Ended = true;
      break;
    }
    switch (Entry.d_tag) {
      case DT_NEEDED: case DT_SONAME: case DT_RPATH: case DT_RUNPATH:
        StringOffsets.push_back (Entry.d_un.d_val);
        break;
      case DT_FLAGS_1:
        if ((Entry.d_un.d_val & (DF_1_NODELETE | DF_1_INITFIRST | DF_1_NOOPEN)) != 0) {
          return false;   // an image must unload, and must not run before everyone else
        }
        break;
      case DT_INIT_ARRAYSZ: case DT_FINI_ARRAYSZ:
        ArraySizes.push_back ({ Entry.d_tag == DT_INIT_ARRAYSZ ? (UINT64)DT_INIT_ARRAY : (UINT64)DT_FINI_ARRAY,
                                Entry.d_un.d_val });
        break;
      case DT_SYMENT: case DT_RELAENT:
        if (Entry.d_un.d_val != (Entry.d_tag == DT_SYMENT ? sizeof (Elf64_Sym) : sizeof (Elf64_Rela))) {
          return false;
        }
        break;
      case DT_RELA:     Rela         = Entry.d_un.d_ptr; break;
      case DT_RELASZ:   RelaSize     = Entry.d_un.d_val; break;
      case DT_JMPREL:   JumpRela     = Entry.d_un.d_ptr; break;
      case DT_PLTRELSZ: JumpRelaSize = Entry.d_un.d_val; break;
      case DT_STRTAB:   StringTable  = Entry.d_un.d_ptr; break;
      case DT_STRSZ:    StringSize   = Entry.d_un.d_val; break;
      case DT_INIT_ARRAY: InitArray = Entry.d_un.d_ptr; [[fallthrough]];
      case DT_FINI_ARRAY:
        if (Entry.d_tag == DT_FINI_ARRAY) {
          FiniArray = Entry.d_un.d_ptr;
        }
        [[fallthrough]];
      case DT_SYMTAB: case DT_HASH: case DT_GNU_HASH: case DT_INIT: case DT_FINI:
      case DT_VERSYM: case DT_VERNEED: case DT_VERDEF: case DT_PLTGOT:
        if (FileBytesAt (Bytes, Loads, Entry.d_un.d_ptr, 1) == nullptr) {
          return false;
        }
        break;
      case DT_REL: case DT_TEXTREL:
        return false;   // not produced for x86-64 or AArch64 host images
      default:
        break;
    }
  }
  if (!Ended || (StringTable != 0 && FileBytesAt (Bytes, Loads, StringTable, StringSize) == nullptr)) {
    return false;
  }
  for (const auto &[Tag, Size] : ArraySizes) {
    UINT64 Array = Tag == DT_INIT_ARRAY ? InitArray : FiniArray;
    if (Size % sizeof (UINT64) != 0 || (Size != 0 && (Array == 0 || SegmentOf (Loads, Array, Size) == nullptr))) {
      return false;
    }
  }
  for (UINT64 Offset : StringOffsets) {
    if (StringTable == 0 || Offset >= StringSize) {
      return false;
    }
  }
  // Every relocation must land inside the image: a stray one would write over hostfw.
  struct TABLE { UINT64 Address, Size; } Tables[] = { { Rela, RelaSize }, { JumpRela, JumpRelaSize } };
  for (const TABLE &Table : Tables) {
    if (Table.Size == 0) {
      continue;
    }
    const UINT8 *Entries = FileBytesAt (Bytes, Loads, Table.Address, Table.Size);
    if (Entries == nullptr || Table.Size % sizeof (Elf64_Rela) != 0) {
      return false;
    }
    // Relocations come in address order mostly: the segment of the last one is tried first.
    UINT64 Low = 1, High = 0;   // the last segment's addresses a relocation may start at
    for (UINT64 Offset = 0; Offset < Table.Size; Offset += sizeof (Elf64_Rela)) {
      UINT64 Target;
      memcpy (&Target, Entries + Offset + offsetof (Elf64_Rela, r_offset), sizeof (Target));
      if (Target >= Low && Target <= High) {
        continue;
      }
      const Elf64_Phdr *Load = SegmentOf (Loads, Target, sizeof (UINT64));
      if (Load == nullptr) {
        return false;
      }
      Low  = Load->p_vaddr;
      High = Load->p_vaddr + Load->p_memsz - sizeof (UINT64);
    }
  }
  return true;
}

}  // namespace

// EFI_SUCCESS when Bytes are a host image hostfw can map; fills the note's kind and name.
EFI_STATUS
HostImageCheck (std::span<const UINT8> Bytes, MAPPED_IMAGE *Mapped)
{
  if (Bytes.size () >= 2 && Bytes[0] == 'M' && Bytes[1] == 'Z') {
    return EFI_UNSUPPORTED;   // a PE/COFF image: the AArch64 build's format
  }
  Elf64_Ehdr Header;
  if (Bytes.size () < sizeof (Header)) {
    return EFI_LOAD_ERROR;
  }
  memcpy (&Header, Bytes.data (), sizeof (Header));
  if (memcmp (Header.e_ident, ELFMAG, SELFMAG) != 0 || Header.e_ident[EI_CLASS] != ELFCLASS64 ||
      Header.e_ident[EI_DATA] != ELFDATA2LSB || Header.e_ident[EI_VERSION] != EV_CURRENT ||
      Header.e_type != ET_DYN || Header.e_machine != kHostMachine || Header.e_phentsize != sizeof (Elf64_Phdr) ||
      Header.e_phnum == 0 || Header.e_phnum > 64 ||
      !InRange (Header.e_phoff, (UINT64)Header.e_phnum * sizeof (Elf64_Phdr), Bytes.size ()) ||
      Header.e_phoff % alignof (Elf64_Phdr) != 0) {
    return EFI_LOAD_ERROR;
  }
  const Elf64_Phdr *Segments = (const Elf64_Phdr *)(Bytes.data () + Header.e_phoff);
  std::vector<const Elf64_Phdr *> Loads;
  const Elf64_Phdr               *Dynamic = nullptr;
  UINT64                          Low     = UINT64_MAX;
  UINT64                          High    = 0;
  for (UINT16 Index = 0; Index < Header.e_phnum; Index++) {
    const Elf64_Phdr &Segment = Segments[Index];
    if (Segment.p_type == PT_LOAD) {
      if (!InRange (Segment.p_offset, Segment.p_filesz, Bytes.size ()) || Segment.p_filesz > Segment.p_memsz ||
          !InRange (Segment.p_vaddr, Segment.p_memsz, 1ULL << 40) ||
          (Segment.p_align > 1 && (Segment.p_vaddr - Segment.p_offset) % std::min<UINT64> (Segment.p_align, kPageSize) != 0)) {
        return EFI_LOAD_ERROR;
      }
      // In address order and apart, as the loader assumes when it unmaps them again.
      if (!Loads.empty () && Segment.p_vaddr < Loads.back ()->p_vaddr + Loads.back ()->p_memsz) {
        return EFI_LOAD_ERROR;
      }
      Loads.push_back (&Segment);
      Low  = std::min<UINT64> (Low, Segment.p_vaddr & ~(kPageSize - 1));
      High = std::max<UINT64> (High, Segment.p_vaddr + Segment.p_memsz);
    } else if (Segment.p_type == PT_DYNAMIC) {
      Dynamic = &Segment;
    } else if (Segment.p_type == PT_INTERP || Segment.p_type == PT_TLS) {
      return EFI_LOAD_ERROR;   // a program, or thread-local storage: not an image
    }
  }
  if (Loads.empty () || Dynamic == nullptr || High - Low > kMaxImageSpan || !DynamicValid (Bytes, Loads, *Dynamic)) {
    return EFI_LOAD_ERROR;
  }
  // The loader reads or protects these in the mapped image (the unwinder reads the frame index
  // later): each must lie inside the loaded segments.
  for (UINT16 Index = 0; Index < Header.e_phnum; Index++) {
    const Elf64_Phdr &Segment = Segments[Index];
    switch (Segment.p_type) {
      case PT_DYNAMIC: case PT_NOTE: case PT_PHDR: case PT_GNU_RELRO: case PT_GNU_EH_FRAME: case PT_GNU_PROPERTY:
        if (Segment.p_filesz > Segment.p_memsz || SegmentOf (Loads, Segment.p_vaddr, Segment.p_memsz) == nullptr) {
          return EFI_LOAD_ERROR;
        }
        break;
      default:
        break;
    }
  }
  Mapped->Subsystem = HOST_IMAGE_SUBSYSTEM_APPLICATION;
  for (UINT16 Index = 0; Index < Header.e_phnum; Index++) {
    if (Segments[Index].p_type == PT_NOTE && InRange (Segments[Index].p_offset, Segments[Index].p_filesz, Bytes.size ())) {
      ReadImageNote (Bytes, Segments[Index], Mapped);
    }
  }
  return EFI_SUCCESS;
}

// The page ranges of the loaded segments, code (typed EfiLoaderCode here) and data, without
// overlap: a page shared by two segments goes to the first.
void
SegmentRanges (std::span<const UINT8> Bytes, UINT64 Bias, MAPPED_IMAGE *Mapped)
{
  Elf64_Ehdr Header;
  memcpy (&Header, Bytes.data (), sizeof (Header));
  const Elf64_Phdr *Segments = (const Elf64_Phdr *)(Bytes.data () + Header.e_phoff);
  UINT64            Low      = UINT64_MAX;
  UINT64            High     = 0;
  for (UINT16 Index = 0; Index < Header.e_phnum; Index++) {
    const Elf64_Phdr &Segment = Segments[Index];
    if (Segment.p_type != PT_LOAD || Segment.p_memsz == 0) {
      continue;
    }
    UINT64          Start = (Bias + Segment.p_vaddr) & ~(kPageSize - 1);
    UINT64          End   = ALIGN_VALUE (Bias + Segment.p_vaddr + Segment.p_memsz, kPageSize);
    EFI_MEMORY_TYPE Type  = (Segment.p_flags & PF_X) != 0 ? EfiLoaderCode : EfiLoaderData;
    if (!Mapped->Segments.empty ()) {
      IMAGE_RANGE &Last = Mapped->Segments.back ();
      Start             = std::max (Start, Last.Base + Last.Size);
      if (Start >= End) {
        continue;
      }
      if (Last.Type == Type && Last.Base + Last.Size == Start) {
        Last.Size += End - Start;
        High = std::max (High, End);
        continue;
      }
    }
    Mapped->Segments.push_back (IMAGE_RANGE{ Start, End - Start, Type });
    Low  = std::min (Low, Start);
    High = std::max (High, End);
  }
  Mapped->Base = Low;
  Mapped->Size = High - Low;
}

}  // namespace hostfw

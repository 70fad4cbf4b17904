// LoadImage: the image's bytes from a buffer, a simple file system, a load-file protocol or a host
// file; checked as a host image (an ELF shared object exporting EfiMain) and mapped with dlopen of
// a private in-memory copy, so that every load has its own globals.
#include "ImageInternal.h"

#include <Guid/FileInfo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
#include <support/base/HostServices.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace hostfw {

namespace {

constexpr size_t kMaxImageSize      = 256u << 20;   // the file, debug information included
constexpr UINT64 kMaxImageSpan      = 64u << 20;    // the mapped image
constexpr size_t kMaxDevicePathSize = 64u << 10;
constexpr UINT64 kPageSize          = EFI_PAGE_SIZE;

#if defined(__x86_64__)
constexpr UINT16 kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr UINT16 kHostMachine = EM_AARCH64;
#endif

// ---- Device paths ---------------------------------------------------------------------------

UINTN
NodeLength (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return (UINTN)Node->Length[0] | ((UINTN)Node->Length[1] << 8);
}

bool
NodeIsEnd (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return Node->Type == END_DEVICE_PATH_TYPE;
}

const EFI_DEVICE_PATH_PROTOCOL *
NextNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + NodeLength (Node));
}

// The text of a file-path node, up to its NUL or its end, whichever comes first.
std::u16string
FilePathNodeText (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  UINTN          Count = (NodeLength (Node) - SIZE_OF_FILEPATH_DEVICE_PATH) / sizeof (CHAR16);
  const UINT8   *Bytes = (const UINT8 *)Node + SIZE_OF_FILEPATH_DEVICE_PATH;
  std::u16string Text;
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 Character;
    memcpy (&Character, Bytes + Index * sizeof (CHAR16), sizeof (Character));   // may be unaligned
    if (Character == 0) {
      break;
    }
    Text.push_back (Character);
  }
  return Text;
}

bool
IsFilePathNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP;
}

// The copy of the path from Node to its end, the end node included.
std::vector<UINT8>
PathFrom (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  size_t Size = DevicePathSize (Node);
  return std::vector<UINT8> ((const UINT8 *)Node, (const UINT8 *)Node + Size);
}

std::string
Narrow (const std::u16string &Text)
{
  std::string Result;
  for (CHAR16 Character : Text) {
    Result.push_back (Character < 0x80 ? (char)Character : '?');
  }
  return Result;
}

// "\EFI\Tools\Foo.efi" -> "Foo"
std::string
BaseName (const std::string &Path)
{
  size_t      Slash = Path.find_last_of ("\\/");
  std::string Name  = Slash == std::string::npos ? Path : Path.substr (Slash + 1);
  size_t      Dot   = Name.rfind ('.');
  if (Dot != std::string::npos && Dot > 0) {
    Name.resize (Dot);
  }
  return Name;
}

// The file name the image is known by: the last file-path node of Path.
std::string
FileNameOfPath (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  std::string Name;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; Path != nullptr && !NodeIsEnd (Node); Node = NextNode (Node)) {
    if (IsFilePathNode (Node)) {
      std::string Text = Narrow (FilePathNodeText (Node));
      if (!Text.empty ()) {
        Name = Text;
      }
    }
  }
  return BaseName (Name);
}

// ---- Host image checks ----------------------------------------------------------------------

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
FileBytesAt (const std::vector<UINT8> &Bytes, const std::vector<const Elf64_Phdr *> &Loads, UINT64 Address,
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
ReadImageNote (const std::vector<UINT8> &Bytes, const Elf64_Phdr &Note, MAPPED_IMAGE *Mapped)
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
DynamicValid (const std::vector<UINT8> &Bytes, const std::vector<const Elf64_Phdr *> &Loads,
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
    for (UINT64 Offset = 0; Offset < Table.Size; Offset += sizeof (Elf64_Rela)) {
      Elf64_Rela Relocation;
      memcpy (&Relocation, Entries + Offset, sizeof (Relocation));
      if (SegmentOf (Loads, Relocation.r_offset, sizeof (UINT64)) == nullptr) {
        return false;
      }
    }
  }
  return true;
}

// EFI_SUCCESS when Bytes are a host image hostfw can map; fills the note's kind and name.
EFI_STATUS
HostImageCheck (const std::vector<UINT8> &Bytes, MAPPED_IMAGE *Mapped)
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
SegmentRanges (const std::vector<UINT8> &Bytes, UINT64 Bias, MAPPED_IMAGE *Mapped)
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

// ---- Reading the image ----------------------------------------------------------------------

struct FILE_CLOSER {
  std::vector<EFI_FILE_PROTOCOL *> Files;
  ~FILE_CLOSER ()
  {
    for (auto File = Files.rbegin (); File != Files.rend (); ++File) {
      (*File)->Close (*File);
    }
  }
};

// Reads the file that the file-path nodes of Remaining name on the file system of Device.
// EFI_UNSUPPORTED when Remaining is not a file path (another protocol may load it).
EFI_STATUS
ReadFromFileSystem (EFI_HANDLE Device, const EFI_DEVICE_PATH_PROTOCOL *Remaining, std::vector<UINT8> &Bytes)
{
  std::vector<std::u16string> Names;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; !NodeIsEnd (Node); Node = NextNode (Node)) {
    if (!IsFilePathNode (Node)) {
      return EFI_UNSUPPORTED;
    }
    std::u16string Text = FilePathNodeText (Node);
    if (!Text.empty ()) {
      Names.push_back (Text);
    }
  }
  if (Names.empty ()) {
    return EFI_UNSUPPORTED;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_STATUS Status = CoreHandleProtocol (Device, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem);
  if (EFI_ERROR (Status) || FileSystem == nullptr) {
    return EFI_NOT_FOUND;
  }
  FILE_CLOSER        Open;
  EFI_FILE_PROTOCOL *Directory = nullptr;
  Status = FileSystem->OpenVolume (FileSystem, &Directory);
  if (EFI_ERROR (Status) || Directory == nullptr) {
    return EFI_ERROR (Status) ? Status : EFI_DEVICE_ERROR;
  }
  Open.Files.push_back (Directory);
  for (std::u16string &Name : Names) {
    EFI_FILE_PROTOCOL *File = nullptr;
    Status = Directory->Open (Directory, &File, Name.data (), EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR (Status) || File == nullptr) {
      return EFI_NOT_FOUND;
    }
    Open.Files.push_back (File);
    Directory = File;
  }
  EFI_FILE_PROTOCOL *File = Directory;

  UINTN              InfoSize = 0;
  std::vector<UINT8> Info;
  Status = File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL && InfoSize >= SIZE_OF_EFI_FILE_INFO && InfoSize < 64 * 1024) {
    Info.resize (InfoSize);
    Status = File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, Info.data ());
  }
  // The size from the file's information, else read until the end.
  bool   SizeKnown = false;
  UINT64 FileSize  = 0;
  if (!EFI_ERROR (Status) && Info.size () >= SIZE_OF_EFI_FILE_INFO) {
    EFI_FILE_INFO Header;
    memcpy (&Header, Info.data (), SIZE_OF_EFI_FILE_INFO);
    if ((Header.Attribute & EFI_FILE_DIRECTORY) != 0) {
      return EFI_NOT_FOUND;
    }
    FileSize  = Header.FileSize;
    SizeKnown = true;
  }
  if (FileSize > kMaxImageSize) {
    return EFI_LOAD_ERROR;
  }
  constexpr size_t kChunk = 1u << 20;
  Bytes.clear ();
  size_t Done = 0;
  while (Done < (SizeKnown ? (size_t)FileSize : kMaxImageSize)) {
    size_t Want = SizeKnown ? std::min<size_t> ((size_t)FileSize - Done, kChunk) : kChunk;
    Bytes.resize (Done + Want);
    UINTN Chunk = Want;
    Status      = File->Read (File, &Chunk, Bytes.data () + Done);
    if (EFI_ERROR (Status)) {
      return EFI_DEVICE_ERROR;
    }
    if (Chunk == 0) {
      break;
    }
    Done += std::min<size_t> (Chunk, Want);
  }
  Bytes.resize (Done);
  return EFI_SUCCESS;
}

EFI_STATUS
ReadFromLoadFile (EFI_GUID *Protocol, EFI_HANDLE Device, EFI_DEVICE_PATH_PROTOCOL *Remaining, BOOLEAN BootPolicy,
                  std::vector<UINT8> &Bytes)
{
  EFI_LOAD_FILE_PROTOCOL *LoadFile = nullptr;
  EFI_STATUS Status = CoreHandleProtocol (Device, Protocol, (VOID **)&LoadFile);
  if (EFI_ERROR (Status) || LoadFile == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  Status = LoadFile->LoadFile (LoadFile, Remaining, BootPolicy, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR (Status) ? Status : EFI_LOAD_ERROR;
  }
  if (Size == 0 || Size > kMaxImageSize) {
    return EFI_LOAD_ERROR;
  }
  Bytes.assign (Size, 0);
  Status = LoadFile->LoadFile (LoadFile, Remaining, BootPolicy, &Size, Bytes.data ());
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Bytes.resize (std::min<size_t> (Size, Bytes.size ()));
  return EFI_SUCCESS;
}

// Where an image of Path comes from: its device and the file part of the path.
struct IMAGE_SOURCE {
  EFI_HANDLE          Device = nullptr;
  std::vector<UINT8>  FilePath;
};

// Finds the device of Path through Protocol; Source gets the device and the rest of the path.
bool
LocateDevice (EFI_GUID *Protocol, std::vector<UINT8> &Path, IMAGE_SOURCE *Source,
              EFI_DEVICE_PATH_PROTOCOL **Remaining)
{
  EFI_DEVICE_PATH_PROTOCOL *Rest   = (EFI_DEVICE_PATH_PROTOCOL *)Path.data ();
  EFI_HANDLE                Device = nullptr;
  if (EFI_ERROR (CoreLocateDevicePath (Protocol, &Rest, &Device)) || Device == nullptr ||
      (UINT8 *)Rest < Path.data () || (UINT8 *)Rest >= Path.data () + Path.size ()) {
    return false;
  }
  Source->Device   = Device;
  Source->FilePath = PathFrom (Rest);
  *Remaining       = Rest;
  return true;
}

EFI_STATUS
ReadFromDevicePath (BOOLEAN BootPolicy, std::vector<UINT8> &Path, IMAGE_SOURCE *Source, std::vector<UINT8> &Bytes)
{
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  EFI_STATUS                Status    = EFI_NOT_FOUND;
  if (LocateDevice (&gEfiSimpleFileSystemProtocolGuid, Path, Source, &Remaining)) {
    Status = ReadFromFileSystem (Source->Device, Remaining, Bytes);
    if (Status != EFI_UNSUPPORTED) {
      return Status;
    }
    Status = EFI_NOT_FOUND;
  }
  // The second load-file protocol never serves the boot manager.
  if (!BootPolicy && LocateDevice (&gEfiLoadFile2ProtocolGuid, Path, Source, &Remaining)) {
    return ReadFromLoadFile (&gEfiLoadFile2ProtocolGuid, Source->Device, Remaining, FALSE, Bytes);
  }
  if (LocateDevice (&gEfiLoadFileProtocolGuid, Path, Source, &Remaining)) {
    return ReadFromLoadFile (&gEfiLoadFileProtocolGuid, Source->Device, Remaining, BootPolicy, Bytes);
  }
  return Status;
}

// A buffer with a device path: the device it names, when there is one.
void
SourceOfBuffer (std::vector<UINT8> &Path, IMAGE_SOURCE *Source)
{
  static EFI_GUID *const Protocols[] = { &gEfiSimpleFileSystemProtocolGuid, &gEfiLoadFile2ProtocolGuid,
                                         &gEfiLoadFileProtocolGuid, &gEfiDevicePathProtocolGuid };
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  for (EFI_GUID *Protocol : Protocols) {
    if (LocateDevice (Protocol, Path, Source, &Remaining)) {
      return;
    }
  }
  Source->Device   = nullptr;
  Source->FilePath = Path;
}

EFI_STATUS
LoadBytes (const std::vector<UINT8> &Bytes, EFI_HANDLE Parent, const IMAGE_SOURCE &Source,
           const std::vector<UINT8> &DevicePath, const std::string &FileName, EFI_HANDLE *ImageHandle)
{
  MAPPED_IMAGE Mapped;
  EFI_STATUS   Status = ImageMap (Bytes, FileName, &Mapped);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_HANDLE Image = nullptr;
  Status = ImageInstall (std::move (Mapped), Parent, Source.Device, Source.FilePath, DevicePath, FileName, &Image);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  for (const IMAGE_HOOKS &Hooks : ImageHooks ()) {
    if (Hooks.Loaded != nullptr && EFI_ERROR (Hooks.Loaded (Image, Bytes.data (), Bytes.size ()))) {
      CoreUnloadImage (Image);
      return EFI_LOAD_ERROR;
    }
  }
  *ImageHandle = Image;
  return EFI_SUCCESS;
}

// The dynamic loader trusts what it maps: a damaged image may crash it or stop it on an internal
// assertion. A child process maps the image first, so that such an image fails to load instead
// of ending the machine.
bool
LoadsInChild (const std::string &Path)
{
  int Pipe[2];
  if (pipe2 (Pipe, O_CLOEXEC) != 0) {
    return true;   // no probe possible: the checks above have to do
  }
  fflush (nullptr);
  pid_t Child = fork ();
  if (Child < 0) {
    close (Pipe[0]);
    close (Pipe[1]);
    return true;
  }
  if (Child == 0) {
    int Null = open ("/dev/null", O_WRONLY);
    if (Null >= 0) {
      dup2 (Null, STDOUT_FILENO);
      dup2 (Null, STDERR_FILENO);
    }
    void *Library = dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL);
    if (Library == nullptr || dlsym (Library, "EfiMain") == nullptr || dlclose (Library) != 0) {
      _exit (1);
    }
    // It must also go away again: one that stays would run its finalisers at hostfw's exit.
    _exit (dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) == nullptr ? 0 : 1);
  }
  close (Pipe[1]);
  // The pipe closes when the child ends; a loader that never finishes is a failure too.
  struct pollfd Wait = { Pipe[0], POLLIN, 0 };
  int           Ready;
  do {
    Ready = poll (&Wait, 1, 10000);
  } while (Ready < 0 && errno == EINTR);
  close (Pipe[0]);
  if (Ready <= 0) {
    kill (Child, SIGKILL);
  }
  int Status = 0;
  while (waitpid (Child, &Status, 0) < 0 && errno == EINTR) {
  }
  return Ready > 0 && WIFEXITED (Status) && WEXITSTATUS (Status) == 0;
}

}  // namespace

// ---- Device path helpers --------------------------------------------------------------------

size_t
DevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (Path == nullptr) {
    return 0;
  }
  size_t Size = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path;; Node = NextNode (Node)) {
    UINTN Length = NodeLength (Node);
    if (Length < sizeof (EFI_DEVICE_PATH_PROTOCOL) || Size + Length > kMaxDevicePathSize) {
      return 0;
    }
    Size += Length;
    if (NodeIsEnd (Node) && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Size;
    }
  }
}

std::vector<UINT8>
FilePathOfText (const std::u16string &Text)
{
  size_t             NodeSize = SIZE_OF_FILEPATH_DEVICE_PATH + (Text.size () + 1) * sizeof (CHAR16);
  std::vector<UINT8> Path (NodeSize + END_DEVICE_PATH_LENGTH, 0);
  Path[0] = MEDIA_DEVICE_PATH;
  Path[1] = MEDIA_FILEPATH_DP;
  Path[2] = (UINT8)(NodeSize & 0xFF);
  Path[3] = (UINT8)(NodeSize >> 8);
  memcpy (&Path[SIZE_OF_FILEPATH_DEVICE_PATH], Text.data (), Text.size () * sizeof (CHAR16));
  Path[NodeSize]     = END_DEVICE_PATH_TYPE;
  Path[NodeSize + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Path[NodeSize + 2] = END_DEVICE_PATH_LENGTH;
  return Path;
}

// ---- Mapping --------------------------------------------------------------------------------

EFI_STATUS
ImageMap (const std::vector<UINT8> &Bytes, const std::string &FileName, MAPPED_IMAGE *Mapped)
{
  EFI_STATUS Status = HostImageCheck (Bytes, Mapped);
  if (EFI_ERROR (Status)) {
    DebugLog ("LoadImage %s: not a host image", FileName.c_str ());
    return Status;
  }
  // A file of its own for every load: the dynamic loader shares nothing between two of them.
  std::string MemoryName = (FileName.empty () ? std::string ("image") : FileName) + ".efi";
  int         File       = memfd_create (MemoryName.c_str (), MFD_CLOEXEC);
  if (File < 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  size_t Written = 0;
  while (Written < Bytes.size ()) {
    ssize_t Count = write (File, Bytes.data () + Written, Bytes.size () - Written);
    if (Count <= 0) {
      close (File);
      return EFI_OUT_OF_RESOURCES;
    }
    Written += (size_t)Count;
  }
  // The descriptor stays open while the image lives, so that its path is never reused for
  // another image the loader still knows.
  std::string Path = "/proc/self/fd/" + std::to_string (File);
  if (!LoadsInChild (Path)) {
    DebugLog ("LoadImage %s: the dynamic loader cannot map it", FileName.c_str ());
    close (File);
    return EFI_LOAD_ERROR;
  }
  void *Library = dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL);
  if (Library == nullptr) {
    const char *Error = dlerror ();
    DebugLog ("LoadImage %s: %s", FileName.c_str (), Error != nullptr ? Error : "dlopen failed");
    close (File);
    return EFI_LOAD_ERROR;
  }
  struct link_map *Map = nullptr;
  void            *Entry = dlsym (Library, "EfiMain");
  if (Entry == nullptr || dlinfo (Library, RTLD_DI_LINKMAP, &Map) != 0 || Map == nullptr) {
    DebugLog ("LoadImage %s: no EfiMain entry", FileName.c_str ());
    dlclose (Library);
    close (File);
    return EFI_LOAD_ERROR;
  }
  Mapped->Library = Library;
  Mapped->File    = File;
  Mapped->Entry   = (EFI_IMAGE_ENTRY_POINT)Entry;
  SegmentRanges (Bytes, (UINT64)Map->l_addr, Mapped);
  return EFI_SUCCESS;
}

void
ImageUnmap (MAPPED_IMAGE &Mapped)
{
  if (Mapped.Library != nullptr) {
    dlclose (Mapped.Library);
    Mapped.Library = nullptr;
  }
  if (Mapped.File >= 0) {
    close (Mapped.File);
    Mapped.File = -1;
  }
}

// ---- LoadImage ------------------------------------------------------------------------------

EFI_STATUS EFIAPI
CoreLoadImage (BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
               VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle)
{
  ImageCheckTpl ("LoadImage");
  if (ImageHandle == nullptr || ImageRecord (ParentImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (SourceBuffer == nullptr && DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<UINT8> Path;
  if (DevicePath != nullptr) {
    size_t Size = DevicePathSize (DevicePath);
    if (Size == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Path.assign ((const UINT8 *)DevicePath, (const UINT8 *)DevicePath + Size);
  }
  std::string FileName = Path.empty () ? std::string () : FileNameOfPath ((EFI_DEVICE_PATH_PROTOCOL *)Path.data ());

  IMAGE_SOURCE       Source;
  std::vector<UINT8> Bytes;
  if (SourceBuffer != nullptr) {
    if (SourceSize == 0 || SourceSize > kMaxImageSize) {
      return EFI_LOAD_ERROR;
    }
    Bytes.assign ((const UINT8 *)SourceBuffer, (const UINT8 *)SourceBuffer + SourceSize);
    if (!Path.empty ()) {
      SourceOfBuffer (Path, &Source);
    }
  } else {
    EFI_STATUS Status = ReadFromDevicePath (BootPolicy, Path, &Source, Bytes);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  return LoadBytes (Bytes, ParentImageHandle, Source, Path, FileName, ImageHandle);
}

EFI_STATUS
LoadImageFromHostFile (const std::string &Path, EFI_HANDLE Parent, EFI_HANDLE *ImageHandle)
{
  if (ImageHandle == nullptr || ImageRecord (Parent) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  struct stat Status;
  if (stat (Path.c_str (), &Status) != 0 || !S_ISREG (Status.st_mode)) {
    return EFI_NOT_FOUND;
  }
  if ((UINT64)Status.st_size > kMaxImageSize) {
    return EFI_LOAD_ERROR;
  }
  std::ifstream Stream (Path, std::ios::binary);
  if (!Stream) {
    return EFI_ACCESS_DENIED;
  }
  std::vector<UINT8> Bytes ((size_t)Status.st_size);
  if (!Bytes.empty () && !Stream.read ((char *)Bytes.data (), (std::streamsize)Bytes.size ())) {
    return EFI_DEVICE_ERROR;
  }
  size_t         Slash    = Path.find_last_of ('/');
  std::string    File     = Slash == std::string::npos ? Path : Path.substr (Slash + 1);
  std::u16string FileText = u"\\";
  for (unsigned char Character : File) {
    FileText.push_back (Character < 0x80 ? (CHAR16)Character : u'?');
  }
  IMAGE_SOURCE Source;
  Source.FilePath = FilePathOfText (FileText);
  return LoadBytes (Bytes, Parent, Source, Source.FilePath, BaseName (File), ImageHandle);
}

}  // namespace hostfw

// LoadImage: the image's bytes from a buffer, a simple file system, a firmware volume, a load-file
// protocol or a host file, then checked (ImageCheck.cpp), mapped (ImageMap.cpp) and installed on a
// handle.
#include "HostUtil.h"
#include "ImageInternal.h"

#include <Guid/FileInfo.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadFile.h>
#include <Protocol/SimpleFileSystem.h>
#include <Host/HostAbi.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace hostfw {

namespace {

// Turns a device path, a caller's buffer or a host file into an installed image handle.
// CoreLoadImage first takes its own measured copy of the device path, because the node walkers
// follow length fields without checking them. Without a buffer, ReadFromDevicePath picks the
// protocol that supplies the bytes, and IMAGE_SOURCE carries the device and the rest of the path
// forward. The sources meet in LoadBytes, which maps, installs and then runs the hooks, and which
// writes the caller's handle only after all of that succeeded.
constexpr size_t kMaxDevicePathSize = 64u << 10;

// ---- Device paths ---------------------------------------------------------------------------

UINTN
NodeLength (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return LeRead16 (Node->Length);
}

// Matches an end node of any subtype, so walks that stop here cover only the first instance of a
// multi-instance path, while DevicePathSize goes on to the end of the entire path.
bool
NodeIsEnd (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return Node->Type == END_DEVICE_PATH_TYPE;
}

// Trusts the node's length: a zero length would return the same node for ever. Walk only paths
// that DevicePathSize has measured as non-zero.
const EFI_DEVICE_PATH_PROTOCOL *
NextNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return (const EFI_DEVICE_PATH_PROTOCOL *)((const UINT8 *)Node + NodeLength (Node));
}

// The text of a file-path node, up to its NUL or its end, whichever comes first.
std::u16string
FilePathNodeText (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  // The subtraction is unsigned, so the node must be at least as long as its 4-byte header, which
  // DevicePathSize ensures. A length of 18 gives (18 - 4) / 2 = 7 characters; an odd last byte is
  // dropped.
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
  // A malformed path measures 0 and so gives an empty vector.
  size_t Size = DevicePathSize (Node);
  return std::vector<UINT8> ((const UINT8 *)Node, (const UINT8 *)Node + Size);
}

std::string
Narrow (const std::u16string &Text)
{
  std::string Result;
  for (CHAR16 Character : Text) {
    // Each UTF-16 unit outside ASCII becomes one '?', so a surrogate pair gives two. The result
    // serves as a name for the image; files are opened with the original text.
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
  // Only the last extension goes: "a.b.efi" becomes "a.b". A name whose only dot comes first, such
  // as ".efi", stays whole instead of becoming empty.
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
  // A null Path skips the loop and yields an empty name. Later nodes replace earlier ones, so a
  // path split into "\EFI" and "Foo.efi" gives "Foo".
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

// ---- Reading the image ----------------------------------------------------------------------

struct FILE_CLOSER {
  // Files in the order they were opened, volume root first. The destructor closes them in reverse,
  // on every return path of the reader, so a file closes before the directory it was opened from.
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
  // The path names the device itself and no file on it, so the caller may go on to the other
  // protocols.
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
    // Each name is opened relative to the directory opened before it, so a path may be split over
    // several nodes. A failure at any level is reported as not found, whatever the file system
    // answered.
    Status = Directory->Open (Directory, &File, Name.data (), EFI_FILE_MODE_READ, 0);
    if (EFI_ERROR (Status) || File == nullptr) {
      return EFI_NOT_FOUND;
    }
    Open.Files.push_back (File);
    Directory = File;
  }
  EFI_FILE_PROTOCOL *File = Directory;

  // Asked with no buffer first, so that the file system reports the size it needs; the information
  // has a variable length because the file name follows the fixed part.
  UINTN              InfoSize = 0;
  std::vector<UINT8> Info;
  Status = File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, nullptr);
  // If the reported size is out of range, Status keeps its error and the code below reads with the
  // size unknown.
  if (Status == EFI_BUFFER_TOO_SMALL && InfoSize >= SIZE_OF_EFI_FILE_INFO && InfoSize < 64 * 1024) {
    Info.resize (InfoSize);
    Status = File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, Info.data ());
  }
  // The size from the file's information, else read until the end.
  bool   SizeKnown = false;
  UINT64 FileSize  = 0;
  if (!EFI_ERROR (Status) && Info.size () >= SIZE_OF_EFI_FILE_INFO) {
    EFI_FILE_INFO Header;
    // Only the fixed part is copied out, into a properly aligned structure.
    memcpy (&Header, Info.data (), SIZE_OF_EFI_FILE_INFO);
    if ((Header.Attribute & EFI_FILE_DIRECTORY) != 0) {
      return EFI_NOT_FOUND;
    }
    FileSize  = Header.FileSize;
    SizeKnown = true;
  }
  // FileSize is still 0 when the size is unknown, so this rejects only a known size, before
  // anything is allocated for the contents.
  if (FileSize > kMaxImageSize) {
    return EFI_LOAD_ERROR;
  }
  constexpr size_t kChunk = 1u << 20;
  Bytes.clear ();
  size_t Done = 0;
  // Reads at most 1 MiB at a time: a known size of 2.5 MiB takes requests of 1, 1 and 0.5 MiB.
  // With the size unknown, full chunks are requested until a read returns nothing or the limit is
  // reached.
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
    // A driver that claims more bytes than were requested must not push Done past the buffer.
    Done += std::min<size_t> (Chunk, Want);
  }
  // Cuts off the part of the last chunk that was not filled. A file that ends before its stated
  // size still succeeds, with the bytes that came.
  Bytes.resize (Done);
  return EFI_SUCCESS;
}

// Calls the protocol twice: without a buffer to learn the size, then with one of that size.
// Remaining is passed on as it is, for the protocol to interpret.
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
  // Only "buffer too small" is a useful answer to the size query. Plain success would mean there
  // is nothing to load, so it becomes a load error.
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
  // The second call may deliver fewer bytes than announced; a larger reported size cannot extend
  // the buffer.
  Bytes.resize (std::min<size_t> (Size, Bytes.size ()));
  return EFI_SUCCESS;
}

// Reads the PE32 section of the volume file that Remaining's first node names.
EFI_STATUS
ReadFromFirmwareVolume (EFI_HANDLE Device, const EFI_DEVICE_PATH_PROTOCOL *Remaining, std::vector<UINT8> &Bytes)
{
  // The exact length guarantees that a whole GUID follows the 4-byte node header before it is
  // copied out: 4 + 16 = 20 bytes.
  if (Remaining->Type != MEDIA_DEVICE_PATH || Remaining->SubType != MEDIA_PIWG_FW_FILE_DP ||
      NodeLength (Remaining) != sizeof (MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID File;
  memcpy (&File, (const UINT8 *)Remaining + sizeof (EFI_DEVICE_PATH_PROTOCOL), sizeof File);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  EFI_STATUS Status = CoreHandleProtocol (Device, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Volume);
  if (EFI_ERROR (Status) || Volume == nullptr) {
    return EFI_NOT_FOUND;
  }
  // A null Section asks the volume to allocate the buffer from pool, so it belongs to this
  // function, which frees it once the bytes are copied.
  VOID  *Section      = nullptr;
  UINTN  SectionSize  = 0;
  UINT32 Authenticity = 0;
  Status = Volume->ReadSection (Volume, &File, EFI_SECTION_PE32, 0, &Section, &SectionSize, &Authenticity);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Bytes.assign ((const UINT8 *)Section, (const UINT8 *)Section + SectionSize);
  CoreFreePool (Section);
  return Bytes.size () > kMaxImageSize ? EFI_LOAD_ERROR : EFI_SUCCESS;
}

// Where an image of Path comes from: its device and the file part of the path.
struct IMAGE_SOURCE {
  // Stays null when no device is known, as for an image from a host file.
  EFI_HANDLE          Device = nullptr;
  std::vector<UINT8>  FilePath;
};

// Finds the device of Path through Protocol; Source gets the device and the rest of the path.
bool
LocateDevice (EFI_GUID *Protocol, std::vector<UINT8> &Path, IMAGE_SOURCE *Source,
              EFI_DEVICE_PATH_PROTOCOL **Remaining)
{
  // CoreLocateDevicePath moves Rest past the part that the device matched. Remaining therefore
  // points into Path's storage, and Path must not be resized or destroyed while it is in use.
  EFI_DEVICE_PATH_PROTOCOL *Rest   = (EFI_DEVICE_PATH_PROTOCOL *)Path.data ();
  EFI_HANDLE                Device = nullptr;
  // A remainder outside the copied path counts as no match, because PathFrom would walk memory
  // beyond it.
  if (EFI_ERROR (CoreLocateDevicePath (Protocol, &Rest, &Device)) || Device == nullptr ||
      (UINT8 *)Rest < Path.data () || (UINT8 *)Rest >= Path.data () + Path.size ()) {
    return false;
  }
  Source->Device   = Device;
  Source->FilePath = PathFrom (Rest);
  *Remaining       = Rest;
  return true;
}

// The first protocol found on the path decides, and its error is final. The one exception is a
// file system whose remainder is not a file path: the search then goes on, with the status reset
// so that finding nothing else reports not found.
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
  if (LocateDevice (&gEfiFirmwareVolume2ProtocolGuid, Path, Source, &Remaining)) {
    return ReadFromFirmwareVolume (Source->Device, Remaining, Bytes);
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
  // Tried in order, with the plain device path last: it matches handles that offer none of the
  // loading protocols, so it would otherwise hide a better match.
  static EFI_GUID *const Protocols[] = { &gEfiSimpleFileSystemProtocolGuid, &gEfiFirmwareVolume2ProtocolGuid,
                                         &gEfiLoadFile2ProtocolGuid, &gEfiLoadFileProtocolGuid,
                                         &gEfiDevicePathProtocolGuid };
  EFI_DEVICE_PATH_PROTOCOL *Remaining = nullptr;
  for (EFI_GUID *Protocol : Protocols) {
    if (LocateDevice (Protocol, Path, Source, &Remaining)) {
      return;
    }
  }
  // No device matched, so the whole path is kept as the file part.
  Source->Device   = nullptr;
  Source->FilePath = Path;
}

EFI_STATUS
LoadBytes (std::span<const UINT8> Bytes, EFI_HANDLE Parent, const IMAGE_SOURCE &Source,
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
  // Hooks run after installation because they receive the image's handle. The first one to fail
  // unloads the image again, and the caller's handle stays unwritten.
  for (const IMAGE_HOOKS &Hooks : ImageHooks ()) {
    if (Hooks.Loaded != nullptr && EFI_ERROR (Hooks.Loaded (Image, Bytes.data (), Bytes.size ()))) {
      CoreUnloadImage (Image);
      return EFI_LOAD_ERROR;
    }
  }
  *ImageHandle = Image;
  return EFI_SUCCESS;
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
    // A node shorter than its own header would stall the walk or move it into the middle of a
    // node. The cap ends a walk over a path without an end node. Both report 0, which callers
    // treat as malformed.
    if (Length < sizeof (EFI_DEVICE_PATH_PROTOCOL) || Size + Length > kMaxDevicePathSize) {
      return 0;
    }
    Size += Length;
    // The end of a single instance is counted like any other node, and the walk continues.
    if (NodeIsEnd (Node) && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Size;
    }
  }
}

std::vector<UINT8>
FilePathOfText (const std::u16string &Text)
{
  // One extra character leaves room for the NUL. "\a.efi" has 6 characters, so the node takes 4 +
  // 7 * 2 = 18 bytes and the path 22 with its end node. The zero-filled vector supplies the NUL
  // and the high byte of the end node's length.
  size_t             NodeSize = SIZE_OF_FILEPATH_DEVICE_PATH + (Text.size () + 1) * sizeof (CHAR16);
  std::vector<UINT8> Path (NodeSize + END_DEVICE_PATH_LENGTH, 0);
  Path[0] = MEDIA_DEVICE_PATH;
  Path[1] = MEDIA_FILEPATH_DP;
  LeWrite16 (&Path[2], (UINT16)NodeSize);
  memcpy (&Path[SIZE_OF_FILEPATH_DEVICE_PATH], Text.data (), Text.size () * sizeof (CHAR16));
  Path[NodeSize]     = END_DEVICE_PATH_TYPE;
  Path[NodeSize + 1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Path[NodeSize + 2] = END_DEVICE_PATH_LENGTH;
  return Path;
}

// ---- LoadImage ------------------------------------------------------------------------------

EFI_STATUS EFIAPI
CoreLoadImage (BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
               VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle)
{
  ImageCheckTpl ("LoadImage");
  // The parent must be a known image, whichever source the bytes come from.
  if (ImageHandle == nullptr || ImageRecord (ParentImageHandle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (SourceBuffer == nullptr && DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<UINT8> Path;
  if (DevicePath != nullptr) {
    // Measuring also validates: after this, the walks over the copy can rely on the node lengths
    // and on the end node.
    size_t Size = DevicePathSize (DevicePath);
    if (Size == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Path.assign ((const UINT8 *)DevicePath, (const UINT8 *)DevicePath + Size);
  }
  std::string FileName = Path.empty () ? std::string () : FileNameOfPath ((EFI_DEVICE_PATH_PROTOCOL *)Path.data ());

  IMAGE_SOURCE Source;
  if (SourceBuffer != nullptr) {
    // The caller's buffer is read where it is: it outlives the call, and nothing is kept of it.
    if (SourceSize == 0 || SourceSize > kMaxImageSize) {
      return EFI_LOAD_ERROR;
    }
    // The path only describes where a buffer came from. Finding no device for it is no error, and
    // without a path Source stays empty.
    if (!Path.empty ()) {
      SourceOfBuffer (Path, &Source);
    }
    return LoadBytes (std::span<const UINT8> ((const UINT8 *)SourceBuffer, SourceSize), ParentImageHandle, Source,
                      Path, FileName, ImageHandle);
  }
  std::vector<UINT8> Bytes;
  EFI_STATUS         Status = ReadFromDevicePath (BootPolicy, Path, &Source, Bytes);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return LoadBytes (Bytes, ParentImageHandle, Source, Path, FileName, ImageHandle);
}

// The host file stands in for a path lookup: no protocol is asked and the image gets no device,
// only a made-up file path that serves as both its file path and its device path.
EFI_STATUS
LoadImageFromHostFile (const std::string &Path, EFI_HANDLE Parent, EFI_HANDLE *ImageHandle)
{
  if (ImageHandle == nullptr || ImageRecord (Parent) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  struct stat Status;
  // Directories, pipes and devices are refused here, before the size is used to allocate the
  // buffer.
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
  // A file that yields fewer bytes than its size fails here. An empty one skips the read and goes
  // to LoadBytes with no bytes.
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

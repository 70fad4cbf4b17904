// The firmware volume 2 protocol over hostfw's in-memory volume.
#include "devices/firmwarevolume/FirmwareVolume.h"
#include "core/RegularFile.h"
#include "devices/Devices.h"
#include "devices/tables/Tables.h"

#include <Protocol/DevicePath.h>

#include <algorithm>
#include <cstring>

namespace hostfw {

// Identifies this volume in device paths. The installed volume path and every file path from
// FirmwareVolumeFilePath start with this same GUID, so a file path extends the path on the
// volume's handle.
const EFI_GUID kFirmwareVolumeName = { 0x5C60F367, 0xA505, 0x419A, { 0x85, 0x9E, 0x2A, 0x4F, 0xF6, 0xCA, 0x6F, 0xE5 } };

namespace {

// The file of the PCD driver: its raw section is the DXE database.
constexpr EFI_GUID kPcdDriverFileGuid = { 0x80CF7257, 0x87AB, 0x47F9, { 0xA3, 0xFE, 0xD5, 0x0B, 0x76, 0xD8, 0x95, 0x41 } };
// Tags each HOB that HandOverPeiDatabase adds. The image in use and the whole file share it, so a
// reader can tell them apart only by their order in the list.
constexpr EFI_GUID kPcdDatabaseHobGuid = { 0xEA296D92, 0x0B69, 0x423C, { 0x8C, 0x28, 0x33, 0xB4, 0xE0, 0xA9, 0x12, 0x68 } };

struct KnownDriverFile {
  const char *Name;
  EFI_GUID    File;
};
// Matched against the base name exactly, case included. A driver listed here keeps its fixed GUID;
// one that isn't gets a hashed name from FileNameFor.
constexpr KnownDriverFile kKnownDriverFiles[] = {
  { "Kelvath", kPcdDriverFileGuid },
};

struct FvFile {
  EFI_GUID               Name;
  EFI_FV_FILETYPE        Type;
  std::vector<FvSection> Sections;
};

// DevicePath backs an installed protocol interface by pointer, so its storage must not change or
// move while the volume is installed.
struct VolumeState {
  std::vector<FvFile>      Files;
  std::vector<std::string> HandedOverPei;   // .pei files already in the HOB list
  EFI_HANDLE               Handle = nullptr;
  std::vector<UINT8>       DevicePath;
};

// The state is built on first use, so it is ready no matter which translation unit's static
// initialisers run first.
VolumeState &
State ()
{
  static VolumeState S;
  return S;
}

bool
SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

// The pointer goes into the Files vector, so it holds only until a file is added or the volume is
// forgotten.
const FvFile *
FindFile (const EFI_GUID *Name)
{
  for (const FvFile &File : State ().Files) {
    if (SameGuid (File.Name, *Name)) {
      return &File;
    }
  }
  return nullptr;
}

// The file's contents as a volume stores them: each section behind its 4-byte header (24-bit
// size with the header, type), each section 4-byte aligned.
std::vector<UINT8>
FileImage (const FvFile &File)
{
  // Data of 5 and then 2 bytes gives a 9-byte section (size field 9), padding to offset 12, then a
  // 6-byte section: 18 bytes in all.
  std::vector<UINT8> Bytes;
  for (const FvSection &Section : File.Sections) {
    // Padding goes in before a section and never after the last one, so the result ends with the
    // last data byte. The size field doesn't count the padding.
    Bytes.resize ((Bytes.size () + 3) & ~(size_t)3, 0);
    std::span<const UINT8> Data = Section.Bytes ();
    size_t                 Size = Data.size () + 4;
    Bytes.push_back ((UINT8)Size);
    Bytes.push_back ((UINT8)(Size >> 8));
    Bytes.push_back ((UINT8)(Size >> 16));
    Bytes.push_back (Section.Type);
    Bytes.insert (Bytes.end (), Data.begin (), Data.end ());
  }
  return Bytes;
}

// Bytes into the caller's buffer (*Buffer not NULL: at most *BufferSize of them) or into new pool.
EFI_STATUS
ReturnBytes (std::span<const UINT8> Bytes, VOID **Buffer, UINTN *BufferSize)
{
  // With *Buffer NULL the incoming *BufferSize is ignored and the caller owns the new pool. At
  // least one byte is allocated, so empty contents still yield a valid pointer.
  if (*Buffer == nullptr) {
    VOID *Pool = nullptr;
    if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, std::max<size_t> (Bytes.size (), 1), &Pool))) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (!Bytes.empty ()) {
      memcpy (Pool, Bytes.data (), Bytes.size ());
    }
    *Buffer     = Pool;
    *BufferSize = Bytes.size ();
    return EFI_SUCCESS;
  }
  size_t Copied = std::min<size_t> (*BufferSize, Bytes.size ());
  if (Copied != 0) {
    memcpy (*Buffer, Bytes.data (), Copied);
  }
  // *BufferSize always reports the full size, even after a short copy: 16 bytes into a buffer of
  // 10 copies 10, sets 16 and returns the warning. That warning is no EFI_ERROR, so callers must
  // compare the status itself to notice truncation.
  bool Truncated = Copied < Bytes.size ();
  *BufferSize    = Bytes.size ();
  return Truncated ? EFI_WARN_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FvGetVolumeAttributes (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *FvAttributes)
{
  if (FvAttributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *FvAttributes = EFI_FV2_READ_ENABLE_CAP | EFI_FV2_READ_STATUS | EFI_FV2_MEMORY_MAPPED;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FvSetVolumeAttributes (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *FvAttributes)
{
  return EFI_UNSUPPORTED;
}

// Returns the whole file with its section headers, unlike FvReadSection, which returns one
// section's data alone. Type and attributes are filled in even if ReturnBytes then fails or
// truncates.
EFI_STATUS EFIAPI
FvReadFile (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, VOID **Buffer, UINTN *BufferSize,
            EFI_FV_FILETYPE *FoundType, EFI_FV_FILE_ATTRIBUTES *FileAttributes, UINT32 *AuthenticationStatus)
{
  if (NameGuid == nullptr || BufferSize == nullptr || FoundType == nullptr || FileAttributes == nullptr ||
      AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const FvFile *File = FindFile (NameGuid);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<UINT8> Bytes = FileImage (*File);
  *FoundType               = File->Type;
  *FileAttributes          = EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
  *AuthenticationStatus    = 0;
  // A NULL Buffer asks for the size only; a Buffer that points to NULL asks for an allocation.
  if (Buffer == nullptr) {
    *BufferSize = Bytes.size ();
    return EFI_SUCCESS;
  }
  return ReturnBytes (Bytes, Buffer, BufferSize);
}

EFI_STATUS EFIAPI
FvReadSection (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, EFI_SECTION_TYPE SectionType,
               UINTN SectionInstance, VOID **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus)
{
  if (NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const FvFile *File = FindFile (NameGuid);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Instance = 0;
  for (const FvSection &Section : File->Sections) {
    if (SectionType != EFI_SECTION_ALL && Section.Type != SectionType) {
      continue;
    }
    // Only sections that pass the type filter are counted, from 0. In a file with a PE32 and then
    // a raw section, raw instance 0 and EFI_SECTION_ALL instance 1 both name the second.
    if (Instance++ == SectionInstance) {
      *AuthenticationStatus = 0;
      return ReturnBytes (Section.Bytes (), Buffer, BufferSize);
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FvWriteFile (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32 NumberOfFiles, EFI_FV_WRITE_POLICY WritePolicy,
             EFI_FV_WRITE_FILE_DATA *FileData)
{
  return EFI_WRITE_PROTECTED;
}

// A zeroed key starts the walk. *FileType is both filter and result, so a caller walking with
// EFI_FV_FILETYPE_ALL must set it again before each call, or the next search is limited to the
// type just found.
EFI_STATUS EFIAPI
FvGetNextFile (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, VOID *Key, EFI_FV_FILETYPE *FileType, EFI_GUID *NameGuid,
               EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size)
{
  if (Key == nullptr || FileType == nullptr || NameGuid == nullptr || Attributes == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The key is the index of the next file to look at.
  UINTN Next = 0;
  // The key is copied in and out because the caller's buffer is untyped and need not be aligned
  // for a UINTN.
  memcpy (&Next, Key, sizeof Next);
  const std::vector<FvFile> &Files = State ().Files;
  for (; Next < Files.size (); Next++) {
    const FvFile &File = Files[Next];
    if (*FileType == EFI_FV_FILETYPE_ALL || *FileType == File.Type) {
      *FileType   = File.Type;
      *NameGuid   = File.Name;
      *Attributes = EFI_FV_FILE_ATTRIB_MEMORY_MAPPED;
      *Size       = FileImage (File).size ();
      Next++;
      memcpy (Key, &Next, sizeof Next);
      return EFI_SUCCESS;
    }
  }
  // The key stays at the end, so repeated calls keep returning EFI_NOT_FOUND until a file is
  // appended.
  memcpy (Key, &Next, sizeof Next);
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FvGetInfo (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize, VOID *Buffer)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
FvSetInfo (const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize,
           const VOID *Buffer)
{
  return EFI_UNSUPPORTED;
}

// KeySize must match what FvGetNextFile copies, as callers allocate the key from it.
EFI_FIRMWARE_VOLUME2_PROTOCOL mFirmwareVolume = {
  .GetVolumeAttributes = FvGetVolumeAttributes,
  .SetVolumeAttributes = FvSetVolumeAttributes,
  .ReadFile            = FvReadFile,
  .ReadSection         = FvReadSection,
  .WriteFile           = FvWriteFile,
  .GetNextFile         = FvGetNextFile,
  .KeySize             = sizeof (UINTN),
  .ParentHandle        = nullptr,
  .GetInfo             = FvGetInfo,
  .SetInfo             = FvSetInfo,
};

void
AppendNode (std::vector<UINT8> &Path, UINT8 Type, UINT8 SubType, const void *Data, size_t Size)
{
  // The node length includes its own 4-byte header and is stored low byte first: a GUID node is 20
  // bytes, stored as 0x14, 0x00.
  size_t Length = sizeof (EFI_DEVICE_PATH_PROTOCOL) + Size;
  Path.push_back (Type);
  Path.push_back (SubType);
  Path.push_back ((UINT8)Length);
  Path.push_back ((UINT8)(Length >> 8));
  Path.insert (Path.end (), (const UINT8 *)Data, (const UINT8 *)Data + Size);
}

void
AppendEnd (std::vector<UINT8> &Path)
{
  AppendNode (Path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, nullptr, 0);
}

// The largest file the volume takes: an image with its debug information, as the loader allows.
constexpr size_t kMaxHostFileSize = 256u << 20;

// The whole of a regular file, in one read (images are megabytes); FALSE when it is missing or
// cannot be read (logged).
bool
ReadHostFile (const std::string &Path, std::vector<UINT8> *Bytes)
{
  std::string Error;
  // A missing file is an ordinary outcome and stays silent, since callers probe for optional
  // companions; only a failed read reaches the log.
  switch (RegularFileRead (Path, kMaxHostFileSize, Bytes, &Error)) {
    case RegularFileResult::Read:
      return true;
    case RegularFileResult::Missing:
      return false;
    case RegularFileResult::Failed:
      break;
  }
  DebugLog ("firmware volume: %s", Error.c_str ());
  return false;
}

// "/x/Kelvath.efi" -> "Kelvath"; Stem "/x/Kelvath".
std::string
BaseNameOf (const std::string &Path)
{
  size_t      Slash = Path.find_last_of ('/');
  std::string Name  = Slash == std::string::npos ? Path : Path.substr (Slash + 1);
  size_t      Dot   = Name.rfind ('.');
  return Dot == std::string::npos || Dot == 0 ? Name : Name.substr (0, Dot);
}

std::string
StemOf (const std::string &Path)
{
  size_t Slash = Path.find_last_of ('/');
  size_t Dot   = Path.rfind ('.');
  // A dot before the last slash belongs to a directory, so "/x.d/Kelvath" is returned whole.
  return Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash) ? Path : Path.substr (0, Dot);
}

// A stable name for a driver without a known file GUID: FNV-1a of its base name, as GUID bytes.
EFI_GUID
FileNameFor (const std::string &BaseName)
{
  for (const KnownDriverFile &Known : kKnownDriverFiles) {
    if (BaseName == Known.Name) {
      return Known.File;
    }
  }
  UINT8  Bytes[16];
  // The hash carries on through all 16 rounds, each folding in the name and then the index, and
  // each round gives one byte from bits 32 to 39. Equal base names always give equal GUIDs,
  // whatever their directory.
  UINT64 Hash = 0xCBF29CE484222325ULL;
  for (size_t Index = 0; Index < sizeof Bytes; Index++) {
    for (char Character : BaseName) {
      Hash = (Hash ^ (UINT8)Character) * 0x100000001B3ULL;
    }
    Hash     = (Hash ^ Index) * 0x100000001B3ULL;
    Bytes[Index] = (UINT8)(Hash >> 32);
  }
  // The GUID's third field is little-endian, so its version nibble is in byte 7, not 6: 0xAB
  // becomes 0x4B.
  Bytes[7] = (UINT8)((Bytes[7] & 0x0F) | 0x40);   // version 4 and the variant, like a random GUID
  Bytes[8] = (UINT8)((Bytes[8] & 0x3F) | 0x80);
  EFI_GUID Guid;
  memcpy (&Guid, Bytes, sizeof Guid);
  return Guid;
}

// The PEI database in use (the image with its zeroed uninitialised area) and the whole file with
// its SKU delta records, as two HOBs in that order.
void
HandOverPeiDatabase (const std::string &Path)
{
  VolumeState &S = State ();
  // Each path is handed over once until FirmwareVolumeForget, so loading a driver again adds no
  // duplicate HOBs.
  if (std::find (S.HandedOverPei.begin (), S.HandedOverPei.end (), Path) != S.HandedOverPei.end ()) {
    return;
  }
  std::vector<UINT8> File;
  if (!ReadHostFile (Path, &File)) {
    return;
  }
  // Recorded only after a successful read, so a missing file is looked for again at the next load.
  S.HandedOverPei.push_back (Path);
  UINT32 Length = 0, Uninitialised = 0;
  // Both fields end within the first 40 bytes. A shorter file leaves them zero and is caught by
  // the size check below.
  if (File.size () >= 40) {
    memcpy (&Length, File.data () + 20, sizeof Length);
    memcpy (&Uninitialised, File.data () + 36, sizeof Uninitialised);
  }
  // These limits keep the copy inside the file and the zeroed tail at 64 KiB or less.
  if (File.size () < 80 || Length > File.size () || Uninitialised > 0x10000) {
    DebugLog ("firmware volume: %s is no PEI database; handed over as it is", Path.c_str ());
    HobListAddGuidHob (kPcdDatabaseHobGuid, File.data (), File.size ());
    return;
  }
  // With a file of 1000 bytes, Length 800 and Uninitialised 64, the first HOB has 864 bytes, the
  // last 64 zero, and the second all 1000.
  std::vector<UINT8> InUse (File.begin (), File.begin () + Length);
  InUse.resize (Length + Uninitialised, 0);
  HobListAddGuidHob (kPcdDatabaseHobGuid, InUse.data (), InUse.size ());
  HobListAddGuidHob (kPcdDatabaseHobGuid, File.data (), File.size ());
}

}  // namespace

// Keeps one file per GUID. A known name is replaced in place, so its index, and with it any
// FvGetNextFile key, stays good.
void
FirmwareVolumeAddFile (const EFI_GUID &Name, EFI_FV_FILETYPE Type, std::vector<FvSection> Sections)
{
  std::vector<FvFile> &Files = State ().Files;
  for (FvFile &File : Files) {
    if (SameGuid (File.Name, Name)) {
      File.Type     = Type;
      File.Sections = std::move (Sections);
      return;
    }
  }
  Files.push_back ({ Name, Type, std::move (Sections) });
}

// Clears the records only; it uninstalls no protocol. Emptying HandedOverPei lets the same
// databases be handed over again to a new HOB list.
void
FirmwareVolumeForget ()
{
  VolumeState &S = State ();
  S.Files.clear ();
  S.HandedOverPei.clear ();
  S.Handle = nullptr;
}

void
FirmwareVolumeInstall ()
{
  VolumeState &S = State ();
  S.DevicePath.clear ();
  AppendNode (S.DevicePath, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, &kFirmwareVolumeName, sizeof (EFI_GUID));
  AppendEnd (S.DevicePath);
  // A null handle makes the install create a new one; both protocols go on it together.
  S.Handle          = nullptr;
  EFI_STATUS Status = CoreInstallMultipleProtocolInterfaces (&S.Handle, &gEfiFirmwareVolume2ProtocolGuid,
                                                             &mFirmwareVolume, &gEfiDevicePathProtocolGuid,
                                                             S.DevicePath.data (), nullptr);
  if (EFI_ERROR (Status)) {
    DebugLog ("firmware volume: cannot install the volume (status 0x%llx)", (unsigned long long)Status);
    // A null handle is how FirmwareVolumeLoadDriver knows there is no volume and loads straight
    // from the host file.
    S.Handle = nullptr;
  }
}

EFI_HANDLE
FirmwareVolumeHandle ()
{
  return State ().Handle;
}

// Two GUID nodes of 20 bytes and a 4-byte end node: 44 bytes, owned by the caller.
std::vector<UINT8>
FirmwareVolumeFilePath (const EFI_GUID &File)
{
  std::vector<UINT8> Path;
  AppendNode (Path, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, &kFirmwareVolumeName, sizeof (EFI_GUID));
  AppendNode (Path, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, &File, sizeof (EFI_GUID));
  AppendEnd (Path);
  return Path;
}

// Takes the image and its optional ".raw" and ".pei" companions from beside Path. The file enters
// the volume before the image is loaded and stays there even if CoreLoadImage fails.
EFI_STATUS
FirmwareVolumeLoadDriver (const std::string &Path, EFI_HANDLE Parent, EFI_HANDLE *ImageHandle)
{
  if (FirmwareVolumeHandle () == nullptr) {
    return LoadImageFromHostFile (Path, Parent, ImageHandle);
  }
  // The image is loaded from the section's own bytes, with the volume's file path: what reading
  // the section again would give, without two copies. An image tried ahead lends its checked copy
  // (no read of the file again); a vector's bytes stay where they are when it is moved.
  FvSection Image { EFI_SECTION_PE32, {}, ImageAheadBytes (Path) };
  if (Image.Shared.empty () && !ReadHostFile (Path, &Image.Data)) {
    return EFI_NOT_FOUND;
  }
  // Taken before Image is moved, and still used after two moves: into Sections, then into the
  // volume's file.
  const std::span<const UINT8> Bytes = Image.Bytes ();
  std::vector<FvSection>       Sections;
  Sections.push_back (std::move (Image));
  const std::string Stem = StemOf (Path);
  std::vector<UINT8> Raw;
  if (ReadHostFile (Stem + ".raw", &Raw)) {
    Sections.push_back ({ EFI_SECTION_RAW, std::move (Raw), {} });
  }
  HandOverPeiDatabase (Stem + ".pei");
  EFI_GUID Name = FileNameFor (BaseNameOf (Path));
  FirmwareVolumeAddFile (Name, EFI_FV_FILETYPE_DRIVER, std::move (Sections));
  std::vector<UINT8> FilePath = FirmwareVolumeFilePath (Name);
  return CoreLoadImage (FALSE, Parent, (EFI_DEVICE_PATH_PROTOCOL *)FilePath.data (), (VOID *)Bytes.data (),
                        Bytes.size (), ImageHandle);
}

// After the tables device (the HOB list the PEI databases join) and before any image loads.
HOSTFW_DEVICE (mFirmwareVolumeDevice) = DEVICE {
  .Name    = "firmwarevolume",
  .Order   = DEVICE_ORDER_FIRMWARE_VOLUME,
  .Install = FirmwareVolumeInstall,
  .Drivers = {},
  .Options = {},
};

}  // namespace hostfw

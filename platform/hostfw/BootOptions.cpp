// hostfw's own boot manager path: BootNext, then BootOrder's active options. Each Boot#### is
// read and checked here, independently of the suite's boot manager library, and its file path is
// given to LoadImage; a path that ends at a file system gets the removable-media default file.
#include "BootOptions.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace hostfw {

namespace {

constexpr UINT32 kLoadOptionActive = 0x00000001;
const char16_t   kDefaultFile[]    = u"\\EFI\\BOOT\\BOOTAA64.EFI";

// One parsed option. It must outlive its image's run, because the image's LoadOptions points
// straight into OptionalData.
struct BOOT_OPTION {
  UINT16             Number = 0;
  UINT32             Attributes = 0;
  std::vector<UINT8> FilePath;       // the first path, with its end node
  std::vector<UINT8> OptionalData;
};

bool
ReadVariable (const std::u16string &Name, std::vector<UINT8> *Data)
{
  EFI_RUNTIME_SERVICES *Services = RuntimeServices ();
  UINTN                 Size     = 0;
  // Asks with a size of zero to learn the length. Any answer but EFI_BUFFER_TOO_SMALL, a missing
  // variable included, counts as nothing to read.
  if (Services->GetVariable ((CHAR16 *)Name.c_str (), &gEfiGlobalVariableGuid, nullptr, &Size, nullptr) !=
      EFI_BUFFER_TOO_SMALL) {
    return false;
  }
  Data->assign (Size, 0);
  return Services->GetVariable ((CHAR16 *)Name.c_str (), &gEfiGlobalVariableGuid, nullptr, &Size, Data->data ()) ==
         EFI_SUCCESS;
}

// Four upper-case hex digits, so option 0x1A is read from "Boot001A".
std::u16string
OptionName (UINT16 Number)
{
  char Text[16];
  snprintf (Text, sizeof Text, "Boot%04X", (unsigned)Number);
  return std::u16string (Text, Text + strlen (Text));
}

UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)(Bytes[0] | Bytes[1] << 8);
}

// The stored EFI_LOAD_OPTION, checked in full: a malformed one is not booted (and left alone).
bool
ParseOption (UINT16 Number, BOOT_OPTION *Option)
{
  std::vector<UINT8> Bytes;
  // Attributes (4 bytes) and list length (2) come first, so 6 bytes or fewer leave no room for a
  // description.
  if (!ReadVariable (OptionName (Number), &Bytes) || Bytes.size () <= 6) {
    return false;
  }
  size_t ListLength = Read16 (&Bytes[4]);
  size_t Offset     = 6;
  // Steps over the description in 16-bit units up to its NUL. For "Hi" the units are at 6 and 8
  // and the NUL at 10, so the path list starts at 12. Running out of bytes without a NUL is caught
  // just below.
  while (Offset + 2 <= Bytes.size () && Read16 (&Bytes[Offset]) != 0) {
    Offset += 2;
  }
  if (ListLength == 0 || Offset + 2 > Bytes.size ()) {
    return false;
  }
  size_t ListStart = Offset + 2;
  if (ListStart + ListLength > Bytes.size ()) {
    return false;
  }
  for (size_t Walked = 0;;) {
    // The 4-byte node header must lie inside the list before its length is read.
    if (Walked + 4 > ListLength) {
      return false;
    }
    const UINT8 *Node   = &Bytes[ListStart + Walked];
    size_t       Length = Read16 (Node + 2);
    // A length under 4 could not cover the node's own header, and a zero would keep the walk in
    // place forever.
    if (Length < 4 || Walked + Length > ListLength) {
      return false;
    }
    Walked += Length;
    // The first end node closes the path that is used. Further paths in the list are not walked,
    // but ListLength still counts them, so the optional data starts after them all.
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      Option->FilePath.assign (Bytes.begin () + ListStart, Bytes.begin () + ListStart + Walked);
      break;
    }
  }
  Option->Number     = Number;
  // The top byte is widened before the shift so that it cannot run into the sign bit of an int.
  Option->Attributes = (UINT32)(Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | (UINT32)Bytes[3] << 24);
  Option->OptionalData.assign (Bytes.begin () + ListStart + ListLength, Bytes.end ());
  return true;
}

// The path to load: a path that ends at a file system gets the default file.
std::vector<UINT8>
LoadPath (const std::vector<UINT8> &FilePath)
{
  std::vector<UINT8>        Path      = FilePath;
  // Remaining points into Path's own buffer, so it may be used only until Path is resized below.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)Path.data ();
  EFI_HANDLE                Device    = nullptr;
  // If what remains is just the end node, the path names the file system itself and nothing in it.
  // Any other path is returned unchanged.
  if (CoreLocateDevicePath (&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Device) != EFI_SUCCESS ||
      Remaining->Type != END_DEVICE_PATH_TYPE || Remaining->SubType != END_ENTIRE_DEVICE_PATH_SUBTYPE) {
    return Path;
  }
  Path.resize (Path.size () - END_DEVICE_PATH_LENGTH);
  // The node is its 4-byte header and the name with its NUL: 4 + 23 * 2 = 50 bytes, stored low
  // byte first. It takes the place of the old end node, and a new end node follows.
  size_t NodeLength = 4 + sizeof kDefaultFile;
  Path.insert (Path.end (), { MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, (UINT8)NodeLength, (UINT8)(NodeLength >> 8) });
  const UINT8 *Name = (const UINT8 *)kDefaultFile;
  Path.insert (Path.end (), Name, Name + sizeof kDefaultFile);
  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, END_DEVICE_PATH_LENGTH, 0 });
  return Path;
}

// Boots one option: BootCurrent while it runs; false when its image cannot be loaded.
bool
BootOption (BOOT_OPTION &Option, EFI_STATUS *Result)
{
  std::vector<UINT8> Path  = LoadPath (Option.FilePath);
  EFI_HANDLE         Image = nullptr;
  EFI_STATUS Status = CoreLoadImage (TRUE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Path.data (), nullptr, 0, &Image);
  if (EFI_ERROR (Status)) {
    DebugLog ("boot: Boot%04X cannot be loaded (0x%llx)", (unsigned)Option.Number, (unsigned long long)Status);
    return false;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (CoreHandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded) == EFI_SUCCESS && Loaded != nullptr &&
      !Option.OptionalData.empty ()) {
    // Set between load and start, so the image finds its options on entry. No copy is made.
    Loaded->LoadOptions     = Option.OptionalData.data ();
    Loaded->LoadOptionsSize = (UINT32)Option.OptionalData.size ();
  }
  EFI_RUNTIME_SERVICES *Services = RuntimeServices ();
  // Without the non-volatile attribute, since the value means something only while this image
  // runs; it is deleted after the image returns.
  Services->SetVariable ((CHAR16 *)u"BootCurrent", &gEfiGlobalVariableGuid,
                         EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, sizeof Option.Number,
                         &Option.Number);
  UINTN   ExitDataSize = 0;
  CHAR16 *ExitData     = nullptr;
  *Result = CoreStartImage (Image, &ExitDataSize, &ExitData);
  if (ExitData != nullptr) {
    CoreFreePool (ExitData);
  }
  Services->SetVariable ((CHAR16 *)u"BootCurrent", &gEfiGlobalVariableGuid, 0, 0, nullptr);
  // True says only that the image was started; how it ended is in *Result.
  return true;
}

}  // namespace

bool
BootNextOption (EFI_STATUS *Result)
{
  std::vector<UINT8> Value;
  if (!ReadVariable (u"BootNext", &Value)) {
    return false;
  }
  // One shot: gone before the boot, whatever happens.
  RuntimeServices ()->SetVariable ((CHAR16 *)u"BootNext", &gEfiGlobalVariableGuid, 0, 0, nullptr);
  BOOT_OPTION Option;
  // BootNext must be exactly one 16-bit number. Its option is booted without a look at the active
  // attribute, which BootOrderOptions does require.
  return Value.size () == 2 && ParseOption (Read16 (Value.data ()), &Option) && BootOption (Option, Result);
}

bool
BootOrderOptions (EFI_STATUS *Result)
{
  std::vector<UINT8> Value;
  // An odd length cannot be a list of 16-bit numbers, so the whole variable is refused rather than
  // read in part.
  if (!ReadVariable (u"BootOrder", &Value) || Value.size () % 2 != 0) {
    return false;
  }
  bool Booted = false;
  for (size_t Index = 0; Index + 1 < Value.size (); Index += 2) {
    BOOT_OPTION Option;
    if (!ParseOption (Read16 (&Value[Index]), &Option) || (Option.Attributes & kLoadOptionActive) == 0) {
      continue;
    }
    if (BootOption (Option, Result)) {
      Booted = true;
      // An image that returns an error does not end the search: the next option is tried, and
      // *Result keeps the status of the last one started.
      if (!EFI_ERROR (*Result)) {
        return true;
      }
    }
  }
  return Booted;
}

bool
BootFromOptions (EFI_STATUS *Result)
{
  // A BootNext image that ran but returned an error falls through to BootOrder too.
  if (BootNextOption (Result) && !EFI_ERROR (*Result)) {
    return true;
  }
  return BootOrderOptions (Result);
}

}  // namespace hostfw

// Dump routines of the protocol-information table: a protocol instance on a handle as text.
// The package's formats carry colour markers, so the texts do too.
#include "shell/commands/handleparsing/HandleParsingLib.h"

#include <IndustryStandard/Acpi.h>
#include <Protocol/AdapterInformation.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/Edid.h>
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PartitionInfo.h>
#include <Protocol/PciIo.h>
#include <Protocol/PciRootBridgeIo.h>
#include <Protocol/PlatformDriverOverride.h>
#include <Protocol/SimpleTextOut.h>
#include <Protocol/UsbIo.h>
#include <hii/HiiLib.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HandleParsingStrings.h"

namespace {

// A string of the library's package, or NULL.
CHAR16 *
Fetch (EFI_STRING_ID Id)
{
  HandleParsingRegisterStrings ();
  return mHandleParsingHiiHandle != NULL ? HiiFetchString (mHandleParsingHiiHandle, Id, NULL) : NULL;
}

// Text so far with the package's format Id appended; the old text is freed. NULL (and the old
// text freed) when the string is missing or memory runs out.
CHAR16 *
CatString (CHAR16 *Text, EFI_STRING_ID Id, const PRINT_ARGS &Arguments)
{
  CHAR16 *Format = Fetch (Id);
  if (Format == NULL) {
    FreePool (Text);
    return NULL;
  }
  CHAR16 *Joined = EfiLibCatFormatArgs (Text, Format, Arguments);
  FreePool (Format);
  FreePool (Text);
  return Joined;
}

template <typename... Args>
CHAR16 *
Cat (CHAR16 *Text, EFI_STRING_ID Id, Args... Arguments)
{
  return CatString (Text, Id, PrintArguments (Arguments...));
}

template <typename T>
T *
Open (EFI_HANDLE Handle, const EFI_GUID *Guid)
{
  VOID *Interface = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (Handle, const_cast<EFI_GUID *> (Guid), &Interface, gImageHandle, NULL,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  return static_cast<T *> (Interface);
}

// Text (freed) with every '%' doubled, as the dumps are printed as formats; NULL for NULL.
template <typename Char>
Char *
Escaped (Char *Text)
{
  if (Text == NULL) {
    return NULL;
  }
  UINTN Length   = 0;
  UINTN Percents = 0;
  for (; Text[Length] != 0; Length++) {
    Percents += Text[Length] == '%';
  }
  if (Percents == 0) {
    return Text;
  }
  Char *Out = static_cast<Char *> (AllocateZeroPool ((Length + Percents + 1) * sizeof (Char)));
  if (Out != NULL) {
    Char *Write = Out;
    for (const Char *Walker = Text; *Walker != 0; Walker++) {
      *Write++ = *Walker;
      if (*Walker == '%') {
        *Write++ = '%';
      }
    }
  }
  FreePool (Text);
  return Out;
}

// A pool copy of Text; NULL when memory runs out.
CHAR16 *
Copy (const CHAR16 *Text)
{
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Text), Text));
}

// Text (not freed) as it may stand in a dump: an escaped copy; NULL for NULL.
CHAR16 *
EscapedCopy (const CHAR16 *Text)
{
  return Text != NULL ? Escaped (Copy (Text)) : NULL;
}

CHAR16 *
DevicePathText (EFI_HANDLE Handle, BOOLEAN Verbose, EFI_GUID *Guid)
{
  auto *Path = Open<EFI_DEVICE_PATH_PROTOCOL> (Handle, Guid);
  if (Path == NULL) {
    return NULL;
  }
  CHAR16 *Text = DevicePathToText (Path, TRUE, TRUE);
  gBS->CloseProtocol (Handle, Guid, gImageHandle, NULL);
  if (Text == NULL) {
    return NULL;
  }
  CHAR16     *Out    = NULL;
  const UINTN Length = StrLen (Text);
  if (Verbose) {
    Out = EfiLibCatFormat (NULL, u"  %s", static_cast<const CHAR16 *> (Text));
  } else if (Length <= 30) {
    return Escaped (Text);
  } else {
    Out = EfiLibCatFormat (NULL, u"..%s", static_cast<const CHAR16 *> (Text + Length - 28));
  }
  FreePool (Text);
  return Escaped (Out);
}

}   // namespace

CHAR16 *
HandleParsingMemoryTypeText (EFI_MEMORY_TYPE Type)
{
  static constexpr const CHAR16 *kNames[] = {
    u"EfiReservedMemoryType",   u"EfiLoaderCode",          u"EfiLoaderData",         u"EfiBootServicesCode",
    u"EfiBootServicesData",     u"EfiRuntimeServicesCode", u"EfiRuntimeServicesData", u"EfiConventionalMemory",
    u"EfiUnusableMemory",       u"EfiACPIReclaimMemory",   u"EfiACPIMemoryNVS",      u"EfiMemoryMappedIO",
    u"EfiMemoryMappedIOPortSpace", u"EfiPalCode",
  };
  const CHAR16 *Name = NULL;
  if ((UINTN)Type < sizeof (kNames) / sizeof (kNames[0])) {
    Name = kNames[Type];
  } else if ((UINTN)Type == 15) {
    Name = u"EfiMaxMemoryType";
  }
  if (Name == NULL) {
    return NULL;
  }
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Name), Name));
}

CHAR16 *
HandleParsingDumpDevicePath (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  return DevicePathText (Handle, Verbose, &gEfiDevicePathProtocolGuid);
}

CHAR16 *
HandleParsingDumpImageDevicePath (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  return DevicePathText (Handle, Verbose, &gEfiLoadedImageDevicePathProtocolGuid);
}

CHAR16 *
HandleParsingFvFileUiName (EFI_HANDLE DeviceHandle, const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  const EFI_GUID *File = Node != NULL ? EfiLibFvFileNodeNameGuid (Node) : NULL;
  if (File == NULL || DeviceHandle == NULL) {
    return NULL;
  }
  auto *Volume = Open<EFI_FIRMWARE_VOLUME2_PROTOCOL> (DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid);
  if (Volume == NULL) {
    return NULL;
  }
  VOID  *Section = NULL;
  UINTN  Size    = 0;
  UINT32 Auth    = 0;
  if (EFI_ERROR (Volume->ReadSection (Volume, File, EFI_SECTION_USER_INTERFACE, 0, &Section, &Size, &Auth)) ||
      Section == NULL) {
    return NULL;
  }
  // The section holds a UCS-2 string; the copy is terminated whatever the section's size.
  const UINTN Characters = Size / sizeof (CHAR16);
  CHAR16     *Name       = static_cast<CHAR16 *> (AllocateZeroPool ((Characters + 1) * sizeof (CHAR16)));
  if (Name != NULL) {
    CopyMem (Name, Section, Characters * sizeof (CHAR16));
  }
  FreePool (Section);
  return Name;
}

CHAR16 *
HandleParsingDumpLoadedImage (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  auto *Image = Open<EFI_LOADED_IMAGE_PROTOCOL> (Handle, &gEfiLoadedImageProtocolGuid);
  if (Image == NULL) {
    return NULL;
  }
  CHAR16 *Name = Escaped (HandleParsingFvFileUiName (Image->DeviceHandle, Image->FilePath));
  CHAR16 *Path = Escaped (Image->FilePath != NULL ? DevicePathToText (Image->FilePath, TRUE, TRUE) : NULL);
  if (!Verbose) {
    if (Name != NULL) {
      FreePool (Path);
      return Name;
    }
    return Path;
  }
  CHAR16 *Text = NULL;
  if (Name != NULL) {
    Text = Cat (NULL, STR_DUMP_313, static_cast<const CHAR16 *> (Name));
    FreePool (Name);
    if (Text == NULL) {
      FreePool (Path);
      return NULL;
    }
  }
  // The debug file name points into the image: copied, so that it can be escaped and freed.
  const CHAR8 *DebugName = Image->ImageBase != NULL ? PeCoffDebugFileName (Image->ImageBase) : NULL;
  CHAR8       *Pdb       = DebugName != NULL ? Escaped (static_cast<CHAR8 *> (
                                                 AllocateCopyPool (AsciiStrSize (DebugName), DebugName)))
                                           : NULL;
  CHAR16 *CodeType = HandleParsingMemoryTypeText (Image->ImageCodeType);
  CHAR16 *DataType = HandleParsingMemoryTypeText (Image->ImageDataType);
  Text = Cat (Text, STR_DUMP_314, Image->Revision, (UINTN)Image->ParentHandle, (UINTN)Image->SystemTable,
              (UINTN)Image->DeviceHandle, static_cast<const CHAR16 *> (Path), static_cast<const CHAR8 *> (Pdb),
              (UINTN)Image->LoadOptionsSize, (UINTN)Image->LoadOptions, (UINTN)Image->ImageBase, Image->ImageSize,
              static_cast<const CHAR16 *> (CodeType), static_cast<const CHAR16 *> (DataType), (UINTN)Image->Unload);
  FreePool (Pdb);
  FreePool (CodeType);
  FreePool (DataType);
  FreePool (Path);
  return Text;
}

CHAR16 *
HandleParsingDumpSupportedEfiSpecVersion (EFI_HANDLE Handle, BOOLEAN)
{
  const EFI_GUID *Guid    = HandleParsingProtocolTable[18].Guid;
  auto           *Version = Guid != NULL ? Open<const UINT32> (Handle, Guid) : NULL;
  if (Version == NULL) {
    return NULL;
  }
  CHAR16 *Text = static_cast<CHAR16 *> (AllocateZeroPool (30 * sizeof (CHAR16)));
  if (Text != NULL) {
    UnicodeFormatPrint (Text, 30 * sizeof (CHAR16), u"0x%08x", Version[1]);
  }
  return Text;
}

CHAR16 *
HandleParsingDumpSimpleTextOut (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return NULL;
  }
  auto *Out = Open<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> (Handle, &gEfiSimpleTextOutProtocolGuid);
  if (Out == NULL || Out->Mode == NULL) {
    return NULL;
  }
  const UINTN Room = ((UINTN)(Out->Mode->MaxMode > 0 ? Out->Mode->MaxMode : 0) + 1) * 80;
  CHAR16     *Text = static_cast<CHAR16 *> (AllocateZeroPool (Room));
  CHAR16     *Format = Fetch (STR_DUMP_111);
  CHAR16     *ModeFormat = Fetch (STR_DUMP_112);
  if (Text != NULL && Format != NULL && ModeFormat != NULL) {
    UINTN Used = UnicodeFormatPrintArgs (Text, Room, Format, PrintArguments ((UINTN)Out, (UINTN)Out->Mode->Attribute));
    for (INT32 Mode = 0; Mode < Out->Mode->MaxMode && (Used + 1) * sizeof (CHAR16) < Room; Mode++) {
      UINTN Columns = 0;
      UINTN Rows    = 0;
      INTN  Col     = -1;
      INTN  Row     = -1;
      if (!EFI_ERROR (Out->QueryMode (Out, (UINTN)Mode, &Columns, &Rows))) {
        Col = (INTN)Columns;
        Row = (INTN)Rows;
      }
      Used += UnicodeFormatPrintArgs (Text + Used, Room - Used * sizeof (CHAR16), ModeFormat,
                                      PrintArguments (Mode == Out->Mode->Mode ? u'*' : u' ', (INTN)Mode, Col, Row));
    }
  }
  FreePool (Format);
  FreePool (ModeFormat);
  return Text;
}

CHAR16 *
HandleParsingDumpBlockIo (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return NULL;
  }
  auto *BlockIo = Open<EFI_BLOCK_IO_PROTOCOL> (Handle, &gEfiBlockIoProtocolGuid);
  if (BlockIo == NULL || BlockIo->Media == NULL) {
    return NULL;
  }
  BlockIo->ReadBlocks (BlockIo, BlockIo->Media->MediaId, 0, 0, NULL);
  const EFI_BLOCK_IO_MEDIA *Media = BlockIo->Media;
  return Cat (NULL, STR_DUMP_300, Media->RemovableMedia ? u"Removable " : u"Fixed ",
              Media->MediaPresent ? u"" : u"not-present ", (UINTN)Media->MediaId, (UINTN)Media->BlockSize,
              (UINT64)Media->LastBlock, (UINT64)(Media->LastBlock + 1) * Media->BlockSize,
              Media->LogicalPartition ? u"partition" : u"raw", Media->ReadOnly ? u"ro" : u"rw",
              Media->WriteCaching ? u"cached" : u"!cached");
}

CHAR16 *
HandleParsingDumpPartitionInfo (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return NULL;
  }
  auto *Info = Open<EFI_PARTITION_INFO_PROTOCOL> (Handle, &gEfiPartitionInfoProtocolGuid);
  if (Info == NULL) {
    return NULL;
  }
  EFI_STRING_ID TypeId = 0;
  switch (Info->Type) {
    case 0: TypeId = STR_DUMP_343; break;
    case 1: TypeId = STR_DUMP_344; break;
    case 2: TypeId = STR_DUMP_345; break;
    default: return NULL;
  }
  CHAR16 *Type   = Fetch (TypeId);
  CHAR16 *System = Fetch (Info->System == 1 ? STR_DUMP_346 : STR_DUMP_347);
  CHAR16 *Text   = NULL;
  if (Type != NULL && System != NULL) {
    Text = EfiLibCatFormat (NULL, u"%s\r\n%s", static_cast<const CHAR16 *> (Type), static_cast<const CHAR16 *> (System));
  }
  FreePool (Type);
  FreePool (System);
  return Text;
}

CHAR16 *
HandleParsingDumpDebugSupport (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return NULL;
  }
  // The protocol begins with its instruction set, a PE machine type.
  const EFI_GUID *Guid = HandleParsingProtocolTable[49].Guid;
  auto           *Isa  = Guid != NULL ? Open<const UINT32> (Handle, Guid) : NULL;
  if (Isa == NULL) {
    return NULL;
  }
  static constexpr struct {
    UINT32        Machine;
    const CHAR16 *Name;
  } kMachines[] = {
    { 0x014C, u"IA32" },        { 0x0200, u"IPF" },         { 0x0EBC, u"EBC" },
    { 0x8664, u"X64" },         { 0x01C2, u"ARM" },         { 0xAA64, u"AArch64" },
    { 0x5032, u"RISC-V 32" },   { 0x5064, u"RISC-V 64" },   { 0x5128, u"RISC-V 128" },
    { 0x6232, u"LoongArch32" }, { 0x6264, u"LoongArch64" },
  };
  for (const auto &Machine : kMachines) {
    if (Machine.Machine == *Isa) {
      return Cat (NULL, STR_DUMP_301, Machine.Name);
    }
  }
  CHAR16 Number[16];
  UnicodeFormatPrint (Number, sizeof (Number), u"0x%04x", *Isa);
  return Cat (NULL, STR_DUMP_302, static_cast<const CHAR16 *> (Number));
}

namespace {

// The firmware-management protocol's image-information call and its descriptor (version 3; the
// earlier versions are its first 88 and 96 bytes).
struct FmpDescriptor {
  UINT8    ImageIndex;
  EFI_GUID ImageTypeId;
  UINT64   ImageId;
  CHAR16  *ImageIdName;
  UINT32   Version;
  CHAR16  *VersionName;
  UINTN    Size;
  UINT64   AttributesSupported;
  UINT64   AttributesSetting;
  UINT64   Compatibilities;
  UINT32   LowestSupportedImageVersion;
  UINT32   LastAttemptVersion;
  UINT32   LastAttemptStatus;
  UINT64   HardwareInstance;
};
static_assert (sizeof (FmpDescriptor) == 112);

struct FmpProtocol {
  EFI_STATUS (EFIAPI *GetImageInfo) (FmpProtocol *This, UINTN *ImageInfoSize, VOID *ImageInfo,
                                     UINT32 *DescriptorVersion, UINT8 *DescriptorCount, UINTN *DescriptorSize,
                                     UINT32 *PackageVersion, CHAR16 **PackageVersionName);
};

constexpr UINTN kFmpRecordSize[] = { 0, 88, 96, 112 };

CHAR16 *
AttributesText (const FmpDescriptor &Descriptor)
{
  if (Descriptor.AttributesSupported == 0) {
    return EfiLibCatFormat (NULL, u"None");
  }
  static constexpr const CHAR16 *kBits[] = {
    u" IMAGE_ATTRIBUTE_IMAGE_UPDATABLE", u" IMAGE_ATTRIBUTE_RESET_REQUIRED",
    u" IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED", u" IMAGE_ATTRIBUTE_IN_USE", u" IMAGE_ATTRIBUTE_UEFI_IMAGE",
  };
  CHAR16 *Text = EfiLibCatFormat (NULL, u"(");
  for (UINTN Bit = 0; Bit < 5 && Text != NULL; Bit++) {
    if ((Descriptor.AttributesSetting & (1ULL << Bit)) != 0) {
      CHAR16 *Longer = EfiLibCatFormat (Text, u"%s", kBits[Bit]);
      FreePool (Text);
      Text = Longer;
    }
  }
  if (Text != NULL) {
    CHAR16 *Longer = EfiLibCatFormat (Text, u" )");
    FreePool (Text);
    Text = Longer;
  }
  return Text;
}

}   // namespace

CHAR16 *
HandleParsingDumpFirmwareManagement (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return EfiLibCatFormat (NULL, u"FirmwareManagement");
  }
  const EFI_GUID *Guid = HandleParsingProtocolTable[127].Guid;
  auto           *Fmp  = Guid != NULL ? Open<FmpProtocol> (Handle, Guid) : NULL;
  if (Fmp == NULL) {
    return NULL;
  }
  UINTN      InfoSize = 1;
  UINT32     DescriptorVersion = 0;
  UINT8      Count = 0;
  UINTN      DescriptorSize = 0;
  UINT32     PackageVersion = 0;
  CHAR16    *PackageName = NULL;
  UINT8     *Info = NULL;
  EFI_STATUS Status = Fmp->GetImageInfo (Fmp, &InfoSize, NULL, &DescriptorVersion, &Count, &DescriptorSize,
                                         &PackageVersion, &PackageName);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreePool (PackageName);
    PackageName = NULL;
    Info        = static_cast<UINT8 *> (AllocateZeroPool (InfoSize));
    Status      = Info == NULL ? EFI_OUT_OF_RESOURCES
                               : Fmp->GetImageInfo (Fmp, &InfoSize, Info, &DescriptorVersion, &Count, &DescriptorSize,
                                                    &PackageVersion, &PackageName);
  }
  // Descriptors are stepped by the size the driver reports, which must hold its version's record
  // and, for every descriptor, lie within the buffer.
  if (EFI_ERROR (Status) || Info == NULL || DescriptorVersion == 0 || DescriptorVersion > 3 ||
      DescriptorSize < kFmpRecordSize[DescriptorVersion] || (UINT64)Count * DescriptorSize > InfoSize) {
    FreePool (Info);
    FreePool (PackageName);
    return NULL;
  }
  CHAR16 *Text = Cat (NULL, STR_DUMP_334, (UINT64)InfoSize);
  Text = Text != NULL ? Cat (Text, STR_DUMP_335, DescriptorVersion) : NULL;
  Text = Text != NULL ? Cat (Text, STR_DUMP_336, (UINT32)Count) : NULL;
  Text = Text != NULL ? Cat (Text, STR_DUMP_337, (UINT64)DescriptorSize) : NULL;
  Text = Text != NULL ? Cat (Text, STR_DUMP_338, PackageVersion) : NULL;
  CHAR16 *Package = EscapedCopy (PackageName);
  Text = Text != NULL ? Cat (Text, STR_DUMP_339, static_cast<const CHAR16 *> (Package)) : NULL;
  FreePool (Package);
  BOOLEAN Indexed = FALSE;
  for (UINTN Index = 0; Index < Count && Text != NULL; Index++) {
    FmpDescriptor Descriptor = {};
    CopyMem (&Descriptor, Info + Index * DescriptorSize, kFmpRecordSize[DescriptorVersion]);
    Indexed                  = Indexed || Descriptor.ImageIndex != 0;
    CHAR16 *Attributes       = AttributesText (Descriptor);
    CHAR16 *IdName           = EscapedCopy (Descriptor.ImageIdName);
    CHAR16 *VersionName      = EscapedCopy (Descriptor.VersionName);
    const EFI_STRING_ID Id   = DescriptorVersion == 1 ? STR_DUMP_341 : DescriptorVersion == 2 ? STR_DUMP_342 : STR_DUMP_340;
    Text = Cat (Text, Id, (UINT32)Index, (UINT32)Descriptor.ImageIndex, static_cast<const EFI_GUID *> (&Descriptor.ImageTypeId),
                Descriptor.ImageId, static_cast<const CHAR16 *> (IdName), Descriptor.Version,
                static_cast<const CHAR16 *> (VersionName), (UINT64)Descriptor.Size,
                Descriptor.AttributesSupported, static_cast<const CHAR16 *> (Attributes), Descriptor.Compatibilities,
                Descriptor.LowestSupportedImageVersion, Descriptor.LastAttemptVersion, Descriptor.LastAttemptStatus,
                (UINT32)Descriptor.HardwareInstance);
    FreePool (Attributes);
    FreePool (IdName);
    FreePool (VersionName);
  }
  if (Indexed && Text != NULL) {
    BOOLEAN Duplicate = FALSE;
    for (UINTN First = 0; First < Count && !Duplicate; First++) {
      for (UINTN Second = First + 1; Second < Count && !Duplicate; Second++) {
        UINT64 A, B;
        CopyMem (&A, Info + First * DescriptorSize + OFFSET_OF (FmpDescriptor, ImageId), sizeof (A));
        CopyMem (&B, Info + Second * DescriptorSize + OFFSET_OF (FmpDescriptor, ImageId), sizeof (B));
        Duplicate = A == B;
      }
    }
    if (Duplicate) {
      Text = Cat (Text, STR_DUMP_333);
    }
  }
  FreePool (Info);
  FreePool (PackageName);
  return Text;
}

namespace {

// A text grown step by step from the package's formats and literal ones. A failed step (a
// missing string, no memory) makes the whole text none.
class DumpText {
public:
  DumpText ()                            = default;
  DumpText (const DumpText &)            = delete;
  DumpText &operator= (const DumpText &) = delete;
  ~DumpText () { FreePool (mText); }

  template <typename... Args>
  VOID
  Add (EFI_STRING_ID Id, Args... Arguments)
  {
    if (!mFailed) {
      mText   = CatString (mText, Id, PrintArguments (Arguments...));
      mFailed = mText == NULL;
    }
  }

  template <typename... Args>
  VOID
  AddText (UNICODE_FORMAT<Args...> Format, Args... Arguments)
  {
    AddArgs (Format.Text, PrintArguments (Arguments...));
  }

  // Appends Tail (freed) as it stands; a NULL Tail is a failed step.
  VOID
  AddTaken (CHAR16 *Tail)
  {
    if (Tail == NULL) {
      mFailed = TRUE;
    } else {
      AddArgs (u"%s", PrintArguments (static_cast<const CHAR16 *> (Tail)));
    }
    FreePool (Tail);
  }

  BOOLEAN Failed () const { return mFailed; }

  // The text (the caller frees it), or NULL when a step failed or nothing was added.
  CHAR16 *
  Take ()
  {
    CHAR16 *Out = mFailed ? NULL : mText;
    if (mFailed) {
      FreePool (mText);
    }
    mText = NULL;
    return Out;
  }

private:
  VOID
  AddArgs (const CHAR16 *Format, const PRINT_ARGS &Arguments)
  {
    if (mFailed) {
      return;
    }
    CHAR16 *Joined = EfiLibCatFormatArgs (mText, Format, Arguments);
    FreePool (mText);
    mText   = Joined;
    mFailed = Joined == NULL;
  }

  CHAR16  *mText   = NULL;
  BOOLEAN  mFailed = FALSE;
};

const CHAR16 *
PixelFormatName (EFI_GRAPHICS_PIXEL_FORMAT Format)
{
  static constexpr const CHAR16 *kNames[] = {
    u"PixelRedGreenBlueReserved8BitPerColor", u"PixelBlueGreenRedReserved8BitPerColor", u"PixelBitMask",
    u"PixelBltOnly", u"PixelFormatMax",
  };
  return (UINTN)Format < sizeof (kNames) / sizeof (kNames[0]) ? kNames[Format] : u"";
}

CHAR16 *
EdidText (EFI_HANDLE Handle, BOOLEAN Verbose, const EFI_GUID *Guid, const CHAR16 *RowName, EFI_STRING_ID SizeId,
          EFI_STRING_ID DataId)
{
  if (!Verbose) {
    return Copy (RowName);
  }
  auto *Edid = Open<EFI_EDID_DISCOVERED_PROTOCOL> (Handle, Guid);
  if (Edid == NULL) {
    return NULL;
  }
  DumpText Text;
  Text.Add (SizeId, Edid->SizeOfEdid);
  if (Edid->SizeOfEdid != 0 && Edid->Edid != NULL) {
    Text.Add (DataId);
    // The character column may show '%', and the dump is printed as a format.
    Text.AddTaken (Escaped (ShellCmdCatDumpHex (NULL, Edid->SizeOfEdid, Edid->Edid)));
  }
  return Text.Take ();
}

}   // namespace

CHAR16 *
HandleParsingDumpGraphicsOutput (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return Copy (u"GraphicsOutput");
  }
  auto *Gop = Open<EFI_GRAPHICS_OUTPUT_PROTOCOL> (Handle, &gEfiGraphicsOutputProtocolGuid);
  if (Gop == NULL || Gop->Mode == NULL) {
    return NULL;
  }
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE   *Mode = Gop->Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION       Info = {};
  if (Mode->Info != NULL) {
    Info = *Mode->Info;
  }
  EFI_PIXEL_BITMASK Masks = {};
  if (Info.PixelFormat == PixelBitMask) {
    Masks = Info.PixelInformation;
  }
  DumpText Text;
  Text.Add (STR_DUMP_315, Mode->MaxMode, Mode->Mode, (UINT64)Mode->FrameBufferBase, (UINT64)Mode->FrameBufferSize,
            (UINT64)Mode->SizeOfInfo, Info.Version, Info.HorizontalResolution, Info.VerticalResolution,
            PixelFormatName (Info.PixelFormat), Info.PixelsPerScanLine, Masks.RedMask, Masks.GreenMask,
            Masks.BlueMask);
  Text.Add (STR_DUMP_316);
  for (UINT32 Number = 0; Number < Mode->MaxMode && !Text.Failed (); Number++) {
    UINTN                                 Size      = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Supported = NULL;
    if (EFI_ERROR (Gop->QueryMode (Gop, Number, &Size, &Supported)) || Supported == NULL) {
      continue;
    }
    Text.Add (STR_DUMP_317, Number, Supported->HorizontalResolution, Supported->VerticalResolution);
    FreePool (Supported);
  }
  return Text.Take ();
}

CHAR16 *
HandleParsingDumpEdidDiscovered (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  return EdidText (Handle, Verbose, &gEfiEdidDiscoveredProtocolGuid, u"EDIDDiscovered", STR_DUMP_319, STR_DUMP_320);
}

CHAR16 *
HandleParsingDumpEdidActive (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  return EdidText (Handle, Verbose, &gEfiEdidActiveProtocolGuid, u"EDIDActive", STR_DUMP_321, STR_DUMP_322);
}

CHAR16 *
HandleParsingDumpPciRootBridgeIo (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return Copy (u"PciRootBridgeIo");
  }
  auto *Bridge = Open<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL> (Handle, &gEfiPciRootBridgeIoProtocolGuid);
  if (Bridge == NULL) {
    return NULL;
  }
  DumpText Text;
  Text.Add (STR_DUMP_303, (UINTN)Bridge->ParentHandle);
  Text.Add (STR_DUMP_304, Bridge->SegmentNumber);
  UINT64 Supports   = 0;
  UINT64 Attributes = 0;
  if (!EFI_ERROR (Bridge->GetAttributes (Bridge, &Supports, &Attributes))) {
    Text.Add (STR_DUMP_305, Attributes);
    Text.Add (STR_DUMP_306, Supports);
  }
  VOID *Resources = NULL;
  if (!EFI_ERROR (Bridge->Configuration (Bridge, &Resources)) && Resources != NULL) {
    Text.Add (STR_DUMP_310);
    const UINT8 *Walker = static_cast<const UINT8 *> (Resources);
    for (; *Walker == ACPI_QWORD_ADDRESS_SPACE_DESCRIPTOR && !Text.Failed ();
         Walker += sizeof (EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR)) {
      EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Descriptor;
      CopyMem (&Descriptor, Walker, sizeof (Descriptor));
      // Any other resource type gets no label and no line of its own.
      switch (Descriptor.ResType) {
        case ACPI_ADDRESS_SPACE_TYPE_MEM: Text.AddText (u"\r\n"); Text.Add (STR_DUMP_308); break;
        case ACPI_ADDRESS_SPACE_TYPE_IO: Text.AddText (u"\r\n"); Text.Add (STR_DUMP_309); break;
        case ACPI_ADDRESS_SPACE_TYPE_BUS: Text.AddText (u"\r\n"); Text.Add (STR_DUMP_307); break;
        default: break;
      }
      Text.AddText (u"%%H%02x    %016lx  %016lx  %02x%%N", (UINT32)Descriptor.SpecificFlag, Descriptor.AddrRangeMin,
                    Descriptor.AddrRangeMax, (UINT32)Descriptor.AddrSpaceGranularity);
    }
  }
  return Text.Take ();
}

CHAR16 *
HandleParsingDumpPciIo (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return NULL;
  }
  auto *PciIo = Open<EFI_PCI_IO_PROTOCOL> (Handle, &gEfiPciIoProtocolGuid);
  if (PciIo == NULL) {
    return NULL;
  }
  UINT8 Config[64] = {};
  PciIo->Pci.Read (PciIo, EfiPciIoWidthUint8, 0, sizeof (Config), Config);
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  PciIo->GetLocation (PciIo, &Segment, &Bus, &Device, &Function);
  DumpText Text;
  Text.Add (STR_DUMP_311, Segment, Bus, Device, Function, PciIo->RomSize, (UINTN)PciIo->RomImage,
            (UINT32)ReadUnaligned16 (Config), (UINT32)ReadUnaligned16 (Config + 2), (UINT32)Config[9],
            (UINT32)Config[10], (UINT32)Config[11]);
  // Rows of 16 bytes: a line break and seven blanks before each, two digits a byte.
  CHAR16 Bytes[sizeof (Config) * 2 + (sizeof (Config) / 16) * 9 + 1];
  UINTN  Used = 0;
  for (UINTN Index = 0; Index < sizeof (Config); Index++) {
    if (Index % 16 == 0) {
      Used += UnicodeFormatPrint (Bytes + Used, sizeof (Bytes) - Used * sizeof (CHAR16), u"\r\n       ");
    }
    Used += UnicodeFormatPrint (Bytes + Used, sizeof (Bytes) - Used * sizeof (CHAR16), u"%02x", (UINT32)Config[Index]);
  }
  Text.AddText (u"%s", static_cast<const CHAR16 *> (Bytes));
  return Text.Take ();
}

CHAR16 *
HandleParsingDumpUsbIo (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return NULL;
  }
  auto *UsbIo = Open<EFI_USB_IO_PROTOCOL> (Handle, &gEfiUsbIoProtocolGuid);
  if (UsbIo == NULL) {
    return NULL;
  }
  EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
  UsbIo->UsbGetInterfaceDescriptor (UsbIo, &Interface);
  DumpText Text;
  Text.Add (STR_DUMP_312, (UINT32)Interface.InterfaceNumber, (UINT32)Interface.InterfaceClass,
            (UINT32)Interface.InterfaceSubClass, (UINT32)Interface.InterfaceProtocol);
  return Text.Take ();
}

CHAR16 *
HandleParsingDumpBusSpecificDriverOverride (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return NULL;
  }
  auto *Override = Open<EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL> (Handle, &gEfiBusSpecificDriverOverrideProtocolGuid);
  if (Override == NULL) {
    return NULL;
  }
  CHAR16 *Format = Fetch (STR_DUMP_318);
  if (Format == NULL) {
    return NULL;
  }
  DumpText   Text;
  EFI_HANDLE Driver = NULL;
  for (;;) {
    EFI_HANDLE Previous = Driver;
    if (EFI_ERROR (Override->GetDriver (Override, &Driver)) || Driver == NULL || Driver == Previous) {
      break;   // the end of the list, or an instance that would hand back the same driver forever
    }
    auto *Image = Open<EFI_LOADED_IMAGE_PROTOCOL> (Driver, &gEfiLoadedImageProtocolGuid);
    if (Image == NULL) {
      break;
    }
    CHAR16 *Path = Escaped (Image->FilePath != NULL ? DevicePathToText (Image->FilePath, TRUE, TRUE) : NULL);
    CHAR16 *Entry = EfiLibCatFormatArgs (NULL, Format, PrintArguments ((UINT32)HandleParsingHandleToIndex (Driver),
                                                                        static_cast<const CHAR16 *> (Path)));
    FreePool (Path);
    Text.AddTaken (Entry);
  }
  FreePool (Format);
  return Text.Take ();
}

namespace {

struct ADAPTER_INFO_TYPE {
  const EFI_GUID *Guid;
  const CHAR16   *Name;
};

const ADAPTER_INFO_TYPE kAdapterInfoTypes[] = {
  { &gEfiAdapterInfoMediaStateGuid, u"gEfiAdapterInfoMediaStateGuid" },
  { &gEfiAdapterInfoNetworkBootGuid, u"gEfiAdapterInfoNetworkBootGuid" },
  { &gEfiAdapterInfoSanMacAddressGuid, u"gEfiAdapterInfoSanMacAddressGuid" },
  { &gEfiAdapterInfoUndiIpv6SupportGuid, u"gEfiAdapterInfoUndiIpv6SupportGuid" },
};

constexpr const CHAR16 *kUnknownInfoType = u"UnknownInfoType";

// The information block of a known type as its record; a short block reads as zeros past its end.
template <typename T>
T
InfoRecord (const VOID *Block, UINTN Size)
{
  T Record = {};
  CopyMem (&Record, Block, Size < sizeof (T) ? Size : sizeof (T));
  return Record;
}

VOID
AddInformation (DumpText &Text, EFI_ADAPTER_INFORMATION_PROTOCOL *Adapter, EFI_GUID *Type, UINTN Known)
{
  VOID      *Block  = NULL;
  UINTN      Size   = 0;
  EFI_STATUS Status = Adapter->GetInformation (Adapter, Type, &Block, &Size);
  if (EFI_ERROR (Status)) {
    Text.Add (STR_DUMP_327, Status);
    return;
  }
  if (Block == NULL) {
    Size = 0;
  }
  switch (Known) {
    case 0: {
      auto State = InfoRecord<EFI_ADAPTER_INFO_MEDIA_STATE> (Block, Size);
      Text.Add (STR_DUMP_328, State.MediaState, State.MediaState);
      break;
    }
    case 1: {
      auto Boot = InfoRecord<EFI_ADAPTER_INFO_NETWORK_BOOT> (Block, Size);
      Text.Add (STR_DUMP_329, (UINT32)Boot.iScsiIpv4BootCapablity, (UINT32)Boot.iScsiIpv6BootCapablity,
                (UINT32)Boot.FCoeBootCapablity, (UINT32)Boot.OffloadCapability, (UINT32)Boot.iScsiMpioCapability,
                (UINT32)Boot.iScsiIpv4Boot, (UINT32)Boot.iScsiIpv6Boot, (UINT32)Boot.FCoeBoot);
      break;
    }
    case 2: {
      const auto   San = InfoRecord<EFI_ADAPTER_INFO_SAN_MAC_ADDRESS> (Block, Size);
      const UINT8 *Mac = San.SanMacAddress.Addr;
      Text.Add (STR_DUMP_330, (UINT32)Mac[0], (UINT32)Mac[1], (UINT32)Mac[2], (UINT32)Mac[3], (UINT32)Mac[4],
                (UINT32)Mac[5]);
      break;
    }
    case 3:
      Text.Add (STR_DUMP_331, (UINT32)InfoRecord<EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT> (Block, Size).Ipv6Support);
      break;
    default:
      Text.Add (STR_DUMP_332, static_cast<const EFI_GUID *> (Type));
      break;
  }
  FreePool (Block);
}

}   // namespace

CHAR16 *
HandleParsingDumpAdapterInfo (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  if (!Verbose) {
    return Copy (u"AdapterInfo");
  }
  auto *Adapter = Open<EFI_ADAPTER_INFORMATION_PROTOCOL> (Handle, &gEfiAdapterInformationProtocolGuid);
  if (Adapter == NULL) {
    return NULL;
  }
  DumpText   Text;
  EFI_GUID  *Types  = NULL;
  UINTN      Count  = 0;
  EFI_STATUS Status = Adapter->GetSupportedTypes (Adapter, &Types, &Count);
  if (EFI_ERROR (Status)) {
    Text.Add (STR_DUMP_323, Status);
    return Text.Take ();
  }
  if (Types == NULL) {
    Count = 0;
  }
  Text.Add (STR_DUMP_324);
  for (UINTN Index = 0; Index < Count && !Text.Failed (); Index++) {
    EFI_GUID *Type  = &Types[Index];
    UINTN     Known = sizeof (kAdapterInfoTypes) / sizeof (kAdapterInfoTypes[0]);
    for (UINTN Row = 0; Row < sizeof (kAdapterInfoTypes) / sizeof (kAdapterInfoTypes[0]); Row++) {
      if (CompareGuid (Type, kAdapterInfoTypes[Row].Guid)) {
        Known = Row;
        break;
      }
    }
    CHAR16 *Name = Known < sizeof (kAdapterInfoTypes) / sizeof (kAdapterInfoTypes[0])
                     ? Copy (kAdapterInfoTypes[Known].Name)
                     : Escaped (HandleParsingGuidToName (Type, NULL));
    Text.Add (STR_DUMP_325, (UINT32)(Index + 1), static_cast<const EFI_GUID *> (Type));
    Text.Add (STR_DUMP_326, static_cast<const CHAR16 *> (Name != NULL ? Name : kUnknownInfoType));
    if (Name != NULL) {
      AddInformation (Text, Adapter, Type, Known);
    }
    FreePool (Name);
  }
  FreePool (Types);
  return Text.Take ();
}

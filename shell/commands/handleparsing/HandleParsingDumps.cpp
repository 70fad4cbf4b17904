// Dump routines of the protocol-information table: a protocol instance on a handle as text.
// The package's formats carry colour markers, so the texts do too.
#include "shell/commands/handleparsing/HandleParsingLib.h"

#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PartitionInfo.h>
#include <Protocol/SimpleTextOut.h>
#include <hii/HiiLib.h>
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
CHAR16 *
Escaped (CHAR16 *Text)
{
  if (Text == NULL) {
    return NULL;
  }
  UINTN Percents = 0;
  for (const CHAR16 *Walker = Text; *Walker != 0; Walker++) {
    Percents += *Walker == u'%';
  }
  if (Percents == 0) {
    return Text;
  }
  CHAR16 *Out = static_cast<CHAR16 *> (AllocateZeroPool ((StrLen (Text) + Percents + 1) * sizeof (CHAR16)));
  if (Out != NULL) {
    CHAR16 *Write = Out;
    for (const CHAR16 *Walker = Text; *Walker != 0; Walker++) {
      *Write++ = *Walker;
      if (*Walker == u'%') {
        *Write++ = u'%';
      }
    }
  }
  FreePool (Text);
  return Out;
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
HandleParsingDumpLoadedImage (EFI_HANDLE Handle, BOOLEAN Verbose)
{
  auto *Image = Open<EFI_LOADED_IMAGE_PROTOCOL> (Handle, &gEfiLoadedImageProtocolGuid);
  if (Image == NULL) {
    return NULL;
  }
  CHAR16 *Path = Escaped (Image->FilePath != NULL ? DevicePathToText (Image->FilePath, TRUE, TRUE) : NULL);
  if (!Verbose) {
    return Path;
  }
  CHAR8  *Pdb      = Image->ImageBase != NULL ? PeCoffDebugFileName (Image->ImageBase) : NULL;
  CHAR16 *CodeType = HandleParsingMemoryTypeText (Image->ImageCodeType);
  CHAR16 *DataType = HandleParsingMemoryTypeText (Image->ImageDataType);
  CHAR16 *Text = Cat (NULL, STR_DUMP_314, Image->Revision, (UINTN)Image->ParentHandle, (UINTN)Image->SystemTable,
                      (UINTN)Image->DeviceHandle, static_cast<const CHAR16 *> (Path), static_cast<const CHAR8 *> (Pdb),
                      (UINTN)Image->LoadOptionsSize, (UINTN)Image->LoadOptions, (UINTN)Image->ImageBase,
                      Image->ImageSize, static_cast<const CHAR16 *> (CodeType), static_cast<const CHAR16 *> (DataType),
                      (UINTN)Image->Unload);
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
  Text = Text != NULL ? Cat (Text, STR_DUMP_339, static_cast<const CHAR16 *> (PackageName)) : NULL;
  BOOLEAN Indexed = FALSE;
  for (UINTN Index = 0; Index < Count && Text != NULL; Index++) {
    FmpDescriptor Descriptor = {};
    CopyMem (&Descriptor, Info + Index * DescriptorSize, kFmpRecordSize[DescriptorVersion]);
    Indexed                  = Indexed || Descriptor.ImageIndex != 0;
    CHAR16 *Attributes       = AttributesText (Descriptor);
    const EFI_STRING_ID Id   = DescriptorVersion == 1 ? STR_DUMP_341 : DescriptorVersion == 2 ? STR_DUMP_342 : STR_DUMP_340;
    Text = Cat (Text, Id, (UINT32)Index, (UINT32)Descriptor.ImageIndex, static_cast<const EFI_GUID *> (&Descriptor.ImageTypeId),
                Descriptor.ImageId, static_cast<const CHAR16 *> (Descriptor.ImageIdName), Descriptor.Version,
                static_cast<const CHAR16 *> (Descriptor.VersionName), (UINT64)Descriptor.Size,
                Descriptor.AttributesSupported, static_cast<const CHAR16 *> (Attributes), Descriptor.Compatibilities,
                Descriptor.LowestSupportedImageVersion, Descriptor.LastAttemptVersion, Descriptor.LastAttemptStatus,
                (UINT32)Descriptor.HardwareInstance);
    FreePool (Attributes);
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

// The debug file name of a loaded PE/COFF or TE image, and the file name GUID of a
// firmware-volume file node.
#include <support/UefiLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>

namespace {

constexpr UINT16 kDosSignature      = 0x5A4D;       // "MZ"
constexpr UINT32 kPeSignature       = 0x00004550;   // "PE\0\0"
constexpr UINT16 kTeSignature       = 0x5A56;       // "VZ"
constexpr UINT16 kMagicPe32         = 0x10B;
constexpr UINT16 kMagicPe32Plus     = 0x20B;
constexpr UINT16 kMachineIa32       = 0x014C;
constexpr UINT16 kMachineIa64       = 0x0200;
constexpr UINT16 kMachineX64        = 0x8664;
constexpr UINTN  kTeHeaderSize      = 40;
constexpr UINTN  kOptionalHeader    = 24;           // offset of the optional header in the PE header
constexpr UINTN  kSizeOfImage       = 56;           // in the optional header, both layouts
// Index into the data directory table, whose entries are 8 bytes each: a 4-byte RVA, then a 4-byte
// size.
constexpr UINTN  kDebugDirectory    = 6;
constexpr UINTN  kDebugEntrySize    = 28;
constexpr UINT32 kCodeViewType      = 2;

// One kind of CodeView record: the signature it begins with and the distance from that signature
// to the file name. For "RSDS" that is 4 bytes of signature, 16 of GUID and 4 of age, so 24.
struct CODEVIEW_FORM {
  UINT32 Signature;
  UINTN  NameOffset;
};

constexpr CODEVIEW_FORM mCodeViewForms[] = {
  { SIGNATURE_32 ('M', 'T', 'O', 'C'), 20 },
  { SIGNATURE_32 ('R', 'S', 'D', 'S'), 24 },
  { SIGNATURE_32 ('N', 'B', '1', '0'), 16 },
};

// The bytes of the image that may be read: a PE image says how large it is; a TE image does not,
// so its walk is bounded only by its own directory.
struct IMAGE_VIEW {
  const UINT8 *Start;
  UINT64       Size;   // MAX_UINT64 when unknown

  // Offset is checked against Size first, so the subtraction cannot wrap, while Offset + Length
  // could. With Size 100 and Offset 90, a Length of 10 fits and 11 does not. Negative offsets,
  // which Adjust can produce, are refused before the cast.
  BOOLEAN
  Holds (INT64 Offset, UINT64 Length) const
  {
    return Offset >= 0 && (UINT64)Offset <= Size && Length <= Size - (UINT64)Offset;
  }
};

// The NUL-terminated name at Offset, or NULL when it does not end inside the image.
CHAR8 *
NameAt (const IMAGE_VIEW &Image, INT64 Offset)
{
  // Asks for Length + 1 bytes, so that the byte about to be read is itself inside the image.
  for (UINT64 Length = 0; Image.Holds (Offset, Length + 1); Length++) {
    if (Image.Start[Offset + Length] == 0) {
      return (CHAR8 *)(Image.Start + Offset);
    }
  }
  return NULL;
}

// Returns the first CodeView name found, as a pointer into the image. Adjust turns an RVA into an
// offset from Image.Start; EntriesOffset already has it applied.
CHAR8 *
WalkDebugDirectory (const IMAGE_VIEW &Image, INT64 EntriesOffset, UINT32 DirectorySize, INT64 Adjust)
{
  // Walked is 64 bits wide because a 32-bit counter could wrap on a DirectorySize near the maximum
  // and never end the loop.
  for (UINT64 Walked = 0; Walked < DirectorySize; Walked += kDebugEntrySize) {
    INT64 Entry = EntriesOffset + (INT64)Walked;
    // Later entries lie further on still, so the first one outside the image ends the walk. A bad
    // record offset below skips only its own entry.
    if (!Image.Holds (Entry, kDebugEntrySize)) {
      return NULL;
    }
    UINT32 Type       = ReadUnaligned32 (Image.Start + Entry + 12);
    UINT32 SizeOfData = ReadUnaligned32 (Image.Start + Entry + 16);
    UINT32 Rva        = ReadUnaligned32 (Image.Start + Entry + 20);
    if (Type != kCodeViewType || SizeOfData == 0) {
      continue;
    }
    INT64 CodeView = (INT64)Rva + Adjust;
    if (!Image.Holds (CodeView, 4)) {
      continue;
    }
    UINT32 Signature = ReadUnaligned32 (Image.Start + CodeView);
    for (const CODEVIEW_FORM &Form : mCodeViewForms) {
      if (Signature == Form.Signature) {
        CHAR8 *Name = NameAt (Image, CodeView + (INT64)Form.NameOffset);
        // A name without its NUL inside the image is passed over, and the search goes on with the
        // next entry.
        if (Name != NULL) {
          return Name;
        }
      }
    }
  }
  return NULL;
}

}  // namespace

// The name returned lies inside the image: it must not be freed and is valid as long as the image
// is. RVAs are used as offsets, so the image must be laid out as loaded, not as in its file.
CHAR8 *
PeCoffDebugFileName (const VOID *Pe32Data)
{
  ASSERT_RETURN (Pe32Data != NULL, NULL);
  const UINT8 *Start  = (const UINT8 *)Pe32Data;
  const UINT8 *Header = Start;
  // With a DOS header, the field at offset 60 leads to the PE or TE header; without one, the data
  // starts with that header.
  if (ReadUnaligned16 (Start) == kDosSignature) {
    Header = Start + (ReadUnaligned32 (Start + 60) & 0xFFFF);
  }

  if (ReadUnaligned16 (Header) == kTeSignature) {
    IMAGE_VIEW Image         = { Header, MAX_UINT64 };
    UINT32     VirtualAddress = ReadUnaligned32 (Header + 32);
    UINT32     Size           = ReadUnaligned32 (Header + 36);
    if (VirtualAddress == 0) {
      return NULL;
    }
    // A TE image has the first StrippedSize bytes (the field at offset 6) replaced by its 40-byte
    // header, but its RVAs still count from the old start. With 512 bytes stripped, Adjust is 40 -
    // 512 = -472, so RVA 4096 is found at offset 3624.
    INT64 Adjust = (INT64)kTeHeaderSize - (INT64)ReadUnaligned16 (Header + 6);
    return WalkDebugDirectory (Image, (INT64)VirtualAddress + Adjust, Size, Adjust);
  }

  if (ReadUnaligned32 (Header) != kPeSignature) {
    return NULL;
  }
  UINT16       Machine  = ReadUnaligned16 (Header + 4);
  const UINT8 *Optional = Header + kOptionalHeader;
  UINT16       Magic    = ReadUnaligned16 (Optional);
  BOOLEAN      Plus;
  // The machine type picks the header layout where it is one of these three, and the 64-bit ones
  // must also carry the PE32+ magic. Other machines go by the magic alone.
  if (Machine == kMachineIa32) {
    Plus = FALSE;
  } else if (Machine == kMachineIa64 || Machine == kMachineX64) {
    if (Magic != kMagicPe32Plus) {
      return NULL;
    }
    Plus = TRUE;
  } else if (Magic == kMagicPe32 || Magic == kMagicPe32Plus) {
    Plus = Magic == kMagicPe32Plus;
  } else {
    return NULL;
  }
  // PE32+ widens four stack and heap sizes from 4 to 8 bytes, which moves the entry count from 92
  // to 108 and the table behind it from 96 to 112.
  UINT32 RvaCount = ReadUnaligned32 (Optional + (Plus ? 108 : 92));
  // Entry 6 exists only when the table has at least 7 entries.
  if (RvaCount <= kDebugDirectory) {
    return NULL;
  }
  const UINT8 *Directory = Optional + (Plus ? 112 : 96) + kDebugDirectory * 8;
  // The view begins at Start, not at Header, because RVAs count from the start of the image
  // including its DOS header.
  IMAGE_VIEW   Image     = { Start, ReadUnaligned32 (Optional + kSizeOfImage) };
  return WalkDebugDirectory (Image, ReadUnaligned32 (Directory), ReadUnaligned32 (Directory + 4), 0);
}

EFI_GUID *
EfiLibFvFileNodeNameGuid (const EFI_DEVICE_PATH_PROTOCOL *FvDevicePathNode)
{
  ASSERT_RETURN (FvDevicePathNode != NULL, NULL);
  UINT16 Length = ReadUnaligned16 (FvDevicePathNode->Length);
  // The node must be long enough for its 4-byte header and the 16-byte GUID, 20 bytes in all. The
  // result points into the node, so it lives only as long as the node does.
  if (FvDevicePathNode->Type != MEDIA_DEVICE_PATH || FvDevicePathNode->SubType != 0x06 ||
      Length < sizeof (EFI_DEVICE_PATH_PROTOCOL) + sizeof (EFI_GUID)) {
    return NULL;
  }
  return (EFI_GUID *)((UINT8 *)FvDevicePathNode + sizeof (EFI_DEVICE_PATH_PROTOCOL));
}

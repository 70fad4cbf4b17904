// A minimal HII image protocol over the image packages of a package list: images are read from
// their 1-, 4-, 8- and 24-bit blocks (with the package's palettes), added and replaced as 24-bit
// blocks. JPEG and PNG blocks and drawing are not offered (EFI_UNSUPPORTED).
#include "devices/hii/HiiInternal.h"

namespace hostfw::hii {

namespace {

// Longest chain of duplicate blocks HiiGetImage follows. A duplicate that names itself, or a ring
// of them, uses up these steps and ends as EFI_NOT_FOUND instead of looping forever.
constexpr int kDuplicateDepth = 32;

// One block in the package bytes. Offset counts from the package start and Size takes in the
// block's own header. The block holds ids FirstId to FirstId + Count - 1; Count 0 means it holds
// none.
struct IMAGE_BLOCK {
  size_t Offset;
  size_t Size;
  UINT8  Type;
  UINT32 FirstId;
  UINT32 Count;
};

// The blocks of a checked image package, the end block last (none without image blocks).
std::vector<IMAGE_BLOCK>
ImageBlocks (const Bytes &Data)
{
  std::vector<IMAGE_BLOCK> Blocks;
  // The header and size reads below have no bounds checks of their own, so the package must
  // already have passed the check. Ids are not stored: they follow from block order, starting at
  // 1.
  size_t                   Offset = LeRead32 (Data.data () + 4);
  UINT32                   NextId = 1;
  if (Offset == 0) {
    return Blocks;
  }
  while (Offset < Data.size ()) {
    const UINT8 *Block = Data.data () + Offset;
    IMAGE_BLOCK  Entry{ Offset, 0, Block[0], NextId, 1 };
    // Size of a pixel block whose width field starts at Base. Rows are padded to whole bytes: 10
    // by 3 pixels at 1 bit take 2 bytes a row, so 2 + 4 + 6 = 12 bytes in all.
    auto         Pixels = [Block] (size_t Base, size_t Bits) {
      size_t Width = LeRead16 (Block + Base), Height = LeRead16 (Block + Base + 2);
      return Base + 4 + (Bits == 24 ? Width * 3 : (Width * Bits + 7) / 8) * Height;
    };
    switch (Entry.Type) {
      case EFI_HII_IIBT_END: Entry.Size = 1; Entry.Count = 0; break;
      case EFI_HII_IIBT_IMAGE_1BIT:
      case EFI_HII_IIBT_IMAGE_1BIT_TRANS: Entry.Size = Pixels (2, 1); break;
      case EFI_HII_IIBT_IMAGE_4BIT:
      case EFI_HII_IIBT_IMAGE_4BIT_TRANS: Entry.Size = Pixels (2, 4); break;
      case EFI_HII_IIBT_IMAGE_8BIT:
      case EFI_HII_IIBT_IMAGE_8BIT_TRANS: Entry.Size = Pixels (2, 8); break;
      case EFI_HII_IIBT_IMAGE_24BIT:
      case EFI_HII_IIBT_IMAGE_24BIT_TRANS: Entry.Size = Pixels (1, 24); break;
      case EFI_HII_IIBT_IMAGE_JPEG:
      case EFI_HII_IIBT_IMAGE_PNG: Entry.Size = 5 + (size_t)LeRead32 (Block + 1); break;
      case EFI_HII_IIBT_DUPLICATE: Entry.Size = 3; break;
      // Skip blocks use up ids without giving them an image: with NextId 4, a skip of 3 covers ids
      // 4 to 6 and the next block starts at 7.
      case EFI_HII_IIBT_SKIP1: Entry.Size = 2; Entry.Count = Block[1]; break;
      case EFI_HII_IIBT_SKIP2: Entry.Size = 3; Entry.Count = LeRead16 (Block + 1); break;
      case EFI_HII_IIBT_EXT1: Entry.Size = Block[2]; Entry.Count = 0; break;
      case EFI_HII_IIBT_EXT2: Entry.Size = LeRead16 (Block + 2); Entry.Count = 0; break;
      default: Entry.Size = LeRead32 (Block + 2); Entry.Count = 0; break;   // EXT4: the check allowed no other
    }
    Blocks.push_back (Entry);
    // Palettes may follow the end block, so the walk must stop here and not read them as blocks.
    // The entry just pushed carries the next free id in FirstId, which HiiNewImage hands out.
    if (Entry.Type == EFI_HII_IIBT_END) {
      break;
    }
    NextId += Entry.Count;
    Offset += Entry.Size;
  }
  return Blocks;
}

// The first image package of the list, or null; later ones are not looked at. The pointer goes
// into List.Packages, so it holds only while that container is left alone.
PACKAGE *
ImagePackage (PACKAGE_LIST &List)
{
  for (PACKAGE &Package : List.Packages) {
    if (Package.Type () == EFI_HII_PACKAGE_IMAGES) {
      return &Package;
    }
  }
  return nullptr;
}

// The block holding Id, as a pointer into Blocks, or null. Id 0 finds nothing as ids start at 1,
// and end and extension blocks are never returned because their Count is 0.
const IMAGE_BLOCK *
BlockOf (const std::vector<IMAGE_BLOCK> &Blocks, UINT32 Id)
{
  for (const IMAGE_BLOCK &Block : Blocks) {
    if (Id >= Block.FirstId && Id - Block.FirstId < Block.Count) {
      return &Block;
    }
  }
  return nullptr;
}

// Palette Index (from 1) of the package: its colours, empty when there is none such.
std::vector<EFI_HII_RGB_PIXEL>
Palette (const Bytes &Data, UINT8 Index)
{
  std::vector<EFI_HII_RGB_PIXEL> Colors;
  size_t                         Offset = LeRead32 (Data.data () + 8);
  // The palette area starts with a 16-bit palette count; each palette is then a 16-bit byte length
  // followed by 3-byte colours.
  if (Offset == 0 || Index == 0 || Index > LeRead16 (Data.data () + Offset)) {
    return Colors;
  }
  Offset += 2;
  // Palettes vary in length, so the earlier ones have to be stepped over one by one: Index 3 takes
  // two steps.
  for (UINT8 Skip = 1; Skip < Index; Skip++) {
    Offset += 2 + LeRead16 (Data.data () + Offset);
  }
  UINT16 Size = LeRead16 (Data.data () + Offset);
  // An incomplete colour at the end is dropped: a Size of 7 gives two colours.
  for (size_t Color = 0; Color + 3 <= Size; Color += 3) {
    const UINT8 *Pixel = Data.data () + Offset + 2 + Color;
    Colors.push_back ({ Pixel[0], Pixel[1], Pixel[2] });
  }
  return Colors;
}

// An image unpacked to one pixel per element, row after row without padding. Transparent only
// carries the block's flag; the pixels are not changed for it.
struct DECODED {
  UINT16                                      Width;
  UINT16                                      Height;
  bool                                        Transparent;
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>  Pixels;
};

// Block must be a pixel, JPEG or PNG block. HiiGetImage has by then resolved duplicates and turned
// skips away, and BlockOf does not return blocks without ids.
EFI_STATUS
Decode (const Bytes &Data, const IMAGE_BLOCK &Block, DECODED *Image)
{
  const UINT8 *Raw  = Data.data () + Block.Offset;
  UINT8        Type = Block.Type;
  if (Type == EFI_HII_IIBT_IMAGE_JPEG || Type == EFI_HII_IIBT_IMAGE_PNG) {
    return EFI_UNSUPPORTED;
  }
  bool   TrueColor = Type == EFI_HII_IIBT_IMAGE_24BIT || Type == EFI_HII_IIBT_IMAGE_24BIT_TRANS;
  size_t Base      = TrueColor ? 1 : 2;
  Image->Width       = LeRead16 (Raw + Base);
  Image->Height      = LeRead16 (Raw + Base + 2);
  Image->Transparent = (Type & 1) != 0;   // every *_TRANS type is odd
  const UINT8 *Bits  = Raw + Base + 4;
  // The comparisons rely on the type codes rising with the depth: 1-bit, 4-bit, then 8-bit.
  size_t       Depth = TrueColor ? 24 : Type <= EFI_HII_IIBT_IMAGE_1BIT_TRANS ? 1 : Type <= EFI_HII_IIBT_IMAGE_4BIT_TRANS ? 4 : 8;
  std::vector<EFI_HII_RGB_PIXEL> Colors;
  if (!TrueColor) {
    Colors = Palette (Data, Raw[1]);
  }
  // Must agree with the row size in ImageBlocks, or rows after the first would be read from the
  // wrong place.
  size_t RowBytes = TrueColor ? (size_t)Image->Width * 3 : ((size_t)Image->Width * Depth + 7) / 8;
  Image->Pixels.resize ((size_t)Image->Width * Image->Height);
  for (size_t Y = 0; Y < Image->Height; Y++) {
    for (size_t X = 0; X < Image->Width; X++) {
      const UINT8      *Row = Bits + Y * RowBytes;
      EFI_HII_RGB_PIXEL Rgb{ 0, 0, 0 };
      if (TrueColor) {
        Rgb = { Row[3 * X], Row[3 * X + 1], Row[3 * X + 2] };
      } else {
        size_t Bit   = X * Depth;
        // The leftmost pixel sits in the highest bits. At 4 bits, X = 3 gives Bit 12: byte 1,
        // shift 8 - 4 - 4 = 0, mask 15, so the low half of the second byte.
        size_t Index = (Row[Bit / 8] >> (8 - Depth - Bit % 8)) & ((1u << Depth) - 1);
        // An index beyond the palette, or a missing palette, leaves the pixel black rather than
        // failing the image.
        if (Index < Colors.size ()) {
          Rgb = Colors[Index];
        }
      }
      Image->Pixels[Y * Image->Width + X] = { Rgb.b, Rgb.g, Rgb.r, 0 };
    }
  }
  return EFI_SUCCESS;
}

// The 24-bit block of Image (a transparent one when its flag says so).
std::optional<Bytes>
Encode (const EFI_IMAGE_INPUT *Image)
{
  // A null bitmap passes only for an image without pixels, which becomes a block of just the 5
  // header bytes.
  if (Image->Bitmap == nullptr && (size_t)Image->Width * Image->Height != 0) {
    return std::nullopt;
  }
  Bytes Block;
  Block.push_back ((Image->Flags & EFI_IMAGE_TRANSPARENT) ? EFI_HII_IIBT_IMAGE_24BIT_TRANS : EFI_HII_IIBT_IMAGE_24BIT);
  Append16 (Block, Image->Width);
  Append16 (Block, Image->Height);
  for (size_t Index = 0; Index < (size_t)Image->Width * Image->Height; Index++) {
    Block.push_back (Image->Bitmap[Index].Blue);
    Block.push_back (Image->Bitmap[Index].Green);
    Block.push_back (Image->Bitmap[Index].Red);
  }
  return Block;
}

// The package with Block put at [At, At + Replaced) of its bytes.
bool
Splice (Bytes &Data, size_t At, size_t Replaced, const Bytes &Block)
{
  // Built in a separate buffer, so Data is unchanged when the header cannot be set. The offset of
  // the first block is not adjusted, so At must not lie before that block.
  Bytes Out (Data.begin (), Data.begin () + At);
  Out.insert (Out.end (), Block.begin (), Block.end ());
  Out.insert (Out.end (), Data.begin () + At + Replaced, Data.end ());
  if (!SetPackageHeader (Out, EFI_HII_PACKAGE_IMAGES)) {
    return false;
  }
  // The palettes move with the bytes after the change.
  UINT32 Palettes = LeRead32 (Out.data () + 8);
  // An offset of 0 (no palettes) and palettes placed before the change stay as they are. Inserting
  // an 8-byte block at 12 moves palettes from 13 to 21.
  if (Palettes > At) {
    LeWrite32 (Out.data () + 8, (UINT32)(Palettes + Block.size () - Replaced));
  }
  Data = std::move (Out);
  return true;
}

// Puts the image just before the end block, so ids already given out keep their meaning. The work
// is done on a copy, and the database changes only once everything has succeeded.
EFI_STATUS EFIAPI
HiiNewImage (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_IMAGE_ID *ImageId,
             const EFI_IMAGE_INPUT *Image)
{
  if (ImageId == nullptr || Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List = FindPackageList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::optional<Bytes> Block = Encode (Image);
  if (!Block) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE *Package = ImagePackage (*List);
  Bytes    Data;
  if (Package != nullptr) {
    Data = Package->Data ();
  } else {
    // The new bytes are zero, so both offsets read as "none" and the next step adds the end block.
    Data.resize (sizeof (EFI_HII_IMAGE_PACKAGE_HDR));
    SetPackageHeader (Data, EFI_HII_PACKAGE_IMAGES);
  }
  if (LeRead32 (Data.data () + 4) == 0) {
    // No image blocks yet: they start with an end block after the header (or the palettes).
    LeWrite32 (Data.data () + 4, (UINT32)Data.size ());
    Data.push_back (EFI_HII_IIBT_END);
    SetPackageHeader (Data, EFI_HII_PACKAGE_IMAGES);
  }
  std::vector<IMAGE_BLOCK> Blocks = ImageBlocks (Data);
  // End refers into Blocks, not Data, so it stays valid after Splice and the moves below. Its
  // FirstId becomes the new image's id, which has to fit in 16 bits.
  const IMAGE_BLOCK       &End    = Blocks.back ();
  if (End.FirstId > 0xFFFF || !Splice (Data, End.Offset, 0, *Block)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Package != nullptr) {
    Package->Replace (std::move (Data));
  } else {
    AddCreatedPackage (PackageList, std::move (Data));
  }
  *ImageId = (EFI_IMAGE_ID)End.FirstId;
  return EFI_SUCCESS;
}

// On success the caller receives a pool-allocated bitmap and owns it. Image is written only at the
// very end, so a failure leaves it untouched.
EFI_STATUS EFIAPI
HiiGetImage (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
             EFI_IMAGE_INPUT *Image)
{
  if (Image == nullptr || ImageId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List    = FindPackageList (PackageList);
  PACKAGE      *Package = List != nullptr ? ImagePackage (*List) : nullptr;
  if (Package == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<IMAGE_BLOCK> Blocks = ImageBlocks (Package->Data ());
  const IMAGE_BLOCK       *Block  = BlockOf (Blocks, ImageId);
  // A duplicate stores the id of another image, which may be a duplicate too. If the steps run
  // out, Block is still a duplicate and is turned away below.
  for (int Step = 0; Block != nullptr && Block->Type == EFI_HII_IIBT_DUPLICATE && Step < kDuplicateDepth; Step++) {
    Block = BlockOf (Blocks, LeRead16 (Package->Data ().data () + Block->Offset + 1));
  }
  if (Block == nullptr || Block->Type == EFI_HII_IIBT_DUPLICATE || Block->Type == EFI_HII_IIBT_SKIP1 ||
      Block->Type == EFI_HII_IIBT_SKIP2) {
    return EFI_NOT_FOUND;
  }
  DECODED    Decoded;
  EFI_STATUS Status = Decode (Package->Data (), *Block, &Decoded);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  size_t Size   = Decoded.Pixels.size () * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  // An image without pixels still gets a one-byte allocation, so a null result can only mean lack
  // of memory.
  auto  *Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *> (PoolAllocate (Size == 0 ? 1 : Size));
  if (Bitmap == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy (Bitmap, Decoded.Pixels.data (), Size);
  Image->Flags  = Decoded.Transparent ? EFI_IMAGE_TRANSPARENT : 0;
  Image->Width  = Decoded.Width;
  Image->Height = Decoded.Height;
  Image->Bitmap = Bitmap;
  return EFI_SUCCESS;
}

// Swaps one block for a 24-bit one, whatever its old type, so other ids do not shift. Setting a
// duplicate replaces only the reference and leaves the image it named alone; duplicates naming
// this id will show the new image.
EFI_STATUS EFIAPI
HiiSetImage (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
             const EFI_IMAGE_INPUT *Image)
{
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List    = FindPackageList (PackageList);
  PACKAGE      *Package = List != nullptr ? ImagePackage (*List) : nullptr;
  if (Package == nullptr || ImageId == 0) {
    return EFI_NOT_FOUND;
  }
  std::vector<IMAGE_BLOCK> Blocks = ImageBlocks (Package->Data ());
  const IMAGE_BLOCK       *Block  = BlockOf (Blocks, ImageId);
  // A skip block can cover several ids, so putting a single image in its place would renumber the
  // images after it.
  if (Block == nullptr || Block->Type == EFI_HII_IIBT_SKIP1 || Block->Type == EFI_HII_IIBT_SKIP2) {
    return EFI_NOT_FOUND;
  }
  std::optional<Bytes> Encoded = Encode (Image);
  if (!Encoded) {
    return EFI_INVALID_PARAMETER;
  }
  Bytes Data = Package->Data ();
  if (!Splice (Data, Block->Offset, Block->Size, *Encoded)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Package->Replace (std::move (Data));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiDrawImage (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags, const EFI_IMAGE_INPUT *Image,
              EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY)
{
  if (Image == nullptr || Blt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

// An unknown package list is reported before the missing support; ImageId itself is not looked up.
EFI_STATUS EFIAPI
HiiDrawImageId (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags, EFI_HII_HANDLE PackageList,
                EFI_IMAGE_ID ImageId, EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY)
{
  if (Blt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (FindPackageList (PackageList) == nullptr) {
    return EFI_NOT_FOUND;
  }
  return EFI_UNSUPPORTED;
}

}  // namespace

// The functions above have internal linkage, so other source files reach them through this table.
EFI_HII_IMAGE_PROTOCOL gHiiImage = {
  .NewImage    = HiiNewImage,
  .GetImage    = HiiGetImage,
  .SetImage    = HiiSetImage,
  .DrawImage   = HiiDrawImage,
  .DrawImageId = HiiDrawImageId,
};

}  // namespace hostfw::hii

// The basic font and image protocols: glyph cells narrow and wide, glyphs of simple-font
// packages, the system font's information, and images added, read and replaced.
#include "HiiTestSupport.h"

using namespace hiitest;

namespace {

// Both fixtures wrap a protocol call in a helper that copies the pixels out of pool memory and
// frees it, so the tests work on plain vectors. The font tests ask for characters no font holds,
// then register a hand-built package and check single pixels of its glyphs. The image tests
// compare what they hand in with the exported bytes and with what is read back. Image ids count
// from 1 in block order, so later steps depend on the images added or replaced before them.
class HiiFontTest : public HiiTest {
protected:
  struct GLYPH_RESULT {
    EFI_STATUS                                 Status;
    UINT16                                     Width;
    UINT16                                     Height;
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels;
  };

  // EFI_ERROR is false for warnings, so an unknown glyph still returns its cell beside
  // EFI_WARN_UNKNOWN_GLYPH; a real error gives an empty result and leaves Blt unread. The bitmap
  // is freed before its descriptor, because the descriptor holds the pointer to it.
  GLYPH_RESULT Glyph (CHAR16 Char, const EFI_FONT_DISPLAY_INFO *Info = nullptr)
  {
    EFI_IMAGE_OUTPUT *Blt    = nullptr;
    UINTN             Base   = 99;
    EFI_STATUS        Status = Font->GetGlyph (Font, Char, Info, &Blt, &Base);
    if (EFI_ERROR (Status)) {
      return { Status, 0, 0, {} };
    }
    GLYPH_RESULT Result{ Status, Blt->Width, Blt->Height,
                         std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> (Blt->Image.Bitmap,
                                                                     Blt->Image.Bitmap + Blt->Width * Blt->Height) };
    hostfw::BootServices ()->FreePool (Blt->Image.Bitmap);
    hostfw::BootServices ()->FreePool (Blt);
    return Result;
  }
};

TEST_F (HiiFontTest, CellsAreNarrowOrWide)
{
  const struct {
    CHAR16 Char;
    UINT16 Width;
  } Cases[] = {
    { u'A', 8 },      { 0x00E9, 8 },    { 0x0416, 8 },    // Latin, Cyrillic
    { 0x4E2D, 16 },   { 0x3042, 16 },   { 0x30A2, 16 },   // CJK ideograph, Hiragana, Katakana
    { 0xAC00, 16 },   { 0x3000, 16 },   { 0xFF21, 16 },   // Hangul, ideographic space, full-width A
    { 0xFF61, 8 },    { 0x2500, 8 },                      // half-width Katakana punctuation, box drawing
  };
  for (const auto &Case : Cases) {
    GLYPH_RESULT Result = Glyph (Case.Char);
    EXPECT_EQ (Result.Status, EFI_WARN_UNKNOWN_GLYPH) << std::hex << (int)Case.Char;   // no font holds it
    EXPECT_EQ (Result.Width, Case.Width) << std::hex << (int)Case.Char;
    EXPECT_EQ (Result.Height, EFI_GLYPH_HEIGHT) << std::hex << (int)Case.Char;
  }
  // GetGlyph allocates its output, so *Blt must be null on entry: a descriptor that already exists
  // is refused, as is a null Blt.
  EFI_IMAGE_OUTPUT  Existing{};
  EFI_IMAGE_OUTPUT *Blt = &Existing;
  EXPECT_EQ (Font->GetGlyph (Font, u'A', nullptr, &Blt, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Font->GetGlyph (Font, u'A', nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (HiiFontTest, GlyphsOfSimpleFontPackages)
{
  // The body is two counts, the narrow glyphs, then the wide ones. A narrow glyph is the
  // character, one attribute byte and 19 one-byte rows with bit 7 leftmost, so 0x18 lights columns
  // 3 and 4.
  Bytes Body;
  Put16 (Body, 1);   // narrow
  Put16 (Body, 1);   // wide
  Put16 (Body, u'T');
  Body.push_back (0);
  for (int Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    Body.push_back (Row == 0 ? 0xFF : 0x18);   // a T: full top row, a two-pixel stem
  }
  Put16 (Body, 0x4E00);
  Body.push_back (EFI_GLYPH_WIDE);
  for (int Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    Body.push_back (Row == 9 ? 0xFF : 0);   // left half: a bar in row 9
  }
  for (int Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    Body.push_back (Row == 9 ? 0xF0 : 0);   // right half: the bar's end
  }
  // Padding brings the wide glyph to its fixed 44 bytes: 2 + 1 + 19 + 19 + 3.
  Body.insert (Body.end (), 3, 0);
  Add (PackageList ({ Package (EFI_HII_PACKAGE_SIMPLE_FONTS, Body) }));

  EFI_FONT_DISPLAY_INFO Info{};
  Info.ForegroundColor = { 1, 2, 3, 0 };
  Info.BackgroundColor = { 9, 9, 9, 0 };
  // The ANY bits keep the blank FontInfo from being read as a demand for one particular font, size
  // or style.
  Info.FontInfoMask    = EFI_FONT_INFO_ANY_FONT | EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_ANY_STYLE;
  GLYPH_RESULT T       = Glyph (u'T', &Info);
  ASSERT_EQ (T.Status, EFI_SUCCESS);
  ASSERT_EQ (T.Width, 8);
  auto On = [] (const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Pixel) { return Pixel.Blue == 1 && Pixel.Red == 3; };
  for (int Column = 0; Column < 8; Column++) {
    EXPECT_TRUE (On (T.Pixels[Column])) << Column;
    EXPECT_EQ (On (T.Pixels[5 * 8 + Column]), Column == 3 || Column == 4) << Column;
  }
  GLYPH_RESULT Wide = Glyph (0x4E00, &Info);
  ASSERT_EQ (Wide.Status, EFI_SUCCESS);
  ASSERT_EQ (Wide.Width, 16);
  for (int Column = 0; Column < 16; Column++) {
    // In row 9 the left half 0xFF lights columns 0 to 7 and the right half 0xF0 columns 8 to 11,
    // hence 12. Row 8 must stay dark, so a shifted row would show.
    EXPECT_EQ (On (Wide.Pixels[9 * 16 + Column]), Column < 12) << Column;
    EXPECT_FALSE (On (Wide.Pixels[8 * 16 + Column])) << Column;
  }
}

TEST_F (HiiFontTest, TheSystemFontIsTheOnlyFont)
{
  EFI_FONT_HANDLE        Handle = nullptr;
  EFI_FONT_DISPLAY_INFO *Info   = nullptr;
  // A null handle starts the search and comes back naming the font found. Passing it in again asks
  // for the next font, which is how EFI_NOT_FOUND below shows there is just one.
  ASSERT_EQ (Font->GetFontInfo (Font, &Handle, nullptr, &Info, nullptr), EFI_SUCCESS);
  ASSERT_NE (Info, nullptr);
  EXPECT_EQ (Info->FontInfo.FontSize, EFI_GLYPH_HEIGHT);
  hostfw::BootServices ()->FreePool (Info);
  EXPECT_NE (Handle, nullptr);
  EXPECT_EQ (Font->GetFontInfo (Font, &Handle, nullptr, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (Font->GetFontInfo (Font, nullptr, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);

  // FontName is declared with a single element, so the structure is laid over a larger, aligned
  // and zeroed buffer. The six characters copied are the name and its NUL.
  alignas (EFI_FONT_DISPLAY_INFO) UINT8 Raw[sizeof (EFI_FONT_DISPLAY_INFO) + 8 * sizeof (CHAR16)] = {};
  auto *Serif              = reinterpret_cast<EFI_FONT_DISPLAY_INFO *> (Raw);
  Serif->FontInfo.FontSize = 24;
  std::memcpy (Serif->FontInfo.FontName, u"Serif", 6 * sizeof (CHAR16));
  Handle = nullptr;
  EXPECT_EQ (Font->GetFontInfo (Font, &Handle, Serif, nullptr, nullptr), EFI_NOT_FOUND);
  Serif->FontInfoMask = EFI_FONT_INFO_ANY_FONT | EFI_FONT_INFO_ANY_SIZE;
  EXPECT_EQ (Font->GetFontInfo (Font, &Handle, Serif, nullptr, nullptr), EFI_SUCCESS);
  Handle              = nullptr;
  Serif->FontInfoMask = EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT;   // contradicts itself
  EXPECT_EQ (Font->GetFontInfo (Font, &Handle, Serif, nullptr, nullptr), EFI_INVALID_PARAMETER);

  EFI_IMAGE_OUTPUT *Blt = nullptr;
  EXPECT_EQ (Font->StringToImage (Font, 0, u"text", nullptr, &Blt, 0, 0, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ (Blt, nullptr);
}

// ---- Images --------------------------------------------------------------------------------------

class HiiImageTest : public HiiTest {
protected:
  // On success the bitmap is copied and freed here. Callers may use Width, Height and Flags from
  // Info afterwards, but must take the pixels from the returned vector.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Read (EFI_HII_HANDLE Handle, EFI_IMAGE_ID Id, EFI_IMAGE_INPUT *Info,
                                                   EFI_STATUS *Status)
  {
    *Status = Image->GetImage (Image, Handle, Id, Info);
    if (EFI_ERROR (*Status)) {
      return {};
    }
    std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Pixels (Info->Bitmap, Info->Bitmap + Info->Width * Info->Height);
    hostfw::BootServices ()->FreePool (Info->Bitmap);
    return Pixels;
  }
};

// The reserved byte is left out, since a 24-bit block stores three bytes a pixel and cannot bring
// it back.
bool
operator== (const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Left, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &Right)
{
  return Left.Blue == Right.Blue && Left.Green == Right.Green && Left.Red == Right.Red;
}

TEST_F (HiiImageTest, NewGetAndSet)
{
  EFI_HII_HANDLE                Handle  = Add (PackageList ({ StringPackage ("en-US", Ucs2 (u"x")) }));
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Two[2]  = { { 1, 2, 3, 0 }, { 4, 5, 6, 0 } };
  EFI_IMAGE_INPUT               Input   = { 0, 2, 1, Two };
  EFI_IMAGE_ID                  First   = 0;
  EFI_IMAGE_ID                  Second  = 0;
  ASSERT_EQ (Image->NewImage (Image, Handle, &First, &Input), EFI_SUCCESS);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL One[1]  = { { 7, 8, 9, 0 } };
  EFI_IMAGE_INPUT               Small   = { EFI_IMAGE_TRANSPARENT, 1, 1, One };
  ASSERT_EQ (Image->NewImage (Image, Handle, &Second, &Small), EFI_SUCCESS);
  EXPECT_EQ (First, 1);
  EXPECT_EQ (Second, 2);

  // The list gained one image package of two 24-bit blocks.
  Bytes Images{ 12, 0, 0, 0, 0, 0, 0, 0, EFI_HII_IIBT_IMAGE_24BIT, 2, 0, 1, 0, 1, 2, 3, 4, 5, 6,
                EFI_HII_IIBT_IMAGE_24BIT_TRANS, 1, 0, 1, 0, 7, 8, 9, EFI_HII_IIBT_END };
  // Offset 12 counts from the package start: the 4-byte header plus two 4-byte offsets. The
  // palette offset is 0, as these blocks use none. Transparency is kept in the block type, from
  // which Info.Flags is later read.
  EXPECT_EQ (Export (Handle), PackageList ({ StringPackage ("en-US", Ucs2 (u"x")), Package (EFI_HII_PACKAGE_IMAGES, Images) }));

  EFI_IMAGE_INPUT Info{};
  EFI_STATUS      Status;
  auto            Pixels = Read (Handle, 1, &Info, &Status);
  ASSERT_EQ (Status, EFI_SUCCESS);
  EXPECT_EQ (Info.Width, 2);
  EXPECT_EQ (Info.Height, 1);
  EXPECT_EQ (Info.Flags, 0u);
  EXPECT_TRUE (Pixels[0] == Two[0] && Pixels[1] == Two[1]);
  Pixels = Read (Handle, 2, &Info, &Status);
  EXPECT_EQ (Info.Flags, (UINT32)EFI_IMAGE_TRANSPARENT);

  // Image 1 goes from two pixels to one, so its block needs 8 bytes instead of 11. Image 2 behind
  // it must still be found.
  ASSERT_EQ (Image->SetImage (Image, Handle, 1, &Small), EFI_SUCCESS);
  Pixels = Read (Handle, 1, &Info, &Status);
  ASSERT_EQ (Status, EFI_SUCCESS);
  EXPECT_EQ (Info.Width, 1);
  EXPECT_TRUE (Pixels[0] == One[0]);
  Pixels = Read (Handle, 2, &Info, &Status);
  EXPECT_EQ (Status, EFI_SUCCESS);

  Read (Handle, 3, &Info, &Status);
  EXPECT_EQ (Status, EFI_NOT_FOUND);
  EXPECT_EQ (Image->GetImage (Image, Handle, 0, &Info), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Image->GetImage (Image, Handle, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Image->SetImage (Image, Handle, 3, &Small), EFI_NOT_FOUND);
  EXPECT_EQ (Image->NewImage (Image, Handle, nullptr, &Small), EFI_INVALID_PARAMETER);
  EFI_IMAGE_INPUT NoBitmap = { 0, 2, 2, nullptr };
  EXPECT_EQ (Image->NewImage (Image, Handle, &First, &NoBitmap), EFI_INVALID_PARAMETER);
  ASSERT_EQ (Db->RemovePackageList (Db, Handle), EFI_SUCCESS);
  EXPECT_EQ (Image->GetImage (Image, Handle, 1, &Info), EFI_NOT_FOUND);
  EXPECT_EQ (Image->NewImage (Image, Handle, &First, &Small), EFI_NOT_FOUND);
  EFI_IMAGE_OUTPUT *Blt = nullptr;
  EXPECT_EQ (Image->DrawImage (Image, 0, &Small, &Blt, 0, 0), EFI_UNSUPPORTED);
}

TEST_F (HiiImageTest, PaletteImagesDuplicatesAndSkips)
{
  Bytes Images;
  Put32 (Images, 12);   // ImageInfoOffset
  Put32 (Images, 0);    // PaletteInfoOffset, set below
  // Each row starts on a new byte, high bits first: 0xA0 gives pixels 1 0 1 and 0x40 gives 0 1 0.
  // The 4-bit image packs two pixels a byte, so 0x12 0x00 means indexes 1, 2 and 0.
  Images.insert (Images.end (), { EFI_HII_IIBT_IMAGE_1BIT, 1, 3, 0, 2, 0, 0xA0, 0x40 });   // 1: 3x2, palette 1
  Images.insert (Images.end (), { EFI_HII_IIBT_SKIP1, 2 });                                // 2, 3
  Images.insert (Images.end (), { EFI_HII_IIBT_DUPLICATE, 1, 0 });                          // 4 = 1
  Images.insert (Images.end (), { EFI_HII_IIBT_IMAGE_4BIT, 2, 3, 0, 1, 0, 0x12, 0x00 });   // 5: 3x1, palette 2
  Images.insert (Images.end (), { EFI_HII_IIBT_IMAGE_PNG, 2, 0, 0, 0, 0x89, 0x50 });       // 6
  Images.push_back (EFI_HII_IIBT_END);
  // Offsets count from the package header, which Images does not contain, hence the 4. The body is
  // 37 bytes at this point, so the palettes start at 41.
  UINT32 Palettes = (UINT32)Images.size () + 4;
  std::memcpy (Images.data () + 4, &Palettes, 4);
  // The palette count comes first, then for each palette its length in bytes and three bytes a
  // colour. Blocks number the palettes from 1.
  Put16 (Images, 2);
  Put16 (Images, 6);
  Images.insert (Images.end (), { 0, 0, 0, 0xFF, 0xFF, 0xFF });              // palette 1: black, white
  Put16 (Images, 9);
  Images.insert (Images.end (), { 1, 1, 1, 2, 2, 2, 3, 3, 3 });              // palette 2
  EFI_HII_HANDLE Handle = Add (PackageList ({ Package (EFI_HII_PACKAGE_IMAGES, Images) }));

  EFI_IMAGE_INPUT Info{};
  EFI_STATUS      Status;
  auto            Pixels = Read (Handle, 1, &Info, &Status);
  ASSERT_EQ (Status, EFI_SUCCESS);
  ASSERT_EQ (Pixels.size (), 6u);
  const UINT8 White[6] = { 1, 0, 1, 0, 1, 0 };   // rows 101 and 010
  for (size_t Index = 0; Index < 6; Index++) {
    EXPECT_EQ (Pixels[Index].Red, White[Index] ? 0xFF : 0) << Index;
  }
  auto Again = Read (Handle, 4, &Info, &Status);
  ASSERT_EQ (Status, EFI_SUCCESS);
  EXPECT_EQ (Again.size (), 6u);
  Read (Handle, 2, &Info, &Status);
  EXPECT_EQ (Status, EFI_NOT_FOUND);
  Pixels = Read (Handle, 5, &Info, &Status);
  ASSERT_EQ (Status, EFI_SUCCESS);
  ASSERT_EQ (Pixels.size (), 3u);
  EXPECT_EQ (Pixels[0].Red, 2);
  EXPECT_EQ (Pixels[1].Red, 3);
  EXPECT_EQ (Pixels[2].Red, 1);
  Read (Handle, 6, &Info, &Status);
  EXPECT_EQ (Status, EFI_UNSUPPORTED);   // PNG needs a decoder

  // A new image goes before the end block; the palettes move along.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel = { 5, 5, 5, 0 };
  EFI_IMAGE_INPUT               New   = { 0, 1, 1, &Pixel };
  EFI_IMAGE_ID                  Id    = 0;
  ASSERT_EQ (Image->NewImage (Image, Handle, &Id, &New), EFI_SUCCESS);
  EXPECT_EQ (Id, 7);
  // The added block takes 8 bytes, so the palettes shift from 41 to 49. Image 5 needs palette 2,
  // so it reads correctly only if the stored offset followed.
  Pixels = Read (Handle, 5, &Info, &Status);
  ASSERT_EQ (Status, EFI_SUCCESS);
  EXPECT_EQ (Pixels[0].Red, 2);
}

}  // namespace

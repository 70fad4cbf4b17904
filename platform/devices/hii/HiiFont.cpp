// A basic HII font protocol. hostfw draws text on a character console, so its one font is the
// system font (GetGlyph draws every glyph in it, whatever font StringInfo names): cells of EFI_GLYPH_HEIGHT rows, EFI_GLYPH_WIDTH columns for narrow characters and
// twice that for wide ones (the East Asian wide and full-width ranges). Glyph bitmaps come from
// the simple-font packages in the database; a character none of them holds gets a blank cell and
// EFI_WARN_UNKNOWN_GLYPH. Rendering strings into bitmaps or onto a screen is not offered.
#include "devices/hii/HiiInternal.h"

namespace hostfw::hii {

namespace {

struct CHAR_RANGE {
  CHAR16 First;
  CHAR16 Last;
};

// Characters of East Asian width W or F: two cells wide.
constexpr CHAR_RANGE mWideRanges[] = {
  { 0x1100, 0x115F },   // Hangul Jamo initial consonants
  { 0x2329, 0x232A },   // angle brackets
  { 0x2E80, 0x303E },   // CJK radicals, Kangxi, ideographic description, CJK symbols
  { 0x3041, 0x33FF },   // Hiragana, Katakana, Bopomofo, Hangul compatibility, Kanbun, CJK compatibility
  { 0x3400, 0x4DBF },   // CJK extension A
  { 0x4E00, 0x9FFF },   // CJK unified ideographs
  { 0xA000, 0xA4CF },   // Yi
  { 0xA960, 0xA97F },   // Hangul Jamo extended A
  { 0xAC00, 0xD7A3 },   // Hangul syllables
  { 0xF900, 0xFAFF },   // CJK compatibility ideographs
  { 0xFE10, 0xFE19 },   // vertical forms
  { 0xFE30, 0xFE6F },   // CJK compatibility forms, small forms
  { 0xFF00, 0xFF60 },   // full-width forms
  { 0xFFE0, 0xFFE6 },   // full-width signs
};

constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kDefaultForeground = { 0xFF, 0xFF, 0xFF, 0 };
constexpr EFI_GRAPHICS_OUTPUT_BLT_PIXEL kDefaultBackground = { 0x00, 0x00, 0x00, 0 };

// The system font's token for GetFontInfo.
constexpr uintptr_t kSystemFontHandle = 0x4849'4600'0001ULL;

bool
IsWideCharacter (CHAR16 Char)
{
  return std::any_of (std::begin (mWideRanges), std::end (mWideRanges),
                      [Char] (const CHAR_RANGE &Range) { return Char >= Range.First && Char <= Range.Last; });
}

struct GLYPH {
  bool  Wide;
  UINT8 Rows[2][EFI_GLYPH_HEIGHT];   // left and right columns of 8 pixels, top row first
};

// The glyph of Char in the simple-font packages, the first one found.
std::optional<GLYPH>
FindGlyph (CHAR16 Char)
{
  for (const PACKAGE_LIST *List : AllPackageLists ()) {
    for (const PACKAGE &Package : List->Packages) {
      if (Package.Type () != EFI_HII_PACKAGE_SIMPLE_FONTS) {
        continue;
      }
      const UINT8 *Data   = Package.Data ().data ();
      UINT16       Narrow = LeRead16 (Data + 4);
      UINT16       Wide   = LeRead16 (Data + 6);
      size_t       Offset = sizeof (EFI_HII_SIMPLE_FONT_PACKAGE_HDR);
      for (UINT16 Index = 0; Index < Narrow; Index++, Offset += sizeof (EFI_NARROW_GLYPH)) {
        if (LeRead16 (Data + Offset) == Char) {
          GLYPH Glyph{ (Data[Offset + 2] & EFI_GLYPH_WIDE) != 0, {} };
          std::memcpy (Glyph.Rows[0], Data + Offset + 3, EFI_GLYPH_HEIGHT);
          return Glyph;
        }
      }
      for (UINT16 Index = 0; Index < Wide; Index++, Offset += sizeof (EFI_WIDE_GLYPH)) {
        if (LeRead16 (Data + Offset) == Char) {
          GLYPH Glyph{ true, {} };
          std::memcpy (Glyph.Rows[0], Data + Offset + 3, EFI_GLYPH_HEIGHT);
          std::memcpy (Glyph.Rows[1], Data + Offset + 3 + EFI_GLYPH_HEIGHT, EFI_GLYPH_HEIGHT);
          return Glyph;
        }
      }
    }
  }
  return std::nullopt;
}

bool
ColorsOf (const EFI_FONT_DISPLAY_INFO *Info, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Foreground,
          EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background)
{
  *Foreground = kDefaultForeground;
  *Background = kDefaultBackground;
  if (Info != nullptr) {
    if ((Info->FontInfoMask & EFI_FONT_INFO_SYS_FORE_COLOR) == 0) {
      *Foreground = Info->ForegroundColor;
    }
    if ((Info->FontInfoMask & EFI_FONT_INFO_SYS_BACK_COLOR) == 0) {
      *Background = Info->BackgroundColor;
    }
  }
  return true;
}

// TRUE when the system font answers a request for Info (NULL: any font).
bool
SystemFontMatches (const EFI_FONT_DISPLAY_INFO *Info)
{
  if (Info == nullptr) {
    return true;
  }
  EFI_FONT_INFO_MASK Mask = Info->FontInfoMask;
  bool AnyName  = (Mask & (EFI_FONT_INFO_SYS_FONT | EFI_FONT_INFO_ANY_FONT)) != 0;
  bool AnySize  = (Mask & (EFI_FONT_INFO_SYS_SIZE | EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_RESIZE)) != 0;
  bool AnyStyle = (Mask & (EFI_FONT_INFO_SYS_STYLE | EFI_FONT_INFO_ANY_STYLE | EFI_FONT_INFO_RESTYLE)) != 0;
  return (AnyName || Info->FontInfo.FontName[0] == 0) && (AnySize || Info->FontInfo.FontSize == EFI_GLYPH_HEIGHT) &&
         (AnyStyle || Info->FontInfo.FontStyle == EFI_HII_FONT_STYLE_NORMAL);
}

// A mask naming both the system value and "any" for one field contradicts itself.
bool
MaskIsValid (EFI_FONT_INFO_MASK Mask)
{
  return !((Mask & EFI_FONT_INFO_SYS_FONT) && (Mask & EFI_FONT_INFO_ANY_FONT)) &&
         !((Mask & EFI_FONT_INFO_SYS_SIZE) && (Mask & (EFI_FONT_INFO_ANY_SIZE | EFI_FONT_INFO_RESIZE))) &&
         !((Mask & EFI_FONT_INFO_SYS_STYLE) && (Mask & (EFI_FONT_INFO_ANY_STYLE | EFI_FONT_INFO_RESTYLE)));
}

EFI_STATUS EFIAPI
HiiStringToImage (const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags, const CHAR16 *String,
                  const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                  EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize, UINTN *ColumnInfoArray)
{
  if (String == nullptr || Blt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
HiiStringIdToImage (const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags, EFI_HII_HANDLE PackageList,
                    EFI_STRING_ID StringId, const CHAR8 *Language, const EFI_FONT_DISPLAY_INFO *StringInfo,
                    EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray,
                    UINTN *RowInfoArraySize, UINTN *ColumnInfoArray)
{
  if (PackageList == nullptr || Blt == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (FindPackageList (PackageList) == nullptr) {
    return EFI_NOT_FOUND;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
HiiGetGlyph (const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char, const EFI_FONT_DISPLAY_INFO *StringInfo,
             EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline)
{
  if (Blt == nullptr || *Blt != nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<GLYPH> Glyph = FindGlyph (Char);
  bool                 Wide  = Glyph ? Glyph->Wide : IsWideCharacter (Char);
  UINT16               Width = Wide ? 2 * EFI_GLYPH_WIDTH : EFI_GLYPH_WIDTH;
  auto *Output = static_cast<EFI_IMAGE_OUTPUT *> (PoolAllocate (sizeof (EFI_IMAGE_OUTPUT)));
  auto *Bitmap = static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *> (
    PoolAllocate ((size_t)Width * EFI_GLYPH_HEIGHT * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL)));
  if (Output == nullptr || Bitmap == nullptr) {
    PoolFree (Output);
    PoolFree (Bitmap);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Foreground, Background;
  ColorsOf (StringInfo, &Foreground, &Background);
  for (UINTN Row = 0; Row < EFI_GLYPH_HEIGHT; Row++) {
    for (UINTN Column = 0; Column < Width; Column++) {
      bool On = Glyph && (Glyph->Rows[Column / 8][Row] & (0x80 >> (Column % 8))) != 0;
      Bitmap[Row * Width + Column] = On ? Foreground : Background;
    }
  }
  Output->Width        = Width;
  Output->Height       = EFI_GLYPH_HEIGHT;
  Output->Image.Bitmap = Bitmap;
  *Blt                 = Output;
  if (Baseline != nullptr) {
    *Baseline = 0;   // the cell's bottom row is its baseline
  }
  return Glyph ? EFI_SUCCESS : EFI_WARN_UNKNOWN_GLYPH;
}

// The system font is the only font: the first search finds it, the next finds nothing.
EFI_STATUS EFIAPI
HiiGetFontInfo (const EFI_HII_FONT_PROTOCOL *This, EFI_FONT_HANDLE *FontHandle,
                const EFI_FONT_DISPLAY_INFO *StringInfoIn, EFI_FONT_DISPLAY_INFO **StringInfoOut,
                const CHAR16 *String)
{
  if (FontHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (StringInfoIn != nullptr && !MaskIsValid (StringInfoIn->FontInfoMask)) {
    return EFI_INVALID_PARAMETER;
  }
  if (*FontHandle != nullptr || !SystemFontMatches (StringInfoIn)) {
    return EFI_NOT_FOUND;
  }
  if (StringInfoOut != nullptr) {
    auto *Info = static_cast<EFI_FONT_DISPLAY_INFO *> (PoolAllocate (sizeof (EFI_FONT_DISPLAY_INFO)));
    if (Info == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    ColorsOf (StringInfoIn, &Info->ForegroundColor, &Info->BackgroundColor);
    Info->FontInfoMask          = StringInfoIn != nullptr ? StringInfoIn->FontInfoMask : 0;
    Info->FontInfo.FontStyle    = EFI_HII_FONT_STYLE_NORMAL;
    Info->FontInfo.FontSize     = EFI_GLYPH_HEIGHT;
    Info->FontInfo.FontName[0]  = 0;
    *StringInfoOut              = Info;
  }
  *FontHandle = reinterpret_cast<EFI_FONT_HANDLE> (kSystemFontHandle);
  return EFI_SUCCESS;
}

}  // namespace

EFI_HII_FONT_PROTOCOL gHiiFont = {
  .StringToImage   = HiiStringToImage,
  .StringIdToImage = HiiStringIdToImage,
  .GetGlyph        = HiiGetGlyph,
  .GetFontInfo     = HiiGetFontInfo,
};

}  // namespace hostfw::hii

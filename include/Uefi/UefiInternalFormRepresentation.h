// HII packages and the Internal Forms Representation (UEFI specification, chapters 33 and 34):
// package lists and package headers, string, font, image, keyboard, device-path and GUID
// packages, string, glyph and image blocks, and the IFR op-codes with their records.
// Every record is packed, little endian.
#pragma once

#include <Uefi/UefiBaseType.h>

typedef VOID   *EFI_HII_HANDLE;
typedef CHAR16 *EFI_STRING;
typedef UINT16  EFI_STRING_ID;
typedef UINT16  EFI_IMAGE_ID;
typedef UINT16  EFI_ANIMATION_ID;
typedef UINT16  EFI_QUESTION_ID;
typedef UINT16  EFI_FORM_ID;
typedef UINT16  EFI_VARSTORE_ID;
typedef UINT16  EFI_DEFAULT_ID;
typedef UINT32  EFI_HII_FONT_STYLE;

#pragma pack(push, 1)

// ---- Package lists and packages --------------------------------------------------------------

// A package list: this header, the packages back to back, and the end package last.
typedef struct {
  EFI_GUID  PackageListGuid;   // 0
  UINT32    PackageLength;     // 16: all bytes, this header included
} EFI_HII_PACKAGE_LIST_HEADER;

static_assert (sizeof (EFI_HII_PACKAGE_LIST_HEADER) == 20);

// Every package starts with this word: Length in the low 24 bits (header included), Type high.
typedef struct {
  UINT32  Length : 24;
  UINT32  Type   : 8;
} EFI_HII_PACKAGE_HEADER;

static_assert (sizeof (EFI_HII_PACKAGE_HEADER) == 4);

#define EFI_HII_PACKAGE_TYPE_ALL           0x00
#define EFI_HII_PACKAGE_TYPE_GUID          0x01
#define EFI_HII_PACKAGE_FORMS              0x02
#define EFI_HII_PACKAGE_STRINGS            0x04
#define EFI_HII_PACKAGE_FONTS              0x05
#define EFI_HII_PACKAGE_IMAGES             0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS       0x07
#define EFI_HII_PACKAGE_DEVICE_PATH        0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT    0x09
#define EFI_HII_PACKAGE_ANIMATIONS         0x0A
#define EFI_HII_PACKAGE_END                0xDF
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN  0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END    0xFF

// The length and the type of a package header word (read unaligned by callers).
constexpr UINT32 EFI_HII_PACKAGE_LENGTH_MASK = 0x00FFFFFF;
constexpr UINT32 EFI_HII_PACKAGE_TYPE_SHIFT  = 24;

// A GUID package: the GUID, then data of the GUID's kind.
typedef struct {
  EFI_HII_PACKAGE_HEADER  Header;   // 0
  EFI_GUID                Guid;     // 4
} EFI_HII_GUID_PACKAGE_HDR;

static_assert (sizeof (EFI_HII_GUID_PACKAGE_HDR) == 20);

// A device-path package: the header, then the device path of the list's driver handle.
typedef struct {
  EFI_HII_PACKAGE_HEADER  Header;
} EFI_HII_DEVICE_PATH_PACKAGE_HDR;
static_assert (sizeof (EFI_HII_DEVICE_PATH_PACKAGE_HDR) == 4);

// A forms package: the header, then IFR op-codes.
typedef struct {
  EFI_HII_PACKAGE_HEADER  Header;
} EFI_HII_FORM_PACKAGE_HDR;
static_assert (sizeof (EFI_HII_FORM_PACKAGE_HDR) == 4);

// ---- String packages -------------------------------------------------------------------------

// One language's strings: this header (HdrSize bytes, Language NUL-terminated ASCII), then
// string blocks from StringInfoOffset to an end block.
typedef struct {
  EFI_HII_PACKAGE_HEADER  Header;               // 0
  UINT32                  HdrSize;              // 4
  UINT32                  StringInfoOffset;     // 8
  CHAR16                  LanguageWindow[16];   // 12
  EFI_STRING_ID           LanguageName;         // 44: the string holding the language's name
  CHAR8                   Language[1];          // 46
} EFI_HII_STRING_PACKAGE_HDR;

static_assert (offsetof (EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44 &&
               offsetof (EFI_HII_STRING_PACKAGE_HDR, Language) == 46);

typedef struct {
  UINT8  BlockType;
} EFI_HII_STRING_BLOCK;
static_assert (sizeof (EFI_HII_STRING_BLOCK) == 1);

#define EFI_HII_SIBT_END                  0x00
#define EFI_HII_SIBT_STRING_SCSU          0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT     0x11
#define EFI_HII_SIBT_STRINGS_SCSU         0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT    0x13
#define EFI_HII_SIBT_STRING_UCS2          0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT     0x15
#define EFI_HII_SIBT_STRINGS_UCS2         0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT    0x17
#define EFI_HII_SIBT_DUPLICATE            0x20
#define EFI_HII_SIBT_SKIP2                0x21
#define EFI_HII_SIBT_SKIP1                0x22
#define EFI_HII_SIBT_EXT1                 0x30
#define EFI_HII_SIBT_EXT2                 0x31
#define EFI_HII_SIBT_EXT4                 0x32
#define EFI_HII_SIBT_FONT                 0x40

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 StringText[1];   // NUL-terminated SCSU text
} EFI_HII_SIBT_STRING_SCSU_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_STRING_SCSU_BLOCK) == 2 &&
               offsetof (EFI_HII_SIBT_STRING_SCSU_BLOCK, StringText) == 1);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 FontIdentifier;
  UINT8                 StringText[1];
} EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK) == 3 &&
               offsetof (EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK, FontIdentifier) == 1 &&
               offsetof (EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK, StringText) == 2);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT16                StringCount;
  UINT8                 StringText[1];
} EFI_HII_SIBT_STRINGS_SCSU_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_STRINGS_SCSU_BLOCK) == 4 &&
               offsetof (EFI_HII_SIBT_STRINGS_SCSU_BLOCK, StringCount) == 1 &&
               offsetof (EFI_HII_SIBT_STRINGS_SCSU_BLOCK, StringText) == 3);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 FontIdentifier;
  UINT16                StringCount;
  UINT8                 StringText[1];
} EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK) == 5 &&
               offsetof (EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK, FontIdentifier) == 1 &&
               offsetof (EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK, StringCount) == 2 &&
               offsetof (EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK, StringText) == 4);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  CHAR16                StringText[1];   // NUL-terminated UCS-2 text, unaligned
} EFI_HII_SIBT_STRING_UCS2_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_STRING_UCS2_BLOCK) == 3 &&
               offsetof (EFI_HII_SIBT_STRING_UCS2_BLOCK, StringText) == 1);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 FontIdentifier;
  CHAR16                StringText[1];
} EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK) == 4 &&
               offsetof (EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK, FontIdentifier) == 1 &&
               offsetof (EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK, StringText) == 2);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT16                StringCount;
  CHAR16                StringText[1];
} EFI_HII_SIBT_STRINGS_UCS2_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_STRINGS_UCS2_BLOCK) == 5 &&
               offsetof (EFI_HII_SIBT_STRINGS_UCS2_BLOCK, StringCount) == 1 &&
               offsetof (EFI_HII_SIBT_STRINGS_UCS2_BLOCK, StringText) == 3);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 FontIdentifier;
  UINT16                StringCount;
  CHAR16                StringText[1];
} EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK) == 6 &&
               offsetof (EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK, FontIdentifier) == 1 &&
               offsetof (EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK, StringCount) == 2 &&
               offsetof (EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK, StringText) == 4);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  EFI_STRING_ID         StringId;   // the string this one repeats
} EFI_HII_SIBT_DUPLICATE_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_DUPLICATE_BLOCK) == 3 &&
               offsetof (EFI_HII_SIBT_DUPLICATE_BLOCK, StringId) == 1);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 SkipCount;
} EFI_HII_SIBT_SKIP1_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_SKIP1_BLOCK) == 2 && offsetof (EFI_HII_SIBT_SKIP1_BLOCK, SkipCount) == 1);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT16                SkipCount;
} EFI_HII_SIBT_SKIP2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 BlockType2;
  UINT8                 Length;   // the whole block
} EFI_HII_SIBT_EXT1_BLOCK;
static_assert (sizeof (EFI_HII_SIBT_EXT1_BLOCK) == 3 && offsetof (EFI_HII_SIBT_EXT1_BLOCK, BlockType2) == 1 &&
               offsetof (EFI_HII_SIBT_EXT1_BLOCK, Length) == 2);

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 BlockType2;
  UINT16                Length;
} EFI_HII_SIBT_EXT2_BLOCK;

typedef struct {
  EFI_HII_STRING_BLOCK  Header;
  UINT8                 BlockType2;
  UINT32                Length;
} EFI_HII_SIBT_EXT4_BLOCK;

typedef struct {
  EFI_HII_SIBT_EXT2_BLOCK  Header;
  UINT8                    FontId;
  UINT16                   FontSize;
  EFI_HII_FONT_STYLE       FontStyle;
  CHAR16                   FontName[1];
} EFI_HII_SIBT_FONT_BLOCK;

static_assert (sizeof (EFI_HII_SIBT_SKIP2_BLOCK) == 3 && sizeof (EFI_HII_SIBT_EXT2_BLOCK) == 4 &&
               sizeof (EFI_HII_SIBT_EXT4_BLOCK) == 6 && offsetof (EFI_HII_SIBT_FONT_BLOCK, FontName) == 11);

// ---- Font packages ---------------------------------------------------------------------------

#define EFI_HII_FONT_STYLE_NORMAL       0x00000000
#define EFI_HII_FONT_STYLE_BOLD         0x00000001
#define EFI_HII_FONT_STYLE_ITALIC       0x00000002
#define EFI_HII_FONT_STYLE_EMBOSS       0x00010000
#define EFI_HII_FONT_STYLE_OUTLINE      0x00020000
#define EFI_HII_FONT_STYLE_SHADOW       0x00040000
#define EFI_HII_FONT_STYLE_UNDERLINE    0x00080000
#define EFI_HII_FONT_STYLE_DBL_UNDER    0x00100000

typedef struct {
  UINT16  Width;
  UINT16  Height;
  INT16   OffsetX;
  INT16   OffsetY;
  INT16   AdvanceX;
} EFI_HII_GLYPH_INFO;

static_assert (sizeof (EFI_HII_GLYPH_INFO) == 10);

typedef struct {
  EFI_HII_PACKAGE_HEADER  Header;             // 0
  UINT32                  HdrSize;            // 4
  UINT32                  GlyphBlockOffset;   // 8
  EFI_HII_GLYPH_INFO      Cell;               // 12
  EFI_HII_FONT_STYLE      FontStyle;          // 22
  CHAR16                  FontFamily[1];      // 26
} EFI_HII_FONT_PACKAGE_HDR;

static_assert (offsetof (EFI_HII_FONT_PACKAGE_HDR, FontFamily) == 26);

#define EFI_HII_GIBT_END                  0x00
#define EFI_HII_GIBT_GLYPH                0x10
#define EFI_HII_GIBT_GLYPHS               0x11
#define EFI_HII_GIBT_GLYPH_DEFAULT        0x12
#define EFI_HII_GIBT_GLYPHS_DEFAULT       0x13
#define EFI_HII_GIBT_GLYPH_VARIABILITY    0x14
#define EFI_HII_GIBT_DUPLICATE            0x20
#define EFI_HII_GIBT_SKIP2                0x21
#define EFI_HII_GIBT_SKIP1                0x22
#define EFI_HII_GIBT_DEFAULTS             0x23
#define EFI_HII_GIBT_EXT1                 0x30
#define EFI_HII_GIBT_EXT2                 0x31
#define EFI_HII_GIBT_EXT4                 0x32

typedef struct {
  UINT8  BlockType;
} EFI_HII_GLYPH_BLOCK;
static_assert (sizeof (EFI_HII_GLYPH_BLOCK) == 1);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  EFI_HII_GLYPH_INFO   Cell;
} EFI_HII_GIBT_DEFAULTS_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_DEFAULTS_BLOCK) == 11 &&
               offsetof (EFI_HII_GIBT_DEFAULTS_BLOCK, Cell) == 1);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  CHAR16               CharValue;
} EFI_HII_GIBT_DUPLICATE_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_DUPLICATE_BLOCK) == 3 &&
               offsetof (EFI_HII_GIBT_DUPLICATE_BLOCK, CharValue) == 1);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  EFI_HII_GLYPH_INFO   Cell;
  UINT8                BitmapData[1];
} EFI_HII_GIBT_GLYPH_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_GLYPH_BLOCK) == 12 && offsetof (EFI_HII_GIBT_GLYPH_BLOCK, Cell) == 1 &&
               offsetof (EFI_HII_GIBT_GLYPH_BLOCK, BitmapData) == 11);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  EFI_HII_GLYPH_INFO   Cell;
  UINT16               Count;
  UINT8                BitmapData[1];
} EFI_HII_GIBT_GLYPHS_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_GLYPHS_BLOCK) == 14 && offsetof (EFI_HII_GIBT_GLYPHS_BLOCK, Cell) == 1 &&
               offsetof (EFI_HII_GIBT_GLYPHS_BLOCK, Count) == 11 &&
               offsetof (EFI_HII_GIBT_GLYPHS_BLOCK, BitmapData) == 13);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  UINT8                BitmapData[1];
} EFI_HII_GIBT_GLYPH_DEFAULT_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_GLYPH_DEFAULT_BLOCK) == 2 &&
               offsetof (EFI_HII_GIBT_GLYPH_DEFAULT_BLOCK, BitmapData) == 1);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  UINT16               Count;
  UINT8                BitmapData[1];
} EFI_HII_GIBT_GLYPHS_DEFAULT_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_GLYPHS_DEFAULT_BLOCK) == 4 &&
               offsetof (EFI_HII_GIBT_GLYPHS_DEFAULT_BLOCK, Count) == 1 &&
               offsetof (EFI_HII_GIBT_GLYPHS_DEFAULT_BLOCK, BitmapData) == 3);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  EFI_HII_GLYPH_INFO   Cell;
  UINT8                GlyphPackInBits;
  UINT8                BitmapData[1];
} EFI_HII_GIBT_VARIABILITY_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_VARIABILITY_BLOCK) == 13 &&
               offsetof (EFI_HII_GIBT_VARIABILITY_BLOCK, Cell) == 1 &&
               offsetof (EFI_HII_GIBT_VARIABILITY_BLOCK, GlyphPackInBits) == 11 &&
               offsetof (EFI_HII_GIBT_VARIABILITY_BLOCK, BitmapData) == 12);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  UINT8                SkipCount;
} EFI_HII_GIBT_SKIP1_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_SKIP1_BLOCK) == 2 && offsetof (EFI_HII_GIBT_SKIP1_BLOCK, SkipCount) == 1);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  UINT16               SkipCount;
} EFI_HII_GIBT_SKIP2_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_SKIP2_BLOCK) == 3 && offsetof (EFI_HII_GIBT_SKIP2_BLOCK, SkipCount) == 1);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  UINT8                BlockType2;
  UINT8                Length;
} EFI_HII_GIBT_EXT1_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_EXT1_BLOCK) == 3 && offsetof (EFI_HII_GIBT_EXT1_BLOCK, BlockType2) == 1 &&
               offsetof (EFI_HII_GIBT_EXT1_BLOCK, Length) == 2);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  UINT8                BlockType2;
  UINT16               Length;
} EFI_HII_GIBT_EXT2_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_EXT2_BLOCK) == 4 && offsetof (EFI_HII_GIBT_EXT2_BLOCK, BlockType2) == 1 &&
               offsetof (EFI_HII_GIBT_EXT2_BLOCK, Length) == 2);

typedef struct {
  EFI_HII_GLYPH_BLOCK  Header;
  UINT8                BlockType2;
  UINT32               Length;
} EFI_HII_GIBT_EXT4_BLOCK;
static_assert (sizeof (EFI_HII_GIBT_EXT4_BLOCK) == 6 && offsetof (EFI_HII_GIBT_EXT4_BLOCK, BlockType2) == 1 &&
               offsetof (EFI_HII_GIBT_EXT4_BLOCK, Length) == 2);

// ---- Simple font packages --------------------------------------------------------------------

#define EFI_GLYPH_HEIGHT  19
#define EFI_GLYPH_WIDTH   8

#define EFI_GLYPH_NON_SPACING  0x01
#define EFI_GLYPH_WIDE         0x02

typedef struct {
  CHAR16  UnicodeWeight;
  UINT8   Attributes;
  UINT8   GlyphCol1[EFI_GLYPH_HEIGHT];
} EFI_NARROW_GLYPH;

typedef struct {
  CHAR16  UnicodeWeight;
  UINT8   Attributes;
  UINT8   GlyphCol1[EFI_GLYPH_HEIGHT];
  UINT8   GlyphCol2[EFI_GLYPH_HEIGHT];
  UINT8   Pad[3];
} EFI_WIDE_GLYPH;

static_assert (sizeof (EFI_NARROW_GLYPH) == 22 && sizeof (EFI_WIDE_GLYPH) == 44);

// The header, then NumberOfNarrowGlyphs narrow glyphs, then NumberOfWideGlyphs wide ones.
typedef struct {
  EFI_HII_PACKAGE_HEADER  Header;
  UINT16                  NumberOfNarrowGlyphs;
  UINT16                  NumberOfWideGlyphs;
} EFI_HII_SIMPLE_FONT_PACKAGE_HDR;

static_assert (sizeof (EFI_HII_SIMPLE_FONT_PACKAGE_HDR) == 8);

// ---- Image packages --------------------------------------------------------------------------

typedef struct {
  EFI_HII_PACKAGE_HEADER  Header;              // 0
  UINT32                  ImageInfoOffset;     // 4: the first image block
  UINT32                  PaletteInfoOffset;   // 8: the palettes, 0 for none
} EFI_HII_IMAGE_PACKAGE_HDR;

static_assert (sizeof (EFI_HII_IMAGE_PACKAGE_HDR) == 12);

typedef struct {
  UINT8  BlockType;
} EFI_HII_IMAGE_BLOCK;
static_assert (sizeof (EFI_HII_IMAGE_BLOCK) == 1);

#define EFI_HII_IIBT_END                0x00
#define EFI_HII_IIBT_IMAGE_1BIT         0x10
#define EFI_HII_IIBT_IMAGE_1BIT_TRANS   0x11
#define EFI_HII_IIBT_IMAGE_4BIT         0x12
#define EFI_HII_IIBT_IMAGE_4BIT_TRANS   0x13
#define EFI_HII_IIBT_IMAGE_8BIT         0x14
#define EFI_HII_IIBT_IMAGE_8BIT_TRANS   0x15
#define EFI_HII_IIBT_IMAGE_24BIT        0x16
#define EFI_HII_IIBT_IMAGE_24BIT_TRANS  0x17
#define EFI_HII_IIBT_IMAGE_JPEG         0x18
#define EFI_HII_IIBT_IMAGE_PNG          0x19
#define EFI_HII_IIBT_DUPLICATE          0x20
#define EFI_HII_IIBT_SKIP2              0x21
#define EFI_HII_IIBT_SKIP1              0x22
#define EFI_HII_IIBT_EXT1               0x30
#define EFI_HII_IIBT_EXT2               0x31
#define EFI_HII_IIBT_EXT4               0x32

typedef struct {
  UINT8  b;
  UINT8  g;
  UINT8  r;
} EFI_HII_RGB_PIXEL;

typedef struct {
  UINT16  Width;
  UINT16  Height;
  UINT8   Data[1];   // rows of bits, each row padded to a byte
} EFI_HII_IMAGE_1BIT_BASE;
static_assert (sizeof (EFI_HII_IMAGE_1BIT_BASE) == 5 && offsetof (EFI_HII_IMAGE_1BIT_BASE, Width) == 0 &&
               offsetof (EFI_HII_IMAGE_1BIT_BASE, Height) == 2 &&
               offsetof (EFI_HII_IMAGE_1BIT_BASE, Data) == 4);

typedef struct {
  EFI_HII_IMAGE_BLOCK      Header;
  UINT8                    PaletteIndex;
  EFI_HII_IMAGE_1BIT_BASE  Bitmap;
} EFI_HII_IIBT_IMAGE_1BIT_BLOCK;

typedef EFI_HII_IMAGE_1BIT_BASE EFI_HII_IMAGE_4BIT_BASE;
typedef EFI_HII_IMAGE_1BIT_BASE EFI_HII_IMAGE_8BIT_BASE;

typedef struct {
  EFI_HII_IMAGE_BLOCK      Header;
  UINT8                    PaletteIndex;
  EFI_HII_IMAGE_4BIT_BASE  Bitmap;
} EFI_HII_IIBT_IMAGE_4BIT_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_IMAGE_4BIT_BLOCK) == 7 &&
               offsetof (EFI_HII_IIBT_IMAGE_4BIT_BLOCK, PaletteIndex) == 1 &&
               offsetof (EFI_HII_IIBT_IMAGE_4BIT_BLOCK, Bitmap) == 2);

typedef struct {
  EFI_HII_IMAGE_BLOCK      Header;
  UINT8                    PaletteIndex;
  EFI_HII_IMAGE_8BIT_BASE  Bitmap;
} EFI_HII_IIBT_IMAGE_8BIT_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_IMAGE_8BIT_BLOCK) == 7 &&
               offsetof (EFI_HII_IIBT_IMAGE_8BIT_BLOCK, PaletteIndex) == 1 &&
               offsetof (EFI_HII_IIBT_IMAGE_8BIT_BLOCK, Bitmap) == 2);

typedef struct {
  UINT16             Width;
  UINT16             Height;
  EFI_HII_RGB_PIXEL  Bitmap[1];
} EFI_HII_IMAGE_24BIT_BASE;
static_assert (sizeof (EFI_HII_IMAGE_24BIT_BASE) == 7 && offsetof (EFI_HII_IMAGE_24BIT_BASE, Width) == 0 &&
               offsetof (EFI_HII_IMAGE_24BIT_BASE, Height) == 2 &&
               offsetof (EFI_HII_IMAGE_24BIT_BASE, Bitmap) == 4);

typedef struct {
  EFI_HII_IMAGE_BLOCK       Header;
  EFI_HII_IMAGE_24BIT_BASE  Bitmap;
} EFI_HII_IIBT_IMAGE_24BIT_BLOCK;

typedef struct {
  EFI_HII_IMAGE_BLOCK  Header;
  UINT32               Size;
  UINT8                Data[1];
} EFI_HII_IIBT_JPEG_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_JPEG_BLOCK) == 6 && offsetof (EFI_HII_IIBT_JPEG_BLOCK, Size) == 1 &&
               offsetof (EFI_HII_IIBT_JPEG_BLOCK, Data) == 5);

typedef struct {
  EFI_HII_IMAGE_BLOCK  Header;
  UINT32               Size;
  UINT8                Data[1];
} EFI_HII_IIBT_PNG_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_PNG_BLOCK) == 6 && offsetof (EFI_HII_IIBT_PNG_BLOCK, Size) == 1 &&
               offsetof (EFI_HII_IIBT_PNG_BLOCK, Data) == 5);

typedef struct {
  EFI_HII_IMAGE_BLOCK  Header;
  EFI_IMAGE_ID         ImageId;
} EFI_HII_IIBT_DUPLICATE_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_DUPLICATE_BLOCK) == 3 &&
               offsetof (EFI_HII_IIBT_DUPLICATE_BLOCK, ImageId) == 1);

typedef struct {
  EFI_HII_IMAGE_BLOCK  Header;
  UINT8                SkipCount;
} EFI_HII_IIBT_SKIP1_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_SKIP1_BLOCK) == 2 && offsetof (EFI_HII_IIBT_SKIP1_BLOCK, SkipCount) == 1);

typedef struct {
  EFI_HII_IMAGE_BLOCK  Header;
  UINT16               SkipCount;
} EFI_HII_IIBT_SKIP2_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_SKIP2_BLOCK) == 3 && offsetof (EFI_HII_IIBT_SKIP2_BLOCK, SkipCount) == 1);

typedef struct {
  EFI_HII_IMAGE_BLOCK  Header;
  UINT8                BlockType2;
  UINT8                Length;
} EFI_HII_IIBT_EXT1_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_EXT1_BLOCK) == 3 && offsetof (EFI_HII_IIBT_EXT1_BLOCK, BlockType2) == 1 &&
               offsetof (EFI_HII_IIBT_EXT1_BLOCK, Length) == 2);

typedef struct {
  EFI_HII_IMAGE_BLOCK  Header;
  UINT8                BlockType2;
  UINT16               Length;
} EFI_HII_IIBT_EXT2_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_EXT2_BLOCK) == 4 && offsetof (EFI_HII_IIBT_EXT2_BLOCK, BlockType2) == 1 &&
               offsetof (EFI_HII_IIBT_EXT2_BLOCK, Length) == 2);

typedef struct {
  EFI_HII_IMAGE_BLOCK  Header;
  UINT8                BlockType2;
  UINT32               Length;
} EFI_HII_IIBT_EXT4_BLOCK;
static_assert (sizeof (EFI_HII_IIBT_EXT4_BLOCK) == 6 && offsetof (EFI_HII_IIBT_EXT4_BLOCK, BlockType2) == 1 &&
               offsetof (EFI_HII_IIBT_EXT4_BLOCK, Length) == 2);

typedef struct {
  UINT16  PaletteCount;
} EFI_HII_IMAGE_PALETTE_INFO_HEADER;
static_assert (sizeof (EFI_HII_IMAGE_PALETTE_INFO_HEADER) == 2);

typedef struct {
  UINT16             PaletteSize;   // bytes of PaletteValue
  EFI_HII_RGB_PIXEL  PaletteValue[1];
} EFI_HII_IMAGE_PALETTE_INFO;
static_assert (sizeof (EFI_HII_IMAGE_PALETTE_INFO) == 5 &&
               offsetof (EFI_HII_IMAGE_PALETTE_INFO, PaletteSize) == 0 &&
               offsetof (EFI_HII_IMAGE_PALETTE_INFO, PaletteValue) == 2);

static_assert (sizeof (EFI_HII_RGB_PIXEL) == 3 && offsetof (EFI_HII_IIBT_IMAGE_24BIT_BLOCK, Bitmap.Bitmap) == 5 &&
               offsetof (EFI_HII_IIBT_IMAGE_1BIT_BLOCK, Bitmap.Data) == 6);

// ---- Keyboard layout packages ----------------------------------------------------------------

typedef enum {
  EfiKeyLCtrl, EfiKeyA0, EfiKeyLAlt, EfiKeySpaceBar, EfiKeyA2, EfiKeyA3, EfiKeyA4, EfiKeyRCtrl,
  EfiKeyLeftArrow, EfiKeyDownArrow, EfiKeyRightArrow, EfiKeyZero, EfiKeyPeriod, EfiKeyEnter,
  EfiKeyLShift, EfiKeyB0, EfiKeyB1, EfiKeyB2, EfiKeyB3, EfiKeyB4, EfiKeyB5, EfiKeyB6, EfiKeyB7,
  EfiKeyB8, EfiKeyB9, EfiKeyB10, EfiKeyRShift, EfiKeyUpArrow, EfiKeyOne, EfiKeyTwo, EfiKeyThree,
  EfiKeyCapsLock, EfiKeyC1, EfiKeyC2, EfiKeyC3, EfiKeyC4, EfiKeyC5, EfiKeyC6, EfiKeyC7, EfiKeyC8,
  EfiKeyC9, EfiKeyC10, EfiKeyC11, EfiKeyC12, EfiKeyFour, EfiKeyFive, EfiKeySix, EfiKeyPlus,
  EfiKeyTab, EfiKeyD1, EfiKeyD2, EfiKeyD3, EfiKeyD4, EfiKeyD5, EfiKeyD6, EfiKeyD7, EfiKeyD8,
  EfiKeyD9, EfiKeyD10, EfiKeyD11, EfiKeyD12, EfiKeyD13, EfiKeyDel, EfiKeyEnd, EfiKeyPgDn,
  EfiKeySeven, EfiKeyEight, EfiKeyNine, EfiKeyE0, EfiKeyE1, EfiKeyE2, EfiKeyE3, EfiKeyE4,
  EfiKeyE5, EfiKeyE6, EfiKeyE7, EfiKeyE8, EfiKeyE9, EfiKeyE10, EfiKeyE11, EfiKeyE12,
  EfiKeyBackSpace, EfiKeyIns, EfiKeyHome, EfiKeyPgUp, EfiKeyNLck, EfiKeySlash, EfiKeyAsterisk,
  EfiKeyMinus, EfiKeyEsc, EfiKeyF1, EfiKeyF2, EfiKeyF3, EfiKeyF4, EfiKeyF5, EfiKeyF6, EfiKeyF7,
  EfiKeyF8, EfiKeyF9, EfiKeyF10, EfiKeyF11, EfiKeyF12, EfiKeyPrint, EfiKeySLck, EfiKeyPause
} EFI_KEY;

static_assert (sizeof (EFI_KEY) == 4 && EfiKeyPause == 104);

typedef struct {
  EFI_KEY  Key;                   // 0: the physical key
  CHAR16   Unicode;               // 4
  CHAR16   ShiftedUnicode;        // 6
  CHAR16   AltGrUnicode;          // 8
  CHAR16   ShiftedAltGrUnicode;   // 10
  UINT16   Modifier;              // 12: EFI_*_MODIFIER
  UINT16   AffectedAttribute;     // 14: EFI_AFFECTED_BY_*
} EFI_KEY_DESCRIPTOR;

static_assert (sizeof (EFI_KEY_DESCRIPTOR) == 16);

#define EFI_AFFECTED_BY_STANDARD_SHIFT  0x0001
#define EFI_AFFECTED_BY_CAPS_LOCK       0x0002
#define EFI_AFFECTED_BY_NUM_LOCK        0x0004

#define EFI_NULL_MODIFIER                 0x0000
#define EFI_LEFT_CONTROL_MODIFIER         0x0001
#define EFI_RIGHT_CONTROL_MODIFIER        0x0002
#define EFI_LEFT_ALT_MODIFIER             0x0003
#define EFI_RIGHT_ALT_MODIFIER            0x0004
#define EFI_ALT_GR_MODIFIER               0x0005
#define EFI_INSERT_MODIFIER               0x0006
#define EFI_DELETE_MODIFIER               0x0007
#define EFI_PAGE_DOWN_MODIFIER            0x0008
#define EFI_PAGE_UP_MODIFIER              0x0009
#define EFI_HOME_MODIFIER                 0x000A
#define EFI_END_MODIFIER                  0x000B
#define EFI_LEFT_SHIFT_MODIFIER           0x000C
#define EFI_RIGHT_SHIFT_MODIFIER          0x000D
#define EFI_CAPS_LOCK_MODIFIER            0x000E
#define EFI_NUM_LOCK_MODIFIER             0x000F
#define EFI_LEFT_ARROW_MODIFIER           0x0010
#define EFI_RIGHT_ARROW_MODIFIER          0x0011
#define EFI_DOWN_ARROW_MODIFIER           0x0012
#define EFI_UP_ARROW_MODIFIER             0x0013
#define EFI_NS_KEY_MODIFIER               0x0014
#define EFI_NS_KEY_DEPENDENCY_MODIFIER    0x0015
#define EFI_FUNCTION_KEY_ONE_MODIFIER     0x0016
#define EFI_FUNCTION_KEY_TWO_MODIFIER     0x0017
#define EFI_FUNCTION_KEY_THREE_MODIFIER   0x0018
#define EFI_FUNCTION_KEY_FOUR_MODIFIER    0x0019
#define EFI_FUNCTION_KEY_FIVE_MODIFIER    0x001A
#define EFI_FUNCTION_KEY_SIX_MODIFIER     0x001B
#define EFI_FUNCTION_KEY_SEVEN_MODIFIER   0x001C
#define EFI_FUNCTION_KEY_EIGHT_MODIFIER   0x001D
#define EFI_FUNCTION_KEY_NINE_MODIFIER    0x001E
#define EFI_FUNCTION_KEY_TEN_MODIFIER     0x001F
#define EFI_FUNCTION_KEY_ELEVEN_MODIFIER  0x0020
#define EFI_FUNCTION_KEY_TWELVE_MODIFIER  0x0021
#define EFI_PRINT_MODIFIER                0x0022
#define EFI_SYS_REQUEST_MODIFIER          0x0023
#define EFI_SCROLL_LOCK_MODIFIER          0x0024
#define EFI_PAUSE_MODIFIER                0x0025
#define EFI_BREAK_MODIFIER                0x0026
#define EFI_LEFT_LOGO_MODIFIER            0x0027
#define EFI_RIGHT_LOGO_MODIFIER           0x0028
#define EFI_MENU_MODIFIER                 0x0029

// One layout: LayoutLength bytes, the descriptors, then at LayoutDescriptorStringOffset (from
// the layout's start) a UINT16 count of descriptor strings, each a language, a blank and a text.
typedef struct {
  UINT16    LayoutLength;                   // 0
  EFI_GUID  Guid;                           // 2
  UINT32    LayoutDescriptorStringOffset;   // 18
  UINT8     DescriptorCount;                // 22
  // EFI_KEY_DESCRIPTOR Descriptors[DescriptorCount] at 23
} EFI_HII_KEYBOARD_LAYOUT;

static_assert (sizeof (EFI_HII_KEYBOARD_LAYOUT) == 23);

typedef struct {
  EFI_HII_PACKAGE_HEADER  Header;
  UINT16                  LayoutCount;
  // EFI_HII_KEYBOARD_LAYOUT Layouts[LayoutCount]
} EFI_HII_KEYBOARD_PACKAGE_HDR;

static_assert (sizeof (EFI_HII_KEYBOARD_PACKAGE_HDR) == 6);

// ---- IFR: values -----------------------------------------------------------------------------

typedef struct {
  UINT8  Hour;
  UINT8  Minute;
  UINT8  Second;
} EFI_HII_TIME;

typedef struct {
  UINT16  Year;
  UINT8   Month;
  UINT8   Day;
} EFI_HII_DATE;

typedef struct {
  EFI_QUESTION_ID  QuestionId;
  EFI_FORM_ID      FormId;
  EFI_GUID         FormSetGuid;
  EFI_STRING_ID    DevicePath;
} EFI_HII_REF;

typedef union {
  UINT8          u8;
  UINT16         u16;
  UINT32         u32;
  UINT64         u64;
  BOOLEAN        b;
  EFI_HII_TIME   time;
  EFI_HII_DATE   date;
  EFI_STRING_ID  string;
  EFI_HII_REF    ref;
  UINT8          buffer[1];
} EFI_IFR_TYPE_VALUE;

static_assert (sizeof (EFI_HII_TIME) == 3 && sizeof (EFI_HII_DATE) == 4 && sizeof (EFI_HII_REF) == 22 &&
               sizeof (EFI_IFR_TYPE_VALUE) == 22);

#define EFI_IFR_TYPE_NUM_SIZE_8   0x00
#define EFI_IFR_TYPE_NUM_SIZE_16  0x01
#define EFI_IFR_TYPE_NUM_SIZE_32  0x02
#define EFI_IFR_TYPE_NUM_SIZE_64  0x03
#define EFI_IFR_TYPE_BOOLEAN      0x04
#define EFI_IFR_TYPE_TIME         0x05
#define EFI_IFR_TYPE_DATE         0x06
#define EFI_IFR_TYPE_STRING       0x07
#define EFI_IFR_TYPE_OTHER        0x08
#define EFI_IFR_TYPE_UNDEFINED    0x09
#define EFI_IFR_TYPE_ACTION       0x0A
#define EFI_IFR_TYPE_BUFFER       0x0B
#define EFI_IFR_TYPE_REF          0x0C

// ---- IFR: op-codes ---------------------------------------------------------------------------

#define EFI_IFR_FORM_OP                 0x01
#define EFI_IFR_SUBTITLE_OP             0x02
#define EFI_IFR_TEXT_OP                 0x03
#define EFI_IFR_IMAGE_OP                0x04
#define EFI_IFR_ONE_OF_OP               0x05
#define EFI_IFR_CHECKBOX_OP             0x06
#define EFI_IFR_NUMERIC_OP              0x07
#define EFI_IFR_PASSWORD_OP             0x08
#define EFI_IFR_ONE_OF_OPTION_OP        0x09
#define EFI_IFR_SUPPRESS_IF_OP          0x0A
#define EFI_IFR_LOCKED_OP               0x0B
#define EFI_IFR_ACTION_OP               0x0C
#define EFI_IFR_RESET_BUTTON_OP         0x0D
#define EFI_IFR_FORM_SET_OP             0x0E
#define EFI_IFR_REF_OP                  0x0F
#define EFI_IFR_NO_SUBMIT_IF_OP         0x10
#define EFI_IFR_INCONSISTENT_IF_OP      0x11
#define EFI_IFR_EQ_ID_VAL_OP            0x12
#define EFI_IFR_EQ_ID_ID_OP             0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP       0x14
#define EFI_IFR_AND_OP                  0x15
#define EFI_IFR_OR_OP                   0x16
#define EFI_IFR_NOT_OP                  0x17
#define EFI_IFR_RULE_OP                 0x18
#define EFI_IFR_GRAY_OUT_IF_OP          0x19
#define EFI_IFR_DATE_OP                 0x1A
#define EFI_IFR_TIME_OP                 0x1B
#define EFI_IFR_STRING_OP               0x1C
#define EFI_IFR_REFRESH_OP              0x1D
#define EFI_IFR_DISABLE_IF_OP           0x1E
#define EFI_IFR_ANIMATION_OP            0x1F
#define EFI_IFR_TO_LOWER_OP             0x20
#define EFI_IFR_TO_UPPER_OP             0x21
#define EFI_IFR_MAP_OP                  0x22
#define EFI_IFR_ORDERED_LIST_OP         0x23
#define EFI_IFR_VARSTORE_OP             0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP  0x25
#define EFI_IFR_VARSTORE_EFI_OP         0x26
#define EFI_IFR_VARSTORE_DEVICE_OP      0x27
#define EFI_IFR_VERSION_OP              0x28
#define EFI_IFR_END_OP                  0x29
#define EFI_IFR_MATCH_OP                0x2A
#define EFI_IFR_GET_OP                  0x2B
#define EFI_IFR_SET_OP                  0x2C
#define EFI_IFR_READ_OP                 0x2D
#define EFI_IFR_WRITE_OP                0x2E
#define EFI_IFR_EQUAL_OP                0x2F
#define EFI_IFR_NOT_EQUAL_OP            0x30
#define EFI_IFR_GREATER_THAN_OP         0x31
#define EFI_IFR_GREATER_EQUAL_OP        0x32
#define EFI_IFR_LESS_THAN_OP            0x33
#define EFI_IFR_LESS_EQUAL_OP           0x34
#define EFI_IFR_BITWISE_AND_OP          0x35
#define EFI_IFR_BITWISE_OR_OP           0x36
#define EFI_IFR_BITWISE_NOT_OP          0x37
#define EFI_IFR_SHIFT_LEFT_OP           0x38
#define EFI_IFR_SHIFT_RIGHT_OP          0x39
#define EFI_IFR_ADD_OP                  0x3A
#define EFI_IFR_SUBTRACT_OP             0x3B
#define EFI_IFR_MULTIPLY_OP             0x3C
#define EFI_IFR_DIVIDE_OP               0x3D
#define EFI_IFR_MODULO_OP               0x3E
#define EFI_IFR_RULE_REF_OP             0x3F
#define EFI_IFR_QUESTION_REF1_OP        0x40
#define EFI_IFR_QUESTION_REF2_OP        0x41
#define EFI_IFR_UINT8_OP                0x42
#define EFI_IFR_UINT16_OP               0x43
#define EFI_IFR_UINT32_OP               0x44
#define EFI_IFR_UINT64_OP               0x45
#define EFI_IFR_TRUE_OP                 0x46
#define EFI_IFR_FALSE_OP                0x47
#define EFI_IFR_TO_UINT_OP              0x48
#define EFI_IFR_TO_STRING_OP            0x49
#define EFI_IFR_TO_BOOLEAN_OP           0x4A
#define EFI_IFR_MID_OP                  0x4B
#define EFI_IFR_FIND_OP                 0x4C
#define EFI_IFR_TOKEN_OP                0x4D
#define EFI_IFR_STRING_REF1_OP          0x4E
#define EFI_IFR_STRING_REF2_OP          0x4F
#define EFI_IFR_CONDITIONAL_OP          0x50
#define EFI_IFR_QUESTION_REF3_OP        0x51
#define EFI_IFR_ZERO_OP                 0x52
#define EFI_IFR_ONE_OP                  0x53
#define EFI_IFR_ONES_OP                 0x54
#define EFI_IFR_UNDEFINED_OP            0x55
#define EFI_IFR_LENGTH_OP               0x56
#define EFI_IFR_DUP_OP                  0x57
#define EFI_IFR_THIS_OP                 0x58
#define EFI_IFR_SPAN_OP                 0x59
#define EFI_IFR_VALUE_OP                0x5A
#define EFI_IFR_DEFAULT_OP              0x5B
#define EFI_IFR_DEFAULTSTORE_OP         0x5C
#define EFI_IFR_FORM_MAP_OP             0x5D
#define EFI_IFR_CATENATE_OP             0x5E
#define EFI_IFR_GUID_OP                 0x5F
#define EFI_IFR_SECURITY_OP             0x60
#define EFI_IFR_MODAL_TAG_OP            0x61
#define EFI_IFR_REFRESH_ID_OP           0x62
#define EFI_IFR_WARNING_IF_OP           0x63
#define EFI_IFR_MATCH2_OP               0x64

// Byte 0 the op-code; byte 1 the length (header included, at most 0x7F) and the scope bit.
typedef struct {
  UINT8  OpCode;
  UINT8  Length : 7;
  UINT8  Scope  : 1;
} EFI_IFR_OP_HEADER;

static_assert (sizeof (EFI_IFR_OP_HEADER) == 2);

constexpr UINT8 EFI_IFR_LENGTH_MASK = 0x7F;
constexpr UINT8 EFI_IFR_SCOPE_BIT   = 0x80;

typedef struct {
  EFI_STRING_ID  Prompt;
  EFI_STRING_ID  Help;
} EFI_IFR_STATEMENT_HEADER;

typedef struct {
  EFI_IFR_STATEMENT_HEADER  Header;       // 2 within an op-code
  EFI_QUESTION_ID           QuestionId;   // 6
  EFI_VARSTORE_ID           VarStoreId;   // 8
  union {
    EFI_STRING_ID  VarName;
    UINT16         VarOffset;
  } VarStoreInfo;                         // 10
  UINT8                     Flags;        // 12
} EFI_IFR_QUESTION_HEADER;

static_assert (sizeof (EFI_IFR_STATEMENT_HEADER) == 4 && sizeof (EFI_IFR_QUESTION_HEADER) == 11);

// Question flags.
#define EFI_IFR_FLAG_READ_ONLY           0x01
#define EFI_IFR_FLAG_CALLBACK            0x04
#define EFI_IFR_FLAG_RESET_REQUIRED      0x10
#define EFI_IFR_FLAG_REST_STYLE          0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED  0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY        0x80

typedef union {
  struct {
    UINT8  MinValue;
    UINT8  MaxValue;
    UINT8  Step;
  } u8;
  struct {
    UINT16  MinValue;
    UINT16  MaxValue;
    UINT16  Step;
  } u16;
  struct {
    UINT32  MinValue;
    UINT32  MaxValue;
    UINT32  Step;
  } u32;
  struct {
    UINT64  MinValue;
    UINT64  MaxValue;
    UINT64  Step;
  } u64;
} MINMAXSTEP_DATA;

static_assert (sizeof (MINMAXSTEP_DATA) == 24);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
} EFI_IFR_END, EFI_IFR_VERSION, EFI_IFR_LOCKED, EFI_IFR_MODAL_TAG, EFI_IFR_SUPPRESS_IF,
  EFI_IFR_GRAY_OUT_IF, EFI_IFR_DISABLE_IF, EFI_IFR_QUESTION_REF2, EFI_IFR_QUESTION_REF3,
  EFI_IFR_THIS, EFI_IFR_TRUE, EFI_IFR_FALSE, EFI_IFR_ZERO, EFI_IFR_ONE, EFI_IFR_ONES,
  EFI_IFR_UNDEFINED, EFI_IFR_LENGTH, EFI_IFR_DUP, EFI_IFR_NOT, EFI_IFR_AND, EFI_IFR_OR,
  EFI_IFR_EQUAL, EFI_IFR_NOT_EQUAL, EFI_IFR_GREATER_THAN, EFI_IFR_GREATER_EQUAL,
  EFI_IFR_LESS_THAN, EFI_IFR_LESS_EQUAL, EFI_IFR_BITWISE_AND, EFI_IFR_BITWISE_OR,
  EFI_IFR_BITWISE_NOT, EFI_IFR_SHIFT_LEFT, EFI_IFR_SHIFT_RIGHT, EFI_IFR_ADD, EFI_IFR_SUBTRACT,
  EFI_IFR_MULTIPLY, EFI_IFR_DIVIDE, EFI_IFR_MODULO, EFI_IFR_TO_LOWER, EFI_IFR_TO_UPPER,
  EFI_IFR_TO_UINT, EFI_IFR_TO_BOOLEAN, EFI_IFR_TOKEN, EFI_IFR_STRING_REF2, EFI_IFR_CONDITIONAL,
  EFI_IFR_CATENATE, EFI_IFR_MATCH, EFI_IFR_MAP, EFI_IFR_READ, EFI_IFR_WRITE, EFI_IFR_VALUE;

// A form set: Flags bits 0-1 count the class GUIDs that follow the record.
typedef struct {
  EFI_IFR_OP_HEADER  Header;         // 0
  EFI_GUID           Guid;           // 2
  EFI_STRING_ID      FormSetTitle;   // 18
  EFI_STRING_ID      Help;           // 20
  UINT8              Flags;          // 22
  // EFI_GUID ClassGuid[Flags & 3] at 23
} EFI_IFR_FORM_SET;

static_assert (sizeof (EFI_IFR_FORM_SET) == 23);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_FORM_ID        FormId;
  EFI_STRING_ID      FormTitle;
} EFI_IFR_FORM;

typedef struct {
  EFI_STRING_ID  MethodTitle;
  EFI_GUID       MethodIdentifier;
} EFI_IFR_FORM_MAP_METHOD;
static_assert (sizeof (EFI_IFR_FORM_MAP_METHOD) == 18 &&
               offsetof (EFI_IFR_FORM_MAP_METHOD, MethodTitle) == 0 &&
               offsetof (EFI_IFR_FORM_MAP_METHOD, MethodIdentifier) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_FORM_ID        FormId;
  // EFI_IFR_FORM_MAP_METHOD Methods[]
} EFI_IFR_FORM_MAP;

static_assert (sizeof (EFI_IFR_FORM) == 6 && sizeof (EFI_IFR_FORM_MAP) == 4);

typedef struct {
  EFI_IFR_OP_HEADER         Header;
  EFI_IFR_STATEMENT_HEADER  Statement;
  UINT8                     Flags;
} EFI_IFR_SUBTITLE;

#define EFI_IFR_FLAGS_HORIZONTAL  0x01

typedef struct {
  EFI_IFR_OP_HEADER         Header;
  EFI_IFR_STATEMENT_HEADER  Statement;
  EFI_STRING_ID             TextTwo;
} EFI_IFR_TEXT;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_IMAGE_ID       Id;
} EFI_IFR_IMAGE;
static_assert (sizeof (EFI_IFR_IMAGE) == 4 && offsetof (EFI_IFR_IMAGE, Id) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_ANIMATION_ID   Id;
} EFI_IFR_ANIMATION;
static_assert (sizeof (EFI_IFR_ANIMATION) == 4 && offsetof (EFI_IFR_ANIMATION, Id) == 2);

static_assert (sizeof (EFI_IFR_SUBTITLE) == 7 && sizeof (EFI_IFR_TEXT) == 8);

// A one-of and a numeric: the flags' low two bits give the width of the three values.
typedef struct {
  EFI_IFR_OP_HEADER        Header;     // 0
  EFI_IFR_QUESTION_HEADER  Question;   // 2
  UINT8                    Flags;      // 13
  MINMAXSTEP_DATA          data;       // 14: 3 values of the flags' width
} EFI_IFR_ONE_OF, EFI_IFR_NUMERIC;

static_assert (offsetof (EFI_IFR_ONE_OF, data) == 14);

#define EFI_IFR_NUMERIC_SIZE      0x03
#define EFI_IFR_NUMERIC_SIZE_1    0x00
#define EFI_IFR_NUMERIC_SIZE_2    0x01
#define EFI_IFR_NUMERIC_SIZE_4    0x02
#define EFI_IFR_NUMERIC_SIZE_8    0x03
#define EFI_IFR_DISPLAY           0x30
#define EFI_IFR_DISPLAY_INT_DEC   0x00
#define EFI_IFR_DISPLAY_UINT_DEC  0x10
#define EFI_IFR_DISPLAY_UINT_HEX  0x20

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  UINT8                    Flags;
} EFI_IFR_CHECKBOX;

#define EFI_IFR_CHECKBOX_DEFAULT      0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG  0x02

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  UINT16                   MinSize;
  UINT16                   MaxSize;
} EFI_IFR_PASSWORD;

static_assert (sizeof (EFI_IFR_CHECKBOX) == 14 && sizeof (EFI_IFR_PASSWORD) == 17);

// An option: 6 bytes, then the value in the width of its type.
typedef struct {
  EFI_IFR_OP_HEADER   Header;   // 0
  EFI_STRING_ID       Option;   // 2
  UINT8               Flags;    // 4
  UINT8               Type;     // 5
  EFI_IFR_TYPE_VALUE  Value;    // 6
} EFI_IFR_ONE_OF_OPTION;

static_assert (offsetof (EFI_IFR_ONE_OF_OPTION, Value) == 6);

#define EFI_IFR_OPTION_DEFAULT      0x10
#define EFI_IFR_OPTION_DEFAULT_MFG  0x20

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  EFI_STRING_ID            QuestionConfig;
} EFI_IFR_ACTION;

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
} EFI_IFR_ACTION_1, EFI_IFR_REF5;

static_assert (sizeof (EFI_IFR_ACTION) == 15 && sizeof (EFI_IFR_ACTION_1) == 13);

typedef struct {
  EFI_IFR_OP_HEADER         Header;
  EFI_IFR_STATEMENT_HEADER  Statement;
  EFI_DEFAULT_ID            DefaultId;
} EFI_IFR_RESET_BUTTON;

// Cross references: REF to a form of this form set, REF2 to a question of it, REF3 into another
// form set, REF4 into another form set of a device (the device path's string id).
typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  EFI_FORM_ID              FormId;   // 13
} EFI_IFR_REF;

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  EFI_FORM_ID              FormId;
  EFI_QUESTION_ID          QuestionId;   // 15
} EFI_IFR_REF2;

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  EFI_FORM_ID              FormId;
  EFI_QUESTION_ID          QuestionId;
  EFI_GUID                 FormSetId;   // 17
} EFI_IFR_REF3;

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  EFI_FORM_ID              FormId;
  EFI_QUESTION_ID          QuestionId;
  EFI_GUID                 FormSetId;
  EFI_STRING_ID            DevicePath;   // 33
} EFI_IFR_REF4;

static_assert (sizeof (EFI_IFR_REF) == 15 && sizeof (EFI_IFR_REF2) == 17 && sizeof (EFI_IFR_REF3) == 33 &&
               sizeof (EFI_IFR_REF4) == 35 && sizeof (EFI_IFR_REF5) == 13 && sizeof (EFI_IFR_RESET_BUTTON) == 8);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_STRING_ID      Error;
} EFI_IFR_INCONSISTENT_IF, EFI_IFR_NO_SUBMIT_IF;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_STRING_ID      Warning;
  UINT8              TimeOut;
} EFI_IFR_WARNING_IF;
static_assert (sizeof (EFI_IFR_WARNING_IF) == 5 && offsetof (EFI_IFR_WARNING_IF, Warning) == 2 &&
               offsetof (EFI_IFR_WARNING_IF, TimeOut) == 4);

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  UINT8                    Flags;
} EFI_IFR_DATE, EFI_IFR_TIME;

#define EFI_QF_DATE_YEAR_SUPPRESS   0x01
#define EFI_QF_DATE_MONTH_SUPPRESS  0x02
#define EFI_QF_DATE_DAY_SUPPRESS    0x04
#define EFI_QF_DATE_STORAGE         0x30
#define QF_DATE_STORAGE_NORMAL      0x00
#define QF_DATE_STORAGE_TIME        0x10
#define QF_DATE_STORAGE_WAKEUP      0x20

#define QF_TIME_HOUR_SUPPRESS    0x01
#define QF_TIME_MINUTE_SUPPRESS  0x02
#define QF_TIME_SECOND_SUPPRESS  0x04
#define QF_TIME_STORAGE          0x30
#define QF_TIME_STORAGE_NORMAL   0x00
#define QF_TIME_STORAGE_TIME     0x10
#define QF_TIME_STORAGE_WAKEUP   0x20

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  UINT8                    MinSize;
  UINT8                    MaxSize;
  UINT8                    Flags;
} EFI_IFR_STRING;

#define EFI_IFR_STRING_MULTI_LINE  0x01

typedef struct {
  EFI_IFR_OP_HEADER        Header;
  EFI_IFR_QUESTION_HEADER  Question;
  UINT8                    MaxContainers;
  UINT8                    Flags;
} EFI_IFR_ORDERED_LIST;

#define EFI_IFR_UNIQUE_SET     0x01
#define EFI_IFR_NO_EMPTY_SET   0x02

static_assert (sizeof (EFI_IFR_STRING) == 16 && sizeof (EFI_IFR_ORDERED_LIST) == 15);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT8              RefreshInterval;
} EFI_IFR_REFRESH;
static_assert (sizeof (EFI_IFR_REFRESH) == 3 && offsetof (EFI_IFR_REFRESH, RefreshInterval) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_GUID           RefreshEventGroupId;
} EFI_IFR_REFRESH_ID;
static_assert (sizeof (EFI_IFR_REFRESH_ID) == 18 && offsetof (EFI_IFR_REFRESH_ID, RefreshEventGroupId) == 2);

// Storage.
typedef struct {
  EFI_IFR_OP_HEADER  Header;       // 0
  EFI_GUID           Guid;         // 2
  EFI_VARSTORE_ID    VarStoreId;   // 18
  UINT16             Size;         // 20
  UINT8              Name[1];      // 22: NUL-terminated ASCII
} EFI_IFR_VARSTORE;

typedef struct {
  EFI_IFR_OP_HEADER  Header;       // 0
  EFI_VARSTORE_ID    VarStoreId;   // 2
  EFI_GUID           Guid;         // 4
  UINT32             Attributes;   // 20
  UINT16             Size;         // 24
  UINT8              Name[1];      // 26
} EFI_IFR_VARSTORE_EFI;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_VARSTORE_ID    VarStoreId;
  EFI_GUID           Guid;
} EFI_IFR_VARSTORE_NAME_VALUE;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_STRING_ID      DevicePath;
} EFI_IFR_VARSTORE_DEVICE;
static_assert (sizeof (EFI_IFR_VARSTORE_DEVICE) == 4 && offsetof (EFI_IFR_VARSTORE_DEVICE, DevicePath) == 2);

static_assert (offsetof (EFI_IFR_VARSTORE, Name) == 22 && offsetof (EFI_IFR_VARSTORE_EFI, Name) == 26 &&
               sizeof (EFI_IFR_VARSTORE_NAME_VALUE) == 20);

// Defaults.
typedef struct {
  EFI_IFR_OP_HEADER   Header;
  UINT16              DefaultId;
  UINT8               Type;
  EFI_IFR_TYPE_VALUE  Value;   // 5
} EFI_IFR_DEFAULT;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT16             DefaultId;
  UINT8              Type;
} EFI_IFR_DEFAULT_2;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_STRING_ID      DefaultName;
  UINT16             DefaultId;
} EFI_IFR_DEFAULTSTORE;

static_assert (offsetof (EFI_IFR_DEFAULT, Value) == 5 && sizeof (EFI_IFR_DEFAULT_2) == 5 &&
               sizeof (EFI_IFR_DEFAULTSTORE) == 6);

#define EFI_HII_DEFAULT_CLASS_STANDARD       0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING  0x0001
#define EFI_HII_DEFAULT_CLASS_SAFE           0x0002
#define EFI_HII_DEFAULT_CLASS_PLATFORM_BEGIN 0x4000
#define EFI_HII_DEFAULT_CLASS_PLATFORM_END   0x7FFF
#define EFI_HII_DEFAULT_CLASS_HARDWARE_BEGIN 0x8000
#define EFI_HII_DEFAULT_CLASS_HARDWARE_END   0xBFFF
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_BEGIN 0xC000
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_END   0xFFFF

// Expressions with operands.
typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_QUESTION_ID    QuestionId;
  UINT16             Value;
} EFI_IFR_EQ_ID_VAL;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_QUESTION_ID    QuestionId1;
  EFI_QUESTION_ID    QuestionId2;
} EFI_IFR_EQ_ID_ID;
static_assert (sizeof (EFI_IFR_EQ_ID_ID) == 6 && offsetof (EFI_IFR_EQ_ID_ID, QuestionId1) == 2 &&
               offsetof (EFI_IFR_EQ_ID_ID, QuestionId2) == 4);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_QUESTION_ID    QuestionId;
  UINT16             ListLength;
  UINT16             ValueList[1];
} EFI_IFR_EQ_ID_VAL_LIST;
static_assert (sizeof (EFI_IFR_EQ_ID_VAL_LIST) == 8 && offsetof (EFI_IFR_EQ_ID_VAL_LIST, QuestionId) == 2 &&
               offsetof (EFI_IFR_EQ_ID_VAL_LIST, ListLength) == 4 &&
               offsetof (EFI_IFR_EQ_ID_VAL_LIST, ValueList) == 6);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_QUESTION_ID    QuestionId;
} EFI_IFR_QUESTION_REF1;
static_assert (sizeof (EFI_IFR_QUESTION_REF1) == 4 && offsetof (EFI_IFR_QUESTION_REF1, QuestionId) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_STRING_ID      DevicePath;
} EFI_IFR_QUESTION_REF3_2;
static_assert (sizeof (EFI_IFR_QUESTION_REF3_2) == 4 && offsetof (EFI_IFR_QUESTION_REF3_2, DevicePath) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_STRING_ID      DevicePath;
  EFI_GUID           Guid;
} EFI_IFR_QUESTION_REF3_3;
static_assert (sizeof (EFI_IFR_QUESTION_REF3_3) == 20 && offsetof (EFI_IFR_QUESTION_REF3_3, DevicePath) == 2 &&
               offsetof (EFI_IFR_QUESTION_REF3_3, Guid) == 4);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT8              RuleId;
} EFI_IFR_RULE, EFI_IFR_RULE_REF;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_STRING_ID      StringId;
} EFI_IFR_STRING_REF1;
static_assert (sizeof (EFI_IFR_STRING_REF1) == 4 && offsetof (EFI_IFR_STRING_REF1, StringId) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT8              Value;
} EFI_IFR_UINT8;
static_assert (sizeof (EFI_IFR_UINT8) == 3 && offsetof (EFI_IFR_UINT8, Value) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT16             Value;
} EFI_IFR_UINT16;
static_assert (sizeof (EFI_IFR_UINT16) == 4 && offsetof (EFI_IFR_UINT16, Value) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT32             Value;
} EFI_IFR_UINT32;
static_assert (sizeof (EFI_IFR_UINT32) == 6 && offsetof (EFI_IFR_UINT32, Value) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT64             Value;
} EFI_IFR_UINT64;
static_assert (sizeof (EFI_IFR_UINT64) == 10 && offsetof (EFI_IFR_UINT64, Value) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT8              Format;
} EFI_IFR_TO_STRING, EFI_IFR_FIND, EFI_IFR_MID;

#define EFI_IFR_STRING_UNSIGNED_DEC  0
#define EFI_IFR_STRING_SIGNED_DEC    1
#define EFI_IFR_STRING_LOWERCASE_HEX 2
#define EFI_IFR_STRING_UPPERCASE_HEX 3
#define EFI_IFR_STRING_ASCII         0
#define EFI_IFR_STRING_UNICODE       8

#define EFI_IFR_FF_CASE_SENSITIVE    0x00
#define EFI_IFR_FF_CASE_INSENSITIVE  0x01

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  UINT8              Flags;
} EFI_IFR_SPAN;
static_assert (sizeof (EFI_IFR_SPAN) == 3 && offsetof (EFI_IFR_SPAN, Flags) == 2);

#define EFI_IFR_FLAGS_FIRST_MATCHING      0x00
#define EFI_IFR_FLAGS_FIRST_NON_MATCHING  0x01

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_GUID           Permissions;
} EFI_IFR_SECURITY;
static_assert (sizeof (EFI_IFR_SECURITY) == 18 && offsetof (EFI_IFR_SECURITY, Permissions) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_GUID           SyntaxType;
} EFI_IFR_MATCH2;
static_assert (sizeof (EFI_IFR_MATCH2) == 18 && offsetof (EFI_IFR_MATCH2, SyntaxType) == 2);

typedef struct {
  EFI_IFR_OP_HEADER  Header;       // 0
  EFI_VARSTORE_ID    VarStoreId;   // 2
  union {
    EFI_STRING_ID  VarName;
    UINT16         VarOffset;
  } VarStoreInfo;                  // 4
  UINT8              VarStoreType; // 6
} EFI_IFR_GET, EFI_IFR_SET;

static_assert (sizeof (EFI_IFR_GET) == 7 && sizeof (EFI_IFR_EQ_ID_VAL) == 6);

// A GUID op-code: the GUID names the kind of the data that follow it.
typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_GUID           Guid;
} EFI_IFR_GUID;

static_assert (sizeof (EFI_IFR_GUID) == 18);

// ---- IFR: the extension op-codes (GUID op-codes of IfrExtensionGuid) ---------------------------

// 0F0B1735-87A0-4193-B266-538C38AF48CE: byte 18 names the extension.
inline EFI_GUID IfrExtensionGuid = { 0x0F0B1735, 0x87A0, 0x4193, { 0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE } };

#define IFR_EXTENSION_OP_LABEL     0x00   // a label: where run-time op-codes go
#define IFR_EXTENSION_OP_BANNER    0x01   // a line of the front page's banner
#define IFR_EXTENSION_OP_TIMEOUT   0x02
#define IFR_EXTENSION_OP_CLASS     0x03
#define IFR_EXTENSION_OP_SUBCLASS  0x04

typedef struct {
  EFI_IFR_OP_HEADER  Header;         // 0
  EFI_GUID           Guid;           // 2: IfrExtensionGuid
  UINT8              ExtendOpCode;   // 18: IFR_EXTENSION_OP_LABEL
  UINT16             Number;         // 19: the label number
} IFR_EXTENSION_LABEL;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_GUID           Guid;
  UINT8              ExtendOpCode;   // IFR_EXTENSION_OP_BANNER
  EFI_STRING_ID      Title;          // 19
  UINT16             LineNumber;     // 21
  UINT8              Alignment;      // 23: 0 left, 1 centre, 2 right
} IFR_EXTENSION_BANNER;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_GUID           Guid;
  UINT8              ExtendOpCode;   // IFR_EXTENSION_OP_TIMEOUT
  UINT16             TimeOut;
} IFR_EXTENSION_TIMEOUT;

typedef struct {
  EFI_IFR_OP_HEADER  Header;
  EFI_GUID           Guid;
  UINT8              ExtendOpCode;   // IFR_EXTENSION_OP_CLASS or IFR_EXTENSION_OP_SUBCLASS
  UINT16             Value;
} IFR_EXTENSION_CLASS;
static_assert (sizeof (IFR_EXTENSION_CLASS) == 21 && offsetof (IFR_EXTENSION_CLASS, Guid) == 2 &&
               offsetof (IFR_EXTENSION_CLASS, ExtendOpCode) == 18 &&
               offsetof (IFR_EXTENSION_CLASS, Value) == 19);

static_assert (sizeof (IFR_EXTENSION_LABEL) == 21 && offsetof (IFR_EXTENSION_LABEL, Number) == 19 &&
               sizeof (IFR_EXTENSION_BANNER) == 24 && sizeof (IFR_EXTENSION_TIMEOUT) == 21);

#define IFR_BANNER_ALIGN_LEFT    0
#define IFR_BANNER_ALIGN_CENTER  1
#define IFR_BANNER_ALIGN_RIGHT   2

#pragma pack(pop)

// HII font protocol (UEFI specification 34.1): strings rendered into bitmaps with the fonts of
// the HII database, glyphs and font information.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/HiiImage.h>

inline EFI_GUID gEfiHiiFontProtocolGuid = { 0xE9CA4775, 0x8657, 0x47FC, { 0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24 } };

typedef VOID *EFI_FONT_HANDLE;

typedef UINT32 EFI_HII_OUT_FLAGS;

#define EFI_HII_OUT_FLAG_CLIP                0x00000001
#define EFI_HII_OUT_FLAG_WRAP                0x00000002
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_Y        0x00000004
#define EFI_HII_OUT_FLAG_CLIP_CLEAN_X        0x00000008
#define EFI_HII_OUT_FLAG_TRANSPARENT         0x00000010
#define EFI_HII_IGNORE_IF_NO_GLYPH           0x00000020
#define EFI_HII_IGNORE_LINE_BREAK            0x00000040
#define EFI_HII_DIRECT_TO_SCREEN             0x00000080

// A font by name, size and style; FontName is NUL-terminated and of variable length.
typedef struct {
  EFI_HII_FONT_STYLE  FontStyle;
  UINT16              FontSize;      // pixels of the cell's height
  CHAR16              FontName[1];
} EFI_FONT_INFO;

typedef UINT32 EFI_FONT_INFO_MASK;

#define EFI_FONT_INFO_SYS_FONT        0x00000001
#define EFI_FONT_INFO_SYS_SIZE        0x00000002
#define EFI_FONT_INFO_SYS_STYLE       0x00000004
#define EFI_FONT_INFO_SYS_FORE_COLOR  0x00000010
#define EFI_FONT_INFO_SYS_BACK_COLOR  0x00000020
#define EFI_FONT_INFO_RESIZE          0x00001000
#define EFI_FONT_INFO_RESTYLE         0x00002000
#define EFI_FONT_INFO_ANY_FONT        0x00010000
#define EFI_FONT_INFO_ANY_SIZE        0x00020000
#define EFI_FONT_INFO_ANY_STYLE       0x00040000

typedef struct {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  BackgroundColor;
  EFI_FONT_INFO_MASK             FontInfoMask;
  EFI_FONT_INFO                  FontInfo;
} EFI_FONT_DISPLAY_INFO;

// One line of rendered text: the characters StartIndex .. EndIndex of the string.
typedef struct {
  UINTN  StartIndex;
  UINTN  EndIndex;
  UINTN  LineHeight;
  UINTN  LineWidth;
  UINTN  BaselineOffset;
} EFI_HII_ROW_INFO;

struct EFI_HII_FONT_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_HII_STRING_TO_IMAGE) (const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                                      const CHAR16 *String, const EFI_FONT_DISPLAY_INFO *StringInfo,
                                                      EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                                      EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                                      UINTN *ColumnInfoArray);
typedef EFI_STATUS (EFIAPI *EFI_HII_STRING_ID_TO_IMAGE) (const EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags,
                                                         EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                                         const CHAR8 *Language,
                                                         const EFI_FONT_DISPLAY_INFO *StringInfo,
                                                         EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
                                                         EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize,
                                                         UINTN *ColumnInfoArray);
// *Blt receives a new bitmap of the glyph; Baseline its baseline offset. EFI_WARN_UNKNOWN_GLYPH
// when the character has no glyph.
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_GLYPH) (const EFI_HII_FONT_PROTOCOL *This, CHAR16 Char,
                                                const EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt,
                                                UINTN *Baseline);
// Finds the next font (from *FontHandle, NULL for the first) matching StringInfoIn and holding
// every character of String; *StringInfoOut receives new pool memory.
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_FONT_INFO) (const EFI_HII_FONT_PROTOCOL *This, EFI_FONT_HANDLE *FontHandle,
                                                    const EFI_FONT_DISPLAY_INFO *StringInfoIn,
                                                    EFI_FONT_DISPLAY_INFO **StringInfoOut, const CHAR16 *String);

struct EFI_HII_FONT_PROTOCOL {
  EFI_HII_STRING_TO_IMAGE     StringToImage;
  EFI_HII_STRING_ID_TO_IMAGE  StringIdToImage;
  EFI_HII_GET_GLYPH           GetGlyph;
  EFI_HII_GET_FONT_INFO       GetFontInfo;
};

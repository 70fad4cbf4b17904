// HII image protocol (UEFI specification 34.2): images of package lists, drawn into bitmaps or
// onto a screen.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/GraphicsOutput.h>

inline EFI_GUID gEfiHiiImageProtocolGuid = { 0x31A6406A, 0x6BDF, 0x4E46, { 0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20 } };

// An image: Width x Height pixels, row by row.
typedef struct {
  UINT32                          Flags;    // EFI_IMAGE_TRANSPARENT
  UINT16                          Width;
  UINT16                          Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Bitmap;
} EFI_IMAGE_INPUT;

#define EFI_IMAGE_TRANSPARENT  0x00000001

// Where drawing goes: a bitmap of Width x Height, or a screen (EFI_HII_DRAW_FLAG_DIRECT_TO_SCREEN).
typedef struct {
  UINT16  Width;
  UINT16  Height;
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL   *Screen;
  } Image;
} EFI_IMAGE_OUTPUT;

typedef UINT32 EFI_HII_DRAW_FLAGS;

#define EFI_HII_DRAW_FLAG_CLIP              0x00000001
#define EFI_HII_DRAW_FLAG_TRANSPARENT       0x00000030
#define EFI_HII_DRAW_FLAG_DEFAULT           0x00000000
#define EFI_HII_DRAW_FLAG_FORCE_TRANS       0x00000010
#define EFI_HII_DRAW_FLAG_FORCE_OPAQUE      0x00000020
#define EFI_HII_DIRECT_TO_SCREEN            0x00000080

struct EFI_HII_IMAGE_PROTOCOL;

// Adds Image to the list's image package as a new image; *ImageId receives its id.
typedef EFI_STATUS (EFIAPI *EFI_HII_NEW_IMAGE) (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                EFI_IMAGE_ID *ImageId, const EFI_IMAGE_INPUT *Image);
// Image->Bitmap receives new pool memory that the caller frees.
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_IMAGE) (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                EFI_IMAGE_ID ImageId, EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS (EFIAPI *EFI_HII_SET_IMAGE) (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                EFI_IMAGE_ID ImageId, const EFI_IMAGE_INPUT *Image);
// *Blt NULL: a new output bitmap of the image's size (the caller frees it and its Bitmap).
typedef EFI_STATUS (EFIAPI *EFI_HII_DRAW_IMAGE) (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags,
                                                 const EFI_IMAGE_INPUT *Image, EFI_IMAGE_OUTPUT **Blt, UINTN BltX,
                                                 UINTN BltY);
typedef EFI_STATUS (EFIAPI *EFI_HII_DRAW_IMAGE_ID) (const EFI_HII_IMAGE_PROTOCOL *This, EFI_HII_DRAW_FLAGS Flags,
                                                    EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                                    EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY);

struct EFI_HII_IMAGE_PROTOCOL {
  EFI_HII_NEW_IMAGE      NewImage;
  EFI_HII_GET_IMAGE      GetImage;
  EFI_HII_SET_IMAGE      SetImage;
  EFI_HII_DRAW_IMAGE     DrawImage;
  EFI_HII_DRAW_IMAGE_ID  DrawImageId;
};

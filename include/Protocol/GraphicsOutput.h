// Graphics output protocol (UEFI specification 12.9): the frame buffer, its modes and block
// transfers of pixels.
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gEfiGraphicsOutputProtocolGuid = { 0x9042A9DE, 0x23DC, 0x4A38, { 0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A } };

typedef struct {
  UINT32  RedMask;
  UINT32  GreenMask;
  UINT32  BlueMask;
  UINT32  ReservedMask;
} EFI_PIXEL_BITMASK;

// 32 bits wide, so that an instance's out-of-range value is still a value of the type.
typedef enum : UINT32 {
  PixelRedGreenBlueReserved8BitPerColor,
  PixelBlueGreenRedReserved8BitPerColor,
  PixelBitMask,
  PixelBltOnly,
  PixelFormatMax
} EFI_GRAPHICS_PIXEL_FORMAT;

typedef struct {
  UINT32                     Version;                // 0
  UINT32                     HorizontalResolution;   // 4
  UINT32                     VerticalResolution;     // 8
  EFI_GRAPHICS_PIXEL_FORMAT  PixelFormat;            // 12
  EFI_PIXEL_BITMASK          PixelInformation;       // 16
  UINT32                     PixelsPerScanLine;      // 32
} EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

static_assert (sizeof (EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);

typedef struct {
  UINT32                                 MaxMode;
  UINT32                                 Mode;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION  *Info;
  UINTN                                  SizeOfInfo;
  EFI_PHYSICAL_ADDRESS                   FrameBufferBase;
  UINTN                                  FrameBufferSize;
} EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE;

static_assert (sizeof (EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == 40);

typedef struct {
  UINT8  Blue;
  UINT8  Green;
  UINT8  Red;
  UINT8  Reserved;
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

static_assert (sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4);

typedef enum {
  EfiBltVideoFill,
  EfiBltVideoToBltBuffer,
  EfiBltBufferToVideo,
  EfiBltVideoToVideo,
  EfiGraphicsOutputBltOperationMax
} EFI_GRAPHICS_OUTPUT_BLT_OPERATION;

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE) (EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber,
                                                                      UINTN *SizeOfInfo,
                                                                      EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
typedef EFI_STATUS (EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE) (EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber);
// Delta: bytes of one row of BltBuffer; 0 means Width pixels.
typedef EFI_STATUS (EFIAPI *EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT) (EFI_GRAPHICS_OUTPUT_PROTOCOL *This,
                                                               EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
                                                               EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation,
                                                               UINTN SourceX, UINTN SourceY, UINTN DestinationX,
                                                               UINTN DestinationY, UINTN Width, UINTN Height,
                                                               UINTN Delta);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
  EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE  QueryMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE    SetMode;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT         Blt;
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE       *Mode;
};

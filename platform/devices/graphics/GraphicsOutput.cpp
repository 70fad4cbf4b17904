// The graphics output protocol over an in-memory frame buffer (Blt only: no linear buffer is
// handed out, so no image writes past it).
#include "Graphics.h"

#include <cstring>
#include <vector>

namespace hostfw {

namespace {

// Size of a mode in pixels.
struct RESOLUTION {
  UINT32 Horizontal;
  UINT32 Vertical;
};

// The index in this table is the mode number that callers pass, and kModeCount follows from it, so
// a mode added at the end needs no other change here.
constexpr RESOLUTION kModes[] = { { 800, 600 }, { 1024, 768 } };
constexpr UINT32     kModeCount = sizeof (kModes) / sizeof (kModes[0]);

// The one instance; the protocol functions compare This with its address and refuse any other
// pointer.
EFI_GRAPHICS_OUTPUT_PROTOCOL                mProtocol;
EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE           mMode;
// The current mode's information. mMode.Info points here, and a mode change overwrites it in
// place, so a pointer a caller has kept then shows the new mode.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION        mInfo;
// The picture row by row without padding: pixel (X, Y) is at Y * width + X. Empty means nothing
// was drawn since the mode was set, which stands for a black screen.
std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL>  mFrame;

// Mode must be below kModeCount; it indexes the table unchecked, and the callers here check it
// first or pass 0.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION
InfoOf (UINT32 Mode)
{
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info = {};
  Info.Version              = 0;
  Info.HorizontalResolution = kModes[Mode].Horizontal;
  Info.VerticalResolution   = kModes[Mode].Vertical;
  // Tells callers that there is no linear frame buffer to write to, in agreement with the zero
  // base and size set in SelectMode.
  Info.PixelFormat          = PixelBltOnly;
  Info.PixelsPerScanLine    = kModes[Mode].Horizontal;
  return Info;
}

// Describes a mode without switching to it. The answer is a fresh pool allocation that the caller
// frees, so it does not change when the mode does.
EFI_STATUS EFIAPI
GraphicsQueryMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber, UINTN *SizeOfInfo,
                   EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info)
{
  if (This != &mProtocol || SizeOfInfo == nullptr || Info == nullptr || ModeNumber >= kModeCount) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Copy = nullptr;
  if (EFI_ERROR (CoreAllocatePool (EfiBootServicesData, sizeof (EFI_GRAPHICS_OUTPUT_MODE_INFORMATION), &Copy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Mode = InfoOf (ModeNumber);
  memcpy (Copy, &Mode, sizeof (Mode));
  *SizeOfInfo = sizeof (Mode);
  *Info       = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *> (Copy);
  return EFI_SUCCESS;
}

// Makes ModeNumber current and drops the old picture, even when that mode is already current. The
// caller has checked the number.
void
SelectMode (UINT32 ModeNumber)
{
  mInfo              = InfoOf (ModeNumber);
  mMode.Mode         = ModeNumber;
  mMode.MaxMode      = kModeCount;
  mMode.Info         = &mInfo;
  mMode.SizeOfInfo   = sizeof (mInfo);
  mMode.FrameBufferBase = 0;
  mMode.FrameBufferSize = 0;
  // Black, made at the first Blt: most runs never draw, and a frame is megabytes to clear.
  mFrame.clear ();
  // Clearing alone keeps the capacity, so this asks for the memory back: 800 x 600 pixels of 4
  // bytes are 1920000 bytes.
  mFrame.shrink_to_fit ();
}

EFI_STATUS EFIAPI
GraphicsSetMode (EFI_GRAPHICS_OUTPUT_PROTOCOL *This, UINT32 ModeNumber)
{
  if (This != &mProtocol || ModeNumber >= kModeCount) {
    return EFI_UNSUPPORTED;
  }
  SelectMode (ModeNumber);
  return EFI_SUCCESS;
}

// True when the rectangle lies inside a Width x Height area (no overflow on the way).
bool
Inside (UINTN X, UINTN Y, UINTN Width, UINTN Height, UINTN AreaWidth, UINTN AreaHeight)
{
  // The first two tests keep the subtractions from going below zero, and nothing is added that
  // could wrap. With X 795, Width 10 and a 800 wide area, 10 <= 5 is false; a Width of ~0 at X 0
  // fails in the same way.
  return X <= AreaWidth && Y <= AreaHeight && Width <= AreaWidth - X && Height <= AreaHeight - Y;
}

// Copies or fills a rectangle, given in pixels. A rectangle that leaves the screen is refused
// whole before a pixel changes, not clipped.
EFI_STATUS EFIAPI
GraphicsBlt (EFI_GRAPHICS_OUTPUT_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *BltBuffer,
             EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN SourceX, UINTN SourceY, UINTN DestinationX,
             UINTN DestinationY, UINTN Width, UINTN Height, UINTN Delta)
{
  // The cast turns a negative operation into a large number, so one comparison covers both ends of
  // the range.
  if (This != &mProtocol || (UINT32)Operation >= EfiGraphicsOutputBltOperationMax || Width == 0 || Height == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN ScreenWidth  = mInfo.HorizontalResolution;
  const UINTN ScreenHeight = mInfo.VerticalResolution;
  if (Operation != EfiBltVideoFill && Operation != EfiBltVideoToVideo && BltBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Operation == EfiBltVideoFill && BltBuffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Delta is the length of a buffer row in bytes, and 0 means that rows are exactly Width pixels
  // long. A Delta of 40 gives a stride of 10 pixels. Only the two operations that copy to or from
  // the buffer use it.
  UINTN Stride = Delta == 0 ? Width : Delta / sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  // First drawing call since the mode was set: the zeroed pixels are the black screen, and from
  // here on the indexing below has a full frame to work on.
  if (mFrame.empty ()) {
    mFrame.assign (ScreenWidth * ScreenHeight, EFI_GRAPHICS_OUTPUT_BLT_PIXEL {});
  }
  switch (Operation) {
    case EfiBltVideoFill:
      if (!Inside (DestinationX, DestinationY, Width, Height, ScreenWidth, ScreenHeight)) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN Row = 0; Row < Height; Row++) {
        for (UINTN Column = 0; Column < Width; Column++) {
          // A fill reads just the first pixel of the buffer, so a caller may pass the address of a
          // single pixel.
          mFrame[(DestinationY + Row) * ScreenWidth + DestinationX + Column] = BltBuffer[0];
        }
      }
      return EFI_SUCCESS;
    case EfiBltVideoToBltBuffer:
      // Only the screen side can be checked, since the buffer's size is not passed. A stride below
      // Width would make a row run into the next one.
      if (!Inside (SourceX, SourceY, Width, Height, ScreenWidth, ScreenHeight) || Stride < Width) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN Row = 0; Row < Height; Row++) {
        memcpy (&BltBuffer[(DestinationY + Row) * Stride + DestinationX], &mFrame[(SourceY + Row) * ScreenWidth + SourceX],
                Width * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
      }
      return EFI_SUCCESS;
    case EfiBltBufferToVideo:
      if (!Inside (DestinationX, DestinationY, Width, Height, ScreenWidth, ScreenHeight) || Stride < Width) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN Row = 0; Row < Height; Row++) {
        memcpy (&mFrame[(DestinationY + Row) * ScreenWidth + DestinationX], &BltBuffer[(SourceY + Row) * Stride + SourceX],
                Width * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
      }
      return EFI_SUCCESS;
    // With the operation's range checked above, only a copy from screen to screen is left. Source
    // and destination both lie in the frame, so both are checked.
    default: {
      if (!Inside (SourceX, SourceY, Width, Height, ScreenWidth, ScreenHeight) ||
          !Inside (DestinationX, DestinationY, Width, Height, ScreenWidth, ScreenHeight)) {
        return EFI_INVALID_PARAMETER;
      }
      // Reading from a copy of the frame keeps overlapping rectangles right: moving a block down
      // by one row would otherwise read rows that were just overwritten.
      std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> Copy (mFrame);
      for (UINTN Row = 0; Row < Height; Row++) {
        memcpy (&mFrame[(DestinationY + Row) * ScreenWidth + DestinationX], &Copy[(SourceY + Row) * ScreenWidth + SourceX],
                Width * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
      }
      return EFI_SUCCESS;
    }
  }
}

}  // namespace

EFI_GRAPHICS_OUTPUT_PROTOCOL *
GraphicsOutputProtocol ()
{
  return &mProtocol;
}

// Does nothing without a console output handle, so the console has to be installed first. The
// functions and mode are filled in before the protocol is published, because a caller may use it
// from then on.
void
GraphicsOutputInstall ()
{
  EFI_SYSTEM_TABLE *Table = SystemTable ();
  if (Table == nullptr || Table->ConsoleOutHandle == nullptr) {
    return;
  }
  mProtocol.QueryMode = GraphicsQueryMode;
  mProtocol.SetMode   = GraphicsSetMode;
  mProtocol.Blt       = GraphicsBlt;
  mProtocol.Mode      = &mMode;
  SelectMode (0);
  // InstallProtocolInterface takes the address of a handle; a local copy keeps the system table's
  // field out of its reach.
  EFI_HANDLE Handle = Table->ConsoleOutHandle;
  EFI_STATUS Status = BootServices ()->InstallProtocolInterface (&Handle, &gEfiGraphicsOutputProtocolGuid,
                                                                 EFI_NATIVE_INTERFACE, &mProtocol);
  if (EFI_ERROR (Status)) {
    DebugLog ("graphics: installing the graphics output failed (0x%llx)", (unsigned long long)Status);
  }
}

HOSTFW_DEVICE (mGraphicsDevice) = DEVICE {
  .Name    = "graphics",
  .Order   = DEVICE_ORDER_GRAPHICS,
  .Install = GraphicsOutputInstall,
  .Drivers = {},
  .Options = {},
};

}  // namespace hostfw

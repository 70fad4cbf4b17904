// The graphics output on the console handle: its modes, and Blt that stays inside the frame.
#include "devices/console/Console.h"
#include "devices/graphics/Graphics.h"

#include <gtest/gtest.h>

using namespace hostfw;

namespace {

// Brings up a new core, console and graphics output for each test, so mode and picture start from
// the boot state.
class GraphicsOutputTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    Options Opts;
    Opts.Strict = true;
    Opts.Clock  = ClockMode::Virtual;
    CoreInitialize (Opts);
    CONSOLE_CONFIG Console;
    ConsoleInstallWith (Console);
    // Has to follow the console: without a console output handle the install returns without a
    // protocol, and the lookup below would fail.
    GraphicsOutputInstall ();
    ASSERT_EQ (BootServices ()->HandleProtocol (SystemTable ()->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                                (VOID **)&Gop),
               EFI_SUCCESS);
  }
  void TearDown () override
  {
    ConsoleFinish ();
    CoreTeardown ();
  }
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = nullptr;
};

// Querying mode 1 must leave mode 0 current; only SetMode switches. Mode 2 is the first number
// past the end, and the two calls refuse it with different statuses.
TEST_F (GraphicsOutputTest, ModesAnd800x600AtBoot)
{
  ASSERT_EQ (Gop->Mode->MaxMode, 2u);
  EXPECT_EQ (Gop->Mode->Mode, 0u);
  EXPECT_EQ (Gop->Mode->Info->HorizontalResolution, 800u);
  EXPECT_EQ (Gop->Mode->Info->VerticalResolution, 600u);
  EXPECT_EQ (Gop->Mode->Info->PixelFormat, PixelBltOnly);
  UINTN                                 Size = 0;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
  ASSERT_EQ (Gop->QueryMode (Gop, 1, &Size, &Info), EFI_SUCCESS);
  EXPECT_EQ (Size, sizeof (*Info));
  EXPECT_EQ (Info->HorizontalResolution, 1024u);
  // The queried information is the caller's own pool allocation.
  CoreFreePool (Info);
  EXPECT_EQ (Gop->QueryMode (Gop, 2, &Size, &Info), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Gop->SetMode (Gop, 2), EFI_UNSUPPORTED);
  ASSERT_EQ (Gop->SetMode (Gop, 1), EFI_SUCCESS);
  EXPECT_EQ (Gop->Mode->Info->VerticalResolution, 768u);
}

TEST_F (GraphicsOutputTest, BltFillsReadsBackAndRefusesWhatLeavesTheFrame)
{
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Red = { 0, 0, 0xFF, 0 };
  // Fills X 790 to 799 and Y 590 to 599, ending exactly on the last pixel, so the limits of the
  // bounds check are accepted.
  ASSERT_EQ (Gop->Blt (Gop, &Red, EfiBltVideoFill, 0, 0, 790, 590, 10, 10, 0), EFI_SUCCESS);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL Read[4] = {};
  ASSERT_EQ (Gop->Blt (Gop, Read, EfiBltVideoToBltBuffer, 798, 598, 0, 0, 2, 2, 0), EFI_SUCCESS);
  // Read[3] is the lower right pixel of the 2 x 2 block, screen position (799, 599).
  EXPECT_EQ (Read[3].Red, 0xFF);
  // Copies the red corner to the origin, where the next read finds it. No buffer takes part, so
  // null is allowed.
  ASSERT_EQ (Gop->Blt (Gop, nullptr, EfiBltVideoToVideo, 790, 590, 0, 0, 10, 10, 0), EFI_SUCCESS);
  ASSERT_EQ (Gop->Blt (Gop, Read, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0), EFI_SUCCESS);
  EXPECT_EQ (Read[0].Red, 0xFF);
  // The first row ends at 805 on an 800 wide screen. In the third, Y 600 is itself within the
  // limit but leaves no room for one row. The last has no width.
  const struct {
    EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation;
    UINTN                             X, Y, Width, Height;
  } Outside[] = {
    { EfiBltVideoFill, 795, 0, 10, 1 },
    { EfiBltVideoFill, 0, 0, ~(UINTN)0, 1 },   // a width that wraps around
    { EfiBltBufferToVideo, 0, 600, 1, 1 },
    { EfiBltVideoFill, 0, 0, 0, 1 },
  };
  for (const auto &Row : Outside) {
    EXPECT_EQ (Gop->Blt (Gop, Read, Row.Operation, 0, 0, Row.X, Row.Y, Row.Width, Row.Height, 0), EFI_INVALID_PARAMETER);
  }
  // The source side is checked as well: two rows from Y 599 would need row 600, one past the end.
  EXPECT_EQ (Gop->Blt (Gop, Read, EfiBltVideoToBltBuffer, 0, 599, 0, 0, 1, 2, 0), EFI_INVALID_PARAMETER);
}

}  // namespace

// A pointer report found in the console's input stream, handed to the pointer device.
#pragma once

#include <Uefi.h>

namespace hostfw {

struct CONSOLE_POINTER_REPORT {
  enum class KIND : UINT8 {
    Press,      // terminal: Button went down at (Column, Row)
    Release,    // terminal: Button (or, with kAnyButton, every button) went up
    Motion,     // terminal: the pointer moved to (Column, Row)
    Movement,   // key script: relative movement in counts and the buttons' state
  };
  static constexpr UINT8 kLeftButton   = 0;
  static constexpr UINT8 kMiddleButton = 1;
  static constexpr UINT8 kRightButton  = 2;
  static constexpr UINT8 kAnyButton    = 3;

  KIND  Kind   = KIND::Motion;
  UINT8 Button = kAnyButton;
  UINTN Column = 1;   // terminal reports: 1-based cell
  UINTN Row    = 1;
  INT32 X      = 0;   // Movement: counts
  INT32 Y      = 0;
  bool  Left   = false;   // Movement: the buttons after it
  bool  Right  = false;
};

}  // namespace hostfw

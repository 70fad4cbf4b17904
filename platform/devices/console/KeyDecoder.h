// Turns the bytes of a terminal (or of scripted input) into UEFI key strokes: UTF-8 characters,
// control characters, and the escape sequences of common terminals for the special keys.
//
//   CR, and LF not after a CR      Enter (0x0D)
//   DEL (0x7F), BS (0x08)          Backspace (0x08)
//   TAB                            Tab; CSI Z is Shift+Tab
//   0x01-0x1A, 0x1C-0x1F           the letter (or \ ] ^ _) with the left control key
//   ESC alone                      Esc, once more bytes show it starts no sequence, or on Flush
//   CSI A-D, H, F; SS3 the same    arrows, Home, End (CSI 1;m form carries modifiers)
//   CSI n ~                        1/7 Home, 2 Insert, 3 Delete, 4/8 End, 5/6 Page Up/Down,
//                                  11-15 F1-F5, 17-21 F6-F10, 23-24 F11-F12
//   SS3 P-S, CSI 1;m P-S           F1-F4; CSI [ A-E (Linux console) F1-F5
//
// Every key carries EFI_SHIFT_STATE_VALID and the modifiers the sequence names; a capital letter
// is the character alone (the terminal says nothing of a shift key). Bytes that make no key
// (unknown sequences, invalid UTF-8, characters beyond UCS-2) are dropped.
//
// Pointer reports are no keys; they come out as CONSOLE_POINTER_REPORT:
//   CSI < b ; x ; y M / m          a terminal's mouse report, SGR form (m: release)
//   CSI M b x y                    the same in the older form, each byte 32 + its value
//   ESC _ pointer DX DY B ESC \    the key script's relative movement in counts, B one of
//                                  - L R LR (the buttons held afterwards)
// A report that is cut short, malformed or overlong is dropped whole, never read as keys; wheel
// and extra-button reports are dropped too.
#pragma once

#include "devices/console/PointerReport.h"

#include <Protocol/SimpleTextInEx.h>

#include <string>

namespace hostfw {

class ConsoleKeyDecoder {
public:
  enum class Result {
    Key,        // *Key holds the next key
    Pointer,    // *Pointer holds the next pointer report
    NeedMore,   // the bytes left start a sequence that may still go on
    Empty,      // no bytes left
  };

  void Push (const void *Bytes, size_t Size);
  // Bytes held, not yet decoded.
  size_t Buffered () const { return mBuffer.size () - mOffset; }
  // The next key. With Flush (time-out or end of input) an unfinished sequence is given up:
  // a lone ESC is Esc, the bytes after it are decoded afresh. Without Pointer, pointer reports
  // are skipped.
  Result Next (EFI_KEY_DATA *Key, bool Flush, CONSOLE_POINTER_REPORT *Pointer = nullptr);
  void   Clear ();
  // The bytes held, not yet decoded.
  std::string PendingBytes () const { return mBuffer.substr (mOffset); }
  // The last Count bytes decoded (held until the next Push).
  std::string LastTaken (size_t Count) const { return mBuffer.substr (mOffset - Count, Count); }
  // The last byte taken was a CR (a LF right after it makes no key).
  bool AfterReturn () const { return mAfterReturn; }

private:
  // Decodes at the front; returns the bytes taken (0: need more), *Produced when Key was set.
  size_t DecodeFront (EFI_KEY_DATA *Key, bool Flush, bool *Produced);
  size_t DecodeEscape (const UINT8 *Bytes, size_t Size, EFI_KEY_DATA *Key, bool Flush, bool *Produced);
  size_t DecodeUtf8 (const UINT8 *Bytes, size_t Size, EFI_KEY_DATA *Key, bool Flush, bool *Produced);
  size_t DecodeSgrPointer (const UINT8 *Bytes, size_t Size, bool Flush);
  size_t DecodeX10Pointer (const UINT8 *Bytes, size_t Size, bool Flush);
  size_t DecodeControlString (const UINT8 *Bytes, size_t Size, bool Flush, EFI_KEY_DATA *Key, bool *Produced);
  size_t Skip (const UINT8 *Bytes, size_t Size, bool Flush);

  // The rest of an overlong report being dropped.
  enum class SKIP : UINT8 { Nothing, Parameters, ControlString };

  std::string            mBuffer;
  size_t                 mOffset      = 0;
  bool                   mAfterReturn = false;   // the last byte was a CR: a LF right after belongs to it
  SKIP                   mSkip        = SKIP::Nothing;
  bool                   mReported    = false;   // mReport holds a report not yet given out
  CONSOLE_POINTER_REPORT mReport;
};

}  // namespace hostfw

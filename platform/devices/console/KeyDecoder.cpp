// Decoding of terminal bytes into key strokes.
#include "devices/console/KeyDecoder.h"

#include <vector>

namespace hostfw {

namespace {

constexpr size_t kMaxSequence = 32;   // longer "sequences" are taken as plain bytes

void
SetKey (EFI_KEY_DATA *Key, UINT16 ScanCode, CHAR16 Char, UINT32 Modifiers)
{
  Key->Key.ScanCode            = ScanCode;
  Key->Key.UnicodeChar         = Char;
  Key->KeyState.KeyShiftState  = EFI_SHIFT_STATE_VALID | Modifiers;
  Key->KeyState.KeyToggleState = 0;
}

// The xterm modifier parameter: 1 + (1 shift, 2 alt, 4 control, 8 meta).
UINT32
ModifiersOf (UINTN Parameter)
{
  UINTN  Bits      = Parameter > 1 ? Parameter - 1 : 0;
  UINT32 Modifiers = 0;
  if ((Bits & 1) != 0) {
    Modifiers |= EFI_LEFT_SHIFT_PRESSED;
  }
  if ((Bits & 2) != 0) {
    Modifiers |= EFI_LEFT_ALT_PRESSED;
  }
  if ((Bits & 4) != 0) {
    Modifiers |= EFI_LEFT_CONTROL_PRESSED;
  }
  if ((Bits & 8) != 0) {
    Modifiers |= EFI_LEFT_LOGO_PRESSED;
  }
  return Modifiers;
}

// Parameters of a sequence, "1;5" -> {1, 5}; an empty field is 0. FALSE for private markers.
bool
ParseParameters (const UINT8 *Bytes, size_t Size, std::vector<UINTN> *Parameters)
{
  Parameters->assign (1, 0);
  for (size_t Index = 0; Index < Size; Index++) {
    UINT8 Byte = Bytes[Index];
    if (Byte >= '0' && Byte <= '9') {
      UINTN &Field = Parameters->back ();
      Field        = Field < 10000 ? Field * 10 + (Byte - '0') : Field;
    } else if (Byte == ';') {
      Parameters->push_back (0);
    } else {
      return false;
    }
  }
  return true;
}

struct FINAL_KEY {
  UINT8  Final;
  UINT16 ScanCode;
};

// Finals shared by CSI and SS3.
constexpr FINAL_KEY mCursorFinals[] = {
  { 'A', SCAN_UP },   { 'B', SCAN_DOWN }, { 'C', SCAN_RIGHT }, { 'D', SCAN_LEFT },
  { 'H', SCAN_HOME }, { 'F', SCAN_END },  { 'P', SCAN_F1 },    { 'Q', SCAN_F2 },
  { 'R', SCAN_F3 },   { 'S', SCAN_F4 },
};

struct TILDE_KEY {
  UINTN  Number;
  UINT16 ScanCode;
};

constexpr TILDE_KEY mTildeKeys[] = {
  { 1, SCAN_HOME },    { 2, SCAN_INSERT },     { 3, SCAN_DELETE }, { 4, SCAN_END },
  { 5, SCAN_PAGE_UP }, { 6, SCAN_PAGE_DOWN },  { 7, SCAN_HOME },   { 8, SCAN_END },
  { 11, SCAN_F1 },     { 12, SCAN_F2 },        { 13, SCAN_F3 },    { 14, SCAN_F4 },
  { 15, SCAN_F5 },     { 17, SCAN_F6 },        { 18, SCAN_F7 },    { 19, SCAN_F8 },
  { 20, SCAN_F9 },     { 21, SCAN_F10 },       { 23, SCAN_F11 },   { 24, SCAN_F12 },
};

// The keypad in application mode (SS3 j..y, X, M).
constexpr char mKeypadCharacters[] = "*+,-./0123456789";

bool
MapCsi (const std::vector<UINTN> &Parameters, UINT8 Final, EFI_KEY_DATA *Key)
{
  UINT32 Modifiers = Parameters.size () > 1 ? ModifiersOf (Parameters[1]) : 0;
  if (Final == '~') {
    for (const TILDE_KEY &Row : mTildeKeys) {
      if (Row.Number == Parameters[0]) {
        SetKey (Key, Row.ScanCode, 0, Modifiers);
        return true;
      }
    }
    return false;
  }
  if (Final == 'Z') {
    SetKey (Key, SCAN_NULL, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED);
    return true;
  }
  for (const FINAL_KEY &Row : mCursorFinals) {
    if (Row.Final == Final) {
      SetKey (Key, Row.ScanCode, 0, Modifiers);
      return true;
    }
  }
  return false;
}

bool
MapSs3 (const std::vector<UINTN> &Parameters, UINT8 Final, EFI_KEY_DATA *Key)
{
  UINT32 Modifiers = ModifiersOf (Parameters.back ());
  for (const FINAL_KEY &Row : mCursorFinals) {
    if (Row.Final == Final) {
      SetKey (Key, Row.ScanCode, 0, Modifiers);
      return true;
    }
  }
  if (Final == 'M') {
    SetKey (Key, SCAN_NULL, CHAR_CARRIAGE_RETURN, Modifiers);
    return true;
  }
  if (Final == 'X') {
    SetKey (Key, SCAN_NULL, u'=', Modifiers);
    return true;
  }
  if (Final >= 'j' && Final <= 'y') {
    SetKey (Key, SCAN_NULL, (CHAR16)mKeypadCharacters[Final - 'j'], Modifiers);
    return true;
  }
  return false;
}

}  // namespace

void
ConsoleKeyDecoder::Push (const void *Bytes, size_t Size)
{
  if (mOffset > 0 && mOffset == mBuffer.size ()) {
    mBuffer.clear ();
    mOffset = 0;
  } else if (mOffset > 4096 && mOffset * 2 > mBuffer.size ()) {
    mBuffer.erase (0, mOffset);
    mOffset = 0;
  }
  mBuffer.append ((const char *)Bytes, Size);
}

void
ConsoleKeyDecoder::Clear ()
{
  mBuffer.clear ();
  mOffset      = 0;
  mAfterReturn = false;
}

ConsoleKeyDecoder::Result
ConsoleKeyDecoder::Next (EFI_KEY_DATA *Key, bool Flush)
{
  for (;;) {
    if (Buffered () == 0) {
      return Result::Empty;
    }
    bool   Produced = false;
    size_t Taken    = DecodeFront (Key, Flush, &Produced);
    if (Taken == 0) {
      return Result::NeedMore;
    }
    mOffset += Taken;
    if (Produced) {
      return Result::Key;
    }
  }
}

size_t
ConsoleKeyDecoder::DecodeFront (EFI_KEY_DATA *Key, bool Flush, bool *Produced)
{
  const UINT8 *Bytes = (const UINT8 *)mBuffer.data () + mOffset;
  const size_t Size  = Buffered ();
  const UINT8  Byte  = Bytes[0];
  const bool   AfterReturn = mAfterReturn;

  size_t Taken = 1;
  if (Byte == 0x1B) {
    Taken = DecodeEscape (Bytes, Size, Key, Flush, Produced);
  } else if (Byte >= 0x80) {
    Taken = DecodeUtf8 (Bytes, Size, Key, Flush, Produced);
  } else if (Byte == '\r') {
    SetKey (Key, SCAN_NULL, CHAR_CARRIAGE_RETURN, 0);
    *Produced = true;
  } else if (Byte == '\n') {
    if (!AfterReturn) {
      SetKey (Key, SCAN_NULL, CHAR_CARRIAGE_RETURN, 0);
      *Produced = true;
    }
  } else if (Byte == 0x08 || Byte == 0x7F) {
    SetKey (Key, SCAN_NULL, CHAR_BACKSPACE, 0);
    *Produced = true;
  } else if (Byte == '\t') {
    SetKey (Key, SCAN_NULL, CHAR_TAB, 0);
    *Produced = true;
  } else if (Byte >= 0x01 && Byte <= 0x1A) {
    SetKey (Key, SCAN_NULL, (CHAR16)(u'a' + Byte - 1), EFI_LEFT_CONTROL_PRESSED);
    *Produced = true;
  } else if (Byte >= 0x1C && Byte <= 0x1F) {
    SetKey (Key, SCAN_NULL, (CHAR16)(Byte + 0x40), EFI_LEFT_CONTROL_PRESSED);
    *Produced = true;
  } else if (Byte >= 0x20) {
    SetKey (Key, SCAN_NULL, Byte, 0);
    *Produced = true;
  }
  // NUL makes no key.
  if (Taken > 0) {
    mAfterReturn = Byte == '\r';
  }
  return Taken;
}

size_t
ConsoleKeyDecoder::DecodeEscape (const UINT8 *Bytes, size_t Size, EFI_KEY_DATA *Key, bool Flush, bool *Produced)
{
  // Esc alone, taking just the ESC byte: what follows is decoded on its own.
  auto Escape = [&] () -> size_t {
    SetKey (Key, SCAN_ESC, 0, 0);
    *Produced = true;
    return 1;
  };
  auto Unfinished = [&] () -> size_t { return Flush ? Escape () : 0; };

  if (Size < 2) {
    return Unfinished ();
  }
  if (Bytes[1] == '[') {
    if (Size < 3) {
      return Unfinished ();
    }
    if (Bytes[2] == '[') {   // the Linux console's F1-F5
      if (Size < 4) {
        return Unfinished ();
      }
      if (Bytes[3] >= 'A' && Bytes[3] <= 'E') {
        SetKey (Key, (UINT16)(SCAN_F1 + (Bytes[3] - 'A')), 0, 0);
        *Produced = true;
      }
      return 4;
    }
    size_t Index = 2;
    while (Index < Size && Bytes[Index] >= 0x30 && Bytes[Index] <= 0x3F) {
      Index++;
    }
    size_t ParametersEnd = Index;
    while (Index < Size && Bytes[Index] >= 0x20 && Bytes[Index] <= 0x2F) {
      Index++;
    }
    if (Index >= kMaxSequence) {
      return Escape ();
    }
    if (Index == Size) {
      return Unfinished ();
    }
    UINT8 Final = Bytes[Index];
    if (Final < 0x40 || Final > 0x7E) {
      return Escape ();   // not a sequence after all
    }
    std::vector<UINTN> Parameters;
    if (ParametersEnd == Index && ParseParameters (Bytes + 2, ParametersEnd - 2, &Parameters) &&
        MapCsi (Parameters, Final, Key)) {
      *Produced = true;
    }
    return Index + 1;   // an unknown sequence is dropped whole
  }
  if (Bytes[1] == 'O') {
    size_t Index = 2;
    while (Index < Size && ((Bytes[Index] >= '0' && Bytes[Index] <= '9') || Bytes[Index] == ';')) {
      Index++;
    }
    if (Index >= kMaxSequence) {
      return Escape ();
    }
    if (Index == Size) {
      return Unfinished ();
    }
    UINT8 Final = Bytes[Index];
    if (Final < 0x40 || Final > 0x7E) {
      return Escape ();
    }
    std::vector<UINTN> Parameters;
    if (ParseParameters (Bytes + 2, Index - 2, &Parameters) && MapSs3 (Parameters, Final, Key)) {
      *Produced = true;
    }
    return Index + 1;
  }
  return Escape ();
}

size_t
ConsoleKeyDecoder::DecodeUtf8 (const UINT8 *Bytes, size_t Size, EFI_KEY_DATA *Key, bool Flush, bool *Produced)
{
  const UINT8 Lead = Bytes[0];
  size_t      Length;
  UINT32      Code;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
    Code   = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    Code   = Lead & 0x0F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    Code   = Lead & 0x07;
  } else {
    return 1;   // a stray continuation byte or an impossible lead byte
  }
  for (size_t Index = 1; Index < Length; Index++) {
    if (Index >= Size) {
      return Flush ? Index : 0;
    }
    if ((Bytes[Index] & 0xC0) != 0x80) {
      return 1;   // cut short: the lead byte goes, the next byte starts afresh
    }
    Code = (Code << 6) | (Bytes[Index] & 0x3F);
  }
  bool Overlong = (Length == 3 && Code < 0x800) || (Length == 4 && Code < 0x10000);
  bool Unusable = Code > 0xFFFF || (Code >= 0xD800 && Code <= 0xDFFF) || (Code >= 0x80 && Code <= 0x9F);
  if (!Overlong && !Unusable) {
    SetKey (Key, SCAN_NULL, (CHAR16)Code, 0);
    *Produced = true;
  }
  return Length;
}

}  // namespace hostfw

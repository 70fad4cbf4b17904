// Decoding of terminal bytes into key strokes.
#include "devices/console/KeyDecoder.h"

#include <vector>

namespace hostfw {

namespace {

constexpr size_t kMaxSequence      = 32;   // longer "sequences" are taken as plain bytes
constexpr size_t kMaxControlString = 64;   // longer control strings are dropped

// Counts of a scripted movement: a sign and up to six digits.
constexpr size_t kMaxCountDigits = 6;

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

// The fields of "b;x;y": exactly three, each of one to five digits.
bool
ParsePointerFields (const UINT8 *Bytes, size_t Size, UINTN Fields[3])
{
  size_t Count = 0, Digits = 0;
  Fields[0] = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    UINT8 Byte = Bytes[Index];
    if (Byte >= '0' && Byte <= '9' && Digits < 5) {
      Fields[Count] = Fields[Count] * 10 + (Byte - '0');
      Digits++;
    } else if (Byte == ';' && Digits > 0 && Count < 2) {
      Fields[++Count] = 0;
      Digits          = 0;
    } else {
      return false;
    }
  }
  return Count == 2 && Digits > 0;
}

// A terminal's button byte (its value, 32 already taken off in the older form): the report it
// makes, FALSE for wheels and extra buttons.
bool
PointerReportOf (UINTN Code, bool Released, UINTN Column, UINTN Row, CONSOLE_POINTER_REPORT *Report)
{
  if ((Code & (64 | 128)) != 0 || Column == 0 || Row == 0) {
    return false;
  }
  CONSOLE_POINTER_REPORT Made;
  Made.Button = (UINT8)(Code & 3);
  Made.Column = Column;
  Made.Row    = Row;
  if (Released || ((Code & 32) == 0 && Made.Button == CONSOLE_POINTER_REPORT::kAnyButton)) {
    Made.Kind = CONSOLE_POINTER_REPORT::KIND::Release;
  } else if ((Code & 32) != 0) {
    Made.Kind = CONSOLE_POINTER_REPORT::KIND::Motion;
  } else {
    Made.Kind = CONSOLE_POINTER_REPORT::KIND::Press;
  }
  *Report = Made;
  return true;
}

// A signed count of the key script's movement.
bool
ParseCount (const std::string &Text, INT32 *Count)
{
  size_t Start = (!Text.empty () && Text[0] == '-') ? 1 : 0;
  if (Text.size () == Start || Text.size () - Start > kMaxCountDigits ||
      Text.find_first_not_of ("0123456789", Start) != std::string::npos) {
    return false;
  }
  INT32 Value = 0;
  for (size_t Index = Start; Index < Text.size (); Index++) {
    Value = Value * 10 + (Text[Index] - '0');
  }
  *Count = Start == 1 ? -Value : Value;
  return true;
}

// "pointer DX DY B": the key script's movement.
bool
ParseScriptedMovement (const std::string &Text, CONSOLE_POINTER_REPORT *Report)
{
  std::vector<std::string> Words;
  size_t                   Start = 0;
  for (;;) {
    size_t Blank = Text.find (' ', Start);
    Words.push_back (Text.substr (Start, Blank == std::string::npos ? std::string::npos : Blank - Start));
    if (Blank == std::string::npos) {
      break;
    }
    Start = Blank + 1;
  }
  CONSOLE_POINTER_REPORT Made;
  Made.Kind = CONSOLE_POINTER_REPORT::KIND::Movement;
  if (Words.size () != 4 || Words[0] != "pointer" || !ParseCount (Words[1], &Made.X) ||
      !ParseCount (Words[2], &Made.Y)) {
    return false;
  }
  const std::string &Buttons = Words[3];
  if (Buttons == "L" || Buttons == "LR") {
    Made.Left = true;
  }
  if (Buttons == "R" || Buttons == "LR") {
    Made.Right = true;
  }
  if (!Made.Left && !Made.Right && Buttons != "-") {
    return false;
  }
  *Report = Made;
  return true;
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
  mSkip        = SKIP::Nothing;
  mReported    = false;
}

ConsoleKeyDecoder::Result
ConsoleKeyDecoder::Next (EFI_KEY_DATA *Key, bool Flush, CONSOLE_POINTER_REPORT *Pointer)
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
    if (mReported) {
      mReported = false;
      if (Pointer != nullptr) {
        *Pointer = mReport;
        return Result::Pointer;
      }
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

  if (mSkip != SKIP::Nothing) {
    size_t Skipped = Skip (Bytes, Size, Flush);
    if (Skipped > 0 || mSkip != SKIP::Nothing) {
      return Skipped;
    }
  }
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
    if (Bytes[2] == '<') {
      return DecodeSgrPointer (Bytes, Size, Flush);
    }
    if (Bytes[2] == 'M') {
      return DecodeX10Pointer (Bytes, Size, Flush);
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
  if (Bytes[1] == '_') {
    return DecodeControlString (Bytes, Size, Flush, Key, Produced);
  }
  return Escape ();
}

// CSI < b ; x ; y M (or m). Everything from the ESC to the final byte goes, report or not.
size_t
ConsoleKeyDecoder::DecodeSgrPointer (const UINT8 *Bytes, size_t Size, bool Flush)
{
  size_t Index = 3;
  while (Index < Size && Index < kMaxSequence && Bytes[Index] >= 0x30 && Bytes[Index] <= 0x3F) {
    Index++;
  }
  if (Index == kMaxSequence) {
    mSkip = SKIP::Parameters;   // the rest of its parameters and its final byte go too
    return Index;
  }
  if (Index == Size) {
    return Flush ? Size : 0;   // cut short: dropped
  }
  UINT8 Final = Bytes[Index];
  if (Final < 0x40 || Final > 0x7E) {
    return Index;   // broken off: the byte that broke it is decoded afresh
  }
  UINTN Fields[3];
  if ((Final == 'M' || Final == 'm') && ParsePointerFields (Bytes + 3, Index - 3, Fields) &&
      PointerReportOf (Fields[0], Final == 'm', Fields[1], Fields[2], &mReport)) {
    mReported = true;
  }
  return Index + 1;
}

// CSI M and three bytes, each 32 + its value.
size_t
ConsoleKeyDecoder::DecodeX10Pointer (const UINT8 *Bytes, size_t Size, bool Flush)
{
  for (size_t Index = 3; Index < 6; Index++) {
    if (Index >= Size) {
      return Flush ? Size : 0;
    }
    if (Bytes[Index] < 0x20) {
      return Index;   // no report byte: what came before goes, this one is decoded afresh
    }
  }
  if (PointerReportOf ((UINTN)(Bytes[3] - 32), false, (UINTN)(Bytes[4] - 32), (UINTN)(Bytes[5] - 32), &mReport)) {
    mReported = true;
  }
  return 6;
}

// ESC _ ... ESC \: the key script's movement, any other control string dropped. A lone ESC _
// at a time-out is Esc and '_' (Alt+_ on a terminal).
size_t
ConsoleKeyDecoder::DecodeControlString (const UINT8 *Bytes, size_t Size, bool Flush, EFI_KEY_DATA *Key,
                                        bool *Produced)
{
  size_t Index = 2;
  while (Index < Size && Index < kMaxControlString && Bytes[Index] >= 0x20 && Bytes[Index] <= 0x7E) {
    Index++;
  }
  if (Index == kMaxControlString) {
    mSkip = SKIP::ControlString;
    return Index;
  }
  if (Index == Size || (Bytes[Index] == 0x1B && Index + 1 == Size)) {
    if (!Flush) {
      return 0;
    }
    if (Size == 2) {
      SetKey (Key, SCAN_ESC, 0, 0);
      *Produced = true;
      return 1;
    }
    return Size;
  }
  if (Bytes[Index] != 0x1B || Bytes[Index + 1] != '\\') {
    return Index;   // broken off: the byte that broke it is decoded afresh
  }
  std::string Text ((const char *)Bytes + 2, Index - 2);
  if (ParseScriptedMovement (Text, &mReport)) {
    mReported = true;
  }
  return Index + 2;
}

// Drops the rest of an overlong report: its parameter bytes and final byte, or the printable
// bytes of a control string and its terminator. 0 (with mSkip still set) when more is needed.
size_t
ConsoleKeyDecoder::Skip (const UINT8 *Bytes, size_t Size, bool Flush)
{
  size_t Index = 0;
  if (mSkip == SKIP::Parameters) {
    while (Index < Size && Bytes[Index] >= 0x30 && Bytes[Index] <= 0x3F) {
      Index++;
    }
    if (Index < Size) {
      mSkip = SKIP::Nothing;
      if (Bytes[Index] >= 0x40 && Bytes[Index] <= 0x7E) {
        Index++;
      }
    }
    return Index;
  }
  while (Index < Size && Bytes[Index] >= 0x20 && Bytes[Index] <= 0x7E) {
    Index++;
  }
  if (Index == Size) {
    return Index;
  }
  if (Bytes[Index] == 0x1B && Index + 1 == Size && !Flush) {
    return Index;   // the terminator may follow; 0 keeps mSkip until it comes
  }
  mSkip = SKIP::Nothing;
  if (Bytes[Index] == 0x1B && Index + 1 < Size && Bytes[Index + 1] == '\\') {
    Index += 2;
  }
  return Index;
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

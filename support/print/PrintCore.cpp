// PrintFormatCore: the one formatting loop behind every front end, reading its arguments from a
// VA_LIST or from a typed list.
#include <support/PrintLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>

// The string length limits, named as the assertion texts name them.
#define PcdGet32(TokenName)  (_gPcd_FixedAtBuild_##TokenName)
static constexpr UINTN _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength = kMaxStringLength;
static constexpr UINTN _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength   = kMaxStringLength;

namespace {

using namespace PrintDetail;

constexpr CHAR8 mHexDigits[] = "0123456789ABCDEF";

// Selects the plain-character path of the loop: no format character has this value.
constexpr UINT32 Ordinary = 0x10000;

// A text argument: its characters and their width.
struct ARGUMENT_TEXT {
  const VOID *Pointer;
  BOOLEAN     Unicode;
};

// The arguments of one call, read in order. A typed list never reads past its end: a missing
// argument is 0 or NULL, and a string, GUID or time taken from an integer is NULL.
class ARGUMENT_READER {
public:
  explicit ARGUMENT_READER (VA_LIST *Marker) : mMarker (Marker) {}
  explicit ARGUMENT_READER (const PRINT_ARGS *Arguments) : mArguments (Arguments) {}

  // int or unsigned int
  UINT32
  TakeInt32 ()
  {
    if (mMarker != NULL) {
      return (UINT32)VA_ARG (*mMarker, int);
    }
    const PRINT_ARG *Argument = Next ();
    return Argument != NULL ? (UINT32)Argument->Value : 0;
  }

  // INT64, UINT64, UINTN, EFI_STATUS
  UINT64
  TakeInt64 ()
  {
    if (mMarker != NULL) {
      return VA_ARG (*mMarker, UINT64);
    }
    const PRINT_ARG *Argument = Next ();
    return Argument != NULL ? Argument->Value : 0;
  }

  // %c: a UINTN; a typed list gives a narrow character type's own value, not its sign extension.
  UINT64
  TakeCharacter ()
  {
    if (mMarker != NULL) {
      return VA_ARG (*mMarker, UINT64);
    }
    const PRINT_ARG *Argument = Next ();
    if (Argument == NULL) {
      return 0;
    }
    return Argument->Kind == PrintArgInteger && Argument->Size < 8 ? Argument->Value & ((1ULL << (8 * Argument->Size)) - 1)
                                                                   : Argument->Value;
  }

  // %p: any pointer; its address only is used.
  UINT64
  TakeAddress ()
  {
    if (mMarker != NULL) {
      return (UINT64)(UINTN)VA_ARG (*mMarker, VOID *);
    }
    const PRINT_ARG *Argument = Next ();
    return Argument != NULL ? Argument->Value : 0;
  }

  // A pointer that is read through (%g, %t).
  const VOID *
  TakeRecord ()
  {
    if (mMarker != NULL) {
      return VA_ARG (*mMarker, const VOID *);
    }
    const PRINT_ARG *Argument = Next ();
    return Argument != NULL && Argument->Kind == PrintArgPointer ? (const VOID *)(UINTN)Argument->Value : NULL;
  }

  // %s (Unicode) or %a: a typed list knows what the string really is.
  ARGUMENT_TEXT
  TakeText (BOOLEAN Unicode)
  {
    if (mMarker != NULL) {
      return ARGUMENT_TEXT { VA_ARG (*mMarker, const VOID *), Unicode };
    }
    const PRINT_ARG *Argument = Next ();
    if (Argument == NULL || Argument->Kind != PrintArgPointer) {
      return ARGUMENT_TEXT { NULL, Unicode };
    }
    if (Argument->Target == PrintTargetChar16) {
      Unicode = TRUE;
    } else if (Argument->Target == PrintTargetChar8) {
      Unicode = FALSE;
    }
    return ARGUMENT_TEXT { (const VOID *)(UINTN)Argument->Value, Unicode };
  }

private:
  const PRINT_ARG *
  Next ()
  {
    if (mNext >= mArguments->Count) {
      return NULL;
    }
    return &mArguments->List[mNext++];
  }

  VA_LIST          *mMarker    = NULL;
  const PRINT_ARGS *mArguments = NULL;
  UINTN             mNext      = 0;
};

// Where the characters go: the buffer up to its last character, or only a count.
struct OUTPUT {
  CHAR8       *Position;
  const CHAR8 *End;
  INTN         Increment;
  BOOLEAN      Counting;
  UINTN        Count;

  VOID
  Put (UINTN Length, UINTN Character)
  {
    if (Counting) {
      Count += Length;
    } else {
      Position = PrintFillBuffer (Position, End, (INTN)MIN (Length, kMaxStringLength), Character, Increment);
    }
  }

  BOOLEAN
  Full () const
  {
    return !Counting && Position >= End;
  }
};

UINTN
Difference (UINTN Larger, UINTN Smaller)
{
  return Larger > Smaller ? Larger - Smaller : 0;
}

// d, u, x, X, p: the value's digits with prefix, zeros, separators and blanks.
VOID
PutNumber (OUTPUT &Output, CONVERSION &Conversion, UINT64 Magnitude, CHAR8 Prefix)
{
  UINTN Flags = Conversion.Flags;
  if ((Flags & CommaType) != 0 && (Flags & RadixHex) == 0) {
    Flags                &= ~(UINTN)PrefixZero;
    Conversion.Precision  = 1;
  } else {
    Flags &= ~(UINTN)CommaType;
  }

  CHAR8 Digits[PRINT_VALUE_TEXT_SIZE];   // reversed, least significant first
  UINTN DigitCount = 0;
  if (Magnitude != 0 || Conversion.Precision != 0) {
    UINT32 Radix = (Flags & RadixHex) != 0 ? 16 : 10;
    do {
      UINT32 Remainder = 0;
      Magnitude            = DivU64x32Remainder (Magnitude, Radix, &Remainder);
      Digits[DigitCount++] = mHexDigits[Remainder];
    } while (Magnitude != 0);
  }

  UINTN Count     = DigitCount;
  UINTN Precision = Conversion.Precision;
  if ((Flags & CommaType) != 0 && DigitCount > 0) {
    Count += (DigitCount - 1) / 3;
  }
  if (Prefix != 0) {
    Count++;
    Precision++;
  }
  if ((Flags & (PrefixZero | PadToWidth | LeftJustify | PrecisionGiven)) == (PrefixZero | PadToWidth)) {
    Precision = Conversion.Width;
  }
  // The precision is at least the text itself: "%5d" of 42 has three blanks before it, not four.
  Precision = MAX (Precision, Count);

  if ((Flags & LeftJustify) == 0) {
    Output.Put (Difference (Conversion.Width, Precision), ' ');
  }
  if (Prefix != 0) {
    Output.Put (1, (UINT8)Prefix);
  }
  Output.Put (Precision - Count, '0');
  UINTN Phase = DigitCount % 3 == 0 ? 3 : DigitCount % 3;
  for (UINTN Index = DigitCount; Index > 0; Index--) {
    Output.Put (1, (UINT8)Digits[Index - 1]);
    if ((Flags & CommaType) != 0 && --Phase == 0 && Index > 1) {
      Output.Put (1, ',');
      Phase = 3;
    }
  }
  if ((Flags & LeftJustify) != 0) {
    Output.Put (Difference (Conversion.Width, Precision), ' ');
  }
}

UINTN
TextCharacter (const VOID *Text, BOOLEAN Unicode, UINTN Index)
{
  return Unicode ? (UINTN)ReadUnaligned16 ((const CHAR16 *)Text + Index) : (UINTN)((const UINT8 *)Text)[Index];
}

// s, a, c, g, t, r and single characters: the text with its blanks.
VOID
PutText (OUTPUT &Output, const CONVERSION &Conversion, const VOID *Text, BOOLEAN Unicode)
{
  BOOLEAN Limited   = (Conversion.Flags & PrecisionGiven) != 0;
  UINTN   Precision = Limited ? Conversion.Precision : 0;
  UINTN   Length    = 0;
  while ((!Limited || Length < Precision) && TextCharacter (Text, Unicode, Length) != 0) {
    Length++;
  }
  Precision = MAX (Precision, Length);

  BOOLEAN Left = (Conversion.Flags & LeftJustify) != 0;
  if (!Left) {
    Output.Put (Difference (Conversion.Width, Precision), ' ');
  }
  Output.Put (Precision - Length, ' ');
  for (UINTN Index = 0; Index < Length && !Output.Full (); Index++) {
    Output.Put (1, TextCharacter (Text, Unicode, Index));
  }
  if (Left) {
    Output.Put (Difference (Conversion.Width, Precision), ' ');
  }
}

UINTN
Worker (VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, ARGUMENT_READER &Arguments)
{
  BOOLEAN Counting = (Flags & CountOnly) != 0;
  if (BufferSize == 0 && !Counting) {
    return 0;
  }
  if (!Counting) {
    ASSERT_RETURN ((Buffer != NULL), 0);
  }
  ASSERT_RETURN ((Format != NULL), 0);

  BOOLEAN UnicodeFormat = (Flags & FormatUnicode) != 0;
  INTN    Increment     = (Flags & OutputUnicode) != 0 ? 2 : 1;
  if (Increment == 2) {
    ASSERT ((BufferSize <= PcdGet32 (PcdMaximumUnicodeStringLength)));
  } else {
    ASSERT ((BufferSize <= PcdGet32 (PcdMaximumAsciiStringLength)));
  }
  if (BufferSize > kMaxStringLength) {
    return 0;
  }
  // A format comes from the image's own strings, which a package may supply: an overlong one
  // gives no text rather than a stopped machine.
  UINTN FormatLength = UnicodeFormat ? StrnLenS ((const CHAR16 *)Format, kMaxStringLength + 1)
                                     : AsciiStrnLenS ((const CHAR8 *)Format, kMaxStringLength + 1);
  if (FormatLength > kMaxStringLength) {
    // The engine's own complaint goes to the port as it is: the formatted log is built on it.
    static constexpr CHAR8 TooLong[] = "PrintFormatCore: format longer than 1000000 characters\r\n";
    static_assert (kMaxStringLength == 1000000, "the message names the limit");
    DebugPortWrite (TooLong, sizeof (TooLong) - 1);
    return 0;
  }

  CHAR8 *Start  = (CHAR8 *)Buffer;
  OUTPUT Output = { Start, Counting ? NULL : Start + (BufferSize - 1) * Increment, Increment, Counting, 0 };

  auto Read = [Format, UnicodeFormat] (UINTN Index) -> UINT32 {
    return UnicodeFormat ? (UINT32)ReadUnaligned16 ((const CHAR16 *)Format + Index) : ((const UINT8 *)Format)[Index];
  };
  auto TakeUintn = [&Arguments] () -> UINTN { return Arguments.TakeInt64 (); };

  static constexpr CHAR8 LineEnd[] = "\r\n";
  for (UINTN Index = 0; Read (Index) != 0 && !Output.Full (); Index++) {
    UINT32     Character  = Read (Index);
    CONVERSION Conversion = { 0, 0, 1, Character, Index };
    UINT32     Selector   = Character == '\r' || Character == '\n' ? Character : (UINT32)Ordinary;
    if (Character == '%') {
      Conversion = ParseConversion (Read, Index + 1, TakeUintn);
      Index      = Conversion.End;
      Character  = Conversion.Character;
      Selector   = Character;
    }
    Conversion.Flags &= ~(UINTN)CallerFlags;

    CHAR8 ValueText[PRINT_VALUE_TEXT_SIZE];
    switch (Selector) {
      case 0:
        // The format ended inside a conversion: only the width's blanks.
        Conversion.Flags    |= PrecisionGiven;
        Conversion.Precision = 0;
        PutText (Output, Conversion, "", FALSE);
        Index--;   // the loop ends on the NUL
        break;

      case 'd':
      case 'u':
      case 'x':
      case 'X':
      case 'p': {
        UINT64 Magnitude = 0;
        CHAR8  Prefix    = 0;
        BOOLEAN Long     = (Conversion.Flags & LongType) != 0;
        if (Character == 'p') {
          Conversion.Flags &= ~(UINTN)(PrefixBlank | PrefixSign | PrefixZero | LongType);
          Conversion.Flags |= LongType | PrefixZero | RadixHex;
          Magnitude         = Arguments.TakeAddress ();
        } else if (Character == 'd') {
          INT64 Value = Long ? (INT64)Arguments.TakeInt64 () : (INT64)(INT32)Arguments.TakeInt32 ();
          Magnitude   = Value < 0 ? 0 - (UINT64)Value : (UINT64)Value;
          Prefix      = Value < 0 ? '-' : 0;
        } else {
          Magnitude = Long ? Arguments.TakeInt64 () : (UINT64)Arguments.TakeInt32 ();
          if (Character != 'u') {
            Conversion.Flags |= RadixHex;
            if (Character == 'X') {
              Conversion.Flags |= PrefixZero;
            }
          } else {
            Conversion.Flags |= UnsignedType;
            Conversion.Flags &= ~(UINTN)PrefixSign;
          }
        }
        if (Prefix == 0 && Character != 'p') {
          if ((Conversion.Flags & PrefixSign) != 0) {
            Prefix = '+';
          } else if ((Conversion.Flags & PrefixBlank) != 0) {
            Prefix = ' ';
          }
        }
        PutNumber (Output, Conversion, Magnitude, Prefix);
        break;
      }

      case 's':
      case 'S':
      case 'a': {
        ARGUMENT_TEXT Text = Arguments.TakeText (Character != 'a');
        if (Text.Pointer == NULL) {
          Text = ARGUMENT_TEXT { "<null string>", FALSE };
        }
        PutText (Output, Conversion, Text.Pointer, Text.Unicode);
        break;
      }

      case 'c': {
        CHAR16 Single[2] = { (CHAR16)(Arguments.TakeCharacter () & 0xFFFF), 0 };
        PutText (Output, Conversion, Single, TRUE);
        break;
      }

      case 'g': {
        const UINT8 *Guid = (const UINT8 *)Arguments.TakeRecord ();
        if (Guid == NULL) {
          PutText (Output, Conversion, "<null guid>", FALSE);
          break;
        }
        PrintFormatValueText (ValueText, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", ReadUnaligned32 (Guid),
                              ReadUnaligned16 (Guid + 4), ReadUnaligned16 (Guid + 6), Guid[8], Guid[9], Guid[10],
                              Guid[11], Guid[12], Guid[13], Guid[14], Guid[15]);
        PutText (Output, Conversion, ValueText, FALSE);
        break;
      }

      case 't': {
        const EFI_TIME *Time = (const EFI_TIME *)Arguments.TakeRecord ();
        if (Time == NULL) {
          PutText (Output, Conversion, "<null time>", FALSE);
          break;
        }
        PrintFormatValueText (ValueText, "%02d/%02d/%04d  %02d:%02d", Time->Month, Time->Day,
                              ReadUnaligned16 (&Time->Year), Time->Hour, Time->Minute);
        PutText (Output, Conversion, ValueText, FALSE);
        break;
      }

      case 'r': {
        EFI_STATUS   Status = Arguments.TakeInt64 ();
        const CHAR8 *Name   = PrintStatusTextOf (Status);
        if (Name == NULL) {
          PrintFormatValueText (ValueText, "%08X", (UINT32)Status);
          Name = ValueText;
        }
        PutText (Output, Conversion, Name, FALSE);
        break;
      }

      case '\r':
        // "\r\n" is one line end; a lone carriage return stays alone.
        if (Read (Index + 1) == '\n') {
          Index++;
          PutText (Output, Conversion, LineEnd, FALSE);
        } else {
          PutText (Output, Conversion, "\r", FALSE);
        }
        break;

      case '\n':
        // "\n" and "\n\r" both become "\r\n".
        if (Read (Index + 1) == '\r') {
          Index++;
        }
        PutText (Output, Conversion, LineEnd, FALSE);
        break;

      default: {
        // Any other character, '%' included, is written as itself.
        CHAR16 Single[2] = { (CHAR16)Character, 0 };
        PutText (Output, Conversion, Single, TRUE);
        break;
      }
    }
  }

  if (Counting) {
    return Output.Count;
  }
  PrintFillBuffer (Output.Position, Output.Position + Increment, 1, 0, Increment);
  return (UINTN)(Output.Position - Start) / (UINTN)Increment;
}

}  // namespace

CHAR8 *
PrintFillBuffer (CHAR8 *Buffer, const CHAR8 *EndBuffer, INTN Length, UINTN Character, INTN Increment)
{
  for (INTN Index = 0; Index < Length && Buffer < EndBuffer; Index++) {
    *Buffer = (CHAR8)Character;
    if (Increment != 1) {
      *(Buffer + 1) = (CHAR8)(Character >> 8);
    }
    Buffer += Increment;
  }
  return Buffer;
}

UINTN
PrintFormatCore (VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, VA_LIST Marker)
{
  VA_LIST Copy;
  VA_COPY (Copy, Marker);
  ARGUMENT_READER Arguments (&Copy);
  UINTN           Count = Worker (Buffer, BufferSize, Flags & CallerFlags, Format, Arguments);
  VA_END (Copy);
  return Count;
}

UINTN
PrintFormatCoreArgs (VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, const PRINT_ARGS &Arguments)
{
  ARGUMENT_READER Reader (&Arguments);
  return Worker (Buffer, BufferSize, Flags & CallerFlags, Format, Reader);
}

// The editors that work in place or in a box: the numeric, date and time editor in the option
// column, and the text entry of string and password questions.
#include "InputHandler.h"
#include "NumericRules.h"
#include "ValueFormat.h"

#include <EngineStrings.h>

#include <support/PrintLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINT16 kScanUp         = 0x01;
constexpr UINT16 kScanDown       = 0x02;
constexpr UINT16 kScanRight      = 0x03;
constexpr UINT16 kScanLeft       = 0x04;
constexpr UINT16 kScanDelete     = 0x08;
constexpr UINT16 kScanEsc        = 0x17;
constexpr CHAR16 kBackspace      = 0x08;
constexpr CHAR16 kCarriageReturn = 0x0D;

constexpr UINTN kPreviousNumbers = 21;

NUMERIC_EDIT_KIND
EditKind (DISPLAY_MENU_OPTION *Line)
{
  UINTN Field = Line->FieldIndex > 2 ? 2 : Line->FieldIndex;
  switch (MenuLineOpCode (Line)) {
  case EFI_IFR_DATE_OP:
    return (NUMERIC_EDIT_KIND)(NumericEditMonth + Field);
  case EFI_IFR_TIME_OP:
    return (NUMERIC_EDIT_KIND)(NumericEditHour + Field);
  default:
    return NumericEditNumber;
  }
}

UINT64
EditedPart (NUMERIC_EDIT_KIND Kind, const DISPLAY_VALUE *Value)
{
  switch (Kind) {
  case NumericEditMonth:
    return Value->Value.date.Month;
  case NumericEditDay:
    return Value->Value.date.Day;
  case NumericEditYear:
    return Value->Value.date.Year;
  case NumericEditHour:
    return Value->Value.time.Hour;
  case NumericEditMinute:
    return Value->Value.time.Minute;
  case NumericEditSecond:
    return Value->Value.time.Second;
  default:
    return ValueToUint64 (Value);
  }
}

// Shows a stepped value in the field, framed as the option text frames it.
VOID
ShowSteppedValue (DISPLAY_MENU_OPTION *Line, NUMERIC_EDIT_KIND Kind, const NUMERIC_EDIT_LIMITS *Limits, UINT64 Value)
{
  CHAR16 Text[24];
  if (Kind == NumericEditNumber) {
    DISPLAY_VALUE Shown = Line->Statement->CurrentValue;
    Shown.Value.u64     = Value;
    FormatNumericValue (OpCodeByte (Line->Statement->OpCode, 13), Shown.Type, Value, Text);
  } else if (Kind == NumericEditYear) {
    UnicodeFormatPrint (Text, sizeof (Text), u"%04d", (int)Value);
  } else {
    CHAR16 Separator = MenuLineOpCode (Line) == EFI_IFR_DATE_OP ? u'/' : u':';
    UnicodeFormatPrint (Text, sizeof (Text), u"%02d", (int)Value);
    if (Line->FieldIndex < 2) {
      UINTN At = Line->FieldIndex == 0 ? Limits->EraseLength - 2u : Limits->EraseLength - 1u;
      At       = At < 2 ? 2 : (At > 22 ? 22 : At);
      Text[At]     = Separator;
      Text[At + 1] = 0;
    }
  }
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_MENU);
  PrintFormattedAt (Limits->EraseLength, Line->OptionColumn, Line->Row, u"%s", u"");
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
  UINTN Column = Line->OptionColumn;
  if (Line->FieldIndex == 0) {
    DrawCharAt (Column++, Line->Row, u'[');
  }
  Column += DrawTextAt (Column, Line->Row, Text);
  if (Kind == NumericEditNumber || Line->FieldIndex == 2) {
    DrawCharAt (Column, Line->Row, u']');
  }
}

// The empty field of typing mode; returns the column of the first digit.
UINTN
ShowEmptyField (DISPLAY_MENU_OPTION *Line, NUMERIC_EDIT_KIND Kind, const NUMERIC_EDIT_LIMITS *Limits)
{
  CHAR16 Text[32];
  UINTN  Spaces = Kind == NumericEditNumber ? Limits->InputWidth : (Kind == NumericEditYear ? 4 : 2);
  Spaces        = Spaces < 24 ? Spaces : 24;
  UINTN Length  = 0;
  if (Line->FieldIndex == 0) {
    Text[Length++] = u'[';
  }
  for (UINTN Index = 0; Index < Spaces; Index++) {
    Text[Length++] = u' ';
  }
  if (Kind == NumericEditNumber || Line->FieldIndex == 2) {
    Text[Length++] = u']';
  } else {
    Text[Length++] = MenuLineOpCode (Line) == EFI_IFR_DATE_OP ? u'/' : u':';
  }
  Text[Length] = 0;
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
  DrawTextAt (Line->OptionColumn, Line->Row, Text);
  return Line->OptionColumn + (Line->FieldIndex == 0 ? 1 : 0);
}

// Row and columns of the entry box of the text entry (as DrawEntryBox places it).
UINTN
EntryLineRow ()
{
  UINTN Height = gMenuArea.BottomRow - gMenuArea.TopRow;
  UINTN Row    = gMenuArea.TopRow + (Height >= 6 ? (Height - 6) / 2 : 0);
  return (Row == 0 ? 1 : Row) + 2;
}

}  // namespace

EFI_STATUS
EditNumericField (DISPLAY_MENU_OPTION *Line)
{
  DISPLAY_STATEMENT  *Statement = Line->Statement;
  NUMERIC_EDIT_KIND   Kind      = EditKind (Line);
  NUMERIC_EDIT_LIMITS Limits;
  if (Kind == NumericEditNumber) {
    NumericLimitsFromOpCode ((const UINT8 *)Statement->OpCode, OpCodeLength (Statement->OpCode), gOptionColumnWidth,
                             &Limits);
  } else {
    NumericLimitsForField (Kind, Statement->CurrentValue.Value.date.Month, Statement->CurrentValue.Value.date.Year,
                           &Limits);
  }
  BOOLEAN StepMode  = gPendingStep != 0;
  BOOLEAN MayNegate = Limits.Signed && !StepMode;
  UINT64  Value     = EditedPart (Kind, &Statement->CurrentValue);
  UINT64  Previous[kPreviousNumbers] = {};
  UINTN   Digits    = 0;
  BOOLEAN Negative  = FALSE;
  UINTN   Column    = 0;
  if (!StepMode) {
    Column = ShowEmptyField (Line, Kind, &Limits);
  }

  for (;;) {
    EFI_INPUT_KEY Key = {};
    if (gPendingStep != 0) {
      Key.ScanCode = (UINT16)gPendingStep;
      gPendingStep = 0;
    } else {
      WaitKey (&Key);
    }

    BOOLEAN Validate = FALSE;
    if (Key.ScanCode == 0 && Key.UnicodeChar == kBackspace) {
      if (StepMode) {
        continue;
      }
      if (Digits > 0) {
        Digits--;
        Value = Previous[Digits];
        ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, FALSE);
        gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
        DrawCharAt (--Column, Line->Row, u' ');
        gST->ConOut->SetCursorPosition (gST->ConOut, Column, Line->Row);
      } else if (Negative) {
        Negative = FALSE;
        gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
        DrawCharAt (--Column, Line->Row, u' ');
        gST->ConOut->SetCursorPosition (gST->ConOut, Column, Line->Row);
      }
      continue;
    }
    if (Key.ScanCode == 0 && Key.UnicodeChar == kCarriageReturn) {
      Validate = TRUE;
    } else if (Key.ScanCode == 0 && (Key.UnicodeChar == u'+' || Key.UnicodeChar == u'-')) {
      if (MayNegate) {
        // The sign comes before the first digit, once.
        if (Key.UnicodeChar == u'-' && !Negative && Digits == 0) {
          Negative = TRUE;
          gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
          DrawCharAt (Column++, Line->Row, u'-');
        }
        continue;
      }
      Key.ScanCode    = Key.UnicodeChar == u'+' ? kScanRight : kScanLeft;
      Key.UnicodeChar = 0;
    } else if (Key.ScanCode == 0 && Key.UnicodeChar != 0) {
      if (StepMode) {
        continue;
      }
      INTN Digit = NumericDigitValue (Key.UnicodeChar, Limits.Hexadecimal);
      if (Digit < 0) {
        ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, TRUE);
        continue;
      }
      if (Digits >= Limits.InputWidth || Digits + 1 >= kPreviousNumbers) {
        continue;
      }
      UINT64 Typed = Value;
      if (!NumericTypeDigit (&Limits, Digits == 0, Negative, (UINTN)Digit, &Typed)) {
        ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, TRUE);
        continue;
      }
      ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, FALSE);
      Previous[Digits] = Digits == 0 ? EditedPart (Kind, &Statement->CurrentValue) : Value;
      Value            = Typed;
      Digits++;
      gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_HIGHLIGHT);
      DrawCharAt (Column++, Line->Row, Key.UnicodeChar);
      continue;
    }

    if (!Validate) {
      if (Key.ScanCode == kScanEsc) {
        return EFI_DEVICE_ERROR;
      }
      if (Key.ScanCode == kScanRight || Key.ScanCode == kScanLeft) {
        if (StepMode && Limits.Step != 0) {
          Value = NumericApplyStep (&Limits, Value, Key.ScanCode == kScanRight);
          ShowSteppedValue (Line, Kind, &Limits, Value);
        }
        Validate = TRUE;
      } else if (Key.ScanCode == kScanUp || Key.ScanCode == kScanDown) {
        Validate = TRUE;
      } else {
        continue;
      }
    }

    if (!NumericValueAccepted (&Limits, Value)) {
      ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, TRUE);
      continue;
    }
    break;
  }

  ShowStatusFlag (STATUS_FLAG_INPUT_ERROR, FALSE);
  DISPLAY_VALUE *Answer = &gUserInput->InputValue;
  Answer->Type          = Statement->CurrentValue.Type;
  Answer->Value         = Statement->CurrentValue.Value;
  switch (Kind) {
  case NumericEditNumber: {
    UINTN Bytes      = ValueTypeSize (Answer->Type);
    Answer->Value.u64 = Bytes > 0 && Bytes < 8 ? Value & ((1ULL << (Bytes * 8)) - 1) : Value;
    break;
  }
  case NumericEditMonth:
    Answer->Value.date.Month = (UINT8)Value;
    break;
  case NumericEditDay:
    Answer->Value.date.Day = (UINT8)Value;
    break;
  case NumericEditYear:
    Answer->Value.date.Year = (UINT16)Value;
    break;
  case NumericEditHour:
    Answer->Value.time.Hour = (UINT8)Value;
    break;
  case NumericEditMinute:
    Answer->Value.time.Minute = (UINT8)Value;
    break;
  case NumericEditSecond:
    Answer->Value.time.Second = (UINT8)Value;
    break;
  }
  if (Kind == NumericEditMonth || Kind == NumericEditYear) {
    UINT8 Days = NumericDaysInMonth (Answer->Value.date.Month, Answer->Value.date.Year);
    if (Answer->Value.date.Day > Days) {
      Answer->Value.date.Day = Kind == NumericEditMonth ? Days : 1;
    }
  }
  return EFI_SUCCESS;
}

VOID
TextEntryLimits (const EFI_IFR_OP_HEADER *OpCode, UINTN *Minimum, UINTN *Maximum)
{
  *Minimum = 0;
  *Maximum = 0;
  if (OpCode->OpCode == EFI_IFR_STRING_OP) {
    *Minimum = OpCodeByte (OpCode, 13);
    *Maximum = OpCodeByte (OpCode, 14);
  } else if (OpCode->OpCode == EFI_IFR_PASSWORD_OP) {
    *Minimum = OpCodeWord (OpCode, 13);
    *Maximum = OpCodeWord (OpCode, 15);
  }
}

EFI_STATUS
ReadTextEntry (DISPLAY_MENU_OPTION *Line, const CHAR16 *Prompt, CHAR16 *Text)
{
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out      = gST->ConOut;
  const EFI_IFR_OP_HEADER         *OpCode   = Line->Statement->OpCode;
  BOOLEAN                          Password = OpCode->OpCode == EFI_IFR_PASSWORD_OP;
  UINTN                            Minimum = 0, Maximum = 0;
  TextEntryLimits (OpCode, &Minimum, &Maximum);

  UINTN MenuWidth = gMenuArea.RightColumn - gMenuArea.LeftColumn;
  UINTN Width     = GetStringWidth (Prompt) / 2;
  Width           = Width > Maximum + 1 ? Width : Maximum + 1;
  if (Width + 2 > MenuWidth) {
    Width = MenuWidth >= 2 ? MenuWidth - 2 : 0;
  }
  DrawEntryBox (Width, Prompt);
  UINTN Row     = EntryLineRow ();
  UINTN Column  = gMenuArea.LeftColumn + (MenuWidth - 2 - Width) / 2 + 2;
  UINTN Visible = Width > 1 ? Width - 1 : 1;   // characters the field shows

  // The work copy: Maximum characters and the terminator, whatever the caller's text holds.
  CHAR16 *Work = (CHAR16 *)AllocateZeroPool ((Maximum + 1) * sizeof (CHAR16));
  if (Work == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Length = StrnLenS (Text, Maximum + 1);
  Length       = Length < Maximum ? Length : Maximum;
  CopyMem (Work, Text, Length * sizeof (CHAR16));
  UINTN Cursor = Length;

  BOOLEAN SavedCursor = Out->Mode->CursorVisible;
  Out->SetAttribute (Out, DISPLAY_ATTR_MENU);
  Out->EnableCursor (Out, TRUE);

  auto FirstShown = [&] () { return Length + 1 > Visible ? Length + 1 - Visible : 0; };
  auto Redraw     = [&] () {
    Out->SetAttribute (Out, DISPLAY_ATTR_MENU);
    PrintFormattedAt (Visible, Column, Row, u"%s", u"");
    UINTN First = FirstShown ();
    for (UINTN Index = First; Index < Length; Index++) {
      DrawCharAt (Column + Index - First, Row, Password ? u'*' : Work[Index]);
    }
  };
  auto PlaceCursor = [&] () {
    Out->SetAttribute (Out, DISPLAY_ATTR_HIGHLIGHT);
    UINTN First = FirstShown ();
    UINTN At    = Cursor > First ? Cursor - First : 0;
    Out->SetCursorPosition (Out, Column + (At < Visible ? At : Visible - 1), Row);
  };
  auto Finish = [&] (EFI_STATUS Status) {
    FreeSecret (Work, Maximum + 1);
    Out->SetAttribute (Out, DISPLAY_ATTR_HIGHLIGHT);
    Out->EnableCursor (Out, SavedCursor);
    return Status;
  };

  if (Length > 0) {
    Redraw ();
  }
  PlaceCursor ();
  for (;;) {
    EFI_INPUT_KEY Key;
    WaitKey (&Key);
    Out->SetAttribute (Out, DISPLAY_ATTR_MENU);
    if (Key.ScanCode == 0 && Key.UnicodeChar == kCarriageReturn) {
      break;
    }
    if (Key.ScanCode == 0 && Key.UnicodeChar == kBackspace) {
      if (Length > 0 && Cursor > 0) {
        CopyMem (Work + Cursor - 1, Work + Cursor, (Length - Cursor + 1) * sizeof (CHAR16));
        Cursor--;
        Length--;
      }
      Redraw ();
    } else if (Key.ScanCode == kScanRight) {
      Cursor += Cursor < Length ? 1 : 0;
    } else if (Key.ScanCode == kScanLeft) {
      Cursor -= Cursor > 0 ? 1 : 0;
    } else if (Key.ScanCode == kScanDelete) {
      if (Cursor < Length) {
        CopyMem (Work + Cursor, Work + Cursor + 1, (Length - Cursor) * sizeof (CHAR16));
        Length--;
        Redraw ();
      }
    } else if (Key.ScanCode == kScanEsc) {
      return Finish (EFI_DEVICE_ERROR);
    } else if (Key.ScanCode == 0 && Key.UnicodeChar >= 0x20 && Key.UnicodeChar != NARROW_CHAR &&
               Key.UnicodeChar != WIDE_CHAR) {
      // Never more than the question's maximum: the buffer holds that and a terminator.
      if (Length < Maximum) {
        CopyMem (Work + Cursor + 1, Work + Cursor, (Length - Cursor + 1) * sizeof (CHAR16));
        Work[Cursor++] = Key.UnicodeChar;
        Length++;
      }
      Redraw ();
    }
    PlaceCursor ();
  }

  if (Length < Minimum) {
    EFI_INPUT_KEY Key;
    do {
      ShowDialog (&Key, u"", EngineText (STR_NOT_ENOUGH_CHARACTERS), EngineText (STR_PRESS_ENTER), u"");
    } while (Key.UnicodeChar != kCarriageReturn);
    return Finish (EFI_DEVICE_ERROR);
  }
  CopyMem (Text, Work, (Length + 1) * sizeof (CHAR16));
  return Finish (EFI_SUCCESS);
}

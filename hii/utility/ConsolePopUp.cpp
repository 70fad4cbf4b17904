// A box of text lines centred on the console output, and the display width of a string.
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr CHAR16 kNarrowCharacter = 0xFFF0;
constexpr CHAR16 kWideCharacter   = 0xFFF1;

// The box needs its two frame columns, its two border rows and the row the lines leave free.
constexpr UINTN kFrameColumns = 2;
constexpr UINTN kFrameRows    = 3;

constexpr CHAR16 kEllipsis[] = u"...";

// Writes Text at (Column, Row).
VOID
PopUpWrite (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out, UINTN Column, UINTN Row, CHAR16 *Text)
{
  Out->SetCursorPosition (Out, Column, Row);
  Out->OutputString (Out, Text);
}

// A border row: Left, Width copies of Fill, Right, into Line (Width + 3 characters).
CHAR16 *
PopUpRow (CHAR16 *Line, UINTN Width, CHAR16 Left, CHAR16 Fill, CHAR16 Right)
{
  Line[0] = Left;
  for (UINTN Index = 1; Index <= Width; Index++) {
    Line[Index] = Fill;
  }
  Line[Width + 1] = Right;
  Line[Width + 2] = 0;
  return Line;
}

// Reads one key stroke, waiting for one when none is there.
EFI_STATUS
PopUpReadKey (EFI_INPUT_KEY *Key)
{
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = gST->ConIn;
  for (;;) {
    EFI_STATUS Status = In->ReadKeyStroke (In, Key);
    if (Status != EFI_NOT_READY) {
      return Status;
    }
    UINTN Index = 0;
    Status      = gBS->WaitForEvent (1, &In->WaitForKey, &Index);
    // A wait that cannot succeed would otherwise spin for ever.
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
}

}  // namespace

UINTN
ConsoleStringWidth (const CHAR16 *String, BOOLEAN LimitLength, UINTN MaxWidth, UINTN *Offset)
{
  if (String == NULL) {
    if (Offset != NULL) {
      *Offset = 0;
    }
    return 0;
  }
  UINTN CharacterWidth = 1;
  UINTN Width          = 0;
  UINTN Index          = 0;
  for (; String[Index] != 0 && Index < kMaxStringLength; Index++) {
    if (String[Index] == kNarrowCharacter) {
      CharacterWidth = 1;
      continue;
    }
    if (String[Index] == kWideCharacter) {
      CharacterWidth = 2;
      continue;
    }
    if (LimitLength && Width + CharacterWidth > MaxWidth) {
      break;
    }
    Width += CharacterWidth;
  }
  if (Offset != NULL) {
    *Offset = Index;
  }
  return Width;
}

EFI_STATUS
ConsolePopUpList (UINTN Attribute, EFI_INPUT_KEY *Key, const CHAR16 *const *Lines, UINTN LineCount)
{
  UINTN NumberOfLines = LineCount;
  UINTN MaxLength     = 0;
  for (UINTN Index = 0; Index < LineCount; Index++) {
    UINTN Width = ConsoleStringWidth (Lines[Index], FALSE, 0, NULL);
    MaxLength   = MAX (MaxLength, Width);
  }
  ASSERT_RETURN (NumberOfLines != 0, EFI_INVALID_PARAMETER);
  ASSERT_RETURN (MaxLength != 0, EFI_INVALID_PARAMETER);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out   = gST->ConOut;
  EFI_SIMPLE_TEXT_OUTPUT_MODE      Saved = *Out->Mode;
  UINTN Columns = 0;
  UINTN Rows    = 0;
  if (EFI_ERROR (Out->QueryMode (Out, (UINTN)Out->Mode->Mode, &Columns, &Rows))) {
    Columns = 0;
    Rows    = 0;
  }

  // A screen without room for the frame around one column gets no box, instead of offsets that
  // wrap around.
  if (Columns > kFrameColumns && Rows >= kFrameRows) {
    NumberOfLines = MIN (NumberOfLines, Rows - kFrameRows);
    MaxLength     = MIN (MaxLength, Columns - kFrameColumns);
    UINTN Row     = (Rows - kFrameRows - NumberOfLines) / 2;
    UINTN Column  = (Columns - MaxLength - kFrameColumns) / 2;

    // One row of the box: the frame and MaxLength characters.
    CHAR16 *Line = static_cast<CHAR16 *> (AllocatePool ((MaxLength + 3) * sizeof (CHAR16)));
    if (Line == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    POOL_OWNER  FreeLine (Line);

    Out->EnableCursor (Out, FALSE);
    Out->SetAttribute (Out, Attribute);
    PopUpWrite (Out, Column, Row, PopUpRow (Line, MaxLength, BOXDRAW_DOWN_RIGHT, BOXDRAW_HORIZONTAL, BOXDRAW_DOWN_LEFT));
    for (UINTN Index = 0; Index < NumberOfLines; Index++) {
      UINTN LineRow = Row + 1 + Index;
      PopUpWrite (Out, Column, LineRow, PopUpRow (Line, MaxLength, BOXDRAW_VERTICAL, u' ', BOXDRAW_VERTICAL));
      const CHAR16 *Text  = Lines[Index];
      UINTN         Width = ConsoleStringWidth (Text, FALSE, 0, NULL);
      if (Text == NULL) {
        continue;
      }
      if (Width <= MaxLength) {
        PopUpWrite (Out, Column + 1 + (MaxLength - Width) / 2, LineRow, const_cast<CHAR16 *> (Text));
        continue;
      }
      // Too wide: the head that leaves room for the dots. Where the dots alone do not fit, only
      // as many of them as there are columns.
      UINTN Offset = 0;
      ConsoleStringWidth (Text, TRUE, MaxLength, &Offset);
      UINTN Keep = 0;
      UINTN Dots = MIN (MaxLength, (UINTN)3);
      if (MaxLength >= 3 && Offset >= 3) {
        Keep = Offset - 3;
      }
      // Offset counts the zero-width switches too: the cut text gets a buffer of its own.
      CHAR16 *Cut = static_cast<CHAR16 *> (AllocatePool ((Keep + Dots + 1) * sizeof (CHAR16)));
      if (Cut == NULL) {
        continue;
      }
      UINTN Length = 0;
      for (; Length < Keep; Length++) {
        Cut[Length] = Text[Length];
      }
      for (UINTN Dot = 0; Dot < Dots; Dot++) {
        Cut[Length++] = kEllipsis[Dot];
      }
      Cut[Length] = 0;
      PopUpWrite (Out, Column + 1, LineRow, Cut);
      FreePool (Cut);
    }
    PopUpWrite (Out, Column, Row + NumberOfLines + 1,
                PopUpRow (Line, MaxLength, BOXDRAW_UP_RIGHT, BOXDRAW_HORIZONTAL, BOXDRAW_UP_LEFT));

    Out->EnableCursor (Out, Saved.CursorVisible);
    Out->SetCursorPosition (Out, (UINTN)Saved.CursorColumn, (UINTN)Saved.CursorRow);
    Out->SetAttribute (Out, (UINTN)Saved.Attribute);
  }

  if (Key == NULL) {
    return EFI_SUCCESS;
  }
  return PopUpReadKey (Key);
}

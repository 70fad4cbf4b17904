// Question values: the option text of every question kind, the editors behind them, the repair
// of a value that matches no option, and the password procedure.
#include "InputHandler.h"
#include "NumericRules.h"
#include "ValueFormat.h"

#include <EngineStrings.h>

#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

UINTN gPendingStep = 0;

namespace {

// The password check's answer when the question has nothing to check.
constexpr EFI_STATUS kPasswordNothingToDo = (EFI_STATUS)0xA000000000000002ULL;

// An option text being built: Size characters, always terminated.
struct OPTION_TEXT {
  CHAR16 *Text;
  UINTN   Size;
};

BOOLEAN
NewOptionText (OPTION_TEXT *Out, UINTN Multiple)
{
  UINTN Rows = gMenuArea.BottomRow > 0 ? gMenuArea.BottomRow : 1;
  Out->Size  = ((UINTN)gOptionColumnWidth + 1) * Rows * (Multiple > 0 ? Multiple : 1);
  Out->Text  = (CHAR16 *)AllocateZeroPool (Out->Size * sizeof (CHAR16));
  ASSERT (Out->Text != nullptr);
  return Out->Text != nullptr;
}

// Appends without a marker, never past the end.
VOID
AppendPlain (OPTION_TEXT *Out, const CHAR16 *Piece)
{
  UINTN Length = StrnLenS (Out->Text, Out->Size);
  while (*Piece != 0 && Length + 1 < Out->Size) {
    Out->Text[Length++] = *Piece++;
  }
  Out->Text[Length] = 0;
}

DISPLAY_OPTION *
FirstOption (DISPLAY_STATEMENT *Statement)
{
  LIST_ENTRY *Head = &Statement->OptionListHead;
  return IsListEmpty (Head) ? nullptr : OptionFromLink (GetFirstNode (Head));
}

// Walks the options of Statement (bounded, records checked).
template <typename Visit>
VOID
ForEachOption (DISPLAY_STATEMENT *Statement, Visit &&Visitor)
{
  LIST_ENTRY *Head  = &Statement->OptionListHead;
  UINTN       Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link) && Count < kMaxDisplayListEntries;
       Link = GetNextNode (Head, Link), Count++) {
    DISPLAY_OPTION *Option = OptionFromLink (Link);
    if (Option == nullptr || Option->OptionOpCode == nullptr) {
      return;
    }
    if (!Visitor (Option)) {
      return;
    }
  }
}

// "<", the option's text, ">", each piece narrow.
VOID
AppendOptionText (OPTION_TEXT *Out, DISPLAY_OPTION *Option, BOOLEAN LineBreak)
{
  CHAR16 *Text = EngineGetString (Option->OptionOpCode->Option, gCurrentForm->HiiHandle);
  AppendNarrowText (Out->Text, Out->Size, u"<");
  AppendNarrowText (Out->Text, Out->Size, Text);
  AppendNarrowText (Out->Text, Out->Size, u">");
  if (LineBreak) {
    AppendNarrowText (Out->Text, Out->Size, u"\r");
  }
  FreePool (Text);
}

// The answer names the question and carries a valid value; the next call keeps the highlight.
VOID
ReportMismatch (DISPLAY_STATEMENT *Statement)
{
  ShowMessageUntilEnter (EngineText (STR_OPTION_MISMATCH));
  gUserInput->SelectedStatement = Statement;
  gKeepHighlight                = TRUE;
}

// The array of an ordered list and what bounds it: the op-code's maximum and the browser's buffer.
struct ORDERED_ARRAY {
  UINT8  *Array;
  UINT8   Type;
  UINTN   Capacity;
};

ORDERED_ARRAY
OrderedArrayOf (DISPLAY_STATEMENT *Statement)
{
  DISPLAY_OPTION *First = FirstOption (Statement);
  UINT8           Type  = First != nullptr && First->OptionOpCode != nullptr ? First->OptionOpCode->Type : 0;
  UINTN           Max   = OpCodeByte (Statement->OpCode, 13);
  ORDERED_ARRAY   Result = { Statement->CurrentValue.Buffer, Type, 0 };
  if (Result.Array != nullptr) {
    Result.Capacity = ArrayCapacity (Statement->CurrentValue.BufferLen, Type, Max);
  }
  return Result;
}

// The answer's value: Text in a new buffer of the question's byte length (a text that fills it
// has no terminator within that length, as in the question's storage; one more character of
// zero follows), and the text stored under the question's string id.
EFI_STATUS
AnswerText (DISPLAY_STATEMENT *Statement, const CHAR16 *Text)
{
  UINTN Bytes = Statement->CurrentValue.BufferLen;
  if (Bytes < sizeof (CHAR16)) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Copy = (CHAR16 *)AllocateZeroPool (Bytes + sizeof (CHAR16));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Characters = StrLen (Text);
  if (Characters > Bytes / sizeof (CHAR16)) {
    Characters = Bytes / sizeof (CHAR16);
  }
  CopyMem (Copy, Text, Characters * sizeof (CHAR16));
  gUserInput->InputValue.Buffer       = (UINT8 *)Copy;
  gUserInput->InputValue.BufferLen    = (UINT16)Bytes;
  gUserInput->InputValue.Type         = Statement->CurrentValue.Type;
  gUserInput->InputValue.Value.string = Statement->CurrentValue.Value.string;
  if (gCurrentForm->HiiHandle != nullptr) {
    gUserInput->InputValue.Value.string =
      HiiStoreString (gCurrentForm->HiiHandle, Statement->CurrentValue.Value.string, Copy);
  }
  return EFI_SUCCESS;
}

// A text entry buffer of the question's maximum + 1 characters.
CHAR16 *
NewEntryBuffer (DISPLAY_STATEMENT *Statement, UINTN *Characters)
{
  UINTN Minimum = 0, Maximum = 0;
  TextEntryLimits (Statement->OpCode, &Minimum, &Maximum);
  *Characters = Maximum + 1;
  return (CHAR16 *)AllocateZeroPool (*Characters * sizeof (CHAR16));
}

EFI_STATUS
EditString (DISPLAY_MENU_OPTION *Line)
{
  DISPLAY_STATEMENT *Statement  = Line->Statement;
  UINTN              Characters = 0;
  CHAR16            *Buffer     = NewEntryBuffer (Statement, &Characters);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The current text, bounded by the browser's buffer and by the entry's own.
  const CHAR16 *Current = (const CHAR16 *)Statement->CurrentValue.Buffer;
  if (Current != nullptr) {
    UINTN Length = StrnLenS (Current, Statement->CurrentValue.BufferLen / sizeof (CHAR16));
    Length       = Length < Characters - 1 ? Length : Characters - 1;
    CopyMem (Buffer, Current, Length * sizeof (CHAR16));
  }
  EFI_STATUS Status = ReadTextEntry (Line, EngineText (STR_ENTER_DATA), Buffer);
  if (!EFI_ERROR (Status)) {
    Status = AnswerText (Statement, Buffer);
  }
  FreePool (Buffer);
  return Status;
}

EFI_STATUS
EditPassword (DISPLAY_MENU_OPTION *Line)
{
  DISPLAY_STATEMENT     *Statement = Line->Statement;
  DISPLAY_PASSWORD_CHECK Check     = Statement->PasswordCheck;
  if (Check == nullptr) {
    ShowMessageUntilEnter (EngineText (STR_NOT_INTERACTIVE));
    return EFI_SUCCESS;
  }
  CHAR16     Empty[1] = { 0 };
  EFI_STATUS Status   = Check (gCurrentForm, Statement, Empty);
  if (Status == kPasswordNothingToDo) {
    return EFI_SUCCESS;
  }
  if (Status == EFI_UNSUPPORTED) {
    ShowMessageUntilEnter (EngineText (STR_NOT_INTERACTIVE));
    return EFI_SUCCESS;
  }

  UINTN   Characters = 0;
  CHAR16 *First      = NewEntryBuffer (Statement, &Characters);
  CHAR16 *Second     = (CHAR16 *)AllocateZeroPool (Characters * sizeof (CHAR16));
  if (First == nullptr || Second == nullptr) {
    FreeSecret (First, Characters);
    FreeSecret (Second, Characters);
    return EFI_OUT_OF_RESOURCES;
  }
  auto Done = [&] (EFI_STATUS Result) {
    FreeSecret (First, Characters);
    FreeSecret (Second, Characters);
    return Result;
  };

  if (EFI_ERROR (Status)) {
    // A password is set: the old one first.
    Status = ReadTextEntry (Line, EngineText (STR_ENTER_PASSWORD), First);
    if (EFI_ERROR (Status)) {
      return Done (Status);
    }
    Status = Check (gCurrentForm, Statement, First);
    if (Status == EFI_NOT_READY) {
      ShowMessageUntilEnter (EngineText (STR_PASSWORD_INCORRECT));
      return Done (EFI_NOT_READY);
    }
    if (EFI_ERROR (Status)) {
      return Done (EFI_SUCCESS);
    }
  }

  ZeroMem (First, Characters * sizeof (CHAR16));
  Status = ReadTextEntry (Line, EngineText (STR_ENTER_NEW_PASSWORD), First);
  if (EFI_ERROR (Status)) {
    Check (gCurrentForm, Statement, nullptr);
    return Done (Status);
  }
  Status = ReadTextEntry (Line, EngineText (STR_CONFIRM_NEW_PASSWORD), Second);
  if (EFI_ERROR (Status)) {
    Check (gCurrentForm, Statement, nullptr);
    return Done (Status);
  }
  if (StrCmp (First, Second) != 0) {
    Check (gCurrentForm, Statement, nullptr);
    ShowMessageUntilEnter (EngineText (STR_PASSWORDS_DIFFER));
    return Done (EFI_INVALID_PARAMETER);
  }
  return Done (AnswerText (Statement, First));
}

EFI_STATUS
OneOfText (DISPLAY_MENU_OPTION *Line, BOOLEAN Selected, CHAR16 **OptionText, BOOLEAN SkipErrors)
{
  DISPLAY_STATEMENT *Statement = Line->Statement;
  DISPLAY_OPTION    *First     = FirstOption (Statement);
  if (First == nullptr) {
    return EFI_SUCCESS;
  }
  if (Selected) {
    return RunSelectionPopup (Line);
  }
  DISPLAY_OPTION *Option = FindOptionByValue (Statement, &Statement->CurrentValue);
  if (Option == nullptr) {
    if (!SkipErrors) {
      ReportMismatch (Statement);
      DISPLAY_VALUE Repaired;
      OptionValue (First->OptionOpCode, &Repaired);
      gUserInput->InputValue.Type = Repaired.Type;
      if (ValueTypeSize (Repaired.Type) != 0) {
        CopyValueByType (&gUserInput->InputValue.Value, &Repaired.Value, Repaired.Type);
      }
      return EFI_NOT_FOUND;
    }
    Option = First;
  }
  OPTION_TEXT Out;
  if (!NewOptionText (&Out, 1)) {
    return EFI_OUT_OF_RESOURCES;
  }
  AppendOptionText (&Out, Option, FALSE);
  *OptionText = Out.Text;
  return EFI_SUCCESS;
}

EFI_STATUS
OrderedListText (DISPLAY_MENU_OPTION *Line, BOOLEAN Selected, CHAR16 **OptionText, BOOLEAN SkipErrors)
{
  DISPLAY_STATEMENT *Statement = Line->Statement;
  if (FirstOption (Statement) == nullptr) {
    return EFI_SUCCESS;
  }
  if (Selected) {
    return RunSelectionPopup (Line);
  }
  ORDERED_ARRAY Array = OrderedArrayOf (Statement);
  OPTION_TEXT   Out;
  if (!NewOptionText (&Out, OpCodeByte (Statement->OpCode, 13))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Entries = 0;
  for (; Entries < Array.Capacity; Entries++) {
    UINT64 Entry = GetArrayEntry (Array.Array, Array.Type, Entries);
    if (Entry == 0) {
      break;
    }
    DISPLAY_VALUE Value = {};
    Value.Type          = Array.Type;
    Value.Value.u64     = Entry;
    DISPLAY_OPTION *Option = FindOptionByValue (Statement, &Value);
    if (Option != nullptr) {
      AppendOptionText (&Out, Option, TRUE);
      continue;
    }
    if (SkipErrors) {
      continue;
    }
    // Repair: the options' values in list order.
    FreePool (Out.Text);
    ReportMismatch (Statement);
    UINT8 *Repaired = (UINT8 *)AllocateZeroPool (Statement->CurrentValue.BufferLen);
    if (Repaired == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Index = 0;
    ForEachOption (Statement, [&] (DISPLAY_OPTION *Each) {
      if (Index >= Array.Capacity) {
        return false;
      }
      SetArrayEntry (Repaired, Array.Type, Index++, TypedValueToUint64 (Array.Type, &Each->OptionOpCode->Value));
      return true;
    });
    gUserInput->InputValue.Type      = Statement->CurrentValue.Type;
    gUserInput->InputValue.Buffer    = Repaired;
    gUserInput->InputValue.BufferLen = Statement->CurrentValue.BufferLen;
    return EFI_NOT_FOUND;
  }

  UINTN MaxEntries = OpCodeByte (Statement->OpCode, 13);
  if (Entries < MaxEntries) {
    // Options that no entry names are missing from the list.
    UINT8  *Repaired = nullptr;
    UINTN   Next     = Entries;
    BOOLEAN Failed   = FALSE;
    ForEachOption (Statement, [&] (DISPLAY_OPTION *Each) {
      UINT64  Value = TypedValueToUint64 (Array.Type, &Each->OptionOpCode->Value);
      BOOLEAN Found = FALSE;
      for (UINTN Index = 0; Index < Entries && !Found; Index++) {
        Found = GetArrayEntry (Array.Array, Array.Type, Index) == Value;
      }
      if (Found) {
        return true;
      }
      if (SkipErrors) {
        AppendOptionText (&Out, Each, TRUE);
        return true;
      }
      if (Repaired == nullptr) {
        ReportMismatch (Statement);
        Repaired = (UINT8 *)AllocateCopyPool (Statement->CurrentValue.BufferLen, Array.Array);
        if (Repaired == nullptr) {
          Failed = TRUE;
          return false;
        }
      }
      if (Next < Array.Capacity) {
        SetArrayEntry (Repaired, Array.Type, Next++, Value);
      }
      return true;
    });
    if (Failed) {
      FreePool (Out.Text);
      return EFI_OUT_OF_RESOURCES;
    }
    if (Repaired != nullptr) {
      FreePool (Out.Text);
      gUserInput->InputValue.Type      = Statement->CurrentValue.Type;
      gUserInput->InputValue.Buffer    = Repaired;
      gUserInput->InputValue.BufferLen = Statement->CurrentValue.BufferLen;
      return EFI_NOT_FOUND;
    }
  }
  *OptionText = Out.Text;
  return EFI_SUCCESS;
}

}  // namespace

VOID
FreeSecret (CHAR16 *Buffer, UINTN Characters)
{
  if (Buffer == nullptr) {
    return;
  }
  volatile CHAR16 *Wipe = Buffer;
  for (UINTN Index = 0; Index < Characters; Index++) {
    Wipe[Index] = 0;
  }
  FreePool (Buffer);
}

VOID
AppendNarrowText (CHAR16 *Text, UINTN Size, const CHAR16 *Piece)
{
  UINTN Length = StrnLenS (Text, Size);
  if (Length + 1 >= Size) {
    return;
  }
  Text[Length++] = NARROW_CHAR;
  while (Piece != nullptr && *Piece != 0 && Length + 1 < Size) {
    Text[Length++] = *Piece++;
  }
  Text[Length] = 0;
}

UINT64
GetNumericStep (const EFI_IFR_OP_HEADER *OpCode)
{
  return NumericOpCodeValue ((const UINT8 *)OpCode, OpCodeLength (OpCode), 2);
}

EFI_STATUS
FormatNumber (DISPLAY_STATEMENT *Statement, CHAR16 Buffer[21])
{
  return FormatNumericValue (OpCodeByte (Statement->OpCode, 13), Statement->CurrentValue.Type,
                             ValueToUint64 (&Statement->CurrentValue), Buffer);
}

VOID
OptionValue (const EFI_IFR_ONE_OF_OPTION *Option, DISPLAY_VALUE *Value)
{
  *Value      = {};
  Value->Type = Option->Type;
  UINTN Bytes = OpCodeLength (&Option->Header) > 6 ? OpCodeLength (&Option->Header) - 6 : 0;
  Bytes       = Bytes < sizeof (EFI_IFR_TYPE_VALUE) ? Bytes : sizeof (EFI_IFR_TYPE_VALUE);
  CopyMem (&Value->Value, &Option->Value, Bytes);
}

EFI_STATUS
CompareQuestionValues (const DISPLAY_VALUE *Value1, const DISPLAY_VALUE *Value2, INTN *Result, EFI_HII_HANDLE HiiHandle)
{
  if (Value1->Type == EFI_IFR_TYPE_STRING && Value2->Type == EFI_IFR_TYPE_STRING) {
    if (Value1->Value.string == 0 || Value2->Value.string == 0) {
      return EFI_INVALID_PARAMETER;
    }
    if (Value1->Value.string == Value2->Value.string) {
      *Result = 0;
      return EFI_SUCCESS;
    }
    if (HiiHandle == nullptr) {
      return EFI_NOT_FOUND;
    }
    CHAR16 *Text1 = HiiFetchString (HiiHandle, Value1->Value.string);
    CHAR16 *Text2 = HiiFetchString (HiiHandle, Value2->Value.string);
    EFI_STATUS Status = EFI_NOT_FOUND;
    if (Text1 != nullptr && Text2 != nullptr) {
      INTN Order = StrCmp (Text1, Text2);
      *Result    = Order < 0 ? -1 : Order > 0 ? 1 : 0;
      Status     = EFI_SUCCESS;
    }
    if (Text1 != nullptr) {
      FreePool (Text1);
    }
    if (Text2 != nullptr) {
      FreePool (Text2);
    }
    return Status;
  }

  auto ByteView = [] (const DISPLAY_VALUE *Value, const UINT8 **Bytes, UINTN *Length) {
    switch (Value->Type) {
    case EFI_IFR_TYPE_TIME:
      *Bytes = (const UINT8 *)&Value->Value, *Length = 3;
      return true;
    case EFI_IFR_TYPE_DATE:
      *Bytes = (const UINT8 *)&Value->Value, *Length = 4;
      return true;
    case EFI_IFR_TYPE_REF:
      *Bytes = (const UINT8 *)&Value->Value, *Length = 22;
      return true;
    case EFI_IFR_TYPE_BUFFER:
      *Bytes = Value->Buffer, *Length = Value->Buffer != nullptr ? Value->BufferLen : 0;
      return true;
    default:
      return false;
    }
  };
  const UINT8 *Bytes1, *Bytes2;
  UINTN        Length1, Length2;
  if (ByteView (Value1, &Bytes1, &Length1) && ByteView (Value2, &Bytes2, &Length2)) {
    UINTN Shorter = Length1 < Length2 ? Length1 : Length2;
    INTN  Order   = Shorter > 0 ? CompareMem (Bytes1, Bytes2, Shorter) : 0;
    if (Order == 0) {
      Order = Length1 < Length2 ? -1 : Length1 > Length2 ? 1 : 0;
    }
    *Result = Order < 0 ? -1 : Order > 0 ? 1 : 0;
    return EFI_SUCCESS;
  }
  if (Value1->Type <= EFI_IFR_TYPE_BOOLEAN && Value2->Type <= EFI_IFR_TYPE_BOOLEAN) {
    UINT64 Number1 = ValueToUint64 (Value1);
    UINT64 Number2 = ValueToUint64 (Value2);
    *Result        = Number1 < Number2 ? -1 : Number1 > Number2 ? 1 : 0;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

DISPLAY_OPTION *
FindOptionByValue (DISPLAY_STATEMENT *Statement, const DISPLAY_VALUE *Value)
{
  DISPLAY_OPTION *Found = nullptr;
  ForEachOption (Statement, [&] (DISPLAY_OPTION *Option) {
    DISPLAY_VALUE OptionAsValue;
    OptionValue (Option->OptionOpCode, &OptionAsValue);
    INTN Result = 1;
    if (!EFI_ERROR (CompareQuestionValues (&OptionAsValue, Value, &Result, gCurrentForm != nullptr ? gCurrentForm->HiiHandle : nullptr)) &&
        Result == 0) {
      Found = Option;
      return false;
    }
    return true;
  });
  return Found;
}

EFI_STATUS
ProcessOptions (DISPLAY_MENU_OPTION *Line, BOOLEAN Selected, CHAR16 **OptionText, BOOLEAN SkipErrors)
{
  DISPLAY_STATEMENT *Statement = Line->Statement;
  *OptionText                  = nullptr;
  switch (Statement->OpCode->OpCode) {
  case EFI_IFR_ONE_OF_OP:
    return OneOfText (Line, Selected, OptionText, SkipErrors);

  case EFI_IFR_ORDERED_LIST_OP:
    return OrderedListText (Line, Selected, OptionText, SkipErrors);

  case EFI_IFR_CHECKBOX_OP:
    if (Selected) {
      gUserInput->InputValue.Type    = Statement->CurrentValue.Type;
      gUserInput->InputValue.Value.b = Statement->CurrentValue.Value.b ? FALSE : TRUE;
      return EFI_SUCCESS;
    } else {
      OPTION_TEXT Out;
      if (!NewOptionText (&Out, 1)) {
        return EFI_OUT_OF_RESOURCES;
      }
      AppendPlain (&Out, Statement->CurrentValue.Value.b ? u"[X]" : u"[ ]");
      *OptionText = Out.Text;
      return EFI_SUCCESS;
    }

  case EFI_IFR_NUMERIC_OP: {
    if (Selected) {
      return EditNumericField (Line);
    }
    OPTION_TEXT Out;
    if (!NewOptionText (&Out, 1)) {
      return EFI_OUT_OF_RESOURCES;
    }
    CHAR16 Number[NUMBER_TEXT_LENGTH];
    FormatNumber (Statement, Number);
    AppendPlain (&Out, u"[");
    AppendPlain (&Out, Number);
    AppendPlain (&Out, u"]");
    *OptionText = Out.Text;
    return EFI_SUCCESS;
  }

  case EFI_IFR_DATE_OP:
  case EFI_IFR_TIME_OP: {
    if (Selected) {
      return EditNumericField (Line);
    }
    OPTION_TEXT Out;
    if (!NewOptionText (&Out, 1)) {
      return EFI_OUT_OF_RESOURCES;
    }
    CHAR16 Field[16];
    FormatDateTimeField (Statement->OpCode->OpCode == EFI_IFR_TIME_OP, Line->FieldIndex, &Statement->CurrentValue.Value,
                         Field, 16);
    AppendPlain (&Out, Field);
    *OptionText = Out.Text;
    return EFI_SUCCESS;
  }

  case EFI_IFR_STRING_OP: {
    if (Selected) {
      return EditString (Line);
    }
    OPTION_TEXT Out;
    if (!NewOptionText (&Out, 1)) {
      return EFI_OUT_OF_RESOURCES;
    }
    const CHAR16 *Current = (const CHAR16 *)Statement->CurrentValue.Buffer;
    UINTN         Length  = Current != nullptr ? StrnLenS (Current, Statement->CurrentValue.BufferLen / sizeof (CHAR16)) : 0;
    if (Length == 0) {
      AppendPlain (&Out, u"_");
    } else {
      UINTN Copy = Length < Out.Size - 1 ? Length : Out.Size - 1;
      CopyMem (Out.Text, Current, Copy * sizeof (CHAR16));
      Out.Text[Copy] = 0;
    }
    *OptionText = Out.Text;
    return EFI_SUCCESS;
  }

  case EFI_IFR_PASSWORD_OP:
    return Selected ? EditPassword (Line) : EFI_SUCCESS;

  default:
    return EFI_SUCCESS;
  }
}

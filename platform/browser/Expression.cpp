// The expression evaluator: postfix IFR expressions over question values, with a bounded stack.
#include "platform/browser/Browser.h"

#include <hii/HiiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// ValueUndefined is an ordinary value, not an error: an operator that is given one pushes
// undefined again and evaluation goes on. It becomes a failure in BrowserEvaluate if it is what
// remains at the end.
enum : UINT8 { ValueNumber, ValueBoolean, ValueString, ValueUndefined };

struct STACK_VALUE {
  UINT8   Kind;
  UINT64  Number;   // numbers and booleans
  CHAR16 *Text;     // strings: pool memory owned by the stack
};

// The slots below Depth are live and own their Text. Pop leaves the old bytes behind in the slot
// it vacates, so a slot at or above Depth must not be read or released.
struct EVALUATOR {
  BROWSER_LEVEL     *Level;
  BROWSER_STATEMENT *This;
  STACK_VALUE        Stack[kBrowserMaxExpressionDepth];
  UINTN              Depth;
};

// Assembles the operand byte by byte, low byte first, because IFR operands need not be aligned.
// Bytes 34 12 (hex) give 0x1234.
UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)(Bytes[0] | (Bytes[1] << 8));
}

// Takes ownership of Text whether or not it succeeds: on a full stack the string is freed here, so
// a caller must not free or use it after the call.
EFI_STATUS
Push (EVALUATOR *Eval, UINT8 Kind, UINT64 Number, CHAR16 *Text = NULL)
{
  if (Eval->Depth >= kBrowserMaxExpressionDepth) {
    FreePool (Text);
    return EFI_INVALID_PARAMETER;
  }
  Eval->Stack[Eval->Depth++] = { Kind, Number, Text };
  return EFI_SUCCESS;
}

// Ownership of the string moves to *Value with the copy, so the caller has to Release it or push
// it again. On an empty stack *Value is left unset.
EFI_STATUS
Pop (EVALUATOR *Eval, STACK_VALUE *Value)
{
  if (Eval->Depth == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Value = Eval->Stack[--Eval->Depth];
  return EFI_SUCCESS;
}

VOID
Release (STACK_VALUE *Value)
{
  FreePool (Value->Text);
  Value->Text = NULL;
}

// Pushes the value of a question (numbers, booleans, strings); undefined when it is not there.
EFI_STATUS
PushQuestion (EVALUATOR *Eval, BROWSER_STATEMENT *Question)
{
  if (Question == NULL || !Question->IsQuestion) {
    return Push (Eval, ValueUndefined, 0);
  }
  BROWSER_VALUE Value = {};
  if (EFI_ERROR (BrowserGetValue (Eval->Level, Question, &Value))) {
    return Push (Eval, ValueUndefined, 0);
  }
  EFI_STATUS Status;
  if (Value.Type == EFI_IFR_TYPE_STRING) {
    // The extra CHAR16 of zeroed memory terminates the text even if the buffer holds no
    // terminator: 6 bytes of text get an 8-byte allocation. The stack needs a copy of its own
    // because BrowserFreeValue runs before the value is used.
    CHAR16 *Text = (CHAR16 *)AllocateZeroPool ((UINTN)Value.BufferLen + sizeof (CHAR16));
    if (Text != NULL && Value.Buffer != NULL) {
      CopyMem (Text, Value.Buffer, Value.BufferLen);
    }
    Status = Text == NULL ? EFI_OUT_OF_RESOURCES : Push (Eval, ValueString, 0, Text);
  } else if (Value.Type <= EFI_IFR_TYPE_NUM_SIZE_64) {
    Status = Push (Eval, ValueNumber, Value.Value.u64);
  } else if (Value.Type == EFI_IFR_TYPE_BOOLEAN) {
    Status = Push (Eval, ValueBoolean, Value.Value.b ? 1 : 0);
  } else {
    Status = Push (Eval, ValueUndefined, 0);
  }
  BrowserFreeValue (&Value);
  return Status;
}

// Drops the bits above the type's width, so that bytes of the 64-bit view that do not belong to
// the value cannot spoil a comparison. For example, 0x1FF read as an 8-bit number gives 0xFF.
UINT64
NumberOfWidth (UINT64 Value, UINT8 Type)
{
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:  return (UINT8)Value;
    case EFI_IFR_TYPE_NUM_SIZE_16: return (UINT16)Value;
    case EFI_IFR_TYPE_NUM_SIZE_32: return (UINT32)Value;
    default:                       return Value;
  }
}

// The question's number as EQ_ID_VAL compares it; FALSE when it has none.
BOOLEAN
QuestionNumber (EVALUATOR *Eval, EFI_QUESTION_ID QuestionId, UINT64 *Number)
{
  BROWSER_STATEMENT *Question = BrowserFindQuestion (Eval->Level->FormSet, QuestionId);
  if (Question == NULL) {
    return FALSE;
  }
  BROWSER_VALUE Value = {};
  if (EFI_ERROR (BrowserGetValue (Eval->Level, Question, &Value))) {
    return FALSE;
  }
  // The IFR type codes run from the four number sizes to boolean, so this one comparison accepts
  // exactly the types with a number. *Number is written even when the result is FALSE; callers
  // must look at the result first.
  BOOLEAN Ok = Value.Type <= EFI_IFR_TYPE_BOOLEAN;
  *Number    = Value.Type == EFI_IFR_TYPE_BOOLEAN ? (Value.Value.b ? 1 : 0) : NumberOfWidth (Value.Value.u64, Value.Type);
  BrowserFreeValue (&Value);
  return Ok;
}

// Returns a negative, zero or positive order. Numbers and booleans compare with each other through
// Number, so TRUE equals 1, and the comparison is unsigned. A string compares with another string,
// and any other pairing clears *Comparable, two undefined values included.
INTN
CompareValues (const STACK_VALUE *Left, const STACK_VALUE *Right, BOOLEAN *Comparable)
{
  *Comparable = TRUE;
  if (Left->Kind == ValueString && Right->Kind == ValueString) {
    return StrCmp (Left->Text, Right->Text);
  }
  if (Left->Kind == ValueString || Right->Kind == ValueString || Left->Kind == ValueUndefined ||
      Right->Kind == ValueUndefined) {
    *Comparable = FALSE;
    return 0;
  }
  return Left->Number < Right->Number ? -1 : Left->Number > Right->Number ? 1 : 0;
}

EFI_STATUS
Binary (EVALUATOR *Eval, UINT8 Op)
{
  // In postfix order the right operand was pushed last and so comes off first: 5, 3, SUBTRACT
  // gives 2. Both operands are local copies by now, so pushing the result into a vacated slot does
  // not disturb them.
  STACK_VALUE Right, Left;
  if (EFI_ERROR (Pop (Eval, &Right))) {
    return EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR (Pop (Eval, &Left))) {
    Release (&Right);
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN    Comparable = TRUE;
  EFI_STATUS Status     = EFI_SUCCESS;
  UINT64     L = Left.Number, R = Right.Number;
  BOOLEAN    Numbers = Left.Kind != ValueString && Right.Kind != ValueString && Left.Kind != ValueUndefined &&
                    Right.Kind != ValueUndefined;
  switch (Op) {
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
      // There is no short cut for a known side: FALSE AND undefined is undefined, as is TRUE OR
      // undefined.
      Status = !Numbers ? Push (Eval, ValueUndefined, 0)
                        : Push (Eval, ValueBoolean, Op == EFI_IFR_AND_OP ? (L != 0 && R != 0) : (L != 0 || R != 0));
      break;
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP: {
      INTN Order = CompareValues (&Left, &Right, &Comparable);
      if (!Comparable) {
        Status = Push (Eval, ValueUndefined, 0);
        break;
      }
      BOOLEAN Result = Op == EFI_IFR_EQUAL_OP           ? Order == 0
                       : Op == EFI_IFR_NOT_EQUAL_OP     ? Order != 0
                       : Op == EFI_IFR_GREATER_THAN_OP  ? Order > 0
                       : Op == EFI_IFR_GREATER_EQUAL_OP ? Order >= 0
                       : Op == EFI_IFR_LESS_THAN_OP     ? Order < 0
                                                        : Order <= 0;
      Status = Push (Eval, ValueBoolean, Result);
      break;
    }
    default: {
      if (!Numbers) {
        Status = Push (Eval, ValueUndefined, 0);
        break;
      }
      UINT64 Result = 0;
      switch (Op) {
        case EFI_IFR_BITWISE_AND_OP: Result = L & R; break;
        case EFI_IFR_BITWISE_OR_OP:  Result = L | R; break;
        // C++ leaves a shift of a 64-bit value by 64 or more undefined, so those counts are given
        // the result 0 explicitly.
        case EFI_IFR_SHIFT_LEFT_OP:  Result = R >= 64 ? 0 : L << R; break;
        case EFI_IFR_SHIFT_RIGHT_OP: Result = R >= 64 ? 0 : L >> R; break;
        case EFI_IFR_ADD_OP:         Result = L + R; break;
        // Arithmetic is unsigned and wraps modulo 2^64: 3 - 5 gives 2^64 - 2, which a later
        // comparison treats as a very large number.
        case EFI_IFR_SUBTRACT_OP:    Result = L - R; break;
        case EFI_IFR_MULTIPLY_OP:    Result = L * R; break;
        case EFI_IFR_DIVIDE_OP:
        case EFI_IFR_MODULO_OP:
          // A zero divisor makes the result undefined and the expression carries on. This path
          // returns directly, so it has to release both operands itself.
          if (R == 0) {
            Release (&Left);
            Release (&Right);
            return Push (Eval, ValueUndefined, 0);
          }
          Result = Op == EFI_IFR_DIVIDE_OP ? L / R : L % R;
          break;
      }
      Status = Push (Eval, ValueNumber, Result);
      break;
    }
  }
  Release (&Left);
  Release (&Right);
  return Status;
}

// Executes one op-code. BrowserEvaluate has already checked that Length bytes lie within the
// expression; each case that reads operands must still check that Length covers them.
EFI_STATUS
Step (EVALUATOR *Eval, const UINT8 *Op)
{
  UINT8 Length = Op[1] & 0x7F;
  switch (Op[0]) {
    case EFI_IFR_TRUE_OP:      return Push (Eval, ValueBoolean, 1);
    case EFI_IFR_FALSE_OP:     return Push (Eval, ValueBoolean, 0);
    case EFI_IFR_ONE_OP:       return Push (Eval, ValueNumber, 1);
    case EFI_IFR_ZERO_OP:      return Push (Eval, ValueNumber, 0);
    case EFI_IFR_ONES_OP:      return Push (Eval, ValueNumber, ~(UINT64)0);
    case EFI_IFR_UNDEFINED_OP: return Push (Eval, ValueUndefined, 0);
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP: {
      // The four constant op-codes are numbered consecutively, so their distance from the first
      // gives the width: UINT32 is 2 further on, 1 << 2 is 4 bytes, and Length must be at least 6.
      // Copying into a zeroed UINT64 extends the little-endian constant with zeros.
      UINTN Width = (UINTN)1 << (Op[0] - EFI_IFR_UINT8_OP);
      if (Length < 2 + Width) {
        return EFI_INVALID_PARAMETER;
      }
      UINT64 Value = 0;
      CopyMem (&Value, Op + 2, Width);
      return Push (Eval, ValueNumber, Value);
    }
    case EFI_IFR_EQ_ID_VAL_OP: {
      if (Length < 6) {
        return EFI_INVALID_PARAMETER;
      }
      UINT64 Number = 0;
      if (!QuestionNumber (Eval, Read16 (Op + 2), &Number)) {
        return Push (Eval, ValueUndefined, 0);
      }
      // The constant has 16 bits while Number may have 64, so a question value above 65535 cannot
      // match.
      return Push (Eval, ValueBoolean, Number == Read16 (Op + 4));
    }
    case EFI_IFR_EQ_ID_ID_OP: {
      if (Length < 6) {
        return EFI_INVALID_PARAMETER;
      }
      UINT64 First = 0, Second = 0;
      if (!QuestionNumber (Eval, Read16 (Op + 2), &First) || !QuestionNumber (Eval, Read16 (Op + 4), &Second)) {
        return Push (Eval, ValueUndefined, 0);
      }
      return Push (Eval, ValueBoolean, First == Second);
    }
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      if (Length < 6) {
        return EFI_INVALID_PARAMETER;
      }
      UINT16 Count = Read16 (Op + 4);
      // The values start at byte 6 with two bytes each, so a Count of 3 needs a Length of 12. The
      // check keeps the loop below from reading past the op-code.
      if ((UINTN)Length < 6 + 2 * (UINTN)Count) {
        return EFI_INVALID_PARAMETER;
      }
      UINT64 Number = 0;
      if (!QuestionNumber (Eval, Read16 (Op + 2), &Number)) {
        return Push (Eval, ValueUndefined, 0);
      }
      BOOLEAN Found = FALSE;
      for (UINTN Index = 0; Index < Count && !Found; Index++) {
        Found = Number == Read16 (Op + 6 + 2 * Index);
      }
      return Push (Eval, ValueBoolean, Found);
    }
    case EFI_IFR_QUESTION_REF1_OP:
      if (Length < 4) {
        return EFI_INVALID_PARAMETER;
      }
      return PushQuestion (Eval, BrowserFindQuestion (Eval->Level->FormSet, Read16 (Op + 2)));
    case EFI_IFR_THIS_OP:
      return PushQuestion (Eval, Eval->This);
    case EFI_IFR_STRING_REF1_OP: {
      if (Length < 4) {
        return EFI_INVALID_PARAMETER;
      }
      // String id 0 and a level without an HII handle both give undefined. A fetched string passes
      // to the stack, which frees it.
      CHAR16 *Text = Read16 (Op + 2) == 0 || Eval->Level->HiiHandle == NULL
                         ? NULL
                         : HiiFetchString (Eval->Level->HiiHandle, Read16 (Op + 2));
      return Text == NULL ? Push (Eval, ValueUndefined, 0) : Push (Eval, ValueString, 0, Text);
    }
    case EFI_IFR_NOT_OP:
    case EFI_IFR_BITWISE_NOT_OP:
    case EFI_IFR_TO_BOOLEAN_OP:
    case EFI_IFR_TO_UINT_OP:
    case EFI_IFR_LENGTH_OP:
    case EFI_IFR_DUP_OP: {
      STACK_VALUE Value;
      if (EFI_ERROR (Pop (Eval, &Value))) {
        return EFI_INVALID_PARAMETER;
      }
      EFI_STATUS Status;
      if (Op[0] == EFI_IFR_DUP_OP) {
        // Every slot frees its own Text, so the upper item needs a separate copy; sharing one
        // pointer would free it twice. The popped string goes back as the lower item, which is why
        // this path returns without Release.
        CHAR16 *Copy = Value.Text == NULL ? NULL : (CHAR16 *)AllocateCopyPool (StrSize (Value.Text), Value.Text);
        Status       = Push (Eval, Value.Kind, Value.Number, Value.Text);
        return EFI_ERROR (Status) ? Status : Push (Eval, Value.Kind, Value.Number, Copy);
      }
      if (Op[0] == EFI_IFR_LENGTH_OP) {
        Status = Value.Kind == ValueString ? Push (Eval, ValueNumber, StrLen (Value.Text)) : Push (Eval, ValueUndefined, 0);
      } else if (Value.Kind == ValueUndefined || (Value.Kind == ValueString && Op[0] != EFI_IFR_TO_BOOLEAN_OP)) {
        Status = Push (Eval, ValueUndefined, 0);
      } else if (Op[0] == EFI_IFR_NOT_OP) {
        Status = Push (Eval, ValueBoolean, Value.Number == 0);
      } else if (Op[0] == EFI_IFR_BITWISE_NOT_OP) {
        Status = Push (Eval, ValueNumber, ~Value.Number);
      } else if (Op[0] == EFI_IFR_TO_BOOLEAN_OP) {
        // A string counts as true when it has at least one character. The other conversions in
        // this group turn a string into undefined.
        Status = Push (Eval, ValueBoolean, Value.Kind == ValueString ? Value.Text[0] != 0 : Value.Number != 0);
      } else {
        Status = Push (Eval, ValueNumber, Value.Number);
      }
      Release (&Value);
      return Status;
    }
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP:
    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP:
      return Binary (Eval, Op[0]);
    // An END closes a scope opened by an op-code inside the expression. Postfix order already
    // fixes the evaluation, so there is nothing to do.
    case EFI_IFR_END_OP:
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}

}  // namespace

// Runs the op-codes from Start up to End and turns the one value left over into a BOOLEAN. *Result
// is written on success alone. An empty expression fails, because it leaves no value. This may be
// NULL, in which case a THIS op-code yields undefined.
EFI_STATUS
BrowserEvaluate (BROWSER_LEVEL *Level, BROWSER_STATEMENT *This, const BROWSER_EXPRESSION *Expression, BOOLEAN *Result)
{
  EVALUATOR *Eval = (EVALUATOR *)AllocateZeroPool (sizeof (EVALUATOR));
  if (Eval == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Eval->Level       = Level;
  Eval->This        = This;
  EFI_STATUS Status = EFI_SUCCESS;
  for (const UINT8 *Op = Expression->Start; Op < Expression->End && !EFI_ERROR (Status);) {
    UINT8 Length = Op[1] & 0x7F;
    // A length below the two header bytes would stall the loop or misalign it, and one beyond End
    // would let Step read outside the expression.
    if (Length < 2 || Length > (UINTN)(Expression->End - Op)) {
      Status = EFI_INVALID_PARAMETER;
      break;
    }
    Status = Step (Eval, Op);
    Op += Length;
  }
  // A well-formed expression leaves exactly one value; more means that operands were never
  // consumed.
  if (!EFI_ERROR (Status) && Eval->Depth != 1) {
    Status = EFI_INVALID_PARAMETER;
  }
  if (!EFI_ERROR (Status)) {
    STACK_VALUE *Top = &Eval->Stack[0];
    if (Top->Kind == ValueBoolean || Top->Kind == ValueNumber) {
      *Result = Top->Number != 0;
    } else {
      Status = EFI_INVALID_PARAMETER;
    }
  }
  // After an error the stack may still hold strings, so the live slots are released on every path
  // before the evaluator goes.
  for (UINTN Index = 0; Index < Eval->Depth; Index++) {
    Release (&Eval->Stack[Index]);
  }
  FreePool (Eval);
  return Status;
}

// Tells whether at least one condition of this Kind is true. A condition that fails to evaluate,
// or ends as undefined or a string, counts as not holding, so a broken expression neither hides
// nor disables anything by itself.
BOOLEAN
BrowserConditionHolds (BROWSER_LEVEL *Level, const BROWSER_CONDITIONS *Conditions, UINT8 Kind)
{
  for (UINTN Index = 0; Index < Conditions->Count; Index++) {
    const BROWSER_CONDITION *Condition = Conditions->Items[Index];
    if (Condition->Kind != Kind) {
      continue;
    }
    BOOLEAN Holds = FALSE;
    if (!EFI_ERROR (BrowserEvaluate (Level, NULL, &Condition->Expression, &Holds)) && Holds) {
      return TRUE;
    }
  }
  return FALSE;
}

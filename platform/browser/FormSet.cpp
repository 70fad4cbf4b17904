// The IFR parser: one form set of an exported package list, every length and scope checked
// against the package that holds it.
#include "platform/browser/Browser.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// The second header byte packs two things: the top bit says that the op-code opens a scope, the
// low seven bits hold its length. 0x8E is a 14-byte op-code with a scope, and no op-code can be
// longer than 127 bytes.
constexpr UINT8 kScopeBit = 0x80;

UINT8
OpLength (const UINT8 *Op)
{
  return Op[1] & 0x7F;
}

BOOLEAN
OpScope (const UINT8 *Op)
{
  return (Op[1] & kScopeBit) != 0;
}

UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)(Bytes[0] | (Bytes[1] << 8));
}

// Builds the number from its last byte down, as IFR stores it little-endian: bytes 34 12 (hex)
// with Width 2 become 0x12, then 0x1234.
UINT64
ReadNumber (const UINT8 *Bytes, UINTN Width)
{
  UINT64 Value = 0;
  for (UINTN Index = Width; Index > 0; Index--) {
    Value = (Value << 8) | Bytes[Index - 1];
  }
  return Value;
}

// The number of bytes a value of this type takes inside a DEFAULT or option op-code. A string
// counts 2 because the op-code carries a string id, not the text. 0 means that no fixed-size value
// can be read; callers test for it.
UINTN
TypeWidth (UINT8 Type)
{
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:  return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    case EFI_IFR_TYPE_BOOLEAN:     return 1;
    case EFI_IFR_TYPE_TIME:        return 3;
    case EFI_IFR_TYPE_DATE:        return 4;
    case EFI_IFR_TYPE_STRING:      return 2;
    case EFI_IFR_TYPE_REF:         return sizeof (EFI_HII_REF);
    default:                       return 0;
  }
}

// Op-codes that belong to an expression (they follow a condition or fill a check's scope).
BOOLEAN
IsExpressionOpCode (UINT8 Op)
{
  return (Op >= EFI_IFR_EQ_ID_VAL_OP && Op <= EFI_IFR_NOT_OP) || Op == EFI_IFR_TO_LOWER_OP || Op == EFI_IFR_TO_UPPER_OP ||
         Op == EFI_IFR_MAP_OP || Op == EFI_IFR_MATCH_OP || Op == EFI_IFR_GET_OP || Op == EFI_IFR_SET_OP ||
         (Op >= EFI_IFR_EQUAL_OP && Op <= EFI_IFR_RULE_REF_OP) || (Op >= EFI_IFR_QUESTION_REF1_OP && Op <= EFI_IFR_SPAN_OP) ||
         Op == EFI_IFR_CATENATE_OP || Op == EFI_IFR_SECURITY_OP || Op == EFI_IFR_MATCH2_OP;
}

// Op-codes whose scope holds only an expression (or nothing the browser reads).
BOOLEAN
IsExpressionScope (UINT8 Op)
{
  return Op == EFI_IFR_INCONSISTENT_IF_OP || Op == EFI_IFR_NO_SUBMIT_IF_OP || Op == EFI_IFR_WARNING_IF_OP ||
         Op == EFI_IFR_VALUE_OP || Op == EFI_IFR_DEFAULT_OP || Op == EFI_IFR_READ_OP || Op == EFI_IFR_WRITE_OP ||
         Op == EFI_IFR_RULE_OP || Op == EFI_IFR_REFRESH_OP;
}

// Declared early because ParseBody has to discard a statement, while the definition stands with
// the other release code further down.
VOID FreeStatement (BROWSER_STATEMENT *Statement);

// The state of one pass over a form set body. Form, Subtitle, Question and Conditions describe
// what encloses the cursor; op-codes are attached according to them, and PopScope winds them back.
// The parser owns none of the records it points to: they belong to lists reachable from FormSet.
struct PARSER {
  BROWSER_FORMSET    *FormSet;
  const UINT8        *Cursor;
  const UINT8        *End;        // the end of the forms package
  BROWSER_FORM       *Form;
  BROWSER_STATEMENT  *Subtitle;   // innermost open subtitle scope
  BROWSER_STATEMENT  *Question;   // innermost open question scope (options, defaults, checks)
  // The conditions in force at the cursor, outermost first. Statements, forms and options take a
  // copy of this set when they are created, so later changes here do not affect them.
  BROWSER_CONDITIONS  Conditions;
  UINTN               Depth;
  // Per open scope: what closing it ends.
  struct SCOPE {
    UINT8               Op;
    BROWSER_STATEMENT  *Statement;
    UINT8               ConditionCount;   // conditions in force before it opened
  } Scopes[kBrowserMaxScopeDepth];
};

// The next op-code, its length checked; NULL at a malformed one.
const UINT8 *
NextOp (PARSER *Parser)
{
  if ((UINTN)(Parser->End - Parser->Cursor) < sizeof (EFI_IFR_OP_HEADER)) {
    return NULL;
  }
  const UINT8 *Op = Parser->Cursor;
  UINT8 Length    = OpLength (Op);
  // A length of 0 or 1 would leave the cursor inside the header, and 0 would loop for good.
  if (Length < sizeof (EFI_IFR_OP_HEADER) || Length > (UINTN)(Parser->End - Op)) {
    return NULL;
  }
  Parser->Cursor += Length;
  return Op;
}

// Skips the rest of the scope just opened by Op (nested scopes included): the cursor stops after
// its END. *ExpressionEnd (when given) is where that END stands.
EFI_STATUS
SkipScope (PARSER *Parser, const UINT8 **ExpressionEnd)
{
  // The op-code that opened the scope has been read already, so counting starts at 1. If the scope
  // holds a nested scope, Depth goes 1, 2, 1, 0 and the second END is the one reported.
  UINTN Depth = 1;
  while (Depth > 0) {
    const UINT8 *Op = NextOp (Parser);
    if (Op == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    if (Op[0] == EFI_IFR_END_OP) {
      Depth--;
      if (Depth == 0 && ExpressionEnd != NULL) {
        *ExpressionEnd = Op;
      }
    } else if (OpScope (Op)) {
      if (++Depth > kBrowserMaxScopeDepth) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }
  return EFI_SUCCESS;
}

// The expression after a condition op-code: expression op-codes (with their own scopes) up to
// the first op-code that is not one. The cursor stays at that op-code.
EFI_STATUS
ReadConditionExpression (PARSER *Parser, BROWSER_EXPRESSION *Expression)
{
  Expression->Start = Parser->Cursor;
  for (;;) {
    const UINT8 *Before = Parser->Cursor;
    const UINT8 *Op     = NextOp (Parser);
    if (Op == NULL) {
      return EFI_INVALID_PARAMETER;   // the package ends inside the expression
    }
    if (!IsExpressionOpCode (Op[0])) {
      Parser->Cursor  = Before;
      Expression->End = Before;
      // A condition without any expression is malformed, for instance a suppress-if directly
      // followed by its END.
      return Expression->Start == Before ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
    }
    if (OpScope (Op)) {
      // Everything inside a nested scope belongs to the expression, its END included, so that END
      // is not mistaken for the end of the condition's own scope.
      EFI_STATUS Status = SkipScope (Parser, NULL);
      if (EFI_ERROR (Status)) {
        return Status;
      }
    }
  }
}

// Records come zeroed, so fields a caller does not set are 0, FALSE or NULL. Lists are the
// exception: a zeroed list head is not an empty list and must be initialised before use.
template <typename T>
T *
NewRecord ()
{
  return static_cast<T *> (AllocateZeroPool (sizeof (T)));
}

// Captures the surroundings at the cursor: the conditions in force and the innermost open subtitle
// as Parent. The statement is on no list yet, so until the caller links it the caller must free
// it.
BROWSER_STATEMENT *
NewStatement (PARSER *Parser, const UINT8 *Op)
{
  BROWSER_STATEMENT *Statement = NewRecord<BROWSER_STATEMENT> ();
  if (Statement == NULL) {
    return NULL;
  }
  Statement->OpCode  = (const EFI_IFR_OP_HEADER *)Op;
  Statement->Operand = Op[0];
  InitializeListHead (&Statement->Options);
  InitializeListHead (&Statement->Defaults);
  InitializeListHead (&Statement->Checks);
  Statement->Conditions = Parser->Conditions;
  Statement->Parent     = Parser->Subtitle;
  // Numbers statements through the whole form set in the order they are read, GUID op-codes
  // included.
  Statement->Index      = Parser->FormSet->StatementCount++;
  return Statement;
}

// The question part of a statement: Minimum is the op-code's fixed length for that kind.
EFI_STATUS
ReadQuestion (BROWSER_STATEMENT *Statement, const UINT8 *Op, UINTN Minimum)
{
  if (OpLength (Op) < Minimum) {
    return EFI_INVALID_PARAMETER;
  }
  Statement->Prompt = Read16 (Op + 2);
  // The common question header ends at byte 12 with the flags, so a kind with a fixed length of at
  // least 13 is a question. Subtitles, texts and reset buttons have 7 or 8 and get just a prompt.
  if (Minimum >= 13) {
    Statement->IsQuestion    = TRUE;
    Statement->QuestionId    = Read16 (Op + 6);
    Statement->VarStoreId    = Read16 (Op + 8);
    Statement->VarOffset     = Read16 (Op + 10);
    Statement->QuestionFlags = Op[12];
  }
  return EFI_SUCCESS;
}

// Reads a statement op-code into a new record; EFI_INVALID_PARAMETER for a short one.
EFI_STATUS
ReadStatement (PARSER *Parser, const UINT8 *Op, BROWSER_STATEMENT **Result)
{
  // The fixed part of each kind in bytes. It is checked before a record is allocated, so the fixed
  // offsets read below lie within the op-code.
  UINTN Minimum = 0;
  switch (Op[0]) {
    case EFI_IFR_SUBTITLE_OP:     Minimum = 7; break;
    case EFI_IFR_TEXT_OP:         Minimum = 8; break;
    case EFI_IFR_RESET_BUTTON_OP: Minimum = 8; break;
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:      Minimum = 14; break;
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:         Minimum = 14; break;
    case EFI_IFR_STRING_OP:       Minimum = 16; break;
    case EFI_IFR_PASSWORD_OP:     Minimum = 17; break;
    case EFI_IFR_ORDERED_LIST_OP: Minimum = 15; break;
    case EFI_IFR_ACTION_OP:       Minimum = 13; break;
    case EFI_IFR_REF_OP:          Minimum = 13; break;
    case EFI_IFR_GUID_OP:         Minimum = 18; break;
    default:                      return EFI_UNSUPPORTED;
  }
  if (OpLength (Op) < Minimum) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_STATEMENT *Statement = NewStatement (Parser, Op);
  if (Statement == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = Op[0] == EFI_IFR_GUID_OP ? EFI_SUCCESS : ReadQuestion (Statement, Op, Minimum);
  if (EFI_ERROR (Status)) {
    FreePool (Statement);
    return Status;
  }
  switch (Op[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP: {
      UINT8 Size = Op[13] & EFI_IFR_NUMERIC_SIZE;
      // Size is a code from 0 to 3 that doubles as the numeric value type. Size 1 means 2 bytes:
      // minimum at 14, maximum at 16, step at 18, so 20 bytes are needed in all.
      UINTN Width = (UINTN)1 << Size;
      Statement->ValueType    = Size;
      Statement->StorageWidth = (UINT16)Width;
      if (OpLength (Op) >= 14 + 3 * Width) {
        Statement->Minimum = ReadNumber (Op + 14, Width);
        Statement->Maximum = ReadNumber (Op + 14 + Width, Width);
        // A one-of may leave these limits out and keeps zeros; a numeric question without them is
        // rejected.
        Statement->Step    = ReadNumber (Op + 14 + 2 * Width, Width);
      } else if (Op[0] == EFI_IFR_NUMERIC_OP) {
        FreePool (Statement);
        return EFI_INVALID_PARAMETER;
      }
      break;
    }
    case EFI_IFR_CHECKBOX_OP:
      Statement->ValueType    = EFI_IFR_TYPE_BOOLEAN;
      Statement->StorageWidth = 1;
      // The checkbox's own default flags.
      for (UINT16 Id = 0; Id < 2; Id++) {
        BROWSER_DEFAULT *Default = NewRecord<BROWSER_DEFAULT> ();
        if (Default == NULL) {
          FreePool (Statement);
          return EFI_OUT_OF_RESOURCES;
        }
        Default->DefaultId = Id;
        Default->Type      = EFI_IFR_TYPE_BOOLEAN;
        Default->Value.b   = (Op[13] & (Id == 0 ? EFI_IFR_CHECKBOX_DEFAULT : EFI_IFR_CHECKBOX_DEFAULT_MFG)) != 0;
        InsertTailList (&Statement->Defaults, &Default->Link);
      }
      break;
    case EFI_IFR_DATE_OP:
      Statement->ValueType    = EFI_IFR_TYPE_DATE;
      Statement->StorageWidth = 4;
      break;
    case EFI_IFR_TIME_OP:
      Statement->ValueType    = EFI_IFR_TYPE_TIME;
      Statement->StorageWidth = 3;
      break;
    case EFI_IFR_STRING_OP:
      Statement->ValueType    = EFI_IFR_TYPE_STRING;
      Statement->Minimum      = Op[13];
      Statement->Maximum      = Op[14];
      // The limits count characters and the storage counts bytes: a maximum of 40 characters takes
      // 80 bytes.
      Statement->StorageWidth = (UINT16)(Op[14] * sizeof (CHAR16));
      break;
    case EFI_IFR_PASSWORD_OP:
      Statement->ValueType    = EFI_IFR_TYPE_STRING;
      Statement->Minimum      = Read16 (Op + 13);
      Statement->Maximum      = Read16 (Op + 15);
      // The width has 16 bits while the maximum may be 65535 characters. From 0x7FFF characters on
      // it stays at 0xFFFE, the largest even number that fits; without the cap 0x8000 characters
      // would wrap to a width of 0.
      Statement->StorageWidth = (UINT16)(Statement->Maximum > 0x7FFF ? 0xFFFE : Statement->Maximum * sizeof (CHAR16));
      break;
    case EFI_IFR_ORDERED_LIST_OP:
      Statement->ValueType     = EFI_IFR_TYPE_BUFFER;
      Statement->MaxContainers = Op[13];
      break;   // the width comes with the first option
    case EFI_IFR_ACTION_OP:
      Statement->ValueType = EFI_IFR_TYPE_ACTION;
      break;
    case EFI_IFR_REF_OP:
      Statement->ValueType = EFI_IFR_TYPE_REF;
      break;
    case EFI_IFR_RESET_BUTTON_OP:
      Statement->DefaultIdOfReset = Read16 (Op + 6);
      break;
    default:
      break;
  }
  *Result = Statement;
  return EFI_SUCCESS;
}

// Records the condition that opens a scope and puts it in force for what follows. The caller must
// have saved the earlier count, which PopScope restores.
EFI_STATUS
AddCondition (PARSER *Parser, UINT8 Kind)
{
  if (Parser->Conditions.Count >= kBrowserMaxConditionDepth) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_CONDITION *Condition = NewRecord<BROWSER_CONDITION> ();
  if (Condition == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Condition->Kind = Kind;
  // Linked to the form set before the expression is read, so that a failure below leaves the
  // record to BrowserFreeFormSet. The Items arrays merely borrow it.
  InsertTailList (&Parser->FormSet->Conditions, &Condition->Link);
  EFI_STATUS Status = ReadConditionExpression (Parser, &Condition->Expression);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Added last, once the expression is complete, so a condition in force has a usable range.
  Parser->Conditions.Items[Parser->Conditions.Count++] = Condition;
  return EFI_SUCCESS;
}

// Attaches a check to the open question and moves past its whole scope. Unlike a condition, a
// check has nothing but its expression in its scope, so the expression runs up to the closing END
// and excludes it.
EFI_STATUS
AddCheck (PARSER *Parser, const UINT8 *Op)
{
  if (OpLength (Op) < 4) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_CHECK *Check = NewRecord<BROWSER_CHECK> ();
  if (Check == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Check->OpCode            = Op;
  Check->Operand           = Op[0];
  Check->Error             = Read16 (Op + 2);
  Check->Expression.Start  = Parser->Cursor;
  Check->Expression.End    = Parser->Cursor;
  if (Parser->Question != NULL) {
    // Once linked, the check is released with its question, even if SkipScope fails afterwards.
    InsertTailList (&Parser->Question->Checks, &Check->Link);
  }
  EFI_STATUS Status = SkipScope (Parser, &Check->Expression.End);
  if (Parser->Question == NULL) {
    FreePool (Check);   // outside a question: nothing it could check
  }
  return Status;
}

// Adds a constant default to the open question. A default without a question, with a type of no
// fixed width or with too few bytes is passed over without an error, but its scope still has to be
// skipped to keep the ENDs paired.
EFI_STATUS
AddDefault (PARSER *Parser, const UINT8 *Op)
{
  if (OpLength (Op) < 5) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Type  = Op[4];
  UINTN Width = TypeWidth (Type);
  if (Parser->Question != NULL && Width != 0 && OpLength (Op) >= 5 + Width) {
    BROWSER_DEFAULT *Default = NewRecord<BROWSER_DEFAULT> ();
    if (Default == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Default->DefaultId = Read16 (Op + 2);
    Default->Type      = Type;
    CopyMem (&Default->Value, Op + 5, Width);
    // A DEFAULT op-code replaces the flags' default of the same id (checkboxes).
    for (LIST_ENTRY *Link = GetFirstNode (&Parser->Question->Defaults); !IsNull (&Parser->Question->Defaults, Link);) {
      BROWSER_DEFAULT *Old = BASE_CR (Link, BROWSER_DEFAULT, Link);
      // The next link is fetched before the record is freed, because the link is part of that
      // record.
      Link                 = GetNextNode (&Parser->Question->Defaults, Link);
      if (Old->DefaultId == Default->DefaultId) {
        RemoveEntryList (&Old->Link);
        FreePool (Old);
      }
    }
    InsertTailList (&Parser->Question->Defaults, &Default->Link);
  }
  return OpScope (Op) ? SkipScope (Parser, NULL) : EFI_SUCCESS;
}

// Adds a choice to the open one-of or ordered list. The value starts at byte 6, so a 16-bit option
// takes at least 8 bytes.
EFI_STATUS
AddOption (PARSER *Parser, const UINT8 *Op)
{
  if (OpLength (Op) < 6) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_STATEMENT *Question = Parser->Question;
  if (Question == NULL || (Question->Operand != EFI_IFR_ONE_OF_OP && Question->Operand != EFI_IFR_ORDERED_LIST_OP)) {
    return EFI_SUCCESS;   // an option outside a one-of or ordered list shows nowhere
  }
  UINT8 Type  = Op[5];
  UINTN Width = TypeWidth (Type);
  if (OpLength (Op) < 6 + Width) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_OPTION *Option = NewRecord<BROWSER_OPTION> ();
  if (Option == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Option->OpCode     = (const EFI_IFR_ONE_OF_OPTION *)Op;
  Option->Conditions = Parser->Conditions;
  InsertTailList (&Question->Options, &Option->Link);
  // An ordered list declares no entry size itself, so the first option with a numeric type settles
  // it. With 16-bit options and 5 containers the storage is 10 bytes. Later options do not change
  // it, since StorageWidth is then no longer 0.
  if (Question->Operand == EFI_IFR_ORDERED_LIST_OP && Question->StorageWidth == 0 && Width != 0 && Type < EFI_IFR_TYPE_BOOLEAN) {
    Question->StorageWidth = (UINT16)(Width * Question->MaxContainers);
    Question->Minimum      = Type;   // the entries' type
  }
  UINT8 Flags = Op[4];
  for (UINT16 Id = 0; Id < 2; Id++) {
    // The default flags of an option apply to a one-of, where a single option is the whole value.
    // An ordered list's value is an array, so one flagged entry could not stand for it.
    if ((Flags & (Id == 0 ? EFI_IFR_OPTION_DEFAULT : EFI_IFR_OPTION_DEFAULT_MFG)) == 0 ||
        Question->Operand != EFI_IFR_ONE_OF_OP) {
      continue;
    }
    BROWSER_DEFAULT *Default = NewRecord<BROWSER_DEFAULT> ();
    if (Default == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Default->DefaultId = Id;
    Default->Type      = Type;
    CopyMem (&Default->Value, Op + 6, Width);
    InsertTailList (&Question->Defaults, &Default->Link);
  }
  return OpScope (Op) ? SkipScope (Parser, NULL) : EFI_SUCCESS;
}

// ConditionCount is the count from before the op-code, not the current one: for a condition's
// scope the current count already includes the new condition.
EFI_STATUS
PushScope (PARSER *Parser, UINT8 Op, BROWSER_STATEMENT *Statement, UINT8 ConditionCount)
{
  if (Parser->Depth >= kBrowserMaxScopeDepth) {
    return EFI_INVALID_PARAMETER;
  }
  Parser->Scopes[Parser->Depth++] = { Op, Statement, ConditionCount };
  return EFI_SUCCESS;
}

// Closes the innermost scope; TRUE when it was the form set's own.
BOOLEAN
PopScope (PARSER *Parser)
{
  PARSER::SCOPE Scope         = Parser->Scopes[--Parser->Depth];
  // Cutting the count back is enough to end the conditions opened inside, as later entries simply
  // overwrite the unused items.
  Parser->Conditions.Count    = Scope.ConditionCount;
  switch (Scope.Op) {
    case EFI_IFR_FORM_OP:
    case EFI_IFR_FORM_MAP_OP:
      Parser->Form     = NULL;
      Parser->Subtitle = NULL;
      break;
    case EFI_IFR_SUBTITLE_OP:
      // Subtitles nest, so closing one makes its enclosing subtitle current again, or NULL at the
      // outermost.
      Parser->Subtitle = Scope.Statement->Parent;
      break;
    default:
      // Condition scopes carry no statement. Closing a suppress-if around some options therefore
      // leaves the question open for the options after it.
      if (Scope.Statement != NULL && Scope.Statement == Parser->Question) {
        Parser->Question = NULL;
      }
      break;
  }
  return Scope.Op == EFI_IFR_FORM_SET_OP;
}

EFI_STATUS
AddVarStore (PARSER *Parser, const UINT8 *Op)
{
  // VARSTORE: GUID at 2, id at 18, size at 20, ASCII name from 22.
  UINTN Length = OpLength (Op);
  // 22 bytes of fixed fields and at least the terminator of an empty name.
  if (Length < 23) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_VARSTORE_DECL *Decl = NewRecord<BROWSER_VARSTORE_DECL> ();
  if (Decl == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (&Decl->Guid, Op + 2, sizeof (EFI_GUID));
  Decl->VarStoreId = Read16 (Op + 18);
  Decl->Size       = Read16 (Op + 20);
  UINTN Index      = 0;
  for (; Index + 22 < Length && Index < 63 && Op[22 + Index] != 0; Index++) {
    Decl->Name[Index] = Op[22 + Index];
  }
  // The loop may stop at the end of the op-code, at 63 characters or at the terminator, and just
  // the last is accepted. With Length 27 and a four-letter name, Index stops at 4 and byte 26
  // holds the terminator. The length test comes first, so no byte beyond the op-code is read.
  if (Index + 22 >= Length || Op[22 + Index] != 0) {
    FreePool (Decl);
    return EFI_INVALID_PARAMETER;   // the name runs past the op-code
  }
  InsertTailList (&Parser->FormSet->VarStores, &Decl->Link);
  return EFI_SUCCESS;
}

// Class and subclass are taken from the extension op-codes into the form set, but every GUID
// op-code is also kept as a statement: on the open form, or on the form set's own list when no
// form is open.
EFI_STATUS
AddGuidOpCode (PARSER *Parser, const UINT8 *Op)
{
  if (OpLength (Op) < 18) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID Guid;
  CopyMem (&Guid, Op + 2, sizeof (Guid));
  // The 16-bit class value takes bytes 19 and 20, hence 21. A shorter extension op-code is kept
  // without being interpreted.
  if (CompareGuid (&Guid, &IfrExtensionGuid) && OpLength (Op) >= 21) {
    if (Op[18] == IFR_EXTENSION_OP_CLASS) {
      Parser->FormSet->Class = Read16 (Op + 19);
    } else if (Op[18] == IFR_EXTENSION_OP_SUBCLASS) {
      Parser->FormSet->SubClass = Read16 (Op + 19);
    }
  }
  BROWSER_STATEMENT *Statement = NULL;
  EFI_STATUS         Status    = ReadStatement (Parser, Op, &Statement);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  InsertTailList (Parser->Form != NULL ? &Parser->Form->Statements : &Parser->FormSet->GuidOpCodes, &Statement->Link);
  return OpScope (Op) ? SkipScope (Parser, NULL) : EFI_SUCCESS;
}

// Parses the body of a form set whose FORM_SET op-code was just read.
EFI_STATUS
ParseBody (PARSER *Parser)
{
  EFI_STATUS Status = PushScope (Parser, EFI_IFR_FORM_SET_OP, NULL, 0);
  while (!EFI_ERROR (Status)) {
    const UINT8 *Op = NextOp (Parser);
    if (Op == NULL) {
      return EFI_INVALID_PARAMETER;   // the package ended with scopes open
    }
    UINT8 Operand = Op[0];
    if (Operand == EFI_IFR_END_OP) {
      if (PopScope (Parser)) {
        return EFI_SUCCESS;
      }
      continue;
    }
    // Taken before the op-code is handled, because AddCondition raises the count. If one condition
    // is in force and a gray-out-if opens, 1 is saved and 2 apply inside.
    UINT8 ConditionsBefore = Parser->Conditions.Count;
    switch (Operand) {
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP: {
        // Forms do not nest, and a form without a scope could hold no statements.
        if (Parser->Form != NULL || OpLength (Op) < 6 || !OpScope (Op)) {
          return EFI_INVALID_PARAMETER;
        }
        BROWSER_FORM *Form = NewRecord<BROWSER_FORM> ();
        if (Form == NULL) {
          return EFI_OUT_OF_RESOURCES;
        }
        Form->FormId     = Read16 (Op + 2);
        Form->Title      = Operand == EFI_IFR_FORM_OP ? Read16 (Op + 4) : 0;
        Form->Conditions = Parser->Conditions;
        InitializeListHead (&Form->Statements);
        InsertTailList (&Parser->FormSet->Forms, &Form->Link);
        Parser->Form = Form;
        // The form's own conditions stay in force inside it, so each statement's copy includes
        // those that surround the form.
        Status       = PushScope (Parser, Operand, NULL, ConditionsBefore);
        break;
      }
      case EFI_IFR_VARSTORE_OP:
        Status = AddVarStore (Parser, Op);
        break;
      case EFI_IFR_DEFAULTSTORE_OP: {
        if (OpLength (Op) < 6) {
          return EFI_INVALID_PARAMETER;
        }
        BROWSER_DEFAULT *Store = NewRecord<BROWSER_DEFAULT> ();
        if (Store == NULL) {
          return EFI_OUT_OF_RESOURCES;
        }
        // A default store is kept in a default record of which just the id is set; the type and
        // value stay zero.
        Store->DefaultId = Read16 (Op + 4);
        InsertTailList (&Parser->FormSet->DefaultStores, &Store->Link);
        break;
      }
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP:
        if (!OpScope (Op)) {
          return EFI_INVALID_PARAMETER;
        }
        Status = AddCondition (Parser, Operand == EFI_IFR_SUPPRESS_IF_OP  ? BrowserSuppressIf
                                       : Operand == EFI_IFR_GRAY_OUT_IF_OP ? BrowserGrayOutIf
                                                                            : BrowserDisableIf);
        if (!EFI_ERROR (Status)) {
          Status = PushScope (Parser, Operand, NULL, ConditionsBefore);
        }
        break;
      case EFI_IFR_INCONSISTENT_IF_OP:
      case EFI_IFR_NO_SUBMIT_IF_OP:
      case EFI_IFR_WARNING_IF_OP:
        if (!OpScope (Op)) {
          return EFI_INVALID_PARAMETER;
        }
        Status = AddCheck (Parser, Op);
        break;
      case EFI_IFR_DEFAULT_OP:
        Status = AddDefault (Parser, Op);
        break;
      case EFI_IFR_ONE_OF_OPTION_OP:
        Status = AddOption (Parser, Op);
        break;
      case EFI_IFR_GUID_OP:
        Status = AddGuidOpCode (Parser, Op);
        break;
      case EFI_IFR_LOCKED_OP:
        // Depth counts the form set as 1 and the form as 2, so the form is marked when the tag
        // stands directly in it. With a condition or statement scope open the depth is at least 3
        // and the tag has no effect on the form.
        if (Parser->Form != NULL && Parser->Question == NULL && Parser->Depth <= 2) {
          Parser->Form->Locked = TRUE;
        }
        break;
      case EFI_IFR_MODAL_TAG_OP:
        if (Parser->Form != NULL) {
          Parser->Form->Modal = TRUE;
        }
        break;
      case EFI_IFR_FORM_SET_OP:
        return EFI_INVALID_PARAMETER;   // form sets do not nest
      default: {
        if (IsExpressionScope (Operand)) {
          Status = OpScope (Op) ? SkipScope (Parser, NULL) : EFI_SUCCESS;
          break;
        }
        BROWSER_STATEMENT *Statement = NULL;
        Status                       = ReadStatement (Parser, Op, &Statement);
        if (Status == EFI_UNSUPPORTED) {
          // An op-code the browser does not show (image, animation, refresh id, ...): its scope is
          // passed over as a whole.
          Status = OpScope (Op) ? SkipScope (Parser, NULL) : EFI_SUCCESS;
          break;
        }
        if (EFI_ERROR (Status)) {
          return Status;
        }
        // The statement is on no list yet, so BrowserFreeFormSet would miss it. FreeStatement also
        // releases the defaults a checkbox already has.
        if (Parser->Form == NULL) {
          FreeStatement (Statement);
          return EFI_INVALID_PARAMETER;   // a statement outside any form
        }
        InsertTailList (&Parser->Form->Statements, &Statement->Link);
        // A statement without the scope bit has no END of its own. Making it current would attach
        // the next op-codes to it and pair a later END with the wrong scope.
        if (OpScope (Op)) {
          Status = PushScope (Parser, Operand, Statement, ConditionsBefore);
          if (Operand == EFI_IFR_SUBTITLE_OP) {
            Parser->Subtitle = Statement;
          } else {
            Parser->Question = Statement;
          }
        }
        break;
      }
    }
  }
  return Status;
}

// Walks the forms packages of List; for each FORM_SET op-code at package level calls Visit,
// which returns TRUE to stop. Scopes of other op-codes are skipped.
template <typename Visitor>
EFI_STATUS
ForEachFormSet (const UINT8 *List, UINTN Size, Visitor Visit)
{
  if (Size < sizeof (EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 ListLength = 0;
  // The list header is a 16-byte GUID followed by the total length, copied out because List may be
  // unaligned. The stated length, once checked against Size, bounds everything after it.
  CopyMem (&ListLength, List + 16, sizeof (ListLength));
  if (ListLength < sizeof (EFI_HII_PACKAGE_LIST_HEADER) || ListLength > Size) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
  while (Offset + sizeof (EFI_HII_PACKAGE_HEADER) <= ListLength) {
    const UINT8 *Package = List + Offset;
    // A package header holds a 24-bit little-endian length and then the type byte. The length
    // includes the header, so requiring at least the header size makes each round advance.
    UINT32 Length        = (UINT32)Package[0] | ((UINT32)Package[1] << 8) | ((UINT32)Package[2] << 16);
    UINT8  Type          = Package[3];
    if (Length < sizeof (EFI_HII_PACKAGE_HEADER) || Length > ListLength - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    if (Type == EFI_HII_PACKAGE_END) {
      break;
    }
    if (Type == EFI_HII_PACKAGE_FORMS) {
      // Just the cursor and the end are needed for walking; NextOp and SkipScope touch no other
      // field.
      PARSER Walk = {};
      Walk.Cursor = Package + sizeof (EFI_HII_PACKAGE_HEADER);
      Walk.End    = Package + Length;
      while (Walk.Cursor < Walk.End) {
        const UINT8 *Op = NextOp (&Walk);
        if (Op == NULL) {
          return EFI_INVALID_PARAMETER;
        }
        if (Op[0] == EFI_IFR_FORM_SET_OP) {
          if (Visit (Op, Walk.Cursor, Walk.End)) {
            return EFI_SUCCESS;
          }
        }
        if (OpScope (Op)) {
          // A form set that Visit declined is passed over with its whole body, so its content is
          // not searched.
          EFI_STATUS Status = SkipScope (&Walk, NULL);
          if (EFI_ERROR (Status)) {
            return Status;
          }
        }
      }
    }
    Offset += Length;
  }
  return EFI_NOT_FOUND;
}

// Sorts by question id, keeping IFR order within an id (a merge sort: forms mostly come in order,
// which a quick sort would take quadratic time over).
VOID
SortQuestions (BROWSER_STATEMENT **Items, BROWSER_STATEMENT **Scratch, UINTN Count)
{
  // Merges sorted runs of Width items into runs twice as long. With 5 items and Width 2 the runs
  // start at 0 and 4, and the cuts at Count leave the last run with a single item. Scratch needs
  // room for Count items.
  for (UINTN Width = 1; Width < Count; Width *= 2) {
    for (UINTN Low = 0; Low < Count; Low += 2 * Width) {
      UINTN Middle = Low + Width < Count ? Low + Width : Count;
      UINTN High   = Low + 2 * Width < Count ? Low + 2 * Width : Count;
      UINTN Left = Low, Right = Middle, Out = Low;
      while (Left < Middle || Right < High) {
        // On equal ids the left item goes first, which keeps the IFR order that
        // BrowserFindQuestion depends on for duplicates.
        BOOLEAN TakeLeft = Right >= High || (Left < Middle && Items[Left]->QuestionId <= Items[Right]->QuestionId);
        Scratch[Out++]   = TakeLeft ? Items[Left++] : Items[Right++];
      }
    }
    CopyMem (Items, Scratch, Count * sizeof (BROWSER_STATEMENT *));
  }
}

// The question index: every question sorted by id, for lookups by binary search.
EFI_STATUS
IndexQuestions (BROWSER_FORMSET *FormSet)
{
  // The first pass counts and the second fills, so the array has exactly the right size. The form
  // lists must not change between the two or after indexing, as the array borrows their
  // statements.
  UINTN Count = 0;
  for (LIST_ENTRY *FormLink = GetFirstNode (&FormSet->Forms); !IsNull (&FormSet->Forms, FormLink);
       FormLink             = GetNextNode (&FormSet->Forms, FormLink)) {
    BROWSER_FORM *Form = BASE_CR (FormLink, BROWSER_FORM, Link);
    for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
         Link             = GetNextNode (&Form->Statements, Link)) {
      Count += BASE_CR (Link, BROWSER_STATEMENT, Link)->IsQuestion ? 1 : 0;
    }
  }
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  FormSet->Questions           = (BROWSER_STATEMENT **)AllocatePool (Count * sizeof (BROWSER_STATEMENT *));
  BROWSER_STATEMENT **Scratch  = (BROWSER_STATEMENT **)AllocatePool (Count * sizeof (BROWSER_STATEMENT *));
  // If just the scratch array failed, Questions stays attached to the form set and is released
  // with it.
  if (FormSet->Questions == NULL || Scratch == NULL) {
    FreePool (Scratch);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Index = 0;
  for (LIST_ENTRY *FormLink = GetFirstNode (&FormSet->Forms); !IsNull (&FormSet->Forms, FormLink);
       FormLink             = GetNextNode (&FormSet->Forms, FormLink)) {
    BROWSER_FORM *Form = BASE_CR (FormLink, BROWSER_FORM, Link);
    for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
         Link             = GetNextNode (&Form->Statements, Link)) {
      BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
      if (Statement->IsQuestion) {
        FormSet->Questions[Index++] = Statement;
      }
    }
  }
  FormSet->QuestionCount = Count;
  SortQuestions (FormSet->Questions, Scratch, Count);
  FreePool (Scratch);
  return EFI_SUCCESS;
}

// The fixed part of a FORM_SET op-code is 23 bytes, and the GUID is at byte 2. A NULL FormSetGuid
// matches the first form set that is long enough.
BOOLEAN
FormSetMatches (const UINT8 *Op, const EFI_GUID *FormSetGuid)
{
  return OpLength (Op) >= 23 && (FormSetGuid == NULL || CompareMem (Op + 2, FormSetGuid, sizeof (EFI_GUID)) == 0);
}

}  // namespace

// Looks at the FORM_SET op-code without parsing the body, so TRUE does not promise that
// BrowserParseFormSet will succeed. A list that is malformed before a match gives FALSE.
BOOLEAN
BrowserListHasFormSet (const UINT8 *PackageList, UINTN Size, const EFI_GUID *FormSetGuid)
{
  BOOLEAN Found = FALSE;
  ForEachFormSet (PackageList, Size, [&] (const UINT8 *Op, const UINT8 *, const UINT8 *) {
    Found = FormSetMatches (Op, FormSetGuid);
    return Found;
  });
  return Found;
}

// Takes ownership of PackageList from the start: it is freed on each failure and otherwise lives
// as long as the form set, because op-codes and expressions in the records point into it. *Result
// stays NULL on failure.
EFI_STATUS
BrowserParseFormSet (UINT8 *PackageList, UINTN PackageListSize, const EFI_GUID *FormSetGuid, BROWSER_FORMSET **Result)
{
  *Result                  = NULL;
  BROWSER_FORMSET *FormSet = NewRecord<BROWSER_FORMSET> ();
  if (FormSet == NULL) {
    FreePool (PackageList);
    return EFI_OUT_OF_RESOURCES;
  }
  FormSet->Package     = PackageList;
  FormSet->PackageSize = PackageListSize;
  // The lists are initialised before anything can fail, since BrowserFreeFormSet walks all of them
  // even for a form set that was barely begun.
  InitializeListHead (&FormSet->Forms);
  InitializeListHead (&FormSet->VarStores);
  InitializeListHead (&FormSet->DefaultStores);
  InitializeListHead (&FormSet->Conditions);
  InitializeListHead (&FormSet->GuidOpCodes);

  EFI_STATUS BodyStatus = EFI_NOT_FOUND;
  EFI_STATUS Status     = ForEachFormSet (PackageList, PackageListSize, [&] (const UINT8 *Op, const UINT8 *Body,
                                                                              const UINT8 *End) {
    if (!FormSetMatches (Op, FormSetGuid)) {
      return FALSE;
    }
    FormSet->FormSetOpCode  = (const EFI_IFR_OP_HEADER *)Op;
    CopyMem (&FormSet->Guid, Op + 2, sizeof (EFI_GUID));
    FormSet->Title          = Read16 (Op + 18);
    FormSet->Help           = Read16 (Op + 20);
    // The low two bits give the number of class GUIDs, 0 to 3, which follow at byte 23. Two of
    // them require an op-code of at least 23 + 32 = 55 bytes.
    UINT8 Count             = Op[22] & 3;
    if (OpLength (Op) < 23 + 16 * (UINTN)Count) {
      BodyStatus = EFI_INVALID_PARAMETER;
      return TRUE;
    }
    FormSet->ClassGuidCount = Count;
    CopyMem (FormSet->ClassGuids, Op + 23, 16 * (UINTN)Count);
    if (!OpScope (Op)) {
      BodyStatus = EFI_INVALID_PARAMETER;
      return TRUE;
    }
    PARSER *Parser = NewRecord<PARSER> ();
    if (Parser == NULL) {
      BodyStatus = EFI_OUT_OF_RESOURCES;
      return TRUE;
    }
    Parser->FormSet = FormSet;
    Parser->Cursor  = Body;
    Parser->End     = End;
    BodyStatus      = ParseBody (Parser);
    FreePool (Parser);
    // Returning TRUE ends the walk even if the body failed to parse; the outcome travels in
    // BodyStatus, as the walk itself reports just that it was stopped.
    return TRUE;
  });
  // A stopped walk gives way to the parse result, and with no match BodyStatus still holds
  // EFI_NOT_FOUND. Any other walk error means a malformed list and is kept.
  if (!EFI_ERROR (Status) || Status == EFI_NOT_FOUND) {
    Status = BodyStatus;
  }
  if (!EFI_ERROR (Status) && IsListEmpty (&FormSet->Forms)) {
    Status = EFI_NOT_FOUND;   // a form set without forms shows nothing
  }
  if (!EFI_ERROR (Status)) {
    Status = IndexQuestions (FormSet);
  }
  if (EFI_ERROR (Status)) {
    BrowserFreeFormSet (FormSet);
    return Status;
  }
  *Result = FormSet;
  return EFI_SUCCESS;
}

namespace {

// Frees every record on a list whose link is the given Member, stepping back from the link to the
// start of the record. Each link is taken off before its record is freed, as the link lies inside
// it. This suits records that own nothing further.
template <typename T, LIST_ENTRY T::*Member>
VOID
FreeList (LIST_ENTRY *Head)
{
  while (!IsListEmpty (Head)) {
    LIST_ENTRY *Link = GetFirstNode (Head);
    RemoveEntryList (Link);
    FreePool ((UINT8 *)Link - (UINTN) & (((T *)nullptr)->*Member));
  }
}

// The statement must already be off its list. Its conditions and parent are borrowed and are left
// alone.
VOID
FreeStatement (BROWSER_STATEMENT *Statement)
{
  FreeList<BROWSER_OPTION, &BROWSER_OPTION::Link> (&Statement->Options);
  FreeList<BROWSER_DEFAULT, &BROWSER_DEFAULT::Link> (&Statement->Defaults);
  FreeList<BROWSER_CHECK, &BROWSER_CHECK::Link> (&Statement->Checks);
  FreePool (Statement);
}

}  // namespace

// Releases a complete or partly parsed form set. Questions is an index of statements that the
// forms own, so only the array itself is freed. Pointers to forms, statements or op-codes of this
// form set are invalid afterwards.
VOID
BrowserFreeFormSet (BROWSER_FORMSET *FormSet)
{
  if (FormSet == NULL) {
    return;
  }
  while (!IsListEmpty (&FormSet->Forms)) {
    BROWSER_FORM *Form = BASE_CR (GetFirstNode (&FormSet->Forms), BROWSER_FORM, Link);
    while (!IsListEmpty (&Form->Statements)) {
      BROWSER_STATEMENT *Statement = BASE_CR (GetFirstNode (&Form->Statements), BROWSER_STATEMENT, Link);
      RemoveEntryList (&Statement->Link);
      FreeStatement (Statement);
    }
    RemoveEntryList (&Form->Link);
    FreePool (Form);
  }
  while (!IsListEmpty (&FormSet->GuidOpCodes)) {
    BROWSER_STATEMENT *Statement = BASE_CR (GetFirstNode (&FormSet->GuidOpCodes), BROWSER_STATEMENT, Link);
    RemoveEntryList (&Statement->Link);
    FreeStatement (Statement);
  }
  FreeList<BROWSER_VARSTORE_DECL, &BROWSER_VARSTORE_DECL::Link> (&FormSet->VarStores);
  FreeList<BROWSER_DEFAULT, &BROWSER_DEFAULT::Link> (&FormSet->DefaultStores);
  FreeList<BROWSER_CONDITION, &BROWSER_CONDITION::Link> (&FormSet->Conditions);
  FreePool (FormSet->Questions);
  FreePool (FormSet->Package);
  FreePool (FormSet);
}

// Form id 0 asks for the first form in IFR order, which exists in any form set that
// BrowserParseFormSet returned. NULL means that no form has the id.
BROWSER_FORM *
BrowserFindForm (BROWSER_FORMSET *FormSet, EFI_FORM_ID FormId)
{
  for (LIST_ENTRY *Link = GetFirstNode (&FormSet->Forms); !IsNull (&FormSet->Forms, Link);
       Link             = GetNextNode (&FormSet->Forms, Link)) {
    BROWSER_FORM *Form = BASE_CR (Link, BROWSER_FORM, Link);
    if (FormId == 0 || Form->FormId == FormId) {
      return Form;
    }
  }
  return NULL;
}

// Finds the first entry whose id is not below QuestionId, then checks that it is equal. With ids
// 3, 5, 5, 9 a search for 5 ends at position 1, the earlier duplicate in IFR order, and a search
// for 6 ends at 9 and gives NULL. Without questions the count is 0 and the array is not touched.
BROWSER_STATEMENT *
BrowserFindQuestion (BROWSER_FORMSET *FormSet, EFI_QUESTION_ID QuestionId)
{
  UINTN Low = 0, High = FormSet->QuestionCount;
  while (Low < High) {
    UINTN Middle = Low + (High - Low) / 2;
    if (FormSet->Questions[Middle]->QuestionId < QuestionId) {
      Low = Middle + 1;
    } else {
      High = Middle;
    }
  }
  return Low < FormSet->QuestionCount && FormSet->Questions[Low]->QuestionId == QuestionId ? FormSet->Questions[Low] : NULL;
}

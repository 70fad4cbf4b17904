// for %v in set | for %v run (start end [step]) ... endfor: the loops of a running script.
#include "shell/commands/standard/level1/Level1Frame.h"

#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// Runs the for and endfor lines of a script as a loop whose state hangs on the for line itself.
// The first pass checks the line, builds a record and stores it in the line's FlowData; later
// passes recognise the record by its signature and no longer look at the arguments. A pass gives
// the loop variable its next value in the script's LoopVariables. The endfor line just jumps back,
// so it is the for command that advances the loop, and in the end removes the record and moves the
// script out of the loop.
constexpr UINT32 kForSignature = 0x73494653;   // "SFIs"

// Held in the for line's FlowData while the loop runs; the set text and the variable name follow
// the fixed fields in the same allocation.
struct ForLoopState {
  // FlowData is cast to this type, and a record without this mark counts as none.
  UINT32   Signature;
  INTN     Current;
  // Inclusive: (1 3) runs with 1, 2 and 3.
  INTN     End;
  INTN     Step;           // 0: a set loop
  // Points into this allocation, like NextItem, so neither is freed on its own.
  CHAR16  *VariableName;
  CHAR16  *NextItem;       // into the set text; NULL for a numeric run
  // TRUE when the name was not in the list at set-up. An inner loop that reuses the name of an
  // outer one thus leaves the outer variable in place.
  BOOLEAN  RemoveVariableAtEnd;
};

// Names compare exactly, so %a and %A are two variables. The result still belongs to the list.
ShellLoopVariable *
ForVarFind (const CHAR16 *Name, LIST_ENTRY *List)
{
  for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
    ShellLoopVariable *Variable = BASE_CR (Link, ShellLoopVariable, Link);
    if (StrCmp (Variable->Name, Name) == 0) {
      return Variable;
    }
  }
  return NULL;
}

EFI_STATUS
ForVarSet (const CHAR16 *Name, const CHAR16 *Value, LIST_ENTRY *List)
{
  // Copied before anything is released, so a failed allocation leaves the old value in place.
  CHAR16 *Copy = (CHAR16 *)AllocateCopyPool (StrSize (Value), Value);
  if (Copy == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ShellLoopVariable *Variable = ForVarFind (Name, List);
  if (Variable != NULL) {
    FreePool (Variable->Value);
    Variable->Value = Copy;
    return EFI_SUCCESS;
  }
  Variable = (ShellLoopVariable *)AllocateZeroPool (sizeof (ShellLoopVariable));
  CHAR16 *NameCopy = (CHAR16 *)AllocateCopyPool (StrSize (Name), Name);
  // Either allocation may have failed, so each is released by itself; the list has not been
  // touched yet.
  if (Variable == NULL || NameCopy == NULL) {
    FreePool (Copy);
    if (Variable != NULL) {
      FreePool (Variable);
    }
    if (NameCopy != NULL) {
      FreePool (NameCopy);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  Variable->Name  = NameCopy;
  Variable->Value = Copy;
  InsertTailList (List, &Variable->Link);
  return EFI_SUCCESS;
}

VOID
ForVarRemove (const CHAR16 *Name, LIST_ENTRY *List)
{
  ShellLoopVariable *Variable = ForVarFind (Name, List);
  if (Variable != NULL) {
    // Unlinked while the record that holds the link still exists. A name that is not in the list
    // is no error.
    RemoveEntryList (&Variable->Link);
    FreePool (Variable->Name);
    FreePool (Variable->Value);
    FreePool (Variable);
  }
}

// At most six characters (before a blank) after an optional "-", the first a decimal digit.
BOOLEAN
ForIsValidNumber (const CHAR16 *Text)
{
  if (*Text == u'-') {
    Text++;
  }
  if (*Text < u'0' || *Text > u'9') {
    return FALSE;
  }
  // The sign is already passed, so "-123456" is accepted and "1234567" is not. The limit keeps the
  // value far from overflow when ForSignedNumber negates it.
  UINTN Length = 0;
  while (Text[Length] != u'\0' && Text[Length] != u' ') {
    Length++;
  }
  return Length <= 6;
}

// FALSE when the text is no number (9zzzzz would read as all ones, that is -1).
BOOLEAN
ForSignedNumber (const CHAR16 *Text, INTN *Number)
{
  BOOLEAN Negative = *Text == u'-';
  UINT64  Value    = 0;
  if (EFI_ERROR (ShellLibStringToUint64 (Negative ? Text + 1 : Text, &Value, FALSE, TRUE))) {
    return FALSE;
  }
  *Number = Negative ? -(INTN)Value : (INTN)Value;
  return TRUE;
}

// Reads one number at *Text (after blanks) into *Value; *Text moves past it.
BOOLEAN
ForReadNumber (const CHAR16 **Text, INTN *Value)
{
  while (**Text == u' ') {
    (*Text)++;
  }
  // The length test comes first and bounds what is converted. On failure *Text has already moved
  // past the blanks.
  if (!ForIsValidNumber (*Text) || !ForSignedNumber (*Text, Value)) {
    return FALSE;
  }
  // Stops on a blank or the terminator, by which ForParseRange tells a further number from the
  // end.
  while (**Text != u'\0' && **Text != u' ') {
    (*Text)++;
  }
  return TRUE;
}

BOOLEAN
ForHasWildcard (const CHAR16 *Word)
{
  for (; *Word != u'\0'; Word++) {
    if (*Word == u'*' || *Word == u'?' || *Word == u'[' || *Word == u']') {
      return TRUE;
    }
  }
  return FALSE;
}

// Appends one element to the set text: blank, quote, element, quote.
BOOLEAN
ForAppendElement (CHAR16 **Set, UINTN *Size, const CHAR16 *Element, BOOLEAN Quoted)
{
  // A word that came with its quotes needs just the blank. Either way the text grows in the form
  // that ForNext takes apart again.
  if (Quoted) {
    return ShellLibGrowAppend (Set, Size, u" ", 0) != NULL && ShellLibGrowAppend (Set, Size, Element, 0) != NULL;
  }
  return ShellLibGrowAppend (Set, Size, u" \"", 0) != NULL && ShellLibGrowAppend (Set, Size, Element, 0) != NULL &&
         ShellLibGrowAppend (Set, Size, u"\"", 0) != NULL;
}

// Builds the text of a set loop from the words after "in"; the caller frees it. NULL stands for a
// failed allocation, not for a pattern without matches.
CHAR16 *
ForBuildSet (CHAR16 **Argv, UINTN Argc)
{
  UINTN   Size = sizeof (CHAR16);
  CHAR16 *Set  = (CHAR16 *)AllocateZeroPool (Size);
  if (Set == NULL) {
    return NULL;
  }
  for (UINTN Index = 3; Index < Argc; Index++) {
    const CHAR16 *Word  = Argv[Index];
    BOOLEAN       Added = FALSE;
    BOOLEAN       Good  = TRUE;
    if (ForHasWildcard (Word)) {
      EFI_SHELL_FILE_INFO *List = NULL;
      if (!EFI_ERROR (ShellLibOpenFileList (Word, EFI_FILE_MODE_READ, &List)) && List != NULL) {
        for (LIST_ENTRY *Link = GetFirstNode (&List->Link); !IsNull (&List->Link, Link) && Good;
             Link             = GetNextNode (&List->Link, Link)) {
          Good  = ForAppendElement (&Set, &Size, BASE_CR (Link, EFI_SHELL_FILE_INFO, Link)->FullName, FALSE);
          Added = TRUE;
        }
        ShellLibFreeFileList (&List);
      }
    }
    // Reached by a plain word and by a pattern that matched nothing, which stays in the set as
    // written. The length test keeps a lone quote from counting as a quoted word.
    if (!Added && Good) {
      UINTN Length = StrLen (Word);
      Good         = ForAppendElement (&Set, &Size, Word, Length >= 2 && Word[0] == u'"' && Word[Length - 1] == u'"');
    }
    if (!Good) {
      if (Set != NULL) {
        FreePool (Set);
      }
      return NULL;
    }
  }
  return Set;
}

// A new record with room for the set text (or none) and the variable name.
ForLoopState *
ForNewState (const CHAR16 *Set, const CHAR16 *Name, LIST_ENTRY *Variables)
{
  // The size counts the terminator. A blank followed by "a" in quotes takes 5 characters or 10
  // bytes, so the name begins 5 characters after the fixed fields.
  UINTN SetSize  = Set != NULL ? StrSize (Set) : 0;
  auto *State    = (ForLoopState *)AllocateZeroPool (sizeof (ForLoopState) + SetSize + StrSize (Name));
  if (State == NULL) {
    return NULL;
  }
  CHAR16 *Texts       = (CHAR16 *)(State + 1);
  State->Signature    = kForSignature;
  State->VariableName = Texts + SetSize / sizeof (CHAR16);
  if (Set != NULL) {
    CopyMem (Texts, Set, SetSize);
    State->NextItem = Texts;
  }
  CopyMem (State->VariableName, Name, StrSize (Name));
  // Must be asked before the first ForVarSet, which would put the name in the list.
  State->RemoveVariableAtEnd = ForVarFind (Name, Variables) == NULL;
  return State;
}

// Parses "(start end [step])" into State; FALSE for a malformed range.
BOOLEAN
ForParseRange (CHAR16 *Range, ForLoopState *State)
{
  if (Range[0] != u'(') {
    return FALSE;
  }
  CHAR16 *Close = NULL;
  // The first ")" closes the range, and nothing but blanks may follow it.
  for (CHAR16 *Walker = Range; *Walker != u'\0'; Walker++) {
    if (*Walker == u')') {
      Close = Walker;
      break;
    }
  }
  if (Close == NULL) {
    return FALSE;
  }
  for (CHAR16 *Walker = Close + 1; *Walker != u'\0'; Walker++) {
    if (*Walker != u' ') {
      return FALSE;
    }
  }
  *Close            = u'\0';
  // The ")" has become a terminator, so the reading below stops there. This changes the caller's
  // text.
  const CHAR16 *Text = Range + 1;
  INTN          Current;
  INTN          End;
  if (!ForReadNumber (&Text, &Current) || *Text != u' ' || !ForReadNumber (&Text, &End)) {
    return FALSE;
  }
  // Without a step the loop counts towards End: (3 1) gives 3, 2, 1. Equal bounds get -1, and (4
  // 4) still runs once, as 4 is inside and 3 is not.
  INTN Step = Current < End ? 1 : -1;
  while (*Text == u' ') {
    Text++;
  }
  if (*Text != u'\0') {
    // A step of 0 would never reach the end (and marks a set loop).
    if (!ForReadNumber (&Text, &Step) || Step == 0) {
      return FALSE;
    }
    while (*Text == u' ') {
      Text++;
    }
    if (*Text != u'\0') {
      return FALSE;
    }
  }
  // Stored after the whole range is accepted, so a malformed one leaves State untouched.
  State->Current = Current;
  State->End     = End;
  State->Step    = Step;
  return TRUE;
}

// Sets up the loop of the current line; SHELL_SUCCESS with the record attached.
SHELL_STATUS
ForSetUp (ShellScriptFile *Script, CHAR16 **Argv, UINTN Argc)
{
  // A check that the loop is closed. The script must still be on the for line afterwards, because
  // the record is attached to CurrentLine below.
  if (!ScriptMoveToTag (ScriptStep::Next, u"endfor", u"for", NULL, Script, TRUE, TRUE, FALSE)) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"EndFor", u"For", Level1LineNumber ());
    return SHELL_DEVICE_ERROR;
  }
  if (!Level1CheckBlock (Script)) {
    return SHELL_DEVICE_ERROR;
  }
  const CHAR16 *Name = Argv[1];
  // Exactly "%" and one ASCII letter: "%a" passes, "%1" and "%ab" do not.
  if (StrLen (Name) != 2 || Name[0] != u'%' ||
      !((Name[1] >= u'a' && Name[1] <= u'z') || (Name[1] >= u'A' && Name[1] <= u'Z'))) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_BAD_INDEXVAR, Level1HiiHandle, Name);
    return SHELL_INVALID_PARAMETER;
  }
  if (Level1WordIs (Argv[2], u"in")) {
    CHAR16 *Set = ForBuildSet (Argv, Argc);
    if (Set == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    ForLoopState *State = ForNewState (Set, Name, &Script->LoopVariables);
    FreePool (Set);
    if (State == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    Script->CurrentLine->FlowData = State;
    return SHELL_SUCCESS;
  }
  if (!Level1WordIs (Argv[2], u"run")) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_BAD_ARGUMENT_LINE, Level1HiiHandle, Argv[2], Level1LineNumber ());
    return SHELL_INVALID_PARAMETER;
  }
  CHAR16 *Range = NULL;
  UINTN   Size  = 0;
  for (UINTN Index = 3; Index < Argc; Index++) {
    if (Index + 1 < Argc && StrStr (Argv[Index], u")") != NULL) {
      if (Range != NULL) {
        FreePool (Range);
      }
      return SHELL_INVALID_PARAMETER;
    }
    // Joins the split words again with one blank between them: "(1", "5", "2)" becomes "(1 5 2)".
    // ShellCommandRunFor has made sure of four words, so Range is not NULL after the loop.
    if ((Index > 3 && ShellLibGrowAppend (&Range, &Size, u" ", 0) == NULL) ||
        ShellLibGrowAppend (&Range, &Size, Argv[Index], 0) == NULL) {
      if (Range != NULL) {
        FreePool (Range);
      }
      return SHELL_OUT_OF_RESOURCES;
    }
  }
  ForLoopState *State = ForNewState (NULL, Name, &Script->LoopVariables);
  if (State == NULL) {
    FreePool (Range);
    return SHELL_OUT_OF_RESOURCES;
  }
  // ForParseRange cuts the text at the ")", so the message needs a copy taken before. If the copy
  // fails, the range is not parsed and Range itself is still whole.
  CHAR16 *Shown = (CHAR16 *)AllocateCopyPool (StrSize (Range), Range);
  BOOLEAN Good  = Shown != NULL && ForParseRange (Range, State);
  if (!Good) {
    // A malformed range attaches no record, so the next run of the line starts afresh.
    ShellLibPrintHii (-1, -1, NULL, STR_L1_BAD_ARGUMENT_LINE, Level1HiiHandle, Shown != NULL ? Shown : Range,
                      Level1LineNumber ());
    FreePool (State);
  } else {
    Script->CurrentLine->FlowData = State;
  }
  if (Shown != NULL) {
    FreePool (Shown);
  }
  FreePool (Range);
  return Good ? SHELL_SUCCESS : SHELL_INVALID_PARAMETER;
}

// Takes the script out of the loop and frees State, which the caller must not use afterwards.
SHELL_STATUS
ForEnd (ShellScriptFile *Script, ForLoopState *State)
{
  // Cleared while CurrentLine is still the for line, as the move below changes it. A later arrival
  // at this line, say from an outer loop, then sets the loop up anew.
  Script->CurrentLine->FlowData = NULL;
  SHELL_STATUS Result           = SHELL_SUCCESS;
  if (!ScriptMoveToTag (ScriptStep::Next, u"endfor", u"for", NULL, Script, TRUE, FALSE, FALSE)) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"EndFor", u"For", Level1LineNumber ());
    Result = SHELL_DEVICE_ERROR;
  }
  // VariableName lies inside State, so the variable is removed before State is freed.
  if (State->RemoveVariableAtEnd) {
    ForVarRemove (State->VariableName, &Script->LoopVariables);
  }
  FreePool (State);
  return Result;
}

// Gives the loop variable its next value, or ends the loop.
SHELL_STATUS
ForNext (ShellScriptFile *Script, ForLoopState *State, BOOLEAN FirstPass)
{
  ShellScriptLine *Line = Script->CurrentLine;
  // A set loop goes back to its first element, which lies directly after the fixed fields.
  if (Line->ResetFlag) {
    if (State->Step == 0) {
      State->NextItem = (CHAR16 *)(State + 1);
    }
    FirstPass       = TRUE;
    Line->ResetFlag = FALSE;
  }
  if (State->Step == 0) {
    CHAR16 *Item = State->NextItem;
    if (Item == NULL || *Item == u'\0') {
      return ForEnd (Script, State);
    }
    if (*Item == u' ') {
      Item++;
    }
    if (*Item == u'"') {
      Item++;
    }
    // With the set text "a" "b c", the first pass finds End at the quote after a, so Count is 1
    // and NextItem becomes the blank. The second finds no further separator: End is the
    // terminator, Count is 4 with the closing quote, and the loop below trims that quote to leave
    // b c. The third pass meets the terminator and ends the loop.
    CHAR16 *End = StrStr (Item, u"\" \"");
    if (End == NULL) {
      End = Item + StrLen (Item);
    }
    UINTN   Count   = (UINTN)(End - Item);
    CHAR16 *Element = (CHAR16 *)AllocateZeroPool ((Count + 1) * sizeof (CHAR16));
    if (Element == NULL) {
      return SHELL_OUT_OF_RESOURCES;
    }
    CopyMem (Element, Item, Count * sizeof (CHAR16));
    while (Count > 0 && Element[Count - 1] == u'"') {
      Element[--Count] = u'\0';
    }
    EFI_STATUS Status = ForVarSet (State->VariableName, Element, &Script->LoopVariables);
    FreePool (Element);
    State->NextItem = *End == u'"' ? End + 1 : End;
    return EFI_ERROR (Status) ? SHELL_OUT_OF_RESOURCES : SHELL_SUCCESS;
  }
  // The first pass must use the start value itself. With (1 10 4) the passes see 1, 5 and 9, and
  // 13 ends the loop.
  if (!FirstPass) {
    State->Current += State->Step;
  }
  // A 64-bit number takes at most 20 characters with its sign, so it fits.
  CHAR16 Text[50];
  UnicodeFormatPrintArgs (Text, sizeof (Text), u"%ld", PrintArguments ((INT64)State->Current));
  if (EFI_ERROR (ForVarSet (State->VariableName, Text, &Script->LoopVariables))) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Tested after the variable is set, so a variable that existed before the loop keeps the first
  // value beyond End. A step that leads away from End, as in (1 5 -1), ends the loop before its
  // body has run.
  BOOLEAN Inside = State->Step > 0 ? State->Current <= State->End : State->Current >= State->End;
  return Inside ? SHELL_SUCCESS : ForEnd (Script, State);
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunFor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  ShellLibReinitialize ();
  ShellCmdLibInitialize ();
  if (!Level1InScript ()) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_SCRIPT, Level1HiiHandle, u"for");
    return SHELL_UNSUPPORTED;
  }
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = gEfiShellParametersProtocol;
  if (Parameters == NULL || Parameters->Argc < 4) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_FEW, Level1HiiHandle, u"for");
    return SHELL_INVALID_PARAMETER;
  }
  ShellScriptFile *Script = ShellCmdGetCurrentScript ();
  // The list head is no line, so no FlowData may be read through it.
  if (Script == NULL || Script->CurrentLine == NULL || &Script->CurrentLine->Link == &Script->LineList) {
    return SHELL_UNSUPPORTED;
  }
  BOOLEAN FirstPass = FALSE;
  auto   *State     = (ForLoopState *)Script->CurrentLine->FlowData;
  if (State == NULL || State->Signature != kForSignature) {
    SHELL_STATUS Result = ForSetUp (Script, Parameters->Argv, Parameters->Argc);
    if (Result != SHELL_SUCCESS) {
      return Result;
    }
    // Read again, because ForSetUp hands the record over through the line and not as a result.
    State     = (ForLoopState *)Script->CurrentLine->FlowData;
    FirstPass = TRUE;
  }
  return ForNext (Script, State, FirstPass);
}

// Jumps back to the matching for line and changes nothing of the loop; the next value and the end
// are left to ForNext.
SHELL_STATUS EFIAPI
ShellCommandRunEndFor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  ShellCmdLibInitialize ();
  if (!Level1InScript ()) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_SCRIPT, Level1HiiHandle, u"endfor");
    return SHELL_UNSUPPORTED;
  }
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = gEfiShellParametersProtocol;
  if (Parameters != NULL && Parameters->Argc > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_MANY, Level1HiiHandle, u"endfor");
    return SHELL_INVALID_PARAMETER;
  }
  if (!ScriptMoveToTag (ScriptStep::Previous, u"for", u"endfor", NULL, ShellCmdGetCurrentScript (), FALSE, FALSE,
                        FALSE)) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"For", u"EndFor", Level1LineNumber ());
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// goto label; if [/i] [/s] condition then; else; endif: the jumps of a running script.
#include "shell/commands/standard/level1/Level1Frame.h"

#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// Decides where a running script continues after goto, if, else and endif, by moving the script's
// current line. For an if, IfRun splits the words at "or", "and" and "then", IfEvaluate judges the
// statements between them, and a FALSE result sends the script past the matching else or endif. A
// TRUE result lets the script run on until it meets the else, whose command jumps to the endif.
// Nothing is remembered between these commands: else and endif find their if again by searching
// the script's lines.
constexpr ShellOptionItem mNoOptions[] = {
  { nullptr, ShellOptionFlag },
};

// Text begins with Word (any letter case): *Text moves past it and the blanks after it.
BOOLEAN
IfIsNextFragment (const CHAR16 **Text, const CHAR16 *Word)
{
  UINTN Length = StrLen (Word);
  // A shorter text cannot match, and leaving here keeps the copy below from reading past its end.
  if (StrnLenS (*Text, Length + 1) < Length) {
    return FALSE;
  }
  // Level1Collate gets whole strings, so the beginning is cut out first. For "isint" the word
  // "isint(5)" matches and *Text is left at "(5)". A failed allocation reads as no match.
  CHAR16 *Copy = (CHAR16 *)AllocateZeroPool ((Length + 1) * sizeof (CHAR16));
  if (Copy == NULL) {
    return FALSE;
  }
  CopyMem (Copy, *Text, Length * sizeof (CHAR16));
  BOOLEAN Match = Level1Collate (Copy, Word) == 0;
  FreePool (Copy);
  if (Match) {
    *Text += Length;
    while (**Text == u' ') {
      (*Text)++;
    }
  }
  return Match;
}

// A number for the comparisons and isint: decimal, hexadecimal, with an optional leading "-".
BOOLEAN
IfIsNumber (const CHAR16 *Text)
{
  return ShellLibIsNumber (Text[0] == u'-' ? Text + 1 : Text, FALSE);
}

// The text between "(" at the start of Text and its last ")" (the word's end); NULL when the
// word has no such form. The caller frees it.
CHAR16 *
IfParenthesised (const CHAR16 *Text, BOOLEAN CloseAtEnd)
{
  if (Text[0] != u'(') {
    return NULL;
  }
  // With CloseAtEnd the name may itself hold parentheses: "(a(1).txt)" gives "a(1).txt". Otherwise
  // the first ")" closes it.
  const CHAR16 *Close = NULL;
  if (CloseAtEnd) {
    UINTN Length = StrLen (Text);
    if (Length < 2 || Text[Length - 1] != u')') {
      return NULL;
    }
    Close = Text + Length - 1;
  } else {
    for (const CHAR16 *Walker = Text + 1; *Walker != u'\0'; Walker++) {
      if (*Walker == u')') {
        Close = Walker;
        break;
      }
    }
    if (Close == NULL) {
      return NULL;
    }
  }
  // Both parentheses are left out: in "(ab)" Close is 3 characters on and Count is 2. "()" gives
  // an empty text, not NULL; NULL can also mean a failed allocation.
  UINTN   Count  = (UINTN)(Close - Text - 1);
  CHAR16 *Inside = (CHAR16 *)AllocateZeroPool ((Count + 1) * sizeof (CHAR16));
  if (Inside != NULL) {
    CopyMem (Inside, Text + 1, Count * sizeof (CHAR16));
  }
  return Inside;
}

// What the statements of one if line share. Argv is borrowed from the shell's parameters and is
// not freed here.
struct IfState {
  CHAR16 **Argv;
  // Affects comparisons of text; numbers are compared without it.
  BOOLEAN  CaseInsensitive;
  // Makes operands that look like numbers compare as text too.
  BOOLEAN  StringMode;
};

// One side of a comparison in new pool memory: the word, or for efierror(n), pierror(n) and
// oemerror(n) their number's text. NULL (after message 11) for a malformed function.
CHAR16 *
IfOperand (const CHAR16 *Word, BOOLEAN *IsFunction)
{
  static const struct {
    const CHAR16 *Name;
    UINT64        Bits;
  } Functions[] = {
    { u"efierror", 1ULL << 63 },
    { u"pierror", (1ULL << 63) | (1ULL << 61) },
    { u"oemerror", (1ULL << 63) | (1ULL << 62) },
  };
  *IsFunction = FALSE;
  for (const auto &Function : Functions) {
    const CHAR16 *Rest = Word;
    if (!IfIsNextFragment (&Rest, Function.Name)) {
      continue;
    }
    *IsFunction    = TRUE;
    CHAR16 *Inside = IfParenthesised (Rest, FALSE);
    // A word that begins with a function's name is held to that form and does not fall back to
    // plain text. *IsFunction is already TRUE here, so the caller knows the form even when it gets
    // NULL.
    if (Inside == NULL || !IfIsNumber (Inside)) {
      ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_ANALYZING, Level1HiiHandle, Function.Name);
      if (Inside != NULL) {
        FreePool (Inside);
      }
      return NULL;
    }
    UINT64 Value = (UINT64)ShellLibStringToUintn (Inside) | Function.Bits;
    FreePool (Inside);
    constexpr UINTN kChars = 16;
    CHAR16         *Text   = (CHAR16 *)AllocateZeroPool (kChars * sizeof (CHAR16));
    if (Text != NULL) {
      UnicodeFormatPrintArgs (Text, kChars * sizeof (CHAR16), u"0x%X", PrintArguments ((UINT32)Value));
    }
    return Text;
  }
  // Copied so that the caller can free an operand without knowing its form.
  return (CHAR16 *)AllocateCopyPool (StrSize (Word), Word);
}

// Expects text that IfIsNumber accepts. The sign is taken off before the conversion and applied to
// its result.
INT64
IfNumber (const CHAR16 *Text)
{
  if (Text[0] == u'-') {
    return -(INT64)ShellLibStringToUintn (Text + 1);
  }
  return (INT64)ShellLibStringToUintn (Text);
}

// The operators that begin with U compare numbers as unsigned. None marks a word that is no
// operator and never holds.
enum class IfOperator { None, Gt, Lt, Eq, Ne, Ge, Le, Ugt, Ult, Uge, Ule };

// Sign is negative, zero or positive, as from StrCmp. Equal operands are neither less nor greater,
// so Uge and Ule are the opposites of Ult and Ugt and need no flag of their own.
BOOLEAN
IfApply (IfOperator Operator, INTN Sign, BOOLEAN UnsignedLess, BOOLEAN UnsignedGreater)
{
  switch (Operator) {
    case IfOperator::Gt: return Sign > 0;
    case IfOperator::Lt: return Sign < 0;
    case IfOperator::Eq: return Sign == 0;
    case IfOperator::Ne: return Sign != 0;
    case IfOperator::Ge: return Sign >= 0;
    case IfOperator::Le: return Sign <= 0;
    case IfOperator::Ugt: return UnsignedGreater;
    case IfOperator::Ult: return UnsignedLess;
    case IfOperator::Uge: return !UnsignedLess;
    case IfOperator::Ule: return !UnsignedGreater;
    default: return FALSE;
  }
}

// Compares words Start, Start+1, Start+2 (End is the statement's last word).
BOOLEAN
IfCompare (const IfState &State, UINTN Start, UINTN End, BOOLEAN *Result)
{
  // Operand, operator and operand need three words. Leaving here also keeps Start + 2 inside the
  // statement for the reads below.
  if (Start + 1 >= End) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_ANALYZING, Level1HiiHandle, State.Argv[Start]);
    return FALSE;
  }
  BOOLEAN Function = FALSE;
  CHAR16 *Left     = IfOperand (State.Argv[Start], &Function);
  BOOLEAN Good     = Left != NULL;
  // Function still describes the left side here. Reading the right side overwrites it, so this
  // test must stay before that.
  if (!Function && Start + 2 != End) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_IN, Level1HiiHandle, State.Argv[Start + 2]);
    Good = FALSE;
  }
  static const struct {
    const CHAR16 *Name;
    IfOperator    Operator;
  } Operators[] = {
    { u"gt", IfOperator::Gt },   { u"lt", IfOperator::Lt },   { u"eq", IfOperator::Eq },
    { u"ne", IfOperator::Ne },   { u"ge", IfOperator::Ge },   { u"le", IfOperator::Le },
    { u"==", IfOperator::Eq },   { u"ugt", IfOperator::Ugt }, { u"ult", IfOperator::Ult },
    { u"uge", IfOperator::Uge }, { u"ule", IfOperator::Ule },
  };
  IfOperator Operator = IfOperator::None;
  // The beginning of the word decides. No name in the table begins another one, so their order
  // does not matter; a new name that breaks this would have to stand after the longer one.
  for (const auto &Entry : Operators) {
    const CHAR16 *Rest = State.Argv[Start + 1];
    if (IfIsNextFragment (&Rest, Entry.Name)) {
      Operator = Entry.Operator;
      break;
    }
  }
  if (Operator == IfOperator::None) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_OPERATOR, Level1HiiHandle, State.Argv[Start + 1]);
    Good = FALSE;
  }
  // Read even when an error is already known; both texts are freed at the end in either case.
  CHAR16 *Right = IfOperand (State.Argv[Start + 2], &Function);
  Good          = Good && Right != NULL;
  // "0x" without digits is a number cut short, not 0.
  const CHAR16 *Operands[] = { Left, Right };
  for (const CHAR16 *Operand : Operands) {
    // Good is tested first, because it is FALSE when an operand is NULL.
    if (Good && !State.StringMode && Level1IsIncompleteNumber (Operand)) {
      ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_ANALYZING, Level1HiiHandle, Operand);
      Good = FALSE;
    }
  }
  if (Good) {
    // One operand that is no number makes the whole comparison textual. "10 gt 9" holds as
    // numbers, but with /s it does not, since the character 1 sorts before 9.
    if (!State.StringMode && IfIsNumber (Left) && IfIsNumber (Right)) {
      INT64 Value1 = IfNumber (Left);
      INT64 Value2 = IfNumber (Right);
      // The same 64 bits are compared in two ways. As signed, -1 is below 1; as unsigned it is
      // 18446744073709551615, so "-1 lt 1" and "-1 ugt 1" both hold.
      INTN  Sign   = Value1 < Value2 ? -1 : (Value1 > Value2 ? 1 : 0);
      *Result      = IfApply (Operator, Sign, (UINT64)Value1 < (UINT64)Value2, (UINT64)Value1 > (UINT64)Value2);
    } else {
      // Text has no separate unsigned order, so ugt gives the same answer as gt here, and likewise
      // for the others.
      INTN Sign = State.CaseInsensitive ? Level1Collate (Left, Right) : StrCmp (Left, Right);
      *Result   = IfApply (Operator, Sign, Sign < 0, Sign > 0);
    }
  }
  if (Left != NULL) {
    FreePool (Left);
  }
  if (Right != NULL) {
    FreePool (Right);
  }
  return Good;
}

// Reads the name given to isint, available or profile. On success the caller frees *Name; on
// failure the message is already printed.
BOOLEAN
IfFunctionWithName (const CHAR16 *Rest, const CHAR16 *MessageName, CHAR16 **Name)
{
  *Name = IfParenthesised (Rest, TRUE);
  if (*Name == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_ANALYZING, Level1HiiHandle, MessageName);
    return FALSE;
  }
  return TRUE;
}

BOOLEAN
IfProfileIsSet (const CHAR16 *Name)
{
  const CHAR16 *Profiles = ShellLibGetEnv (u"profiles");
  if (Profiles == NULL || Name[0] == u'\0') {
    return FALSE;
  }
  const CHAR16 *Found = StrStr (Profiles, Name);
  // A match at the very start has no character before it, and Found[-1] would lie outside the
  // text.
  if (Found == NULL || Found == Profiles) {
    return FALSE;
  }
  // Both neighbours must be semicolons, so "work" is not accepted from ";network;".
  return Found[-1] == u';' && Found[StrLen (Name)] == u';';
}

// Tries the name as it is given first, and the search path after that.
BOOLEAN
IfAvailable (const CHAR16 *Name)
{
  if (ShellLibIsFile (Name) == EFI_SUCCESS) {
    return TRUE;
  }
  CHAR16 *Found = ShellLibFindFileOnPath (Name);
  if (Found == NULL) {
    return FALSE;
  }
  // What the search found is tested again, so that it counts just when it is a file.
  BOOLEAN Available = ShellLibIsFile (Found) == EFI_SUCCESS;
  FreePool (Found);
  return Available;
}

// Evaluates words Start..End; FALSE after the messages of a malformed statement.
BOOLEAN
IfEvaluate (const IfState &State, UINTN Start, UINTN End, BOOLEAN *Result)
{
  if (Start > End) {
    return FALSE;
  }
  const CHAR16 *Word   = State.Argv[Start];
  BOOLEAN       Negate = IfIsNextFragment (&Word, u"not");
  // "not" is a word of its own, so the test itself is read from the next word.
  if (Negate) {
    Start++;
    if (Start > End) {
      ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_ANALYZING, Level1HiiHandle, State.Argv[Start - 1]);
      return FALSE;
    }
    Word = State.Argv[Start];
  }
  BOOLEAN Value = FALSE;
  // Stays NULL for a comparison. The other tests put a text of their own here, which is freed at
  // the common end.
  CHAR16 *Name  = NULL;
  if (IfIsNextFragment (&Word, u"isint")) {
    if (!IfFunctionWithName (Word, u"isint", &Name)) {
      return FALSE;
    }
    Value = IfIsNumber (Name);
  } else if (IfIsNextFragment (&Word, u"exists") || IfIsNextFragment (&Word, u"exist")) {
    // "exists" is tried before "exist": the shorter name also matches "exists(a)" and would leave
    // "s(a)", which has no parenthesis at its start.
    Name = IfParenthesised (Word, TRUE);
    if (Name == NULL) {
      // Without parentheses the word must stand alone with exactly one word after it, as in "exist
      // a.txt".
      if (Word[0] != u'\0' || Start + 1 != End) {
        ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_ANALYZING, Level1HiiHandle, u"exist(s)");
        return FALSE;
      }
      // Copied although Argv already holds it, because the common end frees Name.
      Name = (CHAR16 *)AllocateCopyPool (StrSize (State.Argv[End]), State.Argv[End]);
      if (Name == NULL) {
        return FALSE;
      }
    }
    Value = ShellLibFileExists (Name) == EFI_SUCCESS;
  } else if (IfIsNextFragment (&Word, u"available")) {
    if (!IfFunctionWithName (Word, u"available", &Name)) {
      return FALSE;
    }
    Value = IfAvailable (Name);
  } else if (IfIsNextFragment (&Word, u"profile")) {
    if (!IfFunctionWithName (Word, u"profile", &Name)) {
      return FALSE;
    }
    Value = IfProfileIsSet (Name);
  } else if (!IfCompare (State, Start, End, &Value)) {
    return FALSE;
  }
  if (Name != NULL) {
    FreePool (Name);
  }
  *Result = Negate ? !Value : Value;
  return TRUE;
}

// Moves a script with a FALSE condition past its else or endif.
BOOLEAN
IfSkipToElseOrEndif (ShellScriptFile *Script)
{
  if (Script == NULL || Script->CurrentLine == NULL || &Script->CurrentLine->Link == &Script->LineList) {
    return FALSE;
  }
  // Count is the number of open if lines, this one included. For the lines if, if, else, endif,
  // else it goes from 1 to 2, ignores the inner else, returns to 1 at the endif and reaches 0 at
  // the last else, which belongs to this if.
  UINTN Count = 1;
  for (LIST_ENTRY *Link = GetNextNode (&Script->LineList, &Script->CurrentLine->Link); Link != &Script->LineList;
       Link             = GetNextNode (&Script->LineList, Link)) {
    CHAR16 *Word = Level1FirstWord (BASE_CR (Link, ShellScriptLine, Link)->Text);
    if (Word == NULL) {
      continue;
    }
    if (Level1WordIs (Word, u"If")) {
      Count++;
    } else if (Count == 1 && Level1WordIs (Word, u"else")) {
      Count = 0;
    } else if (Level1WordIs (Word, u"endif")) {
      Count--;
    }
    FreePool (Word);
    if (Count == 0) {
      // The script goes to the line after the else: on the else itself, ShellCommandRunElse would
      // jump on to the endif and skip the branch. If no line follows, CurrentLine stands for the
      // list head, the form that the test at the start recognises.
      Script->CurrentLine = BASE_CR (GetNextNode (&Script->LineList, Link), ShellScriptLine, Link);
      return TRUE;
    }
  }
  // The lines ran out, and CurrentLine has not been changed.
  return FALSE;
}

SHELL_STATUS
IfRun (CHAR16 **Argv, UINTN Argc)
{
  ShellScriptFile *Script = ShellCmdGetCurrentScript ();
  // Checked before the condition is read, so an if without its endif is reported whatever the
  // condition says. The script has to stay on the if line, from which IfSkipToElseOrEndif starts.
  if (!ScriptMoveToTag (ScriptStep::Next, u"endif", u"if", NULL, Script, TRUE, TRUE, FALSE)) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"EndIf", u"If", Level1LineNumber ());
    return SHELL_DEVICE_ERROR;
  }
  if (!Level1CheckBlock (Script)) {
    return SHELL_DEVICE_ERROR;
  }
  ShellLibReinitialize ();
  IfState State = { Argv, FALSE, FALSE };
  UINTN   Index = 1;
  for (UINTN Word = 1; Word <= 3 && Word < Argc; Word++) {
    if (Word == 3 && Argc <= 3) {
      break;
    }
    State.CaseInsensitive = State.CaseInsensitive || Level1WordIs (Argv[Word], u"/i");
    State.StringMode      = State.StringMode || Level1WordIs (Argv[Word], u"/s");
  }
  // Steps over the flags: in "if /i /s a == b then" the condition begins at word 3.
  Index += (State.CaseInsensitive ? 1 : 0) + (State.StringMode ? 1 : 0);
  // The word that joins the next statement to Value. Statements are combined from left to right
  // without precedence, so "a or b and c" means "(a or b) and c"; with a TRUE and c FALSE that is
  // FALSE.
  enum { OpNone, OpOr, OpAnd } Operator = OpNone;
  BOOLEAN Value = FALSE;
  while (Index < Argc) {
    if (Level1WordIs (Argv[Index], u"then")) {
      if (Operator != OpNone && Index > 0 && !Level1WordIs (Argv[Index - 1], u"then") &&
          (Level1WordIs (Argv[Index - 1], u"or") || Level1WordIs (Argv[Index - 1], u"and"))) {
        // "a == b and then": the "and" joins nothing.
        ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_ANALYZING, Level1HiiHandle, Argv[Index - 1]);
        return SHELL_INVALID_PARAMETER;
      }
      if (Index + 1 != Argc) {
        ShellLibPrintHii (-1, -1, NULL, STR_L1_THEN_FOLLOWED, Level1HiiHandle, u"if");
        return SHELL_INVALID_PARAMETER;
      }
      // A TRUE condition needs no move, as the branch begins on the line after the if.
      if (!Value && !IfSkipToElseOrEndif (Script)) {
        ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_AFTER, Level1HiiHandle, u"if", Argv[Index]);
        return SHELL_INVALID_PARAMETER;
      }
      return SHELL_SUCCESS;
    }
    // In "if a == b or c == d then" the first statement is words 1 to 3, and Terminator stops at
    // word 4, the "or".
    UINTN Terminator = Index;
    while (Terminator < Argc && !Level1WordIs (Argv[Terminator], u"or") && !Level1WordIs (Argv[Terminator], u"and") &&
           !Level1WordIs (Argv[Terminator], u"then")) {
      Terminator++;
    }
    if (Terminator == Argc) {
      ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"Then", u"If", Level1LineNumber ());
      return SHELL_INVALID_PARAMETER;
    }
    BOOLEAN Result = FALSE;
    // An empty statement, as between the two words of "or or", gets its message here; IfEvaluate
    // reports on the statements it reads.
    if (Terminator == Index || !IfEvaluate (State, Index, Terminator - 1, &Result)) {
      if (Terminator == Index) {
        ShellLibPrintHii (-1, -1, NULL, STR_L1_SYNTAX_ANALYZING, Level1HiiHandle, Argv[Index]);
      }
      return SHELL_INVALID_PARAMETER;
    }
    // Every statement is read, also after a value that decides the line, so that a malformed
    // rest ("a == b and", "a == a or x") is an error and not passed over.
    Value = Operator == OpNone ? Result : (Operator == OpOr ? (Value || Result) : (Value && Result));
    // A joining word is stepped over. "then" is not, so the next round of the loop meets it and
    // finishes the line.
    if (Level1WordIs (Argv[Terminator], u"or")) {
      Operator = OpOr;
      Index    = Terminator + 1;
    } else if (Level1WordIs (Argv[Terminator], u"and")) {
      Operator = OpAnd;
      Index    = Terminator + 1;
    } else {
      Index = Terminator;
    }
  }
  // An "or" or "and" that ends the line leaves the condition without its "then".
  ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"Then", u"If", Level1LineNumber ());
  return SHELL_INVALID_PARAMETER;
}

}  // namespace

// Jumps to the line of a label, which is the argument with a colon put in front.
SHELL_STATUS EFIAPI
ShellCommandRunGoto (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  ShellLibReinitialize ();
  ShellCmdLibInitialize ();
  if (!Level1InScript ()) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_SCRIPT, Level1HiiHandle, u"Goto");
    return SHELL_UNSUPPORTED;
  }
  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  EFI_STATUS          Status  = ShellLibParseCommandLine (mNoOptions, &Package, &Problem, FALSE);
  if (EFI_ERROR (Status)) {
    // Problem holds the word that was not understood. It is pool memory and is freed below
    // whatever the status was.
    if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_L1_UNKNOWN_FLAG, Level1HiiHandle, u"goto", Problem);
    }
    if (Problem != NULL) {
      FreePool (Problem);
    }
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  // The command's own name is positional 0, so a single label makes a count of 2.
  UINTN        Count  = ShellLibGetPositionalCount (Package);
  if (Count > 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_MANY, Level1HiiHandle, u"goto");
    Result = SHELL_INVALID_PARAMETER;
  } else if (Count < 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_FEW, Level1HiiHandle, u"goto");
    Result = SHELL_INVALID_PARAMETER;
  } else {
    const CHAR16 *Argument = ShellLibGetPositional (Package, 1);
    // StrSize covers the label with its terminator, and the extra character is the colon: "end"
    // needs 8 bytes and gets 10, enough for ":end".
    UINTN         Size     = StrSize (Argument) + sizeof (CHAR16);
    CHAR16       *Label    = (CHAR16 *)AllocateZeroPool (Size);
    if (Label == NULL) {
      Result = SHELL_OUT_OF_RESOURCES;
    } else {
      Label[0] = u':';
      // StrCatS takes the room in characters, not in bytes.
      StrCatS (Label, Size / sizeof (CHAR16), Argument);
      if (!ScriptMoveToTag (ScriptStep::Next, u"endfor", u"for", Label, ShellCmdGetCurrentScript (), FALSE, FALSE,
                            TRUE)) {
        ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, Label, u"Goto", Level1LineNumber ());
        Result = SHELL_NOT_FOUND;
      }
      FreePool (Label);
    }
  }
  // The usage errors come through here too, so the package is freed on each path after a
  // successful parse.
  ShellLibFreeOptionPackage (Package);
  return Result;
}

// Makes sure that a script is running and that there are enough words, then leaves the line to
// IfRun.
SHELL_STATUS EFIAPI
ShellCommandRunIf (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  ShellCmdLibInitialize ();
  if (!Level1InScript ()) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_SCRIPT, Level1HiiHandle, u"if");
    return SHELL_UNSUPPORTED;
  }
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = gEfiShellParametersProtocol;
  if (Parameters == NULL || Parameters->Argc < 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_FEW, Level1HiiHandle, u"if");
    return SHELL_INVALID_PARAMETER;
  }
  return IfRun (Parameters->Argv, Parameters->Argc);
}

// Reached when the TRUE branch has run, because a FALSE condition moves the script past the else
// line. The lines from here to the endif are therefore skipped.
SHELL_STATUS EFIAPI
ShellCommandRunElse (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  ShellCmdLibInitialize ();
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = gEfiShellParametersProtocol;
  if (Parameters != NULL && Parameters->Argc > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_MANY, Level1HiiHandle, u"if");
    return SHELL_INVALID_PARAMETER;
  }
  if (!Level1InScript ()) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_SCRIPT, Level1HiiHandle, u"Else");
    return SHELL_UNSUPPORTED;
  }
  ShellScriptFile *Script = ShellCmdGetCurrentScript ();
  // Both searches look backwards for the if and must leave the script on the else line, where the
  // next search starts. The first accounts for inner endif lines on the way, the second for other
  // else lines.
  if (!ScriptMoveToTag (ScriptStep::Previous, u"if", u"endif", NULL, Script, FALSE, TRUE, FALSE) ||
      !ScriptMoveToTag (ScriptStep::Previous, u"if", u"else", NULL, Script, FALSE, TRUE, FALSE)) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"If", u"Else", Level1LineNumber ());
    return SHELL_DEVICE_ERROR;
  }
  // This search runs forwards and does move the script, to the endif that closes the same if.
  if (!ScriptMoveToTag (ScriptStep::Next, u"endif", u"if", NULL, Script, FALSE, FALSE, FALSE)) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"EndIf", u"Else", Level1LineNumber ());
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

// Confirms that an if belongs to this line and moves nothing; the script then goes on with the
// next line.
SHELL_STATUS EFIAPI
ShellCommandRunEndif (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  ShellCmdLibInitialize ();
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = gEfiShellParametersProtocol;
  if (Parameters != NULL && Parameters->Argc > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_TOO_MANY, Level1HiiHandle, u"if");
    return SHELL_INVALID_PARAMETER;
  }
  if (!Level1InScript ()) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_SCRIPT, Level1HiiHandle, u"Endif");
    return SHELL_UNSUPPORTED;
  }
  if (!ScriptMoveToTag (ScriptStep::Previous, u"if", u"endif", NULL, ShellCmdGetCurrentScript (), FALSE, TRUE, FALSE)) {
    ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, u"If", u"EndIf", Level1LineNumber ());
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

#include "shell/commands/standard/level1/Level1Frame.h"

#include <support/base/MemoryAllocationLib.h>

INTN
Level1Collate (const CHAR16 *Left, const CHAR16 *Right)
{
  if (gShellCmdUnicodeCollation != NULL) {
    return gShellCmdUnicodeCollation->StriColl (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Left),
                                                const_cast<CHAR16 *> (Right));
  }
  return StrCmp (Left, Right);
}

BOOLEAN
Level1WordIs (const CHAR16 *Word, const CHAR16 *Key)
{
  return Word != NULL && Level1Collate (Word, Key) == 0;
}

INT32
Level1LineNumber ()
{
  ShellScriptFile *Script = ShellCmdGetCurrentScript ();
  if (Script == NULL || Script->CurrentLine == NULL || &Script->CurrentLine->Link == &Script->LineList) {
    return 0;
  }
  return (INT32)Script->CurrentLine->LineNumber;
}

BOOLEAN
Level1InScript ()
{
  return gEfiShellProtocol != NULL ? gEfiShellProtocol->BatchIsActive () : ShellCmdGetCurrentScript () != NULL;
}

CHAR16 *
Level1FirstWord (const CHAR16 *Text)
{
  while (*Text == u' ' || *Text == u'\t') {
    Text++;
  }
  CHAR16 *Word = (CHAR16 *)AllocateCopyPool (StrSize (Text), Text);
  if (Word != NULL) {
    for (CHAR16 *Walker = Word; *Walker != u'\0'; Walker++) {
      if (*Walker == u' ') {
        *Walker = u'\0';
        break;
      }
    }
  }
  return Word;
}

namespace {

LIST_ENTRY *
StepFrom (ScriptStep Step, ShellScriptFile *Script, LIST_ENTRY *Link)
{
  return Step == ScriptStep::Next ? GetNextNode (&Script->LineList, Link) : GetPreviousNode (&Script->LineList, Link);
}

BOOLEAN
ScriptTestLineForMove (ScriptStep Step, const CHAR16 *ClosingWord, const CHAR16 *OpeningWord, const CHAR16 *Label,
                       ShellScriptFile *Script, BOOLEAN MovePast, BOOLEAN FindOnly, LIST_ENTRY *Link, UINTN *Count)
{
  ShellScriptLine *Line = BASE_CR (Link, ShellScriptLine, Link);
  CHAR16          *Word = Level1FirstWord (Line->Text);
  if (Word == NULL) {
    return FALSE;
  }
  if (Level1WordIs (Word, OpeningWord)) {
    (*Count)++;
  } else if (Level1WordIs (Word, ClosingWord) && *Count > 0) {
    (*Count)--;
  }
  BOOLEAN Match = Label == NULL ? *Count == 0 : (*Count == 0 && Level1WordIs (Word, Label));
  FreePool (Word);
  if (Match && !FindOnly) {
    LIST_ENTRY *Target  = MovePast ? StepFrom (Step, Script, Link) : Link;
    Script->CurrentLine = BASE_CR (Target, ShellScriptLine, Link);
  }
  return Match;
}

}  // namespace

BOOLEAN
ScriptMoveToTag (ScriptStep Step, const CHAR16 *ClosingWord, const CHAR16 *OpeningWord, const CHAR16 *Label,
                 ShellScriptFile *Script, BOOLEAN MovePast, BOOLEAN FindOnly, BOOLEAN WrapAround)
{
  if (Script == NULL || Script->CurrentLine == NULL || &Script->CurrentLine->Link == &Script->LineList) {
    return FALSE;
  }
  UINTN       Count   = Label == NULL ? 1 : 0;
  LIST_ENTRY *Current = &Script->CurrentLine->Link;
  for (LIST_ENTRY *Link = StepFrom (Step, Script, Current); Link != &Script->LineList;
       Link             = StepFrom (Step, Script, Link)) {
    if (ScriptTestLineForMove (Step, ClosingWord, OpeningWord, Label, Script, MovePast, FindOnly, Link, &Count)) {
      return TRUE;
    }
  }
  if (WrapAround) {
    LIST_ENTRY *Start = Step == ScriptStep::Next ? GetFirstNode (&Script->LineList) : GetPreviousNode (&Script->LineList, &Script->LineList);
    for (LIST_ENTRY *Link = Start; Link != &Script->LineList && Link != Current; Link = StepFrom (Step, Script, Link)) {
      if (ScriptTestLineForMove (Step, ClosingWord, OpeningWord, Label, Script, MovePast, FindOnly, Link, &Count)) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOLEAN
Level1IsIncompleteNumber (const CHAR16 *Text)
{
  if (*Text == u'-') {
    Text++;
  }
  if (*Text != u'0') {
    return FALSE;
  }
  while (*Text == u'0') {
    Text++;
  }
  return (Text[0] == u'x' || Text[0] == u'X') && Text[1] == 0;
}

BOOLEAN
Level1CheckBlock (ShellScriptFile *Script)
{
  if (Script == NULL || Script->CurrentLine == NULL || &Script->CurrentLine->Link == &Script->LineList) {
    return TRUE;
  }
  // The open blocks, innermost last: 'i' an if, 'e' an if past its else, 'f' a for.
  constexpr UINTN kDepth = 64;
  CHAR16          Open[kDepth];
  UINTN           Depth = 0;
  CHAR16         *Word  = Level1FirstWord (Script->CurrentLine->Text);
  if (Word == NULL) {
    return TRUE;
  }
  Open[Depth++] = Level1WordIs (Word, u"for") ? u'f' : u'i';
  FreePool (Word);
  for (LIST_ENTRY *Link = GetNextNode (&Script->LineList, &Script->CurrentLine->Link);
       Link != &Script->LineList && Depth != 0; Link = GetNextNode (&Script->LineList, Link)) {
    ShellScriptLine *Line = BASE_CR (Link, ShellScriptLine, Link);
    Word                  = Level1FirstWord (Line->Text);
    if (Word == NULL) {
      continue;
    }
    const CHAR16 *Wanted = NULL;   // the opening word a misplaced closing word lacks
    const CHAR16 *Found  = NULL;
    if (Level1WordIs (Word, u"if") || Level1WordIs (Word, u"for")) {
      if (Depth == kDepth) {
        FreePool (Word);
        return TRUE;   // deeper than checked here
      }
      Open[Depth++] = Level1WordIs (Word, u"for") ? u'f' : u'i';
    } else if (Level1WordIs (Word, u"else")) {
      if (Open[Depth - 1] != u'i') {
        Wanted = u"If", Found = u"Else";
      } else {
        Open[Depth - 1] = u'e';
      }
    } else if (Level1WordIs (Word, u"endif")) {
      if (Open[Depth - 1] == u'f') {
        Wanted = u"If", Found = u"EndIf";
      } else {
        Depth--;
      }
    } else if (Level1WordIs (Word, u"endfor")) {
      if (Open[Depth - 1] != u'f') {
        Wanted = u"For", Found = u"EndFor";
      } else {
        Depth--;
      }
    }
    FreePool (Word);
    if (Wanted != NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_L1_NO_MATCHING, Level1HiiHandle, Wanted, Found, (INT32)Line->LineNumber);
      return FALSE;
    }
  }
  return TRUE;
}

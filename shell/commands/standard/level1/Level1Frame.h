// Shared frame of the script-flow commands: the group's HII handle, word comparison and the
// search that moves a running script's current line to a matching line.
#pragma once

#include <shell/commands/strings/ShellCommandStrings.h>
#include "shell/commands/standard/StandardCommands.h"

#include <shell/lib/ShellLib.h>

#include "Level1CommandsStrings.h"

#define Level1HiiHandle (ShellCommandGroupHiiHandle[ShellGroupLevel1])

enum class ScriptStep { Next, Previous };

// Case-insensitive comparison by the command library's collation protocol.
INTN    Level1Collate (const CHAR16 *Left, const CHAR16 *Right);
BOOLEAN Level1WordIs (const CHAR16 *Word, const CHAR16 *Key);

// The line number of the running script's current line, 0 without one.
INT32 Level1LineNumber ();

// TRUE while a script runs (the shell protocol's BatchIsActive).
BOOLEAN Level1InScript ();

// Moves (or with FindOnly only looks for) the line that closes the current one: OpeningWord
// lines raise the nesting count and ClosingWord lines lower it. With a Label the match is the
// label line met at count 0.
BOOLEAN ScriptMoveToTag (ScriptStep Step, const CHAR16 *ClosingWord, const CHAR16 *OpeningWord, const CHAR16 *Label,
                         ShellScriptFile *Script, BOOLEAN MovePast, BOOLEAN FindOnly, BOOLEAN WrapAround);

// The block the current line (if or for) opens, up to its end, nests its own blocks: no endfor
// of an outer for inside an if, no second else, no endif inside a for of the block. FALSE after
// the message naming the line that breaks it.
BOOLEAN Level1CheckBlock (ShellScriptFile *Script);

// "0x" (or "-0x", "00X") with no digit after it: the number syntax takes it for 0.
BOOLEAN Level1IsIncompleteNumber (const CHAR16 *Text);

// The first word of Text in new pool memory (leading blanks and tabs skipped, cut at a blank).
CHAR16 *Level1FirstWord (const CHAR16 *Text);

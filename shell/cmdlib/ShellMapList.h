// The command library's map list and open-file list beyond the routines of ShellCommandLib.h:
// removal and teardown, and the case-insensitive name comparison both use.
#pragma once

#include <shell/cmdlib/ShellCommandLib.h>

// TRUE when the names are equal ignoring case (the command library's collation, else the sort
// library's); FALSE when either is NULL.
BOOLEAN ShellCmdNamesEqualNoCase (const CHAR16 *Left, const CHAR16 *Right);

// Unlinks and frees one entry; the current mapping is cleared when it was that entry.
BOOLEAN ShellCmdRemoveMapEntry (ShellMapEntry *Entry);

// Frees every map entry with its device path, name and current directory; no current mapping.
VOID ShellCmdFreeMapList ();

// Frees every open-file record with its path (the handles themselves stay open).
VOID ShellCmdFreeFileHandleList ();

// The shell's environment variables: UEFI variables under the shell variable GUID, and the
// in-memory copy of all of them (ShellEnvCache).
#pragma once

#include <Uefi.h>

#include <support/base/BaseLib.h>

inline EFI_GUID ShellVariableGuid = { 0x158DEF5A, 0xF656, 0x419C, { 0xB0, 0x27, 0x7A, 0x31, 0x92, 0xC0, 0x79, 0xD2 } };

struct ShellEnvVarNode {
  LIST_ENTRY  Link;
  CHAR16     *Key;
  CHAR16     *Val;    // with its terminator
  UINT32      Atts;   // EFI_VARIABLE_* attributes
};

// The cache: ShellEnvVarNode in the firmware's enumeration order, then in order of creation.
extern LIST_ENTRY ShellEnvCache;

// Makes the cache an empty list (before loading it at start-up).
VOID ShellEnvCacheInitialize ();

EFI_STATUS ShellEnvListLoad (LIST_ENTRY *List);
VOID       ShellEnvListFree (LIST_ENTRY *List);
// Makes the shell variables those of List, writing only what changed and deleting a variable
// only when List no longer holds it; then frees List. The first failure is returned and
// leaves the variables not yet reached as they were.
EFI_STATUS ShellEnvListStore (LIST_ENTRY *List);
EFI_STATUS ShellEnvSetFromStrings (const CHAR16 *const *Environment);
EFI_STATUS ShellEnvIsVolatile (const CHAR16 *Name, BOOLEAN *Volatile);

// The cache entry of Key (case-sensitive), or NULL.
ShellEnvVarNode *ShellEnvCacheFind (const CHAR16 *Key);
EFI_STATUS       ShellEnvCacheSet (const CHAR16 *Key, const CHAR16 *Value, UINTN ValueSize, UINT32 Atts);
EFI_STATUS       ShellEnvCacheRemove (const CHAR16 *Key);

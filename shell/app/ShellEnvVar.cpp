// The shell variables: loading them from the firmware, the in-memory cache, and replacing the
// whole set without losing a value on the way.
#include <shell/app/ShellEnvVar.h>

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

LIST_ENTRY ShellEnvCache = { &ShellEnvCache, &ShellEnvCache };

namespace {

constexpr UINTN  kInitialNameSize  = 128;
constexpr UINTN  kInitialValueSize = 1024;
constexpr UINT32 kVolatileAtts     = EFI_VARIABLE_BOOTSERVICE_ACCESS;

ShellEnvVarNode *
NodeOf (LIST_ENTRY *Link)
{
  return BASE_CR (Link, ShellEnvVarNode, Link);
}

VOID
FreeNode (ShellEnvVarNode *Node)
{
  FreePool (Node->Key);
  FreePool (Node->Val);
  FreePool (Node);
}

ShellEnvVarNode *
FindIn (LIST_ENTRY *List, const CHAR16 *Key)
{
  for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
    if (StrCmp (NodeOf (Link)->Key, Key) == 0) {
      return NodeOf (Link);
    }
  }
  return NULL;
}

// A node holding copies of Key and ValueSize bytes of Value (a terminator added when missing).
ShellEnvVarNode *
NewNode (const CHAR16 *Key, UINTN KeyLength, const CHAR16 *Value, UINTN ValueSize, UINT32 Atts)
{
  auto   *Node = static_cast<ShellEnvVarNode *> (AllocateZeroPool (sizeof (ShellEnvVarNode)));
  CHAR16 *Copy = static_cast<CHAR16 *> (AllocateZeroPool ((KeyLength + 1) * sizeof (CHAR16)));
  CHAR16 *Val  = static_cast<CHAR16 *> (AllocateZeroPool (ValueSize + sizeof (CHAR16)));
  if (Node == NULL || Copy == NULL || Val == NULL) {
    FreePool (Node);
    FreePool (Copy);
    FreePool (Val);
    return NULL;
  }
  CopyMem (Copy, Key, KeyLength * sizeof (CHAR16));
  CopyMem (Val, Value, ValueSize);
  Node->Key  = Copy;
  Node->Val  = Val;
  Node->Atts = Atts;
  return Node;
}

// Bytes of a value without its terminator.
UINTN
DataSize (const ShellEnvVarNode *Node)
{
  return StrLen (Node->Val) * sizeof (CHAR16);
}

UINT32
WriteAtts (UINT32 Atts)
{
  return EFI_VARIABLE_BOOTSERVICE_ACCESS | (Atts & EFI_VARIABLE_NON_VOLATILE);
}

EFI_STATUS
WriteVariable (const ShellEnvVarNode *Node, UINT32 Atts)
{
  return gRT->SetVariable (const_cast<CHAR16 *> (Node->Key), &ShellVariableGuid, Atts, DataSize (Node), Node->Val);
}

EFI_STATUS
DeleteVariable (const CHAR16 *Key)
{
  EFI_STATUS Status = gRT->SetVariable (const_cast<CHAR16 *> (Key), &ShellVariableGuid, 0, 0, NULL);
  return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
}

// Makes the variable of Wanted what it says, given what the firmware holds now (NULL: nothing).
EFI_STATUS
StoreOne (const ShellEnvVarNode *Wanted, const ShellEnvVarNode *Present)
{
  UINT32 Atts = WriteAtts (Wanted->Atts);
  if (DataSize (Wanted) == 0) {
    return Present == NULL ? EFI_SUCCESS : DeleteVariable (Wanted->Key);
  }
  if (Present == NULL) {
    return WriteVariable (Wanted, Atts);
  }
  UINT32 PresentAtts = WriteAtts (Present->Atts);
  if (PresentAtts == Atts && StrCmp (Present->Val, Wanted->Val) == 0) {
    return EFI_SUCCESS;
  }
  if (PresentAtts == Atts) {
    return WriteVariable (Wanted, Atts);   // replaced in one write
  }
  // Other attributes need a delete first; a failed write puts the old value back.
  EFI_STATUS Status = DeleteVariable (Wanted->Key);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = WriteVariable (Wanted, Atts);
  if (EFI_ERROR (Status)) {
    WriteVariable (Present, PresentAtts);
  }
  return Status;
}

}  // namespace

VOID
ShellEnvCacheInitialize ()
{
  InitializeListHead (&ShellEnvCache);
}

EFI_STATUS
ShellEnvListLoad (LIST_ENTRY *List)
{
  if (List == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN   NameSize  = kInitialNameSize;
  UINTN   ValueSize = kInitialValueSize;
  CHAR16 *Name      = static_cast<CHAR16 *> (AllocateZeroPool (NameSize));
  if (Name == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  EFI_GUID   Guid   = {};
  for (;;) {
    UINTN      Size   = NameSize;
    EFI_STATUS Status = gRT->GetNextVariableName (&Size, Name, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      UINTN   NewSize = Size > NameSize * 2 ? Size : NameSize * 2;
      CHAR16 *Grown   = static_cast<CHAR16 *> (ReallocatePool (NameSize, NewSize, Name));
      if (Grown == NULL) {
        Result = EFI_OUT_OF_RESOURCES;
        break;
      }
      Name     = Grown;
      NameSize = NewSize;
      continue;
    }
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    if (EFI_ERROR (Status)) {
      Result = Status;
      break;
    }
    if (!CompareGuid (&Guid, &ShellVariableGuid)) {
      continue;
    }
    CHAR16 *Value = NULL;
    UINT32  Atts  = 0;
    for (;;) {
      Value = static_cast<CHAR16 *> (AllocateZeroPool (ValueSize + sizeof (CHAR16)));
      if (Value == NULL) {
        break;
      }
      UINTN DataSizeRead = ValueSize;
      Status             = gRT->GetVariable (Name, &ShellVariableGuid, &Atts, &DataSizeRead, Value);
      if (Status != EFI_BUFFER_TOO_SMALL) {
        break;
      }
      FreePool (Value);
      Value     = NULL;
      ValueSize = DataSizeRead > ValueSize * 2 ? DataSizeRead : ValueSize * 2;
    }
    if (Value == NULL) {
      Result = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (EFI_ERROR (Status)) {
      FreePool (Value);   // an unreadable variable is left out
      continue;
    }
    ShellEnvVarNode *Node = NewNode (Name, StrLen (Name), Value, StrSize (Value), Atts);
    FreePool (Value);
    if (Node == NULL) {
      Result = EFI_OUT_OF_RESOURCES;
      break;
    }
    InsertTailList (List, &Node->Link);
  }
  FreePool (Name);
  if (EFI_ERROR (Result)) {
    ShellEnvListFree (List);
    InitializeListHead (List);
  }
  return Result;
}

VOID
ShellEnvListFree (LIST_ENTRY *List)
{
  ASSERT_RETURN (List != NULL);
  while (!IsListEmpty (List)) {
    ShellEnvVarNode *Node = NodeOf (GetFirstNode (List));
    RemoveEntryList (&Node->Link);
    FreeNode (Node);
  }
}

EFI_STATUS
ShellEnvListStore (LIST_ENTRY *List)
{
  if (List == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_ENTRY Present;
  InitializeListHead (&Present);
  EFI_STATUS Status = ShellEnvListLoad (&Present);
  if (!EFI_ERROR (Status)) {
    // Values first, each written over its old one; then the variables List no longer holds.
    for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link) && !EFI_ERROR (Status);
         Link = GetNextNode (List, Link)) {
      Status = StoreOne (NodeOf (Link), FindIn (&Present, NodeOf (Link)->Key));
    }
    for (LIST_ENTRY *Link = GetFirstNode (&Present); !IsNull (&Present, Link) && !EFI_ERROR (Status);
         Link = GetNextNode (&Present, Link)) {
      if (FindIn (List, NodeOf (Link)->Key) == NULL) {
        Status = DeleteVariable (NodeOf (Link)->Key);
      }
    }
  }
  ShellEnvListFree (&Present);
  ShellEnvListFree (List);
  InitializeListHead (List);
  return Status;
}

EFI_STATUS
ShellEnvSetFromStrings (const CHAR16 *const *Environment)
{
  if (Environment == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_ENTRY List;
  InitializeListHead (&List);
  for (const CHAR16 *const *Entry = Environment; *Entry != NULL; Entry++) {
    const CHAR16 *Equals = *Entry;
    while (*Equals != u'\0' && *Equals != u'=') {
      Equals++;
    }
    if (*Equals != u'=' || Equals == *Entry) {
      ShellEnvListFree (&List);
      return EFI_INVALID_PARAMETER;   // no "name=" before the value: nothing changes
    }
    ShellEnvVarNode *Node = NewNode (*Entry, (UINTN)(Equals - *Entry), Equals + 1, StrSize (Equals + 1), kVolatileAtts);
    if (Node == NULL) {
      ShellEnvListFree (&List);
      return EFI_OUT_OF_RESOURCES;
    }
    ShellEnvVarNode *Earlier = FindIn (&List, Node->Key);
    if (Earlier != NULL) {
      RemoveEntryList (&Earlier->Link);   // a repeated name: the last one counts
      FreeNode (Earlier);
    }
    InsertTailList (&List, &Node->Link);
  }
  return ShellEnvListStore (&List);
}

EFI_STATUS
ShellEnvIsVolatile (const CHAR16 *Name, BOOLEAN *Volatile)
{
  ASSERT (Volatile != NULL);
  if (Name == NULL || Volatile == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN      Size   = 0;
  UINT32     Atts   = 0;
  EFI_STATUS Status = gRT->GetVariable (const_cast<CHAR16 *> (Name), &ShellVariableGuid, &Atts, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    VOID *Buffer = AllocatePool (Size);
    if (Buffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = gRT->GetVariable (const_cast<CHAR16 *> (Name), &ShellVariableGuid, &Atts, &Size, Buffer);
    FreePool (Buffer);
  }
  if (Status == EFI_NOT_FOUND) {
    *Volatile = TRUE;
    return EFI_SUCCESS;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  *Volatile = (Atts & EFI_VARIABLE_NON_VOLATILE) == 0;
  return EFI_SUCCESS;
}

ShellEnvVarNode *
ShellEnvCacheFind (const CHAR16 *Key)
{
  return Key == NULL ? NULL : FindIn (&ShellEnvCache, Key);
}

EFI_STATUS
ShellEnvCacheSet (const CHAR16 *Key, const CHAR16 *Value, UINTN ValueSize, UINT32 Atts)
{
  if (Key == NULL || Value == NULL || ValueSize == 0) {
    return EFI_INVALID_PARAMETER;
  }
  ShellEnvVarNode *Node = FindIn (&ShellEnvCache, Key);
  if (Node != NULL) {
    CHAR16 *Copy = static_cast<CHAR16 *> (AllocateZeroPool (ValueSize + sizeof (CHAR16)));
    if (Copy == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (Copy, Value, ValueSize);
    FreePool (Node->Val);
    Node->Val  = Copy;
    Node->Atts = Atts;
    return EFI_SUCCESS;
  }
  Node = NewNode (Key, StrLen (Key), Value, ValueSize, Atts);
  if (Node == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  InsertTailList (&ShellEnvCache, &Node->Link);
  return EFI_SUCCESS;
}

EFI_STATUS
ShellEnvCacheRemove (const CHAR16 *Key)
{
  if (Key == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  ShellEnvVarNode *Node = FindIn (&ShellEnvCache, Key);
  if (Node == NULL) {
    return EFI_NOT_FOUND;
  }
  RemoveEntryList (&Node->Link);
  FreeNode (Node);
  return EFI_SUCCESS;
}

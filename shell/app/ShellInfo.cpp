// The shell-wide state: zero at load; the entry fills it.
#include "shell/app/ShellInfo.h"

#include <support/base/MemoryAllocationLib.h>

SHELL_INFO ShellInfoObject;
BOOLEAN    ShellAsciiInput;

VOID *
ShellAddPendingFree (VOID *Buffer)
{
  if (Buffer == NULL) {
    return NULL;
  }
  ShellBufferListEntry *List = &ShellInfoObject.PendingFreeList;
  if (List->Link.ForwardLink == NULL) {
    InitializeListHead (&List->Link);
  }
  auto *Entry = static_cast<ShellBufferListEntry *> (AllocateZeroPool (sizeof (ShellBufferListEntry)));
  if (Entry == NULL) {
    FreePool (Buffer);
    return NULL;
  }
  Entry->Buffer = Buffer;
  InsertTailList (&List->Link, &Entry->Link);
  return Buffer;
}

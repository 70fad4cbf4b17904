// General routines the network drivers share: protocol-notify events, a lock that fails instead of
// waiting, language string tables, fixed-width hexadecimal text.
#include "NetLib.h"

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

EFI_EVENT CreateProtocolNotifyEvent (EFI_GUID *ProtocolGuid, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                     VOID **Registration) {
  ASSERT ((ProtocolGuid != NULL) && (NotifyFunction != NULL) && (Registration != NULL));
  EFI_EVENT  Event  = NULL;
  EFI_STATUS Status = gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NotifyFunction, NotifyContext, &Event);
  ASSERT_EFI_ERROR (Status);
  Status = gBS->RegisterProtocolNotify (ProtocolGuid, Event, Registration);
  ASSERT_EFI_ERROR (Status);
  gBS->SignalEvent (Event);   // instances installed before the event see it too
  return Event;
}

EFI_STATUS TplLockTryAcquire (TplLock *Lock) {
  ASSERT ((Lock != NULL) && (Lock->Lock != EfiLockUninitialized));
  if (Lock->Lock == EfiLockAcquired) {
    return EFI_ACCESS_DENIED;
  }
  Lock->OwnerTpl = gBS->RaiseTPL (Lock->Tpl);
  Lock->Lock     = EfiLockAcquired;
  return EFI_SUCCESS;
}

EFI_STATUS FreeLanguageStringTable (EFI_UNICODE_STRING_TABLE *Table) {
  if (Table == NULL) {
    return EFI_SUCCESS;
  }
  for (EFI_UNICODE_STRING_TABLE *Entry = Table; Entry->Language != NULL; Entry++) {
    FreePool (Entry->Language);
    FreePool (Entry->UnicodeString);
  }
  FreePool (Table);
  return EFI_SUCCESS;
}

EFI_STATUS UnicodeHexToStringS (CHAR16 *Buffer, UINTN BufferSize, UINT64 Value, UINTN Width) {
  ASSERT (((UINTN)Buffer & 1) == 0);
  if ((Buffer == NULL) || (BufferSize > 2000001) || (Width > 37)) {
    return EFI_INVALID_PARAMETER;
  }
  // Digits least significant first, after a leading NUL, then read back in reverse.
  CHAR8 Digits[24];
  UINTN Count = 0;
  Digits[Count++] = 0;
  do {
    Digits[Count++] = "0123456789ABCDEF"[Value & 0xF];
    Value         >>= 4;
  } while (Value != 0);
  UINTN DigitCount = Count - 1;
  UINTN Needed     = (Width == 0) ? DigitCount : Width;
  if (BufferSize < 2 * (Needed + 1)) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Out = 0;
  for (UINTN Pad = DigitCount; Pad < Width; Pad++) {
    Buffer[Out++] = u'0';
  }
  // A Width below the digit count keeps only the first Width digits.
  for (UINTN Index = DigitCount; (Index > 0) && (Out < Needed); Index--) {
    Buffer[Out++] = (CHAR16)Digits[Index];
  }
  Buffer[Out] = 0;
  return EFI_SUCCESS;
}

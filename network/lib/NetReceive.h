// The transfers drivers of ours check and complete alike: a transmit's fragment table, datagrams
// queued for a child until it posts a token, and the pool block behind a completed receive or
// send freed by its event.
#pragma once

#include <Uefi.h>

#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// An event notify that closes its event and frees its context (one pool block).
inline VOID EFIAPI
NetFreeOnSignal (EFI_EVENT Event, VOID *Context)
{
  gBS->CloseEvent (Event);
  FreePool (Context);
}

// Hands queued datagrams to posted tokens, oldest to oldest, until one list is empty. A
// TOKEN_ENTRY (pool) is Link and Token, a completion token; a PACKET is Link and RxData, what the
// token gets. Each pair leaves its lists, *ReceivedCount drops, the entry is freed and the token
// completed with EFI_SUCCESS.
template <typename TOKEN_ENTRY, typename PACKET>
VOID
NetDeliverReceived (LIST_ENTRY *Tokens, LIST_ENTRY *Received, UINT32 *ReceivedCount)
{
  while (!IsListEmpty (Tokens) && !IsListEmpty (Received)) {
    TOKEN_ENTRY *Entry  = BASE_CR (GetFirstNode (Tokens), TOKEN_ENTRY, Link);
    PACKET      *Packet = BASE_CR (GetFirstNode (Received), PACKET, Link);
    RemoveEntryList (&Entry->Link);
    RemoveEntryList (&Packet->Link);
    (*ReceivedCount)--;
    auto *Token = Entry->Token;
    FreePool (Entry);
    Token->Packet.RxData = &Packet->RxData;
    Token->Status        = EFI_SUCCESS;
    gBS->SignalEvent (Token->Event);
  }
}

// Whether every fragment of TxData with a length has a buffer and the lengths add up to its
// DataLength; the sum in *Sum.
template <typename TRANSMIT_DATA>
BOOLEAN
NetFragmentsMatch (const TRANSMIT_DATA *TxData, UINT64 *Sum)
{
  *Sum = 0;
  for (UINT32 Index = 0; Index < TxData->FragmentCount; Index++) {
    if (TxData->FragmentTable[Index].FragmentBuffer == NULL && TxData->FragmentTable[Index].FragmentLength != 0) {
      return FALSE;
    }
    *Sum += TxData->FragmentTable[Index].FragmentLength;
  }
  return *Sum == TxData->DataLength;
}

// DHCP messages: the option walk, the client's messages and the reply checks.
#include "platform/transport4/Dhcp4Packet.h"

#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr UINT8 kMagicBytes[4] = { 0x63, 0x82, 0x53, 0x63 };
constexpr UINTN kPacketHead    = offsetof (EFI_DHCP4_PACKET, Dhcp4);

struct WALK {
  EFI_DHCP4_PACKET_OPTION **List;
  UINT32                    Capacity;
  UINT32                    Count;
};

// One field of options; FALSE when an option runs past its end.
BOOLEAN
WalkField (const UINT8 *Field, UINT32 Length, WALK *Walk, UINT8 *Overload)
{
  UINT32 Index = 0;
  while (Index < Length) {
    UINT8 Tag = Field[Index];
    if (Tag == DHCP4_TAG_PAD) {
      Index++;
      continue;
    }
    if (Tag == DHCP4_TAG_END) {
      return TRUE;
    }
    if (Index + 1 >= Length || Index + 2 + (UINT32)Field[Index + 1] > Length) {
      return FALSE;
    }
    if (Overload != NULL && Tag == DHCP4_TAG_OVERLOAD && Field[Index + 1] == 1) {
      *Overload = Field[Index + 2];
    }
    if (Walk->Count < Walk->Capacity) {
      Walk->List[Walk->Count] = (EFI_DHCP4_PACKET_OPTION *)(Field + Index);
    }
    Walk->Count++;
    Index += 2 + Field[Index + 1];
  }
  return TRUE;
}

BOOLEAN
WellFormedFixedPart (const EFI_DHCP4_PACKET *Packet)
{
  return Packet != NULL && Packet->Length >= DHCP4_FIXED_SIZE && Packet->Length <= Packet->Size &&
         CompareMem (&Packet->Dhcp4.Magik, kMagicBytes, 4) == 0;
}

UINT8 *
PutOption (UINT8 *At, const UINT8 *End, UINT8 Tag, UINT8 Length, const VOID *Data)
{
  if (At == NULL || (UINTN)(End - At) < 2u + Length) {
    return NULL;
  }
  At[0] = Tag;
  At[1] = Length;
  CopyMem (At + 2, Data, Length);
  return At + 2 + Length;
}

UINT8 *
PutAddress (UINT8 *At, const UINT8 *End, UINT8 Tag, UINT32 Address)
{
  UINT8 Bytes[4] = { (UINT8)(Address >> 24), (UINT8)(Address >> 16), (UINT8)(Address >> 8), (UINT8)Address };
  return PutOption (At, End, Tag, 4, Bytes);
}

VOID
PutEfiAddress (EFI_IPv4_ADDRESS *Target, UINT32 Address)
{
  Target->Addr[0] = (UINT8)(Address >> 24);
  Target->Addr[1] = (UINT8)(Address >> 16);
  Target->Addr[2] = (UINT8)(Address >> 8);
  Target->Addr[3] = (UINT8)Address;
}

BOOLEAN
ClientSetsTag (UINT8 Tag)
{
  return Tag == DHCP4_TAG_MESSAGE_TYPE || Tag == DHCP4_TAG_REQUESTED_IP || Tag == DHCP4_TAG_SERVER_ID ||
         Tag == DHCP4_TAG_MAX_MESSAGE || Tag == DHCP4_TAG_PAD || Tag == DHCP4_TAG_END;
}

EFI_DHCP4_PACKET *
AllocatePacket (UINT32 Size)
{
  auto *Packet = (EFI_DHCP4_PACKET *)AllocateZeroPool (kPacketHead + Size);
  if (Packet != NULL) {
    Packet->Size = Size;
  }
  return Packet;
}

}  // namespace

EFI_STATUS
Dhcp4WalkOptions (const EFI_DHCP4_PACKET *Packet, UINT32 *Count, EFI_DHCP4_PACKET_OPTION **List, UINT32 Capacity)
{
  if (!WellFormedFixedPart (Packet) || Count == NULL || (Capacity != 0 && List == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  WALK  Walk     = { List, Capacity, 0 };
  UINT8 Overload = 0;
  if (!WalkField (Packet->Dhcp4.Option, Packet->Length - DHCP4_FIXED_SIZE, &Walk, &Overload)) {
    return EFI_INVALID_PARAMETER;
  }
  // Options in the overloaded fields never overload again.
  if ((Overload & 1) != 0 && !WalkField ((const UINT8 *)Packet->Dhcp4.Header.BootFileName, 128, &Walk, NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Overload & 2) != 0 && !WalkField ((const UINT8 *)Packet->Dhcp4.Header.ServerName, 64, &Walk, NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = Walk.Count;
  return EFI_SUCCESS;
}

EFI_DHCP4_PACKET_OPTION *
Dhcp4FindOption (const EFI_DHCP4_PACKET *Packet, UINT8 Tag)
{
  // Options are few: a second walk to fetch them all beats a bounded guess.
  UINT32 Count = 0;
  if (EFI_ERROR (Dhcp4WalkOptions (Packet, &Count, NULL, 0)) || Count == 0) {
    return NULL;
  }
  auto **List = (EFI_DHCP4_PACKET_OPTION **)AllocatePool (Count * sizeof (EFI_DHCP4_PACKET_OPTION *));
  if (List == NULL) {
    return NULL;
  }
  EFI_DHCP4_PACKET_OPTION *Found = NULL;
  if (!EFI_ERROR (Dhcp4WalkOptions (Packet, &Count, List, Count))) {
    for (UINT32 Index = 0; Index < Count && Found == NULL; Index++) {
      if (List[Index]->OpCode == Tag) {
        Found = List[Index];
      }
    }
  }
  FreePool (List);
  return Found;
}

BOOLEAN
Dhcp4OptionUint32 (const EFI_DHCP4_PACKET *Packet, UINT8 Tag, UINT32 *Value)
{
  EFI_DHCP4_PACKET_OPTION *Option = Dhcp4FindOption (Packet, Tag);
  if (Option == NULL || Option->Length != 4) {
    return FALSE;
  }
  *Value = (UINT32)Option->Data[0] << 24 | (UINT32)Option->Data[1] << 16 | (UINT32)Option->Data[2] << 8 |
           Option->Data[3];
  return TRUE;
}

UINT8
Dhcp4MessageType (const EFI_DHCP4_PACKET *Packet)
{
  EFI_DHCP4_PACKET_OPTION *Option = Dhcp4FindOption (Packet, DHCP4_TAG_MESSAGE_TYPE);
  return Option != NULL && Option->Length == 1 ? Option->Data[0] : 0;
}

BOOLEAN
Dhcp4OptionsValid (UINT32 Count, EFI_DHCP4_PACKET_OPTION *const *Options)
{
  if (Count != 0 && Options == NULL) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Options[Index] == NULL || Options[Index]->OpCode == DHCP4_TAG_PAD || Options[Index]->OpCode == DHCP4_TAG_END) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_DHCP4_PACKET *
Dhcp4BuildMessage (const DHCP4_REQUEST_FIELDS *Fields, UINT32 OptionCount, EFI_DHCP4_PACKET_OPTION *const *Options)
{
  BOOLEAN Bare = Fields->MessageType == DHCP4_MSG_RELEASE || Fields->MessageType == DHCP4_MSG_DECLINE;
  UINT32  Room = DHCP4_FIXED_SIZE + 3 + 6 + 6 + 4 + 1;
  if (!Bare) {
    for (UINT32 Index = 0; Index < OptionCount; Index++) {
      Room += 2 + Options[Index]->Length;
    }
  }
  if (Room > DHCP4_MAX_PACKET) {
    return NULL;
  }
  UINT32            Size   = Room < DHCP4_MIN_SEND_SIZE ? DHCP4_MIN_SEND_SIZE : Room;
  EFI_DHCP4_PACKET *Packet = AllocatePacket (Size);
  if (Packet == NULL) {
    return NULL;
  }
  EFI_DHCP4_HEADER *Header = &Packet->Dhcp4.Header;
  Header->OpCode    = DHCP4_BOOTREQUEST;
  Header->HwType    = Fields->HwType;
  Header->HwAddrLen = Fields->HwLength <= 16 ? Fields->HwLength : 16;
  Header->Xid       = SwapBytes32 (Fields->Xid);
  Header->Seconds   = SwapBytes16 (Fields->Seconds);
  // The broadcast flag: the IPv4 layer below drops a unicast to an address it does not hold yet.
  Header->Reserved  = Bare ? 0 : SwapBytes16 (0x8000);
  PutEfiAddress (&Header->ClientAddr, Fields->ClientAddress);
  CopyMem (Header->ClientHwAddr, Fields->HwAddress, Header->HwAddrLen);
  CopyMem (&Packet->Dhcp4.Magik, kMagicBytes, 4);

  UINT8       *At   = Packet->Dhcp4.Option;
  const UINT8 *End  = (const UINT8 *)&Packet->Dhcp4 + Size;
  UINT8        Type = Fields->MessageType;
  At = PutOption (At, End, DHCP4_TAG_MESSAGE_TYPE, 1, &Type);
  if (Fields->RequestedIp != 0) {
    At = PutAddress (At, End, DHCP4_TAG_REQUESTED_IP, Fields->RequestedIp);
  }
  if (Fields->ServerId != 0) {
    At = PutAddress (At, End, DHCP4_TAG_SERVER_ID, Fields->ServerId);
  }
  if (!Bare) {
    UINT8 MaxSize[2] = { (UINT8)(DHCP4_MAX_PACKET >> 8), (UINT8)DHCP4_MAX_PACKET };
    At = PutOption (At, End, DHCP4_TAG_MAX_MESSAGE, 2, MaxSize);
    for (UINT32 Index = 0; Index < OptionCount && At != NULL; Index++) {
      if (!ClientSetsTag (Options[Index]->OpCode)) {
        At = PutOption (At, End, Options[Index]->OpCode, Options[Index]->Length, Options[Index]->Data);
      }
    }
  }
  if (At == NULL || At >= End) {
    FreePool (Packet);
    return NULL;
  }
  *At++          = DHCP4_TAG_END;
  Packet->Length = Size;   // zero padding after the end mark
  return Packet;
}

EFI_STATUS
Dhcp4RebuildPacket (const EFI_DHCP4_PACKET *Seed, UINT32 DeleteCount, const UINT8 *DeleteList, UINT32 AppendCount,
                    EFI_DHCP4_PACKET_OPTION *const *AppendList, EFI_DHCP4_PACKET **NewPacket)
{
  if (NewPacket == NULL || (DeleteCount != 0 && DeleteList == NULL) || !Dhcp4OptionsValid (AppendCount, AppendList)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Count = 0;
  if (EFI_ERROR (Dhcp4WalkOptions (Seed, &Count, NULL, 0))) {
    return EFI_INVALID_PARAMETER;
  }
  auto **List = (EFI_DHCP4_PACKET_OPTION **)AllocatePool ((Count + 1) * sizeof (EFI_DHCP4_PACKET_OPTION *));
  if (List == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Dhcp4WalkOptions (Seed, &Count, List, Count);
  auto Dropped = [&] (UINT8 Tag) -> BOOLEAN {
    for (UINT32 Index = 0; Index < DeleteCount; Index++) {
      if (DeleteList[Index] == Tag) {
        return TRUE;
      }
    }
    for (UINT32 Index = 0; Index < AppendCount; Index++) {
      if (AppendList[Index]->OpCode == Tag) {
        return TRUE;
      }
    }
    return Tag == DHCP4_TAG_OVERLOAD;   // the new packet keeps every option in its options field
  };
  UINT32 Size = DHCP4_FIXED_SIZE + 1;
  for (UINT32 Index = 0; Index < Count; Index++) {
    Size += Dropped (List[Index]->OpCode) ? 0 : 2 + List[Index]->Length;
  }
  for (UINT32 Index = 0; Index < AppendCount; Index++) {
    Size += 2 + AppendList[Index]->Length;
  }
  EFI_DHCP4_PACKET *Packet = AllocatePacket (Size);
  if (Packet == NULL) {
    FreePool (List);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (&Packet->Dhcp4.Header, &Seed->Dhcp4.Header, sizeof (EFI_DHCP4_HEADER));
  CopyMem (&Packet->Dhcp4.Magik, kMagicBytes, 4);
  UINT8       *At  = Packet->Dhcp4.Option;
  const UINT8 *End = (const UINT8 *)&Packet->Dhcp4 + Size;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (!Dropped (List[Index]->OpCode)) {
      At = PutOption (At, End, List[Index]->OpCode, List[Index]->Length, List[Index]->Data);
    }
  }
  FreePool (List);
  for (UINT32 Index = 0; Index < AppendCount; Index++) {
    At = PutOption (At, End, AppendList[Index]->OpCode, AppendList[Index]->Length, AppendList[Index]->Data);
  }
  *At            = DHCP4_TAG_END;
  Packet->Length = Size;
  *NewPacket     = Packet;
  return EFI_SUCCESS;
}

EFI_DHCP4_PACKET *
Dhcp4AcceptReply (const UINT8 *Data, UINT32 Length, UINT32 Xid, const UINT8 *HwAddress, UINT8 HwLength)
{
  if (Data == NULL || Length < DHCP4_FIXED_SIZE || Length > DHCP4_MAX_PACKET || HwLength > 16) {
    return NULL;
  }
  EFI_DHCP4_PACKET *Packet = AllocatePacket (Length);
  if (Packet == NULL) {
    return NULL;
  }
  CopyMem (&Packet->Dhcp4, Data, Length);
  Packet->Length                 = Length;
  const EFI_DHCP4_HEADER *Header = &Packet->Dhcp4.Header;
  UINT32 Count                   = 0;
  if (Header->OpCode != DHCP4_BOOTREPLY || SwapBytes32 (Header->Xid) != Xid || Header->HwAddrLen != HwLength ||
      CompareMem (Header->ClientHwAddr, HwAddress, HwLength) != 0 ||
      EFI_ERROR (Dhcp4WalkOptions (Packet, &Count, NULL, 0)) || Dhcp4MessageType (Packet) == 0) {
    FreePool (Packet);
    return NULL;
  }
  return Packet;
}

EFI_DHCP4_PACKET *
Dhcp4CopyPacket (const EFI_DHCP4_PACKET *Packet)
{
  return (EFI_DHCP4_PACKET *)AllocateCopyPool (kPacketHead + Packet->Size, Packet);
}

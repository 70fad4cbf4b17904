// Any datagram as a reply to the DHCP client: the reply checks, the option walk with its count
// query, the lookups the client makes of a lease, and a rebuild of what was accepted. The
// sanitizers see every read past the datagram and every pool buffer left behind.
#include "platform/transport4/Dhcp4Packet.h"

#include <support/base/MemoryAllocationLib.h>

#include "../../../../support/devicepath/tests/fuzz/FuzzBootServices.h"

#include <vector>

const CHAR8 *const gEfiCallerBaseName = "Dhcp4ReplyFuzz";

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  devpath_fuzz::FuzzInstallBootServices ();
  constexpr UINT8  Mac[6] = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
  // The client's transaction and address come from the datagram itself, so that the fuzzer
  // reaches the option walk.
  UINT32 Xid = Size >= 8 ? (UINT32)Data[4] << 24 | (UINT32)Data[5] << 16 | (UINT32)Data[6] << 8 | Data[7] : 0;
  const UINT8 *HwAddress = Size >= 34 ? Data + 28 : Mac;
  EFI_DHCP4_PACKET *Packet = Dhcp4AcceptReply (Data, (UINT32)Size, Xid, HwAddress, Size >= 3 ? (UINT8)(Data[2] & 15) : 6);
  if (Packet == NULL) {
    return 0;
  }
  UINT32 Count = 0;
  if (Dhcp4WalkOptions (Packet, &Count, NULL, 0) == EFI_SUCCESS) {
    std::vector<EFI_DHCP4_PACKET_OPTION *> List (Count + 1);
    UINT32 Again = 0;
    Dhcp4WalkOptions (Packet, &Again, List.data (), Count);
    const UINT8 *End = (const UINT8 *)&Packet->Dhcp4 + Packet->Length;
    for (UINT32 Index = 0; Index < Count; Index++) {
      // Every option lies inside the message with its data.
      if ((const UINT8 *)List[Index] + 2 + List[Index]->Length > End) {
        __builtin_trap ();
      }
    }
  }
  UINT32 Value = 0;
  for (UINT8 Tag : { DHCP4_TAG_SERVER_ID, DHCP4_TAG_NETMASK, DHCP4_TAG_LEASE, DHCP4_TAG_T1, DHCP4_TAG_T2 }) {
    Dhcp4OptionUint32 (Packet, Tag, &Value);
  }
  Dhcp4FindOption (Packet, DHCP4_TAG_ROUTER);
  Dhcp4FindOption (Packet, DHCP4_TAG_DNS);
  UINT8                    Delete[] = { DHCP4_TAG_DNS };
  EFI_DHCP4_PACKET        *Rebuilt  = NULL;
  if (Dhcp4RebuildPacket (Packet, 1, Delete, 0, NULL, &Rebuilt) == EFI_SUCCESS) {
    if (Dhcp4MessageType (Rebuilt) != Dhcp4MessageType (Packet) && Dhcp4FindOption (Packet, DHCP4_TAG_OVERLOAD) == NULL) {
      __builtin_trap ();
    }
    FreePool (Rebuilt);
  }
  FreePool (Packet);
  return 0;
}

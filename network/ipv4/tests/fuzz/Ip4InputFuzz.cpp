// Random frames through the managed-network receive into a started service with a normal and a
// raw promiscuous child, time passing between them. Each frame may get its header checksum,
// length, destination and ICMP/IGMP checksum fixed up so that the fuzzer reaches the deep paths
// (reassembly, options, ICMP, IGMP, delivery). After the stop nothing may be left: no received
// frame unrecycled, no child of the platform, no pool.
#include "../Ip4FakePlatform.h"

namespace ip4test {
// Cuts the fuzzer's bytes into records and turns each into an injected frame or a jump in time,
// against one service that is started and stopped per input. FixUp repairs header fields as the
// record's flags ask, and Serve keeps a receive token posted on both children, checking and
// recycling what arrives. The end has a fixed order: cancel and recycle, stop the children, stop
// the service, then check for leftovers.
FakePlatform *gPlatform = nullptr;
}

namespace {

using namespace ip4test;

constexpr UINT32 kSelf = Addr (127, 10, 0, 2);
// The leading 0 means that the frame keeps its own destination. The seven entries match the modulo
// 7 in FixUp.
constexpr UINT32 kDestinations[] = { 0, kSelf, 0xFFFFFFFF, Addr (224, 0, 0, 1), Addr (127, 10, 0, 255),
                                     Addr (239, 1, 2, 3), Addr (127, 10, 0, 3) };

// While Posted is true the driver may still complete Token, so the token must stay in place and
// must not be reused.
struct Receiver {
  EFI_IP4_PROTOCOL        *Ip4   = nullptr;
  EFI_HANDLE               Handle = nullptr;
  EFI_IP4_COMPLETION_TOKEN Token = {};
  bool                     Posted = false;
};

// A token needs an event, but Serve polls the token's status, so the notification has nothing to
// do.
VOID EFIAPI Ignore (EFI_EVENT, VOID *) {}

// Re-posts the token once its datagram was taken (and recycles the datagram).
void Serve (Receiver &Child) {
  if (Child.Posted && Child.Token.Status != EFI_NOT_READY) {
    if (Child.Token.Packet.RxData != nullptr) {
      EFI_IP4_RECEIVE_DATA *RxData = Child.Token.Packet.RxData;
      UINT32 Sum = 0;
      for (UINT32 Index = 0; Index < RxData->FragmentCount; Index++) {
        Sum += RxData->FragmentTable[Index].FragmentLength;
      }
      // The fragments handed out must add up to exactly the length announced for the datagram.
      IP4_FAKE_CHECK (Sum == RxData->DataLength);
      gBS->SignalEvent (RxData->RecycleSignal);
      // After the recycle signal the data belongs to the driver again; clearing the pointer
      // prevents a second recycle.
      Child.Token.Packet.RxData = nullptr;
    }
    Child.Posted = false;
  }
  if (!Child.Posted) {
    // The marker is set before Receive, which may complete the token at once and would otherwise
    // have its status overwritten.
    Child.Token.Status = EFI_NOT_READY;
    Child.Posted       = Child.Ip4->Receive (Child.Ip4, &Child.Token) == EFI_SUCCESS;
  }
}

// Flags: 0x01 header checksum, 0x02 total length, 0x04 ICMP or IGMP checksum, 0x10 version 4, and
// the top three bits the destination. A frame shorter than 20 bytes stays as it is.
void FixUp (Bytes &Frame, UINT8 Flags) {
  if (Frame.size () < 20) {
    return;
  }
  if ((Flags & 0x10) != 0) {
    Frame[0] = (UINT8)(0x40 | (Frame[0] & 0x0F));
  }
  // Flags 0x20 gives index 1, the station itself. Flags 0xE0 gives 7, which wraps to 0 and keeps
  // the frame's destination.
  UINT32 Destination = kDestinations[((Flags >> 5) & 7) % 7];
  if (Destination != 0) {
    for (int Index = 0; Index < 4; Index++) {
      Frame[16 + Index] = (UINT8)(Destination >> (24 - 8 * Index));
    }
  }
  // The low nibble counts 4-byte words: 0x45 means 20 bytes, 0x4F means 60.
  size_t HeadLen = (Frame[0] & 0x0F) * 4u;
  if ((Flags & 0x02) != 0) {
    Frame[2] = (UINT8)(Frame.size () >> 8);
    Frame[3] = (UINT8)Frame.size ();
  }
  // ICMP and IGMP both keep their checksum in bytes 2 and 3 of the message, and HeadLen + 4 within
  // the frame makes sure these exist.
  if ((Flags & 0x04) != 0 && HeadLen >= 20 && HeadLen + 4 <= Frame.size () && (Frame[9] == 1 || Frame[9] == 2)) {
    Frame[HeadLen + 2] = Frame[HeadLen + 3] = 0;
    UINT16 Sum = WireChecksum (Frame.data () + HeadLen, Frame.size () - HeadLen);
    Frame[HeadLen + 2] = (UINT8)(Sum >> 8);
    Frame[HeadLen + 3] = (UINT8)Sum;
  }
  // This comes last, because the header checksum covers the destination and length written above.
  if ((Flags & 0x01) != 0 && HeadLen >= 20 && HeadLen <= Frame.size ()) {
    Frame[10] = Frame[11] = 0;
    UINT16 Sum = WireChecksum (Frame.data (), HeadLen);
    Frame[10] = (UINT8)(Sum >> 8);
    Frame[11] = (UINT8)Sum;
  }
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  FakePlatform Platform;
  MacPath      Path = {};
  FakeBringUp (Platform, Path);
  hostfw::MemoryReportLeaks (gImageHandle);
  IP4_FAKE_CHECK (gIp4DriverBinding.Start (&gIp4DriverBinding, Platform.Controller, nullptr) == EFI_SUCCESS);
  Ip4Service *Service = ServiceOf (Platform.Controller);
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = { Efi (kSelf), Efi (Addr (255, 255, 255, 0)) };
  Service->Config.Protocol.SetData (&Service->Config.Protocol, Ip4Config2DataTypeManualAddress, sizeof (Manual), &Manual);
  Platform.ArpCache[Addr (127, 10, 0, 1)] = 1;
  FakePump ();

  Receiver Children[2];
  for (int Index = 0; Index < 2; Index++) {
    Receiver &Child = Children[Index];
    IP4_FAKE_CHECK (Service->ServiceBinding.CreateChild (&Service->ServiceBinding, &Child.Handle) == EFI_SUCCESS);
    gBS->HandleProtocol (Child.Handle, &gEfiIp4ProtocolGuid, (VOID **)&Child.Ip4);
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Ignore, nullptr, &Child.Token.Event);
    EFI_IP4_CONFIG_DATA Config = {};
    Config.DefaultProtocol   = 17;
    Config.AcceptAnyProtocol = TRUE;
    Config.AcceptIcmpErrors  = TRUE;
    Config.AcceptBroadcast   = TRUE;
    Config.UseDefaultAddress = TRUE;
    Config.TimeToLive        = 64;
    // The unit is microseconds, so a datagram waits 3 s and the 30 s jump below outlasts it.
    Config.ReceiveTimeout    = 3000000;
    if (Index == 1) {
      Config.RawData           = TRUE;
      Config.AcceptPromiscuous = TRUE;
    }
    Child.Ip4->Configure (Child.Ip4, &Config);
    // The group is also one of kDestinations, so frames sent there find a member.
    EFI_IPv4_ADDRESS Group = Efi (Addr (239, 1, 2, 3));
    Child.Ip4->Groups (Child.Ip4, TRUE, &Group);
    Serve (Child);
  }
  FakePump ();

  // Frames: a flags byte, a 2-byte length, the bytes. Length 0 lets 30 s pass.
  size_t At = 0;
  for (int Frames = 0; Frames < 64 && At + 3 <= Size; Frames++) {
    UINT8  Flags  = Data[At];
    // The length is big-endian and taken modulo 1600: the bytes 06 40 give 1600, hence 0, and let
    // time pass.
    size_t Length = ((size_t)Data[At + 1] << 8 | Data[At + 2]) % 1600;
    At += 3;
    if (Length == 0) {
      FakeAdvance (30);
      continue;
    }
    // A record that claims more than is left gets just the remaining bytes.
    Length = std::min (Length, Size - At);
    Bytes Frame (Data + At, Data + At + Length);
    At += Length;
    FixUp (Frame, Flags);
    IP4_FAKE_CHECK (FakeInject (Frame.data (), Frame.size (), (Flags & 0x08) != 0));
    for (Receiver &Child : Children) {
      Serve (Child);
    }
  }
  FakeAdvance (1);

  for (Receiver &Child : Children) {
    Serve (Child);
    Child.Ip4->Cancel (Child.Ip4, nullptr);
    FakePump ();
    Serve (Child);   // recycles a datagram delivered at the last moment
    // Serve above posts the token again, so it has to be cancelled a second time before the child
    // goes.
    Child.Ip4->Cancel (Child.Ip4, nullptr);
  }
  EFI_HANDLE Handles[2] = { Children[0].Handle, Children[1].Handle };
  IP4_FAKE_CHECK (gIp4DriverBinding.Stop (&gIp4DriverBinding, Service->MnpChild, 2, Handles) == EFI_SUCCESS);
  FakePump ();
  IP4_FAKE_CHECK (gIp4DriverBinding.Stop (&gIp4DriverBinding, Service->MnpChild, 0, nullptr) == EFI_SUCCESS);
  FakePump ();
  for (Receiver &Child : Children) {
    // The events are closed only after the stop, when no posted token can signal them any more.
    gBS->CloseEvent (Child.Token.Event);
  }
  IP4_FAKE_CHECK (ServiceOf (Platform.Controller) == nullptr);
  IP4_FAKE_CHECK (Platform.RxOutstanding.empty ());
  IP4_FAKE_CHECK (Platform.MnpChildren == 0 && Platform.ArpChildren == 0);
  IP4_FAKE_CHECK (hostfw::MemoryReportLeaks (gImageHandle) == 0);
  FakeTearDown ();
  return 0;
}

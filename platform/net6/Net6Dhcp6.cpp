// DHCP6 children: stateless information requests (RFC 8415 18.2.6) from the link-local address
// to All_DHCP_Relay_Agents_and_Servers, retransmitted by the caller's parameters (seconds), and
// the option walk of a reply. Address acquisition is not offered.
#include "platform/net6/Net6.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "lwip/timeouts.h"

namespace {

// A blocking request whose parameters set no end stops after this long.
constexpr UINT32 kUnboundedLimitMs = 60000;
// Room for one encoded request, header included. It also keeps RequestLength small enough for the
// u16_t casts in Net6Dhcp6Send.
constexpr UINTN  kMaxRequestSize   = 1280;

NET6_DHCP6_INSTANCE *
InstanceOf (EFI_DHCP6_PROTOCOL *This)
{
  return RecordFromInterface<&NET6_DHCP6_INSTANCE::Dhcp6> (This);
}

// Reads a big-endian value byte by byte, as option codes and lengths arrive in network order and
// may sit at odd addresses.
UINT16
Read16 (const VOID *Bytes)
{
  const UINT8 *Byte = static_cast<const UINT8 *> (Bytes);
  return (UINT16)((UINT16)Byte[0] << 8 | Byte[1]);
}

// RT with the RFC's random factor of -0.1 to +0.1.
UINT32
Randomized (UINT32 Milliseconds)
{
  // For 1000 ms the spread is 100, and the result lies between 900 and 1100. Below 10 ms the
  // spread would be 0 and the value is returned as it is.
  const UINT32 Spread = Milliseconds / 10;
  if (Spread == 0) {
    return Milliseconds;
  }
  return Milliseconds - Spread + (UINT32)(LWIP_RAND () % (2 * Spread + 1));
}

// Declared ahead because Net6Dhcp6Finish cancels the timer, which lwIP finds by this function and
// its argument together.
VOID Net6Dhcp6OnTimer (void *Argument);

// Ends the exchange with Status: the pcb and the timer go, an asynchronous caller's time-out
// event is signalled on a failure.
VOID
Net6Dhcp6Finish (NET6_DHCP6_INSTANCE *Instance, EFI_STATUS Status)
{
  // Makes a second call harmless: stopping or destroying an idle child frees nothing twice and
  // keeps the last Result.
  if (!Instance->Running) {
    return;
  }
  sys_untimeout (Net6Dhcp6OnTimer, Instance);
  if (Instance->Pcb != NULL) {
    udp_remove (Instance->Pcb);
    Instance->Pcb = NULL;
  }
  FreePool (Instance->Request);
  Instance->Request = NULL;
  // The state is fully cleared before the event is signalled, so a handler that runs at once finds
  // the child idle.
  Instance->Running = FALSE;
  Instance->Result  = Status;
  // An exchange stopped with EFI_ABORTED counts as a failure too, so Net6Dhcp6Stop also signals
  // the event.
  if (EFI_ERROR (Status) && Instance->TimeoutEvent != NULL) {
    gBS->SignalEvent (Instance->TimeoutEvent);
  }
}

// Sends the stored request once, with a fresh elapsed time. The first transmission and each
// retransmission go through here; arming the timer is left to the caller.
EFI_STATUS
Net6Dhcp6Send (NET6_DHCP6_INSTANCE *Instance)
{
  NET6_SERVICE     *Service = Instance->Service;
  const ip6_addr_t *Local   = Net6LinkLocal (Service);
  if (Local == NULL) {
    return EFI_NO_MAPPING;
  }
  // The elapsed time (hundredths of a second, at most 0xFFFF) follows the header and client id.
  const UINT64 Elapsed = (Net6NowMs () - Instance->StartedMs) / 10;
  // This offset mirrors the layout written by Dhcp6BuildInfoRequest: header, client id option if
  // one was sent, then the elapsed time option. A change of order there must be matched here, or
  // other bytes get overwritten.
  const UINTN  At      = DHCP6_HEADER_SIZE + (Instance->SentClientId ? DHCP6_OPTION_HEADER_SIZE + DHCP6_DUID_LL_SIZE : 0) +
                         DHCP6_OPTION_HEADER_SIZE;
  // Stored big-endian: 1500 ms give 150, the bytes 00 96. Past 655.35 seconds the value stays at
  // FF FF.
  Instance->Request[At]     = (UINT8)((Elapsed > 0xFFFF ? 0xFFFF : Elapsed) >> 8);
  Instance->Request[At + 1] = (UINT8)(Elapsed > 0xFFFF ? 0xFFFF : Elapsed);

  // Each transmission gets its own pbuf, because lwIP puts its headers in front of the payload;
  // Request stays intact for the next one.
  struct pbuf *Packet = pbuf_alloc (PBUF_TRANSPORT, (u16_t)Instance->RequestLength, PBUF_RAM);
  if (Packet == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  pbuf_take (Packet, Instance->Request, (u16_t)Instance->RequestLength);
  EFI_IPv6_ADDRESS Servers = {};   // ff02::1:2
  Servers.Addr[0]          = 0xFF;
  Servers.Addr[1]          = 0x02;
  Servers.Addr[13]         = 0x01;
  Servers.Addr[15]         = 0x02;
  ip_addr_t Destination, Source;
  Net6ToLwip (&Servers, Service, &Destination);
  ip_addr_copy_from_ip6 (Source, *Local);
  // The source is given explicitly, so the packet leaves from the link-local address although the
  // pcb is bound to any address.
  err_t Error = udp_sendto_if_src (Instance->Pcb, Packet, &Destination, DHCP6_SERVER_PORT, &Service->Netif, &Source);
  // udp_sendto_if_src does not take over the pbuf, so it is released here whatever the result.
  pbuf_free (Packet);
  Instance->Sent++;
  return Error == ERR_OK ? EFI_SUCCESS : Error == ERR_MEM ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
}

// The retransmission time-out ran out: send again (RT doubled, up to MRT) until MRC
// transmissions or MRD have passed.
VOID
Net6Dhcp6OnTimer (void *Argument)
{
  NET6_DHCP6_INSTANCE *Instance = static_cast<NET6_DHCP6_INSTANCE *> (Argument);
  const UINT64         Elapsed  = Net6NowMs () - Instance->StartedMs;
  // Mrc and Mrd of 0 mean no such limit. With Mrc 3, the first two ticks send the second and third
  // request, and the third tick ends the exchange, so the last request also gets its wait.
  if ((Instance->Mrc != 0 && Instance->Sent >= Instance->Mrc) || (Instance->Mrd != 0 && Elapsed >= Instance->Mrd)) {
    Net6Dhcp6Finish (Instance, EFI_TIMEOUT);
    return;
  }
  // Doubled in 64 bits, so the product cannot wrap before it is compared with Mrt.
  UINT64 Next = 2 * (UINT64)Instance->TimeoutMs;
  if (Instance->Mrt != 0 && Next > Instance->Mrt) {
    Next = Instance->Mrt;
  }
  // The random part is added after the cap, so a wait can exceed Mrt by up to a tenth.
  Instance->TimeoutMs = Randomized ((UINT32)Next);
  // Cuts the last wait to end at Mrd: with Mrd 10000, 7000 elapsed and a time-out of 4000, it
  // becomes 3000. Elapsed is below Mrd here, so the difference is positive.
  if (Instance->Mrd != 0 && Elapsed + Instance->TimeoutMs > Instance->Mrd) {
    Instance->TimeoutMs = (UINT32)(Instance->Mrd - Elapsed);
  }
  EFI_STATUS Status = Net6Dhcp6Send (Instance);
  // A missing link-local address does not end the exchange; the next tick tries again. Other send
  // errors do.
  if (EFI_ERROR (Status) && Status != EFI_NO_MAPPING) {
    Net6Dhcp6Finish (Instance, Status);
    return;
  }
  // lwIP time-outs fire once, so each tick has to arm the next.
  sys_timeout (Instance->TimeoutMs, Net6Dhcp6OnTimer, Instance);
}

// Takes a datagram from the pcb, copies it into a protocol packet and lets the caller's callback
// judge it. The pbuf belongs to this function, so every path frees it.
VOID
Net6Dhcp6Recv (void *Argument, struct udp_pcb *, struct pbuf *Packet, const ip_addr_t *, u16_t Port)
{
  NET6_DHCP6_INSTANCE *Instance = static_cast<NET6_DHCP6_INSTANCE *> (Argument);
  const UINT32         Length   = Packet->tot_len;
  if (!Instance->Running || Port != DHCP6_SERVER_PORT || Length < DHCP6_HEADER_SIZE) {
    pbuf_free (Packet);
    return;
  }
  // The packet as the protocol hands it over: its size, its length, the message.
  EFI_DHCP6_PACKET *Reply = static_cast<EFI_DHCP6_PACKET *> (AllocateZeroPool (2 * sizeof (UINT32) + Length));
  if (Reply == NULL) {
    pbuf_free (Packet);
    return;
  }
  Reply->Size   = Length;
  Reply->Length = Length;
  UINT8 *Bytes  = reinterpret_cast<UINT8 *> (&Reply->Dhcp6);
  // The datagram may be spread over a chain of pbufs, so it is gathered into one contiguous block.
  pbuf_copy_partial (Packet, Bytes, (u16_t)Length, 0);
  pbuf_free (Packet);
  // The client id is compared only if the request carried one; otherwise NULL is passed. A reply
  // that fails the check is dropped and the timer keeps running.
  if (Dhcp6CheckReply (Bytes, Length, Instance->TransactionId, Instance->SentClientId ? Instance->Service->Duid : NULL,
                       DHCP6_DUID_LL_SIZE, NULL) == EFI_SUCCESS) {
    EFI_STATUS Verdict = Instance->ReplyCallback (&Instance->Dhcp6, Instance->CallbackContext, Reply);
    // EFI_NOT_READY waits for another reply; any other answer ends the exchange with it.
    if (Verdict != EFI_NOT_READY) {
      // The verdict becomes Result, the return value of a blocking request. An error verdict also
      // signals the time-out event, if there is one.
      Net6Dhcp6Finish (Instance, Verdict);
    }
  }
  // Reply lives only for the duration of the callback, which must copy what it wants to keep.
  FreePool (Reply);
}

// ---- The protocol ------------------------------------------------------------------------------

EFI_STATUS EFIAPI
Net6Dhcp6GetModeData (EFI_DHCP6_PROTOCOL *This, EFI_DHCP6_MODE_DATA *ModeData, EFI_DHCP6_CONFIG_DATA *ConfigData)
{
  if (This == NULL || (ModeData == NULL && ConfigData == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  if (ConfigData != NULL) {
    return EFI_ACCESS_DENIED;   // never configured: there is no address acquisition
  }
  NET6_DHCP6_INSTANCE *Instance = InstanceOf (This);
  // A DUID is a 16-bit length followed by its bytes, hence the size. The block passes to the
  // caller, who frees it.
  EFI_DHCP6_DUID      *Duid     = static_cast<EFI_DHCP6_DUID *> (AllocateZeroPool (sizeof (UINT16) + DHCP6_DUID_LL_SIZE));
  if (Duid == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Duid->Length = DHCP6_DUID_LL_SIZE;
  CopyMem (Duid->Duid, Instance->Service->Duid, DHCP6_DUID_LL_SIZE);
  ModeData->ClientId = Duid;
  ModeData->Ia       = NULL;
  return EFI_SUCCESS;
}

// Accepts only the reset with NULL, which has nothing to undo; a real configuration would ask for
// addresses.
EFI_STATUS EFIAPI
Net6Dhcp6Configure (EFI_DHCP6_PROTOCOL *This, EFI_DHCP6_CONFIG_DATA *ConfigData)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return ConfigData == NULL ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Net6Dhcp6Start (EFI_DHCP6_PROTOCOL *This)
{
  return This == NULL ? EFI_INVALID_PARAMETER : EFI_ACCESS_DENIED;
}

// Starts an information request. Without TimeoutEvent it polls until the exchange ends and returns
// its result; with one it returns after the first transmission, and Net6Dhcp6Recv or
// Net6Dhcp6OnTimer finish it later. Irt must not be 0, since doubling 0 would leave every wait at
// 0.
EFI_STATUS EFIAPI
Net6Dhcp6InfoRequest (EFI_DHCP6_PROTOCOL *This, BOOLEAN SendClientId, EFI_DHCP6_PACKET_OPTION *OptionRequest,
                      UINT32 OptionCount, EFI_DHCP6_PACKET_OPTION *OptionList[], EFI_DHCP6_RETRANSMISSION *Retransmission,
                      EFI_EVENT TimeoutEvent, EFI_DHCP6_INFO_CALLBACK ReplyCallback, VOID *CallbackContext)
{
  if (This == NULL || OptionRequest == NULL || Retransmission == NULL || ReplyCallback == NULL ||
      (OptionCount != 0 && OptionList == NULL) || Retransmission->Irt == 0 ||
      Read16 (&OptionRequest->OpCode) != DHCP6_OPT_ORO) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_DHCP6_INSTANCE *Instance = InstanceOf (This);
  NET6_SERVICE        *Service  = Instance->Service;
  if (Instance->Running) {
    return EFI_ALREADY_STARTED;
  }

  // The request: the option request first, then the caller's options.
  Dhcp6OptionInput Options[32];
  if (OptionCount + 1 > sizeof (Options) / sizeof (Options[0])) {
    return EFI_INVALID_PARAMETER;
  }
  Options[0] = { DHCP6_OPT_ORO, Read16 (&OptionRequest->OpLen), OptionRequest->Data };
  for (UINT32 Index = 0; Index < OptionCount; Index++) {
    if (OptionList[Index] == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    Options[1 + Index] = { Read16 (&OptionList[Index]->OpCode), Read16 (&OptionList[Index]->OpLen),
                           OptionList[Index]->Data };
  }
  // Until it is stored in the instance, each failure path must free this block; after that
  // Net6Dhcp6Finish does.
  UINT8 *Request = static_cast<UINT8 *> (AllocateZeroPool (kMaxRequestSize));
  if (Request == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // DHCPv6 transaction ids are 24 bits wide.
  UINT32 TransactionId = LWIP_RAND () & 0xFFFFFF;
  UINTN  Length        = 0;
  // The elapsed time is 0 here; Net6Dhcp6Send writes the real value before every transmission.
  EFI_STATUS Status = Dhcp6BuildInfoRequest (TransactionId, SendClientId ? Service->Duid : NULL, DHCP6_DUID_LL_SIZE, 0,
                                             Options, OptionCount + 1, Request, kMaxRequestSize, &Length);
  if (EFI_ERROR (Status)) {
    FreePool (Request);
    return Status == EFI_BUFFER_TOO_SMALL ? EFI_BAD_BUFFER_SIZE : Status;
  }

  // From here on lwIP and the instance are touched, so the level stays at TPL_CALLBACK until the
  // first request is out and the timer is armed.
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  if (Net6LinkLocal (Service) == NULL) {
    gBS->RestoreTPL (Old);
    FreePool (Request);
    return EFI_NO_MAPPING;   // duplicate address detection has not passed yet
  }
  Instance->Pcb = udp_new_ip_type (IPADDR_TYPE_V6);
  if (Instance->Pcb == NULL) {
    gBS->RestoreTPL (Old);
    FreePool (Request);
    return EFI_OUT_OF_RESOURCES;
  }
  udp_bind_netif (Instance->Pcb, &Service->Netif);
  if (udp_bind (Instance->Pcb, IP6_ADDR_ANY, DHCP6_CLIENT_PORT) != ERR_OK) {
    udp_remove (Instance->Pcb);
    Instance->Pcb = NULL;
    gBS->RestoreTPL (Old);
    FreePool (Request);
    return EFI_ACCESS_DENIED;   // another child's exchange holds the client port
  }
  udp_recv (Instance->Pcb, Net6Dhcp6Recv, Instance);
  Instance->Request         = Request;
  Instance->RequestLength   = Length;
  Instance->TransactionId   = TransactionId;
  Instance->SentClientId    = SendClientId;
  Instance->Sent            = 0;
  Instance->StartedMs       = Net6NowMs ();
  // The caller gives seconds and the timer works in milliseconds: an Irt of 1 becomes 1000. Mrc is
  // a count and is not scaled.
  Instance->Irt             = Retransmission->Irt * 1000;
  Instance->Mrc             = Retransmission->Mrc;
  Instance->Mrt             = Retransmission->Mrt * 1000;
  Instance->Mrd             = Retransmission->Mrd * 1000;
  // Mrt limits only the gap between requests, not their number, so a blocking call with neither
  // Mrc nor Mrd needs an end of its own.
  if (Instance->Mrc == 0 && Instance->Mrd == 0 && TimeoutEvent == NULL) {
    Instance->Mrd = kUnboundedLimitMs;
  }
  Instance->TimeoutMs       = Randomized (Instance->Irt);
  Instance->ReplyCallback   = ReplyCallback;
  Instance->CallbackContext = CallbackContext;
  Instance->TimeoutEvent    = TimeoutEvent;
  // Must be set before the send, because Net6Dhcp6Finish does nothing for a child that is not
  // running and a failed send would leave the pcb and the request behind.
  Instance->Running         = TRUE;
  Instance->Result          = EFI_NOT_READY;
  Status                    = Net6Dhcp6Send (Instance);
  if (EFI_ERROR (Status)) {
    // The failure is reported by the return value, so the event is dropped first and is not
    // signalled as well.
    Instance->TimeoutEvent = NULL;
    Net6Dhcp6Finish (Instance, Status);
    gBS->RestoreTPL (Old);
    return Status;
  }
  sys_timeout (Instance->TimeoutMs, Net6Dhcp6OnTimer, Instance);
  gBS->RestoreTPL (Old);
  if (TimeoutEvent != NULL) {
    return EFI_SUCCESS;   // goes on in the background
  }
  // Bounded by the retransmission parameters (and kUnboundedLimitMs).
  while (Instance->Running) {
    // Polling receives packets and runs lwIP's timers, and through them the receive and timer
    // callbacks that clear Running. The TPL is back at the caller's level by now.
    Net6ServicePoll (Service);
    // Checked again so that a finished exchange returns without another millisecond of delay.
    if (Instance->Running) {
      gBS->Stall (1000);
    }
  }
  return Instance->Result;
}

// There is no address lease to renew or rebind, so any valid call is refused.
EFI_STATUS EFIAPI
Net6Dhcp6RenewRebind (EFI_DHCP6_PROTOCOL *This, BOOLEAN)
{
  return This == NULL ? EFI_INVALID_PARAMETER : EFI_ACCESS_DENIED;
}

EFI_STATUS EFIAPI
Net6Dhcp6Addresses (EFI_DHCP6_PROTOCOL *This, UINT32, EFI_IPv6_ADDRESS *)
{
  return This == NULL ? EFI_INVALID_PARAMETER : EFI_ACCESS_DENIED;
}

// Stops an exchange in progress.
EFI_STATUS EFIAPI
Net6Dhcp6Stop (EFI_DHCP6_PROTOCOL *This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = gBS->RaiseTPL (TPL_CALLBACK);
  // With no exchange in progress this does nothing, and the stop still succeeds.
  Net6Dhcp6Finish (InstanceOf (This), EFI_ABORTED);
  gBS->RestoreTPL (Old);
  return EFI_SUCCESS;
}

// Lists the options of a packet. Length is checked against Size and the header size first, so the
// options' length computed below cannot go negative.
EFI_STATUS EFIAPI
Net6Dhcp6Parse (EFI_DHCP6_PROTOCOL *This, EFI_DHCP6_PACKET *Packet, UINT32 *OptionCount,
                EFI_DHCP6_PACKET_OPTION *PacketOptionList[])
{
  if (This == NULL || Packet == NULL || OptionCount == NULL || (*OptionCount != 0 && PacketOptionList == NULL) ||
      Packet->Length > Packet->Size || Packet->Length < DHCP6_HEADER_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Options = reinterpret_cast<const UINT8 *> (&Packet->Dhcp6) + DHCP6_HEADER_SIZE;
  EFI_STATUS   Status  = Dhcp6ListOptions (Options, Packet->Length - DHCP6_HEADER_SIZE, OptionCount,
                                           static_cast<const UINT8 **> (static_cast<VOID *> (PacketOptionList)));
  // Malformed options come back as a bad parameter, since the packet was supplied by the caller;
  // other results pass through.
  return Status == EFI_PROTOCOL_ERROR ? EFI_INVALID_PARAMETER : Status;
}

// The order is that of the protocol's members. Net6Dhcp6Addresses fills two neighbouring slots,
// decline and release, which share a signature and the same refusal.
constexpr EFI_DHCP6_PROTOCOL mDhcp6Template = {
  Net6Dhcp6GetModeData, Net6Dhcp6Configure,  Net6Dhcp6Start, Net6Dhcp6InfoRequest, Net6Dhcp6RenewRebind,
  Net6Dhcp6Addresses,   Net6Dhcp6Addresses, Net6Dhcp6Stop,  Net6Dhcp6Parse,
};

// ---- Service binding -----------------------------------------------------------------------------

struct NET6_DHCP6_KIND : NET6_CHILD_KIND<&NET6_DHCP6_INSTANCE::Dhcp6, &mDhcp6Template, &gEfiDhcp6ProtocolGuid,
                                         &NET6_SERVICE::Dhcp6Binding, &NET6_SERVICE::Dhcp6Children> {
  // Ends a running exchange of a child with EFI_ABORTED, which signals its time-out event; an idle
  // child is left alone.
  static VOID Abort (NET6_DHCP6_INSTANCE *Instance) { Net6Dhcp6Finish (Instance, EFI_ABORTED); }
};

}   // namespace

const EFI_SERVICE_BINDING_PROTOCOL gNet6Dhcp6BindingTemplate = { NetServiceCreateChild<NET6_DHCP6_KIND>,
                                                                 NetServiceDestroyChild<NET6_DHCP6_KIND> };

// Destroys all DHCP6 children of a service through its binding, using the same child kind as the
// single destroy call.
VOID
Net6Dhcp6DestroyAll (NET6_SERVICE *Service)
{
  NetServiceDestroyChildren<NET6_DHCP6_KIND> (&Service->Dhcp6Binding, &Service->Dhcp6Children);
}

// TCP6 children: the TCP engine (TcpCore.h) on the service's netif. The station is the address
// source selection gives for the remote one (or the configured one), so a configuration waits
// with EFI_NO_MAPPING until the link-local address has passed duplicate address detection. Each
// child's device path is the controller's with an IPv6 node of its endpoints.
#include "platform/net6/Net6.h"

#include "platform/transport4/TcpCore.h"
#include "platform/transport4/TcpFront.h"

#include <Protocol/DevicePath.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "lwip/ip6.h"
#include "lwip/priv/tcp_priv.h"

// The engine's own token types stand in for the TCP6 ones, so both must agree in size and in the
// offsets of the fragment tables and NewChildHandle. A layout change on either side stops the
// build here instead of shifting fields at run time.
static_assert (sizeof (EFI_TCP6_IO_TOKEN) == sizeof (TcpIoToken) &&
               offsetof (EFI_TCP6_RECEIVE_DATA, FragmentTable) == offsetof (TcpReceiveData, FragmentTable) &&
               offsetof (EFI_TCP6_TRANSMIT_DATA, FragmentTable) == offsetof (TcpTransmitData, FragmentTable) &&
               sizeof (EFI_TCP6_CLOSE_TOKEN) == sizeof (TcpCloseToken) &&
               sizeof (EFI_TCP6_LISTEN_TOKEN) == sizeof (TcpListenToken) &&
               offsetof (EFI_TCP6_LISTEN_TOKEN, NewChildHandle) == offsetof (TcpListenToken, NewChildHandle));

namespace {

constexpr UINT8 kProtocolTcp = 6;

// One record per child handle, allocated in MakeChild and freed in DestroyChild. The protocol
// interface is embedded, so a This pointer leads back to the record without a lookup.
struct NET6_TCP6_CHILD {
  static constexpr UINT32 SIGNATURE = Net6Signature ("N6Tc");
  UINT32                    Signature;
  LIST_ENTRY                Link;          // in the service's Tcp6Children
  NET6_SERVICE             *Service;
  EFI_HANDLE                Handle;
  EFI_TCP6_PROTOCOL         Tcp6;
  // Pool memory owned by the record and installed on Handle; NULL until the first UpdatePath has
  // succeeded.
  EFI_DEVICE_PATH_PROTOCOL *Path;
  // Owned by the child and set before the protocol is installed, so calls through Tcp6 find it in
  // place.
  TcpConnection            *Connection;
  EFI_TCP6_CONFIG_DATA      Config;        // the station address as chosen
  // The child's own copy of the options. Config.ControlOption points here or is NULL; it does not
  // keep the caller's pointer.
  EFI_TCP6_OPTION           Option;
  // TRUE while DestroyChild is at work, so that a nested call for the same child returns at once.
  BOOLEAN                   Destroying;
};

// Steps back from the embedded interface to its record, so This must be the Tcp6 member of a child
// and not the constant table it was copied from.
NET6_TCP6_CHILD *
ChildOf (EFI_TCP6_PROTOCOL *This)
{
  return RecordFromInterface<&NET6_TCP6_CHILD::Tcp6> (This);
}

TcpConnection *
ConnectionOf (EFI_TCP6_PROTOCOL *This)
{
  return ChildOf (This)->Connection;
}

// Needs the binding that sits inside a NET6_SERVICE, for the same reason as ChildOf.
NET6_SERVICE *
ServiceOf (EFI_SERVICE_BINDING_PROTOCOL *This)
{
  return RecordFromInterface<&NET6_SERVICE::Tcp6Binding> (This);
}

BOOLEAN
IsUnspecified (const EFI_IPv6_ADDRESS &Address)
{
  return IsZeroBuffer (Address.Addr, sizeof (Address.Addr));
}

// The child's path: the controller's + an IPv6 node of the configured or accepted endpoints.
EFI_STATUS
UpdatePath (NET6_TCP6_CHILD *Child)
{
  IPv6_DEVICE_PATH Node = {};
  Node.Header.Type      = MESSAGING_DEVICE_PATH;
  Node.Header.SubType   = MSG_IPv6_DP;
  SetDevicePathNodeLength (&Node.Header, sizeof (Node));
  Node.Protocol = kProtocolTcp;
  // An unconfigured child still gets an IPv6 node, with the protocol set and the endpoints zero.
  if (Child->Connection != NULL && TcpConnectionConfigured (Child->Connection)) {
    TcpEndpoint Endpoint;
    TcpConnectionEndpoint (Child->Connection, &Endpoint, NULL);
    // The station comes from Config, the remote end and both ports from the engine, which knows
    // the values the connection really uses.
    Node.LocalIpAddress = Child->Config.AccessPoint.StationAddress;
    Net6FromLwip (ip_2_ip6 (&Endpoint.RemoteIp), &Node.RemoteIpAddress);
    Node.LocalPort       = Endpoint.LocalPort;
    Node.RemotePort      = Endpoint.RemotePort;
    Node.IpAddressOrigin = 1;   // stateless: the link-local address from the MAC
    Node.PrefixLength    = 64;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = AppendDevicePathNode (GetHandleDevicePath (Child->Service->Controller), &Node.Header);
  if (Path == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A NULL Path marks the first call, which adds the protocol; later calls replace the old path
  // with the new one in a single step, so the handle does not lose its path in between.
  EFI_STATUS Status =
    Child->Path == NULL
      ? gBS->InstallProtocolInterface (&Child->Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, Path)
      : gBS->ReinstallProtocolInterface (Child->Handle, &gEfiDevicePathProtocolGuid, Child->Path, Path);
  if (EFI_ERROR (Status)) {
    FreePool (Path);
    return Status;
  }
  // The old path may go only now: until the reinstall succeeded it was still the installed one.
  FreePool (Child->Path);
  Child->Path = Path;
  return EFI_SUCCESS;
}

// Declared ahead because MakeChild needs both tables, while their definitions need functions that
// come after it.
extern const EFI_TCP6_PROTOCOL kTcp6Protocol;
extern const TcpFrontOps       kFrontOps;

// Serves the service binding (Connection NULL, a new one is created) and AcceptChild (Connection
// handed in). A NULL *ChildHandle asks for a new handle, any other value puts the protocols on
// that handle. *ChildHandle and *Result are written only on success.
EFI_STATUS
MakeChild (NET6_SERVICE *Service, TcpConnection *Connection, EFI_HANDLE *ChildHandle, NET6_TCP6_CHILD **Result)
{
  NET6_TCP6_CHILD *Child = static_cast<NET6_TCP6_CHILD *> (AllocateZeroPool (sizeof (NET6_TCP6_CHILD)));
  if (Child == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Child->Signature  = NET6_TCP6_CHILD::SIGNATURE;
  Child->Service    = Service;
  Child->Tcp6       = kTcp6Protocol;
  Child->Handle     = *ChildHandle;
  EFI_STATUS Status = EFI_SUCCESS;
  if (Connection == NULL) {
    Status = TcpConnectionCreate (&kFrontOps, Child, &Connection);
  } else {
    // The accepted connection gets the new record as its front context, the pointer the engine
    // hands back to AcceptChild and which is cast there to a child.
    TcpConnectionSetFrontContext (Connection, Child);
  }
  if (EFI_ERROR (Status)) {
    FreePool (Child);
    return Status;
  }
  // From here a failure destroys the connection along with the record, also one that was handed
  // in.
  Child->Connection = Connection;
  Status            = Net6InstallChild (Service, &gEfiTcp6ProtocolGuid, &Child->Tcp6, &Child->Handle);
  if (!EFI_ERROR (Status)) {
    Status = UpdatePath (Child);
    if (EFI_ERROR (Status)) {
      Net6UninstallChild (Service, &gEfiTcp6ProtocolGuid, &Child->Tcp6, Child->Handle);
    }
  }
  if (EFI_ERROR (Status)) {
    TcpConnectionDestroy (Connection);
    FreePool (Child);
    return Status;
  }
  // Joins the list last, so a walk over Tcp6Children meets only children whose protocols are
  // installed.
  InsertTailList (&Service->Tcp6Children, &Child->Link);
  *ChildHandle = Child->Handle;
  if (Result != NULL) {
    *Result = Child;
  }
  return EFI_SUCCESS;
}

// Takes both protocols off the handle before anything is freed. If either removal is refused, for
// example because the TCP6 protocol is still open, the child stays whole and usable and the caller
// gets the error.
EFI_STATUS
DestroyChild (NET6_TCP6_CHILD *Child)
{
  if (Child->Destroying) {
    return EFI_SUCCESS;
  }
  // Uninstalling a protocol can make the firmware disconnect drivers that use it, and their stop
  // code may destroy this child again. The flag has to be set before the first uninstall to catch
  // that.
  Child->Destroying = TRUE;
  EFI_STATUS Status = gBS->UninstallProtocolInterface (Child->Handle, &gEfiDevicePathProtocolGuid, Child->Path);
  if (!EFI_ERROR (Status)) {
    Status = Net6UninstallChild (Child->Service, &gEfiTcp6ProtocolGuid, &Child->Tcp6, Child->Handle);
    if (EFI_ERROR (Status)) {
      // The device path went first, so it is put back when the TCP6 protocol can't be removed.
      gBS->InstallProtocolInterface (&Child->Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, Child->Path);
    }
  }
  if (EFI_ERROR (Status)) {
    Child->Destroying = FALSE;
    return Status;
  }
  RemoveEntryList (&Child->Link);
  TcpConnectionDestroy (Child->Connection);
  FreePool (Child->Path);
  Child->Signature = 0;
  FreePool (Child);
  return EFI_SUCCESS;
}

// A peer accepted on a listening child: a new child, configured like the listener.
EFI_STATUS
AcceptChild (VOID *FrontContext, TcpConnection *Accepted, EFI_HANDLE *ChildHandle)
{
  // The front context is the listening child, as MakeChild registered it with the listener's
  // connection.
  NET6_TCP6_CHILD *Listener = static_cast<NET6_TCP6_CHILD *> (FrontContext);
  EFI_HANDLE       Handle   = NULL;
  NET6_TCP6_CHILD *Child    = NULL;
  EFI_STATUS       Status   = MakeChild (Listener->Service, Accepted, &Handle, &Child);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Child->Config = Listener->Config;
  Child->Option = Listener->Option;
  // The copied pointer still leads to the listener's Option and would dangle once the listener is
  // destroyed, so it is turned to the child's own copy.
  if (Child->Config.ControlOption != NULL) {
    Child->Config.ControlOption = &Child->Option;
  }
  // The listener's remote end may be open (address zero, port 0), so the real endpoints are taken
  // from the accepted connection. With a peer on port 50000, RemotePort turns from 0 into 50000.
  TcpEndpoint Endpoint;
  TcpConnectionEndpoint (Accepted, &Endpoint, NULL);
  Net6FromLwip (ip_2_ip6 (&Endpoint.RemoteIp), &Child->Config.AccessPoint.RemoteAddress);
  Net6FromLwip (ip_2_ip6 (&Endpoint.LocalIp), &Child->Config.AccessPoint.StationAddress);
  Child->Config.AccessPoint.RemotePort  = Endpoint.RemotePort;
  Child->Config.AccessPoint.StationPort = Endpoint.LocalPort;
  // MakeChild built the path while Config was still zero; this second call puts the station
  // address in. A failure leaves the earlier path and does not fail the accept.
  UpdatePath (Child);
  *ChildHandle = Handle;
  return EFI_SUCCESS;
}

const TcpFrontOps kFrontOps = { AcceptChild };

// ---- The protocol --------------------------------------------------------------------------------

EFI_STATUS EFIAPI
Tcp6GetModeData (EFI_TCP6_PROTOCOL *This, EFI_TCP6_CONNECTION_STATE *State, EFI_TCP6_CONFIG_DATA *ConfigData,
                 EFI_IP6_MODE_DATA *Ip6ModeData, EFI_MANAGED_NETWORK_CONFIG_DATA *MnpConfigData,
                 EFI_SIMPLE_NETWORK_MODE *SnpModeData)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_TCP6_CHILD *Child = ChildOf (This);
  TplGuard         Tpl;
  const BOOLEAN    Configured = TcpConnectionConfigured (Child->Connection);
  if (State != NULL) {
    *State = (EFI_TCP6_CONNECTION_STATE)TcpConnectionState (Child->Connection);
  }
  TcpEndpoint Endpoint = {};
  if (Configured) {
    TcpConnectionEndpoint (Child->Connection, &Endpoint, NULL);
  }
  // State has been written by now, so an unconfigured child can report its state; only a request
  // for the configuration gives EFI_NOT_STARTED.
  if (ConfigData != NULL) {
    if (!Configured) {
      return EFI_NOT_STARTED;
    }
    // The structure copy would replace the caller's ControlOption with a pointer into this child.
    // It is saved and restored, and the options are copied into the caller's buffer if there is
    // one.
    EFI_TCP6_OPTION *Caller             = ConfigData->ControlOption;
    *ConfigData                         = Child->Config;
    ConfigData->AccessPoint.StationPort = Endpoint.LocalPort;
    ConfigData->ControlOption           = Caller;
    if (Caller != NULL) {
      *Caller = Child->Option;
    }
  }
  if (Ip6ModeData != NULL) {
    // The IPv6 side as a child of protocol 6 between the two ends would see it; its lists are
    // the caller's to free.
    EFI_IP6_CONFIG_DATA Ip6Config = {};
    Ip6Config.DefaultProtocol     = kProtocolTcp;
    Ip6Config.StationAddress      = Child->Config.AccessPoint.StationAddress;
    Ip6Config.DestinationAddress  = Child->Config.AccessPoint.RemoteAddress;
    Ip6Config.TrafficClass        = Child->Config.TrafficClass;
    Ip6Config.HopLimit            = Child->Config.HopLimit;
    EFI_STATUS Status             = Net6FillModeData (Child->Service, Configured ? &Ip6Config : NULL, Ip6ModeData);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  // Comes last because its status becomes the result; the outputs above are already filled when it
  // fails.
  if (MnpConfigData != NULL || SnpModeData != NULL) {
    return Child->Service->Mnp->GetModeData (Child->Service->Mnp, MnpConfigData, SnpModeData);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Tcp6Configure (EFI_TCP6_PROTOCOL *This, EFI_TCP6_CONFIG_DATA *ConfigData)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  NET6_TCP6_CHILD *Child   = ChildOf (This);
  NET6_SERVICE    *Service = Child->Service;
  TplGuard         Tpl;
  // NULL returns the child to its unconfigured state. The path is rebuilt after the reset, so that
  // its endpoints become zero again.
  if (ConfigData == NULL) {
    TcpConnectionReset (Child->Connection);
    ZeroMem (&Child->Config, sizeof (Child->Config));
    UpdatePath (Child);
    return EFI_SUCCESS;
  }
  const EFI_TCP6_ACCESS_POINT &Access = ConfigData->AccessPoint;
  // A first byte of 0xFF is an IPv6 multicast address, which TCP can't use at either end. An
  // active child needs a full remote end, while a passive one may leave the address zero and the
  // port 0.
  if (Access.StationAddress.Addr[0] == 0xFF || Access.RemoteAddress.Addr[0] == 0xFF ||
      (Access.ActiveFlag && (IsUnspecified (Access.RemoteAddress) || Access.RemotePort == 0))) {
    return EFI_INVALID_PARAMETER;
  }
  // A configured child has to be reset with NULL before it takes another configuration.
  if (TcpConnectionConfigured (Child->Connection)) {
    return EFI_ACCESS_DENIED;
  }
  // The station: the configured one when it is ours, else source selection toward the remote
  // end (a passive child without one takes the link-local address).
  EFI_IPv6_ADDRESS Station = Access.StationAddress;
  if (!IsUnspecified (Station)) {
    // A foreign address is an error only once a link-local address exists. Before that the
    // interface is still coming up, and EFI_NO_MAPPING tells the caller to try again.
    if (!Net6IsOwnAddress (Service, &Station)) {
      return Net6LinkLocal (Service) == NULL ? EFI_NO_MAPPING : EFI_INVALID_PARAMETER;
    }
  } else {
    const ip_addr_t *Chosen = NULL;
    if (!IsUnspecified (Access.RemoteAddress)) {
      ip_addr_t Remote;
      Net6ToLwip (&Access.RemoteAddress, Service, &Remote);
      Chosen = ip6_select_source_address (&Service->Netif, ip_2_ip6 (&Remote));
      if (Chosen != NULL) {
        Net6FromLwip (ip_2_ip6 (Chosen), &Station);
      }
    } else if (Net6LinkLocal (Service) != NULL) {
      Net6FromLwip (Net6LinkLocal (Service), &Station);
      // Only marks success for the NULL check below; the address used is the link-local one
      // already in Station.
      Chosen = IP6_ADDR_ANY;
    }
    if (Chosen == NULL) {
      return EFI_NO_MAPPING;   // no valid address yet
    }
  }
  // Taken by value, so the child doesn't depend on the caller's buffer after this call.
  EFI_TCP6_OPTION Option    = ConfigData->ControlOption != NULL ? *ConfigData->ControlOption : TcpDefaultOption<EFI_TCP6_OPTION> ();
  TcpOptions      Options   = TcpOptionsOf (Option);
  TcpEndpoint Endpoint      = {};
  Net6ToLwip (&Station, Service, &Endpoint.LocalIp);
  Endpoint.LocalPort = Access.StationPort;
  if (IsUnspecified (Access.RemoteAddress)) {
    ip_addr_set_zero_ip6 (&Endpoint.RemoteIp);
  } else {
    Net6ToLwip (&Access.RemoteAddress, Service, &Endpoint.RemoteIp);
  }
  Endpoint.RemotePort = Access.RemotePort;
  Endpoint.Active     = Access.ActiveFlag;
  Endpoint.Netif      = &Service->Netif;
  Endpoint.Tos        = ConfigData->TrafficClass;
  Endpoint.Ttl        = ConfigData->HopLimit;
  // Child->Config and Child->Option are written only after the engine has accepted the endpoint,
  // so a refused configuration leaves them as they were.
  EFI_STATUS Status   = TcpConnectionConfigure (Child->Connection, &Endpoint, &Options);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Child->Config                            = *ConfigData;
  // Replaces a station the caller left zero by the chosen one, which GetModeData, the device path
  // and accepted children then use.
  Child->Config.AccessPoint.StationAddress = Station;
  Child->Option                            = Option;
  Child->Config.ControlOption              = ConfigData->ControlOption != NULL ? &Child->Option : NULL;
  UpdatePath (Child);
  return EFI_SUCCESS;
}

// Moves the managed network's traffic (and with it the NIC's) and lwIP's timers along.
EFI_STATUS EFIAPI
Tcp6Poll (EFI_TCP6_PROTOCOL *This)
{
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  Net6ServicePoll (ChildOf (This)->Service);
  return EFI_SUCCESS;
}

using Tcp6Calls = TcpFrontCalls<ConnectionOf>;

// Copied into each child by MakeChild. The three calls with IPv6 types of their own are written
// here; the others come from the shared front, which finds the engine's connection through
// ConnectionOf.
const EFI_TCP6_PROTOCOL kTcp6Protocol = {
  Tcp6GetModeData,    Tcp6Configure,     Tcp6Calls::Connect, Tcp6Calls::Accept,  Tcp6Calls::Transmit,
  Tcp6Calls::Receive, Tcp6Calls::Close,  Tcp6Calls::Cancel,  Tcp6Poll,
};

// ---- The service binding -------------------------------------------------------------------------

using Tcp6Binding = TcpFrontBinding<NET6_TCP6_CHILD, ServiceOf, &NET6_SERVICE::Tcp6Children, MakeChild, DestroyChild>;

}   // namespace

// Works only as a copy in NET6_SERVICE::Tcp6Binding, because ServiceOf steps back from This to the
// service.
const EFI_SERVICE_BINDING_PROTOCOL gNet6Tcp6BindingTemplate = { Tcp6Binding::CreateChild, Tcp6Binding::DestroyChild };

// Takes the first child until the list is empty. A child that DestroyChild refuses stays linked,
// so it is unlinked here or the loop would meet it again.
VOID
Net6Tcp6DestroyAll (NET6_SERVICE *Service)
{
  TplGuard Tpl;
  while (!IsListEmpty (&Service->Tcp6Children)) {
    NET6_TCP6_CHILD *Child = BASE_CR (GetFirstNode (&Service->Tcp6Children), NET6_TCP6_CHILD, Link);
    if (EFI_ERROR (DestroyChild (Child))) {
      // Still open by someone: its connection ends, the record stays with the handle.
      RemoveEntryList (&Child->Link);
      // Reset rather than destroyed: the protocol is still installed, and calls through it go on
      // using Child->Connection.
      TcpConnectionReset (Child->Connection);
    }
  }
}

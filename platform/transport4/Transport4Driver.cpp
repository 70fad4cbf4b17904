// The driver binding: a T4_SERVICE on every controller with Dovrik's IP4 service binding, its
// service bindings installed in one call (Dovrik waits for the DHCP4 one and starts its DHCP
// client from inside that call), children tracked for the driver model.
#include "platform/transport4/Transport4.h"

#include <Protocol/Rng.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/Tcp4.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Declared ahead because OnConnectTimer calls Supported before its definition.
EFI_STATUS EFIAPI Supported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
EFI_STATUS EFIAPI Start (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *);
EFI_STATUS EFIAPI Stop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                        EFI_HANDLE *ChildHandleBuffer);

// Indexed by T4_BINDING_KIND, so the order has to follow the enumeration. Start copies entry Kind
// into Bindings[Kind]; a new kind without a row here would get NULL function pointers.
constexpr EFI_SERVICE_BINDING_PROTOCOL mBindings[T4_BINDING_COUNT] = {
  { Udp4CreateChild, Udp4DestroyChild },
  { Dhcp4CreateChild, Dhcp4DestroyChild },
  { Dns4CreateChild, Dns4DestroyChild },
};

// Started by the protocol notify on Dovrik's service binding: connects the controllers that got
// one once the driver that installed it has returned from its Start (firmware that tries each
// driver once per connect would otherwise have offered the controller before it was there).
EFI_EVENT mConnectTimer = NULL;

// Kept between calls of T4Random, and touched only when the RNG protocol is absent or fails.
UINT64 mRandomState = 0;

VOID EFIAPI
OnSecondTick (EFI_EVENT, VOID *Context)
{
  Dns4CacheTick ((T4_SERVICE *)Context);
}

// One-shot, armed by OnIp4BindingInstalled. It scans every handle with an IP4 service binding
// instead of remembering which one was new, so several installations can share one run.
VOID EFIAPI
OnConnectTimer (EFI_EVENT, VOID *)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiIp4ServiceBindingProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  // ConnectController takes a NULL-terminated list of driver handles; this one puts our driver
  // first for the controller. The FALSE below keeps the connect from recursing into child handles.
  EFI_HANDLE Drivers[2] = { gTransport4DriverBinding.DriverBindingHandle, NULL };
  for (UINTN Index = 0; Index < Count; Index++) {
    // A controller this driver already manages fails the BY_DRIVER open inside Supported with
    // EFI_ALREADY_STARTED and is skipped, so repeated scans do no harm.
    if (!EFI_ERROR (Supported (&gTransport4DriverBinding, Handles[Index], NULL))) {
      gBS->ConnectController (Handles[Index], Drivers, NULL, FALSE);
    }
  }
  // LocateHandleBuffer allocated the array, and the caller has to free it.
  FreePool (Handles);
}

VOID EFIAPI
OnIp4BindingInstalled (EFI_EVENT, VOID *)
{
  // Setting the timer again replaces a pending wait: bindings that appear less than 100 ms apart
  // lead to one scan, 100 ms after the last of them.
  gBS->SetTimer (mConnectTimer, TimerRelative, T4_TICK);
}

// Finds the service through the UDP4 service binding that Start put on the controller, so it works
// only while that binding is installed. NULL when there is none or when the record behind it is
// not one of ours. A GET_PROTOCOL open needs no matching close.
T4_SERVICE *
ServiceOf (EFI_HANDLE Controller)
{
  EFI_SERVICE_BINDING_PROTOCOL *Binding = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiUdp4ServiceBindingProtocolGuid, (VOID **)&Binding,
                                    gTransport4DriverBinding.DriverBindingHandle, Controller,
                                    EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return NULL;
  }
  return T4ServiceFromBinding (Binding, T4_BINDING_UDP4);
}

// TCP4 is optional, and the variable argument list ends at the first NULL, hence two separate
// calls. Either call installs all of its protocols or none, so a failure leaves nothing on the
// controller to take back.
EFI_STATUS
InstallBindings (T4_SERVICE *Service)
{
  EFI_HANDLE Handle = Service->Controller;
  if (Service->TcpBinding != NULL) {
    return gBS->InstallMultipleProtocolInterfaces (
      &Handle, &gEfiUdp4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_UDP4].Binding,
      &gEfiDhcp4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_DHCP4].Binding,
      &gEfiDns4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_DNS4].Binding,
      &gEfiTcp4ServiceBindingProtocolGuid, Service->TcpBinding, NULL);
  }
  return gBS->InstallMultipleProtocolInterfaces (
    &Handle, &gEfiUdp4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_UDP4].Binding,
    &gEfiDhcp4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_DHCP4].Binding,
    &gEfiDns4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_DNS4].Binding, NULL);
}

// Shared by Start's failure paths and Stop. It accepts a partly built service as long as the list
// heads are initialised, and the service bindings must not be on the controller any more, since
// callers could still reach the freed record through them.
VOID
FreeService (T4_SERVICE *Service)
{
  if (Service->Tcp != NULL) {
    Tcp4ServiceDestroy (Service->Tcp);
  }
  // The timer's context is the service, so it has to be closed before the cache and the record go
  // away.
  if (Service->SecondTimer != NULL) {
    gBS->CloseEvent (Service->SecondTimer);
  }
  Dns4CacheFlush (Service);
  // Gives back the BY_DRIVER open made in Start; until then the controller counts as managed by
  // this driver.
  gBS->CloseProtocol (Service->Controller, &gEfiIp4ServiceBindingProtocolGuid, Service->Image, Service->Controller);
  Service->Signature = 0;
  FreePool (Service);
}

// Destroys one child of the service; EFI_NOT_FOUND when it is not one of its children.
EFI_STATUS
DestroyOne (T4_SERVICE *Service, EFI_HANDLE Child)
{
  // TCP children are tracked by the TCP service and not in Children, so they are asked for first.
  if (Service->Tcp != NULL && Tcp4ServiceOwnsChild (Service->Tcp, Child)) {
    return Service->TcpBinding->DestroyChild (Service->TcpBinding, Child);
  }
  for (UINT32 Kind = 0; Kind < T4_BINDING_COUNT; Kind++) {
    VOID *Interface = NULL;
    // The last branch takes every remaining kind as DNS4; a further kind needs its own branch
    // here.
    EFI_GUID *Guid  = Kind == T4_BINDING_UDP4 ? &gEfiUdp4ProtocolGuid
                      : Kind == T4_BINDING_DHCP4 ? &gEfiDhcp4ProtocolGuid : &gEfiDns4ProtocolGuid;
    // The child's kind is not known from its handle: the first protocol found on it selects the
    // binding whose DestroyChild is called.
    if (!EFI_ERROR (gBS->OpenProtocol (Child, Guid, &Interface, Service->Image, Child, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      EFI_SERVICE_BINDING_PROTOCOL *Binding = &Service->Bindings[Kind].Binding;
      return Binding->DestroyChild (Binding, Child);
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
Supported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  VOID      *Binding = NULL;
  // Opening BY_DRIVER is the whole test. It fails with EFI_UNSUPPORTED without the binding and
  // with EFI_ALREADY_STARTED when this driver holds it, and the status goes back unchanged.
  EFI_STATUS Status  = gBS->OpenProtocol (Controller, &gEfiIp4ServiceBindingProtocolGuid, &Binding,
                                          This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The probe must leave no trace, or the same open in Start would fail.
  gBS->CloseProtocol (Controller, &gEfiIp4ServiceBindingProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Start (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  EFI_SERVICE_BINDING_PROTOCOL *Ip4Binding = NULL;
  // This open stays for the life of the service and is closed by FreeService.
  EFI_STATUS Status = gBS->OpenProtocol (Controller, &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Ip4Binding,
                                         This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Zeroed memory lets FreeService tell what has been made: Tcp and SecondTimer stay NULL until
  // their creation succeeds.
  auto *Service = (T4_SERVICE *)AllocateZeroPool (sizeof (T4_SERVICE));
  if (Service == NULL) {
    gBS->CloseProtocol (Controller, &gEfiIp4ServiceBindingProtocolGuid, This->DriverBindingHandle, Controller);
    return EFI_OUT_OF_RESOURCES;
  }
  Service->Signature  = T4_SERVICE::SIGNATURE;
  Service->Controller = Controller;
  Service->Image      = This->DriverBindingHandle;
  Service->Ip4Binding = Ip4Binding;
  // The list heads come before the first step that can fail into FreeService, which flushes
  // DnsCache.
  InitializeListHead (&Service->Endpoints);
  InitializeListHead (&Service->DnsCache);
  for (UINT32 Kind = 0; Kind < T4_BINDING_COUNT; Kind++) {
    Service->Bindings[Kind].Signature = T4_BINDING::SIGNATURE;
    Service->Bindings[Kind].Kind      = (T4_BINDING_KIND)Kind;
    // Each service has its own copy of the table entry, because T4ServiceFromBinding gets from the
    // address of this member back to the record and its service.
    Service->Bindings[Kind].Binding   = mBindings[Kind];
    Service->Bindings[Kind].Service   = Service;
    InitializeListHead (&Service->Children[Kind]);
  }
  EFI_MAC_ADDRESS Mac  = {};
  UINTN           Size = 0;
  Status               = NetLibReadMacAddress (Controller, &Mac, &Size);
  // HwAddress holds 16 bytes while an EFI_MAC_ADDRESS holds 32, so the size is checked before the
  // copy. A 6-byte Ethernet address passes; 0 or 20 bytes give EFI_UNSUPPORTED.
  if (EFI_ERROR (Status) || Size == 0 || Size > sizeof (Service->HwAddress)) {
    FreeService (Service);
    return EFI_ERROR (Status) ? Status : EFI_UNSUPPORTED;
  }
  CopyMem (Service->HwAddress, &Mac, Size);
  Service->HwLength = (UINT8)Size;
  Service->HwType   = 1;   // Ethernet unless the NIC says otherwise
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
  if (!EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Snp, Service->Image,
                                     Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      Snp->Mode != NULL && Snp->Mode->IfType != 0) {
    Service->HwType = Snp->Mode->IfType;
  }
  gBS->OpenProtocol (Controller, &gEfiDevicePathProtocolGuid, (VOID **)&Service->DevicePath, Service->Image,
                     Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnSecondTick, Service, &Service->SecondTimer);
  if (EFI_ERROR (Status)) {
    FreeService (Service);
    return Status;
  }
  // 1000000 units of 100 ns times 10 is 10000000 units, one second.
  gBS->SetTimer (Service->SecondTimer, TimerPeriodic, T4_TICK * T4_TICKS_PER_SECOND);
  Status = Tcp4ServiceCreate (Service->Image, Controller, &Service->Tcp, &Service->TcpBinding);
  // TCP4 may fail without failing Start. Both pointers are cleared because InstallBindings, Stop
  // and DestroyOne decide by them whether TCP4 exists.
  if (EFI_ERROR (Status)) {
    Service->Tcp        = NULL;
    Service->TcpBinding = NULL;
  }
  // Comes last because callers can enter the bindings before this returns; the address, the timer
  // and the TCP service have to be ready by then.
  Status = InstallBindings (Service);
  if (EFI_ERROR (Status)) {
    FreeService (Service);
    return Status;
  }
  return EFI_SUCCESS;
}

// Called in two ways: with a list of children it destroys just those and keeps the service; with
// none it takes the bindings off and frees the service.
EFI_STATUS EFIAPI
Stop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer)
{
  T4_SERVICE *Service = ServiceOf (Controller);
  if (Service == NULL) {
    return EFI_DEVICE_ERROR;
  }
  if (NumberOfChildren != 0) {
    EFI_STATUS Result = EFI_SUCCESS;
    for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
      EFI_STATUS Status = DestroyOne (Service, ChildHandleBuffer[Index]);
      // A handle that is no longer a child counts as done. Other errors do not end the loop; the
      // last one is returned after all children have been tried.
      if (EFI_ERROR (Status) && Status != EFI_NOT_FOUND) {
        Result = Status;
      }
    }
    return Result;
  }
  for (UINT32 Kind = 0; Kind < T4_BINDING_COUNT; Kind++) {
    if (!IsListEmpty (&Service->Children[Kind])) {
      return EFI_DEVICE_ERROR;   // the driver model stops the children first
    }
  }
  EFI_STATUS Status;
  // The set has to match what InstallBindings installed, with the same interface pointers.
  if (Service->TcpBinding != NULL) {
    Status = gBS->UninstallMultipleProtocolInterfaces (
      Controller, &gEfiUdp4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_UDP4].Binding,
      &gEfiDhcp4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_DHCP4].Binding,
      &gEfiDns4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_DNS4].Binding,
      &gEfiTcp4ServiceBindingProtocolGuid, Service->TcpBinding, NULL);
  } else {
    Status = gBS->UninstallMultipleProtocolInterfaces (
      Controller, &gEfiUdp4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_UDP4].Binding,
      &gEfiDhcp4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_DHCP4].Binding,
      &gEfiDns4ServiceBindingProtocolGuid, &Service->Bindings[T4_BINDING_DNS4].Binding, NULL);
  }
  // On failure the bindings are still on the controller, so the service must stay alive.
  if (EFI_ERROR (Status)) {
    return Status;
  }
  FreeService (Service);
  return EFI_SUCCESS;
}

}  // namespace

// Below Dovrik's version: firmware that sorts the bindings once per connect offers the
// controller to Dovrik first.
EFI_DRIVER_BINDING_PROTOCOL gTransport4DriverBinding = { Supported, Start, Stop, 0x9, NULL, NULL };

T4_SERVICE *
T4ServiceFromBinding (EFI_SERVICE_BINDING_PROTOCOL *Binding, T4_BINDING_KIND Kind)
{
  T4_BINDING *Record = RecordFromInterface<&T4_BINDING::Binding> (Binding);
  // The kind check rejects, for example, a DHCP4 binding handed to a UDP4 routine. FreeService
  // zeroes the service's signature, which the last test looks for.
  if (Record == NULL || Record->Kind != Kind || Record->Service == NULL ||
      Record->Service->Signature != T4_SERVICE::SIGNATURE) {
    return NULL;
  }
  return Record->Service;
}

UINT32
T4Random ()
{
  EFI_RNG_PROTOCOL *Rng   = NULL;
  UINT32            Value = 0;
  // The protocol is looked up at each call, so an RNG that appears later is used from then on.
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiRngProtocolGuid, NULL, (VOID **)&Rng)) &&
      !EFI_ERROR (Rng->GetRNG (Rng, NULL, sizeof (Value), (UINT8 *)&Value))) {
    return Value;
  }
  // splitmix64 over a state stirred by the clocks at every call.
  UINT64   Count = 0;
  EFI_TIME Time  = {};
  gBS->GetNextMonotonicCount (&Count);
  gRT->GetTime (&Time, NULL);
  // The sum carries over, so each result depends on the earlier calls as well as on the clocks.
  // The shift moves the nanoseconds above the low bits that the count and the seconds occupy.
  mRandomState += 0x9E3779B97F4A7C15ull ^ Count ^ ((UINT64)Time.Nanosecond << 20) ^ Time.Second;
  UINT64 Mixed = mRandomState;
  Mixed        = (Mixed ^ (Mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
  Mixed        = (Mixed ^ (Mixed >> 27)) * 0x94D049BB133111EBull;
  return (UINT32)(Mixed ^ (Mixed >> 31));
}

// A BY_CHILD_CONTROLLER open records Child as a child of the controller under this driver, which
// is how the firmware knows which handles to pass to Stop.
EFI_STATUS
T4OpenChildLink (T4_SERVICE *Service, EFI_HANDLE Child)
{
  VOID *Binding = NULL;
  return gBS->OpenProtocol (Service->Controller, &gEfiIp4ServiceBindingProtocolGuid, &Binding, Service->Image, Child,
                            EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

VOID
T4CloseChildLink (T4_SERVICE *Service, EFI_HANDLE Child)
{
  // Agent and child have to be the same pair as in T4OpenChildLink, or the open is not found.
  gBS->CloseProtocol (Service->Controller, &gEfiIp4ServiceBindingProtocolGuid, Service->Image, Child);
}

EFI_STATUS
T4AddChild (T4_SERVICE *Service, T4_BINDING_KIND Kind, EFI_GUID *Guid, VOID *Protocol, EFI_HANDLE *ChildHandle,
            EFI_HANDLE *InstanceHandle, LIST_ENTRY *Link)
{
  // With *ChildHandle NULL this creates a handle and stores it there; otherwise the protocol joins
  // the existing handle.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (ChildHandle, Guid, Protocol, NULL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = T4OpenChildLink (Service, *ChildHandle);
  if (EFI_ERROR (Status)) {
    gBS->UninstallMultipleProtocolInterfaces (*ChildHandle, Guid, Protocol, NULL);
    return Status;
  }
  *InstanceHandle = *ChildHandle;
  // The children lists are changed at TPL_CALLBACK so that no callback sees a half-linked entry.
  EFI_TPL OldTpl  = gBS->RaiseTPL (TPL_CALLBACK);
  InsertTailList (&Service->Children[Kind], Link);
  gBS->RestoreTPL (OldTpl);
  return EFI_SUCCESS;
}

EFI_STATUS
T4OpenChildIo (T4_SERVICE *Service, UDP_IO_RECEIVE Receive, EFI_EVENT_NOTIFY OnTick, VOID *Context, UDP_IO **Io,
               EFI_EVENT *Timer)
{
  EFI_STATUS Status = UdpIoCreate (Service, Receive, Context, Io);
  // Without OnTick the endpoint alone is the result and Timer is not touched, so it may be NULL
  // then.
  if (EFI_ERROR (Status) || OnTick == NULL) {
    return Status;
  }
  Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnTick, Context, Timer);
  if (!EFI_ERROR (Status)) {
    Status = gBS->SetTimer (*Timer, TimerPeriodic, T4_TICK);
  }
  if (EFI_ERROR (Status)) {
    // Reached when either the creation or the arming of the timer failed. If CreateEvent failed,
    // *Timer may still hold the caller's value, so it has to be NULL on entry.
    T4CloseChildIo (*Io, *Timer);
    *Timer = NULL;
  }
  return Status;
}

VOID
T4CloseChildIo (UDP_IO *Io, EFI_EVENT Timer)
{
  // The timer goes first, so that OnTick cannot run for an endpoint already destroyed.
  if (Timer != NULL) {
    gBS->CloseEvent (Timer);
  }
  UdpIoDestroy (Io);
}

EFI_STATUS
Transport4InstallDriver (EFI_HANDLE ImageHandle)
{
  // Created before the notify is registered, because OnIp4BindingInstalled arms it.
  EFI_STATUS Status = gBS->CreateEvent (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnConnectTimer, NULL,
                                        &mConnectTimer);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  gTransport4DriverBinding.ImageHandle         = ImageHandle;
  // A handle that is already set makes the driver binding go onto the image's own handle instead
  // of a new one.
  gTransport4DriverBinding.DriverBindingHandle = ImageHandle;
  Status = gBS->InstallProtocolInterface (&gTransport4DriverBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &gTransport4DriverBinding);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  VOID *Registration = NULL;
  // Registered after the driver binding is installed, since the scan it leads to connects
  // controllers through that binding's handle.
  CreateProtocolNotifyEvent (&gEfiIp4ServiceBindingProtocolGuid, OnIp4BindingInstalled, NULL, &Registration);
  return Transport4InstallNames (gTransport4DriverBinding.DriverBindingHandle);
}

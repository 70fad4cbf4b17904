// The driver: its two bindings (over TCP4 and over TCP6), entry and unload, and the start and stop
// of a controller: the NIC record, the driver data with its pass-thru child, the attempt loop and
// the choice of the boot attempt between controllers.
#include "IScsiImpl.h"

#include <Protocol/AdapterInformation.h>
#include <Protocol/AuthenticationInfo.h>
#include <Protocol/ComponentName.h>
#include <Protocol/Dhcp4.h>
#include <Protocol/Dhcp6.h>
#include <Protocol/Dns4.h>
#include <Protocol/Dns6.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/PciIo.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Declared ahead because the two binding tables further down store the addresses of these
// functions, while their bodies stand after the controller functions they forward to.
EFI_STATUS EFIAPI Ip4Supported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining);
EFI_STATUS EFIAPI Ip4Start (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining);
EFI_STATUS EFIAPI Ip4Stop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count, EFI_HANDLE *Children);
EFI_STATUS EFIAPI Ip6Supported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining);
EFI_STATUS EFIAPI Ip6Start (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining);
EFI_STATUS EFIAPI Ip6Stop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count, EFI_HANDLE *Children);

// What differs between the two bindings.
struct IP_VERSION_GUIDS {
  // Installed on the controller with the address of the record's MarkerInterface. It blocks a
  // second start of the same IP version and leads the stop code from the controller back to the
  // driver data.
  EFI_GUID *Marker;
  EFI_GUID *TcpServiceBinding;
  EFI_GUID *Tcp;
  EFI_GUID *DhcpServiceBinding;
  EFI_GUID *DnsServiceBinding;
};

// Picks the protocol set for one binding. Every value other than 6 yields the IPv4 set, so a
// caller that has to refuse other versions checks first, as IScsiControllerStart does.
const IP_VERSION_GUIDS &
GuidsOf (UINT8 IpVersion)
{
  static const IP_VERSION_GUIDS kIp4 = { &gIScsiV4PrivateGuid, &gEfiTcp4ServiceBindingProtocolGuid, &gEfiTcp4ProtocolGuid,
                                         &gEfiDhcp4ServiceBindingProtocolGuid, &gEfiDns4ServiceBindingProtocolGuid };
  static const IP_VERSION_GUIDS kIp6 = { &gIScsiV6PrivateGuid, &gEfiTcp6ServiceBindingProtocolGuid, &gEfiTcp6ProtocolGuid,
                                         &gEfiDhcp6ServiceBindingProtocolGuid, &gEfiDns6ServiceBindingProtocolGuid };
  return IpVersion == 6 ? kIp6 : kIp4;
}

constexpr UINT32 kAttemptAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
// Timer periods count in units of 100 ns: 30,000,000 x 100 ns = 3 s.
constexpr UINT64 kNotReadyWait      = 30000000;   // 3 s before a login the target asked to repeat

// The protocol is offered without any data behind it: reads end in a device error and writes are
// refused as unsupported.
EFI_STATUS EFIAPI
AuthInfoGet (EFI_AUTHENTICATION_INFO_PROTOCOL *, EFI_HANDLE, VOID **)
{
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI
AuthInfoSet (EFI_AUTHENTICATION_INFO_PROTOCOL *, EFI_HANDLE, VOID *)
{
  return EFI_UNSUPPORTED;
}

EFI_AUTHENTICATION_INFO_PROTOCOL mAuthenticationInfo = { AuthInfoGet, AuthInfoSet };
// Set only when this driver installed the protocol itself. IScsiUnload relies on it so that it
// does not try to remove an instance it never installed.
BOOLEAN                          mAuthenticationInfoInstalled;

// The test attribute returns no interface and leaves no open record, so there is nothing to close
// afterwards and the check can be repeated freely from the supported path.
BOOLEAN
Present (EFI_HANDLE Handle, EFI_GUID *Guid, EFI_HANDLE Agent)
{
  return !EFI_ERROR (gBS->OpenProtocol (Handle, Guid, nullptr, Agent, Handle, EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

// TRUE when the path holds an iSCSI node before its end; a node too short to step over ends the walk.
BOOLEAN
HasIScsiNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  // The walk is bounded twice: by 256 nodes, in case no end node turns up, and by the length
  // check, since a node shorter than its own header would not move the walk on reliably.
  for (UINTN Count = 0; Count < 256 && !IsDevicePathEnd (Node); Count++) {
    if (DevicePathType (Node) == MESSAGING_DEVICE_PATH && DevicePathSubType (Node) == MSG_ISCSI_DP) {
      return TRUE;
    }
    if (DevicePathNodeLength (Node) < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    Node = NextDevicePathNode (Node);
  }
  return FALSE;
}

// Stores the attempt under a name built from its index, so index 3 goes to "Attempt 3". The name
// is formatted into the shared PortString, which changes as a side effect. The whole structure is
// written, so a change to its layout also changes the stored format.
VOID
WriteAttempt (IScsiAttemptConfig *Attempt)
{
  UnicodeFormatPrint (mPrivate->PortString, sizeof (mPrivate->PortString), u"Attempt %d",
                      (UINT32)Attempt->AttemptConfigIndex);
  gRT->SetVariable (mPrivate->PortString, &gEfiIScsiInitiatorNameProtocolGuid, kAttemptAttributes,
                    sizeof (IScsiAttemptConfig), Attempt);
}

// The counter matters only in single-path mode; with MPIO on, the call does nothing. The test for
// zero keeps the unsigned counter from wrapping.
VOID
LowerValidSinglePathCount ()
{
  if (!mPrivate->MpioEnabled && mPrivate->ValidSinglePathCount > 0) {
    mPrivate->ValidSinglePathCount--;
  }
}

// Another adapter offers iSCSI in its own hardware: it is left to do the boot.
BOOLEAN
OffloadAdapterPresent ()
{
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiAdapterInformationProtocolGuid, nullptr, &Count, &Handles))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Index = 0; Index < Count && !Found; Index++) {
    EFI_ADAPTER_INFORMATION_PROTOCOL *Aip      = nullptr;
    VOID                             *PassThru = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiAdapterInformationProtocolGuid, (VOID **)&Aip)) ||
        EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiExtScsiPassThruProtocolGuid, &PassThru)) || Aip == nullptr) {
      continue;
    }
    EFI_GUID *Types     = nullptr;
    UINTN     TypeCount = 0;
    if (EFI_ERROR (Aip->GetSupportedTypes (Aip, &Types, &TypeCount))) {
      continue;
    }
    // The type is looked up in the adapter's own list first, so GetInformation is asked only for a
    // block the adapter says it has. The list buffer belongs to the caller and is freed before
    // either way out of this step.
    BOOLEAN Listed = FALSE;
    for (UINTN Type = 0; Type < TypeCount && Types != nullptr; Type++) {
      Listed = Listed || CompareGuid (&Types[Type], &gEfiAdapterInfoNetworkBootGuid);
    }
    if (Types != nullptr) {
      FreePool (Types);
    }
    if (!Listed) {
      continue;
    }
    VOID *Block     = nullptr;
    UINTN BlockSize = 0;
    if (!EFI_ERROR (Aip->GetInformation (Aip, &gEfiAdapterInfoNetworkBootGuid, &Block, &BlockSize)) && Block != nullptr) {
      // The size is compared before the flag is read, so a block shorter than the structure counts
      // as no offload.
      Found = BlockSize >= sizeof (EFI_ADAPTER_INFO_NETWORK_BOOT) &&
              ((EFI_ADAPTER_INFO_NETWORK_BOOT *)Block)->OffloadCapability;
    }
    if (Block != nullptr) {
      FreePool (Block);
    }
  }
  FreePool (Handles);
  return Found;
}

// Finds the PCI device at or above the controller on its device path. The location is optional:
// without it the record keeps the zeros it was allocated with, and the start carries on.
VOID
ReadPciLocation (EFI_HANDLE Controller, IScsiNicInfo *Nic)
{
  EFI_DEVICE_PATH_PROTOCOL *Path      = GetHandleDevicePath (Controller);
  EFI_HANDLE                PciHandle = nullptr;
  EFI_PCI_IO_PROTOCOL      *PciIo     = nullptr;
  // LocateDevicePath moves Path on to the part it could not match. Only this local pointer
  // changes, not the path installed on the controller.
  if (Path == nullptr || EFI_ERROR (gBS->LocateDevicePath (&gEfiPciIoProtocolGuid, &Path, &PciHandle)) ||
      EFI_ERROR (gBS->HandleProtocol (PciHandle, &gEfiPciIoProtocolGuid, (VOID **)&PciIo)) || PciIo == nullptr) {
    return;
  }
  UINTN Segment = 0;
  // The call writes through three pointers into the record, so after a failure all three are reset
  // together rather than left partly filled.
  if (EFI_ERROR (PciIo->GetLocation (PciIo, &Segment, &Nic->Bus, &Nic->Device, &Nic->Function))) {
    Nic->Bus = Nic->Device = Nic->Function = 0;
  }
}

// The NIC's record, found again by its MAC address and VLAN id or made; it becomes SelectedNic.
EFI_STATUS
RegisterNic (EFI_HANDLE Image, EFI_HANDLE Controller)
{
  EFI_MAC_ADDRESS Mac     = {};
  UINTN           MacSize = 0;
  EFI_STATUS      Status  = NetLibReadMacAddress (Controller, &Mac, &MacSize);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The size is later used to compare and copy address bytes, so one larger than the fixed array
  // has to be refused before the list is searched.
  if (MacSize > sizeof (Mac.Addr)) {
    return EFI_DEVICE_ERROR;
  }
  UINT16  VlanId        = NetLibFindVlanId (Controller);
  BOOLEAN Ipv6Available = TRUE;
  // The capability is only a hint here: if it cannot be determined, IPv6 is assumed to be
  // available and the start goes on.
  if (EFI_ERROR (IScsiNicIpv6Capable (Controller, Image, &Ipv6Available))) {
    Ipv6Available = TRUE;
  }
  // Size, address bytes and VLAN id must all match, so two VLANs on one card get separate records.
  // The same loop collects the highest index in use; a match returns early, because no new index
  // is needed then.
  for (LIST_ENTRY *Entry = mPrivate->NicList.ForwardLink; Entry != &mPrivate->NicList; Entry = Entry->ForwardLink) {
    auto *Nic = BASE_CR (Entry, IScsiNicInfo, Link);
    if (Nic->HwAddressSize == MacSize && CompareMem (&Nic->MacAddress, &Mac, MacSize) == 0 && Nic->VlanId == VlanId) {
      mPrivate->SelectedNic = Nic->NicIndex;
      Nic->Ipv6Available    = Ipv6Available;
      return EFI_SUCCESS;
    }
    mPrivate->HighestNicIndex = MAX (mPrivate->HighestNicIndex, Nic->NicIndex);
  }
  auto *Nic = (IScsiNicInfo *)AllocateZeroPool (sizeof (IScsiNicInfo));
  if (Nic == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Nic->HwAddressSize = (UINT32)MacSize;
  CopyMem (&Nic->MacAddress, &Mac, MacSize);
  // New records take the next number after the highest one seen: with NICs 1 and 3 listed, the new
  // one becomes 4. Attempts refer to their NIC by this number, so it has to stay unique within the
  // list.
  Nic->NicIndex      = (UINT8)(mPrivate->HighestNicIndex + 1);
  Nic->VlanId        = VlanId;
  Nic->Ipv6Available = Ipv6Available;
  ReadPciLocation (Controller, Nic);
  InsertTailList (&mPrivate->NicList, &Nic->Link);
  mPrivate->NicCount++;
  mPrivate->SelectedNic = Nic->NicIndex;
  return EFI_SUCCESS;
}

// Makes the zeroed record that the rest of a start fills in. The zeros matter: a null session,
// child, path or handle is how later code sees that a step has not been reached.
IScsiDriverData *
CreateDriverData (EFI_HANDLE Image, EFI_HANDLE Controller)
{
  auto *Private = (IScsiDriverData *)AllocateZeroPool (sizeof (IScsiDriverData));
  if (Private == nullptr) {
    return nullptr;
  }
  Private->Signature  = IScsiDriverData::SIGNATURE;
  Private->Image      = Image;
  Private->Controller = Controller;
  // The event carries the record as its context, so it has to be closed before the record is
  // freed, on every path that gives the record up.
  if (EFI_ERROR (gBS->CreateEvent (EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, IScsiOnExitBoot, Private,
                                   &Private->ExitBootEvent))) {
    FreePool (Private);
    return nullptr;
  }
  // Copying the template overwrites the whole protocol structure, Mode included. Mode is therefore
  // pointed at this record's own copy only after the assignment.
  Private->PassThru     = gIScsiExtScsiPassThruTemplate;
  Private->PassThruMode = { 2, EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_PHYSICAL | EFI_EXT_SCSI_PASS_THRU_ATTRIBUTES_LOGICAL, 4 };
  Private->PassThru.Mode = &Private->PassThruMode;
  return Private;
}

// The pass-thru instance of this driver that holds the boot session on another controller: one
// on a handle whose device path has a MAC node. Instances of other drivers are not ours to touch.
IScsiDriverData *
FindBootSessionOwner ()
{
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiExtScsiPassThruProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  IScsiDriverData *Owner = nullptr;
  for (UINTN Index = 0; Index < Count && Owner == nullptr; Index++) {
    EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru = nullptr;
    // Ownership is recognised by the function pointer in the interface. Only after that match may
    // the interface be turned back into a driver record, because the conversion relies on the
    // structure lying inside one.
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiExtScsiPassThruProtocolGuid, (VOID **)&PassThru)) ||
        PassThru == nullptr || PassThru->PassThru != gIScsiExtScsiPassThruTemplate.PassThru) {
      continue;
    }
    // The walk looks for the MAC node that comes with the network path of a session. The break
    // leaves only this inner loop; the outer one ends because Owner is then set.
    for (EFI_DEVICE_PATH_PROTOCOL *Node = GetHandleDevicePath (Handles[Index]); Node != nullptr && !IsDevicePathEnd (Node);
         Node = NextDevicePathNode (Node)) {
      if (DevicePathType (Node) == MESSAGING_DEVICE_PATH && DevicePathSubType (Node) == MSG_MAC_ADDR_DP) {
        Owner = RecordFromInterface<&IScsiDriverData::PassThru> (PassThru);
        break;
      }
    }
  }
  FreePool (Handles);
  return Owner;
}

// The session's device path: the connection's TCP child path with its IP node describing how the
// initiator got its address.
EFI_STATUS
BuildDevicePath (IScsiDriverData *Private)
{
  IScsiSession *Session = Private->Session;
  if (IsListEmpty (&Session->Conns)) {
    return EFI_DEVICE_ERROR;
  }
  auto *Conn = BASE_CR (Session->Conns.ForwardLink, IScsiConnection, Link);
  EFI_DEVICE_PATH_PROTOCOL *TcpPath = GetHandleDevicePath (Conn->TcpIo.Handle);
  if (TcpPath == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = DuplicateDevicePath (TcpPath);
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const IScsiSessionConfigData &Config = Session->Attempt->SessionConfigData;
  const UINT8 *ConfigBytes = (const UINT8 *)&Config;
  // 1 marks an address that was configured by hand, 0 one that came from DHCP.
  UINT8        Static      = Config.InitiatorInfoViaDhcp ? 0 : 1;
  // Only the first IP node that fits the connection's version is edited, then the loop stops. If
  // there is none, the duplicated path is used as it is.
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (DevicePathType (Node) != MESSAGING_DEVICE_PATH) {
      continue;
    }
    auto  *Bytes  = (UINT8 *)Node;
    UINT16 Length = DevicePathNodeLength (Node);
    // Two node lengths are accepted. The short form has no room for gateway and netmask, so those
    // are written only when the node has the full size; otherwise the copy would run into the next
    // node.
    if (!Conn->UseIpv6 && DevicePathSubType (Node) == MSG_IPv4_DP && Length >= IPv4_DEVICE_PATH_OLD_LENGTH) {
      // The local port is cleared, so the published path does not depend on the port this
      // particular connection happened to use.
      ZeroMem (Bytes + offsetof (IPv4_DEVICE_PATH, LocalPort), 2);
      Bytes[offsetof (IPv4_DEVICE_PATH, StaticIpAddress)] = Static;
      if (Length >= sizeof (IPv4_DEVICE_PATH)) {
        CopyMem (Bytes + offsetof (IPv4_DEVICE_PATH, GatewayIpAddress),
                 ConfigBytes + offsetof (IScsiSessionConfigData, InitiatorGateway), 4);
        CopyMem (Bytes + offsetof (IPv4_DEVICE_PATH, SubnetMask), &Config.InitiatorNetmask, 4);
      }
      break;
    }
    if (Conn->UseIpv6 && DevicePathSubType (Node) == MSG_IPv6_DP && Length >= IPv6_DEVICE_PATH_OLD_LENGTH) {
      ZeroMem (Bytes + offsetof (IPv6_DEVICE_PATH, LocalPort), 2);
      // The full node has origin, prefix length and gateway fields, which get fixed values here.
      // The short one ends before the prefix and gateway, so only its address flag is set.
      if (Length >= sizeof (IPv6_DEVICE_PATH)) {
        Bytes[offsetof (IPv6_DEVICE_PATH, IpAddressOrigin)] = 0;
        Bytes[offsetof (IPv6_DEVICE_PATH, PrefixLength)]    = 64;
        ZeroMem (Bytes + offsetof (IPv6_DEVICE_PATH, GatewayIpAddress), sizeof (EFI_IPv6_ADDRESS));
      } else {
        Bytes[offsetof (IPv6_DEVICE_PATH, IpAddressOrigin)] = Static;
      }
      break;
    }
  }
  Private->DevicePath = Path;
  return EFI_SUCCESS;
}

// The IP version of the binding that made the record: the marker it installed tells.
UINT8
VersionOf (IScsiDriverData *Private)
{
  VOID *Marker = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (Private->Controller, &gIScsiV6PrivateGuid, &Marker)) &&
      Marker == &Private->MarkerInterface) {
    return 6;
  }
  return 4;
}

// An attempt with automatic addressing belongs to the version whose stack was chosen for it; any
// other attempt belongs to the version of its address type.
BOOLEAN
AttemptOfVersion (const IScsiAttemptConfig *Attempt, UINT8 IpVersion)
{
  UINT8 Type = Attempt->SessionConfigData.IpAddressType;
  if (Type == IP_MODE_AUTOCONFIG) {
    return Attempt->AutoConfigureStack == (IpVersion == 6 ? IP_MODE_AUTOCONFIG_IP6 : IP_MODE_AUTOCONFIG_IP4);
  }
  return Type == (IpVersion == 6 ? IP_MODE_IP6 : IP_MODE_IP4);
}

// Forgets what the binding of this IP version knows of the NIC, once its marker is gone. While
// the other binding still runs on the NIC, its session points at one of the NIC's attempts: the
// NIC and its attempts stay, and only this version's attempts lose their paths (a later start
// tries them again, the boot table no longer lists them).
VOID
ForgetNicOf (EFI_HANDLE Controller, UINT8 IpVersion)
{
  VOID *Other = nullptr;
  // Looks for the marker of the other version: stopping IPv6 checks for IPv4, and the reverse.
  // This binding's own marker must already be gone, and its session freed, because IScsiForgetNic
  // may be reached from here.
  if (EFI_ERROR (gBS->HandleProtocol (Controller, GuidsOf (IpVersion == 6 ? 4 : 6).Marker, &Other))) {
    IScsiForgetNic (Controller);
    return;
  }
  EFI_MAC_ADDRESS Mac     = {};
  UINTN           MacSize = 0;
  if (EFI_ERROR (NetLibReadMacAddress (Controller, &Mac, &MacSize))) {
    return;
  }
  UINT16 VlanId = NetLibFindVlanId (Controller);
  for (LIST_ENTRY *Entry = mPrivate->NicList.ForwardLink; Entry != &mPrivate->NicList; Entry = Entry->ForwardLink) {
    auto *Nic = BASE_CR (Entry, IScsiNicInfo, Link);
    if (Nic->HwAddressSize != MacSize || CompareMem (&Nic->MacAddress, &Mac, MacSize) != 0 || Nic->VlanId != VlanId) {
      continue;
    }
    for (LIST_ENTRY *Item = mPrivate->AttemptList.ForwardLink; Item != &mPrivate->AttemptList; Item = Item->ForwardLink) {
      auto *Attempt = BASE_CR (Item, IScsiAttemptConfig, Link);
      if (Attempt->NicIndex == Nic->NicIndex && AttemptOfVersion (Attempt, IpVersion)) {
        // Clearing PathValid and AutoConfigureDone is what lets AttemptBelongsToStart accept the
        // attempt again.
        Attempt->PathValid         = FALSE;
        Attempt->IbftPathValid     = FALSE;
        Attempt->AutoConfigureDone = FALSE;
      }
    }
    return;
  }
}

// Takes a controller's records apart when its boot session lost to another controller's; the
// owner may have been started by the other binding.
EFI_STATUS
DismantleOwner (IScsiDriverData *Owner)
{
  UINT8 IpVersion = VersionOf (Owner);
  const IP_VERSION_GUIDS &Guids = GuidsOf (IpVersion);
  gBS->UninstallProtocolInterface (Owner->Controller, Guids.Marker, &Owner->MarkerInterface);
  // The session points at one of the NIC's attempts, so it is freed before ForgetNicOf can touch
  // them.
  if (Owner->Session != nullptr) {
    IScsiSessionFree (Owner->Session);
    Owner->Session = nullptr;
  }
  ForgetNicOf (Owner->Controller, IpVersion);
  // Closes the open that tied the pass-thru handle to the TCP child. It is a different open from
  // the driver's own one on the controller, which is closed further down, just before the child is
  // destroyed.
  if (Owner->PassThruHandle != nullptr && Owner->TcpChild != nullptr) {
    gBS->CloseProtocol (Owner->TcpChild, Guids.Tcp, Owner->Image, Owner->PassThruHandle);
  }
  if (Owner->DevicePath != nullptr) {
    EFI_STATUS Status = gBS->UninstallProtocolInterface (Owner->PassThruHandle, &gEfiDevicePathProtocolGuid,
                                                         Owner->DevicePath);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    // The firmware's handle database refers to this memory until the uninstall has succeeded, so
    // it is freed only afterwards.
    FreePool (Owner->DevicePath);
    Owner->DevicePath = nullptr;
  }
  // Its TCP child goes with it: nothing else remembers it once the record is freed.
  if (Owner->TcpChild != nullptr) {
    gBS->CloseProtocol (Owner->TcpChild, Guids.Tcp, Owner->Image, Owner->Controller);
    NetLibDestroyChild (Owner->Controller, Owner->Image, Guids.TcpServiceBinding, Owner->TcpChild);
  }
  if (Owner->ExitBootEvent != nullptr) {
    gBS->CloseEvent (Owner->ExitBootEvent);
  }
  Owner->Signature = 0;
  FreePool (Owner);
  return EFI_SUCCESS;
}

// Logs the session of one attempt in, with the single repeat a redirection or a busy target asks
// for; the stored attempt is written back as it was configured.
EFI_STATUS
LogIn (IScsiSession *Session)
{
  EFI_STATUS Status = IScsiLogin (Session);
  // A media-changed status is the redirection case: the second login starts at once. There is only
  // one repeat, so a second redirection or a second busy answer is returned to the caller as a
  // failure.
  if (Status == EFI_MEDIA_CHANGED) {
    Status = IScsiLogin (Session);
  } else if (Status == EFI_NOT_READY) {
    EFI_EVENT Timer = nullptr;
    // If the timer cannot be created or set, the wait is skipped and the login is repeated
    // immediately.
    if (!EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
      UINTN Index = 0;
      if (!EFI_ERROR (gBS->SetTimer (Timer, TimerRelative, kNotReadyWait))) {
        gBS->WaitForEvent (1, &Timer, &Index);
      }
      gBS->CloseEvent (Timer);
    }
    Status = IScsiLogin (Session);
  }
  IScsiAttemptConfig *Attempt = Session->Attempt;
  // Applies whether or not the login succeeded. A redirection replaced the target address and port
  // in the attempt; the configured ones are put back and the flag cleared before the write, so the
  // next start begins at the configured target instead of the temporary one.
  if (Attempt->SessionConfigData.Redirected) {
    IScsiSessionConfigData &Config = Attempt->SessionConfigData;
    Config.TargetTcpPort = Config.PreRedirectTargetPort;
    CopyMem ((UINT8 *)&Config + offsetof (IScsiSessionConfigData, TargetIpAddress),
             (const UINT8 *)&Config + offsetof (IScsiSessionConfigData, PreRedirectTargetIpAddress), sizeof (EFI_IP_ADDRESS));
    Config.Redirected = 0;
    WriteAttempt (Attempt);
  }
  return Status;
}

// Decides whether this start should try an attempt: it must be on the selected NIC, enabled for
// the current mode, without a path yet, and of this IP version. The call is not free of effects,
// because an attempt still waiting for DHCP data lowers the single-path count, so ask once per
// attempt and start.
BOOLEAN
AttemptBelongsToStart (const IScsiAttemptConfig *Attempt, UINT8 IpVersion)
{
  const IScsiSessionConfigData &Config = Attempt->SessionConfigData;
  UINT8 Wanted = mPrivate->MpioEnabled ? ISCSI_ENABLED_FOR_MPIO : ISCSI_ENABLED;
  if (Attempt->NicIndex != mPrivate->SelectedNic || Config.Enabled != Wanted || Attempt->PathValid) {
    return FALSE;
  }
  // Without a completed DHCP exchange the attempt's settings are incomplete, so no login is tried,
  // and the path is taken off the number expected.
  if (Config.InitiatorInfoViaDhcp && !Attempt->DhcpDone) {
    LowerValidSinglePathCount ();
    return FALSE;
  }
  if (Config.IpAddressType == IP_MODE_AUTOCONFIG) {
    // An attempt with automatic addressing that has already succeeded is not tried again until
    // ForgetNicOf resets the flag.
    if (Attempt->AutoConfigureDone) {
      return FALSE;
    }
    return Attempt->AutoConfigureStack == (IpVersion == 6 ? IP_MODE_AUTOCONFIG_IP6 : IP_MODE_AUTOCONFIG_IP4);
  }
  return Config.IpAddressType == (IpVersion == 6 ? IP_MODE_IP6 : IP_MODE_IP4);
}

// The attempt loop: the first session that logs in becomes the controller's, its attempt the
// candidate boot attempt (0: none).
EFI_STATUS
RunAttempts (IScsiDriverData *Private, UINT8 IpVersion, UINT8 *Candidate)
{
  EFI_STATUS Last = EFI_NOT_FOUND;
  *Candidate      = 0;
  for (LIST_ENTRY *Entry = mPrivate->AttemptList.ForwardLink; Entry != &mPrivate->AttemptList; Entry = Entry->ForwardLink) {
    auto *Attempt = BASE_CR (Entry, IScsiAttemptConfig, Link);
    if (!AttemptBelongsToStart (Attempt, IpVersion)) {
      continue;
    }
    IScsiSession *Session = IScsiSessionCreate (Private, Attempt);
    if (Session == nullptr) {
      // An earlier attempt may already have supplied a session when this happens, which is why the
      // caller tests Private->Session and not the returned status.
      return EFI_OUT_OF_RESOURCES;
    }
    // The shared PortString names the attempt being tried, so it is set before the login begins.
    UnicodeFormatPrint (mPrivate->PortString, sizeof (mPrivate->PortString), u"Attempt %d",
                        (UINT32)Attempt->AttemptConfigIndex);
    Last = LogIn (Session);
    if (EFI_ERROR (Last)) {
      DebugPrintMessage (DEBUG_INFO, "iSCSI: attempt %u: login failed: %r\n", (UINT32)Attempt->AttemptConfigIndex, Last);
      LowerValidSinglePathCount ();
      IScsiSessionFree (Session);
      continue;
    }
    Attempt->PathValid = TRUE;
    // An attempt that uses Kerberos has a working path but is kept out of the iBFT, so it also
    // leaves the single-path count.
    if (Attempt->AuthenticationMethod == ISCSI_AUTH_TYPE_KRB) {
      Attempt->IbftPathValid = FALSE;
      LowerValidSinglePathCount ();
    } else {
      Attempt->IbftPathValid = TRUE;
    }
    if (Attempt->SessionConfigData.IpAddressType == IP_MODE_AUTOCONFIG) {
      Attempt->AutoConfigureDone = TRUE;
    }
    // Written after the flags are set, so the stored copy carries the result of this login.
    WriteAttempt (Attempt);
    if (Private->Session == nullptr) {
      Private->Session = Session;
      *Candidate       = Attempt->AttemptConfigIndex;
      if (mPrivate->MpioEnabled) {
        break;
      }
    } else {
      IScsiSessionFree (Session);
    }
  }
  return Private->Session != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Puts back the pass-thru of the controller that keeps the boot session.
VOID
RestoreOwner (IScsiDriverData *Owner)
{
  if (Owner != nullptr) {
    gBS->InstallProtocolInterface (&Owner->PassThruHandle, &gEfiExtScsiPassThruProtocolGuid, EFI_NATIVE_INTERFACE,
                                   &Owner->PassThru);
  }
}

// Used before a device path is installed, when the pass-thru is the only protocol on the handle.
// Removing it makes the handle itself disappear, so the stored value is cleared.
VOID
RemovePassThru (IScsiDriverData *Private)
{
  if (Private->PassThruHandle != nullptr) {
    gBS->UninstallProtocolInterface (Private->PassThruHandle, &gEfiExtScsiPassThruProtocolGuid, &Private->PassThru);
    Private->PassThruHandle = nullptr;
  }
}

// The first "AttemptOrder" entry that is the boot attempt or the candidate; 0 when neither is
// listed; EFI_NOT_FOUND without the variable.
EFI_STATUS
FirstInOrder (UINT8 Candidate, UINT8 *Found)
{
  UINT8 *Order = nullptr;
  UINTN  Size  = 0;
  EFI_STATUS Status = EfiLibGetVariableAlloc (u"AttemptOrder", &gIScsiConfigFormSetGuid, (VOID **)&Order, &Size);
  if (EFI_ERROR (Status) || Order == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Found = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    // Zero entries are skipped, because 0 stands for no attempt and would otherwise match an unset
    // boot attempt or candidate.
    if (Order[Index] != 0 && (Order[Index] == mPrivate->BootAttemptIndex || Order[Index] == Candidate)) {
      *Found = Order[Index];
      break;
    }
  }
  FreePool (Order);
  return EFI_SUCCESS;
}

}   // namespace

// The last two fields, the image and binding handles, are null here and have to be filled in when
// the bindings are installed.
EFI_DRIVER_BINDING_PROTOCOL gIScsiIp4DriverBinding = { Ip4Supported, Ip4Start, Ip4Stop, 0xA, nullptr, nullptr };
EFI_DRIVER_BINDING_PROTOCOL gIScsiIp6DriverBinding = { Ip6Supported, Ip6Start, Ip6Stop, 0xA, nullptr, nullptr };

// Only tests, without opening or changing anything on the controller, so the firmware may call it
// repeatedly. The marker check comes first to tell an already managed controller from an
// unsuitable one. DHCP and DNS services are required only when the configuration of this NIC needs
// them.
EFI_STATUS
IScsiControllerSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                          EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, UINT8 IpVersion)
{
  const IP_VERSION_GUIDS &Guids = GuidsOf (IpVersion);
  EFI_HANDLE Agent = This->DriverBindingHandle;
  if (Present (Controller, Guids.Marker, Agent)) {
    return EFI_ALREADY_STARTED;
  }
  if (!Present (Controller, Guids.TcpServiceBinding, Agent)) {
    return EFI_UNSUPPORTED;
  }
  if (RemainingDevicePath != nullptr && !HasIScsiNode (RemainingDevicePath)) {
    return EFI_UNSUPPORTED;
  }
  if (IScsiNicNeedsDhcp (Controller, IpVersion) && !Present (Controller, Guids.DhcpServiceBinding, Agent)) {
    return EFI_UNSUPPORTED;
  }
  if (IScsiNicNeedsDns (Controller) && !Present (Controller, Guids.DnsServiceBinding, Agent)) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Runs in two stages. Until the marker is installed, a failure undoes the TCP child and the driver
// data; after that the records stay and the stop code takes them apart. In between, the controller
// logs its attempts in and, if another one already holds the boot session, competes with it for
// the boot attempt. Image is the binding's handle, which the stop functions use as their agent
// too.
EFI_STATUS
IScsiControllerStart (EFI_HANDLE Image, EFI_HANDLE Controller, UINT8 IpVersion)
{
  if (IpVersion != 4 && IpVersion != 6) {
    return EFI_INVALID_PARAMETER;
  }
  const IP_VERSION_GUIDS &Guids = GuidsOf (IpVersion);
  VOID *Interface = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (Controller, Guids.Marker, &Interface))) {
    return EFI_ALREADY_STARTED;
  }
  if (EFI_ERROR (gBS->HandleProtocol (Controller, Guids.TcpServiceBinding, &Interface))) {
    return EFI_UNSUPPORTED;
  }
  // Asked before RegisterNic, so a start given up for an offload adapter leaves no NIC record
  // behind.
  if (OffloadAdapterPresent ()) {
    return EFI_ABORTED;
  }
  EFI_STATUS Status = RegisterNic (Image, Controller);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  IScsiDriverData *Private = CreateDriverData (Image, Controller);
  if (Private == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = NetLibCreateChild (Controller, Image, Guids.TcpServiceBinding, &Private->TcpChild);
  if (!EFI_ERROR (Status)) {
    VOID *Tcp = nullptr;
    // Opening the child by driver for the controller records that this binding manages it, and
    // IScsiControllerStop closes that same open. If the open fails, the fresh child is destroyed
    // at once.
    Status = gBS->OpenProtocol (Private->TcpChild, Guids.Tcp, &Tcp, Image, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
    if (EFI_ERROR (Status)) {
      NetLibDestroyChild (Controller, Image, Guids.TcpServiceBinding, Private->TcpChild);
    }
  }
  if (!EFI_ERROR (Status)) {
    // Controller is not null, so the marker goes onto the existing handle and no new one is made.
    Status = gBS->InstallProtocolInterface (&Controller, Guids.Marker, EFI_NATIVE_INTERFACE, &Private->MarkerInterface);
    if (EFI_ERROR (Status)) {
      gBS->CloseProtocol (Private->TcpChild, Guids.Tcp, Image, Controller);
      NetLibDestroyChild (Controller, Image, Guids.TcpServiceBinding, Private->TcpChild);
    }
  }
  // Whichever step failed has already destroyed its TCP child, or never had one; only the event
  // and the record remain to be released here.
  if (EFI_ERROR (Status)) {
    gBS->CloseEvent (Private->ExitBootEvent);
    Private->Signature = 0;
    FreePool (Private);
    return Status;
  }
  mPrivate->Ipv6Instance = IpVersion == 6;

  // From here on the records stay for Stop, whatever happens.
  auto Fail = [Private] (EFI_STATUS Failure) {
    if (Private->Session != nullptr) {
      IScsiAbortSession (Private->Session);
    }
    return Failure;
  };
  Status = IScsiReadConfiguration (Private);
  if (EFI_ERROR (Status)) {
    return Fail (Status);
  }

  IScsiDriverData *Owner = nullptr;
  // With MPIO and a session already established, the new controller has to compete with the
  // present owner. In single-path mode this part is skipped and Owner stays null.
  if (mPrivate->SessionEstablished && mPrivate->MpioEnabled) {
    IScsiAttemptConfig *First = nullptr;
    for (LIST_ENTRY *Entry = mPrivate->AttemptList.ForwardLink; Entry != &mPrivate->AttemptList; Entry = Entry->ForwardLink) {
      auto *Attempt = BASE_CR (Entry, IScsiAttemptConfig, Link);
      First = Attempt;
      if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED_FOR_MPIO) {
        break;
      }
    }
    if (First == nullptr) {
      return Fail (EFI_NOT_FOUND);
    }
    // The leading attempt already is the boot attempt, so there is nothing to gain from logging
    // in. The controller counts as started without a session or pass-thru, and its marker still
    // lets it be stopped.
    if (First->AttemptConfigIndex == mPrivate->BootAttemptIndex) {
      IScsiPublishBootTable ();
      return EFI_SUCCESS;
    }
    Owner = FindBootSessionOwner ();
    if (Owner == nullptr) {
      return Fail (EFI_NOT_FOUND);
    }
    // The owner's pass-thru is withdrawn for the length of the contest. RestoreOwner brings it
    // back if the owner keeps the boot session.
    Status = gBS->UninstallProtocolInterface (Owner->PassThruHandle, &gEfiExtScsiPassThruProtocolGuid, &Owner->PassThru);
    if (EFI_ERROR (Status)) {
      return Fail (Status);
    }
  }

  // PassThruHandle is still null, so the firmware creates a new handle and stores it here. The
  // device path joins it on this handle after the login.
  Status = gBS->InstallProtocolInterface (&Private->PassThruHandle, &gEfiExtScsiPassThruProtocolGuid,
                                          EFI_NATIVE_INTERFACE, &Private->PassThru);
  if (EFI_ERROR (Status)) {
    Private->PassThruHandle = nullptr;
    RestoreOwner (Owner);
    return Fail (Status);
  }

  UINT8 Candidate = 0;
  Status = RunAttempts (Private, IpVersion, &Candidate);
  // Tests the session, not the status, since RunAttempts can report a lack of memory after an
  // earlier attempt has already logged in.
  if (Private->Session == nullptr) {
    RemovePassThru (Private);
    // No login succeeded here, but another controller still has the boot session, so it gets its
    // pass-thru back and the start counts as a success.
    if (mPrivate->SessionEstablished && Owner != nullptr) {
      RestoreOwner (Owner);
      IScsiPublishBootTable ();
      return EFI_SUCCESS;
    }
    return Fail (Status);
  }

  if (mPrivate->SessionEstablished) {
    UINT8      Found = 0;
    // The configured order decides between the present boot attempt and the new candidate. Say the
    // boot attempt is 2 and the candidate 1: order 2, 1 keeps 2, while order 1, 2 moves the boot
    // to 1.
    EFI_STATUS Order = FirstInOrder (Candidate, &Found);
    if (EFI_ERROR (Order)) {
      return Fail (Order);
    }
    if (mPrivate->MpioEnabled) {
      // The owner ranks first: the new session is freed and cleared, the new pass-thru removed,
      // and only then does the owner's come back.
      if (Found != 0 && Found == mPrivate->BootAttemptIndex) {
        IScsiSessionFree (Private->Session);
        Private->Session = nullptr;
        RemovePassThru (Private);
        RestoreOwner (Owner);
        IScsiPublishBootTable ();
        return EFI_SUCCESS;
      }
      if (Found == 0 || Found != Candidate) {
        return Fail (EFI_NOT_FOUND);
      }
      mPrivate->BootAttemptIndex = Candidate;
      // The candidate has won, so the previous owner's session, path and record are taken apart.
      // Owner must not be used after this succeeds, as its memory is freed.
      if (Owner != nullptr) {
        Status = DismantleOwner (Owner);
        if (EFI_ERROR (Status)) {
          return Fail (Status);
        }
      }
    } else if (Found == 0 || Found != mPrivate->BootAttemptIndex) {
      mPrivate->BootAttemptIndex = Candidate;
    }
  } else {
    mPrivate->BootAttemptIndex = Candidate;
  }
  mPrivate->SessionEstablished = TRUE;

  if (Private->Session->State == SESSION_STATE_LOGGED_IN) {
    Status = BuildDevicePath (Private);
    if (EFI_ERROR (Status)) {
      return Fail (Status);
    }
    // The handle already carries the pass-thru, so the path is added to it. Until this succeeds
    // nothing else refers to the path, and it can simply be freed on failure.
    Status = gBS->InstallProtocolInterface (&Private->PassThruHandle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                            Private->DevicePath);
    if (EFI_ERROR (Status)) {
      FreePool (Private->DevicePath);
      Private->DevicePath = nullptr;
      return Fail (Status);
    }
    VOID *Tcp = nullptr;
    // Opening the TCP child on behalf of the pass-thru handle makes that handle a child of the
    // controller. The firmware then passes it to the stop function before the controller itself is
    // stopped.
    Status = gBS->OpenProtocol (Private->TcpChild, Guids.Tcp, &Tcp, Image, Private->PassThruHandle,
                                EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR (Status)) {
      EFI_HANDLE Handle = Private->PassThruHandle;
      // Both protocols are removed together, which ends the handle. It is copied to a local first,
      // and the record's fields are cleared so that a later stop does not try to remove them
      // again.
      gBS->UninstallMultipleProtocolInterfaces (Handle, &gEfiDevicePathProtocolGuid, Private->DevicePath,
                                                &gEfiExtScsiPassThruProtocolGuid, &Private->PassThru, nullptr);
      Private->PassThruHandle = nullptr;
      FreePool (Private->DevicePath);
      Private->DevicePath = nullptr;
      return Fail (Status);
    }
  }
  // Index 0 means that no boot attempt has been chosen, so there is nothing to publish.
  if (mPrivate->BootAttemptIndex != 0) {
    IScsiPublishBootTable ();
  }
  return EFI_SUCCESS;
}

// The firmware calls this in two rounds. With children it only closes the opens that tie the
// pass-thru handle to the TCP children; with none it takes the controller's records apart. The
// first handle in the buffer is the one used, as a start creates a single pass-thru handle.
EFI_STATUS
IScsiControllerStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                     EFI_HANDLE *ChildHandleBuffer, UINT8 IpVersion)
{
  const IP_VERSION_GUIDS &Guids = GuidsOf (IpVersion);
  EFI_HANDLE Agent = This->DriverBindingHandle;
  if (NumberOfChildren != 0) {
    if (ChildHandleBuffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru = nullptr;
    // The function pointer must be this driver's own before the interface may be converted to a
    // record, as in FindBootSessionOwner.
    if (EFI_ERROR (gBS->OpenProtocol (ChildHandleBuffer[0], &gEfiExtScsiPassThruProtocolGuid, (VOID **)&PassThru, Agent,
                                      Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
        PassThru == nullptr || PassThru->PassThru != gIScsiExtScsiPassThruTemplate.PassThru) {
      return EFI_DEVICE_ERROR;
    }
    IScsiDriverData *Private = RecordFromInterface<&IScsiDriverData::PassThru> (PassThru);
    gBS->CloseProtocol (Private->TcpChild, Guids.Tcp, Private->Image, Private->PassThruHandle);
    // The session's connection has a TCP child of its own, separate from Private->TcpChild, and
    // the open held on it for the pass-thru handle is closed as well.
    if (Private->Session != nullptr && !IsListEmpty (&Private->Session->Conns)) {
      auto *Conn = BASE_CR (Private->Session->Conns.ForwardLink, IScsiConnection, Link);
      gBS->CloseProtocol (Conn->TcpIo.Handle, Guids.Tcp, Private->Image, Private->PassThruHandle);
    }
    return EFI_SUCCESS;
  }

  // The handle passed in need not be the NIC itself, so the NIC is looked up through the TCP
  // protocol of this IP version. If none is found, there is nothing to stop.
  EFI_HANDLE Nic = NetLibFindNicHandle (Controller, Guids.Tcp);
  if (Nic == nullptr) {
    return EFI_SUCCESS;
  }
  UINT32 *Marker = nullptr;
  if (EFI_ERROR (gBS->OpenProtocol (Nic, Guids.Marker, (VOID **)&Marker, Agent, Nic, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Marker == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  IScsiDriverData *Private = RecordFromInterface<&IScsiDriverData::MarkerInterface> (Marker);
  // The steps that can refuse come first. If this close fails, marker, session and record are
  // still in place and the stop can be tried again.
  EFI_STATUS Status = gBS->CloseProtocol (Private->TcpChild, Guids.Tcp, Private->Image, Nic);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = NetLibDestroyChild (Nic, Private->Image, Guids.TcpServiceBinding, Private->TcpChild);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Private->TcpChild = nullptr;
  // The marker goes before ForgetNicOf is called, as that function expects, and also stops a new
  // start from being taken for a duplicate.
  gBS->UninstallProtocolInterface (Nic, Guids.Marker, &Private->MarkerInterface);
  // The session goes before the NIC's attempts: it points at one of them.
  if (Private->Session != nullptr) {
    IScsiSessionFree (Private->Session);
    Private->Session = nullptr;
  }
  ForgetNicOf (Nic, IpVersion);
  // Published again after the attempts have lost their paths, so the table no longer offers what
  // this controller provided.
  IScsiPublishBootTable ();
  EFI_STATUS Result = EFI_SUCCESS;
  if (Private->DevicePath != nullptr) {
    Result = gBS->UninstallProtocolInterface (Private->PassThruHandle, &gEfiDevicePathProtocolGuid, Private->DevicePath);
    if (!EFI_ERROR (Result)) {
      FreePool (Private->DevicePath);
      Private->DevicePath = nullptr;
    }
  }
  // The pass-thru is removed only once the device path is gone, so a failure leaves a state that
  // the fields still describe.
  if (!EFI_ERROR (Result) && Private->PassThruHandle != nullptr) {
    Result = gBS->UninstallProtocolInterface (Private->PassThruHandle, &gEfiExtScsiPassThruProtocolGuid, &Private->PassThru);
    if (!EFI_ERROR (Result)) {
      // Reached only when this controller had a pass-thru. Stopping one that never won a session
      // leaves the flag alone, and with it the session of another controller.
      mPrivate->SessionEstablished = FALSE;
      Private->PassThruHandle      = nullptr;
    }
  }
  if (EFI_ERROR (Result)) {
    // The child still carries what could not be removed; the record stays with it.
    return Result;
  }
  // Null when IScsiOnExitBoot has already closed the event; testing it prevents a second close.
  if (Private->ExitBootEvent != nullptr) {
    gBS->CloseEvent (Private->ExitBootEvent);
  }
  IScsiFormForgetCurrentAttempt ();
  Private->Signature = 0;
  FreePool (Private);
  return EFI_SUCCESS;
}

// Runs when the firmware leaves boot services. The event is closed and the field cleared first,
// then a live session is aborted; a controller without a session needs nothing more.
VOID EFIAPI
IScsiOnExitBoot (EFI_EVENT Event, VOID *Context)
{
  auto *Private = (IScsiDriverData *)Context;
  gBS->CloseEvent (Private->ExitBootEvent);
  Private->ExitBootEvent = nullptr;
  if (Private->Session != nullptr) {
    IScsiAbortSession (Private->Session);
  }
}

namespace {

EFI_STATUS EFIAPI
Ip4Supported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  return IScsiControllerSupported (This, Controller, Remaining, 4);
}

// The remaining device path is ignored here, as it was judged by the supported check. An existing
// marker counts as success. The binding's handle is passed as the image, so the opens made during
// the start have the same agent that the stop function uses.
EFI_STATUS EFIAPI
Ip4Start (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  EFI_STATUS Status = IScsiControllerStart (This->DriverBindingHandle, Controller, 4);
  return Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : Status;
}

EFI_STATUS EFIAPI
Ip4Stop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count, EFI_HANDLE *Children)
{
  return IScsiControllerStop (This, Controller, Count, Children, 4);
}

EFI_STATUS EFIAPI
Ip6Supported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *Remaining)
{
  return IScsiControllerSupported (This, Controller, Remaining, 6);
}

EFI_STATUS EFIAPI
Ip6Start (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *)
{
  EFI_STATUS Status = IScsiControllerStart (This->DriverBindingHandle, Controller, 6);
  return Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : Status;
}

EFI_STATUS EFIAPI
Ip6Stop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count, EFI_HANDLE *Children)
{
  return IScsiControllerStop (This, Controller, Count, Children, 6);
}

// Takes the head of each list until the list is empty, unlinking every record before freeing it.
// Both list heads must be initialised first. Clearing mPrivate at the end is what tells
// IScsiUnload that nothing is left to free.
VOID
FreeDriverLists ()
{
  while (!IsListEmpty (&mPrivate->AttemptList)) {
    LIST_ENTRY *Entry = mPrivate->AttemptList.ForwardLink;
    RemoveEntryList (Entry);
    FreePool (BASE_CR (Entry, IScsiAttemptConfig, Link));
  }
  while (!IsListEmpty (&mPrivate->NicList)) {
    LIST_ENTRY *Entry = mPrivate->NicList.ForwardLink;
    RemoveEntryList (Entry);
    FreePool (BASE_CR (Entry, IScsiNicInfo, Link));
  }
  FreePool (mPrivate);
  mPrivate = nullptr;
}

// Disconnects the binding from every controller it manages.
EFI_STATUS
DisconnectAll (EFI_DRIVER_BINDING_PROTOCOL *Binding, EFI_GUID *Tcp)
{
  EFI_HANDLE *Handles = nullptr;
  UINTN       Count   = 0;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (AllHandles, nullptr, nullptr, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Goes through every handle in the system and disconnects only those this binding manages
  // through the given TCP protocol. The first failed disconnect ends the loop, and its status is
  // returned so that the unload can stop there.
  for (UINTN Index = 0; Index < Count && !EFI_ERROR (Status); Index++) {
    if (!EFI_ERROR (IScsiManagesController (Handles[Index], Binding->DriverBindingHandle, Tcp))) {
      Status = gBS->DisconnectController (Handles[Index], Binding->DriverBindingHandle, nullptr);
    }
  }
  FreePool (Handles);
  return Status;
}

// A missing protocol is not an error. Failure to remove the first name protocol is reported, while
// the result of removing the second does not affect the caller.
EFI_STATUS
UninstallComponentNames (EFI_HANDLE Handle)
{
  VOID *Interface = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiComponentNameProtocolGuid, &Interface))) {
    EFI_STATUS Status = gBS->UninstallProtocolInterface (Handle, &gEfiComponentNameProtocolGuid, Interface);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  if (!EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiComponentName2ProtocolGuid, &Interface))) {
    gBS->UninstallProtocolInterface (Handle, &gEfiComponentName2ProtocolGuid, Interface);
  }
  return EFI_SUCCESS;
}

}   // namespace

// Controllers are disconnected first, because stopping them still uses the form, the lists and
// mPrivate. Any failure returns at once, and an error from an unload function keeps the image
// loaded. The shared data is freed last.
EFI_STATUS EFIAPI
IScsiUnload (EFI_HANDLE ImageHandle)
{
  EFI_STATUS Status = DisconnectAll (&gIScsiIp4DriverBinding, &gEfiTcp4ProtocolGuid);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = DisconnectAll (&gIScsiIp6DriverBinding, &gEfiTcp6ProtocolGuid);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = IScsiUnloadForm (gIScsiIp4DriverBinding.DriverBindingHandle);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (mAuthenticationInfoInstalled) {
    Status = gBS->UninstallProtocolInterface (ImageHandle, &gEfiAuthenticationInfoProtocolGuid, &mAuthenticationInfo);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    mAuthenticationInfoInstalled = FALSE;
  }
  EFI_DRIVER_BINDING_PROTOCOL *Bindings[] = { &gIScsiIp4DriverBinding, &gIScsiIp6DriverBinding };
  for (EFI_DRIVER_BINDING_PROTOCOL *Binding : Bindings) {
    Status = UninstallComponentNames (Binding->DriverBindingHandle);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  // One call removes the binding and the initiator name together; if either cannot be removed, the
  // firmware puts the other back. Both sit on the same handle because the entry point gives the
  // image handle to each.
  Status = gBS->UninstallMultipleProtocolInterfaces (gIScsiIp4DriverBinding.DriverBindingHandle,
                                                     &gEfiDriverBindingProtocolGuid, &gIScsiIp4DriverBinding,
                                                     &gEfiIScsiInitiatorNameProtocolGuid, &gIScsiInitiatorName, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = IScsiUninstallDriverBinding (&gIScsiIp6DriverBinding);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (mPrivate != nullptr) {
    FreeDriverLists ();
  }
  return EFI_SUCCESS;
}

// Sets the driver up in an order that can be undone: bindings, initiator name, shared data, form,
// attempts, keyword questions. A failure takes back what was already installed. The authentication
// protocol comes last and is optional, so its failure does not fail the entry.
EFI_STATUS
IScsiDriverEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) && Loaded != nullptr) {
    Loaded->Unload = IScsiUnload;
  }
  VOID *Existing = nullptr;
  // The initiator name protocol serves as the sign that an iSCSI driver is already present. The
  // check comes before anything is installed, so there is nothing to undo.
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiIScsiInitiatorNameProtocolGuid, nullptr, &Existing))) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = IScsiInstallDriverBinding (ImageHandle, &gIScsiIp4DriverBinding, ImageHandle);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // The IPv6 binding is not given the image handle, because one handle cannot carry the driver
  // binding protocol twice.
  Status = IScsiInstallDriverBinding (ImageHandle, &gIScsiIp6DriverBinding, nullptr);
  if (EFI_ERROR (Status)) {
    IScsiUninstallDriverBinding (&gIScsiIp4DriverBinding);
    return Status;
  }
  EFI_HANDLE Handle = ImageHandle;
  Status = gBS->InstallProtocolInterface (&Handle, &gEfiIScsiInitiatorNameProtocolGuid, EFI_NATIVE_INTERFACE,
                                          (VOID *)&gIScsiInitiatorName);
  // For failures after the initiator name has been installed. It works in the reverse order of
  // installation; the branch below covers the case where the name itself failed and only the
  // bindings exist.
  auto UndoProtocols = [ImageHandle] {
    gBS->UninstallProtocolInterface (ImageHandle, &gEfiIScsiInitiatorNameProtocolGuid, (VOID *)&gIScsiInitiatorName);
    IScsiUninstallDriverBinding (&gIScsiIp6DriverBinding);
    IScsiUninstallDriverBinding (&gIScsiIp4DriverBinding);
  };
  if (EFI_ERROR (Status)) {
    IScsiUninstallDriverBinding (&gIScsiIp6DriverBinding);
    IScsiUninstallDriverBinding (&gIScsiIp4DriverBinding);
    return Status;
  }
  mPrivate = (IScsiPrivateData *)AllocateZeroPool (sizeof (IScsiPrivateData));
  if (mPrivate == nullptr) {
    UndoProtocols ();
    return EFI_OUT_OF_RESOURCES;
  }
  // Both heads must be set up before any later failure, since FreeDriverLists walks the two lists.
  InitializeListHead (&mPrivate->NicList);
  InitializeListHead (&mPrivate->AttemptList);
  Status = IScsiFormInit (gIScsiIp4DriverBinding.DriverBindingHandle);
  if (!EFI_ERROR (Status)) {
    Status = IScsiCreateAttempts (ISCSI_MAX_ATTEMPTS);
    if (!EFI_ERROR (Status)) {
      Status = IScsiBuildKeywordQuestions ();
    }
    // The form is unloaded only if IScsiFormInit succeeded and a later step failed. The lists are
    // then freed in the common branch below, after the form is gone.
    if (EFI_ERROR (Status)) {
      IScsiUnloadForm (gIScsiIp4DriverBinding.DriverBindingHandle);
    }
  }
  if (EFI_ERROR (Status)) {
    FreeDriverLists ();
    UndoProtocols ();
    return Status;
  }
  // Installed only if no other provider exists in the system. The flag records the outcome for
  // IScsiUnload.
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiAuthenticationInfoProtocolGuid, nullptr, &Existing))) {
    Handle = ImageHandle;
    mAuthenticationInfoInstalled =
      !EFI_ERROR (gBS->InstallProtocolInterface (&Handle, &gEfiAuthenticationInfoProtocolGuid, EFI_NATIVE_INTERFACE,
                                                 &mAuthenticationInfo));
  }
  return EFI_SUCCESS;
}

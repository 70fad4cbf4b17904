// The platform's Link driver: deferred procedure calls, the managed network with its VLANs on
// every simple-network handle, and ARP on every managed-network handle.
#pragma once

#include <Uefi.h>

#include <Protocol/Arp.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/Dpc.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/VlanConfig.h>
#include <network/lib/NetLib.h>
#include <network/lib/NetServiceChild.h>
#include <support/base/BaseLib.h>

constexpr UINT32
LinkSignature (const char (&Text)[5])
{
  return (UINT32)(UINT8)Text[0] | (UINT32)(UINT8)Text[1] << 8 | (UINT32)(UINT8)Text[2] << 16 |
         (UINT32)(UINT8)Text[3] << 24;
}

constexpr UINT16 ETHER_TYPE_VLAN   = 0x8100;
constexpr UINT16 ETHER_TYPE_ARP    = 0x0806;
constexpr UINT16 ETHER_TYPE_IP4    = 0x0800;
constexpr UINT32 ETHER_HEADER_SIZE = 14;
constexpr UINT32 VLAN_TAG_SIZE     = 4;
constexpr UINT32 ETHER_MTU         = 1500;
constexpr UINT32 ETHER_MIN_FRAME   = 60;     // shorter frames are padded
// Frames queued for one child that has no receive token; more are dropped. Room for a TCP window
// of 128 KiB in full-size segments (about 92) with the frames around them: a child that takes them
// a token at a time must not lose the burst a peer may send it.
constexpr UINT32 MNP_RX_QUEUE_LIMIT = 256;
// Received frames handed to children and not yet recycled, over all children.
constexpr UINT32 MNP_RX_OUTSTANDING_LIMIT = 1024;
// Frames taken from the NIC per poll.
constexpr UINT32 MNP_POLL_BURST = 64;
constexpr UINT64 MNP_POLL_INTERVAL = 100000;   // 10 ms in 100 ns units

// The part of a child kind (network/lib/NetServiceChild.h) the managed network and ARP bindings
// share: the child below the protocol KIND::ParentOf names (its handle, GUID and the driver's
// image), on the service's Children and counted in its ChildCount.
struct LINK_CHILD_PARENT {
  EFI_HANDLE  Handle;
  EFI_GUID   *Guid;
  EFI_HANDLE  Image;
};

template <typename KIND, auto ProtocolMember, auto ProtocolTable, EFI_GUID *ProtocolGuid>
struct LINK_CHILD_KIND : NET_CHILD_PROTOCOL<ProtocolMember, ProtocolTable, ProtocolGuid> {
  template <typename INSTANCE>
  static EFI_STATUS
  Attach (INSTANCE *Instance, EFI_HANDLE *ChildHandle)
  {
    auto                   *Service = Instance->Service;
    const LINK_CHILD_PARENT Parent  = KIND::ParentOf (Service);
    EFI_STATUS Status = NetLibInstallChild (Parent.Handle, Parent.Guid, Parent.Image, ProtocolGuid,
                                            &(Instance->*ProtocolMember), ChildHandle);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Instance->Handle = *ChildHandle;
    EFI_TPL Old      = gBS->RaiseTPL (TPL_CALLBACK);
    InsertTailList (&Service->Children, &Instance->Link);
    Service->ChildCount++;
    gBS->RestoreTPL (Old);
    return EFI_SUCCESS;
  }

  template <typename INSTANCE>
  static EFI_STATUS
  Detach (INSTANCE *Instance, EFI_HANDLE ChildHandle)
  {
    const LINK_CHILD_PARENT Parent = KIND::ParentOf (Instance->Service);
    return NetLibUninstallChild (Parent.Handle, Parent.Guid, Parent.Image, ProtocolGuid, &(Instance->*ProtocolMember),
                                 ChildHandle);
  }

  template <typename INSTANCE> static VOID Forget (INSTANCE *Instance) { Instance->Service->ChildCount--; }
};

// ---- Deferred procedure calls ------------------------------------------------------------------

extern EFI_DPC_PROTOCOL gLinkDpc;
EFI_STATUS LinkDpcInstall ();
EFI_STATUS EFIAPI LinkQueueDpc (EFI_DPC_PROTOCOL *This, EFI_TPL DpcTpl, EFI_DPC_PROCEDURE DpcProcedure, VOID *DpcContext);
EFI_STATUS EFIAPI LinkDispatchDpc (EFI_DPC_PROTOCOL *This);

// ---- Managed network ---------------------------------------------------------------------------

struct MNP_DEVICE;
struct MNP_SERVICE;

// One child of a managed network service.
struct MNP_INSTANCE {
  static constexpr UINT32 SIGNATURE = LinkSignature ("MnpI");
  UINT32                           Signature;
  LIST_ENTRY                       Link;          // in the service's Children
  MNP_SERVICE                     *Service;
  EFI_HANDLE                       Handle;
  EFI_MANAGED_NETWORK_PROTOCOL     Mnp;
  BOOLEAN                          Configured;
  BOOLEAN                          InDestroy;
  EFI_MANAGED_NETWORK_CONFIG_DATA  Config;
  NetMap                           RxTokens;      // posted receive tokens, oldest first
  LIST_ENTRY                       RxQueue;       // MNP_RX_WRAP received with no token yet
  UINT32                           RxQueueCount;
  UINT32                           GroupCount;
  EFI_MAC_ADDRESS                  Groups[MAX_MCAST_FILTER_CNT];
};

// The managed network service of one VLAN id on a NIC (0: untagged, on the NIC's own handle).
struct MNP_SERVICE {
  static constexpr UINT32 SIGNATURE = LinkSignature ("MnpS");
  UINT32                         Signature;
  LIST_ENTRY                     Link;            // in the device's Services
  MNP_DEVICE                    *Device;
  EFI_HANDLE                     Handle;
  UINT16                         VlanId;
  UINT8                          Priority;
  EFI_DEVICE_PATH_PROTOCOL      *DevicePath;      // the VLAN child's own path (NULL untagged)
  EFI_SERVICE_BINDING_PROTOCOL   ServiceBinding;
  LIST_ENTRY                     Children;
  UINTN                          ChildCount;
};

// One simple-network NIC managed by the driver.
struct MNP_DEVICE {
  static constexpr UINT32 SIGNATURE = LinkSignature ("MnpD");
  UINT32                        Signature;
  LIST_ENTRY                    Link;             // in mDevices
  EFI_HANDLE                    Controller;
  EFI_HANDLE                    ImageHandle;
  EFI_SIMPLE_NETWORK_PROTOCOL  *Snp;
  EFI_DEVICE_PATH_PROTOCOL     *DevicePath;
  EFI_VLAN_CONFIG_PROTOCOL      VlanConfig;
  LIST_ENTRY                    Services;
  EFI_EVENT                     PollTimer;
  UINT32                        BufferSize;
  UINT8                        *RxBuffer;
  UINT8                        *TxBuffer;
  UINT32                        MaxPacketSize;    // payload bytes of one frame
  EFI_MAC_ADDRESS               Broadcast;        // the NIC's, or all ones where it leaves it zero
  BOOLEAN                       FiltersUnsupported;
  UINT32                        FilterSetting;    // what the NIC was last told
  BOOLEAN                       InPoll;
  BOOLEAN                       InTransmit;
  UINT64                        QueueTicks;       // poll timer ticks: the clock the receive queues age by
};

// A received frame copied for one child; freed when the child signals its recycle event.
struct MNP_RX_WRAP {
  static constexpr UINT32 SIGNATURE = LinkSignature ("MnpR");
  UINT32                            Signature;
  LIST_ENTRY                        Link;          // in an instance's RxQueue while queued
  UINT64                            QueuedAt;
  EFI_MANAGED_NETWORK_RECEIVE_DATA  RxData;
  UINT32                            Length;
  UINT8                             Frame[1];      // Length bytes
};

extern EFI_DRIVER_BINDING_PROTOCOL gMnpDriverBinding;
extern const EFI_VLAN_CONFIG_PROTOCOL gVlanConfigTemplate;

MNP_SERVICE *MnpCreateService (MNP_DEVICE *Device, UINT16 VlanId, UINT8 Priority);
VOID         MnpDestroyService (MNP_SERVICE *Service);
MNP_SERVICE *MnpFindService (MNP_DEVICE *Device, UINT16 VlanId);
// Polls the NIC: delivers what it received; TRUE when a frame was taken.
BOOLEAN      MnpPollDevice (MNP_DEVICE *Device);
VOID         MnpTickQueues (MNP_DEVICE *Device);
// Recomputes the NIC's receive filters from every configured child.
VOID         MnpUpdateFilters (MNP_DEVICE *Device);
UINT32       MnpOutstandingFrames ();
EFI_STATUS   VlanLoadSaved (MNP_DEVICE *Device);

// ---- ARP -----------------------------------------------------------------------------------------

extern EFI_DRIVER_BINDING_PROTOCOL gArpDriverBinding;

// Timing of ARP in 100 ns units, when a child's configuration leaves them 0.
constexpr UINT64 ARP_DEFAULT_ENTRY_TIMEOUT = 4000000000ULL;   // 400 s
constexpr UINT64 ARP_DEFAULT_RETRY_TIMEOUT = 10000000;        // 1 s
constexpr UINT32 ARP_DEFAULT_RETRY_COUNT   = 2;
constexpr UINT64 ARP_TIMER_INTERVAL        = 1000000;         // 100 ms
constexpr UINT32 ARP_CACHE_LIMIT           = 256;

EFI_STATUS LinkInstallDrivers (EFI_HANDLE ImageHandle);
// Both component name protocols on the two driver binding handles.
EFI_STATUS LinkInstallNames (EFI_HANDLE MnpHandle, EFI_HANDLE ArpHandle);

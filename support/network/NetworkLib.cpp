// The shell's network routines: the simple-network interface behind a service, its media state,
// and address text.
#include <support/NetworkLib.h>

#include <Protocol/AdapterInformation.h>
#include <Protocol/DevicePath.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "AddressText.h"

// Resolves a network service handle to the simple-network interface beneath it, reports whether a
// link is there, and classifies or parses IP addresses. Media queries start with the handle
// lookup. The fuller query asks the adapter information protocol first and falls back to the
// presence test, which may have to reinitialise the interface to get a fresh reading. Nothing is
// cached between calls; the shared state is the driver's own mode data, which its calls update.
EFI_HANDLE NetLibFindSnpHandle (EFI_HANDLE ServiceHandle, EFI_SIMPLE_NETWORK_PROTOCOL **Snp) {
  EFI_SIMPLE_NETWORK_PROTOCOL *Found = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (ServiceHandle, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Found))) {
    if (Snp != NULL) {
      *Snp = Found;
    }
    return ServiceHandle;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ServiceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&DevicePath))) {
    return NULL;
  }
  EFI_HANDLE SnpHandle = NULL;
  // LocateDevicePath finds the closest handle along the path that carries the protocol, so a child
  // service handle resolves to its parent adapter. It advances DevicePath, which is not used
  // afterwards.
  if (EFI_ERROR (gBS->LocateDevicePath (&gEfiSimpleNetworkProtocolGuid, &DevicePath, &SnpHandle)) ||
      EFI_ERROR (gBS->HandleProtocol (SnpHandle, &gEfiSimpleNetworkProtocolGuid, (VOID **)&Found))) {
    return NULL;
  }
  if (Snp != NULL) {
    *Snp = Found;
  }
  return SnpHandle;
}

namespace {

// Initialize, read the media, Shutdown: the interface was started but not initialised.
EFI_STATUS ReadMediaThroughInitialize (EFI_SIMPLE_NETWORK_PROTOCOL *Snp, BOOLEAN *MediaPresent) {
  if (EFI_ERROR (Snp->Initialize (Snp, 0, 0))) {
    return EFI_DEVICE_ERROR;
  }
  *MediaPresent = Snp->Mode->MediaPresent;
  // Shutdown undoes Initialize, leaving the interface started, as the caller had it.
  Snp->Shutdown (Snp);
  return EFI_SUCCESS;
}

// Restarts an initialised interface and puts its receive filters back.
EFI_STATUS ReadMediaThroughRestart (EFI_SIMPLE_NETWORK_PROTOCOL *Snp, BOOLEAN *MediaPresent) {
  // Mode is live driver data, so the filter settings are saved before Shutdown can reset them.
  EFI_SIMPLE_NETWORK_MODE *Mode    = Snp->Mode;
  UINT32                   Setting = Mode->ReceiveFilterSetting;
  UINT32                   Mask    = Mode->ReceiveFilterMask;
  UINTN                    Count   = Mode->MCastFilterCount;
  EFI_MAC_ADDRESS         *List    = NULL;
  if (Count != 0) {
    if (Count > MAX_MCAST_FILTER_CNT) {
      Count = MAX_MCAST_FILTER_CNT;
    }
    // The multicast list needs its own copy for the same reason. Running out of memory returns
    // before the interface has been touched.
    List = (EFI_MAC_ADDRESS *)AllocateCopyPool (Count * sizeof (EFI_MAC_ADDRESS), Mode->MCastFilter);
    if (List == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // Each step runs only if the one before succeeded, and the first failing status is returned.
  EFI_STATUS Status = Snp->Shutdown (Snp);
  if (!EFI_ERROR (Status)) {
    Status = Snp->Stop (Snp);
  }
  if (!EFI_ERROR (Status)) {
    Status = Snp->Start (Snp);
  }
  if (!EFI_ERROR (Status)) {
    Status = Snp->Initialize (Snp, 0, 0);
  }
  if (!EFI_ERROR (Status)) {
    *MediaPresent = Mode->MediaPresent;
    // The third argument names the filters to disable: those in the mask but not in the setting.
    // With mask 0x1F and setting 0x05 it is 0x1A. An empty saved list asks for a multicast reset
    // instead.
    Status        = Snp->ReceiveFilters (Snp, Setting, Mask ^ Setting, Count == 0, Count, List);
  }
  FreePool (List);
  return Status;
}

}  // namespace

EFI_STATUS NetLibDetectMediaPresent (EFI_HANDLE ServiceHandle, BOOLEAN *MediaPresent) {
  ASSERT (MediaPresent != NULL);
  EFI_SIMPLE_NETWORK_PROTOCOL *Snp = NULL;
  if (NetLibFindSnpHandle (ServiceHandle, &Snp) == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Snp->Mode->MediaPresentSupported) {
    return EFI_UNSUPPORTED;
  }
  UINT32     InterruptStatus = 0;
  // GetStatus refreshes Mode->MediaPresent, which could otherwise be stale.
  EFI_STATUS Status          = Snp->GetStatus (Snp, &InterruptStatus, NULL);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // A positive reading is accepted at once; a negative one is checked again through Initialize, by
  // a route that depends on the interface's state.
  if (Snp->Mode->MediaPresent) {
    *MediaPresent = TRUE;
    return EFI_SUCCESS;
  }
  switch (Snp->Mode->State) {
    case EfiSimpleNetworkInitialized:
      return ReadMediaThroughRestart (Snp, MediaPresent);
    case EfiSimpleNetworkStopped:
      Status = Snp->Start (Snp);
      if (EFI_ERROR (Status)) {
        Snp->Stop (Snp);
        return Status;
      }
      Status = ReadMediaThroughInitialize (Snp, MediaPresent);
      Snp->Stop (Snp);   // left stopped, as it was found
      return Status;
    case EfiSimpleNetworkStarted:
      return ReadMediaThroughInitialize (Snp, MediaPresent);
    default:
      return EFI_DEVICE_ERROR;
  }
}

// MediaState starts as EFI_SUCCESS and keeps that value on failure, so callers must check the
// returned status before relying on it.
EFI_STATUS NetLibGetMediaState (EFI_HANDLE ServiceHandle, EFI_STATUS *MediaState) {
  *MediaState          = EFI_SUCCESS;
  EFI_HANDLE SnpHandle = NetLibFindSnpHandle (ServiceHandle, NULL);
  if (SnpHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (SnpHandle, &gEfiAdapterInformationProtocolGuid, (VOID **)&Aip))) {
    VOID      *Block     = NULL;
    UINTN      BlockSize = 0;
    EFI_STATUS Status    = Aip->GetInformation (Aip, &gEfiAdapterInfoMediaStateGuid, &Block, &BlockSize);
    if (!EFI_ERROR (Status)) {
      if ((Block == NULL) || (BlockSize < sizeof (EFI_ADAPTER_INFO_MEDIA_STATE))) {
        FreePool (Block);
        return EFI_DEVICE_ERROR;
      }
      *MediaState = ((EFI_ADAPTER_INFO_MEDIA_STATE *)Block)->MediaState;
      FreePool (Block);
      return EFI_SUCCESS;
    }
    // EFI_UNSUPPORTED alone leads to the presence test; other errors go back to the caller.
    if (Status != EFI_UNSUPPORTED) {
      FreePool (Block);
      return Status;
    }
  }
  BOOLEAN    MediaPresent = TRUE;
  EFI_STATUS Status       = NetLibDetectMediaPresent (ServiceHandle, &MediaPresent);
  if (!EFI_ERROR (Status)) {
    *MediaState = MediaPresent ? EFI_SUCCESS : EFI_NO_MEDIA;
  }
  return Status;
}

EFI_STATUS NetLibStrToIp4 (const CHAR16 *String, EFI_IPv4_ADDRESS *Ip4Address) {
  return netaddr::StrToIp4 (String, Ip4Address);
}

EFI_STATUS NetLibStrToIp6 (const CHAR16 *String, EFI_IPv6_ADDRESS *Ip6Address) {
  return netaddr::StrToIp6 (String, Ip6Address);
}

// Matches fe80::/64, not just the prefix: fe80::1 passes, while fe80:0:0:1::1 fails because byte 7
// is 1.
BOOLEAN NetIp6IsLinkLocal (const EFI_IPv6_ADDRESS *Ip6) {
  ASSERT (Ip6 != NULL);
  if ((Ip6->Addr[0] != 0xFE) || (Ip6->Addr[1] != 0x80)) {
    return FALSE;
  }
  for (UINTN Index = 2; Index < 8; Index++) {
    if (Ip6->Addr[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

BOOLEAN NetIp6IsUnspecified (const EFI_IPv6_ADDRESS *Ip6) {
  ASSERT (Ip6 != NULL);
  // All 16 bytes must be zero, so ::1 fails on its last byte.
  for (UINT8 Byte : Ip6->Addr) {
    if (Byte != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

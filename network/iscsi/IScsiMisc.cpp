// Shared routines: the MAC text that ties attempts to NICs, hexadecimal texts of CHAP values, the
// random bytes of CHAP challenges, the IPv6 test of a NIC and the driver bindings' bookkeeping.
#include "IScsiImpl.h"
#include "IScsiMd5.h"

#include <Protocol/AdapterInformation.h>
#include <Protocol/NetworkInterfaceIdentifier.h>
#include <Protocol/Rng.h>
#include <support/NetworkLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// The driver-wide record: allocated by the driver's entry, read by every part of the driver.
IScsiPrivateData *mPrivate = nullptr;

// Gives upper-case byte pairs joined by colons and, for a VLAN id other than zero, a backslash and
// four lower-case hex digits: the bytes 0A 1B 2C with VLAN 100 become 0A:1B:2C\0064. A Len of zero
// leaves only the VLAN part, or an empty text.
EFI_STATUS
IScsiMacToText (const EFI_MAC_ADDRESS *Mac, UINT32 Len, UINT16 VlanId, CHAR16 *Text, UINTN TextSize)
{
  // Three characters per byte plus six cover the pairs with their colons, the five of the VLAN
  // suffix and the terminator. TextSize counts bytes, not characters: a Len of 6 asks for 24
  // characters, so 48 bytes.
  if (Len > sizeof (Mac->Addr) || TextSize < (3 * (UINTN)Len + 6) * sizeof (CHAR16)) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Length = 0;
  for (UINT32 Index = 0; Index < Len; Index++) {
    Length += UnicodeFormatPrint (Text + Length, TextSize - Length * sizeof (CHAR16), u"%02X:", (UINT32)Mac->Addr[Index]);
  }
  // Each pair was printed with a colon behind it. Stepping back one lets the terminator or the
  // VLAN suffix overwrite the last one; the test keeps Length from wrapping when no byte was
  // printed.
  if (Length > 0) {
    Length--;
  }
  Text[Length] = u'\0';
  if (VlanId != 0) {
    UnicodeFormatPrint (Text + Length, TextSize - Length * sizeof (CHAR16), u"\\%04x", (UINT32)VlanId);
  }
  return EFI_SUCCESS;
}

// Reads hex digits of either case, after an optional 0x, up to the first character that is not
// one. Capacity is the room in Bytes; Length is written only on success, and a text that does not
// fit leaves Bytes untouched as well.
EFI_STATUS
IScsiHexTextToBytes (UINT8 *Bytes, UINT32 *Length, UINT32 Capacity, const CHAR8 *Text)
{
  if (Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Text += 2;
  }
  UINTN Digits = 0;
  auto Value = [] (CHAR8 Char) -> INTN {
    if (Char >= '0' && Char <= '9') {
      return Char - '0';
    }
    if (Char >= 'a' && Char <= 'f') {
      return Char - 'a' + 10;
    }
    if (Char >= 'A' && Char <= 'F') {
      return Char - 'A' + 10;
    }
    return -1;
  };
  // Counting first gives the size before anything is stored. The terminator is no digit, so the
  // scan cannot run past the end of a terminated text.
  while (Value (Text[Digits]) >= 0) {
    Digits++;
  }
  UINTN Needed = (Digits + 1) / 2;
  if (Needed > Capacity) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Needed; Index++) {
    INTN High = Value (Text[2 * Index]);
    Bytes[Index] = 2 * Index + 1 < Digits ? (UINT8)(High << 4 | Value (Text[2 * Index + 1])) : (UINT8)High;
  }
  *Length = (UINT32)Needed;
  return EFI_SUCCESS;
}

// Writes 0x, two upper-case digits per digest byte and a terminator. TextSize holds the room on
// entry and is set to the needed size even when the text does not fit, so a caller can learn the
// size from the failure.
EFI_STATUS
IScsiDigestToHexText (const UINT8 *Digest, CHAR8 *Text, UINT32 *TextSize)
{
  if (Digest == nullptr || Text == nullptr || TextSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  constexpr UINT32 Needed = 2 + 2 * ISCSI_CHAP_RESPONSE_SIZE + 1;
  UINT32 Given = *TextSize;
  *TextSize    = Needed;
  if (Given < Needed) {
    return EFI_BUFFER_TOO_SMALL;
  }
  static constexpr CHAR8 Hex[] = "0123456789ABCDEF";
  Text[0] = '0';
  Text[1] = 'x';
  for (UINTN Index = 0; Index < ISCSI_CHAP_RESPONSE_SIZE; Index++) {
    Text[2 + 2 * Index]     = Hex[Digest[Index] >> 4];
    Text[2 + 2 * Index + 1] = Hex[Digest[Index] & 0xF];
  }
  Text[Needed - 1] = '\0';
  return EFI_SUCCESS;
}

// The platform's random number generator; without one, an MD5 chain over the clock, the
// monotonic count and the chain's previous state (never the bare clock: a challenge must not be
// predictable from the one before).
EFI_STATUS
IScsiRandomBytes (UINT8 *Buffer, UINTN Length)
{
  EFI_RNG_PROTOCOL *Rng = nullptr;
  // A generator that is present but fails also leads to the fallback below, which then fills
  // Buffer from its start.
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiRngProtocolGuid, nullptr, (VOID **)&Rng)) && Rng != nullptr &&
      !EFI_ERROR (Rng->GetRNG (Rng, nullptr, Length, Buffer))) {
    return EFI_SUCCESS;
  }
  // Both are static, so the chain goes on from one call to the next instead of starting anew with
  // each challenge.
  static UINT8  State[16];
  static UINT64 Counter;
  while (Length > 0) {
    EFI_TIME Time = {};
    UINT64   Count = 0;
    if (gRT != nullptr) {
      gRT->GetTime (&Time, nullptr);
    }
    gBS->GetNextMonotonicCount (&Count);
    // Changes in every round, so the hash input differs even when the clock stands still or cannot
    // be read.
    Counter++;
    const void *Parts[]   = { State, &Time, &Count, &Counter, Buffer };
    const size_t Lengths[] = { sizeof (State), sizeof (Time), sizeof (Count), sizeof (Counter), 0 };
    if (IScsiMd5Digest (Parts, Lengths, 4, State) != 1) {
      return EFI_DEVICE_ERROR;
    }
    // The caller gets a second hash over the state and a fixed label, not the state itself: a
    // challenge goes out on the wire, and the state is what the next one is made from.
    UINT8 Out[16];
    const void *OutParts[]   = { State, "out" };
    const size_t OutLengths[] = { sizeof (State), 3 };
    if (IScsiMd5Digest (OutParts, OutLengths, 2, Out) != 1) {
      return EFI_DEVICE_ERROR;
    }
    // Each round yields up to 16 bytes: a Length of 20 takes two rounds, 16 bytes and then 4.
    UINTN Take = MIN (Length, sizeof (Out));
    CopyMem (Buffer, Out, Take);
    Buffer += Take;
    Length -= Take;
  }
  return EFI_SUCCESS;
}

// Success means that this driver binding already holds the protocol on the controller; a
// controller it could still open counts as unsupported here.
EFI_STATUS
IScsiManagesController (EFI_HANDLE Controller, EFI_HANDLE DriverBindingHandle, EFI_GUID *ProtocolGuid)
{
  if (ProtocolGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE Nic = NetLibFindNicHandle (Controller, ProtocolGuid);
  if (Nic == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Opening it again by driver tells whether this binding already holds it.
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol (Controller, ProtocolGuid, &Interface, DriverBindingHandle, Nic,
                                         EFI_OPEN_PROTOCOL_BY_DRIVER);
  // The open was only a probe. It is closed again at once, or the binding would be left holding a
  // controller it never started.
  if (!EFI_ERROR (Status)) {
    gBS->CloseProtocol (Controller, ProtocolGuid, DriverBindingHandle, Nic);
    return EFI_UNSUPPORTED;
  }
  // Firmware gives EFI_ALREADY_STARTED when the same agent has the protocol open by driver; a
  // different holder gives another error.
  return Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// With a null Handle the firmware makes a new handle and stores it in DriverBindingHandle. The
// fields are filled in before the install because the protocol may be used as soon as it is
// published.
EFI_STATUS
IScsiInstallDriverBinding (EFI_HANDLE ImageHandle, EFI_DRIVER_BINDING_PROTOCOL *DriverBinding, EFI_HANDLE Handle)
{
  if (DriverBinding == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DriverBinding->ImageHandle         = ImageHandle;
  DriverBinding->DriverBindingHandle = Handle;
  EFI_STATUS Status = gBS->InstallProtocolInterface (&DriverBinding->DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                     EFI_NATIVE_INTERFACE, DriverBinding);
  if (EFI_ERROR (Status)) {
    // A null handle marks the binding as not installed, which is what IScsiUninstallDriverBinding
    // tests.
    DriverBinding->DriverBindingHandle = nullptr;
  }
  return Status;
}

EFI_STATUS
IScsiUninstallDriverBinding (EFI_DRIVER_BINDING_PROTOCOL *DriverBinding)
{
  if (DriverBinding == nullptr || DriverBinding->DriverBindingHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = gBS->UninstallProtocolInterface (DriverBinding->DriverBindingHandle, &gEfiDriverBindingProtocolGuid,
                                                       DriverBinding);
  if (!EFI_ERROR (Status)) {
    DriverBinding->DriverBindingHandle = nullptr;
  }
  return Status;
}

// Asks the network interface identifier first and turns to the adapter information of the SNP
// handle only without it. Ipv6Support is written only on success, so a caller must not read it
// after an error.
EFI_STATUS
IScsiNicIpv6Capable (EFI_HANDLE Controller, EFI_HANDLE Image, BOOLEAN *Ipv6Support)
{
  if (Ipv6Support == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL *Nii = nullptr;
  if (!EFI_ERROR (gBS->OpenProtocol (Controller, &gEfiNetworkInterfaceIdentifierProtocolGuid_31, (VOID **)&Nii, Image,
                                     Controller, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) &&
      Nii != nullptr) {
    *Ipv6Support = Nii->Ipv6Supported;
    return EFI_SUCCESS;
  }
  EFI_HANDLE SnpHandle = NetLibFindSnpHandle (Controller, nullptr);
  if (SnpHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_ADAPTER_INFORMATION_PROTOCOL *Aip = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (SnpHandle, &gEfiAdapterInformationProtocolGuid, (VOID **)&Aip)) || Aip == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID *Types = nullptr;
  UINTN     Count = 0;
  if (EFI_ERROR (Aip->GetSupportedTypes (Aip, &Types, &Count)) || Types == nullptr) {
    return EFI_NOT_FOUND;
  }
  BOOLEAN Listed = FALSE;
  for (UINTN Index = 0; Index < Count && !Listed; Index++) {
    Listed = CompareGuid (&Types[Index], &gEfiAdapterInfoUndiIpv6SupportGuid);
  }
  // GetSupportedTypes hands the list over in pool memory that the caller must free, so it goes
  // before the result is looked at.
  FreePool (Types);
  if (!Listed) {
    return EFI_NOT_FOUND;
  }
  VOID *Block = nullptr;
  UINTN Size  = 0;
  EFI_STATUS Status = Aip->GetInformation (Aip, &gEfiAdapterInfoUndiIpv6SupportGuid, &Block, &Size);
  // The size is checked before the block is read as the IPv6 structure. A block that is too short
  // is freed and reported as not found, since Status itself holds no error then.
  if (EFI_ERROR (Status) || Block == nullptr || Size < sizeof (EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT)) {
    if (Block != nullptr) {
      FreePool (Block);
    }
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  *Ipv6Support = ((EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT *)Block)->Ipv6Support;
  FreePool (Block);
  return EFI_SUCCESS;
}

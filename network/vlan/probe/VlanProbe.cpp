// VlanProbe: a test application over Sorquin and Dovrik.
//   VlanProbe [-form] [-fill N] [-shutdown]
// Connects the NICs (for firmware that loaded the drivers without connecting them). With -form it
// shows the "VLAN Configuration" form set through the firmware's form browser (the test types
// into it); -fill adds VLANs 1 to N (priority 0) to the first NIC. Then it prints the VLANs of every NIC and the MaxPacketSize an IP4 child reports on
// every IPv4 interface, gives the first VLAN interface 127.10.0.2/24 and sends two echo requests
// to 127.10.0.1 through it, so that its tagged frames go out; -shutdown then turns the machine off.
#include <Protocol/FormBrowser2.h>
#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ManagedNetwork.h>
#include <Protocol/SimpleNetwork.h>
#include <Protocol/VlanConfig.h>

#include <hii/HiiLib.h>
#include <network/lib/NetLib.h>

#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "VlanProbe";

namespace {

// Must stay equal to gVlanConfigFormSetGuid, which the driver's form set carries; with any other
// value FindVlanFormSet finds nothing and -form shows no form.
EFI_GUID mVlanFormSetGuid = { 0xD79DF6B0, 0xEF44, 0x43BD, { 0x97, 0x97, 0x43, 0xE9, 0x3B, 0xCF, 0x5F, 0xA8 } };

// Searches the image's load options for Option as plain text at any position. The length comes
// from LoadOptionsSize, so the text needs no terminator; an image without load options has no
// option set.
BOOLEAN
HasOption (EFI_HANDLE ImageHandle, const CHAR16 *Option)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return FALSE;
  }
  const CHAR16 *Text   = (const CHAR16 *)Image->LoadOptions;
  UINTN         Length = Image->LoadOptionsSize / sizeof (CHAR16);
  UINTN         Size   = StrLen (Option);
  // The last start tried leaves room for the whole of Option: with 11 characters of text and
  // "-form" (5), that is index 6.
  for (UINTN Index = 0; Index + Size <= Length; Index++) {
    if (CompareMem (&Text[Index], Option, Size * sizeof (CHAR16)) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// The decimal number after Option, or 0.
UINTN
OptionValue (EFI_HANDLE ImageHandle, const CHAR16 *Option)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image)) ||
      Image->LoadOptions == NULL) {
    return 0;
  }
  const CHAR16 *Text   = (const CHAR16 *)Image->LoadOptions;
  UINTN         Length = Image->LoadOptionsSize / sizeof (CHAR16);
  UINTN         Size   = StrLen (Option);
  // Strictly less than Length, unlike HasOption, because the character after the option is read as
  // well and has to lie inside the text.
  for (UINTN Index = 0; Index + Size < Length; Index++) {
    if (CompareMem (&Text[Index], Option, Size * sizeof (CHAR16)) == 0 && Text[Index + Size] == u' ') {
      UINTN Value = 0;
      // One space separates option and number, so "-fill 120" gives 1, 12, 120. The limit is
      // tested before a digit is added: at most five digits are taken and the value cannot pass
      // 99999. No digit after the space gives 0, the same answer as a missing option.
      for (UINTN At = Index + Size + 1; At < Length && Text[At] >= u'0' && Text[At] <= u'9' && Value < 10000; At++) {
        Value = Value * 10 + (Text[At] - u'0');
      }
      return Value;
    }
  }
  return 0;
}

// Works on the first VLAN configuration protocol that LocateProtocol returns, and reports how many
// Set calls succeeded; a refused id is left out of the count and does not end the loop.
VOID
FillVlans (UINTN Count)
{
  EFI_VLAN_CONFIG_PROTOCOL *Vlan = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiVlanConfigProtocolGuid, NULL, (VOID **)&Vlan))) {
    EfiLibPrint (u"vlanprobe: no VLAN configuration protocol\r\n");
    return;
  }
  UINTN Added = 0;
  // The second limit keeps the cast to UINT16 from cutting off an id when the option asks for more
  // VLANs than exist.
  for (UINTN Id = 1; Id <= Count && Id <= MAX_VLAN_ID; Id++) {
    Added += !EFI_ERROR (Vlan->Set (Vlan, (UINT16)Id, 0));
  }
  EfiLibPrint (u"vlanprobe: %u VLANs added\r\n", (UINT32)Added);
}

// Connects in two passes, bottom layer first. The managed network handles are looked up after the
// NICs were connected, so that service bindings which the first pass brought up are found by the
// second.
VOID
ConnectNetwork ()
{
  EFI_GUID *const Layers[] = { &gEfiSimpleNetworkProtocolGuid, &gEfiManagedNetworkServiceBindingProtocolGuid };
  for (EFI_GUID *Guid : Layers) {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = NULL;
    if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, Guid, NULL, &Count, &Handles))) {
      continue;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      // TRUE connects recursively, down to the children that the drivers create; the status is not
      // looked at, so one controller that fails does not stop the others.
      gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
    }
    FreePool (Handles);
  }
}

// The HII handle of the VLAN form set, or NULL.
EFI_HII_HANDLE
FindVlanFormSet ()
{
  EFI_HII_HANDLE *Handles = HiiListAllHandles ();
  EFI_HII_HANDLE  Found   = NULL;
  for (UINTN Index = 0; Handles != NULL && Handles[Index] != NULL && Found == NULL; Index++) {
    UINT8 *Buffer = NULL;
    UINTN  Size   = 0;
    // The form set opcode starts with a two-byte opcode header, followed by its GUID. The buffer
    // therefore needs 18 bytes before the GUID at offset 2 may be compared.
    if (!EFI_ERROR (HiiCollectFormSetOpCodes (Handles[Index], &Buffer, &Size)) && Size >= 2 + sizeof (EFI_GUID) &&
        CompareGuid ((const EFI_GUID *)(Buffer + 2), &mVlanFormSetGuid)) {
      Found = Handles[Index];
    }
    FreePool (Buffer);
  }
  FreePool (Handles);
  return Found;
}

// Hands the browser exactly one form set. SendForm returns when the user has left the form, so
// whatever was added or removed there is in place when ImageEntryPoint goes on to list the VLANs.
VOID
ShowForm ()
{
  EFI_FORM_BROWSER2_PROTOCOL *Browser = NULL;
  EFI_HII_HANDLE              Handle  = FindVlanFormSet ();
  if (Handle == NULL || EFI_ERROR (gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&Browser))) {
    EfiLibPrint (u"vlanprobe: no VLAN form set or no form browser\r\n");
    return;
  }
  EfiLibPrint (u"vlanprobe: keys\r\n");
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS                 Status  = Browser->SendForm (Browser, &Handle, 1, NULL, 0, NULL, &Request);
  // The browser has drawn over the screen; it is cleared so that the following lines start on an
  // empty one.
  gST->ConOut->ClearScreen (gST->ConOut);
  EfiLibPrint (u"\r\nvlanprobe: form left: %r\r\n", Status);
}

VOID
PrintVlans ()
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiVlanConfigProtocolGuid, NULL, &Count, &Handles))) {
    EfiLibPrint (u"vlanprobe: no VLAN configuration protocol\r\n");
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_VLAN_CONFIG_PROTOCOL *Vlan = NULL;
    UINT16                    Number = 0;
    EFI_VLAN_FIND_DATA       *Data   = NULL;
    gBS->HandleProtocol (Handles[Index], &gEfiVlanConfigProtocolGuid, (VOID **)&Vlan);
    // A null VLAN id asks Find for all VLANs of the NIC. A NIC without VLANs answers with an error
    // and no array, so there is nothing to free on this branch.
    if (Vlan == NULL || EFI_ERROR (Vlan->Find (Vlan, NULL, &Number, &Data))) {
      EfiLibPrint (u"vlanprobe: nic %u: no VLAN\r\n", (UINT32)Index);
      continue;
    }
    for (UINT16 Entry = 0; Entry < Number; Entry++) {
      EfiLibPrint (u"vlanprobe: nic %u: VLAN %u priority %u\r\n", (UINT32)Index, (UINT32)Data[Entry].VlanId,
                   (UINT32)Data[Entry].Priority);
    }
    FreePool (Data);
  }
  FreePool (Handles);
}

// Notification of the transmit token's event; Context is the BOOLEAN that SendEchoes polls.
VOID EFIAPI Done (EFI_EVENT, VOID *Context) { *(BOOLEAN *)Context = TRUE; }

// An IP4 child of Service configured for ICMP on the default address, or NULL.
EFI_IP4_PROTOCOL *
OpenChild (EFI_HANDLE ImageHandle, EFI_HANDLE Service, EFI_HANDLE *Child)
{
  // The child is left unconfigured; SendEchoes configures it. When only HandleProtocol fails, the
  // result is NULL but *Child already holds the new child, which the caller still has to destroy.
  EFI_IP4_PROTOCOL *Ip4 = NULL;
  if (EFI_ERROR (NetLibCreateChild (Service, ImageHandle, &gEfiIp4ServiceBindingProtocolGuid, Child)) ||
      EFI_ERROR (gBS->HandleProtocol (*Child, &gEfiIp4ProtocolGuid, (VOID **)&Ip4))) {
    return NULL;
  }
  return Ip4;
}

// Two echo requests to 127.10.0.1 (Linux without 802.1Q does not answer tagged ones).
VOID
SendEchoes (EFI_IP4_PROTOCOL *Ip4)
{
  EFI_IP4_CONFIG_DATA Config = {};
  // IP protocol 1 is ICMP.
  Config.DefaultProtocol     = 1;
  Config.UseDefaultAddress   = TRUE;
  Config.TimeToLive          = 64;
  EFI_STATUS Status          = Ip4->Configure (Ip4, &Config);
  for (UINT16 Sequence = 1; !EFI_ERROR (Status) && Sequence <= 2; Sequence++) {
    // An ICMP echo request: type 8, code 0, a zero checksum, a two-byte identifier, the sequence
    // number in network order and 32 zero data bytes.
    UINT8 Request[8 + 32] = { 8, 0, 0, 0, 0x56, 0x4C, 0, (UINT8)Sequence };
    // The checksum is taken while its own field is still zero. For sequence 1, in big-endian
    // words, 0x0800 + 0x564C + 0x0001 = 0x5E4D, whose complement is 0xA1B2.
    UINT16 Sum            = (UINT16)~NetBytesOnesSum (Request, sizeof (Request));
    CopyMem (Request + 2, &Sum, 2);
    // Volatile because the event notification changes it while the loop below is reading it.
    volatile BOOLEAN         Sent    = FALSE;
    EFI_IP4_COMPLETION_TOKEN TxToken = {};
    gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Done, (VOID *)&Sent, &TxToken.Event);
    EFI_IP4_TRANSMIT_DATA TxData             = {};
    TxData.DestinationAddress                = { { 127, 10, 0, 1 } };
    TxData.TotalDataLength                   = sizeof (Request);
    TxData.FragmentCount                     = 1;
    TxData.FragmentTable[0].FragmentLength   = sizeof (Request);
    TxData.FragmentTable[0].FragmentBuffer   = Request;
    TxToken.Packet.TxData                    = &TxData;
    Status = Ip4->Transmit (Ip4, &TxToken);
    // Waits up to 300 steps of 10 ms, about 3 seconds, for the transmit to complete. No receive is
    // posted, so a reply is not waited for.
    for (UINTN Step = 0; !EFI_ERROR (Status) && Step < 300 && !Sent; Step++) {
      Ip4->Poll (Ip4);
      gBS->Stall (10000);
    }
    EfiLibPrint (u"vlanprobe: echo %u: %r\r\n", (UINT32)Sequence, EFI_ERROR (Status) ? Status : TxToken.Status);
    // Request, TxData and the token live on this iteration's stack; a transmit still pending has
    // to be withdrawn before they go out of scope and before its event is closed.
    if (!Sent) {
      Ip4->Cancel (Ip4, &TxToken);
    }
    gBS->CloseEvent (TxToken.Event);
    // Reset so that a failed first echo does not keep the second from being sent; only a failed
    // Configure skips both.
    Status = EFI_SUCCESS;
  }
}

// MaxPacketSize of every IPv4 interface; the first VLAN interface sends its echo requests.
VOID
ProbeInterfaces (EFI_HANDLE ImageHandle)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiIp4ServiceBindingProtocolGuid, NULL, &Count, &Handles))) {
    EfiLibPrint (u"vlanprobe: no IPv4 interface\r\n");
    return;
  }
  BOOLEAN Sent = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Id 0 stands for an interface without a VLAN; the test below relies on it.
    UINT16            VlanId = NetLibFindVlanId (Handles[Index]);
    EFI_HANDLE        Child  = NULL;
    EFI_IP4_PROTOCOL *Ip4    = OpenChild (ImageHandle, Handles[Index], &Child);
    EFI_IP4_MODE_DATA Mode   = {};
    if (Ip4 == NULL || EFI_ERROR (Ip4->GetModeData (Ip4, &Mode, NULL, NULL))) {
      EfiLibPrint (u"vlanprobe: vlan %u: no IP4 child\r\n", (UINT32)VlanId);
    } else {
      EfiLibPrint (u"vlanprobe: vlan %u: MaxPacketSize %u\r\n", (UINT32)VlanId, Mode.MaxPacketSize);
    }
    if (Ip4 != NULL && VlanId != 0 && !Sent) {
      EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
      EFI_STATUS Status = gBS->HandleProtocol (Handles[Index], &gEfiIp4Config2ProtocolGuid, (VOID **)&Config);
      EFI_IP4_CONFIG2_POLICY         Policy = Ip4Config2PolicyStatic;
      EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = { { { 127, 10, 0, 2 } }, { { 255, 255, 255, 0 } } };
      if (!EFI_ERROR (Status)) {
        // The policy has to be static before the address is set, because IP4 Config2 refuses a
        // manual address under the DHCP policy.
        Status = Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Policy), &Policy);
      }
      if (!EFI_ERROR (Status)) {
        Status = Config->SetData (Config, Ip4Config2DataTypeManualAddress, sizeof (Manual), &Manual);
      }
      EfiLibPrint (u"vlanprobe: vlan %u: static address: %r\r\n", (UINT32)VlanId, Status);
      SendEchoes (Ip4);
      // Set after the first attempt whatever its result, so later VLAN interfaces just have their
      // packet size printed.
      Sent = TRUE;
    }
    // Tests Child and not Ip4, since OpenChild can return NULL after the child was created.
    if (Child != NULL) {
      NetLibDestroyChild (Handles[Index], ImageHandle, &gEfiIp4ServiceBindingProtocolGuid, Child);
    }
  }
  FreePool (Handles);
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *)
{
  // The form set search in ShowForm goes through the HII library, so this comes first.
  HiiLibInitialize ();
  ConnectNetwork ();
  if (HasOption (ImageHandle, u"-form")) {
    ShowForm ();
  }
  UINTN Fill = OptionValue (ImageHandle, u"-fill");
  // A non-zero -fill ends the run here: the listing, the interface probe and -shutdown are not
  // reached. "-fill 0" counts as no option.
  if (Fill != 0) {
    FillVlans (Fill);
    return EFI_SUCCESS;
  }
  PrintVlans ();
  ProbeInterfaces (ImageHandle);
  EfiLibPrint (u"vlanprobe: done\r\n");
  if (HasOption (ImageHandle, u"-shutdown")) {
    gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  }
  return EFI_SUCCESS;
}

// What the form's fields mean: dotted-decimal texts and address lists, and a submitted storage
// checked and applied through the interface's configuration protocol.
#include "Ip4Impl.h"

#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <Ip4ConfigStrings.h>

namespace {

constexpr UINT64 kManualAddressWait = 50000000;   // 5 s in 100 ns units
constexpr UINTN  kWaitStep          = 1000;       // µs between looks at the flag

BOOLEAN IsBlank (CHAR16 Char) { return Char == u' '; }

VOID EFIAPI SetFlag (EFI_EVENT, VOID *Context) { *(volatile BOOLEAN *)Context = TRUE; }

// Replaces *Array by a pool copy of Count entries (none: NULL).
template <typename T>
EFI_STATUS KeepCopy (T **Array, UINTN *Kept, const T *Entries, UINTN Count) {
  T *Copy = Count != 0 ? (T *)AllocateCopyPool (Count * sizeof (T), Entries) : nullptr;
  if (Count != 0 && Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreePool (*Array);
  *Array = Copy;
  *Kept  = Count;
  return EFI_SUCCESS;
}

// SetData of the manual address, waiting up to 5 s for an address still being applied.
EFI_STATUS SetManualAddress (EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IP4_CONFIG2_MANUAL_ADDRESS *Address) {
  EFI_EVENT Timer = nullptr;
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD CloseTimer ([Timer] { gBS->CloseEvent (Timer); });
  volatile BOOLEAN Applied = FALSE;
  EFI_EVENT        Notify  = nullptr;
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SetFlag, (VOID *)&Applied, &Notify))) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD CloseNotify ([Notify] { gBS->CloseEvent (Notify); });
  EFI_STATUS Status = Config->RegisterDataNotify (Config, Ip4Config2DataTypeManualAddress, Notify);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = Config->SetData (Config, Ip4Config2DataTypeManualAddress, sizeof (*Address), Address);
  if (Status == EFI_NOT_READY) {
    gBS->SetTimer (Timer, TimerRelative, kManualAddressWait);
    while (!Applied && gBS->CheckEvent (Timer) == EFI_NOT_READY) {
      gBS->Stall (kWaitStep);   // lets timers run, and a virtual clock move on
    }
    if (Applied) {
      Status = EFI_SUCCESS;
    }
    gBS->SetTimer (Timer, TimerCancel, 0);
  }
  Config->UnregisterDataNotify (Config, Ip4Config2DataTypeManualAddress, Notify);
  return Status;
}

}   // namespace

VOID
Ip4FormPopUp (Ip4Config2Record *Record, EFI_STRING_ID Message)
{
  CHAR16 *Text = Record->Form.HiiHandle != nullptr ? HiiFetchString (Record->Form.HiiHandle, Message) : nullptr;
  if (Text == nullptr) {
    DEBUG ((DEBUG_WARN, "Ip4: a form setting was refused (message %u)\n", (UINT32)Message));
    return;
  }
  EFI_INPUT_KEY Key;
  ConsolePopUp (EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, Text, nullptr);
  FreePool (Text);
}

EFI_STATUS
Ip4TextToAddress (const CHAR16 *Text, EFI_IPv4_ADDRESS *Address)
{
  if (Text == nullptr || Address == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8  Parts[4] = {};
  UINTN  Count    = 0;
  const CHAR16 *Cursor = Text;
  for (;;) {
    UINT32 Value = 0;
    for (; *Cursor >= u'0' && *Cursor <= u'9'; Cursor++) {
      Value = Value * 10 + (UINT32)(*Cursor - u'0');
      if (Value > 255) {
        return EFI_INVALID_PARAMETER;
      }
    }
    Parts[Count++] = (UINT8)Value;
    if (*Cursor == 0) {
      break;
    }
    if (*Cursor != u'.') {
      return EFI_INVALID_PARAMETER;
    }
    Cursor++;
    if (Count == 4) {
      if (*Cursor == 0) {
        break;   // one trailing '.'
      }
      return EFI_INVALID_PARAMETER;
    }
  }
  if (Count != 4) {
    return EFI_INVALID_PARAMETER;
  }
  CopyMem (Address->Addr, Parts, sizeof (Parts));
  return EFI_SUCCESS;
}

EFI_STATUS
Ip4TextToAddressList (const CHAR16 *Text, EFI_IPv4_ADDRESS **List, UINTN *Count)
{
  if (List == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *List  = nullptr;
  *Count = 0;
  if (Text == nullptr) {
    return EFI_SUCCESS;
  }
  UINTN Pieces = 0;
  for (UINTN Index = 0; Text[Index] != 0; Index++) {
    Pieces += (!IsBlank (Text[Index]) && (Index == 0 || IsBlank (Text[Index - 1]))) ? 1 : 0;
  }
  if (Pieces == 0) {
    return EFI_SUCCESS;
  }
  auto *Addresses = (EFI_IPv4_ADDRESS *)AllocateZeroPool (Pieces * sizeof (EFI_IPv4_ADDRESS));
  auto *Piece     = (CHAR16 *)AllocateZeroPool ((StrLen (Text) + 1) * sizeof (CHAR16));
  SCOPE_GUARD FreePiece ([Piece] { FreePool (Piece); });
  if (Addresses == nullptr || Piece == nullptr) {
    FreePool (Addresses);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Found = 0;
  for (const CHAR16 *Cursor = Text; *Cursor != 0;) {
    if (IsBlank (*Cursor)) {
      Cursor++;
      continue;
    }
    UINTN Length = 0;
    while (Cursor[Length] != 0 && !IsBlank (Cursor[Length])) {
      Length++;
    }
    CopyMem (Piece, Cursor, Length * sizeof (CHAR16));
    Piece[Length] = 0;
    if (EFI_ERROR (Ip4TextToAddress (Piece, &Addresses[Found]))) {
      FreePool (Addresses);
      return EFI_INVALID_PARAMETER;
    }
    Found++;
    Cursor += Length;
  }
  *List  = Addresses;
  *Count = Found;
  return EFI_SUCCESS;
}

UINTN
Ip4MaskPrefixLength (const EFI_IPv4_ADDRESS &Mask)
{
  UINT32 Host   = Ip4FromEfi (Mask);
  UINTN  Length = 0;
  while (Length < 32 && (Host & (0x80000000u >> Length)) != 0) {
    Length++;
  }
  UINT32 Expected = Length == 0 ? 0 : (UINT32)(0xFFFFFFFFull << (32 - Length));
  return Host == Expected ? Length : 0;
}

VOID
Ip4AddressToText (const EFI_IPv4_ADDRESS &Address, CHAR16 *Text)
{
  UnicodeFormatPrint (Text, kIp4AddressTextChars * sizeof (CHAR16), u"%d.%d.%d.%d", (UINT32)Address.Addr[0],
                      (UINT32)Address.Addr[1], (UINT32)Address.Addr[2], (UINT32)Address.Addr[3]);
}

EFI_STATUS
Ip4ApplyFormSettings (const IP4_CONFIG2_IFR_NVDATA *Storage, Ip4Config2Record *Record)
{
  if (Storage->Configured != 1) {
    return EFI_SUCCESS;
  }
  EFI_IP4_CONFIG2_PROTOCOL *Config   = &Record->Protocol;
  Ip4FormSettings          *Settings = &Record->FormSettings;
  if (Storage->DhcpEnabled == 1) {
    Settings->Policy = Ip4Config2PolicyDhcp;
    return Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Settings->Policy), &Settings->Policy);
  }
  Settings->Policy = Ip4Config2PolicyStatic;

  CHAR16 Text[kIp4AddressTextChars + 1];
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = {};
  Ip4FieldText (Storage->SubnetMask, Text);
  if (EFI_ERROR (Ip4TextToAddress (Text, &Manual.SubnetMask)) ||
      (Ip4FromEfi (Manual.SubnetMask) != 0 && Ip4MaskPrefixLength (Manual.SubnetMask) == 0)) {
    Ip4FormPopUp (Record, STR_IP4_INVALID_MASK);
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Mask = Ip4FromEfi (Manual.SubnetMask);
  Ip4FieldText (Storage->StationAddress, Text);
  if (EFI_ERROR (Ip4TextToAddress (Text, &Manual.Address)) ||
      (Mask != 0 && !NetIp4IsHostAddress (Ip4FromEfi (Manual.Address), Mask)) ||
      !Ip4IsValidStation (Ip4FromEfi (Manual.Address), Mask)) {
    Ip4FormPopUp (Record, STR_IP4_INVALID_ADDRESS);
    return EFI_INVALID_PARAMETER;
  }
  EFI_IPv4_ADDRESS Gateway = {};
  Ip4FieldText (Storage->GatewayAddress, Text);
  if (EFI_ERROR (Ip4TextToAddress (Text, &Gateway)) ||
      (Ip4FromEfi (Gateway) != 0 && Mask != 0 && !NetIp4IsHostAddress (Ip4FromEfi (Gateway), Mask))) {
    Ip4FormPopUp (Record, STR_IP4_INVALID_GATEWAY);
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 DnsText[kIp4DnsTextChars + 1];
  Ip4FieldText (Storage->DnsAddress, DnsText);
  EFI_IPv4_ADDRESS *Dns      = nullptr;
  UINTN             DnsCount = 0;
  // A DNS text that does not parse stops the save like every other field.
  EFI_STATUS Status = Ip4TextToAddressList (DnsText, &Dns, &DnsCount);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return Status;
  }
  SCOPE_GUARD FreeDns ([&Dns] { FreePool (Dns); });
  if (EFI_ERROR (Status)) {
    Ip4FormPopUp (Record, STR_IP4_INVALID_DNS);
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < DnsCount; Index++) {
    UINT32 Host = Ip4FromEfi (Dns[Index]);
    if (Host == 0 || Host == IP4_ALLONE_ADDRESS) {
      Ip4FormPopUp (Record, STR_IP4_INVALID_DNS);
      return EFI_INVALID_PARAMETER;
    }
  }

  // Gateway 0.0.0.0 is no gateway: the item is emptied rather than refused by SetData.
  UINTN GatewayCount = Ip4FromEfi (Gateway) != 0 ? 1 : 0;
  if (EFI_ERROR (KeepCopy (&Settings->ManualAddress, &Settings->ManualAddressCount, &Manual, 1)) ||
      EFI_ERROR (KeepCopy (&Settings->GatewayAddress, &Settings->GatewayAddressCount, &Gateway, GatewayCount)) ||
      EFI_ERROR (KeepCopy (&Settings->DnsAddress, &Settings->DnsAddressCount, Dns, DnsCount))) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Settings->Policy), &Settings->Policy);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = SetManualAddress (Config, Settings->ManualAddress);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = Config->SetData (Config, Ip4Config2DataTypeGateway, GatewayCount * sizeof (EFI_IPv4_ADDRESS),
                            GatewayCount != 0 ? Settings->GatewayAddress : nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (DnsCount != 0) {
    Status = Config->SetData (Config, Ip4Config2DataTypeDnsServer, DnsCount * sizeof (EFI_IPv4_ADDRESS),
                              Settings->DnsAddress);
  }
  return Status;
}

// Stand-ins for the attempt configuration, its DHCP discovery and its form until those land: the
// attempts are read from "AttemptOrder" and their "Attempt %d" variables as they are stored, with
// no DHCP and no form.
#include "IScsiImpl.h"

#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

BOOLEAN
MacTextOf (const IScsiNicInfo *Nic, CHAR8 *Text, UINTN TextSize)
{
  CHAR16 Wide[ISCSI_MAC_TEXT_SIZE];
  if (EFI_ERROR (IScsiMacToText (&Nic->MacAddress, Nic->HwAddressSize, Nic->VlanId, Wide, sizeof (Wide)))) {
    return FALSE;
  }
  return UnicodeStrToAsciiStrS (Wide, Text, TextSize) == 0;
}

VOID
Uncount (const IScsiAttemptConfig *Attempt)
{
  if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED_FOR_MPIO) {
    if (mPrivate->MpioCount > 0 && --mPrivate->MpioCount == 0) {
      mPrivate->MpioEnabled = FALSE;
    }
    if (Attempt->AuthenticationMethod == ISCSI_AUTH_TYPE_KRB && mPrivate->Krb5MpioCount > 0) {
      mPrivate->Krb5MpioCount--;
    }
  } else if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED) {
    if (mPrivate->SinglePathCount > 0) {
      mPrivate->SinglePathCount--;
    }
    if (mPrivate->ValidSinglePathCount > 0) {
      mPrivate->ValidSinglePathCount--;
    }
  }
}

}   // namespace

EFI_STATUS
IScsiCreateAttempts (UINTN)
{
  return EFI_SUCCESS;
}

IScsiAttemptConfig *
IScsiFindAttempt (UINT8 AttemptConfigIndex)
{
  for (LIST_ENTRY *Entry = mPrivate->AttemptList.ForwardLink; Entry != &mPrivate->AttemptList; Entry = Entry->ForwardLink) {
    auto *Attempt = BASE_CR (Entry, IScsiAttemptConfig, Link);
    if (Attempt->AttemptConfigIndex == AttemptConfigIndex) {
      return Attempt;
    }
  }
  return nullptr;
}

IScsiNicInfo *
IScsiFindNic (UINT8 NicIndex)
{
  for (LIST_ENTRY *Entry = mPrivate->NicList.ForwardLink; Entry != &mPrivate->NicList; Entry = Entry->ForwardLink) {
    auto *Nic = BASE_CR (Entry, IScsiNicInfo, Link);
    if (Nic->NicIndex == NicIndex) {
      return Nic;
    }
  }
  return nullptr;
}

EFI_STATUS
IScsiReadConfiguration (IScsiDriverData *)
{
  UINT8 *Order = nullptr;
  UINTN  Size  = 0;
  if (EFI_ERROR (EfiLibGetVariableAlloc (u"AttemptOrder", &gIScsiConfigFormSetGuid, (VOID **)&Order, &Size)) ||
      Order == nullptr || Size == 0) {
    if (Order != nullptr) {
      FreePool (Order);
    }
    return EFI_NOT_FOUND;
  }
  UINTN NameSize = sizeof (mPrivate->InitiatorName);
  EFI_STATUS Status = gIScsiInitiatorName.Get (nullptr, &NameSize, mPrivate->InitiatorName);
  if (EFI_ERROR (Status)) {
    FreePool (Order);
    return Status;
  }
  mPrivate->InitiatorNameLength = NameSize;
  IScsiNicInfo *Nic = IScsiFindNic (mPrivate->SelectedNic);
  CHAR8 MacText[ISCSI_MAC_TEXT_SIZE];
  if (Nic == nullptr || !MacTextOf (Nic, MacText, sizeof (MacText))) {
    FreePool (Order);
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Size; Index++) {
    if (IScsiFindAttempt (Order[Index]) != nullptr) {
      continue;
    }
    CHAR16 Name[16];
    UnicodeFormatPrint (Name, sizeof (Name), u"Attempt %d", (UINT32)Order[Index]);
    IScsiAttemptConfig *Attempt = nullptr;
    UINTN               Bytes   = 0;
    if (EFI_ERROR (EfiLibGetVariableAlloc (Name, &gEfiIScsiInitiatorNameProtocolGuid, (VOID **)&Attempt, &Bytes)) ||
        Attempt == nullptr) {
      continue;
    }
    Attempt->MacText[ISCSI_MAC_TEXT_SIZE - 1] = '\0';
    if (Bytes != sizeof (IScsiAttemptConfig) || !Attempt->InUse || Attempt->AttemptConfigIndex != Order[Index] ||
        AsciiStrCmp (Attempt->MacText, MacText) != 0) {
      FreePool (Attempt);
      continue;
    }
    Attempt->NicIndex      = Nic->NicIndex;
    Attempt->DhcpDone      = 0;
    Attempt->PathValid     = 0;
    Attempt->IbftPathValid = mPrivate->MpioEnabled;
    if (Attempt->SessionConfigData.IpAddressType == IP_MODE_AUTOCONFIG) {
      Attempt->AutoConfigureDone  = 0;
      Attempt->AutoConfigureStack = mPrivate->Ipv6Instance ? IP_MODE_AUTOCONFIG_IP6 : IP_MODE_AUTOCONFIG_IP4;
    }
    InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
    mPrivate->AttemptCount++;
    if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED_FOR_MPIO) {
      mPrivate->MpioEnabled = TRUE;
      mPrivate->MpioCount++;
      if (Attempt->AuthenticationMethod == ISCSI_AUTH_TYPE_KRB) {
        mPrivate->Krb5MpioCount++;
      }
    } else if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED) {
      mPrivate->SinglePathCount++;
    }
  }
  for (UINTN Index = 0; Index < Size; Index++) {
    IScsiAttemptConfig *Attempt = IScsiFindAttempt (Order[Index]);
    if (Attempt != nullptr) {
      RemoveEntryList (&Attempt->Link);
      InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
    }
  }
  FreePool (Order);
  if (mPrivate->MpioEnabled) {
    return EFI_SUCCESS;
  }
  if (mPrivate->SinglePathCount != 0) {
    mPrivate->ValidSinglePathCount = mPrivate->SinglePathCount;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS
IScsiForgetNic (EFI_HANDLE Controller)
{
  EFI_MAC_ADDRESS Mac  = {};
  UINTN           Size = 0;
  EFI_STATUS Status = NetLibReadMacAddress (Controller, &Mac, &Size);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT16        VlanId = NetLibFindVlanId (Controller);
  IScsiNicInfo *Found  = nullptr;
  for (LIST_ENTRY *Entry = mPrivate->NicList.ForwardLink; Entry != &mPrivate->NicList; Entry = Entry->ForwardLink) {
    auto *Nic = BASE_CR (Entry, IScsiNicInfo, Link);
    if (Nic->HwAddressSize == Size && CompareMem (&Nic->MacAddress, &Mac, Size) == 0 && Nic->VlanId == VlanId) {
      Found = Nic;
      break;
    }
  }
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT8 NicIndex        = Found->NicIndex;
  mPrivate->SelectedNic = NicIndex;
  RemoveEntryList (&Found->Link);
  FreePool (Found);
  mPrivate->NicCount--;
  for (LIST_ENTRY *Entry = mPrivate->AttemptList.ForwardLink; Entry != &mPrivate->AttemptList;) {
    auto *Attempt = BASE_CR (Entry, IScsiAttemptConfig, Link);
    Entry         = Entry->ForwardLink;
    if (Attempt->NicIndex == NicIndex) {
      RemoveEntryList (&Attempt->Link);
      mPrivate->AttemptCount--;
      Uncount (Attempt);
      FreePool (Attempt);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiRunDhcp4 (EFI_HANDLE, EFI_HANDLE, IScsiAttemptConfig *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS
IScsiRunDhcp6 (EFI_HANDLE, EFI_HANDLE, IScsiAttemptConfig *)
{
  return EFI_UNSUPPORTED;
}

BOOLEAN
IScsiNicNeedsDhcp (EFI_HANDLE, UINT8)
{
  return FALSE;
}

BOOLEAN
IScsiNicNeedsDns (EFI_HANDLE)
{
  return FALSE;
}

EFI_STATUS
IScsiFormInit (EFI_HANDLE)
{
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiUnloadForm (EFI_HANDLE)
{
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiBuildKeywordQuestions ()
{
  return EFI_SUCCESS;
}

VOID
IScsiFormForgetCurrentAttempt ()
{
}

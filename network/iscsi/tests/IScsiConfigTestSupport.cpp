#include "IScsiConfigTestSupport.h"

#include "HiiTestSupport.h"

#include <Protocol/SimpleNetwork.h>
#include <hii/HiiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "devices/console/Console.h"
#include "devices/runtime/Runtime.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace iscsitest {

namespace {

EFI_SIMPLE_NETWORK_MODE     mSnpMode;
EFI_SIMPLE_NETWORK_PROTOCOL mSnp;

EFI_STATUS EFIAPI
SnpGetStatus (EFI_SIMPLE_NETWORK_PROTOCOL *, UINT32 *InterruptStatus, VOID **TxBuf)
{
  if (InterruptStatus != nullptr) {
    *InterruptStatus = 0;
  }
  if (TxBuf != nullptr) {
    *TxBuf = nullptr;
  }
  return EFI_SUCCESS;
}

UINT32   mMarker;

// Every text written to the console since SetUp (a popup may be drawn over or cleared later).
std::string              mConsoleText;
EFI_TEXT_STRING          mOutputString;

EFI_STATUS EFIAPI
RecordOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  for (const CHAR16 *At = String; At != nullptr && *At != 0; At++) {
    mConsoleText += *At < 0x80 ? (char)*At : '?';
  }
  return mOutputString (This, String);
}
EFI_GUID mImageMarkerGuid = { 0x6C1F3A52, 0x0B7E, 0x4D1A, { 0x9E, 0x21, 0x3C, 0x55, 0x7A, 0x10, 0x42, 0x9B } };

}  // namespace

void
ConfigMachine::SetUp ()
{
  char Path[] = "/tmp/iscsicfg-log-XXXXXX";
  int  Fd     = mkstemp (Path);
  ASSERT_GE (Fd, 0);
  close (Fd);
  LogPath = Path;
  hiitest::MACHINE_SETUP Setup;
  Setup.Keys         = std::string (2000, '\r');
  Setup.DebugLogFile = LogPath;
  Setup.Columns      = 160;
  hiitest::StartMachine (Setup);
  hostfw::VariablesForget ();
  mConsoleText.clear ();
  mOutputString              = gST->ConOut->OutputString;
  gST->ConOut->OutputString  = RecordOutputString;

  std::memset (&mSnpMode, 0, sizeof (mSnpMode));
  mSnpMode.State                 = EfiSimpleNetworkInitialized;
  mSnpMode.HwAddressSize         = 6;
  mSnpMode.MediaPresentSupported = TRUE;
  mSnpMode.MediaPresent          = TRUE;
  std::memcpy (mSnpMode.CurrentAddress.Addr, kMac, 6);
  std::memset (&mSnp, 0, sizeof (mSnp));
  mSnp.GetStatus = SnpGetStatus;
  mSnp.Mode      = &mSnpMode;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Controller, &gEfiSimpleNetworkProtocolGuid, EFI_NATIVE_INTERFACE, &mSnp),
             EFI_SUCCESS);
  ASSERT_EQ (gBS->InstallProtocolInterface (&Image, &mImageMarkerGuid, EFI_NATIVE_INTERFACE, &mMarker),
             EFI_SUCCESS);

  mPrivate = (IScsiPrivateData *)AllocateZeroPool (sizeof (IScsiPrivateData));
  ASSERT_NE (mPrivate, nullptr);
  InitializeListHead (&mPrivate->NicList);
  InitializeListHead (&mPrivate->AttemptList);
  Driver.Image      = Image;
  Driver.Controller = Controller;
}

void
ConfigMachine::TearDown ()
{
  if (mCallbackInfo != nullptr || mPrivate != nullptr) {
    IScsiUnloadForm (Image);
  }
  if (mPrivate != nullptr) {
    FreePool (mPrivate);
    mPrivate = nullptr;
  }
  gST->ConOut->OutputString = mOutputString;
  hiitest::StopMachine ();
  unlink (LogPath.c_str ());
}

void
ConfigMachine::InitForm ()
{
  ASSERT_EQ (IScsiFormInit (Image), EFI_SUCCESS);
  ASSERT_EQ (IScsiCreateAttempts (ISCSI_MAX_ATTEMPTS), EFI_SUCCESS);
  ASSERT_EQ (IScsiBuildKeywordQuestions (), EFI_SUCCESS);
}

IScsiNicInfo *
ConfigMachine::AddNic (UINT8 Index, const UINT8 *Mac, UINT16 VlanId, BOOLEAN Ipv6)
{
  // As Start does it: the highest index raised to those listed before this NIC, not to its own.
  for (LIST_ENTRY *Link = mPrivate->NicList.ForwardLink; Link != &mPrivate->NicList; Link = Link->ForwardLink) {
    UINT8 Listed = BASE_CR (Link, IScsiNicInfo, Link)->NicIndex;
    mPrivate->HighestNicIndex = Listed > mPrivate->HighestNicIndex ? Listed : mPrivate->HighestNicIndex;
  }
  auto *Nic = (IScsiNicInfo *)AllocateZeroPool (sizeof (IScsiNicInfo));
  Nic->HwAddressSize = 6;
  std::memcpy (Nic->MacAddress.Addr, Mac, 6);
  Nic->NicIndex      = Index;
  Nic->VlanId        = VlanId;
  Nic->Bus           = 0;
  Nic->Device        = 3;
  Nic->Function      = 0;
  Nic->Ipv6Available = Ipv6;
  InsertTailList (&mPrivate->NicList, &Nic->Link);
  mPrivate->NicCount++;
  mPrivate->SelectedNic = Index;
  return Nic;
}

IScsiAttemptConfig
ConfigMachine::MakeAttempt (UINT8 Index, const char *MacText, UINT8 Mode)
{
  IScsiAttemptConfig Attempt;
  IScsiDefaultAttempt (Index, &Attempt);
  Attempt.InUse = TRUE;
  std::snprintf (Attempt.MacText, sizeof (Attempt.MacText), "%s", MacText);
  Attempt.SessionConfigData.Enabled = Mode;
  Attempt.AuthenticationMethod      = ISCSI_AUTH_TYPE_NONE;
  UINT8 Target[4]                   = { 127, 10, 0, 1 };
  std::memcpy (&Attempt.SessionConfigData.TargetIpAddress, Target, 4);
  std::snprintf (Attempt.SessionConfigData.TargetName, sizeof (Attempt.SessionConfigData.TargetName),
                 "iqn.2026-01.test:target%u", (unsigned)Index);
  return Attempt;
}

void
ConfigMachine::StoreAttempt (const IScsiAttemptConfig &Attempt)
{
  ASSERT_EQ (IScsiWriteAttempt (&Attempt), EFI_SUCCESS);
}

void
ConfigMachine::SetAttemptOrder (const std::vector<UINT8> &Order)
{
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"AttemptOrder", &gIScsiConfigFormSetGuid, ISCSI_VARIABLE_ATTRIBUTES,
                               Order.size (), Order.empty () ? nullptr : (VOID *)Order.data ()),
             EFI_SUCCESS);
}

std::vector<UINT8>
ConfigMachine::Variable (const std::u16string &Name, const EFI_GUID &Guid, bool *Exists)
{
  UINTN              Size = 0;
  std::vector<UINT8> Data;
  EFI_STATUS Status = gRT->GetVariable ((CHAR16 *)Name.c_str (), (EFI_GUID *)&Guid, nullptr, &Size, nullptr);
  if (Exists != nullptr) {
    *Exists = Status == EFI_BUFFER_TOO_SMALL;
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Data;
  }
  Data.resize (Size);
  gRT->GetVariable ((CHAR16 *)Name.c_str (), (EFI_GUID *)&Guid, nullptr, &Size, Data.data ());
  return Data;
}

std::vector<UINT8>
ConfigMachine::AttemptVariable (UINT8 Index, bool *Exists)
{
  std::u16string Name = u"Attempt ";
  Name += (char16_t)(u'0' + Index);
  return Variable (Name, gEfiIScsiInitiatorNameProtocolGuid, Exists);
}

void
ConfigMachine::SetInitiatorName (const char *Name)
{
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"I_NAME", &gEfiIScsiInitiatorNameProtocolGuid, ISCSI_VARIABLE_ATTRIBUTES,
                               std::strlen (Name) + 1, (VOID *)Name),
             EFI_SUCCESS);
}

std::string
ConfigMachine::DebugLog ()
{
  std::ifstream     File (LogPath);
  std::stringstream Text;
  Text << File.rdbuf ();
  return Text.str ();
}

std::string
ConfigMachine::Screen ()
{
  return mConsoleText;
}

}  // namespace iscsitest

// The driver's entry and unload and the start and stop of controllers, on the hosted core with
// its variables and ACPI tables: NICs with a simple network mode and a MAC path, the scripted
// target behind the fake TCP4, and the attempt configuration faked below.
#include "FakeTarget.h"

#include <Guid/ConfigurationTables.h>
#include <Guid/EventGroup.h>
#include <IndustryStandard/Acpi.h>
#include <Protocol/AdapterInformation.h>
#include <Protocol/AuthenticationInfo.h>
#include <Protocol/SimpleNetwork.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"
#include "devices/runtime/Runtime.h"
#include "devices/tables/Tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// ---- The attempt configuration, faked: the test's records, tied to NICs by "nic<last MAC byte>" --

namespace {

std::vector<IScsiAttemptConfig> gStored;   // what the variables hold, in no particular order
// AddAttempt appends to this, and a test that wants another order assigns the whole vector
// afterwards. IScsiReadConfiguration takes the order from here and not from the variable.
std::vector<UINT8>              gOrder;    // "AttemptOrder"

// The last MAC byte in decimal. SetUp ends the first NIC's address in 1, so it reads "nic1", the
// same text AddAttempt puts in MacText for NIC 0.
std::string
NicText (const IScsiNicInfo *Nic)
{
  return "nic" + std::to_string (Nic->MacAddress.Addr[5]);
}

}   // namespace

// Searches the driver's live list, not gStored. The pointer is good only until IScsiForgetNic
// frees the record of that NIC; an index that was not read in gives nullptr.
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

// Works on the NIC named by mPrivate->SelectedNic and ignores its argument. A first pass copies
// that NIC's stored records into the attempt list and counts them, a second one sorts the list.
EFI_STATUS
IScsiReadConfiguration (IScsiDriverData *)
{
  IScsiNicInfo *Nic = IScsiFindNic (mPrivate->SelectedNic);
  if (Nic == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINT8 Index : gOrder) {
    for (const IScsiAttemptConfig &Stored : gStored) {
      // Skips records of another index, of another NIC, and those already in the list. The last
      // test lets the configuration be read twice for one NIC, as when both bindings start on it,
      // without duplicates or counts raised twice.
      if (Stored.AttemptConfigIndex != Index || IScsiFindAttempt (Index) != nullptr || Stored.MacText != NicText (Nic)) {
        continue;
      }
      // The copy comes from pool because IScsiForgetNic releases it with FreePool. Its Link field
      // means nothing until InsertTailList fills it in.
      auto *Attempt = (IScsiAttemptConfig *)AllocateCopyPool (sizeof (Stored), &Stored);
      Attempt->NicIndex = Nic->NicIndex;
      InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
      mPrivate->AttemptCount++;
      if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED_FOR_MPIO) {
        mPrivate->MpioEnabled = TRUE;
        mPrivate->MpioCount++;
      } else if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED) {
        mPrivate->SinglePathCount++;
      }
    }
  }
  // The list follows the order, as the real reader keeps it.
  for (UINT8 Index : gOrder) {
    // Moving each found attempt to the tail in turn leaves them in gOrder's sequence. With order {
    // 2, 1 } and the first NIC read first, the list is 1, 2 before this pass; moving 2 and then 1
    // to the tail gives 2, 1.
    if (IScsiAttemptConfig *Attempt = IScsiFindAttempt (Index)) {
      RemoveEntryList (&Attempt->Link);
      InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
    }
  }
  // One multipath attempt on any NIC read so far is enough for success, and ValidSinglePathCount
  // is then left as it was.
  if (mPrivate->MpioEnabled) {
    return EFI_SUCCESS;
  }
  mPrivate->ValidSinglePathCount = mPrivate->SinglePathCount;
  // The count covers all NICs read so far, so a NIC without attempts of its own still gets
  // EFI_SUCCESS when another one has a single-path attempt.
  return mPrivate->SinglePathCount != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Undoes IScsiReadConfiguration for one NIC: drops its record, then every attempt that carries its
// index, and takes them out of the counts. The NIC is recognised by its last MAC byte alone, which
// is unique among the two fake NICs.
EFI_STATUS
IScsiForgetNic (EFI_HANDLE Controller)
{
  EFI_MAC_ADDRESS Mac  = {};
  UINTN           Size = 0;
  if (EFI_ERROR (NetLibReadMacAddress (Controller, &Mac, &Size))) {
    return EFI_NOT_FOUND;
  }
  for (LIST_ENTRY *Entry = mPrivate->NicList.ForwardLink; Entry != &mPrivate->NicList; Entry = Entry->ForwardLink) {
    auto *Nic = BASE_CR (Entry, IScsiNicInfo, Link);
    if (Nic->MacAddress.Addr[5] != Mac.Addr[5]) {
      continue;
    }
    // Saved first, since the attempts are matched against the index after the NIC record is freed.
    UINT8 Index = Nic->NicIndex;
    RemoveEntryList (&Nic->Link);
    FreePool (Nic);
    mPrivate->NicCount--;
    for (LIST_ENTRY *Item = mPrivate->AttemptList.ForwardLink; Item != &mPrivate->AttemptList;) {
      auto *Attempt = BASE_CR (Item, IScsiAttemptConfig, Link);
      // Steps on before the record holding this link may be freed.
      Item          = Item->ForwardLink;
      if (Attempt->NicIndex == Index) {
        RemoveEntryList (&Attempt->Link);
        mPrivate->AttemptCount--;
        if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED) {
          // Neither count is taken below zero. ValidSinglePathCount can lag behind
          // SinglePathCount, because the reader does not refresh it while multipath is on.
          mPrivate->SinglePathCount -= mPrivate->SinglePathCount > 0 ? 1 : 0;
          mPrivate->ValidSinglePathCount -= mPrivate->ValidSinglePathCount > 0 ? 1 : 0;
        } else if (Attempt->SessionConfigData.Enabled == ISCSI_ENABLED_FOR_MPIO && mPrivate->MpioCount > 0 &&
                   --mPrivate->MpioCount == 0) {
          // Reached only when the decrement in the condition brings the count to zero. With two
          // multipath attempts, removing the first leaves 1 and the flag stays set; removing the
          // second clears it.
          mPrivate->MpioEnabled = FALSE;
        }
        FreePool (Attempt);
      }
    }
    // Returning here also keeps the loop from stepping through Entry, whose record has been freed.
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS IScsiCreateAttempts (UINTN) { return EFI_SUCCESS; }
// The stored attempts carry fixed addresses, so both DHCP runs just report that they are
// unsupported, and the two queries below say that no NIC needs DHCP or DNS.
EFI_STATUS IScsiRunDhcp4 (EFI_HANDLE, EFI_HANDLE, IScsiAttemptConfig *) { return EFI_UNSUPPORTED; }
EFI_STATUS IScsiRunDhcp6 (EFI_HANDLE, EFI_HANDLE, IScsiAttemptConfig *) { return EFI_UNSUPPORTED; }
BOOLEAN    IScsiNicNeedsDhcp (EFI_HANDLE, UINT8) { return FALSE; }
BOOLEAN    IScsiNicNeedsDns (EFI_HANDLE) { return FALSE; }
EFI_STATUS IScsiFormInit (EFI_HANDLE) { return EFI_SUCCESS; }
EFI_STATUS IScsiUnloadForm (EFI_HANDLE) { return EFI_SUCCESS; }
EFI_STATUS IScsiBuildKeywordQuestions () { return EFI_SUCCESS; }
VOID       IScsiFormForgetCurrentAttempt () {}

namespace {

using fake::Bytes;
using fake::PDU;
using fake::TARGET;

// Something to install on an otherwise empty handle: installing a protocol on a null handle makes
// the core create one, which then serves as an image handle.
EFI_GUID gTestMarker = { 0x3B0E29C4, 0x77A1, 0x4E62, { 0x9C, 0x10, 0x5D, 0x4E, 0x8B, 0x21, 0x6F, 0x03 } };
UINT8    gTestMarkerInterface;

// A TCP6 service whose children cannot be configured: it counts the IPv6 connections tried.
UINT32 gTcp6Configures;
// Children alive at the moment, raised on create and lowered on destroy. TearDown expects zero, so
// a leaked child fails the test that leaked it.
UINT32 gTcp6Children;

// Counts only calls that carry a configuration, and fails them. A null configuration is a reset,
// which succeeds and is not counted, so cleanup does not disturb the number of attempts tried.
EFI_STATUS EFIAPI Tcp6Configure (EFI_TCP6_PROTOCOL *, EFI_TCP6_CONFIG_DATA *Config) {
  gTcp6Configures += Config != nullptr ? 1 : 0;
  return Config != nullptr ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

// Only Configure is filled in; the remaining members are null. The instance therefore suits a
// connection that ends at the failed Configure and nothing that goes further.
EFI_TCP6_PROTOCOL mTcp6 = { nullptr, Tcp6Configure };

// Each child is a handle with the same shared interface on it, which works because mTcp6 holds no
// state of its own.
EFI_STATUS EFIAPI Tcp6CreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child) {
  EFI_STATUS Status = gBS->InstallProtocolInterface (Child, &gEfiTcp6ProtocolGuid, EFI_NATIVE_INTERFACE, &mTcp6);
  gTcp6Children += EFI_ERROR (Status) ? 0 : 1;
  return Status;
}

EFI_STATUS EFIAPI Tcp6DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child) {
  EFI_STATUS Status = gBS->UninstallProtocolInterface (Child, &gEfiTcp6ProtocolGuid, &mTcp6);
  // A failed uninstall leaves the count up, so TearDown reports the child as still there.
  gTcp6Children -= EFI_ERROR (Status) ? 0 : 1;
  return Status;
}

EFI_SERVICE_BINDING_PROTOCOL mTcp6Binding = { Tcp6CreateChild, Tcp6DestroyChild };

// An adapter that does iSCSI in its own hardware.
EFI_STATUS EFIAPI OffloadGetInfo (EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID *Type, VOID **Block, UINTN *Size) {
  // Only the network boot type is answered, the one type that OffloadGetTypes lists.
  if (!CompareGuid (Type, &gEfiAdapterInfoNetworkBootGuid)) {
    return EFI_UNSUPPORTED;
  }
  // Allocated from pool because the caller of GetInformation owns the block and frees it. The zero
  // fill leaves every capability off but the two set below.
  auto *Boot = (EFI_ADAPTER_INFO_NETWORK_BOOT *)AllocateZeroPool (sizeof (EFI_ADAPTER_INFO_NETWORK_BOOT));
  Boot->iScsiIpv4BootCapablity = TRUE;
  Boot->OffloadCapability      = TRUE;
  *Block = Boot;
  *Size  = sizeof (*Boot);
  return EFI_SUCCESS;
}

// The list also goes to the caller to free, hence a pool copy and not a pointer to the global
// GUID.
EFI_STATUS EFIAPI OffloadGetTypes (EFI_ADAPTER_INFORMATION_PROTOCOL *, EFI_GUID **Types, UINTN *Count) {
  *Types = (EFI_GUID *)AllocateCopyPool (sizeof (EFI_GUID), &gEfiAdapterInfoNetworkBootGuid);
  *Count = 1;
  return EFI_SUCCESS;
}

EFI_ADAPTER_INFORMATION_PROTOCOL mOffloadAip = { OffloadGetInfo, nullptr, OffloadGetTypes };
// All its function pointers are null: it can be found on the adapter's handle but must not be
// called.
EFI_EXT_SCSI_PASS_THRU_PROTOCOL  mOffloadPassThru = {};

// The protocol database keeps pointers to Snp and to the bytes of Path, and Snp points to Mode. A
// record must therefore neither move nor have its path resized once SetUp has installed it.
struct FAKE_NIC {
  EFI_HANDLE                  Handle = nullptr;
  EFI_SIMPLE_NETWORK_MODE     Mode   = {};
  EFI_SIMPLE_NETWORK_PROTOCOL Snp    = {};
  std::vector<UINT8>          Path;
};

// Builds the node byte by byte: four header bytes, a 32-byte address field of which the first six
// are used, and the interface type at offset 36. The length of 37 fits the low byte at Node[2],
// and Node[3] stays zero.
std::vector<UINT8>
MacNode (UINT8 Last)
{
  std::vector<UINT8> Node (sizeof (MAC_ADDR_DEVICE_PATH), 0);
  Node[0] = MESSAGING_DEVICE_PATH;
  Node[1] = MSG_MAC_ADDR_DP;
  Node[2] = sizeof (MAC_ADDR_DEVICE_PATH);
  const UINT8 Mac[6] = { 0x02, 0x10, 0x00, 0x00, 0x00, Last };
  std::memcpy (&Node[4], Mac, 6);
  Node[36] = 1;
  return Node;
}

const std::vector<UINT8> kEnd = { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 };

// Every test gets a fresh core with two NICs, a TCP4 service on each and the driver already
// entered, but nothing started. The tests then add attempts, write the order and start bindings,
// in that sequence. TearDown unloads the driver if the test has not, and checks that no TCP child
// is left.
class IScsiDriverTest : public ::testing::Test {
protected:
  TARGET                Target;
  fake::SERVICE         Service;
  FAKE_NIC              Nics[2];
  EFI_HANDLE            Image = nullptr;
  // Service holds a raw pointer into this buffer, so it is completed in SetUp before the pointer
  // is taken and not changed later.
  std::vector<UINT8>    ChildPath;

  // The order matters: the core and its tables come first, then the NICs and the TCP services on
  // them, and the driver's entry last, when everything it may look up is in place.
  void SetUp () override {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::DebugPortInstall ();
    hostfw::RuntimeInstall ();
    ASSERT_TRUE (hostfw::AcpiInstall (""));
    // These globals outlive the fixture, so what an earlier test left in them has to go.
    gStored.clear ();
    gOrder.clear ();
    gTcp6Configures = 0;
    gTcp6Children   = 0;
    for (UINT8 Index = 0; Index < 2; Index++) {
      FAKE_NIC &Nic = Nics[Index];
      Nic.Mode.HwAddressSize = 6;
      Nic.Mode.MaxPacketSize = 1500;
      std::vector<UINT8> Mac = MacNode ((UINT8)(Index + 1));
      // The six address bytes are taken from the path node, so that the network mode and the
      // device path name the same MAC.
      std::memcpy (&Nic.Mode.CurrentAddress, &Mac[4], 6);
      Nic.Snp.Mode = &Nic.Mode;
      Nic.Path     = Mac;
      // The end node is added before the install, as growing the vector may move its bytes and the
      // core keeps the address it is given.
      Nic.Path.insert (Nic.Path.end (), kEnd.begin (), kEnd.end ());
      ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Nic.Handle, &gEfiDevicePathProtocolGuid, Nic.Path.data (),
                                                         &gEfiSimpleNetworkProtocolGuid, &Nic.Snp, nullptr),
                 EFI_SUCCESS);
    }
    // Every TCP child: the first NIC's path and an IPv4 node.
    ChildPath = MacNode (1);
    std::vector<UINT8> Ip (sizeof (IPv4_DEVICE_PATH), 0);
    Ip[0] = MESSAGING_DEVICE_PATH;
    Ip[1] = MSG_IPv4_DP;
    Ip[2] = sizeof (IPv4_DEVICE_PATH);
    Ip[12] = 0x0C;   // local port 3084
    ChildPath.insert (ChildPath.end (), Ip.begin (), Ip.end ());
    ChildPath.insert (ChildPath.end (), kEnd.begin (), kEnd.end ());
    fake::gService = &Service;
    Service.Target     = &Target;
    Service.Controller = Nics[0].Handle;
    Service.ChildPath  = (EFI_DEVICE_PATH_PROTOCOL *)ChildPath.data ();
    ASSERT_EQ (Service.Install (), EFI_SUCCESS);
    // Both NICs share one service, so its log and its child count add up what happens on either.
    // Children made on the second NIC carry the first NIC's path as well.
    ASSERT_EQ (Service.InstallOn (Nics[1].Handle), EFI_SUCCESS);
    // Image is null here, so this creates the handle that plays the driver's image.
    ASSERT_EQ (gBS->InstallProtocolInterface (&Image, &gTestMarker, EFI_NATIVE_INTERFACE, &gTestMarkerInterface),
               EFI_SUCCESS);
    ASSERT_EQ (IScsiDriverEntry (Image, gST), EFI_SUCCESS);
    ASSERT_NE (mPrivate, nullptr);
    SetInitiatorName ();
  }

  void TearDown () override {
    // A test that unloaded the driver itself leaves mPrivate null, and a second unload is skipped.
    if (mPrivate != nullptr) {
      EXPECT_EQ (IScsiUnload (Image), EFI_SUCCESS);
    }
    EXPECT_EQ (mPrivate, nullptr);
    EXPECT_EQ (Service.Children, 0u);   // every TCP child destroyed
    EXPECT_EQ (gTcp6Children, 0u);
    Service.UninstallFrom (Nics[1].Handle);
    Service.Uninstall ();
    hostfw::CoreTeardown ();
    // The tables went away with the core; the pointers are cleared so that nothing reaches the old
    // ones before the next SetUp.
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  static void SetInitiatorName () {
    char  Name[] = "iqn.2026-01.test:initiator";
    // The size includes the terminating zero.
    UINTN Size   = sizeof (Name);
    ASSERT_EQ (gIScsiInitiatorName.Set (nullptr, &Size, Name), EFI_SUCCESS);
  }

  // A stored attempt of the given NIC (0 or 1) for the target at 127.10.0.<Host>.
  static IScsiAttemptConfig &AddAttempt (UINT8 Index, UINT8 Nic, UINT8 IpType, UINT8 Host, UINT8 AutoStack = 0) {
    IScsiAttemptConfig Attempt = {};
    Attempt.AttemptConfigIndex = Index;
    std::snprintf (Attempt.AttemptName, sizeof (Attempt.AttemptName), "Attempt %u", (unsigned)Index);
    // NIC numbers are zero-based in the tests and one-based in the text: NIC 0 is stored as
    // "nic1", which is what NicText gives for it.
    std::snprintf (Attempt.MacText, sizeof (Attempt.MacText), "nic%u", (unsigned)(Nic + 1));
    Attempt.InUse              = 1;
    Attempt.AutoConfigureStack = AutoStack;
    auto &S = Attempt.SessionConfigData;
    S.TargetTcpPort  = 3260;
    // Single path by default. The multipath test changes the mode of the stored records
    // afterwards.
    S.Enabled        = ISCSI_ENABLED;
    S.IpAddressType  = IpType;
    S.InitiatorIpAddress.v4 = { { 127, 10, 0, 50 } };
    S.InitiatorNetmask      = { { 255, 255, 255, 0 } };
    S.TargetIpAddress.v4    = { { 127, 10, 0, Host } };
    S.ConnectTimeout = 1000;
    // One name for all attempts. Tests that must tell targets apart in the iBFT or in a device
    // path overwrite it through the returned reference.
    std::strcpy (S.TargetName, "iqn.2026-01.test:target");
    std::memcpy (S.Isid, "\x02\x11\x22\x33\x44\x55", 6);
    Attempt.AuthenticationMethod = ISCSI_AUTH_TYPE_NONE;
    gStored.push_back (Attempt);
    gOrder.push_back (Index);
    // The reference points into gStored and the next push_back may move the records, so it has to
    // be used before another attempt is added.
    return gStored.back ();
  }

  // Publishes gOrder as the variable, one byte per attempt. To be called after the last change to
  // gOrder, or the variable and the faked reader would disagree. With an empty vector the size is
  // 0, which UEFI takes as a request to delete the variable. A failed assertion leaves only this
  // helper, not the test.
  static void WriteOrder () {
    ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"AttemptOrder", &gIScsiConfigFormSetGuid,
                                 EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, gOrder.size (),
                                 gOrder.data ()),
               EFI_SUCCESS);
  }

  // Calls the binding directly and not through ConnectController, so that the tests see its exact
  // status. An error may come from either step: a binding that already runs on the NIC is turned
  // away by Supported and Start is not called.
  static EFI_STATUS Start (UINT8 IpVersion, EFI_HANDLE Nic) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = IpVersion == 6 ? &gIScsiIp6DriverBinding : &gIScsiIp4DriverBinding;
    EFI_STATUS Status = Binding->Supported (Binding, Nic, nullptr);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    return Binding->Start (Binding, Nic, nullptr);
  }

  // The private GUID's interface is the address of a member inside the driver data, from which the
  // record is found again. nullptr means that this binding has no record on the NIC, which the
  // tests use as their sign of a finished stop.
  static IScsiDriverData *DriverDataOf (EFI_HANDLE Nic, UINT8 IpVersion = 4) {
    UINT32 *Marker = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Nic, IpVersion == 6 ? &gIScsiV6PrivateGuid : &gIScsiV4PrivateGuid,
                                        (VOID **)&Marker))) {
      return nullptr;
    }
    return RecordFromInterface<&IScsiDriverData::MarkerInterface> (Marker);
  }

  // The lookup fails when no handle has the protocol, and that counts as zero.
  static UINTN HandlesWith (EFI_GUID *Guid) {
    EFI_HANDLE *Handles = nullptr;
    UINTN       Count   = 0;
    if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, Guid, nullptr, &Count, &Handles))) {
      return 0;
    }
    FreePool (Handles);
    return Count;
  }

  // Counts only the opens made on behalf of a child controller; the same protocol can also be open
  // by the driver itself, and those entries do not count.
  static UINTN OpensByChild (EFI_HANDLE Handle, EFI_GUID *Guid) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN                                Count   = 0;
    if (EFI_ERROR (gBS->OpenProtocolInformation (Handle, Guid, &Entries, &Count))) {
      return 0;
    }
    UINTN Found = 0;
    for (UINTN Index = 0; Index < Count; Index++) {
      Found += (Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 ? 1 : 0;
    }
    FreePool (Entries);
    return Found;
  }

  // The installed ACPI tables with this signature, from the XSDT.
  static UINTN AcpiTablesNamed (const char *Signature) {
    EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = nullptr;
    if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiAcpi20TableGuid, (VOID **)&Rsdp)) || Rsdp == nullptr || Rsdp->XsdtAddress == 0) {
      return 0;
    }
    const UINT8 *Xsdt   = (const UINT8 *)(uintptr_t)Rsdp->XsdtAddress;
    UINT32       Length = 0;
    // The table's length is the 32-bit field at offset 4, after the signature.
    std::memcpy (&Length, Xsdt + 4, 4);
    UINTN Found = 0;
    // The header takes 36 bytes and 8-byte table addresses follow. A length of 52 gives entries at
    // 36 and 44, and the loop ends at 52. As 36 is not a multiple of 8, each address is copied out
    // and not read through a pointer.
    for (UINT32 Offset = 36; Offset + 8 <= Length; Offset += 8) {
      UINT64 Address = 0;
      std::memcpy (&Address, Xsdt + Offset, 8);
      Found += std::memcmp ((const void *)(uintptr_t)Address, Signature, 4) == 0 ? 1 : 0;
    }
    return Found;
  }

  // Reads back what the driver itself saved, "Attempt 1" for index 1; gStored is not involved. If
  // the variable is missing the expectation fails and the zero-filled record is returned.
  static IScsiAttemptConfig ReadAttemptVariable (UINT8 Index) {
    IScsiAttemptConfig Stored = {};
    CHAR16 Name[16];
    UnicodeFormatPrint (Name, sizeof (Name), u"Attempt %d", (UINT32)Index);
    UINTN Size = sizeof (Stored);
    EXPECT_EQ (gRT->GetVariable (Name, &gEfiIScsiInitiatorNameProtocolGuid, nullptr, &Size, &Stored), EFI_SUCCESS);
    // Catches a variable shorter than the record, which GetVariable would accept without an error.
    EXPECT_EQ (Size, sizeof (Stored));
    return Stored;
  }

  // Stops the binding of the version on the NIC (a disconnect of its start-time TCP child).
  static EFI_STATUS Stop (UINT8 IpVersion, EFI_HANDLE Nic) {
    // Fetched before the disconnect, because the record names the TCP child to disconnect and is
    // gone afterwards.
    IScsiDriverData *Private = DriverDataOf (Nic, IpVersion);
    if (Private == nullptr) {
      return EFI_NOT_STARTED;
    }
    EFI_DRIVER_BINDING_PROTOCOL *Binding = IpVersion == 6 ? &gIScsiIp6DriverBinding : &gIScsiIp4DriverBinding;
    // The controller is the TCP child, not the NIC. Naming the binding's own handle restricts the
    // disconnect to this IP version and leaves the other binding on the NIC alone.
    return gBS->DisconnectController (Private->TcpChild, Binding->DriverBindingHandle, nullptr);
  }

  // A READ (10) of one block through the pass-thru on the handle.
  static EFI_STATUS ReadBlock (EFI_HANDLE PassThruHandle, UINT8 *Block) {
    EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru = nullptr;
    EFI_STATUS Status = gBS->HandleProtocol (PassThruHandle, &gEfiExtScsiPassThruProtocolGuid, (VOID **)&PassThru);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    // Opcode 0x28 with the block address in bytes 2 to 5 and the block count in bytes 7 and 8,
    // both big-endian: one block at address 1.
    UINT8 Cdb[10] = { 0x28, 0, 0, 0, 0, 1, 0, 0, 1, 0 };
    UINT8 Sense[18];
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet = {};
    // Counted in units of 100 ns, so one second.
    Packet.Timeout          = 10000000;
    Packet.InDataBuffer     = Block;
    // The caller's buffer must hold these 512 bytes.
    Packet.InTransferLength = 512;
    Packet.SenseData        = Sense;
    Packet.SenseDataLength  = sizeof (Sense);
    Packet.Cdb              = Cdb;
    Packet.CdbLength        = sizeof (Cdb);
    Packet.DataDirection    = EFI_EXT_SCSI_DATA_DIRECTION_READ;
    UINT8 TargetId[TARGET_MAX_BYTES] = {};
    // Without an event the call blocks until the command is finished. The zero target ID and LUN 0
    // address the session's one target.
    return PassThru->PassThru (PassThru, TargetId, 0, &Packet, nullptr);
  }

  // The iBFT's target sections: the target name of each, in section order.
  static std::vector<std::string> IbftTargets () {
    std::vector<std::string> Names;
    EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = nullptr;
    if (EFI_ERROR (EfiLibGetConfigurationTable (&gEfiAcpi20TableGuid, (VOID **)&Rsdp)) || Rsdp == nullptr) {
      return Names;
    }
    const UINT8 *Xsdt   = (const UINT8 *)(uintptr_t)Rsdp->XsdtAddress;
    UINT32       Length = 0;
    std::memcpy (&Length, Xsdt + 4, 4);
    // The same walk over the XSDT as in AcpiTablesNamed.
    for (UINT32 Offset = 36; Offset + 8 <= Length; Offset += 8) {
      UINT64 Address = 0;
      std::memcpy (&Address, Xsdt + Offset, 8);
      const UINT8 *Table = (const UINT8 *)(uintptr_t)Address;
      if (std::memcmp (Table, "iBFT", 4) != 0) {
        continue;
      }
      UINT16 ControlLength = 0;
      // The control structure starts right after the 48-byte table header and has its own length
      // at offset 2.
      std::memcpy (&ControlLength, Table + 48 + 2, 2);
      // The target offsets start at byte 12 of the control structure and lie 4 bytes apart, as a
      // NIC offset sits between two of them. A control length of 18 gives two slots: 12 + 2 and 16
      // + 2 fit, 20 + 2 does not.
      for (UINT32 Slot = 0; 12 + Slot * 4 + 2 <= ControlLength; Slot++) {
        UINT16 Section = 0, NameLength = 0, NameOffset = 0;
        std::memcpy (&Section, Table + 48 + 12 + Slot * 4, 2);
        // A zero offset marks an unused slot, and the ones after it are not looked at.
        if (Section == 0) {
          break;
        }
        // In a target section the name's length is at offset 34 and its position at 36. The
        // position counts from the start of the table, not of the section.
        std::memcpy (&NameLength, Table + Section + 34, 2);
        std::memcpy (&NameOffset, Table + Section + 36, 2);
        Names.emplace_back ((const char *)Table + NameOffset, NameLength);
      }
    }
    return Names;
  }
};

// ---- Entry and unload ----------------------------------------------------------------------------

TEST_F (IScsiDriverTest, SecondCopyIsRefusedAndInstallsNothing) {
  // The IPv4 binding on the image, the IPv6 one on a handle of its own.
  UINTN Bindings = HandlesWith (&gEfiDriverBindingProtocolGuid);
  EXPECT_NE (gIScsiIp6DriverBinding.DriverBindingHandle, Image);
  EXPECT_EQ (gIScsiIp4DriverBinding.DriverBindingHandle, Image);
  EXPECT_EQ (HandlesWith (&gEfiIScsiInitiatorNameProtocolGuid), 1u);
  EXPECT_EQ (HandlesWith (&gEfiAuthenticationInfoProtocolGuid), 1u);
  // A copy by value, since the second entry could rewrite the global that is compared below.
  EFI_DRIVER_BINDING_PROTOCOL Ip4 = gIScsiIp4DriverBinding;
  IScsiPrivateData           *Driver = mPrivate;

  EFI_HANDLE Second = nullptr;
  UINT8      SecondMarker;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Second, &gTestMarker, EFI_NATIVE_INTERFACE, &SecondMarker), EFI_SUCCESS);
  // The refusal must come without side effects: the handle counts, the private data and the
  // binding's handle are checked against their values from before.
  EXPECT_EQ (IScsiDriverEntry (Second, gST), EFI_ACCESS_DENIED);
  EXPECT_EQ (HandlesWith (&gEfiDriverBindingProtocolGuid), Bindings);
  EXPECT_EQ (HandlesWith (&gEfiIScsiInitiatorNameProtocolGuid), 1u);
  EXPECT_EQ (HandlesWith (&gEfiAuthenticationInfoProtocolGuid), 1u);
  EXPECT_EQ (mPrivate, Driver);
  EXPECT_EQ (gIScsiIp4DriverBinding.DriverBindingHandle, Ip4.DriverBindingHandle);

  EXPECT_EQ (IScsiUnload (Image), EFI_SUCCESS);
  // Compared as a difference, so that bindings of other drivers on the core would not matter. The
  // two that go are the IPv4 and the IPv6 one.
  EXPECT_EQ (HandlesWith (&gEfiDriverBindingProtocolGuid), Bindings - 2);
  EXPECT_EQ (HandlesWith (&gEfiIScsiInitiatorNameProtocolGuid), 0u);
  EXPECT_EQ (HandlesWith (&gEfiAuthenticationInfoProtocolGuid), 0u);
}

TEST_F (IScsiDriverTest, UnloadDisconnectsEveryControllerItManages) {
  AddAttempt (1, 0, IP_MODE_IP4, 1);
  AddAttempt (2, 1, IP_MODE_IP4, 2);
  WriteOrder ();
  for (FAKE_NIC &Nic : Nics) {
    // Goes through the core with no driver named, so the bindings are found and started as in a
    // normal connect.
    EXPECT_EQ (gBS->ConnectController (Nic.Handle, nullptr, nullptr, FALSE), EFI_SUCCESS);
  }
  EXPECT_EQ (HandlesWith (&gEfiExtScsiPassThruProtocolGuid), 2u);
  // Two sessions, yet one table that describes both.
  EXPECT_EQ (AcpiTablesNamed ("iBFT"), 1u);
  EXPECT_EQ (IScsiUnload (Image), EFI_SUCCESS);
  EXPECT_EQ (HandlesWith (&gEfiExtScsiPassThruProtocolGuid), 0u);
  EXPECT_EQ (HandlesWith (&gIScsiV4PrivateGuid), 0u);
  EXPECT_EQ (AcpiTablesNamed ("iBFT"), 0u);
  EXPECT_EQ (Service.Log.Aborts, 2u);   // each session's connection reset
}

// ---- Start -------------------------------------------------------------------------------------

TEST_F (IScsiDriverTest, OffloadCapableAdapterAbortsEveryStart) {
  AddAttempt (1, 0, IP_MODE_IP4, 1);
  WriteOrder ();
  EFI_HANDLE Adapter = nullptr;
  // The adapter has a handle of its own, apart from both NICs; even so, the start on each of them
  // has to abort.
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Adapter, &gEfiAdapterInformationProtocolGuid, &mOffloadAip,
                                                     &gEfiExtScsiPassThruProtocolGuid, &mOffloadPassThru, nullptr),
             EFI_SUCCESS);
  for (FAKE_NIC &Nic : Nics) {
    EXPECT_EQ (Start (4, Nic.Handle), EFI_ABORTED);
    EXPECT_EQ (DriverDataOf (Nic.Handle), nullptr);
  }
  EXPECT_EQ (Service.Log.Connects, 0u);
  EXPECT_EQ (Service.Children, 0u);
  // An aborted start must not leave a NIC record behind either.
  EXPECT_EQ (mPrivate->NicCount, 0u);
  gBS->UninstallMultipleProtocolInterfaces (Adapter, &gEfiAdapterInformationProtocolGuid, &mOffloadAip,
                                            &gEfiExtScsiPassThruProtocolGuid, &mOffloadPassThru, nullptr);
}

TEST_F (IScsiDriverTest, EachBindingTakesOnlyAttemptsOfItsIpVersion) {
  // The last address byte tells the attempts apart: 11 and 12 are IPv6, 13 and 14 are IPv4, with
  // one fixed and one autoconfigured attempt for each version.
  AddAttempt (1, 0, IP_MODE_IP6, 11);
  AddAttempt (2, 0, IP_MODE_AUTOCONFIG, 12, IP_MODE_AUTOCONFIG_IP6);
  AddAttempt (3, 0, IP_MODE_IP4, 13);
  AddAttempt (4, 0, IP_MODE_AUTOCONFIG, 14, IP_MODE_AUTOCONFIG_IP4);
  WriteOrder ();
  EFI_HANDLE Nic = Nics[0].Handle;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Nic, &gEfiTcp6ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE, &mTcp6Binding),
             EFI_SUCCESS);

  // IPv4: both IPv4 attempts log in (the first keeps its session), no IPv6 connection is tried.
  EXPECT_EQ (Start (4, Nic), EFI_SUCCESS);
  EXPECT_EQ (gTcp6Configures, 0u);
  EXPECT_EQ (Service.Log.Connects, 2u);
  // Address 14 belongs to attempt 4, so attempt 3 was tried before it, as the order says.
  EXPECT_EQ (Service.Log.LastRemote.Addr[3], 14);
  EXPECT_EQ (mPrivate->BootAttemptIndex, 3);
  EXPECT_TRUE (IScsiFindAttempt (3)->PathValid);
  EXPECT_TRUE (IScsiFindAttempt (4)->AutoConfigureDone);
  EXPECT_FALSE (IScsiFindAttempt (1)->PathValid);
  EXPECT_FALSE (IScsiFindAttempt (2)->PathValid);

  // IPv6: the two IPv6 attempts are tried (and fail on this TCP6), the IPv4 ones are not.
  UINT32 Connects = Service.Log.Connects;
  EXPECT_EQ (Start (6, Nic), EFI_NOT_FOUND);
  EXPECT_EQ (gTcp6Configures, 2u);
  EXPECT_EQ (Service.Log.Connects, Connects);

  // The start failed, but its record and TCP6 child stay on the NIC until a stop. They are
  // released here, while the TCP6 service they came from is still installed.
  UINT32 *Marker = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Nic, &gIScsiV6PrivateGuid, (VOID **)&Marker), EFI_SUCCESS);
  IScsiDriverData *Ip6 = RecordFromInterface<&IScsiDriverData::MarkerInterface> (Marker);
  ASSERT_EQ (gBS->DisconnectController (Ip6->TcpChild, gIScsiIp6DriverBinding.DriverBindingHandle, nullptr), EFI_SUCCESS);
  EXPECT_EQ (gTcp6Children, 0u);
  // Unloaded before the TCP6 service is removed, so the driver is gone when its protocol
  // disappears. TearDown then finds mPrivate null.
  EXPECT_EQ (IScsiUnload (Image), EFI_SUCCESS);
  gBS->UninstallProtocolInterface (Nic, &gEfiTcp6ServiceBindingProtocolGuid, &mTcp6Binding);
}

TEST_F (IScsiDriverTest, RedirectedLoginKeepsTheConfiguredTargetInTheVariable) {
  AddAttempt (1, 0, IP_MODE_IP4, 1);
  WriteOrder ();
  bool Redirected = false;
  // Answers the first login request with a redirect and returns true; for everything else it
  // returns false and adds nothing. Without the Redirected flag the login at the new address would
  // be redirected again.
  Target.Hook = [&Redirected] (TARGET &T, const PDU &Request) {
    if (Request.Opcode () != 0x03 || Redirected) {
      return false;
    }
    Redirected = true;
    // 0x23 is the login response to the request's 0x03. The six bytes copied below are the ISID,
    // which the response has to repeat.
    Bytes H = T.Header (0x23, Request);
    std::memcpy (H.data () + 8, Request.Header.data () + 8, 6);
    // Status class 1 and detail 1: the target has moved temporarily.
    H[36] = 1;
    H[37] = 1;
    T.Send (fake::Pdu (H, fake::KeyText ({ { "TargetAddress", "127.10.0.9:3261" } })));
    return true;
  };
  EXPECT_EQ (Start (4, Nics[0].Handle), EFI_SUCCESS);
  EXPECT_TRUE (Redirected);
  EXPECT_EQ (Service.Log.Connects, 2u);
  EXPECT_EQ (Service.Log.LastRemote.Addr[3], 9);
  EXPECT_EQ (Service.Log.LastRemotePort, 3261);
  IScsiAttemptConfig Stored = ReadAttemptVariable (1);
  EXPECT_EQ (Stored.SessionConfigData.TargetTcpPort, 3260);
  EXPECT_EQ (Stored.SessionConfigData.TargetIpAddress.v4.Addr[3], 1);
  EXPECT_EQ (Stored.SessionConfigData.Redirected, 0);
  EXPECT_EQ (Stored.PathValid, 1);
  EXPECT_EQ (Stored.IbftPathValid, 1);
}

struct ORDER_CASE {
  const char        *Name;
  std::vector<UINT8> Order;
  UINT8              Boot;   // the boot attempt once both NICs started
};

TEST_F (IScsiDriverTest, SinglePathBootSessionFollowsAttemptOrder) {
  const ORDER_CASE Cases[] = {
    { "second NIC's attempt first", { 2, 1 }, 2 },
    { "first NIC's attempt first", { 1, 2 }, 1 },
  };
  for (const ORDER_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    gStored.clear ();
    gOrder.clear ();
    AddAttempt (1, 0, IP_MODE_IP4, 1);
    AddAttempt (2, 1, IP_MODE_IP4, 2);
    // Replaces the { 1, 2 } that the two AddAttempt calls built up.
    gOrder = Case.Order;
    WriteOrder ();
    EXPECT_EQ (Start (4, Nics[0].Handle), EFI_SUCCESS);
    // 1 in both cases: with only the first NIC read in, attempt 2 is not in the list yet and
    // cannot win.
    EXPECT_EQ (mPrivate->BootAttemptIndex, 1);
    EXPECT_EQ (Start (4, Nics[1].Handle), EFI_SUCCESS);
    EXPECT_EQ (mPrivate->BootAttemptIndex, Case.Boot);
    EXPECT_EQ (HandlesWith (&gEfiExtScsiPassThruProtocolGuid), 2u);   // both sessions stay
    EXPECT_EQ (AcpiTablesNamed ("iBFT"), 1u);
    for (FAKE_NIC &Nic : Nics) {
      IScsiDriverData *Private = DriverDataOf (Nic.Handle);
      ASSERT_NE (Private, nullptr);
      EXPECT_EQ (gBS->DisconnectController (Private->TcpChild, gIScsiIp4DriverBinding.DriverBindingHandle, nullptr),
                 EFI_SUCCESS);
    }
    EXPECT_EQ (AcpiTablesNamed ("iBFT"), 0u);
    // Cleared by hand, so that the next case does not begin with the winner of this one.
    mPrivate->BootAttemptIndex = 0;
  }
}

// Both bindings on one NIC, one session each: stopping one binding leaves the other's session,
// its attempt and the NIC record in place, and the stopped binding can start again.
TEST_F (IScsiDriverTest, BothBindingsOnOneNicStopIndependently) {
  EFI_HANDLE Nic = Nics[0].Handle;
  ASSERT_EQ (Service.InstallTcp6On (Nic), EFI_SUCCESS);
  // Both rounds use the same driver instance, so the checks at the end of the first also prove the
  // starting state of the second.
  for (UINT8 Stopped : { 4, 6 }) {
    SCOPED_TRACE (Stopped == 4 ? "TCP4 binding stopped" : "TCP6 binding stopped");
    UINT8 Kept = Stopped == 4 ? 6 : 4;
    gStored.clear ();
    gOrder.clear ();
    // The name is written through the reference before the second AddAttempt can move the records.
    std::strcpy (AddAttempt (1, 0, IP_MODE_IP4, 1).SessionConfigData.TargetName, "iqn.2026-01.test:over-ipv4");
    std::strcpy (AddAttempt (2, 0, IP_MODE_IP6, 2).SessionConfigData.TargetName, "iqn.2026-01.test:over-ipv6");
    WriteOrder ();
    ASSERT_EQ (Start (4, Nic), EFI_SUCCESS);
    ASSERT_EQ (Start (6, Nic), EFI_SUCCESS);
    EXPECT_EQ (Service.Log.Ipv6Connects, 1u);
    EXPECT_EQ (HandlesWith (&gEfiExtScsiPassThruProtocolGuid), 2u);
    EXPECT_EQ (IbftTargets (), (std::vector<std::string>{ "iqn.2026-01.test:over-ipv4", "iqn.2026-01.test:over-ipv6" }));

    ASSERT_EQ (Stop (Stopped, Nic), EFI_SUCCESS);
    EXPECT_EQ (DriverDataOf (Nic, Stopped), nullptr);
    IScsiDriverData *Other = DriverDataOf (Nic, Kept);
    ASSERT_NE (Other, nullptr);
    ASSERT_NE (Other->Session, nullptr);
    EXPECT_EQ (mPrivate->NicCount, 1u);
    // Attempt 1 is the IPv4 one and attempt 2 the IPv6 one. Comparing pointers shows that the
    // session still refers to the record in the list, not to a freed one.
    EXPECT_EQ (Other->Session->Attempt, IScsiFindAttempt (Kept == 4 ? 1 : 2));
    IScsiAttemptConfig *StoppedAttempt = IScsiFindAttempt (Stopped == 4 ? 1 : 2);
    // The stopped binding's attempt stays in the list because the NIC record is still in use by
    // the other binding; only its two path flags are cleared.
    ASSERT_NE (StoppedAttempt, nullptr);
    EXPECT_FALSE (StoppedAttempt->PathValid);
    EXPECT_FALSE (StoppedAttempt->IbftPathValid);

    // The remaining session still works through its pass-thru and describes itself.
    UINT8 Block[512];
    EXPECT_EQ (ReadBlock (Other->PassThruHandle, Block), EFI_SUCCESS);
    EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
    UINT8 TargetId[TARGET_MAX_BYTES] = {};
    ASSERT_EQ (Other->PassThru.BuildDevicePath (&Other->PassThru, TargetId, 0, &Path), EFI_SUCCESS);
    // The built path starts with the iSCSI node, and the target name follows its fixed part as a
    // zero-terminated string.
    EXPECT_STREQ ((const char *)Path + sizeof (ISCSI_DEVICE_PATH),
                  Kept == 4 ? "iqn.2026-01.test:over-ipv4" : "iqn.2026-01.test:over-ipv6");
    FreePool (Path);

    // The stopped binding starts again and logs its attempt in once more.
    UINT32 Connects = Service.Log.Connects;
    ASSERT_EQ (Start (Stopped, Nic), EFI_SUCCESS);
    EXPECT_EQ (Service.Log.Connects, Connects + 1);
    EXPECT_EQ (mPrivate->NicCount, 1u);
    ASSERT_EQ (Stop (4, Nic), EFI_SUCCESS);
    ASSERT_EQ (Stop (6, Nic), EFI_SUCCESS);
    // The NIC record and its attempts go with the last binding on the NIC, not with the first.
    EXPECT_EQ (mPrivate->NicCount, 0u);
    EXPECT_EQ (mPrivate->AttemptCount, 0u);
    EXPECT_EQ (Service.Children, 0u);
    EXPECT_EQ (AcpiTablesNamed ("iBFT"), 0u);
    // The next round expects exact counts, Ipv6Connects of 1 among them.
    Service.Log = {};
    mPrivate->BootAttemptIndex = 0;
  }
  Service.UninstallTcp6From (Nic);
}

// Multipath: an attempt over TCP4 on the first NIC, one over TCP6 on the second NIC or on the same
// one. The boot session goes to the attempt that comes first in "AttemptOrder"; the binding that
// loses it is taken apart whole, and the winner's attempt stays.
TEST_F (IScsiDriverTest, MultipathBootSessionMovesToTheFirstAttemptInOrder) {
  for (FAKE_NIC &Nic : Nics) {
    ASSERT_EQ (Service.InstallTcp6On (Nic.Handle), EFI_SUCCESS);
  }
  struct CASE {
    const char        *Name;
    std::vector<UINT8> Order;
    UINT8              SecondNic;   // of the TCP6 attempt
    UINT8              Boot;
  };
  const CASE Cases[] = {
    { "second NIC's attempt first: the session moves", { 2, 1 }, 1, 2 },
    { "first NIC's attempt first: the session stays", { 1, 2 }, 1, 1 },
    { "the same NIC's TCP6 attempt first: the session moves", { 2, 1 }, 0, 2 },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    gStored.clear ();
    std::strcpy (AddAttempt (1, 0, IP_MODE_IP4, 1).SessionConfigData.TargetName, "iqn.2026-01.test:over-ipv4");
    std::strcpy (AddAttempt (2, Case.SecondNic, IP_MODE_IP6, 2).SessionConfigData.TargetName, "iqn.2026-01.test:over-ipv6");
    for (IScsiAttemptConfig &Stored : gStored) {
      // AddAttempt marks attempts as single path; this has to change before the first start reads
      // them in.
      Stored.SessionConfigData.Enabled = ISCSI_ENABLED_FOR_MPIO;
    }
    gOrder = Case.Order;
    WriteOrder ();
    EFI_HANDLE Second = Nics[Case.SecondNic].Handle;
    ASSERT_EQ (Start (4, Nics[0].Handle), EFI_SUCCESS);
    // Attempt 1 wins for now in every case, as the IPv4 binding starts first and can log in only
    // over IPv4.
    EXPECT_EQ (mPrivate->BootAttemptIndex, 1);
    EXPECT_EQ (IbftTargets (), std::vector<std::string>{ "iqn.2026-01.test:over-ipv4" });

    ASSERT_EQ (Start (6, Second), EFI_SUCCESS);
    EXPECT_EQ (mPrivate->BootAttemptIndex, Case.Boot);
    // One session in all with multipath, where single path keeps one for each NIC.
    EXPECT_EQ (HandlesWith (&gEfiExtScsiPassThruProtocolGuid), 1u);
    bool Moved = Case.Boot == 2;
    // When the boot session stays, the second binding must not even connect: the order alone
    // decides before any login.
    EXPECT_EQ (Service.Log.Ipv6Connects, Moved ? 1u : 0u);
    EXPECT_EQ (DriverDataOf (Nics[0].Handle, 4) != nullptr, !Moved);
    EXPECT_EQ (IbftTargets (), std::vector<std::string>{ Moved ? "iqn.2026-01.test:over-ipv6" : "iqn.2026-01.test:over-ipv4" });
    IScsiDriverData *Owner = Moved ? DriverDataOf (Second, 6) : DriverDataOf (Nics[0].Handle, 4);
    ASSERT_NE (Owner, nullptr);
    ASSERT_NE (Owner->Session, nullptr);
    EXPECT_EQ (Owner->Session->Attempt, IScsiFindAttempt (Case.Boot));
    UINT8 Block[512];
    EXPECT_EQ (ReadBlock (Owner->PassThruHandle, Block), EFI_SUCCESS);

    // Only what still runs is stopped; every TCP child is gone afterwards.
    for (UINT8 Version : { 4, 6 }) {
      // In the last case both versions run on the first NIC, so Second is the same handle.
      EFI_HANDLE Nic = Version == 4 ? Nics[0].Handle : Second;
      // The binding that lost has no record any more, and Stop would return EFI_NOT_STARTED for
      // it.
      if (DriverDataOf (Nic, Version) != nullptr) {
        EXPECT_EQ (Stop (Version, Nic), EFI_SUCCESS);
      }
    }
    EXPECT_EQ (Service.Children, 0u);
    EXPECT_EQ (HandlesWith (&gEfiExtScsiPassThruProtocolGuid), 0u);
    EXPECT_FALSE (mPrivate->MpioEnabled);
    EXPECT_EQ (mPrivate->NicCount, 0u);
    EXPECT_EQ (AcpiTablesNamed ("iBFT"), 0u);
    Service.Log = {};
    mPrivate->BootAttemptIndex = 0;
  }
  for (FAKE_NIC &Nic : Nics) {
    Service.UninstallTcp6From (Nic.Handle);
  }
}

// A bus driver is stopped in two steps: first with its list of children, then with none. The test
// makes both calls itself, to see what each one does, where DisconnectController would run them
// together.
TEST_F (IScsiDriverTest, StopWithChildrenOnlyClosesTheirOpens) {
  AddAttempt (1, 0, IP_MODE_IP4, 1);
  WriteOrder ();
  EFI_HANDLE Nic = Nics[0].Handle;
  ASSERT_EQ (Start (4, Nic), EFI_SUCCESS);
  IScsiDriverData *Private = DriverDataOf (Nic);
  ASSERT_NE (Private, nullptr);
  EFI_HANDLE Child    = Private->PassThruHandle;
  EFI_HANDLE TcpChild = Private->TcpChild;
  ASSERT_NE (Child, nullptr);
  auto *Conn = BASE_CR (Private->Session->Conns.ForwardLink, IScsiConnection, Link);
  // The session's connection has a TCP child of its own, apart from the one made at start. The
  // pass-thru handle holds an open on both.
  EFI_HANDLE ConnChild = Conn->TcpIo.Handle;
  EXPECT_EQ (OpensByChild (TcpChild, &gEfiTcp4ProtocolGuid), 1u);
  EXPECT_EQ (OpensByChild (ConnChild, &gEfiTcp4ProtocolGuid), 1u);
  EXPECT_EQ (AcpiTablesNamed ("iBFT"), 1u);

  // The device path: the connection's path, its IPv4 node rewritten for the session.
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Child, &gEfiDevicePathProtocolGuid, (VOID **)&Path), EFI_SUCCESS);
  IPv4_DEVICE_PATH Ip;
  // The first node is the MAC and the next one the IPv4 node. It starts at byte 37, which is
  // unaligned, so it is copied out.
  std::memcpy (&Ip, NextDevicePathNode (Path), sizeof (Ip));
  EXPECT_EQ (Ip.Header.SubType, MSG_IPv4_DP);
  UINT16 LocalPort;
  std::memcpy (&LocalPort, (UINT8 *)&Ip + offsetof (IPv4_DEVICE_PATH, LocalPort), sizeof (LocalPort));
  // The TCP child's own path has a local port other than zero, so a zero here shows that the node
  // was rewritten.
  EXPECT_EQ (LocalPort, 0);
  EXPECT_EQ (Ip.StaticIpAddress, 1);
  EXPECT_EQ (Ip.SubnetMask.Addr[0], 255);

  EFI_DRIVER_BINDING_PROTOCOL *Binding = &gIScsiIp4DriverBinding;
  EXPECT_EQ (Binding->Stop (Binding, TcpChild, 1, &Child), EFI_SUCCESS);
  EXPECT_EQ (OpensByChild (TcpChild, &gEfiTcp4ProtocolGuid), 0u);
  EXPECT_EQ (OpensByChild (ConnChild, &gEfiTcp4ProtocolGuid), 0u);
  VOID *Interface = nullptr;
  // After the first step the child still has its protocols, the session has not been reset and the
  // table is still published.
  EXPECT_EQ (gBS->HandleProtocol (Child, &gEfiExtScsiPassThruProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_EQ (gBS->HandleProtocol (Child, &gEfiDevicePathProtocolGuid, &Interface), EFI_SUCCESS);
  EXPECT_NE (DriverDataOf (Nic), nullptr);
  EXPECT_EQ (Service.Log.Aborts, 0u);
  EXPECT_EQ (AcpiTablesNamed ("iBFT"), 1u);

  // With no children listed the binding takes everything down: session, child handle, TCP children
  // and NIC record.
  EXPECT_EQ (Binding->Stop (Binding, TcpChild, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ (DriverDataOf (Nic), nullptr);
  EXPECT_EQ (HandlesWith (&gEfiExtScsiPassThruProtocolGuid), 0u);
  EXPECT_EQ (Service.Children, 0u);
  EXPECT_EQ (Service.Log.Aborts, 1u);
  EXPECT_FALSE (mPrivate->SessionEstablished);
  EXPECT_EQ (mPrivate->NicCount, 0u);
  EXPECT_EQ (AcpiTablesNamed ("iBFT"), 0u);   // republished without the only session: none
}

TEST_F (IScsiDriverTest, ExitBootServicesResetsTheSession) {
  AddAttempt (1, 0, IP_MODE_IP4, 1);
  WriteOrder ();
  ASSERT_EQ (Start (4, Nics[0].Handle), EFI_SUCCESS);
  IScsiDriverData *Private = DriverDataOf (Nics[0].Handle);
  ASSERT_NE (Private, nullptr);
  hostfw::SignalEventGroup (gEfiEventExitBootServicesGuid);
  // The record is still there to be looked at, because the event resets the session without
  // stopping the binding. TearDown's unload then has to cope with a session that has already
  // failed.
  EXPECT_EQ (Private->ExitBootEvent, nullptr);
  EXPECT_EQ (Private->Session->State, SESSION_STATE_FAILED);
  EXPECT_EQ (Service.Log.Aborts, 1u);
}

TEST_F (IScsiDriverTest, NoUsableAttemptLeavesTheRecordsForStop) {
  // The second case captures this to reach the fixture's service; the first needs only the static
  // AddAttempt.
  const std::vector<std::pair<const char *, std::function<void ()>>> Cases = {
    { "no attempt for this NIC", [] { AddAttempt (1, 1, IP_MODE_IP4, 1); } },
    { "the target refuses", [this] {
        AddAttempt (1, 0, IP_MODE_IP4, 1);
        Service.RefuseConnect = true;
      } },
  };
  for (const auto &[Name, Prepare] : Cases) {
    SCOPED_TRACE (Name);
    gStored.clear ();
    gOrder.clear ();
    // Cleared before Prepare, which may set it again.
    Service.RefuseConnect = false;
    Prepare ();
    WriteOrder ();
    EXPECT_EQ (Start (4, Nics[0].Handle), EFI_NOT_FOUND);
    IScsiDriverData *Private = DriverDataOf (Nics[0].Handle);
    // The failed start leaves its record but no pass-thru handle, so Supported reports the binding
    // as already started until it is stopped.
    ASSERT_NE (Private, nullptr);
    EXPECT_EQ (Private->PassThruHandle, nullptr);
    EXPECT_EQ (gIScsiIp4DriverBinding.Supported (&gIScsiIp4DriverBinding, Nics[0].Handle, nullptr), EFI_ALREADY_STARTED);
    EXPECT_EQ (gBS->DisconnectController (Private->TcpChild, gIScsiIp4DriverBinding.DriverBindingHandle, nullptr),
               EFI_SUCCESS);
    EXPECT_EQ (DriverDataOf (Nics[0].Handle), nullptr);
    EXPECT_EQ (Service.Children, 0u);
  }
}

TEST_F (IScsiDriverTest, SupportedNeedsTcpAndAnIScsiNodeInTheRemainingPath) {
  EFI_DRIVER_BINDING_PROTOCOL *Binding = &gIScsiIp4DriverBinding;
  EXPECT_EQ (Binding->Supported (Binding, Nics[0].Handle, nullptr), EFI_SUCCESS);
  // This NIC has no TCP6 service here, and the image handle below has no TCP4 one.
  EXPECT_EQ (gIScsiIp6DriverBinding.Supported (&gIScsiIp6DriverBinding, Nics[0].Handle, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ (Binding->Supported (Binding, Image, nullptr), EFI_UNSUPPORTED);
  std::vector<UINT8> Remaining (sizeof (ISCSI_DEVICE_PATH) + 10, 0);
  Remaining[0] = MESSAGING_DEVICE_PATH;
  Remaining[1] = MSG_ISCSI_DP;
  // The node is the fixed part and six more bytes for the name, all zero.
  Remaining[2] = (UINT8)(sizeof (ISCSI_DEVICE_PATH) + 6);
  Remaining.insert (Remaining.begin () + sizeof (ISCSI_DEVICE_PATH) + 6, kEnd.begin (), kEnd.end ());
  // The buffer had four spare bytes after the node, and inserting the end node pushed them behind
  // it. Cutting them off leaves the node and its end, nothing more.
  Remaining.resize (sizeof (ISCSI_DEVICE_PATH) + 6 + 4);
  EXPECT_EQ (Binding->Supported (Binding, Nics[0].Handle, (EFI_DEVICE_PATH_PROTOCOL *)Remaining.data ()), EFI_SUCCESS);
  // This path is well formed but has only MAC and IPv4 nodes, no iSCSI one.
  EXPECT_EQ (Binding->Supported (Binding, Nics[0].Handle, (EFI_DEVICE_PATH_PROTOCOL *)ChildPath.data ()), EFI_UNSUPPORTED);
}

}   // namespace

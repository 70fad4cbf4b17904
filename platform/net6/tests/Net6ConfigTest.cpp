// The IP6 configuration protocol of a service on the hosted core: the interface information's
// size query and layout, DNS servers set, refused and cleared, and the change notification.
#include "platform/net6/Net6.h"

#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/runtime/Runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>


namespace {

// Calls the IP6 configuration protocol through its function table, as a driver would, against a
// service record filled in by hand on the hosted core. The fixture starts the core with a virtual
// clock, copies the protocol template into a zeroed service and keeps Config pointing at that
// copy. Each test gets a fresh service, so DNS servers and registrations do not carry over from
// one test to the next. Address builds the inputs: a first byte of 0xFE gives fe80::Last, another
// gives its own first byte followed by 02, such as 2002::9 or the multicast ff02::2.
EFI_IPv6_ADDRESS
Address (UINT8 First, UINT8 Last)
{
  EFI_IPv6_ADDRESS Out = {};
  Out.Addr[0]          = First;
  Out.Addr[1]          = First == 0xFE ? 0x80 : 0x02;
  Out.Addr[15]         = Last;
  return Out;
}

class Net6ConfigTest : public ::testing::Test {
protected:
  std::unique_ptr<NET6_SERVICE> Service;
  EFI_IP6_CONFIG_PROTOCOL      *Config = nullptr;

  void SetUp () override
  {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    // The core comes up before the globals and the runtime services are installed on it, and all
    // three precede the service. TearDown goes the other way, so the service is gone before the
    // core.
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::RuntimeInstall ();
    Service.reset (new NET6_SERVICE ());
    // Zeroing starts the service with no DNS servers, no valid address and no listeners; just the
    // fields set below differ from zero.
    memset (Service.get (), 0, sizeof (NET6_SERVICE));
    Service->Signature              = NET6_SERVICE::SIGNATURE;
    Service->Ip6Config              = gNet6ConfigTemplate;
    Service->Policy                 = Ip6ConfigPolicyAutomatic;
    Service->SnpMode.IfType         = 1;
    Service->SnpMode.HwAddressSize  = 6;
    const UINT8 Mac[6]              = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
    memcpy (Service->SnpMode.CurrentAddress.Addr, Mac, 6);
    // Config has to be the copy inside the service, not the template, because the calls are handed
    // this pointer and nothing else that names the service.
    Config = &Service->Ip6Config;
  }

  void TearDown () override
  {
    Service.reset ();
    hostfw::CoreTeardown ();
    // The globals would otherwise still point into the core that was just torn down.
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // Reads the list in two calls: a size of 0 with no buffer yields the bytes needed, then the data
  // is fetched. Two servers give 32 bytes and so a vector of 2.
  std::vector<EFI_IPv6_ADDRESS> Servers ()
  {
    UINTN Size = 0;
    // Any other status, an error included, comes back as an empty list.
    if (Config->GetData (Config, Ip6ConfigDataTypeDnsServer, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return {};
    }
    std::vector<EFI_IPv6_ADDRESS> List (Size / sizeof (EFI_IPv6_ADDRESS));
    EXPECT_EQ (Config->GetData (Config, Ip6ConfigDataTypeDnsServer, &Size, List.data ()), EFI_SUCCESS);
    return List;
  }
};

TEST_F (Net6ConfigTest, InterfaceInformationIsAskedForItsSizeFirst)
{
  UINTN Size = 0;
  ASSERT_EQ (Config->GetData (Config, Ip6ConfigDataTypeInterfaceInfo, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // No address is valid yet (still in duplicate address detection): the record and one route.
  ASSERT_EQ (Size, sizeof (EFI_IP6_CONFIG_INTERFACE_INFO) + sizeof (EFI_IP6_ROUTE_TABLE));
  std::vector<UINT8> Buffer (Size);
  // One byte short must fail like the size query does, and must write the full size back into
  // Short.
  UINTN              Short = Size - 1;
  EXPECT_EQ (Config->GetData (Config, Ip6ConfigDataTypeInterfaceInfo, &Short, Buffer.data ()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Short, Size);
  ASSERT_EQ (Config->GetData (Config, Ip6ConfigDataTypeInterfaceInfo, &Size, Buffer.data ()), EFI_SUCCESS);
  const auto *Info = reinterpret_cast<const EFI_IP6_CONFIG_INTERFACE_INFO *> (Buffer.data ());
  EXPECT_EQ (std::u16string (Info->Name), u"eth0");
  EXPECT_EQ (Info->HwAddressSize, 6u);
  EXPECT_EQ (Info->HwAddress.Addr[5], 0x56);
  EXPECT_EQ (Info->AddressInfoCount, 0u);
  EXPECT_EQ (Info->AddressInfo, nullptr);
  ASSERT_EQ (Info->RouteCount, 1u);
  // The route table lies in the caller's own buffer directly behind the record, so Info and its
  // routes are valid just as long as Buffer is.
  ASSERT_EQ (reinterpret_cast<const UINT8 *> (Info->RouteTable), Buffer.data () + sizeof (*Info));
  EXPECT_EQ (Info->RouteTable[0].Destination.Addr[0], 0xFE);
  EXPECT_EQ (Info->RouteTable[0].Destination.Addr[1], 0x80);
  EXPECT_EQ (Info->RouteTable[0].PrefixLength, 64);
  EXPECT_EQ (Config->SetData (Config, Ip6ConfigDataTypeInterfaceInfo, Size, Buffer.data ()), EFI_WRITE_PROTECTED);

  UINT8 Id[8];
  Size = sizeof (Id);
  ASSERT_EQ (Config->GetData (Config, Ip6ConfigDataTypeAltInterfaceId, &Size, Id), EFI_SUCCESS);
  // The interface id is made from the MAC: FF FE goes between its two halves and bit 0x02 of the
  // first byte is flipped, so 52 becomes 50.
  const UINT8 Eui64[8] = { 0x50, 0x54, 0x00, 0xFF, 0xFE, 0x12, 0x34, 0x56 };
  EXPECT_EQ (memcmp (Id, Eui64, 8), 0);
  Size = 0;
  EXPECT_EQ (Config->GetData (Config, Ip6ConfigDataTypeMaximum, &Size, nullptr), EFI_INVALID_PARAMETER);
  // The gateway is a known type that has no data here, unlike the end marker of the enumeration
  // above, which is no type at all.
  EXPECT_EQ (Config->GetData (Config, Ip6ConfigDataTypeGateway, &Size, nullptr), EFI_NOT_FOUND);
}

TEST_F (Net6ConfigTest, DnsServersAreSetCheckedAndCleared)
{
  EXPECT_TRUE (Servers ().empty ());
  const EFI_IPv6_ADDRESS Three[] = { Address (0xFE, 1), Address (0x20, 9), Address (0xFE, 1) };
  ASSERT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, sizeof (Three), (VOID *)Three), EFI_SUCCESS);
  std::vector<EFI_IPv6_ADDRESS> List = Servers ();
  ASSERT_EQ (List.size (), 2u) << "the repeated server is kept once";
  // The first two entries keep their order; it is the later repeat of fe80::1 that is dropped.
  EXPECT_EQ (memcmp (&List[1], &Three[1], 16), 0);

  // Each refusal leaves the list as it was.
  const EFI_IPv6_ADDRESS Multicast[] = { Address (0x20, 1), Address (0xFF, 2) };
  const EFI_IPv6_ADDRESS Unspecified[] = { {} };
  // Nine different addresses, so that dropping repeats cannot bring the list down to a size that
  // is accepted.
  std::vector<EFI_IPv6_ADDRESS> Nine (9, Address (0x20, 3));
  for (UINT8 Index = 0; Index < 9; Index++) {
    Nine[Index].Addr[15] = Index;
  }
  // The first entry, 2002::1, is valid by itself; the multicast second one must refuse the whole
  // list.
  EXPECT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, sizeof (Multicast), (VOID *)Multicast),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, sizeof (Unspecified), (VOID *)Unspecified),
             EFI_INVALID_PARAMETER);
  // 17 bytes is not a whole number of 16-byte addresses.
  EXPECT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, 17, (VOID *)Three), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, 9 * 16, Nine.data ()), EFI_OUT_OF_RESOURCES);
  // A null buffer is refused with a size of 16, but with a size of 0 it is the way to clear the
  // list, as below.
  EXPECT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, 16, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Servers ().size (), 2u);
  EXPECT_EQ (Config->SetData (Config, Ip6ConfigDataTypeManualAddress, 16, (VOID *)Three), EFI_UNSUPPORTED);

  ASSERT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, 0, nullptr), EFI_SUCCESS);
  EXPECT_TRUE (Servers ().empty ());
}

TEST_F (Net6ConfigTest, ListenersAreTold)
{
  EFI_EVENT Event = nullptr;
  // An event of type 0 has no notify function; its state is read with CheckEvent, which also
  // resets a signalled event.
  ASSERT_EQ (gBS->CreateEvent (0, TPL_CALLBACK, nullptr, nullptr, &Event), EFI_SUCCESS);
  ASSERT_EQ (Config->RegisterDataNotify (Config, Ip6ConfigDataTypeDnsServer, Event), EFI_SUCCESS);
  EXPECT_EQ (Config->RegisterDataNotify (Config, Ip6ConfigDataTypeDnsServer, Event), EFI_ACCESS_DENIED);
  EXPECT_EQ (gBS->CheckEvent (Event), EFI_NOT_READY);
  const EFI_IPv6_ADDRESS One[] = { Address (0xFE, 1) };
  ASSERT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, sizeof (One), (VOID *)One), EFI_SUCCESS);
  // This check consumes the signal, so the later EFI_NOT_READY shows that the refused setting
  // raised no new one.
  EXPECT_EQ (gBS->CheckEvent (Event), EFI_SUCCESS);
  // A refused setting tells nobody.
  const EFI_IPv6_ADDRESS Bad[] = { Address (0xFF, 1) };
  EXPECT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, sizeof (Bad), (VOID *)Bad), EFI_INVALID_PARAMETER);
  EXPECT_EQ (gBS->CheckEvent (Event), EFI_NOT_READY);
  ASSERT_EQ (Config->UnregisterDataNotify (Config, Ip6ConfigDataTypeDnsServer, Event), EFI_SUCCESS);
  EXPECT_EQ (Config->UnregisterDataNotify (Config, Ip6ConfigDataTypeDnsServer, Event), EFI_NOT_FOUND);
  ASSERT_EQ (Config->SetData (Config, Ip6ConfigDataTypeDnsServer, sizeof (One), (VOID *)One), EFI_SUCCESS);
  // Unregistering leaves the event open, so it can still be checked, and closing it remains the
  // test's job.
  EXPECT_EQ (gBS->CheckEvent (Event), EFI_NOT_READY);
  gBS->CloseEvent (Event);
}

}   // namespace

// The IPv4 form's field texts and the apply of a submitted storage, over the faked platform (no
// HII database there: the form's popups go to the debug log, and the form itself is not
// registered, which leaves the interface working).
#include "Ip4Fakes.h"

#include <network/ipv4/Ip4ConfigForm.h>

namespace ip4test {

FakePlatform *gPlatform = nullptr;

namespace {

struct TextCase {
  const char16_t *Text;
  EFI_STATUS      Status;
  UINT8           Bytes[4];
};

// Pool memory comes from the machine: the fixture brings it up (the driver is not started).
class Ip4FormText : public Ip4Test {};

TEST_F (Ip4FormText, DottedDecimal) {
  constexpr TextCase Cases[] = {
    { u"192.168.10.12", EFI_SUCCESS, { 192, 168, 10, 12 } },
    { u"0.0.0.0", EFI_SUCCESS, { 0, 0, 0, 0 } },
    { u"1.2.3.4.", EFI_SUCCESS, { 1, 2, 3, 4 } },            // one trailing dot
    { u"1..3.4", EFI_SUCCESS, { 1, 0, 3, 4 } },              // an empty part is 0
    { u"192.168.1.256", EFI_INVALID_PARAMETER, {} },
    { u"4294967552.0.0.1", EFI_INVALID_PARAMETER, {} },      // would wrap to 256 in 32 bits
    { u"1.2.3.4..", EFI_INVALID_PARAMETER, {} },
    { u"1.2.3.4.5", EFI_INVALID_PARAMETER, {} },
    { u"1.2.3", EFI_INVALID_PARAMETER, {} },
    { u"", EFI_INVALID_PARAMETER, {} },
    { u"1.2.3.4 ", EFI_INVALID_PARAMETER, {} },
    { u"1.2.3.x", EFI_INVALID_PARAMETER, {} },
    { u"-1.2.3.4", EFI_INVALID_PARAMETER, {} },
  };
  for (const TextCase &Case : Cases) {
    EFI_IPv4_ADDRESS Address = { { 9, 9, 9, 9 } };
    std::string Shown (Case.Text, Case.Text + std::u16string (Case.Text).size ());
    EXPECT_EQ (Ip4TextToAddress ((const CHAR16 *)Case.Text, &Address), Case.Status) << Shown;
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ (memcmp (Address.Addr, Case.Bytes, 4), 0) << Shown;
    }
  }
}

TEST_F (Ip4FormText, AddressLists) {
  struct ListCase {
    const char16_t       *Text;
    EFI_STATUS            Status;
    std::vector<UINT32>   Addresses;
  } Cases[] = {
    { u"192.168.10.8  192.168.10.9", EFI_SUCCESS, { Addr (192, 168, 10, 8), Addr (192, 168, 10, 9) } },
    { u"  1.2.3.4 ", EFI_SUCCESS, { Addr (1, 2, 3, 4) } },
    { u"1.2.3.4 1.2.3.4", EFI_SUCCESS, { Addr (1, 2, 3, 4), Addr (1, 2, 3, 4) } },   // duplicates stay
    { u"", EFI_SUCCESS, {} },
    { u"   ", EFI_SUCCESS, {} },
    { nullptr, EFI_SUCCESS, {} },
    { u"1.2.3.4 1.2.3", EFI_INVALID_PARAMETER, {} },
    { u"1.2.3.4,5.6.7.8", EFI_INVALID_PARAMETER, {} },
  };
  for (const ListCase &Case : Cases) {
    EFI_IPv4_ADDRESS *List  = nullptr;
    UINTN             Count = 77;
    ASSERT_EQ (Ip4TextToAddressList ((const CHAR16 *)Case.Text, &List, &Count), Case.Status);
    ASSERT_EQ (Count, EFI_ERROR (Case.Status) ? 0u : Case.Addresses.size ());
    EXPECT_EQ (List == nullptr, Count == 0);
    for (UINTN Index = 0; Index < Count; Index++) {
      EXPECT_EQ (Ip4FromEfi (List[Index]), Case.Addresses[Index]);
    }
    FreePool (List);
  }
}

TEST_F (Ip4FormText, MaskPrefixAndAddressText) {
  constexpr struct {
    UINT32 Mask;
    UINTN  Prefix;
  } Masks[] = {
    { Addr (255, 255, 255, 0), 24 }, { Addr (0, 0, 0, 0), 0 },       { Addr (255, 255, 255, 255), 32 },
    { Addr (128, 0, 0, 0), 1 },      { Addr (255, 255, 0, 255), 0 }, { Addr (0, 0, 0, 1), 0 },
  };
  for (const auto &Case : Masks) {
    EXPECT_EQ (Ip4MaskPrefixLength (Efi (Case.Mask)), Case.Prefix) << Case.Mask;
  }
  CHAR16 Text[kIp4AddressTextChars];
  Ip4AddressToText (Efi (Addr (255, 255, 255, 255)), Text);
  EXPECT_EQ (std::u16string ((char16_t *)Text), u"255.255.255.255");
  Ip4AddressToText (Efi (Addr (10, 0, 0, 1)), Text);
  EXPECT_EQ (std::u16string ((char16_t *)Text), u"10.0.0.1");
}

// ---- Applying a submitted storage ----

IP4_CONFIG2_IFR_NVDATA Storage (const char16_t *Address, const char16_t *Mask, const char16_t *Gateway,
                                const char16_t *Dns) {
  IP4_CONFIG2_IFR_NVDATA Out = {};
  Out.Configured = 1;
  auto Copy = [] (CHAR16 *Field, UINTN Chars, const char16_t *Text) {
    for (UINTN Index = 0; Index + 1 < Chars && Text[Index] != 0; Index++) {
      Field[Index] = Text[Index];
    }
  };
  Copy (Out.StationAddress, kIp4AddressTextChars, Address);
  Copy (Out.SubnetMask, kIp4AddressTextChars, Mask);
  Copy (Out.GatewayAddress, kIp4AddressTextChars, Gateway);
  Copy (Out.DnsAddress, kIp4DnsTextChars, Dns);
  return Out;
}

class Ip4FormApply : public Ip4Test {
protected:
  std::vector<EFI_IP4_CONFIG2_DATA_TYPE> Changes;   // the items whose events fired, in order
  std::vector<EFI_EVENT>                 Events;

  struct Watch {
    Ip4FormApply             *Test;
    EFI_IP4_CONFIG2_DATA_TYPE Type;
  };
  Watch Watches[Ip4Config2DataTypeMaximum];

  void WatchItems () {
    for (UINT32 Type = Ip4Config2DataTypePolicy; Type < Ip4Config2DataTypeMaximum; Type++) {
      Watches[Type] = { this, (EFI_IP4_CONFIG2_DATA_TYPE)Type };
      EFI_EVENT Event = nullptr;
      ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
                                   [] (EFI_EVENT, VOID *Context) {
                                     auto *Seen = (Watch *)Context;
                                     Seen->Test->Changes.push_back (Seen->Type);
                                   },
                                   &Watches[Type], &Event),
                 EFI_SUCCESS);
      ASSERT_EQ (Config ()->RegisterDataNotify (Config (), (EFI_IP4_CONFIG2_DATA_TYPE)Type, Event), EFI_SUCCESS);
      Events.push_back (Event);
    }
  }

  void TearDown () override {
    for (UINT32 Index = 0; Index < Events.size (); Index++) {
      Config ()->UnregisterDataNotify (Config (), (EFI_IP4_CONFIG2_DATA_TYPE)(Index + 1), Events[Index]);
      gBS->CloseEvent (Events[Index]);
    }
    Ip4Test::TearDown ();
  }

  EFI_STATUS Apply (const IP4_CONFIG2_IFR_NVDATA &Data) {
    EFI_STATUS Status = Ip4ApplyFormSettings (&Data, &Service ()->Config);
    Pump ();
    return Status;
  }

  std::vector<UINT32> Addresses (EFI_IP4_CONFIG2_DATA_TYPE Type) {
    EFI_IPv4_ADDRESS Buffer[8];
    UINTN            Size = sizeof (Buffer);
    if (EFI_ERROR (Config ()->GetData (Config (), Type, &Size, Buffer))) {
      return {};
    }
    std::vector<UINT32> Out;
    for (UINTN Index = 0; Index < Size / sizeof (EFI_IPv4_ADDRESS); Index++) {
      Out.push_back (Ip4FromEfi (Buffer[Index]));
    }
    return Out;
  }
};

TEST_F (Ip4FormApply, StaticSaveSetsPolicyAddressGatewayAndDnsInThatOrder) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  WatchItems ();
  ASSERT_EQ (Apply (Storage (u"192.168.10.12", u"255.255.255.0", u"192.168.10.1", u"192.168.10.8  192.168.10.9")),
             EFI_SUCCESS);
  EXPECT_EQ (Changes, (std::vector<EFI_IP4_CONFIG2_DATA_TYPE> { Ip4Config2DataTypePolicy, Ip4Config2DataTypeManualAddress,
                                                                 Ip4Config2DataTypeGateway, Ip4Config2DataTypeDnsServer }));
  EXPECT_EQ (Service ()->DefaultInterface->Address, Addr (192, 168, 10, 12));
  EXPECT_EQ (Addresses (Ip4Config2DataTypeGateway), (std::vector<UINT32> { Addr (192, 168, 10, 1) }));
  EXPECT_EQ (Addresses (Ip4Config2DataTypeDnsServer),
             (std::vector<UINT32> { Addr (192, 168, 10, 8), Addr (192, 168, 10, 9) }));
  const Ip4FormSettings &Kept = Service ()->Config.FormSettings;
  EXPECT_EQ (Kept.Policy, Ip4Config2PolicyStatic);
  EXPECT_EQ (Kept.ManualAddressCount, 1u);
  EXPECT_EQ (Kept.GatewayAddressCount, 1u);
  EXPECT_EQ (Kept.DnsAddressCount, 2u);
}

TEST_F (Ip4FormApply, DhcpSaveOnlySetsThePolicyAndUnconfiguredSavesNothing) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  int Writes = Platform.VariableWrites;
  IP4_CONFIG2_IFR_NVDATA Data = Storage (u"192.168.1.256", u"", u"", u"x");
  Data.Configured = 0;
  EXPECT_EQ (Apply (Data), EFI_SUCCESS);
  EXPECT_EQ (Platform.VariableWrites, Writes);
  Data.Configured  = 1;
  Data.DhcpEnabled = 1;   // the static fields are not looked at
  EXPECT_EQ (Apply (Data), EFI_SUCCESS);
  EXPECT_EQ (Service ()->Config.Policy, Ip4Config2PolicyDhcp);
  EXPECT_EQ (Service ()->Config.FormSettings.ManualAddressCount, 0u);
}

// Each refused field leaves the interface as it was: nothing set, nothing written.
TEST_F (Ip4FormApply, RefusedFieldsApplyNothing) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  const struct {
    IP4_CONFIG2_IFR_NVDATA Data;
    const char            *Why;
  } Cases[] = {
    { Storage (u"192.168.1.5", u"255.255.0.255", u"192.168.1.1", u""), "a non-contiguous mask" },
    { Storage (u"192.168.1.256", u"255.255.255.0", u"192.168.1.1", u""), "an octet of 256" },
    { Storage (u"192.168.1.0", u"255.255.255.0", u"192.168.1.1", u""), "the subnet's own address" },
    { Storage (u"224.0.0.5", u"255.0.0.0", u"224.0.0.1", u""), "a multicast address" },
    { Storage (u"192.168.1.5", u"255.255.255.0", u"192.168.1.255", u""), "the broadcast as gateway" },
    { Storage (u"192.168.1.5", u"255.255.255.0", u"192.168.1", u""), "a gateway of three parts" },
    { Storage (u"192.168.1.5", u"255.255.255.0", u"192.168.1.1", u"0.0.0.0"), "DNS server 0.0.0.0" },
    { Storage (u"192.168.1.5", u"255.255.255.0", u"192.168.1.1", u"192.168.1.53 255.255.255.255"), "DNS broadcast" },
    // The save went on without DNS servers here before: an unparsable text stops it.
    { Storage (u"192.168.1.5", u"255.255.255.0", u"192.168.1.1", u"192.168.1.53 dns.example"), "an unparsable DNS text" },
  };
  for (const auto &Case : Cases) {
    int Writes = Platform.VariableWrites;
    EXPECT_EQ (Apply (Case.Data), EFI_INVALID_PARAMETER) << Case.Why;
    EXPECT_EQ (Platform.VariableWrites, Writes) << Case.Why;
    EXPECT_FALSE (Service ()->DefaultInterface->Configured) << Case.Why;
    EXPECT_EQ (Service ()->Config.FormSettings.ManualAddressCount, 0u) << Case.Why;
  }
}

TEST_F (Ip4FormApply, GatewayZeroMeansNoGateway) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  ASSERT_EQ (Apply (Storage (u"192.168.10.12", u"255.255.255.0", u"192.168.10.1", u"")), EFI_SUCCESS);
  ASSERT_EQ (Apply (Storage (u"192.168.10.12", u"255.255.255.0", u"0.0.0.0", u"")), EFI_SUCCESS);
  EXPECT_EQ (Service ()->DefaultInterface->Address, Addr (192, 168, 10, 12));
  EXPECT_TRUE (Addresses (Ip4Config2DataTypeGateway).empty ());
  EXPECT_EQ (Service ()->Config.FormSettings.GatewayAddressCount, 0u);
}

TEST_F (Ip4FormApply, RouteConfigOfAnotherVarstoreChangesNothing) {
  ASSERT_EQ (Start (), EFI_SUCCESS);
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &Service ()->Config.Form.ConfigAccess;
  ASSERT_NE (Access->RouteConfig, nullptr);
  const CHAR16 *Other = (const CHAR16 *)u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d0044006100740061"
                                        u"&OFFSET=0000&WIDTH=0001&VALUE=01";
  EFI_STRING Progress = nullptr;
  int        Writes   = Platform.VariableWrites;
  EXPECT_EQ (Access->RouteConfig (Access, Other, &Progress), EFI_NOT_FOUND);
  EXPECT_EQ (Progress, Other);
  EXPECT_EQ (Platform.VariableWrites, Writes);
  EXPECT_EQ (Access->RouteConfig (Access, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Access->ExtractConfig (Access, Other, &Progress, nullptr), EFI_INVALID_PARAMETER);
  EFI_STRING Results = nullptr;
  EXPECT_EQ (Access->ExtractConfig (Access, Other, &Progress, &Results), EFI_NOT_FOUND);
}

}   // namespace
}   // namespace ip4test

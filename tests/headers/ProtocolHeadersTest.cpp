// The network and storage protocol headers: each compiles on its own first (TCP before IP, whose
// mode data TCP only declares), together with the rest, and keeps the layout the interfaces
// define. A layout that changed would break every image built against the other side.
#include <Protocol/Tcp4.h>
#include <Protocol/Tcp6.h>
#include <Protocol/Udp4.h>
#include <Protocol/Ip6Config.h>
#include <Protocol/Ip4Config2.h>
#include <Protocol/Dhcp4.h>
#include <Protocol/Dhcp6.h>
#include <Protocol/Dns4.h>
#include <Protocol/Dns6.h>
#include <Protocol/NetworkInterfaceIdentifier.h>
#include <Protocol/ExtScsiPassThru.h>
#include <Protocol/ScsiIo.h>
#include <Protocol/DiskIo.h>
#include <Protocol/BlockIo.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

// Offsets of the fields where padding is easy to get wrong.
static_assert (offsetof (EFI_UDP4_CONFIG_DATA, ReceiveTimeout) == 8 &&
               offsetof (EFI_UDP4_CONFIG_DATA, StationAddress) == 17 &&
               offsetof (EFI_UDP4_CONFIG_DATA, StationPort) == 26 &&
               offsetof (EFI_UDP4_CONFIG_DATA, RemotePort) == 32);
static_assert (offsetof (EFI_UDP4_RECEIVE_DATA, UdpSession) == 24 && sizeof (EFI_UDP4_RECEIVE_DATA) == 64);
static_assert (offsetof (EFI_IP6_CONFIG_DATA, TrafficClass) == 36 && offsetof (EFI_IP6_CONFIG_DATA, FlowLabel) == 40);
static_assert (offsetof (EFI_IP6_MODE_DATA, ConfigData) == 8 && offsetof (EFI_IP6_MODE_DATA, AddressList) == 72 &&
               sizeof (EFI_IP6_MODE_DATA) == 160);
static_assert (offsetof (EFI_IP6_TRANSMIT_DATA, NextHeader) == 40 && offsetof (EFI_IP6_TRANSMIT_DATA, FragmentTable) == 56);
static_assert (offsetof (EFI_IP6_CONFIG_INTERFACE_INFO, HwAddress) == 72 &&
               offsetof (EFI_IP6_CONFIG_INTERFACE_INFO, AddressInfo) == 112);
static_assert (offsetof (EFI_DHCP6_PACKET, Dhcp6.Option) == 12 && offsetof (EFI_DHCP6_IA, IaAddress) == 28);
static_assert (offsetof (EFI_DNS4_CONFIG_DATA, StationIp) == 19 && offsetof (EFI_DNS4_CONFIG_DATA, LocalPort) == 28);
static_assert (offsetof (EFI_DNS6_CONFIG_DATA, LocalPort) == 18 && offsetof (EFI_DNS6_CONFIG_DATA, DnsServerList) == 24);
static_assert (offsetof (EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL, StringId) == 28 &&
               offsetof (EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL, IfNum) == 36);
static_assert (offsetof (EFI_SCSI_IO_PROTOCOL, IoAlign) == 40 && offsetof (EFI_DISK_IO_PROTOCOL, WriteDisk) == 16);
static_assert (sizeof (EFI_UDP4_PROTOCOL) == 8 * sizeof (VOID *) && sizeof (EFI_IP6_PROTOCOL) == 9 * sizeof (VOID *) &&
               sizeof (EFI_DHCP6_PROTOCOL) == 9 * sizeof (VOID *) && sizeof (EFI_DNS4_PROTOCOL) == 8 * sizeof (VOID *) &&
               sizeof (EFI_DNS6_PROTOCOL) == 8 * sizeof (VOID *) && sizeof (EFI_IP6_CONFIG_PROTOCOL) == 4 * sizeof (VOID *));

namespace {

// The bit fields of the wire headers follow the bytes on the wire (little-endian bit order).
TEST (ProtocolHeadersTest, WireHeaderBitFieldsMatchTheBytes)
{
  // Version 6, traffic class 0xAB, flow label 0xCDEF1.
  const UINT8     Ip6Bytes[4] = { 0x6A, 0xBC, 0xDE, 0xF1 };
  EFI_IP6_HEADER  Ip6         = {};
  std::memcpy (&Ip6, Ip6Bytes, sizeof Ip6Bytes);
  EXPECT_EQ (Ip6.Version, 6);
  EXPECT_EQ ((Ip6.TrafficClassH << 4) | Ip6.TrafficClassL, 0xAB);
  EXPECT_EQ (Ip6.FlowLabelH, 0xC);
  EXPECT_EQ (Ip6.FlowLabelL, 0xF1DE);   // network byte order, as read on a little-endian machine

  // A Reply (7) with the transaction identifier 0x123456. The DHCPv6 header's bit fields read
  // the word in host order: as it lies in the packet, MessageType is the fourth byte; once the
  // word is converted from network order, the fields are the message type and identifier.
  const UINT8  Dhcp6Bytes[4] = { 0x07, 0x12, 0x34, 0x56 };
  UINT32       Word          = 0;
  std::memcpy (&Word, Dhcp6Bytes, sizeof Word);
  EFI_DHCP6_HEADER  Raw = {};
  std::memcpy (&Raw, &Word, sizeof Raw);
  EXPECT_EQ (Raw.MessageType, 0x56u);
  Word = __builtin_bswap32 (Word);
  EFI_DHCP6_HEADER  Host = {};
  std::memcpy (&Host, &Word, sizeof Host);
  EXPECT_EQ (Host.MessageType, 7u);
  EXPECT_EQ (Host.TransactionId, 0x123456u);
}

// Every protocol and service binding has its own GUID, none the zero GUID.
TEST (ProtocolHeadersTest, GuidsAreDistinct)
{
  const EFI_GUID *Guids[] = {
    &gEfiUdp4ProtocolGuid,       &gEfiUdp4ServiceBindingProtocolGuid,  &gEfiIp6ProtocolGuid,
    &gEfiIp6ServiceBindingProtocolGuid, &gEfiIp6ConfigProtocolGuid,    &gEfiDhcp6ProtocolGuid,
    &gEfiDhcp6ServiceBindingProtocolGuid, &gEfiDns4ProtocolGuid,       &gEfiDns4ServiceBindingProtocolGuid,
    &gEfiDns6ProtocolGuid,       &gEfiDns6ServiceBindingProtocolGuid,  &gEfiNetworkInterfaceIdentifierProtocolGuid,
    &gEfiNetworkInterfaceIdentifierProtocolGuid_31, &gEfiScsiIoProtocolGuid, &gEfiDiskIoProtocolGuid,
    &gEfiTcp4ProtocolGuid,       &gEfiTcp6ProtocolGuid,                &gEfiIp4ProtocolGuid,
    &gEfiDhcp4ProtocolGuid,      &gEfiExtScsiPassThruProtocolGuid,
  };
  const EFI_GUID Zero = {};
  for (size_t I = 0; I < sizeof Guids / sizeof Guids[0]; I++) {
    EXPECT_NE (std::memcmp (Guids[I], &Zero, sizeof Zero), 0) << I;
    for (size_t J = I + 1; J < sizeof Guids / sizeof Guids[0]; J++) {
      EXPECT_NE (std::memcmp (Guids[I], Guids[J], sizeof Zero), 0) << I << " and " << J;
    }
  }
}

}  // namespace

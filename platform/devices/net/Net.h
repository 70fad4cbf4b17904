// hostfw's NICs: one PCI function per --nic, whose MAC child carries a simple network protocol
// over a back end (a Linux TAP device, or libslirp's user-mode network) and the adapter
// information protocol's media state; --net-pcap records every frame in both directions.
//
//   NetBackend.cpp   the TAP back end (opened inside a network namespace when one is named)
//   NetSlirp.cpp     the libslirp back end
//   NetNic.cpp       the simple network and adapter information protocols, the handles
//   NetInstall.cpp   the options, the pcap file and the device's install
#pragma once

#include "core/Core.h"
#include "devices/Devices.h"

#include <Protocol/AdapterInformation.h>
#include <Protocol/PciIo.h>
#include <Protocol/SimpleNetwork.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace hostfw {

constexpr UINT32 kNicMtu          = 1500;
constexpr UINT32 kNicHeaderSize   = 14;
constexpr UINT32 kNicVlanTagSize  = 4;   // a tagged frame may carry a full payload
constexpr UINT32 kNicMaxFrame     = kNicMtu + kNicHeaderSize + kNicVlanTagSize;
constexpr UINT32 kNicMinFrame     = 60;  // shorter frames are padded
constexpr size_t kNicLimit        = 8;   // --nic options

// Where frames come from and go to.
class NIC_BACKEND {
public:
  virtual ~NIC_BACKEND () = default;
  // False when the frame could not be sent (the frame is dropped).
  virtual bool Send (const UINT8 *Frame, size_t Size) = 0;
  // One received frame into Frame (any size); false when none is waiting.
  virtual bool Receive (std::vector<UINT8> &Frame) = 0;
  virtual bool MediaPresent () = 0;
};

// One --nic value.
struct NIC_SPEC {
  enum class KIND { Tap, User } Kind = KIND::Tap;
  std::string Name;            // the TAP device
  std::string Netns;           // its network namespace; empty: hostfw's own
  bool        MacGiven = false;
  UINT8       Mac[6]   = {};
};

// Parses a --nic value: tap:NAME[@NETNS][,mac=XX:XX:XX:XX:XX:XX] or user[,mac=...].
bool NicSpecParse (const std::string &Value, NIC_SPEC &Spec, std::string &Error);

std::unique_ptr<NIC_BACKEND> TapBackendOpen (const std::string &Name, const std::string &Netns, std::string &Error);
std::unique_ptr<NIC_BACKEND> SlirpBackendOpen (std::string &Error);

// The pcap file of --net-pcap (nullptr: none): every frame sent or received.
void NetPcapWrite (const UINT8 *Frame, size_t Size);

// Makes the NIC's PCI handle and its MAC child (Index: the NIC's number, from 0).
EFI_STATUS NicCreate (size_t Index, const UINT8 Mac[6], std::unique_ptr<NIC_BACKEND> Backend);
// The simple network protocol of NIC Index, or nullptr.
EFI_SIMPLE_NETWORK_PROTOCOL *NicProtocol (size_t Index);
void NicsRemove ();

extern const PLATFORM_DRIVER gNicDriver;

}  // namespace hostfw

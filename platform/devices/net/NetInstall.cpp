// The NIC device: --nic (repeatable) and --net-pcap, the pcap file, and the install that makes
// one PCI NIC per --nic.
#include "devices/net/Net.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace hostfw {

namespace {

// Turns the --nic and --net-pcap texts into running devices. The option handlers check each value
// and store its text in DeviceValues; NetInstall later parses the --nic texts again, opens a back
// end for each and hands it with a MAC to NicCreate. NicSpecParse serves both passes, so they
// accept the same syntax. mPcap is the shared capture: NetInstall opens it before the first NIC
// exists, and NetPcapWrite does nothing while it is null.
constexpr const char *kNicOption  = "--nic";
constexpr const char *kPcapOption = "--net-pcap";

FILE *mPcap = nullptr;

// Each byte takes three characters, so byte Index has its digits at Index * 3 and its colon just
// before: for byte 1 the colon is at 2 and the digits at 3 and 4. Six pairs and five colons make
// the 17 characters. On false, Mac may already hold the leading bytes that did parse.
bool
ParseMac (const std::string &Text, UINT8 Mac[6])
{
  if (Text.size () != 17) {
    return false;
  }
  for (size_t Index = 0; Index < 6; Index++) {
    if (Index > 0 && Text[Index * 3 - 1] != ':') {
      return false;
    }
    unsigned Value = 0;
    for (size_t Digit = 0; Digit < 2; Digit++) {
      char     Character = Text[Index * 3 + Digit];
      unsigned Nibble    = Character >= '0' && Character <= '9'   ? (unsigned)(Character - '0')
                           : Character >= 'a' && Character <= 'f' ? (unsigned)(Character - 'a' + 10)
                           : Character >= 'A' && Character <= 'F' ? (unsigned)(Character - 'A' + 10)
                                                                  : 16u;
      if (Nibble == 16) {
        return false;
      }
      // "5a" gives 5, then 5 << 4 | 10 = 0x5A.
      Value = Value << 4 | Nibble;
    }
    Mac[Index] = (UINT8)Value;
  }
  return true;
}

void
PcapOpen (const std::string &Path)
{
  mPcap = fopen (Path.c_str (), MachineRestarted () ? "ab" : "wb");
  if (mPcap == nullptr) {
    Fatal ("cannot write the pcap file %s: %s", Path.c_str (), strerror (errno));
  }
  // The classic pcap header: microsecond time stamps, Ethernet frames (once: a restarted machine
  // adds its frames to the capture of the run before).
  fseek (mPcap, 0, SEEK_END);
  if (ftell (mPcap) == 0) {
    // The second word packs two 16-bit fields: on a little-endian host the low half is major
    // version 2 and the high half minor version 4. 65535 is the longest captured length and 1 the
    // Ethernet link type.
    const UINT32 Header[6] = { 0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1 };
    fwrite (Header, sizeof (Header), 1, mPcap);
  }
  fflush (mPcap);
  RegisterExitHook ([] {
    // NetInstall may have closed the file before the hook runs, and fclose must not get a null
    // pointer.
    if (mPcap != nullptr) {
      fclose (mPcap);
      mPcap = nullptr;
    }
  });
}

void
NetInstall ()
{
  NicsRemove ();
  if (mPcap != nullptr) {
    fclose (mPcap);
    mPcap = nullptr;
  }
  const Options &Opts = MachineOptions ();
  auto           Pcap = Opts.DeviceValues.find (kPcapOption);
  if (Pcap != Opts.DeviceValues.end () && !Pcap->second.empty ()) {
    PcapOpen (Pcap->second.back ());
  }
  auto Nics = Opts.DeviceValues.find (kNicOption);
  if (Nics == Opts.DeviceValues.end ()) {
    return;
  }
  for (size_t Index = 0; Index < Nics->second.size (); Index++) {
    // The parser sets just the fields its text mentions, so every option starts from a fresh Spec.
    NIC_SPEC    Spec;
    std::string Error;
    if (!NicSpecParse (Nics->second[Index], Spec, Error)) {
      Fatal ("--nic %s: %s", Nics->second[Index].c_str (), Error.c_str ());
    }
    std::unique_ptr<NIC_BACKEND> Backend = Spec.Kind == NIC_SPEC::KIND::Tap ? TapBackendOpen (Spec.Name, Spec.Netns, Error)
                                                                            : SlirpBackendOpen (Error);
    if (Backend == nullptr) {
      Fatal ("--nic %s: %s", Nics->second[Index].c_str (), Error.c_str ());
    }
    // The default MAC: locally administered, one per NIC.
    UINT8 Mac[6] = { 0x52, 0x54, 0x00, 0x12, 0x34, (UINT8)(0x56 + Index) };
    // Without mac= the last byte follows the position: 56 for the first NIC, 57 for the second.
    if (Spec.MacGiven) {
      memcpy (Mac, Spec.Mac, 6);
    }
    EFI_STATUS Status = NicCreate (Index, Mac, std::move (Backend));
    if (EFI_ERROR (Status)) {
      Fatal ("--nic %s: the NIC's handles were refused (0x%llx)", Nics->second[Index].c_str (), (unsigned long long)Status);
    }
  }
}

}  // namespace

// Splits at the first comma: "tap:tap0@lab,mac=52:54:00:aa:bb:cc" gives Name "tap0", Netns "lab"
// and the MAC. On false, Error says what was expected and Spec may be partly filled.
bool
NicSpecParse (const std::string &Value, NIC_SPEC &Spec, std::string &Error)
{
  std::string Rest = Value;
  std::string Options;
  size_t      Comma = Rest.find (',');
  if (Comma != std::string::npos) {
    Options = Rest.substr (Comma + 1);
    Rest    = Rest.substr (0, Comma);
  }
  if (Rest == "user") {
    Spec.Kind = NIC_SPEC::KIND::User;
  } else if (Rest.rfind ("tap:", 0) == 0) {
    Spec.Kind = NIC_SPEC::KIND::Tap;
    Rest      = Rest.substr (4);
    size_t At = Rest.find ('@');
    Spec.Name = Rest.substr (0, At);
    if (At != std::string::npos) {
      Spec.Netns = Rest.substr (At + 1);
      // The name must stay one entry directly under /run/netns, so path separators and the dot
      // entries are refused, as is "tap0@" with nothing after the sign.
      if (Spec.Netns.empty () || Spec.Netns.find ('/') != std::string::npos || Spec.Netns == "." || Spec.Netns == "..") {
        Error = "a network namespace is a name of /run/netns";
        return false;
      }
    }
    // Linux interface names have room for 15 characters and the terminating zero.
    if (Spec.Name.empty () || Spec.Name.size () > 15 || Spec.Name.find ('/') != std::string::npos) {
      Error = "a TAP device name of 1 to 15 characters";
      return false;
    }
  } else {
    Error = "tap:NAME[@NETNS][,mac=XX:XX:XX:XX:XX:XX] or user[,mac=...]";
    return false;
  }
  while (!Options.empty ()) {
    Comma            = Options.find (',');
    std::string Item = Options.substr (0, Comma);
    Options          = Comma == std::string::npos ? "" : Options.substr (Comma + 1);
    // The lowest bit of the first byte marks a group address: 52 passes, 01 is refused. With
    // several mac= items the last one counts.
    if (Item.rfind ("mac=", 0) == 0 && ParseMac (Item.substr (4), Spec.Mac) && (Spec.Mac[0] & 1) == 0) {
      Spec.MacGiven = true;
    } else {
      Error = "'" + Item + "' is not mac=XX:XX:XX:XX:XX:XX (a unicast address)";
      return false;
    }
  }
  return true;
}

void
NetPcapWrite (const UINT8 *Frame, size_t Size)
{
  if (mPcap == nullptr) {
    return;
  }
  struct timespec Now = {};
  clock_gettime (CLOCK_REALTIME, &Now);
  // The record header holds seconds, microseconds (1500000 ns become 1500), then the captured and
  // the original length, equal because frames are stored whole.
  const UINT32 Record[4] = { (UINT32)Now.tv_sec, (UINT32)(Now.tv_nsec / 1000), (UINT32)Size, (UINT32)Size };
  fwrite (Record, sizeof (Record), 1, mPcap);
  fwrite (Frame, Size, 1, mPcap);
  fflush (mPcap);
}

HOSTFW_DEVICE (mNetDevice) = DEVICE {
  .Name    = "net",
  .Order   = DEVICE_ORDER_NET,
  .Install = NetInstall,
  .Drivers = { &gNicDriver },
  .Options = {
    { kNicOption, "SPEC", "a NIC: tap:NAME[@NETNS][,mac=XX:XX:XX:XX:XX:XX] (a Linux TAP device, in a network namespace) "
                          "or user[,mac=...] (libslirp's user-mode network); repeatable",
      [] (const std::string &Value, Options &Opts, std::string &Error) {
        NIC_SPEC Spec;
        // Parsed here just to refuse a bad value early; Spec is dropped and the text is what gets
        // stored.
        if (!NicSpecParse (Value, Spec, Error)) {
          Error = "--nic " + Value + ": " + Error;
          return false;
        }
        auto &List = Opts.DeviceValues[kNicOption];
        if (List.size () >= kNicLimit) {
          Error = "at most 8 --nic options";
          return false;
        }
        List.push_back (Value);
        return true;
      } },
    { kPcapOption, "FILE", "every frame of every NIC, both ways, in a pcap file (tcpdump -r)",
      [] (const std::string &Value, Options &Opts, std::string &) {
        // Replaces the list instead of adding to it, so the last --net-pcap wins.
        Opts.DeviceValues[kPcapOption] = { Value };
        return true;
      } },
  },
};

}  // namespace hostfw

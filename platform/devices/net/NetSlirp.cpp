// The user-mode back end: libslirp inside hostfw's process, restricted (nothing leaves the
// process but what libslirp's own services answer), without DNS forwarding, on the virtual
// network 127.10.0.0/24 with libslirp at 127.10.0.2 and DHCP from 127.10.0.15. Its timers and
// sockets run whenever the NIC is asked for a frame or for its media state. The library is loaded
// with the first user NIC: a start without one maps neither it nor the glib it needs.
#include "devices/net/Net.h"

#include <slirp/libslirp.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>

namespace hostfw {

namespace {

constexpr size_t kSlirpQueueLimit = 256;   // frames libslirp sent that nobody took yet

// The routines of libslirp the back end calls, from the library loaded at run time.
struct SLIRP_LIBRARY {
  decltype (&slirp_new)          New;
  decltype (&slirp_cleanup)      Cleanup;
  decltype (&slirp_input)        Input;
  decltype (&slirp_pollfds_fill) PollfdsFill;
  decltype (&slirp_pollfds_poll) PollfdsPoll;
  decltype (&slirp_handle_timer) HandleTimer;
};

SLIRP_LIBRARY gSlirp;

// Loads libslirp into gSlirp; why it cannot, or an empty text.
std::string
SlirpLibraryLoadOnce ()
{
  void *Library = dlopen (FW_SLIRP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (Library == nullptr) {
    const char *Reason = dlerror ();
    return std::string ("libslirp cannot be loaded: ") + (Reason != nullptr ? Reason : FW_SLIRP_SONAME);
  }
  const struct {
    const char *Name;
    void       *Slot;   // a member of gSlirp
  } Routines[] = {
    { "slirp_new", &gSlirp.New },
    { "slirp_cleanup", &gSlirp.Cleanup },
    { "slirp_input", &gSlirp.Input },
    { "slirp_pollfds_fill", &gSlirp.PollfdsFill },
    { "slirp_pollfds_poll", &gSlirp.PollfdsPoll },
    { "slirp_handle_timer", &gSlirp.HandleTimer },
  };
  static_assert (sizeof (void *) == sizeof (gSlirp.New));
  for (const auto &Routine : Routines) {
    void *Address = dlsym (Library, Routine.Name);
    if (Address == nullptr) {
      return std::string ("libslirp (") + FW_SLIRP_SONAME + ") has no " + Routine.Name;
    }
    memcpy (Routine.Slot, &Address, sizeof Address);
  }
  return {};
}

// libslirp, loaded once for the process (it stays: glib does not expect to be unloaded); false
// with why when it cannot be loaded.
bool
SlirpLibraryLoad (std::string &Error)
{
  static const std::string Why = SlirpLibraryLoadOnce ();
  if (!Why.empty ()) {
    Error = Why;
    return false;
  }
  return true;
}

class SLIRP_BACKEND : public NIC_BACKEND {
public:
  struct TIMER {
    SlirpTimerId Id;
    void        *CbOpaque;
    int64_t      Expire = -1;   // ns; -1: not armed
  };

  Slirp                      *mSlirp = nullptr;
  std::deque<std::vector<UINT8>> mFrames;
  std::list<TIMER>            mTimers;
  std::vector<struct pollfd>  mPoll;

  ~SLIRP_BACKEND () override
  {
    if (mSlirp != nullptr) {
      gSlirp.Cleanup (mSlirp);
    }
  }

  static int64_t Now ()
  {
    struct timespec Time = {};
    clock_gettime (CLOCK_MONOTONIC, &Time);
    return (int64_t)Time.tv_sec * 1000000000LL + Time.tv_nsec;
  }

  // Expired timers, then one non-blocking round over libslirp's sockets. A handler may free or
  // re-arm any timer: the due ones are taken first, and each is run only while still listed and due.
  void Pump ()
  {
    int64_t              Time = Now ();
    std::vector<TIMER *> Due;
    for (TIMER &Timer : mTimers) {
      if (Timer.Expire >= 0 && Timer.Expire <= Time) {
        Due.push_back (&Timer);
      }
    }
    for (TIMER *Timer : Due) {
      bool Listed = std::any_of (mTimers.begin (), mTimers.end (), [Timer] (const TIMER &Each) { return &Each == Timer; });
      if (!Listed || Timer->Expire < 0 || Timer->Expire > Time) {
        continue;
      }
      Timer->Expire = -1;
      gSlirp.HandleTimer (mSlirp, Timer->Id, Timer->CbOpaque);
    }
    mPoll.clear ();
    uint32_t Timeout = 0;
    gSlirp.PollfdsFill (mSlirp, &Timeout, AddPoll, this);
    int Ready = mPoll.empty () ? 0 : poll (mPoll.data (), mPoll.size (), 0);
    gSlirp.PollfdsPoll (mSlirp, Ready < 0, GetRevents, this);
  }

  static int AddPoll (int Fd, int Events, void *Opaque)
  {
    auto *Self = static_cast<SLIRP_BACKEND *> (Opaque);
    short Want = 0;
    Want |= (Events & SLIRP_POLL_IN) != 0 ? POLLIN : 0;
    Want |= (Events & SLIRP_POLL_OUT) != 0 ? POLLOUT : 0;
    Want |= (Events & SLIRP_POLL_PRI) != 0 ? POLLPRI : 0;
    Self->mPoll.push_back ({ Fd, Want, 0 });
    return (int)Self->mPoll.size () - 1;
  }

  static int GetRevents (int Index, void *Opaque)
  {
    auto *Self = static_cast<SLIRP_BACKEND *> (Opaque);
    if (Index < 0 || (size_t)Index >= Self->mPoll.size ()) {
      return 0;
    }
    short Got    = Self->mPoll[(size_t)Index].revents;
    int   Result = 0;
    Result |= (Got & POLLIN) != 0 ? SLIRP_POLL_IN : 0;
    Result |= (Got & POLLOUT) != 0 ? SLIRP_POLL_OUT : 0;
    Result |= (Got & POLLPRI) != 0 ? SLIRP_POLL_PRI : 0;
    Result |= (Got & POLLERR) != 0 ? SLIRP_POLL_ERR : 0;
    Result |= (Got & POLLHUP) != 0 ? SLIRP_POLL_HUP : 0;
    return Result;
  }

  bool Send (const UINT8 *Frame, size_t Size) override
  {
    if (ReassemblesPastMtu (Frame, Size)) {
      // libslirp reassembles a datagram only up to its MTU: a longer one wrote past its buffer
      // and took hostfw down. Such a datagram is dropped here, as a too small path would.
      DebugLog ("net: user network: a fragment of a datagram over %u bytes dropped", (unsigned)kNicMtu);
      return true;
    }
    gSlirp.Input (mSlirp, Frame, (int)Size);
    return true;
  }

  // An IPv4 fragment whose datagram, once reassembled, is longer than the MTU.
  static bool ReassemblesPastMtu (const UINT8 *Frame, size_t Size)
  {
    constexpr size_t kEthernetHeader = 14;
    if (Size < kEthernetHeader + 20 || Frame[12] != 0x08 || Frame[13] != 0x00) {
      return false;
    }
    const UINT8 *Ip          = Frame + kEthernetHeader;
    size_t       HeaderBytes = (size_t)(Ip[0] & 0x0F) * 4;
    size_t       TotalLength = ((size_t)Ip[2] << 8) | Ip[3];
    UINT16       Fragment    = (UINT16)((Ip[6] << 8) | Ip[7]);
    size_t       Offset      = (size_t)(Fragment & 0x1FFF) * 8;
    bool         More        = (Fragment & 0x2000) != 0;
    if ((!More && Offset == 0) || HeaderBytes < 20 || TotalLength < HeaderBytes) {
      return false;
    }
    return HeaderBytes + Offset + (TotalLength - HeaderBytes) > kNicMtu;
  }

  bool Receive (std::vector<UINT8> &Frame) override
  {
    Pump ();
    if (mFrames.empty ()) {
      return false;
    }
    Frame = std::move (mFrames.front ());
    mFrames.pop_front ();
    return true;
  }

  bool MediaPresent () override { return true; }
};

ssize_t
SlirpSendPacket (const void *Buffer, size_t Size, void *Opaque)
{
  auto *Self = static_cast<SLIRP_BACKEND *> (Opaque);
  if (Self->mFrames.size () < kSlirpQueueLimit) {
    const UINT8 *Bytes = static_cast<const UINT8 *> (Buffer);
    Self->mFrames.emplace_back (Bytes, Bytes + Size);
  }
  return (ssize_t)Size;
}

void SlirpGuestError (const char *Message, void *) { DebugLog ("net: user network: %s", Message); }
int64_t SlirpClock (void *) { return SLIRP_BACKEND::Now (); }

void *
SlirpTimerNewOpaque (SlirpTimerId Id, void *CbOpaque, void *Opaque)
{
  auto *Self = static_cast<SLIRP_BACKEND *> (Opaque);
  Self->mTimers.push_back ({ Id, CbOpaque });
  return &Self->mTimers.back ();
}

void
SlirpTimerFree (void *Timer, void *Opaque)
{
  auto *Self = static_cast<SLIRP_BACKEND *> (Opaque);
  Self->mTimers.remove_if ([Timer] (const SLIRP_BACKEND::TIMER &Each) { return &Each == Timer; });
}

void
SlirpTimerMod (void *Timer, int64_t ExpireMs, void *)
{
  static_cast<SLIRP_BACKEND::TIMER *> (Timer)->Expire = ExpireMs * 1000000LL;
}

void SlirpRegisterPollFd (int, void *) {}
void SlirpUnregisterPollFd (int, void *) {}
void SlirpNotify (void *) {}

}  // namespace

std::unique_ptr<NIC_BACKEND>
SlirpBackendOpen (std::string &Error)
{
  if (!SlirpLibraryLoad (Error)) {
    return nullptr;
  }
  auto         Backend = std::make_unique<SLIRP_BACKEND> ();
  SlirpConfig  Config  = {};
  Config.version       = 4;
  Config.restricted    = 1;
  Config.in_enabled    = true;
  inet_pton (AF_INET, "127.10.0.0", &Config.vnetwork);
  inet_pton (AF_INET, "255.255.255.0", &Config.vnetmask);
  inet_pton (AF_INET, "127.10.0.2", &Config.vhost);
  inet_pton (AF_INET, "127.10.0.15", &Config.vdhcp_start);
  inet_pton (AF_INET, "127.10.0.3", &Config.vnameserver);
  Config.in6_enabled           = false;
  Config.vhostname             = "hostfw";
  Config.if_mtu                = kNicMtu;
  Config.if_mru                = kNicMtu;
  Config.disable_host_loopback = false;
  Config.disable_dns           = true;
  static const SlirpCb Callbacks = {
    .send_packet        = SlirpSendPacket,
    .guest_error        = SlirpGuestError,
    .clock_get_ns       = SlirpClock,
    .timer_new          = nullptr,
    .timer_free         = SlirpTimerFree,
    .timer_mod          = SlirpTimerMod,
    .register_poll_fd   = SlirpRegisterPollFd,
    .unregister_poll_fd = SlirpUnregisterPollFd,
    .notify             = SlirpNotify,
    .init_completed     = nullptr,
    .timer_new_opaque   = SlirpTimerNewOpaque,
  };
  Backend->mSlirp = gSlirp.New (&Config, &Callbacks, Backend.get ());
  if (Backend->mSlirp == nullptr) {
    Error = "libslirp refused its configuration";
    return nullptr;
  }
  return Backend;
}

}  // namespace hostfw

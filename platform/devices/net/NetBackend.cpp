// The TAP back end: /dev/net/tun attached to an existing TAP device, opened from inside its
// network namespace (setns to /run/netns/NETNS and back), non-blocking. The media is present
// while the device is UP and has its carrier.
#include "devices/net/Net.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <linux/sockios.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hostfw {

namespace {

class TAP_BACKEND : public NIC_BACKEND {
public:
  TAP_BACKEND (int Fd, int Socket, const std::string &Name) : mFd (Fd), mSocket (Socket), mName (Name) {}
  ~TAP_BACKEND () override
  {
    close (mFd);
    close (mSocket);
  }

  bool Send (const UINT8 *Frame, size_t Size) override
  {
    ssize_t Written = write (mFd, Frame, Size);
    return Written == (ssize_t)Size;
  }

  bool Receive (std::vector<UINT8> &Frame) override
  {
    Frame.resize (65536);
    ssize_t Got = read (mFd, Frame.data (), Frame.size ());
    if (Got < 0) {
      Frame.clear ();
      return false;
    }
    Frame.resize ((size_t)Got);
    return true;
  }

  bool MediaPresent () override
  {
    struct ifreq Request = {};
    strncpy (Request.ifr_name, mName.c_str (), IFNAMSIZ - 1);
    if (ioctl (mSocket, SIOCGIFFLAGS, &Request) != 0 || (Request.ifr_flags & IFF_UP) == 0) {
      return false;
    }
    // The carrier itself: RUNNING follows the operational state, which the kernel updates later
    // from a work queue, so a TAP just attached (or just let go by its peer) reads stale for a
    // while. RUNNING only where the device answers no link query.
    bool                 Running = (Request.ifr_flags & IFF_RUNNING) != 0;
    struct ethtool_value Link    = { .cmd = ETHTOOL_GLINK, .data = 0 };
    Request.ifr_data             = (char *)&Link;
    if (ioctl (mSocket, SIOCETHTOOL, &Request) == 0) {
      return Link.data != 0;
    }
    return Running;
  }

private:
  int         mFd;
  int         mSocket;   // in the TAP's namespace, for its flags
  std::string mName;
};

// Runs Open inside the namespace Netns (none: here), then comes back.
template <typename OPEN>
bool
InNamespace (const std::string &Netns, std::string &Error, OPEN Open)
{
  if (Netns.empty ()) {
    return Open ();
  }
  int Own = open ("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  int Their = open (("/run/netns/" + Netns).c_str (), O_RDONLY | O_CLOEXEC);
  if (Own < 0 || Their < 0) {
    Error = "no network namespace '" + Netns + "'";
    if (Own >= 0) close (Own);
    if (Their >= 0) close (Their);
    return false;
  }
  if (setns (Their, CLONE_NEWNET) != 0) {
    Error = "cannot enter network namespace '" + Netns + "': " + strerror (errno);
    close (Own);
    close (Their);
    return false;
  }
  bool Done = Open ();
  if (setns (Own, CLONE_NEWNET) != 0) {
    Fatal ("cannot return from network namespace '%s': %s", Netns.c_str (), strerror (errno));
  }
  close (Own);
  close (Their);
  return Done;
}

}  // namespace

std::unique_ptr<NIC_BACKEND>
TapBackendOpen (const std::string &Name, const std::string &Netns, std::string &Error)
{
  if (Name.empty () || Name.size () >= IFNAMSIZ) {
    Error = "a TAP device name of 1 to 15 characters";
    return nullptr;
  }
  int  Fd = -1, Socket = -1;
  bool Opened = InNamespace (Netns, Error, [&] {
    Socket = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) {
      Error = std::string ("no socket for the TAP's flags: ") + strerror (errno);
      return false;
    }
    // Only an existing device: attaching to a name that does not exist would make a new one.
    struct ifreq Probe = {};
    strncpy (Probe.ifr_name, Name.c_str (), IFNAMSIZ - 1);
    if (ioctl (Socket, SIOCGIFFLAGS, &Probe) != 0) {
      Error = "no TAP device '" + Name + "'" + (Netns.empty () ? std::string () : " in network namespace '" + Netns + "'");
      return false;
    }
    Fd = open ("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
      Error = std::string ("cannot open /dev/net/tun: ") + strerror (errno);
      return false;
    }
    struct ifreq Request = {};
    Request.ifr_flags    = IFF_TAP | IFF_NO_PI;
    strncpy (Request.ifr_name, Name.c_str (), IFNAMSIZ - 1);
    if (ioctl (Fd, TUNSETIFF, &Request) != 0) {
      Error = "cannot attach to TAP device '" + Name + "': " + strerror (errno);
      return false;
    }
    return true;
  });
  if (!Opened) {
    if (Fd >= 0) close (Fd);
    if (Socket >= 0) close (Socket);
    return nullptr;
  }
  return std::make_unique<TAP_BACKEND> (Fd, Socket, Name);
}

}  // namespace hostfw

// Shared pieces of the storage tests: a scratch host directory, a machine booted with --fs and
// --disk options, and small wrappers around the protocols.
#pragma once

#include "devices/storage/Storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include "devices/storage/StorageOptions.h"

namespace storagetest {

using namespace hostfw;

inline std::string
Narrow (const std::u16string &Text)
{
  std::string Result;
  UefiNameToHost (Text, &Result);
  return Result;
}

// A directory under /tmp that is removed again (write bits restored first).
class ScratchDirectory {
public:
  ScratchDirectory ()
  {
    char Template[] = "/tmp/hostfw-storage-XXXXXX";
    if (mkdtemp (Template) != nullptr) {
      Path = Template;
    }
  }
  ~ScratchDirectory ()
  {
    if (!Path.empty ()) {
      std::string Command = "chmod -R u+w '" + Path + "' 2>/dev/null; rm -rf '" + Path + "'";
      [[maybe_unused]] int Ignored = system (Command.c_str ());
    }
  }
  std::string operator/ (const std::string &Name) const { return Path + "/" + Name; }

  std::string Path;
};

inline void
WriteHostFile (const std::string &Path, const std::string &Content)
{
  std::ofstream Out (Path, std::ios::binary);
  Out << Content;
}

inline std::string
ReadHostFile (const std::string &Path)
{
  std::ifstream In (Path, std::ios::binary);
  return std::string (std::istreambuf_iterator<char> (In), std::istreambuf_iterator<char> ());
}

inline bool
HostExists (const std::string &Path)
{
  struct stat Stat;
  return lstat (Path.c_str (), &Stat) == 0;
}

// Boots a machine with the given storage options (strict, virtual clock) and installs storage.
inline void
BootMachine (const std::vector<std::string> &FileSystems, const std::vector<std::string> &Disks = {})
{
  Options Opts;
  Opts.Strict      = true;
  Opts.Clock       = ClockMode::Virtual;
  Opts.Device<StorageOptions> ().FileSystems = FileSystems;
  Opts.Device<StorageOptions> ().Disks       = Disks;
  CoreInitialize (Opts);
  StorageInstall ();
}

inline std::vector<EFI_HANDLE>
HandlesWith (EFI_GUID *Protocol)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Buffer  = nullptr;
  std::vector<EFI_HANDLE> Handles;
  if (BootServices ()->LocateHandleBuffer (ByProtocol, Protocol, nullptr, &Count, &Buffer) == EFI_SUCCESS) {
    Handles.assign (Buffer, Buffer + Count);
    BootServices ()->FreePool (Buffer);
  }
  return Handles;
}

template <typename Interface>
Interface *
ProtocolOf (EFI_HANDLE Handle, EFI_GUID *Protocol)
{
  VOID *Found = nullptr;
  if (BootServices ()->HandleProtocol (Handle, Protocol, &Found) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<Interface *> (Found);
}

// The nodes of a device path as (type, subtype, bytes) until the end node.
struct PathNode {
  UINT8              Type;
  UINT8              SubType;
  std::vector<UINT8> Bytes;
};

inline std::vector<PathNode>
PathNodes (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  std::vector<PathNode> Nodes;
  const auto           *Bytes = reinterpret_cast<const UINT8 *> (Path);
  for (int Guard = 0; Guard < 64; Guard++) {
    UINT16 Length = (UINT16)(Bytes[2] | Bytes[3] << 8);
    if (Bytes[0] == END_DEVICE_PATH_TYPE || Length < 4) {
      break;
    }
    Nodes.push_back ({ Bytes[0], Bytes[1], std::vector<UINT8> (Bytes, Bytes + Length) });
    Bytes += Length;
  }
  return Nodes;
}

inline HARDDRIVE_DEVICE_PATH
HardDriveNode (const PathNode &Node)
{
  HARDDRIVE_DEVICE_PATH HardDrive = {};
  memcpy (&HardDrive, Node.Bytes.data (), std::min (Node.Bytes.size (), sizeof (HardDrive)));
  return HardDrive;
}

}  // namespace storagetest

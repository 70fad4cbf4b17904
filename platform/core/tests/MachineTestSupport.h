// Shared pieces of the machine and image tests: a fresh strict machine per test whose fatal reports
// throw, the built test images, and UCS-2 helpers.
#pragma once

#include "core/Core.h"
#include "core/TestInputs.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace machinetest {

class MachineFixture : public ::testing::Test {
 protected:
  void SetUp () override { Boot (true); }

  void TearDown () override
  {
    hostfw::CoreTeardown ();
    hostfw::SetExitThrows (false);
  }

  // A new machine: strict or not, with any option changes of the test.
  void Boot (bool Strict, hostfw::Options Opts = hostfw::Options ())
  {
    hostfw::CoreTeardown ();
    Opts.Strict = Strict;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::SetExitThrows (true);
    BS = hostfw::BootServices ();
    ST = hostfw::SystemTable ();
    RT = hostfw::RuntimeServices ();
  }

  EFI_BOOT_SERVICES    *BS = nullptr;
  EFI_SYSTEM_TABLE     *ST = nullptr;
  EFI_RUNTIME_SERVICES *RT = nullptr;
};

// build/host/images/<Name>.efi, beside build/host/tests where the test runs from.
inline std::string
ImagePath (const std::string &Name)
{
  char    Path[PATH_MAX];
  ssize_t Length = readlink ("/proc/self/exe", Path, sizeof (Path) - 1);
  std::string Program (Path, Length > 0 ? (size_t)Length : 0);
  return Program.substr (0, Program.find_last_of ('/')) + "/../images/" + Name + ".efi";
}

inline std::vector<UINT8>
ReadHostFile (const std::string &Path)
{
  hostfw::TestInputFile (Path);   // what the test reads itself is an input of it too
  std::ifstream      Stream (Path, std::ios::binary | std::ios::ate);
  std::vector<UINT8> Bytes (Stream ? (size_t)Stream.tellg () : 0);
  Stream.seekg (0);
  Stream.read ((char *)Bytes.data (), (std::streamsize)Bytes.size ());
  return Bytes;
}

inline std::vector<UINT8>
ImageBytes (const std::string &Name)
{
  std::vector<UINT8> Bytes = ReadHostFile (ImagePath (Name));
  EXPECT_FALSE (Bytes.empty ()) << "test image " << Name << " missing: build the tree first";
  return Bytes;
}

inline std::u16string
Wide (const std::string &Text)
{
  return std::u16string (Text.begin (), Text.end ());
}

inline std::string
Narrow (const CHAR16 *Text, size_t MaxCharacters = 4096)
{
  std::string Result;
  for (size_t Index = 0; Text != nullptr && Index < MaxCharacters && Text[Index] != 0; Index++) {
    Result.push_back (Text[Index] < 0x80 ? (char)Text[Index] : '?');
  }
  return Result;
}

// Reference CRC-32 (IEEE 802.3, reflected), bit by bit.
inline UINT32
ReferenceCrc32 (const void *Data, size_t Size)
{
  UINT32       Crc   = 0xFFFFFFFFu;
  const UINT8 *Bytes = (const UINT8 *)Data;
  for (size_t Index = 0; Index < Size; Index++) {
    Crc ^= Bytes[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
  }
  return ~Crc;
}

}  // namespace machinetest

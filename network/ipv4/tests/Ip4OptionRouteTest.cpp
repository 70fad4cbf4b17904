// Option validity and copy, station addresses, and the route table with its cache.
#include <network/ipv4/Ip4Impl.h>

#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

// Checks the option, station address and route functions directly, without starting a driver or a
// child. Each test gets a fresh strict host core with a virtual clock and the firmware globals
// set, which the code under test needs for its pool and tables. Most tests walk a table of cases
// and print the failing case. The route tests build their own tables and release every entry and
// table they obtain.
class Ip4UnitTest : public ::testing::Test {
protected:
  void SetUp () override {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
  }
  void TearDown () override {
    hostfw::CoreTeardown ();
    // The three globals are cleared once the core is gone, so that a late use meets a null pointer
    // instead of tables of the old core.
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }
};

// The pointer byte counts from 1 at the option's type, so the first address sits at 4. With length
// 7 that address fills bytes 4 to 7, and pointer 8 means the route is used up. A source route must
// therefore start at 4 when sent and stand at 8 when received, which is why the same bytes change
// their verdict with Received.
TEST_F (Ip4UnitTest, OptionsValidity) {
  struct {
    Bytes       Options;
    bool        Received;
    bool        Valid;
    const char *Why;
  } const Cases[] = {
    { { 0x01, 0x01, 0x00, 0x00 }, true, true, "two NOPs, EOP, padding" },
    { { 0x07, 0x02, 0x04, 0x00 }, true, false, "record route of length 2" },
    { { 0x07, 0x07, 0x04, 0, 0, 0, 0, 0x00 }, true, true, "record route with room for one address" },
    { { 0x07, 0x07, 0x05, 0, 0, 0, 0, 0x00 }, true, false, "pointer not a multiple of 4" },
    { { 0x83, 0x07, 0x04, 1, 2, 3, 4, 0x00 }, false, true, "loose source route sent with pointer 4" },
    { { 0x83, 0x07, 0x04, 1, 2, 3, 4, 0x00 }, true, false, "the same received before its end" },
    { { 0x83, 0x07, 0x08, 1, 2, 3, 4, 0x00 }, true, true, "received with the pointer past the last address" },
    { { 0x89, 0x07, 0x08, 1, 2, 3, 4, 0x00 }, false, false, "strict source route sent with pointer 8" },
    { { 0x44, 0x01, 0x00, 0x00 }, true, false, "other option shorter than 2" },
    { { 0x44, 0x08, 0x00, 0x00 }, true, false, "other option longer than the options" },
    { { 0x94, 0x04, 0x00, 0x00 }, false, true, "router alert" },
    { { 0x01, 0x07 }, true, false, "record route cut after its type" },
    { { 0x01, 0x01, 0x01, 0x94 }, true, false, "an option's type as the last byte" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (Ip4OptionsValid (Case.Options.data (), (UINT32)Case.Options.size (), Case.Received), Case.Valid)
      << Case.Why;
  }
}

// The copied flag is the top bit of the type: 0x94 has it and 0x44 has not. A later fragment takes
// only flagged options, while the first takes them all. The result is filled up to a multiple of
// 4, so the 3-byte option comes out as 4 bytes.
TEST_F (Ip4UnitTest, OptionsCopiedPerFragment) {
  struct {
    Bytes       Options;
    bool        First;
    Bytes       Expected;
    const char *Why;
  } const Cases[] = {
    { { 0x44, 0x03, 0x00 }, false, {}, "copied flag clear: not in a later fragment" },
    { { 0x44, 0x03, 0x00 }, true, { 0x44, 0x03, 0x00, 0x00 }, "first fragment: option and EOP" },
    { { 0x94, 0x04, 0x00, 0x00 }, false, { 0x94, 0x04, 0x00, 0x00 }, "copied flag set: every fragment" },
    { { 0x07, 0x07, 0x04, 0, 0, 0, 0, 0x94, 0x04, 0, 0 }, false, { 0x94, 0x04, 0, 0 }, "only the copied one" },
    { { 0x01, 0x00, 0x44, 0x03 }, true, { 0x01, 0x00, 0x00, 0x00 }, "EOP ends the walk" },
  };
  for (const auto &Case : Cases) {
    UINT8  Buffer[40];
    // Length goes in as the room in Buffer and comes back as the bytes written, so it is set again
    // for each case.
    UINT32 Length = sizeof (Buffer);
    ASSERT_EQ (Ip4CopyOptions (Case.Options.data (), (UINT32)Case.Options.size (), Case.First, Buffer, &Length),
               EFI_SUCCESS) << Case.Why;
    EXPECT_EQ (Bytes (Buffer, Buffer + Length), Case.Expected) << Case.Why;
  }
  UINT8  Small[2];
  UINT32 Length = sizeof (Small);
  const UINT8 Option[] = { 0x94, 0x04, 0x00, 0x00 };
  EXPECT_EQ (Ip4CopyOptions (Option, 4, TRUE, Small, &Length), EFI_BUFFER_TOO_SMALL);
  // On a short buffer Length reports the size needed, 4 here, and not the 2 that were offered.
  EXPECT_EQ (Length, 4u);
}

TEST_F (Ip4UnitTest, ValidStations) {
  struct {
    UINT32 Address, Mask;
    bool   Valid;
  } const Cases[] = {
    { 0x0A000005, 0xFF000000, true },    // 10.0.0.5/8
    { 0x0A000000, 0xFF000000, false },   // the subnet itself
    { 0xE0000005, 0xFF000000, false },   // class D
    { 0x0A000005, 0xFF00FF00, false },   // non-contiguous mask
    { 0, 0, true },                      // where DHCP starts
    { 0x0A000005, 0, false },
    { 0x0A0000FF, 0xFFFFFF00, false },   // subnet broadcast
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (Ip4IsValidStation (Case.Address, Case.Mask), Case.Valid) << std::hex << Case.Address << "/" << Case.Mask;
  }
}

// Lookup from the child's table also covers the chained service table, and the longest prefix wins
// wherever it is found. A route with gateway 0 is direct, so its next hop is the destination
// itself.
TEST_F (Ip4UnitTest, RoutesByPrefixAndChain) {
  Ip4RouteTable *Service = Ip4NewRouteTable ();
  Ip4RouteTable *Child   = Ip4NewRouteTable ();
  ASSERT_NE (Service, nullptr);
  ASSERT_NE (Child, nullptr);
  EXPECT_EQ (Ip4InsertRoute (Service, 0x0A000000, 0xFF000000, 0), EFI_SUCCESS);
  // The same route a second time is refused and leaves the count at 1.
  EXPECT_EQ (Ip4InsertRoute (Service, 0x0A000000, 0xFF000000, 0), EFI_ACCESS_DENIED);
  EXPECT_EQ (Service->TotalNum, 1u);
  EXPECT_EQ (Ip4InsertRoute (Service, 0xC0A80100, 0xFFFFFF00, 0), EFI_SUCCESS);
  EXPECT_EQ (Ip4InsertRoute (Child, 0, 0, 0x0A000001), EFI_SUCCESS);
  Child->Next = Service;

  struct {
    UINT32 Dest, NextHop;
  } const Cases[] = {
    { 0xC0A80107, 0xC0A80107 },   // the service's /24 beats the child's default route
    { 0x0A0A0A0A, 0x0A0A0A0A },   // the /8, direct
    { 0x08080808, 0x0A000001 },   // elsewhere: the gateway
  };
  for (const auto &Case : Cases) {
    Ip4CacheEntry *Entry = Ip4ResolveNextHop (Child, Case.Dest, 0x0A000002, 0xFF000000, FALSE);
    ASSERT_NE (Entry, nullptr) << std::hex << Case.Dest;
    EXPECT_EQ (Entry->NextHop, Case.NextHop) << std::hex << Case.Dest;
    // Each entry that was resolved is handed back with a release, while the table keeps its own
    // cached one.
    Ip4ReleaseCacheEntry (Entry);
  }
  // Removing the gateway route drops the cached next hops through it.
  EXPECT_EQ (Ip4RemoveRoute (Child, 0, 0, 0x0A000001), EFI_SUCCESS);
  EXPECT_EQ (Ip4RemoveRoute (Child, 0, 0, 0x0A000001), EFI_NOT_FOUND);
  EXPECT_EQ (Ip4LookupCache (Child, 0x08080808, 0x0A000002), nullptr);
  EXPECT_EQ (Ip4ResolveNextHop (Child, 0x08080808, 0x0A000002, 0xFF000000, FALSE), nullptr);
  // A host-only mask with AlwaysTryDest resolves to the destination itself.
  Ip4CacheEntry *Self = Ip4ResolveNextHop (Child, 0x08080808, 0x0A000002, 0xFFFFFFFF, TRUE);
  ASSERT_NE (Self, nullptr);
  EXPECT_EQ (Self->NextHop, 0x08080808u);
  Ip4ReleaseCacheEntry (Self);
  Ip4ReleaseRouteTable (Child);
  Ip4ReleaseRouteTable (Service);
}

// Resolves 64 destinations that fall into one bucket, one more than it keeps. The first is never
// used again, so it is the one pushed out.
TEST_F (Ip4UnitTest, CacheBucketKeepsTheSixtyThreeMostRecent) {
  Ip4RouteTable *Table = Ip4NewRouteTable ();
  // The default route makes every destination below resolvable, so each call adds a cache entry.
  ASSERT_EQ (Ip4InsertRoute (Table, 0, 0, 0x0A000001), EFI_SUCCESS);
  // Destinations 31 apart share a bucket for one source.
  for (UINT32 Index = 0; Index < 64; Index++) {
    Ip4CacheEntry *Entry = Ip4ResolveNextHop (Table, 0x08000000 + Index * 31, 0, 0xFF000000, FALSE);
    ASSERT_NE (Entry, nullptr);
    Ip4ReleaseCacheEntry (Entry);
  }
  UINT32 Count = 0;
  LIST_ENTRY *Entry;
  // With source 0 the bucket follows from the destination alone. Adding a multiple of 31 leaves
  // the remainder unchanged, so all 64 entries were put in this list.
  IP4_LIST_FOR_EACH (Entry, &Table->Cache[0x08000000 % 31]) {
    Count++;
  }
  EXPECT_EQ (Count, 63u);
  EXPECT_EQ (Ip4LookupCache (Table, 0x08000000, 0), nullptr) << "the least recently used one goes";
  Ip4ReleaseRouteTable (Table);
}

}   // namespace

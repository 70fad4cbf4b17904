// The map, address tests and text, hexadecimal text, lists and language tables.
#include <network/lib/NetLib.h>
#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "FakeUefi.h"

#include <cstring>
#include <string>

// Exercises the network library's key and value map, IPv4 and IPv6 address functions, hexadecimal
// printing, linked lists and language table release. The address and hexadecimal checks run from
// tables: a row holds an input and the result it must give, and one loop makes the calls. The map
// test is a single sequence in which later counts depend on earlier appends and drops, so its
// steps cannot be reordered. The map test also makes allocations fail through the fixture's fake
// boot environment.
const CHAR8 *const gEfiCallerBaseName = "NetUtilityTest";

namespace {

using fakeuefi::FakeUefiTest;
using fakeuefi::Uefi;

class NetUtilityTest : public FakeUefiTest {};

// Packs a small number into a pointer, so that the map can be filled without real objects. These
// pointers are compared or cast back, not followed.
VOID *Key (UINTN Value) { return (VOID *)Value; }

// Counts every call through Arg, a UINTN, including those that drop. Item is not touched after
// NetMapDropItem, because the map may then use its storage again.
EFI_STATUS EFIAPI DropOdd (NetMap *Map, NetMapItem *Item, VOID *Arg) {
  if (((UINTN)Item->Key & 1) != 0) {
    NetMapDropItem (Map, Item);
  }
  *(UINTN *)Arg += 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StopAtThree (NetMap *Map, NetMapItem *Item, VOID *Arg) {
  *(UINTN *)Arg += 1;
  return ((UINTN)Item->Key == 3) ? EFI_ABORTED : EFI_SUCCESS;
}

TEST_F (NetUtilityTest, MapKeepsOrderAndReusesDroppedItems) {
  NetMap Map;
  NetMapSetup (&Map);
  EXPECT_TRUE (NetMapIsVacant (&Map));
  for (UINTN Value = 1; Value <= 5; Value++) {
    ASSERT_EQ (NetMapAppend (&Map, Key (Value), Key (Value * 10)), EFI_SUCCESS);
  }
  EXPECT_EQ (Map.Count, 5u);
  NetMapItem *Third = NetMapLookupKey (&Map, Key (3));
  ASSERT_NE (Third, nullptr);
  EXPECT_EQ (Third->Value, Key (30));
  EXPECT_EQ (NetMapLookupKey (&Map, Key (9)), nullptr);
  EXPECT_EQ (NetMapDropItem (&Map, Third), Key (3));
  ASSERT_EQ (NetMapAppend (&Map, Key (6), Key (60)), EFI_SUCCESS);
  EXPECT_EQ (NetMapLookupKey (&Map, Key (6)), Third);   // the dropped item's storage again

  // The callback may drop the item it is given; an error stops the walk.
  UINTN Calls = 0;
  // The map now holds 1, 2, 4, 5 and 6. The walk must reach all five although 1 and 5 are dropped
  // on the way, so it cannot depend on an item after its callback has run.
  EXPECT_EQ (NetMapForEach (&Map, DropOdd, &Calls), EFI_SUCCESS);
  EXPECT_EQ (Calls, 5u);
  EXPECT_EQ (Map.Count, 3u);   // 2, 4 and 6 stay
  Calls = 0;
  // Key 3 joins at the tail, behind 2, 4 and 6. The walk therefore stops on its fourth call, which
  // equals Map.Count; a place further forward would give a smaller count.
  NetMapAppend (&Map, Key (3), NULL);
  EXPECT_EQ (NetMapForEach (&Map, StopAtThree, &Calls), EFI_ABORTED);
  EXPECT_EQ (Calls, Map.Count);
  NetMapRelease (&Map);
  EXPECT_EQ (Map.Count, 0u);

  // Only when not even one item can be had is the append refused.
  NetMapSetup (&Map);
  // One more allocation succeeds and later ones fail. The first append gets its item from that
  // one; the second finds neither memory nor a dropped item to reuse.
  Uefi ().FailAllocationsFrom = Uefi ().Allocations + 1;
  EXPECT_EQ (NetMapAppend (&Map, Key (1), NULL), EFI_SUCCESS);
  EXPECT_EQ (NetMapAppend (&Map, Key (2), NULL), EFI_OUT_OF_RESOURCES);
  Uefi ().FailAllocationsFrom = SIZE_MAX;
  NetMapRelease (&Map);
}

TEST_F (NetUtilityTest, AddressClassesMasksAndHostAddresses) {
  // The class follows from the leading bits: 0x0A starts with 0, 0xAC with 10, 0xC0 with 110, 0xE0
  // with 1110 and 0xF0 with 1111.
  EXPECT_EQ (NetIp4AddressClass (0x0A000001), IP4_ADDR_CLASSA);
  EXPECT_EQ (NetIp4AddressClass (0xAC100001), IP4_ADDR_CLASSB);
  EXPECT_EQ (NetIp4AddressClass (0xC0A80001), IP4_ADDR_CLASSC);
  EXPECT_EQ (NetIp4AddressClass (0xE0000001), IP4_ADDR_CLASSD);
  EXPECT_EQ (NetIp4AddressClass (0xF0000001), IP4_ADDR_CLASSE);
  EXPECT_EQ (NetMaskToPrefixLength (0xFFFFFF00), 24);
  // A mask with a gap has no prefix length; 33, one above the longest real one, reports that.
  EXPECT_EQ (NetMaskToPrefixLength (0xFF00FF00), 33);
  EXPECT_EQ (NetMaskToPrefixLength (0), 0);
  EXPECT_EQ (NetMaskToPrefixLength (0xFFFFFFFF), 32);

  struct {
    UINT32  Ip, Mask;
    BOOLEAN Host;
  } const Cases[] = {
    { 0x0A0000FF, 0xFFFFFF00, FALSE },   // broadcast of its subnet
    { 0x0A0000FF, 0xFFFFFFFE, TRUE },    // /31: no broadcast address
    { 0x0A000000, 0xFFFFFF00, FALSE },   // the network itself
    { 0x0A000001, 0xFFFFFF00, TRUE },
    { 0x0A000001, 0xFF00FF00, TRUE },    // non-contiguous mask
    { 0x00000000, 0xFFFFFFFF, FALSE },
    { 0xFFFFFFFF, 0xFFFFFF00, FALSE },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (NetIp4IsHostAddress (Case.Ip, Case.Mask), Case.Host) << std::hex << Case.Ip << "/" << Case.Mask;
  }
}

TEST_F (NetUtilityTest, AddressText) {
  struct {
    const char *Text;
    BOOLEAN     Valid;
    UINT8       Bytes[4];
  } const Ip4Cases[] = {
    { "192.168.0.1", TRUE, { 192, 168, 0, 1 } },
    { "0.0.0.0", TRUE, { 0, 0, 0, 0 } },
    { "255.255.255.255", TRUE, { 255, 255, 255, 255 } },
    { "192.168.0.256", FALSE, {} },
    { "1.2.3.4.5", FALSE, {} },
    { "1.2.3", FALSE, {} },
    { "1.2.3.4 ", FALSE, {} },
    { "1..2.3", FALSE, {} },
    { "0001.2.3.4", FALSE, {} },
    { "", FALSE, {} },
  };
  for (const auto &Case : Ip4Cases) {
    EFI_IPv4_ADDRESS Address = {};
    EXPECT_EQ (NetLibAsciiStrToIp4 (Case.Text, &Address), Case.Valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER) << Case.Text;
    if (Case.Valid) {
      EXPECT_EQ (memcmp (Address.Addr, Case.Bytes, 4), 0) << Case.Text;
    }
  }
  // The refused rows each break one rule: too many groups, too few without "::", two "::", a lone
  // colon at the start or end, five digits in a group, a prefix length, a letter past f, and seven
  // groups plus a dotted part, which would need 14 + 4 = 18 bytes.
  struct {
    const char *Text;
    BOOLEAN     Valid;
    const char *Hex;   // the 16 bytes
  } const Ip6Cases[] = {
    { "::", TRUE, "00000000000000000000000000000000" },
    { "::1", TRUE, "00000000000000000000000000000001" },
    { "fe80::1", TRUE, "fe800000000000000000000000000001" },
    { "2001:db8:0:0:1:0:0:1", TRUE, "20010db8000000000001000000000001" },
    { "1::", TRUE, "00010000000000000000000000000000" },
    { "::ffff:127.10.0.1", TRUE, "00000000000000000000ffff7f0a0001" },
    { "1:2:3:4:5:6:7:8", TRUE, "00010002000300040005000600070008" },
    { "1:2:3:4:5:6:7:8:9", FALSE, nullptr },
    { "1:2:3:4:5:6:7", FALSE, nullptr },
    { "1::2::3", FALSE, nullptr },
    { ":1::2", FALSE, nullptr },
    { "1:", FALSE, nullptr },
    { "12345::", FALSE, nullptr },
    { "fe80::1/64", FALSE, nullptr },
    { "g::1", FALSE, nullptr },
    { "1:2:3:4:5:6:7:1.2.3.4", FALSE, nullptr },
  };
  for (const auto &Case : Ip6Cases) {
    EFI_IPv6_ADDRESS Address = {};
    EXPECT_EQ (NetLibAsciiStrToIp6 (Case.Text, &Address), Case.Valid ? EFI_SUCCESS : EFI_INVALID_PARAMETER) << Case.Text;
    if (Case.Valid) {
      // Room for 32 digits and a terminator. Each snprintf ends its pair with a terminator that
      // the next pair overwrites; the last one lands in Hex[32].
      char Hex[33] = {};
      for (int Index = 0; Index < 16; Index++) {
        snprintf (Hex + 2 * Index, 3, "%02x", Address.Addr[Index]);
      }
      EXPECT_STREQ (Hex, Case.Hex) << Case.Text;
    }
  }
}

TEST_F (NetUtilityTest, HexadecimalText) {
  CHAR16 Buffer[40];
  // Size counts bytes and a CHAR16 takes two: "0005" with its terminator needs 10, so 8 is too
  // small. A Width of 0 prints as many digits as the value needs, at least one. The row with Size
  // 2000002 claims more than the 80 bytes Buffer has, so it relies on the call refusing before it
  // writes.
  struct {
    UINT64         Value;
    UINTN          Width;
    UINTN          Size;
    EFI_STATUS     Status;
    const char16_t *Text;
  } const Cases[] = {
    { 0x5, 4, sizeof (Buffer), EFI_SUCCESS, u"0005" },
    { 0xABC, 0, sizeof (Buffer), EFI_SUCCESS, u"ABC" },
    { 0, 0, sizeof (Buffer), EFI_SUCCESS, u"0" },
    { 0x12345, 2, sizeof (Buffer), EFI_SUCCESS, u"12" },   // only the first Width digits
    { 0xFFFFFFFFFFFFFFFF, 16, sizeof (Buffer), EFI_SUCCESS, u"FFFFFFFFFFFFFFFF" },
    { 0x5, 4, 8, EFI_BUFFER_TOO_SMALL, nullptr },
    { 0x5, 4, 10, EFI_SUCCESS, u"0005" },
    { 0x5, 38, sizeof (Buffer), EFI_INVALID_PARAMETER, nullptr },
    { 0x5, 4, 2000002, EFI_INVALID_PARAMETER, nullptr },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (UnicodeHexToStringS (Buffer, Case.Size, Case.Value, Case.Width), Case.Status) << Case.Value;
    if (Case.Text != nullptr) {
      EXPECT_EQ (std::u16string ((char16_t *)Buffer), std::u16string (Case.Text));
    }
  }
  EXPECT_EQ (UnicodeHexToStringS (NULL, 10, 1, 0), EFI_INVALID_PARAMETER);
}

TEST_F (NetUtilityTest, ListsAndLanguageTables) {
  LIST_ENTRY Head, A, B, C;
  InitializeListHead (&Head);
  EXPECT_EQ (NetListRemoveHead (&Head), nullptr);
  InsertTailList (&Head, &A);
  InsertTailList (&Head, &C);
  NetListLinkBefore (&C, &B);
  EXPECT_EQ (Head.ForwardLink, &A);
  EXPECT_EQ (A.ForwardLink, &B);
  EXPECT_EQ (B.ForwardLink, &C);
  EXPECT_EQ (C.BackLink, &B);
  EXPECT_EQ (NetListRemoveHead (&Head), &A);
  EXPECT_EQ (A.ForwardLink, nullptr);
  EXPECT_EQ (Head.ForwardLink, &B);

  EXPECT_EQ (FreeLanguageStringTable (NULL), EFI_SUCCESS);
  // Three zeroed entries, two of them filled: the third, with its NULL language, ends the table.
  // The table, the languages and the one string are separate pool allocations, and all of them
  // must be freed.
  auto *Table = (EFI_UNICODE_STRING_TABLE *)AllocateZeroPool (3 * sizeof (EFI_UNICODE_STRING_TABLE));
  Table[0] = { (CHAR8 *)AllocateCopyPool (6, "en-US"), (CHAR16 *)AllocateCopyPool (4, u"A") };
  Table[1] = { (CHAR8 *)AllocateCopyPool (6, "fr-FR"), NULL };
  EXPECT_EQ (FreeLanguageStringTable (Table), EFI_SUCCESS);   // the fixture checks nothing is left
}

}  // namespace

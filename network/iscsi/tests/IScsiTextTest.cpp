// Text keys and the text conversions: key lists over received segments, iSCSI names, LUN texts,
// hexadecimal CHAP values, prefix lengths, MAC texts, and the CHAP digest against OpenSSL's own.
#include <network/iscsi/IScsiImpl.h>

#include <openssl/evp.h>
#include <support/base/MemoryAllocationLib.h>

#include "FakeUefi.h"

#include <cstring>
#include <string>
#include <vector>

// A namespace-scope const has internal linkage in C++, so this extern declaration must come before
// the definition. Without it, code in other translation units that refers to gEfiCallerBaseName
// would fail to link.
extern const CHAR8 *const gEfiCallerBaseName;
const CHAR8 *const gEfiCallerBaseName = "IScsiTextTest";

namespace {

using fakeuefi::FakeUefiTest;
class IScsiTextTest : public FakeUefiTest {};

TEST_F (IScsiTextTest, KeyLists) {
  // Data is built with explicit lengths because the pairs contain NULs, at which a plain literal
  // conversion would stop. The first case is 10 bytes: four for A=1 and its NUL, six for B=two and
  // its NUL.
  struct CASE {
    std::string Data;
    INTN        Pairs;   // -1: refused
  } Cases[] = {
    { std::string ("A=1\0B=two\0", 10), 2 },
    { std::string ("", 0), 0 },
    { std::string ("A=1\0B", 5), -1 },        // last pair without '='
    { std::string ("A=1\0B=2", 7), -1 },      // last value without its NUL
    { std::string ("=\0", 2), 1 },            // empty key and value
    { std::string ("A==\0", 4), 1 },          // the value keeps the second '='
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Data);
    // The bytes are copied because a std::string keeps a NUL right behind its contents. Parsed in
    // place, the unterminated B=2 could pick up that NUL and look complete; here it runs into '!'
    // instead.
    std::vector<CHAR8> Data (Case.Data.begin (), Case.Data.end ());
    Data.push_back ('!');   // a byte past the segment that parsing must not reach
    LIST_ENTRY *List = IScsiParseKeys (Data.data (), (UINT32)Case.Data.size ());
    if (Case.Pairs < 0) {
      EXPECT_EQ (List, nullptr);
      continue;
    }
    // An empty segment still yields a list, with no entries in it. Null is kept for refused input,
    // so the two outcomes stay distinct.
    ASSERT_NE (List, nullptr);
    INTN Count = 0;
    // The list is circular and its head carries no pair, so the walk starts at the head's
    // successor and ends on returning to the head. An empty list counts 0.
    for (LIST_ENTRY *Entry = List->ForwardLink; Entry != List; Entry = Entry->ForwardLink) {
      Count++;
    }
    EXPECT_EQ (Count, Case.Pairs);
    EXPECT_EQ (Data.back (), '!');
    IScsiFreeKeys (List);
  }
  CHAR8 Twice[] = "K=1\0K=2\0";
  // The length 8 covers both pairs with their NULs and leaves out the extra NUL that the compiler
  // appends to the literal.
  LIST_ENTRY *List = IScsiParseKeys (Twice, 8);
  ASSERT_NE (List, nullptr);
  // Taking a key consumes one pair. Duplicates therefore come out in the order received, and the
  // third request for K finds nothing.
  EXPECT_STREQ (IScsiTakeKey (List, "K"), "1");
  EXPECT_STREQ (IScsiTakeKey (List, "K"), "2");
  EXPECT_EQ (IScsiTakeKey (List, "K"), nullptr);
  EXPECT_EQ (IScsiTakeKey (List, "k"), nullptr);
  IScsiFreeKeys (List);
}

TEST_F (IScsiTextTest, Numbers) {
  // Max is inclusive: with a limit of 3600, "3600" passes and "3601" is refused. The whole text
  // must be a number, so an empty text, a bare "0x" and trailing letters are refused too.
  struct CASE {
    const char *Text;
    UINT64      Max;
    BOOLEAN     Ok;
    UINT64      Value;
  } Cases[] = {
    { "3600", 3600, TRUE, 3600 }, { "3601", 3600, FALSE, 0 }, { "0x10", 65535, TRUE, 16 }, { "0X1f", 255, TRUE, 31 },
    { "", 10, FALSE, 0 }, { "0x", 10, FALSE, 0 }, { "12a", 1000, FALSE, 0 }, { "99999999999999999999", MAX_UINT32, FALSE, 0 },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Text);
    UINT64 Value = 0;
    EXPECT_EQ (IScsiParseNumberMax (Case.Text, Case.Max, &Value), Case.Ok);
    if (Case.Ok) {
      EXPECT_EQ (Value, Case.Value);
    }
  }
  // Unlike IScsiParseNumberMax, this variant has no status and stops at the first character that
  // is no digit: "42abc" gives 42, where the strict parser refuses "12a".
  EXPECT_EQ (IScsiParseNumber ("0x10"), 16u);
  EXPECT_EQ (IScsiParseNumber ("42abc"), 42u);
}

TEST_F (IScsiTextTest, Names) {
  struct CASE {
    const char *Name;
    EFI_STATUS  Expected;
    const char *Normalised;
  } Cases[] = {
    { "IQN.2001-04.EXAMPLE:Disk", EFI_SUCCESS, "iqn.2001-04.example:disk" },
    { "iqn.", EFI_SUCCESS, "iqn." },
    { "eui.02004567A425678D", EFI_PROTOCOL_ERROR, nullptr },
    { "iqn.a b", EFI_PROTOCOL_ERROR, nullptr },
    { "iq", EFI_PROTOCOL_ERROR, nullptr },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // The check lower-cases an accepted name in place, so it needs a writable copy rather than the
    // literal. The length passed leaves out the NUL.
    std::string Name = Case.Name;
    EXPECT_EQ (IScsiCheckName (Name.data (), Name.size ()), Case.Expected);
    if (Case.Normalised != nullptr) {
      EXPECT_EQ (Name, Case.Normalised);
    }
  }
}

TEST_F (IScsiTextTest, LunTexts) {
  // The eight bytes are read as four big-endian 16-bit groups, printed in hexadecimal without
  // leading zeros. Trailing zero groups are dropped, but those before a non-zero group stay: AB
  // CD, two zero groups and 00 01 become ABCD-0-0-1. An all-zero LUN still prints one "0".
  struct TO_TEXT {
    UINT8          Lun[8];
    const char16_t *Text;
  } ToText[] = {
    { { 0 }, u"0" },
    { { 0, 5, 0, 0, 0, 0, 0, 0 }, u"5" },
    { { 0, 1, 0, 2, 0, 0, 0, 0 }, u"1-2" },
    { { 0xAB, 0xCD, 0, 0, 0, 0, 0, 1 }, u"ABCD-0-0-1" },
  };
  for (const TO_TEXT &Case : ToText) {
    // Twenty characters fit the longest text exactly: four groups of four digits, three dashes and
    // the NUL. The size is passed in bytes, not characters.
    CHAR16 Text[20];
    ASSERT_EQ (IScsiLunToText (Case.Lun, Text, sizeof (Text)), EFI_SUCCESS);
    EXPECT_EQ (std::u16string ((const char16_t *)Text), Case.Text);
  }
  // At most four groups of one to four hexadecimal digits are accepted, in either case. A fifth
  // group, a fifth digit, an empty group or a trailing dash is refused.
  struct FROM_TEXT {
    const char *Text;
    EFI_STATUS  Expected;
    UINT8       Lun[8];
  } FromText[] = {
    { "1-2", EFI_SUCCESS, { 0, 1, 0, 2 } },
    { "abcd-0-0-1", EFI_SUCCESS, { 0xAB, 0xCD, 0, 0, 0, 0, 0, 1 } },
    { "0", EFI_SUCCESS, { 0 } },
    { "1-2-3-4-5", EFI_INVALID_PARAMETER, {} },
    { "12345", EFI_INVALID_PARAMETER, {} },
    { "1--2", EFI_INVALID_PARAMETER, {} },
    { "1-", EFI_INVALID_PARAMETER, {} },
    { "g", EFI_INVALID_PARAMETER, {} },
  };
  for (const FROM_TEXT &Case : FromText) {
    SCOPED_TRACE (Case.Text);
    UINT8 Lun[8];
    // The non-zero fill shows that the conversion clears the groups a short text leaves out: "1-2"
    // must give 0, 1, 0, 2 and then four zero bytes, not 0x77.
    std::memset (Lun, 0x77, sizeof (Lun));
    EXPECT_EQ (IScsiTextToLun (Case.Text, Lun), Case.Expected);
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_EQ (std::memcmp (Lun, Case.Lun, 8), 0);
    }
  }
}

TEST_F (IScsiTextTest, HexAndDigestTexts) {
  // Digits pair up from the left, and a digit left over becomes a byte of its own: 0A1 gives 0A,
  // 01. Conversion ends at the first non-hexadecimal character, so A1G2 gives only A1. The prefix
  // is optional.
  struct CASE {
    const char          *Text;
    UINT32               Capacity;
    EFI_STATUS           Expected;
    std::vector<UINT8>   Bytes;
  } Cases[] = {
    { "0x0A1", 16, EFI_SUCCESS, { 0x0A, 0x01 } },
    { "A1G2", 16, EFI_SUCCESS, { 0xA1 } },
    { "0Xab", 16, EFI_SUCCESS, { 0xAB } },
    { "0x112233", 2, EFI_BUFFER_TOO_SMALL, {} },   // more than the buffer holds: nothing written
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Text);
    // The extra byte lies past the stated capacity and must keep its 0xEE, which exposes a write
    // beyond the end.
    std::vector<UINT8> Bytes (Case.Capacity + 1, 0xEE);
    UINT32 Length = 99;
    EXPECT_EQ (IScsiHexTextToBytes (Bytes.data (), &Length, Case.Capacity, Case.Text), Case.Expected);
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_EQ (std::vector<UINT8> (Bytes.begin (), Bytes.begin () + Length), Case.Bytes);
    } else {
      EXPECT_EQ (Bytes[0], 0xEE);
    }
    EXPECT_EQ (Bytes[Case.Capacity], 0xEE);
  }
  UINT8  Digest[16] = { 0x01, 0xAB };
  CHAR8  Text[35];
  // Size goes in as the capacity and comes back as the need: 2 for the prefix, 32 digits and a NUL
  // make 35. The second call relies on the value the first one left there.
  UINT32 Size = 34;
  EXPECT_EQ (IScsiDigestToHexText (Digest, Text, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 35u);
  EXPECT_EQ (IScsiDigestToHexText (Digest, Text, &Size), EFI_SUCCESS);
  EXPECT_STREQ (Text, "0x01AB0000000000000000000000000000");
}

TEST_F (IScsiTextTest, ChapDigestIsMd5OverIdSecretChallenge) {
  const std::string Secret = "secret-twelve";
  // Only the low byte of the identifier enters the digest. 0x1FF checks this, since it must hash
  // as 0xFF.
  for (UINT32 Identifier : { 0u, 1u, 255u, 0x1FFu }) {
    std::vector<UINT8> Challenge (1024);
    for (size_t Index = 0; Index < Challenge.size (); Index++) {
      Challenge[Index] = (UINT8)(Index * 13 + Identifier);
    }
    UINT8 Ours[16];
    ASSERT_EQ (IScsiChapDigest (Identifier, (const UINT8 *)Secret.data (), Secret.size (), Challenge.data (),
                                Challenge.size (), Ours),
               EFI_SUCCESS);
    std::vector<UINT8> Input { (UINT8)Identifier };
    Input.insert (Input.end (), Secret.begin (), Secret.end ());
    Input.insert (Input.end (), Challenge.begin (), Challenge.end ());
    UINT8 Theirs[16];
    // The expected value comes from a one-shot MD5 over identifier byte, secret and challenge laid
    // end to end, so both order and boundaries must match.
    EVP_Digest (Input.data (), Input.size (), Theirs, nullptr, EVP_md5 (), nullptr);
    EXPECT_EQ (std::memcmp (Ours, Theirs, 16), 0) << Identifier;
  }
  EXPECT_EQ (IScsiChapDigest (1, (const UINT8 *)"x", 1, (const UINT8 *)"y", 1, nullptr), EFI_PROTOCOL_ERROR);
}

TEST_F (IScsiTextTest, PrefixLengthsAndMacTexts) {
  struct MASK {
    EFI_IPv4_ADDRESS Mask;
    UINT8            Prefix;
  } Masks[] = {
    { { { 255, 255, 255, 0 } }, 24 }, { { { 255, 0, 255, 0 } }, 0 }, { { { 0, 0, 0, 0 } }, 0 },
    { { { 255, 255, 255, 255 } }, 32 }, { { { 255, 255, 128, 0 } }, 17 },
  };
  for (const MASK &Case : Masks) {
    EXPECT_EQ (IScsiMaskPrefixLength (&Case.Mask), Case.Prefix);
  }
  EFI_MAC_ADDRESS Mac = { { 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E } };
  CHAR16 Text[32];
  // A non-zero third argument is appended as a backslash and four digits; zero leaves the suffix
  // out.
  ASSERT_EQ (IScsiMacToText (&Mac, 6, 5, Text, sizeof (Text)), EFI_SUCCESS);
  EXPECT_EQ (std::u16string ((const char16_t *)Text), u"00:1A:2B:3C:4D:5E\\0005");
  ASSERT_EQ (IScsiMacToText (&Mac, 6, 0, Text, sizeof (Text)), EFI_SUCCESS);
  EXPECT_EQ (std::u16string ((const char16_t *)Text), u"00:1A:2B:3C:4D:5E");
  // Ten bytes hold five characters, while the address alone needs 17 and a NUL, or 36 bytes.
  EXPECT_EQ (IScsiMacToText (&Mac, 6, 0, Text, 10), EFI_BUFFER_TOO_SMALL);
}

}   // namespace

namespace {

// Stands in for the SetVariable runtime service and copies the data into the fake's variable
// store. EFIAPI must match the service pointer's calling convention.
EFI_STATUS EFIAPI
StoreVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, UINTN DataSize, VOID *Data)
{
  EXPECT_EQ (Attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  fakeuefi::Uefi ().SetVariable ((const char16_t *)Name, *Guid, std::vector<UINT8> ((UINT8 *)Data, (UINT8 *)Data + DataSize));
  return EFI_SUCCESS;
}

TEST_F (IScsiTextTest, InitiatorNameProtocol) {
  fakeuefi::Uefi ().RuntimeServices.SetVariable = StoreVariable;
  EFI_ISCSI_INITIATOR_NAME_PROTOCOL *This = (EFI_ISCSI_INITIATOR_NAME_PROTOCOL *)&gIScsiInitiatorName;
  CHAR8 Buffer[240];
  UINTN Size = 0;
  // With no name stored yet, the missing variable is reported ahead of the zero-sized buffer.
  EXPECT_EQ (This->Get (This, &Size, Buffer), EFI_NOT_FOUND);
  std::strcpy (Buffer, "IQN.2000-01.A.B:HOST");
  // Sizes in this protocol include the NUL, so the 20-character name is passed as 21.
  Size = std::strlen (Buffer) + 1;
  ASSERT_EQ (This->Set (This, &Size, Buffer), EFI_SUCCESS);
  // An oversized request is cut back to the limit: 225 comes back as 224. The other refusals leave
  // the size alone. The last name is refused because its first NUL comes before the stated end.
  struct REFUSED {
    const char *Name;
    UINTN       Size;
    EFI_STATUS  Expected;
    UINTN       SizeAfter;
    size_t      Bytes;   // of Name, its NUL included
  } Refused[] = {
    { "iqn.a b", 8, EFI_PROTOCOL_ERROR, 8, 8 },
    { "eui.0123456789abcdef", 21, EFI_PROTOCOL_ERROR, 21, 21 },
    { "iqn.x", 225, EFI_INVALID_PARAMETER, 224, 6 },
    { "iqn.x\0y", 8, EFI_PROTOCOL_ERROR, 8, 8 },
  };
  for (const REFUSED &Case : Refused) {
    SCOPED_TRACE (Case.Name);
    std::memset (Buffer, 0, sizeof (Buffer));
    // Bytes is kept apart from Size because the 225-byte case claims far more than its literal
    // holds, and memcpy carries the inner NUL that strcpy would stop at.
    std::memcpy (Buffer, Case.Name, Case.Bytes);
    Size = Case.Size;
    EXPECT_EQ (This->Set (This, &Size, Buffer), Case.Expected);
    EXPECT_EQ (Size, Case.SizeAfter);
  }
  // A zero size asks for the length needed. The call stores 21 in Size, which the next Get then
  // uses as its capacity.
  Size = 0;
  EXPECT_EQ (This->Get (This, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 21u);
  EXPECT_EQ (This->Get (This, &Size, Buffer), EFI_SUCCESS);
  EXPECT_STREQ (Buffer, "iqn.2000-01.a.b:host");   // stored lower-cased, unchanged by the refusals
  EXPECT_EQ (This->Get (This, nullptr, Buffer), EFI_INVALID_PARAMETER);
}

}   // namespace

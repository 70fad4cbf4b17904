// The DHCPv6 information request and reply, and the DNS query and reply, against well-formed
// and hostile datagrams: every malformed one is refused without reading past its end.
#include "platform/net6/Dhcp6Message.h"
#include "platform/net6/Dns6Message.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Assembles DHCPv6 and DNS messages byte by byte and compares what the builders, checks and
// parsers make of them. Append16 is the base of the helpers: AppendOption and Reply use it for
// DHCPv6, Record and DnsReply for DNS. Check and Parse then hand a message to the code under test
// together with the fixed transaction id, client id or query name, so a case can differ from a
// good reply in a single respect. Expected bytes and offsets are mostly written out as numbers, so
// a change to a helper's layout shifts them. The last test damages good replies of both kinds at
// random.
const CHAR8 *const gEfiCallerBaseName = "Net6MessageTest";

namespace {

using Bytes = std::vector<UINT8>;

constexpr UINT8  kMac[6] = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
// Reply writes three bytes of the transaction id, so the value, and kXid + 1 as well, must fit in
// 24 bits.
constexpr UINT32 kXid    = 0xA1B2C3;

// High byte first, the order of both protocols, whatever the host's own: 0x1234 is appended as 12
// 34.
void Append16 (Bytes &Out, UINT16 Value) {
  Out.push_back ((UINT8)(Value >> 8));
  Out.push_back ((UINT8)Value);
}

// Code, length, data. The length written is that of Data, so an option with a false length has to
// be spelled out as raw bytes. Empty data gives a bare header of four bytes.
void AppendOption (Bytes &Out, UINT16 Code, const Bytes &Data) {
  Append16 (Out, Code);
  Append16 (Out, (UINT16)Data.size ());
  Out.insert (Out.end (), Data.begin (), Data.end ());
}

// The client id comes from the code under test; its ten bytes, 0 3 0 1 and the MAC, are pinned by
// the literal request in the first test.
Bytes Duid () {
  Bytes Duid (DHCP6_DUID_LL_SIZE);
  Dhcp6MakeDuidLl (kMac, Duid.data ());
  return Duid;
}

// A reply to kXid: server id, our client id, then Extra.
Bytes Reply (const Bytes &Extra = {}, UINT8 Type = DHCP6_MSG_REPLY, UINT32 Xid = kXid) {
  Bytes Out = { Type, (UINT8)(Xid >> 16), (UINT8)(Xid >> 8), (UINT8)Xid };
  AppendOption (Out, DHCP6_OPT_SERVER_ID, { 0, 3, 0, 1, 2, 0, 0, 0, 0, 1 });
  AppendOption (Out, DHCP6_OPT_CLIENT_ID, Duid ());
  // Extra is added as it stands, without a header of its own, so it can hold several options or a
  // broken one.
  Out.insert (Out.end (), Extra.begin (), Extra.end ());
  return Out;
}

// Without Code a null pointer is passed on, so the cases also cover a caller who does not want the
// status.
EFI_STATUS Check (const Bytes &Message, UINT16 *Code = nullptr) {
  const Bytes Ours = Duid ();
  return Dhcp6CheckReply (Message.data (), Message.size (), kXid, Ours.data (), Ours.size (), Code);
}

TEST (Dhcp6Message, InformationRequestCarriesClientIdElapsedTimeAndTheCallersOptions) {
  const Bytes            Ours    = Duid ();
  const UINT8            Oro[6]  = { 0, 23, 0, 59, 0, 60 };
  const Dhcp6OptionInput Options[] = { { DHCP6_OPT_ORO, 6, Oro } };
  UINT8                  Buffer[128];
  UINTN                  Length = 0;
  ASSERT_EQ (EFI_SUCCESS, Dhcp6BuildInfoRequest (kXid, Ours.data (), Ours.size (), 0x1234, Options, 1, Buffer,
                                                 sizeof (Buffer), &Length));
  // 4 bytes of header, 14 of client id, 6 of elapsed time and 10 of option request: 34 in all.
  const Bytes Expected = { 11, 0xA1, 0xB2, 0xC3,                                       // type, id
                           0, 1, 0, 10, 0, 3, 0, 1, 0x52, 0x54, 0x00, 0x12, 0x34, 0x56,   // DUID-LL
                           0, 8, 0, 2, 0x12, 0x34,                                      // elapsed
                           0, 6, 0, 6, 0, 23, 0, 59, 0, 60 };                           // ORO
  EXPECT_EQ (Expected, Bytes (Buffer, Buffer + Length));

  // Without a client id; a buffer one byte short; a client id of the caller's own.
  ASSERT_EQ (EFI_SUCCESS, Dhcp6BuildInfoRequest (kXid, nullptr, 0, 0, Options, 1, Buffer, sizeof (Buffer), &Length));
  // The 14 bytes of the client id option are left out entirely, not sent empty: 34 - 14 = 20.
  EXPECT_EQ (20u, Length);
  EXPECT_EQ (EFI_BUFFER_TOO_SMALL, Dhcp6BuildInfoRequest (kXid, nullptr, 0, 0, Options, 1, Buffer, 19, &Length));
  EXPECT_EQ (20u, Length);
  // The client id is the builder's to write, so the caller's list may not carry one, even when no
  // client id is passed as here.
  const Dhcp6OptionInput Own[] = { { DHCP6_OPT_CLIENT_ID, 6, Oro } };
  EXPECT_EQ (EFI_INVALID_PARAMETER,
             Dhcp6BuildInfoRequest (kXid, nullptr, 0, 0, Own, 1, Buffer, sizeof (Buffer), &Length));
}

TEST (Dhcp6Message, ReplyIsCheckedAgainstTheRequest) {
  Bytes Good = Reply ();
  // Starts at 99 so that the 0 below proves the code is written even when the reply has no status
  // option.
  UINT16 Code = 99;
  EXPECT_EQ (EFI_SUCCESS, Check (Good, &Code));
  EXPECT_EQ (0, Code);

  Bytes Status;
  // Two bytes of status code, then text. A status other than 0 does not make the reply malformed:
  // the check succeeds and hands the 1 to the caller.
  AppendOption (Status, DHCP6_OPT_STATUS_CODE, { 0, 1, 'n', 'o' });
  EXPECT_EQ (EFI_SUCCESS, Check (Reply (Status), &Code));
  EXPECT_EQ (1, Code);

  Bytes NoServer = { DHCP6_MSG_REPLY, 0xA1, 0xB2, 0xC3 };
  AppendOption (NoServer, DHCP6_OPT_CLIENT_ID, Duid ());
  Bytes OtherClient = { DHCP6_MSG_REPLY, 0xA1, 0xB2, 0xC3 };
  AppendOption (OtherClient, DHCP6_OPT_SERVER_ID, { 0, 3, 0, 1, 2, 0, 0, 0, 0, 1 });
  // As long as our own id, ten bytes, so comparing lengths is not enough to refuse it.
  AppendOption (OtherClient, DHCP6_OPT_CLIENT_ID, { 0, 3, 0, 1, 2, 0, 0, 0, 0, 9 });
  Bytes NoClient = { DHCP6_MSG_REPLY, 0xA1, 0xB2, 0xC3 };
  AppendOption (NoClient, DHCP6_OPT_SERVER_ID, { 0, 3 });
  Bytes LongServer = { DHCP6_MSG_REPLY, 0xA1, 0xB2, 0xC3 };
  // 131 bytes is one more than a server id may have.
  AppendOption (LongServer, DHCP6_OPT_SERVER_ID, Bytes (131, 1));
  AppendOption (LongServer, DHCP6_OPT_CLIENT_ID, Duid ());
  // Both ids come before the broken option, so the check has to walk on to the end instead of
  // stopping once it has found them.
  Bytes CutOption = Reply ({ 0, 23, 0, 32, 1, 2, 3 });   // says 32 bytes, has 3
  Bytes CutHeader = Reply ({ 0, 23, 0 });
  Bytes ShortStatus;
  // The status code takes two bytes, so an option with one must be refused before the second is
  // read.
  AppendOption (ShortStatus, DHCP6_OPT_STATUS_CODE, { 0 });
  const struct {
    const char *What;
    Bytes       Message;
  } Refused[] = {
    { "an advertise", Reply ({}, 2) },
    { "another transaction", Reply ({}, DHCP6_MSG_REPLY, kXid + 1) },
    { "three bytes", Bytes (Good.begin (), Good.begin () + 3) },
    { "no server id", NoServer },
    { "a server id over 130 bytes", LongServer },
    { "another client's id", OtherClient },
    { "no client id", NoClient },
    { "an option past the end", CutOption },
    { "a cut option header", CutHeader },
    { "a status code of one byte", Reply (ShortStatus) },
  };
  for (const auto &Case : Refused) {
    EXPECT_EQ (EFI_PROTOCOL_ERROR, Check (Case.Message)) << Case.What;
  }
}

// The list call reports how many options there are when the table is missing or too small, and
// otherwise fills it with pointers to the option headers inside the caller's buffer. Those
// pointers last no longer than the buffer.
TEST (Dhcp6Message, OptionListAnswersTheCountFirst) {
  Bytes Options;
  AppendOption (Options, DHCP6_OPT_DNS_SERVERS, Bytes (32, 0xFE));
  AppendOption (Options, 59, { 'i', 's' });
  AppendOption (Options, 60, {});
  UINT32 Count = 0;
  EXPECT_EQ (EFI_BUFFER_TOO_SMALL, Dhcp6ListOptions (Options.data (), Options.size (), &Count, nullptr));
  EXPECT_EQ (3u, Count);
  const UINT8 *Table[3] = {};
  // A table for two of the three options is too small as well; Count comes back as 3, which is
  // what the next call passes in.
  Count                 = 2;
  EXPECT_EQ (EFI_BUFFER_TOO_SMALL, Dhcp6ListOptions (Options.data (), Options.size (), &Count, Table));
  EXPECT_EQ (3u, Count);
  EXPECT_EQ (EFI_SUCCESS, Dhcp6ListOptions (Options.data (), Options.size (), &Count, Table));
  EXPECT_EQ (Options.data (), Table[0]);
  // The first option takes 4 + 32 = 36 bytes and the second 4 + 2 = 6, so the headers are at 0, 36
  // and 42. The last one is a header alone.
  EXPECT_EQ (Options.data () + 36, Table[1]);
  EXPECT_EQ (Options.data () + 42, Table[2]);
  Options.pop_back ();   // the last option's header cut
  EXPECT_EQ (EFI_PROTOCOL_ERROR, Dhcp6ListOptions (Options.data (), Options.size (), &Count, Table));
  Count = 0;
  // No bytes is a valid list of no options, and a Count of 0 is then large enough.
  EXPECT_EQ (EFI_SUCCESS, Dhcp6ListOptions (Options.data (), 0, &Count, Table));
  EXPECT_EQ (0u, Count);
}

// ---- DNS ---------------------------------------------------------------------------------------

Bytes Encode (const char *Name) {
  // Dns6EncodeName is not told how large the buffer is, so it has to hold the longest name,
  // DNS_MAX_NAME bytes.
  UINT8 Out[DNS_MAX_NAME];
  UINTN Length = 0;
  EXPECT_EQ (EFI_SUCCESS, Dns6EncodeName (Name, Out, &Length)) << Name;
  return Bytes (Out, Out + Length);
}

TEST (Dns6Message, HostNamesAreEncodedAsLabels) {
  EXPECT_EQ ((Bytes { 4, 'h', 'o', 's', 't', 3, 'l', 'a', 'n', 0 }), Encode ("host.lan"));
  // One dot at the end stands for the root and adds no label; a second one, as in "a.." below,
  // leaves an empty label and is refused.
  EXPECT_EQ ((Bytes { 1, 'a', 0 }), Encode ("a."));
  // A length byte, the 63 characters a label may have at most, and the closing zero.
  EXPECT_EQ (65u, Encode (std::string (63, 'x').c_str ()).size ());
  // Four labels of 63 and one of 61: 255 bytes encoded, the most there may be.
  std::string Longest = std::string (63, 'a') + "." + std::string (63, 'b') + "." + std::string (63, 'c') + "." +
                        std::string (61, 'd');
  // Each label costs its length plus one: 3 * 64 + 62 + 1 = 255.
  EXPECT_EQ (255u, Encode (Longest.c_str ()).size ());
  // Among these, the label of 64 characters is one over the limit, and Longest with one more
  // letter encodes to 256 bytes.
  const std::string Refused[] = { "", ".", "a..b", ".a", "a b", "caf\xc3\xa9", "a/b", std::string (64, 'x'),
                                  Longest + "d", "a.." };
  for (const std::string &Name : Refused) {
    UINT8 Out[DNS_MAX_NAME];
    UINTN Length = 0;
    EXPECT_EQ (EFI_INVALID_PARAMETER, Dns6EncodeName (Name.c_str (), Out, &Length)) << Name;
  }
}

constexpr UINT16 kId = 0x4D2F;

// A reply to the AAAA query of "host.lan": the header, the question, then Answers (count given).
Bytes DnsReply (const Bytes &Answers, UINT16 Count, UINT16 Flags = 0x8180, UINT16 Id = kId,
                const char *Question = "host.lan", UINT16 Type = DNS_TYPE_AAAA) {
  // The header is 12 bytes, so the question's name starts at offset 12. With "host.lan" the name
  // takes 10 bytes and type and class 4, which puts the first answer at offset 26; cases below
  // rely on both offsets. Count is written as given and may disagree with Answers.
  Bytes Out;
  Append16 (Out, Id);
  Append16 (Out, Flags);
  Append16 (Out, 1);
  Append16 (Out, Count);
  Append16 (Out, 0);
  Append16 (Out, 0);
  const Bytes Name = Encode (Question);
  Out.insert (Out.end (), Name.begin (), Name.end ());
  Append16 (Out, Type);
  Append16 (Out, DNS_CLASS_IN);
  Out.insert (Out.end (), Answers.begin (), Answers.end ());
  return Out;
}

// One record: owner name bytes as given (a pointer or labels), type, class IN, TTL, data.
Bytes Record (const Bytes &Owner, UINT16 Type, UINT32 Ttl, const Bytes &Data) {
  // Behind the owner come 10 fixed bytes: type, class, TTL and data length. With a two-byte
  // pointer as owner the data therefore starts 12 bytes into the record.
  Bytes Out = Owner;
  Append16 (Out, Type);
  Append16 (Out, DNS_CLASS_IN);
  Append16 (Out, (UINT16)(Ttl >> 16));
  Append16 (Out, (UINT16)Ttl);
  Append16 (Out, (UINT16)Data.size ());
  Out.insert (Out.end (), Data.begin (), Data.end ());
  return Out;
}

// The two top bits of the first byte mark a pointer and the remaining 14 are the offset; 12 fits
// each message here because the question follows the header directly.
const Bytes kToQuestion = { 0xC0, 12 };   // a pointer to the question's name
Bytes Address (UINT8 Last) {
  Bytes Out (16, 0);
  Out[0]  = 0xFE;
  Out[1]  = 0x80;
  Out[15] = Last;
  return Out;
}

// Type is what was asked for and must agree with the type in the message's question, which
// DnsReply sets separately.
EFI_STATUS Parse (const Bytes &Message, Dns6Answer *Answer, UINT16 Type = DNS_TYPE_AAAA) {
  const Bytes Name = Encode ("host.lan");
  return Dns6ParseReply (Message.data (), Message.size (), kId, Name.data (), Name.size (), Type, Answer);
}

TEST (Dns6Message, QueryAsksForOneNameWithRecursion) {
  const Bytes Name = Encode ("host.lan");
  UINT8       Buffer[DNS_MAX_QUERY_SIZE];
  UINTN       Length = 0;
  ASSERT_EQ (EFI_SUCCESS, Dns6BuildQuery (kId, Name.data (), Name.size (), DNS_TYPE_AAAA, Buffer, &Length));
  // The id, the flags with the recursion bit 0x0100, one question and no records. The name and
  // then type 28 and class 1 follow.
  Bytes Expected = { 0x4D, 0x2F, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0 };
  Expected.insert (Expected.end (), Name.begin (), Name.end ());
  Expected.insert (Expected.end (), { 0, 28, 0, 1 });
  EXPECT_EQ (Expected, Bytes (Buffer, Buffer + Length));
}

TEST (Dns6Message, AddressesOfTheNameAndOfItsAliases) {
  Dns6Answer Answer = {};
  Bytes      Two    = Record (kToQuestion, DNS_TYPE_AAAA, 300, Address (1));
  Bytes      Second = Record (kToQuestion, DNS_TYPE_AAAA, 60, Address (2));
  Two.insert (Two.end (), Second.begin (), Second.end ());
  ASSERT_EQ (EFI_SUCCESS, Parse (DnsReply (Two, 2), &Answer));
  ASSERT_EQ (2u, Answer.Count);
  EXPECT_EQ (0, memcmp (&Answer.Addresses[0], Address (1).data (), 16));
  EXPECT_EQ (0, memcmp (&Answer.Addresses[1], Address (2).data (), 16));
  // Of the two lifetimes, 300 and 60, the answer carries the shorter.
  EXPECT_EQ (60u, Answer.Ttl);

  // host.lan is a CNAME of real.lan (in upper case), whose address follows; a record of a name
  // outside the chain and one of a wrong size are passed over.
  Bytes Chain  = Record (kToQuestion, DNS_TYPE_CNAME, 30, Encode ("REAL.lan"));
  Bytes Other  = Record (Encode ("other.lan"), DNS_TYPE_AAAA, 30, Address (9));
  // An AAAA record needs 16 bytes of data. This one has 4 and is skipped, without failing the
  // addresses beside it.
  Bytes Short  = Record (kToQuestion, DNS_TYPE_AAAA, 30, { 1, 2, 3, 4 });
  // Spelled differently from the CNAME's "REAL.lan", so the chain holds only if names are compared
  // without regard to case.
  Bytes Target = Record (Encode ("real.LAN"), DNS_TYPE_AAAA, 30, Address (3));
  for (const Bytes *Part : { &Other, &Short, &Target }) {
    Chain.insert (Chain.end (), Part->begin (), Part->end ());
  }
  ASSERT_EQ (EFI_SUCCESS, Parse (DnsReply (Chain, 4), &Answer));
  // Answer still held two addresses from the first reply; a count of 1 shows they are replaced,
  // not added to.
  ASSERT_EQ (1u, Answer.Count);
  EXPECT_EQ (0, memcmp (&Answer.Addresses[0], Address (3).data (), 16));

  // At most DNS_MAX_ADDRESSES are kept from a long answer.
  Bytes Many;
  // 40 must stay above DNS_MAX_ADDRESSES for the limit to cut anything off; the surplus is dropped
  // and the parse still succeeds.
  for (int Index = 0; Index < 40; Index++) {
    Bytes One = Record (kToQuestion, DNS_TYPE_AAAA, 30, Address ((UINT8)Index));
    Many.insert (Many.end (), One.begin (), One.end ());
  }
  ASSERT_EQ (EFI_SUCCESS, Parse (DnsReply (Many, 40), &Answer));
  EXPECT_EQ (DNS_MAX_ADDRESSES, Answer.Count);

  // An A record for an A query lands in the first four bytes.
  Bytes A = Record (kToQuestion, DNS_TYPE_A, 30, { 127, 10, 0, 1 });
  // The question in the reply and the type asked for both have to be A, or the reply would not
  // count as ours.
  ASSERT_EQ (EFI_SUCCESS, Parse (DnsReply (A, 1, 0x8180, kId, "host.lan", DNS_TYPE_A), &Answer, DNS_TYPE_A));
  EXPECT_EQ (127, Answer.Addresses[0].Addr[0]);
  EXPECT_EQ (1, Answer.Addresses[0].Addr[3]);
}

TEST (Dns6Message, RepliesThatAreNotOursFailedOrMalformed) {
  const Bytes Good = Record (kToQuestion, DNS_TYPE_AAAA, 30, Address (1));
  Bytes       SelfPointer = Record ({ 0xC0, 0 }, DNS_TYPE_AAAA, 30, Address (1));
  // The answer's owner at offset 26 points at 28, which points back at 26.
  Bytes Loop = { 0xC0, 28, 0xC0, 26 };
  // Offset 26 is where the first answer starts behind the question for "host.lan", which is what
  // makes the two pointers refer to each other.
  Loop       = Record (Loop, DNS_TYPE_AAAA, 30, Address (1));
  // Offset 40 lies ahead, in this record's own address data (38 onwards), where a zero byte would
  // read as an empty name. Following the pointer would thus end quietly, so the error shows that
  // its direction is what is refused.
  Bytes Forward = Record ({ 0xC0, 40 }, DNS_TYPE_AAAA, 30, Address (1));
  // The top two bits of 0x40 are 01, neither a label's 00 nor a pointer's 11.
  Bytes Reserved = Record ({ 0x40, 0 }, DNS_TYPE_AAAA, 30, Address (1));
  // The label claims four characters and the message ends after two.
  Bytes CutName  = { 4, 'h', 'o' };
  Bytes LongData = Record (kToQuestion, DNS_TYPE_AAAA, 30, Address (1));
  // Bytes 10 and 11 hold the data length behind a two-byte owner, so this turns 16 into 200.
  LongData[11] = 200;   // data length past the end
  // The record's data length of 2 is true; it is the label inside, claiming 9 characters with one
  // present, that does not fit.
  Bytes BadCname = Record (kToQuestion, DNS_TYPE_CNAME, 30, { 9, 'x' });
  // EFI_NOT_READY stands for a datagram that does not answer this query, the other statuses for
  // one that does but brings no address. The low four bits of the flags are the server's result: 3
  // in 0x8183 is an unknown name, 2 in 0x8182 a server failure. 0x0100 lacks the reply bit and
  // 0x8980 has an opcode bit set.
  const struct {
    const char *What;
    Bytes       Message;
    EFI_STATUS  Status;
  } Cases[] = {
    { "another id", DnsReply (Good, 1, 0x8180, kId + 1), EFI_NOT_READY },
    { "a query", DnsReply (Good, 1, 0x0100), EFI_NOT_READY },
    { "another opcode", DnsReply (Good, 1, 0x8980), EFI_NOT_READY },
    { "another question", DnsReply (Good, 1, 0x8180, kId, "other.lan"), EFI_NOT_READY },
    { "another type", DnsReply (Good, 1, 0x8180, kId, "host.lan", DNS_TYPE_A), EFI_NOT_READY },
    { "a header of 11 bytes", Bytes (11, 0), EFI_NOT_READY },
    { "no such name", DnsReply ({}, 0, 0x8183), EFI_NOT_FOUND },
    { "no address", DnsReply ({}, 0), EFI_NOT_FOUND },
    { "a server failure", DnsReply ({}, 0, 0x8182), EFI_DEVICE_ERROR },
    { "more answers counted than there are", DnsReply (Good, 2), EFI_PROTOCOL_ERROR },
    { "a pointer to itself", DnsReply (SelfPointer, 1), EFI_PROTOCOL_ERROR },
    { "two pointers in a loop", DnsReply (Loop, 1), EFI_PROTOCOL_ERROR },
    { "a pointer forward", DnsReply (Forward, 1), EFI_PROTOCOL_ERROR },
    { "a reserved label kind", DnsReply (Reserved, 1), EFI_PROTOCOL_ERROR },
    { "a cut name", DnsReply (CutName, 1), EFI_PROTOCOL_ERROR },
    { "data past the end", DnsReply (LongData, 1), EFI_PROTOCOL_ERROR },
    { "a CNAME whose name runs out of its data", DnsReply (BadCname, 1), EFI_PROTOCOL_ERROR },
  };
  for (const auto &Case : Cases) {
    Dns6Answer Answer = {};
    // Set to something other than zero so that even clearing the answer on a failed parse is
    // noticed.
    Answer.Count      = 77;
    EXPECT_EQ (Case.Status, Parse (Case.Message, &Answer)) << Case.What;
    EXPECT_EQ (77u, Answer.Count) << Case.What << ": the answer was written on failure";
  }

  // A name over 255 bytes through backward pointers: five labels of 63 bytes, each but the first
  // followed by a pointer to the one before, in the data of a record of another type; the
  // address record's owner points at the last.
  Bytes       Message = DnsReply ({}, 2);
  // The holder record starts at 26 and has 12 bytes before its data, so the first block lies at
  // offset 38 of the message.
  const size_t Base   = Message.size () + 12;
  Bytes        Blocks;
  size_t       Last = 0;
  for (int Index = 0; Index < 5; Index++) {
    // Pointers count from the start of the message, not of the data. The first block is 65 bytes
    // and the others 66, so they start at 38, 103, 169, 235 and 301.
    const size_t At = Base + Blocks.size ();
    Blocks.push_back (63);
    Blocks.insert (Blocks.end (), 63, (UINT8)('a' + Index));
    if (Index == 0) {
      Blocks.push_back (0);
    } else {
      // The shift binds tighter than the or: the pointer bits join the high part of the offset.
      // The tail's pointer to 301, or 0x12D, becomes C1 2D.
      Blocks.push_back ((UINT8)(0xC0 | Last >> 8));
      Blocks.push_back ((UINT8)Last);
    }
    Last = At;
  }
  // A type the parser does not look for, so the blocks are skipped as data and are read as a name
  // only through the tail's pointer.
  Bytes Holder = Record (kToQuestion, 0xFF00, 30, Blocks);
  Bytes Tail   = Record ({ (UINT8)(0xC0 | Last >> 8), (UINT8)Last }, DNS_TYPE_AAAA, 30, Address (1));
  Message.insert (Message.end (), Holder.begin (), Holder.end ());
  Message.insert (Message.end (), Tail.begin (), Tail.end ());
  Dns6Answer Answer = {};
  // Each pointer goes backward, so the direction rule lets them through. It is the length added up
  // across them, 5 * 64 + 1 = 321, that has to stop the parse.
  EXPECT_EQ (EFI_PROTOCOL_ERROR, Parse (Message, &Answer));
  // Four of them (257 bytes) are too long as well; three (193) are a name.
  const size_t Third = Base + 65 + 2 * 66;
  // The tail is the last record, so its first two bytes, the owner pointer, are found by counting
  // back from the end. Now they point at 235, the fourth block: 4 * 64 + 1 = 257.
  Message[Message.size () - Tail.size ()]     = (UINT8)(0xC0 | Third >> 8);
  Message[Message.size () - Tail.size () + 1] = (UINT8)Third;
  EXPECT_EQ (EFI_PROTOCOL_ERROR, Parse (Message, &Answer));
  // Offset 169, the third block: 3 * 64 + 1 = 193 bytes, within the limit.
  const size_t Second = Base + 65 + 66;
  Message[Message.size () - Tail.size ()]     = (UINT8)(0xC0 | Second >> 8);
  Message[Message.size () - Tail.size () + 1] = (UINT8)Second;
  EXPECT_EQ (EFI_NOT_FOUND, Parse (Message, &Answer));   // a name, but not ours
}

// Random corruption of good messages: each parse ends, reads only its bytes (the sanitizers
// watch) and gives one of its results.
TEST (Net6Messages, CorruptedRepliesNeverReadPastTheirEnd) {
  // An alias and the address of its target, so that damage can reach the name, pointer and chain
  // handling as well as the header.
  Bytes Good = Record (kToQuestion, DNS_TYPE_CNAME, 30, Encode ("real.lan"));
  Bytes More = Record (Encode ("real.lan"), DNS_TYPE_AAAA, 30, Address (1));
  Good.insert (Good.end (), More.begin (), More.end ());
  const Bytes Dns = DnsReply (Good, 2);
  Bytes       Servers;
  AppendOption (Servers, DHCP6_OPT_DNS_SERVERS, Bytes (32, 0xFE));
  const Bytes  Dhcp = Reply (Servers);
  // The fixed seed gives the same messages on each run, so a failing round can be repeated.
  std::mt19937 Random (38);
  for (int Round = 0; Round < 4000; Round++) {
    Bytes Message = (Round & 1) != 0 ? Dns : Dhcp;
    const int Flips = 1 + (int)(Random () % 4);
    for (int Flip = 0; Flip < Flips; Flip++) {
      // One to four bytes are overwritten; a position may be hit twice or get the value it already
      // had.
      Message[Random () % Message.size ()] = (UINT8)Random ();
    }
    // Cuts the message to a length from 0 up to and including its full size, so undamaged lengths
    // occur too.
    Message.resize (Random () % (Message.size () + 1));
    // Exactly the bytes of the message, so that a read past them is a sanitizer report.
    std::unique_ptr<UINT8[]> Exact (new UINT8[Message.empty () ? 1 : Message.size ()]);
    memcpy (Exact.get (), Message.data (), Message.size ());
    if ((Round & 1) != 0) {
      Dns6Answer  Answer = {};
      const Bytes Name   = Encode ("host.lan");
      Dns6ParseReply (Exact.get (), Message.size (), kId, Name.data (), Name.size (), DNS_TYPE_AAAA, &Answer);
      // Which status is right depends on the damage, so it is not checked; the count has to stay
      // within the address array whatever the result.
      EXPECT_LE (Answer.Count, DNS_MAX_ADDRESSES);
    } else {
      Check (Message);
    }
  }
}

}   // namespace

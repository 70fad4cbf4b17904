// The DHCP option walk, the client's messages and the reply checks; the DNS name encoding and the
// strict reading of replies (ids, the question, compression pointers, CNAME chains, bounds).
#include "platform/transport4/Dhcp4Packet.h"
#include "platform/transport4/Dns4Message.h"

#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "FakeUefi.h"

#include <cstring>
#include <string>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "Transport4MessagesTest";

namespace {

using Bytes = std::vector<UINT8>;
using fakeuefi::FakeUefiTest;

class Transport4MessagesTest : public FakeUefiTest {};

constexpr UINT8  kMac[6] = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
constexpr UINT32 kXid    = 0x11223344;

Bytes
Concat (std::initializer_list<Bytes> Parts)
{
  Bytes Out;
  for (const Bytes &Part : Parts) {
    Out.insert (Out.end (), Part.begin (), Part.end ());
  }
  return Out;
}

// A BOOTREPLY to kXid for kMac with Options after the magic (the end mark is the caller's).
Bytes
Reply (const Bytes &Options, UINT8 Op = DHCP4_BOOTREPLY, UINT32 Xid = kXid, const UINT8 *Mac = kMac)
{
  Bytes Message (240, 0);
  Message[0] = Op;
  Message[1] = 1;
  Message[2] = 6;
  Message[4] = (UINT8)(Xid >> 24);
  Message[5] = (UINT8)(Xid >> 16);
  Message[6] = (UINT8)(Xid >> 8);
  Message[7] = (UINT8)Xid;
  Message[16] = 127, Message[17] = 10, Message[18] = 0, Message[19] = 111;   // yiaddr
  std::memcpy (&Message[28], Mac, 6);
  Message[236] = 0x63, Message[237] = 0x82, Message[238] = 0x53, Message[239] = 0x63;
  Message.insert (Message.end (), Options.begin (), Options.end ());
  return Message;
}

// The record form the protocol hands around: Size and Length, then the message.
struct PACKET {
  Bytes Storage;
  explicit PACKET (const Bytes &Message, UINT32 Size = 0)
  {
    UINT32 Room = Size != 0 ? Size : (UINT32)Message.size ();
    Storage.assign (offsetof (EFI_DHCP4_PACKET, Dhcp4) + (Room > Message.size () ? Room : Message.size ()), 0);
    auto *Packet   = Get ();
    Packet->Size   = Room;
    Packet->Length = (UINT32)Message.size ();
    std::memcpy (&Packet->Dhcp4, Message.data (), Message.size ());
  }
  EFI_DHCP4_PACKET *Get () { return (EFI_DHCP4_PACKET *)Storage.data (); }
};

std::vector<UINT8>
Tags (EFI_DHCP4_PACKET *Packet)
{
  UINT32 Count = 0;
  EXPECT_EQ (Dhcp4WalkOptions (Packet, &Count, NULL, 0), EFI_SUCCESS);
  std::vector<EFI_DHCP4_PACKET_OPTION *> List (Count);
  EXPECT_EQ (Dhcp4WalkOptions (Packet, &Count, List.data (), Count), EFI_SUCCESS);
  std::vector<UINT8> Out;
  for (EFI_DHCP4_PACKET_OPTION *Option : List) {
    Out.push_back (Option->OpCode);
  }
  return Out;
}

const Bytes kOffer  = { 53, 1, 2 };
const Bytes kServer = { 54, 4, 127, 10, 0, 1 };

TEST_F (Transport4MessagesTest, WalkTakesOptionsInOrderSkippingPadsAndStopsAtTheEnd)
{
  PACKET Packet (Reply (Concat ({ kOffer, { 0, 0 }, kServer, { 3, 8, 127, 10, 0, 1, 127, 10, 0, 2 }, { 255 },
                                  { 6, 200 } })));   // after the end mark: never read
  EXPECT_EQ (Tags (Packet.Get ()), (std::vector<UINT8>{ 53, 54, 3 }));
  EXPECT_EQ (Dhcp4MessageType (Packet.Get ()), DHCP4_MSG_OFFER);
  UINT32 Server = 0;
  EXPECT_TRUE (Dhcp4OptionUint32 (Packet.Get (), DHCP4_TAG_SERVER_ID, &Server));
  EXPECT_EQ (Server, 0x7F0A0001u);
  EXPECT_FALSE (Dhcp4OptionUint32 (Packet.Get (), DHCP4_TAG_ROUTER, &Server));   // 8 bytes, not 4
}

TEST_F (Transport4MessagesTest, OverloadedFileAndServerNameFieldsFollowTheOptionsOnce)
{
  Bytes Message = Reply (Concat ({ kOffer, { 52, 1, 3 }, { 255 } }));
  // file (offset 108): a root path and an overload that must not be followed again; sname (44):
  // a host name.
  Bytes File = { 17, 3, 'a', 'b', 'c', 52, 1, 3, 255 };
  Bytes Name = { 12, 2, 'h', 'x', 255 };
  std::copy (File.begin (), File.end (), Message.begin () + 108);
  std::copy (Name.begin (), Name.end (), Message.begin () + 44);
  PACKET Packet (Message);
  EXPECT_EQ (Tags (Packet.Get ()), (std::vector<UINT8>{ 53, 52, 17, 52, 12 }));
  ASSERT_NE (Dhcp4FindOption (Packet.Get (), DHCP4_TAG_ROOT_PATH), nullptr);
  EXPECT_EQ (Dhcp4FindOption (Packet.Get (), DHCP4_TAG_ROOT_PATH)->Length, 3);
}

TEST_F (Transport4MessagesTest, MalformedPacketsAreRefused)
{
  Bytes LongFile = Reply (Concat ({ kOffer, { 52, 1, 1 }, { 255 } }));
  LongFile[108 + 126] = 17;   // an option whose length runs past the file field
  LongFile[108 + 127] = 9;
  Bytes BadMagic = Reply ({ 255 });
  BadMagic[239]  = 0x64;
  struct CASE {
    const char *Name;
    Bytes       Message;
    UINT32      Size;
  } Cases[] = {
    { "option past the end", Reply (Concat ({ kOffer, { 12, 9, 'a' } })), 0 },
    { "tag without a length", Reply (Concat ({ kOffer, { 12 } })), 0 },
    { "option past the overloaded file field", LongFile, 0 },
    { "bad magic", BadMagic, 0 },
    { "shorter than the fixed part", Bytes (239, 0), 0 },
    { "length beyond the size", Reply ({ 255 }), 100 },
  };
  for (CASE &Case : Cases) {
    PACKET Packet (Case.Message);
    if (Case.Size != 0) {
      Packet.Get ()->Size = Case.Size;
    }
    UINT32 Count = 0;
    EXPECT_EQ (Dhcp4WalkOptions (Packet.Get (), &Count, NULL, 0), EFI_INVALID_PARAMETER) << Case.Name;
    EXPECT_EQ (Dhcp4FindOption (Packet.Get (), DHCP4_TAG_MESSAGE_TYPE), nullptr) << Case.Name;
  }
}

TEST_F (Transport4MessagesTest, ClientMessagesAskForBroadcastAndKeepTheirOwnOptions)
{
  UINT8 RequestList[] = { 55, 3, 1, 3, 6 };
  UINT8 Forged[]      = { 53, 1, 7 };     // the client sets its message type itself
  UINT8 ServerId[]    = { 54, 4, 1, 2, 3, 4 };
  EFI_DHCP4_PACKET_OPTION *Options[] = { (EFI_DHCP4_PACKET_OPTION *)RequestList, (EFI_DHCP4_PACKET_OPTION *)Forged,
                                         (EFI_DHCP4_PACKET_OPTION *)ServerId };
  DHCP4_REQUEST_FIELDS Fields = { DHCP4_MSG_REQUEST, kXid, 3, 0, 0x7F0A006F, 0x7F0A0001, 1, 6, kMac };
  EFI_DHCP4_PACKET *Packet = Dhcp4BuildMessage (&Fields, 3, Options);
  ASSERT_NE (Packet, nullptr);
  const UINT8 *Bytes = (const UINT8 *)&Packet->Dhcp4;
  EXPECT_GE (Packet->Length, DHCP4_MIN_SEND_SIZE);
  EXPECT_EQ (Bytes[0], DHCP4_BOOTREQUEST);
  EXPECT_EQ (Bytes[10], 0x80);   // the broadcast flag
  EXPECT_EQ (std::memcmp (&Bytes[4], "\x11\x22\x33\x44", 4), 0);
  EXPECT_EQ (std::memcmp (&Bytes[28], kMac, 6), 0);
  EXPECT_EQ (Tags (Packet), (std::vector<UINT8>{ 53, 50, 54, 57, 55 }));
  EXPECT_EQ (Dhcp4MessageType (Packet), DHCP4_MSG_REQUEST);
  UINT32 Server = 0;
  EXPECT_TRUE (Dhcp4OptionUint32 (Packet, DHCP4_TAG_SERVER_ID, &Server));
  EXPECT_EQ (Server, 0x7F0A0001u);
  FreePool (Packet);

  DHCP4_REQUEST_FIELDS Release = { DHCP4_MSG_RELEASE, kXid, 0, 0x7F0A006F, 0, 0x7F0A0001, 1, 6, kMac };
  Packet                       = Dhcp4BuildMessage (&Release, 3, Options);
  ASSERT_NE (Packet, nullptr);
  Bytes = (const UINT8 *)&Packet->Dhcp4;
  EXPECT_EQ (Bytes[10], 0);   // a release is unicast and asks nothing
  EXPECT_EQ (std::memcmp (&Bytes[12], "\x7f\x0a\x00\x6f", 4), 0);
  EXPECT_EQ (Tags (Packet), (std::vector<UINT8>{ 53, 54 }));
  FreePool (Packet);
}

TEST_F (Transport4MessagesTest, OnlyRepliesToThisClientAreAccepted)
{
  const UINT8 OtherMac[6] = { 2, 0, 0, 0, 0, 9 };
  struct CASE {
    const char *Name;
    Bytes       Message;
    bool        Accepted;
  } Cases[] = {
    { "sound", Reply (Concat ({ kOffer, kServer, { 255 } })), true },
    { "a request", Reply (Concat ({ kOffer, { 255 } }), DHCP4_BOOTREQUEST), false },
    { "another transaction", Reply (Concat ({ kOffer, { 255 } }), DHCP4_BOOTREPLY, kXid + 1), false },
    { "another client", Reply (Concat ({ kOffer, { 255 } }), DHCP4_BOOTREPLY, kXid, OtherMac), false },
    { "no message type", Reply (Concat ({ kServer, { 255 } })), false },
    { "a malformed option", Reply (Concat ({ kOffer, { 12, 40 } })), false },
    { "too long", Reply (Concat ({ kOffer, Bytes (DHCP4_MAX_PACKET, 0) })), false },
  };
  for (CASE &Case : Cases) {
    EFI_DHCP4_PACKET *Packet = Dhcp4AcceptReply (Case.Message.data (), (UINT32)Case.Message.size (), kXid, kMac, 6);
    EXPECT_EQ (Packet != nullptr, Case.Accepted) << Case.Name;
    if (Packet != nullptr) {
      EXPECT_EQ (Packet->Length, Case.Message.size ());
      FreePool (Packet);
    }
  }
}

TEST_F (Transport4MessagesTest, RebuildDeletesAndReplacesOptions)
{
  PACKET Seed (Reply (Concat ({ kOffer, kServer, { 12, 1, 'h' }, { 255 } })));
  UINT8  Delete[]  = { 12 };
  UINT8  NewType[] = { 53, 1, 5 };
  EFI_DHCP4_PACKET_OPTION *Append[] = { (EFI_DHCP4_PACKET_OPTION *)NewType };
  EFI_DHCP4_PACKET *Packet = NULL;
  ASSERT_EQ (Dhcp4RebuildPacket (Seed.Get (), 1, Delete, 1, Append, &Packet), EFI_SUCCESS);
  EXPECT_EQ (Tags (Packet), (std::vector<UINT8>{ 54, 53 }));
  EXPECT_EQ (Dhcp4MessageType (Packet), DHCP4_MSG_ACK);
  FreePool (Packet);
  PACKET Broken (Reply (Concat ({ kOffer, { 12, 9 } })));
  EXPECT_EQ (Dhcp4RebuildPacket (Broken.Get (), 1, Delete, 0, NULL, &Packet), EFI_INVALID_PARAMETER);
}

// ---- DNS ---------------------------------------------------------------------------------------

Bytes
Encoded (const char *Name)
{
  UINT8  Out[DNS4_MAX_NAME];
  UINT32 Length = 0;
  EXPECT_EQ (Dns4EncodeName (Name, Out, &Length), EFI_SUCCESS) << Name;
  return Bytes (Out, Out + Length);
}

TEST_F (Transport4MessagesTest, NamesEncodeAsLabels)
{
  std::string Label63 (63, 'a'), Label64 (64, 'a');
  std::string Long253, Long254;
  while (Long253.size () < 253) {
    Long253 += Long253.empty () ? "a" : ".a";
  }
  Long254 = Long253 + "b";
  struct CASE {
    std::string Name;
    EFI_STATUS  Status;
    Bytes       Wire;
  } Cases[] = {
    { "target.test", EFI_SUCCESS, { 6, 't', 'a', 'r', 'g', 'e', 't', 4, 't', 'e', 's', 't', 0 } },
    { "target.test.", EFI_SUCCESS, { 6, 't', 'a', 'r', 'g', 'e', 't', 4, 't', 'e', 's', 't', 0 } },
    { Label63 + ".x", EFI_SUCCESS, {} },
    { Long253, EFI_SUCCESS, {} },
    { "", EFI_INVALID_PARAMETER, {} },
    { ".", EFI_INVALID_PARAMETER, {} },
    { "a..b", EFI_INVALID_PARAMETER, {} },
    { ".a", EFI_INVALID_PARAMETER, {} },
    { Label64 + ".x", EFI_INVALID_PARAMETER, {} },
    { Long254, EFI_INVALID_PARAMETER, {} },
    { "a b", EFI_INVALID_PARAMETER, {} },
    { "a\x7f", EFI_INVALID_PARAMETER, {} },
  };
  for (CASE &Case : Cases) {
    UINT8  Out[DNS4_MAX_NAME];
    UINT32 Length = 0;
    EXPECT_EQ (Dns4EncodeName (Case.Name.c_str (), Out, &Length), Case.Status) << Case.Name;
    if (!Case.Wire.empty ()) {
      EXPECT_EQ (Bytes (Out, Out + Length), Case.Wire) << Case.Name;
    }
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_LE (Length, DNS4_MAX_NAME) << Case.Name;
    }
  }
}

constexpr UINT16 kId = 0xBEEF;

Bytes
Header (UINT16 Id, UINT8 Flags1, UINT8 Flags2, UINT16 Questions, UINT16 Answers)
{
  return { (UINT8)(Id >> 8), (UINT8)Id, Flags1, Flags2, 0, (UINT8)Questions, 0, (UINT8)Answers, 0, 0, 0, 0 };
}

Bytes
Question (const char *Name)
{
  return Concat ({ Encoded (Name), { 0, 1, 0, 1 } });
}

Bytes
Record (const Bytes &Owner, UINT16 Type, UINT32 Ttl, const Bytes &Data)
{
  return Concat ({ Owner,
                   { 0, (UINT8)Type, 0, 1, (UINT8)(Ttl >> 24), (UINT8)(Ttl >> 16), (UINT8)(Ttl >> 8), (UINT8)Ttl,
                     (UINT8)(Data.size () >> 8), (UINT8)Data.size () },
                   Data });
}

const Bytes kToQuestion = { 0xC0, 12 };   // a pointer to the question's name

TEST_F (Transport4MessagesTest, RepliesAreReadStrictly)
{
  const Bytes Query   = Question ("target.test");
  const UINT32 After  = 12 + (UINT32)Query.size ();   // offset of the first answer
  // A CNAME "real.test" written as "real" + a pointer to the question's "test" (offset 19).
  const Bytes Cname   = { 4, 'r', 'e', 'a', 'l', 0xC0, 19 };
  const Bytes ToCname = { 0xC0, (UINT8)(After + 12) };   // the CNAME record's data
  struct CASE {
    const char *Name;
    Bytes       Message;
    EFI_STATUS  Status;
    std::vector<UINT32> Addresses;
    UINT32      Ttl;
  } Cases[] = {
    { "one address", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query, Record (kToQuestion, 1, 60, { 127, 10, 0, 77 }) }),
      EFI_SUCCESS, { 0x7F0A004D }, 60 },
    { "two, the smaller TTL", Concat ({ Header (kId, 0x81, 0x80, 1, 2), Query, Record (kToQuestion, 1, 60, { 1, 2, 3, 4 }),
                                        Record (kToQuestion, 1, 30, { 5, 6, 7, 8 }) }),
      EFI_SUCCESS, { 0x01020304, 0x05060708 }, 30 },
    { "question in other case", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Question ("TARGET.Test"),
                                          Record (kToQuestion, 1, 5, { 9, 9, 9, 9 }) }),
      EFI_SUCCESS, { 0x09090909 }, 5 },
    { "CNAME chain, other names ignored",
      Concat ({ Header (kId, 0x81, 0x80, 1, 3), Query, Record (kToQuestion, 5, 60, Cname),
                Record (Encoded ("stale.test"), 1, 60, { 1, 1, 1, 1 }), Record (ToCname, 1, 60, { 2, 2, 2, 2 }) }),
      EFI_SUCCESS, { 0x02020202 }, 60 },
    { "TTL with the top bit", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query,
                                        Record (kToQuestion, 1, 0x80000000u, { 1, 2, 3, 4 }) }),
      EFI_SUCCESS, { 0x01020304 }, 0 },
    { "another id", Concat ({ Header (kId + 1, 0x81, 0x80, 1, 1), Query, Record (kToQuestion, 1, 60, { 1, 2, 3, 4 }) }),
      EFI_NOT_READY, {}, 0 },
    { "a query", Concat ({ Header (kId, 0x01, 0x00, 1, 0), Query }), EFI_NOT_READY, {}, 0 },
    { "another question", Concat ({ Header (kId, 0x81, 0x80, 1, 0), Question ("other.test") }), EFI_NOT_READY, {}, 0 },
    { "two questions", Concat ({ Header (kId, 0x81, 0x80, 2, 0), Query, Query }), EFI_NOT_READY, {}, 0 },
    { "another opcode", Concat ({ Header (kId, 0x89, 0x80, 1, 0), Query }), EFI_NOT_READY, {}, 0 },
    { "header only", Header (kId, 0x81, 0x80, 1, 1), EFI_NOT_READY, {}, 0 },
    { "truncated", Concat ({ Header (kId, 0x83, 0x80, 1, 0), Query }), EFI_PROTOCOL_ERROR, {}, 0 },
    { "name error", Concat ({ Header (kId, 0x81, 0x83, 1, 0), Query }), EFI_NOT_FOUND, {}, 0 },
    { "server failure", Concat ({ Header (kId, 0x81, 0x82, 1, 0), Query }), EFI_DEVICE_ERROR, {}, 0 },
    { "refused", Concat ({ Header (kId, 0x81, 0x85, 1, 0), Query }), EFI_DEVICE_ERROR, {}, 0 },
    { "no answer", Concat ({ Header (kId, 0x81, 0x80, 1, 0), Query }), EFI_NOT_FOUND, {}, 0 },
    { "answer count beyond the data", Concat ({ Header (kId, 0x81, 0x80, 1, 2), Query,
                                                Record (kToQuestion, 1, 60, { 1, 2, 3, 4 }) }),
      EFI_PROTOCOL_ERROR, {}, 0 },
    { "pointer to itself", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query,
                                     Record ({ 0xC0, (UINT8)After }, 1, 60, { 1, 2, 3, 4 }) }),
      EFI_PROTOCOL_ERROR, {}, 0 },
    { "pointer ahead", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query,
                                 Record ({ 0xC0, (UINT8)(After + 2) }, 1, 60, { 1, 2, 3, 4 }) }),
      EFI_PROTOCOL_ERROR, {}, 0 },
    { "pointer past the end", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query, { 0xC0 } }), EFI_PROTOCOL_ERROR, {}, 0 },
    { "label past the end", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query, { 40, 'a' } }), EFI_PROTOCOL_ERROR, {}, 0 },
    { "extended label type", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query,
                                       Record ({ 0x41, 0 }, 1, 60, { 1, 2, 3, 4 }) }),
      EFI_PROTOCOL_ERROR, {}, 0 },
    { "address of 5 bytes", Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query, Record (kToQuestion, 1, 60, { 1, 2, 3, 4, 5 }) }),
      EFI_PROTOCOL_ERROR, {}, 0 },
  };
  for (CASE &Case : Cases) {
    DNS4_ANSWER Answer = {};
    Bytes       Name   = Encoded ("target.test");
    EXPECT_EQ (Dns4ReadReply (Case.Message.data (), (UINT32)Case.Message.size (), kId, Name.data (), (UINT32)Name.size (),
                              &Answer),
               Case.Status)
      << Case.Name;
    EXPECT_EQ (std::vector<UINT32> (Answer.Addresses, Answer.Addresses + Answer.Count), Case.Addresses) << Case.Name;
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ (Answer.Ttl, Case.Ttl) << Case.Name;
    }
  }
  // Record data that claims more than the message holds.
  Bytes Short = Concat ({ Header (kId, 0x81, 0x80, 1, 1), Query, Record (kToQuestion, 1, 60, { 1, 2, 3, 4 }) });
  Short.resize (Short.size () - 2);
  DNS4_ANSWER Answer = {};
  Bytes       Name   = Encoded ("target.test");
  EXPECT_EQ (Dns4ReadReply (Short.data (), (UINT32)Short.size (), kId, Name.data (), (UINT32)Name.size (), &Answer),
             EFI_PROTOCOL_ERROR);
}

TEST_F (Transport4MessagesTest, AnswersKeepABoundedNumberOfAddresses)
{
  Bytes Query   = Question ("many.test");
  Bytes Message = Concat ({ Header (kId, 0x81, 0x80, 1, 40), Query });
  for (UINT8 Index = 0; Index < 40; Index++) {
    Message = Concat ({ Message, Record (kToQuestion, 1, 60, { 10, 0, 0, Index }) });
  }
  DNS4_ANSWER Answer = {};
  Bytes       Name   = Encoded ("many.test");
  EXPECT_EQ (Dns4ReadReply (Message.data (), (UINT32)Message.size (), kId, Name.data (), (UINT32)Name.size (), &Answer),
             EFI_SUCCESS);
  EXPECT_EQ (Answer.Count, DNS4_MAX_ADDRESSES);
  EXPECT_EQ (Answer.Addresses[DNS4_MAX_ADDRESSES - 1], 0x0A000000u + DNS4_MAX_ADDRESSES - 1);
}

TEST_F (Transport4MessagesTest, PointerChainsAndNameLengthsAreBounded)
{
  // Labels of one byte each at 12, then pointers each to the one before: 32 hops are read, 33 not.
  Bytes Message (12, 0);
  Message.insert (Message.end (), { 1, 'a', 0 });
  UINT32 Previous = 12;
  std::vector<UINT32> Pointers;
  for (int Index = 0; Index < 34; Index++) {
    Pointers.push_back ((UINT32)Message.size ());
    Message.insert (Message.end (), { (UINT8)(0xC0 | (Previous >> 8)), (UINT8)Previous });
    Previous = Pointers.back ();
  }
  UINT8  Name[DNS4_MAX_NAME];
  UINT32 Length = 0, Next = 0;
  EXPECT_TRUE (Dns4ReadName (Message.data (), (UINT32)Message.size (), Pointers[31], Name, &Length, &Next));
  EXPECT_EQ (Length, 3u);
  EXPECT_EQ (Next, Pointers[31] + 2);
  EXPECT_FALSE (Dns4ReadName (Message.data (), (UINT32)Message.size (), Pointers[32], Name, &Length, &Next));

  // 127 labels of one byte: 255 bytes with the root label are read, one more label is not.
  Bytes Long (12, 0);
  for (int Index = 0; Index < 128; Index++) {
    Long.insert (Long.end (), { 1, 'x' });
  }
  Long.push_back (0);
  EXPECT_FALSE (Dns4ReadName (Long.data (), (UINT32)Long.size (), 12, Name, &Length, &Next));
  EXPECT_TRUE (Dns4ReadName (Long.data (), (UINT32)Long.size (), 14, Name, &Length, &Next));
  EXPECT_EQ (Length, 255u);
}

}  // namespace

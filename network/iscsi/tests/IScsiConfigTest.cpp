// Attempts and their variables, the root path and the DHCPv4 discovery against a scripted DHCP4
// service: the slots of a first load, hostile attempt variables skipped, "AttemptOrder" bounded,
// a failed write reported, the root-path forms, and nothing kept from a discovery that failed.
#include "FakeIp4Config2.h"
#include "IScsiConfigTestSupport.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <Protocol/Dhcp6.h>

#include "devices/runtime/Runtime.h"

#include <cstring>
#include <string>
#include <vector>

namespace iscsitest {
namespace {

// The image covers the whole object, its list link included, so comparing two of these images
// catches a change to any byte of an attempt. The tests also use the image as the raw content of
// an attempt variable that a row then spoils.
std::vector<UINT8>
Bytes (const IScsiAttemptConfig &Attempt)
{
  return std::vector<UINT8> ((const UINT8 *)&Attempt, (const UINT8 *)&Attempt + sizeof (Attempt));
}

// The inverse of Bytes, for data read back from a variable. A wrong size is reported with
// EXPECT_EQ because an ASSERT cannot be used in a function that returns a value, so the function
// carries on after the mismatch.
IScsiAttemptConfig
Record (const std::vector<UINT8> &Data)
{
  IScsiAttemptConfig Attempt = {};
  EXPECT_EQ (Data.size (), sizeof (Attempt));
  // The smaller of the two sizes bounds the copy because the size check above does not stop the
  // function. Short data leaves the tail of the record zero, and long data does not run past the
  // end of Attempt.
  std::memcpy (&Attempt, Data.data (), std::min (Data.size (), sizeof (Attempt)));
  return Attempt;
}

using IScsiAttemptTest = ConfigMachine;

// Starts from a store without attempt variables. The first call must create both the eight records
// and "InitialAttemptOrder", but must leave "AttemptOrder" absent, since that variable names the
// attempts to use and a default record is not in use.
TEST_F (IScsiAttemptTest, FirstLoadMakesEightDefaultSlotsAndNoOrder) {
  ASSERT_EQ (IScsiCreateAttempts (ISCSI_MAX_ATTEMPTS), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"InitialAttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 1, 2, 3, 4, 5, 6, 7, 8 }));
  for (UINT8 Index = 1; Index <= 8; Index++) {
    bool Exists = false;
    auto Data   = AttemptVariable (Index, &Exists);
    ASSERT_TRUE (Exists) << (int)Index;
    // Pins the stored size of a record. Variables written earlier are read back by size and
    // offset, so a field added to or removed from the structure fails here.
    ASSERT_EQ (Data.size (), 1049u);
    IScsiAttemptConfig Attempt = Record (Data);
    EXPECT_EQ (Attempt.AttemptConfigIndex, Index);
    EXPECT_EQ (std::string (Attempt.AttemptName), "Attempt " + std::to_string (Index));
    // The cast makes a copy of the field. The record has an odd size, so its members are not
    // aligned, and the test macro would otherwise bind a reference to such a member.
    EXPECT_EQ ((UINT16)Attempt.SessionConfigData.TargetTcpPort, 3260);
    EXPECT_EQ ((UINT16)Attempt.SessionConfigData.ConnectTimeout, 1000);
    EXPECT_EQ (Attempt.SessionConfigData.Enabled, ISCSI_DISABLED);
    EXPECT_EQ (Attempt.AuthenticationMethod, ISCSI_AUTH_TYPE_CHAP);
    EXPECT_EQ (Attempt.AuthConfig.CHAPType, ISCSI_CHAP_UNI);
    EXPECT_FALSE (Attempt.InUse);
  }
  // Starts true so that the check below passes only when Variable reports the absence itself.
  bool OrderExists = true;
  Variable (u"AttemptOrder", gIScsiConfigFormSetGuid, &OrderExists);
  EXPECT_FALSE (OrderExists);
  AddNic (1, kMac);
  SetInitiatorName ();
  // With a NIC and an initiator name in place, the missing "AttemptOrder" is what is left to make
  // the read find nothing.
  EXPECT_EQ (IScsiReadConfiguration (&Driver), EFI_NOT_FOUND);

  // A later load finds every slot: it writes nothing (a write would fail here).
  hostfw::VariablesRefuseWrite (1);
  EXPECT_EQ (IScsiCreateAttempts (ISCSI_MAX_ATTEMPTS), EFI_SUCCESS);
  hostfw::VariablesRefuseWrite (0);
}

// A first load that stopped half-way: listed slots are kept as they are, the others get their
// default record and their number.
TEST_F (IScsiAttemptTest, HalfWrittenInitialOrderIsCompletedWithoutResettingSlots) {
  // The size is given as 3 so that the terminating NUL of the literal is not stored. The list
  // names slots 1 and 2, with 2 twice; the finished order must hold each number once, and slots 3
  // to 8 are still to be made.
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"InitialAttemptOrder", &gIScsiConfigFormSetGuid, ISCSI_VARIABLE_ATTRIBUTES, 3,
                               (VOID *)"\x01\x02\x02"),
             EFI_SUCCESS);
  IScsiAttemptConfig InUse = MakeAttempt (2);
  StoreAttempt (InUse);
  ASSERT_EQ (IScsiCreateAttempts (ISCSI_MAX_ATTEMPTS), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"InitialAttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 1, 2, 3, 4, 5, 6, 7, 8 }));
  // The stored attempt differs from a default record, for it is in use, so equality over all its
  // bytes shows that completing the order did not write a default over it.
  EXPECT_EQ (AttemptVariable (2), Bytes (InUse));
  EXPECT_EQ (AttemptVariable (5).size (), 1049u);
}

// Fails the first write and then, in a fresh call, the second. The two messages show the sequence
// for a slot: its record is written first and the order variable after it. An interruption between
// them therefore leaves a record that is not yet listed, and the last call shows that a plain
// retry completes all eight slots.
TEST_F (IScsiAttemptTest, FailedWritesAreReported) {
  hostfw::VariablesRefuseWrite (1);
  EXPECT_EQ (IScsiCreateAttempts (ISCSI_MAX_ATTEMPTS), EFI_DEVICE_ERROR);
  EXPECT_NE (DebugLog ().find ("IScsiCreateAttempts: Failed to set variable"), std::string::npos);
  hostfw::VariablesRefuseWrite (2);
  EXPECT_EQ (IScsiCreateAttempts (ISCSI_MAX_ATTEMPTS), EFI_DEVICE_ERROR);
  EXPECT_NE (DebugLog ().find ("Failed to set 'InitialAttemptOrder'"), std::string::npos);
  hostfw::VariablesRefuseWrite (0);
  EXPECT_EQ (IScsiCreateAttempts (ISCSI_MAX_ATTEMPTS), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"InitialAttemptOrder", gIScsiConfigFormSetGuid).size (), 8u);
}

// An operating system can write any bytes into an attempt variable: each bad one is skipped with
// a debug line, the good one beside it is taken.
TEST_F (IScsiAttemptTest, HostileAttemptVariablesAreSkipped) {
  // One row damages one property of a valid record through Spoil, which works on the raw bytes so
  // that it can also produce sizes and values the structure type would not allow.
  struct CASE {
    const char *Name;
    void (*Spoil) (std::vector<UINT8> &);
  };
  // Indexes are byte offsets into the 1049-byte record and have to follow the structure if its
  // layout changes. The text rows fill a field to its last byte, for example 224 bytes from offset
  // 224 for the target name, so that no NUL is left inside it. The row named "empty" stores a
  // single zero byte, because setting a variable with size zero deletes it.
  const CASE Cases[] = {
    { "one byte short", [] (std::vector<UINT8> &D) { D.pop_back (); } },
    { "one byte long", [] (std::vector<UINT8> &D) { D.push_back (0); } },
    { "empty", [] (std::vector<UINT8> &D) { D.assign (1, 0); } },
    { "another number", [] (std::vector<UINT8> &D) { D[17] = 7; } },
    { "target name without NUL", [] (std::vector<UINT8> &D) { std::memset (&D[224], 'a', 224); } },
    { "URL without NUL", [] (std::vector<UINT8> &D) { std::memset (&D[502], 'h', 255); } },
    { "MAC text without NUL", [] (std::vector<UINT8> &D) { std::memset (&D[38], 'A', 96); } },
    { "CHAP secret without NUL", [] (std::vector<UINT8> &D) { std::memset (&D[886], 's', 17); } },
    { "reverse secret without NUL", [] (std::vector<UINT8> &D) { std::memset (&D[1030], 's', 17); } },
    { "attempt name without NUL", [] (std::vector<UINT8> &D) { std::memset (&D[26], 'n', 12); } },
    { "mode 3", [] (std::vector<UINT8> &D) { D[184] = 3; } },
    { "IP mode 7", [] (std::vector<UINT8> &D) { D[185] = 7; } },
    { "authentication 9", [] (std::vector<UINT8> &D) { D[757] = 9; } },
  };
  AddNic (1, kMac);
  SetInitiatorName ();
  // The good neighbour is stored once and stays untouched through all the rows. Finding attempt 2
  // after each read shows that a bad attempt 1 does not end the walk through the order.
  StoreAttempt (MakeAttempt (2));
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // Each row begins with a fresh valid record, so damage from an earlier row does not add up and
    // the row's own change is the reason for the skip.
    std::vector<UINT8> Data = Bytes (MakeAttempt (1));
    Case.Spoil (Data);
    ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"Attempt 1", &gEfiIScsiInitiatorNameProtocolGuid, ISCSI_VARIABLE_ATTRIBUTES,
                                 Data.size (), Data.data ()),
               EFI_SUCCESS);
    SetAttemptOrder ({ 1, 2 });
    EXPECT_EQ (IScsiReadConfiguration (&Driver), EFI_SUCCESS);
    EXPECT_EQ (IScsiFindAttempt (1), nullptr);
    ASSERT_NE (IScsiFindAttempt (2), nullptr);
    // A skipped attempt must not be counted either: two are listed in the order and one is taken.
    EXPECT_EQ (mPrivate->AttemptCount, 1);
    EXPECT_NE (DebugLog ().find ("iSCSI: Attempt 1 skipped"), std::string::npos);
    // Forget the attempts of the NIC (and the NIC) and register it again for the next row.
    EXPECT_EQ (IScsiForgetNic (Controller), EFI_SUCCESS);
    AddNic (1, kMac);
  }
}

TEST_F (IScsiAttemptTest, AttemptOrderReadsAtMostEightDistinctSlots) {
  // The input has 14 entries. 0, 9 and 200 lie outside the slots 1 to 8, and the second 3 and the
  // later 1 and 2 are repeats, which leaves 3, 1, 2, 4, 5, 6, 7, 8 in the order of first
  // appearance.
  SetAttemptOrder ({ 3, 0, 9, 3, 1, 2, 4, 5, 6, 7, 8, 1, 2, 200 });
  // The array has room for exactly one entry per slot, so dropping repeats and numbers out of
  // range is also what keeps the reader within it.
  UINT8 Order[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  IScsiReadAttemptOrder (Order, &Count);
  ASSERT_EQ (Count, 8u);
  EXPECT_EQ (std::vector<UINT8> (Order, Order + Count), (std::vector<UINT8>{ 3, 1, 2, 4, 5, 6, 7, 8 }));
}

// Four attempts differ in one respect each: 1 is not in use, 2 carries the MAC of another NIC, 3
// is an ordinary attempt and 4 is enabled for multipath. With the order 4, 1, 2, 3 the first NIC
// must end up with 4 and then 3, which is the configured order and not the numeric one.
TEST_F (IScsiAttemptTest, StartTakesOnlyInUseAttemptsOfItsNicInOrder) {
  const UINT8 OtherMac[6] = { 0x52, 0x54, 0x00, 0xAA, 0xBB, 0xCC };
  AddNic (1, kMac);
  SetInitiatorName ();
  IScsiAttemptConfig Free = MakeAttempt (1);
  Free.InUse              = FALSE;
  StoreAttempt (Free);
  StoreAttempt (MakeAttempt (2, "52:54:00:AA:BB:CC"));
  StoreAttempt (MakeAttempt (3));
  StoreAttempt (MakeAttempt (4, kMacText, ISCSI_ENABLED_FOR_MPIO));
  SetAttemptOrder ({ 4, 1, 2, 3 });
  ASSERT_EQ (IScsiReadConfiguration (&Driver), EFI_SUCCESS);
  std::vector<UINT8> Listed;
  // The list is circular and its head is not an attempt, so the walk ends on coming back to the
  // head. BASE_CR steps back from the embedded link to the record that holds it.
  for (LIST_ENTRY *Link = mPrivate->AttemptList.ForwardLink; Link != &mPrivate->AttemptList; Link = Link->ForwardLink) {
    Listed.push_back (BASE_CR (Link, IScsiAttemptConfig, Link)->AttemptConfigIndex);
  }
  EXPECT_EQ (Listed, (std::vector<UINT8>{ 4, 3 }));
  // Attempt 4 alone turns multipath on. The mode is kept for the driver as a whole, while the two
  // counts split the listed attempts by kind: one multipath, one single path.
  EXPECT_TRUE (mPrivate->MpioEnabled);
  EXPECT_EQ (mPrivate->MpioCount, 1);
  EXPECT_EQ (mPrivate->SinglePathCount, 1);
  EXPECT_EQ (IScsiFindAttempt (3)->NicIndex, 1);

  // The second NIC's start takes its own attempt only.
  AddNic (2, OtherMac);
  EXPECT_EQ (IScsiReadConfiguration (&Driver), EFI_SUCCESS);
  ASSERT_NE (IScsiFindAttempt (2), nullptr);
  EXPECT_EQ (IScsiFindAttempt (2)->NicIndex, 2);

  // Forgetting the first NIC takes its attempts and their counts with it.
  EXPECT_EQ (IScsiForgetNic (Controller), EFI_SUCCESS);
  EXPECT_EQ (IScsiFindAttempt (3), nullptr);
  EXPECT_EQ (IScsiFindAttempt (4), nullptr);
  // Attempt 4 was the one multipath attempt, so the mode has to fall back together with its count;
  // otherwise the attempt of the second NIC would be handled under a mode nobody asks for any
  // more.
  EXPECT_FALSE (mPrivate->MpioEnabled);
  EXPECT_EQ (mPrivate->SinglePathCount, 1);   // attempt 2, of the second NIC
  EXPECT_EQ (mPrivate->AttemptCount, 1);
  EXPECT_EQ (IScsiFindNic (1), nullptr);
  // The NIC record went with the first call, so a repeated call reports that there is nothing to
  // forget and does not lower the counts again.
  EXPECT_EQ (IScsiForgetNic (Controller), EFI_NOT_FOUND);
}

// Both questions are answered from the stored variables: the test makes no AddNic and no
// IScsiReadConfiguration call first. Each step stores over slot 1, so the order variable written
// once at the start stays valid throughout.
TEST_F (IScsiAttemptTest, NeedsDhcpAndDns) {
  IScsiAttemptConfig Static = MakeAttempt (1);
  StoreAttempt (Static);
  SetAttemptOrder ({ 1 });
  EXPECT_FALSE (IScsiNicNeedsDhcp (Controller, 4));
  EXPECT_FALSE (IScsiNicNeedsDns (Controller));

  IScsiAttemptConfig Dhcp = MakeAttempt (1);
  Dhcp.SessionConfigData.InitiatorInfoViaDhcp = TRUE;
  StoreAttempt (Dhcp);
  // The IP version takes part in the answer. An IPv4 attempt that wants its initiator data from
  // DHCP asks for version 4 and must not cause a DHCPv6 exchange.
  EXPECT_TRUE (IScsiNicNeedsDhcp (Controller, 4));
  EXPECT_FALSE (IScsiNicNeedsDhcp (Controller, 6));

  IScsiAttemptConfig Url = MakeAttempt (1);
  Url.SessionConfigData.TargetIsUrl = TRUE;
  std::strcpy (Url.SessionConfigData.TargetUrl, "target.test");
  StoreAttempt (Url);
  // A target given by host name is what needs DNS here; the same slot with an address, checked at
  // the start, does not.
  EXPECT_TRUE (IScsiNicNeedsDns (Controller));

  IScsiAttemptConfig Other = MakeAttempt (1, "52:54:00:AA:BB:CC");
  Other.SessionConfigData.IpAddressType = IP_MODE_AUTOCONFIG;
  StoreAttempt (Other);
  // The attempt belongs to another MAC, so its autoconfiguration must not start DHCP on this
  // controller.
  EXPECT_FALSE (IScsiNicNeedsDhcp (Controller, 4));

  IScsiAttemptConfig Auto = MakeAttempt (1);
  Auto.SessionConfigData.IpAddressType = IP_MODE_AUTOCONFIG;
  StoreAttempt (Auto);
  // Autoconfiguration counts as a need for DHCPv6 even though neither of the two DHCP flags is set
  // by this test.
  EXPECT_TRUE (IScsiNicNeedsDhcp (Controller, 6));
}

// ---- Root path -----------------------------------------------------------------------------

struct ROOT_PATH_CASE {
  // Input of the row. Rows that expect a failure stop after Status and leave the remaining fields
  // null or zero, so those fields may be read only after a success.
  const char *Text;
  // The form of address the parser is told to expect. IpMode below is the same choice as stored in
  // the attempt, and it also selects how the address is turned back into text.
  BOOLEAN     Ipv6Form;
  UINT8       IpMode;
  EFI_STATUS  Status;
  const char *Address;   // IPv4 dotted or IPv6 colon text of TargetIpAddress, or nullptr
  const char *Url;       // TargetUrl when a host name
  UINT16      Port;
  // The eight LUN bytes as sent on the wire. A group of hex digits fills two bytes, high byte
  // first, so "1" becomes 00 01 and the unnamed groups stay zero.
  UINT8       Lun[8];
  const char *Name;
};

using IScsiRootPathTest = ConfigMachine;

// The text is "iscsi:" followed by server, protocol, port, LUN and target name, separated by
// colons. Empty middle fields take defaults: port 3260 and LUN zero. In
// "iscsi:[2001:db8::5]:6:3261:1:..." the brackets keep the colons of the address from splitting
// it, 6 is TCP, the port is 3261 and the LUN bytes start 00 01. A missing prefix gives
// EFI_NOT_FOUND, a name that is not of the iqn form EFI_PROTOCOL_ERROR, and a bad field
// EFI_INVALID_PARAMETER.
TEST_F (IScsiRootPathTest, FormsOfTheRootPath) {
  const ROOT_PATH_CASE Cases[] = {
    { "iscsi:192.0.2.10::::iqn.2000-01.a.b:disk1", FALSE, 0, EFI_SUCCESS, "192.0.2.10", nullptr, 3260, {}, "iqn.2000-01.a.b:disk1" },
    { "iscsi:[2001:db8::5]:6:3261:1:iqn.2000-01.a.b:t", TRUE, 1, EFI_SUCCESS, "2001:db8::5", nullptr, 3261, { 0, 1 }, "iqn.2000-01.a.b:t" },
    { "iscsi:targethost::::iqn.2000-01.a.b:t", FALSE, 0, EFI_SUCCESS, nullptr, "targethost", 3260, {}, "iqn.2000-01.a.b:t" },
    { "iscsi:targethost6:6:::iqn.2000-01.a.b:t", TRUE, 1, EFI_SUCCESS, nullptr, "targethost6", 3260, {}, "iqn.2000-01.a.b:t" },
    { "iscsi:127.10.0.1:6:3260:4752-3A4F-6b7e-2F99:IQN.2000-01.A.B:UPPER", FALSE, 0, EFI_SUCCESS, "127.10.0.1", nullptr, 3260,
      { 0x47, 0x52, 0x3A, 0x4F, 0x6B, 0x7E, 0x2F, 0x99 }, "iqn.2000-01.a.b:upper" },
    { "iscsi:127.10.0.1:17:::iqn.2000-01.a.b:t", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:127.10.0.1:7:::iqn.2000-01.a.b:t", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:127.10.0.1::::eui.0123456789abcdef", FALSE, 0, EFI_PROTOCOL_ERROR },
    { "iscsi:127.10.0.1::::", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:::::iqn.2000-01.a.b:t", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:127.10.0.1:::iqn.2000-01.a.b", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:127.10.0.1::65536::iqn.2000-01.a.b:t", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:127.10.0.1::32a0::iqn.2000-01.a.b:t", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:127.10.0.1:::1-2-3-4-5:iqn.2000-01.a.b:t", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:1.2.3::::iqn.2000-01.a.b:t", FALSE, 0, EFI_INVALID_PARAMETER },
    { "iscsi:[2001:db8::5::::iqn.2000-01.a.b:t", TRUE, 1, EFI_INVALID_PARAMETER },
    { "iscsi:", FALSE, 0, EFI_NOT_FOUND },
    { "iscsi", FALSE, 0, EFI_NOT_FOUND },
    { "nfs:192.0.2.1::::iqn.2000-01.a.b:t", FALSE, 0, EFI_NOT_FOUND },
  };
  for (const ROOT_PATH_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Text);
    IScsiAttemptConfig Attempt;
    IScsiDefaultAttempt (1, &Attempt);
    Attempt.SessionConfigData.IpAddressType = Case.IpMode;
    // The filler has no NUL in its 200 bytes, so a parser that copied a new name without clearing
    // the rest would leave visible remains.
    std::memset (Attempt.SessionConfigData.TargetUrl, 'x', 200);   // an older, longer host name
    IScsiAttemptConfig Before = Attempt;
    EXPECT_EQ (IScsiParseRootPath (Case.Text, std::strlen (Case.Text), Case.Ipv6Form, &Attempt), Case.Status);
    const IScsiSessionConfigData &S = Attempt.SessionConfigData;
    if (Case.Status != EFI_SUCCESS) {
      // The parser must work out every field before it stores the first one: a bad name at the end
      // of the text may not leave behind the address or port that was read before it.
      EXPECT_EQ (std::memcmp (&Attempt, &Before, sizeof (Attempt)), 0) << "changed on failure";
      continue;
    }
    EXPECT_EQ ((UINT16)S.TargetTcpPort, Case.Port);
    EXPECT_EQ (std::memcmp (S.Lun, Case.Lun, 8), 0);
    EXPECT_EQ (std::string (S.TargetName), Case.Name);
    if (Case.Url != nullptr) {
      EXPECT_TRUE (S.TargetIsUrl);
      EXPECT_EQ (std::string (S.TargetUrl), Case.Url);
      // Looks one byte past the terminator. For "targethost" the NUL is at index 10 and index 11
      // would still hold 'x' if the field had not been cleared as a whole; the stored record would
      // then carry remains of the old name.
      EXPECT_EQ (S.TargetUrl[std::strlen (Case.Url) + 1], 0) << "an older name left behind";
    } else {
      EXPECT_FALSE (S.TargetIsUrl);
      // An address replaces a host name completely: the flag and the text both go, so later code
      // cannot pick up the old name.
      EXPECT_EQ (S.TargetUrl[0], 0);
      EFI_IP_ADDRESS Address;
      // Copies the address out of the unaligned record into an aligned local before its pointer is
      // handed on.
      std::memcpy (&Address, &S.TargetIpAddress, sizeof (Address));
      CHAR16 Text[64];
      IScsiIpToText (&Address, Case.IpMode, Text, sizeof (Text));
      EXPECT_EQ (std::u16string (Text), std::u16string (Case.Address, Case.Address + std::strlen (Case.Address)));
    }
  }
}

// Long texts: the DHCPv6 option may carry 64 KiB. Positions past 255 are read soundly, and a
// field longer than what it lands in is refused.
TEST_F (IScsiRootPathTest, LongRootPathsAreBounded) {
  IScsiAttemptConfig Attempt;
  IScsiDefaultAttempt (1, &Attempt);
  // The prefix has 16 characters, so the name has 223 and fills the 224-byte field together with
  // its NUL. One more character, as in the second refused text, no longer fits.
  std::string Name = "iqn.2000-01.a.b:" + std::string (207, 'n');   // 223 characters
  // The target name starts at position 6 + 250 + 4 = 260, so a position kept in eight bits would
  // wrap and read from the wrong place.
  std::string Good = "iscsi:" + std::string (250, 'h') + ":::" + ":" + Name;
  EXPECT_EQ (IScsiParseRootPath (Good.c_str (), Good.size (), TRUE, &Attempt), EFI_SUCCESS);
  EXPECT_EQ (std::string (Attempt.SessionConfigData.TargetName), Name);
  EXPECT_EQ (std::string (Attempt.SessionConfigData.TargetUrl), std::string (250, 'h'));

  const std::string Refused[] = {
    "iscsi:" + std::string (255, 'h') + "::::iqn.2000-01.a.b:t",   // host name of 255 characters
    "iscsi:h::::" + Name + "n",                                    // target name of 224
    "iscsi:h::::" + std::string (60000, 'q'),
    "iscsi:h:" + std::string (400, '6') + ":::iqn.2000-01.a.b:t",
  };
  for (const std::string &Text : Refused) {
    // The attempt still holds the result of the long text accepted above, so the comparison also
    // shows that a refused text does not disturb values learned earlier.
    IScsiAttemptConfig Before = Attempt;
    EXPECT_NE (IScsiParseRootPath (Text.c_str (), Text.size (), TRUE, &Attempt), EFI_SUCCESS);
    EXPECT_EQ (std::memcmp (&Attempt, &Before, sizeof (Attempt)), 0);
  }
  // A NUL inside the option ends the text.
  const char WithNul[] = "iscsi:127.10.0.1::::iqn.2000-01.a.b:t\0garbage";
  // The size passed takes in the embedded NUL and the bytes after it and leaves out the literal's
  // own terminator.
  EXPECT_EQ (IScsiParseRootPath (WithNul, sizeof (WithNul) - 1, FALSE, &Attempt), EFI_SUCCESS);
  EXPECT_EQ (std::string (Attempt.SessionConfigData.TargetName), "iqn.2000-01.a.b:t");
}

TEST_F (IScsiRootPathTest, Ipv6TextsCompressTheFirstZeroRun) {
  struct CASE {
    UINT16      Groups[8];
    const char *Text;
  };
  // The first row has two zero runs of equal length: the first becomes "::" and the second is
  // written out as 0:0, since a text with two "::" would be ambiguous. The last two rows show that
  // a run of a single group is compressed as well.
  const CASE Cases[] = {
    { { 0x2001, 0xdb8, 0, 0, 1, 0, 0, 1 }, "2001:db8::1:0:0:1" },
    { { 0, 0, 0, 0, 0, 0, 0, 1 }, "::1" },
    { { 0, 0, 0, 0, 0, 0, 0, 0 }, "::" },
    { { 0xfe80, 0, 0, 0, 0x5054, 0xff, 0xfe12, 0x3456 }, "fe80::5054:ff:fe12:3456" },
    { { 1, 0, 2, 3, 4, 5, 6, 7 }, "1::2:3:4:5:6:7" },
    { { 1, 2, 3, 4, 5, 6, 7, 0 }, "1:2:3:4:5:6:7::" },
  };
  for (const CASE &Case : Cases) {
    EFI_IP_ADDRESS Address = {};
    for (int Index = 0; Index < 8; Index++) {
      // The groups are numbers in host order while an address is stored high byte first: 0x2001
      // becomes the bytes 20 01.
      Address.v6.Addr[2 * Index]     = (UINT8)(Case.Groups[Index] >> 8);
      Address.v6.Addr[2 * Index + 1] = (UINT8)Case.Groups[Index];
    }
    CHAR16 Text[64];
    IScsiIpToText (&Address, IP_MODE_IP6, Text, sizeof (Text));
    EXPECT_EQ (std::u16string (Text), std::u16string (Case.Text, Case.Text + std::strlen (Case.Text)));
  }
}

// ---- DHCPv4 against a scripted service --------------------------------------------------------

struct DHCP_SCRIPT {
  // An entry holds bare option bytes without the end marker, which PacketOf appends.
  std::vector<std::vector<UINT8>> Offers;   // the options of each offer
  // False makes the start succeed while the state stays at requesting, so the caller has to look
  // at the state and not just at the returned status.
  bool                            Bind = true;
  // Holds the whole option, with its code and length bytes in front of the requested codes.
  std::vector<UINT8>              RequestOption;   // option 55 as configured
  bool                            Callback = false;
  std::vector<EFI_STATUS>         Answers;         // the callback's answer per offer
  // Goes up when a child is created and down when it is destroyed, so zero after a run means that
  // the child was given back, on failure paths too.
  int                             Children = 0;
} gDhcp;

// Owns the bytes that ReplyPacket in gMode points to. The packet built during the start is a local
// and is gone when the start returns, but the caller reads the reply after that.
std::vector<UINT8>           gReplyBytes;
EFI_DHCP4_MODE_DATA          gMode;
EFI_DHCP4_CONFIG_DATA        gConfig;

// Lays out a packet as the DHCP4 protocol defines it: two 32-bit size fields, the DHCP header, the
// cookie, then the options and an end marker. The marker accounts for the extra byte in the
// allocation.
std::vector<UINT8>
PacketOf (const std::vector<UINT8> &Options)
{
  std::vector<UINT8> Bytes (offsetof (EFI_DHCP4_PACKET, Dhcp4.Option) + Options.size () + 1, 0);
  auto *Packet        = (EFI_DHCP4_PACKET *)Bytes.data ();
  // The 8 bytes taken off are the Size and Length fields themselves. Length therefore counts from
  // the DHCP header on, which is how DhcpParse finds the end of the packet.
  Packet->Size        = (UINT32)(Bytes.size () - 8);
  Packet->Length      = Packet->Size;
  // In little-endian memory this gives the bytes 63 82 53 63, the cookie that precedes DHCP
  // options.
  Packet->Dhcp4.Magik = 0x63538263;
  for (size_t Index = 0; Index < Options.size (); Index++) {
    Bytes[offsetof (EFI_DHCP4_PACKET, Dhcp4.Option) + Index] = Options[Index];
  }
  Bytes.back () = 0xFF;
  return Bytes;
}

// Works in two calls, as the real protocol does: with no list, or one that is too small, it
// reports the number of options and EFI_BUFFER_TOO_SMALL, and a second call fills the list. The
// entries point into the packet and are valid no longer than it is.
EFI_STATUS EFIAPI
DhcpParse (EFI_DHCP4_PROTOCOL *, EFI_DHCP4_PACKET *Packet, UINT32 *Count, EFI_DHCP4_PACKET_OPTION *List[])
{
  std::vector<EFI_DHCP4_PACKET_OPTION *> Found;
  UINT8 *At  = Packet->Dhcp4.Option;
  UINT8 *End = (UINT8 *)&Packet->Dhcp4 + Packet->Length;
  while (At < End && *At != 0xFF) {
    // Code 0 is padding and has no length byte; treating it as an ordinary option would take the
    // next code for a length.
    if (*At == 0) {
      At++;
      continue;
    }
    // The first test makes sure that the length byte is inside the packet before the second one
    // reads it. For kGoodOptions the walk goes from offset 0 (code 6, length 8) to 10 (code 54,
    // length 4) and ends on the marker at 16.
    if (At + 2 > End || At + 2 + At[1] > End) {
      return EFI_INVALID_PARAMETER;
    }
    Found.push_back ((EFI_DHCP4_PACKET_OPTION *)At);
    At += 2 + At[1];
  }
  if (List == nullptr || *Count < Found.size ()) {
    *Count = (UINT32)Found.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  *Count = (UINT32)Found.size ();
  std::copy (Found.begin (), Found.end (), List);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DhcpGetModeData (EFI_DHCP4_PROTOCOL *, EFI_DHCP4_MODE_DATA *Mode) { *Mode = gMode; return EFI_SUCCESS; }

EFI_STATUS EFIAPI
DhcpConfigure (EFI_DHCP4_PROTOCOL *, EFI_DHCP4_CONFIG_DATA *Config)
{
  // A null configuration resets the service. What gDhcp recorded stays, so a test can still
  // inspect the earlier request after the code under test has cleaned up.
  if (Config == nullptr) {
    gConfig = {};
    return EFI_SUCCESS;
  }
  gConfig  = *Config;
  gDhcp.Callback = Config->Dhcp4Callback != nullptr;
  gDhcp.RequestOption.clear ();
  for (UINT32 Index = 0; Index < Config->OptionCount; Index++) {
    const EFI_DHCP4_PACKET_OPTION *Option = Config->OptionList[Index];
    if (Option->OpCode == 55) {
      // Copied out at once because the option belongs to the caller, and gConfig holds no more
      // than the pointer to the caller's list.
      gDhcp.RequestOption.assign ((const UINT8 *)Option, (const UINT8 *)Option + 2 + Option->Length);
    }
  }
  return EFI_SUCCESS;
}

// Plays the whole exchange before it returns and ignores the event. Offers go to the callback one
// after another, and the first one answered with EFI_SUCCESS becomes the reply; any other answer
// moves on to the next offer. When none is accepted the result is EFI_TIMEOUT with no reply packet
// set.
EFI_STATUS EFIAPI
DhcpStart (EFI_DHCP4_PROTOCOL *This, EFI_EVENT)
{
  gMode = {};
  gMode.State = Dhcp4Selecting;
  for (const std::vector<UINT8> &Offer : gDhcp.Offers) {
    std::vector<UINT8> Bytes  = PacketOf (Offer);
    // Without a callback this value stands, so the first offer is accepted as it is.
    EFI_STATUS         Answer = EFI_SUCCESS;
    if (gConfig.Dhcp4Callback != nullptr) {
      Answer = gConfig.Dhcp4Callback (This, gConfig.CallbackContext, Dhcp4Selecting, Dhcp4RcvdOffer,
                                      (EFI_DHCP4_PACKET *)Bytes.data (), nullptr);
      gDhcp.Answers.push_back (Answer);
    }
    if (Answer == EFI_SUCCESS) {
      gReplyBytes = Bytes;
      gMode.State = gDhcp.Bind ? Dhcp4Bound : Dhcp4Requesting;
      gMode.ReplyPacket = (EFI_DHCP4_PACKET *)gReplyBytes.data ();
      gMode.ClientAddress = { { 127, 10, 0, 100 } };
      gMode.SubnetMask    = { { 255, 255, 255, 0 } };
      gMode.RouterAddress = { { 127, 10, 0, 1 } };
      return EFI_SUCCESS;
    }
  }
  return EFI_TIMEOUT;
}

EFI_STATUS EFIAPI DhcpStop (EFI_DHCP4_PROTOCOL *) { return EFI_SUCCESS; }

// The null entries are operations the scripted service does not offer; code under test that starts
// to use one needs an implementation added here.
EFI_DHCP4_PROTOCOL mDhcp4 = { DhcpGetModeData, DhcpConfigure, DhcpStart, nullptr, nullptr, DhcpStop, nullptr, nullptr, DhcpParse };

// All children share one protocol instance and the global script, so the service can play one
// exchange at a time.
EFI_STATUS EFIAPI
DhcpCreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child)
{
  gDhcp.Children++;
  return gBS->InstallProtocolInterface (Child, &gEfiDhcp4ProtocolGuid, EFI_NATIVE_INTERFACE, &mDhcp4);
}

EFI_STATUS EFIAPI
DhcpDestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child)
{
  gDhcp.Children--;
  return gBS->UninstallProtocolInterface (Child, &gEfiDhcp4ProtocolGuid, &mDhcp4);
}

EFI_SERVICE_BINDING_PROTOCOL mDhcpService = { DhcpCreateChild, DhcpDestroyChild };

// Option 17 has a single length byte, so the text may be at most 255 characters long.
std::vector<UINT8>
RootPathOption (const std::string &Text)
{
  std::vector<UINT8> Option;
  Option.push_back (17);
  Option.push_back ((UINT8)Text.size ());
  for (char Char : Text) {
    Option.push_back ((UINT8)Char);
  }
  return Option;
}

const std::vector<UINT8> kGoodOptions = { 6, 8, 127, 10, 0, 53, 127, 10, 0, 54, 54, 4, 127, 10, 0, 1 };

class IScsiDhcp4Test : public ConfigMachine {
protected:
  void SetUp () override {
    ConfigMachine::SetUp ();
    // The script is global and outlives a test, so it is cleared here; otherwise answers and
    // children of the previous test would be counted again.
    gDhcp = {};
    ASSERT_EQ (gBS->InstallProtocolInterface (&Controller, &gEfiDhcp4ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &mDhcpService),
               EFI_SUCCESS);
    // Policy 1 is DHCP. Tests that need a static interface install the protocol again with 0.
    Ip4Config2Install (Controller, 1);
  }
};

TEST_F (IScsiDhcp4Test, TargetFromTheAcceptedOfferAndThePolicyAsItWas) {
  IScsiAttemptConfig Attempt = MakeAttempt (1);
  Attempt.SessionConfigData.InitiatorInfoViaDhcp = TRUE;
  Attempt.SessionConfigData.TargetInfoViaDhcp    = TRUE;
  std::vector<UINT8> Refused = RootPathOption ("iscsi:127.10.0.9:17:::iqn.2000-01.a.b:refused");
  std::vector<UINT8> Good    = RootPathOption ("iscsi:127.10.0.1::3261:5:iqn.2000-01.a.b:disk1");
  for (UINT8 Byte : kGoodOptions) {
    Good.push_back (Byte);
  }
  // The three offers are rejected, rejected and accepted in turn: the first has no root path, the
  // second names protocol 17, and the third is complete. The values checked below come from the
  // third and from the lease that DhcpStart fills in.
  gDhcp.Offers = { kGoodOptions, Refused, Good };
  ASSERT_EQ (IScsiRunDhcp4 (Image, Controller, &Attempt), EFI_SUCCESS);
  // Code 55 with four entries: subnet mask, router, DNS servers and, since the target is wanted
  // from DHCP, the root path.
  EXPECT_EQ (gDhcp.RequestOption, (std::vector<UINT8>{ 55, 4, 1, 3, 6, 17 }));
  EXPECT_EQ (gDhcp.Answers, (std::vector<EFI_STATUS>{ EFI_NOT_READY, EFI_NOT_READY, EFI_SUCCESS }));
  const IScsiSessionConfigData &S = Attempt.SessionConfigData;
  EXPECT_EQ (std::string (S.TargetName), "iqn.2000-01.a.b:disk1");
  EXPECT_EQ ((UINT16)S.TargetTcpPort, 3261);
  EXPECT_EQ (S.Lun[1], 5);
  EXPECT_EQ (std::memcmp (&S.InitiatorIpAddress, "\x7F\x0A\x00\x64", 4), 0);
  EXPECT_EQ (std::memcmp (&Attempt.PrimaryDns, "\x7F\x0A\x00\x35", 4), 0);
  EXPECT_EQ (std::memcmp (&Attempt.SecondaryDns, "\x7F\x0A\x00\x36", 4), 0);
  EXPECT_EQ (std::memcmp (&Attempt.DhcpServer, "\x7F\x0A\x00\x01", 4), 0);
  EXPECT_EQ (gDhcp.Children, 0);
  // Static while the exchange ran, DHCP again afterwards.
  EXPECT_EQ (Ip4Config2Writes (), (std::vector<UINT32>{ 0, 1 }));
  EXPECT_EQ (Ip4Config2Policy (), 1u);
}

TEST_F (IScsiDhcp4Test, StaticTargetAsksNoRootPathAndInstallsNoCallback) {
  IScsiAttemptConfig Attempt = MakeAttempt (1);
  Attempt.SessionConfigData.InitiatorInfoViaDhcp = TRUE;
  gDhcp.Offers = { kGoodOptions };
  Ip4Config2Install (Controller, 0);
  ASSERT_EQ (IScsiRunDhcp4 (Image, Controller, &Attempt), EFI_SUCCESS);
  // Code 17 is missing because the target is already configured, and without a root path to judge
  // there is no reason to look at offers through a callback.
  EXPECT_EQ (gDhcp.RequestOption, (std::vector<UINT8>{ 55, 3, 1, 3, 6 }));
  EXPECT_FALSE (gDhcp.Callback);
  EXPECT_EQ (std::string (Attempt.SessionConfigData.TargetName), "iqn.2026-01.test:target1");
  EXPECT_TRUE (Ip4Config2Writes ().empty ());   // a static policy is left alone
}

// What a failed discovery learned is not kept: the attempt is exactly as it was.
TEST_F (IScsiDhcp4Test, FailedDiscoveryLeavesTheAttempt) {
  struct CASE {
    const char        *Name;
    bool               Bind;
    std::vector<UINT8> Extra;
    EFI_STATUS         Status;
  };
  // The extra options follow a root path that is well formed. By the time a row fails there is a
  // target that could have been stored, so the comparison can catch a partial result.
  const CASE Cases[] = {
    { "never bound", false, {}, EFI_NO_MAPPING },
    { "DNS option of 5 bytes", true, { 6, 5, 1, 2, 3, 4, 5 }, EFI_INVALID_PARAMETER },
    { "server identifier of 3 bytes", true, { 54, 3, 1, 2, 3 }, EFI_INVALID_PARAMETER },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    IScsiAttemptConfig Attempt = MakeAttempt (1);
    Attempt.SessionConfigData.InitiatorInfoViaDhcp = TRUE;
    Attempt.SessionConfigData.TargetInfoViaDhcp    = TRUE;
    // A learned root path with an address would clear this host name, so its survival also shows
    // that the target was not replaced.
    std::strcpy (Attempt.SessionConfigData.TargetUrl, "configured.host");
    IScsiAttemptConfig Before = Attempt;
    std::vector<UINT8> Offer  = RootPathOption ("iscsi:127.10.0.7::::iqn.2000-01.a.b:learned");
    for (UINT8 Byte : Case.Extra) {
      Offer.push_back (Byte);
    }
    gDhcp.Offers = { Offer };
    gDhcp.Bind   = Case.Bind;
    EXPECT_EQ (IScsiRunDhcp4 (Image, Controller, &Attempt), Case.Status);
    EXPECT_EQ (Bytes (Attempt), Bytes (Before));
    // The policy must return to DHCP on failure as well, or one failed discovery would leave the
    // interface static.
    EXPECT_EQ (Ip4Config2Policy (), 1u);
    EXPECT_EQ (gDhcp.Children, 0);
  }
  // No offer with a sound root path: nothing bound, nothing learned.
  IScsiAttemptConfig Attempt = MakeAttempt (1);
  Attempt.SessionConfigData.TargetInfoViaDhcp = TRUE;
  IScsiAttemptConfig Before = Attempt;
  gDhcp.Offers = { RootPathOption ("iscsi:127.10.0.7:17:::iqn.2000-01.a.b:t") };
  gDhcp.Bind   = true;
  EXPECT_NE (IScsiRunDhcp4 (Image, Controller, &Attempt), EFI_SUCCESS);
  EXPECT_EQ (Bytes (Attempt), Bytes (Before));
}

// Start's read runs the discovery for an enabled DHCP attempt and keeps DhcpDone only when it
// succeeded.
TEST_F (IScsiDhcp4Test, ReadConfigurationRunsDhcpForDhcpAttempts) {
  AddNic (1, kMac);
  SetInitiatorName ();
  IScsiAttemptConfig Attempt = MakeAttempt (1);
  Attempt.SessionConfigData.InitiatorInfoViaDhcp = TRUE;
  StoreAttempt (Attempt);
  SetAttemptOrder ({ 1 });
  gDhcp.Offers = { kGoodOptions };
  ASSERT_EQ (IScsiReadConfiguration (&Driver), EFI_SUCCESS);
  ASSERT_NE (IScsiFindAttempt (1), nullptr);
  EXPECT_TRUE (IScsiFindAttempt (1)->DhcpDone);
  // The flag is checked in the stored variable too: success is written back and not just noted in
  // the listed attempt.
  EXPECT_EQ (Record (AttemptVariable (1)).DhcpDone, 1);
}


// ---- DHCPv6 against a scripted service --------------------------------------------------------

struct DHCP6_SCRIPT {
  std::vector<UINT8>      Reply;           // the options of the reply (network order)
  // Takes one status per request. EFI_SUCCESS, or a turn beyond the end of the list, lets the
  // request go through to the reply.
  std::vector<EFI_STATUS> First;           // what InfoRequest returns before it calls back, in turn
  std::vector<UINT8>      OptionRequest;
  EFI_DHCP6_RETRANSMISSION Retransmission = {};
  int                     Requests = 0;
  int                     Children = 0;
} gDhcp6;

// DHCPv6 options have a two-byte code and a two-byte length, with neither padding nor an end
// marker, so the walk runs until fewer than four bytes are left. Count and List follow the same
// two-call rule as in DhcpParse.
EFI_STATUS EFIAPI
Dhcp6Parse (EFI_DHCP6_PROTOCOL *, EFI_DHCP6_PACKET *Packet, UINT32 *Count, EFI_DHCP6_PACKET_OPTION *List[])
{
  std::vector<EFI_DHCP6_PACKET_OPTION *> Found;
  UINT8 *At  = Packet->Dhcp6.Option;
  UINT8 *End = (UINT8 *)&Packet->Dhcp6 + Packet->Length;
  while (At + 4 <= End) {
    // The length has its high byte first: 00 20 means 32 bytes. Reading it as a native integer on
    // a little-endian machine would give 8192.
    UINTN Length = (UINTN)(At[2] << 8 | At[3]);
    if (At + 4 + Length > End) {
      return EFI_INVALID_PARAMETER;
    }
    Found.push_back ((EFI_DHCP6_PACKET_OPTION *)At);
    At += 4 + Length;
  }
  if (List == nullptr || *Count < Found.size ()) {
    *Count = (UINT32)Found.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  *Count = (UINT32)Found.size ();
  std::copy (Found.begin (), Found.end (), List);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Dhcp6InfoRequest (EFI_DHCP6_PROTOCOL *This, BOOLEAN, EFI_DHCP6_PACKET_OPTION *OptionRequest, UINT32, EFI_DHCP6_PACKET_OPTION **,
                  EFI_DHCP6_RETRANSMISSION *Retransmission, EFI_EVENT, EFI_DHCP6_INFO_CALLBACK ReplyCallback,
                  VOID *Context)
{
  // Counted before the scripted status is looked at, so a refused request counts as well and a
  // test can see the retry.
  size_t Turn = (size_t)gDhcp6.Requests++;
  // Four header bytes plus the low length byte, which is enough for option data below 256 bytes;
  // the request checked below has a length of 6 and gives 10 bytes.
  gDhcp6.OptionRequest.assign ((UINT8 *)OptionRequest, (UINT8 *)OptionRequest + 4 + ((UINT8 *)OptionRequest)[3]);
  gDhcp6.Retransmission = *Retransmission;
  if (Turn < gDhcp6.First.size () && gDhcp6.First[Turn] != EFI_SUCCESS) {
    return gDhcp6.First[Turn];
  }
  std::vector<UINT8> Bytes (offsetof (EFI_DHCP6_PACKET, Dhcp6.Option) + gDhcp6.Reply.size (), 0);
  auto *Packet   = (EFI_DHCP6_PACKET *)Bytes.data ();
  Packet->Size   = (UINT32)(Bytes.size () - 8);
  Packet->Length = Packet->Size;
  for (size_t Index = 0; Index < gDhcp6.Reply.size (); Index++) {
    Bytes[offsetof (EFI_DHCP6_PACKET, Dhcp6.Option) + Index] = gDhcp6.Reply[Index];
  }
  // The reply is delivered before the request returns, and the packet is gone afterwards, so the
  // callback has to copy what it wants to keep. Its status becomes the status of the request,
  // which lets a reply it refuses reach the caller as an error.
  return ReplyCallback (This, Context, Packet);
}

// InfoRequest and Parse are the two operations provided. The exchange asks for information and no
// address, so it has to manage without configuring or starting the child.
EFI_DHCP6_PROTOCOL mDhcp6 = { nullptr, nullptr, nullptr, Dhcp6InfoRequest, nullptr, nullptr, nullptr, nullptr, Dhcp6Parse };

EFI_STATUS EFIAPI
Dhcp6CreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *Child)
{
  gDhcp6.Children++;
  return gBS->InstallProtocolInterface (Child, &gEfiDhcp6ProtocolGuid, EFI_NATIVE_INTERFACE, &mDhcp6);
}

EFI_STATUS EFIAPI
Dhcp6DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE Child)
{
  gDhcp6.Children--;
  return gBS->UninstallProtocolInterface (Child, &gEfiDhcp6ProtocolGuid, &mDhcp6);
}

EFI_SERVICE_BINDING_PROTOCOL mDhcp6Service = { Dhcp6CreateChild, Dhcp6DestroyChild };

// Appends an option in network order. For 32 bytes of DNS data it writes 00 17 00 20 and then the
// data.
VOID
AddOption6 (std::vector<UINT8> &Options, UINT16 Code, const std::vector<UINT8> &Data)
{
  Options.push_back ((UINT8)(Code >> 8));
  Options.push_back ((UINT8)Code);
  Options.push_back ((UINT8)(Data.size () >> 8));
  Options.push_back ((UINT8)Data.size ());
  for (UINT8 Byte : Data) {
    Options.push_back (Byte);
  }
}

std::vector<UINT8>
Text6 (const std::string &Text)
{
  return std::vector<UINT8> (Text.begin (), Text.end ());
}

class IScsiDhcp6Test : public ConfigMachine {
protected:
  void SetUp () override {
    ConfigMachine::SetUp ();
    gDhcp6 = {};
    ASSERT_EQ (gBS->InstallProtocolInterface (&Controller, &gEfiDhcp6ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &mDhcp6Service),
               EFI_SUCCESS);
  }
  IScsiAttemptConfig Ipv6Attempt (BOOLEAN TargetViaDhcp) {
    IScsiAttemptConfig Attempt = MakeAttempt (1);
    Attempt.SessionConfigData.IpAddressType     = IP_MODE_IP6;
    Attempt.SessionConfigData.TargetInfoViaDhcp = TargetViaDhcp;
    return Attempt;
  }
};

TEST_F (IScsiDhcp6Test, StaticTargetSendsNothing) {
  IScsiAttemptConfig Attempt = Ipv6Attempt (FALSE);
  EXPECT_EQ (IScsiRunDhcp6 (Image, Controller, &Attempt), EFI_SUCCESS);
  EXPECT_EQ (gDhcp6.Requests, 0);
  EXPECT_EQ (gDhcp6.Children, 0);
}

TEST_F (IScsiDhcp6Test, ReplyGivesTargetDnsAndServer) {
  std::vector<UINT8> Dns (32, 0);
  // Two addresses of 16 bytes in a row, fe80::53 and fe80::54.
  Dns[0] = 0xfe, Dns[1] = 0x80, Dns[15] = 0x53, Dns[16] = 0xfe, Dns[17] = 0x80, Dns[31] = 0x54;
  // The boot-file parameter begins with its own two-byte length, here 16, followed by the address
  // fe80::1 that ends up as the DHCP server.
  std::vector<UINT8> Param = { 0, 16, 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
  AddOption6 (gDhcp6.Reply, 23, Dns);
  AddOption6 (gDhcp6.Reply, 59, Text6 ("iscsi:[fe80::1]:6:3261:1:iqn.2000-01.a.b:t"));
  AddOption6 (gDhcp6.Reply, 60, Param);
  gDhcp6.First = { EFI_NO_MAPPING };   // no address yet: one more request after the wait
  IScsiAttemptConfig Attempt = Ipv6Attempt (TRUE);
  ASSERT_EQ (IScsiRunDhcp6 (Image, Controller, &Attempt), EFI_SUCCESS);
  EXPECT_EQ (gDhcp6.Requests, 2);
  // Code 6 with a length of 6, then the three codes asked for: 23 for DNS servers, 59 for the
  // boot-file URL and 60 for its parameters.
  EXPECT_EQ (gDhcp6.OptionRequest, (std::vector<UINT8>{ 0, 6, 0, 6, 0, 23, 0, 59, 0, 60 }));
  EXPECT_EQ (gDhcp6.Retransmission.Irt, 4u);
  EXPECT_EQ (gDhcp6.Retransmission.Mrc, 1u);
  EXPECT_EQ (gDhcp6.Retransmission.Mrd, 30u);   // seconds, as the DHCP6 service counts them
  EXPECT_EQ ((UINT16)Attempt.SessionConfigData.TargetTcpPort, 3261);
  EXPECT_EQ (std::string (Attempt.SessionConfigData.TargetName), "iqn.2000-01.a.b:t");
  EXPECT_EQ (Attempt.PrimaryDns.v6.Addr[15], 0x53);
  EXPECT_EQ (Attempt.SecondaryDns.v6.Addr[15], 0x54);
  EXPECT_EQ (Attempt.DhcpServer.v6.Addr[15], 1);
  EXPECT_EQ (gDhcp6.Children, 0);
}

TEST_F (IScsiDhcp6Test, MalformedRepliesLeaveTheAttempt) {
  struct CASE {
    const char        *Name;
    std::vector<UINT8> Reply;
  };
  // The bad part mostly comes after something usable: NoUrl and BadPath open with a sound DNS
  // option, and BadParam has a good root path before a parameter whose length says 15. In BadDns
  // the 20 bytes are not a multiple of the 16-byte address size. Storing options while walking the
  // reply would therefore show as a changed attempt.
  std::vector<UINT8> NoUrl, BadDns, BadParam, BadPath;
  AddOption6 (NoUrl, 23, std::vector<UINT8> (16, 1));
  AddOption6 (BadDns, 23, std::vector<UINT8> (20, 1));
  AddOption6 (BadDns, 59, Text6 ("iscsi:[fe80::1]::::iqn.2000-01.a.b:t"));
  AddOption6 (BadParam, 59, Text6 ("iscsi:[fe80::1]::::iqn.2000-01.a.b:t"));
  AddOption6 (BadParam, 60, { 0, 15, 1, 2 });
  AddOption6 (BadPath, 23, std::vector<UINT8> (16, 1));
  AddOption6 (BadPath, 59, Text6 ("iscsi:[fe80::1]:17:::iqn.2000-01.a.b:t"));
  const CASE Cases[] = { { "no boot-file URL", NoUrl }, { "DNS of 20 bytes", BadDns },
                         { "parameter not 16 bytes", BadParam }, { "protocol 17", BadPath } };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    gDhcp6.Reply = Case.Reply;
    IScsiAttemptConfig Attempt = Ipv6Attempt (TRUE);
    IScsiAttemptConfig Before  = Attempt;
    EXPECT_NE (IScsiRunDhcp6 (Image, Controller, &Attempt), EFI_SUCCESS);
    EXPECT_EQ (Bytes (Attempt), Bytes (Before));
  }
}

}  // namespace
}  // namespace iscsitest

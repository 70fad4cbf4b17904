// Login, CHAP, key negotiation, redirection and SCSI commands through the Extended SCSI Pass Thru
// protocol, against the scripted target behind a fake TCP4 on the hosted core (virtual clock);
// hostile answers must end in a clear status, inside the caller's buffers, in bounded time.
#include "FakeTarget.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fake::Bytes;
using fake::PDU;
using fake::TARGET;

EFI_GUID gImageMarker = { 0x6E1C0F5A, 0x1B2D, 0x4C3E, { 0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6 } };
// Gives the marker protocol a non-null interface address. Its content is never used.
UINT8    gImageMarkerInterface;

// Drives the initiator from both ends: Login and Command enter through the driver's own functions,
// while Target scripts the answers and keeps each request in Received. A Hook sees a request
// first; returning true means it has dealt with it, false leaves it to the target's normal
// behaviour. Session is made at the first Login and kept until a test frees it, and a test that
// frees it must also null the pointer, or TearDown would free it again.
class IScsiSessionTest : public ::testing::Test {
protected:
  TARGET             Target;
  fake::SERVICE      Service;
  IScsiPrivateData   Driver = {};
  IScsiDriverData    Private = {};
  IScsiAttemptConfig Attempt = {};
  IScsiSession      *Session = nullptr;
  EFI_HANDLE         Image = nullptr;

  void SetUp () override {
    hostfw::Options Opts;
    Opts.Strict = true;
    Opts.Clock  = hostfw::ClockMode::Virtual;
    hostfw::CoreInitialize (Opts);
    hostfw::FirmwareGlobalsSet ();
    hostfw::DebugPortInstall ();
    // The fake service is reached through a global, so the global and the target must be set
    // before the protocols are installed and can be called.
    fake::gService = &Service;
    Service.Target = &Target;
    ASSERT_EQ (Service.Install (), EFI_SUCCESS);
    ASSERT_EQ (gBS->InstallProtocolInterface (&Image, &gImageMarker, EFI_NATIVE_INTERFACE, &gImageMarkerInterface),
               EFI_SUCCESS);
    std::strcpy (Driver.InitiatorName, "iqn.2026-01.test:initiator");
    mPrivate = &Driver;
    Private.Signature  = IScsiDriverData::SIGNATURE;
    Private.Image      = Image;
    Private.Controller = Service.Controller;
    // The template is copied into this instance, so its Mode pointer has to be redirected to the
    // instance's own mode two lines below.
    Private.PassThru   = gIScsiExtScsiPassThruTemplate;
    Private.PassThruMode = { 2, 3, 4 };
    Private.PassThru.Mode = &Private.PassThruMode;
    auto &S = Attempt.SessionConfigData;
    S.TargetTcpPort  = 3260;
    S.Enabled        = ISCSI_ENABLED;
    S.IpAddressType  = IP_MODE_IP4;
    S.InitiatorIpAddress.v4 = { { 127, 10, 0, 50 } };
    S.InitiatorNetmask      = { { 255, 255, 255, 0 } };
    S.TargetIpAddress.v4    = { { 127, 10, 0, 1 } };
    S.ConnectTimeout = 1000;
    std::strcpy (S.TargetName, "iqn.2026-01.test:target");
    // Copied as six raw bytes, since the session identifier is binary and not a string.
    std::memcpy (S.Isid, "\x02\x11\x22\x33\x44\x55", 6);
    Attempt.AuthenticationMethod = ISCSI_AUTH_TYPE_NONE;
  }

  void TearDown () override {
    // Freeing the session must come before the count below, because an open connection still holds
    // its TCP child.
    if (Session != nullptr) {
      IScsiSessionFree (Session);
    }
    EXPECT_EQ (Service.Children, 0u);   // every TCP child destroyed
    // The fake's protocols are removed while the boot services still exist.
    Service.Uninstall ();
    mPrivate = nullptr;
    hostfw::CoreTeardown ();
    gST = nullptr;
    gBS = nullptr;
    gRT = nullptr;
  }

  // Sets the same secrets on both sides, so a login succeeds unless the test changes one side
  // afterwards. The empty default for Reverse suits one-way CHAP.
  void UseChap (UINT8 Type, const char *Secret, const char *Reverse = "") {
    Attempt.AuthenticationMethod = ISCSI_AUTH_TYPE_CHAP;
    Attempt.AuthConfig.CHAPType  = Type;
    std::strcpy (Attempt.AuthConfig.ChapUsername, "initiator-user");
    std::strcpy (Attempt.AuthConfig.ChapSecret, Secret);
    std::strcpy (Attempt.AuthConfig.ReverseChapUsername, "iqn.2026-01.test:target");
    std::strcpy (Attempt.AuthConfig.ReverseChapSecret, Reverse);
    Target.AuthMethod    = "CHAP";
    Target.Secret        = Secret;
    Target.ReverseSecret = Reverse;
  }

  // Creates the session only when there is none. Calling it again logs in with the same session,
  // which is how a stored redirection takes effect. For an independent login, free the session and
  // null the pointer first.
  EFI_STATUS Login () {
    if (Session == nullptr) {
      Session = IScsiSessionCreate (&Private, &Attempt);
      Private.Session = Session;
    }
    return IScsiLogin (Session);
  }

  // Looks through the recorded login requests, opcode 0x03, for a text key. It covers everything
  // since Received was last cleared, so clear it before the login in question.
  bool SentKey (const char *Key) const {
    for (const PDU &Pdu : Target.Received) {
      if (Pdu.Opcode () == 0x03 && Pdu.Keys ().count (Key)) {
        return true;
      }
    }
    return false;
  }

  // Packet time-outs count in 100 ns units. A test may set 0, which for the pass-thru protocol
  // means no limit given by the caller.
  UINT64 PacketTimeout = 10000000;   // 1 s

  // Sends one blocking command to target 0, LUN 0, and checks on each call that the sense buffer
  // was respected. In Result only the plain values may be used after the return, as its Cdb and
  // SenseData pointers refer to locals of this function.
  EFI_STATUS Command (const std::vector<UINT8> &Cdb, UINT8 Direction, void *In, UINT32 InLength, void *Out,
                      UINT32 OutLength, EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Result = nullptr) {
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet = {};
    UINT8 Sense[48];   // 32 for the sense data, then a guard
    // The last 16 of the 48 bytes lie beyond the announced 32. They must still hold 0xC7 after the
    // call.
    std::memset (Sense, 0xC7, sizeof (Sense));
    std::vector<UINT8> CdbCopy = Cdb;
    Packet.Timeout           = PacketTimeout;
    Packet.InDataBuffer      = In;
    Packet.OutDataBuffer     = Out;
    Packet.SenseData         = Sense;
    Packet.Cdb               = CdbCopy.data ();
    Packet.InTransferLength  = InLength;
    Packet.OutTransferLength = OutLength;
    Packet.CdbLength         = (UINT8)Cdb.size ();
    Packet.DataDirection     = Direction;
    Packet.SenseDataLength   = 32;
    UINT8 TargetId[TARGET_MAX_BYTES] = {};
    // A null event asks for blocking execution, so the packet's lengths and status are final when
    // this returns.
    EFI_STATUS Status = Private.PassThru.PassThru (&Private.PassThru, TargetId, 0, &Packet, nullptr);
    EXPECT_LE (Packet.SenseDataLength, 32);
    EXPECT_TRUE (std::all_of (Sense + 32, Sense + sizeof (Sense), [] (UINT8 B) { return B == 0xC7; }))
      << "sense data beyond the caller's length";
    if (Result != nullptr) {
      *Result = Packet;
    }
    return Status;
  }

  // Builds a READ(10) with big-endian block address in bytes 2 to 5 and block count in bytes 7 and
  // 8. Read10 (8, 128) has 0x08 in byte 5 and 0x80 in byte 8, asking for 65536 bytes.
  static std::vector<UINT8> Read10 (UINT32 Lba, UINT16 Blocks) {
    return { 0x28, 0, (UINT8)(Lba >> 24), (UINT8)(Lba >> 16), (UINT8)(Lba >> 8), (UINT8)Lba, 0, (UINT8)(Blocks >> 8), (UINT8)Blocks, 0 };
  }
  // WRITE(10) has the same layout and differs only in the opcode.
  static std::vector<UINT8> Write10 (UINT32 Lba, UINT16 Blocks) {
    auto Cdb = Read10 (Lba, Blocks);
    Cdb[0]   = 0x2A;
    return Cdb;
  }
};

// ---- Login and CHAP ----------------------------------------------------------------------------

struct LOGIN_CASE {
  const char *Name;
  UINT8       Auth;        // 0 none, 1 one-way, 2 mutual
  const char *Secret;
  const char *Reverse;
  const char *TargetSecret;          // the secret the target checks (nullptr: the same)
  const char *TargetReverse;         // the target's own reverse secret (nullptr: the same)
  const char *TargetChapName;        // nullptr: the expected name
  const char *TargetAuthMethod;      // nullptr: by Auth
  EFI_STATUS  Expected;
  // Tells where a login stopped. False with an error means the initiator gave up before it sent
  // anything computed from the secret.
  bool        ChapResponseSent;
};

// The expected status shows which side refused. A mistake in the target's proof of itself gives
// EFI_SECURITY_VIOLATION after CHAP_R went out, since that proof arrives later. Secrets that are
// too short (10 or 5 characters, against the 13 of "secret-twelve") and equal secrets in both
// directions are refused before CHAP_R is sent.
const LOGIN_CASE mLoginCases[] = {
  { "none", 0, "", "", nullptr, nullptr, nullptr, nullptr, EFI_SUCCESS, false },
  { "one-way CHAP", 1, "secret-twelve", "", nullptr, nullptr, nullptr, nullptr, EFI_SUCCESS, true },
  { "mutual CHAP", 2, "secret-twelve", "reverse-secret16", nullptr, nullptr, nullptr, nullptr, EFI_SUCCESS, true },
  { "wrong secret", 1, "secret-twelve", "", "other-secret!", nullptr, nullptr, nullptr, EFI_PROTOCOL_ERROR, true },
  { "wrong reverse response", 2, "secret-twelve", "reverse-secret16", nullptr, "not-the-secret", nullptr, nullptr,
    EFI_SECURITY_VIOLATION, true },
  { "wrong target name", 2, "secret-twelve", "reverse-secret16", nullptr, nullptr, "iqn.2026-01.test:impostor",
    nullptr, EFI_SECURITY_VIOLATION, true },
  { "10-character secret", 1, "ten-chars!", "", nullptr, nullptr, nullptr, nullptr, EFI_PROTOCOL_ERROR, false },
  { "short reverse secret", 2, "secret-twelve", "short", nullptr, nullptr, nullptr, nullptr, EFI_PROTOCOL_ERROR, false },
  { "reflection: same secret both ways", 2, "secret-twelve", "secret-twelve", nullptr, nullptr, nullptr, nullptr,
    EFI_SECURITY_VIOLATION, false },
  { "target downgrades to None", 1, "secret-twelve", "", nullptr, nullptr, nullptr, "None", EFI_PROTOCOL_ERROR, false },
  { "target asks CHAP of a none attempt", 0, "", "", nullptr, nullptr, nullptr, "CHAP", EFI_PROTOCOL_ERROR, false },
};

TEST_F (IScsiSessionTest, LoginWithAndWithoutChap) {
  for (const LOGIN_CASE &Case : mLoginCases) {
    SCOPED_TRACE (Case.Name);
    if (Case.Auth != 0) {
      UseChap (Case.Auth == 2 ? ISCSI_CHAP_MUTUAL : ISCSI_CHAP_UNI, Case.Secret, Case.Reverse);
    } else {
      // The same attempt and target serve all cases, so the settings of an earlier CHAP case are
      // undone here.
      Attempt.AuthenticationMethod = ISCSI_AUTH_TYPE_NONE;
      Target.AuthMethod = "None";
    }
    // Overrides come after UseChap, which would otherwise write the matching secrets over them.
    if (Case.TargetSecret != nullptr) {
      Target.Secret = Case.TargetSecret;
    }
    if (Case.TargetReverse != nullptr) {
      Target.ReverseSecret = Case.TargetReverse;
    }
    // Set in each pass, also to the default, so that the impostor name of one case does not reach
    // the next.
    Target.TargetChapName = Case.TargetChapName != nullptr ? Case.TargetChapName : "iqn.2026-01.test:target";
    if (Case.TargetAuthMethod != nullptr) {
      Target.AuthMethod = Case.TargetAuthMethod;
    }
    // SentKey searches the whole record, so a response from the previous case must not remain in
    // it.
    Target.Received.clear ();
    EXPECT_EQ (Login (), Case.Expected);
    EXPECT_EQ (SentKey ("CHAP_R"), Case.ChapResponseSent);
    EXPECT_EQ (Session->State, Case.Expected == EFI_SUCCESS ? SESSION_STATE_LOGGED_IN : SESSION_STATE_FREE);
    if (Case.Expected == EFI_SUCCESS) {
      // These values are assigned by the target, so finding them in the session shows that the
      // final login answer was taken over.
      EXPECT_EQ (Session->Tsih, 0x1234);
      EXPECT_EQ (Session->TargetPortalGroupTag, 1);
      EXPECT_EQ (Session->ConnCount, 1u);
    }
    IScsiSessionFree (Session);
    Session = nullptr;
  }
}

// The initiator sends a challenge of its own only in mutual mode. Three separate logins must give
// three challenges, with neighbours in the sequence different.
TEST_F (IScsiSessionTest, MutualChallengesAreFreshAndNotClockSteps) {
  UseChap (ISCSI_CHAP_MUTUAL, "secret-twelve", "reverse-secret16");
  std::vector<Bytes> Challenges;
  for (int Round = 0; Round < 3; Round++) {
    Target.Received.clear ();
    ASSERT_EQ (Login (), EFI_SUCCESS);
    for (const PDU &Pdu : Target.Received) {
      auto Keys = Pdu.Keys ();
      if (Keys.count ("CHAP_C")) {
        // Kept as text, including the "0x" prefix, which is skipped when the bytes are compared
        // further down.
        Challenges.push_back (Bytes (Keys["CHAP_C"].begin (), Keys["CHAP_C"].end ()));
      }
    }
    IScsiSessionFree (Session);
    Session = nullptr;
  }
  ASSERT_EQ (Challenges.size (), 3u);
  EXPECT_NE (Challenges[0], Challenges[1]);
  EXPECT_NE (Challenges[1], Challenges[2]);
  // Consecutive bytes of one challenge do not differ by one constant (a clock-seeded generator's mark).
  std::string Text (Challenges[0].begin () + 2, Challenges[0].end ());
  std::set<int> Steps;
  // Two hex digits make a byte, and the difference to the byte before is taken modulo 256. A
  // sequence such as 10, 17, 1E has the single step 07 and would leave one entry in the set, which
  // fails the check.
  for (size_t Index = 2; Index + 2 < Text.size (); Index += 2) {
    Steps.insert ((std::stoi (Text.substr (Index, 2), nullptr, 16) - std::stoi (Text.substr (Index - 2, 2), nullptr, 16)) & 0xFF);
  }
  EXPECT_GT (Steps.size (), 1u);
}

// ---- Operational negotiation -----------------------------------------------------------------

struct KEY_CASE {
  const char *Name;
  const char *Key;
  const char *Value;     // nullptr: the key is left out
  EFI_STATUS  Expected;
};

// Each case changes one key of an otherwise acceptable answer. 3601 is one above the largest
// DefaultTime2Wait allowed, and an error recovery level ends at 2. The value 0x10 is valid because
// numbers may be written in hexadecimal.
const KEY_CASE mKeyCases[] = {
  { "unknown vendor key", "X-vendor.example", "1", EFI_PROTOCOL_ERROR },
  { "DefaultTime2Wait 3601", "DefaultTime2Wait", "3601", EFI_PROTOCOL_ERROR },
  { "DefaultTime2Wait 0", "DefaultTime2Wait", "0", EFI_SUCCESS },
  { "MaxRecvDataSegmentLength 0", "MaxRecvDataSegmentLength", "0", EFI_PROTOCOL_ERROR },
  { "MaxConnections in hexadecimal", "MaxConnections", "0x10", EFI_SUCCESS },
  { "MaxConnections 0", "MaxConnections", "0", EFI_PROTOCOL_ERROR },
  { "InitialR2T missing", "InitialR2T", nullptr, EFI_PROTOCOL_ERROR },
  { "ErrorRecoveryLevel 3", "ErrorRecoveryLevel", "3", EFI_PROTOCOL_ERROR },
  { "HeaderDigest CRC32 not offered", "HeaderDigest", "CRC32", EFI_PROTOCOL_ERROR },
  { "number with trailing text", "MaxBurstLength", "4096x", EFI_PROTOCOL_ERROR },
};

TEST_F (IScsiSessionTest, OperationalKeys) {
  // A case can change, remove or append a key, so the full list is saved and put back in each
  // pass.
  const auto Defaults = Target.Operational;
  for (const KEY_CASE &Case : mKeyCases) {
    SCOPED_TRACE (Case.Name);
    Target.Operational = Defaults;
    bool Found = false;
    for (auto It = Target.Operational.begin (); It != Target.Operational.end (); ++It) {
      if (It->first == Case.Key) {
        Found = true;
        if (Case.Value == nullptr) {
          // Erasing invalidates the iterator, and the break that follows keeps the loop from
          // advancing it.
          Target.Operational.erase (It);
        } else {
          It->second = Case.Value;
        }
        break;
      }
    }
    // Reached with the vendor key, which the default list does not contain. A key that is to be
    // left out is never added.
    if (!Found && Case.Value != nullptr) {
      Target.Operational.push_back ({ Case.Key, Case.Value });
    }
    EXPECT_EQ (Login (), Case.Expected);
    if (Case.Expected == EFI_SUCCESS) {
      // The target's 16 connections do not raise the result, as the smaller value of both sides
      // counts and the session uses one connection.
      EXPECT_EQ (Session->MaxConnections, 1u);
      EXPECT_EQ (Session->DefaultTime2Wait, std::string (Case.Key) == "DefaultTime2Wait" ? 0u : 2u);
    }
    IScsiSessionFree (Session);
    Session = nullptr;
  }
}

// ---- Redirection, time-outs, hostile login answers ------------------------------------------------

TEST_F (IScsiSessionTest, RedirectionGoesToTheNewPortalForThisSessionOnly) {
  IScsiAttemptConfig Stored = Attempt;
  bool Redirected = false;
  // Answers only the first login request with a redirection. Later requests return false and get
  // the target's normal login.
  Target.Hook = [&Redirected] (TARGET &T, const PDU &Request) {
    if (Request.Opcode () != 0x03 || Redirected) {
      return false;
    }
    Redirected = true;
    Bytes H = T.Header (0x23, Request);
    // Bytes 8 to 13 hold the session identifier, which a login answer has to repeat.
    std::memcpy (H.data () + 8, Request.Header.data () + 8, 6);
    // Status class 1 is redirection, and detail 1 says the target has moved temporarily.
    H[36] = 1;
    H[37] = 1;
    T.Send (fake::Pdu (H, fake::KeyText ({ { "TargetAddress", "127.10.0.2:3261,1" } })));
    return true;
  };
  EXPECT_EQ (Login (), EFI_MEDIA_CHANGED);
  EXPECT_EQ (Login (), EFI_SUCCESS);
  EXPECT_EQ (Service.Log.LastRemotePort, 3261);
  EXPECT_EQ (Service.Log.LastRemote.Addr[3], 2);
  EXPECT_EQ (std::memcmp (&Stored, &Attempt, sizeof (Attempt)), 0);   // the attempt is untouched
}

TEST_F (IScsiSessionTest, RedirectionWithoutUsableAddress) {
  // One value has a bracket that is never closed, one a port above 65535, and one a colon without
  // a port.
  const char *Values[] = { "[2001:db8::7", "host.example:99999", "127.10.0.9:" };
  for (const char *Value : Values) {
    SCOPED_TRACE (Value);
    Target.Hook = [Value] (TARGET &T, const PDU &Request) {
      Bytes H = T.Header (0x23, Request);
      std::memcpy (H.data () + 8, Request.Header.data () + 8, 6);
      H[36] = 1;
      T.Send (fake::Pdu (H, fake::KeyText ({ { "TargetAddress", Value } })));
      return true;
    };
    EXPECT_EQ (Login (), EFI_NOT_FOUND);
    // The session must not keep a half-parsed portal, because the next Login would connect to it.
    EXPECT_FALSE (Session->Redirect.Active);
  }
}

TEST_F (IScsiSessionTest, ConnectRetriesAreBounded) {
  Service.RefuseConnect = true;
  Attempt.SessionConfigData.ConnectRetry = 2;
  UINT64 Start = hostfw::ClockNow ();
  EXPECT_EQ (Login (), EFI_TIMEOUT);
  // One first attempt and two retries make three connects. The limit below is 4 seconds of virtual
  // time for all of them together.
  EXPECT_EQ (Service.Log.Connects, 3u);
  EXPECT_LT (hostfw::ClockNow () - Start, 4ULL * 10000000);
}

TEST_F (IScsiSessionTest, SilentTargetEndsTheLogin) {
  Target.Hook = [] (TARGET &, const PDU &) { return true; };   // never answers
  UINT64 Start = hostfw::ClockNow ();
  EXPECT_EQ (Login (), EFI_TIMEOUT);
  // The extra 10000000 allows one second on top of the login response time-out.
  EXPECT_LE (hostfw::ClockNow () - Start, ISCSI_LOGIN_RSP_TIMEOUT + 10000000);
}

// Answer builds the raw bytes sent for a login request, so a case can damage any header field or
// the length.
struct HOSTILE_LOGIN_CASE {
  const char *Name;
  std::function<Bytes (TARGET &, const PDU &)> Answer;
  bool Close;   // the target closes after its bytes
};

// Makes a login answer that is well formed apart from what the caller passes or changes later. In
// Flags 0x80 asks to move to the next stage, 0x40 says more text follows, and the low bits name
// the stages: 0x81 goes from security to operational negotiation.
Bytes
LoginAnswer (TARGET &T, const PDU &Request, UINT8 Flags, const Bytes &Data)
{
  Bytes H = T.Header (0x23, Request);
  std::memcpy (H.data () + 8, Request.Header.data () + 8, 6);
  H[1] = Flags;
  return fake::Pdu (H, Data);
}

TEST_F (IScsiSessionTest, HostileLoginAnswers) {
  const HOSTILE_LOGIN_CASE Cases[] = {
    { "T and C both set", [] (TARGET &T, const PDU &R) { return LoginAnswer (T, R, 0xC1, fake::KeyText ({ { "AuthMethod", "None" } })); }, false },
    { "wrong task tag", [] (TARGET &T, const PDU &R) {
        Bytes P = LoginAnswer (T, R, 0x81, fake::KeyText ({ { "TargetPortalGroupTag", "1" }, { "AuthMethod", "None" } }));
        // Byte 19 is the last byte of the initiator task tag in bytes 16 to 19.
        P[19] ^= 1;
        return P;
      }, false },
    { "wrong ISID", [] (TARGET &T, const PDU &R) {
        Bytes P = LoginAnswer (T, R, 0x81, fake::KeyText ({ { "TargetPortalGroupTag", "1" }, { "AuthMethod", "None" } }));
        // Byte 9 lies inside the session identifier, which starts at byte 8.
        P[9] ^= 1;
        return P;
      }, false },
    { "ExpCmdSN not the CmdSN sent", [] (TARGET &T, const PDU &R) {
        Bytes P = LoginAnswer (T, R, 0x81, fake::KeyText ({ { "TargetPortalGroupTag", "1" }, { "AuthMethod", "None" } }));
        // Bytes 28 to 31 carry ExpCmdSN.
        IScsiPut32 (P.data () + 28, 77);
        return P;
      }, false },
    { "segment of 2^24-1 bytes", [] (TARGET &T, const PDU &R) {
        Bytes P = LoginAnswer (T, R, 0x81, {});
        // The header announces 16 MiB less one byte, but none of it follows. The length must be
        // refused as soon as the header is read; waiting for the data would end in a time-out,
        // which the loop below does not accept.
        IScsiPut24 (P.data () + 5, 0xFFFFFF);
        return P;
      }, false },
    { "key without '='", [] (TARGET &T, const PDU &R) {
        return LoginAnswer (T, R, 0x81, Bytes { 'A', 'u', 't', 'h', 0 });
      }, false },
    { "value without NUL", [] (TARGET &T, const PDU &R) {
        return LoginAnswer (T, R, 0x81, Bytes { 'A', '=', 'b' });
      }, false },
    { "Data-In during login", [] (TARGET &T, const PDU &R) {
        // Opcode 0x25 is SCSI Data-In, which has no place before the full feature phase.
        Bytes H (48);
        H[0] = 0x25;
        return fake::Pdu (H, Bytes (16, 0xEE));
      }, false },
    { "additional header segment", [] (TARGET &T, const PDU &R) {
        Bytes P = LoginAnswer (T, R, 0x81, {});
        // Byte 4 counts additional header segments in four-byte words, so this announces 4 bytes
        // after the basic header.
        P[4] = 1;
        return P;
      }, false },
    { "truncated header then close", [] (TARGET &T, const PDU &R) { return Bytes (20, 0x23); }, true },
    { "endless continuation", [] (TARGET &T, const PDU &R) {
        // Each answer sets the continue bit and adds 4096 bytes of text without ever completing a
        // key, so the initiator needs a limit on what it collects.
        return LoginAnswer (T, R, 0x40, Bytes (4096, 'a'));
      }, false },
  };
  for (const HOSTILE_LOGIN_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Target.Hook = [&Case] (TARGET &T, const PDU &Request) {
      T.Send (Case.Answer (T, Request));
      return true;
    };
    // Set in each pass, so the closing behaviour of one case does not carry over.
    Service.CloseAfterOutbound = Case.Close;
    EFI_STATUS Status = Login ();
    EXPECT_TRUE (EFI_ERROR (Status)) << Status;
    // A time-out would mean that the initiator was still waiting rather than refusing what it had
    // received.
    EXPECT_NE (Status, EFI_TIMEOUT);
    EXPECT_EQ (Session->ConnCount, 0u);
    IScsiSessionFree (Session);
    Session = nullptr;
  }
}

// ---- SCSI commands through the pass-thru ---------------------------------------------------------------

TEST_F (IScsiSessionTest, ReadsAndWritesAgainstTheDisk) {
  for (size_t Index = 0; Index < Target.Disk.size (); Index++) {
    // 512 * 7 is a multiple of 256, so the first term alone would make all blocks equal. Adding
    // the block number makes neighbouring blocks differ: block 0 starts with 0, block 1 with 1. A
    // read from the wrong block is then noticed.
    Target.Disk[Index] = (UINT8)(Index * 7 + Index / 512);
  }
  ASSERT_EQ (Login (), EFI_SUCCESS);
  UINT8 Inquiry[96];
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Result;
  ASSERT_EQ (Command ({ 0x12, 0, 0, 0, 96, 0 }, EFI_EXT_SCSI_DATA_DIRECTION_READ, Inquiry, 96, nullptr, 0, &Result),
             EFI_SUCCESS);
  EXPECT_EQ (Result.InTransferLength, 36u);   // underflow: the target had 36 bytes
  // The vendor name starts at byte 8 of the inquiry data.
  EXPECT_EQ (std::memcmp (Inquiry + 8, "FAKE", 4), 0);
  UINT8 Capacity[8];
  ASSERT_EQ (Command ({ 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, Capacity, 8, nullptr, 0), EFI_SUCCESS);
  // READ CAPACITY returns the address of the last block, so 255 stands for 256 blocks.
  EXPECT_EQ (IScsiGet32 (Capacity), 255u);

  std::vector<UINT8> Read (65536);
  // 128 blocks are 65536 bytes, read from block 8, which is byte 4096 of the disk.
  ASSERT_EQ (Command (Read10 (8, 128), 0, Read.data (), 65536, nullptr, 0), EFI_SUCCESS);
  EXPECT_TRUE (std::equal (Read.begin (), Read.end (), Target.Disk.begin () + 8 * 512));

  std::vector<UINT8> Write (65536);
  for (size_t Index = 0; Index < Write.size (); Index++) {
    Write[Index] = (UINT8)(Index ^ 0xA5);
  }
  // Leaves only the PDUs of the write in the record, so index 0 is the command itself.
  Target.Received.clear ();
  ASSERT_EQ (Command (Write10 (100, 128), 1, nullptr, 0, Write.data (), 65536), EFI_SUCCESS);
  EXPECT_TRUE (std::equal (Write.begin (), Write.end (), Target.Disk.begin () + 100 * 512));
  // 8192 bytes immediate (the target takes 8192 a PDU), then 7 unsolicited Data-Out, DataSN 0-6.
  ASSERT_EQ (Target.Received.size (), 8u);
  EXPECT_EQ (Target.Received[0].Data.size (), 8192u);
  for (UINT32 Index = 1; Index < 8; Index++) {
    EXPECT_EQ (Target.Received[Index].Opcode (), 0x05);
    // Bytes 36 to 39 carry DataSN, which starts again at 0 for this sequence and does not count
    // the command PDU.
    EXPECT_EQ (Target.Received[Index].Get32 (36), Index - 1);
    // The final bit may be set only on the last PDU of the sequence.
    EXPECT_EQ ((Target.Received[Index].Header[1] & 0x80) != 0, Index == 7);
  }
}

TEST_F (IScsiSessionTest, SolicitedWriteAndLongCdb) {
  // The keys are addressed by position, so these indexes depend on the order of the target's
  // default list. With both values no data may leave before the target asks for it, and the write
  // has to go through an R2T.
  Target.Operational[3].second = "Yes";   // InitialR2T
  Target.Operational[4].second = "No";    // ImmediateData
  ASSERT_EQ (Login (), EFI_SUCCESS);
  std::vector<UINT8> Write (4096, 0x3C);
  ASSERT_EQ (Command (Write10 (3, 8), 1, nullptr, 0, Write.data (), 4096), EFI_SUCCESS);
  // Eight blocks from block 3 cover bytes 1536 to 5631.
  EXPECT_TRUE (std::all_of (Target.Disk.begin () + 3 * 512, Target.Disk.begin () + 11 * 512, [] (UINT8 B) { return B == 0x3C; }));

  Target.Received.clear ();
  std::vector<UINT8> Cdb (32);
  for (size_t Index = 0; Index < 32; Index++) {
    // Falling values from 0x7F make each byte unique, so a wrongly split CDB is seen. Byte 16, the
    // first that no longer fits in the basic header, is 0x6F.
    Cdb[Index] = (UINT8)(0x7F - Index);   // an opcode the target answers with good status
  }
  ASSERT_EQ (Command (Cdb, 0, nullptr, 0, nullptr, 0), EFI_SUCCESS);
  const PDU &Sent = Target.Received.at (0);
  // Five words of four bytes are the 20 bytes of the extra segment: two for the length, one for
  // the type, one reserved and 16 of CDB. The length field says 17 because it counts the reserved
  // byte and the CDB part.
  EXPECT_EQ (Sent.Header[4], 5);
  ASSERT_EQ (Sent.Ahs.size (), 20u);
  EXPECT_EQ (IScsiGet16 (Sent.Ahs.data ()), 17);
  EXPECT_EQ (Sent.Ahs[2], 1);
  EXPECT_EQ (std::memcmp (Sent.Ahs.data () + 4, Cdb.data () + 16, 16), 0);
}

struct HOSTILE_COMMAND_CASE {
  const char *Name;
  // Installed only after a normal login. It returns true for requests it has handled, or means to
  // leave unanswered.
  std::function<bool (TARGET &, const PDU &)> Hook;
  UINT8       Direction;   // of the command: a 4096-byte READ or WRITE
  EFI_STATUS  Expected;
  // Shows the retry rule. A read that ends in a broken session is sent once more after a new
  // login, giving 2. A write is not repeated, giving 1, since the target may already have carried
  // it out.
  UINT32      ExpectedCommands;   // commands of the direction the target saw (retries included)
  bool        Close = false;      // the target closes once its bytes are read
};

constexpr EFI_STATUS kConnectionFin = ENCODE_ERROR (104);   // the peer closed the connection

// A header of a target PDU with the given opcode and data segment length, nothing after it.
Bytes
BareHeader (TARGET &T, const PDU &Command, UINT8 Opcode, UINT32 SegmentLength, UINT8 Flags = 0x80)
{
  Bytes H = T.Header (Opcode, Command);
  H[1] = Flags;
  // The length is written without any data behind it, so the caller decides whether the header
  // tells the truth.
  IScsiPut24 (H.data () + 5, SegmentLength);
  return H;
}

// Builds a Data-In PDU that answers Command. In Flags 0x80 is final, 0x01 says the status is
// included, 0x02 is underflow and 0x04 overflow, with the amount in Residual.
Bytes
DataIn (TARGET &T, const PDU &Command, UINT8 Flags, UINT32 DataSN, UINT32 Offset, const Bytes &Data, UINT32 Residual = 0)
{
  Bytes H (48);
  H[0] = 0x25;
  H[1] = Flags;
  std::memcpy (H.data () + 16, Command.Header.data () + 16, 4);
  // Only a PDU that carries status uses up a StatSN. Advancing it for plain data would put the
  // target's numbering out of step.
  if (Flags & 1) {
    IScsiPut32 (H.data () + 24, T.StatSN++);
  }
  IScsiPut32 (H.data () + 28, T.ExpCmdSN);
  IScsiPut32 (H.data () + 32, T.ExpCmdSN + T.Window);
  IScsiPut32 (H.data () + 36, DataSN);
  IScsiPut32 (H.data () + 40, Offset);
  IScsiPut32 (H.data () + 44, Residual);
  return fake::Pdu (H, Data);
}

// Byte 32 is the first byte of the CDB, so Opcode here is the SCSI opcode, while 0x01 is the iSCSI
// one.
bool
IsCommand (const PDU &Request, UINT8 Opcode)
{
  return Request.Opcode () == 0x01 && Request.Header[32] == Opcode;
}

TEST_F (IScsiSessionTest, HostileCommandAnswers) {
  const HOSTILE_COMMAND_CASE Cases[] = {
    { "Data-In past the buffer", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        // A hook that takes over a command also has to move the expected CmdSN on, as the target's
        // normal handling does not run.
        T.ExpCmdSN = R.Get32 (24) + 1;
        // Offset 4000 plus 512 bytes ends at 4512, past the 4096 the caller gave.
        T.Send (DataIn (T, R, 0x81, 0, 4000, Bytes (512, 0xEE)));
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
    { "Data-In at an offset beyond 4 GiB wrap", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        // In 32 bits 0xFFFFFF00 + 512 wraps to 256, which would look like a place inside the
        // buffer. The bounds check must not add the two in that width.
        T.Send (DataIn (T, R, 0x81, 0, 0xFFFFFF00, Bytes (512, 0xEE)));
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
    { "Data-In with a wrong task tag", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        Bytes P = DataIn (T, R, 0x81, 0, 0, Bytes (4096, 0xEE));
        P[19] ^= 0x40;
        T.Send (P);
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
    { "DataSN skips one", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        T.Send (DataIn (T, R, 0x00, 0, 0, Bytes (2048, 1)));
        // The two parts together fill all 4096 bytes, so only the jump from DataSN 0 to 2 shows
        // that a PDU was lost.
        T.Send (DataIn (T, R, 0x81, 2, 2048, Bytes (2048, 1)));
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
    { "overflow on a read", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        // 0x85 is final, overflow and status in one PDU. The buffer is filled and the target had
        // 4096 bytes more. This is a valid end of the command, so it is reported and not tried
        // again.
        T.Send (DataIn (T, R, 0x85, 0, 0, Bytes (4096, 2), 4096));
        return true;
      }, 0, EFI_BAD_BUFFER_SIZE, 1 },
    { "overflow on a write", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        // Overflow on the way out: the command wanted 1 MiB more than the packet offered.
        T.Status (R, 0, 0x04, 1u << 20);
        return true;
      }, 1, EFI_BAD_BUFFER_SIZE, 1 },
    { "residual beyond the length", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        // An underflow of 8192 in a transfer of 4096 cannot be. Subtracting it would wrap the
        // unsigned length the caller gets back.
        T.Send (DataIn (T, R, 0x83, 0, 0, Bytes (16, 2), 8192));
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
    { "response not completed at the target", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        Bytes H = T.Header (0x21, R);
        H[1] = 0x80;
        // Byte 2 is the iSCSI response code. A value other than 0 means the command was not
        // completed, so the SCSI status in byte 3 has no meaning.
        H[2] = 1;
        T.Send (fake::Pdu (H, {}));
        return true;
      }, 1, EFI_DEVICE_ERROR, 1 },
    { "R2T of length 0", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        // The target's own write handling is bypassed, so the hook records the command and
        // restarts the R2T numbering before it asks for data.
        T.WriteCommand = R;
        T.R2TSN = 0;
        T.SendR2T (0, 0);
        return true;
      }, 1, EFI_PROTOCOL_ERROR, 1 },
    { "R2T beyond the buffer", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        T.WriteCommand = R;
        T.R2TSN = 0;
        // Asks for 4096 bytes from offset 2048, up to 6144, while the write has only 4096.
        T.SendR2T (2048, 4096);
        return true;
      }, 1, EFI_PROTOCOL_ERROR, 1 },
    { "endless R2Ts", [] (TARGET &T, const PDU &R) {
        if (IsCommand (R, 0x2A)) {
          T.ExpCmdSN = R.Get32 (24) + 1;
          T.WriteCommand = R;
          T.R2TSN = 0;
          T.SendR2T (0, 4096);
          return true;
        }
        // After each finished burst the same range is requested again. Every single request is
        // valid, so only a limit on the whole exchange ends the command.
        if (R.Opcode () == 0x05 && (R.Header[1] & 0x80)) {
          T.SendR2T (0, 4096);
          return true;
        }
        return false;
      }, 1, EFI_PROTOCOL_ERROR, 1 },
    { "silent target on a write", [] (TARGET &T, const PDU &R) { return IsCommand (R, 0x2A) || R.Opcode () == 0x05; },
      1, EFI_TIMEOUT, 1 },
    { "silent target on a read", [] (TARGET &T, const PDU &R) {
        // The counter has to survive between calls: the first READ is swallowed, and its
        // repetition after the new login goes to the target's normal handling and succeeds.
        static int Reads = 0;
        return IsCommand (R, 0x28) && Reads++ % 2 == 0;   // the run after the new login is answered
      }, 0, EFI_SUCCESS, 2 },
    // Segments the initiator would have to allocate: refused from their header.
    { "NOP-In with a segment of 2^24-1 bytes", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        Bytes H = BareHeader (T, R, 0x20, 0xFFFFFF);
        // An initiator tag of all ones marks a ping started by the target, and the target tag
        // below, not all ones, asks for an answer.
        IScsiPut32 (H.data () + 16, 0xFFFFFFFF);
        IScsiPut32 (H.data () + 20, 0x00000077);
        T.Send (H);
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
    { "response with a segment of 2^24-1 bytes", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        T.Send (BareHeader (T, R, 0x21, 0xFFFFFF));
        return true;
      }, 1, EFI_PROTOCOL_ERROR, 1 },
    { "reject with a segment of 2^24-1 bytes", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        // Opcode 0x3F is Reject. Its data segment has to be limited too, even though only a header
        // copy is expected there.
        T.Send (BareHeader (T, R, 0x3F, 0xFFFFFF));
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
    { "reject of the command", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        // A Reject carries the header of the refused PDU, which lets the initiator see which
        // request is meant.
        Bytes Rejected (R.Header);
        T.Send (fake::Pdu (BareHeader (T, R, 0x3F, 0), Rejected));
        return true;
      }, 1, EFI_PROTOCOL_ERROR, 1 },
    { "Data-In for a write", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        T.Send (DataIn (T, R, 0x81, 0, 0, Bytes (512, 0xEE)));
        return true;
      }, 1, EFI_PROTOCOL_ERROR, 1 },
    { "response with an additional header segment", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        Bytes H = BareHeader (T, R, 0x21, 0);
        H[4] = 1;
        // The announced four bytes are really sent, making 52. The refusal is therefore due to the
        // segment itself and not to missing bytes.
        H.resize (52, 0);
        T.Send (H);
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
    { "sense data longer than the sense buffer", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        Bytes H = BareHeader (T, R, 0x21, 0);
        H[3] = 2;   // CHECK CONDITION
        // The data segment starts with a two-byte sense length. 200 bytes follow, but the caller's
        // buffer takes 32, so 32 is the length reported back.
        Bytes Sense (2 + 200, 0x70);
        IScsiPut16 (Sense.data (), 200);
        T.Send (fake::Pdu (H, Sense));
        return true;
      }, 1, EFI_SUCCESS, 1 },
    { "sense length beyond the segment", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        Bytes H = BareHeader (T, R, 0x21, 0);
        H[3] = 2;
        Bytes Sense (2 + 8, 0x70);
        // Claims 4000 bytes when 8 are present. Trusting the number would read far past the
        // segment, so the result must be 8.
        IScsiPut16 (Sense.data (), 4000);
        T.Send (fake::Pdu (H, Sense));
        return true;
      }, 1, EFI_SUCCESS, 1 },
    // Truncated PDUs: the connection ends inside them.
    { "truncated header, then close", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x2A)) return false;
        // 20 of the 48 header bytes arrive before the connection ends.
        T.Send (Bytes (20, 0x21));
        return true;
      }, 1, kConnectionFin, 1, true },
    { "truncated Data-In, then close", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        T.ExpCmdSN = R.Get32 (24) + 1;
        Bytes P = DataIn (T, R, 0x81, 0, 0, Bytes (4096, 0xEE));
        // The header still promises 4096 bytes, but only the first 100 are sent.
        P.resize (48 + 100);
        T.Send (P);
        return true;
      }, 0, kConnectionFin, 2, true },
    { "unknown opcode", [] (TARGET &T, const PDU &R) {
        if (!IsCommand (R, 0x28)) return false;
        Bytes H (48);
        H[0] = 0x3A;
        T.Send (fake::Pdu (H, {}));
        return true;
      }, 0, EFI_PROTOCOL_ERROR, 2 },
  };
  for (const HOSTILE_COMMAND_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // The login of each case must run against the normal target, so the hook of the case before is
    // removed here and the new one set only afterwards.
    Target.Hook = nullptr;
    Service.CloseAfterOutbound = false;
    ASSERT_EQ (Login (), EFI_SUCCESS);
    Target.Hook = Case.Hook;
    Service.CloseAfterOutbound = Case.Close;
    Target.WriteCommands = Target.ReadCommands = 0;
    UINT32 Commands = 0;
    // 64 guard bytes follow the 4096 that the command is told about.
    std::vector<UINT8> Buffer (4096 + 64, 0xC7);
    std::vector<UINT8> Disk = Target.Disk;
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Result;
    EFI_STATUS Status = Case.Direction == 0 ? Command (Read10 (0, 8), 0, Buffer.data (), 4096, nullptr, 0, &Result)
                                            : Command (Write10 (0, 8), 1, nullptr, 0, Buffer.data (), 4096, &Result);
    for (const PDU &Pdu : Target.Received) {
      // Counts commands in the whole record, including any sent after an automatic new login.
      Commands += IsCommand (Pdu, Case.Direction == 0 ? 0x28 : 0x2A) ? 1 : 0;
    }
    EXPECT_EQ (Status, Case.Expected);
    EXPECT_EQ (Commands, Case.ExpectedCommands);
    // Nothing beyond the caller's buffer; the caller's lengths never grow.
    EXPECT_TRUE (std::all_of (Buffer.begin () + 4096, Buffer.end (), [] (UINT8 B) { return B == 0xC7; }));
    EXPECT_LE (Case.Direction == 0 ? Result.InTransferLength : Result.OutTransferLength, 4096u);
    // Among the writes only the two sense cases succeed. Success describes the transport, while
    // the SCSI result, status 2 for CHECK CONDITION, is in the packet.
    if (Status == EFI_SUCCESS && Case.Direction == 1) {
      EXPECT_EQ (Result.TargetStatus, 2);
      EXPECT_EQ (Result.SenseDataLength, std::string (Case.Name) == "sense length beyond the segment" ? 8 : 32);
    }
    Target.Received.clear ();
    IScsiSessionFree (Session);
    Session = nullptr;
    // The driver data would otherwise keep pointing at the freed session until the next Login
    // replaces it.
    Private.Session = nullptr;
  }
  Service.CloseAfterOutbound = false;
}

TEST_F (IScsiSessionTest, PingsAreAnsweredDuringACommand) {
  ASSERT_EQ (Login (), EFI_SUCCESS);
  Target.Hook = [] (TARGET &T, const PDU &R) {
    if (!IsCommand (R, 0x28)) return false;
    T.ExpCmdSN = R.Get32 (24) + 1;
    Bytes H (48);
    H[0] = 0x20;
    H[1] = 0x80;
    IScsiPut32 (H.data () + 16, 0xFFFFFFFF);
    IScsiPut32 (H.data () + 20, 0x00C0FFEE);
    // Sent without advancing StatSN, because a ping started by the target does not use one up. The
    // Data-In that follows carries the same number.
    IScsiPut32 (H.data () + 24, T.StatSN);
    IScsiPut32 (H.data () + 28, T.ExpCmdSN);
    IScsiPut32 (H.data () + 32, T.ExpCmdSN + T.Window);
    T.Send (fake::Pdu (H, Bytes { 'p', 'i', 'n', 'g' }));
    // The data comes right behind the ping, so the initiator has to answer in the middle of the
    // command and then still finish it.
    T.Send (DataIn (T, R, 0x81, 0, 0, Bytes (512, 9)));
    return true;
  };
  std::vector<UINT8> Buffer (512);
  Target.Received.clear ();
  ASSERT_EQ (Command (Read10 (0, 1), 0, Buffer.data (), 512, nullptr, 0), EFI_SUCCESS);
  bool Answered = false;
  for (const PDU &Pdu : Target.Received) {
    if (Pdu.Opcode () == 0x00) {
      // The answer, opcode 0x00, has to return the target's tag and the ping data unchanged, with
      // the initiator tag all ones so that it asks for no reply itself.
      Answered = Pdu.Get32 (20) == 0x00C0FFEE && Pdu.Get32 (16) == 0xFFFFFFFF && Pdu.Data == Bytes ({ 'p', 'i', 'n', 'g' });
    }
  }
  EXPECT_TRUE (Answered);
}

// A packet without a time-out and a reset that never completes still end in bounded time.
TEST_F (IScsiSessionTest, UnansweredWaitsAreBounded) {
  ASSERT_EQ (Login (), EFI_SUCCESS);
  Target.Hook = [] (TARGET &, const PDU &R) { return IsCommand (R, 0x2A); };   // a write never answered
  // Without a limit in the packet, the driver's default time-out has to end the wait.
  PacketTimeout = 0;
  std::vector<UINT8> Buffer (512, 1);
  UINT64 Start = hostfw::ClockNow ();
  EXPECT_EQ (Command (Write10 (0, 1), 1, nullptr, 0, Buffer.data (), 512), EFI_TIMEOUT);
  // Allows the default command time-out, two abort periods for the recovery and one second of
  // slack.
  EXPECT_LE (hostfw::ClockNow () - Start, ISCSI_CMD_DEFAULT_TIMEOUT + 2 * ISCSI_ABORT_TIMEOUT + 10000000);
  EXPECT_EQ (Session->State, SESSION_STATE_LOGGED_IN);   // logged in again, the write not repeated

  // The fake now never finishes a close, so the abort has to give up on its own and still leave
  // the session without connections.
  Service.HoldClose = true;
  Start = hostfw::ClockNow ();
  IScsiAbortSession (Session);
  EXPECT_LE (hostfw::ClockNow () - Start, ISCSI_ABORT_TIMEOUT + 10000000);
  EXPECT_EQ (Session->State, SESSION_STATE_FAILED);
  EXPECT_EQ (Session->ConnCount, 0u);
  // Released again so that the cleanup in TearDown can close and destroy the TCP child.
  Service.HoldClose = false;
}

TEST_F (IScsiSessionTest, EnumerationAndDevicePath) {
  ASSERT_EQ (Login (), EFI_SUCCESS);
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL *This = &Private.PassThru;
  UINT8  Id[TARGET_MAX_BYTES];
  UINT8 *Target_ = Id;
  UINT64 Lun = 0;
  // An identifier of all 0xFF bytes asks for the first target. The next call passes the result
  // back and finds nothing more, so the bus has one target with one LUN.
  std::memset (Id, 0xFF, sizeof (Id));
  ASSERT_EQ (This->GetNextTargetLun (This, &Target_, &Lun), EFI_SUCCESS);
  EXPECT_EQ (Id[0], 0);
  EXPECT_EQ (This->GetNextTargetLun (This, &Target_, &Lun), EFI_NOT_FOUND);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EXPECT_EQ (This->BuildDevicePath (This, Id, 5, &Path), EFI_NOT_FOUND);
  ASSERT_EQ (This->BuildDevicePath (This, Id, Lun, &Path), EFI_SUCCESS);
  // Filled with 9, and the LUN with 77, so that the check sees whether GetTargetLun really wrote
  // both.
  UINT8 Other[TARGET_MAX_BYTES] = { 9 };
  UINT8 *OtherId = Other;
  UINT64 OtherLun = 77;
  EXPECT_EQ (This->GetTargetLun (This, Path, &OtherId, &OtherLun), EFI_SUCCESS);
  EXPECT_EQ (Other[0], 0);
  EXPECT_EQ (OtherLun, Lun);
  // A built device path belongs to the caller.
  FreePool (Path);
  UINT8 Bad[] = { 0x12, 0, 0 };   // a CDB pointer but target 1
  EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet = {};
  Packet.Cdb = Bad;
  Packet.CdbLength = 3;
  UINT8 One[TARGET_MAX_BYTES] = { 1 };
  // Only target 0 exists, so target 1 must be refused before anything is sent.
  EXPECT_EQ (This->PassThru (This, One, 0, &Packet, nullptr), EFI_INVALID_PARAMETER);
}

}   // namespace

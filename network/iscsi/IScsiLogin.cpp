// Sessions and their login: the session defaults, one connection over TCP within the attempt's
// connect time-out, the login phase (security and operational negotiation) with bounded waits
// for each response, redirection kept in the session, and the abort of a session.
#include "IScsiImpl.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Takes a session from creation to the full feature phase and down again. IScsiLogin makes a
// connection from the attempt or from a redirection, and ConnectAndLogin then alternates
// SendLoginRequest and ReceiveLoginResponse until the connection's stage says that login is over.
// Stage, CHAP step and gathered text live in the connection and start fresh with each try, while
// command numbers and redirection live in the session and carry over. A redirected login ends with
// EFI_MEDIA_CHANGED, and the next call to IScsiLogin uses the new target.
BOOLEAN
IScsiSerialGreater (UINT32 A, UINT32 B)
{
  // Unsigned subtraction wraps, so 2 counts as greater than 0xFFFFFFFE (difference 4), while equal
  // numbers give 0 and fail. Of two numbers exactly 0x80000000 apart, neither is greater.
  UINT32 Difference = A - B;
  return Difference >= 1 && Difference <= 0x7FFFFFFF;
}

// Expected moves on just when Received matches it. With 5 expected, 5 succeeds and leaves 6, 4
// gives EFI_NOT_READY as a number already passed, and 7 gives EFI_PROTOCOL_ERROR because something
// in between is missing.
EFI_STATUS
IScsiCheckSequence (UINT32 *Expected, UINT32 Received)
{
  if (Received == *Expected) {
    (*Expected)++;
    return EFI_SUCCESS;
  }
  if (IScsiSerialGreater (*Expected, Received)) {
    return EFI_NOT_READY;
  }
  return EFI_PROTOCOL_ERROR;
}

VOID
IScsiAdvanceCmdWindow (IScsiSession *Session, UINT32 MaxCmdSN, UINT32 ExpCmdSN)
{
  // A MaxCmdSN below ExpCmdSN - 1 is contradictory, so both values are dropped. With ExpCmdSN 10,
  // a MaxCmdSN of 9 is still accepted and means a closed window; 8 is ignored.
  if (IScsiSerialGreater (ExpCmdSN - 1, MaxCmdSN)) {
    return;
  }
  if (IScsiSerialGreater (MaxCmdSN, Session->MaxCmdSN)) {
    Session->MaxCmdSN = MaxCmdSN;
  }
  if (IScsiSerialGreater (ExpCmdSN, Session->ExpCmdSN)) {
    Session->ExpCmdSN = ExpCmdSN;
  }
}

// Sets the numbers and the parameters that hold until login negotiates others. State, Redirect,
// the connection list and the ExpCmdSN and MaxCmdSN window are left alone; the first login
// response overwrites the window.
VOID
IScsiSessionReset (IScsiSession *Session)
{
  Session->Tsih                 = 0;
  Session->TargetPortalGroupTag = 0;
  Session->CmdSN                = 1;
  Session->InitiatorTaskTag     = 1;
  Session->NextCid              = 1;
  Session->MaxConnections       = 1;
  Session->InitialR2T           = FALSE;
  Session->ImmediateData        = TRUE;
  Session->MaxBurstLength       = 0x40000;
  Session->FirstBurstLength     = 0x10000;
  Session->DefaultTime2Wait     = 2;
  Session->DefaultTime2Retain   = 20;
  Session->MaxOutstandingR2T    = 1;
  Session->DataPDUInOrder       = TRUE;
  Session->DataSequenceInOrder  = TRUE;
  Session->ErrorRecoveryLevel   = 0;
}

// Returns null when memory runs out. The pool is zeroed, so fields not set here, such as
// Redirect.Active, start as FALSE or zero. Private and Attempt are borrowed and must outlive the
// session.
IScsiSession *
IScsiSessionCreate (IScsiDriverData *Private, IScsiAttemptConfig *Attempt)
{
  auto *Session = (IScsiSession *)AllocateZeroPool (sizeof (IScsiSession));
  if (Session == nullptr) {
    return nullptr;
  }
  Session->Signature = IScsiSession::SIGNATURE;
  Session->Private   = Private;
  Session->Attempt   = Attempt;
  Session->AuthType  = Attempt->AuthenticationMethod;
  if (Session->AuthType == ISCSI_AUTH_TYPE_CHAP) {
    Session->AuthData.AuthConfig = &Attempt->AuthConfig;
  }
  Session->State = SESSION_STATE_FREE;
  InitializeListHead (&Session->Conns);
  InitializeListHead (&Session->TcbList);
  IScsiSessionReset (Session);
  return Session;
}

VOID
IScsiSessionFree (IScsiSession *Session)
{
  if (Session == nullptr) {
    return;
  }
  IScsiAbortSession (Session);
  // A failed login leaves no connection behind; this also covers a session never logged in.
  while (!IsListEmpty (&Session->Conns)) {
    auto *Conn = BASE_CR (Session->Conns.ForwardLink, IScsiConnection, Link);
    TcpIoAbort (&Conn->TcpIo);
    RemoveEntryList (&Conn->Link);
    IScsiFreeConnection (Conn);
  }
  // The secrets' digests live in the session: cleared before the pool goes back.
  ZeroMem (&Session->AuthData, sizeof (Session->AuthData));
  Session->Signature = 0;
  FreePool (Session);
}

// Destroys the TCP I/O, drops gathered responses and closes the timer. It does not unlink, so the
// caller removes Link from the session's list first; otherwise the list would point to freed
// memory.
VOID
IScsiFreeConnection (IScsiConnection *Conn)
{
  TcpIoDestroy (&Conn->TcpIo);
  NetBufQueueFlush (&Conn->RspQue);
  if (Conn->TimeoutEvent != nullptr) {
    gBS->CloseEvent (Conn->TimeoutEvent);
  }
  Conn->Signature = 0;
  FreePool (Conn);
}

namespace {

BOOLEAN
UsesIpv6 (const IScsiAttemptConfig *Attempt)
{
  return Attempt->SessionConfigData.IpAddressType == IP_MODE_IP6 ||
         (Attempt->SessionConfigData.IpAddressType == IP_MODE_AUTOCONFIG &&
          Attempt->AutoConfigureStack == IP_MODE_AUTOCONFIG_IP6);
}

// Returns a connection that is configured but neither connected nor linked to the session. On
// failure it frees what it made and returns null, whatever the cause. The early exits free by hand
// instead of calling IScsiFreeConnection, because the TCP I/O does not exist yet.
IScsiConnection *
CreateConnection (IScsiSession *Session)
{
  IScsiAttemptConfig *Attempt = Session->Attempt;
  auto *Conn = (IScsiConnection *)AllocateZeroPool (sizeof (IScsiConnection));
  if (Conn == nullptr) {
    return nullptr;
  }
  Conn->Signature                = IScsiConnection::SIGNATURE;
  Conn->State                    = CONN_STATE_FREE;
  Conn->CurrentStage             = ISCSI_SECURITY_NEGOTIATION;
  Conn->NextStage                = ISCSI_LOGIN_OPERATIONAL_NEGOTIATION;
  Conn->AuthStep                 = ISCSI_CHAP_INITIAL;
  Conn->Cid                      = Session->NextCid++;
  Conn->UseIpv6                  = UsesIpv6 (Attempt);
  Conn->MaxRecvDataSegmentLength = ISCSI_DEFAULT_MAX_RECV_SEG_LEN;
  Conn->HeaderDigest             = ISCSI_DIGEST_NONE;
  Conn->DataDigest               = ISCSI_DIGEST_NONE;
  Conn->Session                  = Session;
  NetBufQueueInit (&Conn->RspQue);
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Conn->TimeoutEvent))) {
    FreePool (Conn);
    return nullptr;
  }
  // Has to run before the target is copied below, since the lookup leaves its result in the
  // attempt's TargetIpAddress. A redirection skips it: its address is numeric already.
  if (!Session->Redirect.Active && Attempt->SessionConfigData.TargetIsUrl) {
    CHAR8 Url[ISCSI_URL_SIZE];
    CopyMem (Url, Attempt->SessionConfigData.TargetUrl, sizeof (Url));
    Url[sizeof (Url) - 1] = '\0';
    EFI_STATUS Resolved = IScsiDnsResolve (Session->Private->Image, Session->Private->Controller, Attempt, Url,
                                           Conn->UseIpv6);
    if (EFI_ERROR (Resolved)) {
      DebugPrintMessage (DEBUG_ERROR, "The configuration of Target address or DNS server address is invalid!\n");
      gBS->CloseEvent (Conn->TimeoutEvent);
      FreePool (Conn);
      return nullptr;
    }
  }
  // Copied out: the attempt record is packed, its addresses unaligned.
  EFI_IP_ADDRESS Target;
  if (Session->Redirect.Active) {
    Target = Session->Redirect.Address;
  } else {
    CopyMem (&Target, (const UINT8 *)Attempt + offsetof (IScsiAttemptConfig, SessionConfigData) +
                        offsetof (IScsiSessionConfigData, TargetIpAddress), sizeof (Target));
  }
  UINT16 Port = Session->Redirect.Active ? Session->Redirect.Port : Attempt->SessionConfigData.TargetTcpPort;
  const UINT8 *SessionBytes = (const UINT8 *)&Attempt->SessionConfigData;
  TcpIoConfigData Config = {};
  if (Conn->UseIpv6) {
    Config.Tcp6IoConfigData.StationPort = 0;
    CopyMem (&Config.Tcp6IoConfigData.RemoteIp, &Target.v6, sizeof (EFI_IPv6_ADDRESS));
    Config.Tcp6IoConfigData.RemotePort = Port;
    Config.Tcp6IoConfigData.ActiveFlag = TRUE;
  } else {
    CopyMem (&Config.Tcp4IoConfigData.LocalIp, SessionBytes + offsetof (IScsiSessionConfigData, InitiatorIpAddress), 4);
    CopyMem (&Config.Tcp4IoConfigData.SubnetMask, &Attempt->SessionConfigData.InitiatorNetmask, 4);
    CopyMem (&Config.Tcp4IoConfigData.Gateway, SessionBytes + offsetof (IScsiSessionConfigData, InitiatorGateway), 4);
    Config.Tcp4IoConfigData.StationPort = 0;
    CopyMem (&Config.Tcp4IoConfigData.RemoteIp, &Target.v4, 4);
    Config.Tcp4IoConfigData.RemotePort = Port;
    Config.Tcp4IoConfigData.ActiveFlag = TRUE;
  }
  EFI_STATUS Status = TcpIoCreate (Session->Private->Image, Session->Private->Controller, Conn->UseIpv6 ? 6 : 4,
                                   &Config, &Conn->TcpIo);
  if (EFI_ERROR (Status)) {
    gBS->CloseEvent (Conn->TimeoutEvent);
    FreePool (Conn);
    return nullptr;
  }
  return Conn;
}

EFI_STATUS
SendLoginRequest (IScsiConnection *Conn)
{
  IScsiSession *Session = Conn->Session;
  NetBuf *Pdu = NetBufCreate (ISCSI_BHS_SIZE + ISCSI_DEFAULT_MAX_RECV_SEG_LEN);
  if (Pdu == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  UINT8 *Header = NetBufExtend (Pdu, ISCSI_BHS_SIZE, FALSE);
  if (Header == nullptr) {
    NetBufRelease (Pdu);
    return EFI_DEVICE_ERROR;
  }
  ZeroMem (Header, ISCSI_BHS_SIZE);
  // An immediate request does not use up a command number, so each request of the login can carry
  // the same CmdSN.
  Header[0] = ISCSI_OPCODE_LOGIN_REQ | ISCSI_REQ_IMMEDIATE;
  // Security negotiation gives 0x01 (stage 0, next 1), operational negotiation 0x07 (stage 1, next
  // 3), and 0x87 once the transit bit is added below.
  Header[1] = (UINT8)((Conn->CurrentStage & 3) << 2 | (Conn->NextStage & 3));
  CopyMem (Header + 8, Session->Isid, 6);
  IScsiPut16 (Header + 14, Session->Tsih);
  IScsiPut32 (Header + 16, Session->InitiatorTaskTag);
  IScsiPut16 (Header + 20, Conn->Cid);
  IScsiPut32 (Header + 24, Session->CmdSN);
  IScsiPut32 (Header + 28, Conn->ExpStatSN);

  EFI_STATUS Status = EFI_SUCCESS;
  // After a response with the continue bit, the request goes out with no keys and without the
  // transit bit; it merely prompts the target for the next piece of its text.
  if (!Conn->ContinueReceived) {
    switch (Conn->CurrentStage) {
    case ISCSI_SECURITY_NEGOTIATION:
      if (Session->AuthType != ISCSI_AUTH_TYPE_KRB) {
        Status = IScsiChapBuildRequest (Conn, Pdu);
      }
      break;
    case ISCSI_LOGIN_OPERATIONAL_NEGOTIATION:
      // The parameters are offered until the target's answer has been accepted; later rounds ask
      // only for the stage change.
      if (!Conn->ParamsNegotiated) {
        Status = IScsiOfferParameters (Conn, Pdu);
      }
      Header[1] |= 0x80;
      break;
    default:
      Status = EFI_PROTOCOL_ERROR;
      break;
    }
  }
  if (EFI_ERROR (Status)) {
    NetBufRelease (Pdu);
    return Status;
  }
  // Text is padded to a multiple of 4, and the length field keeps the unpadded size: 13 bytes need
  // 4 - 1 = 3 more. The outer modulo turns the 4 that 16 bytes would give into 0.
  UINT32 Pad = (4 - IScsiGet24 (Header + 5) % 4) % 4;
  if (Pad != 0) {
    UINT8 *Padding = NetBufExtend (Pdu, Pad, FALSE);
    if (Padding == nullptr) {
      NetBufRelease (Pdu);
      return EFI_DEVICE_ERROR;
    }
    ZeroMem (Padding, Pad);
  }
  // Read back from the finished header, so a transit bit set while the keys were built counts too.
  // ReceiveLoginResponse refuses a transition that was not asked for.
  Conn->TransitRequested = (Header[1] & 0x80) != 0;
  Status = TcpIoSend (&Conn->TcpIo, Pdu);
  NetBufRelease (Pdu);
  return Status;
}

// A redirection's "TargetAddress" values: the first usable address becomes the session's next
// target. The stored attempt is left as it is.
EFI_STATUS
ApplyRedirection (IScsiConnection *Conn, CHAR8 *Data, UINT32 Len)
{
  IScsiSession       *Session = Conn->Session;
  IScsiAttemptConfig *Attempt = Session->Attempt;
  LIST_ENTRY *Keys = IScsiParseKeys (Data, Len);
  if (Keys == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Result = EFI_NOT_FOUND;
  // Filled as a local and copied to the session just on success, so an unusable redirection leaves
  // the previous target in force.
  IScsiRedirection Next = {};
  CHAR8 *Value;
  while ((Value = IScsiTakeKey (Keys, "TargetAddress")) != nullptr) {
    CHAR8  *Address = Value;
    CHAR8  *End;
    BOOLEAN IsName = FALSE;
    // Brackets mark an IPv6 address, whose own colons would otherwise be taken for the start of
    // the port. Without a closing bracket the value is skipped.
    if (*Value == '[') {
      Address = Value + 1;
      End     = Address;
      while (*End != '\0' && *End != ']') {
        End++;
      }
      if (*End != ']') {
        continue;
      }
      *End++ = '\0';
    } else {
      IsName = !(*Value >= '0' && *Value <= '9');
      End    = Value;
      while (*End != '\0' && *End != ':' && *End != ',') {
        End++;
      }
    }
    // After the address: a port (":p"), a portal group tag (",t") or nothing.
    CHAR8 Delimiter = *End;
    if (Delimiter != '\0') {
      *End++ = '\0';
    }
    UINT64 Port = ISCSI_WELL_KNOWN_PORT;
    if (Delimiter == ',') {
      continue;
    }
    if (Delimiter == ':') {
      // The port must be digits up to the end or a comma: ":3261,1" gives 3261, while ":", ":32x"
      // and ":70000" make the loop skip the value.
      CHAR8 *PortText = End;
      CHAR8 *PortEnd  = PortText;
      while (*PortEnd >= '0' && *PortEnd <= '9') {
        PortEnd++;
      }
      if (PortEnd == PortText || (*PortEnd != '\0' && *PortEnd != ',')) {
        continue;
      }
      *PortEnd = '\0';
      if (!IScsiParseNumberMax (PortText, 65535, &Port)) {
        continue;
      }
    }
    if (IsName) {
      UINTN NameLength = AsciiStrLen (Address);
      if (NameLength >= ISCSI_URL_SIZE) {
        Result = EFI_INVALID_PARAMETER;
        break;
      }
      // A name alone cannot be reached yet (no DNS here): remember it, look for an address.
      continue;
    }
    UINT8 IpMode = Attempt->SessionConfigData.IpAddressType == IP_MODE_AUTOCONFIG ? Attempt->AutoConfigureStack
                                                                                   : Attempt->SessionConfigData.IpAddressType;
    BOOLEAN Ipv6 = IpMode == IP_MODE_IP6 || IpMode == IP_MODE_AUTOCONFIG_IP6;
    EFI_STATUS Parsed = Ipv6 ? NetLibAsciiStrToIp6 (Address, &Next.Address.v6) : NetLibAsciiStrToIp4 (Address, &Next.Address.v4);
    if (EFI_ERROR (Parsed)) {
      continue;
    }
    Next.Active = TRUE;
    Next.IsUrl  = FALSE;
    Next.Port   = (UINT16)Port;
    Result      = EFI_SUCCESS;
    break;
  }
  IScsiFreeKeys (Keys);
  if (!EFI_ERROR (Result)) {
    Session->Redirect = Next;
  }
  return Result;
}

EFI_STATUS
ReceiveLoginResponse (IScsiConnection *Conn)
{
  IScsiSession *Session = Conn->Session;
  NetBuf *Pdu = nullptr;
  // A target that never answers ends the login instead of holding the boot.
  gBS->SetTimer (Conn->TimeoutEvent, TimerRelative, ISCSI_LOGIN_RSP_TIMEOUT);
  EFI_STATUS Status = IScsiReadPdu (Conn, &Pdu, nullptr, Conn->TimeoutEvent);
  gBS->SetTimer (Conn->TimeoutEvent, TimerCancel, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT8 *Header = NetBufGetBytePointer (Pdu, 0, nullptr);
  auto Handle = [&] () -> EFI_STATUS {
    if (Header == nullptr || (Header[0] & ISCSI_OPCODE_MASK) != ISCSI_OPCODE_LOGIN_RSP) {
      return EFI_PROTOCOL_ERROR;
    }
    UINT8  Flags     = Header[1];
    UINT32 DataLen   = IScsiGet24 (Header + 5);
    UINT8  StatusClass = Header[36];
    // Status class 1 is a redirection; without any text it falls through to the refusal below.
    // Success is reported as EFI_MEDIA_CHANGED, an error status, so the caller drops this
    // connection instead of going on with it.
    if (StatusClass == 1 && DataLen > 0) {
      auto *Data = (CHAR8 *)AllocatePool (DataLen + 1);
      if (Data == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      NetBufCopyPrefix (Pdu, ISCSI_BHS_SIZE, DataLen, (UINT8 *)Data);
      Data[DataLen] = '\0';
      EFI_STATUS Redirected = ApplyRedirection (Conn, Data, DataLen);
      FreePool (Data);
      return EFI_ERROR (Redirected) ? Redirected : EFI_MEDIA_CHANGED;
    }
    if (StatusClass != 0) {
      return EFI_PROTOCOL_ERROR;
    }
    BOOLEAN Transit  = (Flags & 0x80) != 0;
    BOOLEAN Continue = (Flags & 0x40) != 0;
    UINT8   Current  = (Flags >> 2) & 3;
    UINT8   Next     = Flags & 3;
    // The response has to fit the request: a transition must have been asked for and lead to the
    // expected stage, and ISID and task tag must be echoed. Transit and continue exclude each
    // other, since unfinished text cannot end a stage.
    if ((Transit && Continue) || Current != Conn->CurrentStage || (Transit && !Conn->TransitRequested) ||
        (Transit && Next != Conn->NextStage) || CompareMem (Header + 8, Session->Isid, 6) != 0 ||
        IScsiGet32 (Header + 16) != Session->InitiatorTaskTag) {
      return EFI_PROTOCOL_ERROR;
    }
    UINT32 StatSN   = IScsiGet32 (Header + 24);
    UINT32 ExpCmdSN = IScsiGet32 (Header + 28);
    UINT32 MaxCmdSN = IScsiGet32 (Header + 32);
    // The first response sets the starting point: StatSN 7 makes 8 the next expected number. Later
    // responses are checked against it and can just advance the window.
    if (Conn->CurrentStage == ISCSI_SECURITY_NEGOTIATION && Conn->AuthStep == ISCSI_CHAP_INITIAL &&
        Conn->RspQue.BufNum == 0) {
      if (Session->State == SESSION_STATE_FREE && Session->CmdSN != ExpCmdSN) {
        return EFI_PROTOCOL_ERROR;
      }
      Conn->ExpStatSN   = StatSN + 1;
      Session->MaxCmdSN = MaxCmdSN;
      Session->ExpCmdSN = ExpCmdSN;
    } else {
      EFI_STATUS Sequence = IScsiCheckSequence (&Conn->ExpStatSN, StatSN);
      if (EFI_ERROR (Sequence)) {
        return Sequence;
      }
      IScsiAdvanceCmdWindow (Session, MaxCmdSN, ExpCmdSN);
    }
    NetBufTrimBytes (Pdu, ISCSI_BHS_SIZE, TRUE);
    // Continued texts are gathered up to a bound: a target cannot make the driver hold more.
    if (Conn->RspQue.BufSize + Pdu->TotalSize > ISCSI_MAX_LOGIN_TEXT) {
      return EFI_PROTOCOL_ERROR;
    }
    // The queue needs a reference of its own, as the release after this lambda gives up the one
    // from IScsiReadPdu. Without it the queued text would be freed.
    Pdu->RefCnt++;
    NetBufQueueAppend (&Conn->RspQue, Pdu);
    Conn->ContinueReceived = Continue;
    if (Continue) {
      return EFI_SUCCESS;
    }
    EFI_STATUS Result;
    switch (Current) {
    case ISCSI_SECURITY_NEGOTIATION:
      Result = Session->AuthType == ISCSI_AUTH_TYPE_KRB ? EFI_SUCCESS : IScsiChapHandleResponse (Conn);
      break;
    case ISCSI_LOGIN_OPERATIONAL_NEGOTIATION:
      Result = IScsiAcceptParameters (Conn);
      if (!EFI_ERROR (Result)) {
        Conn->ParamsNegotiated = TRUE;
      }
      break;
    default:
      Result = EFI_PROTOCOL_ERROR;
      break;
    }
    if (!EFI_ERROR (Result) && Transit) {
      // Leaving security negotiation with CHAP unfinished would skip the authentication.
      if (Current == ISCSI_SECURITY_NEGOTIATION && Session->AuthType == ISCSI_AUTH_TYPE_CHAP &&
          !(Conn->AuthStep == ISCSI_CHAP_STEP_THREE ||
            (Conn->AuthStep == ISCSI_CHAP_STEP_FOUR && Session->AuthData.AuthConfig->CHAPType == ISCSI_CHAP_MUTUAL))) {
        Result = EFI_PROTOCOL_ERROR;
      } else {
        Conn->CurrentStage = Conn->NextStage;
        if (Conn->CurrentStage == ISCSI_LOGIN_OPERATIONAL_NEGOTIATION) {
          Conn->NextStage = ISCSI_FULL_FEATURE_PHASE;
        } else if (Conn->CurrentStage == ISCSI_FULL_FEATURE_PHASE) {
          Session->Tsih = IScsiGet16 (Header + 14);
        }
      }
    }
    // The text is used up, whether accepted or not; left in place, it would be read again together
    // with the next response. Earlier error returns leave the queue to IScsiFreeConnection.
    NetBufQueueFlush (&Conn->RspQue);
    return Result;
  };
  Status = Handle ();
  NetBufRelease (Pdu);
  return Status;
}

EFI_STATUS
ConnectAndLogin (IScsiConnection *Conn)
{
  IScsiAttemptConfig *Attempt = Conn->Session->Attempt;
  // Milliseconds to the timer's 100 ns units: 1000 ms becomes 10000000, one second.
  UINT64 Timeout = (UINT64)Attempt->SessionConfigData.ConnectTimeout * 10000;
  gBS->SetTimer (Conn->TimeoutEvent, TimerRelative, Timeout);
  EFI_STATUS Status = TcpIoConnect (&Conn->TcpIo, Conn->TimeoutEvent);
  gBS->SetTimer (Conn->TimeoutEvent, TimerCancel, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Conn->State = CONN_STATE_IN_LOGIN;
  // Each round trip moves the login on or ends it; a bound on rounds ends a target that keeps
  // the login in one stage for ever (continuations included).
  for (UINTN Round = 0; Round < 64; Round++) {
    if (EFI_ERROR (Status = SendLoginRequest (Conn)) || EFI_ERROR (Status = ReceiveLoginResponse (Conn))) {
      return Status;
    }
    if (Conn->CurrentStage == ISCSI_FULL_FEATURE_PHASE) {
      return EFI_SUCCESS;
    }
  }
  return EFI_PROTOCOL_ERROR;
}

}   // namespace

// Tries until a login succeeds, fails for a reason other than a time-out, or runs out of retries.
// A failed try leaves no connection in the session, so the call may be repeated, as after a
// redirection.
EFI_STATUS
IScsiLogin (IScsiSession *Session)
{
  IScsiDriverData    *Private = Session->Private;
  IScsiAttemptConfig *Attempt = Session->Attempt;
  EFI_STATUS MediaState = EFI_SUCCESS;
  // Waits up to 20 s for a link (200000000 units of 100 ns). MediaState starts as EFI_SUCCESS, so
  // if the call leaves it alone, the login goes on.
  NetLibDetectMediaWaitTimeout (Private->Controller, 200000000, &MediaState);
  if (MediaState != EFI_SUCCESS) {
    return EFI_NO_MEDIA;
  }
  CopyMem (Session->Isid, Attempt->SessionConfigData.Isid, 6);
  UINTN Retry = 0;
  IScsiConnection *Conn;
  EFI_STATUS Status;
  for (;;) {
    Conn = CreateConnection (Session);
    if (Conn == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    InsertTailList (&Session->Conns, &Conn->Link);
    Session->ConnCount++;
    Status = ConnectAndLogin (Conn);
    if (!EFI_ERROR (Status)) {
      break;
    }
    TcpIoAbort (&Conn->TcpIo);
    RemoveEntryList (&Conn->Link);
    Session->ConnCount--;
    IScsiFreeConnection (Conn);
    // With ConnectRetry 2, the first and second time-outs give Retry 1 and 2 and go round again;
    // the third gives 3 and returns, so there are three connections at most.
    if (Status != EFI_TIMEOUT || ++Retry > Attempt->SessionConfigData.ConnectRetry) {
      return Status;
    }
  }
  // Set before the IPv6 step below, because IScsiAbortSession returns at once in any other state
  // and would leave the connection in place.
  Session->State = SESSION_STATE_LOGGED_IN;
  if (Private->PassThruHandle != nullptr) {
    VOID *Tcp = nullptr;
    gBS->OpenProtocol (Conn->TcpIo.Handle, Conn->UseIpv6 ? &gEfiTcp6ProtocolGuid : &gEfiTcp4ProtocolGuid, &Tcp,
                       Private->Image, Private->PassThruHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  }
  if (Conn->UseIpv6) {
    // An IPv6 instance that never got configured cannot carry the session: let it go.
    Status = IScsiReadIpv6ModeData (Conn);
    if (EFI_ERROR (Status)) {
      IScsiAbortSession (Session);
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Tears down a logged-in session and marks it failed. In another state it returns without touching
// anything, so a second call does nothing.
VOID
IScsiAbortSession (IScsiSession *Session)
{
  if (Session->State != SESSION_STATE_LOGGED_IN) {
    return;
  }
  IScsiDriverData *Private = Session->Private;
  while (!IsListEmpty (&Session->Conns)) {
    auto *Conn = BASE_CR (Session->Conns.ForwardLink, IScsiConnection, Link);
    if (Private->PassThruHandle != nullptr) {
      gBS->CloseProtocol (Conn->TcpIo.Handle, Conn->UseIpv6 ? &gEfiTcp6ProtocolGuid : &gEfiTcp4ProtocolGuid,
                          Private->Image, Private->PassThruHandle);
    }
    TcpIoAbort (&Conn->TcpIo);
    RemoveEntryList (&Conn->Link);
    Session->ConnCount--;
    Conn->Session = nullptr;
    IScsiFreeConnection (Conn);
  }
  Session->State = SESSION_STATE_FAILED;
}

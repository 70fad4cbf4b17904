// The fake TCP4 service and the scripted target (test code: the STL is fine).
#include "FakeTarget.h"

#include <Protocol/Ip6.h>
#include <openssl/evp.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <algorithm>
#include <cstring>

namespace fake {

// The TCP callbacks reach the log, the target and the test switches through this pointer, so it
// must point to a live SERVICE before a child is created or used.
SERVICE *gService = nullptr;

constexpr EFI_STATUS kConnectionFin = ENCODE_ERROR (104);   // the peer closed the connection

// Splits the data segment into its NUL-ended "key=value" pairs. The cut is at the first '=', so a
// value may contain more of them. A piece without '=' is dropped, and of two pairs with the same
// key the later one stays. A last pair without its NUL still counts.
std::map<std::string, std::string>
PDU::Keys () const
{
  std::map<std::string, std::string> Result;
  size_t Start = 0;
  while (Start < Data.size ()) {
    size_t End = Start;
    while (End < Data.size () && Data[End] != 0) {
      End++;
    }
    std::string Pair ((const char *)Data.data () + Start, End - Start);
    size_t Equal = Pair.find ('=');
    if (Equal != std::string::npos) {
      Result[Pair.substr (0, Equal)] = Pair.substr (Equal + 1);
    }
    Start = End + 1;
  }
  return Result;
}

// Finishes a PDU from a 48-byte header, which is taken by value because it grows here. Bytes 5 to
// 7 get the length without padding, then zeros fill up to a multiple of four: 5 data bytes give a
// length field of 5 and 56 bytes in all.
Bytes
Pdu (Bytes Header, const Bytes &Data)
{
  IScsiPut24 (Header.data () + 5, (UINT32)Data.size ());
  Header.insert (Header.end (), Data.begin (), Data.end ());
  while (Header.size () % 4 != 0) {
    Header.push_back (0);
  }
  return Header;
}

// The reverse of PDU::Keys. Pairs go out in the order given, and no pairs give an empty data
// segment.
Bytes
KeyText (const std::vector<std::pair<std::string, std::string>> &Keys)
{
  Bytes Text;
  for (const auto &[Key, Value] : Keys) {
    std::string Pair = Key + "=" + Value;
    Text.insert (Text.end (), Pair.begin (), Pair.end ());
    Text.push_back (0);
  }
  return Text;
}

// Two digits per byte, leading zeros kept, so that the text can be turned back byte by byte: 0A F0
// becomes "0x0af0".
std::string
HexText (const UINT8 *Data, size_t Length)
{
  static const char Digits[] = "0123456789abcdef";
  std::string Text = "0x";
  for (size_t Index = 0; Index < Length; Index++) {
    Text += Digits[Data[Index] >> 4];
    Text += Digits[Data[Index] & 15];
  }
  return Text;
}

// The CHAP response is the MD5 of identifier, secret and challenge in that order. The target uses
// it both to check the initiator and, with the reverse secret, to answer the initiator's own
// challenge.
Bytes
Md5Chap (UINT8 Identifier, const std::string &Secret, const Bytes &Challenge)
{
  Bytes Input { Identifier };
  Input.insert (Input.end (), Secret.begin (), Secret.end ());
  Input.insert (Input.end (), Challenge.begin (), Challenge.end ());
  Bytes Digest (16);
  EVP_Digest (Input.data (), Input.size (), Digest.data (), nullptr, EVP_md5 (), nullptr);
  return Digest;
}

namespace {

Bytes
FromHex (const std::string &Text)
{
  Bytes Result;
  // The prefix is optional. The loop then takes two digits at a time, so "0x0af0" gives the bytes
  // 0A F0.
  size_t Start = (Text.size () > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) ? 2 : 0;
  for (size_t Index = Start; Index + 1 < Text.size (); Index += 2) {
    Result.push_back ((UINT8)std::stoi (Text.substr (Index, 2), nullptr, 16));
  }
  return Result;
}

}   // namespace

// Starts a response that carries status. The initiator task tag at bytes 16 to 19 is copied so
// that the initiator can match the answer, and StatSN moves on by one for each header made here.
// ExpCmdSN must already account for the request, because it and the command window's end are
// written from it.
Bytes
TARGET::Header (UINT8 Opcode, const PDU &Request)
{
  Bytes H (48);
  H[0] = Opcode;
  std::memcpy (H.data () + 16, Request.Header.data () + 16, 4);
  IScsiPut32 (H.data () + 24, StatSN++);
  IScsiPut32 (H.data () + 28, ExpCmdSN);
  IScsiPut32 (H.data () + 32, ExpCmdSN + Window);
  return H;
}

// Command is the PDU that started the task, not necessarily the last one received: after Data-Out
// the saved write command is passed. Flags adds the residual bits to the final bit, and Residual
// is the byte count that goes with them.
void
TARGET::Status (const PDU &Command, UINT8 ScsiStatus, UINT8 Flags, UINT32 Residual)
{
  Bytes H = Header (0x21, Command);
  H[1] = (UINT8)(0x80 | Flags);
  H[3] = ScsiStatus;
  IScsiPut32 (H.data () + 44, Residual);
  Send (Pdu (H, {}));
}

// Asks the initiator for Length bytes of the current write, starting at Offset. It relies on
// WriteCommand, so a WRITE must have been seen.
void
TARGET::SendR2T (UINT32 Offset, UINT32 Length)
{
  Bytes H (48);
  H[0] = 0x31;
  H[1] = 0x80;
  std::memcpy (H.data () + 16, WriteCommand.Header.data () + 16, 4);
  // The tag has to differ from 0xFFFFFFFF, which marks unsolicited data. R2TCount is not restarted
  // by a new WRITE as R2TSN is, so the tags of successive commands differ.
  IScsiPut32 (H.data () + 20, 0x00AB0000 + R2TCount++);
  // An R2T shows the next StatSN but does not use it up, so there is no increment, unlike in
  // Header.
  IScsiPut32 (H.data () + 24, StatSN);
  IScsiPut32 (H.data () + 28, ExpCmdSN);
  IScsiPut32 (H.data () + 32, ExpCmdSN + Window);
  IScsiPut32 (H.data () + 36, R2TSN++);
  IScsiPut32 (H.data () + 40, Offset);
  IScsiPut32 (H.data () + 44, Length);
  Send (Pdu (H, {}));
}

// Runs at each connect that succeeds. Bytes still queued for an earlier connection must not reach
// the new one, and a half-done write is forgotten. The sequence numbers and the disk are left as
// they are.
void
TARGET::Reset ()
{
  Outbound.clear ();
  ChapStage = 0;
  WriteExpected = WriteReceived = 0;
}

bool
TARGET::LoginChapStep (const PDU &Request, std::map<std::string, std::string> &Keys)
{
  return false;
}

// Answers one whole PDU from the initiator, called by Parse in the order of arrival. Replies go
// out through Send as complete PDUs; a single request may cause several, as with split read data,
// or none, as when more write data is awaited.
void
TARGET::Respond (const PDU &Request)
{
  Received.push_back (Request);
  // The request is recorded before the hook sees it. A hook that returns true has dealt with the
  // request, and the built-in answer is skipped.
  if (Hook && Hook (*this, Request)) {
    return;
  }
  switch (Request.Opcode ()) {
  case 0x03: {   // login
    UINT32 CmdSN = Request.Get32 (24);
    // Login requests are immediate and do not advance CmdSN, so the number is expected again; for
    // a SCSI command below it is CmdSN + 1. This has to come before Header, which copies ExpCmdSN.
    ExpCmdSN     = CmdSN;
    auto Keys    = Request.Keys ();
    // Bits 2 and 3 of byte 1 are the current stage and bit 7 asks to move on. 0x87 therefore means
    // stage 1, moving on to stage 3.
    UINT8 Current = (Request.Header[1] >> 2) & 3;
    bool  Transit = (Request.Header[1] & 0x80) != 0;
    Bytes H = Header (0x23, Request);
    // The six bytes are the initiator's session ID, sent back unchanged.
    std::memcpy (H.data () + 8, Request.Header.data () + 8, 6);
    std::vector<std::pair<std::string, std::string>> Answer;
    // Class and detail tell why the login failed; class 2 with detail 1 is an authentication
    // failure. The reply has no keys and no transit bit.
    auto Fail = [&] (UINT8 Class, UINT8 Detail) {
      H[36] = Class;
      H[37] = Detail;
      Send (Pdu (H, {}));
    };
    // In the security stage the key present decides the step: the method, then the algorithm
    // answered by a challenge, then the response to that challenge. Algorithm 5 is MD5, the one
    // accepted here.
    if (Current == 0) {
      if (Keys.count ("AuthMethod")) {
        Answer = { { "TargetPortalGroupTag", "1" }, { "AuthMethod", AuthMethod } };
        ChapStage = 1;
      } else if (Keys.count ("CHAP_A")) {
        if (Keys["CHAP_A"] != "5") {
          return Fail (2, 1);
        }
        Answer = { { "CHAP_A", "5" }, { "CHAP_I", std::to_string (ChapIdentifier) },
                   { "CHAP_C", HexText (Challenge.data (), Challenge.size ()) } };
        ChapStage = 2;
      } else if (Keys.count ("CHAP_R")) {
        if (FromHex (Keys["CHAP_R"]) != Md5Chap (ChapIdentifier, Secret, Challenge)) {
          return Fail (2, 1);
        }
        // A challenge from the initiator asks for mutual CHAP. The reply hashes it with the
        // initiator's identifier and the reverse secret; without one the answer carries no keys.
        if (Keys.count ("CHAP_C")) {
          Bytes Own = FromHex (Keys["CHAP_C"]);
          Bytes Reply = Md5Chap ((UINT8)std::stoi (Keys["CHAP_I"]), ReverseSecret, Own);
          Answer = { { "CHAP_N", TargetChapName }, { "CHAP_R", HexText (Reply.data (), Reply.size ()) } };
        }
        ChapStage = 3;
      }
      if (Transit) {
        H[1] = 0x80 | 0x01;   // stage 0 to 1
      }
    } else if (Current == 1) {
      Answer = Operational;
      // The byte is 0x87: transit, from stage 1 to full feature phase. The session handle is given
      // in this reply, while earlier ones leave that field zero.
      H[1] = 0x80 | 0x04 | 0x03;
      IScsiPut16 (H.data () + 14, Tsih);
    }
    Send (Pdu (H, KeyText (Answer)));
    return;
  }

  case 0x01: {   // SCSI command
    // Header fields used below: bytes 20 to 23 are the length the initiator expects to move, and
    // the CDB starts at byte 32.
    UINT32 CmdSN = Request.Get32 (24);
    ExpCmdSN     = CmdSN + 1;
    const UINT8 *Cdb = Request.Header.data () + 32;
    UINT32 Length    = Request.Get32 (20);
    // Sends Data in pieces of at most DataInSegment bytes, which must not be zero or the loop
    // would not advance. 4096 bytes in segments of 1536 go out as 1536, 1536 and 1024 at offsets
    // 0, 1536 and 3072, with DataSN 0, 1 and 2. Data beyond the expected length is cut off.
    auto DataIn = [&] (const Bytes &Data) {
      UINT32 Offset = 0, DataSN = 0;
      UINT32 Send_ = std::min<UINT32> ((UINT32)Data.size (), Length);
      do {
        UINT32 Piece = std::min (DataInSegment, Send_ - Offset);
        bool   Last  = Offset + Piece >= Send_;
        Bytes H (48);
        H[0] = 0x25;
        // The last piece has the final and the status bit, so no separate response PDU follows;
        // for the same reason it alone takes a StatSN.
        H[1] = Last ? 0x81 : 0x00;
        std::memcpy (H.data () + 16, Request.Header.data () + 16, 4);
        if (Last) {
          IScsiPut32 (H.data () + 24, StatSN++);
        }
        IScsiPut32 (H.data () + 28, ExpCmdSN);
        IScsiPut32 (H.data () + 32, ExpCmdSN + Window);
        IScsiPut32 (H.data () + 36, DataSN++);
        IScsiPut32 (H.data () + 40, Offset);
        // Less data than asked for is an underflow: a 36-byte answer to a request for 255 sets the
        // flag with a residual of 219.
        if (Last && Data.size () < Length) {
          H[1] |= 0x02;
          IScsiPut32 (H.data () + 44, Length - (UINT32)Data.size ());
        }
        Send (Pdu (H, Bytes (Data.begin () + Offset, Data.begin () + Offset + Piece)));
        // The test comes after the first pass, so empty data still yields one PDU, which carries
        // the status.
        Offset += Piece;
      } while (Offset < Send_);
    };
    switch (Cdb[0]) {
    case 0x12: {   // INQUIRY
      Bytes Inquiry (36);
      // The 28 characters are three space-padded fields: vendor of 8, product of 16 and revision
      // of 4.
      std::memcpy (Inquiry.data () + 8, "FAKE    DISK            0001", 28);
      // Additional length: the bytes that follow byte 4, 36 - 5.
      Inquiry[4] = 31;
      DataIn (Inquiry);
      return;
    }
    case 0x25: {   // READ CAPACITY (10)
      Bytes Capacity (8);
      // The command reports the last block, not the count: a 1 MiB disk gives 2047.
      IScsiPut32 (Capacity.data (), (UINT32)(Disk.size () / 512 - 1));
      IScsiPut32 (Capacity.data () + 4, 512);
      DataIn (Capacity);
      return;
    }
    case 0x28: {   // READ (10)
      ReadCommands++;
      // The range has to lie within Disk, as the iterators below are formed straight from it.
      UINT32 Lba = IScsiGet32 (Cdb + 2), Blocks = IScsiGet16 (Cdb + 7);
      DataIn (Bytes (Disk.begin () + Lba * 512, Disk.begin () + (Lba + Blocks) * 512));
      return;
    }
    case 0x2A: {   // WRITE (10)
      WriteCommands++;
      // Later Data-Out PDUs and R2Ts refer to this command, so its PDU, block and byte counts are
      // kept until the status is sent.
      WriteCommand  = Request;
      WriteLba      = IScsiGet32 (Cdb + 2);
      WriteExpected = Length;
      WriteReceived = 0;
      R2TSN         = 0;
      // The data that came along with the command is stored first; the rest is counted from there.
      std::copy (Request.Data.begin (), Request.Data.end (), Disk.begin () + WriteLba * 512);
      WriteReceived = (UINT32)Request.Data.size ();
      if (WriteReceived == WriteExpected) {
        Status (Request, 0);
      } else if (Request.Header[1] & 0x80) {
        SendR2T (WriteReceived, WriteExpected - WriteReceived);
      }
      return;
    }
    default:
      // Other commands, such as TEST UNIT READY, get good status and no data.
      Status (Request, 0);
      return;
    }
  }

  case 0x05: {   // Data-Out
    UINT32 Offset = Request.Get32 (40);
    // The buffer offset counts from the start of the whole write, not of this PDU or burst.
    std::copy (Request.Data.begin (), Request.Data.end (), Disk.begin () + WriteLba * 512 + Offset);
    WriteReceived += (UINT32)Request.Data.size ();
    // The final bit ends a burst, not the whole write. If bytes are still missing after an
    // unsolicited burst, which has the tag 0xFFFFFFFF, they are requested now. After a solicited
    // one no further R2T is due, as the one sent covered the full remainder.
    if (Request.Header[1] & 0x80) {
      if (WriteReceived >= WriteExpected) {
        Status (WriteCommand, 0);
      } else if (Request.Get32 (20) == 0xFFFFFFFF) {
        SendR2T (WriteReceived, WriteExpected - WriteReceived);
      }
    }
    return;
  }

  default:
    // Other opcodes have been recorded for the test but get no reply here.
    return;
  }
}

// ---- The TCP4 protocol of one child -------------------------------------------------------------

namespace {

struct CHILD {
  // Must stay the first member: ChildOf turns the protocol pointer straight into a CHILD pointer.
  EFI_TCP4_PROTOCOL  Tcp;
  EFI_TCP6_PROTOCOL  Tcp6;   // a child of the TCP6 service: the same connection under the TCP6 calls
  bool               Ipv6 = false;
  EFI_HANDLE         Handle = nullptr;
  // One receive at a time can wait; it is filled when bytes are queued and the child is polled.
  EFI_TCP4_IO_TOKEN *PendingRx = nullptr;
  EFI_TCP4_CONNECTION_TOKEN *PendingConnect = nullptr;
  bool               Connected = false;
  // Bytes sent by the initiator that do not yet make a whole PDU. The other direction is queued in
  // the target instead.
  Bytes              Inbound;
};

CHILD *
ChildOf (EFI_TCP4_PROTOCOL *This)
{
  return reinterpret_cast<CHILD *> (This);
}

// The status goes in before the signal, because the event's notify function may run at once and
// read it.
void
Complete (EFI_TCP4_COMPLETION_TOKEN *Token, EFI_STATUS Status)
{
  Token->Status = Status;
  gBS->SignalEvent (Token->Event);
}

// Fills the waiting receive from the target's queue. With nothing queued the token stays pending,
// unless the test wants the connection closed after the last byte; then it completes with the FIN
// status.
void
Deliver (CHILD *Child)
{
  if (Child->PendingRx == nullptr) {
    return;
  }
  std::deque<UINT8> &Out = gService->Target->Outbound;
  EFI_TCP4_RECEIVE_DATA *Rx = Child->PendingRx->Packet.RxData;
  if (Out.empty ()) {
    if (gService->CloseAfterOutbound) {
      auto *Token = Child->PendingRx;
      Child->PendingRx = nullptr;
      Complete (&Token->CompletionToken, kConnectionFin);
    }
    return;
  }
  UINT32 Want = Rx->FragmentTable[0].FragmentLength;
  // Chunk limits how much one receive gets, so that a test can split PDUs at odd places: 48 bytes
  // wanted, 100 queued and a Chunk of 7 deliver 7. Just the first fragment is filled.
  size_t Take = std::min<size_t> ({ (size_t)Want, Out.size (), gService->Chunk });
  std::copy (Out.begin (), Out.begin () + (long)Take, (UINT8 *)Rx->FragmentTable[0].FragmentBuffer);
  Out.erase (Out.begin (), Out.begin () + (long)Take);
  Rx->FragmentTable[0].FragmentLength = (UINT32)Take;
  Rx->DataLength                      = (UINT32)Take;
  auto *Token = Child->PendingRx;
  // Cleared before the signal: a notify function may post the next receive at once, and TcpReceive
  // refuses it while one is pending.
  Child->PendingRx = nullptr;
  Complete (&Token->CompletionToken, EFI_SUCCESS);
}

// Whole PDUs in the bytes the initiator sent go to the target.
void
Parse (CHILD *Child)
{
  for (;;) {
    Bytes &In = Child->Inbound;
    if (In.size () < 48) {
      return;
    }
    // Byte 4 counts four-byte words of additional header, and the data is padded to four bytes on
    // the wire: 5 data bytes without additional header make 48 + 8 = 56. An incomplete PDU waits
    // in Inbound for the next transmit.
    UINT32 Ahs  = In[4] * 4u;
    UINT32 Data = IScsiGet24 (&In[5]);
    UINT32 Total = 48 + Ahs + ((Data + 3) & ~3u);
    if (In.size () < Total) {
      return;
    }
    PDU Pdu;
    Pdu.Header.assign (In.begin (), In.begin () + 48);
    Pdu.Ahs.assign (In.begin () + 48, In.begin () + 48 + Ahs);
    Pdu.Data.assign (In.begin () + 48 + Ahs, In.begin () + 48 + Ahs + Data);
    // The PDU leaves the buffer, padding included, before it is answered, so the next round starts
    // at the next header.
    In.erase (In.begin (), In.begin () + Total);
    gService->Target->Respond (Pdu);
  }
}

EFI_STATUS EFIAPI
TcpGetModeData (EFI_TCP4_PROTOCOL *, EFI_TCP4_CONNECTION_STATE *, EFI_TCP4_CONFIG_DATA *, EFI_IP4_MODE_DATA *,
                EFI_MANAGED_NETWORK_CONFIG_DATA *, EFI_SIMPLE_NETWORK_MODE *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
TcpConfigure (EFI_TCP4_PROTOCOL *, EFI_TCP4_CONFIG_DATA *Config)
{
  // A null configuration is a reset; the address last logged is kept.
  if (Config != nullptr) {
    gService->Log.LastRemote     = Config->AccessPoint.RemoteAddress;
    gService->Log.LastRemotePort = Config->AccessPoint.RemotePort;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
TcpRoutes (EFI_TCP4_PROTOCOL *, BOOLEAN, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *, EFI_IPv4_ADDRESS *)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
TcpConnect (EFI_TCP4_PROTOCOL *This, EFI_TCP4_CONNECTION_TOKEN *Token)
{
  gService->Log.Connects++;
  if (gService->RefuseConnect) {
    // The call succeeds but the token is not signalled, so the connection hangs rather than being
    // rejected; the initiator has to time out and cancel it.
    ChildOf (This)->PendingConnect = Token;
    return EFI_SUCCESS;
  }
  ChildOf (This)->Connected = true;
  gService->Target->Reset ();
  Complete (&Token->CompletionToken, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
TcpAccept (EFI_TCP4_PROTOCOL *, EFI_TCP4_LISTEN_TOKEN *)
{
  return EFI_UNSUPPORTED;
}

// Gathers the fragments into Inbound and lets Parse answer whole PDUs within this call, so the
// target has dealt with the request before the transmit completes.
EFI_STATUS EFIAPI
TcpTransmit (EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token)
{
  CHILD *Child = ChildOf (This);
  if (!Child->Connected) {
    return EFI_NOT_STARTED;
  }
  EFI_TCP4_TRANSMIT_DATA *Tx = Token->Packet.TxData;
  UINT32 Sum = 0;
  for (UINT32 Index = 0; Index < Tx->FragmentCount; Index++) {
    auto *Bulk = (const UINT8 *)Tx->FragmentTable[Index].FragmentBuffer;
    Child->Inbound.insert (Child->Inbound.end (), Bulk, Bulk + Tx->FragmentTable[Index].FragmentLength);
    Sum += Tx->FragmentTable[Index].FragmentLength;
  }
  if (Sum != Tx->DataLength) {
    return EFI_INVALID_PARAMETER;
  }
  Parse (Child);
  Complete (&Token->CompletionToken, EFI_SUCCESS);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
TcpReceive (EFI_TCP4_PROTOCOL *This, EFI_TCP4_IO_TOKEN *Token)
{
  CHILD *Child = ChildOf (This);
  if (!Child->Connected) {
    return EFI_NOT_STARTED;
  }
  if (Child->PendingRx != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  Child->PendingRx = Token;
  // Bytes that are already queued complete the receive right away; otherwise a later poll does.
  Deliver (Child);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
TcpClose (EFI_TCP4_PROTOCOL *This, EFI_TCP4_CLOSE_TOKEN *Token)
{
  CHILD *Child = ChildOf (This);
  gService->Log.Aborts += Token->AbortOnClose ? 1 : 0;
  Child->Connected = false;
  Child->PendingRx = nullptr;
  // HoldClose leaves the token unsignalled, which lets a test see how the initiator copes with a
  // close that does not finish.
  if (!gService->HoldClose) {
    Complete (&Token->CompletionToken, EFI_SUCCESS);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
TcpCancel (EFI_TCP4_PROTOCOL *This, EFI_TCP4_COMPLETION_TOKEN *Token)
{
  CHILD *Child = ChildOf (This);
  if (Child->PendingRx != nullptr && &Child->PendingRx->CompletionToken == Token) {
    Child->PendingRx = nullptr;
  }
  if (Child->PendingConnect != nullptr && &Child->PendingConnect->CompletionToken == Token) {
    Child->PendingConnect = nullptr;
  }
  return EFI_SUCCESS;
}

// Polling is what drives a waiting receive. Each call also stalls for 1000 microseconds, whether
// something was delivered or not.
EFI_STATUS EFIAPI
TcpPoll (EFI_TCP4_PROTOCOL *This)
{
  CHILD *Child = ChildOf (This);
  Deliver (Child);
  // Nothing to deliver: time goes on, so that the initiator's timers can fire.
  gBS->Stall (1000);
  return EFI_SUCCESS;
}

// ---- The TCP6 protocol: its tokens have the TCP4 layout, so each call is the TCP4 one -------------

static_assert (sizeof (EFI_TCP6_IO_TOKEN) == sizeof (EFI_TCP4_IO_TOKEN) &&
               sizeof (EFI_TCP6_RECEIVE_DATA) == sizeof (EFI_TCP4_RECEIVE_DATA) &&
               sizeof (EFI_TCP6_TRANSMIT_DATA) == sizeof (EFI_TCP4_TRANSMIT_DATA) &&
               sizeof (EFI_TCP6_CLOSE_TOKEN) == sizeof (EFI_TCP4_CLOSE_TOKEN));

EFI_TCP4_PROTOCOL *
Tcp4Of (EFI_TCP6_PROTOCOL *This)
{
  // Tcp6 is not the first member, so its offset is subtracted to find the CHILD. The asserts above
  // compare the token sizes that the casts below depend on.
  return &BASE_CR (This, CHILD, Tcp6)->Tcp;
}

EFI_STATUS EFIAPI
Tcp6GetModeData (EFI_TCP6_PROTOCOL *, EFI_TCP6_CONNECTION_STATE *, EFI_TCP6_CONFIG_DATA *, EFI_IP6_MODE_DATA *Ip6,
                 EFI_MANAGED_NETWORK_CONFIG_DATA *, EFI_SIMPLE_NETWORK_MODE *)
{
  // Reports a started and configured IPv6 stack at once, so a caller that waits for this state can
  // go on. The other outputs are not written.
  if (Ip6 != nullptr) {
    *Ip6 = {};
    Ip6->IsStarted    = TRUE;
    Ip6->IsConfigured = TRUE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Tcp6Configure (EFI_TCP6_PROTOCOL *, EFI_TCP6_CONFIG_DATA *Config)
{
  if (Config != nullptr) {
    gService->Log.LastRemotePort = Config->AccessPoint.RemotePort;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
Tcp6Connect (EFI_TCP6_PROTOCOL *This, EFI_TCP6_CONNECTION_TOKEN *Token)
{
  // TcpConnect counts the connection again in Connects, which thus covers both IP versions.
  gService->Log.Ipv6Connects++;
  return TcpConnect (Tcp4Of (This), (EFI_TCP4_CONNECTION_TOKEN *)Token);
}

EFI_STATUS EFIAPI
Tcp6Accept (EFI_TCP6_PROTOCOL *, EFI_TCP6_LISTEN_TOKEN *)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
Tcp6Transmit (EFI_TCP6_PROTOCOL *This, EFI_TCP6_IO_TOKEN *Token)
{
  return TcpTransmit (Tcp4Of (This), (EFI_TCP4_IO_TOKEN *)Token);
}

EFI_STATUS EFIAPI
Tcp6Receive (EFI_TCP6_PROTOCOL *This, EFI_TCP6_IO_TOKEN *Token)
{
  return TcpReceive (Tcp4Of (This), (EFI_TCP4_IO_TOKEN *)Token);
}

EFI_STATUS EFIAPI
Tcp6Close (EFI_TCP6_PROTOCOL *This, EFI_TCP6_CLOSE_TOKEN *Token)
{
  return TcpClose (Tcp4Of (This), (EFI_TCP4_CLOSE_TOKEN *)Token);
}

EFI_STATUS EFIAPI
Tcp6Cancel (EFI_TCP6_PROTOCOL *This, EFI_TCP6_COMPLETION_TOKEN *Token)
{
  return TcpCancel (Tcp4Of (This), (EFI_TCP4_COMPLETION_TOKEN *)Token);
}

EFI_STATUS EFIAPI
Tcp6Poll (EFI_TCP6_PROTOCOL *This)
{
  return TcpPoll (Tcp4Of (This));
}

// The callbacks ignore which binding they are called through, so one interface can stand on
// several handles.
EFI_SERVICE_BINDING_PROTOCOL mBinding;
EFI_SERVICE_BINDING_PROTOCOL mBinding6;

// Both call tables are filled, but only the one for the chosen IP version is installed, on a new
// handle. Children follows the number alive, while ChildrenCreated is not lowered when one is
// destroyed.
EFI_STATUS
NewChild (bool Ipv6, EFI_HANDLE *ChildHandle)
{
  auto *Child = new CHILD;
  Child->Tcp  = { TcpGetModeData, TcpConfigure, TcpRoutes, TcpConnect, TcpAccept,
                  TcpTransmit, TcpReceive, TcpClose, TcpCancel, TcpPoll };
  Child->Tcp6 = { Tcp6GetModeData, Tcp6Configure, Tcp6Connect, Tcp6Accept, Tcp6Transmit, Tcp6Receive, Tcp6Close,
                  Tcp6Cancel, Tcp6Poll };
  Child->Ipv6 = Ipv6;
  EFI_STATUS Status = Ipv6 ? gBS->InstallProtocolInterface (&Child->Handle, &gEfiTcp6ProtocolGuid, EFI_NATIVE_INTERFACE,
                                                            &Child->Tcp6)
                           : gBS->InstallProtocolInterface (&Child->Handle, &gEfiTcp4ProtocolGuid, EFI_NATIVE_INTERFACE,
                                                            &Child->Tcp);
  if (EFI_ERROR (Status)) {
    delete Child;
    return Status;
  }
  if (gService->ChildPath != nullptr) {
    gBS->InstallProtocolInterface (&Child->Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                   gService->ChildPath);
  }
  *ChildHandle = Child->Handle;
  gService->Children++;
  gService->ChildrenCreated++;
  return EFI_SUCCESS;
}

EFI_STATUS
RemoveChild (bool Ipv6, EFI_HANDLE ChildHandle)
{
  EFI_GUID  *Guid      = Ipv6 ? &gEfiTcp6ProtocolGuid : &gEfiTcp4ProtocolGuid;
  VOID      *Interface = nullptr;
  EFI_STATUS Status    = gBS->HandleProtocol (ChildHandle, Guid, &Interface);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // If the protocol cannot be removed, the child is kept alive. The CHILD holds the interface
  // itself, so it is deleted after the protocols are gone.
  Status = gBS->UninstallProtocolInterface (ChildHandle, Guid, Interface);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  VOID *Path = nullptr;
  if (!EFI_ERROR (gBS->HandleProtocol (ChildHandle, &gEfiDevicePathProtocolGuid, &Path))) {
    gBS->UninstallProtocolInterface (ChildHandle, &gEfiDevicePathProtocolGuid, Path);
  }
  delete (Ipv6 ? BASE_CR ((EFI_TCP6_PROTOCOL *)Interface, CHILD, Tcp6) : ChildOf ((EFI_TCP4_PROTOCOL *)Interface));
  gService->Children--;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
CreateChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *ChildHandle)
{
  return NewChild (false, ChildHandle);
}

EFI_STATUS EFIAPI
DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE ChildHandle)
{
  return RemoveChild (false, ChildHandle);
}

EFI_STATUS EFIAPI
CreateChild6 (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE *ChildHandle)
{
  return NewChild (true, ChildHandle);
}

EFI_STATUS EFIAPI
DestroyChild6 (EFI_SERVICE_BINDING_PROTOCOL *, EFI_HANDLE ChildHandle)
{
  return RemoveChild (true, ChildHandle);
}

}   // namespace

EFI_STATUS
SERVICE::Install ()
{
  // Fills the table InstallOn uses as well, so Install has to run before a child is created
  // through either.
  mBinding = { CreateChild, DestroyChild };
  return gBS->InstallProtocolInterface (&Controller, &gEfiTcp4ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                        &mBinding);
}

VOID
SERVICE::Uninstall ()
{
  gBS->UninstallProtocolInterface (Controller, &gEfiTcp4ServiceBindingProtocolGuid, &mBinding);
}

EFI_STATUS
SERVICE::InstallOn (EFI_HANDLE Handle)
{
  return gBS->InstallProtocolInterface (&Handle, &gEfiTcp4ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE, &mBinding);
}

VOID
SERVICE::UninstallFrom (EFI_HANDLE Handle)
{
  // The address must be the one installed, since the interface is identified by it.
  gBS->UninstallProtocolInterface (Handle, &gEfiTcp4ServiceBindingProtocolGuid, &mBinding);
}

EFI_STATUS
SERVICE::InstallTcp6On (EFI_HANDLE Handle)
{
  // Unlike InstallOn this fills its own table and does not depend on Install.
  mBinding6 = { CreateChild6, DestroyChild6 };
  return gBS->InstallProtocolInterface (&Handle, &gEfiTcp6ServiceBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                        &mBinding6);
}

VOID
SERVICE::UninstallTcp6From (EFI_HANDLE Handle)
{
  gBS->UninstallProtocolInterface (Handle, &gEfiTcp6ServiceBindingProtocolGuid, &mBinding6);
}

}   // namespace fake

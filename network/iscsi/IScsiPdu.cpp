// PDU reception and SCSI command execution in the full-feature phase: one whole PDU at a time
// with read data placed straight into the caller's buffer, the SCSI command with immediate data,
// unsolicited and solicited Data-Out, and the answers of the target, every one checked before it
// is believed.
#include "IScsiImpl.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

UINT8 mPadding[4];   // the zero bytes every padded segment ends with

// Release callback for fragments whose memory belongs to someone else: the caller's data, the
// shared padding or a local array. It does nothing, so releasing the net buffer leaves that memory
// alone.
VOID EFIAPI
KeepStorage (VOID *Arg)
{
}

// One list head in pool with the given buffers on it, joined into one buffer that releases them.
NetBuf *
JoinBuffers (NetBuf *First, NetBuf *Second)
{
  // The list head must outlive this function because the joined buffer refers to it, hence pool
  // memory and not the stack.
  auto *Head = (LIST_ENTRY *)AllocatePool (sizeof (LIST_ENTRY));
  if (Head == nullptr) {
    return nullptr;
  }
  InitializeListHead (Head);
  InsertTailList (Head, &First->List);
  if (Second != nullptr) {
    InsertTailList (Head, &Second->List);
  }
  NetBuf *Joined = NetBufFromBufferList (Head, Head);
  if (Joined == nullptr) {
    // After a failure both buffers still belong to the caller, who releases them. They are taken
    // off the list first, as its head is about to be freed.
    RemoveEntryList (&First->List);
    if (Second != nullptr) {
      RemoveEntryList (&Second->List);
    }
    FreePool (Head);
  }
  return Joined;
}

// Opcodes whose data segment IScsiReadPdu receives into new memory. Data-In is missing because its
// bytes go to the caller's buffer; any other opcode that announces data, such as R2T, is refused.
BOOLEAN
HasDataSegment (UINT8 Opcode)
{
  switch (Opcode) {
  case ISCSI_OPCODE_NOP_IN:
  case ISCSI_OPCODE_SCSI_RSP:
  case ISCSI_OPCODE_LOGIN_RSP:
  case ISCSI_OPCODE_TEXT_RSP:
  case ISCSI_OPCODE_ASYNC_MSG:
  case ISCSI_OPCODE_VENDOR_T0:
  case ISCSI_OPCODE_VENDOR_T1:
  case ISCSI_OPCODE_VENDOR_T2:
  case ISCSI_OPCODE_REJECT:
    return TRUE;
  default:
    return FALSE;
  }
}

}   // namespace

// Wraps the data without copying it, so Data must stay valid until the returned buffer is
// released. The segment is padded to a multiple of four: a Len of 5 gets 3 zero bytes, a Len of 8
// gets none and needs just one fragment.
NetBuf *
IScsiDataSegment (UINT8 *Data, UINT32 Len)
{
  NetFragment Fragments[2] = { { Len, Data }, { (4 - Len % 4) % 4, mPadding } };
  return NetBufFromFragments (Fragments, Fragments[1].Len != 0 ? 2 : 1, 0, 0, KeepStorage, nullptr);
}

// Receives the 48-byte header, learns the data length from it and then receives exactly that much
// plus padding. On success the caller owns the buffer in Pdu and must release it; on an error Pdu
// is not written. Context says where Data-In may land, and with a null Context a Data-In segment
// is refused.
EFI_STATUS
IScsiReadPdu (IScsiConnection *Conn, NetBuf **Pdu, IScsiInDataContext *Context, EFI_EVENT TimeoutEvent)
{
  NetBuf *Header = NetBufCreate (ISCSI_BHS_SIZE);
  if (Header == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Claims the room in the empty buffer so that the receive has 48 bytes to fill. Bhs points into
  // that block and shows the header once it has arrived.
  UINT8 *Bhs = NetBufExtend (Header, ISCSI_BHS_SIZE, FALSE);
  EFI_STATUS Status = TcpIoReceiveAll (&Conn->TcpIo, Header, TimeoutEvent);
  if (EFI_ERROR (Status)) {
    NetBufRelease (Header);
    return Status;
  }
  // No request of this driver asks for additional header segments or digests in an answer.
  if (Bhs[4] != 0) {
    NetBufRelease (Header);
    return EFI_PROTOCOL_ERROR;
  }
  UINT32 Len = IScsiGet24 (Bhs + 5);
  if (Len == 0) {
    *Pdu = Header;
    return EFI_SUCCESS;
  }
  UINT32 Pad    = (4 - Len % 4) % 4;
  UINT8  Opcode = Bhs[0] & ISCSI_OPCODE_MASK;
  NetBuf *Data  = nullptr;
  UINT8 Scratch[4];
  if (Opcode == ISCSI_OPCODE_SCSI_DATA_IN) {
    UINT32 Offset = IScsiGet32 (Bhs + 40);
    // Offset is compared first so that the subtraction cannot wrap. With a buffer of 512 bytes, an
    // Offset of 500 leaves room for 12, and a Len of 20 is refused before any byte of it is
    // received.
    if (Context == nullptr || Offset > Context->InDataLen || Len > Context->InDataLen - Offset) {
      NetBufRelease (Header);
      return EFI_PROTOCOL_ERROR;
    }
    // The padding must be read off the stream too, or the next header would start in the wrong
    // place. It goes to Scratch, as the caller's buffer may end right after the data.
    NetFragment Fragments[2] = { { Len, Context->InData + Offset }, { Pad, Scratch } };
    Data = NetBufFromFragments (Fragments, Pad != 0 ? 2 : 1, 0, 0, KeepStorage, nullptr);
  } else if (HasDataSegment (Opcode)) {
    // Segments go into new memory only up to the receive limit the driver declared.
    if (Len > ISCSI_MAX_ALLOC_SEGMENT) {
      NetBufRelease (Header);
      return EFI_PROTOCOL_ERROR;
    }
    Data = NetBufCreate (Len + Pad);
    if (Data != nullptr) {
      NetBufExtend (Data, Len + Pad, FALSE);
    }
  } else {
    NetBufRelease (Header);
    return EFI_PROTOCOL_ERROR;
  }
  if (Data == nullptr) {
    NetBufRelease (Header);
    return EFI_OUT_OF_RESOURCES;
  }
  Status = TcpIoReceiveAll (&Conn->TcpIo, Data, TimeoutEvent);
  if (EFI_ERROR (Status)) {
    NetBufRelease (Data);
    NetBufRelease (Header);
    return Status;
  }
  // Cuts the padding off the end. TotalSize less the header is then the true data length, which
  // AnswerPing and the sense data code rely on, and the returned PDU no longer covers Scratch,
  // which ends with this function.
  NetBufTrimBytes (Data, Pad, FALSE);
  NetBuf *Joined = JoinBuffers (Header, Data);
  if (Joined == nullptr) {
    NetBufRelease (Data);
    NetBufRelease (Header);
    return EFI_OUT_OF_RESOURCES;
  }
  *Pdu = Joined;
  return EFI_SUCCESS;
}

namespace {

// A header of its own in a new buffer, zeroed.
NetBuf *
NewHeader (UINT32 Size, UINT8 **Bytes)
{
  NetBuf *Header = NetBufCreate (Size);
  if (Header == nullptr) {
    return nullptr;
  }
  *Bytes = NetBufExtend (Header, Size, FALSE);
  ZeroMem (*Bytes, Size);
  return Header;
}

// Header and data segment in one buffer (the data not copied); NULL when memory ran out.
NetBuf *
WithData (NetBuf *Header, UINT8 *Data, UINT32 Len)
{
  // Takes over Header: it comes back alone or as part of the joined buffer, or is released on
  // failure. A caller therefore has just the result to release, and must keep Data until then.
  if (Len == 0) {
    return Header;
  }
  NetBuf *Segment = IScsiDataSegment (Data, Len);
  if (Segment == nullptr) {
    NetBufRelease (Header);
    return nullptr;
  }
  NetBuf *Joined = JoinBuffers (Header, Segment);
  if (Joined == nullptr) {
    NetBufRelease (Segment);
    NetBufRelease (Header);
  }
  return Joined;
}

// The answer to a target's ping (NOP-In with a target transfer tag): a NOP-Out that echoes the
// tag, the LUN and the ping data.
EFI_STATUS
AnswerPing (IScsiConnection *Conn, NetBuf *Ping, const UINT8 *PingHeader)
{
  UINT8  *Bytes;
  NetBuf *Header = NewHeader (ISCSI_BHS_SIZE, &Bytes);
  if (Header == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Len = Ping->TotalSize - ISCSI_BHS_SIZE;
  UINT8 *Echo = nullptr;
  if (Len > 0) {
    // The ping data may be spread over several blocks, so it is copied into one piece. The NOP-Out
    // only points at this copy, which is why it is freed after the send and the release of the
    // PDU.
    Echo = (UINT8 *)AllocatePool (Len);
    if (Echo == nullptr) {
      NetBufRelease (Header);
      return EFI_OUT_OF_RESOURCES;
    }
    NetBufCopyPrefix (Ping, ISCSI_BHS_SIZE, Len, Echo);
  }
  // An immediate request does not use up a command number: CmdSN is sent below as it stands and is
  // not advanced.
  Bytes[0] = ISCSI_OPCODE_NOP_OUT | ISCSI_REQ_IMMEDIATE;
  Bytes[1] = 0x80;
  IScsiPut24 (Bytes + 5, Len);
  CopyMem (Bytes + 8, PingHeader + 8, 8);
  // The reserved initiator tag tells the target that no NOP-In is expected in return.
  IScsiPut32 (Bytes + 16, ISCSI_RESERVED_TAG);
  CopyMem (Bytes + 20, PingHeader + 20, 4);
  IScsiPut32 (Bytes + 24, Conn->Session->CmdSN);
  IScsiPut32 (Bytes + 28, Conn->ExpStatSN);
  NetBuf *Pdu = WithData (Header, Echo, Len);
  EFI_STATUS Status = Pdu == nullptr ? EFI_OUT_OF_RESOURCES : TcpIoSend (&Conn->TcpIo, Pdu);
  if (Pdu != nullptr) {
    NetBufRelease (Pdu);
  }
  if (Echo != nullptr) {
    FreePool (Echo);
  }
  return Status;
}

// residual applied to a length the caller gave: underflow shortens it; a residual beyond it is a
// lie of the target.
EFI_STATUS
ApplyUnderflow (UINT32 *Length, UINT32 Residual)
{
  // Keeps the subtraction from wrapping. A transfer of 512 bytes with a residual of 112 becomes
  // 400; a residual of 513 is refused.
  if (Residual > *Length) {
    return EFI_PROTOCOL_ERROR;
  }
  *Length -= Residual;
  return EFI_SUCCESS;
}

}   // namespace

// Sends Task->XferLength bytes from Data as one sequence of Data-Out PDUs, for unsolicited data
// and for an R2T alike. The caller sets XferOffset, XferLength and TargetTransferTag first; offset
// and length are moved on here until the length is zero. Data points at the byte that belongs to
// XferOffset, not at the start of the whole buffer.
EFI_STATUS
IScsiSendDataOut (UINT8 *Data, UINT64 Lun, IScsiTask *Task)
{
  IScsiConnection *Conn = Task->Conn;
  UINT32 Segment = Conn->MaxRecvDataSegmentLength;
  // A segment size of zero would never shorten XferLength, and the loop below would not end.
  if (Segment == 0) {
    return EFI_PROTOCOL_ERROR;
  }
  LIST_ENTRY Pdus;
  InitializeListHead (&Pdus);
  auto ReleaseAll = [&Pdus] () {
    while (!IsListEmpty (&Pdus)) {
      NetBuf *Pdu = NetBufFromListEntry (Pdus.ForwardLink);
      RemoveEntryList (&Pdu->List);
      NetBufRelease (Pdu);
    }
  };
  // All PDUs are built before the first is sent, so running out of memory sends none of the
  // sequence. With 20000 bytes and a segment of 8192 the PDUs carry 8192, 8192 and 3616 bytes,
  // numbered 0, 1 and 2. DataSN starts at 0 in every call, as each sequence is numbered on its
  // own.
  for (UINT32 DataSN = 0; Task->XferLength > 0; DataSN++) {
    UINT32 Len = MIN (Task->XferLength, Segment);
    UINT8 *Bytes;
    NetBuf *Header = NewHeader (ISCSI_BHS_SIZE, &Bytes);
    if (Header == nullptr) {
      ReleaseAll ();
      return EFI_OUT_OF_RESOURCES;
    }
    Bytes[0] = ISCSI_OPCODE_SCSI_DATA_OUT;
    // The final bit goes on the PDU that takes all that is left, which ends the sequence.
    Bytes[1] = Len == Task->XferLength ? 0x80 : 0;
    IScsiPut24 (Bytes + 5, Len);
    // The LUN accompanies a valid target transfer tag only; in unsolicited data the field stays
    // zero.
    if (Task->TargetTransferTag != ISCSI_RESERVED_TAG) {
      CopyMem (Bytes + 8, &Lun, 8);
    }
    IScsiPut32 (Bytes + 16, Task->InitiatorTaskTag);
    IScsiPut32 (Bytes + 20, Task->TargetTransferTag);
    IScsiPut32 (Bytes + 28, Conn->ExpStatSN);
    IScsiPut32 (Bytes + 36, DataSN);
    IScsiPut32 (Bytes + 40, Task->XferOffset);
    NetBuf *Pdu = WithData (Header, Data, Len);
    if (Pdu == nullptr) {
      ReleaseAll ();
      return EFI_OUT_OF_RESOURCES;
    }
    InsertTailList (&Pdus, &Pdu->List);
    Task->XferOffset += Len;
    Task->XferLength -= Len;
    Data             += Len;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (LIST_ENTRY *Entry = Pdus.ForwardLink; Entry != &Pdus && !EFI_ERROR (Status); Entry = Entry->ForwardLink) {
    Status = TcpIoSend (&Conn->TcpIo, NetBufFromListEntry (Entry));
  }
  ReleaseAll ();
  return Status;
}

// Runs one SCSI command from request to status and blocks until then. Sent stays FALSE for
// failures before the send, and turns TRUE once a send was tried, even a failed one, because the
// target may have seen the command. Transfer lengths, statuses and sense data go back in Packet.
EFI_STATUS
IScsiRunCommand (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru, UINT8 *Target, UINT64 Lun,
                 EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, BOOLEAN *Sent)
{
  *Sent = FALSE;
  IScsiDriverData *Private = RecordFromInterface<&IScsiDriverData::PassThru> (PassThru);
  IScsiSession    *Session = Private->Session;
  if (Session == nullptr || Session->State != SESSION_STATE_LOGGED_IN || IsListEmpty (&Session->Conns)) {
    return EFI_DEVICE_ERROR;
  }
  IScsiConnection *Conn = BASE_CR (Session->Conns.ForwardLink, IScsiConnection, Link);
  UINT8 Direction = Packet->DataDirection;
  if (Direction > EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL || Packet->CdbLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 InLength  = Direction == EFI_EXT_SCSI_DATA_DIRECTION_WRITE ? 0 : Packet->InTransferLength;
  UINT32 OutLength = Direction == EFI_EXT_SCSI_DATA_DIRECTION_READ ? 0 : Packet->OutTransferLength;
  if ((InLength != 0 && Packet->InDataBuffer == nullptr) || (OutLength != 0 && Packet->OutDataBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // The target's command window is closed. This is tested before a tag or command number is taken,
  // so the caller can try again later with nothing used up.
  if (IScsiSerialGreater (Session->CmdSN, Session->MaxCmdSN)) {
    return EFI_NOT_READY;
  }

  IScsiTask Task = {};
  Task.InitiatorTaskTag  = Session->InitiatorTaskTag++;
  // The reserved value means "no task" in a PDU, so the counter skips it and starts over at 1.
  if (Session->InitiatorTaskTag == ISCSI_RESERVED_TAG) {
    Session->InitiatorTaskTag = 1;
  }
  Task.CmdSN             = Session->CmdSN++;
  Task.TargetTransferTag = ISCSI_RESERVED_TAG;
  Task.Conn              = Conn;
  InsertTailList (&Session->TcbList, &Task.Link);
  // Task lives on the stack while the session's list points at it, so it must come off the list on
  // every way out.
  SCOPE_GUARD Unlink ([&Task] { RemoveEntryList (&Task.Link); });

  // The command PDU: the basic header and the additional header segments.
  UINT8 *Cdb = (UINT8 *)Packet->Cdb;
  UINT32 AhsLength = 0;
  if (Direction == EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL) {
    AhsLength += 8;
  }
  // The basic header holds 16 CDB bytes, the rest goes into an additional segment rounded up to
  // four. A CDB of 32 bytes leaves 16, and (16 + 7) & ~3 gives 20: 4 bytes of segment header and
  // the 16.
  UINT32 ExtraCdb = Packet->CdbLength > 16 ? Packet->CdbLength - 16u : 0;
  if (ExtraCdb > 0) {
    AhsLength += (ExtraCdb + 4 + 3) & ~3u;   // length, type, reserved byte, the bytes past 16
  }
  UINT8  *Bytes;
  NetBuf *Header = NewHeader (ISCSI_BHS_SIZE + AhsLength, &Bytes);
  if (Header == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 Immediate = 0;
  if (Session->ImmediateData && OutLength != 0) {
    // Immediate data is bound by the first burst, by what there is to write and by what the target
    // takes in one PDU.
    Immediate = MIN (MIN (Session->FirstBurstLength, OutLength), Conn->MaxRecvDataSegmentLength);
  }
  Bytes[0] = ISCSI_OPCODE_SCSI_CMD;
  Bytes[1] = 0x01;
  // The final bit says that no unsolicited Data-Out follows. It must stay the exact opposite of
  // the condition under which such data is sent below. A read has Immediate and OutLength both
  // zero and so gets the bit.
  if (Session->InitialR2T || Immediate == Session->FirstBurstLength || Immediate == OutLength) {
    Bytes[1] |= 0x80;
  }
  if (Direction != EFI_EXT_SCSI_DATA_DIRECTION_WRITE) {
    Bytes[1] |= 0x40;
  }
  if (Direction != EFI_EXT_SCSI_DATA_DIRECTION_READ) {
    Bytes[1] |= 0x20;
  }
  Bytes[4] = (UINT8)(AhsLength / 4);
  IScsiPut24 (Bytes + 5, Immediate);
  CopyMem (Bytes + 8, &Lun, 8);
  IScsiPut32 (Bytes + 16, Task.InitiatorTaskTag);
  // The field holds one length. A bidirectional command puts the write length here and its read
  // length into an additional header segment.
  IScsiPut32 (Bytes + 20, Direction == EFI_EXT_SCSI_DATA_DIRECTION_READ ? InLength : OutLength);
  IScsiPut32 (Bytes + 24, Task.CmdSN);
  IScsiPut32 (Bytes + 28, Conn->ExpStatSN);
  CopyMem (Bytes + 32, Cdb, MIN ((UINT32)Packet->CdbLength, 16u));
  UINT8 *Ahs = Bytes + ISCSI_BHS_SIZE;
  if (Direction == EFI_EXT_SCSI_DATA_DIRECTION_BIDIRECTIONAL) {
    IScsiPut16 (Ahs, 5);
    Ahs[2] = 2;
    IScsiPut32 (Ahs + 4, InLength);
    Ahs += 8;
  }
  if (ExtraCdb > 0) {
    // The segment's length field counts the reserved byte and the CDB bytes, but not the length
    // and type fields or the padding.
    IScsiPut16 (Ahs, (UINT16)(ExtraCdb + 1));
    Ahs[2] = 1;
    CopyMem (Ahs + 4, Cdb + 16, ExtraCdb);
  }
  NetBuf *Command = WithData (Header, (UINT8 *)Packet->OutDataBuffer, Immediate);
  if (Command == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = TcpIoSend (&Conn->TcpIo, Command);
  NetBufRelease (Command);
  *Sent = TRUE;
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Task.XferOffset = Immediate;
  // Bytes the target may still ask for: with error recovery level 0 each byte is asked once.
  UINT32 Unrequested = OutLength - Immediate;
  // Sends the rest of the first burst without waiting for an R2T. With 100000 bytes to write, a
  // first burst of 65536 and 8192 sent as immediate data, 57344 go out here and 34464 remain for
  // the target to request.
  if (!Session->InitialR2T && Immediate < Session->FirstBurstLength && Immediate < OutLength) {
    Task.TargetTransferTag = ISCSI_RESERVED_TAG;
    Task.XferLength        = MIN (Session->FirstBurstLength - Immediate, OutLength - Immediate);
    Unrequested           -= Task.XferLength;
    if (EFI_ERROR (Status = IScsiSendDataOut ((UINT8 *)Packet->OutDataBuffer + Immediate, Lun, &Task))) {
      return Status;
    }
  }

  // One deadline for the whole command: a target that keeps talking (pings, endless R2Ts, Data-In
  // without status) cannot hold the caller beyond it. A packet without a time-out gets a bound too.
  UINT64 Timeout = Packet->Timeout == 0 ? ISCSI_CMD_DEFAULT_TIMEOUT
                   : Packet->Timeout > MAX_UINT64 / 4 ? MAX_UINT64 : Packet->Timeout * 4;
  // The packet's time-out is taken four times, and one too large for that is set to the maximum
  // instead of wrapping: 10000000 units of 100 ns, one second, become four seconds.
  gBS->SetTimer (Conn->TimeoutEvent, TimerRelative, Timeout);
  SCOPE_GUARD CancelTimer ([Conn] { gBS->SetTimer (Conn->TimeoutEvent, TimerCancel, 0); });
  IScsiInDataContext Context = { (UINT8 *)Packet->InDataBuffer, InLength };
  EFI_STATUS Result = EFI_SUCCESS;
  while (!Task.StatusReceived) {
    NetBuf *Pdu = nullptr;
    if (EFI_ERROR (Status = IScsiReadPdu (Conn, &Pdu, &Context, Conn->TimeoutEvent))) {
      return Status;
    }
    // Releases the PDU at the end of each round, on a break as well as on a return, so Rsp must
    // not be used beyond the round.
    SCOPE_GUARD ReleasePdu ([Pdu] { NetBufRelease (Pdu); });
    UINT8 *Rsp = NetBufGetBytePointer (Pdu, 0, nullptr);
    // Headers sit in a block of their own: the first 48 bytes are contiguous.
    UINT32 Tag      = IScsiGet32 (Rsp + 16);
    UINT32 StatSN   = IScsiGet32 (Rsp + 24);
    UINT32 ExpCmdSN = IScsiGet32 (Rsp + 28);
    UINT32 MaxCmdSN = IScsiGet32 (Rsp + 32);
    UINT8  Flags    = Rsp[1];
    switch (Rsp[0] & ISCSI_OPCODE_MASK) {
    case ISCSI_OPCODE_NOP_IN:
      // A NOP-In with the reserved initiator tag does not use up a status number, so its StatSN is
      // only compared and ExpStatSN stays. One with another tag goes through the sequence check
      // like any status.
      if (Tag != ISCSI_RESERVED_TAG) {
        Status = IScsiCheckSequence (&Conn->ExpStatSN, StatSN);
      } else {
        Status = StatSN == Conn->ExpStatSN ? EFI_SUCCESS : EFI_PROTOCOL_ERROR;
      }
      if (EFI_ERROR (Status)) {
        return Status;
      }
      IScsiAdvanceCmdWindow (Session, MaxCmdSN, ExpCmdSN);
      if (Tag == ISCSI_RESERVED_TAG && IScsiGet32 (Rsp + 20) != ISCSI_RESERVED_TAG &&
          EFI_ERROR (Status = AnswerPing (Conn, Pdu, Rsp))) {
        return Status;
      }
      break;

    case ISCSI_OPCODE_SCSI_RSP: {
      if (Tag != Task.InitiatorTaskTag) {
        return EFI_PROTOCOL_ERROR;
      }
      if (EFI_ERROR (Status = IScsiCheckSequence (&Conn->ExpStatSN, StatSN))) {
        return Status;
      }
      IScsiAdvanceCmdWindow (Session, MaxCmdSN, ExpCmdSN);
      Task.StatusReceived        = TRUE;
      Packet->HostAdapterStatus  = Rsp[2];
      if (Rsp[2] != 0) {
        // Not completed at the target: the data cannot be trusted.
        Packet->SenseDataLength = 0;
        return EFI_DEVICE_ERROR;
      }
      Packet->TargetStatus = Rsp[3];
      // Overflow and underflow exclude each other, both in the bidirectional pair of bits and in
      // the ordinary one.
      if ((Flags & 0x18) == 0x18 || (Flags & 0x06) == 0x06) {
        return EFI_PROTOCOL_ERROR;
      }
      UINT32 BidiResidual = IScsiGet32 (Rsp + 40);
      UINT32 Residual     = IScsiGet32 (Rsp + 44);
      // Overflow: the target had more than the caller's buffer; the lengths stay the caller's
      // (nothing was placed beyond them) and the caller learns of it by the status.
      if (Flags & 0x10) {
        Result = EFI_BAD_BUFFER_SIZE;
      } else if (Flags & 0x08) {
        if (EFI_ERROR (Status = ApplyUnderflow (&Packet->InTransferLength, BidiResidual))) {
          return Status;
        }
      }
      // For a bidirectional command the ordinary residual belongs to the write side; the read side
      // was settled above with a residual of its own.
      UINT32 *Length = Direction == EFI_EXT_SCSI_DATA_DIRECTION_READ ? &Packet->InTransferLength : &Packet->OutTransferLength;
      if (Flags & 0x04) {
        Result = EFI_BAD_BUFFER_SIZE;
      } else if (Flags & 0x02) {
        if (EFI_ERROR (Status = ApplyUnderflow (Length, Residual))) {
          return Status;
        }
      }
      UINT32 DataLen = Pdu->TotalSize - ISCSI_BHS_SIZE;
      if (DataLen == 0) {
        Packet->SenseDataLength = 0;
      } else if (DataLen < 2) {
        return EFI_PROTOCOL_ERROR;
      } else {
        UINT8 LengthBytes[2];
        NetBufCopyPrefix (Pdu, ISCSI_BHS_SIZE, 2, LengthBytes);
        // The segment starts with a two-byte sense length. What is copied is the least of that
        // length, the bytes that arrived and the caller's room: a claim of 96 with 20 bytes of
        // data and room for 252 gives 18.
        UINT32 SenseLength = MIN (MIN ((UINT32)IScsiGet16 (LengthBytes), DataLen - 2), (UINT32)Packet->SenseDataLength);
        if (SenseLength > 0 && Packet->SenseData == nullptr) {
          SenseLength = 0;
        }
        NetBufCopyPrefix (Pdu, ISCSI_BHS_SIZE + 2, SenseLength, (UINT8 *)Packet->SenseData);
        Packet->SenseDataLength = (UINT8)SenseLength;
      }
      break;
    }

    case ISCSI_OPCODE_SCSI_DATA_IN:
      // Data-In and R2T share ExpDataSN, since the target numbers both from one sequence within a
      // task.
      if (EFI_ERROR (Status = IScsiCheckSequence (&Task.ExpDataSN, IScsiGet32 (Rsp + 36)))) {
        return Status;
      }
      if (Tag != Task.InitiatorTaskTag) {
        return EFI_PROTOCOL_ERROR;
      }
      IScsiAdvanceCmdWindow (Session, MaxCmdSN, ExpCmdSN);
      // The last Data-In may carry the status in place of a SCSI response. It must then have the
      // final bit, and as there is no sense data in this form the sense length becomes zero.
      if (Flags & 0x01) {
        if (!(Flags & 0x80) || (Flags & 0x06) == 0x06) {
          return EFI_PROTOCOL_ERROR;
        }
        Task.StatusReceived = TRUE;
        if (EFI_ERROR (Status = IScsiCheckSequence (&Conn->ExpStatSN, StatSN))) {
          return Status;
        }
        Packet->HostAdapterStatus = 0;
        Packet->TargetStatus      = Rsp[3];
        Packet->SenseDataLength   = 0;
        if (Flags & 0x04) {
          Result = EFI_BAD_BUFFER_SIZE;
        } else if ((Flags & 0x02) && EFI_ERROR (Status = ApplyUnderflow (&Packet->InTransferLength, IScsiGet32 (Rsp + 44)))) {
          return Status;
        }
      }
      break;

    case ISCSI_OPCODE_R2T: {
      // An R2T shows the next status number without using it up, so it is compared and not
      // advanced.
      if (Tag != Task.InitiatorTaskTag || StatSN != Conn->ExpStatSN) {
        return EFI_PROTOCOL_ERROR;
      }
      if (EFI_ERROR (Status = IScsiCheckSequence (&Task.ExpDataSN, IScsiGet32 (Rsp + 36)))) {
        return Status;
      }
      UINT32 Offset  = IScsiGet32 (Rsp + 40);
      UINT32 Desired = IScsiGet32 (Rsp + 44);
      // Keeps the request inside the caller's buffer, again comparing Offset before subtracting.
      // Unrequested also bounds the sum of all R2Ts: with 34464 bytes left, one request for them
      // all brings it to zero, and any further one is refused.
      if (Desired == 0 || Desired > Session->MaxBurstLength || Offset > OutLength || Desired > OutLength - Offset ||
          Desired > Unrequested) {
        return EFI_PROTOCOL_ERROR;
      }
      Unrequested           -= Desired;
      // With the target's tag in the task, IScsiSendDataOut marks the PDUs as the answer to this
      // R2T and adds the LUN.
      Task.TargetTransferTag = IScsiGet32 (Rsp + 20);
      Task.XferOffset        = Offset;
      Task.XferLength        = Desired;
      if (EFI_ERROR (Status = IScsiSendDataOut ((UINT8 *)Packet->OutDataBuffer + Offset, Lun, &Task))) {
        return Status;
      }
      break;
    }

    // Vendor PDUs are dropped without touching a counter, and the wait goes on.
    case ISCSI_OPCODE_VENDOR_T0:
    case ISCSI_OPCODE_VENDOR_T1:
    case ISCSI_OPCODE_VENDOR_T2:
      break;

    default:
      return EFI_PROTOCOL_ERROR;
    }
  }
  // A SCSI error such as a check condition is no error here: the caller finds it in TargetStatus
  // and the sense data. Only an overflow changes Result.
  return Result;
}

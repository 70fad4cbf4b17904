// A fake TCP4 (and TCP6) service whose connections reach a scripted iSCSI target in the test: it speaks
// login (none, one-way and mutual CHAP), operational keys, and SCSI INQUIRY, READ CAPACITY, READ
// and WRITE over a disk in memory; hooks replace any answer with a hostile one.
#pragma once

#include <network/iscsi/IScsiImpl.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake {

using Bytes = std::vector<UINT8>;

struct PDU {
  Bytes       Header;   // 48 bytes
  Bytes       Ahs;
  Bytes       Data;     // without padding
  UINT8       Opcode () const { return Header[0] & 0x3F; }
  UINT32      Get32 (size_t Offset) const { return IScsiGet32 (Header.data () + Offset); }
  std::map<std::string, std::string> Keys () const;
};

// A response header with the opcode and the target's sequence numbers filled.
Bytes Header (UINT8 Opcode);
Bytes Pdu (Bytes Header, const Bytes &Data);   // sets the data segment length, pads
Bytes KeyText (const std::vector<std::pair<std::string, std::string>> &Keys);
std::string HexText (const UINT8 *Data, size_t Length);
Bytes Md5Chap (UINT8 Identifier, const std::string &Secret, const Bytes &Challenge);

struct TARGET {
  // Login
  std::string AuthMethod = "None";          // what the target requires: None or CHAP
  std::string Secret;                       // the initiator's secret the target knows
  std::string ReverseSecret;                // the target's own secret (mutual)
  std::string TargetChapName = "iqn.2026-01.test:target";
  UINT8       ChapIdentifier = 7;
  Bytes       Challenge = Bytes (16, 0x5A);
  std::vector<std::pair<std::string, std::string>> Operational = {
    { "HeaderDigest", "None" }, { "DataDigest", "None" }, { "ErrorRecoveryLevel", "0" }, { "InitialR2T", "No" },
    { "ImmediateData", "Yes" }, { "MaxRecvDataSegmentLength", "8192" }, { "MaxBurstLength", "262144" },
    { "FirstBurstLength", "65536" }, { "MaxConnections", "1" }, { "DataPDUInOrder", "Yes" },
    { "DataSequenceInOrder", "Yes" }, { "DefaultTime2Wait", "2" }, { "DefaultTime2Retain", "20" },
    { "MaxOutstandingR2T", "1" }, { "TargetAlias", "disk" }, { "TargetPortalGroupTag", "1" },
  };
  UINT16 Tsih = 0x1234;
  // Disk
  Bytes  Disk = Bytes (512 * 256);
  UINT32 DataInSegment = 8192;
  // Sequence numbers
  UINT32 StatSN   = 100;
  UINT32 ExpCmdSN = 0;
  UINT32 Window   = 16;
  // What the initiator sent, every PDU in order.
  std::vector<PDU> Received;
  UINT32 WriteCommands = 0;
  UINT32 ReadCommands  = 0;
  // Hook: return true when it answered the PDU itself (through Send).
  std::function<bool (TARGET &, const PDU &)> Hook;

  // Bytes to the initiator; Connected is false after a reset.
  std::deque<UINT8> Outbound;
  void Send (const Bytes &Data) { Outbound.insert (Outbound.end (), Data.begin (), Data.end ()); }
  void Respond (const PDU &Request);
  void Reset ();
  Bytes Header (UINT8 Opcode, const PDU &Request);
  void  Status (const PDU &Command, UINT8 ScsiStatus, UINT8 Flags = 0, UINT32 Residual = 0);

  // Write state of the current WRITE command.
  PDU    WriteCommand;
  UINT32 WriteExpected = 0;
  UINT32 WriteReceived = 0;
  UINT32 WriteLba      = 0;
  UINT32 R2TSN         = 0;
  UINT32 R2TCount      = 0;
  void   SendR2T (UINT32 Offset, UINT32 Length);
  bool   LoginChapStep (const PDU &Request, std::map<std::string, std::string> &Keys);
  UINT8  ChapStage = 0;
};

// The fake TCP: connections of children reach Target; the test fixture installs the service.
struct CONNECTION_LOG {
  UINT32           Connects = 0;        // both versions
  UINT32           Ipv6Connects = 0;
  EFI_IPv4_ADDRESS LastRemote = {};
  UINT16           LastRemotePort = 0;
  UINT32           Aborts = 0;
};

struct SERVICE {
  TARGET         *Target = nullptr;
  CONNECTION_LOG  Log;
  bool            RefuseConnect = false;   // the connect never completes
  size_t          Chunk = 7;               // most bytes one receive delivers
  bool            CloseAfterOutbound = false;   // the target closes once its bytes are read
  bool            HoldClose = false;            // a close is accepted and never completes
  EFI_HANDLE      Controller = nullptr;
  UINT32          Children = 0;
  UINT32          ChildrenCreated = 0;
  EFI_DEVICE_PATH_PROTOCOL *ChildPath = nullptr;   // installed on every child when set
  EFI_STATUS Install ();
  VOID       Uninstall ();
  // The same service on one more controller (its children reach the same target).
  EFI_STATUS InstallOn (EFI_HANDLE Handle);
  VOID       UninstallFrom (EFI_HANDLE Handle);
  // A TCP6 service binding on the handle whose children reach the same target.
  EFI_STATUS InstallTcp6On (EFI_HANDLE Handle);
  VOID       UninstallTcp6From (EFI_HANDLE Handle);
};

extern SERVICE *gService;

}   // namespace fake

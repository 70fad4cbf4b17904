// libFuzzer targets over what a target sends. IScsiPduFuzz: the input is the byte stream of the
// target's answer, to the first login request (first byte even) or to a 4096-byte READ or WRITE
// after a good login (odd; bit 1 picks the direction); the command's buffer must keep its guard
// bytes and its lengths must not grow. IScsiKeysFuzz (ISCSI_FUZZ_KEYS): the input is a stage-1
// login answer's text, parsed and negotiated.
#include "../FakeTarget.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

EFI_GUID gImageMarker = { 0x2F6B8D1E, 0x5A4C, 0x4B3D, { 0x9E, 0x8F, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25 } };
UINT8    gImageMarkerInterface;
EFI_HANDLE       gImage;
IScsiPrivateData gDriver;

void
Check (bool Condition)
{
  // Calling abort ends the process, so a broken expectation surfaces as a crash the fuzzer
  // records, whether or not asserts are compiled in.
  if (!Condition) {
    abort ();
  }
}

}   // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  hostfw::Options Opts;
  Opts.Clock = hostfw::ClockMode::Virtual;
  hostfw::CoreInitialize (Opts);
  hostfw::FirmwareGlobalsSet ();
  // gImage starts out null, so this install creates a new handle. It serves later as the image
  // handle of every driver instance, and the marker interface only gives it something to carry.
  gBS->InstallProtocolInterface (&gImage, &gImageMarker, EFI_NATIVE_INTERFACE, &gImageMarkerInterface);
  std::strcpy (gDriver.InitiatorName, "iqn.2026-01.test:initiator");
  mPrivate = &gDriver;
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
#ifdef ISCSI_FUZZ_KEYS
  IScsiSession    Session = {};
  IScsiConnection Conn    = {};
  IScsiSessionReset (&Session);
  Conn.Session                  = &Session;
  Conn.MaxRecvDataSegmentLength = ISCSI_DEFAULT_MAX_RECV_SEG_LEN;
  NetBufQueueInit (&Conn.RspQue);
  // NetBufCreate asserts on a zero length, so empty or oversized input leaves the queue empty and
  // the parameters are then negotiated from no text at all.
  if (Size > 0 && Size <= ISCSI_MAX_LOGIN_TEXT) {
    NetBuf *Text = NetBufCreate ((UINT32)Size);
    // The buffer was created with exactly Size bytes of room, so this extension covers the whole
    // block and the text lies contiguous.
    std::memcpy (NetBufExtend (Text, (UINT32)Size, FALSE), Data, Size);
    NetBufQueueAppend (&Conn.RspQue, Text);
  }
  if (IScsiAcceptParameters (&Conn) == EFI_SUCCESS) {
    // The limits are checked only after success; a refused answer may leave the session at any
    // values.
    Check (Conn.MaxRecvDataSegmentLength >= ISCSI_MIN_MAX_RECV_SEG_LEN);
    Check (Session.MaxConnections >= 1 && Session.DefaultTime2Wait <= 3600 && Session.MaxBurstLength >= 512);
  }
  NetBufQueueFlush (&Conn.RspQue);
  return 0;
#else
  if (Size == 0) {
    return 0;
  }
  fake::TARGET  Target;
  fake::SERVICE Service;
  fake::gService = &Service;
  Service.Target = &Target;
  // The first byte sets both mode and chunk, giving 1 to 61: 130 is even, so it selects the login
  // mode, and 130 % 61 = 8 gives a chunk of 9.
  Service.Chunk  = 1 + Data[0] % 61;
  Service.Install ();
  IScsiDriverData Private = {};
  Private.Signature     = IScsiDriverData::SIGNATURE;
  Private.Image         = gImage;
  Private.Controller    = Service.Controller;
  Private.PassThru      = gIScsiExtScsiPassThruTemplate;
  IScsiAttemptConfig Attempt = {};
  Attempt.SessionConfigData.TargetTcpPort  = 3260;
  Attempt.SessionConfigData.ConnectTimeout = 100;
  std::strcpy (Attempt.SessionConfigData.TargetName, "iqn.2026-01.test:target");
  std::vector<UINT8> Answer (Data + 1, Data + Size);
  bool Answered = false;
  bool LoginMode = (Data[0] & 1) == 0;
  // The input is sent once, in place of the answer to the first matching request: opcode 0x03 is a
  // login request, 0x01 a SCSI command. Other requests return false here.
  Target.Hook = [&] (fake::TARGET &T, const fake::PDU &Request) {
    bool Wanted = LoginMode ? Request.Opcode () == 0x03 : Request.Opcode () == 0x01;
    if (Answered || !Wanted) {
      return false;
    }
    Answered = true;
    T.Send (Answer);
    Service.CloseAfterOutbound = true;
    return true;
  };
  IScsiSession *Session = IScsiSessionCreate (&Private, &Attempt);
  Private.Session = Session;
  EFI_STATUS Status = IScsiLogin (Session);
  if (!LoginMode && Status == EFI_SUCCESS) {
    Service.CloseAfterOutbound = false;
    // The 64 bytes past the 4096-byte transfer are the guard area, filled with 0xC7 and compared
    // after the command.
    std::vector<UINT8> Buffer (4096 + 64, 0xC7);
    // 0x2A is WRITE(10) and 0x28 is READ(10). The transfer length of 8 blocks makes 4096 bytes at
    // 512 bytes a block.
    UINT8 Cdb[10] = { (UINT8)((Data[0] & 2) ? 0x2A : 0x28), 0, 0, 0, 0, 0, 0, 0, 8, 0 };
    UINT8 Sense[18];
    EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET Packet = {};
    // The timeout counts 100 ns units, so this is 100 ms.
    Packet.Timeout         = 1000000;
    Packet.Cdb             = Cdb;
    Packet.CdbLength       = 10;
    Packet.SenseData       = Sense;
    Packet.SenseDataLength = sizeof (Sense);
    if (Data[0] & 2) {
      Packet.DataDirection     = EFI_EXT_SCSI_DATA_DIRECTION_WRITE;
      Packet.OutDataBuffer     = Buffer.data ();
      Packet.OutTransferLength = 4096;
    } else {
      // DataDirection keeps its zero value, which means read.
      Packet.InDataBuffer     = Buffer.data ();
      Packet.InTransferLength = 4096;
    }
    UINT8 TargetId[TARGET_MAX_BYTES] = {};
    // The status is ignored because arbitrary answers may fail or succeed; only the memory and
    // length limits matter.
    Private.PassThru.PassThru (&Private.PassThru, TargetId, 0, &Packet, nullptr);
    for (size_t Index = 4096; Index < Buffer.size (); Index++) {
      Check (Buffer[Index] == 0xC7);
    }
    Check (Packet.InTransferLength <= 4096 && Packet.OutTransferLength <= 4096 && Packet.SenseDataLength <= sizeof (Sense));
  }
  // The session has to go first, since the next check expects every child it opened to be
  // destroyed.
  IScsiSessionFree (Session);
  Check (Service.Children == 0);
  Service.Uninstall ();
  return 0;
#endif
}

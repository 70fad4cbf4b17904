// Quenmar's private records: the driver-wide, NIC, driver-data, session, connection and task
// records, the CHAP state, the TCP I/O record and the stored attempt record, with the routines
// the driver's files share. Used by this folder only.
#pragma once

#include <Uefi.h>

#include <Protocol/DriverBinding.h>
#include <Protocol/ExtScsiPassThru.h>
#include <Protocol/IScsiInitiatorName.h>
#include <Protocol/Tcp4.h>
#include <Protocol/Tcp6.h>
#include <network/lib/NetLib.h>

// Sets out the records, wire constants and calls that carry an iSCSI login from a stored attempt
// to a running connection. An attempt says how to reach and authenticate to one target;
// IScsiSessionCreate builds a session that points back to it, and IScsiLogin hangs a connection on
// the session, whose embedded TCP_IO carries the PDUs. Login text is gathered on the connection's
// queue, while command numbering and the negotiated limits live in the session. The attempt record
// is also a storage format, so its layout is checked at build time.
constexpr UINTN  ISCSI_MAX_ATTEMPTS          = 8;
constexpr UINTN  ISCSI_NAME_MAX_SIZE         = 224;   // initiator and target names with the NUL
constexpr UINTN  ISCSI_ATTEMPT_NAME_SIZE     = 12;
constexpr UINTN  ISCSI_MAC_TEXT_SIZE         = 96;
constexpr UINTN  ISCSI_URL_SIZE              = 255;
constexpr UINTN  ISCSI_CHAP_NAME_SIZE        = 127;
constexpr UINTN  ISCSI_CHAP_SECRET_SIZE      = 17;
constexpr UINTN  ISCSI_CHAP_SECRET_MIN_LEN   = 12;
constexpr UINTN  ISCSI_CHAP_CHALLENGE_SIZE   = 1024;
constexpr UINTN  ISCSI_CHAP_RESPONSE_SIZE    = 16;
constexpr UINTN  ISCSI_PORT_STRING_SIZE      = 224;   // characters of PortString
// The port ApplyRedirection falls back on when a TargetAddress value names no port.
constexpr UINT16 ISCSI_WELL_KNOWN_PORT       = 3260;

inline EFI_GUID gIScsiConfigFormSetGuid = { 0x4B47D616, 0xA8D6, 0x4552, { 0x9D, 0x44, 0xCC, 0xAD, 0x2E, 0x0F, 0x4C, 0xF9 } };
inline EFI_GUID gIScsiV4PrivateGuid = { 0xFA3CDE4C, 0x87C2, 0x427D, { 0xAE, 0xDE, 0x7D, 0xD0, 0x96, 0xC8, 0x8C, 0x58 } };
inline EFI_GUID gIScsiV6PrivateGuid = { 0x28BE27E5, 0x66CC, 0x4A31, { 0xA3, 0x15, 0xDB, 0x14, 0xC3, 0x74, 0x4D, 0x85 } };

// ---- Stored attempt record --------------------------------------------------------------------

enum : UINT8 { ISCSI_DISABLED = 0, ISCSI_ENABLED = 1, ISCSI_ENABLED_FOR_MPIO = 2 };
enum : UINT8 { IP_MODE_IP4 = 0, IP_MODE_IP6 = 1, IP_MODE_AUTOCONFIG = 2 };
// These values do not overlap the IP_MODE values above, so one variable can hold either an
// IpAddressType or an AutoConfigureStack; ApplyRedirection relies on this when it tests for IPv6
// with either 1 or 4.
enum : UINT8 { IP_MODE_AUTOCONFIG_IP4 = 3, IP_MODE_AUTOCONFIG_IP6 = 4 };
enum : UINT8 { ISCSI_AUTH_TYPE_NONE = 0, ISCSI_AUTH_TYPE_CHAP = 1, ISCSI_AUTH_TYPE_KRB = 2 };
enum : UINT8 { ISCSI_CHAP_UNI = 0, ISCSI_CHAP_MUTUAL = 1 };

#pragma pack(push, 1)

// The offsets beside the fields count from the start of IScsiAttemptConfig, not of this record. It
// begins at 182, so Lun at 465 lies 283 bytes into it. Packing gives the record an alignment of 1.
struct IScsiSessionConfigData {
  UINT16            TargetTcpPort;                      // 182
  UINT8             Enabled;                            // 184
  // IP_MODE_AUTOCONFIG does not tell the IP version by itself; UsesIpv6 then looks at the
  // attempt's AutoConfigureStack.
  UINT8             IpAddressType;                      // 185
  // Offset 186 is not a multiple of 4, so this field must not be reached through a pointer that
  // assumes an aligned EFI_IP_ADDRESS; CreateConnection copies the bytes out instead.
  EFI_IP_ADDRESS    InitiatorIpAddress;                 // 186
  EFI_IPv4_ADDRESS  InitiatorNetmask;                   // 202
  EFI_IP_ADDRESS    InitiatorGateway;                   // 206
  UINT8             InitiatorInfoViaDhcp;               // 222
  UINT8             TargetInfoViaDhcp;                  // 223
  CHAR8             TargetName[ISCSI_NAME_MAX_SIZE];    // 224
  EFI_IP_ADDRESS    TargetIpAddress;                    // 448
  UINT8             PrefixLength;                       // 464
  UINT8             Lun[8];                             // 465
  UINT16            ConnectTimeout;                     // 473, milliseconds
  UINT8             ConnectRetry;                       // 475
  UINT8             Isid[6];                            // 476
  UINT8             Redirected;                         // 482
  UINT16            PreRedirectTargetPort;              // 483
  EFI_IP_ADDRESS    PreRedirectTargetIpAddress;         // 485
  // When set, CreateConnection resolves TargetUrl before it connects, unless a redirection is
  // active, which already carries a numeric address.
  UINT8             TargetIsUrl;                        // 501
  CHAR8             TargetUrl[ISCSI_URL_SIZE];          // 502
};

// A CHAP session holds a pointer to this part of the attempt rather than a copy, so the attempt
// must stay allocated as long as the session does.
struct IScsiChapAuthConfig {
  UINT8  CHAPType;                                      // 758
  CHAR8  ChapUsername[ISCSI_CHAP_NAME_SIZE];            // 759
  CHAR8  ChapSecret[ISCSI_CHAP_SECRET_SIZE];            // 886
  CHAR8  ReverseChapUsername[ISCSI_CHAP_NAME_SIZE];     // 903
  CHAR8  ReverseChapSecret[ISCSI_CHAP_SECRET_SIZE];     // 1030
};

// The same bytes in memory and in each "Attempt %d" variable; Link is meaningless when read back.
struct IScsiAttemptConfig {
  // Two pointers, 16 bytes on a 64-bit build. The fixed offsets below count on that, so a 32-bit
  // build would stop at the size check.
  LIST_ENTRY              Link;                                 // 0
  UINT8                   NicIndex;                             // 16
  UINT8                   AttemptConfigIndex;                   // 17
  UINT8                   DhcpDone;                             // 18
  UINT8                   IbftPathValid;                        // 19
  UINT8                   PathValid;                            // 20
  // Read when IpAddressType is IP_MODE_AUTOCONFIG: IP_MODE_AUTOCONFIG_IP6 selects IPv6, any other
  // value IPv4.
  UINT8                   AutoConfigureStack;                   // 21
  UINT16                  TitleStringId;                        // 22
  UINT16                  TitleHelpStringId;                    // 24
  CHAR8                   AttemptName[ISCSI_ATTEMPT_NAME_SIZE]; // 26
  CHAR8                   MacText[ISCSI_MAC_TEXT_SIZE];         // 38
  EFI_IP_ADDRESS          PrimaryDns;                           // 134
  EFI_IP_ADDRESS          SecondaryDns;                         // 150
  EFI_IP_ADDRESS          DhcpServer;                           // 166
  IScsiSessionConfigData  SessionConfigData;                    // 182
  UINT8                   AuthenticationMethod;                 // 757
  IScsiChapAuthConfig     AuthConfig;                           // 758
  UINT8                   AutoConfigureDone;                    // 1047
  UINT8                   InUse;                                // 1048
};

#pragma pack(pop)

// These checks tie the layout to the variables already stored. A field that grows shifts what
// follows: an ISCSI_URL_SIZE of 256 would move AuthenticationMethod from 757 to 758, stored
// records would be read one byte off, and the build stops here instead.
static_assert (sizeof (IScsiAttemptConfig) == 1049);
static_assert (offsetof (IScsiAttemptConfig, SessionConfigData) == 182);
static_assert (offsetof (IScsiAttemptConfig, SessionConfigData) + offsetof (IScsiSessionConfigData, TargetName) == 224);
static_assert (offsetof (IScsiAttemptConfig, SessionConfigData) + offsetof (IScsiSessionConfigData, Lun) == 465);
static_assert (offsetof (IScsiAttemptConfig, SessionConfigData) + offsetof (IScsiSessionConfigData, TargetUrl) == 502);
static_assert (offsetof (IScsiAttemptConfig, AuthenticationMethod) == 757);
static_assert (offsetof (IScsiAttemptConfig, AuthConfig) + offsetof (IScsiChapAuthConfig, ReverseChapSecret) == 1030);
static_assert (offsetof (IScsiAttemptConfig, AutoConfigureDone) == 1047);

// ---- Driver-wide and NIC records ----------------------------------------------------------------

struct IScsiNicInfo {
  LIST_ENTRY       Link;
  UINT32           HwAddressSize;
  EFI_MAC_ADDRESS  MacAddress;
  UINT8            NicIndex;
  UINT16           VlanId;
  UINTN            Bus;
  UINTN            Device;
  UINTN            Function;
  BOOLEAN          Ipv6Available;
};

struct IScsiPrivateData {
  CHAR16      PortString[ISCSI_PORT_STRING_SIZE];
  LIST_ENTRY  NicList;
  UINT8       NicCount;
  UINT8       SelectedNic;
  UINT8       HighestNicIndex;
  BOOLEAN     Ipv6Instance;
  BOOLEAN     SessionEstablished;
  BOOLEAN     MpioEnabled;
  UINT8       MpioCount;
  UINT8       Krb5MpioCount;
  UINT8       SinglePathCount;
  UINT8       ValidSinglePathCount;
  UINT8       BootAttemptIndex;
  LIST_ENTRY  AttemptList;
  UINT8       AttemptCount;
  CHAR8       InitiatorName[ISCSI_NAME_MAX_SIZE];
  UINTN       InitiatorNameLength;
};

extern IScsiPrivateData *mPrivate;

// ---- TCP I/O -----------------------------------------------------------------------------------

struct TcpIoConfig4 {
  EFI_IPv4_ADDRESS  LocalIp;
  EFI_IPv4_ADDRESS  SubnetMask;
  EFI_IPv4_ADDRESS  Gateway;
  // Zero, which CreateConnection uses, leaves the choice of local port to the TCP driver.
  UINT16            StationPort;
  EFI_IPv4_ADDRESS  RemoteIp;
  UINT16            RemotePort;
  BOOLEAN           ActiveFlag;
};

// Has no room for the initiator's own address, prefix or gateway. After an IPv6 login,
// IScsiReadIpv6ModeData reads these back from the TCP child into the attempt.
struct TcpIoConfig6 {
  UINT16            StationPort;
  EFI_IPv6_ADDRESS  RemoteIp;
  UINT16            RemotePort;
  BOOLEAN           ActiveFlag;
};

// Carries no tag of its own. The member filled must match the TcpVersion given to TcpIoCreate with
// it, as a TcpIoConfig4 read as a TcpIoConfig6 would give a wrong address and port.
union TcpIoConfigData {
  TcpIoConfig4  Tcp4IoConfigData;
  TcpIoConfig6  Tcp6IoConfigData;
};

// The token shapes of both versions are the same; the TCP4 layouts serve both.
struct TCP_IO {
  UINT8       TcpVersion;
  EFI_HANDLE  Image;
  EFI_HANDLE  Controller;
  EFI_HANDLE  Handle;
  union {
    EFI_TCP4_PROTOCOL *Tcp4;
    EFI_TCP6_PROTOCOL *Tcp6;
  } Tcp;
  union {
    EFI_TCP4_PROTOCOL *Tcp4;
    EFI_TCP6_PROTOCOL *Tcp6;
  } AcceptedTcp;
  EFI_TCP4_CONNECTION_TOKEN  ConnToken;
  EFI_TCP4_IO_TOKEN          TxToken;
  EFI_TCP4_IO_TOKEN          RxToken;
  EFI_TCP4_CLOSE_TOKEN       CloseToken;
  EFI_TCP4_LISTEN_TOKEN      ListenToken;
  BOOLEAN                    ConnDone;
  BOOLEAN                    TxDone;
  BOOLEAN                    RxDone;
  BOOLEAN                    CloseDone;
  BOOLEAN                    ListenDone;
};

// One set of TCP4 tokens serves both versions, so a size difference in a record compared here has
// to stop the build; otherwise a TCP6 driver could read or write past the end of a token.
static_assert (sizeof (EFI_TCP4_IO_TOKEN) == sizeof (EFI_TCP6_IO_TOKEN) &&
               sizeof (EFI_TCP4_TRANSMIT_DATA) == sizeof (EFI_TCP6_TRANSMIT_DATA) &&
               sizeof (EFI_TCP4_RECEIVE_DATA) == sizeof (EFI_TCP6_RECEIVE_DATA) &&
               sizeof (EFI_TCP4_CLOSE_TOKEN) == sizeof (EFI_TCP6_CLOSE_TOKEN));

EFI_STATUS TcpIoCreate (EFI_HANDLE Image, EFI_HANDLE Controller, UINT8 TcpVersion, TcpIoConfigData *ConfigData,
                        TCP_IO *TcpIo);
// The caller arms TimeoutEvent beforehand and cancels it afterwards, as ConnectAndLogin does; an
// unarmed timer would put no bound on the wait.
EFI_STATUS TcpIoConnect (TCP_IO *TcpIo, EFI_EVENT TimeoutEvent);
EFI_STATUS TcpIoSend (TCP_IO *TcpIo, NetBuf *Packet);
EFI_STATUS TcpIoReceiveAll (TCP_IO *TcpIo, NetBuf *Packet, EFI_EVENT TimeoutEvent);
VOID       TcpIoAbort (TCP_IO *TcpIo);
EFI_STATUS TcpIoDestroy (TCP_IO *TcpIo);
VOID EFIAPI TcpIoNotify (EFI_EVENT Event, VOID *Context);

// ---- CHAP state --------------------------------------------------------------------------------

struct IScsiChapAuthData {
  // Points into the attempt and is set for CHAP sessions alone; otherwise it stays null from the
  // zeroed allocation, so check the session's AuthType before following it.
  IScsiChapAuthConfig *AuthConfig;
  UINT32               TargetIdentifier;
  UINT8                TargetChallenge[ISCSI_CHAP_CHALLENGE_SIZE];
  UINT32               TargetChallengeLength;
  UINT8                Response[ISCSI_CHAP_RESPONSE_SIZE];
  UINT32               OwnIdentifier;
  UINT8                OwnChallenge[ISCSI_CHAP_CHALLENGE_SIZE];
  UINT32               OwnChallengeLength;
};

// A new connection starts over at ISCSI_CHAP_INITIAL, since the step is kept there and not in the
// session. ReceiveLoginResponse also uses ISCSI_CHAP_INITIAL to recognise the first response.
enum : UINT8 {
  ISCSI_CHAP_INITIAL = 0,
  ISCSI_CHAP_STEP_ONE,      // algorithm to be offered
  ISCSI_CHAP_STEP_TWO,      // challenge expected
  ISCSI_CHAP_STEP_THREE,    // response sent (one-way done)
  ISCSI_CHAP_STEP_FOUR,     // target's response expected (mutual)
};

// ---- Driver data, session, connection, task ----------------------------------------------------

struct IScsiSession;

struct IScsiDriverData {
  static constexpr UINT32 SIGNATURE = 0x41445349;   // "ISDA"
  UINT32                           Signature;
  EFI_HANDLE                       Image;
  EFI_HANDLE                       Controller;
  UINT32                           MarkerInterface;   // installed under the binding's marker GUID
  EFI_EVENT                        ExitBootEvent;
  // Held by value, so the enclosing record can be computed from the address of this member when a
  // pass-thru call brings only the protocol pointer.
  EFI_EXT_SCSI_PASS_THRU_PROTOCOL  PassThru;
  EFI_EXT_SCSI_PASS_THRU_MODE      PassThruMode;
  // Null while no pass-thru child exists; IScsiLogin and IScsiAbortSession then leave out the
  // protocol open and close made in its name.
  EFI_HANDLE                       PassThruHandle;
  EFI_DEVICE_PATH_PROTOCOL        *DevicePath;
  EFI_HANDLE                       TcpChild;
  IScsiSession                    *Session;
};

// A failed login leaves the state as it was, success moves it to LOGGED_IN, and IScsiAbortSession
// moves it from there to FAILED. IScsiAbortSession does nothing in the other two states.
enum : UINT8 { SESSION_STATE_FREE = 0, SESSION_STATE_LOGGED_IN = 1, SESSION_STATE_FAILED = 2 };

// Where a target's redirection sends the next login: kept in the session, never in the stored
// attempt, so a redirect lasts for this session only.
struct IScsiRedirection {
  // While set, CreateConnection uses Port and Address from here and skips the name lookup.
  // IScsiSessionReset does not clear it, so it outlasts a reset.
  BOOLEAN         Active;
  BOOLEAN         IsUrl;
  UINT16          Port;
  EFI_IP_ADDRESS  Address;
  CHAR8           Url[ISCSI_URL_SIZE];
};

struct IScsiSession {
  static constexpr UINT32 SIGNATURE = 0x4E535349;   // "ISSN"
  UINT32               Signature;
  IScsiDriverData     *Private;
  IScsiAttemptConfig  *Attempt;
  IScsiRedirection     Redirect;
  UINT8                AuthType;
  IScsiChapAuthData    AuthData;
  UINT8                State;
  UINT8                Isid[6];
  // Zero in a login request asks the target for a new session. The target's handle is taken from
  // the response that enters the full feature phase.
  UINT16               Tsih;
  UINT32               CmdSN;
  UINT32               ExpCmdSN;
  // Together with ExpCmdSN this bounds the command numbers the target will take. Later values are
  // compared as serial numbers, so the window survives the wrap from 0xFFFFFFFF to 0.
  UINT32               MaxCmdSN;
  UINT32               InitiatorTaskTag;
  UINT16               NextCid;
  LIST_ENTRY           Conns;
  UINT32               ConnCount;
  LIST_ENTRY           TcbList;
  UINT16               TargetPortalGroupTag;
  UINT32               MaxConnections;
  BOOLEAN              InitialR2T;
  BOOLEAN              ImmediateData;
  UINT32               MaxBurstLength;
  UINT32               FirstBurstLength;
  UINT32               DefaultTime2Wait;
  UINT32               DefaultTime2Retain;
  UINT16               MaxOutstandingR2T;
  BOOLEAN              DataPDUInOrder;
  BOOLEAN              DataSequenceInOrder;
  UINT8                ErrorRecoveryLevel;
};

enum : UINT8 { CONN_STATE_FREE = 0, CONN_STATE_IN_LOGIN = 2 };
// Two-bit stage numbers as they stand in the login flags byte, current stage in bits 2 and 3, next
// stage in bits 0 and 1. Stage 2 is not assigned.
enum : UINT8 { ISCSI_SECURITY_NEGOTIATION = 0, ISCSI_LOGIN_OPERATIONAL_NEGOTIATION = 1, ISCSI_FULL_FEATURE_PHASE = 3 };
enum : UINT8 { ISCSI_DIGEST_NONE = 0, ISCSI_DIGEST_CRC32 = 1 };

struct IScsiConnection {
  static constexpr UINT32 SIGNATURE = 0x4E435349;   // "ISCN"
  UINT32         Signature;
  LIST_ENTRY     Link;
  EFI_EVENT      TimeoutEvent;
  IScsiSession  *Session;
  UINT8          State;
  // CurrentStage and NextStage move together: 0 and 1 at first, 1 and 3 after security
  // negotiation, then 3 and 3, which ends ConnectAndLogin's loop.
  UINT8          CurrentStage;
  UINT8          NextStage;
  UINT8          AuthStep;
  BOOLEAN        ContinueReceived;
  BOOLEAN        TransitRequested;
  BOOLEAN        ParamsNegotiated;
  UINT16         Cid;
  UINT32         ExpStatSN;
  // Holds the text of one logical response, headers removed, until a response without the continue
  // bit completes it.
  NetBufQueue    RspQue;
  BOOLEAN        UseIpv6;
  TCP_IO         TcpIo;
  UINT32         MaxRecvDataSegmentLength;
  UINT8          HeaderDigest;
  UINT8          DataDigest;
};

struct IScsiTask {
  LIST_ENTRY        Link;
  UINT32            ExpDataSN;
  BOOLEAN           StatusReceived;
  UINT32            InitiatorTaskTag;
  UINT32            CmdSN;
  UINT32            TargetTransferTag;
  UINT32            XferOffset;
  UINT32            XferLength;
  IScsiConnection  *Conn;
};

// Given to IScsiReadPdu by a caller that expects read data; ReceiveLoginResponse passes null,
// since a login response carries text and no SCSI data.
struct IScsiInDataContext {
  UINT8   *InData;
  UINT32   InDataLen;
};

// ---- Wire formats --------------------------------------------------------------------------------

constexpr UINT32 ISCSI_BHS_SIZE                 = 48;
constexpr UINT32 ISCSI_DEFAULT_MAX_RECV_SEG_LEN = 8192;
constexpr UINT32 ISCSI_OFFERED_MAX_RECV_SEG_LEN = 65536;
constexpr UINT32 ISCSI_MIN_MAX_RECV_SEG_LEN     = 512;            // RFC 3720 12.12
constexpr UINT32 ISCSI_MAX_MAX_RECV_SEG_LEN     = 0xFFFFFF;
// The largest data segment accepted into new memory (NOP-In, Response, Login, Reject, ...): the
// receive limit offered at login; and the most login text gathered over continuations.
constexpr UINT32 ISCSI_MAX_ALLOC_SEGMENT        = ISCSI_OFFERED_MAX_RECV_SEG_LEN;
constexpr UINT32 ISCSI_MAX_LOGIN_TEXT           = 65536;
constexpr UINT32 ISCSI_RESERVED_TAG             = 0xFFFFFFFF;

// The low six bits are the opcode and 0x40 marks an immediate request, so an immediate login
// request starts with 0x43, and 0x43 masked with ISCSI_OPCODE_MASK gives 0x03 again.
enum : UINT8 {
  ISCSI_OPCODE_NOP_OUT        = 0x00,
  ISCSI_OPCODE_SCSI_CMD       = 0x01,
  ISCSI_OPCODE_LOGIN_REQ      = 0x03,
  ISCSI_OPCODE_SCSI_DATA_OUT  = 0x05,
  ISCSI_OPCODE_NOP_IN         = 0x20,
  ISCSI_OPCODE_SCSI_RSP       = 0x21,
  ISCSI_OPCODE_LOGIN_RSP      = 0x23,
  ISCSI_OPCODE_TEXT_RSP       = 0x24,
  ISCSI_OPCODE_SCSI_DATA_IN   = 0x25,
  ISCSI_OPCODE_R2T            = 0x31,
  ISCSI_OPCODE_ASYNC_MSG      = 0x32,
  ISCSI_OPCODE_VENDOR_T0      = 0x3C,
  ISCSI_OPCODE_VENDOR_T1      = 0x3D,
  ISCSI_OPCODE_VENDOR_T2      = 0x3E,
  ISCSI_OPCODE_REJECT         = 0x3F,
  ISCSI_OPCODE_MASK           = 0x3F,
  ISCSI_REQ_IMMEDIATE         = 0x40,
};

// Reads byte by byte, so neither the host's byte order nor the alignment of P matters: 00 00 0C BC
// gives 3260. The casts come before the shifts because a byte of 0x80 or more shifted left by 24
// does not fit an int.
inline UINT32 IScsiGet32 (const UINT8 *P) { return (UINT32)P[0] << 24 | (UINT32)P[1] << 16 | (UINT32)P[2] << 8 | P[3]; }
// Suits the data length at header bytes 5 to 7; a 32-bit read from byte 4 would take in the
// neighbouring header field.
inline UINT32 IScsiGet24 (const UINT8 *P) { return (UINT32)P[0] << 16 | (UINT32)P[1] << 8 | P[2]; }
inline UINT16 IScsiGet16 (const UINT8 *P) { return (UINT16)(P[0] << 8 | P[1]); }
inline VOID IScsiPut32 (UINT8 *P, UINT32 V) { P[0] = (UINT8)(V >> 24); P[1] = (UINT8)(V >> 16); P[2] = (UINT8)(V >> 8); P[3] = (UINT8)V; }
// Bits above the low 24 are dropped without notice, so V must not exceed 0xFFFFFF.
inline VOID IScsiPut24 (UINT8 *P, UINT32 V) { P[0] = (UINT8)(V >> 16); P[1] = (UINT8)(V >> 8); P[2] = (UINT8)V; }
inline VOID IScsiPut16 (UINT8 *P, UINT16 V) { P[0] = (UINT8)(V >> 8); P[1] = (UINT8)V; }

// ---- Text keys (key=value pairs) -------------------------------------------------------------------

struct IScsiKeyValuePair {
  LIST_ENTRY  List;
  CHAR8      *Key;
  CHAR8      *Value;
};

EFI_STATUS  IScsiAddKey (NetBuf *Pdu, const CHAR8 *Key, const CHAR8 *Value);
LIST_ENTRY *IScsiParseKeys (CHAR8 *Data, UINT32 Len);
// Asked for the same key again, it gives the next value, and null when none is left;
// ApplyRedirection walks repeated TargetAddress keys this way.
CHAR8      *IScsiTakeKey (LIST_ENTRY *KeyValueList, const CHAR8 *Key);
VOID        IScsiFreeKeys (LIST_ENTRY *KeyValueList);
UINTN       IScsiParseNumber (const CHAR8 *Text);
// The value as a number: FALSE when it is not a whole decimal or 0x-hexadecimal number or
// exceeds Max.
BOOLEAN     IScsiParseNumberMax (const CHAR8 *Text, UINT64 Max, UINT64 *Value);
EFI_STATUS  IScsiOfferParameters (IScsiConnection *Conn, NetBuf *Pdu);
EFI_STATUS  IScsiAcceptParameters (IScsiConnection *Conn);
// Len leaves out the NUL. Name is not const, and the initiator name protocol copies it back to its
// caller after the check, so a changed spelling would reach both the caller and the variable.
EFI_STATUS  IScsiCheckName (CHAR8 *Name, UINTN Len);
EFI_STATUS  IScsiLunToText (const UINT8 *Lun, CHAR16 *Text, UINTN TextSize);
EFI_STATUS  IScsiTextToLun (const CHAR8 *Text, UINT8 *Lun);
UINT8       IScsiMaskPrefixLength (const EFI_IPv4_ADDRESS *Mask);

// ---- Shared routines ---------------------------------------------------------------------------------

EFI_STATUS IScsiMacToText (const EFI_MAC_ADDRESS *Mac, UINT32 Len, UINT16 VlanId, CHAR16 *Text, UINTN TextSize);
// Capacity: the bytes Bytes holds; a longer text gives EFI_BUFFER_TOO_SMALL and writes nothing.
EFI_STATUS IScsiHexTextToBytes (UINT8 *Bytes, UINT32 *Length, UINT32 Capacity, const CHAR8 *Text);
EFI_STATUS IScsiDigestToHexText (const UINT8 *Digest, CHAR8 *Text, UINT32 *TextSize);
EFI_STATUS IScsiRandomBytes (UINT8 *Buffer, UINTN Length);

// ---- CHAP --------------------------------------------------------------------------------------------

EFI_STATUS IScsiChapBuildRequest (IScsiConnection *Conn, NetBuf *Pdu);
EFI_STATUS IScsiChapHandleResponse (IScsiConnection *Conn);
EFI_STATUS IScsiChapDigest (UINT32 Identifier, const UINT8 *Secret, UINTN SecretLength, const UINT8 *Challenge,
                            UINTN ChallengeLength, UINT8 *Response);

// ---- Session, login, commands ---------------------------------------------------------------------

VOID       IScsiSessionReset (IScsiSession *Session);
IScsiSession *IScsiSessionCreate (IScsiDriverData *Private, IScsiAttemptConfig *Attempt);
VOID       IScsiSessionFree (IScsiSession *Session);
EFI_STATUS IScsiLogin (IScsiSession *Session);
VOID       IScsiAbortSession (IScsiSession *Session);
EFI_STATUS IScsiCheckSequence (UINT32 *Expected, UINT32 Received);
VOID       IScsiAdvanceCmdWindow (IScsiSession *Session, UINT32 MaxCmdSN, UINT32 ExpCmdSN);
BOOLEAN    IScsiSerialGreater (UINT32 A, UINT32 B);
VOID       IScsiFreeConnection (IScsiConnection *Conn);

// On success the caller owns Pdu and must release it. Context may be null, and TimeoutEvent has to
// be armed by the caller.
EFI_STATUS IScsiReadPdu (IScsiConnection *Conn, NetBuf **Pdu, IScsiInDataContext *Context, EFI_EVENT TimeoutEvent);
// Sent: set once the command PDU went to the target (a failure after it may have been executed).
EFI_STATUS IScsiRunCommand (EFI_EXT_SCSI_PASS_THRU_PROTOCOL *PassThru, UINT8 *Target, UINT64 Lun,
                            EFI_EXT_SCSI_PASS_THRU_SCSI_REQUEST_PACKET *Packet, BOOLEAN *Sent);
EFI_STATUS IScsiSendDataOut (UINT8 *Data, UINT64 Lun, IScsiTask *Task);
NetBuf    *IScsiDataSegment (UINT8 *Data, UINT32 Len);

// How long the driver waits for one login response, a TCP abort, and a command whose packet
// asks to wait indefinitely (100 ns units).
constexpr UINT64 ISCSI_LOGIN_RSP_TIMEOUT   = 20ULL * 10000000;
constexpr UINT64 ISCSI_ABORT_TIMEOUT       = 3ULL * 10000000;
constexpr UINT64 ISCSI_CMD_DEFAULT_TIMEOUT = 60ULL * 10000000;

// ---- Initiator name protocol ----

extern const EFI_ISCSI_INITIATOR_NAME_PROTOCOL gIScsiInitiatorName;

// ---- Boot firmware table ----

VOID IScsiPublishBootTable ();

// ---- Extended SCSI Pass Thru --------------------------------------------------------------------

extern const EFI_EXT_SCSI_PASS_THRU_PROTOCOL gIScsiExtScsiPassThruTemplate;

// ---- Driver bindings, entry, start and stop ------------------------------------------------------

extern EFI_DRIVER_BINDING_PROTOCOL gIScsiIp4DriverBinding;
extern EFI_DRIVER_BINDING_PROTOCOL gIScsiIp6DriverBinding;

EFI_STATUS        IScsiDriverEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS EFIAPI IScsiUnload (EFI_HANDLE ImageHandle);
// IpVersion is an addition to the arguments of the UEFI binding call, so the IPv4 and IPv6
// bindings can share one routine and differ in this number.
EFI_STATUS        IScsiControllerSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                            EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, UINT8 IpVersion);
EFI_STATUS        IScsiControllerStart (EFI_HANDLE Image, EFI_HANDLE Controller, UINT8 IpVersion);
EFI_STATUS        IScsiControllerStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                                       EFI_HANDLE *ChildHandleBuffer, UINT8 IpVersion);
// Has the form of an event notification function. UEFI forbids memory allocation services while
// the exit from boot services is being signalled, so nothing reached from here may allocate or
// free.
VOID EFIAPI       IScsiOnExitBoot (EFI_EVENT Event, VOID *Context);

// Whether the NIC can carry IPv6 (its network interface identifier, else its adapter's UNDI IPv6
// information); EFI_NOT_FOUND when neither says.
EFI_STATUS IScsiNicIpv6Capable (EFI_HANDLE Controller, EFI_HANDLE Image, BOOLEAN *Ipv6Support);
// EFI_SUCCESS when the binding on DriverBindingHandle holds the controller's protocol by driver.
EFI_STATUS IScsiManagesController (EFI_HANDLE Controller, EFI_HANDLE DriverBindingHandle, EFI_GUID *ProtocolGuid);
// Installs the binding on Handle (a new handle when NULL) with its image and driver handles set.
EFI_STATUS IScsiInstallDriverBinding (EFI_HANDLE ImageHandle, EFI_DRIVER_BINDING_PROTOCOL *DriverBinding,
                                      EFI_HANDLE Handle);
EFI_STATUS IScsiUninstallDriverBinding (EFI_DRIVER_BINDING_PROTOCOL *DriverBinding);

// The first address of the attempt's target host name through DNS4 (DNS6 for IPv6 attempts) on the
// controller, into the attempt's TargetIpAddress.
EFI_STATUS IScsiDnsResolve (EFI_HANDLE Image, EFI_HANDLE Controller, IScsiAttemptConfig *Attempt, const CHAR8 *HostName,
                            BOOLEAN Ipv6);
// An IPv6 session's address, prefix length and gateway from its TCP6 child into the attempt.
EFI_STATUS IScsiReadIpv6ModeData (IScsiConnection *Conn);

// ---- Attempts and their variables, DHCP discovery, the configuration form ------------------------
// The driver's entry, Start, Stop and Unload call these; they live in the configuration files.

EFI_STATUS          IScsiCreateAttempts (UINTN Count);
EFI_STATUS          IScsiReadConfiguration (IScsiDriverData *Private);
IScsiAttemptConfig *IScsiFindAttempt (UINT8 AttemptConfigIndex);
IScsiNicInfo       *IScsiFindNic (UINT8 NicIndex);
EFI_STATUS          IScsiForgetNic (EFI_HANDLE Controller);
EFI_STATUS          IScsiRunDhcp4 (EFI_HANDLE Image, EFI_HANDLE Controller, IScsiAttemptConfig *Attempt);
EFI_STATUS          IScsiRunDhcp6 (EFI_HANDLE Image, EFI_HANDLE Controller, IScsiAttemptConfig *Attempt);
BOOLEAN             IScsiNicNeedsDhcp (EFI_HANDLE Controller, UINT8 IpVersion);
BOOLEAN             IScsiNicNeedsDns (EFI_HANDLE Controller);
EFI_STATUS          IScsiFormInit (EFI_HANDLE DriverBindingHandle);
EFI_STATUS          IScsiUnloadForm (EFI_HANDLE DriverBindingHandle);
EFI_STATUS          IScsiBuildKeywordQuestions ();
// Stop forgets the form's current attempt when it frees the controller's records.
VOID                IScsiFormForgetCurrentAttempt ();

// The configuration side of Quenmar: the storage of the "iSCSI Configuration" form set, its page
// and question ids, the form's callback record, and the routines the attempt, DHCP, form,
// callback and configuration-access files share. Used by this folder only.
#pragma once

#include "IScsiImpl.h"

#include <support/base/BaseLib.h>

#include <Protocol/Dhcp4.h>
#include <Protocol/HiiConfigAccess.h>
#include <Uefi/UefiInternalFormRepresentation.h>

// ---- Form set, pages, labels, questions ------------------------------------------------------

inline EFI_GUID gIScsiPlatformSetupClassGuid = { 0x93039971, 0x8545, 0x4B04, { 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E } };

constexpr EFI_VARSTORE_ID kIScsiVarstoreId   = 0x6666;
constexpr const CHAR16    kIScsiVarstoreName[] = u"ISCSI_CONFIG_IFR_NVDATA";

enum : EFI_FORM_ID {
  kIScsiFormMain    = 1,
  kIScsiFormMac     = 2,
  kIScsiFormAttempt = 3,
  kIScsiFormOrder   = 4,
  kIScsiFormDelete  = 5,
};

enum : UINT16 {
  kIScsiLabelMac       = 0x3000,
  kIScsiLabelOrder     = 0x4000,
  kIScsiLabelDelete    = 0x5000,
  kIScsiLabelKeywords  = 0x6000,
  kIScsiLabelAttempts  = 0x9000,
  kIScsiLabelEnd       = 0xFFFF,
};

enum : EFI_QUESTION_ID {
  kQidAttemptName        = 0x1,
  kQidMode               = 0x2,
  kQidConnectRetry       = 0x3,
  kQidConnectTimeout     = 0x4,
  kQidTargetViaDhcp      = 0x5,
  kQidTargetPort         = 0x6,
  kQidChapType           = 0x7,
  kQidMacKeyword         = 0x8,
  kQidOrderKeyword       = 0x9,
  kQidAddKeyword         = 0xA,
  kQidDeleteKeyword      = 0xB,
  kQidDisplayKeyword     = 0xC,
  kQidBack               = 0xD,
  kQidInitiatorName      = 0x101,
  kQidInitiatorViaDhcp   = 0x102,
  kQidInitiatorIp        = 0x103,
  kQidSubnetMask         = 0x104,
  kQidGateway            = 0x105,
  kQidTargetIp           = 0x106,
  kQidChapName           = 0x107,
  kQidChapSecret         = 0x108,
  kQidReverseChapName    = 0x109,
  kQidReverseChapSecret  = 0x10A,
  kQidTargetName         = 0x10C,
  kQidBootLun            = 0x10D,
  kQidAddAttempt         = 0x10E,
  kQidSaveAttempt        = 0x10F,
  kQidOrderAttempts      = 0x110,
  kQidOrderCommit        = 0x111,
  kQidOrderDiscard       = 0x112,
  kQidDeleteCommit       = 0x114,
  kQidDeleteDiscard      = 0x115,
  kQidDeleteAttempts     = 0x116,
  kQidIpMode             = 0x11C,
  kQidAuthType           = 0x11D,
  kQidIsid               = 0x11E,
  kQidMacEntryBase       = 0x2000,   // + NicIndex
  kQidOrderList          = 0x9B22,
  kQidDeleteEntryBase    = 0x9B2A,   // + position
  kQidAttemptEntryBase   = 0xA000,   // + attempt number
  kQidKeywordBase        = 0x9000,   // + storage offset + (attempt - 1)
};

// ---- Storage -----------------------------------------------------------------------------------

constexpr UINTN ISCSI_IP_TEXT_CHARS      = 16;
constexpr UINTN ISCSI_LUN_TEXT_CHARS     = 21;
constexpr UINTN ISCSI_ISID_TEXT_CHARS    = 13;
constexpr UINTN ISCSI_KEYWORD_TEXT_CHARS = 96;

#pragma pack(push, 1)

// One attempt's texts in the keyword area.
struct ISCSI_KEYWORD_TEXTS {
  CHAR16  Isid[ISCSI_ISID_TEXT_CHARS];                // 0
  CHAR16  InitiatorIp[ISCSI_IP_TEXT_CHARS];           // 26
  CHAR16  Netmask[ISCSI_IP_TEXT_CHARS];               // 58
  CHAR16  Gateway[ISCSI_IP_TEXT_CHARS];               // 90
  CHAR16  TargetName[ISCSI_NAME_MAX_SIZE];            // 122
  CHAR16  TargetIp[ISCSI_URL_SIZE];                   // 570
  CHAR16  Lun[ISCSI_LUN_TEXT_CHARS];                  // 1080
  CHAR16  ChapUsername[ISCSI_CHAP_NAME_SIZE];         // 1122
  CHAR16  ChapSecret[ISCSI_CHAP_SECRET_SIZE];         // 1376
  CHAR16  ReverseChapUsername[ISCSI_CHAP_NAME_SIZE];  // 1410
  CHAR16  ReverseChapSecret[ISCSI_CHAP_SECRET_SIZE];  // 1664
};

struct ISCSI_CONFIG_IFR_NVDATA {
  CHAR16  InitiatorName[ISCSI_NAME_MAX_SIZE];         // 0
  CHAR16  AttemptName[ISCSI_ATTEMPT_NAME_SIZE];       // 448
  UINT8   Enabled;                                    // 472
  UINT8   IpMode;                                     // 473
  UINT8   ConnectRetryCount;                          // 474
  UINT8   Padding1;                                   // 475
  UINT16  ConnectTimeout;                             // 476
  UINT8   InitiatorInfoFromDhcp;                      // 478
  UINT8   TargetInfoFromDhcp;                         // 479
  CHAR16  LocalIp[ISCSI_IP_TEXT_CHARS];               // 480
  CHAR16  SubnetMask[ISCSI_IP_TEXT_CHARS];            // 512
  CHAR16  Gateway[ISCSI_IP_TEXT_CHARS];               // 544
  CHAR16  TargetName[ISCSI_NAME_MAX_SIZE];            // 576
  CHAR16  TargetIp[ISCSI_URL_SIZE];                   // 1024
  UINT16  TargetPort;                                 // 1534
  CHAR16  BootLun[ISCSI_LUN_TEXT_CHARS];              // 1536
  UINT8   AuthenticationType;                         // 1578
  UINT8   CHAPType;                                   // 1579
  CHAR16  CHAPName[ISCSI_CHAP_NAME_SIZE];             // 1580
  CHAR16  CHAPSecret[ISCSI_CHAP_SECRET_SIZE];         // 1834
  CHAR16  ReverseCHAPName[ISCSI_CHAP_NAME_SIZE];      // 1868
  CHAR16  ReverseCHAPSecret[ISCSI_CHAP_SECRET_SIZE];  // 2122
  UINT8   Reserved[694];                              // 2156
  UINT8   DynamicOrderedList[ISCSI_MAX_ATTEMPTS];     // 2850
  UINT8   DeleteAttemptList[ISCSI_MAX_ATTEMPTS];      // 2858
  UINT8   AddAttemptList[ISCSI_MAX_ATTEMPTS];         // 2866
  CHAR16  IsId[ISCSI_ISID_TEXT_CHARS];                // 2874
  CHAR16  MacKeyword[ISCSI_KEYWORD_TEXT_CHARS];       // 2900
  CHAR16  OrderKeyword[ISCSI_KEYWORD_TEXT_CHARS];     // 3092
  CHAR16  AddKeyword[ISCSI_KEYWORD_TEXT_CHARS];       // 3284
  CHAR16  DeleteKeyword[ISCSI_KEYWORD_TEXT_CHARS];    // 3476
  CHAR16  DisplayKeyword[ISCSI_KEYWORD_TEXT_CHARS];   // 3668
  CHAR16  KeywordAttemptName[ISCSI_MAX_ATTEMPTS][ISCSI_ATTEMPT_NAME_SIZE];   // 3860
  UINT8   KeywordMode[ISCSI_MAX_ATTEMPTS];            // 4052
  UINT8   KeywordIpMode[ISCSI_MAX_ATTEMPTS];          // 4060
  UINT8   KeywordConnectRetry[ISCSI_MAX_ATTEMPTS];    // 4068
  UINT16  KeywordConnectTimeout[ISCSI_MAX_ATTEMPTS];  // 4076
  UINT8   KeywordInitiatorViaDhcp[ISCSI_MAX_ATTEMPTS];   // 4092
  UINT8   KeywordTargetViaDhcp[ISCSI_MAX_ATTEMPTS];   // 4100
  UINT16  KeywordTargetPort[ISCSI_MAX_ATTEMPTS];      // 4108
  UINT8   KeywordAuthMethod[ISCSI_MAX_ATTEMPTS];      // 4124
  UINT8   KeywordChapType[ISCSI_MAX_ATTEMPTS];        // 4132
  ISCSI_KEYWORD_TEXTS Keyword[ISCSI_MAX_ATTEMPTS];    // 4140
};

#pragma pack(pop)

#define ISCSI_NV_AT(Field, Offset) static_assert (offsetof (ISCSI_CONFIG_IFR_NVDATA, Field) == (Offset))
ISCSI_NV_AT (InitiatorName, 0);
ISCSI_NV_AT (AttemptName, 448);
ISCSI_NV_AT (Enabled, 472);
ISCSI_NV_AT (IpMode, 473);
ISCSI_NV_AT (ConnectRetryCount, 474);
ISCSI_NV_AT (Padding1, 475);
ISCSI_NV_AT (ConnectTimeout, 476);
ISCSI_NV_AT (InitiatorInfoFromDhcp, 478);
ISCSI_NV_AT (TargetInfoFromDhcp, 479);
ISCSI_NV_AT (LocalIp, 480);
ISCSI_NV_AT (SubnetMask, 512);
ISCSI_NV_AT (Gateway, 544);
ISCSI_NV_AT (TargetName, 576);
ISCSI_NV_AT (TargetIp, 1024);
ISCSI_NV_AT (TargetPort, 1534);
ISCSI_NV_AT (BootLun, 1536);
ISCSI_NV_AT (AuthenticationType, 1578);
ISCSI_NV_AT (CHAPType, 1579);
ISCSI_NV_AT (CHAPName, 1580);
ISCSI_NV_AT (CHAPSecret, 1834);
ISCSI_NV_AT (ReverseCHAPName, 1868);
ISCSI_NV_AT (ReverseCHAPSecret, 2122);
ISCSI_NV_AT (Reserved, 2156);
ISCSI_NV_AT (DynamicOrderedList, 2850);
ISCSI_NV_AT (DeleteAttemptList, 2858);
ISCSI_NV_AT (AddAttemptList, 2866);
ISCSI_NV_AT (IsId, 2874);
ISCSI_NV_AT (MacKeyword, 2900);
ISCSI_NV_AT (OrderKeyword, 3092);
ISCSI_NV_AT (AddKeyword, 3284);
ISCSI_NV_AT (DeleteKeyword, 3476);
ISCSI_NV_AT (DisplayKeyword, 3668);
ISCSI_NV_AT (KeywordAttemptName, 3860);
ISCSI_NV_AT (KeywordMode, 4052);
ISCSI_NV_AT (KeywordIpMode, 4060);
ISCSI_NV_AT (KeywordConnectRetry, 4068);
ISCSI_NV_AT (KeywordConnectTimeout, 4076);
ISCSI_NV_AT (KeywordInitiatorViaDhcp, 4092);
ISCSI_NV_AT (KeywordTargetViaDhcp, 4100);
ISCSI_NV_AT (KeywordTargetPort, 4108);
ISCSI_NV_AT (KeywordAuthMethod, 4124);
ISCSI_NV_AT (KeywordChapType, 4132);
ISCSI_NV_AT (Keyword, 4140);
#undef ISCSI_NV_AT
static_assert (sizeof (ISCSI_CONFIG_IFR_NVDATA) == 17724);

#define ISCSI_KW_AT(Field, Offset) static_assert (offsetof (ISCSI_KEYWORD_TEXTS, Field) == (Offset))
ISCSI_KW_AT (Isid, 0);
ISCSI_KW_AT (InitiatorIp, 26);
ISCSI_KW_AT (Netmask, 58);
ISCSI_KW_AT (Gateway, 90);
ISCSI_KW_AT (TargetName, 122);
ISCSI_KW_AT (TargetIp, 570);
ISCSI_KW_AT (Lun, 1080);
ISCSI_KW_AT (ChapUsername, 1122);
ISCSI_KW_AT (ChapSecret, 1376);
ISCSI_KW_AT (ReverseChapUsername, 1410);
ISCSI_KW_AT (ReverseChapSecret, 1664);
#undef ISCSI_KW_AT
static_assert (sizeof (ISCSI_KEYWORD_TEXTS) == 1698);

// ---- The form's callback record ---------------------------------------------------------------

struct IScsiFormCallbackInfo {
  static constexpr UINT32 SIGNATURE = SignatureOf ("Ifci");
  UINT32                          Signature;
  EFI_HANDLE                      DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL  ConfigAccess;
  EFI_HII_HANDLE                  HiiHandle;
  IScsiAttemptConfig             *Current;
};

extern IScsiFormCallbackInfo *mCallbackInfo;

// ---- Attempts and their variables (IScsiConfig.cpp) ----------------------------------------

constexpr UINT32 ISCSI_VARIABLE_ATTRIBUTES = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// A slot's default record: number Index (1..8), "Attempt %d", port 3260, time-out 1000, CHAP
// one-way, disabled, IPv4, not in use.
VOID IScsiDefaultAttempt (UINT8 Index, IScsiAttemptConfig *Attempt);

// What a stored attempt variable must be before it is used: exactly one record, numbered Index,
// every text NUL-terminated inside its field, every mode within its range. EFI_SUCCESS, or
// EFI_VOLUME_CORRUPTED with the reason on the debug log.
EFI_STATUS IScsiCheckAttemptBytes (UINT8 Index, const VOID *Data, UINTN Size);

// "Attempt %d" of Index in new pool memory, checked as above: EFI_NOT_FOUND when absent,
// EFI_VOLUME_CORRUPTED when it fails a check (the slot is then skipped), EFI_OUT_OF_RESOURCES.
EFI_STATUS IScsiReadAttempt (UINT8 Index, IScsiAttemptConfig **Attempt);
// Writes the record to "Attempt %d" of its number; the variable service's status.
EFI_STATUS IScsiWriteAttempt (const IScsiAttemptConfig *Attempt);

// A variable under the form-set GUID in new pool memory; NULL when absent or memory runs out.
VOID *IScsiReadConfigVariable (const CHAR16 *Name, UINTN *Size);

// "AttemptOrder" checked: at most 8 numbers, each 1..8 and listed once (bad entries are left out
// with a debug line). *Count 0 when absent.
VOID IScsiReadAttemptOrder (UINT8 Order[ISCSI_MAX_ATTEMPTS], UINTN *Count);
// Writes "AttemptOrder" (Count 0 deletes it).
EFI_STATUS IScsiWriteAttemptOrder (const UINT8 *Order, UINTN Count);

// The MAC text of a NIC record in ASCII.
VOID IScsiNicMacText (const IScsiNicInfo *Nic, CHAR8 *Text, UINTN TextSize);

// "MAC: %s, PFA: Bus %d | Dev %d | Func %d, iSCSI mode: %s, IP version: %s" as the attempt's
// help string (a new one, or over TitleHelpStringId). FALSE when it cannot be stored.
BOOLEAN IScsiStoreAttemptHelp (IScsiAttemptConfig *Attempt, const IScsiNicInfo *Nic, UINT8 Mode, UINT8 IpMode);

// Moves the counters of the driver from an attempt's old mode to its new one; EFI_ABORTED when
// one would go below 0 (nothing changed then).
EFI_STATUS IScsiMoveModeCounters (UINT8 OldMode, UINT8 NewMode);

// ---- DHCP and the root path (IScsiDhcp.cpp, IScsiDhcp6.cpp) ---------------------------------

// Waits up to 20 seconds for the NIC's media: EFI_NO_MEDIA (with the console line) when it has
// none; a NIC that cannot tell is taken as connected.
EFI_STATUS IScsiWaitForMedia (EFI_HANDLE Controller);

// Text of an address in IpMode (0/3 IPv4, 1/4 IPv6, 2 either).
EFI_STATUS IScsiTextToIp (const CHAR8 *Text, UINT8 IpMode, EFI_IP_ADDRESS *Address);

// Reads a root path ("iscsi:" server ":" protocol ":" port ":" LUN ":" target name) of Length
// bytes (not NUL-terminated) into the attempt; Ipv6Form: a server in brackets is an IPv6
// address. Fields written only when the whole path is good.
EFI_STATUS IScsiParseRootPath (const CHAR8 *Path, UINTN Length, BOOLEAN Ipv6Form, IScsiAttemptConfig *Attempt);

// A DHCP policy of the interface set to static while the driver's own DHCPv4 runs, and put back
// after it (IScsiDhcpPolicy.cpp): the stored policy stays as the person set it.
EFI_STATUS IScsiSuspendIp4Policy (EFI_HANDLE Controller, BOOLEAN *Restore);
VOID       IScsiRestoreIp4Policy (EFI_HANDLE Controller);

// The DHCPv4 parameter request list the driver sends (codes 1, 3, 6 and, with TargetViaDhcp, 17).
UINT8 IScsiDhcp4RequestList (BOOLEAN TargetViaDhcp, UINT8 *Option, UINTN OptionSize);

// The offer callback of the DHCPv4 exchange (exposed for tests).
EFI_STATUS EFIAPI IScsiDhcp4Callback (EFI_DHCP4_PROTOCOL *This, VOID *Context, EFI_DHCP4_STATE CurrentState,
                                      EFI_DHCP4_EVENT Dhcp4Event, EFI_DHCP4_PACKET *Packet,
                                      EFI_DHCP4_PACKET **NewPacket);

// An ASCII line on the console (at most 320 characters); the characters written, 0 when the
// output failed.
UINTN IScsiConsolePrint (const CHAR8 *Text);

// ---- Form (IScsiForm.cpp) ----------------------------------------------------------------------

VOID IScsiIpToText (const EFI_IP_ADDRESS *Ip, UINT8 IpMode, CHAR16 *Text, UINTN TextSize);
VOID IScsiIsidToText (const UINT8 *Isid, CHAR16 *Text, UINTN TextSize);
EFI_STATUS IScsiTextToIsid (const CHAR16 *Text, UINT8 *Isid);
VOID IScsiAttemptToForm (const IScsiAttemptConfig *Attempt, ISCSI_CONFIG_IFR_NVDATA *Data);
VOID IScsiAttemptsToKeywords (ISCSI_CONFIG_IFR_NVDATA *Data);
EFI_STATUS IScsiRefreshAttemptEntries ();
EFI_STATUS IScsiNewLabelBuffers (UINT16 Label, struct HiiOpCodeBuffer **Start, struct HiiOpCodeBuffer **End);
// A popup (light grey on blue) of the lines that waits for a key.
VOID IScsiPopup (const CHAR16 *Line1, const CHAR16 *Line2 = nullptr, const CHAR16 *Line3 = nullptr);
// The text of string Id of the form's package list (pool; the caller frees it).
CHAR16 *IScsiFormString (EFI_STRING_ID Id);
// The package's string for the title (or, Help, the help) of attempt slot 1-8; 0 for another index.
EFI_STRING_ID IScsiAttemptStringId (UINT8 AttemptConfigIndex, BOOLEAN Help);
// An ASCII copy of a UCS-2 field of at most Chars characters: EFI_BAD_BUFFER_SIZE when the text
// does not fit Size bytes with its NUL, EFI_INVALID_PARAMETER for a character above 0x7F.
EFI_STATUS IScsiFieldToAscii (const CHAR16 *Field, UINTN Chars, CHAR8 *Ascii, UINTN Size);
// A UCS-2 copy of ASCII text into a field of Chars characters (cut to fit).
VOID IScsiAsciiToField (const CHAR8 *Ascii, CHAR16 *Field, UINTN Chars);

// ---- Callback and configuration access (IScsiFormCallback.cpp, IScsiConfigAccess.cpp) --------

EFI_STATUS EFIAPI IScsiFormCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                     EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                     EFI_BROWSER_ACTION_REQUEST *ActionRequest);
EFI_STATUS EFIAPI IScsiFormExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                          EFI_STRING *Progress, EFI_STRING *Results);
EFI_STATUS EFIAPI IScsiFormRouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                        EFI_STRING *Progress);

EFI_STATUS IScsiFormToAttempt (ISCSI_CONFIG_IFR_NVDATA *Data);
EFI_STATUS IScsiApplyAttemptOrder (ISCSI_CONFIG_IFR_NVDATA *Data);
EFI_STATUS IScsiDeleteMarkedAttempts (ISCSI_CONFIG_IFR_NVDATA *Data);
IScsiAttemptConfig *IScsiFindSameNicAttempt (const IScsiAttemptConfig *Attempt, UINT8 Mode);
BOOLEAN IScsiIsUnicastTarget (const EFI_IP_ADDRESS *Address, UINT8 IpMode);
// A target address field (Chars characters) in IpMode: an address, else a host name of at most
// 254 characters; a longer or non-ASCII text is refused with a popup.
EFI_STATUS IScsiApplyTargetAddress (IScsiAttemptConfig *Attempt, const CHAR16 *Field, UINTN Chars, UINT8 IpMode);
// The popup about two attempts of one NIC in one mode (the form's text, or the keywords').
VOID IScsiWarnSameNic (const IScsiAttemptConfig *Attempt, const IScsiAttemptConfig *Other, BOOLEAN Form);
// "attempt:N" entries, one separator after each, at most 8; Adding: free slots, else listed
// attempts. The numbers fill Numbers (zero after the last); *Count how many.
EFI_STATUS IScsiParseAttemptList (const CHAR16 *Text, UINT8 Numbers[ISCSI_MAX_ATTEMPTS], UINTN *Count, BOOLEAN Adding);

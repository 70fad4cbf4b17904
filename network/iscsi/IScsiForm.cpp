// The "iSCSI Configuration" form set: its pages built at load, the per-attempt keyword
// questions, the page-1 attempt entries, and the texts an attempt shows in the storage.
#include "IScsiConfigNvData.h"

#include <Protocol/DevicePath.h>
#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>
#include <hii/HiiOpCodeLib.h>
#include <hii/UefiUtilityLib.h>
#include <support/DebugLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <IScsiConfigStrings.h>

// Builds the iSCSI set-up pages as HII op-codes and copies attempt settings into the browser's
// storage. IScsiFormInit publishes the pages and sets this pointer last, so a non-null value means
// that the package list and protocols are in place; IScsiUnloadForm clears it again. The pages
// carry numbered labels, and later calls replace what lies between a label and the end label with
// attempt entries or keyword questions. Questions find their values by offset in
// ISCSI_CONFIG_IFR_NVDATA, the structure the copy routines fill from the attempt list.
IScsiFormCallbackInfo *mCallbackInfo = nullptr;

namespace {

#pragma pack(push, 1)
// Packed because device path nodes follow each other byte by byte. The 4-byte Vendor header and
// the 16-byte Guid form a single node of 20 bytes, and End is the 4-byte node that terminates the
// path.
struct ISCSI_FORM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Vendor;   // hardware vendor node: type 1, sub-type 4, length 20
  EFI_GUID                 Guid;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
// Ties the layout to the length 20 written in the first node: a reader of the path adds that
// length to reach End, so any padding would send it to the wrong place.
static_assert (sizeof (ISCSI_FORM_DEVICE_PATH) == 24 && offsetof (ISCSI_FORM_DEVICE_PATH, End) == 20);

// Has static storage because the protocol database keeps the pointer for as long as the interface
// is installed. Uninstalling names the same address again, since an interface is matched by its
// pointer.
ISCSI_FORM_DEVICE_PATH mFormDevicePath = {
  { 1, 4, { 20, 0 } },
  { 0x4B47D616, 0xA8D6, 0x4552, { 0x9D, 0x44, 0xCC, 0xAD, 0x2E, 0x0F, 0x4C, 0xF9 } },
  { 0x7F, 0xFF, { 4, 0 } },
};

// ---- Op-codes the library has no builder for ----------------------------------------------

VOID
AddVarstore (HiiOpCodeBuffer *Buffer)
{
  constexpr CHAR8 Name[] = "ISCSI_CONFIG_IFR_NVDATA";
  // The name is the variable tail of the op-code, so the size is the offset of Name plus the whole
  // string. sizeof (Name) counts the terminating NUL, which belongs to the op-code too.
  UINT8           OpCode[offsetof (EFI_IFR_VARSTORE, Name) + sizeof (Name)] = {};
  auto           *Store = reinterpret_cast<EFI_IFR_VARSTORE *> (OpCode);
  CopyGuid (&Store->Guid, &gIScsiConfigFormSetGuid);
  Store->VarStoreId = kIScsiVarstoreId;
  // The size covers the whole structure, and the offset of every question must fall inside it.
  Store->Size       = sizeof (ISCSI_CONFIG_IFR_NVDATA);
  CopyMem (OpCode + offsetof (EFI_IFR_VARSTORE, Name), Name, sizeof (Name));
  HiiAppendPlainOpCode (Buffer, OpCode, EFI_IFR_VARSTORE_OP, sizeof (OpCode));
}

// Fills the part that password and numeric op-codes share. The op-code byte and the length are not
// set here; they are given to HiiAppendOpCode as arguments.
VOID
FillQuestion (EFI_IFR_QUESTION_HEADER *Question, EFI_QUESTION_ID Id, UINT16 Offset, EFI_STRING_ID Prompt,
              EFI_STRING_ID Help, UINT8 Flags)
{
  Question->Header.Prompt           = Prompt;
  Question->Header.Help             = Help;
  Question->QuestionId              = Id;
  Question->VarStoreId              = kIScsiVarstoreId;
  Question->VarStoreInfo.VarOffset  = Offset;
  Question->Flags                   = Flags;
}

// Min and Max count characters, not bytes, and are UINT8, so no string question can allow more
// than 255 characters.
VOID
AddString (HiiOpCodeBuffer *Buffer, EFI_QUESTION_ID Id, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
           UINT8 Flags, UINT8 Min, UINT8 Max)
{
  // Just three flag bits, together 0x15, are accepted. A caller that needs a further flag has to
  // extend this mask as well.
  ASSERT ((Flags & (~(0x01 | 0x04 | 0x10))) == 0);
  HiiAddStringOpCode (Buffer, Id, kIScsiVarstoreId, Offset, Prompt, Help, Flags, 0, Min, Max);
}

VOID
AddPassword (HiiOpCodeBuffer *Buffer, EFI_QUESTION_ID Id, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
             UINT8 Flags, UINT16 Min, UINT16 Max)
{
  EFI_IFR_PASSWORD OpCode = {};
  FillQuestion (&OpCode.Question, Id, Offset, Prompt, Help, Flags);
  OpCode.MinSize = Min;
  OpCode.MaxSize = Max;
  HiiAppendOpCode (Buffer, (UINT8 *)&OpCode, EFI_IFR_PASSWORD_OP, sizeof (OpCode), 0, 1);
  // The password op-code was appended with its scope argument set to 1. Without this end op-code,
  // whatever follows would become part of the password question.
  HiiAddEndOpCode (Buffer);
}

// A numeric of 1 or 2 bytes (Size 1 or 2), shown in decimal, optionally with a default.
VOID
AddNumeric (HiiOpCodeBuffer *Buffer, EFI_QUESTION_ID Id, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
            UINT8 Size, UINT16 Min, UINT16 Max, const UINT16 *Default = nullptr)
{
  // The fixed part of a numeric takes 14 bytes: 2 for the op-code header, 11 for the question and
  // 1 for the flags. Minimum, maximum and step follow with the width of the value, so 20 bytes
  // hold the larger, 2-byte form.
  UINT8 OpCode[14 + 3 * 2] = {};
  auto *Numeric = reinterpret_cast<EFI_IFR_NUMERIC *> (OpCode);
  FillQuestion (&Numeric->Question, Id, Offset, Prompt, Help, 0);
  Numeric->Flags = (UINT8)((Size == 1 ? EFI_IFR_NUMERIC_SIZE_1 : EFI_IFR_NUMERIC_SIZE_2) | EFI_IFR_DISPLAY_UINT_DEC);
  // The length depends on the width: 14 + 3 * 1 = 17 bytes for a 1-byte value and 14 + 3 * 2 = 20
  // for a 2-byte one. The step is not written and stays 0 from the initializer.
  UINTN Length   = 14 + 3 * (UINTN)Size;
  if (Size == 1) {
    // In the 1-byte form the limits are cut to their low byte, so callers must pass limits of at
    // most 255 with Size 1.
    OpCode[14] = (UINT8)Min;
    OpCode[15] = (UINT8)Max;
  } else {
    WriteUnaligned16 (OpCode + 14, Min);
    WriteUnaligned16 (OpCode + 16, Max);
  }
  HiiAppendOpCode (Buffer, OpCode, EFI_IFR_NUMERIC_OP, Length, 0, 1);
  if (Default != nullptr) {
    // DEFAULT: default store 0, the value's type and the value.
    UINT8 OpDefault[5 + 2] = {};
    OpDefault[4] = Size == 1 ? EFI_IFR_TYPE_NUM_SIZE_8 : EFI_IFR_TYPE_NUM_SIZE_16;
    // Two bytes are written in either case, but only 5 + Size are appended. UEFI is little-endian,
    // so with Size 1 the single byte that is kept is the low one.
    WriteUnaligned16 (OpDefault + 5, *Default);
    HiiAppendOpCode (Buffer, OpDefault, EFI_IFR_DEFAULT_OP, 5 + Size, 0, 0);
  }
  // Closes the scope of the numeric. The default has to be appended before this point, because it
  // belongs to the question whose scope it stands in.
  HiiAddEndOpCode (Buffer);
}

// One entry of a selection list. The value is a single byte because AddOneOf stores each choice as
// an 8-bit number, and a list should mark one entry as its default.
struct ONE_OF_CHOICE {
  EFI_STRING_ID Text;
  UINT8         Value;
  BOOLEAN       Default;
};

// Collects the options in a buffer of their own, since HiiAddOneOfOpCode takes them as a finished
// block. That buffer is released here after use, while Buffer remains the caller's.
VOID
AddOneOf (HiiOpCodeBuffer *Buffer, EFI_QUESTION_ID Id, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
          UINT8 Flags, const ONE_OF_CHOICE *Choices, UINTN Count)
{
  HiiOpCodeBuffer *Options = HiiNewOpCodeBuffer ();
  ASSERT_RETURN (Options != nullptr);
  for (UINTN Index = 0; Index < Count; Index++) {
    HiiAddOneOfOptionOpCode (Options, Choices[Index].Text, Choices[Index].Default ? EFI_IFR_OPTION_DEFAULT : 0,
                             EFI_IFR_TYPE_NUM_SIZE_8, Choices[Index].Value);
  }
  HiiAddOneOfOpCode (Buffer, Id, kIScsiVarstoreId, Offset, Prompt, Help, Flags, EFI_IFR_NUMERIC_SIZE_1, Options);
  HiiFreeOpCodeBuffer (Options);
}

// Conditions: SUPPRESS_IF or GRAY_OUT_IF opening a scope, then the expression (postfix).
VOID
OpenCondition (HiiOpCodeBuffer *Buffer, UINT8 OpCode)
{
  // The condition opens a scope that stays open. The caller adds the expression, then the
  // questions it governs, then one HiiAddEndOpCode for each call made here.
  EFI_IFR_OP_HEADER Header = {};
  HiiAppendOpCode (Buffer, (UINT8 *)&Header, OpCode, sizeof (Header), 0, 1);
}

// Appends an operand that is true while the given question holds Value. Used alone it is a
// complete condition; with others it is combined by Operator.
VOID
EqualValue (HiiOpCodeBuffer *Buffer, EFI_QUESTION_ID Question, UINT16 Value)
{
  EFI_IFR_EQ_ID_VAL Eq = {};
  Eq.QuestionId = Question;
  Eq.Value      = Value;
  HiiAppendPlainOpCode (Buffer, (UINT8 *)&Eq, EFI_IFR_EQ_ID_VAL_OP, sizeof (Eq));
}

// Appends an operator without operands of its own: it works on the results already on the
// expression stack. NOT therefore follows one operand and OR follows two.
VOID
Operator (HiiOpCodeBuffer *Buffer, UINT8 OpCode)
{
  EFI_IFR_OP_HEADER Header = {};
  HiiAppendPlainOpCode (Buffer, (UINT8 *)&Header, OpCode, sizeof (Header));
}

// ---- The pages ------------------------------------------------------------------------------

VOID
AddMainForm (HiiOpCodeBuffer *Buffer)
{
  HiiAddFormOpCode (Buffer, kIScsiFormMain, STR_ISCSI_CONFIG_FORM_TITLE);
  AddString (Buffer, kQidInitiatorName, offsetof (ISCSI_CONFIG_IFR_NVDATA, InitiatorName), STR_ISCSI_INITIATOR_NAME,
             STR_ISCSI_INITIATOR_NAME_HELP, EFI_IFR_FLAG_CALLBACK, 4, ISCSI_NAME_MAX_SIZE - 1);
  HiiAddSubtitleOpCode (Buffer, STR_ISCSI_BLANK, 0);
  HiiAddGotoOpCode (Buffer, kIScsiFormMac, STR_ISCSI_ADD_ATTEMPT, STR_ISCSI_ADD_ATTEMPT_HELP, EFI_IFR_FLAG_CALLBACK,
                    kQidAddAttempt);
  // The two labels stand side by side, so the page starts with no entries.
  // IScsiRefreshAttemptEntries later puts one link per attempt in use between them.
  HiiAddNumberedLabelOpCode (Buffer, kIScsiLabelAttempts);
  HiiAddNumberedLabelOpCode (Buffer, kIScsiLabelEnd);
  HiiAddGotoOpCode (Buffer, kIScsiFormDelete, STR_ISCSI_DELETE_ATTEMPTS, STR_ISCSI_DELETE_ATTEMPTS_HELP,
                    EFI_IFR_FLAG_CALLBACK, kQidDeleteAttempts);
  HiiAddGotoOpCode (Buffer, kIScsiFormOrder, STR_ISCSI_ORDER_ATTEMPTS, STR_ISCSI_ORDER_ATTEMPTS, EFI_IFR_FLAG_CALLBACK,
                    kQidOrderAttempts);
  HiiAddEndOpCode (Buffer);
}

// Creates a page that is empty apart from a label pair, ready to be filled at run time. The label
// must differ from page to page, while the end label is shared by all of them.
VOID
AddSectionForm (HiiOpCodeBuffer *Buffer, EFI_FORM_ID Form, EFI_STRING_ID Title, UINT16 Label,
                EFI_QUESTION_ID Commit, EFI_QUESTION_ID Discard)
{
  HiiAddFormOpCode (Buffer, Form, Title);
  HiiAddNumberedLabelOpCode (Buffer, Label);
  HiiAddNumberedLabelOpCode (Buffer, kIScsiLabelEnd);
  // A Commit of 0 means that the page has no buttons, and Discard is then ignored. The MAC page
  // uses this, as its entries are links rather than values to be saved.
  if (Commit != 0) {
    HiiAddSubtitleOpCode (Buffer, STR_ISCSI_BLANK, 0);
    HiiAddActionOpCode (Buffer, Commit, STR_ISCSI_COMMIT, STR_ISCSI_COMMIT);
    HiiAddActionOpCode (Buffer, Discard, STR_ISCSI_DISCARD, STR_ISCSI_DISCARD);
  }
  HiiAddEndOpCode (Buffer);
}

// Byte offset of a storage field in the 16 bits that a question has for it.
#define NV_OFFSET(Field) ((UINT16)offsetof (ISCSI_CONFIG_IFR_NVDATA, Field))

// Lays out the page for editing one attempt. Later questions are hidden or greyed by the values of
// earlier ones, and every condition must be closed by its own end op-code, or it would swallow the
// rest of the page.
VOID
AddAttemptForm (HiiOpCodeBuffer *Buffer)
{
  HiiAddFormOpCode (Buffer, kIScsiFormAttempt, STR_ISCSI_ATTEMPT_FORM_TITLE);
  AddString (Buffer, kQidAttemptName, NV_OFFSET (AttemptName), STR_ISCSI_ATTEMPT_NAME, STR_ISCSI_ATTEMPT_NAME_HELP,
             EFI_IFR_FLAG_READ_ONLY, 0, ISCSI_ATTEMPT_NAME_SIZE);
  constexpr ONE_OF_CHOICE Modes[] = {
    { STR_ISCSI_MODE_DISABLED, ISCSI_DISABLED, TRUE },
    { STR_ISCSI_MODE_ENABLED, ISCSI_ENABLED, FALSE },
    { STR_ISCSI_MODE_MPIO, ISCSI_ENABLED_FOR_MPIO, FALSE },
  };
  AddOneOf (Buffer, kQidMode, NV_OFFSET (Enabled), STR_ISCSI_MODE, STR_ISCSI_MODE_HELP, 0, Modes, ARRAY_SIZE (Modes));
  constexpr ONE_OF_CHOICE IpModes[] = {
    { STR_ISCSI_IP_MODE_IP4, IP_MODE_IP4, TRUE },
    { STR_ISCSI_IP_MODE_IP6, IP_MODE_IP6, FALSE },
    { STR_ISCSI_IP_MODE_AUTO, IP_MODE_AUTOCONFIG, FALSE },
  };
  AddOneOf (Buffer, kQidIpMode, NV_OFFSET (IpMode), STR_ISCSI_IP_MODE, STR_ISCSI_IP_MODE_HELP, EFI_IFR_FLAG_CALLBACK,
            IpModes, ARRAY_SIZE (IpModes));
  AddNumeric (Buffer, kQidConnectRetry, NV_OFFSET (ConnectRetryCount), STR_ISCSI_CONNECT_RETRY,
              STR_ISCSI_CONNECT_RETRY_HELP, 1, 0, 16);
  // The address of this constant is passed on, because a null pointer is how AddNumeric is told
  // that there is no default. The retry count above uses that form.
  constexpr UINT16 DefaultTimeout = 1000;
  AddNumeric (Buffer, kQidConnectTimeout, NV_OFFSET (ConnectTimeout), STR_ISCSI_CONNECT_TIMEOUT,
              STR_ISCSI_CONNECT_TIMEOUT_HELP, 2, 100, 20000, &DefaultTimeout);
  AddString (Buffer, kQidIsid, NV_OFFSET (IsId), STR_ISCSI_ISID, STR_ISCSI_ISID_HELP, EFI_IFR_FLAG_CALLBACK, 6, 12);

  // With automatic address selection there is nothing to choose about DHCP, so the check box
  // disappears.
  OpenCondition (Buffer, EFI_IFR_SUPPRESS_IF_OP);
  EqualValue (Buffer, kQidIpMode, IP_MODE_AUTOCONFIG);
  HiiAddCheckBoxOpCode (Buffer, kQidInitiatorViaDhcp, kIScsiVarstoreId, NV_OFFSET (InitiatorInfoFromDhcp),
                        STR_ISCSI_ENABLE_DHCP, STR_ISCSI_ENABLE_DHCP_HELP, EFI_IFR_FLAG_CALLBACK, 0);
  HiiAddEndOpCode (Buffer);

  // Two nested conditions guard the static IPv4 fields. The outer one hides them for IPv6 and
  // automatic mode; the inner one only greys them while DHCP supplies the initiator's address, so
  // they remain visible. Both end op-codes after the gateway are needed, the first for the inner
  // scope and the second for the outer.
  OpenCondition (Buffer, EFI_IFR_SUPPRESS_IF_OP);
  EqualValue (Buffer, kQidIpMode, IP_MODE_IP6);
  EqualValue (Buffer, kQidIpMode, IP_MODE_AUTOCONFIG);
  Operator (Buffer, EFI_IFR_OR_OP);
  OpenCondition (Buffer, EFI_IFR_GRAY_OUT_IF_OP);
  EqualValue (Buffer, kQidInitiatorViaDhcp, 1);
  AddString (Buffer, kQidInitiatorIp, NV_OFFSET (LocalIp), STR_ISCSI_INITIATOR_IP, STR_ISCSI_IP_HELP,
             EFI_IFR_FLAG_CALLBACK, 7, 15);
  AddString (Buffer, kQidSubnetMask, NV_OFFSET (SubnetMask), STR_ISCSI_NETMASK, STR_ISCSI_IP_HELP,
             EFI_IFR_FLAG_CALLBACK, 7, 15);
  AddString (Buffer, kQidGateway, NV_OFFSET (Gateway), STR_ISCSI_GATEWAY, STR_ISCSI_IP_HELP, EFI_IFR_FLAG_CALLBACK, 7,
             15);
  HiiAddEndOpCode (Buffer);
  HiiAddEndOpCode (Buffer);

  // The target can be taken from DHCP only when the initiator is. With IPv4 and the initiator box
  // cleared, the first operand is false and the second true, so OR gives true and the question is
  // hidden.
  OpenCondition (Buffer, EFI_IFR_SUPPRESS_IF_OP);
  EqualValue (Buffer, kQidIpMode, IP_MODE_AUTOCONFIG);
  EqualValue (Buffer, kQidInitiatorViaDhcp, 0);
  Operator (Buffer, EFI_IFR_OR_OP);
  HiiAddCheckBoxOpCode (Buffer, kQidTargetViaDhcp, kIScsiVarstoreId, NV_OFFSET (TargetInfoFromDhcp),
                        STR_ISCSI_TARGET_VIA_DHCP, STR_ISCSI_TARGET_VIA_DHCP_HELP, 0, 0);
  HiiAddEndOpCode (Buffer);

  // Name, address, port and LUN are asked for only if they are not learned in another way:
  // automatic mode or a set target-via-DHCP box hides all four.
  OpenCondition (Buffer, EFI_IFR_SUPPRESS_IF_OP);
  EqualValue (Buffer, kQidIpMode, IP_MODE_AUTOCONFIG);
  EqualValue (Buffer, kQidTargetViaDhcp, 1);
  Operator (Buffer, EFI_IFR_OR_OP);
  AddString (Buffer, kQidTargetName, NV_OFFSET (TargetName), STR_ISCSI_TARGET_NAME, STR_ISCSI_TARGET_NAME_HELP,
             EFI_IFR_FLAG_CALLBACK, 4, ISCSI_NAME_MAX_SIZE - 1);
  AddString (Buffer, kQidTargetIp, NV_OFFSET (TargetIp), STR_ISCSI_TARGET_ADDRESS, STR_ISCSI_TARGET_ADDRESS_HELP,
             EFI_IFR_FLAG_CALLBACK, 0, ISCSI_URL_SIZE);
  AddNumeric (Buffer, kQidTargetPort, NV_OFFSET (TargetPort), STR_ISCSI_TARGET_PORT, STR_ISCSI_TARGET_PORT_HELP, 2, 0,
              0xFFFF);
  AddString (Buffer, kQidBootLun, NV_OFFSET (BootLun), STR_ISCSI_BOOT_LUN, STR_ISCSI_BOOT_LUN_HELP,
             EFI_IFR_FLAG_CALLBACK, 1, 20);
  HiiAddEndOpCode (Buffer);

  constexpr ONE_OF_CHOICE Auth[] = {
    { STR_ISCSI_AUTH_CHAP, ISCSI_AUTH_TYPE_CHAP, FALSE },
    { STR_ISCSI_AUTH_NONE, ISCSI_AUTH_TYPE_NONE, TRUE },
  };
  AddOneOf (Buffer, kQidAuthType, NV_OFFSET (AuthenticationType), STR_ISCSI_AUTH_TYPE, STR_ISCSI_AUTH_TYPE_HELP,
            EFI_IFR_FLAG_CALLBACK, Auth, ARRAY_SIZE (Auth));

  // The expression tests for CHAP and then negates it, so the CHAP questions are shown for that
  // method alone.
  OpenCondition (Buffer, EFI_IFR_SUPPRESS_IF_OP);
  EqualValue (Buffer, kQidAuthType, ISCSI_AUTH_TYPE_CHAP);
  Operator (Buffer, EFI_IFR_NOT_OP);
  constexpr ONE_OF_CHOICE ChapTypes[] = {
    { STR_ISCSI_CHAP_ONE_WAY, ISCSI_CHAP_UNI, FALSE },
    { STR_ISCSI_CHAP_MUTUAL, ISCSI_CHAP_MUTUAL, TRUE },
  };
  AddOneOf (Buffer, kQidChapType, NV_OFFSET (CHAPType), STR_ISCSI_CHAP_TYPE, STR_ISCSI_CHAP_TYPE_HELP, 0, ChapTypes,
            ARRAY_SIZE (ChapTypes));
  AddString (Buffer, kQidChapName, NV_OFFSET (CHAPName), STR_ISCSI_CHAP_NAME, STR_ISCSI_CHAP_NAME_HELP,
             EFI_IFR_FLAG_CALLBACK, 0, ISCSI_CHAP_NAME_SIZE - 1);
  AddPassword (Buffer, kQidChapSecret, NV_OFFSET (CHAPSecret), STR_ISCSI_CHAP_SECRET, STR_ISCSI_CHAP_SECRET_HELP,
               EFI_IFR_FLAG_CALLBACK, ISCSI_CHAP_SECRET_MIN_LEN, ISCSI_CHAP_SECRET_SIZE - 1);
  HiiAddEndOpCode (Buffer);

  // Hidden unless the method is CHAP and the type is mutual, written as "not CHAP or not mutual".
  // With one-way CHAP the first NOT gives false, the second gives true, and OR hides the reverse
  // name and secret. Each NOT must directly follow its own comparison, because it acts on the
  // latest result.
  OpenCondition (Buffer, EFI_IFR_SUPPRESS_IF_OP);
  EqualValue (Buffer, kQidAuthType, ISCSI_AUTH_TYPE_CHAP);
  Operator (Buffer, EFI_IFR_NOT_OP);
  EqualValue (Buffer, kQidChapType, ISCSI_CHAP_MUTUAL);
  Operator (Buffer, EFI_IFR_NOT_OP);
  Operator (Buffer, EFI_IFR_OR_OP);
  AddString (Buffer, kQidReverseChapName, NV_OFFSET (ReverseCHAPName), STR_ISCSI_REVERSE_CHAP_NAME,
             STR_ISCSI_REVERSE_CHAP_NAME_HELP, EFI_IFR_FLAG_CALLBACK, 0, ISCSI_CHAP_NAME_SIZE - 1);
  AddPassword (Buffer, kQidReverseChapSecret, NV_OFFSET (ReverseCHAPSecret), STR_ISCSI_REVERSE_CHAP_SECRET,
               STR_ISCSI_CHAP_SECRET_HELP, EFI_IFR_FLAG_CALLBACK, ISCSI_CHAP_SECRET_MIN_LEN, ISCSI_CHAP_SECRET_SIZE - 1);
  HiiAddEndOpCode (Buffer);

  // Never shown: the form-set keywords and the per-attempt keyword questions.
  HiiAddSuppressIfTrueOpCode (Buffer);
  AddString (Buffer, kQidMacKeyword, NV_OFFSET (MacKeyword), STR_ISCSI_MAC_KEYWORD, STR_ISCSI_MAC_KEYWORD, 0, 0,
             ISCSI_KEYWORD_TEXT_CHARS);
  AddString (Buffer, kQidOrderKeyword, NV_OFFSET (OrderKeyword), STR_ISCSI_ORDER_KEYWORD, STR_ISCSI_ORDER_KEYWORD, 0,
             0, ISCSI_KEYWORD_TEXT_CHARS);
  AddString (Buffer, kQidAddKeyword, NV_OFFSET (AddKeyword), STR_ISCSI_ADD_KEYWORD, STR_ISCSI_ADD_KEYWORD, 0, 0,
             ISCSI_KEYWORD_TEXT_CHARS);
  AddString (Buffer, kQidDeleteKeyword, NV_OFFSET (DeleteKeyword), STR_ISCSI_DELETE_KEYWORD, STR_ISCSI_DELETE_KEYWORD,
             0, 0, ISCSI_KEYWORD_TEXT_CHARS);
  AddString (Buffer, kQidDisplayKeyword, NV_OFFSET (DisplayKeyword), STR_ISCSI_DISPLAY_KEYWORD,
             STR_ISCSI_DISPLAY_KEYWORD, EFI_IFR_FLAG_READ_ONLY, 0, ISCSI_KEYWORD_TEXT_CHARS);
  // These labels lie inside the suppressed scope on purpose. The questions that
  // IScsiBuildKeywordQuestions inserts here inherit the suppression and stay off the page, yet are
  // part of the form set.
  HiiAddNumberedLabelOpCode (Buffer, kIScsiLabelKeywords);
  HiiAddNumberedLabelOpCode (Buffer, kIScsiLabelEnd);
  HiiAddEndOpCode (Buffer);

  HiiAddSubtitleOpCode (Buffer, STR_ISCSI_BLANK, 0);
  HiiAddActionOpCode (Buffer, kQidSaveAttempt, STR_ISCSI_SAVE, STR_ISCSI_SAVE_HELP);
  HiiAddGotoOpCode (Buffer, kIScsiFormMain, STR_ISCSI_BACK, STR_ISCSI_BACK, 0, kQidBack);
  HiiAddEndOpCode (Buffer);
}

// Collects all op-codes in one buffer, then compiles them into a package. The storage is declared
// before the first page because the questions refer to it by id. The result is null on failure;
// otherwise it is a pool block that the caller frees, as IScsiFormInit does.
UINT8 *
BuildFormsPackage ()
{
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == nullptr) {
    return nullptr;
  }
  HiiAddFormSetOpCode (Buffer, &gIScsiConfigFormSetGuid, STR_ISCSI_CONFIG_FORM_TITLE, STR_ISCSI_CONFIG_FORM_HELP,
                       &gIScsiPlatformSetupClassGuid, 1);
  HiiAddDefaultStoreOpCode (Buffer, 0, 0);
  HiiAddDefaultStoreOpCode (Buffer, 0, 1);
  AddVarstore (Buffer);
  AddMainForm (Buffer);
  AddSectionForm (Buffer, kIScsiFormMac, STR_ISCSI_MAC_FORM_TITLE, kIScsiLabelMac, 0, 0);
  AddAttemptForm (Buffer);
  AddSectionForm (Buffer, kIScsiFormOrder, STR_ISCSI_ORDER_ATTEMPTS, kIScsiLabelOrder, kQidOrderCommit,
                  kQidOrderDiscard);
  AddSectionForm (Buffer, kIScsiFormDelete, STR_ISCSI_DELETE_ATTEMPTS, kIScsiLabelDelete, kQidDeleteCommit,
                  kQidDeleteDiscard);
  // Closes the form set. Each page has already closed itself, so this is the last open scope.
  HiiAddEndOpCode (Buffer);
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

// The per-attempt keyword questions: one row per kind; attempt n's offset is Base + Step (n - 1).
enum KEYWORD_KIND : UINT8 { KeywordString, KeywordSecret, KeywordNumber1, KeywordNumber2 };

// One kind of keyword question, from which the questions of all attempts are derived. Base is the
// storage offset for attempt 1 and Step the distance to the next attempt: a row with Step 2 finds
// attempt 3 at Base + 2 * 2 = Base + 4. Min and Max are character counts for strings and secrets,
// and value limits for numbers.
struct KEYWORD_QUESTION {
  const CHAR16 *Keyword;
  const CHAR16 *Prompt;
  KEYWORD_KIND  Kind;
  UINT16        Base;
  UINT16        Step;
  UINT16        Min;
  UINT16        Max;
  UINT8         Flags;
};

// Offset of a text field in the keyword block of the first attempt. It adds the offset of the
// Keyword array to that of the field inside one element.
#define KW_TEXT(Field) ((UINT16)(offsetof (ISCSI_CONFIG_IFR_NVDATA, Keyword) + offsetof (ISCSI_KEYWORD_TEXTS, Field)))
// Texts of one attempt lie together in one structure, so the same text of the next attempt is a
// whole structure further on. The numeric fields are arrays instead and step by their element
// size, 1 or 2.
constexpr UINT16 kTextStep = sizeof (ISCSI_KEYWORD_TEXTS);

// The row order is fixed by the string package: the prompt ids are handed out by counting through
// this table. Moving a row without moving its strings would give questions the wrong prompts.
constexpr KEYWORD_QUESTION mKeywordQuestions[] = {
  { u"iSCSIAttemptName:%d", u"STR_ISCSI_ATTEMPTT_NAME_PROMPT%d", KeywordString, NV_OFFSET (KeywordAttemptName), 24, 0, 12, EFI_IFR_FLAG_READ_ONLY },
  { u"iSCSIBootEnable:%d", u"STR_ISCSI_MODE_PROMPT%d", KeywordNumber1, NV_OFFSET (KeywordMode), 1, 0, 2, 0 },
  { u"iSCSIIpAddressType:%d", u"STR_ISCSI_IP_MODE_PROMPT%d", KeywordNumber1, NV_OFFSET (KeywordIpMode), 1, 0, 2, 0 },
  { u"iSCSIConnectRetry:%d", u"STR_ISCSI_CONNECT_RETRY_PROMPT%d", KeywordNumber1, NV_OFFSET (KeywordConnectRetry), 1, 0, 16, 0 },
  { u"iSCSIConnectTimeout:%d", u"STR_ISCSI_CONNECT_TIMEOUT_PROMPT%d", KeywordNumber2, NV_OFFSET (KeywordConnectTimeout), 2, 100, 20000, 0 },
  { u"iSCSIISID:%d", u"STR_ISCSI_ISID_PROMPT%d", KeywordString, KW_TEXT (Isid), kTextStep, 6, 13, 0 },
  { u"iSCSIInitiatorInfoViaDHCP:%d", u"STR_ISCSI_INITIATOR_VIA_DHCP_PROMPT%d", KeywordNumber1, NV_OFFSET (KeywordInitiatorViaDhcp), 1, 0, 1, 0 },
  { u"iSCSIInitiatorIpAddress:%d", u"STR_ISCSI_INITIATOR_IP_ADDRESS_PROMPT%d", KeywordString, KW_TEXT (InitiatorIp), kTextStep, 7, 16, 0 },
  { u"iSCSIInitiatorNetmask:%d", u"STR_ISCSI_INITIATOR_NET_MASK_PROMPT%d", KeywordString, KW_TEXT (Netmask), kTextStep, 7, 16, 0 },
  { u"iSCSIInitiatorGateway:%d", u"STR_ISCSI_INITIATOR_GATE_PROMPT%d", KeywordString, KW_TEXT (Gateway), kTextStep, 7, 16, 0 },
  { u"iSCSITargetInfoViaDHCP:%d", u"STR_ISCSI_TARGET_VIA_DHCP_PROMPT%d", KeywordNumber1, NV_OFFSET (KeywordTargetViaDhcp), 1, 0, 1, 0 },
  { u"iSCSITargetTcpPort:%d", u"STR_ISCSI_TARGET_TCP_PORT_PROMPT%d", KeywordNumber2, NV_OFFSET (KeywordTargetPort), 2, 0, 65535, 0 },
  { u"iSCSITargetName:%d", u"STR_ISCSI_TARGET_NAME_PROMPT%d", KeywordString, KW_TEXT (TargetName), kTextStep, 4, 223, 0 },
  { u"iSCSITargetIpAddress:%d", u"STR_ISCSI_TARGET_IP_ADDRESS_PROMPT%d", KeywordString, KW_TEXT (TargetIp), kTextStep, 2, 254, 0 },
  { u"iSCSILUN:%d", u"STR_ISCSI_LUN_PROMPT%d", KeywordString, KW_TEXT (Lun), kTextStep, 1, 20, 0 },
  { u"iSCSIAuthenticationMethod:%d", u"STR_ISCSI_AUTHENTICATION_METHOD_PROMPT%d", KeywordNumber1, NV_OFFSET (KeywordAuthMethod), 1, 0, 1, 0 },
  { u"iSCSIChapType:%d", u"STR_ISCSI_CHARTYPE_PROMPT%d", KeywordNumber1, NV_OFFSET (KeywordChapType), 1, 0, 1, 0 },
  { u"iSCSIChapUsername:%d", u"STR_ISCSI_CHAR_USER_NAME_PROMPT%d", KeywordString, KW_TEXT (ChapUsername), kTextStep, 0, 126, 0 },
  { u"iSCSIChapSecret:%d", u"STR_ISCSI_CHAR_SECRET_PROMPT%d", KeywordSecret, KW_TEXT (ChapSecret), kTextStep, 12, 16, 0 },
  { u"iSCSIReverseChapUsername:%d", u"STR_ISCSI_CHAR_REVERSE_USER_NAME_PROMPT%d", KeywordString, KW_TEXT (ReverseChapUsername), kTextStep, 0, 126, 0 },
  { u"iSCSIReverseChapSecret:%d", u"STR_ISCSI_CHAR_REVERSE_SECRET_PROMPT%d", KeywordSecret, KW_TEXT (ReverseChapSecret), kTextStep, 12, 16, 0 },
};
// A changed number of rows must go together with a changed string package, 21 strings for each
// attempt.
static_assert (ARRAY_SIZE (mKeywordQuestions) == 21);

// Returns one upper-case digit. Value must be below 16; callers pass a shifted or masked half
// byte.
CHAR16
HexDigitOf (UINTN Value)
{
  return (CHAR16)(Value < 10 ? u'0' + Value : u'A' + Value - 10);
}

// Accepts both letter cases and returns -1 for any other character. Because 0 is a valid digit,
// callers have to test for a negative result, not for zero.
INTN
HexValue (CHAR16 Char)
{
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'a' && Char <= u'f') {
    return Char - u'a' + 10;
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  return -1;
}

}   // namespace

// ---- Set-up and teardown ------------------------------------------------------------------------

EFI_STATUS
IScsiFormInit (EFI_HANDLE DriverBindingHandle)
{
  // The storage is exchanged with the browser through configuration routing: locate it now.
  if (EFI_ERROR (HiiLibInitialize ())) {
    return EFI_UNSUPPORTED;
  }
  // The zeroed record leaves DriverHandle null, which makes the protocol installation below create
  // a new handle and store it there.
  IScsiFormCallbackInfo *Info = (IScsiFormCallbackInfo *)AllocateZeroPool (sizeof (IScsiFormCallbackInfo));
  if (Info == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Info->Signature                  = IScsiFormCallbackInfo::SIGNATURE;
  Info->ConfigAccess.ExtractConfig = IScsiFormExtractConfig;
  Info->ConfigAccess.RouteConfig   = IScsiFormRouteConfig;
  Info->ConfigAccess.Callback      = IScsiFormCallback;
  // The handle must exist before the packages are added, since the package list is registered
  // under it. The path and the access protocol are installed in one call, so a failure does not
  // leave just one of them behind.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (&Info->DriverHandle, &gEfiDevicePathProtocolGuid,
                                                              &mFormDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                              &Info->ConfigAccess, nullptr);
  ASSERT_EFI_ERROR (Status);
  UINT8 *Forms = BuildFormsPackage ();
  if (Forms != nullptr) {
    Info->HiiHandle = HiiAddPackageList (&gIScsiConfigFormSetGuid, Info->DriverHandle, IScsiConfigStrings, Forms);
    // The compiled package is no longer needed once the list has been added, and it is freed
    // whether or not that succeeded.
    FreePool (Forms);
  }
  // Covers a failed compilation as well as a rejected package list. The protocols are removed
  // before the record is freed, because the installed interface lies inside that record.
  if (Info->HiiHandle == nullptr) {
    gBS->UninstallMultipleProtocolInterfaces (Info->DriverHandle, &gEfiDevicePathProtocolGuid, &mFormDevicePath,
                                              &gEfiHiiConfigAccessProtocolGuid, &Info->ConfigAccess, nullptr);
    FreePool (Info);
    return EFI_OUT_OF_RESOURCES;
  }
  mCallbackInfo = Info;
  return EFI_SUCCESS;
}

// Fills the hidden label range of the attempt page with one question for each row and attempt, 8 *
// 21 = 168 in all. It needs the package list, so it can run only after IScsiFormInit has
// succeeded.
EFI_STATUS
IScsiBuildKeywordQuestions ()
{
  ASSERT_RETURN (mCallbackInfo != nullptr, EFI_NOT_READY);
  EFI_HII_HANDLE   Hii   = mCallbackInfo->HiiHandle;
  HiiOpCodeBuffer *Start = nullptr;
  HiiOpCodeBuffer *End   = nullptr;
  EFI_STATUS Status = IScsiNewLabelBuffers (kIScsiLabelKeywords, &Start, &End);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD FreeBuffers ([Start, End] {
    HiiFreeOpCodeBuffer (Start);
    HiiFreeOpCodeBuffer (End);
  });
  // Each prompt is a string of the package (the prompt's name, the keyword in x-UEFI-ns), one
  // per kind and attempt in the table's order.
  static_assert (STR_ISCSI_KEYWORD_8_21 == STR_ISCSI_KEYWORD_1_1 + ISCSI_MAX_ATTEMPTS * ARRAY_SIZE (mKeywordQuestions) - 1);
  EFI_STRING_ID Prompt = STR_ISCSI_KEYWORD_1_1;
  for (UINT8 Attempt = 1; Attempt <= ISCSI_MAX_ATTEMPTS; Attempt++) {
    for (const KEYWORD_QUESTION &Row : mKeywordQuestions) {
      // The ISID row, recognized by its offset, has a help text of its own. All other questions
      // reuse their prompt as help.
      EFI_STRING_ID Help   = Row.Base == KW_TEXT (Isid) ? (EFI_STRING_ID)STR_ISCSI_ISID_KEYWORD_HELP : Prompt;
      // For attempt 2 of a text row this is Base + kTextStep, and for attempt 1 it is Base itself.
      UINT16        Offset = (UINT16)(Row.Base + Row.Step * (Attempt - 1));
      // The id is derived from the offset of attempt 1 and then advances by 1 for each attempt,
      // whatever Step is. With Step 2, attempt 3 has offset Base + 4 but id kQidKeywordBase + Base
      // + 2. Code that maps an id back to its field must follow the same rule.
      auto          Id     = (EFI_QUESTION_ID)(Row.Base + kQidKeywordBase + (Attempt - 1));
      switch (Row.Kind) {
        case KeywordString:
          AddString (Start, Id, Offset, Prompt, Help, Row.Flags, (UINT8)Row.Min, (UINT8)Row.Max);
          break;
        case KeywordSecret:
          AddPassword (Start, Id, Offset, Prompt, Help, Row.Flags, Row.Min, Row.Max);
          break;
        case KeywordNumber1:
        case KeywordNumber2:
          AddNumeric (Start, Id, Offset, Prompt, Help, Row.Kind == KeywordNumber1 ? 1 : 2, Row.Min, Row.Max);
          break;
      }
      // Advances once for every question, so row 1 of attempt 2 gets the first id plus 21. A row
      // that is skipped must still count here.
      Prompt++;
    }
  }
  return HiiReplaceFormSection (Hii, &gIScsiConfigFormSetGuid, kIScsiFormAttempt, Start, End);
}

// Releases the lists first and then withdraws the form set. Either part is left out if its global
// pointer is null, so the call also works when IScsiFormInit did not succeed.
EFI_STATUS
IScsiUnloadForm (EFI_HANDLE DriverBindingHandle)
{
  if (mPrivate != nullptr) {
    while (!IsListEmpty (&mPrivate->AttemptList)) {
      IScsiAttemptConfig *Attempt = BASE_CR (GetFirstNode (&mPrivate->AttemptList), IScsiAttemptConfig, Link);
      // The entry is unlinked before it is freed, since removal reads the link inside the entry.
      // The counter is lowered along with it and must reach 0 when the list is empty.
      RemoveEntryList (&Attempt->Link);
      mPrivate->AttemptCount--;
      FreePool (Attempt);
    }
    ASSERT (mPrivate->AttemptCount == 0);
    while (!IsListEmpty (&mPrivate->NicList)) {
      IScsiNicInfo *Nic = BASE_CR (GetFirstNode (&mPrivate->NicList), IScsiNicInfo, Link);
      RemoveEntryList (&Nic->Link);
      mPrivate->NicCount--;
      FreePool (Nic);
    }
    ASSERT (mPrivate->NicCount == 0);
    // The record itself is the driver's: its entry and Unload free it after this.
  }
  if (mCallbackInfo == nullptr) {
    return EFI_SUCCESS;
  }
  // The pages disappear before the protocols that serve them, so no page is left without its
  // access interface.
  HiiRemovePackageList (mCallbackInfo->HiiHandle);
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
    mCallbackInfo->DriverHandle, &gEfiDevicePathProtocolGuid, &mFormDevicePath, &gEfiHiiConfigAccessProtocolGuid,
    &mCallbackInfo->ConfigAccess, nullptr);
  FreePool (mCallbackInfo);
  // Cleared so that later calls see that the form is gone, instead of using the freed record.
  mCallbackInfo = nullptr;
  return Status;
}

// Drops the reference to the attempt being edited, which must not outlive that attempt. It does
// nothing before set-up or after teardown.
VOID
IScsiFormForgetCurrentAttempt ()
{
  if (mCallbackInfo != nullptr) {
    mCallbackInfo->Current = nullptr;
  }
}

// ---- Shared form routines -----------------------------------------------------------------------

EFI_STATUS
IScsiNewLabelBuffers (UINT16 Label, HiiOpCodeBuffer **Start, HiiOpCodeBuffer **End)
{
  // On success both buffers belong to the caller, who frees them, each already starting with its
  // label. On failure neither remains and both pointers are null, provided that the two arguments
  // themselves were valid.
  if (Start == nullptr || End == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Start = HiiNewOpCodeBuffer ();
  *End   = HiiNewOpCodeBuffer ();
  if (*Start == nullptr || *End == nullptr) {
    if (*Start != nullptr) {
      HiiFreeOpCodeBuffer (*Start);
    }
    if (*End != nullptr) {
      HiiFreeOpCodeBuffer (*End);
    }
    *Start = *End = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  // The labels must come first in each buffer: HiiReplaceFormSection uses them to find the start
  // and the end of the range in the page.
  HiiAddNumberedLabelOpCode (*Start, Label);
  HiiAddNumberedLabelOpCode (*End, kIScsiLabelEnd);
  return EFI_SUCCESS;
}

// Rebuilds the list of links on the first page from the attempt list. It has to be called again
// after attempts are added, removed or renumbered, as the page does not follow the list by itself.
EFI_STATUS
IScsiRefreshAttemptEntries ()
{
  if (mCallbackInfo == nullptr || mPrivate == nullptr) {
    return EFI_NOT_READY;
  }
  HiiOpCodeBuffer *Start = nullptr;
  HiiOpCodeBuffer *End   = nullptr;
  EFI_STATUS Status = IScsiNewLabelBuffers (kIScsiLabelAttempts, &Start, &End);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD FreeBuffers ([Start, End] {
    HiiFreeOpCodeBuffer (Start);
    HiiFreeOpCodeBuffer (End);
  });
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList); !IsNull (&mPrivate->AttemptList, Link);
       Link = GetNextNode (&mPrivate->AttemptList, Link)) {
    IScsiAttemptConfig *Attempt = BASE_CR (Link, IScsiAttemptConfig, Link);
    // An attempt may stay in the list while it is not in use, and it then gets no link.
    if (!Attempt->InUse) {
      continue;
    }
    CHAR16 Title[ISCSI_ATTEMPT_NAME_SIZE + 8];
    UnicodeFormatPrint (Title, sizeof (Title), u"Attempt %d", (UINT32)Attempt->AttemptConfigIndex);
    // The string id stored from an earlier run is used again; the first time, it is the id
    // reserved for the index. Repeated refreshes thus keep an attempt on its own title string.
    EFI_STRING_ID Id = HiiStoreString (mCallbackInfo->HiiHandle,
                                       Attempt->TitleStringId != 0 ? Attempt->TitleStringId
                                                                   : IScsiAttemptStringId (Attempt->AttemptConfigIndex, FALSE),
                                       Title);
    if (Id == 0) {
      return EFI_OUT_OF_RESOURCES;
    }
    Attempt->TitleStringId = Id;
    // The question id carries the attempt number, so a callback can tell which link was chosen:
    // attempt 3 has kQidAttemptEntryBase + 3.
    HiiAddGotoOpCode (Start, kIScsiFormAttempt, Id, Attempt->TitleHelpStringId, EFI_IFR_FLAG_CALLBACK,
                      (EFI_QUESTION_ID)(kQidAttemptEntryBase + Attempt->AttemptConfigIndex));
  }
  // The page changes only here, after all entries are complete. An earlier return leaves the
  // previous links in place.
  return HiiReplaceFormSection (mCallbackInfo->HiiHandle, &gIScsiConfigFormSetGuid, kIScsiFormMain, Start, End);
}

VOID
IScsiPopup (const CHAR16 *Line1, const CHAR16 *Line2, const CHAR16 *Line3)
{
  EFI_INPUT_KEY Key;
  // The key that closes the box is received because the call needs a place for it, and it is then
  // dropped.
  ConsolePopUp (EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, Line1, Line2, Line3, nullptr);
}

// Maps an attempt number to its reserved title or help string. The ids are consecutive, which the
// assertions check, so help for attempt 3 is STR_ISCSI_ATTEMPT_HELP_1 + 2. Numbers outside 1 to
// ISCSI_MAX_ATTEMPTS give 0, which is not a valid string id.
EFI_STRING_ID
IScsiAttemptStringId (UINT8 AttemptConfigIndex, BOOLEAN Help)
{
  static_assert (STR_ISCSI_ATTEMPT_TITLE_8 == STR_ISCSI_ATTEMPT_TITLE_1 + ISCSI_MAX_ATTEMPTS - 1);
  static_assert (STR_ISCSI_ATTEMPT_HELP_8 == STR_ISCSI_ATTEMPT_HELP_1 + ISCSI_MAX_ATTEMPTS - 1);
  if (AttemptConfigIndex == 0 || AttemptConfigIndex > ISCSI_MAX_ATTEMPTS) {
    return 0;
  }
  return (EFI_STRING_ID)((Help ? STR_ISCSI_ATTEMPT_HELP_1 : STR_ISCSI_ATTEMPT_TITLE_1) + AttemptConfigIndex - 1);
}

// Returns null both for id 0 and when the form is not installed, so callers must check the result.
CHAR16 *
IScsiFormString (EFI_STRING_ID Id)
{
  if (mCallbackInfo == nullptr || Id == 0) {
    return nullptr;
  }
  return HiiFetchString (mCallbackInfo->HiiHandle, Id);
}

EFI_STATUS
IScsiFieldToAscii (const CHAR16 *Field, UINTN Chars, CHAR8 *Ascii, UINTN Size)
{
  UINTN Length = StrnLenS (Field, Chars);
  // Size includes the terminator: a field of 16 characters needs at least 17 bytes. The scan stops
  // at Chars, so a field without a NUL is taken at its full width.
  if (Length + 1 > Size) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // All characters are checked before the first is written, so a field with a character outside
  // ASCII leaves the destination unchanged.
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Field[Index] > 0x7F) {
      return EFI_INVALID_PARAMETER;
    }
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    Ascii[Index] = (CHAR8)Field[Index];
  }
  Ascii[Length] = '\0';
  return EFI_SUCCESS;
}

// Copies at most Chars - 1 characters and cuts longer text without reporting it. Chars must be at
// least 1, because the terminator is written in every case.
VOID
IScsiAsciiToField (const CHAR8 *Ascii, CHAR16 *Field, UINTN Chars)
{
  UINTN Index = 0;
  for (; Index + 1 < Chars && Ascii[Index] != '\0'; Index++) {
    // The cast to UINT8 prevents sign extension where CHAR8 is signed: byte 0xE9 becomes 0x00E9
    // and not 0xFFE9.
    Field[Index] = (UINT8)Ascii[Index];
  }
  Field[Index] = u'\0';
}

VOID
IScsiIpToText (const EFI_IP_ADDRESS *Ip, UINT8 IpMode, CHAR16 *Text, UINTN TextSize)
{
  if (IpMode == IP_MODE_IP4 || IpMode == IP_MODE_AUTOCONFIG_IP4) {
    UnicodeFormatPrint (Text, TextSize, u"%d.%d.%d.%d", (UINT32)Ip->v4.Addr[0], (UINT32)Ip->v4.Addr[1],
                        (UINT32)Ip->v4.Addr[2], (UINT32)Ip->v4.Addr[3]);
    return;
  }
  UINT16 Groups[8];
  for (UINTN Index = 0; Index < 8; Index++) {
    // The address is stored with the high byte first, so bytes 0x20 and 0x01 form the group
    // 0x2001.
    Groups[Index] = (UINT16)(Ip->v6.Addr[2 * Index] << 8 | Ip->v6.Addr[2 * Index + 1]);
  }
  // The first run of zero groups, even a single one, becomes "::".
  INTN RunStart = -1;
  UINTN RunEnd  = 0;
  for (UINTN Index = 0; Index < 8; Index++) {
    if (Groups[Index] == 0) {
      RunStart = (INTN)Index;
      RunEnd   = Index;
      // RunEnd stops one past the last zero group. For 2001:db8::1 the run starts at 2 and RunEnd
      // is 7; for the all-zero address it is 8.
      while (RunEnd < 8 && Groups[RunEnd] == 0) {
        RunEnd++;
      }
      break;
    }
  }
  UINTN Length = 0;
  UINTN Chars  = TextSize / sizeof (CHAR16);
  for (UINTN Index = 0; Index < 8; Index++) {
    if ((INTN)Index == RunStart) {
      Length += UnicodeFormatPrint (Text + Length, (Chars - Length) * sizeof (CHAR16), u"::");
      // Continues at the last group of the run, and the loop's own increment then moves past it.
      // With RunEnd 7, Index becomes 6 and group 7 is written next; with RunEnd 8 the loop ends
      // and the text is just "::".
      Index = RunEnd - 1;
      continue;
    }
    // Lower-case digits without leading zeros (the format engine writes upper case).
    BOOLEAN Started = FALSE;
    for (INTN Shift = 12; Shift >= 0; Shift -= 4) {
      UINTN Digit = (Groups[Index] >> Shift) & 0xF;
      // Leading zeros are skipped until a digit has been written, but the last digit is always
      // allowed, so a later zero group prints as "0". The length test keeps one place free for the
      // terminator.
      if ((Digit != 0 || Started || Shift == 0) && Length + 1 < Chars) {
        Text[Length++] = (CHAR16)(Digit < 10 ? u'0' + Digit : u'a' + Digit - 10);
        Started        = TRUE;
      }
    }
    // No colon is written after the last group or right before the run, because "::" brings both
    // of its own. In 2001:db8::1 this suppresses the colon after db8.
    if (Index != 7 && (INTN)(Index + 1) != RunStart && Length + 1 < Chars) {
      Text[Length++] = u':';
    }
    Text[Length] = u'\0';
  }
}

VOID
IScsiIsidToText (const UINT8 *Isid, CHAR16 *Text, UINTN TextSize)
{
  // Twelve digits and a terminator need 13 characters. A smaller buffer is left untouched, so the
  // caller cannot count on terminated text in that case.
  if (TextSize < 13 * sizeof (CHAR16)) {
    return;
  }
  for (UINTN Index = 0; Index < 6; Index++) {
    Text[2 * Index]     = HexDigitOf (Isid[Index] >> 4);
    Text[2 * Index + 1] = HexDigitOf (Isid[Index] & 0xF);
  }
  Text[12] = u'\0';
}

// Changes only the last three of the six ISID bytes. Text of any length other than 6 or 12, or
// with a character that is not a hex digit, brings up a message and leaves Isid unchanged.
EFI_STATUS
IScsiTextToIsid (const CHAR16 *Text, UINT8 *Isid)
{
  UINTN Length = StrnLenS (Text, ISCSI_ISID_TEXT_CHARS);
  BOOLEAN Good = Length == 6 || Length == 12;
  for (UINTN Index = 0; Good && Index < Length; Index++) {
    Good = HexValue (Text[Index]) >= 0;
  }
  if (!Good) {
    IScsiPopup (u"Error! Only last 3 bytes are configurable, please input 6 hex numbers for last 3 bytes only or 12 hex "
                u"numbers for full SSID!\n");
    return EFI_INVALID_PARAMETER;
  }
  // Points at the last six digits for both lengths: at the start of a 6-digit text and at offset 6
  // of a 12-digit one. "00AABB010203" therefore sets bytes 3 to 5 to 01, 02 and 03, and its first
  // half is checked but not stored.
  const CHAR16 *Last = Text + Length - 6;
  for (UINTN Index = 0; Index < 3; Index++) {
    Isid[3 + Index] = (UINT8)(HexValue (Last[2 * Index]) << 4 | HexValue (Last[2 * Index + 1]));
  }
  return EFI_SUCCESS;
}

// CHAP secrets are never copied into the storage: the browser and any configuration string
// read from it would show them.
VOID
IScsiAttemptToForm (const IScsiAttemptConfig *Attempt, ISCSI_CONFIG_IFR_NVDATA *Data)
{
  const IScsiSessionConfigData &Session = Attempt->SessionConfigData;
  Data->Enabled               = Session.Enabled;
  Data->IpMode                = Session.IpAddressType;
  Data->InitiatorInfoFromDhcp = Session.InitiatorInfoViaDhcp;
  Data->TargetInfoFromDhcp    = Session.TargetInfoViaDhcp;
  Data->TargetPort            = Session.TargetTcpPort;
  // The address texts are cleared first because they are filled only in static IPv4 mode.
  // Otherwise the values of the attempt shown before would stay visible.
  ZeroMem (Data->LocalIp, sizeof (Data->LocalIp));
  ZeroMem (Data->SubnetMask, sizeof (Data->SubnetMask));
  ZeroMem (Data->Gateway, sizeof (Data->Gateway));
  EFI_IP_ADDRESS Address;
  if (Session.IpAddressType == IP_MODE_IP4) {
    CopyMem (&Address, &Session.InitiatorIpAddress, sizeof (Address));
    IScsiIpToText (&Address, IP_MODE_IP4, Data->LocalIp, sizeof (Data->LocalIp));
    // The netmask supplies only the 4 bytes of an IPv4 address, so the rest of the union is zeroed
    // instead of keeping bytes of the address copied before.
    ZeroMem (&Address, sizeof (Address));
    CopyMem (&Address.v4, &Session.InitiatorNetmask, sizeof (Address.v4));
    IScsiIpToText (&Address, IP_MODE_IP4, Data->SubnetMask, sizeof (Data->SubnetMask));
    CopyMem (&Address, &Session.InitiatorGateway, sizeof (Address));
    IScsiIpToText (&Address, IP_MODE_IP4, Data->Gateway, sizeof (Data->Gateway));
  }
  ZeroMem (Data->TargetIp, sizeof (Data->TargetIp));
  CopyMem (&Address, &Session.TargetIpAddress, sizeof (Address));
  // A first byte of 0 is taken as "no IPv4 target set", and the field then stays empty instead of
  // showing 0.0.0.0. Automatic mode is excluded because it does not say which of the two address
  // formats applies.
  if (Address.v4.Addr[0] != 0 && Session.IpAddressType < IP_MODE_AUTOCONFIG) {
    IScsiIpToText (&Address, Session.IpAddressType, Data->TargetIp, sizeof (Data->TargetIp));
  }
  IScsiAsciiToField (Session.TargetName, Data->TargetName, ARRAY_SIZE (Data->TargetName));
  // Comes after the numeric address because both share the TargetIp field, and a URL has to win.
  if (Session.TargetIsUrl) {
    IScsiAsciiToField (Session.TargetUrl, Data->TargetIp, ARRAY_SIZE (Data->TargetIp));
  }
  IScsiLunToText (Session.Lun, Data->BootLun, sizeof (Data->BootLun));
  IScsiIsidToText (Session.Isid, Data->IsId, sizeof (Data->IsId));
  Data->ConnectRetryCount  = Session.ConnectRetry;
  Data->ConnectTimeout     = Session.ConnectTimeout;
  Data->AuthenticationType = Attempt->AuthenticationMethod;
  // Names and secrets are cleared for every attempt, so switching to one without CHAP does not
  // leave the credentials of another in the storage.
  ZeroMem (Data->CHAPName, sizeof (Data->CHAPName));
  ZeroMem (Data->ReverseCHAPName, sizeof (Data->ReverseCHAPName));
  ZeroMem (Data->CHAPSecret, sizeof (Data->CHAPSecret));
  ZeroMem (Data->ReverseCHAPSecret, sizeof (Data->ReverseCHAPSecret));
  if (Attempt->AuthenticationMethod == ISCSI_AUTH_TYPE_CHAP) {
    Data->CHAPType = Attempt->AuthConfig.CHAPType;
    IScsiAsciiToField (Attempt->AuthConfig.ChapUsername, Data->CHAPName, ARRAY_SIZE (Data->CHAPName));
    IScsiAsciiToField (Attempt->AuthConfig.ReverseChapUsername, Data->ReverseCHAPName, ARRAY_SIZE (Data->ReverseCHAPName));
  }
  IScsiAsciiToField (Attempt->AttemptName, Data->AttemptName, ARRAY_SIZE (Data->AttemptName));
}

// Publishes every attempt at once, each in the storage slot of its number, for the hidden keyword
// questions. It reads mPrivate without a check, so the driver's record has to exist.
VOID
IScsiAttemptsToKeywords (ISCSI_CONFIG_IFR_NVDATA *Data)
{
  CHAR16 Display[ISCSI_KEYWORD_TEXT_CHARS] = {};
  UINTN  Length = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->AttemptList); !IsNull (&mPrivate->AttemptList, Link);
       Link = GetNextNode (&mPrivate->AttemptList, Link)) {
    const IScsiAttemptConfig *Attempt = BASE_CR (Link, IScsiAttemptConfig, Link);
    UINT8 Number = Attempt->AttemptConfigIndex;
    // The number becomes an array index, so it must be 1 to 8 before Slot is formed from it; 0
    // would wrap around.
    ASSERT_RETURN ((Number > 0) && (Number <= 0x08U));
    UINTN Slot = Number - 1;
    const IScsiSessionConfigData &Session = Attempt->SessionConfigData;

    CHAR16 Name[ISCSI_ATTEMPT_NAME_SIZE];
    IScsiAsciiToField (Attempt->AttemptName, Name, ARRAY_SIZE (Name));
    UINTN NameLength = StrLen (Name);
    // A name is listed only if it fits with its trailing space and the terminator. A name that
    // does not fit is left out of the list as a whole, while its other fields are still published.
    if (Length + NameLength + 1 < ARRAY_SIZE (Display)) {
      CopyMem (Display + Length, Name, NameLength * sizeof (CHAR16));
      Length += NameLength;
      Display[Length++] = u' ';
      Display[Length]   = u'\0';
      // The name comes from a variable: a short one is listed as it is, never asserted on.
      if (Length > 2 && NameLength > 1) {
        // Length already counts the added space, so this is the character before the last one of
        // the name. "Attempt 1" at the start of the list gives Length 10, index 7 holds the blank,
        // and the list reads "Attempt:1 ".
        Display[Length - 3] = u':';
      }
    }
    CopyMem (Data->KeywordAttemptName[Slot], Name, sizeof (Name));
    Data->KeywordMode[Slot]             = Session.Enabled;
    Data->KeywordIpMode[Slot]           = Session.IpAddressType;
    Data->KeywordConnectRetry[Slot]     = Session.ConnectRetry;
    Data->KeywordConnectTimeout[Slot]   = Session.ConnectTimeout;
    Data->KeywordInitiatorViaDhcp[Slot] = Session.InitiatorInfoViaDhcp;
    Data->KeywordTargetViaDhcp[Slot]    = Session.TargetInfoViaDhcp;
    Data->KeywordTargetPort[Slot]       = Session.TargetTcpPort;
    Data->KeywordAuthMethod[Slot]       = Attempt->AuthenticationMethod;

    ISCSI_KEYWORD_TEXTS &Texts = Data->Keyword[Slot];
    EFI_IP_ADDRESS Address;
    if (Session.IpAddressType == IP_MODE_IP4) {
      CopyMem (&Address, &Session.InitiatorIpAddress, sizeof (Address));
      IScsiIpToText (&Address, IP_MODE_IP4, Texts.InitiatorIp, sizeof (Texts.InitiatorIp));
      ZeroMem (&Address, sizeof (Address));
      CopyMem (&Address.v4, &Session.InitiatorNetmask, sizeof (Address.v4));
      IScsiIpToText (&Address, IP_MODE_IP4, Texts.Netmask, sizeof (Texts.Netmask));
      CopyMem (&Address, &Session.InitiatorGateway, sizeof (Address));
      IScsiIpToText (&Address, IP_MODE_IP4, Texts.Gateway, sizeof (Texts.Gateway));
      CopyMem (&Address, &Session.TargetIpAddress, sizeof (Address));
      if (Address.v4.Addr[0] != 0) {
        IScsiIpToText (&Address, IP_MODE_IP4, Texts.TargetIp, sizeof (Texts.TargetIp));
      }
    } else if (Session.IpAddressType == IP_MODE_IP6) {
      ZeroMem (Texts.TargetIp, sizeof (Texts.TargetIp));
      CopyMem (&Address, &Session.TargetIpAddress, sizeof (Address));
      IScsiIpToText (&Address, IP_MODE_IP6, Texts.TargetIp, sizeof (Texts.TargetIp));
    }
    IScsiAsciiToField (Session.TargetName, Texts.TargetName, ARRAY_SIZE (Texts.TargetName));
    // Must follow the numeric address, as in IScsiAttemptToForm: both go into TargetIp and the URL
    // replaces the address.
    if (Session.TargetIsUrl) {
      IScsiAsciiToField (Session.TargetUrl, Texts.TargetIp, ARRAY_SIZE (Texts.TargetIp));
    }
    IScsiLunToText (Session.Lun, Texts.Lun, sizeof (Texts.Lun));
    IScsiIsidToText (Session.Isid, Texts.Isid, sizeof (Texts.Isid));
    // The secret fields are emptied and not filled again below, so a configuration string built
    // from this storage carries none.
    ZeroMem (Texts.ChapSecret, sizeof (Texts.ChapSecret));
    ZeroMem (Texts.ReverseChapSecret, sizeof (Texts.ReverseChapSecret));
    if (Attempt->AuthenticationMethod == ISCSI_AUTH_TYPE_CHAP) {
      Data->KeywordChapType[Slot] = Attempt->AuthConfig.CHAPType;
      IScsiAsciiToField (Attempt->AuthConfig.ChapUsername, Texts.ChapUsername, ARRAY_SIZE (Texts.ChapUsername));
      IScsiAsciiToField (Attempt->AuthConfig.ReverseChapUsername, Texts.ReverseChapUsername,
                         ARRAY_SIZE (Texts.ReverseChapUsername));
    }
  }
  CopyMem (Data->DisplayKeyword, Display, sizeof (Display));

  // The MAC texts of every NIC, joined by "/".
  ZeroMem (Data->MacKeyword, sizeof (Data->MacKeyword));
  UINTN MacLength = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&mPrivate->NicList); !IsNull (&mPrivate->NicList, Link);
       Link = GetNextNode (&mPrivate->NicList, Link)) {
    const IScsiNicInfo *Nic = BASE_CR (Link, IScsiNicInfo, Link);
    CHAR16 Mac[ISCSI_MAC_TEXT_SIZE];
    // A NIC whose address cannot be turned into text is passed over, and the list goes on with the
    // next one.
    if (EFI_ERROR (IScsiMacToText (&Nic->MacAddress, Nic->HwAddressSize, Nic->VlanId, Mac, sizeof (Mac)))) {
      continue;
    }
    UINTN Add = StrLen (Mac);
    // Room is kept for the text, its "/" and one more character. The first text that does not fit
    // ends the list, so no address is ever cut in the middle.
    if (MacLength + Add + 1 >= ARRAY_SIZE (Data->MacKeyword)) {
      break;
    }
    CopyMem (Data->MacKeyword + MacLength, Mac, Add * sizeof (CHAR16));
    MacLength += Add;
    Data->MacKeyword[MacLength++] = u'/';
  }
  if (MacLength > 0) {
    // Every text was followed by a "/", and the last of them turns into the terminator. Two texts
    // of 12 characters give MacLength 26, and index 25 becomes NUL. Without any NIC the field
    // stays empty, and the test avoids index -1.
    Data->MacKeyword[MacLength - 1] = u'\0';
  }
}

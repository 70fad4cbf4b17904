// The display-engine protocol between the setup browser and the form display engine: the form
// record the browser hands in, its statements, options and hot keys, and the answer record the
// engine writes back. Both sides are separately built images, so every offset below is fixed
// (64-bit, little-endian, natural alignment) and asserted.
#pragma once

#include <Uefi/UefiSpec.h>

#include <Protocol/FormBrowser2.h>
#include <Protocol/SimpleTextIn.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <support/base/BaseLib.h>   // LIST_ENTRY

inline EFI_GUID gDisplayEngineProtocolGuid = { 0x9BBE29E9, 0xFDA1, 0x41EC, { 0xAD, 0x52, 0x45, 0x22, 0x13, 0x74, 0x2D, 0x2E } };

// A record's signature: four ASCII characters read as a 64-bit little-endian value.
constexpr UINT64 DisplaySignature (const char (&Text)[5]) {
  return (UINT64)(UINT8)Text[0] | ((UINT64)(UINT8)Text[1] << 8) | ((UINT64)(UINT8)Text[2] << 16) |
         ((UINT64)(UINT8)Text[3] << 24);
}

constexpr UINT64 DISPLAY_FORM_DATA_SIGNATURE      = DisplaySignature ("FFRM");
constexpr UINT64 DISPLAY_STATEMENT_SIGNATURE      = DisplaySignature ("FSTA");
constexpr UINT64 DISPLAY_OPTION_SIGNATURE         = DisplaySignature ("QOPT");
constexpr UINT64 DISPLAY_HOT_KEY_SIGNATURE        = DisplaySignature ("BHKS");
static_assert (DISPLAY_STATEMENT_SIGNATURE == 0x41545346);

// Answer actions: bits, combinable in a hot key's action.
enum : UINT32 {
  DISPLAY_ACTION_DISCARD   = 0x1,
  DISPLAY_ACTION_DEFAULT   = 0x2,
  DISPLAY_ACTION_SUBMIT    = 0x4,
  DISPLAY_ACTION_RESET     = 0x8,
  DISPLAY_ACTION_EXIT      = 0x10,
  DISPLAY_ACTION_GOTO      = 0x20,
  DISPLAY_ACTION_NONE      = 0x10000,
  DISPLAY_ACTION_FORM_EXIT = 0x20000,
};

// Browser statuses carried in the form record (0: none).
enum : UINT32 {
  DISPLAY_BROWSER_STATUS_NONE                       = 0,
  DISPLAY_BROWSER_STATUS_SAVE_FAILED                = 0x80000001,
  DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF               = 0x80000002,   // its op-code in HighLightedStatement
  DISPLAY_BROWSER_STATUS_FORM_NOT_FOUND             = 0x80000003,
  DISPLAY_BROWSER_STATUS_FORM_SUPPRESSED            = 0x80000004,
  DISPLAY_BROWSER_STATUS_DEVICE_PATH_GOTO_FAILED    = 0x80000005,
  DISPLAY_BROWSER_STATUS_INCONSISTENT_IF            = 0x80000006,   // its op-code in HighLightedStatement
  DISPLAY_BROWSER_STATUS_WARNING_IF                 = 0x80000007,   // its op-code in HighLightedStatement
  DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF_CHECK_FAILED  = 0x80000008,
  DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED         = 0x80000009,
  DISPLAY_BROWSER_STATUS_RECONNECT_FAILED           = 0x8000000A,
  DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED_CONFIRM = 0x8000000B,
};

// Form attribute bits.
enum : UINT32 {
  DISPLAY_FORM_LOCKED = 0x2,   // every line shown grey
  DISPLAY_FORM_MODAL  = 0x8,
};

// Statement attribute bits.
enum : UINT32 {
  DISPLAY_STATEMENT_GRAYOUT   = 0x1,
  DISPLAY_STATEMENT_LOCKED    = 0x2,   // shown grey
  DISPLAY_STATEMENT_READ_ONLY = 0x4,
};

#pragma pack(push, 1)
// A question value (40 bytes). Buffer: ordered-list arrays, string and password text. Value: the
// IFR value union packed to bytes at offset 18 (numbers little-endian, boolean one byte, time
// hour/minute/second, date 16-bit year/month/day, string a 16-bit string id).
struct DISPLAY_VALUE {
  UINT8               Type;          // 0: EFI_IFR_TYPE_*
  UINT8               Reserved[7];   // 1
  UINT8              *Buffer;        // 8
  UINT16              BufferLen;     // 16: bytes
  EFI_IFR_TYPE_VALUE  Value;         // 18
};
#pragma pack(pop)
static_assert (sizeof (DISPLAY_VALUE) == 40 && offsetof (DISPLAY_VALUE, Buffer) == 8 &&
               offsetof (DISPLAY_VALUE, BufferLen) == 16 && offsetof (DISPLAY_VALUE, Value) == 18);

struct DISPLAY_FORM_DATA;
struct DISPLAY_STATEMENT;

// Checks a typed password (NULL: the question has none set yet); password questions only.
typedef EFI_STATUS (EFIAPI *DISPLAY_PASSWORD_CHECK) (DISPLAY_FORM_DATA *Form, DISPLAY_STATEMENT *Statement,
                                                     CHAR16 *Password);

// One statement of a form, found from its link by subtracting 16 and checking the signature.
struct DISPLAY_STATEMENT {
  UINT64                  Signature;            // 0: DISPLAY_STATEMENT_SIGNATURE
  UINT64                  Version;              // 8: not read by the engine
  LIST_ENTRY              DisplayLink;          // 16
  EFI_IFR_OP_HEADER      *OpCode;               // 32
  DISPLAY_VALUE           CurrentValue;         // 40
  UINT64                  ValueChanged;         // 80: not read by the engine
  LIST_ENTRY              NestStatementList;    // 88: statements inside a subtitle
  LIST_ENTRY              OptionListHead;       // 104: DISPLAY_OPTION records
  UINT32                  Attribute;            // 120: DISPLAY_STATEMENT_*
  UINT32                  Reserved;             // 124
  VOID                   *BrowserContext;       // 128: not read by the engine
  DISPLAY_PASSWORD_CHECK  PasswordCheck;        // 136
};
static_assert (sizeof (DISPLAY_STATEMENT) == 144 && offsetof (DISPLAY_STATEMENT, DisplayLink) == 16 &&
               offsetof (DISPLAY_STATEMENT, OpCode) == 32 && offsetof (DISPLAY_STATEMENT, CurrentValue) == 40 &&
               offsetof (DISPLAY_STATEMENT, NestStatementList) == 88 &&
               offsetof (DISPLAY_STATEMENT, OptionListHead) == 104 && offsetof (DISPLAY_STATEMENT, Attribute) == 120 &&
               offsetof (DISPLAY_STATEMENT, PasswordCheck) == 136);

// One option of a one-of or ordered-list question.
struct DISPLAY_OPTION {
  UINT64                   Signature;      // 0: DISPLAY_OPTION_SIGNATURE
  LIST_ENTRY               Link;           // 8
  EFI_IFR_ONE_OF_OPTION   *OptionOpCode;   // 24
};
static_assert (sizeof (DISPLAY_OPTION) == 32 && offsetof (DISPLAY_OPTION, Link) == 8 &&
               offsetof (DISPLAY_OPTION, OptionOpCode) == 24);

// One hot key of the form (only the scan code is matched).
struct DISPLAY_HOT_KEY {
  UINT64          Signature;    // 0: DISPLAY_HOT_KEY_SIGNATURE
  LIST_ENTRY      Link;         // 8
  EFI_INPUT_KEY  *KeyData;      // 24
  UINT32          Action;       // 32: DISPLAY_ACTION_* bits
  UINT16          DefaultId;    // 36
  UINT16          Reserved;     // 38
  CHAR16         *HelpString;   // 40
};
static_assert (sizeof (DISPLAY_HOT_KEY) == 48 && offsetof (DISPLAY_HOT_KEY, KeyData) == 24 &&
               offsetof (DISPLAY_HOT_KEY, Action) == 32 && offsetof (DISPLAY_HOT_KEY, DefaultId) == 36 &&
               offsetof (DISPLAY_HOT_KEY, HelpString) == 40);

// The form to show: read only, owned by the browser.
struct DISPLAY_FORM_DATA {
  UINT64                  Signature;              // 0: not read by the engine
  UINT64                  Version;                // 8: not read by the engine
  LIST_ENTRY              StatementListHead;      // 16: DISPLAY_STATEMENT records in display order
  LIST_ENTRY              StatementListOSF;       // 32: not displayed; scanned for extension op-codes
  EFI_SCREEN_DESCRIPTOR  *ScreenDimensions;       // 48: NULL for the whole console
  EFI_GUID                FormSetGuid;            // 56
  EFI_HII_HANDLE          HiiHandle;              // 72
  UINT16                  FormId;                 // 80
  EFI_STRING_ID           FormTitle;              // 82
  UINT32                  Attribute;              // 84: DISPLAY_FORM_*
  BOOLEAN                 SettingChangedFlag;     // 88
  UINT8                   Reserved[7];            // 89
  DISPLAY_STATEMENT      *HighLightedStatement;   // 96: or NULL
  EFI_EVENT               FormRefreshEvent;       // 104: or NULL
  LIST_ENTRY              HotKeyListHead;         // 112: DISPLAY_HOT_KEY records
  UINT32                  ModalForm;              // 128: not read by the engine
  UINT32                  BrowserStatus;          // 132: DISPLAY_BROWSER_STATUS_*
  CHAR16                 *ErrorString;            // 136: or NULL
};
static_assert (sizeof (DISPLAY_FORM_DATA) == 144 && offsetof (DISPLAY_FORM_DATA, StatementListHead) == 16 &&
               offsetof (DISPLAY_FORM_DATA, StatementListOSF) == 32 &&
               offsetof (DISPLAY_FORM_DATA, ScreenDimensions) == 48 && offsetof (DISPLAY_FORM_DATA, FormSetGuid) == 56 &&
               offsetof (DISPLAY_FORM_DATA, HiiHandle) == 72 && offsetof (DISPLAY_FORM_DATA, FormId) == 80 &&
               offsetof (DISPLAY_FORM_DATA, FormTitle) == 82 && offsetof (DISPLAY_FORM_DATA, Attribute) == 84 &&
               offsetof (DISPLAY_FORM_DATA, SettingChangedFlag) == 88 &&
               offsetof (DISPLAY_FORM_DATA, HighLightedStatement) == 96 &&
               offsetof (DISPLAY_FORM_DATA, FormRefreshEvent) == 104 &&
               offsetof (DISPLAY_FORM_DATA, HotKeyListHead) == 112 && offsetof (DISPLAY_FORM_DATA, BrowserStatus) == 132 &&
               offsetof (DISPLAY_FORM_DATA, ErrorString) == 136);

// The answer: owned by the browser, zeroed by it before each call; the engine writes only the
// fields it sets. A buffer placed in InputValue is new pool memory the browser owns afterwards.
struct DISPLAY_USER_INPUT {
  DISPLAY_STATEMENT  *SelectedStatement;   // 0
  DISPLAY_VALUE       InputValue;          // 8
  UINT32              Action;              // 48: DISPLAY_ACTION_*
  UINT16              DefaultId;           // 52: with DISPLAY_ACTION_DEFAULT
  UINT16              Reserved;            // 54
};
static_assert (sizeof (DISPLAY_USER_INPUT) == 56 && offsetof (DISPLAY_USER_INPUT, InputValue) == 8 &&
               offsetof (DISPLAY_USER_INPUT, Action) == 48 && offsetof (DISPLAY_USER_INPUT, DefaultId) == 52);

typedef EFI_STATUS (EFIAPI *DISPLAY_FORM_FUNCTION) (DISPLAY_FORM_DATA *FormData, DISPLAY_USER_INPUT *UserInputData);
typedef VOID (EFIAPI *DISPLAY_RESET_FUNCTION) (VOID);
// Returns the action the user chose for the unsaved changes (DISPLAY_ACTION_*).
typedef UINTN (EFIAPI *DISPLAY_CONFIRM_UNSAVED_FUNCTION) (VOID);

struct DISPLAY_ENGINE_PROTOCOL {
  DISPLAY_FORM_FUNCTION             DisplayForm;
  DISPLAY_RESET_FUNCTION            ResetDisplay;
  DISPLAY_CONFIRM_UNSAVED_FUNCTION  ConfirmUnsavedChanges;
};

// Finds a record from its embedded link; NULL when the signature does not match (records come
// from another image, so a bad one is refused, not trusted).
template <typename Record, LIST_ENTRY Record::*Member>
inline Record *DisplayRecordFromLink (LIST_ENTRY *Link, UINT64 Signature) {
  if (Link == nullptr) {
    return nullptr;
  }
  Record *Found = (Record *)((UINT8 *)Link - (UINTN) & (((Record *)nullptr)->*Member));
  return Found->Signature == Signature ? Found : nullptr;
}

// The setup browser: form browser 2 and its extension protocol over the HII database, drawing
// through the display engine.
//
// Components:
//   FormSet.cpp      the IFR parser: a form set of an exported package list into forms,
//                    statements, options, defaults, conditions and checks
//   Expression.cpp   the expression evaluator of conditions and checks
//   Storage.cpp      buffer varstores (edit buffer and original), question values, defaults
//   Session.cpp      SendForm: sessions, navigation, callbacks, the records the engine reads
//   Protocols.cpp    the protocol instances, BrowserCallback, hot keys, the reset-required query
//   ConfigRouting.cpp  configuration routing for firmware that has none
//   FormsDatabase.cpp  forms packages kept for an HII database that takes none
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/DisplayEngine.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/FormBrowserExtension.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>
#include <support/base/BaseLib.h>

// Bounds of what one form set may nest: deeper IFR is refused as malformed.
constexpr UINTN kBrowserMaxScopeDepth     = 64;
constexpr UINTN kBrowserMaxConditionDepth = 16;
constexpr UINTN kBrowserMaxExpressionDepth = 64;   // values on the evaluation stack

// ---- The parsed form set -------------------------------------------------------------------

// An expression: its op-codes [Start, End) in postfix order.
struct BROWSER_EXPRESSION {
  const UINT8 *Start;
  const UINT8 *End;
};

enum BROWSER_CONDITION_KIND : UINT8 { BrowserSuppressIf, BrowserGrayOutIf, BrowserDisableIf };

struct BROWSER_CONDITION {
  LIST_ENTRY          Link;   // in the form set's list
  UINT8               Kind;   // BROWSER_CONDITION_KIND
  BROWSER_EXPRESSION  Expression;
};

// The conditions in force where a statement, option or form stands, outermost first.
struct BROWSER_CONDITIONS {
  UINT8               Count;
  BROWSER_CONDITION  *Items[kBrowserMaxConditionDepth];
};

// INCONSISTENT_IF, NO_SUBMIT_IF or WARNING_IF of a question.
struct BROWSER_CHECK {
  LIST_ENTRY          Link;
  const UINT8        *OpCode;
  UINT8               Operand;
  EFI_STRING_ID       Error;
  BROWSER_EXPRESSION  Expression;
};

struct BROWSER_DEFAULT {
  LIST_ENTRY          Link;
  UINT16              DefaultId;
  UINT8               Type;
  EFI_IFR_TYPE_VALUE  Value;
};

struct BROWSER_OPTION {
  LIST_ENTRY                    Link;
  const EFI_IFR_ONE_OF_OPTION  *OpCode;
  BROWSER_CONDITIONS            Conditions;
};

struct BROWSER_STORAGE;

struct BROWSER_STATEMENT {
  LIST_ENTRY                Link;          // in the form's list, in IFR order
  const EFI_IFR_OP_HEADER  *OpCode;
  UINT8                     Operand;
  BROWSER_STATEMENT        *Parent;        // the subtitle whose scope holds it, or NULL
  BOOLEAN                   IsQuestion;
  EFI_STRING_ID             Prompt;
  EFI_QUESTION_ID           QuestionId;
  EFI_VARSTORE_ID           VarStoreId;
  UINT16                    VarOffset;
  UINT8                     QuestionFlags;
  UINT8                     ValueType;     // EFI_IFR_TYPE_*
  UINT16                    StorageWidth;  // bytes in the varstore (0: no storage)
  BROWSER_STORAGE          *Storage;       // NULL: the value lives in the session
  UINT64                    Minimum;
  UINT64                    Maximum;
  UINT64                    Step;
  UINT8                     MaxContainers; // ordered lists
  UINT16                    DefaultIdOfReset;   // reset buttons
  LIST_ENTRY                Options;       // BROWSER_OPTION
  LIST_ENTRY                Defaults;      // BROWSER_DEFAULT
  LIST_ENTRY                Checks;        // BROWSER_CHECK
  BROWSER_CONDITIONS        Conditions;
  UINTN                     Index;         // position in the form set, from 0
};

struct BROWSER_FORM {
  LIST_ENTRY           Link;
  EFI_FORM_ID          FormId;
  EFI_STRING_ID        Title;
  BOOLEAN              Modal;
  BOOLEAN              Locked;
  LIST_ENTRY           Statements;   // BROWSER_STATEMENT
  BROWSER_CONDITIONS   Conditions;   // those around the form (form suppressed)
};

// A varstore as the IFR declares it.
struct BROWSER_VARSTORE_DECL {
  LIST_ENTRY       Link;
  EFI_VARSTORE_ID  VarStoreId;
  EFI_GUID         Guid;
  UINT16           Size;
  CHAR16           Name[64];
};

struct BROWSER_FORMSET {
  UINT8                        *Package;      // the exported list (owned): every pointer points into it
  UINTN                         PackageSize;
  const EFI_IFR_OP_HEADER      *FormSetOpCode;
  EFI_GUID                      Guid;
  EFI_STRING_ID                 Title;
  EFI_STRING_ID                 Help;
  UINT8                         ClassGuidCount;
  EFI_GUID                      ClassGuids[3];
  UINT16                        Class;        // from the class GUID op-code (0: none)
  UINT16                        SubClass;
  LIST_ENTRY                    Forms;        // BROWSER_FORM
  LIST_ENTRY                    VarStores;    // BROWSER_VARSTORE_DECL
  LIST_ENTRY                    DefaultStores;   // BROWSER_DEFAULT (Type unused: the ids)
  LIST_ENTRY                    Conditions;   // BROWSER_CONDITION, owned
  LIST_ENTRY                    GuidOpCodes;  // BROWSER_STATEMENT of form-set level GUID op-codes
  UINTN                         StatementCount;
  BROWSER_STATEMENT           **Questions;    // every question, by question id (the first of an id)
  UINTN                         QuestionCount;
};

// Parses the form set FormSetGuid (NULL: the first) of an exported package list. The list is
// taken over (freed with the form set, also on failure). EFI_NOT_FOUND without such a form set,
// EFI_INVALID_PARAMETER for malformed IFR, EFI_OUT_OF_RESOURCES.
EFI_STATUS BrowserParseFormSet (UINT8 *PackageList, UINTN PackageListSize, const EFI_GUID *FormSetGuid,
                                BROWSER_FORMSET **FormSet);
VOID BrowserFreeFormSet (BROWSER_FORMSET *FormSet);

// TRUE when PackageList (an exported list of Size bytes) holds form set FormSetGuid.
BOOLEAN BrowserListHasFormSet (const UINT8 *PackageList, UINTN Size, const EFI_GUID *FormSetGuid);

BROWSER_FORM *BrowserFindForm (BROWSER_FORMSET *FormSet, EFI_FORM_ID FormId);   // 0: the first
BROWSER_STATEMENT *BrowserFindQuestion (BROWSER_FORMSET *FormSet, EFI_QUESTION_ID QuestionId);

// ---- Values and storage --------------------------------------------------------------------

// A question value; Buffer (strings as UCS-2 text, ordered lists) is pool memory of its owner.
struct BROWSER_VALUE {
  UINT8               Type;
  EFI_IFR_TYPE_VALUE  Value;
  UINT8              *Buffer;
  UINT16              BufferLen;
};

struct BROWSER_STORAGE {
  LIST_ENTRY        Link;
  EFI_GUID          Guid;
  CHAR16            Name[64];
  UINT16            Size;
  UINT8            *Edit;
  UINT8            *Original;
  CHAR16           *ConfigHdr;
  BOOLEAN           ResetRequiredChanged;       // a reset-required question changed since the last submit
  BOOLEAN           ReconnectRequiredChanged;   // the same for a reconnect-required question
};

// A value of a question without storage, kept by question id across re-parses.
struct BROWSER_LOOSE_VALUE {
  LIST_ENTRY       Link;
  EFI_QUESTION_ID  QuestionId;
  BROWSER_VALUE    Value;
  BROWSER_VALUE    Original;
};

struct BROWSER_SESSION;

// ---- One form set being shown --------------------------------------------------------------

struct BROWSER_LEVEL {
  BROWSER_LEVEL                    *Outer;
  EFI_HII_HANDLE                    HiiHandle;
  EFI_HANDLE                        DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL   *ConfigAccess;   // NULL: no callbacks, no storage routing
  BROWSER_FORMSET                  *FormSet;
  LIST_ENTRY                        Storages;       // BROWSER_STORAGE
  LIST_ENTRY                        LooseValues;    // BROWSER_LOOSE_VALUE
  EFI_FORM_ID                       History[32];    // forms entered, the current one last
  UINTN                             HistoryCount;
  UINTN                             ChangeGeneration;   // the database notification count seen
  BOOLEAN                           ReconnectPending;   // a reconnect-required change was submitted
};

// Values: read from and written to storage or the session. Get gives a pool copy of a buffer.
EFI_STATUS BrowserGetValue (BROWSER_LEVEL *Level, BROWSER_STATEMENT *Statement, BROWSER_VALUE *Value);
EFI_STATUS BrowserSetValue (BROWSER_LEVEL *Level, BROWSER_STATEMENT *Statement, const BROWSER_VALUE *Value);
VOID BrowserFreeValue (BROWSER_VALUE *Value);
BOOLEAN BrowserValuesEqual (const BROWSER_VALUE *First, const BROWSER_VALUE *Second);

// Binds every question of the level's form set to its storage, creating and loading storages
// not yet known (ExtractConfig; defaults where the driver gives nothing).
EFI_STATUS BrowserBindStorage (BROWSER_LEVEL *Level);
VOID BrowserFreeStorages (BROWSER_LEVEL *Level);
// Defaults of DefaultId into every question of the form (NULL: the whole form set).
VOID BrowserLoadDefaults (BROWSER_LEVEL *Level, BROWSER_FORM *Form, UINT16 DefaultId);
// RouteConfig of every changed storage (Form non-NULL: those its questions use). EFI_SUCCESS
// when nothing changed.
EFI_STATUS BrowserSubmit (BROWSER_LEVEL *Level, BROWSER_FORM *Form);
VOID BrowserDiscard (BROWSER_LEVEL *Level, BROWSER_FORM *Form);
BOOLEAN BrowserLevelChanged (BROWSER_LEVEL *Level, BROWSER_FORM *Form);
// TRUE when an unsaved change of the level touches a reconnect-required question.
BOOLEAN BrowserReconnectChanged (BROWSER_LEVEL *Level);
BROWSER_STORAGE *BrowserFindStorage (BROWSER_LEVEL *Level, const EFI_GUID *Guid, const CHAR16 *Name);

// ---- Expressions ---------------------------------------------------------------------------

// Evaluates Expression to a boolean. EFI_INVALID_PARAMETER for an expression that is malformed
// or does not give one value; unknown op-codes give EFI_UNSUPPORTED.
EFI_STATUS BrowserEvaluate (BROWSER_LEVEL *Level, BROWSER_STATEMENT *This, const BROWSER_EXPRESSION *Expression,
                            BOOLEAN *Result);
// TRUE when a condition of Kind among Conditions holds; one that cannot be evaluated does not.
BOOLEAN BrowserConditionHolds (BROWSER_LEVEL *Level, const BROWSER_CONDITIONS *Conditions, UINT8 Kind);

// ---- Browser-wide state --------------------------------------------------------------------

struct BROWSER_HOT_KEY {
  LIST_ENTRY     Link;
  EFI_INPUT_KEY  Key;
  UINT32         Action;
  UINT16         DefaultId;
  CHAR16        *Help;
};

extern LIST_ENTRY                      gBrowserHotKeys;
extern BOOLEAN                         gBrowserResetRequired;
extern UINTN                           gBrowserChangeGeneration;   // forms packages added or removed
extern BROWSER_LEVEL                  *gBrowserInnermost;          // the level BrowserCallback serves
extern EFI_FORM_BROWSER2_PROTOCOL      gBrowserFormBrowser2;
extern FORM_BROWSER_EXTENSION_PROTOCOL gBrowserExtension;

// TRUE when the database tells the browser of changed forms packages.
BOOLEAN BrowserHasNotifications ();

// Sets up the browser's state and its database notification; installs nothing.
EFI_STATUS BrowserInitialize ();
// The protocols on a new handle (and configuration routing when the firmware has none).
EFI_STATUS BrowserInstall (EFI_HANDLE *Handle);

EFI_STATUS EFIAPI BrowserSendForm (const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                                   const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                   const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                   EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// ---- A forms database (for firmware whose HII database takes no forms packages) -------------

// Puts a database in front of the firmware's when that one does not keep forms packages (tried
// with a probe list); TRUE when it did.
BOOLEAN BrowserInstallFormsDatabase ();

// ---- Configuration routing (for firmware without one) ----------------------------------------

extern EFI_HII_CONFIG_ROUTING_PROTOCOL gBrowserConfigRouting;
// Reads a <ConfigHdr>'s end: the index just after "PATH=<hex>" in Text, or 0 when Text does not
// start with a well-formed header.
UINTN BrowserConfigHeaderLength (const CHAR16 *Text);

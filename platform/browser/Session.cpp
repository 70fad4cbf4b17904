// SendForm: one session per call, a level per form set entered, the form history of each level,
// the callbacks in the order the pages rely on, and the records the display engine reads.
#include "platform/browser/Browser.h"

#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Runs the whole life of a SendForm call as a loop: build display records for the current form,
// let the engine show them, turn the answer into a step, free the records, then carry out the
// step. Form sets stack up as levels, each with its own history of form ids, and a level's form
// set may be parsed again at many points, which frees its statements. State that must outlive a
// parse is therefore kept as ids, indexes or copies. Driver callbacks run between these stages and
// may change forms, values or the step. BrowserSendForm enters the first level and leaves whatever
// levels remain at the end.
constexpr UINTN kMaxLevels = 16;

// HandleAnswer and the methods below it only choose a step; RunSession carries it out after the
// display records are gone. This split matters because most steps parse the form set again or free
// a level, and the records point into both.
enum SESSION_STEP : UINT8 {
  StepStay,          // show the current form again
  StepReopen,        // the current form is entered anew (form open, retrieve)
  StepRefresh,       // the current form is read again and retrieved, without a new entry
  StepLeaveForm,     // back to the previous form of the level, or out of the level
  StepLeaveLevel,    // out of the form set (no confirmation)
  StepLeaveSession,  // SendForm returns
};

// One of these lives on the stack of each BrowserSendForm call and starts zeroed. Engine and
// Screen are borrowed. Status is a message waiting for the next DisplayForm, and it is cleared
// once it has been shown.
struct SESSION {
  BROWSER_LEVEL                 *Level;          // the innermost level
  UINTN                          LevelCount;
  DISPLAY_ENGINE_PROTOCOL       *Engine;
  const EFI_SCREEN_DESCRIPTOR   *Screen;
  EFI_BROWSER_ACTION_REQUEST     Request;        // what SendForm reports
  UINT32                         Status;         // a browser status for the next DisplayForm
  const UINT8                   *StatusOpCode;   // the op-code behind it, or NULL
  CHAR16                        *StatusText;
};

// ---- Levels ------------------------------------------------------------------------------------

EFI_STATUS
ExportList (EFI_HII_HANDLE Handle, UINT8 **List, UINTN *Size)
{
  EFI_HII_PACKAGE_LIST_HEADER *Header = NULL;
  EFI_STATUS                   Status = HiiExportPackageListAlloc (Handle, &Header, Size);
  *List                               = (UINT8 *)Header;
  return Status;
}

BOOLEAN
HandleHasFormSet (EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid)
{
  UINT8  *List = NULL;
  UINTN   Size = 0;
  if (EFI_ERROR (ExportList (Handle, &List, &Size))) {
    return FALSE;
  }
  BOOLEAN Found = BrowserListHasFormSet (List, Size, FormSetGuid);
  FreePool (List);
  return Found;
}

// Reads the form set anew and puts it in place of the old one. Every BROWSER_FORM and
// BROWSER_STATEMENT pointer taken from the level before a successful parse is invalid afterwards,
// so callers must look them up again. If the export or the parse fails, the old form set stays
// usable; if binding the storage fails, the new one is already in place.
EFI_STATUS
ParseLevel (BROWSER_LEVEL *Level, const EFI_GUID *FormSetGuid)
{
  UINT8     *List = NULL;
  UINTN      Size = 0;
  EFI_STATUS Status = ExportList (Level->HiiHandle, &List, &Size);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  BROWSER_FORMSET *FormSet = NULL;
  // The generation is noted even when the parse below fails. With notifications present,
  // RefreshLevel then waits for another package change before it tries again.
  Level->ChangeGeneration  = gBrowserChangeGeneration;
  Status                   = BrowserParseFormSet (List, Size, FormSetGuid, &FormSet);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  BrowserFreeFormSet (Level->FormSet);
  Level->FormSet = FormSet;
  return BrowserBindStorage (Level);
}

BROWSER_LEVEL *
OpenLevel (EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid, EFI_STATUS *Status)
{
  BROWSER_LEVEL *Level = (BROWSER_LEVEL *)AllocateZeroPool (sizeof (BROWSER_LEVEL));
  if (Level == NULL) {
    *Status = EFI_OUT_OF_RESOURCES;
    return NULL;
  }
  Level->HiiHandle = Handle;
  // The lists are made valid before ParseLevel because its failure path passes the level to
  // BrowserFreeStorages.
  InitializeListHead (&Level->Storages);
  InitializeListHead (&Level->LooseValues);
  // The driver's handle and its config access protocol are optional. Without them ConfigAccess
  // stays NULL, CallBack answers EFI_UNSUPPORTED and the form set is shown without any driver
  // taking part.
  if (gHiiDatabase != NULL &&
      !EFI_ERROR (gHiiDatabase->GetPackageListHandle (gHiiDatabase, Handle, &Level->DriverHandle)) &&
      Level->DriverHandle != NULL) {
    VOID *Interface = NULL;
    if (!EFI_ERROR (gBS->HandleProtocol (Level->DriverHandle, &gEfiHiiConfigAccessProtocolGuid, &Interface))) {
      Level->ConfigAccess = (EFI_HII_CONFIG_ACCESS_PROTOCOL *)Interface;
    }
  }
  *Status = ParseLevel (Level, FormSetGuid);
  if (EFI_ERROR (*Status)) {
    BrowserFreeStorages (Level);
    BrowserFreeFormSet (Level->FormSet);
    FreePool (Level);
    return NULL;
  }
  return Level;
}

VOID
FreeLevel (BROWSER_LEVEL *Level)
{
  BrowserFreeStorages (Level);
  BrowserFreeFormSet (Level->FormSet);
  FreePool (Level);
}

// The form is found by id on each call, which is why the history survives a new parse. NULL means
// that the history is empty or that the form no longer exists; RunSession reacts to that by
// leaving the level.
BROWSER_FORM *
CurrentForm (BROWSER_LEVEL *Level)
{
  return Level->HistoryCount == 0 ? NULL : BrowserFindForm (Level->FormSet, Level->History[Level->HistoryCount - 1]);
}

// The form set is parsed again when a forms package changed since it was read.
VOID
RefreshLevel (BROWSER_LEVEL *Level)
{
  if (!BrowserHasNotifications () || Level->ChangeGeneration != gBrowserChangeGeneration) {
    // The GUID is copied because it sits inside the form set that ParseLevel is about to free.
    EFI_GUID Guid = Level->FormSet->Guid;
    EFI_STATUS Status = ParseLevel (Level, &Guid);
    if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_WARN, "browser: the changed form set cannot be read again: %r\n", Status));
    }
  }
}

// ---- Callbacks ---------------------------------------------------------------------------------

BOOLEAN
IsCallbackQuestion (const BROWSER_STATEMENT *Statement)
{
  return Statement->IsQuestion && (Statement->QuestionFlags & EFI_IFR_FLAG_CALLBACK) != 0;
}

// A password the user typed is handed to the driver as a string of the form set's list; once the
// driver has seen it, the text is blanked so that the HII database does not keep it readable.
VOID
ForgetTypedPassword (BROWSER_LEVEL *Level, EFI_STRING_ID Id)
{
  if (Id != 0) {
    HiiStoreString (Level->HiiHandle, Id, u" ");
  }
}

// Calls the form set's callback for Statement with its value (Value NULL: the current one). A
// value the driver changed is taken back for retrieve and changed. EFI_UNSUPPORTED without a
// callback.
EFI_STATUS
CallBack (BROWSER_LEVEL *Level, EFI_BROWSER_ACTION Action, BROWSER_STATEMENT *Statement, const BROWSER_VALUE *Value,
          EFI_BROWSER_ACTION_REQUEST *Request)
{
  *Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // Request is already set to none at this point, so a caller that ignores EFI_UNSUPPORTED still
  // reads a valid request.
  if (Level->ConfigAccess == NULL || !IsCallbackQuestion (Statement)) {
    return EFI_UNSUPPORTED;
  }
  BROWSER_VALUE Current = {};
  EFI_STATUS    Status  = Value != NULL ? EFI_SUCCESS : BrowserGetValue (Level, Statement, &Current);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  const BROWSER_VALUE *Given = Value != NULL ? Value : &Current;
  EFI_IFR_TYPE_VALUE   Raw;
  // The whole union is cleared, not just the member in use, since it is later compared byte for
  // byte to find out whether the driver changed the value.
  ZeroMem (&Raw, sizeof (Raw));
  UINT8  Type  = Statement->ValueType;
  UINT8 *Array = NULL;
  if (Type == EFI_IFR_TYPE_STRING && Statement->Operand == EFI_IFR_PASSWORD_OP &&
      (Action == EFI_BROWSER_ACTION_FORM_OPEN || Action == EFI_BROWSER_ACTION_FORM_CLOSE ||
       Action == EFI_BROWSER_ACTION_RETRIEVE)) {
    // A stored password is never copied into the database: form open, close and retrieve get no
    // string (the driver holds the password; only what the user types is handed on).
  } else if (Type == EFI_IFR_TYPE_STRING) {
    // The text goes to the driver as a string of the form set's list.
    CHAR16 *Text = (CHAR16 *)AllocateZeroPool ((UINTN)Given->BufferLen + sizeof (CHAR16));
    if (Text != NULL && Given->Buffer != NULL) {
      CopyMem (Text, Given->Buffer, Given->BufferLen);
    }
    // An empty text gets no new string (string 0): U-Boot's database aborts on removing a list
    // that was given a new empty string.
    BOOLEAN Empty = Text == NULL || Text[0] == 0;
    Raw.string    = Empty && Given->Value.string == 0 ? 0 : HiiStoreString (Level->HiiHandle, Given->Value.string, Text);
    FreePool (Text);
  } else if (Type == EFI_IFR_TYPE_BUFFER) {
    // Ordered lists: the array itself, which may be longer than the value union.
    UINTN Size = Given->BufferLen > sizeof (EFI_IFR_TYPE_VALUE) ? Given->BufferLen : sizeof (EFI_IFR_TYPE_VALUE);
    Array      = (UINT8 *)AllocateZeroPool (Size);
    if (Array == NULL) {
      BrowserFreeValue (&Current);
      return EFI_OUT_OF_RESOURCES;
    }
    if (Given->Buffer != NULL) {
      CopyMem (Array, Given->Buffer, Given->BufferLen);
    }
  } else if (Type == EFI_IFR_TYPE_ACTION && Statement->Operand == EFI_IFR_ACTION_OP &&
             Statement->OpCode->Length >= 15) {
    // An action question has no stored value to hand over. The driver gets the string id that
    // follows the 13 bytes of op-code and question header, and an op-code shorter than 15 bytes
    // does not contain one, so Raw stays zero.
    CopyMem (&Raw.string, (const UINT8 *)Statement->OpCode + 13, sizeof (UINT16));
  } else {
    CopyMem (&Raw, &Given->Value, sizeof (Raw));
  }
  EFI_BROWSER_ACTION_REQUEST Asked = EFI_BROWSER_ACTION_REQUEST_NONE;
  Status   = Level->ConfigAccess->Callback (Level->ConfigAccess, Action, Statement->QuestionId, Type,
                                            Array != NULL ? (EFI_IFR_TYPE_VALUE *)Array : &Raw, &Asked);
  *Request = Asked;
  // Changes the driver makes to the value during other actions, such as CHANGING, are dropped.
  // Action and reference questions are left out because what they pass is not a value to be
  // stored.
  if (!EFI_ERROR (Status) && (Action == EFI_BROWSER_ACTION_RETRIEVE || Action == EFI_BROWSER_ACTION_CHANGED) &&
      Type != EFI_IFR_TYPE_ACTION && Type != EFI_IFR_TYPE_REF) {
    BROWSER_VALUE Back = {};
    if (!EFI_ERROR (BrowserGetValue (Level, Statement, &Back))) {
      if (Type == EFI_IFR_TYPE_BUFFER) {
        if (Back.Buffer != NULL && Array != NULL && CompareMem (Back.Buffer, Array, Back.BufferLen) != 0) {
          CopyMem (Back.Buffer, Array, Back.BufferLen);
          BrowserSetValue (Level, Statement, &Back);
        }
      } else if (Type == EFI_IFR_TYPE_STRING) {
        CHAR16 *Text = Raw.string == 0 ? NULL : HiiFetchString (Level->HiiHandle, Raw.string);
        if (Text != NULL && Back.Buffer != NULL) {
          // Clearing first keeps the tail of a longer old text from showing behind a shorter new
          // one. The copy is cut at the question's size: six characters are 12 bytes, and with a
          // BufferLen of 8 the first four are kept.
          ZeroMem (Back.Buffer, Back.BufferLen);
          UINTN Bytes = StrSize (Text) - sizeof (CHAR16);
          CopyMem (Back.Buffer, Text, Bytes < Back.BufferLen ? Bytes : Back.BufferLen);
          Back.Value.string = Raw.string;
          BrowserSetValue (Level, Statement, &Back);
        }
        FreePool (Text);
      } else if (CompareMem (&Back.Value, &Raw, sizeof (Raw)) != 0) {
        CopyMem (&Back.Value, &Raw, sizeof (Raw));
        BrowserSetValue (Level, Statement, &Back);
      }
      BrowserFreeValue (&Back);
    }
  }
  // This has to come after the read-back above, which still needs the text behind the string id.
  if (Statement->Operand == EFI_IFR_PASSWORD_OP) {
    ForgetTypedPassword (Level, Raw.string);
  }
  FreePool (Array);
  BrowserFreeValue (&Current);
  return Status;
}

// Calls Action for every callback question of the current form, suppressed ones included, over
// a snapshot taken first (the form read now stays as it is until the form set is read again).
// The action requests they give are ignored, as open, close and retrieve cannot act on them.
VOID
CallForm (BROWSER_LEVEL *Level, EFI_BROWSER_ACTION Action)
{
  BROWSER_FORM *Form = CurrentForm (Level);
  if (Form == NULL || Level->ConfigAccess == NULL) {
    return;
  }
  // Two passes, one to count and one to fill. A form without callback questions gives a count of 0
  // and returns below without an allocation.
  UINTN Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
       Link             = GetNextNode (&Form->Statements, Link)) {
    Count += IsCallbackQuestion (BASE_CR (Link, BROWSER_STATEMENT, Link)) ? 1 : 0;
  }
  BROWSER_STATEMENT **Snapshot = Count == 0 ? NULL : (BROWSER_STATEMENT **)AllocatePool (Count * sizeof (BROWSER_STATEMENT *));
  if (Snapshot == NULL) {
    return;
  }
  UINTN Index = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
       Link             = GetNextNode (&Form->Statements, Link)) {
    BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
    if (IsCallbackQuestion (Statement)) {
      Snapshot[Index++] = Statement;
    }
  }
  BROWSER_FORMSET *FormSet = Level->FormSet;
  // The snapshot points at statements of the form set it was taken from. If a callback leads to
  // that form set being replaced, those pointers are dead, so the loop stops and the remaining
  // questions are not called.
  for (Index = 0; Index < Count && Level->FormSet == FormSet; Index++) {
    EFI_BROWSER_ACTION_REQUEST Ignored;
    CallBack (Level, Action, Snapshot[Index], NULL, &Ignored);
  }
  FreePool (Snapshot);
}

// Entering the current form: form open, one fresh read of the form set, retrieve.
VOID
OpenForm (BROWSER_LEVEL *Level)
{
  CallForm (Level, EFI_BROWSER_ACTION_FORM_OPEN);
  EFI_GUID Guid = Level->FormSet->Guid;
  EFI_STATUS Status = ParseLevel (Level, &Guid);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "browser: the form set cannot be read again: %r\n", Status));
  }
  if (CurrentForm (Level) != NULL) {
    CallForm (Level, EFI_BROWSER_ACTION_RETRIEVE);
  }
}

// ---- Statuses ------------------------------------------------------------------------------

VOID
SetStatus (SESSION *Session, UINT32 Status, const UINT8 *OpCode)
{
  Session->Status       = Status;
  Session->StatusOpCode = OpCode;
}

// The first check of Operand over the questions of Form (NULL: every form) that holds.
const BROWSER_CHECK *
FailingCheck (BROWSER_LEVEL *Level, BROWSER_FORM *Only, BROWSER_STATEMENT *Question, UINT8 Operand)
{
  for (LIST_ENTRY *FormLink = GetFirstNode (&Level->FormSet->Forms); !IsNull (&Level->FormSet->Forms, FormLink);
       FormLink             = GetNextNode (&Level->FormSet->Forms, FormLink)) {
    BROWSER_FORM *Form = BASE_CR (FormLink, BROWSER_FORM, Link);
    if (Only != NULL && Form != Only) {
      continue;
    }
    for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
         Link             = GetNextNode (&Form->Statements, Link)) {
      BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
      if (Question != NULL && Statement != Question) {
        continue;
      }
      if (BrowserConditionHolds (Level, &Statement->Conditions, BrowserSuppressIf) ||
          BrowserConditionHolds (Level, &Statement->Conditions, BrowserDisableIf)) {
        continue;   // a hidden question is not checked
      }
      for (LIST_ENTRY *Item = GetFirstNode (&Statement->Checks); !IsNull (&Statement->Checks, Item);
           Item             = GetNextNode (&Statement->Checks, Item)) {
        BROWSER_CHECK *Check = BASE_CR (Item, BROWSER_CHECK, Link);
        BOOLEAN        Holds = FALSE;
        // An expression that cannot be evaluated counts as not holding, so it does not block the
        // user.
        if (Check->Operand == Operand && !EFI_ERROR (BrowserEvaluate (Level, Statement, &Check->Expression, &Holds)) &&
            Holds) {
          return Check;
        }
      }
    }
  }
  return NULL;
}

// Submits Form's storages (NULL: the level's); a no-submit-if that holds or a driver that refuses
// leaves a status and gives FALSE.
BOOLEAN
SubmitLevel (SESSION *Session, BROWSER_LEVEL *Level, BROWSER_FORM *Form)
{
  const BROWSER_CHECK *Check = FailingCheck (Level, Form, NULL, EFI_IFR_NO_SUBMIT_IF_OP);
  // A check that carries its own error text gets the status for that text; one without gets the
  // general status. Both pass the op-code on for the display record.
  if (Check != NULL) {
    SetStatus (Session, Check->Error != 0 ? DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF : DISPLAY_BROWSER_STATUS_NO_SUBMIT_IF_CHECK_FAILED,
               Check->OpCode);
    return FALSE;
  }
  EFI_STATUS Status = BrowserSubmit (Level, Form);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "browser: submit failed: %r\n", Status));
    SetStatus (Session, DISPLAY_BROWSER_STATUS_SAVE_FAILED, NULL);
    return FALSE;
  }
  return TRUE;
}

// What an action request of a callback makes of the session.
SESSION_STEP
CarryOutRequest (SESSION *Session, EFI_BROWSER_ACTION_REQUEST Request)
{
  BROWSER_LEVEL *Level = Session->Level;
  BROWSER_FORM  *Form  = CurrentForm (Level);
  switch (Request) {
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      gBrowserResetRequired = TRUE;
      Session->Request      = EFI_BROWSER_ACTION_REQUEST_RESET;
      return StepLeaveSession;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
      return SubmitLevel (Session, Level, NULL) ? StepLeaveLevel : StepStay;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
      BrowserDiscard (Level, NULL);
      return StepLeaveLevel;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
      return SubmitLevel (Session, Level, Form) ? StepLeaveForm : StepStay;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      BrowserDiscard (Level, Form);
      return StepLeaveForm;
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
      // The result is not needed for the step, as apply stays on the form either way. A refusal
      // reaches the user through the status that SubmitLevel sets.
      SubmitLevel (Session, Level, Form);
      return StepStay;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      BrowserDiscard (Level, Form);
      return StepStay;
    default:
      return StepStay;
  }
}

// ---- Value changes -------------------------------------------------------------------------

BOOLEAN
CallbackFailed (EFI_STATUS Status)
{
  return EFI_ERROR (Status) && Status != EFI_UNSUPPORTED;
}

// Moves the value's sign bit to bit 63 and shifts it back down. With Width 1 the shift is 56 and
// 0xFE becomes -2. Width must be 1 to 8, which NumericInRange ensures, since a width of 0 would
// shift by 64.
INT64
SignExtend (UINT64 Value, UINTN Width)
{
  UINTN Shift = 64 - 8 * Width;
  return Shift == 0 ? (INT64)Value : (INT64)(Value << Shift) >> Shift;
}

// TRUE when a numeric answer lies within its question's minimum and maximum (signed for a
// question shown as a signed number); other questions are not checked here.
BOOLEAN
NumericInRange (const BROWSER_STATEMENT *Statement, const BROWSER_VALUE *Value)
{
  if (Statement->Operand != EFI_IFR_NUMERIC_OP || Statement->StorageWidth == 0 || Statement->StorageWidth > 8) {
    return TRUE;
  }
  UINTN  Width = Statement->StorageWidth;
  // Width 2 gives 0xFFFF. Width 8 needs its own case because shifting a 64-bit value by 64 is
  // undefined.
  UINT64 Mask  = Width == 8 ? MAX_UINT64 : (((UINT64)1 << (8 * Width)) - 1);
  UINT64 Raw   = 0;
  CopyMem (&Raw, &Value->Value, Width);
  Raw &= Mask;
  // The display bits of the flags byte decide how the same bytes are compared. For one byte with
  // minimum 0xF6 and maximum 0x0A, an answer of 0xFB is -5 between -10 and 10 and is accepted; an
  // unsigned comparison would reject it.
  if ((((const UINT8 *)Statement->OpCode)[13] & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_INT_DEC) {
    INT64 Number = SignExtend (Raw, Width);
    return Number >= SignExtend (Statement->Minimum & Mask, Width) && Number <= SignExtend (Statement->Maximum & Mask, Width);
  }
  return Raw >= (Statement->Minimum & Mask) && Raw <= (Statement->Maximum & Mask);
}

// Takes a new value through range check, CHANGING, storing, inconsistent-if, CHANGED and
// warning-if, in that order. Up to CHANGED, a refusal leaves or restores the old value in the edit
// buffer. New is borrowed and stays the caller's to free.
SESSION_STEP
ChangeValue (SESSION *Session, BROWSER_STATEMENT *Statement, const BROWSER_VALUE *New)
{
  BROWSER_LEVEL *Level = Session->Level;
  BROWSER_VALUE  Old   = {};
  if (!NumericInRange (Statement, New)) {
    DEBUG ((DEBUG_WARN, "browser: question %u: the answer is outside its range\n", Statement->QuestionId));
    return StepStay;   // nothing outside the question's limits reaches its storage
  }
  // The old value is fetched before anything is changed, because both later refusals put it back.
  if (EFI_ERROR (BrowserGetValue (Level, Statement, &Old))) {
    return StepStay;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  SESSION_STEP               Step    = StepStay;
  if (CallbackFailed (CallBack (Level, EFI_BROWSER_ACTION_CHANGING, Statement, New, &Request))) {
    BrowserFreeValue (&Old);
    return StepStay;   // the driver refused the value
  }
  // The value is stored before the check because conditions are evaluated against the level's
  // current values. The driver's CHANGED callback likewise reads the stored value.
  BrowserSetValue (Level, Statement, New);
  const BROWSER_CHECK *Check = FailingCheck (Level, NULL, Statement, EFI_IFR_INCONSISTENT_IF_OP);
  if (Check != NULL) {
    BrowserSetValue (Level, Statement, &Old);
    SetStatus (Session, DISPLAY_BROWSER_STATUS_INCONSISTENT_IF, Check->OpCode);
    BrowserFreeValue (&Old);
    return StepStay;
  }
  EFI_BROWSER_ACTION_REQUEST Changed = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (CallbackFailed (CallBack (Level, EFI_BROWSER_ACTION_CHANGED, Statement, NULL, &Changed))) {
    BrowserSetValue (Level, Statement, &Old);   // the driver's field check refused it
    BrowserFreeValue (&Old);
    return StepStay;
  }
  // A warning does not undo the change; it only leaves a message for the next pass.
  Check = FailingCheck (Level, NULL, Statement, EFI_IFR_WARNING_IF_OP);
  if (Check != NULL) {
    SetStatus (Session, DISPLAY_BROWSER_STATUS_WARNING_IF, Check->OpCode);
  }
  BrowserFreeValue (&Old);
  // A request made during CHANGING wins over one made during CHANGED. If CHANGING asked for a
  // submit and CHANGED for an exit, the submit is carried out.
  Step = CarryOutRequest (Session, Request != EFI_BROWSER_ACTION_REQUEST_NONE ? Request : Changed);
  return Step;
}

// ---- Navigation ----------------------------------------------------------------------------

EFI_STATUS
EnterLevel (SESSION *Session, EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId)
{
  // The limit counts the levels of one session, so with 16 open the next one is refused. A nested
  // SendForm has a session of its own and starts again at 0.
  if (Session->LevelCount >= kMaxLevels) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS     Status = EFI_SUCCESS;
  BROWSER_LEVEL *Level  = OpenLevel (Handle, FormSetGuid, &Status);
  if (Level == NULL) {
    return Status;
  }
  BROWSER_FORM *Form = BrowserFindForm (Level->FormSet, FormId);
  if (Form == NULL) {
    FreeLevel (Level);
    return EFI_NOT_FOUND;
  }
  // The id comes from the form that was found, not from the argument, so CurrentForm will find the
  // same form again.
  Level->History[0]   = Form->FormId;
  Level->HistoryCount = 1;
  Level->Outer        = Session->Level;
  Session->Level      = Level;
  Session->LevelCount++;
  // Set before OpenForm because the driver's FORM_OPEN and RETRIEVE callbacks may call
  // BrowserCallback, which must reach this level's storages.
  gBrowserInnermost = Level;
  OpenForm (Level);
  return EFI_SUCCESS;
}

VOID ReconnectIfNeeded (SESSION *Session);

// Frees the innermost level and makes the outer one current. The reconnect comes first because its
// messages are shown over the form being left, and FORM_CLOSE runs while gBrowserInnermost still
// names this level. Level is freed here, so callers must read Session->Level again.
VOID
LeaveLevel (SESSION *Session)
{
  BROWSER_LEVEL *Level = Session->Level;
  ReconnectIfNeeded (Session);
  CallForm (Level, EFI_BROWSER_ACTION_FORM_CLOSE);
  Session->Level = Level->Outer;
  Session->LevelCount--;
  gBrowserInnermost = Session->Level;
  FreeLevel (Level);
  if (Session->Level != NULL) {
    // Form packages may have changed while the inner level was on top, so the outer form set is
    // brought up to date before it is shown.
    RefreshLevel (Session->Level);
  }
}

// The HII handle whose list holds FormSetGuid and whose driver handle has DevicePath (NULL: any).
EFI_HII_HANDLE
FindFormSetHandle (const EFI_GUID *FormSetGuid, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HII_HANDLE Preferred)
{
  // The referring form set's own package list is tried first, so a form set with the same GUID in
  // another list does not take its place.
  if (DevicePath == NULL && Preferred != NULL && HandleHasFormSet (Preferred, FormSetGuid)) {
    return Preferred;
  }
  EFI_HII_HANDLE *Handles = HiiListAllHandles ();
  EFI_HII_HANDLE  Found   = NULL;
  for (UINTN Index = 0; Handles != NULL && Handles[Index] != NULL && Found == NULL; Index++) {
    if (DevicePath != NULL) {
      EFI_HANDLE Driver = NULL;
      VOID      *Path   = NULL;
      if (EFI_ERROR (gHiiDatabase->GetPackageListHandle (gHiiDatabase, Handles[Index], &Driver)) || Driver == NULL ||
          EFI_ERROR (gBS->HandleProtocol (Driver, &gEfiDevicePathProtocolGuid, &Path)) || Path == NULL) {
        continue;
      }
      UINTN Size = GetDevicePathSize (DevicePath);
      // Sizes are compared first, so CompareMem does not read beyond the shorter path.
      if (GetDevicePathSize ((EFI_DEVICE_PATH_PROTOCOL *)Path) != Size || CompareMem (Path, DevicePath, Size) != 0) {
        continue;
      }
    }
    if (HandleHasFormSet (Handles[Index], FormSetGuid)) {
      Found = Handles[Index];
    }
  }
  FreePool (Handles);
  return Found;
}

// Op: a copy of the REF op-code (the form set it came from may have been parsed again since).
SESSION_STEP
FollowReference (SESSION *Session, const UINT8 *Op)
{
  BROWSER_LEVEL *Level  = Session->Level;
  // The top bit of the length byte is the scope flag and is masked off.
  UINTN          Length = Op[1] & 0x7F;
  if (Length < 15) {
    return StepStay;   // a reference through its stored value is not followed
  }
  // Ids are little-endian and are put together from bytes: 0x34 followed by 0x12 gives form
  // 0x1234.
  EFI_FORM_ID FormId = (EFI_FORM_ID)(Op[13] | (Op[14] << 8));
  EFI_GUID    Guid;
  ZeroMem (&Guid, sizeof (Guid));
  if (Length >= 33) {
    CopyMem (&Guid, Op + 17, sizeof (Guid));
  }
  EFI_STRING_ID PathId = Length >= 35 ? (EFI_STRING_ID)(Op[33] | (Op[34] << 8)) : 0;

  if (PathId != 0) {
    CHAR16 *Text = HiiFetchString (Level->HiiHandle, PathId);
    EFI_DEVICE_PATH_PROTOCOL *Path = Text == NULL ? NULL : DevicePathFromText (Text);
    FreePool (Text);
    EFI_HII_HANDLE Handle = Path == NULL ? NULL
                                         : FindFormSetHandle (IsZeroGuid (&Guid) ? NULL : &Guid, Path, NULL);
    FreePool (Path);
    if (Handle == NULL || EFI_ERROR (EnterLevel (Session, Handle, IsZeroGuid (&Guid) ? NULL : &Guid, FormId))) {
      SetStatus (Session, DISPLAY_BROWSER_STATUS_DEVICE_PATH_GOTO_FAILED, NULL);
    }
    // The step is to stay even on success, as EnterLevel has already opened the new form and
    // Session->Level now names its level.
    return StepStay;
  }
  if (!IsZeroGuid (&Guid) && !CompareGuid (&Guid, &Level->FormSet->Guid)) {
    EFI_HII_HANDLE Handle = FindFormSetHandle (&Guid, NULL, Level->HiiHandle);
    if (Handle == NULL || EFI_ERROR (EnterLevel (Session, Handle, &Guid, FormId))) {
      SetStatus (Session, DISPLAY_BROWSER_STATUS_FORM_NOT_FOUND, NULL);
    }
    return StepStay;
  }
  BROWSER_FORM *Target = FormId == 0 ? NULL : BrowserFindForm (Level->FormSet, FormId);
  if (Target == NULL) {
    SetStatus (Session, DISPLAY_BROWSER_STATUS_FORM_NOT_FOUND, NULL);
    return StepStay;
  }
  if (BrowserConditionHolds (Level, &Target->Conditions, BrowserSuppressIf)) {
    SetStatus (Session, DISPLAY_BROWSER_STATUS_FORM_SUPPRESSED, NULL);
    return StepStay;
  }
  if (Target == CurrentForm (Level)) {
    return StepRefresh;   // the same form: shown afresh, no new history entry
  }
  if (Level->HistoryCount >= sizeof (Level->History) / sizeof (Level->History[0])) {
    return StepStay;
  }
  // FORM_CLOSE goes to the form being left, so it must run before the history grows and
  // CurrentForm changes. RunSession opens the new form when it carries out StepReopen.
  CallForm (Level, EFI_BROWSER_ACTION_FORM_CLOSE);
  // An earlier visit at this history depth may have left a mark for some other form. It is cleared
  // so that the new form starts without a highlight.
  ZeroMem (&Level->Highlights[Level->HistoryCount], sizeof (BROWSER_MARK));
  Level->History[Level->HistoryCount++] = Target->FormId;
  return StepReopen;
}

// ---- The records the engine reads ------------------------------------------------------------

struct DISPLAY_ARENA {
  DISPLAY_FORM_DATA  Form;
  LIST_ENTRY         Blocks;   // every record allocated for this call
  DISPLAY_STATEMENT *StatusStatement;
};

struct BLOCK {
  LIST_ENTRY Link;
  UINT8     *Extra;   // a value buffer of the record, or NULL
};

// Puts a BLOCK header in front of the returned memory and links it into the arena. Callers get
// zeroed memory that must not be passed to FreePool; ArenaFree releases it. Records of a
// half-built form are freed the same way, so builders can simply return on failure.
VOID *
ArenaAllocate (DISPLAY_ARENA *Arena, UINTN Size)
{
  BLOCK *Block = (BLOCK *)AllocateZeroPool (sizeof (BLOCK) + Size);
  if (Block == NULL) {
    return NULL;
  }
  InsertTailList (&Arena->Blocks, &Block->Link);
  return Block + 1;
}

VOID
ArenaFree (DISPLAY_ARENA *Arena)
{
  while (!IsListEmpty (&Arena->Blocks)) {
    BLOCK *Block = BASE_CR (GetFirstNode (&Arena->Blocks), BLOCK, Link);
    RemoveEntryList (&Block->Link);
    FreePool (Block);
  }
}

// Statement may be NULL for records that only carry an op-code, such as the form set's own or the
// one behind a status. HandleAnswer and CheckPassword turn such records away by their NULL
// BrowserContext.
DISPLAY_STATEMENT *
NewDisplayStatement (DISPLAY_ARENA *Arena, const EFI_IFR_OP_HEADER *OpCode, BROWSER_STATEMENT *Statement)
{
  DISPLAY_STATEMENT *Record = (DISPLAY_STATEMENT *)ArenaAllocate (Arena, sizeof (DISPLAY_STATEMENT));
  if (Record == NULL) {
    return NULL;
  }
  Record->Signature      = DISPLAY_STATEMENT_SIGNATURE;
  Record->OpCode         = (EFI_IFR_OP_HEADER *)OpCode;
  Record->BrowserContext = Statement;
  InitializeListHead (&Record->NestStatementList);
  InitializeListHead (&Record->OptionListHead);
  return Record;
}

EFI_STATUS EFIAPI CheckPassword (DISPLAY_FORM_DATA *Form, DISPLAY_STATEMENT *Statement, CHAR16 *Password);

SESSION *mPasswordSession = NULL;   // the session whose form is being shown

// Copies a statement's value, attributes and visible options into its record. The value buffer is
// copied into the arena, so the engine does not hold a pointer into the browser's own value, which
// is freed here.
EFI_STATUS
FillStatement (DISPLAY_ARENA *Arena, BROWSER_LEVEL *Level, BROWSER_STATEMENT *Statement, DISPLAY_STATEMENT *Record)
{
  // Statements that are not questions keep this zeroed value.
  BROWSER_VALUE Value = {};
  if (Statement->IsQuestion) {
    EFI_STATUS Status = BrowserGetValue (Level, Statement, &Value);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  Record->CurrentValue.Type = Statement->ValueType;
  CopyMem (&Record->CurrentValue.Value, &Value.Value, sizeof (Value.Value));
  if (Value.Buffer != NULL) {
    // Room beyond the value: the engine copies "length + 2" bytes of strings.
    UINT8 *Buffer = (UINT8 *)ArenaAllocate (Arena, (UINTN)Value.BufferLen + 4);
    if (Buffer == NULL) {
      BrowserFreeValue (&Value);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (Buffer, Value.Buffer, Value.BufferLen);
    Record->CurrentValue.Buffer    = Buffer;
    Record->CurrentValue.BufferLen = Value.BufferLen;
  }
  BrowserFreeValue (&Value);
  if (BrowserConditionHolds (Level, &Statement->Conditions, BrowserGrayOutIf)) {
    Record->Attribute |= DISPLAY_STATEMENT_GRAYOUT;
  }
  if ((Statement->QuestionFlags & EFI_IFR_FLAG_READ_ONLY) != 0) {
    Record->Attribute |= DISPLAY_STATEMENT_READ_ONLY;
  }
  if (Statement->Operand == EFI_IFR_PASSWORD_OP) {
    Record->PasswordCheck = CheckPassword;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&Statement->Options); !IsNull (&Statement->Options, Link);
       Link             = GetNextNode (&Statement->Options, Link)) {
    BROWSER_OPTION *Option = BASE_CR (Link, BROWSER_OPTION, Link);
    // Hidden options get no record at all, so the engine cannot offer them. The same test for
    // whole statements is made in BuildForm, before this method is called.
    if (BrowserConditionHolds (Level, &Option->Conditions, BrowserSuppressIf) ||
        BrowserConditionHolds (Level, &Option->Conditions, BrowserDisableIf)) {
      continue;
    }
    DISPLAY_OPTION *Display = (DISPLAY_OPTION *)ArenaAllocate (Arena, sizeof (DISPLAY_OPTION));
    if (Display == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Display->Signature    = DISPLAY_OPTION_SIGNATURE;
    Display->OptionOpCode = (EFI_IFR_ONE_OF_OPTION *)Option->OpCode;
    InsertTailList (&Record->OptionListHead, &Display->Link);
  }
  return EFI_SUCCESS;
}

// A mark holds no pointer, since the statement it was made from may have been freed by a parse.
// Questions are recognized by id, which still fits when statements are added above them; others
// are recognized by their index.
BOOLEAN
MarkNames (const BROWSER_MARK *Mark, const BROWSER_STATEMENT *Statement)
{
  if (!Mark->Valid || Statement->Operand != Mark->Operand) {
    return FALSE;
  }
  return Mark->QuestionId != 0 ? Statement->QuestionId == Mark->QuestionId : Statement->Index == Mark->Index;
}

VOID
SetMark (BROWSER_LEVEL *Level, const BROWSER_STATEMENT *Statement)
{
  if (Level->HistoryCount == 0) {
    return;
  }
  BROWSER_MARK *Mark = &Level->Highlights[Level->HistoryCount - 1];
  Mark->Valid        = TRUE;
  Mark->Operand      = Statement->Operand;
  Mark->QuestionId   = Statement->IsQuestion ? Statement->QuestionId : 0;
  Mark->Index        = Statement->Index;
}

// Walks up through all enclosing statements, so an entry inside a suppressed subtitle is hidden
// even if its own conditions do not hold.
BOOLEAN
StatementHidden (BROWSER_LEVEL *Level, BROWSER_STATEMENT *Statement)
{
  for (BROWSER_STATEMENT *Item = Statement; Item != NULL; Item = Item->Parent) {
    if (BrowserConditionHolds (Level, &Item->Conditions, BrowserSuppressIf) ||
        BrowserConditionHolds (Level, &Item->Conditions, BrowserDisableIf)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Builds the form record of the current form; the status and its op-code go in too.
EFI_STATUS
BuildForm (SESSION *Session, DISPLAY_ARENA *Arena)
{
  BROWSER_LEVEL     *Level = Session->Level;
  BROWSER_FORM      *Form  = CurrentForm (Level);
  DISPLAY_FORM_DATA *Data  = &Arena->Form;
  ZeroMem (Data, sizeof (*Data));
  Data->Signature = DISPLAY_FORM_DATA_SIGNATURE;
  InitializeListHead (&Data->StatementListHead);
  InitializeListHead (&Data->StatementListOSF);
  InitializeListHead (&Data->HotKeyListHead);
  Data->ScreenDimensions   = (EFI_SCREEN_DESCRIPTOR *)Session->Screen;
  Data->FormSetGuid        = Level->FormSet->Guid;
  Data->HiiHandle          = Level->HiiHandle;
  Data->FormId             = Form->FormId;
  Data->FormTitle          = Form->Title;
  Data->Attribute          = (Form->Locked ? (UINT32)DISPLAY_FORM_LOCKED : 0U) | (Form->Modal ? (UINT32)DISPLAY_FORM_MODAL : 0U);
  Data->ModalForm          = Form->Modal;
  Data->SettingChangedFlag = BrowserLevelChanged (Level, NULL);

  DISPLAY_STATEMENT *Set = NewDisplayStatement (Arena, Level->FormSet->FormSetOpCode, NULL);
  if (Set == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The form set's op-code leads this list, followed by the form set's GUID op-codes in their own
  // order.
  InsertTailList (&Data->StatementListOSF, &Set->DisplayLink);
  for (LIST_ENTRY *Link = GetFirstNode (&Level->FormSet->GuidOpCodes); !IsNull (&Level->FormSet->GuidOpCodes, Link);
       Link             = GetNextNode (&Level->FormSet->GuidOpCodes, Link)) {
    BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
    DISPLAY_STATEMENT *Record    = NewDisplayStatement (Arena, Statement->OpCode, Statement);
    if (Record == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    InsertTailList (&Data->StatementListOSF, &Record->DisplayLink);
  }

  const BROWSER_MARK *Mark = &Level->Highlights[Level->HistoryCount - 1];
  DISPLAY_STATEMENT *Subtitles[kBrowserMaxScopeDepth] = {};
  for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
       Link             = GetNextNode (&Form->Statements, Link)) {
    BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
    if (StatementHidden (Level, Statement)) {
      continue;
    }
    DISPLAY_STATEMENT *Record = NewDisplayStatement (Arena, Statement->OpCode, Statement);
    if (Record == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS Status = FillStatement (Arena, Level, Statement, Record);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    // Statements inside a subtitle's scope go in its nested list.
    DISPLAY_STATEMENT *Parent = NULL;
    for (UINTN Index = 0; Index < kBrowserMaxScopeDepth && Subtitles[Index] != NULL && Parent == NULL; Index++) {
      // A parent subtitle stands before its children in the statement list, so its record already
      // exists here. Top-level statements have a NULL Parent, which matches no recorded subtitle,
      // and they go into the main list.
      if ((BROWSER_STATEMENT *)Subtitles[Index]->BrowserContext == Statement->Parent) {
        Parent = Subtitles[Index];
      }
    }
    InsertTailList (Parent != NULL ? &Parent->NestStatementList : &Data->StatementListHead, &Record->DisplayLink);
    if (Data->HighLightedStatement == NULL && MarkNames (Mark, Statement)) {
      Data->HighLightedStatement = Record;   // the engine keeps its highlight there
    }
    if (Statement->Operand == EFI_IFR_SUBTITLE_OP && Statement->OpCode->Scope != 0) {
      for (UINTN Index = 0; Index < kBrowserMaxScopeDepth; Index++) {
        if (Subtitles[Index] == NULL) {
          Subtitles[Index] = Record;
          break;
        }
      }
    }
  }

  for (LIST_ENTRY *Link = GetFirstNode (&gBrowserHotKeys); !IsNull (&gBrowserHotKeys, Link);
       Link             = GetNextNode (&gBrowserHotKeys, Link)) {
    BROWSER_HOT_KEY *Key    = BASE_CR (Link, BROWSER_HOT_KEY, Link);
    DISPLAY_HOT_KEY *Record = (DISPLAY_HOT_KEY *)ArenaAllocate (Arena, sizeof (DISPLAY_HOT_KEY));
    if (Record == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Record->Signature  = DISPLAY_HOT_KEY_SIGNATURE;
    // Key data and help text are borrowed from the registration, not copied into the arena.
    Record->KeyData    = &Key->Key;
    Record->Action     = Key->Action;
    Record->DefaultId  = Key->DefaultId;
    Record->HelpString = Key->Help;
    InsertTailList (&Data->HotKeyListHead, &Record->Link);
  }

  if (Session->Status != DISPLAY_BROWSER_STATUS_NONE) {
    Data->BrowserStatus        = Session->Status;
    Data->ErrorString          = Session->StatusText;
    // While a status is shown this field does not mark a position but carries the op-code behind
    // the message, or NULL when there is none. The user's own highlight is still in the level's
    // mark and returns on the next pass.
    Data->HighLightedStatement = NULL;
    if (Session->StatusOpCode != NULL) {
      Data->HighLightedStatement = NewDisplayStatement (Arena, (const EFI_IFR_OP_HEADER *)Session->StatusOpCode, NULL);
    }
  }
  return EFI_SUCCESS;
}

// The browser's password check: the question's driver decides through its callback.
EFI_STATUS EFIAPI
CheckPassword (DISPLAY_FORM_DATA *Form, DISPLAY_STATEMENT *Statement, CHAR16 *Password)
{
  SESSION *Session = mPasswordSession;
  if (Session == NULL || Statement == NULL || Statement->BrowserContext == NULL) {
    return EFI_UNSUPPORTED;
  }
  BROWSER_LEVEL     *Level    = Session->Level;
  BROWSER_STATEMENT *Question = (BROWSER_STATEMENT *)Statement->BrowserContext;
  if (Level->ConfigAccess == NULL || !IsCallbackQuestion (Question)) {
    return EFI_UNSUPPORTED;
  }
  EFI_IFR_TYPE_VALUE Raw;
  ZeroMem (&Raw, sizeof (Raw));
  if (Password != NULL) {
    Raw.string = HiiStoreString (Level->HiiHandle, 0, Password);
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = Level->ConfigAccess->Callback (Level->ConfigAccess, EFI_BROWSER_ACTION_CHANGING,
                                                     Question->QuestionId, EFI_IFR_TYPE_STRING, &Raw, &Request);
  // The text is blanked whether the driver accepted the password or not.
  ForgetTypedPassword (Level, Raw.string);
  return Status;
}

// ---- One interaction -------------------------------------------------------------------------

// Shows Status over the current form at once; the action the popup answered (0 for none).
UINT32
ShowStatus (SESSION *Session, UINT32 Status)
{
  if (CurrentForm (Session->Level) == NULL) {
    return 0;
  }
  DISPLAY_ARENA *Arena = (DISPLAY_ARENA *)AllocateZeroPool (sizeof (DISPLAY_ARENA));
  if (Arena == NULL) {
    return 0;
  }
  InitializeListHead (&Arena->Blocks);
  SetStatus (Session, Status, NULL);
  DISPLAY_USER_INPUT Input;
  ZeroMem (&Input, sizeof (Input));
  if (!EFI_ERROR (BuildForm (Session, Arena))) {
    Session->Engine->DisplayForm (&Arena->Form, &Input);
  }
  // Cleared here so that RunSession does not show the same message a second time.
  SetStatus (Session, DISPLAY_BROWSER_STATUS_NONE, NULL);
  ArenaFree (Arena);
  FreePool (Arena);
  FreePool (Input.InputValue.Buffer);
  return Input.Action;
}

// Leaving a level whose submitted changes need the driver reconnected: the engine says so,
// then the driver's controller is disconnected and connected again.
VOID
ReconnectIfNeeded (SESSION *Session)
{
  BROWSER_LEVEL *Level = Session->Level;
  if (!Level->ReconnectPending || Level->DriverHandle == NULL) {
    return;
  }
  // Cleared before the message and the reconnect, so one submit leads to one reconnect attempt.
  Level->ReconnectPending = FALSE;
  ShowStatus (Session, DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED);
  EFI_STATUS Status = gBS->DisconnectController (Level->DriverHandle, NULL, NULL);
  if (!EFI_ERROR (Status)) {
    Status = gBS->ConnectController (Level->DriverHandle, NULL, NULL, TRUE);
    Status = Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;   // nothing to connect: nothing lost
  }
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "browser: reconnect failed: %r\n", Status));
    ShowStatus (Session, DISPLAY_BROWSER_STATUS_RECONNECT_FAILED);
  }
}

// Turns what the engine returned into a step. A nonzero Action comes from a key or popup and
// concerns the level; zero means that the user picked or edited the selected statement. Any
// Statement pointer is dead after RefreshLevel and is not used beyond it.
SESSION_STEP
HandleAnswer (SESSION *Session, DISPLAY_USER_INPUT *Input)
{
  BROWSER_LEVEL *Level  = Session->Level;
  UINT32         Action = Input->Action;
  // This action and the next are compared as whole values before the others are tested as bits.
  if (Action == DISPLAY_ACTION_FORM_EXIT) {
    return StepLeaveForm;
  }
  if (Action == DISPLAY_ACTION_NONE) {
    return StepStay;
  }
  if (Action != 0) {
    // Several bits may be set together, and the order gives them meaning. Discard goes before
    // defaults, so the loaded defaults are not thrown away, and submit follows, so they are saved.
    // Reset and exit come last, and a failed submit prevents both.
    if ((Action & DISPLAY_ACTION_DISCARD) != 0) {
      BrowserDiscard (Level, NULL);
    }
    if ((Action & DISPLAY_ACTION_DEFAULT) != 0) {
      BrowserLoadDefaults (Level, NULL, Input->DefaultId);
    }
    if ((Action & DISPLAY_ACTION_SUBMIT) != 0 && !SubmitLevel (Session, Level, NULL)) {
      return StepStay;
    }
    if ((Action & DISPLAY_ACTION_RESET) != 0) {
      gBrowserResetRequired = TRUE;
      Session->Request      = EFI_BROWSER_ACTION_REQUEST_RESET;
      return StepLeaveSession;
    }
    if ((Action & DISPLAY_ACTION_EXIT) != 0) {
      return StepLeaveLevel;
    }
    return StepStay;
  }
  DISPLAY_STATEMENT *Selected = Input->SelectedStatement;
  if (Selected == NULL || Selected->Signature != DISPLAY_STATEMENT_SIGNATURE || Selected->BrowserContext == NULL) {
    return StepStay;
  }
  BROWSER_STATEMENT         *Statement = (BROWSER_STATEMENT *)Selected->BrowserContext;
  EFI_BROWSER_ACTION_REQUEST Request   = EFI_BROWSER_ACTION_REQUEST_NONE;
  SetMark (Level, Statement);   // shown highlighted again, also on return from where it leads
  switch (Statement->Operand) {
    case EFI_IFR_ACTION_OP: {
      if (CallbackFailed (CallBack (Level, EFI_BROWSER_ACTION_CHANGING, Statement, NULL, &Request))) {
        return StepStay;
      }
      EFI_BROWSER_ACTION_REQUEST Changed = EFI_BROWSER_ACTION_REQUEST_NONE;
      CallBack (Level, EFI_BROWSER_ACTION_CHANGED, Statement, NULL, &Changed);
      // The callback may have rebuilt the form it sits on (Statement is freed by this).
      RefreshLevel (Level);
      return CarryOutRequest (Session, Request != EFI_BROWSER_ACTION_REQUEST_NONE ? Request : Changed);
    }
    case EFI_IFR_REF_OP: {
      if (CallbackFailed (CallBack (Level, EFI_BROWSER_ACTION_CHANGING, Statement, NULL, &Request))) {
        return StepStay;
      }
      if (Request != EFI_BROWSER_ACTION_REQUEST_NONE) {
        return CarryOutRequest (Session, Request);
      }
      // The callback may have rebuilt the target: the form set is parsed again, which frees
      // the statement, so the reference is read from a copy.
      UINT8 Reference[0x80] = {};
      CopyMem (Reference, Statement->OpCode, ((const UINT8 *)Statement->OpCode)[1] & 0x7F);
      RefreshLevel (Level);
      return FollowReference (Session, Reference);
    }
    case EFI_IFR_RESET_BUTTON_OP:
      BrowserLoadDefaults (Level, NULL, Statement->DefaultIdOfReset);
      return StepStay;
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_SUBTITLE_OP:
    case EFI_IFR_GUID_OP:
      return StepStay;
    default: {
      BROWSER_VALUE New = {};
      New.Type          = Statement->ValueType;
      CopyMem (&New.Value, &Input->InputValue.Value, sizeof (New.Value));
      if (Input->InputValue.Buffer != NULL) {
        // The buffer is borrowed from Input. RunSession frees it after this method returns, so New
        // must not be passed to BrowserFreeValue.
        New.Buffer    = Input->InputValue.Buffer;
        New.BufferLen = Input->InputValue.BufferLen;
      }
      SESSION_STEP Step = ChangeValue (Session, Statement, &New);
      RefreshLevel (Level);
      return Step;
    }
  }
}

// Leaving the innermost form set with Esc: unsaved changes are confirmed first. FALSE: stay.
BOOLEAN
ConfirmLeave (SESSION *Session)
{
  BROWSER_LEVEL *Level = Session->Level;
  if (!BrowserLevelChanged (Level, NULL)) {
    return TRUE;
  }
  // Changes that need a reconnect are asked about through a status popup of the engine instead of
  // the usual question.
  if (BrowserReconnectChanged (Level)) {
    // 'Y' (go on: save, then reconnect) or 'N' (discard).
    UINT32 Choice = ShowStatus (Session, DISPLAY_BROWSER_STATUS_RECONNECT_REQUIRED_CONFIRM);
    if (Choice == DISPLAY_ACTION_DISCARD) {
      BrowserDiscard (Level, NULL);
      return TRUE;
    }
    return SubmitLevel (Session, Level, NULL);
  }
  UINTN Answer = Session->Engine->ConfirmUnsavedChanges ();
  if (Answer == DISPLAY_ACTION_SUBMIT) {
    return SubmitLevel (Session, Level, NULL);
  }
  if (Answer == DISPLAY_ACTION_DISCARD) {
    BrowserDiscard (Level, NULL);
    return TRUE;
  }
  return FALSE;
}

// Each pass shows one form or one status. The loop ends when the last level has been left. An
// error return can leave levels open, and BrowserSendForm takes those down.
EFI_STATUS
RunSession (SESSION *Session)
{
  while (Session->Level != NULL) {
    BROWSER_LEVEL *Level = Session->Level;
    // The form can vanish when a driver rebuilds its form set, and BuildForm needs one, so the
    // level is left instead.
    if (CurrentForm (Level) == NULL) {
      LeaveLevel (Session);
      continue;
    }
    DISPLAY_ARENA *Arena = (DISPLAY_ARENA *)AllocateZeroPool (sizeof (DISPLAY_ARENA));
    if (Arena == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    InitializeListHead (&Arena->Blocks);
    EFI_STATUS Status = BuildForm (Session, Arena);
    if (EFI_ERROR (Status)) {
      ArenaFree (Arena);
      FreePool (Arena);
      return Status;
    }
    // Noted before the answer is handled. A status set by HandleAnswer is thus not taken for one
    // already shown, and it survives until the next pass.
    BOOLEAN HadStatus = Session->Status != DISPLAY_BROWSER_STATUS_NONE;
    DISPLAY_USER_INPUT Input;
    ZeroMem (&Input, sizeof (Input));
    // A password callback may start a nested SendForm, whose own loop sets this variable. Saving
    // and restoring it gives the outer form its session back.
    SESSION *SavedPassword = mPasswordSession;
    mPasswordSession       = Session;
    Status                 = Session->Engine->DisplayForm (&Arena->Form, &Input);
    mPasswordSession       = SavedPassword;
    SESSION_STEP Step      = StepStay;
    if (HadStatus) {
      // Shown: the form comes next. The choice popups answer discard (the changes go) or goto
      // (back to the form, where the error can be mended).
      if (Input.Action == DISPLAY_ACTION_DISCARD) {
        BrowserDiscard (Session->Level, NULL);
      }
      Session->Status       = DISPLAY_BROWSER_STATUS_NONE;
      Session->StatusOpCode = NULL;
    } else if (EFI_ERROR (Status)) {
      DEBUG ((DEBUG_WARN, "browser: the display engine failed: %r\n", Status));
      Step = StepLeaveSession;
    } else {
      Step = HandleAnswer (Session, &Input);
    }
    // The records go before the step, as the steps below may free the statements they point to.
    ArenaFree (Arena);
    FreePool (Arena);
    if (Input.InputValue.Buffer != NULL) {
      FreePool (Input.InputValue.Buffer);   // the engine's new pool copy is ours
    }
    switch (Step) {
      case StepStay:
        break;
      case StepReopen:
        OpenForm (Session->Level);
        break;
      case StepRefresh: {
        EFI_GUID Guid = Session->Level->FormSet->Guid;
        // As in OpenForm, but without FORM_OPEN, because the user has not left the form.
        if (!EFI_ERROR (ParseLevel (Session->Level, &Guid)) && CurrentForm (Session->Level) != NULL) {
          CallForm (Session->Level, EFI_BROWSER_ACTION_RETRIEVE);
        }
        break;
      }
      case StepLeaveForm:
        // With a history of forms 1 and 5, form 5 gets its FORM_CLOSE while it is still current,
        // the count drops to 1 and form 1 is opened anew. On the last entry the level itself is
        // left, once unsaved changes are settled.
        if (Session->Level->HistoryCount > 1) {
          CallForm (Session->Level, EFI_BROWSER_ACTION_FORM_CLOSE);
          Session->Level->HistoryCount--;
          OpenForm (Session->Level);
        } else if (ConfirmLeave (Session)) {
          LeaveLevel (Session);
        }
        break;
      case StepLeaveLevel:
        LeaveLevel (Session);
        break;
      case StepLeaveSession:
        // Each level is closed in turn from the innermost outwards, so every driver still gets its
        // FORM_CLOSE and any pending reconnect.
        while (Session->Level != NULL) {
          LeaveLevel (Session);
        }
        break;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

// Shows the first handle in the array that holds the form set, and returns once the user has left
// it. The caller's request is filled in only on success; otherwise it stays at none, as set on
// entry.
EFI_STATUS EFIAPI
BrowserSendForm (const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                 const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                 EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  if (ActionRequest != NULL) {
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  }
  if (Handles == NULL || HandleCount == 0 || !HiiLibReady ()) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_HANDLE Handle = NULL;
  for (UINTN Index = 0; Index < HandleCount && Handle == NULL; Index++) {
    if (Handles[Index] != NULL && HandleHasFormSet (Handles[Index], FormSetGuid)) {
      Handle = Handles[Index];
    }
  }
  if (Handle == NULL) {
    return EFI_NOT_FOUND;
  }
  VOID *Engine = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gDisplayEngineProtocolGuid, NULL, &Engine)) || Engine == NULL) {
    return EFI_UNSUPPORTED;
  }
  SESSION Session;
  ZeroMem (&Session, sizeof (Session));
  Session.Engine = (DISPLAY_ENGINE_PROTOCOL *)Engine;
  Session.Screen = ScreenDimensions;
  // The new session begins with no level of its own, so leaving its last level sets
  // gBrowserInnermost to NULL. The saved value is put back below, and the outer session's driver
  // can use BrowserCallback again.
  BROWSER_LEVEL *Outer = gBrowserInnermost;   // a SendForm from inside a callback nests
  EFI_STATUS     Status = EnterLevel (&Session, Handle, FormSetGuid, FormId);
  BOOLEAN        Shown  = !EFI_ERROR (Status);
  if (Shown) {
    Status = RunSession (&Session);
    // After a normal end there is nothing left to do here. If RunSession stopped on an error, this
    // closes and frees the levels still open.
    while (Session.Level != NULL) {
      LeaveLevel (&Session);
    }
  }
  gBrowserInnermost = Outer;
  if (Shown && Outer == NULL) {
    // The outermost session is over: what the caller prints next starts on a clean screen.
    Session.Engine->ResetDisplay ();
    if (gST != NULL && gST->ConOut != NULL) {
      gST->ConOut->SetAttribute (gST->ConOut, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
      gST->ConOut->ClearScreen (gST->ConOut);
    }
  }
  if (!EFI_ERROR (Status) && ActionRequest != NULL) {
    *ActionRequest = Session.Request;
  }
  return Status;
}

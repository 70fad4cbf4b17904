/*
 * Builds form packages byte by byte, publishes them through fake drivers, and stands in for the
 * display so that browser behaviour can be checked from recorded data. IFR calls append op-codes
 * to one byte buffer, which StartDriver wraps in a package list and registers beside the driver's
 * protocols. The browser then reaches the driver through its configuration access, whose functions
 * find the DRIVER again in mDrivers, and reaches the display through functions that use
 * Engine::Current. Both sides log what they receive before answering, from the driver's Storage
 * and hooks or from the engine's Script. An Engine and each started DRIVER must therefore stay at
 * a fixed address while installed.
 */
#include "BrowserTestSupport.h"

#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace browsertest {

// ---- IFR -------------------------------------------------------------------------------------

namespace {

// IFR fields are little-endian and unaligned, so the low byte goes first: 0x1234 is appended as 34
// 12.
void
Put16 (BYTES &Bytes, UINT16 Value)
{
  Bytes.push_back ((UINT8)Value);
  Bytes.push_back ((UINT8)(Value >> 8));
}

void
PutGuid (BYTES &Bytes, const EFI_GUID &Guid)
{
  const UINT8 *Raw = (const UINT8 *)&Guid;
  Bytes.insert (Bytes.end (), Raw, Raw + sizeof (Guid));
}

}  // namespace

// Every op-code passes through here. The second header byte holds the total length, these two
// bytes included, in its low seven bits and the scope flag in bit 7. A 5-byte body gives 0x07, or
// 0x87 with a scope. Body is thus limited to 125 bytes, and each op-code written with Scope needs
// a matching End.
IFR &
IFR::Op (UINT8 OpCode, const BYTES &Body, bool Scope)
{
  Bytes.push_back (OpCode);
  Bytes.push_back ((UINT8)((2 + Body.size ()) | (Scope ? 0x80 : 0)));
  Bytes.insert (Bytes.end (), Body.begin (), Body.end ());
  return *this;
}

// The body is 21 bytes plus 16 for each class GUID, so six classes (117 bytes) are the most that
// the length field of Op can carry. The count byte tells a parser how many GUIDs follow.
IFR &
IFR::FormSet (const EFI_GUID &Guid, UINT16 Title, const std::vector<EFI_GUID> &Classes)
{
  BYTES Body;
  PutGuid (Body, Guid);
  Put16 (Body, Title);
  Put16 (Body, 0);
  Body.push_back ((UINT8)Classes.size ());
  for (const EFI_GUID &Class : Classes) {
    PutGuid (Body, Class);
  }
  return Op (EFI_IFR_FORM_SET_OP, Body, true);
}

IFR &
IFR::VarStore (UINT16 Id, const EFI_GUID &Guid, UINT16 Size, const char *Name)
{
  BYTES Body;
  PutGuid (Body, Guid);
  Put16 (Body, Id);
  Put16 (Body, Size);
  // The terminating NUL is part of the op-code, hence the + 1; a name of 4 characters makes a body
  // of 16 + 2 + 2 + 5 = 25 bytes.
  Body.insert (Body.end (), Name, Name + std::strlen (Name) + 1);
  return Op (EFI_IFR_VARSTORE_OP, Body);
}

IFR &
IFR::DefaultStore (UINT16 Name, UINT16 Id)
{
  BYTES Body;
  Put16 (Body, Name);
  Put16 (Body, Id);
  return Op (EFI_IFR_DEFAULTSTORE_OP, Body);
}

IFR &
IFR::Form (UINT16 FormId, UINT16 Title)
{
  BYTES Body;
  Put16 (Body, FormId);
  Put16 (Body, Title);
  return Op (EFI_IFR_FORM_OP, Body, true);
}

IFR &
IFR::Subtitle (UINT16 Prompt, bool Scope)
{
  BYTES Body;
  Put16 (Body, Prompt);
  Put16 (Body, 0);
  Body.push_back (0);
  return Op (EFI_IFR_SUBTITLE_OP, Body, Scope);
}

IFR &
IFR::Text (UINT16 Prompt)
{
  BYTES Body;
  Put16 (Body, Prompt);
  Put16 (Body, 0);
  Put16 (Body, 0);
  return Op (EFI_IFR_TEXT_OP, Body);
}

// These fields take 11 bytes, so with the op-code header any question is at least 13 bytes long
// and its id sits at byte 6 (2 header, 2 prompt, 2 help). ShowStatement and FindStatement rely on
// both numbers. Rest holds whatever the particular op-code adds after the flags.
IFR &
IFR::Question (UINT8 OpCode, UINT16 Prompt, UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags, const BYTES &Rest,
               bool Scope)
{
  BYTES Body;
  Put16 (Body, Prompt);
  Put16 (Body, 0);
  Put16 (Body, Id);
  Put16 (Body, VarStore);
  Put16 (Body, Offset);
  Body.push_back (Flags);
  Body.insert (Body.end (), Rest.begin (), Rest.end ());
  return Op (OpCode, Body, Scope);
}

// Like the other question helpers below, this passes string 2 as the prompt, so questions are told
// apart by id and not by their text.
IFR &
IFR::CheckBox (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags, UINT8 Defaults, bool Scope)
{
  return Question (EFI_IFR_CHECKBOX_OP, 2, Id, VarStore, Offset, Flags, { Defaults }, Scope);
}

// Min, Max and the step of 1 are written as single bytes, so the stored value occupies one byte at
// Offset.
IFR &
IFR::Numeric (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags, UINT8 Min, UINT8 Max, bool Scope)
{
  return Question (EFI_IFR_NUMERIC_OP, 2, Id, VarStore, Offset, Flags, { 0x10, Min, Max, 1 }, Scope);
}

// The range bytes are only filler around the choices: the values come from the Option calls that
// follow, before the End that closes this scope.
IFR &
IFR::OneOf (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags)
{
  return Question (EFI_IFR_ONE_OF_OP, 2, Id, VarStore, Offset, Flags, { 0x00, 0, 0xFF, 0 }, true);
}

IFR &
IFR::Option (UINT16 Text, UINT8 Value, UINT8 Flags)
{
  BYTES Body;
  Put16 (Body, Text);
  Body.push_back (Flags);
  Body.push_back (EFI_IFR_TYPE_NUM_SIZE_8);
  Body.push_back (Value);
  return Op (EFI_IFR_ONE_OF_OPTION_OP, Body);
}

IFR &
IFR::OrderedList (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 MaxContainers, UINT8 Flags)
{
  return Question (EFI_IFR_ORDERED_LIST_OP, 2, Id, VarStore, Offset, Flags, { MaxContainers, 0 }, true);
}

IFR &
IFR::String (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 MaxChars, UINT8 Flags)
{
  return Question (EFI_IFR_STRING_OP, 2, Id, VarStore, Offset, Flags, { 0, MaxChars, 0 }, false);
}

IFR &
IFR::Action (UINT16 Id, UINT8 Flags)
{
  return Question (EFI_IFR_ACTION_OP, 2, Id, 0, 0, Flags, { 0, 0 }, false);
}

// Ref, Ref3 and Ref4 share one op-code, and a parser tells them apart by length alone: 15, 33 and
// 35 bytes. Adding or dropping a field in one of them turns it into another kind of reference.
IFR &
IFR::Ref (UINT16 Id, UINT16 FormId, UINT8 Flags)
{
  BYTES Rest;
  Put16 (Rest, FormId);
  return Question (EFI_IFR_REF_OP, 2, Id, 0, 0, Flags, Rest, false);
}

IFR &
IFR::Ref3 (UINT16 Id, UINT16 FormId, const EFI_GUID &FormSet)
{
  BYTES Rest;
  Put16 (Rest, FormId);
  // The target question id, 0 for none; it has to be present because the form set GUID is expected
  // after it.
  Put16 (Rest, 0);
  PutGuid (Rest, FormSet);
  return Question (EFI_IFR_REF_OP, 2, Id, 0, 0, 0, Rest, false);
}

IFR &
IFR::Ref4 (UINT16 Id, UINT16 FormId, const EFI_GUID &FormSet, UINT16 DevicePathString)
{
  BYTES Rest;
  Put16 (Rest, FormId);
  Put16 (Rest, 0);
  PutGuid (Rest, FormSet);
  Put16 (Rest, DevicePathString);
  return Question (EFI_IFR_REF_OP, 2, Id, 0, 0, 0, Rest, false);
}

IFR &
IFR::ResetButton (UINT16 Prompt, UINT16 DefaultId)
{
  BYTES Body;
  Put16 (Body, Prompt);
  Put16 (Body, 0);
  Put16 (Body, DefaultId);
  return Op (EFI_IFR_RESET_BUTTON_OP, Body);
}

IFR &
IFR::Default (UINT16 DefaultId, UINT8 Value)
{
  BYTES Body;
  Put16 (Body, DefaultId);
  Body.push_back (EFI_IFR_TYPE_NUM_SIZE_8);
  Body.push_back (Value);
  return Op (EFI_IFR_DEFAULT_OP, Body);
}

IFR &
IFR::EqIdVal (UINT16 Id, UINT16 Value)
{
  BYTES Body;
  Put16 (Body, Id);
  Put16 (Body, Value);
  return Op (EFI_IFR_EQ_ID_VAL_OP, Body);
}

// A label is a GUID op-code of 2 + 16 + 1 + 2 = 21 bytes. That is longer than the shortest
// question, which is why ShowStatement excludes it by op-code.
IFR &
IFR::Label (UINT16 Number)
{
  BYTES Body;
  PutGuid (Body, IfrExtensionGuid);
  Body.push_back (IFR_EXTENSION_OP_LABEL);
  Put16 (Body, Number);
  return Op (EFI_IFR_GUID_OP, Body);
}

// Takes the bytes as they are, so the caller must already have closed the form set and every other
// open scope with End.
BYTES
FormsPackage (const IFR &Ifr)
{
  return hiitest::Package (EFI_HII_PACKAGE_FORMS, Ifr.Bytes);
}

// ---- Drivers ---------------------------------------------------------------------------------

namespace {

// The drivers now started, not owned. Entries are plain pointers, so a DRIVER may not be moved or
// destroyed between StartDriver and StopDriver.
std::vector<DRIVER *> mDrivers;

// Finds the driver by comparing the address of its Access member. An unknown interface fails the
// test and gives null, which the callers turn into EFI_INVALID_PARAMETER.
DRIVER *
DriverOf (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This)
{
  for (DRIVER *Driver : mDrivers) {
    if (&Driver->Access == This) {
      return Driver;
    }
  }
  ADD_FAILURE () << "configuration access of no driver";
  return nullptr;
}

EFI_STATUS EFIAPI
DriverExtract (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
               EFI_STRING *Results)
{
  DRIVER *Driver = DriverOf (This);
  if (Driver == nullptr || Request == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Counted before the conversion, so a request that BlockToConfig rejects still shows up in
  // Extracts.
  Driver->Extracts++;
  // Storage is the block that the request's offsets index. Results comes before Progress here, the
  // reverse of this function's own parameter order.
  return gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request, Driver->Storage.data (), Driver->Storage.size (),
                                           Results, Progress);
}

EFI_STATUS EFIAPI
DriverRoute (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  DRIVER *Driver = DriverOf (This);
  if (Driver == nullptr || Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Logged before RouteStatus is looked at, so a test that makes routing fail can still see what
  // was submitted, while Storage keeps its old bytes.
  Driver->Routed.push_back (Configuration);
  if (EFI_ERROR (Driver->RouteStatus)) {
    return Driver->RouteStatus;
  }
  // ConfigToBlock writes back through this size, so it gets a local copy.
  UINTN Size = Driver->Storage.size ();
  return gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Configuration, Driver->Storage.data (), &Size, Progress);
}

EFI_STATUS EFIAPI
DriverCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  DRIVER *Driver = DriverOf (This);
  // EXPECT only records a failure and goes on, so the check below is still needed before the
  // pointers are used.
  EXPECT_NE (Value, nullptr);
  EXPECT_NE (ActionRequest, nullptr);
  if (Driver == nullptr || Value == nullptr || ActionRequest == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Only the low byte of a NUM_SIZE_8 value is meaningful: a union reading 0xAB05 is logged as 5.
  // Other types are logged with all eight bytes. The call is logged before OnCallback runs, so it
  // holds the value as it came in, not one the hook puts there.
  Driver->Calls.push_back ({ Action, QuestionId, Value->u64 & (Type == EFI_IFR_TYPE_NUM_SIZE_8 ? 0xFF : ~0ULL) });
  return Driver->OnCallback ? Driver->OnCallback (Action, QuestionId, Type, Value, ActionRequest) : EFI_SUCCESS;
}

}  // namespace

// The ASSERTs return from this function only, so the calling test goes on after a failure unless
// it checks for one itself.
void
StartDriver (DRIVER &Driver, UINTN Instance, const EFI_GUID &ListGuid, const IFR &Ifr,
             const std::vector<std::u16string> &Strings, UINT16 StorageSize)
{
  Driver.Access  = { DriverExtract, DriverRoute, DriverCallback };
  Driver.Storage.assign (StorageSize, 0);
  // A vendor hardware node numbered by Instance, then the end node.
  Driver.DevicePath = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0 };
  // Instance ends up in the last GUID byte, so drivers running together need numbers that differ
  // in their low eight bits; 1 and 257 would give the same device path.
  EFI_GUID Vendor   = { 0x6A1EE763, 0xD47A, 0x43B4, { 0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, (UINT8)Instance } };
  const UINT8 *Raw  = (const UINT8 *)&Vendor;
  // The node length of 20 set above is the 4-byte node header plus these 16 GUID bytes.
  Driver.DevicePath.insert (Driver.DevicePath.end (), Raw, Raw + 16);
  Driver.DevicePath.insert (Driver.DevicePath.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  // Listed before the protocols are installed, so a call through Access can be resolved from the
  // moment the interface is visible.
  mDrivers.push_back (&Driver);
  // The protocol database keeps these pointers, so DevicePath must not be resized until
  // StopDriver. The installation also fills in Handle, which the package list below is registered
  // against.
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Driver.Handle, &gEfiDevicePathProtocolGuid, Driver.DevicePath.data (),
                                                     &gEfiHiiConfigAccessProtocolGuid, &Driver.Access, nullptr),
             EFI_SUCCESS);
  BYTES List = hiitest::PackageList (ListGuid, { FormsPackage (Ifr), hiitest::StringPackage ("en-US", Strings) });
  ASSERT_EQ (gHiiDatabase->NewPackageList (gHiiDatabase, (const EFI_HII_PACKAGE_LIST_HEADER *)List.data (), Driver.Handle,
                                           &Driver.HiiHandle),
             EFI_SUCCESS);
}

// Undoes StartDriver in reverse, forms first. HiiHandle is still null if the start failed before
// registration. The driver leaves mDrivers last, so calls made during the removal still find it.
void
StopDriver (DRIVER &Driver)
{
  if (Driver.HiiHandle != nullptr) {
    gHiiDatabase->RemovePackageList (gHiiDatabase, Driver.HiiHandle);
  }
  gBS->UninstallMultipleProtocolInterfaces (Driver.Handle, &gEfiDevicePathProtocolGuid, Driver.DevicePath.data (),
                                            &gEfiHiiConfigAccessProtocolGuid, &Driver.Access, nullptr);
  std::erase (mDrivers, &Driver);
}

std::vector<EFI_QUESTION_ID>
CallsOf (const DRIVER &Driver, EFI_BROWSER_ACTION Action)
{
  std::vector<EFI_QUESTION_ID> Ids;
  for (const CALL &Call : Driver.Calls) {
    if (Call.Action == Action) {
      Ids.push_back (Call.QuestionId);
    }
  }
  return Ids;
}

// ---- The engine ------------------------------------------------------------------------------

Engine *Engine::Current = nullptr;

namespace {

// Copies eight raw bytes and masks them to the width of the type, so leftovers in the wider union
// don't reach comparisons: a 16-bit value whose bytes read 0x00031234 gives 0x1234. Types not
// listed return all eight bytes.
UINT64
ValueBits (const DISPLAY_VALUE &Value)
{
  UINT64 Bits = 0;
  std::memcpy (&Bits, &Value.Value, sizeof (Bits));
  switch (Value.Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:     return Bits & 0xFF;
    case EFI_IFR_TYPE_NUM_SIZE_16: return Bits & 0xFFFF;
    case EFI_IFR_TYPE_NUM_SIZE_32: return Bits & 0xFFFFFFFF;
    default:                       return Bits;
  }
}

SHOWN_STATEMENT
ShowStatement (DISPLAY_STATEMENT *Statement)
{
  SHOWN_STATEMENT Shown{};
  const UINT8    *Op = (const UINT8 *)Statement->OpCode;
  Shown.OpCode       = Op[0];
  // The mask drops the scope bit from the length. A checkbox is 14 bytes and passes; a text is 8
  // and keeps QuestionId 0.
  if ((Op[1] & 0x7F) > 12 && Op[0] != EFI_IFR_GUID_OP) {   // a question (the engine's rule; labels aside)
    std::memcpy (&Shown.QuestionId, Op + 6, 2);
  }
  Shown.Value     = ValueBits (Statement->CurrentValue);
  Shown.Attribute = Statement->Attribute;
  for (LIST_ENTRY *Link = GetFirstNode (&Statement->OptionListHead); !IsNull (&Statement->OptionListHead, Link);
       Link             = GetNextNode (&Statement->OptionListHead, Link)) {
    EXPECT_NE ((DisplayRecordFromLink<DISPLAY_OPTION, &DISPLAY_OPTION::Link> (Link, DISPLAY_OPTION_SIGNATURE)), nullptr);
    Shown.Options++;
  }
  // Counts direct children only; statements nested deeper are not included.
  for (LIST_ENTRY *Link = GetFirstNode (&Statement->NestStatementList); !IsNull (&Statement->NestStatementList, Link);
       Link             = GetNextNode (&Statement->NestStatementList, Link)) {
    Shown.Nested++;
  }
  return Shown;
}

// Each call is recorded, status popups included, but a popup takes no step from Script. Indexes
// into Shown and Script therefore drift apart once a popup has appeared.
EFI_STATUS EFIAPI
EngineDisplayForm (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input)
{
  Engine *Self = Engine::Current;
  // The answer record comes zeroed.
  const UINT8 *Raw = (const UINT8 *)Input;
  // Answers set only the fields they need and leave the rest alone, so a stale byte would act as
  // an unintended answer.
  for (size_t Index = 0; Index < sizeof (*Input); Index++) {
    EXPECT_EQ (Raw[Index], 0) << "answer byte " << Index;
  }
  SHOWN_FORM Shown{};
  Shown.FormSet   = Form->FormSetGuid;
  Shown.HiiHandle = Form->HiiHandle;
  Shown.FormId    = Form->FormId;
  Shown.Title     = Form->FormTitle;
  Shown.Status    = Form->BrowserStatus;
  Shown.Changed   = Form->SettingChangedFlag;
  if (Form->HighLightedStatement != nullptr && Form->BrowserStatus != 0) {
    Shown.HighlightOpCode = Form->HighLightedStatement->OpCode->OpCode;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&Form->StatementListHead); !IsNull (&Form->StatementListHead, Link);
       Link             = GetNextNode (&Form->StatementListHead, Link)) {
    DISPLAY_STATEMENT *Statement =
        DisplayRecordFromLink<DISPLAY_STATEMENT, &DISPLAY_STATEMENT::DisplayLink> (Link, DISPLAY_STATEMENT_SIGNATURE);
    EXPECT_NE (Statement, nullptr);
    if (Statement != nullptr) {
      Shown.Statements.push_back (ShowStatement (Statement));
    }
  }
  for (LIST_ENTRY *Link = GetFirstNode (&Form->HotKeyListHead); !IsNull (&Form->HotKeyListHead, Link);
       Link             = GetNextNode (&Form->HotKeyListHead, Link)) {
    DISPLAY_HOT_KEY *Key = DisplayRecordFromLink<DISPLAY_HOT_KEY, &DISPLAY_HOT_KEY::Link> (Link, DISPLAY_HOT_KEY_SIGNATURE);
    EXPECT_NE (Key, nullptr);
    if (Key != nullptr) {
      Shown.HotKeys.push_back (Key->KeyData->ScanCode);
      Shown.HotKeyHelp.push_back ((const char16_t *)Key->HelpString);
    }
  }
  Self->Shown.push_back (Shown);
  if (Form->BrowserStatus != 0) {
    Input->Action = Self->StatusAnswer;   // a status popup: only choice popups answer
    return EFI_SUCCESS;
  }
  // A script or browser that loops would hang the test run; the 201st recorded form breaks the
  // loop with a failure.
  if (Self->Shown.size () > 200) {
    ADD_FAILURE () << "the browser keeps showing forms";
    Input->Action = DISPLAY_ACTION_EXIT;   // leaves without asking
  } else if (Self->NextAnswer < Self->Script.size ()) {
    // NextAnswer advances before the answer runs, so a form displayed from inside an answer would
    // get the following step.
    Self->Script[Self->NextAnswer++](Form, Input);
  } else {
    // With the script used up, each further form is left, which lets nested forms unwind and the
    // browser return.
    Input->Action = DISPLAY_ACTION_FORM_EXIT;
  }
  return EFI_SUCCESS;
}

VOID EFIAPI
EngineReset ()
{
}

UINTN EFIAPI
EngineConfirm ()
{
  Engine::Current->Confirms++;
  return Engine::Current->ConfirmAnswer;
}

// Searches depth first: a statement is tested before its nested ones, and those before its next
// sibling. The first match wins, and null means the id is not on the form.
DISPLAY_STATEMENT *
FindStatement (LIST_ENTRY *Head, EFI_QUESTION_ID Id)
{
  for (LIST_ENTRY *Link = GetFirstNode (Head); !IsNull (Head, Link); Link = GetNextNode (Head, Link)) {
    DISPLAY_STATEMENT *Statement = BASE_CR (Link, DISPLAY_STATEMENT, DisplayLink);
    const UINT8       *Op        = (const UINT8 *)Statement->OpCode;
    EFI_QUESTION_ID    QuestionId = 0;
    if ((Op[1] & 0x7F) > 12) {
      std::memcpy (&QuestionId, Op + 6, 2);
      if (QuestionId == Id) {
        return Statement;
      }
    }
    if (DISPLAY_STATEMENT *Nested = FindStatement (&Statement->NestStatementList, Id)) {
      return Nested;
    }
  }
  return nullptr;
}

}  // namespace

Engine::Engine ()
{
  // The protocol functions reach their engine only through Current, so it is set before they
  // become visible, and the destructor clears it after they are gone. Only one Engine can be in
  // use at a time.
  Current   = this;
  mProtocol = { EngineDisplayForm, EngineReset, EngineConfirm };
  EXPECT_EQ (gBS->InstallMultipleProtocolInterfaces (&mHandle, &gDisplayEngineProtocolGuid, &mProtocol, nullptr), EFI_SUCCESS);
}

Engine::~Engine ()
{
  gBS->UninstallMultipleProtocolInterfaces (mHandle, &gDisplayEngineProtocolGuid, &mProtocol, nullptr);
  Current = nullptr;
}

// Action stays zero when the statement is found. A missing one fails the test and leaves the form,
// so the browser isn't handed an answer without a statement.
ANSWER
Select (EFI_QUESTION_ID Id)
{
  return [Id] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
    Input->SelectedStatement = FindStatement (&Form->StatementListHead, Id);
    EXPECT_NE (Input->SelectedStatement, nullptr) << "question " << Id << " is not on form " << Form->FormId;
    if (Input->SelectedStatement == nullptr) {
      Input->Action = DISPLAY_ACTION_FORM_EXIT;
    }
  };
}

ANSWER
SetValue (EFI_QUESTION_ID Id, UINT64 Value)
{
  return [Id, Value] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
    Select (Id) (Form, Input);
    if (Input->SelectedStatement != nullptr) {
      // The type comes from the statement's current value, so the answer matches what the question
      // holds. All eight bytes of Value are copied; being little-endian, a Value of 5 reads as 5
      // at any integer width.
      Input->InputValue.Type = Input->SelectedStatement->CurrentValue.Type;
      std::memcpy (&Input->InputValue.Value, &Value, sizeof (Value));
    }
  };
}

ANSWER
Act (UINT32 Action, UINT16 DefaultId)
{
  return [Action, DefaultId] (DISPLAY_FORM_DATA *, DISPLAY_USER_INPUT *Input) {
    Input->Action    = Action;
    Input->DefaultId = DefaultId;
  };
}

ANSWER
Exit ()
{
  return Act (DISPLAY_ACTION_FORM_EXIT);
}

// Check sees the form before Then fills in the answer. Then must be callable, since an empty
// std::function throws when invoked.
ANSWER
Inspect (std::function<void (DISPLAY_FORM_DATA *)> Check, ANSWER Then)
{
  return [Check, Then] (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input) {
    Check (Form);
    Then (Form, Input);
  };
}

// Initialization has to succeed before the protocols are installed; a failure in either step
// returns early and skips what follows.
void
StartBrowser ()
{
  ASSERT_EQ (BrowserInitialize (), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ (BrowserInstall (&Handle), EFI_SUCCESS);
  HiiConfigLibReset ();
}

EFI_FORM_BROWSER2_PROTOCOL *
Browser ()
{
  return &gBrowserFormBrowser2;
}

}  // namespace browsertest

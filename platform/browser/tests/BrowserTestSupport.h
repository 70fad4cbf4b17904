// The browser's unit-test rig: IFR bytes built by hand, a driver with its own storage and a
// configuration access that records every call, and a display engine that records each form it
// is given and answers from a script.
#pragma once

#include "HiiTestSupport.h"

#include "platform/browser/Browser.h"

#include <Protocol/DevicePath.h>

#include <functional>
#include <string>
#include <vector>

namespace browsertest {

using hiitest::BYTES;

// ---- IFR -------------------------------------------------------------------------------------

struct IFR {
  BYTES Bytes;
  IFR &Op (UINT8 OpCode, const BYTES &Body, bool Scope = false);
  IFR &End () { return Op (EFI_IFR_END_OP, {}); }
  IFR &FormSet (const EFI_GUID &Guid, UINT16 Title, const std::vector<EFI_GUID> &Classes = {});
  IFR &VarStore (UINT16 Id, const EFI_GUID &Guid, UINT16 Size, const char *Name);
  IFR &DefaultStore (UINT16 Name, UINT16 Id);
  IFR &Form (UINT16 FormId, UINT16 Title);
  IFR &Subtitle (UINT16 Prompt, bool Scope = false);
  IFR &Text (UINT16 Prompt);
  // A question header: prompt, help 0, id, varstore, offset, flags.
  IFR &Question (UINT8 OpCode, UINT16 Prompt, UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags, const BYTES &Rest,
                 bool Scope);
  IFR &CheckBox (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags = 0, UINT8 Defaults = 0, bool Scope = false);
  IFR &Numeric (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags, UINT8 Min, UINT8 Max, bool Scope = false);
  IFR &OneOf (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags = 0);   // 8-bit, opens a scope
  IFR &Option (UINT16 Text, UINT8 Value, UINT8 Flags = 0);
  IFR &OrderedList (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 MaxContainers, UINT8 Flags = 0);   // opens a scope
  IFR &String (UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 MaxChars, UINT8 Flags = 0);
  IFR &Action (UINT16 Id, UINT8 Flags = EFI_IFR_FLAG_CALLBACK);
  IFR &Ref (UINT16 Id, UINT16 FormId, UINT8 Flags = 0);
  IFR &Ref3 (UINT16 Id, UINT16 FormId, const EFI_GUID &FormSet);
  IFR &Ref4 (UINT16 Id, UINT16 FormId, const EFI_GUID &FormSet, UINT16 DevicePathString);
  IFR &ResetButton (UINT16 Prompt, UINT16 DefaultId);
  IFR &Default (UINT16 DefaultId, UINT8 Value);   // 8-bit
  IFR &SuppressIf () { return Op (EFI_IFR_SUPPRESS_IF_OP, {}, true); }
  IFR &GrayOutIf () { return Op (EFI_IFR_GRAY_OUT_IF_OP, {}, true); }
  IFR &InconsistentIf (UINT16 Error) { return Op (EFI_IFR_INCONSISTENT_IF_OP, { (UINT8)Error, (UINT8)(Error >> 8) }, true); }
  IFR &NoSubmitIf (UINT16 Error) { return Op (EFI_IFR_NO_SUBMIT_IF_OP, { (UINT8)Error, (UINT8)(Error >> 8) }, true); }
  IFR &WarningIf (UINT16 Error) { return Op (EFI_IFR_WARNING_IF_OP, { (UINT8)Error, (UINT8)(Error >> 8), 0 }, true); }
  IFR &EqIdVal (UINT16 Id, UINT16 Value);
  IFR &Label (UINT16 Number);
  IFR &True () { return Op (EFI_IFR_TRUE_OP, {}); }
  IFR &False () { return Op (EFI_IFR_FALSE_OP, {}); }
};

// The forms package of Ifr.
BYTES FormsPackage (const IFR &Ifr);

// ---- A driver with forms -----------------------------------------------------------------------

struct CALL {
  EFI_BROWSER_ACTION Action;
  EFI_QUESTION_ID    QuestionId;
  UINT64             Value;
};

struct DRIVER {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;   // first: found again from the interface
  EFI_HANDLE                     Handle     = nullptr;
  EFI_HII_HANDLE                 HiiHandle  = nullptr;
  EFI_GUID                       VarGuid{};
  std::u16string                 VarName;
  BYTES                          Storage;
  std::vector<CALL>              Calls;
  std::vector<std::u16string>    Routed;       // every RouteConfig
  UINTN                          Extracts = 0;
  EFI_STATUS                     RouteStatus = EFI_SUCCESS;
  // Answers a callback instead of the default (success, no request).
  std::function<EFI_STATUS (EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                            EFI_BROWSER_ACTION_REQUEST *)>
      OnCallback;
  std::vector<UINT8> DevicePath;
};

// Installs a device path (a vendor node numbered Instance), the configuration access, and
// registers a list of the forms package and Strings (English).
void StartDriver (DRIVER &Driver, UINTN Instance, const EFI_GUID &ListGuid, const IFR &Ifr,
                  const std::vector<std::u16string> &Strings, UINT16 StorageSize);
void StopDriver (DRIVER &Driver);
// The calls of Action, in order, as question ids.
std::vector<EFI_QUESTION_ID> CallsOf (const DRIVER &Driver, EFI_BROWSER_ACTION Action);

// ---- The recording display engine ----------------------------------------------------------

struct SHOWN_STATEMENT {
  UINT8           OpCode;
  EFI_QUESTION_ID QuestionId;
  UINT64          Value;
  UINT32          Attribute;
  UINTN           Options;
  UINTN           Nested;
};

struct SHOWN_FORM {
  EFI_GUID                     FormSet;
  EFI_HII_HANDLE               HiiHandle;
  EFI_FORM_ID                  FormId;
  EFI_STRING_ID                Title;
  UINT32                       Status;
  UINT8                        HighlightOpCode;   // the failing op-code's op-code byte, or 0
  BOOLEAN                      Changed;
  std::vector<SHOWN_STATEMENT> Statements;
  std::vector<UINT16>          HotKeys;            // scan codes
  std::vector<std::u16string>  HotKeyHelp;
};

using ANSWER = std::function<void (DISPLAY_FORM_DATA *, DISPLAY_USER_INPUT *)>;

class Engine {
public:
  Engine ();
  ~Engine ();
  std::vector<SHOWN_FORM> Shown;
  std::vector<ANSWER>     Script;               // one per DisplayForm call; then FORM_EXIT
  UINTN                   ConfirmAnswer = DISPLAY_ACTION_DISCARD;
  UINT32                  StatusAnswer  = 0;   // the action a status popup answers (choice popups)
  UINTN                   Confirms      = 0;
  UINTN                   NextAnswer    = 0;

  static Engine *Current;

private:
  DISPLAY_ENGINE_PROTOCOL mProtocol;
  EFI_HANDLE              mHandle = nullptr;
};

// Answers: select the statement of question Id (with a new 8-bit or boolean value), or an action.
ANSWER Select (EFI_QUESTION_ID Id);
ANSWER SetValue (EFI_QUESTION_ID Id, UINT64 Value);
ANSWER Act (UINT32 Action, UINT16 DefaultId = 0);
ANSWER Exit ();
// Runs Then after checking nothing: a hook for answers that inspect the form.
ANSWER Inspect (std::function<void (DISPLAY_FORM_DATA *)> Check, ANSWER Then);

// The browser started on the machine (its protocols installed once per test).
void StartBrowser ();
EFI_FORM_BROWSER2_PROTOCOL *Browser ();

}  // namespace browsertest

// Driver entry and unload, the string packages, the browser extension's hot keys, and the checks
// of the records a browser hands in.
#include "DisplayTestSupport.h"

#include <DisplayLibStrings.h>
#include <EngineStrings.h>

#include <support/base/MemoryAllocationLib.h>

namespace displaytest {
namespace {

struct REGISTERED_KEY {
  UINT16         ScanCode;
  UINT16         Char;
  UINT32         Action;
  UINT16         DefaultId;
  std::u16string Help;
};
// RecordHotKey only appends, so a test must clear this list before it starts the driver, or it
// would count the keys of an earlier test.
std::vector<REGISTERED_KEY> gRegistered;

// Fills the extension's first two slots; a call through them gets an error and leaves no record.
EFI_STATUS EFIAPI
Reserved ()
{
  return EFI_UNSUPPORTED;
}

// Key and Help must not be null, as both are read at once. Success is returned for each key, so
// the driver can go on to the next one.
EFI_STATUS EFIAPI
RecordHotKey (EFI_INPUT_KEY *Key, UINT32 Action, UINT16 DefaultId, CHAR16 *Help)
{
  gRegistered.push_back ({ Key->ScanCode, Key->UnicodeChar, Action, DefaultId, Help });
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI
NoReset ()
{
  return FALSE;
}

// The slots are filled by position, so the order here has to match the protocol's declaration.
FORM_BROWSER_EXTENSION_PROTOCOL gExtension = { Reserved, Reserved, RecordHotKey, NoReset };

// Most tests call Start, which brings up machine and driver together. Those that must prepare
// something before the driver runs call StartMachine and DisplayDriverEntry themselves. Whoever
// loads or unloads the driver by hand and leaves it in that state also sets mStarted to match.
class DisplayEntryTest : public DisplayTest {};

TEST_F (DisplayEntryTest, InstallsBothProtocolsOnOneHandleAndRegistersF10AndF9)
{
  hiitest::StartMachine ();
  EFI_HANDLE Browser = nullptr;
  // The extension has to be in place before the driver entry, because the keys are expected to be
  // registered by the time the entry returns.
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Browser, &gFormBrowserExtensionProtocolGuid, &gExtension,
                                                     nullptr),
             EFI_SUCCESS);
  gRegistered.clear ();
  ASSERT_EQ (DisplayDriverEntry (gImageHandle, gST), EFI_SUCCESS);
  mStarted = true;

  DISPLAY_ENGINE_PROTOCOL *Engine = nullptr;
  EFI_HII_POPUP_PROTOCOL  *Popup  = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (gDisplayEngineHandle, &gDisplayEngineProtocolGuid, (VOID **)&Engine), EFI_SUCCESS);
  // Asking the same handle for both protocols proves more than LocateProtocol would, which could
  // find them on different handles.
  ASSERT_EQ (gBS->HandleProtocol (gDisplayEngineHandle, &gEfiHiiPopupProtocolGuid, (VOID **)&Popup), EFI_SUCCESS);
  EXPECT_EQ (Popup->Revision, 1u);
  EXPECT_NE (Engine->DisplayForm, nullptr);

  // The order matters as well as the count: F10 is registered first, then F9.
  ASSERT_EQ (gRegistered.size (), 2u);
  EXPECT_EQ (gRegistered[0].ScanCode, SCAN_F10);
  EXPECT_EQ (gRegistered[0].Char, 0);
  EXPECT_EQ (gRegistered[0].Action, (UINT32)DISPLAY_ACTION_SUBMIT);
  EXPECT_EQ (Utf8 (gRegistered[0].Help), "F10=Save");
  EXPECT_EQ (gRegistered[1].ScanCode, SCAN_F9);
  EXPECT_EQ (gRegistered[1].Action, (UINT32)DISPLAY_ACTION_DEFAULT);
  EXPECT_EQ (gRegistered[1].DefaultId, 0);
  EXPECT_EQ (Utf8 (gRegistered[1].Help), "F9=Reset to Defaults");
}

TEST_F (DisplayEntryTest, WithoutTheExtensionTheDriverStillStarts)
{
  // Drops keys recorded by an earlier test, so that the empty list below really means that none
  // were registered.
  gRegistered.clear ();
  Start ();
  EXPECT_NE (gDisplayEngineHandle, nullptr);
  EXPECT_TRUE (gRegistered.empty ());
}

// Texts exactly as they stand, in both languages, misspellings kept.
TEST_F (DisplayEntryTest, StringsInBothLanguages)
{
  // Engine selects the package: true reads through gHiiHandle with EngineGetString, false through
  // mCDLStringPackHandle with LibGetString. An id has a meaning only within its own package, so
  // the flag and the id must belong together.
  struct CASE {
    const char   *Language;
    bool          Engine;
    EFI_STRING_ID Id;
    const char   *Text;
  } const Cases[] = {
    { "en-US", true, STR_F10_SAVE, "F10=Save" },
    { "fr-FR", true, STR_F10_SAVE, "F10=Économiser" },
    { "fr-FR", true, STR_F9_RESET_TO_DEFAULTS, "F9=Reset à Défauts" },
    { "en-US", true, STR_NOT_INTERACTIVE, "Unsupported! Because no interactieve flag or no ConfigAccess protocol!" },
    { "fr-FR", true, STR_DATE_TIME_FAILED, " Get data/time fail, display ??." },
    { "en-US", true, STR_DATE_TIME_FAILED, " Get date/time fail, display ??." },
    { "fr-FR", true, STR_PRESS_ENTER, "La presse ENTRE continuer" },
    { "fr-FR", true, STR_BROWSER_ERROR, "Browser met some error, return!" },
    { "en-US", true, STR_INFO_TITLE, "INFO" },
    { "en-US", false, STR_MOVE_HIGHLIGHT, "=Move Highlight" },
    { "fr-FR", false, STR_MOVE_HIGHLIGHT, "=Essentiel de mouvement" },
    { "fr-FR", false, STR_SAVE_AND_EXIT_KEYS, "Pressez 'Y' pour sauvegarder et quitter, 'N' de se défaire et de sortie" },
    { "fr-FR", false, STR_CONFIGURATION_CHANGED, "Configuration changed" },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (std::string (Case.Language) + " " + Case.Text);
    hiitest::StartMachine ();
    // The language must be set before the driver entry, because the library's texts are fetched
    // there and kept. That is also why each case gets a fresh machine and driver.
    hiitest::SetPlatformLanguage (Case.Language);
    ASSERT_EQ (DisplayDriverEntry (gImageHandle, gST), EFI_SUCCESS);
    CHAR16 *Fetched = Case.Engine ? EngineGetString (Case.Id, gHiiHandle) : LibGetString (Case.Id, mCDLStringPackHandle);
    EXPECT_EQ (Utf8 (Fetched), Case.Text);
    // The fetching calls hand over an allocated string which the caller frees, whereas the text
    // from LibText stays with the library and is not freed here.
    FreePool (Fetched);
    if (!Case.Engine) {
      EXPECT_EQ (Utf8 (LibText (Case.Id)), Case.Text);   // kept from entry
    }
    EXPECT_EQ (UnloadDisplayDriver (gImageHandle), EFI_SUCCESS);
    hiitest::SetPlatformLanguage (nullptr);
    hiitest::StopMachine ();
  }
}

TEST_F (DisplayEntryTest, MissingStringsShowAsExclamationMark)
{
  Start ();
  FormBuilder Form;
  Form.Str (u"one");
  EFI_HII_HANDLE Handle = Form.Handle ();
  // The package has a single added string, so ids 0, 7 and 0xFFFF find nothing. The replacement
  // text is allocated like a found one, so callers can free the result without asking which they
  // got.
  for (EFI_STRING_ID Id : { (EFI_STRING_ID)0, (EFI_STRING_ID)7, (EFI_STRING_ID)0xFFFF }) {
    CHAR16 *Text = EngineGetString (Id, Handle);
    EXPECT_EQ (Utf8 (Text), "!");
    FreePool (Text);
    Text = LibGetString (Id, Handle);
    EXPECT_EQ (Utf8 (Text), "!");
    FreePool (Text);
  }
  CHAR16 *Text = EngineGetString (1, nullptr);
  EXPECT_EQ (Utf8 (Text), "!");
  FreePool (Text);
  // Strings fetched where they are used are not kept.
  EXPECT_EQ (Utf8 (EngineText (STR_MORE_DOWN)), "!");
  EXPECT_EQ (Utf8 (EngineText ((EFI_STRING_ID)200)), "!");
}

TEST_F (DisplayEntryTest, UnloadUninstallsFirstAndIsRefusedDuringACall)
{
  Start ();
  EFI_HANDLE Handle = gDisplayEngineHandle;
  // Stands in for a DisplayForm call in progress. The refusal must come before anything is taken
  // down, so the protocol is still found on the handle afterwards.
  gDisplayFormDepth = 1;
  EXPECT_EQ (UnloadDisplayDriver (gImageHandle), EFI_ACCESS_DENIED);
  DISPLAY_ENGINE_PROTOCOL *Engine = nullptr;
  EXPECT_EQ (gBS->HandleProtocol (Handle, &gDisplayEngineProtocolGuid, (VOID **)&Engine), EFI_SUCCESS);
  // Back to zero, or the next unload would be refused too.
  gDisplayFormDepth = 0;

  ASSERT_EQ (UnloadDisplayDriver (gImageHandle), EFI_SUCCESS);
  mStarted = false;
  EXPECT_NE (gBS->LocateProtocol (&gDisplayEngineProtocolGuid, nullptr, (VOID **)&Engine), EFI_SUCCESS);
  EFI_HII_POPUP_PROTOCOL *Popup = nullptr;
  EXPECT_NE (gBS->LocateProtocol (&gEfiHiiPopupProtocolGuid, nullptr, (VOID **)&Popup), EFI_SUCCESS);
  // Both handles are cleared and LibText falls back to its mark, so nothing still points at the
  // removed packages or at kept texts.
  EXPECT_EQ (gHiiHandle, nullptr);
  EXPECT_EQ (mCDLStringPackHandle, nullptr);
  EXPECT_EQ (Utf8 (LibText (STR_ESC_EXIT)), "!");

  // A reload registers fresh packages.
  ASSERT_EQ (DisplayDriverEntry (gImageHandle, gST), EFI_SUCCESS);
  mStarted = true;
  EXPECT_EQ (Utf8 (LibText (STR_ESC_EXIT)), "Esc=Exit");
  EXPECT_EQ (gBS->LocateProtocol (&gDisplayEngineProtocolGuid, nullptr, (VOID **)&Engine), EFI_SUCCESS);
}

TEST_F (DisplayEntryTest, ResetDisplayClearsAndAsksForAWholeScreenClear)
{
  Start ();
  gST->ConOut->SetAttribute (gST->ConOut, 0x1F);
  gST->ConOut->OutputString (gST->ConOut, (CHAR16 *)u"left over");
  // The flag, the attribute and the text are all set to something else first, so that the values
  // checked below can only come from ResetDisplay.
  gClearWholeScreen = FALSE;
  ResetDisplay ();
  EXPECT_TRUE (gClearWholeScreen);
  EXPECT_EQ (Row (0), "");
  EXPECT_EQ (gST->ConOut->Mode->Attribute, 0x07);
}

// Records from another image: refused with an error, never trusted.
TEST_F (DisplayEntryTest, MalformedRecordsAreRefused)
{
  Start ();
  struct CASE {
    const char *Name;
    // Each function breaks one thing in a form that is otherwise valid. The lambdas capture
    // nothing, which is what lets them convert to this plain function pointer; they reach the form
    // through the arguments alone.
    void (*Spoil) (FormBuilder &Form, DISPLAY_FORM_DATA *Data);
  } const Cases[] = {
    { "prompt 0", [] (FormBuilder &Form, DISPLAY_FORM_DATA *) { Form.Raw ({ EFI_IFR_TEXT_OP, 8, 0, 0, 0, 0, 0, 0 }); } },
    { "op-code of one byte",
      [] (FormBuilder &Form, DISPLAY_FORM_DATA *) { Form.Raw ({ EFI_IFR_TEXT_OP, 1, 0, 0, 0, 0, 0, 0 }); } },
    { "no op-code", [] (FormBuilder &Form, DISPLAY_FORM_DATA *) { Form.Text (u"x")->OpCode = nullptr; } },
    { "bad signature", [] (FormBuilder &Form, DISPLAY_FORM_DATA *) { Form.Text (u"x")->Signature = 0x1234; } },
    { "highlight not in the form",
      [] (FormBuilder &Form, DISPLAY_FORM_DATA *Data) {
        // Static because the form still points to it after the lambda has returned. It is an exact
        // copy of a listed statement, so only its address, not its contents, shows that it does
        // not belong to the form.
        static DISPLAY_STATEMENT Stray;
        Stray           = *Form.Text (u"x");
        Data->HighLightedStatement = &Stray;
      } },
    { "broken back link",
      [] (FormBuilder &Form, DISPLAY_FORM_DATA *) { Form.Text (u"x")->DisplayLink.BackLink = nullptr; } },
    { "hot key without key data",
      [] (FormBuilder &Form, DISPLAY_FORM_DATA *) { Form.HotKey (SCAN_F1, 0, u"F1")->KeyData = nullptr; } },
    { "nested statement with prompt 0",
      [] (FormBuilder &Form, DISPLAY_FORM_DATA *) {
        // The group itself is valid, so the check has to descend into nested statements to find
        // the bad one.
        Form.NestInto (Form.Subtitle (u"group"));
        Form.Raw ({ EFI_IFR_TEXT_OP, 8, 0, 0, 0, 0, 0, 0 });
        Form.NestInto (nullptr);
      } },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    FormBuilder Form;
    // A good statement comes first, so a check that stopped after one record would miss the
    // damage.
    Form.Text (u"first");
    DISPLAY_FORM_DATA *Data = Form.Form ();
    Case.Spoil (Form, Data);
    // The check is called alone first and then through DisplayForm, which must pass the same error
    // on to its caller.
    EXPECT_EQ (ValidateFormData (Data), EFI_INVALID_PARAMETER);
    DISPLAY_USER_INPUT Answer = {};
    EXPECT_EQ (DisplayForm (Data, &Answer), EFI_INVALID_PARAMETER);
  }
  DISPLAY_USER_INPUT Answer = {};
  EXPECT_EQ (DisplayForm (nullptr, &Answer), EFI_INVALID_PARAMETER);

  // A statement without a prompt handed to AddMenuLine directly.
  FormBuilder        Form;
  // Byte 0 is the op-code, byte 1 its length and the next two the prompt id, here 0. AddMenuLine
  // must refuse it without relying on the form check, and the menu list stays empty.
  DISPLAY_STATEMENT *Bare  = Form.Raw ({ EFI_IFR_SUBTITLE_OP, 7, 0, 0, 0, 0, 0 });
  UINT16             Entry = 0;
  EXPECT_EQ (AddMenuLine (Bare, &Entry, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_TRUE (IsListEmpty (&gMenuOption));
}

}  // namespace
}  // namespace displaytest

// The display engine's unit-test machine (hostfw's core and console in the process, the engine's
// entry run on it) and a builder of the records a browser hands in: statements with their IFR
// op-codes, options, hot keys, a form whose strings become a package list of their own.
#pragma once

#include <display/FormDisplay.h>

#include "HiiTestSupport.h"
#include "devices/console/ConsoleImpl.h"

#include <hii/HiiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace displaytest {

inline constexpr EFI_GUID kFormStringsGuid = { 0x3A8E50C1, 0x7C2B, 0x4E55, { 0x9F, 0x11, 0x62, 0x0D, 0xB4, 0x4A, 0x19, 0x7E } };
inline constexpr EFI_GUID kFormSetGuid     = { 0x5D1B9E02, 0x44A7, 0x4C3E, { 0x8B, 0x6A, 0x0F, 0x27, 0xC1, 0x93, 0x58, 0xD4 } };

// UTF-8 of a UCS-2 string.
std::string Utf8 (const std::u16string &Text);
inline std::string Utf8 (const CHAR16 *Text) { return Text == nullptr ? std::string () : Utf8 (std::u16string (Text)); }

// One record of a form, built from op-code bytes.
class FormBuilder {
public:
  // A string of the form's package (ids 1, 2, ... in order of first use).
  EFI_STRING_ID Str (const std::u16string &Text);

  // Statements appended to the form (or, with Nested, to the last statement's nested list).
  // Each returns the statement record. Prompt and help are texts; "" gives no string (id 0).
  DISPLAY_STATEMENT *Subtitle (const std::u16string &Prompt);
  DISPLAY_STATEMENT *Text (const std::u16string &Prompt, const std::u16string &Help = u"",
                           const std::u16string &Second = u"");
  DISPLAY_STATEMENT *Action (UINT16 QuestionId, const std::u16string &Prompt, const std::u16string &Help = u"");
  DISPLAY_STATEMENT *Reference (UINT16 QuestionId, const std::u16string &Prompt, const std::u16string &Help = u"");
  DISPLAY_STATEMENT *Checkbox (UINT16 QuestionId, const std::u16string &Prompt, const std::u16string &Help = u"");
  DISPLAY_STATEMENT *Numeric (UINT16 QuestionId, const std::u16string &Prompt, UINT8 Flags, UINT64 Step,
                              const std::u16string &Help = u"");
  DISPLAY_STATEMENT *Date (UINT16 QuestionId, const std::u16string &Prompt, UINT8 Flags = 0);
  DISPLAY_STATEMENT *Time (UINT16 QuestionId, const std::u16string &Prompt, UINT8 Flags = 0);
  DISPLAY_STATEMENT *OneOf (UINT16 QuestionId, const std::u16string &Prompt);
  DISPLAY_STATEMENT *OrderedList (UINT16 QuestionId, const std::u16string &Prompt);
  DISPLAY_STATEMENT *StringQuestion (UINT16 QuestionId, const std::u16string &Prompt);
  DISPLAY_STATEMENT *Password (UINT16 QuestionId, const std::u16string &Prompt);
  // Raw op-code bytes (length taken from the vector).
  DISPLAY_STATEMENT *Raw (std::vector<UINT8> OpCode, bool Nested = false);
  // Op-codes only scanned (the second list).
  void Scanned (std::vector<UINT8> OpCode);

  DISPLAY_HOT_KEY *HotKey (UINT16 ScanCode, UINT32 Action, const std::u16string &Help, UINT16 DefaultId = 0);
  // An option of a one-of or ordered-list statement: an 8-bit value and its text.
  DISPLAY_OPTION *Option (DISPLAY_STATEMENT *Statement, const std::u16string &Text, UINT8 Value, UINT8 Flags = 0);

  // The next statements go into the nested list of Parent (nullptr: back to the form).
  void NestInto (DISPLAY_STATEMENT *Parent) { mNestParent = Parent; }

  // Op-code bytes helpers.
  static std::vector<UINT8> FormSetOpCode (const EFI_GUID &Guid, const std::vector<EFI_GUID> &Classes = {});
  static std::vector<UINT8> BannerOpCode (EFI_STRING_ID Title, UINT16 Line, UINT8 Alignment);
  static std::vector<UINT8> ClassOpCode (UINT16 Class);

  // The form record, its strings registered (once); valid while the builder lives.
  DISPLAY_FORM_DATA *Form ();
  EFI_HII_HANDLE Handle () { Form (); return mHandle; }
  void SetTitle (const std::u16string &Title) { mForm.FormTitle = Str (Title); }

  ~FormBuilder ();

private:
  DISPLAY_STATEMENT *Add (std::vector<UINT8> OpCode);
  std::vector<UINT8> StatementHeader (UINT8 OpCode, UINT8 Length, const std::u16string &Prompt,
                                      const std::u16string &Help);
  std::vector<UINT8> QuestionHeader (UINT8 OpCode, UINT8 Length, UINT16 QuestionId, const std::u16string &Prompt,
                                     const std::u16string &Help, UINT8 Flags);

  DISPLAY_FORM_DATA                                mForm{};
  bool                                             mLinked = false;
  EFI_HII_HANDLE                                   mHandle = nullptr;
  DISPLAY_STATEMENT                               *mNestParent = nullptr;
  std::vector<std::u16string>                      mStrings;
  std::vector<std::unique_ptr<std::vector<UINT8>>> mOpCodes;
  std::vector<std::unique_ptr<DISPLAY_STATEMENT>>  mStatements;
  std::vector<std::unique_ptr<DISPLAY_HOT_KEY>>    mHotKeys;
  std::vector<std::unique_ptr<DISPLAY_OPTION>>     mOptions;
  std::vector<std::unique_ptr<EFI_INPUT_KEY>>      mKeys;
  std::vector<std::unique_ptr<std::u16string>>     mTexts;
};

// The engine on a fresh machine of Columns x Rows.
class DisplayTest : public ::testing::Test {
protected:
  void Start (UINTN Columns = 80, UINTN Rows = 25, const std::string &Keys = "");
  void TearDown () override;

  // The screen's text rows, and one cell.
  std::vector<std::string> Screen ();
  std::string Row (UINTN Row);
  // Columns [From, From + Count) of a row as UTF-8 (wide continuation cells left out).
  std::string Cells (UINTN Row, UINTN From, UINTN Count);
  UINT8 AttributeAt (UINTN Column, UINTN Row);
  CHAR16 CharAt (UINTN Column, UINTN Row);

  // What DisplayForm does before its key loop: the call's globals, layout and frame, menu lines,
  // the initial highlight.
  EFI_STATUS Begin (DISPLAY_FORM_DATA *Form);
  // The menu painted from the cursor's top as the key loop's repaint does (rows laid out, the
  // highlighted line lit).
  void PaintMenu ();
  // Ends the call: menu lines freed.
  void End ();
  // The highlighted line's prompt.
  std::string Highlighted ();
  std::string TopLine ();

  DISPLAY_USER_INPUT  mAnswer{};
  MENU_CURSOR         mCursor{};
  bool                mStarted = false;
  bool                mInCall  = false;
};

}  // namespace displaytest

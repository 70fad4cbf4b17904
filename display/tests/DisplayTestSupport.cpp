// The display engine's test machine and record builder.
#include "DisplayTestSupport.h"

#include "core/HostUtil.h"

#include <support/base/MemoryAllocationLib.h>

namespace displaytest {

// Encodes each UTF-16 unit by itself, so a surrogate pair is not joined into one character.
std::string
Utf8 (const std::u16string &Text)
{
  std::string Out;
  for (char16_t Char : Text) {
    hostfw::AppendUtf8 (Out, Char);
  }
  return Out;
}

// ---- Builder ----------------------------------------------------------------------------------

EFI_STRING_ID
FormBuilder::Str (const std::u16string &Text)
{
  // Id 0 is the platform's "no string", so an empty prompt or help takes no place in the table.
  if (Text.empty ()) {
    return 0;
  }
  // An id is the string's position plus one, and equal texts share an id. Entries of mStrings must
  // therefore not be removed or reordered once an op code holds an id.
  for (size_t Index = 0; Index < mStrings.size (); Index++) {
    if (mStrings[Index] == Text) {
      return (EFI_STRING_ID)(Index + 1);
    }
  }
  mStrings.push_back (Text);
  return (EFI_STRING_ID)mStrings.size ();
}

namespace {

// Stores the low byte first, as op codes need: 0x0102 becomes 02 01. Writing by bytes also suits
// odd offsets such as 19 in the banner. There is no bounds check, so the vector must already reach
// Offset + 1.
void
Put16 (std::vector<UINT8> &Bytes, size_t Offset, UINT16 Value)
{
  Bytes[Offset]     = (UINT8)Value;
  Bytes[Offset + 1] = (UINT8)(Value >> 8);
}

void
LinkInit (LIST_ENTRY *Head)
{
  InitializeListHead (Head);
}

}  // namespace

// Starts an op code of Length zeroed bytes, with the prompt's string id at 2 and the help's at 4.
// Length must be at least 6; fields a caller does not fill stay 0.
std::vector<UINT8>
FormBuilder::StatementHeader (UINT8 OpCode, UINT8 Length, const std::u16string &Prompt, const std::u16string &Help)
{
  std::vector<UINT8> Bytes (Length, 0);
  Bytes[0] = OpCode;
  Bytes[1] = Length;
  Put16 (Bytes, 2, Str (Prompt));
  Put16 (Bytes, 4, Str (Help));
  return Bytes;
}

// Adds the question id at byte 6 to a statement header. Flags goes to byte 13, the first byte
// behind the common question header, and not into the question's own flags at byte 12, which stay
// 0 like the storage fields before them.
std::vector<UINT8>
FormBuilder::QuestionHeader (UINT8 OpCode, UINT8 Length, UINT16 QuestionId, const std::u16string &Prompt,
                             const std::u16string &Help, UINT8 Flags)
{
  std::vector<UINT8> Bytes = StatementHeader (OpCode, Length, Prompt, Help);
  Put16 (Bytes, 6, QuestionId);
  // Keeps a bare 13-byte question header from being written past its end.
  if (Length > 13) {
    Bytes[13] = Flags;
  }
  return Bytes;
}

// The common path of the statement builders: takes over the op code bytes, makes a zeroed record
// that points at them, and appends it to the form or to the current nesting parent. Bytes and
// record sit in heap blocks of their own, so the returned pointer holds until the builder is
// destroyed.
DISPLAY_STATEMENT *
FormBuilder::Add (std::vector<UINT8> OpCode)
{
  mOpCodes.push_back (std::make_unique<std::vector<UINT8>> (std::move (OpCode)));
  auto Statement        = std::make_unique<DISPLAY_STATEMENT> ();
  std::memset (Statement.get (), 0, sizeof (DISPLAY_STATEMENT));
  Statement->Signature  = DISPLAY_STATEMENT_SIGNATURE;
  Statement->OpCode     = (EFI_IFR_OP_HEADER *)mOpCodes.back ()->data ();
  // A zeroed list head is not an empty list: an empty one points at itself. Without this, walking
  // or appending to the lists would follow null links.
  LinkInit (&Statement->NestStatementList);
  LinkInit (&Statement->OptionListHead);
  DISPLAY_STATEMENT *Raw = Statement.get ();
  mStatements.push_back (std::move (Statement));
  // The form's list heads are set up once, by whichever of Add, HotKey and Form runs first. Doing
  // it again later would empty the lists of what was already linked.
  if (!mLinked) {
    LinkInit (&mForm.StatementListHead);
    LinkInit (&mForm.StatementListOSF);
    LinkInit (&mForm.HotKeyListHead);
    mLinked = true;
  }
  InsertTailList (mNestParent != nullptr ? &mNestParent->NestStatementList : &mForm.StatementListHead,
                  &Raw->DisplayLink);
  return Raw;
}

DISPLAY_STATEMENT *
FormBuilder::Raw (std::vector<UINT8> OpCode, bool Nested)
{
  return Add (std::move (OpCode));
}

// Puts a statement on the form's second list, StatementListOSF. Add has already linked it for
// display through the same DisplayLink, so it must be unlinked there before it is inserted here,
// or both lists would be corrupted.
void
FormBuilder::Scanned (std::vector<UINT8> OpCode)
{
  DISPLAY_STATEMENT *Statement = Add (std::move (OpCode));
  RemoveEntryList (&Statement->DisplayLink);
  InsertTailList (&mForm.StatementListOSF, &Statement->DisplayLink);
}

DISPLAY_STATEMENT *
FormBuilder::Subtitle (const std::u16string &Prompt)
{
  return Add (StatementHeader (EFI_IFR_SUBTITLE_OP, 7, Prompt, u""));
}

DISPLAY_STATEMENT *
FormBuilder::Text (const std::u16string &Prompt, const std::u16string &Help, const std::u16string &Second)
{
  std::vector<UINT8> Bytes = StatementHeader (EFI_IFR_TEXT_OP, 8, Prompt, Help);
  // The second text's string id fills the last two of the 8 bytes; an empty text leaves them 0.
  Put16 (Bytes, 6, Str (Second));
  return Add (Bytes);
}

DISPLAY_STATEMENT *
FormBuilder::Action (UINT16 QuestionId, const std::u16string &Prompt, const std::u16string &Help)
{
  return Add (QuestionHeader (EFI_IFR_ACTION_OP, 15, QuestionId, Prompt, Help, 0));
}

// Bytes 13 and 14, the target form's id, stay 0.
DISPLAY_STATEMENT *
FormBuilder::Reference (UINT16 QuestionId, const std::u16string &Prompt, const std::u16string &Help)
{
  return Add (QuestionHeader (EFI_IFR_REF_OP, 15, QuestionId, Prompt, Help, 0));
}

DISPLAY_STATEMENT *
FormBuilder::Checkbox (UINT16 QuestionId, const std::u16string &Prompt, const std::u16string &Help)
{
  return Add (QuestionHeader (EFI_IFR_CHECKBOX_OP, 14, QuestionId, Prompt, Help, 0));
}

// Lays out minimum, maximum and step behind byte 13 at the width given by the low two bits of
// Flags. For width 2 the op code has 20 bytes: minimum 0 at 14, maximum 0xFFFF at 16, step at 18.
// Type and value in CurrentValue stay zeroed, so a test with a wider number sets them itself.
DISPLAY_STATEMENT *
FormBuilder::Numeric (UINT16 QuestionId, const std::u16string &Prompt, UINT8 Flags, UINT64 Step,
                      const std::u16string &Help)
{
  UINTN              Size  = (UINTN)1 << (Flags & 3);
  std::vector<UINT8> Bytes = QuestionHeader (EFI_IFR_NUMERIC_OP, (UINT8)(14 + 3 * Size), QuestionId, Prompt, Help,
                                             Flags);
  for (UINTN Index = 0; Index < Size; Index++) {
    Bytes[14 + Size + Index]     = 0xFF;                            // maximum
    // Takes the step apart from the low byte up: 0x0105 at width 2 is stored as 05 01. Bits above
    // the width are dropped.
    Bytes[14 + 2 * Size + Index] = (UINT8)(Step >> (8 * Index));   // step
  }
  return Add (Bytes);
}

// Unlike the numeric builder, this one and Time also preset the value and its type; a test that
// needs a special date overwrites it, as the storm does.
DISPLAY_STATEMENT *
FormBuilder::Date (UINT16 QuestionId, const std::u16string &Prompt, UINT8 Flags)
{
  DISPLAY_STATEMENT *Statement = Add (QuestionHeader (EFI_IFR_DATE_OP, 14, QuestionId, Prompt, u"", Flags));
  Statement->CurrentValue.Type = EFI_IFR_TYPE_DATE;
  Statement->CurrentValue.Value.date = { 2026, 12, 29 };
  return Statement;
}

DISPLAY_STATEMENT *
FormBuilder::Time (UINT16 QuestionId, const std::u16string &Prompt, UINT8 Flags)
{
  DISPLAY_STATEMENT *Statement = Add (QuestionHeader (EFI_IFR_TIME_OP, 14, QuestionId, Prompt, u"", Flags));
  Statement->CurrentValue.Type = EFI_IFR_TYPE_TIME;
  Statement->CurrentValue.Value.time = { 12, 30, 0 };
  return Statement;
}

// The 17 bytes hold one-byte minimum, maximum and step fields, all 0. The choices come from the
// option list, which starts empty.
DISPLAY_STATEMENT *
FormBuilder::OneOf (UINT16 QuestionId, const std::u16string &Prompt)
{
  return Add (QuestionHeader (EFI_IFR_ONE_OF_OP, 17, QuestionId, Prompt, u"", 0));
}

// The container count at byte 13 is left 0 and no value buffer is attached; a test that edits the
// list supplies both.
DISPLAY_STATEMENT *
FormBuilder::OrderedList (UINT16 QuestionId, const std::u16string &Prompt)
{
  return Add (QuestionHeader (EFI_IFR_ORDERED_LIST_OP, 15, QuestionId, Prompt, u"", 0));
}

// Minimum and maximum length, at bytes 13 and 14, start as 0, and the value buffer is left null.
DISPLAY_STATEMENT *
FormBuilder::StringQuestion (UINT16 QuestionId, const std::u16string &Prompt)
{
  return Add (QuestionHeader (EFI_IFR_STRING_OP, 16, QuestionId, Prompt, u"", 0));
}

// One byte longer than a string question because the two length limits, at 13 and 15, are 16 bits
// wide each.
DISPLAY_STATEMENT *
FormBuilder::Password (UINT16 QuestionId, const std::u16string &Prompt)
{
  return Add (QuestionHeader (EFI_IFR_PASSWORD_OP, 17, QuestionId, Prompt, u"", 0));
}

// Links a key with its action and help text into the form's hot key list. The key matches by scan
// code alone, its character being 0. Works before the first statement is added, hence the list
// setup here too.
DISPLAY_HOT_KEY *
FormBuilder::HotKey (UINT16 ScanCode, UINT32 Action, const std::u16string &Help, UINT16 DefaultId)
{
  if (!mLinked) {
    LinkInit (&mForm.StatementListHead);
    LinkInit (&mForm.StatementListOSF);
    LinkInit (&mForm.HotKeyListHead);
    mLinked = true;
  }
  mKeys.push_back (std::make_unique<EFI_INPUT_KEY> (EFI_INPUT_KEY{ ScanCode, 0 }));
  // A short string keeps its characters inside the string object itself, so the object must not
  // move while HelpString points into it. Holding it by unique_ptr ensures that when mTexts grows.
  mTexts.push_back (std::make_unique<std::u16string> (Help));
  auto Key        = std::make_unique<DISPLAY_HOT_KEY> ();
  std::memset (Key.get (), 0, sizeof (DISPLAY_HOT_KEY));
  Key->Signature  = DISPLAY_HOT_KEY_SIGNATURE;
  Key->KeyData    = mKeys.back ().get ();
  Key->Action     = Action;
  Key->DefaultId  = DefaultId;
  Key->HelpString = (CHAR16 *)mTexts.back ()->c_str ();
  InsertTailList (&mForm.HotKeyListHead, &Key->Link);
  mHotKeys.push_back (std::move (Key));
  return mHotKeys.back ().get ();
}

// Appends a one-byte choice to a statement's option list, so call order is list order. The record
// and its op code belong to the builder, and the returned pointer holds as long as the builder
// does.
DISPLAY_OPTION *
FormBuilder::Option (DISPLAY_STATEMENT *Statement, const std::u16string &Text, UINT8 Value, UINT8 Flags)
{
  std::vector<UINT8> Bytes (7, 0);
  Bytes[0] = EFI_IFR_ONE_OF_OPTION_OP;
  Bytes[1] = 7;
  Put16 (Bytes, 2, Str (Text));
  Bytes[4] = Flags;
  Bytes[5] = EFI_IFR_TYPE_NUM_SIZE_8;
  Bytes[6] = Value;
  mOpCodes.push_back (std::make_unique<std::vector<UINT8>> (std::move (Bytes)));
  auto Option          = std::make_unique<DISPLAY_OPTION> ();
  std::memset (Option.get (), 0, sizeof (DISPLAY_OPTION));
  Option->Signature    = DISPLAY_OPTION_SIGNATURE;
  Option->OptionOpCode = (EFI_IFR_ONE_OF_OPTION *)mOpCodes.back ()->data ();
  InsertTailList (&Statement->OptionListHead, &Option->Link);
  mOptions.push_back (std::move (Option));
  return mOptions.back ().get ();
}

// Puts the class GUID count at byte 22 and the GUIDs behind it: two classes make 23 + 32 = 55
// bytes. The length has to fit the single byte at offset 1, so 14 classes (247 bytes) are the most
// this can describe.
std::vector<UINT8>
FormBuilder::FormSetOpCode (const EFI_GUID &Guid, const std::vector<EFI_GUID> &Classes)
{
  std::vector<UINT8> Bytes (23 + 16 * Classes.size (), 0);
  Bytes[0] = EFI_IFR_FORM_SET_OP;
  Bytes[1] = (UINT8)Bytes.size ();
  std::memcpy (&Bytes[2], &Guid, 16);
  Bytes[22] = (UINT8)Classes.size ();
  for (size_t Index = 0; Index < Classes.size (); Index++) {
    std::memcpy (&Bytes[23 + 16 * Index], &Classes[Index], 16);
  }
  return Bytes;
}

// Builds a vendor extension op code: the extension GUID at 2 and its own op code at 18 tell what
// the remaining bytes mean, here title id, line and alignment.
std::vector<UINT8>
FormBuilder::BannerOpCode (EFI_STRING_ID Title, UINT16 Line, UINT8 Alignment)
{
  std::vector<UINT8> Bytes (24, 0);
  Bytes[0] = EFI_IFR_GUID_OP;
  Bytes[1] = 24;
  std::memcpy (&Bytes[2], &IfrExtensionGuid, 16);
  Bytes[18] = IFR_EXTENSION_OP_BANNER;
  Put16 (Bytes, 19, Title);
  Put16 (Bytes, 21, Line);
  Bytes[23] = Alignment;
  return Bytes;
}

std::vector<UINT8>
FormBuilder::ClassOpCode (UINT16 Class)
{
  std::vector<UINT8> Bytes (21, 0);
  Bytes[0] = EFI_IFR_GUID_OP;
  Bytes[1] = 21;
  std::memcpy (&Bytes[2], &IfrExtensionGuid, 16);
  Bytes[18] = IFR_EXTENSION_OP_SUBCLASS;
  Put16 (Bytes, 19, Class);
  return Bytes;
}

DISPLAY_FORM_DATA *
FormBuilder::Form ()
{
  if (!mLinked) {
    LinkInit (&mForm.StatementListHead);
    LinkInit (&mForm.StatementListOSF);
    LinkInit (&mForm.HotKeyListHead);
    mLinked = true;
  }
  // The string package is built and registered on the first call only, so all strings must be
  // added before it; a later Str still returns an id, but the registered package does not hold it.
  // The machine must be running by then.
  if (mHandle == nullptr) {
    // The default title has to enter mStrings before the package is compiled from them.
    if (mForm.FormTitle == 0) {
      mForm.FormTitle = Str (u"Test Form");
    }
    hiitest::BYTES Package = hiitest::CompiledPackage (hiitest::StringPackage ("en-US", mStrings));
    mHandle                = HiiAddPackageList (&kFormStringsGuid, nullptr, Package.data ());
    EXPECT_NE (mHandle, nullptr);
    mForm.HiiHandle   = mHandle;
    mForm.FormSetGuid = kFormSetGuid;
    mForm.FormId      = 1;
  }
  return &mForm;
}

FormBuilder::~FormBuilder ()
{
  // The builder may outlive the machine. The strings are removed only while boot services are
  // there to do it.
  if (mHandle != nullptr && gBS != nullptr) {
    HiiRemovePackageList (mHandle);
  }
}

// ---- Machine ----------------------------------------------------------------------------------

void
DisplayTest::Start (UINTN Columns, UINTN Rows, const std::string &Keys)
{
  // The key string belongs to the machine's setup, so the whole input of a test is fixed before
  // the driver loads.
  hiitest::MACHINE_SETUP Machine;
  Machine.Columns = Columns;
  Machine.Rows    = Rows;
  Machine.Keys    = Keys;
  hiitest::StartMachine (Machine);
  hiitest::SetPlatformLanguage (nullptr);
  ASSERT_EQ (DisplayDriverEntry (gImageHandle, gST), EFI_SUCCESS);
  // Reached only if the driver's entry succeeded, so TearDown does not unload a driver that failed
  // to start.
  mStarted = true;
}

// Undoes Start in reverse: menu lines first, then the driver, then the machine under both. A
// second call finds mInCall and mStarted cleared and does no harm, which lets a test tear down
// early and start again.
void
DisplayTest::TearDown ()
{
  End ();
  if (mStarted) {
    EXPECT_EQ (UnloadDisplayDriver (gImageHandle), EFI_SUCCESS);
    mStarted = false;
  }
  if (gBS != nullptr) {
    hiitest::StopMachine ();
  }
}

std::vector<std::string>
DisplayTest::Screen ()
{
  return hostfw::ConsoleScreenRows ();
}

std::string
DisplayTest::Row (UINTN Row)
{
  return hostfw::ConsoleOutputScreen ().RowText (Row);
}

std::string
DisplayTest::Cells (UINTN Row, UINTN From, UINTN Count)
{
  const hostfw::ConsoleScreen &Screen = hostfw::ConsoleOutputScreen ();
  std::string                  Out;
  // Stops at the right edge, so the result may hold fewer than Count characters.
  for (UINTN Column = From; Column < From + Count && Column < Screen.Columns (); Column++) {
    hostfw::AppendUtf8 (Out, Screen.At (Column, Row).Char);
  }
  return Out;
}

UINT8
DisplayTest::AttributeAt (UINTN Column, UINTN Row)
{
  return hostfw::ConsoleOutputScreen ().At (Column, Row).Attribute;
}

CHAR16
DisplayTest::CharAt (UINTN Column, UINTN Row)
{
  return hostfw::ConsoleOutputScreen ().At (Column, Row).Char;
}

// Runs the opening steps of a form display without its key loop: check the form, set the globals,
// draw the frame, build the menu lines and place the cursor. A test can then look at mCursor or
// call PaintMenu. On an error it stops at that step and returns its status.
EFI_STATUS
DisplayTest::Begin (DISPLAY_FORM_DATA *Form)
{
  End ();
  EFI_STATUS Status = ValidateFormData (Form);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  mAnswer      = {};
  gCurrentForm = Form;
  // The engine's global points at a member, so the answer stays readable after Begin returns.
  gUserInput   = &mAnswer;
  Status       = PrepareFormScreen (Form);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Set before the lines are built, so that End also frees a list that BuildMenuLines left half
  // done.
  mInCall = true;
  Status  = BuildMenuLines (Form);
  if (!EFI_ERROR (Status)) {
    mCursor = {};
    Status  = ChooseInitialHighlight (&mCursor);
  }
  return Status;
}

// Draws the menu from the state Begin left in gCurrentForm and mCursor: the top arrow row, the
// lines from TopOfScreen down, blank rows, the bottom arrow row and the key help.
void
DisplayTest::PaintMenu ()
{
  DISPLAY_FORM_DATA *Form   = gCurrentForm;
  UINTN              Left   = gMenuArea.LeftColumn;
  UINTN              Width  = gMenuArea.RightColumn - gMenuArea.LeftColumn;
  UINTN              Arrow  = Left + gPromptColumnWidth + gOptionColumnWidth + 1;
  UINTN              Top    = MenuTopRow ();
  UINTN              Bottom = MenuBottomRow ();
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_MENU);
  PrintFormattedAt (Width, Left, gMenuArea.TopRow, u"");
  // The up arrow means that lines lie above: the top line on screen is not the first of the list.
  if (!IsListEmpty (&gMenuOption) && mCursor.TopOfScreen != gMenuOption.ForwardLink) {
    gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_ARROW);
    DrawCharAt (Arrow, gMenuArea.TopRow, ARROW_UP);
  }
  UINTN       Row  = Top;
  bool        More = false;
  // With no lines the walk starts at the list head, which ends it at once without reading
  // TopOfScreen.
  LIST_ENTRY *Link = IsListEmpty (&gMenuOption) ? &gMenuOption : mCursor.TopOfScreen;
  for (; Link != &gMenuOption; Link = Link->ForwardLink) {
    DISPLAY_MENU_OPTION *Line = MenuLineFromLink (Link);
    Line->Row          = Row;
    Line->PromptColumn = Left + 3 + (Line->Nested ? 2 : 0);
    Line->OptionColumn = Left + 3 + gPromptColumnWidth;
    // Only the top line can be partly scrolled off; the lines below it are drawn from their first
    // row.
    UINTN Skip         = Link == mCursor.TopOfScreen ? mCursor.SkipValue : 0;
    bool  Lit          = Link == mCursor.NewPos && IsMenuLineSelectable (Line);
    EXPECT_EQ (PaintMenuLine (Line, Line->PromptColumn - Left, Left, Skip, Bottom, Lit, TRUE), EFI_SUCCESS);
    // A line of 3 rows with 1 skipped moves Row down by 2. The test avoids an unsigned wrap when
    // the skip is as large as the line.
    Row += Line->RowsUsed > Skip ? Line->RowsUsed - Skip : 0;
    if (Row > Bottom) {
      // The area is full. The down arrow is wanted only if another line follows this one.
      More = Link->ForwardLink != &gMenuOption;
      break;
    }
  }
  gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_MENU);
  // Overwrites rows left below the last line, up to the help block and not into it.
  for (; Row <= Bottom; Row++) {
    PrintFormattedAt (gMenuArea.RightColumn - gHelpBlockWidth - Left, Left, Row, u"");
  }
  PrintFormattedAt (Width, Left, gMenuArea.BottomRow - 1, u"");
  if (More) {
    gST->ConOut->SetAttribute (gST->ConOut, DISPLAY_ATTR_ARROW);
    DrawCharAt (Arrow, gMenuArea.BottomRow - 1, ARROW_DOWN);
  }
  // With no line at the cursor the key help is drawn without a statement.
  DISPLAY_MENU_OPTION *Lit = MenuLineFromLink (mCursor.NewPos);
  ShowKeyHelp (Form, Lit != nullptr ? Lit->Statement : nullptr, FALSE);
}

// Frees the menu lines of the last Begin. The flag makes it harmless without one and when
// repeated, as Begin and TearDown both call it.
void
DisplayTest::End ()
{
  if (mInCall) {
    FreeMenuLines ();
    mInCall = false;
  }
}

// Gives an empty string when the cursor is on no line, so a test can compare without a null check.
std::string
DisplayTest::Highlighted ()
{
  DISPLAY_MENU_OPTION *Line = MenuLineFromLink (mCursor.NewPos);
  return Line != nullptr ? Utf8 (Line->PromptText) : std::string ();
}

std::string
DisplayTest::TopLine ()
{
  DISPLAY_MENU_OPTION *Line = MenuLineFromLink (mCursor.TopOfScreen);
  return Line != nullptr ? Utf8 (Line->PromptText) : std::string ();
}

}  // namespace displaytest

// Lumbrin, the form display engine: module state and the routines its files share.
//
//   DisplayEntry.cpp   driver entry and unload, the two string packages, ResetDisplay, record checks
//   DisplayDraw.cpp    drawing primitives, screen layout, page frame and front-page banner
//   DisplayHelp.cpp    key help, hot-key help and the help column
//   MenuLine.cpp       menu lines: built, measured and painted
//   Highlight.cpp      scrolling, movement and the highlight kept between calls
//   FormDisplay.cpp    DisplayForm's key loop, popups, values and editors (and the files beside it)
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/DisplayEngine.h>
#include <Protocol/FormBrowserExtension.h>
#include <Protocol/HiiPopup.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

#include <support/PrintLib.h>

// ---- Strings ----------------------------------------------------------------------------------

inline EFI_GUID EngineStringPackageGuid     = { 0xE38C1029, 0xE38F, 0x45B9, { 0x8F, 0x0D, 0xE2, 0xE6, 0x0B, 0xC9, 0xB2, 0x62 } };
inline EFI_GUID DisplayLibStringPackageGuid = { 0x99FDC8FD, 0x849B, 0x4EBA, { 0xAD, 0x13, 0xFB, 0x96, 0x99, 0xC9, 0x0A, 0x4D } };
inline EFI_GUID FrontPageFormSetGuid        = { 0x9E0C30BC, 0x3F06, 0x4BA6, { 0x82, 0x88, 0x09, 0x17, 0x9B, 0x85, 0x5D, 0xBE } };

extern EFI_HII_HANDLE gHiiHandle;            // the engine's package list
extern EFI_HII_HANDLE mCDLStringPackHandle;  // the display library's package list

// A new pool copy of the string in the best language; a copy of "!" when the fetch fails, so
// never NULL. The caller frees it.
CHAR16 *EngineGetString (EFI_STRING_ID Id, EFI_HII_HANDLE HiiHandle);
CHAR16 *LibGetString (EFI_STRING_ID Id, EFI_HII_HANDLE HiiHandle);

// The strings fetched at entry, kept until unload (ids of EngineStrings.h resp.
// DisplayLibStrings.h). Never NULL: an id not fetched at entry, or a string that could not be
// fetched, gives "!".
const CHAR16 *EngineText (EFI_STRING_ID Id);
const CHAR16 *LibText (EFI_STRING_ID Id);

// ---- Driver -----------------------------------------------------------------------------------

EFI_STATUS EFIAPI DisplayDriverEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// EFI_ACCESS_DENIED while DisplayForm runs; else uninstalls both protocols, then frees.
EFI_STATUS EFIAPI UnloadDisplayDriver (EFI_HANDLE ImageHandle);
VOID EFIAPI ResetDisplay (VOID);
// Removes the library package list and frees its strings and mSpaceBuffer.
VOID ReleaseDisplayStrings ();

// The protocol entries served by the key loop's half (FormDisplay.cpp and beside it).
EFI_STATUS EFIAPI DisplayForm (DISPLAY_FORM_DATA *FormData, DISPLAY_USER_INPUT *UserInputData);
UINTN EFIAPI ConfirmUnsavedChanges (VOID);
EFI_STATUS EFIAPI CreatePopup (EFI_HII_POPUP_PROTOCOL *This, EFI_HII_POPUP_STYLE PopupStyle,
                               EFI_HII_POPUP_TYPE PopupType, EFI_HII_HANDLE HiiHandle, EFI_STRING_ID Message,
                               EFI_HII_POPUP_SELECTION *UserSelection);

extern EFI_HANDLE                      gDisplayEngineHandle;   // both protocols, NULL until installed
extern DISPLAY_ENGINE_PROTOCOL         gDisplayEngine;
extern EFI_HII_POPUP_PROTOCOL          gHiiPopup;
// Calls of DisplayForm in progress: unload is refused while it is not 0.
extern UINTN                           gDisplayFormDepth;

// ---- Record checks ----------------------------------------------------------------------------

// The records come from another image: at most this many entries per list are walked.
constexpr UINTN kMaxDisplayListEntries = 0x10000;

// A statement from its list link, NULL when the signature does not match.
DISPLAY_STATEMENT *StatementFromLink (LIST_ENTRY *Link);
DISPLAY_OPTION *OptionFromLink (LIST_ENTRY *Link);
DISPLAY_HOT_KEY *HotKeyFromLink (LIST_ENTRY *Link);

// EFI_SUCCESS when the form record can be shown: every list well linked (forward and back) and
// of bounded length, every record signed, every statement with an op-code of at least 2 bytes,
// each displayed statement (not a GUID op-code) of at least 4 bytes with a non-zero prompt,
// every hot key with key data, every option with its op-code, a highlight statement (unless a
// browser status is set) found in the statement lists. EFI_INVALID_PARAMETER otherwise.
EFI_STATUS ValidateFormData (DISPLAY_FORM_DATA *Form);

// The op-code's length (low 7 bits of byte 1).
inline UINT8 OpCodeLength (const EFI_IFR_OP_HEADER *OpCode) { return OpCode->Length & 0x7F; }
// Longer than 12 bytes: it has a question header.
inline BOOLEAN IsQuestionOpCode (const EFI_IFR_OP_HEADER *OpCode) { return OpCodeLength (OpCode) > 12; }
// Unaligned 16-bit read at Offset of the op-code (0 when the op-code is shorter).
UINT16 OpCodeWord (const EFI_IFR_OP_HEADER *OpCode, UINTN Offset);
UINT8 OpCodeByte (const EFI_IFR_OP_HEADER *OpCode, UINTN Offset);

// ---- Drawing ----------------------------------------------------------------------------------

enum : UINTN {
  DISPLAY_ATTR_MENU          = 0x70,
  DISPLAY_ATTR_SUBTITLE      = 0x71,   // also the help column and the banner
  DISPLAY_ATTR_GREY          = 0x78,
  DISPLAY_ATTR_HIGHLIGHT     = 0x07,   // also the key-help rows and editing fields
  DISPLAY_ATTR_ARROW         = 0x7C,
  DISPLAY_ATTR_MORE          = 0x7E,
  DISPLAY_ATTR_FRAME         = 0x1F,
  DISPLAY_ATTR_POPUP         = 0x17,
  DISPLAY_ATTR_POPUP_SELECT  = 0x3F,
  DISPLAY_ATTR_INPUT_ERROR   = 0x0C,
  DISPLAY_ATTR_CHANGED       = 0x0E,
  DISPLAY_ATTR_CLEAR         = 0x00,
  DISPLAY_ATTR_WIDE          = 0x80,
};

// Glyph-width markers; box-drawing characters and arrows come from SimpleTextOut.h.
enum : CHAR16 {
  NARROW_CHAR = 0xFFF0,
  WIDE_CHAR   = 0xFFF1,
};

constexpr UINTN kSpaceBufferChars = 1000;
extern CHAR16 *mSpaceBuffer;   // kSpaceBufferChars spaces and a terminator

// Prints the formatted text at (Column, Row) (Column all ones: at the cursor), wide runs with the
// wide attribute bit, then pads with spaces up to Width columns. Returns the characters printed,
// markers and fill excluded.
UINTN PrintFormattedAtArgs (UINTN Width, UINTN Column, UINTN Row, const CHAR16 *Format, const PRINT_ARGS &Arguments);
template <typename... Args>
inline UINTN
PrintFormattedAt (UINTN Width, UINTN Column, UINTN Row, UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  return PrintFormattedAtArgs (Width, Column, Row, Format.Text, PrintArguments (Arguments...));
}
UINTN DrawCharAt (UINTN Column, UINTN Row, CHAR16 Character);
UINTN DrawTextAt (UINTN Column, UINTN Row, const CHAR16 *Text);
UINTN DrawTextPadded (UINTN Column, UINTN Row, const CHAR16 *Text, UINTN Width);
constexpr UINTN kAtCursor = (UINTN)-1;
// Rows Top..Bottom (inclusive), columns Left..Right-1, in Attribute; cursor to (Left, Top).
VOID ClearArea (UINTN Left, UINTN Right, UINTN Top, UINTN Bottom, UINTN Attribute);
VOID FillSpaces (CHAR16 *Buffer, UINTN Count);
// Bytes the text needs as printed, terminator included: ((columns + 1) * 2). NULL: 0.
UINTN GetStringWidth (const CHAR16 *Text);
UINTN LibStringWidth (const CHAR16 *Text);
EFI_STATUS WaitKey (EFI_INPUT_KEY *Key);

enum : UINTN {
  STATUS_FLAG_INPUT_ERROR      = 1,
  STATUS_FLAG_SETTINGS_CHANGED = 2,
};
VOID ShowStatusFlag (UINTN Kind, BOOLEAN On);

// ---- Screen layout ----------------------------------------------------------------------------

enum : UINTN {
  FORMSET_CLASS_PLATFORM_SETUP = 1,
  FORMSET_CLASS_FRONT_PAGE     = 2,
};

extern EFI_SCREEN_DESCRIPTOR gScreenArea;   // right and bottom one past the last column and row
extern EFI_SCREEN_DESCRIPTOR gMenuArea;
extern UINTN                 gFooterRows;
extern UINTN                 gFormClass;
extern UINT16                gOptionColumnWidth;
extern UINT16                gPromptColumnWidth;
extern UINT16                gHelpBlockWidth;
extern UINT16                gModalInset;
extern BOOLEAN               gClearWholeScreen;

constexpr UINTN kBannerRows    = 6;
constexpr UINTN kBannerColumns = 3;
// Banner string ids by row and alignment, 0: empty; NULL until a front page names one.
extern EFI_STRING_ID *gBannerData;

VOID ScanExtensionOpCode (const EFI_IFR_OP_HEADER *OpCode);
// The layout of one DisplayForm call: footer height, screen area (descriptor checked), form
// class and banner, menu area, the whole-screen clear, the page frame, column widths.
// EFI_INVALID_PARAMETER for a bad descriptor, before anything is drawn.
EFI_STATUS PrepareFormScreen (DISPLAY_FORM_DATA *Form);
VOID PaintPageFrame (DISPLAY_FORM_DATA *Form);
UINTN CountHotKeys (DISPLAY_FORM_DATA *Form);
inline BOOLEAN IsModalForm (const DISPLAY_FORM_DATA *Form) { return (Form->Attribute & DISPLAY_FORM_MODAL) != 0; }

// ---- Menu lines -------------------------------------------------------------------------------

constexpr UINT64 DISPLAY_MENU_OPTION_SIGNATURE = DisplaySignature ("uimm");

struct DISPLAY_MENU_OPTION {
  UINT64              Signature;
  LIST_ENTRY          Link;
  EFI_HII_HANDLE      HiiHandle;
  DISPLAY_STATEMENT  *Statement;
  UINT16              EntryNumber;    // the statement's number in the form (0-based)
  UINTN               Row;            // first screen row, 0 until laid out
  UINTN               PromptColumn;
  UINTN               OptionColumn;
  CHAR16             *PromptText;     // pool
  UINTN               RowsUsed;       // the line's skip count
  UINTN               FieldIndex;     // date: month/day/year, time: hour/minute/second
  BOOLEAN             Grey;
  BOOLEAN             ReadOnly;
  BOOLEAN             Nested;
};

extern LIST_ENTRY gMenuOption;   // DISPLAY_MENU_OPTION records of the form being shown

DISPLAY_MENU_OPTION *MenuLineFromLink (LIST_ENTRY *Link);
inline UINT8 MenuLineOpCode (const DISPLAY_MENU_OPTION *Line) { return Line->Statement->OpCode->OpCode; }
inline BOOLEAN IsDateTimeLine (const DISPLAY_MENU_OPTION *Line) {
  return MenuLineOpCode (Line) == EFI_IFR_DATE_OP || MenuLineOpCode (Line) == EFI_IFR_TIME_OP;
}

// EFI_INVALID_PARAMETER for a statement without a prompt, EFI_OUT_OF_RESOURCES.
EFI_STATUS AddMenuLine (DISPLAY_STATEMENT *Statement, UINT16 *EntryCounter, BOOLEAN Nested);
// Every statement of the form (GUID op-codes skipped), nested ones after their subtitle.
EFI_STATUS BuildMenuLines (DISPLAY_FORM_DATA *Form);
VOID FreeMenuLines ();
UINT16 GetPromptWidth (DISPLAY_MENU_OPTION *Line, UINT16 *Extra);
// The next line of Text at Width columns as a new pool string, starting with the marker of the
// glyph width in force; returns its length + 2, or 0 when the text is exhausted.
UINT16 SplitLineByWidth (const CHAR16 *Text, UINT16 Width, UINT16 *GlyphWidth, UINT16 *Index, CHAR16 **Line);
VOID UpdateOptionLineCount (DISPLAY_MENU_OPTION *Line, const CHAR16 *Text);
VOID ComputeMenuLineHeight (DISPLAY_MENU_OPTION *Line);
BOOLEAN IsMenuLineSelectable (DISPLAY_MENU_OPTION *Line);
inline BOOLEAN IsMenuLineLocked (const DISPLAY_MENU_OPTION *Line) { return Line->Grey || Line->ReadOnly; }
VOID SetMenuLineColor (DISPLAY_MENU_OPTION *Line, BOOLEAN Highlighted);
VOID PaintMenuText (DISPLAY_MENU_OPTION *Line, UINTN Column, UINTN Row, const CHAR16 *Text, UINTN Width,
                    BOOLEAN Highlighted);
EFI_STATUS PaintMenuLine (DISPLAY_MENU_OPTION *Line, UINTN SkipWidth, UINTN BeginColumn, UINTN SkipLines,
                          UINTN BottomRow, BOOLEAN Highlighted, BOOLEAN UpdateColumn);

// ---- Values (the key loop's half) -------------------------------------------------------------

// The option text of a line (new pool string, or NULL when the statement shows none). Selected:
// the editor of the question runs and writes the answer. SkipErrors: a value that matches no
// option is not reported.
EFI_STATUS ProcessOptions (DISPLAY_MENU_OPTION *Line, BOOLEAN Selected, CHAR16 **OptionText, BOOLEAN SkipErrors);

// ---- Help texts -------------------------------------------------------------------------------

VOID ShowKeyHelp (DISPLAY_FORM_DATA *Form, DISPLAY_STATEMENT *Statement, BOOLEAN Editing);
VOID ShowHotKeyHelp (DISPLAY_FORM_DATA *Form, BOOLEAN Show);
// Cuts Text into lines of at most gHelpBlockWidth - 1 columns in one pool block of
// count x *LineWidth characters; returns the count.
UINTN SplitHelpText (const CHAR16 *Text, CHAR16 **Block, UINTN *LineWidth);

// The help column of one DisplayForm call.
struct HELP_COLUMN {
  CHAR16 *Lines;        // LineCount x LineWidth characters
  UINTN   LineCount;
  UINTN   LineWidth;
  CHAR16 *Header;       // "More (U/u)" split
  UINTN   HeaderCount;
  UINTN   HeaderWidth;
  CHAR16 *Bottom;       // "More (D/d)" split
  UINTN   BottomCount;
  UINTN   BottomWidth;
  UINTN   PageIndex;
  UINTN   PageCount;    // 1: not paged
};
// Rebuild (Repaint or NewLine): the text of Highlight (NULL: empty menu) is split anew, page 0.
// Then the page is painted. Not for modal forms.
VOID UpdateHelpColumn (HELP_COLUMN *Help, DISPLAY_MENU_OPTION *Highlight, BOOLEAN Rebuild);
// 'D'/'d' and 'U'/'u': TRUE when the help is paged (the page index moved within its bounds, and
// the column needs a paint), FALSE when the key does nothing here.
BOOLEAN HelpColumnPageKey (HELP_COLUMN *Help, CHAR16 Key);
VOID FreeHelpColumn (HELP_COLUMN *Help);

// ---- Highlight and movement -------------------------------------------------------------------

// The call in progress (kept by DisplayForm for the routines it calls).
extern DISPLAY_FORM_DATA  *gCurrentForm;
extern DISPLAY_USER_INPUT *gUserInput;

struct HIGHLIGHT_MENU_INFO {
  EFI_HII_HANDLE      HiiHandle;
  EFI_FORM_ID         FormId;
  EFI_QUESTION_ID     HLTQuestionId;    // 0: not a question; matched by HLTOpCode
  EFI_IFR_OP_HEADER  *HLTOpCode;        // pool copy
  UINTN               HLTSequence;      // occurrence among lines with identical op-codes
  UINTN               HLTIndex;         // field index
  EFI_QUESTION_ID     TOSQuestionId;
  EFI_IFR_OP_HEADER  *TOSOpCode;
  UINTN               TOSIndex;         // occurrence of the top line
  UINTN               SkipValue;
};
extern HIGHLIGHT_MENU_INFO gHighligthMenuInfo;
extern BOOLEAN             gKeepHighlight;

// The last form that ended its call.
struct FORM_ENTRY_INFO {
  EFI_HII_HANDLE  HiiHandle;
  EFI_GUID        FormSetGuid;
  EFI_FORM_ID     FormId;
};
extern FORM_ENTRY_INFO gLastForm;

// Where the highlight and the top of the screen stand during one call.
struct MENU_CURSOR {
  LIST_ENTRY *NewPos;            // highlighted line (a gMenuOption link; the head when empty)
  LIST_ENTRY *TopOfScreen;
  UINTN       SkipValue;         // rows of the top line scrolled out
  LIST_ENTRY *SavedMenuOption;   // previously highlighted, NULL: forgotten
  BOOLEAN     Repaint;
  BOOLEAN     NewLine;
};

// Menu rows of the call: TopRow = menu top + 1, BottomRow = menu bottom - 2.
UINTN MenuTopRow ();
UINTN MenuBottomRow ();

VOID RememberHighlight (LIST_ENTRY *Highlight, LIST_ENTRY *Top, UINTN Skip);
VOID ForgetHighlight ();
UINTN OpCodeOccurrence (const EFI_IFR_OP_HEADER *OpCode);
// The first line of Statement (NULL: not in the menu); with Statement NULL the line matching the
// remembered highlight and field index, or NULL.
LIST_ENTRY *FindHighlightLine (DISPLAY_STATEMENT *Statement);
LIST_ENTRY *FindRememberedTop (LIST_ENTRY *Highlight);
// Rows passed, or -1 when the list head was reached.
INTN MoveToSelectable (BOOLEAN Down, LIST_ENTRY **Position, UINTN Gap, BOOLEAN StopInForm);
LIST_ENTRY *FindTopForDistance (LIST_ENTRY *Line, UINTN Rows, UINTN *Skip);
LIST_ENTRY *AlignDateTimePosition (BOOLEAN Down, LIST_ENTRY *Position);
// Rows of the line, computed when it has not been laid out.
UINTN MenuLineRows (DISPLAY_MENU_OPTION *Line);

// The highlight and top of screen when a form is shown (after BuildMenuLines); writes the
// answer's selected statement. EFI_INVALID_PARAMETER when the form's highlight statement is not
// in the menu.
EFI_STATUS ChooseInitialHighlight (MENU_CURSOR *Cursor);
VOID MoveHighlightUp (MENU_CURSOR *Cursor);
VOID MoveHighlightDown (MENU_CURSOR *Cursor);
VOID MovePageUp (MENU_CURSOR *Cursor);
VOID MovePageDown (MENU_CURSOR *Cursor);

// The Boot Maintenance Manager's callback: the main form built at its first opening, the pages
// built when they are entered, the File Explorer hand-off, page tracking for the discard action,
// and "BmmData" kept in step with the browser's uncommitted copy.
#include "BootMaint.h"

#include "../fileexplorer/FileExplorer.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/FormBrowserExtension.h>

#include <bootmanager/BootManagerLib.h>
#include <hii/HiiConfigLib.h>
#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <BootMaintStrings.h>

namespace {

HII_BIND_VARSTORE (BootMaintFormSetGuid, kBmmVarstoreName);

// The class of the form sets the main form links to.
EFI_GUID BootMaintClassGuid = { 0xB2DEDC91, 0xD59F, 0x48D2, { 0x89, 0x8A, 0x12, 0x49, 0x0C, 0x74, 0xA4, 0xE0 } };

// Routing protocol calls work on text that begins with a GUID, NAME and PATH header, while the
// text exchanged with the browser here goes without one. BrowserDataIn() puts this header in front
// and BrowserDataOut() cuts the same number of characters off again, so both have to use this one
// constant.
constexpr CHAR16 kDummyHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";

// TRUE once the main form has been built; later openings then leave it as it stands.
BOOLEAN          mFirstOpenDone = FALSE;
// mStartBuffer is thrown away and renewed for each page, whereas mEndBuffer keeps its single label
// and is reused. Nothing may be appended to mEndBuffer, or it would turn up in every page.
HiiOpCodeBuffer *mStartBuffer   = NULL;
HiiOpCodeBuffer *mEndBuffer     = NULL;

// Steps back from the embedded protocol to its record. This holds only for the BmmConfigAccess
// member of a BMM_CALLBACK_DATA; a pointer to a copy of the protocol would give a wrong address.
BMM_CALLBACK_DATA *
InfoOf (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This)
{
  return RecordFromInterface<&BMM_CALLBACK_DATA::BmmConfigAccess> (const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *> (This));
}

// ---- Page buffers -----------------------------------------------------------------------------

VOID
RenewStartBuffer (UINT16 Label)
{
  // Dropping the old buffer keeps opcodes of the last page out of the next one.
  if (mStartBuffer != NULL) {
    HiiFreeOpCodeBuffer (mStartBuffer);
  }
  mStartBuffer = HiiNewOpCodeBuffer ();
  ASSERT (mStartBuffer != NULL);
  // The label has to be the first opcode: it marks the place in the form where the replacement
  // starts.
  HiiAddNumberedLabelOpCode (mStartBuffer, Label);
}

// Replaces the generated part with nothing but the labels, so no question of an earlier visit
// remains if the builder then adds fewer entries or returns early. It leaves a label-only start
// buffer behind, which BeginPage() renews.
VOID
ClearPage (EFI_FORM_ID FormId)
{
  RenewStartBuffer (FormId);
  HiiReplaceFormSection (mBmmCallbackInfo.BmmHiiHandle, &BootMaintFormSetGuid, FormId, mStartBuffer, mEndBuffer);
}

// Takes the label from BmmCurrentPageId instead of a parameter. Changing() must therefore have
// recorded the new page before a builder runs.
VOID
BeginPage ()
{
  RenewStartBuffer (mBmmCallbackInfo.BmmCurrentPageId);
}

// Adds the two exits and publishes everything gathered since BeginPage(). Opcodes added to the
// start buffer after this call do not reach the form.
VOID
FinishPage ()
{
  HiiAddSubtitleOpCode (mStartBuffer, STR_BMM_BLANK, 0);
  HiiAddActionOpCode (mStartBuffer, kQuestionCommit, STR_SAVE_AND_EXIT, STR_BMM_BLANK);
  HiiAddActionOpCode (mStartBuffer, kQuestionDiscard, STR_NO_SAVE_AND_EXIT, STR_BMM_BLANK);
  HiiReplaceFormSection (mBmmCallbackInfo.BmmHiiHandle, &BootMaintFormSetGuid, mBmmCallbackInfo.BmmCurrentPageId,
                         mStartBuffer, mEndBuffer);
}

// ---- Browser data -----------------------------------------------------------------------------

VOID
BrowserDataIn (BMM_CALLBACK_DATA *Info)
{
  // Fetches the values the user has changed but not yet submitted. Without this step the handlers
  // would work on the state from the previous callback.
  CHAR16 *Results = HiiSyncBrowserData (NULL);
  if (Results == NULL) {
    return;
  }
  if (Results[0] != 0 && gHiiConfigRouting != NULL) {
    CHAR16 *Config = EfiLibCatFormat (NULL, u"%s&%s", kDummyHeader, Results);
    if (Config != NULL) {
      // Decoding goes into a copy that starts out equal to the working data. Offsets missing from
      // the text thus keep their present value, and a conversion that fails halfway leaves
      // BmmFakeNvData untouched.
      BMM_FAKE_NV_DATA *Block = static_cast<BMM_FAKE_NV_DATA *> (AllocateCopyPool (sizeof (BMM_FAKE_NV_DATA),
                                                                                     &Info->BmmFakeNvData));
      UINTN      Size     = sizeof (BMM_FAKE_NV_DATA);
      EFI_STRING Progress = NULL;
      if (Block != NULL && !EFI_ERROR (gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Config,
                                                                          reinterpret_cast<UINT8 *> (Block), &Size,
                                                                          &Progress))) {
        Info->BmmFakeNvData = *Block;
      }
      FreePool (Block);
      FreePool (Config);
    }
  }
  FreePool (Results);
}

// The way back: turns the whole working copy into configuration text and hands it to the browser,
// so that changes made by a handler, such as cleared deletions or refreshed ticks, appear in the
// open form.
VOID
BrowserDataOut (BMM_CALLBACK_DATA *Info)
{
  if (gHiiConfigRouting == NULL) {
    return;
  }
  // Asks for the block as one range from offset 0. With a size of 3576 bytes the width reads
  // 0000000000000DF8.
  CHAR16 *Request = EfiLibCatFormat (NULL, u"%s&OFFSET=0&WIDTH=%016LX", kDummyHeader, (UINT64)sizeof (BMM_FAKE_NV_DATA));
  if (Request == NULL) {
    return;
  }
  EFI_STRING Config   = NULL;
  EFI_STRING Progress = NULL;
  if (!EFI_ERROR (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request,
                                                    reinterpret_cast<UINT8 *> (&Info->BmmFakeNvData),
                                                    sizeof (BMM_FAKE_NV_DATA), &Config, &Progress)) &&
      Config != NULL) {
    // ARRAY_SIZE counts the terminating null, hence the - 1. The character after the header must
    // be the separator; the browser gets the text that follows it, and nothing is sent if the text
    // has another shape.
    UINTN Skip = ARRAY_SIZE (kDummyHeader) - 1;
    if (StrLen (Config) > Skip && Config[Skip] == u'&') {
      HiiSyncBrowserData (Config + Skip + 1);
    }
  }
  FreePool (Config);
  FreePool (Request);
}

// ---- Pages ------------------------------------------------------------------------------------

// A new string of this package holding string Id of Source, "Missing String" when it has none.
EFI_STRING_ID
CopyLinkedString (EFI_HII_HANDLE Package, EFI_HII_HANDLE Source, EFI_STRING_ID Id)
{
  // String ids are valid only within their own package list, so the text is fetched from Source
  // and stored anew instead of passing the id on. Id 0 stands for no string and is not looked up.
  CHAR16 *Text = Id != 0 ? HiiFetchString (Source, Id) : NULL;
  if (Text == NULL) {
    return STR_MISSING_STRING;
  }
  EFI_STRING_ID Copy = HiiStoreString (Package, 0, Text);
  FreePool (Text);
  return Copy != 0 ? Copy : STR_MISSING_STRING;
}

// Builds the top form: links to the setup pages, links to other form sets of the class, the
// one-time boot choice and the timeout. It uses the main form's own label pair, so it works with a
// local end buffer rather than mEndBuffer.
VOID
BuildMainForm (BMM_CALLBACK_DATA *Info)
{
  RenewStartBuffer (kBmmLabelMainStart);
  HiiOpCodeBuffer *End = HiiNewOpCodeBuffer ();
  ASSERT (End != NULL);
  HiiAddNumberedLabelOpCode (End, kBmmLabelMainEnd);
  HiiAddGotoOpCode (mStartBuffer, kFormBootSetupId, STR_FORM_BOOT_SETUP_TITLE, STR_FORM_BOOT_SETUP_HELP,
                    EFI_IFR_FLAG_CALLBACK, kFormBootSetupId);
  HiiAddGotoOpCode (mStartBuffer, kFormDriverSetupId, STR_FORM_DRIVER_SETUP_TITLE, STR_FORM_DRIVER_SETUP_HELP,
                    EFI_IFR_FLAG_CALLBACK, kFormDriverSetupId);
  HiiAddGotoOpCode (mStartBuffer, kFormConMainId, STR_FORM_CON_MAIN_TITLE, STR_FORM_CON_MAIN_HELP,
                    EFI_IFR_FLAG_CALLBACK, kFormConMainId);
  // The target is the main form itself, so following the link changes no page. The work happens in
  // the callback, which recognises kQuestionBootFromFile and opens the file picker.
  HiiAddGotoOpCode (mStartBuffer, kBootMaintMainFormId, STR_BOOT_FROM_FILE, STR_BOOT_FROM_FILE_HELP,
                    EFI_IFR_FLAG_CALLBACK, kQuestionBootFromFile);

  EFI_HII_HANDLE *Handles = HiiListAllHandles ();
  // The handle list ends with a NULL handle. Each form set carrying the class GUID gets a link, so
  // other drivers can appear here without being named in this code.
  for (UINTN Index = 0; Handles != NULL && Handles[Index] != NULL; Index++) {
    EFI_STRING_ID Title = 0;
    EFI_STRING_ID Help  = 0;
    EFI_GUID      FormSet;
    if (!FormSetHasClassGuid (Handles[Index], &BootMaintClassGuid, &Title, &Help, &FormSet)) {
      continue;
    }
    EFI_STRING_ID Prompt   = CopyLinkedString (Info->BmmHiiHandle, Handles[Index], Title);
    EFI_STRING_ID HelpId   = CopyLinkedString (Info->BmmHiiHandle, Handles[Index], Help);
    CHAR16       *PathText = DriverDevicePathText (Handles[Index]);
    // The path id stays 0 when the driver has no device path text, and the link is then made
    // without one.
    EFI_STRING_ID PathId   = PathText != NULL ? HiiStoreString (Info->BmmHiiHandle, 0, PathText) : 0;
    FreePool (PathText);
    HiiAddGotoFormSetOpCode (mStartBuffer, Prompt, HelpId, 0, &FormSet, PathId);
  }
  FreePool (Handles);

  HiiAddSubtitleOpCode (mStartBuffer, STR_BMM_BLANK, 0);
  // With an empty boot menu the question is left out altogether.
  if (BootOptionMenu.MenuNumber != 0) {
    HiiOpCodeBuffer *Options = HiiNewOpCodeBuffer ();
    ASSERT (Options != NULL);
    BOOLEAN AnyBootNext = FALSE;
    for (UINTN Index = 0; Index < BootOptionMenu.MenuNumber; Index++) {
      BMM_MENU_ENTRY *Entry = BootOptionMenu.Entries[Index];
      AnyBootNext           = AnyBootNext || Entry->Load ()->IsBootNext;
      // The stored value is the position in the menu, not the option number. Three entries give
      // the values 0, 1 and 2, plus 0x10000 for none.
      HiiAddOneOfOptionOpCode (Options, Entry->DisplayStringToken,
                               Entry->Load ()->IsBootNext ? EFI_IFR_OPTION_DEFAULT : 0, EFI_IFR_TYPE_NUM_SIZE_32,
                               Index);
    }
    // None becomes the default only if no entry is flagged, which keeps it from competing with a
    // flagged one.
    HiiAddOneOfOptionOpCode (Options, STR_NONE, AnyBootNext ? 0 : EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_32,
                             kBootNextNone);
    // The question flags are 0, so choosing an entry does not invoke the callback. The value waits
    // in the browser until the next BrowserDataIn() or the submit.
    HiiAddOneOfOpCode (mStartBuffer, kQuestionBootNext, kBmmVarstoreId, offsetof (BMM_FAKE_NV_DATA, BootNextSelection),
                       STR_BOOT_NEXT, STR_BOOT_NEXT_HELP, 0, EFI_IFR_NUMERIC_SIZE_4, Options);
    HiiFreeOpCodeBuffer (Options);
  }

  EFI_IFR_NUMERIC Numeric                     = {};
  Numeric.Question.Header.Prompt              = STR_NUM_AUTO_BOOT;
  Numeric.Question.Header.Help                = STR_HLP_AUTO_BOOT;
  Numeric.Question.QuestionId                 = kQuestionTimeout;
  Numeric.Question.VarStoreId                 = kBmmVarstoreId;
  Numeric.Question.VarStoreInfo.VarOffset     = offsetof (BMM_FAKE_NV_DATA, AutoBootTimeout);
  Numeric.Question.Flags                      = EFI_IFR_FLAG_CALLBACK;
  Numeric.Flags                               = EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC;
  // The union members overlap, so the 16-bit ones must be filled in to match
  // EFI_IFR_NUMERIC_SIZE_2. The limits admit every value AutoBootTimeout can hold.
  Numeric.data.u16.MinValue                   = 0;
  Numeric.data.u16.MaxValue                   = 0xFFFF;
  Numeric.data.u16.Step                       = 0;
  // The structure reserves room for 64-bit limits. Only the minimum, maximum and step of two bytes
  // each belong to this opcode, so the length is the offset of data plus 6 instead of sizeof.
  HiiAppendPlainOpCode (mStartBuffer, reinterpret_cast<UINT8 *> (&Numeric), EFI_IFR_NUMERIC_OP,
                        offsetof (EFI_IFR_NUMERIC, data) + 3 * sizeof (UINT16));
  HiiReplaceFormSection (Info->BmmHiiHandle, &BootMaintFormSetGuid, kBootMaintMainFormId, mStartBuffer, End);
  HiiFreeOpCodeBuffer (End);
}

// Builds the ordered list for boot or driver options. The list is made in the order of the working
// array, so a reorder that is not saved yet shows again when the page is reopened.
VOID
BuildOrderPage (BMM_CALLBACK_DATA *Info, EFI_FORM_ID FormId)
{
  BOOLEAN   Boot     = FormId == kFormBootChgId;
  BMM_MENU *Menu     = Boot ? &BootOptionMenu : &DriverOptionMenu;
  UINT32   *Array    = Boot ? Info->BmmFakeNvData.BootOptionOrder : Info->BmmFakeNvData.DriverOptionOrder;
  UINT32   *Saved    = Boot ? Info->BmmSavedNvData.BootOptionOrder : Info->BmmSavedNvData.DriverOptionOrder;
  BeginPage ();
  // Equal arrays mean the user has no reorder pending, so the order can be taken from the menu
  // again. If they differ, refilling would throw the user's order away.
  if (CompareMem (Array, Saved, kBmmMaxEntries * sizeof (UINT32)) == 0) {
    Boot ? FillBootOrder (Info) : FillDriverOrder (Info);
  }
  if (Menu->MenuNumber != 0) {
    EFI_IFR_ORDERED_LIST List               = {};
    List.Question.Header.Prompt             = STR_CHANGE_ORDER;
    List.Question.Header.Help               = STR_CHANGE_ORDER;
    List.Question.QuestionId                = Boot ? kQuestionBootOrder : kQuestionDriverOrder;
    List.Question.VarStoreId                = kBmmVarstoreId;
    List.Question.VarStoreInfo.VarOffset    = Boot ? offsetof (BMM_FAKE_NV_DATA, BootOptionOrder)
                                                   : offsetof (BMM_FAKE_NV_DATA, DriverOptionOrder);
    List.MaxContainers                      = (UINT8)kBmmMaxEntries;
    // The last argument opens a scope: the options that follow belong to the list until the end
    // opcode closes it. Leaving out either one would break the nesting of the form.
    HiiAppendOpCode (mStartBuffer, reinterpret_cast<UINT8 *> (&List), EFI_IFR_ORDERED_LIST_OP, sizeof (List), 0, 1);
    // Stops at the first 0. Array value 3 matches the entry with option number 2, and that same
    // value is given to the option so that a reorder writes back the same encoding. A value
    // without a menu entry adds no option.
    for (UINTN Index = 0; Index < kBmmMaxEntries && Array[Index] != 0; Index++) {
      for (UINTN Entry = 0; Entry < Menu->MenuNumber; Entry++) {
        if (Menu->Entries[Entry]->OptionNumber + 1 == Array[Index]) {
          HiiAddOneOfOptionOpCode (mStartBuffer, Menu->Entries[Entry]->DisplayStringToken, 0, EFI_IFR_TYPE_NUM_SIZE_32,
                                   Array[Index]);
          break;
        }
      }
    }
    HiiAddEndOpCode (mStartBuffer);
  }
  FinishPage ();
}

// One builder serves the three console pages; the table row picked by FormId supplies the menu,
// array, question base and terminal flag. A form id that is not in the table builds nothing.
VOID
BuildConsoleCheckPage (BMM_CALLBACK_DATA *Info, EFI_FORM_ID FormId)
{
  const struct {
    EFI_FORM_ID     Form;
    BMM_MENU       *Menu;
    UINTN           Offset;
    EFI_QUESTION_ID Base;
    BOOLEAN BMM_TERMINAL_CONTEXT::*Flag;
  } Pages[] = {
    { kFormConInId, &ConsoleInpMenu, offsetof (BMM_FAKE_NV_DATA, ConInSelected), kQuestionConInBase,
      &BMM_TERMINAL_CONTEXT::IsConIn },
    { kFormConOutId, &ConsoleOutMenu, offsetof (BMM_FAKE_NV_DATA, ConOutSelected), kQuestionConOutBase,
      &BMM_TERMINAL_CONTEXT::IsConOut },
    { kFormConErrId, &ConsoleErrMenu, offsetof (BMM_FAKE_NV_DATA, ErrOutSelected), kQuestionConErrBase,
      &BMM_TERMINAL_CONTEXT::IsStdErr },
  };
  for (const auto &Page : Pages) {
    if (Page.Form != FormId) {
      continue;
    }
    UINT8 *Array = reinterpret_cast<UINT8 *> (&Info->BmmFakeNvData) + Page.Offset;
    BeginPage ();
    for (UINTN Index = 0; Index < Page.Menu->MenuNumber && Index < kBmmMaxEntries; Index++) {
      BMM_MENU_ENTRY *Entry = Page.Menu->Entries[Index];
      // The context decides and the array byte follows, so the check box and the stored byte agree
      // when the page appears.
      Array[Index]          = Entry->Console ()->IsActive;
      HiiAddCheckBoxOpCode (mStartBuffer, (EFI_QUESTION_ID)(Page.Base + Index), kBmmVarstoreId,
                            (UINT16)(Page.Offset + Index), Entry->DisplayStringToken, Entry->HelpStringToken,
                            EFI_IFR_FLAG_CALLBACK, Entry->Console ()->IsActive ? EFI_IFR_CHECKBOX_DEFAULT : 0);
    }
    // Terminals come after the console devices in the same array. With two devices, terminal 1
    // lands in slot 3, which on the input page means question 0x1411 and offset 529. A new device
    // therefore shifts the slots of all terminals.
    for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; Index++) {
      UINTN Slot = Page.Menu->MenuNumber + Index;
      if (Slot >= kBmmMaxEntries) {
        break;
      }
      BMM_MENU_ENTRY *Entry = SerialTerminalMenu.Entries[Index];
      // The member pointer from the table row selects IsConIn, IsConOut or IsStdErr of this
      // terminal.
      BOOLEAN         Set   = Entry->Terminal ()->*Page.Flag;
      Array[Slot]           = Set;
      HiiAddCheckBoxOpCode (mStartBuffer, (EFI_QUESTION_ID)(Page.Base + Slot), kBmmVarstoreId, (UINT16)(Page.Offset + Slot),
                            Entry->DisplayStringToken, Entry->HelpStringToken, EFI_IFR_FLAG_CALLBACK,
                            Set ? EFI_IFR_CHECKBOX_DEFAULT : 0);
    }
    FinishPage ();
  }
}

// Shared entry for the two order pages and the three console pages. The caller passes only those
// five ids, so anything that is not an order page is taken as a console page.
VOID
BuildPageBody (BMM_CALLBACK_DATA *Info, EFI_FORM_ID FormId)
{
  ClearPage (FormId);
  if (FormId == kFormBootChgId || FormId == kFormDrvChgId) {
    BuildOrderPage (Info, FormId);
  } else {
    BuildConsoleCheckPage (Info, FormId);
  }
}

// Builds one check box per option. Question id and offset both derive from the menu index: boot
// entry 3 gets question 0x185F and the byte at 1631.
VOID
BuildDeletePage (BMM_CALLBACK_DATA *Info, BOOLEAN Boot)
{
  EFI_FORM_ID FormId = Boot ? kFormBootDelId : kFormDrvDelId;
  BMM_MENU   *Menu   = Boot ? &BootOptionMenu : &DriverOptionMenu;
  UINTN       Offset = Boot ? offsetof (BMM_FAKE_NV_DATA, BootOptionDel) : offsetof (BMM_FAKE_NV_DATA, DriverOptionDel);
  UINT8      *Del    = Boot ? Info->BmmFakeNvData.BootOptionDel : Info->BmmFakeNvData.DriverOptionDel;
  UINT8      *Saved  = Boot ? Info->BmmSavedNvData.BootOptionDel : Info->BmmSavedNvData.DriverOptionDel;
  UINT8      *Marked = Boot ? Info->BmmFakeNvData.BootOptionDelMarked : Info->BmmFakeNvData.DriverOptionDelMarked;
  ClearPage (FormId);
  BeginPage ();
  for (UINTN Index = 0; Index < Menu->MenuNumber && Index < kBmmMaxEntries; Index++) {
    BMM_MENU_ENTRY *Entry = Menu->Entries[Index];
    // The index still advances past a skipped entry, so the remaining boxes keep matching their
    // menu positions.
    if (Boot && Entry->Load ()->IsLegacy) {
      continue;
    }
    Entry->Load ()->Deleted = FALSE;
    // A byte that is set without a mark did not come from a tick recorded by Changed(). Clearing
    // the saved copy too keeps the two copies equal, so the correction does not look like an edit.
    if (Del[Index] != 0 && Marked[Index] == 0) {
      Del[Index]   = 0;
      Saved[Index] = 0;
    }
    HiiAddCheckBoxOpCode (mStartBuffer, (EFI_QUESTION_ID)((Boot ? kQuestionBootDelBase : kQuestionDriverDelBase) + Index),
                          kBmmVarstoreId, (UINT16)(Offset + Index), Entry->DisplayStringToken, Entry->HelpStringToken,
                          EFI_IFR_FLAG_CALLBACK, 0);
  }
  FinishPage ();
}

// Lists the serial terminals. Every link leads to the same form, so the terminal is conveyed by
// the question id: 0x5002 opens the settings of terminal 2.
VOID
BuildTerminalListPage ()
{
  ClearPage (kFormConComId);
  BeginPage ();
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber && Index < kBmmMaxEntries; Index++) {
    HiiAddGotoOpCode (mStartBuffer, kFormConComSetupId, SerialTerminalMenu.Entries[Index]->DisplayStringToken,
                      STR_BMM_BLANK, EFI_IFR_FLAG_CALLBACK, (EFI_QUESTION_ID)(kQuestionTerminalBase + Index));
  }
  FinishPage ();
}

// Adds a drop-down whose stored value is the table row, one byte wide. The order of Strings must
// match the table that later translates the row into a value.
VOID
AddTableOneOf (EFI_QUESTION_ID Question, UINTN Offset, EFI_STRING_ID Prompt, const EFI_STRING_ID *Strings,
               UINTN Count, UINTN DefaultRow)
{
  HiiOpCodeBuffer *Options = HiiNewOpCodeBuffer ();
  ASSERT (Options != NULL);
  for (UINTN Row = 0; Row < Count; Row++) {
    HiiAddOneOfOptionOpCode (Options, Strings[Row], Row == DefaultRow ? EFI_IFR_OPTION_DEFAULT : 0,
                             EFI_IFR_TYPE_NUM_SIZE_8, Row);
  }
  HiiAddOneOfOpCode (mStartBuffer, Question, kBmmVarstoreId, (UINT16)Offset, Prompt, Prompt, EFI_IFR_FLAG_CALLBACK,
                     EFI_IFR_NUMERIC_SIZE_1, Options);
  HiiFreeOpCodeBuffer (Options);
}

// Taking both arrays by reference with the same N makes the compiler reject a string array whose
// length differs from its table.
template <UINTN N>
VOID
StringsOf (const BMM_VALUE_ROW (&Rows)[N], EFI_STRING_ID (&Strings)[N])
{
  for (UINTN Row = 0; Row < N; Row++) {
    Strings[Row] = Rows[Row].StringId;
  }
}

// Builds the settings page of one terminal. The number is remembered first, because the attribute
// questions that arrive later are checked against it.
VOID
BuildTerminalPage (BMM_CALLBACK_DATA *Info, UINTN Terminal)
{
  Info->CurrentTerminal = Terminal;
  ClearPage (kFormConComSetupId);
  BeginPage ();
  // The number comes from a question id range far larger than the menu, so it is tested before
  // use. Outside the limits the page holds just the save and discard actions.
  if (Terminal < SerialTerminalMenu.MenuNumber && Terminal < kBmmMaxEntries) {
    EFI_STRING_ID Baud[kBaudRateRows], Data[kDataBitsRows], Parity[kParityRows], Stop[kStopBitsRows];
    StringsOf (BaudRateList, Baud);
    StringsOf (DataBitsList, Data);
    StringsOf (ParityList, Parity);
    StringsOf (StopBitsList, Stop);
    const EFI_STRING_ID Flow[] = { STR_FLOW_NONE, STR_FLOW_HARDWARE };
    // The terminal number is added to both base and offset: for terminal 2 the baud question is
    // 0x19EE and its byte is at 2030. The last argument is the default row, which is 3 for data
    // bits and 0 for the other settings.
    AddTableOneOf ((EFI_QUESTION_ID)(kQuestionBaudRateBase + Terminal), offsetof (BMM_FAKE_NV_DATA, COMBaudRate) + Terminal,
                   STR_COM_BAUD_RATE, Baud, kBaudRateRows, 0);
    AddTableOneOf ((EFI_QUESTION_ID)(kQuestionDataBitsBase + Terminal), offsetof (BMM_FAKE_NV_DATA, COMDataRate) + Terminal,
                   STR_COM_DATA_BITS, Data, kDataBitsRows, 3);
    AddTableOneOf ((EFI_QUESTION_ID)(kQuestionParityBase + Terminal), offsetof (BMM_FAKE_NV_DATA, COMParity) + Terminal,
                   STR_COM_PARITY, Parity, kParityRows, 0);
    AddTableOneOf ((EFI_QUESTION_ID)(kQuestionStopBitsBase + Terminal), offsetof (BMM_FAKE_NV_DATA, COMStopBits) + Terminal,
                   STR_COM_STOP_BITS, Stop, kStopBitsRows, 0);
    AddTableOneOf ((EFI_QUESTION_ID)(kQuestionTermTypeBase + Terminal), offsetof (BMM_FAKE_NV_DATA, COMTermType) + Terminal,
                   STR_COM_TERMI_TYPE, TerminalTypeStrings, kTerminalTypeRows, 0);
    AddTableOneOf ((EFI_QUESTION_ID)(kQuestionFlowControlBase + Terminal),
                   offsetof (BMM_FAKE_NV_DATA, COMFlowCtrl) + Terminal, STR_COM_FLOW_CONTROL, Flow, 2, 0);
  }
  FinishPage ();
}

// Offers the text modes of the present console output. The modes are walked twice: first to learn
// whether there is one to offer, then to create the options.
VOID
BuildConsoleModePage (BMM_CALLBACK_DATA *Info)
{
  ClearPage (kFormConModeId);
  BeginPage ();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  UINTN                            Valid = 0;
  for (INT32 Mode = 0; Out != NULL && Out->Mode != NULL && Mode < Out->Mode->MaxMode; Mode++) {
    UINTN Columns, Rows;
    // A mode number below MaxMode can still be unsupported, so success of QueryMode counts, not
    // the number.
    Valid += EFI_ERROR (Out->QueryMode (Out, (UINTN)Mode, &Columns, &Rows)) ? 0 : 1;
  }
  // The page then stays as ClearPage() left it. Getting past this test also proves that Out and
  // Out->Mode are not NULL, which the second loop relies on.
  if (Valid == 0) {
    return;
  }
  // Has to precede the loop, which picks the default option by comparing each mode with
  // ConOutModeIndex.
  FindSetupConsoleMode (Info);
  HiiOpCodeBuffer *Options = HiiNewOpCodeBuffer ();
  ASSERT (Options != NULL);
  for (INT32 Mode = 0; Mode < Out->Mode->MaxMode; Mode++) {
    UINTN Columns, Rows;
    if (EFI_ERROR (Out->QueryMode (Out, (UINTN)Mode, &Columns, &Rows))) {
      continue;
    }
    CHAR16 Text[32];
    // Gives text such as 80 x 25. The buffer size is passed in bytes, not characters.
    UnicodeFormatPrint (Text, sizeof (Text), u"%u x %u", (UINT32)Columns, (UINT32)Rows);
    EFI_STRING_ID Id = HiiStoreString (Info->BmmHiiHandle, 0, Text);
    HiiAddOneOfOptionOpCode (Options, Id, (UINT16)Mode == Info->BmmFakeNvData.ConOutModeIndex ? EFI_IFR_OPTION_DEFAULT : 0,
                             EFI_IFR_TYPE_NUM_SIZE_16, (UINT64)Mode);
  }
  // The flag tells the browser that a change here needs a reset; BrowserResetRequired() later asks
  // for that state before a file is booted.
  HiiAddOneOfOpCode (mStartBuffer, kQuestionConMode, kBmmVarstoreId, offsetof (BMM_FAKE_NV_DATA, ConOutModeIndex),
                     STR_CON_MODE_SETUP, STR_CON_MODE_SETUP, EFI_IFR_FLAG_RESET_REQUIRED, EFI_IFR_NUMERIC_SIZE_2, Options);
  HiiFreeOpCodeBuffer (Options);
  FinishPage ();
}

// Runs ahead of a submit and drops set deletion bytes that have no mark. Both copies are set to 0,
// so the entry no longer counts as changed.
VOID
ClearUnmarkedDeletions (BMM_CALLBACK_DATA *Info)
{
  BMM_FAKE_NV_DATA &New   = Info->BmmFakeNvData;
  BMM_FAKE_NV_DATA &Saved = Info->BmmSavedNvData;
  // A save made on the delete page has just moved that page into BmmPreviousPageId, so its ticks
  // are left as the user set them. The driver list below follows the same rule.
  if (Info->BmmPreviousPageId != kFormBootDelId) {
    for (UINTN Index = 0; Index < BootOptionMenu.MenuNumber && Index < kBmmMaxEntries; Index++) {
      if (New.BootOptionDel[Index] != 0 && New.BootOptionDelMarked[Index] == 0) {
        New.BootOptionDel[Index] = Saved.BootOptionDel[Index] = 0;
      }
    }
  }
  if (Info->BmmPreviousPageId != kFormDrvDelId) {
    for (UINTN Index = 0; Index < DriverOptionMenu.MenuNumber && Index < kBmmMaxEntries; Index++) {
      if (New.DriverOptionDel[Index] != 0 && New.DriverOptionDelMarked[Index] == 0) {
        New.DriverOptionDel[Index] = Saved.DriverOptionDel[Index] = 0;
      }
    }
  }
}

// ---- File Explorer hand-off -------------------------------------------------------------------

BOOLEAN
ShowOptionDescriptionForm (EFI_DEVICE_PATH_PROTOCOL *FilePath, EFI_FORM_ID FormId)
{
  BMM_CALLBACK_DATA *Info = &mBmmCallbackInfo;
  // The record owns its path. The old one is released and the new one duplicated, so FilePath
  // itself stays with the caller.
  FreePool (Info->NewOption->FilePathList);
  Info->NewOption->FilePathList = DuplicateDevicePath (FilePath);
  CHAR16       *Name     = FileNameOfDevicePath (FilePath);
  EFI_STRING_ID Subtitle = Name != NULL && Name[0] != 0 ? HiiStoreString (Info->BmmHiiHandle, 0, Name) : STR_BMM_BLANK;
  FreePool (Name);
  BMM_FAKE_NV_DATA &New   = Info->BmmFakeNvData;
  BMM_FAKE_NV_DATA &Saved = Info->BmmSavedNvData;
  // Without an edit in progress the text fields start empty in both copies, so text of an option
  // added earlier does not return. With one, the user keeps the typed text and only the file
  // changes.
  if (FormId == kFormBootAddId && !New.BootOptionEdited) {
    ZeroMem (New.NewBootDescription, sizeof (New.NewBootDescription));
    ZeroMem (New.NewBootOptionalData, sizeof (New.NewBootOptionalData));
    ZeroMem (Saved.NewBootDescription, sizeof (Saved.NewBootDescription));
    ZeroMem (Saved.NewBootOptionalData, sizeof (Saved.NewBootOptionalData));
  }
  if (FormId == kFormDrvAddFileId && !New.DriverOptionEdited) {
    ZeroMem (New.NewDriverDescription, sizeof (New.NewDriverDescription));
    ZeroMem (New.NewDriverOptionalData, sizeof (New.NewDriverOptionalData));
    ZeroMem (Saved.NewDriverDescription, sizeof (Saved.NewDriverDescription));
    ZeroMem (Saved.NewDriverOptionalData, sizeof (Saved.NewDriverOptionalData));
  }
  RenewStartBuffer (FormId);
  HiiAddSubtitleOpCode (mStartBuffer, Subtitle, 0);
  // The form must be complete before SendForm() below, because the browser displays what the
  // package holds at that moment.
  HiiReplaceFormSection (Info->BmmHiiHandle, &BootMaintFormSetGuid, FormId, mStartBuffer, mEndBuffer);
  if (Info->FormBrowser2 != NULL) {
    EFI_HII_HANDLE             Handle  = Info->BmmHiiHandle;
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    Info->FormBrowser2->SendForm (Info->FormBrowser2, &Handle, 1, &BootMaintFormSetGuid, FormId, NULL, &Request);
  }
  return TRUE;
}

BOOLEAN
OnBootFileChosen (EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  return ShowOptionDescriptionForm (FilePath, kFormBootAddId);
}

BOOLEAN
OnDriverFileChosen (EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  return ShowOptionDescriptionForm (FilePath, kFormDrvAddFileId);
}

// Without the browser extension protocol the answer is FALSE, so its absence does not hold up a
// boot.
BOOLEAN
BrowserResetRequired ()
{
  FORM_BROWSER_EXTENSION_PROTOCOL *Extension = NULL;
  return !EFI_ERROR (gBS->LocateProtocol (&gFormBrowserExtensionProtocolGuid, NULL, (VOID **)&Extension)) &&
         Extension != NULL && Extension->IsResetRequired ();
}

// Boots the chosen file once through a temporary load option, without touching the menus or
// BmmData.
BOOLEAN
OnBootFromFileChosen (EFI_DEVICE_PATH_PROTOCOL *FilePath)
{
  CHAR16 *Description = FileNameOfDevicePath (FilePath);
  if (Description == NULL) {
    return FALSE;
  }
  BmLoadOptionRecord Option = {};
  EFI_STATUS Status = BmInitLoadOption (&Option, BmOptionNumberNone, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE,
                                        Description, FilePath, NULL, 0);
  FreePool (Description);
  if (EFI_ERROR (Status)) {
    return FALSE;
  }
  gST->ConOut->ClearScreen (gST->ConOut);
  // A pending reset is dealt with before the boot attempt, so the file is not started while
  // settings still wait for a restart.
  if (BrowserResetRequired ()) {
    SetupResetPopupAndReset ();
  }
  // The two mode switches form a pair around the boot. BmBootOption() can return, for instance
  // when the image fails to load or exits, and the setup screens then continue in their own mode.
  SwitchConsoleMode (&mBmmConsoleModes, FALSE);
  BmBootOption (&Option);
  SwitchConsoleMode (&mBmmConsoleModes, TRUE);
  BmReleaseLoadOption (&Option);
  return FALSE;
}

// The range is half open: base 0x140E with 100 entries accepts 0x140E to 0x1471. Count is a UINTN,
// so the sum does not wrap at 16 bits.
BOOLEAN
InRange (EFI_QUESTION_ID Question, EFI_QUESTION_ID Base, UINTN Count)
{
  return Question >= Base && Question < Base + Count;
}

// The six bases are tried with the number of one terminal. With terminal 1 open, baud question
// 0x19ED matches and 0x19EC, which belongs to terminal 0, does not.
BOOLEAN
IsTerminalAttributeQuestion (EFI_QUESTION_ID Question, UINTN Terminal)
{
  const EFI_QUESTION_ID Bases[] = { kQuestionBaudRateBase, kQuestionDataBitsBase, kQuestionParityBase,
                                    kQuestionStopBitsBase, kQuestionTermTypeBase, kQuestionFlowControlBase };
  for (EFI_QUESTION_ID Base : Bases) {
    if (Question == Base + Terminal) {
      return TRUE;
    }
  }
  return FALSE;
}

// The rows the arrays hold for every terminal into its context and its own path.
VOID
UpdateTerminalsFromArrays (BMM_CALLBACK_DATA *Info)
{
  // Works on a reference to the working copy, so corrected rows also go back to the browser when
  // the callback ends.
  BMM_FAKE_NV_DATA &Data = Info->BmmFakeNvData;
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber && Index < kBmmMaxEntries; Index++) {
    BMM_TERMINAL_CONTEXT *Terminal = SerialTerminalMenu.Entries[Index]->Terminal ();
    // Rows outside the tables come only from a forged configuration: the last valid row.
    Data.COMBaudRate[Index] = Data.COMBaudRate[Index] < kBaudRateRows ? Data.COMBaudRate[Index] : 0;
    // The limit checks must come before the table lookups below, which use the rows as indexes
    // without a further test. Data bits fall back to row 3 and the other settings to row 0, the
    // same rows the settings page marks as defaults.
    Data.COMDataRate[Index] = Data.COMDataRate[Index] < kDataBitsRows ? Data.COMDataRate[Index] : kDataBitsRows - 1;
    Data.COMStopBits[Index] = Data.COMStopBits[Index] < kStopBitsRows ? Data.COMStopBits[Index] : 0;
    Data.COMParity[Index]   = Data.COMParity[Index] < kParityRows ? Data.COMParity[Index] : 0;
    Data.COMTermType[Index] = Data.COMTermType[Index] < kTerminalTypeRows ? Data.COMTermType[Index] : 0;
    Data.COMFlowCtrl[Index] = Data.COMFlowCtrl[Index] <= 1 ? Data.COMFlowCtrl[Index] : 0;
    Terminal->BaudRateIndex = Data.COMBaudRate[Index];
    Terminal->DataBitsIndex = Data.COMDataRate[Index];
    Terminal->StopBitsIndex = Data.COMStopBits[Index];
    Terminal->ParityIndex   = Data.COMParity[Index];
    // Row and value are set in the same pass, so the context never pairs a new row with an old
    // value.
    Terminal->BaudRate      = BaudRateList[Terminal->BaudRateIndex].Value;
    Terminal->DataBits      = (UINT8)DataBitsList[Terminal->DataBitsIndex].Value;
    Terminal->StopBits      = (UINT8)StopBitsList[Terminal->StopBitsIndex].Value;
    Terminal->Parity        = (UINT8)ParityList[Terminal->ParityIndex].Value;
    Terminal->TerminalType  = Data.COMTermType[Index];
    Terminal->FlowControl   = Data.COMFlowCtrl[Index];
    ApplyComAttributesToPath (Terminal->DevicePath, FALSE);
  }
}

// Handles a question the user is about to enter: records the page first, then builds its content
// or opens the file picker. The record must come first, since the builders publish to
// BmmCurrentPageId.
EFI_STATUS
Changing (BMM_CALLBACK_DATA *Info, EFI_QUESTION_ID QuestionId)
{
  UINT16 NewPage = QuestionId;
  // Save and discard both lead back to the main form. This makes the page being left the previous
  // one, which is how Changed() finds out what to undo.
  if (QuestionId == kQuestionCommit || QuestionId == kQuestionDiscard) {
    NewPage = kBootMaintMainFormId;
  } else if (InRange (QuestionId, kQuestionTerminalBase, 0x1000)) {
    NewPage = kFormConComSetupId;
  }
  // Ids of 0x10FF and above are ordinary questions and move nothing. kQuestionTimeout (0x1012)
  // lies below the limit, so editing the timeout makes it the current page, and the discard branch
  // has a case for it.
  if (NewPage != 0 && NewPage < 0x10FF) {
    Info->BmmPreviousPageId = Info->BmmCurrentPageId;
    Info->BmmCurrentPageId  = NewPage;
  }
  if (QuestionId >= 0x8000) {
    return EFI_SUCCESS;
  }
  // Terminal links occupy 0x5000 to 0x5FFF and are translated to a terminal number by subtraction.
  if (InRange (QuestionId, kQuestionTerminalBase, 0x1000)) {
    BuildTerminalPage (Info, QuestionId - kQuestionTerminalBase);
    return EFI_SUCCESS;
  }
  switch (QuestionId) {
  case kFormBootAddId:
    // The chosen file goes to the handler, which shows the description form; no page is built
    // here.
    PickFile (OnBootFileChosen, NULL);
    break;
  case kFormDrvAddFileId:
    PickFile (OnDriverFileChosen, NULL);
    break;
  case kQuestionBootFromFile:
    PickFile (OnBootFromFileChosen, NULL);
    break;
  case kFormBootDelId:
    BuildDeletePage (Info, TRUE);
    break;
  case kFormDrvDelId:
    BuildDeletePage (Info, FALSE);
    break;
  case kFormBootChgId:
  case kFormDrvChgId:
  case kFormConInId:
  case kFormConOutId:
  case kFormConErrId:
    BuildPageBody (Info, QuestionId);
    break;
  case kFormConComId:
    BuildTerminalListPage ();
    break;
  case kFormConModeId:
    BuildConsoleModePage (Info);
    break;
  default:
    break;
  }
  return EFI_SUCCESS;
}

// Handles a value that has changed. Action questions adjust the working data and set the request
// that makes the browser submit or discard the form; the others update marks and contexts. The
// caller sends the working copy back afterwards.
VOID
Changed (BMM_CALLBACK_DATA *Info, EFI_QUESTION_ID QuestionId, const EFI_IFR_TYPE_VALUE *Value,
         EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  BMM_FAKE_NV_DATA &New   = Info->BmmFakeNvData;
  BMM_FAKE_NV_DATA &Saved = Info->BmmSavedNvData;
  switch (QuestionId) {
  case kQuestionBootDescCommit:
    ClearUnmarkedDeletions (Info);
    // The typed text is on its way to being saved, so the next file chosen may start with empty
    // fields.
    New.BootOptionEdited = FALSE;
    *ActionRequest       = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
    return;
  case kQuestionDriverDescCommit:
    ClearUnmarkedDeletions (Info);
    New.DriverOptionEdited = FALSE;
    *ActionRequest         = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
    return;
  case kQuestionBootDescDiscard:
    // Both copies are emptied, since clearing the working one alone would leave a difference that
    // looks like an edit.
    ZeroMem (New.NewBootOptionalData, sizeof (New.NewBootOptionalData));
    ZeroMem (New.NewBootDescription, sizeof (New.NewBootDescription));
    ZeroMem (Saved.NewBootOptionalData, sizeof (Saved.NewBootOptionalData));
    ZeroMem (Saved.NewBootDescription, sizeof (Saved.NewBootDescription));
    New.BootOptionEdited = FALSE;
    *ActionRequest       = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
    return;
  case kQuestionDriverDescDiscard:
    ZeroMem (New.NewDriverOptionalData, sizeof (New.NewDriverOptionalData));
    ZeroMem (New.NewDriverDescription, sizeof (New.NewDriverDescription));
    ZeroMem (Saved.NewDriverOptionalData, sizeof (Saved.NewDriverOptionalData));
    ZeroMem (Saved.NewDriverDescription, sizeof (Saved.NewDriverDescription));
    New.DriverOptionEdited = FALSE;
    // Puts the reconnect choice back to TRUE, so a value set for the abandoned driver does not
    // carry over to the next one.
    New.DriverReconnect    = TRUE;
    *ActionRequest         = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
    return;
  case kQuestionBootDescription:
  case kQuestionBootOptionalData:
    New.BootOptionEdited = TRUE;
    return;
  case kQuestionDriverDescription:
  case kQuestionDriverOptionalData:
    New.DriverOptionEdited = TRUE;
    return;
  case kQuestionCommit:
    ClearUnmarkedDeletions (Info);
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
    return;
  case kQuestionDiscard:
    // Changing() has already made the main form current, so the previous id names the page on
    // which discard was chosen. Only that page's data is put back; pending edits of other pages
    // stay.
    switch (Info->BmmPreviousPageId) {
    case kFormBootDelId:
      ZeroMem (New.BootOptionDel, sizeof (New.BootOptionDel));
      break;
    case kFormBootChgId:
      CopyMem (New.BootOptionOrder, Saved.BootOptionOrder, sizeof (New.BootOptionOrder));
      break;
    case kFormDrvDelId:
      ZeroMem (New.DriverOptionDel, sizeof (New.DriverOptionDel));
      break;
    case kFormDrvChgId:
      CopyMem (New.DriverOptionOrder, Saved.DriverOptionOrder, sizeof (New.DriverOptionOrder));
      break;
    // This is the page id the timeout question left behind when it was edited on the main form.
    case kQuestionTimeout:
      New.AutoBootTimeout = Saved.AutoBootTimeout;
      break;
    default:
      break;
    }
    *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT;
    return;
  default:
    break;
  }
  // The offset from the base is the menu index: question 0x185E sets mark 2. Unticking a box
  // stores 0 and so takes the mark away again.
  if (InRange (QuestionId, kQuestionBootDelBase, kBmmMaxEntries)) {
    New.BootOptionDelMarked[QuestionId - kQuestionBootDelBase] = Value->b != 0;
  } else if (InRange (QuestionId, kQuestionDriverDelBase, kBmmMaxEntries)) {
    New.DriverOptionDelMarked[QuestionId - kQuestionDriverDelBase] = Value->b != 0;
  } else if (IsTerminalAttributeQuestion (QuestionId, Info->CurrentTerminal)) {
    // Refreshes all terminals from the arrays, not just the open one.
    UpdateTerminalsFromArrays (Info);
  } else if (InRange (QuestionId, kQuestionConInBase, kBmmMaxEntries)) {
    // A tick changes only the array byte. The contexts have to learn of it here, because the
    // console pages are rebuilt from them.
    UpdateConsoleActiveFlags (u"ConIn", &New);
  } else if (InRange (QuestionId, kQuestionConOutBase, kBmmMaxEntries)) {
    UpdateConsoleActiveFlags (u"ConOut", &New);
  } else if (InRange (QuestionId, kQuestionConErrBase, kBmmMaxEntries)) {
    UpdateConsoleActiveFlags (u"ErrOut", &New);
  }
}

}  // namespace

// After this call the next opening of the form set builds the main form and reads the boot options
// again.
VOID
BootMaintResetPages ()
{
  mFirstOpenDone = FALSE;
}

BOOLEAN
BootMaintCreatePageBuffers ()
{
  BootMaintFreePageBuffers ();
  // One end label serves every page apart from the main form, which brings its own. It is the only
  // allocation whose failure is reported with FALSE.
  mEndBuffer = HiiNewOpCodeBuffer ();
  if (mEndBuffer == NULL) {
    return FALSE;
  }
  HiiAddNumberedLabelOpCode (mEndBuffer, kBmmLabelEnd);
  // Gives the start buffer a first content, so that the ready check passes; each page replaces it.
  RenewStartBuffer (kBootMaintMainFormId);
  return TRUE;
}

BOOLEAN
BootMaintPageBuffersReady ()
{
  return mStartBuffer != NULL && mEndBuffer != NULL;
}

// Resets the pointers to NULL as it frees, so a second call does nothing and the ready check turns
// FALSE.
VOID
BootMaintFreePageBuffers ()
{
  if (mStartBuffer != NULL) {
    HiiFreeOpCodeBuffer (mStartBuffer);
    mStartBuffer = NULL;
  }
  if (mEndBuffer != NULL) {
    HiiFreeOpCodeBuffer (mEndBuffer);
    mEndBuffer = NULL;
  }
}

// Entry point for the browser. A change runs in three steps: fetch the uncommitted values, let
// Changing() or Changed() work on them, send the result back. Opening the form set takes a
// separate path that exchanges no data.
EFI_STATUS EFIAPI
BootMaintCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                   UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  if (Action != EFI_BROWSER_ACTION_CHANGING && Action != EFI_BROWSER_ACTION_CHANGED &&
      Action != EFI_BROWSER_ACTION_FORM_OPEN) {
    return EFI_UNSUPPORTED;
  }
  if (This == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  BMM_CALLBACK_DATA *Info = InfoOf (This);
  if (!BootMaintPageBuffersReady ()) {
    return EFI_NOT_READY;
  }
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    // The flag limits the work to the first opening of a run; later ones return success without
    // building anything.
    if (QuestionId == kQuestionFormOpen && !mFirstOpenDone) {
      BuildMainForm (Info);
      BmRefreshBootOptions ();
      GetBootOptionsMenu (Info);
      mFirstOpenDone = TRUE;
    }
    return EFI_SUCCESS;
  }
  BrowserDataIn (Info);
  if (Action == EFI_BROWSER_ACTION_CHANGING) {
    // Value is tested after the fetch, so on this return the working copy is up to date but
    // nothing is sent to the browser.
    if (Value == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    Changing (Info, QuestionId);
  } else {
    // Changed() reads Value and writes to ActionRequest without testing them, so both are required
    // here.
    if (Value == NULL || ActionRequest == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    Changed (Info, QuestionId, Value, ActionRequest);
  }
  // Needed after Changing() as well: building a page can rewrite ticks, orders and deletion bytes,
  // and the form would otherwise go on showing the old ones.
  BrowserDataOut (Info);
  return EFI_SUCCESS;
}

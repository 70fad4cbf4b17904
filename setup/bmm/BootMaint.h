// The Boot Maintenance Manager: the "BmmData" storage the browser edits, the menus read from the
// variables and devices, the commit that writes them back and the callback that builds the
// pages. Private to setup/bmm/ and its tests.
#pragma once

#include "../Setup.h"

#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>

#include <support/base/BaseLib.h>

// ---- Forms, labels and questions --------------------------------------------------------------

inline constexpr EFI_FORM_ID kBootMaintMainFormId = 0x1001;

// Form ids also serve as question ids: the callback reads a question such as 0x1003 as a request
// for the form with that id and builds it. An id added here has to stay below 0x10FF, the limit
// used when the current page is tracked, and must not equal a question id in the same range, such
// as kQuestionTimeout (0x1012).
enum : EFI_FORM_ID {
  kFormBootAddId          = 0x1002,
  kFormBootDelId          = 0x1003,
  kFormBootChgId          = 0x1004,
  kFormDrvAddId           = 0x1005,
  kFormDrvDelId           = 0x1006,
  kFormDrvChgId           = 0x1007,
  kFormConMainId          = 0x1008,
  kFormConInId            = 0x1009,
  kFormConOutId           = 0x100A,
  kFormConErrId           = 0x100B,
  kFormFileSeekId         = 0x100C,
  kFormFileNewSeekId      = 0x100D,
  kFormDrvAddFileId       = 0x100E,
  kFormDrvAddHandleId     = 0x100F,
  kFormDrvAddHandleDescId = 0x1010,
  kFormBootSetupId        = 0x1014,
  kFormDriverSetupId      = 0x1015,
  kFormConComId           = 0x1017,
  kFormConComSetupId      = 0x1018,
  kFormConModeId          = 0x1021,
};

// The generated part of the main form lies between its own two labels. The other pages use their
// form id as the start label and share kBmmLabelEnd, so no form id may take one of these three
// values.
inline constexpr UINT16 kBmmLabelMainStart = 0xFFFC;
inline constexpr UINT16 kBmmLabelMainEnd   = 0xFFFD;
inline constexpr UINT16 kBmmLabelEnd       = 0xFFFF;

// The generated questions carry this id together with an offset into BMM_FAKE_NV_DATA; the pair
// tells the browser which bytes a question edits.
inline constexpr EFI_VARSTORE_ID kBmmVarstoreId = 0x1000;

// Ids named Base start a run of one question per menu entry, and an entry's index is recovered by
// subtracting the base. The ids of fields from BootNextSelection to ConOutModeIndex equal 0x1200
// plus the field's offset: ConInSelected at 526 (0x20E) gives 0x140E. The per-entry runs for the
// 100-byte arrays are therefore 0x64 apart, which leaves exactly kBmmMaxEntries ids before the
// next one begins.
enum : EFI_QUESTION_ID {
  kQuestionFormOpen            = 0x1117,
  kQuestionBootFromFile        = 0x110D,
  kQuestionBootNext            = 0x1204,
  kQuestionTimeout             = 0x1012,
  kQuestionBootDelBase         = 0x185C,
  kQuestionDriverDelBase       = 0x18C0,
  kQuestionBootOrder           = 0x153C,
  kQuestionDriverOrder         = 0x16CC,
  kQuestionConInBase           = 0x140E,
  kQuestionConOutBase          = 0x1472,
  kQuestionConErrBase          = 0x14D6,
  kQuestionConMode             = 0x1C64,
  kQuestionTerminalBase        = 0x5000,
  kQuestionBaudRateBase        = 0x19EC,
  kQuestionDataBitsBase        = 0x1A50,
  kQuestionParityBase          = 0x1B18,
  kQuestionStopBitsBase        = 0x1AB4,
  kQuestionTermTypeBase        = 0x1B7C,
  kQuestionFlowControlBase     = 0x1BE0,
  kQuestionCommit              = 0x110B,
  kQuestionDiscard             = 0x110C,
  kQuestionBootDescription     = 0x110F,
  kQuestionBootOptionalData    = 0x1110,
  kQuestionDriverDescription   = 0x1111,
  kQuestionDriverOptionalData  = 0x1112,
  kQuestionBootDescCommit      = 0x1113,
  kQuestionBootDescDiscard     = 0x1114,
  kQuestionDriverDescCommit    = 0x1115,
  kQuestionDriverDescDiscard   = 0x1116,
  kQuestionDriverReconnect     = 0x0004,
};

// Entries the storage has room for per group.
inline constexpr UINTN kBmmMaxEntries = 100;

// ---- "BmmData" --------------------------------------------------------------------------------

#pragma pack(push, 1)
struct BMM_FAKE_NV_DATA {
  // This block is what the browser edits. Generated questions address it by byte offset and the
  // configuration text covers it as one range, so a field that moves or changes size changes the
  // meaning of both. Per-entry arrays are indexed by menu position, not by load option number.
  UINT16 AutoBootTimeout;               // 0
  UINT8  Reserved0[2];                  // 2
  UINT32 BootNextSelection;             // 4: menu index, kBootNextNone for none
  UINT8  Reserved1[518];                // 8
  UINT8  ConInSelected[100];            // 526
  UINT8  ConOutSelected[100];           // 626
  UINT8  ErrOutSelected[100];           // 726
  UINT8  Reserved2[2];                  // 826
  // The + 1 keeps option number 0 apart from the terminator: numbers 3, 0, 1 are held as 4, 1, 2,
  // 0. Number 0xFFFF becomes 0x10000, which is why the elements are 32 bits wide.
  UINT32 BootOptionOrder[100];          // 828: option number + 1, 0 ends
  UINT32 DriverOptionOrder[100];        // 1228
  // The Del arrays are the bytes behind the delete check boxes. The Marked arrays further down are
  // written by the callback when a box changes, so a Del byte that is set without its mark is
  // treated as stale and cleared.
  UINT8  BootOptionDel[100];            // 1628
  UINT8  DriverOptionDel[100];          // 1728
  UINT8  BootOptionDelMarked[100];      // 1828
  UINT8  DriverOptionDelMarked[100];    // 1928
  // The six COM arrays hold one byte per serial terminal. Each byte is a row number of the
  // matching table (or 0 and 1 for flow control), not the baud rate or bit count itself.
  UINT8  COMBaudRate[100];              // 2028
  UINT8  COMDataRate[100];              // 2128
  UINT8  COMStopBits[100];              // 2228
  UINT8  COMParity[100];                // 2328
  UINT8  COMTermType[100];              // 2428
  UINT8  COMFlowCtrl[100];              // 2528
  UINT8  Reserved3[32];                 // 2628
  UINT16 ConOutModeIndex;               // 2660
  CHAR16 NewBootDescription[100];       // 2662
  CHAR16 NewBootOptionalData[127];      // 2862
  CHAR16 NewDriverDescription[100];     // 3116
  CHAR16 NewDriverOptionalData[127];    // 3316
  // Set once the user has typed a description or optional data, and cleared when that form is
  // committed or discarded. While it is set, choosing another file leaves the typed text alone.
  UINT8  BootOptionEdited;              // 3570
  UINT8  DriverOptionEdited;            // 3571
  UINT8  Reserved4;                     // 3572
  UINT8  DriverReconnect;               // 3573
  UINT8  Reserved5[2];                  // 3574
};
#pragma pack(pop)

// The checks turn an accidental layout change into a build error. Without them a shifted field
// would still compile, while every question past it would address other bytes.
static_assert (sizeof (BMM_FAKE_NV_DATA) == 3576);
static_assert (offsetof (BMM_FAKE_NV_DATA, AutoBootTimeout) == 0);
static_assert (offsetof (BMM_FAKE_NV_DATA, BootNextSelection) == 4);
static_assert (offsetof (BMM_FAKE_NV_DATA, ConInSelected) == 526);
static_assert (offsetof (BMM_FAKE_NV_DATA, ConOutSelected) == 626);
static_assert (offsetof (BMM_FAKE_NV_DATA, ErrOutSelected) == 726);
static_assert (offsetof (BMM_FAKE_NV_DATA, BootOptionOrder) == 828);
static_assert (offsetof (BMM_FAKE_NV_DATA, DriverOptionOrder) == 1228);
static_assert (offsetof (BMM_FAKE_NV_DATA, BootOptionDel) == 1628);
static_assert (offsetof (BMM_FAKE_NV_DATA, DriverOptionDel) == 1728);
static_assert (offsetof (BMM_FAKE_NV_DATA, BootOptionDelMarked) == 1828);
static_assert (offsetof (BMM_FAKE_NV_DATA, DriverOptionDelMarked) == 1928);
static_assert (offsetof (BMM_FAKE_NV_DATA, COMBaudRate) == 2028);
static_assert (offsetof (BMM_FAKE_NV_DATA, COMDataRate) == 2128);
static_assert (offsetof (BMM_FAKE_NV_DATA, COMStopBits) == 2228);
static_assert (offsetof (BMM_FAKE_NV_DATA, COMParity) == 2328);
static_assert (offsetof (BMM_FAKE_NV_DATA, COMTermType) == 2428);
static_assert (offsetof (BMM_FAKE_NV_DATA, COMFlowCtrl) == 2528);
static_assert (offsetof (BMM_FAKE_NV_DATA, ConOutModeIndex) == 2660);
static_assert (offsetof (BMM_FAKE_NV_DATA, NewBootDescription) == 2662);
static_assert (offsetof (BMM_FAKE_NV_DATA, NewBootOptionalData) == 2862);
static_assert (offsetof (BMM_FAKE_NV_DATA, NewDriverDescription) == 3116);
static_assert (offsetof (BMM_FAKE_NV_DATA, NewDriverOptionalData) == 3316);
static_assert (offsetof (BMM_FAKE_NV_DATA, BootOptionEdited) == 3570);
static_assert (offsetof (BMM_FAKE_NV_DATA, DriverOptionEdited) == 3571);
static_assert (offsetof (BMM_FAKE_NV_DATA, DriverReconnect) == 3573);

// Lies above every possible menu index, so it cannot be mistaken for a choice. It needs 17 bits,
// hence the 32-bit selection field and the 32-bit option values on the main form.
inline constexpr UINT32 kBootNextNone = 0x10000;
inline constexpr const CHAR16 *kBmmVarstoreName = u"BmmData";

// ---- Menus ------------------------------------------------------------------------------------

enum BMM_CONTEXT_KIND : UINTN {
  BmmLoadContextKind     = 0,
  BmmConsoleContextKind  = 1,
  BmmTerminalContextKind = 5,
};

// What a boot or driver menu entry knows about its load option. The same type describes the option
// being added, where FilePathList is replaced each time a file is chosen.
struct BMM_LOAD_CONTEXT {
  BOOLEAN                   IsBootNext;
  BOOLEAN                   Deleted;
  // Entries with this flag get no check box on the boot delete page.
  BOOLEAN                   IsLegacy;
  UINT32                    Attributes;
  UINT16                    FilePathListLength;
  CHAR16                   *Description;    // the entry's DisplayString
  EFI_DEVICE_PATH_PROTOCOL *FilePathList;
  UINT8                    *OptionalData;
  UINT32                    OptionalDataSize;
};

// One console device on the input, output or error list. IsActive is the source for the check box:
// entering the page writes it over the byte in the BmmData array.
struct BMM_CONSOLE_CONTEXT {
  BOOLEAN                   IsActive;
  BOOLEAN                   IsTerminal;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;     // one instance
};

// Settings are held twice, as table row and as real value, and the two have to be updated
// together. The three console flags state on which of the console pages the terminal is ticked, so
// one terminal can be active for input and output at once.
struct BMM_TERMINAL_CONTEXT {
  UINT64                    BaudRate;
  UINT8                     DataBits;
  UINT8                     Parity;         // 1 none .. 5 space
  UINT8                     StopBits;       // 1 one, 2 one and a half, 3 two
  UINT8                     BaudRateIndex;
  UINT8                     DataBitsIndex;
  UINT8                     ParityIndex;
  UINT8                     StopBitsIndex;
  UINT8                     FlowControl;    // 0 none, 1 hardware
  BOOLEAN                   IsConIn;
  BOOLEAN                   IsConOut;
  BOOLEAN                   IsStdErr;
  UINT8                     TerminalType;   // row of the terminal type table
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;     // the serial handle's path
};

// One line of a menu. The context behind VariableContext differs by menu, while number, text and
// string tokens are common, so the page builders can treat the display part alike for all of them.
struct BMM_MENU_ENTRY {
  static constexpr UINT32 SIGNATURE = SignatureOf ("entr");
  UINT32        Signature;
  UINTN         OptionNumber;   // load option number, console index or terminal UID
  CHAR16       *DisplayString;
  CHAR16       *HelpString;
  EFI_STRING_ID DisplayStringToken;
  EFI_STRING_ID HelpStringToken;
  // Tells which type VariableContext points to.
  UINTN         ContextSelection;   // BMM_CONTEXT_KIND
  VOID         *VariableContext;

  // These accessors cast without looking at ContextSelection. Calling one on an entry of another
  // kind reads the memory as the wrong type, so use Load() on the boot and driver menus, Console()
  // on the three console menus and Terminal() on SerialTerminalMenu.
  BMM_LOAD_CONTEXT     *Load () const { return static_cast<BMM_LOAD_CONTEXT *> (VariableContext); }
  BMM_CONSOLE_CONTEXT  *Console () const { return static_cast<BMM_CONSOLE_CONTEXT *> (VariableContext); }
  BMM_TERMINAL_CONTEXT *Terminal () const { return static_cast<BMM_TERMINAL_CONTEXT *> (VariableContext); }
};

// A growable array of entry pointers. MenuNumber is the number in use and may exceed
// kBmmMaxEntries, so code that also indexes the BmmData arrays has to test both limits.
struct BMM_MENU {
  static constexpr UINT32 SIGNATURE = SignatureOf ("menu");
  UINT32           Signature;
  BMM_MENU_ENTRY **Entries;
  UINTN            Capacity;
  UINTN            MenuNumber;
};

extern BMM_MENU BootOptionMenu;
extern BMM_MENU DriverOptionMenu;
extern BMM_MENU ConsoleInpMenu;
extern BMM_MENU ConsoleOutMenu;
extern BMM_MENU ConsoleErrMenu;
extern BMM_MENU SerialTerminalMenu;

// ---- Terminal tables --------------------------------------------------------------------------

struct BMM_VALUE_ROW {
  // The number a row stands for. It is 64 bits wide to suit BaudRate; for data bits, parity and
  // stop bits it is narrowed to a byte when copied to the terminal context.
  UINT64        Value;
  EFI_STRING_ID StringId;
};

// Besides sizing the tables, these counts are the limits that rows from the browser are checked
// against before they index a table.
inline constexpr UINTN kBaudRateRows = 19;
inline constexpr UINTN kDataBitsRows = 4;
inline constexpr UINTN kParityRows   = 5;
inline constexpr UINTN kStopBitsRows = 3;
inline constexpr UINTN kTerminalTypeRows = 5;

extern const BMM_VALUE_ROW BaudRateList[kBaudRateRows];
extern const BMM_VALUE_ROW DataBitsList[kDataBitsRows];
extern const BMM_VALUE_ROW ParityList[kParityRows];
extern const BMM_VALUE_ROW StopBitsList[kStopBitsRows];
// The two terminal type tables run in parallel: row n of the strings labels the GUID in row n, and
// TerminalType stores n. Reordering one table alone would mislabel the types.
extern const EFI_GUID      TerminalTypeGuid[kTerminalTypeRows];
extern const EFI_STRING_ID TerminalTypeStrings[kTerminalTypeRows];

// ---- The callback record ----------------------------------------------------------------------

struct BMM_CALLBACK_DATA {
  static constexpr UINT32 SIGNATURE = SignatureOf ("Cbck");
  UINT32                          Signature;
  EFI_HII_HANDLE                  BmmHiiHandle;
  EFI_HANDLE                      BmmDriverHandle;
  // Embedded by value, because the callback gets only a pointer to this member and computes the
  // address of the surrounding record from it.
  EFI_HII_CONFIG_ACCESS_PROTOCOL  BmmConfigAccess;
  EFI_FORM_BROWSER2_PROTOCOL     *FormBrowser2;
  BMM_LOAD_CONTEXT               *NewOption;   // the option being added: FilePathList is the chosen file
  // Terminal whose settings page was built last. Only attribute questions of this terminal are
  // acted on when they change.
  UINTN                           CurrentTerminal;
  // The current id is also the form that BeginPage() and FinishPage() write to. The previous id
  // tells the discard action which page is being left.
  UINT16                          BmmCurrentPageId;
  UINT16                          BmmPreviousPageId;
  // Working copy: refreshed from the browser before a change is handled and sent back afterwards.
  BMM_FAKE_NV_DATA                BmmFakeNvData;
  // Baseline for the working copy. The order pages compare with it to find a pending reorder, and
  // discard restores the orders and the timeout from it.
  BMM_FAKE_NV_DATA                BmmSavedNvData;
};

extern BMM_CALLBACK_DATA mBmmCallbackInfo;
extern SETUP_CONSOLE_MODES mBmmConsoleModes;

// ---- Menus (BootMaintMenus.cpp) ---------------------------------------------------------------

BMM_MENU_ENTRY *CreateMenuEntry (UINTN Kind);
VOID            DestroyMenuEntry (BMM_MENU_ENTRY *Entry);
VOID            FreeMenu (BMM_MENU *Menu);
// FALSE when the menu cannot grow (the entry is then not the caller's any more: destroyed).
BOOLEAN         AppendMenuEntry (BMM_MENU *Menu, BMM_MENU_ENTRY *Entry);
BMM_MENU_ENTRY *GetMenuEntry (const BMM_MENU *Menu, UINTN Index);
VOID            RemoveMenuEntry (BMM_MENU *Menu, UINTN Index);   // destroys it

EFI_STATUS GetBootOptionsMenu (BMM_CALLBACK_DATA *CallbackData);
EFI_STATUS GetDriverOptionsMenu (BMM_CALLBACK_DATA *CallbackData);
// Called when the order page opens with no pending reorder; the page is then built from the array
// in the working copy.
VOID       FillBootOrder (BMM_CALLBACK_DATA *CallbackData);
VOID       FillDriverOrder (BMM_CALLBACK_DATA *CallbackData);
// Group 6 input, 7 output, 8 standard error.
EFI_STATUS BuildConsoleMenu (UINTN Group);
EFI_STATUS BuildSerialTerminalMenu ();
VOID       FindSetupConsoleMode (BMM_CALLBACK_DATA *CallbackData);
// Called after a check box on a console page changes, with the working copy that holds the new
// ticks. Name is ConIn, ConOut or ErrOut.
VOID       UpdateConsoleActiveFlags (const CHAR16 *Name, BMM_FAKE_NV_DATA *Data);
BOOLEAN    IsIsaSerialNode (const EFI_DEVICE_PATH_PROTOCOL *Node);
BOOLEAN    IsTerminalInstance (const EFI_DEVICE_PATH_PROTOCOL *Instance);
BOOLEAN    GetSerialUid (EFI_HANDLE Handle, UINT32 *Uid);
VOID       LoadComAttributesFromVariable (const EFI_DEVICE_PATH_PROTOCOL *Path);
EFI_STATUS ApplyComAttributesToPath (EFI_DEVICE_PATH_PROTOCOL *Path, BOOLEAN AlsoTerminalPath);
// A console instance of a terminal: its serial path, a UART flow-control node when FlowControl
// is 1 (hardware), then the terminal-type node of Row (pool; NULL when memory runs out).
EFI_DEVICE_PATH_PROTOCOL *TerminalInstancePath (const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Row, UINT8 FlowControl);
// The terminal whose UID is Uid, or NULL.
BMM_MENU_ENTRY *TerminalByUid (UINTN Uid);
CHAR16    *DevicePathToDisplayText (const EFI_DEVICE_PATH_PROTOCOL *Path);
CHAR16    *FileNameOfDevicePath (const EFI_DEVICE_PATH_PROTOCOL *Path);
// Row of BaudRateList, DataBitsList, ParityList, StopBitsList for a value (0 when none matches).
UINT8      RowOfValue (const BMM_VALUE_ROW *Rows, UINTN Count, UINT64 Value);
VOID       FreeAllMenus ();

// ---- Storage (BootMaintInstall.cpp) -----------------------------------------------------------

VOID InitializeBmmNvData (BMM_CALLBACK_DATA *CallbackData);
EFI_STATUS EFIAPI BootMaintExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                          EFI_STRING *Progress, EFI_STRING *Results);

// ---- Commit (BootMaintCommit.cpp) -------------------------------------------------------------

EFI_STATUS EFIAPI BootMaintRouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                        EFI_STRING *Progress);
// Group form id 0x1009, 0x100A or 0x100B. An empty result is refused (the variable is kept).
EFI_STATUS WriteConsoleVariable (const CHAR16 *Name, BMM_MENU *Menu, EFI_FORM_ID FormId);
EFI_STATUS DeleteGlobalVariable (const CHAR16 *Name);
// A free option number of the kind ("Boot" or "Driver"); EFI_OUT_OF_RESOURCES when all are taken.
EFI_STATUS FindFreeOptionNumber (const CHAR16 *Kind, UINT16 *Number);

// ---- Callback and pages (BootMaintCallback.cpp) -----------------------------------------------

EFI_STATUS EFIAPI BootMaintCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                     EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                     EFI_BROWSER_ACTION_REQUEST *ActionRequest);
// Leaves the opcode buffers as they are; they have their own create and free calls.
VOID    BootMaintResetPages ();   // the first-open flag and the page buffers' state, for a new run
// The callback answers EFI_NOT_READY until this is TRUE.
BOOLEAN BootMaintPageBuffersReady ();
VOID    BootMaintFreePageBuffers ();
// Releases the buffers of an earlier call first, so it can be called again.
BOOLEAN BootMaintCreatePageBuffers ();

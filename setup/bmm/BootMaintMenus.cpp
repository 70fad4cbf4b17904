// The boot maintenance menus: boot and driver options from their order variables, console
// devices from ConIn/ConOut/ErrOut and their Dev lists, serial terminals from the Serial I/O
// handles, and the mapping of terminal settings onto UART device-path nodes.
#include "BootMaint.h"

#include <Guid/GlobalVariable.h>
#include <Guid/PcAnsi.h>
#include <Protocol/SerialIo.h>

#include <bootmanager/BootManagerLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <BootMaintStrings.h>

BMM_MENU BootOptionMenu     = { BMM_MENU::SIGNATURE, NULL, 0, 0 };
BMM_MENU DriverOptionMenu   = { BMM_MENU::SIGNATURE, NULL, 0, 0 };
BMM_MENU ConsoleInpMenu     = { BMM_MENU::SIGNATURE, NULL, 0, 0 };
BMM_MENU ConsoleOutMenu     = { BMM_MENU::SIGNATURE, NULL, 0, 0 };
BMM_MENU ConsoleErrMenu     = { BMM_MENU::SIGNATURE, NULL, 0, 0 };
BMM_MENU SerialTerminalMenu = { BMM_MENU::SIGNATURE, NULL, 0, 0 };

const BMM_VALUE_ROW BaudRateList[kBaudRateRows] = {
  { 115200, STR_COM_BAUD_RATE_0 },  { 57600, STR_COM_BAUD_RATE_1 },  { 38400, STR_COM_BAUD_RATE_2 },
  { 19200, STR_COM_BAUD_RATE_3 },   { 9600, STR_COM_BAUD_RATE_4 },   { 7200, STR_COM_BAUD_RATE_5 },
  { 4800, STR_COM_BAUD_RATE_6 },    { 3600, STR_COM_BAUD_RATE_7 },   { 2400, STR_COM_BAUD_RATE_8 },
  { 2000, STR_COM_BAUD_RATE_9 },    { 1800, STR_COM_BAUD_RATE_10 },  { 1200, STR_COM_BAUD_RATE_11 },
  { 600, STR_COM_BAUD_RATE_12 },    { 300, STR_COM_BAUD_RATE_13 },   { 150, STR_COM_BAUD_RATE_14 },
  { 134, STR_COM_BAUD_RATE_15 },    { 110, STR_COM_BAUD_RATE_16 },   { 75, STR_COM_BAUD_RATE_17 },
  { 50, STR_COM_BAUD_RATE_18 },
};
const BMM_VALUE_ROW DataBitsList[kDataBitsRows] = {
  { 5, STR_COM_DATA_BITS_0 }, { 6, STR_COM_DATA_BITS_1 }, { 7, STR_COM_DATA_BITS_2 }, { 8, STR_COM_DATA_BITS_3 },
};
const BMM_VALUE_ROW ParityList[kParityRows] = {
  { NoParity, STR_COM_PAR_0 }, { EvenParity, STR_COM_PAR_1 }, { OddParity, STR_COM_PAR_2 },
  { MarkParity, STR_COM_PAR_3 }, { SpaceParity, STR_COM_PAR_4 },
};
const BMM_VALUE_ROW StopBitsList[kStopBitsRows] = {
  { OneStopBit, STR_COM_STOP_BITS_0 }, { OneFiveStopBits, STR_COM_STOP_BITS_1 }, { TwoStopBits, STR_COM_STOP_BITS_2 },
};
const EFI_GUID TerminalTypeGuid[kTerminalTypeRows] = {
  { 0xE0C14753, 0xF9BE, 0x11D2, { 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } },
  { 0xDFA66065, 0xB419, 0x11D3, { 0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } },
  { 0x7BAEC70B, 0x57E0, 0x4C76, { 0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43 } },
  { 0xAD15A0D6, 0x8BEC, 0x4ACF, { 0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88 } },
  { 0x7D916D80, 0x5BB1, 0x458C, { 0xA4, 0x8F, 0xE2, 0x5F, 0xDD, 0x51, 0xEF, 0x94 } },
};
const EFI_STRING_ID TerminalTypeStrings[kTerminalTypeRows] = {
  STR_COM_TYPE_0, STR_COM_TYPE_1, STR_COM_TYPE_2, STR_COM_TYPE_3, STR_COM_TYPE_4,
};

namespace {

constexpr UINT32 kIsaSerialHid = 0x050141D0;   // PNP0501
constexpr UINTN  kMenuGrowth   = 16;

EFI_STRING_ID
NewString (const CHAR16 *Text)
{
  if (mBmmCallbackInfo.BmmHiiHandle == NULL) {
    return 0;
  }
  return HiiStoreString (mBmmCallbackInfo.BmmHiiHandle, 0, Text != NULL ? Text : u"");
}

BOOLEAN
IsUartNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return DevicePathType (Node) == MESSAGING_DEVICE_PATH && DevicePathSubType (Node) == MSG_UART_DP &&
         DevicePathNodeLength (Node) >= sizeof (UART_DEVICE_PATH);
}

// The terminal type row of a vendor node, or kTerminalTypeRows.
UINTN
TerminalTypeOfNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  if (DevicePathType (Node) != MESSAGING_DEVICE_PATH || DevicePathSubType (Node) != MSG_VENDOR_DP ||
      DevicePathNodeLength (Node) != sizeof (VENDOR_DEVICE_PATH)) {
    return kTerminalTypeRows;
  }
  EFI_GUID Guid;
  CopyMem (&Guid, reinterpret_cast<const UINT8 *> (Node) + offsetof (VENDOR_DEVICE_PATH, Guid), sizeof (Guid));
  for (UINTN Row = 0; Row < kTerminalTypeRows; Row++) {
    if (CompareGuid (&Guid, &TerminalTypeGuid[Row])) {
      return Row;
    }
  }
  return kTerminalTypeRows;
}

UINT32
IsaSerialUid (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  UINT32 Uid;
  CopyMem (&Uid, reinterpret_cast<const UINT8 *> (Node) + offsetof (ACPI_HID_DEVICE_PATH, UID), sizeof (Uid));
  return Uid;
}

VOID
WriteUartNode (EFI_DEVICE_PATH_PROTOCOL *Node, const BMM_TERMINAL_CONTEXT *Terminal)
{
  UINT8 *Bytes = reinterpret_cast<UINT8 *> (Node);
  CopyMem (Bytes + offsetof (UART_DEVICE_PATH, BaudRate), &Terminal->BaudRate, sizeof (UINT64));
  Bytes[offsetof (UART_DEVICE_PATH, DataBits)] = Terminal->DataBits;
  Bytes[offsetof (UART_DEVICE_PATH, Parity)]   = Terminal->Parity;
  Bytes[offsetof (UART_DEVICE_PATH, StopBits)] = Terminal->StopBits;
}

// The first UART node after the first node of Path, or NULL.
EFI_DEVICE_PATH_PROTOCOL *
FirstUartAfterFirstNode (EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (Path == NULL || IsDevicePathEnd (Path)) {
    return NULL;
  }
  for (EFI_DEVICE_PATH_PROTOCOL *Node = NextDevicePathNode (Path); !IsDevicePathEnd (Node);
       Node                           = NextDevicePathNode (Node)) {
    if (IsUartNode (Node)) {
      return Node;
    }
  }
  return NULL;
}

}  // namespace

EFI_DEVICE_PATH_PROTOCOL *
TerminalInstancePath (const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Row, UINT8 FlowControl)
{
  ASSERT (Row < kTerminalTypeRows);
  // UART flow control: a messaging vendor node of the UART flow-control GUID, its map's bit 0
  // hardware flow control.
  #pragma pack(push, 1)
  struct {
    VENDOR_DEVICE_PATH Vendor;
    UINT32             FlowControlMap;
  } Flow = {};
  #pragma pack(pop)
  static_assert (sizeof (Flow) == 24);
  Flow.Vendor.Header.Type    = MESSAGING_DEVICE_PATH;
  Flow.Vendor.Header.SubType = MSG_VENDOR_DP;
  SetDevicePathNodeLength (&Flow.Vendor.Header, sizeof (Flow));
  CopyGuid (&Flow.Vendor.Guid, &gEfiUartDevicePathGuid);
  Flow.FlowControlMap = 1;
  VENDOR_DEVICE_PATH Node = {};
  Node.Header.Type        = MESSAGING_DEVICE_PATH;
  Node.Header.SubType     = MSG_VENDOR_DP;
  SetDevicePathNodeLength (&Node.Header, sizeof (Node));
  CopyGuid (&Node.Guid, &TerminalTypeGuid[Row]);
  if (FlowControl == 0) {
    return AppendDevicePathNode (Path, &Node.Header);
  }
  EFI_DEVICE_PATH_PROTOCOL *WithFlow = AppendDevicePathNode (Path, &Flow.Vendor.Header);
  if (WithFlow == NULL) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Result = AppendDevicePathNode (WithFlow, &Node.Header);
  FreePool (WithFlow);
  return Result;
}

namespace {

// A load menu entry of an option variable, or NULL when it is missing, malformed, or (boot
// options) inactive or hidden.
BMM_MENU_ENTRY *
LoadEntryOf (UINT16 Number, UINT32 OptionType, const UINT16 *BootNext)
{
  CHAR16 Name[16];
  UnicodeFormatPrint (Name, sizeof (Name), u"%s%04X", BmLoadOptionPrefix (OptionType), (UINT32)Number);
  BmLoadOptionRecord Option = {};
  if (EFI_ERROR (BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &Option))) {
    return NULL;
  }
  if (OptionType == LoadOptionTypeBoot &&
      ((Option.Attributes & LOAD_OPTION_ACTIVE) == 0 || (Option.Attributes & LOAD_OPTION_HIDDEN) != 0)) {
    BmReleaseLoadOption (&Option);
    return NULL;
  }
  BMM_MENU_ENTRY *Entry = CreateMenuEntry (BmmLoadContextKind);
  if (Entry == NULL) {
    BmReleaseLoadOption (&Option);
    return NULL;
  }
  BMM_LOAD_CONTEXT *Context   = Entry->Load ();
  Entry->OptionNumber         = Number;
  Context->IsBootNext         = BootNext != NULL && *BootNext == Number;
  Context->IsLegacy           = OptionType == LoadOptionTypeBoot && DevicePathType (Option.FilePath) == BBS_DEVICE_PATH &&
                                DevicePathSubType (Option.FilePath) == BBS_BBS_DP;
  Context->Attributes         = Option.Attributes;
  Context->FilePathListLength = (UINT16)GetDevicePathSize (Option.FilePath);
  // The record's buffers move into the context.
  Context->Description      = Option.Description;
  Context->FilePathList     = Option.FilePath;
  Context->OptionalData     = Option.OptionalData;
  Context->OptionalDataSize = Option.OptionalDataSize;
  Option.Description        = NULL;
  Option.FilePath           = NULL;
  Option.OptionalData       = NULL;
  Option.OptionalDataSize   = 0;
  BmReleaseLoadOption (&Option);
  Entry->DisplayString      = Context->Description;
  Entry->HelpString         = DevicePathToDisplayText (Context->FilePathList);
  Entry->DisplayStringToken = NewString (Entry->DisplayString);
  Entry->HelpStringToken    = NewString (Entry->HelpString);
  return Entry;
}

EFI_STATUS
GetLoadOptionsMenu (BMM_MENU *Menu, UINT32 OptionType)
{
  FreeMenu (Menu);
  UINT16 *Order = NULL;
  UINTN   Count = 0;
  if (EFI_ERROR (BmReadOrderVariable (BmLoadOptionOrderName (OptionType), &Order, &Count)) || Order == NULL) {
    return EFI_NOT_FOUND;
  }
  UINT16 *BootNext     = NULL;
  UINTN   BootNextSize = 0;
  if (OptionType == LoadOptionTypeBoot) {
    ReadGlobalVariable (EFI_BOOT_NEXT_VARIABLE_NAME, (VOID **)&BootNext, &BootNextSize);
    if (BootNext != NULL && BootNextSize != sizeof (UINT16)) {
      FreePool (BootNext);
      BootNext = NULL;
    }
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Count; Index++) {
    // A number listed twice is shown once: the storage addresses entries by option number.
    BOOLEAN Listed = FALSE;
    for (UINTN Earlier = 0; Earlier < Menu->MenuNumber; Earlier++) {
      Listed = Listed || Menu->Entries[Earlier]->OptionNumber == Order[Index];
    }
    if (Listed) {
      continue;
    }
    BMM_MENU_ENTRY *Entry = LoadEntryOf (Order[Index], OptionType, BootNext);
    if (Entry == NULL) {
      continue;
    }
    if (!AppendMenuEntry (Menu, Entry)) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
  }
  FreePool (BootNext);
  FreePool (Order);
  return Status;
}

VOID
FillOrder (const BMM_MENU *Menu, UINT32 *Array)
{
  ZeroMem (Array, kBmmMaxEntries * sizeof (UINT32));
  UINTN   Written        = 0;
  BOOLEAN HaveLegacy     = FALSE;
  UINT16  LastLegacyType = 0;
  for (UINTN Index = 0; Index < Menu->MenuNumber && Written < kBmmMaxEntries; Index++) {
    const BMM_MENU_ENTRY *Entry = Menu->Entries[Index];
    if (Entry->Load ()->IsLegacy) {
      UINT16 DeviceType;
      CopyMem (&DeviceType,
               reinterpret_cast<const UINT8 *> (Entry->Load ()->FilePathList) + offsetof (BBS_BBS_DEVICE_PATH, DeviceType),
               sizeof (DeviceType));
      if (HaveLegacy && DeviceType == LastLegacyType) {
        continue;
      }
      HaveLegacy     = TRUE;
      LastLegacyType = DeviceType;
    }
    Array[Written++] = (UINT32)(Entry->OptionNumber + 1);
  }
}

struct CONSOLE_GROUP {
  UINTN         Group;
  const CHAR16 *Selection;
  const CHAR16 *Devices;
  BMM_MENU     *Menu;
};

const CONSOLE_GROUP mConsoleGroups[] = {
  { 6, u"ConIn", u"ConInDev", &ConsoleInpMenu },
  { 7, u"ConOut", u"ConOutDev", &ConsoleOutMenu },
  { 8, u"ErrOut", u"ErrOutDev", &ConsoleErrMenu },
};

}  // namespace

BMM_MENU_ENTRY *
CreateMenuEntry (UINTN Kind)
{
  UINTN ContextSize = Kind == BmmLoadContextKind      ? sizeof (BMM_LOAD_CONTEXT)
                      : Kind == BmmConsoleContextKind ? sizeof (BMM_CONSOLE_CONTEXT)
                      : Kind == BmmTerminalContextKind ? sizeof (BMM_TERMINAL_CONTEXT)
                                                       : 0;
  if (ContextSize == 0) {
    return NULL;
  }
  BMM_MENU_ENTRY *Entry = static_cast<BMM_MENU_ENTRY *> (AllocateZeroPool (sizeof (BMM_MENU_ENTRY)));
  if (Entry == NULL) {
    return NULL;
  }
  Entry->VariableContext = AllocateZeroPool (ContextSize);
  if (Entry->VariableContext == NULL) {
    FreePool (Entry);
    return NULL;
  }
  Entry->Signature        = BMM_MENU_ENTRY::SIGNATURE;
  Entry->ContextSelection = Kind;
  return Entry;
}

VOID
DestroyMenuEntry (BMM_MENU_ENTRY *Entry)
{
  if (Entry == NULL) {
    return;
  }
  ASSERT (Entry->Signature == BMM_MENU_ENTRY::SIGNATURE);
  switch (Entry->ContextSelection) {
  case BmmLoadContextKind:
    // DisplayString is the description: freed once, below.
    FreePool (Entry->Load ()->FilePathList);
    FreePool (Entry->Load ()->OptionalData);
    if (Entry->DisplayString == Entry->Load ()->Description) {
      Entry->Load ()->Description = NULL;
    }
    FreePool (Entry->Load ()->Description);
    break;
  case BmmConsoleContextKind:
    FreePool (Entry->Console ()->DevicePath);
    break;
  case BmmTerminalContextKind:
    FreePool (Entry->Terminal ()->DevicePath);
    break;
  default:
    break;
  }
  FreePool (Entry->VariableContext);
  FreePool (Entry->DisplayString);
  FreePool (Entry->HelpString);
  Entry->Signature = 0;
  FreePool (Entry);
}

VOID
FreeMenu (BMM_MENU *Menu)
{
  for (UINTN Index = 0; Index < Menu->MenuNumber; Index++) {
    DestroyMenuEntry (Menu->Entries[Index]);
  }
  FreePool (Menu->Entries);
  Menu->Entries    = NULL;
  Menu->Capacity   = 0;
  Menu->MenuNumber = 0;
}

BOOLEAN
AppendMenuEntry (BMM_MENU *Menu, BMM_MENU_ENTRY *Entry)
{
  if (Menu->MenuNumber == Menu->Capacity) {
    UINTN            Capacity = Menu->Capacity + kMenuGrowth;
    BMM_MENU_ENTRY **Entries  = static_cast<BMM_MENU_ENTRY **> (AllocateZeroPool (Capacity * sizeof (*Entries)));
    if (Entries == NULL) {
      DestroyMenuEntry (Entry);
      return FALSE;
    }
    if (Menu->Entries != NULL) {
      CopyMem (Entries, Menu->Entries, Menu->MenuNumber * sizeof (*Entries));
      FreePool (Menu->Entries);
    }
    Menu->Entries  = Entries;
    Menu->Capacity = Capacity;
  }
  Menu->Entries[Menu->MenuNumber++] = Entry;
  return TRUE;
}

BMM_MENU_ENTRY *
GetMenuEntry (const BMM_MENU *Menu, UINTN Index)
{
  ASSERT (Index < Menu->MenuNumber);
  return Menu->Entries[Index];
}

VOID
RemoveMenuEntry (BMM_MENU *Menu, UINTN Index)
{
  ASSERT (Index < Menu->MenuNumber);
  DestroyMenuEntry (Menu->Entries[Index]);
  CopyMem (&Menu->Entries[Index], &Menu->Entries[Index + 1], (Menu->MenuNumber - Index - 1) * sizeof (Menu->Entries[0]));
  Menu->MenuNumber--;
}

EFI_STATUS
GetBootOptionsMenu (BMM_CALLBACK_DATA *)
{
  return GetLoadOptionsMenu (&BootOptionMenu, LoadOptionTypeBoot);
}

EFI_STATUS
GetDriverOptionsMenu (BMM_CALLBACK_DATA *)
{
  return GetLoadOptionsMenu (&DriverOptionMenu, LoadOptionTypeDriver);
}

VOID
FillBootOrder (BMM_CALLBACK_DATA *CallbackData)
{
  FillOrder (&BootOptionMenu, CallbackData->BmmFakeNvData.BootOptionOrder);
}

VOID
FillDriverOrder (BMM_CALLBACK_DATA *CallbackData)
{
  FillOrder (&DriverOptionMenu, CallbackData->BmmFakeNvData.DriverOptionOrder);
}

BOOLEAN
IsIsaSerialNode (const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  return DevicePathType (Node) == ACPI_DEVICE_PATH && DevicePathSubType (Node) == ACPI_DP &&
         DevicePathNodeLength (Node) >= sizeof (ACPI_HID_DEVICE_PATH) &&
         ReadUnaligned32 (reinterpret_cast<const UINT32 *> (reinterpret_cast<const UINT8 *> (Node) +
                                                            offsetof (ACPI_HID_DEVICE_PATH, HID))) == kIsaSerialHid;
}

BOOLEAN
IsTerminalInstance (const EFI_DEVICE_PATH_PROTOCOL *Instance)
{
  const EFI_DEVICE_PATH_PROTOCOL *Last        = NULL;
  const EFI_DEVICE_PATH_PROTOCOL *Previous    = NULL;
  BOOLEAN                         UartBehindIsa = FALSE;
  BOOLEAN                         SawUart       = FALSE;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Instance; !IsDevicePathEndType (Node); Node = NextDevicePathNode (Node)) {
    if (IsUartNode (Node) && !SawUart) {
      SawUart       = TRUE;
      UartBehindIsa = Previous != NULL && IsIsaSerialNode (Previous);
    }
    Previous = Node;
    Last     = Node;
  }
  return Last != NULL && TerminalTypeOfNode (Last) < kTerminalTypeRows && SawUart && UartBehindIsa;
}

EFI_STATUS
BuildConsoleMenu (UINTN Group)
{
  const CONSOLE_GROUP *Console = NULL;
  for (const CONSOLE_GROUP &Candidate : mConsoleGroups) {
    Console = Candidate.Group == Group ? &Candidate : Console;
  }
  if (Console == NULL) {
    return EFI_UNSUPPORTED;
  }
  EFI_DEVICE_PATH_PROTOCOL *Selection = NULL;
  EFI_DEVICE_PATH_PROTOCOL *Devices   = NULL;
  ReadGlobalVariable (Console->Selection, (VOID **)&Selection);
  ReadGlobalVariable (Console->Devices, (VOID **)&Devices);
  FreeMenu (Console->Menu);
  if (Devices == NULL) {
    FreePool (Selection);
    return EFI_NOT_FOUND;
  }
  // A variable that is no well-formed path lists nothing rather than reading past its end.
  EFI_STATUS Status = EFI_SUCCESS;
  if (ValidateDevicePath (Devices)) {
    EFI_DEVICE_PATH_PROTOCOL *Walk = Devices;
    UINTN                     Size = 0;
    for (EFI_DEVICE_PATH_PROTOCOL *Instance = GetNextDevicePathInstance (&Walk, &Size); Instance != NULL;
         Instance                           = GetNextDevicePathInstance (&Walk, &Size)) {
      if (IsTerminalInstance (Instance)) {
        FreePool (Instance);
        continue;
      }
      BMM_MENU_ENTRY *Entry = CreateMenuEntry (BmmConsoleContextKind);
      if (Entry == NULL) {
        FreePool (Instance);
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      Entry->OptionNumber          = Console->Menu->MenuNumber;
      Entry->Console ()->DevicePath = Instance;
      Entry->Console ()->IsActive  = Selection != NULL && ValidateDevicePath (Selection) &&
                                     BmMultiPathContains (Selection, Instance);
      Entry->DisplayString         = DevicePathToDisplayText (Instance);
      Entry->DisplayStringToken    = NewString (Entry->DisplayString);
      Entry->HelpStringToken       = Entry->DisplayStringToken;
      if (!AppendMenuEntry (Console->Menu, Entry)) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
    }
  }
  FreePool (Selection);
  FreePool (Devices);
  return Status;
}

BOOLEAN
GetSerialUid (EFI_HANDLE Handle, UINT32 *Uid)
{
  EFI_DEVICE_PATH_PROTOCOL *Path = GetHandleDevicePath (Handle);
  if (Path == NULL) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Previous = NULL;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd (Node); Node = NextDevicePathNode (Node)) {
    if (IsUartNode (Node)) {
      if (Previous != NULL && IsIsaSerialNode (Previous)) {
        *Uid = IsaSerialUid (Previous);
        return TRUE;
      }
      return FALSE;
    }
    Previous = Node;
  }
  return FALSE;
}

BMM_MENU_ENTRY *
TerminalByUid (UINTN Uid)
{
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; Index++) {
    if (SerialTerminalMenu.Entries[Index]->OptionNumber == Uid) {
      return SerialTerminalMenu.Entries[Index];
    }
  }
  return NULL;
}

// The terminals are found by UID: the UID is the index of the terminal in the serial ports'
// numbering, not its position in the menu, so a gap in the UIDs cannot name the wrong port.
VOID
LoadComAttributesFromVariable (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (SerialTerminalMenu.MenuNumber == 0 || Path == NULL || IsDevicePathEnd (Path)) {
    return;
  }
  UINTN Current = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = NextDevicePathNode (Path); !IsDevicePathEnd (Node);
       Node                                 = NextDevicePathNode (Node)) {
    if (IsIsaSerialNode (Node)) {
      Current = IsaSerialUid (Node);
    }
    if (!IsUartNode (Node)) {
      continue;
    }
    BMM_MENU_ENTRY *Entry = TerminalByUid (Current);
    if (Entry == NULL) {
      return;
    }
    BMM_TERMINAL_CONTEXT *Terminal = Entry->Terminal ();
    const UINT8          *Bytes    = reinterpret_cast<const UINT8 *> (Node);
    CopyMem (&Terminal->BaudRate, Bytes + offsetof (UART_DEVICE_PATH, BaudRate), sizeof (UINT64));
    Terminal->DataBits = Bytes[offsetof (UART_DEVICE_PATH, DataBits)];
    Terminal->Parity   = Bytes[offsetof (UART_DEVICE_PATH, Parity)];
    Terminal->StopBits = Bytes[offsetof (UART_DEVICE_PATH, StopBits)];
    EFI_DEVICE_PATH_PROTOCOL *Own = FirstUartAfterFirstNode (Terminal->DevicePath);
    if (Own != NULL) {
      WriteUartNode (Own, Terminal);
    }
  }
}

EFI_STATUS
ApplyComAttributesToPath (EFI_DEVICE_PATH_PROTOCOL *Path, BOOLEAN AlsoTerminalPath)
{
  if (Path == NULL || IsDevicePathEnd (Path)) {
    return EFI_SUCCESS;
  }
  UINTN Current = 0;
  for (EFI_DEVICE_PATH_PROTOCOL *Node = NextDevicePathNode (Path); !IsDevicePathEnd (Node);
       Node                           = NextDevicePathNode (Node)) {
    if (IsIsaSerialNode (Node)) {
      Current = IsaSerialUid (Node);
    }
    if (!IsUartNode (Node)) {
      continue;
    }
    BMM_MENU_ENTRY *Entry = TerminalByUid (Current);
    if (Entry == NULL) {
      return EFI_NOT_FOUND;
    }
    WriteUartNode (Node, Entry->Terminal ());
    if (AlsoTerminalPath) {
      EFI_DEVICE_PATH_PROTOCOL *Own = FirstUartAfterFirstNode (Entry->Terminal ()->DevicePath);
      if (Own != NULL) {
        WriteUartNode (Own, Entry->Terminal ());
      }
    }
    break;
  }
  return EFI_SUCCESS;
}

UINT8
RowOfValue (const BMM_VALUE_ROW *Rows, UINTN Count, UINT64 Value)
{
  for (UINTN Row = 0; Row < Count; Row++) {
    if (Rows[Row].Value == Value) {
      return (UINT8)Row;
    }
  }
  return 0;
}

EFI_STATUS
BuildSerialTerminalMenu ()
{
  FreeMenu (&SerialTerminalMenu);
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSerialIoProtocolGuid, NULL, &Count, &Handles))) {
    return EFI_SUCCESS;
  }
  // Ascending UID: a selection sort over the handles that have one.
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT32 Uid;
    if (!GetSerialUid (Handles[Index], &Uid)) {
      continue;
    }
    UINTN Smallest = Index;
    for (UINTN Later = Index + 1; Later < Count; Later++) {
      UINT32 Other;
      if (GetSerialUid (Handles[Later], &Other) && Other < Uid) {
        Uid      = Other;
        Smallest = Later;
      }
    }
    EFI_HANDLE Swap    = Handles[Index];
    Handles[Index]     = Handles[Smallest];
    Handles[Smallest]  = Swap;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Count && SerialTerminalMenu.MenuNumber < kBmmMaxEntries; Index++) {
    UINT32                  Uid;
    EFI_SERIAL_IO_PROTOCOL *SerialIo = NULL;
    if (!GetSerialUid (Handles[Index], &Uid) || TerminalByUid (Uid) != NULL ||
        EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSerialIoProtocolGuid, (VOID **)&SerialIo)) ||
        SerialIo == NULL || SerialIo->Mode == NULL) {
      continue;
    }
    BMM_MENU_ENTRY *Entry = CreateMenuEntry (BmmTerminalContextKind);
    if (Entry == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    BMM_TERMINAL_CONTEXT *Terminal = Entry->Terminal ();
    Entry->OptionNumber            = Uid;
    Terminal->DevicePath           = DuplicateDevicePath (GetHandleDevicePath (Handles[Index]));
    Entry->DisplayString           = DevicePathToDisplayText (Terminal->DevicePath);
    Terminal->BaudRate             = SerialIo->Mode->BaudRate;
    Terminal->DataBits             = (UINT8)SerialIo->Mode->DataBits;
    Terminal->Parity               = (UINT8)SerialIo->Mode->Parity;
    Terminal->StopBits             = (UINT8)SerialIo->Mode->StopBits;
    if (Terminal->DevicePath == NULL || !AppendMenuEntry (&SerialTerminalMenu, Entry)) {
      if (Terminal->DevicePath == NULL) {
        DestroyMenuEntry (Entry);
      }
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
  }
  FreePool (Handles);

  const CHAR16 *Variables[] = { u"ConOut", u"ConIn", u"ErrOut" };
  EFI_DEVICE_PATH_PROTOCOL *Values[3] = {};
  for (UINTN Index = 0; Index < 3; Index++) {
    ReadGlobalVariable (Variables[Index], (VOID **)&Values[Index]);
    if (Values[Index] != NULL && !ValidateDevicePath (Values[Index])) {
      FreePool (Values[Index]);
      Values[Index] = NULL;
    }
    LoadComAttributesFromVariable (Values[Index]);
  }
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; Index++) {
    BMM_MENU_ENTRY       *Entry    = SerialTerminalMenu.Entries[Index];
    BMM_TERMINAL_CONTEXT *Terminal = Entry->Terminal ();
    Terminal->IsConIn = Terminal->IsConOut = Terminal->IsStdErr = FALSE;
    Terminal->TerminalType                                      = 0;
    // With or without hardware flow control, which the instance carries as a node of its own.
    for (UINT8 Flow = 0; Flow <= 1; Flow++) {
      for (UINTN Row = 0; Row < kTerminalTypeRows; Row++) {
        EFI_DEVICE_PATH_PROTOCOL *Path = TerminalInstancePath (Terminal->DevicePath, Row, Flow);
        if (Path == NULL) {
          continue;
        }
        BOOLEAN Named = FALSE;
        if (Values[0] != NULL && BmMultiPathContains (Values[0], Path)) {
          Terminal->TerminalType = (UINT8)Row;
          Terminal->IsConOut     = TRUE;
          Named                  = TRUE;
        }
        if (Values[1] != NULL && BmMultiPathContains (Values[1], Path)) {
          Terminal->IsConIn = TRUE;
          Named             = TRUE;
        }
        if (Values[2] != NULL && BmMultiPathContains (Values[2], Path)) {
          Terminal->IsStdErr = TRUE;
          Named              = TRUE;
        }
        if (Named && Flow != 0) {
          Terminal->FlowControl = Flow;
        }
        FreePool (Path);
      }
    }
    Entry->DisplayStringToken = NewString (Entry->DisplayString);
    Entry->HelpStringToken    = Entry->DisplayStringToken;
    FreePool (Entry->HelpString);
    Entry->HelpString = NULL;
  }
  for (EFI_DEVICE_PATH_PROTOCOL *Value : Values) {
    FreePool (Value);
  }
  return Status;
}

VOID
FindSetupConsoleMode (BMM_CALLBACK_DATA *CallbackData)
{
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  if (Out == NULL || Out->Mode == NULL) {
    return;
  }
  for (INT32 Mode = 0; Mode < Out->Mode->MaxMode; Mode++) {
    UINTN Columns = 0;
    UINTN Rows    = 0;
    if (!EFI_ERROR (Out->QueryMode (Out, (UINTN)Mode, &Columns, &Rows)) && Columns == gSetupTextColumns &&
        Rows == gSetupTextRows) {
      CallbackData->BmmFakeNvData.ConOutModeIndex = (UINT16)Mode;
      return;
    }
  }
}

VOID
UpdateConsoleActiveFlags (const CHAR16 *Name, BMM_FAKE_NV_DATA *Data)
{
  struct FLAGS {
    const CHAR16 *Name;
    UINT8        *Array;
    BMM_MENU     *Menu;
    BOOLEAN BMM_TERMINAL_CONTEXT::*Flag;
  } const Groups[] = {
    { u"ConIn", Data->ConInSelected, &ConsoleInpMenu, &BMM_TERMINAL_CONTEXT::IsConIn },
    { u"ConOut", Data->ConOutSelected, &ConsoleOutMenu, &BMM_TERMINAL_CONTEXT::IsConOut },
    { u"ErrOut", Data->ErrOutSelected, &ConsoleErrMenu, &BMM_TERMINAL_CONTEXT::IsStdErr },
  };
  for (const FLAGS &Group : Groups) {
    if (StrCmp (Group.Name, Name) != 0) {
      continue;
    }
    for (UINTN Index = 0; Index < Group.Menu->MenuNumber && Index < kBmmMaxEntries; Index++) {
      Group.Menu->Entries[Index]->Console ()->IsActive = Group.Array[Index] != 0;
    }
    for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; Index++) {
      UINTN Slot = Group.Menu->MenuNumber + Index;
      if (Slot < kBmmMaxEntries) {
        SerialTerminalMenu.Entries[Index]->Terminal ()->*Group.Flag = Group.Array[Slot] != 0;
      }
    }
  }
}

CHAR16 *
DevicePathToDisplayText (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  if (Path == NULL) {
    return NULL;
  }
  return DevicePathToText (Path, FALSE, TRUE);
}

CHAR16 *
FileNameOfDevicePath (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  CHAR16 *Text = DevicePathToDisplayText (Path);
  if (Text == NULL) {
    return NULL;
  }
  CHAR16 *Name = Text;
  for (CHAR16 *Walk = Text; *Walk != 0; Walk++) {
    if (*Walk == u'\\') {
      Name = Walk + 1;
    }
  }
  CHAR16 *Copy = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Name), Name));
  FreePool (Text);
  return Copy;
}

VOID
FreeAllMenus ()
{
  FreeMenu (&BootOptionMenu);
  FreeMenu (&DriverOptionMenu);
  FreeMenu (&ConsoleInpMenu);
  FreeMenu (&ConsoleOutMenu);
  FreeMenu (&ConsoleErrMenu);
  FreeMenu (&SerialTerminalMenu);
}

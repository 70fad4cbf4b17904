// The commit of the Boot Maintenance Manager: RouteConfig writes back every group of "BmmData"
// that differs from the copy last committed. A failed write leaves the variable as it was: the
// console variables are written over, never deleted first, and an order is written with exactly
// its entries.
#include "BootMaint.h"

#include <Guid/GlobalVariable.h>

#include <bootmanager/BootManagerLib.h>
#include <hii/HiiConfigLib.h>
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

namespace {

HII_BIND_VARSTORE (BootMaintFormSetGuid, kBmmVarstoreName);

#define BMM_FIELD(Field) offsetof (BMM_FAKE_NV_DATA, Field), sizeof (BMM_FAKE_NV_DATA::Field)

BOOLEAN
Differs (const BMM_CALLBACK_DATA *Info, UINTN Offset, UINTN Size)
{
  return CompareMem (reinterpret_cast<const UINT8 *> (&Info->BmmFakeNvData) + Offset,
                     reinterpret_cast<const UINT8 *> (&Info->BmmSavedNvData) + Offset, Size) != 0;
}

// *Progress at "&OFFSET=" and the offset as four hexadecimal digits (upper case, else lower),
// NULL when the configuration holds neither.
VOID
SetFailureProgress (const CHAR16 *Configuration, UINTN Offset, EFI_STRING *Progress)
{
  CHAR16 Upper[24];
  CHAR16 Lower[24];
  UnicodeFormatPrint (Upper, sizeof (Upper), u"&OFFSET=%04X", (UINT32)Offset);
  UnicodeFormatPrint (Lower, sizeof (Lower), u"&OFFSET=%04x", (UINT32)Offset);
  CHAR16 *Found = StrStr (Configuration, Upper);
  if (Found == NULL) {
    Found = StrStr (Configuration, Lower);
  }
  *Progress = Found;
}

EFI_STATUS
SetGlobalVariable (const CHAR16 *Name, UINTN Size, const VOID *Data)
{
  return gRT->SetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid, kBmOptionVariableAttributes, Size,
                           const_cast<VOID *> (Data));
}

// Moves Del[] of the first 100 entries into Deleted, then removes the deleted options; FALSE
// (with the failing status) when a removal fails.
EFI_STATUS
CommitDeletions (BMM_MENU *Menu, UINT8 *Del, UINT8 *Marked, UINT32 OptionType)
{
  for (UINTN Index = 0; Index < Menu->MenuNumber && Index < kBmmMaxEntries; Index++) {
    Menu->Entries[Index]->Load ()->Deleted = Del[Index] != 0;
    Del[Index]                             = 0;
    Marked[Index]                          = 0;
  }
  for (UINTN Index = 0; Index < Menu->MenuNumber;) {
    BMM_MENU_ENTRY *Entry = Menu->Entries[Index];
    if (!Entry->Load ()->Deleted) {
      Index++;
      continue;
    }
    EFI_STATUS Status = BmRemoveLoadOption (Entry->OptionNumber, OptionType);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    if (OptionType == LoadOptionTypeBoot && Entry->Load ()->IsBootNext) {
      DeleteGlobalVariable (EFI_BOOT_NEXT_VARIABLE_NAME);
    }
    RemoveMenuEntry (Menu, Index);
  }
  return EFI_SUCCESS;
}

// The listed options first, in list order; every other entry of the order keeps its place
// behind them.
EFI_STATUS
CommitOrder (const CHAR16 *OrderName, const BMM_MENU *Menu, const UINT32 *List)
{
  UINT16 *Order = NULL;
  UINTN   Count = 0;
  if (EFI_ERROR (BmReadOrderVariable (OrderName, &Order, &Count)) || Order == NULL) {
    // Nothing to reorder: the menu was built from this order and lists nothing either.
    return EFI_SUCCESS;
  }
  UINTN Placed = 0;
  for (UINTN Index = 0; Index < Menu->MenuNumber && Index < kBmmMaxEntries && List[Index] != 0; Index++) {
    UINT16 Number = (UINT16)(List[Index] - 1);
    for (UINTN Later = Placed; Later < Count; Later++) {
      if (Order[Later] == Number) {
        CopyMem (&Order[Placed + 1], &Order[Placed], (Later - Placed) * sizeof (UINT16));
        Order[Placed++] = Number;
        break;
      }
    }
  }
  EFI_STATUS Status = SetGlobalVariable (OrderName, Count * sizeof (UINT16), Order);
  FreePool (Order);
  return Status;
}

// A new option from the description page: Kind "Boot" or "Driver".
EFI_STATUS
CommitNewOption (BMM_CALLBACK_DATA *Info, UINT32 OptionType, const CHAR16 *Description, const CHAR16 *OptionalData,
                 UINT32 Attributes)
{
  const CHAR16 *Kind   = BmLoadOptionPrefix (OptionType);
  UINT16        Number = 0;
  EFI_STATUS    Status = FindFreeOptionNumber (Kind, &Number);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Info->NewOption == NULL || Info->NewOption->FilePathList == NULL) {
    return EFI_NOT_READY;
  }
  CHAR16 Name[16];
  UnicodeFormatPrint (Name, sizeof (Name), u"%s%04X", Kind, (UINT32)Number);
  const CHAR16 *Text     = Description[0] != 0 ? Description : Name;
  UINT32        DataSize = OptionalData[0] != 0 ? (UINT32)StrSize (OptionalData) : 0;
  BmLoadOptionRecord Option = {};
  Status = BmInitLoadOption (&Option, Number, OptionType, Attributes, Text, Info->NewOption->FilePathList,
                             DataSize != 0 ? (const UINT8 *)OptionalData : NULL, DataSize);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = BmStoreNewLoadOption (&Option);
  BmReleaseLoadOption (&Option);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  FreePool (Info->NewOption->FilePathList);
  Info->NewOption->FilePathList = NULL;
  return EFI_SUCCESS;
}

VOID
ShowEmptyConsoleMessage ()
{
  EFI_INPUT_KEY Key;
  ConsolePopUp (EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, u"No console output device is selected.",
                u"ConOut keeps its devices; select at least one.", u"Press any key to continue");
}

}  // namespace

EFI_STATUS
DeleteGlobalVariable (const CHAR16 *Name)
{
  return gRT->SetVariable (const_cast<CHAR16 *> (Name), &gEfiGlobalVariableGuid, 0, 0, NULL);
}

EFI_STATUS
FindFreeOptionNumber (const CHAR16 *Kind, UINT16 *Number)
{
  CHAR16 OrderName[16];
  UnicodeFormatPrint (OrderName, sizeof (OrderName), u"%sOrder", Kind);
  UINT16 *Order = NULL;
  UINTN   Count = 0;
  BmReadOrderVariable (OrderName, &Order, &Count);
  for (UINT32 Candidate = 0; Candidate <= 0xFFFF; Candidate++) {
    BOOLEAN Listed = FALSE;
    for (UINTN Index = 0; Index < Count && !Listed; Index++) {
      Listed = Order[Index] == Candidate;
    }
    if (Listed) {
      continue;
    }
    CHAR16 Name[16];
    UnicodeFormatPrint (Name, sizeof (Name), u"%s%04X", Kind, Candidate);
    VOID *Value = NULL;
    ReadGlobalVariable (Name, &Value);
    if (Value == NULL) {
      FreePool (Order);
      *Number = (UINT16)Candidate;
      return EFI_SUCCESS;
    }
    FreePool (Value);
  }
  FreePool (Order);
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS
WriteConsoleVariable (const CHAR16 *Name, BMM_MENU *Menu, EFI_FORM_ID FormId)
{
  EFI_DEVICE_PATH_PROTOCOL *Result = NULL;
  for (UINTN Index = 0; Index < Menu->MenuNumber; Index++) {
    BMM_CONSOLE_CONTEXT *Console = Menu->Entries[Index]->Console ();
    if (!Console->IsActive) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *Next = AppendDevicePathInstance (Result, Console->DevicePath);
    FreePool (Result);
    if (Next == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Result = Next;
  }
  for (UINTN Index = 0; Index < SerialTerminalMenu.MenuNumber; Index++) {
    BMM_TERMINAL_CONTEXT *Terminal = SerialTerminalMenu.Entries[Index]->Terminal ();
    BOOLEAN Chosen = FormId == kFormConInId ? Terminal->IsConIn : FormId == kFormConOutId ? Terminal->IsConOut
                                                                                          : Terminal->IsStdErr;
    if (!Chosen) {
      continue;
    }
    // The flow-control choice travels in the instance, so that it is kept.
    EFI_DEVICE_PATH_PROTOCOL *Instance =
        TerminalInstancePath (Terminal->DevicePath, Terminal->TerminalType, Terminal->FlowControl);
    if (Instance == NULL) {
      FreePool (Result);
      return EFI_OUT_OF_RESOURCES;
    }
    ApplyComAttributesToPath (Instance, TRUE);
    EFI_DEVICE_PATH_PROTOCOL *Next = AppendDevicePathInstance (Result, Instance);
    FreePool (Instance);
    FreePool (Result);
    if (Next == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Result = Next;
  }
  if (Result == NULL) {
    // No console output at all would leave the machine showing nothing: refused, kept as it was.
    if (FormId == kFormConOutId) {
      DEBUG ((DEBUG_ERROR, "Boot maintenance: no console output device selected; %s kept\n", Name));
      return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS Status = DeleteGlobalVariable (Name);
    return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
  }
  // Written over the old value: a failed write leaves the old one in place.
  EFI_STATUS Status = SetGlobalVariable (Name, GetDevicePathSize (Result), Result);
  FreePool (Result);
  return Status;
}

EFI_STATUS EFIAPI
BootMaintRouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  if (Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Configuration);
  if (Configuration == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!HiiConfigHeaderMatches (Configuration)) {
    return EFI_NOT_FOUND;
  }
  if (gHiiConfigRouting == NULL) {
    return EFI_UNSUPPORTED;
  }
  BMM_CALLBACK_DATA *Info = &mBmmCallbackInfo;
  BMM_FAKE_NV_DATA  &New  = Info->BmmFakeNvData;
  BMM_FAKE_NV_DATA  &Old  = Info->BmmSavedNvData;
  // Decoded into a copy first: a configuration that does not fit changes nothing.
  BMM_FAKE_NV_DATA *Decoded = static_cast<BMM_FAKE_NV_DATA *> (AllocateCopyPool (sizeof (New), &New));
  if (Decoded == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN      Size   = sizeof (New);
  EFI_STRING Ignore = NULL;
  EFI_STATUS Status = gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Configuration,
                                                        reinterpret_cast<UINT8 *> (Decoded), &Size, &Ignore);
  if (EFI_ERROR (Status)) {
    FreePool (Decoded);
    return Status;
  }
  New = *Decoded;
  FreePool (Decoded);

  auto Fail = [&] (EFI_STATUS Failed, UINTN Offset) {
    SetFailureProgress (Configuration, Offset, Progress);
    return Failed;
  };

  if (Differs (Info, BMM_FIELD (BootNextSelection))) {
    for (UINTN Index = 0; Index < BootOptionMenu.MenuNumber; Index++) {
      BootOptionMenu.Entries[Index]->Load ()->IsBootNext = FALSE;
    }
    if (New.BootNextSelection >= BootOptionMenu.MenuNumber) {
      Status = DeleteGlobalVariable (EFI_BOOT_NEXT_VARIABLE_NAME);
      if (Status == EFI_NOT_FOUND) {
        Status = EFI_SUCCESS;
      }
      New.BootNextSelection = kBootNextNone;
    } else {
      BMM_MENU_ENTRY *Entry      = BootOptionMenu.Entries[New.BootNextSelection];
      UINT16          BootNext   = (UINT16)Entry->OptionNumber;
      Status                     = SetGlobalVariable (EFI_BOOT_NEXT_VARIABLE_NAME, sizeof (BootNext), &BootNext);
      Entry->Load ()->IsBootNext = !EFI_ERROR (Status);
    }
    if (EFI_ERROR (Status)) {
      return Fail (Status, offsetof (BMM_FAKE_NV_DATA, BootNextSelection));
    }
    Old.BootNextSelection = New.BootNextSelection;
  }

  if (Differs (Info, BMM_FIELD (BootOptionDel))) {
    Status = CommitDeletions (&BootOptionMenu, New.BootOptionDel, New.BootOptionDelMarked, LoadOptionTypeBoot);
    if (EFI_ERROR (Status)) {
      return Fail (Status, offsetof (BMM_FAKE_NV_DATA, BootOptionDel));
    }
    FillBootOrder (Info);
  }

  if (Differs (Info, BMM_FIELD (BootOptionOrder))) {
    Status = CommitOrder (EFI_BOOT_ORDER_VARIABLE_NAME, &BootOptionMenu, New.BootOptionOrder);
    GetBootOptionsMenu (Info);
    if (EFI_ERROR (Status)) {
      return Fail (Status, offsetof (BMM_FAKE_NV_DATA, BootOptionOrder));
    }
  }

  if (Differs (Info, BMM_FIELD (AutoBootTimeout))) {
    Status = SetGlobalVariable (EFI_TIME_OUT_VARIABLE_NAME, sizeof (New.AutoBootTimeout), &New.AutoBootTimeout);
    if (EFI_ERROR (Status)) {
      return Fail (Status, offsetof (BMM_FAKE_NV_DATA, AutoBootTimeout));
    }
    Old.AutoBootTimeout = New.AutoBootTimeout;
  }

  if (Differs (Info, BMM_FIELD (DriverOptionDel))) {
    Status = CommitDeletions (&DriverOptionMenu, New.DriverOptionDel, New.DriverOptionDelMarked, LoadOptionTypeDriver);
    if (EFI_ERROR (Status)) {
      return Fail (Status, offsetof (BMM_FAKE_NV_DATA, DriverOptionDel));
    }
    FillDriverOrder (Info);
  }

  if (Differs (Info, BMM_FIELD (DriverOptionOrder))) {
    Status = CommitOrder (EFI_DRIVER_ORDER_VARIABLE_NAME, &DriverOptionMenu, New.DriverOptionOrder);
    GetDriverOptionsMenu (Info);
    if (EFI_ERROR (Status)) {
      return Fail (Status, offsetof (BMM_FAKE_NV_DATA, DriverOptionOrder));
    }
  }

  if (Differs (Info, BMM_FIELD (ConOutModeIndex))) {
    UINTN Columns = 0;
    UINTN Rows    = 0;
    Status        = gST->ConOut->QueryMode (gST->ConOut, New.ConOutModeIndex, &Columns, &Rows);
    if (EFI_ERROR (Status)) {
      return Fail (Status, offsetof (BMM_FAKE_NV_DATA, ConOutModeIndex));
    }
    gSetupTextColumns = Columns;
    gSetupTextRows    = Rows;
  }

  // Terminal attributes: rewritten into every console variable that names a terminal.
  const UINT8 *Attributes[][2] = {
    { New.COMBaudRate, Old.COMBaudRate }, { New.COMDataRate, Old.COMDataRate }, { New.COMStopBits, Old.COMStopBits },
    { New.COMParity, Old.COMParity },     { New.COMTermType, Old.COMTermType }, { New.COMFlowCtrl, Old.COMFlowCtrl },
  };
  const UINTN AttributeOffsets[] = {
    offsetof (BMM_FAKE_NV_DATA, COMBaudRate), offsetof (BMM_FAKE_NV_DATA, COMDataRate),
    offsetof (BMM_FAKE_NV_DATA, COMStopBits), offsetof (BMM_FAKE_NV_DATA, COMParity),
    offsetof (BMM_FAKE_NV_DATA, COMTermType), offsetof (BMM_FAKE_NV_DATA, COMFlowCtrl),
  };
  UINTN FailOffset = 0;
  for (UINTN Terminal = 0; Terminal < kBmmMaxEntries && FailOffset == 0; Terminal++) {
    for (UINTN Field = 0; Field < ARRAY_SIZE (Attributes) && FailOffset == 0; Field++) {
      if (Attributes[Field][0][Terminal] != Attributes[Field][1][Terminal]) {
        FailOffset = AttributeOffsets[Field];
      }
    }
  }
  if (FailOffset != 0) {
    const struct {
      const CHAR16 *Name;
      BMM_MENU     *Menu;
      EFI_FORM_ID   Form;
    } Consoles[] = {
      { u"ConIn", &ConsoleInpMenu, kFormConInId },
      { u"ConOut", &ConsoleOutMenu, kFormConOutId },
      { u"ErrOut", &ConsoleErrMenu, kFormConErrId },
    };
    for (const auto &Console : Consoles) {
      Status = WriteConsoleVariable (Console.Name, Console.Menu, Console.Form);
      // A group with no device chosen at all is left as it is (its own page commits it).
      if (EFI_ERROR (Status) && Status != EFI_INVALID_PARAMETER) {
        return Fail (Status, FailOffset);
      }
    }
    Status = EFI_SUCCESS;
  }

  const struct {
    UINTN         Offset;
    const CHAR16 *Name;
    BMM_MENU     *Menu;
    EFI_FORM_ID   Form;
  } Selections[] = {
    { offsetof (BMM_FAKE_NV_DATA, ConInSelected), u"ConIn", &ConsoleInpMenu, kFormConInId },
    { offsetof (BMM_FAKE_NV_DATA, ConOutSelected), u"ConOut", &ConsoleOutMenu, kFormConOutId },
    { offsetof (BMM_FAKE_NV_DATA, ErrOutSelected), u"ErrOut", &ConsoleErrMenu, kFormConErrId },
  };
  for (const auto &Selection : Selections) {
    if (!Differs (Info, Selection.Offset, kBmmMaxEntries)) {
      continue;
    }
    UpdateConsoleActiveFlags (Selection.Name, &New);
    Status = WriteConsoleVariable (Selection.Name, Selection.Menu, Selection.Form);
    if (Status == EFI_INVALID_PARAMETER) {
      ShowEmptyConsoleMessage ();
    }
    if (EFI_ERROR (Status)) {
      return Fail (Status, Selection.Offset);
    }
  }

  if (Differs (Info, BMM_FIELD (NewBootDescription)) || Differs (Info, BMM_FIELD (NewBootOptionalData))) {
    New.NewBootDescription[ARRAY_SIZE (New.NewBootDescription) - 1]   = 0;
    New.NewBootOptionalData[ARRAY_SIZE (New.NewBootOptionalData) - 1] = 0;
    Status = CommitNewOption (Info, LoadOptionTypeBoot, New.NewBootDescription, New.NewBootOptionalData,
                              LOAD_OPTION_ACTIVE);
    New.BootOptionEdited = FALSE;
    if (EFI_ERROR (Status)) {
      return Fail (Status, Differs (Info, BMM_FIELD (NewBootDescription)) ? offsetof (BMM_FAKE_NV_DATA, NewBootDescription)
                                                                          : offsetof (BMM_FAKE_NV_DATA, NewBootOptionalData));
    }
    GetBootOptionsMenu (Info);
    FillBootOrder (Info);
  }

  if (Differs (Info, BMM_FIELD (NewDriverDescription)) || Differs (Info, BMM_FIELD (NewDriverOptionalData))) {
    New.NewDriverDescription[ARRAY_SIZE (New.NewDriverDescription) - 1]   = 0;
    New.NewDriverOptionalData[ARRAY_SIZE (New.NewDriverOptionalData) - 1] = 0;
    UINT32 Attributes = LOAD_OPTION_ACTIVE | (New.DriverReconnect ? LOAD_OPTION_FORCE_RECONNECT : 0);
    Status = CommitNewOption (Info, LoadOptionTypeDriver, New.NewDriverDescription, New.NewDriverOptionalData, Attributes);
    New.DriverOptionEdited = FALSE;
    New.DriverReconnect    = TRUE;
    if (EFI_ERROR (Status)) {
      return Fail (Status, Differs (Info, BMM_FIELD (NewDriverDescription))
                               ? offsetof (BMM_FAKE_NV_DATA, NewDriverDescription)
                               : offsetof (BMM_FAKE_NV_DATA, NewDriverOptionalData));
    }
    GetDriverOptionsMenu (Info);
    FillDriverOrder (Info);
  }

  Old = New;
  return EFI_SUCCESS;
}

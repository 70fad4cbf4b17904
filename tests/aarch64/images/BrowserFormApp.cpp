// Test application for the setup browser image: registers a small form set with a driver handle
// of its own (device path, configuration access over a 4-byte storage), installs a display
// engine that prints each form it is given and answers from a script, and shows the form set
// through the firmware's form browser. Every line that depends on the browser starts with
// "browser ". With "-interactive" the installed display engine shows the form set instead, to be
// tried by hand.
#include "TestSupport.h"

#include "BrowserFormAppStrings.h"

#include <Protocol/DevicePath.h>
#include <Protocol/DisplayEngine.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/FormBrowserExtension.h>
#include <Protocol/HiiConfigAccess.h>
#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <hii/HiiOpCodeLib.h>

#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

// Drives the form browser from both sides and prints what passes between them. ImageEntryPoint
// publishes a driver handle and, unless interactive, a scripted display engine, registers the
// package from BuildForms and calls SendForm. While that call runs, the browser reaches the
// storage through Extract and Route, reports question events to Callback, and hands forms to
// DisplayForm, whose answer depends on the call counter mCalls. The question ids 10, 13 and 14 tie
// BuildForms, Callback and DisplayForm together and must change together. The stored bytes are
// printed after SendForm returns, followed by a request for a form set that was not registered.
const CHAR8 *const gEfiCallerBaseName = "BrowserFormApp";

namespace {

EFI_GUID mFormSetGuid = { 0x4E1D7B52, 0x93A0, 0x4C6E, { 0xB8, 0x1F, 0x27, 0x5A, 0xC3, 0x90, 0x6D, 0x14 } };
EFI_GUID mVarGuid     = { 0x4E1D7B52, 0x93A0, 0x4C6E, { 0xB8, 0x1F, 0x27, 0x5A, 0xC3, 0x90, 0x6D, 0x15 } };
EFI_GUID mListGuid    = { 0x4E1D7B52, 0x93A0, 0x4C6E, { 0xB8, 0x1F, 0x27, 0x5A, 0xC3, 0x90, 0x6D, 0x16 } };
// Belongs to no registered form set; it is used to see how the browser answers an unknown GUID.
EFI_GUID mOtherGuid   = { 0x4E1D7B52, 0x93A0, 0x4C6E, { 0xB8, 0x1F, 0x27, 0x5A, 0xC3, 0x90, 0x6D, 0x17 } };

// The driver's saved settings: the checkbox is byte 0 and the numeric is byte 1, which starts at
// 5. The last two bytes belong to no question.
UINT8 mStorage[4] = { 0, 5, 0, 0 };

// ---- The form set ------------------------------------------------------------------------------

VOID
Op (HiiOpCodeBuffer *Buffer, UINT8 OpCode, const UINT8 *Body, UINTN Size, UINT8 Scope = 0)
{
  // An op-code length has 7 bits, so 0x7F bytes hold the longest one. Two of them are the header,
  // so Size may be at most 0x7D. A Scope of 1 opens a scope that a later end op-code has to close.
  UINT8 Template[0x7F] = {};
  CopyMem (Template + 2, Body, Size);
  HiiAppendOpCode (Buffer, Template, OpCode, 2 + Size, 0, Scope);
}

// Question bytes after the header: prompt, help, id, varstore, offset, flags, then Rest.
VOID
Question (HiiOpCodeBuffer *Buffer, UINT8 OpCode, UINT16 Prompt, UINT16 Id, UINT16 VarStore, UINT16 Offset, UINT8 Flags,
          const UINT8 *Rest, UINTN RestSize, UINT8 Scope = 0)
{
  // These 11 bytes follow the 2-byte header, so the question id at body offset 4 is at op-code
  // offset 6, where StatementOf and PrintForm read it. Rest may take at most 0x70 - 11 = 101
  // bytes.
  UINT8 Body[0x70] = { (UINT8)Prompt, (UINT8)(Prompt >> 8), 0, 0, (UINT8)Id, (UINT8)(Id >> 8), (UINT8)VarStore,
                       (UINT8)(VarStore >> 8), (UINT8)Offset, (UINT8)(Offset >> 8), Flags };
  CopyMem (Body + 11, Rest, RestSize);
  Op (Buffer, OpCode, Body, 11 + RestSize, Scope);
}

// The forms package in the compiled form HiiAddPackageList takes (size word first).
UINT8 *
BuildForms ()
{
  HiiOpCodeBuffer *Ifr = HiiNewOpCodeBuffer ();
  // 16 bytes of GUID, two string ids of 2 bytes and one flags byte make 21. String ids are stored
  // through their low byte here, so they must stay below 256.
  UINT8 FormSet[21]    = {};
  CopyMem (FormSet, &mFormSetGuid, 16);
  FormSet[16] = (UINT8)STR_TITLE;
  Op (Ifr, EFI_IFR_FORM_SET_OP, FormSet, 21, 1);
  // GUID, id, size and then the 8-bit name with its terminator: 16 + 2 + 2 + 5 = 25 bytes. The id
  // 1 is what the checkbox and the numeric name as their storage.
  UINT8 VarStore[25] = {};
  CopyMem (VarStore, &mVarGuid, 16);
  VarStore[16] = 1;   // id
  VarStore[18] = sizeof (mStorage);
  CopyMem (VarStore + 20, "Data", 5);
  Op (Ifr, EFI_IFR_VARSTORE_OP, VarStore, 25);
  UINT8 Form1[] = { 1, 0, (UINT8)STR_TITLE, 0 };
  Op (Ifr, EFI_IFR_FORM_OP, Form1, sizeof (Form1), 1);
  UINT8 CheckBox[] = { 0 };
  Question (Ifr, EFI_IFR_CHECKBOX_OP, STR_PROMPT, 10, 1, 0, EFI_IFR_FLAG_CALLBACK, CheckBox, sizeof (CheckBox));
  // One-byte value from 0 to 100 in steps of 1. The question opens a scope because its default
  // follows as a nested op-code.
  UINT8 Numeric[] = { EFI_IFR_NUMERIC_SIZE_1 | 0x10, 0, 100, 1 };
  Question (Ifr, EFI_IFR_NUMERIC_OP, STR_PROMPT, 11, 1, 1, 0, Numeric, sizeof (Numeric), 1);
  // Default id 0 with the value 42; the scripted defaults action in DisplayForm asks for the same
  // id.
  UINT8 Default[] = { 0, 0, EFI_IFR_TYPE_NUM_SIZE_8, 42 };
  Op (Ifr, EFI_IFR_DEFAULT_OP, Default, sizeof (Default));
  HiiAddEndOpCode (Ifr);
  UINT8 Action[] = { 0, 0 };
  // Storage id 0: the action has no value to save and exists for its callback.
  Question (Ifr, EFI_IFR_ACTION_OP, STR_PROMPT, 13, 0, 0, EFI_IFR_FLAG_CALLBACK, Action, sizeof (Action));
  HiiAddGotoOpCode (Ifr, 2, STR_PROMPT, 0, 0, 14);
  HiiAddEndOpCode (Ifr);
  UINT8 Form2[] = { 2, 0, (UINT8)STR_PROMPT, 0 };
  Op (Ifr, EFI_IFR_FORM_OP, Form2, sizeof (Form2), 1);
  UINT8 Text[] = { (UINT8)STR_PROMPT, 0, 0, 0, 0, 0 };
  Op (Ifr, EFI_IFR_TEXT_OP, Text, sizeof (Text));
  // The first end op-code closes form 2, the second closes the form set.
  HiiAddEndOpCode (Ifr);
  HiiAddEndOpCode (Ifr);

  // The package is a 4-byte header plus the op-codes, and the size word in front counts itself.
  // With 200 bytes of op-codes the package is 204 bytes, the allocation 208 and the word 208.
  UINTN  PackageSize = 4 + Ifr->Position;
  UINT8 *Compiled    = (UINT8 *)AllocateZeroPool (4 + PackageSize);
  if (Compiled != NULL) {
    UINT32 Word = (UINT32)(PackageSize + 4);
    CopyMem (Compiled, &Word, 4);
    // The package length is a 24-bit field. Its top byte, Compiled[6], stays 0 from the zeroed
    // pool, so the package must be shorter than 0x10000 bytes.
    Compiled[4] = (UINT8)PackageSize;
    Compiled[5] = (UINT8)(PackageSize >> 8);
    Compiled[7] = EFI_HII_PACKAGE_FORMS;
    CopyMem (Compiled + 8, Ifr->Buffer, Ifr->Position);
  }
  // The op-codes were copied, so their buffer can go whether or not the allocation worked. The
  // caller frees the returned block, which is NULL when pool ran out.
  HiiFreeOpCodeBuffer (Ifr);
  return Compiled;
}

// ---- The driver ------------------------------------------------------------------------------

EFI_STATUS EFIAPI
Extract (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress, EFI_STRING *Results)
{
  if (Request == NULL || Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The routing protocol turns the requested bytes of mStorage into configuration text and sets
  // both Results and Progress.
  return gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request, mStorage, sizeof (mStorage), Results, Progress);
}

EFI_STATUS EFIAPI
Route (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Size goes in as the room in mStorage. This is the path by which submitted values reach the
  // bytes printed at the end.
  UINTN Size = sizeof (mStorage);
  return gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Configuration, mStorage, &Size, Progress);
}

EFI_STATUS EFIAPI
Callback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId, UINT8 Type,
          EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  if (Value == NULL || ActionRequest == NULL) {
    EfiLibPrint (u"browser callback without value or request\r\n");
    return EFI_INVALID_PARAMETER;
  }
  EfiLibPrint (u"browser callback %d question %d\r\n", (INT32)Action, (INT32)QuestionId);
  if (Action == EFI_BROWSER_ACTION_CHANGED && QuestionId == 13) {
    // A NULL third argument reads the browser's current data. The text comes back in pool memory,
    // which is freed after printing.
    CHAR16 *Results = HiiSyncBrowserData (&mVarGuid, u"Data", NULL);
    EfiLibPrint (u"browser data: %s\r\n", Results != NULL ? Results : u"<none>");
    FreePool (Results);
    // Addresses byte 1, the numeric, with the new value 7. The push goes to the browser's data and
    // leaves mStorage alone.
    CHAR16 Push[] = u"OFFSET=1&WIDTH=1&VALUE=07";
    EfiLibPrint (u"browser push: %s\r\n", HiiSyncBrowserData (&mVarGuid, u"Data", Push) != NULL ? u"ok" : u"refused");
  }
  return EFI_SUCCESS;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL mAccess = { Extract, Route, Callback };

struct {
  // Code that walks a device path steps by each node's length, so End has to follow Vendor
  // directly in memory.
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
} mDevicePath = {
  { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
    { 0x4E1D7B52, 0x93A0, 0x4C6E, { 0xB8, 0x1F, 0x27, 0x5A, 0xC3, 0x90, 0x6D, 0x18 } } },
  { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 } },
};

// ---- The engine ------------------------------------------------------------------------------

UINTN mCalls = 0;

DISPLAY_STATEMENT *
StatementOf (DISPLAY_FORM_DATA *Form, EFI_QUESTION_ID Id)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Form->StatementListHead); !IsNull (&Form->StatementListHead, Link);
       Link             = GetNextNode (&Form->StatementListHead, Link)) {
    DISPLAY_STATEMENT *Statement =
        DisplayRecordFromLink<DISPLAY_STATEMENT, &DISPLAY_STATEMENT::DisplayLink> (Link, DISPLAY_STATEMENT_SIGNATURE);
    const UINT8 *Op = Statement == NULL ? NULL : (const UINT8 *)Statement->OpCode;
    // The top bit of the length byte is the scope flag and is masked off. A question header takes
    // 13 bytes, so shorter op-codes such as an 8-byte text carry no id and are passed over.
    if (Op != NULL && (Op[1] & 0x7F) > 12 && (UINT16)(Op[6] | (Op[7] << 8)) == Id) {
      return Statement;
    }
  }
  return NULL;
}

VOID
PrintForm (DISPLAY_FORM_DATA *Form)
{
  EfiLibPrint (u"browser form %d status %x:", (INT32)Form->FormId, Form->BrowserStatus);
  for (LIST_ENTRY *Link = GetFirstNode (&Form->StatementListHead); !IsNull (&Form->StatementListHead, Link);
       Link             = GetNextNode (&Form->StatementListHead, Link)) {
    DISPLAY_STATEMENT *Statement =
        DisplayRecordFromLink<DISPLAY_STATEMENT, &DISPLAY_STATEMENT::DisplayLink> (Link, DISPLAY_STATEMENT_SIGNATURE);
    if (Statement == NULL) {
      // A record with a wrong signature ends the listing, since what follows it cannot be relied
      // on.
      EfiLibPrint (u" <bad record>");
      break;
    }
    const UINT8 *Op = (const UINT8 *)Statement->OpCode;
    if ((Op[1] & 0x7F) > 12) {
      // Only the low byte of the value is shown, which is enough for the one-byte checkbox and
      // numeric.
      EfiLibPrint (u" %02x:%d=%d", Op[0], (INT32)(Op[6] | (Op[7] << 8)), (INT32)Statement->CurrentValue.Value.u8);
    } else {
      EfiLibPrint (u" %02x", Op[0]);
    }
  }
  UINTN Keys = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&Form->HotKeyListHead); !IsNull (&Form->HotKeyListHead, Link);
       Link             = GetNextNode (&Form->HotKeyListHead, Link)) {
    Keys++;
  }
  EfiLibPrint (u" keys %d%s\r\n", (INT32)Keys, Form->SettingChangedFlag ? u" changed" : u"");
}

EFI_STATUS EFIAPI
DisplayForm (DISPLAY_FORM_DATA *Form, DISPLAY_USER_INPUT *Input)
{
  PrintForm (Form);
  // The counter is raised as the case is chosen, so case 0 is the first form shown. The order
  // matters: the reference in case 3 leads to form 2, which case 4 then leaves.
  switch (mCalls++) {
    case 0:   // the checkbox on
      Input->SelectedStatement    = StatementOf (Form, 10);
      Input->InputValue.Type      = EFI_IFR_TYPE_BOOLEAN;
      Input->InputValue.Value.b   = TRUE;
      break;
    case 1:   // the action: its callback reads and pushes browser data
      Input->SelectedStatement = StatementOf (Form, 13);
      break;
    case 2:   // F9: the standard defaults
      Input->Action    = DISPLAY_ACTION_DEFAULT;
      Input->DefaultId = 0;
      break;
    case 3:   // the reference to form 2
      Input->SelectedStatement = StatementOf (Form, 14);
      break;
    case 4:
      Input->Action = DISPLAY_ACTION_FORM_EXIT;
      break;
    default:   // F10: save and leave
      // mCalls is already raised here: the sixth to eighth calls see 6 to 8 and submit, later ones
      // only leave the form. A browser that keeps showing forms thus gets a different answer in
      // the end.
      Input->Action = mCalls <= 8 ? DISPLAY_ACTION_SUBMIT | DISPLAY_ACTION_EXIT : DISPLAY_ACTION_FORM_EXIT;
      break;
  }
  return EFI_SUCCESS;
}

VOID EFIAPI
ResetDisplay ()
{
}

UINTN EFIAPI
ConfirmUnsaved ()
{
  EfiLibPrint (u"browser confirm unsaved changes\r\n");
  // Answers without asking, so a scripted run cannot stall on this question.
  return DISPLAY_ACTION_DISCARD;
}

DISPLAY_ENGINE_PROTOCOL mEngine = { DisplayForm, ResetDisplay, ConfirmUnsaved };

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  EfiLibPrint (u"browser test: started\r\n");
  EFI_FORM_BROWSER2_PROTOCOL      *Browser   = NULL;
  FORM_BROWSER_EXTENSION_PROTOCOL *Extension = NULL;
  if (EFI_ERROR (HiiLibInitialize ()) || gHiiConfigRouting == NULL ||
      EFI_ERROR (gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&Browser)) ||
      EFI_ERROR (gBS->LocateProtocol (&gFormBrowserExtensionProtocolGuid, NULL, (VOID **)&Extension))) {
    EfiLibPrint (u"browser test: no browser, HII database or configuration routing\r\n");
    return TestImage::Finish (ImageHandle, EFI_NOT_FOUND);
  }
  EFI_INPUT_KEY F10 = { 0x14, 0 };
  CHAR16        Help[] = u"F10=Save";
  Extension->RegisterHotKey (&F10, DISPLAY_ACTION_SUBMIT, 0, Help);

  BOOLEAN    Interactive = TestImage::HasSwitch (ImageHandle, u"-interactive");
  // A NULL handle makes the install call create a new one. Engine stays NULL in interactive mode,
  // which the cleanup checks.
  EFI_HANDLE Driver      = NULL;
  EFI_HANDLE Engine      = NULL;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (&Driver, &gEfiDevicePathProtocolGuid, &mDevicePath,
                                                              &gEfiHiiConfigAccessProtocolGuid, &mAccess, NULL);
  if (!EFI_ERROR (Status) && !Interactive) {
    Status = gBS->InstallMultipleProtocolInterfaces (&Engine, &gDisplayEngineProtocolGuid, &mEngine, NULL);
  }
  UINT8         *Forms  = BuildForms ();
  EFI_HII_HANDLE Handle = EFI_ERROR (Status) || Forms == NULL
                              ? NULL
                              : HiiAddPackageList (&mListGuid, Driver, Forms, BrowserFormAppStrings, NULL);
  if (Handle == NULL) {
    EfiLibPrint (u"browser test: the form set was not registered\r\n");
    return TestImage::Finish (ImageHandle, EFI_DEVICE_ERROR);
  }

  // 99 is a marker: if it is printed, SendForm did not set the request.
  EFI_BROWSER_ACTION_REQUEST Request = 99;
  Status = Browser->SendForm (Browser, &Handle, 1, &mFormSetGuid, 0, NULL, &Request);
  EfiLibPrint (u"browser send form: %r, request %d\r\n", Status, (INT32)Request);
  EfiLibPrint (u"browser stored: %02x %02x %02x %02x\r\n", mStorage[0], mStorage[1], mStorage[2], mStorage[3]);
  EfiLibPrint (u"browser reset required: %d\r\n", (INT32)Extension->IsResetRequired ());
  Status = Browser->SendForm (Browser, &Handle, 1, &mOtherGuid, 0, NULL, &Request);
  EfiLibPrint (u"browser missing form set: %r\r\n", Status);

  // The package list was registered on the Driver handle, so it is removed before the protocols on
  // that handle.
  HiiRemovePackageList (Handle);
  if (Engine != NULL) {
    gBS->UninstallMultipleProtocolInterfaces (Engine, &gDisplayEngineProtocolGuid, &mEngine, NULL);
  }
  gBS->UninstallMultipleProtocolInterfaces (Driver, &gEfiDevicePathProtocolGuid, &mDevicePath,
                                            &gEfiHiiConfigAccessProtocolGuid, &mAccess, NULL);
  FreePool (Forms);
  EfiLibPrint (u"browser test: done\r\n");
  return TestImage::Finish (ImageHandle, EFI_SUCCESS);
}

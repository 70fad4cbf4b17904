// The "VLAN Configuration" form of one NIC: its form set, its child handle, the list of the
// protocol's VLANs, and the configuration access through which the browser adds and removes them.
#include "VlanConfigImpl.h"

#include <hii/HiiConfigLib.h>
#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>
#include <network/lib/NetLib.h>

#include <Protocol/SimpleTextOut.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <VlanConfigStrings.h>

namespace {

// Builds and serves the form on which the VLANs of one NIC are listed, added and removed.
// InstallVlanConfigForm creates the child handle, registers the forms and puts the MAC address
// into their titles; UninstallVlanConfigForm undoes whatever part of that exists. User actions
// arrive in VlanCallback, which reads the browser's unsaved values, calls the VLAN protocol,
// rebuilds the list and writes the values back. A VLAN, its check box and its mark share one
// index, set up by VlanRefreshList. The configuration routines store nothing: extraction answers
// with zeros and routing accepts without writing.
HII_BIND_VARSTORE (gVlanConfigFormSetGuid, kVlanVarstoreName);

EFI_GUID mPlatformSetupClassGuid = { 0x93039971, 0x8545, 0x4B04, { 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E } };

// The browser's results carry no header; configuration routing wants one (any will do).
constexpr CHAR16 kAnyHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";

#pragma pack(push, 1)
// Packed, because a device path node is a plain byte sequence: 4 header bytes and a 16-byte GUID
// make 20.
struct VLAN_FORM_VENDOR_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID                 Guid;
};
struct VLAN_CHILD_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16                   VlanId;
};
#pragma pack(pop)
// These sizes go into the nodes' length fields. With padding, the VLAN node would no longer match
// the path of a real child.
static_assert (sizeof (VLAN_FORM_VENDOR_NODE) == 20 && offsetof (VLAN_FORM_VENDOR_NODE, Guid) == 4);
static_assert (sizeof (VLAN_CHILD_NODE) == 6 && offsetof (VLAN_CHILD_NODE, VlanId) == 4);

EFI_HII_CONFIG_ROUTING_PROTOCOL *
ConfigRouting ()
{
  // The pointer is looked up on first use and kept. If the protocol is not there the result is
  // NULL and the next call tries again, so callers must test it.
  if (gHiiConfigRouting == NULL) {
    gBS->LocateProtocol (&gEfiHiiConfigRoutingProtocolGuid, NULL, (VOID **)&gHiiConfigRouting);
  }
  return gHiiConfigRouting;
}

// ---- The form set ------------------------------------------------------------------------------

VOID
AddVarstore (HiiOpCodeBuffer *Buffer)
{
  constexpr CHAR8 Name[] = "VlanNvData";
  // The name sits inside the opcode with its terminator, so the length is the 22 bytes before it
  // plus 11 for "VlanNvData".
  UINT8           OpCode[offsetof (EFI_IFR_VARSTORE, Name) + sizeof (Name)] = {};
  auto           *Store = reinterpret_cast<EFI_IFR_VARSTORE *> (OpCode);
  CopyGuid (&Store->Guid, &gVlanConfigFormSetGuid);
  Store->VarStoreId = kVlanVarstoreId;
  Store->Size       = sizeof (VLAN_CONFIGURATION);
  CopyMem (OpCode + offsetof (EFI_IFR_VARSTORE, Name), Name, sizeof (Name));
  HiiAppendPlainOpCode (Buffer, OpCode, EFI_IFR_VARSTORE_OP, sizeof (OpCode));
}

// A NUMERIC typed in decimal (no step), stored in Width bytes (1 or 2) of the varstore.
VOID
AddNumeric (HiiOpCodeBuffer *Buffer, EFI_QUESTION_ID QuestionId, UINT16 Offset, EFI_STRING_ID Prompt, EFI_STRING_ID Help,
            UINTN Width, UINT16 Maximum)
{
  EFI_IFR_NUMERIC Numeric                 = {};
  Numeric.Question.Header.Prompt          = Prompt;
  Numeric.Question.Header.Help            = Help;
  Numeric.Question.QuestionId             = QuestionId;
  Numeric.Question.VarStoreId             = kVlanVarstoreId;
  Numeric.Question.VarStoreInfo.VarOffset = Offset;
  // The opcode ends after the minimum, maximum and step in the chosen width: 3 more bytes for
  // width 1, 6 for width 2. Minimum and step stay 0 from the initializer.
  UINTN Size                              = offsetof (EFI_IFR_NUMERIC, data);
  if (Width == 1) {
    Numeric.Flags             = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC;
    Numeric.data.u8.MaxValue  = (UINT8)Maximum;
    Size                     += 3 * sizeof (UINT8);
  } else {
    Numeric.Flags             = EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC;
    Numeric.data.u16.MaxValue = Maximum;
    Size                     += 3 * sizeof (UINT16);
  }
  HiiAppendPlainOpCode (Buffer, reinterpret_cast<UINT8 *> (&Numeric), EFI_IFR_NUMERIC_OP, Size);
}

// Shows a failure in a box of the console and waits for a key.
VOID
ConsoleReportFailure (const CHAR16 *Line1, const CHAR16 *Line2)
{
  EFI_INPUT_KEY Key = {};
  ConsolePopUp (EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE, &Key, Line1, Line2, static_cast<const CHAR16 *> (NULL));
}

// The popup of a failed Set or Remove: the VLAN and the status.
VOID
ReportFailure (VLAN_CONFIG_PRIVATE_DATA *PrivateData, EFI_STRING_ID What, UINT16 VlanId, EFI_STATUS Status)
{
  CHAR16 *Format = HiiFetchString (PrivateData->HiiHandle, What);
  CHAR16 *Detail = HiiFetchString (PrivateData->HiiHandle, STR_VLAN_FAILURE_STATUS);
  CHAR16 *Line1  = Format != NULL ? EfiLibCatFormatArgs (NULL, Format, PrintArguments ((UINT32)VlanId)) : NULL;
  CHAR16 *Line2  = Detail != NULL ? EfiLibCatFormatArgs (NULL, Detail, PrintArguments (Status)) : NULL;
  DEBUG ((DEBUG_WARN, "Sorquin: VLAN %u: %r\n", (UINT32)VlanId, Status));
  // Either text may be missing, and then no popup is shown; the debug message above is issued
  // regardless.
  if (Line1 != NULL && Line2 != NULL) {
    gVlanReportFailure (Line1, Line2);
  }
  FreePool (Line2);
  FreePool (Line1);
  FreePool (Detail);
  FreePool (Format);
}

// Connects the VLAN child of VlanId (or, when no handle has its whole path, the NIC) so that
// the network stack binds to it.
VOID
ConnectVlanChild (VLAN_CONFIG_PRIVATE_DATA *PrivateData, UINT16 VlanId)
{
  VLAN_CHILD_NODE Node = {};
  Node.Header          = { MESSAGING_DEVICE_PATH, MSG_VLAN_DP, { sizeof (Node), 0 } };
  Node.VlanId          = VlanId;
  EFI_DEVICE_PATH_PROTOCOL *ChildPath = AppendDevicePathNode (PrivateData->ParentDevicePath, &Node.Header);
  EFI_HANDLE                Handle    = PrivateData->ControllerHandle;
  if (ChildPath != NULL) {
    // LocateDevicePath moves Remaining forward, so ChildPath keeps the start for FreePool.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = ChildPath;
    EFI_HANDLE                Found     = NULL;
    // The call returns the handle with the longest matching path, which may be just the NIC. It is
    // the VLAN's own handle when nothing of the path is left over.
    if (!EFI_ERROR (gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Found)) &&
        IsDevicePathEnd (Remaining)) {
      Handle = Found;
    }
    FreePool (ChildPath);
  }
  gBS->ConnectController (Handle, NULL, NULL, TRUE);
}

// Reads the browser's uncommitted "VlanNvData" into Configuration; FALSE when there is none.
BOOLEAN
BrowserDataIn (VLAN_CONFIGURATION *Configuration)
{
  // NULL reads from the browser; BrowserDataOut passes a string to the same function to write.
  CHAR16 *Results = HiiSyncBrowserData (NULL);
  if (Results == NULL) {
    return FALSE;
  }
  BOOLEAN Read = FALSE;
  if (Results[0] != 0 && ConfigRouting () != NULL) {
    CHAR16 *Config = EfiLibCatFormat (NULL, u"%s&%s", kAnyHeader, Results);
    if (Config != NULL) {
      UINTN      Size     = sizeof (VLAN_CONFIGURATION);
      EFI_STRING Progress = NULL;
      Read = !EFI_ERROR (gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Config,
                                                           reinterpret_cast<UINT8 *> (Configuration), &Size, &Progress));
      FreePool (Config);
    }
  }
  FreePool (Results);
  return Read;
}

VOID
BrowserDataOut (const VLAN_CONFIGURATION *Configuration)
{
  if (ConfigRouting () == NULL) {
    return;
  }
  CHAR16 *Request = EfiLibCatFormat (NULL, u"%s&OFFSET=0&WIDTH=%016LX", kAnyHeader, (UINT64)sizeof (VLAN_CONFIGURATION));
  if (Request == NULL) {
    return;
  }
  EFI_STRING Config   = NULL;
  EFI_STRING Progress = NULL;
  if (!EFI_ERROR (gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request,
                                                    reinterpret_cast<const UINT8 *> (Configuration),
                                                    sizeof (VLAN_CONFIGURATION), &Config, &Progress)) &&
      Config != NULL) {
    // BlockToConfig repeats the header in its answer, and the browser takes results without one.
    // Skip is the header's length without the terminator. The length is tested first, so that
    // Config[Skip] lies inside the string, and the extra 1 steps over the '&'.
    UINTN Skip = ARRAY_SIZE (kAnyHeader) - 1;
    if (StrLen (Config) > Skip && Config[Skip] == u'&') {
      HiiSyncBrowserData (Config + Skip + 1);
    }
  }
  FreePool (Config);
  FreePool (Request);
}

// Add VLAN: TRUE when the protocol took it (the list then shows it and its child is connected).
BOOLEAN
AddVlan (VLAN_CONFIG_PRIVATE_DATA *PrivateData, VLAN_CONFIGURATION *Configuration)
{
  EFI_STATUS Status = PrivateData->VlanConfig->Set (PrivateData->VlanConfig, Configuration->VlanId,
                                                    Configuration->Priority);
  if (EFI_ERROR (Status)) {
    // What was typed stays in the form, to be corrected.
    ReportFailure (PrivateData, STR_VLAN_ADD_FAILED, Configuration->VlanId, Status);
    return FALSE;
  }
  VlanRefreshList (PrivateData);
  // Has to run before the two fields are cleared, or it would look for VLAN 0. The zeros reach the
  // input fields when VlanCallback writes the block back.
  ConnectVlanChild (PrivateData, Configuration->VlanId);
  Configuration->VlanId   = 0;
  Configuration->Priority = 0;
  return TRUE;
}

// Remove VLAN: TRUE when every marked VLAN went. When some went and others did not, the list is
// refreshed all the same (it must not show a VLAN that is gone); when none went it stays as it
// is, with its marks.
BOOLEAN
RemoveVlans (VLAN_CONFIG_PRIVATE_DATA *PrivateData, VLAN_CONFIGURATION *Configuration)
{
  ASSERT (PrivateData->NumberOfVlan <= 100);
  UINTN Removed = 0;
  UINTN Failed  = 0;
  // Marks are matched to VLANs by index. PrivateData->VlanId is not rebuilt until the loop is
  // over, so removing one VLAN does not shift the rest.
  for (UINTN Index = 0; Index < PrivateData->NumberOfVlan && Index < kVlanMaxListed; Index++) {
    if (Configuration->VlanList[Index] == 0) {
      continue;
    }
    EFI_STATUS Status = PrivateData->VlanConfig->Remove (PrivateData->VlanConfig, PrivateData->VlanId[Index]);
    if (EFI_ERROR (Status)) {
      ReportFailure (PrivateData, STR_VLAN_REMOVE_FAILED, PrivateData->VlanId[Index], Status);
      Failed++;
    } else {
      Removed++;
    }
  }
  // With nothing marked both counts are 0; the list is then refreshed and the result is TRUE.
  if (Removed == 0 && Failed != 0) {
    return FALSE;
  }
  VlanRefreshList (PrivateData);
  if (PrivateData->NumberOfVlan == 0) {
    // With no VLAN left, the NIC itself is connected again so that drivers can bind to it.
    gBS->ConnectController (PrivateData->ControllerHandle, NULL, NULL, TRUE);
  }
  // The indexes may have shifted: with 10, 20 and 30 listed and 20 removed, an old mark at index 1
  // would now select 30. Marks of VLANs that could not be removed are cleared too.
  ZeroMem (Configuration->VlanList, sizeof (Configuration->VlanList));
  return Failed == 0;
}

}  // namespace

// ReportFailure shows its two lines through this pointer, so a different reporter can be set in
// place of the console box. It is called without a test and must not be NULL.
VOID (*gVlanReportFailure) (const CHAR16 *Line1, const CHAR16 *Line2) = ConsoleReportFailure;

// Returns a package that the caller frees, or NULL. Opcodes nest: each form needs its own end
// opcode, and the last one closes the form set.
UINT8 *
VlanBuildFormsPackage ()
{
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == NULL) {
    return NULL;
  }
  HiiAddFormSetOpCode (Buffer, &gVlanConfigFormSetGuid, STR_VLAN_FORM_SET_TITLE, STR_VLAN_FORM_SET_TITLE_HELP,
                       &mPlatformSetupClassGuid, 1);
  HiiAddDefaultStoreOpCode (Buffer, 0, EFI_HII_DEFAULT_CLASS_STANDARD);
  HiiAddDefaultStoreOpCode (Buffer, 0, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  // Declared ahead of the questions, which refer to it by kVlanVarstoreId.
  AddVarstore (Buffer);

  // The first form, where the form set opens: the way into the configuration form.
  HiiAddFormOpCode (Buffer, kVlanHeadFormId, STR_VLAN_MAC_INFORMATION);
  // The callback flag makes choosing this entry reach VlanCallback as kVlanEnterQuestion, where
  // the list is filled on the way in.
  HiiAddGotoOpCode (Buffer, kVlanConfigFormId, STR_VLAN_ENTER_CONFIGURE, STR_VLAN_ENTER_CONFIGURE_HELP,
                    EFI_IFR_FLAG_CALLBACK, kVlanEnterQuestion);
  HiiAddEndOpCode (Buffer);

  HiiAddFormOpCode (Buffer, kVlanConfigFormId, STR_VLAN_FORM_TITLE);
  HiiAddSubtitleOpCode (Buffer, STR_VLAN_CREATE_VLAN, 0);
  AddNumeric (Buffer, kVlanIdQuestion, offsetof (VLAN_CONFIGURATION, VlanId), STR_VLAN_VID_PROMPT, STR_VLAN_VID_HELP,
              sizeof (UINT16), MAX_VLAN_ID);
  AddNumeric (Buffer, kVlanPriorityQuestion, offsetof (VLAN_CONFIGURATION, Priority), STR_VLAN_PRIORITY_PROMPT,
              STR_VLAN_PRIORITY_HELP, sizeof (UINT8), MAX_VLAN_PRIORITY);
  HiiAddActionOpCode (Buffer, kVlanAddQuestion, STR_VLAN_ADD_VLAN, STR_VLAN_ADD_VLAN_HELP);
  HiiAddSubtitleOpCode (Buffer, STR_VLAN_NULL_STRING, 0);
  HiiAddSubtitleOpCode (Buffer, STR_VLAN_VLAN_LIST, 0);
  // Nothing lies between the two labels yet; VlanRefreshList puts the check boxes there at run
  // time.
  HiiAddNumberedLabelOpCode (Buffer, kVlanListLabelStart);
  HiiAddNumberedLabelOpCode (Buffer, kVlanListLabelEnd);
  HiiAddActionOpCode (Buffer, kVlanRemoveQuestion, STR_VLAN_REMOVE_VLAN, STR_VLAN_REMOVE_VLAN_HELP);
  HiiAddEndOpCode (Buffer);
  HiiAddEndOpCode (Buffer);
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

// On a failure after the child handle exists, what was made so far stays recorded in PrivateData,
// and the caller has to run UninstallVlanConfigForm, as the driver's Start does.
EFI_STATUS
InstallVlanConfigForm (VLAN_CONFIG_PRIVATE_DATA *PrivateData)
{
  VLAN_FORM_VENDOR_NODE Node = {};
  Node.Header                = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (Node), 0 } };
  CopyGuid (&Node.Guid, &gVlanConfigFormSetGuid);
  EFI_DEVICE_PATH_PROTOCOL *ChildDevicePath = AppendDevicePathNode (PrivateData->ParentDevicePath, &Node.Header);
  if (ChildDevicePath == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE DriverHandle = NULL;
  // DriverHandle is NULL, so a new handle is created. The path is installed by pointer and must
  // stay allocated as long as the handle carries it.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (&DriverHandle, &gEfiDevicePathProtocolGuid, ChildDevicePath,
                                                              &gEfiHiiConfigAccessProtocolGuid, &PrivateData->ConfigAccess,
                                                              NULL);
  if (EFI_ERROR (Status)) {
    // The path is not yet recorded in PrivateData, so the uninstall routine could not free it
    // later.
    FreePool (ChildDevicePath);
    return Status;
  }
  PrivateData->ChildDevicePath = ChildDevicePath;
  PrivateData->DriverHandle    = DriverHandle;

  EFI_VLAN_CONFIG_PROTOCOL *VlanConfig = NULL;
  // This open records the child under the NIC in the handle database. Through it, firmware that
  // disconnects the NIC finds the child and passes it to Stop.
  Status = gBS->OpenProtocol (PrivateData->ControllerHandle, &gEfiVlanConfigProtocolGuid, (VOID **)&VlanConfig,
                              PrivateData->ImageHandle, DriverHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  UINT8 *Forms = VlanBuildFormsPackage ();
  if (Forms != NULL) {
    PrivateData->HiiHandle = HiiAddPackageList (&gVlanConfigFormSetGuid, DriverHandle, Forms, VlanConfigStrings);
    FreePool (Forms);
  }
  // Catches both a failed build and a failed registration, since the field starts as NULL.
  if (PrivateData->HiiHandle == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  Status = NetLibFormatMacString (PrivateData->ControllerHandle, &PrivateData->MacString);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR16 *Title = EfiLibCatFormat (NULL, u"VLAN Configuration (MAC:%s)", PrivateData->MacString);
  if (Title == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (StrLen (Title) > kVlanMacTitleMaxChars) {
    Title[kVlanMacTitleMaxChars] = 0;
  }
  // The same text serves as the help of the form set and the title of its first form.
  HiiStoreString (PrivateData->HiiHandle, STR_VLAN_FORM_SET_TITLE_HELP, Title);
  HiiStoreString (PrivateData->HiiHandle, STR_VLAN_MAC_INFORMATION, Title);
  FreePool (Title);
  return EFI_SUCCESS;
}

// Each resource is tested before it is released and its field cleared afterwards, so a partly
// built form, or one already removed, can be passed in.
EFI_STATUS
UninstallVlanConfigForm (VLAN_CONFIG_PRIVATE_DATA *PrivateData)
{
  if (PrivateData->DriverHandle != NULL) {
    EFI_STATUS Status = gBS->CloseProtocol (PrivateData->ControllerHandle, &gEfiVlanConfigProtocolGuid,
                                            PrivateData->ImageHandle, PrivateData->DriverHandle);
    // EFI_NOT_FOUND is accepted because the installation may have failed before the child's open
    // was made.
    if (EFI_ERROR (Status) && Status != EFI_NOT_FOUND) {
      return Status;
    }
    Status = gBS->UninstallMultipleProtocolInterfaces (PrivateData->DriverHandle, &gEfiDevicePathProtocolGuid,
                                                       PrivateData->ChildDevicePath, &gEfiHiiConfigAccessProtocolGuid,
                                                       &PrivateData->ConfigAccess, NULL);
    // The child still has its protocols, so the open that was closed above is made again. The
    // child stays linked to the NIC and a later call can retry.
    if (EFI_ERROR (Status)) {
      EFI_VLAN_CONFIG_PROTOCOL *VlanConfig = NULL;
      gBS->OpenProtocol (PrivateData->ControllerHandle, &gEfiVlanConfigProtocolGuid, (VOID **)&VlanConfig,
                         PrivateData->ImageHandle, PrivateData->DriverHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      return Status;
    }
    // Cleared after the uninstall has succeeded. Until then the path belongs to a live handle, and
    // Stop still compares its child against DriverHandle.
    PrivateData->DriverHandle = NULL;
    FreePool (PrivateData->ChildDevicePath);
    PrivateData->ChildDevicePath = NULL;
  }
  if (PrivateData->MacString != NULL) {
    FreePool (PrivateData->MacString);
    PrivateData->MacString = NULL;
  }
  if (PrivateData->HiiHandle != NULL) {
    HiiRemovePackageList (PrivateData->HiiHandle);
    PrivateData->HiiHandle = NULL;
  }
  return EFI_SUCCESS;
}

VOID
VlanRefreshList (VLAN_CONFIG_PRIVATE_DATA *PrivateData)
{
  UINT16              NumberOfVlan = 0;
  EFI_VLAN_FIND_DATA *VlanData     = NULL;
  // The NULL filter asks for all VLANs. The returned array is freed at the end of this method.
  EFI_STATUS Status = PrivateData->VlanConfig->Find (PrivateData->VlanConfig, NULL, &NumberOfVlan, &VlanData);
  if (EFI_ERROR (Status) || VlanData == NULL) {
    // EFI_NOT_FOUND: no VLAN at all. Nothing of a failed call is used.
    NumberOfVlan = 0;
    VlanData     = NULL;
  }
  // Keeps the loop below within the entries and marks set aside for kVlanMaxListed VLANs;
  // RemoveVlans uses the same bound.
  if (NumberOfVlan > kVlanMaxListed) {
    NumberOfVlan = kVlanMaxListed;
  }
  PrivateData->NumberOfVlan = NumberOfVlan;

  HiiOpCodeBuffer *StartOpCodeHandle = HiiNewOpCodeBuffer ();
  ASSERT (StartOpCodeHandle != NULL);
  HiiOpCodeBuffer *EndOpCodeHandle = HiiNewOpCodeBuffer ();
  ASSERT (EndOpCodeHandle != NULL);
  // HiiReplaceFormSection finds the section by the label that opens each buffer, so the labels go
  // in before any check box.
  HiiAddNumberedLabelOpCode (StartOpCodeHandle, kVlanListLabelStart);
  HiiAddNumberedLabelOpCode (EndOpCodeHandle, kVlanListLabelEnd);

  for (UINTN Index = 0; Index < NumberOfVlan; Index++) {
    // VLAN 10 with priority 3 reads "  VLAN ID:  10, Priority:3".
    CHAR16 *Text = EfiLibCatFormat (NULL, u"  VLAN ID:%4d, Priority:%d", (UINT32)VlanData[Index].VlanId,
                                    (UINT32)VlanData[Index].Priority);
    ASSERT (Text != NULL);
    EFI_STRING_ID StringId = Text != NULL ? HiiStoreString (PrivateData->HiiHandle, 0, Text) : 0;
    ASSERT (StringId != 0);
    FreePool (Text);
    // Index ties together the question id, the mark's byte in VlanList and the entry in
    // PrivateData->VlanId. RemoveVlans depends on this to turn a mark back into a VLAN.
    HiiAddCheckBoxOpCode (StartOpCodeHandle, (EFI_QUESTION_ID)(kVlanListQuestionBase + Index), kVlanVarstoreId,
                          (UINT16)(offsetof (VLAN_CONFIGURATION, VlanList) + Index), StringId, STR_VLAN_VLAN_LIST_HELP, 0,
                          0);
    PrivateData->VlanId[Index] = VlanData[Index].VlanId;
  }

  ASSERT (PrivateData->HiiHandle != NULL);
  // With no VLANs the start buffer holds just its label, and the former check boxes disappear.
  HiiReplaceFormSection (PrivateData->HiiHandle, &gVlanConfigFormSetGuid, kVlanConfigFormId, StartOpCodeHandle,
                         EndOpCodeHandle);
  HiiFreeOpCodeBuffer (StartOpCodeHandle);
  HiiFreeOpCodeBuffer (EndOpCodeHandle);
  if (VlanData != NULL) {
    FreePool (VlanData);
  }
}

EFI_STATUS EFIAPI
VlanCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
              UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  VLAN_CONFIG_PRIVATE_DATA *PrivateData = VlanConfigPrivateFromAccess (This);
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN || Action == EFI_BROWSER_ACTION_FORM_CLOSE) {
    return EFI_SUCCESS;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGING && Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  // Zeroed, so that no VLAN counts as marked when the browser gives no data.
  auto *Configuration = static_cast<VLAN_CONFIGURATION *> (AllocateZeroPool (sizeof (VLAN_CONFIGURATION)));
  ASSERT (Configuration != NULL);
  if (Configuration == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN Fetched = BrowserDataIn (Configuration);

  // Add and remove act once the browser reports the change as made; entering the form is handled
  // earlier, while it is still changing.
  if (Action == EFI_BROWSER_ACTION_CHANGED) {
    BOOLEAN Done = FALSE;
    if (QuestionId == kVlanAddQuestion) {
      Done = AddVlan (PrivateData, Configuration);
    } else if (QuestionId == kVlanRemoveQuestion) {
      Done = RemoveVlans (PrivateData, Configuration);
    }
    // A change that failed is not applied: the form keeps what it shows.
    if (Done && ActionRequest != NULL) {
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_FORM_APPLY;
    }
  } else if (QuestionId == kVlanEnterQuestion) {
    VlanRefreshList (PrivateData);
  }

  // If nothing was read, the block does not hold what the user typed, and writing it out would
  // overwrite that.
  if (Fetched) {
    BrowserDataOut (Configuration);
  }
  FreePool (Configuration);
  // A refused add or remove has been reported by ReportFailure, so the browser still gets success;
  // it differs from a completed one by the missing apply request.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
VlanExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
                   EFI_STRING *Results)
{
  if (Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Request);
  // The request is meant for another form; Progress at its start says that nothing was handled.
  if (Request != NULL && !HiiConfigHeaderMatches (Request)) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *mHiiConfigRouting = ConfigRouting ();
  ASSERT (mHiiConfigRouting != NULL);
  if (mHiiConfigRouting == NULL) {
    return EFI_UNSUPPORTED;
  }
  VLAN_CONFIGURATION        Configuration = {};   // the VLANs are never read back through the storage
  VLAN_CONFIG_PRIVATE_DATA *PrivateData   = VlanConfigPrivateFromAccess (This);
  CHAR16                   *ConfigRequest = NULL;
  // A request without OFFSET names no part of the block, so one for the whole block is built
  // instead.
  BOOLEAN                   HasOffset     = Request != NULL && StrStr (Request, u"OFFSET") != NULL;
  if (!HasOffset) {
    CHAR16 *ConfigRequestHdr = HiiBuildVarstoreConfigHeader (PrivateData->DriverHandle);
    if (ConfigRequestHdr != NULL) {
      ConfigRequest = EfiLibCatFormat (NULL, u"%s&OFFSET=0&WIDTH=%016LX", ConfigRequestHdr,
                                       (UINT64)sizeof (VLAN_CONFIGURATION));
      FreePool (ConfigRequestHdr);
    }
    ASSERT (ConfigRequest != NULL);
    if (ConfigRequest == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  EFI_STATUS Status = mHiiConfigRouting->BlockToConfig (mHiiConfigRouting, HasOffset ? Request : ConfigRequest,
                                              reinterpret_cast<const UINT8 *> (&Configuration), sizeof (Configuration),
                                              Results, Progress);
  FreePool (ConfigRequest);
  // BlockToConfig may have left Progress pointing into ConfigRequest, which has just been freed.
  // It is set back to the caller's terms: NULL without a request, otherwise the end of the
  // caller's string.
  if (Request == NULL) {
    *Progress = NULL;
  } else if (!HasOffset) {
    *Progress = const_cast<EFI_STRING> (Request + StrLen (Request));
  }
  return Status;
}

// Accepts a matching string without storing it, since VLANs are changed through VlanCallback.
// Progress at the end of the string reports all of it as handled.
EFI_STATUS EFIAPI
VlanRouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Configuration);
  if (!HiiConfigHeaderMatches (Configuration)) {
    return EFI_NOT_FOUND;
  }
  *Progress = const_cast<EFI_STRING> (Configuration + StrLen (Configuration));
  return EFI_SUCCESS;
}

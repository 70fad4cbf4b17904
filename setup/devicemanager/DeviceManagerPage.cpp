// The Device Manager page: a goto to every form set of the platform-setup class, those of network
// devices grouped per MAC address (with its VLAN) behind a "Network Device List" form.
#include "DeviceManagerInternal.h"

#include <Protocol/PciIo.h>

#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <DeviceManagerStrings.h>

DEVICE_MANAGER_CALLBACK_DATA gDeviceManagerPrivate = {};
MAC_DEVICE_LIST              mMacDeviceList        = {};
CHAR16                      *mSelectedMacText      = NULL;

namespace {

constexpr UINTN kMacListGrowth    = 10;
constexpr UINTN kFormSetFixedSize = 23;
constexpr UINTN kMacBytesEthernet = 6;
constexpr UINTN kMacBytesOther    = 32;

SETUP_VENDOR_DEVICE_PATH mDeviceManagerDevicePath;

// One range of strings per form, used again each time that form is built.
SETUP_STRING_POOL mFormPool = {};

constexpr UINTN kFormPoolSize = (STR_DM_POOL_LAST - STR_DM_POOL_FIRST + 1) / 3;

SETUP_STRING_POOL
FormPool (EFI_FORM_ID FormId)
{
  EFI_STRING_ID First = (EFI_STRING_ID)(STR_DM_POOL_FIRST + (FormId - kDeviceManagerFormId) * kFormPoolSize);
  return SetupStringPool (gDeviceManagerPrivate.HiiHandle, First, (EFI_STRING_ID)(First + kFormPoolSize - 1));
}

// Walks a path's nodes up to its end; stops at a node too short to step over.
template <typename Visit>
VOID
ForEachNode (const EFI_DEVICE_PATH_PROTOCOL *Path, Visit &&Visitor)
{
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; Node != NULL && !IsDevicePathEnd (Node);
       Node = NextDevicePathNode (Node)) {
    if (DevicePathNodeLength (Node) < sizeof (EFI_DEVICE_PATH_PROTOCOL) || !Visitor (Node)) {
      return;
    }
  }
}

BOOLEAN
MacTextListed (const CHAR16 *Text)
{
  for (UINTN Index = 0; Index < mMacDeviceList.Count; Index++) {
    const CHAR16 *Pending = SetupPoolPendingText (&mFormPool, mMacDeviceList.Rows[Index].PromptId);
    CHAR16 *Listed = Pending != NULL ? NULL : HiiFetchString (gDeviceManagerPrivate.HiiHandle, mMacDeviceList.Rows[Index].PromptId);
    BOOLEAN Same   = Pending != NULL ? StrCmp (Pending, Text) == 0 : Listed == NULL || StrCmp (Listed, Text) == 0;
    FreePool (Listed);
    if (Same) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN
AddMacRow (const CHAR16 *Text)
{
  EFI_STRING_ID Prompt = SetupPoolString (&mFormPool, Text);
  if (Prompt == 0 || mMacDeviceList.Count >= (UINTN)(kMacRowQuestionLast - kMacRowQuestionBase)) {
    return FALSE;
  }
  if (mMacDeviceList.Count + 1 >= mMacDeviceList.Capacity) {
    UINTN NewCapacity = mMacDeviceList.Capacity + kMacListGrowth;
    auto *Rows        = static_cast<MAC_DEVICE_ROW *> (ReallocatePool (mMacDeviceList.Capacity * sizeof (MAC_DEVICE_ROW),
                                                                       NewCapacity * sizeof (MAC_DEVICE_ROW),
                                                                       mMacDeviceList.Rows));
    if (Rows == NULL) {
      return FALSE;
    }
    mMacDeviceList.Rows     = Rows;
    mMacDeviceList.Capacity = NewCapacity;
  }
  mMacDeviceList.Rows[mMacDeviceList.Count] = { Prompt, (UINT16)(kMacRowQuestionBase + mMacDeviceList.Count) };
  mMacDeviceList.Count++;
  return TRUE;
}

// For a path without a MAC node: the MAC nodes of the children of the PCI controller it names.
VOID
MatchPciChildren (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_FORM_ID FormId, BOOLEAN *Found)
{
  EFI_DEVICE_PATH_PROTOCOL *Remaining  = const_cast<EFI_DEVICE_PATH_PROTOCOL *> (DevicePath);
  EFI_HANDLE                Controller = NULL;
  if (EFI_ERROR (gBS->LocateDevicePath (&gEfiDevicePathProtocolGuid, &Remaining, &Controller)) ||
      !IsDevicePathEnd (Remaining)) {
    return;
  }
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
  UINTN                                Count   = 0;
  if (EFI_ERROR (gBS->OpenProtocolInformation (Controller, &gEfiPciIoProtocolGuid, &Entries, &Count))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    if ((Entries[Index].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == 0) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *ChildPath = NULL;
    if (EFI_ERROR (gBS->OpenProtocol (Entries[Index].ControllerHandle, &gEfiDevicePathProtocolGuid,
                                      (VOID **)&ChildPath, gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      continue;
    }
    BOOLEAN ChildFound = FALSE;
    if (MatchMacDevicePath (ChildPath, FormId, &ChildFound)) {
      *Found = *Found || ChildFound;
      if (FormId != kNetworkDeviceListFormId) {
        break;
      }
    }
  }
  FreePool (Entries);
}

EFI_STRING_ID
DevicePathStringOf (EFI_HII_HANDLE List)
{
  CHAR16 *Text = DriverDevicePathText (List);
  if (Text == NULL) {
    return 0;
  }
  EFI_STRING_ID Id = SetupPoolString (&mFormPool, Text);
  FreePool (Text);
  return Id;
}

}  // namespace

CHAR16 *
MacDevicePathText (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  const MAC_ADDR_DEVICE_PATH *Mac    = NULL;
  UINT16                      VlanId = 0;
  ForEachNode (DevicePath, [&] (const EFI_DEVICE_PATH_PROTOCOL *Node) {
    if (DevicePathType (Node) != MESSAGING_DEVICE_PATH) {
      return TRUE;
    }
    if (DevicePathSubType (Node) == MSG_MAC_ADDR_DP && Mac == NULL &&
        DevicePathNodeLength (Node) >= sizeof (MAC_ADDR_DEVICE_PATH)) {
      Mac = reinterpret_cast<const MAC_ADDR_DEVICE_PATH *> (Node);
    } else if (DevicePathSubType (Node) == MSG_VLAN_DP && DevicePathNodeLength (Node) >= sizeof (VLAN_DEVICE_PATH)) {
      CopyMem (&VlanId, reinterpret_cast<const UINT8 *> (Node) + offsetof (VLAN_DEVICE_PATH, VlanId), sizeof (VlanId));
    }
    return TRUE;
  });
  if (Mac == NULL) {
    return NULL;
  }
  UINTN   Bytes = Mac->IfType > 1 ? kMacBytesOther : kMacBytesEthernet;
  CHAR16 *Text  = EfiLibCatFormat (NULL, u"MAC:");
  for (UINTN Index = 0; Text != NULL && Index < Bytes; Index++) {
    CHAR16 *Longer = EfiLibCatFormat (Text, Index == 0 ? u"%02X" : u":%02X", (UINT32)Mac->MacAddress.Addr[Index]);
    FreePool (Text);
    Text = Longer;
  }
  if (Text != NULL && VlanId != 0) {
    CHAR16 *Longer = EfiLibCatFormat (Text, u"\\%04X", (UINT32)VlanId);
    FreePool (Text);
    Text = Longer;
  }
  return Text;
}

BOOLEAN
MatchMacDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_FORM_ID FormId, BOOLEAN *Found)
{
  *Found      = FALSE;
  CHAR16 *Text = MacDevicePathText (DevicePath);
  if (Text == NULL) {
    return FALSE;
  }
  if (FormId == kDeviceManagerFormId) {
    *Found = TRUE;
  } else if (FormId == kNetworkDeviceFormId) {
    *Found = mSelectedMacText != NULL && StrCmp (Text, mSelectedMacText) == 0;
  } else if (!MacTextListed (Text)) {
    *Found = AddMacRow (Text);
  }
  FreePool (Text);
  return TRUE;
}

VOID
CreateDeviceManagerForm (EFI_FORM_ID FormId)
{
  EFI_HII_HANDLE Page  = gDeviceManagerPrivate.HiiHandle;
  CHAR16        *FormTitle = NULL;
  if (FormId == kNetworkDeviceListFormId) {
    mMacDeviceList.Count = 0;
  } else if (FormId == kNetworkDeviceFormId) {
    CHAR16 *Base = HiiFetchString (Page, STR_FORM_NETWORK_DEVICE_TITLE_BASE);
    if (Base == NULL) {
      return;
    }
    FormTitle = EfiLibCatFormat (NULL, u"%s %s", Base, mSelectedMacText != NULL ? mSelectedMacText : u"");
    FreePool (Base);
  }
  SetupPoolRelease (&mFormPool);
  mFormPool              = FormPool (FormId);
  HiiOpCodeBuffer *Start = HiiNewOpCodeBuffer ();
  HiiOpCodeBuffer *End   = HiiNewOpCodeBuffer ();
  ASSERT (Start != NULL && End != NULL);
  HiiAddNumberedLabelOpCode (Start, (UINT16)(FormId + 0x100));
  HiiAddNumberedLabelOpCode (End, kDeviceManagerLabelEnd);

  BOOLEAN         ListGotoAdded = FALSE;
  EFI_HII_HANDLE *Handles       = HiiListAllHandles ();
  for (UINTN ListIndex = 0; Handles != NULL && Handles[ListIndex] != NULL; ListIndex++) {
    EFI_HII_HANDLE List   = Handles[ListIndex];
    UINT8         *Buffer = NULL;
    UINTN          Size   = 0;
    if (EFI_ERROR (HiiCollectFormSetOpCodes (List, &Buffer, &Size))) {
      FreePool (Buffer);
      continue;
    }
    for (UINTN Offset = 0; Offset + sizeof (EFI_IFR_OP_HEADER) <= Size;) {
      const UINT8 *OpCode = Buffer + Offset;
      UINTN        Length = OpCode[1] & 0x7F;
      if (Length < sizeof (EFI_IFR_OP_HEADER) || Offset + Length > Size) {
        break;
      }
      Offset += Length;
      if (Length < kFormSetFixedSize) {
        continue;
      }
      UINTN ClassCount = OpCode[22] & 3;
      for (UINTN Class = 0; Class < ClassCount && kFormSetFixedSize + (Class + 1) * sizeof (EFI_GUID) <= Length;
           Class++) {
        if (CompareMem (OpCode + kFormSetFixedSize + Class * sizeof (EFI_GUID), &PlatformSetupFormSetGuid,
                        sizeof (EFI_GUID)) != 0) {
          continue;
        }
        EFI_STRING_ID Title;
        EFI_STRING_ID Help;
        EFI_GUID      FormSet;
        CopyMem (&Title, OpCode + 18, sizeof (Title));
        CopyMem (&Help, OpCode + 20, sizeof (Help));
        CopyMem (&FormSet, OpCode + 2, sizeof (FormSet));

        UINTN                     RowsBefore   = mMacDeviceList.Count;
        BOOLEAN                   Found        = FALSE;
        EFI_HANDLE                DriverHandle = NULL;
        EFI_DEVICE_PATH_PROTOCOL *DriverPath   = NULL;
        if (!EFI_ERROR (gHiiDatabase->GetPackageListHandle (gHiiDatabase, List, &DriverHandle)) &&
            DriverHandle != NULL &&
            !EFI_ERROR (gBS->HandleProtocol (DriverHandle, &gEfiDevicePathProtocolGuid, (VOID **)&DriverPath)) &&
            DriverPath != NULL) {
          if (!MatchMacDevicePath (DriverPath, FormId, &Found)) {
            MatchPciChildren (DriverPath, FormId, &Found);
          }
        }
        if (FormId == kDeviceManagerFormId && !Found) {
          EFI_STRING_ID PromptId = CopyStringFromList (&mFormPool, List, Title, STR_DM_MISSING_STRING);
          EFI_STRING_ID HelpId   = CopyStringFromList (&mFormPool, List, Help, STR_DM_MISSING_STRING);
          HiiAddGotoFormSetOpCode (Start, PromptId, HelpId, (EFI_QUESTION_ID)(kDeviceFormSetQuestionBase + ListIndex),
                                   &FormSet, DevicePathStringOf (List));
        } else if (FormId == kDeviceManagerFormId && Found) {
          if (!ListGotoAdded) {
            HiiAddGotoOpCode (Start, kNetworkDeviceListFormId, STR_NETWORK_DEVICE_LIST_STRING,
                              STR_NETWORK_DEVICE_LIST_HELP, EFI_IFR_FLAG_CALLBACK, kNetworkDeviceListQuestion);
            ListGotoAdded = TRUE;
          }
        } else if (FormId == kNetworkDeviceListFormId) {
          for (UINTN Row = RowsBefore; Row < mMacDeviceList.Count; Row++) {
            HiiAddGotoOpCode (Start, kNetworkDeviceFormId, mMacDeviceList.Rows[Row].PromptId, STR_NETWORK_DEVICE_HELP,
                              EFI_IFR_FLAG_CALLBACK, mMacDeviceList.Rows[Row].QuestionId);
          }
        } else if (FormId == kNetworkDeviceFormId && Found) {
          EFI_STRING_ID PromptId = CopyStringFromList (&mFormPool, List, Title, STR_DM_MISSING_STRING);
          EFI_STRING_ID HelpId   = CopyStringFromList (&mFormPool, List, Help, STR_DM_MISSING_STRING);
          HiiAddGotoFormSetOpCode (Start, PromptId, HelpId, (EFI_QUESTION_ID)(kDeviceFormSetQuestionBase + ListIndex),
                                   &FormSet, DevicePathStringOf (List));
        }
      }
    }
    FreePool (Buffer);
  }
  FreePool (Handles);
  HiiReplaceFormSection (Page, &DeviceManagerFormSetGuid, FormId, Start, End);
  // After the replacement, which may hand the list's strings as registered back to the firmware.
  SetupPoolFlush (&mFormPool);
  if (FormTitle != NULL) {
    HiiStoreString (Page, STR_FORM_NETWORK_DEVICE_TITLE, FormTitle);
    FreePool (FormTitle);
  }
  HiiFreeOpCodeBuffer (Start);
  HiiFreeOpCodeBuffer (End);
}

EFI_STATUS EFIAPI
DeviceManagerCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                       EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                       EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  // The list is built when the form opens, so that form sets of devices connected after the
  // application started are on it.
  if (Action == EFI_BROWSER_ACTION_FORM_OPEN) {
    if (QuestionId == kDeviceManagerFormOpenQuestion) {
      CreateDeviceManagerForm (kDeviceManagerFormId);
    }
    return EFI_SUCCESS;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGING) {
    return EFI_UNSUPPORTED;
  }
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (QuestionId >= kMacRowQuestionBase && QuestionId <= kMacRowQuestionLast) {
    for (UINTN Row = 0; Row < mMacDeviceList.Count; Row++) {
      if (mMacDeviceList.Rows[Row].QuestionId != QuestionId) {
        continue;
      }
      CHAR16 *Text = HiiFetchString (gDeviceManagerPrivate.HiiHandle, mMacDeviceList.Rows[Row].PromptId);
      if (Text != NULL) {
        FreePool (mSelectedMacText);
        mSelectedMacText = Text;
      }
      break;
    }
    CreateDeviceManagerForm (kNetworkDeviceFormId);
  } else if (QuestionId == kNetworkDeviceListQuestion) {
    CreateDeviceManagerForm (kNetworkDeviceListFormId);
  }
  return EFI_SUCCESS;
}

UINT8 *
DeviceManagerBuildFormsPackage ()
{
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == NULL) {
    return NULL;
  }
  HiiAddFormSetOpCode (Buffer, &DeviceManagerFormSetGuid, STR_DEVICE_MANAGER, STR_DEVICE_MANAGER_HELP,
                       &FrontPageClassGuid, 1);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreStandard);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreManufacturing);

  HiiAddFormOpCode (Buffer, kDeviceManagerFormId, STR_DEVICE_MANAGER);
  HiiAddSubtitleOpCode (Buffer, STR_DEVICES_LIST, 0);
  HiiAddSuppressIfTrueOpCode (Buffer);
  HiiAddActionOpCode (Buffer, kDeviceManagerFormOpenQuestion, STR_DM_EMPTY, STR_DM_EMPTY);
  HiiAddEndOpCode (Buffer);
  HiiAddNumberedLabelOpCode (Buffer, kDeviceManagerFormId + 0x100);
  HiiAddNumberedLabelOpCode (Buffer, kDeviceManagerLabelEnd);
  HiiAddSubtitleOpCode (Buffer, STR_DM_EMPTY, 0);
  HiiAddSubtitleOpCode (Buffer, STR_DM_EMPTY, 0);
  HiiAddSubtitleOpCode (Buffer, STR_EXIT_STRING, 0);
  HiiAddEndOpCode (Buffer);

  HiiAddFormOpCode (Buffer, kNetworkDeviceListFormId, STR_FORM_NETWORK_DEVICE_LIST_TITLE);
  HiiAddSubtitleOpCode (Buffer, STR_FORM_NETWORK_DEVICE_LIST_TITLE, 0);
  HiiAddNumberedLabelOpCode (Buffer, kNetworkDeviceListFormId + 0x100);
  HiiAddNumberedLabelOpCode (Buffer, kDeviceManagerLabelEnd);
  HiiAddSubtitleOpCode (Buffer, STR_DM_EMPTY, 0);
  HiiAddSubtitleOpCode (Buffer, STR_EXIT_STRING, 0);
  HiiAddEndOpCode (Buffer);

  HiiAddFormOpCode (Buffer, kNetworkDeviceFormId, STR_FORM_NETWORK_DEVICE_TITLE);
  HiiAddSubtitleOpCode (Buffer, STR_FORM_NETWORK_DEVICE_SUBTITLE, 0);
  HiiAddNumberedLabelOpCode (Buffer, kNetworkDeviceFormId + 0x100);
  HiiAddNumberedLabelOpCode (Buffer, kDeviceManagerLabelEnd);
  HiiAddSubtitleOpCode (Buffer, STR_DM_EMPTY, 0);
  HiiAddSubtitleOpCode (Buffer, STR_EXIT_STRING, 0);
  HiiAddEndOpCode (Buffer);

  HiiAddEndOpCode (Buffer);
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

VOID
DeviceManagerInstall ()
{
  gDeviceManagerPrivate.Signature                  = DEVICE_MANAGER_CALLBACK_DATA::SIGNATURE;
  gDeviceManagerPrivate.ConfigAccess.ExtractConfig = FakeExtractConfig;
  gDeviceManagerPrivate.ConfigAccess.RouteConfig   = FakeRouteConfig;
  gDeviceManagerPrivate.ConfigAccess.Callback      = DeviceManagerCallback;
  mDeviceManagerDevicePath                         = SetupVendorDevicePath (DeviceManagerVendorGuid);
  gDeviceManagerPrivate.HiiHandle = SetupPageInstall ("Device Manager", &DeviceManagerFormSetGuid, &gDeviceManagerPrivate.DriverHandle, &mDeviceManagerDevicePath,
                                                &gDeviceManagerPrivate.ConfigAccess, DeviceManagerBuildFormsPackage, DeviceManagerStrings);
  if (gDeviceManagerPrivate.HiiHandle == NULL) {
    return;
  }
  CreateDeviceManagerForm (kDeviceManagerFormId);
}

VOID
DeviceManagerTeardown ()
{
  SetupPoolRelease (&mFormPool);
  FreePool (mMacDeviceList.Rows);
  mMacDeviceList = {};
  FreePool (mSelectedMacText);
  mSelectedMacText = NULL;
  if (gDeviceManagerPrivate.DriverHandle == NULL) {
    return;
  }
  EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
      gDeviceManagerPrivate.DriverHandle, &gEfiDevicePathProtocolGuid, &mDeviceManagerDevicePath,
      &gEfiHiiConfigAccessProtocolGuid, &gDeviceManagerPrivate.ConfigAccess, NULL);
  ASSERT_EFI_ERROR (Status);
  HiiRemovePackageList (gDeviceManagerPrivate.HiiHandle);
  gDeviceManagerPrivate.HiiHandle    = NULL;
  gDeviceManagerPrivate.DriverHandle = NULL;
}

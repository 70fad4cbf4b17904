// Sorquin, the VLAN configuration driver: a "VLAN Configuration" form on every NIC that offers the
// VLAN configuration protocol, through which VLANs are added and removed.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/VlanConfig.h>

#include <support/base/BaseLib.h>

inline EFI_GUID gVlanConfigFormSetGuid = { 0xD79DF6B0, 0xEF44, 0x43BD, { 0x97, 0x97, 0x43, 0xE9, 0x3B, 0xCF, 0x5F, 0xA8 } };
// The marker on a started NIC; its interface is the NIC's private record.
inline EFI_GUID gVlanConfigCallerIdGuid = { 0xE4F61863, 0xFE2C, 0x4B56, { 0xA8, 0xF4, 0x08, 0x51, 0x9B, 0xC4, 0x39, 0xDF } };

constexpr UINTN  kVlanMaxListed        = 100;
constexpr UINT32 kVlanDriverVersion    = 0x0A;
constexpr UINTN  kVlanMacTitleMaxChars = 90;

// Forms, questions and labels of the form set.
constexpr EFI_FORM_ID      kVlanConfigFormId     = 1;
constexpr EFI_FORM_ID      kVlanHeadFormId       = 2;
constexpr EFI_VARSTORE_ID  kVlanVarstoreId       = 1;
constexpr EFI_QUESTION_ID  kVlanIdQuestion       = 1;
constexpr EFI_QUESTION_ID  kVlanPriorityQuestion = 2;
constexpr EFI_QUESTION_ID  kVlanListQuestionBase = 3;
constexpr EFI_QUESTION_ID  kVlanAddQuestion      = 0x1000;
constexpr EFI_QUESTION_ID  kVlanRemoveQuestion   = 0x2000;
constexpr EFI_QUESTION_ID  kVlanEnterQuestion    = 0x3000;
constexpr UINT16           kVlanListLabelStart   = 0x0001;
constexpr UINT16           kVlanListLabelEnd     = 0xFFFF;

inline constexpr CHAR16 kVlanVarstoreName[] = u"VlanNvData";

// The form's storage "VlanNvData": the VLAN to add and a removal mark per listed VLAN.
struct VLAN_CONFIGURATION {
  UINT16 VlanId;                     // 0: 0..4094
  UINT8  Priority;                   // 2: 0..7
  UINT8  VlanList[kVlanMaxListed];   // 3: 1 = remove the listed VLAN of that row
  UINT8  Padding;                    // 103
};
static_assert (offsetof (VLAN_CONFIGURATION, VlanId) == 0);
static_assert (offsetof (VLAN_CONFIGURATION, Priority) == 2);
static_assert (offsetof (VLAN_CONFIGURATION, VlanList) == 3);
static_assert (offsetof (VLAN_CONFIGURATION, Padding) == 103);
static_assert (sizeof (VLAN_CONFIGURATION) == 104);

#define VLAN_CONFIG_PRIVATE_DATA_SIGNATURE  SIGNATURE_32 ('V', 'C', 'P', 'D')

// One started NIC.
struct VLAN_CONFIG_PRIVATE_DATA {
  UINT32                          Signature;
  EFI_HII_CONFIG_ACCESS_PROTOCOL  ConfigAccess;
  EFI_HII_HANDLE                  HiiHandle;
  EFI_HANDLE                      DriverHandle;      // the form's child handle
  EFI_DEVICE_PATH_PROTOCOL       *ChildDevicePath;   // the NIC's path + the form's vendor node
  EFI_HANDLE                      ControllerHandle;
  EFI_HANDLE                      ImageHandle;
  EFI_DEVICE_PATH_PROTOCOL       *ParentDevicePath;
  EFI_VLAN_CONFIG_PROTOCOL       *VlanConfig;
  CHAR16                         *MacString;
  UINT16                          NumberOfVlan;      // VLANs listed, at most kVlanMaxListed
  UINT16                          VlanId[kVlanMaxListed];
};

extern EFI_DRIVER_BINDING_PROTOCOL gVlanConfigDriverBinding;

// The private record of a configuration-access interface; a wrong signature is an assertion.
VLAN_CONFIG_PRIVATE_DATA *VlanConfigPrivateFromAccess (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This);

// Driver entry: the library set-up, the unload routine and the driver binding on ImageHandle.
EFI_STATUS VlanConfigDriverEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

EFI_STATUS EFIAPI VlanConfigDriverBindingSupported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                    EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI VlanConfigDriverBindingStart (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath);
EFI_STATUS EFIAPI VlanConfigDriverBindingStop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                               UINTN NumberOfChildren, EFI_HANDLE *ChildHandleBuffer);

// The form of one NIC: its child handle with the device path and the configuration access, the
// package list and the MAC text in its titles; and the undoing of all that.
EFI_STATUS InstallVlanConfigForm (VLAN_CONFIG_PRIVATE_DATA *PrivateData);
EFI_STATUS UninstallVlanConfigForm (VLAN_CONFIG_PRIVATE_DATA *PrivateData);

// Lists the protocol's VLANs (the first kVlanMaxListed) as checkboxes of the configuration form.
VOID VlanRefreshList (VLAN_CONFIG_PRIVATE_DATA *PrivateData);

// The form set's forms package in the compiled form HiiAddPackageList takes (pool; NULL when
// memory runs out).
UINT8 *VlanBuildFormsPackage ();

EFI_STATUS EFIAPI VlanExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                     EFI_STRING *Progress, EFI_STRING *Results);
EFI_STATUS EFIAPI VlanRouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                   EFI_STRING *Progress);
EFI_STATUS EFIAPI VlanCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// Shows a failure of the VLAN protocol to the person at the console and waits for a key (a hook
// so that tests can see it).
extern VOID (*gVlanReportFailure) (const CHAR16 *Line1, const CHAR16 *Line2);

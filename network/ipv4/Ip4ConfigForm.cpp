// The "IPv4 Network Configuration" form set of one interface: its IFR built at install, the
// child handle carrying it, and the configuration access the setup browser calls.
#include "Ip4Impl.h"

#include <hii/HiiConfigLib.h>
#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <Ip4ConfigStrings.h>

namespace {

HII_BIND_VARSTORE (gIp4Config2FormSetGuid, kIp4FormVarstoreName);

// 93039971-8545-4B04-B45E-32EB8326040E: the class of the form sets the Device Manager lists.
constexpr EFI_GUID kPlatformSetupClassGuid = { 0x93039971, 0x8545, 0x4B04, { 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E } };
constexpr UINT16   kFormClassNetwork        = 4;
constexpr UINT16   kFormSubClassGeneral     = 3;
constexpr UINTN    kHelpTextChars           = 64;   // the help text with the MAC, its end included

// The browser's results carry no header: ConfigToBlock reads one of any content before them.
constexpr CHAR16 kDummyHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";

VOID ForgetApplied (Ip4FormContext *Form) {
  FreePool (Form->Applied);
  Form->Applied = nullptr;
}

Ip4Config2Record *RecordOfAccess (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  auto           *Access = const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *> (This);
  Ip4FormContext *Form   = RecordFromInterface<&Ip4FormContext::ConfigAccess> (Access);
  return BASE_CR (Form, Ip4Config2Record, Form);
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting () {
  if (gHiiConfigRouting == nullptr) {
    HiiLibInitialize ();   // a routing installed after the driver started
  }
  return gHiiConfigRouting;
}

// ---- The form set ------------------------------------------------------------------------------

VOID AddClassOpCode (HiiOpCodeBuffer *Buffer, UINT8 Kind, UINT16 Value) {
  IFR_EXTENSION_CLASS OpCode = {};
  CopyGuid (&OpCode.Guid, &IfrExtensionGuid);
  OpCode.ExtendOpCode = Kind;
  OpCode.Value        = Value;
  HiiAppendPlainOpCode (Buffer, (UINT8 *)&OpCode, EFI_IFR_GUID_OP, sizeof (OpCode));
}

VOID AddVarstore (HiiOpCodeBuffer *Buffer) {
  constexpr CHAR8 Name[] = "IP4_CONFIG2_IFR_NVDATA";
  static_assert (sizeof (Name) == ARRAY_SIZE (kIp4FormVarstoreName));
  UINT8             OpCode[offsetof (EFI_IFR_VARSTORE, Name) + sizeof (Name)] = {};
  EFI_IFR_VARSTORE *Store = reinterpret_cast<EFI_IFR_VARSTORE *> (OpCode);
  CopyGuid (&Store->Guid, &gIp4Config2FormSetGuid);
  Store->VarStoreId = kIp4FormVarstoreId;
  Store->Size       = sizeof (IP4_CONFIG2_IFR_NVDATA);
  CopyMem (OpCode + offsetof (EFI_IFR_VARSTORE, Name), Name, sizeof (Name));
  HiiAppendPlainOpCode (Buffer, OpCode, EFI_IFR_VARSTORE_OP, sizeof (OpCode));
}

VOID AddEqIdVal (HiiOpCodeBuffer *Buffer, EFI_QUESTION_ID Question, UINT16 Value) {
  EFI_IFR_EQ_ID_VAL OpCode = {};
  OpCode.QuestionId = Question;
  OpCode.Value      = Value;
  HiiAppendPlainOpCode (Buffer, (UINT8 *)&OpCode, EFI_IFR_EQ_ID_VAL_OP, sizeof (OpCode));
}

// SUPPRESS_IF opening a scope; its expression follows.
VOID AddSuppressIf (HiiOpCodeBuffer *Buffer) {
  UINT8 OpCode[sizeof (EFI_IFR_OP_HEADER)] = {};
  HiiAppendOpCode (Buffer, OpCode, EFI_IFR_SUPPRESS_IF_OP, sizeof (OpCode), 0, 1);
}

VOID AddPlain (HiiOpCodeBuffer *Buffer, UINT8 Op) {
  UINT8 OpCode[sizeof (EFI_IFR_OP_HEADER)] = {};
  HiiAppendPlainOpCode (Buffer, OpCode, Op, sizeof (OpCode));
}

UINT8 *BuildFormsPackage () {
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == nullptr) {
    return nullptr;
  }
  HiiAddFormSetOpCode (Buffer, &gIp4Config2FormSetGuid, STR_IP4_CONFIG2_FORM_TITLE, STR_IP4_CONFIG2_FORM_HELP,
                       &kPlatformSetupClassGuid, 1);
  AddClassOpCode (Buffer, IFR_EXTENSION_OP_CLASS, kFormClassNetwork);
  AddClassOpCode (Buffer, IFR_EXTENSION_OP_SUBCLASS, kFormSubClassGeneral);
  HiiAddDefaultStoreOpCode (Buffer, 0, EFI_HII_DEFAULT_CLASS_STANDARD);
  HiiAddDefaultStoreOpCode (Buffer, 0, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  AddVarstore (Buffer);

  HiiAddFormOpCode (Buffer, kIp4FormId, STR_IP4_FORM_NAME);
  HiiAddCheckBoxOpCode (Buffer, kIp4QuestionConfigured, kIp4FormVarstoreId, offsetof (IP4_CONFIG2_IFR_NVDATA, Configured),
                        STR_IP4_CONFIGURED, STR_IP4_CONFIGURED_HELP, EFI_IFR_FLAG_CALLBACK, 0);
  // "Enable DHCP" once the interface is configured.
  AddSuppressIf (Buffer);
  AddEqIdVal (Buffer, kIp4QuestionConfigured, 0);
  HiiAddCheckBoxOpCode (Buffer, kIp4QuestionDhcp, kIp4FormVarstoreId, offsetof (IP4_CONFIG2_IFR_NVDATA, DhcpEnabled),
                        STR_IP4_ENABLE_DHCP, STR_IP4_CONFIGURED_HELP, EFI_IFR_FLAG_CALLBACK, 0);
  HiiAddEndOpCode (Buffer);
  // The static fields: configured and no DHCP.
  AddSuppressIf (Buffer);
  AddEqIdVal (Buffer, kIp4QuestionConfigured, 0);
  AddEqIdVal (Buffer, kIp4QuestionDhcp, 1);
  AddPlain (Buffer, EFI_IFR_OR_OP);
  constexpr struct {
    EFI_QUESTION_ID Question;
    UINT16          Offset;
    EFI_STRING_ID   Prompt;
    EFI_STRING_ID   Help;
    UINT8           MaxChars;
  } Fields[] = {
    { kIp4QuestionAddress, offsetof (IP4_CONFIG2_IFR_NVDATA, StationAddress), STR_IP4_LOCAL_IP_ADDRESS,
      STR_IP4_LOCAL_IP_ADDRESS_HELP, 15 },
    { kIp4QuestionMask, offsetof (IP4_CONFIG2_IFR_NVDATA, SubnetMask), STR_IP4_LOCAL_MASK, STR_IP4_LOCAL_MASK_HELP, 15 },
    { kIp4QuestionGateway, offsetof (IP4_CONFIG2_IFR_NVDATA, GatewayAddress), STR_IP4_LOCAL_GATEWAY,
      STR_IP4_LOCAL_GATEWAY_HELP, 15 },
    { kIp4QuestionDns, offsetof (IP4_CONFIG2_IFR_NVDATA, DnsAddress), STR_IP4_LOCAL_DNS, STR_IP4_LOCAL_DNS_HELP, 255 },
  };
  for (const auto &Field : Fields) {
    HiiAddStringOpCode (Buffer, Field.Question, kIp4FormVarstoreId, Field.Offset, Field.Prompt, Field.Help,
                        EFI_IFR_FLAG_CALLBACK, 0, 7, Field.MaxChars);
  }
  HiiAddEndOpCode (Buffer);
  HiiAddSubtitleOpCode (Buffer, STR_IP4_NULL, 0);
  HiiAddActionOpCode (Buffer, kIp4QuestionSave, STR_SAVE_AND_EXIT, STR_SAVE_AND_EXIT);
  HiiAddEndOpCode (Buffer);   // the form
  HiiAddEndOpCode (Buffer);   // the form set
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

// ---- The storage -------------------------------------------------------------------------------

// DnsAddress: the addresses separated by single blanks, as many whole ones as fit.
VOID DnsToText (const EFI_IPv4_ADDRESS *Dns, UINTN Count, CHAR16 *Text) {
  UINTN Used = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 One[kIp4AddressTextChars];
    Ip4AddressToText (Dns[Index], One);
    UINTN Length = StrLen (One) + (Used != 0 ? 1 : 0);
    if (Used + Length >= kIp4DnsTextChars) {
      break;
    }
    if (Used != 0) {
      Text[Used++] = u' ';
    }
    CopyMem (Text + Used, One, StrLen (One) * sizeof (CHAR16));
    Used += StrLen (One);
  }
  Text[Used] = 0;
}

// The storage as the interface is now.
VOID FillStorage (Ip4Config2Record *Record, IP4_CONFIG2_IFR_NVDATA *Storage) {
  ZeroMem (Storage, sizeof (*Storage));
  Ip4Service *Service = Ip4ServiceFromConfig (Record);
  Storage->Configured = Service->DefaultInterface != nullptr && Service->DefaultInterface->Configured ? 1 : 0;
  if (Storage->Configured == 0) {
    return;
  }
  EFI_IP4_CONFIG2_PROTOCOL *Config = &Record->Protocol;
  EFI_IP4_CONFIG2_POLICY    Policy = Ip4Config2PolicyStatic;
  UINTN                     Size   = sizeof (Policy);
  if (EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypePolicy, &Size, &Policy))) {
    return;
  }
  if (Policy == Ip4Config2PolicyDhcp) {
    Storage->DhcpEnabled = 1;
    return;
  }
  Size = 0;
  if (Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return;
  }
  auto *Info = (EFI_IP4_CONFIG2_INTERFACE_INFO *)AllocateZeroPool (Size);
  if (Info == nullptr) {
    return;
  }
  SCOPE_GUARD FreeInfo ([Info] { FreePool (Info); });
  if (EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info))) {
    return;
  }
  // Exactly one gateway: none or several leave the fields empty.
  EFI_IPv4_ADDRESS Gateway = {};
  Size = sizeof (Gateway);
  if (EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeGateway, &Size, &Gateway))) {
    return;
  }
  EFI_IPv4_ADDRESS *Dns      = nullptr;
  UINTN             DnsSize  = 0;
  EFI_STATUS        Status   = Config->GetData (Config, Ip4Config2DataTypeDnsServer, &DnsSize, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Dns = (EFI_IPv4_ADDRESS *)AllocateZeroPool (DnsSize);
    if (Dns == nullptr) {
      return;
    }
    Status = Config->GetData (Config, Ip4Config2DataTypeDnsServer, &DnsSize, Dns);
  } else if (Status == EFI_NOT_FOUND) {
    Status = EFI_SUCCESS;
  }
  SCOPE_GUARD FreeDns ([Dns] { FreePool (Dns); });
  if (EFI_ERROR (Status)) {
    return;
  }
  Ip4AddressToText (Info->StationAddress, Storage->StationAddress);
  Ip4AddressToText (Info->SubnetMask, Storage->SubnetMask);
  Ip4AddressToText (Gateway, Storage->GatewayAddress);
  DnsToText (Dns, Dns != nullptr ? DnsSize / sizeof (EFI_IPv4_ADDRESS) : 0, Storage->DnsAddress);
}

// A configuration string (header and blocks) into a storage.
EFI_STATUS StorageFromConfig (const CHAR16 *Configuration, IP4_CONFIG2_IFR_NVDATA *Storage, EFI_STRING *Progress) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = ConfigRouting ();
  if (Routing == nullptr) {
    return EFI_UNSUPPORTED;
  }
  ZeroMem (Storage, sizeof (*Storage));
  UINTN      Size  = sizeof (*Storage);
  EFI_STRING Local = nullptr;
  return Routing->ConfigToBlock (Routing, Configuration, (UINT8 *)Storage, &Size, Progress != nullptr ? Progress : &Local);
}

// The browser's uncommitted storage of the form being shown.
EFI_STATUS StorageFromBrowser (IP4_CONFIG2_IFR_NVDATA *Storage) {
  CHAR16 *Results = HiiSyncBrowserData (nullptr);
  if (Results == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Config = EfiLibCatFormat (nullptr, u"%s&%s", kDummyHeader, Results);
  FreePool (Results);
  if (Config == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = StorageFromConfig (Config, Storage, nullptr);
  FreePool (Config);
  return EFI_ERROR (Status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// ---- The configuration access ----------------------------------------------------------------------

EFI_STATUS EFIAPI ExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                 EFI_STRING *Progress, EFI_STRING *Results) {
  if (This == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Request);
  if (Request != nullptr && !HiiConfigHeaderMatches (Request)) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = ConfigRouting ();
  if (Routing == nullptr) {
    return EFI_UNSUPPORTED;
  }
  Ip4Config2Record *Record = RecordOfAccess (This);
  ForgetApplied (&Record->Form);
  auto *Storage = (IP4_CONFIG2_IFR_NVDATA *)AllocateZeroPool (sizeof (IP4_CONFIG2_IFR_NVDATA));
  if (Storage == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD FreeStorage ([Storage] { FreePool (Storage); });
  FillStorage (Record, Storage);

  CHAR16       *Built     = nullptr;
  const CHAR16 *Effective = Request;
  BOOLEAN       HasOffset = Request != nullptr && StrStr (Request, u"OFFSET") != nullptr;
  if (!HasOffset) {
    CHAR16 *Header = HiiBuildVarstoreConfigHeader (Record->Form.ChildHandle);
    if (Header == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Built = EfiLibCatFormat (nullptr, u"%s&OFFSET=0&WIDTH=%016LX", Header, (UINT64)sizeof (IP4_CONFIG2_IFR_NVDATA));
    FreePool (Header);
    if (Built == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Effective = Built;
  }
  EFI_STATUS Status = Routing->BlockToConfig (Routing, Effective, (UINT8 *)Storage, sizeof (*Storage), Results, Progress);
  FreePool (Built);
  if (Request == nullptr) {
    *Progress = nullptr;
  } else if (!HasOffset) {
    *Progress = const_cast<EFI_STRING> (Request + StrLen (Request));
  }
  return Status;
}

EFI_STATUS EFIAPI RouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                               EFI_STRING *Progress) {
  if (This == nullptr || Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING> (Configuration);
  if (!HiiConfigHeaderMatches (Configuration)) {
    return EFI_NOT_FOUND;
  }
  auto *Storage = (IP4_CONFIG2_IFR_NVDATA *)AllocateZeroPool (sizeof (IP4_CONFIG2_IFR_NVDATA));
  if (Storage == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD FreeStorage ([Storage] { FreePool (Storage); });
  EFI_STATUS Status = StorageFromConfig (Configuration, Storage, Progress);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Ip4Config2Record *Record  = RecordOfAccess (This);
  BOOLEAN           Applied = Record->Form.Applied != nullptr &&
                              CompareMem (Record->Form.Applied, Storage, sizeof (*Storage)) == 0;
  ForgetApplied (&Record->Form);
  // Applying a DHCP policy twice would start its DHCP again.
  return Applied ? EFI_SUCCESS : Ip4ApplyFormSettings (Storage, Record);
}

// The check of one field as the user leaves it.
EFI_STATUS CheckField (EFI_QUESTION_ID Question, const IP4_CONFIG2_IFR_NVDATA &Storage, Ip4Config2Record *Record) {
  CHAR16           Text[kIp4AddressTextChars + 1];
  EFI_IPv4_ADDRESS Address = {};
  switch (Question) {
    case kIp4QuestionAddress: {
      Ip4FieldText (Storage.StationAddress, Text);
      UINT32 Host = EFI_ERROR (Ip4TextToAddress (Text, &Address)) ? 0 : Ip4FromEfi (Address);
      if (Host == 0 || Host == IP4_ALLONE_ADDRESS) {
        Ip4FormPopUp (Record, STR_IP4_INVALID_ADDRESS);
        return EFI_INVALID_PARAMETER;
      }
      return EFI_SUCCESS;
    }
    case kIp4QuestionMask:
      Ip4FieldText (Storage.SubnetMask, Text);
      if (EFI_ERROR (Ip4TextToAddress (Text, &Address)) ||
          (Ip4FromEfi (Address) != 0 && Ip4MaskPrefixLength (Address) == 0)) {
        Ip4FormPopUp (Record, STR_IP4_INVALID_MASK);
        return EFI_INVALID_PARAMETER;
      }
      return EFI_SUCCESS;
    case kIp4QuestionGateway:
      Ip4FieldText (Storage.GatewayAddress, Text);
      if (EFI_ERROR (Ip4TextToAddress (Text, &Address)) || Ip4FromEfi (Address) == IP4_ALLONE_ADDRESS) {
        Ip4FormPopUp (Record, STR_IP4_INVALID_GATEWAY);
        return EFI_INVALID_PARAMETER;
      }
      return EFI_SUCCESS;
    case kIp4QuestionDns: {
      CHAR16 Dns[kIp4DnsTextChars + 1];
      Ip4FieldText (Storage.DnsAddress, Dns);
      EFI_IPv4_ADDRESS *List  = nullptr;
      UINTN             Count = 0;
      EFI_STATUS        Status = Ip4TextToAddressList (Dns, &List, &Count);
      if (EFI_ERROR (Status)) {
        Ip4FormPopUp (Record, STR_IP4_INVALID_DNS);
        return Status;
      }
      for (UINTN Index = 0; Index < Count && !EFI_ERROR (Status); Index++) {
        UINT32 Host = Ip4FromEfi (List[Index]);
        if (Host == 0 || Host == IP4_ALLONE_ADDRESS) {
          Ip4FormPopUp (Record, STR_IP4_INVALID_DNS);
          Status = EFI_INVALID_PARAMETER;
        }
      }
      FreePool (List);
      return Status;
    }
    default:
      return EFI_SUCCESS;
  }
}

EFI_STATUS EFIAPI Callback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                            EFI_QUESTION_ID QuestionId, UINT8, EFI_IFR_TYPE_VALUE *,
                            EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  Ip4Config2Record *Record = RecordOfAccess (This);
  auto *Storage = (IP4_CONFIG2_IFR_NVDATA *)AllocateZeroPool (sizeof (IP4_CONFIG2_IFR_NVDATA));
  if (Storage == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD FreeStorage ([Storage] { FreePool (Storage); });
  if (EFI_ERROR (StorageFromBrowser (Storage))) {
    return EFI_NOT_FOUND;
  }
  if (QuestionId != kIp4QuestionSave) {
    return CheckField (QuestionId, *Storage, Record);
  }
  if (ActionRequest == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ForgetApplied (&Record->Form);
  EFI_STATUS Status = Ip4ApplyFormSettings (Storage, Record);
  // Submit (and leave) only what was applied: a refused setting keeps the user on the form.
  if (!EFI_ERROR (Status)) {
    *ActionRequest        = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
    Record->Form.Applied  = Storage;
    FreeStorage.Dismiss ();
  } else {
    DEBUG ((DEBUG_WARN, "Ip4: the form's settings of %s were not applied: %r\n",
            Ip4ServiceFromConfig (Record)->MacText, Status));
  }
  return Status;
}

constexpr EFI_HII_CONFIG_ACCESS_PROTOCOL mIp4ConfigAccess = {
  .ExtractConfig = ExtractConfig,
  .RouteConfig   = RouteConfig,
  .Callback      = Callback,
};

// Form-set help "<help> (MAC:<MAC text>)" and string 5 "MAC:<MAC text>".
EFI_STATUS StoreMacStrings (Ip4FormContext *Form, const CHAR16 *MacText) {
  CHAR16 *OldHelp = HiiFetchString (Form->HiiHandle, STR_IP4_CONFIG2_FORM_HELP);
  if (OldHelp == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR16 Text[kHelpTextChars];
  UnicodeFormatPrint (Text, sizeof (Text), u"%s (MAC:%s)", OldHelp, MacText);
  FreePool (OldHelp);
  if (HiiStoreString (Form->HiiHandle, STR_IP4_CONFIG2_FORM_HELP, Text) == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  UnicodeFormatPrint (Text, sizeof (Text), u"MAC:%s", MacText);
  if (HiiStoreString (Form->HiiHandle, STR_IP4_MAC_TEXT, Text) == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

}   // namespace

EFI_STATUS
Ip4FormInstall (Ip4Config2Record *Record)
{
  Ip4Service     *Service = Ip4ServiceFromConfig (Record);
  Ip4FormContext *Form    = &Record->Form;
  Form->Signature    = Ip4FormContext::SIGNATURE;
  Form->ConfigAccess = mIp4ConfigAccess;

  EFI_DEVICE_PATH_PROTOCOL *ParentPath = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol (Service->Controller, &gEfiDevicePathProtocolGuid, (VOID **)&ParentPath);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  IP4_FORM_DEVICE_PATH_NODE Node = {};
  Node.Header = { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (Node), 0 } };
  CopyGuid (&Node.Guid, &gIp4Config2VendorGuid);
  Form->VendorDevicePath = AppendDevicePathNode (ParentPath, &Node.Header);
  if (Form->VendorDevicePath == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD Undo ([Record] { Ip4FormRemove (Record); });
  Status = gBS->InstallMultipleProtocolInterfaces (&Form->ChildHandle, &gEfiDevicePathProtocolGuid, Form->VendorDevicePath,
                                                   &gEfiHiiConfigAccessProtocolGuid, &Form->ConfigAccess, nullptr);
  if (EFI_ERROR (Status)) {
    Form->ChildHandle = nullptr;
    return Status;
  }
  VOID *Binding = nullptr;
  Status = gBS->OpenProtocol (Service->Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, &Binding,
                              Service->Image, Form->ChildHandle, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINT8 *Forms = BuildFormsPackage ();
  if (Forms == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Form->HiiHandle = HiiAddPackageList (&gIp4Config2FormSetGuid, Form->ChildHandle, Forms, Ip4ConfigStrings);
  FreePool (Forms);
  if (Form->HiiHandle == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = StoreMacStrings (Form, Service->MacText);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Undo.Dismiss ();
  return EFI_SUCCESS;
}

VOID
Ip4FormRemove (Ip4Config2Record *Record)
{
  Ip4Service      *Service  = Ip4ServiceFromConfig (Record);
  Ip4FormContext  *Form     = &Record->Form;
  Ip4FormSettings *Settings = &Record->FormSettings;
  if (Form->ChildHandle != nullptr) {
    gBS->CloseProtocol (Service->Controller, &gEfiManagedNetworkServiceBindingProtocolGuid, Service->Image,
                        Form->ChildHandle);
    gBS->UninstallMultipleProtocolInterfaces (Form->ChildHandle, &gEfiDevicePathProtocolGuid, Form->VendorDevicePath,
                                              &gEfiHiiConfigAccessProtocolGuid, &Form->ConfigAccess, nullptr);
    Form->ChildHandle = nullptr;
  }
  if (Form->VendorDevicePath != nullptr) {
    FreePool (Form->VendorDevicePath);
    Form->VendorDevicePath = nullptr;
  }
  if (Form->HiiHandle != nullptr) {
    HiiRemovePackageList (Form->HiiHandle);
    Form->HiiHandle = nullptr;
  }
  ForgetApplied (Form);
  FreePool (Settings->ManualAddress);
  FreePool (Settings->GatewayAddress);
  FreePool (Settings->DnsAddress);
  *Settings = {};
}

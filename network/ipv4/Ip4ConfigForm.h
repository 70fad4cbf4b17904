// The "IPv4 Network Configuration" form of one interface: its browser storage, its handle with
// the vendor device path and configuration access, and the text conversions of its fields.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/Ip4Config2.h>

struct Ip4Config2Record;

// 9B942747-154E-4D29-A436-BF7100C8B53B: the form set, its package list and its varstore.
inline EFI_GUID gIp4Config2FormSetGuid = { 0x9B942747, 0x154E, 0x4D29, { 0xA4, 0x36, 0xBF, 0x71, 0x00, 0xC8, 0xB5, 0x3B } };
// 9FB1A1F3-3B71-4324-B39A-745CBB015FFF: the vendor node appended to the controller's path.
inline EFI_GUID gIp4Config2VendorGuid = { 0x9FB1A1F3, 0x3B71, 0x4324, { 0xB3, 0x9A, 0x74, 0x5C, 0xBB, 0x01, 0x5F, 0xFF } };

constexpr CHAR16          kIp4FormVarstoreName[] = u"IP4_CONFIG2_IFR_NVDATA";
constexpr EFI_VARSTORE_ID kIp4FormVarstoreId     = 1;
constexpr EFI_FORM_ID     kIp4FormId             = 1;

constexpr UINTN kIp4AddressTextChars = 16;
constexpr UINTN kIp4DnsTextChars     = 255;

#pragma pack(push, 1)
struct IP4_CONFIG2_IFR_NVDATA {
  UINT8   Configured;                               // 0: checkbox
  UINT8   DhcpEnabled;                              // 1: checkbox
  CHAR16  StationAddress[kIp4AddressTextChars];     // 2
  CHAR16  SubnetMask[kIp4AddressTextChars];         // 34
  CHAR16  GatewayAddress[kIp4AddressTextChars];     // 66
  CHAR16  DnsAddress[kIp4DnsTextChars];             // 98
};
#pragma pack(pop)
static_assert (sizeof (IP4_CONFIG2_IFR_NVDATA) == 608);
static_assert (offsetof (IP4_CONFIG2_IFR_NVDATA, Configured) == 0 && offsetof (IP4_CONFIG2_IFR_NVDATA, DhcpEnabled) == 1);
static_assert (offsetof (IP4_CONFIG2_IFR_NVDATA, StationAddress) == 2 && offsetof (IP4_CONFIG2_IFR_NVDATA, SubnetMask) == 34);
static_assert (offsetof (IP4_CONFIG2_IFR_NVDATA, GatewayAddress) == 66 && offsetof (IP4_CONFIG2_IFR_NVDATA, DnsAddress) == 98);

// The question ids of the form.
enum : EFI_QUESTION_ID {
  kIp4QuestionConfigured = 0x0100,
  kIp4QuestionDhcp       = 0x0101,
  kIp4QuestionAddress    = 0x0102,
  kIp4QuestionMask       = 0x0103,
  kIp4QuestionGateway    = 0x0104,
  kIp4QuestionDns        = 0x0105,
  kIp4QuestionSave       = 0x0106,
};

#pragma pack(push, 1)
struct IP4_FORM_DEVICE_PATH_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;   // 0: type 1, sub-type 4, length 20
  EFI_GUID                 Guid;     // 4
};
#pragma pack(pop)
static_assert (sizeof (IP4_FORM_DEVICE_PATH_NODE) == 20 && offsetof (IP4_FORM_DEVICE_PATH_NODE, Guid) == 4);

// The form's handle and package list, embedded in the interface's configuration record.
struct Ip4FormContext {
  static constexpr UINT32 SIGNATURE = SIGNATURE_32 ('I', 'F', 'C', 'I');
  UINT32                          Signature;
  EFI_HANDLE                      ChildHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL  ConfigAccess;
  EFI_DEVICE_PATH_PROTOCOL       *VendorDevicePath;
  EFI_HII_HANDLE                  HiiHandle;
  // What "Save Changes and Exit" applied: the browser's submit that follows hands the same
  // storage to RouteConfig, which then applies nothing again.
  IP4_CONFIG2_IFR_NVDATA         *Applied;
};

// The values the form applied last.
struct Ip4FormSettings {
  EFI_IP4_CONFIG2_POLICY           Policy;
  EFI_IP4_CONFIG2_MANUAL_ADDRESS  *ManualAddress;
  UINTN                            ManualAddressCount;
  EFI_IPv4_ADDRESS                *GatewayAddress;
  UINTN                            GatewayAddressCount;
  EFI_IPv4_ADDRESS                *DnsAddress;
  UINTN                            DnsAddressCount;
};

// Publishes the form of Record's interface; on failure nothing of it stays.
EFI_STATUS Ip4FormInstall (Ip4Config2Record *Record);
// Takes the form down again (what exists of it).
VOID       Ip4FormRemove (Ip4Config2Record *Record);

// Dotted-decimal text to an address (network order): four parts of digits, each below 256, an
// empty part counting as 0, one trailing '.' accepted. EFI_INVALID_PARAMETER otherwise.
EFI_STATUS Ip4TextToAddress (const CHAR16 *Text, EFI_IPv4_ADDRESS *Address);
// Addresses separated by runs of blanks, in new pool memory (*List NULL for none). An empty or
// NULL text gives none; any piece that is no address gives EFI_INVALID_PARAMETER.
EFI_STATUS Ip4TextToAddressList (const CHAR16 *Text, EFI_IPv4_ADDRESS **List, UINTN *Count);
// The leading one bits of a contiguous mask (network order); 0 for a non-contiguous one.
UINTN      Ip4MaskPrefixLength (const EFI_IPv4_ADDRESS &Mask);
// "%d.%d.%d.%d" into Text (at least 16 characters).
VOID       Ip4AddressToText (const EFI_IPv4_ADDRESS &Address, CHAR16 *Text);

// A text field's content, ended within its field.
template <UINTN Chars>
inline VOID Ip4FieldText (const CHAR16 (&Field)[Chars], CHAR16 (&Text)[Chars + 1]) {
  for (UINTN Index = 0; Index < Chars; Index++) {
    Text[Index] = Field[Index];
  }
  Text[Chars] = 0;
}

// The centred validation popup (light grey on blue) with Message, waiting for a key; on the
// debug log only when the form has no strings.
VOID       Ip4FormPopUp (Ip4Config2Record *Record, EFI_STRING_ID Message);

// Checks a submitted storage and applies it through the interface's configuration protocol.
// A field that fails its check shows its popup and gives EFI_INVALID_PARAMETER, nothing applied.
EFI_STATUS Ip4ApplyFormSettings (const IP4_CONFIG2_IFR_NVDATA *Storage, Ip4Config2Record *Record);

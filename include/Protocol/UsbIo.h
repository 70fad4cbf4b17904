// USB I/O protocol (UEFI specification 17.2.4): the slots in order; the descriptor getters are
// typed, the transfer slots are kept as opaque routine pointers until something uses them.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiUsbIoProtocolGuid = { 0x2B2F68D6, 0x0CD2, 0x44CF, { 0x8E, 0x8B, 0xBB, 0xA2, 0x0B, 0x1B, 0x5B, 0x75 } };

#pragma pack(push, 1)
typedef struct {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
} EFI_USB_INTERFACE_DESCRIPTOR;
#pragma pack(pop)

static_assert (sizeof (EFI_USB_INTERFACE_DESCRIPTOR) == 9);

// Interface class and the mass-storage subclasses.
constexpr UINT8 USB_MASS_STORE_CLASS    = 0x08;
constexpr UINT8 USB_MASS_STORE_RBC      = 0x01;
constexpr UINT8 USB_MASS_STORE_8020I    = 0x02;
constexpr UINT8 USB_MASS_STORE_QIC      = 0x03;
constexpr UINT8 USB_MASS_STORE_UFI      = 0x04;
constexpr UINT8 USB_MASS_STORE_8070I    = 0x05;
constexpr UINT8 USB_MASS_STORE_SCSI     = 0x06;

struct EFI_USB_IO_PROTOCOL;

typedef EFI_STATUS (EFIAPI *EFI_USB_IO_GET_INTERFACE_DESCRIPTOR) (EFI_USB_IO_PROTOCOL *This,
                                                                  EFI_USB_INTERFACE_DESCRIPTOR *InterfaceDescriptor);
typedef EFI_STATUS (EFIAPI *EFI_USB_IO_OPAQUE_ROUTINE) ();

struct EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_OPAQUE_ROUTINE            UsbControlTransfer;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbBulkTransfer;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbAsyncInterruptTransfer;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbSyncInterruptTransfer;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbIsochronousTransfer;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbAsyncIsochronousTransfer;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbGetDeviceDescriptor;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbGetConfigDescriptor;
  EFI_USB_IO_GET_INTERFACE_DESCRIPTOR  UsbGetInterfaceDescriptor;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbGetEndpointDescriptor;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbGetStringDescriptor;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbGetSupportedLanguages;
  EFI_USB_IO_OPAQUE_ROUTINE            UsbPortReset;
};

static_assert (offsetof (EFI_USB_IO_PROTOCOL, UsbGetInterfaceDescriptor) == 8 * sizeof (VOID *) &&
               sizeof (EFI_USB_IO_PROTOCOL) == 13 * sizeof (VOID *));

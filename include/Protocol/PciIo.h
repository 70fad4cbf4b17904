// PCI I/O protocol (UEFI specification 14.4): configuration-space access of one PCI function.
#pragma once

#include <Uefi/UefiSpec.h>

// Reads and writes the configuration registers of one PCI function and reports where that function
// sits. A driver opens the protocol on a controller's handle, calls Pci.Read or Pci.Write with a
// width, offset and count, and GetLocation for segment, bus, device and function.
inline EFI_GUID gEfiPciIoProtocolGuid = { 0x4CF5B200, 0x68B8, 0x4CA5, { 0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A } };

typedef enum {
  EfiPciIoWidthUint8,
  EfiPciIoWidthUint16,
  EfiPciIoWidthUint32,
  EfiPciIoWidthUint64,
  // Fifo widths advance the buffer while the device address stays put.
  EfiPciIoWidthFifoUint8,
  EfiPciIoWidthFifoUint16,
  EfiPciIoWidthFifoUint32,
  EfiPciIoWidthFifoUint64,
  // Fill widths do the reverse: the address advances and one buffer element is repeated.
  EfiPciIoWidthFillUint8,
  EfiPciIoWidthFillUint16,
  EfiPciIoWidthFillUint32,
  EfiPciIoWidthFillUint64,
  EfiPciIoWidthMaximum
} EFI_PCI_IO_PROTOCOL_WIDTH;

struct EFI_PCI_IO_PROTOCOL;

// Count is in elements of Width, not bytes. Offset 0x09 with EfiPciIoWidthUint8 and Count 3 reads
// the class code; a USB controller then has Buffer[1] == 0x03 and Buffer[2] == 0x0C.
typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG) (EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                         UINT32 Offset, UINTN Count, VOID *Buffer);

typedef struct {
  EFI_PCI_IO_PROTOCOL_CONFIG  Read;
  EFI_PCI_IO_PROTOCOL_CONFIG  Write;
} EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS;

typedef EFI_STATUS (EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION) (EFI_PCI_IO_PROTOCOL *This, UINTN *SegmentNumber,
                                                               UINTN *BusNumber, UINTN *DeviceNumber,
                                                               UINTN *FunctionNumber);

// PCI configuration header offsets.
#define PCI_CLASSCODE_OFFSET  0x09   // programming interface, sub-class, base class
#define PCI_CLASS_SERIAL      0x0C
#define PCI_CLASS_SERIAL_USB  0x03

// Members this tree does not call are kept as untyped slots of the same size.
struct EFI_PCI_IO_PROTOCOL {
  VOID                               *PollMem;
  VOID                               *PollIo;
  // Two slots, standing for a read and write pair like Pci.
  VOID                               *Mem[2];
  VOID                               *Io[2];
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS   Pci;
  VOID                               *CopyMem;
  VOID                               *Map;
  VOID                               *Unmap;
  VOID                               *AllocateBuffer;
  VOID                               *FreeBuffer;
  VOID                               *Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION    GetLocation;
  VOID                               *Attributes;
  VOID                               *GetBarAttributes;
  VOID                               *SetBarAttributes;
  UINT64                              RomSize;
  VOID                               *RomImage;
};

// Before Pci lie PollMem, PollIo, Mem[2] and Io[2], six slots; Pci's two and ten more make 18
// before RomSize.
static_assert (offsetof (EFI_PCI_IO_PROTOCOL, Pci) == 6 * sizeof (VOID *) &&
               offsetof (EFI_PCI_IO_PROTOCOL, RomSize) == 18 * sizeof (VOID *));

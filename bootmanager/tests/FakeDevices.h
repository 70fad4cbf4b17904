// Devices the boot manager tests make on the fly: a handle with a device path and whichever of
// block I/O, USB I/O, disk information, load file and NVM Express pass-through the test gives it.
#pragma once

#include "BmTestSupport.h"

#include <Protocol/BlockIo.h>
#include <Protocol/DiskInfo.h>
#include <Protocol/LoadFile.h>
#include <Protocol/NvmExpressPassthru.h>
#include <Protocol/UsbIo.h>

#include <functional>
#include <map>
#include <string>

namespace bmtest {

using LOAD_FILE_HANDLER = std::function<EFI_STATUS (const EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN BootPolicy,
                                                    UINTN *BufferSize, VOID *Buffer)>;

struct FAKE_DEVICE {
  EFI_HANDLE Handle = nullptr;
  BYTES      Path;

  EFI_BLOCK_IO_PROTOCOL BlockIo = {};
  EFI_BLOCK_IO_MEDIA    Media   = {};
  UINTN                 BlockReads = 0;

  EFI_USB_IO_PROTOCOL                UsbIo     = {};
  EFI_USB_DEVICE_DESCRIPTOR          UsbDevice = {};
  EFI_USB_INTERFACE_DESCRIPTOR       UsbInterface = {};
  std::vector<UINT16>                UsbLanguages = { 0x0409 };
  std::map<std::pair<UINT16, UINT8>, std::u16string> UsbStrings;   // (language, index) -> text

  EFI_DISK_INFO_PROTOCOL DiskInfo = {};
  BYTES                  DiskData;   // identify or inquiry bytes

  EFI_LOAD_FILE_PROTOCOL LoadFile = {};
  LOAD_FILE_HANDLER      LoadFileHandler;

  EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL NvmePassThru = {};
  EFI_NVM_EXPRESS_PASS_THRU_MODE     NvmeMode     = {};
  BYTES                              NvmeIdentify;
  EFI_NVM_EXPRESS_COMMAND            LastNvmeCommand = {};
  UINT64                             LastNvmeTimeout = 0;

  FAKE_DEVICE *WithBlockIo (BOOLEAN Removable, BOOLEAN LogicalPartition = FALSE);
  // Manufacturer, product and serial-number strings (an empty text: no string of that index).
  FAKE_DEVICE *WithUsb (UINT16 Vendor, UINT16 Product, const std::u16string &Manufacturer,
                        const std::u16string &ProductName, const std::u16string &Serial, UINT8 DeviceClass = 0,
                        UINT8 InterfaceClass = 8, UINT8 InterfaceSubClass = 6, UINT8 InterfaceProtocol = 0x50);
  FAKE_DEVICE *WithDiskInfo (const EFI_GUID &Interface, const BYTES &Data);
  FAKE_DEVICE *WithLoadFile (LOAD_FILE_HANDLER Handler);
  FAKE_DEVICE *WithNvme (const BYTES &Identify);
  FAKE_DEVICE *WithProtocol (EFI_GUID *Guid, VOID *Interface);
};

// A new handle with the device path of Text. The device lives until the machine stops.
FAKE_DEVICE *AddDevice (const std::u16string &Text);
// Called by StopMachine.
void FakeDevicesForget ();

// ATA identify data with Model (40 characters) and Serial (20 characters) in their words, each
// word's two bytes swapped as the device sends them.
BYTES AtaIdentify (const std::string &Model, const std::string &Serial);

}  // namespace bmtest

// The boot manager tests' fake devices.
#include "FakeDevices.h"

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace bmtest {

namespace {

// Answers protocol calls from plain data that a test puts into a FAKE_DEVICE. AddDevice makes the
// handle, and the With... methods fill the protocol structures inside the device and install their
// addresses on that handle. A call comes back with just the address of such a structure, from
// which DeviceOf finds the owner. This list owns the devices; it holds pointers, so a device keeps
// its address while the list grows, as the installed interfaces require. After FakeDevicesForget
// those addresses are dead.
std::vector<std::unique_ptr<FAKE_DEVICE>> mDevices;

// Compares the address of the chosen member in each device with the interface pointer. The member
// pointer picks the protocol, so one search serves them all, but only for the embedded structure
// and not for a copy of it.
template <typename Member>
FAKE_DEVICE *
DeviceOf (const void *Interface, Member FAKE_DEVICE::*Field)
{
  for (const std::unique_ptr<FAKE_DEVICE> &Device : mDevices) {
    if (&((*Device).*Field) == Interface) {
      return Device.get ();
    }
  }
  ADD_FAILURE () << "a protocol call on an interface no fake device has";
  return nullptr;
}

// Zeros for whatever block is asked; MediaId and Lba are ignored. The count tells a test whether
// the media was read.
EFI_STATUS EFIAPI
FakeReadBlocks (EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN BufferSize, VOID *Buffer)
{
  FAKE_DEVICE *Device = DeviceOf (This, &FAKE_DEVICE::BlockIo);
  Device->BlockReads++;
  memset (Buffer, 0, BufferSize);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetDeviceDescriptor (EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_DESCRIPTOR *Descriptor)
{
  *Descriptor = DeviceOf (This, &FAKE_DEVICE::UsbIo)->UsbDevice;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetInterfaceDescriptor (EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Descriptor)
{
  *Descriptor = DeviceOf (This, &FAKE_DEVICE::UsbIo)->UsbInterface;
  return EFI_SUCCESS;
}

// The text goes out as a pool copy with its NUL, because the caller of this protocol frees it: a
// text of 4 characters takes (4 + 1) * 2 = 10 bytes. On EFI_NOT_FOUND the output pointer is left
// as it was.
EFI_STATUS EFIAPI
FakeGetStringDescriptor (EFI_USB_IO_PROTOCOL *This, UINT16 Language, UINT8 Index, CHAR16 **String)
{
  FAKE_DEVICE *Device = DeviceOf (This, &FAKE_DEVICE::UsbIo);
  auto Found = Device->UsbStrings.find ({ Language, Index });
  if (Found == Device->UsbStrings.end ()) {
    return EFI_NOT_FOUND;
  }
  *String = (CHAR16 *)AllocateCopyPool ((Found->second.size () + 1) * 2, Found->second.c_str ());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetSupportedLanguages (EFI_USB_IO_PROTOCOL *This, UINT16 **Table, UINT16 *Size)
{
  // The caller borrows the device's own array and must not free it. The size is in bytes: the
  // default single language gives 2.
  FAKE_DEVICE *Device = DeviceOf (This, &FAKE_DEVICE::UsbIo);
  *Table = Device->UsbLanguages.data ();
  *Size  = (UINT16)(Device->UsbLanguages.size () * 2);
  return EFI_SUCCESS;
}

EFI_STATUS
CopyDiskData (EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size)
{
  FAKE_DEVICE *Device = DeviceOf (This, &FAKE_DEVICE::DiskInfo);
  // Too small a buffer gets the needed size and no data, so the caller can allocate and ask again.
  // With 512 bytes of DiskData, a size of 100 becomes 512.
  if (*Size < Device->DiskData.size ()) {
    *Size = (UINT32)Device->DiskData.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (Data, Device->DiskData.data (), Device->DiskData.size ());
  *Size = (UINT32)Device->DiskData.size ();
  return EFI_SUCCESS;
}

// Inquiry data exists just for the SCSI interface; FakeIdentify makes the opposite choice, so
// DiskData serves both calls.
EFI_STATUS EFIAPI
FakeInquiry (EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size)
{
  return CompareGuid (&This->Interface, &gEfiDiskInfoScsiInterfaceGuid) ? CopyDiskData (This, Data, Size)
                                                                      : EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeIdentify (EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *Size)
{
  return CompareGuid (&This->Interface, &gEfiDiskInfoScsiInterfaceGuid) ? EFI_NOT_FOUND
                                                                      : CopyDiskData (This, Data, Size);
}

EFI_STATUS EFIAPI
FakeLoadFile (EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN BootPolicy, UINTN *BufferSize,
              VOID *Buffer)
{
  return DeviceOf (This, &FAKE_DEVICE::LoadFile)->LoadFileHandler (FilePath, BootPolicy, BufferSize, Buffer);
}

EFI_STATUS EFIAPI
FakeNvmePassThru (EFI_NVM_EXPRESS_PASS_THRU_PROTOCOL *This, UINT32 NamespaceId,
                  EFI_NVM_EXPRESS_PASS_THRU_COMMAND_PACKET *Packet, EFI_EVENT Event)
{
  FAKE_DEVICE *Device = DeviceOf (This, &FAKE_DEVICE::NvmePassThru);
  // Recorded before the length check, so a test can inspect a refused command too. It is a copy
  // because the packet belongs to the caller.
  Device->LastNvmeCommand = *Packet->NvmeCmd;
  Device->LastNvmeTimeout = Packet->CommandTimeout;
  if (Packet->TransferLength < Device->NvmeIdentify.size ()) {
    return EFI_BAD_BUFFER_SIZE;
  }
  memcpy (Packet->TransferBuffer, Device->NvmeIdentify.data (), Device->NvmeIdentify.size ());
  return EFI_SUCCESS;
}

}  // namespace

FAKE_DEVICE *
AddDevice (const std::u16string &Text)
{
  mDevices.push_back (std::make_unique<FAKE_DEVICE> ());
  FAKE_DEVICE *Device = mDevices.back ().get ();
  Device->Path = PathFromText (Text);
  // Handle is still null, so this installation creates it, and the later With... calls add to it.
  // The handle keeps the address of Path's bytes, so Path must not be resized or reassigned
  // afterwards.
  EXPECT_EQ (gBS->InstallProtocolInterface (&Device->Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                            Device->Path.data ()),
             EFI_SUCCESS);
  return Device;
}

void
FakeDevicesForget ()
{
  mDevices.clear ();
}

// Returns the device so that calls can be chained. A handle takes one interface per GUID, so
// repeating a With... method on a device fails here.
FAKE_DEVICE *
FAKE_DEVICE::WithProtocol (EFI_GUID *Guid, VOID *Interface)
{
  EXPECT_EQ (gBS->InstallProtocolInterface (&Handle, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
  return this;
}

FAKE_DEVICE *
FAKE_DEVICE::WithBlockIo (BOOLEAN Removable, BOOLEAN LogicalPartition)
{
  Media.MediaId          = 1;
  Media.RemovableMedia   = Removable;
  Media.MediaPresent     = TRUE;
  Media.LogicalPartition = LogicalPartition;
  Media.BlockSize        = 512;
  Media.LastBlock        = 1023;
  BlockIo.Revision   = 0x00010000;
  BlockIo.Media      = &Media;
  BlockIo.ReadBlocks = FakeReadBlocks;
  return WithProtocol (&gEfiBlockIoProtocolGuid, &BlockIo);
}

FAKE_DEVICE *
FAKE_DEVICE::WithUsb (UINT16 Vendor, UINT16 Product, const std::u16string &Manufacturer,
                      const std::u16string &ProductName, const std::u16string &Serial, UINT8 DeviceClass,
                      UINT8 InterfaceClass, UINT8 InterfaceSubClass, UINT8 InterfaceProtocol)
{
  UsbDevice.Length          = sizeof UsbDevice;
  UsbDevice.DescriptorType  = 1;
  UsbDevice.DeviceClass     = DeviceClass;
  UsbDevice.IdVendor        = Vendor;
  UsbDevice.IdProduct       = Product;
  const std::u16string *Texts[] = { &Manufacturer, &ProductName, &Serial };
  UINT8 *Indexes[]              = { &UsbDevice.StrManufacturer, &UsbDevice.StrProduct, &UsbDevice.StrSerialNumber };
  for (UINT8 Index = 0; Index < 3; Index++) {
    if (!Texts[Index]->empty ()) {
      *Indexes[Index] = (UINT8)(Index + 1);
      // The text is stored for the languages the device has at this moment, so a test that wants
      // others must set UsbLanguages before WithUsb. The index follows the position: with an empty
      // product name the serial number still gets 3, and StrProduct stays 0, which in USB means no
      // string.
      for (UINT16 Language : UsbLanguages) {
        UsbStrings[{ Language, (UINT8)(Index + 1) }] = *Texts[Index];
      }
    }
  }
  UsbInterface.Length            = sizeof UsbInterface;
  UsbInterface.DescriptorType    = 4;
  UsbInterface.InterfaceClass    = InterfaceClass;
  UsbInterface.InterfaceSubClass = InterfaceSubClass;
  UsbInterface.InterfaceProtocol = InterfaceProtocol;
  UsbIo.UsbGetDeviceDescriptor    = FakeGetDeviceDescriptor;
  UsbIo.UsbGetInterfaceDescriptor = FakeGetInterfaceDescriptor;
  UsbIo.UsbGetStringDescriptor    = FakeGetStringDescriptor;
  UsbIo.UsbGetSupportedLanguages  = FakeGetSupportedLanguages;
  return WithProtocol (&gEfiUsbIoProtocolGuid, &UsbIo);
}

FAKE_DEVICE *
FAKE_DEVICE::WithDiskInfo (const EFI_GUID &Interface, const BYTES &Data)
{
  DiskData           = Data;
  DiskInfo.Interface = Interface;
  DiskInfo.Inquiry   = FakeInquiry;
  DiskInfo.Identify  = FakeIdentify;
  return WithProtocol (&gEfiDiskInfoProtocolGuid, &DiskInfo);
}

FAKE_DEVICE *
FAKE_DEVICE::WithLoadFile (LOAD_FILE_HANDLER Handler)
{
  LoadFileHandler   = std::move (Handler);
  LoadFile.LoadFile = FakeLoadFile;
  return WithProtocol (&gEfiLoadFileProtocolGuid, &LoadFile);
}

FAKE_DEVICE *
FAKE_DEVICE::WithNvme (const BYTES &Identify)
{
  NvmeIdentify          = Identify;
  NvmePassThru.Mode     = &NvmeMode;
  NvmePassThru.PassThru = FakeNvmePassThru;
  return WithProtocol (&gEfiNvmExpressPassThruProtocolGuid, &NvmePassThru);
}

BYTES
AtaIdentify (const std::string &Model, const std::string &Serial)
{
  BYTES Identify (512, 0);
  // Padding first and cutting afterwards gives exactly 40 characters for a text of whatever
  // length, so the loop below stays in range.
  std::string PaddedModel  = (Model + std::string (40, ' ')).substr (0, 40);
  std::string PaddedSerial = (Serial + std::string (20, ' ')).substr (0, 20);
  for (size_t Index = 0; Index < 40; Index++) {
    // The exclusive or swaps the bytes of a word: character 0 goes to byte 55 and character 1 to
    // byte 54. The model fills bytes 54 to 93, the serial number bytes 20 to 39.
    Identify[54 + (Index ^ 1)] = (UINT8)PaddedModel[Index];
  }
  for (size_t Index = 0; Index < 20; Index++) {
    Identify[20 + (Index ^ 1)] = (UINT8)PaddedSerial[Index];
  }
  return Identify;
}

}  // namespace bmtest

// Class names of PCI functions: base class, sub-class and programming interface tables.
#include "shell/commands/debug/debug1/Pci.h"

namespace {

constexpr PCI_CLASS_ENTRY mEnd = { 0, nullptr, nullptr };

// Sub-classes without named programming interfaces.
constexpr PCI_CLASS_ENTRY mPlain[] = { { 0, u"", nullptr }, mEnd };

constexpr PCI_CLASS_ENTRY mIfScsi[] = {
  { 0x00, u"Vendor specific", nullptr }, { 0x11, u"SCSI storage device, SOP target port using PQI", nullptr },
  { 0x12, u"SCSI controller, SOP target port using PQI", nullptr },
  { 0x13, u"SCSI storage device and controller, SOP target port using PQI", nullptr },
  { 0x21, u"SCSI storage device, SOP target port using NVMe", nullptr }, mEnd
};
// IDE: bits 0 and 2 set a channel's native mode, bits 1 and 3 make it switchable, bit 7 is bus mastering.
constexpr PCI_CLASS_ENTRY mIfIde[] = {
  { 0x00, u"Primary compatibility, secondary compatibility", nullptr },
  { 0x01, u"Primary native, secondary compatibility", nullptr },
  { 0x02, u"Primary compatibility (switchable), secondary compatibility", nullptr },
  { 0x03, u"Primary native (switchable), secondary compatibility", nullptr },
  { 0x04, u"Primary compatibility, secondary native", nullptr },
  { 0x05, u"Primary native, secondary native", nullptr },
  { 0x06, u"Primary compatibility (switchable), secondary native", nullptr },
  { 0x07, u"Primary native (switchable), secondary native", nullptr },
  { 0x08, u"Primary compatibility, secondary compatibility (switchable)", nullptr },
  { 0x09, u"Primary native, secondary compatibility (switchable)", nullptr },
  { 0x0A, u"Primary compatibility (switchable), secondary compatibility (switchable)", nullptr },
  { 0x0B, u"Primary native (switchable), secondary compatibility (switchable)", nullptr },
  { 0x0C, u"Primary compatibility, secondary native (switchable)", nullptr },
  { 0x0D, u"Primary native, secondary native (switchable)", nullptr },
  { 0x0E, u"Primary compatibility (switchable), secondary native (switchable)", nullptr },
  { 0x0F, u"Primary native (switchable), secondary native (switchable)", nullptr },
  { 0x80, u"Primary compatibility, secondary compatibility, bus master", nullptr },
  { 0x81, u"Primary native, secondary compatibility, bus master", nullptr },
  { 0x82, u"Primary compatibility (switchable), secondary compatibility, bus master", nullptr },
  { 0x83, u"Primary native (switchable), secondary compatibility, bus master", nullptr },
  { 0x84, u"Primary compatibility, secondary native, bus master", nullptr },
  { 0x85, u"Primary native, secondary native, bus master", nullptr },
  { 0x86, u"Primary compatibility (switchable), secondary native, bus master", nullptr },
  { 0x87, u"Primary native (switchable), secondary native, bus master", nullptr },
  { 0x88, u"Primary compatibility, secondary compatibility (switchable), bus master", nullptr },
  { 0x89, u"Primary native, secondary compatibility (switchable), bus master", nullptr },
  { 0x8A, u"Primary compatibility (switchable), secondary compatibility (switchable), bus master", nullptr },
  { 0x8B, u"Primary native (switchable), secondary compatibility (switchable), bus master", nullptr },
  { 0x8C, u"Primary compatibility, secondary native (switchable), bus master", nullptr },
  { 0x8D, u"Primary native, secondary native (switchable), bus master", nullptr },
  { 0x8E, u"Primary compatibility (switchable), secondary native (switchable), bus master", nullptr },
  { 0x8F, u"Primary native (switchable), secondary native (switchable), bus master", nullptr },
  mEnd
};
constexpr PCI_CLASS_ENTRY mIfAta[] = {
  { 0x20, u"ADMA single stepping", nullptr }, { 0x30, u"ADMA continuous operation", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfAhci[] = {
  { 0, u"Vendor specific", nullptr }, { 1, u"AHCI", nullptr }, { 2, u"Serial Storage Bus", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfSas[] = {
  { 0x00, u"Vendor specific", nullptr }, { 0x01, u"Serial Storage Bus", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfNvm[] = {
  { 1, u"NVMHCI", nullptr }, { 2, u"NVM Express", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfUfs[] = { { 0x00, u"Vendor specific", nullptr }, { 0x01, u"UFSHCI", nullptr }, mEnd };
constexpr PCI_CLASS_ENTRY mIfVga[] = { { 0, u"VGA compatible", nullptr }, { 1, u"8514 compatible", nullptr }, mEnd };
constexpr PCI_CLASS_ENTRY mIfP2P[] = {
  { 0, u"Standard", nullptr }, { 1, u"Subtractive decode", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfSemiP2P[] = {
  { 0x40, u"Primary bus towards host CPU", nullptr }, { 0x80, u"Secondary bus towards host CPU", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfAsi[] = {
  { 0x00, u"Custom interface", nullptr }, { 0x01, u"Portal interface defined by Advanced Switching", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfSerial[] = {
  { 0, u"Generic XT-compatible", nullptr }, { 1, u"16450-compatible", nullptr }, { 2, u"16550-compatible", nullptr },
  { 3, u"16650-compatible", nullptr }, { 4, u"16750-compatible", nullptr }, { 5, u"16850-compatible", nullptr },
  { 6, u"16950-compatible", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfParallel[] = {
  { 0x00, u"Parallel port", nullptr }, { 0x01, u"Bi-directional parallel port", nullptr },
  { 0x02, u"ECP 1.X compliant parallel port", nullptr }, { 0x03, u"IEEE 1284 controller", nullptr },
  { 0xFE, u"IEEE 1284 target device (not a controller)", nullptr }, mEnd
};
// AT command set modems by the UART their interface is compatible with.
constexpr PCI_CLASS_ENTRY mIfModem[] = {
  { 0x00, u"Generic modem", nullptr }, { 0x01, u"AT command set, 16450-compatible interface", nullptr },
  { 0x02, u"AT command set, 16550-compatible interface", nullptr },
  { 0x03, u"AT command set, 16650-compatible interface", nullptr },
  { 0x04, u"AT command set, 16750-compatible interface", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfPic[] = {
  { 0x00, u"Generic 8259 PIC", nullptr }, { 0x01, u"ISA PIC", nullptr }, { 0x02, u"EISA PIC", nullptr },
  { 0x10, u"IO APIC interrupt controller", nullptr }, { 0x20, u"IO(x) APIC interrupt controller", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfDma[] = {
  { 0x00, u"Generic 8237 DMA controller", nullptr }, { 0x01, u"ISA DMA controller", nullptr },
  { 0x02, u"EISA DMA controller", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfTimer[] = {
  { 0x00, u"Generic 8254 system timer", nullptr }, { 0x01, u"ISA system timer", nullptr },
  { 0x02, u"EISA system timers (two timers)", nullptr }, { 0x03, u"High Performance Event Timer", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfRtc[] = {
  { 0x00, u"Generic RTC controller", nullptr }, { 0x01, u"ISA RTC controller", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfGameport[] = { { 0x00, u"Generic", nullptr }, { 0x10, u"Legacy", nullptr }, mEnd };
constexpr PCI_CLASS_ENTRY mIf1394[] = {
  { 0x00, u"IEEE 1394", nullptr }, { 0x10, u"IEEE 1394 OpenHCI", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfUsb[] = {
  { 0x00, u"UHCI", nullptr }, { 0x10, u"OHCI", nullptr }, { 0x20, u"EHCI", nullptr }, { 0x30, u"xHCI", nullptr },
  { 0x80, u"No specific programming interface", nullptr }, { 0xFE, u"(Not Host Controller)", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfIpmi[] = {
  { 0x00, u"SMIC interface", nullptr }, { 0x01, u"Keyboard controller style interface", nullptr },
  { 0x02, u"Block transfer interface", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfConsumerIr[] = {
  { 0x00, u"Consumer IR controller", nullptr }, { 0x10, u"UWB radio controller", nullptr }, mEnd
};
constexpr PCI_CLASS_ENTRY mIfI2o[] = { { 0x00, u"Message FIFO at offset 40h", nullptr }, mEnd };

constexpr PCI_CLASS_ENTRY mOld[] = {
  { 0x00, u"All devices other than VGA", mPlain }, { 0x01, u"VGA-compatible devices", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mMass[] = {
  { 0x00, u"SCSI", mIfScsi }, { 0x01, u"IDE controller", mIfIde }, { 0x02, u"Floppy disk controller", mPlain },
  { 0x03, u"IPI controller", mPlain }, { 0x04, u"RAID controller", mPlain },
  { 0x05, u"ATA controller with ADMA interface", mIfAta }, { 0x06, u"Serial ATA controller", mIfAhci },
  { 0x07, u"Serial Attached SCSI (SAS) controller", mIfSas }, { 0x08, u"Non-volatile memory subsystem", mIfNvm },
  { 0x09, u"Universal Flash Storage (UFS) controller", mIfUfs }, { 0x80, u"Other mass storage controller", mPlain },
  mEnd
};
constexpr PCI_CLASS_ENTRY mNetwork[] = {
  { 0x00, u"Ethernet controller", mPlain }, { 0x01, u"Token ring controller", mPlain },
  { 0x02, u"FDDI controller", mPlain }, { 0x03, u"ATM controller", mPlain }, { 0x04, u"ISDN controller", mPlain },
  { 0x05, u"WorldFip controller", mPlain }, { 0x06, u"PICMG 2.14 Multi Computing", mPlain },
  { 0x07, u"InfiniBand controller", mPlain }, { 0x80, u"Other network controller", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mDisplay[] = {
  { 0x00, u"VGA/8514 controller", mIfVga }, { 0x01, u"XGA controller", mPlain }, { 0x02, u"3D controller", mPlain },
  { 0x80, u"Other display controller", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mMultimedia[] = {
  { 0x00, u"Video device", mPlain }, { 0x01, u"Audio device", mPlain }, { 0x02, u"Computer Telephony device", mPlain },
  { 0x03, u"Mixed mode device", mPlain }, { 0x80, u"Other multimedia device", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mMemory[] = {
  { 0x00, u"RAM memory controller", mPlain }, { 0x01, u"Flash memory controller", mPlain },
  { 0x80, u"Other memory controller", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mBridge[] = {
  { 0x00, u"Host/PCI bridge", mPlain }, { 0x01, u"PCI/ISA bridge", mPlain }, { 0x02, u"PCI/EISA bridge", mPlain },
  { 0x03, u"PCI/Micro Channel bridge", mPlain }, { 0x04, u"PCI/PCI bridge", mIfP2P },
  { 0x05, u"PCI/PCMCIA bridge", mPlain }, { 0x06, u"NuBus bridge", mPlain }, { 0x07, u"CardBus bridge", mPlain },
  { 0x08, u"RACEway bridge", mPlain }, { 0x09, u"Semi-transparent PCI/PCI bridge", mIfSemiP2P },
  { 0x0A, u"InfiniBand/PCI host bridge", mPlain }, { 0x0B, u"Advanced Switching/PCI host bridge", mIfAsi },
  { 0x80, u"Other bridge type", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mCommunication[] = {
  { 0x00, u"Serial controller", mIfSerial }, { 0x01, u"Parallel port", mIfParallel },
  { 0x02, u"Multiport serial controller", mPlain }, { 0x03, u"Modem", mIfModem }, { 0x04, u"GPIB controller", mPlain },
  { 0x05, u"Smart Card", mPlain }, { 0x80, u"Other communication device", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mSystem[] = {
  { 0x00, u"PIC", mIfPic }, { 0x01, u"DMA controller", mIfDma }, { 0x02, u"System timer", mIfTimer },
  { 0x03, u"RTC controller", mIfRtc }, { 0x04, u"Generic PCI Hot-Plug controller", mPlain },
  { 0x05, u"SD Host controller", mPlain }, { 0x06, u"IOMMU", mPlain }, { 0x07, u"Root Complex Event Collector", mPlain },
  { 0x80, u"Other system peripheral", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mInput[] = {
  { 0x00, u"Keyboard controller", mPlain }, { 0x01, u"Digitizer (pen)", mPlain }, { 0x02, u"Mouse controller", mPlain },
  { 0x03, u"Scanner controller", mPlain }, { 0x04, u"Gameport controller", mIfGameport },
  { 0x80, u"Other input controller", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mDocking[] = {
  { 0x00, u"Generic docking station", mPlain }, { 0x80, u"Other type of docking station", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mProcessor[] = {
  { 0x00, u"386", mPlain }, { 0x01, u"486", mPlain }, { 0x02, u"Pentium", mPlain }, { 0x10, u"Alpha", mPlain },
  { 0x20, u"PowerPC", mPlain }, { 0x30, u"MIPS", mPlain }, { 0x40, u"Co-processor", mPlain },
  { 0x80, u"Other processor", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mSerialBus[] = {
  { 0x00, u"IEEE 1394", mIf1394 }, { 0x01, u"ACCESS.bus", mPlain }, { 0x02, u"SSA", mPlain }, { 0x03, u"USB", mIfUsb },
  { 0x04, u"Fibre Channel", mPlain }, { 0x05, u"System Management Bus", mPlain }, { 0x06, u"InfiniBand", mPlain },
  { 0x07, u"IPMI", mIfIpmi }, { 0x08, u"SERCOS Interface Standard", mPlain }, { 0x09, u"CANbus", mPlain },
  { 0x80, u"Other bus type", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mWireless[] = {
  { 0x00, u"iRDA compatible controller", mPlain }, { 0x01, u"Consumer IR controller", mIfConsumerIr },
  { 0x10, u"RF controller", mPlain }, { 0x11, u"Bluetooth", mPlain }, { 0x12, u"Broadband", mPlain },
  { 0x20, u"Ethernet (802.11a - 5 GHz)", mPlain }, { 0x21, u"Ethernet (802.11b - 2.4 GHz)", mPlain },
  { 0x80, u"Other type of wireless controller", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mIntelligent[] = { { 0x00, u"I2O Architecture", mIfI2o }, mEnd };
constexpr PCI_CLASS_ENTRY mSatellite[] = {
  { 0x01, u"TV", mPlain }, { 0x02, u"Audio", mPlain }, { 0x03, u"Voice", mPlain }, { 0x04, u"Data", mPlain },
  { 0x80, u"Other satellite communication controller", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mEncryption[] = {
  { 0x00, u"Network & computing Encrypt/Decrypt", mPlain }, { 0x10, u"Entertainment Encrypt/Decrypt", mPlain },
  { 0x80, u"Other Encrypt/Decrypt", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mAcquisition[] = {
  { 0x00, u"DPIO modules", mPlain }, { 0x01, u"Performance counters", mPlain },
  { 0x10, u"Communications synchronization", mPlain }, { 0x20, u"Management card", mPlain },
  { 0x80, u"Other DAQ & SP controllers", mPlain }, mEnd
};
constexpr PCI_CLASS_ENTRY mAccelerator[]  = { { 0x00, u"Processing Accelerator", mPlain }, mEnd };
constexpr PCI_CLASS_ENTRY mInstrument[]   = { { 0x00, u"Non-Essential Instrumentation Function", mPlain }, mEnd };
constexpr PCI_CLASS_ENTRY mUndefined[]    = { { 0x00, u"Device does not fit in any defined classes", mPlain }, mEnd };

constexpr PCI_CLASS_ENTRY mBaseClasses[] = {
  { 0x00, u"Pre 2.0 device", mOld },
  { 0x01, u"Mass Storage Controller", mMass },
  { 0x02, u"Network Controller", mNetwork },
  { 0x03, u"Display Controller", mDisplay },
  { 0x04, u"Multimedia Device", mMultimedia },
  { 0x05, u"Memory Controller", mMemory },
  { 0x06, u"Bridge Device", mBridge },
  { 0x07, u"Simple Communications Controllers", mCommunication },
  { 0x08, u"Base System Peripherals", mSystem },
  { 0x09, u"Input Devices", mInput },
  { 0x0A, u"Docking Stations", mDocking },
  { 0x0B, u"Processors", mProcessor },
  { 0x0C, u"Serial Bus Controllers", mSerialBus },
  { 0x0D, u"Wireless Controllers", mWireless },
  { 0x0E, u"Intelligent IO Controllers", mIntelligent },
  { 0x0F, u"Satellite Communications Controllers", mSatellite },
  { 0x10, u"Encryption/Decryption Controllers", mEncryption },
  { 0x11, u"Data Acquisition & Signal Processing Controllers", mAcquisition },
  { 0x12, u"Processing Accelerators", mAccelerator },
  { 0x13, u"Non-Essential Instrumentation", mInstrument },
  { 0xFF, u"Device does not fit in any defined classes", mUndefined },
  mEnd
};

// The row of Table with Code; NULL when none (the end row never matches).
const PCI_CLASS_ENTRY *
FindRow (const PCI_CLASS_ENTRY *Table, UINT8 Code)
{
  for (; Table != nullptr && Table->Text != nullptr; Table++) {
    if (Table->Code == Code) {
      return Table;
    }
  }
  return nullptr;
}

}  // namespace

VOID
PciGetClassStrings (UINT32 ClassCode, PCI_CLASS_STRINGS *Strings)
{
  Strings->BaseClass = Strings->SubClass = Strings->ProgIf = u"UNDEFINED";
  const PCI_CLASS_ENTRY *Row = FindRow (mBaseClasses, (UINT8)(ClassCode >> 16));
  if (Row == nullptr) {
    return;
  }
  Strings->BaseClass = Row->Text;
  Row                = FindRow (Row->Next, (UINT8)(ClassCode >> 8));
  if (Row == nullptr) {
    return;
  }
  Strings->SubClass = Row->Text;
  Row               = FindRow (Row->Next, (UINT8)ClassCode);
  if (Row != nullptr) {
    Strings->ProgIf = Row->Text;
  }
}

// The PCI Express capability structure's registers and the extended capability walk of pci -i.
#include "shell/commands/debug/debug1/Pci.h"

#include <support/base/MemoryAllocationLib.h>

namespace {

// Turns raw configuration-space bytes into readable text through two entry points.
// PciExplainExpress copies the PCI Express capability structure into a small buffer and runs down
// mRegisters, printing a register's raw value and then, if it applies to the port type, calling
// the row's Explain function for the bit fields. PciExplainExtended copies the extended space and
// has PciExtendedCapabilityWalk call back for the capabilities it finds; there the ExtendedSize
// check must come before PrintExtended, because the printer loops on counts read from the
// capability itself. Both paths use ReadLe for little-endian values and keep no state between
// calls.
enum PCIE_GROUP : UINT32 { PcieAlways, PcieDevice, PcieLink, PcieSlot, PcieRoot };

// One row of mRegisters. Caption is a format that takes two arguments, the offset and the raw
// value, so its digits have to suit Width: %04x goes with 2 bytes, %08x with 4.
struct PCIE_REGISTER {
  const CHAR16 *Caption;
  UINT8         Offset;
  UINT8         Width;   // bytes
  PCIE_GROUP    Group;
  // Gets the start of the copied structure, not the register, because several explanations also
  // need the port type at offset 2. Null when the raw value is enough.
  VOID        (*Explain) (const UINT8 *Cap);
};



// Builds the value from the highest byte down, so bytes 34 12 with Width 2 give 0x12 and then
// 0x1234. Going byte by byte needs no alignment and allows 3-byte fields. Width must not pass 4,
// or the top bytes are shifted out.
UINT32
ReadLe (const UINT8 *Bytes, UINTN Width)
{
  UINT32 Value = 0;
  for (UINTN Index = Width; Index > 0; Index--) {
    Value = Value << 8 | Bytes[Index - 1];
  }
  return Value;
}

// Prints each caption with the value of its bit, Bits[Index], of Value.
VOID
PrintFlags (UINT32 Value, const CHAR16 *const *Captions, UINT8 First, UINTN Count)
{
  // First + Index must stay below 32, and Count is passed by hand because the pointer carries no
  // array length. With First 8, the caption at Index 2 shows bit 10 of the unshifted register.
  for (UINTN Index = 0; Index < Count; Index++) {
    ShellLibPrintFormatArgs (-1, -1, Captions[Index], PrintArguments ((UINT32)(Value >> (First + Index) & 1)));
  }
}

VOID
Print1 (const CHAR16 *Format, UINT32 Value)
{
  ShellLibPrintFormatArgs (-1, -1, Format, PrintArguments (Value));
}

VOID
PrintText (const CHAR16 *Format, const CHAR16 *Text)
{
  ShellLibPrintFormatArgs (-1, -1, Format, PrintArguments (Text));
}

// The speeds the PCI Express specification names, by code 1 to 6 (4.0 added 16 GT/s, 5.0 and 6.0
// the two after it).
constexpr const CHAR16 *mLinkSpeeds[]   = { u"2.5 GT/s", u"5.0 GT/s", u"8.0 GT/s", u"16.0 GT/s", u"32.0 GT/s", u"64.0 GT/s" };
// Indexed by a 2-bit field, so the four entries cover every code and the callers need no range
// check. Removing an entry would make code 3 read past the end.
constexpr const CHAR16 *mAspmSupport[]  = { u"Not", u"L0s", u"L1", u"L0s and L1" };
constexpr const CHAR16 *mAspmControl[]  = { u"Disabled", u"L0s Entry Enabled", u"L1 Entry Enabled", u"L0s and L1 Entry Enabled" };
// The index is the 4-bit port type. Codes 2 and 3 have no name but keep their places, or the types
// from 4 up would shift. The table ends at 10, so ExplainCapability checks the code before
// indexing.
constexpr const CHAR16 *mPortTypes[]    = {
  u"PCI Express Endpoint", u"Legacy PCI Express Endpoint", u"Unknown Type", u"Unknonw Type",
  u"Root Port of PCI Express Root Complex", u"Upstream Port of PCI Express Switch",
  u"Downstream Port of PCI Express Switch", u"PCI Express to PCI/PCI-X Bridge", u"PCI/PCI-X to PCI Express Bridge",
  u"Root Complex Integrated Endpoint", u"Root Complex Event Collector",
};
constexpr const CHAR16 *mIndicators[]   = { u"Reserved", u"On", u"Blink", u"Off" };
constexpr const CHAR16 *mL0sLatency[]   = {
  u"Less than 64ns", u"64ns to less than 128ns", u"128ns to less than 256ns", u"256ns to less than 512ns",
  u"512ns to less than 1us", u"1us to less than 2us", u"2us-4us", u"More than 4us",
};
constexpr const CHAR16 *mL1Latency[]    = {
  u"Less than 1us", u"1us to less than 2us", u"2us to less than 4us", u"4us to less than 8us",
  u"8us to less than 16us", u"16us to less than 32us", u"32us-64us", u"More than 64us",
};
constexpr const CHAR16 *mPowerScales[]  = { u"1.0x", u"0.1x", u"0.01x", u"0.001x" };

// The type is in bits 7:4 of the capability register at offset 2, the high half of its low byte.
// Cap[2] = 0x42 gives 4, a root port, with structure version 2 in the low half.
UINT32
PortType (const UINT8 *Cap)
{
  return Cap[2] >> 4 & 0x0F;
}

BOOLEAN
IsEndpoint (UINT32 Type)
{
  return Type == 0 || Type == 1 || Type == 9;
}

// Ends a line whose caption the caller has already printed. Codes 0 to 5 double from 128, so code
// 2 gives 128 << 2 = 512 and code 5 gives 4096; the 3-bit field can also hold 6 and 7, which have
// no size.
VOID
PrintPayloadSize (UINT32 Code)
{
  if (Code <= 5) {
    Print1 (u"%E%d bytes%N\r\n", 128U << Code);
  } else {
    ShellLibPrintFormat (-1, -1, u"%EUnknown%N\r\n");
  }
}

VOID
ExplainCapability (const UINT8 *Cap)
{
  UINT32 Value = ReadLe (Cap + 2, 2), Type = PortType (Cap);
  Print1 (u"  Capability Version(3:0):          %E0x%04x%N\r\n", Value & 0xF);
  PrintText (u"  Device/PortType(7:4):             %E%s%N\r\n", Type <= 10 ? mPortTypes[Type] : u"Unknown Type");
  // Bit 8 is shown for root ports and switch downstream ports, the kinds that can lead to a slot.
  // PciExplainExpress tests the same two types and the same bit before it explains the slot
  // registers.
  if (Type == 4 || Type == 6) {
    Print1 (u"  Slot Implemented(8):              %E%d%N\r\n", Value >> 8 & 1);
  }
  Print1 (u"  Interrupt Message Number(13:9):   %E0x%05x%N\r\n", Value >> 9 & 0x1F);
}

VOID
ExplainDeviceCap (const UINT8 *Cap)
{
  UINT32 Value = ReadLe (Cap + 4, 4), Type = PortType (Cap);
  ShellLibPrintFormat (-1, -1, u"  Max_Payload_Size Supported(2:0):          ");
  PrintPayloadSize (Value & 7);
  Print1 (u"  Phantom Functions Supported(4:3):         %E%d%N\r\n", Value >> 3 & 3);
  Print1 (u"  Extended Tag Field Supported(5):          %E%d-bit Tag field supported%N\r\n", (Value >> 5 & 1) ? 8U : 5U);
  if (IsEndpoint (Type)) {
    UINT32 L0s = Value >> 6 & 7, L1 = Value >> 9 & 7;
    ShellLibPrintFormat (-1, -1, u"  Endpoint L0s Acceptable Latency(8:6):     ");
    // The code changes unit at 4: 0 to 3 give 64 to 512 ns, 4 to 6 give 1, 2 and 4 us, and 7 means
    // no limit. Code 5 becomes 1 << (5 - 4) = 2 us.
    if (L0s <= 3) {
      Print1 (u"%EMaximum of %d ns%N\r\n", 64U << L0s);
    } else if (L0s <= 6) {
      Print1 (u"%EMaximum of %d us%N\r\n", 1U << (L0s - 4));
    } else {
      ShellLibPrintFormat (-1, -1, u"%ENo limit%N\r\n");
    }
    ShellLibPrintFormat (-1, -1, u"  Endpoint L1 Acceptable Latency(11:9):     ");
    // L1 latencies stay in microseconds, 1 << code, so 6 gives 64 us; 7 has to be caught first or
    // it would print as 128 us.
    if (L1 == 7) {
      ShellLibPrintFormat (-1, -1, u"%ENo limit%N\r\n");
    } else {
      Print1 (u"%EMaximum of %d us%N\r\n", 1U << L1);
    }
  }
  Print1 (u"  Role-based Error Reporting(15):           %E%d%N\r\n", Value >> 15 & 1);
  if (Type == 5) {
    Print1 (u"  Captured Slot Power Limit Value(25:18):   %E0x%02x%N\r\n", Value >> 18 & 0xFF);
    PrintText (u"  Captured Slot Power Limit Scale(27:26):   %E%s%N\r\n", mPowerScales[Value >> 26 & 3]);
  }
  if (IsEndpoint (Type)) {
    Print1 (u"  Function Level Reset Capability(28):      %E%d%N\r\n", Value >> 28 & 1);
  }
}

VOID
ExplainDeviceControl (const UINT8 *Cap)
{
  UINT32 Value = ReadLe (Cap + 8, 2);
  static const CHAR16 *const mLow[] = {
    u"  Correctable Error Reporting Enable(0):    %E%d%N\r\n", u"  Non-Fatal Error Reporting Enable(1):      %E%d%N\r\n",
    u"  Fatal Error Reporting Enable(2):          %E%d%N\r\n", u"  Unsupported Request Reporting Enable(3):  %E%d%N\r\n",
    u"  Enable Relaxed Ordering(4):               %E%d%N\r\n",
  };
  static const CHAR16 *const mHigh[] = {
    u"  Extended Tag Field Enable(8):             %E%d%N\r\n", u"  Phantom Functions Enable(9):              %E%d%N\r\n",
    u"  Auxiliary (AUX) Power PM Enable(10):      %E%d%N\r\n", u"  Enable No Snoop(11):                      %E%d%N\r\n",
  };
  // The flags are split in two because the 3-bit payload size lies between them at bits 7:5.
  // Printing low flags, size and high flags in turn keeps the output in bit order.
  PrintFlags (Value, mLow, 0, 5);
  ShellLibPrintFormat (-1, -1, u"  Max_Payload_Size(7:5):                    ");
  PrintPayloadSize (Value >> 5 & 7);
  PrintFlags (Value, mHigh, 8, 4);
  ShellLibPrintFormat (-1, -1, u"  Max_Read_Request_Size(14:12):             ");
  PrintPayloadSize (Value >> 12 & 7);
  if (PortType (Cap) == 7) {
    Print1 (u"  Bridge Configuration Retry Enable(15):  %E%d%N\r\n", Value >> 15 & 1);
  }
}

VOID
ExplainDeviceStatus (const UINT8 *Cap)
{
  static const CHAR16 *const mFlags[] = {
    u"  Correctable Error Detected(0):            %E%d%N\r\n", u"  Non-Fatal Error Detected(1):              %E%d%N\r\n",
    u"  Fatal Error Detected(2):                  %E%d%N\r\n", u"  Unsupported Request Detected(3):          %E%d%N\r\n",
    u"  AUX Power Detected(4):                    %E%d%N\r\n", u"  Transactions Pending(5):                  %E%d%N\r\n",
  };
  PrintFlags (ReadLe (Cap + 0x0A, 2), mFlags, 0, 6);
}

VOID
ExplainLinkCap (const UINT8 *Cap)
{
  // A value of 0x0C43 shows the split: speed code 3 is 8.0 GT/s, (0x0C43 >> 4) & 0x3F is 4 for x4,
  // and bits 11:10 are 3 for L0s and L1. Speed codes start at 1, so the table index is one less
  // and 0 must be kept out.
  UINT32 Value = ReadLe (Cap + 0x0C, 4), Speed = Value & 0xF;
  PrintText (u"  Maximum Link Speed(3:0):                            %E%s%N\r\n",
             Speed >= 1 && Speed <= ARRAY_SIZE (mLinkSpeeds) ? mLinkSpeeds[Speed - 1] : u"Unknown");
  Print1 (u"  Maximum Link Width(9:4):                            %Ex%d%N\r\n", Value >> 4 & 0x3F);
  PrintText (u"  Active State Power Management Support(11:10):       %E%s Supported%N\r\n", mAspmSupport[Value >> 10 & 3]);
  PrintText (u"  L0s Exit Latency(14:12):                            %E%s%N\r\n", mL0sLatency[Value >> 12 & 7]);
  PrintText (u"  L1 Exit Latency(17:15):                             %E%s%N\r\n", mL1Latency[Value >> 15 & 7]);
  static const CHAR16 *const mFlags[] = {
    u"  Clock Power Management(18):                         %E%d%N\r\n",
    u"  Surprise Down Error Reporting Capable(19):          %E%d%N\r\n",
    u"  Data Link Layer Link Active Reporting Capable(20):  %E%d%N\r\n",
    u"  Link Bandwidth Notification Capability(21):         %E%d%N\r\n",
  };
  PrintFlags (Value, mFlags, 18, 4);
  Print1 (u"  Port Number(31:24):                                 %E0x%02x%N\r\n", Value >> 24);
}

VOID
ExplainLinkControl (const UINT8 *Cap)
{
  UINT32 Value = ReadLe (Cap + 0x10, 2), Type = PortType (Cap);
  PrintText (u"  Active State Power Management Control(1:0):         %E%s%N\r\n", mAspmControl[Value & 3]);
  // Switch ports (5 and 6) skip the read completion boundary. Link Disable below belongs to the
  // port above a link, so endpoints, upstream switch ports and bridges to PCI skip that one.
  if (Type != 5 && Type != 6) {
    Print1 (u"  Read Completion Boundary (RCB)(3):                  %E%d byte%N\r\n", (Value >> 3 & 1) ? 128U : 64U);
  }
  if (Type != 0 && Type != 1 && Type != 5 && Type != 7 && Type != 9) {
    Print1 (u"  Link Disable(4):                                    %E%d%N\r\n", Value >> 4 & 1);
  }
  static const CHAR16 *const mFlags[] = {
    u"  Common Clock Configuration(6):                      %E%d%N\r\n",
    u"  Extended Synch(7):                                  %E%d%N\r\n",
    u"  Enable Clock Power Management(8):                   %E%d%N\r\n",
    u"  Hardware Autonomous Width Disable(9):               %E%d%N\r\n",
    u"  Link Bandwidth Management Interrupt Enable(10):     %E%d%N\r\n",
    u"  Link Autonomous Bandwidth Interrupt Enable(11):     %E%d%N\r\n",
  };
  PrintFlags (Value, mFlags, 6, 6);
}

VOID
ExplainLinkStatus (const UINT8 *Cap)
{
  UINT32 Value = ReadLe (Cap + 0x12, 2), Speed = Value & 0xF;
  PrintText (u"  Current Link Speed(3:0):                            %E%s%N\r\n",
             Speed >= 1 && Speed <= ARRAY_SIZE (mLinkSpeeds) ? mLinkSpeeds[Speed - 1] : u"Reserved");
  Print1 (u"  Negotiated Link Width(9:4):                         %Ex%d%N\r\n", Value >> 4 & 0x3F);
  static const CHAR16 *const mFlags[] = {
    u"  Link Training(11):                                  %E%d%N\r\n",
    u"  Slot Clock Configuration(12):                       %E%d%N\r\n",
    u"  Data Link Layer Link Active(13):                    %E%d%N\r\n",
    u"  Link Bandwidth Management Status(14):               %E%d%N\r\n",
    u"  Link Autonomous Bandwidth Status(15):               %E%d%N\r\n",
  };
  PrintFlags (Value, mFlags, 11, 5);
}

VOID
ExplainSlotCap (const UINT8 *Cap)
{
  UINT32 Value = ReadLe (Cap + 0x14, 4);
  static const CHAR16 *const mFlags[] = {
    u"  Attention Button Present(0):                        %E%d%N\r\n",
    u"  Power Controller Present(1):                        %E%d%N\r\n",
    u"  MRL Sensor Present(2):                              %E%d%N\r\n",
    u"  Attention Indicator Present(3):                     %E%d%N\r\n",
    u"  Power Indicator Present(4):                         %E%d%N\r\n",
    u"  Hot-Plug Surprise(5):                               %E%d%N\r\n",
    u"  Hot-Plug Capable(6):                                %E%d%N\r\n",
  };
  PrintFlags (Value, mFlags, 0, 7);
  Print1 (u"  Slot Power Limit Value(14:7):                       %E0x%02x%N\r\n", Value >> 7 & 0xFF);
  PrintText (u"  Slot Power Limit Scale(16:15):                      %E%s%N\r\n", mPowerScales[Value >> 15 & 3]);
  Print1 (u"  Electromechanical Interlock Present(17):            %E%d%N\r\n", Value >> 17 & 1);
  Print1 (u"  No Command Completed Support(18):                   %E%d%N\r\n", Value >> 18 & 1);
  Print1 (u"  Physical Slot Number(31:19):                        %E%d%N\r\n", Value >> 19);
}

VOID
ExplainSlotControl (const UINT8 *Cap)
{
  UINT32 Value = ReadLe (Cap + 0x18, 2);
  static const CHAR16 *const mFlags[] = {
    u"  Attention Button Pressed Enable(0):                 %E%d%N\r\n",
    u"  Power Fault Detected Enable(1):                     %E%d%N\r\n",
    u"  MRL Sensor Changed Enable(2):                       %E%d%N\r\n",
    u"  Presence Detect Changed Enable(3):                  %E%d%N\r\n",
    u"  Command Completed Interrupt Enable(4):              %E%d%N\r\n",
    u"  Hot-Plug Interrupt Enable(5):                       %E%d%N\r\n",
  };
  PrintFlags (Value, mFlags, 0, 6);
  PrintText (u"  Attention Indicator Control(7:6):                   %E%s%N\r\n", mIndicators[Value >> 6 & 3]);
  PrintText (u"  Power Indicator Control(9:8):                       %E%s%N\r\n", mIndicators[Value >> 8 & 3]);
  // The sense is inverted against the neighbouring bits: a set bit 10 means power off. The line is
  // put together from two prints, the first leaving the highlight on and the second closing it
  // with %N.
  ShellLibPrintFormat (-1, -1, u"  Power Controller Control(10):                       %EPower ");
  ShellLibPrintFormatArgs (-1, -1, (Value >> 10 & 1) ? u"Off%N\r\n" : u"On%N\r\n", PrintArguments ());
  Print1 (u"  Electromechanical Interlock Control(11):            %E%d%N\r\n", Value >> 11 & 1);
  Print1 (u"  Data Link Layer State Changed Enable(12):           %E%d%N\r\n", Value >> 12 & 1);
}

VOID
ExplainSlotStatus (const UINT8 *Cap)
{
  UINT32 Value = ReadLe (Cap + 0x1A, 2);
  static const CHAR16 *const mFlags[] = {
    u"  Attention Button Pressed(0):           %E%d%N\r\n", u"  Power Fault Detected(1):               %E%d%N\r\n",
    u"  MRL Sensor Changed(2):                 %E%d%N\r\n", u"  Presence Detect Changed(3):            %E%d%N\r\n",
    u"  Command Completed(4):                  %E%d%N\r\n",
  };
  PrintFlags (Value, mFlags, 0, 5);
  ShellLibPrintFormat (-1, -1, u"  MRL Sensor State(5):                   %EMRL ");
  ShellLibPrintFormatArgs (-1, -1, (Value >> 5 & 1) ? u" Opened%N\r\n" : u" Closed%N\r\n", PrintArguments ());
  ShellLibPrintFormat (-1, -1, u"  Presence Detect State(6):              ");
  ShellLibPrintFormatArgs (-1, -1, (Value >> 6 & 1) ? u"%ECard Present in slot%N\r\n" : u"%ESlot Empty%N\r\n",
                           PrintArguments ());
  ShellLibPrintFormat (-1, -1, u"  Electromechanical Interlock Status(7): %EElectromechanical Interlock ");
  ShellLibPrintFormatArgs (-1, -1, (Value >> 7 & 1) ? u"Engaged%N\r\n" : u"Disengaged%N\r\n", PrintArguments ());
  Print1 (u"  Data Link Layer State Changed(8):      %E%d%N\r\n", Value >> 8 & 1);
}

VOID
ExplainRootControl (const UINT8 *Cap)
{
  static const CHAR16 *const mFlags[] = {
    u"  System Error on Correctable Error Enable(0):  %E%d%N\r\n",
    u"  System Error on Non-Fatal Error Enable(1):    %E%d%N\r\n",
    u"  System Error on Fatal Error Enable(2):        %E%d%N\r\n",
    u"  PME Interrupt Enable(3):                      %E%d%N\r\n",
    u"  CRS Software Visibility Enable(4):            %E%d%N\r\n",
  };
  PrintFlags (ReadLe (Cap + 0x1C, 2), mFlags, 0, 5);
}

VOID
ExplainRootCap (const UINT8 *Cap)
{
  Print1 (u"  CRS Software Visibility(0):                   %E%d%N\r\n", ReadLe (Cap + 0x1E, 2) & 1);
}

VOID
ExplainRootStatus (const UINT8 *Cap)
{
  // The requester ID packs bus, device and function into 8, 5 and 3 bits: 0x0208 is bus 2, device
  // 1, function 0.
  UINT32 Value = ReadLe (Cap + 0x20, 4);
  Print1 (u"  PME Requester ID(15:0):                       %E0x%04x%N\r\n", Value & 0xFFFF);
  Print1 (u"  PME Status(16):                               %E%d%N\r\n", Value >> 16 & 1);
  Print1 (u"  PME Pending(17):                              %E%d%N\r\n", Value >> 17 & 1);
}

// Printed top to bottom by PciExplainExpress. The first caption has no line end, so the next
// pointer continues on its line and the two rows must stay together. Offset plus Width may not
// pass 0x24, the size of the buffer there; the last row ends exactly at 0x20 + 4.
constexpr PCIE_REGISTER mRegisters[] = {
  { u"CapID(%2x):          %E%02x%N", 0x00, 1, PcieAlways, nullptr },
  { u"            NextCap Ptr(%2x):    %E%02x%N\r\n", 0x01, 1, PcieAlways, nullptr },
  { u"Cap Register(%2x):             %E%04x%N\r\n", 0x02, 2, PcieAlways, ExplainCapability },
  { u"Device Capabilities(%2x):      %E%08x%N\r\n", 0x04, 4, PcieDevice, ExplainDeviceCap },
  { u"Device Control(%2x):           %E%04x%N\r\n", 0x08, 2, PcieDevice, ExplainDeviceControl },
  { u"Device Status(%2x):            %E%04x%N\r\n", 0x0A, 2, PcieDevice, ExplainDeviceStatus },
  { u"Link Capabilities(%2x):        %E%08x%N\r\n", 0x0C, 4, PcieLink, ExplainLinkCap },
  { u"Link Control(%2x):             %E%04x%N\r\n", 0x10, 2, PcieLink, ExplainLinkControl },
  { u"Link Status(%2x):              %E%04x%N\r\n", 0x12, 2, PcieLink, ExplainLinkStatus },
  { u"Slot Capabilities(%2x):        %E%08x%N\r\n", 0x14, 4, PcieSlot, ExplainSlotCap },
  { u"Slot Control(%2x):             %E%04x%N\r\n", 0x18, 2, PcieSlot, ExplainSlotControl },
  { u"Slot Status(%2x):              %E%04x%N\r\n", 0x1A, 2, PcieSlot, ExplainSlotStatus },
  { u"Root Control(%2x):             %E%04x%N\r\n", 0x1C, 2, PcieRoot, ExplainRootControl },
  { u"Root Capabilities(%2x):        %E%04x%N\r\n", 0x1E, 2, PcieRoot, ExplainRootCap },
  { u"Root Status(%2x):              %E%08x%N\r\n", 0x20, 4, PcieRoot, ExplainRootStatus },
};

// Advanced Error Reporting: twelve doublewords, two words, and the four doublewords of the TLP
// prefix log when the capability has one.
constexpr UINTN kAerSize            = 0x38;
constexpr UINTN kAerWithPrefixLog   = 0x48;
constexpr UINT32 kAerPrefixLogPresent = 1U << 11;   // in the capabilities and control register

// The prefix log is there when the capability says so and the next capability does not start
// inside it (a device that places one there has no log, whatever the bit says).
BOOLEAN
AerHasPrefixLog (const UINT8 *Cap, UINT32 Offset)
{
  if ((ReadLe (Cap + 0x18, 4) & kAerPrefixLogPresent) == 0) {
    return FALSE;
  }
  // The header's top 12 bits hold the next offset. For a capability at 0x100, a next one at 0x140
  // lies inside 0x100 to 0x147, so there is no log, while 0x148 just clears it. 0 ends the list,
  // and an offset at or before this one can't point into the log.
  UINT32 Next = ReadLe (Cap, 4) >> 20;
  return Next == 0 || Next <= Offset || Next >= Offset + kAerWithPrefixLog;
}

// PrefixLog has to be the same answer the size check used, since it raises the count from 14
// registers to 18 and the bytes read from 0x38 to 0x48.
VOID
PrintAer (const UINT8 *Cap, BOOLEAN PrefixLog)
{
  static const CHAR16 *const mNames[] = {
    u"UncorrectableErrorStatus", u"UncorrectableErrorMask", u"UncorrectableErrorSeverity", u"CorrectableErrorStatus",
    u"CorrectableErrorMask",     u"AdvancedErrorCapAndControl", u"HeaderLog1", u"HeaderLog2", u"HeaderLog3",
    u"HeaderLog4",               u"RootErrorCommand", u"RootErrorStatus", u"ErrorSourceIdentification",
    u"CorrectableErrorSourceIden", u"TlpPrefixLog1", u"TlpPrefixLog2", u"TlpPrefixLog3", u"TlpPrefixLog4",
  };
  ShellLibPrintFormat (-1, -1, u"  Advanced Error Reporting\r\n");
  UINTN Offset = 4;
  for (UINTN Index = 0; Index < (PrefixLog ? 18U : 14U); Index++) {
    // The two error source IDs are 16-bit, at 0x34 and 0x36, after twelve doublewords that start
    // at offset 4. Reading them as 4 bytes would misplace the prefix log entries that follow.
    BOOLEAN Word = Index == 12 || Index == 13;
    UINT32  Value = ReadLe (Cap + Offset, Word ? 2 : 4);
    ShellLibPrintFormat (-1, -1, u"    %-30s %0*x\r\n", mNames[Index], (UINTN)(Word ? 4 : 8), Value);
    Offset += Word ? 2 : 4;
  }
}

}  // namespace

VOID
PciExplainExpress (const UINT8 *Config, UINT8 CapOffset)
{
  ShellLibPrintFormat (-1, -1, u"\r\nPci Express device capability structure:\r\n");
  // The structure's registers run to 0x24 bytes past its start; bytes past the header read 0.
  UINT8 Cap[0x24] = {};
  // With CapOffset 0xF0, 16 bytes are copied and Cap[0x10] onward stays zero, so the rows can read
  // their offsets without a bound check of their own.
  for (UINTN Index = 0; Index < sizeof (Cap) && CapOffset + Index < 256; Index++) {
    Cap[Index] = Config[CapOffset + Index];
  }
  for (const PCIE_REGISTER &Row : mRegisters) {
    if (ShellLibGetExecutionBreak ()) {
      return;
    }
    ShellLibPrintFormatArgs (-1, -1, Row.Caption, PrintArguments ((UINT32)Row.Offset, ReadLe (Cap + Row.Offset, Row.Width)));
    UINT32  Type  = PortType (Cap);
    // The group gates the explanation alone; the raw value above is printed for every row.
    // Integrated endpoints (9) and event collectors (10) have no link of their own. Cap[3] bit 0
    // is bit 8 of the capability register, Slot Implemented.
    BOOLEAN Shown = Row.Group == PcieAlways || Row.Group == PcieDevice ||
                    (Row.Group == PcieLink && Type != 9 && Type != 10) ||
                    (Row.Group == PcieSlot && (Type == 4 || Type == 6) && (Cap[3] & 1) != 0) ||
                    (Row.Group == PcieRoot && Type == 4);
    if (Row.Explain != nullptr && Shown) {
      Row.Explain (Cap);
    }
  }
}

namespace {

// One register of an extended capability: its name, offset, size in bytes and printed digits.
struct EXT_FIELD {
  const CHAR16 *Name;
  UINT8         Offset;
  UINT8         Size;
  // Zero-padded width, where 16 selects the 64-bit print in PrintField. Other widths print 32
  // bits, so an 8-byte field must have 16 here or lose its upper half.
  UINT8         Digits;
};

// Gathers up to 8 bytes itself because ReadLe stops at 32 bits. No bound is checked here, so the
// caller must see to it that Offset + Size can be read.
VOID
PrintField (const UINT8 *Cap, const EXT_FIELD &Field)
{
  UINT64 Value = 0;
  for (UINTN Index = Field.Size; Index > 0; Index--) {
    Value = Value << 8 | Cap[Field.Offset + Index - 1];
  }
  if (Field.Digits == 16) {
    ShellLibPrintFormat (-1, -1, u"    %-30s %16lx\r\n", Field.Name, Value);
  } else {
    ShellLibPrintFormat (-1, -1, u"    %-30s %0*x\r\n", Field.Name, (UINTN)Field.Digits, (UINT32)Value);
  }
}

// Taking the array by reference lets the compiler work out Count, so a table can grow without a
// number to keep in step. A field added past the end also needs a larger size in ExtendedSize.
template <UINTN Count>
VOID
PrintFields (const UINT8 *Cap, const CHAR16 *Title, const EXT_FIELD (&Fields)[Count])
{
  ShellLibPrintFormatArgs (-1, -1, Title, PrintArguments ());
  for (const EXT_FIELD &Field : Fields) {
    PrintField (Cap, Field);
  }
}

// Offsets in these tables count from the capability's start and begin at 4, after its header. The
// single capability bit at 12 is left to PrintExtended, as it needs a mask, which EXT_FIELD can't
// express.
constexpr EXT_FIELD mPowerBudget[] = { { u"DataSelect", 4, 1, 2 }, { u"Data", 8, 4, 8 } };
constexpr EXT_FIELD mLinkControl[] = { { u"RootComplexLinkCapabilities", 4, 4, 8 }, { u"RootComplexLinkControl", 8, 2, 4 },
                                       { u"RootComplexLinkStatus", 10, 2, 4 } };
constexpr EXT_FIELD mEventCollector[] = { { u"AssociationBitmap", 4, 4, 4 } };
constexpr EXT_FIELD mRcrb[] = { { u"VendorId", 4, 2, 4 }, { u"DeviceId", 6, 2, 4 }, { u"RcrbCapabilities", 8, 4, 4 },
                                { u"RcrbControl", 12, 4, 4 } };
constexpr EXT_FIELD mVendor[] = { { u"VendorSpecificHeader", 4, 4, 4 } };
constexpr EXT_FIELD mAcs[]    = { { u"CapabilityRegister", 4, 2, 4 }, { u"ControlRegister", 6, 2, 4 } };
constexpr EXT_FIELD mAri[]    = { { u"AriCapability", 4, 2, 4 }, { u"AriControl", 6, 2, 4 } };
constexpr EXT_FIELD mMulticast[] = {
  { u"MultiCastCapability", 4, 2, 4 }, { u"MulticastControl", 6, 2, 4 }, { u"McBaseAddress", 8, 8, 16 },
  { u"McReceiveAddress", 16, 8, 16 },  { u"McBlockAll", 24, 8, 16 },     { u"McBlockUntranslated", 32, 8, 16 },
  { u"McOverlayBar", 40, 8, 16 },
};
constexpr EXT_FIELD mDpa[] = { { u"DpaCapability", 4, 4, 4 }, { u"DpaLatencyIndicator", 8, 4, 4 },
                               { u"DpaStatus", 12, 2, 4 }, { u"DpaControl", 14, 2, 4 } };
constexpr EXT_FIELD mTph[] = { { u"TphRequesterCapability", 4, 4, 8 }, { u"TphRequesterControl", 8, 4, 4 } };
constexpr EXT_FIELD mLtr[] = { { u"MaxSnoopLatency", 4, 2, 4 }, { u"MaxNoSnoopLatency", 6, 2, 4 } };
constexpr EXT_FIELD mSecondary[] = { { u"LinkControl3", 4, 4, 8 }, { u"LaneErrorStatus", 8, 4, 8 } };

// What the walk's callback needs beyond the capability itself: the standard configuration space
// and the offset in it of the PCI Express structure, 0 if there is none. ExtendedSize takes the
// lane count from there.
struct EXT_CONTEXT {
  const UINT8 *Config;
  UINT8        Express;
};

// The size of the capability's dump, or 0 for an ID without an interpretation. Needs at least
// the capability's fixed part in Left bytes; bigger sizes are checked by the caller.
UINTN
ExtendedSize (UINT16 Id, UINT32 Offset, const UINT8 *Cap, const EXT_CONTEXT &Context)
{
  switch (Id) {
  case 1: return AerHasPrefixLog (Cap, Offset) ? kAerWithPrefixLog : kAerSize;
  case 2: case 8: return 28 + 12 * (Cap[4] & 7);
  case 3: return 12;
  case 4: return 16;
  case 5: return 4 * ((ReadLe (Cap + 4, 4) >> 8 & 0xFF) + 3);
  case 6: return 12;
  case 7: return 8;
  case 10: return 20;
  // A vendor capability states its own length in bits 31:20 of the doubleword after the header, so
  // 0 can come out here; the caller lets ID 11 through in that case.
  case 11: return ReadLe (Cap + 4, 4) >> 20;
  case 13: return (Cap[4] & 0x20) != 0 ? 40 : 8;
  case 14: return 8;
  case 18: return 48;
  case 21: return 8 * (ReadLe (Cap + 8, 2) >> 5 & 7);
  // Header, registers and the m + 1 allocation bytes that are printed.
  case 22: return 16 + (ReadLe (Cap + 4, 4) & 0xF) + 1;
  // The 11-bit count can reach 2047, giving 4106 bytes, more than the whole extended space, so the
  // result is no use until it is compared with the room left.
  case 23: return 12 + 2 * (ReadLe (Cap + 6, 2) & 0x7FF);
  case 24: return 8;
  case 25: {
    // The capability doesn't hold its lane count, so it comes from Maximum Link Width in the link
    // capabilities. Two bytes per lane follow the 12 fixed ones: x4 gives 2 * (4 + 6) = 20, and
    // without a PCI Express structure the table is empty.
    UINT32 Width = Context.Express == 0 ? 0 : ReadLe (Context.Config + Context.Express + 0x0C, 4) >> 4 & 0x3F;
    return 2 * (Width + 6);
  }
  default: return 0;
  }
}

// Counts taken from the capability get no further bound here, so its size must already have been
// compared with the room left. The IDs must match those of ExtendedSize; one added there alone
// would print nothing but the hex dump.
VOID
PrintExtended (UINT16 Id, UINT32 Offset, const UINT8 *Cap, const EXT_CONTEXT &Context)
{
  switch (Id) {
  case 1:
    PrintAer (Cap, AerHasPrefixLog (Cap, Offset));
    break;
  case 2:
  case 8: {
    UINT32 Items = Cap[4] & 7;
    ShellLibPrintFormat (-1, -1, u"  Virtual (Multi) Channel Capability\r\n");
    ShellLibPrintFormat (-1, -1, u"    ExtendedVcCount                %08x\r\n", Items);
    ShellLibPrintFormat (-1, -1, u"    PortCapability1                %08x\r\n", ReadLe (Cap + 4, 4) >> 3);
    ShellLibPrintFormat (-1, -1, u"    PortCapability2                %08x\r\n", ReadLe (Cap + 8, 3));
    ShellLibPrintFormat (-1, -1, u"    ArbitrationTableOffset         %08x\r\n", (UINT32)Cap[11]);
    ShellLibPrintFormat (-1, -1, u"    PortVcControl                  %04x\r\n", ReadLe (Cap + 12, 2));
    ShellLibPrintFormat (-1, -1, u"    PortVcStatus                   %04x\r\n", ReadLe (Cap + 14, 2));
    for (UINT32 Item = 1; Item <= Items; Item++) {
      // Q moves on 12 bytes per item so that the same offsets, 16 to 27, fit each one: item 2
      // reads its capability at 12 + 16 = 28.
      const UINT8 *Q = Cap + 12 * (Item - 1);
      ShellLibPrintFormat (-1, -1, u"  Virtual Channel Capability Extended Item[%x]\r\n", Item);
      ShellLibPrintFormat (-1, -1, u"    ResourceCapability             %08x\r\n", ReadLe (Q + 16, 3));
      ShellLibPrintFormat (-1, -1, u"    ArbitrationTableOffset         %08x\r\n", (UINT32)Q[19]);
      ShellLibPrintFormat (-1, -1, u"    ResourceControl                %08x\r\n", ReadLe (Q + 20, 4));
      ShellLibPrintFormat (-1, -1, u"    ResourceStatus                 %04x\r\n", ReadLe (Q + 26, 2));
    }
    break;
  }
  case 3: {
    // The low doubleword comes first. The cast before the shift keeps the high half, as a 32-bit
    // value can't be shifted by 32.
    UINT64 Serial = (UINT64)ReadLe (Cap + 8, 4) << 32 | ReadLe (Cap + 4, 4);
    ShellLibPrintFormat (-1, -1, u"  Serial Number\r\n    SerialNumber                   %16lx\r\n", Serial);
    break;
  }
  case 4:
    PrintFields (Cap, u"  Power Budgeting\r\n", mPowerBudget);
    ShellLibPrintFormat (-1, -1, u"    PowerBudgetCapability          %d\r\n", (UINT32)(Cap[12] & 1));
    break;
  case 5: {
    UINT32 Description = ReadLe (Cap + 4, 4), Entries = Description >> 8 & 0xFF;
    ShellLibPrintFormat (-1, -1, u"  Link Declaration\r\n    ElementSelfDescription         %08x\r\n", Description);
    for (UINT32 Entry = 1; Entry <= Entries; Entry++) {
      ShellLibPrintFormat (-1, -1, u"    LinkEntry[%x]                  %08x\r\n", Entry, ReadLe (Cap + 12 + 4 * (Entry - 1), 4));
    }
    break;
  }
  case 6: PrintFields (Cap, u"  Link Control\r\n", mLinkControl); break;
  case 7: PrintFields (Cap, u"  Event Collector Endpoint Association\r\n", mEventCollector); break;
  case 10: PrintFields (Cap, u"  RCRB\r\n", mRcrb); break;
  case 11: PrintFields (Cap, u"  VendorSpecific\r\n", mVendor); break;
  case 13:
    PrintFields (Cap, u"  ACS\r\n", mAcs);
    if ((Cap[4] & 0x20) != 0) {
      for (UINT32 Index = 1; Index <= 32; Index++) {
        ShellLibPrintFormat (-1, -1, u"    EgressControlVectorByte[%x]    %02x\r\n", Index, (UINT32)Cap[7 + Index]);
      }
    }
    break;
  case 14: PrintFields (Cap, u"  ARI\r\n", mAri); break;
  case 18: PrintFields (Cap, u"  MultiCast Capability\r\n", mMulticast); break;
  case 21: {
    UINT32 Bars = ReadLe (Cap + 8, 2) >> 5 & 7;
    for (UINT32 Bar = 1; Bar <= Bars; Bar++) {
      ShellLibPrintFormat (-1, -1, u"  Resizeable Bar Capability [%x]\r\n    ResizableBarCapability         %08x\r\n"
                                   u"    ResizableBarControl            %04x\r\n",
                           Bar, ReadLe (Cap + 4 + 8 * (Bar - 1), 4), ReadLe (Cap + 8 + 8 * (Bar - 1), 2));
    }
    break;
  }
  case 22: {
    PrintFields (Cap, u"  DPA\r\n", mDpa);
    UINT32 Last = ReadLe (Cap + 4, 4) & 0xF;
    // The field holds the highest index, one less than the number of bytes: 3 prints four of them,
    // Cap[16] to Cap[19].
    for (UINT32 Index = 1; Index <= Last + 1; Index++) {
      ShellLibPrintFormat (-1, -1, u"    DpaPowerAllocationArray[%x]    %02x\r\n", Index, (UINT32)Cap[15 + Index]);
    }
    break;
  }
  case 23:
    PrintFields (Cap, u"  TPH\r\n", mTph);
    ShellLibPrintFormat (-1, -1, u"    TphTable (optional):\r\n");
    ShellCmdDumpHex (8, Offset + 12, 2 * (ReadLe (Cap + 6, 2) & 0x7FF), Cap + 12);
    break;
  case 24: PrintFields (Cap, u"  Latency Tolerance Reporting\r\n", mLtr); break;
  case 25: {
    PrintFields (Cap, u"  Secondary PCI Express Extended Capability\r\n", mSecondary);
    ShellLibPrintFormat (-1, -1, u"    EqualizationControl:\r\n");
    // Asking ExtendedSize again keeps the length rule in one place. It returns at least 2 * 6 = 12
    // for this ID, so Size - 12 can't wrap.
    UINTN Size = ExtendedSize (Id, Offset, Cap, Context);
    ShellCmdDumpHex (8, Offset + 12, Size - 12, Cap + 12);
    break;
  }
  default:
    break;
  }
}

}  // namespace

// Extended points at offset 0x100 of the configuration space and must have 0xF00 readable bytes,
// as they are copied whole. Filter goes unchanged to the walk, where 0xFFFF accepts every ID.
VOID
PciExplainExtended (const UINT8 *Config, UINT8 Express, const UINT8 *Extended, UINT16 Filter)
{
  // A zero-padded copy: the interpretations read fixed offsets (below kReadSlack) of a capability
  // before its size is known to fit.
  constexpr UINTN kSpace     = 0x1000 - 0x100;
  // A header at 0xFFC has 4 bytes left, yet ExtendedSize reads the error reporting control
  // register 0x18 bytes on. It finds zeros from the padding and answers 0x38, and the check
  // against Left then turns the capability away.
  constexpr UINTN kReadSlack = 128;
  UINT8          *Copy       = (UINT8 *)AllocateZeroPool (kSpace + kReadSlack);
  if (Copy == NULL) {
    return;
  }
  CopyMem (Copy, Extended, kSpace);
  EXT_CONTEXT Context = { Config, Express };
  PciExtendedCapabilityWalk (
    Copy, Filter,
    [] (VOID *Data, UINT16 Id, UINT32 Offset, const UINT8 *Cap, UINTN Left) {
      const EXT_CONTEXT &Context = *(const EXT_CONTEXT *)Data;
      UINTN              Size    = ExtendedSize (Id, Offset, Cap, Context);
      // Size 0 means an ID without an interpretation, except for 11 and 21, whose sizes are
      // computed from fields that can be 0. Returning leaves just this capability; the walk goes
      // on to the next.
      if (Size == 0 && Id != 11 && Id != 21) {
        ShellLibPrintFormat (-1, -1,
                             u"Unknown PCIe extended capability ID (%04xh).  No interpretation available.\r\n",
                             (UINT32)Id);
        return;
      }
      if (Size > Left) {
        ShellLibPrintFormat (-1, -1, u"  Extended capability %04x at %x runs past offset 0xFFF.\r\n", (UINT32)Id, Offset);
        return;
      }
      PrintExtended (Id, Offset, Cap, Context);
      ShellCmdDumpHex (4, Offset, Size, Cap);
    },
    &Context);
  FreePool (Copy);
}

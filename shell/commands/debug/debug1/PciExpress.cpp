// The PCI Express capability structure's registers and the extended capability walk of pci -i.
#include "shell/commands/debug/debug1/Pci.h"

namespace {

enum PCIE_GROUP : UINT32 { PcieAlways, PcieDevice, PcieLink, PcieSlot, PcieRoot };

struct PCIE_REGISTER {
  const CHAR16 *Caption;
  UINT8         Offset;
  UINT8         Width;   // bytes
  PCIE_GROUP    Group;
  VOID        (*Explain) (const UINT8 *Cap);
};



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

constexpr const CHAR16 *mLinkSpeeds[]   = { u"2.5 GT/s", u"5.0 GT/s", u"8.0 GT/s" };
constexpr const CHAR16 *mAspmSupport[]  = { u"Not", u"L0s", u"L1", u"L0s and L1" };
constexpr const CHAR16 *mAspmControl[]  = { u"Disabled", u"L0s Entry Enabled", u"L1 Entry Enabled", u"L0s and L1 Entry Enabled" };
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
    if (L0s <= 3) {
      Print1 (u"%EMaximum of %d ns%N\r\n", 64U << L0s);
    } else if (L0s <= 6) {
      Print1 (u"%EMaximum of %d us%N\r\n", 1U << (L0s - 4));
    } else {
      ShellLibPrintFormat (-1, -1, u"%ENo limit%N\r\n");
    }
    ShellLibPrintFormat (-1, -1, u"  Endpoint L1 Acceptable Latency(11:9):     ");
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
  UINT32 Value = ReadLe (Cap + 0x0C, 4), Speed = Value & 0xF;
  PrintText (u"  Maximum Link Speed(3:0):                            %E%s%N\r\n",
             Speed >= 1 && Speed <= 3 ? mLinkSpeeds[Speed - 1] : u"Unknown");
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
             Speed >= 1 && Speed <= 3 ? mLinkSpeeds[Speed - 1] : u"Reserved");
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
  UINT32 Value = ReadLe (Cap + 0x20, 4);
  Print1 (u"  PME Requester ID(15:0):                       %E0x%04x%N\r\n", Value & 0xFFFF);
  Print1 (u"  PME Status(16):                               %E%d%N\r\n", Value >> 16 & 1);
  Print1 (u"  PME Pending(17):                              %E%d%N\r\n", Value >> 17 & 1);
}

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

// Advanced Error Reporting: twelve doublewords, two words, four doublewords.
VOID
PrintAer (const UINT8 *Cap)
{
  static const CHAR16 *const mNames[] = {
    u"UncorrectableErrorStatus", u"UncorrectableErrorMask", u"UncorrectableErrorSeverity", u"CorrectableErrorStatus",
    u"CorrectableErrorMask",     u"AdvancedErrorCapAndControl", u"HeaderLog1", u"HeaderLog2", u"HeaderLog3",
    u"HeaderLog4",               u"RootErrorCommand", u"RootErrorStatus", u"ErrorSourceIdentification",
    u"CorrectableErrorSourceIden", u"TlpPrefixLog1", u"TlpPrefixLog2", u"TlpPrefixLog3", u"TlpPrefixLog4",
  };
  ShellLibPrintFormat (-1, -1, u"  Advanced Error Reporting\r\n");
  UINTN Offset = 4;
  for (UINTN Index = 0; Index < 18; Index++) {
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
  for (UINTN Index = 0; Index < sizeof (Cap) && CapOffset + Index < 256; Index++) {
    Cap[Index] = Config[CapOffset + Index];
  }
  for (const PCIE_REGISTER &Row : mRegisters) {
    if (ShellLibGetExecutionBreak ()) {
      return;
    }
    ShellLibPrintFormatArgs (-1, -1, Row.Caption, PrintArguments ((UINT32)Row.Offset, ReadLe (Cap + Row.Offset, Row.Width)));
    UINT32  Type  = PortType (Cap);
    BOOLEAN Shown = Row.Group == PcieAlways || Row.Group == PcieDevice ||
                    (Row.Group == PcieLink && Type != 9 && Type != 10) ||
                    (Row.Group == PcieSlot && (Type == 4 || Type == 6) && (Cap[3] & 1) != 0) ||
                    (Row.Group == PcieRoot && Type == 4);
    if (Row.Explain != nullptr && Shown) {
      Row.Explain (Cap);
    }
  }
}

VOID
PciExplainExtended (const UINT8 *Extended, UINT16 Filter)
{
  PciExtendedCapabilityWalk (
    Extended, Filter,
    [] (VOID *, UINT16 Id, UINT32 Offset, const UINT8 *Cap, UINTN Left) {
      UINTN Size = 0;
      if (Id == 1) {
        Size = 72;
        if (Size <= Left) {
          PrintAer (Cap);
        }
      } else if (Id == 3) {
        Size = 12;
        if (Size <= Left) {
          UINT64 Serial = (UINT64)ReadLe (Cap + 8, 4) << 32 | ReadLe (Cap + 4, 4);
          ShellLibPrintFormat (-1, -1, u"  Serial Number\r\n    SerialNumber                   %16lx\r\n", Serial);
        }
      } else {
        ShellLibPrintFormat (-1, -1, u"Unknown PCIe extended capability ID (%04xh).  No interpretation available.\r\n",
                             (UINT32)Id);
        return;
      }
      if (Size > Left) {
        // A capability that would run past the end of the space is not interpreted.
        ShellLibPrintFormat (-1, -1, u"  Capability at %x runs past offset 0xFFF.\r\n", Offset);
        return;
      }
      ShellCmdDumpHex (4, Offset, Size, Cap);
    },
    NULL);
}

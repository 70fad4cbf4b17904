// The PCI Express capability structure's registers and the extended capability walk of pci -i.
#include "shell/commands/debug/debug1/Pci.h"

namespace {

constexpr UINTN kExtendedBase = 0x100;
constexpr UINTN kExtendedSize = 0x1000 - kExtendedBase;

enum PCIE_GROUP : UINT32 { PcieAlways, PcieDevice, PcieLink, PcieSlot, PcieRoot };

struct PCIE_REGISTER {
  const CHAR16 *Caption;
  UINT8         Offset;
  UINT8         Width;   // bytes
  PCIE_GROUP    Group;
};

constexpr PCIE_REGISTER mRegisters[] = {
  { u"CapID(%2x):          %E%02x%N", 0x00, 1, PcieAlways },
  { u"            NextCap Ptr(%2x):    %E%02x%N\r\n", 0x01, 1, PcieAlways },
  { u"Cap Register(%2x):             %E%04x%N\r\n", 0x02, 2, PcieAlways },
  { u"Device Capabilities(%2x):      %E%08x%N\r\n", 0x04, 4, PcieDevice },
  { u"Device Control(%2x):           %E%04x%N\r\n", 0x08, 2, PcieDevice },
  { u"Device Status(%2x):            %E%04x%N\r\n", 0x0A, 2, PcieDevice },
  { u"Link Capabilities(%2x):        %E%08x%N\r\n", 0x0C, 4, PcieLink },
  { u"Link Control(%2x):             %E%04x%N\r\n", 0x10, 2, PcieLink },
  { u"Link Status(%2x):              %E%04x%N\r\n", 0x12, 2, PcieLink },
  { u"Slot Capabilities(%2x):        %E%08x%N\r\n", 0x14, 4, PcieSlot },
  { u"Slot Control(%2x):             %E%04x%N\r\n", 0x18, 2, PcieSlot },
  { u"Slot Status(%2x):              %E%04x%N\r\n", 0x1A, 2, PcieSlot },
  { u"Root Control(%2x):             %E%04x%N\r\n", 0x1C, 2, PcieRoot },
  { u"Root Capabilities(%2x):        %E%04x%N\r\n", 0x1E, 2, PcieRoot },
  { u"Root Status(%2x):              %E%08x%N\r\n", 0x20, 4, PcieRoot },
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

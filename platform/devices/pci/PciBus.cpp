// The PCI bus model: configuration spaces, their write masks and the fixture file reader.
#include "devices/pci/PciBus.h"

#include "core/RegularFile.h"

#include <set>
#include <sstream>

namespace hostfw {

namespace {

// The one topology that PciBusSet, PciBusRead and PciBusWrite share. It starts with no functions,
// so until PciBusSet runs a read gives all ones and a write is dropped.
PCI_TOPOLOGY &
Bus ()
{
  static auto *Topology = new PCI_TOPOLOGY;   // never destroyed
  return *Topology;
}

// Configuration space is little-endian: bytes 34 12 read as 0x1234. The byte at Offset + 1 is read
// too, so Offset may be at most kPciConfigSize - 2.
UINT16
Word (const std::array<UINT8, kPciConfigSize> &Config, UINT32 Offset)
{
  return (UINT16)(Config[Offset] | Config[Offset + 1] << 8);
}

// Overwrites the mask rather than adding bits to it, so the last call for a byte decides. A range
// that runs past the configuration space is cut at its end.
void
MaskRange (PCI_FUNCTION &Function, UINT32 Offset, UINT32 Size, UINT8 Mask = 0xFF)
{
  for (UINT32 Index = Offset; Index < Offset + Size && Index < kPciConfigSize; Index++) {
    Function.WriteMask[Index] = Mask;
  }
}

void
MaskClear (PCI_FUNCTION &Function, UINT32 Offset, UINT32 Size)
{
  MaskRange (Function, Offset, Size, 0);
}

// Registers of the PCI Express capability software may write: device, link, slot and root
// control, device and link control 2.
constexpr UINT32 kExpressControls[] = { 0x08, 0x10, 0x18, 0x1C, 0x28, 0x30 };
// Bytes from the capability's start that count as its registers; with the capability at 0x40 they
// end at 0x7B.
constexpr UINT32 kExpressSize       = 0x3C;

// Takes bare digits only, with no 0x prefix or sign. Value is written on success alone, so a
// caller's default survives a failure.
bool
ParseHex (const std::string &Text, UINT64 Limit, UINT64 *Value)
{
  // Eight digits fill 32 bits, so Result cannot overflow before it is compared with Limit.
  if (Text.empty () || Text.size () > 8) {
    return false;
  }
  UINT64 Result = 0;
  for (char Digit : Text) {
    int Nibble = isdigit ((unsigned char)Digit) ? Digit - '0'
               : (Digit >= 'a' && Digit <= 'f') ? Digit - 'a' + 10
               : (Digit >= 'A' && Digit <= 'F') ? Digit - 'A' + 10 : -1;
    if (Nibble < 0) {
      return false;
    }
    Result = Result << 4 | (UINT64)Nibble;
  }
  if (Result > Limit) {
    return false;
  }
  *Value = Result;
  return true;
}

// "[SSSS:]BB:DD.F" at the start of Line, followed by nothing or a blank.
bool
ParseFunctionLine (const std::string &Line, UINT64 *Segment, UINT64 *BusNumber, UINT64 *Device, UINT64 *Function,
                   std::string *Error)
{
  // Text after the first blank is ignored, so a device description may follow the address.
  std::string Address = Line.substr (0, Line.find_first_of (" \t"));
  size_t      Dot     = Address.find ('.');
  if (Dot == std::string::npos) {
    // False means only that this is some other kind of line, and Error stays untouched. A
    // malformed address returns true with Error set, so the caller must test both.
    return false;
  }
  std::string Head   = Address.substr (0, Dot);
  std::string Tail   = Address.substr (Dot + 1);
  // The last colon splits off the device: "0000:01:00.0" gives Prefix "0000:01" and DeviceText
  // "00", and Prefix then splits into segment "0000" and bus "01". For "01:00.0" Prefix has no
  // colon and the segment is 0.
  size_t      Colon  = Head.rfind (':');
  if (Colon == std::string::npos) {
    return false;
  }
  std::string Prefix = Head.substr (0, Colon);
  std::string DeviceText = Head.substr (Colon + 1);
  size_t      First  = Prefix.find (':');
  std::string SegmentText = First == std::string::npos ? "0" : Prefix.substr (0, First);
  std::string BusText     = First == std::string::npos ? Prefix : Prefix.substr (First + 1);
  // The limits for device and function are wider than the model's, so that "00:20.0" gets the
  // range message below instead of the one about the format.
  if (!ParseHex (SegmentText, 0xFFFF, Segment) || BusText.size () > 2 || !ParseHex (BusText, 0xFF, BusNumber) ||
      DeviceText.size () > 2 || !ParseHex (DeviceText, 0xFF, Device) || Tail.size () != 1 ||
      !ParseHex (Tail, 0xF, Function)) {
    *Error = "'" + Address + "' is not a function address [SSSS:]BB:DD.F";
    return true;
  }
  if (*Device > kPciMaxDevice || *Function > kPciMaxFunction) {
    *Error = "'" + Address + "': device must be 00-1f and function 0-7";
  } else if (*Segment != 0) {
    *Error = "'" + Address + "': only segment 0000 is modelled";
  }
  return true;
}

}  // namespace

std::vector<UINT32>
PciCapabilityOffsets (const std::array<UINT8, kPciConfigSize> &Config)
{
  std::vector<UINT32> Offsets;
  if ((Word (Config, PciStatus) & PciStatusCapabilities) == 0) {
    return Offsets;
  }
  // A list that points back into itself ends at the first offset met twice. The pointer's low two
  // bits are masked off, and a next pointer of 0 fails the lower bound and ends the walk.
  std::set<UINT32> Seen;
  for (UINT32 Offset = Config[PciCapabilityPtr] & 0xFC; Offset >= 0x40 && Offset <= 0xFE; Offset = Config[Offset + 1] & 0xFC) {
    if (!Seen.insert (Offset).second) {
      break;
    }
    Offsets.push_back (Offset);
  }
  return Offsets;
}

UINT32
PciExpressCapability (const std::array<UINT8, kPciConfigSize> &Config)
{
  for (UINT32 Offset : PciCapabilityOffsets (Config)) {
    if (Config[Offset] == PciCapIdExpress) {
      return Offset;
    }
  }
  // 0 cannot be mistaken for a real offset, since the list holds none below 0x40.
  return 0;
}

std::vector<UINT32>
PciExtendedCapabilityOffsets (const std::array<UINT8, kPciConfigSize> &Config)
{
  std::vector<UINT32> Offsets;
  std::set<UINT32>    Seen;
  for (UINT32 Offset = PciExtendedStart; Offset >= PciExtendedStart && Offset <= kPciConfigSize - 4;) {
    // The next offset is in bits 20-31: header 0x14820001 leads to 0x148. A next offset of 0 ends
    // the loop.
    UINT32 Header = (UINT32)Word (Config, Offset) | (UINT32)Word (Config, Offset + 2) << 16;
    if (Header == 0 || Header == MAX_UINT32 || !Seen.insert (Offset).second) {
      break;
    }
    Offsets.push_back (Offset);
    Offset = (Header >> 20) & 0xFFC;
  }
  return Offsets;
}

// Runs after Config is complete, because the header type and both capability lists are read from
// it. Ranges are opened first and read-only bytes closed afterwards, so the order of the loops
// matters.
void
PciWriteMaskSet (PCI_FUNCTION &Function)
{
  Function.WriteMask.fill (0);
  MaskRange (Function, PciCommand, 1, 0xFF);
  MaskRange (Function, PciCommand + 1, 1, 0x07);
  MaskRange (Function, 0x0C, 2);         // cache line size, latency timer
  MaskRange (Function, PciInterruptLine, 1);
  // Bit 7 only marks a multi-function device, so 0x81 is a bridge as well as 0x01.
  if ((Function.Config[PciHeaderType] & 0x7F) == 1) {
    MaskRange (Function, 0x18, 4);       // bus numbers, secondary latency timer
    MaskRange (Function, 0x1C, 2);       // I/O base and limit
    MaskRange (Function, 0x20, 0x10);    // memory windows, upper halves
    MaskRange (Function, 0x30, 4);       // I/O upper halves
    MaskRange (Function, 0x3E, 2);       // bridge control
  }
  const std::vector<UINT32> Capabilities = PciCapabilityOffsets (Function.Config);
  for (UINT32 Offset : Capabilities) {
    if (Function.Config[Offset] == PciCapIdExpress) {
      for (UINT32 Control : kExpressControls) {
        MaskRange (Function, Offset + Control, 2);
      }
    } else {
      MaskRange (Function, Offset + 2, 2);
    }
  }
  // Bodies of other capabilities are writable up to the next capability; headers never.
  for (UINT32 Offset : Capabilities) {
    if (Function.Config[Offset] != PciCapIdExpress) {
      UINT32 End = 0x100;
      // List order need not be address order, so every capability is searched for the nearest
      // higher offset. With capabilities at 0x50 and 0x60, the first one's body is 0x52-0x5F.
      for (UINT32 Other : Capabilities) {
        if (Other > Offset && Other < End) {
          End = Other;
        }
      }
      MaskRange (Function, Offset + 2, End - Offset - 2);
    }
  }
  // Must follow the loops above: it takes back what their ranges opened over another capability's
  // header or over read-only express registers.
  for (UINT32 Offset : Capabilities) {
    MaskClear (Function, Offset, 2);
    if (Function.Config[Offset] == PciCapIdExpress) {
      // Nothing of another capability overlaps the express capability's read-only registers.
      for (UINT32 Index = 2; Index < kExpressSize && Offset + Index < 0x100; Index++) {
        bool Control = false;
        for (UINT32 Register : kExpressControls) {
          Control = Control || (Index >= Register && Index < Register + 2);
        }
        if (!Control) {
          MaskClear (Function, Offset + Index, 1);
        }
      }
    }
  }
  const std::vector<UINT32> Extended = PciExtendedCapabilityOffsets (Function.Config);
  // Without an extended capability, everything from 0x100 up stays read-only.
  if (!Extended.empty ()) {
    MaskRange (Function, PciExtendedStart, kPciConfigSize - PciExtendedStart);
    for (UINT32 Offset : Extended) {
      MaskClear (Function, Offset, 4);
    }
  }
}

// Parses into a local result and moves it out at the end, so a failure leaves Topology as it was.
bool
PciTopologyParse (const std::string &Text, PCI_TOPOLOGY *Topology, std::string *Error)
{
  PCI_TOPOLOGY       Result;
  PCI_FUNCTION      *Current = nullptr;
  std::istringstream Lines (Text);
  std::string        Line;
  size_t             Number = 0;
  auto Fail = [&] (const std::string &Why) {
    *Error = "line " + std::to_string (Number) + ": " + Why;
    return false;
  };
  while (std::getline (Lines, Line)) {
    // Blank and comment lines count too, so the number in a message matches the file.
    Number++;
    size_t Start = Line.find_first_not_of (" \t\r");
    if (Start == std::string::npos || Line[Start] == '#') {
      continue;
    }
    Line = Line.substr (Start, Line.find_last_not_of (" \t\r") + 1 - Start);
    UINT64 Segment = 0, BusNumber = 0, Device = 0, Function = 0;
    std::string Why;
    if (ParseFunctionLine (Line, &Segment, &BusNumber, &Device, &Function, &Why)) {
      if (!Why.empty ()) {
        return Fail (Why);
      }
      PCI_KEY Key = PciKey ((UINT32)BusNumber, (UINT32)Device, (UINT32)Function);
      if (Result.Functions.count (Key) != 0) {
        return Fail ("function " + Line.substr (0, Line.find_first_of (" \t")) + " given twice");
      }
      if (Result.Functions.size () == kPciFunctionLimit) {
        return Fail ("more than " + std::to_string (kPciFunctionLimit) + " functions");
      }
      // Map nodes do not move on later inserts, so Current stays valid while rows are added. The
      // constructor zeroes Config, and bytes no row gives stay 0.
      Current           = &Result.Functions[Key];
      Current->Bus      = (UINT8)BusNumber;
      Current->Device   = (UINT8)Device;
      Current->Function = (UINT8)Function;
      continue;
    }
    size_t Colon  = Line.find (':');
    UINT64 Offset = 0;
    // At most three digits stand before the colon, enough for offset FFF.
    if (Colon == std::string::npos || Colon > 3 || !ParseHex (Line.substr (0, Colon), kPciConfigSize - 1, &Offset)) {
      return Fail ("neither a function line ([SSSS:]BB:DD.F) nor a row of bytes (OFFSET: XX XX ...)");
    }
    if (Current == nullptr) {
      return Fail ("a row of bytes before any function line");
    }
    std::istringstream Bytes (Line.substr (Colon + 1));
    std::string        Byte;
    while (Bytes >> Byte) {
      UINT64 Value = 0;
      if (Byte.size () != 2 || !ParseHex (Byte, 0xFF, &Value)) {
        return Fail ("'" + Byte + "' is not a byte of two hexadecimal digits");
      }
      if (Offset >= kPciConfigSize) {
        return Fail ("bytes past the 4 KiB configuration space");
      }
      // Offset runs on through the row, which may have any length; a later row for the same offset
      // overwrites the earlier one.
      Current->Config[Offset++] = (UINT8)Value;
    }
  }
  // Masks wait until all rows are in, as rows may come in any order.
  for (auto &[Key, Function] : Result.Functions) {
    PciWriteMaskSet (Function);
  }
  *Topology = std::move (Result);
  return true;
}

bool
PciTopologyLoad (const std::string &Path, PCI_TOPOLOGY *Topology, std::string *Error)
{
  std::vector<uint8_t> Bytes;
  if (RegularFileRead (Path, kPciFileLimit, &Bytes, Error) != RegularFileResult::Read) {
    return false;
  }
  std::string Text (Bytes.begin (), Bytes.end ());
  std::string Why;
  // The string is built from the byte range, so an embedded NUL is kept and can be found here.
  if (Text.find ('\0') != std::string::npos) {
    Why = "not a text file";
  } else if (PciTopologyParse (Text, Topology, &Why)) {
    return true;
  }
  *Error = Path + ": " + Why;
  return false;
}

void
PciBusSet (PCI_TOPOLOGY Topology)
{
  Bus () = std::move (Topology);
}

UINT64
PciBusRead (UINT32 BusNumber, UINT32 Device, UINT32 Function, UINT32 Offset, UINT32 Size)
{
  auto   Found = Bus ().Functions.find (PciKey (BusNumber, Device, Function));
  UINT64 Value = 0;
  for (UINT32 Index = 0; Index < Size; Index++) {
    // An absent function supplies 0xFF for each byte, so a two-byte read gives 0xFFFF and the
    // upper bits stay 0.
    UINT64 Byte = Found == Bus ().Functions.end () ? 0xFF : Found->second.Config[Offset + Index];
    Value |= Byte << (8 * Index);
  }
  return Value;
}

void
PciBusWrite (UINT32 BusNumber, UINT32 Device, UINT32 Function, UINT32 Offset, UINT32 Size, UINT64 Value)
{
  auto Found = Bus ().Functions.find (PciKey (BusNumber, Device, Function));
  if (Found == Bus ().Functions.end ()) {
    return;
  }
  PCI_FUNCTION &Target = Found->second;
  for (UINT32 Index = 0; Index < Size; Index++) {
    UINT8 Byte = (UINT8)(Value >> (8 * Index));
    UINT8 Mask = Target.WriteMask[Offset + Index];
    // Bits outside the mask keep their old value: 0xFF written to the command register's high
    // byte, mask 0x07, over 0x00 stores 0x07. A BAR has mask 0, so writing all ones to size it
    // leaves the address unchanged.
    Target.Config[Offset + Index] = (UINT8)((Target.Config[Offset + Index] & ~Mask) | (Byte & Mask));
  }
}

}  // namespace hostfw

// The PL011 register model of the debug port.
#include "devices/debugport/Pl011.h"


#include <deque>

namespace hostfw {

namespace {

// Reset values of a PL011: transmit and receive enabled but the UART itself disabled, FIFO
// trigger levels at half.
constexpr PL011_REGISTERS kPl011Reset = {
  .Ecr = 0, .Ilpr = 0, .Ibrd = 0, .Fbrd = 0, .LcrH = 0, .Cr = 0x0300, .Ifls = 0x12, .Imsc = 0, .Dmacr = 0,
};

// The identification registers at 0xFE0-0xFFC (peripheral and PrimeCell ids).
constexpr UINT8 kPl011Id[8] = { 0x11, 0x10, 0x34, 0x00, 0x0D, 0xF0, 0x05, 0xB1 };

// The whole state of the one UART: register values, a bounded access log, the captured output and
// the number of flag reads still to report a busy transmitter. DebugPortReset restores each member
// by hand, so a new one needs a line there too.
struct PL011_MODEL {
  PL011_REGISTERS          Registers = kPl011Reset;
  std::deque<PL011_ACCESS> Accesses;
  std::string              Transmitted;
  UINT32                   HeldReads = 0;
};

PL011_MODEL &
Model ()
{
  static PL011_MODEL *Instance = new PL011_MODEL;   // never destroyed: exit hooks may still log
  return *Instance;
}

void
Record (bool Write, UINT32 Offset, UINT32 Width, UINT64 Value)
{
  PL011_MODEL &M = Model ();
  M.Accesses.push_back ({ Write, Offset, Width, Value });
  // Entries arrive one at a time, so dropping one is enough to stay within the limit.
  if (M.Accesses.size () > kDebugPortAccessLimit) {
    M.Accesses.pop_front ();
  }
}

// The 32-bit register a word-aligned offset names, or NULL for read-only and unknown offsets.
UINT32 *
WritableRegister (UINT32 Offset, UINT32 *Mask)
{
  PL011_REGISTERS &R = Model ().Registers;
  // Mask holds the bits a register keeps: 0xFF written to Fbrd is stored as 0x3F.
  struct {
    UINT32  Offset;
    UINT32 *Register;
    UINT32  Mask;
  } const Table[] = {
    { Pl011Ecr, &R.Ecr, 0xFF },     { Pl011Ilpr, &R.Ilpr, 0xFF },  { Pl011Ibrd, &R.Ibrd, 0xFFFF },
    { Pl011Fbrd, &R.Fbrd, 0x3F },   { Pl011LcrH, &R.LcrH, 0xFF },  { Pl011Cr, &R.Cr, 0xFFFF },
    { Pl011Ifls, &R.Ifls, 0x3F },   { Pl011Imsc, &R.Imsc, 0x7FF }, { Pl011Dmacr, &R.Dmacr, 0x7 },
  };
  for (const auto &Row : Table) {
    if (Row.Offset == Offset) {
      *Mask = Row.Mask;
      return Row.Register;
    }
  }
  return nullptr;
}

UINT32
ReadWord (UINT32 Offset)
{
  PL011_MODEL &M = Model ();
  switch (Offset) {
    case Pl011Dr:
      return 0;   // nothing is ever received
    case Pl011Fr:
      // Each flag read uses up one held report, so after a hold of 2 the third read shows the FIFO
      // empty again.
      if (M.HeldReads > 0) {
        M.HeldReads--;
        return kPl011FrTxff | kPl011FrBusy | kPl011FrRxfe;
      }
      return kPl011FrTxfe | kPl011FrRxfe;
    case Pl011Ris:
    case Pl011Mis:
    case Pl011Icr:
      return 0;
    default:
      break;
  }
  if (Offset >= 0xFE0 && Offset <= 0xFFC) {
    // One id byte per word: 0xFE4 gives index 1, 0xFFC index 7.
    return kPl011Id[(Offset - 0xFE0) / 4];
  }
  UINT32  Mask     = 0;
  UINT32 *Register = WritableRegister (Offset, &Mask);
  // Offsets without a register read as zero.
  return Register != nullptr ? *Register : 0;
}

UINT64
WidthMask (UINT32 Width)
{
  return Width >= 8 ? ~0ULL : ((1ULL << (Width * 8)) - 1);
}

UINT64
Pl011Read (UINT64 Offset, UINT32 Width)
{
  // A narrow read takes its bytes out of the whole word: with Ibrd at 0x2345, one byte at offset
  // 0x025 is shifted by 8 and gives 0x23.
  UINT32 Word  = (UINT32)(Offset & ~3ULL);
  UINT32 Shift = (UINT32)(Offset & 3) * 8;
  UINT64 Value = ((UINT64)ReadWord (Word) >> Shift) & WidthMask (Width);
  Record (false, (UINT32)Offset, Width, Value);
  return Value;
}

void
Pl011Write (UINT64 Offset, UINT32 Width, UINT64 Value)
{
  PL011_MODEL &M = Model ();
  if (Offset == Pl011Dr) {
    UINT8 Byte = (UINT8)Value;
    // Past the limit the capture stops growing, but the byte still goes to the debug log.
    if (M.Transmitted.size () < kDebugPortCaptureLimit) {
      M.Transmitted.push_back ((char)Byte);
    }
    DebugLogWrite (&Byte, 1);
    return;
  }
  // Recorded before the lookup and unmasked, so the log also shows ignored writes and bits the
  // register does not keep.
  Record (true, (UINT32)Offset, Width, Value);
  UINT32  Mask     = 0;
  UINT32 *Register = WritableRegister ((UINT32)(Offset & ~3ULL), &Mask);
  if (Register == nullptr) {
    return;   // read-only or unused offsets ignore writes, as the hardware does
  }
  UINT32 Shift     = (UINT32)(Offset & 3) * 8;
  UINT64 Field     = WidthMask (Width) << Shift;
  // Replaces just the bytes written: 0x12 stored as one byte at offset 0x025 turns an Ibrd of
  // 0x2345 into 0x1245.
  UINT64 Merged    = (*Register & ~Field) | ((Value << Shift) & Field);
  *Register        = (UINT32)Merged & Mask;
}

}  // namespace

MmioDevice
DebugPortDevice ()
{
  return MmioDevice{ Pl011Read, Pl011Write };
}

const PL011_REGISTERS &
DebugPortRegisters ()
{
  // A live reference: later writes and resets show through it.
  return Model ().Registers;
}

std::vector<PL011_ACCESS>
DebugPortAccesses ()
{
  const std::deque<PL011_ACCESS> &Accesses = Model ().Accesses;
  // A snapshot, which accesses made afterwards do not change.
  return std::vector<PL011_ACCESS> (Accesses.begin (), Accesses.end ());
}

const std::string &
DebugPortTransmitted ()
{
  return Model ().Transmitted;
}

void
DebugPortReset ()
{
  PL011_MODEL &M = Model ();
  M.Registers    = kPl011Reset;
  M.Accesses.clear ();
  M.Transmitted.clear ();
  M.HeldReads = 0;
}

void
DebugPortHoldTransmitter (UINT32 Reads)
{
  // Replaces any count still running; 0 ends the hold.
  Model ().HeldReads = Reads;
}

}  // namespace hostfw

// acpiview: the MADT, GTDT, IORT, PPTT and DBG2 parsers and their checks.
#include "shell/commands/debug/acpiview/AcpiView.h"

#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>

namespace {

// ---- Validators --------------------------------------------------------------------------------

VOID
ValidateSystemVectorBase (UINT8 *Ptr, VOID *)
{
  // Like the other validators here, this one is named in a parser row and gets a pointer to that
  // row's field. The field may sit at an odd address inside the table, so it is read with an
  // unaligned load. A failed check adds to the error count and prints a message, but stops
  // nothing, so the rest of the structure is still shown.
  if (ReadUnaligned32 ((const UINT32 *)Ptr) != 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: System Vector Base must be zero.");
  }
}

// Hooked to the Timer Count row of mGtBlockParser. It only reports: AcpiGtdtParser still divides
// the block by whatever count was read, so its own loop bounds, not this check, keep the walk
// inside the block.
VOID
ValidateTimerCount (UINT8 *Ptr, VOID *)
{
  UINT32 Count = ReadUnaligned32 ((const UINT32 *)Ptr);
  if (Count > 8) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: Timer Count = %d. Max Timer Count is 8.", Count);
  }
}

// Used only by the ITS node's version of the common IORT header. AcpiIortParser does not print
// mappings for node type 0, so this check is what brings a nonzero count there to the reader's
// notice.
VOID
ValidateItsIdMappingCount (UINT8 *Ptr, VOID *)
{
  if (ReadUnaligned32 ((const UINT32 *)Ptr) != 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: IORT ID Mapping count must be zero.");
  }
}

// Companion of the count check for ITS nodes: with no mappings allowed, the offset to them has to
// be zero too. The two are checked separately, so a node can raise both errors.
VOID
ValidateItsIdArrayReference (UINT8 *Ptr, VOID *)
{
  if (ReadUnaligned32 ((const UINT32 *)Ptr) != 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: IORT ID Mapping offset must be zero.");
  }
}

VOID
ValidateCacheAttributes (UINT8 *Ptr, VOID *)
{
  // A byte is 0x20 or more exactly when at least one of bits 7 to 5 is set, so one comparison
  // covers all three. 0x1F passes, while 0x20 and 0x80 are reported.
  if (*Ptr >= 0x20) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: Attributes bits [7:5] are reserved and must be zero.");
  }
}

VOID
ValidateCacheLineSize (UINT8 *Ptr, VOID *)
{
  UINT32 Size = ReadUnaligned16 ((const UINT16 *)Ptr);
  // The range is tested before the power of two because zero would pass the bit test below. With
  // the else-if, one bad size yields one error, not two.
  if (Size < 16 || Size > 2048) {
    AcpiCountError ();
    // A power of two shares no bits with the number just below it: 64 & 63 is 0, while 96 & 95 is
    // 64, so 96 is in range but still reported.
    EfiLibPrint (u"\nERROR: The cache line size must be between 16 and 2048 bytes on ARM Platforms.");
  } else if ((Size & (Size - 1)) != 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: The cache line size is not a power of 2.");
  }
}

// Two is the smallest valid length because even the placeholder name, a period, needs a
// terminating zero after it. Only the length is checked here; the characters are printed later by
// AcpiDbg2Parser once it has tested that they lie inside the device structure.
VOID
ValidateNameSpaceStringLength (UINT8 *Ptr, VOID *)
{
  UINT32 Length = ReadUnaligned16 ((const UINT16 *)Ptr);
  if (Length < 2) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: NamespaceString Length = %d. If no Namespace device exists,\n    then NamespaceString[] must contain a period '.'",
                 Length);
  }
}

// Heading of an array entry, formatted into Size bytes.
template <UINTN Size>
VOID
Heading (CHAR8 (&Buffer)[Size], const CHAR8 *Format, UINT32 Index)
{
  // Size is deduced from the caller's array, so the limit always matches the real buffer, and
  // passing a bare pointer does not compile. Format should consume one integer, since Index is the
  // only argument supplied.
  AsciiFormatPrintArgs (Buffer, Size, Format, PrintArguments (Index));
}

// TRUE when Count entries of Size bytes starting Offset bytes into a structure of Length bytes
// end inside it.
BOOLEAN
Fits (UINT64 Offset, UINT64 Count, UINT64 Size, UINT64 Length)
{
  // The first test must come first, as it keeps Length - Offset from wrapping. Callers pass 32-bit
  // values that widen to 64 bits, so Count * Size cannot wrap either. With Length 80, Offset 40
  // and Size 20, a Count of 2 needs 40 of 40 bytes and fits, but 3 needs 60 and fails. A Count of
  // 0 still fails when Offset is past Length.
  return Offset <= Length && Count * Size <= Length - Offset;
}

// ---- MADT --------------------------------------------------------------------------------------

constexpr AcpiFieldParser mMadtParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"Local Interrupt Controller Address", 4, 36, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 40, u"0x%x", NULL, NULL, NULL, NULL },
};

// Slots filled by the parser rows that name them, then read through the AcpiSlot helpers. They are
// shared by the whole file and describe the most recently parsed structure, so a value has to be
// copied into a local before the next header is parsed.
UINT8 *mMadtType;
UINT8 *mMadtLength;

// Used for a silent first look at a structure, just to learn its type and length. The tables for
// the individual types list these bytes again so that they are printed together with the rest. The
// caller hands over at most two bytes, which covers the first two rows.
constexpr AcpiFieldParser mMadtHeaderParser[] = {
  { NULL, 1, 0, NULL, NULL, &mMadtType, NULL, NULL },
  { u"Length", 1, 1, NULL, NULL, &mMadtLength, NULL, NULL },
  { u"Reserved", 2, 2, NULL, NULL, NULL, NULL, NULL },
};

// Each row gives the name, size in bytes, offset, print format, optional print function, slot,
// validator and validator argument. Offsets follow the packed table layout, so 8-byte fields may
// be misaligned: GICR Base Address starts at byte 60. Each offset has to equal the previous offset
// plus its size, as 60 + 8 gives 68 for MPIDR.
constexpr AcpiFieldParser mGiccParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"CPU Interface Number", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"ACPI Processor UID", 4, 8, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Parking Protocol Version", 4, 16, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Performance Interrupt GSIV", 4, 20, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Parked Address", 8, 24, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Physical Base Address", 8, 32, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"GICV", 8, 40, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"GICH", 8, 48, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"VGIC Maintenance interrupt", 4, 56, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GICR Base Address", 8, 60, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"MPIDR", 8, 68, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Processor Power Efficiency Class", 1, 76, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 3, 77, u"%x %x %x", AcpiPrintBytes3, NULL, NULL, NULL },
};

// System Vector Base is the one row here with a validator. The rule that a table holds a single
// GICD cannot be checked from one structure, so AcpiMadtParser counts them instead.
constexpr AcpiFieldParser mGicdParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GIC ID", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Physical Base Address", 8, 8, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"System Vector Base", 4, 16, u"0x%x", NULL, NULL, ValidateSystemVectorBase, NULL },
  { u"GIC Version", 1, 20, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 3, 21, u"%x %x %x", AcpiPrintBytes3, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mGicMsiFrameParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"MSI Frame ID", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Physical Base Address", 8, 8, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 16, u"0x%x", NULL, NULL, NULL, NULL },
  { u"SPI Count", 2, 20, u"%d", NULL, NULL, NULL, NULL },
  { u"SPI Base", 2, 22, u"0x%x", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mGicrParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Discovery Range Base Address", 8, 4, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Discovery Range Length", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mGicItsParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GIC ITS ID", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Physical Base Address", 8, 8, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Reserved", 4, 16, u"0x%x", NULL, NULL, NULL, NULL },
};

// ---- GTDT --------------------------------------------------------------------------------------

UINT8 *mGtdtTimerCount;
// Offset from the start of the table to the first platform timer. AcpiGtdtParser copies it and the
// count before walking, then moves on by each timer's own length.
UINT8 *mGtdtTimerOffset;

constexpr AcpiFieldParser mGtdtParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"CntControlBase Physical Address", 8, 36, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Reserved", 4, 44, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Secure EL1 timer GSIV", 4, 48, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Secure EL1 timer FLAGS", 4, 52, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Non-Secure EL1 timer GSIV", 4, 56, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Non-Secure EL1 timer FLAGS", 4, 60, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Virtual timer GSIV", 4, 64, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Virtual timer FLAGS", 4, 68, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Non-Secure EL2 timer GSIV", 4, 72, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Non-Secure EL2 timer FLAGS", 4, 76, u"0x%x", NULL, NULL, NULL, NULL },
  { u"CntReadBase Physical address", 8, 80, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Platform Timer Count", 4, 88, u"%d", NULL, &mGtdtTimerCount, NULL, NULL },
  { u"Platform Timer Offset", 4, 92, u"0x%x", NULL, &mGtdtTimerOffset, NULL, NULL },
};

// Refreshed for every platform timer. The length is a 16-bit field at byte 1, not an 8-bit one as
// in the MADT and PPTT, so it must be read with AcpiSlot16.
UINT8 *mTimerType;
UINT8 *mTimerLength;

constexpr AcpiFieldParser mTimerHeaderParser[] = {
  { u"Type", 1, 0, NULL, NULL, &mTimerType, NULL, NULL },
  { u"Length", 2, 1, NULL, NULL, &mTimerLength, NULL, NULL },
  { u"Reserved", 1, 3, NULL, NULL, NULL, NULL, NULL },
};

// Valid after mGtBlockParser has run on a block. The offset counts from the start of that block,
// not from the start of the table.
UINT8 *mGtBlockTimerCount;
UINT8 *mGtBlockTimerOffset;

constexpr AcpiFieldParser mGtBlockParser[] = {
  { u"Type", 1, 0, u"%d", NULL, NULL, NULL, NULL },
  { u"Length", 2, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 1, 3, u"%x", NULL, NULL, NULL, NULL },
  { u"Physical address (CntCtlBase)", 8, 4, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Timer Count", 4, 12, u"%d", NULL, &mGtBlockTimerCount, ValidateTimerCount, NULL },
  { u"Timer Offset", 4, 16, u"%d", NULL, &mGtBlockTimerOffset, NULL, NULL },
};

// One timer frame takes 40 bytes, the last row being 4 bytes at offset 36. AcpiGtdtParser compares
// what these rows consume with the space in the block, so adding or dropping a row changes when a
// length mismatch is reported.
constexpr AcpiFieldParser mGtBlockTimerParser[] = {
  { u"Frame Number", 1, 0, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 3, 1, u"%x %x %x", AcpiPrintBytes3, NULL, NULL, NULL },
  { u"Physical address (CntBaseX)", 8, 4, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Physical address (CntEL0BaseX)", 8, 12, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Physical Timer GSIV", 4, 20, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Physical Timer Flags", 4, 24, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Virtual Timer GSIV", 4, 28, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Virtual Timer Flags", 4, 32, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Common Flags", 4, 36, u"0x%x", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mWatchdogParser[] = {
  { u"Type", 1, 0, u"%d", NULL, NULL, NULL, NULL },
  { u"Length", 2, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 1, 3, u"%x", NULL, NULL, NULL, NULL },
  { u"RefreshFrame Physical address", 8, 4, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"ControlFrame Physical address", 8, 12, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Watchdog Timer GSIV", 4, 20, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Watchdog Timer Flags", 4, 24, u"0x%x", NULL, NULL, NULL, NULL },
};

// ---- IORT --------------------------------------------------------------------------------------

UINT8 *mIortNodeCount;
UINT8 *mIortNodeOffset;

constexpr AcpiFieldParser mIortParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"Number of IORT Nodes", 4, 36, u"%d", NULL, &mIortNodeCount, NULL, NULL },
  { u"Offset to Array of IORT Nodes", 4, 40, u"0x%x", NULL, &mIortNodeOffset, NULL, NULL },
  { u"Reserved", 4, 44, u"0x%x", NULL, NULL, NULL, NULL },
};

// Filled both by the silent header parse and by the full parse of each node type, because all of
// those tables start with IORT_NODE_HEADER. After the switch in AcpiIortParser they therefore
// still describe the current node.
UINT8 *mNodeType;
UINT8 *mNodeLength;
UINT8 *mNodeMappingCount;
UINT8 *mNodeMappingOffset;

// The 16 bytes shared by all IORT nodes. The two arguments are the validators for the mapping
// count and the mapping offset; most tables pass NULL, and the ITS table passes checks that both
// are zero. Type-specific rows must start at offset 16.
#define IORT_NODE_HEADER(CountCheck, OffsetCheck)                                                     \
  { u"Type", 1, 0, u"%d", NULL, &mNodeType, NULL, NULL },                                             \
  { u"Length", 2, 1, u"%d", NULL, &mNodeLength, NULL, NULL },                                         \
  { u"Revision", 1, 3, u"%d", NULL, NULL, NULL, NULL },                                               \
  { u"Reserved", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },                                             \
  { u"Number of ID mappings", 4, 8, u"%d", NULL, &mNodeMappingCount, CountCheck, NULL },              \
  { u"Reference to ID Array", 4, 12, u"0x%x", NULL, &mNodeMappingOffset, OffsetCheck, NULL }

// The header alone, parsed first to find the node's type and length. It passes no validators, so
// an ITS node's mapping fields are checked once, by mItsNodeParser, and not twice.
constexpr AcpiFieldParser mIortNodeHeaderParser[] = {
  IORT_NODE_HEADER (NULL, NULL),
};

UINT8 *mItsCount;

constexpr AcpiFieldParser mItsNodeParser[] = {
  IORT_NODE_HEADER (ValidateItsIdMappingCount, ValidateItsIdArrayReference),
  { u"  Number of ITSs", 4, 16, u"%d", NULL, &mItsCount, NULL, NULL },
};

constexpr AcpiFieldParser mItsIdParser[] = {
  { u"  GIC ITS Identifier", 4, 0, u"%d", NULL, NULL, NULL, NULL },
};

// The fixed rows end at byte 29, right where the device's object name starts. The name has no
// fixed length and cannot be a row, so AcpiIortParser prints it by hand from the offset this parse
// returns.
constexpr AcpiFieldParser mNamedComponentParser[] = {
  IORT_NODE_HEADER (NULL, NULL),
  { u"Node Flags", 4, 16, u"%d", NULL, NULL, NULL, NULL },
  { u"Memory access properties", 8, 20, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Device memory address size limit", 1, 28, u"%d", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mRootComplexParser[] = {
  IORT_NODE_HEADER (NULL, NULL),
  { u"Memory access properties", 8, 16, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"ATS Attribute", 4, 24, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PCI Segment number", 4, 28, u"0x%x", NULL, NULL, NULL, NULL },
};

// Counts and node-relative offsets of the two interrupt arrays of an SMMUv1 or SMMUv2 node. They
// are meaningful only right after mSmmuV1V2Parser has run, which is why IortInterrupts is called
// from that case of the switch.
UINT8 *mContextCount;
UINT8 *mContextOffset;
UINT8 *mPmuCount;
UINT8 *mPmuOffset;

constexpr AcpiFieldParser mSmmuV1V2Parser[] = {
  IORT_NODE_HEADER (NULL, NULL),
  { u"Base Address", 8, 16, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Span", 8, 24, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Model", 4, 32, u"%d", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 36, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reference to Global Interrupt Array", 4, 40, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Number of context interrupts", 4, 44, u"%d", NULL, &mContextCount, NULL, NULL },
  { u"Reference to Context Interrupt Array", 4, 48, u"0x%x", NULL, &mContextOffset, NULL, NULL },
  { u"Number of PMU Interrupts", 4, 52, u"%d", NULL, &mPmuCount, NULL, NULL },
  { u"Reference to PMU Interrupt Array", 4, 56, u"0x%x", NULL, &mPmuOffset, NULL, NULL },
  { u"SMMU_NSgIrpt", 4, 60, u"0x%x", NULL, NULL, NULL, NULL },
  { u"SMMU_NSgIrpt interrupt flags", 4, 64, u"0x%x", NULL, NULL, NULL, NULL },
  { u"SMMU_NSgCfgIrpt", 4, 68, u"0x%x", NULL, NULL, NULL, NULL },
  { u"SMMU_NSgCfgIrpt interrupt flags", 4, 72, u"0x%x", NULL, NULL, NULL, NULL },
};

// An entry is 8 bytes. IortInterrupts has that size written into both its bounds check and its
// stepping, so the rows and those numbers must change together.
constexpr AcpiFieldParser mInterruptParser[] = {
  { u"  Interrupt GSIV", 4, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"  Flags", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mSmmuV3Parser[] = {
  IORT_NODE_HEADER (NULL, NULL),
  { u"Base Address", 8, 16, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 24, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 4, 28, u"0x%x", NULL, NULL, NULL, NULL },
  { u"VATOS Address", 8, 32, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Model", 4, 40, u"%d", NULL, NULL, NULL, NULL },
  { u"Event", 4, 44, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PRI", 4, 48, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GERR", 4, 52, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Sync", 4, 56, u"0x%x", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mPmcgParser[] = {
  IORT_NODE_HEADER (NULL, NULL),
  { u"Base Address", 8, 16, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Overflow interrupt GSIV", 4, 24, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Node reference", 4, 28, u"0x%x", NULL, NULL, NULL, NULL },
};

// An entry is 20 bytes, the last row being 4 bytes at offset 16. The same 20 appears in
// AcpiIortIdMappings and in the space set aside after a named component's name.
constexpr AcpiFieldParser mIdMappingParser[] = {
  { u"  Input base", 4, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"  Number of IDs", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"  Output base", 4, 8, u"0x%x", NULL, NULL, NULL, NULL },
  { u"  Output reference", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
  { u"  Flags", 4, 16, u"0x%x", NULL, NULL, NULL, NULL },
};

// ---- PPTT --------------------------------------------------------------------------------------

constexpr AcpiFieldParser mPpttParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
};

UINT8 *mPpttType;
UINT8 *mPpttLength;

constexpr AcpiFieldParser mPpttHeaderParser[] = {
  { u"Type", 1, 0, NULL, NULL, &mPpttType, NULL, NULL },
  { u"Length", 1, 1, NULL, NULL, &mPpttLength, NULL, NULL },
  { u"Reserved", 2, 2, NULL, NULL, NULL, NULL, NULL },
};

// Set by mProcessorParser alone. They are read only in the processor case, since after a cache or
// ID structure they would not describe the structure at hand.
UINT8 *mPrivateResources;
UINT8 *mPpttParent;

constexpr AcpiFieldParser mProcessorParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Parent", 4, 8, u"0x%x", NULL, &mPpttParent, NULL, NULL },
  { u"ACPI Processor ID", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Number of private resources", 4, 16, u"%d", NULL, &mPrivateResources, NULL, NULL },
};

constexpr AcpiFieldParser mCacheParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Next Level of Cache", 4, 8, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Size", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Number of sets", 4, 16, u"%d", NULL, NULL, NULL, NULL },
  { u"Associativity", 1, 20, u"%d", NULL, NULL, NULL, NULL },
  { u"Attributes", 1, 21, u"0x%x", NULL, NULL, ValidateCacheAttributes, NULL },
  { u"Line size", 2, 22, u"%d", NULL, NULL, ValidateCacheLineSize, NULL },
};

constexpr AcpiFieldParser mIdParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"VENDOR_ID", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"LEVEL_1_ID", 8, 8, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"LEVEL_2_ID", 8, 16, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"MAJOR_REV", 2, 24, u"0x%x", NULL, NULL, NULL, NULL },
  { u"MINOR_REV", 2, 26, u"0x%x", NULL, NULL, NULL, NULL },
  { u"SPIN_REV", 2, 28, u"0x%x", NULL, NULL, NULL, NULL },
};

// ---- DBG2 --------------------------------------------------------------------------------------

UINT8 *mDbg2DeviceCount;

constexpr AcpiFieldParser mDbg2Parser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"OffsetDbgDeviceInfo", 4, 36, u"0x%x", NULL, NULL, NULL, NULL },
  { u"NumberDbgDeviceInfo", 4, 40, u"%d", NULL, &mDbg2DeviceCount, NULL, NULL },
};

// Slots for one debug device. The length is set twice per device, first by the short look at its
// opening bytes and again by the full parse; the remaining ones are used after the full parse. The
// offsets among them count from the start of the device.
UINT8 *mDeviceLength;
UINT8 *mRegisterCount;
UINT8 *mNameLength;
UINT8 *mNameOffset;
UINT8 *mOemLength;
UINT8 *mOemOffset;
UINT8 *mRegisterOffset;
UINT8 *mSizeOffset;

// Serves both passes over a device. Given only the first 3 bytes it yields Revision and Length,
// which is enough to check the length; given the whole device it prints every row that fits.
constexpr AcpiFieldParser mDeviceParser[] = {
  { u"Revision", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 2, 1, u"%d", NULL, &mDeviceLength, NULL, NULL },
  { u"Generic Address Registers Count", 1, 3, u"0x%x", NULL, &mRegisterCount, NULL, NULL },
  { u"NameSpace String Length", 2, 4, u"%d", NULL, &mNameLength, ValidateNameSpaceStringLength, NULL },
  { u"NameSpace String Offset", 2, 6, u"0x%x", NULL, &mNameOffset, NULL, NULL },
  { u"OEM Data Length", 2, 8, u"%d", NULL, &mOemLength, NULL, NULL },
  { u"OEM Data Offset", 2, 10, u"0x%x", NULL, &mOemOffset, NULL, NULL },
  { u"Port Type", 2, 12, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Port SubType", 2, 14, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 16, u"%x", NULL, NULL, NULL, NULL },
  { u"Base Address Register Offset", 2, 18, u"0x%x", NULL, &mRegisterOffset, NULL, NULL },
  { u"Address Size Offset", 2, 20, u"0x%x", NULL, &mSizeOffset, NULL, NULL },
};

// Shared report for an array whose count and offset do not fit its structure; callers skip the
// array and carry on. The meaning of Offset depends on the caller: the IORT code passes an offset
// within the node, while the PPTT and DBG2 parsers add the structure's own position and pass an
// offset within the table.
VOID
ArrayOverrun (const CHAR8 *What, UINT32 Offset)
{
  AcpiCountError ();
  EfiLibPrint (u"ERROR: %a runs past its structure at offset 0x%x.\n", What, Offset);
}

}  // namespace

// The interrupt controller structures lie back to back after the fixed fields, so the walk starts
// at the offset the first parse returns and adds each structure's length. Nothing in the table
// gives their number; the table length alone ends the loop. Without Trace nothing is parsed or
// checked.
VOID EFIAPI
AcpiMadtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (!Trace) {
    return;
  }
  UINT32 Offset = AcpiParseFields (TRUE, 0, "MADT", Ptr, Length, mMadtParser, RowsOf (mMadtParser));
  UINT32 Gicds  = 0;
  while (Offset < Length) {
    // The length is clamped so that this look never reads past the table when a single byte is
    // left.
    AcpiParseFields (FALSE, 0, NULL, Ptr + Offset, Length - Offset < 2 ? Length - Offset : 2, mMadtHeaderParser,
                     RowsOf (mMadtHeaderParser));
    UINT32 Type      = AcpiSlot8 (mMadtType);
    UINT32 Structure = AcpiSlot8 (mMadtLength);
    // A lone trailing byte holds no length: treat it as a structure of length 0.
    if (mMadtLength == NULL || Structure < 4 || Structure > Length - Offset) {
      // The next structure can only be found through this length, so a bad one ends the walk.
      // Anything below 4 could not hold even the type, length and reserved bytes, and 0 would keep
      // the loop on the same spot.
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Invalid Interrupt Controller Length, Type = %d, Length = %d\n", Type, Structure);
      return;
    }
    UINT8 *At = Ptr + Offset;
    switch (Type) {
      case 11:
        AcpiParseFields (TRUE, 2, "GICC", At, Structure, mGiccParser, RowsOf (mGiccParser));
        break;
      case 12:
        // The count runs over the whole table, so the second GICD and each later one raise an
        // error. They are still printed, which lets the reader compare them.
        if (++Gicds >= 2) {
          AcpiCountError ();
          EfiLibPrint (u"ERROR: Only one GICD must be present, GICDCount = %d\n", Gicds);
        }
        AcpiParseFields (TRUE, 2, "GICD", At, Structure, mGicdParser, RowsOf (mGicdParser));
        break;
      case 13:
        AcpiParseFields (TRUE, 2, "GIC MSI Frame", At, Structure, mGicMsiFrameParser, RowsOf (mGicMsiFrameParser));
        break;
      case 14:
        AcpiParseFields (TRUE, 2, "GICR", At, Structure, mGicrParser, RowsOf (mGicrParser));
        break;
      case 15:
        AcpiParseFields (TRUE, 2, "GIC ITS", At, Structure, mGicItsParser, RowsOf (mGicItsParser));
        break;
      // The length was already found valid, so an unknown type is counted as an error and stepped
      // over, and later structures are still shown.
      default:
        AcpiCountError ();
        EfiLibPrint (u"ERROR: Unknown Interrupt Controller Structure, Type = %d, Length = %d\n", Type, Structure);
        break;
    }
    Offset += Structure;
  }
}

// Unlike the MADT, the GTDT states how many platform timers it has and where they start, so the
// count drives the loop and each step is checked against the table length. With a count of 0 the
// offset is never examined.
VOID EFIAPI
AcpiGtdtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (!Trace) {
    return;
  }
  AcpiParseFields (TRUE, 0, "GTDT", Ptr, Length, mGtdtParser, RowsOf (mGtdtParser));
  UINT32 Count  = AcpiSlot32 (mGtdtTimerCount);
  UINT32 Offset = AcpiSlot32 (mGtdtTimerOffset);
  for (UINT32 Index = 0; Index < Count; Index++) {
    // Testing Offset against Length first keeps the subtraction from wrapping. At least 4 bytes
    // must remain because the header parse below always reads that many.
    if (Offset >= Length || Length - Offset < 4) {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Platform timer %d at offset 0x%x lies outside the table.\n", Index, Offset);
      return;
    }
    UINT8 *Timer = Ptr + Offset;
    AcpiParseFields (FALSE, 0, NULL, Timer, 4, mTimerHeaderParser, RowsOf (mTimerHeaderParser));
    UINT32 Type      = AcpiSlot8 (mTimerType);
    UINT32 Structure = AcpiSlot16 (mTimerLength);
    // A zero length would parse the same timer Count times over, and a length beyond the table
    // would let the full parse read outside it. Either way the next timer cannot be located, so
    // the walk ends.
    if (Structure == 0 || Structure > Length - Offset) {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Invalid Platform Timer length: Type = %d, Length = %d\n", Type, Structure);
      return;
    }
    if (Type == 0) {
      UINT32 Parsed = AcpiParseFields (TRUE, 2, "GT Block", Timer, Structure, mGtBlockParser, RowsOf (mGtBlockParser));
      UINT32 Timers = AcpiSlot32 (mGtBlockTimerCount);
      // Skips the division below for a block without timers.
      if (Timers != 0) {
        UINT32 Remaining   = Structure - Parsed;
        // The space behind the fixed fields is shared out evenly. A 100-byte block with 2 timers
        // leaves 100 - 20 = 80 bytes, so 40 for each, which matches mGtBlockTimerParser. If there
        // are more timers than bytes left, the share is 0 and the loop does not run.
        UINT32 TimerLength = Remaining / Timers;
        UINT32 At          = AcpiSlot32 (mGtBlockTimerOffset);
        // Each timer must start inside the block; a zero-length slice cannot advance.
        for (UINT32 Walked = 0; Walked < Timers && TimerLength != 0 && TimerLength <= Remaining && At < Structure &&
                                TimerLength <= Structure - At;
             Walked++) {
          UINT32 Used = AcpiParseFields (TRUE, 2, "GT Block Timer", Timer + At, TimerLength, mGtBlockTimerParser,
                                         RowsOf (mGtBlockTimerParser));
          if (Used == 0) {
            break;
          }
          // Advances by what was consumed, not by the share. With a 110-byte block and 2 timers
          // the share is 45, but each timer uses 40, so Remaining goes 90, 50, 10.
          At        += Used;
          Remaining -= Used;
        }
        // Anything left over means that the count and the block length disagree, such as the 10
        // bytes in the example above. It also catches a loop that stopped early because a timer
        // would have run outside the block.
        if (Remaining != 0) {
          AcpiCountError ();
          EfiLibPrint (u"ERROR:GT Block Timer length mismatch. Unparsed %d bytes.\n", Remaining);
        }
      }
    } else if (Type == 1) {
      AcpiParseFields (TRUE, 2, "SBSA Generic Watchdog", Timer, Structure, mWatchdogParser, RowsOf (mWatchdogParser));
    } else {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: INVALID Platform Timer Type = %d\n", Type);
    }
    Offset += Structure;
  }
}

// Prints the mapping array of one node. MappingOffset counts from the start of the node, and the
// whole array is checked once up front, so the loop needs no test per entry: 2 mappings at offset
// 48 need a node of at least 88 bytes. If the array does not fit, none of it is printed.
VOID
AcpiIortIdMappings (UINT8 *Node, UINT32 NodeLength, UINT32 MappingCount, UINT32 MappingOffset)
{
  if (!Fits (MappingOffset, MappingCount, 20, NodeLength)) {
    ArrayOverrun ("ID mapping array", MappingOffset);
    return;
  }
  for (UINT32 Index = 0; Index < MappingCount; Index++) {
    CHAR8 Name[40];
    Heading (Name, "ID Mapping [%d]", Index);
    AcpiParseFields (TRUE, 4, Name, Node + MappingOffset + 20 * Index, 20, mIdMappingParser, RowsOf (mIdMappingParser));
  }
}

namespace {

// Prints either interrupt array of an SMMUv1 or SMMUv2 node; Format supplies the heading with the
// entry's index. Reference counts from the start of the node. A Count of 0 prints nothing, though
// a Reference beyond the node is still reported.
VOID
IortInterrupts (UINT8 *Node, UINT32 NodeLength, UINT32 Count, UINT32 Reference, const CHAR8 *Format)
{
  if (!Fits (Reference, Count, 8, NodeLength)) {
    ArrayOverrun ("Interrupt array", Reference);
    return;
  }
  for (UINT32 Index = 0; Index < Count; Index++) {
    CHAR8 Name[50];
    Heading (Name, Format, Index);
    AcpiParseFields (TRUE, 4, Name, Node + Reference + 8 * Index, 8, mInterruptParser, RowsOf (mInterruptParser));
  }
}

}  // namespace

// Nodes are found by adding up their lengths from the stated array offset. Each one is parsed
// twice: silently for its header, then in full with the table for its type. ID mappings come last,
// after the switch, because node types 1 to 5 handle them alike.
VOID EFIAPI
AcpiIortParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (!Trace) {
    return;
  }
  AcpiParseFields (TRUE, 0, "IORT", Ptr, Length, mIortParser, RowsOf (mIortParser));
  UINT32 Nodes  = AcpiSlot32 (mIortNodeCount);
  UINT32 Offset = AcpiSlot32 (mIortNodeOffset);
  UINT32 Found  = 0;
  // The stated node count is used here only to skip the walk when it is 0; otherwise the table
  // length ends it. Found goes up after each node that was stepped over, and is compared with the
  // stated count at the end.
  for (; Nodes != 0 && Offset < Length; Found++) {
    UINT8 *Node = Ptr + Offset;
    AcpiParseFields (FALSE, 0, "IORT Node Header", Node, Length - Offset < 16 ? Length - Offset : 16,
                     mIortNodeHeaderParser, RowsOf (mIortNodeHeaderParser));
    UINT32 Type        = AcpiSlot8 (mNodeType);
    UINT32 NodeLength  = AcpiSlot16 (mNodeLength);
    // The mapping offset is the last header field, at bytes 12 to 15, so its slot being set shows
    // that the full 16-byte header was present. Returning here also skips the final count
    // comparison.
    if (mNodeMappingOffset == NULL || NodeLength == 0 || NodeLength > Length - Offset) {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Parser error. Invalid table data.\n");
      return;
    }
    AcpiFieldLabel (2, u"* Node Offset *");
    EfiLibPrint (u"0x%x\n", Offset);
    UINT32 Walked = 0;
    switch (Type) {
      case 0: {
        Walked        = AcpiParseFields (TRUE, 2, "ITS Node", Node, NodeLength, mItsNodeParser, RowsOf (mItsNodeParser));
        UINT32 Count  = AcpiSlot32 (mItsCount);
        // The identifiers start right after the fixed fields, so Walked is their offset. On
        // failure the break leaves the switch, not the walk, and the next node is still visited.
        if (!Fits (Walked, Count, 4, NodeLength)) {
          ArrayOverrun ("GIC ITS identifier array", Walked);
          break;
        }
        for (UINT32 Index = 0; Index < Count; Index++) {
          CHAR8 Name[80];
          Heading (Name, "GIC ITS Identifier Array [%d]", Index);
          AcpiParseFields (TRUE, 4, Name, Node + Walked + 4 * Index, 4, mItsIdParser, RowsOf (mItsIdParser));
        }
        break;
      }
      case 1: {
        Walked = AcpiParseFields (TRUE, 2, "Named Component Node", Node, NodeLength, mNamedComponentParser,
                                  RowsOf (mNamedComponentParser));
        UINT32 Mappings = AcpiSlot32 (mNodeMappingCount);
        UINT64 Reserved = (UINT64)Walked + 20ULL * Mappings;
        // The name has no length field, so its limit is the node length less the fixed fields and
        // 20 bytes per mapping. A 68-byte node with 1 mapping gives 68 - (29 + 20) = 19 characters
        // at most. The comparison makes Room 0 instead of letting the subtraction wrap when the
        // mappings alone would overfill the node.
        UINT32 Room     = Reserved < NodeLength ? (UINT32)(NodeLength - Reserved) : 0;
        AcpiFieldLabel (2, u"Device Object Name");
        // Stops at the terminating zero or at the end of Room, whichever comes first, so a name
        // without a terminator does not run on into the mappings.
        for (UINT32 Index = 0; Index < Room && Node[Walked + Index] != 0; Index++) {
          EfiLibPrint (u"%c", (CHAR16)Node[Walked + Index]);
        }
        EfiLibPrint (u"\n");
        break;
      }
      case 2:
        Walked = AcpiParseFields (TRUE, 2, "Root Complex Node", Node, NodeLength, mRootComplexParser, RowsOf (mRootComplexParser));
        break;
      case 3:
        Walked = AcpiParseFields (TRUE, 2, "SMMUv1 or SMMUv2 Node", Node, NodeLength, mSmmuV1V2Parser, RowsOf (mSmmuV1V2Parser));
        IortInterrupts (Node, NodeLength, AcpiSlot32 (mContextCount), AcpiSlot32 (mContextOffset), "Context Interrupts Array [%d]");
        IortInterrupts (Node, NodeLength, AcpiSlot32 (mPmuCount), AcpiSlot32 (mPmuOffset), "PMU Interrupts Array [%d]");
        break;
      case 4:
        Walked = AcpiParseFields (TRUE, 2, "SMMUV3 Node", Node, NodeLength, mSmmuV3Parser, RowsOf (mSmmuV3Parser));
        break;
      case 5:
        Walked = AcpiParseFields (TRUE, 2, "PMCG Node", Node, NodeLength, mPmcgParser, RowsOf (mPmcgParser));
        break;
      default:
        AcpiCountError ();
        EfiLibPrint (u"ERROR: Unsupported IORT Node type = %d\n", Type);
        break;
    }
    // Type 0 is left out because its mapping fields must be zero and have validators for that.
    // Unknown types are left out because they have already been reported as unsupported.
    if (Type >= 1 && Type <= 5) {
      UINT32 Mappings = AcpiSlot32 (mNodeMappingCount);
      if (Mappings != 0) {
        AcpiIortIdMappings (Node, NodeLength, Mappings, AcpiSlot32 (mNodeMappingOffset));
      }
      // Specific to PMCG nodes. The mappings have been printed by now, so the reader sees the
      // entries as well as the error.
      if (Type == 5 && Mappings > 1) {
        AcpiCountError ();
        EfiLibPrint (u"ERROR: ID mapping must not be greater than 1. Id Mapping Count =%d\n", Mappings);
      }
    }
    Offset += NodeLength;
  }
  // The table's length bounds the walk; a count that disagrees with it is an error of the table.
  if (Found != Nodes) {
    AcpiCountError ();
    EfiLibPrint (u"ERROR: Number of IORT Nodes is %u, the table holds %u.\n", Nodes, Found);
  }
}

// The topology structures follow the standard header without a count, so the table length ends the
// walk. Each structure's own table offset is printed first, because other structures refer to it
// by that number, as the Parent field does.
VOID EFIAPI
AcpiPpttParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (!Trace) {
    return;
  }
  UINT32 Offset = AcpiParseFields (TRUE, 0, "PPTT", Ptr, Length, mPpttParser, RowsOf (mPpttParser));
  while (Offset < Length) {
    UINT8 *At = Ptr + Offset;
    AcpiParseFields (FALSE, 0, NULL, At, Length - Offset < 4 ? Length - Offset : 4, mPpttHeaderParser,
                     RowsOf (mPpttHeaderParser));
    UINT32 Type      = AcpiSlot8 (mPpttType);
    UINT32 Structure = AcpiSlot8 (mPpttLength);
    // The length is a single byte at offset 1. It is missing when only one byte is left, and a
    // zero would stop the loop from advancing, so both end the walk just like a length that passes
    // the end of the table.
    if (mPpttLength == NULL || Structure == 0 || Length - Offset < Structure) {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Invalid processor topology structure length: Type = %d, Length = %d\n", Type, Structure);
      return;
    }
    AcpiFieldLabel (2, u"* Structure Offset *");
    EfiLibPrint (u"0x%x\n", Offset);
    switch (Type) {
      case 0: {
        UINT32 Walked = AcpiParseFields (TRUE, 2, "Processor Hierarchy Node Structure", At, Structure, mProcessorParser,
                                         RowsOf (mProcessorParser));
        UINT32 Count  = AcpiSlot32 (mPrivateResources);
        // Parent is a table offset, the same kind of number as Offset, so equality means that the
        // node points at itself. A root with parent 0 cannot match, since structures start after
        // the 36-byte header. The slot test covers a node too short to have a Parent field.
        if (mPpttParent != NULL && AcpiSlot32 (mPpttParent) == Offset) {
          AcpiCountError ();
          EfiLibPrint (u"ERROR: The processor node at offset 0x%x is its own parent.\n", Offset);
        }
        // The references are 4 bytes each and start after the 20 fixed bytes, so 2 of them need a
        // structure of at least 28 bytes.
        if (!Fits (Walked, Count, 4, Structure)) {
          ArrayOverrun ("Private resource array", Offset + Walked);
          break;
        }
        for (UINT32 Index = 0; Index < Count; Index++) {
          CHAR16 Label[40];
          // The buffer limit is passed in bytes, 80 here, and not as the 40 characters it holds.
          UnicodeFormatPrint (Label, sizeof (Label), u"Private resources [%d]", Index);
          AcpiFieldLabel (4, Label);
          EfiLibPrint (u"0x%x\n", ReadUnaligned32 ((const UINT32 *)(At + Walked + 4 * Index)));
        }
        break;
      }
      case 1:
        AcpiParseFields (TRUE, 2, "Cache Type Structure", At, Structure, mCacheParser, RowsOf (mCacheParser));
        break;
      case 2:
        AcpiParseFields (TRUE, 2, "ID Structure", At, Structure, mIdParser, RowsOf (mIdParser));
        break;
      default:
        AcpiCountError ();
        EfiLibPrint (u"ERROR: Unknown processor topology structure: Type = %d, Length = %d\n", Type, Structure);
        break;
    }
    Offset += Structure;
  }
}

// Devices are walked back to back from the end of the fixed fields. For each one the length is
// checked first, then come the full parse and its three variable parts: registers with their
// sizes, the name and the OEM data. Each part has its own bounds check, so one bad offset does not
// hide the others.
VOID EFIAPI
AcpiDbg2Parser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (!Trace) {
    return;
  }
  UINT32 Offset = AcpiParseFields (TRUE, 0, "DBG2", Ptr, Length, mDbg2Parser, RowsOf (mDbg2Parser));
  UINT32 Found  = 0;
  for (; Offset < Length; Found++) {
    UINT8 *Device = Ptr + Offset;
    AcpiParseFields (FALSE, 0, NULL, Device, Length - Offset < 3 ? Length - Offset : 3, mDeviceParser, RowsOf (mDeviceParser));
    UINT32 DeviceLength = AcpiSlot16 (mDeviceLength);
    // Fewer than 3 bytes left means that there is no length field. The length has to be settled
    // before the full parse, which takes it as its limit. Returning here skips the count
    // comparison below.
    if (mDeviceLength == NULL || DeviceLength == 0 || DeviceLength > Length - Offset) {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Invalid Debug Device Info length: %d at offset 0x%x\n", DeviceLength, Offset);
      return;
    }
    AcpiParseFields (TRUE, 2, "Debug Device Info", Device, DeviceLength, mDeviceParser, RowsOf (mDeviceParser));
    UINT32 Registers = AcpiSlot8 (mRegisterCount);
    UINT32 RegOffset = AcpiSlot16 (mRegisterOffset);
    UINT32 SizeOffset = AcpiSlot16 (mSizeOffset);
    // Two parallel arrays are read with one index: 12-byte register descriptions and 4-byte sizes.
    // Both must fit before either is read. Address Size Offset is the last fixed field, so its
    // slot being set shows that the offsets before it were present too.
    if (mSizeOffset != NULL && Fits (RegOffset, Registers, 12, DeviceLength) && Fits (SizeOffset, Registers, 4, DeviceLength)) {
      for (UINT32 Index = 0; Index < Registers; Index++) {
        AcpiFieldLabel (4, u"BaseAddressRegister");
        AcpiPrintGasIndented (Device + RegOffset + 12 * Index, 4);
        AcpiFieldLabel (4, u"Address Size");
        EfiLibPrint (u"0x%x\n", ReadUnaligned32 ((const UINT32 *)(Device + SizeOffset + 4 * Index)));
      }
    } else if (Registers != 0) {
      ArrayOverrun ("Base address register array", Offset + RegOffset);
    }
    UINT32 NameLength = AcpiSlot16 (mNameLength);
    UINT32 NameOffset = AcpiSlot16 (mNameOffset);
    AcpiFieldLabel (4, u"NameSpace String");
    // NameLength sets how many characters are printed, and the loop does not stop at a zero byte.
    // The check uses an entry size of 1, so offset plus length may reach the end of the device but
    // not pass it.
    if (Fits (NameOffset, NameLength, 1, DeviceLength)) {
      for (UINT32 Index = 0; Index < NameLength; Index++) {
        EfiLibPrint (u"%c", (CHAR16)Device[NameOffset + Index]);
      }
      EfiLibPrint (u"\n");
    } else {
      // Ends the line opened by the field label, so that the error starts on a line of its own.
      EfiLibPrint (u"\n");
      ArrayOverrun ("NameSpace String", Offset + NameOffset);
    }
    UINT32 OemLength = AcpiSlot16 (mOemLength);
    UINT32 OemOffset = AcpiSlot16 (mOemOffset);
    AcpiFieldLabel (4, u"OEM Data");
    if (Fits (OemOffset, OemLength, 1, DeviceLength)) {
      for (UINT32 Index = 0; Index < OemLength; Index++) {
        EfiLibPrint (u"%x ", (UINT32)Device[OemOffset + Index]);
        // Breaks the dump after every 8 bytes and indents the next line by 39 blanks, 36 from the
        // padded empty string and 3 from the format.
        if ((Index + 1) % 8 == 0) {
          EfiLibPrint (u"\n%-*s   ", (UINTN)36, u"");
        }
      }
      EfiLibPrint (u"\n");
    } else {
      EfiLibPrint (u"\n");
      ArrayOverrun ("OEM Data", Offset + OemOffset);
    }
    Offset += DeviceLength;
  }
  // The devices are walked to the end of the table; a count that disagrees is an error of it.
  UINT32 Counted = AcpiSlot32 (mDbg2DeviceCount);
  // The slot test leaves out a table too short to hold the count field. The slot still belongs to
  // the table header at this point, because mDeviceParser does not write to it.
  if (mDbg2DeviceCount != NULL && Counted != Found) {
    AcpiCountError ();
    EfiLibPrint (u"ERROR: NumberDbgDeviceInfo is %u, the table holds %u.\n", Counted, Found);
  }
}

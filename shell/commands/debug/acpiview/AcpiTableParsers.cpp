// acpiview: the root tables (RSDP, XSDT, FADT), the definition blocks, and the BGRT, MCFG,
// SPCR, SLIT and SRAT parsers.
#include "shell/commands/debug/acpiview/AcpiView.h"

#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>

namespace {

// ---- Validators --------------------------------------------------------------------------------

VOID
ValidateRsdtAddress (UINT8 *Ptr, VOID *)
{
  // Fields sit wherever the table layout puts them, even at odd offsets such as the 4-byte PCI
  // Flags at 71 in the SPCR, so wide values in these validators are read with the unaligned
  // helpers and not through a plain pointer.
  UINT32 Value = ReadUnaligned32 ((const UINT32 *)Ptr);
  if (Value != 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: Rsdt Address = 0x%p. This must be NULL on ARM Platforms.",
                 reinterpret_cast<const VOID *> ((UINTN)Value));
  }
}

// The walker calls a validator only for a traced row, so this check is silent when the RSDP is
// merely passed through on the way to another table. AcpiRsdpParser tests the address itself after
// the walk for that reason.
VOID
ValidateXsdtAddress (UINT8 *Ptr, VOID *)
{
  if (ReadUnaligned64 ((const UINT64 *)Ptr) == 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: Xsdt Address = 0x%p. This must not be NULL on ARM Platforms.", static_cast<const VOID *> (NULL));
  }
}

VOID
ValidateFirmwareCtrl (UINT8 *Ptr, VOID *)
{
  if (ReadUnaligned32 ((const UINT32 *)Ptr) != 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: Firmware Control must be zero for ARM platforms.");
  }
}

// Applies to the 8-byte field at offset 132. A FADT that ends before it never reaches this row, so
// the check does not run for short tables.
VOID
ValidateXFirmwareCtrl (UINT8 *Ptr, VOID *)
{
  if (ReadUnaligned64 ((const UINT64 *)Ptr) != 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: X Firmware Control must be zero for ARM platforms.");
  }
}

VOID
ValidateFlags (UINT8 *Ptr, VOID *)
{
  // Only bit 20 (0x100000) is tested and the other flags are ignored: 0x100400 passes, 0x400 is
  // reported.
  if ((ReadUnaligned32 ((const UINT32 *)Ptr) & 0x100000) == 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: HW_REDUCED_ACPI flag must be set for ARM platforms.");
  }
}

VOID
ValidateInterruptType (UINT8 *Ptr, VOID *)
{
  // The whole byte is compared, so a value with further bits set beside the expected one, such as
  // 9, is reported too.
  if (*Ptr != 8) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: InterruptType = %d. This must be 8 on ARM Platforms", (UINT32)*Ptr);
  }
}

VOID
ValidateIrq (UINT8 *Ptr, VOID *)
{
  if (*Ptr != 0) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: Irq = %d. This must be zero on ARM Platforms\n", (UINT32)*Ptr);
  }
}

// Attached to the first Reserved row of the SRAT only, the 4 bytes at offset 36; the 8 reserved
// bytes after it are printed without a check.
VOID
ValidateSratReserved (UINT8 *Ptr, VOID *)
{
  if (ReadUnaligned32 ((const UINT32 *)Ptr) != 1) {
    AcpiCountError ();
    EfiLibPrint (u"\nERROR: Reserved should be 1 for backward compatibility.\n");
  }
}

// ---- RSDP and XSDT -----------------------------------------------------------------------------

UINT8 *mXsdtAddress;

// The columns are name, byte length, expected offset, print format, print function, slot,
// validator and validator context. The offset must equal the sum of the lengths above it, since
// the walker advances by length and reports a row whose offset differs. A print function takes the
// place of the plain format, and a row that has one gets no validator call.
constexpr AcpiFieldParser mRsdpParser[] = {
  { u"Signature", 8, 0, NULL, AcpiPrintChars8, NULL, NULL, NULL },
  { u"Checksum", 1, 8, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Oem ID", 6, 9, NULL, AcpiPrintChars6, NULL, NULL, NULL },
  { u"Revision", 1, 15, u"%d", NULL, NULL, NULL, NULL },
  { u"RSDT Address", 4, 16, u"0x%x", NULL, NULL, ValidateRsdtAddress, NULL },
  { u"Length", 4, 20, u"%d", NULL, NULL, NULL, NULL },
  { u"XSDT Address", 8, 24, u"0x%lx", NULL, &mXsdtAddress, ValidateXsdtAddress, NULL },
  { u"Extended Checksum", 1, 32, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 3, 33, u"%x %x %x", AcpiPrintBytes3, NULL, NULL, NULL },
};

// Slots are pointers into the table itself, set by the walk and reset to NULL at the start of the
// next walk over the same rows. Read them through the AcpiSlot helpers, which turn NULL into 0.
UINT8 *mXsdtLength;
UINT8 *mXsdtOemTableId;

// The header macro takes its slots in the order signature, length, revision, OEM table ID. It
// covers the first 36 bytes, which is why the rows of other tables begin at offset 36.
constexpr AcpiFieldParser mXsdtParser[] = {
  ACPI_STANDARD_HEADER (NULL, &mXsdtLength, NULL, &mXsdtOemTableId),
};

// Header slots of a table an XSDT entry points to.
UINT8 *mEntrySignature;

// Has a signature slot of its own, so that peeking at the tables behind the XSDT entries does not
// disturb the slots AcpiDispatchTable or the XSDT walk use.
constexpr AcpiFieldParser mEntryHeaderParser[] = {
  ACPI_STANDARD_HEADER (&mEntrySignature, NULL, NULL, NULL),
};

// The XSDT's Oem Table ID, kept for the FADT's comparison.
UINT8 mXsdtOemId[8];
// Set on every XSDT walk. FALSE means the XSDT was too short to hold the ID, and the FADT check
// then reports a mismatch instead of comparing with stale bytes.
BOOLEAN mXsdtOemIdValid;

// ---- FADT --------------------------------------------------------------------------------------

UINT8 *mFadtRevision;
UINT8 *mFadtOemTableId;
// The 32-bit and 64-bit DSDT addresses are kept apart because AcpiFadtParser prefers the wide one
// and falls back to this one when the other is zero or absent.
UINT8 *mFadtDsdt;
UINT8 *mFadtXDsdt;
UINT8 *mFadtMinorVersion;

// The rows span 276 bytes. A shorter FADT simply ends the walk at the first row that does not fit,
// and the slots of the rows after it stay NULL. The 12-byte register rows need AcpiPrintGas,
// because the plain formatter handles widths of 1, 2, 4 and 8 only.
constexpr AcpiFieldParser mFadtParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, &mFadtRevision, &mFadtOemTableId),
  { u"FIRMWARE_CTRL", 4, 36, u"0x%x", NULL, NULL, ValidateFirmwareCtrl, NULL },
  { u"DSDT", 4, 40, u"0x%x", NULL, &mFadtDsdt, NULL, NULL },
  { u"Reserved", 1, 44, u"%x", NULL, NULL, NULL, NULL },
  { u"Preferred_PM_Profile", 1, 45, u"0x%x", NULL, NULL, NULL, NULL },
  { u"SCI_INT", 2, 46, u"0x%x", NULL, NULL, NULL, NULL },
  { u"SMI_CMD", 4, 48, u"0x%x", NULL, NULL, NULL, NULL },
  { u"ACPI_ENABLE", 1, 52, u"0x%x", NULL, NULL, NULL, NULL },
  { u"ACPI_DISABLE", 1, 53, u"0x%x", NULL, NULL, NULL, NULL },
  { u"S4BIOS_REQ", 1, 54, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PSTATE_CNT", 1, 55, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM1a_EVT_BLK", 4, 56, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM1b_EVT_BLK", 4, 60, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM1a_CNT_BLK", 4, 64, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM1b_CNT_BLK", 4, 68, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM2_CNT_BLK", 4, 72, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM_TMR_BLK", 4, 76, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GPE0_BLK", 4, 80, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GPE1_BLK", 4, 84, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM1_EVT_LEN", 1, 88, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM1_CNT_LEN", 1, 89, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM2_CNT_LEN", 1, 90, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PM_TMR_LEN", 1, 91, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GPE0_BLK_LEN", 1, 92, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GPE1_BLK_LEN", 1, 93, u"0x%x", NULL, NULL, NULL, NULL },
  { u"GPE1_BASE", 1, 94, u"0x%x", NULL, NULL, NULL, NULL },
  { u"CST_CNT", 1, 95, u"0x%x", NULL, NULL, NULL, NULL },
  { u"P_LVL2_LAT", 2, 96, u"0x%x", NULL, NULL, NULL, NULL },
  { u"P_LVL3_LAT", 2, 98, u"0x%x", NULL, NULL, NULL, NULL },
  { u"FLUSH_SIZE", 2, 100, u"0x%x", NULL, NULL, NULL, NULL },
  { u"FLUSH_STRIDE", 2, 102, u"0x%x", NULL, NULL, NULL, NULL },
  { u"DUTY_OFFSET", 1, 104, u"0x%x", NULL, NULL, NULL, NULL },
  { u"DUTY_WIDTH", 1, 105, u"0x%x", NULL, NULL, NULL, NULL },
  { u"DAY_ALRM", 1, 106, u"0x%x", NULL, NULL, NULL, NULL },
  { u"MON_ALRM", 1, 107, u"0x%x", NULL, NULL, NULL, NULL },
  { u"CENTURY", 1, 108, u"0x%x", NULL, NULL, NULL, NULL },
  { u"IAPC_BOOT_ARCH", 2, 109, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 1, 111, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 112, u"0x%x", NULL, NULL, ValidateFlags, NULL },
  { u"RESET_REG", 12, 116, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"RESET_VALUE", 1, 128, u"0x%x", NULL, NULL, NULL, NULL },
  { u"ARM_BOOT_ARCH", 2, 129, u"0x%x", NULL, NULL, NULL, NULL },
  { u"FADT Minor Version", 1, 131, u"0x%x", NULL, &mFadtMinorVersion, NULL, NULL },
  { u"X_FIRMWARE_CTRL", 8, 132, u"0x%lx", NULL, NULL, ValidateXFirmwareCtrl, NULL },
  { u"X_DSDT", 8, 140, u"0x%lx", NULL, &mFadtXDsdt, NULL, NULL },
  { u"X_PM1a_EVT_BLK", 12, 148, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"X_PM1b_EVT_BLK", 12, 160, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"X_PM1a_CNT_BLK", 12, 172, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"X_PM1b_CNT_BLK", 12, 184, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"X_PM2_CNT_BLK", 12, 196, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"X_PM_TMR_BLK", 12, 208, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"X_GPE0_BLK", 12, 220, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"X_GPE1_BLK", 12, 232, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"SLEEP_CONTROL_REG", 12, 244, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"SLEEP_STATUS_REG", 12, 256, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"Hypervisor VendorIdentity", 8, 268, u"%lx", NULL, NULL, NULL, NULL },
};

// ---- BGRT, MCFG, SPCR, SLIT, SRAT ---------------------------------------------------------------

constexpr AcpiFieldParser mBgrtParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"Version", 2, 36, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Status", 1, 38, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Image Type", 1, 39, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Image Address", 8, 40, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"Image Offset X", 4, 48, u"%d", NULL, NULL, NULL, NULL },
  { u"Image Offset Y", 4, 52, u"%d", NULL, NULL, NULL, NULL },
};

// Describes just the fixed part, 36 + 8 = 44 bytes; AcpiMcfgParser walks the entries after it with
// the next rows.
constexpr AcpiFieldParser mMcfgParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"Reserved", 8, 36, u"0x%lx", NULL, NULL, NULL, NULL },
};

// One entry of 8 + 2 + 1 + 1 + 4 = 16 bytes. Offsets count from the start of the entry, because
// each walk is given a pointer to that entry.
constexpr AcpiFieldParser mMcfgEntryParser[] = {
  { u"Base Address", 8, 0, u"0x%lx", NULL, NULL, NULL, NULL },
  { u"PCI Segment Group No.", 2, 8, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Start Bus No.", 1, 10, u"0x%x", NULL, NULL, NULL, NULL },
  { u"End Bus No.", 1, 11, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
};

// The 80 bytes are packed without padding, so the interrupt number falls at 54 and PCI Flags at
// 71. Changing one length means shifting the offsets of all rows below it.
constexpr AcpiFieldParser mSpcrParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"Interface Type", 1, 36, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 3, 37, u"%x %x %x", AcpiPrintBytes3, NULL, NULL, NULL },
  { u"Base Address", 12, 40, NULL, AcpiPrintGas, NULL, NULL, NULL },
  { u"Interrupt Type", 1, 52, u"%d", NULL, NULL, ValidateInterruptType, NULL },
  { u"IRQ", 1, 53, u"%d", NULL, NULL, ValidateIrq, NULL },
  { u"Global System Interrupt", 4, 54, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Baud Rate", 1, 58, u"%d", NULL, NULL, NULL, NULL },
  { u"Parity", 1, 59, u"%d", NULL, NULL, NULL, NULL },
  { u"Stop Bits", 1, 60, u"%d", NULL, NULL, NULL, NULL },
  { u"Flow Control", 1, 61, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Terminal Type", 1, 62, u"%d", NULL, NULL, NULL, NULL },
  { u"Reserved", 1, 63, u"%x", NULL, NULL, NULL, NULL },
  { u"PCI Device ID", 2, 64, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PCI Vendor ID", 2, 66, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PCI Bus Number", 1, 68, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PCI Device Number", 1, 69, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PCI Function Number", 1, 70, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PCI Flags", 4, 71, u"0x%x", NULL, NULL, NULL, NULL },
  { u"PCI Segment", 1, 75, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 4, 76, u"%x", NULL, NULL, NULL, NULL },
};

// Points at the 8-byte locality count, which gives the side of the square distance matrix that
// follows the last row.
UINT8 *mSlitLocalities;

constexpr AcpiFieldParser mSlitParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"Number of System Localities", 8, 36, u"0x%lx", NULL, &mSlitLocalities, NULL, NULL },
};

// The fixed part ends at 36 + 4 + 8 = 48, where the first variable-length affinity structure
// starts.
constexpr AcpiFieldParser mSratParser[] = {
  ACPI_STANDARD_HEADER (NULL, NULL, NULL, NULL),
  { u"Reserved", 4, 36, u"0x%x", NULL, NULL, ValidateSratReserved, NULL },
  { u"Reserved", 8, 40, u"0x%lx", NULL, NULL, NULL, NULL },
};

UINT8 *mSratType;
UINT8 *mSratLength;

// The two bytes that begin every affinity structure. With neither a format nor a print function
// the rows serve only to fill the slots; the structure is then walked again from its first byte
// with the rows for its type.
constexpr AcpiFieldParser mSratHeaderParser[] = {
  { u"Type", 1, 0, NULL, NULL, &mSratType, NULL, NULL },
  { u"Length", 1, 1, NULL, NULL, &mSratLength, NULL, NULL },
};

// The proximity domain is split: the low byte is at 2 and the upper three bytes at 9. The upper
// part is printed as a 24-bit number of its own and not joined with the low byte, so domain 0x201
// shows as 0x1 and 0x2.
constexpr AcpiFieldParser mSratApicParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Proximity Domain [7:0]", 1, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"APIC ID", 1, 3, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Local SAPIC EID", 1, 8, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Proximity Domain [31:8]", 3, 9, u"0x%x", AcpiPrintUint24, NULL, NULL, NULL },
  { u"Clock Domain", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mSratMemoryParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Proximity Domain", 4, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 6, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Base Address Low", 4, 8, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Base Address High", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length Low", 4, 16, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length High", 4, 20, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 4, 24, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 28, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 8, 32, u"0x%lx", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mSratX2ApicParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Proximity Domain", 4, 4, u"0x%x", NULL, NULL, NULL, NULL },
  { u"X2APIC ID", 4, 8, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 12, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Clock Domain", 4, 16, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 4, 20, u"0x%x", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mSratGiccParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Proximity Domain", 4, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"ACPI Processor UID", 4, 6, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Flags", 4, 10, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Clock Domain", 4, 14, u"0x%x", NULL, NULL, NULL, NULL },
};

constexpr AcpiFieldParser mSratItsParser[] = {
  { u"Type", 1, 0, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Length", 1, 1, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Proximity Domain", 4, 2, u"0x%x", NULL, NULL, NULL, NULL },
  { u"Reserved", 2, 6, u"0x%x", NULL, NULL, NULL, NULL },
  { u"ITS Id", 4, 8, u"0x%x", NULL, NULL, NULL, NULL },
};

// Binds a structure type to the heading and rows that print it. The heading is a format with one
// %d, filled with the running number of that type.
struct SRAT_TYPE {
  const CHAR8           *Heading;
  const AcpiFieldParser *Parser;
  // Kept beside the pointer because the row count of the array is lost once it is held as a plain
  // pointer.
  UINT32                 Rows;
};

// Indexed directly by the Type byte, so the order of the entries is the type numbering 0 to 4. A
// new type needs an entry here, a larger Counts array and a higher limit in AcpiSratParser.
const SRAT_TYPE mSratTypes[] = {
  { "APIC/SAPIC Affinity Structure [%d]", mSratApicParser, RowsOf (mSratApicParser) },
  { "Memory Affinity Structure [%d]", mSratMemoryParser, RowsOf (mSratMemoryParser) },
  { "X2APIC Affinity Structure [%d]", mSratX2ApicParser, RowsOf (mSratX2ApicParser) },
  { "GICC Affinity Structure [%d]", mSratGiccParser, RowsOf (mSratGiccParser) },
  { "GIC ITS Affinity Structure [%d]", mSratItsParser, RowsOf (mSratItsParser) },
};

}  // namespace

// Entry point of the table walk. Even without trace it goes on to the XSDT, since a selected table
// can be reached only through this chain.
VOID EFIAPI
AcpiRsdpParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (Trace) {
    // The command handler calls this parser directly and not through AcpiDispatchTable, so the
    // dump and checksum that function makes for other tables are made here.
    AcpiRawHexDump (Ptr, Length);
    AcpiChecksumCheck (Ptr, Length);
  }
  AcpiParseFields (Trace, 0, "RSDP", Ptr, Length, mRsdpParser, RowsOf (mRsdpParser));
  // An RSDP length below 32 leaves the slot NULL, which reads as 0 and takes the same error path
  // as an address that really is zero.
  UINT64 Xsdt = AcpiSlot64 (mXsdtAddress);
  if (Xsdt != 0) {
    AcpiDispatchTable (reinterpret_cast<UINT8 *> ((UINTN)Xsdt));
  } else {
    AcpiCountError ();
    EfiLibPrint (u"ERROR: XSDT Pointer is not set.\n");
  }
}

// Prints the XSDT and then dispatches every table it points to, in two passes, so that the list of
// entries stands complete before the output of the first table.
VOID EFIAPI
AcpiXsdtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32, UINT8)
{
  // A silent walk over the 36 header bytes fetches the length, which then bounds the full walk
  // below.
  AcpiParseFields (FALSE, 0, NULL, Ptr, 36, mXsdtParser, RowsOf (mXsdtParser));
  UINT32 Length = AcpiSlot32 (mXsdtLength);
  UINT32 Offset = AcpiParseFields (Trace, 0, "XSDT", Ptr, Length, mXsdtParser, RowsOf (mXsdtParser));
  mXsdtOemIdValid = mXsdtOemTableId != NULL;
  // The ID is copied out because the slot holds only a pointer that the next walk of these rows
  // clears.
  if (mXsdtOemIdValid) {
    CopyMem (mXsdtOemId, mXsdtOemTableId, sizeof (mXsdtOemId));
  }
  // Whole 8-byte entries only; a partial entry at the end is not read.
  UINT32 Start = Offset;
  if (Trace) {
    // Testing Length >= 8 first keeps Length - 8 from wrapping around. With Length 52 and Start
    // 36, entries are read at 36 and 44; with Length 50 the limit is 42, so only the one at 36 is
    // read.
    for (UINT32 Index = 0, At = Start; Length >= 8 && At <= Length - 8; Index++, At += 8) {
      UINT64 Entry = ReadUnaligned64 ((const UINT64 *)(Ptr + At));
      CHAR16 Label[48];
      if (Entry != 0) {
        // The signature lies within the 36 bytes given to this walk, so the slot is set whenever
        // the entry is not zero, and S can be used without a NULL test.
        AcpiParseFields (FALSE, 0, NULL, reinterpret_cast<UINT8 *> ((UINTN)Entry), 36, mEntryHeaderParser,
                         RowsOf (mEntryHeaderParser));
        UINT8 *S = mEntrySignature;
        UnicodeFormatPrint (Label, sizeof (Label), u"Entry[%d] - %c%c%c%c", Index, (CHAR16)S[0], (CHAR16)S[1],
                            (CHAR16)S[2], (CHAR16)S[3]);
      } else {
        UnicodeFormatPrint (Label, sizeof (Label), u"Entry[%d]", Index);
      }
      AcpiFieldLabel (2, Label);
      EfiLibPrint (u"0x%lx\n", Entry);
      if (Entry == 0) {
        AcpiCountError ();
        EfiLibPrint (u"ERROR: Invalid table entry at 0x%lx, table address is 0x%lx\n", (UINT64)(UINTN)(Ptr + At), Entry);
      }
    }
  }
  // Runs with or without trace, because the report decision is made per table inside
  // AcpiDispatchTable. Zero entries are passed over here; the traced listing above is what reports
  // them.
  for (UINT32 At = Start; Length >= 8 && At <= Length - 8; At += 8) {
    UINT64 Entry = ReadUnaligned64 ((const UINT64 *)(Ptr + At));
    if (Entry != 0) {
      AcpiDispatchTable (reinterpret_cast<UINT8 *> ((UINTN)Entry));
    }
  }
}

// Prints the FADT and leads on to the DSDT, which is reached through this table and not through an
// XSDT entry. The dispatch therefore happens without trace as well, so that a DSDT can be listed
// or selected.
VOID EFIAPI
AcpiFadtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  AcpiParseFields (Trace, 0, "FADT", Ptr, Length, mFadtParser, RowsOf (mFadtParser));
  if (Trace) {
    EfiLibPrint (u"\nSummary:\n");
    AcpiFieldLabel (2, u"FADT Version");
    EfiLibPrint (u"%d.%d\n", AcpiSlot8 (mFadtRevision), AcpiSlot8 (mFadtMinorVersion));
    // Relies on AcpiXsdtParser having stored its ID before it dispatched this table. An ID missing
    // on either side counts as a mismatch.
    if (mFadtOemTableId == NULL || !mXsdtOemIdValid || CompareMem (mFadtOemTableId, mXsdtOemId, 8) != 0) {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: OEM Table Id does not match with RSDT/XSDT.\n");
    }
  }
  // Fields past a short FADT read as 0 (absent).
  UINT64 XDsdt = AcpiSlot64 (mFadtXDsdt);
  UINT32 Dsdt  = AcpiSlot32 (mFadtDsdt);
  // The 64-bit address wins when both are set, so the DSDT is dispatched once and not twice.
  if (XDsdt != 0) {
    AcpiDispatchTable (reinterpret_cast<UINT8 *> ((UINTN)XDsdt));
  } else if (Dsdt != 0) {
    AcpiDispatchTable (reinterpret_cast<UINT8 *> ((UINTN)Dsdt));
  } else if (Trace) {
    AcpiCountError ();
    EfiLibPrint (u"ERROR: Both X_DSDT and DSDT are NULL.\n");
  }
}

// Only the standard header is decoded; the definition block after it appears just in the raw dump
// that AcpiDispatchTable prints beforehand.
VOID EFIAPI
AcpiDsdtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32, UINT8)
{
  if (Trace) {
    AcpiParseStandardHeader (Ptr);
  }
}

VOID EFIAPI
AcpiSsdtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32, UINT8)
{
  if (Trace) {
    AcpiParseStandardHeader (Ptr);
  }
}

VOID EFIAPI
AcpiBgrtParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (Trace) {
    AcpiParseFields (TRUE, 0, "BGRT", Ptr, Length, mBgrtParser, RowsOf (mBgrtParser));
  }
}

VOID EFIAPI
AcpiSpcrParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (Trace) {
    AcpiParseFields (TRUE, 0, "SPCR", Ptr, Length, mSpcrParser, RowsOf (mSpcrParser));
  }
}

// Walks the 44 fixed bytes and then one 16-byte entry after another: a length of 76 gives entries
// at 44 and 60.
VOID EFIAPI
AcpiMcfgParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (!Trace) {
    return;
  }
  UINT32 Offset = AcpiParseFields (TRUE, 0, "MCFG", Ptr, Length, mMcfgParser, RowsOf (mMcfgParser));
  while (Offset < Length) {
    UINT32 Walked = AcpiParseFields (TRUE, 2, "PCI Configuration Space", Ptr + Offset, Length - Offset,
                                     mMcfgEntryParser, RowsOf (mMcfgEntryParser));
    // A walk of zero bytes means that not even the 8-byte base address fits, for example with 4
    // bytes left. Without the break Offset would stand still and the loop would not end.
    if (Walked == 0) {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Invalid MCFG entry: %d bytes left at offset %d.\n", Length - Offset, Offset);
      break;
    }
    Offset += Walked;
  }
}

// Prints the distance matrix when it is small enough, then checks it for a diagonal of 10 and for
// symmetry.
VOID EFIAPI
AcpiSlitParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (!Trace) {
    return;
  }
  UINT32 Offset = AcpiParseFields (TRUE, 0, "SLIT", Ptr, Length, mSlitParser, RowsOf (mSlitParser));
  // A table shorter than 44 bytes ends the walk before the locality count, so there is no matrix
  // to look at.
  if (mSlitLocalities == NULL) {
    return;
  }
  UINT64 N        = AcpiSlot64 (mSlitLocalities);
  UINT8 *Distance = Ptr + Offset;
  // The matrix must fit in the table: N * N <= Length - Offset, checked without overflow.
  UINT64 Room = Length - Offset;
  // Room comes from 32-bit lengths, so once N <= Room holds, N * N fits in 64 bits. For a 60-byte
  // table Room is 60 - 44 = 16: N = 4 is accepted, N = 5 needs 25 and is refused.
  if (N != 0 && (N > Room || N * N > Room)) {
    AcpiCountError ();
    EfiLibPrint (u"ERROR: Invalid SLIT: %lu x %lu distances do not fit in %lu bytes.\n", N, N, Room);
    return;
  }
  // Limits only the printed grid, which would grow too wide for a console; the checks below run
  // for every N that fits.
  if (N < 16) {
    CHAR16 Label[48];
    UnicodeFormatPrint (Label, sizeof (Label), u"Entry[0x%lx][0x%lx]", N, N);
    AcpiFieldLabel (0, Label);
    EfiLibPrint (u"\n       ");
    for (UINT64 J = 0; J < N; J++) {
      EfiLibPrint (u" (%3d) ", (UINT32)J);
    }
    EfiLibPrint (u"\n");
    for (UINT64 I = 0; I < N; I++) {
      EfiLibPrint (u" (%3d) ", (UINT32)I);
      for (UINT64 J = 0; J < N; J++) {
        EfiLibPrint (u"  %3d  ", (UINT32)Distance[I * N + J]);
      }
      EfiLibPrint (u"\n");
    }
  }
  for (UINT64 I = 0; I < N; I++) {
    for (UINT64 J = 0; J < N; J++) {
      // The matrix is stored row by row, so element [I][J] is at I * N + J. With N = 4, [1][2] is
      // byte 6 and its mirror [2][1] is byte 9.
      UINT32 Dij = Distance[I * N + J];
      UINT32 Dji = Distance[J * N + I];
      if (I == J && Dij != 10) {
        AcpiCountError ();
        EfiLibPrint (u"ERROR: Diagonal Element[0x%lx][0x%lx] (%3d). Normalized Value is not 10\n", I, I, Dij);
      }
      // The loops visit both halves, so a differing pair is met from each side and adds two to the
      // error count.
      if (Dij != Dji) {
        AcpiCountError ();
        EfiLibPrint (u"ERROR: Relative distances for Element[0x%lx][0x%lx] (%3d) and \nElement[0x%lx][0x%lx] (%3d) do not match.\n",
                     I, J, Dij, J, I, Dji);
      }
    }
  }
}

// Steps through affinity structures of varying size, using each one's own length byte to find the
// next.
VOID EFIAPI
AcpiSratParser (BOOLEAN Trace, UINT8 *Ptr, UINT32 Length, UINT8)
{
  if (!Trace) {
    return;
  }
  UINT32 Counts[5] = {};
  UINT32 Offset    = AcpiParseFields (TRUE, 0, "SRAT", Ptr, Length, mSratParser, RowsOf (mSratParser));
  while (Offset < Length) {
    // Only peeks at type and length; both are copied to locals before the structure itself is
    // walked.
    AcpiParseFields (FALSE, 0, NULL, Ptr + Offset, Length - Offset, mSratHeaderParser, RowsOf (mSratHeaderParser));
    UINT32 Type      = AcpiSlot8 (mSratType);
    UINT32 Structure = AcpiSlot8 (mSratLength);
    // A length of 0 would keep the loop on the same structure, and one beyond the remaining bytes
    // would run past the table. If a single byte is left, the length row does not fit and its slot
    // is NULL. Any of these ends the parse, as the start of the next structure is then unknown.
    if (mSratLength == NULL || Structure == 0 || Structure > Length - Offset) {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Invalid SRAT structure length: Type = %d, Length = %d\n", Type, Structure);
      return;
    }
    if (Type < 5) {
      CHAR8 Heading[80];
      // The post-increment numbers each type separately from 0, so the second memory structure is
      // headed [1] however many others stand between.
      AsciiFormatPrintArgs (Heading, sizeof (Heading), mSratTypes[Type].Heading, PrintArguments (Counts[Type]++));
      // Bounded by the structure's own length and not by the rest of the table, so a short
      // structure does not print bytes of its neighbour.
      AcpiParseFields (TRUE, 2, Heading, Ptr + Offset, Structure, mSratTypes[Type].Parser, mSratTypes[Type].Rows);
    } else {
      AcpiCountError ();
      EfiLibPrint (u"ERROR: Unknown SRAT Affinity type = 0x%x\n", Type);
    }
    // Unknown types are stepped over by their length too, so the structures behind them are still
    // parsed.
    Offset += Structure;
  }
}

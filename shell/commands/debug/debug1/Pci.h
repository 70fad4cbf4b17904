// What the pci command's parts share: class names and the bounded capability walk.
#pragma once

#include "shell/commands/debug/debug1/Debug1Commands.h"

// One row of a class-name table; a table ends with a row whose Text is NULL.
struct PCI_CLASS_ENTRY {
  UINT8                  Code;
  const CHAR16          *Text;
  const PCI_CLASS_ENTRY *Next;   // the next level's table
};

struct PCI_CLASS_STRINGS {
  const CHAR16 *BaseClass;
  const CHAR16 *SubClass;
  const CHAR16 *ProgIf;
};

// ClassCode = base class << 16 | sub-class << 8 | programming interface; texts not found are
// "UNDEFINED".
VOID PciGetClassStrings (UINT32 ClassCode, PCI_CLASS_STRINGS *Strings);

// Offset of the PCI Express capability (ID 0x10) in a 256-byte header, 0 when there is none.
// The walk follows pointers that are at least 0x40 and multiples of 4, and ends on a pointer
// that repeats (one seen before, not only the current one) or after 48 entries.
UINT8 PciFindExpressCapability (const UINT8 *Config);

// Called for each extended capability the walk visits: its ID, its offset in configuration
// space, its bytes and how many bytes are left before offset 0x1000.
typedef VOID (*PCI_EXTENDED_VISIT) (VOID *Context, UINT16 Id, UINT32 Offset, const UINT8 *Cap, UINTN Left);

// Walks the extended capabilities of the 3840-byte extended buffer (offsets 0x100 to 0xFFF),
// visiting those whose ID is Filter (0xFFFF: all); ends at ID 0, version 0 or next offset 0, and
// on a next offset below 0x100, not a multiple of 4, or already visited. The visited count.
UINTN PciExtendedCapabilityWalk (const UINT8 *Extended, UINT16 Filter, PCI_EXTENDED_VISIT Visit, VOID *Context);

// The PCI Express capability's registers (CapOffset in the 256-byte header), and the extended
// capabilities, with their hex dumps.
VOID PciExplainExpress (const UINT8 *Config, UINT8 CapOffset);
VOID PciExplainExtended (const UINT8 *Config, UINT8 Express, const UINT8 *Extended, UINT16 Filter);

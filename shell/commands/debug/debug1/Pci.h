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

// The mm command: read or write one unit of memory, MMIO, I/O ports or PCI configuration space,
// once or in an interactive loop.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <Protocol/CpuIo2.h>
#include <Protocol/PciRootBridgeIo.h>
#include <support/base/IoLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr const CHAR16 *mName = u"mm";

constexpr ShellOptionItem mMmOptions[] = {
  { u"-mmio", ShellOptionFlag }, { u"-mem", ShellOptionFlag }, { u"-io", ShellOptionFlag },
  { u"-pci", ShellOptionFlag },  { u"-pcie", ShellOptionFlag }, { u"-n", ShellOptionFlag },
  { u"-w", ShellOptionValue },   { nullptr, ShellOptionFlag }
};

enum MmAccessType { MmAccessMem, MmAccessMmio, MmAccessIo, MmAccessPci, MmAccessPciE };

constexpr const CHAR16       *mTypeOptions[] = { u"-mem", u"-mmio", u"-io", u"-pci", u"-pcie" };
constexpr EFI_STRING_ID       mTypeLabels[]  = { STR_MM_MEM, STR_MM_MMIO, STR_MM_IO, STR_MM_PCI, STR_MM_PCIE };
constexpr UINTN               kDescriptorSize = 46;
constexpr UINT8               kEndTag         = 0x79;

UINT64
ReadLe64 (const UINT8 *Bytes)
{
  UINT64 Value = 0;
  CopyMem (&Value, Bytes, sizeof (Value));
  return Value;
}

UINT32
WidthCode (UINTN Width)
{
  return Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : 3;
}

// Segment, bus and the root bridge's configuration address of a PCI or PCI Express address.
VOID
SplitPciAddress (MmAccessType Type, UINT64 Address, UINT64 *Segment, UINT64 *Bus, UINT64 *Config)
{
  UINT64 Device, Function, Register;
  if (Type == MmAccessPci) {
    *Segment = Address >> 32 & 0xFFFF;
    *Bus     = Address >> 24 & 0xFF;
    Device   = Address >> 16 & 0xFF;
    Function = Address >> 8 & 0xFF;
    Register = Address & 0xFF;
  } else {
    *Segment = Address >> 36 & 0xFFFF;
    *Bus     = Address >> 28 & 0xFF;
    Device   = Address >> 20 & 0xFF;
    Function = Address >> 12 & 0xFF;
    Register = Address & 0xFFF;
  }
  *Config = *Bus << 24 | Device << 16 | Function << 8;
  if (Register >= 0x100) {
    *Config |= Register << 32;
  } else {
    *Config |= Register;
  }
}

// The first root bridge whose resources hold the address; NULL when none. *AnyBridge tells
// whether there is a root bridge at all.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *
FindRootBridge (MmAccessType Type, UINT64 Address, BOOLEAN *AnyBridge)
{
  *AnyBridge = FALSE;
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (Type == MmAccessMem ||
      EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }
  *AnyBridge = Count > 0;
  UINT64 Segment = 0, Bus = 0, Config = 0;
  UINT8  Wanted  = Type == MmAccessMmio ? 0 : Type == MmAccessIo ? 1 : 2;
  if (Type == MmAccessPci || Type == MmAccessPciE) {
    SplitPciAddress (Type, Address, &Segment, &Bus, &Config);
  }
  UINT64 Wanting = Wanted == 2 ? Bus : Address;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Found = NULL;
  for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge    = NULL;
    VOID                            *Resources = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiPciRootBridgeIoProtocolGuid, (VOID **)&Bridge)) ||
        EFI_ERROR (Bridge->Configuration (Bridge, &Resources)) || Resources == NULL) {
      continue;
    }
    if (Wanted == 2 && Bridge->SegmentNumber != Segment) {
      continue;
    }
    for (const UINT8 *Descriptor = (const UINT8 *)Resources; *Descriptor != kEndTag; Descriptor += kDescriptorSize) {
      if (Descriptor[3] == Wanted && ReadLe64 (Descriptor + 14) <= Wanting && Wanting <= ReadLe64 (Descriptor + 22)) {
        Found = Bridge;
        break;
      }
    }
  }
  FreePool (Handles);
  return Found;
}

EFI_STATUS
MmAccessUnit (MmAccessType Type, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, EFI_CPU_IO2_PROTOCOL *CpuIo, BOOLEAN Read,
              UINT64 Address, UINTN Width, UINT64 *Buffer)
{
  UINT32 Code = WidthCode (Width);
  switch (Type) {
  case MmAccessMem:
    return PhysicalMemoryAccess (!Read, Address, Width, 1, Buffer);
  case MmAccessMmio:
  case MmAccessIo: {
    BOOLEAN Mmio = Type == MmAccessMmio;
    if (Bridge != NULL) {
      EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS &Access = Mmio ? Bridge->Mem : Bridge->Io;
      EFI_STATUS Status = (Read ? Access.Read : Access.Write) (Bridge, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Code,
                                                               Address, 1, Buffer);
      if (!EFI_ERROR (Status)) {
        return Status;
      }
    }
    if (CpuIo != NULL) {
      EFI_CPU_IO_PROTOCOL_ACCESS &Access = Mmio ? CpuIo->Mem : CpuIo->Io;
      EFI_STATUS Status = (Read ? Access.Read : Access.Write) (CpuIo, (EFI_CPU_IO_PROTOCOL_WIDTH)Code, Address, 1,
                                                               Buffer);
      if (!EFI_ERROR (Status)) {
        return Status;
      }
    }
    // No direct port instructions on this platform.
    return Mmio ? PhysicalMemoryAccess (!Read, Address, Width, 1, Buffer) : EFI_UNSUPPORTED;
  }
  default: {
    UINT64 Segment, Bus, Config;
    SplitPciAddress (Type, Address, &Segment, &Bus, &Config);
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Access = Read ? Bridge->Pci.Read : Bridge->Pci.Write;
    return Access (Bridge, (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH)Code, Config, 1, Buffer);
  }
  }
}

// One unit read and its value printed after the label and address.
EFI_STATUS
ShowUnit (MmAccessType Type, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, EFI_CPU_IO2_PROTOCOL *CpuIo, UINT64 Address,
          UINTN Width, UINT64 Mask, BOOLEAN Label)
{
  UINT64     Value  = 0;
  EFI_STATUS Status = MmAccessUnit (Type, Bridge, CpuIo, TRUE, Address, Width, &Value);
  if (EFI_ERROR (Status)) {
    ShellLibPrintHii (-1, -1, NULL, STR_DEBUG1_NO_MEMORY, Debug1HiiHandle, mName, Address);
    return Status;
  }
  if (Label) {
    ShellLibPrintHii (-1, -1, NULL, mTypeLabels[Type], Debug1HiiHandle);
    ShellLibPrintHii (-1, -1, NULL, STR_MM_ADDRESS, Debug1HiiHandle, Address);
  }
  ShellLibPrintHii (-1, -1, NULL, STR_MM_VALUE, Debug1HiiHandle, (UINTN)(Width * 2), Value & Mask);
  return EFI_SUCCESS;
}

// A hexadecimal value not above Mask.
BOOLEAN
ReadValue (const CHAR16 *Text, UINT64 Mask, BOOLEAN StopAtSpace, UINT64 *Value)
{
  return !EFI_ERROR (ShellLibStringToUint64 (Text, Value, TRUE, StopAtSpace)) && *Value <= Mask;
}

SHELL_STATUS
Interact (MmAccessType Type, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, EFI_CPU_IO2_PROTOCOL *CpuIo, UINT64 Address,
          UINTN Width, UINT64 Mask)
{
  for (BOOLEAN Done = FALSE; !Done;) {
    if (EFI_ERROR (ShowUnit (Type, Bridge, CpuIo, Address, Width, Mask, TRUE))) {
      return SHELL_ACCESS_DENIED;
    }
    CHAR16 *Answer = NULL;
    if (EFI_ERROR (ShellLibPromptForResponse (ShellPromptFreeForm, u" > ", (VOID **)&Answer))) {
      // No more input (or Ctrl-C): the loop ends as with "q".
      if (Answer != NULL) {
        FreePool (Answer);
      }
      ShellLibPrintFormat (-1, -1, u"\r\n");
      return SHELL_SUCCESS;
    }
    const CHAR16 *Text = Answer != NULL ? Answer : u"";
    while (*Text == u' ' || *Text == u'\t') {
      Text++;
    }
    UINT64 Value = 0;
    if (*Text == 0) {
    } else if ((Text[0] == u'q' || Text[0] == u'Q' || Text[0] == u'.') && Text[1] == 0) {
      Done = TRUE;
    } else if (!ReadValue (Text, Mask, TRUE, &Value)) {
      ShellLibPrintHii (-1, -1, NULL, STR_MM_BAD_INPUT, Debug1HiiHandle, mName);
      FreePool (Answer);
      continue;
    } else if (EFI_ERROR (MmAccessUnit (Type, Bridge, CpuIo, FALSE, Address, Width, &Value))) {
      ShellLibPrintHii (-1, -1, NULL, STR_DEBUG1_NO_MEMORY, Debug1HiiHandle, mName, Address);
      FreePool (Answer);
      return SHELL_ACCESS_DENIED;
    }
    if (Answer != NULL) {
      FreePool (Answer);
    }
    ShellLibPrintFormat (-1, -1, u"\r\n");
    Address += Width;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
RunMm (const ShellOptionPackage *Package)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count < 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count > 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *WidthText = ShellLibGetOptionValue (Package, u"-w");
  if (ShellLibGetOptionFlag (Package, u"-w") && WidthText == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_VALUE, Debug1HiiHandle, mName, u"-w");
    return SHELL_INVALID_PARAMETER;
  }
  MmAccessType Type  = MmAccessMem;
  UINTN        Types = 0;
  for (UINTN Index = 0; Index < 5; Index++) {
    if (ShellLibGetOptionFlag (Package, mTypeOptions[Index])) {
      Type = (MmAccessType)Index;
      Types++;
    }
  }
  if (Types > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN Script      = gEfiShellProtocol != NULL && gEfiShellProtocol->BatchIsActive != NULL &&
                        gEfiShellProtocol->BatchIsActive ();
  BOOLEAN Interactive = !Script && !ShellLibGetOptionFlag (Package, u"-n");

  UINT64 Width = 1;
  if (WidthText != NULL) {
    BOOLEAN Decimal = *WidthText != 0;
    for (const CHAR16 *Digit = WidthText; *Digit != 0; Digit++) {
      Decimal = Decimal && *Digit >= u'0' && *Digit <= u'9';
    }
    if (EFI_ERROR (ShellLibStringToUint64 (WidthText, &Width, !Decimal, FALSE)) ||
        (Width != 1 && Width != 2 && Width != 4 && Width != 8)) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INV, Debug1HiiHandle, mName, WidthText, u"-w");
      return SHELL_INVALID_PARAMETER;
    }
  }
  UINT64        Mask        = Width == 8 ? ~0ULL : (1ULL << (Width * 8)) - 1;
  const CHAR16 *AddressText = ShellLibGetPositional (Package, 1);
  UINT64        Address     = 0;
  if (EFI_ERROR (ShellLibStringToUint64 (AddressText, &Address, TRUE, FALSE))) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, AddressText);
    return SHELL_INVALID_PARAMETER;
  }
  if (Address % Width != 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_MM_NOT_ALIGNED, Debug1HiiHandle, mName, Address);
    return SHELL_INVALID_PARAMETER;
  }

  EFI_CPU_IO2_PROTOCOL *CpuIo = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiCpuIo2ProtocolGuid, NULL, (VOID **)&CpuIo))) {
    CpuIo = NULL;
  }
  BOOLEAN                          AnyBridge = FALSE;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge    = FindRootBridge (Type, Address, &AnyBridge);
  if ((Type == MmAccessPci || Type == MmAccessPciE) && Bridge == NULL) {
    if (!AnyBridge) {
      ShellLibPrintHii (-1, -1, NULL, STR_DEBUG1_NO_ROOT_BRIDGE, Debug1HiiHandle, mName);
      return SHELL_NOT_FOUND;
    }
    ShellLibPrintHii (-1, -1, NULL, STR_MM_NOT_PCI, Debug1HiiHandle, mName, Address);
    return SHELL_INVALID_PARAMETER;
  }

  if (Count == 3) {
    const CHAR16 *ValueText = ShellLibGetPositional (Package, 2);
    UINT64        Value     = 0;
    if (!ReadValue (ValueText, Mask, FALSE, &Value)) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, ValueText);
      return SHELL_INVALID_PARAMETER;
    }
    if (EFI_ERROR (MmAccessUnit (Type, Bridge, CpuIo, FALSE, Address, (UINTN)Width, &Value))) {
      ShellLibPrintHii (-1, -1, NULL, STR_DEBUG1_NO_MEMORY, Debug1HiiHandle, mName, Address);
      return SHELL_ACCESS_DENIED;
    }
    return SHELL_SUCCESS;
  }
  if (Interactive) {
    return Interact (Type, Bridge, CpuIo, Address, (UINTN)Width, Mask);
  }
  if (EFI_ERROR (ShowUnit (Type, Bridge, CpuIo, Address, (UINTN)Width, Mask, !Script))) {
    return SHELL_ACCESS_DENIED;
  }
  ShellLibPrintFormat (-1, -1, u"\r\n");
  return SHELL_SUCCESS;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunMm (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mMmOptions, FALSE, RunMm);
}

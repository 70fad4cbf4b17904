// The pci command: list the PCI functions of every root bridge, or dump one function's
// configuration space and explain its header.
#include "shell/commands/debug/debug1/Pci.h"

#include <Protocol/PciRootBridgeIo.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr const CHAR16 *mName = u"pci";

constexpr ShellOptionItem mPciOptions[] = {
  { u"-s", ShellOptionValue }, { u"-i", ShellOptionFlag }, { u"-ec", ShellOptionValue }, { nullptr, ShellOptionFlag }
};

constexpr UINTN  kConfigSize     = 256;
constexpr UINTN  kExtendedSize   = 0x1000 - 0x100;
constexpr UINTN  kDescriptorSize = 46;
constexpr UINT8  kEndTag         = 0x79;
constexpr UINT8  kBusRange       = 2;

// Bus << 24 | Device << 16 | Function << 8 | Register, extended register in bits 63:32.
UINT64
ConfigAddress (UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register, UINT32 Extended = 0)
{
  return (UINT64)Extended << 32 | EFI_PCI_ADDRESS (Bus, Device, Function, Register);
}

UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)(Bytes[0] | Bytes[1] << 8);
}

// The root bridge of Handle and its address-space descriptors (NULL when its Configuration is
// unsupported).
EFI_STATUS
PciGetRootBridge (EFI_HANDLE Handle, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **Protocol, const UINT8 **Descriptors)
{
  EFI_STATUS Status = gBS->HandleProtocol (Handle, &gEfiPciRootBridgeIoProtocolGuid, (VOID **)Protocol);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  VOID *Resources = NULL;
  Status          = (*Protocol)->Configuration (*Protocol, &Resources);
  if (Status == EFI_UNSUPPORTED) {
    *Descriptors = NULL;
    return EFI_SUCCESS;
  }
  *Descriptors = (const UINT8 *)Resources;
  return Status;
}

// The next bus-number range at or after *Cursor; FALSE at the end tag. Without descriptors the
// one range is 0 to 255.
BOOLEAN
NextBusRange (const UINT8 *Descriptors, const UINT8 **Cursor, BOOLEAN *Done, UINT16 *Min, UINT16 *Max)
{
  if (Descriptors == NULL) {
    if (*Done) {
      return FALSE;
    }
    *Done = TRUE;
    *Min  = 0;
    *Max  = 255;
    return TRUE;
  }
  while (**Cursor != kEndTag) {
    const UINT8 *Descriptor = *Cursor;
    *Cursor += kDescriptorSize;
    if (Descriptor[3] == kBusRange) {
      *Min = Read16 (Descriptor + 14);
      *Max = Read16 (Descriptor + 22);
      return TRUE;
    }
  }
  return FALSE;
}

// The root bridge handles, in a pool buffer the caller frees.
SHELL_STATUS
CollectRootBridges (EFI_HANDLE **Handles, UINTN *Count)
{
  UINTN       Size   = sizeof (EFI_HANDLE);
  EFI_HANDLE *Buffer = (EFI_HANDLE *)AllocateZeroPool (Size);
  if (Buffer == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gBS->LocateHandle (ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, NULL, &Size, Buffer);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreePool (Buffer);
    Buffer = (EFI_HANDLE *)AllocateZeroPool (Size);
    if (Buffer == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_OUT_MEM, Debug1HiiHandle, mName);
      return SHELL_OUT_OF_RESOURCES;
    }
    Status = gBS->LocateHandle (ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, NULL, &Size, Buffer);
  }
  if (EFI_ERROR (Status)) {
    FreePool (Buffer);
    ShellLibPrintHii (-1, -1, NULL, STR_DEBUG1_NO_ROOT_BRIDGE, Debug1HiiHandle, mName);
    return SHELL_NOT_FOUND;
  }
  *Handles = Buffer;
  *Count   = Size / sizeof (EFI_HANDLE);
  return SHELL_SUCCESS;
}

SHELL_STATUS
ListFunctions (const EFI_HANDLE *Handles, UINTN Count)
{
  BOOLEAN First = TRUE;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge      = NULL;
    const UINT8                     *Descriptors = NULL;
    if (EFI_ERROR (PciGetRootBridge (Handles[Index], &Bridge, &Descriptors))) {
      ShellLibPrintHii (-1, -1, NULL, STR_PCI_HANDLE_ERROR, Debug1HiiHandle, mName);
      return SHELL_NOT_FOUND;
    }
    const UINT8 *Cursor = Descriptors;
    BOOLEAN      Done   = FALSE;
    UINT16       Min = 0, Max = 0;
    while (NextBusRange (Descriptors, &Cursor, &Done, &Min, &Max)) {
      for (UINT32 Bus = Min; Bus <= Max && Bus <= 255; Bus++) {
        for (UINT32 Device = 0; Device <= 31; Device++) {
          for (UINT32 Function = 0; Function <= 7; Function++) {
            if (ShellLibGetExecutionBreak ()) {
              return SHELL_ABORTED;
            }
            UINT16 Vendor = 0xFFFF;
            if (EFI_ERROR (Bridge->Pci.Read (Bridge, EfiPciWidthUint16, ConfigAddress (Bus, Device, Function, 0), 1,
                                             &Vendor))) {
              Vendor = 0xFFFF;
            }
            if (Vendor == 0xFFFF) {
              if (Function == 0) {
                break;
              }
              continue;
            }
            if (First) {
              ShellLibPrintHii (-1, -1, NULL, STR_PCI_TITLE, Debug1HiiHandle);
              First = FALSE;
            }
            UINT8 Header[16];
            SetMem (Header, sizeof (Header), 0xFF);
            Bridge->Pci.Read (Bridge, EfiPciWidthUint32, ConfigAddress (Bus, Device, Function, 0), 4, Header);
            ShellLibPrintHii (-1, -1, NULL, STR_PCI_LINE_P1, Debug1HiiHandle, Bridge->SegmentNumber, Bus, Device,
                              Function);
            PCI_CLASS_STRINGS Strings;
            PciGetClassStrings ((UINT32)Header[0x0B] << 16 | (UINT32)Header[0x0A] << 8 | Header[0x09], &Strings);
            ShellLibPrintHii (-1, -1, NULL, STR_PCI_LINE_P2, Debug1HiiHandle, Strings.BaseClass, Strings.SubClass);
            ShellLibPrintHii (-1, -1, NULL, STR_PCI_LINE_P3, Debug1HiiHandle, (UINT32)Read16 (Header),
                              (UINT32)Read16 (Header + 2), (UINT32)Header[0x09]);
            if (Function == 0 && (Header[0x0E] & 0x80) == 0) {
              break;
            }
          }
        }
      }
    }
  }
  return SHELL_SUCCESS;
}

// A hexadecimal positional or option value into *Value, at most Limit; prints the message.
SHELL_STATUS
ReadNumber (const CHAR16 *Text, UINT64 Limit, UINT64 *Value)
{
  if (EFI_ERROR (ShellLibStringToUint64 (Text, Value, TRUE, TRUE))) {
    ShellLibPrintHii (-1, -1, NULL, STR_PCI_NOT_HEX, Debug1HiiHandle, mName, Text);
    return SHELL_INVALID_PARAMETER;
  }
  if (*Value > Limit) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, Text);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// The root bridge for Segment and Bus; NULL when none.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *
FindRootBridge (const EFI_HANDLE *Handles, UINTN Count, UINT64 Segment, UINT64 Bus)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge      = NULL;
    const UINT8                     *Descriptors = NULL;
    if (EFI_ERROR (PciGetRootBridge (Handles[Index], &Bridge, &Descriptors))) {
      return NULL;
    }
    if (Bridge->SegmentNumber != Segment) {
      continue;
    }
    const UINT8 *Cursor = Descriptors;
    BOOLEAN      Done   = FALSE;
    UINT16       Min = 0, Max = 0;
    while (NextBusRange (Descriptors, &Cursor, &Done, &Min, &Max)) {
      if (Min <= Bus && Bus <= Max) {
        return Bridge;
      }
    }
  }
  return NULL;
}

VOID
PrintBits (UINT16 Value, const CHAR16 *const *Captions, const UINT8 *Bits, UINTN Count)
{
  for (UINTN Index = 0; Index < Count; Index++) {
    ShellLibPrintFormatArgs (-1, -1, Captions[Index], PrintArguments ((UINT32)(Value >> Bits[Index] & 1)));
  }
}

// The common header, field by field.
VOID
ExplainHeader (const UINT8 *Config)
{
  UINT16 Command = Read16 (Config + 4);
  UINT16 Status  = Read16 (Config + 6);
  ShellLibPrintFormat (-1, -1, u"\r\n");
  ShellLibPrintFormat (-1, -1, u"Vendor ID(%x): %E%04x%N     Device ID(%x): %E%04x%N\r\n", 0U, (UINT32)Read16 (Config),
                       2U, (UINT32)Read16 (Config + 2));
  ShellLibPrintFormat (-1, -1, u"Command(%x): %E%04x%N\r\n", 4U, (UINT32)Command);
  static const CHAR16 *const mCommandCaptions[] = {
    u"  (00)I/O space access enabled:       %E%d%N",   u"  (01)Memory space access enabled:    %E%d%N\r\n",
    u"  (02)Behave as bus master:           %E%d%N",   u"  (03)Monitor special cycle enabled:  %E%d%N\r\n",
    u"  (04)Mem Write & Invalidate enabled: %E%d%N",   u"  (05)Palette snooping is enabled:    %E%d%N\r\n",
    u"  (06)Assert PERR# when parity error: %E%d%N",   u"  (07)Do address/data stepping:       %E%d%N\r\n",
    u"  (08)SERR# driver enabled:           %E%d%N",   u"  (09)Fast back-to-back transact...:  %E%d%N\r\n\r\n",
  };
  static const UINT8 mCommandBits[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
  PrintBits (Command, mCommandCaptions, mCommandBits, 10);

  ShellLibPrintFormat (-1, -1, u"Status(%x): %E%04x%N\r\n", 6U, (UINT32)Status);
  static const CHAR16 *const mStatusCaptions[] = {
    u"  (04)New Capabilities linked list:   %E%d%N", u"  (05)66MHz Capable:                  %E%d%N\r\n",
    u"  (07)Fast Back-to-Back Capable:      %E%d%N", u"  (08)Master Data Parity Error:       %E%d%N\r\n",
  };
  static const UINT8 mStatusBits[] = { 4, 5, 7, 8 };
  PrintBits (Status, mStatusCaptions, mStatusBits, 4);
  ShellLibPrintFormat (-1, -1, u"  (09)DEVSEL timing:           ");
  static const CHAR16 *const mDevsel[] = { u"%E    Fast%N", u"%E  Medium%N", u"%E    Slow%N", u"%EReserved%N" };
  ShellLibPrintFormatArgs (-1, -1, mDevsel[Status >> 9 & 3], PrintArguments ());
  static const CHAR16 *const mStatusCaptions2[] = {
    u"  (11)Signaled Target Abort:          %E%d%N\r\n", u"  (12)Received Target Abort:          %E%d%N",
    u"  (13)Received Master Abort:          %E%d%N\r\n", u"  (14)Signaled System Error:          %E%d%N",
    u"  (15)Detected Parity Error:          %E%d%N\r\n",
  };
  static const UINT8 mStatusBits2[] = { 11, 12, 13, 14, 15 };
  PrintBits (Status, mStatusCaptions2, mStatusBits2, 5);

  ShellLibPrintFormat (-1, -1, u"\r\n");
  ShellLibPrintFormat (-1, -1, u"Revision ID(%x): %E%02x%N ", 8U, (UINT32)Config[8]);
  ShellLibPrintFormat (-1, -1, u"BIST(%02x): ", 0x0FU);
  if ((Config[0x0F] & 0x80) != 0) {
    ShellLibPrintFormat (-1, -1, u"Capable,Return: %E%02x%N\r\n", (UINT32)(Config[0x0F] & 0x0F));
  } else {
    ShellLibPrintFormat (-1, -1, u" Incapable\r\n");
  }
  ShellLibPrintFormat (-1, -1, u"Cache Line Size(%x): %E%02x%N                 ", 0x0CU, (UINT32)Config[0x0C]);
  ShellLibPrintFormat (-1, -1, u"Latency Timer(%x): %E%02x%N\r\n", 0x0DU, (UINT32)Config[0x0D]);
  ShellLibPrintFormat (-1, -1, u"Header Type(%02x):    %E%02x%N, ", 0x0EU, (UINT32)Config[0x0E]);
  ShellLibPrintFormat (-1, -1, (Config[0x0E] & 0x80) != 0 ? u"Multi-function, " : u"Single function, ");
  static const CHAR16 *const mTypes[] = { u"PCI device\r\n", u"P2P bridge\r\n", u"CardBus bridge\r\n" };
  UINT8 Type = Config[0x0E] & 0x7F;
  ShellLibPrintFormatArgs (-1, -1, Type < 3 ? mTypes[Type] : u"Reserved\r\n", PrintArguments ());
  PCI_CLASS_STRINGS Strings;
  PciGetClassStrings ((UINT32)Config[0x0B] << 16 | (UINT32)Config[0x0A] << 8 | Config[0x09], &Strings);
  ShellLibPrintFormat (-1, -1, u"Class: ");
  ShellLibPrintFormat (-1, -1, u"%s - %s - %s", Strings.BaseClass, Strings.SubClass, Strings.ProgIf);
  ShellLibPrintFormat (-1, -1, u"\r\n");
}

SHELL_STATUS
DumpFunction (const ShellOptionPackage *Package, const EFI_HANDLE *Handles, UINTN Count)
{
  UINT64       Segment = 0, Bus = 0, Device = 0, Function = 0, Filter = 0xFFFF;
  const CHAR16 *Text   = ShellLibGetOptionValue (Package, u"-s");
  SHELL_STATUS Result  = SHELL_SUCCESS;
  if (Text != NULL && (Result = ReadNumber (Text, ~0ULL, &Segment)) != SHELL_SUCCESS) {
    return Result;
  }
  if ((Result = ReadNumber (ShellLibGetPositional (Package, 1), 255, &Bus)) != SHELL_SUCCESS ||
      (Result = ReadNumber (ShellLibGetPositional (Package, 2), 31, &Device)) != SHELL_SUCCESS) {
    return Result;
  }
  Text = ShellLibGetPositional (Package, 3);
  if (Text != NULL && (Result = ReadNumber (Text, 7, &Function)) != SHELL_SUCCESS) {
    return Result;
  }
  Text = ShellLibGetOptionValue (Package, u"-ec");
  if (Text != NULL && (Result = ReadNumber (Text, 0xFFFF, &Filter)) != SHELL_SUCCESS) {
    return Result;
  }

  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = FindRootBridge (Handles, Count, Segment, Bus);
  if (Bridge == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_PCI_NO_BRIDGE, Debug1HiiHandle, mName, Segment, Bus);
    return SHELL_NOT_FOUND;
  }
  UINT8 Config[kConfigSize];
  if (EFI_ERROR (Bridge->Pci.Read (Bridge, EfiPciWidthUint8, ConfigAddress ((UINT32)Bus, (UINT32)Device,
                                                                            (UINT32)Function, 0),
                                   kConfigSize, Config))) {
    ShellLibPrintHii (-1, -1, NULL, STR_PCI_READ_FAIL, Debug1HiiHandle, mName);
    return SHELL_ACCESS_DENIED;
  }
  UINT32 Seg = (UINT32)Segment, B = (UINT32)Bus, D = (UINT32)Device, F = (UINT32)Function;

  ShellLibPrintHii (-1, -1, NULL, STR_PCI_INFO, Debug1HiiHandle, Seg, B, D, F, Seg, B, D, F);
  ShellCmdDumpHex (2, 0, 64, Config);
  ShellLibPrintFormat (-1, -1, u"\r\n");
  ShellCmdDumpHex (2, 0x40, kConfigSize - 64, Config + 64);

  UINT8 *Extended = NULL;
  if (PciFindExpressCapability (Config) != 0) {
    Extended = (UINT8 *)AllocatePool (kExtendedSize);
    if (Extended != NULL &&
        EFI_ERROR (Bridge->Pci.Read (Bridge, EfiPciWidthUint32, ConfigAddress (B, D, F, 0, 0x100), kExtendedSize / 4,
                                     Extended))) {
      FreePool (Extended);
      Extended = NULL;
    }
    if (Extended != NULL && !ShellLibGetExecutionBreak ()) {
      ShellLibPrintHii (-1, -1, NULL, STR_PCI_EXTENDED_DUMP, Debug1HiiHandle);
      ShellCmdDumpHex (2, 0x100, kExtendedSize, Extended);
    }
  }
  // Nothing answers there: the dump shows the all ones read back, but they are no header.
  BOOLEAN Absent = Config[0] == 0xFF && Config[1] == 0xFF;
  if (Absent && ShellLibGetOptionFlag (Package, u"-i")) {
    ShellLibPrintHii (-1, -1, NULL, STR_PCI_NO_DEVICE, Debug1HiiHandle, mName, Seg, B, D, F);
    Result = SHELL_NOT_FOUND;
  } else if (ShellLibGetOptionFlag (Package, u"-i")) {
    ExplainHeader (Config);
    if (Extended != NULL && !ShellLibGetExecutionBreak ()) {
      UINT8 Express = PciFindExpressCapability (Config);
      PciExplainExpress (Config, Express);
      PciExplainExtended (Config, Express, Extended, (UINT16)Filter);
    }
  }
  if (Extended != NULL) {
    FreePool (Extended);
  }
  return Result;
}

SHELL_STATUS
RunPci (const ShellOptionPackage *Package)
{
  UINTN Positionals = ShellLibGetPositionalCount (Package);
  if (Positionals == 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Positionals > 4) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  static const CHAR16 *const mValueOptions[] = { u"-ec", u"-s" };
  for (const CHAR16 *Option : mValueOptions) {
    if (ShellLibGetOptionFlag (Package, Option) && ShellLibGetOptionValue (Package, Option) == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_VALUE, Debug1HiiHandle, mName, Option);
      return SHELL_INVALID_PARAMETER;
    }
  }
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  SHELL_STATUS Result = CollectRootBridges (&Handles, &Count);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  Result = Positionals < 2 ? ListFunctions (Handles, Count) : DumpFunction (Package, Handles, Count);
  FreePool (Handles);
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunPci (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  Debug1Reinitialize ();
  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  EFI_STATUS          Status  = ShellLibParseCommandLine (mPciOptions, &Package, &Problem, TRUE);
  if (EFI_ERROR (Status)) {
    if (Status == EFI_VOLUME_CORRUPTED) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_PROBLEM, Debug1HiiHandle, mName, Problem);
    } else {
      // Reported rather than asserted: a command line never stops the machine.
      ShellLibPrintHii (-1, -1, NULL, STR_SMBIOSVIEW_PARSE_FAILED, Debug1HiiHandle, mName, Status);
    }
    if (Problem != NULL) {
      FreePool (Problem);
    }
    return Status == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = RunPci (Package);
  ShellLibFreeOptionPackage (Package);
  return Result;
}

// The sermode command: list the serial ports' settings or set them on one port.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <Protocol/SerialIo.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// Shows or changes the settings of UEFI serial ports, depending on the number of operands.
// RunSerMode sends none or one to SerModeDisplay and five to SetFromOperands, which checks them
// before SetPort calls SetAttributes, so a bad operand leaves the port as it was. Display and
// setting both start from SerialHandles, whose buffer the caller has to free. Handle numbers are
// the shell's own and are turned to and from handles by the HandleParsing calls.
constexpr ShellOptionItem mNoOptions[] = { { nullptr, ShellOptionFlag } };
constexpr const CHAR16   *mName        = u"sermode";

// The protocol's parity codes run from 0 (default) to 5 (space), so odd, 3, picks O from the
// string. U stands for a code past the table.
CHAR16
ParityLetter (UINT32 Parity)
{
  return Parity <= SpaceParity ? u"DNEOMS"[Parity] : u'U';
}

// 1.5 comes before 2 here because the index is the protocol's code, where OneFiveStopBits is 2 and
// TwoStopBits is 3.
const CHAR16 *
StopBitsText (UINT32 StopBits)
{
  static const CHAR16 *const Texts[] = { u"Default", u"1", u"1.5", u"2" };
  return StopBits <= TwoStopBits ? Texts[StopBits] : u"Unknown";
}

// The serial I/O handles; NULL (with 599 printed) when there are none.
EFI_HANDLE *
SerialHandles (UINTN *Count)
{
  EFI_HANDLE *Handles = NULL;
  *Count              = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSerialIoProtocolGuid, NULL, Count, &Handles)) ||
      *Count == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_NO_FOUND, Debug1HiiHandle, mName);
    if (Handles != NULL) {
      FreePool (Handles);
    }
    return NULL;
  }
  return Handles;
}

// A handle that isn't a serial port gives SHELL_INVALID_PARAMETER, attributes the driver rejects
// as invalid give SHELL_UNSUPPORTED, and other failures to set them give SHELL_ACCESS_DENIED.
SHELL_STATUS
SetPort (UINTN HandleNumber, UINT64 BaudRate, EFI_PARITY_TYPE Parity, UINT8 DataBits, EFI_STOP_BITS_TYPE StopBits)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = SerialHandles (&Count);
  if (Handles == NULL) {
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_STATUS Result = SHELL_INVALID_PARAMETER;
  EFI_HANDLE   Wanted = HandleParsingIndexToHandle (HandleNumber);
  UINTN        Index  = 0;
  // A handle number that resolves to NULL matches nothing, so Index runs to Count, the same
  // outcome as for a handle without serial I/O.
  while (Index < Count && (Wanted == NULL || Handles[Index] != Wanted)) {
    Index++;
  }
  EFI_SERIAL_IO_PROTOCOL *SerialIo = NULL;
  if (Index == Count ||
      EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSerialIoProtocolGuid, (VOID **)&SerialIo))) {
    ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_NOT_SERIAL, Debug1HiiHandle, mName, HandleNumber);
  } else {
    // SetAttributes replaces the whole set at once, so the FIFO depth and timeout, which the
    // command has no operands for, are passed back from the current mode.
    EFI_STATUS Status = SerialIo->SetAttributes (SerialIo, BaudRate, SerialIo->Mode->ReceiveFifoDepth,
                                                 SerialIo->Mode->Timeout, Parity, DataBits, StopBits);
    if (!EFI_ERROR (Status)) {
      ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_SET_DONE, Debug1HiiHandle, HandleNumber);
      Result = SHELL_SUCCESS;
    } else if (Status == EFI_INVALID_PARAMETER) {
      ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_SET_UNSUPPORTED, Debug1HiiHandle, mName, HandleNumber);
      Result = SHELL_UNSUPPORTED;
    } else if (Status == EFI_DEVICE_ERROR) {
      ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_SET_HW_ERROR, Debug1HiiHandle, mName, HandleNumber);
      Result = SHELL_ACCESS_DENIED;
    } else {
      ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_SET_FAIL, Debug1HiiHandle, mName, HandleNumber);
      Result = SHELL_ACCESS_DENIED;
    }
  }
  FreePool (Handles);
  return Result;
}

// Reads the four settings and sets them; any invalid one prints 537 and changes nothing.
SHELL_STATUS
SetFromOperands (const ShellOptionPackage *Package)
{
  UINT64 HandleNumber = 0, BaudRate = 0, DataBits = 0, StopBits = 0;
  const CHAR16 *HandleText = ShellLibGetPositional (Package, 1);
  if (EFI_ERROR (ShellLibStringToUint64 (HandleText, &HandleNumber, TRUE, FALSE))) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, HandleText);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *BaudText = ShellLibGetPositional (Package, 2);
  if (!Debug1ReadNumber (BaudText, &BaudRate)) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, BaudText);
    return SHELL_INVALID_PARAMETER;
  }
  // One letter of "dneoms" in either case; the letter's place is the parity code.
  static const CHAR16 Letters[] = u"dneoms";
  const CHAR16       *ParityText = ShellLibGetPositional (Package, 3);
  // Setting bit 0x20 turns an ASCII capital into its small letter: E, 0x45, becomes e, 0x65. The
  // range test leaves other characters as they are.
  CHAR16              Lower      = ParityText[0] >= u'A' && ParityText[0] <= u'Z' ? ParityText[0] | 0x20 : ParityText[0];
  UINTN               Letter     = 0;
  while (Letters[Letter] != 0 && Letters[Letter] != Lower) {
    Letter++;
  }
  // The operand must be a single known letter. The empty test comes first so that ParityText[1]
  // isn't read past the terminator.
  if (ParityText[0] == 0 || ParityText[1] != 0 || Letters[Letter] == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, ParityText);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_PARITY_TYPE Parity = (EFI_PARITY_TYPE)Letter;
  // Serial I/O takes 5 to 8 data bits.
  const CHAR16 *DataText = ShellLibGetPositional (Package, 4);
  // The range is tested on the 64-bit number, before the cast for SetPort; 264 cut to 8 bits first
  // would pass as 8.
  if (!Debug1ReadNumber (DataText, &DataBits) || DataBits < 5 || DataBits > 8) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, DataText);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16      *StopText = ShellLibGetPositional (Package, 5);
  EFI_STOP_BITS_TYPE Stop     = DefaultStopBits;
  BOOLEAN            StopOk   = Debug1ReadNumber (StopText, &StopBits);
  if (StopOk) {
    // The operand isn't the protocol's code: 2 means two stop bits, code 3, and 15 means one and a
    // half, code 2. Other numbers are refused.
    switch (StopBits) {
      case 0: Stop = DefaultStopBits; break;
      case 1: Stop = OneStopBit; break;
      case 2: Stop = TwoStopBits; break;
      case 15: Stop = OneFiveStopBits; break;
      default: StopOk = FALSE; break;
    }
  }
  if (!StopOk) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, StopText);
    return SHELL_INVALID_PARAMETER;
  }
  return SetPort ((UINTN)HandleNumber, BaudRate, Parity, (UINT8)DataBits, Stop);
}

SHELL_STATUS
RunSerMode (const ShellOptionPackage *Package)
{
  // Positional 0 is the command's name, so five operands make a count of 6 and a lone handle makes
  // 2; 3 to 5 are an incomplete set.
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count > 6) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count > 2 && Count < 6) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count < 2) {
    return SerModeDisplay (0, FALSE);
  }
  if (Count == 2) {
    UINT64        Number = 0;
    const CHAR16 *Text   = ShellLibGetPositional (Package, 1);
    if (EFI_ERROR (ShellLibStringToUint64 (Text, &Number, TRUE, FALSE))) {
      ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INVALID, Debug1HiiHandle, mName, Text);
      return SHELL_INVALID_PARAMETER;
    }
    return SerModeDisplay ((UINTN)Number, TRUE);
  }
  return SetFromOperands (Package);
}

}  // namespace

SHELL_STATUS
SerModeDisplay (UINTN HandleNumber, BOOLEAN HandleValid)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = SerialHandles (&Count);
  if (Handles == NULL) {
    return SHELL_INVALID_PARAMETER;
  }
  // Starts as not found when one port is wanted, so a loop without a match needs no flag of its
  // own; a full listing starts as success.
  SHELL_STATUS Result = HandleValid ? SHELL_NOT_FOUND : SHELL_SUCCESS;
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Number = HandleParsingHandleToIndex (Handles[Index]);
    if (HandleValid && Number != HandleNumber) {
      continue;
    }
    EFI_SERIAL_IO_PROTOCOL *SerialIo = NULL;
    // A handle that fails to open ends the listing, so the buffer has to be freed here as well as
    // on the normal path.
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSerialIoProtocolGuid, (VOID **)&SerialIo))) {
      ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_NO_FOUND, Debug1HiiHandle, mName);
      FreePool (Handles);
      return SHELL_NOT_FOUND;
    }
    // The handle is printed whole: a 64-bit handle does not fit in eight digits.
    ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_DISPLAY, Debug1HiiHandle, Number, (UINTN)Handles[Index],
                      SerialIo->Mode->BaudRate, ParityLetter (SerialIo->Mode->Parity), SerialIo->Mode->DataBits,
                      StopBitsText (SerialIo->Mode->StopBits));
    if (HandleValid) {
      Result = SHELL_SUCCESS;
      break;
    }
  }
  if (HandleValid && Result == SHELL_NOT_FOUND) {
    ShellLibPrintHii (-1, -1, NULL, STR_SERMODE_NOT_FOUND, Debug1HiiHandle, mName);
  }
  FreePool (Handles);
  return Result;
}

SHELL_STATUS EFIAPI
ShellCommandRunSerMode (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mNoOptions, FALSE, RunSerMode);
}

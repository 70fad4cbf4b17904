// Console variables: connecting the devices they name, pointing the system table's console
// entries at present devices, and the multi-instance path routines behind them.
#include "BmInternal.h"

#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>

namespace {

constexpr const CHAR16 *mConsoleVariableNames[BmConsoleTypeMax] = {
  u"ConIn", u"ConOut", u"ErrOut", u"ConInDev", u"ConOutDev", u"ErrOutDev",
};

BOOLEAN
IsUsbShortForm (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  return BmNodeIs (Path, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) || BmNodeIs (Path, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP);
}

// The first ACPI ADR node, or a hardware controller node directly followed by one; NULL when the
// instance names no display output.
const EFI_DEVICE_PATH_PROTOCOL *
FindDisplayOutput (const EFI_DEVICE_PATH_PROTOCOL *Instance)
{
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Instance; !IsDevicePathEndType (Node); Node = NextDevicePathNode (Node)) {
    if (BmNodeIs (Node, ACPI_DEVICE_PATH, ACPI_ADR_DP)) {
      return Node;
    }
    if (BmNodeIs (Node, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP)) {
      const EFI_DEVICE_PATH_PROTOCOL *Next = NextDevicePathNode (Node);
      if (BmNodeIs (Next, ACPI_DEVICE_PATH, ACPI_ADR_DP)) {
        return Node;
      }
    }
  }
  return NULL;
}

// Connects one console instance (cut at its first end node).
BOOLEAN
ConnectConsoleInstance (EFI_DEVICE_PATH_PROTOCOL *Instance)
{
  if (IsUsbShortForm (Instance)) {
    return !EFI_ERROR (BmConnectUsbShortForm (Instance));
  }
  const EFI_DEVICE_PATH_PROTOCOL *Display = FindDisplayOutput (Instance);
  if (Display == NULL) {
    return !EFI_ERROR (BmConnectDevicePath (Instance, NULL));
  }
  // The display's controller is connected with all its children, reachable ADR node or not.
  EFI_DEVICE_PATH_PROTOCOL *Cut = (EFI_DEVICE_PATH_PROTOCOL *)Display;
  EFI_DEVICE_PATH_PROTOCOL  Saved;
  CopyMem (&Saved, Cut, sizeof Saved);
  SetDevicePathEndNode (Cut);
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = BmConnectDevicePath (Instance, &Handle);
  CopyMem (Cut, &Saved, sizeof Saved);
  if (EFI_ERROR (Status)) {
    return FALSE;
  }
  gBS->ConnectController (Handle, NULL, NULL, TRUE);
  return TRUE;
}

}  // namespace

EFI_STATUS
BmConnectConsoleVariable (BmConsoleType ConsoleType)
{
  ASSERT (ConsoleType < BmConsoleTypeMax);
  EFI_DEVICE_PATH_PROTOCOL *Variable = NULL;
  UINTN                     Size     = 0;
  ReadGlobalVariable (mConsoleVariableNames[ConsoleType], (VOID **)&Variable, &Size);
  if (Variable == NULL) {
    return EFI_UNSUPPORTED;
  }
  POOL_OWNER  FreeVariable (Variable);
  // Outside bytes: a variable that is no valid path connects nothing and stays as it is.
  if (!ValidateDevicePathBounded (Variable, Size)) {
    DEBUG ((DEBUG_ERROR, "[Bds] %s is not a valid device path\n", mConsoleVariableNames[ConsoleType]));
    return EFI_NOT_FOUND;
  }
  // An instance that cannot be connected now stays in the variable: its device may be back at
  // the next boot.
  BOOLEAN Connected = FALSE;
  BmForEachInstance (Variable, [&Connected] (EFI_DEVICE_PATH_PROTOCOL *Instance, UINTN) {
    Connected |= ConnectConsoleInstance (Instance);
    return FALSE;
  });
  return Connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

BOOLEAN
BmUpdateSystemTableConsole (const CHAR16 *VarName, EFI_GUID *ConsoleGuid, EFI_HANDLE *ConsoleHandle,
                            VOID **ProtocolInterface)
{
  ASSERT (VarName != NULL && ConsoleGuid != NULL && ConsoleHandle != NULL && ProtocolInterface != NULL);
  if (*ConsoleHandle != NULL) {
    VOID *Interface = NULL;
    if (!EFI_ERROR (gBS->HandleProtocol (*ConsoleHandle, ConsoleGuid, &Interface)) && Interface == *ProtocolInterface) {
      return FALSE;
    }
  }
  EFI_DEVICE_PATH_PROTOCOL *Variable = NULL;
  UINTN                     Size     = 0;
  ReadGlobalVariable (VarName, (VOID **)&Variable, &Size);
  if (Variable == NULL) {
    return FALSE;
  }
  POOL_OWNER  FreeVariable (Variable);
  BOOLEAN Found = ValidateDevicePathBounded (Variable, Size) &&
                  BmForEachInstance (Variable, [&] (EFI_DEVICE_PATH_PROTOCOL *Instance, UINTN) {
                    EFI_HANDLE Handle    = NULL;
                    VOID      *Interface = NULL;
                    if (EFI_ERROR (BmLocateDevicePath (ConsoleGuid, Instance, &Handle, NULL)) ||
                        EFI_ERROR (gBS->HandleProtocol (Handle, ConsoleGuid, &Interface))) {
                      return FALSE;
                    }
                    *ConsoleHandle     = Handle;
                    *ProtocolInterface = Interface;
                    return TRUE;
                  });
  if (Found) {
    if (CompareGuid (ConsoleGuid, &gEfiSimpleTextOutProtocolGuid)) {
      EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut = (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *)*ProtocolInterface;
      if (TextOut->Mode != NULL && TextOut->Mode->Mode == -1) {
        TextOut->SetMode (TextOut, 0);
      }
    }
    return TRUE;
  }
  DEBUG ((DEBUG_ERROR, "[Bds] No valid console instance is found for %s!\n", VarName));
  return FALSE;
}

EFI_STATUS
BmConnectAllConsoles ()
{
  static constexpr struct {
    BmConsoleType Type;
    const CHAR8  *ReadyToken;
  } mConsoles[] = {
    { BmConOut, "ConOutReady" },
    { BmConIn, "ConInReady" },
    { BmErrOut, "ErrOutReady" },
  };
  BOOLEAN AnyConnected = FALSE;
  for (const auto &Console : mConsoles) {
    if (!EFI_ERROR (BmConnectConsoleVariable (Console.Type))) {
      AnyConnected = TRUE;
    }
    if (PerfMeasurementEnabled ()) {
      PerfLogMeasurement (Console.ReadyToken, 0);
    }
  }
  BOOLEAN Changed = FALSE;
  Changed |= BmUpdateSystemTableConsole (u"ConIn", &gEfiSimpleTextInProtocolGuid, &gST->ConsoleInHandle,
                                         (VOID **)&gST->ConIn);
  Changed |= BmUpdateSystemTableConsole (u"ConOut", &gEfiSimpleTextOutProtocolGuid, &gST->ConsoleOutHandle,
                                         (VOID **)&gST->ConOut);
  Changed |= BmUpdateSystemTableConsole (u"ErrOut", &gEfiSimpleTextOutProtocolGuid, &gST->StandardErrorHandle,
                                         (VOID **)&gST->StdErr);
  if (Changed) {
    gST->Hdr.CRC32 = 0;
    gBS->CalculateCrc32 (gST, gST->Hdr.HeaderSize, &gST->Hdr.CRC32);
  }
  return AnyConnected ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

BOOLEAN
BmMultiPathContains (const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath, const EFI_DEVICE_PATH_PROTOCOL *SinglePath)
{
  if (MultiInstancePath == NULL || SinglePath == NULL) {
    return FALSE;
  }
  UINTN SingleSize = GetDevicePathSize (SinglePath);
  return BmForEachInstance (MultiInstancePath, [&] (EFI_DEVICE_PATH_PROTOCOL *Instance, UINTN Size) {
    return Size == SingleSize && CompareMem (Instance, SinglePath, Size) == 0;
  });
}

EFI_DEVICE_PATH_PROTOCOL *
BmRemovePartialInstances (const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath, const EFI_DEVICE_PATH_PROTOCOL *SinglePath)
{
  if (MultiInstancePath == NULL || SinglePath == NULL) {
    return NULL;
  }
  UINTN SingleSize = GetDevicePathSize (SinglePath);
  if (SingleSize == 0) {
    return NULL;
  }
  SingleSize -= END_DEVICE_PATH_LENGTH;
  EFI_DEVICE_PATH_PROTOCOL *Result = NULL;
  BmForEachInstance (MultiInstancePath, [&] (EFI_DEVICE_PATH_PROTOCOL *Instance, UINTN Size) {
    UINTN Shorter = Size - END_DEVICE_PATH_LENGTH < SingleSize ? Size - END_DEVICE_PATH_LENGTH : SingleSize;
    if (CompareMem (Instance, SinglePath, Shorter) != 0) {
      EFI_DEVICE_PATH_PROTOCOL *Grown = AppendDevicePathInstance (Result, Instance);
      FreePool (Result);
      Result = Grown;
    }
    return FALSE;
  });
  return Result;
}

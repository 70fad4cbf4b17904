// Exit test application: ends in the way its command line asks, so that tests see every exit path.
//   TestExitApp [-status HEX] [-depth N] [-return]   Exit (or return) with status HEX, from a call
//                                                    N levels deep; exit data "exit at depth N: "
//                                                    followed by the image's whole command line
//   TestExitApp -static-data                         Exit with exit data that is not pool memory
//   TestExitApp -assert | -deadloop | -fault         a failed assertion, a dead loop, a fault
//   TestExitApp -shutdown | -reset                   ResetSystem (shutdown, cold)
//   TestExitApp -reset-once ...                      a cold reset at the first start of a machine
//                                                    whose variables hold no "TestExitAppReset";
//                                                    the rest of the command line after it
#include "TestImageSupport.h"

#include <support/DebugLib.h>

const CHAR8 *const gEfiCallerBaseName = "TestExitApp";

namespace {

TEST_TEXT   mExitText;
const CHAR16 mStaticExitData[] = u"static exit data";
EFI_GUID     mResetGuid = { 0x3c0e5a41, 0x9b6d, 0x4f27, { 0x8a, 0x13, 0x5e, 0x70, 0xc2, 0x94, 0x1d, 0xb8 } };

BOOLEAN
Is (const CHAR16 *Argument, const CHAR16 *Option)
{
  return StrCmp (Argument, Option) == 0;
}

// Exits from Depth nested calls; the volatile keeps every level a real call frame.
EFI_STATUS
ExitAtDepth (UINTN Depth, EFI_STATUS Status)
{
  volatile UINTN Level = Depth;
  if (Level > 0) {
    EFI_STATUS Result = ExitAtDepth (Level - 1, Status);
    return Result + (Level - Level);
  }
  UINTN   Size = 0;
  CHAR16 *Data = TestTextPoolCopy (mExitText, &Size);
  gBS->Exit (gImageHandle, Status, Data != NULL ? Size : 0, Data);
  // Exit came back: that is the failure this test image reports.
  FreePool (Data);
  return EFI_ABORTED;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  TEST_ARGUMENTS Arguments;
  TestArgumentsRead (ImageHandle, Arguments);
  UINT64  Status = EFI_SUCCESS;
  UINTN   Depth  = 0;
  BOOLEAN Return = FALSE;
  for (UINTN Index = 1; Index < Arguments.Count; Index++) {
    const CHAR16 *Argument = Arguments.Argument[Index];
    if (Is (Argument, u"-status") && Index + 1 < Arguments.Count) {
      Status = StrHexToUint64 (Arguments.Argument[++Index]);
    } else if (Is (Argument, u"-depth") && Index + 1 < Arguments.Count) {
      Depth = StrDecimalToUintn (Arguments.Argument[++Index]);
    } else if (Is (Argument, u"-return")) {
      Return = TRUE;
    } else if (Is (Argument, u"-static-data")) {
      return gBS->Exit (ImageHandle, EFI_ABORTED, sizeof (mStaticExitData), (CHAR16 *)mStaticExitData);
    } else if (Is (Argument, u"-assert")) {
      ASSERT (Arguments.Count == 0);
    } else if (Is (Argument, u"-deadloop")) {
      CpuDeadLoop ();
    } else if (Is (Argument, u"-fault")) {
      volatile UINTN Nowhere = 0x10;   // the compiler must not see through it
      *(volatile UINT32 *)Nowhere = 1;
    } else if (Is (Argument, u"-leak")) {
      AllocatePool (24);   // never freed: hostfw lists it when the image ends
    } else if (Is (Argument, u"-shutdown")) {
      gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, NULL);
    } else if (Is (Argument, u"-reset")) {
      gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, NULL);
    } else if (Is (Argument, u"-reset-once")) {
      UINT8 Seen = 1;
      UINTN Size = sizeof (Seen);
      if (gRT->GetVariable ((CHAR16 *)u"TestExitAppReset", &mResetGuid, NULL, &Size, &Seen) == EFI_NOT_FOUND &&
          !EFI_ERROR (gRT->SetVariable ((CHAR16 *)u"TestExitAppReset", &mResetGuid,
                                        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, Size, &Seen))) {
        gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, NULL);
      }
    }
  }
  if (Depth > 64) {
    Depth = 64;
  }
  TEST_TEXT CommandLine;
  TestRawCommandLine (ImageHandle, CommandLine);
  TestTextAddFormat (mExitText, u"exit at depth %lu: %s", Depth, CommandLine.Text);
  TestPrint (u"TestExitApp: %s\r\n", mExitText.Text);
  if (Return) {
    return (EFI_STATUS)Status;
  }
  return ExitAtDepth (Depth, (EFI_STATUS)Status);
}

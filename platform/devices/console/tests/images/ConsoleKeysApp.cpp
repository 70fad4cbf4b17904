// Console test application: draws a framed title and how to quit, then writes one line per key stroke until it
// reads 'q'; 'r' resets the machine. A Ctrl+C notification writes a line of its own when the key
// arrives.
#include <Protocol/SimpleTextInEx.h>
#include <platform/tests/images/TestImagePrint.h>
#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Registers a Ctrl+C notification on the console's extended input protocol, draws a coloured
// frame, then loops: wait for the key event, read the key, print it and act on q or r. OnControlC
// is called by the firmware, not by the loop, so its line can come between those of PrintKey.
const CHAR8 *const gEfiCallerBaseName = "ConsoleKeysApp";

namespace {

EFI_STATUS EFIAPI
OnControlC (EFI_KEY_DATA *Key)
{
  TestPrint (u"[break]\r\n");
  return EFI_SUCCESS;
}

VOID
PrintKey (const EFI_KEY_DATA &Key)
{
  // A space and the character, as a string. Characters below 0x20 are left out, so Enter prints
  // its codes without breaking the line.
  CHAR16 Shown[] = { u' ', Key.Key.UnicodeChar, 0 };
  TestPrint (u"key %s %s %s%s\r\n", TestLowerHex (Key.Key.ScanCode, 4).Text, TestLowerHex (Key.Key.UnicodeChar, 4).Text,
             TestLowerHex (Key.KeyState.KeyShiftState, 8).Text, Key.Key.UnicodeChar >= 0x20 ? Shown : u"");
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx   = NULL;
  EFI_STATUS                         Status = gBS->HandleProtocol (SystemTable->ConsoleInHandle,
                                                                   &gEfiSimpleTextInputExProtocolGuid, (VOID **)&InEx);
  if (EFI_ERROR (Status)) {
    TestPrint (u"no input ex\r\n");
    return Status;
  }
  EFI_KEY_DATA ControlC       = {};
  ControlC.Key.UnicodeChar    = u'c';
  // The valid bit marks the shift state as meaningful, so that plain 'c' does not match.
  ControlC.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  VOID *Notify                = NULL;
  Status = InEx->RegisterKeyNotify (InEx, &ControlC, OnControlC, &Notify);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  gST->ConOut->SetAttribute (gST->ConOut, EFI_TEXT_ATTR (EFI_WHITE, EFI_BLUE));
  TestPrint (u"\u2554\u2550\u2550\u2550\u2550\u2557\r\n\u2551keys\u2551\r\n\u255a\u2550\u2550\u2550\u2550\u255d\r\n");
  gST->ConOut->SetAttribute (gST->ConOut, EFI_TEXT_ATTR (EFI_LIGHTGRAY, EFI_BLACK));
  TestPrint (u"each key is echoed; q quits, r resets\r\n");

  for (;;) {
    UINTN Index = 0;
    gBS->WaitForEvent (1, &InEx->WaitForKeyEx, &Index);
    EFI_KEY_DATA Key;
    // The event may be signalled without a key to read; Key is then not filled in and must not be
    // used.
    if (InEx->ReadKeyStrokeEx (InEx, &Key) != EFI_SUCCESS) {
      continue;
    }
    PrintKey (Key);
    if (Key.Key.UnicodeChar == u'q') {
      break;
    }
    if (Key.Key.UnicodeChar == u'r') {
      gRT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, NULL);
    }
  }
  // OnControlC lies in this image, so it must not stay registered after the image returns and may
  // be unloaded.
  InEx->UnregisterKeyNotify (InEx, Notify);
  TestPrint (u"bye\r\n");
  return EFI_SUCCESS;
}

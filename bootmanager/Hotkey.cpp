// Boot hot keys: the key-notification callback that advances every registered sequence and picks
// the boot option of a completed one, the registration of a hot key, and the stop of the service
// before the boot manager menu starts.
#include "BmInternal.h"

LIST_ENTRY         BmHotkeyList            = INITIALIZE_LIST_HEAD_VARIABLE (BmHotkeyList);
EFI_EVENT          BmHotkeyTriggeredEvent  = NULL;
BmLoadOptionRecord BmPendingHotkeyOption   = { BmOptionNumberNone };

namespace {

TplLock mHotkeyLock = TPL_LOCK_INIT (TPL_NOTIFY);

constexpr UINTN kMaxHotkeyKeys = sizeof (BmHotkeyRecord::KeyData) / sizeof (BmHotkeyRecord::KeyData[0]);

BmHotkeyRecord *
HotkeyFromLink (LIST_ENTRY *Link)
{
  BmHotkeyRecord *Hotkey = BASE_CR (Link, BmHotkeyRecord, Link);
  if (Hotkey->Signature != BmHotkeyRecord::SIGNATURE) {
    DebugAssertReport (__FILE__, __LINE__, "CR has Bad Signature");
  }
  return Hotkey;
}

// A pressed key matches a record key in scan code and character; the shift states count only
// when the pressed key carries a valid one.
BOOLEAN
KeyMatches (const EFI_KEY_DATA *Pressed, const EFI_KEY_DATA *Expected)
{
  if (Pressed->Key.ScanCode != Expected->Key.ScanCode || Pressed->Key.UnicodeChar != Expected->Key.UnicodeChar) {
    return FALSE;
  }
  return (Pressed->KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) == 0 ||
         Pressed->KeyState.KeyShiftState == Expected->KeyState.KeyShiftState;
}

// The text inputs a hot key is registered with: the console-in handle when it carries the
// extended protocol, else every handle that does.
EFI_HANDLE *
TextInputHandles (UINTN *Count)
{
  if (gST->ConsoleInHandle != NULL &&
      !EFI_ERROR (gBS->OpenProtocol (gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, NULL, gImageHandle,
                                     NULL, EFI_OPEN_PROTOCOL_TEST_PROTOCOL))) {
    EFI_HANDLE *Handles = (EFI_HANDLE *)AllocateCopyPool (sizeof (EFI_HANDLE), &gST->ConsoleInHandle);
    *Count = Handles == NULL ? 0 : 1;
    return Handles;
  }
  return BmLocateHandles (&gEfiSimpleTextInputExProtocolGuid, Count);
}

}  // namespace

EFI_STATUS EFIAPI
BmHotkeyCallback (EFI_KEY_DATA *KeyData)
{
  // Tested before the lock: one completed boot hot key wins until it is consumed.
  if (BmPendingHotkeyOption.OptionNumber != BmOptionNumberNone || KeyData == NULL) {
    return EFI_SUCCESS;
  }
  DEBUG ((DEBUG_INFO, "[Bds]BmHotkeyCallback: %04x:%04x\n", KeyData->Key.ScanCode, KeyData->Key.UnicodeChar));
  TplLockAcquire (&mHotkeyLock);
  for (LIST_ENTRY *Link = GetFirstNode (&BmHotkeyList); !IsNull (&BmHotkeyList, Link);
       Link = GetNextNode (&BmHotkeyList, Link)) {
    BmHotkeyRecord *Hotkey = HotkeyFromLink (Link);
    ASSERT (Hotkey->WaitingKey < (sizeof (Hotkey->KeyData) / sizeof (Hotkey->KeyData[0])));
    if (Hotkey->WaitingKey >= kMaxHotkeyKeys || !KeyMatches (KeyData, &Hotkey->KeyData[Hotkey->WaitingKey])) {
      Hotkey->WaitingKey = 0;
      continue;
    }
    Hotkey->WaitingKey++;
    if (Hotkey->WaitingKey != Hotkey->KeyCount) {
      continue;
    }
    Hotkey->WaitingKey = 0;
    EFI_STATUS Status = gBS->SignalEvent (BmHotkeyTriggeredEvent);
    ASSERT_EFI_ERROR (Status);
    if (Hotkey->ContinueKey) {
      DEBUG ((DEBUG_INFO, "[Bds]Continue key pressed!\n"));
      continue;
    }
    CHAR16 Name[kBmOptionNameLength];
    BmMakeOptionName (Name, LoadOptionTypeBoot, Hotkey->BootOptionNumber);
    Status = BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &BmPendingHotkeyOption);
    DEBUG ((DEBUG_INFO, "[Bds]Hotkey for %s pressed - %r\n", Name, Status));
    if (EFI_ERROR (Status)) {
      BmPendingHotkeyOption.OptionNumber = BmOptionNumberNone;
    }
  }
  TplLockRelease (&mHotkeyLock);
  return EFI_SUCCESS;
}

EFI_STATUS
BmRegisterHotkey (BOOLEAN ContinueKey, UINT16 BootOptionNumber, const EFI_KEY_DATA *Keys, UINT8 KeyCount)
{
  if (Keys == NULL || KeyCount == 0 || KeyCount > kMaxHotkeyKeys) {
    return EFI_INVALID_PARAMETER;
  }
  if (BmHotkeyTriggeredEvent == NULL) {
    EFI_STATUS Status = gBS->CreateEvent (0, TPL_CALLBACK, NULL, NULL, &BmHotkeyTriggeredEvent);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  BmHotkeyRecord *Hotkey = (BmHotkeyRecord *)AllocateZeroPool (sizeof (BmHotkeyRecord));
  if (Hotkey == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Hotkey->Signature        = BmHotkeyRecord::SIGNATURE;
  Hotkey->ContinueKey      = ContinueKey;
  Hotkey->BootOptionNumber = BootOptionNumber;
  Hotkey->KeyCount         = KeyCount;
  CopyMem (Hotkey->KeyData, Keys, KeyCount * sizeof (EFI_KEY_DATA));

  UINTN       Count   = 0;
  EFI_HANDLE *Handles = TextInputHandles (&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSimpleTextInputExProtocolGuid, (VOID **)&TextInEx))) {
      continue;
    }
    for (UINTN Key = 0; Key < KeyCount; Key++) {
      VOID *NotifyHandle = NULL;
      TextInEx->RegisterKeyNotify (TextInEx, &Hotkey->KeyData[Key], BmHotkeyCallback, &NotifyHandle);
    }
  }
  FreePool (Handles);

  TplLockAcquire (&mHotkeyLock);
  InsertTailList (&BmHotkeyList, &Hotkey->Link);
  TplLockRelease (&mHotkeyLock);
  return EFI_SUCCESS;
}

VOID
BmStopHotkeyService ()
{
  if (BmHotkeyTriggeredEvent != NULL) {
    gBS->CloseEvent (BmHotkeyTriggeredEvent);
    BmHotkeyTriggeredEvent = NULL;
  }
  TplLockAcquire (&mHotkeyLock);
  while (!IsListEmpty (&BmHotkeyList)) {
    BmHotkeyRecord *Hotkey = HotkeyFromLink (GetFirstNode (&BmHotkeyList));
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = TextInputHandles (&Count);
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = NULL;
      EFI_STATUS Status = gBS->HandleProtocol (Handles[Index], &gEfiSimpleTextInputExProtocolGuid, (VOID **)&TextInEx);
      ASSERT_EFI_ERROR (Status);
      if (EFI_ERROR (Status)) {
        continue;
      }
      for (UINTN Key = 0; Key < Hotkey->KeyCount && Key < kMaxHotkeyKeys; Key++) {
        // Registering the same key and function again answers the existing registration.
        VOID *NotifyHandle = NULL;
        if (EFI_ERROR (TextInEx->RegisterKeyNotify (TextInEx, &Hotkey->KeyData[Key], BmHotkeyCallback, &NotifyHandle))) {
          continue;
        }
        Status = TextInEx->UnregisterKeyNotify (TextInEx, NotifyHandle);
        DEBUG ((DEBUG_INFO, "[Bds]UnregisterKeyNotify: %04x/%04x %r\n", Hotkey->KeyData[Key].Key.ScanCode,
                Hotkey->KeyData[Key].Key.UnicodeChar, Status));
      }
    }
    FreePool (Handles);
    RemoveEntryList (&Hotkey->Link);
    Hotkey->Signature = 0;
    FreePool (Hotkey);
  }
  TplLockRelease (&mHotkeyLock);
}

VOID
BmClearPendingHotkey ()
{
  if (BmPendingHotkeyOption.OptionNumber != BmOptionNumberNone) {
    BmReleaseLoadOption (&BmPendingHotkeyOption);
  }
  ZeroMem (&BmPendingHotkeyOption, sizeof (BmPendingHotkeyOption));
  BmPendingHotkeyOption.OptionNumber = BmOptionNumberNone;
}

VOID
BmHotkeyReset ()
{
  InitializeListHead (&BmHotkeyList);
  BmHotkeyTriggeredEvent = NULL;
  ZeroMem (&BmPendingHotkeyOption, sizeof (BmPendingHotkeyOption));
  BmPendingHotkeyOption.OptionNumber = BmOptionNumberNone;
  mHotkeyLock = TPL_LOCK_INIT (TPL_NOTIFY);
}

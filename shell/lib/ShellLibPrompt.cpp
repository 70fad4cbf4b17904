// The shell library's break test and the prompts that wait for the user's answer.
#include "shell/lib/ShellLib.h"

#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Waits for one key; the read's status.
EFI_STATUS
ReadKey (EFI_INPUT_KEY *Key)
{
  UINTN Index = 0;
  gBS->WaitForEvent (1, &gST->ConIn->WaitForKey, &Index);
  return gST->ConIn->ReadKeyStroke (gST->ConIn, Key);
}

VOID
EchoCharacter (CHAR16 Character)
{
  ShellLibPrintFormat (-1, -1, u"%c", (UINT32)Character);
}

// The answer of a looping prompt for Key, or ShellPromptAnswerNone when the key does not answer.
ShellPromptResponse
AnswerOf (ShellPromptType Type, CHAR16 Character)
{
  switch (CharToUpper (Character)) {
    case u'Y':
      return ShellPromptAnswerYes;
    case u'N':
      return ShellPromptAnswerNo;
    case u'C':
      return Type == ShellPromptYesNo ? ShellPromptAnswerNone : ShellPromptAnswerCancel;
    case u'A':
      return Type == ShellPromptYesNoAllCancel ? ShellPromptAnswerAll : ShellPromptAnswerNone;
    default:
      return ShellPromptAnswerNone;
  }
}

}  // namespace

BOOLEAN
ShellLibGetExecutionBreak ()
{
  if (gEfiShellProtocol == NULL || gEfiShellProtocol->ExecutionBreak == NULL) {
    return FALSE;
  }
  return gBS->CheckEvent (gEfiShellProtocol->ExecutionBreak) == EFI_SUCCESS;
}

EFI_STATUS
ShellLibPromptForResponse (ShellPromptType Type, const CHAR16 *Prompt, VOID **Response)
{
  if (Type > ShellPromptAnyKey) {
    ASSERT (Type <= ShellPromptAnyKey);
    return EFI_UNSUPPORTED;
  }
  if (gST == NULL || gST->ConIn == NULL) {
    return EFI_UNSUPPORTED;
  }
  ShellPromptResponse *Answer = NULL;
  if (Type != ShellPromptFreeForm) {
    Answer = static_cast<ShellPromptResponse *> (AllocateZeroPool (sizeof (ShellPromptResponse)));
    if (Answer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // The prompt is the caller's own text: its colour markers switch colours.
  if (Prompt != NULL) {
    ShellLibPrintFormatArgs (-1, -1, Prompt, PrintArguments ());
  }

  EFI_STATUS    Status   = EFI_UNSUPPORTED;
  CHAR16       *Text     = NULL;
  UINTN         TextSize = 0;
  EFI_INPUT_KEY Key      = {};
  if (Type == ShellPromptQuitContinue) {
    Status = ReadKey (&Key);
    if (!EFI_ERROR (Status)) {
      EchoCharacter (Key.UnicodeChar);
      *Answer = CharToUpper (Key.UnicodeChar) == u'Q' ? ShellPromptAnswerQuit : ShellPromptAnswerContinue;
    }
  } else {
    if (Answer != NULL) {
      *Answer = ShellPromptAnswerNone;
    }
    for (;;) {
      if (ShellLibGetExecutionBreak ()) {
        Status = EFI_ABORTED;
        break;
      }
      Status = ReadKey (&Key);
      if (EFI_ERROR (Status)) {
        break;
      }
      CHAR16 Character = Key.UnicodeChar;
      if (Type == ShellPromptAnyKey) {
        *Answer = ShellPromptAnswerContinue;
        break;
      }
      if (Type != ShellPromptYesNoAllCancel || (Character >= 0x20 && Character <= 0x7F)) {
        EchoCharacter (Character);
      }
      if (Type == ShellPromptEnterToContinue) {
        if (Character == CHAR_CARRIAGE_RETURN) {
          *Answer = ShellPromptAnswerContinue;
          break;
        }
        continue;
      }
      if (Type == ShellPromptFreeForm) {
        if (Character == CHAR_CARRIAGE_RETURN) {
          break;
        }
        CHAR16 One[2] = { Character, 0 };
        if (ShellLibGrowAppend (&Text, &TextSize, One, 1) == NULL) {
          Status = EFI_OUT_OF_RESOURCES;
          break;
        }
        continue;
      }
      ShellPromptResponse Given = AnswerOf (Type, Character);
      if (Given != ShellPromptAnswerNone) {
        *Answer = Given;
        break;
      }
    }
  }

  if (Response != NULL) {
    if (Type == ShellPromptFreeForm) {
      *Response = Text;
      Text      = NULL;
    } else {
      *Response = Answer;
      Answer    = NULL;
    }
  }
  FreePool (Answer);
  FreePool (Text);
  ShellLibPrintFormat (-1, -1, u"\r\n");
  return Status;
}

EFI_STATUS
ShellLibPromptForResponseHii (ShellPromptType Type, EFI_STRING_ID StringId, EFI_HII_HANDLE HiiHandle, VOID **Response)
{
  CHAR16    *Prompt = HiiFetchString (HiiHandle, StringId);
  EFI_STATUS Status = ShellLibPromptForResponse (Type, Prompt, Response);
  FreePool (Prompt);
  return Status;
}

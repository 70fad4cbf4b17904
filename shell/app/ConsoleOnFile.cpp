// Text output to a shell file and text input from one.
#include "shell/app/ConsoleOnFile.h"

#include "shell/app/ShellInfo.h"

#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// The Unicode byte order mark. The input side drops it once in ASCII mode and hands it on as a key
// in UCS-2 mode.
constexpr CHAR16 kFileTag = 0xFEFF;

EFI_SHELL_PROTOCOL *
Shell ()
{
  return ShellInfoObject.NewEfiShellProtocol;
}

// ---- Output ----------------------------------------------------------------------------------

ShellConOutOnFile *
OutFrom (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  // Steps back from the embedded Protocol member to the record around it, so the interface must be
  // one that lives inside a ShellConOutOnFile.
  return RecordFromInterface<&ShellConOutOnFile::Protocol> (This);
}

// Succeeds without touching the file: text already written stays and the file position does not
// move.
EFI_STATUS EFIAPI
FileOutReset (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  return EFI_SUCCESS;
}

// The text only: no tag and no conversion (an ASCII target converts for itself).
EFI_STATUS EFIAPI
FileOutOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  ShellConOutOnFile *ConOut = OutFrom (This);
  if (ConOut == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Counts bytes without the terminating null, so "abc" writes 6 bytes and consecutive strings
  // join up in the file.
  UINTN Size = StrLen (String) * sizeof (CHAR16);
  return Shell ()->WriteFile (ConOut->FileHandle, &Size, String);
}

// Accepts any string as printable, even a null one, because no glyphs are drawn here.
EFI_STATUS EFIAPI
FileOutTestString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  return EFI_SUCCESS;
}

// A file has no screen size, so the answer comes from the console being replaced. That console's
// interface must therefore stay valid as long as this record is in use.
EFI_STATUS EFIAPI
FileOutQueryMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows)
{
  ShellConOutOnFile *ConOut = OutFrom (This);
  if (ConOut == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return ConOut->ReplacedConOut->QueryMode (ConOut->ReplacedConOut, ModeNumber, Columns, Rows);
}

// Refused, since the mode data is only a copy taken at creation and there is no screen to switch.
EFI_STATUS EFIAPI
FileOutSetMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber)
{
  return EFI_UNSUPPORTED;
}

// Colours and cursor moves never reach the file.
EFI_STATUS EFIAPI
FileOutSetAttribute (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileOutClearScreen (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileOutSetCursorPosition (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row)
{
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileOutEnableCursor (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible)
{
  return EFI_SUCCESS;
}

// Template copied into each new record. Mode is null only here: ShellCreateConOutOnFile points it
// at the record's own allocation before the interface is installed.
constexpr EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mFileOut = {
  .Reset             = FileOutReset,
  .OutputString      = FileOutOutputString,
  .TestString        = FileOutTestString,
  .QueryMode         = FileOutQueryMode,
  .SetMode           = FileOutSetMode,
  .SetAttribute      = FileOutSetAttribute,
  .ClearScreen       = FileOutClearScreen,
  .SetCursorPosition = FileOutSetCursorPosition,
  .EnableCursor      = FileOutEnableCursor,
  .Mode              = nullptr,
};

// ---- Input -----------------------------------------------------------------------------------

ShellConInOnFile *
InFrom (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This)
{
  return RecordFromInterface<&ShellConInOnFile::Protocol> (This);
}

// Does not rewind: the file position, RemainingBytes and TagSkipped all stay, so reading goes on
// where it was.
EFI_STATUS EFIAPI
FileInReset (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  return EFI_SUCCESS;
}

// One key per character of the file: two bytes of UCS-2 text (its tag too, the first key), or
// one byte of ASCII text read through the ASCII wrapper, whose tag is no character of the file.
EFI_STATUS EFIAPI
FileInReadKeyStroke (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key)
{
  if (This == nullptr || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ShellConInOnFile *ConIn = InFrom (This);
  for (;;) {
    // The end of the file looks like a keyboard with no key waiting, so callers need no special
    // end-of-file status.
    if (ConIn->RemainingBytes == 0) {
      return EFI_NOT_READY;
    }
    UINT64 Step        = ShellAsciiInput ? 1 : 2;
    // Starts at zero so that a read of a single byte leaves the upper half clear and yields a
    // proper character.
    CHAR16 Character   = 0;
    UINTN  Size        = sizeof (Character);
    EFI_STATUS Status  = Shell ()->ReadFile (ConIn->FileHandle, &Size, &Character);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    // The tag is not counted in RemainingBytes, so the loop reads again without subtracting. A
    // 3-byte ASCII file takes four reads to give three keys when the tag comes first, and the
    // count goes 3, 2, 1, 0.
    if (ShellAsciiInput && Character == kFileTag && !ConIn->TagSkipped) {
      ConIn->TagSkipped = TRUE;
      continue;
    }
    if (Size == 0) {
      ConIn->RemainingBytes = 0;   // the file ended before its size said
      return EFI_NOT_READY;
    }
    // Stops at 0 because the count is unsigned and would wrap. A UCS-2 file with 5 bytes left goes
    // 5, 3, 1, 0.
    ConIn->RemainingBytes = ConIn->RemainingBytes > Step ? ConIn->RemainingBytes - Step : 0;
    Key->ScanCode    = SCAN_NULL;
    Key->UnicodeChar = Character;
    return EFI_SUCCESS;
  }
}

// Any wait on the input ends at once: the file always has an answer, a key or the end.
VOID EFIAPI
FileInWaitForKey (EFI_EVENT Event, VOID *Context)
{
  // Firmware calls this notify function when the event is checked or waited on while unsignaled;
  // signaling it here completes that wait.
  gBS->SignalEvent (Event);
}

}  // namespace

// Builds the record, then installs it on a new handle. It returns null on any failure, leaving
// *HandleLocation unwritten and nothing allocated. The file handle is only borrowed:
// ShellCloseConOutOnFile does not close it.
ShellConOutOnFile *
ShellCreateConOutOnFile (SHELL_FILE_HANDLE FileHandle, EFI_HANDLE *HandleLocation,
                         EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ReplacedConOut)
{
  if (FileHandle == nullptr || HandleLocation == nullptr || ReplacedConOut == nullptr) {
    return nullptr;
  }
  ShellConOutOnFile *ConOut = (ShellConOutOnFile *)AllocateZeroPool (sizeof (ShellConOutOnFile));
  if (ConOut == nullptr) {
    return nullptr;
  }
  // Frees the record on each early return until Dismiss is called; FreeMode does the same for the
  // mode block.
  POOL_OWNER  FreeConOut (ConOut);
  EFI_SIMPLE_TEXT_OUTPUT_MODE *Mode = (EFI_SIMPLE_TEXT_OUTPUT_MODE *)AllocateZeroPool (sizeof (*Mode));
  if (Mode == nullptr) {
    return nullptr;
  }
  POOL_OWNER  FreeMode (Mode);
  // Takes a snapshot, so later changes on the replaced console do not show here. Without a source
  // mode the block stays all zero.
  if (ReplacedConOut->Mode != nullptr) {
    *Mode = *ReplacedConOut->Mode;
  }
  ConOut->Signature      = ShellConOutOnFile::SIGNATURE;
  ConOut->Protocol       = mFileOut;
  ConOut->Protocol.Mode  = Mode;
  ConOut->FileHandle     = FileHandle;
  ConOut->ReplacedConOut = ReplacedConOut;
  EFI_HANDLE Handle = nullptr;
  // Comes after every field is filled in, because others can find and call the interface once it
  // is installed. The null Handle asks the firmware to create a new one.
  if (EFI_ERROR (gBS->InstallProtocolInterface (&Handle, &gEfiSimpleTextOutProtocolGuid, EFI_NATIVE_INTERFACE,
                                                &ConOut->Protocol))) {
    return nullptr;
  }
  ConOut->ConOutHandle = Handle;
  // Nothing can fail from here on, so ownership passes to the caller, who ends it with
  // ShellCloseConOutOnFile.
  FreeMode.Dismiss ();
  FreeConOut.Dismiss ();
  *HandleLocation = Handle;
  return ConOut;
}

// Frees the record whatever status it returns, so the pointer must not be used again after the
// call.
EFI_STATUS
ShellCloseConOutOnFile (ShellConOutOnFile *ConOut)
{
  if (ConOut == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Must precede the frees, since the installed interface is part of the record itself.
  EFI_STATUS Status = gBS->UninstallProtocolInterface (ConOut->ConOutHandle, &gEfiSimpleTextOutProtocolGuid,
                                                       &ConOut->Protocol);
  // The mode block is a separate allocation and has to go while the record still holds its
  // address.
  FreePool (ConOut->Protocol.Mode);
  ConOut->Signature = 0;
  FreePool (ConOut);
  return Status;
}

ShellConInOnFile *
ShellCreateConInOnFile (SHELL_FILE_HANDLE FileHandle, EFI_HANDLE *HandleLocation)
{
  if (FileHandle == nullptr || HandleLocation == nullptr) {
    return nullptr;
  }
  ShellConInOnFile *ConIn = (ShellConInOnFile *)AllocateZeroPool (sizeof (ShellConInOnFile));
  if (ConIn == nullptr) {
    return nullptr;
  }
  POOL_OWNER  FreeConIn (ConIn);
  // A size or position that cannot be read counts as 0: the NUL file has nothing to give.
  UINT64 Size     = 0;
  UINT64 Position = 0;
  if (EFI_ERROR (Shell ()->GetFileSize (FileHandle, &Size))) {
    Size = 0;
  }
  if (EFI_ERROR (Shell ()->GetFilePosition (FileHandle, &Position))) {
    Position = 0;
  }
  ConIn->Signature              = ShellConInOnFile::SIGNATURE;
  ConIn->FileHandle             = FileHandle;
  // Only what lies beyond the current position is offered: size 100 at position 40 gives 60. A
  // position past the end gives 0 instead of wrapping.
  ConIn->RemainingBytes         = Size > Position ? Size - Position : 0;
  ConIn->Protocol.Reset         = FileInReset;
  ConIn->Protocol.ReadKeyStroke = FileInReadKeyStroke;
  // The event is created before the interface is installed, so whoever finds the interface also
  // finds a usable WaitForKey.
  if (EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_WAIT, TPL_NOTIFY, FileInWaitForKey, ConIn,
                                   &ConIn->Protocol.WaitForKey))) {
    return nullptr;
  }
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR (gBS->InstallProtocolInterface (&Handle, &gEfiSimpleTextInProtocolGuid, EFI_NATIVE_INTERFACE,
                                                &ConIn->Protocol))) {
    // FreeConIn releases only the memory, so the event has to be closed by hand on this path.
    gBS->CloseEvent (ConIn->Protocol.WaitForKey);
    return nullptr;
  }
  ConIn->ConInHandle = Handle;
  FreeConIn.Dismiss ();
  *HandleLocation = Handle;
  return ConIn;
}

EFI_STATUS
ShellCloseConInOnFile (ShellConInOnFile *ConIn)
{
  if (ConIn == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Both steps run even if the first fails. The event goes first, while the record that holds it
  // still exists.
  EFI_STATUS CloseStatus = gBS->CloseEvent (ConIn->Protocol.WaitForKey);
  EFI_STATUS Status      = gBS->UninstallProtocolInterface (ConIn->ConInHandle, &gEfiSimpleTextInProtocolGuid,
                                                            &ConIn->Protocol);
  ConIn->Signature = 0;
  FreePool (ConIn);
  // When both steps fail, the error from closing the event is the one reported.
  return EFI_ERROR (CloseStatus) ? CloseStatus : Status;
}

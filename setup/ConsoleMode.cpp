// The console-mode switch between the boot mode and the setup mode of the pages.
#include "Setup.h"

#include <Protocol/GraphicsOutput.h>
#include <Protocol/SimpleTextOut.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Keeps two console set-ups, the one found at boot and the one for the setup pages, and moves the
// console between them. RecordConsoleModes fills the structure that SwitchConsoleMode later only
// reads, so it has to run first. The two text sizes here are copied at that moment, and a later
// change to them does not reach a structure already recorded. A switch at an unchanged resolution
// sets just the text mode, while a change of resolution also reconnects the text outputs.
UINTN gSetupTextColumns = 80;
UINTN gSetupTextRows    = 25;

namespace {

// Disconnects every text output and connects each again: the consoles take the new resolution.
VOID
ReconnectTextOutputs ()
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleTextOutProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  // Every handle is disconnected before the first is connected again, so that no text driver stays
  // bound at the old resolution while another starts at the new one.
  for (UINTN Index = 0; Index < Count; Index++) {
    gBS->DisconnectController (Handles[Index], NULL, NULL);
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // TRUE connects recursively, so consoles layered on child handles come back too.
    gBS->ConnectController (Handles[Index], NULL, NULL, TRUE);
  }
  FreePool (Handles);
}

}  // namespace

VOID
RecordConsoleModes (SETUP_CONSOLE_MODES *Modes)
{
  if (Modes->Recorded) {
    return;
  }
  // Set before the queries, so a failed query is not repeated; the boot fields it would have
  // filled keep what the caller put there.
  Modes->Recorded        = TRUE;
  Modes->SetupHorizontal = kSetupHorizontalResolution;
  Modes->SetupVertical   = kSetupVerticalResolution;
  Modes->SetupColumns    = gSetupTextColumns;
  Modes->SetupRows       = gSetupTextRows;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Graphics = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, (VOID **)&Graphics)) &&
      Graphics != NULL && Graphics->Mode != NULL && Graphics->Mode->Info != NULL) {
    Modes->BootHorizontal = Graphics->Mode->Info->HorizontalResolution;
    Modes->BootVertical   = Graphics->Mode->Info->VerticalResolution;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Text = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (gST->ConsoleOutHandle, &gEfiSimpleTextOutProtocolGuid, (VOID **)&Text)) &&
      Text != NULL && Text->Mode != NULL) {
    UINTN Columns = 0;
    UINTN Rows    = 0;
    if (!EFI_ERROR (Text->QueryMode (Text, (UINTN)Text->Mode->Mode, &Columns, &Rows))) {
      Modes->BootColumns = Columns;
      Modes->BootRows    = Rows;
    }
  }
}

EFI_STATUS
SwitchConsoleMode (const SETUP_CONSOLE_MODES *Modes, BOOLEAN IsSetupMode)
{
  EFI_GRAPHICS_OUTPUT_PROTOCOL    *Graphics = NULL;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Text     = NULL;
  if (gST->ConsoleOutHandle == NULL ||
      EFI_ERROR (gBS->HandleProtocol (gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, (VOID **)&Graphics)) ||
      EFI_ERROR (gBS->HandleProtocol (gST->ConsoleOutHandle, &gEfiSimpleTextOutProtocolGuid, (VOID **)&Text)) ||
      Graphics == NULL || Text == NULL || Graphics->Mode == NULL || Text->Mode == NULL) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Horizontal = IsSetupMode ? Modes->SetupHorizontal : Modes->BootHorizontal;
  UINT32 Vertical   = IsSetupMode ? Modes->SetupVertical : Modes->BootVertical;
  UINTN  Columns    = IsSetupMode ? Modes->SetupColumns : Modes->BootColumns;
  UINTN  Rows       = IsSetupMode ? Modes->SetupRows : Modes->BootRows;

  for (UINT32 ModeNumber = 0; ModeNumber < Graphics->Mode->MaxMode; ModeNumber++) {
    UINTN                                 InfoSize = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info     = NULL;
    if (EFI_ERROR (Graphics->QueryMode (Graphics, ModeNumber, &InfoSize, &Info)) || Info == NULL) {
      continue;
    }
    BOOLEAN Fits = Info->HorizontalResolution == Horizontal && Info->VerticalResolution == Vertical;
    // QueryMode allocates Info for the caller, so the comparison is made first and the buffer
    // freed on both outcomes.
    FreePool (Info);
    if (!Fits) {
      continue;
    }
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Current = Graphics->Mode->Info;
    // The resolution is already right, so graphics stay untouched. For example, at 800 x 600 with
    // 100 x 31 characters and 80 x 25 wanted, only a text mode is looked for.
    if (Current != NULL && Current->HorizontalResolution == Horizontal && Current->VerticalResolution == Vertical) {
      UINTN CurrentColumns = 0;
      UINTN CurrentRows    = 0;
      if (!EFI_ERROR (Text->QueryMode (Text, (UINTN)Text->Mode->Mode, &CurrentColumns, &CurrentRows)) &&
          CurrentColumns == Columns && CurrentRows == Rows) {
        return EFI_SUCCESS;
      }
      for (INT32 TextMode = 0; TextMode < Text->Mode->MaxMode; TextMode++) {
        UINTN ModeColumns = 0;
        UINTN ModeRows    = 0;
        if (!EFI_ERROR (Text->QueryMode (Text, (UINTN)TextMode, &ModeColumns, &ModeRows)) && ModeColumns == Columns &&
            ModeRows == Rows) {
          Text->SetMode (Text, (UINTN)TextMode);
          return EFI_SUCCESS;
        }
      }
      return EFI_UNSUPPORTED;
    }
    // A refused mode does not end the search, as a later one may have the same resolution.
    if (!EFI_ERROR (Graphics->SetMode (Graphics, ModeNumber))) {
      // Text was fetched before this reconnect, which can replace the interface, so it is not used
      // afterwards.
      ReconnectTextOutputs ();
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

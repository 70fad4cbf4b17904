// Platform drivers test application: what an image sees of the machine's drivers, one line each.
//   "driver NAME (IMAGE-PARENT)" for each driver binding handle with component name 2, where
//     IMAGE-PARENT is "firmware" when the loaded image's parent is the firmware's own image
//   "disk by DRIVER" for each BY_DRIVER open of a whole disk's block I/O, and
//   "  child NAME" for each BY_CHILD_CONTROLLER open, named by that driver
//   "connect STATUS", "disconnect STATUS", "partitions N" and "reconnect STATUS", "partitions N"
//     for the first disk
#include <Protocol/BlockIo.h>
#include <Protocol/ComponentName.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "DriversApp";

namespace {

VOID
Print (const CHAR16 *Text)
{
  gST->ConOut->OutputString (gST->ConOut, (CHAR16 *)Text);
}

VOID
PrintLine (const CHAR16 *First, const CHAR16 *Second = u"")
{
  Print (First);
  Print (Second);
  Print (u"\r\n");
}

// The low byte of a status is enough to tell the codes apart here: "0x0", "0x8...0E".
VOID
PrintStatus (const CHAR16 *What, EFI_STATUS Status)
{
  CHAR16 Text[] = u" 0x00";
  Text[3]       = u"0123456789abcdef"[(Status >> 4) & 0xF];
  Text[4]       = u"0123456789abcdef"[Status & 0xF];
  Print (What);
  Print (EFI_ERROR (Status) ? u" error" : u" success");
  PrintLine (Text);
}

EFI_COMPONENT_NAME2_PROTOCOL *
NamesOf (EFI_HANDLE Driver)
{
  EFI_COMPONENT_NAME2_PROTOCOL *Names = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (Driver, &gEfiComponentName2ProtocolGuid, (VOID **)&Names))) {
    return NULL;
  }
  return Names;
}

VOID
ListDrivers ()
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiDriverBindingProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_COMPONENT_NAME2_PROTOCOL *Names  = NamesOf (Handles[Index]);
    EFI_LOADED_IMAGE_PROTOCOL    *Loaded = NULL;
    CHAR16                       *Name   = NULL;
    if (Names == NULL || EFI_ERROR (Names->GetDriverName (Names, (CHAR8 *)"en", &Name)) ||
        EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
      continue;
    }
    EFI_LOADED_IMAGE_PROTOCOL *Parent = NULL;
    bool FromFirmware = !EFI_ERROR (gBS->HandleProtocol (Loaded->ParentHandle, &gEfiLoadedImageProtocolGuid,
                                                         (VOID **)&Parent)) &&
                        Parent->ParentHandle == NULL;
    Print (u"driver ");
    Print (Name);
    PrintLine (FromFirmware ? u" (firmware)" : u" (other)");
  }
  gBS->FreePool (Handles);
}

// The whole disks (block I/O that is no logical partition); the first one in *First.
VOID
ListDisks (EFI_HANDLE *First, UINTN *Partitions)
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  *First              = NULL;
  *Partitions         = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiBlockIoProtocolGuid, NULL, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiBlockIoProtocolGuid, (VOID **)&BlockIo))) {
      continue;
    }
    if (BlockIo->Media->LogicalPartition) {
      (*Partitions)++;
    } else if (*First == NULL) {
      *First = Handles[Index];
    }
  }
  gBS->FreePool (Handles);
}

VOID
ShowDisk (EFI_HANDLE Disk)
{
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
  UINTN                                Count   = 0;
  if (EFI_ERROR (gBS->OpenProtocolInformation (Disk, &gEfiBlockIoProtocolGuid, &Entries, &Count))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_COMPONENT_NAME2_PROTOCOL *Names = NamesOf (Entries[Index].AgentHandle);
    CHAR16                       *Name  = NULL;
    if (Names == NULL) {
      continue;
    }
    if (Entries[Index].Attributes == EFI_OPEN_PROTOCOL_BY_DRIVER &&
        !EFI_ERROR (Names->GetDriverName (Names, (CHAR8 *)"en-US", &Name))) {
      PrintLine (u"disk by ", Name);
    } else if (Entries[Index].Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER &&
               !EFI_ERROR (Names->GetControllerName (Names, Disk, Entries[Index].ControllerHandle, (CHAR8 *)"en",
                                                     &Name))) {
      PrintLine (u"  child ", Name);
    }
  }
  gBS->FreePool (Entries);
}

VOID
PrintCount (const CHAR16 *What, UINTN Value)
{
  CHAR16 Text[] = u" 0";
  Text[1]       = (CHAR16)(u'0' + (Value % 10));
  Print (What);
  PrintLine (Text);
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ListDrivers ();
  EFI_HANDLE Disk       = NULL;
  UINTN      Partitions = 0;
  ListDisks (&Disk, &Partitions);
  if (Disk == NULL) {
    PrintLine (u"no disk");
    return EFI_SUCCESS;
  }
  ShowDisk (Disk);
  PrintStatus (u"connect", gBS->ConnectController (Disk, NULL, NULL, TRUE));
  PrintStatus (u"disconnect", gBS->DisconnectController (Disk, NULL, NULL));
  EFI_HANDLE Found = NULL;   // the disk itself has no block I/O while stopped
  ListDisks (&Found, &Partitions);
  PrintCount (u"partitions", Partitions);
  PrintStatus (u"reconnect", gBS->ConnectController (Disk, NULL, NULL, TRUE));
  ListDisks (&Found, &Partitions);
  PrintCount (u"partitions", Partitions);
  return EFI_SUCCESS;
}

// The File Explorer: lists the volumes, walks into directories, shows the files of one type and
// creates files and folders; the boot maintenance pages open it to pick a file.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>

// Called with the chosen file's device path: TRUE closes the explorer.
typedef BOOLEAN (*FILE_EXPLORER_CHOSEN_HANDLER) (EFI_DEVICE_PATH_PROTOCOL *FilePath);

// Shows the explorer until the user leaves it or a handler accepts a file. *File (when given)
// receives the chosen or created file's path (pool; NULL when none), the caller frees it.
// EFI_OUT_OF_RESOURCES when a volume entry cannot be made (nothing is shown).
EFI_STATUS PickFile (FILE_EXPLORER_CHOSEN_HANDLER FileChosenHandler, EFI_DEVICE_PATH_PROTOCOL **File);

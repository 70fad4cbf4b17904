// The boot manager library in an image of its own, for runs of hostfw:
//   BmBootApp [refresh] [list] [boot HEX] [bootfile PATH] [addfile PATH] [bootnext HEX] [memtypes]
//             [-shutdown] ...
//     each word in turn: connect all devices and refresh the boot options; print "Boot#### text"
//     for each BootOrder option; boot Boot#### and print "status: TEXT"; boot the file PATH (a
//     file-path short form, found on any file system; '/' stands for '\', which U-Boot's command
//     line cannot pass) and print "status: TEXT"; add a Boot#### (at the end of BootOrder) for
//     PATH on the first file system and print "added Boot####"; set BootNext; print the entries
//     of the "MemoryTypeInformation" variable the boot path keeps; shut down
#include <Uefi.h>
#include <Guid/GlobalVariable.h>
#include <Guid/MemoryTypeInformation.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

#include <bootmanager/BootManagerLib.h>
#include <hii/HiiLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "BmBootApp";

namespace {

VOID
ListOptions ()
{
  UINTN Count = 0;
  BmLoadOptionRecord *Options = BmLoadBootOptions (&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    EfiLibPrint (u"Boot%04x %s\n", (UINT32)Options[Index].OptionNumber, Options[Index].Description);
  }
  if (Options != NULL) {
    BmReleaseLoadOptions (Options, Count);
  }
}

VOID
Boot (const CHAR16 *Number)
{
  CHAR16 Name[16];
  UnicodeFormatPrint (Name, sizeof Name, u"Boot%s", Number);
  BmLoadOptionRecord Option;
  EFI_STATUS Status = BmParseLoadOptionVariable (Name, &gEfiGlobalVariableGuid, &Option);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"%s: %r\n", Name, Status);
    return;
  }
  BmBootOption (&Option);
  EfiLibPrint (u"status: %r\n", Option.Status);
  BmReleaseLoadOption (&Option);
}

// A lone file-path node of Path ('/' for '\\'), in new pool memory.
EFI_DEVICE_PATH_PROTOCOL *
FileNode (CHAR16 *Path)
{
  for (CHAR16 *Walk = Path; *Walk != 0; Walk++) {
    if (*Walk == u'/') {
      *Walk = u'\\';
    }
  }
  UINTN NodeSize = SIZE_OF_FILEPATH_DEVICE_PATH + StrSize (Path);
  EFI_DEVICE_PATH_PROTOCOL *FilePath = (EFI_DEVICE_PATH_PROTOCOL *)AllocateZeroPool (NodeSize + END_DEVICE_PATH_LENGTH);
  if (FilePath == NULL) {
    return NULL;
  }
  FilePath->Type    = MEDIA_DEVICE_PATH;
  FilePath->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength (FilePath, NodeSize);
  CopyMem ((UINT8 *)FilePath + SIZE_OF_FILEPATH_DEVICE_PATH, Path, StrSize (Path));
  SetDevicePathEndNode (NextDevicePathNode (FilePath));
  return FilePath;
}

VOID
AddFile (CHAR16 *Path)
{
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  EFI_DEVICE_PATH_PROTOCOL *File = FileNode (Path);
  if (File == NULL || EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count,
                                                           &Handles))) {
    EfiLibPrint (u"addfile: no file system\n");
    FreePool (File);
    return;
  }
  EFI_DEVICE_PATH_PROTOCOL *Full = AppendDevicePath (GetHandleDevicePath (Handles[0]), File);
  FreePool (Handles);
  FreePool (File);
  BmLoadOptionRecord Option;
  EFI_STATUS Status = BmInitLoadOption (&Option, BmOptionNumberNone, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE, Path, Full,
                                        (const UINT8 *)"from BootOrder", 15);
  FreePool (Full);
  if (!EFI_ERROR (Status)) {
    Status = BmStoreNewLoadOption (&Option);
    BmReleaseLoadOption (&Option);
  }
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"addfile: %r\n", Status);
    return;
  }
  EfiLibPrint (u"added Boot%04x\n", (UINT32)Option.OptionNumber);
}

VOID
SetBootNext (const CHAR16 *Number)
{
  UINT16 Value = 0;
  for (const CHAR16 *Digit = Number; *Digit != 0; Digit++) {
    UINT16 Nibble = *Digit <= u'9' ? (UINT16)(*Digit - u'0') : (UINT16)((*Digit | 0x20) - u'a' + 10);
    Value         = (UINT16)(Value * 16 + (Nibble & 0xF));
  }
  EFI_STATUS Status = gRT->SetVariable ((CHAR16 *)u"BootNext", &gEfiGlobalVariableGuid,
                                        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                            EFI_VARIABLE_RUNTIME_ACCESS,
                                        sizeof Value, &Value);
  EfiLibPrint (u"BootNext %04x: %r\n", (UINT32)Value, Status);
}

VOID
ShowMemoryTypes ()
{
  EFI_MEMORY_TYPE_INFORMATION *Entries = NULL;
  UINTN                        Size    = 0;
  EfiLibGetVariableAlloc (EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME, &gEfiMemoryTypeInformationGuid,
                          (VOID **)&Entries, &Size);
  if (Entries == NULL) {
    EfiLibPrint (u"memtypes: none\n");
    return;
  }
  EfiLibPrint (u"memtypes: %d entries\n", (UINT32)(Size / sizeof (EFI_MEMORY_TYPE_INFORMATION)));
  FreePool (Entries);
}

VOID
BootFile (CHAR16 *Path)
{
  // A lone file-path node: the boot path looks for it on every file system.
  EFI_DEVICE_PATH_PROTOCOL *FilePath = FileNode (Path);
  if (FilePath == NULL) {
    return;
  }
  BmLoadOptionRecord Option;
  EFI_STATUS Status = BmInitLoadOption (&Option, BmOptionNumberNone, LoadOptionTypeBoot, LOAD_OPTION_ACTIVE, Path,
                                        FilePath, NULL, 0);
  FreePool (FilePath);
  if (EFI_ERROR (Status)) {
    EfiLibPrint (u"bootfile: %r\n", Status);
    return;
  }
  BmBootOption (&Option);
  EfiLibPrint (u"status: %r\n", Option.Status);
  BmReleaseLoadOption (&Option);
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
    return EFI_LOAD_ERROR;
  }
  HiiLibInitialize ();
  // The command line: the words, separated by blanks.
  UINTN   Length = LoadedImage->LoadOptionsSize / sizeof (CHAR16);
  CHAR16 *Line   = (CHAR16 *)AllocateZeroPool ((Length + 1) * sizeof (CHAR16));
  if (Line == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Length != 0) {
    CopyMem (Line, LoadedImage->LoadOptions, Length * sizeof (CHAR16));
  }
  CHAR16 *Words[16];
  UINTN   Count = 0;
  for (CHAR16 *Walk = Line; *Walk != 0 && Count < 16;) {
    while (*Walk == u' ') {
      *Walk++ = 0;
    }
    if (*Walk == 0) {
      break;
    }
    Words[Count++] = Walk;
    while (*Walk != 0 && *Walk != u' ') {
      Walk++;
    }
  }
  // hostfw's command line starts with the image's own name; U-Boot's load options do not.
  UINTN First = 0;
  if (Count > 0) {
    UINTN Length0 = StrLen (Words[0]);
    First = Length0 >= 4 && StrCmp (Words[0] + Length0 - 4, u".efi") == 0 ? 1 : 0;
  }
  BOOLEAN Shutdown = FALSE;
  for (UINTN Index = First; Index < Count; Index++) {
    if (StrCmp (Words[Index], u"refresh") == 0) {
      BmConnectAllDevices ();
      BmRefreshBootOptions ();
    } else if (StrCmp (Words[Index], u"list") == 0) {
      ListOptions ();
    } else if (StrCmp (Words[Index], u"boot") == 0 && Index + 1 < Count) {
      Boot (Words[++Index]);
    } else if (StrCmp (Words[Index], u"bootfile") == 0 && Index + 1 < Count) {
      BootFile (Words[++Index]);
    } else if (StrCmp (Words[Index], u"addfile") == 0 && Index + 1 < Count) {
      AddFile (Words[++Index]);
    } else if (StrCmp (Words[Index], u"memtypes") == 0) {
      ShowMemoryTypes ();
    } else if (StrCmp (Words[Index], u"bootnext") == 0 && Index + 1 < Count) {
      SetBootNext (Words[++Index]);
    } else if (StrCmp (Words[Index], u"-shutdown") == 0) {
      Shutdown = TRUE;
    } else {
      EfiLibPrint (u"unknown word: %s\n", Words[Index]);
    }
  }
  FreePool (Line);
  if (Shutdown) {
    gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, NULL);
  }
  return EFI_SUCCESS;
}

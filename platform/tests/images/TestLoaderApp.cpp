// Loader test application: loads another image from the first file system that holds it, starts
// it, takes its exit data and unloads it, then exits with a report of what it saw as exit data:
//   "load=STATUS start=STATUS data=<exit data> unload=STATUS" (one part per load, "; " between).
//   TestLoaderApp [-twice] [-buffer] FILE [ARGS...]
// -twice loads FILE twice before starting either; -buffer reads FILE itself and loads the bytes.
// FILE's load options are "FILE ARGS...".
#include "TestImageSupport.h"

#include <Guid/FileInfo.h>
#include <Protocol/DevicePath.h>
#include <Protocol/SimpleFileSystem.h>

const CHAR8 *const gEfiCallerBaseName = "TestLoaderApp";

namespace {

TEST_TEXT mReport;
TEST_TEXT mChildOptions;

// Device's path, a file-path node with Name, the end node; pool memory.
EFI_DEVICE_PATH_PROTOCOL *
FilePathOn (EFI_HANDLE Device, const CHAR16 *Name)
{
  EFI_DEVICE_PATH_PROTOCOL *Parent = NULL;
  gBS->HandleProtocol (Device, &gEfiDevicePathProtocolGuid, (VOID **)&Parent);
  UINTN ParentSize = TestDevicePathSize (Parent);
  UINTN Prefix     = ParentSize >= END_DEVICE_PATH_LENGTH ? ParentSize - END_DEVICE_PATH_LENGTH : 0;
  UINTN NodeSize   = SIZE_OF_FILEPATH_DEVICE_PATH + StrSize (Name);
  UINT8 *Path      = (UINT8 *)AllocateZeroPool (Prefix + NodeSize + END_DEVICE_PATH_LENGTH);
  if (Path == NULL || NodeSize > 0xFFFF) {
    FreePool (Path);
    return NULL;
  }
  CopyMem (Path, Parent, Prefix);
  EFI_DEVICE_PATH_PROTOCOL *Node = (EFI_DEVICE_PATH_PROTOCOL *)(Path + Prefix);
  Node->Type      = MEDIA_DEVICE_PATH;
  Node->SubType   = MEDIA_FILEPATH_DP;
  Node->Length[0] = (UINT8)(NodeSize & 0xFF);
  Node->Length[1] = (UINT8)(NodeSize >> 8);
  CopyMem (Path + Prefix + SIZE_OF_FILEPATH_DEVICE_PATH, Name, StrSize (Name));
  EFI_DEVICE_PATH_PROTOCOL *End = (EFI_DEVICE_PATH_PROTOCOL *)(Path + Prefix + NodeSize);
  End->Type      = END_DEVICE_PATH_TYPE;
  End->SubType   = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  End->Length[0] = END_DEVICE_PATH_LENGTH;
  End->Length[1] = 0;
  return (EFI_DEVICE_PATH_PROTOCOL *)Path;
}

// The whole of Name from the file system of Device, in pool memory.
EFI_STATUS
ReadFile (EFI_HANDLE Device, const CHAR16 *Name, VOID **Buffer, UINTN *Size)
{
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = NULL;
  EFI_STATUS Status = gBS->HandleProtocol (Device, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *Root = NULL;
  Status = FileSystem->OpenVolume (FileSystem, &Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL *File = NULL;
  Status = Root->Open (Root, &File, (CHAR16 *)Name, EFI_FILE_MODE_READ, 0);
  Root->Close (Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  UINTN InfoSize = SIZE_OF_EFI_FILE_INFO + 512;
  EFI_FILE_INFO *Info = (EFI_FILE_INFO *)AllocateZeroPool (InfoSize);
  Status = Info != NULL ? File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, Info) : EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR (Status)) {
    *Size   = (UINTN)Info->FileSize;
    *Buffer = AllocatePool (*Size);
    Status  = *Buffer != NULL ? File->Read (File, Size, *Buffer) : EFI_OUT_OF_RESOURCES;
  }
  FreePool (Info);
  File->Close (File);
  return Status;
}

// Loads Name from the first file system that can give it.
EFI_STATUS
LoadFromFileSystems (const CHAR16 *Name, BOOLEAN FromBuffer, EFI_HANDLE *Image)
{
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return EFI_NOT_FOUND;
  }
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count && Status == EFI_NOT_FOUND; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = FilePathOn (Handles[Index], Name);
    if (Path == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    if (FromBuffer) {
      VOID *Buffer = NULL;
      UINTN Size   = 0;
      Status = ReadFile (Handles[Index], Name, &Buffer, &Size);
      if (!EFI_ERROR (Status)) {
        Status = gBS->LoadImage (FALSE, gImageHandle, Path, Buffer, Size, Image);
      }
      FreePool (Buffer);
    } else {
      Status = gBS->LoadImage (FALSE, gImageHandle, Path, NULL, 0, Image);
    }
    FreePool (Path);
  }
  FreePool (Handles);
  return Status;
}

// Starts Image with FILE's load options, then unloads it; adds what happened to the report.
VOID
RunChild (EFI_HANDLE Image)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    Loaded->LoadOptions     = mChildOptions.Text;
    Loaded->LoadOptionsSize = (UINT32)((mChildOptions.Length + 1) * sizeof (CHAR16));
  }
  UINTN      ExitDataSize = 0;
  CHAR16    *ExitData     = NULL;
  EFI_STATUS Status       = gBS->StartImage (Image, &ExitDataSize, &ExitData);
  TestTextAddFormat (mReport, u" start=0x%lx data=", Status);
  if (ExitData != NULL) {
    TestTextAdd (mReport, ExitData);
    FreePool (ExitData);
  }
  TestTextAddFormat (mReport, u" unload=0x%lx", gBS->UnloadImage (Image));
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  TEST_ARGUMENTS Arguments;
  TestArgumentsRead (ImageHandle, Arguments);
  BOOLEAN Twice      = FALSE;
  BOOLEAN FromBuffer = FALSE;
  UINTN   First      = 1;
  for (; First < Arguments.Count && Arguments.Argument[First][0] == u'-'; First++) {
    if (StrCmp (Arguments.Argument[First], u"-twice") == 0) {
      Twice = TRUE;
    } else if (StrCmp (Arguments.Argument[First], u"-buffer") == 0) {
      FromBuffer = TRUE;
    }
  }
  if (First >= Arguments.Count) {
    TestPrint (u"usage: TestLoaderApp [-twice] [-buffer] FILE [ARGS...]\r\n");
    return EFI_INVALID_PARAMETER;
  }
  TestArgumentsJoin (Arguments, First, mChildOptions);

  EFI_HANDLE Images[2] = { NULL, NULL };
  UINTN      Loads     = Twice ? 2 : 1;
  EFI_STATUS Result    = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Loads; Index++) {
    EFI_STATUS Status = LoadFromFileSystems (Arguments.Argument[First], FromBuffer, &Images[Index]);
    TestTextAddFormat (mReport, u"%sload=0x%lx", Index > 0 ? u"; " : u"", Status);
    if (EFI_ERROR (Status)) {
      Images[Index] = NULL;
      Result        = Status;
    }
  }
  for (UINTN Index = 0; Index < Loads; Index++) {
    if (Images[Index] != NULL) {
      TestTextAdd (mReport, Index > 0 ? u"; run:" : u"; run:");
      RunChild (Images[Index]);
    }
  }
  TestPrint (u"TestLoaderApp: %s\r\n", mReport.Text);
  UINTN   Size = 0;
  CHAR16 *Data = TestTextPoolCopy (mReport, &Size);
  return gBS->Exit (ImageHandle, Result, Data != NULL ? Size : 0, Data);
}

// The File Explorer's pages and callback: volumes, directories, the ".efi" filter, and new files
// and folders in the current directory.
#include "FileExplorerInternal.h"

#include <Guid/FileInfo.h>

#include <hii/HiiFormLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <FileExplorerStrings.h>

FILE_EXPLORER_CALLBACK_DATA gFileExplorerPrivate = {};
UINT16                      FileQuestionBase     = 0;
CHAR16                      NewFileName[kNewNameMaxLength + 1];
CHAR16                      NewFolderName[kNewNameMaxLength + 1];

namespace {

constexpr UINTN  kDirectoryReadBufferSize = 0x458;
constexpr UINTN  kVolumeTextMaxBytes      = 480;
constexpr CHAR16 kFileTypeFilter[]        = u".efi";

EFI_QUESTION_ID           mNewFileQuestionId   = kNewFileGotoQuestionBase;
EFI_QUESTION_ID           mNewFolderQuestionId = kNewFolderGotoQuestionBase;
HiiOpCodeBuffer          *mStartOpCodes        = NULL;
HiiOpCodeBuffer          *mEndOpCodes          = NULL;
SETUP_VENDOR_DEVICE_PATH *mFileExplorerDevicePath = NULL;

// The entries' texts: two halves, the page being built takes the one the page shown does not.
constexpr UINTN   kPagePoolSize = (STR_FE_POOL_LAST - STR_FE_POOL_FIRST + 1) / 2;
SETUP_STRING_POOL mPagePool     = {};
UINTN             mPageHalf     = 0;

VOID
StartPagePool ()
{
  SetupPoolRelease (&mPagePool);
  mPageHalf             = 1 - mPageHalf;
  EFI_STRING_ID First   = (EFI_STRING_ID)(STR_FE_POOL_FIRST + mPageHalf * kPagePoolSize);
  mPagePool             = SetupStringPool (gFileExplorerPrivate.FeHiiHandle, First, (EFI_STRING_ID)(First + kPagePoolSize - 1));
}

CHAR16 *
DuplicateString (const CHAR16 *Text)
{
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Text), Text));
}

VOID
ToLowerString (CHAR16 *Text)
{
  for (; *Text != 0; Text++) {
    if (*Text >= u'A' && *Text <= u'Z') {
      *Text = (CHAR16)(*Text - u'A' + u'a');
    }
  }
}

FILE_MENU_ENTRY *
CreateFileMenuEntry ()
{
  auto *Entry    = static_cast<FILE_MENU_ENTRY *> (AllocateZeroPool (sizeof (FILE_MENU_ENTRY)));
  auto *Context  = static_cast<FILE_CONTEXT *> (AllocateZeroPool (sizeof (FILE_CONTEXT)));
  if (Entry == NULL || Context == NULL) {
    FreePool (Entry);
    FreePool (Context);
    return NULL;
  }
  Entry->Signature   = FILE_MENU_ENTRY::SIGNATURE;
  Entry->FileContext = Context;
  return Entry;
}

VOID
DestroyFileMenuEntry (FILE_MENU_ENTRY *Entry)
{
  FILE_CONTEXT *Context = Entry->FileContext;
  if (Context->IsRoot) {
    if (Context->FileHandle != NULL) {
      Context->FileHandle->Close (Context->FileHandle);
    }
  }
  FreePool (Context->DevicePath);
  FreePool (Context->FileName);
  FreePool (Entry->DisplayString);
  FreePool (Entry->HelpString);
  FreePool (Context);
  Entry->Signature = 0;
  FreePool (Entry);
}

BOOLEAN
AppendEntry (FILE_MENU *Menu, FILE_MENU_ENTRY *Entry)
{
  if (Menu->MenuNumber == Menu->Capacity) {
    UINTN NewCapacity = Menu->Capacity + 16;
    auto *Entries     = static_cast<FILE_MENU_ENTRY **> (ReallocatePool (Menu->Capacity * sizeof (FILE_MENU_ENTRY *),
                                                                         NewCapacity * sizeof (FILE_MENU_ENTRY *),
                                                                         Menu->Entries));
    if (Entries == NULL) {
      return FALSE;
    }
    Menu->Entries  = Entries;
    Menu->Capacity = NewCapacity;
  }
  Menu->Entries[Menu->MenuNumber++] = Entry;
  return TRUE;
}

// The volume label of Root: "NO FILE SYSTEM INFO" or "NO VOLUME LABEL" when it has none.
CHAR16 *
VolumeLabel (EFI_FILE_PROTOCOL *Root)
{
  UINTN Size = 0;
  if (Root->GetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid, &Size, NULL) == EFI_BUFFER_TOO_SMALL) {
    auto *Label = static_cast<CHAR16 *> (AllocateZeroPool (Size + sizeof (CHAR16)));
    if (Label != NULL && !EFI_ERROR (Root->GetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid, &Size, Label))) {
      if (Label[0] != 0) {
        return Label;
      }
      FreePool (Label);
      return DuplicateString (u"NO VOLUME LABEL");
    }
    FreePool (Label);
  }
  return DuplicateString (u"NO FILE SYSTEM INFO");
}

// True for a file the filter lets through: no extension, or one that occurs in FileType.
BOOLEAN
FileMatchesType (const CHAR16 *Name)
{
  const CHAR16 *Dot = NULL;
  for (const CHAR16 *Character = Name + (Name[0] != 0 ? 1 : 0); *Character != 0; Character++) {
    if (*Character == u'.') {
      Dot = Character;
    }
  }
  if (Dot == NULL) {
    return TRUE;
  }
  CHAR16 *Extension = DuplicateString (Dot);
  if (Extension == NULL) {
    return FALSE;
  }
  ToLowerString (Extension);
  BOOLEAN Matches = gFileExplorerPrivate.FileType != NULL && StrStr (gFileExplorerPrivate.FileType, Extension) != NULL;
  FreePool (Extension);
  return Matches;
}

// The entries of Directory (directories first, then the files the filter keeps) into Menu.
EFI_STATUS
ReadDirectory (const FILE_MENU_ENTRY *Entered, EFI_FILE_PROTOCOL *Directory, FILE_MENU *Menu)
{
  auto *Info = static_cast<EFI_FILE_INFO *> (AllocateZeroPool (kDirectoryReadBufferSize + sizeof (CHAR16)));
  if (Info == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Pass = 0; Pass < 2 && !EFI_ERROR (Status); Pass++) {
    Directory->SetPosition (Directory, 0);
    for (;;) {
      UINTN Size = kDirectoryReadBufferSize;
      if (EFI_ERROR (Directory->Read (Directory, &Size, Info)) || Size == 0) {
        break;
      }
      // The name ends inside the buffer, whatever the file system wrote.
      reinterpret_cast<CHAR16 *> (Info)[kDirectoryReadBufferSize / sizeof (CHAR16)] = 0;
      BOOLEAN IsDir = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
      if ((Pass == 0) != IsDir || (!IsDir && !FileMatchesType (Info->FileName))) {
        continue;
      }
      if (Menu->MenuNumber >= kFileMenuMaxEntries) {
        break;
      }
      FILE_MENU_ENTRY *Entry = CreateFileMenuEntry ();
      if (Entry == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      FILE_CONTEXT *Context = Entry->FileContext;
      Context->Handle       = Entered->FileContext->Handle;
      Context->FileHandle   = Directory;
      Context->IsDir        = IsDir;
      Context->FileName     = AppendFileName (Entered->FileContext->FileName, Info->FileName);
      Context->DevicePath   = Context->FileName != NULL ? BuildFileDevicePath (Context->Handle, Context->FileName) : NULL;
      Entry->DisplayString  = IsDir ? EfiLibCatFormat (NULL, u"<%s>", Info->FileName) : DuplicateString (Info->FileName);
      Entry->DisplayStringToken =
          Entry->DisplayString != NULL ? SetupPoolString (&mPagePool, Entry->DisplayString) : 0;
      if (Context->FileName == NULL || Context->DevicePath == NULL || Entry->DisplayString == NULL ||
          !AppendEntry (Menu, Entry)) {
        DestroyFileMenuEntry (Entry);
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
    }
  }
  FreePool (Info);
  return Status;
}

// Enters the volume or directory of Entry: its entries become the menu. On failure the menu and
// the page stay as they were (no goto is left pointing at entries that are gone).
EFI_STATUS
EnterDirectory (FILE_MENU_ENTRY *Entry)
{
  FILE_CONTEXT      *Context   = Entry->FileContext;
  EFI_FILE_PROTOCOL *Directory = NULL;
  EFI_STATUS         Status    = Context->FileHandle->Open (Context->FileHandle, &Directory, Context->FileName,
                                                            EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  FILE_MENU NewMenu = { FILE_MENU::SIGNATURE, NULL, 0, 0, Directory };
  StartPagePool ();
  Status = ReadDirectory (Entry, Directory, &NewMenu);
  if (EFI_ERROR (Status)) {
    // The page shown keeps its half of the strings.
    SetupPoolRelease (&mPagePool);
    mPageHalf = 1 - mPageHalf;
    FreeFileMenu (&NewMenu);
    return Status;
  }
  // The entered entry lives on until the new page is built; the rest of the old menu goes.
  FILE_MENU &Menu = gFileExplorerPrivate.FileMenu;
  for (UINTN Index = 0; Index < Menu.MenuNumber; Index++) {
    if (Menu.Entries[Index] == Entry) {
      Menu.Entries[Index] = Menu.Entries[--Menu.MenuNumber];
      break;
    }
  }
  FreeFileMenu (&Menu);
  Menu = NewMenu;
  UpdateFileExplorerPage ();
  DestroyFileMenuEntry (Entry);
  return EFI_SUCCESS;
}

VOID
SetChosenDevicePath (EFI_QUESTION_ID QuestionId)
{
  FreePool (gFileExplorerPrivate.ChosenDevicePath);
  gFileExplorerPrivate.ChosenDevicePath = NULL;
  FILE_MENU_ENTRY *Entry = GetFileMenuEntry (&gFileExplorerPrivate.FileMenu, FileEntryIndex (QuestionId));
  if (Entry != NULL) {
    gFileExplorerPrivate.ChosenDevicePath = DuplicateDevicePath (Entry->FileContext->DevicePath);
  }
}

// A new name must stay in the current directory: no separator, no "." or "..".
BOOLEAN
NewNameAllowed (const CHAR16 *Name)
{
  if (Name[0] == 0 || StrCmp (Name, u".") == 0 || StrCmp (Name, u"..") == 0) {
    return FALSE;
  }
  for (const CHAR16 *Character = Name; *Character != 0; Character++) {
    if (*Character == u'\\' || *Character == u'/') {
      return FALSE;
    }
  }
  return TRUE;
}

// Copies the string the user typed into a name buffer; longer names than the question allows
// are refused (the buffer stays empty).
EFI_STATUS
TakeNewName (EFI_STRING_ID StringId, CHAR16 *Buffer)
{
  ZeroMem (Buffer, (kNewNameMaxLength + 1) * sizeof (CHAR16));
  if (StringId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Text = HiiFetchString (gFileExplorerPrivate.FeHiiHandle, StringId);
  if (Text == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (StrLen (Text) > kNewNameMaxLength) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    StrCpyS (Buffer, kNewNameMaxLength + 1, Text);
  }
  FreePool (Text);
  return Status;
}

BOOLEAN
NameBufferEmpty (const CHAR16 *Buffer)
{
  return Buffer[0] == 0;
}

}  // namespace

VOID
FreeFileMenu (FILE_MENU *Menu)
{
  for (UINTN Index = 0; Index < Menu->MenuNumber; Index++) {
    DestroyFileMenuEntry (Menu->Entries[Index]);
  }
  FreePool (Menu->Entries);
  if (Menu->Directory != NULL) {
    Menu->Directory->Close (Menu->Directory);
  }
  Menu->Entries    = NULL;
  Menu->Capacity   = 0;
  Menu->MenuNumber = 0;
  Menu->Directory  = NULL;
}

VOID
UpdateFileExplorerPage ()
{
  if (mStartOpCodes != NULL) {
    HiiFreeOpCodeBuffer (mStartOpCodes);
  }
  if (mEndOpCodes != NULL) {
    HiiFreeOpCodeBuffer (mEndOpCodes);
  }
  mStartOpCodes = HiiNewOpCodeBuffer ();
  mEndOpCodes   = HiiNewOpCodeBuffer ();
  ASSERT (mStartOpCodes != NULL && mEndOpCodes != NULL);
  HiiAddNumberedLabelOpCode (mStartOpCodes, kFileExplorerLabelStart);
  HiiAddNumberedLabelOpCode (mEndOpCodes, kFileExplorerLabelEnd);
  FileQuestionBase = (UINT16)((FileQuestionBase + kFileQuestionBaseStep) & 0x7FFF);

  const FILE_MENU &Menu         = gFileExplorerPrivate.FileMenu;
  BOOLEAN          CreateAdded  = FALSE;
  for (UINTN Index = 0; Index < Menu.MenuNumber; Index++) {
    const FILE_MENU_ENTRY *Entry   = Menu.Entries[Index];
    const FILE_CONTEXT    *Context = Entry->FileContext;
    if (!Context->IsRoot && !CreateAdded) {
      HiiAddGotoOpCode (mStartOpCodes, kNewFileFormId, STR_NEW_FILE, STR_NEW_FILE_HELP, EFI_IFR_FLAG_CALLBACK,
                        mNewFileQuestionId);
      HiiAddGotoOpCode (mStartOpCodes, kNewFolderFormId, STR_NEW_FOLDER, STR_NEW_FOLDER_HELP, EFI_IFR_FLAG_CALLBACK,
                        mNewFolderQuestionId);
      mNewFileQuestionId   = (EFI_QUESTION_ID)(kNewFileGotoQuestionBase + ((mNewFileQuestionId + 1) & 0xFFF));
      mNewFolderQuestionId = (EFI_QUESTION_ID)(kNewFolderGotoQuestionBase + ((mNewFolderQuestionId + 1) & 0xFFF));
      HiiAddTextOpCode (mStartOpCodes, STR_FE_NULL, STR_FE_NULL, 0);
      CreateAdded = TRUE;
    }
    if (Context->IsDir) {
      HiiAddGotoOpCode (mStartOpCodes, kFileExplorerFormId, Entry->DisplayStringToken, STR_FE_NULL,
                        EFI_IFR_FLAG_CALLBACK, FileEntryQuestion (Index));
    } else {
      HiiAddActionOpCode (mStartOpCodes, FileEntryQuestion (Index), Entry->DisplayStringToken, STR_FE_NULL);
    }
  }
  HiiReplaceFormSection (gFileExplorerPrivate.FeHiiHandle, &FileExplorerFormSetGuid, kFileExplorerFormId,
                         mStartOpCodes, mEndOpCodes);
  SetupPoolFlush (&mPagePool);
}

EFI_STATUS
FileExplorerListVolumes ()
{
  FreePool (gFileExplorerPrivate.ChosenDevicePath);
  gFileExplorerPrivate.ChosenDevicePath = NULL;
  FileQuestionBase                      = 0;
  FreePool (gFileExplorerPrivate.FileType);
  gFileExplorerPrivate.FileType = DuplicateString (kFileTypeFilter);
  if (gFileExplorerPrivate.FileType != NULL) {
    ToLowerString (gFileExplorerPrivate.FileType);
  }
  FreeFileMenu (&gFileExplorerPrivate.FileMenu);
  gFileExplorerPrivate.FileMenu.Signature = FILE_MENU::SIGNATURE;
  StartPagePool ();

  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, NULL, &Count, &Handles);
  for (UINTN Index = 0; Index < Count; Index++) {
    FILE_MENU_ENTRY *Entry = CreateFileMenuEntry ();
    if (Entry == NULL) {
      FreePool (Handles);
      return EFI_OUT_OF_RESOURCES;
    }
    FILE_CONTEXT                    *Context = Entry->FileContext;
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume  = NULL;
    if (EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Volume)) ||
        Volume == NULL || EFI_ERROR (Volume->OpenVolume (Volume, &Context->FileHandle))) {
      DestroyFileMenuEntry (Entry);
      continue;
    }
    Context->Handle   = Handles[Index];
    Context->IsRoot   = TRUE;
    Context->IsDir    = TRUE;
    Context->FileName = DuplicateString (u"\\");
    Context->DevicePath = BuildFileDevicePath (Handles[Index], u"\\");
    EFI_DEVICE_PATH_PROTOCOL *VolumePath = GetHandleDevicePath (Handles[Index]);
    Entry->HelpString   = VolumePath != NULL ? DevicePathToText (VolumePath, FALSE, TRUE) : NULL;
    CHAR16 *Label       = VolumeLabel (Context->FileHandle);
    Entry->DisplayString = EfiLibCatFormat (NULL, u"%s, [%s]", Label != NULL ? Label : u"",
                                            Entry->HelpString != NULL ? Entry->HelpString : u"");
    FreePool (Label);
    if (Entry->DisplayString != NULL && StrSize (Entry->DisplayString) > kVolumeTextMaxBytes) {
      Entry->DisplayString[kVolumeTextMaxBytes / sizeof (CHAR16) - 1] = 0;
    }
    if (Context->FileName == NULL || Context->DevicePath == NULL || Entry->DisplayString == NULL) {
      DestroyFileMenuEntry (Entry);
      FreePool (Handles);
      return EFI_OUT_OF_RESOURCES;
    }
    Entry->DisplayStringToken = SetupPoolString (&mPagePool, Entry->DisplayString);
    if (!AppendEntry (&gFileExplorerPrivate.FileMenu, Entry)) {
      DestroyFileMenuEntry (Entry);
      FreePool (Handles);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  FreePool (Handles);
  UpdateFileExplorerPage ();
  return EFI_SUCCESS;
}

EFI_STATUS
PickFile (FILE_EXPLORER_CHOSEN_HANDLER FileChosenHandler, EFI_DEVICE_PATH_PROTOCOL **File)
{
  gFileExplorerPrivate.FileChosenHandler = FileChosenHandler;
  if (gFileExplorerPrivate.FormBrowser2 == NULL) {
    gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&gFileExplorerPrivate.FormBrowser2);
  }
  EFI_STATUS Status = FileExplorerListVolumes ();
  if (!EFI_ERROR (Status) && gFileExplorerPrivate.FormBrowser2 != NULL) {
    gFileExplorerPrivate.FormBrowser2->SendForm (gFileExplorerPrivate.FormBrowser2, &gFileExplorerPrivate.FeHiiHandle,
                                                 1, &FileExplorerFormSetGuid, 0, NULL, NULL);
  }
  if (File != NULL && !EFI_ERROR (Status)) {
    *File = gFileExplorerPrivate.ChosenDevicePath;
  } else {
    FreePool (gFileExplorerPrivate.ChosenDevicePath);
  }
  gFileExplorerPrivate.ChosenDevicePath = NULL;
  FreePool (gFileExplorerPrivate.FileType);
  gFileExplorerPrivate.FileType = NULL;
  FreeFileMenu (&gFileExplorerPrivate.FileMenu);
  return Status;
}

EFI_STATUS
CreateNewFileOrFolder (const CHAR16 *Name, BOOLEAN IsFile)
{
  if (!NewNameAllowed (Name)) {
    return EFI_INVALID_PARAMETER;
  }
  if (gFileExplorerPrivate.ChosenDevicePath == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *Remaining = gFileExplorerPrivate.ChosenDevicePath;
  EFI_HANDLE                Device    = NULL;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = NULL;
  EFI_FILE_PROTOCOL               *Parent = NULL;
  EFI_STATUS Status = gBS->LocateDevicePath (&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Device);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = gBS->HandleProtocol (Device, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Volume);
  if (!EFI_ERROR (Status)) {
    Status = Volume->OpenVolume (Volume, &Parent);
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  CHAR16 *ParentName = DuplicateString (u"\\");
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; ParentName != NULL && !IsDevicePathEnd (Node);
       Node = NextDevicePathNode (Node)) {
    if (DevicePathType (Node) != MEDIA_DEVICE_PATH || DevicePathSubType (Node) != MEDIA_FILEPATH_DP ||
        DevicePathNodeLength (Node) < SIZE_OF_FILEPATH_DEVICE_PATH + sizeof (CHAR16)) {
      Parent->Close (Parent);
      FreePool (ParentName);
      return EFI_UNSUPPORTED;
    }
    UINTN   NameBytes = DevicePathNodeLength (Node) - SIZE_OF_FILEPATH_DEVICE_PATH;
    CHAR16 *NodeName  = static_cast<CHAR16 *> (AllocateZeroPool (NameBytes + sizeof (CHAR16)));
    if (NodeName == NULL) {
      Parent->Close (Parent);
      FreePool (ParentName);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (NodeName, reinterpret_cast<const UINT8 *> (Node) + SIZE_OF_FILEPATH_DEVICE_PATH, NameBytes);
    EFI_FILE_PROTOCOL *Next = NULL;
    Status                  = Parent->Open (Parent, &Next, NodeName, EFI_FILE_MODE_READ, 0);
    Parent->Close (Parent);
    if (EFI_ERROR (Status)) {
      FreePool (NodeName);
      FreePool (ParentName);
      return Status;
    }
    Parent          = Next;
    CHAR16 *Joined  = AppendFileName (ParentName, NodeName[0] == u'\\' ? NodeName + 1 : NodeName);
    FreePool (NodeName);
    FreePool (ParentName);
    ParentName = Joined;
  }
  CHAR16 *FullName = ParentName != NULL ? AppendFileName (ParentName, Name) : NULL;
  FreePool (ParentName);
  if (FullName == NULL) {
    Parent->Close (Parent);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_FILE_PROTOCOL *Created = NULL;
  Status = Parent->Open (Parent, &Created, FullName, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                         IsFile ? 0 : EFI_FILE_DIRECTORY);
  Parent->Close (Parent);
  if (EFI_ERROR (Status)) {
    FreePool (FullName);
    return Status;
  }
  Created->Close (Created);
  FreePool (gFileExplorerPrivate.ChosenDevicePath);
  gFileExplorerPrivate.ChosenDevicePath = BuildFileDevicePath (Device, FullName);
  FreePool (FullName);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FileExplorerCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                      UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  if (Action == EFI_BROWSER_ACTION_CHANGING) {
    if (Value == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    if (QuestionId < kFileQuestionFlag) {
      return EFI_SUCCESS;
    }
    SetChosenDevicePath (QuestionId);
    FILE_MENU_ENTRY *Entry = GetFileMenuEntry (&gFileExplorerPrivate.FileMenu, FileEntryIndex (QuestionId));
    if (Entry == NULL || !Entry->FileContext->IsDir) {
      return EFI_SUCCESS;
    }
    return EnterDirectory (Entry);
  }
  if (Action != EFI_BROWSER_ACTION_CHANGED) {
    return EFI_UNSUPPORTED;
  }
  if (Value == NULL || ActionRequest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  switch (QuestionId) {
    case kNewFileNameQuestion:
      return TakeNewName (Value->string, NewFileName);
    case kNewFolderNameQuestion:
      return TakeNewName (Value->string, NewFolderName);
    case kNewFileCreateQuestion:
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
      if (!NameBufferEmpty (NewFileName)) {
        CreateNewFileOrFolder (NewFileName, TRUE);
        ZeroMem (NewFileName, sizeof (NewFileName));
      }
      return EFI_SUCCESS;
    case kNewFileDiscardQuestion:
      ZeroMem (NewFileName, sizeof (NewFileName));
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
      return EFI_SUCCESS;
    case kNewFolderCreateQuestion:
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
      if (!NameBufferEmpty (NewFolderName)) {
        CreateNewFileOrFolder (NewFolderName, FALSE);
        ZeroMem (NewFolderName, sizeof (NewFolderName));
      }
      return EFI_SUCCESS;
    case kNewFolderDiscardQuestion:
      ZeroMem (NewFolderName, sizeof (NewFolderName));
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
      return EFI_SUCCESS;
    default:
      break;
  }
  if (QuestionId >= kFileQuestionFlag) {
    SetChosenDevicePath (QuestionId);
    if (gFileExplorerPrivate.FileChosenHandler == NULL ||
        gFileExplorerPrivate.FileChosenHandler (gFileExplorerPrivate.ChosenDevicePath)) {
      *ActionRequest = EFI_BROWSER_ACTION_REQUEST_EXIT;
    }
  }
  return EFI_SUCCESS;
}

UINT8 *
FileExplorerBuildFormsPackage ()
{
  HiiOpCodeBuffer *Buffer = HiiNewOpCodeBuffer ();
  if (Buffer == NULL) {
    return NULL;
  }
  HiiAddFormSetOpCode (Buffer, &FileExplorerFormSetGuid, STR_FILE_EXPLORER_TITLE, STR_FE_NULL,
                       &FileExplorerFormSetGuid, 1);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreStandard);
  HiiAddDefaultStoreOpCode (Buffer, 0, kSetupDefaultStoreManufacturing);

  HiiAddFormOpCode (Buffer, kFileExplorerFormId, STR_FILE_EXPLORER_TITLE);
  HiiAddNumberedLabelOpCode (Buffer, kFileExplorerLabelStart);
  HiiAddNumberedLabelOpCode (Buffer, kFileExplorerLabelEnd);
  HiiAddEndOpCode (Buffer);

  HiiAddFormOpCode (Buffer, kNewFileFormId, STR_CREATE_NEW_FILE_TITLE);
  HiiAddStringOpCode (Buffer, kNewFileNameQuestion, 0, 0, STR_FILE_NAME, STR_FILE_NAME_HELP, EFI_IFR_FLAG_CALLBACK, 0,
                      2, (UINT8)kNewNameMaxLength);
  HiiAddSubtitleOpCode (Buffer, STR_FE_NULL, 0);
  HiiAddActionOpCode (Buffer, kNewFileCreateQuestion, STR_CREATE_FILE_AND_EXIT, STR_CREATE_FILE_AND_EXIT);
  HiiAddActionOpCode (Buffer, kNewFileDiscardQuestion, STR_NO_CREATE_FILE_AND_EXIT, STR_NO_CREATE_FILE_AND_EXIT);
  HiiAddEndOpCode (Buffer);

  HiiAddFormOpCode (Buffer, kNewFolderFormId, STR_CREATE_NEW_FOLDER_TITLE);
  HiiAddStringOpCode (Buffer, kNewFolderNameQuestion, 0, 0, STR_FOLDER_NAME, STR_FOLDER_NAME_HELP,
                      EFI_IFR_FLAG_CALLBACK, 0, 2, (UINT8)kNewNameMaxLength);
  HiiAddSubtitleOpCode (Buffer, STR_FE_NULL, 0);
  HiiAddActionOpCode (Buffer, kNewFolderCreateQuestion, STR_CREATE_FOLDER_AND_EXIT, STR_CREATE_FOLDER_AND_EXIT);
  HiiAddActionOpCode (Buffer, kNewFolderDiscardQuestion, STR_NO_CREATE_FOLDER_AND_EXIT,
                      STR_NO_CREATE_FOLDER_AND_EXIT);
  HiiAddEndOpCode (Buffer);

  HiiAddEndOpCode (Buffer);
  UINT8 *Package = HiiCompileFormsPackage (Buffer);
  HiiFreeOpCodeBuffer (Buffer);
  return Package;
}

VOID
FileExplorerInstall ()
{
  gFileExplorerPrivate.Signature                  = FILE_EXPLORER_CALLBACK_DATA::SIGNATURE;
  gFileExplorerPrivate.ConfigAccess.ExtractConfig = FakeExtractConfig;
  gFileExplorerPrivate.ConfigAccess.RouteConfig   = FakeRouteConfig;
  gFileExplorerPrivate.ConfigAccess.Callback      = FileExplorerCallback;
  gFileExplorerPrivate.FileMenu                   = { FILE_MENU::SIGNATURE, NULL, 0, 0, NULL };
  SETUP_VENDOR_DEVICE_PATH Path                   = SetupVendorDevicePath (TalvaneFileGuid);
  mFileExplorerDevicePath = static_cast<SETUP_VENDOR_DEVICE_PATH *> (AllocateCopyPool (sizeof (Path), &Path));
  ASSERT (mFileExplorerDevicePath != NULL);
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (
      &gFileExplorerPrivate.DriverHandle, &gEfiDevicePathProtocolGuid, mFileExplorerDevicePath,
      &gEfiHiiConfigAccessProtocolGuid, &gFileExplorerPrivate.ConfigAccess, NULL);
  if (Status == EFI_ALREADY_STARTED) {
    return;
  }
  ASSERT_EFI_ERROR (Status);
  UINT8 *Forms = FileExplorerBuildFormsPackage ();
  ASSERT (Forms != NULL);
  gFileExplorerPrivate.FeHiiHandle =
      HiiAddPackageList (&FileExplorerFormSetGuid, gFileExplorerPrivate.DriverHandle, Forms, FileExplorerStrings);
  FreePool (Forms);
  if (gFileExplorerPrivate.FeHiiHandle == NULL) {
    SetupPageRefused ("File Explorer", &gFileExplorerPrivate.DriverHandle, mFileExplorerDevicePath, &gFileExplorerPrivate.ConfigAccess);
    return;
  }
  gFileExplorerPrivate.FormBrowser2 = NULL;
  gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&gFileExplorerPrivate.FormBrowser2);
}

VOID
FileExplorerTeardown ()
{
  SetupPoolRelease (&mPagePool);
  if (gFileExplorerPrivate.DriverHandle != NULL) {
    EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces (
        gFileExplorerPrivate.DriverHandle, &gEfiDevicePathProtocolGuid, mFileExplorerDevicePath,
        &gEfiHiiConfigAccessProtocolGuid, &gFileExplorerPrivate.ConfigAccess, NULL);
    ASSERT_EFI_ERROR (Status);
    HiiRemovePackageList (gFileExplorerPrivate.FeHiiHandle);
    gFileExplorerPrivate.FeHiiHandle  = NULL;
    gFileExplorerPrivate.DriverHandle = NULL;
  }
  FreeFileMenu (&gFileExplorerPrivate.FileMenu);
  FreePool (gFileExplorerPrivate.FileType);
  gFileExplorerPrivate.FileType = NULL;
  FreePool (gFileExplorerPrivate.ChosenDevicePath);
  gFileExplorerPrivate.ChosenDevicePath = NULL;
  if (mStartOpCodes != NULL) {
    HiiFreeOpCodeBuffer (mStartOpCodes);
    mStartOpCodes = NULL;
  }
  if (mEndOpCodes != NULL) {
    HiiFreeOpCodeBuffer (mEndOpCodes);
    mEndOpCodes = NULL;
  }
  FreePool (mFileExplorerDevicePath);
  mFileExplorerDevicePath = NULL;
}

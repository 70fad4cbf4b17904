// The File Explorer's records and the routines its tests reach.
#pragma once

#include "../Setup.h"
#include "FileExplorer.h"

#include <Protocol/FormBrowser2.h>
#include <Protocol/SimpleFileSystem.h>

#include <support/base/BaseLib.h>

constexpr EFI_FORM_ID     kFileExplorerFormId        = 0x1000;
constexpr EFI_FORM_ID     kNewFileFormId             = 0x2000;
constexpr EFI_FORM_ID     kNewFolderFormId           = 0x3000;
constexpr UINT16          kFileExplorerLabelStart    = 0x1000;
constexpr UINT16          kFileExplorerLabelEnd      = 0xFFFF;
constexpr EFI_QUESTION_ID kNewFileNameQuestion       = 0x2001;
constexpr EFI_QUESTION_ID kNewFileCreateQuestion     = 0x2002;
constexpr EFI_QUESTION_ID kNewFileDiscardQuestion    = 0x2003;
constexpr EFI_QUESTION_ID kNewFolderNameQuestion     = 0x3001;
constexpr EFI_QUESTION_ID kNewFolderCreateQuestion   = 0x3002;
constexpr EFI_QUESTION_ID kNewFolderDiscardQuestion  = 0x3003;
constexpr EFI_QUESTION_ID kNewFileGotoQuestionBase   = 0x5000;   // 0x5000-0x5FFF, one per page
constexpr EFI_QUESTION_ID kNewFolderGotoQuestionBase = 0x6000;   // 0x6000-0x6FFF
constexpr EFI_QUESTION_ID kFileQuestionFlag          = 0x8000;   // entries: 0x8000-0xFFFF
constexpr UINT16          kFileQuestionBaseStep      = 200;
// Entries one page can number (the rest of a larger directory is not listed).
constexpr UINTN kFileMenuMaxEntries = 0x7FFF;
// The new name's string question takes up to 20 characters.
constexpr UINTN kNewNameMaxLength = 20;

struct FILE_CONTEXT {
  EFI_HANDLE                Handle;       // the volume's handle
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;   // Handle's path with a file-path node of FileName
  EFI_FILE_PROTOCOL        *FileHandle;   // a volume: its root (owned); else the directory read
  CHAR16                   *FileName;     // from the root: "\" for a volume
  BOOLEAN                   IsRoot;
  BOOLEAN                   IsDir;
};

struct FILE_MENU_ENTRY {
  static constexpr UINT32 SIGNATURE = SignatureOf ("entr");
  UINT32        Signature;
  CHAR16       *DisplayString;
  CHAR16       *HelpString;
  EFI_STRING_ID DisplayStringToken;
  EFI_STRING_ID HelpStringToken;
  FILE_CONTEXT *FileContext;
};

// The volume list or one directory's entries.
struct FILE_MENU {
  static constexpr UINT32 SIGNATURE = SignatureOf ("menu");
  UINT32              Signature;
  FILE_MENU_ENTRY   **Entries;
  UINTN               Capacity;
  UINTN               MenuNumber;
  // The directory a directory page's entries were read from, closed with the menu.
  EFI_FILE_PROTOCOL  *Directory;
};

struct FILE_EXPLORER_CALLBACK_DATA {
  static constexpr UINT32 SIGNATURE = SignatureOf ("feck");
  UINT32                         Signature;
  EFI_HII_HANDLE                 FeHiiHandle;
  EFI_HANDLE                     DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
  EFI_FORM_BROWSER2_PROTOCOL    *FormBrowser2;
  FILE_MENU                      FileMenu;
  CHAR16                        *FileType;
  EFI_DEVICE_PATH_PROTOCOL      *ChosenDevicePath;
  FILE_EXPLORER_CHOSEN_HANDLER   FileChosenHandler;
};

extern FILE_EXPLORER_CALLBACK_DATA gFileExplorerPrivate;
extern UINT16                      FileQuestionBase;
extern CHAR16                      NewFileName[kNewNameMaxLength + 1];
extern CHAR16                      NewFolderName[kNewNameMaxLength + 1];

// The question of entry Index on the current page, and the entry index of a question.
EFI_QUESTION_ID FileEntryQuestion (UINTN Index);
UINTN           FileEntryIndex (EFI_QUESTION_ID QuestionId);

// a, "\" unless a is "\", b; with each "\..\" taking the component before it away and "\.\"
// shortened to "\". NULL when memory runs out or the size would overflow.
CHAR16 *AppendFileName (const CHAR16 *Directory, const CHAR16 *Name);

// The volume list as the first page (FileQuestionBase, menu, FileType set as PickFile does).
EFI_STATUS FileExplorerListVolumes ();
VOID       UpdateFileExplorerPage ();
VOID       FreeFileMenu (FILE_MENU *Menu);
FILE_MENU_ENTRY *GetFileMenuEntry (const FILE_MENU *Menu, UINTN Index);
EFI_STATUS CreateNewFileOrFolder (const CHAR16 *Name, BOOLEAN IsFile);

EFI_STATUS EFIAPI FileExplorerCallback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                        EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                        EFI_BROWSER_ACTION_REQUEST *ActionRequest);

UINT8 *FileExplorerBuildFormsPackage ();

// Manual pages: the five help sources in order, the title search and the section copy.
#include "shell/app/ShellManParser.h"

#include "shell/app/ShellFileObjects.h"
#include "shell/app/ShellInfo.h"
#include "shell/app/ShellProtocolFiles.h"

#include <Protocol/HiiPackageList.h>
#include <Protocol/ShellDynamicCommand.h>
#include <hii/HiiLib.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

const SHELL_MAN_HII_DEVICE_PATH ShellManHiiDevicePath = {
  { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
    { 0xF62CCD0C, 0x2449, 0x453C, { 0x8A, 0xCB, 0x8C, 0xC5, 0x7C, 0xF0, 0x2A, 0x97 } } },
  { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 } },
};

namespace {

constexpr UINTN   kLineBufferSize = 1024;   // bytes; longer lines are cut
constexpr UINTN   kLastStringId   = 0xFFFE;
constexpr CHAR16  kManSuffix[]    = u".man";
constexpr CHAR16  kEfiSuffix[]    = u".efi";

BOOLEAN
IsBlank (CHAR16 Char)
{
  return Char == u' ' || Char == u'\t';
}

BOOLEAN
StartsWith (const CHAR16 *Text, const CHAR16 *Prefix)
{
  return StrnCmp (Text, Prefix, StrLen (Prefix)) == 0;
}

BOOLEAN
EndsWith (const CHAR16 *Text, const CHAR16 *Suffix)
{
  UINTN Length = StrLen (Text);
  UINTN Size   = StrLen (Suffix);
  return Length >= Size && StrCmp (Text + Length - Size, Suffix) == 0;
}

// One line into Buffer. *Last becomes TRUE at the end of the file; a line cut to the buffer
// counts as read. Any other failure is returned.
EFI_STATUS
ReadManLine (SHELL_FILE_HANDLE File, CHAR16 *Buffer, BOOLEAN *Ascii, BOOLEAN *Last)
{
  UINTN      Size   = kLineBufferSize;
  EFI_STATUS Status = ShellFileHandleReadLine (File, Buffer, &Size, TRUE, Ascii);
  if (Status == EFI_END_OF_FILE) {
    *Last = TRUE;
    return EFI_SUCCESS;
  }
  if (Status == EFI_BUFFER_TOO_SMALL) {
    return EFI_SUCCESS;
  }
  return Status;
}

enum class TITLE { NotTitle, OtherCommand, ThisCommand };

// The title line's parse: optional blanks, ".TH" and a blank, optional blanks, then the name,
// which must be followed by a blank and equal the start of Name (letters compared upper-cased).
TITLE
ParseTitle (const CHAR16 *Line, const CHAR16 *Name)
{
  const CHAR16 *Walker = Line;
  while (IsBlank (*Walker)) {
    Walker++;
  }
  if (!StartsWith (Walker, u".TH") || !IsBlank (Walker[3])) {
    return TITLE::NotTitle;
  }
  Walker += 4;
  while (IsBlank (*Walker)) {
    Walker++;
  }
  if (*Walker == 0) {
    return TITLE::NotTitle;
  }
  for (const CHAR16 *Wanted = Name; *Walker != 0; Walker++, Wanted++) {
    if (IsBlank (*Walker)) {
      return TITLE::ThisCommand;
    }
    if (CharToUpper (*Walker) != CharToUpper (*Wanted)) {
      return TITLE::OtherCommand;
    }
  }
  return TITLE::OtherCommand;   // the line ended inside the name
}

// The command's name without a leading path or mapping.
const CHAR16 *
BareName (const CHAR16 *Command)
{
  const CHAR16 *Name = Command;
  for (const CHAR16 *Walker = Command; *Walker != 0; Walker++) {
    if (*Walker == u'\\' || *Walker == u'/' || *Walker == u':') {
      Name = Walker + 1;
    }
  }
  return Name;
}

// TRUE when Name occurs in Sections followed by ',' or the end of the list.
BOOLEAN
SectionSelected (const CHAR16 *Sections, const CHAR16 *Name)
{
  UINTN Length = StrLen (Name);
  if (Length == 0) {
    return FALSE;
  }
  for (const CHAR16 *Found = StrStr (Sections, Name); Found != nullptr; Found = StrStr (Found + 1, Name)) {
    CHAR16 After = Found[Length];
    if (After == u',' || After == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Title and sections of one open file.
EFI_STATUS
ParseManFile (SHELL_FILE_HANDLE File, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText,
              UINTN *HelpSize)
{
  BOOLEAN    Ascii  = FALSE;
  EFI_STATUS Status = ShellManFindTitle (File, Command, &Ascii);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return ShellManFindSections (File, Sections, HelpText, HelpSize, &Ascii);
}

// "name.man" for "name", the name itself when it ends so already.
CHAR16 *
ManFileNameOf (const CHAR16 *ManFileName)
{
  if (EndsWith (ManFileName, kManSuffix)) {
    return (CHAR16 *)AllocateCopyPool (StrSize (ManFileName), ManFileName);
  }
  UINTN   Size = StrSize (ManFileName) + StrLen (kManSuffix) * sizeof (CHAR16);
  CHAR16 *Name = (CHAR16 *)AllocateZeroPool (Size);
  if (Name != nullptr) {
    StrCpyS (Name, Size / sizeof (CHAR16), ManFileName);
    StrCatS (Name, Size / sizeof (CHAR16), kManSuffix);
  }
  return Name;
}

// The ".efi" image beside a ".man" name.
CHAR16 *
ImageNameOf (const CHAR16 *ManName)
{
  UINTN   Size = StrSize (ManName) + StrLen (kEfiSuffix) * sizeof (CHAR16);
  CHAR16 *Name = (CHAR16 *)AllocateZeroPool (Size);
  if (Name == nullptr) {
    return nullptr;
  }
  StrCpyS (Name, Size / sizeof (CHAR16), ManName);
  if (EndsWith (Name, kManSuffix)) {
    Name[StrLen (Name) - StrLen (kManSuffix)] = 0;
  }
  if (!EndsWith (Name, kEfiSuffix)) {
    StrCatS (Name, Size / sizeof (CHAR16), kEfiSuffix);
  }
  return Name;
}

// The manual file: found on the path, else on the device the shell was loaded from.
EFI_STATUS
OpenManFile (const CHAR16 *Name, SHELL_FILE_HANDLE *File)
{
  CHAR16 *Found = ShellLibFindFileOnPath (Name);
  if (Found != nullptr) {
    EFI_STATUS Status = EfiShellOpenFileByName (Found, File, EFI_FILE_MODE_READ);
    FreePool (Found);
    if (!EFI_ERROR (Status)) {
      return Status;
    }
  }
  if (ShellInfoObject.ImageDevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN                 NodeSize = SIZE_OF_FILEPATH_DEVICE_PATH + StrSize (Name);
  FILEPATH_DEVICE_PATH *Node     = (FILEPATH_DEVICE_PATH *)CreateDeviceNode (MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP,
                                                                             (UINT16)NodeSize);
  if (Node == nullptr || NodeSize > 0xFFFF) {
    FreePool (Node);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Node->PathName, Name, StrSize (Name));
  EFI_DEVICE_PATH_PROTOCOL *Path = AppendDevicePathNode (ShellInfoObject.ImageDevicePath, &Node->Header);
  FreePool (Node);
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = ShellOpenFileDevicePath (Path, File, EFI_FILE_MODE_READ, 0);
  FreePool (Path);
  return Status;
}

// The strings of the command's image. The image is loaded but never started; its package list
// is registered on a temporary handle only while its strings are read.
EFI_STATUS
SearchImageStrings (const CHAR16 *ImageName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText,
                    UINTN *HelpSize)
{
  CHAR16 *Found = ShellLibFindFileOnPath (ImageName);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = EfiShellGetDevicePathFromFilePath (Found);
  FreePool (Found);
  if (Path == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Image  = nullptr;
  EFI_STATUS Status = gBS->LoadImage (FALSE, gImageHandle, Path, nullptr, 0, &Image);
  FreePool (Path);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD Unload ([Image] { gBS->UnloadImage (Image); });

  EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
  Status = gBS->HandleProtocol (Image, &gEfiHiiPackageListProtocolGuid, (VOID **)&List);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (gHiiDatabase == nullptr && !HiiLibReady ()) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Handle = nullptr;
  Status = gBS->InstallProtocolInterface (&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                          (VOID *)&ShellManHiiDevicePath);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD Uninstall ([Handle] {
    gBS->UninstallProtocolInterface (Handle, &gEfiDevicePathProtocolGuid, (VOID *)&ShellManHiiDevicePath);
  });
  EFI_HII_HANDLE HiiHandle = nullptr;
  Status = gHiiDatabase->NewPackageList (gHiiDatabase, List, Handle, &HiiHandle);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  SCOPE_GUARD Remove ([HiiHandle] { gHiiDatabase->RemovePackageList (gHiiDatabase, HiiHandle); });

  Status = EFI_NOT_FOUND;
  for (UINTN Id = 1; Id <= kLastStringId; Id++) {
    CHAR16 *String = HiiFetchString (HiiHandle, (EFI_STRING_ID)Id, nullptr);
    if (String == nullptr) {
      return EFI_NOT_FOUND;
    }
    Status = ShellManParseHelpText (String, Command, Sections, HelpText, HelpSize);
    FreePool (String);
    if (!EFI_ERROR (Status)) {
      return Status;
    }
  }
  return Status;
}

EFI_STATUS
SearchManPage (const CHAR16 *ManFileName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText,
               UINTN *HelpSize)
{
  // A registered command's help string, then a dynamic command's help: the first that answers
  // decides, whether its page parses or not.
  const ShellCommandEntry *Entry = ShellCmdFindCommand (Command);
  if (Entry != nullptr) {
    CHAR16 *String = HiiFetchString (Entry->HiiHandle, Entry->ManFormatHelp, nullptr);
    if (String != nullptr) {
      EFI_STATUS Status = ShellManParseHelpText (String, Command, Sections, HelpText, HelpSize);
      FreePool (String);
      return Status;
    }
  }
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *Dynamic = ShellCmdFindDynamicCommand (Command);
  if (Dynamic != nullptr && Dynamic->GetHelp != nullptr) {
    CHAR16 *String = Dynamic->GetHelp (Dynamic, "en");
    if (String != nullptr) {
      EFI_STATUS Status = ShellManParseHelpText (String, Command, Sections, HelpText, HelpSize);
      FreePool (String);
      return Status;
    }
  }

  CHAR16 *ManName = ManFileNameOf (ManFileName);
  if (ManName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  POOL_OWNER  FreeName (ManName);
  SHELL_FILE_HANDLE File = nullptr;
  if (StrLen (ManName) > StrLen (kManSuffix) && !EFI_ERROR (OpenManFile (ManName, &File))) {
    EFI_STATUS Status = ParseManFile (File, Command, Sections, HelpText, HelpSize);
    EfiShellCloseFile (File);
    if (!EFI_ERROR (Status)) {
      return Status;
    }
    FreePool (*HelpText);   // a failed parse keeps nothing of the file
    *HelpText = nullptr;
    *HelpSize = 0;
  }

  CHAR16 *ImageName = ImageNameOf (ManName);
  if (ImageName == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = SearchImageStrings (ImageName, Command, Sections, HelpText, HelpSize);
  FreePool (ImageName);
  return Status;
}

}  // namespace

EFI_STATUS
ShellManFindTitle (SHELL_FILE_HANDLE File, const CHAR16 *Command, BOOLEAN *Ascii)
{
  if (File == nullptr || Command == nullptr || Ascii == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Line = (CHAR16 *)AllocateZeroPool (kLineBufferSize);
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *Name   = BareName (Command);
  EFI_STATUS    Status = EFI_NOT_FOUND;
  for (BOOLEAN Last = FALSE; !Last;) {
    Status = ReadManLine (File, Line, Ascii, &Last);
    if (EFI_ERROR (Status)) {
      break;
    }
    TITLE Title = ParseTitle (Line, Name);
    Status      = Title == TITLE::ThisCommand ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (Title != TITLE::NotTitle) {
      break;
    }
  }
  FreePool (Line);
  return Status;
}

EFI_STATUS
ShellManFindSections (SHELL_FILE_HANDLE File, const CHAR16 *Sections, CHAR16 **HelpText, UINTN *HelpSize,
                      BOOLEAN *Ascii)
{
  if (File == nullptr || HelpText == nullptr || HelpSize == nullptr || Ascii == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Line = (CHAR16 *)AllocateZeroPool (kLineBufferSize);
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN    Reading = FALSE;
  BOOLEAN    Found   = FALSE;
  EFI_STATUS Status  = EFI_SUCCESS;
  for (BOOLEAN Last = FALSE; !Last;) {
    Status = ReadManLine (File, Line, Ascii, &Last);
    if (EFI_ERROR (Status)) {
      break;
    }
    if (Line[0] == u'#') {
      continue;
    }
    if (StartsWith (Line, u".TH")) {
      break;   // the next page begins
    }
    if (StartsWith (Line, u".SH")) {
      const CHAR16 *Name = Line + 3;
      while (*Name == u' ') {
        Name++;
      }
      Reading = Sections == nullptr || SectionSelected (Sections, Name);
      continue;
    }
    if (!Reading || (Last && Line[0] == 0)) {
      continue;
    }
    if (ShellLibGrowAppend (HelpText, HelpSize, Line, 0) == nullptr ||
        ShellLibGrowAppend (HelpText, HelpSize, u"\r\n", 0) == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Found = TRUE;
  }
  FreePool (Line);
  if (Found || EFI_ERROR (Status)) {
    return Status;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS
ShellManParseHelpText (const CHAR16 *Text, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText,
                       UINTN *HelpSize)
{
  EFI_FILE_PROTOCOL *File = ShellCreateMemoryFile (TRUE);
  if (File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN      Size   = StrLen (Text) * sizeof (CHAR16);
  EFI_STATUS Status = File->Write (File, &Size, (VOID *)Text);
  if (!EFI_ERROR (Status)) {
    Status = File->SetPosition (File, 0);
  }
  if (!EFI_ERROR (Status)) {
    Status = ParseManFile (File, Command, Sections, HelpText, HelpSize);
  }
  File->Close (File);
  return Status;
}

EFI_STATUS
ShellProcessManFile (const CHAR16 *ManFileName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText)
{
  if (ManFileName == nullptr || Command == nullptr || HelpText == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16    *Text   = nullptr;
  UINTN      Size   = 0;
  EFI_STATUS Status = SearchManPage (ManFileName, Command, Sections, &Text, &Size);
  if (EFI_ERROR (Status) || Text == nullptr) {
    FreePool (Text);
    *HelpText = nullptr;
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  *HelpText = Text;
  return EFI_SUCCESS;
}

// Console test application: the console logger in front of the console and a prompt loop that
// reads each line through the shell's standard input (the line editor), as the shell does.
// Lines it knows:
//   lines N [-b]        N numbered lines, paged with -b; then whether ExecutionBreak came
//   out FILE            coloured, positioned text through a console output on FILE
//   in FILE | ina FILE  the keys a console input on FILE gives (UCS-2, or ASCII bytes)
//   exit                ends the application
// Anything else is echoed after its length in brackets. Tab completes the names of the first file system's root.
#include "../ConsoleTestShell.h"

#include <ConsoleTestStrings.h>
#include <Guid/FileInfo.h>
#include <Protocol/SimpleFileSystem.h>
#include <hii/HiiLib.h>
#include <shell/app/ConsoleLogger.h>
#include <shell/app/ConsoleOnFile.h>
#include <shell/app/LineEditor.h>
#include <shell/app/ShellArguments.h>
#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellInfo.h>
#include <shell/lib/ShellLib.h>
#include <support/base/BaseLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "ShellConsoleApp";

namespace {

constexpr EFI_GUID kStringsGuid = { 0x2B7D4E61, 0x90C3, 0x4A58, { 0x8F, 0x1D, 0x63, 0xE2, 0x0B, 0x97, 0xC4, 0x5A } };
constexpr UINTN    kLineSize    = 4000;   // bytes, as the shell's prompt loop reads
constexpr UINTN    kMaxFiles    = 32;

EFI_FILE_PROTOCOL *
OpenRoot ()
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_FILE_PROTOCOL               *Root       = nullptr;
  if (Count == 0 ||
      EFI_ERROR (gBS->HandleProtocol (Handles[0], &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem)) ||
      EFI_ERROR (FileSystem->OpenVolume (FileSystem, &Root))) {
    Root = nullptr;
  }
  FreePool (Handles);
  return Root;
}

// The root directory's names, for Tab completion.
UINTN
ReadRootNames (EFI_FILE_PROTOCOL *Root, CONSOLE_TEST_FILE *Files, CHAR16 (*Names)[64])
{
  UINTN Count = 0;
  if (Root == nullptr) {
    return 0;
  }
  UINT64 Buffer[(SIZE_OF_EFI_FILE_INFO + 512) / sizeof (UINT64)];
  Root->SetPosition (Root, 0);
  while (Count < kMaxFiles) {
    UINTN Size = sizeof (Buffer);
    if (EFI_ERROR (Root->Read (Root, &Size, Buffer)) || Size == 0) {
      break;
    }
    EFI_FILE_INFO *Info = (EFI_FILE_INFO *)Buffer;
    if (EFI_ERROR (StrCpyS (Names[Count], 64, Info->FileName))) {
      continue;
    }
    Files[Count].Name      = Names[Count];
    Files[Count].Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
    Count++;
  }
  return Count;
}

// As a command prints: one line at a time, stopping at a break (Ctrl+C, or Q at a page break).
// The break test also lets the firmware take the keys typed meanwhile (Ctrl+S among them).
VOID
PrintLines (UINTN Count, BOOLEAN Paged)
{
  ShellInfoObject.PageBreakEnabled = Paged;
  BOOLEAN Break = FALSE;
  for (UINTN Number = 1; Number <= Count && !Break; Number++) {
    ShellLibPrintFormat (-1, -1, u"line %d\r\n", (INT32)Number);
    Break = ShellLibGetExecutionBreak ();
  }
  ShellInfoObject.PageBreakEnabled = FALSE;
  // The prompt loop would now let output through again.
  ShellInfoObject.ConsoleInfo->Enabled = TRUE;
  ShellLibPrintFormat (-1, -1, u"%s\r\n", Break ? u"break" : u"no break");
}

EFI_FILE_PROTOCOL *
OpenFile (EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, UINT64 Mode)
{
  EFI_FILE_PROTOCOL *File = nullptr;
  if (Root == nullptr || EFI_ERROR (Root->Open (Root, &File, (CHAR16 *)Name, Mode, 0))) {
    ShellLibPrintFormat (-1, -1, u"cannot open %s\r\n", Name);
    return nullptr;
  }
  return File;
}

// Console output on a file: the text arrives, its colours and cursor moves do not.
VOID
OutputToFile (EFI_FILE_PROTOCOL *Root, const CHAR16 *Name)
{
  EFI_FILE_PROTOCOL *File = OpenFile (Root, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
  if (File == nullptr) {
    return;
  }
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Saved  = gST->ConOut;
  EFI_HANDLE                       Handle = nullptr;
  ShellConOutOnFile               *ConOut = ShellCreateConOutOnFile (File, &Handle, Saved);
  if (ConOut != nullptr) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = &ConOut->Protocol;
    gST->ConOut                          = Out;
    ShellLibPrintFormat (-1, -1, u"%Hbright%N and %Eyellow%N\r\n");
    Out->SetCursorPosition (Out, 10, 3);
    Out->ClearScreen (Out);
    ShellLibPrintFormat (5, 5, u"placed\r\n");
    gST->ConOut = Saved;
    ShellCloseConOutOnFile (ConOut);
  }
  File->Close (File);
  ShellLibPrintFormat (-1, -1, u"%s\r\n", ConOut != nullptr ? u"written" : u"no console on the file");
}

// Console input on a file: every key it gives, as hexadecimal.
VOID
InputFromFile (EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, BOOLEAN Ascii)
{
  EFI_FILE_PROTOCOL *File = OpenFile (Root, Name, EFI_FILE_MODE_READ);
  if (File == nullptr) {
    return;
  }
  EFI_FILE_PROTOCOL *Reader = Ascii ? ShellCreateWrappedFile (File) : File;
  if (Reader == nullptr) {
    File->Close (File);
    return;
  }
  ShellAsciiInput = Ascii;
  EFI_HANDLE        Handle = nullptr;
  ShellConInOnFile *ConIn  = ShellCreateConInOnFile (Reader, &Handle);
  ShellLibPrintFormat (-1, -1, u"keys:");
  for (UINTN Guard = 0; ConIn != nullptr && Guard < 256; Guard++) {
    UINTN Index = 0;
    gBS->WaitForEvent (1, &ConIn->Protocol.WaitForKey, &Index);
    EFI_INPUT_KEY Key    = {};
    EFI_STATUS    Status = ConIn->Protocol.ReadKeyStroke (&ConIn->Protocol, &Key);
    if (EFI_ERROR (Status)) {
      ShellLibPrintFormat (-1, -1, u" %r", Status);
      break;
    }
    ShellLibPrintFormat (-1, -1, u" %04x", (UINT32)Key.UnicodeChar);
  }
  ShellLibPrintFormat (-1, -1, u"\r\n");
  ShellCloseConInOnFile (ConIn);
  ShellAsciiInput = FALSE;
  Reader->Close (Reader);   // the wrapper closes the file with it
}

// One command line; FALSE for exit.
BOOLEAN
RunLine (EFI_FILE_PROTOCOL *Root, const CHAR16 *Line)
{
  CHAR16   **Argv = nullptr;
  UINTN      Argc = 0;
  EFI_STATUS Status = ShellSplitArguments (Line, TRUE, &Argv, &Argc);
  BOOLEAN    Go     = TRUE;
  if (EFI_ERROR (Status) || Argc == 0) {
    // nothing to do
  } else if (StrCmp (Argv[0], u"exit") == 0) {
    Go = FALSE;
  } else if (StrCmp (Argv[0], u"lines") == 0 && Argc >= 2) {
    PrintLines (StrDecimalToUintn (Argv[1]), Argc >= 3 && StrCmp (Argv[2], u"-b") == 0);
  } else if (StrCmp (Argv[0], u"out") == 0 && Argc == 2) {
    OutputToFile (Root, Argv[1]);
  } else if ((StrCmp (Argv[0], u"in") == 0 || StrCmp (Argv[0], u"ina") == 0) && Argc == 2) {
    InputFromFile (Root, Argv[1], Argv[0][2] == u'a');
  } else {
    ShellLibPrintFormat (-1, -1, u"[%d] %s\r\n", (INT32)StrLen (Line), Line);
  }
  EFI_SHELL_PARAMETERS_PROTOCOL Record = { Argv, Argc, nullptr, nullptr, nullptr };
  CHAR16                      **Saved  = nullptr;
  UINTN                         Count  = 0;
  ShellRestoreArguments (&Record, &Saved, &Count);
  return Go;
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status = HiiLibInitialize ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ShellInfoObject.ShellHiiHandle = HiiAddPackageList (&kStringsGuid, nullptr, ConsoleTestStrings);
  if (ShellInfoObject.ShellHiiHandle == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_FILE_PROTOCOL *Root = OpenRoot ();
  CONSOLE_TEST_FILE  Files[kMaxFiles];
  CHAR16             Names[kMaxFiles][64];
  UINTN              FileCount = ReadRootNames (Root, Files, Names);
  Status = ConsoleTestShellStart (u"FS0:\\", Files, FileCount);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Status = ConsoleLoggerInstall (ShellInfoObject.ScrollbackScreens, ImageHandle, &ShellInfoObject.ConsoleInfo);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (EFI_ERROR (ShellRegisterKeyNotifications (TRUE, TRUE))) {
    ShellLibPrintFormat (-1, -1, u"No SimpleTextInputEx was found. CTRL-based features are not usable.\r\n");
  }

  CHAR16 *Line = (CHAR16 *)AllocateZeroPool (kLineSize + sizeof (CHAR16));
  for (BOOLEAN Go = Line != nullptr; Go;) {
    ShellInfoObject.ConsoleInfo->Enabled    = TRUE;
    ShellInfoObject.ConsoleInfo->RowCounter = 0;
    ShellLibPrintFormat (-1, -1, u"%EShell> %N");
    UINTN Size = kLineSize;
    Status     = ShellStdInFile.Read (&ShellStdInFile, &Size, Line);
    if (EFI_ERROR (Status)) {
      break;
    }
    Line[Size / sizeof (CHAR16)] = 0;
    gBS->CheckEvent (ShellInfoObject.NewEfiShellProtocol->ExecutionBreak);   // Ctrl+C while typing
    Go = RunLine (Root, Line);
  }
  FreePool (Line);

  ShellUnregisterKeyNotifications ();
  ShellLineEditorFreeHistory ();
  ConsoleLoggerUninstall (ShellInfoObject.ConsoleInfo);
  ShellInfoObject.ConsoleInfo = nullptr;
  ConsoleTestShellStop ();
  HiiRemovePackageList (ShellInfoObject.ShellHiiHandle);
  if (Root != nullptr) {
    Root->Close (Root);
  }
  return EFI_SUCCESS;
}

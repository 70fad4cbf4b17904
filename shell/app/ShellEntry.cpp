// The shell's entry: builds the running shell (console logger, parameters and shell protocols,
// switches, banner, mappings, variables, key notifications), runs a start file or startup.nsh,
// reads and runs one line per pass of the prompt loop, and undoes it all at exit.
#include "shell/app/ShellEntry.h"

#include <ShellStrings.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleTextInEx.h>
#include <Protocol/UnicodeCollation.h>
#include <hii/HiiLib.h>
#include <shell/app/ConsoleLogger.h>
#include <shell/app/ConsoleOnFile.h>
#include <shell/app/LineEditor.h>
#include <shell/app/ShellArguments.h>
#include <shell/app/ShellCommandLine.h>
#include <shell/app/ShellEnvVar.h>
#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocol.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/cmdlib/ShellMapList.h>
#include <shell/lib/ShellLib.h>
#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/FileHandleLib.h>
#include <support/PrintLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// This GUID is the identity under which ShellImageEntry registers the string package; the handle
// that comes back is what the ShellLibPrintHii calls here take their texts from.
constexpr EFI_GUID kShellPackageListGuid = { 0x7C04A583, 0x9E3E, 0x4F1C,
                                             { 0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1 } };

struct SwitchName {
  const CHAR16 *Name;
  UINT16        Flag;
};

// ReadSwitches compares a whole argument with these names, ignoring case, and ORs the flag of the
// match into StartFlags, so switches may come in any order and repeat without effect.
constexpr SwitchName kSwitches[] = {
  { u"-startup", SHELL_START_STARTUP },         { u"-nostartup", SHELL_START_NO_STARTUP },
  { u"-noconsoleout", SHELL_START_NO_CONSOLE_OUT }, { u"-noconsolein", SHELL_START_NO_CONSOLE_IN },
  { u"-nointerrupt", SHELL_START_NO_INTERRUPT }, { u"-nomap", SHELL_START_NO_MAP },
  { u"-noversion", SHELL_START_NO_VERSION },     { u"-nonest", SHELL_START_NO_NEST },
  { u"-delay", SHELL_START_DELAY },              { u"-exit", SHELL_START_EXIT },
};

EFI_HANDLE        mConInHandle;
// The console input that was in place before "-noconsolein" replaced it. Both saved values are
// meaningful only while mNulConIn is not NULL, which is also how the teardown knows that there is
// something to put back.
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *mSavedConIn;
EFI_HANDLE        mSavedConInHandle;
ShellConInOnFile *mNulConIn;
CHAR16          **mArgv;
UINTN             mArgc;

BOOLEAN
HasFlag (UINT16 Flag)
{
  return (ShellInfoObject.ShellInitSettings.StartFlags & Flag) != 0;
}

// The CRC32 of a UEFI table header is calculated with the CRC field itself at zero. This has to
// run after each change of gST, here after ConIn and ConsoleInHandle are swapped and after they
// are restored, or the table no longer matches its checksum.
VOID
RecomputeCrc ()
{
  gST->Hdr.CRC32 = 0;
  gBS->CalculateCrc32 (gST, gST->Hdr.HeaderSize, &gST->Hdr.CRC32);
}

// Appends Text to the pool string *Out, quoted when it holds a blank.
BOOLEAN
AppendArgument (CHAR16 **Out, const CHAR16 *Text, BOOLEAN Separate)
{
  // The splitter took the quotes off, and the joined text is split again when it runs as a command
  // line. An argument such as my file.nsh therefore gets its quotes back, or it would arrive as
  // two arguments.
  BOOLEAN Quote = StrStr (Text, u" ") != NULL;
  CHAR16 *New   = EfiLibCatFormat (NULL, u"%s%s%s%s%s", *Out != NULL ? *Out : u"", Separate ? u" " : u"",
                                   Quote ? u"\"" : u"", Text, Quote ? u"\"" : u"");
  // On failure *Out is left as it was and still belongs to the caller; the old string is freed
  // only once the new one exists, because the new one is built from it.
  if (New == NULL) {
    return FALSE;
  }
  if (*Out != NULL) {
    FreePool (*Out);
  }
  *Out = New;
  return TRUE;
}

// Turns the split load options into StartFlags, StartDelay, StartFile and FileOptions. Needs the
// record from InstallParameters. An error makes ShellImageEntry skip the start file and the
// prompt; strings already stored in the settings are freed in its teardown.
EFI_STATUS
ReadSwitches ()
{
  ShellInitSettingsRecord &Settings = ShellInfoObject.ShellInitSettings;
  Settings.StartFlags               = 0;
  Settings.StartDelay               = 5;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
  for (UINTN Index = 0; Index < Parameters->Argc; Index++) {
    const CHAR16 *Argument = Parameters->Argv[Index];
    BOOLEAN       Known    = FALSE;
    for (const SwitchName &Switch : kSwitches) {
      if (ShellNamesEqualNoCase (Argument, Switch.Name)) {
        Settings.StartFlags |= Switch.Flag;
        Known = TRUE;
        // The delay value is the following argument, with or without a leading colon: "-delay 3"
        // and "-delay :3" both give 3. When that argument does not convert to a number, the
        // default of 5 stays and the argument is not consumed, so the next pass treats it as a
        // switch or a start file.
        if (Switch.Flag == SHELL_START_DELAY && Index + 1 < Parameters->Argc) {
          const CHAR16 *Value = Parameters->Argv[Index + 1];
          if (*Value == u':') {
            Value++;
          }
          UINT64 Delay = 0;
          if (!EFI_ERROR (ShellLibStringToUint64 (Value, &Delay, FALSE, FALSE))) {
            Settings.StartDelay = (UINTN)Delay;
            Index++;
          }
        }
        break;
      }
    }
    if (Known) {
      continue;
    }
    // An unknown argument with a dash is refused only up to the start file. What follows the start
    // file is never tested here, since those arguments belong to the file.
    if (Argument[0] == u'-') {
      ShellLibPrintHii (-1, -1, NULL, STR_SHELL_BAD_ARGUMENT, ShellInfoObject.ShellHiiHandle, Argument);
      return EFI_INVALID_PARAMETER;
    }
    // This test comes after the switch lookup, so a switch is honoured even as the very first
    // argument; only a first argument that is no switch is skipped as the name.
    if (Index == 0) {
      continue;   // the image's own name
    }
    if (!AppendArgument (&Settings.StartFile, Argument, FALSE)) {
      return EFI_OUT_OF_RESOURCES;
    }
    // A start file replaces startup.nsh. RunStart looks at "-startup" first, however, and with
    // that switch goes for the script and leaves the start file alone.
    Settings.StartFlags |= SHELL_START_NO_STARTUP;
    // Everything left is taken over unread. For "shell.efi -nomap test.nsh -exit" StartFile is
    // "test.nsh" and FileOptions is "-exit", and the shell's own exit flag stays clear. The first
    // option is added without a leading blank because FileOptions is still NULL then.
    for (Index++; Index < Parameters->Argc; Index++) {
      if (!AppendArgument (&Settings.FileOptions, Parameters->Argv[Index], Settings.FileOptions != NULL)) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
    break;
  }
  return EFI_SUCCESS;
}

// The parameters record of the shell's own image: its load options split, the shell's standard
// files (a root instance) or the caller's.
EFI_STATUS
InstallParameters (EFI_HANDLE ImageHandle)
{
  // A parameters record already on the image's own handle means that another shell started this
  // one. Its absence makes this the root instance, which decides below where the standard files
  // come from and at exit whether "cwd" is cleared.
  EFI_SHELL_PARAMETERS_PROTOCOL *Previous = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Previous, ImageHandle,
                                    NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Previous == NULL) {
    ShellInfoObject.IsRootInstance = TRUE;
  } else {
    ShellInfoObject.PreviousParameters = Previous;
  }
  auto *Record = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *> (AllocateZeroPool (sizeof (EFI_SHELL_PARAMETERS_PROTOCOL)));
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  if (Record == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  ASSERT_EFI_ERROR (Status);
  if (!EFI_ERROR (Status) && Loaded->LoadOptions != NULL && Loaded->LoadOptionsSize >= sizeof (CHAR16)) {
    // LoadOptionsSize counts bytes and the options need not end in a terminator. The zeroed buffer
    // has room for one character more, which guarantees one. With a size of 11 bytes, 5 characters
    // are copied and the odd byte is dropped.
    UINTN   Chars   = Loaded->LoadOptionsSize / sizeof (CHAR16);
    CHAR16 *Options = static_cast<CHAR16 *> (AllocateZeroPool ((Chars + 1) * sizeof (CHAR16)));
    if (Options == NULL) {
      FreePool (Record);
      return EFI_OUT_OF_RESOURCES;
    }
    CopyMem (Options, Loaded->LoadOptions, Chars * sizeof (CHAR16));
    // The status is not looked at: with an unclosed quote, the shell starts with the arguments cut
    // up to that point.
    ShellSplitArguments (Options, TRUE, &Record->Argv, &Record->Argc);
    FreePool (Options);
  }
  mArgv = Record->Argv;
  mArgc = Record->Argc;
  // Set before the record is installed, so that UninstallParameters finds and frees it even when
  // the installation fails.
  ShellInfoObject.NewShellParametersProtocol = Record;
  if (ShellInfoObject.IsRootInstance) {
    Record->StdIn  = &ShellStdInFile;
    Record->StdOut = &ShellStdOutFile;
    Record->StdErr = &ShellStdErrFile;
    return gBS->InstallProtocolInterface (&ImageHandle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, Record);
  }
  Record->StdIn  = Previous->StdIn;
  Record->StdOut = Previous->StdOut;
  Record->StdErr = Previous->StdErr;
  // The handle already carries this protocol, so the interface is exchanged and not added.
  // UninstallParameters makes the opposite exchange with PreviousParameters.
  return gBS->ReinstallProtocolInterface (ImageHandle, &gEfiShellParametersProtocolGuid, Previous, Record);
}

VOID
UninstallParameters (EFI_HANDLE ImageHandle)
{
  EFI_SHELL_PARAMETERS_PROTOCOL *Record = ShellInfoObject.NewShellParametersProtocol;
  if (Record == NULL) {
    return;
  }
  // The record is taken off the handle before it is freed; otherwise the handle would go on
  // offering a pointer to freed memory.
  if (ShellInfoObject.PreviousParameters != NULL) {
    gBS->ReinstallProtocolInterface (ImageHandle, &gEfiShellParametersProtocolGuid, Record,
                                     ShellInfoObject.PreviousParameters);
  } else {
    gBS->UninstallProtocolInterface (ImageHandle, &gEfiShellParametersProtocolGuid, Record);
  }
  // An empty saved pair turns ShellRestoreArguments into a plain release: it frees the record's
  // Argv and puts NULL and 0 in its place.
  CHAR16 **SavedArgv = NULL;
  UINTN    SavedArgc = 0;
  ShellRestoreArguments (Record, &SavedArgv, &SavedArgc);
  FreePool (Record);
  ShellInfoObject.NewShellParametersProtocol = NULL;
}

// Keeps copies of the device path of the volume the shell was loaded from and of its file path
// there. FindStartupScript uses them to look beside the image. Both are optional, and the teardown
// frees those that were made.
VOID
CopyImagePaths (EFI_HANDLE ImageHandle)
{
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    return;
  }
  EFI_DEVICE_PATH_PROTOCOL *Device = NULL;
  if (!EFI_ERROR (gBS->HandleProtocol (Loaded->DeviceHandle, &gEfiDevicePathProtocolGuid, (VOID **)&Device))) {
    ShellInfoObject.ImageDevicePath = DuplicateDevicePath (Device);
  }
  if (Loaded->FilePath != NULL) {
    ShellInfoObject.ImageFilePath = DuplicateDevicePath (Loaded->FilePath);
  }
}

VOID
PrintBanner ()
{
  const EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
  ShellLibPrintHii (0, gST->ConOut->Mode->CursorRow, NULL, STR_SHELL_BANNER_TITLE, ShellInfoObject.ShellHiiHandle, u"Interactive",
                    (INT32)Shell->MajorVersion, (INT32)Shell->MinorVersion);
  ShellLibPrintHii (-1, -1, NULL, STR_SHELL_BANNER_LINE, ShellInfoObject.ShellHiiHandle, u"Corvel");
  // The table revision holds the major number in its upper 16 bits and the minor one in its lower
  // 16 bits: 0x00020046 gives 2 and 70.
  ShellLibPrintHii (-1, -1, NULL, STR_SHELL_BANNER_UEFI, ShellInfoObject.ShellHiiHandle,
                    (INT32)(gST->Hdr.Revision >> 16), (INT32)(gST->Hdr.Revision & 0xFFFF),
                    gST->FirmwareVendor != NULL ? gST->FirmwareVendor : u"", (UINT32)gST->FirmwareRevision);
}

// Sets the variables that describe this shell and the firmware. Needs the shell protocol for its
// version numbers. Only the last assignment decides the result; an error there keeps RunStart and
// the prompt from running.
EFI_STATUS
SetVariables ()
{
  if (mProfileList != NULL) {
    ShellInternalSetEnv (u"profiles", mProfileList, TRUE);
  }
  CHAR16 Text[50];
  UnicodeFormatPrint (Text, sizeof (Text), u"%d", (INT32)SHELL_SUPPORT_LEVEL);
  ShellInternalSetEnv (u"uefishellsupport", Text, TRUE);
  UnicodeFormatPrint (Text, sizeof (Text), u"%d.%d", (INT32)ShellInfoObject.NewEfiShellProtocol->MajorVersion,
                 (INT32)ShellInfoObject.NewEfiShellProtocol->MinorVersion);
  ShellInternalSetEnv (u"uefishellversion", Text, TRUE);
  // "lasterror" reads 0x0 before the first command (a nested shell keeps the one it finds).
  if (EfiShellGetEnv (u"lasterror") == NULL) {
    ShellSetLastError (0);
  }
  UnicodeFormatPrint (Text, sizeof (Text), u"%d.%d", (INT32)(gST->Hdr.Revision >> 16), (INT32)(gST->Hdr.Revision & 0xFFFF));
  return ShellInternalSetEnv (u"uefiversion", Text, TRUE);
}

// The countdown; FALSE when Escape skipped startup.nsh.
BOOLEAN
Countdown ()
{
  gST->ConOut->EnableCursor (gST->ConOut, FALSE);
  // Starts as an error so that the loop is entered; it turns to success with the first key read,
  // which ends the wait early. With "-noconsolein" no key is read and the full delay passes.
  EFI_STATUS    KeyStatus = EFI_UNSUPPORTED;
  EFI_INPUT_KEY Key       = {};
  for (UINTN Delay = ShellInfoObject.ShellInitSettings.StartDelay; Delay != 0 && EFI_ERROR (KeyStatus); Delay--) {
    // Printing at column 0 of the current row makes each number replace the one before it. A delay
    // of 5 shows 5, 4, 3, 2 and 1, each for one second (Stall counts microseconds).
    ShellLibPrintHii (0, gST->ConOut->Mode->CursorRow, NULL, STR_SHELL_COUNTDOWN, ShellInfoObject.ShellHiiHandle, (INT32)Delay);
    gBS->Stall (1000000);
    if (!HasFlag (SHELL_START_NO_CONSOLE_IN)) {
      KeyStatus = gST->ConIn->ReadKeyStroke (gST->ConIn, &Key);
    }
  }
  ShellLibPrintHii (-1, -1, NULL, STR_SHELL_CRLF, ShellInfoObject.ShellHiiHandle);
  gST->ConOut->EnableCursor (gST->ConOut, TRUE);
  // Any key cuts the wait short, but only Escape, which has a scan code and no character, gives
  // FALSE. After another key, or none, the script runs.
  return !(!EFI_ERROR (KeyStatus) && Key.UnicodeChar == 0 && Key.ScanCode == SCAN_ESC);
}

// Looks for startup.nsh first in the folder of the shell's image and then on the search path.
// Needs the mappings to exist and CopyImagePaths to have run. It also sets "homefilesystem" on the
// way, whether or not a script is found. The caller frees the result.
CHAR16 *
FindStartupScript ()
{
  CHAR16 *Found = NULL;
  if (ShellInfoObject.ImageDevicePath != NULL) {
    // The lookup gets the address of a local pointer, which it may move along the path.
    // ImageDevicePath itself has to keep the start of the pool block for the FreePool at exit.
    EFI_DEVICE_PATH_PROTOCOL *Device = ShellInfoObject.ImageDevicePath;
    const CHAR16             *Names  = EfiShellGetMapFromDevicePath (&Device);
    if (Names != NULL) {
      UINTN   Length = 0;
      // Mapping names come as one list with semicolons between them; only the first is used. From
      // "fs0:;hd0b:" Length becomes 4 and Home "fs0:".
      while (Names[Length] != 0 && Names[Length] != u';') {
        Length++;
      }
      CHAR16 *Home = static_cast<CHAR16 *> (AllocateZeroPool ((Length + 1) * sizeof (CHAR16)));
      if (Home != NULL) {
        CopyMem (Home, Names, Length * sizeof (CHAR16));
        ShellInternalSetEnv (u"homefilesystem", Home, TRUE);
        const CHAR16 *FilePath = ShellInfoObject.ImageFilePath != NULL &&
                                     DevicePathType (ShellInfoObject.ImageFilePath) == MEDIA_DEVICE_PATH &&
                                     DevicePathSubType (ShellInfoObject.ImageFilePath) == MEDIA_FILEPATH_DP
                                   ? reinterpret_cast<const FILEPATH_DEVICE_PATH *> (ShellInfoObject.ImageFilePath)->PathName
                                   : u"";
        CHAR16 *Path = EfiLibCatFormat (NULL, u"%s%s", Home, FilePath);
        FreePool (Home);
        if (Path != NULL) {
          // Cuts off the image's file name. With "fs0:" and "\efi\shell.efi" the script looked for
          // is "fs0:\efi\startup.nsh"; a backslash is put in only when the remaining path does not
          // end with one.
          PathCutLastItem (Path);
          CHAR16 *Candidate = EfiLibCatFormat (NULL, u"%s%sstartup.nsh", Path,
                                               StrLen (Path) != 0 && Path[StrLen (Path) - 1] == u'\\' ? u"" : u"\\");
          FreePool (Path);
          if (Candidate != NULL && !EFI_ERROR (ShellLibIsFile (Candidate))) {
            Found = Candidate;
          } else if (Candidate != NULL) {
            FreePool (Candidate);
          }
        }
      }
    }
  }
  if (Found == NULL) {
    Found = ShellLibFindFileOnPath (u"startup.nsh");
  }
  return Found;
}

// Runs at most one thing: the start file, or else startup.nsh. "-startup" overrides both a start
// file and "-nostartup". Finding no script, or having it skipped by Escape, counts as success, so
// that the prompt still comes.
EFI_STATUS
RunStart ()
{
  ShellInitSettingsRecord &Settings = ShellInfoObject.ShellInitSettings;
  if (!HasFlag (SHELL_START_STARTUP)) {
    if (Settings.StartFile != NULL) {
      CHAR16 *Line = EfiLibCatFormat (NULL, u"%s%s%s", Settings.StartFile, Settings.FileOptions != NULL ? u" " : u"",
                                      Settings.FileOptions != NULL ? Settings.FileOptions : u"");
      if (Line == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      // Stays 0 when the start file is a script or the line a pipeline, because
      // ShellRunCommandLine fills it only for built-in commands and applications.
      UINT64     ExitStatus = 0;
      EFI_STATUS Status     = ShellRunCommandLine (Line, &ExitStatus);
      FreePool (Line);
      // The start file's own exit request and code stand; otherwise "-exit" makes one.
      if (HasFlag (SHELL_START_EXIT) && !ShellCmdGetExit ()) {
        // ExitStatus becomes the exit code, which ShellImageEntry returns as the result of the
        // whole image.
        ShellCmdRegisterExit (EfiShellBatchIsActive (), ExitStatus);
      }
      return Status;
    }
    if (HasFlag (SHELL_START_NO_STARTUP)) {
      return EFI_SUCCESS;
    }
  }
  // The countdown gives a chance to skip a start-up script: without one there is nothing to wait for.
  CHAR16 *Script = FindStartupScript ();
  if (Script == NULL) {
    return EFI_SUCCESS;
  }
  if (!Countdown ()) {
    FreePool (Script);
    return EFI_SUCCESS;
  }
  CHAR16 *Full = ShellLibFullyQualifyPath (Script);
  // When the path cannot be made a full one, the script runs under the name that was found. The
  // same string serves as its command line, from which its arguments, beginning with %0, are
  // taken.
  const CHAR16 *Path = Full != NULL ? Full : Script;
  EFI_STATUS Status = ShellRunScriptFile (Path, Path, ShellInfoObject.NewShellParametersProtocol);
  if (Full != NULL) {
    FreePool (Full);
  }
  FreePool (Script);
  return Status;
}

VOID
PromptLoop ()
{
  for (;;) {
    ShellCmdFreeBufferList (&ShellInfoObject.PendingFreeList);
    ShellInfoObject.PageBreakEnabled = FALSE;
    if (ShellInfoObject.ConsoleInfo != NULL) {
      ShellInfoObject.ConsoleInfo->Enabled    = TRUE;
      ShellInfoObject.ConsoleInfo->RowCounter = 0;
    }
    // These values hold when QueryMode fails. They then give a line of at most 2000 characters,
    // 4000 bytes, in a buffer of 4002.
    UINTN Columns = 80;
    UINTN Rows    = 25;
    gST->ConOut->QueryMode (gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows);
    UINTN   Size = Columns * Rows * sizeof (CHAR16);
    CHAR16 *Line = static_cast<CHAR16 *> (AllocateZeroPool (Size + sizeof (CHAR16)));
    if (Line != NULL) {
      LIST_ENTRY Saved;
      // Gives this pass a pending-free list of its own; ShellPendingFreeRestore frees what the
      // line put on it. Saved is a list head on the stack that nodes may be linked to, so each
      // save needs its restore before the block ends.
      ShellPendingFreeSave (&Saved);
      gST->ConOut->SetCursorPosition (gST->ConOut, 0, gST->ConOut->Mode->CursorRow);
      ShellPrintPrompt ();
      EFI_FILE_PROTOCOL *StdIn  = ShellInfoObject.NewShellParametersProtocol->StdIn;
      EFI_STATUS         Status = ShellInfoObject.NewEfiShellProtocol->ReadFile (StdIn, &Size, Line);
      if (!EFI_ERROR (Status)) {
        // CheckEvent clears the event when it is signalled. A break pressed while the line was
        // being typed is used up here and does not stop the command that is about to run.
        gBS->CheckEvent (ShellInfoObject.NewEfiShellProtocol->ExecutionBreak);
        // Size now holds the bytes read. Even a completely filled line leaves its terminator
        // within the buffer, thanks to the extra character allocated above.
        Line[Size / sizeof (CHAR16)] = 0;
        ShellRunCommandLine (Line, NULL);
      }
      ShellPendingFreeRestore (&Saved);
      FreePool (Line);
    }
    // A script-only request with no script left is withdrawn so that it cannot turn off a later exit.
    if (ShellCmdGetExit () && ShellCmdGetScriptExit ()) {
      // The same call makes a request when none stands and withdraws one that does, hence the test
      // of ShellCmdGetExit before it. It has to come before the check below, or the end of a
      // script would also end the prompt loop.
      ShellCmdRegisterExit (FALSE, 0);
    }
    if (ShellCmdGetExit ()) {
      break;
    }
  }
}

}  // namespace

// Status gates the steps: after a failure the later blocks are skipped and control drops to the
// common teardown, which tests what was really set up. Only a failing ClearScreen returns earlier,
// when there is nothing but the libraries to undo.
EFI_STATUS EFIAPI
ShellImageEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  EFI_STATUS Status = ShellLibraryConstructorList (ImageHandle, SystemTable);
  if (EFI_ERROR (Status) && Status != EFI_DEVICE_ERROR) {
    // A failing group is not fatal: the shell goes on starting without it.
    DEBUG ((DEBUG_WARN, "Shell: a command group did not start: %r\n", Status));
  }
  Status = gST->ConOut->ClearScreen (gST->ConOut);
  if (EFI_ERROR (Status)) {
    ShellLibraryDestructorList (ImageHandle, SystemTable);
    return Status;
  }
  ShellInfoObject.EditInsertMode    = TRUE;
  ShellInfoObject.PageBreakEnabled  = FALSE;
  ShellInfoObject.ScrollbackScreens = 3;
  // The list heads have to be valid before anything can fail, because the teardown walks the
  // pending-free list and checks SplitList on every path that reaches it.
  InitializeListHead (&ShellInfoObject.PendingFreeList.Link);
  InitializeListHead (&ShellInfoObject.HistoryList.Link);
  InitializeListHead (&ShellInfoObject.SplitList);
  InitializeListHead (&ShellInfoObject.OldShellList.Link);
  // Firmware arms a watchdog before it starts a boot option. A timeout of 0 turns it off;
  // otherwise the machine would be reset while the shell waits at its prompt.
  gBS->SetWatchdogTimer (0, 0, 0, NULL);

  BOOLEAN ProtocolInstalled = FALSE;
  Status = ConsoleLoggerInstall (ShellInfoObject.ScrollbackScreens, ImageHandle, &ShellInfoObject.ConsoleInfo);
  if (!EFI_ERROR (Status)) {
    gST->ConOut->EnableCursor (gST->ConOut, TRUE);
    // Must come before the first ShellLibPrintHii call, since all messages, those of ReadSwitches
    // included, are looked up through this handle.
    ShellInfoObject.ShellHiiHandle = HiiAddPackageList (&kShellPackageListGuid, ImageHandle, ShellStrings);
    if (ShellInfoObject.ShellHiiHandle == NULL) {
      Status = EFI_NOT_STARTED;
    }
  }
  if (!EFI_ERROR (Status)) {
    Status = InstallParameters (ImageHandle);
    ASSERT_EFI_ERROR (Status);
  }
  if (!EFI_ERROR (Status)) {
    Status            = ShellInitializeProtocol ();
    // Kept apart because Status is overwritten by later steps, while the teardown must know
    // whether the protocol itself came up.
    ProtocolInstalled = !EFI_ERROR (Status);
    ASSERT_EFI_ERROR (Status);
  }
  if (!EFI_ERROR (Status)) {
    // From here on, the shell protocol's Execute can run a command line inside this shell.
    gShellCommandLineRunner = ShellRunCommandLineForExecute;
    ShellLibReinitialize ();
    ShellCmdLibInitialize ();
    ShellEnvCacheInitialize ();
    ShellEnvListLoad (&ShellEnvCache);
    EFI_UNICODE_COLLATION_PROTOCOL *Collation = NULL;
    // The lookup serves as a check: one of the two collation protocols has to be present, and
    // without either the shell goes straight to the teardown.
    Status = gBS->LocateProtocol (&gEfiUnicodeCollation2ProtocolGuid, NULL, (VOID **)&Collation);
    if (EFI_ERROR (Status)) {
      Status = gBS->LocateProtocol (&gEfiUnicodeCollationProtocolGuid, NULL, (VOID **)&Collation);
    }
  }
  if (!EFI_ERROR (Status)) {
    Status = ReadSwitches ();
  }
  if (!EFI_ERROR (Status)) {
    if (HasFlag (SHELL_START_NO_INTERRUPT)) {
      // Overrides a "-delay" value. With 0 the loop in Countdown makes no pass and reads no key,
      // so startup.nsh cannot be skipped.
      ShellInfoObject.ShellInitSettings.StartDelay = 0;
    }
    // Comes before everything that needs mapping names: the "map" command below and the search for
    // startup.nsh in RunStart.
    ShellCmdCreateInitialMappings ();
    ShellInternalSetEnv (u"nonesting", HasFlag (SHELL_START_NO_NEST) ? u"True" : u"False", TRUE);
    CopyImagePaths (ImageHandle);
    if (!HasFlag (SHELL_START_NO_VERSION)) {
      PrintBanner ();
    }
    // The mapping table is shown by the "map" command once it is there.
    if (!HasFlag (SHELL_START_NO_MAP) && ShellCmdIsOnCommandList (u"map")) {
      ShellRunCommandLine (u"map", NULL);
    }
    const LIST_ENTRY *Aliases = ShellCmdGetAliasList ();
    for (const LIST_ENTRY *Link = Aliases->ForwardLink; Link != Aliases; Link = Link->ForwardLink) {
      const auto *Alias = BASE_CR (Link, ShellAliasEntry, Link);
      // Turns the command library's own list into shell aliases, the kind ShellExpandCommandLine
      // looks up, before the first start file or script can use them.
      ShellInternalSetAlias (Alias->CommandString, Alias->Alias, TRUE);
    }
    Status = SetVariables ();
  }
  if (!EFI_ERROR (Status)) {
    BOOLEAN Interrupt = !HasFlag (SHELL_START_NO_INTERRUPT);
    BOOLEAN Hold      = !HasFlag (SHELL_START_NO_CONSOLE_IN);
    if ((Interrupt || Hold) && EFI_ERROR (ShellRegisterKeyNotifications (Interrupt, Hold))) {
      // Missing key notifications cost only the break and hold keys, so the shell reports it and
      // carries on.
      ShellLibPrintHii (-1, -1, NULL, STR_SHELL_NO_TEXT_IN_EX, ShellInfoObject.ShellHiiHandle);
    }
    if (HasFlag (SHELL_START_NO_CONSOLE_IN)) {
      mNulConIn = ShellCreateConInOnFile (&ShellNulFile, &mConInHandle);
      if (mNulConIn != NULL) {
        // The swap follows the key registration, which thus still sees the real console. When the
        // replacement could not be created, the real input stays in place.
        mSavedConIn       = gST->ConIn;
        mSavedConInHandle = gST->ConsoleInHandle;
        gST->ConIn           = &mNulConIn->Protocol;
        gST->ConsoleInHandle = mConInHandle;
        RecomputeCrc ();
      }
    }
    Status = RunStart ();
    // A request to end a script, left with no script running, would only turn a later exit off.
    if (ShellCmdGetExit () && ShellCmdGetScriptExit () && !HasFlag (SHELL_START_EXIT)) {
      ShellCmdRegisterExit (FALSE, 0);
    }
    if (!HasFlag (SHELL_START_EXIT) && !ShellCmdGetExit () && !EFI_ERROR (Status) &&
        !HasFlag (SHELL_START_NO_CONSOLE_IN)) {
      // Reached only when the start succeeded, no exit is requested and there is a console to read
      // from. The loop leaves Status alone, so without an exit code the result is that of the
      // start.
      PromptLoop ();
    }
  }

  // Teardown, in reverse.
  if (mNulConIn != NULL) {
    ShellCloseConInOnFile (mNulConIn);
    gST->ConIn           = mSavedConIn;
    gST->ConsoleInHandle = mSavedConInHandle;
    RecomputeCrc ();
    mNulConIn = NULL;
  }
  if (ShellInfoObject.ImageDevicePath != NULL) {
    FreePool (ShellInfoObject.ImageDevicePath);
  }
  if (ShellInfoObject.ImageFilePath != NULL) {
    FreePool (ShellInfoObject.ImageFilePath);
  }
  UninstallParameters (ImageHandle);
  if (ProtocolInstalled) {
    if (ShellInfoObject.IsRootInstance) {
      // Done while the shell protocol is still up. A nested shell leaves "cwd" alone, because the
      // shell that started it goes on using it.
      ShellInternalSetEnv (u"cwd", NULL, TRUE);
    }
    ShellCleanUpProtocol (&mShellProtocol);
  }
  ShellUnregisterKeyNotifications ();
  ShellCmdFreeBufferList (&ShellInfoObject.PendingFreeList);
  ASSERT (IsListEmpty (&ShellInfoObject.SplitList));
  ShellInitSettingsRecord &Settings = ShellInfoObject.ShellInitSettings;
  if (Settings.StartFile != NULL) {
    FreePool (Settings.StartFile);
  }
  if (Settings.FileOptions != NULL) {
    FreePool (Settings.FileOptions);
  }
  if (ShellInfoObject.ShellHiiHandle != NULL) {
    HiiRemovePackageList (ShellInfoObject.ShellHiiHandle);
  }
  ShellLineEditorFreeHistory ();
  if (ShellInfoObject.ConsoleInfo != NULL) {
    // The logger goes this late so that output from the steps above still passes through it.
    ConsoleLoggerUninstall (ShellInfoObject.ConsoleInfo);
    ShellInfoObject.ConsoleInfo = NULL;
  }
  ShellEnvListFree (&ShellEnvCache);
  // Read before the libraries are taken down, while the command library still holds the request
  // and its code. A requested exit takes precedence over Status.
  EFI_STATUS Result = ShellCmdGetExit () ? (EFI_STATUS)ShellCmdGetExitCode () : Status;
  ShellLibraryDestructorList (ImageHandle, SystemTable);
  return Result;
}

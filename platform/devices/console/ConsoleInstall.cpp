// The console's handles, the system table's console fields, and the hooks that read input and
// give the terminal back.
#include "devices/console/ConsoleImpl.h"
#include "devices/drivers/PlatformDrivers.h"
#include "devices/console/TerminalIo.h"
#include "core/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include "devices/console/ConsoleOptions.h"

namespace hostfw {

namespace {

#pragma pack(push, 1)
struct CONSOLE_DEVICE_PATH {
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

static_assert (sizeof (CONSOLE_DEVICE_PATH) == 24);

constexpr CONSOLE_DEVICE_PATH
ConsoleDevicePath (const EFI_GUID &Guid)
{
  return { { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } }, Guid },
           { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 } } };
}

CONSOLE_DEVICE_PATH mConsoleInPath;
CONSOLE_DEVICE_PATH mConsoleOutPath;
CONSOLE_DEVICE_PATH mStandardErrorPath;

// The terminal that mouse reports are asked of: output and input both on a terminal; or -1.
int mPointerTerminalFd = -1;

// Hooks of an earlier machine (when the core keeps them across a restart) see a newer
// generation and do nothing.
UINT64 mGeneration = 0;

void
InstallHandles ()
{
  EFI_BOOT_SERVICES *Services = BootServices ();
  EFI_SYSTEM_TABLE  *Table    = SystemTable ();
  if (Services == nullptr || Table == nullptr) {
    return;
  }
  mConsoleInPath     = ConsoleDevicePath (gHostFwConsoleInDeviceGuid);
  mConsoleOutPath    = ConsoleDevicePath (gHostFwConsoleOutDeviceGuid);
  mStandardErrorPath = ConsoleDevicePath (gHostFwStandardErrorDeviceGuid);

  EFI_HANDLE In = nullptr, Out = nullptr, Error = nullptr;
  EFI_STATUS Status = Services->InstallMultipleProtocolInterfaces (
    &In, &gEfiDevicePathProtocolGuid, &mConsoleInPath, &gEfiSimpleTextInProtocolGuid, ConsoleInProtocol (),
    &gEfiSimpleTextInputExProtocolGuid, ConsoleInExProtocol (), nullptr);
  if (!EFI_ERROR (Status)) {
    Status = Services->InstallMultipleProtocolInterfaces (&Out, &gEfiDevicePathProtocolGuid, &mConsoleOutPath,
                                                          &gEfiSimpleTextOutProtocolGuid, ConsoleOutProtocol (),
                                                          nullptr);
  }
  if (!EFI_ERROR (Status)) {
    Status = Services->InstallMultipleProtocolInterfaces (&Error, &gEfiDevicePathProtocolGuid,
                                                          &mStandardErrorPath, &gEfiSimpleTextOutProtocolGuid,
                                                          ConsoleErrorProtocol (), nullptr);
  }
  if (EFI_ERROR (Status)) {
    DebugLog ("console: installing the console handles failed (0x%llx)", (unsigned long long)Status);
    return;
  }
  PlatformDriverManage (gConsoleDriver, In, &gEfiDevicePathProtocolGuid, "Console input");
  PlatformDriverManage (gConsoleDriver, Out, &gEfiDevicePathProtocolGuid, "Console output");
  PlatformDriverManage (gConsoleDriver, Error, &gEfiDevicePathProtocolGuid, "Standard error");
  Table->ConsoleInHandle     = In;
  Table->ConIn               = ConsoleInProtocol ();
  Table->ConsoleOutHandle    = Out;
  Table->ConOut              = ConsoleOutProtocol ();
  Table->StandardErrorHandle = Error;
  Table->StdErr              = ConsoleErrorProtocol ();
  UpdateTableCrcs ();
}

// Leaves the input nobody read in a memory file that stays open across exec, for the restarted
// machine (on a plain exit the file just goes with the process).
void
HandOverInput ()
{
  unsetenv (kConsoleInputEnvironment);
  std::string Bytes = ConsoleInputRemaining ();
  int         Fd    = memfd_create ("hostfw-console-input", 0);
  if (Fd < 0 || !ConsoleWriteAll (Fd, Bytes.data (), Bytes.size ())) {
    DebugLog ("console: cannot keep the unread input for the next boot");
    if (Fd >= 0) {
      close (Fd);
    }
    return;
  }
  setenv (kConsoleInputEnvironment, std::to_string (Fd).c_str (), 1);
}

// The input a previous run handed over; FALSE when there is none (the first boot).
bool
TakeHandedOverInput (std::string *Bytes)
{
  const char *Value = getenv (kConsoleInputEnvironment);
  if (Value == nullptr) {
    return false;
  }
  std::string Text = Value;
  unsetenv (kConsoleInputEnvironment);
  if (Text.empty () || Text.find_first_not_of ("0123456789") != std::string::npos || Text.size () > 9) {
    return false;
  }
  int Fd = std::stoi (Text);
  Bytes->clear ();
  char  Buffer[4096];
  off_t Offset = 0;
  for (;;) {
    ssize_t Size = pread (Fd, Buffer, sizeof (Buffer), Offset);
    if (Size <= 0) {
      break;
    }
    Bytes->append (Buffer, (size_t)Size);
    Offset += Size;
  }
  close (Fd);
  return true;
}

// The console of a machine: fresh device state, handles and hooks over the open descriptors.
void
StartMachineConsole (bool HandOver)
{
  UINT64 Generation = ++mGeneration;
  ConsoleOutputStart ();
  EFI_STATUS Status = ConsoleInputStart ();
  if (EFI_ERROR (Status)) {
    DebugLog ("console: creating the key events failed (0x%llx)", (unsigned long long)Status);
  }
  InstallHandles ();
  RegisterPollHook ([Generation] { return Generation == mGeneration && ConsoleInputPoll (); });
  RegisterExitHook ([Generation, HandOver] {
    if (Generation == mGeneration) {
      ConsoleFinish ();
      if (HandOver) {
        HandOverInput ();
      }
    }
  });
}

void
OpenConsole (const CONSOLE_CONFIG &Config)
{
  ConsoleTerminalRestore ();   // an earlier console's terminal, if any
  ConsoleInputOpen (Config);
  ConsoleOutputOpen (Config);
  if (Config.HandleSignals) {
    ConsoleTerminalInstallSignals ();
  }
  if (Config.InputTerminal && Config.InputFd >= 0) {
    ConsoleTerminalEnterRaw (Config.InputFd);
  }
  mPointerTerminalFd = (Config.InputTerminal && Config.InputFd >= 0 && Config.OutputTerminal) ? Config.OutputFd : -1;
}

// Scripted keys: a regular file of at most this much.
constexpr size_t kMaxKeysFileSize = 16 << 20;

bool
ReadKeysFile (const std::string &Path, std::string *Keys, std::string *Error)
{
  std::vector<uint8_t> Bytes;
  if (RegularFileRead (Path, kMaxKeysFileSize, &Bytes, Error) != RegularFileResult::Read) {
    return false;
  }
  Keys->assign (Bytes.begin (), Bytes.end ());
  return true;
}

// --mode COLSxROWS, each of up to five digits, at least 20x5 and at most the largest console.
bool
ApplyMode (const std::string &Value, Options &Opts, std::string &Error)
{
  auto Number = [] (const std::string &Digits, UINTN &Number) {
    if (Digits.empty () || Digits.size () > 5 || Digits.find_first_not_of ("0123456789") != std::string::npos) {
      return false;
    }
    Number = (UINTN)std::strtoul (Digits.c_str (), nullptr, 10);
    return true;
  };
  size_t Cross   = Value.find ('x');
  UINTN  Columns = 0, Rows = 0;
  if (Cross == std::string::npos || !Number (Value.substr (0, Cross), Columns) ||
      !Number (Value.substr (Cross + 1), Rows) || Columns < 20 || Rows < 5 || Columns > kConsoleMaxColumns ||
      Rows > kConsoleMaxRows) {
    Error = "--mode takes COLSxROWS (at least 20x5), not '" + Value + "'";
    return false;
  }
  Opts.Device<ConsoleOptions> ().Columns = Columns;
  Opts.Device<ConsoleOptions> ().Rows    = Rows;
  return true;
}

}  // namespace

void
ConsoleInstallWith (const CONSOLE_CONFIG &Config)
{
  OpenConsole (Config);
  StartMachineConsole (Config.HandOverInput);
}

void
ConsoleFinish ()
{
  ConsoleOutputFinish ();
  ConsoleTerminalRestore ();
}

void
ConsoleSetPointerSink (const CONSOLE_POINTER_SINK *Sink)
{
  ConsoleInputSetPointerSink (Sink);
  if (Sink != nullptr && mPointerTerminalFd >= 0) {
    ConsoleTerminalEnableMouse (mPointerTerminalFd);
  }
}

bool
ConsolePoll ()
{
  return ConsoleInputPoll ();
}

// The descriptors are opened by the first machine; a restarted machine keeps the terminal,
// the rest of the key script and the text copies, and gets a new screen and new handles.
void
ConsoleInstall ()
{
  static bool Opened = false;
  if (!Opened) {
    const ConsoleOptions &Opts = MachineOptions ().Device<ConsoleOptions> ();
    CONSOLE_CONFIG        Config;
    // After a restart the rest of the key script is part of the handed-over input.
    bool Restarted = TakeHandedOverInput (&Config.ScriptedKeys);
    std::string KeysError;
    if (!Restarted && !Opts.KeysFile.empty () && !ReadKeysFile (Opts.KeysFile, &Config.ScriptedKeys, &KeysError)) {
      fprintf (stderr, "hostfw: --keys %s\n", KeysError.c_str ());
      MachineExit (ExitUsage);
    }
    Config.InputFd        = STDIN_FILENO;
    Config.InputTerminal  = isatty (STDIN_FILENO) != 0;
    Config.OutputFd       = STDOUT_FILENO;
    Config.OutputTerminal = isatty (STDOUT_FILENO) != 0;
    Config.ErrorFd        = STDERR_FILENO;
    UINTN TerminalColumns = 0, TerminalRows = 0;
    if (Config.OutputTerminal) {
      ConsoleTerminalSize (STDOUT_FILENO, &TerminalColumns, &TerminalRows);
    }
    Config.Columns         = Opts.Columns != 0 ? Opts.Columns : (TerminalColumns != 0 ? TerminalColumns : 80);
    Config.Rows            = Opts.Rows != 0 ? Opts.Rows : (TerminalRows != 0 ? TerminalRows : 25);
    Config.TerminalColumns = TerminalColumns;
    Config.TerminalRows    = TerminalRows;
    Config.ScreenFile      = Opts.ScreenFile;
    Config.HandleSignals   = true;
    Config.HandOverInput   = true;
    OpenConsole (Config);
    Opened = true;
  }
  StartMachineConsole (true);
}

const PLATFORM_DRIVER gConsoleDriver = {
  .ImageName = "ConsoleDriver", .DriverName = u"Hosted Console Driver", .BusDriver = false, .Stoppable = false };

HOSTFW_DEVICE (mConsole) = DEVICE {
  .Name    = "console",
  .Order   = DEVICE_ORDER_CONSOLE,
  .Install = ConsoleInstall,
  .Drivers = { &gConsoleDriver },
  .Options = {
    { "--screen", "FILE", "write the text of the final screen to FILE",
      [] (const std::string &Value, Options &Opts, std::string &) { Opts.Device<ConsoleOptions> ().ScreenFile = Value; return true; } },
    { "--keys", "FILE", "scripted key strokes",
      [] (const std::string &Value, Options &Opts, std::string &) { Opts.Device<ConsoleOptions> ().KeysFile = Value; return true; } },
    { "--mode", "COLSxROWS", "the console size (default: the terminal's, else 80x25)", ApplyMode },
  },
};

}  // namespace hostfw

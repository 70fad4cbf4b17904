// hostfw's console: simple text input (and its extended form) from the terminal, a pipe or a key
// script, and simple text output on a virtual screen drawn on the terminal, or copied as text
// lines to a pipe. ConsoleInstall () sets it up from the machine's options; tests describe the
// descriptors themselves with ConsoleInstallWith ().
#pragma once

#include "devices/Devices.h"
#include "devices/console/PointerReport.h"

#include <Protocol/SimpleTextInEx.h>
#include <Protocol/SimpleTextOut.h>

#include <string>
#include <vector>

namespace hostfw {

// Vendor hardware nodes of the console's device paths: VenHw(<guid>)/End on each handle.
inline EFI_GUID gHostFwConsoleInDeviceGuid     = { 0xD92D3384, 0xBC2E, 0x471B, { 0x85, 0x4F, 0x7E, 0x6E, 0x19, 0xC4, 0xE2, 0xB8 } };
inline EFI_GUID gHostFwConsoleOutDeviceGuid    = { 0x4577BB53, 0xAE47, 0x403A, { 0xBB, 0xEF, 0xD0, 0x75, 0x11, 0x14, 0xEB, 0x3E } };
inline EFI_GUID gHostFwStandardErrorDeviceGuid = { 0x1D550E85, 0x022B, 0x4E19, { 0xA0, 0x16, 0xFA, 0xA2, 0xD3, 0x67, 0x45, 0xC9 } };

// Where the console's keys come from and its text goes.
struct CONSOLE_CONFIG {
  std::string ScriptedKeys;             // key bytes taken before InputFd's (--keys)
  int         InputFd        = -1;      // -1: no further keys
  bool        InputTerminal  = false;   // InputFd is a terminal: raw mode
  int         OutputFd       = -1;      // console out; -1: the screen only
  bool        OutputTerminal = false;   // draw with ANSI sequences instead of writing text lines
  int         ErrorFd        = -1;      // standard error's text lines when not drawing
  UINTN       Columns        = 80;      // the console's size, its largest mode
  UINTN       Rows           = 25;
  UINTN       TerminalColumns = 0;      // the drawing area; 0: the console's size
  UINTN       TerminalRows    = 0;
  std::string ScreenFile;               // the final screen, written at exit (--screen)
  bool        HandleSignals  = false;   // restore the terminal on SIGINT, SIGTERM, SIGHUP
  bool        HandOverInput  = false;   // at exit, leave unread input for a restarted hostfw
};

// A restarted hostfw (the machine's reset runs the program again) finds the input its
// predecessor had not read in the memory file this variable names, instead of the key script.
constexpr const char *kConsoleInputEnvironment = "HOSTFW_CONSOLE_INPUT";

// The largest console hostfw offers in each direction; a larger --mode is cut to it.
constexpr UINTN kConsoleMaxColumns = 1000;
constexpr UINTN kConsoleMaxRows    = 1000;

// Installs the console for Config, forgetting any earlier console (its keys and text copies).
void ConsoleInstallWith (const CONSOLE_CONFIG &Config);
// Installs the console from the machine's options (--keys, --screen, --mode), its three handles
// managed by gConsoleDriver.
void ConsoleInstall ();
extern const PLATFORM_DRIVER gConsoleDriver;

// ConOut's screen as text, one string per row, trailing blanks cut (what --screen writes).
std::vector<std::string> ConsoleScreenRows ();

// What the exit hooks do: write the started text lines and the screen file, give back the
// terminal. Tests call it to see the final output.
void ConsoleFinish ();

// The pointer device (devices/pointer/) takes the pointer reports of the input stream.
struct CONSOLE_POINTER_SINK {
  void (*Report) (const CONSOLE_POINTER_REPORT &Report);
  // Reports not yet taken: the key script's next keys wait until they are.
  bool (*Pending) ();
  // An image checked or waited for the key event.
  void (*KeyWait) ();
};

// Hands the input's pointer reports to Sink (nullptr: they are dropped). On a terminal, asks it
// to send its mouse reports; the terminal is set back when hostfw ends.
void ConsoleSetPointerSink (const CONSOLE_POINTER_SINK *Sink);

// The text size of the console's current mode.
void ConsoleTextSize (UINTN *Columns, UINTN *Rows);

// The key strokes images have read so far (the boot manager path sees whether a round of it
// was interactive).
UINT64 ConsoleKeysTaken ();

// One round of the input poll hook: reads what is there, decodes keys, queues notifications.
// FALSE once input has ended and every byte is decoded.
bool ConsolePoll ();

}  // namespace hostfw

// The terminal under hostfw's console: raw mode, its restoration on every way out, its size.
#pragma once

#include <Uefi.h>

#include <cstddef>
#include <string>

namespace hostfw {

// Writes all Size bytes to Fd, retrying after interruptions; FALSE when the descriptor fails.
bool ConsoleWriteAll (int Fd, const void *Data, size_t Size);

// Raw mode on the terminal at Fd: no echo, no line editing, no signals from keys, no CR/LF
// translation of input, reads return what is there. The previous settings are kept for
// ConsoleTerminalRestore. FALSE when Fd is not a terminal.
bool ConsoleTerminalEnterRaw (int Fd);

// The text written to OutputFd when the terminal is given back (attributes reset, cursor shown
// below the console). Kept in a static buffer, so that a signal handler can write it.
void ConsoleTerminalSetRestoreText (int OutputFd, const std::string &Text);

// Asks the terminal at OutputFd for its mouse reports (buttons and drags, SGR form); the restore
// turns them off again.
void ConsoleTerminalEnableMouse (int OutputFd);

// Restores the saved settings, turns mouse reports off and writes the restore text, once; callable from a signal
// handler, an exit hook and atexit alike.
void ConsoleTerminalRestore ();

// SIGINT, SIGTERM and SIGHUP restore the terminal, then end the process by the same signal
// (a signal ignored at start stays ignored); SIGWINCH notes a change of size.
void ConsoleTerminalInstallSignals ();

// TRUE once after each change of the terminal's size.
bool ConsoleTerminalResized ();

// The terminal's size in characters; FALSE when Fd is no terminal or does not know its size.
bool ConsoleTerminalSize (int Fd, UINTN *Columns, UINTN *Rows);

}  // namespace hostfw

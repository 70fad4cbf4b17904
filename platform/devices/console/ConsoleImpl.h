// The console's parts, shared between its files only.
#pragma once

#include "devices/console/Console.h"
#include "devices/console/Screen.h"

namespace hostfw {

// ---- ConOut.cpp: text output ---------------------------------------------------------------

// The output descriptors, drawing and text copies; kept across machine restarts.
void ConsoleOutputOpen (const CONSOLE_CONFIG &Config);
// A new screen for a new machine: mode of the console's size, cleared, default attribute.
void ConsoleOutputStart ();
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConsoleOutProtocol ();
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConsoleErrorProtocol ();
const ConsoleScreen &ConsoleOutputScreen ();
// Writes started text lines and the screen file.
void ConsoleOutputFinish ();

// ---- ConIn.cpp: text input -----------------------------------------------------------------

// The key sources and the key queue; kept across machine restarts.
void ConsoleInputOpen (const CONSOLE_CONFIG &Config);
// Protocol records, events and notifications for a new machine.
EFI_STATUS ConsoleInputStart ();
EFI_SIMPLE_TEXT_INPUT_PROTOCOL    *ConsoleInProtocol ();
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ConsoleInExProtocol ();
bool ConsoleInputPoll ();
void ConsoleInputSetPointerSink (const CONSOLE_POINTER_SINK *Sink);
// The input the image has not read: bytes of queued keys, undecoded bytes, the script's rest.
std::string ConsoleInputRemaining ();

}  // namespace hostfw

// Routines shared by the machine's own parts (Log, Machine, Mmio, SystemTable, Image*); the rest
// of hostfw uses Core.h only.
#pragma once

#include "Core.h"

#include <cstdint>
#include <string>

namespace hostfw {

// Log.cpp: the debug-log sink of --debug-log ("-" or empty: standard error).
void LogOpen (const std::string &Path);
void LogClose ();
// At exit: true (after a line on standard error) when some output could not be written.
bool LogReportLostOutput ();
void LogFlush ();
bool ExitThrows ();
// A fatal report naming ImageName instead of the running image (faults, DeadLoop of a handle).
[[noreturn]] void FatalNamed (const std::string &ImageName, const std::string &Text);
// The report line itself, written without exiting and without allocating (the fault handler
// calls it, and exits on its own).
void FatalReport (const char *ImageName, const char *Text);

// Machine.cpp
void RunExitHooks ();
// A cold, warm or platform reset without --no-reboot: hostfw starts again from the beginning.
[[noreturn]] void MachineRestart ();

// Mmio.cpp: forgets every device model (a machine torn down).
void MmioTeardown ();

// Image*.cpp, without allocating (for the fault handler): the name of the image whose code
// contains Pc, also of one already unloaded (a call into unloaded code), else nullptr; and the
// name of an image handle, else nullptr.
const char *ImageNameOfCode (uintptr_t Pc, bool *Unloaded);
const char *ImageNameOf (EFI_HANDLE Image);

}  // namespace hostfw

// Shared between Event.cpp, Clock.cpp and Misc.cpp: poll hooks, timer deadlines, the watchdog.
#pragma once

#include "Core.h"

namespace hostfw {

// The timer tick in 100 ns units: a zero relative or periodic trigger time means one tick.
constexpr UINT64 kTimerTick = 100000;

// Runs every poll hook once (not re-entered); true when any of them may still produce input.
bool RunPollHooks ();

// Changes whenever an event is signalled, so a sleeping clock can wake early.
UINT64 SignalGeneration ();

// The earliest deadline of an armed event timer, with the watchdog's when IncludeWatchdog.
bool NextTimerDeadline (bool IncludeWatchdog, UINT64 *Deadline);

// Lets time pass towards Deadline like ClockAdvanceTo, but the real clock may return early
// once an event was signalled. True when a poll hook may still produce input.
bool ClockAdvance (UINT64 Deadline);
bool ClockIsVirtual ();

// The watchdog (Misc.cpp): its deadline while armed; a fatal report once Now passed it.
bool WatchdogDeadline (UINT64 *Deadline);
void WatchdogCheck (UINT64 Now);
// Disarms the watchdog and restarts the monotonic count, for a fresh machine.
void MiscReset ();

}  // namespace hostfw

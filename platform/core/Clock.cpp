// The machine's clock: real (monotonic host time) or virtual (moves only when firmware waits).
#include "EventInternal.h"

#include <time.h>

namespace hostfw {
namespace {

constexpr UINT64 kRealSleepStep = 10000;   // 1 ms: poll hooks run at least this often

ClockMode mClockMode   = ClockMode::Real;
UINT64    mVirtualNow  = 0;
UINT64    mRealOrigin  = 0;
bool      mRealStarted = false;

UINT64 HostMonotonic ()
{
  struct timespec Now;
  clock_gettime (CLOCK_MONOTONIC, &Now);
  return (UINT64)Now.tv_sec * 10000000ULL + (UINT64)Now.tv_nsec / 100;
}

// nanosleep writes the unslept rest back into Interval, so an interrupted sleep resumes with what
// is left. 10000 units become 0 s and 1000000 ns.
void SleepFor (UINT64 Units)
{
  struct timespec Interval = { (time_t)(Units / 10000000ULL), (long)(Units % 10000000ULL) * 100 };
  while (nanosleep (&Interval, &Interval) != 0) {
  }
}

}  // namespace

void ClockInitialize (ClockMode Mode)
{
  mClockMode   = Mode;
  mVirtualNow  = 0;
  mRealOrigin  = HostMonotonic ();
  mRealStarted = true;
}

bool ClockIsVirtual ()
{
  return mClockMode == ClockMode::Virtual;
}

UINT64 ClockNow ()
{
  if (mClockMode == ClockMode::Virtual) {
    return mVirtualNow;
  }
  if (!mRealStarted) {
    mRealOrigin  = HostMonotonic ();
    mRealStarted = true;
  }
  return HostMonotonic () - mRealOrigin;
}

// Returns whether a poll hook may still bring input. In real mode it can return before Deadline,
// as soon as the signal generation differs from the one on entry, so a caller that needs the full
// time has to check ClockNow.
bool ClockAdvance (UINT64 Deadline)
{
  if (mClockMode == ClockMode::Virtual) {
    // A deadline already passed leaves the virtual time as it is, so it never runs backwards.
    if (Deadline > mVirtualNow) {
      mVirtualNow = Deadline;
    }
    return RunPollHooks ();
  }
  UINT64 Generation = SignalGeneration ();
  for (;;) {
    bool   Live = RunPollHooks ();
    UINT64 Now  = ClockNow ();
    if (Now >= Deadline || SignalGeneration () != Generation) {
      return Live;
    }
    SleepFor (Deadline - Now < kRealSleepStep ? Deadline - Now : kRealSleepStep);
  }
}

// Repeats because a signal ends ClockAdvance early. Poll hooks run once even when Deadline has
// passed.
void ClockAdvanceTo (UINT64 Deadline)
{
  do {
    ClockAdvance (Deadline);
  } while (ClockNow () < Deadline);
}

}  // namespace hostfw

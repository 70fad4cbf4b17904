// Events, timers and task priority levels. No threads: timers are checked whenever firmware
// calls a service that may let time pass, and notifications run when the TPL drops below
// theirs, highest TPL first and in signalling order within a TPL.
//
// An EFI_EVENT is a number that is never reused, looked up in the registry before use: a closed
// or made-up event gets EFI_INVALID_PARAMETER, never a dereference.
#include "EventInternal.h"

#include <Guid/EventGroup.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

namespace hostfw {
namespace {

// Event N gets this base plus 16 * N, so the first handle is 0x00000E7E00000010. Ids only grow,
// which makes the handle order of the registry the order of creation.
constexpr UINT64 kEventHandleBase = 0x00000E7E00000000ULL;
constexpr UINT64 kRealWaitStep    = 100000;           // 10 ms between checks of the waited events
constexpr UINT64 kIdleLimit       = 6000000000ULL;    // 10 minutes without possible input
// Bits a plain event type may combine. The two EVT_SIGNAL_* group types carry bits outside this
// mask, so CreateEventRecord compares them as whole values before it applies the mask.
constexpr UINT32 kEventTypeBits   = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;

// One event. For an EVT_NOTIFY_SIGNAL event, Signaled and Queued are set together and cleared
// together at dispatch; an EVT_NOTIFY_WAIT event can be queued without being signalled, because
// its function is what decides.
struct EventRecord {
  UINT32           Type;
  EFI_TPL          NotifyTpl;
  EFI_EVENT_NOTIFY NotifyFunction;
  VOID            *NotifyContext;
  bool             HasGroup;
  EFI_GUID         Group;
  bool             Signaled;
  bool             Queued;
  bool             TimerArmed;
  // Absolute clock time in 100 ns units; it means something only while TimerArmed is set.
  UINT64           Deadline;
  UINT64           Period;        // 0: a one-shot timer
  UINT64           ArmSequence;   // orders timers that expire together
};

struct EventState {
  std::map<EFI_EVENT, std::unique_ptr<EventRecord>> Events;   // by handle = by creation
  // One queue per TPL. They hold handles, not record pointers, so that an entry is looked up again
  // before its function is called.
  std::deque<EFI_EVENT>               Queue[TPL_HIGH_LEVEL + 1];
  EFI_TPL                             Tpl = TPL_APPLICATION;
  std::vector<std::function<bool ()>> Hooks;
  bool                                InHooks   = false;
  // Result of the last complete pass over the hooks; CoreWaitForEvent reads it to decide whether
  // waiting still makes sense.
  bool                                HooksLive = false;
  UINT64                              ArmSequence = 0;
  UINT64                              EarliestDeadline = MAX_UINT64;   // at or below every armed timer's
};

EventState *mEvents           = nullptr;
UINT64      mNextEventId      = 1;   // never restarts: events of an earlier machine stay invalid
UINT64      mSignalGeneration = 0;

// Creates the state on first use, so a call made after EventTeardown finds an empty registry at
// TPL_APPLICATION rather than a null pointer.
EventState &State ()
{
  if (mEvents == nullptr) {
    mEvents = new EventState ();
  }
  return *mEvents;
}

// The record stays at its address until the event is closed or the state is torn down. Code that
// has let notifications run must call this again before it touches the record.
EventRecord *Find (EFI_EVENT Event)
{
  EventState &S = State ();
  auto It = S.Events.find (Event);
  return It == S.Events.end () ? nullptr : It->second.get ();
}

bool SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

// Tests before adding, because the sum itself would wrap: MAX_UINT64 - 5 plus 10 gives MAX_UINT64,
// not 4.
UINT64 SaturatingAdd (UINT64 A, UINT64 B)
{
  return A > MAX_UINT64 - B ? MAX_UINT64 : A + B;
}

// Keeps an event in its queue at most once. CoreCloseEvent relies on Queued and NotifyTpl to find
// that entry again.
void QueueNotification (EFI_EVENT Handle, EventRecord &Event)
{
  if (!Event.Queued) {
    State ().Queue[Event.NotifyTpl].push_back (Handle);
    Event.Queued = true;
  }
}

void SignalOne (EFI_EVENT Handle, EventRecord &Event)
{
  // Signals do not count up: two of them before the notification is dispatched lead to one call
  // and one step of the generation.
  if (Event.Signaled) {
    return;
  }
  Event.Signaled = true;
  mSignalGeneration++;
  if ((Event.Type & EVT_NOTIFY_SIGNAL) != 0) {
    QueueNotification (Handle, Event);
  }
}

// Only marks and queues. No notification runs inside the loop, so the registry cannot change under
// the iterator.
void SignalGroupMembers (const EFI_GUID &Group)
{
  for (auto &[Handle, Member] : State ().Events) {
    if (Member->HasGroup && SameGuid (Member->Group, Group)) {
      SignalOne (Handle, *Member);
    }
  }
}

// Signals Event, or every member of its group; the caller holds TPL_HIGH_LEVEL.
void SignalRecord (EFI_EVENT Handle, EventRecord &Event)
{
  // A member that is already signalled ends the call for its whole group. SignalEventGroup goes
  // past this test and looks at each member on its own.
  if (Event.Signaled) {
    return;
  }
  if (Event.HasGroup) {
    SignalGroupMembers (Event.Group);
  } else {
    SignalOne (Handle, Event);
  }
}

// Runs queued notifications above Tpl, highest first; each runs at its own TPL.
void DispatchAbove (EFI_TPL Tpl)
{
  EventState &S = State ();
  for (;;) {
    // The search restarts at the top for each notification, since the one that just ran may have
    // queued others. With Tpl at 8 and entries at 16 and 8, the one at 16 runs and the one at 8
    // stays queued.
    EFI_TPL Level = TPL_HIGH_LEVEL;
    while (Level > Tpl && S.Queue[Level].empty ()) {
      Level--;
    }
    if (Level <= Tpl) {
      break;
    }
    EFI_EVENT Handle = S.Queue[Level].front ();
    S.Queue[Level].pop_front ();
    EventRecord *Event = Find (Handle);
    if (Event == nullptr) {
      continue;
    }
    // The flags are cleared before the call, so the function can signal its own event again and
    // get a new queue entry. A wait event keeps Signaled, which CoreCheckEvent consumes.
    Event->Queued = false;
    if ((Event->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Event->Signaled = false;
    }
    // Copied out because the function may close its own event, which frees the record.
    EFI_EVENT_NOTIFY Function = Event->NotifyFunction;
    VOID            *Context  = Event->NotifyContext;
    // Set directly and not through CoreRaiseTpl: the level of the notification is often below the
    // current one, as when a restore comes down from TPL_HIGH_LEVEL.
    S.Tpl = Level;
    {
      ImageCallScope Scope ((const void *)Function);   // pool and misuse belong to its image
      Function (Handle, Context);
    }
    if (S.Tpl != Level) {
      Misuse ("the notification function of event %p returned at TPL %llu instead of %llu", Handle,
              (unsigned long long)S.Tpl, (unsigned long long)Level);
    }
  }
  // Only here does the TPL reach the level asked for, also when nothing was queued. CoreRestoreTpl
  // depends on this for the actual lowering.
  S.Tpl = Tpl;
}

// Signals the timers whose deadline passed, in deadline order; then checks the watchdog.
void FireTimers ()
{
  EventState &S = State ();
  UINT64 Now = ClockNow ();
  // Comes before the early return below, because EarliestDeadline covers event timers only and
  // would hide an expired watchdog.
  WatchdogCheck (Now);
  // Spares the scan of all events on most polls. A bound that is too low, left by a cancelled or
  // closed timer, costs one scan; one that is too high would make timers late.
  if (Now < S.EarliestDeadline) {
    return;
  }
  // Collected first and sorted by deadline, then by arming order; the registry alone would give
  // the order of creation.
  std::vector<std::pair<std::pair<UINT64, UINT64>, EFI_EVENT>> Expired;
  for (auto &[Handle, Event] : S.Events) {
    if (Event->TimerArmed && Event->Deadline <= Now) {
      Expired.push_back ({ { Event->Deadline, Event->ArmSequence }, Handle });
    }
  }
  std::sort (Expired.begin (), Expired.end ());
  for (auto &[Order, Handle] : Expired) {
    EventRecord *Event = Find (Handle);
    if (Event == nullptr) {
      continue;
    }
    if (Event->Period != 0) {
      // Periods that went by unnoticed collapse into one signal, and the next deadline keeps the
      // original rhythm. With deadline 100, period 30 and Now 175, Missed is 75 / 30 + 1 = 3 and
      // the new deadline is 190.
      UINT64 Missed = (Now - Event->Deadline) / Event->Period + 1;
      // The division tests for overflow without multiplying; a deadline past the range stays at
      // MAX_UINT64.
      Event->Deadline = Missed > (MAX_UINT64 - Event->Deadline) / Event->Period
                          ? MAX_UINT64
                          : Event->Deadline + Missed * Event->Period;
    } else {
      Event->TimerArmed = false;
    }
    SignalRecord (Handle, *Event);
  }
  // NextTimerDeadline writes its result only when a timer is armed, so MAX_UINT64 must be stored
  // first to stand for none.
  S.EarliestDeadline = MAX_UINT64;
  NextTimerDeadline (false, &S.EarliestDeadline);
}

// Timers are masked at TPL_HIGH_LEVEL, as the tick interrupt would be.
void FireTimersAndDispatch ()
{
  if (State ().Tpl >= TPL_HIGH_LEVEL) {
    return;
  }
  CoreRestoreTpl (CoreRaiseTpl (TPL_HIGH_LEVEL));   // the restore fires and dispatches
}

// Serves both create services. Every check comes before the allocation, so a refused call leaves
// *Event and the registry untouched.
EFI_STATUS CreateEventRecord (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                              const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event)
{
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_GUID *Group = EventGroup;
  // These two types are shorthand for membership of a predefined group, hence no second group may
  // be named with them.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    if (EventGroup != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    Group = Type == EVT_SIGNAL_EXIT_BOOT_SERVICES ? &gEfiEventExitBootServicesGuid
                                                  : &gEfiEventVirtualAddressChangeGuid;
  } else if ((Type & ~kEventTypeBits) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Type & EVT_NOTIFY_WAIT) != 0 && (Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0) {
    // TPL_HIGH_LEVEL is excluded because DispatchAbove runs only what lies above its target level,
    // while signalling itself happens at TPL_HIGH_LEVEL.
    if (NotifyFunction == nullptr || NotifyTpl < TPL_CALLBACK || NotifyTpl >= TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    // Without a notify bit the three arguments are ignored, whatever the caller passed, and fixed
    // values are stored instead.
    NotifyFunction = nullptr;
    NotifyTpl      = TPL_APPLICATION;
    NotifyContext  = nullptr;
  }

  auto Record = std::make_unique<EventRecord> ();
  Record->Type           = Type;
  Record->NotifyTpl      = NotifyTpl;
  Record->NotifyFunction = NotifyFunction;
  Record->NotifyContext  = const_cast<VOID *> (NotifyContext);
  Record->HasGroup       = Group != nullptr;
  Record->Group          = Group != nullptr ? *Group : EFI_GUID {};
  EFI_EVENT Handle = (EFI_EVENT)(UINTN)(kEventHandleBase + mNextEventId++ * 16);
  State ().Events.emplace (Handle, std::move (Record));
  *Event = Handle;
  return EFI_SUCCESS;
}

}  // namespace

// ---- Lifetime --------------------------------------------------------------------------------

void EventInitialize ()
{
  EventTeardown ();
  State ();
  MiscReset ();
}

// The id counter and the signal generation live outside the deleted state and carry on, so a
// handle kept from before does not match an event created later.
void EventTeardown ()
{
  delete mEvents;
  mEvents = nullptr;
  MiscReset ();
}

// ---- Task priority levels ------------------------------------------------------------------

EFI_TPL CurrentTpl ()
{
  return State ().Tpl;
}

// Raising runs nothing and fires no timer. A refused request returns the unchanged TPL, so that a
// caller's matching restore still names a valid level.
EFI_TPL EFIAPI CoreRaiseTpl (EFI_TPL NewTpl)
{
  EventState &S = State ();
  EFI_TPL Old = S.Tpl;
  if (NewTpl < Old || NewTpl > TPL_HIGH_LEVEL) {
    Misuse ("RaiseTPL (%llu) at TPL %llu: %s", (unsigned long long)NewTpl, (unsigned long long)Old,
            NewTpl < Old ? "below the current TPL" : "above TPL_HIGH_LEVEL");
    return Old;
  }
  S.Tpl = NewTpl;
  return Old;
}

// The point where pending work gets its turn. A restore to the current level is accepted too, and
// still fires timers and dispatches what lies above it.
VOID EFIAPI CoreRestoreTpl (EFI_TPL OldTpl)
{
  EventState &S = State ();
  if (OldTpl > S.Tpl || OldTpl < TPL_APPLICATION) {
    Misuse ("RestoreTPL (%llu) at TPL %llu: %s", (unsigned long long)OldTpl, (unsigned long long)S.Tpl,
            OldTpl > S.Tpl ? "above the current TPL" : "below TPL_APPLICATION");
    return;
  }
  // The TPL is still the old one here, so expired timers only queue their notifications; the
  // dispatch below then runs them in priority order along with those already waiting.
  if (OldTpl < TPL_HIGH_LEVEL) {
    FireTimers ();   // the tick would fire now that it is no longer masked
  }
  DispatchAbove (OldTpl);
}

// ---- Events ----------------------------------------------------------------------------------

EFI_STATUS EFIAPI CoreCreateEvent (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                   VOID *NotifyContext, EFI_EVENT *Event)
{
  return CreateEventRecord (Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI CoreCreateEventEx (UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                     const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event)
{
  return CreateEventRecord (Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, Event);
}

bool EventIsValid (EFI_EVENT Event)
{
  return Find (Event) != nullptr;
}

EFI_STATUS EFIAPI CoreCloseEvent (EFI_EVENT Event)
{
  EventState &S = State ();
  auto It = S.Events.find (Event);
  if (It == S.Events.end ()) {
    return EFI_INVALID_PARAMETER;
  }
  // A pending notification is dropped, not run. This has to come before the erase, which frees the
  // record that tells the queue.
  if (It->second->Queued) {
    std::deque<EFI_EVENT> &Queue = S.Queue[It->second->NotifyTpl];
    Queue.erase (std::remove (Queue.begin (), Queue.end (), Event), Queue.end ());
  }
  S.Events.erase (It);
  return EFI_SUCCESS;
}

// At TPL_HIGH_LEVEL the signal is only recorded; the restore runs the notification if its TPL is
// above the caller's. A caller at TPL_APPLICATION sees it done on return, one at the event's own
// TPL leaves it queued.
EFI_STATUS EFIAPI CoreSignalEvent (EFI_EVENT Event)
{
  EventRecord *Record = Find (Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
  SignalRecord (Event, *Record);
  CoreRestoreTpl (Old);
  return EFI_SUCCESS;
}

void SignalEventGroup (const EFI_GUID &Group)
{
  EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
  SignalGroupMembers (Group);
  CoreRestoreTpl (Old);
}

EFI_STATUS EFIAPI CoreCheckEvent (EFI_EVENT Event)
{
  EventRecord *Record = Find (Event);
  if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Gives hooks and due timers a chance to signal the event first. Notifications may run in here,
  // which is why the record is looked up again below.
  PollTimers ();

  // A wait event's notification decides whether it is signalled (it polls its device).
  EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
  Record = Find (Event);
  // The function runs in the restore below, and only if its TPL is above the caller's. Otherwise
  // it stays queued and this check reports EFI_NOT_READY.
  if (Record != nullptr && !Record->Signaled && (Record->Type & EVT_NOTIFY_WAIT) != 0) {
    QueueNotification (Event, *Record);
  }
  CoreRestoreTpl (Old);

  Record = Find (Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;   // closed by a notification meanwhile
  }
  if (Record->Signaled) {
    // A successful check uses up the signal: without a new one the next check gives EFI_NOT_READY.
    Record->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_STATUS EFIAPI CoreWaitForEvent (UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index)
{
  if (NumberOfEvents == 0 || Event == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EventState &S = State ();
  if (S.Tpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }

  UINT64 IdleSince = ClockNow ();
  for (;;) {
    // Events are tried in array order, so the lowest ready position wins. An invalid event ends
    // the wait as well, with its position in *Index and the error as the status.
    for (UINTN Position = 0; Position < NumberOfEvents; Position++) {
      EFI_STATUS Status = CoreCheckEvent (Event[Position]);
      if (Status != EFI_NOT_READY) {
        *Index = Position;
        return Status;
      }
    }

    // Nothing is ready. When no input can arrive, only a timer can still wake the image; the
    // watchdog does not count, and neither do timers that keep firing for long without effect.
    UINT64 Now = ClockNow ();
    if (S.HooksLive) {
      IdleSince = Now;
    }
    UINT64 Wake = 0;
    UINT64 Watchdog = 0;
    bool HasWake     = NextTimerDeadline (false, &Wake);
    bool HasWatchdog = WatchdogDeadline (&Watchdog);
    // A periodic timer of one second (10000000 units) that wakes nobody does not hold the machine
    // for ever: the wait ends once its next deadline lies more than 6000000000 units after
    // IdleSince.
    if (!S.HooksLive &&
        (!HasWake || Wake > SaturatingAdd (IdleSince, kIdleLimit) || (HasWatchdog && Wake >= Watchdog))) {
      DebugLog ("WaitForEvent: no input can arrive and no timer would end the wait; the machine stops");
      MachineExit (ExitSuccess);
    }

    UINT64 Next = 0;
    // This time the watchdog counts, so that time advances to its deadline and not beyond it.
    bool HasNext = NextTimerDeadline (true, &Next);
    if (ClockIsVirtual ()) {
      if (S.HooksLive) {
        // Input may come from outside in real time: do not spin through virtual time.
        struct timespec Pause = { 0, 1000000 };
        nanosleep (&Pause, nullptr);
      }
      // Virtual time jumps straight to the next deadline. The maximum keeps it from going
      // backwards when that deadline has already passed.
      ClockAdvance (HasNext ? std::max (Next, Now) : Now);
    } else {
      // Real time moves in steps of 10 ms at most, so the events are checked again regularly. At
      // Now 1000000, a deadline of 1040000 is the target itself, while one of 5000000 gives
      // 1100000.
      UINT64 Target = SaturatingAdd (Now, kRealWaitStep);
      ClockAdvance (HasNext ? std::min (Target, std::max (Next, Now)) : Target);
    }
  }
}

// ---- Timers ----------------------------------------------------------------------------------

EFI_STATUS EFIAPI CoreSetTimer (EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime)
{
  EventRecord *Record = Find (Event);
  // The unsigned cast lets one comparison refuse negative values along with those above
  // TimerRelative.
  if (Record == nullptr || (Record->Type & EVT_TIMER) == 0 || (UINT32)Type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Delay = TriggerTime == 0 ? kTimerTick : TriggerTime;
  switch (Type) {
    case TimerCancel:
      // A signal or queued notification from an earlier expiry stays. EarliestDeadline is not
      // raised either, since it may be lower than the true minimum.
      Record->TimerArmed = false;
      return EFI_SUCCESS;
    case TimerPeriodic:
      Record->Period = Delay;
      break;
    case TimerRelative:
      Record->Period = 0;
      break;
  }
  EventState &S = State ();
  // Setting an armed timer again replaces its deadline. A periodic one first expires a full period
  // from now.
  Record->Deadline    = SaturatingAdd (ClockNow (), Delay);
  Record->TimerArmed  = true;
  Record->ArmSequence = ++S.ArmSequence;
  S.EarliestDeadline  = std::min (S.EarliestDeadline, Record->Deadline);
  return EFI_SUCCESS;
}

bool NextTimerDeadline (bool IncludeWatchdog, UINT64 *Deadline)
{
  bool   Found    = false;
  UINT64 Earliest = MAX_UINT64;
  for (auto &[Handle, Event] : State ().Events) {
    // The comparison includes equality so that a timer whose deadline was capped at MAX_UINT64
    // still counts as found.
    if (Event->TimerArmed && Event->Deadline <= Earliest) {
      Earliest = Event->Deadline;
      Found    = true;
    }
  }
  UINT64 Watchdog = 0;
  if (IncludeWatchdog && WatchdogDeadline (&Watchdog) && Watchdog <= Earliest) {
    Earliest = Watchdog;
    Found    = true;
  }
  if (Found) {
    *Deadline = Earliest;
  }
  return Found;
}

// ---- Polling ---------------------------------------------------------------------------------

void RegisterPollHook (std::function<bool ()> Hook)
{
  // Calling an empty std::function would throw in the middle of a poll, so one is not stored.
  if (Hook) {
    State ().Hooks.push_back (std::move (Hook));
  }
}

bool RunPollHooks ()
{
  EventState &S = State ();
  // A hook that calls a polling service comes back here; it gets the answer of the last finished
  // pass instead of starting a recursion.
  if (S.InHooks) {
    return S.HooksLive;
  }
  struct Guard {
    bool &Flag;
    ~Guard () { Flag = false; }   // also when a fatal report unwinds a test
  } InHooks { S.InHooks };
  S.InHooks = true;
  ImageCallScope Scope ((const void *)&RunPollHooks);   // hooks are hostfw's own code
  bool Live = false;
  // The size is read anew each time, so a hook registered during the pass runs in it too. The loop
  // does not stop at the first live hook, because each of them needs its turn.
  for (size_t Position = 0; Position < S.Hooks.size (); Position++) {
    std::function<bool ()> Hook = S.Hooks[Position];   // a hook may register another
    if (Hook ()) {
      Live = true;
    }
  }
  S.HooksLive = Live;
  return Live;
}

UINT64 SignalGeneration ()
{
  return mSignalGeneration;
}

// At TPL_HIGH_LEVEL the hooks still run, but the timers wait until the level is lowered.
void PollTimers ()
{
  RunPollHooks ();
  FireTimersAndDispatch ();
}

}  // namespace hostfw

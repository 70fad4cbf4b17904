// Events, timers and TPLs of hostfw's core, on the virtual clock.
#include "core/Core.h"

#include <Guid/EventGroup.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace hostfw;

namespace {

// The core takes two time units: CoreSetTimer and ClockNow count in 100 ns steps, CoreStall in
// microseconds. One second is therefore kSecond in one call and 1000 * 1000 in the other; mixing
// them up shifts a deadline by a factor of ten.
constexpr UINT64 kSecond = 10000000;   // 100 ns units

// What the notification functions saw, in order.
struct Call {
  std::string Name;
  // Taken from CurrentTpl while the notification runs, so it shows the level the dispatcher raised
  // to, not the one the event was created with.
  EFI_TPL     Tpl;
};
// Shared by all tests and by both notification functions; SetUp empties it, and a test that checks
// two rounds clears it in between.
std::vector<Call> gCalls;

// Handed to an event as its Context by address. A Probe must therefore outlive the last moment at
// which its event's notification can run.
struct Probe {
  std::string Name;
  // A negative value switches this off. Otherwise the comparison is "at least", so the event is
  // signalled on that call and on the later ones too.
  int         SignalSelfAfter = -1;   // a wait event's notification signals it on this call
  int         Count = 0;
  bool        CloseSelf = false;
};

// Count goes up before it is compared, so SignalSelfAfter = 3 signals on the third call. Closing
// comes last because the event handle is no longer valid afterwards.
VOID EFIAPI RecordNotify (EFI_EVENT Event, VOID *Context)
{
  Probe *Self = (Probe *)Context;
  Self->Count++;
  gCalls.push_back ({ Self->Name, CurrentTpl () });
  if (Self->SignalSelfAfter >= 0 && Self->Count >= Self->SignalSelfAfter) {
    CoreSignalEvent (Event);
  }
  if (Self->CloseSelf) {
    EXPECT_EQ (CoreCloseEvent (Event), EFI_SUCCESS);
  }
}

// Each test gets a fresh core on the virtual clock, creates events whose Context is a Probe, moves
// TPL or time, and then compares the recorded calls. Time passes through CoreStall or a wait, so
// deadlines can be checked exactly.
class EventTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    gCalls.clear ();
    ClockInitialize (ClockMode::Virtual);
    MemoryInitialize ();
    EventInitialize ();
  }

  // Takes the event layer down before the memory layer, the reverse of the order in SetUp.
  void TearDown () override
  {
    SetExitThrows (false);
    EventTeardown ();
    MemoryTeardown ();
  }

  // A null Context also means no notification function, so it fits only types without a notify
  // bit. The check is an EXPECT because a fatal gtest assertion can't be used in a function that
  // returns a value.
  EFI_EVENT Create (UINT32 Type, EFI_TPL Tpl, Probe *Context)
  {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ (CoreCreateEvent (Type, Tpl, Context != nullptr ? RecordNotify : nullptr, Context, &Event), EFI_SUCCESS);
    return Event;
  }

  // Joins the recorded names with single blanks, for example "second first". With no calls the
  // result is empty, so one string comparison checks both the order and the number of calls.
  std::string Order ()
  {
    std::string Text;
    for (const Call &Entry : gCalls) {
      Text += (Text.empty () ? "" : " ") + Entry.Name;
    }
    return Text;
  }
};

EFI_GUID gTestGroup = { 0x1A2B3C4D, 0x5E6F, 0x7081, { 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09 } };

// ---- CreateEvent -----------------------------------------------------------------------------

TEST_F (EventTest, CreateEventChecksTypeTplAndFunction)
{
  // The rows pin down three rules. A notification needs a function and a TPL strictly between
  // TPL_APPLICATION and TPL_HIGH_LEVEL, so 30 passes while 4 and 31 fail; without a notify bit,
  // TPL 0 is fine. Stray type bits are refused. The two EVT_SIGNAL_ types already imply a group,
  // so CreateEventEx refuses them together with a group GUID.
  struct Case {
    UINT32     Type;
    EFI_TPL    Tpl;
    bool       Function;
    bool       Ex;            // CreateEventEx with the test group
    EFI_STATUS Expected;
  } const Cases[] = {
    { 0,                                       0,                  false, false, EFI_SUCCESS },
    { EVT_TIMER,                               0,                  false, false, EFI_SUCCESS },
    { EVT_TIMER | EVT_NOTIFY_SIGNAL,           TPL_CALLBACK,       true,  false, EFI_SUCCESS },
    { EVT_NOTIFY_WAIT,                         TPL_NOTIFY,         true,  false, EFI_SUCCESS },
    { EVT_NOTIFY_WAIT,                         TPL_HIGH_LEVEL - 1, true,  false, EFI_SUCCESS },
    { EVT_SIGNAL_EXIT_BOOT_SERVICES,           TPL_CALLBACK,       true,  false, EFI_SUCCESS },
    { EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE,       TPL_NOTIFY,         true,  false, EFI_SUCCESS },
    { EVT_NOTIFY_SIGNAL,                       TPL_CALLBACK,       true,  true,  EFI_SUCCESS },
    { EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL,     TPL_CALLBACK,       true,  false, EFI_INVALID_PARAMETER },
    { EVT_NOTIFY_SIGNAL,                       TPL_CALLBACK,       false, false, EFI_INVALID_PARAMETER },
    { EVT_NOTIFY_WAIT,                         TPL_NOTIFY,         false, false, EFI_INVALID_PARAMETER },
    { EVT_NOTIFY_SIGNAL,                       TPL_APPLICATION,    true,  false, EFI_INVALID_PARAMETER },
    { EVT_NOTIFY_SIGNAL,                       TPL_HIGH_LEVEL,     true,  false, EFI_INVALID_PARAMETER },
    { EVT_NOTIFY_WAIT,                         0,                  true,  false, EFI_INVALID_PARAMETER },
    { 0x00000001,                              0,                  false, false, EFI_INVALID_PARAMETER },
    { EVT_TIMER | 0x00000400,                  0,                  false, false, EFI_INVALID_PARAMETER },
    { EVT_SIGNAL_EXIT_BOOT_SERVICES,           TPL_CALLBACK,       true,  true,  EFI_INVALID_PARAMETER },
    { EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE,       TPL_CALLBACK,       true,  true,  EFI_INVALID_PARAMETER },
  };
  Probe Context { "x" };
  for (const Case &Row : Cases) {
    // A marker that is never dereferenced. It shows that a failed call leaves the output alone,
    // which a null start value could not tell from a cleared one.
    EFI_EVENT Event = (EFI_EVENT)0x77;
    EFI_EVENT_NOTIFY Function = Row.Function ? RecordNotify : nullptr;
    EFI_STATUS Status = Row.Ex ? CoreCreateEventEx (Row.Type, Row.Tpl, Function, &Context, &gTestGroup, &Event)
                               : CoreCreateEvent (Row.Type, Row.Tpl, Function, &Context, &Event);
    // std::hex stays in force for the rest of the message, so the TPL is printed in hex as well:
    // TPL_NOTIFY shows up as 10, not 16.
    EXPECT_EQ (Status, Row.Expected) << std::hex << "type 0x" << Row.Type << " tpl " << Row.Tpl;
    if (Status == EFI_SUCCESS) {
      EXPECT_TRUE (EventIsValid (Event));
      EXPECT_EQ (CoreCloseEvent (Event), EFI_SUCCESS);
    } else {
      EXPECT_EQ (Event, (EFI_EVENT)0x77) << "output changed on failure";
    }
  }
  // Type 0 with TPL 0 is accepted in the table above, so the missing output pointer is the only
  // reason left for these failures.
  EXPECT_EQ (CoreCreateEvent (0, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreCreateEventEx (0, 0, nullptr, nullptr, &gTestGroup, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (EventTest, ClosedAndMadeUpEventsAreRejectedEverywhere)
{
  EFI_EVENT Closed = Create (EVT_TIMER, 0, nullptr);
  ASSERT_EQ (CoreCloseEvent (Closed), EFI_SUCCESS);
  // A readable address that is not an event; the calls must not take it for one just because it
  // can be read.
  int OnStack = 0;
  // The last value is normally not mapped at all, so a validity check that first reads through the
  // pointer would crash here instead of returning FALSE.
  const EFI_EVENT Bad[] = { Closed, nullptr, &OnStack, (EFI_EVENT)0xDEADBEEF };
  for (EFI_EVENT Event : Bad) {
    EXPECT_FALSE (EventIsValid (Event));
    EXPECT_EQ (CoreSignalEvent (Event), EFI_INVALID_PARAMETER);
    EXPECT_EQ (CoreCheckEvent (Event), EFI_INVALID_PARAMETER);
    EXPECT_EQ (CoreSetTimer (Event, TimerRelative, 10), EFI_INVALID_PARAMETER);
    EXPECT_EQ (CoreCloseEvent (Event), EFI_INVALID_PARAMETER);
    // Starts at 99 so that the 0 below must have been written by the call: even a refused wait
    // reports the index of the offending event.
    UINTN Index = 99;
    EXPECT_EQ (CoreWaitForEvent (1, &Event, &Index), EFI_INVALID_PARAMETER);
    EXPECT_EQ (Index, 0u);
  }
  // A new event never takes the closed one's identity.
  EFI_EVENT Fresh = Create (EVT_TIMER, 0, nullptr);
  // Fresh has the same type and arguments as Closed, the case in which a reused allocation would
  // most easily bring the old address back.
  EXPECT_NE (Fresh, Closed);
}

// ---- Notifications and TPL -------------------------------------------------------------------

TEST_F (EventTest, NotificationsRunHighestTplFirstAndInOrderWithinATpl)
{
  Probe A { "A" }, B { "B" }, C { "C" }, D { "D" }, E { "E" };
  EFI_EVENT EventA = Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &A);
  EFI_EVENT EventB = Create (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &B);
  EFI_EVENT EventC = Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &C);
  EFI_EVENT EventD = Create (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &D);
  // Level 20 lies between TPL_NOTIFY (16) and TPL_HIGH_LEVEL (31), so this is the one event that
  // can run while the TPL is held at TPL_NOTIFY.
  EFI_EVENT EventE = Create (EVT_NOTIFY_SIGNAL, 20, &E);

  EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);
  EXPECT_EQ (Old, (EFI_TPL)TPL_APPLICATION);
  // Signalled as C B A D E C. That queues B, D at 16 and C, A at 8, each in order of signalling
  // and not of creation; the second C finds the event already pending.
  for (EFI_EVENT Event : { EventC, EventB, EventA, EventD, EventE, EventC }) {
    EXPECT_EQ (CoreSignalEvent (Event), EFI_SUCCESS);
  }
  EXPECT_TRUE (gCalls.empty ());

  // Down to TPL_NOTIFY: only what is above it runs.
  CoreRestoreTpl (TPL_NOTIFY);
  // B and D sit at exactly TPL_NOTIFY and stay queued, since a notification needs a level above
  // the current one.
  EXPECT_EQ (Order (), "E");
  CoreRestoreTpl (TPL_APPLICATION);
  EXPECT_EQ (Order (), "E B D C A");   // C signalled twice before it ran: once
  const EFI_TPL Expected[] = { 20, TPL_NOTIFY, TPL_NOTIFY, TPL_CALLBACK, TPL_CALLBACK };
  for (size_t Index = 0; Index < gCalls.size (); Index++) {
    EXPECT_EQ (gCalls[Index].Tpl, Expected[Index]) << gCalls[Index].Name;
  }
  // Running the queue raises the TPL for each notification; at the end it has to be back at the
  // level that was asked for.
  EXPECT_EQ (CurrentTpl (), (EFI_TPL)TPL_APPLICATION);
}

// A notification that signals others: a higher TPL runs inside its SignalEvent, the same TPL
// after it returns.
EFI_EVENT gHigher, gSame;
VOID EFIAPI SignalOthers (EFI_EVENT Event, VOID *Context)
{
  gCalls.push_back ({ "outer-start", CurrentTpl () });
  // Signalled first but recorded last, so the result can't be explained by the order of these two
  // calls.
  CoreSignalEvent (gSame);
  CoreSignalEvent (gHigher);
  gCalls.push_back ({ "outer-end", CurrentTpl () });
}

TEST_F (EventTest, NotificationsSignalledFromANotification)
{
  Probe Higher { "higher" }, Same { "same" };
  // The two events go through globals because Outer is created with a null Context and
  // SignalOthers has no other way to reach them.
  gHigher = Create (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &Higher);
  gSame   = Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Same);
  EFI_EVENT Outer = nullptr;
  ASSERT_EQ (CoreCreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SignalOthers, nullptr, &Outer), EFI_SUCCESS);
  EXPECT_EQ (CoreSignalEvent (Outer), EFI_SUCCESS);
  // Outer runs at TPL_CALLBACK. gSame is not above that and is queued; gHigher is, and runs before
  // CoreSignalEvent returns. gSame gets its turn once Outer has finished.
  EXPECT_EQ (Order (), "outer-start higher outer-end same");
  EXPECT_EQ (gCalls[3].Tpl, (EFI_TPL)TPL_CALLBACK);
  EXPECT_EQ (CurrentTpl (), (EFI_TPL)TPL_APPLICATION);
}

TEST_F (EventTest, SignalRunsTheNotificationAtOnceWhenTheTplAllows)
{
  Probe Callback { "cb" };
  EFI_EVENT Event = Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Callback);
  EXPECT_EQ (CoreSignalEvent (Event), EFI_SUCCESS);
  EXPECT_EQ (Callback.Count, 1);
  EXPECT_EQ (CoreSignalEvent (Event), EFI_SUCCESS);   // the signal was consumed by the run
  EXPECT_EQ (Callback.Count, 2);

  EFI_TPL Old = CoreRaiseTpl (TPL_CALLBACK);
  EXPECT_EQ (CoreSignalEvent (Event), EFI_SUCCESS);
  EXPECT_EQ (Callback.Count, 2);                     // not above the current TPL: waits
  CoreRestoreTpl (Old);
  // The third run takes place inside CoreRestoreTpl, before it returns to the caller.
  EXPECT_EQ (Callback.Count, 3);
}

TEST_F (EventTest, TplMisuseChangesNothing)
{
  EFI_TPL Old = CoreRaiseTpl (TPL_NOTIFY);
  testing::internal::CaptureStderr ();
  // The refused raise still returns the current level, 16. A caller that later restores the
  // returned value therefore does no harm.
  EXPECT_EQ (CoreRaiseTpl (TPL_CALLBACK), (EFI_TPL)TPL_NOTIFY);   // lower than the current
  EXPECT_EQ (CurrentTpl (), (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ (CoreRaiseTpl (TPL_HIGH_LEVEL + 1), (EFI_TPL)TPL_NOTIFY);
  CoreRestoreTpl (TPL_HIGH_LEVEL);                                 // higher than the current
  EXPECT_EQ (CurrentTpl (), (EFI_TPL)TPL_NOTIFY);
  // Reading the captured text also ends the capture, so later messages reach the real stderr
  // again.
  std::string Log = testing::internal::GetCapturedStderr ();
  EXPECT_NE (Log.find ("RaiseTPL"), std::string::npos) << Log;
  EXPECT_NE (Log.find ("RestoreTPL"), std::string::npos) << Log;
  CoreRestoreTpl (Old);
  EXPECT_EQ (CurrentTpl (), (EFI_TPL)TPL_APPLICATION);
}

TEST_F (EventTest, CloseEventDropsPendingNotificationsAndTimers)
{
  Probe Pending { "pending" }, Timer { "timer" }, Other { "other" };
  EFI_EVENT PendingEvent = Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Pending);
  EFI_EVENT OtherEvent   = Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Other);
  EFI_EVENT TimerEvent   = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Timer);
  ASSERT_EQ (CoreSetTimer (TimerEvent, TimerPeriodic, kSecond), EFI_SUCCESS);

  EFI_TPL Old = CoreRaiseTpl (TPL_NOTIFY);
  CoreSignalEvent (PendingEvent);
  // Queued behind PendingEvent at the same TPL. It shows that taking the first entry out of the
  // queue leaves the next one in place.
  CoreSignalEvent (OtherEvent);
  EXPECT_EQ (CoreCloseEvent (PendingEvent), EFI_SUCCESS);
  CoreRestoreTpl (Old);
  EXPECT_EQ (Order (), "other");

  EXPECT_EQ (CoreCloseEvent (TimerEvent), EFI_SUCCESS);
  // Five seconds would have let the one-second periodic timer fire five times had closing the
  // event not disarmed it.
  CoreStall (5 * 1000 * 1000);
  EXPECT_EQ (Timer.Count, 0);
}

TEST_F (EventTest, NotificationMayCloseItsOwnEvent)
{
  Probe Self { "self" };
  Self.CloseSelf = true;
  EFI_EVENT Event = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Self);
  ASSERT_EQ (CoreSetTimer (Event, TimerPeriodic, kSecond), EFI_SUCCESS);
  // Covers three periods, but the first expiry closes the event. The code that runs the
  // notification and re-arms the timer must therefore not rely on the event still existing when
  // the notification returns.
  CoreStall (3 * 1000 * 1000);
  EXPECT_EQ (Self.Count, 1);
  EXPECT_FALSE (EventIsValid (Event));
}

// ---- Groups ----------------------------------------------------------------------------------

TEST_F (EventTest, SignallingAGroupMemberSignalsTheGroup)
{
  Probe First { "first" }, Second { "second" }, Outside { "outside" }, Gone { "gone" };
  EFI_EVENT Members[3];
  ASSERT_EQ (CoreCreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, &First, &gTestGroup, &Members[0]),
             EFI_SUCCESS);
  ASSERT_EQ (CoreCreateEventEx (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecordNotify, &Second, &gTestGroup, &Members[1]),
             EFI_SUCCESS);
  ASSERT_EQ (CoreCreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, &Gone, &gTestGroup, &Members[2]),
             EFI_SUCCESS);
  EFI_EVENT Waiter = nullptr;   // a member without notification is signalled too
  ASSERT_EQ (CoreCreateEventEx (0, 0, nullptr, nullptr, &gTestGroup, &Waiter), EFI_SUCCESS);
  // Belongs to no group, so its name must not turn up in either round below.
  Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Outside);
  ASSERT_EQ (CoreCloseEvent (Members[2]), EFI_SUCCESS);

  EXPECT_EQ (CoreSignalEvent (Members[0]), EFI_SUCCESS);
  // second was created later but runs at TPL_NOTIFY, ahead of first at TPL_CALLBACK. gone is
  // missing because closing the event took it out of the group.
  EXPECT_EQ (Order (), "second first");
  EXPECT_EQ (CoreCheckEvent (Waiter), EFI_SUCCESS);
  EXPECT_EQ (CoreCheckEvent (Waiter), EFI_NOT_READY);

  gCalls.clear ();
  SignalEventGroup (gTestGroup);
  EXPECT_EQ (Order (), "second first");
}

TEST_F (EventTest, ExitBootServicesEventsJoinTheirGroup)
{
  Probe Classic { "classic" }, Ex { "ex" }, Virtual { "virtual" };
  Create (EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, &Classic);
  Create (EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_CALLBACK, &Virtual);
  EFI_EVENT ExEvent = nullptr;
  ASSERT_EQ (CoreCreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, RecordNotify, &Ex, &gEfiEventExitBootServicesGuid,
                                &ExEvent),
             EFI_SUCCESS);
  SignalEventGroup (gEfiEventExitBootServicesGuid);
  // One event joined through its type, the other through the GUID, yet both are in the same group.
  // They share a TPL, so they run in the order of creation.
  EXPECT_EQ (Order (), "classic ex");
  gCalls.clear ();
  SignalEventGroup (gEfiEventVirtualAddressChangeGuid);
  EXPECT_EQ (Order (), "virtual");
}

// ---- CheckEvent and WaitForEvent -------------------------------------------------------------

TEST_F (EventTest, CheckEventSemantics)
{
  Probe Signal { "signal" };
  EFI_EVENT SignalEvent = Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Signal);
  // An event whose notification runs on signal can't be polled; its signal is consumed by that
  // run, not by a check.
  EXPECT_EQ (CoreCheckEvent (SignalEvent), EFI_INVALID_PARAMETER);

  EFI_EVENT Plain = Create (0, 0, nullptr);
  EXPECT_EQ (CoreCheckEvent (Plain), EFI_NOT_READY);
  EXPECT_EQ (CoreSignalEvent (Plain), EFI_SUCCESS);
  // A second signal doesn't add up. The state is a flag, so one successful check uses up both.
  EXPECT_EQ (CoreSignalEvent (Plain), EFI_SUCCESS);
  EXPECT_EQ (CoreCheckEvent (Plain), EFI_SUCCESS);   // clears the signal
  EXPECT_EQ (CoreCheckEvent (Plain), EFI_NOT_READY);

  // A wait event's notification runs on every check until it signals the event.
  Probe Poll { "poll" };
  // Checks one and two leave Count at 1 and 2 without a signal. The third reaches 3, signals the
  // event from within the notification, and the same check sees and clears that signal.
  Poll.SignalSelfAfter = 3;
  EFI_EVENT Wait = Create (EVT_NOTIFY_WAIT, TPL_NOTIFY, &Poll);
  EXPECT_EQ (CoreCheckEvent (Wait), EFI_NOT_READY);
  EXPECT_EQ (CoreCheckEvent (Wait), EFI_NOT_READY);
  EXPECT_EQ (CoreCheckEvent (Wait), EFI_SUCCESS);
  EXPECT_EQ (Poll.Count, 3);
  EXPECT_EQ (gCalls.back ().Tpl, (EFI_TPL)TPL_NOTIFY);

  // Signalled already: no notification.
  CoreSignalEvent (Wait);
  EXPECT_EQ (CoreCheckEvent (Wait), EFI_SUCCESS);
  EXPECT_EQ (Poll.Count, 3);
}

TEST_F (EventTest, WaitForEventArguments)
{
  EFI_EVENT Plain = Create (0, 0, nullptr);
  Probe Signal { "signal" };
  EFI_EVENT SignalType = Create (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Signal);
  UINTN Index = 77;
  EXPECT_EQ (CoreWaitForEvent (0, &Plain, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreWaitForEvent (1, nullptr, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreWaitForEvent (1, &Plain, nullptr), EFI_INVALID_PARAMETER);

  EFI_EVENT List[] = { Plain, SignalType };
  // Plain is valid but not signalled, so the scan moves on to entry 1, finds a type that can't be
  // waited for, and reports that index.
  EXPECT_EQ (CoreWaitForEvent (2, List, &Index), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Index, 1u);

  EFI_TPL Old = CoreRaiseTpl (TPL_CALLBACK);
  Index = 77;
  // With Plain already signalled the wait could succeed at once, which leaves the raised TPL as
  // the only reason for the refusal. Index keeps its 77.
  CoreSignalEvent (Plain);
  EXPECT_EQ (CoreWaitForEvent (1, &Plain, &Index), EFI_UNSUPPORTED);
  EXPECT_EQ (Index, 77u);
  CoreRestoreTpl (Old);
}

TEST_F (EventTest, WaitForEventReturnsTheFirstSignalledEvent)
{
  EFI_EVENT Events[3] = { Create (0, 0, nullptr), Create (0, 0, nullptr), Create (0, 0, nullptr) };
  // Signalled in the order 2, 1, but the position in the array decides. The first wait returns 1
  // and clears it, so the second finds 2.
  CoreSignalEvent (Events[2]);
  CoreSignalEvent (Events[1]);
  UINTN Index = 0;
  EXPECT_EQ (CoreWaitForEvent (3, Events, &Index), EFI_SUCCESS);
  EXPECT_EQ (Index, 1u);
  EXPECT_EQ (CoreWaitForEvent (3, Events, &Index), EFI_SUCCESS);
  EXPECT_EQ (Index, 2u);
  EXPECT_EQ (CoreCheckEvent (Events[2]), EFI_NOT_READY);   // the wait cleared it
}

TEST_F (EventTest, WaitForATimerJumpsTheVirtualClock)
{
  EFI_EVENT Key = Create (0, 0, nullptr);
  EFI_EVENT Timer = Create (EVT_TIMER, 0, nullptr);
  UINT64 Start = ClockNow ();
  ASSERT_EQ (CoreSetTimer (Timer, TimerRelative, 5 * kSecond), EFI_SUCCESS);
  EFI_EVENT List[] = { Key, Timer };
  UINTN Index = 9;
  EXPECT_EQ (CoreWaitForEvent (2, List, &Index), EFI_SUCCESS);
  EXPECT_EQ (Index, 1u);
  // The clock lands exactly on the deadline, 50000000 units later, with no overshoot from polling.
  EXPECT_EQ (ClockNow () - Start, 5 * kSecond);
}

TEST_F (EventTest, PollHooksCanEndAWait)
{
  EFI_EVENT Input = Create (0, 0, nullptr);
  int Polls = 0;
  // The hook holds references to locals of this test, so it must not be called once the test body
  // is left. Returning true means input may still come; no timer is armed, so this alone keeps the
  // wait going.
  RegisterPollHook ([&] {
    if (++Polls == 5) {
      CoreSignalEvent (Input);
    }
    return true;
  });
  UINTN Index = 9;
  EXPECT_EQ (CoreWaitForEvent (1, &Input, &Index), EFI_SUCCESS);
  EXPECT_EQ (Index, 0u);
  // Only a lower bound, since the wait may poll again after the signal before it looks at the
  // event.
  EXPECT_GE (Polls, 5);
}

TEST_F (EventTest, WaitWithNothingThatCanWakeEndsTheMachine)
{
  EFI_EVENT Input = Create (0, 0, nullptr);
  RegisterPollHook ([] { return false; });   // input ended
  UINTN Index = 0;
  // The exit happens in a child process that gtest starts for the statement, so the test run
  // itself goes on.
  EXPECT_EXIT (CoreWaitForEvent (1, &Input, &Index), testing::ExitedWithCode (ExitSuccess), "");
}

TEST_F (EventTest, TimersThatKeepFiringDoNotKeepAnIdleMachineAlive)
{
  EFI_EVENT Input = Create (0, 0, nullptr);
  Probe Tick { "tick" };
  EFI_EVENT Timer = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Tick);
  // The notification only counts and never signals Input. If an armed timer were reason enough to
  // wait on, the clock would jump from tick to tick for ever.
  ASSERT_EQ (CoreSetTimer (Timer, TimerPeriodic, 0), EFI_SUCCESS);   // every tick
  UINTN Index = 0;
  EXPECT_EXIT (CoreWaitForEvent (1, &Input, &Index), testing::ExitedWithCode (ExitSuccess), "");
}

// ---- Timers ----------------------------------------------------------------------------------

TEST_F (EventTest, SetTimerArguments)
{
  EFI_EVENT Plain = Create (0, 0, nullptr);
  EFI_EVENT Timer = Create (EVT_TIMER, 0, nullptr);
  EXPECT_EQ (CoreSetTimer (Plain, TimerRelative, 10), EFI_INVALID_PARAMETER);
  // The valid delay types are 0 to 2, so 3 is the first value past the end.
  EXPECT_EQ (CoreSetTimer (Timer, (EFI_TIMER_DELAY)3, 10), EFI_INVALID_PARAMETER);
  EXPECT_EQ (CoreSetTimer (Timer, TimerCancel, 0), EFI_SUCCESS);   // not armed: still fine
  EXPECT_EQ (CoreSetTimer (Timer, TimerRelative, 0), EFI_SUCCESS);
  CoreStall (20 * 1000);                                           // the next tick
  EXPECT_EQ (CoreCheckEvent (Timer), EFI_SUCCESS);
}

TEST_F (EventTest, PeriodicRelativeAndCancelledTimers)
{
  Probe Periodic { "periodic" }, Once { "once" }, Cancelled { "cancelled" };
  EFI_EVENT PeriodicEvent  = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Periodic);
  EFI_EVENT OnceEvent      = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &Once);
  EFI_EVENT CancelledEvent = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Cancelled);
  ASSERT_EQ (CoreSetTimer (PeriodicEvent, TimerPeriodic, kSecond), EFI_SUCCESS);
  ASSERT_EQ (CoreSetTimer (OnceEvent, TimerRelative, 2 * kSecond + kSecond / 2), EFI_SUCCESS);
  ASSERT_EQ (CoreSetTimer (CancelledEvent, TimerRelative, kSecond / 2), EFI_SUCCESS);
  ASSERT_EQ (CoreSetTimer (CancelledEvent, TimerCancel, 0), EFI_SUCCESS);

  UINT64 Start = ClockNow ();
  EXPECT_EQ (CoreStall (5 * 1000 * 1000 + 500 * 1000), EFI_SUCCESS);
  // Multiplied before dividing: 55 / 10 alone would be cut to 5 and lose the half second.
  EXPECT_EQ (ClockNow () - Start, 55 * kSecond / 10);
  EXPECT_EQ (Periodic.Count, 5);
  EXPECT_EQ (Once.Count, 1);
  EXPECT_EQ (Cancelled.Count, 0);
  // The period expires at 1, 2, 3, 4 and 5 s and the single shot at 2.5 s, between the second and
  // third. The cancelled one was due at 0.5 s.
  EXPECT_EQ (Order (), "periodic periodic once periodic periodic periodic");

  // Re-arming replaces the earlier setting.
  ASSERT_EQ (CoreSetTimer (PeriodicEvent, TimerRelative, 10 * kSecond), EFI_SUCCESS);
  // The clock stands at 5.5 s, so the new deadline is 15.5 s. This stall ends at 10.5 s, where the
  // old period would have fired five more times.
  CoreStall (5 * 1000 * 1000);
  EXPECT_EQ (Periodic.Count, 5);
  CoreStall (5 * 1000 * 1000);
  // The second stall ends exactly on the deadline, which counts as expired.
  EXPECT_EQ (Periodic.Count, 6);
}

TEST_F (EventTest, TimersExpiringTogetherFireInDeadlineOrder)
{
  Probe Late { "late" }, Early { "early" }, Same { "same" };
  EFI_EVENT LateEvent  = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Late);
  EFI_EVENT EarlyEvent = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Early);
  EFI_EVENT SameEvent  = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Same);
  EFI_TPL Old = CoreRaiseTpl (TPL_HIGH_LEVEL);   // timers masked: all expire before any fires
  CoreSetTimer (LateEvent, TimerRelative, 3 * kSecond);
  CoreSetTimer (EarlyEvent, TimerRelative, 1 * kSecond);
  // Has the same deadline as LateEvent and was armed after it; such ties keep the order of arming.
  CoreSetTimer (SameEvent, TimerRelative, 3 * kSecond);
  CoreStall (4 * 1000 * 1000);
  EXPECT_TRUE (gCalls.empty ());
  CoreRestoreTpl (Old);
  // Armed as 3 s, 1 s, 3 s, the deadlines sort to early, late, same. All three share TPL_CALLBACK,
  // so the order in which they were signalled is also the order in which they run.
  EXPECT_EQ (Order (), "early late same");
}

TEST_F (EventTest, TimerNotificationsWaitForTheTplToDrop)
{
  Probe Tick { "tick" };
  EFI_EVENT Timer = Create (EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Tick);
  ASSERT_EQ (CoreSetTimer (Timer, TimerPeriodic, kSecond), EFI_SUCCESS);
  EFI_TPL Old = CoreRaiseTpl (TPL_NOTIFY);
  CoreStall (3 * 1000 * 1000);
  EXPECT_EQ (Tick.Count, 0);   // signalled, queued once
  CoreRestoreTpl (Old);
  // Three periods passed under the raised TPL, but an event that is already pending isn't queued
  // again. Missed expiries are not made up for.
  EXPECT_EQ (Tick.Count, 1);
  EXPECT_EQ (gCalls[0].Tpl, (EFI_TPL)TPL_CALLBACK);
}

}  // namespace

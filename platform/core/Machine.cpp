// The machine's lifetime: bring-up and teardown of the core, exit hooks, the exit itself, restart
// after a reset, and faults of firmware code turned into fatal reports.
#include "MachineInternal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define HOSTFW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTFW_SANITIZED 1
#endif
#endif

namespace hostfw {

namespace {

// Set in the environment of the program a reset starts again.
constexpr const char *kRestartedVariable = "HOSTFW_RESTARTED";

Options                             mOptions;
std::vector<std::function<void ()>> mExitHooks;
bool                                mInitialized = false;
bool                                mExiting     = false;

// ---- Faults ----------------------------------------------------------------------------------

[[maybe_unused]] constexpr int kFaultSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

const char *
FaultName (int Signal)
{
  switch (Signal) {
    case SIGSEGV: return "segmentation fault";
    case SIGBUS:  return "bus error";
    case SIGILL:  return "illegal instruction";
    case SIGFPE:  return "arithmetic fault";
    case SIGABRT: return "abort";
    default:      return "fault";
  }
}

uintptr_t
FaultPc (void *Context)
{
  const ucontext_t *Machine = (const ucontext_t *)Context;
#if defined(__x86_64__)
  return (uintptr_t)Machine->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
  return (uintptr_t)Machine->uc_mcontext.pc;
#else
  return 0;
#endif
}

[[maybe_unused]] void
FaultHandler (int Signal, siginfo_t *Info, void *Context)
{
  // SA_RESETHAND: a second fault while reporting ends the process the default way.
  // No allocation from here on: the fault may have hit inside the allocator.
  uintptr_t   Pc       = FaultPc (Context);
  bool        Unloaded = false;
  const char *Name     = ImageNameOfCode (Pc, &Unloaded);
  if (Name == nullptr) {
    Name = ImageNameOf (CurrentImage ());
  }
  char Text[200];
  if (Signal == SIGSEGV || Signal == SIGBUS) {
    snprintf (Text, sizeof (Text), "%s at address 0x%lx (pc 0x%lx%s)", FaultName (Signal),
              (unsigned long)(uintptr_t)Info->si_addr, (unsigned long)Pc, Unloaded ? ", in unloaded code" : "");
  } else {
    snprintf (Text, sizeof (Text), "%s (pc 0x%lx%s)", FaultName (Signal), (unsigned long)Pc,
              Unloaded ? ", in unloaded code" : "");
  }
  FatalReport (Name, Text);
  if (!mExiting) {
    mExiting = true;
    RunExitHooks ();
  }
  LogFlush ();
  _exit (ExitFatal);
}

void
FaultHandlersInstall ()
{
#if !defined(HOSTFW_SANITIZED)
  // The sanitizers report faults themselves, with better detail.
  static bool Installed = false;
  if (Installed) {
    return;
  }
  Installed = true;
  // Static storage, never freed: a fault during the process's own exit still has a stack.
  alignas (16) static char AlternateStack[256 * 1024];
  stack_t Stack = {};
  Stack.ss_sp   = AlternateStack;
  Stack.ss_size = sizeof (AlternateStack);
  sigaltstack (&Stack, nullptr);
  struct sigaction Action = {};
  Action.sa_sigaction = FaultHandler;
  Action.sa_flags     = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset (&Action.sa_mask);
  for (int Signal : kFaultSignals) {
    sigaction (Signal, &Action, nullptr);
  }
#endif
}

}  // namespace

const Options &
MachineOptions ()
{
  return mOptions;
}

bool
MachineRestarted ()
{
  return getenv (kRestartedVariable) != nullptr;
}

void
CoreInitialize (const Options &Opts)
{
  if (mInitialized) {
    CoreTeardown ();
  }
  mOptions = Opts;
  mExiting = false;
  LogOpen (Opts.DebugLogFile);
  FaultHandlersInstall ();
  ClockInitialize (Opts.Clock);
  MemoryInitialize ();
  EventInitialize ();
  HandleInitialize ();
  SystemTableInitialize ();
  ImageInitialize ();
  mInitialized = true;
}

void
CoreTeardown ()
{
  if (!mInitialized) {
    return;
  }
  mInitialized = false;
  ImageTeardown ();
  SystemTableTeardown ();
  HandleTeardown ();
  EventTeardown ();
  MmioTeardown ();
  MemoryTeardown ();
  mExitHooks.clear ();
  LogClose ();
  mOptions = Options ();
}

void
RegisterExitHook (std::function<void ()> Hook)
{
  mExitHooks.push_back (std::move (Hook));
}

void
RunExitHooks ()
{
  // Each hook runs once, even when one of them ends the machine again.
  while (!mExitHooks.empty ()) {
    std::function<void ()> Hook = std::move (mExitHooks.back ());
    mExitHooks.pop_back ();
    if (Hook) {
      Hook ();
    }
  }
}

void
MachineExit (int Code)
{
  if (ExitThrows ()) {
    throw MachineExitException{ Code, "machine exit" };
  }
  if (mExiting) {
    // Called again from an exit hook or a leak report: the first exit is already under way.
    LogFlush ();
    _exit (Code);
  }
  mExiting = true;
  RunExitHooks ();
  MemoryReportAllLeaks ();
  LogFlush ();
  if (LogReportLostOutput () && Code == ExitSuccess) {
    Code = ExitImageError;
  }
  std::exit (Code);
}

void
MachineRestart ()
{
  if (ExitThrows ()) {
    throw MachineExitException{ ExitReset, "machine restart" };
  }
  DebugLog ("reset: starting the machine again");
  mExiting = true;
  setenv (kRestartedVariable, "1", 1);
  RunExitHooks ();
  LogFlush ();
  // The same program with the same command line: a machine that boots from scratch.
  std::ifstream     CommandLine ("/proc/self/cmdline", std::ios::binary);
  std::string       Bytes ((std::istreambuf_iterator<char> (CommandLine)), std::istreambuf_iterator<char> ());
  std::vector<char *> Arguments;
  for (size_t Start = 0; Start < Bytes.size ();) {
    Arguments.push_back (&Bytes[Start]);
    Start += strlen (&Bytes[Start]) + 1;
  }
  Arguments.push_back (nullptr);
  if (Arguments.size () > 1) {
    execv ("/proc/self/exe", Arguments.data ());
  }
  fprintf (stderr, "hostfw: cannot restart: %s\n", strerror (errno));
  _exit (ExitReset);
}

}  // namespace hostfw

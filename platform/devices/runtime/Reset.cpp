// ResetSystem: a shutdown ends hostfw with status 0; a cold, warm or platform-specific reset
// boots the machine again (or, with --no-reboot, ends hostfw with status 4).
#include "devices/runtime/Runtime.h"
#include "core/HostUtil.h"
#include "devices/runtime/VariableFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include "devices/runtime/RuntimeOptions.h"

namespace hostfw {

// Machine.cpp: runs the exit hooks and starts hostfw again with the same command line.
[[noreturn]] void MachineRestart ();

namespace {

struct ResetTypeName {
  EFI_RESET_TYPE Type;
  const char    *Name;
};

constexpr ResetTypeName mResetTypeNames[] = {
  { EfiResetCold,             "cold reset" },
  { EfiResetWarm,             "warm reset" },
  { EfiResetShutdown,         "shutdown" },
  { EfiResetPlatformSpecific, "platform-specific reset" },
};

// Char for a log line: a control character or a lone surrogate as '?'.
void
AppendShown (std::string &Out, CHAR16 Char)
{
  if (Char < 0x20 || Char == 0x7F || (Char >= 0xD800 && Char <= 0xDFFF)) {
    Out.push_back ('?');
  } else {
    AppendUtf8 (Out, Char);
  }
}

// Without a --vars file the non-volatile variables exist only in this process. The restart
// replaces the program image, so they travel in an unnamed file that stays open across it.
void
HandOverVariables ()
{
  if (!MachineOptions ().Device<RuntimeOptions> ().VarsFile.empty ()) {
    VariablesKeepLock ();
    return;
  }
  std::vector<UINT8> Bytes = VariableRecordsEncode (VariablesNonVolatile ());
  int Descriptor = memfd_create ("hostfw-variables", 0);
  if (Descriptor < 0) {
    DebugLog ("reset: cannot keep the variables for the next boot");
    return;
  }
  size_t Done = 0;
  while (Done < Bytes.size ()) {
    ssize_t Written = write (Descriptor, Bytes.data () + Done, Bytes.size () - Done);
    if (Written <= 0) {
      DebugLog ("reset: cannot keep the variables for the next boot");
      close (Descriptor);
      return;
    }
    Done += (size_t)Written;
  }
  setenv (kResetVariablesEnvironment, std::to_string (Descriptor).c_str (), 1);
}

}  // namespace

std::string
ResetDescription (EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, const VOID *ResetData)
{
  const char *Name = nullptr;
  for (const ResetTypeName &Entry : mResetTypeNames) {
    if (Entry.Type == ResetType) {
      Name = Entry.Name;
    }
  }
  char Head[96];
  if (Name != nullptr) {
    snprintf (Head, sizeof Head, "%s, status 0x%llx", Name, (unsigned long long)ResetStatus);
  } else {
    snprintf (Head, sizeof Head, "reset type %u (taken as a cold reset), status 0x%llx", (unsigned)ResetType,
              (unsigned long long)ResetStatus);
  }
  std::string Text = Head;
  if (ResetData == nullptr || DataSize < sizeof (CHAR16)) {
    return Text;
  }
  // The data start with a NUL-terminated string; only a string that ends within DataSize is
  // shown, at most 200 characters of it.
  const UINT8 *Bytes  = (const UINT8 *)ResetData;
  size_t       Length = 0;
  size_t       Max    = DataSize / sizeof (CHAR16);
  auto CharAt = [Bytes] (size_t Index) { return (CHAR16)LeRead16 (Bytes + 2 * Index); };
  while (Length < Max && CharAt (Length) != 0) {
    Length++;
  }
  if (Length == Max) {
    return Text + ": (reset data without a string)";
  }
  std::string String;
  for (size_t Index = 0; Index < Length && Index < 200; Index++) {
    AppendShown (String, CharAt (Index));
  }
  if (Length > 200) {
    String += "...";
  }
  return Text + ": " + String;
}

VOID EFIAPI
RuntimeResetSystem (EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData)
{
  DebugLog ("reset: %s", ResetDescription (ResetType, ResetStatus, DataSize, ResetData).c_str ());
  if (ResetType == EfiResetShutdown) {
    MachineExit (ExitSuccess);
  }
  if (MachineOptions ().NoReboot) {
    MachineExit (ExitReset);
  }
  HandOverVariables ();
  MachineRestart ();
}

}  // namespace hostfw

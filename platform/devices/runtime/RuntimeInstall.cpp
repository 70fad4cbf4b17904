// The runtime device: the runtime services table's entries, the variable lock protocol, the
// clock and the first-boot variables; its driver and its option.
#include "devices/drivers/PlatformDrivers.h"
#include "devices/runtime/Runtime.h"

#include <Protocol/VariableLock.h>

#include <cstdlib>
#include "devices/runtime/RuntimeOptions.h"

namespace hostfw {

namespace {

// Sets up the runtime services for one boot. RuntimeInstall loads the variable store, then the
// clock, whose state is itself a variable, fills the runtime services table, publishes the lock
// protocol, whose single entry forwards to the same store, and finally creates the first-boot
// variables. The option handlers in the device entry write to RuntimeOptions, which RuntimeInstall
// reads, so options must be parsed before it runs.
EFI_STATUS EFIAPI
RuntimeRequestToLock (const VARIABLE_LOCK_PROTOCOL *This, const CHAR16 *VariableName, const EFI_GUID *VendorGuid)
{
  return VariableRequestLock (VariableName, VendorGuid);
}

// The protocol is installed as a pointer to this object, so it needs static storage; a local in
// RuntimeInstall would leave callers with a dangling pointer.
VARIABLE_LOCK_PROTOCOL mVariableLock = { RuntimeRequestToLock };

// hostfw has no virtual mode and no capsules.
EFI_STATUS EFIAPI
RuntimeSetVirtualAddressMap (UINTN MemoryMapSize, UINTN DescriptorSize, UINT32 DescriptorVersion,
                             EFI_MEMORY_DESCRIPTOR *VirtualMap)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RuntimeConvertPointer (UINTN DebugDisposition, VOID **Address)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RuntimeUpdateCapsule (EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                      EFI_PHYSICAL_ADDRESS ScatterGatherList)
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RuntimeQueryCapsuleCapabilities (EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                 UINT64 *MaximumCapsuleSize, EFI_RESET_TYPE *ResetType)
{
  return EFI_UNSUPPORTED;
}

}  // namespace

void
RuntimeInstall ()
{
  // VariablesBoot has already written the reason to standard error when it returns false, so
  // nothing more is logged here.
  if (!VariablesBoot (MachineOptions ().Device<RuntimeOptions> ().VarsFile)) {
    MachineExit (ExitUsage);
  }
  // Counting starts here and covers firmware calls only, so the platform's own writes below do not
  // use up N. The default 0 refuses nothing.
  VariablesRefuseWrite (MachineOptions ().Device<RuntimeOptions> ().VarsRefuseWrite);
  // Must come after VariablesBoot, or a stored offset, time zone and daylight setting would not be
  // found.
  TimeBoot ();

  EFI_RUNTIME_SERVICES *Runtime = RuntimeServices ();
  if (Runtime != nullptr) {
    Runtime->GetTime                   = RuntimeGetTime;
    Runtime->SetTime                   = RuntimeSetTime;
    Runtime->GetWakeupTime             = RuntimeGetWakeupTime;
    Runtime->SetWakeupTime             = RuntimeSetWakeupTime;
    Runtime->GetVariable               = RuntimeGetVariable;
    Runtime->GetNextVariableName       = RuntimeGetNextVariableName;
    Runtime->SetVariable               = RuntimeSetVariable;
    Runtime->GetNextHighMonotonicCount = CoreGetNextHighMonotonicCount;
    Runtime->ResetSystem               = RuntimeResetSystem;
    Runtime->QueryVariableInfo         = RuntimeQueryVariableInfo;
    // This entry and the next three are filled only while null, so one that is already set stays
    // in place; the assignments above overwrite whatever was there.
    if (Runtime->SetVirtualAddressMap == nullptr) {
      Runtime->SetVirtualAddressMap = RuntimeSetVirtualAddressMap;
    }
    if (Runtime->ConvertPointer == nullptr) {
      Runtime->ConvertPointer = RuntimeConvertPointer;
    }
    if (Runtime->UpdateCapsule == nullptr) {
      Runtime->UpdateCapsule = RuntimeUpdateCapsule;
    }
    if (Runtime->QueryCapsuleCapabilities == nullptr) {
      Runtime->QueryCapsuleCapabilities = RuntimeQueryCapsuleCapabilities;
    }
    // The table header holds a CRC32 over the table, so this has to follow the last change to an
    // entry.
    UpdateTableCrcs ();
  }

  // A null handle asks for a new one, which the call writes back for PlatformDriverManage.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = CoreInstallProtocolInterface (&Handle, &gVariableLockProtocolGuid, EFI_NATIVE_INTERFACE,
                                                    &mVariableLock);
  if (EFI_ERROR (Status)) {
    DebugLog ("variables: cannot install the variable lock protocol (status 0x%llx)", (unsigned long long)Status);
  } else {
    PlatformDriverManage (gVariablesDriver, Handle, &gVariableLockProtocolGuid, "Variable lock");
  }

  // Runs even if the lock protocol could not be installed. It needs the loaded store, since it
  // keeps non-volatile variables that already exist.
  FirstBootVariablesCreate ();
}

const PLATFORM_DRIVER gVariablesDriver = ServiceDriver ("VariableServices", u"Variable Services Driver");

HOSTFW_DEVICE (mRuntime) = DEVICE {
  .Name    = "runtime",
  .Order   = DEVICE_ORDER_RUNTIME,
  .Install = RuntimeInstall,
  .Drivers = { &gVariablesDriver },
  .Options = {
    { "--vars", "FILE", "non-volatile variables (created when absent; one run at a time; read-only without write bits)",
      [] (const std::string &Value, Options &Opts, std::string &) { Opts.Device<RuntimeOptions> ().VarsFile = Value; return true; } },
    { "--vars-refuse-write", "N", "the Nth SetVariable of the run fails with a device error (tests of failure paths)",
      [] (const std::string &Value, Options &Opts, std::string &Error) {
        char         *End   = nullptr;
        unsigned long Count = strtoul (Value.c_str (), &End, 10);
        // The *End test rejects trailing text such as "5x". Empty input needs its own test,
        // because End then points at the terminator. "-1" wraps to a huge value and fails the
        // upper bound, as does the ULONG_MAX that strtoul returns on overflow.
        if (Value.empty () || *End != 0 || Count == 0 || Count > 1000000) {
          Error = "--vars-refuse-write takes a number from 1 to 1000000, not '" + Value + "'";
          return false;
        }
        // Count is at most 1000000 here, so the narrowing loses nothing.
        Opts.Device<RuntimeOptions> ().VarsRefuseWrite = (unsigned)Count;
        return true;
      } },
  },
};

}  // namespace hostfw

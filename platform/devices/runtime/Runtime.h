// hostfw's runtime services: variables (with the variable lock protocol and the --vars file),
// time, reset and the high monotonic count. RuntimeInstall (RuntimeInstall.cpp) puts them into the
// runtime services table; the declarations here are for the rest of this folder and for tests.
#pragma once

#include "devices/Devices.h"
#include "devices/runtime/VariableFile.h"

#include <string>
#include <vector>

namespace hostfw {

// Fills the runtime services table, reads the --vars file (a bad one ends hostfw with a usage
// error), installs the variable lock protocol managed by gVariablesDriver, and creates the
// first-boot variables.
void RuntimeInstall ();
extern const PLATFORM_DRIVER gVariablesDriver;

// ---- Limits of the variable store ---------------------------------------------------------------
// A variable's size is its name (UCS-2 with the NUL) plus its data; its cost in a store is that
// plus the 32 bytes of its record in the --vars file.

constexpr UINT64 kVariableMaxSize        = 64 * 1024;    // one variable
constexpr UINT64 kHwErrVariableMaxSize   = 32 * 1024;    // one HwErrRec#### variable
constexpr UINT64 kNonVolatileStoreSize   = 256 * 1024;   // every non-volatile variable
constexpr UINT64 kVolatileStoreSize      = 256 * 1024;   // every volatile variable
constexpr UINT64 kHwErrStoreSize         = 64 * 1024;    // every hardware error record
constexpr UINT64 kVariableRecordOverhead = 32;

// ---- Variable services (Variables.cpp) ------------------------------------------------------

EFI_STATUS EFIAPI RuntimeGetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes,
                                      UINTN *DataSize, VOID *Data);
EFI_STATUS EFIAPI RuntimeGetNextVariableName (UINTN *VariableNameSize, CHAR16 *VariableName,
                                              EFI_GUID *VendorGuid);
EFI_STATUS EFIAPI RuntimeSetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes,
                                      UINTN DataSize, VOID *Data);
EFI_STATUS EFIAPI RuntimeQueryVariableInfo (UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                            UINT64 *RemainingVariableStorageSize,
                                            UINT64 *MaximumVariableSize);

// The platform's own writes (first-boot variables, the clock's state): no lock, read-only or
// after-ExitBootServices rule applies; attributes may change; persisted like any other write.
// Attributes 0 deletes.
EFI_STATUS VariableSetInternal (const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes,
                                const void *Data, size_t DataSize);
// The platform's own read, visible or not; false when absent.
bool VariableGetInternal (const std::u16string &Name, const EFI_GUID &Guid, UINT32 *Attributes,
                          std::vector<UINT8> *Data);

// Makes a variable read-only for SetVariable callers until the next boot (the variables the
// platform produces, such as PlatformLangCodes). The platform's own writes still work.
void VariableMarkReadOnly (const std::u16string &Name, const EFI_GUID &Guid);

// The Nth SetVariable call of firmware code from now on (1: the next) fails with
// EFI_DEVICE_ERROR and changes nothing; 0 disarms. The platform's own writes are not counted.
void VariablesRefuseWrite (unsigned Nth);

// The variable lock protocol's RequestToLock.
EFI_STATUS VariableRequestLock (const CHAR16 *Name, const EFI_GUID *Guid);

// A boot of the machine: volatile variables, locks and read-only marks are dropped. With a file,
// the non-volatile variables are read from it again (a damaged file is reported and set aside;
// see VariableFile.h); without one, they stay as the previous boot of this process left them,
// like a flash part. The file is locked for this machine; a file without write bits is used
// read-only. Returns false (after a message on standard error) when the file is in use, is not a
// regular file, is larger than the stores, or can be neither read nor created.
bool VariablesBoot (const std::string &VarsFile);
// The non-volatile variables, in the store's order.
std::vector<VariableRecord> VariablesNonVolatile ();
// A restart without a --vars file hands the non-volatile variables to the next boot through an
// inherited file descriptor named by this environment variable; VariablesBoot takes them.
constexpr const char *kResetVariablesEnvironment = "HOSTFW_RESET_VARIABLES_FD";
// A restart keeps the --vars file's lock for the next boot of this machine.
void VariablesKeepLock ();
// Tests: forgets every variable, non-volatile ones included, and detaches from any file.
void VariablesForget ();

// ---- Time (Time.cpp) -------------------------------------------------------------------------

EFI_STATUS EFIAPI RuntimeGetTime (EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
EFI_STATUS EFIAPI RuntimeSetTime (EFI_TIME *Time);
EFI_STATUS EFIAPI RuntimeGetWakeupTime (BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
EFI_STATUS EFIAPI RuntimeSetWakeupTime (BOOLEAN Enable, EFI_TIME *Time);
// Reads the clock's stored offset, time zone and daylight from their variable (after
// VariablesBoot).
void TimeBoot ();
// EFI_SUCCESS when every field of Time is within the UEFI ranges.
EFI_STATUS TimeValidate (const EFI_TIME &Time);

// The clock's state variable under gHostFwRuntimeVariableGuid.
constexpr const CHAR16 *kTimeVariableName = u"HostFwClock";

// ---- Reset (Reset.cpp) -----------------------------------------------------------------------

VOID EFIAPI RuntimeResetSystem (EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                                VOID *ResetData);
// The text ResetSystem logs: the reset type, the status, and ResetData's string when it holds
// a NUL-terminated one within DataSize.
std::string ResetDescription (EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                              const VOID *ResetData);

// ---- First-boot variables (FirstBoot.cpp) ----------------------------------------------------

constexpr UINT16 kDefaultTimeout = 5;   // seconds, the Timeout variable created when absent

// Creates the variables a UEFI platform provides: the language and console variables, Timeout,
// OsIndicationsSupported.
void FirstBootVariablesCreate ();

}  // namespace hostfw

// The vendor GUID of hostfw's own variables.
inline EFI_GUID gHostFwRuntimeVariableGuid = { 0x45DC33B6, 0xA3FE, 0x44A2, { 0xA8, 0xD6, 0xD0, 0x64, 0x19, 0x50, 0x96, 0xFD } };

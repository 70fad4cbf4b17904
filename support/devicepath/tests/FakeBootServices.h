// Test-only boot services for the device-path library: pool over malloc (so the address
// sanitizer sees every overrun of a pool buffer), a count of live allocations (leaks), an
// optional failure after N allocations (out-of-memory paths), and HandleProtocol over a map of
// handle -> device path.
#pragma once

#include <Uefi.h>

#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace devpath_test {

struct FakeState {
  std::set<void *>         Live;
  long                     FailAfter = -1;   // allocations left before the next fails; -1 never
  std::map<EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *> DevicePaths;
};

inline FakeState &State ()
{
  static FakeState S;
  return S;
}

inline EFI_STATUS EFIAPI
FakeAllocatePool (EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer)
{
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (State ().FailAfter == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (State ().FailAfter > 0) {
    State ().FailAfter--;
  }
  void *Memory = std::malloc (Size == 0 ? 1 : Size);
  if (Memory == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset (Memory, 0xA5, Size);   // no caller may rely on fresh pool being zero
  State ().Live.insert (Memory);
  *Buffer = Memory;
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI
FakeFreePool (VOID *Buffer)
{
  if (State ().Live.erase (Buffer) == 0) {
    ADD_FAILURE () << "FreePool of memory that is not pool: " << Buffer;
    return EFI_INVALID_PARAMETER;
  }
  std::free (Buffer);
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI
FakeHandleProtocol (EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface)
{
  auto Found = State ().DevicePaths.find (Handle);
  if (Found == State ().DevicePaths.end () || std::memcmp (Protocol, &gEfiDevicePathProtocolGuid, sizeof (EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  *Interface = Found->second;
  return EFI_SUCCESS;
}

// Installs the fake into gBS for the test and checks at its end that nothing leaked.
class DevicePathTest : public ::testing::Test {
protected:
  void SetUp () override
  {
    State () = FakeState ();
    std::memset (&mBootServices, 0, sizeof (mBootServices));
    mBootServices.AllocatePool   = FakeAllocatePool;
    mBootServices.FreePool       = FakeFreePool;
    mBootServices.HandleProtocol = FakeHandleProtocol;
    gBS = &mBootServices;
  }
  void TearDown () override
  {
    EXPECT_TRUE (State ().Live.empty ()) << State ().Live.size () << " pool allocation(s) leaked";
    for (void *Memory : State ().Live) {
      std::free (Memory);
    }
    State ().Live.clear ();
    gBS = nullptr;
  }

  EFI_BOOT_SERVICES mBootServices;
};

}  // namespace devpath_test

// Protocols spoken between the core's test images and the tests that drive them.
#pragma once

#include <Uefi.h>

// A controller the test bus driver binds to; the driver makes ChildCount children on it.
inline EFI_GUID gHostFwTestControllerProtocolGuid = { 0x7D3B1C52, 0x90A4, 0x4E61, { 0x8B, 0x2F, 0x15, 0xC9, 0x6E, 0x03, 0xA7, 0x44 } };

#define HOSTFW_TEST_CONTROLLER_REVISION  1
#define HOSTFW_TEST_MAX_CHILDREN         16

struct HOSTFW_TEST_CONTROLLER_PROTOCOL {
  UINT32   Revision;
  UINT32   ChildCount;   // at most HOSTFW_TEST_MAX_CHILDREN
  BOOLEAN  FailStop;     // Stop refuses with EFI_DEVICE_ERROR and changes nothing
};

// On every child of the test bus driver, with the child's device path.
inline EFI_GUID gHostFwTestChildProtocolGuid = { 0x2A6F84E9, 0x1C35, 0x4B7D, { 0xA0, 0x58, 0x6B, 0xE2, 0x19, 0xD4, 0x73, 0x0C } };

struct HOSTFW_TEST_CHILD_PROTOCOL {
  UINT32      Index;        // 0 .. ChildCount - 1
  EFI_HANDLE  Controller;   // the parent controller
};

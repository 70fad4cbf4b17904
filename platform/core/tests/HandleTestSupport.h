// Shared pieces of the handle-database tests: a fresh machine per test, test GUIDs, device
// paths built node by node, and a fake driver whose Supported, Start and Stop are test code.
#pragma once

#include "core/Core.h"

#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace handletest {

inline EFI_GUID gAlphaGuid = {0x1D2C3B4A, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA1}};
inline EFI_GUID gBetaGuid  = {0x1D2C3B4A, 0x0002, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB2}};
inline EFI_GUID gGammaGuid = {0x1D2C3B4A, 0x0003, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC3}};

class CoreFixture : public ::testing::Test {
 protected:
  void SetUp () override
  {
    hostfw::Options Opts;
    Opts.Strict = true;
    hostfw::CoreInitialize (Opts);
    Before_ = hostfw::AllHandles ();
  }

  void TearDown () override
  {
    hostfw::CoreTeardown ();
    hostfw::HandleTeardown ();
  }

  // Handles made by the test itself (the machine may own some from the start).
  std::vector<EFI_HANDLE> NewHandles () const
  {
    std::vector<EFI_HANDLE> Result;
    for (EFI_HANDLE Handle : hostfw::AllHandles ()) {
      bool Old = false;
      for (EFI_HANDLE Earlier : Before_) {
        Old = Old || Earlier == Handle;
      }
      if (!Old) {
        Result.push_back (Handle);
      }
    }
    return Result;
  }

  // A handle carrying Guid with Interface.
  static EFI_HANDLE MakeHandle (EFI_GUID &Guid, VOID *Interface)
  {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ (hostfw::CoreInstallProtocolInterface (&Handle, &Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }

  std::vector<EFI_HANDLE> Before_;
};

// Device paths as bytes: each node is a vendor-less hardware controller node (type 1, sub-type
// 5, 8 bytes) carrying a number, so that paths differ where their numbers differ.
struct DevicePathBytes {
  std::vector<UINT8> Bytes;

  explicit DevicePathBytes (std::initializer_list<UINT32> Numbers)
  {
    for (UINT32 Number : Numbers) {
      UINT8 Node[8] = {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, 0};
      std::memcpy (Node + 4, &Number, 4);
      Bytes.insert (Bytes.end (), Node, Node + 8);
    }
    UINT8 End[4] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
    Bytes.insert (Bytes.end (), End, End + 4);
  }

  EFI_DEVICE_PATH_PROTOCOL *Path () { return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Bytes.data ()); }
};

// A driver made of test code. Binding is first, so the binding pointer is the driver.
struct FakeDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;
  std::string                 Name;
  std::vector<std::string>   *Log = nullptr;   // "Name:Supported", "Name:Start", "Name:Stop(2)"
  std::function<EFI_STATUS (EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)> OnSupported;
  std::function<EFI_STATUS (EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)> OnStart;
  std::function<EFI_STATUS (EFI_HANDLE, UINTN, EFI_HANDLE *)>         OnStop;

  static FakeDriver *From (EFI_DRIVER_BINDING_PROTOCOL *This) { return reinterpret_cast<FakeDriver *> (This); }

  static EFI_STATUS EFIAPI Supported (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                      EFI_DEVICE_PATH_PROTOCOL *Remaining)
  {
    FakeDriver *Driver = From (This);
    Driver->Note ("Supported");
    return Driver->OnSupported ? Driver->OnSupported (Controller, Remaining) : EFI_UNSUPPORTED;
  }

  static EFI_STATUS EFIAPI Start (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                  EFI_DEVICE_PATH_PROTOCOL *Remaining)
  {
    FakeDriver *Driver = From (This);
    Driver->Note ("Start");
    return Driver->OnStart ? Driver->OnStart (Controller, Remaining) : EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Stop (EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Count,
                                 EFI_HANDLE *Children)
  {
    FakeDriver *Driver = From (This);
    Driver->Note ("Stop(" + std::to_string (Count) + ")");
    return Driver->OnStop ? Driver->OnStop (Controller, Count, Children) : EFI_SUCCESS;
  }

  void Note (const std::string &What)
  {
    if (Log != nullptr) {
      Log->push_back (Name + ":" + What);
    }
  }

  // Installs the binding on a new handle, which is its image handle as well.
  EFI_HANDLE Install (UINT32 Version)
  {
    Binding.Supported           = Supported;
    Binding.Start               = Start;
    Binding.Stop                = Stop;
    Binding.Version             = Version;
    Binding.ImageHandle         = nullptr;
    Binding.DriverBindingHandle = nullptr;
    EFI_HANDLE Handle           = nullptr;
    EXPECT_EQ (hostfw::CoreInstallProtocolInterface (&Handle, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE,
                                                     &Binding),
               EFI_SUCCESS);
    Binding.ImageHandle = Binding.DriverBindingHandle = Handle;
    return Handle;
  }

  EFI_HANDLE Handle () const { return Binding.DriverBindingHandle; }

  // The usual device driver: manages controllers carrying Guid, which it opens BY_DRIVER.
  void ManageProtocol (EFI_GUID *Guid)
  {
    OnSupported = [this, Guid] (EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
      VOID      *Interface = nullptr;
      EFI_STATUS Status = hostfw::CoreOpenProtocol (Controller, Guid, &Interface, Handle (), Controller,
                                                    EFI_OPEN_PROTOCOL_BY_DRIVER);
      if (EFI_ERROR (Status)) {
        return Status;
      }
      hostfw::CoreCloseProtocol (Controller, Guid, Handle (), Controller);
      return EFI_SUCCESS;
    };
    OnStart = [this, Guid] (EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
      VOID *Interface = nullptr;
      return hostfw::CoreOpenProtocol (Controller, Guid, &Interface, Handle (), Controller,
                                       EFI_OPEN_PROTOCOL_BY_DRIVER);
    };
    OnStop = [this, Guid] (EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
      return hostfw::CoreCloseProtocol (Controller, Guid, Handle (), Controller);
    };
  }
};

// The open records of Guid on Handle.
inline std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> OpenInfo (EFI_HANDLE Handle, EFI_GUID &Guid)
{
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN                                Count   = 0;
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Result;
  if (hostfw::CoreOpenProtocolInformation (Handle, &Guid, &Entries, &Count) == EFI_SUCCESS) {
    Result.assign (Entries, Entries + Count);
    hostfw::CoreFreePool (Entries);
  }
  return Result;
}

}  // namespace handletest

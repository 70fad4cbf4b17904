// The driver's test fixture over the faked platform: a started controller, helpers to configure
// it, make children, pump completions, inject frames and let time pass.
#pragma once

#include "Ip4FakePlatform.h"

#include <gtest/gtest.h>

namespace ip4test {

// Brings the faked platform up before each test, and afterwards stops the driver and checks that
// children, received frames and pool are all given back. A test starts the service with Start or
// StartConfigured, then makes children, injects frames and advances time. Service looks the
// running service up anew on each call and Config goes through its result, so Config needs a
// started service. The helpers that change state pump afterwards, so completions have run by the
// time the test looks.
class Ip4Test : public ::testing::Test {
protected:
  FakePlatform Platform;
  MacPath      Path = {};

  size_t       PoolBaseline = 0;

  void SetUp () override {
    FakeBringUp (Platform, Path);
    ASSERT_NE (gBS->HandleProtocol (gImageHandle, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding), EFI_NOT_FOUND);
    hostfw::MemoryReportLeaks (gImageHandle);   // what the machine holds already is listed once
  }
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;

  void TearDown () override {
    StopDriver ();
    // The counts describe the stopped state, so they are read after StopDriver and before
    // FakeTearDown ends the platform.
    EXPECT_EQ (Platform.MnpChildren, 0);
    EXPECT_EQ (Platform.ArpChildren, 0);
    EXPECT_EQ ((int)Platform.RxOutstanding.size (), 0) << "received frames never recycled";
    EXPECT_EQ (hostfw::MemoryReportLeaks (gImageHandle), 0u) << "pool left behind";
    FakeTearDown ();
  }

  EFI_STATUS Start () { return gIp4DriverBinding.Start (&gIp4DriverBinding, Platform.Controller, nullptr); }

  // Stops the service of Controller as the platform does: on its managed-network child.
  static EFI_STATUS StopOn (EFI_HANDLE Controller, UINTN Count = 0, EFI_HANDLE *Children = nullptr) {
    EFI_SERVICE_BINDING_PROTOCOL *Binding = nullptr;
    if (EFI_ERROR (gBS->HandleProtocol (Controller, &gEfiIp4ServiceBindingProtocolGuid, (VOID **)&Binding))) {
      return EFI_NOT_FOUND;
    }
    // Stop expects the managed-network child and not the controller, so the handle is read out of
    // the service record first.
    EFI_HANDLE MnpChild = RecordFromInterface<&Ip4Service::ServiceBinding> (Binding)->MnpChild;
    return gIp4DriverBinding.Stop (&gIp4DriverBinding, MnpChild, Count, Children);
  }

  void StopDriver () {
    // A test may have stopped the service itself; then there is nothing to do here.
    if (Service () == nullptr) {
      return;
    }
    std::vector<EFI_HANDLE> Children;
    LIST_ENTRY *Entry;
    // Stop takes a plain array of handles, so the linked children are gathered into a vector
    // first.
    IP4_LIST_FOR_EACH (Entry, &Service ()->Children) {
      Children.push_back (BASE_CR (Entry, Ip4Child, Link)->Handle);
    }
    if (!Children.empty ()) {
      EXPECT_EQ (StopOn (Platform.Controller, Children.size (), Children.data ()), EFI_SUCCESS);
    }
    Pump ();
    // Stopping takes two calls: one that names the children, then one with a count of 0 for the
    // service itself.
    EXPECT_EQ (StopOn (Platform.Controller), EFI_SUCCESS);
    Pump ();
    EXPECT_EQ (Service (), nullptr);
  }

  Ip4Service *Service () { return ServiceOf (Platform.Controller); }
  EFI_IP4_CONFIG2_PROTOCOL *Config () { return &Service ()->Config.Protocol; }

  void Pump () { FakePump (); }
  bool Inject (const Bytes &Data, bool Broadcast = false) { return FakeInject (Data.data (), Data.size (), Broadcast); }

  // Resolves (or fails, with Last 0) every pending ARP request for Host.
  void ArpAnswer (UINT32 Host, UINT8 Last) {
    // The loop walks a copy, so requests for other hosts can go back into the emptied live list
    // meanwhile.
    auto Pending = Platform.ArpPending;
    Platform.ArpPending.clear ();
    for (auto &Request : Pending) {
      if (Request.Target != Host) {
        Platform.ArpPending.push_back (Request);
        continue;
      }
      EFI_MAC_ADDRESS Mac = Last != 0 ? PeerMac (Last) : EFI_MAC_ADDRESS {};
      *Request.Mac = Mac;
      // The address is stored before the signal, because the waiter may look at it as soon as the
      // event fires.
      gBS->SignalEvent (Request.Event);
    }
    if (Last != 0) {
      Platform.ArpCache[Host] = Last;
    }
    Pump ();
  }

  void Advance (UINT64 Seconds) { FakeAdvance (Seconds); }

  EFI_STATUS SetStatic (UINT32 Address, UINT32 Mask) {
    EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = { Efi (Address), Efi (Mask) };
    EFI_STATUS Status = Config ()->SetData (Config (), Ip4Config2DataTypeManualAddress, sizeof (Manual), &Manual);
    Pump ();
    return Status;
  }

  // A started service with 127.10.0.2/24 and the peer 127.10.0.1 in the ARP cache.
  void StartConfigured () {
    ASSERT_EQ (Start (), EFI_SUCCESS);
    ASSERT_EQ (SetStatic (Addr (127, 10, 0, 2), Addr (255, 255, 255, 0)), EFI_SUCCESS);
    Platform.ArpCache[Addr (127, 10, 0, 1)] = 1;
    // Frames sent during configuration are dropped, so that a test sees just its own.
    Platform.Sent.clear ();
  }

  EFI_HANDLE NewChild (EFI_IP4_PROTOCOL **Ip4) {
    EFI_HANDLE Handle = nullptr;
    // EXPECT is used here because ASSERT needs a function returning void.
    EXPECT_EQ (Service ()->ServiceBinding.CreateChild (&Service ()->ServiceBinding, &Handle), EFI_SUCCESS);
    EXPECT_EQ (gBS->HandleProtocol (Handle, &gEfiIp4ProtocolGuid, (VOID **)Ip4), EFI_SUCCESS);
    return Handle;
  }

  static EFI_IP4_CONFIG_DATA ChildConfig (UINT8 Protocol) {
    EFI_IP4_CONFIG_DATA Data = {};
    Data.DefaultProtocol   = Protocol;
    // The child takes its address from the service, so none is filled in.
    Data.UseDefaultAddress = TRUE;
    Data.TimeToLive        = 64;
    Data.AcceptBroadcast   = TRUE;
    return Data;
  }
};

}   // namespace ip4test

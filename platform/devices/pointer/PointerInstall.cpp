// The simple pointer protocol on the console-in handle, fed by the console's input.
#include "devices/console/Console.h"
#include "devices/pointer/Pointer.h"

namespace hostfw {

namespace {

// Puts a simple pointer protocol on the console-in handle and joins it to the console's input.
// Reports come in through mSink and wait as states in the one device. GetState and the wait
// event's notify function both mark those states as polled, run ConsolePoll for new input, and
// then look at what is queued. PointerInstall has to run first: until it succeeds mDevice is null,
// and the protocol functions and the sink check for that.
struct POINTER_DEVICE {
  EFI_SIMPLE_POINTER_PROTOCOL Protocol;
  EFI_SIMPLE_POINTER_MODE     Mode;
  PointerStates               States;
};

POINTER_DEVICE *mDevice = nullptr;

// One unit of resolution per cell makes the counts come out even: on 80 columns, 50 mm at 80
// counts per mm is 4000 counts, or 50 for each column. Needs mDevice set.
void
SetResolution (UINTN Columns, UINTN Rows)
{
  mDevice->Mode.ResolutionX = Columns;
  mDevice->Mode.ResolutionY = Rows;
}

EFI_STATUS EFIAPI
PointerReset (EFI_SIMPLE_POINTER_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  if (mDevice == nullptr || This != &mDevice->Protocol) {
    return EFI_INVALID_PARAMETER;
  }
  mDevice->States.Clear ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PointerGetState (EFI_SIMPLE_POINTER_PROTOCOL *This, EFI_SIMPLE_POINTER_STATE *State)
{
  if (mDevice == nullptr || This != &mDevice->Protocol || State == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  mDevice->States.Polled ();
  ConsolePoll ();
  // Taken after the poll, so a report that just came in is returned by this same call.
  return mDevice->States.Take (State) ? EFI_SUCCESS : EFI_NOT_READY;
}

VOID EFIAPI
PointerWaitForInputNotify (EFI_EVENT Event, VOID *Context)
{
  if (mDevice == nullptr) {
    return;
  }
  mDevice->States.Polled ();
  ConsolePoll ();
  EFI_BOOT_SERVICES *Services = BootServices ();
  // The state stays queued here, so later checks signal the event again until GetState has taken
  // the last one.
  if (mDevice->States.Pending () && Services != nullptr) {
    Services->SignalEvent (Event);
  }
}

const CONSOLE_POINTER_SINK mSink = {
  .Report =
    [] (const CONSOLE_POINTER_REPORT &Report) {
      if (mDevice != nullptr) {
        UINTN Columns = 0, Rows = 0;
        ConsoleTextSize (&Columns, &Rows);
        SetResolution (Columns, Rows);
        mDevice->States.Report (Report, Columns, Rows);
      }
    },
  .Pending = [] { return mDevice != nullptr && mDevice->States.Pending (); },
  .KeyWait =
    [] {
      if (mDevice != nullptr) {
        mDevice->States.KeyWait ();
      }
    },
};

}  // namespace

void
PointerInstall ()
{
  // The sink goes first, so the console holds no way into the device while it is deleted, nor
  // after an early return below.
  ConsoleSetPointerSink (nullptr);
  delete mDevice;   // the old machine's event and handle went with it
  mDevice = nullptr;
  EFI_BOOT_SERVICES *Services = BootServices ();
  EFI_SYSTEM_TABLE  *Table    = SystemTable ();
  if (Services == nullptr || Table == nullptr || Table->ConsoleInHandle == nullptr) {
    return;
  }
  auto *Device                = new POINTER_DEVICE {};
  Device->Protocol.Reset      = PointerReset;
  Device->Protocol.GetState   = PointerGetState;
  Device->Protocol.Mode       = &Device->Mode;
  Device->Mode.LeftButton     = TRUE;
  Device->Mode.RightButton    = TRUE;
  EFI_STATUS Status = Services->CreateEvent (EVT_NOTIFY_WAIT, TPL_NOTIFY, PointerWaitForInputNotify, nullptr,
                                             &Device->Protocol.WaitForInput);
  if (!EFI_ERROR (Status)) {
    EFI_HANDLE Handle = Table->ConsoleInHandle;
    Status = Services->InstallProtocolInterface (&Handle, &gEfiSimplePointerProtocolGuid, EFI_NATIVE_INTERFACE,
                                                 &Device->Protocol);
  }
  if (EFI_ERROR (Status)) {
    DebugLog ("pointer: installing the simple pointer failed (0x%llx)", (unsigned long long)Status);
    // The device starts zeroed, so a null event here means CreateEvent failed and there is nothing
    // to close.
    if (Device->Protocol.WaitForInput != nullptr) {
      Services->CloseEvent (Device->Protocol.WaitForInput);
    }
    delete Device;
    return;
  }
  // SetResolution writes through mDevice, so this comes before it; the sink comes last, when the
  // device is complete.
  mDevice = Device;
  UINTN Columns = 0, Rows = 0;
  ConsoleTextSize (&Columns, &Rows);
  SetResolution (Columns, Rows);
  ConsoleSetPointerSink (&mSink);
}

EFI_SIMPLE_POINTER_PROTOCOL *
PointerProtocol ()
{
  return mDevice != nullptr ? &mDevice->Protocol : nullptr;
}

HOSTFW_DEVICE (mPointer) = DEVICE {
  .Name = "pointer", .Order = DEVICE_ORDER_POINTER, .Install = PointerInstall, .Drivers = {}, .Options = {} };

}  // namespace hostfw

// Simple text input and its extended form over one key queue. Bytes come from the key script
// first, then from the input descriptor; the poll hook reads them without blocking, decodes
// keys and queues the key notifications, which run from an event at TPL_CALLBACK.
//
// Scripted and piped keys are "typed" one at a time: the next is decoded once the previous one
// has been read, so a key notification fires when the image has taken the keys before it (as
// when a person types) and no key is lost to a reset of the device. A terminal's keys are
// decoded as they arrive, into a queue of 32 like a keyboard's buffer.
#include "devices/console/ConsoleImpl.h"
#include "devices/console/KeyDecoder.h"
#include "devices/console/TerminalIo.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <deque>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace hostfw {

namespace {

using Clock = std::chrono::steady_clock;

// How long an ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr auto   kEscapeWait         = std::chrono::milliseconds (50);
constexpr size_t kTerminalQueueLimit = 32;
constexpr size_t kReadAheadLimit     = 64 * 1024;

struct QUEUED_KEY {
  EFI_KEY_DATA Key;
  std::string  Bytes;   // what it was decoded from, handed to the next boot if never read
};

// Key sources, decoder and queue: opened once, kept across machine restarts.
struct CONSOLE_INPUT_IO {
  std::string              Scripted;
  size_t                   ScriptedOffset = 0;
  int                      Fd             = -1;
  bool                     Terminal       = false;
  bool                     EndOnHangUp    = false;   // the terminal's end ends hostfw, as SIGHUP does
  bool                     FdEnded        = false;
  ConsoleKeyDecoder        Decoder;
  Clock::time_point        LastByte;
  std::deque<QUEUED_KEY>   Keys;
};

// A registration; its address is the notify handle, found again only by a search of the list.
struct CONSOLE_KEY_NOTIFY {
  UINT64                  Id;
  EFI_KEY_DATA            Key;
  EFI_KEY_NOTIFY_FUNCTION Function;
};

struct PENDING_NOTIFY {
  UINT64       Id;
  EFI_KEY_DATA Key;
};

// The device state of one machine.
struct CONSOLE_INPUT {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL                   In;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL                InEx;
  EFI_KEY_TOGGLE_STATE                             Toggles     = 0;
  EFI_EVENT                                        NotifyEvent = nullptr;
  std::vector<std::unique_ptr<CONSOLE_KEY_NOTIFY>> Notifies;
  std::deque<PENDING_NOTIFY>                       Pending;
  UINT64                                           NextId = 1;
};

CONSOLE_INPUT_IO           *mIo      = nullptr;
CONSOLE_INPUT              *mIn      = nullptr;
bool                        mPumping = false;
const CONSOLE_POINTER_SINK *mPointer = nullptr;

bool
ScriptLeft ()
{
  return mIo->ScriptedOffset < mIo->Scripted.size ();
}

bool
SourcesEnded ()
{
  return !ScriptLeft () && (mIo->Fd < 0 || mIo->FdEnded);
}

// Moves bytes from the sources into the decoder, without blocking.
void
ReadSources ()
{
  if (mIo->Decoder.Buffered () >= kReadAheadLimit) {
    return;
  }
  if (ScriptLeft ()) {
    size_t Size = std::min (mIo->Scripted.size () - mIo->ScriptedOffset, kReadAheadLimit);
    mIo->Decoder.Push (mIo->Scripted.data () + mIo->ScriptedOffset, Size);
    mIo->ScriptedOffset += Size;
    mIo->LastByte = Clock::now ();
    return;
  }
  if (mIo->Fd < 0 || mIo->FdEnded) {
    return;
  }
  struct pollfd Poll = { mIo->Fd, POLLIN, 0 };
  if (poll (&Poll, 1, 0) <= 0) {
    return;
  }
  if ((Poll.revents & POLLNVAL) != 0) {
    mIo->FdEnded = true;
    return;
  }
  char    Buffer[4096];
  ssize_t Size = read (mIo->Fd, Buffer, sizeof (Buffer));
  if (Size > 0) {
    mIo->Decoder.Push (Buffer, (size_t)Size);
    mIo->LastByte = Clock::now ();
  } else if (Size == 0 || (errno != EINTR && errno != EAGAIN)) {
    mIo->FdEnded = true;
    // A terminal ends only when it hangs up (its window closed). The controlling process gets
    // the hang-up signal, hostfw may not: without this it would run on with nobody to see it,
    // holding its variable file.
    if (mIo->EndOnHangUp) {
      DebugLog ("the terminal hung up");
      raise (SIGHUP);
    }
  }
}

// A registration matches a key when the key is the same (a control character also matches the
// control-key form of its letter) and, where the registration's states are marked valid, the
// states are the same.
bool
NotifyMatches (const EFI_KEY_DATA &Registered, const EFI_KEY_DATA &Key)
{
  if (Registered.Key.ScanCode != Key.Key.ScanCode) {
    return false;
  }
  CHAR16 Char        = Key.Key.UnicodeChar;
  bool   Control     = (Key.KeyState.KeyShiftState & (EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED)) != 0;
  bool   SameChar    = Registered.Key.UnicodeChar == Char ||
                       (Control && Char >= 0x40 && Char < 0x80 && Registered.Key.UnicodeChar == (Char & 0x1F));
  if (!SameChar) {
    return false;
  }
  const EFI_KEY_STATE &Want = Registered.KeyState;
  if ((Want.KeyShiftState & EFI_SHIFT_STATE_VALID) != 0 && Want.KeyShiftState != Key.KeyState.KeyShiftState) {
    return false;
  }
  if ((Want.KeyToggleState & EFI_TOGGLE_STATE_VALID) != 0 && Want.KeyToggleState != Key.KeyState.KeyToggleState) {
    return false;
  }
  return true;
}

void
QueueNotifies (const EFI_KEY_DATA &Key)
{
  if (mIn == nullptr) {
    return;
  }
  bool Queued = false;
  for (const std::unique_ptr<CONSOLE_KEY_NOTIFY> &Notify : mIn->Notifies) {
    if (NotifyMatches (Notify->Key, Key)) {
      mIn->Pending.push_back ({ Notify->Id, Key });
      Queued = true;
    }
  }
  EFI_BOOT_SERVICES *Services = BootServices ();
  if (Queued && mIn->NotifyEvent != nullptr && Services != nullptr) {
    Services->SignalEvent (mIn->NotifyEvent);
  }
}

// Reads and decodes what is there. FALSE once the sources have ended and all is decoded.
bool
Pump ()
{
  if (mIo == nullptr) {
    return false;
  }
  if (mPumping) {
    return true;   // a service called from within the pump polled again
  }
  mPumping = true;
  ReadSources ();
  for (;;) {
    bool OneAtATime = !(mIo->Terminal && !ScriptLeft ());
    if (mIo->Keys.size () >= (OneAtATime ? 1 : kTerminalQueueLimit)) {
      break;
    }
    // A scripted pointer report is taken before the keys after it are typed.
    if (OneAtATime && mPointer != nullptr && mPointer->Pending ()) {
      break;
    }
    bool Flush = SourcesEnded () || Clock::now () - mIo->LastByte >= kEscapeWait;
    EFI_KEY_DATA           Key;
    CONSOLE_POINTER_REPORT Report;
    size_t                 Before = mIo->Decoder.Buffered ();
    ConsoleKeyDecoder::Result Result = mIo->Decoder.Next (&Key, Flush, &Report);
    if (Result == ConsoleKeyDecoder::Result::Pointer) {
      if (mPointer != nullptr) {
        mPointer->Report (Report);
      }
      continue;
    }
    if (Result != ConsoleKeyDecoder::Result::Key && ScriptLeft ()) {
      ReadSources ();
      continue;
    }
    if (Result != ConsoleKeyDecoder::Result::Key) {
      break;
    }
    Key.KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID | (mIn != nullptr ? mIn->Toggles : 0);
    mIo->Keys.push_back ({ Key, mIo->Decoder.LastTaken (Before - mIo->Decoder.Buffered ()) });
    QueueNotifies (Key);
  }
  mPumping = false;
  return !(SourcesEnded () && mIo->Decoder.Buffered () == 0);
}

// Keys handed to images since hostfw started (a restart of the machine keeps counting).
UINT64 mKeysTaken = 0;

bool
TakeKey (EFI_KEY_DATA *Key)
{
  Pump ();
  if (mIo == nullptr || mIo->Keys.empty ()) {
    return false;
  }
  *Key = mIo->Keys.front ().Key;
  mIo->Keys.pop_front ();
  mKeysTaken++;
  return true;
}

// The device's Reset drops keys typed ahead on a terminal; a script's keys are never dropped.
void
ResetKeys ()
{
  if (mIo != nullptr && mIo->Terminal && !ScriptLeft ()) {
    mIo->Keys.clear ();
  }
}

VOID EFIAPI
ConInWaitForKeyNotify (EFI_EVENT Event, VOID *Context)
{
  if (mPointer != nullptr) {
    mPointer->KeyWait ();
  }
  Pump ();
  EFI_BOOT_SERVICES *Services = BootServices ();
  if (mIo != nullptr && !mIo->Keys.empty () && Services != nullptr) {
    Services->SignalEvent (Event);
  }
}

VOID EFIAPI
ConInRunKeyNotifies (EFI_EVENT Event, VOID *Context)
{
  while (mIn != nullptr && !mIn->Pending.empty ()) {
    PENDING_NOTIFY Next = mIn->Pending.front ();
    mIn->Pending.pop_front ();
    for (const std::unique_ptr<CONSOLE_KEY_NOTIFY> &Notify : mIn->Notifies) {
      if (Notify->Id == Next.Id) {
        EFI_KEY_NOTIFY_FUNCTION Function = Notify->Function;
        Function (&Next.Key);   // may unregister itself: Notify is not used afterwards
        break;
      }
    }
  }
}

EFI_STATUS EFIAPI
ConInReset (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  if (mIn == nullptr || This != &mIn->In) {
    return EFI_INVALID_PARAMETER;
  }
  ResetKeys ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConInReadKeyStroke (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key)
{
  if (mIn == nullptr || This != &mIn->In || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_KEY_DATA Data;
  if (!TakeKey (&Data)) {
    return EFI_NOT_READY;
  }
  // Simple text input has no shift state: a control key gives the control character.
  CHAR16 Char    = Data.Key.UnicodeChar;
  bool   Control = (Data.KeyState.KeyShiftState & (EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED)) != 0;
  if (Control && Char >= 0x40 && Char < 0x80) {
    Char &= 0x1F;
  }
  Key->ScanCode    = Data.Key.ScanCode;
  Key->UnicodeChar = Char;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConInExReset (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  if (mIn == nullptr || This != &mIn->InEx) {
    return EFI_INVALID_PARAMETER;
  }
  ResetKeys ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConInExReadKeyStrokeEx (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData)
{
  if (mIn == nullptr || This != &mIn->InEx || KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_KEY_DATA Data;
  if (!TakeKey (&Data)) {
    return EFI_NOT_READY;
  }
  *KeyData = Data;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConInExSetState (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_TOGGLE_STATE *KeyToggleState)
{
  if (mIn == nullptr || This != &mIn->InEx || KeyToggleState == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((*KeyToggleState & EFI_TOGGLE_STATE_VALID) == 0) {
    return EFI_UNSUPPORTED;
  }
  mIn->Toggles = *KeyToggleState & (EFI_SCROLL_LOCK_ACTIVE | EFI_NUM_LOCK_ACTIVE | EFI_CAPS_LOCK_ACTIVE |
                                    EFI_KEY_STATE_EXPOSED);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConInExRegisterKeyNotify (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                          EFI_KEY_NOTIFY_FUNCTION KeyNotificationFunction, VOID **NotifyHandle)
{
  if (mIn == nullptr || This != &mIn->InEx || KeyData == nullptr || KeyNotificationFunction == nullptr ||
      NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The same key and function registered again give the handle they already have.
  for (const std::unique_ptr<CONSOLE_KEY_NOTIFY> &Notify : mIn->Notifies) {
    if (Notify->Function == KeyNotificationFunction && Notify->Key.Key.ScanCode == KeyData->Key.ScanCode &&
        Notify->Key.Key.UnicodeChar == KeyData->Key.UnicodeChar &&
        Notify->Key.KeyState.KeyShiftState == KeyData->KeyState.KeyShiftState &&
        Notify->Key.KeyState.KeyToggleState == KeyData->KeyState.KeyToggleState) {
      *NotifyHandle = Notify.get ();
      return EFI_SUCCESS;
    }
  }
  auto Notify      = std::make_unique<CONSOLE_KEY_NOTIFY> ();
  Notify->Id       = mIn->NextId++;
  Notify->Key      = *KeyData;
  Notify->Function = KeyNotificationFunction;
  *NotifyHandle    = Notify.get ();
  mIn->Notifies.push_back (std::move (Notify));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConInExUnregisterKeyNotify (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotificationHandle)
{
  if (mIn == nullptr || This != &mIn->InEx || NotificationHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (auto Entry = mIn->Notifies.begin (); Entry != mIn->Notifies.end (); ++Entry) {
    if (Entry->get () == NotificationHandle) {
      mIn->Notifies.erase (Entry);   // its pending calls find no registration and are skipped
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace

void
ConsoleInputOpen (const CONSOLE_CONFIG &Config)
{
  delete mIo;
  mIo           = new CONSOLE_INPUT_IO;
  mIo->Scripted = Config.ScriptedKeys;
  mIo->Fd       = Config.InputFd;
  mIo->Terminal = Config.InputTerminal && Config.InputFd >= 0;
  mIo->EndOnHangUp = mIo->Terminal && Config.HandleSignals;
  mIo->LastByte = Clock::now ();
}

EFI_STATUS
ConsoleInputStart ()
{
  delete mIn;   // the old machine's events went with it
  mIn                            = new CONSOLE_INPUT;
  mIn->In.Reset                  = ConInReset;
  mIn->In.ReadKeyStroke          = ConInReadKeyStroke;
  mIn->In.WaitForKey             = nullptr;
  mIn->InEx.Reset                = ConInExReset;
  mIn->InEx.ReadKeyStrokeEx      = ConInExReadKeyStrokeEx;
  mIn->InEx.WaitForKeyEx         = nullptr;
  mIn->InEx.SetState             = ConInExSetState;
  mIn->InEx.RegisterKeyNotify    = ConInExRegisterKeyNotify;
  mIn->InEx.UnregisterKeyNotify  = ConInExUnregisterKeyNotify;

  EFI_BOOT_SERVICES *Services = BootServices ();
  if (Services == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_STATUS Status = Services->CreateEvent (EVT_NOTIFY_WAIT, TPL_NOTIFY, ConInWaitForKeyNotify, nullptr,
                                             &mIn->In.WaitForKey);
  if (!EFI_ERROR (Status)) {
    Status = Services->CreateEvent (EVT_NOTIFY_WAIT, TPL_NOTIFY, ConInWaitForKeyNotify, nullptr,
                                    &mIn->InEx.WaitForKeyEx);
  }
  if (!EFI_ERROR (Status)) {
    Status = Services->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ConInRunKeyNotifies, nullptr,
                                    &mIn->NotifyEvent);
  }
  return Status;
}

EFI_SIMPLE_TEXT_INPUT_PROTOCOL *
ConsoleInProtocol ()
{
  return mIn != nullptr ? &mIn->In : nullptr;
}

EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *
ConsoleInExProtocol ()
{
  return mIn != nullptr ? &mIn->InEx : nullptr;
}

bool
ConsoleInputPoll ()
{
  return Pump ();
}

void
ConsoleInputSetPointerSink (const CONSOLE_POINTER_SINK *Sink)
{
  mPointer = Sink;
}

UINT64
ConsoleKeysTaken ()
{
  return mKeysTaken;
}

std::string
ConsoleInputRemaining ()
{
  if (mIo == nullptr) {
    return "";
  }
  std::string Bytes;
  for (const QUEUED_KEY &Queued : mIo->Keys) {
    Bytes += Queued.Bytes;
  }
  Bytes += mIo->Decoder.PendingBytes ();
  Bytes.append (mIo->Scripted, std::min (mIo->ScriptedOffset, mIo->Scripted.size ()), std::string::npos);
  // The LF of a CR LF whose CR was read is no key of its own.
  if (mIo->Keys.empty () && mIo->Decoder.AfterReturn () && !Bytes.empty () && Bytes[0] == '\n') {
    Bytes.erase (0, 1);
  }
  return Bytes;
}

}  // namespace hostfw

// Stall, the watchdog, the monotonic count, CRC-32 and the memory helpers of the boot services.
#include "EventInternal.h"

#include <array>
#include <cstring>
#include <string>

namespace hostfw {
namespace {

constexpr UINT64 kUnitsPerSecond   = 10000000;
constexpr UINT64 kFirmwareCodeLast = 0xFFFF;   // watchdog codes reserved for the firmware
constexpr size_t kWatchdogTextMax  = 256;

struct WatchdogState {
  bool        Armed = false;
  UINT64      Deadline = 0;
  UINTN       Timeout  = 0;
  UINT64      Code     = 0;
  EFI_HANDLE  Setter   = nullptr;
  std::string Text;   // the caller's string, ASCII
};

WatchdogState mWatchdog;
UINT64        mMonotonicCount = 0;

constexpr std::array<UINT32, 256> MakeCrcTable ()
{
  std::array<UINT32, 256> Table {};
  for (UINT32 Index = 0; Index < 256; Index++) {
    UINT32 Value = Index;
    for (int Bit = 0; Bit < 8; Bit++) {
      Value = (Value & 1) != 0 ? (Value >> 1) ^ 0xEDB88320u : Value >> 1;
    }
    Table[Index] = Value;
  }
  return Table;
}

constexpr std::array<UINT32, 256> mCrcTable = MakeCrcTable ();

}  // namespace

void MiscReset ()
{
  mWatchdog       = WatchdogState ();
  mMonotonicCount = 0;
}

// ---- Stall -----------------------------------------------------------------------------------

EFI_STATUS EFIAPI CoreStall (UINTN Microseconds)
{
  UINT64 Start = ClockNow ();
  UINT64 Delay = Microseconds > MAX_UINT64 / 10 ? MAX_UINT64 : (UINT64)Microseconds * 10;
  UINT64 End   = Start > MAX_UINT64 - Delay ? MAX_UINT64 : Start + Delay;
  for (;;) {
    PollTimers ();
    UINT64 Now = ClockNow ();
    if (Now >= End) {
      return EFI_SUCCESS;
    }
    // Step from one timer deadline to the next so that every expiry fires in order; at
    // TPL_HIGH_LEVEL timers are masked and the stall runs straight through.
    UINT64 Target = End;
    UINT64 Next   = 0;
    if (CurrentTpl () < TPL_HIGH_LEVEL && NextTimerDeadline (true, &Next) && Next < Target) {
      Target = Next > Now ? Next : Now + 1;
    }
    ClockAdvance (Target);
  }
}

// ---- Watchdog --------------------------------------------------------------------------------

EFI_STATUS EFIAPI CoreSetWatchdogTimer (UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData)
{
  if (Timeout == 0) {
    mWatchdog.Armed = false;
    return EFI_SUCCESS;
  }
  // Codes up to 0xFFFF belong to the firmware: hostfw itself may use them, images may not.
  if (WatchdogCode <= kFirmwareCodeLast && CurrentImage () != FirmwareImage ()) {
    return EFI_INVALID_PARAMETER;
  }
  std::string Text;
  if (WatchdogData != nullptr) {
    for (UINTN Position = 0; Position < DataSize / sizeof (CHAR16) && Text.size () < kWatchdogTextMax; Position++) {
      CHAR16 Character = WatchdogData[Position];
      if (Character == 0) {
        break;
      }
      Text.push_back (Character >= 0x20 && Character < 0x7F ? (char)Character : '?');
    }
  }
  UINT64 Now = ClockNow ();
  UINT64 Delay = Timeout > MAX_UINT64 / kUnitsPerSecond ? MAX_UINT64 : (UINT64)Timeout * kUnitsPerSecond;
  mWatchdog.Armed    = true;
  mWatchdog.Deadline = Now > MAX_UINT64 - Delay ? MAX_UINT64 : Now + Delay;
  mWatchdog.Timeout  = Timeout;
  mWatchdog.Code     = WatchdogCode;
  mWatchdog.Setter   = CurrentImage ();
  mWatchdog.Text     = Text;
  return EFI_SUCCESS;
}

bool WatchdogDeadline (UINT64 *Deadline)
{
  if (mWatchdog.Armed) {
    *Deadline = mWatchdog.Deadline;
  }
  return mWatchdog.Armed;
}

void WatchdogCheck (UINT64 Now)
{
  if (!mWatchdog.Armed || Now < mWatchdog.Deadline) {
    return;
  }
  mWatchdog.Armed = false;
  std::string Setter = ImageName (mWatchdog.Setter);
  Fatal ("watchdog timer expired after %llu s (code 0x%llX%s%s), set by %s", (unsigned long long)mWatchdog.Timeout,
         (unsigned long long)mWatchdog.Code, mWatchdog.Text.empty () ? "" : ": ", mWatchdog.Text.c_str (),
         Setter.empty () ? "an unknown image" : Setter.c_str ());
}

// ---- Monotonic count -------------------------------------------------------------------------

EFI_STATUS EFIAPI CoreGetNextMonotonicCount (UINT64 *Count)
{
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The low half counts calls; its overflow carries into the high half.
  *Count = mMonotonicCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CoreGetNextHighMonotonicCount (UINT32 *HighCount)
{
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  mMonotonicCount += 1ULL << 32;
  *HighCount = (UINT32)(mMonotonicCount >> 32);
  return EFI_SUCCESS;
}

// ---- CRC-32 and memory -----------------------------------------------------------------------

UINT32 Crc32 (const void *Data, size_t Size)
{
  const UINT8 *Bytes = (const UINT8 *)Data;
  UINT32 Value = 0xFFFFFFFFu;
  for (size_t Position = 0; Position < Size; Position++) {
    Value = mCrcTable[(Value ^ Bytes[Position]) & 0xFF] ^ (Value >> 8);
  }
  return Value ^ 0xFFFFFFFFu;
}

EFI_STATUS EFIAPI CoreCalculateCrc32 (VOID *Data, UINTN DataSize, UINT32 *Crc32Out)
{
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc32Out = Crc32 (Data, DataSize);
  return EFI_SUCCESS;
}

VOID EFIAPI CoreCopyMem (VOID *Destination, VOID *Source, UINTN Length)
{
  if (Length == 0 || Destination == Source) {
    return;
  }
  if (Destination == nullptr || Source == nullptr) {
    Misuse ("CopyMem (%p, %p, %llu): NULL buffer", Destination, Source, (unsigned long long)Length);
    return;
  }
  memmove (Destination, Source, Length);
}

VOID EFIAPI CoreSetMem (VOID *Buffer, UINTN Size, UINT8 Value)
{
  if (Size == 0) {
    return;
  }
  if (Buffer == nullptr) {
    Misuse ("SetMem (NULL, %llu, 0x%02X): NULL buffer", (unsigned long long)Size, Value);
    return;
  }
  memset (Buffer, Value, Size);
}

}  // namespace hostfw

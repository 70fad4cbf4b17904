// Shared routines: the MAC text that ties attempts to NICs, hexadecimal texts of CHAP values and
// the random bytes of CHAP challenges.
#include "IScsiImpl.h"
#include "IScsiMd5.h"

#include <Protocol/Rng.h>
#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// The driver-wide record: allocated by the driver's entry, read by every part of the driver.
IScsiPrivateData *mPrivate = nullptr;

EFI_STATUS
IScsiMacToText (const EFI_MAC_ADDRESS *Mac, UINT32 Len, UINT16 VlanId, CHAR16 *Text, UINTN TextSize)
{
  if (Len > sizeof (Mac->Addr) || TextSize < (3 * (UINTN)Len + 6) * sizeof (CHAR16)) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Length = 0;
  for (UINT32 Index = 0; Index < Len; Index++) {
    Length += UnicodeFormatPrint (Text + Length, TextSize - Length * sizeof (CHAR16), u"%02X:", (UINT32)Mac->Addr[Index]);
  }
  if (Length > 0) {
    Length--;
  }
  Text[Length] = u'\0';
  if (VlanId != 0) {
    UnicodeFormatPrint (Text + Length, TextSize - Length * sizeof (CHAR16), u"\\%04x", (UINT32)VlanId);
  }
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiHexTextToBytes (UINT8 *Bytes, UINT32 *Length, UINT32 Capacity, const CHAR8 *Text)
{
  if (Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Text += 2;
  }
  UINTN Digits = 0;
  auto Value = [] (CHAR8 Char) -> INTN {
    if (Char >= '0' && Char <= '9') {
      return Char - '0';
    }
    if (Char >= 'a' && Char <= 'f') {
      return Char - 'a' + 10;
    }
    if (Char >= 'A' && Char <= 'F') {
      return Char - 'A' + 10;
    }
    return -1;
  };
  while (Value (Text[Digits]) >= 0) {
    Digits++;
  }
  UINTN Needed = (Digits + 1) / 2;
  if (Needed > Capacity) {
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Needed; Index++) {
    INTN High = Value (Text[2 * Index]);
    Bytes[Index] = 2 * Index + 1 < Digits ? (UINT8)(High << 4 | Value (Text[2 * Index + 1])) : (UINT8)High;
  }
  *Length = (UINT32)Needed;
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiDigestToHexText (const UINT8 *Digest, CHAR8 *Text, UINT32 *TextSize)
{
  if (Digest == nullptr || Text == nullptr || TextSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  constexpr UINT32 Needed = 2 + 2 * ISCSI_CHAP_RESPONSE_SIZE + 1;
  UINT32 Given = *TextSize;
  *TextSize    = Needed;
  if (Given < Needed) {
    return EFI_BUFFER_TOO_SMALL;
  }
  static constexpr CHAR8 Hex[] = "0123456789ABCDEF";
  Text[0] = '0';
  Text[1] = 'x';
  for (UINTN Index = 0; Index < ISCSI_CHAP_RESPONSE_SIZE; Index++) {
    Text[2 + 2 * Index]     = Hex[Digest[Index] >> 4];
    Text[2 + 2 * Index + 1] = Hex[Digest[Index] & 0xF];
  }
  Text[Needed - 1] = '\0';
  return EFI_SUCCESS;
}

// The platform's random number generator; without one, an MD5 chain over the clock, the
// monotonic count and the chain's previous state (never the bare clock: a challenge must not be
// predictable from the one before).
EFI_STATUS
IScsiRandomBytes (UINT8 *Buffer, UINTN Length)
{
  EFI_RNG_PROTOCOL *Rng = nullptr;
  if (!EFI_ERROR (gBS->LocateProtocol (&gEfiRngProtocolGuid, nullptr, (VOID **)&Rng)) && Rng != nullptr &&
      !EFI_ERROR (Rng->GetRNG (Rng, nullptr, Length, Buffer))) {
    return EFI_SUCCESS;
  }
  static UINT8  State[16];
  static UINT64 Counter;
  while (Length > 0) {
    EFI_TIME Time = {};
    UINT64   Count = 0;
    if (gRT != nullptr) {
      gRT->GetTime (&Time, nullptr);
    }
    gBS->GetNextMonotonicCount (&Count);
    Counter++;
    const void *Parts[]   = { State, &Time, &Count, &Counter, Buffer };
    const size_t Lengths[] = { sizeof (State), sizeof (Time), sizeof (Count), sizeof (Counter), 0 };
    if (IScsiMd5Digest (Parts, Lengths, 4, State) != 1) {
      return EFI_DEVICE_ERROR;
    }
    UINT8 Out[16];
    const void *OutParts[]   = { State, "out" };
    const size_t OutLengths[] = { sizeof (State), 3 };
    if (IScsiMd5Digest (OutParts, OutLengths, 2, Out) != 1) {
      return EFI_DEVICE_ERROR;
    }
    UINTN Take = MIN (Length, sizeof (Out));
    CopyMem (Buffer, Out, Take);
    Buffer += Take;
    Length -= Take;
  }
  return EFI_SUCCESS;
}

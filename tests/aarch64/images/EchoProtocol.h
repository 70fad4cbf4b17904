// Test protocol of the image tests: installed by EchoDriver, found and called by EchoClient.
// Its calls cross from one image to another, so argument passing (registers and stack), strings
// and the driver's private record are exercised on both platforms.
#pragma once

#include <Uefi.h>

inline EFI_GUID gFwTestEchoProtocolGuid = { 0x8F3B6C27, 0x1E4A, 0x4D90, { 0xB2, 0x5C, 0x71, 0x0A, 0x9E, 0x36, 0xC4, 0x58 } };

#define FW_TEST_ECHO_PROTOCOL_REVISION  0x00010000

struct FW_TEST_ECHO_PROTOCOL;

// Copies Text to Buffer in upper case. BufferLength counts characters with the NUL;
// EFI_BUFFER_TOO_SMALL (Buffer untouched) when Text does not fit.
typedef EFI_STATUS (EFIAPI *FW_TEST_ECHO_UPPER) (FW_TEST_ECHO_PROTOCOL *This, const CHAR16 *Text,
                                                 CHAR16 *Buffer, UINTN BufferLength);

// Returns A + 2B + 3C + ... + 10J: eleven arguments, so the last three travel on the stack.
typedef UINT64 (EFIAPI *FW_TEST_ECHO_WEIGHTED_SUM) (FW_TEST_ECHO_PROTOCOL *This, UINT8 A, UINT16 B, UINT32 C,
                                                    UINT64 D, UINT64 E, UINT64 F, UINT64 G, UINT8 H, UINT32 I,
                                                    UINT64 J);

// The number of calls of the two routines above since the driver started.
typedef UINTN (EFIAPI *FW_TEST_ECHO_CALL_COUNT) (FW_TEST_ECHO_PROTOCOL *This);

struct FW_TEST_ECHO_PROTOCOL {
  UINT64                     Revision;
  FW_TEST_ECHO_UPPER         Upper;
  FW_TEST_ECHO_WEIGHTED_SUM  WeightedSum;
  FW_TEST_ECHO_CALL_COUNT    CallCount;
};

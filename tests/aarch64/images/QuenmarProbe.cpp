// Test application for Quenmar's image: MD5 (the copy the images carry) over the RFC 1321 test
// suite, then the driver's initiator-name protocol and its two bindings, which the firmware under
// the image found when Quenmar was loaded. Every "md5 " and "quenmar: " line is the same on each
// firmware.
#include "TestSupport.h"

#include <Protocol/DriverBinding.h>
#include <Protocol/IScsiInitiatorName.h>
#include <network/iscsi/IScsiMd5.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

// Hashes fixed strings and prints the digests, then finds the initiator-name protocol, counts the
// bindings of its driver, and sets and gets names through it. Nothing is compared with expected
// values here: the printed lines are the result. Only a missing protocol changes the final status;
// a failed digest, set or get shows up just in its line.
const CHAR8 *const gEfiCallerBaseName = "QuenmarProbe";

namespace {

constexpr const char *kVectors[] = {
  "",
  "a",
  "abc",
  "message digest",
  "abcdefghijklmnopqrstuvwxyz",
  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
  "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
};

VOID
PrintDigests ()
{
  for (const char *Vector : kVectors) {
    UINT8        Digest[16];
    // The digest function takes lists of parts and lengths; each vector is passed as a list of
    // one.
    const void  *Parts[]   = { Vector };
    const size_t Lengths[] = { AsciiStrLen (Vector) };
    if (IScsiMd5Digest (Parts, Lengths, 1, Digest) != 1) {
      EfiLibPrint (u"md5 (\"%a\") failed\r\n", Vector);
      continue;
    }
    CHAR16 Hex[33];
    for (UINTN Index = 0; Index < 16; Index++) {
      static constexpr CHAR16 kDigits[] = u"0123456789abcdef";
      // The high half of the byte comes first: 0x4F gives "4" at 2 * Index and "f" after it.
      // Sixteen bytes fill 32 places, and the 33rd holds the terminator.
      Hex[2 * Index]     = kDigits[Digest[Index] >> 4];
      Hex[2 * Index + 1] = kDigits[Digest[Index] & 0xF];
    }
    Hex[32] = 0;
    EfiLibPrint (u"md5 (\"%a\") = %s\r\n", Vector, Hex);
  }
}

// The bindings of the image that installed the protocol: version 0xA each.
UINTN
CountBindings (EFI_HANDLE DriverImage)
{
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiDriverBindingProtocolGuid, NULL, &Count, &Handles))) {
    return 0;
  }
  UINTN Found = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_DRIVER_BINDING_PROTOCOL *Binding = NULL;
    if (!EFI_ERROR (gBS->HandleProtocol (Handles[Index], &gEfiDriverBindingProtocolGuid, (VOID **)&Binding)) &&
        Binding->ImageHandle == DriverImage && Binding->Version == 0xA) {
      Found++;
    }
  }
  FreePool (Handles);
  return Found;
}

EFI_STATUS
CheckDriver ()
{
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  EFI_STATUS  Status  = gBS->LocateHandleBuffer (ByProtocol, &gEfiIScsiInitiatorNameProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status) || Count == 0) {
    EfiLibPrint (u"quenmar: no initiator name protocol: %r\r\n", Status);
    return EFI_NOT_FOUND;
  }
  // Taken out before the array is freed. The handle carrying the protocol is also used as the
  // driver's image handle, which CountBindings compares with each binding.
  EFI_HANDLE DriverImage = Handles[0];
  FreePool (Handles);
  EfiLibPrint (u"quenmar: %d initiator name protocol, %d bindings\r\n", (UINT32)Count, (UINT32)CountBindings (DriverImage));
  EFI_ISCSI_INITIATOR_NAME_PROTOCOL *Name = NULL;
  gBS->HandleProtocol (DriverImage, &gEfiIScsiInitiatorNameProtocolGuid, (VOID **)&Name);
  // A writable array, since Set takes a non-const buffer. Size counts the terminator, 28 bytes
  // here, and the message prints the literal, so it shows the name as typed whatever Set does to
  // the array.
  CHAR8 Typed[] = "IQN.2026-01.Test.Probe:Host";
  UINTN Size    = sizeof (Typed);
  Status = Name->Set (Name, &Size, Typed);
  EfiLibPrint (u"quenmar: set %a: %r\r\n", "IQN.2026-01.Test.Probe:Host", Status);
  // Zeroed so that the line below prints an empty name if Get writes nothing.
  CHAR8 Read[224] = {};
  Size   = sizeof (Read);
  Status = Name->Get (Name, &Size, Read);
  EfiLibPrint (u"quenmar: get: %r, %a (%d bytes)\r\n", Status, Read, (UINT32)Size);
  CHAR8 Bad[] = "eui.02004567A425678D";
  Size   = sizeof (Bad);
  EfiLibPrint (u"quenmar: set %a: %r\r\n", Bad, Name->Set (Name, &Size, Bad));
  return EFI_SUCCESS;
}

}   // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  PrintDigests ();
  EFI_STATUS Status = CheckDriver ();
  EfiLibPrint (u"quenmar: done\r\n");
  return TestImage::Finish (ImageHandle, Status);
}

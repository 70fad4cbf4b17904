/*
 * Keeps one policy value and the list of its writes in file-wide variables, which the two protocol
 * callbacks and the accessors share, so a new install starts the state over.
 */
#include "FakeIp4Config2.h"

#include <Protocol/Ip4Config2.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace iscsitest {

namespace {

UINT32              mPolicy;
std::vector<UINT32> mWrites;

EFI_STATUS EFIAPI
SetData (EFI_IP4_CONFIG2_PROTOCOL *, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN Size, VOID *Data)
{
  // A write of another type or size is refused and not recorded.
  if (Type != Ip4Config2DataTypePolicy || Size != 4) {
    return EFI_UNSUPPORTED;
  }
  std::memcpy (&mPolicy, Data, 4);
  mWrites.push_back (mPolicy);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
GetData (EFI_IP4_CONFIG2_PROTOCOL *, EFI_IP4_CONFIG2_DATA_TYPE Type, UINTN *Size, VOID *Data)
{
  if (Type != Ip4Config2DataTypePolicy) {
    return EFI_NOT_FOUND;
  }
  // A short buffer gets the needed size back, the usual two-call way to query it.
  if (*Size < 4) {
    *Size = 4;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = 4;
  std::memcpy (Data, &mPolicy, 4);
  return EFI_SUCCESS;
}

EFI_IP4_CONFIG2_PROTOCOL mProtocol = { SetData, GetData, nullptr, nullptr };

}  // namespace

void
Ip4Config2Install (EFI_HANDLE Controller, UINT32 Policy)
{
  mPolicy = Policy;
  // The list then holds just the driver's writes, not the policy installed here.
  mWrites.clear ();
  gBS->InstallProtocolInterface (&Controller, &gEfiIp4Config2ProtocolGuid, EFI_NATIVE_INTERFACE, &mProtocol);
}

UINT32 Ip4Config2Policy () { return mPolicy; }
const std::vector<UINT32> &Ip4Config2Writes () { return mWrites; }

}  // namespace iscsitest

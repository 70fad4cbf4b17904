// libFuzzer targets over what the configuration reads from outside. IScsiAttemptVariableFuzz:
// the input is the bytes of "Attempt 1" (any size, or a whole record: see below), read by the checked reader and, when taken,
// shown in the form's storage and keyword texts. IScsiRootPathFuzz (ISCSI_FUZZ_ROOT_PATH): the
// input is a root path (first byte: the DHCPv6 form when odd, the IP mode from bits 1-2), read
// into an attempt that must stay unchanged unless the read succeeds.
#include <network/iscsi/IScsiConfigNvData.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/debugport/Pl011.h"
#include "devices/runtime/Runtime.h"

#include <cstdlib>
#include <cstring>

namespace {

void
Check (bool Condition)
{
  if (!Condition) {
    abort ();
  }
}

}   // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  hostfw::Options Opts;
  Opts.Clock        = hostfw::ClockMode::Virtual;
  Opts.DebugLogFile = "/dev/null";   // a skipped attempt writes its debug line
  hostfw::CoreInitialize (Opts);
  hostfw::FirmwareGlobalsSet ();
  hostfw::DebugPortInstall ();
  hostfw::RuntimeInstall ();
  mPrivate = (IScsiPrivateData *)AllocateZeroPool (sizeof (IScsiPrivateData));
  InitializeListHead (&mPrivate->NicList);
  InitializeListHead (&mPrivate->AttemptList);
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
#ifdef ISCSI_FUZZ_ROOT_PATH
  if (Size == 0) {
    return 0;
  }
  IScsiAttemptConfig Attempt;
  IScsiDefaultAttempt (1, &Attempt);
  Attempt.SessionConfigData.IpAddressType = (UINT8)((Data[0] >> 1) % 3);
  IScsiAttemptConfig Before = Attempt;
  EFI_STATUS Status = IScsiParseRootPath ((const CHAR8 *)Data + 1, Size - 1, (Data[0] & 1) != 0, &Attempt);
  if (EFI_ERROR (Status)) {
    Check (std::memcmp (&Attempt, &Before, sizeof (Attempt)) == 0);
  } else {
    const IScsiSessionConfigData &Session = Attempt.SessionConfigData;
    Check (std::memchr (Session.TargetName, 0, sizeof (Session.TargetName)) != nullptr);
    Check (std::memchr (Session.TargetUrl, 0, sizeof (Session.TargetUrl)) != nullptr);
    Check (std::strncmp (Session.TargetName, "iqn.", 4) == 0);
  }
#else
  if (Size == 0 || Size > 4096) {
    return 0;
  }
  // First byte odd: the rest as a whole record (cut or zero-filled to 1049 bytes), numbered 1
  // when bit 1 is set too; even: the rest as it is.
  UINT8 Record[sizeof (IScsiAttemptConfig)] = {};
  const UINT8 *Bytes = Data + 1;
  size_t       Length = Size - 1;
  if ((Data[0] & 1) != 0) {
    std::memcpy (Record, Bytes, Length < sizeof (Record) ? Length : sizeof (Record));
    if ((Data[0] & 2) != 0) {
      Record[offsetof (IScsiAttemptConfig, AttemptConfigIndex)] = 1;
    }
    Bytes  = Record;
    Length = sizeof (Record);
  }
  gRT->SetVariable ((CHAR16 *)u"Attempt 1", &gEfiIScsiInitiatorNameProtocolGuid, ISCSI_VARIABLE_ATTRIBUTES, Length,
                    (VOID *)Bytes);
  IScsiAttemptConfig *Attempt = nullptr;
  EFI_STATUS          Status  = IScsiReadAttempt (1, &Attempt);
  Check (EFI_ERROR (Status) == (Attempt == nullptr));
  if (!EFI_ERROR (Status)) {
    Check (Length == sizeof (IScsiAttemptConfig));
    auto *Storage = (ISCSI_CONFIG_IFR_NVDATA *)AllocateZeroPool (sizeof (ISCSI_CONFIG_IFR_NVDATA));
    IScsiAttemptToForm (Attempt, Storage);
    InsertTailList (&mPrivate->AttemptList, &Attempt->Link);
    mPrivate->AttemptCount = 1;
    IScsiAttemptsToKeywords (Storage);
    RemoveEntryList (&Attempt->Link);
    mPrivate->AttemptCount = 0;
    FreePool (Storage);
    FreePool (Attempt);
  }
#endif
  return 0;
}

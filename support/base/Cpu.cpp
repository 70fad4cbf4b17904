#include <support/base/BaseLib.h>

#include <support/DebugLib.h>

#if defined(FW_TARGET_HOST)
#include <support/base/HostServices.h>
#endif

VOID
CpuDeadLoop ()
{
#if defined(FW_TARGET_HOST)
  // No debugger will ever release the loop on the host: hostfw turns it into a fatal report.
  HostServicesDeadLoop ();
#endif
  volatile UINTN Index = 0;
  while (Index == 0) {
  }
}

VOID
CpuPause ()
{
#if defined(FW_TARGET_AARCH64)
  __asm__ __volatile__ ("yield");
#else
  __asm__ __volatile__ ("pause");
#endif
}

VOID
MemoryFence ()
{
  __asm__ __volatile__ ("" ::: "memory");
}

VOID
SignatureMismatch (const CHAR8 *FileName, UINTN LineNumber, UINT32 Expected, UINT32 Found)
{
  DebugAssertReport (FileName, LineNumber, "Record->Signature == Record::SIGNATURE");
  for (;;) {
    CpuDeadLoop ();
  }
}

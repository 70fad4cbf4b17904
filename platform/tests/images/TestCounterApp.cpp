// Counter test application: counts its starts in its own globals and exits with exit data
// "starts=N value=M global=0xADDRESS". Two loads of this image that shared their globals would
// show starts=2 for the second one.
#include "TestImageSupport.h"

const CHAR8 *const gEfiCallerBaseName = "TestCounterApp";

namespace {

UINTN mStarts;        // zero-initialised data
UINTN mValue = 40;    // initialised data

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  mStarts++;
  mValue += 2;
  TEST_TEXT Text = {};
  TestTextAddFormat (Text, u"starts=%lu value=%lu global=0x%lx", mStarts, mValue, (UINTN)&mStarts);
  TestPrint (u"TestCounterApp: %s\r\n", Text.Text);
  UINTN   Size = 0;
  CHAR16 *Data = TestTextPoolCopy (Text, &Size);
  return gBS->Exit (ImageHandle, EFI_SUCCESS, Data != NULL ? Size : 0, Data);
}

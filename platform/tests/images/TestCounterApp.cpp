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
  TestTextAdd (Text, u"starts=");
  TestTextAddDecimal (Text, mStarts);
  TestTextAdd (Text, u" value=");
  TestTextAddDecimal (Text, mValue);
  TestTextAdd (Text, u" global=");
  TestTextAddHex (Text, (UINT64)(UINTN)&mStarts);
  TestPrint (u"TestCounterApp: ");
  TestPrint (Text.Text);
  TestPrint (u"\r\n");
  UINTN   Size = 0;
  CHAR16 *Data = TestTextPoolCopy (Text, &Size);
  return gBS->Exit (ImageHandle, EFI_SUCCESS, Data != NULL ? Size : 0, Data);
}

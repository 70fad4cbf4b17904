// libFuzzer target: the input is one ACPI table. Its signature picks a parser (the tables that
// point to other tables excepted), its Length is the input's size, and the table is dispatched
// with everything shown; nothing may read past the buffer.
#include "shell/commands/debug/acpiview/AcpiView.h"

#include <hii/HiiLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/lib/ShellLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HiiTestSupport.h"

#include <cstring>
#include <vector>

namespace {

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mConOut;

EFI_STATUS EFIAPI
DiscardOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *)
{
  return EFI_SUCCESS;
}

// Every parser that does not follow table addresses.
constexpr const char *kSignatures[] = { "APIC", "BGRT", "DBG2", "DSDT", "GTDT", "IORT", "MCFG",
                                        "PPTT", "SLIT", "SPCR", "SRAT", "SSDT", "WXYZ" };

}  // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  hiitest::StartMachine ();
  mConOut              = *gST->ConOut;
  mConOut.OutputString = DiscardOutputString;
  gST->ConOut          = &mConOut;
  AcpiResetParsers ();
  AcpiRegisterBuiltInParsers ();
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  // The header is read before its length is known: the table buffer holds at least the header.
  std::vector<UINT8> Table (Data, Data + Size);
  if (Table.size () < 36) {
    Table.resize (36);
  }
  const char *Signature = nullptr;
  for (const char *Known : kSignatures) {
    if (memcmp (Table.data (), Known, 4) == 0) {
      Signature = Known;
    }
  }
  if (Signature == nullptr) {
    Signature = kSignatures[Table[0] % (sizeof (kSignatures) / sizeof (kSignatures[0]))];
    memcpy (Table.data (), Signature, 4);
  }
  UINT32 Length = static_cast<UINT32> (Size < 36 ? 36 : Size);
  memcpy (Table.data () + 4, &Length, 4);
  mAcpiView            = {};
  mAcpiView.ReportMode = AcpiShowAll;
  AcpiDispatchTable (Table.data ());
  return 0;
}

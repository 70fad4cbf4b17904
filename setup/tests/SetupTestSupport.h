// The machine of the setup pages' tests (the boot manager library's test machine, with SMBIOS
// and file systems as options) and helpers that read registered forms back as op-codes.
#pragma once

#include "BmTestSupport.h"

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <string>
#include <vector>

namespace setuptest {

using bmtest::BYTES;

// One op-code of a form: its bytes and its scope depth inside the form (0: directly in it).
struct IFR_OP {
  UINT8 OpCode;
  UINTN Depth;
  BYTES Bytes;
  UINT16 U16 (size_t Offset) const { return (UINT16)(Bytes[Offset] | Bytes[Offset + 1] << 8); }
};

// The op-codes of form FormId of the registered list, in order (the FORM and its END left out).
std::vector<IFR_OP> FormOpCodes (EFI_HII_HANDLE Handle, EFI_FORM_ID FormId);
// Every form-set op-code of the list.
std::vector<IFR_OP> FormSetOpCodes (EFI_HII_HANDLE Handle);

// The op-codes of a form of a given kind.
std::vector<IFR_OP> OfKind (const std::vector<IFR_OP> &OpCodes, UINT8 OpCode);

// String Id of the list in the best language ("" when missing).
std::u16string Text (EFI_HII_HANDLE Handle, EFI_STRING_ID Id);

// The prompt text of each question or statement of kind OpCode (prompt at offset 2).
std::vector<std::u16string> Prompts (EFI_HII_HANDLE Handle, const std::vector<IFR_OP> &OpCodes, UINT8 OpCode);

// A PCD protocol whose TokenGetBool answers Value for token 2 (installed until destroyed).
class FakePcd {
public:
  explicit FakePcd (BOOLEAN TestKey);
  ~FakePcd ();

private:
  EFI_HANDLE mHandle = nullptr;
};

// A form set package list of Class registered on Handle (or none), with one form.
EFI_HII_HANDLE RegisterFormSet (const EFI_GUID &ListGuid, const EFI_GUID &Class, const std::u16string &Title,
                                EFI_HANDLE DriverHandle = nullptr);

// A new handle with Path as its device path.
EFI_HANDLE HandleWithPath (const std::u16string &PathText);

// The SMBIOS fixtures of the shared tree.
std::string SmbiosFixture (const std::string &Name);

}  // namespace setuptest

// An application the shell tests start: prints through the system table's console output whether
// the table's CRC is right, then through its standard output what its standard input holds
// ("stdin"), or the text of its second argument through the console's standard error ("stderr").
#include <Protocol/ShellParameters.h>

#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/UefiBootServicesTableLib.h>

const CHAR8 *const gEfiCallerBaseName = "TableCheckApp";

namespace {

BOOLEAN
CrcRight (EFI_SYSTEM_TABLE *Table)
{
  UINT32 Saved = Table->Hdr.CRC32;
  UINT32 Crc   = 0;
  Table->Hdr.CRC32 = 0;
  gBS->CalculateCrc32 (Table, Table->Hdr.HeaderSize, &Crc);
  Table->Hdr.CRC32 = Saved;
  return Crc == Saved;
}

VOID
Write (EFI_FILE_PROTOCOL *File, const CHAR16 *Text)
{
  UINTN Size = StrLen (Text) * sizeof (CHAR16);
  File->Write (File, &Size, const_cast<CHAR16 *> (Text));
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  SystemTable->ConOut->OutputString (SystemTable->ConOut,
                                     const_cast<CHAR16 *> (CrcRight (SystemTable) ? u"crc ok\r\n" : u"crc bad\r\n"));
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters, ImageHandle,
                                    NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return EFI_UNSUPPORTED;
  }
  if (Parameters->Argc >= 2 && StrCmp (Parameters->Argv[1], u"stdin") == 0 && Parameters->StdIn != NULL) {
    static CHAR16 In[128];
    ZeroMem (In, sizeof (In));
    UINTN Size = sizeof (In) - sizeof (CHAR16);
    if (!EFI_ERROR (Parameters->StdIn->Read (Parameters->StdIn, &Size, In))) {
      Write (Parameters->StdOut, u"stdin: ");
      Write (Parameters->StdOut, In[0] == 0xFEFF ? In + 1 : In);
    }
  }
  if (Parameters->Argc >= 3 && StrCmp (Parameters->Argv[1], u"stderr") == 0) {
    SystemTable->StdErr->OutputString (SystemTable->StdErr, Parameters->Argv[2]);
  }
  return EFI_SUCCESS;
}

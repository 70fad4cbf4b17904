// The machine of the Debug1 command tests.
#include "Debug1Machine.h"

#include "devices/decompress/Decompress.h"
#include "devices/hii/Hii.h"

#include <hii/HiiLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace debug1test {

EFI_GUID kTestGuid = { 0x12345678, 0x1234, 0x5678, { 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67 } };
const char16_t *kTestGuidText = u"12345678-1234-5678-9ABC-DEF001234567";

void
Debug1Test::SetUp ()
{
  VarsPath = SecondVolume / "vars.bin";
  Boot ({ { FirstVolume.Path }, Disks, Keys, VarsPath, false, DeviceValues });
  hostfw::HiiInstall ();
  ASSERT_EQ (HiiLibInitialize (), EFI_SUCCESS);
  hostfw::DecompressInstall ();
  ASSERT_EQ (ShellCommandGroupConstructor (ShellGroupDebug1, gImageHandle), EFI_SUCCESS);
}

void
Debug1Test::TearDown ()
{
  ShellCommandGroupDestructor (ShellGroupDebug1);
  // The registry outlives the machine otherwise; the collation is looked up again at each boot.
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = gShellCmdUnicodeCollation;
  ShellCmdLibDestructor (NULL, NULL);
  gShellCmdUnicodeCollation = Collation;
  gHiiDatabase = nullptr;
  Parameters->Argv = nullptr;
  Parameters->Argc = 0;
  ShellFilesTest::TearDown ();
}

SHELL_STATUS
Debug1Test::Run (SHELL_STATUS (EFIAPI *Handler) (EFI_HANDLE, EFI_SYSTEM_TABLE *), const std::string &Line)
{
  std::vector<std::u16string> Words;
  size_t Start = 0;
  while (Start < Line.size ()) {
    size_t End = Line.find (' ', Start);
    if (End == std::string::npos) {
      End = Line.size ();
    }
    if (End > Start) {
      Words.push_back (shelltest::Wide (Line.substr (Start, End - Start)));
    }
    Start = End + 1;
  }
  std::vector<CHAR16 *> Argv;
  for (std::u16string &Word : Words) {
    Argv.push_back (Word.data ());
  }
  Parameters->Argv   = Argv.data ();
  Parameters->Argc   = Argv.size ();
  size_t       Before = Output ().size ();
  SHELL_STATUS Result = Handler (nullptr, gST);
  Text                = Output ().substr (Before);
  Parameters->Argv    = nullptr;
  Parameters->Argc    = 0;
  EndCommandLine ();
  return Result;
}

bool
Debug1Test::GetVar (const char16_t *Name, const EFI_GUID &Guid, std::string *Data, UINT32 *Attributes)
{
  UINT8  Buffer[4096];
  UINTN  Size = sizeof (Buffer);
  UINT32 Atts = 0;
  if (gRT->GetVariable (const_cast<CHAR16 *> (Name), const_cast<EFI_GUID *> (&Guid), &Atts, &Size, Buffer) !=
      EFI_SUCCESS) {
    return false;
  }
  Data->assign (reinterpret_cast<char *> (Buffer), Size);
  if (Attributes != nullptr) {
    *Attributes = Atts;
  }
  return true;
}

void
Debug1Test::SetVar (const char16_t *Name, const EFI_GUID &Guid, UINT32 Attributes, const std::string &Data)
{
  ASSERT_EQ (gRT->SetVariable (const_cast<CHAR16 *> (Name), const_cast<EFI_GUID *> (&Guid), Attributes, Data.size (),
                               const_cast<char *> (Data.data ())),
             EFI_SUCCESS);
}

}  // namespace debug1test

// The shell protocol tests' configuration of the machine: the HII database, the command library,
// and this shell's protocol instance installed and used by the shell library.
#pragma once

#include <shell/testmachine/ShellMachine.h>

#include <shell/app/ShellEnvVar.h>
#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocol.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>

#include <Guid/GlobalVariable.h>
#include <ProtocolTestStrings.h>
#include <hii/HiiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "devices/Devices.h"
#include "devices/hii/Hii.h"

#include <string>

namespace shelltest {

// Boots a test machine and brings up the command library and the shell protocol instance in the
// test's own process. SetUp hands BootWith a machine with two volumes; BootWith clears leftover
// variables, sets the language, then starts library, mappings, strings and protocol in that order.
// TearDown goes back from the protocol to the library before the machine itself ends. The
// Installed flag links the two, so a set-up that stopped early is not taken down.
inline constexpr EFI_GUID kProtocolStringsGuid = { 0x6A0F4E21, 0x93B7, 0x4C58, { 0xB1, 0x2D, 0x7E, 0x05, 0xC9, 0x38, 0xA4, 0x6F } };

class ShellProtocolTest : public ShellMachine {
protected:
  void SetUp () override { BootWith ({ { FirstVolume.Path, SecondVolume.Path }, {}, {} }); }

  void BootWith (SHELL_MACHINE Machine)
  {
    Machine.Hii = true;
    Boot (Machine);
    ForgetVolatileVariables ();
    UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    // Six bytes hold "en-US" with its NUL. The language must be in place before the library
    // constructor, which matches collations against it.
    gRT->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid, Attributes, 6, (VOID *)"en-US");
    ASSERT_EQ (ShellCmdLibConstructor (gImageHandle, gST), EFI_SUCCESS);
    // The constructor empties ShellMapList, so mappings made before it would be lost.
    ASSERT_EQ (ShellCmdCreateInitialMappings (), EFI_SUCCESS);
    ShellInfoObject.ShellHiiHandle = HiiAddPackageList (&kProtocolStringsGuid, nullptr, ProtocolTestStrings);
    ASSERT_NE (ShellInfoObject.ShellHiiHandle, nullptr);
    ShellInfoObject.IsRootInstance = TRUE;
    ASSERT_EQ (ShellInitializeProtocol (), EFI_SUCCESS);
    ShellInfoObject.NewShellParametersProtocol = Parameters;
    gEfiShellProtocol                          = &mShellProtocol;
    // Reached only when the ASSERTs above passed, since a failed one returns from BootWith.
    Installed                                  = true;
    ASSERT_EQ (EfiShellSetCurDir (nullptr, u"FS0:\\"), EFI_SUCCESS);
  }

  void TearDown () override
  {
    if (Installed) {
      ShellCleanUpProtocol (&mShellProtocol);
      HiiRemovePackageList (ShellInfoObject.ShellHiiHandle);
      ShellCmdLibDestructor (gImageHandle, gST);
      Installed = false;
    }
    ShellMachine::TearDown ();
  }

  // Volatile variables outlive one machine of the process: every shell variable and alias goes.
  static void ForgetVolatileVariables ()
  {
    for (const EFI_GUID *Vendor : { &ShellVariableGuid, &ShellAliasGuid }) {
      // A deletion upsets the enumeration, so the search restarts from the empty name after each
      // one; two variables of a vendor take three passes.
      for (bool Deleted = true; Deleted;) {
        Deleted        = false;
        CHAR16   Name[512] = {};
        EFI_GUID Guid      = {};
        // The call overwrites Size with the size of the name found, so the full buffer size is
        // given again for each step.
        for (UINTN Size = sizeof (Name); gRT->GetNextVariableName (&Size, Name, &Guid) == EFI_SUCCESS; Size = sizeof (Name)) {
          if (CompareGuid (&Guid, Vendor)) {
            gRT->SetVariable (Name, &Guid, 0, 0, nullptr);
            Deleted = true;
            break;
          }
        }
      }
    }
    ShellEnvListFree (&ShellEnvCache);
    ShellEnvCacheInitialize ();
  }

public:
  // A UEFI variable's data as text, "<none>" when it is missing.
  static std::string StoredText (const char16_t *Name, const EFI_GUID &Guid, UINT32 *Attributes = nullptr)
  {
    CHAR16 Buffer[512] = {};
    // Keeps one zeroed character back, 1022 of 1024 bytes, so data stored without a NUL still ends
    // in one.
    UINTN  Size        = sizeof (Buffer) - sizeof (CHAR16);
    if (gRT->GetVariable ((CHAR16 *)Name, (EFI_GUID *)&Guid, Attributes, &Size, Buffer) != EFI_SUCCESS) {
      return "<none>";
    }
    return Narrow (Buffer);
  }

protected:
  bool Installed = false;
};

}  // namespace shelltest

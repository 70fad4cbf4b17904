// drvdiag with a test driver carrying both diagnostics versions and managing two controllers of
// its own, the first with a child.
#include <shell/testmachine/Driver1Machine.h>

#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/DriverDiagnostics.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace driver1test {
namespace {

struct Call {
  int         Version;
  EFI_HANDLE  Controller;
  EFI_HANDLE  Child;
  UINT32      Mode;
  std::string Language;
};

std::vector<Call> mCalls;
EFI_HANDLE        mFailing = nullptr;   // the controller whose diagnostics fail

EFI_STATUS
Record (int Version, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Mode, CHAR8 *Language)
{
  mCalls.push_back ({ Version, Controller, Child, Mode, Language != nullptr ? (const char *)Language : "(null)" });
  return Controller == mFailing ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RunV2 (EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child, EFI_DRIVER_DIAGNOSTIC_TYPE Mode,
       CHAR8 *Language, EFI_GUID **, UINTN *, CHAR16 **)
{
  return Record (2, Controller, Child, Mode, Language);
}

EFI_STATUS EFIAPI
RunV1 (EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child, EFI_DRIVER_DIAGNOSTIC_TYPE Mode,
       CHAR8 *Language, EFI_GUID **, UINTN *, CHAR16 **)
{
  return Record (1, Controller, Child, Mode, Language);
}

EFI_STATUS EFIAPI
NeverSupported (EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *)
{
  return EFI_UNSUPPORTED;
}

class DrvDiagTest : public Driver1Machine {
protected:
  struct NODE {
    VENDOR_DEVICE_PATH       Vendor;
    EFI_DEVICE_PATH_PROTOCOL End;
  };
  EFI_DRIVER_BINDING_PROTOCOL      Binding = {};
  EFI_DRIVER_DIAGNOSTICS2_PROTOCOL V2 = { RunV2, (CHAR8 *)"en-US" };
  EFI_DRIVER_DIAGNOSTICS2_PROTOCOL V1 = { RunV1, (CHAR8 *)"eng" };
  NODE                             Paths[3];
  EFI_HANDLE                       Driver = nullptr;
  EFI_HANDLE                       Controllers[2] = {};
  EFI_HANDLE                       Child = nullptr;

  void SetUp () override
  {
    Driver1Machine::SetUp ();
    mCalls.clear ();
    mFailing = nullptr;
    for (UINT8 Index = 0; Index < 3; Index++) {
      Paths[Index] = { { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
                         { 0x5E1F2A30, 0x4B1C, 0x4D2E, { 9, 8, 7, 6, 5, 4, 3, Index } } },
                       { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { 4, 0 } } };
    }
    Binding.Supported = NeverSupported;
    Binding.Version   = 0x10;
    ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&Driver, &gEfiDriverBindingProtocolGuid, &Binding,
                                                       &gEfiDriverDiagnostics2ProtocolGuid, &V2,
                                                       &gEfiDriverDiagnosticsProtocolGuid, &V1, nullptr),
               EFI_SUCCESS);
    Binding.DriverBindingHandle = Driver;
    Binding.ImageHandle         = Driver;
    for (int Index = 0; Index < 2; Index++) {
      ASSERT_EQ (gBS->InstallProtocolInterface (&Controllers[Index], &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                                &Paths[Index]),
                 EFI_SUCCESS);
      VOID *Interface = nullptr;
      ASSERT_EQ (gBS->OpenProtocol (Controllers[Index], &gEfiDevicePathProtocolGuid, &Interface, Driver,
                                    Controllers[Index], EFI_OPEN_PROTOCOL_BY_DRIVER),
                 EFI_SUCCESS);
    }
    ASSERT_EQ (gBS->InstallProtocolInterface (&Child, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, &Paths[2]),
               EFI_SUCCESS);
    VOID *Interface = nullptr;
    ASSERT_EQ (gBS->OpenProtocol (Controllers[0], &gEfiDevicePathProtocolGuid, &Interface, Driver, Child,
                                  EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
               EFI_SUCCESS);
  }
};

TEST_F (DrvDiagTest, ListsTheDiagnosableControllers)
{
  ASSERT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", {}), SHELL_SUCCESS);
  const std::string Drv = Shown (Driver);
  EXPECT_EQ (Output, "Available Diagnostics.\nDriver [" + Drv + "]: \n  Drv[" + Drv + "] Ctrl[" + Shown (Controllers[0]) +
                       "] Child[00]\n  Drv[" + Drv + "] Ctrl[" + Shown (Controllers[1]) + "] Child[00]\n");
  ASSERT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", { u"-c" }), SHELL_SUCCESS);
  EXPECT_NE (Output.find ("  Drv[" + Drv + "] Ctrl[" + Shown (Controllers[0]) + "] Child[" + Shown (Child) + "]\n"),
             std::string::npos)
    << Output;
  EXPECT_TRUE (mCalls.empty ());
}

TEST_F (DrvDiagTest, LanguageChoosesTheVersion)
{
  struct Case {
    std::vector<std::u16string> Arguments;
    int                         Version;
    UINT32                      Mode;
    std::string                 Language;
  } Cases[] = {
    { { u"-s" }, 2, 0, "en-US" },
    { { u"-e", u"-l", u"en-US" }, 2, 1, "en-US" },
    { { u"-m", u"-l", u"eng" }, 1, 2, "eng" },
  };
  for (const Case &Each : Cases) {
    mCalls.clear ();
    EXPECT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", Each.Arguments), SHELL_SUCCESS) << Output;
    ASSERT_EQ (mCalls.size (), 2u);
    for (const Call &Made : mCalls) {
      EXPECT_EQ (Made.Version, Each.Version);
      EXPECT_EQ (Made.Mode, Each.Mode);
      EXPECT_EQ (Made.Language, Each.Language);
    }
    EXPECT_NE (Output.find ("DrvDiag - (" + Shown (Driver) + "," + Shown (Controllers[1]) + ",00) Result Success.\n"),
               std::string::npos)
      << Output;
  }
}

TEST_F (DrvDiagTest, AnEarlierFailureDecidesTheResult)
{
  mFailing = Controllers[0];
  EXPECT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", { u"-s", Typed (Driver) }), SHELL_NOT_FOUND);
  EXPECT_NE (Output.find ("DrvDiag - (" + Shown (Driver) + "," + Shown (Controllers[0]) + ",00) Result Device Error.\n"),
             std::string::npos)
    << Output;
  EXPECT_NE (Output.find ("DrvDiag - (" + Shown (Driver) + "," + Shown (Controllers[1]) + ",00) Result Success.\n"),
             std::string::npos);
  // The child of the first controller, with -c.
  mCalls.clear ();
  mFailing = nullptr;
  EXPECT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", { u"-s", u"-c", Typed (Driver), Typed (Controllers[0]) }),
             SHELL_SUCCESS);
  ASSERT_EQ (mCalls.size (), 1u);
  EXPECT_EQ (mCalls[0].Child, Child);
}

TEST_F (DrvDiagTest, Arguments)
{
  EXPECT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", { u"-s", u"-e" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "drvdiag: Too many arguments\n");
  EXPECT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", { u"-l" }), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "drvdiag: Missing argument for flag - '-l'\n");
  EXPECT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", { u"-c", Typed (Driver), Typed (Controllers[0]), Typed (Child) }),
             SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Output, "");
  // A driver without diagnostics: the call fails and is shown.
  EXPECT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", { u"-s", Typed (PartitionDriver), Typed (Disk) }), SHELL_NOT_FOUND);
  EXPECT_EQ (Output, "DrvDiag - (" + Shown (PartitionDriver) + "," + Shown (Disk) + ",00) Result Unsupported.\n");
  EXPECT_TRUE (mCalls.empty ());
}

TEST_F (DrvDiagTest, NoDiagnosableDriver)
{
  ASSERT_EQ (gBS->UninstallMultipleProtocolInterfaces (Driver, &gEfiDriverDiagnostics2ProtocolGuid, &V2,
                                                       &gEfiDriverDiagnosticsProtocolGuid, &V1, nullptr),
             EFI_SUCCESS);
  EXPECT_EQ (Run (ShellCommandRunDrvDiag, u"drvdiag", {}), SHELL_NOT_FOUND);
  EXPECT_EQ (Output,
             "drvdiag: The protocol 'gEfiDriverDiagnosticsProtocolGuid' is required and not found "
             "(0784924F-E296-11D4-9A49-0090273FC14D)\n"
             "drvdiag: The protocol 'gEfiDriverDiagnostics2ProtocolGuid' is required and not found "
             "(4D330321-025F-4AAC-90D8-5ED900173B63)\n");
}

}   // namespace
}   // namespace driver1test

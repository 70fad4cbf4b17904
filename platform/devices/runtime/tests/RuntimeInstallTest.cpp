// RuntimeInstall on a hosted core: the runtime services table, the variable lock protocol, the
// first-boot variables, and ResetSystem.
#include "devices/serial/SerialPort.h"
#include <Guid/PcAnsi.h>
#include "devices/Devices.h"
#include "devices/runtime/Runtime.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/VariableLock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "devices/runtime/RuntimeOptions.h"

using namespace hostfw;

namespace {

constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;

EFI_GUID mTestGuid = { 0x3D4E5F60, 0x7182, 0x4394, { 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA, 0x0B, 0x1C } };

// A console-out handle as the console would make it: a vendor node and the end node.
struct {
  // The packing matters because a device path is walked by the length stored in each node: the
  // 4-byte end node must begin right after the 20 bytes of the vendor node. Console also copies
  // this object byte by byte, so padding would end up in the expected value.
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
} __attribute__ ((packed)) mConsolePath = {
  { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
    { 0x11223344, 0x5566, 0x7788, { 1, 2, 3, 4, 5, 6, 7, 8 } } },
  { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { sizeof (EFI_DEVICE_PATH_PROTOCOL), 0 } },
};

// Every test gets its own directory and an empty variable store, then calls Boot itself, since the
// options differ between tests. A test that boots more than once has to call CoreTeardown in
// between; the last core is taken down by TearDown.
class RuntimeInstallTest : public ::testing::Test {
protected:
  std::string Directory;

  // Brings up a core and installs the runtime services on it. VarsFile names the file behind the
  // variable store, and NoReboot makes a reset end the machine instead of restarting it. The
  // return type is void because the ASSERT macros can only be used in such a function.
  void Boot (const std::string &VarsFile, bool NoReboot = false, bool WithConsole = false)
  {
    Options Opts;
    Opts.Strict   = true;
    Opts.Clock    = ClockMode::Virtual;
    Opts.Device<RuntimeOptions> ().VarsFile = VarsFile;
    Opts.NoReboot = NoReboot;
    CoreInitialize (Opts);
    // The handle has to be in the system table before RuntimeInstall runs, because the console
    // variables it creates start from the device path on that handle.
    if (WithConsole) {
      EFI_HANDLE Handle = nullptr;
      ASSERT_EQ (CoreInstallProtocolInterface (&Handle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE, &mConsolePath),
                 EFI_SUCCESS);
      SystemTable ()->ConsoleOutHandle = Handle;
    }
    RuntimeInstall ();
  }

  void SetUp () override
  {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char Template[] = "/tmp/hostfw-rt-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Directory = Template;
    // The store is process-wide and is not tied to one core, so variables set by an earlier test
    // could otherwise show up here.
    VariablesForget ();
  }

  void TearDown () override
  {
    // A failed ASSERT can leave a test while exits still throw; resetting the switch here keeps
    // that from reaching the next test.
    SetExitThrows (false);
    VariablesForget ();
    CoreTeardown ();
    std::string Command = "rm -rf '" + Directory + "'";
    ASSERT_EQ (system (Command.c_str ()), 0);
  }

  // Reads a variable of the global vendor GUID in two calls. The first passes size 0 and no
  // buffer, so an existing variable answers EFI_BUFFER_TOO_SMALL and puts the needed size in Size;
  // the second fetches the bytes. Any other first answer, such as not found, returns false and
  // leaves Data as it was.
  static bool Get (const CHAR16 *Name, std::vector<UINT8> *Data, UINT32 *Attributes)
  {
    EFI_RUNTIME_SERVICES *Runtime = RuntimeServices ();
    UINTN Size = 0;
    if (Runtime->GetVariable ((CHAR16 *)Name, &gEfiGlobalVariableGuid, Attributes, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return false;
    }
    Data->assign (Size, 0);
    return Runtime->GetVariable ((CHAR16 *)Name, &gEfiGlobalVariableGuid, Attributes, &Size, Data->data ()) == EFI_SUCCESS;
  }
};

std::vector<UINT8>
Text (const char *String)
{
  // The terminating NUL is part of the stored value, hence the + 1: "eng" gives 4 bytes.
  return std::vector<UINT8> (String, String + strlen (String) + 1);
}

TEST_F (RuntimeInstallTest, TheTableHoldsTheServicesWithAValidCrc)
{
  Boot ("");
  EFI_RUNTIME_SERVICES *Runtime = RuntimeServices ();
  ASSERT_NE (Runtime, nullptr);
  EXPECT_EQ (Runtime->GetVariable, &RuntimeGetVariable);
  EXPECT_EQ (Runtime->SetVariable, &RuntimeSetVariable);
  EXPECT_EQ (Runtime->GetNextVariableName, &RuntimeGetNextVariableName);
  EXPECT_EQ (Runtime->QueryVariableInfo, &RuntimeQueryVariableInfo);
  EXPECT_EQ (Runtime->GetTime, &RuntimeGetTime);
  EXPECT_EQ (Runtime->SetTime, &RuntimeSetTime);
  EXPECT_EQ (Runtime->ResetSystem, &RuntimeResetSystem);
  EXPECT_EQ (Runtime->GetNextHighMonotonicCount, &CoreGetNextHighMonotonicCount);
  EXPECT_NE (Runtime->SetVirtualAddressMap, nullptr);
  EXPECT_NE (Runtime->UpdateCapsule, nullptr);

  // The CRC is defined over the header size with the CRC field itself at zero. Working on a copy
  // leaves the live table intact for the comparison.
  EFI_RUNTIME_SERVICES Copy = *Runtime;
  Copy.Hdr.CRC32 = 0;
  EXPECT_EQ (Crc32 (&Copy, Copy.Hdr.HeaderSize), Runtime->Hdr.CRC32);

  // Only the step between two calls is checked, so the test does not depend on the starting count.
  UINT32 First = 0, Second = 0;
  ASSERT_EQ (Runtime->GetNextHighMonotonicCount (&First), EFI_SUCCESS);
  ASSERT_EQ (Runtime->GetNextHighMonotonicCount (&Second), EFI_SUCCESS);
  EXPECT_EQ (Second, First + 1);
}

TEST_F (RuntimeInstallTest, TheVariableLockProtocolLocksThroughTheTable)
{
  Boot ("");
  VARIABLE_LOCK_PROTOCOL *Lock = nullptr;
  ASSERT_EQ (CoreLocateProtocol (&gVariableLockProtocolGuid, nullptr, (VOID **)&Lock), EFI_SUCCESS);
  UINT8 Data = 1;
  EFI_RUNTIME_SERVICES *Runtime = RuntimeServices ();
  // This write succeeds and the one after the lock repeats it exactly, so the lock alone can
  // account for the different status.
  ASSERT_EQ (Runtime->SetVariable ((CHAR16 *)u"Recovery", &mTestGuid, NV | BS | RT, 1, &Data), EFI_SUCCESS);
  ASSERT_EQ (Lock->RequestToLock (Lock, u"Recovery", &mTestGuid), EFI_SUCCESS);
  EXPECT_EQ (Runtime->SetVariable ((CHAR16 *)u"Recovery", &mTestGuid, NV | BS | RT, 1, &Data), EFI_WRITE_PROTECTED);
}

// The console's own path, then a terminal of the given type on each serial port in turn.
std::vector<UINT8>
Console (std::vector<const EFI_GUID *> TerminalTypes)
{
  // Starts with the 24 bytes of mConsolePath and adds one instance per terminal type. Two types
  // give three instances: the console, a terminal on port 0 and a terminal on port 1.
  std::vector<UINT8> Path ((UINT8 *)&mConsolePath, (UINT8 *)&mConsolePath + sizeof mConsolePath);
  for (size_t Port = 0; Port < TerminalTypes.size (); Port++) {
    // The path always ends in a 4-byte end node, so size - 3 is its subtype byte. Changing it
    // turns the end of the whole path into a separator between instances.
    Path[Path.size () - 3]  = END_INSTANCE_DEVICE_PATH_SUBTYPE;
    std::vector<UINT8> Uart = SerialPortDevicePath (Port);
    // The UART path brings its own end node; leaving off its last 4 bytes lets the terminal node
    // follow directly.
    Path.insert (Path.end (), Uart.begin (), Uart.end () - 4);
    // The length 20 covers this 4-byte header and the 16-byte GUID appended next.
    const UINT8 Vendor[] = { MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 20, 0 };
    Path.insert (Path.end (), Vendor, Vendor + 4);
    Path.insert (Path.end (), (const UINT8 *)TerminalTypes[Port], (const UINT8 *)TerminalTypes[Port] + 16);
    Path.insert (Path.end (), { 0x7F, 0xFF, 4, 0 });
  }
  return Path;
}

TEST_F (RuntimeInstallTest, FirstBootVariables)
{
  Boot (Directory + "/vars.bin", false, true);
  // Attributes are compared exactly, so a value that should be volatile fails if it is stored as
  // non-volatile. Numbers are listed low byte first: Timeout takes 2 bytes and
  // OsIndicationsSupported 8. ConOut names one serial terminal, while ConOutDev also lists the
  // second port.
  struct {
    const CHAR16      *Name;
    UINT32             Attributes;
    std::vector<UINT8> Data;
  } Expected[] = {
    { u"PlatformLangCodes", BS | RT, Text ("en;fr;en-US;fr-FR") },
    { u"LangCodes", BS | RT, Text ("engfra") },
    { u"PlatformLang", NV | BS | RT, Text ("en-US") },
    { u"Lang", NV | BS | RT, Text ("eng") },
    { u"Timeout", NV | BS | RT, { kDefaultTimeout, 0 } },
    { u"OsIndicationsSupported", BS | RT, { 1, 0, 0, 0, 0, 0, 0, 0 } },
    { u"ConOut", NV | BS | RT, Console ({ &gEfiVT100Guid }) },
    { u"ConOutDev", BS | RT, Console ({ &gEfiVT100Guid, &gEfiPcAnsiGuid }) },
  };
  for (const auto &Variable : Expected) {
    std::u16string Name (Variable.Name);
    SCOPED_TRACE (std::string (Name.begin (), Name.end ()));
    std::vector<UINT8> Data;
    UINT32 Attributes = 0;
    ASSERT_TRUE (Get (Variable.Name, &Data, &Attributes));
    EXPECT_EQ (Attributes, Variable.Attributes);
    EXPECT_EQ (Data, Variable.Data);
  }
  std::vector<UINT8> Data;
  UINT32 Attributes = 0;
  EXPECT_FALSE (Get (u"BootOrder", &Data, &Attributes));
  // No console-in handle: no ConIn and no ConInDev.
  EXPECT_FALSE (Get (u"ConIn", &Data, &Attributes));
  EXPECT_FALSE (Get (u"ConInDev", &Data, &Attributes));
}

TEST_F (RuntimeInstallTest, ChoicesOfTheUserOutliveTheFirstBoot)
{
  std::string File = Directory + "/vars.bin";
  Boot (File);
  std::vector<UINT8> French = Text ("fr-FR");
  UINT16 Timeout = 0;
  EFI_RUNTIME_SERVICES *Runtime = RuntimeServices ();
  ASSERT_EQ (Runtime->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid, NV | BS | RT, French.size (),
                                   French.data ()), EFI_SUCCESS);
  ASSERT_EQ (Runtime->SetVariable ((CHAR16 *)u"Timeout", &gEfiGlobalVariableGuid, NV | BS | RT, 2, &Timeout),
             EFI_SUCCESS);
  // Dropping both the core and the store in memory means the second boot can get the two values
  // only from the file.
  CoreTeardown ();
  VariablesForget ();

  Boot (File);
  std::vector<UINT8> Data;
  UINT32 Attributes = 0;
  ASSERT_TRUE (Get (u"PlatformLang", &Data, &Attributes));
  EXPECT_EQ (Data, French);
  ASSERT_TRUE (Get (u"Timeout", &Data, &Attributes));
  // A stored timeout of zero must come back as two zero bytes and not be mistaken for an unset
  // variable.
  EXPECT_EQ (Data, (std::vector<UINT8>{ 0, 0 }));
}

TEST_F (RuntimeInstallTest, ResetSystemEndsOrRestartsTheMachine)
{
  // Shutdown ends with ExitSuccess whatever NoReboot says. The other types end with ExitReset, and
  // NoReboot decides between exit and restart. The undefined type 7 behaves like a cold reset.
  struct {
    EFI_RESET_TYPE Type;
    bool           NoReboot;
    int            Code;
    const char    *Message;
  } Cases[] = {
    { EfiResetShutdown,         false, ExitSuccess, "machine exit" },
    { EfiResetShutdown,         true,  ExitSuccess, "machine exit" },
    { EfiResetCold,             true,  ExitReset,   "machine exit" },
    { EfiResetWarm,             true,  ExitReset,   "machine exit" },
    { EfiResetPlatformSpecific, true,  ExitReset,   "machine exit" },
    { EfiResetCold,             false, ExitReset,   "machine restart" },
    { (EFI_RESET_TYPE)7,        false, ExitReset,   "machine restart" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (std::to_string (Case.Type) + (Case.NoReboot ? " --no-reboot" : ""));
    Boot ("", Case.NoReboot);
    // With this on, the end of the machine arrives as an exception, so the test process survives
    // to check the code and message.
    SetExitThrows (true);
    try {
      RuntimeServices ()->ResetSystem (Case.Type, EFI_SUCCESS, 0, nullptr);
      ADD_FAILURE () << "ResetSystem returned";
    } catch (const MachineExitException &Exit) {
      EXPECT_EQ (Exit.Code, Case.Code);
      EXPECT_EQ (Exit.Message, Case.Message);
    }
    SetExitThrows (false);
    // A restart can leave variables in the environment for the next boot, so this is cleared
    // before the next case boots.
    unsetenv (kResetVariablesEnvironment);
    CoreTeardown ();
  }
}

TEST_F (RuntimeInstallTest, ARestartWithoutAFileKeepsTheNonVolatileVariables)
{
  Boot ("");
  UINT8 Data = 7;
  EFI_RUNTIME_SERVICES *Runtime = RuntimeServices ();
  ASSERT_EQ (Runtime->SetVariable ((CHAR16 *)u"Kept", &mTestGuid, NV | BS, 1, &Data), EFI_SUCCESS);
  ASSERT_EQ (Runtime->SetVariable ((CHAR16 *)u"Volatile", &mTestGuid, BS, 1, &Data), EFI_SUCCESS);
  SetExitThrows (true);
  EXPECT_THROW (Runtime->ResetSystem (EfiResetWarm, EFI_SUCCESS, 0, nullptr), MachineExitException);
  SetExitThrows (false);
  // The reset hands the variables on through this environment variable, which therefore must be
  // set by now.
  ASSERT_NE (getenv (kResetVariablesEnvironment), nullptr);
  // The restarted program starts with an empty store and takes what the descriptor holds.
  CoreTeardown ();
  VariablesForget ();
  Boot ("");
  // Boot takes the handover and removes it, so a later boot cannot pick it up again.
  EXPECT_EQ (getenv (kResetVariablesEnvironment), nullptr);
  UINTN Size = 1;
  // Data still holds 7 from the write above; clearing it proves that the 7 checked below was read
  // from the store.
  Data = 0;
  EXPECT_EQ (RuntimeServices ()->GetVariable ((CHAR16 *)u"Kept", &mTestGuid, nullptr, &Size, &Data), EFI_SUCCESS);
  EXPECT_EQ (Data, 7);
  EXPECT_EQ (RuntimeServices ()->GetVariable ((CHAR16 *)u"Volatile", &mTestGuid, nullptr, &Size, &Data), EFI_NOT_FOUND);
}

TEST_F (RuntimeInstallTest, ResetDataTextIsLoggedSafely)
{
  // sizeof Reason counts the terminator: 16 characters of 2 bytes, 32 in all, so the string ends
  // within the given size.
  const CHAR16 Reason[] = u"Firmware update";
  UINT8 Binary[4] = { 'A', 0, 'B', 0 };   // no NUL within the size
  // Reset data is optional. A size of 0 or 1 cannot hold even one CHAR16 and adds no text, while 4
  // bytes without a terminator get the fixed note instead of being read past their end. An unknown
  // type is printed by number.
  struct {
    EFI_RESET_TYPE Type;
    EFI_STATUS     Status;
    UINTN          Size;
    const VOID    *Data;
    const char    *Expected;
  } Cases[] = {
    { EfiResetCold,     EFI_SUCCESS, sizeof Reason, Reason, "cold reset, status 0x0: Firmware update" },
    { EfiResetShutdown, EFI_SUCCESS, 0, nullptr, "shutdown, status 0x0" },
    { EfiResetWarm,     EFI_SUCCESS, sizeof Binary, Binary, "warm reset, status 0x0: (reset data without a string)" },
    { EfiResetWarm,     EFI_SUCCESS, 1, Reason, "warm reset, status 0x0" },
    { (EFI_RESET_TYPE)9, EFI_DEVICE_ERROR, 0, nullptr, "reset type 9 (taken as a cold reset), status 0x8000000000000007" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (ResetDescription (Case.Type, Case.Status, Case.Size, Case.Data), Case.Expected);
  }
}

}  // namespace

// The machine: system table headers and CRCs, the boot- and runtime-services tables, configuration
// tables, the host services table, MMIO dispatch, ExitBootServices, ResetSystem, the debug log,
// misuse and fatal reports, exit hooks and faults.
#include <unistd.h>
#include "MachineTestSupport.h"

#include <Guid/EventGroup.h>
#include <Host/HostAbi.h>

#include <cstdio>
#include <cstring>

using namespace hostfw;
using namespace machinetest;

namespace {

// The three GUIDs differ in their last byte alone, so a lookup that compares fewer than all 16
// bytes would mix the tables up.
EFI_GUID mTableOne   = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01 } };
EFI_GUID mTableTwo   = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02 } };
EFI_GUID mTableThree = { 0x11111111, 0x2222, 0x3333, { 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03 } };

class MachineTest : public MachineFixture {};

// The CRC the header should carry: of the whole header-sized table with the CRC field zero.
UINT32
ExpectedCrc (const EFI_TABLE_HEADER &Header)
{
  // HeaderSize covers the whole table, so the copy reads on past the header. Header must therefore
  // be a reference into a real table, not a copied EFI_TABLE_HEADER. Zeroing the field in a copy
  // leaves the live table as it is.
  std::vector<UINT8> Copy ((const UINT8 *)&Header, (const UINT8 *)&Header + Header.HeaderSize);
  // CRC32 sits at offset 16, so bytes 16 to 19 are cleared. The second bound keeps the write
  // inside Copy when a wrong HeaderSize is smaller than the header itself.
  for (size_t Index = 0; Index < sizeof (UINT32) && offsetof (EFI_TABLE_HEADER, CRC32) + Index < Copy.size (); Index++) {
    Copy[offsetof (EFI_TABLE_HEADER, CRC32) + Index] = 0;
  }
  return ReferenceCrc32 (Copy.data (), Copy.size ());
}

void
ExpectCrcs (EFI_SYSTEM_TABLE *ST)
{
  EXPECT_EQ (ST->Hdr.CRC32, ExpectedCrc (ST->Hdr));
  EXPECT_EQ (ST->RuntimeServices->Hdr.CRC32, ExpectedCrc (ST->RuntimeServices->Hdr));
  // ExitBootServices sets this pointer to null, and the helper is also used after that call. The
  // other two tables are expected to stay.
  if (ST->BootServices != nullptr) {
    EXPECT_EQ (ST->BootServices->Hdr.CRC32, ExpectedCrc (ST->BootServices->Hdr));
  }
}

// Finds the table by its GUID in the configuration table, the way an image would, and gives
// nullptr when no entry matches.
const HOST_SERVICES_TABLE *
HostServices (EFI_SYSTEM_TABLE *ST)
{
  for (UINTN Index = 0; Index < ST->NumberOfTableEntries; Index++) {
    if (memcmp (&ST->ConfigurationTable[Index].VendorGuid, &gHostServicesTableGuid, sizeof (EFI_GUID)) == 0) {
      return (const HOST_SERVICES_TABLE *)ST->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

// The result is the pointer as stored in the entry. A null result means the GUID has no entry,
// since installing a null table deletes one rather than storing it.
VOID *
TableOf (EFI_SYSTEM_TABLE *ST, const EFI_GUID &Guid)
{
  for (UINTN Index = 0; Index < ST->NumberOfTableEntries; Index++) {
    if (memcmp (&ST->ConfigurationTable[Index].VendorGuid, &Guid, sizeof (EFI_GUID)) == 0) {
      return ST->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

template <typename Function>
int
ExitCodeOf (Function Call, std::string *Message = nullptr)
{
  // This relies on SetExitThrows (true), which Boot sets: the exit then arrives as an exception.
  // If Call returns normally the result is -1 and Message keeps its old text.
  try {
    Call ();
  } catch (const MachineExitException &Exit) {
    if (Message != nullptr) {
      *Message = Exit.Message;
    }
    return Exit.Code;
  }
  return -1;
}

// ---- Tables -------------------------------------------------------------------------------------

TEST_F (MachineTest, TableHeadersAndCrcs)
{
  EXPECT_EQ (ST->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ (ST->Hdr.HeaderSize, sizeof (EFI_SYSTEM_TABLE));
  EXPECT_EQ (ST->Hdr.Revision, (UINT32)EFI_SYSTEM_TABLE_REVISION);
  EXPECT_EQ (BS->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
  EXPECT_EQ (BS->Hdr.HeaderSize, sizeof (EFI_BOOT_SERVICES));
  EXPECT_EQ (RT->Hdr.Signature, EFI_RUNTIME_SERVICES_SIGNATURE);
  EXPECT_EQ (RT->Hdr.HeaderSize, sizeof (EFI_RUNTIME_SERVICES));
  EXPECT_EQ (ST->BootServices, BS);
  EXPECT_EQ (ST->RuntimeServices, RT);
  EXPECT_EQ (Narrow (ST->FirmwareVendor), "hostfw");
  EXPECT_NE (ST->FirmwareRevision, 0u);
  ExpectCrcs (ST);

  // Every boot service is there; only the reserved slot is empty.
  const VOID *const *Entries = (const VOID *const *)((const UINT8 *)BS + sizeof (EFI_TABLE_HEADER));
  // After the header the table is read as a plain array of pointers, which works because each
  // service takes up one pointer-sized slot.
  size_t             Empty   = 0;
  for (size_t Index = 0; Index < (sizeof (EFI_BOOT_SERVICES) - sizeof (EFI_TABLE_HEADER)) / sizeof (VOID *); Index++) {
    Empty += Entries[Index] == nullptr;
  }
  // One empty slot here and a null Reserved below together prove that no other service is null.
  EXPECT_EQ (Empty, 1u);
  EXPECT_EQ (BS->Reserved, nullptr);
  EXPECT_EQ (BS->LoadImage, &CoreLoadImage);
  EXPECT_EQ (BS->CreateEventEx, &CoreCreateEventEx);
  EXPECT_EQ (BS->InstallConfigurationTable, &CoreInstallConfigurationTable);

  // A changed entry gets a fresh CRC on request.
  EFI_CALCULATE_CRC32 Saved = BS->CalculateCrc32;
  // Clearing the entry changes bytes that the CRC covers, so the old value no longer fits and
  // ExpectCrcs passes only if UpdateTableCrcs recomputes it.
  BS->CalculateCrc32        = nullptr;
  UpdateTableCrcs ();
  ExpectCrcs (ST);
  BS->CalculateCrc32 = Saved;
  UpdateTableCrcs ();
}

TEST_F (MachineTest, RuntimeServicesDefaults)
{
  EFI_TIME Time;
  UINTN    Size = 0;
  UINT64   Maximum, Remaining, Largest;
  // On a freshly booted core the time calls answer with a device error and the variable calls with
  // EFI_UNSUPPORTED. Time is left unset because these calls are expected to fail.
  EXPECT_EQ (RT->GetTime (&Time, nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ (RT->SetTime (&Time), EFI_DEVICE_ERROR);
  EXPECT_EQ (RT->GetVariable ((CHAR16 *)u"X", &mTableOne, nullptr, &Size, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ (RT->SetVariable ((CHAR16 *)u"X", &mTableOne, 0, 0, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ (RT->QueryVariableInfo (0, &Maximum, &Remaining, &Largest), EFI_UNSUPPORTED);
  EXPECT_EQ (RT->GetNextHighMonotonicCount, &CoreGetNextHighMonotonicCount);
}

TEST_F (MachineTest, ResetSystemEndsTheMachine)
{
  std::string Message;
  EXPECT_EQ (ExitCodeOf ([&] { RT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, nullptr); }), ExitSuccess);
  // Without --no-reboot a reset starts the machine again.
  EXPECT_EQ (ExitCodeOf ([&] { RT->ResetSystem (EfiResetCold, EFI_SUCCESS, 0, nullptr); }, &Message), ExitReset);
  EXPECT_EQ (Message, "machine restart");
  Options Opts;
  Opts.NoReboot = true;
  // Options go in through CoreInitialize, so NoReboot needs a new machine. Boot also refreshes RT,
  // which the lambdas below read through the fixture.
  Boot (true, Opts);
  // sizeof counts the terminator too: 12 characters of 2 bytes make 24 bytes of reset data.
  static const CHAR16 Reason[] = u"update done";
  // The value 77 is no defined reset type and must end like the others. The exit code is ExitReset
  // with or without NoReboot, so the message is what tells the two cases apart.
  for (EFI_RESET_TYPE Type : { EfiResetCold, EfiResetWarm, EfiResetPlatformSpecific, (EFI_RESET_TYPE)77 }) {
    EXPECT_EQ (ExitCodeOf ([&] { RT->ResetSystem (Type, EFI_SUCCESS, sizeof (Reason), (VOID *)Reason); }, &Message),
               ExitReset)
      << Type;
    EXPECT_EQ (Message, "machine exit");
  }
  // A shutdown ends with ExitSuccess even when the caller passes an error status.
  EXPECT_EQ (ExitCodeOf ([&] { RT->ResetSystem (EfiResetShutdown, EFI_DEVICE_ERROR, 0, nullptr); }), ExitSuccess);
}

TEST_F (MachineTest, ConfigurationTables)
{
  // The core installs tables of its own at start, the host services table among them, so the
  // counts below are relative to this number.
  UINTN  Initial = ST->NumberOfTableEntries;
  UINT32 A = 1, B = 2, C = 3;
  // The steps run in order on one machine, and each builds on the entries that the earlier ones
  // left. Count is the state after the step, also when the step fails.
  struct Step {
    EFI_GUID   *Guid;
    VOID       *Table;
    EFI_STATUS  Expected;
    UINTN       Count;   // entries added by the test afterwards
  } Steps[] = {
    { &mTableOne, &A, EFI_SUCCESS, 1 },              // add
    { &mTableTwo, &B, EFI_SUCCESS, 2 },              // add
    { &mTableOne, &C, EFI_SUCCESS, 2 },              // replace in place
    { &mTableThree, nullptr, EFI_NOT_FOUND, 2 },     // delete one never added
    { nullptr, &A, EFI_INVALID_PARAMETER, 2 },       // no GUID
    { &mTableOne, nullptr, EFI_SUCCESS, 1 },         // delete
    { &mTableOne, nullptr, EFI_NOT_FOUND, 1 },       // delete again
  };
  for (const Step &Each : Steps) {
    UINT32 CrcBefore = ST->Hdr.CRC32;
    EXPECT_EQ (BS->InstallConfigurationTable (Each.Guid, Each.Table), Each.Expected);
    EXPECT_EQ (ST->NumberOfTableEntries, Initial + Each.Count);
    ExpectCrcs (ST);
    // This picks the first add and the first successful delete. A replacement keeps the entry
    // count, and the CRC covers the system table itself rather than the entries it points to, so
    // no change can be demanded there. The second add also has Count 2 and is left out with it.
    if (Each.Expected == EFI_SUCCESS && Each.Count != 2) {
      EXPECT_NE (ST->Hdr.CRC32, CrcBefore);
    }
  }
  EXPECT_EQ (TableOf (ST, mTableOne), nullptr);
  // The first table went from A to C and was then deleted. The second must still give the address
  // of B itself, so the pointer is stored and the data is not copied.
  EXPECT_EQ (TableOf (ST, mTableTwo), &B);
  EXPECT_EQ (*(UINT32 *)TableOf (ST, mTableTwo), 2u);
  EXPECT_NE (HostServices (ST), nullptr);   // the deletion kept the others in place
}

TEST_F (MachineTest, InstallingATableSignalsItsGroup)
{
  // A lambda passed as a notify function cannot capture, so the counter is static. It is reset by
  // hand because it outlives one run of the test.
  static int Signals;
  Signals = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ (BS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [] (EFI_EVENT, VOID *) { Signals++; }, nullptr,
                                &mTableThree, &Event),
             EFI_SUCCESS);
  UINT32 Table = 9;
  ASSERT_EQ (BS->InstallConfigurationTable (&mTableThree, &Table), EFI_SUCCESS);
  // The notification has already run when InstallConfigurationTable returns.
  EXPECT_EQ (Signals, 1);
  EXPECT_EQ (BS->CloseEvent (Event), EFI_SUCCESS);
}

// ---- Host services and MMIO ---------------------------------------------------------------------

TEST_F (MachineTest, HostServicesReachTheDeviceModels)
{
  const HOST_SERVICES_TABLE *Host = HostServices (ST);
  ASSERT_NE (Host, nullptr);
  EXPECT_EQ (Host->Signature, HOST_SERVICES_TABLE_SIGNATURE);
  EXPECT_EQ (Host->Revision, (UINT32)HOST_SERVICES_TABLE_REVISION);

  std::vector<std::string> Accesses;
  UINT64                   Register = 0;
  MmioDevice               Device;
  // The callback gets an offset from the start of the window and a width in bytes. It returns 64
  // bits whatever the width, so the narrowing checked below has to come from the dispatch code.
  Device.Read = [&] (UINT64 Offset, UINT32 Width) {
    Accesses.push_back ("r" + std::to_string (Offset) + "/" + std::to_string (Width));
    return 0x1122334455667788ULL;
  };
  Device.Write = [&] (UINT64 Offset, UINT32 Width, UINT64 Value) {
    Accesses.push_back ("w" + std::to_string (Offset) + "/" + std::to_string (Width));
    Register = Value;
  };
  // The callbacks hold references to locals of this test, so the device has to be unregistered
  // before the test returns.
  MmioRegister (0x1C000000, 0x1000, Device);
  EXPECT_EQ (Host->MmioRead (0x1C000010, 4), 0x55667788u);   // narrowed to the access
  // Offset 0xFF8 plus 8 bytes ends exactly at 0x1000, the last access that still fits the window.
  EXPECT_EQ (Host->MmioRead (0x1C000FF8, 8), 0x1122334455667788ULL);
  // Writes are narrowed too: of 0x1FF a one-byte access passes on 0xFF.
  Host->MmioWrite (0x1C000004, 1, 0x1FF);
  EXPECT_EQ (Register, 0xFFu);
  EXPECT_EQ (Accesses, (std::vector<std::string>{ "r16/4", "r4088/8", "w4/1" }));

  // Nobody there, past the end, a bad width, an overlap: each is fatal.
  EXPECT_EQ (ExitCodeOf ([&] { Host->MmioRead (0x1D000000, 4); }), ExitFatal);
  // Offset 0xFFC lies inside the window, but its 8 bytes would end at 0x1004.
  EXPECT_EQ (ExitCodeOf ([&] { Host->MmioRead (0x1C000FFC, 8); }), ExitFatal);
  EXPECT_EQ (ExitCodeOf ([&] { Host->MmioWrite (0x1C000000, 3, 0); }), ExitFatal);
  // The new window would cover offsets 0x800 to 0x17FF of the first one, so its lower half
  // collides.
  EXPECT_EQ (ExitCodeOf ([&] { MmioRegister (0x1C000800, 0x1000, Device); }), ExitFatal);
  MmioUnregister (0x1C000000);
  // The same address answered before, which shows that the removal took effect.
  EXPECT_EQ (ExitCodeOf ([&] { Host->MmioRead (0x1C000010, 4); }), ExitFatal);

  std::string Message;
  EXPECT_EQ (ExitCodeOf ([&] { Host->DeadLoop (FirmwareImage ()); }, &Message), ExitFatal);
  EXPECT_EQ (Message, "dead loop");
}

// ---- ExitBootServices ---------------------------------------------------------------------------

TEST_F (MachineTest, ExitBootServices)
{
  static int Signals;
  Signals = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ (BS->CreateEvent (EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, [] (EFI_EVENT, VOID *) { Signals++; }, nullptr,
                              &Event),
             EFI_SUCCESS);
  UINTN  MapSize = 0, MapKey = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // The size query with no buffer fails, yet it fills in MapSize and DescriptorSize, which the
  // next line needs.
  EXPECT_EQ (BS->GetMemoryMap (&MapSize, nullptr, &MapKey, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  // Eight spare descriptors leave room should the map grow between the two calls.
  std::vector<UINT8> Map (MapSize + 8 * DescriptorSize);
  // On input MapSize is the capacity of the buffer, on output the bytes used.
  MapSize = Map.size ();
  ASSERT_EQ (BS->GetMemoryMap (&MapSize, (EFI_MEMORY_DESCRIPTOR *)Map.data (), &MapKey, &DescriptorSize, &Version),
             EFI_SUCCESS);
  EFI_BOOT_SERVICES *Kept = BS;
  // A wrong key and a null image handle are both refused before the event is signalled. After
  // these failures the first key must still be good, so nothing may change the memory map between
  // here and the successful call.
  EXPECT_EQ (BS->ExitBootServices (FirmwareImage (), MapKey + 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BS->ExitBootServices (nullptr, MapKey), EFI_INVALID_PARAMETER);
  EXPECT_FALSE (BootServicesExited ());
  EXPECT_EQ (Signals, 0);
  ASSERT_EQ (BS->ExitBootServices (FirmwareImage (), MapKey), EFI_SUCCESS);
  EXPECT_TRUE (BootServicesExited ());
  EXPECT_EQ (Signals, 1);
  EXPECT_EQ (ST->BootServices, nullptr);
  EXPECT_EQ (ST->ConOut, nullptr);
  EXPECT_EQ (ST->ConsoleInHandle, nullptr);
  // BootServices is null by now, so this checks the system and runtime tables, whose CRCs must
  // match the cleared fields.
  ExpectCrcs (ST);
  // A kept pointer to the boot services leads to a fatal report, not to a dead machine.
  VOID *Buffer = nullptr;
  EXPECT_EQ (ExitCodeOf ([&] { Kept->AllocatePool (EfiBootServicesData, 16, &Buffer); }), ExitFatal);
  // The variadic entry is tried as well as an ordinary one. Its list ends at once with the
  // nullptr.
  EXPECT_EQ (ExitCodeOf ([&] { Kept->InstallMultipleProtocolInterfaces (&Buffer, nullptr); }), ExitFatal);
  // Runtime services stay.
  EXPECT_EQ (RT->GetTime (nullptr, nullptr), EFI_DEVICE_ERROR);
}

// ---- Log, misuse, fatal reports -----------------------------------------------------------------

std::string
ReadText (const std::string &Path)
{
  // A file that cannot be opened gives an empty string and so shows up as a mismatch in the
  // comparison.
  std::vector<UINT8> Bytes = ReadHostFile (Path);
  return std::string (Bytes.begin (), Bytes.end ());
}

TEST_F (MachineTest, DebugLogMisuseAndFatal)
{
  // The process id keeps test processes that run side by side from sharing a log file.
  std::string Log = ::testing::TempDir () + "/machine-test-debug-" + std::to_string (getpid ()) + ".log";
  Options     Opts;
  Opts.DebugLogFile = Log;
  // A machine that is not strict logs a misuse and goes on, so the calls after it are still
  // reached.
  Boot (false, Opts);
  // The 17 characters have no newline. The next message must close the open line first, which is
  // why the expected text has a line break before "hostfw: value 42".
  DebugLogWrite ("port: half a line", 17);
  DebugLog ("value %d", 42);
  Misuse ("freed %s twice", "a buffer");
  std::string Message;
  EXPECT_EQ (ExitCodeOf ([] { Fatal ("broken %s", "thing"); }, &Message), ExitFatal);
  EXPECT_EQ (Message, "broken thing");
  // The file is read while the machine is still up, so the lines must have been written out by
  // then. The fatal text is not among them: here it arrives in the exception.
  EXPECT_EQ (ReadText (Log), "port: half a line\nhostfw: value 42\nhostfw: misuse: hostfw: freed a buffer twice\n");

  Boot (true, Opts);   // strict: a misuse is fatal
  EXPECT_EQ (ExitCodeOf ([] { Misuse ("freed twice"); }, &Message), ExitFatal);
  EXPECT_EQ (Message, "freed twice");
  // The machine is taken down before its log file is removed. TearDown then calls CoreTeardown
  // once more, so a repeated call has to work.
  CoreTeardown ();
  remove (Log.c_str ());
}

TEST_F (MachineTest, MachineExitRunsHooksInReverseThenExits)
{
  // In this style the child process runs the test program anew, so the hooks and the SetExitThrows
  // change stay in the child.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  auto Exit = [] {
    // The child has to end with a real exit code. With throwing left on, MachineExit would raise
    // an exception instead.
    SetExitThrows (false);
    RegisterExitHook ([] { fprintf (stderr, "first hook\n"); });
    RegisterExitHook ([] { fprintf (stderr, "second hook\n"); });
    // Registered last, this hook runs first. Its exit code 9 replaces the 5, and the two printing
    // hooks are skipped, hence the empty stderr.
    RegisterExitHook ([] { MachineExit (9); });   // an exit from a hook ends at once
    MachineExit (5);
  };
  EXPECT_EXIT (Exit (), ::testing::ExitedWithCode (9), "^$");
  auto Orderly = [] {
    SetExitThrows (false);
    RegisterExitHook ([] { fprintf (stderr, "first hook\n"); });
    RegisterExitHook ([] { fprintf (stderr, "second hook\n"); });
    MachineExit (5);
  };
  EXPECT_EXIT (Orderly (), ::testing::ExitedWithCode (5), "second hook\nfirst hook\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer normally handles segmentation faults itself, so the report checked here is
// tested in builds without it.
TEST_F (MachineTest, FaultsBecomeFatalReports)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  auto Fault = [] {
    SetExitThrows (false);
    RegisterExitHook ([] { fprintf (stderr, "terminal restored\n"); });
    // volatile keeps the compiler from seeing a constant bad address and dropping or changing the
    // store. Address 0x20 is in the lowest page, which is normally not mapped.
    volatile uintptr_t Address = 0x20;
    *(volatile int *)Address = 1;
  };
  // The hook's line has to come after the report, so exit hooks run on a fault as well.
  EXPECT_EXIT (Fault (), ::testing::ExitedWithCode (ExitFatal),
               "hostfw: fatal: hostfw: segmentation fault at address 0x20 .*\nterminal restored");
}
#endif

}  // namespace

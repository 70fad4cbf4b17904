/*
 * Lets firmware library code run in host tests by backing the global service tables with plain
 * functions. SetUp creates a new FAKE_UEFI, adds the host services table and publishes it, which
 * points gST, gBS and gRT at the instance. Calls through those globals then land in the functions
 * here, which keep their state in that one instance, reached through Uefi (). A test may change
 * the state at will, for example to make allocations fail, but only after SetUp has run. TearDown
 * reports pool memory that was not freed and clears the globals.
 */
#include "FakeUefi.h"

#include <Host/HostAbi.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fakeuefi {

namespace {

std::unique_ptr<FAKE_UEFI> mUefi;

// The raw bytes serve as part of the variable key. The length is given because a GUID may contain
// zero bytes, which would end a C string early.
std::string
GuidKey (const EFI_GUID &Guid)
{
  return std::string ((const char *)&Guid, sizeof (Guid));
}

EFI_STATUS EFIAPI
FakeAllocatePool (EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer)
{
  FAKE_UEFI &U = Uefi ();
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The counter also moves on failed calls, so from the chosen number on all allocations fail.
  // Setting FailAllocationsFrom to the current Allocations, say 3, makes the very next call fail,
  // since 3 >= 3.
  if (U.Allocations++ >= U.FailAllocationsFrom) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A request for 0 bytes still gets one, so that it has an address of its own to be recorded
  // under in Pool.
  void *Memory = std::malloc (Size == 0 ? 1 : Size);
  std::memset (Memory, 0xAF, Size);   // pool is not zeroed: callers must not rely on it
  U.Pool[Memory] = Size;
  *Buffer        = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeFreePool (VOID *Buffer)
{
  FAKE_UEFI &U  = Uefi ();
  auto       It = U.Pool.find (Buffer);
  // Catches a second free as well as a foreign pointer, since a freed block has left Pool; the
  // memory is not touched.
  if (It == U.Pool.end ()) {
    ADD_FAILURE () << "FreePool of memory that is not pool: " << Buffer;
    return EFI_INVALID_PARAMETER;
  }
  // Overwritten before it is released, so that code still reading the block is likely to meet 0xDF
  // instead of its old contents.
  std::memset (Buffer, 0xDF, It->second);
  std::free (Buffer);
  U.Pool.erase (It);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeLocateProtocol (EFI_GUID *Protocol, VOID *Registration, VOID **Interface)
{
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Searched in the order of installation, so the first interface installed for a GUID is the one
  // found.
  for (const auto &[Guid, Installed] : Uefi ().Protocols) {
    if (std::memcmp (&Guid, Protocol, sizeof (Guid)) == 0) {
      *Interface = Installed;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI
FakeGetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 *Attributes, UINTN *DataSize, VOID *Data)
{
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto It = Uefi ().Variables.find ({ std::u16string (Name), GuidKey (*Guid) });
  if (It == Uefi ().Variables.end ()) {
    return EFI_NOT_FOUND;
  }
  // Checked before Data, so a caller may ask for the size with no buffer: for a 5-byte variable,
  // DataSize 0 becomes 5.
  if (*DataSize < It->second.size ()) {
    *DataSize = It->second.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr && !It->second.empty ()) {
    return EFI_INVALID_PARAMETER;
  }
  *DataSize = It->second.size ();
  if (!It->second.empty ()) {
    std::memcpy (Data, It->second.data (), It->second.size ());
  }
  if (Attributes != nullptr) {
    *Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  // The text is recorded even when ConsoleStatus is an error, so a test can see what was sent to a
  // failing console.
  Uefi ().ConsoleText += String;
  return Uefi ().ConsoleStatus;
}

UINT64 EFIAPI
FakeMmioRead (UINT64 Address, UINT32 Width)
{
  return Address == FW_DEBUG_PORT_BASE + 0x018 ? 0x80 : 0;   // the flag register: FIFO empty
}

VOID EFIAPI
FakeMmioWrite (UINT64 Address, UINT32 Width, UINT64 Value)
{
  if (Address == FW_DEBUG_PORT_BASE) {
    Uefi ().DebugLog += (char)Value;
  }
}

VOID EFIAPI
FakeDeadLoop (EFI_HANDLE ImageHandle)
{
  // Death tests match what the process writes to stderr, so the collected debug log with the
  // assertion text goes there. The nonzero exit makes it count as a death.
  std::fprintf (stderr, "dead loop after: %s\n", Uefi ().DebugLog.c_str ());
  std::fflush (stderr);
  std::_Exit (3);
}

HOST_SERVICES_TABLE mHostServices = {
  HOST_SERVICES_TABLE_SIGNATURE, HOST_SERVICES_TABLE_REVISION, 0, FakeMmioRead, FakeMmioWrite, FakeDeadLoop,
};

}  // namespace

void
FAKE_UEFI::SetVariable (const std::u16string &Name, const EFI_GUID &Guid, const std::vector<UINT8> &Data)
{
  Variables[{ Name, GuidKey (Guid) }] = Data;
}

void
FAKE_UEFI::InstallProtocol (const EFI_GUID &Guid, void *Interface)
{
  Protocols.push_back ({ Guid, Interface });
}

void
FAKE_UEFI::AddTable (const EFI_GUID &Guid, void *Table)
{
  Tables.push_back ({ Guid, Table });
  // Adding an entry changes the count and may move the vector's storage, so the system table has
  // to be given both again.
  Publish ();
}

// Only sets pointers and the table count, so it can be repeated at any time without losing state.
void
FAKE_UEFI::Publish ()
{
  BootServices.AllocatePool   = FakeAllocatePool;
  BootServices.FreePool       = FakeFreePool;
  BootServices.LocateProtocol = FakeLocateProtocol;
  RuntimeServices.GetVariable = FakeGetVariable;
  ConOut.OutputString         = FakeOutputString;
  SystemTable.BootServices    = &BootServices;
  SystemTable.RuntimeServices = &RuntimeServices;
  SystemTable.ConOut          = &ConOut;
  SystemTable.NumberOfTableEntries = Tables.size ();
  SystemTable.ConfigurationTable   = Tables.data ();
  gST = &SystemTable;
  gBS = &BootServices;
  gRT = &RuntimeServices;
}

FAKE_UEFI &
Uefi ()
{
  return *mUefi;
}

void
FakeUefiTest::SetUp ()
{
  // This destroys the instance of the previous test, so pointers into that one end here.
  mUefi = std::make_unique<FAKE_UEFI> ();
  // Added straight to Tables, ahead of the first Publish, so the host services are already listed
  // when gST is set.
  mUefi->Tables.push_back ({ gHostServicesTableGuid, &mHostServices });
  mUefi->Publish ();
}

void
FakeUefiTest::TearDown ()
{
  // Blocks still in Pool were never freed by the test or the code it ran; each is reported as a
  // failure.
  for (const auto &[Memory, Size] : mUefi->Pool) {
    ADD_FAILURE () << "pool left allocated: " << Size << " bytes at " << Memory;
  }
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
  // The instance stays until the next test: a library may keep pointers into it (a located
  // protocol) that it checks again on first use.
}

}  // namespace fakeuefi

// The machine of the boot manager library's tests: hostfw's core and devices in the test process
// (optionally with --fs directories and --disk images), the firmware globals pointing at them,
// a spy in front of SetVariable, and helpers for variables, device paths and load options.
#pragma once

#include <bootmanager/BootManagerLib.h>

#include <Guid/GlobalVariable.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace bmtest {

using BYTES = std::vector<UINT8>;

struct MACHINE_SETUP {
  std::vector<std::string> FileSystems;   // --fs
  std::vector<std::string> Disks;         // --disk
  std::string              Keys;          // scripted console keys
  std::string              SmbiosFile;    // --smbios
};

void StartMachine (const MACHINE_SETUP &Setup = {});
void StopMachine ();

class BmMachineTest : public ::testing::Test {
protected:
  void SetUp () override { StartMachine (); }
  void TearDown () override { StopMachine (); }
};

// ---- Variables -------------------------------------------------------------------------------

constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// A variable written behind the library's back (as another tool would).
void PutVariable (const std::u16string &Name, const BYTES &Data, UINT32 Attributes = kNvBsRt,
                  const EFI_GUID &Guid = gEfiGlobalVariableGuid);
// The bytes of a variable; false when it does not exist.
bool GetVariable (const std::u16string &Name, BYTES *Data, UINT32 *Attributes = nullptr,
                  const EFI_GUID &Guid = gEfiGlobalVariableGuid);
bool HasVariable (const std::u16string &Name, const EFI_GUID &Guid = gEfiGlobalVariableGuid);
void DeleteVariable (const std::u16string &Name, const EFI_GUID &Guid = gEfiGlobalVariableGuid);

void PutOrder (const std::u16string &Name, const std::vector<UINT16> &Numbers);
// The numbers of an order variable; empty when it is absent.
std::vector<UINT16> GetOrder (const std::u16string &Name);

// Every SetVariable call the library makes while it is alive: names in order.
class VariableWriteSpy {
public:
  VariableWriteSpy ();
  ~VariableWriteSpy ();
  const std::vector<std::u16string> &Writes () const;
  // A name whose writes of data fail with Status (not success) from now on; deletes still work.
  void FailWritesOf (const std::u16string &Name, EFI_STATUS Status);
};

// ---- Device paths and load options -----------------------------------------------------------

// The bytes of a text device path (the firmware's own parser).
BYTES PathFromText (const std::u16string &Text);
std::u16string PathText (const EFI_DEVICE_PATH_PROTOCOL *Path);
inline const EFI_DEVICE_PATH_PROTOCOL *
AsPath (const BYTES &Bytes)
{
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (Bytes.data ());
}
// The instances of a multi-instance path as text, in order.
std::vector<std::u16string> InstanceTexts (const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath);
// A path's bytes up to and with its end-of-entire-path node (or all of them when invalid).
BYTES PathBytes (const EFI_DEVICE_PATH_PROTOCOL *Path);

// The stored form of a load option.
BYTES LoadOptionBytes (UINT32 Attributes, const std::u16string &Description, const BYTES &FilePathList,
                       const BYTES &OptionalData = {});

// A record built with BmInitLoadOption; released by the test.
BmLoadOptionRecord MakeOption (UINTN Number, const std::u16string &Description, const std::u16string &PathText,
                               UINT32 Attributes = LOAD_OPTION_ACTIVE, const BYTES &OptionalData = {});

std::u16string TakeString (CHAR16 *String);

// The debug log since the machine started (the debug port writes into a file of the test's own).
std::string DebugLog ();

}  // namespace bmtest

namespace bmtest {

// A disk image of 4 MiB at Path with an MBR of disk signature Signature and Partitions primary
// partitions (type 0x0C, 1 MiB-aligned, 512 KiB each).
void MakeMbrDisk (const std::string &Path, UINT32 Signature, UINTN Partitions);

// A directory under /tmp removed again at the end of the test.
class ScratchDirectory {
public:
  ScratchDirectory ();
  ~ScratchDirectory ();
  std::string operator/ (const std::string &Name) const { return Path + "/" + Name; }
  std::string Path;
};

// Writes Bytes to Path, making the directories on the way.
void WriteHostFile (const std::string &Path, const BYTES &Bytes);
BYTES ReadHostFile (const std::string &Path);
// build/host/images/<Name>.efi of this tree.
std::string ImagePath (const std::string &Name);

}  // namespace bmtest

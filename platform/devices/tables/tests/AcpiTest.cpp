// ACPI: the fixtures of an independent generator and the built-in set published through the
// configuration table with valid checksums and pointers, the ACPI table protocol, and
// directories that cannot be used.
#include "TablesTestSupport.h"

#include <Guid/ConfigurationTables.h>
#include <Protocol/AcpiTable.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace hostfw;

namespace {

const std::string mData = TABLES_TEST_DATA;

using Fadt = EFI_ACPI_6_0_FIXED_ACPI_DESCRIPTION_TABLE;

std::string
SignatureOf (const UINT8 *Table)
{
  return std::string ((const char *)Table, 4);
}

struct Published {
  const EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = nullptr;
  const UINT8                                        *Xsdt = nullptr;
  std::vector<const UINT8 *>                          Tables;   // the XSDT's entries
};

// The root pointer, the XSDT and its tables, every checksum checked.
Published
CheckPublished ()
{
  Published Result;
  auto *Rsdp = (const EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *)ConfigurationTable (gEfiAcpi20TableGuid);
  EXPECT_NE (Rsdp, nullptr);
  if (Rsdp == nullptr) {
    return Result;
  }
  Result.Rsdp = Rsdp;
  EXPECT_EQ (ConfigurationTable (gEfiAcpi10TableGuid), (void *)Rsdp);
  EXPECT_EQ (memcmp (&Rsdp->Signature, "RSD PTR ", 8), 0);
  EXPECT_EQ (Rsdp->Revision, 2);
  EXPECT_EQ (Rsdp->Length, 36u);
  EXPECT_EQ (Rsdp->RsdtAddress, 0u);
  EXPECT_EQ (ByteSum (Rsdp, 20), 0);
  EXPECT_EQ (ByteSum (Rsdp, 36), 0);
  EXPECT_LT (Rsdp->XsdtAddress, SIZE_4GB);
  const UINT8 *Xsdt = (const UINT8 *)(uintptr_t)Rsdp->XsdtAddress;
  Result.Xsdt = Xsdt;
  EXPECT_EQ (SignatureOf (Xsdt), "XSDT");
  UINT32 Length = 0;
  memcpy (&Length, Xsdt + 4, 4);
  EXPECT_EQ (ByteSum (Xsdt, Length), 0);
  EXPECT_EQ (MemoryTypeAt ((UINT64)(uintptr_t)Xsdt), (UINT32)EfiACPIReclaimMemory);
  for (UINT32 Offset = 36; Offset + 8 <= Length; Offset += 8) {
    UINT64 Address = 0;
    memcpy (&Address, Xsdt + Offset, 8);
    EXPECT_LT (Address, SIZE_4GB);
    const UINT8 *Table = (const UINT8 *)(uintptr_t)Address;
    UINT32 TableLength = 0;
    memcpy (&TableLength, Table + 4, 4);
    EXPECT_EQ (ByteSum (Table, TableLength), 0) << SignatureOf (Table);
    Result.Tables.push_back (Table);
  }
  return Result;
}

const UINT8 *
Find (const Published &Tables, const std::string &Signature)
{
  for (const UINT8 *Table : Tables.Tables) {
    if (SignatureOf (Table) == Signature) {
      return Table;
    }
  }
  return nullptr;
}

// The table equals the file but for its checksum (and, for the FACP, its pointers).
void
ExpectSameTable (const UINT8 *Table, const std::vector<UINT8> &File)
{
  UINT32 Length = 0;
  memcpy (&Length, Table + 4, 4);
  ASSERT_EQ (Length, File.size ());
  std::vector<UINT8> Copy (Table, Table + Length);
  std::vector<UINT8> Expected = File;
  Copy[9] = Expected[9] = 0;
  if (SignatureOf (Table) == "FACP") {
    for (size_t Field : { offsetof (Fadt, FirmwareCtrl), offsetof (Fadt, Dsdt) }) {
      memset (Copy.data () + Field, 0, 4);
      memset (Expected.data () + Field, 0, 4);
    }
    for (size_t Field : { offsetof (Fadt, XFirmwareCtrl), offsetof (Fadt, XDsdt) }) {
      memset (Copy.data () + Field, 0, 8);
      memset (Expected.data () + Field, 0, 8);
    }
  }
  EXPECT_EQ (Copy, Expected) << SignatureOf (Table);
}

std::map<std::string, std::vector<UINT8>>
FilesOf (const std::string &Directory)
{
  std::map<std::string, std::vector<UINT8>> Files;
  DIR *Listing = opendir (Directory.c_str ());
  EXPECT_NE (Listing, nullptr) << Directory;
  while (Listing != nullptr) {
    struct dirent *Entry = readdir (Listing);
    if (Entry == nullptr) {
      break;
    }
    std::string Name = Entry->d_name;
    if (Name.size () > 4 && Name.substr (Name.size () - 4) == ".dat") {
      Files[Name] = ReadTestFile (Directory + "/" + Name);
    }
  }
  if (Listing != nullptr) {
    closedir (Listing);
  }
  return Files;
}

// Every table of the files is reachable (the DSDT through the FACP) and unchanged.
void
ExpectFilesPublished (const std::map<std::string, std::vector<UINT8>> &Files)
{
  Published Tables = CheckPublished ();
  ASSERT_FALSE (Tables.Tables.empty ());
  EXPECT_EQ (SignatureOf (Tables.Tables[0]), "FACP");
  std::vector<std::string> Expected, Got;
  for (const auto &[Name, Bytes] : Files) {
    std::string Signature = SignatureOf (Bytes.data ());
    if (Name != "rsdp.dat" && Signature != "XSDT" && Signature != "DSDT") {
      Expected.push_back (Signature);
    }
  }
  for (const UINT8 *Table : Tables.Tables) {
    Got.push_back (SignatureOf (Table));
  }
  std::sort (Expected.begin (), Expected.end ());
  std::sort (Got.begin (), Got.end ());
  EXPECT_EQ (Got, Expected);
  for (const auto &[Name, Bytes] : Files) {
    if (const UINT8 *Table = Find (Tables, SignatureOf (Bytes.data ()))) {
      ExpectSameTable (Table, Bytes);
    }
  }

  // The FACP names the DSDT where the source did (X_DSDT), and the 32-bit field stays 0.
  const UINT8 *Facp = Tables.Tables[0];
  UINT64 XDsdt = 0;
  UINT32 Dsdt32 = 1;
  memcpy (&XDsdt, Facp + offsetof (Fadt, XDsdt), 8);
  memcpy (&Dsdt32, Facp + offsetof (Fadt, Dsdt), 4);
  EXPECT_EQ (Dsdt32, 0u);
  ASSERT_NE (XDsdt, 0u);
  ASSERT_LT (XDsdt, SIZE_4GB);
  const UINT8 *Dsdt = (const UINT8 *)(uintptr_t)XDsdt;
  EXPECT_EQ (SignatureOf (Dsdt), "DSDT");
  ExpectSameTable (Dsdt, Files.at ("dsdt.dat"));
  UINT32 DsdtLength = 0;
  memcpy (&DsdtLength, Dsdt + 4, 4);
  EXPECT_EQ (ByteSum (Dsdt, DsdtLength), 0);

  // The XSDT's OEM table ID matches the FACP's.
  EXPECT_EQ (memcmp (Tables.Xsdt + 16, Facp + 16, 8), 0);
}

class AcpiTest : public ::testing::Test {
protected:
  std::string Directory;

  void SetUp () override
  {
    char Template[] = "/tmp/hostfw-acpi-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Directory = Template;
  }

  void TearDown () override
  {
    SetExitThrows (false);
    HobListForget ();
    CoreTeardown ();
    std::string Command = "rm -rf '" + Directory + "'";
    ASSERT_EQ (system (Command.c_str ()), 0);
  }

  void WriteTable (const std::string &Name, const std::vector<UINT8> &Bytes)
  {
    FILE *File = fopen ((Directory + "/" + Name).c_str (), "wb");
    ASSERT_NE (File, nullptr);
    fwrite (Bytes.data (), 1, Bytes.size (), File);
    fclose (File);
  }
};

TEST_F (AcpiTest, TablesFromADirectoryAreReachableWithValidChecksums)
{
  std::string Source = mData + "/acpi-gicv2";
  BootWithTables ("", Source);
  ExpectFilesPublished (FilesOf (Source));
  // The root pointer keeps the OEM ID of rsdp.dat.
  auto *Rsdp = (const EFI_ACPI_2_0_ROOT_SYSTEM_DESCRIPTION_POINTER *)ConfigurationTable (gEfiAcpi20TableGuid);
  EXPECT_EQ (memcmp (Rsdp->OemId, ReadTestFile (Source + "/rsdp.dat").data () + 9, 6), 0);
}

TEST_F (AcpiTest, TheBuiltInSetIsAVirtualArmMachine)
{
  BootWithTables ();
  Published Tables = CheckPublished ();
  const UINT8 *Madt = Find (Tables, "APIC");
  ASSERT_NE (Madt, nullptr);
  for (const char *Signature : { "FACP", "GTDT", "MCFG", "SPCR", "DBG2", "IORT", "PPTT" }) {
    EXPECT_NE (Find (Tables, Signature), nullptr) << Signature;
  }
  // A GICv3 machine: GIC distributor (type 0xC) and redistributor (0xE) structures.
  UINT32 Length = 0;
  memcpy (&Length, Madt + 4, 4);
  bool Distributor = false, Redistributor = false;
  for (UINT32 Offset = 44; Offset + 2 <= Length && Madt[Offset + 1] != 0; Offset += Madt[Offset + 1]) {
    Distributor   = Distributor || Madt[Offset] == 0x0C;
    Redistributor = Redistributor || Madt[Offset] == 0x0E;
  }
  EXPECT_TRUE (Distributor);
  EXPECT_TRUE (Redistributor);
}

TEST_F (AcpiTest, TheTableProtocolAddsAndRemovesTables)
{
  BootWithTables ();
  EFI_ACPI_TABLE_PROTOCOL *Protocol = nullptr;
  ASSERT_EQ (CoreLocateProtocol (&gEfiAcpiTableProtocolGuid, nullptr, (VOID **)&Protocol), EFI_SUCCESS);
  size_t Before = CheckPublished ().Tables.size ();

  std::vector<UINT8> Table (48, 0);
  memcpy (Table.data (), "iBFT", 4);
  Table[4] = 48;
  Table[8] = 1;
  Table[9] = 0x55;   // wrong: the protocol computes it
  UINTN Key = 0;
  ASSERT_EQ (Protocol->InstallAcpiTable (Protocol, Table.data (), Table.size (), &Key), EFI_SUCCESS);
  Table.assign (Table.size (), 0xEE);   // the protocol keeps its own copy
  Published After = CheckPublished ();
  EXPECT_EQ (After.Tables.size (), Before + 1);
  const UINT8 *Installed = Find (After, "iBFT");
  ASSERT_NE (Installed, nullptr);
  EXPECT_EQ (Installed[8], 1);
  EXPECT_EQ (MemoryTypeAt ((UINT64)(uintptr_t)Installed), (UINT32)EfiACPIReclaimMemory);

  EXPECT_EQ (Protocol->UninstallAcpiTable (Protocol, Key), EFI_SUCCESS);
  Published Removed = CheckPublished ();
  EXPECT_EQ (Removed.Tables.size (), Before);
  EXPECT_EQ (Find (Removed, "iBFT"), nullptr);
  EXPECT_EQ (Protocol->UninstallAcpiTable (Protocol, Key), EFI_NOT_FOUND);
}

TEST_F (AcpiTest, TheTableProtocolRefusesWhatItCannotInstall)
{
  BootWithTables ();
  EFI_ACPI_TABLE_PROTOCOL *Protocol = nullptr;
  ASSERT_EQ (CoreLocateProtocol (&gEfiAcpiTableProtocolGuid, nullptr, (VOID **)&Protocol), EFI_SUCCESS);
  auto Make = [] (const char *Signature, UINT32 Length, size_t Size) {
    std::vector<UINT8> Table (Size, 0);
    memcpy (Table.data (), Signature, 4);
    memcpy (Table.data () + 4, &Length, 4);
    return Table;
  };
  std::vector<UINT8> Good = Make ("SSDT", 36, 36);
  UINTN Key = 0;
  struct {
    const char        *Case;
    std::vector<UINT8> Table;
    bool               NullBuffer;
    bool               NullKey;
    EFI_STATUS         Expected;
  } Cases[] = {
    { "NULL buffer",             Good,                      true,  false, EFI_INVALID_PARAMETER },
    { "NULL key",                Good,                      false, true,  EFI_INVALID_PARAMETER },
    { "length not the size",     Make ("SSDT", 40, 36),     false, false, EFI_INVALID_PARAMETER },
    { "shorter than a header",   Make ("SSDT", 20, 20),     false, false, EFI_INVALID_PARAMETER },
    { "an XSDT",                 Make ("XSDT", 36, 36),     false, false, EFI_INVALID_PARAMETER },
    { "a second FACP",           Make ("FACP", 276, 276),   false, false, EFI_ACCESS_DENIED },
    { "a second DSDT",           Make ("DSDT", 36, 36),     false, false, EFI_ACCESS_DENIED },
  };
  size_t Before = CheckPublished ().Tables.size ();
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Case);
    EXPECT_EQ (Protocol->InstallAcpiTable (Protocol, Case.NullBuffer ? nullptr : (VOID *)Case.Table.data (),
                                           Case.Table.size (), Case.NullKey ? nullptr : &Key),
               Case.Expected);
  }
  EXPECT_EQ (CheckPublished ().Tables.size (), Before);
}

TEST_F (AcpiTest, AnInstalledFacsIsLinkedFromTheFacp)
{
  BootWithTables ();
  std::vector<UINT8> Facs (64, 0);
  memcpy (Facs.data (), "FACS", 4);
  Facs[4] = 64;
  UINTN Key = 0;
  ASSERT_EQ (AcpiInstallTable (Facs.data (), Facs.size (), &Key), EFI_SUCCESS);
  Published Tables = CheckPublished ();   // FACP checksum checked again here
  EXPECT_EQ (Find (Tables, "FACS"), nullptr);   // not an XSDT entry
  UINT32 FirmwareCtrl = 0;
  UINT64 XFirmwareCtrl = 1;
  memcpy (&FirmwareCtrl, Tables.Tables[0] + offsetof (Fadt, FirmwareCtrl), 4);
  memcpy (&XFirmwareCtrl, Tables.Tables[0] + offsetof (Fadt, XFirmwareCtrl), 8);
  ASSERT_NE (FirmwareCtrl, 0u);
  EXPECT_EQ (XFirmwareCtrl, 0u);
  EXPECT_EQ (FirmwareCtrl % 64, 0u);
  EXPECT_EQ (memcmp ((const void *)(uintptr_t)FirmwareCtrl, "FACS", 4), 0);
  EXPECT_EQ (MemoryTypeAt (FirmwareCtrl), (UINT32)EfiACPIMemoryNVS);
  ASSERT_EQ (AcpiUninstallTable (Key), EFI_SUCCESS);
  Tables = CheckPublished ();
  memcpy (&FirmwareCtrl, Tables.Tables[0] + offsetof (Fadt, FirmwareCtrl), 4);
  EXPECT_EQ (FirmwareCtrl, 0u);
}

TEST_F (AcpiTest, DirectoriesThatCannotBeUsedAreRefused)
{
  std::vector<UINT8> Ssdt (36, 0);
  memcpy (Ssdt.data (), "SSDT", 4);
  Ssdt[4] = 36;
  struct {
    const char                        *Case;
    std::vector<std::pair<std::string, std::vector<UINT8>>> Files;
    const char                        *Error;
  } Cases[] = {
    { "no tables",          {},                                        "no <sig>.dat table" },
    { "only a root",        { { "rsdp.dat", ReadTestFile (mData + "/acpi-gicv2/rsdp.dat") } }, "no <sig>.dat table" },
    { "length not size",    { { "ssdt.dat", std::vector<UINT8> (Ssdt.begin (), Ssdt.end () - 1) } }, "is not the file's size" },
    { "other signature",    { { "apic.dat", Ssdt } },                  "holds a \"SSDT\" table" },
    { "too short",          { { "ssdt.dat", { 'S', 'S', 'D' } } },     "too short" },
    { "bad root pointer",   { { "ssdt.dat", Ssdt }, { "rsdp.dat", Ssdt } }, "not a root system description pointer" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Case);
    std::string Command = "rm -f '" + Directory + "'/*";
    ASSERT_EQ (system (Command.c_str ()), 0);
    for (const auto &[Name, Bytes] : Case.Files) {
      WriteTable (Name, Bytes);
    }
    std::vector<AcpiTableFile> Files;
    std::string Error;
    EXPECT_FALSE (AcpiLoadDirectory (Directory, &Files, &Error));
    EXPECT_NE (Error.find (Case.Error), std::string::npos) << Error;
  }
  std::vector<AcpiTableFile> Files;
  std::string Error;
  EXPECT_FALSE (AcpiLoadDirectory (Directory + "/missing", &Files, &Error));

  // Several tables of one kind in files of their own; checksums do not matter on the way in.
  std::string Command = "rm -f '" + Directory + "'/*";
  ASSERT_EQ (system (Command.c_str ()), 0);
  WriteTable ("ssdt1.dat", Ssdt);
  WriteTable ("ssdt2.dat", Ssdt);
  // A signature with small letters, in a file named in any case.
  std::vector<UINT8> Ibft = Ssdt;
  memcpy (Ibft.data (), "iBFT", 4);
  WriteTable ("ibft.dat", Ibft);
  ASSERT_TRUE (AcpiLoadDirectory (Directory, &Files, &Error)) << Error;
  EXPECT_EQ (Files.size (), 3u);

  // Through the command line: a usage error with the reason.
  WriteTable ("facp.dat", Ssdt);
  SetExitThrows (true);
  testing::internal::CaptureStderr ();
  EXPECT_THROW (BootWithTables ("", Directory), MachineExitException);
  std::string Message = testing::internal::GetCapturedStderr ();
  EXPECT_NE (Message.find ("--acpi " + Directory + ": facp.dat: holds a \"SSDT\" table"), std::string::npos) << Message;
}

}  // namespace

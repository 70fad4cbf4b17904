// loadpcirom over option ROM files built here: a chain of a legacy and a UEFI image, compressed
// images, -nc, and ROMs damaged in their signatures, lengths and code types, none of whose code
// may run.
#include <shell/testmachine/Debug1Machine.h>

#include <shell/commands/debug/compress/EfiCompress.h>
#include <shell/commands/debug/debug1/Debug1Commands.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

namespace {

using namespace debug1test;
using shelltest::WriteHostFile;

// One ROM image of the PCI firmware layout: the header, the PCI data structure at 0x1C and the
// code at 0x40, padded to whole 512-byte units.
struct ROM_IMAGE {
  std::string Code;
  UINT8       CodeType     = 3;
  UINT16      Signature    = 0xAA55;
  UINT32      EfiSignature = 0x0EF1;
  UINT16      Subsystem    = 11;
  UINT16      Compression  = 0;
  UINT16      PcirOffset   = 0x1C;
  const char *Pcir         = "PCIR";
  bool        Last         = true;
  int         ExtraUnits   = 0;    // added to ImageLength (negative: shorter than the code)
};

constexpr UINTN kCodeOffset = 0x40;

void
Put16 (std::string &Bytes, size_t At, UINT16 Value)
{
  Bytes[At]     = (char)(Value & 0xFF);
  Bytes[At + 1] = (char)(Value >> 8);
}

std::string
BuildImage (const ROM_IMAGE &Image)
{
  size_t      Units = (kCodeOffset + Image.Code.size () + 511) / 512;
  std::string Bytes (Units * 512, '\0');
  Put16 (Bytes, 0, Image.Signature);
  Put16 (Bytes, 2, (UINT16)Units);
  Put16 (Bytes, 4, (UINT16)Image.EfiSignature);
  Put16 (Bytes, 6, (UINT16)(Image.EfiSignature >> 16));
  Put16 (Bytes, 8, Image.Subsystem);
  Put16 (Bytes, 10, 0xAA64);
  Put16 (Bytes, 12, Image.Compression);
  Put16 (Bytes, 22, (UINT16)kCodeOffset);
  Put16 (Bytes, 24, Image.PcirOffset);
  Bytes.replace (0x1C, 4, Image.Pcir, 4);
  Put16 (Bytes, 0x1C + 10, 24);
  Put16 (Bytes, 0x1C + 16, (UINT16)((int)Units + Image.ExtraUnits));
  Bytes[0x1C + 20] = (char)Image.CodeType;
  Bytes[0x1C + 21] = Image.Last ? (char)0x80 : 0;
  Bytes.replace (kCodeOffset, Image.Code.size (), Image.Code);
  return Bytes;
}

std::string
DriverImage ()
{
  char    Path[PATH_MAX];
  ssize_t Length = readlink ("/proc/self/exe", Path, sizeof (Path) - 1);
  std::string Program (Path, Length > 0 ? (size_t)Length : 0);
  std::ifstream File (Program.substr (0, Program.find_last_of ('/')) + "/../images/PciRomTestDriver.efi",
                      std::ios::binary);
  return std::string (std::istreambuf_iterator<char> (File), {});
}

std::string
Compressed (const std::string &Bytes)
{
  UINT64 Size = Bytes.size () + Bytes.size () / 8 + 1024;
  std::string Out (Size, '\0');
  EXPECT_EQ (EfiCompressBuffer ((const UINT8 *)Bytes.data (), Bytes.size (), (UINT8 *)Out.data (), &Size),
             EFI_SUCCESS);
  Out.resize (Size);
  return Out;
}

class LoadPciRomTest : public Debug1Test {
protected:
  void SetUp () override
  {
    Debug1Test::SetUp ();
    Driver = DriverImage ();
    ASSERT_FALSE (Driver.empty ()) << "PciRomTestDriver.efi missing: build the tree first";
  }
  // The names the started drivers recorded, each followed by ';'.
  std::string Starts ()
  {
    std::string Data;
    if (!GetVar (u"RomDriverStarts", kTestGuid, &Data)) {
      return "";
    }
    std::string Narrow;
    for (size_t Index = 0; Index + 1 < Data.size (); Index += 2) {
      Narrow += Data[Index];
    }
    return Narrow;
  }
  bool Probed ()
  {
    std::string Data;
    return GetVar (u"RomDriverProbed", kTestGuid, &Data);
  }
  SHELL_STATUS Load (const std::string &Rom, const std::string &Options = "-nc ")
  {
    WriteHostFile (FirstVolume / "rom.bin", Rom);
    return Run (ShellCommandRunLoadPciRom, "loadpcirom " + Options + "fs0:\\rom.bin");
  }
  std::string Driver;
};

TEST_F (LoadPciRomTest, LegacyThenUefiImageLoadsTheSecond)
{
  ROM_IMAGE Legacy { .Code = std::string (700, '\x90'), .CodeType = 0, .Last = false };
  ROM_IMAGE Efi { .Code = Driver };
  EXPECT_EQ (Load (BuildImage (Legacy) + BuildImage (Efi), ""), SHELL_SUCCESS);
  EXPECT_EQ (Text, "Image 'rom.bin' load result: Success\r\n");
  EXPECT_EQ (Starts (), "rom.bin[1];");
  // Without -nc every controller is connected, so the new driver was asked about them.
  EXPECT_TRUE (Probed ());
}

TEST_F (LoadPciRomTest, CompressedImagesAndNoConnect)
{
  ROM_IMAGE Packed { .Code = Compressed (Driver), .Compression = 1, .Last = false };
  ROM_IMAGE Broken { .Code = "not a compressed stream at all", .Compression = 1, .Last = false };
  ROM_IMAGE Plain { .Code = Driver };
  EXPECT_EQ (Load (BuildImage (Packed) + BuildImage (Broken) + BuildImage (Plain)), SHELL_SUCCESS);
  // The image that does not decompress is skipped without a message.
  EXPECT_EQ (Text, "Image 'rom.bin' load result: Success\r\n");
  EXPECT_EQ (Starts (), "rom.bin[0];rom.bin[2];");
  EXPECT_FALSE (Probed ());
}

TEST_F (LoadPciRomTest, MalformedRomsRunNothing)
{
  const std::string Good = BuildImage ({ .Code = Driver });
  std::string       BadPcirOffset = Good;
  Put16 (BadPcirOffset, 24, 0xFFFC);
  struct CASE {
    const char *What;
    std::string Rom;
    std::string Text;
  } Cases[] = {
    { "empty file", "", "" },
    { "one byte", "U", "loadpcirom: File 'rom.bin' Image 0 is corrupt.\r\n" },
    { "bad ROM signature", BuildImage ({ .Code = Driver, .Signature = 0x55AA }),
      "loadpcirom: File 'rom.bin' Image 0 is corrupt.\r\n" },
    { "header cut short", Good.substr (0, 20), "" },
    { "PCI data structure cut off", Good.substr (0, 0x1C + 20), "" },
    { "PCI data structure past the file", BadPcirOffset, "" },
    { "PCI data offset 0", BuildImage ({ .Code = Driver, .PcirOffset = 0 }), "" },
    { "PCI data offset not aligned", BuildImage ({ .Code = Driver, .PcirOffset = 0x1E }), "" },
    { "bad PCIR signature", BuildImage ({ .Code = Driver, .Pcir = "RICP" }), "" },
    { "image past the file", Good.substr (0, Good.size () - 1), "" },
    { "image length past the file", BuildImage ({ .Code = Driver, .ExtraUnits = 1 }), "" },
    { "image length zero", BuildImage ({ .Code = std::string (10, 'x'), .ExtraUnits = -1 }), "" },
    { "code past the image length", BuildImage ({ .Code = Driver, .ExtraUnits = -1 }), "" },
    { "legacy code type", BuildImage ({ .Code = Driver, .CodeType = 0 }), "" },
    { "bad EFI signature", BuildImage ({ .Code = Driver, .EfiSignature = 0x0EF0 }), "" },
    { "application subsystem", BuildImage ({ .Code = Driver, .Subsystem = 10 }), "" },
    { "unknown compression", BuildImage ({ .Code = Driver, .Compression = 2 }), "" },
    { "code that is no image", BuildImage ({ .Code = std::string (600, 'Z') }),
      "loadpcirom: File 'rom.bin' Image 0 unable to load.\r\n" },
    { "second image's signature", BuildImage ({ .Code = "x", .CodeType = 0, .Last = false }) + "MZ",
      "loadpcirom: File 'rom.bin' Image 1 is corrupt.\r\n" },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Load (Case.Rom), SHELL_SUCCESS) << Case.What;
    EXPECT_EQ (Text, Case.Text + "Image 'rom.bin' load result: Not Found\r\n") << Case.What;
    EXPECT_EQ (Starts (), "") << Case.What;
  }
}

// Seeded damage to a chain of three images (header and PCI data bytes changed, the file cut at
// random lengths): each walk ends, reads only inside its exact-size copy (checked under ASan) and
// starts nothing, since no image holds a driver.
TEST_F (LoadPciRomTest, RandomDamageStaysInsideTheFile)
{
  std::string Chain = BuildImage ({ .Code = "a", .Last = false }) +
                      BuildImage ({ .Code = "b", .CodeType = 0, .Last = false }) +
                      BuildImage ({ .Code = std::string (600, 'c'), .Compression = 1 });
  UINT32 Seed = 12345;
  auto   Next = [&Seed] () { return Seed = Seed * 1103515245u + 12345u, (Seed >> 8) & 0xFFFF; };
  for (int Round = 0; Round < 2000; Round++) {
    std::string Rom = Chain;
    for (int Change = 0, Count = 1 + Next () % 4; Change < Count; Change++) {
      size_t Image = Next () % 3 * 512, At = Next () % 0x40;
      Rom[Image + At] = (char)Next ();
    }
    Rom.resize (Next () % (Rom.size () + 1));
    std::vector<UINT8> Copy (Rom.begin (), Rom.end ());
    EFI_STATUS Status = PciRomLoadImages (Copy.data (), Copy.size (), u"rom.bin");
    ASSERT_TRUE (Status == EFI_NOT_FOUND) << "round " << Round;
  }
  EXPECT_EQ (Starts (), "");
}

TEST_F (LoadPciRomTest, OperandErrors)
{
  EXPECT_EQ (Run (ShellCommandRunLoadPciRom, "loadpcirom"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "loadpcirom: Too few arguments.\r\n");
  EXPECT_EQ (Run (ShellCommandRunLoadPciRom, "loadpcirom -x a"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "loadpcirom: Unknown flag - '-x'\r\n");
  // A pattern matching nothing stops all loading, even of a good file named beside it; the
  // controllers are still connected.
  WriteHostFile (FirstVolume / "good.rom", BuildImage ({ .Code = Driver }));
  EXPECT_EQ (Run (ShellCommandRunLoadPciRom, "loadpcirom fs0:\\good.rom fs0:\\none*.rom"), SHELL_ACCESS_DENIED);
  EXPECT_EQ (Text, "loadpcirom: Cannot open file - 'fs0:\\none*.rom'\r\n");
  EXPECT_EQ (Starts (), "");
  // A wildcard loads every file it matches; a directory is refused.
  ASSERT_EQ (mkdir ((FirstVolume / "dir.rom").c_str (), 0755), 0);
  EXPECT_EQ (Run (ShellCommandRunLoadPciRom, "loadpcirom -nc fs0:\\*.rom"), SHELL_INVALID_PARAMETER);
  EXPECT_NE (Text.find ("loadpcirom: Directories are not permitted - 'FS0:\\dir.rom'\r\n"), std::string::npos) << Text;
  EXPECT_NE (Text.find ("Image 'good.rom' load result: Success\r\n"), std::string::npos) << Text;
  EXPECT_EQ (Starts (), "good.rom[0];");
}

}  // namespace

// The package list of a loaded image: found in an ELF file's section (this test's own binary
// carries one), installed on an image handle, registered from there, and removed again.
#include "HiiTestSupport.h"

#include <elf.h>

#include <fstream>

using namespace hiitest;

namespace {

// A package list as an image build would link it: one forms package, then the end package.
__attribute__ ((section (".hostfw.hii"), used)) const UINT8 mImagePackageList[] = {
  0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,   // GUID
  32, 0, 0, 0,                                                                                      // length
  8, 0, 0, EFI_HII_PACKAGE_FORMS, 0x0E, 0x02, 0x29, 0x02,                                           // forms
  4, 0, 0, EFI_HII_PACKAGE_END,
};

// The test's own binary, in one read (it is tens of megabytes with its debug information).
Bytes
OwnBinary ()
{
  std::ifstream File ("/proc/self/exe", std::ios::binary | std::ios::ate);
  Bytes         Contents (File ? (size_t)File.tellg () : 0);
  File.seekg (0);
  File.read (reinterpret_cast<char *> (Contents.data ()), (std::streamsize)Contents.size ());
  return File ? Contents : Bytes ();
}

class HiiImagePackageListTest : public HiiTest {
protected:
  EFI_HANDLE NewImageHandle ()
  {
    static UINT8 Marker;
    EFI_HANDLE   Handle = nullptr;
    EXPECT_EQ (hostfw::BootServices ()->InstallProtocolInterface (&Handle, &gEfiCallerIdGuidForTests, EFI_NATIVE_INTERFACE,
                                                                  &Marker),
               EFI_SUCCESS);
    return Handle;
  }

  static inline EFI_GUID gEfiCallerIdGuidForTests = { 0x7E57, 0x1, 0x2, { 3, 4, 5, 6, 7, 8, 9, 10 } };
};

TEST_F (HiiImagePackageListTest, FoundInTheImageFileInstalledAndRegistered)
{
  Bytes        File = OwnBinary ();
  const UINT8 *List = nullptr;
  size_t       Size = 0;
  ASSERT_TRUE (hostfw::HiiFindImagePackageList (File.data (), File.size (), &List, &Size));
  ASSERT_EQ (Size, sizeof (mImagePackageList));
  EXPECT_EQ (std::memcmp (List, mImagePackageList, Size), 0);

  EFI_HANDLE Image = NewImageHandle ();
  ASSERT_EQ (hostfw::HiiInstallImagePackageList (Image, List, Size), EFI_SUCCESS);
  File.assign (File.size (), 0);   // the protocol holds a copy of its own
  EFI_HII_PACKAGE_LIST_HEADER *Interface = nullptr;
  ASSERT_EQ (hostfw::BootServices ()->HandleProtocol (Image, &gEfiHiiPackageListProtocolGuid, (VOID **)&Interface),
             EFI_SUCCESS);
  ASSERT_EQ (Interface->PackageLength, sizeof (mImagePackageList));
  EXPECT_EQ (std::memcmp (Interface, mImagePackageList, sizeof (mImagePackageList)), 0);
  EXPECT_EQ (hostfw::HiiInstallImagePackageList (Image, mImagePackageList, sizeof (mImagePackageList)),
             EFI_INVALID_PARAMETER);

  // What the shell does with a command's image: register the list it carries.
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ (Db->NewPackageList (Db, Interface, Image, &Handle), EFI_SUCCESS);
  EXPECT_EQ (Export (Handle), Bytes (std::begin (mImagePackageList), std::end (mImagePackageList)));

  hostfw::HiiUninstallImagePackageList (Image);
  EXPECT_EQ (hostfw::BootServices ()->HandleProtocol (Image, &gEfiHiiPackageListProtocolGuid, (VOID **)&Interface),
             EFI_UNSUPPORTED);
  hostfw::HiiUninstallImagePackageList (Image);   // nothing left: nothing done
}

TEST_F (HiiImagePackageListTest, BadListsAndHandlesAreRefused)
{
  EFI_HANDLE Image = NewImageHandle ();
  Bytes      List (std::begin (mImagePackageList), std::end (mImagePackageList));
  EXPECT_EQ (hostfw::HiiInstallImagePackageList (Image, List.data (), List.size () - 1), EFI_INVALID_PARAMETER);
  List[20] = 0;   // a package of length 0
  EXPECT_EQ (hostfw::HiiInstallImagePackageList (Image, List.data (), List.size ()), EFI_INVALID_PARAMETER);
  EXPECT_EQ (hostfw::HiiInstallImagePackageList (Image, nullptr, 32), EFI_INVALID_PARAMETER);
  EXPECT_EQ (hostfw::HiiInstallImagePackageList (nullptr, mImagePackageList, 32), EFI_INVALID_PARAMETER);
  EXPECT_EQ (hostfw::HiiInstallImagePackageList (reinterpret_cast<EFI_HANDLE> (0x1234), mImagePackageList, 32),
             EFI_INVALID_PARAMETER);
  VOID *Interface = nullptr;
  EXPECT_EQ (hostfw::BootServices ()->HandleProtocol (Image, &gEfiHiiPackageListProtocolGuid, &Interface),
             EFI_UNSUPPORTED);
}

TEST_F (HiiImagePackageListTest, DamagedFilesFindNothing)
{
  Bytes        File = OwnBinary ();
  const UINT8 *List = nullptr;
  size_t       Size = 0;
  ASSERT_GT (File.size (), sizeof (Elf64_Ehdr));
  Elf64_Ehdr Header;
  std::memcpy (&Header, File.data (), sizeof (Header));

  EXPECT_FALSE (hostfw::HiiFindImagePackageList (File.data (), sizeof (Elf64_Ehdr) - 1, &List, &Size));
  EXPECT_FALSE (hostfw::HiiFindImagePackageList (File.data (), Header.e_shoff + 8, &List, &Size));   // table cut
  EXPECT_FALSE (hostfw::HiiFindImagePackageList (nullptr, 100, &List, &Size));
  Bytes NotElf = File;
  NotElf[1]    = 'X';
  EXPECT_FALSE (hostfw::HiiFindImagePackageList (NotElf.data (), NotElf.size (), &List, &Size));
  Bytes Wild = File;
  Elf64_Ehdr Broken = Header;
  Broken.e_shoff    = ~0ULL - 16;   // the table's end would wrap
  std::memcpy (Wild.data (), &Broken, sizeof (Broken));
  EXPECT_FALSE (hostfw::HiiFindImagePackageList (Wild.data (), Wild.size (), &List, &Size));
  Broken          = Header;
  Broken.e_shstrndx = Header.e_shnum;
  std::memcpy (Wild.data (), &Broken, sizeof (Broken));
  EXPECT_FALSE (hostfw::HiiFindImagePackageList (Wild.data (), Wild.size (), &List, &Size));
  // Every section's offset pushed past the file: the names cannot be read.
  Bytes Moved = File;
  for (size_t Index = 0; Index < Header.e_shnum; Index++) {
    Elf64_Shdr Section;
    std::memcpy (&Section, Moved.data () + Header.e_shoff + Index * sizeof (Section), sizeof (Section));
    Section.sh_offset += File.size ();
    std::memcpy (Moved.data () + Header.e_shoff + Index * sizeof (Section), &Section, sizeof (Section));
  }
  EXPECT_FALSE (hostfw::HiiFindImagePackageList (Moved.data (), Moved.size (), &List, &Size));
}

}  // namespace

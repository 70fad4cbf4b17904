// The --fs file system on a host directory made by each test: names, paths, listings, open
// modes, reads and writes, SetInfo, write protection, escapes, the Ex forms and the handle.
#include "StorageTestSupport.h"

#include <Protocol/DevicePath.h>

#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <sys/xattr.h>
#include "devices/storage/StorageOptions.h"

namespace {

using namespace storagetest;

constexpr UINT64 kRead      = EFI_FILE_MODE_READ;
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
constexpr UINT64 kCreate    = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

class FileSystemTest : public ::testing::Test {
protected:
  ScratchDirectory   Scratch;
  EFI_FILE_PROTOCOL *Root         = nullptr;
  EFI_HANDLE         VolumeHandle = nullptr;

  void Boot ()
  {
    BootMachine ({ Scratch.Path });
    std::vector<EFI_HANDLE> Handles = HandlesWith (&gEfiSimpleFileSystemProtocolGuid);
    ASSERT_EQ (Handles.size (), 1u);
    VolumeHandle = Handles[0];
    auto *FileSystem = ProtocolOf<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL> (VolumeHandle, &gEfiSimpleFileSystemProtocolGuid);
    ASSERT_NE (FileSystem, nullptr);
    ASSERT_EQ (FileSystem->OpenVolume (FileSystem, &Root), EFI_SUCCESS);
  }

  void Reboot ()
  {
    CloseRoot ();
    CoreTeardown ();
    Boot ();
  }

  void CloseRoot ()
  {
    if (Root != nullptr) {
      Root->Close (Root);
      Root = nullptr;
    }
  }

  void TearDown () override
  {
    CloseRoot ();
    SetExitThrows (false);
    CoreTeardown ();
  }

  static EFI_STATUS Open (EFI_FILE_PROTOCOL *From, const std::u16string &Name, UINT64 Mode, EFI_FILE_PROTOCOL **File,
                          UINT64 Attributes = 0)
  {
    std::u16string Copy = Name;
    return From->Open (From, File, Copy.data (), Mode, Attributes);
  }

  // Opens, or fails the test.
  EFI_FILE_PROTOCOL *MustOpen (EFI_FILE_PROTOCOL *From, const std::u16string &Name, UINT64 Mode = kRead,
                               UINT64 Attributes = 0)
  {
    EFI_FILE_PROTOCOL *File   = nullptr;
    EFI_STATUS         Status = Open (From, Name, Mode, &File, Attributes);
    EXPECT_EQ (Status, EFI_SUCCESS) << Narrow (Name);
    return File;
  }

  static std::vector<UINT8> GetInfo (EFI_FILE_PROTOCOL *File, EFI_GUID *Type)
  {
    UINTN Size = 0;
    EXPECT_EQ (File->GetInfo (File, Type, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<UINT8> Bytes (Size);
    EXPECT_EQ (File->GetInfo (File, Type, &Size, Bytes.data ()), EFI_SUCCESS);
    EXPECT_EQ (Size, Bytes.size ());
    return Bytes;
  }

  static EFI_FILE_INFO Info (EFI_FILE_PROTOCOL *File)
  {
    std::vector<UINT8> Bytes = GetInfo (File, &gEfiFileInfoGuid);
    EFI_FILE_INFO      Fixed = {};
    memcpy (&Fixed, Bytes.data (), SIZE_OF_EFI_FILE_INFO);
    return Fixed;
  }

  static std::u16string InfoName (const std::vector<UINT8> &Bytes)
  {
    return std::u16string (reinterpret_cast<const char16_t *> (Bytes.data () + SIZE_OF_EFI_FILE_INFO));
  }

  static std::u16string Name (EFI_FILE_PROTOCOL *File) { return InfoName (GetInfo (File, &gEfiFileInfoGuid)); }

  // Every entry a directory read gives, with its attribute.
  static std::vector<std::pair<std::u16string, UINT64>> List (EFI_FILE_PROTOCOL *Directory)
  {
    std::vector<std::pair<std::u16string, UINT64>> Entries;
    EXPECT_EQ (Directory->SetPosition (Directory, 0), EFI_SUCCESS);
    for (int Guard = 0; Guard < 1000; Guard++) {
      UINTN Size = 0;
      EFI_STATUS Status = Directory->Read (Directory, &Size, nullptr);
      if (Status == EFI_SUCCESS && Size == 0) {
        break;
      }
      EXPECT_EQ (Status, EFI_BUFFER_TOO_SMALL);
      std::vector<UINT8> Bytes (Size);
      EXPECT_EQ (Directory->Read (Directory, &Size, Bytes.data ()), EFI_SUCCESS);
      EFI_FILE_INFO Fixed;
      memcpy (&Fixed, Bytes.data (), SIZE_OF_EFI_FILE_INFO);
      EXPECT_EQ (Fixed.Size, Size);
      Entries.push_back ({ InfoName (Bytes), Fixed.Attribute });
    }
    return Entries;
  }

  static std::vector<std::u16string> ListNames (EFI_FILE_PROTOCOL *Directory)
  {
    std::vector<std::u16string> Names;
    for (const auto &Entry : List (Directory)) {
      Names.push_back (Entry.first);
    }
    return Names;
  }

  static std::string ReadAll (EFI_FILE_PROTOCOL *File)
  {
    std::string Data (4096, '\0');
    UINTN       Size = Data.size ();
    EXPECT_EQ (File->Read (File, &Size, Data.data ()), EFI_SUCCESS);
    Data.resize (Size);
    return Data;
  }

  static EFI_STATUS Write (EFI_FILE_PROTOCOL *File, const std::string &Data)
  {
    UINTN Size = Data.size ();
    return File->Write (File, &Size, const_cast<char *> (Data.data ()));
  }

  // SetInfo with the file's own record, changed by Change, under NewName.
  template <typename Change>
  static EFI_STATUS SetInfo (EFI_FILE_PROTOCOL *File, const std::u16string &NewName, Change &&Edit)
  {
    EFI_FILE_INFO Fixed = Info (File);
    Edit (Fixed);
    std::vector<UINT8> Bytes (SIZE_OF_EFI_FILE_INFO + (NewName.size () + 1) * sizeof (CHAR16), 0);
    Fixed.Size = Bytes.size ();
    memcpy (Bytes.data (), &Fixed, SIZE_OF_EFI_FILE_INFO);
    memcpy (Bytes.data () + SIZE_OF_EFI_FILE_INFO, NewName.data (), NewName.size () * sizeof (CHAR16));
    return File->SetInfo (File, &gEfiFileInfoGuid, Bytes.size (), Bytes.data ());
  }

  static EFI_STATUS Rename (EFI_FILE_PROTOCOL *File, const std::u16string &NewName)
  {
    return SetInfo (File, NewName, [] (EFI_FILE_INFO &) {});
  }
};

TEST_F (FileSystemTest, NamesMatchIgnoringCaseAndKeepTheirCase)
{
  WriteHostFile (Scratch / "ReadMe.TXT", "hello");
  mkdir ((Scratch / "Docs").c_str (), 0755);
  WriteHostFile (Scratch / "Docs/Guide.md", "guide");
  WriteHostFile (Scratch / "twin", "lower");
  WriteHostFile (Scratch / "TWIN", "upper");
  Boot ();

  EFI_FILE_PROTOCOL *File = MustOpen (Root, u"readme.txt");
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (Name (File), u"ReadMe.TXT");
  EXPECT_EQ (ReadAll (File), "hello");
  File->Close (File);

  File = MustOpen (Root, u"DOCS\\guide.MD");
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (Name (File), u"Guide.md");
  File->Close (File);

  // FAT drops trailing periods and blanks.
  File = MustOpen (Root, u"README.TXT. .");
  ASSERT_NE (File, nullptr);
  File->Close (File);

  // An exact match wins over one that differs in case only.
  File = MustOpen (Root, u"TWIN");
  EXPECT_EQ (ReadAll (File), "upper");
  File->Close (File);

  // Creating a name that exists in another case opens the existing file.
  File = MustOpen (Root, u"README.txt", kCreate);
  EXPECT_EQ (Name (File), u"ReadMe.TXT");
  File->Close (File);
  EXPECT_FALSE (HostExists (Scratch / "README.txt"));

  // A new name keeps the case it was created with.
  File = MustOpen (Root, u"NewFile.Bin", kCreate);
  File->Close (File);
  EXPECT_TRUE (HostExists (Scratch / "NewFile.Bin"));
}

TEST_F (FileSystemTest, PathsRelativeAbsoluteAndDots)
{
  mkdir ((Scratch / "a").c_str (), 0755);
  mkdir ((Scratch / "a/b").c_str (), 0755);
  WriteHostFile (Scratch / "a/b/leaf.txt", "leaf");
  WriteHostFile (Scratch / "top.txt", "top");
  Boot ();

  EFI_FILE_PROTOCOL *B = MustOpen (Root, u"a\\b");
  ASSERT_NE (B, nullptr);
  struct {
    EFI_FILE_PROTOCOL **From;
    const char16_t     *Path;
    const char         *Content;   // nullptr: a directory whose name is given instead
    const char16_t     *DirectoryName;
  } Cases[] = {
    { &B, u"leaf.txt", "leaf", nullptr },
    { &B, u"..\\..\\top.txt", "top", nullptr },
    { &B, u"\\top.txt", "top", nullptr },
    { &B, u".\\leaf.txt", "leaf", nullptr },
    { &B, u"\\a\\.\\b\\..\\b\\leaf.txt", "leaf", nullptr },
    { &B, u"\\", nullptr, u"" },
    { &B, u"..", nullptr, u"a" },
    { &B, u"", nullptr, u"b" },
    { &Root, u"..\\..\\..\\top.txt", "top", nullptr },   // ".." of the root is the root
    { &Root, u"..", nullptr, u"" },
    { &Root, u"a\\\\b\\", nullptr, u"b" },
  };
  for (const auto &Case : Cases) {
    EFI_FILE_PROTOCOL *File = MustOpen (*Case.From, Case.Path);
    if (File == nullptr) {
      continue;
    }
    if (Case.Content != nullptr) {
      EXPECT_EQ (ReadAll (File), Case.Content) << Narrow (Case.Path);
    } else {
      EXPECT_EQ (Name (File), Case.DirectoryName) << Narrow (Case.Path);
      EXPECT_NE (Info (File).Attribute & EFI_FILE_DIRECTORY, 0u);
    }
    File->Close (File);
  }
  // Relative to a file there is nothing to find; ".." of it is its directory.
  EFI_FILE_PROTOCOL *Leaf = MustOpen (B, u"leaf.txt");
  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ (Open (Leaf, u"x", kRead, &File), EFI_NOT_FOUND);
  File = MustOpen (Leaf, u"..");
  EXPECT_EQ (Name (File), u"b");
  File->Close (File);
  Leaf->Close (Leaf);
  B->Close (B);
}

TEST_F (FileSystemTest, DirectoryReadsGiveOneEntryEachWithDotEntriesBelowTheRoot)
{
  mkdir ((Scratch / "sub").c_str (), 0755);
  WriteHostFile (Scratch / "sub/one.txt", "1");
  mkdir ((Scratch / "sub/deeper").c_str (), 0755);
  WriteHostFile (Scratch / "file.txt", "x");
  // Entries the volume does not show: a FIFO, a name FAT cannot hold, bytes that are no UTF-8.
  mkfifo ((Scratch / "pipe").c_str (), 0644);
  WriteHostFile (Scratch / "bad:name", "");
  WriteHostFile (Scratch / "latin\xe9", "");
  Boot ();

  auto RootEntries = List (Root);
  ASSERT_EQ (RootEntries.size (), 2u);
  EXPECT_EQ (RootEntries[0].first, u"file.txt");
  EXPECT_EQ (RootEntries[0].second & EFI_FILE_DIRECTORY, 0u);
  EXPECT_EQ (RootEntries[1].first, u"sub");
  EXPECT_NE (RootEntries[1].second & EFI_FILE_DIRECTORY, 0u);

  EFI_FILE_PROTOCOL *Sub = MustOpen (Root, u"SUB");
  ASSERT_NE (Sub, nullptr);
  auto SubEntries = List (Sub);
  ASSERT_EQ (SubEntries.size (), 4u);
  EXPECT_EQ (SubEntries[0].first, u".");
  EXPECT_EQ (SubEntries[1].first, u"..");
  EXPECT_NE (SubEntries[0].second & EFI_FILE_DIRECTORY, 0u);
  EXPECT_NE (SubEntries[1].second & EFI_FILE_DIRECTORY, 0u);
  EXPECT_EQ (SubEntries[2].first, u"deeper");
  EXPECT_EQ (SubEntries[3].first, u"one.txt");

  // A short buffer gets the size and the same entry again; the end is a read of size 0.
  ASSERT_EQ (Sub->SetPosition (Sub, 0), EFI_SUCCESS);
  UINTN Size = SIZE_OF_EFI_FILE_INFO;
  std::vector<UINT8> Bytes (512);
  EXPECT_EQ (Sub->Read (Sub, &Size, Bytes.data ()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, SIZE_OF_EFI_FILE_INFO + 2 * sizeof (CHAR16));
  Size = Bytes.size ();
  EXPECT_EQ (Sub->Read (Sub, &Size, Bytes.data ()), EFI_SUCCESS);
  EXPECT_EQ (InfoName (Bytes), u".");
  for (int Index = 0; Index < 3; Index++) {
    Size = Bytes.size ();
    EXPECT_EQ (Sub->Read (Sub, &Size, Bytes.data ()), EFI_SUCCESS);
  }
  Size = Bytes.size ();
  EXPECT_EQ (Sub->Read (Sub, &Size, Bytes.data ()), EFI_SUCCESS);
  EXPECT_EQ (Size, 0u);

  UINT64 Position = 0;
  EXPECT_EQ (Sub->SetPosition (Sub, 1), EFI_UNSUPPORTED);
  EXPECT_EQ (Sub->GetPosition (Sub, &Position), EFI_UNSUPPORTED);
  Size = 1;
  EXPECT_EQ (Write (Sub, "x"), EFI_UNSUPPORTED);
  Sub->Close (Sub);

  // The hidden entries cannot be opened either.
  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ (Open (Root, u"pipe", kRead, &File), EFI_NOT_FOUND);
  EXPECT_EQ (Open (Root, u"pipe", kCreate, &File), EFI_ACCESS_DENIED);
}

TEST_F (FileSystemTest, OpenModesAndTheirErrors)
{
  WriteHostFile (Scratch / "file.txt", "x");
  mkdir ((Scratch / "dir").c_str (), 0755);
  Boot ();

  struct {
    const char16_t *Path;
    UINT64          Mode;
    UINT64          Attributes;
    EFI_STATUS      Expected;
  } Cases[] = {
    { u"file.txt", kRead, 0, EFI_SUCCESS },
    { u"file.txt", kReadWrite, 0, EFI_SUCCESS },
    { u"file.txt", kCreate, 0, EFI_SUCCESS },
    { u"file.txt", EFI_FILE_MODE_WRITE, 0, EFI_INVALID_PARAMETER },
    { u"file.txt", EFI_FILE_MODE_CREATE, 0, EFI_INVALID_PARAMETER },
    { u"file.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_CREATE, 0, EFI_INVALID_PARAMETER },
    { u"file.txt", 0, 0, EFI_INVALID_PARAMETER },
    { u"file.txt", kRead | 4, 0, EFI_INVALID_PARAMETER },
    { u"new.txt", kCreate, 0x40, EFI_INVALID_PARAMETER },            // no such attribute
    { u"missing.txt", kRead, 0, EFI_NOT_FOUND },
    { u"missing.txt", kReadWrite, 0, EFI_NOT_FOUND },
    { u"nodir\\x.txt", kCreate, 0, EFI_NOT_FOUND },                  // a missing directory on the way
    { u"file.txt\\x.txt", kCreate, 0, EFI_NOT_FOUND },               // a file on the way
    { u"a*b.txt", kCreate, 0, EFI_INVALID_PARAMETER },               // no FAT name
    { u"...", kCreate, 0, EFI_INVALID_PARAMETER },
    { u"file.txt", kCreate, EFI_FILE_DIRECTORY, EFI_ACCESS_DENIED },  // a file, not a directory
    { u"dir", kCreate, 0, EFI_ACCESS_DENIED },
    { u"dir", kCreate, EFI_FILE_DIRECTORY, EFI_SUCCESS },
  };
  for (const auto &Case : Cases) {
    EFI_FILE_PROTOCOL *File = nullptr;
    EXPECT_EQ (Open (Root, Case.Path, Case.Mode, &File, Case.Attributes), Case.Expected)
      << Narrow (Case.Path) << " mode " << std::hex << Case.Mode;
    if (File != nullptr) {
      File->Close (File);
    }
  }
  EXPECT_FALSE (HostExists (Scratch / "new.txt"));
  EXPECT_FALSE (HostExists (Scratch / "a*b.txt"));

  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ (Root->Open (Root, nullptr, (CHAR16 *)u"file.txt", kRead, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Root->Open (Root, &File, nullptr, kRead, 0), EFI_INVALID_PARAMETER);
}

TEST_F (FileSystemTest, CreateWithAttributesThenDelete)
{
  Boot ();
  EFI_FILE_PROTOCOL *Directory = MustOpen (Root, u"NewDir", kCreate, EFI_FILE_DIRECTORY);
  ASSERT_NE (Directory, nullptr);
  struct stat Stat;
  ASSERT_EQ (stat ((Scratch / "NewDir").c_str (), &Stat), 0);
  EXPECT_TRUE (S_ISDIR (Stat.st_mode));
  EXPECT_EQ (Info (Directory).Attribute, EFI_FILE_DIRECTORY);

  EFI_FILE_PROTOCOL *File = MustOpen (Directory, u"Locked.txt", kCreate, EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN);
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (Info (File).Attribute, EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_ARCHIVE);
  EXPECT_EQ (Write (File, "still writable"), EFI_SUCCESS);   // the creating handle keeps write access
  File->Close (File);
  ASSERT_EQ (stat ((Scratch / "NewDir/Locked.txt").c_str (), &Stat), 0);
  EXPECT_EQ (Stat.st_mode & 0222, 0u);

  EXPECT_EQ (Open (Directory, u"locked.txt", kReadWrite, &File), EFI_WRITE_PROTECTED);
  File = MustOpen (Directory, u"locked.txt", kRead);
  EXPECT_EQ (File->Delete (File), EFI_WARN_DELETE_FAILURE);   // read-only handle; closed anyway
  EXPECT_TRUE (HostExists (Scratch / "NewDir/Locked.txt"));

  // A directory with an entry stays.
  EFI_FILE_PROTOCOL *Again = MustOpen (Root, u"newdir", kReadWrite);
  EXPECT_EQ (Again->Delete (Again), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE (HostExists (Scratch / "NewDir"));

  // A deleted file's other handles fail from then on.
  File                      = MustOpen (Directory, u"gone.txt", kCreate);
  EFI_FILE_PROTOCOL *Second = MustOpen (Directory, u"GONE.TXT", kRead);
  EXPECT_EQ (File->Delete (File), EFI_SUCCESS);
  EXPECT_FALSE (HostExists (Scratch / "NewDir/gone.txt"));
  UINTN Size = 4;
  char  Buffer[4];
  EXPECT_EQ (Second->Read (Second, &Size, Buffer), EFI_DEVICE_ERROR);
  EXPECT_EQ (Second->Close (Second), EFI_SUCCESS);

  // The root is never deleted; its handle is closed all the same.
  EFI_FILE_PROTOCOL *RootAgain = MustOpen (Root, u"\\", kReadWrite);
  EXPECT_EQ (RootAgain->Delete (RootAgain), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE (HostExists (Scratch.Path));

  ASSERT_EQ (chmod ((Scratch / "NewDir/Locked.txt").c_str (), 0644), 0);
  File = MustOpen (Directory, u"locked.txt", kReadWrite);
  EXPECT_EQ (File->Delete (File), EFI_SUCCESS);
  Again = MustOpen (Root, u"newdir", kReadWrite);
  Directory->Close (Directory);
  EXPECT_EQ (Again->Delete (Again), EFI_SUCCESS);
  EXPECT_FALSE (HostExists (Scratch / "NewDir"));
}

TEST_F (FileSystemTest, ReadWriteAndPositions)
{
  WriteHostFile (Scratch / "data.bin", "0123456789");
  Boot ();
  EFI_FILE_PROTOCOL *File = MustOpen (Root, u"data.bin", kReadWrite);
  ASSERT_NE (File, nullptr);

  char  Buffer[32];
  UINTN Size = 4;
  ASSERT_EQ (File->Read (File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (std::string (Buffer, Size), "0123");
  UINT64 Position = 0;
  EXPECT_EQ (File->GetPosition (File, &Position), EFI_SUCCESS);
  EXPECT_EQ (Position, 4u);

  // The end of the file, then past it: writing there fills the gap with zeros.
  ASSERT_EQ (File->SetPosition (File, 0xFFFFFFFFFFFFFFFFULL), EFI_SUCCESS);
  ASSERT_EQ (File->GetPosition (File, &Position), EFI_SUCCESS);
  EXPECT_EQ (Position, 10u);
  Size = sizeof (Buffer);
  EXPECT_EQ (File->Read (File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (Size, 0u);
  ASSERT_EQ (File->SetPosition (File, 12), EFI_SUCCESS);
  Size = sizeof (Buffer);
  EXPECT_EQ (File->Read (File, &Size, Buffer), EFI_DEVICE_ERROR);   // beyond the end
  EXPECT_EQ (Write (File, "AB"), EFI_SUCCESS);
  EXPECT_EQ (ReadHostFile (Scratch / "data.bin"), std::string ("0123456789\0\0AB", 14));
  EXPECT_EQ (Info (File).FileSize, 14u);
  EXPECT_EQ (File->Flush (File), EFI_SUCCESS);

  // FAT holds no file of 4 GiB.
  ASSERT_EQ (File->SetPosition (File, 0xFFFFFFFFULL), EFI_SUCCESS);
  Size = 1;
  EXPECT_EQ (File->Write (File, &Size, Buffer), EFI_VOLUME_FULL);
  EXPECT_EQ (Size, 0u);
  File->Close (File);

  File = MustOpen (Root, u"data.bin", kRead);
  EXPECT_EQ (Write (File, "x"), EFI_ACCESS_DENIED);
  EXPECT_EQ (File->Flush (File), EFI_ACCESS_DENIED);
  EXPECT_EQ (File->Read (File, nullptr, Buffer), EFI_INVALID_PARAMETER);
  File->Close (File);
}

TEST_F (FileSystemTest, SetInfoRenamesMovesAndResizes)
{
  WriteHostFile (Scratch / "old.txt", "content");
  WriteHostFile (Scratch / "other.txt", "other");
  mkdir ((Scratch / "sub").c_str (), 0755);
  mkdir ((Scratch / "sub/inner").c_str (), 0755);
  Boot ();

  EFI_FILE_PROTOCOL *File   = MustOpen (Root, u"old.txt", kReadWrite);
  EFI_FILE_PROTOCOL *Reader = MustOpen (Root, u"OLD.TXT", kRead);
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (Rename (File, u"New.txt"), EFI_SUCCESS);
  EXPECT_TRUE (HostExists (Scratch / "New.txt"));
  EXPECT_FALSE (HostExists (Scratch / "old.txt"));
  EXPECT_EQ (Name (Reader), u"New.txt");   // every handle of the file follows
  EXPECT_EQ (Rename (File, u"NEW.TXT"), EFI_SUCCESS);   // case only
  EXPECT_TRUE (HostExists (Scratch / "NEW.TXT"));

  struct {
    const char16_t *Name;
    EFI_STATUS      Expected;
  } Refused[] = {
    { u"Other.TXT", EFI_ACCESS_DENIED },        // taken, in another case
    { u"sub", EFI_ACCESS_DENIED },
    { u"nodir\\x.txt", EFI_NOT_FOUND },
    { u"bad|name", EFI_INVALID_PARAMETER },
    { u"sub\\", EFI_INVALID_PARAMETER },
  };
  for (const auto &Case : Refused) {
    EXPECT_EQ (Rename (File, Case.Name), Case.Expected) << Narrow (Case.Name);
  }
  EXPECT_TRUE (HostExists (Scratch / "NEW.TXT"));

  // A path moves the file, relative to its directory or from the root.
  EXPECT_EQ (Rename (File, u"sub\\inner\\moved.txt"), EFI_SUCCESS);
  EXPECT_TRUE (HostExists (Scratch / "sub/inner/moved.txt"));
  EXPECT_EQ (Rename (File, u"..\\..\\..\\..\\back.txt"), EFI_SUCCESS);   // ".." stops at the root
  EXPECT_TRUE (HostExists (Scratch / "back.txt"));
  EXPECT_EQ (Rename (File, u"\\sub\\abs.txt"), EFI_SUCCESS);
  EXPECT_EQ (ReadHostFile (Scratch / "sub/abs.txt"), "content");

  // Size: larger fills with zeros, smaller cuts.
  EXPECT_EQ (SetInfo (File, u"abs.txt", [] (EFI_FILE_INFO &Fixed) { Fixed.FileSize = 9; }), EFI_SUCCESS);
  EXPECT_EQ (ReadHostFile (Scratch / "sub/abs.txt"), std::string ("content\0\0", 9));
  EXPECT_EQ (SetInfo (File, u"abs.txt", [] (EFI_FILE_INFO &Fixed) { Fixed.FileSize = 3; }), EFI_SUCCESS);
  EXPECT_EQ (ReadHostFile (Scratch / "sub/abs.txt"), "con");
  EXPECT_EQ (SetInfo (File, u"abs.txt", [] (EFI_FILE_INFO &Fixed) { Fixed.Attribute |= EFI_FILE_DIRECTORY; }),
             EFI_ACCESS_DENIED);
  EXPECT_EQ (SetInfo (File, u"abs.txt", [] (EFI_FILE_INFO &Fixed) { Fixed.Attribute |= 0x40; }),
             EFI_INVALID_PARAMETER);

  // Times: set, read back to the nanosecond; an invalid one is refused.
  EFI_TIME Time = { 2024, 2, 29, 13, 14, 15, 0, 123456789, 0, 0, 0 };
  EXPECT_EQ (SetInfo (File, u"abs.txt", [&] (EFI_FILE_INFO &Fixed) { Fixed.ModificationTime = Time; }), EFI_SUCCESS);
  EFI_TIME Back = Info (File).ModificationTime;
  EXPECT_EQ (memcmp (&Back, &Time, sizeof (EFI_TIME)), 0);
  // The host cannot set a creation time; it is kept with the file. A zone converts to UTC.
  EFI_TIME Created = { 2001, 12, 31, 23, 30, 0, 0, 5, 60, 0, 0 };   // UTC - 60 min: 2002-01-01 00:30 UTC
  EXPECT_EQ (SetInfo (File, u"abs.txt", [&] (EFI_FILE_INFO &Fixed) { Fixed.CreateTime = Created; }), EFI_SUCCESS);
  EFI_TIME Kept = Info (File).CreateTime;
  EXPECT_EQ (Kept.Year, 2002);
  EXPECT_EQ (Kept.Month, 1);
  EXPECT_EQ (Kept.Day, 1);
  EXPECT_EQ (Kept.Hour, 0);
  EXPECT_EQ (Kept.Minute, 30);
  EXPECT_EQ (Kept.Nanosecond, 5u);
  EXPECT_EQ (Kept.TimeZone, 0);
  EFI_TIME Bad = { 2023, 2, 29, 0, 0, 0, 0, 0, 0, 0, 0 };
  EXPECT_EQ (SetInfo (File, u"abs.txt", [&] (EFI_FILE_INFO &Fixed) { Fixed.ModificationTime = Bad; }),
             EFI_INVALID_PARAMETER);

  // Record sizes.
  EFI_FILE_INFO Fixed = Info (File);
  EXPECT_EQ (File->SetInfo (File, &gEfiFileInfoGuid, SIZE_OF_EFI_FILE_INFO, &Fixed), EFI_BAD_BUFFER_SIZE);
  std::vector<UINT8> Bytes (SIZE_OF_EFI_FILE_INFO + 8, 0xFF);   // no NUL in the name
  Fixed.Size = Bytes.size ();
  memcpy (Bytes.data (), &Fixed, SIZE_OF_EFI_FILE_INFO);
  EXPECT_EQ (File->SetInfo (File, &gEfiFileInfoGuid, Bytes.size (), Bytes.data ()), EFI_BAD_BUFFER_SIZE);
  File->Close (File);
  Reader->Close (Reader);

  // Directories: resized never, moved into themselves never, renamed with what is inside.
  EFI_FILE_PROTOCOL *Sub = MustOpen (Root, u"sub", kReadWrite);
  EXPECT_EQ (SetInfo (Sub, u"sub", [] (EFI_FILE_INFO &Fixed) { Fixed.FileSize = 10; }), EFI_ACCESS_DENIED);
  EXPECT_EQ (Rename (Sub, u"sub\\inner\\sub"), EFI_ACCESS_DENIED);
  EFI_FILE_PROTOCOL *Inner = MustOpen (Sub, u"inner");
  EXPECT_EQ (Rename (Sub, u"Renamed"), EFI_SUCCESS);
  EXPECT_TRUE (HostExists (Scratch / "Renamed/inner"));
  EFI_FILE_PROTOCOL *Child = MustOpen (Inner, u"..\\abs.txt");   // the open handle below moved along
  ASSERT_NE (Child, nullptr);
  Child->Close (Child);
  Inner->Close (Inner);
  Sub->Close (Sub);

  // The root keeps its empty name.
  EXPECT_EQ (Rename (Root, u"root"), EFI_ACCESS_DENIED);
  EXPECT_EQ (Rename (Root, u""), EFI_SUCCESS);
}

// --fs-no-rename: renames and moves are refused, a resize is still made.
TEST_F (FileSystemTest, VolumesThatRefuseRenames)
{
  WriteHostFile (Scratch / "old.txt", "content");
  mkdir ((Scratch / "sub").c_str (), 0755);
  Options     Opts;
  std::string Error;
  const DEVICE_OPTION *Option = FindDeviceOption (kFsNoRenameOption);
  ASSERT_NE (Option, nullptr);
  ASSERT_TRUE (Option->Apply ("", Opts, Error));
  Opts.Strict      = true;
  Opts.Clock       = ClockMode::Virtual;
  Opts.Device<StorageOptions> ().FileSystems = { Scratch.Path };
  CoreInitialize (Opts);
  StorageInstall ();
  std::vector<EFI_HANDLE> Handles = HandlesWith (&gEfiSimpleFileSystemProtocolGuid);
  ASSERT_EQ (Handles.size (), 1u);
  auto *FileSystem = ProtocolOf<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL> (Handles[0], &gEfiSimpleFileSystemProtocolGuid);
  ASSERT_EQ (FileSystem->OpenVolume (FileSystem, &Root), EFI_SUCCESS);

  EFI_FILE_PROTOCOL *File = MustOpen (Root, u"old.txt", kReadWrite);
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (Rename (File, u"new.txt"), EFI_ACCESS_DENIED);
  EXPECT_EQ (Rename (File, u"\\sub\\old.txt"), EFI_ACCESS_DENIED);
  EXPECT_EQ (Rename (File, u"OLD.TXT"), EFI_ACCESS_DENIED);
  EXPECT_TRUE (HostExists (Scratch / "old.txt"));
  EXPECT_EQ (SetInfo (File, u"old.txt", [] (EFI_FILE_INFO &Info) { Info.FileSize = 3; }), EFI_SUCCESS);
  EXPECT_EQ (ReadHostFile (Scratch / "old.txt"), "con");
  File->Close (File);
}

TEST_F (FileSystemTest, ReadOnlyHandlesChangeAttributesOnly)
{
  WriteHostFile (Scratch / "ro.txt", "x");
  chmod ((Scratch / "ro.txt").c_str (), 0444);
  Boot ();
  EFI_FILE_PROTOCOL *File = MustOpen (Root, u"ro.txt", kRead);
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (Info (File).Attribute, EFI_FILE_READ_ONLY | EFI_FILE_ARCHIVE);
  EXPECT_EQ (Rename (File, u"renamed.txt"), EFI_ACCESS_DENIED);
  EXPECT_EQ (SetInfo (File, u"ro.txt", [] (EFI_FILE_INFO &Fixed) { Fixed.FileSize = 0; }), EFI_ACCESS_DENIED);
  EXPECT_EQ (SetInfo (File, u"ro.txt", [] (EFI_FILE_INFO &Fixed) { Fixed.Attribute = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM; }),
             EFI_SUCCESS);
  EXPECT_EQ (Info (File).Attribute, EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
  struct stat Stat;
  ASSERT_EQ (stat ((Scratch / "ro.txt").c_str (), &Stat), 0);
  EXPECT_NE (Stat.st_mode & S_IWUSR, 0u);
  File->Close (File);

  // The attributes outlive the machine (kept with the file).
  Reboot ();
  File = MustOpen (Root, u"RO.TXT", kReadWrite);
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (Info (File).Attribute, EFI_FILE_HIDDEN | EFI_FILE_SYSTEM);
  EXPECT_EQ (Write (File, "y"), EFI_SUCCESS);   // a write marks the file for backup
  EXPECT_EQ (Info (File).Attribute, EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE);
  File->Close (File);
}

TEST_F (FileSystemTest, ReadOnlyVolumeIsWriteProtected)
{
  WriteHostFile (Scratch / "file.txt", "x");
  ASSERT_EQ (chmod (Scratch.Path.c_str (), 0555), 0);
  Boot ();
  std::vector<UINT8>   Bytes = GetInfo (Root, &gEfiFileSystemInfoGuid);
  EFI_FILE_SYSTEM_INFO System;
  memcpy (&System, Bytes.data (), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_TRUE (System.ReadOnly);

  EFI_FILE_PROTOCOL *File = nullptr;
  EXPECT_EQ (Open (Root, u"file.txt", kReadWrite, &File), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Open (Root, u"new.txt", kCreate, &File), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Open (Root, u"newdir", kCreate, &File, EFI_FILE_DIRECTORY), EFI_WRITE_PROTECTED);
  EXPECT_FALSE (HostExists (Scratch / "new.txt"));
  File = MustOpen (Root, u"file.txt", kRead);
  EXPECT_EQ (SetInfo (File, u"file.txt", [] (EFI_FILE_INFO &Fixed) { Fixed.Attribute |= EFI_FILE_HIDDEN; }),
             EFI_WRITE_PROTECTED);
  File->Close (File);
  CHAR16 Label[] = u"LABEL";
  EXPECT_EQ (Root->SetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof (Label), Label), EFI_WRITE_PROTECTED);
}

TEST_F (FileSystemTest, NoPathLeavesTheDirectory)
{
  ScratchDirectory Outside;
  WriteHostFile (Outside / "secret.txt", "secret");
  mkdir ((Scratch / "sub").c_str (), 0755);
  WriteHostFile (Scratch / "sub/inner.txt", "inner");
  ASSERT_EQ (symlink (Outside.Path.c_str (), (Scratch / "absolute").c_str ()), 0);
  std::string Relative = "../" + Outside.Path.substr (Outside.Path.find_last_of ('/') + 1);
  ASSERT_EQ (symlink (Relative.c_str (), (Scratch / "relative").c_str ()), 0);
  ASSERT_EQ (symlink ((Outside / "secret.txt").c_str (), (Scratch / "file-link").c_str ()), 0);
  ASSERT_EQ (symlink ("sub", (Scratch / "inside").c_str ()), 0);           // stays inside: followed
  ASSERT_EQ (symlink ("../../..", (Scratch / "sub/up").c_str ()), 0);
  Boot ();

  EXPECT_EQ (ListNames (Root), (std::vector<std::u16string>{ u"inside", u"sub" }));
  struct {
    const char16_t *Path;
    UINT64          Mode;
  } Escapes[] = {
    { u"absolute\\secret.txt", kRead },
    { u"relative\\secret.txt", kRead },
    { u"file-link", kRead },
    { u"sub\\up\\secret.txt", kRead },
    { u"absolute\\planted.txt", kCreate },
    { u"relative\\planted.txt", kCreate },
    { u"sub\\up", kRead },
  };
  for (const auto &Case : Escapes) {
    EFI_FILE_PROTOCOL *File   = nullptr;
    EFI_STATUS         Status = Open (Root, Case.Path, Case.Mode, &File);
    EXPECT_TRUE (Status == EFI_NOT_FOUND || Status == EFI_ACCESS_DENIED) << Narrow (Case.Path) << " " << Status;
    if (File != nullptr) {
      File->Close (File);
    }
  }
  EXPECT_FALSE (HostExists (Outside / "planted.txt"));

  // A link that stays inside is followed; the escaping link beneath it is not listed.
  EFI_FILE_PROTOCOL *File = MustOpen (Root, u"inside\\..\\inside\\.");
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (ListNames (File), (std::vector<std::u16string>{ u".", u"..", u"inner.txt" }));
  File->Close (File);

  // ".." never climbs above the root, also not through a rename.
  File = MustOpen (Root, u"..\\..\\sub\\..\\..\\sub\\inner.txt", kReadWrite);
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (Rename (File, u"..\\..\\..\\escaped.txt"), EFI_SUCCESS);
  EXPECT_TRUE (HostExists (Scratch / "escaped.txt"));
  EXPECT_EQ (Rename (File, u"relative\\escaped.txt"), EFI_NOT_FOUND);
  File->Close (File);

}

TEST_F (FileSystemTest, FileSystemInfoAndVolumeLabel)
{
  Boot ();
  std::vector<UINT8>   Bytes = GetInfo (Root, &gEfiFileSystemInfoGuid);
  EFI_FILE_SYSTEM_INFO System;
  memcpy (&System, Bytes.data (), SIZE_OF_EFI_FILE_SYSTEM_INFO);
  EXPECT_EQ (System.Size, Bytes.size ());
  EXPECT_FALSE (System.ReadOnly);
  EXPECT_GT (System.VolumeSize, 0u);
  EXPECT_LE (System.FreeSpace, System.VolumeSize);
  EXPECT_GT (System.BlockSize, 0u);
  EXPECT_EQ (Bytes.size (), SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof (CHAR16));   // no label yet

  CHAR16 Label[] = u"HOSTVOL";
  EXPECT_EQ (Root->SetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof (Label), Label), EFI_SUCCESS);
  Bytes = GetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid);
  EXPECT_EQ (std::u16string ((const char16_t *)Bytes.data ()), u"HOSTVOL");

  // Through the file-system record, as a volume command writes it.
  std::u16string     NewLabel = u"SECOND";
  std::vector<UINT8> Record (SIZE_OF_EFI_FILE_SYSTEM_INFO + (NewLabel.size () + 1) * 2, 0);
  System.Size = Record.size ();
  memcpy (Record.data (), &System, SIZE_OF_EFI_FILE_SYSTEM_INFO);
  memcpy (Record.data () + SIZE_OF_EFI_FILE_SYSTEM_INFO, NewLabel.data (), NewLabel.size () * 2);
  EXPECT_EQ (Root->SetInfo (Root, &gEfiFileSystemInfoGuid, Record.size (), Record.data ()), EFI_SUCCESS);
  Bytes = GetInfo (Root, &gEfiFileSystemInfoGuid);
  EXPECT_EQ (std::u16string ((const char16_t *)(Bytes.data () + SIZE_OF_EFI_FILE_SYSTEM_INFO)), u"SECOND");

  CHAR16 TooLong[] = u"TWELVE_CHARS";
  EXPECT_EQ (Root->SetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof (TooLong), TooLong),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Root->SetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid, 1, Label), EFI_BAD_BUFFER_SIZE);

  Reboot ();   // the label stays with the directory
  Bytes = GetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid);
  EXPECT_EQ (std::u16string ((const char16_t *)Bytes.data ()), u"SECOND");

  EFI_GUID Unknown = { 0x12345678, 0x1234, 0x1234, { 1, 2, 3, 4, 5, 6, 7, 8 } };
  UINTN    Size    = 0;
  EXPECT_EQ (Root->GetInfo (Root, &Unknown, &Size, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ (Root->SetInfo (Root, &Unknown, sizeof (Label), Label), EFI_UNSUPPORTED);
  EXPECT_EQ (Name (Root), u"");
  EXPECT_EQ (Info (Root).Attribute, EFI_FILE_DIRECTORY);
}

TEST_F (FileSystemTest, ExFormsCompleteAtOnceAndSignalTheToken)
{
  Boot ();
  EXPECT_EQ (Root->Revision, EFI_FILE_PROTOCOL_REVISION2);
  EFI_EVENT Event = nullptr;
  ASSERT_EQ (BootServices ()->CreateEvent (0, TPL_CALLBACK, nullptr, nullptr, &Event), EFI_SUCCESS);

  EFI_FILE_IO_TOKEN  Token = { Event, EFI_NOT_READY, 0, nullptr };
  EFI_FILE_PROTOCOL *File  = nullptr;
  CHAR16             Path[] = u"ex.txt";
  ASSERT_EQ (Root->OpenEx (Root, &File, Path, kCreate, 0, &Token), EFI_SUCCESS);
  EXPECT_EQ (Token.Status, EFI_SUCCESS);
  EXPECT_EQ (BootServices ()->CheckEvent (Event), EFI_SUCCESS);
  ASSERT_NE (File, nullptr);

  char Data[] = "written";
  Token       = { Event, EFI_NOT_READY, 7, Data };
  EXPECT_EQ (File->WriteEx (File, &Token), EFI_SUCCESS);
  EXPECT_EQ (Token.Status, EFI_SUCCESS);
  EXPECT_EQ (Token.BufferSize, 7u);
  EXPECT_EQ (BootServices ()->CheckEvent (Event), EFI_SUCCESS);
  Token = { Event, EFI_NOT_READY, 0, nullptr };
  EXPECT_EQ (File->FlushEx (File, &Token), EFI_SUCCESS);
  EXPECT_EQ (Token.Status, EFI_SUCCESS);
  EXPECT_EQ (BootServices ()->CheckEvent (Event), EFI_SUCCESS);

  ASSERT_EQ (File->SetPosition (File, 0), EFI_SUCCESS);
  char Back[16] = {};
  Token         = { Event, EFI_NOT_READY, sizeof (Back), Back };
  EXPECT_EQ (File->ReadEx (File, &Token), EFI_SUCCESS);
  EXPECT_EQ (Token.Status, EFI_SUCCESS);
  EXPECT_EQ (std::string (Back, Token.BufferSize), "written");
  EXPECT_EQ (BootServices ()->CheckEvent (Event), EFI_SUCCESS);

  // A failure is the token's status; the call itself was taken.
  CHAR16 Missing[] = u"missing.txt";
  EFI_FILE_PROTOCOL *Other = nullptr;
  Token = { Event, EFI_NOT_READY, 0, nullptr };
  EXPECT_EQ (Root->OpenEx (Root, &Other, Missing, kRead, 0, &Token), EFI_SUCCESS);
  EXPECT_EQ (Token.Status, EFI_NOT_FOUND);
  EXPECT_EQ (File->ReadEx (File, nullptr), EFI_INVALID_PARAMETER);
  File->Close (File);
  BootServices ()->CloseEvent (Event);
}

TEST_F (FileSystemTest, VolumeHandleHasAFullDevicePath)
{
  Boot ();
  auto *Path = ProtocolOf<EFI_DEVICE_PATH_PROTOCOL> (VolumeHandle, &gEfiDevicePathProtocolGuid);
  ASSERT_NE (Path, nullptr);
  std::vector<PathNode> Nodes = PathNodes (Path);
  ASSERT_EQ (Nodes.size (), 4u);
  EXPECT_EQ (Nodes[0].Type, ACPI_DEVICE_PATH);
  EXPECT_EQ (Nodes[1].Type, HARDWARE_DEVICE_PATH);
  EXPECT_EQ (Nodes[1].SubType, HW_PCI_DP);
  EXPECT_EQ (Nodes[2].Type, MESSAGING_DEVICE_PATH);
  EXPECT_EQ (Nodes[2].SubType, MSG_SATA_DP);
  ASSERT_EQ (Nodes[3].Type, MEDIA_DEVICE_PATH);
  ASSERT_EQ (Nodes[3].SubType, MEDIA_HARDDRIVE_DP);
  HARDDRIVE_DEVICE_PATH HardDrive = HardDriveNode (Nodes[3]);
  EXPECT_EQ (HardDrive.PartitionNumber, 1u);
  EXPECT_EQ (HardDrive.MBRType, MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
  EXPECT_EQ (HardDrive.SignatureType, SIGNATURE_TYPE_GUID);
  EXPECT_NE (ProtocolOf<EFI_PARTITION_INFO_PROTOCOL> (VolumeHandle, &gEfiPartitionInfoProtocolGuid), nullptr);

  // The same directory is the same partition in the next run.
  std::vector<UINT8> First = Nodes[3].Bytes;
  Reboot ();
  Path = ProtocolOf<EFI_DEVICE_PATH_PROTOCOL> (VolumeHandle, &gEfiDevicePathProtocolGuid);
  EXPECT_EQ (PathNodes (Path)[3].Bytes, First);
}

TEST_F (FileSystemTest, UseOfAClosedHandleIsAMisuse)
{
  WriteHostFile (Scratch / "file.txt", "x");
  Boot ();
  EFI_FILE_PROTOCOL *File = MustOpen (Root, u"file.txt");
  ASSERT_EQ (File->Close (File), EFI_SUCCESS);
  SetExitThrows (true);
  UINTN Size = 1;
  char  Byte;
  EXPECT_THROW (File->Read (File, &Size, &Byte), MachineExitException);
}

TEST_F (FileSystemTest, WithoutOpenat2NoLinkIsFollowed)
{
  ScratchDirectory Outside;
  WriteHostFile (Outside / "secret.txt", "secret");
  mkdir ((Scratch / "sub").c_str (), 0755);
  WriteHostFile (Scratch / "sub/inner.txt", "inner");
  ASSERT_EQ (symlink (Outside.Path.c_str (), (Scratch / "absolute").c_str ()), 0);
  ASSERT_EQ (symlink ("sub", (Scratch / "inside").c_str ()), 0);
  VolumeUseOpenat2 (false);
  Boot ();
  EXPECT_EQ (ListNames (Root), (std::vector<std::u16string>{ u"sub" }));
  EFI_FILE_PROTOCOL *File = nullptr;
  for (const char16_t *Path : { u"absolute\\secret.txt", u"inside\\inner.txt", u"inside" }) {
    EXPECT_NE (Open (Root, Path, kRead, &File), EFI_SUCCESS) << Narrow (Path);
  }
  EXPECT_NE (Open (Root, u"absolute\\planted.txt", kCreate, &File), EFI_SUCCESS);
  EXPECT_FALSE (HostExists (Outside / "planted.txt"));
  File = MustOpen (Root, u"SUB\\Inner.txt", kReadWrite);
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (ReadAll (File), "inner");
  EXPECT_EQ (Rename (File, u"..\\moved.txt"), EFI_SUCCESS);
  EXPECT_TRUE (HostExists (Scratch / "moved.txt"));
  File->Close (File);
  VolumeUseOpenat2 (true);
}

TEST_F (FileSystemTest, AttributesLiveInMemoryWhereTheHostKeepsNone)
{
  WriteHostFile (Scratch / "file.txt", "x");
  Boot ();
  StorageVolumes ()[0]->ExtendedAttributes = false;   // as on a file system without user xattrs
  EFI_FILE_PROTOCOL *File = MustOpen (Root, u"file.txt", kReadWrite);
  ASSERT_NE (File, nullptr);
  EXPECT_EQ (SetInfo (File, u"file.txt", [] (EFI_FILE_INFO &Fixed) { Fixed.Attribute = EFI_FILE_SYSTEM; }),
             EFI_SUCCESS);
  EXPECT_EQ (Info (File).Attribute, EFI_FILE_SYSTEM);
  File->Close (File);
  EXPECT_LT (getxattr ((Scratch / "file.txt").c_str (), "user.hostfw.fat", nullptr, 0), 0);
  File = MustOpen (Root, u"FILE.TXT");
  EXPECT_EQ (Info (File).Attribute, EFI_FILE_SYSTEM);
  File->Close (File);
  CHAR16 Label[] = u"MEMORY";
  EXPECT_EQ (Root->SetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof (Label), Label), EFI_SUCCESS);
  std::vector<UINT8> Bytes = GetInfo (Root, &gEfiFileSystemVolumeLabelInfoIdGuid);
  EXPECT_EQ (std::u16string ((const char16_t *)Bytes.data ()), u"MEMORY");
}

TEST (FileSystemInstall, AnUnusableDirectoryStopsTheMachine)
{
  ScratchDirectory Scratch;
  std::ofstream (Scratch / "file.txt") << "x";
  for (const std::string &Bad : { Scratch / "missing", Scratch / "file.txt" }) {
    SCOPED_TRACE (Bad);
    SetExitThrows (true);
    testing::internal::CaptureStderr ();
    int Code = -1;
    try {
      BootMachine ({ Scratch.Path, Bad, Scratch.Path });
    } catch (const MachineExitException &Exit) {
      Code = Exit.Code;
    }
    SetExitThrows (false);
    std::string Error = testing::internal::GetCapturedStderr ();
    EXPECT_EQ (Code, ExitUsage);
    EXPECT_NE (Error.find ("--fs " + Bad + ": "), std::string::npos) << Error;
    CoreTeardown ();
  }
}

// A directory that can be entered but not listed would be an empty volume: the machine says so
// and does not start. The superuser reads any directory, so the boot runs as nobody then.
TEST (FileSystemInstall, AnUnlistableDirectoryStopsTheMachine)
{
  ScratchDirectory Scratch;
  std::string      Hidden = Scratch / "hidden";
  ASSERT_EQ (mkdir (Hidden.c_str (), 0311), 0);
  ASSERT_EQ (chmod (Scratch.Path.c_str (), 0711), 0);
  std::string Log = Scratch / "stderr.txt";
  int         LogFd = open (Log.c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE (LogFd, 0);
  fflush (nullptr);
  pid_t Child = fork ();
  ASSERT_GE (Child, 0);
  if (Child == 0) {
    dup2 (LogFd, STDERR_FILENO);
    if (geteuid () == 0 && (setgid (65534) != 0 || setuid (65534) != 0)) {
      _exit (100);
    }
    BootMachine ({ Hidden });
    _exit (0);
  }
  close (LogFd);
  int Status = 0;
  ASSERT_EQ (waitpid (Child, &Status, 0), Child);
  ASSERT_TRUE (WIFEXITED (Status));
  if (WEXITSTATUS (Status) == 100) {
    GTEST_SKIP () << "cannot become nobody";
  }
  EXPECT_EQ (WEXITSTATUS (Status), ExitUsage);
  std::ifstream     File (Log);
  std::stringstream Text;
  Text << File.rdbuf ();
  EXPECT_NE (Text.str ().find ("--fs " + Hidden + ": cannot read the directory: Permission denied"), std::string::npos)
    << Text.str ();
}

}  // namespace

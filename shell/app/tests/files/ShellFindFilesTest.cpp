// Files by shell path on a hostfw volume: wildcards against a case-folding reference, recursive
// patterns, file lists, special names, creating and deleting, and hostile names and paths.
#include <shell/testmachine/ShellMachine.h>

#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellProtocol.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/lib/ShellLib.h>

#include <support/FileHandleLib.h>
#include <support/base/MemoryAllocationLib.h>

#include <algorithm>
#include <set>

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

namespace {

using namespace shelltest;

constexpr UINT64 kRead      = EFI_FILE_MODE_READ;
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// UEFI accepts the create bit only together with read and write.
constexpr UINT64 kCreate    = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// Listing order depends on the host directory, so results are compared as sets. A name reported
// twice would not show in such a comparison.
std::set<std::string>
AsSet (const std::vector<std::string> &Names)
{
  return std::set<std::string> (Names.begin (), Names.end ());
}

size_t
HostEntryCount (const std::string &Directory)
{
  // Counts "." and ".." too and does not look into subdirectories. The number is meant for
  // comparing before and after, not as a count of files.
  size_t Count = 0;
  DIR   *Dir   = opendir (Directory.c_str ());
  if (Dir == nullptr) {
    return 0;
  }
  while (readdir (Dir) != nullptr) {
    Count++;
  }
  closedir (Dir);
  return Count;
}

class ShellFindFilesTest : public ShellMachine {
protected:
  // The volume is filled before the boot. Each file in the root holds its own name, so its content
  // tells which file was opened. The second volume starts empty, and the file "nul" stands beside
  // the device of that name.
  void SetUp () override
  {
    for (const char *Name : { "alpha.txt", "Beta.TXT", "gamma.efi", "abc", "a1c.nsh", "file.dat", "nul" }) {
      WriteHostFile (FirstVolume / Name, Name);
    }
    MakeHostDirectory (FirstVolume / "sub");
    MakeHostDirectory (FirstVolume / "sub/deeper");
    MakeHostDirectory (FirstVolume / "sub2");
    WriteHostFile (FirstVolume / "sub/inner.txt", "inner");
    WriteHostFile (FirstVolume / "sub/deeper/x.txt", "x");
    WriteHostFile (FirstVolume / "sub2/y.txt", "y");
    BootVolumes ();
  }

  // The records FindFiles gives for Pattern; *Status its result.
  std::vector<std::string> Find (const std::u16string &Pattern, EFI_STATUS *Status, bool Full = false)
  {
    EFI_SHELL_FILE_INFO *List = nullptr;
    *Status                   = Shell->FindFiles (Pattern.c_str (), &List);
    // The names are copied out before the list is freed. After a failed search List may still be
    // null, which gives an empty vector and nothing to free.
    std::vector<std::string> Names = Full ? FullNames (List) : FileNames (List);
    if (List != nullptr) {
      Shell->FreeFileList (&List);
    }
    return Names;
  }
};

TEST_F (ShellFindFilesTest, WildcardsMatchLikeACaseFoldingReference)
{
  // The root's entries as the volume lists them ("." and ".." only when it reports them).
  EFI_STATUS               Status  = EFI_SUCCESS;
  std::vector<std::string> Entries = Find (u"fs0:\\*", &Status);
  ASSERT_EQ (Status, EFI_SUCCESS);
  std::vector<std::string> Reference = { "alpha.txt", "Beta.TXT", "gamma.efi", "abc", "a1c.nsh", "file.dat", "nul",
                                         "sub", "sub2" };
  // Whether the dot entries appear is up to the volume, so they join the reference only when they
  // were listed.
  for (const char *Dot : { ".", ".." }) {
    if (std::find (Entries.begin (), Entries.end (), Dot) != Entries.end ()) {
      Reference.push_back (Dot);
    }
  }
  EXPECT_EQ (AsSet (Entries), AsSet (Reference));

  // fnmatch with case folding decides what is expected. For example "a?c*" takes abc and a1c.nsh
  // but not alpha.txt, "[s-z]*" takes sub and sub2, and "*.*" needs a real dot, so it leaves out
  // abc, nul and sub.
  for (const char *Pattern : { "*.txt", "*.TXT", "a?c*", "*a*", "g*.e?i", "[ab]*", "[s-z]*", "*.", "sub?", "A*",
                               "nomatch*", "?", "*.*" }) {
    std::set<std::string> Expected;
    for (const std::string &Name : Reference) {
      if (fnmatch (Pattern, Name.c_str (), FNM_CASEFOLD) == 0) {
        Expected.insert (Name);
      }
    }
    std::vector<std::string> Found = Find (u"fs0:\\" + Wide (Pattern), &Status);
    EXPECT_EQ (AsSet (Found), Expected) << Pattern;
    // A pattern without a match has to report EFI_NOT_FOUND, not success with an empty list.
    EXPECT_EQ (Status, Expected.empty () ? EFI_NOT_FOUND : EFI_SUCCESS) << Pattern;
  }
}

TEST_F (ShellFindFilesTest, RecursivePatternsAndDirectories)
{
  EFI_STATUS Status = EFI_SUCCESS;
  // The pattern is typed with "fs0:", while the full names come back with the mapping's own
  // spelling, "FS0:".
  EXPECT_EQ (AsSet (Find (u"fs0:\\s*\\*.txt", &Status, true)),
             (std::set<std::string>{ "FS0:\\sub\\inner.txt", "FS0:\\sub2\\y.txt" }));
  EXPECT_EQ (Status, EFI_SUCCESS);
  // The wildcard stands for a directory here: of the entries of sub, only deeper can hold x.txt,
  // and inner.txt must not stop the search.
  EXPECT_EQ (Find (u"fs0:\\sub\\*\\x.txt", &Status, true), std::vector<std::string>{ "FS0:\\sub\\deeper\\x.txt" });
  // A directory with no match below it does not end the search: whichever of sub and sub2 comes
  // first, one of these needs the other.
  EXPECT_EQ (Find (u"fs0:\\s*\\y.txt", &Status, true), std::vector<std::string>{ "FS0:\\sub2\\y.txt" });
  EXPECT_EQ (Find (u"fs0:\\s*\\deeper\\x.txt", &Status, true), std::vector<std::string>{ "FS0:\\sub\\deeper\\x.txt" });
  EXPECT_EQ (Status, EFI_SUCCESS);
  // Forward slashes, ".", ".." and a different case in one path still lead to one record, named as
  // the volume spells it: x.txt and not x.TXT.
  EXPECT_EQ (Find (u"FS0:/sub/./deeper/../deeper/x.TXT", &Status, true),
             std::vector<std::string>{ "FS0:\\sub\\deeper\\x.txt" });

  // A pattern ending in '\' names the directory itself; "\" is the root.
  EXPECT_EQ (Find (u"fs0:\\sub\\", &Status, true), std::vector<std::string>{ "FS0:\\sub" });
  EXPECT_EQ (Status, EFI_SUCCESS);
  EXPECT_EQ (Find (u"fs0:\\", &Status, true), std::vector<std::string>{ "fs0:\\" });   // the name as given
  EXPECT_EQ (Find (u"fs0:\\", &Status), std::vector<std::string>{ "\\" });

  // An intermediate element that matches only a regular file finds nothing below it.
  EXPECT_TRUE (Find (u"fs0:\\alpha.txt\\*", &Status).empty ());
  EXPECT_TRUE (EFI_ERROR (Status));
  EXPECT_TRUE (Find (u"fs0:\\nothere\\*", &Status).empty ());
  EXPECT_EQ (Status, EFI_NOT_FOUND);

  EFI_SHELL_FILE_INFO *List = nullptr;
  // A path whose mapping does not exist is a bad parameter, unlike a missing directory on a known
  // volume, which is EFI_NOT_FOUND. List must stay null through all of these failures.
  EXPECT_EQ (Shell->FindFiles (u"noMapping\\*", &List), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->FindFiles (u"fs9:\\*", &List), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->FindFiles (NULL, &List), EFI_INVALID_PARAMETER);
  EXPECT_EQ (List, nullptr);
}

TEST_F (ShellFindFilesTest, OpenFileListFromTheCurrentDirectory)
{
  // Patterns without a mapping are resolved from here: "*.txt" means sub, "\*.efi" the root of the
  // same volume, and "..\sub2" the directory beside sub.
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs0:\\sub"), EFI_SUCCESS);
  struct CASE {
    const char16_t          *Path;
    std::vector<std::string> Names;
  };
  const CASE Cases[] = {
    { u"*.txt", { "FS0:\\sub\\inner.txt" } },
    { u".\\inner.txt", { "FS0:\\sub\\inner.txt" } },
    { u"\\*.efi", { "FS0:\\gamma.efi" } },
    { u"..\\sub2\\y.txt", { "FS0:\\sub2\\y.txt" } },
    { u"fs1:\\*", {} },
  };
  for (const CASE &Case : Cases) {
    // OpenFileList adds to a head the caller supplies. It comes from the pool because FreeFileList
    // releases the head along with the records and sets the pointer to null.
    auto *Head = static_cast<EFI_SHELL_FILE_INFO *> (AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO)));
    InitializeListHead (&Head->Link);
    // The call takes a writable path, so it gets a copy and not the literal.
    std::u16string Path   = Case.Path;
    EFI_STATUS     Status = Shell->OpenFileList (Path.data (), kRead, &Head);
    // The second volume is empty, so its "*" is the case that gives EFI_NOT_FOUND and leaves the
    // head without records.
    EXPECT_EQ (Status, Case.Names.empty () ? EFI_NOT_FOUND : EFI_SUCCESS) << Narrow (Case.Path);
    EXPECT_EQ (FullNames (Head), Case.Names) << Narrow (Case.Path);
    for (LIST_ENTRY *Link = GetFirstNode (&Head->Link); !IsNull (&Head->Link, Link); Link = GetNextNode (&Head->Link, Link)) {
      auto *Record = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link);
      EXPECT_EQ (Record->Status, EFI_SUCCESS);
      // Unlike a plain search, each record has to arrive with its file open.
      EXPECT_NE (Record->Handle, nullptr);
    }
    Shell->FreeFileList (&Head);
    EXPECT_EQ (Head, nullptr);
  }
  // A null head is refused, since the call does not make one itself.
  EFI_SHELL_FILE_INFO *Missing = nullptr;
  std::u16string       Star    = u"*";
  EXPECT_EQ (Shell->OpenFileList (Star.data (), kRead, &Missing), EFI_INVALID_PARAMETER);

  // Through the library: quotes go, duplicates go, an empty result gives no list.
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ (ShellLibOpenFileList (u"\"inner\".txt", kRead, &List), EFI_SUCCESS);
  EXPECT_EQ (FullNames (List), std::vector<std::string>{ "FS0:\\sub\\inner.txt" });
  ShellLibFreeFileList (&List);
  EXPECT_EQ (ShellLibOpenFileList (u"none*", kRead, &List), EFI_NOT_FOUND);
  EXPECT_EQ (List, nullptr);
  // From sub, ".." is the root, where abc and a1c.nsh match; a wildcard with several matches still
  // counts as existing.
  EXPECT_EQ (ShellLibFileExists (u"..\\a?c*"), EFI_SUCCESS);
  EXPECT_EQ (ShellLibFileExists (u"..\\zz*"), EFI_NOT_FOUND);
}

TEST_F (ShellFindFilesTest, RemoveDuplicatesKeepsTheFirstIgnoringCase)
{
  auto *Head = static_cast<EFI_SHELL_FILE_INFO *> (AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO)));
  InitializeListHead (&Head->Link);
  // The third and fourth names equal the first when case is ignored, so two records remain, and
  // the first keeps its own spelling.
  for (const char16_t *Name : { u"FS0:\\a.txt", u"FS0:\\b.txt", u"fs0:\\A.TXT", u"FS0:\\a.txt" }) {
    EFI_SHELL_FILE_INFO *Record = ShellCreateFileInfo (NULL, Name, NULL, NULL);
    ASSERT_NE (Record, nullptr);
    InsertTailList (&Head->Link, &Record->Link);
  }
  ASSERT_EQ (Shell->RemoveDupInFileList (&Head), EFI_SUCCESS);
  EXPECT_EQ (FullNames (Head), (std::vector<std::string>{ "FS0:\\a.txt", "FS0:\\b.txt" }));
  Shell->FreeFileList (&Head);
  // FreeFileList has set Head to null, and a null list is a bad parameter.
  EXPECT_EQ (Shell->RemoveDupInFileList (&Head), EFI_INVALID_PARAMETER);
}

// Many names in mixed case, duplicates scattered: the first of each name stays, in list order,
// and records without a name are kept.
TEST_F (ShellFindFilesTest, RemoveDuplicatesOfALongList)
{
  auto *Head = static_cast<EFI_SHELL_FILE_INFO *> (AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO)));
  InitializeListHead (&Head->Link);
  std::vector<std::string> Expected;
  std::set<std::string>    Seen;
  // A fixed seed gives the same list on every run. The arithmetic wraps at 32 bits, as this kind
  // of generator expects.
  UINT32                   Seed = 7;
  for (int Index = 0; Index < 600; Index++) {
    Seed = Seed * 1103515245u + 12345u;
    // Only 150 different names are possible for nearly 600 named records, so duplicates are
    // certain.
    std::string Name = "FS0:\\f" + std::to_string ((Seed >> 16) % 150) + ".txt";
    std::string Upper = Name;
    // The upper-case form is the key for Seen, which makes f12.txt and F12.TXT the same name
    // whichever comes first.
    std::transform (Upper.begin (), Upper.end (), Upper.begin (), ::toupper);
    // One bit of the seed picks the spelling. Expected later takes the spelling of the first
    // occurrence, so keeping a later duplicate would show.
    if ((Seed >> 8) & 1) {
      Name = Upper;
    }
    EFI_SHELL_FILE_INFO *Record;
    // Indexes 0, 100 and so on up to 500 give records with a null FullName. They are all alike,
    // yet each must survive, and the comparison must not read through the null name.
    if (Index % 100 == 0) {
      Record = static_cast<EFI_SHELL_FILE_INFO *> (AllocateZeroPool (sizeof (EFI_SHELL_FILE_INFO)));   // no name
      Expected.push_back ("(none)");
    } else {
      std::u16string Wide (Name.begin (), Name.end ());
      Record = ShellCreateFileInfo (NULL, Wide.c_str (), NULL, NULL);
      if (Seen.insert (Upper).second) {
        Expected.push_back (Name);
      }
    }
    ASSERT_NE (Record, nullptr);
    InsertTailList (&Head->Link, &Record->Link);
  }
  ASSERT_EQ (Shell->RemoveDupInFileList (&Head), EFI_SUCCESS);
  std::vector<std::string> Got;
  for (LIST_ENTRY *Link = GetFirstNode (&Head->Link); !IsNull (&Head->Link, Link); Link = GetNextNode (&Head->Link, Link)) {
    const CHAR16 *Name = reinterpret_cast<EFI_SHELL_FILE_INFO *> (Link)->FullName;
    Got.push_back (Name == NULL ? "(none)" : Narrow (Name));
  }
  EXPECT_EQ (Got, Expected);
  Shell->FreeFileList (&Head);
}

TEST_F (ShellFindFilesTest, SpecialNames)
{
  struct CASE {
    const char16_t    *Name;
    UINT64             Mode;
    EFI_STATUS         Status;
    EFI_FILE_PROTOCOL *Handle;
  };
  // Standard input opens for reading only, and standard output and error for writing only. The
  // null device takes any of these modes, in any letter case, as NUL or NULL.
  const CASE Cases[] = {
    { u">i", kRead, EFI_SUCCESS, &ShellStdInFile },
    { u">i", kReadWrite, EFI_INVALID_PARAMETER, nullptr },
    { u">o", EFI_FILE_MODE_WRITE, EFI_SUCCESS, &ShellStdOutFile },
    { u">o", kReadWrite, EFI_INVALID_PARAMETER, nullptr },
    { u">e", EFI_FILE_MODE_WRITE, EFI_SUCCESS, &ShellStdErrFile },
    { u">e", kRead, EFI_INVALID_PARAMETER, nullptr },
    { u"NUL", kReadWrite, EFI_SUCCESS, &ShellNulFile },
    { u"nul", kRead, EFI_SUCCESS, &ShellNulFile },
    { u"NuLl", kCreate, EFI_SUCCESS, &ShellNulFile },
  };
  for (const CASE &Case : Cases) {
    // Starts as a value that is not null, so the failing cases prove that the call itself clears
    // the handle.
    SHELL_FILE_HANDLE Handle = (SHELL_FILE_HANDLE)1;
    EXPECT_EQ (Shell->OpenFileByName (Case.Name, &Handle, Case.Mode), Case.Status) << Narrow (Case.Name);
    EXPECT_EQ (Handle, Case.Handle) << Narrow (Case.Name);
  }

  // ">v": a view of the variable; a non-volatile one is not opened for writing.
  SHELL_FILE_HANDLE View = nullptr;
  ASSERT_EQ (Shell->OpenFileByName (u">vgreeting", &View, kReadWrite), EFI_SUCCESS);
  // Sizes are in bytes: two CHAR16 make 4, and the terminator is not written. The variable still
  // reads back as "hi".
  UINTN Size = 4;
  ASSERT_EQ (View->Write (View, &Size, (VOID *)u"hi"), EFI_SUCCESS);
  View->Close (View);
  EXPECT_EQ (Variable (u"greeting"), "hi");
  // Volatile is FALSE, so this variable is non-volatile: opening it for writing and creating it
  // are refused, and reading is allowed.
  ASSERT_EQ (ShellInternalSetEnv (u"kept", u"v", FALSE), EFI_SUCCESS);
  EXPECT_EQ (Shell->OpenFileByName (u">vkept", &View, kReadWrite), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Shell->CreateFile (u">vkept", 0, &View), EFI_INVALID_PARAMETER);
  ASSERT_EQ (Shell->OpenFileByName (u">vkept", &View, kRead), EFI_SUCCESS);
  View->Close (View);
}

TEST_F (ShellFindFilesTest, CreateAndDeleteByName)
{
  // Taken before anything is created or deleted, to show further down that the calls in between
  // added and removed no entry in the root.
  const size_t Entries = HostEntryCount (FirstVolume.Path);

  // NUL is the null device for creating and deleting too: the real file "nul" stays untouched.
  SHELL_FILE_HANDLE Handle = nullptr;
  // ".." at the root stays at the root, and a name behind a mapping is a plain file name. This
  // opens the existing file "nul" despite the case, so the entry count does not change.
  ASSERT_EQ (Shell->CreateFile (u"fs0:\\..\\NUL", 0, &Handle), EFI_SUCCESS);   // a path, not the device
  Shell->CloseFile (Handle);
  // The bare names below need a current directory, both the device names and the relative path
  // sub\inner.txt.
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs0:\\"), EFI_SUCCESS);
  ASSERT_EQ (Shell->CreateFile (u"NUL", 0, &Handle), EFI_SUCCESS);
  EXPECT_EQ (Handle, &ShellNulFile);
  EXPECT_EQ (Shell->DeleteFileByName (u"nul"), EFI_SUCCESS);
  EXPECT_EQ (Shell->DeleteFileByName (u"NULL"), EFI_SUCCESS);
  // Had one of the deletes reached the volume, this would read back as an empty string.
  EXPECT_EQ (ReadHostFile (FirstVolume / "nul"), "nul");

  // A missing file is reported and not made in order to be deleted.
  EXPECT_EQ (Shell->DeleteFileByName (u"fs0:\\missing.txt"), EFI_NOT_FOUND);
  EXPECT_FALSE (HostExists (FirstVolume / "missing.txt"));
  EXPECT_EQ (HostEntryCount (FirstVolume.Path), Entries);

  EXPECT_EQ (Shell->DeleteFileByName (u"fs0:\\file.dat"), EFI_SUCCESS);
  EXPECT_FALSE (HostExists (FirstVolume / "file.dat"));
  EXPECT_EQ (Shell->DeleteFileByName (u"sub\\inner.txt"), EFI_SUCCESS);
  EXPECT_FALSE (HostExists (FirstVolume / "sub/inner.txt"));

  // The write goes out as raw bytes: 3 in, and the same 3 on the host with no Unicode tag in
  // front.
  ASSERT_EQ (Shell->CreateFile (u"fs1:\\made.txt", 0, &Handle), EFI_SUCCESS);
  UINTN Size = 3;
  ASSERT_EQ (Shell->WriteFile (Handle, &Size, (VOID *)"abc"), EFI_SUCCESS);
  EXPECT_EQ (Shell->CloseFile (Handle), EFI_SUCCESS);
  EXPECT_EQ (ReadHostFile (SecondVolume / "made.txt"), "abc");
}

TEST_F (ShellFindFilesTest, AttributesOnlyForAFileTheCallCreated)
{
  SHELL_FILE_HANDLE Handle = nullptr;
  // The directory "new" does not exist yet, so the call has to make it before the file. The hidden
  // attribute is asked for the file.
  ASSERT_EQ (ShellLibOpenFileByName (u"fs1:\\new\\file.txt", &Handle, kCreate, EFI_FILE_HIDDEN), EFI_SUCCESS);
  EFI_FILE_INFO *Info = ShellLibGetFileInfo (Handle);
  ASSERT_NE (Info, nullptr);
  EXPECT_NE (Info->Attribute & EFI_FILE_HIDDEN, 0u);
  FreePool (Info);
  ShellLibCloseFile (&Handle);
  EXPECT_TRUE (HostExists (SecondVolume / "new/file.txt"));   // the parent came first

  // Opening the existing file with the create bit keeps its attributes.
  ASSERT_EQ (ShellLibOpenFileByName (u"fs1:\\new\\file.txt", &Handle, kCreate, 0), EFI_SUCCESS);
  Info = ShellLibGetFileInfo (Handle);
  ASSERT_NE (Info, nullptr);
  EXPECT_NE (Info->Attribute & EFI_FILE_HIDDEN, 0u);
  FreePool (Info);
  ShellLibCloseFile (&Handle);

  // The null device has no attributes to set, so the read-only request must not turn the open into
  // an error.
  ASSERT_EQ (ShellLibOpenFileByName (u"NUL", &Handle, kCreate, EFI_FILE_READ_ONLY), EFI_SUCCESS);
  EXPECT_EQ (Handle, &ShellNulFile);
  EXPECT_EQ (ShellLibIsDirectory (u"fs1:\\new"), EFI_SUCCESS);
  EXPECT_EQ (ShellLibIsDirectory (u"fs1:\\new\\file.txt"), EFI_NOT_FOUND);
  // A mapping counts as a directory with or without the backslash behind it.
  EXPECT_EQ (ShellLibIsDirectory (u"fs1:"), EFI_SUCCESS);
  EXPECT_EQ (ShellLibIsDirectory (u"fs1:\\"), EFI_SUCCESS);
  EXPECT_EQ (ShellLibIsFile (u"fs1:\\new\\file.txt"), EFI_SUCCESS);
  EXPECT_EQ (ShellLibIsFile (u"fs1:\\new"), EFI_NOT_FOUND);
  EXPECT_EQ (ShellLibDeleteFileByName (u"fs1:\\new\\file.txt"), EFI_SUCCESS);
  EXPECT_FALSE (HostExists (SecondVolume / "new/file.txt"));
  // The second delete of the same path finds nothing, which shows that the first one did remove
  // the file.
  EXPECT_EQ (ShellLibDeleteFileByName (u"fs1:\\new\\file.txt"), EFI_NOT_FOUND);
}

TEST_F (ShellFindFilesTest, HostileNamesAndPaths)
{
  const size_t Entries = HostEntryCount (FirstVolume.Path);
  SHELL_FILE_HANDLE Handle = nullptr;

  // Every character a FAT name cannot hold, and control characters: a clear error, no file.
  for (char16_t Reserved : std::u16string (u"\\/:*?\"<>|\x01\x1F")) {
    std::u16string Name = u"fs0:\\bad";
    Name.push_back (Reserved);
    Name += u"name";
    EXPECT_TRUE (EFI_ERROR (Shell->CreateFile (Name.c_str (), 0, &Handle))) << (int)Reserved;
    // Create must leave a null handle on failure, so that no caller goes on to close a file that
    // was never opened.
    EXPECT_EQ (Handle, nullptr);
    EXPECT_TRUE (EFI_ERROR (Shell->OpenFileByName (Name.c_str (), &Handle, kRead))) << (int)Reserved;
    EXPECT_TRUE (EFI_ERROR (Shell->DeleteFileByName (Name.c_str ()))) << (int)Reserved;
  }
  EXPECT_EQ (HostEntryCount (FirstVolume.Path), Entries);

  // A path of 4,000 characters.
  std::u16string Long = u"fs0:\\";
  // Each turn adds 9 characters to the first 5, so the loop ends at 5 + 444 * 9 = 4001. The path
  // ends in a backslash, ready for a name to follow.
  while (Long.size () < 4000) {
    Long += u"abcdefgh\\";
  }
  EXPECT_TRUE (EFI_ERROR (Shell->OpenFileByName (Long.c_str (), &Handle, kRead)));
  EXPECT_TRUE (EFI_ERROR (Shell->CreateFile (Long.c_str (), 0, &Handle)));
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_TRUE (Find (Long + u"*", &Status).empty ());
  EXPECT_TRUE (EFI_ERROR (Status));
  // Setting the directory does not check that it exists, so the error comes with the first lookup
  // of a relative name.
  EXPECT_EQ (Shell->SetCurDir (NULL, Long.c_str ()), EFI_SUCCESS);
  EXPECT_TRUE (EFI_ERROR (Shell->OpenFileByName (u"x", &Handle, kRead)));
  EXPECT_EQ (ShellLibFindFileOnPath (u"x"), nullptr);
  CHAR16 *Qualified = ShellLibFullyQualifyPath (u"y");
  // Qualifying is text work and succeeds without the directory. The first 4 characters, "fs0:",
  // are skipped because the result spells the mapping "FS0:". The string belongs to the caller.
  EXPECT_EQ (Narrow (Qualified), "FS0:" + Narrow (Long.c_str () + 4) + "y");
  FreePool (Qualified);
  EXPECT_EQ (HostEntryCount (FirstVolume.Path), Entries);
}

TEST_F (ShellFindFilesTest, AFileGoneBetweenListingAndOpening)
{
  EFI_SHELL_FILE_INFO *List   = nullptr;
  ASSERT_EQ (Shell->FindFiles (u"fs0:\\*.dat", &List), EFI_SUCCESS);
  ASSERT_EQ (FullNames (List), std::vector<std::string>{ "FS0:\\file.dat" });
  // Removed on the host, without a call to the shell, so the list still holds a record for a file
  // that is gone.
  unlink ((FirstVolume / "file.dat").c_str ());
  auto             *Record = reinterpret_cast<EFI_SHELL_FILE_INFO *> (GetFirstNode (&List->Link));
  SHELL_FILE_HANDLE Handle = nullptr;
  // The open has to look at the volume again and not rely on the listing. The name belongs to the
  // record, so the list is freed only afterwards.
  EXPECT_EQ (Shell->OpenFileByName (Record->FullName, &Handle, kRead), EFI_NOT_FOUND);
  Shell->FreeFileList (&List);

}

TEST_F (ShellFindFilesTest, DotsAndMappingChangesInPaths)
{
  struct CASE {
    const char16_t *Current;   // the current directory set first
    const char16_t *Name;
    const char     *Content;   // what the file opened holds; nullptr: it does not open
  };
  // Four times ".." from sub\deeper is two more than there are levels and still ends at the root.
  // In the last case the current directory of fs0 was last set to sub\deeper, yet "fs0:abc"
  // without a backslash is expected to open the file in the root.
  const CASE Cases[] = {
    { u"fs0:\\", u"fs0:\\sub\\..\\alpha.txt", "alpha.txt" },
    { u"fs0:\\", u"fs0:\\sub\\.\\inner.txt", "inner" },
    { u"fs0:\\sub", u"..\\abc", "abc" },
    { u"fs0:\\sub", u".\\inner.txt", "inner" },
    { u"fs0:\\sub\\deeper", u"\\sub2\\y.txt", "y" },
    { u"fs0:\\sub\\deeper", u"..\\..\\..\\..\\abc", "abc" },   // ".." stops at the root
    { u"fs1:\\", u"alpha.txt", nullptr },                       // another mapping, another volume
    { u"fs1:\\", u"fs0:abc", "abc" },
  };
  for (const CASE &Case : Cases) {
    // Set again for each case, because the current directory outlives the turn of the loop.
    ASSERT_EQ (Shell->SetCurDir (NULL, Case.Current), EFI_SUCCESS);
    SHELL_FILE_HANDLE Handle = nullptr;
    EFI_STATUS        Status = Shell->OpenFileByName (Case.Name, &Handle, kRead);
    // A failed open gives no handle, so the reading and closing below are skipped.
    if (Case.Content == nullptr) {
      EXPECT_EQ (Status, EFI_NOT_FOUND) << Narrow (Case.Name);
      continue;
    }
    ASSERT_EQ (Status, EFI_SUCCESS) << Narrow (Case.Name);
    char  Buffer[32] = {};
    // ReadFile takes the room in Size and puts the number of bytes read there. The buffer exceeds
    // every expected content, so a file that is too long would show in the comparison.
    UINTN Size       = sizeof (Buffer) - 1;
    EXPECT_EQ (Shell->ReadFile (Handle, &Size, Buffer), EFI_SUCCESS);
    EXPECT_EQ (std::string (Buffer, Size), Case.Content) << Narrow (Case.Name);
    Shell->CloseFile (Handle);
  }
}

}  // namespace

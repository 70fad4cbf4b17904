// Path clean-up, cutting the last item and growing a string at its front; the clean-up is also
// checked against a literal rendering of its steps on many generated paths.
#include <support/FileHandleLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "FakeUefi.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

using fakeuefi::FakeUefiTest;
using fakeuefi::Uefi;

std::u16string
Clean (std::u16string Path)
{
  PathCleanUp (Path.data ());
  return std::u16string (Path.c_str ());
}

std::u16string
Cut (std::u16string Path, BOOLEAN *Cut)
{
  *Cut = PathCutLastItem (Path.data ());
  return std::u16string (Path.c_str ());
}

TEST (PathCleanUp, Examples)
{
  struct {
    std::u16string Path;
    std::u16string Expected;
  } const Cases[] = {
    { u"fs0:/a//b/./c/../d", u"fs0:\\a\\b\\d" },
    { u"fs0:\\..", u"fs0:\\" },   // the root has no item to remove
    { u"a\\b\\..\\..\\c", u"a\\c" },   // the first item has no separator in front of it
    { u"\\x\\..y", u"\\x\\..y" },      // ".." followed by a letter ends the step
    { u"\\.\\", u"\\" },
    { u"\\x\\.", u"\\x\\" },
    { u".", u"." },
    { u"\\.", u"\\" },
    { u"fs0:\\a\\b\\..", u"fs0:\\a\\" },
    { u"fs0:\\a\\..\\..\\..\\b", u"fs0:\\b" },
    { u"fs0:a\\..", u"fs0:" },
    { u"\\\\\\a///b", u"\\a\\b" },
    { u"\\a\\.\\.\\.\\b", u"\\a\\b" },
    { u"\\a\\..\\b\\..y\\..\\c", u"\\b\\..y\\..\\c" },
    { u"", u"" },
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ (Clean (Case.Path), Case.Expected) << std::string (Case.Path.begin (), Case.Path.end ());
  }
  EXPECT_EQ (PathCleanUp (NULL), nullptr);
}

TEST (PathCleanUp, OnlyAbsolutePathsWhenAsked)
{
  std::u16string Relative = u"sub/../b.txt";
  EXPECT_EQ (std::u16string (PathCleanUpIfAbsolute (Relative.data ())), u"sub\\..\\b.txt");
  std::u16string Absolute = u"fs0:\\sub/../b.txt";
  EXPECT_EQ (std::u16string (PathCleanUpIfAbsolute (Absolute.data ())), u"fs0:\\b.txt");
  EXPECT_EQ (PathCleanUpIfAbsolute (NULL), nullptr);
}

TEST (PathCutLastItem, Examples)
{
  struct {
    std::u16string Path;
    std::u16string Expected;
    BOOLEAN        Cut;
  } const Cases[] = {
    { u"fs0:\\a\\b", u"fs0:\\a\\", TRUE }, { u"fs0:\\a\\", u"fs0:\\", TRUE }, { u"fs0:\\", u"fs0:\\", FALSE },
    { u"fs0:a", u"fs0:", TRUE },           { u"abc", u"abc", FALSE },        { u"", u"", FALSE },
    { u"\\a", u"\\", TRUE },
  };
  for (const auto &Case : Cases) {
    BOOLEAN WasCut = FALSE;
    EXPECT_EQ (Cut (Case.Path, &WasCut), Case.Expected);
    EXPECT_EQ (WasCut, Case.Cut);
  }
  EXPECT_FALSE (PathCutLastItem (NULL));
}

// The clean-up as its steps read, one find at a time.
std::u16string
ReferenceCut (std::u16string Path)
{
  size_t CutAt = std::u16string::npos;
  for (size_t Index = 0; Index + 1 < Path.size (); Index++) {
    if (Path[Index] == u'\\' || (Path[Index] == u':' && Path[Index + 1] != u'\\')) {
      CutAt = Index + 1;
    }
  }
  return CutAt == std::u16string::npos ? Path : Path.substr (0, CutAt);
}

std::u16string
ReferenceClean (std::u16string Path)
{
  for (char16_t &Character : Path) {
    if (Character == u'/') {
      Character = u'\\';
    }
  }
  for (size_t At; (At = Path.find (u"\\\\")) != std::u16string::npos;) {
    Path.erase (At, 1);
  }
  for (size_t At; (At = Path.find (u"\\.\\")) != std::u16string::npos;) {
    Path.erase (At + 1, 2);
  }
  if (Path.size () > 1 && Path.compare (Path.size () - 2, 2, u"\\.") == 0) {
    Path.pop_back ();
  }
  for (size_t At; (At = Path.find (u"\\..")) != std::u16string::npos;) {
    char16_t After = At + 3 < Path.size () ? Path[At + 3] : 0;
    if (After != u'\\' && After != 0) {
      break;
    }
    std::u16string Tail = After == u'\\' ? Path.substr (At + 4) : u"";
    Path                = ReferenceCut (Path.substr (0, At + 1)) + Tail;
  }
  return Path;
}

TEST (PathCleanUp, AgreesWithItsStepsOnGeneratedPaths)
{
  std::mt19937   Random (12345);
  const char16_t Alphabet[] = u"ab.\\/:..\\\\";
  for (int Round = 0; Round < 200000; Round++) {
    std::u16string Path;
    size_t         Length = Random () % 16;
    for (size_t Index = 0; Index < Length; Index++) {
      Path += Alphabet[Random () % (sizeof (Alphabet) / sizeof (char16_t) - 1)];
    }
    ASSERT_EQ (Clean (Path), ReferenceClean (Path)) << std::string (Path.begin (), Path.end ());
  }
}

TEST (PathCleanUp, LongPathsInLinearTime)
{
  std::u16string Path (300000, u'a');
  for (int Index = 0; Index < 200000; Index++) {
    Path += u"\\..";
  }
  for (int Index = 0; Index < 100000; Index++) {
    Path += u"\\.\\b\\..";
  }
  auto           Start   = std::chrono::steady_clock::now ();
  std::u16string Cleaned = Clean (Path);
  auto           Elapsed = std::chrono::steady_clock::now () - Start;
  EXPECT_EQ (Cleaned, std::u16string (300000, u'a') + u"\\");
  EXPECT_LT (Elapsed, std::chrono::seconds (2));
}

using StrGrowPrependTest = FakeUefiTest;

TEST_F (StrGrowPrependTest, GrowsByTwiceTheSourceSize)
{
  CHAR16 *String = (CHAR16 *)AllocateCopyPool (8, u"def");
  UINTN   Size   = 8;
  EXPECT_EQ (StrGrowPrepend (&String, &Size, u"abc"), String);
  EXPECT_EQ (std::u16string (String), u"abcdef");
  EXPECT_EQ (Size, 24u);   // 8 + 2 * 8: the first step not below 8 + 8
  EXPECT_EQ (Uefi ().Pool[String], 24u);

  // Room enough: no new memory.
  CHAR16 *Same = String;
  EXPECT_EQ (StrGrowPrepend (&String, &Size, u"x"), Same);
  EXPECT_EQ (std::u16string (String), u"xabcdef");
  EXPECT_EQ (Size, 24u);

  EXPECT_EQ (StrGrowPrepend (&String, &Size, NULL), String);
  EXPECT_EQ (StrGrowPrepend (NULL, &Size, u"x"), nullptr);

  // Out of memory: NULL, and the old string is kept.
  Uefi ().FailAllocationsFrom = Uefi ().Allocations;
  EXPECT_EQ (StrGrowPrepend (&String, &Size, std::u16string (40, u'y').c_str ()), nullptr);
  EXPECT_EQ (std::u16string (String), u"xabcdef");
  EXPECT_EQ (Size, 24u);
  FreePool (String);
}

TEST_F (StrGrowPrependTest, StartsFromNothing)
{
  CHAR16 *String = NULL;
  UINTN   Size   = 0;
  EXPECT_NE (StrGrowPrepend (&String, &Size, u"ab"), nullptr);
  EXPECT_EQ (std::u16string (String), u"ab");
  EXPECT_EQ (Size, 12u);
  FreePool (String);

  String = NULL;
  EXPECT_NE (StrGrowPrepend (&String, NULL, u"ab"), nullptr);
  EXPECT_EQ (std::u16string (String), u"ab");
  EXPECT_EQ (Uefi ().Pool[String], 8u);
  FreePool (String);
}

}  // namespace

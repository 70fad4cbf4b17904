// The helpers of core/HostUtil.h: little-endian fields at odd addresses, UTF-8 of UCS-2 code
// units, and reads and writes that report the end of a file apart from an error; whole regular
// files within a limit (core/RegularFile.h).
#include "core/HostUtil.h"
#include "core/RegularFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hostfw;

namespace {

TEST (HostUtilTest, LittleEndianFieldsAtAnyAddress)
{
  UINT8 Bytes[12] = {};
  LeWrite64 (Bytes + 1, 0x0102030405060708ULL);
  EXPECT_EQ (Bytes[1], 0x08);
  EXPECT_EQ (Bytes[8], 0x01);
  EXPECT_EQ (LeRead64 (Bytes + 1), 0x0102030405060708ULL);
  EXPECT_EQ (LeRead32 (Bytes + 1), 0x05060708u);
  EXPECT_EQ (LeRead16 (Bytes + 7), 0x0102u);
  LeWrite16 (Bytes + 9, 0xFFEE);
  EXPECT_EQ (LeRead32 (Bytes + 8), 0x00FFEE01u);   // the high bytes untouched
}

TEST (HostUtilTest, Utf8OfCodeUnits)
{
  struct {
    CHAR16      Char;
    std::string Utf8;
  } Cases[] = {
    { u'A', "A" }, { 0x00E9, "\xC3\xA9" }, { 0x07FF, "\xDF\xBF" }, { 0x0800, "\xE0\xA0\x80" },
    { 0x20AC, "\xE2\x82\xAC" }, { 0xFFFF, "\xEF\xBF\xBF" },
    { 0xD800, "\xEF\xBF\xBD" }, { 0xDFFF, "\xEF\xBF\xBD" },   // lone surrogates
  };
  for (const auto &Case : Cases) {
    std::string Out;
    AppendUtf8 (Out, Case.Char);
    EXPECT_EQ (Out, Case.Utf8) << std::hex << (unsigned)Case.Char;
  }
}

TEST (HostUtilTest, ReadsAndWritesWholeOrSayWhy)
{
  char Name[] = "/tmp/hostfw-util-XXXXXX";
  int  Fd     = mkstemp (Name);
  ASSERT_GE (Fd, 0);
  unlink (Name);
  std::vector<UINT8> Data (100000);
  for (size_t Index = 0; Index < Data.size (); Index++) {
    Data[Index] = (UINT8)(Index * 7);
  }
  EXPECT_EQ (HostWrite (Fd, Data.data (), Data.size ()), Data.size ());
  EXPECT_EQ (HostWrite (Fd, Data.data (), 10, 5), 10u);   // at an offset: the position stays

  std::vector<UINT8> Back (Data.size () + 50);
  EXPECT_EQ (HostRead (Fd, Back.data (), Back.size (), 0), Data.size ());   // the end of the file
  EXPECT_EQ (errno, 0);
  EXPECT_TRUE (std::equal (Data.begin () + 15, Data.end (), Back.begin () + 15));
  EXPECT_EQ (HostRead (Fd, Back.data (), 10), 0u);   // at the position: after the data
  EXPECT_EQ (errno, 0);
  close (Fd);

  EXPECT_EQ (HostRead (Fd, Back.data (), 10), 0u);   // an error, not an end
  EXPECT_EQ (errno, EBADF);
  EXPECT_EQ (HostWrite (Fd, Data.data (), 10, 0), 0u);
  EXPECT_EQ (errno, EBADF);
}

// Whole files within their limit, also those whose size fstat does not tell (procfs: 0, whatever
// they hold) or that are longer than it said, and the refusals with their reasons.
TEST (HostUtilTest, RegularFilesReadWholeWithinTheirLimit)
{
  char Folder[] = "/tmp/hostfw-regular-XXXXXX";
  ASSERT_NE (mkdtemp (Folder), nullptr);
  const std::string Dir = Folder;
  std::vector<UINT8> Data (200001);
  for (size_t Index = 0; Index < Data.size (); Index++) {
    Data[Index] = (UINT8)(Index * 13 + 1);
  }
  for (auto [Name, Size] : { std::pair { "empty", (size_t)0 }, std::pair { "data", Data.size () } }) {
    int Fd = open ((Dir + "/" + Name).c_str (), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (Fd, 0);
    EXPECT_EQ (HostWrite (Fd, Data.data (), Size), Size);
    close (Fd);
  }
  std::vector<UINT8> CommandLine;   // what /proc/self/cmdline holds, read the plain way
  {
    int   Fd = open ("/proc/self/cmdline", O_RDONLY);
    UINT8 Chunk[4096];
    for (ssize_t Got; Fd >= 0 && (Got = read (Fd, Chunk, sizeof Chunk)) > 0;) {
      CommandLine.insert (CommandLine.end (), Chunk, Chunk + Got);
    }
    close (Fd);
  }
  ASSERT_GT (CommandLine.size (), 1u);
  const std::string Shorter = ": larger than the " + std::to_string (CommandLine.size () - 1) + " bytes such a file can have";
  struct {
    std::string       Path;
    size_t            MaxSize;
    RegularFileResult Result;
    size_t            Size;    // bytes read (Read)
    std::string       Error;   // the end of the reason (Failed)
  } Cases[] = {
    { Dir + "/empty", 10, RegularFileResult::Read, 0, "" },
    { Dir + "/data", Data.size (), RegularFileResult::Read, Data.size (), "" },   // exactly the limit
    { Dir + "/data", Data.size () - 1, RegularFileResult::Failed, 0, ": larger than the 200000 bytes such a file can have" },
    { "/proc/self/cmdline", 1u << 20, RegularFileResult::Read, CommandLine.size (), "" },   // fstat says 0
    { "/proc/self/cmdline", CommandLine.size () - 1, RegularFileResult::Failed, 0, Shorter },
    { Dir + "/missing", 10, RegularFileResult::Missing, 0, "" },
    { Dir, 10, RegularFileResult::Failed, 0, ": a directory, not a regular file" },
  };
  for (const auto &Case : Cases) {
    std::vector<UINT8> Bytes = { 0xEE };
    std::string        Error;
    EXPECT_EQ (RegularFileRead (Case.Path, Case.MaxSize, &Bytes, &Error), Case.Result) << Case.Path << " " << Error;
    if (Case.Result == RegularFileResult::Read) {
      EXPECT_EQ (Bytes.size (), Case.Size) << Case.Path;
      EXPECT_EQ (Bytes, Case.Path == Dir + "/data" ? Data : Case.Size > 0 ? CommandLine : std::vector<UINT8> ())
        << Case.Path;
    } else {
      EXPECT_EQ (Bytes, std::vector<UINT8> { 0xEE }) << Case.Path << ": changed on failure";
      if (Case.Result == RegularFileResult::Failed) {
        EXPECT_EQ (Error, Case.Path + Case.Error);
      }
    }
  }
  unlink ((Dir + "/empty").c_str ());
  unlink ((Dir + "/data").c_str ());
  rmdir (Folder);
}

}  // namespace

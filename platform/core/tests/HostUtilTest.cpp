// The helpers of core/HostUtil.h: little-endian fields at odd addresses, UTF-8 of UCS-2 code
// units, and reads and writes that report the end of a file apart from an error.
#include "core/HostUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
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

}  // namespace

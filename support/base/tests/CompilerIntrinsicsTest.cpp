// The images' memory routines under other names, against the host's: every head, word and tail
// split of a copy (both overlap directions) and of a fill, and nothing written outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#define memcpy  IntrinsicMemcpy
#define memmove IntrinsicMemmove
#define memset  IntrinsicMemset
#define memcmp  IntrinsicMemcmp
#include "support/base/CompilerIntrinsics.cpp"
#undef memcpy
#undef memmove
#undef memset
#undef memcmp

namespace {

constexpr size_t kSize      = 96;
constexpr size_t kLengths[] = { 0, 1, 2, 7, 8, 9, 15, 16, 17, 23, 31, 40, 63 };

std::vector<UINT8>
Pattern ()
{
  std::vector<UINT8> Bytes (kSize);
  for (size_t Index = 0; Index < kSize; Index++) {
    Bytes[Index] = (UINT8)(Index * 7 + 1);
  }
  return Bytes;
}

TEST (CompilerIntrinsicsTest, MoveMatchesTheHostForEverySplitAndOverlap)
{
  for (size_t Length : kLengths) {
    for (size_t To = 0; To < 24; To++) {
      for (size_t From = 0; From < 24; From++) {
        std::vector<UINT8> Mine = Pattern (), Host = Pattern ();
        EXPECT_EQ (IntrinsicMemmove (Mine.data () + To, Mine.data () + From, Length), Mine.data () + To);
        std::memmove (Host.data () + To, Host.data () + From, Length);
        ASSERT_EQ (Mine, Host) << "to " << To << " from " << From << " length " << Length;
      }
    }
  }
}

TEST (CompilerIntrinsicsTest, CopyAndFillStayInside)
{
  for (size_t Length : kLengths) {
    for (size_t To = 0; To < 16; To++) {
      for (size_t From = 0; From < 16; From++) {
        std::vector<UINT8> Source = Pattern (), Mine (kSize, 0xEE), Host (kSize, 0xEE);
        EXPECT_EQ (IntrinsicMemcpy (Mine.data () + To, Source.data () + From, Length), Mine.data () + To);
        std::memcpy (Host.data () + To, Source.data () + From, Length);
        ASSERT_EQ (Mine, Host) << "to " << To << " from " << From << " length " << Length;
      }
      for (int Value : { 0, 0x5A, 0xFF, 0x1A5 }) {
        std::vector<UINT8> Mine = Pattern (), Host = Pattern ();
        EXPECT_EQ (IntrinsicMemset (Mine.data () + To, Value, Length), Mine.data () + To);
        std::memset (Host.data () + To, Value, Length);
        ASSERT_EQ (Mine, Host) << "at " << To << " value " << Value << " length " << Length;
      }
    }
  }
  const UINT8 Left[] = { 1, 2, 3 }, Right[] = { 1, 2, 0xF0 };
  EXPECT_LT (IntrinsicMemcmp (Left, Right, 3), 0);
  EXPECT_GT (IntrinsicMemcmp (Right, Left, 3), 0);
  EXPECT_EQ (IntrinsicMemcmp (Left, Right, 2), 0);
  EXPECT_EQ (IntrinsicMemcmp (Left, Right, 0), 0);
}

}  // namespace

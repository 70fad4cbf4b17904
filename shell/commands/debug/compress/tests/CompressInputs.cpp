/*
 * Builds byte vectors of exactly the requested size from the caller's generator. Each draw
 * advances that generator, so the same seed gives the same bytes only if the calls keep their
 * order and sizes.
 */
#include "CompressInputs.h"

#include <algorithm>
#include <string>

namespace compressinputs {

std::vector<uint8_t>
RandomBytes (std::mt19937 &Random, size_t Size, unsigned Alphabet)
{
  std::vector<uint8_t> Bytes (Size);
  for (uint8_t &Byte : Bytes) {
    // Alphabet must not be 0, as it is the divisor.
    Byte = (uint8_t)(Random () % Alphabet);
  }
  return Bytes;
}

std::vector<uint8_t>
SkewedBytes (std::mt19937 &Random, size_t Size)
{
  std::vector<uint8_t> Bytes (Size);
  for (uint8_t &Byte : Bytes) {
    // The forced top bit keeps the argument nonzero, for which the builtin is undefined, and caps
    // the result at 31. Bits ending in 1000 give 3.
    uint32_t Bits = Random () | 0x80000000u;
    Byte          = (uint8_t)__builtin_ctz (Bits);
  }
  return Bytes;
}

std::vector<uint8_t>
Runs (std::mt19937 &Random, size_t Size)
{
  std::vector<uint8_t> Bytes;
  while (Bytes.size () < Size) {
    // The last run is cut to the room left. Neighbouring runs can draw the same byte and merge
    // into one longer than 600.
    size_t Length = std::min<size_t> (1 + Random () % 600, Size - Bytes.size ());
    Bytes.insert (Bytes.end (), Length, (uint8_t)Random ());
  }
  return Bytes;
}

std::vector<uint8_t>
Text (std::mt19937 &Random, size_t Size)
{
  static const char *const Words[] = {
    "the", "firmware", "boot", "driver", "variable", "handle", "protocol", "image", "block", "device",
    "path", "shell", "compress", "table", "of", "and", "a", "to", "is", "in", "memory", "console",
  };
  std::string Text;
  while (Text.size () < Size) {
    Text += Words[Random () % (sizeof (Words) / sizeof (Words[0]))];
    Text += Random () % 11 == 0 ? "\r\n" : " ";
  }
  // The loop can overshoot, so the text may end inside a word.
  Text.resize (Size);
  return std::vector<uint8_t> (Text.begin (), Text.end ());
}

std::vector<uint8_t>
Mixed (std::mt19937 &Random, size_t Size)
{
  std::vector<uint8_t> Bytes;
  while (Bytes.size () < Size) {
    size_t               Length = std::min<size_t> (1024 + Random () % (15 * 1024), Size - Bytes.size ());
    std::vector<uint8_t> Piece;
    switch (Random () % 5) {
    case 0:  Piece = Text (Random, Length); break;
    case 1:  Piece = RandomBytes (Random, Length); break;
    case 2:  Piece = SkewedBytes (Random, Length); break;
    case 3:  Piece = Runs (Random, Length); break;
    default:
      if (Bytes.size () >= Length) {
        // The + 1 admits the last possible start and keeps the divisor nonzero when the sizes are
        // equal: 5000 bytes and Length 2000 give From 0 to 3000.
        size_t From = Random () % (Bytes.size () - Length + 1);
        Piece.assign (Bytes.begin () + From, Bytes.begin () + From + Length);
      } else {
        Piece = Text (Random, Length);
      }
      break;
    }
    Bytes.insert (Bytes.end (), Piece.begin (), Piece.end ());
  }
  return Bytes;
}

}  // namespace compressinputs

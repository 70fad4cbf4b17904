// Inputs for the encoder's tests and bench, made from a seed: random bytes over an alphabet,
// skewed bytes, runs, words of text, and blocks that mix them.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace compressinputs {

std::vector<uint8_t> RandomBytes (std::mt19937 &Random, size_t Size, unsigned Alphabet = 256);
// Byte k with probability about 2^-(k+1): a deep Huffman tree before its lengths are limited.
std::vector<uint8_t> SkewedBytes (std::mt19937 &Random, size_t Size);
// Runs of one byte with random lengths (1-600).
std::vector<uint8_t> Runs (std::mt19937 &Random, size_t Size);
// Words from a small vocabulary, blanks and line ends.
std::vector<uint8_t> Text (std::mt19937 &Random, size_t Size);
// Blocks of 1-16 KiB, each text, random, skewed, runs or a copy of an earlier stretch.
std::vector<uint8_t> Mixed (std::mt19937 &Random, size_t Size);

}  // namespace compressinputs

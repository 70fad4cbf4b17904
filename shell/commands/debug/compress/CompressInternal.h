// The encoder's parameters and its per-call state, shared by the match finder (CompressMatch.cpp),
// the block coder (CompressBlock.cpp) and the main loop (EfiCompress.cpp).
#pragma once

#include <Uefi.h>

namespace compress {

// ---- The format ------------------------------------------------------------------------------

constexpr UINTN kWindowBits     = 13;
constexpr UINTN kWindowSize     = 1U << kWindowBits;   // 8192: largest distance
constexpr UINTN kMaxMatch       = 256;
constexpr UINTN kThreshold      = 3;                   // shortest match coded
constexpr UINTN kLiteralCount   = 256;
constexpr UINTN kNC             = kLiteralCount + kMaxMatch - kThreshold + 1;   // 510 C symbols
constexpr UINTN kNP             = kWindowBits + 1;     // 14 P symbols: significant bits 0-13
constexpr UINTN kNT             = 16 + 3;              // 19 T symbols: three zero runs, lengths 1-16
constexpr UINTN kCBits          = 9;
constexpr UINTN kPBits          = 4;
constexpr UINTN kTBits          = 5;
constexpr UINTN kMaxCodeLength  = 16;
constexpr UINT16 kMatchSymbolBias = kLiteralCount - kThreshold;   // C symbol = length + 253

static_assert (kNC == 510 && kNP == 14 && kNT == 19);
static_assert ((1U << kCBits) > kNC && (1U << kPBits) > kNP && (1U << kTBits) > kNT);

// ---- The match finder's trie -------------------------------------------------------------------
// Node ids: 0 none; 1..8191 internal nodes; 8192 + byte the 256 roots; leaves are text positions
// 8192..16383. A child hangs on the chain whose head is Next[kChildHeads + Node + 16 * Byte].

constexpr UINT16 kNil         = 0;
constexpr UINTN  kRootBase    = kWindowSize;
constexpr UINTN  kNodeCount   = kWindowSize + 256;           // internal nodes and roots
constexpr UINTN  kLeafLimit   = 2 * kWindowSize;             // ids below: internal nodes and leaves
constexpr UINTN  kTextSize    = 2 * kWindowSize + kMaxMatch;
constexpr UINTN  kChildHeads  = kLeafLimit;
constexpr UINTN  kNextSize    = kChildHeads + (kNodeCount - 1) + 16 * 255 + 1;
constexpr UINT16 kRefreshFlag = 0x8000;                      // in Position: ancestors not yet updated

static_assert (kNextSize == 28912);

// ---- Blocks ------------------------------------------------------------------------------------

constexpr UINTN kBlockBufferSize    = 16384;
constexpr UINTN kBlockBufferMinimum = 4096;
constexpr UINTN kBlockGroupBytes    = 24;   // the 8 items of one flag byte, at most 3 bytes each

struct COMPRESS_STATE {
  // Source and destination.
  const UINT8 *Source;
  UINT64       SourceSize;
  UINT64       SourceRead;
  UINT8       *Destination;
  UINT64       DestinationSize;
  UINT64       Written;           // bytes emitted, stored or not (header included)

  // Bit writer: the byte being filled and its free bits.
  UINT32 PendingByte;
  UINTN  FreeBits;

  // Match finder.
  UINT8  Text[kTextSize];
  UINT8  Level[kNodeCount];
  UINT16 ChildCount[kNodeCount];
  UINT16 Position[kNodeCount];
  UINT16 Parent[kLeafLimit];
  UINT16 Previous[kLeafLimit];
  UINT16 Next[kNextSize];
  UINT16 FreeNode;
  UINTN  Pos;
  UINTN  Remainder;
  UINTN  MatchLength;
  UINTN  MatchPosition;

  // Block buffer: a flag byte before every 8 items; a literal is 1 byte, a match 3.
  UINT8 *Block;
  UINTN  BlockSize;
  UINTN  BlockUsed;
  UINTN  FlagIndex;
  UINT8  FlagBit;

  // Frequencies (the entries past the symbols hold the Huffman tree's inner nodes) and codes.
  UINT32 CFreq[2 * kNC - 1];
  UINT32 PFreq[2 * kNP - 1];
  UINT32 TFreq[2 * kNT - 1];
  UINT8  CLength[kNC];
  UINT16 CCode[kNC];
  UINT8  PTLength[kNT];   // the T code while the C lengths are written, then the P code
  UINT16 PTCode[kNT];

  // Huffman tree building.
  UINT16 Left[2 * kNC - 1];
  UINT16 Right[2 * kNC - 1];
  UINT16 Depth[2 * kNC - 1];
  UINT16 Heap[kNC + 1];
  UINT16 SymbolOrder[kNC];
  UINT16 LengthCount[kMaxCodeLength + 1];
};

// CompressMatch.cpp
void CompressInitializeTrie (COMPRESS_STATE *State);
// Reads the first window of the source and finds the match at its first position.
void CompressStartText (COMPRESS_STATE *State);
// Moves one position on (sliding the window when it ends) and finds the match there.
void CompressAdvance (COMPRESS_STATE *State);

// CompressBlock.cpp
// Allocates the block buffer, falling back to smaller ones; FALSE when none can be had.
BOOLEAN CompressAllocateBlock (COMPRESS_STATE *State);
// A literal (Symbol < 256) or a match (Symbol = length + 253, PositionValue = distance - 1).
void CompressAddItem (COMPRESS_STATE *State, UINT16 Symbol, UINT16 PositionValue);
void CompressSendBlock (COMPRESS_STATE *State);
void CompressPutBits (COMPRESS_STATE *State, UINTN Count, UINT32 Value);
void CompressPutByte (COMPRESS_STATE *State, UINT8 Byte);

}  // namespace compress

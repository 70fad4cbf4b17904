// hostfw's Decompress protocol: a decoder of the UEFI compression format (LZ77 with an 8 KiB
// window, Huffman-coded in blocks). Every malformed stream is refused with
// EFI_INVALID_PARAMETER: the decoder reads only the compressed size the header states (which
// must lie within SourceSize), writes only the decompressed size, and never reads a bit past the
// stream's end.
#pragma once

#include "devices/Devices.h"

#include <Protocol/Decompress.h>

#include <vector>

namespace hostfw {

// What a decode met, for tests that check an encoder's choices.
struct DECOMPRESS_ITEM {
  UINT16 Length;     // 0: a literal
  UINT8  Literal;
  UINT16 Distance;   // matches: how many bytes back the copy starts (1-8192)
};

// A code of a block: the one-symbol form (Single >= 0, no bits per symbol) or a table of lengths.
struct DECOMPRESS_CODE_FORM {
  INT32 Single = -1;
  UINT32 LengthCount = 0;   // the table form: how many lengths were sent
};

struct DECOMPRESS_BLOCK {
  UINT32               Items;
  DECOMPRESS_CODE_FORM T;   // the code of the C lengths (Single 0 when C is one symbol)
  DECOMPRESS_CODE_FORM C;
  DECOMPRESS_CODE_FORM P;
};

struct DECOMPRESS_TRACE {
  std::vector<DECOMPRESS_BLOCK> Blocks;
  std::vector<DECOMPRESS_ITEM>  Items;
};

// The protocol's two services without the This pointer (Decoder.cpp, no core needed). Trace,
// when given, records the blocks and items decoded.
EFI_STATUS DecompressGetInfo (const VOID *Source, UINT32 SourceSize, UINT32 *DestinationSize,
                              UINT32 *ScratchSize);
EFI_STATUS DecompressStream (const VOID *Source, UINT32 SourceSize, VOID *Destination, UINT32 DestinationSize,
                             VOID *Scratch, UINT32 ScratchSize, DECOMPRESS_TRACE *Trace = nullptr);

// Installs the protocol on a new handle, managed by gDecompressDriver.
void DecompressInstall ();
extern const PLATFORM_DRIVER gDecompressDriver;

// The instance DecompressInstall () puts on its handle, and that handle (NULL before).
EFI_DECOMPRESS_PROTOCOL *DecompressProtocol ();
EFI_HANDLE DecompressHandle ();

}  // namespace hostfw

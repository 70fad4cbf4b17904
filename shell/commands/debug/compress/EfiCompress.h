// The UEFI compression format's encoder: LZ77 over an 8 KiB window, Huffman-coded in blocks.
//
// Output: UINT32 compressed size (bytes after the header), UINT32 uncompressed size, then the bit
// stream (most significant bit first) and one trailing zero byte. The firmware's Decompress
// protocol reads it back.
#pragma once

#include <Uefi.h>

// Compresses SrcSize bytes of SrcBuffer into DstBuffer. On return *DstSize holds the full size
// of the result (header included), whatever the status:
//   EFI_SUCCESS           the result fitted the *DstSize bytes the caller offered;
//   EFI_BUFFER_TOO_SMALL  it did not: only the offered bytes were written (DstBuffer NULL with
//                         *DstSize 0 asks for the size alone);
//   EFI_OUT_OF_RESOURCES  the work areas could not be allocated; nothing is kept;
//   EFI_INVALID_PARAMETER a size does not fit the header's 32-bit fields.
EFI_STATUS EfiCompressBuffer (const UINT8 *SrcBuffer, UINT64 SrcSize, UINT8 *DstBuffer, UINT64 *DstSize);

// Small helpers of hostfw's code: little-endian fields of outside bytes (disk images, tables,
// packages), UCS-2 to UTF-8, host reads and writes that survive signals, and the record that holds
// an interface.
#pragma once

#include <Uefi.h>

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace hostfw {

// ---- Little-endian fields, at any alignment ------------------------------------------------

template <typename Value>
constexpr Value
LeRead (const void *At)
{
  const UINT8 *Bytes  = static_cast<const UINT8 *> (At);
  Value        Result = 0;
  for (size_t Index = 0; Index < sizeof (Value); Index++) {
    Result |= (Value)((Value)Bytes[Index] << (8 * Index));
  }
  return Result;
}

template <typename Value>
constexpr void
LeWrite (void *At, Value Field)
{
  UINT8 *Bytes = static_cast<UINT8 *> (At);
  for (size_t Index = 0; Index < sizeof (Value); Index++) {
    Bytes[Index] = (UINT8)(Field >> (8 * Index));
  }
}

inline UINT16 LeRead16 (const void *At) { return LeRead<UINT16> (At); }
inline UINT32 LeRead32 (const void *At) { return LeRead<UINT32> (At); }
inline UINT64 LeRead64 (const void *At) { return LeRead<UINT64> (At); }
inline void   LeWrite16 (void *At, UINT16 Value) { LeWrite (At, Value); }
inline void   LeWrite32 (void *At, UINT32 Value) { LeWrite (At, Value); }
inline void   LeWrite64 (void *At, UINT64 Value) { LeWrite (At, Value); }

// ---- Text ------------------------------------------------------------------------------------

// Appends one UCS-2 code unit as UTF-8; a lone surrogate (it has no UTF-8 form) as U+FFFD.
void AppendUtf8 (std::string &Out, CHAR16 Char);

// ---- Host I/O ----------------------------------------------------------------------------------

// Reads Size bytes of Fd at Offset (its file position when Offset is negative), again after a
// signal and after short reads. Returns the count read: less than Size at the end of the file
// (errno 0) or on an error (errno set).
size_t HostRead (int Fd, void *Buffer, size_t Size, off_t Offset = -1);
// Writes Size bytes the same way; less than Size only on an error (errno set, ENOSPC for a write
// that made no progress).
size_t HostWrite (int Fd, const void *Buffer, size_t Size, off_t Offset = -1);

// ---- Records -------------------------------------------------------------------------------------

// The record whose member Field is at Pointer, by address only: the caller checks that it is a
// record it knows (a foreign pointer is a misuse to report, not memory to read) before using it.
template <typename Record, typename Member>
Record *
RecordOfMember (Member *Pointer, Member Record::*Field)
{
  alignas (Record) static UINT8 Probe[sizeof (Record)];
  size_t Offset = (size_t)(reinterpret_cast<UINT8 *> (&(reinterpret_cast<Record *> (Probe)->*Field)) - Probe);
  return Pointer == nullptr ? nullptr : reinterpret_cast<Record *> (reinterpret_cast<UINT8 *> (Pointer) - Offset);
}

}  // namespace hostfw

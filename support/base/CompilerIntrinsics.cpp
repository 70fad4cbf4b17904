// The memory routines the compiler emits calls to. Built with -fno-builtin so that these loops
// are not turned back into calls to themselves. Where both addresses share their offset within
// a word, the middle of a copy or fill goes a word at a time (aligned accesses only).
#include <Base.h>

namespace {

typedef UINT64 __attribute__ ((may_alias)) WORD;
constexpr UINTN kWordMask = sizeof (WORD) - 1;

BOOLEAN
SameAlignment (const void *First, const void *Second)
{
  return (((UINTN)First ^ (UINTN)Second) & kWordMask) == 0;
}

void
CopyForward (UINT8 *To, const UINT8 *From, size_t Length)
{
  if (SameAlignment (To, From)) {
    for (; Length != 0 && ((UINTN)To & kWordMask) != 0; Length--) {
      *To++ = *From++;
    }
    for (; Length >= sizeof (WORD); Length -= sizeof (WORD), To += sizeof (WORD), From += sizeof (WORD)) {
      *(WORD *)To = *(const WORD *)From;
    }
  }
  while (Length-- != 0) {
    *To++ = *From++;
  }
}

// From the last byte down: To and From point one past the ends.
void
CopyBackward (UINT8 *To, const UINT8 *From, size_t Length)
{
  if (SameAlignment (To, From)) {
    for (; Length != 0 && ((UINTN)To & kWordMask) != 0; Length--) {
      *--To = *--From;
    }
    for (; Length >= sizeof (WORD); Length -= sizeof (WORD)) {
      To   -= sizeof (WORD);
      From -= sizeof (WORD);
      *(WORD *)To = *(const WORD *)From;
    }
  }
  while (Length-- != 0) {
    *--To = *--From;
  }
}

}  // namespace

extern "C" {

void *
memcpy (void *Destination, const void *Source, size_t Length)
{
  CopyForward ((UINT8 *)Destination, (const UINT8 *)Source, Length);
  return Destination;
}

void *
memmove (void *Destination, const void *Source, size_t Length)
{
  UINT8       *To   = (UINT8 *)Destination;
  const UINT8 *From = (const UINT8 *)Source;
  if (To == From || Length == 0) {
    return Destination;
  }
  if (To < From || To >= From + Length) {
    CopyForward (To, From, Length);
  } else {
    CopyBackward (To + Length, From + Length, Length);
  }
  return Destination;
}

void *
memset (void *Buffer, int Value, size_t Length)
{
  UINT8 *To = (UINT8 *)Buffer;
  for (; Length != 0 && ((UINTN)To & kWordMask) != 0; Length--) {
    *To++ = (UINT8)Value;
  }
  const WORD Pattern = (UINT8)Value * (WORD)0x0101010101010101ULL;
  for (; Length >= sizeof (WORD); Length -= sizeof (WORD), To += sizeof (WORD)) {
    *(WORD *)To = Pattern;
  }
  while (Length-- != 0) {
    *To++ = (UINT8)Value;
  }
  return Buffer;
}

int
memcmp (const void *First, const void *Second, size_t Length)
{
  const UINT8 *A = (const UINT8 *)First;
  const UINT8 *B = (const UINT8 *)Second;
  for (; Length != 0; Length--, A++, B++) {
    if (*A != *B) {
      return (int)*A - (int)*B;
    }
  }
  return 0;
}

}  // extern "C"

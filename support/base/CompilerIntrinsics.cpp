// The memory routines the compiler emits calls to. Built with -fno-builtin so that these loops
// are not turned back into calls to themselves.
#include <Base.h>

extern "C" {

void *
memcpy (void *Destination, const void *Source, size_t Length)
{
  UINT8       *To   = (UINT8 *)Destination;
  const UINT8 *From = (const UINT8 *)Source;
  while (Length-- != 0) {
    *To++ = *From++;
  }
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
    while (Length-- != 0) {
      *To++ = *From++;
    }
  } else {
    To   += Length;
    From += Length;
    while (Length-- != 0) {
      *--To = *--From;
    }
  }
  return Destination;
}

void *
memset (void *Buffer, int Value, size_t Length)
{
  UINT8 *To = (UINT8 *)Buffer;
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

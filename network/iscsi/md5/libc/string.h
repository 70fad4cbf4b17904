/* What OpenSSL's MD5 sources take from <string.h>: the memory routines every image has (the
   compiler's intrinsics). */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *memcpy (void *Destination, const void *Source, size_t Length);
void *memset (void *Buffer, int Value, size_t Length);

#ifdef __cplusplus
}
#endif

// What lwIP's sources take from <string.h>, for their compile only: the memory routines every
// image has (the compiler's intrinsics) and the few string routines of platform/lwip/LwipPort.cpp.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void  *memcpy (void *Destination, const void *Source, size_t Length);
void  *memmove (void *Destination, const void *Source, size_t Length);
void  *memset (void *Buffer, int Value, size_t Length);
int    memcmp (const void *First, const void *Second, size_t Length);
size_t FwLwipStrlen (const char *String);
int    FwLwipStrncmp (const char *First, const char *Second, size_t Length);

#ifdef __cplusplus
}
#endif

#define strlen(String)                 FwLwipStrlen (String)
#define strncmp(First, Second, Length) FwLwipStrncmp ((First), (Second), (Length))

// lwIP's platform header for the firmware: the toolchains' freestanding headers only, the
// platform's assertion and random numbers (platform/lwip/LwipPort.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Gives lwIP's headers the formats, byte swaps and entry points they need in place of the C
// library headers switched off here.
#define LWIP_NO_INTTYPES_H 1
#define LWIP_NO_CTYPE_H    1
#define LWIP_NO_UNISTD_H   1

#define X8_F  "02x"
#define U16_F "u"
#define S16_F "d"
#define X16_F "x"
#define U32_F "u"
#define S32_F "d"
#define X32_F "x"
#define SZT_F "zu"

// Swaps unconditionally, so the target must be little-endian: 0x1234 becomes 0x3412.
#define lwip_htons(x) ((u16_t)__builtin_bswap16 ((u16_t)(x)))
#define lwip_htonl(x) ((u32_t)__builtin_bswap32 ((u32_t)(x)))

#ifdef __cplusplus
extern "C" {
#endif

// Being noreturn, it ends the path: code after a failed assertion relies on the condition.
__attribute__ ((noreturn)) void FwLwipAssert (const char *Message, const char *File, int Line);
uint32_t FwLwipRand (void);
void    *FwLwipMalloc (size_t Size);
void    *FwLwipCalloc (size_t Count, size_t Size);
void     FwLwipFree (void *Buffer);

#ifdef __cplusplus
}
#endif

// Drops its argument unevaluated.
#define LWIP_PLATFORM_DIAG(Message) do { } while (0)
#define LWIP_PLATFORM_ASSERT(Message) FwLwipAssert ((Message), __FILE__, __LINE__)
#define LWIP_RAND() ((u32_t)FwLwipRand ())

// Processor-independent base types and helpers shared by every image.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

// One null pointer constant on both targets: clang's Windows target would make NULL a plain 0,
// which assertion texts and type-checked format arguments could not tell from a number.
#undef NULL
#define NULL __null

typedef uint64_t  UINT64;
typedef int64_t   INT64;
typedef uint32_t  UINT32;
typedef int32_t   INT32;
typedef uint16_t  UINT16;
typedef int16_t   INT16;
typedef uint8_t   UINT8;
typedef int8_t    INT8;
typedef uint8_t   BOOLEAN;
typedef char      CHAR8;
typedef char16_t  CHAR16;
typedef uint64_t  UINTN;
typedef int64_t   INTN;
typedef void      VOID;

static_assert (sizeof (void *) == 8, "64-bit targets only");

#define TRUE   ((BOOLEAN)1)
#define FALSE  ((BOOLEAN)0)

#define IN
#define OUT
#define OPTIONAL
#define CONST  const

// The target's standard calling convention: AAPCS64 on AArch64, System V on the host.
#define EFIAPI

#define MAX_UINT8   ((UINT8)0xFF)
#define MAX_UINT16  ((UINT16)0xFFFF)
#define MAX_UINT32  ((UINT32)0xFFFFFFFF)
#define MAX_UINT64  ((UINT64)0xFFFFFFFFFFFFFFFFULL)
#define MAX_INT32   ((INT32)0x7FFFFFFF)
#define MAX_INT64   ((INT64)0x7FFFFFFFFFFFFFFFLL)
#define MAX_UINTN   MAX_UINT64
#define MAX_INTN    MAX_INT64
#define MAX_ADDRESS MAX_UINT64

#define BIT0   0x00000001u
#define BIT1   0x00000002u
#define BIT2   0x00000004u
#define BIT3   0x00000008u
#define BIT4   0x00000010u
#define BIT5   0x00000020u
#define BIT6   0x00000040u
#define BIT7   0x00000080u
#define BIT31  0x80000000u
#define BIT63  0x8000000000000000ULL

#define SIZE_1KB   0x00000400u
#define SIZE_4KB   0x00001000u
#define SIZE_64KB  0x00010000u
#define SIZE_1MB   0x00100000u
#define SIZE_4GB   0x0000000100000000ULL

#define ARRAY_SIZE(Array)  (sizeof (Array) / sizeof ((Array)[0]))
#define OFFSET_OF(Type, Field)  offsetof (Type, Field)

#define ALIGN_VALUE(Value, Alignment)  ((Value) + (((Alignment) - (Value)) & ((Alignment) - 1)))
#define ALIGN_POINTER(Pointer, Alignment) \
  ((VOID *)(ALIGN_VALUE ((UINTN)(Pointer), (Alignment))))

#define MIN(a, b)  (((a) < (b)) ? (a) : (b))
#define MAX(a, b)  (((a) > (b)) ? (a) : (b))

typedef UINT64  PHYSICAL_ADDRESS;

typedef UINTN  RETURN_STATUS;

#define MAX_BIT                 0x8000000000000000ULL
#define ENCODE_ERROR(StatusCode)    ((RETURN_STATUS)(MAX_BIT | (StatusCode)))
#define ENCODE_WARNING(StatusCode)  ((RETURN_STATUS)(StatusCode))
#define RETURN_ERROR(StatusCode)    (((INTN)(RETURN_STATUS)(StatusCode)) < 0)

#define RETURN_SUCCESS               ((RETURN_STATUS)0)
#define RETURN_LOAD_ERROR            ENCODE_ERROR (1)
#define RETURN_INVALID_PARAMETER     ENCODE_ERROR (2)
#define RETURN_UNSUPPORTED           ENCODE_ERROR (3)
#define RETURN_BAD_BUFFER_SIZE       ENCODE_ERROR (4)
#define RETURN_BUFFER_TOO_SMALL      ENCODE_ERROR (5)
#define RETURN_NOT_READY             ENCODE_ERROR (6)
#define RETURN_DEVICE_ERROR          ENCODE_ERROR (7)
#define RETURN_OUT_OF_RESOURCES      ENCODE_ERROR (9)
#define RETURN_NOT_FOUND             ENCODE_ERROR (14)
#define RETURN_ACCESS_DENIED         ENCODE_ERROR (15)

// Signatures of two, four or eight characters as little-endian values (the first character in
// the lowest byte).
#define SIGNATURE_16(A, B)        ((A) | ((B) << 8))
#define SIGNATURE_32(A, B, C, D)  (SIGNATURE_16 (A, B) | (SIGNATURE_16 (C, D) << 16))
#define SIGNATURE_64(A, B, C, D, E, F, G, H) \
  (SIGNATURE_32 (A, B, C, D) | ((UINT64)(SIGNATURE_32 (E, F, G, H)) << 32))

// SIGNATURE_32 of a four-character string: SignatureOf ("TsRc") == SIGNATURE_32 ('T', 's', 'R', 'c').
constexpr UINT32
SignatureOf (const char (&Text)[5])
{
  return (UINT32)SIGNATURE_32 ((UINT32)(UINT8)Text[0], (UINT32)(UINT8)Text[1], (UINT32)(UINT8)Text[2],
                               (UINT32)(UINT8)Text[3]);
}

typedef struct {
  UINT32  Data1;
  UINT16  Data2;
  UINT16  Data3;
  UINT8   Data4[8];
} GUID;

static_assert (sizeof (GUID) == 16);

// Variable arguments: the compiler's own.
typedef va_list VA_LIST;
#define VA_START(Marker, Parameter)  va_start (Marker, Parameter)
#define VA_ARG(Marker, Type)         va_arg (Marker, Type)
#define VA_END(Marker)               va_end (Marker)
#define VA_COPY(Dest, Start)         va_copy (Dest, Start)

// The debug log on the PL011 port and the assertion report: the fixed shapes of every assertion,
// status assertion, debug message and debug-only block.
#pragma once

#include <Uefi.h>

#define DEBUG_ERROR  0x80000000u
#define DEBUG_WARN   0x00000002u
#define DEBUG_LOAD   0x00000004u
#define DEBUG_INFO   0x00000040u
#define DEBUG_VERBOSE 0x00400000u

constexpr UINTN DebugLevelError = DEBUG_ERROR;
constexpr UINTN DebugLevelWarn  = DEBUG_WARN;
constexpr UINTN DebugLevelLoad  = DEBUG_LOAD;
constexpr UINTN DebugLevelInfo  = DEBUG_INFO;

// The run-time level mask: a message is written when its level shares a bit with it.
constexpr UINTN DebugPrintLevelMask = 0x8000000F;

EFI_STATUS Pl011UartInitialize ();
VOID       DebugPrintMessage (UINTN ErrorLevel, const CHAR8 *Format, ...);
[[noreturn]] VOID DebugAssertReport (const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);
BOOLEAN    DebugLevelEnabled (UINTN ErrorLevel);
BOOLEAN    DebugCodeEnabled ();
BOOLEAN    DebugPrintEnabled ();
BOOLEAN    DebugAssertEnabled ();

#define ASSERT(Expression)                                          \
  do {                                                              \
    if (DebugAssertEnabled () && !(Expression)) {                   \
      DebugAssertReport (__FILE__, __LINE__, #Expression);          \
    }                                                               \
  } while (FALSE)

#define ASSERT_EFI_ERROR(StatusParameter)                                             \
  do {                                                                                \
    if (DebugAssertEnabled () && EFI_ERROR (StatusParameter)) {                       \
      if (DebugPrintEnabled () && DebugLevelEnabled (DebugLevelError)) {              \
        DebugPrintMessage (DebugLevelError, "\nASSERT_EFI_ERROR (Status = %r)\n",     \
                           (EFI_STATUS)(StatusParameter));                            \
      }                                                                               \
      DebugAssertReport (__FILE__, __LINE__, "!EFI_ERROR (" #StatusParameter ")");    \
    }                                                                                 \
  } while (FALSE)

#define DEBUG(Expression)           \
  do {                              \
    if (DebugPrintEnabled ()) {     \
      DebugPrintIfEnabled Expression; \
    }                               \
  } while (FALSE)

// DEBUG ((Level, Format, ...)): the level test, then the message.
#define DebugPrintIfEnabled(Level, ...)                \
  do {                                                 \
    if (DebugLevelEnabled (Level)) {                   \
      DebugPrintMessage ((Level), __VA_ARGS__);        \
    }                                                  \
  } while (FALSE)

#define DEBUG_CODE_BEGIN()  do { if (DebugCodeEnabled ()) {
#define DEBUG_CODE_END()    } } while (FALSE)

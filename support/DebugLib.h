// The debug log on the PL011 port and the assertion report: the fixed shapes of every assertion,
// status assertion, debug message and debug-only block. The port, the report and the switches
// are part of the base library (support/base/DebugPort.cpp); the formatted messages are FwDebug.
#pragma once

#include <Uefi.h>

#include <support/print/PrintFormatCheck.h>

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

// The compiled-in level filter that DebugLevelEnabled tests the low 32 bits of a level against.
constexpr UINT32 DebugLevelFilter = 0xFFFFFFFF;

// Size of one message, in bytes: at most 255 characters and the NUL.
constexpr UINTN DebugMessageBufferSize = 256;

// Sets the debug port up (115200 8N1, FIFOs on) unless it already is; the first constructor of
// every image. Always EFI_SUCCESS.
EFI_STATUS Pl011UartInitialize ();

// Writes Length bytes to the debug port as they are (nothing outside hostfw on the host).
VOID DebugPortWrite (const CHAR8 *Text, UINTN Length);

// Formats (ASCII, 255 characters at most) and writes one message when ErrorLevel shares a bit
// with DebugPrintLevelMask. The template checks a literal format against its arguments.
VOID DebugPrintMessageArgs (UINTN ErrorLevel, const CHAR8 *Format, const PRINT_ARGS &Arguments);
VOID DebugPrintMessageV (UINTN ErrorLevel, const CHAR8 *Format, VA_LIST Marker);

template <typename... Args>
inline VOID
DebugPrintMessage (UINTN ErrorLevel, ASCII_FORMAT<Args...> Format, Args... Arguments)
{
  DebugPrintMessageArgs (ErrorLevel, Format.Text, PrintArguments (Arguments...));
}

// Writes "ASSERT [image] file(line): expression" and stops the image for good.
[[noreturn]] VOID DebugAssertReport (const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);
BOOLEAN    DebugLevelEnabled (UINTN ErrorLevel);
BOOLEAN    DebugCodeEnabled ();
BOOLEAN    DebugPrintEnabled ();
BOOLEAN    DebugAssertEnabled ();

// ---- The text of an assertion ----------------------------------------------------------------
// An assertion names its expression as the preprocessor expands it, with a null pointer spelled
// "((void *) 0)" whatever the compiler's NULL is (__null) or the source wrote (nullptr): the
// rewrite happens at compile time.

namespace DebugDetail {

constexpr bool
IsNameCharacter (CHAR8 Character)
{
  return (Character >= 'a' && Character <= 'z') || (Character >= 'A' && Character <= 'Z') ||
         (Character >= '0' && Character <= '9') || Character == '_';
}

constexpr const CHAR8 kNullText[] = "((void *) 0)";

// Length of the null-pointer name at Text[Index] (0 when there is none); quoted text is skipped
// by the caller.
constexpr UINTN
NullNameAt (const CHAR8 *Text, UINTN Index)
{
  const CHAR8 *Names[] = { "__null", "nullptr" };
  if (Index > 0 && IsNameCharacter (Text[Index - 1])) {
    return 0;
  }
  for (const CHAR8 *Name : Names) {
    UINTN Length = 0;
    while (Name[Length] != 0 && Text[Index + Length] == Name[Length]) {
      Length++;
    }
    if (Name[Length] == 0 && !IsNameCharacter (Text[Index + Length])) {
      return Length;
    }
  }
  return 0;
}

// Walks Text, calling Emit for each character of the rewritten text; returns its length.
template <typename EmitCharacter>
constexpr UINTN
RewriteNullNames (const CHAR8 *Text, EmitCharacter Emit)
{
  UINTN  Written = 0;
  CHAR8  Quote   = 0;
  for (UINTN Index = 0; Text[Index] != 0;) {
    CHAR8 Character = Text[Index];
    UINTN NameLength = Quote == 0 ? NullNameAt (Text, Index) : 0;
    if (NameLength != 0) {
      for (UINTN Copy = 0; kNullText[Copy] != 0; Copy++) {
        Emit (Written++, kNullText[Copy]);
      }
      Index += NameLength;
      continue;
    }
    if (Quote != 0 && Character == '\\' && Text[Index + 1] != 0) {
      Emit (Written++, Character);
      Index++;
      Character = Text[Index];
    } else if (Quote == 0 && (Character == '"' || Character == '\'')) {
      Quote = Character;
    } else if (Character == Quote) {
      Quote = 0;
    }
    Emit (Written++, Character);
    Index++;
  }
  return Written;
}

consteval UINTN
AssertTextSize (const CHAR8 *Text)
{
  return RewriteNullNames (Text, [] (UINTN, CHAR8) {}) + 1;
}

template <UINTN Size>
struct ASSERT_TEXT {
  CHAR8 Text[Size];
};

template <UINTN Size>
consteval ASSERT_TEXT<Size>
AssertText (const CHAR8 *Text)
{
  ASSERT_TEXT<Size> Result = {};
  RewriteNullNames (Text, [&Result] (UINTN Index, CHAR8 Character) { Result.Text[Index] = Character; });
  return Result;
}

}  // namespace DebugDetail

#define DEBUG_STRINGIZE(...)  #__VA_ARGS__
// The expanded text of an expression, as a constant.
#define DEBUG_EXPRESSION_TEXT(Literal)  (DebugDetail::AssertText<DebugDetail::AssertTextSize (Literal)> (Literal).Text)

// ---- The fixed shapes of the sites -----------------------------------------------------------

#define ASSERT(Expression)                                                                \
  do {                                                                                    \
    if (DebugAssertEnabled () && !(Expression)) {                                         \
      DebugAssertReport (__FILE__, __LINE__, DEBUG_EXPRESSION_TEXT (DEBUG_STRINGIZE (Expression))); \
    }                                                                                     \
  } while (FALSE)

// Asserts Expression and, when it is false and the assertion returns (assertions off, or a
// report that does not stop), returns Value from the calling function: the check and its error
// path written once. ASSERT_RETURN (Expression) in a function returning void.
#define ASSERT_RETURN(Expression, ...)                                                    \
  do {                                                                                    \
    if (!(Expression)) {                                                                  \
      if (DebugAssertEnabled ()) {                                                        \
        DebugAssertReport (__FILE__, __LINE__, DEBUG_EXPRESSION_TEXT (DEBUG_STRINGIZE (Expression))); \
      }                                                                                   \
      return __VA_ARGS__;                                                                 \
    }                                                                                     \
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

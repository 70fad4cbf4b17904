// Typed arguments of the format engine and the compile-time check of literal formats.
//
// The variadic front ends (UnicodeFormatPrint, AsciiFormatPrint, EfiLibCatFormat, EfiLibPrint,
// DebugPrintMessage, ...) are templates: each argument is recorded with its C type (integer width
// and signedness, or what a pointer points to) in a PRINT_ARG, and the engine reads the list
// instead of a VA_LIST. When the format is a string literal, BASIC_PRINT_FORMAT's consteval
// constructor parses it with the engine's own parser and checks every argument against its
// conversion, so a wrong width is a compile error:
//   %d %u %x %X      an integer of at most 32 bits        %ld %lx ... (l or L)  a 64-bit integer
//   *                a 64-bit integer (UINTN)              %r                    a 64-bit EFI_STATUS
//   %c               any integer (its low 16 bits)         %p                    any pointer
//   %s %S            a CHAR16 string                       %a                    a CHAR8 string
//   %g               an EFI_GUID pointer (or VOID *)       %t                    an EFI_TIME pointer (or VOID *)
// A format only known at run time (an HII string) is checked at run time instead: integers are
// read with the conversion's width from their exact value, a missing argument reads as 0 or NULL,
// a string conversion given a non-pointer prints as NULL, and a CHAR8 string given to %s (or a
// CHAR16 one to %a) is printed as what it is. Nothing is ever read past the list.
//
// A front end of another component forwards the same way:
//   template <typename... Args>
//   UINTN ShellPrint (UNICODE_FORMAT<Args...> Format, Args... Arguments)
//   { return ShellPrintArgs (Format.Text, PrintArguments (Arguments...)); }
#pragma once

#include <Uefi.h>

#include <support/base/BaseLib.h>

// ---- Typed argument records ------------------------------------------------------------------

enum PRINT_ARG_KIND : UINT8 {
  PrintArgNone    = 0,   // the end of the list
  PrintArgInteger = 1,
  PrintArgPointer = 2,
};

// What a pointer argument points to.
enum PRINT_ARG_TARGET : UINT8 {
  PrintTargetOther   = 0,
  PrintTargetVoid    = 1,
  PrintTargetNull    = 2,   // nullptr itself
  PrintTargetChar16  = 3,
  PrintTargetChar8   = 4,
  PrintTargetGuid    = 5,
  PrintTargetTime    = 6,
};

struct PRINT_ARG {
  UINT64   Value;    // integers sign- or zero-extended from their own type; pointers as addresses
  UINT8    Kind;     // PRINT_ARG_KIND
  UINT8    Size;     // integers: the size of the argument's type in bytes
  UINT8    Target;   // pointers: PRINT_ARG_TARGET
  BOOLEAN  Signed;   // integers: the type is signed
};

struct PRINT_ARGS {
  const PRINT_ARG *List;
  UINTN            Count;
};

namespace PrintDetail {

template <typename A, typename B> struct IsSameType { static constexpr bool Value = false; };
template <typename A> struct IsSameType<A, A> { static constexpr bool Value = true; };
template <typename T> struct RemoveCv { using Type = T; };
template <typename T> struct RemoveCv<const T> { using Type = T; };
template <typename T> struct RemoveCv<volatile T> { using Type = T; };
template <typename T> struct RemoveCv<const volatile T> { using Type = T; };
template <typename T> struct RemoveReference { using Type = T; };
template <typename T> struct RemoveReference<T &> { using Type = T; };
template <typename T> struct RemoveReference<T &&> { using Type = T; };
template <typename T> struct Identity { using Type = T; };
template <typename T> struct PointerTarget { static constexpr bool IsPointer = false; using Type = void; };
template <typename T> struct PointerTarget<T *> { static constexpr bool IsPointer = true; using Type = T; };
template <typename T> struct ArrayOf { static constexpr bool IsArray = false; using Element = void; };
template <typename T, UINTN N> struct ArrayOf<T[N]> { static constexpr bool IsArray = true; using Element = T; };

template <typename T> struct IntegerTraits { static constexpr bool IsInteger = false; static constexpr bool Signed = false; };
#define PRINT_INTEGER_TYPE(Type, IsSigned) \
  template <> struct IntegerTraits<Type> { static constexpr bool IsInteger = true; static constexpr bool Signed = IsSigned; }
PRINT_INTEGER_TYPE (bool, false);
PRINT_INTEGER_TYPE (char, (char)-1 < 0);
PRINT_INTEGER_TYPE (signed char, true);
PRINT_INTEGER_TYPE (unsigned char, false);
PRINT_INTEGER_TYPE (char8_t, false);
PRINT_INTEGER_TYPE (char16_t, false);
PRINT_INTEGER_TYPE (char32_t, false);
PRINT_INTEGER_TYPE (wchar_t, (wchar_t)-1 < 0);
PRINT_INTEGER_TYPE (short, true);
PRINT_INTEGER_TYPE (unsigned short, false);
PRINT_INTEGER_TYPE (int, true);
PRINT_INTEGER_TYPE (unsigned int, false);
PRINT_INTEGER_TYPE (long, true);
PRINT_INTEGER_TYPE (unsigned long, false);
PRINT_INTEGER_TYPE (long long, true);
PRINT_INTEGER_TYPE (unsigned long long, false);
#undef PRINT_INTEGER_TYPE

template <typename T>
constexpr UINT8
TargetOf ()
{
  using Pointee = typename RemoveCv<T>::Type;
  if constexpr (IsSameType<Pointee, CHAR16>::Value) {
    return PrintTargetChar16;
  } else if constexpr (IsSameType<Pointee, char>::Value || IsSameType<Pointee, signed char>::Value ||
                       IsSameType<Pointee, unsigned char>::Value) {
    return PrintTargetChar8;
  } else if constexpr (IsSameType<Pointee, GUID>::Value) {
    return PrintTargetGuid;
  } else if constexpr (IsSameType<Pointee, EFI_TIME>::Value) {
    return PrintTargetTime;
  } else if constexpr (IsSameType<Pointee, void>::Value) {
    return PrintTargetVoid;
  } else {
    return PrintTargetOther;
  }
}

template <typename T> struct AlwaysFalse { static constexpr bool Value = false; };

// One entry of a NULL-ended variadic list (packages, popup lines): an integer or nullptr given as
// the last argument is the NULL that ends the list, anything else converts to Pointer.
template <typename Pointer, typename T>
constexpr Pointer
NullEndedEntry (T Value)
{
  if constexpr (IntegerTraits<T>::IsInteger || IsSameType<T, decltype (nullptr)>::Value) {
    return nullptr;
  } else {
    return Value;
  }
}

}  // namespace PrintDetail

// The shape of an argument of type T: its kind, size, signedness or target, without a value.
// Anything but an integer, an enumeration or a pointer cannot be printed: a compile error.
template <typename T>
constexpr PRINT_ARG
PrintArgumentShape ()
{
  using Plain = typename PrintDetail::RemoveCv<T>::Type;
  if constexpr (__is_enum (Plain)) {
    return PrintArgumentShape<__underlying_type (Plain)> ();
  } else if constexpr (PrintDetail::IntegerTraits<Plain>::IsInteger) {
    return PRINT_ARG { 0, PrintArgInteger, (UINT8)sizeof (Plain), 0, PrintDetail::IntegerTraits<Plain>::Signed };
  } else if constexpr (PrintDetail::IsSameType<Plain, decltype (nullptr)>::Value) {
    return PRINT_ARG { 0, PrintArgPointer, 8, PrintTargetNull, FALSE };
  } else if constexpr (PrintDetail::PointerTarget<Plain>::IsPointer) {
    return PRINT_ARG { 0, PrintArgPointer, 8,
                       PrintDetail::TargetOf<typename PrintDetail::PointerTarget<Plain>::Type> (), FALSE };
  } else {
    static_assert (PrintDetail::AlwaysFalse<T>::Value, "the format engine prints integers and pointers only");
    return PRINT_ARG {};
  }
}

// The record of one argument: its shape and its value.
template <typename T>
inline PRINT_ARG
PrintArgument (T Argument)
{
  using Plain        = typename PrintDetail::RemoveCv<T>::Type;
  PRINT_ARG Record   = PrintArgumentShape<Plain> ();
  if constexpr (__is_enum (Plain)) {
    Record.Value = Record.Signed ? (UINT64)(INT64)Argument : (UINT64)Argument;
  } else if constexpr (PrintDetail::IntegerTraits<Plain>::IsInteger) {
    Record.Value = Record.Signed ? (UINT64)(INT64)Argument : (UINT64)Argument;
  } else if constexpr (PrintDetail::PointerTarget<Plain>::IsPointer) {
    Record.Value = (UINT64)(UINTN)Argument;
  }
  return Record;
}

// A list of argument records, ended by a record of kind PrintArgNone; converts to PRINT_ARGS for
// the length of the full expression that created it.
template <UINTN Count>
struct PRINT_ARG_ARRAY {
  PRINT_ARG List[Count + 1];
  operator PRINT_ARGS () const { return PRINT_ARGS { List, Count }; }
};

template <typename... Args>
inline PRINT_ARG_ARRAY<sizeof...(Args)>
PrintArguments (Args... Arguments)
{
  return PRINT_ARG_ARRAY<sizeof...(Args)> { { PrintArgument (Arguments)..., PRINT_ARG {} } };
}

// ---- The parser shared by the engine and the compile-time check ------------------------------

namespace PrintDetail {

// The engine's flag word: the three caller bits and the parse state of one conversion.
enum : UINTN {
  LeftJustify      = 0x0001,
  PrefixSign       = 0x0002,
  PrefixBlank      = 0x0004,
  CommaType        = 0x0008,
  LongType         = 0x0010,
  PrefixZero       = 0x0020,
  OutputUnicode    = 0x0040,
  RadixHex         = 0x0080,
  FormatUnicode    = 0x0100,
  PadToWidth       = 0x0200,
  ArgumentUnicode  = 0x0400,
  PrecisionGiven   = 0x0800,
  ArgumentReverse  = 0x1000,
  CountOnly        = 0x2000,
  UnsignedType     = 0x4000,
  CallerFlags      = OutputUnicode | FormatUnicode | CountOnly,
};

// One conversion after its '%': flags, width and precision, and the character that selects it.
struct CONVERSION {
  UINTN   Flags;
  UINTN   Width;
  UINTN   Precision;
  UINT32  Character;   // 0 when the format ended inside the conversion
  UINTN   End;         // index of Character (of the NUL when 0)
};

// Widths and precisions are capped at the string length limit: no text can be longer, and a
// count-only pass over a hostile format cannot overflow its caller's size arithmetic.
constexpr UINTN
CapLength (UINTN Value)
{
  return Value > kMaxStringLength ? kMaxStringLength : Value;
}

// Read (Index) gives the format character at Index; TakeUintn () the next UINTN argument (for '*').
template <typename ReadChar, typename TakeUintn>
constexpr CONVERSION
ParseConversion (ReadChar Read, UINTN Index, TakeUintn Take)
{
  CONVERSION Conversion = { 0, 0, 1, 0, Index };
  for (;; Index++) {
    UINT32 Character = Read (Index);
    switch (Character) {
      case '.':
        Conversion.Flags    |= PrecisionGiven;
        Conversion.Precision = 0;
        break;
      case '-':
        Conversion.Flags |= LeftJustify;
        break;
      case '+':
        Conversion.Flags |= PrefixSign;
        break;
      case ' ':
        Conversion.Flags |= PrefixBlank;
        break;
      case ',':
        Conversion.Flags |= CommaType;
        break;
      case 'l':
      case 'L':
        Conversion.Flags |= LongType;
        break;
      case '*': {
        UINTN Value = CapLength (Take ());
        if ((Conversion.Flags & PrecisionGiven) != 0) {
          Conversion.Precision = Value;
        } else {
          Conversion.Width  = Value;
          Conversion.Flags |= PadToWidth;
        }
        break;
      }
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        if (Character == '0' && (Conversion.Flags & PrecisionGiven) == 0) {
          Conversion.Flags |= PrefixZero;
        }
        UINTN Value = 0;
        for (; Read (Index) >= '0' && Read (Index) <= '9'; Index++) {
          Value = CapLength (Value * 10 + (Read (Index) - '0'));
        }
        Index--;
        if ((Conversion.Flags & PrecisionGiven) != 0) {
          Conversion.Precision = Value;
        } else {
          Conversion.Width  = Value;
          Conversion.Flags |= PadToWidth;
        }
        break;
      }
      default:
        Conversion.Character = Character;
        Conversion.End       = Index;
        return Conversion;
    }
  }
}

// ---- Compile-time check ----------------------------------------------------------------------

// What a conversion takes.
enum NEED : UINT8 {
  NeedInteger32,
  NeedInteger64,
  NeedPointer,
  NeedUnicodeString,
  NeedAsciiString,
  NeedGuid,
  NeedTime,
  NeedCharacter,
  NeedStatus,
};

constexpr bool
ConversionTakesArgument (UINT32 Character, UINTN Flags, NEED *Need)
{
  bool Long = (Flags & LongType) != 0;
  switch (Character) {
    case 'd': case 'u': case 'x': case 'X':
      *Need = Long ? NeedInteger64 : NeedInteger32;
      return true;
    case 'p': *Need = NeedPointer; return true;
    case 's': case 'S': *Need = NeedUnicodeString; return true;
    case 'a': *Need = NeedAsciiString; return true;
    case 'c': *Need = NeedCharacter; return true;
    case 'g': *Need = NeedGuid; return true;
    case 't': *Need = NeedTime; return true;
    case 'r': *Need = NeedStatus; return true;
    default: return false;
  }
}

// Reached only in a constant evaluation, where calling them is the compile error that names the
// fault; they are never defined.
void FormatError_MoreConversionsThanArguments ();
void FormatError_MoreArgumentsThanConversions ();
void FormatError_StarTakesA64BitInteger ();
void FormatError_dux_WithoutL_TakeAnIntegerOfAtMost32Bits ();
void FormatError_dux_WithL_TakeA64BitInteger ();
void FormatError_PercentPTakesAPointer ();
void FormatError_PercentSTakesACHAR16String ();
void FormatError_PercentATakesACHAR8String ();
void FormatError_PercentCTakesAnInteger ();
void FormatError_PercentGTakesAGuidPointer ();
void FormatError_PercentTTakesAnEfiTimePointer ();
void FormatError_PercentRTakesA64BitEfiStatus ();

consteval void
CheckArgument (NEED Need, const PRINT_ARG &Argument)
{
  bool Integer = Argument.Kind == PrintArgInteger;
  bool Pointer = Argument.Kind == PrintArgPointer;
  bool Null    = Pointer && Argument.Target == PrintTargetNull;
  bool Void    = Pointer && (Argument.Target == PrintTargetVoid || Null);
  switch (Need) {
    case NeedInteger32:
      if (!Integer || Argument.Size > 4) {
        FormatError_dux_WithoutL_TakeAnIntegerOfAtMost32Bits ();
      }
      break;
    case NeedInteger64:
      if (!Integer || Argument.Size != 8) {
        FormatError_dux_WithL_TakeA64BitInteger ();
      }
      break;
    case NeedStatus:
      if (!Integer || Argument.Size != 8) {
        FormatError_PercentRTakesA64BitEfiStatus ();
      }
      break;
    case NeedPointer:
      if (!Pointer) {
        FormatError_PercentPTakesAPointer ();
      }
      break;
    case NeedUnicodeString:
      if (!Null && !(Pointer && Argument.Target == PrintTargetChar16)) {
        FormatError_PercentSTakesACHAR16String ();
      }
      break;
    case NeedAsciiString:
      if (!Null && !(Pointer && Argument.Target == PrintTargetChar8)) {
        FormatError_PercentATakesACHAR8String ();
      }
      break;
    case NeedCharacter:
      if (!Integer) {
        FormatError_PercentCTakesAnInteger ();
      }
      break;
    case NeedGuid:
      if (!Void && !(Pointer && Argument.Target == PrintTargetGuid)) {
        FormatError_PercentGTakesAGuidPointer ();
      }
      break;
    case NeedTime:
      if (!Void && !(Pointer && Argument.Target == PrintTargetTime)) {
        FormatError_PercentTTakesAnEfiTimePointer ();
      }
      break;
  }
}

template <typename CharT>
consteval void
CheckFormat (const CharT *Format, UINTN Length, const PRINT_ARG *Arguments, UINTN Count)
{
  UINTN Next = 0;
  auto  Read = [Format, Length] (UINTN Index) -> UINT32 {
    return Index < Length ? (UINT32)Format[Index] : 0;
  };
  for (UINTN Index = 0; Read (Index) != 0; Index++) {
    if (Read (Index) != '%') {
      continue;
    }
    auto Take = [&Next, Arguments, Count] () -> UINTN {
      if (Next >= Count) {
        FormatError_MoreConversionsThanArguments ();
      } else if (Arguments[Next].Kind != PrintArgInteger || Arguments[Next].Size != 8) {
        FormatError_StarTakesA64BitInteger ();
      }
      Next++;
      return 0;
    };
    CONVERSION Conversion = ParseConversion (Read, Index + 1, Take);
    if (Conversion.Character == 0) {
      break;
    }
    Index = Conversion.End;
    NEED Need = NeedInteger32;
    if (ConversionTakesArgument (Conversion.Character, Conversion.Flags, &Need)) {
      if (Next >= Count) {
        FormatError_MoreConversionsThanArguments ();
      }
      CheckArgument (Need, Arguments[Next]);
      Next++;
    }
  }
  if (Next != Count) {
    FormatError_MoreArgumentsThanConversions ();
  }
}

template <typename A, typename CharT>
constexpr bool IsLiteralFormat =
  ArrayOf<typename RemoveReference<A>::Type>::IsArray &&
  IsSameType<typename ArrayOf<typename RemoveReference<A>::Type>::Element, const CharT>::Value;

template <typename P, typename CharT>
constexpr bool IsRuntimeFormat =
  IsSameType<typename RemoveCv<typename RemoveReference<P>::Type>::Type, CharT *>::Value ||
  IsSameType<typename RemoveCv<typename RemoveReference<P>::Type>::Type, const CharT *>::Value ||
  IsSameType<typename RemoveCv<typename RemoveReference<P>::Type>::Type, decltype (nullptr)>::Value ||
  (ArrayOf<typename RemoveReference<P>::Type>::IsArray &&
   IsSameType<typename ArrayOf<typename RemoveReference<P>::Type>::Element, CharT>::Value);

}  // namespace PrintDetail

// A format and the types of its arguments. A literal is checked at compile time; a pointer (a
// format made at run time) is taken as it is.
template <typename CharT, typename... Args>
struct BASIC_PRINT_FORMAT {
  const CharT *Text;

  template <typename A>
    requires PrintDetail::IsLiteralFormat<A, CharT>
  consteval BASIC_PRINT_FORMAT (A &&Literal) : Text (Literal)
  {
    constexpr PRINT_ARG Shapes[] = { PrintArgumentShape<Args> ()..., PRINT_ARG {} };
    PrintDetail::CheckFormat<CharT> (Literal, sizeof (Literal) / sizeof (CharT), Shapes, sizeof...(Args));
  }

  template <typename P>
    requires PrintDetail::IsRuntimeFormat<P, CharT>
  BASIC_PRINT_FORMAT (P &&Pointer) : Text (Pointer)
  {
  }
};

// The format parameter of a front end: Args are deduced from the arguments, never from the format.
template <typename... Args>
using UNICODE_FORMAT = BASIC_PRINT_FORMAT<CHAR16, typename PrintDetail::Identity<Args>::Type...>;
template <typename... Args>
using ASCII_FORMAT = BASIC_PRINT_FORMAT<CHAR8, typename PrintDetail::Identity<Args>::Type...>;

// Unicode collation 2 and the older collation protocol over one set of routines.
#include "devices/collation/Collation.h"

namespace hostfw {

namespace {

// A run of letters whose upper and lower forms lie a fixed distance apart: [First, Last] are the
// upper-case forms; Step 2 is an alternating run (upper even/odd, lower the next code).
struct CASE_RUN {
  CHAR16 First;
  CHAR16 Last;
  UINT16 Distance;   // Lower = Upper + Distance
  UINT16 Step;       // 1: every code of the run; 2: every other code
};

constexpr CASE_RUN mCaseRuns[] = {
  { 0x0041, 0x005A, 0x20, 1 },   // A-Z
  { 0x00C0, 0x00D6, 0x20, 1 },   // Latin-1 letters before the multiplication sign
  { 0x00D8, 0x00DE, 0x20, 1 },   // and after it
  { 0x0100, 0x012E, 1, 2 },      // Latin Extended-A pairs (the dotted and dotless I excluded)
  { 0x0132, 0x0136, 1, 2 },
  { 0x0139, 0x0147, 1, 2 },
  { 0x014A, 0x0176, 1, 2 },
  { 0x0179, 0x017D, 1, 2 },
  { 0x0391, 0x03A1, 0x20, 1 },   // Greek capitals (no capital of the final sigma at 0x03A2)
  { 0x03A3, 0x03AB, 0x20, 1 },
  { 0x0400, 0x040F, 0x50, 1 },   // Cyrillic
  { 0x0410, 0x042F, 0x20, 1 },
};

bool
RunHoldsUpper (const CASE_RUN &Run, CHAR16 Char)
{
  return Char >= Run.First && Char <= Run.Last && (Char - Run.First) % Run.Step == 0;
}

INTN EFIAPI
CollationStriColl (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1, CHAR16 *Str2)
{
  static CHAR16 Empty[] = u"";
  const CHAR16 *Left  = Str1 != nullptr ? Str1 : Empty;
  const CHAR16 *Right = Str2 != nullptr ? Str2 : Empty;
  while (*Left != 0 && CollationToUpper (*Left) == CollationToUpper (*Right)) {
    Left++;
    Right++;
  }
  return (INTN)CollationToUpper (*Left) - (INTN)CollationToUpper (*Right);
}

bool
SameIgnoringCase (CHAR16 Left, CHAR16 Right)
{
  return CollationToUpper (Left) == CollationToUpper (Right);
}

bool
InRangeIgnoringCase (CHAR16 Char, CHAR16 Low, CHAR16 High)
{
  CHAR16 Forms[] = { Char, CollationToUpper (Char), CollationToLower (Char) };
  for (CHAR16 Form : Forms) {
    if (Form >= Low && Form <= High) {
      return true;
    }
  }
  return false;
}

// Matches Char against the pattern element at Pattern (not '*'). On a match, *Length is the
// element's length in the pattern. A set without its closing ']' matches nothing.
bool
MatchElement (const CHAR16 *Pattern, CHAR16 Char, UINTN *Length)
{
  if (*Pattern == u'?') {
    *Length = 1;
    return true;
  }
  if (*Pattern != u'[') {
    *Length = 1;
    return SameIgnoringCase (*Pattern, Char);
  }
  bool Found = false;
  const CHAR16 *Cursor = Pattern + 1;
  while (*Cursor != u']') {
    if (*Cursor == 0) {
      return false;
    }
    CHAR16 Low = *Cursor;
    if (Cursor[1] == u'-' && Cursor[2] != u']' && Cursor[2] != 0) {
      Found = Found || InRangeIgnoringCase (Char, Low, Cursor[2]);
      Cursor += 3;
    } else {
      Found = Found || SameIgnoringCase (Low, Char);
      Cursor++;
    }
  }
  *Length = (UINTN)(Cursor + 1 - Pattern);
  return Found;
}

// Iterative: a failed element after a '*' retries with that star taking one more character, so
// time stays proportional to string length times pattern length.
BOOLEAN EFIAPI
CollationMetaiMatch (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern)
{
  if (String == nullptr || Pattern == nullptr) {
    return FALSE;
  }
  const CHAR16 *Str         = String;
  const CHAR16 *Pat         = Pattern;
  const CHAR16 *StarPattern = nullptr;
  const CHAR16 *StarString  = nullptr;
  for (;;) {
    if (*Pat == u'*') {
      while (*Pat == u'*') {
        Pat++;
      }
      StarPattern = Pat;
      StarString  = Str;
      continue;
    }
    if (*Str == 0) {
      return *Pat == 0 ? TRUE : FALSE;
    }
    UINTN Length = 0;
    if (*Pat != 0 && MatchElement (Pat, *Str, &Length)) {
      Pat += Length;
      Str++;
      continue;
    }
    if (StarPattern == nullptr) {
      return FALSE;
    }
    StarString++;
    Str = StarString;
    Pat = StarPattern;
  }
}

VOID EFIAPI
CollationStrLwr (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str)
{
  for (CHAR16 *Cursor = Str; Cursor != nullptr && *Cursor != 0; Cursor++) {
    *Cursor = CollationToLower (*Cursor);
  }
}

VOID EFIAPI
CollationStrUpr (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str)
{
  for (CHAR16 *Cursor = Str; Cursor != nullptr && *Cursor != 0; Cursor++) {
    *Cursor = CollationToUpper (*Cursor);
  }
}

// The OEM character set is taken as Latin-1: byte values are the code points.
VOID EFIAPI
CollationFatToStr (EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize, CHAR8 *Fat, CHAR16 *String)
{
  if (String == nullptr) {
    return;
  }
  UINTN Index = 0;
  for (; Fat != nullptr && Index < FatSize && Fat[Index] != 0; Index++) {
    String[Index] = (CHAR16)(UINT8)Fat[Index];
  }
  String[Index] = 0;
}

bool
IsFatCharacter (CHAR16 Char)
{
  if (Char >= 0x80) {
    return Char <= 0xFF;
  }
  if ((Char >= u'A' && Char <= u'Z') || (Char >= u'0' && Char <= u'9')) {
    return true;
  }
  for (const CHAR16 *Other = u"!#$%&'()-@^_`{}~"; *Other != 0; Other++) {
    if (*Other == Char) {
      return true;
    }
  }
  return false;
}

// Letters become capitals (short names have no case). Blanks and dots cannot be part of a name
// or extension field and are left out; that, like a replaced character, makes the result lossy.
BOOLEAN EFIAPI
CollationStrToFat (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, UINTN FatSize, CHAR8 *Fat)
{
  if (String == nullptr || Fat == nullptr) {
    return FALSE;
  }
  BOOLEAN Lossy = FALSE;
  UINTN   Out   = 0;
  for (const CHAR16 *Cursor = String; *Cursor != 0 && Out < FatSize; Cursor++) {
    if (*Cursor == u'.' || *Cursor == u' ') {
      Lossy = TRUE;
      continue;
    }
    CHAR16 Upper = CollationToUpper (*Cursor);
    if (IsFatCharacter (Upper)) {
      Fat[Out++] = (CHAR8)Upper;
    } else {
      Fat[Out++] = '_';
      Lossy      = TRUE;
    }
  }
  return Lossy;
}

CHAR8 mLanguages2[]      = "en;en-US";
CHAR8 mLanguagesIso639[] = "eng";

EFI_UNICODE_COLLATION_PROTOCOL mCollation2 = {
  CollationStriColl, CollationMetaiMatch, CollationStrLwr, CollationStrUpr,
  CollationFatToStr, CollationStrToFat,   mLanguages2,
};

EFI_UNICODE_COLLATION_PROTOCOL mCollationIso639 = {
  CollationStriColl, CollationMetaiMatch, CollationStrLwr, CollationStrUpr,
  CollationFatToStr, CollationStrToFat,   mLanguagesIso639,
};

}  // namespace

CHAR16
CollationToUpper (CHAR16 Char)
{
  if (Char == 0x00FF) {
    return 0x0178;
  }
  if (Char == 0x03C2) {   // final sigma
    return 0x03A3;
  }
  for (const CASE_RUN &Run : mCaseRuns) {
    if (Char >= Run.Distance && RunHoldsUpper (Run, (CHAR16)(Char - Run.Distance))) {
      return (CHAR16)(Char - Run.Distance);
    }
  }
  return Char;
}

CHAR16
CollationToLower (CHAR16 Char)
{
  if (Char == 0x0178) {
    return 0x00FF;
  }
  for (const CASE_RUN &Run : mCaseRuns) {
    if (RunHoldsUpper (Run, Char)) {
      return (CHAR16)(Char + Run.Distance);
    }
  }
  return Char;
}

EFI_UNICODE_COLLATION_PROTOCOL *
CollationProtocol2 ()
{
  return &mCollation2;
}

EFI_UNICODE_COLLATION_PROTOCOL *
CollationProtocolIso639 ()
{
  return &mCollationIso639;
}

}  // namespace hostfw

// EfiLibBestLanguage: the supported language that best matches a list of candidates.
#include <support/UefiLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

CHAR8 *
CopyTag (const CHAR8 *Tag, UINTN Length)
{
  CHAR8 *Copy = (CHAR8 *)AllocateZeroPool (Length + 1);
  if (Copy != NULL) {
    CopyMem (Copy, Tag, Length);
  }
  return Copy;
}

// ISO 639-2: packed 3-letter codes; only whole codes are compared, so a list whose length is no
// multiple of 3 is never read past its end.
const CHAR8 *
FindIso639 (const CHAR8 *Supported, const CHAR8 *Language, UINTN CompareLength)
{
  for (const CHAR8 *Code = Supported; Code[0] != 0 && Code[1] != 0 && Code[2] != 0; Code += 3) {
    if (AsciiStrnCmp (Code, Language, CompareLength) == 0) {
      return Code;
    }
  }
  return NULL;
}

// RFC 4646: the first tag at least CompareLength long whose start equals the candidate's.
const CHAR8 *
FindRfc4646 (const CHAR8 *Supported, const CHAR8 *Language, UINTN CompareLength, UINTN *TagLength)
{
  for (const CHAR8 *Tag = Supported; *Tag != 0;) {
    if (*Tag == ';') {
      Tag++;
      continue;
    }
    UINTN Length = 0;
    while (Tag[Length] != 0 && Tag[Length] != ';') {
      Length++;
    }
    if (Length >= CompareLength && AsciiStrnCmp (Tag, Language, CompareLength) == 0) {
      *TagLength = Length;
      return Tag;
    }
    Tag += Length;
  }
  return NULL;
}

}  // namespace

CHAR8 *
EfiLibBestLanguageList (const CHAR8 *SupportedLanguages, UINTN Iso639Language, const CHAR8 *const *Candidates,
                        UINTN CandidateCount)
{
  ASSERT_RETURN (SupportedLanguages != NULL, NULL);
  for (UINTN Index = 0; Index < CandidateCount && Candidates[Index] != NULL; Index++) {
    const CHAR8 *Language = Candidates[Index];
    // An empty candidate (or one cut down to nothing) would match the first supported language
    // and hide the candidates after it: it is skipped.
    if (Iso639Language != 0) {
      UINTN CompareLength = AsciiStrnLenS (Language, 4);
      CompareLength       = MIN (CompareLength, 3);
      if (CompareLength == 0) {
        continue;
      }
      const CHAR8 *Code = FindIso639 (SupportedLanguages, Language, CompareLength);
      if (Code != NULL) {
        return CopyTag (Code, 3);
      }
      continue;
    }

    UINTN CompareLength = 0;
    while (Language[CompareLength] != 0 && Language[CompareLength] != ';') {
      CompareLength++;
    }
    while (CompareLength > 0) {
      UINTN        TagLength = 0;
      const CHAR8 *Tag       = FindRfc4646 (SupportedLanguages, Language, CompareLength, &TagLength);
      if (Tag != NULL) {
        return CopyTag (Tag, TagLength);
      }
      do {
        CompareLength--;
      } while (CompareLength > 0 && Language[CompareLength] != '-');
    }
  }
  return NULL;
}

// The languages of a package list, strings fetched in the best language and stored in every
// language.
#include <hii/HiiLib.h>

#include <Guid/GlobalVariable.h>

#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

// Keyword-namespace languages of the configuration language: they hold no display strings.
constexpr CHAR8 kKeywordLanguagePrefix[] = "x-UEFI";

BOOLEAN
IsKeywordLanguage (const CHAR8 *Language)
{
  return AsciiStrnCmp (Language, kKeywordLanguagePrefix, sizeof (kKeywordLanguagePrefix) - 1) == 0;
}

// "PlatformLang" as a NUL-terminated string (the variable need not hold the NUL); NULL when it
// is absent.
CHAR8 *
ReadPlatformLanguage ()
{
  VOID      *Value  = NULL;
  UINTN      Size   = 0;
  EFI_STATUS Status = EfiLibGetVariableAlloc (u"PlatformLang", &gEfiGlobalVariableGuid, &Value, &Size);
  if (EFI_ERROR (Status) || Value == NULL) {
    return NULL;
  }
  CHAR8 *Language = static_cast<CHAR8 *> (AllocateZeroPool (Size + 1));
  if (Language != NULL) {
    CopyMem (Language, Value, Size);
  }
  FreePool (Value);
  return Language;
}

// String StringId in exactly Language, in new pool memory; NULL when it cannot be had.
EFI_STRING
GetStringIn (EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language)
{
  CHAR16     Probe  = 0;
  UINTN      Size   = 0;
  EFI_STATUS Status = gHiiString->GetString (gHiiString, Language, HiiHandle, StringId, &Probe, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // One more character than the database asked for: the copy ends in a NUL whatever it wrote.
  EFI_STRING String = static_cast<EFI_STRING> (AllocateZeroPool (Size + sizeof (CHAR16)));
  if (String == NULL) {
    return NULL;
  }
  Status = gHiiString->GetString (gHiiString, Language, HiiHandle, StringId, String, &Size, NULL);
  if (EFI_ERROR (Status)) {
    FreePool (String);
    return NULL;
  }
  return String;
}

// The languages of a ';'-separated list, cut in place: Next returns each in turn, then NULL.
class LANGUAGE_WALK {
public:
  explicit LANGUAGE_WALK (CHAR8 *List) : mNext (List) {}
  CHAR8 *Next ()
  {
    while (mNext != NULL && *mNext == ';') {
      mNext++;
    }
    if (mNext == NULL || *mNext == 0) {
      return NULL;
    }
    CHAR8 *Language = mNext;
    while (*mNext != 0 && *mNext != ';') {
      mNext++;
    }
    if (*mNext == ';') {
      *mNext++ = 0;
    }
    return Language;
  }

private:
  CHAR8 *mNext;
};

// The text a language held before it was replaced, to put back when a later language fails.
struct SAVED_TEXT {
  CHAR8      *Language;
  EFI_STRING  Text;
};

}  // namespace

CHAR8 *
HiiListLanguages (EFI_HII_HANDLE HiiHandle)
{
  ASSERT (HiiHandle != NULL);
  if (HiiHandle == NULL || !HiiLibReady ()) {
    return NULL;
  }
  CHAR8      Probe  = 0;
  UINTN      Size   = 0;
  EFI_STATUS Status = gHiiString->GetLanguages (gHiiString, HiiHandle, &Probe, &Size);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  CHAR8 *Languages = static_cast<CHAR8 *> (AllocateZeroPool (Size + 1));
  if (Languages == NULL) {
    return NULL;
  }
  Status = gHiiString->GetLanguages (gHiiString, HiiHandle, Languages, &Size);
  if (EFI_ERROR (Status)) {
    FreePool (Languages);
    return NULL;
  }
  return Languages;
}

CHAR8 *
HiiBestLanguage (EFI_HII_HANDLE HiiHandle, const CHAR8 *Language)
{
  ASSERT_RETURN (HiiHandle != NULL, NULL);
  CHAR8 *Supported = HiiListLanguages (HiiHandle);
  if (Supported == NULL) {
    return NULL;
  }
  POOL_OWNER  FreeSupported (Supported);

  CHAR8 *PlatformLanguage = ReadPlatformLanguage ();
  POOL_OWNER  FreePlatformLanguage (PlatformLanguage);

  const CHAR8 *Candidates[] = {
    Language != NULL ? Language : "",
    PlatformLanguage != NULL ? PlatformLanguage : "",
    Supported,
  };
  return EfiLibBestLanguageList (Supported, FALSE, Candidates, ARRAY_SIZE (Candidates));
}

EFI_STRING
HiiFetchStringIn (EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language)
{
  ASSERT_RETURN (HiiHandle != NULL, NULL);
  ASSERT_RETURN (StringId != 0, NULL);
  ASSERT_RETURN (Language != NULL, NULL);
  if (!HiiLibReady ()) {
    return NULL;
  }
  return GetStringIn (HiiHandle, StringId, Language);
}

EFI_STRING
HiiFetchString (EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language)
{
  ASSERT_RETURN (HiiHandle != NULL, NULL);
  ASSERT_RETURN (StringId != 0, NULL);
  CHAR8 *Best = HiiBestLanguage (HiiHandle, Language);
  if (Best == NULL) {
    return NULL;
  }
  EFI_STRING String = GetStringIn (HiiHandle, StringId, Best);
  FreePool (Best);
  return String;
}

EFI_STRING_ID
HiiStoreString (EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *String, const CHAR8 *Languages)
{
  ASSERT_RETURN (HiiHandle != NULL, 0);
  ASSERT_RETURN (String != NULL, 0);
  // A given list names the languages exactly, keyword ones included.
  CHAR8 *List = Languages != NULL ? static_cast<CHAR8 *> (AllocateCopyPool (AsciiStrSize (Languages), Languages))
                                  : HiiListLanguages (HiiHandle);
  if (List == NULL || !HiiLibReady ()) {
    FreePool (List);
    return 0;
  }
  POOL_OWNER  FreeList (List);

  // At most one saved text per language of the list.
  UINTN LanguageCount = 1;
  for (const CHAR8 *Character = List; *Character != 0; Character++) {
    LanguageCount += *Character == ';' ? 1 : 0;
  }
  SAVED_TEXT *Saved = static_cast<SAVED_TEXT *> (AllocateZeroPool (LanguageCount * sizeof (SAVED_TEXT)));
  if (Saved == NULL) {
    return 0;
  }
  UINTN SavedCount = 0;
  SCOPE_GUARD FreeSaved ([Saved, &SavedCount] {
    for (UINTN Index = 0; Index < SavedCount; Index++) {
      FreePool (Saved[Index].Text);
    }
    FreePool (Saved);
  });

  BOOLEAN        Created  = StringId == 0;
  EFI_STRING_ID  Id       = StringId;
  EFI_STATUS     Status   = EFI_INVALID_PARAMETER;
  const CHAR8   *Failed   = NULL;
  LANGUAGE_WALK  Walk (List);
  for (CHAR8 *Language = Walk.Next (); Language != NULL; Language = Walk.Next ()) {
    if (Languages == NULL && IsKeywordLanguage (Language)) {
      continue;
    }
    if (Id == 0) {
      Status = gHiiString->NewString (gHiiString, HiiHandle, &Id, Language, NULL, String, NULL);
    } else {
      EFI_STRING Before = Created ? NULL : GetStringIn (HiiHandle, Id, Language);
      Status            = gHiiString->SetString (gHiiString, HiiHandle, Id, Language, String, NULL);
      if (!EFI_ERROR (Status) && Before != NULL) {
        Saved[SavedCount++] = { Language, Before };
      } else {
        FreePool (Before);
      }
    }
    if (EFI_ERROR (Status)) {
      Failed = Language;
      break;
    }
  }
  if (!EFI_ERROR (Status)) {
    return Id;
  }
  if (Failed == NULL) {
    return 0;   // no language to store in
  }

  // Nothing stays half stored without a word: replaced texts are put back; a new string, which
  // cannot be removed again, is reported.
  BOOLEAN Restored = TRUE;
  for (UINTN Index = 0; Index < SavedCount; Index++) {
    if (EFI_ERROR (gHiiString->SetString (gHiiString, HiiHandle, Id, Saved[Index].Language, Saved[Index].Text, NULL))) {
      DEBUG ((DEBUG_ERROR, "HiiStoreString: string %d keeps its new text in %a\n", (int)Id, Saved[Index].Language));
      Restored = FALSE;
    }
  }
  if (Created && Id != 0) {
    DEBUG ((DEBUG_ERROR, "HiiStoreString: new string %d stored only in the languages before %a (%r)\n", (int)Id,
            Failed, Status));
  } else if (!Created && SavedCount != 0 && Restored) {
    DEBUG ((DEBUG_WARN, "HiiStoreString: string %d not stored in %a (%r); its earlier text is back\n", (int)Id,
            Failed, Status));
  }
  return 0;
}

// Unicode collation protocols (UEFI specification 19.1): case-insensitive comparison, wildcard
// matching, case conversion and FAT file-name conversion. The older protocol has the same layout
// and names its languages in ISO 639-2 ("eng"); the second form uses RFC 4646 codes ("en").
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gEfiUnicodeCollationProtocolGuid = { 0x1D85CD7F, 0xF43D, 0x11D2, { 0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } };
inline EFI_GUID gEfiUnicodeCollation2ProtocolGuid = { 0xA4C751FC, 0x23AE, 0x4C3E, { 0x92, 0xE9, 0x49, 0x64, 0xCF, 0x63, 0xF3, 0x49 } };

struct EFI_UNICODE_COLLATION_PROTOCOL;

// < 0, 0 or > 0 as Str1 sorts before, equal to or after Str2, ignoring case.
typedef INTN (EFIAPI *EFI_UNICODE_COLLATION_STRICOLL) (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str1,
                                                       CHAR16 *Str2);
// TRUE when String matches Pattern: '*' any run, '?' one character, "[...]" one of a set with
// ranges such as "a-z"; everything else compares ignoring case.
typedef BOOLEAN (EFIAPI *EFI_UNICODE_COLLATION_METAIMATCH) (EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                            CHAR16 *String, CHAR16 *Pattern);
typedef VOID (EFIAPI *EFI_UNICODE_COLLATION_STRLWR) (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
typedef VOID (EFIAPI *EFI_UNICODE_COLLATION_STRUPR) (EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *Str);
// FatSize 8-bit OEM characters (or up to a NUL) to a NUL-terminated string.
typedef VOID (EFIAPI *EFI_UNICODE_COLLATION_FATTOSTR) (EFI_UNICODE_COLLATION_PROTOCOL *This, UINTN FatSize,
                                                       CHAR8 *Fat, CHAR16 *String);
// A string to at most FatSize legal FAT characters; TRUE when any character had to be replaced.
typedef BOOLEAN (EFIAPI *EFI_UNICODE_COLLATION_STRTOFAT) (EFI_UNICODE_COLLATION_PROTOCOL *This,
                                                          CHAR16 *String, UINTN FatSize, CHAR8 *Fat);

struct EFI_UNICODE_COLLATION_PROTOCOL {
  EFI_UNICODE_COLLATION_STRICOLL    StriColl;
  EFI_UNICODE_COLLATION_METAIMATCH  MetaiMatch;
  EFI_UNICODE_COLLATION_STRLWR      StrLwr;
  EFI_UNICODE_COLLATION_STRUPR      StrUpr;
  EFI_UNICODE_COLLATION_FATTOSTR    FatToStr;
  EFI_UNICODE_COLLATION_STRTOFAT    StrToFat;
  CHAR8                            *SupportedLanguages;   // "eng" or "en;en-US"-style list
};

typedef EFI_UNICODE_COLLATION_PROTOCOL EFI_UNICODE_COLLATION2_PROTOCOL;

static_assert (offsetof (EFI_UNICODE_COLLATION_PROTOCOL, SupportedLanguages) == 6 * sizeof (VOID *));

// HII string protocol (UEFI specification 34.3): the strings of the string packages of a
// package list, by id and language.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/HiiFont.h>

inline EFI_GUID gEfiHiiStringProtocolGuid = { 0x0FD96974, 0x23AA, 0x4CDC, { 0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A } };

struct EFI_HII_STRING_PROTOCOL;

// Adds String in Language as a new string; *StringId receives its id (the same id in every
// language of the list). LanguageName names the language for a string package created here.
typedef EFI_STATUS (EFIAPI *EFI_HII_NEW_STRING) (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                 EFI_STRING_ID *StringId, const CHAR8 *Language,
                                                 const CHAR16 *LanguageName, const CHAR16 *String,
                                                 const EFI_FONT_INFO *StringFontInfo);
// *StringSize is in bytes, the NUL included: EFI_BUFFER_TOO_SMALL with the size needed.
// EFI_INVALID_LANGUAGE when the list has no string package of Language (matched exactly),
// EFI_NOT_FOUND when the id has no string there.
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_STRING) (const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                                 EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                                 EFI_STRING String, UINTN *StringSize,
                                                 EFI_FONT_INFO **StringFontInfo);
typedef EFI_STATUS (EFIAPI *EFI_HII_SET_STRING) (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                 EFI_STRING_ID StringId, const CHAR8 *Language,
                                                 const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo);
// The ';'-separated languages of the list's string packages, NUL-terminated ASCII;
// *LanguagesSize in bytes (EFI_BUFFER_TOO_SMALL with the size needed).
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_LANGUAGES) (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                                    CHAR8 *Languages, UINTN *LanguagesSize);
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_2ND_LANGUAGES) (const EFI_HII_STRING_PROTOCOL *This,
                                                        EFI_HII_HANDLE PackageList, const CHAR8 *PrimaryLanguage,
                                                        CHAR8 *SecondaryLanguages, UINTN *SecondaryLanguagesSize);

struct EFI_HII_STRING_PROTOCOL {
  EFI_HII_NEW_STRING         NewString;
  EFI_HII_GET_STRING         GetString;
  EFI_HII_SET_STRING         SetString;
  EFI_HII_GET_LANGUAGES      GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES  GetSecondaryLanguages;
};

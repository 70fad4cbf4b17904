// UEFI utility routines over the image's system table: best-language choice, variables read into
// pool memory, configuration tables, formatted string building and console printing, and the
// debug file name of a loaded image, drivers' English names.
#pragma once

#include <Uefi.h>
#include <Protocol/ComponentName.h>

#include <support/print/PrintFormatCheck.h>

// ---- Best language ---------------------------------------------------------------------------

// A pool copy of the entry of SupportedLanguages that best matches the first candidate that
// matches at all, or NULL. Iso639Language non-zero: SupportedLanguages is a run of packed 3-letter
// ISO 639-2 codes ("engfra") and a candidate's first 3 characters are compared; zero: a
// ';'-separated RFC 4646 list ("en-US;fr-FR"), a candidate matches any tag it is a prefix of, and
// a candidate that matches none is cut at its last '-' and tried again (en-GB-x, en-GB, en).
// Empty candidates are skipped. The caller frees the result.
CHAR8 *EfiLibBestLanguageList (const CHAR8 *SupportedLanguages, UINTN Iso639Language,
                               const CHAR8 *const *Candidates, UINTN CandidateCount);

namespace UefiLibDetail {

template <typename T>
inline const CHAR8 *
BestLanguageCandidate (T Language)
{
  if constexpr (PrintDetail::IntegerTraits<T>::IsInteger) {
    return NULL;   // the NULL that ends the list
  } else {
    return Language;
  }
}

}  // namespace UefiLibDetail

// EfiLibBestLanguage (Supported, Iso639, Candidate1, Candidate2, ..., NULL): the candidates are
// ASCII strings, the list ends at the first NULL (or with the arguments).
template <typename... Candidates>
inline CHAR8 *
EfiLibBestLanguage (const CHAR8 *SupportedLanguages, UINTN Iso639Language, Candidates... Languages)
{
  const CHAR8 *List[] = { UefiLibDetail::BestLanguageCandidate (Languages)..., NULL };
  return EfiLibBestLanguageList (SupportedLanguages, Iso639Language, List, sizeof...(Languages));
}

// ---- Variables and configuration tables ------------------------------------------------------

// Reads a variable into new pool memory (*Value, freed by the caller) and its size (*Size, when
// given). A missing variable gives EFI_NOT_FOUND with *Value NULL and *Size 0.
EFI_STATUS EfiLibGetVariableAlloc (const CHAR16 *Name, const EFI_GUID *VendorGuid, VOID **Value, UINTN *Size);

// "PlatformLang" as a NUL-terminated pool copy (the variable's bytes need not end in one), or
// NULL when it is missing.
CHAR8 *EfiLibGetPlatformLanguage ();

// The handles that carry Protocol (every handle when Protocol is NULL) as a NULL-terminated pool
// array, or NULL when there is none or no memory.
EFI_HANDLE *EfiLibLocateHandles (const EFI_GUID *Protocol);

// The first configuration table with TableGuid, or EFI_NOT_FOUND with *Table NULL.
EFI_STATUS EfiLibGetConfigurationTable (const EFI_GUID *TableGuid, VOID **Table);

// ---- Formatted strings and the console -------------------------------------------------------

// A new pool string: String (NULL for none) followed by the formatted text. String is neither
// freed nor changed. NULL only when memory runs out.
CHAR16 *EfiLibCatFormatV (const CHAR16 *String, const CHAR16 *Format, VA_LIST Marker);
CHAR16 *EfiLibCatFormatArgs (const CHAR16 *String, const CHAR16 *Format, const PRINT_ARGS &Arguments);

template <typename... Args>
inline CHAR16 *
EfiLibCatFormat (const CHAR16 *String, UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  return EfiLibCatFormatArgs (String, Format.Text, PrintArguments (Arguments...));
}

// Size of EfiLibPrint's pool buffer in bytes: at most 320 characters and the NUL.
constexpr UINTN EFI_LIB_PRINT_BUFFER_SIZE = 642;

// Formats (at most 320 characters; longer text is cut) and writes the text with the console
// output's OutputString. Returns the characters formatted; 0 when nothing was formatted or
// OutputString failed.
UINTN EfiLibPrintV (const CHAR16 *Format, VA_LIST Marker);
UINTN EfiLibPrintArgs (const CHAR16 *Format, const PRINT_ARGS &Arguments);

template <typename... Args>
inline UINTN
EfiLibPrint (UNICODE_FORMAT<Args...> Format, Args... Arguments)
{
  return EfiLibPrintArgs (Format.Text, PrintArguments (Arguments...));
}

// ---- Images ----------------------------------------------------------------------------------

// The ASCII debug file name recorded in the CodeView entry of a loaded PE32, PE32+ or TE image,
// pointing into the image; NULL when it has none.
CHAR8 *PeCoffDebugFileName (const VOID *Pe32Data);

// The file name GUID of a firmware-volume file node (type 4, sub-type 6), or NULL for any other
// node.
EFI_GUID *EfiLibFvFileNodeNameGuid (const EFI_DEVICE_PATH_PROTOCOL *FvDevicePathNode);

// ---- Driver names ----------------------------------------------------------------------------

// A driver's English name through both component name protocols ("en" for version 2, "eng" for
// version 1; no controller names). Made by EnglishDriverName, installed as Name2 and Name on the
// driver binding's handle.
struct ENGLISH_DRIVER_NAME {
  EFI_COMPONENT_NAME2_PROTOCOL  Name2;
  EFI_COMPONENT_NAME_PROTOCOL   Name;
  const CHAR16                 *Text;
};

EFI_STATUS EFIAPI EnglishDriverNameGet2 (EFI_COMPONENT_NAME2_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);
EFI_STATUS EFIAPI EnglishDriverNameGet1 (EFI_COMPONENT_NAME_PROTOCOL *This, CHAR8 *Language, CHAR16 **DriverName);
EFI_STATUS EFIAPI EnglishDriverNoControllerName (EFI_COMPONENT_NAME2_PROTOCOL *This, EFI_HANDLE Controller,
                                                 EFI_HANDLE Child, CHAR8 *Language, CHAR16 **ControllerName);

// Constant: a global made with it needs no constructor.
constexpr ENGLISH_DRIVER_NAME
EnglishDriverName (const CHAR16 *Text)
{
  return { { EnglishDriverNameGet2, EnglishDriverNoControllerName, const_cast<CHAR8 *> ("en") },
           { EnglishDriverNameGet1, EnglishDriverNoControllerName, const_cast<CHAR8 *> ("eng") }, Text };
}

// Installs both component name protocols of Names on *Handle (a new handle when NULL).
EFI_STATUS EnglishDriverNameInstall (EFI_HANDLE *Handle, ENGLISH_DRIVER_NAME *Names);

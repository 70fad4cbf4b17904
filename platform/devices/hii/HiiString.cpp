// The HII string protocol over the string packages of a package list. A language names a string
// package by its primary language, matched exactly. String ids are shared by the languages of a
// list: a new id is one past the highest id of any of its string packages, so it is reserved in
// every language, and SetString may give it a text in another language later.
#include "devices/hii/HiiInternal.h"

namespace hostfw::hii {

namespace {

// The system font as GetString and GetFontInfo describe it.
constexpr UINT16 kSystemFontSize = EFI_GLYPH_HEIGHT;

// A string package of a list and its parsed blocks (valid until the package is replaced).
struct STRING_PACKAGE_REF {
  PACKAGE              *Package;
  const STRING_PACKAGE *View;
};

std::vector<STRING_PACKAGE_REF>
StringPackages (PACKAGE_LIST &List)
{
  std::vector<STRING_PACKAGE_REF> Result;
  for (PACKAGE &Package : List.Packages) {
    if (const STRING_PACKAGE *View = Package.Strings ()) {
      Result.push_back ({ &Package, View });
    }
  }
  return Result;
}

STRING_PACKAGE_REF *
FindLanguage (std::vector<STRING_PACKAGE_REF> &Packages, std::string_view Language)
{
  for (STRING_PACKAGE_REF &Ref : Packages) {
    if (Ref.View->Primary == Language) {
      return &Ref;
    }
  }
  return nullptr;
}

UINT32
HighestId (const std::vector<STRING_PACKAGE_REF> &Packages)
{
  UINT32 Highest = 0;
  for (const STRING_PACKAGE_REF &Ref : Packages) {
    Highest = std::max (Highest, Ref.View->LastId);
  }
  return Highest;
}

// A pool copy of the font of FontId in the package (the system font for -1 or an unknown id).
EFI_FONT_INFO *
PoolFontInfo (const STRING_PACKAGE &Package, int FontId)
{
  STRING_FONT Font{ 0, kSystemFontSize, EFI_HII_FONT_STYLE_NORMAL, u"" };
  for (const STRING_FONT &Entry : Package.Fonts) {
    if (Entry.FontId == FontId) {
      Font = Entry;
    }
  }
  auto *Info = static_cast<EFI_FONT_INFO *> (PoolAllocate (sizeof (EFI_FONT_INFO) + Font.FontName.size () * sizeof (CHAR16)));
  if (Info == nullptr) {
    return nullptr;
  }
  Info->FontStyle = Font.FontStyle;
  Info->FontSize  = Font.FontSize;
  std::memcpy (Info->FontName, Font.FontName.c_str (), (Font.FontName.size () + 1) * sizeof (CHAR16));
  return Info;
}

// Copies Text (NUL-terminated) to Buffer when *Size allows; the size needed in *Size either way.
EFI_STATUS
ReturnAscii (const std::string &Text, CHAR8 *Buffer, UINTN *Size)
{
  UINTN Needed = Text.size () + 1;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy (Buffer, Text.c_str (), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

// Reads the package again after a rewrite (it was valid and stays so).
STRING_PACKAGE
Reparse (const Bytes &Data)
{
  STRING_PACKAGE View;
  ParseStringPackage (Data.data (), Data.size (), &View);
  return View;
}

EFI_STATUS EFIAPI
HiiNewString (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId,
              const CHAR8 *Language, const CHAR16 *LanguageName, const CHAR16 *String,
              const EFI_FONT_INFO *StringFontInfo)
{
  if (StringId == nullptr || Language == nullptr || String == nullptr || Language[0] == 0) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List = FindPackageList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<STRING_PACKAGE_REF> Packages = StringPackages (*List);
  STRING_PACKAGE_REF             *Target   = FindLanguage (Packages, Language);
  UINT32                          NewId    = HighestId (Packages) + 1;

  // Every change is made to a copy, which replaces the package (or joins the list) at the end.
  Bytes Data = Target != nullptr ? Target->Package->Data () : NewStringPackage (Language);
  STRING_PACKAGE View = Target != nullptr ? *Target->View : Reparse (Data);
  if (Target == nullptr && LanguageName != nullptr) {
    // The language's name is the new package's first string.
    if (NewId > 0xFFFF || !StoreString (Data, View, NewId, std::u16string (StringView (LanguageName)), -1)) {
      return EFI_OUT_OF_RESOURCES;
    }
    Data[offsetof (EFI_HII_STRING_PACKAGE_HDR, LanguageName)]     = (UINT8)NewId;
    Data[offsetof (EFI_HII_STRING_PACKAGE_HDR, LanguageName) + 1] = (UINT8)(NewId >> 8);
    View                                                          = Reparse (Data);
    NewId++;
  }
  if (NewId > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  int FontId = -1;
  if (StringFontInfo != nullptr) {
    FontId = StringFontId (Data, View, StringFontInfo);
    if (FontId < 0) {
      return EFI_OUT_OF_RESOURCES;
    }
    View = Reparse (Data);
  }
  if (!StoreString (Data, View, NewId, std::u16string (StringView (String)), FontId)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Target != nullptr) {
    Target->Package->Replace (std::move (Data));
  } else {
    AddCreatedPackage (PackageList, std::move (Data));
  }
  *StringId = (EFI_STRING_ID)NewId;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiGetString (const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE PackageList,
              EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **StringFontInfo)
{
  if (Language == nullptr || StringSize == nullptr || (*StringSize != 0 && String == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List = FindPackageList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<STRING_PACKAGE_REF> Packages = StringPackages (*List);
  STRING_PACKAGE_REF             *Target   = FindLanguage (Packages, Language);
  if (Target == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  std::optional<STRING_TEXT> Text = FindString (Target->Package->Data (), *Target->View, StringId);
  if (!Text) {
    // A string of another language: the id is known, the language is not.
    bool Elsewhere = std::any_of (Packages.begin (), Packages.end (), [StringId] (const STRING_PACKAGE_REF &Ref) {
      return FindString (Ref.Package->Data (), *Ref.View, StringId).has_value ();
    });
    return Elsewhere ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
  }
  UINTN Needed = (Text->Text.size () + 1) * sizeof (CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (StringFontInfo != nullptr) {
    EFI_FONT_INFO *Font = PoolFontInfo (*Target->View, Text->FontId);
    if (Font == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    *StringFontInfo = Font;
  }
  std::memcpy (String, Text->Text.c_str (), Needed);
  *StringSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiSetString (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
              const CHAR8 *Language, const CHAR16 *String, const EFI_FONT_INFO *StringFontInfo)
{
  if (Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List = FindPackageList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<STRING_PACKAGE_REF> Packages = StringPackages (*List);
  STRING_PACKAGE_REF             *Target   = FindLanguage (Packages, Language);
  if (Target == nullptr || StringId == 0 || StringId > HighestId (Packages)) {
    return EFI_NOT_FOUND;
  }
  Bytes          Data = Target->Package->Data ();
  STRING_PACKAGE View = *Target->View;
  int            FontId;
  if (StringFontInfo != nullptr) {
    FontId = StringFontId (Data, View, StringFontInfo);
    if (FontId < 0) {
      return EFI_OUT_OF_RESOURCES;
    }
    View = Reparse (Data);
  } else {
    // The string keeps the font it had.
    std::optional<STRING_TEXT> Old = FindString (Data, View, StringId);
    FontId                         = Old ? Old->FontId : -1;
  }
  if (!StoreString (Data, View, StringId, std::u16string (StringView (String)), FontId)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Target->Package->Replace (std::move (Data));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiGetLanguages (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                 UINTN *LanguagesSize)
{
  if (LanguagesSize == nullptr || (*LanguagesSize != 0 && Languages == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List = FindPackageList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<std::string> Seen;
  std::string              Text;
  for (const STRING_PACKAGE_REF &Ref : StringPackages (*List)) {
    if (std::find (Seen.begin (), Seen.end (), Ref.View->Primary) != Seen.end ()) {
      continue;
    }
    Seen.push_back (Ref.View->Primary);
    Text += (Text.empty () ? "" : ";") + Ref.View->Primary;
  }
  return ReturnAscii (Text, Languages, LanguagesSize);
}

EFI_STATUS EFIAPI
HiiGetSecondaryLanguages (const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                          const CHAR8 *PrimaryLanguage, CHAR8 *SecondaryLanguages, UINTN *SecondaryLanguagesSize)
{
  if (PrimaryLanguage == nullptr || SecondaryLanguagesSize == nullptr ||
      (*SecondaryLanguagesSize != 0 && SecondaryLanguages == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  PACKAGE_LIST *List = FindPackageList (PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<STRING_PACKAGE_REF> Packages = StringPackages (*List);
  STRING_PACKAGE_REF             *Target   = FindLanguage (Packages, PrimaryLanguage);
  if (Target == nullptr) {
    return EFI_INVALID_LANGUAGE;
  }
  size_t Separator = Target->View->Language.find (';');
  return ReturnAscii (Separator == std::string::npos ? std::string () : Target->View->Language.substr (Separator + 1),
                      SecondaryLanguages, SecondaryLanguagesSize);
}

}  // namespace

const STRING_PACKAGE *
PACKAGE::Strings () const
{
  if (!mParsed && Type () == EFI_HII_PACKAGE_STRINGS) {
    auto View = std::make_shared<STRING_PACKAGE> ();
    if (ParseStringPackage (mData.data (), mData.size (), View.get ())) {
      mStrings = std::move (View);
    }
  }
  mParsed = true;
  return mStrings.get ();
}

EFI_HII_STRING_PROTOCOL gHiiString = {
  .NewString             = HiiNewString,
  .GetString             = HiiGetString,
  .SetString             = HiiSetString,
  .GetLanguages          = HiiGetLanguages,
  .GetSecondaryLanguages = HiiGetSecondaryLanguages,
};

}  // namespace hostfw::hii

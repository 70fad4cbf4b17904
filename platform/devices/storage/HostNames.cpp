// Host names and UEFI names: UTF-8 <-> UCS-2, FAT's long-name rules, comparison ignoring case.
#include "devices/storage/Storage.h"
#include "core/HostUtil.h"

#include "devices/collation/Collation.h"

namespace hostfw {

// Decodes one to three bytes per character and then applies the name rules, so a host entry whose
// name fails either has no UEFI name and is left out of listings. Name is written only on success.
bool
HostNameToUefi (const std::string &Host, std::u16string *Name)
{
  std::u16string Result;
  const auto    *Bytes = reinterpret_cast<const unsigned char *> (Host.data ());
  size_t         Size  = Host.size ();
  for (size_t Index = 0; Index < Size;) {
    unsigned char Lead = Bytes[Index];
    UINT32        Code;
    size_t        Length;
    if (Lead < 0x80) {
      Code   = Lead;
      Length = 1;
    } else if ((Lead & 0xE0) == 0xC0) {
      Code   = Lead & 0x1F;
      Length = 2;
    } else if ((Lead & 0xF0) == 0xE0) {
      Code   = Lead & 0x0F;
      Length = 3;
    } else {
      // Stray continuation bytes end up here as well.
      return false;   // four-byte forms lie outside the basic plane
    }
    if (Index + Length > Size) {
      return false;
    }
    for (size_t Next = 1; Next < Length; Next++) {
      if ((Bytes[Index + Next] & 0xC0) != 0x80) {
        return false;
      }
      // Each further byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      Code = (Code << 6) | (Bytes[Index + Next] & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    if ((Length == 2 && Code < 0x80) || (Length == 3 && Code < 0x800) || (Code >= 0xD800 && Code <= 0xDFFF)) {
      return false;
    }
    Result.push_back ((char16_t)Code);
    Index += Length;
  }
  // Names FAT could not hold, or would trim ("a."), could never be opened by their name.
  if (Result == u"." || Result == u".." || !FatNameValid (Result) || FatNameTrim (Result) != Result) {
    // The two dot names need their own test, because FatNameTrim keeps them whole and FatNameValid
    // therefore accepts them.
    return false;
  }
  *Name = std::move (Result);
  return true;
}

// Applies no FAT rules, so volume labels can pass through it too. Surrogates are refused, as UCS-2
// has no pairs, and Host is then left unchanged.
bool
UefiNameToHost (const std::u16string &Name, std::string *Host)
{
  std::string Result;
  for (char16_t Char : Name) {
    if (Char >= 0xD800 && Char <= 0xDFFF) {
      return false;
    }
    AppendUtf8 (Result, Char);
  }
  *Host = std::move (Result);
  return true;
}

bool
FatNameValid (const std::u16string &Name)
{
  if (Name.empty () || Name.size () > kFatNameMax) {
    return false;
  }
  for (char16_t Char : Name) {
    if (Char < 0x20 || Char == 0x7F || (Char >= 0xD800 && Char <= 0xDFFF) || Char == 0xFFFF) {
      return false;
    }
    for (char16_t Bad : u"\\/:*?\"<>|") {
      // The literal's terminating NUL is part of the range and is skipped.
      if (Bad != 0 && Char == Bad) {
        return false;
      }
    }
  }
  // A name of periods and blanks only is nothing once trimmed.
  return !FatNameTrim (Name).empty ();
}

// Drops periods and blanks from the end, in any mix: "a. ." becomes "a" and "..." becomes empty.
// The two directory names are kept as they are.
std::u16string
FatNameTrim (const std::u16string &Name)
{
  if (Name == u"." || Name == u"..") {
    return Name;
  }
  size_t End = Name.size ();
  while (End > 0 && (Name[End - 1] == u'.' || Name[End - 1] == u' ')) {
    End--;
  }
  return Name.substr (0, End);
}

bool
NamesEqualIgnoringCase (const std::u16string &Left, const std::u16string &Right)
{
  // Characters are compared one to one, so names of different length cannot match.
  if (Left.size () != Right.size ()) {
    return false;
  }
  for (size_t Index = 0; Index < Left.size (); Index++) {
    if (CollationToUpper (Left[Index]) != CollationToUpper (Right[Index])) {
      return false;
    }
  }
  return true;
}

// May read MaxLength + 1 units, so String must hold that many unless a NUL comes earlier. Out is
// untouched on failure.
bool
BoundedString (const CHAR16 *String, size_t MaxLength, std::u16string *Out)
{
  for (size_t Length = 0; Length <= MaxLength; Length++) {
    if (String[Length] == 0) {
      Out->assign (String, String + Length);
      return true;
    }
  }
  return false;
}

}  // namespace hostfw

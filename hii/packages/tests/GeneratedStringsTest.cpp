// A string package generated at build time from TestStrings.strings, registered and read back.
#include "HiiTestSupport.h"

#include "TestStrings.h"

#include <hii/HiiLib.h>

#include <cstring>

using namespace hiitest;

namespace {

EFI_GUID mListGuid = { 0x7E1D5C3B, 0x2A49, 0x4F68, { 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0 } };

class GeneratedStringsTest : public HiiMachineTest {};

TEST_F (GeneratedStringsTest, IdsAreThoseOfTheSource)
{
  EXPECT_EQ (STR_LANGUAGE_NAME, 1);
  EXPECT_EQ (STR_GREETING, 2);
  EXPECT_EQ (STR_HELP_TITLE, 7);
  EXPECT_EQ (STR_PRICE, 3);
  EXPECT_EQ (STR_NOTHING, 300);
}

TEST_F (GeneratedStringsTest, PackagesHoldEveryTextInTheUefiLayout)
{
  UINT32 SizeWord = 0;
  memcpy (&SizeWord, TestStrings, sizeof (SizeWord));
  BYTES Packages (TestStrings + 4, TestStrings + SizeWord);
  std::vector<STRING_TABLE> Tables;
  for (size_t Offset = 0; Offset < Packages.size ();) {
    UINT32 Length = (Packages[Offset] | (Packages[Offset + 1] << 8) | (Packages[Offset + 2] << 16));
    STRING_TABLE Table;
    ASSERT_TRUE (ParseStringPackage (Packages.data () + Offset, Length, &Table));
    Tables.push_back (Table);
    Offset += Length;
  }
  ASSERT_EQ (Tables.size (), 2u);
  EXPECT_EQ (Tables[0].Language, "en-US");
  EXPECT_EQ (Tables[1].Language, "fr-FR");
  EXPECT_EQ (Tables[0].LanguageName, STR_LANGUAGE_NAME);
  EXPECT_EQ (Tables[1].Strings[STR_LANGUAGE_NAME], u"Fran\u00e7ais");
  EXPECT_EQ (Tables[0].Strings[STR_PRICE], u"10 \u20ac, \"quoted\"\r\nsecond line");
  // Every id up to the highest has a string; those without one in the source are empty.
  EXPECT_EQ (Tables[0].Strings.size (), 300u);
  EXPECT_EQ (Tables[0].Strings[STR_NOTHING], u"");
  EXPECT_EQ (Tables[1].Strings[150], u"");
}

TEST_F (GeneratedStringsTest, RegisteredPackageGivesTheBestLanguagesText)
{
  EFI_HII_HANDLE Handle = HiiAddPackageList (&mListGuid, nullptr, TestStrings, NULL);
  ASSERT_NE (Handle, nullptr);
  SetPlatformLanguage ("en-US");
  EXPECT_EQ (TakeString (HiiFetchString (Handle, STR_HELP_TITLE)), u"Display ACPI information.");
  SetPlatformLanguage ("fr-FR");
  EXPECT_EQ (TakeString (HiiFetchString (Handle, STR_HELP_TITLE)), u"Afficher les informations ACPI.");
  EXPECT_EQ (TakeString (HiiFetchString (Handle, STR_NOTHING)), u"");
  EXPECT_EQ (TakeString (HiiFetchString (Handle, 299)), u"");
  EXPECT_EQ (HiiFetchString (Handle, 301), nullptr);
  HiiRemovePackageList (Handle);
}

}  // namespace

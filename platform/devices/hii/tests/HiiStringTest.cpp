// The hosted HII string protocol: every kind of string block read back, languages matched
// exactly, the size rules of GetString, and new and changed strings written as blocks.
#include "HiiTestSupport.h"

using namespace hiitest;

namespace {

// String packages are built from byte blocks, registered, and read back through the string
// protocol. The tests that change strings also look at the export, because the same text can be
// stored in several block layouts. A block does not store its ids: they follow from counting
// strings, duplicates and skips from 1, so the order of the blocks in each list fixes the ids
// expected further down. The two fixture helpers cut one language's package, and then just its
// blocks, out of the exported list.
class HiiStringTest : public HiiTest {
protected:
  // The string package of Language in the export of Handle.
  Bytes ExportedStringPackage (EFI_HII_HANDLE Handle, const std::string &Language)
  {
    Bytes  List   = Export (Handle);
    size_t Offset = sizeof (EFI_HII_PACKAGE_LIST_HEADER);
    while (Offset + 4 <= List.size ()) {
      UINT32 Word   = Get32 (List, Offset);
      // A package header is one 32-bit word: the length in the low 24 bits, the type in the top 8.
      size_t Length = Word & 0xFFFFFF;
      // The language starts at 46, after 4 + 4 + 4 bytes of header and offsets, a 32-byte window
      // table and the 2-byte name id. The whole field is compared, so a package for "en-US;en-GB"
      // is not found as "en-US".
      if ((Word >> 24) == EFI_HII_PACKAGE_STRINGS &&
          std::string (reinterpret_cast<const char *> (List.data () + Offset + 46)) == Language) {
        return Bytes (List.begin () + Offset, List.begin () + Offset + Length);
      }
      Offset += Length;
    }
    return {};
  }

  // The blocks of a string package, the end block included.
  static Bytes BlocksOf (const Bytes &Package)
  {
    // Offset 8 holds where the blocks start. A language that was not found gives no blocks, so the
    // caller sees a mismatch instead of a read from an empty vector.
    return Package.empty () ? Bytes () : Bytes (Package.begin () + Get32 (Package, 8), Package.end ());
  }
};

// The length covers the whole block: 11 fixed bytes and the name with its NUL, so "Serif" gives 11
// + 12 = 23.
Bytes
FontBlock (UINT8 FontId, UINT16 Size, UINT32 Style, const std::u16string &Name)
{
  Bytes Out{ EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT };
  Put16 (Out, (UINT16)(11 + 2 * (Name.size () + 1)));
  Out.push_back (FontId);
  Put16 (Out, Size);
  Put32 (Out, Style);
  PutText (Out, Name);
  return Out;
}

// Writes the type, then the font id if there is one, then the count, then the texts each with its
// NUL. FontId -1 means a block kind without a font byte.
Bytes
Scsu (UINT8 Type, std::initializer_list<const char *> Texts, int FontId = -1)
{
  Bytes Out{ Type };
  if (FontId >= 0) {
    Out.push_back ((UINT8)FontId);
  }
  // The plural kind needs its count even for a single text; without it the reader would take the
  // first characters as the count.
  if (Texts.size () > 1 || Type == EFI_HII_SIBT_STRINGS_SCSU) {
    Put16 (Out, (UINT16)Texts.size ());
  }
  for (const char *Text : Texts) {
    Out.insert (Out.end (), Text, Text + std::strlen (Text) + 1);
  }
  return Out;
}

struct LOOKUP_CASE {
  EFI_STRING_ID Id;
  const char   *Text;     // NULL: Status
  EFI_STATUS    Status;
};

TEST_F (HiiStringTest, EveryBlockKindIsRead)
{
  Bytes Font8  = Blocks ({ Bytes{ EFI_HII_SIBT_STRING_UCS2_FONT, 3 } });
  PutText (Font8, u"eight");
  Bytes Fonts9 = Blocks ({ Bytes{ EFI_HII_SIBT_STRINGS_UCS2_FONT, 3 } });
  Put16 (Fonts9, 2);
  PutText (Fonts9, u"nine");
  PutText (Fonts9, u"ten");
  // Extension and font blocks take no id, while a skip takes as many as it names. The font block
  // stands before the strings that use font 3. Inserting a block that takes ids shifts all the
  // numbers after it, here and in Cases.
  Bytes StringBlocks = Blocks ({
    Ucs2 (u"one"),                                    // 1
    Ucs2s ({ u"two", u"three" }),                     // 2, 3
    Skip1 (2),                                        // 4, 5
    Duplicate (2),                                    // 6
    Bytes{ EFI_HII_SIBT_EXT1, 0x77, 5, 0xEE, 0xEE },  // no id
    Skip2 (1),                                        // 7
    FontBlock (3, 24, EFI_HII_FONT_STYLE_BOLD, u"Serif"),
    Font8,                                            // 8
    Fonts9,                                           // 9, 10
    Scsu (EFI_HII_SIBT_STRING_SCSU, { "eleven" }),   // 11
    Scsu (EFI_HII_SIBT_STRING_SCSU_FONT, { "caf\xE9" }, 3),   // 12: Latin-1 in SCSU's first window
    Scsu (EFI_HII_SIBT_STRINGS_SCSU, { "13", "14" }),   // 13, 14
    Duplicate (6),                                    // 15: a duplicate of a duplicate
    Duplicate (99),                                   // 16: of nothing
    Duplicate (17),                                   // 17: of itself
    Ucs2 (u""),                                       // 18
  });
  EFI_HII_HANDLE Handle = Add (PackageList ({ StringPackage ("en-US", StringBlocks) }));
  // Id 15 goes through 6 to 2 and yields "two". Id 17 names itself, so the lookup has to give up
  // rather than follow it forever. Id 12 is checked separately below as UCS-2.
  const LOOKUP_CASE Cases[] = {
    { 1, "one", 0 },   { 2, "two", 0 },     { 3, "three", 0 },  { 4, nullptr, EFI_NOT_FOUND },
    { 5, nullptr, EFI_NOT_FOUND },          { 6, "two", 0 },    { 7, nullptr, EFI_NOT_FOUND },
    { 8, "eight", 0 }, { 9, "nine", 0 },    { 10, "ten", 0 },   { 11, "eleven", 0 },
    { 13, "13", 0 },   { 14, "14", 0 },     { 15, "two", 0 },   { 16, nullptr, EFI_NOT_FOUND },
    { 17, nullptr, EFI_NOT_FOUND },         { 18, "", 0 },      { 19, nullptr, EFI_NOT_FOUND },
    { 0, nullptr, EFI_NOT_FOUND },
  };
  for (const LOOKUP_CASE &Case : Cases) {
    EFI_STATUS  Status;
    std::string Text = Get (Handle, "en-US", Case.Id, &Status);
    if (Case.Text != nullptr) {
      EXPECT_EQ (Status, EFI_SUCCESS) << "id " << Case.Id;
      EXPECT_EQ (Text, Case.Text) << "id " << Case.Id;
    } else {
      EXPECT_EQ (Status, Case.Status) << "id " << Case.Id;
    }
  }
  CHAR16 Buffer[8];
  UINTN  Size = sizeof (Buffer);
  ASSERT_EQ (Strings->GetString (Strings, "en-US", Handle, 12, Buffer, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Buffer), u"caf\u00e9");

  // The font of a *_FONT string comes from its font block; others report the system font.
  EFI_FONT_INFO *Font = nullptr;
  // Size carries the buffer's size in and the string's size out, so it is set again before each
  // read.
  Size                = sizeof (Buffer);
  ASSERT_EQ (Strings->GetString (Strings, "en-US", Handle, 9, Buffer, &Size, &Font), EFI_SUCCESS);
  ASSERT_NE (Font, nullptr);
  EXPECT_EQ (Font->FontSize, 24);
  EXPECT_EQ (Font->FontStyle, (UINT32)EFI_HII_FONT_STYLE_BOLD);
  EXPECT_EQ (std::u16string (Font->FontName), u"Serif");
  hostfw::BootServices ()->FreePool (Font);
  Font = nullptr;
  Size = sizeof (Buffer);
  // Id 1 is a plain block without a font id, so the height reported is that of the system font.
  ASSERT_EQ (Strings->GetString (Strings, "en-US", Handle, 1, Buffer, &Size, &Font), EFI_SUCCESS);
  ASSERT_NE (Font, nullptr);
  EXPECT_EQ (Font->FontSize, EFI_GLYPH_HEIGHT);
  hostfw::BootServices ()->FreePool (Font);
}

TEST_F (HiiStringTest, LanguagesAreMatchedExactly)
{
  EFI_HII_HANDLE Handle = Add (PackageList ({
    StringPackage ("en-US", Ucs2 (u"Hello")),
    StringPackage ("fr-FR", Blocks ({ Ucs2 (u"Bonjour"), Ucs2 (u"Au revoir") })),
    StringPackage ("en", Ucs2 (u"Hi")),
  }));
  // Two failures are kept apart: EFI_INVALID_LANGUAGE when the language has no such string but
  // another language may, EFI_NOT_FOUND when the id is in no language. Id 2 exists in French alone
  // and id 3 nowhere, so asking for them in English gives one of each.
  struct {
    const char   *Language;
    EFI_STRING_ID Id;
    const char   *Text;
    EFI_STATUS    Status;
  } const Cases[] = {
    { "en-US", 1, "Hello", 0 },
    { "fr-FR", 1, "Bonjour", 0 },
    { "en", 1, "Hi", 0 },
    { "EN-US", 1, nullptr, EFI_INVALID_LANGUAGE },   // no case folding
    { "fr", 1, nullptr, EFI_INVALID_LANGUAGE },      // no prefix matching
    { "en-US-x", 1, nullptr, EFI_INVALID_LANGUAGE },
    { "", 1, nullptr, EFI_INVALID_LANGUAGE },
    { "en-US", 2, nullptr, EFI_INVALID_LANGUAGE },   // a French string only
    { "en-US", 3, nullptr, EFI_NOT_FOUND },          // in no language
  };
  for (const auto &Case : Cases) {
    EFI_STATUS  Status;
    std::string Text = Get (Handle, Case.Language, Case.Id, &Status);
    if (Case.Text != nullptr) {
      EXPECT_EQ (Text, Case.Text) << Case.Language << " " << Case.Id;
    } else {
      EXPECT_EQ (Status, Case.Status) << Case.Language << " " << Case.Id;
    }
  }
  EXPECT_EQ (Languages (Handle), "en-US;fr-FR;en");
  EXPECT_EQ (Languages (Add (PackageList ({ Package (EFI_HII_PACKAGE_FORMS, {}) }))), "");   // no strings at all
}

TEST_F (HiiStringTest, SizesFollowTheBufferRules)
{
  EFI_HII_HANDLE Handle = Add (PackageList ({ StringPackage ("en-US", Ucs2 (u"Hello")) }));
  CHAR16         Buffer[6];
  // The filler shows that a call refused for size leaves the buffer alone. "Hello" needs 12 bytes
  // with its NUL; 10 are offered, and the 12 written to Size is then used as it stands for the
  // second call.
  std::fill (std::begin (Buffer), std::end (Buffer), u'#');
  UINTN Size = 5 * sizeof (CHAR16);   // one character short of the NUL
  EXPECT_EQ (Strings->GetString (Strings, "en-US", Handle, 1, Buffer, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 6 * sizeof (CHAR16));
  EXPECT_EQ (Buffer[0], u'#');
  EXPECT_EQ (Strings->GetString (Strings, "en-US", Handle, 1, Buffer, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Buffer), u"Hello");
  // A null buffer with a size above 0 is a parameter error, not a question for the size.
  Size = 2;
  EXPECT_EQ (Strings->GetString (Strings, "en-US", Handle, 1, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Strings->GetString (Strings, "en-US", Handle, 1, Buffer, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Strings->GetString (Strings, nullptr, Handle, 1, Buffer, &Size, nullptr), EFI_INVALID_PARAMETER);

  // Languages: the probe of the library (one byte, size 0), then the list with its NUL.
  CHAR8 Byte = 'x';
  // The required 6 bytes are "en-US" and its NUL, and Byte must keep its value because nothing
  // fits.
  Size       = 0;
  EXPECT_EQ (Strings->GetLanguages (Strings, Handle, &Byte, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 6u);
  EXPECT_EQ (Byte, 'x');
  Size = 3;
  EXPECT_EQ (Strings->GetLanguages (Strings, Handle, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Strings->GetLanguages (Strings, Handle, &Byte, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (HiiStringTest, SecondaryLanguages)
{
  // The first language of a package is its primary one and the rest are secondary. GetLanguages
  // reports just the primary ones.
  EFI_HII_HANDLE Handle = Add (PackageList ({
    StringPackage ("en-US;en-GB;en-AU", Ucs2 (u"Colour")),
    StringPackage ("fr-FR", Ucs2 (u"Couleur")),
  }));
  EXPECT_EQ (Languages (Handle), "en-US;fr-FR");
  EXPECT_EQ (Get (Handle, "en-US", 1), "Colour");
  CHAR8 Buffer[32];
  UINTN Size = 4;
  EXPECT_EQ (Strings->GetSecondaryLanguages (Strings, Handle, "en-US", Buffer, &Size), EFI_BUFFER_TOO_SMALL);
  // "en-GB;en-AU" is 11 characters and a NUL. The updated Size is passed straight back in.
  EXPECT_EQ (Size, 12u);
  EXPECT_EQ (Strings->GetSecondaryLanguages (Strings, Handle, "en-US", Buffer, &Size), EFI_SUCCESS);
  EXPECT_STREQ (Buffer, "en-GB;en-AU");
  Size = sizeof (Buffer);
  // A language without secondary ones is a success with an empty list, not an error.
  EXPECT_EQ (Strings->GetSecondaryLanguages (Strings, Handle, "fr-FR", Buffer, &Size), EFI_SUCCESS);
  EXPECT_STREQ (Buffer, "");
  // A secondary language cannot itself be the key of the lookup.
  EXPECT_EQ (Strings->GetSecondaryLanguages (Strings, Handle, "en-GB", Buffer, &Size), EFI_INVALID_LANGUAGE);
  EXPECT_EQ (Strings->GetSecondaryLanguages (Strings, Handle, nullptr, Buffer, &Size), EFI_INVALID_PARAMETER);
}

TEST_F (HiiStringTest, NewIdsAreReservedInEveryLanguage)
{
  EFI_HII_HANDLE Handle = Add (PackageList ({
    StringPackage ("en-US", Blocks ({ Ucs2 (u"a"), Ucs2 (u"b") })),
    StringPackage ("fr-FR", Ucs2 (u"A")),
    StringPackage ("x-UEFI-ns", Ucs2 (u"kw")),
  }));
  EFI_STRING_ID Id = 0;
  // English ends at id 2 and the others at 1, so the new id is 3, past the highest in any
  // language. French does not hold it until SetString supplies the text.
  ASSERT_EQ (Strings->NewString (Strings, Handle, &Id, "en-US", nullptr, u"c", nullptr), EFI_SUCCESS);
  EXPECT_EQ (Id, 3);
  EFI_STATUS Status;
  Get (Handle, "fr-FR", 3, &Status);
  EXPECT_EQ (Status, EFI_INVALID_LANGUAGE);   // known in English only, for now
  ASSERT_EQ (Strings->SetString (Strings, Handle, 3, "fr-FR", u"C", nullptr), EFI_SUCCESS);
  EXPECT_EQ (Get (Handle, "fr-FR", 3), "C");
  EXPECT_EQ (Get (Handle, "en-US", 3), "c");
  Get (Handle, "fr-FR", 2, &Status);
  EXPECT_EQ (Status, EFI_INVALID_LANGUAGE);
  // The French package got a skip for the id it lacks, then the string.
  EXPECT_EQ (BlocksOf (ExportedStringPackage (Handle, "fr-FR")), Blocks ({ Ucs2 (u"A"), Skip1 (1), Ucs2 (u"C"), Bytes{ 0 } }));
  // The next id is past every language's last one.
  ASSERT_EQ (Strings->NewString (Strings, Handle, &Id, "fr-FR", nullptr, u"D", nullptr), EFI_SUCCESS);
  EXPECT_EQ (Id, 4);

  // Ids 1 to 4 are taken, so 5 exists nowhere and SetString does not create it. A language without
  // a package gives EFI_NOT_FOUND here, where GetString answers EFI_INVALID_LANGUAGE.
  EXPECT_EQ (Strings->SetString (Strings, Handle, 5, "en-US", u"e", nullptr), EFI_NOT_FOUND);   // no such id
  EXPECT_EQ (Strings->SetString (Strings, Handle, 0, "en-US", u"e", nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (Strings->SetString (Strings, Handle, 1, "de-DE", u"e", nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (Strings->SetString (Strings, Handle, 1, "en-US", nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Strings->NewString (Strings, Handle, &Id, nullptr, nullptr, u"x", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Strings->NewString (Strings, Handle, nullptr, "en-US", nullptr, u"x", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Strings->NewString (Strings, Handle, &Id, "en-US", nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The refused calls must not have touched the caller's id.
  EXPECT_EQ (Id, 4);
}

TEST_F (HiiStringTest, NewLanguageGetsItsPackageAndName)
{
  EFI_HII_HANDLE Handle = Add (PackageList ({ StringPackage ("en-US", Ucs2 (u"a")) }));
  EFI_STRING_ID  Id     = 0;
  ASSERT_EQ (Strings->NewString (Strings, Handle, &Id, "de-DE", u"Deutsch", u"Hallo", nullptr), EFI_SUCCESS);
  EXPECT_EQ (Id, 3);   // 2 holds the language's name
  EXPECT_EQ (Get (Handle, "de-DE", 2), "Deutsch");
  EXPECT_EQ (Get (Handle, "de-DE", 3), "Hallo");
  EXPECT_EQ (Languages (Handle), "en-US;de-DE");
  Bytes German = ExportedStringPackage (Handle, "de-DE");
  ASSERT_FALSE (German.empty ());
  // The name id sits at 44, just before the language text, and points at the string "Deutsch".
  EXPECT_EQ (German[44] | German[45] << 8, 2);   // LanguageName
  // The skip stands for id 1, which English uses and German lacks; without it the name would be
  // read as id 1.
  EXPECT_EQ (BlocksOf (German), Blocks ({ Skip1 (1), Ucs2 (u"Deutsch"), Ucs2 (u"Hallo"), Bytes{ 0 } }));

  // A list without strings gets its first package the same way.
  EFI_HII_HANDLE Empty = Add (PackageList ({}));
  // No language name is given, so none is stored and the text itself gets id 1.
  ASSERT_EQ (Strings->NewString (Strings, Empty, &Id, "en-US", nullptr, u"first", nullptr), EFI_SUCCESS);
  EXPECT_EQ (Id, 1);
  EXPECT_EQ (Export (Empty), PackageList ({ StringPackage ("en-US", Ucs2 (u"first")) }));
}

TEST_F (HiiStringTest, SetStringRewritesOnlyItsBlock)
{
  // The length 4 counts its own three header bytes and one data byte. The block has to survive the
  // edits around it unchanged.
  Bytes Ext = Bytes{ EFI_HII_SIBT_EXT1, 0x77, 4, 0x42 };
  EFI_HII_HANDLE Handle = Add (PackageList ({
    StringPackage ("en-US", Blocks ({ Ucs2s ({ u"a", u"b", u"c" }), Skip2 (3), Ext, Ucs2 (u"z"), Duplicate (1) })),
  }));
  // Ids here are 1 to 3 for the texts, 4 to 6 skipped, 7 for "z" and 8 for the duplicate. Setting
  // 2 splits the three-string block around it. Setting 5 splits the skip into one id before and
  // one after, so ids 6 to 8 keep their meaning.
  ASSERT_EQ (Strings->SetString (Strings, Handle, 2, "en-US", u"B", nullptr), EFI_SUCCESS);
  ASSERT_EQ (Strings->SetString (Strings, Handle, 5, "en-US", u"E", nullptr), EFI_SUCCESS);
  EXPECT_EQ (BlocksOf (ExportedStringPackage (Handle, "en-US")),
             Blocks ({ Ucs2s ({ u"a" }), Ucs2 (u"B"), Ucs2s ({ u"c" }), Skip1 (1), Ucs2 (u"E"), Skip1 (1), Ext,
                       Ucs2 (u"z"), Duplicate (1), Bytes{ 0 } }));
  // A duplicate follows its string; set itself, it becomes a string of its own.
  ASSERT_EQ (Strings->SetString (Strings, Handle, 1, "en-US", u"A", nullptr), EFI_SUCCESS);
  EXPECT_EQ (Get (Handle, "en-US", 8), "A");
  ASSERT_EQ (Strings->SetString (Strings, Handle, 8, "en-US", u"H", nullptr), EFI_SUCCESS);
  EXPECT_EQ (Get (Handle, "en-US", 8), "H");
  EXPECT_EQ (Get (Handle, "en-US", 1), "A");
  // Ids on either side of each edit must still give the same text, which would fail if a split
  // lost or added an id.
  for (auto [Id, Text] : { std::pair{ 2, "B" }, { 3, "c" }, { 5, "E" }, { 7, "z" } }) {
    EXPECT_EQ (Get (Handle, "en-US", (EFI_STRING_ID)Id), Text) << Id;
  }
}

TEST_F (HiiStringTest, FontsOfNewAndChangedStrings)
{
  Bytes Font3 = Blocks ({ Bytes{ EFI_HII_SIBT_STRING_UCS2_FONT, 3 } });
  PutText (Font3, u"bold");
  EFI_HII_HANDLE Handle = Add (PackageList ({
    StringPackage ("en-US", Blocks ({ FontBlock (3, 24, EFI_HII_FONT_STYLE_BOLD, u"Serif"), Font3 })),
  }));
  // Changed without font information, a string keeps its font.
  ASSERT_EQ (Strings->SetString (Strings, Handle, 1, "en-US", u"BOLD", nullptr), EFI_SUCCESS);
  CHAR16         Buffer[16];
  UINTN          Size = sizeof (Buffer);
  EFI_FONT_INFO *Font = nullptr;
  ASSERT_EQ (Strings->GetString (Strings, "en-US", Handle, 1, Buffer, &Size, &Font), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Buffer), u"BOLD");
  ASSERT_NE (Font, nullptr);
  EXPECT_EQ (std::u16string (Font->FontName), u"Serif");
  hostfw::BootServices ()->FreePool (Font);

  // A new string in a font the package lacks adds a font block for it.
  alignas (EFI_FONT_INFO) UINT8 Raw[sizeof (EFI_FONT_INFO) + 8 * sizeof (CHAR16)] = {};
  // The structure is laid over a zeroed buffer with room for the name, as FontName is declared
  // with one element. Five characters are "Mono" and its NUL.
  auto *Mono      = reinterpret_cast<EFI_FONT_INFO *> (Raw);
  Mono->FontStyle = EFI_HII_FONT_STYLE_ITALIC;
  Mono->FontSize  = 16;
  std::memcpy (Mono->FontName, u"Mono", 5 * sizeof (CHAR16));
  EFI_STRING_ID Id = 0;
  ASSERT_EQ (Strings->NewString (Strings, Handle, &Id, "en-US", nullptr, u"code", Mono), EFI_SUCCESS);
  EXPECT_EQ (Id, 2);
  // The old pointer was freed, so it is cleared; otherwise a call that returned no font could pass
  // the null check.
  Font = nullptr;
  Size = sizeof (Buffer);
  ASSERT_EQ (Strings->GetString (Strings, "en-US", Handle, 2, Buffer, &Size, &Font), EFI_SUCCESS);
  ASSERT_NE (Font, nullptr);
  EXPECT_EQ (Font->FontSize, 16);
  EXPECT_EQ (Font->FontStyle, (UINT32)EFI_HII_FONT_STYLE_ITALIC);
  EXPECT_EQ (std::u16string (Font->FontName), u"Mono");
  hostfw::BootServices ()->FreePool (Font);
  // The same font again reuses its block.
  ASSERT_EQ (Strings->NewString (Strings, Handle, &Id, "en-US", nullptr, u"more", Mono), EFI_SUCCESS);
  Bytes English = BlocksOf (ExportedStringPackage (Handle, "en-US"));
  size_t FontBlocks = 0;
  // Counts the two marker bytes at every offset without walking the blocks, so the texts used here
  // must not contain that pair.
  for (size_t Offset = 0; Offset + 1 < English.size (); Offset++) {
    FontBlocks += English[Offset] == EFI_HII_SIBT_EXT2 && English[Offset + 1] == EFI_HII_SIBT_FONT;
  }
  // One block for Serif and one for Mono; a third would mean that the second Mono string had added
  // its font again.
  EXPECT_EQ (FontBlocks, 2u);
}

}  // namespace

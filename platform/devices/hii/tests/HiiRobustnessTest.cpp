// Damaged input through every reader: mutated package lists (whatever the database accepts is
// then read, changed and exported) and mutated configuration strings. Nothing may fault or read
// past its bytes (the sanitizer build watches); the rounds are fixed, so a failure repeats.
#include "HiiTestSupport.h"

#include <random>

using namespace hiitest;

namespace {

// Two loops with fixed random seeds damage well-formed input and push it through the protocols.
// The first changes a package list, and if the database takes it, reads its strings, images, glyph
// and layouts, edits strings, then registers the export as a second list. The second damages
// configuration strings and checks that the reported progress pointer stays inside the text. Most
// statuses are ignored on purpose, since either outcome is fine for damaged input; buffers handed
// out on success are freed.
class HiiRobustnessTest : public HiiTest {};

// Builds the seed with many package and block kinds, so a random change can hit many different
// readers. Its offsets and lengths must agree, because the test first requires the undamaged list
// to be accepted.
Bytes
RichList ()
{
  Bytes FontString{ EFI_HII_SIBT_STRING_UCS2_FONT, 1 };
  PutText (FontString, u"font");
  // Length 19 is 11 fixed bytes plus "Sys" and its NUL in UCS-2. The block defines font 1, which
  // FontString uses, so it has to come first.
  Bytes FontBlock{ EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 19, 0, 1, 19, 0, 0, 0, 0, 0 };
  PutText (FontBlock, u"Sys");
  Bytes Strings = StringPackage ("en-US;en-GB", Blocks ({ Ucs2 (u"one"), Ucs2s ({ u"two", u"three" }), Skip1 (2),
                                                          Duplicate (2), FontBlock, FontString, Skip2 (3),
                                                          Bytes{ EFI_HII_SIBT_STRING_SCSU, 'h', 'i', 0 } }));
  Bytes French  = StringPackage ("fr-FR", Blocks ({ Ucs2 (u"un"), Duplicate (9), Bytes{ EFI_HII_SIBT_EXT1, 1, 3 } }));
  Bytes Layout;
  Put16 (Layout, 1);
  // One layout: 23 fixed bytes (length, GUID, string offset, key count), one 16-byte key
  // descriptor and a 2-byte string count. The strings therefore start at 39.
  Put16 (Layout, 23 + 16 + 2);
  Layout.resize (Layout.size () + 16, 0x42);
  Put32 (Layout, 23 + 16);
  Layout.push_back (1);
  Layout.resize (Layout.size () + 16, 0x61);
  Put16 (Layout, 0);
  // The blocks run from 12 to 31 (8 + 3 + 8 + 1 bytes), which puts the palettes at 32.
  Bytes Images{ 12, 0, 0, 0, 32, 0, 0, 0, EFI_HII_IIBT_IMAGE_1BIT, 1, 2, 0, 2, 0, 0x80, 0x40,
                EFI_HII_IIBT_DUPLICATE, 1, 0, EFI_HII_IIBT_IMAGE_24BIT, 1, 0, 1, 0, 1, 2, 3, EFI_HII_IIBT_END,
                1, 0, 6, 0, 0, 0, 0, 9, 9, 9 };
  Bytes Simple;
  Put16 (Simple, 1);
  Put16 (Simple, 0);
  Put16 (Simple, u'A');
  Simple.resize (Simple.size () + 20, 0x3C);
  return PackageList ({ Strings, French, Package (EFI_HII_PACKAGE_FORMS, { 0x0E, 0x02 }), GuidPackage (kOtherGuid, { 5 }),
                        Package (EFI_HII_PACKAGE_KEYBOARD_LAYOUT, Layout), Package (EFI_HII_PACKAGE_IMAGES, Images),
                        Package (EFI_HII_PACKAGE_SIMPLE_FONTS, Simple),
                        Package (EFI_HII_PACKAGE_DEVICE_PATH, VendorPath (kListGuid)) });
}

TEST_F (HiiRobustnessTest, MutatedPackageListsNeverFault)
{
  Bytes Seed = RichList ();
  ASSERT_NE (Add (Seed), nullptr);   // the seed itself is well formed
  // The output of mt19937 is fixed by the C++ standard, and plain remainders keep it so. Accepted
  // rounds draw extra numbers below, so a change in what the database accepts also changes the
  // later rounds.
  std::mt19937 Random (20261226);
  size_t       Accepted = 0;
  for (int Round = 0; Round < 3000; Round++) {
    Bytes List = Seed;
    for (int Change = 0, Changes = 1 + Random () % 4; Change < Changes; Change++) {
      // The first 20 bytes, GUID and length, are not mutated.
      size_t At = 20 + Random () % (List.size () - 20);
      switch (Random () % 4) {
        case 0: List[At] = (UINT8)Random (); break;
        case 1: List[At] = (Random () & 1) ? 0x00 : 0xFF; break;
        case 2: List[At] ^= (UINT8)(1u << (Random () % 8)); break;
        default: List.erase (List.begin () + At); break;
      }
    }
    UINT32 Length = (UINT32)List.size ();   // the list's own length stays true: it is read as given
    std::memcpy (List.data () + 16, &Length, 4);
    EFI_HII_HANDLE Handle = nullptr;
    if (Db->NewPackageList (Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (List.data ()), nullptr, &Handle) !=
        EFI_SUCCESS) {
      continue;
    }
    Accepted++;
    CHAR8 Languages[128];
    UINTN Size = sizeof (Languages);
    Strings->GetLanguages (Strings, Handle, Languages, &Size);
    for (const char *Language : { "en-US", "fr-FR", "" }) {
      for (EFI_STRING_ID Id = 0; Id < 16; Id++) {
        Get (Handle, Language, Id);
      }
      Strings->SetString (Strings, Handle, (EFI_STRING_ID)(1 + Random () % 12), Language, u"changed", nullptr);
      EFI_STRING_ID New = 0;
      Strings->NewString (Strings, Handle, &New, Language, nullptr, u"new", nullptr);
    }
    for (EFI_IMAGE_ID Id = 1; Id < 5; Id++) {
      EFI_IMAGE_INPUT Input{};
      if (Image->GetImage (Image, Handle, Id, &Input) == EFI_SUCCESS) {
        hostfw::BootServices ()->FreePool (Input.Bitmap);
      }
    }
    EFI_IMAGE_OUTPUT *Blt = nullptr;
    if (!EFI_ERROR (Font->GetGlyph (Font, u'A', nullptr, &Blt, nullptr))) {
      hostfw::BootServices ()->FreePool (Blt->Image.Bitmap);
      hostfw::BootServices ()->FreePool (Blt);
    }
    UINT16 GuidLength = 0;
    Db->FindKeyboardLayouts (Db, &GuidLength, nullptr);
    UINT8  Layout[256];
    UINT16 LayoutLength = sizeof (Layout);
    EFI_GUID Guid;
    // Matches the GUID bytes of the seed's layout, so the lookup has something to find.
    std::memset (&Guid, 0x42, sizeof (Guid));
    Db->GetKeyboardLayout (Db, &Guid, &LayoutLength, reinterpret_cast<EFI_HII_KEYBOARD_LAYOUT *> (Layout));
    // What was changed must still be a list the database itself accepts.
    Bytes Exported = Export (Handle);
    EFI_HII_HANDLE Again = nullptr;
    EXPECT_EQ (Db->NewPackageList (Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *> (Exported.data ()), nullptr,
                                   &Again),
               EFI_SUCCESS)
      << "round " << Round;
    // Both lists go before the next round, so damaged lists do not pile up beside the seed.
    Db->RemovePackageList (Db, Again);
    Db->RemovePackageList (Db, Handle);
  }
  EXPECT_GT (Accepted, 100u);   // the rounds reach the readers, not only the checks
}

TEST_F (HiiRobustnessTest, MutatedConfigStringsNeverFault)
{
  const std::u16string Seeds[] = {
    u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d&PATH=0104140011111111222233334455667788"
    u"99aabb7fff0400&OFFSET=0&WIDTH=2&VALUE=0201&OFFSET=4&WIDTH=4&VALUE=d8c7b6a5",
    u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042&PATH=&ALTCFG=0001&OFFSET=1&WIDTH=1&VALUE=ff"
    u"&GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042&PATH=&OFFSET=0&WIDTH=0008",
    u"OFFSET=1&WIDTH=3&VALUE=ABC&OFFSET=f&WIDTH=1&VALUE=1",
  };
  // Made of the keywords' letters, hex digits and extra separators, so many changes get past the
  // first check. The - 1 below leaves out the NUL.
  const char16_t Alphabet[] = u"GUIDNAMEPATHOFFSETWIDTHVALUEALTCFG=&&&0123456789abcdefABCDEF";
  std::mt19937   Random (4711);
  UINT8          Block[16] = {};
  for (int Round = 0; Round < 5000; Round++) {
    std::u16string Text = Seeds[Random () % 3];
    // Erasing can empty the text, and a remainder by size 0 would be undefined, so the loop stops
    // there.
    for (int Change = 0, Changes = 1 + Random () % 3; Change < Changes && !Text.empty (); Change++) {
      size_t   At   = Random () % Text.size ();
      char16_t Char = Alphabet[Random () % (sizeof (Alphabet) / sizeof (char16_t) - 1)];
      switch (Random () % 3) {
        case 0: Text[At] = Char; break;
        case 1: Text.insert (Text.begin () + At, Char); break;
        default: Text.erase (At, 1 + Random () % 8); break;
      }
    }
    EFI_STRING Out      = nullptr;
    EFI_STRING Progress = nullptr;
    // Progress may be null or point at any character, the closing NUL included. Text must not
    // change between a call and its check, or the pointers would go stale.
    auto       Inside   = [&Text] (EFI_STRING At) {
      return At == nullptr || (At >= Text.c_str () && At <= Text.c_str () + Text.size ());
    };
    if (Routing->BlockToConfig (Routing, Text.c_str (), Block, sizeof (Block), &Out, &Progress) == EFI_SUCCESS) {
      hostfw::BootServices ()->FreePool (Out);
    }
    EXPECT_TRUE (Inside (Progress)) << Narrow (Text);
    // Size is passed by address and may be changed, so it is set again each round. Block is not
    // reset and carries its bytes on.
    UINTN Size = sizeof (Block);
    Routing->ConfigToBlock (Routing, Text.c_str (), Block, &Size, &Progress);
    EXPECT_TRUE (Inside (Progress)) << Narrow (Text);
    UINT16 One = 1;
    if (Routing->GetAltConfig (Routing, Text.c_str (), nullptr, nullptr, nullptr, &One, &Out) == EFI_SUCCESS) {
      hostfw::BootServices ()->FreePool (Out);
    }
    if (Routing->ExtractConfig (Routing, Text.c_str (), &Progress, &Out) == EFI_SUCCESS) {
      hostfw::BootServices ()->FreePool (Out);
    }
    EXPECT_TRUE (Inside (Progress)) << Narrow (Text);
  }
}

}  // namespace

// String packages: the header, the string blocks read into a map of ids, and rewrites that change
// one string while every other block keeps its bytes.
#include "devices/hii/HiiInternal.h"

#include <algorithm>

namespace hostfw::hii {

namespace {

constexpr size_t kLanguageOffset = offsetof (EFI_HII_STRING_PACKAGE_HDR, Language);
// Duplicates that lead to duplicates stop after this many steps (a cycle finds nothing).
constexpr int kDuplicateDepth = 32;

// The offset just past the NUL of a UCS-2 text at Offset, or 0 when the NUL is not in bounds.
size_t
Ucs2End (const UINT8 *Data, size_t Size, size_t Offset)
{
  // Both bytes of a unit must be in bounds, so an odd last byte is not read. A found end is at
  // least 2, which leaves 0 free to mean failure.
  for (; Offset + 1 < Size; Offset += 2) {
    if (LeRead16 (Data + Offset) == 0) {
      return Offset + 2;
    }
  }
  return 0;
}

size_t
ScsuEnd (const UINT8 *Data, size_t Size, size_t Offset)
{
  for (; Offset < Size; Offset++) {
    if (Data[Offset] == 0) {
      return Offset + 1;
    }
  }
  return 0;
}

bool
IsScsu (UINT8 Type)
{
  return Type >= EFI_HII_SIBT_STRING_SCSU && Type <= EFI_HII_SIBT_STRINGS_SCSU_FONT;
}

// Reads the strings of one string block: Count texts starting at Offset. FALSE when a text runs
// past the package.
bool
ReadTexts (const UINT8 *Data, size_t Size, UINT8 Type, size_t Offset, UINT32 Count, STRING_BLOCK *Block)
{
  for (UINT32 Index = 0; Index < Count; Index++) {
    // The end of one text is the start of the next. With Count 0 nothing is read and the block's
    // size comes out as its header alone.
    Block->Texts.push_back (Offset);
    Offset = IsScsu (Type) ? ScsuEnd (Data, Size, Offset) : Ucs2End (Data, Size, Offset);
    if (Offset == 0) {
      return false;
    }
  }
  Block->Size = Offset - Block->Offset;
  return true;
}

// The text of one string. SCSU texts are read in SCSU's initial state, where every byte below
// 0x80 is that character and every other byte a Latin-1 character; the tag bytes that switch
// windows are outside that subset and read as U+FFFD.
std::u16string
DecodeText (const UINT8 *Data, size_t Offset, UINT8 Type)
{
  // Takes no size: the loops below stop at the NUL, so a caller must have found it in bounds
  // first, as ReadTexts and the font block check do.
  std::u16string Text;
  if (IsScsu (Type)) {
    for (; Data[Offset] != 0; Offset++) {
      UINT8 Byte = Data[Offset];
      bool  Tag  = Byte < 0x20 && Byte != 0x09 && Byte != 0x0A && Byte != 0x0D;
      Text.push_back (Tag ? u'\uFFFD' : (char16_t)Byte);
    }
    return Text;
  }
  for (; LeRead16 (Data + Offset) != 0; Offset += 2) {
    Text.push_back ((char16_t)LeRead16 (Data + Offset));
  }
  return Text;
}

// Writes nothing for 0. Up to 255 ids take one SKIP1, more take SKIP2 blocks of at most 65535: for
// 0x10005 a SKIP2 of 65535 and then a SKIP1 of 6.
void
AppendSkip (Bytes &Out, UINT32 Count)
{
  while (Count > 0) {
    if (Count <= 0xFF) {
      Out.push_back (EFI_HII_SIBT_SKIP1);
      Out.push_back ((UINT8)Count);
      return;
    }
    UINT16 Step = (UINT16)(Count > 0xFFFF ? 0xFFFF : Count);
    Out.push_back (EFI_HII_SIBT_SKIP2);
    Append16 (Out, Step);
    Count -= Step;
  }
}

void
AppendStringBlock (Bytes &Out, const std::u16string &Text, int FontId)
{
  if (FontId >= 0) {
    Out.push_back (EFI_HII_SIBT_STRING_UCS2_FONT);
    Out.push_back ((UINT8)FontId);
  } else {
    Out.push_back (EFI_HII_SIBT_STRING_UCS2);
  }
  for (char16_t Char : Text) {
    Append16 (Out, (UINT16)Char);
  }
  Append16 (Out, 0);
}

// Part of a multi-string block: the strings [First, First + Count) with the block's own type
// and font.
void
AppendStringsPart (Bytes &Out, const Bytes &Data, const STRING_BLOCK &Block, size_t First, size_t Count)
{
  if (Count == 0) {
    return;
  }
  Out.push_back (Block.Type);
  if (Block.FontId >= 0) {
    Out.push_back ((UINT8)Block.FontId);
  }
  Append16 (Out, (UINT16)Count);
  // The part ends where the next text starts, or at the end of the block for the last one. The
  // bytes are copied undecoded, so SCSU texts stay as they were.
  size_t End = First + Count < Block.Texts.size () ? Block.Texts[First + Count] : Block.Offset + Block.Size;
  Out.insert (Out.end (), Data.begin () + Block.Texts[First], Data.begin () + End);
}

// The font id of FontInfo among the package's font blocks, or -1.
int
MatchingFont (const STRING_PACKAGE &Package, const EFI_FONT_INFO *Font)
{
  std::u16string_view Name = StringView (Font->FontName);
  for (const STRING_FONT &Entry : Package.Fonts) {
    if (Entry.FontSize == Font->FontSize && Entry.FontStyle == Font->FontStyle && Entry.FontName == Name) {
      return Entry.FontId;
    }
  }
  return -1;
}

}  // namespace

// Walks the blocks from the string info offset and gives each the ids from FirstId up to, but not
// including, FirstId + Count. *Package is written at the end block and nowhere else, so it keeps
// its old contents when the result is FALSE.
bool
ParseStringPackage (const UINT8 *Data, size_t Size, STRING_PACKAGE *Package)
{
  if (Size < kLanguageOffset + 1) {
    return false;
  }
  UINT32 HdrSize   = LeRead32 (Data + 4);
  UINT32 InfoStart = LeRead32 (Data + 8);
  if (HdrSize < kLanguageOffset + 1 || HdrSize > Size || InfoStart < HdrSize || InfoStart > Size) {
    return false;
  }
  const UINT8 *Language = Data + kLanguageOffset;
  // The search stops at HdrSize, so a language without a NUL cannot run on into the string blocks.
  const void  *Nul      = std::memchr (Language, 0, HdrSize - kLanguageOffset);
  if (Nul == nullptr) {
    return false;
  }
  STRING_PACKAGE Result;
  Result.Language     = std::string (reinterpret_cast<const char *> (Language),
                                     static_cast<const UINT8 *> (Nul) - Language);
  Result.Primary      = Result.Language.substr (0, Result.Language.find (';'));
  Result.LanguageName = LeRead16 (Data + offsetof (EFI_HII_STRING_PACKAGE_HDR, LanguageName));
  Result.BlocksOffset = InfoStart;

  // Id 0 is never given out; a package with no strings ends with LastId 0.
  UINT32 NextId = 1;
  size_t Offset = InfoStart;
  while (Offset < Size) {
    STRING_BLOCK Block{ Offset, 0, Data[Offset], NextId, 0, -1, 0, {} };
    size_t       Remain = Size - Offset;
    switch (Block.Type) {
      case EFI_HII_SIBT_END:
        Block.Size = 1;
        // The end block is kept as the last entry; StoreString and StringFontId rely on
        // Blocks.back () being it. Bytes behind it are not parsed.
        Result.Blocks.push_back (std::move (Block));
        Result.LastId = NextId - 1;
        *Package      = std::move (Result);
        return true;
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_UCS2:
        Block.Count = 1;
        if (!ReadTexts (Data, Size, Block.Type, Offset + 1, 1, &Block)) {
          return false;
        }
        break;
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
        if (Remain < 2) {
          return false;
        }
        Block.Count  = 1;
        Block.FontId = Data[Offset + 1];
        if (!ReadTexts (Data, Size, Block.Type, Offset + 2, 1, &Block)) {
          return false;
        }
        break;
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_UCS2:
        if (Remain < 3) {
          return false;
        }
        Block.Count = LeRead16 (Data + Offset + 1);
        if (!ReadTexts (Data, Size, Block.Type, Offset + 3, Block.Count, &Block)) {
          return false;
        }
        break;
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
        if (Remain < 4) {
          return false;
        }
        Block.FontId = Data[Offset + 1];
        Block.Count  = LeRead16 (Data + Offset + 2);
        if (!ReadTexts (Data, Size, Block.Type, Offset + 4, Block.Count, &Block)) {
          return false;
        }
        break;
      case EFI_HII_SIBT_DUPLICATE:
        if (Remain < 3) {
          return false;
        }
        Block.Count       = 1;
        // The target is not looked up here, so it may name a later id, a skipped one or the block
        // itself; FindString deals with that.
        Block.DuplicateOf = LeRead16 (Data + Offset + 1);
        Block.Size        = 3;
        break;
      case EFI_HII_SIBT_SKIP1:
        if (Remain < 2) {
          return false;
        }
        Block.Count = Data[Offset + 1];
        Block.Size  = 2;
        break;
      case EFI_HII_SIBT_SKIP2:
        if (Remain < 3) {
          return false;
        }
        Block.Count = LeRead16 (Data + Offset + 1);
        Block.Size  = 3;
        break;
      case EFI_HII_SIBT_EXT1:
        // The length of an extension block counts its own header. Anything shorter is refused,
        // which also keeps the loop moving: a size of 0 would read the same block forever.
        Block.Size = Remain >= 3 ? Data[Offset + 2] : 0;
        if (Block.Size < 3) {
          return false;
        }
        break;
      case EFI_HII_SIBT_EXT2:
        Block.Size = Remain >= 4 ? LeRead16 (Data + Offset + 2) : 0;
        if (Block.Size < 4) {
          return false;
        }
        break;
      case EFI_HII_SIBT_EXT4:
        Block.Size = Remain >= 6 ? LeRead32 (Data + Offset + 2) : 0;
        if (Block.Size < 6) {
          return false;
        }
        break;
      default:
        return false;
    }
    if (Block.Size > Remain) {
      return false;
    }
    if (Block.Type == EFI_HII_SIBT_EXT2 && Data[Offset + 1] == EFI_HII_SIBT_FONT) {
      constexpr size_t kName = offsetof (EFI_HII_SIBT_FONT_BLOCK, FontName);
      // The name must end inside its own block, not merely inside the package, before DecodeText
      // reads it unbounded.
      if (Block.Size < kName + 2 || Ucs2End (Data, Offset + Block.Size, Offset + kName) == 0) {
        return false;
      }
      Result.Fonts.push_back (STRING_FONT{ Data[Offset + 4], LeRead16 (Data + Offset + 5), LeRead32 (Data + Offset + 7),
                                           DecodeText (Data, Offset + kName, EFI_HII_SIBT_STRING_UCS2) });
    }
    NextId += Block.Count;
    // NextId is one past the last id used, so 0x10000 is still fine: the last id is then 0xFFFF,
    // the highest that fits 16 bits.
    if (NextId > 0x10000) {
      return false;
    }
    Offset += Block.Size;
    Result.Blocks.push_back (std::move (Block));
  }
  return false;
}

std::optional<STRING_TEXT>
FindString (const Bytes &Data, const STRING_PACKAGE &Package, UINT32 Id)
{
  for (int Step = 0; Step < kDuplicateDepth; Step++) {
    const STRING_BLOCK *Found = nullptr;
    for (const STRING_BLOCK &Block : Package.Blocks) {
      // Testing the lower bound first keeps the subtraction from wrapping, and a block with Count
      // 0 holds no id.
      if (Id >= Block.FirstId && Id - Block.FirstId < Block.Count) {
        Found = &Block;
        break;
      }
    }
    if (Found == nullptr || Found->Type == EFI_HII_SIBT_SKIP1 || Found->Type == EFI_HII_SIBT_SKIP2) {
      return std::nullopt;
    }
    if (Found->Type == EFI_HII_SIBT_DUPLICATE) {
      // The search starts again with the target's id, so text and font both come from the block at
      // the end of the chain.
      Id = Found->DuplicateOf;
      continue;
    }
    return STRING_TEXT{ DecodeText (Data.data (), Found->Texts[Id - Found->FirstId], Found->Type), Found->FontId };
  }
  return std::nullopt;
}

Bytes
NewStringPackage (const std::string &Language)
{
  Bytes Package;
  Package.reserve (kLanguageOffset + Language.size () + 2);
  // The resize fills with zeros, so LanguageName is 0 until a caller stores a name.
  Package.resize (kLanguageOffset);
  Package.insert (Package.end (), Language.begin (), Language.end ());
  Package.push_back (0);
  // Measured after the NUL and before the end block: for "en" both fields are 49, the offset at
  // which the end block then lands.
  LeWrite32 (Package.data () + 4, (UINT32)Package.size ());   // HdrSize
  LeWrite32 (Package.data () + 8, (UINT32)Package.size ());   // StringInfoOffset
  Package.push_back (EFI_HII_SIBT_END);
  SetPackageHeader (Package, EFI_HII_PACKAGE_STRINGS);
  return Package;
}

// Builds the whole package anew in Out and moves it to Data last, so a FALSE leaves Data as it
// was. Package must be the parse of these very bytes, since its offsets are used to copy them, and
// Id must be at least 1.
bool
StoreString (Bytes &Data, const STRING_PACKAGE &Package, UINT32 Id, const std::u16string &Text, int FontId)
{
  Bytes Out (Data.begin (), Data.begin () + Package.BlocksOffset);
  bool  Stored = false;
  for (const STRING_BLOCK &Block : Package.Blocks) {
    bool Holds = Id >= Block.FirstId && Id - Block.FirstId < Block.Count;
    if (Block.Type == EFI_HII_SIBT_END && !Stored) {
      // No block held the id, so it lies past LastId. With LastId 3 and Id 6 a skip of 2 covers
      // ids 4 and 5; for the next id in line no skip is written.
      AppendSkip (Out, Id - 1 - Package.LastId);
      AppendStringBlock (Out, Text, FontId);
      Stored = true;
    }
    if (!Holds || Stored) {
      Out.insert (Out.end (), Data.begin () + Block.Offset, Data.begin () + Block.Offset + Block.Size);
      continue;
    }
    // For a block of ids 10 to 14 and Id 12, Before and After are both 2. Before + 1 + After is
    // again Count, so later ids do not move.
    size_t Before = Id - Block.FirstId;
    size_t After  = Block.Count - Before - 1;
    switch (Block.Type) {
      case EFI_HII_SIBT_SKIP1:
      case EFI_HII_SIBT_SKIP2:
        AppendSkip (Out, (UINT32)Before);
        AppendStringBlock (Out, Text, FontId);
        AppendSkip (Out, (UINT32)After);
        break;
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
        AppendStringsPart (Out, Data, Block, 0, Before);
        AppendStringBlock (Out, Text, FontId);
        AppendStringsPart (Out, Data, Block, Before + 1, After);
        break;
      default:   // one string or a duplicate: replaced
        // Ids that are duplicates of this one read the new text from now on.
        AppendStringBlock (Out, Text, FontId);
        break;
    }
    Stored = true;
  }
  // Bytes after the end block stay where they were.
  const STRING_BLOCK &End = Package.Blocks.back ();
  Out.insert (Out.end (), Data.begin () + End.Offset + End.Size, Data.end ());
  if (!SetPackageHeader (Out, EFI_HII_PACKAGE_STRINGS)) {
    return false;
  }
  Data = std::move (Out);
  return true;
}

// Returns the id of an equal font or adds one, -1 when that fails. Adding moves the end block, so
// the caller has to parse Data again before it uses a view of it.
int
StringFontId (Bytes &Data, const STRING_PACKAGE &Package, const EFI_FONT_INFO *Font)
{
  int Existing = MatchingFont (Package, Font);
  if (Existing >= 0) {
    return Existing;
  }
  // Takes the lowest free id, 2 when 0, 1 and 3 are in use. The id is one byte in the blocks,
  // hence the limit of 256.
  int FontId = 0;
  while (FontId < 256 && std::any_of (Package.Fonts.begin (), Package.Fonts.end (),
                                      [FontId] (const STRING_FONT &Entry) { return Entry.FontId == FontId; })) {
    FontId++;
  }
  if (FontId == 256) {
    return -1;
  }
  // The font block goes just before the end block; it covers no id.
  std::u16string_view Name = StringView (Font->FontName);
  Bytes               Block;
  Block.push_back (EFI_HII_SIBT_EXT2);
  Block.push_back (EFI_HII_SIBT_FONT);
  size_t Length = offsetof (EFI_HII_SIBT_FONT_BLOCK, FontName) + (Name.size () + 1) * sizeof (CHAR16);
  if (Length > 0xFFFF) {
    return -1;
  }
  Append16 (Block, (UINT16)Length);
  Block.push_back ((UINT8)FontId);
  Append16 (Block, Font->FontSize);
  Append32 (Block, Font->FontStyle);
  for (char16_t Char : Name) {
    Append16 (Block, (UINT16)Char);
  }
  Append16 (Block, 0);
  const STRING_BLOCK &End = Package.Blocks.back ();
  Bytes               Out (Data.begin (), Data.begin () + End.Offset);
  Out.insert (Out.end (), Block.begin (), Block.end ());
  Out.insert (Out.end (), Data.begin () + End.Offset, Data.end ());
  if (!SetPackageHeader (Out, EFI_HII_PACKAGE_STRINGS)) {
    return -1;
  }
  Data = std::move (Out);
  return FontId;
}

}  // namespace hostfw::hii

// Configuration strings: <ConfigHdr> parsing, <BlockName> elements, and the three conversions of
// the routing protocol that need no driver (BlockToConfig, ConfigToBlock, GetAltConfig).
//
// <ConfigHdr>   GUID=<32 hex: the GUID's bytes>&NAME=<4 hex per character>&PATH=<2 hex per byte>
// <BlockName>   OFFSET=<hex>&WIDTH=<hex>, elements joined by '&'
// <BlockConfig> <BlockName>&VALUE=<hex>: the bytes from the last to the first
// <AltResp>     <ConfigHdr>&ALTCFG=<4 hex><ConfigBody>
#include "devices/hii/HiiInternal.h"

#include <support/base/BaseLib.h>

namespace hostfw::hii {

namespace {

constexpr std::u16string_view kGuid   = u"GUID=";
constexpr std::u16string_view kName   = u"&NAME=";
constexpr std::u16string_view kPath   = u"&PATH=";
constexpr std::u16string_view kOffset = u"OFFSET=";
constexpr std::u16string_view kWidth  = u"&WIDTH=";
constexpr std::u16string_view kValue  = u"&VALUE=";
constexpr std::u16string_view kAltCfg = u"&ALTCFG=";

// The run of hex digits at Position.
std::u16string_view
HexRun (std::u16string_view Text, size_t Position)
{
  size_t End = Position;
  while (End < Text.size () && HexDigitValue (Text[End]) >= 0) {
    End++;
  }
  return Text.substr (Position, End - Position);
}

// The value of a run of hex digits; nullopt when empty or beyond 64 bits.
std::optional<UINT64>
HexNumber (std::u16string_view Digits)
{
  if (Digits.empty ()) {
    return std::nullopt;
  }
  UINT64 Value = 0;
  for (char16_t Char : Digits) {
    if (Value >> 60 != 0) {
      return std::nullopt;
    }
    Value = (Value << 4) | (UINT64)HexDigitValue (Char);
  }
  return Value;
}

bool
StartsWith (std::u16string_view Text, size_t Position, std::u16string_view Prefix)
{
  return Position <= Text.size () && Text.substr (Position, Prefix.size ()) == Prefix;
}

constexpr char16_t kHexLower[] = u"0123456789abcdef";

// One <BlockName> or <BlockConfig> element.
struct ELEMENT {
  size_t              Start;   // its '&', or 0 for an element at the start of the string
  size_t              End;
  std::u16string_view OffsetText;
  std::u16string_view WidthText;
  UINT64              Offset;
  UINT64              Width;
  std::u16string_view ValueText;   // empty unless WithValue
};

// Reads the element at Position (a '&', or the first character for Position 0).
std::optional<ELEMENT>
ParseElement (std::u16string_view Text, size_t Position, bool WithValue)
{
  ELEMENT Element{ Position, 0, {}, {}, 0, 0, {} };
  size_t  Cursor = Position;
  if (Cursor != 0 || Text[0] == u'&') {
    if (Text[Cursor] != u'&') {
      return std::nullopt;
    }
    Cursor++;
  }
  if (!StartsWith (Text, Cursor, kOffset)) {
    return std::nullopt;
  }
  Cursor += kOffset.size ();
  Element.OffsetText = HexRun (Text, Cursor);
  Cursor += Element.OffsetText.size ();
  if (!StartsWith (Text, Cursor, kWidth)) {
    return std::nullopt;
  }
  Cursor += kWidth.size ();
  Element.WidthText = HexRun (Text, Cursor);
  Cursor += Element.WidthText.size ();
  if (WithValue) {
    if (!StartsWith (Text, Cursor, kValue)) {
      return std::nullopt;
    }
    Cursor += kValue.size ();
    Element.ValueText = HexRun (Text, Cursor);
    Cursor += Element.ValueText.size ();
    if (Element.ValueText.empty ()) {
      return std::nullopt;
    }
  }
  if (Cursor < Text.size () && Text[Cursor] != u'&') {
    return std::nullopt;
  }
  std::optional<UINT64> Offset = HexNumber (Element.OffsetText);
  std::optional<UINT64> Width  = HexNumber (Element.WidthText);
  if (!Offset || !Width || *Width == 0 || *Offset + *Width < *Offset) {
    return std::nullopt;
  }
  Element.Offset = *Offset;
  Element.Width  = *Width;
  Element.End    = Cursor;
  return Element;
}

// The bytes of a VALUE: the digits name the number whose little-endian bytes are stored, so the
// last two digits are the first byte. Fewer digits than bytes leave the high bytes zero; more
// are allowed only as leading zeros.
std::optional<Bytes>
ValueBytes (std::u16string_view Digits, UINT64 Width)
{
  Bytes Value (Width, 0);
  for (size_t Index = 0; Index < Digits.size (); Index++) {
    size_t FromEnd = Digits.size () - 1 - Index;   // digit position from the right
    int    Digit   = HexDigitValue (Digits[Index]);
    if (FromEnd / 2 >= Width) {
      if (Digit != 0) {
        return std::nullopt;
      }
      continue;
    }
    Value[FromEnd / 2] |= (UINT8)(FromEnd % 2 == 0 ? Digit : Digit << 4);
  }
  return Value;
}

// Where the header of a configuration string ends: after its <ConfigHdr> (and an ALTCFG when
// AllowAlt), or 0 for a string that starts with its first element. nullopt when it has neither.
std::optional<size_t>
HeaderEnd (std::u16string_view Text, bool AllowAlt)
{
  if (StartsWith (Text, 0, kOffset)) {
    return 0;
  }
  std::optional<CONFIG_HEADER> Header = ParseConfigHeader (Text);
  if (!Header) {
    return std::nullopt;
  }
  size_t End = Header->Length;
  if (AllowAlt && StartsWith (Text, End, kAltCfg)) {
    End += kAltCfg.size () + HexRun (Text, End + kAltCfg.size ()).size ();
  }
  return End;
}

}  // namespace

EFI_STATUS EFIAPI
HiiBlockToConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigRequest, const UINT8 *Block,
                  UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress)
{
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<CHAR16 *> (ConfigRequest);
  if (ConfigRequest == nullptr || Block == nullptr || Config == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string_view   Text = StringView (ConfigRequest);
  std::optional<size_t> End  = HeaderEnd (Text, false);
  if (!End) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Out = LowerCaseHeader (Text.substr (0, *End));
  for (size_t Position = *End; Position < Text.size ();) {
    std::optional<ELEMENT> Element = ParseElement (Text, Position, false);
    if (!Element) {
      *Progress = const_cast<CHAR16 *> (ConfigRequest) + Position;
      return EFI_INVALID_PARAMETER;
    }
    if (Element->Offset + Element->Width > BlockSize) {
      *Progress = const_cast<CHAR16 *> (ConfigRequest) + Position;
      return EFI_DEVICE_ERROR;
    }
    Out += Out.empty () ? u"" : u"&";
    Out += kOffset;
    Out += Element->OffsetText;
    Out += kWidth;
    Out += Element->WidthText;
    Out += kValue;
    for (UINT64 Index = Element->Width; Index-- > 0;) {
      Out.push_back (kHexLower[Block[Element->Offset + Index] >> 4]);
      Out.push_back (kHexLower[Block[Element->Offset + Index] & 0xF]);
    }
    Position = Element->End;
  }
  CHAR16 *Result = PoolString (Out);
  if (Result == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Config   = Result;
  *Progress = const_cast<CHAR16 *> (ConfigRequest) + Text.size ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiConfigToBlock (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp, UINT8 *Block,
                  UINTN *BlockSize, EFI_STRING *Progress)
{
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<CHAR16 *> (ConfigResp);
  if (ConfigResp == nullptr || BlockSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string_view   Text = StringView (ConfigResp);
  std::optional<size_t> End  = HeaderEnd (Text, true);
  if (!End) {
    return EFI_INVALID_PARAMETER;
  }
  // Every element is read before any byte is written: a bad one leaves the block as it was.
  std::vector<std::pair<UINT64, Bytes>> Values;
  UINT64                                Needed   = 0;
  size_t                                Position = *End;
  while (Position < Text.size ()) {
    if (StartsWith (Text, Position, u"&GUID=")) {
      break;   // the next <ConfigResp> of a multiple one: not this block's
    }
    if (Position + 1 == Text.size () && Text[Position] == u'&') {
      Position++;   // a header followed by '&' and no element
      break;
    }
    std::optional<ELEMENT> Element = ParseElement (Text, Position, true);
    if (!Element || Element->Offset > UINT64_MAX - Element->Width) {
      *Progress = const_cast<CHAR16 *> (ConfigResp) + Position;
      return EFI_INVALID_PARAMETER;
    }
    // An element beyond the caller's block only counts towards the size it needs: its value
    // is checked without making room for it (a WIDTH of 4 GiB must not take 4 GiB).
    bool Fits = Block != nullptr && Element->Offset + Element->Width <= *BlockSize;
    std::optional<Bytes> Value = ValueBytes (Element->ValueText, Fits ? Element->Width : std::min<UINT64> (Element->Width, Element->ValueText.size ()));
    if (!Value) {
      *Progress = const_cast<CHAR16 *> (ConfigResp) + Position;
      return EFI_INVALID_PARAMETER;
    }
    Needed = std::max (Needed, Element->Offset + Element->Width);
    if (Fits) {
      Values.emplace_back (Element->Offset, std::move (*Value));
    }
    Position = Element->End;
  }
  if (Needed == 0) {
    *Progress = const_cast<CHAR16 *> (ConfigResp) + Position;
    return EFI_SUCCESS;
  }
  if (Block == nullptr || *BlockSize < Needed) {
    *BlockSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (const auto &[Offset, Value] : Values) {
    std::memcpy (Block + Offset, Value.data (), Value.size ());
  }
  *BlockSize = Needed - 1;   // the index of the highest byte written
  *Progress  = const_cast<CHAR16 *> (ConfigResp) + Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
HiiGetAltConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp, const EFI_GUID *Guid,
                 const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                 EFI_STRING *AltCfgResp)
{
  if (ConfigResp == nullptr || AltCfgResp == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Bytes Path;
  if (DevicePath != nullptr) {
    const UINT8 *Raw = reinterpret_cast<const UINT8 *> (DevicePath);
    Path.assign (Raw, Raw + DevicePathBytes (Raw, 0x10000));
  }
  std::u16string_view Text = StringView (ConfigResp);
  for (const auto &[Start, Length] : SplitMultiConfig (Text)) {
    std::u16string_view          Part   = Text.substr (Start, Length);
    std::optional<CONFIG_HEADER> Header = ParseConfigHeader (Part);
    if (!Header) {
      continue;
    }
    std::u16string_view   Body = Part.substr (Header->Length);
    std::optional<UINT64> Alt;
    if (StartsWith (Body, 0, kAltCfg)) {
      std::u16string_view Digits = HexRun (Body, kAltCfg.size ());
      Alt                        = HexNumber (Digits);
      if (!Alt || *Alt > 0xFFFF) {
        continue;
      }
      Body = Body.substr (kAltCfg.size () + Digits.size ());
    }
    bool Matches = (Guid == nullptr || std::memcmp (Guid, &Header->Guid, sizeof (EFI_GUID)) == 0) &&
                   (Name == nullptr || StringView (Name) == Header->Name) &&
                   (DevicePath == nullptr || Path == Header->Path) &&
                   (AltCfgId == nullptr ? !Alt : Alt && *Alt == *AltCfgId);
    if (!Matches) {
      continue;
    }
    std::u16string Result = LowerCaseHeader (Part.substr (0, Header->Length));
    Result += Body;
    CHAR16 *Copy = PoolString (Result);
    if (Copy == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    *AltCfgResp = Copy;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

std::u16string_view
StringView (const CHAR16 *String)
{
  return String == nullptr ? std::u16string_view () : std::u16string_view (String);
}

std::optional<CONFIG_HEADER>
ParseConfigHeader (std::u16string_view Text)
{
  if (!StartsWith (Text, 0, kGuid)) {
    return std::nullopt;
  }
  size_t              Cursor = kGuid.size ();
  std::u16string_view Guid   = HexRun (Text, Cursor);
  if (Guid.size () != 2 * sizeof (EFI_GUID)) {
    return std::nullopt;
  }
  CONFIG_HEADER Header{};
  UINT8        *GuidBytes = reinterpret_cast<UINT8 *> (&Header.Guid);
  for (size_t Index = 0; Index < sizeof (EFI_GUID); Index++) {
    GuidBytes[Index] = (UINT8)(HexDigitValue (Guid[2 * Index]) << 4 | HexDigitValue (Guid[2 * Index + 1]));
  }
  Cursor += Guid.size ();
  if (!StartsWith (Text, Cursor, kName)) {
    return std::nullopt;
  }
  Cursor += kName.size ();
  std::u16string_view Name = HexRun (Text, Cursor);
  if (Name.size () % 4 != 0) {
    return std::nullopt;
  }
  for (size_t Index = 0; Index < Name.size (); Index += 4) {
    Header.Name.push_back ((char16_t)*HexNumber (Name.substr (Index, 4)));
  }
  Cursor += Name.size ();
  if (!StartsWith (Text, Cursor, kPath)) {
    return std::nullopt;
  }
  Cursor += kPath.size ();
  std::u16string_view Path = HexRun (Text, Cursor);
  if (Path.size () % 2 != 0) {
    return std::nullopt;
  }
  for (size_t Index = 0; Index < Path.size (); Index += 2) {
    Header.Path.push_back ((UINT8)*HexNumber (Path.substr (Index, 2)));
  }
  Cursor += Path.size ();
  if (Cursor < Text.size () && Text[Cursor] != u'&') {
    return std::nullopt;
  }
  Header.Length = Cursor;
  return Header;
}

std::u16string
LowerCaseHeader (std::u16string_view Header)
{
  std::u16string Result (Header);
  bool           InValue = false;
  for (char16_t &Char : Result) {
    if (Char == u'=') {
      InValue = true;
    } else if (Char == u'&') {
      InValue = false;
    } else if (InValue && Char >= u'A' && Char <= u'F') {
      Char = (char16_t)(Char - u'A' + u'a');
    }
  }
  return Result;
}

std::vector<std::pair<size_t, size_t>>
SplitMultiConfig (std::u16string_view Text)
{
  std::vector<size_t> Starts;
  for (size_t Position = 0; Position < Text.size (); Position++) {
    if ((Position == 0 || Text[Position - 1] == u'&') && StartsWith (Text, Position, kGuid)) {
      Starts.push_back (Position);
    }
  }
  std::vector<std::pair<size_t, size_t>> Parts;
  for (size_t Index = 0; Index < Starts.size (); Index++) {
    size_t End = Index + 1 < Starts.size () ? Starts[Index + 1] - 1 : Text.size ();
    Parts.emplace_back (Starts[Index], End - Starts[Index]);
  }
  return Parts;
}

}  // namespace hostfw::hii

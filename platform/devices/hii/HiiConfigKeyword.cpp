// The configuration keyword handler: a keyword is the text of a question's prompt string in a
// namespace language (x-UEFI-ns); its question's varstore, offset and width turn a keyword write
// into a <ConfigResp> and a read into a <ConfigRequest>, which go through configuration routing
// to the driver. One keyword per element; elements are joined by '&'.
#include "devices/hii/HiiInternal.h"

#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigKeyword.h>

namespace hostfw::hii {

namespace {

// What is needed to address a question's value through configuration routing: the varstore, the
// driver and the byte range. Offset and Width are in bytes within the varstore.
struct KEYWORD_QUESTION {
  EFI_GUID       VarGuid;
  std::u16string VarName;
  Bytes          Path;       // the driver's device path
  UINT16         Offset;
  UINT16         Width;
  bool           ReadOnly;
};

// Two lowercase digits per byte in memory order, high half first: { 0x4F, 0x0A } gives "4f0a".
std::u16string
Hex (const UINT8 *Data, size_t Size)
{
  static constexpr char16_t Digits[] = u"0123456789abcdef";
  std::u16string            Text;
  for (size_t Index = 0; Index < Size; Index++) {
    Text += Digits[Data[Index] >> 4];
    Text += Digits[Data[Index] & 0xF];
  }
  return Text;
}

// A number without leading zeros, built from its last digit forward: 0x1A gives "1a". The loop
// runs once even for 0, which gives "0" and not an empty text.
std::u16string
HexNumber (UINT64 Value)
{
  static constexpr char16_t Digits[] = u"0123456789abcdef";
  std::u16string            Text;
  do {
    Text.insert (Text.begin (), Digits[Value & 0xF]);
    Value >>= 4;
  } while (Value != 0);
  return Text;
}

// The reverse of Hex, taking digits of either case: "1aF0" gives { 0x1A, 0xF0 }. An odd length or
// another character gives nullopt, while an empty text gives an empty but present result, so
// callers must test for presence and not for size.
std::optional<Bytes>
UnHex (std::u16string_view Text)
{
  if (Text.size () % 2 != 0) {
    return std::nullopt;
  }
  Bytes Out;
  for (size_t Index = 0; Index < Text.size (); Index += 2) {
    int Value = 0;
    for (size_t Half = 0; Half < 2; Half++) {
      char16_t C = Text[Index + Half];
      int      D = C >= u'0' && C <= u'9' ? C - u'0' : C >= u'a' && C <= u'f' ? C - u'a' + 10 : C >= u'A' && C <= u'F' ? C - u'A' + 10 : -1;
      if (D < 0) {
        return std::nullopt;
      }
      Value = Value << 4 | D;
    }
    Out.push_back ((UINT8)Value);
  }
  return Out;
}

// The bytes of the device path on the list's driver handle. Empty when the list has no driver
// handle or the handle has no device path.
Bytes
DriverPath (const PACKAGE_LIST &List)
{
  VOID *Interface = nullptr;
  if (List.DriverHandle == nullptr ||
      EFI_ERROR (CoreHandleProtocol (List.DriverHandle, &gEfiDevicePathProtocolGuid, &Interface)) ||
      Interface == nullptr) {
    return {};
  }
  const UINT8 *Raw = static_cast<const UINT8 *> (Interface);
  return Bytes (Raw, Raw + DevicePathBytes (Raw, 0x10000));
}

// The string id of Keyword in the list's package of Namespace, or 0.
EFI_STRING_ID
KeywordStringId (const PACKAGE_LIST &List, std::u16string_view Namespace, std::u16string_view Keyword)
{
  // Language names are compared as narrow text, so the namespace is narrowed character by
  // character first.
  std::string Language (Namespace.begin (), Namespace.end ());
  for (const PACKAGE &Package : List.Packages) {
    const STRING_PACKAGE *Strings = Package.Strings ();
    if (Strings == nullptr || Strings->Primary != Language) {
      continue;
    }
    // String ids start at 1, which leaves 0 free to mean not found. The counter is wider than a
    // string id, so it can step past the last one without wrapping.
    for (UINT32 Id = 1; Id <= Strings->LastId; Id++) {
      std::optional<STRING_TEXT> Text = FindString (Package.Data (), *Strings, Id);
      // The match is exact, including case, and the lowest matching id wins.
      if (Text && Text->Text == Keyword) {
        return (EFI_STRING_ID)Id;
      }
    }
  }
  return 0;
}

// The question whose prompt is Prompt, in the list's forms packages, with its buffer varstore.
std::optional<KEYWORD_QUESTION>
QuestionOfPrompt (const PACKAGE_LIST &List, EFI_STRING_ID Prompt)
{
  struct VARSTORE {
    UINT16         Id;
    EFI_GUID       Guid;
    std::u16string Name;
  };
  std::vector<VARSTORE> Stores;
  std::optional<KEYWORD_QUESTION> Found;
  UINT16 FoundStore = 0;
  for (const PACKAGE &Package : List.Packages) {
    if (Package.Type () != EFI_HII_PACKAGE_FORMS) {
      continue;
    }
    const Bytes &Data = Package.Data ();
    // Starts behind the 4-byte package header. An opcode needs at least its own 2 header bytes to
    // be read.
    for (size_t At = 4; At + 2 <= Data.size ();) {
      const UINT8 *Op     = Data.data () + At;
      // The low 7 bits of the second byte are the opcode's length; the top bit marks the opening
      // of a scope and must be masked off.
      size_t       Length = Op[1] & 0x7F;
      // A length below 2 would keep the loop from moving on, and one past the end would read
      // outside the package. Either ends the scan of this package only.
      if (Length < 2 || At + Length > Data.size ()) {
        break;
      }
      // Moves on before the opcode is looked at, so a continue below cannot repeat it. Op still
      // points at the current one.
      At += Length;
      // Before the name, a buffer varstore has the 2-byte header, its GUID at 2, its id at 18 and
      // its size at 20, 22 bytes together.
      if (Op[0] == EFI_IFR_VARSTORE_OP && Length >= 22) {
        VARSTORE Store;
        Store.Id = LeRead16 (Op + 18);
        std::memcpy (&Store.Guid, Op + 2, sizeof (EFI_GUID));
        // The name is one byte per character; the opcode's length bounds it even when the
        // terminating zero is absent.
        for (size_t Char = 22; Char < Length && Op[Char] != 0; Char++) {
          Store.Name += (char16_t)Op[Char];
        }
        Stores.push_back (Store);
        continue;
      }
      bool Question = Op[0] == EFI_IFR_ONE_OF_OP || Op[0] == EFI_IFR_CHECKBOX_OP || Op[0] == EFI_IFR_NUMERIC_OP ||
                      Op[0] == EFI_IFR_PASSWORD_OP || Op[0] == EFI_IFR_STRING_OP;
      // A question has its prompt id at 2, varstore id at 8, offset at 10, flags at 12 and at
      // least one more byte, hence 14. Once a question is found, later ones are passed over but
      // varstores are still collected.
      if (Found || !Question || Length < 14 || LeRead16 (Op + 2) != Prompt) {
        continue;
      }
      KEYWORD_QUESTION Result = {};
      FoundStore              = LeRead16 (Op + 8);
      Result.Offset           = LeRead16 (Op + 10);
      Result.ReadOnly         = (Op[12] & EFI_IFR_FLAG_READ_ONLY) != 0;
      // The width comes from the opcode's own fields. Strings and passwords give a maximum number
      // of characters, 2 bytes each, so a maximum of 20 makes 40 bytes. Numeric and one-of
      // questions keep a power of two in the low two flag bits: 2 means 4 bytes.
      switch (Op[0]) {
        case EFI_IFR_CHECKBOX_OP: Result.Width = 1; break;
        case EFI_IFR_STRING_OP:   Result.Width = (UINT16)(Length >= 16 ? Op[14] * 2 : 0); break;
        case EFI_IFR_PASSWORD_OP: Result.Width = (UINT16)(Length >= 17 ? LeRead16 (Op + 15) * 2 : 0); break;
        default:                  Result.Width = (UINT16)(1u << (Op[13] & 3)); break;
      }
      Found = Result;
    }
  }
  if (!Found || Found->Width == 0) {
    return std::nullopt;
  }
  for (const VARSTORE &Store : Stores) {
    if (Store.Id == FoundStore) {
      Found->VarGuid = Store.Guid;
      Found->VarName = Store.Name;
      Found->Path    = DriverPath (List);
      return Found;
    }
  }
  return std::nullopt;
}

// Goes through the package lists and returns the first usable question. A list that has the
// keyword's text but no question for it does not end the search.
std::optional<KEYWORD_QUESTION>
FindKeyword (std::u16string_view Namespace, const std::optional<Bytes> &PathSpec, std::u16string_view Keyword)
{
  for (PACKAGE_LIST *List : AllPackageLists ()) {
    // Without a path any driver's list may match. A path that is present but empty matches only
    // lists whose driver has no device path.
    if (PathSpec && DriverPath (*List) != *PathSpec) {
      continue;
    }
    EFI_STRING_ID Id = KeywordStringId (*List, Namespace, Keyword);
    if (Id != 0) {
      if (std::optional<KEYWORD_QUESTION> Question = QuestionOfPrompt (*List, Id)) {
        return Question;
      }
    }
  }
  return std::nullopt;
}

// The routing text that names the question's bytes: used as it is for a read, and with "&VALUE="
// added for a write.
std::u16string
BlockName (const KEYWORD_QUESTION &Question)
{
  std::u16string Name;
  for (char16_t Char : Question.VarName) {
    // Name characters are written as four digits, high byte first, whatever the machine's byte
    // order: 'A' becomes "0041".
    UINT8 Bytes[2] = { (UINT8)(Char >> 8), (UINT8)Char };
    Name += Hex (Bytes, 2);
  }
  return u"GUID=" + Hex ((const UINT8 *)&Question.VarGuid, sizeof (EFI_GUID)) + u"&NAME=" + Name + u"&PATH=" +
         Hex (Question.Path.data (), Question.Path.size ()) + u"&OFFSET=" + HexNumber (Question.Offset) + u"&WIDTH=" +
         HexNumber (Question.Width);
}

// "KEY=" at Text's start: the value up to the next '&' (or the end); the rest after it.
std::optional<std::u16string_view>
Field (std::u16string_view &Text, std::u16string_view Key)
{
  if (Text.substr (0, Key.size ()) != Key) {
    return std::nullopt;
  }
  Text.remove_prefix (Key.size ());
  size_t End = Text.find (u'&');
  std::u16string_view Value = Text.substr (0, End);
  Text.remove_prefix (End == std::u16string_view::npos ? Text.size () : End + 1);
  return Value;
}

// Applies the elements one after another, so a failure leaves the earlier ones written. *Progress
// then points to the start of the failing element, and to the end of the string on success.
EFI_STATUS EFIAPI
KeywordSetData (EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL *, const CHAR16 *KeywordString, CHAR16 **Progress,
                UINT32 *ProgressErr)
{
  if (KeywordString == nullptr || Progress == nullptr || ProgressErr == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress    = const_cast<CHAR16 *> (KeywordString);
  *ProgressErr = KEYWORD_HANDLER_NO_ERROR;
  std::u16string_view Text = StringView (KeywordString);
  while (!Text.empty ()) {
    *Progress = const_cast<CHAR16 *> (KeywordString) + (Text.data () - KeywordString);
    // The fields are taken in this fixed order; only PATHSPEC may be absent. What follows VALUE
    // and its '&' is the next element.
    std::optional<std::u16string_view> Namespace = Field (Text, u"NAMESPACE=");
    std::optional<std::u16string_view> Path      = Field (Text, u"PATHSPEC=");
    std::optional<std::u16string_view> Keyword   = Field (Text, u"KEYWORD=");
    std::optional<std::u16string_view> Value     = Field (Text, u"VALUE=");
    if (!Namespace || !Keyword || !Value || Value->empty ()) {
      *ProgressErr = KEYWORD_HANDLER_MALFORMED_STRING;
      return EFI_INVALID_PARAMETER;
    }
    std::optional<Bytes> PathSpec;
    if (Path) {
      PathSpec = UnHex (*Path);
      if (!PathSpec) {
        *ProgressErr = KEYWORD_HANDLER_MALFORMED_STRING;
        return EFI_INVALID_PARAMETER;
      }
    }
    std::optional<KEYWORD_QUESTION> Question = FindKeyword (*Namespace, PathSpec, *Keyword);
    if (!Question) {
      *ProgressErr = KEYWORD_HANDLER_KEYWORD_NOT_FOUND;
      return EFI_NOT_FOUND;
    }
    if (Question->ReadOnly) {
      *ProgressErr = KEYWORD_HANDLER_ACCESS_NOT_PERMITTED;
      return EFI_ACCESS_DENIED;
    }
    // The value is a hexadecimal number of at most two digits per byte: a 2-byte question takes
    // "123" but not "12345". The added zero is for the digit check alone, since UnHex refuses odd
    // lengths; the value is routed as given.
    if (Value->size () > (size_t)Question->Width * 2 || !UnHex (Value->size () % 2 ? u"0" + std::u16string (*Value)
                                                                                      : std::u16string (*Value))) {
      *ProgressErr = KEYWORD_HANDLER_INCOMPATIBLE_VALUE_DETECTED;
      return EFI_INVALID_PARAMETER;
    }
    std::u16string Resp   = BlockName (*Question) + u"&VALUE=" + std::u16string (*Value);
    CHAR16        *Driver = nullptr;
    EFI_STATUS     Status = gHiiConfigRouting.RouteConfig (&gHiiConfigRouting, Resp.c_str (), &Driver);
    if (EFI_ERROR (Status)) {
      *ProgressErr = KEYWORD_HANDLER_UNDEFINED_PROCESSING_ERROR;
      return Status;
    }
  }
  *Progress = const_cast<CHAR16 *> (KeywordString) + StringView (KeywordString).size ();
  return EFI_SUCCESS;
}

// Reads one keyword and returns it as an element in a new pool string, which becomes the caller's.
// On failure *Progress stays at the start of the string.
EFI_STATUS EFIAPI
KeywordGetData (EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL *, const CHAR16 *NameSpaceId, const CHAR16 *KeywordString,
                CHAR16 **Progress, UINT32 *ProgressErr, CHAR16 **Results)
{
  if (NameSpaceId == nullptr || KeywordString == nullptr || Progress == nullptr || ProgressErr == nullptr ||
      Results == nullptr) {
    return EFI_INVALID_PARAMETER;   // listing every keyword is not offered
  }
  *Progress    = const_cast<CHAR16 *> (KeywordString);
  *ProgressErr = KEYWORD_HANDLER_NO_ERROR;
  *Results     = nullptr;
  std::u16string_view                Text    = StringView (KeywordString);
  std::optional<std::u16string_view> Path    = Field (Text, u"PATHSPEC=");
  std::optional<std::u16string_view> Keyword = Field (Text, u"KEYWORD=");
  // Text left over after the keyword means a second element or an unknown field, and both are
  // refused.
  if (!Keyword || !Text.empty ()) {
    *ProgressErr = KEYWORD_HANDLER_MALFORMED_STRING;
    return EFI_INVALID_PARAMETER;
  }
  std::optional<Bytes> PathSpec;
  // The assignment keeps the decoded path for the search; a missing path is fine, one that is not
  // hexadecimal is an error.
  if (Path && !(PathSpec = UnHex (*Path))) {
    *ProgressErr = KEYWORD_HANDLER_MALFORMED_STRING;
    return EFI_INVALID_PARAMETER;
  }
  std::u16string_view             Namespace = StringView (NameSpaceId);
  std::optional<KEYWORD_QUESTION> Question  = FindKeyword (Namespace, PathSpec, *Keyword);
  if (!Question) {
    *ProgressErr = KEYWORD_HANDLER_KEYWORD_NOT_FOUND;
    return EFI_NOT_FOUND;
  }
  std::u16string Request = BlockName (*Question);
  CHAR16        *Driver  = nullptr;
  CHAR16        *Config  = nullptr;
  EFI_STATUS Status = gHiiConfigRouting.ExtractConfig (&gHiiConfigRouting, Request.c_str (), &Driver, &Config);
  // Success without an answer string is treated as a device error, so the code below has a string
  // to search.
  if (EFI_ERROR (Status) || Config == nullptr) {
    *ProgressErr = KEYWORD_HANDLER_UNDEFINED_PROCESSING_ERROR;
    PoolFree (Config);
    return EFI_ERROR (Status) ? Status : EFI_DEVICE_ERROR;
  }
  std::u16string_view Answer = StringView (Config);
  size_t              At     = Answer.find (u"&VALUE=");
  // 7 is the length of "&VALUE=". An answer without that field gives an empty value, not an error.
  std::u16string      Value  = At == std::u16string_view::npos ? u"" : std::u16string (Answer.substr (At + 7));
  Value                      = Value.substr (0, Value.find (u'&'));
  // Answer points into Config, so the value had to be copied out before this.
  PoolFree (Config);
  std::u16string Result = u"NAMESPACE=" + std::u16string (Namespace) + u"&PATHSPEC=" +
                          Hex (Question->Path.data (), Question->Path.size ()) + u"&KEYWORD=" + std::u16string (*Keyword) +
                          u"&VALUE=" + Value + (Question->ReadOnly ? u"&READONLY" : u"");
  *Results  = PoolString (Result);
  *Progress = const_cast<CHAR16 *> (KeywordString) + StringView (KeywordString).size ();
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

}  // namespace

// The order follows the protocol's layout, with SetData before GetData.
EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL gHiiConfigKeywordHandler = { KeywordSetData, KeywordGetData };

}  // namespace hostfw::hii

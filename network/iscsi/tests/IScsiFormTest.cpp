// The "iSCSI Configuration" form set as the HII database and the browser's parser see it, and
// its configuration access through hostfw's configuration routing and keyword handler: the
// keyword examples, the secrets never given back, and malformed configuration strings that
// change nothing.
#include "IScsiConfigTestSupport.h"

#include "HiiTestSupport.h"

#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "devices/hii/Hii.h"
#include "platform/browser/Browser.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace iscsitest {
namespace {

// Widens char by char, which is right for ASCII text alone; the keyword strings and hex digits
// used here are ASCII. Narrow is the way back and drops the high byte of each character.
std::u16string
U16 (const std::string &Text)
{
  return std::u16string (Text.begin (), Text.end ());
}

std::string
Narrow (const std::u16string &Text)
{
  return std::string (Text.begin (), Text.end ());
}

// A <BlockConfig> VALUE: the bytes from the last to the first.
std::string
ValueHex (const std::vector<UINT8> &Bytes)
{
  // The order is reversed because a configuration VALUE is written as one big number: the
  // little-endian bytes DC 05 become "05dc", which is 1500. Digits are lower case, which matters
  // to the searches for a secret's hex in a response. No bytes give an empty string.
  static const char Digits[] = "0123456789abcdef";
  std::string       Text;
  for (size_t Index = Bytes.size (); Index-- > 0;) {
    Text += Digits[Bytes[Index] >> 4];
    Text += Digits[Bytes[Index] & 0xF];
  }
  return Text;
}

// Lays Text out as a fixed field of Chars little-endian 16-bit characters, padded with zeros: 96
// characters make 192 bytes, the WIDTH=c0 of the list blocks below. Text that fills the field gets
// no terminator, and longer text is cut, so a test of an overlong value must raise Chars too.
std::vector<UINT8>
TextBytes (const std::string &Text, size_t Chars)
{
  std::vector<UINT8> Bytes (Chars * 2, 0);
  for (size_t Index = 0; Index < Text.size () && Index < Chars; Index++) {
    Bytes[2 * Index] = (UINT8)Text[Index];
  }
  return Bytes;
}

// Undoes ValueHex by putting each decoded pair in front of the earlier ones: "05dc" gives 05, then
// DC 05. A lone last digit is ignored, and std::stoi throws on a pair that does not start with a
// hex digit.
std::vector<UINT8>
FromValueHex (const std::u16string &Hex)
{
  std::vector<UINT8> Bytes;
  for (size_t Index = 0; Index + 1 < Hex.size (); Index += 2) {
    Bytes.insert (Bytes.begin (), (UINT8)std::stoi (Narrow (Hex.substr (Index, 2)), nullptr, 16));
  }
  return Bytes;
}

// Stops at the first 16-bit zero or at the end of the bytes, so a field without a terminator is
// read in full. Just the low byte of each character is kept.
std::string
UcsBytesToText (const std::vector<UINT8> &Bytes)
{
  std::string Text;
  for (size_t Index = 0; Index + 1 < Bytes.size () && (Bytes[Index] != 0 || Bytes[Index + 1] != 0); Index += 2) {
    Text += (char)Bytes[Index];
  }
  return Text;
}

// One IFR op-code with its raw bytes, header included. The accessors read little-endian fields at
// the fixed places of a question header: prompt token at 2, question id at 6, varstore offset at
// 10. They check no length, so call them on question op-codes alone; an end op-code has just two
// bytes.
struct OP_CODE {
  UINT8              Op;
  std::vector<UINT8> Bytes;
  UINT16 QuestionId () const { return (UINT16)(Bytes[6] | Bytes[7] << 8); }
  UINT16 Offset () const { return (UINT16)(Bytes[10] | Bytes[11] << 8); }
  UINT16 Prompt () const { return (UINT16)(Bytes[2] | Bytes[3] << 8); }
};

class IScsiFormTest : public ConfigMachine {
protected:
  // Brings up the form without a NIC or any attempt. Tests that need them call Configure, or store
  // their own records.
  void SetUp () override {
    ConfigMachine::SetUp ();
    InitForm ();
  }

  // The op-codes of the registered forms package.
  std::vector<OP_CODE> OpCodes () {
    std::vector<OP_CODE> Ops;
    for (const hiitest::BYTES &Package : hiitest::SplitPackageList (hiitest::ExportList (mCallbackInfo->HiiHandle))) {
      // A package header is four bytes, a 24-bit length and then the type, so byte 3 picks out the
      // forms package and the op-codes start at byte 4.
      if (Package.size () < 4 || Package[3] != EFI_HII_PACKAGE_FORMS) {
        continue;
      }
      for (size_t At = 4; At + 2 <= Package.size ();) {
        // The low seven bits are the op-code's length; the top bit only says that it opens a
        // scope. A byte of 0x8E thus means 14 bytes.
        size_t Length = Package[At + 1] & 0x7F;
        // A length below the two header bytes cannot be an op-code, and a zero would leave At
        // where it is and loop for ever.
        if (Length < 2) {
          break;
        }
        Ops.push_back ({ Package[At], std::vector<UINT8> (Package.begin () + At, Package.begin () + At + Length) });
        At += Length;
      }
    }
    return Ops;
  }

  // Three configured attempts of the NIC, read as Start reads them.
  void Configure () {
    // The read at the end builds the driver's list from the variables, so it has to follow the
    // records and the order. Both CHAP directions get a name and a secret, with different texts,
    // so that a test can tell which secret turned up where.
    AddNic (1, kMac);
    SetInitiatorName ();
    for (UINT8 Index = 1; Index <= 3; Index++) {
      IScsiAttemptConfig Attempt = MakeAttempt (Index);
      Attempt.AuthenticationMethod = ISCSI_AUTH_TYPE_CHAP;
      Attempt.AuthConfig.CHAPType  = ISCSI_CHAP_MUTUAL;
      std::strcpy (Attempt.AuthConfig.ChapUsername, "user");
      std::strcpy (Attempt.AuthConfig.ChapSecret, "Sesame-Secret1");
      std::strcpy (Attempt.AuthConfig.ReverseChapUsername, "target");
      std::strcpy (Attempt.AuthConfig.ReverseChapSecret, "Reverse-Secret2");
      StoreAttempt (Attempt);
    }
    SetAttemptOrder ({ 1, 2, 3 });
    ASSERT_EQ (IScsiReadConfiguration (&Driver), EFI_SUCCESS);
  }

  // Value is the hex text of the number or field, most significant digit first, as ValueHex makes
  // it. The handler's own error code is separate from the status and is passed on when Error is
  // given; a caller that leaves it out sees the status alone.
  EFI_STATUS SetKeyword (const std::string &Keyword, const std::string &Value, UINT32 *Error = nullptr) {
    std::u16string Text  = U16 ("NAMESPACE=x-UEFI-ns&KEYWORD=" + Keyword + "&VALUE=" + Value);
    CHAR16        *Progress = nullptr;
    UINT32         Err      = 0;
    EFI_STATUS     Status   = hostfw::HiiConfigKeywordProtocol ()->SetData (hostfw::HiiConfigKeywordProtocol (),
                                                                            Text.c_str (), &Progress, &Err);
    if (Error != nullptr) {
      *Error = Err;
    }
    return Status;
  }

  // Returns the value's bytes in memory order, or an empty vector when the handler gives no result
  // or the result has no VALUE, so a failed read never equals a field of zeros.
  std::vector<UINT8> GetKeyword (const std::string &Keyword, EFI_STATUS *Status = nullptr) {
    std::u16string Text     = U16 ("KEYWORD=" + Keyword);
    CHAR16        *Progress = nullptr;
    CHAR16        *Results  = nullptr;
    UINT32         Err      = 0;
    EFI_STATUS     Got      = hostfw::HiiConfigKeywordProtocol ()->GetData (hostfw::HiiConfigKeywordProtocol (),
                                                                            u"x-UEFI-ns", Text.c_str (), &Progress,
                                                                            &Err, &Results);
    if (Status != nullptr) {
      *Status = Got;
    }
    std::vector<UINT8> Value;
    if (Results != nullptr) {
      std::u16string All (Results);
      size_t At = All.find (u"&VALUE=");
      if (At != std::u16string::npos) {
        // Skips the seven characters of "&VALUE=" and takes the digits up to the next '&'. When
        // none follows, find gives npos and substr takes the rest.
        std::u16string Hex = All.substr (At + 7);
        Value = FromValueHex (Hex.substr (0, Hex.find (u'&')));
      }
      FreePool (Results);
    }
    return Value;
  }

  // Every attempt variable and "AttemptOrder", to see that nothing changed.
  std::map<std::string, std::vector<UINT8>> Snapshot () {
    // Covers the eight attempt slots and the order list. Maps compare by content, so a single
    // EXPECT_EQ shows whether any of the nine changed, and a failure prints them by name.
    std::map<std::string, std::vector<UINT8>> All;
    for (UINT8 Index = 1; Index <= 8; Index++) {
      All["Attempt " + std::to_string (Index)] = AttemptVariable (Index);
    }
    All["AttemptOrder"] = Variable (u"AttemptOrder", gIScsiConfigFormSetGuid);
    return All;
  }

  // A <ConfigResp> for the form's varstore with one block.
  std::u16string Resp (const std::string &Block) {
    // Block brings its own leading '&'; an empty one leaves the bare header. The header comes from
    // the pool and is freed once copied.
    CHAR16 *Header = HiiBuildVarstoreConfigHeader (&gIScsiConfigFormSetGuid, kIScsiVarstoreName,
                                                   mCallbackInfo->DriverHandle);
    std::u16string Text = std::u16string (Header) + U16 (Block);
    FreePool (Header);
    return Text;
  }
};

TEST_F (IScsiFormTest, FormSetParsesWithKeywordQuestionsAndPasswords) {
  // The browser's own parser takes the whole form set.
  hiitest::BYTES Exported = hiitest::ExportList (mCallbackInfo->HiiHandle);
  UINT8         *Copy     = (UINT8 *)AllocateCopyPool (Exported.size (), Exported.data ());
  BROWSER_FORMSET *FormSet = nullptr;
  ASSERT_EQ (BrowserParseFormSet (Copy, Exported.size (), &gIScsiConfigFormSetGuid, &FormSet), EFI_SUCCESS);
  UINTN Forms = 0;
  // The list is circular: the walk ends when it is back at the head, which is no form itself.
  for (LIST_ENTRY *Link = FormSet->Forms.ForwardLink; Link != &FormSet->Forms; Link = Link->ForwardLink) {
    Forms++;
  }
  EXPECT_EQ (Forms, 5u);
  BrowserFreeFormSet (FormSet);

  std::vector<OP_CODE> Ops = OpCodes ();
  UINTN Keywords = 0;
  std::map<UINT16, OP_CODE> ById;
  for (const OP_CODE &Op : Ops) {
    // The filter comes before any accessor is used, because other op-codes hold something else, or
    // nothing, at the question header's places.
    bool Question = Op.Op == EFI_IFR_STRING_OP || Op.Op == EFI_IFR_NUMERIC_OP || Op.Op == EFI_IFR_PASSWORD_OP ||
                    Op.Op == EFI_IFR_ONE_OF_OP || Op.Op == EFI_IFR_CHECKBOX_OP;
    if (!Question) {
      continue;
    }
    // emplace keeps the first op-code seen for an id, so a repeated id would not replace it.
    ById.emplace (Op.QuestionId (), Op);
    if (Op.QuestionId () >= 0x9000 + 3860 && Op.QuestionId () < 0x9000 + 17724 && Op.Offset () >= 3860) {
      Keywords++;
    }
  }
  // 21 keywords for each of eight attempts, 168 questions in all.
  EXPECT_EQ (Keywords, 8u * 21u);
  // Attempt 3's port: offset 4108 + 2 x 2, question 0x9000 + 4108 + 2, keyword "iSCSITargetTcpPort:3".
  ASSERT_EQ (ById.count (0x9000 + 4108 + 2), 1u);
  // Ids go up by one per attempt while offsets go up by the field's size. Attempt 3 has index 2,
  // so its id is 0x9000 + 4110 but its offset 4112.
  const OP_CODE &Port = ById.at (0x9000 + 4108 + 2);
  EXPECT_EQ (Port.Op, EFI_IFR_NUMERIC_OP);
  EXPECT_EQ (Port.Offset (), 4112);
  // One string token serves both uses: in the language "x-UEFI-ns" it reads as the keyword, in
  // "en-US" as the prompt a person sees.
  CHAR16 *Keyword = HiiFetchStringIn (mCallbackInfo->HiiHandle, Port.Prompt (), "x-UEFI-ns");
  ASSERT_NE (Keyword, nullptr);
  EXPECT_EQ (std::u16string (Keyword), u"iSCSITargetTcpPort:3");
  FreePool (Keyword);
  CHAR16 *Prompt = HiiFetchStringIn (mCallbackInfo->HiiHandle, Port.Prompt (), "en-US");
  EXPECT_EQ (std::u16string (Prompt), u"STR_ISCSI_TARGET_TCP_PORT_PROMPT3");
  FreePool (Prompt);
  // The secrets are password questions, on page 3 and among the keywords.
  EXPECT_EQ (ById.at (kQidChapSecret).Op, EFI_IFR_PASSWORD_OP);
  EXPECT_EQ (ById.at (kQidReverseChapSecret).Op, EFI_IFR_PASSWORD_OP);
  EXPECT_EQ (ById.at (0x9000 + 5516).Op, EFI_IFR_PASSWORD_OP);
  EXPECT_EQ (ById.at (0x9000 + 5804 + 7).Op, EFI_IFR_PASSWORD_OP);
  // This field's stride is 1698 bytes, unlike the port's 2: attempt 8 has index 7 and lies at 5804
  // + 11886 = 17690, though its id is just 7 above that of attempt 1.
  EXPECT_EQ (ById.at (0x9000 + 5804 + 7).Offset (), 5804 + 7 * 1698);
  EXPECT_EQ (ById.at (kQidInitiatorName).Offset (), 0);
}

// The steps build on each other: the order {1, 2, 3} gains 5, becomes {3, 1, 2, 5} and ends as {3,
// 2}. A step moved or removed changes what the later ones must expect.
TEST_F (IScsiFormTest, KeywordExamples) {
  Configure ();
  // The time-out of attempt 2: 50 refused with its popup, 1500 stored.
  auto Before = Snapshot ();
  // 0x0032 is 50, under the minimum of 100. The variables and the driver's list are both checked,
  // since a refusal must leave the two alike.
  EXPECT_EQ (SetKeyword ("iSCSIConnectTimeout:2", "0032"), EFI_INVALID_PARAMETER);
  EXPECT_NE (Screen ().find ("The minimum value is 100 milliseconds and the maximum is 20 seconds."), std::string::npos);
  EXPECT_EQ (Snapshot (), Before);
  EXPECT_EQ ((UINT16)IScsiFindAttempt (2)->SessionConfigData.ConnectTimeout, 1000);
  ASSERT_EQ (SetKeyword ("iSCSIConnectTimeout:2", "05dc"), EFI_SUCCESS);
  IScsiAttemptConfig Stored;
  std::memcpy (&Stored, AttemptVariable (2).data (), sizeof (Stored));
  EXPECT_EQ ((UINT16)Stored.SessionConfigData.ConnectTimeout, 1500);
  EXPECT_EQ ((UINT16)IScsiFindAttempt (2)->SessionConfigData.ConnectTimeout, 1500);
  // Read back, the value is in memory order, low byte first: 0x05dc is DC 05.
  EXPECT_EQ (GetKeyword ("iSCSIConnectTimeout:2"), (std::vector<UINT8>{ 0xDC, 0x05 }));

  // The display keyword lists the attempts.
  EXPECT_EQ (UcsBytesToText (GetKeyword ("iSCSIDisplayAttemptList")), "Attempt:1 Attempt:2 Attempt:3 ");
  UINT32 Error = 0;
  EXPECT_EQ (SetKeyword ("iSCSIDisplayAttemptList", ValueHex (TextBytes ("x", 96)), &Error), EFI_ACCESS_DENIED);

  // Adding on a used slot is refused; a free one is taken for the selected NIC.
  Before = Snapshot ();
  EXPECT_NE (SetKeyword ("iSCSIAddAttempts", ValueHex (TextBytes ("attempt:3 ", 96))), EFI_SUCCESS);
  EXPECT_EQ (Snapshot (), Before);
  ASSERT_EQ (SetKeyword ("iSCSIAddAttempts", ValueHex (TextBytes ("attempt:5 ", 96))), EFI_SUCCESS);
  // A new attempt goes to the end of the order. It has its NIC and ISID from the start but stays
  // disabled until its mode is set.
  EXPECT_EQ (Variable (u"AttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 1, 2, 3, 5 }));
  std::memcpy (&Stored, AttemptVariable (5).data (), sizeof (Stored));
  EXPECT_TRUE (Stored.InUse);
  EXPECT_EQ (std::string (Stored.MacText), kMacText);
  EXPECT_EQ (Stored.SessionConfigData.Enabled, ISCSI_DISABLED);
  EXPECT_EQ (Stored.SessionConfigData.Isid[0], 0x52 & 0x3F);

  // Reorder, then delete.
  ASSERT_EQ (SetKeyword ("iSCSIAttemptOrder", ValueHex (TextBytes ("attempt:3 attempt:1 ", 96))), EFI_SUCCESS);
  // The keyword names 3 and 1; the attempts it leaves out, 2 and 5, follow in the order they had.
  EXPECT_EQ (Variable (u"AttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 3, 1, 2, 5 }));
  ASSERT_EQ (SetKeyword ("iSCSIDeleteAttempts", ValueHex (TextBytes ("attempt:1 attempt:5 ", 96))), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"AttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 3, 2 }));
  std::memcpy (&Stored, AttemptVariable (1).data (), sizeof (Stored));
  EXPECT_FALSE (Stored.InUse);
  EXPECT_EQ (IScsiFindAttempt (1), nullptr);

  // The keyword handler's own refusals.
  EXPECT_EQ (SetKeyword ("iSCSINoSuchKeyword:1", "00", &Error), EFI_NOT_FOUND);
  EXPECT_EQ (Error, KEYWORD_HANDLER_KEYWORD_NOT_FOUND);
  // "0005dc" is 1500 as well, but three bytes for a two-byte question: the width is checked, not
  // just the number.
  EXPECT_EQ (SetKeyword ("iSCSIConnectTimeout:2", "0005dc", &Error), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Error, KEYWORD_HANDLER_INCOMPATIBLE_VALUE_DETECTED);
  CHAR16 *Progress = nullptr;
  EXPECT_EQ (hostfw::HiiConfigKeywordProtocol ()->SetData (hostfw::HiiConfigKeywordProtocol (),
                                                           u"KEYWORD=iSCSIConnectTimeout:2&VALUE=05dc", &Progress, &Error),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Error, KEYWORD_HANDLER_MALFORMED_STRING);

  // A MAC text of no NIC.
  EXPECT_NE (SetKeyword ("iSCSIMacAddr", ValueHex (TextBytes ("00:00:00:00:00:01", 96))), EFI_SUCCESS);
}

TEST_F (IScsiFormTest, KeywordFieldChecksAndTheirPopups) {
  Configure ();
  struct CASE {
    const char *Keyword;
    std::string Value;
    const char *Popup;
  };
  const CASE Cases[] = {
    { "iSCSIConnectRetry:1", "11", "The minimum value is 0 and the maximum is 16. 0 means no retry." },
    { "iSCSIInitiatorIpAddress:1", ValueHex (TextBytes ("300.1.1.1", 16)), "Invalid IP address!" },
    { "iSCSIInitiatorNetmask:1", ValueHex (TextBytes ("255.0.255.0", 16)), "Invalid Subnet Mask!" },
    { "iSCSITargetName:1", ValueHex (TextBytes ("eui.0123456789", 223)), "Invalid iSCSI Name!" },
    { "iSCSILUN:1", ValueHex (TextBytes ("12345-1", 20)), "Invalid LUN string, Examples are:" },
    { "iSCSIChapUsername:1", ValueHex (TextBytes ("", 126)), "CHAP Name is invalid!" },
    { "iSCSIChapSecret:1", ValueHex (TextBytes ("short", 16)), "The Chap Secret minimum length is 12 bytes" },
    { "iSCSIISID:1", ValueHex (TextBytes ("12345", 13)), "Only last 3 bytes are configurable" },
    { "iSCSITargetTcpPort:3", "0cbc", nullptr },   // accepted: the target is static
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Keyword);
    auto       Before = Snapshot ();
    EFI_STATUS Status = SetKeyword (Case.Keyword, Case.Value);
    if (Case.Popup == nullptr) {
      EXPECT_EQ (Status, EFI_SUCCESS);
      continue;
    }
    EXPECT_EQ (Status, EFI_INVALID_PARAMETER);
    EXPECT_NE (Screen ().find (Case.Popup), std::string::npos);
    EXPECT_EQ (Snapshot (), Before);
  }
  // A target address of 254 characters is a host name; the field's 255th character is refused.
  ASSERT_EQ (SetKeyword ("iSCSITargetIpAddress:1", ValueHex (TextBytes (std::string (254, 'h'), 254))), EFI_SUCCESS);
  EXPECT_EQ (std::string (IScsiFindAttempt (1)->SessionConfigData.TargetUrl), std::string (254, 'h'));
  auto Before = Snapshot ();
  // Width 01fe is 510 bytes, 255 characters, which leaves no room for a terminator. The block goes
  // straight to RouteConfig, so it is the driver's own check that has to refuse it.
  std::string Block = "&OFFSET=1266&WIDTH=01fe&VALUE=" + ValueHex (TextBytes (std::string (255, 'h'), 255));
  CHAR16 *Progress  = nullptr;
  EXPECT_EQ (mCallbackInfo->ConfigAccess.RouteConfig (&mCallbackInfo->ConfigAccess, Resp (Block).c_str (), &Progress),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Snapshot (), Before);
}

// Secrets are typed, never read back: not through ExtractConfig, not through a keyword.
TEST_F (IScsiFormTest, SecretsAreNeverGivenBack) {
  Configure ();
  // Makes attempt 1 the current one, so that page 3's fields stand for an attempt that does have
  // secrets when the configuration is extracted.
  mCallbackInfo->Current = IScsiFindAttempt (1);
  CHAR16 *Progress = nullptr;
  CHAR16 *Results  = nullptr;
  ASSERT_EQ (mCallbackInfo->ConfigAccess.ExtractConfig (&mCallbackInfo->ConfigAccess, nullptr, &Progress, &Results),
             EFI_SUCCESS);
  ASSERT_NE (Results, nullptr);
  std::u16string All (Results);
  FreePool (Results);
  for (const char *Secret : { "Sesame-Secret1", "Reverse-Secret2" }) {
    // Any four characters of the secret, as the value's hex would carry them.
    std::string Text (Secret);
    // Slides a window of four characters over the secret, 11 of them for "Sesame-Secret1", so that
    // a leaked fragment is found as well as the whole text.
    for (size_t At = 0; At + 4 <= Text.size (); At++) {
      EXPECT_EQ (All.find (U16 (ValueHex (TextBytes (Text.substr (At, 4), 4)))), std::u16string::npos) << Secret;
    }
  }
  // Guards the searches above: a response without any value would pass them all.
  EXPECT_NE (All.find (u"&VALUE="), std::u16string::npos);
  // Reading a secret gives its field as 16 zero characters, 32 bytes, while the user name beside
  // it is returned as it is.
  EXPECT_EQ (GetKeyword ("iSCSIChapSecret:1"), std::vector<UINT8> (32, 0));
  EXPECT_EQ (GetKeyword ("iSCSIReverseChapSecret:2"), std::vector<UINT8> (32, 0));
  EXPECT_EQ (UcsBytesToText (GetKeyword ("iSCSIChapUsername:1")), "user");
  // A secret written by keyword reaches the attempt.
  ASSERT_EQ (SetKeyword ("iSCSIChapSecret:2", ValueHex (TextBytes ("Another-Secret", 16))), EFI_SUCCESS);
  EXPECT_EQ (std::string (IScsiFindAttempt (2)->AuthConfig.ChapSecret), "Another-Secret");
}

// Names come from variables an operating system may write: an empty one is listed, not asserted on.
TEST_F (IScsiFormTest, ShortAttemptNamesInTheDisplayList) {
  AddNic (1, kMac);
  SetInitiatorName ();
  IScsiAttemptConfig Empty = MakeAttempt (1);
  std::memset (Empty.AttemptName, 0, sizeof (Empty.AttemptName));
  IScsiAttemptConfig One = MakeAttempt (2);
  std::strcpy (One.AttemptName, "X");
  StoreAttempt (Empty);
  StoreAttempt (One);
  // The order may name attempt 3 before its record exists, because nothing is evaluated until
  // IScsiReadConfiguration runs.
  SetAttemptOrder ({ 1, 2, 3 });
  StoreAttempt (MakeAttempt (3));
  ASSERT_EQ (IScsiReadConfiguration (&Driver), EFI_SUCCESS);
  // A blank follows each name, the empty one included: "" gives " ", "X" gives "X ", and the third
  // gives "Attempt:3 ".
  EXPECT_EQ (UcsBytesToText (GetKeyword ("iSCSIDisplayAttemptList")), " X Attempt:3 ");
}

// Whatever a caller routes, nothing crashes and nothing is written half.
TEST_F (IScsiFormTest, MalformedConfigurationStringsChangeNothing) {
  Configure ();
  // Two bounds are worth knowing. Offset 453c is 17724, the end of the keyword range used in the
  // parsing test, and the offset of 18 digits does not fit in 64 bits. The list blocks fail on
  // their contents instead: a number above 8, a repeated entry, more than eight entries, an entry
  // without a number.
  const std::string Blocks[] = {
    "",
    "&OFFSET=",
    "&OFFSET=zz&WIDTH=2&VALUE=0032",
    "&OFFSET=453c&WIDTH=2&VALUE=0032",
    "&OFFSET=ffffffffffffffffff&WIDTH=2&VALUE=0032",
    "&OFFSET=100e&WIDTH=2&VALUE=",
    "&OFFSET=100e&WIDTH=ffffffff&VALUE=00",
    "&OFFSET=100e&WIDTH=2&VALUE=00320032003200320032",
    "&OFFSET=0cd4&WIDTH=c0&VALUE=" + ValueHex (TextBytes ("attempt:9 ", 96)),
    "&OFFSET=0cd4&WIDTH=c0&VALUE=" + ValueHex (TextBytes ("attempt:4 attempt:4 ", 96)),
    "&OFFSET=0cd4&WIDTH=c0&VALUE=" + ValueHex (TextBytes ("attempt:4 attempt:5 attempt:6 attempt:7 attempt:8 attempt:1 attempt:2 attempt:3 attempt:4 ", 96)),
    "&OFFSET=0cd4&WIDTH=c0&VALUE=" + ValueHex (TextBytes ("attempt:", 96)),
    "&OFFSET=0cd4&WIDTH=c0&VALUE=" + ValueHex (TextBytes ("nonsense", 96)),
    "&OFFSET=0d94&WIDTH=c0&VALUE=" + ValueHex (TextBytes ("attempt:7 ", 96)),
    "&OFFSET=0c14&WIDTH=c0&VALUE=" + ValueHex (TextBytes ("attempt:1 attempt:6 ", 96)),
    "&OFFSET=0fd4&WIDTH=1&VALUE=07",
    "&OFFSET=0fdc&WIDTH=1&VALUE=09",
    "&OFFSET=103c&WIDTH=1&VALUE=05",
    "&OFFSET=1017&WIDTH=1&VALUE=01",   // the port of attempt 6, not configured
  };
  for (const std::string &Block : Blocks) {
    // Cut to 60 characters because a list value alone runs to 384 hex digits.
    SCOPED_TRACE (Block.substr (0, 60));
    auto     Before   = Snapshot ();
    CHAR16  *Progress = nullptr;
    std::u16string Text = Resp (Block);
    EFI_STATUS Status = mCallbackInfo->ConfigAccess.RouteConfig (&mCallbackInfo->ConfigAccess, Text.c_str (), &Progress);
    // A bare header carries no block to apply, so it alone may succeed; the snapshot must match in
    // that case too.
    EXPECT_TRUE (EFI_ERROR (Status) || Block.empty ());
    EXPECT_EQ (Snapshot (), Before);
  }
  // Another varstore's header.
  CHAR16 *Progress = nullptr;
  EXPECT_EQ (mCallbackInfo->ConfigAccess.RouteConfig (&mCallbackInfo->ConfigAccess,
                                                      u"GUID=00000000000000000000000000000000&NAME=0041&PATH=00",
                                                      &Progress),
             EFI_NOT_FOUND);
  // The last entry of a list may come without its separator.
  ASSERT_EQ (SetKeyword ("iSCSIAddAttempts", ValueHex (TextBytes ("attempt:4", 96))), EFI_SUCCESS);
  // Slot 4 was named in several of the refused lists above. That it can still be added, right
  // after 1, 2 and 3, shows that none of them took it.
  EXPECT_EQ (Variable (u"AttemptOrder", gIScsiConfigFormSetGuid), (std::vector<UINT8>{ 1, 2, 3, 4 }));
}

}  // namespace
}  // namespace iscsitest

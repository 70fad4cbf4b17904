// The hosted configuration routing: block conversions both ways, lower-case headers, Progress
// and the error statuses, alternative configurations, and routing to drivers' configuration
// access through their device paths.
#include "HiiTestSupport.h"

using namespace hiitest;

namespace {

// The boot maintenance varstore: GUID 642237C7-35D4-472D-8365-12E0CCF27A22, name "BmmData".
constexpr EFI_GUID kBmmGuid = { 0x642237C7, 0x35D4, 0x472D, { 0x83, 0x65, 0x12, 0xE0, 0xCC, 0xF2, 0x7A, 0x22 } };

std::u16string
Hex (const UINT8 *Data, size_t Size, bool Upper = false)
{
  const char    *Digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string Out;
  for (size_t Index = 0; Index < Size; Index++) {
    Out.push_back ((char16_t)Digits[Data[Index] >> 4]);
    Out.push_back ((char16_t)Digits[Data[Index] & 0xF]);
  }
  return Out;
}

// Builds the header without a closing '&', so the elements that tests append bring their own. The
// GUID goes in as its bytes lie in memory, which turns 0x642237C7 into "c7372264". An empty Path
// leaves nothing after "&PATH=".
std::u16string
Header (const EFI_GUID &Guid, const std::u16string &Name, const Bytes &Path, bool Upper = false)
{
  std::u16string Out = u"GUID=" + Hex (reinterpret_cast<const UINT8 *> (&Guid), sizeof (Guid), Upper) + u"&NAME=";
  for (char16_t Char : Name) {
    // The name goes high byte first, unlike the GUID: 'B' is "0042".
    UINT8 Pair[2] = { (UINT8)(Char >> 8), (UINT8)Char };
    Out += Hex (Pair, 2, Upper);
  }
  return Out + u"&PATH=" + Hex (Path.data (), Path.size (), Upper);
}

// Takes over a pool string: the text is copied and the pool freed, so Pool must not be used
// afterwards. NULL gives a marker text, which makes a comparison fail readably.
std::u16string
Take (CHAR16 *Pool)
{
  if (Pool == nullptr) {
    return u"<NULL>";
  }
  std::u16string Copy (Pool);
  hostfw::BootServices ()->FreePool (Pool);
  return Copy;
}

class HiiConfigTest : public HiiTest {};

TEST_F (HiiConfigTest, BlockToConfigAndBackAgain)
{
  const UINT8    Storage[8] = { 0x01, 0x02, 0x03, 0x04, 0xA5, 0xB6, 0xC7, 0xD8 };
  std::u16string Upper      = Header (kBmmGuid, u"BmmData", {}, true);
  // The widths are spelt once short and once with leading zeros, because the answer has to repeat
  // them as they were asked for.
  std::u16string Request    = Upper + u"&OFFSET=0&WIDTH=2&OFFSET=4&WIDTH=0004";
  EFI_STRING     Config     = nullptr;
  EFI_STRING     Progress   = nullptr;
  ASSERT_EQ (Routing->BlockToConfig (Routing, Request.c_str (), Storage, sizeof (Storage), &Config, &Progress),
             EFI_SUCCESS);
  EXPECT_EQ (Progress, Request.c_str () + Request.size ());
  // The header is the varstore's in lower case; each value its bytes from the last to the first.
  std::u16string Expected = u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=0042006d006d0044006100740061&PATH="
                            u"&OFFSET=0&WIDTH=2&VALUE=0201&OFFSET=4&WIDTH=0004&VALUE=d8c7b6a5";
  std::u16string Result = Take (Config);
  EXPECT_EQ (Narrow (Result), Narrow (Expected));

  // The size probe, then the bytes; the size then names the highest byte written.
  UINT8 Block[8] = {};
  // The probe's 8 is a length, offset 4 plus width 4. The 7 after the real call is the index of
  // the last byte written.
  UINTN Size     = 0;
  EXPECT_EQ (Routing->ConfigToBlock (Routing, Result.c_str (), nullptr, &Size, &Progress), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 8u);
  ASSERT_EQ (Routing->ConfigToBlock (Routing, Result.c_str (), Block, &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ (Size, 7u);
  EXPECT_EQ (Progress, Result.c_str () + Result.size ());
  const UINT8 Wanted[8] = { 0x01, 0x02, 0, 0, 0xA5, 0xB6, 0xC7, 0xD8 };
  EXPECT_EQ (std::memcmp (Block, Wanted, 8), 0);

  // Elements without a header, as the browser's results come; short values fill the low bytes.
  std::u16string Bare = u"OFFSET=1&WIDTH=3&VALUE=ABC";
  // The digits ABC are the number 0x0ABC: 0xBC goes to offset 1, 0x0A to offset 2 and a zero fills
  // the third byte of the width. Byte 0 lies before the element and keeps its 9.
  UINT8          Three[4] = { 9, 9, 9, 9 };
  Size                    = sizeof (Three);
  ASSERT_EQ (Routing->ConfigToBlock (Routing, Bare.c_str (), Three, &Size, &Progress), EFI_SUCCESS);
  const UINT8 Filled[4] = { 9, 0xBC, 0x0A, 0x00 };
  EXPECT_EQ (std::memcmp (Three, Filled, 4), 0);
}

// The setup pages' exchange with the browser: a whole varstore out under a header of zeros, the
// header cut off, put back, and the bytes read in again.
TEST_F (HiiConfigTest, WholeVarstoreThroughAZeroHeader)
{
  const std::u16string Zero = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";
  std::vector<UINT8>   Storage (3576);
  for (size_t Index = 0; Index < Storage.size (); Index++) {
    // Neighbouring bytes differ and the pattern repeats after 256 bytes, so bytes swapped with a
    // neighbour or shifted by a few places show up in the comparison.
    Storage[Index] = (UINT8)(Index * 7 + 3);
  }
  // 0xDF8 is 3576, the whole vector, here with the width padded to sixteen digits.
  std::u16string Request  = Zero + u"&OFFSET=0&WIDTH=0000000000000DF8";
  EFI_STRING     Config   = nullptr;
  EFI_STRING     Progress = nullptr;
  ASSERT_EQ (Routing->BlockToConfig (Routing, Request.c_str (), Storage.data (), Storage.size (), &Config, &Progress),
             EFI_SUCCESS);
  std::u16string Results = Take (Config);
  ASSERT_EQ (Results.compare (0, Zero.size () + 1, Zero + u"&"), 0);
  std::u16string Body = Results.substr (Zero.size () + 1);
  // Each byte of the store is two digits in VALUE, so 7152 digits follow the element's own text.
  EXPECT_EQ (Body.size (), std::u16string (u"OFFSET=0&WIDTH=0000000000000DF8&VALUE=").size () + 2 * 3576);

  std::u16string     Again = Zero + u"&" + Body;
  std::vector<UINT8> Back (3576);
  UINTN              Size = Back.size ();
  ASSERT_EQ (Routing->ConfigToBlock (Routing, Again.c_str (), Back.data (), &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ (Back, Storage);
}

// One request that BlockToConfig must refuse. The test puts a valid header before Elements, and
// Progress has to stop at the '&' that opens the failing element, not at the character that is
// wrong.
struct BLOCK_ERROR_CASE {
  const char16_t *Elements;   // after the header
  UINTN           BlockSize;
  EFI_STATUS      Status;
  int             ProgressAt;   // offset into Elements, -1: the start of the whole string
};

TEST_F (HiiConfigTest, BlockToConfigErrors)
{
  // A well-formed element outside the block is a device error, a malformed one an invalid
  // parameter. In the second case bytes 7 and 8 are asked of a block of 8. Its 17 is the length of
  // "&OFFSET=0&WIDTH=2", the good element before it. A start of FFFFFFFFFFFFFFFF with a width of 2
  // would end at 1 in 64 bits, so it counts as malformed and not as out of range.
  const BLOCK_ERROR_CASE Cases[] = {
    { u"&OFFSET=0&WIDTH=9", 8, EFI_DEVICE_ERROR, 0 },                    // past the block
    { u"&OFFSET=0&WIDTH=2&OFFSET=7&WIDTH=2", 8, EFI_DEVICE_ERROR, 17 },
    { u"&OFFSET=0&WIDTH=2&Label", 8, EFI_INVALID_PARAMETER, 17 },        // not a <BlockName>
    { u"&OFFSET=&WIDTH=2", 8, EFI_INVALID_PARAMETER, 0 },
    { u"&OFFSET=0&WIDTH=0", 8, EFI_INVALID_PARAMETER, 0 },
    { u"&OFFSET=0&WIDTH=2x", 8, EFI_INVALID_PARAMETER, 0 },
    { u"&OFFSET=FFFFFFFFFFFFFFFF&WIDTH=2", 8, EFI_INVALID_PARAMETER, 0 },   // the end wraps
    { u"&OFFSET=10000000000000000&WIDTH=1", 8, EFI_INVALID_PARAMETER, 0 },  // beyond 64 bits
    { u"&", 8, EFI_INVALID_PARAMETER, 0 },
  };
  std::u16string Head = Header (kListGuid, u"N", VendorPath (kOtherGuid));
  UINT8          Storage[8] = {};
  for (const BLOCK_ERROR_CASE &Case : Cases) {
    std::u16string Request  = Head + Case.Elements;
    EFI_STRING     Config   = nullptr;
    EFI_STRING     Progress = nullptr;
    EXPECT_EQ (Routing->BlockToConfig (Routing, Request.c_str (), Storage, Case.BlockSize, &Config, &Progress),
               Case.Status)
      << Narrow (Case.Elements);
    EXPECT_EQ (Progress, Request.c_str () + Head.size () + Case.ProgressAt) << Narrow (Case.Elements);
    EXPECT_EQ (Config, nullptr);
  }
  EFI_STRING Config   = nullptr;
  // The value 1 is a marker: seeing NULL afterwards proves that the call wrote Progress.
  EFI_STRING Progress = reinterpret_cast<EFI_STRING> (1);
  EXPECT_EQ (Routing->BlockToConfig (Routing, nullptr, Storage, 8, &Config, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Progress, nullptr);
  std::u16string NoGuid = u"NAME=0041&OFFSET=0&WIDTH=1";
  EXPECT_EQ (Routing->BlockToConfig (Routing, NoGuid.c_str (), Storage, 8, &Config, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Progress, NoGuid.c_str ());
  std::u16string ShortGuid = u"GUID=0011&NAME=0041&PATH=&OFFSET=0&WIDTH=1";
  EXPECT_EQ (Routing->BlockToConfig (Routing, ShortGuid.c_str (), Storage, 8, &Config, &Progress),
             EFI_INVALID_PARAMETER);
  // The request is valid, so in these three calls the one NULL argument is what is refused.
  std::u16string Fine = Head + u"&OFFSET=0&WIDTH=1";
  EXPECT_EQ (Routing->BlockToConfig (Routing, Fine.c_str (), nullptr, 8, &Config, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Routing->BlockToConfig (Routing, Fine.c_str (), Storage, 8, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Routing->BlockToConfig (Routing, Fine.c_str (), Storage, 8, &Config, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (HiiConfigTest, ConfigToBlockErrorsLeaveTheBlock)
{
  std::u16string Head = Header (kListGuid, u"N", {});
  // The 26 is the length of "&OFFSET=0&WIDTH=1&VALUE=01", so the second and fourth cases fail
  // behind a good element.
  const struct {
    const char16_t *Elements;
    int             ProgressAt;
  } Cases[] = {
    { u"&OFFSET=0&WIDTH=1&VALUE=0102", 0 },                            // a value wider than its width
    { u"&OFFSET=0&WIDTH=1&VALUE=01&OFFSET=1&WIDTH=1", 26 },            // no value
    { u"&OFFSET=0&WIDTH=1&VALUE=", 0 },
    { u"&OFFSET=0&WIDTH=1&VALUE=01&NAME=x", 26 },
  };
  for (const auto &Case : Cases) {
    std::u16string Config   = Head + Case.Elements;
    UINT8          Block[4] = { 7, 7, 7, 7 };
    UINTN          Size     = sizeof (Block);
    EFI_STRING     Progress = nullptr;
    EXPECT_EQ (Routing->ConfigToBlock (Routing, Config.c_str (), Block, &Size, &Progress), EFI_INVALID_PARAMETER)
      << Narrow (Case.Elements);
    EXPECT_EQ (Progress, Config.c_str () + Head.size () + Case.ProgressAt) << Narrow (Case.Elements);
    // Where a good element precedes the bad one, its 01 must not reach Block[0] either, so nothing
    // may be written before the whole string is checked.
    const UINT8 Untouched[4] = { 7, 7, 7, 7 };
    EXPECT_EQ (std::memcmp (Block, Untouched, 4), 0) << Narrow (Case.Elements);
  }
  // Leading zeros are no overflow; a second <ConfigResp> is not this block's; a bare '&' ends it.
  std::u16string Multi = Head + u"&OFFSET=1&WIDTH=1&VALUE=00ff&GUID=00&OFFSET=0&WIDTH=1&VALUE=11";
  // VALUE=00ff has four digits for one byte and still fits. The 11 after "&GUID=00" belongs to
  // another response, so Block[0] stays 0 and Progress stops at the '&' before that GUID.
  UINT8          Block[2] = {};
  UINTN          Size     = sizeof (Block);
  EFI_STRING     Progress = nullptr;
  ASSERT_EQ (Routing->ConfigToBlock (Routing, Multi.c_str (), Block, &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ (Block[0], 0);
  EXPECT_EQ (Block[1], 0xFF);
  EXPECT_EQ (Progress, Multi.c_str () + Multi.find (u"&GUID="));
  std::u16string Trailing = Head + u"&";
  ASSERT_EQ (Routing->ConfigToBlock (Routing, Trailing.c_str (), Block, &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ (Progress, Trailing.c_str () + Trailing.size ());
  // Offset 1 plus width 1 needs two bytes, one more than offered, and Size comes back as that
  // need.
  Size = 1;
  EXPECT_EQ (Routing->ConfigToBlock (Routing, Multi.c_str (), Block, &Size, &Progress), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 2u);
  EXPECT_EQ (Routing->ConfigToBlock (Routing, nullptr, Block, &Size, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Routing->ConfigToBlock (Routing, Multi.c_str (), Block, nullptr, &Progress), EFI_INVALID_PARAMETER);
  // A width far beyond the block asks for its size without taking room for it (4 GiB here, and
  // an offset that would wrap).
  std::u16string Huge = Head + u"&OFFSET=1&WIDTH=ffffffff&VALUE=00";
  Size                = sizeof (Block);
  EXPECT_EQ (Routing->ConfigToBlock (Routing, Huge.c_str (), Block, &Size, &Progress), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 0x100000000u);
  std::u16string Wrap = Head + u"&OFFSET=ffffffffffffffff&WIDTH=2&VALUE=00";
  // Here the end wraps to 1, and a wrapped end must not pass for a small block.
  EXPECT_EQ (Routing->ConfigToBlock (Routing, Wrap.c_str (), Block, &Size, &Progress), EFI_INVALID_PARAMETER);
}

TEST_F (HiiConfigTest, AltConfigPicksTheSection)
{
  Bytes          Path    = VendorPath (kOtherGuid);
  // Three sections joined by '&': the current values of "Store" under an upper-case header, its
  // alternative 0001, and a second store without alternatives.
  std::u16string Current = Header (kListGuid, u"Store", Path, true) + u"&OFFSET=0&WIDTH=1&VALUE=01";
  std::u16string Alt1    = Header (kListGuid, u"Store", Path) + u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=02";
  std::u16string Other   = Header (kListGuid, u"Other", Path) + u"&OFFSET=0&WIDTH=1&VALUE=03";
  std::u16string Resp    = Current + u"&" + Alt1 + u"&" + Other;
  // Runs one query and gives either the text found or the low byte of the status, which is 14 for
  // EFI_NOT_FOUND. A NULL GUID, name or path leaves that part of the header unchecked, a NULL Id
  // asks for the current values.
  auto           Alt     = [&] (const EFI_GUID *Guid, const CHAR16 *Name, bool WithPath, const UINT16 *Id) {
    EFI_STRING Result = nullptr;
    EFI_STATUS Status = Routing->GetAltConfig (Routing, Resp.c_str (), Guid, Name,
                                               WithPath ? reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *> (Path.data ()) : nullptr,
                                               Id, &Result);
    return Status == EFI_SUCCESS ? Narrow (Take (Result)) : "status " + std::to_string (Status & 0xFF);
  };
  // Results are expected with a lower-case header even where the section has upper case, and
  // without the ALTCFG element.
  std::string LowerHead = Narrow (Header (kListGuid, u"Store", Path));
  UINT16      One = 1, Two = 2;
  EXPECT_EQ (Alt (&kListGuid, u"Store", true, nullptr), LowerHead + "&OFFSET=0&WIDTH=1&VALUE=01");
  EXPECT_EQ (Alt (&kListGuid, u"Store", true, &One), LowerHead + "&OFFSET=0&WIDTH=1&VALUE=02");
  EXPECT_EQ (Alt (&kListGuid, u"Store", true, &Two), "status 14");
  EXPECT_EQ (Alt (&kListGuid, u"Other", false, nullptr), Narrow (Other));
  EXPECT_EQ (Alt (&kOtherGuid, nullptr, false, nullptr), "status 14");
  EXPECT_EQ (Alt (nullptr, nullptr, false, &One), LowerHead + "&OFFSET=0&WIDTH=1&VALUE=02");
  EFI_STRING Result = nullptr;
  EXPECT_EQ (Routing->GetAltConfig (Routing, nullptr, nullptr, nullptr, nullptr, nullptr, &Result), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Routing->GetAltConfig (Routing, Resp.c_str (), nullptr, nullptr, nullptr, nullptr, nullptr),
             EFI_INVALID_PARAMETER);
}

// ---- Routing to drivers --------------------------------------------------------------------------

// A driver with an 8-byte varstore named Name, behind configuration access on its own handle.
struct FAKE_DRIVER {
  EFI_HII_CONFIG_ACCESS_PROTOCOL   Access;   // first: the record is found from the interface
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing;
  std::u16string                   Name;
  std::u16string                   Head;
  // The handle is given a pointer to these bytes as its device path, so the vector must not be
  // changed once the driver is installed.
  Bytes                            Path;
  UINT8                            Storage[8];
  EFI_HANDLE                       Handle;
  EFI_STATUS                       RouteFailure;   // a RouteConfig that fails with this at offset 5
  std::vector<std::u16string>      Requests;
};

// Looks for the name alone; GUID and path are left to the routing. The '&' behind it makes the
// match whole, so "0041" does not match a longer name that begins with it. The digits are compared
// in lower case, which for 'A' and 'B' is the same text in either case.
bool
Addressed (FAKE_DRIVER *Driver, const CHAR16 *Text)
{
  std::u16string Name = u"&NAME=";
  for (char16_t Char : Driver->Name) {
    UINT8 Pair[2] = { (UINT8)(Char >> 8), (UINT8)Char };
    Name += Hex (Pair, 2);
  }
  return std::u16string_view (Text).find (Name + u"&") != std::u16string_view::npos;
}

// Answers from Storage through BlockToConfig, either the elements asked for or, for a NULL
// request, all eight bytes under the driver's own header. It refuses a name that is not its own
// with EFI_NOT_FOUND and leaves Progress at the start.
EFI_STATUS EFIAPI
FakeExtract (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress,
             EFI_STRING *Results)
{
  auto *Driver = reinterpret_cast<FAKE_DRIVER *> (const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *> (This));
  Driver->Requests.push_back (Request != nullptr ? Request : u"<NULL>");
  std::u16string Whole = Driver->Head + u"&OFFSET=0&WIDTH=8";
  if (Request == nullptr) {
    // Whole is a local string, so a progress into it would dangle after the return; the caller
    // gets NULL instead.
    EFI_STRING Ignored;
    *Progress = nullptr;
    return Driver->Routing->BlockToConfig (Driver->Routing, Whole.c_str (), Driver->Storage, 8, Results, &Ignored);
  }
  *Progress = const_cast<CHAR16 *> (Request);
  if (!Addressed (Driver, Request)) {
    return EFI_NOT_FOUND;
  }
  return Driver->Routing->BlockToConfig (Driver->Routing, Request, Driver->Storage, 8, Results, Progress);
}

// Writes the values into Storage through ConfigToBlock. RouteFailure is tested ahead of the name,
// so a set failure applies to whatever configuration arrives.
EFI_STATUS EFIAPI
FakeRoute (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  auto *Driver = reinterpret_cast<FAKE_DRIVER *> (const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *> (This));
  Driver->Requests.push_back (Configuration);
  *Progress = const_cast<CHAR16 *> (Configuration);
  if (Driver->RouteFailure != EFI_SUCCESS) {
    *Progress = const_cast<CHAR16 *> (Configuration) + 5;
    return Driver->RouteFailure;
  }
  if (!Addressed (Driver, Configuration)) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 8;
  return Driver->Routing->ConfigToBlock (Driver->Routing, Configuration, Driver->Storage, &Size, Progress);
}

// Two drivers that differ in how they can be found: A has a package list on its handle, B its
// device path alone. Their stores start as 0x10 to 0x17 and 0x20 to 0x27, so a value in a result
// tells whose byte it is.
class HiiRoutingTest : public HiiTest {
protected:
  // The braces zero the records, so Handle is NULL and the install below creates a new handle for
  // each.
  FAKE_DRIVER A{}, B{};

  void SetUp () override
  {
    HiiTest::SetUp ();
    Install (A, u"A", kListGuid, 0x10, true);
    Install (B, u"B", kOtherGuid, 0x20, false);
  }

  // WithList: the driver registers a package list on its handle; without, it is found by the
  // handle's own device path.
  void Install (FAKE_DRIVER &Driver, const std::u16string &Name, const EFI_GUID &PathGuid, UINT8 Fill, bool WithList)
  {
    Driver.Access  = { FakeExtract, FakeRoute, nullptr };
    Driver.Routing = Routing;
    Driver.Name    = Name;
    Driver.Path    = VendorPath (PathGuid);
    Driver.Head    = Header (kBmmGuid, Name, Driver.Path);
    for (UINT8 Index = 0; Index < 8; Index++) {
      Driver.Storage[Index] = (UINT8)(Fill + Index);
    }
    Driver.RouteFailure = EFI_SUCCESS;
    ASSERT_EQ (hostfw::BootServices ()->InstallMultipleProtocolInterfaces (
                 &Driver.Handle, &gEfiDevicePathProtocolGuid, Driver.Path.data (), &gEfiHiiConfigAccessProtocolGuid,
                 &Driver.Access, nullptr),
               EFI_SUCCESS);
    if (WithList) {
      Add (PackageList ({ Package (EFI_HII_PACKAGE_FORMS, {}) }), Driver.Handle);
    }
  }
};

TEST_F (HiiRoutingTest, ExtractGoesToEachDriver)
{
  // Upper-case digits in the PATH still find the driver.
  std::u16string Request = Header (kBmmGuid, u"A", A.Path, true) + u"&OFFSET=1&WIDTH=2&" + B.Head + u"&OFFSET=0&WIDTH=1";
  EFI_STRING     Progress = nullptr;
  EFI_STRING     Results  = nullptr;
  ASSERT_EQ (Routing->ExtractConfig (Routing, Request.c_str (), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ (Progress, Request.c_str () + Request.size ());
  // A's bytes 1 and 2 are 0x11 and 0x12, printed last first as 1211. Its header comes back in
  // lower case although the request had upper case.
  EXPECT_EQ (Narrow (Take (Results)), Narrow (A.Head + u"&OFFSET=1&WIDTH=2&VALUE=1211&" + B.Head + u"&OFFSET=0&WIDTH=1&VALUE=20"));
  // Each driver saw its own part only, without the '&' that joined them.
  ASSERT_EQ (A.Requests.size (), 1u);
  EXPECT_EQ (Narrow (A.Requests[0]), Narrow (Header (kBmmGuid, u"A", A.Path, true) + u"&OFFSET=1&WIDTH=2"));
  ASSERT_EQ (B.Requests.size (), 1u);
  EXPECT_EQ (Narrow (B.Requests[0]), Narrow (B.Head + u"&OFFSET=0&WIDTH=1"));
}

TEST_F (HiiRoutingTest, RouteChangesTheDriversStorage)
{
  // The value beef is a 16-bit number with its low byte first in the store: 0xEF at 0, 0xBE at 1.
  // Byte 2 is outside the width and keeps 0x12.
  std::u16string Config   = A.Head + u"&OFFSET=0&WIDTH=2&VALUE=beef&" + B.Head + u"&OFFSET=7&WIDTH=1&VALUE=5a";
  EFI_STRING     Progress = nullptr;
  ASSERT_EQ (Routing->RouteConfig (Routing, Config.c_str (), &Progress), EFI_SUCCESS);
  EXPECT_EQ (Progress, Config.c_str () + Config.size ());
  EXPECT_EQ (A.Storage[0], 0xEF);
  EXPECT_EQ (A.Storage[1], 0xBE);
  EXPECT_EQ (A.Storage[2], 0x12);
  EXPECT_EQ (B.Storage[7], 0x5A);

  // A driver's failure comes back with its progress, moved into the caller's string.
  B.RouteFailure = EFI_DEVICE_ERROR;
  ASSERT_EQ (Routing->RouteConfig (Routing, Config.c_str (), &Progress), EFI_DEVICE_ERROR);
  // FakeRoute fails 5 characters into its own part, just behind "GUID=". The expected pointer is
  // that far into B's part of the caller's string.
  EXPECT_EQ (Progress, Config.c_str () + Config.find (B.Head) + 5);
}

TEST_F (HiiRoutingTest, RoutingErrors)
{
  EFI_STRING     Progress = nullptr;
  EFI_STRING     Results  = nullptr;
  // A PATH no driver has: EFI_NOT_FOUND at that part's "GUID".
  std::u16string Unknown  = A.Head + u"&OFFSET=0&WIDTH=1&" + Header (kBmmGuid, u"A", VendorPath (kBmmGuid)) + u"&OFFSET=0&WIDTH=1";
  EXPECT_EQ (Routing->ExtractConfig (Routing, Unknown.c_str (), &Progress, &Results), EFI_NOT_FOUND);
  EXPECT_EQ (Progress, Unknown.c_str () + Unknown.rfind (u"GUID="));
  EXPECT_EQ (Results, nullptr);
  std::u16string UnknownConfig = A.Head + u"&OFFSET=0&WIDTH=1&VALUE=00&" + Header (kBmmGuid, u"A", VendorPath (kBmmGuid));
  EXPECT_EQ (Routing->RouteConfig (Routing, UnknownConfig.c_str (), &Progress), EFI_NOT_FOUND);
  EXPECT_EQ (Progress, UnknownConfig.c_str () + UnknownConfig.rfind (u"GUID="));
  // The driver does not know the name: its status and progress.
  std::u16string Stranger = Header (kBmmGuid, u"Z", A.Path) + u"&OFFSET=0&WIDTH=1";
  // The path leads to A, whose FakeExtract does not accept the name "Z". With a single part, its
  // start is the start of the request.
  EXPECT_EQ (Routing->ExtractConfig (Routing, Stranger.c_str (), &Progress, &Results), EFI_NOT_FOUND);
  EXPECT_EQ (Progress, Stranger.c_str ());
  // Not a <ConfigRequest>.
  const char16_t *Bad[] = { u"OFFSET=0&WIDTH=1", u"", u"GUID=00&NAME=&PATH=", u"GUID=c7372264d4352d47836512e0ccf27a22&NAME=41&PATH=" };
  // In turn: no GUID at the start, nothing at all, a GUID of two digits, and a name of two digits
  // where a character takes four. All four fail at the start of the text.
  for (const char16_t *Text : Bad) {
    EXPECT_EQ (Routing->ExtractConfig (Routing, Text, &Progress, &Results), EFI_INVALID_PARAMETER) << Narrow (Text);
    EXPECT_EQ (Progress, Text) << Narrow (Text);
  }
  Progress = reinterpret_cast<EFI_STRING> (1);
  EXPECT_EQ (Routing->ExtractConfig (Routing, nullptr, &Progress, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Progress, nullptr);
  Progress = reinterpret_cast<EFI_STRING> (1);
  EXPECT_EQ (Routing->RouteConfig (Routing, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Progress, nullptr);
  EXPECT_EQ (Routing->ExtractConfig (Routing, A.Head.c_str (), nullptr, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Routing->ExtractConfig (Routing, A.Head.c_str (), &Progress, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Routing->ExportConfig (Routing, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (HiiRoutingTest, ExportAsksDriversWithPackageLists)
{
  EFI_STRING Results = nullptr;
  ASSERT_EQ (Routing->ExportConfig (Routing, &Results), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Take (Results)), Narrow (A.Head + u"&OFFSET=0&WIDTH=8&VALUE=1716151413121110"));
  ASSERT_EQ (A.Requests.size (), 1u);
  // The export passes NULL on as the request, which is how a driver is asked for everything.
  EXPECT_EQ (Narrow (A.Requests[0]), "<NULL>");
  EXPECT_TRUE (B.Requests.empty ());   // B registered no package list
}

}  // namespace

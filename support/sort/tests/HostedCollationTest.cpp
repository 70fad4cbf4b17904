// CompareStringsNoCase through hostfw's Unicode collation 2 protocol.
#include <support/SortLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "FakeUefi.h"
#include "devices/collation/Collation.h"

#include <string>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "HostedCollationTest";

namespace {

using fakeuefi::Uefi;

// Each test gets a fresh fake firmware with the hosted collation protocol in it, which is where
// CompareStringsNoCase finds its collation.
class HostedCollationTest : public fakeuefi::FakeUefiTest {
protected:
  void
  SetUp () override
  {
    // The base class creates the instance that Uefi () returns, so it has to run before
    // InstallProtocol.
    FakeUefiTest::SetUp ();
    Uefi ().InstallProtocol (gEfiUnicodeCollation2ProtocolGuid, hostfw::CollationProtocol2 ());
  }
};

// Passes the addresses of its own parameters, since the comparator expects pointers to string
// pointers, as the sort gives it.
INTN
Compare (const CHAR16 *A, const CHAR16 *B)
{
  return CompareStringsNoCase (&A, &B);
}

TEST_F (HostedCollationTest, ComparesWithoutRegardToCase)
{
  // "alias" before "Cls" shows the folding: by raw code 'C' (0x43) would come before 'a' (0x61).
  // "fs0" precedes "fs10" because '0' is below '1' at the third character, not by number.
  struct {
    const CHAR16 *A;
    const CHAR16 *B;
    int           Sign;
  } const Cases[] = {
    { u"startup.nsh", u"STARTUP.NSH", 0 },
    { u"\u00c9cole", u"\u00e9COLE", 0 },          // Latin letters beyond ASCII
    { u"\u0391\u0392\u0393", u"\u03b1\u03b2\u03b3", 0 },   // Greek
    { u"alias", u"Cls", -1 },
    { u"map", u"LS", 1 },
    { u"fs0", u"fs10", -1 },
    { u"", u"a", -1 },
  };
  for (const auto &Case : Cases) {
    INTN Result = Compare (Case.A, Case.B);
    // Reduces the result to its sign, as the size of the difference is up to the collation: -32
    // gives 0 - 1 = -1.
    EXPECT_EQ ((Result > 0) - (Result < 0), Case.Sign)
      << std::string (std::u16string (Case.A).begin (), std::u16string (Case.A).end ());
  }
}

TEST_F (HostedCollationTest, SortsNames)
{
  std::vector<const CHAR16 *> Names = { u"Vol", u"alias", u"CD", u"attrib", u"cls", u"Attrib" };
  const CHAR16               *Scratch;
  QuickSortRange (Names.data (), Names.size (), sizeof (CHAR16 *), CompareStringsNoCase, &Scratch);
  std::vector<std::u16string> Sorted (Names.begin (), Names.end ());
  // Equal names keep the order the sort gives them: the last equal element was the pivot.
  EXPECT_EQ (Sorted[0], u"alias");
  // Slots 1 and 2 hold "attrib" and "Attrib", which compare as equal, so the check ignores case
  // instead of fixing which comes first.
  EXPECT_EQ (Compare (Names[1], u"ATTRIB"), 0);
  EXPECT_EQ (Compare (Names[2], u"ATTRIB"), 0);
  EXPECT_EQ (Sorted[3], u"CD");
  EXPECT_EQ (Sorted[4], u"cls");
  EXPECT_EQ (Sorted[5], u"Vol");
}

}  // namespace

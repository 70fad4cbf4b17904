// The machine of the HII library's unit tests: hostfw's core and devices in the test process,
// the firmware globals pointing at them, and an HII database and string protocol - hostfw's own
// once it has them, until then a fake here that keeps package lists and their strings the way
// the UEFI specification describes. Wrappers let a test make a protocol call fail.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hiitest {

// ---- Bytes of packages -------------------------------------------------------------------------

using BYTES = std::vector<UINT8>;

// A package: its 4-byte header (Length counting it) and Body.
BYTES Package (UINT8 Type, const BYTES &Body);
// The compiled form HiiAddPackageList takes: the size word (package size + 4), then the package.
BYTES CompiledPackage (const BYTES &Package);
// A package list: header with Guid and length, the packages, the end package.
BYTES PackageList (const EFI_GUID &Guid, const std::vector<BYTES> &Packages);
// One language's string package with id 1, 2, ... holding Texts (an empty text: a skipped id).
BYTES StringPackage (const std::string &Language, const std::vector<std::u16string> &Texts);

// One string package's strings as the UEFI blocks give them (UCS-2 blocks, skips, duplicates);
// EXPECTs on anything malformed.
struct STRING_TABLE {
  std::string                              Language;
  EFI_STRING_ID                            LanguageName = 0;
  std::map<EFI_STRING_ID, std::u16string>  Strings;
};
bool ParseStringPackage (const UINT8 *Package, size_t Size, STRING_TABLE *Table);

// The packages of an exported or built list, each with its header (the end package included).
std::vector<BYTES> SplitPackageList (const BYTES &List);

// The whole export of Handle through the database protocol.
BYTES ExportList (EFI_HII_HANDLE Handle);

// ---- Failing protocol calls ----------------------------------------------------------------

// A string protocol forwarding to Inner, with hooks that may answer instead (return true and
// set *Status).
struct STRING_PROTOCOL_SPY {
  EFI_HII_STRING_PROTOCOL  Protocol;
  EFI_HII_STRING_PROTOCOL *Inner = nullptr;
  std::function<bool (const char *Language, EFI_STATUS *Status)> OnSetString;
  std::function<bool (const char *Language, EFI_STATUS *Status)> OnNewString;
  std::vector<std::string> SetStringLanguages;
  std::vector<std::string> NewStringLanguages;
};
// Puts Spy in front of gHiiString (and back again when it goes out of scope).
class StringProtocolSpy {
public:
  StringProtocolSpy ();
  ~StringProtocolSpy ();
  STRING_PROTOCOL_SPY &operator* () { return mSpy; }
  STRING_PROTOCOL_SPY *operator-> () { return &mSpy; }

private:
  STRING_PROTOCOL_SPY      mSpy;
  EFI_HII_STRING_PROTOCOL *mSaved;
};

// A database protocol forwarding to Inner, with failure switches.
struct DATABASE_PROTOCOL_SPY {
  EFI_HII_DATABASE_PROTOCOL  Protocol;
  EFI_HII_DATABASE_PROTOCOL *Inner = nullptr;
  EFI_STATUS                 NewPackageListStatus    = EFI_SUCCESS;   // not success: returned instead
  EFI_STATUS                 UpdatePackageListStatus = EFI_SUCCESS;
  EFI_STATUS                 ExportStatus            = EFI_SUCCESS;
  std::vector<BYTES>         Updates;                                 // lists given to UpdatePackageList
};
class DatabaseProtocolSpy {
public:
  DatabaseProtocolSpy ();
  ~DatabaseProtocolSpy ();
  DATABASE_PROTOCOL_SPY *operator-> () { return &mSpy; }

private:
  DATABASE_PROTOCOL_SPY      mSpy;
  EFI_HII_DATABASE_PROTOCOL *mSaved;
};

// ---- The machine -----------------------------------------------------------------------------

struct MACHINE_SETUP {
  UINTN Columns = 80;
  UINTN Rows    = 25;
  std::string Keys;                  // scripted key bytes of the console
  std::string DebugLogFile = "-";    // where the debug port's bytes go
  int         TerminalFd   = -1;     // >= 0: the screen is also drawn there, as on a terminal
};

// hostfw's core (Strict, virtual clock) with its devices, a console of Columns x Rows on the
// virtual screen only, gST, gBS, gRT and gImageHandle set, the HII protocols (hostfw's or the
// fake) located, and every kept pointer of the library forgotten.
void StartMachine (const MACHINE_SETUP &Setup = {});
void StopMachine ();

class HiiMachineTest : public ::testing::Test {
protected:
  void SetUp () override { StartMachine (); }
  void TearDown () override { StopMachine (); }
};

// "PlatformLang" set (boot-service and runtime access, volatile) or, with nullptr, deleted.
void SetPlatformLanguage (const char *Language);

// A UCS-2 string copied and freed: the test's own.
std::u16string TakeString (CHAR16 *String);

// The console's text output appended to *Text while this lives (carriage returns dropped,
// characters above 0x7F as '?'; gST->ConOut is a copy of the console whose OutputString keeps
// them), and the first line feed that came without its carriage return, after which a terminal
// starts the next line mid-row. One at a time.
class ConsoleCapture {
public:
  explicit ConsoleCapture (std::string *Text);
  ~ConsoleCapture ();
  ConsoleCapture (const ConsoleCapture &)            = delete;
  ConsoleCapture &operator= (const ConsoleCapture &) = delete;

  // The output before that line feed (its last 60 characters, in brackets), or empty.
  const std::string &BareLineFeed () const { return mBareLineFeed; }

private:
  static EFI_STATUS EFIAPI OutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String);

  std::string                     *mText;
  std::string                      mBareLineFeed;
  char16_t                         mPrevious = 0;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL  mConOut;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *mSaved;
};

}  // namespace hiitest

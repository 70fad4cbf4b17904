// The in-process machine of the HII library's tests, and the protocol spies.
#include "HiiTestSupport.h"

#include "core/Core.h"
#include "devices/Devices.h"
#include "devices/collation/Collation.h"
#include "devices/console/Console.h"
#include "devices/debugport/Pl011.h"
#include "devices/devicepath/DevicePathProtocols.h"
#include "devices/hii/Hii.h"
#include "devices/recorders/Recorders.h"
#include "devices/runtime/Runtime.h"
#include "devices/tables/Tables.h"

#include <Guid/GlobalVariable.h>

#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <hii/UefiUtilityLib.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace hiitest {

// Builds and tears down the machine the tests run on inside their own process, and offers ways to
// watch or disturb its protocols. StartMachine brings up the core first, then the devices, then
// the HII library on top of them; StopMachine undoes this and clears the global pointers. The
// spies and the console capture work by swapping a global protocol pointer for their own structure
// and putting the old one back when destroyed. They must therefore be created after StartMachine
// and be gone before StopMachine. Protocol functions get no context of their own, so file-level
// pointers lead them to the active object.
void
StartMachine (const MACHINE_SETUP &Setup)
{
  hostfw::Options Opts;
  Opts.Strict = true;
  Opts.Clock  = hostfw::ClockMode::Virtual;
  Opts.DebugLogFile = Setup.DebugLogFile;
  hostfw::CoreInitialize (Opts);
  hostfw::FirmwareGlobalsSet ();
  hostfw::DebugPortInstall ();
  hostfw::CONSOLE_CONFIG Console;
  Console.ScriptedKeys = Setup.Keys;
  Console.Columns      = Setup.Columns;
  Console.Rows         = Setup.Rows;
  // A negative descriptor means no terminal, and the console keeps its default output.
  if (Setup.TerminalFd >= 0) {
    Console.OutputFd       = Setup.TerminalFd;
    Console.OutputTerminal = true;
  }
  hostfw::ConsoleInstallWith (Console);
  hostfw::RuntimeInstall ();
  hostfw::CollationInstall ();
  hostfw::TablesInstall ();
  hostfw::RecordersInstall ();
  hostfw::DevicePathProtocolsInstall ();
  hostfw::HiiInstall ();
  // Comes after HiiInstall, as the library works on the HII protocols. On failure the assertion
  // returns from StartMachine only; the calling test goes on unless it checks for the failure.
  ASSERT_EQ (HiiLibInitialize (), EFI_SUCCESS);
  UefiUtilityLibReset ();
  HiiConfigLibReset ();
}

void
StopMachine ()
{
  hostfw::ConsoleFinish ();
  hostfw::CoreTeardown ();
  // The pointers belong to the machine that has just been torn down. Cleared, a late use fails at
  // once instead of reaching into the old machine.
  gHiiDatabase = nullptr;
  gHiiString   = nullptr;
  gST          = nullptr;
  gBS          = nullptr;
  gRT          = nullptr;
  gImageHandle = nullptr;
}

void
SetPlatformLanguage (const char *Language)
{
  // The platform keeps PlatformLang non-volatile: deleted first, then written with its attributes.
  gRT->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid, 0, 0, nullptr);
  // The variable was deleted just above, so null leaves it absent. The result of that deletion is
  // ignored because there may have been nothing to delete.
  if (Language == nullptr) {
    return;
  }
  UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  // The size includes the NUL: 6 bytes for fr-FR.
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid, Attributes, strlen (Language) + 1,
                               (VOID *)Language),
             EFI_SUCCESS);
}

// Takes ownership: the pool buffer is freed, and the text lives on in the copy. A null pointer
// becomes a visible marker, so tests can compare the result without a check of their own.
std::u16string
TakeString (CHAR16 *String)
{
  if (String == nullptr) {
    return u"<null>";
  }
  std::u16string Copy (String);
  FreePool (String);
  return Copy;
}

BYTES
ExportList (EFI_HII_HANDLE Handle)
{
  UINTN      Size   = 0;
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &Size, nullptr);
  // With size 0 the query is expected to fail as too small and to leave the needed size in Size;
  // any other status means there is nothing to export.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    ADD_FAILURE () << "export size query: " << std::hex << Status;
    return {};
  }
  BYTES Bytes (Size);
  Status = gHiiDatabase->ExportPackageLists (gHiiDatabase, Handle, &Size,
                                             reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *> (Bytes.data ()));
  EXPECT_EQ (Status, EFI_SUCCESS);
  // Trims the buffer to the size that the second call reports as written.
  Bytes.resize (Size);
  return Bytes;
}

// ---- Spies --------------------------------------------------------------------------------------

namespace {

// Set by the spy's constructor and read by the functions below, which ignore their This argument.
// There is one pointer for each kind of spy, so only one of a kind can be active at a time.
STRING_PROTOCOL_SPY   *mStringSpy   = nullptr;
DATABASE_PROTOCOL_SPY *mDatabaseSpy = nullptr;

EFI_STATUS EFIAPI
SpyNewString (const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE PackageList, EFI_STRING_ID *StringId,
              const CHAR8 *Language, const CHAR16 *LanguageName, const CHAR16 *String, const EFI_FONT_INFO *Font)
{
  // Recorded before the hook runs, so refused calls count as well. A null language is recorded as
  // an empty string.
  mStringSpy->NewStringLanguages.push_back (Language != nullptr ? Language : "");
  EFI_STATUS Status;
  // A hook that returns true must have set Status, which has no value before that. The real
  // protocol is then not called, and StringId is left as it was.
  if (mStringSpy->OnNewString && mStringSpy->OnNewString (Language, &Status)) {
    return Status;
  }
  // Inner goes along as This, so the real protocol sees its own structure and not the spy's.
  return mStringSpy->Inner->NewString (mStringSpy->Inner, PackageList, StringId, Language, LanguageName, String, Font);
}

EFI_STATUS EFIAPI
SpyGetString (const EFI_HII_STRING_PROTOCOL *, const CHAR8 *Language, EFI_HII_HANDLE PackageList,
              EFI_STRING_ID StringId, EFI_STRING String, UINTN *StringSize, EFI_FONT_INFO **Font)
{
  return mStringSpy->Inner->GetString (mStringSpy->Inner, Language, PackageList, StringId, String, StringSize, Font);
}

EFI_STATUS EFIAPI
SpySetString (const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
              const CHAR8 *Language, const CHAR16 *String, const EFI_FONT_INFO *Font)
{
  // As in SpyNewString, recorded ahead of the hook: a refused write still takes its place in the
  // sequence that tests compare.
  mStringSpy->SetStringLanguages.push_back (Language != nullptr ? Language : "");
  EFI_STATUS Status;
  if (mStringSpy->OnSetString && mStringSpy->OnSetString (Language, &Status)) {
    return Status;
  }
  return mStringSpy->Inner->SetString (mStringSpy->Inner, PackageList, StringId, Language, String, Font);
}

EFI_STATUS EFIAPI
SpyGetLanguages (const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE PackageList, CHAR8 *Languages, UINTN *Size)
{
  return mStringSpy->Inner->GetLanguages (mStringSpy->Inner, PackageList, Languages, Size);
}

EFI_STATUS EFIAPI
SpyGetSecondaryLanguages (const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE PackageList, const CHAR8 *Primary,
                          CHAR8 *Secondary, UINTN *Size)
{
  return mStringSpy->Inner->GetSecondaryLanguages (mStringSpy->Inner, PackageList, Primary, Secondary, Size);
}

EFI_STATUS EFIAPI
SpyNewPackageList (const EFI_HII_DATABASE_PROTOCOL *, const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE Driver,
                   EFI_HII_HANDLE *Handle)
{
  // An error set by the test is returned without reaching the database, so no list is registered
  // and Handle is not written. A success value lets the call through.
  if (EFI_ERROR (mDatabaseSpy->NewPackageListStatus)) {
    return mDatabaseSpy->NewPackageListStatus;
  }
  return mDatabaseSpy->Inner->NewPackageList (mDatabaseSpy->Inner, List, Driver, Handle);
}

EFI_STATUS EFIAPI
SpyRemovePackageList (const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle)
{
  return mDatabaseSpy->Inner->RemovePackageList (mDatabaseSpy->Inner, Handle);
}

EFI_STATUS EFIAPI
SpyUpdatePackageList (const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *List)
{
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *> (List);
  // Copies the bytes, because the list belongs to the caller and may be gone when the test looks.
  // It is done before the status check, so refused updates are kept too.
  mDatabaseSpy->Updates.emplace_back (Bytes, Bytes + List->PackageLength);
  if (EFI_ERROR (mDatabaseSpy->UpdatePackageListStatus)) {
    return mDatabaseSpy->UpdatePackageListStatus;
  }
  return mDatabaseSpy->Inner->UpdatePackageList (mDatabaseSpy->Inner, Handle, List);
}

EFI_STATUS EFIAPI
SpyListPackageLists (const EFI_HII_DATABASE_PROTOCOL *, UINT8 Type, const EFI_GUID *Guid, UINTN *Length,
                     EFI_HII_HANDLE *Handles)
{
  return mDatabaseSpy->Inner->ListPackageLists (mDatabaseSpy->Inner, Type, Guid, Length, Handles);
}

EFI_STATUS EFIAPI
SpyExportPackageLists (const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle, UINTN *Size,
                       EFI_HII_PACKAGE_LIST_HEADER *Buffer)
{
  // Applies to size queries as well, so a caller that asks for the size first already fails there.
  if (EFI_ERROR (mDatabaseSpy->ExportStatus)) {
    return mDatabaseSpy->ExportStatus;
  }
  return mDatabaseSpy->Inner->ExportPackageLists (mDatabaseSpy->Inner, Handle, Size, Buffer);
}

}  // namespace

StringProtocolSpy::StringProtocolSpy () : mSaved (gHiiString)
{
  mSpy.Protocol = { SpyNewString, SpyGetString, SpySetString, SpyGetLanguages, SpyGetSecondaryLanguages };
  // The pointer in use now becomes the target of the forwarded calls. Only code that goes through
  // gHiiString meets the spy; the protocol installed in the core is not changed.
  mSpy.Inner    = gHiiString;
  mStringSpy    = &mSpy;
  gHiiString    = &mSpy.Protocol;
}

StringProtocolSpy::~StringProtocolSpy ()
{
  // Puts back the pointer seen at construction, so anything else that changed gHiiString in the
  // meantime must have been undone first.
  gHiiString = mSaved;
  mStringSpy = nullptr;
}

DatabaseProtocolSpy::DatabaseProtocolSpy () : mSaved (gHiiDatabase)
{
  // Copies the whole table first, so the functions not replaced below, such as those for
  // notifications and keyboard layouts, still lead straight to the real database.
  mSpy.Protocol = *gHiiDatabase;
  mSpy.Protocol.NewPackageList     = SpyNewPackageList;
  mSpy.Protocol.RemovePackageList  = SpyRemovePackageList;
  mSpy.Protocol.UpdatePackageList  = SpyUpdatePackageList;
  mSpy.Protocol.ListPackageLists   = SpyListPackageLists;
  mSpy.Protocol.ExportPackageLists = SpyExportPackageLists;
  mSpy.Inner                       = gHiiDatabase;
  mDatabaseSpy                     = &mSpy;
  gHiiDatabase                     = &mSpy.Protocol;
}

DatabaseProtocolSpy::~DatabaseProtocolSpy ()
{
  gHiiDatabase = mSaved;
  mDatabaseSpy = nullptr;
}

namespace {
// OutputString is called as a plain protocol function, and this is how it finds its capture; one
// capture can be active at a time.
ConsoleCapture *mActiveCapture = nullptr;
}

// Works on a copy of the console protocol with only OutputString replaced. Text is kept as a
// pointer and must outlive the capture.
ConsoleCapture::ConsoleCapture (std::string *Text) : mText (Text), mConOut (*gST->ConOut), mSaved (gST->ConOut)
{
  mConOut.OutputString = OutputString;
  gST->ConOut          = &mConOut;
  mActiveCapture       = this;
}

ConsoleCapture::~ConsoleCapture ()
{
  gST->ConOut    = mSaved;
  mActiveCapture = nullptr;
}

// Appends the output to the test's text in single bytes: carriage returns are dropped and
// characters from 0x80 up become '?', so "A\r\nB" arrives as "A\nB". The output does not reach the
// real console.
EFI_STATUS EFIAPI
ConsoleCapture::OutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *String)
{
  ConsoleCapture *Self = mActiveCapture;
  for (; *String != 0; String++) {
    // Notes the first line feed that has no carriage return before it. mPrevious outlives the
    // call, so a pair split over two calls is still recognized.
    if (*String == u'\n' && Self->mPrevious != u'\r' && Self->mBareLineFeed.empty ()) {
      const std::string &Text = *Self->mText;
      // Keeps up to 60 characters of the text before the line feed: with 75 captured, those from
      // index 15 on. The brackets make the note non-empty even when nothing came before, which is
      // what stops later ones from replacing it.
      Self->mBareLineFeed     = "[" + Text.substr (Text.size () > 60 ? Text.size () - 60 : 0) + "]";
    }
    Self->mPrevious = *String;
    if (*String != u'\r') {
      *Self->mText += static_cast<char> (*String < 0x80 ? *String : '?');
    }
  }
  return EFI_SUCCESS;
}

}  // namespace hiitest

// The protocol-information library on a hosted machine with a disk: GUID names both ways, the
// string package, handle display numbers, and the relationships of hostfw's platform drivers.
#include <shell/commands/handleparsing/HandleParsingLib.h>

#include "devices/Devices.h"
#include "devices/collation/Collation.h"
#include "devices/console/Console.h"
#include "devices/devicepath/DevicePathProtocols.h"
#include "devices/drivers/PlatformDrivers.h"
#include "devices/hii/Hii.h"
#include "devices/runtime/Runtime.h"
#include "devices/storage/Storage.h"

#include <Guid/GlobalVariable.h>
#include <Protocol/BlockIo.h>
#include <Protocol/DevicePath.h>
#include <hii/HiiLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>
#include "devices/storage/StorageOptions.h"

namespace {

using hostfw::PlatformDriverHandle;

// Neither GUID may stand in a static table, since registering a known GUID is denied. They differ
// in the last digit of the first field, so a lookup that compared less than the whole GUID could
// mix them up.
constexpr EFI_GUID kTestGuid  = { 0x7D3A1E55, 0x20B4, 0x4C61, { 0x8E, 0x0F, 0x61, 0x52, 0x43, 0x34, 0x25, 0x16 } };
constexpr EFI_GUID kOtherGuid = { 0x7D3A1E56, 0x20B4, 0x4C61, { 0x8E, 0x0F, 0x61, 0x52, 0x43, 0x34, 0x25, 0x16 } };

// Turns the registry text form into the binary one. The first three groups become integers and the
// last eight bytes keep their written order: 5B1B31A1-9562-11D2-8E3F-00A0C969723B gives Data1
// 0x5B1B31A1 and Data4 starting 8E 3F 00. The check is an EXPECT because a function that returns a
// value cannot hold an ASSERT.
EFI_GUID
Guid (const char *Text)
{
  EFI_GUID Value = {};
  unsigned Data[11];
  EXPECT_EQ (sscanf (Text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &Data[0], &Data[1], &Data[2], &Data[3], &Data[4],
                     &Data[5], &Data[6], &Data[7], &Data[8], &Data[9], &Data[10]),
             11);
  Value.Data1 = Data[0];
  Value.Data2 = (UINT16)Data[1];
  Value.Data3 = (UINT16)Data[2];
  for (int Index = 0; Index < 8; Index++) {
    Value.Data4[Index] = (UINT8)Data[3 + Index];
  }
  return Value;
}

// Takes ownership of a pool string: it is copied and then freed, so pass new memory and never a
// name that the library or a driver keeps. NULL becomes "(none)", which lets a missing name be
// compared like any other text.
std::u16string
Take (CHAR16 *Text)
{
  std::u16string Out = Text != nullptr ? std::u16string (Text) : u"(none)";
  FreePool (Text);
  return Out;
}

// An MBR disk of 8192 blocks with two primary partitions.
std::vector<UINT8>
MbrDisk ()
{
  std::vector<UINT8> Image (8192 * 512, 0);
  // Writes Value low byte first, as the MBR wants it whatever the host's byte order: 0xAA55 at
  // offset 510 puts 55 at 510 and AA at 511.
  auto Put = [&Image] (size_t Offset, UINT64 Value, size_t Size) {
    for (size_t Index = 0; Index < Size; Index++) {
      Image[Offset + Index] = (UINT8)(Value >> (8 * Index));
    }
  };
  Put (510, 0xAA55, 2);
  // Partition entries are 16 bytes each from offset 446, with the type at +4, the first block at
  // +8 and the block count at +12. Slot 0 covers blocks 2048 to 4095 and slot 1 blocks 4096 to
  // 6143, so they neither overlap nor run past the 8192 blocks of the disk.
  for (size_t Slot = 0; Slot < 2; Slot++) {
    Image[446 + 16 * Slot + 4] = 0x0C;
    Put (446 + 16 * Slot + 8, 2048 + 2048 * Slot, 4);
    Put (446 + 16 * Slot + 12, 2048, 4);
  }
  return Image;
}

// Builds a complete hosted machine for each test and takes it down afterwards, so names
// registered, handles added and display numbers given in one test do not reach the next. The
// static helpers ask the boot services directly where they can, which gives the tests expected
// values that do not come from the library under test.
class HandleParsingTest : public ::testing::Test {
protected:
  // The scratch directory plays two parts: it is the folder behind the hosted file system, and it
  // holds the disk image file.
  std::string Scratch;
  EFI_HANDLE  Disk   = nullptr;
  EFI_HANDLE  Volume = nullptr;

  void SetUp () override
  {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char Template[] = "/tmp/handleparsing-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Scratch              = Template;
    std::string DiskPath = Scratch + "/disk.img";
    std::vector<UINT8> Image = MbrDisk ();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the storage device is given the path.
    std::ofstream (DiskPath, std::ios::binary).write ((const char *)Image.data (), (std::streamsize)Image.size ());

    hostfw::Options Opts;
    Opts.Strict      = true;
    Opts.Clock       = hostfw::ClockMode::Virtual;
    Opts.Device<hostfw::StorageOptions> ().FileSystems = { Scratch };
    Opts.Device<hostfw::StorageOptions> ().Disks       = { DiskPath };
    hostfw::CoreInitialize (Opts);
    hostfw::PlatformDriversInstall ();
    hostfw::ConsoleInstallWith (hostfw::CONSOLE_CONFIG ());
    hostfw::RuntimeInstall ();
    hostfw::CollationInstall ();
    hostfw::HiiInstall ();
    hostfw::StorageInstall ();
    hostfw::DevicePathProtocolsInstall ();
    // Guards the index on the next line: without a disk there is no element 0 to read.
    ASSERT_EQ (hostfw::StorageDisks ().size (), 1u);
    Disk   = hostfw::StorageDisks ()[0]->Handle;
    Volume = hostfw::StorageVolumes ()[0]->Handle;

    // No UEFI entry point runs here, so the globals that the libraries work through are set by
    // hand. They have to stand before the library calls below; the string package, for one, is
    // later registered under gImageHandle.
    gST          = hostfw::SystemTable ();
    gBS          = hostfw::BootServices ();
    gRT          = hostfw::RuntimeServices ();
    gImageHandle = hostfw::FirmwareImage ();
    ASSERT_EQ (HiiLibInitialize (), EFI_SUCCESS);
    HandleParsingLibConstructor (gImageHandle, gST);
  }

  void TearDown () override
  {
    // The destructor frees pool memory and removes the string package, so it must run while the
    // firmware services still exist, ahead of CoreTeardown.
    HandleParsingLibDestructor (gImageHandle, gST);
    hostfw::ConsoleFinish ();
    hostfw::CoreTeardown ();
    std::string Command = "rm -rf '" + Scratch + "'";
    [[maybe_unused]] int Ignored = system (Command.c_str ());
  }

  // The handles in the order the firmware reports them. The numbering tests rely on that order:
  // the handle at position 0 is expected to have display number 1.
  static std::vector<EFI_HANDLE> Database ()
  {
    UINTN       Count   = 0;
    EFI_HANDLE *Handles = nullptr;
    EXPECT_EQ (gBS->LocateHandleBuffer (::AllHandles, nullptr, nullptr, &Count, &Handles), EFI_SUCCESS);
    std::vector<EFI_HANDLE> Out (Handles, Handles + Count);
    FreePool (Handles);
    return Out;
  }

  // Finds the partitions without the library. A bus driver opens its parent's protocol once for
  // each child with the BY_CHILD_CONTROLLER attribute, and such an entry has the child as its
  // ControllerHandle. Other openings, such as the driver's own, are passed over.
  static std::vector<EFI_HANDLE> Partitions (EFI_HANDLE Disk)
  {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN                                Count   = 0;
    std::vector<EFI_HANDLE>              Out;
    EXPECT_EQ (gBS->OpenProtocolInformation (Disk, &gEfiBlockIoProtocolGuid, &Entries, &Count), EFI_SUCCESS);
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Entries[Index].Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) {
        Out.push_back (Entries[Index].ControllerHandle);
      }
    }
    FreePool (Entries);
    return Out;
  }

  // FindByRelationship's handles, or the status as its only element.
  static std::vector<EFI_HANDLE> Find (EFI_HANDLE Driver, EFI_HANDLE Controller, UINTN Mask, EFI_STATUS *Status = nullptr)
  {
    // Both outputs start with junk, so the checks on the error path prove that a failing call
    // resets them to 0 and NULL. On an error the returned vector is empty and the status goes to
    // *Status, if the caller passed one.
    UINTN       Count   = 99;
    EFI_HANDLE *Handles = (EFI_HANDLE *)1;
    EFI_STATUS  Result  = HandleParsingFindByRelationship (Driver, Controller, Mask, &Count, &Handles);
    if (Status != nullptr) {
      *Status = Result;
    }
    std::vector<EFI_HANDLE> Out;
    if (EFI_ERROR (Result)) {
      EXPECT_EQ (Count, 0u);
      EXPECT_EQ (Handles, nullptr);
      return Out;
    }
    Out.assign (Handles, Handles + Count);
    // The list has a NULL handle after its last element, outside Count, so callers may walk it
    // either way.
    EXPECT_EQ (Handles[Count], nullptr);
    FreePool (Handles);
    return Out;
  }

  // A null handle on input makes the firmware create a new one. The interface pointer is the
  // address of kTestGuid whichever protocol is installed, and removing the protocol later must
  // name that same pointer.
  static EFI_HANDLE NewHandle (const EFI_GUID &Protocol)
  {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ (gBS->InstallProtocolInterface (&Handle, const_cast<EFI_GUID *> (&Protocol), EFI_NATIVE_INTERFACE,
                                              (VOID *)&kTestGuid),
               EFI_SUCCESS);
    return Handle;
  }
};

TEST_F (HandleParsingTest, GuidToNameTakesTheFirstRow)
{
  struct CASE {
    const char     *Guid;
    const char16_t *Name;
  };
  // Some GUIDs stand in two rows, and the search stops at the first one. 47C7B221 gives
  // ShellEnvironment2 here, although the name ShellEnvironment also leads to that GUID in the
  // name-to-GUID test.
  const CASE Cases[] = {
    { "5B1B31A1-9562-11D2-8E3F-00A0C969723B", u"LoadedImage" },
    { "964E5B21-6459-11D2-8E39-00A0C969723B", u"BlockIO" },
    { "47C7B221-C42A-11D2-8E57-00A0C969723B", u"ShellEnvironment2" },
    { "8F644FA9-E850-4DB1-9CE2-0B44698E8DA4", u"FirmwareVolumeBlock" },
    { "6AFD2B77-98C1-4ACD-A6F9-8A9439DE0FB1", u"SmmStatusCode" },   // shared with MmStatusCode
    { "2A4D1ADF-21DC-4B81-A42F-8B8EE2380060", u"SmartCardReader" },
    { "D2B2B828-0826-48A7-B3DF-983C006024F0", u"StatusCodeRuntime" },
    { "58C518B1-76F3-11D4-BCEA-0080C73C8881", u"EmuThunk" },
    { "5BE40F57-FA68-4610-BBBF-E9C5FCDAD365", u"GetPcdInfoProtocol" },
    { "13A3F0F6-264A-3EF0-F2E0-DEC512342F34", u"Pcd" },
  };
  // The string package is registered by the first lookup that needs it and not by the constructor,
  // so the handle is still NULL here and set after the loop.
  EXPECT_EQ (mHandleParsingHiiHandle, nullptr);
  for (const CASE &Case : Cases) {
    EFI_GUID Value = Guid (Case.Guid);
    EXPECT_EQ (Take (HandleParsingGuidToName (&Value, nullptr)), Case.Name) << Case.Guid;
    // A language the package lacks still gives the English names.
    EXPECT_EQ (Take (HandleParsingGuidToName (&Value, "fr-FR")), Case.Name) << Case.Guid;
  }
  EXPECT_NE (mHandleParsingHiiHandle, nullptr);
  // A GUID that no row has ends the lookup before any string is fetched. A null GUID is accepted
  // too and finds no row.
  EXPECT_EQ (HandleParsingGuidToName (&kTestGuid, nullptr), nullptr);
  EXPECT_EQ (HandleParsingFindGuidInfo (nullptr), nullptr);
}

// Every row of the table against the published GUID list (a copy of the shared data file): a
// row has the listed GUID, and no GUID where the list has none confirmed. dh and the shell
// protocol's name lookups read these rows.
TEST_F (HandleParsingTest, RowsCarryThePublishedGuids)
{
  std::ifstream List (PROTOCOL_GUID_LIST);
  ASSERT_TRUE (List.good ()) << PROTOCOL_GUID_LIST;
  std::string Line;
  UINTN       Rows = 0;
  std::getline (List, Line);   // the column names
  while (std::getline (List, Line)) {
    std::vector<std::string> Columns;
    // Splits at tabs and keeps empty columns, which matters for rows without a GUID: a line "12",
    // tab, "Name", tab yields three columns with the last one empty, and that is the case tested
    // below.
    for (size_t Start = 0;;) {
      size_t Tab = Line.find ('\t', Start);
      Columns.push_back (Line.substr (Start, Tab == std::string::npos ? std::string::npos : Tab - Start));
      if (Tab == std::string::npos) {
        break;
      }
      Start = Tab + 1;
    }
    // Lines that are too short, or that have "-" in place of a row number, describe no row of this
    // table and are not counted.
    if (Columns.size () < 3 || Columns[0] == "-") {
      continue;
    }
    UINTN Row = std::stoul (Columns[0]);
    ASSERT_GE (Row, 1u);
    ASSERT_LE (Row, (UINTN)HANDLE_PARSING_PROTOCOL_ROWS);
    SCOPED_TRACE (Columns[0] + " " + Columns[1]);
    Rows++;
    // The list counts rows from 1 and the table from 0: row 1 is entry 0 and row 295 is entry 294.
    // Entry 295 is the terminator, which the range check above keeps out.
    const EFI_GUID *Have = HandleParsingProtocolTable[Row - 1].Guid;
    if (Columns[2].empty ()) {
      EXPECT_EQ (Have, nullptr);
      continue;
    }
    EFI_GUID Listed = Guid (Columns[2].c_str ());
    EXPECT_TRUE (Have != nullptr && CompareGuid (Have, &Listed));
  }
  // Ties the list to the table's size. Without this a list with no usable lines would pass, as the
  // loop would have compared nothing.
  EXPECT_EQ (Rows, (UINTN)HANDLE_PARSING_PROTOCOL_ROWS);

  // The four rows the list gained later, through the name lookup dh uses.
  for (const auto &[Text, Name] : { std::pair ("E49D33ED-513D-4634-B698-6F55AA751C1B", u"SmbusHc"),
                                    std::pair ("86212936-0E76-41C8-A03A-2AF2FC1C39E2", u"RscHandler"),
                                    std::pair ("215FDD18-BD50-4FEB-890B-58CA0B4739E9", u"Sio"),
                                    std::pair ("70101EAF-0085-440C-B356-8EE36FEF24F0", u"LegacyRegion2") }) {
    EFI_GUID Value = Guid (Text);
    EXPECT_EQ (Take (HandleParsingGuidToName (&Value, nullptr)), Name) << Text;
  }
}

TEST_F (HandleParsingTest, NameToGuidSearchesEmulatorMainThenRegistered)
{
  struct CASE {
    const char16_t *Name;
    const char     *Guid;
  };
  // Upper and lower case do not matter, and where two rows share a name the earlier position wins.
  // "pcd" leads to 11B34006, although 13A3F0F6 is also displayed as Pcd. Names of rows that share
  // a GUID each work: MmStatusCode finds the GUID whose display name is SmmStatusCode.
  const CASE Cases[] = {
    { u"pcd", "11B34006-D85B-4D0A-A290-D5A571310EF7" },
    { u"PCD", "11B34006-D85B-4D0A-A290-D5A571310EF7" },
    { u"ShellEnvironment", "47C7B221-C42A-11D2-8E57-00A0C969723B" },
    { u"SmartCardReader", "2A4D1ADF-21DC-4B81-A42F-8B8EE2380060" },
    { u"emuthunk", "58C518B1-76F3-11D4-BCEA-0080C73C8881" },
    { u"MmStatusCode", "6AFD2B77-98C1-4ACD-A6F9-8A9439DE0FB1" },
    { u"DevicePathVT100+", "7BAEC70B-57E0-4C76-8E87-2F9E28088343" },
  };
  for (const CASE &Case : Cases) {
    EFI_GUID *Found = nullptr;
    EXPECT_EQ (HandleParsingGuidFromName (reinterpret_cast<const CHAR16 *> (Case.Name), nullptr, &Found), EFI_SUCCESS);
    EFI_GUID Expected = Guid (Case.Guid);
    ASSERT_NE (Found, nullptr);
    EXPECT_TRUE (CompareGuid (Found, &Expected)) << Case.Guid;
  }
  // A row without a GUID, an unknown name, no name: nothing.
  for (const CHAR16 *Name : { u"ConsoleIn", u"NoSuchProtocol", static_cast<const CHAR16 *> (nullptr) }) {
    // The junk pointer shows that the output is cleared on failure. ConsoleIn has a name in the
    // package, but its row has no GUID, so the name index holds NULL at that position and the
    // search steps over it.
    EFI_GUID *Found = (EFI_GUID *)1;
    EXPECT_EQ (HandleParsingGuidFromName (Name, nullptr, &Found), EFI_NOT_FOUND);
    EXPECT_EQ (Found, nullptr);
  }
  EXPECT_EQ (HandleParsingGuidFromName (u"BlockIO", nullptr, nullptr), EFI_INVALID_PARAMETER);

  // A registered name equal to a built-in one: name to GUID finds the built-in row, the new GUID
  // its own name.
  EXPECT_EQ (HandleParsingRegisterGuidName (&kTestGuid, u"BlockIO"), EFI_SUCCESS);
  // Registering checks the GUID and not the name, which is why the second BlockIO was accepted.
  // Registered rows come after the 298 static ones: kTestGuid is at position 298 and this one at
  // 299, so a search for "blockio" stops at the main row long before it gets there.
  EXPECT_EQ (HandleParsingRegisterGuidName (&kOtherGuid, u"TestOnlyName"), EFI_SUCCESS);
  EFI_GUID *Found = nullptr;
  EXPECT_EQ (HandleParsingGuidFromName (u"blockio", nullptr, &Found), EFI_SUCCESS);
  EFI_GUID BlockIo = Guid ("964E5B21-6459-11D2-8E39-00A0C969723B");
  EXPECT_TRUE (CompareGuid (Found, &BlockIo));
  EXPECT_EQ (Take (HandleParsingGuidToName (&kTestGuid, nullptr)), u"BlockIO");
  // This name exists in no static row, so the search runs through to the registered rows.
  EXPECT_EQ (HandleParsingGuidFromName (u"TestOnlyName", nullptr, &Found), EFI_SUCCESS);
  EXPECT_TRUE (CompareGuid (Found, &kOtherGuid));
  EXPECT_NE (Found, &kOtherGuid);   // the row's own copy

  EXPECT_EQ (HandleParsingRegisterGuidName (&kTestGuid, u"Again"), EFI_ACCESS_DENIED);
  EXPECT_EQ (HandleParsingRegisterGuidName (&BlockIo, u"Mine"), EFI_ACCESS_DENIED);
  EXPECT_EQ (HandleParsingRegisterGuidName (nullptr, u"Mine"), EFI_INVALID_PARAMETER);
  // The GUID is a known one, yet the answer is not EFI_ACCESS_DENIED: the arguments are checked
  // before the GUID is looked up.
  EXPECT_EQ (HandleParsingRegisterGuidName (&BlockIo, nullptr), EFI_INVALID_PARAMETER);
}

// Each lookup takes its names in the language it resolves to (the platform language when none is
// asked for), whatever language earlier lookups used; rows registered later are found in each.
TEST_F (HandleParsingTest, NamesFollowTheLanguageOfEachLookup)
{
  // The package has to exist before it can be edited, and the edits must come before the first
  // lookup. Names are fetched once for each language and kept, so a text changed after that would
  // not be seen.
  HandleParsingRegisterStrings ();
  ASSERT_NE (mHandleParsingHiiHandle, nullptr);
  // A second language that names one row only.
  EFI_GUID                     BlockIo     = Guid ("964E5B21-6459-11D2-8E39-00A0C969723B");
  EFI_GUID                     LoadedImage = Guid ("5B1B31A1-9562-11D2-8E3F-00A0C969723B");
  const HandleParsingGuidInfo *Row         = HandleParsingFindGuidInfo (&BlockIo);
  ASSERT_NE (Row, nullptr);
  // NewString brings the language into the package, and the id it returns is of no use here.
  // SetString then gives the BlockIO row's existing id a French text. LoadedImage's id gets none.
  EFI_STRING_ID Unused = 0;
  ASSERT_EQ (gHiiString->NewString (gHiiString, mHandleParsingHiiHandle, &Unused, "fr-FR", nullptr, (CHAR16 *)u"x",
                                    nullptr),
             EFI_SUCCESS);
  ASSERT_EQ (gHiiString->SetString (gHiiString, mHandleParsingHiiHandle, Row->NameStringId, "fr-FR",
                                    (CHAR16 *)u"BlocES", nullptr),
             EFI_SUCCESS);

  struct CASE {
    const char     *Platform;
    const char     *Language;
    bool            French;
  };
  // The order moves back and forth between the languages on purpose. The first two cases fetch the
  // English and the French names; the third asks for English against a French platform and then
  // registers LateName. From the fourth on, each language's list holds 298 names and must grow by
  // the one new row.
  const CASE Cases[] = {
    { "en-US", nullptr, false }, { "fr-FR", nullptr, true },  { "fr-FR", "en-US", false },
    { "en-US", "fr-FR", true },  { "en-US", nullptr, false }, { "fr-FR", nullptr, true },
  };
  bool Registered = false;
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (std::string (Case.Platform) + " " + (Case.Language != nullptr ? Case.Language : "none"));
    // The size of 6 is five characters and the terminating NUL, which holds for both language tags
    // used.
    ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid,
                                 EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 6,
                                 (VOID *)Case.Platform),
               EFI_SUCCESS);
    EXPECT_EQ (Take (HandleParsingGuidToName (&BlockIo, Case.Language)), Case.French ? u"BlocES" : u"BlockIO");
    // A language that the package has is used as it is: a row without a French text has no name,
    // and English does not step in. That differs from asking for fr-FR while the package lacks it,
    // where the English names are given.
    EXPECT_EQ (Take (HandleParsingGuidToName (&LoadedImage, Case.Language)), Case.French ? u"(none)" : u"LoadedImage");
    EFI_GUID *Found = nullptr;
    // One text tests two things: the match ignores case, and the French name is unknown to an
    // English lookup.
    EXPECT_EQ (HandleParsingGuidFromName (u"blocES", Case.Language, &Found), Case.French ? EFI_SUCCESS : EFI_NOT_FOUND);
    EXPECT_EQ (HandleParsingGuidFromName (u"BlockIO", Case.Language, &Found), Case.French ? EFI_NOT_FOUND : EFI_SUCCESS);
    EXPECT_EQ (HandleParsingGuidFromName (u"LoadedImage", Case.Language, &Found),
               Case.French ? EFI_NOT_FOUND : EFI_SUCCESS);
    if (Registered) {
      EXPECT_EQ (HandleParsingGuidFromName (u"LateName", Case.Language, &Found), EFI_SUCCESS);
      EXPECT_TRUE (Found != nullptr && CompareGuid (Found, &kTestGuid));
      EXPECT_EQ (Take (HandleParsingGuidToName (&kTestGuid, Case.Language)), u"LateName");
    }
    // Registered once both languages have been looked up in.
    if (Case.Language != nullptr && !Registered) {
      ASSERT_EQ (HandleParsingRegisterGuidName (&kTestGuid, u"LateName"), EFI_SUCCESS);
      Registered = true;
    }
  }
}

TEST_F (HandleParsingTest, KnownGuidsAndThePackage)
{
  // Rows without a GUID are left out, so this is less than the number of rows in the two tables.
  const UINTN Known = HANDLE_PARSING_EMULATOR_ROWS + HandleParsingProtocolGuidCount;
  UINTN       Count = 0;
  // The size is checked before the buffer pointer, so asking with a count of 0 and no buffer is
  // the way to learn the count needed.
  EXPECT_EQ (HandleParsingGetKnownGuids (nullptr, &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Count, Known);
  // One place more than needed now, for the GUID that is registered further down. The next call
  // passes Count as the call above left it, which is exactly enough.
  std::vector<EFI_GUID> Guids (Known + 1);
  EXPECT_EQ (HandleParsingGetKnownGuids (Guids.data (), &Count), EFI_SUCCESS);
  EXPECT_EQ (Count, Known);
  EXPECT_TRUE (CompareGuid (&Guids[0], HandleParsingEmulatorTable[0].Guid));
  EXPECT_TRUE (CompareGuid (&Guids[2], HandleParsingEmulatorTable[2].Guid));
  // The emulator rows fill places 0 to 2 and the main rows follow. The first main row has a GUID,
  // so it lands at place 3.
  EXPECT_TRUE (CompareGuid (&Guids[3], HandleParsingProtocolTable[0].Guid));
  EXPECT_EQ (HandleParsingGetKnownGuids (Guids.data (), nullptr), EFI_INVALID_PARAMETER);

  ASSERT_EQ (HandleParsingRegisterGuidName (&kTestGuid, u"Registered"), EFI_SUCCESS);
  // Known was enough before the registration and is now one short. The failing call raises Count
  // to Known + 1, and the retry with that value fits the vector exactly, with the registered GUID
  // last.
  Count = Known;
  EXPECT_EQ (HandleParsingGetKnownGuids (Guids.data (), &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Count, Known + 1);
  EXPECT_EQ (HandleParsingGetKnownGuids (Guids.data (), &Count), EFI_SUCCESS);
  EXPECT_TRUE (CompareGuid (&Guids[Known], &kTestGuid));

  // Every row's name is in the package; the dump texts keep their ids.
  for (UINTN Row = 0; Row < HANDLE_PARSING_PROTOCOL_ROWS; Row++) {
    // Fetched by id straight from the package and not through a name lookup, so rows without a
    // GUID are checked as well.
    CHAR16 *Name = HiiFetchString (mHandleParsingHiiHandle, HandleParsingProtocolTable[Row].NameStringId);
    EXPECT_NE (Take (Name), u"(none)") << Row + 1;
  }
  EXPECT_EQ (HandleParsingProtocolTable[HANDLE_PARSING_PROTOCOL_ROWS].Guid, nullptr);
  EXPECT_EQ (Take (HiiFetchString (mHandleParsingHiiHandle, 1)), u"english");
  EXPECT_EQ (Take (HiiFetchString (mHandleParsingHiiHandle, 111)), u"  Address: %%H%X%%N Attrib %02x");
  EXPECT_EQ (Take (HiiFetchString (mHandleParsingHiiHandle, 347)), u"  EFI System Partition : No");
  EXPECT_EQ (Take (HiiFetchString (mHandleParsingHiiHandle, 96)), u"EmuThunk");
}

TEST_F (HandleParsingTest, DisplayNumbersAreNeverReused)
{
  // Numbers start at 1, which leaves 0 free to mean "no such handle" in the other direction.
  EXPECT_EQ (HandleParsingIndexToHandle (0), nullptr);
  std::vector<EFI_HANDLE> Handles = Database ();
  const UINTN             Count   = Handles.size ();
  for (UINTN Index = 0; Index < Count; Index++) {
    EXPECT_EQ (HandleParsingHandleToIndex (Handles[Index]), Index + 1);
    EXPECT_EQ (HandleParsingIndexToHandle (Index + 1), Handles[Index]);
  }
  EXPECT_EQ (HandleParsingIndexToHandle (Count + 1), nullptr);
  EXPECT_EQ (HandleParsingIndexToHandle ((UINTN)-1), nullptr);

  // A new handle gets the next number when a handle-to-number conversion first sees it.
  EFI_HANDLE First = NewHandle (kTestGuid);
  // Looking up a number does not number new handles; the conversion from the handle on the next
  // line does that.
  EXPECT_EQ (HandleParsingIndexToHandle (Count + 1), nullptr);
  EXPECT_EQ (HandleParsingHandleToIndex (First), Count + 1);
  EXPECT_EQ (HandleParsingIndexToHandle (Count + 1), First);

  // Once it is gone its number leads nowhere and is not handed out again.
  ASSERT_EQ (gBS->UninstallProtocolInterface (First, const_cast<EFI_GUID *> (&kTestGuid), (VOID *)&kTestGuid),
             EFI_SUCCESS);
  // This lookup comes before the one by handle for a reason: finding the handle gone is what
  // clears it from its entry in the number list.
  EXPECT_EQ (HandleParsingIndexToHandle (Count + 1), nullptr);
  EXPECT_EQ (HandleParsingHandleToIndex (First), 0u);
  EFI_HANDLE Second = NewHandle (kOtherGuid);
  UINTN      Number = HandleParsingHandleToIndex (Second);
  // With 40 handles at the start, First had number 41, and a Second at another address gets 42.
  EXPECT_EQ (Number, Second == First ? Count + 1 : Count + 2);
  // The numbers given at the start must survive both the removal and the new handle.
  for (UINTN Index = 0; Index < Count; Index++) {
    EXPECT_EQ (HandleParsingHandleToIndex (Handles[Index]), Index + 1);
  }
  EXPECT_EQ (HandleParsingHandleToIndex (nullptr), 0u);
  EXPECT_EQ (HandleParsingHandleToIndex ((EFI_HANDLE)&Number), 0u);   // never a handle
}

TEST_F (HandleParsingTest, AnUnloadedImageKeepsItsNumberAway)
{
  std::ifstream      File (UNLOADED_IMAGE, std::ios::binary);
  std::vector<UINT8> Bytes ((std::istreambuf_iterator<char> (File)), std::istreambuf_iterator<char> ());
  ASSERT_FALSE (Bytes.empty ());
  std::vector<EFI_HANDLE> Before = Database ();
  EXPECT_EQ (HandleParsingIndexToHandle (1), Before[0]);   // numbers every handle there is

  EFI_HANDLE Image = nullptr;
  ASSERT_EQ (gBS->LoadImage (FALSE, gImageHandle, nullptr, Bytes.data (), Bytes.size (), &Image), EFI_SUCCESS);
  // The list was built before the image was loaded, so the image is new to it and takes the number
  // after the last: 41 if there were 40 handles.
  UINTN Number = HandleParsingHandleToIndex (Image);
  EXPECT_EQ (Number, Before.size () + 1);
  ASSERT_EQ (gBS->UnloadImage (Image), EFI_SUCCESS);
  EXPECT_EQ (HandleParsingIndexToHandle (Number), nullptr);
  EXPECT_EQ (HandleParsingHandleToIndex (Image), 0u);
  for (UINTN Index = 0; Index < Before.size (); Index++) {
    EXPECT_EQ (HandleParsingIndexToHandle (Index + 1), Before[Index]);
  }
  ASSERT_EQ (gBS->LoadImage (FALSE, gImageHandle, nullptr, Bytes.data (), Bytes.size (), &Image), EFI_SUCCESS);
  // The second load gets a number of its own: with 40 handles before, the first load had 41 and
  // this one has 42, and 41 stays unused.
  EXPECT_EQ (HandleParsingHandleToIndex (Image), Before.size () + 2);
  EXPECT_EQ (gBS->UnloadImage (Image), EFI_SUCCESS);
}

TEST_F (HandleParsingTest, RelationshipsOfTheDiskAndItsPartitions)
{
  EFI_HANDLE Partition = PlatformDriverHandle (hostfw::gPartitionDriver);
  EFI_HANDLE DiskImage = PlatformDriverHandle (hostfw::gDiskImageDriver);
  std::vector<EFI_HANDLE> Children = Partitions (Disk);
  ASSERT_EQ (Children.size (), 2u);

  // The drivers that manage the disk, in database order.
  std::vector<EFI_HANDLE> Drivers = Find (nullptr, Disk, HandleRelationDriverBinding | HandleRelationDeviceDriver);
  // The order in which the two drivers stand in the database is not assumed. Walking the database
  // and picking them out gives the expected list in whatever order applies.
  std::vector<EFI_HANDLE> Expected;
  for (EFI_HANDLE Handle : Database ()) {
    if (Handle == Partition || Handle == DiskImage) {
      Expected.push_back (Handle);
    }
  }
  EXPECT_EQ (Drivers, Expected);
  EXPECT_EQ (Find (nullptr, Children[0], HandleRelationParent), std::vector<EFI_HANDLE> ({ Disk }));
  // A handle matches when it has all the bits of the mask. The partitions are Device and Child
  // (0x900) and the disk is Device and Controller (0x500). If one shared bit were enough, this
  // call and the next would each return all three handles.
  EXPECT_EQ (Find (Partition, Disk, HandleRelationDevice | HandleRelationChild), Children);
  EXPECT_EQ (Find (Partition, Disk, HandleRelationDevice | HandleRelationController), std::vector<EFI_HANDLE> ({ Disk }));
  // With no controller given, the search covers the controllers that the driver manages.
  std::vector<EFI_HANDLE> Managed = Find (Partition, nullptr, HandleRelationDevice | HandleRelationController);
  EXPECT_EQ (Managed, std::vector<EFI_HANDLE> ({ Disk }));

  // The partition driver's own bits: an image with binding and names that made children.
  UINTN               Count         = 0;
  EFI_HANDLE         *Handles       = nullptr;
  HandleRelationship *Relationships = nullptr;
  // Handles and Relationships run in parallel, so one index serves both, and the caller frees each
  // of them.
  ASSERT_EQ (HandleParsingGetRelationships (nullptr, Disk, &Count, &Handles, &Relationships), EFI_SUCCESS);
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Handles[Index] == Partition) {
      // The bits add up to 0x09E. BusDriver stands beside DeviceDriver because this driver created
      // child handles on the disk.
      EXPECT_EQ (Relationships[Index], HandleRelationImage | HandleRelationDriverBinding | HandleRelationComponentName |
                                         HandleRelationDeviceDriver | HandleRelationBusDriver);
    } else if (Handles[Index] == DiskImage) {
      // The mask leaves two bits to compare: DeviceDriver must be set and BusDriver clear, as this
      // driver made no children on the disk. Its other bits are left open.
      EXPECT_EQ (Relationships[Index] & (HandleRelationDeviceDriver | HandleRelationBusDriver), HandleRelationDeviceDriver);
    } else if (Handles[Index] == Disk) {
      EXPECT_EQ (Relationships[Index], HandleRelationDevice | HandleRelationController);
    } else if (Handles[Index] == Children[0] || Handles[Index] == Children[1]) {
      EXPECT_EQ (Relationships[Index], HandleRelationDevice | HandleRelationChild);
    }
  }
  FreePool (Handles);
  FreePool (Relationships);

  // Child controllers: the partitions; none for a volume its driver manages without children;
  // not found for a handle no driver manages.
  Count   = 0;
  Handles = nullptr;
  ASSERT_EQ (HandleParsingFindChildControllers (Disk, &Count, &Handles), EFI_SUCCESS);
  EXPECT_EQ (std::vector<EFI_HANDLE> (Handles, Handles + Count), Children);
  FreePool (Handles);
  // Handles still holds the address freed just above, so the NULL check below proves that a
  // success with no children writes the output as well.
  EXPECT_EQ (HandleParsingFindChildControllers (Volume, &Count, &Handles), EFI_SUCCESS);
  EXPECT_EQ (Count, 0u);
  EXPECT_EQ (Handles, nullptr);
  EFI_HANDLE Lonely = NewHandle (kTestGuid);
  EXPECT_EQ (HandleParsingFindChildControllers (Lonely, &Count, &Handles), EFI_NOT_FOUND);

  // The name belongs to the driver, so it is copied into a string for the comparison and not
  // handed to Take, which would free it.
  EXPECT_EQ (std::u16string (HandleParsingGetDriverName (Partition, nullptr)), u"GPT and MBR Partition Driver");
  EXPECT_EQ (std::u16string (HandleParsingGetDriverName (Partition, "en")), u"GPT and MBR Partition Driver");
  EXPECT_EQ (HandleParsingGetDriverName (Disk, nullptr), nullptr);
}

TEST_F (HandleParsingTest, BadMasksAndHandleLists)
{
  struct CASE {
    EFI_HANDLE Driver;
    UINTN      Mask;
  };
  EFI_HANDLE Partition = PlatformDriverHandle (hostfw::gPartitionDriver);
  // Looking for children needs a driver, so the first case fails although its bit is valid. The
  // other two have a driver but use bits on either side of the valid mask 0xFFE, which runs from
  // 0x002 to 0x800.
  for (const CASE &Case : { CASE{ nullptr, HandleRelationChild }, CASE{ Partition, 0x1 }, CASE{ Partition, 0x1000 } }) {
    EFI_STATUS Status = EFI_SUCCESS;
    Find (Case.Driver, Disk, Case.Mask, &Status);
    EXPECT_EQ (Status, EFI_INVALID_PARAMETER) << Case.Mask;
  }
  UINTN Count = 0;
  // The place for the handle list is required, even where the other arguments would do.
  EXPECT_EQ (HandleParsingFindByRelationship (nullptr, nullptr, 0, &Count, nullptr), EFI_INVALID_PARAMETER);
  EFI_STATUS Status = EFI_SUCCESS;
  EXPECT_EQ (Find (nullptr, Disk, 0).size (), Database ().size ());   // mask 0 matches every handle
  // Nothing matching is an error here, unlike in HandleParsingFindChildControllers, which reports
  // success with a count of 0 for this same volume.
  Find (nullptr, Volume, HandleRelationParent, &Status);
  EXPECT_EQ (Status, EFI_NOT_FOUND);

  // Block I/O and device path share the disk and its partitions: each handle once, first place kept.
  const EFI_GUID *Pair[] = { &gEfiBlockIoProtocolGuid, &gEfiDevicePathProtocolGuid, nullptr };
  EFI_HANDLE     *Both   = HandleParsingGetHandlesByProtocolList (Pair);
  ASSERT_NE (Both, nullptr);
  std::vector<EFI_HANDLE> Listed;
  // No count comes back with the list; the NULL handle at its end stops the walk.
  for (EFI_HANDLE *Walk = Both; *Walk != nullptr; Walk++) {
    Listed.push_back (*Walk);
  }
  FreePool (Both);
  EFI_HANDLE             *BlockIo = HandleParsingGetHandlesByProtocol (&gEfiBlockIoProtocolGuid);
  // Builds the union by hand from the two single lists: the Block I/O handles in their order, then
  // those device path handles that are not there yet. Comparing whole vectors checks the order as
  // well as the absence of duplicates.
  std::vector<EFI_HANDLE> Expected;
  for (EFI_HANDLE *Walk = BlockIo; *Walk != nullptr; Walk++) {
    Expected.push_back (*Walk);
  }
  FreePool (BlockIo);
  EFI_HANDLE *Paths = HandleParsingGetHandlesByProtocol (&gEfiDevicePathProtocolGuid);
  for (EFI_HANDLE *Walk = Paths; *Walk != nullptr; Walk++) {
    if (std::find (Expected.begin (), Expected.end (), *Walk) == Expected.end ()) {
      Expected.push_back (*Walk);
    }
  }
  FreePool (Paths);
  EXPECT_EQ (Listed, Expected);
  const EFI_GUID *None[] = { &kTestGuid, nullptr };
  // Where no handle has the protocol the result is NULL and not an empty list, so a caller must
  // test it before walking.
  EXPECT_EQ (HandleParsingGetHandlesByProtocolList (None), nullptr);
  EXPECT_EQ (HandleParsingGetHandlesByProtocol (&kTestGuid), nullptr);
}

}  // namespace

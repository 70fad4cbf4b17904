// smbiosview over the shared SMBIOS dumps, checked against dmidecode run on the same files; the
// option rules, both entry points, the statistics, the decoders and malformed tables.
#include "shell/commands/debug/smbiosview/SmbiosView.h"

#include <Guid/ConfigurationTables.h>
#include <hii/HiiLib.h>
#include <shell/commands/groups/ShellCommandGroups.h>
#include <shell/lib/ShellLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HiiTestSupport.h"
#include "devices/tables/Tables.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using BYTES = std::vector<UINT8>;

// The capture started in SetUp writes here. Command and Show clear it before they run, so a check
// after either sees the text of that one run; a test that calls a decoder directly clears it
// itself.
std::string mOutput;   // everything the command printed, as UTF-8 (ASCII here)

// BufferSize counts bytes, so half of it is the number of CHAR16 units. The text is copied into a
// string first because OutputString needs a terminating NUL, which a file write does not carry.
// The handle is ignored, so writes to different shell handles end up in the same captured text.
EFI_STATUS EFIAPI
CaptureWriteFile (SHELL_FILE_HANDLE, UINTN *BufferSize, VOID *Buffer)
{
  std::u16string Text (static_cast<const char16_t *> (Buffer), *BufferSize / 2);
  return gST->ConOut->OutputString (gST->ConOut, const_cast<CHAR16 *> (Text.c_str ()));
}

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check the
// size before it reads an entry point from the bytes.
BYTES
ReadFile (const std::string &Path)
{
  std::ifstream In (Path, std::ios::binary);
  return BYTES ((std::istreambuf_iterator<char> (In)), std::istreambuf_iterator<char> ());
}

// Returns what the command writes to its standard output. A pipe that cannot be opened gives an
// empty string, and the exit status is dropped, so callers judge success by the text alone.
std::string
RunTool (const std::string &Command)
{
  std::string Out;
  FILE       *Pipe = popen (Command.c_str (), "r");
  if (Pipe == nullptr) {
    return Out;
  }
  char Buffer[4096];
  size_t Count;
  while ((Count = fread (Buffer, 1, sizeof (Buffer), Pipe)) > 0) {
    Out.append (Buffer, Count);
  }
  pclose (Pipe);
  return Out;
}

// Structures with their strings, type 127 appended unless the caller gives it.
struct STRUCTURE_BUILDER {
  BYTES Bytes;
  // Formatted is copied as given: its second byte must already hold its own length, since nothing
  // here computes it. Each string gets its NUL and one more NUL closes the set. Example: { 11, 5,
  // 0x30, 0, 1 } with "oem" takes 5 + 4 + 1 = 10 bytes, the 0x000A in the statistics test. An
  // empty string in Strings would close the set early. Returns the builder so that calls can be
  // chained.
  STRUCTURE_BUILDER &Add (const BYTES &Formatted, const std::vector<std::string> &Strings = {})
  {
    Bytes.insert (Bytes.end (), Formatted.begin (), Formatted.end ());
    for (const std::string &S : Strings) {
      Bytes.insert (Bytes.end (), S.begin (), S.end ());
      Bytes.push_back (0);
    }
    // A structure without strings still ends in two NULs; this one and the one below make that
    // pair.
    if (Strings.empty ()) {
      Bytes.push_back (0);
    }
    Bytes.push_back (0);
    return *this;
  }
  // Adds the six-byte end-of-table structure, its handle stored low byte first. It is added only
  // when a test calls this, and leaving the call out is how a test builds a table without an end.
  STRUCTURE_BUILDER &End (UINT16 Handle = 0xFEFF) { return Add ({ 127, 4, static_cast<UINT8> (Handle), static_cast<UINT8> (Handle >> 8) }); }
};

// Runs the command or the printer against tables built in memory. Publish2 and Publish3 copy the
// bytes to pool memory and install an entry point, after which Command runs the whole command;
// Show skips the entry points and hands one structure straight to the printer. Pool memory lives
// until TearDown, so published pointers stay valid for the whole test.
class SmbiosViewTest : public hiitest::HiiMachineTest {
protected:
  void SetUp () override
  {
    // The base set-up comes first because the steps after it use the boot services, the HII
    // database and the console.
    HiiMachineTest::SetUp ();
    const ShellCommandGroup &Group = ShellCommandGroups[ShellGroupDebug1];
    // The command's messages come from this string package, so it has to be registered before a
    // test prints through Debug1HiiHandle.
    Debug1HiiHandle                = HiiAddPackageList (&Group.PackageListGuid, gImageHandle, Group.Package);
    ASSERT_NE (Debug1HiiHandle, nullptr);
    mCapture.emplace (&mOutput);
    // A zeroed protocol leaves ExecutionBreak null and every function but WriteFile without an
    // address. Code under test that starts to call another shell function needs it filled in here.
    mShell                      = {};
    mShell.WriteFile            = CaptureWriteFile;
    mParameters                 = {};
    gEfiShellProtocol           = &mShell;
    gEfiShellParametersProtocol = &mParameters;
    // The level is a global that -a raises for good, so without this reset a test that ran -a
    // would change what later tests print.
    mSmbiosShowLevel            = SHOW_DETAIL;
    // The machine's own tables are not the test's.
    gBS->InstallConfigurationTable (&gEfiSmbiosTableGuid, nullptr);
    // Installing a null table removes the entry for that GUID. When there is no entry the call
    // returns an error, which is ignored because the wanted state is already reached.
    gBS->InstallConfigurationTable (&gEfiSmbios3TableGuid, nullptr);
    mOutput.clear ();
  }
  void TearDown () override
  {
    // This has to run while the capture still exists, and it covers the output of the whole test,
    // including text that mOutput has since dropped.
    EXPECT_EQ (mCapture->BareLineFeed (), "") << "a line feed without its carriage return after this";
    // Both entries go before the pools are freed, otherwise the system table would keep pointers
    // into released memory.
    gBS->InstallConfigurationTable (&gEfiSmbiosTableGuid, nullptr);
    gBS->InstallConfigurationTable (&gEfiSmbios3TableGuid, nullptr);
    for (VOID *Pool : mPools) {
      FreePool (Pool);
    }
    // Both globals point at members of this fixture object, which is destroyed after the test.
    gEfiShellProtocol           = nullptr;
    gEfiShellParametersProtocol = nullptr;
    // The steps of SetUp are undone in reverse: the capture ends, then the string package goes,
    // then the base class takes down the machine.
    mCapture.reset ();
    HiiRemovePackageList (Debug1HiiHandle);
    Debug1HiiHandle = nullptr;
    HiiMachineTest::TearDown ();
  }

  // Copies Bytes to memory that stays at one address until TearDown frees it. The extra zeroed
  // byte keeps the request above zero when Bytes is empty.
  UINT8 *Pool (const BYTES &Bytes)
  {
    UINT8 *Copy = static_cast<UINT8 *> (AllocateZeroPool (Bytes.size () + 1));
    memcpy (Copy, Bytes.data (), Bytes.size ());
    mPools.push_back (Copy);
    return Copy;
  }

  // Publishes Structures under a 3.0 entry point (maximum size MaxSize, default: their size).
  void Publish3 (const BYTES &Structures, UINT8 Major = 3, UINT8 Minor = 0, UINT32 MaxSize = 0)
  {
    // Entry is a local variable, but the configuration table keeps the pointer it is given, so the
    // finished entry point is copied to pool memory of its own, apart from the structures it
    // points to. A failed ASSERT here ends only this helper; the calling test goes on.
    SMBIOS_TABLE_3_0_ENTRY_POINT Entry = {};
    memcpy (Entry.AnchorString, "_SM3_", 5);
    Entry.EntryPointLength = sizeof (Entry);
    Entry.MajorVersion     = Major;
    Entry.MinorVersion     = Minor;
    Entry.EntryPointRevision = 1;
    Entry.TableMaximumSize = MaxSize != 0 ? MaxSize : static_cast<UINT32> (Structures.size ());
    Entry.TableAddress     = reinterpret_cast<UINTN> (Pool (Structures));
    BYTES Bytes (reinterpret_cast<UINT8 *> (&Entry), reinterpret_cast<UINT8 *> (&Entry) + sizeof (Entry));
    ASSERT_EQ (gBS->InstallConfigurationTable (&gEfiSmbios3TableGuid, Pool (Bytes)), EFI_SUCCESS);
  }

  // Publishes Structures under a 2.x entry point with Count structures.
  void Publish2 (const BYTES &Structures, UINT16 Count, UINT8 Major = 2, UINT8 Minor = 8)
  {
    // Count is written as given and not compared with the bytes, which lets a test announce more
    // structures than the table holds. The format limits the input: TableLength has 16 bits, so a
    // table past 64 KiB needs Publish3, and TableAddress has 32 bits, so the pool copy must lie
    // below 4 GiB.
    SMBIOS_TABLE_ENTRY_POINT Entry = {};
    memcpy (Entry.AnchorString, "_SM_", 4);
    memcpy (Entry.IntermediateAnchorString, "_DMI_", 5);
    Entry.EntryPointLength         = sizeof (Entry);
    Entry.MajorVersion             = Major;
    Entry.MinorVersion             = Minor;
    Entry.TableLength              = static_cast<UINT16> (Structures.size ());
    Entry.TableAddress             = static_cast<UINT32> (reinterpret_cast<UINTN> (Pool (Structures)));
    Entry.NumberOfSmbiosStructures = Count;
    BYTES Bytes (reinterpret_cast<UINT8 *> (&Entry), reinterpret_cast<UINT8 *> (&Entry) + sizeof (Entry));
    ASSERT_EQ (gBS->InstallConfigurationTable (&gEfiSmbiosTableGuid, Pool (Bytes)), EFI_SUCCESS);
  }

  // The structures of a dmidecode --dump-bin file (3.0 entry point at 0).
  static BYTES DumpStructures (const BYTES &File)
  {
    // In a dump file TableAddress is an offset from the start of the file, not a memory address,
    // hence the addition to begin (). The caller must first make sure that the file is long enough
    // for the entry point.
    const auto *Entry = reinterpret_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *> (File.data ());
    return BYTES (File.begin () + Entry->TableAddress, File.begin () + Entry->TableAddress + Entry->TableMaximumSize);
  }

  SHELL_STATUS Command (const std::vector<std::u16string> &Arguments)
  {
    // mArgs owns the strings and mArgv points into them. The pointers are taken only after mArgs
    // is complete, because a growing vector moves its strings and would leave earlier pointers
    // dangling. Argument 0 is the command name, as the shell passes it.
    mArgs.clear ();
    mArgs.push_back (u"smbiosview");
    mArgs.insert (mArgs.end (), Arguments.begin (), Arguments.end ());
    mArgv.clear ();
    for (std::u16string &Argument : mArgs) {
      mArgv.push_back (const_cast<CHAR16 *> (Argument.c_str ()));
    }
    mParameters.Argv = mArgv.data ();
    mParameters.Argc = mArgv.size ();
    // Cleared after the arguments are set and right before the run, so that two calls in one test
    // do not mix their text.
    mOutput.clear ();
    return ShellCommandRunSmbiosView (gImageHandle, gST);
  }

  // Prints one hand-built structure (string set included) under the given version.
  std::string Show (const BYTES &Structure, UINT8 Major = 3, UINT8 Minor = 2)
  {
    // Structure must bring its own string set, if only the two NULs. The end-of-table structure
    // added behind it gives the printer a following structure inside the bounds, as in a real
    // table.
    BYTES Table = Structure;
    Table.insert (Table.end (), { 127, 4, 0xFF, 0xFE, 0, 0 });
    const UINT8 *Copy = Pool (Table);
    // The string lookup stops at these bounds and the version gates read the two globals, so all
    // three have to be set before the printer is called. Going straight to the printer lets a test
    // pair a structure with a version of its choice.
    SmbiosSetTableBounds (Copy, Copy + Table.size ());
    mSmbiosMajorVersion = Major;
    mSmbiosMinorVersion = Minor;
    mOutput.clear ();
    // The printer takes the address of the pointer and may move it, so it gets a separate
    // variable.
    const UINT8 *Cursor = Copy;
    SmbiosShowStructure (&Cursor, SHOW_DETAIL);
    // The bounds are cleared so that they do not go on pointing at this table after its pool is
    // freed.
    SmbiosSetTableBounds (nullptr, nullptr);
    return mOutput;
  }

  // Optional so that the capture can start after the base SetUp and end before the base TearDown,
  // rather than live as long as the fixture object.
  std::optional<hiitest::ConsoleCapture> mCapture;
  EFI_SHELL_PROTOCOL               mShell;
  EFI_SHELL_PARAMETERS_PROTOCOL    mParameters;
  std::vector<std::u16string>      mArgs;
  std::vector<CHAR16 *>            mArgv;
  std::vector<VOID *>              mPools;
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
size_t
Count (const std::string &Text, const std::string &Piece)
{
  size_t N = 0;
  for (size_t At = Text.find (Piece); At != std::string::npos; At = Text.find (Piece, At + 1)) {
    N++;
  }
  return N;
}

// ---- Agreement with dmidecode -------------------------------------------------------------

// One structure as dmidecode shows it.
struct PEER_STRUCTURE {
  // The numbers, bytes and strings come from the undecoded output and Fields from the decoded one;
  // ParsePeer joins the two.
  unsigned                           Handle = 0, Type = 0, Length = 0;
  BYTES                              Formatted;
  std::vector<std::string>           Strings;
  std::map<std::string, std::string> Fields;   // "Label" -> value, from the decoded output
};

// Raw is the output of dmidecode -u and is parsed first, into one entry per "Handle" line. Decoded
// then adds the labelled values. The two are matched by position and not by handle, because
// handles may repeat within a table; both texts must therefore list the same structures in the
// same order.
std::vector<PEER_STRUCTURE>
ParsePeer (const std::string &Raw, const std::string &Decoded)
{
  std::vector<PEER_STRUCTURE> Out;
  std::istringstream          In (Raw);
  std::string                 Line;
  enum { None, Data, Strings } Mode = None;
  std::string Pending;
  // Set once a string's closing 00 has been read, so that the next line, the same string as text,
  // is not taken for hex bytes.
  bool        SkipText = false;
  while (std::getline (In, Line)) {
    unsigned Handle, Type, Length;
    // A header line starts a new entry and leaves the data or string section of the one before.
    if (sscanf (Line.c_str (), "Handle 0x%x, DMI type %u, %u bytes", &Handle, &Type, &Length) == 3) {
      Out.push_back ({ Handle, Type, Length, {}, {}, {} });
      Mode = None;
    } else if (Line.find ("Header and Data:") != std::string::npos) {
      Mode = Data;
    } else if (Line.find ("Strings:") != std::string::npos) {
      Mode = Strings;
    } else if (Mode == Data && !Out.empty () && Line.rfind ("\t\t", 0) == 0) {
      // Extraction stops at the first token that is not hex or at the end of the line, so a line
      // may hold any number of bytes.
      std::istringstream Hex (Line);
      unsigned           Byte;
      while (Hex >> std::hex >> Byte) {
        Out.back ().Formatted.push_back (static_cast<UINT8> (Byte));
      }
    } else if (Mode == Strings && !Out.empty () && Line.rfind ("\t\t", 0) == 0) {
      // Each string: its bytes in hex (one or more lines, ending in 00), then its text line.
      if (SkipText) {
        SkipText = false;
        continue;
      }
      std::istringstream Hex (Line);
      unsigned           Byte;
      while (Hex >> std::hex >> Byte) {
        // The 00 completes the string. Until then Pending carries over from line to line, because
        // a long string is dumped on more than one line.
        if (Byte == 0) {
          Out.back ().Strings.push_back (Pending);
          Pending.clear ();
          SkipText = true;
        } else {
          Pending += static_cast<char> (Byte);
        }
      }
    }
  }
  std::istringstream Dec (Decoded);
  PEER_STRUCTURE    *Current = nullptr;
  size_t             Next    = 0;
  while (std::getline (Dec, Line)) {
    if (Line.rfind ("Handle 0x", 0) == 0) {
      // Each header line moves on to the next entry of Out. Once the entries run out Current is
      // null, and the field lines that follow are dropped.
      Current = Next < Out.size () ? &Out[Next++] : nullptr;
    } else if (Current != nullptr && Line.rfind ("\t", 0) == 0 && Line.rfind ("\t\t", 0) != 0) {
      size_t Colon = Line.find (": ");
      if (Colon != std::string::npos) {
        // For "\tVendor: X" the colon is at 7, so the label is the 6 characters from position 1
        // and the value starts at 9. Lines with two tabs never get here, as they are list items
        // and not fields. A label that repeats within a structure keeps its last value.
        Current->Fields[Line.substr (1, Colon - 1)] = Line.substr (Colon + 2);
      }
    }
  }
  return Out;
}

// One structure as smbiosview printed it: its header and its "Name: value" lines.
struct OUR_STRUCTURE {
  unsigned                           Handle = 0, Type = 0, Length = 0;
  std::map<std::string, std::string> Fields;
  std::string                        Text;
};

// A "Type=..., Handle=0x..." line opens an entry and the lines up to the next such line belong to
// it. Lines before the first one, such as an entry point dump, are dropped. When both tables are
// shown, their structures follow one another in the same list.
std::vector<OUR_STRUCTURE>
ParseOurs (const std::string &Output)
{
  std::vector<OUR_STRUCTURE> Out;
  std::istringstream         In (Output);
  std::string                Line;
  while (std::getline (In, Line)) {
    if (!Line.empty () && Line.back () == '\r') {
      // getline leaves the carriage return in place, where it would become the last character of
      // the value.
      Line.pop_back ();
    }
    unsigned Type, Handle, Length;
    if (sscanf (Line.c_str (), "Type=%u, Handle=0x%x", &Type, &Handle) == 2) {
      Out.push_back ({ Handle, Type, 0, {}, {} });
      continue;
    }
    if (Out.empty ()) {
      continue;
    }
    Out.back ().Text += Line + "\n";
    // The length is not in the header line; it follows in a line such as "Format part Len : 4".
    if (sscanf (Line.c_str (), "Format part Len : %u", &Length) == 1) {
      Out.back ().Length = Length;
    }
    size_t Colon = Line.find (": ");
    // The first line with a given name wins, so a later line that repeats the name inside the
    // structure cannot replace the value.
    if (Colon != std::string::npos && Out.back ().Fields.count (Line.substr (0, Colon)) == 0) {
      Out.back ().Fields[Line.substr (0, Colon)] = Line.substr (Colon + 2);
    }
  }
  return Out;
}

// Strips spaces only, not tabs. The decoder texts start with a space and some end in one, as in "
// Desktop", and would otherwise differ from dmidecode's values. A blank text gives an empty one.
std::string
Trim (const std::string &Text)
{
  size_t First = Text.find_first_not_of (' ');
  size_t Last  = Text.find_last_not_of (' ');
  return First == std::string::npos ? "" : Text.substr (First, Last - First + 1);
}

// Fields both decode: our name, dmidecode's label, how ours becomes dmidecode's text.
struct FIELD_PAIR {
  unsigned    Type;
  // The start of the line up to its colon. A trailing ':' marks a caption and is taken off before
  // the lookup.
  const char *Ours;
  const char *Peer;
  // Says how Convert rewrites our value: unchanged but for outer spaces, with " MHz" added, as a
  // four-digit hex handle, or from hex to decimal.
  enum { Same, Mhz, HexHandle, Decimal } Form;
};

// A row is used when its type matches and dmidecode shows the label; our output must then have the
// name too, or the test fails. A dump with a further structure type needs at least one row here,
// since the test also fails for a type without a comparison, apart from types 11 and 127.
constexpr FIELD_PAIR mFieldPairs[] = {
  { 0, "Vendor", "Vendor", FIELD_PAIR::Same },
  { 0, "BiosVersion", "Version", FIELD_PAIR::Same },
  { 0, "BiosReleaseDate", "Release Date", FIELD_PAIR::Same },
  { 1, "Manufacturer", "Manufacturer", FIELD_PAIR::Same },
  { 1, "ProductName", "Product Name", FIELD_PAIR::Same },
  { 1, "Version", "Version", FIELD_PAIR::Same },
  { 1, "SerialNumber", "Serial Number", FIELD_PAIR::Same },
  { 1, "SKUNumber", "SKU Number", FIELD_PAIR::Same },
  { 1, "Family", "Family", FIELD_PAIR::Same },
  { 1, "System Wakeup Type:", "Wake-up Type", FIELD_PAIR::Same },
  { 2, "Manufacturer", "Manufacturer", FIELD_PAIR::Same },
  { 2, "ProductName", "Product Name", FIELD_PAIR::Same },
  { 2, "Version", "Version", FIELD_PAIR::Same },
  { 2, "SerialNumber", "Serial Number", FIELD_PAIR::Same },
  { 2, "AssetTag", "Asset Tag", FIELD_PAIR::Same },
  { 2, "LocationInChassis", "Location In Chassis", FIELD_PAIR::Same },
  { 2, "ChassisHandle", "Chassis Handle", FIELD_PAIR::HexHandle },
  { 2, "Base Board Board Type:", "Type", FIELD_PAIR::Same },
  { 3, "Manufacturer", "Manufacturer", FIELD_PAIR::Same },
  { 3, "Version", "Version", FIELD_PAIR::Same },
  { 3, "SerialNumber", "Serial Number", FIELD_PAIR::Same },
  { 3, "AssetTag", "Asset Tag", FIELD_PAIR::Same },
  { 3, "SKUNumber", "SKU Number", FIELD_PAIR::Same },
  { 3, "System Enclosure or Chassis Types:", "Type", FIELD_PAIR::Same },
  { 4, "SocketDesignation", "Socket Designation", FIELD_PAIR::Same },
  { 4, "Processor Type", "Type", FIELD_PAIR::Same },
  { 4, "Processor Family", "Family", FIELD_PAIR::Same },
  { 4, "ProcessorManufacture", "Manufacturer", FIELD_PAIR::Same },
  { 4, "ProcessorVersion", "Version", FIELD_PAIR::Same },
  { 4, "MaxSpeed", "Max Speed", FIELD_PAIR::Mhz },
  { 4, "CurrentSpeed", "Current Speed", FIELD_PAIR::Mhz },
  { 4, "SerialNumber", "Serial Number", FIELD_PAIR::Same },
  { 4, "AssetTag", "Asset Tag", FIELD_PAIR::Same },
  { 4, "PartNumber", "Part Number", FIELD_PAIR::Same },
  { 4, "CoreCount", "Core Count", FIELD_PAIR::Same },
  { 4, "EnabledCoreCount", "Core Enabled", FIELD_PAIR::Same },
  { 4, "ThreadCount", "Thread Count", FIELD_PAIR::Same },
  { 16, "Physical Memory Array Use", "Use", FIELD_PAIR::Same },
  { 16, "NumberOfMemoryDevices", "Number Of Devices", FIELD_PAIR::Decimal },
  { 17, "MemoryArrayHandle", "Array Handle", FIELD_PAIR::HexHandle },
  { 17, "DeviceLocator", "Locator", FIELD_PAIR::Same },
  { 17, "BankLocator", "Bank Locator", FIELD_PAIR::Same },
  { 17, "Memory Device - Form Factor", "Form Factor", FIELD_PAIR::Same },
  { 17, "Memory Device - Type", "Type", FIELD_PAIR::Same },
  { 17, "Manufacturer", "Manufacturer", FIELD_PAIR::Same },
  { 17, "SerialNumber", "Serial Number", FIELD_PAIR::Same },
  { 17, "AssetTag", "Asset Tag", FIELD_PAIR::Same },
  { 17, "PartNumber", "Part Number", FIELD_PAIR::Same },
  { 32, "System Boot Status", "Status", FIELD_PAIR::Same },
};

std::string
Lower (std::string Text)
{
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  for (char &C : Text) {
    C = static_cast<char> (tolower (static_cast<unsigned char> (C)));
  }
  return Text;
}

// Examples: Mhz turns "2000" into "2000 MHz", HexHandle turns "0x100" into "0x0100", and Decimal
// turns "0x10" into "16". The last two read base 16 with or without the prefix; text that is not a
// number makes stoul throw, which fails the test.
std::string
Convert (const std::string &Ours, int Form)
{
  switch (Form) {
    case FIELD_PAIR::Mhz:       return Ours + " MHz";
    case FIELD_PAIR::HexHandle: { char B[16]; snprintf (B, sizeof (B), "0x%04X", static_cast<unsigned> (std::stoul (Ours, nullptr, 16))); return B; }
    case FIELD_PAIR::Decimal:   return std::to_string (std::stoul (Ours, nullptr, 16));
    default:                    return Trim (Ours);
  }
}

// Compares three views of the same dump: the text the command prints, the bytes and strings found
// by walking the structures with SmbiosGetString, and dmidecode's output. The walk moves in step
// with the printed list, so one structure missing or out of order shows up as a mismatch of
// handles, types or bytes.
TEST_F (SmbiosViewTest, EveryStructureOfTheSharedDumpsAgreesWithDmidecode)
{
  ASSERT_EQ (RunTool ("command -v dmidecode >/dev/null && echo yes"), "yes\n") << "dmidecode is not installed";
  for (const char *Name : { "qemu-virt-default.bin", "qemu-virt-filled.bin" }) {
    SCOPED_TRACE (Name);
    std::string Path = std::string (SMBIOS_TEST_DATA) + "/" + Name;
    BYTES       File = ReadFile (Path);
    ASSERT_GE (File.size (), 0x20u);
    std::vector<PEER_STRUCTURE> Peer =
      ParsePeer (RunTool ("dmidecode -u --from-dump " + Path), RunTool ("dmidecode --from-dump " + Path));
    ASSERT_FALSE (Peer.empty ());

    // Published the way hostfw's --smbios does it: a 2.x and a 3.0 entry point over one copy,
    // so every structure is shown twice, the 2.x table first.
    hostfw::SmbiosTable Loaded;
    std::string         Error;
    ASSERT_TRUE (hostfw::SmbiosLoadDump (File, &Loaded, &Error)) << Error;
    ASSERT_EQ (hostfw::SmbiosPublish (Loaded), EFI_SUCCESS);
    ASSERT_EQ (Command ({}), SHELL_SUCCESS);
    std::vector<OUR_STRUCTURE> Ours = ParseOurs (mOutput);
    // Checked before the loop, which maps a printed structure to its peer by the remainder and
    // needs exactly two full passes. With 8 peers, printed structure 8 is peer 0 again.
    ASSERT_EQ (Ours.size (), 2 * Peer.size ());
    EXPECT_NE (mOutput.find ("SMBIOS Entry Point Structure:"), std::string::npos);
    EXPECT_NE (mOutput.find ("SMBIOS 3.0 (64-bit) Entry Point Structure:"), std::string::npos);

    BYTES Structures = DumpStructures (File);
    const UINT8 *Table  = reinterpret_cast<const UINT8 *> (Structures.data ());
    const UINT8 *Cursor = Table;
    // The command has run with its own table, so the bounds have to be set to this copy before
    // SmbiosGetString is used on it.
    SmbiosSetTableBounds (Table, Table + Structures.size ());
    for (size_t Shown = 0; Shown < Ours.size (); Shown++) {
      size_t Index = Shown % Peer.size ();
      if (Index == 0) {
        // The second half of the output is the 3.0 table, so the walk starts again from the first
        // structure.
        Cursor = Table;
      }
      SCOPED_TRACE ("structure " + std::to_string (Shown));
      EXPECT_EQ (Ours[Shown].Handle, Peer[Index].Handle);
      EXPECT_EQ (Ours[Shown].Type, Peer[Index].Type);
      EXPECT_EQ (Ours[Shown].Length, Peer[Index].Length);
      // The walker's bytes and strings are the peer's.
      ASSERT_EQ (BYTES (Cursor, Cursor + Cursor[1]), Peer[Index].Formatted);
      for (size_t String = 0; String < Peer[Index].Strings.size (); String++) {
        // SmbiosGetString moves the pointer when a string is missing, so it works on a copy and
        // Cursor stays on this structure. String numbers start at 1, hence the + 1 in the call.
        const UINT8 *Copy = Cursor;
        const CHAR8 *Text = SmbiosGetString (&Copy, static_cast<UINT16> (String + 1));
        ASSERT_NE (Text, nullptr);
        EXPECT_EQ (std::string (Text), Peer[Index].Strings[String]);
      }
      size_t Checked = 0;
      for (const FIELD_PAIR &Pair : mFieldPairs) {
        // dmidecode leaves out labels that a structure does not have, so a missing label is no
        // mismatch.
        if (Pair.Type != Peer[Index].Type || Peer[Index].Fields.count (Pair.Peer) == 0) {
          continue;
        }
        std::string PeerValue = Peer[Index].Fields.at (Pair.Peer);
        if (PeerValue == "Not Specified" || PeerValue == "Unknown" || PeerValue == "Not Provided") {
          continue;   // the peer's word for an absent value; ours prints the raw one
        }
        std::string Name = Pair.Ours;
        if (Name.back () == ':') {
          Name.pop_back ();
        }
        auto Found = Ours[Shown].Fields.find (Name);
        if (Found == Ours[Shown].Fields.end ()) {
          // Captions ending in ':' come with the value on the same line.
          for (auto &[Key, Value] : Ours[Shown].Fields) {
            // If several keys begin with the name, the last one in map order is taken, since the
            // loop runs to the end.
            if (Key.rfind (Name, 0) == 0) {
              Found = Ours[Shown].Fields.find (Key);
            }
          }
        }
        ASSERT_NE (Found, Ours[Shown].Fields.end ()) << Pair.Ours;
        // Names are the specification's; the peer capitalises some of them.
        EXPECT_EQ (Lower (Convert (Found->second, Pair.Form)), Lower (PeerValue)) << Pair.Ours;
        Checked++;
      }
      if (Peer[Index].Type != 127 && Peer[Index].Type != 11) {
        // Guards against an empty pass: if a label were renamed, the rows would be skipped without
        // a sign and the structure would seem to agree. Type 127 has no fields, and type 11 has no
        // row in mFieldPairs.
        EXPECT_GT (Checked, 0u) << "no field compared for type " << Peer[Index].Type;
      }
      // 0xFFFF asks for no string but moves Cursor past the string set to the next structure. It
      // has to come last, as the checks above read the current one.
      SmbiosGetString (&Cursor, 0xFFFF);
    }
    // Structures is local to this pass of the loop, so the bounds must not outlive it.
    SmbiosSetTableBounds (nullptr, nullptr);
  }
}

// ---- Options --------------------------------------------------------------------------------

TEST_F (SmbiosViewTest, OptionRules)
{
  // The table is valid, so a failing status in the cases below comes from the arguments and not
  // from a missing table.
  Publish3 (STRUCTURE_BUILDER ().Add ({ 32, 11, 0, 0x20, 0, 0, 0, 0, 0, 0, 0 }).End ().Bytes);
  // The rows cover unknown flags, stray words, flags without their value and pairs of options that
  // exclude each other. The last two rows show that type 254 is reported as Random while 32 is
  // shown as a number.
  struct CASE {
    std::vector<std::u16string> Arguments;
    SHELL_STATUS                Status;
    const char                 *Message;
  } Cases[] = {
    { { u"-x" }, SHELL_INVALID_PARAMETER, "smbiosview: Unknown flag - '-x'" },
    { { u"extra" }, SHELL_INVALID_PARAMETER, "smbiosview: Too many arguments." },
    { { u"-t" }, SHELL_INVALID_PARAMETER, "smbiosview: Missing argument for flag - '-t'" },
    { { u"-h" }, SHELL_INVALID_PARAMETER, "smbiosview: Missing argument for flag - '-h'" },
    { { u"-t", u"1", u"-h", u"2" }, SHELL_INVALID_PARAMETER, "smbiosview: Too many arguments." },
    { { u"-s", u"-a" }, SHELL_INVALID_PARAMETER, "smbiosview: Too many arguments." },
    { { u"-h", u"1", u"-s" }, SHELL_INVALID_PARAMETER, "smbiosview: Too many arguments." },
    { { u"-t", u"4", u"-a" }, SHELL_INVALID_PARAMETER, "smbiosview: Too many arguments." },
    { { u"-t", u"254" }, SHELL_SUCCESS, "QueryType   = Random \n" },
    { { u"-t", u"32" }, SHELL_SUCCESS, "QueryType   = 32\n" },
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Message);
    EXPECT_EQ (Command (Case.Arguments), Case.Status);
    EXPECT_NE (mOutput.find (Case.Message), std::string::npos) << mOutput;
  }
}

TEST_F (SmbiosViewTest, HandleIsDecimalWhenDecimalAndShowAllStays)
{
  STRUCTURE_BUILDER Table;
  Table.Add ({ 32, 11, 0x10, 0, 0, 0, 0, 0, 0, 0, 0 }).Add ({ 32, 11, 0x0A, 0, 0, 0, 0, 0, 0, 0, 1 }).End ();
  Publish3 (Table.Bytes);
  // "10" has to be read as decimal and find handle 0x0A. Read as hex it would find 0x10, which is
  // why the table holds both.
  EXPECT_EQ (Command ({ u"-h", u"10" }), SHELL_SUCCESS);
  EXPECT_EQ (Count (mOutput, "Type=32, Handle=0xA\n"), 1u);
  EXPECT_EQ (Count (mOutput, "Type=32, Handle=0x10\n"), 0u);
  EXPECT_NE (mOutput.find ("QueryHandle = 0xA\n"), std::string::npos);

  // 0xFFFF also marks the end of the handle chain. The run succeeds but shows no structure.
  EXPECT_EQ (Command ({ u"-h", u"0xFFFF" }), SHELL_SUCCESS);
  EXPECT_EQ (Count (mOutput, "Type="), 0u);

  EXPECT_EQ (Command ({}), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("ShowType    = SHOW_DETAIL\n"), std::string::npos);
  // The second plain run is the one that matters: it has no -a and must still report SHOW_ALL.
  // SetUp puts the level back for the next test.
  EXPECT_EQ (Command ({ u"-a" }), SHELL_SUCCESS);
  EXPECT_EQ (Command ({}), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("ShowType    = SHOW_ALL\n"), std::string::npos);
}

// ---- Tables -----------------------------------------------------------------------------------

TEST_F (SmbiosViewTest, BothTablesTheOlderFirstAndStatistics)
{
  STRUCTURE_BUILDER Table;
  // The sizes give the offsets expected below: 11 + 2 = 0xD for the first structure, 5 + 4 + 1 =
  // 0xA for the second, so the end structure starts at 0x17.
  Table.Add ({ 32, 11, 0x20, 0, 0, 0, 0, 0, 0, 0, 0 }).Add ({ 11, 5, 0x30, 0, 1 }, { "oem" }).End (0x40);
  Publish2 (Table.Bytes, 5);   // two more than present: zero rows
  Publish3 (Table.Bytes);
  EXPECT_EQ (Command ({}), SHELL_SUCCESS);
  size_t Old = mOutput.find ("SMBIOS Entry Point Structure:");
  size_t New = mOutput.find ("SMBIOS 3.0 (64-bit) Entry Point Structure:");
  ASSERT_NE (Old, std::string::npos);
  ASSERT_NE (New, std::string::npos);
  EXPECT_LT (Old, New);
  // Two, because each table shows the structure once.
  EXPECT_EQ (Count (mOutput, "Type=11, Handle=0x30\n"), 2u);

  EXPECT_EQ (Command ({ u"-s" }), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("Index=0001   Type=032   Handle=0x0020   Offset=0x0000   Length=0x000D\n"
                           "Index=0002   Type=011   Handle=0x0030   Offset=0x000D   Length=0x000A\n"
                           "Index=0003   Type=127   Handle=0x0040   Offset=0x0017   Length=0x0006\n"
                           "Index=0000   Type=000   Handle=0x0000   Offset=0x0000   Length=0x0000\n"
                           "Index=0000   Type=000   Handle=0x0000   Offset=0x0000   Length=0x0000\n"),
            std::string::npos)
    << mOutput;
}

// QEMU's type 8 port connectors reuse handle 0, the BIOS structure's: the walks go in physical
// order, each structure once, instead of back to the first twin.
TEST_F (SmbiosViewTest, RepeatedHandlesAreWalkedInTheirOrder)
{
  STRUCTURE_BUILDER Table;
  // Types 0 and 8 share handle 0, and type 1 has handle 0x0100. A scan by handle alone would
  // return to the type 0 structure after the first type 8 one. A connector takes 9 + 3 + 1 = 0xD
  // bytes, which puts the second at 0x19 and the end structure at 0x26.
  Table.Add ({ 0, 4, 0, 0 })
    .Add ({ 1, 4, 0, 1 })
    .Add ({ 8, 9, 0, 0, 1, 0, 0, 0, 0x0B }, { "J1" })
    .Add ({ 8, 9, 0, 0, 1, 0, 0, 0, 0x0B }, { "J2" })
    .End (0xFEFF);
  Publish2 (Table.Bytes, 5);
  Publish3 (Table.Bytes);
  EXPECT_EQ (Command ({ u"-s" }), SHELL_SUCCESS);
  const std::string Rows = "Index=0001   Type=000   Handle=0x0000   Offset=0x0000   Length=0x0006\n"
                           "Index=0002   Type=001   Handle=0x0100   Offset=0x0006   Length=0x0006\n"
                           "Index=0003   Type=008   Handle=0x0000   Offset=0x000C   Length=0x000D\n"
                           "Index=0004   Type=008   Handle=0x0000   Offset=0x0019   Length=0x000D\n"
                           "Index=0005   Type=127   Handle=0xFEFF   Offset=0x0026   Length=0x0006\n";
  // The count in the 2.x entry point matches the table, so both tables give the same five rows and
  // the block occurs twice.
  EXPECT_EQ (Count (mOutput, Rows), 2u) << mOutput;

  EXPECT_EQ (Command ({ u"-t", u"8" }), SHELL_SUCCESS);
  // Two connectors in each of two tables. The line after this one checks that the first twin is
  // printed before the second, which the count alone would not show.
  EXPECT_EQ (Count (mOutput, "Type=8, Handle=0x0\n"), 4u) << mOutput;
  EXPECT_LT (mOutput.find ("J1"), mOutput.find ("J2"));
  EXPECT_EQ (Command ({}), SHELL_SUCCESS);
  EXPECT_EQ (Count (mOutput, "Type=0, Handle=0x0\n"), 2u);
  EXPECT_EQ (Count (mOutput, "Type=127, Handle=0xFEFF\n"), 2u);
  // -h finds the first structure with the handle.
  EXPECT_EQ (Command ({ u"-h", u"0" }), SHELL_SUCCESS);
  EXPECT_EQ (Count (mOutput, "Type=0, Handle=0x0\n"), 2u);
  EXPECT_EQ (Count (mOutput, "Type=8, Handle="), 0u);
}

TEST_F (SmbiosViewTest, CtrlCEndsTheRunBeforeTheNewerTable)
{
  STRUCTURE_BUILDER Table;
  Table.Add ({ 32, 11, 0x20, 0, 0, 0, 0, 0, 0, 0, 0 }).Add ({ 32, 11, 0x21, 0, 0, 0, 0, 0, 0, 0, 0 }).End ();
  Publish2 (Table.Bytes, 3);
  Publish3 (Table.Bytes);
  EFI_EVENT Break = nullptr;
  ASSERT_EQ (gBS->CreateEvent (0, TPL_CALLBACK, nullptr, nullptr, &Break), EFI_SUCCESS);
  // The event is signalled before the command starts, so the break is already pending when the
  // walk first looks for it. One structure is still printed, which shows that the look comes after
  // a structure and not before the first.
  ASSERT_EQ (gBS->SignalEvent (Break), EFI_SUCCESS);
  mShell.ExecutionBreak = Break;
  EXPECT_EQ (Command ({}), SHELL_NOT_FOUND);
  // Taken out of the protocol before the event is closed, so that the shell protocol does not hold
  // a closed event.
  mShell.ExecutionBreak = nullptr;
  gBS->CloseEvent (Break);
  EXPECT_EQ (Count (mOutput, "Type=32, Handle="), 1u);
  EXPECT_EQ (mOutput.find ("SMBIOS 3.0 (64-bit) Entry Point Structure:"), std::string::npos);
}

TEST_F (SmbiosViewTest, StatisticsOffsetsPast64KiB)
{
  // Each string takes 251 bytes with its NUL, and 300 of them make 75300. With the 5-byte
  // formatted area and the closing NUL the structure is 75306 bytes, 0x1262A, which is the next
  // offset; a 16-bit field would show 0x262A. The table goes through Publish3 because the 2.x
  // length field cannot hold this size.
  std::vector<std::string> Strings (300, std::string (250, 'x'));   // 75300 bytes of strings
  STRUCTURE_BUILDER        Table;
  Table.Add ({ 11, 5, 0x10, 0, 1 }, Strings).Add ({ 32, 11, 0x20, 0, 0, 0, 0, 0, 0, 0, 0 }).End (0x30);
  Publish3 (Table.Bytes);
  EXPECT_EQ (Command ({ u"-s" }), SHELL_SUCCESS);
  EXPECT_NE (mOutput.find ("Index=0002   Type=032   Handle=0x0020   Offset=0x1262A   Length=0x000D\n"
                           "Index=0003   Type=127   Handle=0x0030   Offset=0x12637   Length=0x0006\n"),
            std::string::npos)
    << mOutput.substr (mOutput.size () > 600 ? mOutput.size () - 600 : 0);
}

TEST_F (SmbiosViewTest, MissingOrDamagedTables)
{
  // SetUp removed both entries, so this run finds neither table.
  EXPECT_EQ (Command ({}), SHELL_NOT_FOUND);
  EXPECT_NE (mOutput.find ("Cannot get SMBIOS Table\n"), std::string::npos);

  // No end-of-table structure inside the maximum size: nothing printed.
  Publish3 (STRUCTURE_BUILDER ().Add ({ 32, 11, 0x20, 0, 0, 0, 0, 0, 0, 0, 0 }).Bytes);
  EXPECT_EQ (Command ({}), SHELL_NOT_FOUND);
  EXPECT_EQ (mOutput, "");

  // A 2.x table whose second structure runs past the table: the walk stops there, with a message.
  BYTES Broken = STRUCTURE_BUILDER ().Add ({ 32, 11, 0x20, 0, 0, 0, 0, 0, 0, 0, 0 }).Bytes;
  // The header claims 255 bytes but the table ends after 5. The first structure takes 11 + 2
  // bytes, so the broken one starts at offset 0xD, the number in the expected message.
  Broken.insert (Broken.end (), { 1, 0xFF, 0x21, 0, 'x' });
  Publish2 (Broken, 3);
  EXPECT_EQ (Command ({}), SHELL_NOT_FOUND);   // the 3.0 table above still fails
  EXPECT_NE (mOutput.find ("the structure at offset 0xD does not end inside the table"), std::string::npos) << mOutput;
  // Damage further on does not hold back the structures before it.
  EXPECT_EQ (Count (mOutput, "Type=32, Handle=0x20"), 1u);
}

// ---- Printer and decoders ---------------------------------------------------------------------

TEST_F (SmbiosViewTest, LengthAndVersionGates)
{
  // 18 bytes end just before the two extension bytes at offsets 18 and 19, so the printer must
  // show the characteristics and stop there.
  BYTES Type0 (18, 0);
  Type0[0] = 0, Type0[1] = 18;
  Type0.insert (Type0.end (), { 0, 0 });
  std::string Out = Show (Type0);
  EXPECT_NE (Out.find ("BIOS Characteristics: \n"), std::string::npos);
  EXPECT_EQ (Out.find ("Extension Byte1"), std::string::npos);
  EXPECT_EQ (Out.find ("Extension Byte2"), std::string::npos);

  BYTES Type4 (48, 0);
  // Offset 42 holds the second core count field, which came with version 3.0. The bytes are the
  // same in both calls below, so the version alone decides whether the field is printed.
  Type4[0] = 4, Type4[1] = 48, Type4[42] = 7;
  Type4.insert (Type4.end (), { 0, 0 });
  EXPECT_NE (Show (Type4, 3, 0).find ("CoreCount2: 7\n"), std::string::npos);
  EXPECT_EQ (Show (Type4, 2, 8).find ("CoreCount2"), std::string::npos);
  // 0xFE in the one-byte family field refers to the two-byte family field at offset 40, which
  // exists from version 2.6. Version 2.5 therefore prints the undefined text, while 2.6 reads
  // 0x0101, which is 257, ARMv8.
  Type4[6] = 0xFE;
  EXPECT_NE (Show (Type4, 2, 5).find ("Processor Family: Undefined processor family and type\n"), std::string::npos);
  Type4[40] = 0x01, Type4[41] = 0x01;   // 257
  EXPECT_NE (Show (Type4, 2, 6).find ("Processor Family: ARMv8\n"), std::string::npos);

  // Here the version stays at 3.2 and the length changes: the newer fields must not appear in the
  // 40-byte structure although the version allows them.
  for (UINT8 Length : { 40, 84 }) {
    BYTES Type17 (Length, 0);
    Type17[0] = 17, Type17[1] = Length;
    Type17.insert (Type17.end (), { 0, 0 });
    Out = Show (Type17, 3, 2);
    BOOLEAN Long = Length == 84;
    EXPECT_EQ (Out.find ("Memory Technology") != std::string::npos, Long) << int (Length);
    EXPECT_EQ (Out.find ("LogicalSize: 0x0\n") != std::string::npos, Long) << int (Length);
  }

  // A 64-bit field is only read when the structure holds all its bytes.
  BYTES Type19 (16, 0);
  // The extended starting address takes 8 bytes from offset 15, so a 16-byte structure holds just
  // its first byte. Checking that the field starts inside the structure would not be enough.
  Type19[0] = 19, Type19[1] = 16;
  Type19.insert (Type19.end (), { 0, 0 });
  EXPECT_EQ (Show (Type19, 2, 7).find ("ExtendedStartingAddress"), std::string::npos);
}

TEST_F (SmbiosViewTest, DecodeExamples)
{
  BYTES Type26 (22, 0);
  // 0x67 is 011 00111 in binary: the upper three bits give status 3, OK, and the lower five give
  // location 7, Motherboard.
  Type26[0] = 26, Type26[1] = 22, Type26[5] = 0x67;
  Type26.insert (Type26.end (), { 0, 0 });
  std::string Out = Show (Type26);
  EXPECT_NE (Out.find ("Voltage Probe - Status: OK \n"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("Voltage Probe - Location: Motherboard \n"), std::string::npos);

  Out = Show ({ 200, 4, 1, 0, 0, 0 });
  EXPECT_NE (Out.find ("Structure Type:Undefined Value\nFormat part Len : 4\nStructure Handle: 1\nStructure Type undefined!\n"),
             std::string::npos)
    << Out;

  // Type 10 derives its number of devices from the length; 4 bytes are the header alone, so there
  // are none to print.
  EXPECT_EQ (Show ({ 10, 4, 0, 0, 0, 0 }).find ("Device Disabled"), std::string::npos);

  // Type 5: the handle list and the enabled capabilities stay inside the structure.
  Out = Show ({ 5, 17, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 9, 0x34, 0x12, 0, 0 });
  EXPECT_NE (Out.find ("16 * 1 = 16 MB\n"), std::string::npos) << Out;
  // The byte at offset 8 is an exponent, 2^4 = 16 MB, and the one at offset 14 gives 9 slots. 17
  // bytes leave room for one 2-byte handle after offset 15, so the list stops at Handle1 although
  // 9 are announced.
  EXPECT_NE (Out.find ("16 * 9 = 144 MB\n"), std::string::npos);
  EXPECT_NE (Out.find ("Handle1: 0x1234\n"), std::string::npos);
  // An exponent past 31 is taken modulo 32 (37: 32 MB).
  EXPECT_NE (Show ({ 5, 15, 0, 0, 3, 0, 0, 0, 37, 0, 0, 0, 0, 0, 200, 0, 0 }).find ("32 * 200 = 6400 MB\n"), std::string::npos);
  // Out still holds the 17-byte structure, because the call above did not store its result.
  EXPECT_EQ (Out.find ("Handle2:"), std::string::npos);

  // Type 40: an entry of length 0 ends the list.
  Out = Show ({ 40, 11, 0, 0, 2, 6, 1, 0, 2, 0, 0xAA, 0, 0, 0 });
  // The count says two entries, but the first, 6 bytes from offset 5, already fills the 11-byte
  // structure. A length of 0 would not move the walk forward, so it is reported and the walk ends.
  EXPECT_NE (Out.find ("Entry Length: 0x6\n"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("Entry Length: 0x0 - invalid"), std::string::npos);

  // Type 9: peer groups past the structure are not read.
  BYTES Type9 (24, 0);
  // The groups start at offset 19 and take 5 bytes each, so 24 bytes hold exactly one, whatever
  // the count of 200 says.
  Type9[0] = 9, Type9[1] = 24, Type9[18] = 200, Type9[19] = 0x34, Type9[20] = 0x12;
  Type9.insert (Type9.end (), { 0, 0 });
  Out = Show (Type9, 3, 2);
  EXPECT_NE (Out.find ("PeerGroupingCount: 200\nPeer Groups 1:\n  SegmentGroup Num: 0x1234\n"), std::string::npos) << Out;
  EXPECT_EQ (Out.find ("Peer Groups 2:"), std::string::npos);

  // Missing strings: empty in the string form, "<null string>" alone.
  Out = Show ({ 11, 5, 0, 0, 2, 'a', 0, 0 });
  // The count byte says two strings and the set holds one, so the second line stands for the
  // missing string.
  EXPECT_NE (Out.find ("a\n<null string>\n"), std::string::npos) << Out;
}

TEST_F (SmbiosViewTest, Decoders)
{
  CHAR16 Buffer[SMBIOS_TEXT_CHARS];
  mOutput.clear ();
  SmbiosShowSlotType (33, SHOW_DETAIL);
  // The text of slot type 33 is longer than the buffer, so 65 characters remain and the line feed
  // is cut off along with the rest.
  EXPECT_EQ (mOutput.size (), std::string ("System Slot Type: ").size () + 65);
  EXPECT_NE (mOutput.back (), '\n');

  // 200 is matched by a range row and not by a row of its own, and the result is the value that
  // was asked for. A miss returns 0xFF, so for the value 0xFF the result alone does not tell a
  // match from a miss.
  EXPECT_EQ (SmbiosValueText (SmbiosEventLogTypeTable, 200, Buffer), 200);
  EXPECT_EQ (std::u16string (Buffer), u" System and OEM specified\n");
  EXPECT_EQ (SmbiosValueText (SmbiosWakeupTypeTable, 9, Buffer), 0xFF);
  EXPECT_EQ (std::u16string (Buffer), u"Undefined Value\n");

  // Some of the values combine two parts. 0x83 is the lock bit 0x80 with chassis type 3. 0x8A is
  // the double-bank bit with exponent 10, and 2^10 = 1024 MB. 0x30 sets two bits without a name,
  // which are reported as reserved. 0x80000001 has the top bit set and is OEM assigned, whatever
  // the low bits say.
  struct CASE {
    std::function<void ()> Call;
    const char            *Expected;
  } Cases[] = {
    { [] { SmbiosShowChassisType (0x83, SHOW_DETAIL); }, "System Enclosure or Chassis Types:  Desktop\nChassis Lock present\n" },
    { [] { SmbiosShowBitNames (SmbiosModuleVoltageTable, 0); }, "No Info\n" },
    { [] { SmbiosShowBitNames (SmbiosModuleVoltageTable, 0x30); }, "No Info\nIt also has reserved bits set 1 --- reserved bits: 0x30\n" },
    { [] { SmbiosShowBitNames (SmbiosModuleVoltageTable, 3); }, " 5V |  3.3V\n" },
    { [] { SmbiosShowModuleSize (0x8A, SHOW_DETAIL); }, "Memory Size: Memory Size: 1024 MB\nThe memory module has a Double-bank connection\n" },
    { [] { SmbiosShowSystemManagementType (0x80000001); }, "System Management Types: OEM assigned\n" },
    { [] { SmbiosShowSystemManagementType (0x10005); }, "System Management Types: A system-management probe or cooling device is out-of-range\n" },
    { [] { SmbiosShowSystemManagementType (49); }, "System Management Types: Reserved for future assignment via this specification\n" },
    { [] { SmbiosShowSystemManagementType (0); }, "System Management Types: Undefined Value\n" },
    { [] { SmbiosShowSystemManagementType (35); }, "System Management Types:  Fan n (n = 0 to 7) Out of range \n" },
    { [] { SmbiosShowProcessorFamily (0x12); }, "M1 Family\n" },
    { [] { SmbiosShowProcessorFamily (22); }, "Undefined processor family and type\n" },
  };
  for (const CASE &Case : Cases) {
    // The decoders are called directly, so neither Command nor Show clears the text between cases,
    // and the comparison below is for the whole output.
    mOutput.clear ();
    Case.Call ();
    EXPECT_EQ (mOutput, Case.Expected);
  }
}

// ---- Event log ---------------------------------------------------------------------------------

TEST_F (SmbiosViewTest, EventLogRecords)
{
  // The log area: a type 1 header at offset 0, records from 16.
  BYTES Log (16, 0);
  Log[5] = 0x11;
  // The top bit of the length byte marks the record as read and the lower seven hold the length,
  // here 8: type, length and six date and time bytes, with no data. The dates are BCD, so 0x24 is
  // 2024 and 0x99 in the next record is 1999.
  Log.insert (Log.end (), { 1, 0x80 | 8, 0x24, 0x01, 0x02, 0x03, 0x04, 0x05 });                          // read, no data
  // Length 15 is the 8-byte record head and 7 bytes of data: a leading 3, the handle low byte
  // first as 0x1234, and the counter bytes 4, 3, 2, 1 as 0x01020304.
  Log.insert (Log.end (), { 1, 15, 0x99, 0x12, 0x31, 0x23, 0x59, 0x58, 3, 0x34, 0x12, 4, 3, 2, 1 });      // handle + counter
  // 0xA0 is not a BCD number. The record gets a date error, but its length is good, so the walk
  // goes on to the next one.
  Log.insert (Log.end (), { 2, 8, 0xA0, 0, 0, 0, 0, 0 });                                                 // bad year
  // A length of 0 gives no next record to step to, so it has to end the walk with a message.
  Log.insert (Log.end (), { 3, 0, 0, 0, 0, 0, 0, 0 });                                                     // length 0
  Log.insert (Log.end (), { 0xFF, 0, 0, 0 });
  UINT8 *Area = Pool (Log);

  UINT32 Address = static_cast<UINT32> (reinterpret_cast<UINTN> (Area));
  // The 16-bit fields from offset 4 are the log area's length, the header's offset 0 and the
  // data's offset 16. Offset 10 selects access method 3, a 32-bit memory address, which follows at
  // offset 16. Then come the header format 1, two descriptors of 2 bytes each and the descriptors
  // themselves, which fill the 27 bytes.
  BYTES  Type15  = { 15, 27, 0, 0, static_cast<UINT8> (Log.size ()), 0, 0, 0, 16, 0, 3, 0, 0, 0, 0, 0,
                     static_cast<UINT8> (Address), static_cast<UINT8> (Address >> 8), static_cast<UINT8> (Address >> 16),
                     static_cast<UINT8> (Address >> 24), 1, 2, 2, 1, 1, 0xFF, 0, 0, 0 };
  std::string Out = Show (Type15);
  EXPECT_NE (Out.find ("Supported Event Log Type Descriptors 2:\nSystem Event Log Type:  End-of-log\n"), std::string::npos) << Out;
  EXPECT_NE (Out.find ("Multiple Event Time Window: 0x11\n"), std::string::npos);
  EXPECT_NE (Out.find ("System Event Log Type:  Single-bit ECC memory error\nLog Header Len:  8\nThis record has been read\n"
                       "Date/Time: 2024/01/02, 3:4:5\n"),
             std::string::npos);
  EXPECT_NE (Out.find ("Date/Time: 1999/12/31, 23:59:58\n"), std::string::npos);
  EXPECT_NE (Out.find ("Structure handle = 0x1234\nmultiple-event counter: 0x1020304\n"), std::string::npos);
  EXPECT_NE (Out.find ("Date/Time: error"), std::string::npos);
  EXPECT_NE (Out.find ("has a bad length: 0"), std::string::npos);

  // A header offset does not lengthen the record area: the records end with the log area.
  BYTES Bounded (24, 0);
  Bounded.insert (Bounded.end (), { 1, 8, 0x24, 1, 1, 0, 0, 0 });   // the area's last record
  Bounded.insert (Bounded.end (), { 4, 8, 0x24, 1, 1, 0, 0, 0 });   // past the area
  UINT8 *BoundedArea = Pool (Bounded);
  UINT32 BoundedAddress = static_cast<UINT32> (reinterpret_cast<UINTN> (BoundedArea));
  BYTES  Header = Type15;
  // The area is 32 bytes long, its header at 8 and its records from 24, so one 8-byte record fits.
  // Counting the length from the header would put the end at 40 and let in the type 4 record,
  // whose text is "Bus time-out".
  Header[4] = 32, Header[6] = 8, Header[8] = 24;
  for (UINTN Byte = 0; Byte < 4; Byte++) {
    Header[16 + Byte] = static_cast<UINT8> (BoundedAddress >> (8 * Byte));
  }
  Out = Show (Header);
  EXPECT_NE (Out.find ("Single-bit ECC memory error\nLog Header Len:  8"), std::string::npos) << Out;
  EXPECT_EQ (Out.find ("Bus time-out"), std::string::npos);
  Header[8] = 40;   // data past the area: no records
  Out       = Show (Header);
  EXPECT_EQ (Out.find ("Log Header Len"), std::string::npos);

  // No descriptors: the structure ends after the counts.
  Type15[21] = 0;
  Out        = Show (Type15);
  EXPECT_EQ (Out.find ("Log Header:"), std::string::npos);

  // Another access method: nothing of the log; an address outside memory is refused.
  Type15[21] = 1, Type15[10] = 1;
  // One descriptor is put back first, so that the access method, and not the empty descriptor
  // list, decides what is printed.
  EXPECT_NE (Show (Type15).find ("Access Method 1 has not supported\n"), std::string::npos);
  // Method 3 again, now with address 0xFF000000, which must be turned down before the log is read
  // from it.
  Type15[10] = 3, Type15[16] = 0, Type15[17] = 0, Type15[18] = 0, Type15[19] = 0xFF;
  EXPECT_NE (Show (Type15).find ("is not in memory"), std::string::npos);
}

}  // namespace

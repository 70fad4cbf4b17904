// SMBIOS: dump files of an independent generator published through the configuration table,
// the built-in structures, and dump files that cannot be used.
#include <unistd.h>
#include "TablesTestSupport.h"

#include <Guid/ConfigurationTables.h>
#include <IndustryStandard/SmBios.h>
#include <Protocol/Smbios.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace hostfw;

namespace {

const std::string mData = TABLES_TEST_DATA;

struct Structure {
  UINT8                    Type;
  UINT8                    Length;
  UINT16                   Handle;
  std::vector<std::string> Strings;
};

// The structures of a table, with their strings.
std::vector<Structure>
ParseStructures (const UINT8 *Table, size_t Size)
{
  std::vector<Structure> Found;
  size_t Offset = 0;
  while (Offset + 4 <= Size) {
    Structure Entry = { Table[Offset], Table[Offset + 1], (UINT16)(Table[Offset + 2] | (Table[Offset + 3] << 8)), {} };
    size_t At = Offset + Entry.Length;
    if (Table[At] == 0 && Table[At + 1] == 0) {
      At += 2;
    } else {
      while (At < Size && Table[At] != 0) {
        std::string Text ((const char *)Table + At);
        Entry.Strings.push_back (Text);
        At += Text.size () + 1;
      }
      At++;
    }
    Found.push_back (Entry);
    Offset = At;
    if (Entry.Type == SMBIOS_TYPE_END_OF_TABLE) {
      break;
    }
  }
  EXPECT_EQ (Offset, Size) << "the structures do not fill the table";
  return Found;
}

// What the independent decoder printed: "Handle 0x0100, DMI type 1, 27 bytes" and the strings.
std::vector<Structure>
ParseDecoderOutput (const std::string &Path)
{
  std::vector<UINT8> Bytes = ReadTestFile (Path);
  std::istringstream Input (std::string (Bytes.begin (), Bytes.end ()));
  std::vector<Structure> Found;
  std::string Line;
  bool InStrings  = false;
  bool TextIsNext = false;
  while (std::getline (Input, Line)) {
    unsigned Handle = 0, Type = 0, Length = 0;
    if (sscanf (Line.c_str (), "Handle 0x%x, DMI type %u, %u bytes", &Handle, &Type, &Length) == 3) {
      Found.push_back ({ (UINT8)Type, (UINT8)Length, (UINT16)Handle, {} });
      InStrings = false;
    } else if (Line.find ("Strings:") != std::string::npos) {
      InStrings  = true;
      TextIsNext = false;
    } else if (InStrings && !Found.empty () && Line.rfind ("\t\t", 0) == 0) {
      // Each string is printed as its bytes in hex (16 a line, the NUL last), then as text.
      if (TextIsNext) {
        Found.back ().Strings.push_back (Line.substr (2));
        TextIsNext = false;
      } else {
        TextIsNext = Line.size () >= 2 && Line.compare (Line.size () - 2, 2, "00") == 0 &&
                     (Line.size () == 4 || Line[Line.size () - 3] == ' ');
      }
    } else {
      InStrings = false;
    }
  }
  return Found;
}

class SmbiosTest : public ::testing::Test {
protected:
  void TearDown () override
  {
    SetExitThrows (false);
    HobListForget ();
    CoreTeardown ();
  }

  // The published 3.0 entry point, checked, and its structures.
  static std::vector<UINT8> PublishedStructures ()
  {
    const UINT8 *Entry = (const UINT8 *)ConfigurationTable (gEfiSmbios3TableGuid);
    EXPECT_NE (Entry, nullptr);
    if (Entry == nullptr) {
      return {};
    }
    SMBIOS_TABLE_3_0_ENTRY_POINT Point;
    memcpy (&Point, Entry, sizeof Point);
    EXPECT_EQ (memcmp (Point.AnchorString, "_SM3_", 5), 0);
    EXPECT_EQ (Point.EntryPointLength, 0x18);
    EXPECT_EQ (ByteSum (Entry, Point.EntryPointLength), 0);
    EXPECT_LT (Point.TableAddress + Point.TableMaximumSize, SIZE_4GB);
    EXPECT_EQ (MemoryTypeAt (Point.TableAddress), (UINT32)EfiRuntimeServicesData);
    const UINT8 *Table = (const UINT8 *)(uintptr_t)Point.TableAddress;
    std::vector<UINT8> Structures (Table, Table + Point.TableMaximumSize);

    // The 32-bit entry point describes the same table.
    const UINT8 *Entry2 = (const UINT8 *)ConfigurationTable (gEfiSmbiosTableGuid);
    EXPECT_NE (Entry2, nullptr);
    if (Entry2 != nullptr) {
      SMBIOS_TABLE_ENTRY_POINT Point2;
      memcpy (&Point2, Entry2, sizeof Point2);
      EXPECT_EQ (memcmp (Point2.AnchorString, "_SM_", 4), 0);
      EXPECT_EQ (memcmp (Point2.IntermediateAnchorString, "_DMI_", 5), 0);
      EXPECT_EQ (ByteSum (Entry2, Point2.EntryPointLength), 0);
      EXPECT_EQ (ByteSum (Entry2 + 0x10, 0x0F), 0);
      EXPECT_EQ (Point2.TableAddress, Point.TableAddress);
      EXPECT_EQ (Point2.TableLength, Point.TableMaximumSize);
      EXPECT_EQ (Point2.NumberOfSmbiosStructures, ParseStructures (Structures.data (), Structures.size ()).size ());
      EXPECT_EQ (Point2.MajorVersion, Point.MajorVersion);
    }
    return Structures;
  }
};

TEST_F (SmbiosTest, DumpFilesArePublishedAsTheDecoderSawThem)
{
  for (const char *Name : { "qemu-virt-default", "qemu-virt-filled" }) {
    SCOPED_TRACE (Name);
    std::string Path = mData + "/smbios/" + Name + ".bin";
    std::vector<UINT8> File = ReadTestFile (Path);
    BootWithTables (Path);
    std::vector<UINT8> Structures = PublishedStructures ();
    // The structures themselves are copied unchanged.
    ASSERT_GE (File.size (), 0x20 + Structures.size ());
    EXPECT_EQ (memcmp (Structures.data (), File.data () + 0x20, Structures.size ()), 0);
    const UINT8 *Entry = (const UINT8 *)ConfigurationTable (gEfiSmbios3TableGuid);
    EXPECT_EQ (Entry[7], File[7]);   // version
    EXPECT_EQ (Entry[8], File[8]);
    if (std::string (Name) == "qemu-virt-filled") {
      std::vector<Structure> Ours   = ParseStructures (Structures.data (), Structures.size ());
      std::vector<Structure> Theirs = ParseDecoderOutput (mData + "/smbios/qemu-virt-filled.dmidecode-u.txt");
      ASSERT_EQ (Ours.size (), Theirs.size ());
      for (size_t Index = 0; Index < Ours.size (); Index++) {
        EXPECT_EQ (Ours[Index].Type, Theirs[Index].Type) << Index;
        EXPECT_EQ (Ours[Index].Length, Theirs[Index].Length) << Index;
        EXPECT_EQ (Ours[Index].Handle, Theirs[Index].Handle) << Index;
        EXPECT_EQ (Ours[Index].Strings, Theirs[Index].Strings) << Index;
      }
    }
    CoreTeardown ();
  }
}

TEST_F (SmbiosTest, TheBuiltInStructuresDescribeTheHostedMachine)
{
  BootWithTables ();
  std::vector<UINT8> Structures = PublishedStructures ();
  std::vector<Structure> Found = ParseStructures (Structures.data (), Structures.size ());
  std::vector<UINT8> Types;
  for (const Structure &Entry : Found) {
    Types.push_back (Entry.Type);
  }
  EXPECT_EQ (Types, (std::vector<UINT8>{ 0, 1, 3, 4, 16, 17, 19, 32, 127 }));

  // Every string number points at a string of its structure.
  struct { UINT8 Type; std::vector<size_t> StringOffsets; } Strings[] = {
    { 0, { 0x04, 0x05, 0x08 } }, { 1, { 0x04, 0x05, 0x06, 0x07, 0x19, 0x1A } }, { 3, { 0x04, 0x06, 0x07 } },
    { 4, { 0x04, 0x07, 0x10 } }, { 17, { 0x10, 0x11, 0x17 } },
  };
  size_t Offset = 0;
  for (const Structure &Entry : Found) {
    for (const auto &Expected : Strings) {
      if (Expected.Type != Entry.Type) {
        continue;
      }
      for (size_t Field : Expected.StringOffsets) {
        UINT8 Number = Structures[Offset + Field];
        EXPECT_GE (Number, 1) << "type " << (int)Entry.Type << " field " << Field;
        EXPECT_LE (Number, Entry.Strings.size ()) << "type " << (int)Entry.Type << " field " << Field;
      }
    }
    size_t Next = Offset + Entry.Length;
    for (const std::string &Text : Entry.Strings) {
      EXPECT_FALSE (Text.empty ());
      Next += Text.size () + 1;
    }
    Offset = Next + (Entry.Strings.empty () ? 2 : 1);
  }

  // The memory device belongs to the array; the mapped range is the arena.
  SMBIOS_TABLE_TYPE17 Device = {};   // zero when the structure is missing: the checks below fail, not read garbage
  SMBIOS_TABLE_TYPE19 Mapped = {};
  size_t At = 0;
  for (const Structure &Entry : Found) {
    if (Entry.Type == 17) {
      memcpy (&Device, Structures.data () + At, sizeof Device);
    }
    if (Entry.Type == 19) {
      memcpy (&Mapped, Structures.data () + At, sizeof Mapped);
    }
    At += Entry.Length;
    for (const std::string &Text : Entry.Strings) {
      At += Text.size () + 1;
    }
    At += Entry.Strings.empty () ? 2 : 1;
  }
  EXPECT_EQ (Device.MemoryArrayHandle, Found[4].Handle);
  EXPECT_EQ (Device.Size, kArenaSize >> 20);
  EXPECT_EQ ((UINT64)Mapped.StartingAddress * 1024, kArenaBase);
  EXPECT_EQ (((UINT64)Mapped.EndingAddress + 1) * 1024, kArenaBase + kArenaSize);
}

// Every record GetNext returns from the start, with the type filter when given.
std::vector<const EFI_SMBIOS_TABLE_HEADER *>
WalkRecords (EFI_SMBIOS_PROTOCOL *Smbios, EFI_SMBIOS_TYPE *Type = nullptr)
{
  std::vector<const EFI_SMBIOS_TABLE_HEADER *> Records;
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  while (Smbios->GetNext (Smbios, &Handle, Type, &Record, nullptr) == EFI_SUCCESS) {
    UINT16 RecordHandle = Record->Handle;   // packed: read, not bound
    EXPECT_EQ (RecordHandle, Handle);
    Records.push_back (Record);
    if (Records.size () > 100) {
      break;
    }
  }
  EXPECT_EQ (Handle, SMBIOS_HANDLE_PI_RESERVED);
  return Records;
}

TEST_F (SmbiosTest, TheProtocolWalksTheTable)
{
  BootWithTables (mData + "/smbios/qemu-virt-filled.bin");
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
  ASSERT_EQ (CoreLocateProtocol (&gEfiSmbiosProtocolGuid, nullptr, (VOID **)&Smbios), EFI_SUCCESS);
  EXPECT_EQ (Smbios->MajorVersion, 3);
  std::vector<UINT8> Structures = PublishedStructures ();
  std::vector<Structure> Expected = ParseStructures (Structures.data (), Structures.size ());
  std::vector<const EFI_SMBIOS_TABLE_HEADER *> Records = WalkRecords (Smbios);
  ASSERT_EQ (Records.size (), Expected.size ());
  for (size_t Index = 0; Index < Records.size (); Index++) {
    UINT8  Type   = Records[Index]->Type;
    UINT16 Handle = Records[Index]->Handle;
    EXPECT_EQ (Type, Expected[Index].Type);
    EXPECT_EQ (Handle, Expected[Index].Handle);
  }
  // The records are those of the published table.
  const UINT8 *Entry = (const UINT8 *)ConfigurationTable (gEfiSmbios3TableGuid);
  UINT64 Address = 0;
  memcpy (&Address, Entry + 0x10, 8);
  EXPECT_EQ ((UINT64)(uintptr_t)Records[0], Address);

  EFI_SMBIOS_TYPE Processor = 4;
  EXPECT_EQ (WalkRecords (Smbios, &Processor).size (), 2u);
  EFI_SMBIOS_HANDLE Unknown = 0x4242;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  EXPECT_EQ (Smbios->GetNext (Smbios, &Unknown, nullptr, &Record, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (Smbios->GetNext (Smbios, nullptr, nullptr, &Record, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (SmbiosTest, TheProtocolChangesTheTable)
{
  BootWithTables ();
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
  ASSERT_EQ (CoreLocateProtocol (&gEfiSmbiosProtocolGuid, nullptr, (VOID **)&Smbios), EFI_SUCCESS);
  size_t Before = WalkRecords (Smbios).size ();

  // An OEM strings record (type 11) with two strings.
  UINT8 Oem[] = { 11, 5, 0, 0, 2, 'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0 };
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  ASSERT_EQ (Smbios->Add (Smbios, FirmwareImage (), &Handle, (EFI_SMBIOS_TABLE_HEADER *)Oem), EFI_SUCCESS);
  EXPECT_EQ (Handle, Before);   // the first free one: the built-in handles are 0 to Before - 1
  std::vector<UINT8> Structures = PublishedStructures ();
  std::vector<Structure> Found = ParseStructures (Structures.data (), Structures.size ());
  ASSERT_EQ (Found.size (), Before + 1);
  EXPECT_EQ (Found[Before - 1].Type, 11);   // before the end-of-table structure
  EXPECT_EQ (Found[Before - 1].Strings, (std::vector<std::string>{ "one", "two" }));
  EXPECT_EQ (Found.back ().Type, 127);

  EFI_SMBIOS_HANDLE Taken = Handle;
  EXPECT_EQ (Smbios->Add (Smbios, nullptr, &Taken, (EFI_SMBIOS_TABLE_HEADER *)Oem), EFI_ALREADY_STARTED);
  UINT8 End[] = { 127, 4, 0, 0, 0, 0 };
  EFI_SMBIOS_HANDLE Any = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ (Smbios->Add (Smbios, nullptr, &Any, (EFI_SMBIOS_TABLE_HEADER *)End), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Smbios->Add (Smbios, nullptr, &Any, nullptr), EFI_INVALID_PARAMETER);

  UINTN Second = 2;
  CHAR8 Longer[] = "a longer second string";
  ASSERT_EQ (Smbios->UpdateString (Smbios, &Handle, &Second, Longer), EFI_SUCCESS);
  Structures = PublishedStructures ();
  Found = ParseStructures (Structures.data (), Structures.size ());
  EXPECT_EQ (Found[Before - 1].Strings, (std::vector<std::string>{ "one", "a longer second string" }));
  UINTN Third = 3, None = 0;
  EXPECT_EQ (Smbios->UpdateString (Smbios, &Handle, &Third, Longer), EFI_NOT_FOUND);
  EXPECT_EQ (Smbios->UpdateString (Smbios, &Handle, &None, Longer), EFI_NOT_FOUND);
  std::string TooLong (SMBIOS_STRING_MAX_LENGTH + 1, 'x');
  EXPECT_EQ (Smbios->UpdateString (Smbios, &Handle, &Second, TooLong.data ()), EFI_UNSUPPORTED);
  EFI_SMBIOS_HANDLE Missing = 0x4242;
  EXPECT_EQ (Smbios->UpdateString (Smbios, &Missing, &Second, Longer), EFI_INVALID_PARAMETER);

  EFI_HANDLE Producer = nullptr;
  EFI_SMBIOS_HANDLE Walk = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TYPE OemType = 11;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  ASSERT_EQ (Smbios->GetNext (Smbios, &Walk, &OemType, &Record, &Producer), EFI_SUCCESS);
  EXPECT_EQ (Producer, FirmwareImage ());

  ASSERT_EQ (Smbios->Remove (Smbios, Handle), EFI_SUCCESS);
  EXPECT_EQ (Smbios->Remove (Smbios, Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ (WalkRecords (Smbios).size (), Before);
  PublishedStructures ();
}

std::vector<UINT8>
Dump (std::vector<UINT8> Structures)
{
  std::vector<UINT8> File (0x20 + Structures.size (), 0);
  memcpy (File.data (), "_SM3_", 5);
  File[6] = 0x18;
  File[7] = 3;
  File[0x0C] = (UINT8)Structures.size ();
  File[0x0D] = (UINT8)(Structures.size () >> 8);
  File[0x10] = 0x20;
  std::copy (Structures.begin (), Structures.end (), File.begin () + 0x20);
  return File;
}

TEST_F (SmbiosTest, DumpsThatCannotBeUsedAreRefused)
{
  const std::vector<UINT8> EndOfTable = { 127, 4, 0, 1, 0, 0 };
  std::vector<UINT8> BadAddress = Dump (EndOfTable);
  BadAddress[0x10] = 0x80;
  struct {
    const char        *Damage;
    std::vector<UINT8> File;
    const char        *Error;
  } Cases[] = {
    { "empty file",             {},                                       "no SMBIOS entry point" },
    { "no anchor",              std::vector<UINT8> (64, 0x20),            "no SMBIOS entry point" },
    { "table beyond the file",  BadAddress,                               "not within the file" },
    { "structure length 2",     Dump ({ 1, 2, 0, 0, 0, 0 }),              "does not end" },
    { "strings never end",      Dump ({ 1, 4, 0, 0, 'a', 'b', 'c', 0 }),  "does not end" },
    { "length past the table",  Dump ({ 1, 0x40, 0, 0, 0, 0 }),           "does not end" },
    { "the reserved handle",    Dump ({ 1, 4, 0xFE, 0xFF, 0, 0, 127, 4, 6, 0, 0, 0 }),
                                "reserved handle 0xfffe" },
    { "3.0 entry point cut",    { '_', 'S', 'M', '3', '_', 0, 0x18, 3 }, "the 3.0 entry point is cut short (8 bytes)" },
    { "2.1 entry point cut",    { '_', 'S', 'M', '_', 0 },              "the 2.1 entry point is cut short (5 bytes)" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Damage);
    SmbiosTable Table;
    std::string Error;
    EXPECT_FALSE (SmbiosLoadDump (Case.File, &Table, &Error));
    EXPECT_NE (Error.find (Case.Error), std::string::npos) << Error;
  }

  // A table without its end structure gets one.
  SmbiosTable Table;
  std::string Error;
  ASSERT_TRUE (SmbiosLoadDump (Dump ({ 32, 11, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }), &Table, &Error)) << Error;
  std::vector<Structure> Found = ParseStructures (Table.Structures.data (), Table.Structures.size ());
  ASSERT_EQ (Found.size (), 2u);
  EXPECT_EQ (Found[1].Type, 127);
  EXPECT_EQ (Found[1].Handle, 6);
  // After the largest handle the protocol allows, the end structure takes the first free one.
  ASSERT_TRUE (SmbiosLoadDump (Dump ({ 1, 4, 0xFD, 0xFF, 0, 0, 2, 4, 0, 0, 0, 0 }), &Table, &Error)) << Error;
  Found = ParseStructures (Table.Structures.data (), Table.Structures.size ());
  ASSERT_EQ (Found.size (), 3u);
  EXPECT_EQ (Found[2].Handle, 1);
}

// QEMU's port connectors (type 8) reuse handle 0: such a table is published as given, with a
// warning, and the protocol walks every record once, in order.
TEST_F (SmbiosTest, RepeatedHandlesArePublishedWithAWarning)
{
  const std::vector<UINT8> Structures = {
    0, 4, 0, 0, 0, 0,                                    // handle 0
    1, 4, 0, 1, 0, 0,                                    // handle 0x100
    8, 9, 0, 0, 1, 0, 0, 0, 0x0B, 'J', '1', 0, 0,        // handle 0 again
    8, 9, 0, 0, 1, 0, 0, 0, 0x0B, 'J', '2', 0, 0,        // and again
    127, 4, 0, 0x7F, 0, 0,
  };
  std::string Path = ::testing::TempDir () + "/hostfw-smbios-twins-" + std::to_string (getpid ()) + ".bin";
  std::vector<UINT8> File = Dump (Structures);
  FILE *Out = fopen (Path.c_str (), "wb");
  ASSERT_NE (Out, nullptr);
  fwrite (File.data (), 1, File.size (), Out);
  fclose (Out);
  testing::internal::CaptureStderr ();
  BootWithTables (Path);
  std::string Log = testing::internal::GetCapturedStderr ();
  remove (Path.c_str ());
  EXPECT_NE (Log.find ("warning: 2 SMBIOS structure(s) repeat an earlier handle, the first at table offset 0xc (handle 0x0)"),
             std::string::npos) << Log;
  EXPECT_EQ (PublishedStructures (), Structures);

  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
  ASSERT_EQ (CoreLocateProtocol (&gEfiSmbiosProtocolGuid, nullptr, (VOID **)&Smbios), EFI_SUCCESS);
  std::vector<const EFI_SMBIOS_TABLE_HEADER *> Records = WalkRecords (Smbios);
  std::vector<UINT8> Types;
  for (const EFI_SMBIOS_TABLE_HEADER *Record : Records) {
    Types.push_back (Record->Type);
  }
  EXPECT_EQ (Types, (std::vector<UINT8>{ 0, 1, 8, 8, 127 }));
  ASSERT_EQ (Records.size (), 5u);
  EXPECT_STREQ ((const char *)Records[3] + 9, "J2");
  EFI_SMBIOS_TYPE Port = 8;
  EXPECT_EQ (WalkRecords (Smbios, &Port).size (), 2u);
}

TEST_F (SmbiosTest, AnUnusableFileIsAUsageError)
{
  std::string Path = ::testing::TempDir () + "/hostfw-smbios-bad-" + std::to_string (getpid ()) + ".bin";
  FILE *File = fopen (Path.c_str (), "wb");
  ASSERT_NE (File, nullptr);
  fputs ("not a dump", File);
  fclose (File);
  SetExitThrows (true);
  testing::internal::CaptureStderr ();
  try {
    BootWithTables (Path);
    ADD_FAILURE () << "the machine started";
  } catch (const MachineExitException &Exit) {
    EXPECT_EQ (Exit.Code, ExitUsage);
  }
  std::string Message = testing::internal::GetCapturedStderr ();
  EXPECT_NE (Message.find ("--smbios " + Path + ": no SMBIOS entry point"), std::string::npos) << Message;
  remove (Path.c_str ());
}

}  // namespace

// The --vars file: its record layout, persistence across boots and machines, damaged files, a
// run killed in the middle of its writes, and a file that can no longer be written.
#include "devices/Devices.h"
#include "devices/runtime/Runtime.h"
#include "devices/runtime/VariableFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "devices/runtime/RuntimeOptions.h"

using namespace hostfw;

namespace {

EFI_GUID mTestGuid = { 0x2C3D4E5F, 0x6071, 0x4283, { 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA, 0x0B } };

constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;

// The IEEE 802.3 CRC-32, bit by bit: an implementation independent of the core's.
UINT32
ReferenceCrc32 (const UINT8 *Bytes, size_t Size)
{
  UINT32 Crc = 0xFFFFFFFF;
  for (size_t Index = 0; Index < Size; Index++) {
    Crc ^= Bytes[Index];
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = (Crc >> 1) ^ (0xEDB88320 & (0 - (Crc & 1)));
    }
  }
  return ~Crc;
}

std::vector<UINT8>
ReadFile (const std::string &Path)
{
  std::ifstream File (Path, std::ios::binary);
  return std::vector<UINT8> ((std::istreambuf_iterator<char> (File)), std::istreambuf_iterator<char> ());
}

void
WriteFile (const std::string &Path, const std::vector<UINT8> &Bytes)
{
  std::ofstream File (Path, std::ios::binary | std::ios::trunc);
  File.write ((const char *)Bytes.data (), (std::streamsize)Bytes.size ());
}

bool
Exists (const std::string &Path)
{
  struct stat Info;
  return stat (Path.c_str (), &Info) == 0;
}

EFI_STATUS
Set (const std::u16string &Name, UINT32 Attributes, const std::string &Data)
{
  return RuntimeSetVariable ((CHAR16 *)Name.c_str (), &mTestGuid, Attributes, Data.size (),
                             Data.empty () ? nullptr : (VOID *)Data.data ());
}

// The variable's data as text, or "(absent)".
std::string
Get (const std::u16string &Name)
{
  UINT8 Buffer[256];
  UINTN Size = sizeof Buffer;
  if (RuntimeGetVariable ((CHAR16 *)Name.c_str (), &mTestGuid, nullptr, &Size, Buffer) != EFI_SUCCESS) {
    return "(absent)";
  }
  return std::string ((const char *)Buffer, Size);
}

class VariableFileTest : public ::testing::Test {
protected:
  std::string Directory;
  std::string File;

  void SetUp () override
  {
    char Template[] = "/tmp/hostfw-vars-XXXXXX";
    ASSERT_NE (mkdtemp (Template), nullptr);
    Directory = Template;
    File      = Directory + "/vars.bin";
    Options Opts;
    Opts.Strict = true;
    Opts.Clock  = ClockMode::Virtual;
    CoreInitialize (Opts);
    VariablesForget ();
  }

  void TearDown () override
  {
    VariablesForget ();
    CoreTeardown ();
    std::string Command = "rm -rf '" + Directory + "'";
    ASSERT_EQ (system (Command.c_str ()), 0);
  }

  // The variables the file's records give when replayed, the file checked to be free of damage
  // (an interrupted last write aside).
  std::vector<VariableRecord> Records (const std::string &Path)
  {
    std::vector<UINT8> Bytes = ReadFile (Path);
    std::vector<VariableRecord> Decoded;
    std::string Problem;
    size_t      TornTail = 0;
    EXPECT_TRUE (VariableRecordsDecode (Bytes.data (), Bytes.size (), &Decoded, &Problem, &TornTail)) << Problem;
    return VariableRecordsReplay (Decoded);
  }
};

TEST_F (VariableFileTest, RecordLayoutIsTheSaveFileRecord)
{
  ASSERT_TRUE (VariablesBoot (File));
  ASSERT_EQ (Set (u"Ab", NV | BS | RT, "xyz"), EFI_SUCCESS);
  std::vector<UINT8> Bytes = ReadFile (File);
  // 32 + NameSize (6) + DataSize (3).
  ASSERT_EQ (Bytes.size (), 41u);
  const UINT8 Head[] = { 6, 0, 0, 0, 3, 0, 0, 0, 'A', 0, 'b', 0, 0, 0 };
  EXPECT_EQ (memcmp (Bytes.data (), Head, sizeof Head), 0);
  EXPECT_EQ (memcmp (Bytes.data () + 14, &mTestGuid, 16), 0);
  const UINT8 Tail[] = { 7, 0, 0, 0, 'x', 'y', 'z' };
  EXPECT_EQ (memcmp (Bytes.data () + 30, Tail, sizeof Tail), 0);
  UINT32 Crc = ReferenceCrc32 (Bytes.data (), 37);
  const UINT8 CrcBytes[] = { (UINT8)Crc, (UINT8)(Crc >> 8), (UINT8)(Crc >> 16), (UINT8)(Crc >> 24) };
  EXPECT_EQ (memcmp (Bytes.data () + 37, CrcBytes, 4), 0);
}

TEST_F (VariableFileTest, NonVolatileVariablesSurviveABootInOrder)
{
  ASSERT_TRUE (VariablesBoot (File));
  ASSERT_EQ (Set (u"Second", NV | BS, "2"), EFI_SUCCESS);
  ASSERT_EQ (Set (u"Volatile", BS, "v"), EFI_SUCCESS);
  ASSERT_EQ (Set (u"First", NV | BS | RT, "1"), EFI_SUCCESS);
  ASSERT_EQ (Set (u"Gone", NV | BS, "g"), EFI_SUCCESS);
  ASSERT_EQ (Set (u"Gone", NV | BS, ""), EFI_SUCCESS);
  ASSERT_EQ (Set (u"Second", NV | BS | EFI_VARIABLE_APPEND_WRITE, "+"), EFI_SUCCESS);

  ASSERT_TRUE (VariablesBoot (File));
  EXPECT_EQ (Get (u"Second"), "2+");
  EXPECT_EQ (Get (u"First"), "1");
  EXPECT_EQ (Get (u"Volatile"), "(absent)");
  EXPECT_EQ (Get (u"Gone"), "(absent)");
  std::vector<VariableRecord> InFile = Records (File);
  ASSERT_EQ (InFile.size (), 2u);
  EXPECT_EQ (InFile[0].Name, u"Second");
  EXPECT_EQ (InFile[1].Name, u"First");
  EXPECT_EQ (InFile[1].Attributes, NV | BS | RT);
}

// A change costs one record at the end of the file, not a new file: superseded records stay until
// they outweigh the live ones, then the file is compacted; either way a boot sees the last values.
TEST_F (VariableFileTest, AChangeAppendsItsRecordAndCompactionBoundsTheFile)
{
  ASSERT_TRUE (VariablesBoot (File));
  for (int Index = 0; Index < 100; Index++) {
    ASSERT_EQ (Set (u"Many" + std::u16string (1, (char16_t)(u'A' + Index / 26)) +
                    std::u16string (1, (char16_t)(u'a' + Index % 26)), NV | BS, std::string (100, 'm')), EFI_SUCCESS);
  }
  const size_t ManyRecord = 32 + 14 + 100;
  ASSERT_EQ (ReadFile (File).size (), 100 * ManyRecord);
  ASSERT_EQ (Set (u"ManyAa", NV | BS, std::string (100, 'n')), EFI_SUCCESS);
  EXPECT_EQ (ReadFile (File).size (), 101 * ManyRecord);
  ASSERT_EQ (Set (u"ManyAb", NV | BS, ""), EFI_SUCCESS);   // a deletion: a record without data
  EXPECT_EQ (ReadFile (File).size (), 101 * ManyRecord + 32 + 14);

  // About 330 rewrites of Counter reach the limit: 1,000 compact the file three times.
  size_t Largest = 0;
  for (int Round = 0; Round < 1000; Round++) {
    ASSERT_EQ (Set (u"Counter", NV | BS, std::to_string (Round) + std::string (200, 'c')), EFI_SUCCESS);
    struct stat Info;
    ASSERT_EQ (stat (File.c_str (), &Info), 0);
    Largest = std::max (Largest, (size_t)Info.st_size);
  }
  // Live: 99 variables and Counter; the file never holds more than twice that and 64 KiB.
  size_t Live = 99 * ManyRecord + 32 + 16 + 203;
  EXPECT_LE (Largest, 2 * Live + 64 * 1024);
  EXPECT_EQ (Get (u"Counter"), "999" + std::string (200, 'c'));

  VariablesForget ();
  testing::internal::CaptureStderr ();
  ASSERT_TRUE (VariablesBoot (File));
  EXPECT_EQ (testing::internal::GetCapturedStderr (), "");
  EXPECT_EQ (Get (u"Counter"), "999" + std::string (200, 'c'));
  EXPECT_EQ (Get (u"ManyAa"), std::string (100, 'n'));
  EXPECT_EQ (Get (u"ManyAb"), "(absent)");
  EXPECT_EQ (Get (u"ManyDv"), std::string (100, 'm'));
  std::vector<VariableRecord> InFile = Records (File);
  ASSERT_EQ (InFile.size (), 100u);
  EXPECT_EQ (InFile[0].Name, u"ManyAa");   // rewritten in place, not moved
}

// An append a kill cut short leaves part of a record at the end: the change never happened, the
// next boot drops it without a report, and later changes land after the last whole record.
TEST_F (VariableFileTest, AnInterruptedAppendIsDroppedAndTheFileGoesOn)
{
  ASSERT_TRUE (VariablesBoot (File));
  ASSERT_EQ (Set (u"A", NV | BS, "1"), EFI_SUCCESS);
  std::vector<UINT8> Bytes = ReadFile (File);
  std::vector<UINT8> Next = VariableRecordsEncode ({ { u"A", mTestGuid, NV | BS, { '2' } } });
  for (size_t Cut : { (size_t)3, Next.size () - 1 }) {
    SCOPED_TRACE (Cut);
    std::vector<UINT8> Torn = Bytes;
    Torn.insert (Torn.end (), Next.begin (), Next.begin () + (long)Cut);
    WriteFile (File, Torn);
    VariablesForget ();
    testing::internal::CaptureStderr ();
    ASSERT_TRUE (VariablesBoot (File));
    // A line on the debug log (standard error here), no damage reported.
    EXPECT_EQ (testing::internal::GetCapturedStderr ().find ("damaged"), std::string::npos);
    EXPECT_EQ (Get (u"A"), "1");
    ASSERT_EQ (Set (u"B", NV | BS, "b"), EFI_SUCCESS);
    VariablesForget ();
    ASSERT_TRUE (VariablesBoot (File));
    EXPECT_EQ (Get (u"A"), "1");
    EXPECT_EQ (Get (u"B"), "b");
    EXPECT_EQ (Records (File).size (), 2u);
    ASSERT_EQ (Set (u"B", NV | BS, ""), EFI_SUCCESS);
  }
}

// A file another program removed or replaced is not appended to: the next change writes the whole
// store again, so nothing acknowledged goes missing with it.
TEST_F (VariableFileTest, AFileReplacedBehindTheStoreIsWrittenWhole)
{
  ASSERT_TRUE (VariablesBoot (File));
  ASSERT_EQ (Set (u"First", NV | BS, "1"), EFI_SUCCESS);
  for (const char *How : { "removed", "replaced" }) {
    SCOPED_TRACE (How);
    ASSERT_EQ (unlink (File.c_str ()), 0);
    if (std::string (How) == "replaced") {
      WriteFile (File, VariableRecordsEncode ({ { u"Other", mTestGuid, NV | BS, { 'o' } } }));
    }
    ASSERT_EQ (Set (u"Second", NV | BS, How), EFI_SUCCESS);
    std::vector<VariableRecord> InFile = Records (File);
    ASSERT_EQ (InFile.size (), 2u);
    EXPECT_EQ (InFile[0].Name, u"First");
    EXPECT_EQ (InFile[1].Name, u"Second");
  }
}

TEST_F (VariableFileTest, ALinkStaysALinkAndPermissionsStay)
{
  std::string Target = Directory + "/target.bin";
  std::string Link   = Directory + "/link.bin";
  ASSERT_TRUE (VariablesBoot (Target));
  ASSERT_EQ (chmod (Target.c_str (), 0600), 0);
  ASSERT_EQ (symlink (Target.c_str (), Link.c_str ()), 0);
  VariablesForget ();
  ASSERT_TRUE (VariablesBoot (Link));
  ASSERT_EQ (Set (u"Through", NV | BS, "link"), EFI_SUCCESS);
  struct stat Info;
  ASSERT_EQ (lstat (Link.c_str (), &Info), 0);
  EXPECT_TRUE (S_ISLNK (Info.st_mode));
  ASSERT_EQ (stat (Target.c_str (), &Info), 0);
  EXPECT_EQ (Info.st_mode & 0777, 0600u);
  EXPECT_EQ (Records (Target).size (), 1u);
}

TEST_F (VariableFileTest, AMissingFileIsCreated)
{
  ASSERT_TRUE (VariablesBoot (File));
  EXPECT_TRUE (Exists (File));
  EXPECT_TRUE (ReadFile (File).empty ());
  // A file that cannot be made is an error the caller reports.
  VariablesForget ();
  EXPECT_FALSE (VariablesBoot (Directory + "/no/such/dir/vars.bin"));
}

TEST_F (VariableFileTest, TwoMachineRunsShareTheFile)
{
  Options Opts;
  Opts.Strict   = true;
  Opts.Clock    = ClockMode::Virtual;
  Opts.Device<RuntimeOptions> ().VarsFile = File;
  CoreInitialize (Opts);
  RuntimeInstall ();
  ASSERT_EQ (Set (u"Kept", NV | BS | RT, "value"), EFI_SUCCESS);
  ASSERT_EQ (Set (u"Dropped", BS | RT, "value"), EFI_SUCCESS);
  CoreTeardown ();
  VariablesForget ();   // nothing of the first run left in this process

  CoreInitialize (Opts);
  RuntimeInstall ();
  EXPECT_EQ (Get (u"Kept"), "value");
  EXPECT_EQ (Get (u"Dropped"), "(absent)");
}

TEST_F (VariableFileTest, DamagedFilesAreSetAsideAndTheirGoodRecordsKept)
{
  std::vector<VariableRecord> Good = {
    { u"One", mTestGuid, NV | BS, { '1' } },
    { u"Two", mTestGuid, NV | BS | RT, { '2', '2' } },
    { u"Three", mTestGuid, NV | BS, { '3' } },
  };
  std::vector<UINT8> Original = VariableRecordsEncode (Good);
  size_t SecondStart = 32 + 8 + 1;

  // A damaged record costs only itself: decoding goes on at the next record that checks.
  // A last record cut short is what an interrupted append leaves: its write never returned, so
  // it is dropped without a report (and the file replaced without it).
  struct {
    const char *Damage;
    size_t      CutTo;        // 0: no cut
    size_t      FlipOffset;   // 0: no flip
    const char *Kept;         // the variables' data, "-" for an absent one
    bool        Reported;
  } Cases[] = {
    { "last record cut short",    Original.size () - 3, 0, "1 22 -", false },
    { "a header cut short",       SecondStart + 5, 0, "1 - -", false },
    { "a data byte changed",      0, SecondStart + 32 + 8, "1 - 3", true },
    { "a size field changed",     0, SecondStart, "1 - 3", true },
    { "a name made unterminated", 0, SecondStart + 8 + 6, "1 - 3", true },
    { "the last CRC changed",     0, Original.size () - 1, "1 22 -", true },
  };
  int Number = 0;
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Damage);
    Number += Case.Reported ? 1 : 0;
    std::vector<UINT8> Damaged = Original;
    if (Case.CutTo != 0) {
      Damaged.resize (Case.CutTo);
    }
    if (Case.FlipOffset != 0) {
      Damaged[Case.FlipOffset] ^= 0x40;
    }
    WriteFile (File, Damaged);
    VariablesForget ();
    testing::internal::CaptureStderr ();
    ASSERT_TRUE (VariablesBoot (File));
    std::string Message = testing::internal::GetCapturedStderr ();
    std::string Aside   = File + ".damaged-" + std::to_string (Number);
    if (Case.Reported) {
      EXPECT_NE (Message.find ("is damaged"), std::string::npos) << Message;
      EXPECT_NE (Message.find (Aside), std::string::npos) << Message;
      // The damaged bytes are kept as they were; the new file holds the good records.
      EXPECT_EQ (ReadFile (Aside), Damaged);
    } else {
      EXPECT_EQ (Message.find ("damaged"), std::string::npos) << Message;
      EXPECT_FALSE (Exists (File + ".damaged-" + std::to_string (Number + 1)));
    }
    // Either way the file is whole again: no damage left in it.
    std::vector<UINT8> Now = ReadFile (File);
    std::vector<VariableRecord> Decoded;
    std::string Problem;
    EXPECT_TRUE (VariableRecordsDecode (Now.data (), Now.size (), &Decoded, &Problem)) << Problem;
    std::string Kept;
    for (const char16_t *Name : { u"One", u"Two", u"Three" }) {
      std::string Value = Get (Name);
      Kept += (Kept.empty () ? "" : " ") + (Value == "(absent)" ? std::string ("-") : Value);
    }
    EXPECT_EQ (Kept, Case.Kept);
    EXPECT_EQ (Records (File).size (), (size_t)std::count (Kept.begin (), Kept.end (), ' ') + 1 -
                                          (size_t)std::count (Kept.begin (), Kept.end (), '-'));
  }
}

// One flipped bit anywhere in a file of many records loses at most the record it hit, and the
// message about it stays one short line however much is damaged.
TEST_F (VariableFileTest, DamageCostsOnlyTheRecordsItHits)
{
  std::vector<VariableRecord> Many;
  for (int Index = 0; Index < 16; Index++) {
    Many.push_back ({ u"Var" + std::u16string (1, (char16_t)('A' + Index)), mTestGuid, NV | BS,
                      std::vector<UINT8> (20, (UINT8)Index) });
  }
  std::vector<UINT8> Original = VariableRecordsEncode (Many);
  std::mt19937 Random (777);
  for (int Round = 0; Round < 40; Round++) {
    size_t Offset = Round == 0 ? 400 : Random () % Original.size ();
    SCOPED_TRACE (Offset);
    std::vector<UINT8> Damaged = Original;
    Damaged[Offset] ^= (UINT8)(1u << (Random () % 8));
    std::vector<VariableRecord> Decoded;
    std::string Problem;
    EXPECT_FALSE (VariableRecordsDecode (Damaged.data (), Damaged.size (), &Decoded, &Problem));
    EXPECT_GE (Decoded.size (), 15u);
    EXPECT_LT (Problem.size (), 200u) << Problem;
  }
  // Every other record damaged (each record is 62 bytes): a bounded message that counts them.
  std::vector<UINT8> Ruined = Original;
  for (size_t Offset = 40; Offset < Ruined.size (); Offset += 2 * 62) {
    Ruined[Offset] ^= 1;
  }
  std::vector<VariableRecord> Decoded;
  std::string Problem;
  EXPECT_FALSE (VariableRecordsDecode (Ruined.data (), Ruined.size (), &Decoded, &Problem));
  EXPECT_LT (Problem.size (), 600u) << Problem;
  EXPECT_NE (Problem.find ("4 more damaged places"), std::string::npos) << Problem;
  EXPECT_EQ (Decoded.size (), 8u);
}

TEST_F (VariableFileTest, RecordsTheStoreCannotHoldAreReportedNotDropped)
{
  // A dmpstore save file may hold volatile variables; a store holds only non-volatile ones. A
  // second record of a variable is a later value, as when dmpstore -l loads the file.
  std::vector<VariableRecord> Mixed = {
    { u"Volatile", mTestGuid, BS | RT, { 'v' } },
    { u"Kept", mTestGuid, NV | BS, { 'k' } },
    { u"Kept", mTestGuid, NV | BS, { 'x' } },
    { u"Authenticated", mTestGuid, NV | BS | 0x20, { 'a' } },
    { u"After", mTestGuid, NV | BS, { 'a' } },
  };
  WriteFile (File, VariableRecordsEncode (Mixed));
  testing::internal::CaptureStderr ();
  ASSERT_TRUE (VariablesBoot (File));
  std::string Message = testing::internal::GetCapturedStderr ();
  EXPECT_NE (Message.find ("\"Volatile\""), std::string::npos) << Message;
  EXPECT_NE (Message.find ("\"Authenticated\""), std::string::npos) << Message;
  EXPECT_EQ (Message.find ("\"Kept\""), std::string::npos) << Message;
  EXPECT_EQ (Get (u"Kept"), "x");
  EXPECT_EQ (Get (u"After"), "a");
  EXPECT_EQ (Get (u"Volatile"), "(absent)");
  EXPECT_EQ (ReadFile (File + ".damaged-1"), VariableRecordsEncode (Mixed));
  EXPECT_EQ (Records (File).size (), 2u);

  // Hundreds of rejected records with long names: one short line that counts the rest.
  std::vector<VariableRecord> Rejected;
  for (int Index = 0; Index < 400; Index++) {
    Rejected.push_back ({ std::u16string (300, u'N') + (char16_t)(u'A' + Index % 26) + (char16_t)(u'A' + Index / 26),
                          mTestGuid, BS, { 'v' } });
  }
  WriteFile (File, VariableRecordsEncode (Rejected));
  VariablesForget ();
  testing::internal::CaptureStderr ();
  ASSERT_TRUE (VariablesBoot (File));
  Message = testing::internal::GetCapturedStderr ();
  EXPECT_LT (Message.size (), 1000u) << Message.substr (0, 2000);
  EXPECT_NE (Message.find ("396 more records rejected"), std::string::npos) << Message.substr (0, 2000);
}

TEST_F (VariableFileTest, AFailedWriteLeavesTheStoreAsItWas)
{
  ASSERT_TRUE (VariablesBoot (File));
  ASSERT_EQ (Set (u"Before", NV | BS, "b"), EFI_SUCCESS);
  std::string Command = "rm -rf '" + Directory + "'";
  ASSERT_EQ (system (Command.c_str ()), 0);
  EXPECT_EQ (Set (u"Before", NV | BS, "changed"), EFI_DEVICE_ERROR);
  EXPECT_EQ (Set (u"New", NV | BS, "n"), EFI_DEVICE_ERROR);
  EXPECT_EQ (Set (u"Before", NV | BS, ""), EFI_DEVICE_ERROR);
  EXPECT_EQ (Get (u"Before"), "b");
  EXPECT_EQ (Get (u"New"), "(absent)");
  // Volatile variables do not touch the file.
  EXPECT_EQ (Set (u"Volatile", BS, "v"), EFI_SUCCESS);
  ASSERT_EQ (mkdir (Directory.c_str (), 0700), 0);
}

// A child writes two variables in turn, A then B, each holding the same counter; it is killed at
// a random moment. Every file it can leave is a state after one complete write: A = B or
// A = B + 1, and no damage.
TEST_F (VariableFileTest, ARunKilledWhileWritingLosesNothing)
{
  std::mt19937 Random (12345);
  int Written = 0;   // rounds in which the child got its counters into the file
  for (int Round = 0; Round < 20; Round++) {
    SCOPED_TRACE (Round);
    unlink (File.c_str ());
    VariablesForget ();
    int Ready[2];
    ASSERT_EQ (pipe (Ready), 0);
    pid_t Child = fork ();
    ASSERT_GE (Child, 0);
    if (Child == 0) {
      if (!VariablesBoot (File)) {
        _exit (2);
      }
      // Padding makes each write large enough to be caught half-way.
      std::string Padding (3000, 'p');
      if (Set (u"Padding", NV | BS, Padding) != EFI_SUCCESS || write (Ready[1], "r", 1) != 1) {
        _exit (2);
      }
      for (unsigned Counter = 1;; Counter++) {
        std::string Text = std::to_string (Counter);
        if (Set (u"A", NV | BS, Text) != EFI_SUCCESS || Set (u"B", NV | BS, Text) != EFI_SUCCESS) {
          _exit (3);
        }
      }
    }
    // The kill comes at a random moment once the writes have begun.
    close (Ready[1]);
    char Byte = 0;
    ASSERT_EQ (read (Ready[0], &Byte, 1), 1);
    close (Ready[0]);
    usleep (1000 + Random () % 30000);
    kill (Child, SIGKILL);
    int Status = 0;
    ASSERT_EQ (waitpid (Child, &Status, 0), Child);
    ASSERT_TRUE (WIFSIGNALED (Status)) << "the child ended by itself with " << WEXITSTATUS (Status);

    std::vector<VariableRecord> State = Records (File);
    std::string A, B;
    for (const VariableRecord &Record : State) {
      std::string Data (Record.Data.begin (), Record.Data.end ());
      if (Record.Name == u"A") {
        A = Data;
      } else if (Record.Name == u"B") {
        B = Data;
      }
    }
    unsigned Ahead = A.empty () ? 0 : (unsigned)std::stoul (A);
    unsigned Behind = B.empty () ? 0 : (unsigned)std::stoul (B);
    EXPECT_TRUE (Ahead == Behind || Ahead == Behind + 1) << "A " << A << ", B " << B;
    Written += Ahead > 0 ? 1 : 0;
    // And a boot takes the file without reporting damage (an append the kill cut short is
    // dropped with a line on the debug log).
    VariablesForget ();
    testing::internal::CaptureStderr ();
    ASSERT_TRUE (VariablesBoot (File));
    EXPECT_EQ (testing::internal::GetCapturedStderr ().find ("damaged"), std::string::npos);
  }
  EXPECT_GE (Written, 5);
}

// Temporary files are created exclusively: links placed at every name a write could pick (and at
// the old fixed name) are never followed.
TEST_F (VariableFileTest, ATemporaryNameIsNeverFollowed)
{
  ASSERT_TRUE (VariablesBoot (File));
  std::string Victim = Directory + "/victim";
  WriteFile (Victim, { 'k', 'e', 'e', 'p' });
  std::vector<std::string> Traps = { File + ".tmp" };
  for (int Number = 1; Number <= 200; Number++) {
    Traps.push_back (File + ".tmp-" + std::to_string (getpid ()) + "-" + std::to_string (Number));
  }
  for (const std::string &Trap : Traps) {
    ASSERT_EQ (symlink (Victim.c_str (), Trap.c_str ()), 0);
  }
  for (int Index = 0; Index < 20; Index++) {
    ASSERT_EQ (Set (u"Value", NV | BS, std::to_string (Index)), EFI_SUCCESS);
  }
  EXPECT_EQ (ReadFile (Victim), (std::vector<UINT8>{ 'k', 'e', 'e', 'p' }));
  struct stat Info;
  ASSERT_EQ (lstat (File.c_str (), &Info), 0);
  EXPECT_TRUE (S_ISREG (Info.st_mode));
  ASSERT_EQ (Records (File).size (), 1u);
  // The next machine on the file removes what killed runs left, and only that.
  VariablesForget ();
  ASSERT_TRUE (VariablesBoot (File));
  EXPECT_FALSE (Exists (Traps[1]));
  struct stat Trap;
  EXPECT_EQ (lstat (Traps[0].c_str (), &Trap), 0);
  EXPECT_EQ (Get (u"Value"), "19");
}

// One machine at a time: a second one on the same file, directly or through a link, is refused
// while the first holds it, and may start once the first is gone.
TEST_F (VariableFileTest, ASecondMachineOnTheFileIsRefused)
{
  std::string Link = Directory + "/link.bin";
  ASSERT_TRUE (VariablesBoot (File));
  ASSERT_EQ (symlink (File.c_str (), Link.c_str ()), 0);
  int Ready[2];
  ASSERT_EQ (pipe (Ready), 0);
  pid_t Child = fork ();
  ASSERT_GE (Child, 0);
  if (Child == 0) {
    VariablesForget ();   // the parent's lock is not this machine's
    bool Refused = !VariablesBoot (File) && !VariablesBoot (Link);
    char Byte = Refused ? 'y' : 'n';
    _exit (write (Ready[1], &Byte, 1) == 1 ? 0 : 1);
  }
  char Byte = 0;
  ASSERT_EQ (read (Ready[0], &Byte, 1), 1);
  int Status = 0;
  ASSERT_EQ (waitpid (Child, &Status, 0), Child);
  EXPECT_EQ (Byte, 'y');
  close (Ready[0]);
  close (Ready[1]);
  VariablesForget ();
  ASSERT_TRUE (VariablesBoot (Link));
}

// A damaged file is copied aside before the good records replace it. Killed anywhere in that,
// a run leaves a file from which the next boot still gets every good record.
TEST_F (VariableFileTest, ARunKilledWhileSettingAsideLosesNothing)
{
  std::vector<VariableRecord> Good;
  for (int Index = 0; Index < 60; Index++) {
    Good.push_back ({ u"Var" + std::u16string (1, (char16_t)(0x100 + Index)), mTestGuid, NV | BS,
                      std::vector<UINT8> (3000, (UINT8)Index) });
  }
  std::vector<UINT8> Damaged = VariableRecordsEncode (Good);
  Damaged.push_back (0x55);   // a short record at the end
  // How long a whole boot on the file takes, to spread the kills over it.
  auto Boot = [&] (bool Signal, int Ready) {
    pid_t Child = fork ();
    if (Child == 0) {
      if (Signal && write (Ready, "r", 1) != 1) {
        _exit (3);
      }
      _exit (VariablesBoot (File) ? 0 : 2);
    }
    return Child;
  };
  VariablesForget ();
  WriteFile (File, Damaged);
  auto Start = std::chrono::steady_clock::now ();
  int Status = 0;
  pid_t Child = Boot (false, -1);
  ASSERT_EQ (waitpid (Child, &Status, 0), Child);
  ASSERT_TRUE (WIFEXITED (Status) && WEXITSTATUS (Status) == 0);
  long Whole = (long)std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now () - Start).count ();

  std::mt19937 Random (2468);
  for (int Round = 0; Round < 60; Round++) {
    SCOPED_TRACE (Round);
    std::string Command = "rm -f '" + File + "'*";
    ASSERT_EQ (system (Command.c_str ()), 0);
    WriteFile (File, Damaged);
    int Ready[2];
    ASSERT_EQ (pipe (Ready), 0);
    Child = Boot (true, Ready[1]);
    close (Ready[1]);
    char Byte = 0;
    ASSERT_EQ (read (Ready[0], &Byte, 1), 1);
    close (Ready[0]);
    usleep ((useconds_t)(Random () % (unsigned long)(Whole + 1)));
    kill (Child, SIGKILL);
    ASSERT_EQ (waitpid (Child, &Status, 0), Child);

    VariablesForget ();
    testing::internal::CaptureStderr ();
    ASSERT_TRUE (VariablesBoot (File));
    testing::internal::GetCapturedStderr ();
    for (const VariableRecord &Record : Good) {
      UINT8 Buffer[4096];
      UINTN Size = sizeof Buffer;
      ASSERT_EQ (RuntimeGetVariable ((CHAR16 *)Record.Name.c_str (), &mTestGuid, nullptr, &Size, Buffer), EFI_SUCCESS);
      ASSERT_EQ (Size, Record.Data.size ());
    }
    VariablesForget ();
  }
}

// A read-only file in a directory where no lock file can be made (a read-only fixture) is used
// without one: it is never written. The superuser writes anywhere, so that boot runs as nobody.
TEST_F (VariableFileTest, AReadOnlyFileNeedsNoLock)
{
  std::string Fixed = Directory + "/fixed";
  ASSERT_EQ (mkdir (Fixed.c_str (), 0755), 0);
  std::string Path = Fixed + "/vars.bin";
  std::vector<UINT8> Bytes = VariableRecordsEncode ({ { u"Kept", mTestGuid, NV | BS, { 'k' } } });
  WriteFile (Path, Bytes);
  ASSERT_EQ (chmod (Path.c_str (), 0444), 0);
  ASSERT_EQ (chmod (Fixed.c_str (), 0555), 0);
  ASSERT_EQ (chmod (Directory.c_str (), 0755), 0);
  fflush (nullptr);
  pid_t Child = fork ();
  ASSERT_GE (Child, 0);
  if (Child == 0) {
    if (geteuid () == 0 && (setgid (65534) != 0 || setuid (65534) != 0)) {
      _exit (100);
    }
    VariablesForget ();
    if (!VariablesBoot (Path)) {
      _exit (1);
    }
    if (Get (u"Kept") != "k" || Set (u"New", NV | BS, "n") != EFI_SUCCESS || Get (u"New") != "n") {
      _exit (2);
    }
    _exit (0);
  }
  int Status = 0;
  ASSERT_EQ (waitpid (Child, &Status, 0), Child);
  ASSERT_TRUE (WIFEXITED (Status));
  if (WEXITSTATUS (Status) == 100) {
    GTEST_SKIP () << "cannot become nobody";
  }
  EXPECT_EQ (WEXITSTATUS (Status), 0);
  EXPECT_EQ (ReadFile (Path), Bytes);
  EXPECT_FALSE (Exists (Path + ".lock"));
  ASSERT_EQ (chmod (Fixed.c_str (), 0755), 0);
}

}  // namespace

// The UEFI rules of GetVariable, SetVariable, GetNextVariableName and QueryVariableInfo, the
// variable lock and the rules after ExitBootServices.
#include "devices/runtime/Runtime.h"

#include <Guid/GlobalVariable.h>
#include <Guid/HardwareErrorVariable.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace hostfw;

namespace {

// The two GUIDs differ only in their last byte, 0xFA against 0xFB, so a lookup that compares less
// than the whole GUID confuses them and the tests that use both notice it.
EFI_GUID mTestGuid  = { 0x1B2C3D4E, 0x5F60, 0x4172, { 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA } };
EFI_GUID mOtherGuid = { 0x1B2C3D4E, 0x5F60, 0x4172, { 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFB } };

// Short names so that an attribute mask fits in a table row. AP asks for a kind of write and is
// not matched against the stored attributes: BS | RT | AP appends to a variable created with BS |
// RT.
constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 HR = EFI_VARIABLE_HARDWARE_ERROR_RECORD;
constexpr UINT32 AP = EFI_VARIABLE_APPEND_WRITE;

// Gives each test a freshly booted, empty variable store and wraps the runtime services in small
// helpers. The services take no store handle, so the store is process-wide state that SetUp and
// TearDown must reset. Set and Get work on one variable and Names walks the whole store; tests
// that need NULL arguments or exact sizes call the Runtime functions directly.
class VariableTest : public ::testing::Test {
protected:
  // The core comes up first, then leftovers of an earlier test are dropped, then the variables
  // boot. A failed ASSERT here makes gtest skip the test body, so no test runs on a store that did
  // not boot.
  void SetUp () override
  {
    Options Opts;
    Opts.Strict = true;
    Opts.Clock  = ClockMode::Virtual;
    CoreInitialize (Opts);
    VariablesForget ();
    ASSERT_TRUE (VariablesBoot (""));
  }

  // Undoes SetUp in reverse: the variables go while the core still exists.
  void TearDown () override
  {
    VariablesForget ();
    CoreTeardown ();
  }

  // An empty vector becomes a NULL pointer with size 0, which deletes the variable unless AP is
  // set. A NULL pointer with a non-zero size cannot be expressed here; SetVariableRules makes that
  // call itself.
  static EFI_STATUS Set (const CHAR16 *Name, EFI_GUID *Guid, UINT32 Attributes, const std::vector<UINT8> &Data)
  {
    return RuntimeSetVariable ((CHAR16 *)Name, Guid, Attributes, Data.size (), Data.empty () ? nullptr : (VOID *)Data.data ());
  }

  // The data of a variable, or "absent".
  static bool Get (const CHAR16 *Name, EFI_GUID *Guid, std::vector<UINT8> *Data, UINT32 *Attributes = nullptr)
  {
    // Probes with size 0 to learn the length. This works for every stored variable because a write
    // of size 0 deletes, so none holds zero bytes and a present one must answer
    // EFI_BUFFER_TOO_SMALL. Any other status returns false with *Data untouched, so an error and
    // an absent variable look the same to the caller.
    UINTN Size = 0;
    if (RuntimeGetVariable ((CHAR16 *)Name, Guid, Attributes, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
      return false;
    }
    // Size now holds the byte count the probe reported, so the second read gets a buffer that fits
    // exactly.
    Data->assign (Size, 0);
    return RuntimeGetVariable ((CHAR16 *)Name, Guid, Attributes, &Size, Data->data ()) == EFI_SUCCESS;
  }

  // Every name the enumeration returns, in order.
  static std::vector<std::u16string> Names ()
  {
    std::vector<std::u16string> Found;
    // One zero character is the empty name, which starts the enumeration. The buffer is both input
    // and output: each call reads the previous name from it and writes the next one over it.
    std::vector<CHAR16> Name (1, 0);
    EFI_GUID Guid = {};
    for (;;) {
      // Size counts bytes, not characters, and the call overwrites it, so it is set again from the
      // buffer's real length on every turn.
      UINTN Size = Name.size () * sizeof (CHAR16);
      EFI_STATUS Status = RuntimeGetNextVariableName (&Size, Name.data (), &Guid);
      if (Status == EFI_BUFFER_TOO_SMALL) {
        // resize keeps the current name and fills the rest with zeros, so the same step can be
        // repeated. Going from the empty name to "B", the 2-byte buffer is too small, 4 bytes are
        // reported, and the buffer grows to two characters. The retry relies on a failed call
        // leaving name and GUID alone, which GetNextVariableNameErrors checks for the name.
        Name.resize (Size / sizeof (CHAR16));
        continue;
      }
      if (Status != EFI_SUCCESS) {
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. An unexpected
        // status fails the test, but the names found so far are still returned.
        EXPECT_EQ (Status, EFI_NOT_FOUND);
        return Found;
      }
      // Copies up to the terminator, so characters left in the buffer by a longer name do not get
      // in. The GUID is not recorded: equal names under two GUIDs show up as two equal entries.
      Found.push_back (Name.data ());
    }
  }
};

// The terminator is left out: "old" gives 3 bytes. A text without characters gives an empty
// vector, which the tests use for writes of size 0.
std::vector<UINT8> Bytes (const char *Text)
{
  return std::vector<UINT8> (Text, Text + strlen (Text));
}

// ---- SetVariable: one row per rule ------------------------------------------------------------

enum class Before { Nothing, VolatileVar, NonVolatileVar };
// Unchanged is relative to the row's starting state: still "old" if the variable existed, still
// absent if it did not. Data demands exactly the bytes in ResultData.
enum class After { Unchanged, Absent, Data };

// One SetVariable call with its starting state, expected status and expected outcome. The outcome
// is always read from "Var" under mTestGuid, even when the row writes another name or passes NULL,
// so such rows check that "Var" was not touched.
struct SetCase {
  const char   *Rule;
  Before        Existing;     // "Var" under mTestGuid holding "old", BS|RT or NV|BS|RT
  const CHAR16 *Name;         // nullptr: a NULL name
  bool          NullGuid;
  bool          NullData;     // Data NULL with the size below
  // Passed to the call under test. The attributes of the variable that already exists come from
  // Existing instead, which is how a row sets up a mismatch.
  UINT32        Attributes;
  const char   *Data;
  EFI_STATUS    Expected;
  After         Result;
  const char   *ResultData;   // with After::Data
};

// Some rows differ only in a detail that decides the result. Attributes 0 delete even though "x"
// is passed as data, while AP alone is not taken as 0 and is refused. Size 0 on an absent variable
// is EFI_NOT_FOUND, but with AP it succeeds and creates nothing. Deleting by size 0 needs the
// stored attributes; deleting by attributes 0 does not.
const SetCase mSetCases[] = {
  { "NULL name",                       Before::Nothing,     nullptr,   false, false, BS,      "x",   EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "NULL GUID",                       Before::Nothing,     u"Var",    true,  false, BS,      "x",   EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "empty name",                      Before::Nothing,     u"",       false, false, BS,      "x",   EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "data NULL with a size",           Before::Nothing,     u"Var",    false, true,  BS,      "xy",  EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "unknown attribute bit",           Before::Nothing,     u"Var",    false, false, BS | 0x100, "x", EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "authenticated write",             Before::Nothing,     u"Var",    false, false, NV | BS | 0x10, "x", EFI_UNSUPPORTED,  After::Absent, nullptr },
  { "time-based authenticated write",  Before::Nothing,     u"Var",    false, false, NV | BS | 0x20, "x", EFI_UNSUPPORTED,  After::Absent, nullptr },
  { "runtime without boot service",    Before::Nothing,     u"Var",    false, false, RT,      "x",   EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "non-volatile without boot service", Before::Nothing,   u"Var",    false, false, NV,      "x",   EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "NV|RT without boot service",      Before::Nothing,     u"Var",    false, false, NV | RT, "x",   EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "append without attributes",       Before::Nothing,     u"Var",    false, false, AP,      "x",   EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "hardware error record, other name", Before::Nothing,   u"Var",    false, false, NV | BS | RT | HR, "x", EFI_INVALID_PARAMETER, After::Absent, nullptr },
  { "create",                          Before::Nothing,     u"Var",    false, false, BS,      "new", EFI_SUCCESS,           After::Data,   "new" },
  { "delete absent by size 0",         Before::Nothing,     u"Var",    false, false, BS,      "",    EFI_NOT_FOUND,         After::Absent, nullptr },
  { "delete absent by attributes 0",   Before::Nothing,     u"Var",    false, false, 0,       "x",   EFI_NOT_FOUND,         After::Absent, nullptr },
  { "delete by size 0",                Before::VolatileVar, u"Var",    false, false, BS | RT, "",    EFI_SUCCESS,           After::Absent, nullptr },
  { "delete by attributes 0",          Before::NonVolatileVar, u"Var", false, false, 0,       "x",   EFI_SUCCESS,           After::Absent, nullptr },
  { "delete with other attributes",    Before::VolatileVar, u"Var",    false, false, BS,      "",    EFI_INVALID_PARAMETER, After::Unchanged, nullptr },
  { "rewrite with other attributes",   Before::VolatileVar, u"Var",    false, false, NV | BS | RT, "new", EFI_INVALID_PARAMETER, After::Unchanged, nullptr },
  { "rewrite",                         Before::NonVolatileVar, u"Var", false, false, NV | BS | RT, "new", EFI_SUCCESS,     After::Data,   "new" },
  { "append",                          Before::VolatileVar, u"Var",    false, false, BS | RT | AP, "+1", EFI_SUCCESS,       After::Data,   "old+1" },
  { "append nothing",                  Before::VolatileVar, u"Var",    false, false, BS | RT | AP, "",  EFI_SUCCESS,        After::Unchanged, nullptr },
  { "append nothing to nothing",       Before::Nothing,     u"Var",    false, false, BS | AP, "",    EFI_SUCCESS,           After::Absent, nullptr },
  { "append creates",                  Before::Nothing,     u"Var",    false, false, BS | AP, "new", EFI_SUCCESS,           After::Data,   "new" },
  { "append with other attributes",    Before::VolatileVar, u"Var",    false, false, BS | AP, "+1",  EFI_INVALID_PARAMETER, After::Unchanged, nullptr },
  { "other name, same GUID",           Before::VolatileVar, u"var",    false, false, BS,      "new", EFI_SUCCESS,           After::Unchanged, nullptr },
};

TEST_F (VariableTest, SetVariableRules)
{
  for (const SetCase &Case : mSetCases) {
    // Adds the rule's name to any failure below, since all rows share the same source lines.
    SCOPED_TRACE (Case.Rule);
    // Each row starts from an empty store. Without this, a "Var" left by one row would turn the
    // next row's create into a rewrite.
    VariablesForget ();
    ASSERT_TRUE (VariablesBoot (""));
    if (Case.Existing != Before::Nothing) {
      UINT32 Attributes = Case.Existing == Before::VolatileVar ? BS | RT : NV | BS | RT;
      // An ASSERT failure here leaves the whole test, so the remaining rows do not run.
      ASSERT_EQ (Set (u"Var", &mTestGuid, Attributes, Bytes ("old")), EFI_SUCCESS);
    }
    std::vector<UINT8> Data = Bytes (Case.Data);
    // Data.size () is passed even when the pointer is forced to NULL, so the "xy" row offers 2
    // bytes with no buffer. Set could not do that, nor leave out the GUID.
    EFI_STATUS Status = RuntimeSetVariable ((CHAR16 *)Case.Name, Case.NullGuid ? nullptr : &mTestGuid,
                                            Case.Attributes, Data.size (),
                                            Case.NullData || Data.empty () ? nullptr : Data.data ());
    EXPECT_EQ (Status, Case.Expected);
    std::vector<UINT8> Now;
    bool Present = Get (u"Var", &mTestGuid, &Now);
    switch (Case.Result) {
      case After::Absent:
        EXPECT_FALSE (Present);
        break;
      case After::Unchanged:
        if (Case.Existing == Before::Nothing) {
          EXPECT_FALSE (Present);
        } else {
          EXPECT_TRUE (Present);
          EXPECT_EQ (Now, Bytes ("old"));
        }
        break;
      case After::Data:
        EXPECT_TRUE (Present);
        EXPECT_EQ (Now, Bytes (Case.ResultData));
        break;
    }
  }
}

// The first call is accepted and each later one breaks a single condition: RT is missing, the GUID
// is not the hardware error one, or the name does not end in four hexadecimal digits.
TEST_F (VariableTest, HardwareErrorRecordsNeedTheirNameGuidAndAttributes)
{
  EXPECT_EQ (Set (u"HwErrRec0001", &gEfiHardwareErrorVariableGuid, NV | BS | RT | HR, Bytes ("record")), EFI_SUCCESS);
  EXPECT_EQ (Set (u"HwErrRec0002", &gEfiHardwareErrorVariableGuid, NV | BS | HR, Bytes ("record")),
             EFI_INVALID_PARAMETER);
  EXPECT_EQ (Set (u"HwErrRec0003", &mTestGuid, NV | BS | RT | HR, Bytes ("record")), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Set (u"HwErrRecXYZW", &gEfiHardwareErrorVariableGuid, NV | BS | RT | HR, Bytes ("record")),
             EFI_INVALID_PARAMETER);
  // The record store is its own: QueryVariableInfo for it counts only the record.
  UINT64 Max = 0, Remaining = 0, MaxVariable = 0;
  ASSERT_EQ (RuntimeQueryVariableInfo (NV | BS | RT | HR, &Max, &Remaining, &MaxVariable), EFI_SUCCESS);
  EXPECT_EQ (Max, kHwErrStoreSize);
  // One record is charged the fixed overhead, the name with its terminator (13 characters, 26
  // bytes) and the 6 bytes of "record". An exact match also proves that the three refused writes
  // left nothing in this store.
  EXPECT_EQ (Max - Remaining, kVariableRecordOverhead + sizeof (u"HwErrRec0001") + 6);
  EXPECT_EQ (MaxVariable, kHwErrVariableMaxSize);
}

// ---- GetVariable -------------------------------------------------------------------------------

TEST_F (VariableTest, GetVariableProbesAndParameters)
{
  ASSERT_EQ (Set (u"Var", &mTestGuid, NV | BS | RT, Bytes ("12345")), EFI_SUCCESS);
  UINT8  Buffer[16] = {};
  UINT32 Attributes = 0;
  UINTN  Size = 0;

  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"Var", &mTestGuid, &Attributes, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 5u);
  EXPECT_EQ (Attributes, NV | BS | RT);   // also reported with EFI_BUFFER_TOO_SMALL

  // One byte short of the 5 stored: the call must report the full size and must not copy a
  // truncated part.
  Size = 4;
  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"Var", &mTestGuid, nullptr, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, 5u);
  EXPECT_EQ (Buffer[0], 0);   // nothing copied

  // The size is now sufficient, so the NULL buffer itself is the error. With size 0 above, the
  // same NULL was a valid probe.
  Size = 5;
  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"Var", &mTestGuid, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);

  // Size goes in as the capacity, 16, and comes out as the length of the data, 5.
  Size = sizeof Buffer;
  Attributes = 0;
  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"Var", &mTestGuid, &Attributes, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (Size, 5u);
  EXPECT_EQ (memcmp (Buffer, "12345", 5), 0);
  EXPECT_EQ (Attributes, NV | BS | RT);

  // Size still holds 5 from the successful read, enough for "Var", so the refusal comes from the
  // missing name and not from the buffer.
  EXPECT_EQ (RuntimeGetVariable (nullptr, &mTestGuid, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"Var", nullptr, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"Var", &mTestGuid, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);
  // Reading an empty name is EFI_NOT_FOUND, while writing one is EFI_INVALID_PARAMETER.
  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"", &mTestGuid, nullptr, &Size, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"Var", &mOtherGuid, nullptr, &Size, Buffer), EFI_NOT_FOUND);
  // Names are compared with case.
  EXPECT_EQ (RuntimeGetVariable ((CHAR16 *)u"VAR", &mTestGuid, nullptr, &Size, Buffer), EFI_NOT_FOUND);
}

// ---- GetNextVariableName -----------------------------------------------------------------------

TEST_F (VariableTest, EnumerationKeepsCreationOrder)
{
  ASSERT_EQ (Set (u"B", &mTestGuid, BS, Bytes ("1")), EFI_SUCCESS);
  // This one is non-volatile and sits between volatile ones, so the expected list also shows that
  // the enumeration follows creation order across both stores instead of listing one after the
  // other.
  ASSERT_EQ (Set (u"A", &mOtherGuid, NV | BS, Bytes ("1")), EFI_SUCCESS);
  ASSERT_EQ (Set (u"A", &mTestGuid, BS, Bytes ("1")), EFI_SUCCESS);
  ASSERT_EQ (Set (u"C", &mTestGuid, BS, Bytes ("1")), EFI_SUCCESS);
  // A rewrite keeps the variable's place; a delete and a new create moves it to the end.
  ASSERT_EQ (Set (u"B", &mTestGuid, BS, Bytes ("22")), EFI_SUCCESS);
  // Empty data deletes only because BS equals the attributes "C" was created with.
  ASSERT_EQ (Set (u"C", &mTestGuid, BS, {}), EFI_SUCCESS);
  ASSERT_EQ (Set (u"C", &mTestGuid, BS, Bytes ("3")), EFI_SUCCESS);
  // The two "A" entries are different variables: the first is under mOtherGuid, the second under
  // mTestGuid.
  EXPECT_EQ (Names (), (std::vector<std::u16string>{ u"B", u"A", u"A", u"C" }));
}

TEST_F (VariableTest, GetNextVariableNameErrors)
{
  ASSERT_EQ (Set (u"First", &mTestGuid, BS, Bytes ("1")), EFI_SUCCESS);
  ASSERT_EQ (Set (u"LongerSecond", &mTestGuid, BS, Bytes ("1")), EFI_SUCCESS);
  CHAR16   Name[32] = u"First";
  EFI_GUID Guid = mTestGuid;
  UINTN    Size = 0;

  // The next name needs 26 bytes; the caller's buffer and name stay as they were.
  Size = 12;
  // 12 bytes hold "First" and its terminator exactly, so the input is valid and only the next name
  // fails to fit: "LongerSecond" is 13 characters with its terminator, 26 bytes.
  EXPECT_EQ (RuntimeGetNextVariableName (&Size, Name, &Guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Size, sizeof (u"LongerSecond"));
  // The name must survive, because a caller retries the same step with a larger buffer.
  EXPECT_EQ (std::u16string (Name), u"First");

  // The name must end within the size given.
  Size = 10;
  // 10 bytes cover the five letters but not the terminator, so the name counts as unterminated
  // even though the array behind it is larger.
  EXPECT_EQ (RuntimeGetNextVariableName (&Size, Name, &Guid), EFI_INVALID_PARAMETER);

  // A name/GUID pair that does not exist.
  Size = sizeof Name;
  // "First" exists, but only under mTestGuid. The walk must refuse to continue from an unknown
  // pair rather than restart or guess a position.
  Guid = mOtherGuid;
  EXPECT_EQ (RuntimeGetNextVariableName (&Size, Name, &Guid), EFI_INVALID_PARAMETER);
  CHAR16 Unknown[32] = u"Unknown";
  Guid = mTestGuid;
  EXPECT_EQ (RuntimeGetNextVariableName (&Size, Unknown, &Guid), EFI_INVALID_PARAMETER);

  // The last one ends the walk.
  CHAR16 Last[32] = u"LongerSecond";
  Size = sizeof Last;
  EXPECT_EQ (RuntimeGetNextVariableName (&Size, Last, &Guid), EFI_NOT_FOUND);

  EXPECT_EQ (RuntimeGetNextVariableName (nullptr, Name, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RuntimeGetNextVariableName (&Size, nullptr, &Guid), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RuntimeGetNextVariableName (&Size, Name, nullptr), EFI_INVALID_PARAMETER);
}

// Fills the store with VarA to VarT, alternating between the two GUIDs and making every third one
// non-volatile, so the deletion crosses GUIDs and stores in mixed order.
TEST_F (VariableTest, DeletingInReverseEnumerationOrderEmptiesTheStore)
{
  for (int Index = 0; Index < 20; Index++) {
    std::u16string Name = u"Var" + std::u16string (1, (CHAR16)(u'A' + Index));
    ASSERT_EQ (Set (Name.c_str (), Index % 2 ? &mTestGuid : &mOtherGuid, Index % 3 ? BS : NV | BS, Bytes ("x")),
               EFI_SUCCESS);
  }
  // Collect every (name, GUID), then delete from the last: how dmpstore -d walks the store.
  std::vector<std::pair<std::u16string, EFI_GUID>> All;
  std::vector<CHAR16> Name (64, 0);
  EFI_GUID Guid = {};
  UINTN    Size = Name.size () * 2;
  while (RuntimeGetNextVariableName (&Size, Name.data (), &Guid) == EFI_SUCCESS) {
    All.push_back ({ Name.data (), Guid });
    // The call replaced Size with the length of the name it returned; without the reset, a longer
    // name after a short one would not fit.
    Size = Name.size () * 2;
  }
  // The loop above ends on any status but success, so the count is what catches a walk that
  // stopped early.
  ASSERT_EQ (All.size (), 20u);
  for (auto Entry = All.rbegin (); Entry != All.rend (); ++Entry) {
    // Attributes 0 delete whatever the stored attributes are, so volatile and non-volatile entries
    // need no distinction here.
    EXPECT_EQ (RuntimeSetVariable ((CHAR16 *)Entry->first.c_str (), &Entry->second, 0, 0, nullptr), EFI_SUCCESS);
  }
  EXPECT_TRUE (Names ().empty ());
}

// ---- Sizes, the store limit, QueryVariableInfo -------------------------------------------------

TEST_F (VariableTest, OneVariableIsLimitedToItsMaximumSize)
{
  // The limit covers name and data together. "Big" with its terminator takes 8 bytes, so the
  // largest data is the maximum less 8.
  std::vector<UINT8> Data (kVariableMaxSize - sizeof (u"Big"), 0x5A);
  EXPECT_EQ (Set (u"Big", &mTestGuid, BS, Data), EFI_SUCCESS);
  Data.push_back (0x5A);
  // One byte more is a bad parameter, not a lack of room: EFI_OUT_OF_RESOURCES is for a full
  // store.
  EXPECT_EQ (Set (u"Big", &mTestGuid, BS, Data), EFI_INVALID_PARAMETER);
  // An append is measured by its result. One byte is small in itself, but the stored data is
  // already at the limit.
  EXPECT_EQ (Set (u"Big", &mTestGuid, BS | AP, Bytes ("1")), EFI_INVALID_PARAMETER);
  std::vector<UINT8> Now;
  ASSERT_TRUE (Get (u"Big", &mTestGuid, &Now));
  // Neither refused write may have changed or truncated the stored data.
  EXPECT_EQ (Now.size (), kVariableMaxSize - sizeof (u"Big"));
}

TEST_F (VariableTest, StoreFullIsOutOfResourcesAndQueryVariableInfoAgrees)
{
  UINT64 Max = 0, Remaining = 0, MaxVariable = 0;
  ASSERT_EQ (RuntimeQueryVariableInfo (NV | BS, &Max, &Remaining, &MaxVariable), EFI_SUCCESS);
  EXPECT_EQ (Max, kNonVolatileStoreSize);
  EXPECT_EQ (Remaining, kNonVolatileStoreSize);
  EXPECT_EQ (MaxVariable, kVariableMaxSize);

  // Each variable costs its record: 32 + name + data.
  std::vector<UINT8> Data (32 * 1024 - 32 - sizeof (u"Fill0"), 1);
  // Each record comes to exactly 32 KiB: 32 of overhead, 12 for "Fill0" with its terminator and
  // 32724 of data. Eight of them use up the store, which is why Remaining can be expected to be
  // exactly 0.
  int Stored = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  // The bound of 100 only keeps the loop finite if the store never reports that it is full. The
  // expected path leaves at the ninth write, with Stored at 8.
  for (; Stored < 100; Stored++) {
    std::u16string Name = u"Fill";
    // One added character keeps all names the same length, and so all records the same size.
    Name.push_back ((CHAR16)(u'0' + Stored));
    Status = Set (Name.c_str (), &mTestGuid, NV | BS, Data);
    if (Status != EFI_SUCCESS) {
      break;
    }
  }
  EXPECT_EQ (Status, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Stored, 8);
  // RT does not select another store: NV | BS | RT reports on the one that was filled with NV |
  // BS.
  ASSERT_EQ (RuntimeQueryVariableInfo (NV | BS | RT, &Max, &Remaining, &MaxVariable), EFI_SUCCESS);
  EXPECT_EQ (Remaining, 0u);
  // The volatile store is another one.
  ASSERT_EQ (RuntimeQueryVariableInfo (BS, &Max, &Remaining, &MaxVariable), EFI_SUCCESS);
  EXPECT_EQ (Remaining, kVolatileStoreSize);
  EXPECT_EQ (Set (u"Small", &mTestGuid, BS, Bytes ("x")), EFI_SUCCESS);
  // Deleting gives the room back.
  EXPECT_EQ (Set (u"Fill0", &mTestGuid, NV | BS, {}), EFI_SUCCESS);
  // "Other" needs 32 + 12 + 1 = 45 bytes, which fit only because deleting "Fill0" released its
  // record.
  EXPECT_EQ (Set (u"Other", &mTestGuid, NV | BS, Bytes ("x")), EFI_SUCCESS);
}

TEST_F (VariableTest, QueryVariableInfoParameters)
{
  UINT64 Max = 0, Remaining = 0, MaxVariable = 0;
  // BS is required in every accepted mask, and HR is accepted only together with NV, BS and RT.
  // The authenticated bits give EFI_UNSUPPORTED, as they do for SetVariable, instead of
  // EFI_INVALID_PARAMETER.
  struct { UINT32 Attributes; EFI_STATUS Expected; } Cases[] = {
    { 0,                 EFI_INVALID_PARAMETER },
    { RT,                EFI_INVALID_PARAMETER },
    { NV,                EFI_INVALID_PARAMETER },
    { BS | 0x100,        EFI_INVALID_PARAMETER },
    { NV | BS | 0x10,    EFI_UNSUPPORTED },
    { NV | BS | 0x20,    EFI_UNSUPPORTED },
    { NV | BS | HR,      EFI_INVALID_PARAMETER },
    { BS,                EFI_SUCCESS },
    { NV | BS | RT | HR, EFI_SUCCESS },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Attributes);
    EXPECT_EQ (RuntimeQueryVariableInfo (Case.Attributes, &Max, &Remaining, &MaxVariable), Case.Expected);
  }
  // BS alone succeeded in the table, so each refusal here is due to the one NULL output pointer.
  EXPECT_EQ (RuntimeQueryVariableInfo (BS, nullptr, &Remaining, &MaxVariable), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RuntimeQueryVariableInfo (BS, &Max, nullptr, &MaxVariable), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RuntimeQueryVariableInfo (BS, &Max, &Remaining, nullptr), EFI_INVALID_PARAMETER);
}

// ---- Locks ---------------------------------------------------------------------------------------

TEST_F (VariableTest, LockedVariablesAreWriteProtectedUntilTheNextBoot)
{
  ASSERT_EQ (Set (u"Locked", &mTestGuid, NV | BS | RT, Bytes ("keep")), EFI_SUCCESS);
  ASSERT_EQ (VariableRequestLock (u"Locked", &mTestGuid), EFI_SUCCESS);
  // A variable need not exist to be locked. The request is accepted, and the write to "NotYet"
  // below shows that the lock then prevents its creation.
  ASSERT_EQ (VariableRequestLock (u"NotYet", &mTestGuid), EFI_SUCCESS);
  EXPECT_EQ (VariableRequestLock (nullptr, &mTestGuid), EFI_INVALID_PARAMETER);
  EXPECT_EQ (VariableRequestLock (u"", &mTestGuid), EFI_INVALID_PARAMETER);
  EXPECT_EQ (VariableRequestLock (u"Locked", nullptr), EFI_INVALID_PARAMETER);

  // Rewriting, appending and deleting are each refused. The attributes of the first two match the
  // stored ones, so the lock is the only reason left for the failure.
  EXPECT_EQ (Set (u"Locked", &mTestGuid, NV | BS | RT, Bytes ("new")), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Set (u"Locked", &mTestGuid, NV | BS | RT | AP, Bytes ("new")), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Set (u"Locked", &mTestGuid, 0, {}), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Set (u"NotYet", &mTestGuid, BS, Bytes ("new")), EFI_WRITE_PROTECTED);
  // Only that name under that GUID.
  EXPECT_EQ (Set (u"Locked", &mOtherGuid, BS, Bytes ("new")), EFI_SUCCESS);
  std::vector<UINT8> Now;
  ASSERT_TRUE (Get (u"Locked", &mTestGuid, &Now));
  EXPECT_EQ (Now, Bytes ("keep"));

  // Boots again without VariablesForget, unlike SetUp, so it is the boot itself that has to drop
  // the locks.
  ASSERT_TRUE (VariablesBoot (""));
  EXPECT_EQ (Set (u"Locked", &mTestGuid, NV | BS | RT, Bytes ("new")), EFI_SUCCESS);
}

TEST_F (VariableTest, PlatformVariablesAreReadOnlyForCallers)
{
  // SetUp does not create the platform variables, so this has to run before they can be read.
  FirstBootVariablesCreate ();
  std::vector<UINT8> Codes;
  UINT32 Attributes = 0;
  ASSERT_TRUE (Get (u"PlatformLangCodes", &gEfiGlobalVariableGuid, &Codes, &Attributes));
  // Uses the attributes just read back, so the write cannot fail for an attribute mismatch and the
  // status must come from the write protection.
  EXPECT_EQ (Set (u"PlatformLangCodes", &gEfiGlobalVariableGuid, Attributes, Bytes ("de")), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Set (u"PlatformLangCodes", &gEfiGlobalVariableGuid, 0, {}), EFI_WRITE_PROTECTED);
  EXPECT_EQ (Set (u"OsIndicationsSupported", &gEfiGlobalVariableGuid, BS | RT, Bytes ("12345678")),
             EFI_WRITE_PROTECTED);
  // The user's choices are ordinary variables.
  EXPECT_EQ (Set (u"PlatformLang", &gEfiGlobalVariableGuid, NV | BS | RT, std::vector<UINT8>{ 'f', 'r', 0 }),
             EFI_SUCCESS);
}

// ---- After ExitBootServices ------------------------------------------------------------------

TEST_F (VariableTest, AfterExitBootServicesOnlyRuntimeVariablesExist)
{
  // Three variables that differ only in the attributes that matter after the exit: one without RT,
  // one volatile with RT, one non-volatile with RT. They must be written first, since the first
  // two could not be created afterwards.
  ASSERT_EQ (Set (u"BootOnly", &mTestGuid, NV | BS, Bytes ("b")), EFI_SUCCESS);
  ASSERT_EQ (Set (u"RuntimeVolatile", &mTestGuid, BS | RT, Bytes ("v")), EFI_SUCCESS);
  ASSERT_EQ (Set (u"Runtime", &mTestGuid, NV | BS | RT, Bytes ("r")), EFI_SUCCESS);
  // The key is fetched in the call itself, after the writes above, because ExitBootServices
  // refuses a key that no longer matches the memory map.
  ASSERT_EQ (CoreExitBootServices (FirmwareImage (), MemoryMapKey ()), EFI_SUCCESS);
  ASSERT_TRUE (BootServicesExited ());

  std::vector<UINT8> Data;
  EXPECT_FALSE (Get (u"BootOnly", &mTestGuid, &Data));
  EXPECT_TRUE (Get (u"RuntimeVolatile", &mTestGuid, &Data));
  // A variable without RT is also left out of the enumeration, while the others keep their
  // creation order.
  EXPECT_EQ (Names (), (std::vector<std::u16string>{ u"RuntimeVolatile", u"Runtime" }));

  // Only non-volatile runtime variables can be written; volatile runtime ones are read-only.
  EXPECT_EQ (Set (u"Runtime", &mTestGuid, NV | BS | RT, Bytes ("r2")), EFI_SUCCESS);
  EXPECT_EQ (Set (u"NewRuntime", &mTestGuid, NV | BS | RT, Bytes ("n")), EFI_SUCCESS);
  // The attributes match the stored ones, so this same write would have succeeded before the exit.
  EXPECT_EQ (Set (u"RuntimeVolatile", &mTestGuid, BS | RT, Bytes ("v2")), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Set (u"NewVolatile", &mTestGuid, BS | RT, Bytes ("n")), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Set (u"BootOnly", &mTestGuid, NV | BS, Bytes ("b2")), EFI_INVALID_PARAMETER);
  // With attributes 0 there is no mask to refuse, so the lookup decides, and a variable without RT
  // is no longer visible. The same delete works for "Runtime" below.
  EXPECT_EQ (Set (u"BootOnly", &mTestGuid, 0, {}), EFI_NOT_FOUND);
  EXPECT_EQ (Set (u"Runtime", &mTestGuid, 0, {}), EFI_SUCCESS);

  UINT64 Max = 0, Remaining = 0, MaxVariable = 0;
  // This mask was valid during boot; after the exit a query must include RT.
  EXPECT_EQ (RuntimeQueryVariableInfo (NV | BS, &Max, &Remaining, &MaxVariable), EFI_INVALID_PARAMETER);
  EXPECT_EQ (RuntimeQueryVariableInfo (NV | BS | RT, &Max, &Remaining, &MaxVariable), EFI_SUCCESS);

  // Lock requests end with the boot services.
  EXPECT_EQ (VariableRequestLock (u"Runtime", &mTestGuid), EFI_ACCESS_DENIED);
}

}  // namespace

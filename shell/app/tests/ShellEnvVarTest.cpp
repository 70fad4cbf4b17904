// The shell variables: loading, the cache, replacing the whole set (and what a failed write
// leaves), volatility.
#include <shell/app/ShellEnvVar.h>

#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "HiiTestSupport.h"

#include <map>
#include <string>

namespace {

using hiitest::HiiMachineTest;

constexpr UINT32 kVolatile    = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNonVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;

constexpr EFI_GUID kOtherVendor = { 0x0E1D2C3B, 0x4A59, 0x6877, { 0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF1 } };

struct VALUE {
  std::u16string Text;
  UINT32         Atts;
  bool operator== (const VALUE &) const = default;
};

// The wrapped runtime services count the writes of shell variables; the first write of data
// to mFailName fails.
std::u16string           mFailName;
UINTN                    mWrites;
EFI_SET_VARIABLE         mRealSetVariable;

EFI_STATUS EFIAPI
CountingSetVariable (CHAR16 *Name, EFI_GUID *Guid, UINT32 Atts, UINTN Size, VOID *Data)
{
  if (CompareGuid (Guid, &ShellVariableGuid)) {
    mWrites++;
    if (Size > 0 && !mFailName.empty () && Name == mFailName) {
      mFailName.clear ();
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return mRealSetVariable (Name, Guid, Atts, Size, Data);
}

class ShellEnvVarTest : public HiiMachineTest {
protected:
  void SetUp () override
  {
    HiiMachineTest::SetUp ();
    mRuntime         = *gRT;
    mRealSetVariable = gRT->SetVariable;
    mRuntime.SetVariable = CountingSetVariable;
    gRT              = &mRuntime;
    mFailName.clear ();
    ShellEnvCacheInitialize ();
    // Volatile variables outlive one machine of the process: start from none.
    LIST_ENTRY List;
    InitializeListHead (&List);
    ASSERT_EQ (ShellEnvListLoad (&List), EFI_SUCCESS);
    for (LIST_ENTRY *Link = GetFirstNode (&List); !IsNull (&List, Link); Link = GetNextNode (&List, Link)) {
      mRealSetVariable (BASE_CR (Link, ShellEnvVarNode, Link)->Key, &ShellVariableGuid, 0, 0, nullptr);
    }
    ShellEnvListFree (&List);
    mWrites = 0;
  }
  void TearDown () override
  {
    ShellEnvListFree (&ShellEnvCache);
    ShellEnvCacheInitialize ();
    HiiMachineTest::TearDown ();
  }
  static void Set (const std::u16string &Name, const std::u16string &Value, UINT32 Atts,
                   const EFI_GUID *Guid = &ShellVariableGuid)
  {
    ASSERT_EQ (mRealSetVariable (const_cast<CHAR16 *> (Name.c_str ()), const_cast<EFI_GUID *> (Guid), Atts,
                                 Value.size () * 2, const_cast<CHAR16 *> (Value.c_str ())),
               EFI_SUCCESS);
  }
  // The shell variables the firmware holds.
  static std::map<std::u16string, VALUE> Firmware ()
  {
    LIST_ENTRY List;
    InitializeListHead (&List);
    EXPECT_EQ (ShellEnvListLoad (&List), EFI_SUCCESS);
    std::map<std::u16string, VALUE> Out = Nodes (&List);
    ShellEnvListFree (&List);
    return Out;
  }
  static std::map<std::u16string, VALUE> Nodes (LIST_ENTRY *List)
  {
    std::map<std::u16string, VALUE> Out;
    for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
      auto *Node     = BASE_CR (Link, ShellEnvVarNode, Link);
      Out[Node->Key] = VALUE{ Node->Val, Node->Atts & kNonVolatile };
    }
    return Out;
  }
  static std::u16string Keys (LIST_ENTRY *List)
  {
    std::u16string Out;
    for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
      Out += BASE_CR (Link, ShellEnvVarNode, Link)->Key;
      Out += u",";
    }
    return Out;
  }
  // A list to store: (name, value, attributes).
  static void Add (LIST_ENTRY *List, const std::u16string &Key, const std::u16string &Value, UINT32 Atts)
  {
    auto *Node = static_cast<ShellEnvVarNode *> (AllocateZeroPool (sizeof (ShellEnvVarNode)));
    Node->Key  = static_cast<CHAR16 *> (AllocateCopyPool ((Key.size () + 1) * 2, Key.c_str ()));
    Node->Val  = static_cast<CHAR16 *> (AllocateCopyPool ((Value.size () + 1) * 2, Value.c_str ()));
    Node->Atts = Atts;
    InsertTailList (List, &Node->Link);
  }

  EFI_RUNTIME_SERVICES mRuntime;
};

TEST_F (ShellEnvVarTest, LoadsShellVariablesOnly)
{
  EXPECT_TRUE (Firmware ().empty ());

  std::u16string LongName (80, u'n');
  std::u16string LongValue (700, u'v');   // 1,400 bytes
  Set (u"path", u".;fs0:\\efi", kVolatile);
  Set (LongName, LongValue, kNonVolatile);
  Set (u"other", u"x", kVolatile, &kOtherVendor);
  Set (u"path2", u"y", kVolatile, &kOtherVendor);
  std::map<std::u16string, VALUE> Expected = {
    { u"path", { u".;fs0:\\efi", 0 } },
    { LongName, { LongValue, EFI_VARIABLE_NON_VOLATILE } },
  };
  for (auto &Entry : Expected) {
    Entry.second.Atts |= EFI_VARIABLE_BOOTSERVICE_ACCESS;
  }
  EXPECT_EQ (Firmware (), Expected);
}

TEST_F (ShellEnvVarTest, CacheKeepsItsOrder)
{
  EXPECT_EQ (ShellEnvCacheSet (u"a", u"1", 4, kVolatile), EFI_SUCCESS);
  EXPECT_EQ (ShellEnvCacheSet (u"b", u"2", 4, kVolatile), EFI_SUCCESS);
  EXPECT_EQ (ShellEnvCacheSet (u"a", u"three", 12, kNonVolatile), EFI_SUCCESS);
  EXPECT_EQ (ShellEnvCacheSet (u"A", u"4", 4, kVolatile), EFI_SUCCESS);   // keys are case-sensitive
  EXPECT_EQ (Keys (&ShellEnvCache), u"a,b,A,");
  ASSERT_NE (ShellEnvCacheFind (u"a"), nullptr);
  EXPECT_EQ (std::u16string (ShellEnvCacheFind (u"a")->Val), u"three");
  EXPECT_EQ (ShellEnvCacheFind (u"a")->Atts, kNonVolatile);

  EXPECT_EQ (ShellEnvCacheRemove (u"b"), EFI_SUCCESS);
  EXPECT_EQ (ShellEnvCacheRemove (u"b"), EFI_NOT_FOUND);
  EXPECT_EQ (Keys (&ShellEnvCache), u"a,A,");

  EXPECT_EQ (ShellEnvCacheSet (nullptr, u"1", 4, kVolatile), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellEnvCacheSet (u"c", nullptr, 4, kVolatile), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellEnvCacheSet (u"c", u"1", 0, kVolatile), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellEnvCacheRemove (nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellEnvCacheFind (u"c"), nullptr);
}

TEST_F (ShellEnvVarTest, StoreWritesOnlyWhatChanged)
{
  Set (u"keep", u"1", kNonVolatile);
  Set (u"change", u"2", kVolatile);
  Set (u"gone", u"3", kVolatile);
  Set (u"tonv", u"4", kVolatile);
  LIST_ENTRY List;
  InitializeListHead (&List);
  Add (&List, u"keep", u"1", kNonVolatile);
  Add (&List, u"change", u"22", kVolatile);
  Add (&List, u"tonv", u"4", kNonVolatile);
  Add (&List, u"new", u"5", kVolatile);
  mWrites = 0;
  EXPECT_EQ (ShellEnvListStore (&List), EFI_SUCCESS);
  EXPECT_TRUE (IsListEmpty (&List));
  std::map<std::u16string, VALUE> Expected = {
    { u"keep", { u"1", kNonVolatile } },
    { u"change", { u"22", kVolatile } },
    { u"tonv", { u"4", kNonVolatile } },
    { u"new", { u"5", kVolatile } },
  };
  EXPECT_EQ (Firmware (), Expected);
  EXPECT_EQ (mWrites, 5u);   // change, tonv (delete and write), new, and the delete of gone

  // The same set again writes nothing.
  InitializeListHead (&List);
  Add (&List, u"keep", u"1", kNonVolatile);
  Add (&List, u"change", u"22", kVolatile);
  Add (&List, u"tonv", u"4", kNonVolatile);
  Add (&List, u"new", u"5", kVolatile);
  mWrites = 0;
  EXPECT_EQ (ShellEnvListStore (&List), EFI_SUCCESS);
  EXPECT_EQ (mWrites, 0u);
}

TEST_F (ShellEnvVarTest, FailedWriteLosesNoVariable)
{
  Set (u"a", u"1", kNonVolatile);
  Set (u"b", u"2", kVolatile);
  Set (u"c", u"3", kVolatile);
  std::map<std::u16string, VALUE> Before = Firmware ();

  // A full store: the write of "b" fails, nothing is deleted, and the call returns.
  mFailName = u"b";
  LIST_ENTRY List;
  InitializeListHead (&List);
  Add (&List, u"b", u"20", kVolatile);
  Add (&List, u"d", u"4", kVolatile);
  EXPECT_EQ (ShellEnvListStore (&List), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Firmware (), Before);

  // A change of attributes whose write fails puts the old value back.
  mFailName = u"b";
  InitializeListHead (&List);
  Add (&List, u"a", u"1", kNonVolatile);
  Add (&List, u"b", u"2", kNonVolatile);
  Add (&List, u"c", u"3", kVolatile);
  EXPECT_EQ (ShellEnvListStore (&List), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ (Firmware (), Before);

  // The environment of one command line replaces them all.
  const CHAR16 *Environment[] = { u"a=1", u"b=2=3", nullptr };
  EXPECT_EQ (ShellEnvSetFromStrings (Environment), EFI_SUCCESS);
  std::map<std::u16string, VALUE> Expected = {
    { u"a", { u"1", kVolatile } },
    { u"b", { u"2=3", kVolatile } },
  };
  EXPECT_EQ (Firmware (), Expected);

  const CHAR16 *Broken[] = { u"x=1", u"novalue", nullptr };
  EXPECT_EQ (ShellEnvSetFromStrings (Broken), EFI_INVALID_PARAMETER);
  const CHAR16 *NoName[] = { u"=1", nullptr };
  EXPECT_EQ (ShellEnvSetFromStrings (NoName), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellEnvSetFromStrings (nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (Firmware (), Expected);

  const CHAR16 *Empty[] = { nullptr };
  EXPECT_EQ (ShellEnvSetFromStrings (Empty), EFI_SUCCESS);
  EXPECT_TRUE (Firmware ().empty ());
}

TEST_F (ShellEnvVarTest, Volatility)
{
  Set (u"nv", u"1", kNonVolatile);
  Set (u"v", u"1", kVolatile);
  Set (u"nvother", u"1", kNonVolatile, &kOtherVendor);
  struct CASE {
    const char16_t *Name;
    BOOLEAN         Volatile;
  };
  for (const CASE &Case : { CASE{ u"nv", FALSE }, CASE{ u"v", TRUE }, CASE{ u"missing", TRUE },
                            CASE{ u"nvother", TRUE } }) {
    BOOLEAN Volatile = 2;
    EXPECT_EQ (ShellEnvIsVolatile (reinterpret_cast<const CHAR16 *> (Case.Name), &Volatile), EFI_SUCCESS);
    EXPECT_EQ (Volatile, Case.Volatile);
  }
}

}  // namespace

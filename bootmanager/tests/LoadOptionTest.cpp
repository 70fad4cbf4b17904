// Load options: names, the stored form written and read back, validation of variables written
// by other software, free numbers, adding and removing, and reading BootOrder's options without
// ever destroying an entry this library cannot read.
#include "BmTestSupport.h"

#include <support/PrintLib.h>
#include <support/base/MemoryAllocationLib.h>

#include <random>

using namespace bmtest;

namespace {

// Checks load options through the variable store: a test writes variables directly or through the
// library, calls the operation in question and compares status, stored bytes and order. Expected
// bytes come from LoadOptionBytes and PathFromText, so a stored option is compared whole. Refused
// variables are read back too, because a refusal that changed them would destroy another tool's
// entry. VariableWriteSpy makes chosen writes fail or shows which ones were tried. Options that
// come from MakeOption or from the library's readers are released by the test that got them.
const std::u16string kFilePath = u"PciRoot(0x0)/Pci(0x1,0x0)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,0F0E0D0C-0B0A-0908-0706-050403020100,0x800,0x1000)/\\EFI\\BOOT\\BOOTAA64.EFI";

// Type and Number count only when Valid is TRUE; the refused rows leave them out, which makes them
// zero.
struct NAME_CASE {
  const char16_t *Name;
  BOOLEAN         Valid;
  UINT32          Type;
  UINT16          Number;
};

TEST (BmLoadOptionNames, OnlyPrefixAndFourUpperCaseHexDigits)
{
  const NAME_CASE Cases[] = {
    { u"Boot000A", TRUE, LoadOptionTypeBoot, 0x000A },
    { u"Driver0000", TRUE, LoadOptionTypeDriver, 0 },
    { u"SysPrepFFFF", TRUE, LoadOptionTypeSysPrep, 0xFFFF },
    { u"PlatformRecovery0001", TRUE, LoadOptionTypePlatformRecovery, 1 },
    { u"Boot000a", FALSE },    // lower-case digit
    { u"Boot00A", FALSE },     // three digits
    { u"Boot0000A", FALSE },   // five digits
    { u"BootXYZW", FALSE },
    { u"Boot", FALSE },
    { u"boot0001", FALSE },
    { u"BootOrder", FALSE },
    { u"Key0001", FALSE },
  };
  for (const NAME_CASE &Case : Cases) {
    // Start values that no row expects, so a call that returns TRUE without setting its outputs
    // fails the comparison.
    UINT32 Type   = 99;
    UINT16 Number = 0x5555;
    EXPECT_EQ (BmSplitLoadOptionName ((const CHAR16 *)Case.Name, &Type, &Number), Case.Valid)
        << std::string (Case.Name, Case.Name + std::char_traits<char16_t>::length (Case.Name));
    if (Case.Valid) {
      EXPECT_EQ (Type, Case.Type);
      EXPECT_EQ (Number, Case.Number);
    }
  }
  EXPECT_FALSE (BmSplitLoadOptionName (nullptr, nullptr, nullptr));
}

TEST_F (BmMachineTest, WrittenOptionReadsBackByteForByte)
{
  // No data, a single byte and an odd number of bytes: the optional data has no length field of
  // its own and is whatever follows the path list, so its size must come from the variable's size.
  for (const BYTES &Data : { BYTES {}, BYTES { 0x5A }, BYTES { 1, 2, 3, 4, 5, 6, 7, 8, 9 } }) {
    BmLoadOptionRecord Option = MakeOption (10, u"Disk", kFilePath, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN, Data);
    ASSERT_EQ (BmWriteLoadOptionVariable (&Option), EFI_SUCCESS);
    BYTES Stored;
    UINT32 Attributes = 0;
    // Number 10 is written as 000A: four digits, upper-case hexadecimal.
    ASSERT_TRUE (GetVariable (u"Boot000A", &Stored, &Attributes));
    EXPECT_EQ (Attributes, kNvBsRt);
    EXPECT_EQ (Stored, LoadOptionBytes (LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN, u"Disk", PathFromText (kFilePath), Data));

    BmLoadOptionRecord Parsed;
    ASSERT_EQ (BmParseLoadOptionVariable (u"Boot000A", &gEfiGlobalVariableGuid, &Parsed), EFI_SUCCESS);
    EXPECT_EQ (Parsed.OptionNumber, 10u);
    EXPECT_EQ (Parsed.OptionType, (UINT32)LoadOptionTypeBoot);
    EXPECT_EQ (Parsed.OptionalDataSize, Data.size ());
    // Without optional data the pointer must be null, not an allocation of size zero.
    EXPECT_EQ (Parsed.OptionalData == nullptr, Data.empty ());
    // The lookup compares the written and the parsed option in one call; 0 is the index of the
    // match in this array of one.
    EXPECT_EQ (BmLookupLoadOption (&Option, &Parsed, 1), 0);
    BmReleaseLoadOption (&Parsed);
    BmReleaseLoadOption (&Option);
  }
}

TEST_F (BmMachineTest, PlatformRecoveryOptionIsVolatile)
{
  BmLoadOptionRecord Option = MakeOption (1, u"Recovery", kFilePath);
  // Set after MakeOption, whose arguments here carry no type. The type selects both the name
  // prefix and the attributes of the variable.
  Option.OptionType = LoadOptionTypePlatformRecovery;
  ASSERT_EQ (BmWriteLoadOptionVariable (&Option), EFI_SUCCESS);
  UINT32 Attributes = 0;
  ASSERT_TRUE (GetVariable (u"PlatformRecovery0001", nullptr, &Attributes));
  // An exact comparison, so an added non-volatile bit would fail it.
  EXPECT_EQ (Attributes, (UINT32)(EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS));
  BmReleaseLoadOption (&Option);
}

// DataSize is compared only for the rows that parse; What names the row in a failure message.
struct PARSE_CASE {
  const char *What;
  BYTES       Bytes;
  EFI_STATUS  Expected;
  UINT32      DataSize;
};

// Overwrites FilePathListLength, the two bytes after the four of Attributes, and leaves the rest
// alone, so the length no longer fits the data. Bytes must hold at least 6 bytes; it is passed by
// value, so the caller's copy stays intact.
BYTES
WithLength (BYTES Bytes, UINT16 Length)
{
  memcpy (Bytes.data () + 4, &Length, 2);
  return Bytes;
}

TEST_F (BmMachineTest, MalformedVariablesAreRefused)
{
  const BYTES Path    = PathFromText (kFilePath);
  const BYTES Valid   = LoadOptionBytes (1, u"Disk", Path);
  BYTES NoEnd         = Path;
  NoEnd[NoEnd.size () - 3] = 0x01;   // the end node becomes an end-of-instance node
  BYTES ZeroNode      = Path;
  // Bytes 2 and 3 are the length of the first node. A walk that steps by this length would stay on
  // the same node for ever, so the parser has to refuse it.
  ZeroNode[2] = 0;
  ZeroNode[3] = 0;
  // Attributes 1, a list length of 4, then "AB" running to the end of the variable: the search for
  // the NUL must stop at the variable's size.
  BYTES NoNul         = { 1, 0, 0, 0, 4, 0, 'A', 0, 'B', 0 };
  // The two lengths next to the true one test the borders. Valid has no optional data and so ends
  // with its path list: one more byte reaches past the variable, one less cuts into the end node.
  const PARSE_CASE Cases[] = {
    { "valid", Valid, EFI_SUCCESS, 0 },
    { "one byte of optional data", LoadOptionBytes (1, u"Disk", Path, { 7 }), EFI_SUCCESS, 1 },
    { "second path in the list", LoadOptionBytes (1, u"Disk", [&] { BYTES Two = Path; Two.insert (Two.end (), Path.begin (), Path.end ()); return Two; } ()), EFI_SUCCESS, 0 },
    { "exactly 6 bytes", BYTES { 1, 0, 0, 0, 4, 0 }, EFI_INVALID_PARAMETER, 0 },
    { "fewer than 6 bytes", BYTES { 1, 0, 0 }, EFI_INVALID_PARAMETER, 0 },
    { "FilePathListLength 0", WithLength (Valid, 0), EFI_INVALID_PARAMETER, 0 },
    { "no NUL in the description", NoNul, EFI_INVALID_PARAMETER, 0 },
    { "half a NUL at the end", BYTES { 1, 0, 0, 0, 4, 0, 'A', 0, 0 }, EFI_INVALID_PARAMETER, 0 },
    { "path list longer than the variable", WithLength (Valid, (UINT16)(Path.size () + 1)), EFI_INVALID_PARAMETER, 0 },
    { "path list length 0xFFFF", WithLength (Valid, 0xFFFF), EFI_INVALID_PARAMETER, 0 },
    { "no end node within the list", LoadOptionBytes (1, u"Disk", NoEnd), EFI_INVALID_PARAMETER, 0 },
    { "node of length 0", LoadOptionBytes (1, u"Disk", ZeroNode), EFI_INVALID_PARAMETER, 0 },
    { "list shorter than its nodes", WithLength (Valid, (UINT16)(Path.size () - 1)), EFI_INVALID_PARAMETER, 0 },
  };
  for (const PARSE_CASE &Case : Cases) {
    SCOPED_TRACE (Case.What);
    PutVariable (u"Boot0001", Case.Bytes);
    BmLoadOptionRecord Option;
    EFI_STATUS Status = BmParseLoadOptionVariable (u"Boot0001", &gEfiGlobalVariableGuid, &Option);
    EXPECT_EQ (Status, Case.Expected);
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ (Option.OptionalDataSize, Case.DataSize);
      EXPECT_EQ (PathBytes (Option.FilePath), Path);   // the first path only
      BmReleaseLoadOption (&Option);
    }
    // Parsing must leave the variable as it is, whether it was accepted or refused.
    BYTES After;
    ASSERT_TRUE (GetVariable (u"Boot0001", &After));
    EXPECT_EQ (After, Case.Bytes);
  }
  BmLoadOptionRecord Option;
  // A missing variable and a malformed name give different statuses: Boot0002 is a proper name
  // with nothing stored, Boot000a has a lower-case digit.
  EXPECT_EQ (BmParseLoadOptionVariable (u"Boot0002", &gEfiGlobalVariableGuid, &Option), EFI_NOT_FOUND);
  EXPECT_EQ (BmParseLoadOptionVariable (u"Boot000a", &gEfiGlobalVariableGuid, &Option), EFI_INVALID_PARAMETER);
}

struct FREE_NUMBER_CASE {
  const char          *What;
  std::vector<UINT16>  Order;
  int                  BootNext;   // -1: none
  std::vector<UINT16>  OtherOptions;   // Boot#### present outside BootOrder
  UINT16               Expected;
};

TEST_F (BmMachineTest, FreeNumberSkipsTheOrderBootNextAndExistingOptions)
{
  // The lowest free number wins, so { 1, 2 } gives 0 and not 3. With { 0, 1, 2 } in the order and
  // BootNext 3, the first number that nothing claims is 4.
  const FREE_NUMBER_CASE Cases[] = {
    { "{0,1,2}", { 0, 1, 2 }, -1, {}, 3 },
    { "{0,1,2} with BootNext 3", { 0, 1, 2 }, 3, {}, 4 },
    { "{1,2}", { 1, 2 }, -1, {}, 0 },
    { "no order", {}, -1, {}, 0 },
    { "BootNext 0 without order", {}, 0, {}, 1 },
    // Another tool's Boot0003 outside BootOrder is never taken over.
    { "{0,1,2} and a Boot0003", { 0, 1, 2 }, -1, { 3 }, 4 },
  };
  for (const FREE_NUMBER_CASE &Case : Cases) {
    SCOPED_TRACE (Case.What);
    // Each row needs an empty variable store, or the orders and options of the row before would
    // still occupy numbers.
    StopMachine ();
    StartMachine ();
    if (!Case.Order.empty ()) {
      PutOrder (u"BootOrder", Case.Order);
    }
    if (Case.BootNext >= 0) {
      PutVariable (u"BootNext", { (UINT8)Case.BootNext, 0 });
    }
    for (UINT16 Number : Case.OtherOptions) {
      CHAR16 Name[16];
      UnicodeFormatPrint (Name, sizeof Name, u"Boot%04x", (UINT32)Number);
      PutVariable (Name, LoadOptionBytes (1, u"Other", PathFromText (kFilePath)));
    }
    UINT16 Free = 0xFFFF;
    EXPECT_EQ (BmPickFreeOptionNumber (LoadOptionTypeBoot, &Free), EFI_SUCCESS);
    EXPECT_EQ (Free, Case.Expected);
  }
  // DriverOrder is its own list; BootNext does not count for drivers.
  PutOrder (u"DriverOrder", { 0 });
  UINT16 Free = 0xFFFF;
  // The store still holds BootOrder { 0, 1, 2 } and Boot0003 from the last row. The answer 1 shows
  // that only the driver's own 0 was skipped.
  EXPECT_EQ (BmPickFreeOptionNumber (LoadOptionTypeDriver, &Free), EFI_SUCCESS);
  EXPECT_EQ (Free, 1);
}

TEST_F (BmMachineTest, StoreAppendsAndRemoveTakesItOut)
{
  // With no number given, storing picks a free one and puts it into the record, which the checks
  // below read back.
  BmLoadOptionRecord First  = MakeOption (BmOptionNumberNone, u"First", kFilePath);
  BmLoadOptionRecord Second = MakeOption (BmOptionNumberNone, u"Second", kFilePath);
  ASSERT_EQ (BmStoreNewLoadOption (&First), EFI_SUCCESS);
  ASSERT_EQ (BmStoreNewLoadOption (&Second), EFI_SUCCESS);
  EXPECT_EQ (First.OptionNumber, 0u);
  EXPECT_EQ (Second.OptionNumber, 1u);
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 0, 1 }));

  {
    // Storing the same option again must be noticed before the first write: the spy's list stays
    // empty, so neither the order nor a second copy is written.
    VariableWriteSpy Spy;
    EXPECT_EQ (BmStoreNewLoadOption (&First), EFI_ALREADY_STARTED);
    EXPECT_TRUE (Spy.Writes ().empty ());
  }
  EXPECT_EQ (BmRemoveLoadOption (0, LoadOptionTypeBoot), EFI_SUCCESS);
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 1 }));
  EXPECT_FALSE (HasVariable (u"Boot0000"));
  EXPECT_EQ (BmRemoveLoadOption (1, LoadOptionTypeBoot), EFI_SUCCESS);
  EXPECT_FALSE (HasVariable (u"BootOrder"));   // the only entry gone: the order is deleted
  EXPECT_EQ (BmRemoveLoadOption (1, LoadOptionTypeBoot), EFI_NOT_FOUND);
  // One past the largest number that four hexadecimal digits can hold.
  EXPECT_EQ (BmRemoveLoadOption (0x10000, LoadOptionTypeBoot), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BmRemoveLoadOption (0, LoadOptionTypeMax), EFI_INVALID_PARAMETER);

  // A recovery option cannot be added this way, even though BmWriteLoadOptionVariable accepts one
  // that has a number.
  BmLoadOptionRecord Recovery = MakeOption (BmOptionNumberNone, u"R", kFilePath);
  Recovery.OptionType = LoadOptionTypePlatformRecovery;
  EXPECT_EQ (BmStoreNewLoadOption (&Recovery), EFI_INVALID_PARAMETER);
  BmReleaseLoadOption (&Recovery);
  BmReleaseLoadOption (&First);
  BmReleaseLoadOption (&Second);
}

TEST_F (BmMachineTest, FailedOptionWriteUndoesTheOrder)
{
  PutOrder (u"BootOrder", { 4 });
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"X", kFilePath);
  {
    VariableWriteSpy Spy;
    // The free number is 0, so Boot0000 is the variable whose write fails. By then the order
    // already has the new entry, and it must go back to { 4 }, or it would name an option that
    // does not exist.
    Spy.FailWritesOf (u"Boot0000", EFI_OUT_OF_RESOURCES);
    EXPECT_EQ (BmStoreNewLoadOption (&Option), EFI_OUT_OF_RESOURCES);
  }
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 4 }));
  EXPECT_FALSE (HasVariable (u"Boot0000"));

  // A failed order write leaves the option unwritten.
  BmLoadOptionRecord Other = MakeOption (BmOptionNumberNone, u"Y", kFilePath);
  {
    VariableWriteSpy Spy;
    Spy.FailWritesOf (u"BootOrder", EFI_WRITE_PROTECTED);
    EXPECT_EQ (BmStoreNewLoadOption (&Other), EFI_WRITE_PROTECTED);
    // The spy lists the failed attempt too. BootOrder alone in the list proves that the order is
    // written first and that Boot0000 was not even tried.
    EXPECT_EQ (Spy.Writes (), (std::vector<std::u16string> { u"BootOrder" }));
  }
  EXPECT_FALSE (HasVariable (u"Boot0000"));
  BmReleaseLoadOption (&Option);
  BmReleaseLoadOption (&Other);
}

TEST_F (BmMachineTest, LoadBootOptionsDropsMissingAndKeepsMalformed)
{
  const BYTES Path      = PathFromText (kFilePath);
  // Readable up to its list length, which claims 65535 bytes, far more than the variable has.
  const BYTES Malformed = WithLength (LoadOptionBytes (1, u"Other tool", Path), 0xFFFF);
  PutVariable (u"Boot0001", LoadOptionBytes (1, u"One", Path));
  PutVariable (u"Boot0003", Malformed);
  // Attributes 0 means the option is not active; it is loaded all the same.
  PutVariable (u"Boot0004", LoadOptionBytes (0, u"Four", Path, { 1, 2 }));
  PutOrder (u"BootOrder", { 4, 2, 3, 1 });

  UINTN Count = 0;
  BmLoadOptionRecord *Options = BmLoadBootOptions (&Count);
  // Four entries in the order, two results: 2 is missing and 3 cannot be parsed. The remaining
  // options keep the order's sequence, 4 before 1. The assertion stops the test before the array
  // is indexed.
  ASSERT_EQ (Count, 2u);
  EXPECT_EQ (Options[0].OptionNumber, 4u);
  EXPECT_EQ (std::u16string ((const char16_t *)Options[0].Description), u"Four");
  EXPECT_EQ (Options[1].OptionNumber, 1u);
  BmReleaseLoadOptions (Options, Count);

  // Boot0002 does not exist: it leaves the order. Boot0003 cannot be read: it stays, untouched.
  EXPECT_EQ (GetOrder (u"BootOrder"), (std::vector<UINT16> { 4, 3, 1 }));
  BYTES After;
  ASSERT_TRUE (GetVariable (u"Boot0003", &After));
  EXPECT_EQ (After, Malformed);
  EXPECT_EQ (BmReleaseLoadOptions (nullptr, 0), EFI_NOT_FOUND);
  EXPECT_EQ (BmReleaseLoadOption (nullptr), EFI_NOT_FOUND);
}

TEST_F (BmMachineTest, LookupComparesAttributesButNotTheNumber)
{
  BmLoadOptionRecord Array[2] = { MakeOption (5, u"A", kFilePath), MakeOption (6, u"B", kFilePath, 1, { 9 }) };
  // Number 77 against 6, with all else equal to the second element: the result is its index, 1.
  BmLoadOptionRecord Key      = MakeOption (77, u"B", kFilePath, 1, { 9 });
  EXPECT_EQ (BmLookupLoadOption (&Key, Array, 2), 1);
  Key.Attributes = 0;
  EXPECT_EQ (BmLookupLoadOption (&Key, Array, 2), -1);
  // Attributes go back to 1, so that the changed data byte is the only difference left in the next
  // lookup.
  Key.Attributes = 1;
  Key.OptionalData[0] = 8;
  EXPECT_EQ (BmLookupLoadOption (&Key, Array, 2), -1);
  BmReleaseLoadOption (&Key);
  BmReleaseLoadOption (&Array[0]);
  BmReleaseLoadOption (&Array[1]);
}

TEST_F (BmMachineTest, InitRefusesMismatchedArguments)
{
  BmLoadOptionRecord Option;
  const BYTES Path = PathFromText (kFilePath);
  const UINT8 Data = 1;
  // Each call has one wrong argument: no description, no path, data with size 0, a size without
  // data, and a type that is refused. Data and size must be given together or not at all.
  EXPECT_EQ (BmInitLoadOption (&Option, 1, LoadOptionTypeBoot, 1, nullptr, AsPath (Path), nullptr, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BmInitLoadOption (&Option, 1, LoadOptionTypeBoot, 1, u"X", nullptr, nullptr, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BmInitLoadOption (&Option, 1, LoadOptionTypeBoot, 1, u"X", AsPath (Path), &Data, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BmInitLoadOption (&Option, 1, LoadOptionTypeBoot, 1, u"X", AsPath (Path), nullptr, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BmInitLoadOption (&Option, 1, 4, 1, u"X", AsPath (Path), nullptr, 0), EFI_INVALID_PARAMETER);
  ASSERT_EQ (BmInitLoadOption (&Option, BmOptionNumberNone, LoadOptionTypeBoot, 1, u"X", AsPath (Path), nullptr, 0),
             EFI_SUCCESS);
  // An option may exist without a number, but the variable's name is made from the number, so
  // writing has to wait until one is assigned.
  EXPECT_EQ (BmWriteLoadOptionVariable (&Option), EFI_INVALID_PARAMETER);   // no number yet
  BmReleaseLoadOption (&Option);
}

// Random, truncated and overlong variables from outside: nothing crashes, nothing that cannot be
// read is rewritten, and an order variable of odd size is left as it is.
TEST_F (BmMachineTest, RandomVariablesNeverCrashOrGetOverwritten)
{
  // A fixed seed gives the same inputs on each run, so the round in a failure message can be
  // repeated.
  std::mt19937 Random (1234);
  const BYTES  Path  = PathFromText (kFilePath);
  const BYTES  Valid = LoadOptionBytes (1, u"Valid", Path, { 1, 2, 3 });
  for (int Round = 0; Round < 200; Round++) {
    BYTES Bytes;
    switch (Round % 4) {
      case 0:   // random bytes
        // 1 to 64 bytes. Zero is left out because setting a variable with no data deletes it.
        Bytes.resize (1 + Random () % 64);
        for (UINT8 &Byte : Bytes) {
          Byte = (UINT8)Random ();
        }
        break;
      case 1:   // a valid option cut short
        // Keeps between 1 byte and all but the last one, so the copy is never empty and never
        // whole.
        Bytes.assign (Valid.begin (), Valid.begin () + 1 + Random () % (Valid.size () - 1));
        break;
      // Rounds 2 and 3 of each four land here, so 100 of the 200 rounds change a byte. The new
      // value may equal the old one, or alter only the description, and the option can stay
      // readable.
      default:   // a valid option with one byte changed
        Bytes = Valid;
        Bytes[Random () % Bytes.size ()] = (UINT8)Random ();
        break;
    }
    PutVariable (u"Boot0007", Bytes);
    // Written anew each round, since the refresh below may have added entries to the order.
    PutOrder (u"BootOrder", { 7 });
    UINTN Count = 0;
    BmLoadOptionRecord *Options = BmLoadBootOptions (&Count);
    if (Options != nullptr) {
      BmReleaseLoadOptions (Options, Count);
    }
    BmRefreshBootOptions ();
    BmLoadOptionRecord Parsed;
    // Whether the bytes are readable is not known beforehand, so the parser decides. Only for a
    // refused variable must the load and the refresh have left the bytes as written, with 7 still
    // first in the order.
    if (BmParseLoadOptionVariable (u"Boot0007", &gEfiGlobalVariableGuid, &Parsed) == EFI_SUCCESS) {
      BmReleaseLoadOption (&Parsed);
    } else {
      BYTES After;
      ASSERT_TRUE (GetVariable (u"Boot0007", &After)) << "round " << Round;
      EXPECT_EQ (After, Bytes) << "round " << Round;
      std::vector<UINT16> Order = GetOrder (u"BootOrder");
      ASSERT_FALSE (Order.empty ()) << "round " << Round;
      EXPECT_EQ (Order[0], 7) << "round " << Round;   // the refresh may only add after it
    }
  }

  // Three bytes are not a whole number of 16-bit entries. Count starts at 7 so that the reset to 0
  // shows.
  PutVariable (u"BootOrder", { 1, 0, 2 });
  UINTN Count = 7;
  EXPECT_EQ (BmLoadBootOptions (&Count), nullptr);
  EXPECT_EQ (Count, 0u);
  BmLoadOptionRecord Option = MakeOption (BmOptionNumberNone, u"New", kFilePath);
  // The exact status is left open; what counts is that storing fails and does not replace the odd
  // order with one of its own.
  EXPECT_NE (BmStoreNewLoadOption (&Option), EFI_SUCCESS);
  BYTES After;
  ASSERT_TRUE (GetVariable (u"BootOrder", &After));
  EXPECT_EQ (After, (BYTES { 1, 0, 2 }));
  BmReleaseLoadOption (&Option);
}

}  // namespace

// Fuzz target: arbitrary text as a typed command line (each input byte one character, up to the
// first NUL), split into arguments both ways, then parsed against an option table of every kind,
// queried, and each argument converted as a number. Checks: a split gives Argc strings, a parse
// either succeeds with every positional argument reachable or names the offending argument.
#include "../../../../support/devicepath/tests/fuzz/FuzzBootServices.h"

#include <Protocol/UnicodeCollation.h>
#include <shell/app/ShellArguments.h>
#include <shell/lib/ShellLib.h>
#include <support/base/MemoryAllocationLib.h>

#include <vector>

using namespace devpath_fuzz;

// Runs one input through the shell's argument splitter, number converters and option parser, and
// checks that status and outputs agree. LLVMFuzzerInitialize has to run before any input: it
// installs the boot services and then points LocateProtocol at a collation with only StriColl
// filled in. Each input is split twice, with quotes stripped and with quotes kept. Only a
// successful split with stripped quotes goes on to the parser, once for each value of the Numbers
// flag.
const CHAR8 *const gEfiCallerBaseName = "ShellCommandLineFuzz";

namespace {

// Folds only a to z, by subtracting 32: u'b' (98) becomes u'B' (66). Input bytes above 0x7F stay
// as they are.
CHAR16
Fold (CHAR16 Character)
{
  return Character >= u'a' && Character <= u'z' ? Character - (u'a' - u'A') : Character;
}

// Testing First alone for the end is enough: when Second ends earlier, its 0 differs from the
// character in First and the loop stops. "-a" against "-A" gives 0, "-p" against "-pos" gives 0 -
// u'O' = -79.
INTN EFIAPI
FuzzStriColl (EFI_UNICODE_COLLATION_PROTOCOL *, CHAR16 *First, CHAR16 *Second)
{
  while (*First != 0 && Fold (*First) == Fold (*Second)) {
    First++;
    Second++;
  }
  return (INTN)Fold (*First) - (INTN)Fold (*Second);
}

EFI_UNICODE_COLLATION_PROTOCOL mCollation;

// The GUID is not looked at, so a lookup of any protocol gets the collation.
EFI_STATUS EFIAPI
FuzzLocateProtocol (EFI_GUID *Protocol, VOID *, VOID **Interface)
{
  *Interface = &mCollation;
  return EFI_SUCCESS;
}

// The row with the null name ends the table, and the query loop below stops on it. "-p" is also
// the start of "-pos", so the prefixed kind meets a longer name.
constexpr ShellOptionItem kTable[] = {
  { u"-a", ShellOptionFlag },       { u"-v", ShellOptionValue },      { u"-pos", ShellOptionPositional },
  { u"-p", ShellOptionPrefixed },   { u"-two", ShellOptionTwoValues }, { u"-m", ShellOptionMultiValue },
  { u"-tz", ShellOptionTimeValue }, { nullptr, ShellOptionFlag },
};

}  // namespace

extern "C" int
LLVMFuzzerInitialize (int *, char ***)
{
  FuzzInstallBootServices ();
  mCollation.StriColl = FuzzStriColl;
  gBS->LocateProtocol = FuzzLocateProtocol;
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  std::vector<CHAR16> Text;
  for (size_t Index = 0; Index < Size && Data[Index] != 0; Index++) {
    Text.push_back (Data[Index]);
  }
  Text.push_back (0);
  // Asks for a block that ends right at the terminator, so that a memory checker can notice a read
  // past it.
  Text.shrink_to_fit ();

  for (BOOLEAN StripQuotes : { TRUE, FALSE }) {
    CHAR16 **Argv = nullptr;
    UINTN    Argc = 0;
    EFI_STATUS Status = ShellSplitArguments (Text.data (), StripQuotes, &Argv, &Argc);
    FUZZ_CHECK (Status == EFI_SUCCESS || Status == EFI_INVALID_PARAMETER);
    // Holds for a failed split as well: no arguments goes with no array.
    FUZZ_CHECK ((Argc == 0) == (Argv == nullptr));
    for (UINTN Index = 0; Index < Argc; Index++) {
      FUZZ_CHECK (Argv[Index] != nullptr);
      UINT64 Value;
      // The results are dropped. The calls only have to survive arbitrary text, with and without a
      // place for the value.
      ShellLibStringToUint64 (Argv[Index], &Value, FALSE, FALSE);
      ShellLibStringToUint64 (Argv[Index], nullptr, TRUE, TRUE);
      ShellLibStringToUintn (Argv[Index]);
    }
    if (Status == EFI_SUCCESS && StripQuotes) {
      for (BOOLEAN Numbers : { FALSE, TRUE }) {
        ShellOptionPackage *Package = nullptr;
        CHAR16             *Problem = nullptr;
        // Reuses Status, but the test for a good split was made before this loop, so a failed
        // first parse does not skip the second.
        Status = ShellLibParseArgs (kTable, &Package, &Problem, Argv, Argc, Numbers);
        if (Status == EFI_SUCCESS) {
          FUZZ_CHECK (Package != nullptr && Problem == nullptr);
          UINTN Count = ShellLibGetPositionalCount (Package);
          for (UINTN Position = 0; Position < Count; Position++) {
            FUZZ_CHECK (ShellLibGetPositional (Package, Position) != nullptr);
          }
          for (const ShellOptionItem *Row = kTable; Row->Name != nullptr; Row++) {
            ShellLibGetOptionFlag (Package, Row->Name);
            ShellLibGetOptionValue (Package, Row->Name);
          }
        } else {
          FUZZ_CHECK (Status == EFI_VOLUME_CORRUPTED && Package == nullptr && Problem != nullptr);
        }
        FreePool (Problem);
        ShellLibFreeOptionPackage (Package);
      }
    }
    // Nothing else here disposes of Argv, so this has to come after the last use of the arguments.
    EFI_SHELL_PARAMETERS_PROTOCOL Record = { Argv, Argc, nullptr, nullptr, nullptr };
    CHAR16 **SavedArgv = nullptr;
    UINTN    SavedArgc = 0;
    ShellRestoreArguments (&Record, &SavedArgv, &SavedArgc);
  }
  return 0;
}

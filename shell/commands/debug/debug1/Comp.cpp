// The comp command: compare two files byte by byte and show where they differ.
#include "shell/commands/debug/debug1/Debug1Commands.h"

#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>

namespace {

constexpr ShellOptionItem mCompOptions[] = {
  { u"-n", ShellOptionValue }, { u"-s", ShellOptionValue }, { nullptr, ShellOptionFlag },
};
constexpr const CHAR16 *mName = u"comp";

enum COMP_STATE : UINT32 {
  CompInStep,
  CompCollecting,
  CompSkipping,
};

constexpr UINTN kReadSize = 64 * 1024;

struct COMP_SIDE {
  const CHAR16      *Name;
  SHELL_FILE_HANDLE  File;
  UINT8             *Block;
  UINTN              Fill;
  UINT8             *Read;       // the file's bytes, read a large piece at a time
  UINTN              ReadFill;
  UINTN              ReadNext;
  BOOLEAN            ReadEnded;  // at the end, or a read failed
};

// The file's next byte; FALSE at its end or after a failed read.
BOOLEAN
ReadByte (COMP_SIDE &Side, UINT8 *Byte)
{
  if (Side.ReadNext == Side.ReadFill) {
    if (Side.ReadEnded) {
      return FALSE;
    }
    UINTN Size = kReadSize;
    if (EFI_ERROR (ShellLibReadFile (Side.File, &Size, Side.Read)) || Size == 0) {
      Side.ReadEnded = TRUE;
      return FALSE;
    }
    Side.ReadFill = Size;
    Side.ReadNext = 0;
  }
  *Byte = Side.Read[Side.ReadNext++];
  return TRUE;
}

// Drops the first Count bytes of the block, zeroing the freed tail.
VOID
DropFront (COMP_SIDE &Side, UINTN Count, UINTN BlockSize)
{
  Count = Count < Side.Fill ? Count : Side.Fill;
  CopyMem (Side.Block, Side.Block + Count, BlockSize - Count);
  SetMem (Side.Block + BlockSize - Count, Count, 0);
  Side.Fill -= Count;
}

// A value of -n or -s: a number of at least 1 (Limit: "all" too); FALSE after the message.
BOOLEAN
ReadCount (const ShellOptionPackage *Package, const CHAR16 *Flag, BOOLEAN AllowAll, UINT64 *Value)
{
  if (!ShellLibGetOptionFlag (Package, Flag)) {
    return TRUE;
  }
  const CHAR16 *Text = ShellLibGetOptionValue (Package, Flag);
  if (Text == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_NO_VALUE, Debug1HiiHandle, mName, Flag);
    return FALSE;
  }
  if (AllowAll && gShellCmdUnicodeCollation->StriColl (gShellCmdUnicodeCollation, const_cast<CHAR16 *> (Text),
                                                       const_cast<CHAR16 *> (u"all")) == 0) {
    *Value = MAX_UINT64;
    return TRUE;
  }
  UINT64 Number = 0;
  if (EFI_ERROR (ShellLibStringToUint64 (Text, &Number, FALSE, FALSE)) || Number == 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_PARAM_INV, Debug1HiiHandle, mName, Text, Flag);
    return FALSE;
  }
  *Value = Number;
  return TRUE;
}

// Opens one operand for reading; FALSE after its message.
BOOLEAN
OpenOperand (const CHAR16 *Operand, COMP_SIDE &Side)
{
  CHAR16 *Path = ShellLibFindFileOnPath (Operand);
  if (Path == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_NF, Debug1HiiHandle, mName, Operand);
    return FALSE;
  }
  if (EFI_ERROR (ShellLibOpenFileByName (Path, &Side.File, EFI_FILE_MODE_READ, 0))) {
    Side.File = NULL;
    FreePool (Path);
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_FILE_OPEN_FAIL, Debug1HiiHandle, mName, Operand);
    return FALSE;
  }
  Side.Name = Path;
  return TRUE;
}

VOID
CloseSide (COMP_SIDE &Side)
{
  if (Side.File != NULL) {
    ShellLibCloseFile (&Side.File);
  }
  if (Side.Name != NULL) {
    FreePool (const_cast<CHAR16 *> (Side.Name));
  }
  if (Side.Block != NULL) {
    FreePool (Side.Block);
  }
  if (Side.Read != NULL) {
    FreePool (Side.Read);
  }
}

// The next index from Start, below Limit, where the blocks agree (Equal) or differ; Limit if none.
UINTN
FindIndex (const COMP_SIDE &One, const COMP_SIDE &Two, UINTN Start, UINTN Limit, BOOLEAN Equal)
{
  for (UINTN Index = Start; Index < Limit; Index++) {
    if ((One.Block[Index] == Two.Block[Index]) == Equal) {
      return Index;
    }
  }
  return Limit;
}

SHELL_STATUS
Compare (COMP_SIDE &One, COMP_SIDE &Two, UINT64 Limit, UINTN BlockSize)
{
  COMP_STATE State       = CompInStep;
  UINT64     Position    = 0;
  UINT64     Start       = 0;
  UINT64     Differences = 0;
  while (Differences < Limit) {
    if (State == CompInStep) {
      // In step: the bytes both sides hold already are passed over while they agree.
      UINTN Same      = 0;
      UINTN Available = One.ReadFill - One.ReadNext;
      if (Two.ReadFill - Two.ReadNext < Available) {
        Available = Two.ReadFill - Two.ReadNext;
      }
      const UINT8 *Left  = One.Read + One.ReadNext;
      const UINT8 *Right = Two.Read + Two.ReadNext;
      while (Same < Available && Left[Same] == Right[Same]) {
        Same++;
      }
      One.ReadNext += Same;
      Two.ReadNext += Same;
      Position     += Same;
    }
    UINT8   Byte1 = 0;
    UINT8   Byte2 = 0;
    BOOLEAN Got1  = ReadByte (One, &Byte1);
    BOOLEAN Got2  = ReadByte (Two, &Byte2);
    Position++;
    if (!Got1 && !Got2 && One.Fill == 0 && Two.Fill == 0) {
      break;
    }
    if (State == CompSkipping) {
      if (!Got1 || !Got2) {
        break;
      }
      if (Byte1 == Byte2) {
        State = CompInStep;
      }
    } else if (State == CompInStep && Got1 && Got2 && Byte1 == Byte2) {
      // in step
    } else {
      if (State == CompInStep) {
        Start = Position;
        State = CompCollecting;
      }
      if (Got1 && One.Fill < BlockSize) {
        One.Block[One.Fill++] = Byte1;
      }
      if (Got2 && Two.Fill < BlockSize) {
        Two.Block[Two.Fill++] = Byte2;
      }
    }
    if (One.Fill < BlockSize && Two.Fill < BlockSize && (Got1 || Got2)) {
      continue;
    }

    Differences++;
    ShellLibPrintHii (-1, -1, NULL, STR_COMP_DIFFERENCE_POINT, Debug1HiiHandle, (UINT32)Differences);
    CompPrintBlock (One.Name, u"File1", One.Block, One.Fill, Start, BlockSize);
    CompPrintBlock (Two.Name, u"File2", Two.Block, Two.Fill, Start, BlockSize);
    if (One.Fill == 0 || Two.Fill == 0) {
      break;
    }

    UINTN Shorter = One.Fill < Two.Fill ? One.Fill : Two.Fill;
    UINTN Longer  = One.Fill < Two.Fill ? Two.Fill : One.Fill;
    UINTN Agree   = FindIndex (One, Two, 1, Shorter, TRUE);
    if (Agree == Shorter) {
      DropFront (One, Shorter, BlockSize);
      DropFront (Two, Shorter, BlockSize);
      State = CompSkipping;
      continue;
    }
    UINTN Differ = FindIndex (One, Two, Agree, Longer, FALSE);
    if (Differ < Longer) {
      Start += Differ;
      DropFront (One, Differ, BlockSize);
      DropFront (Two, Differ, BlockSize);
      State = CompCollecting;
    } else {
      DropFront (One, BlockSize, BlockSize);
      DropFront (Two, BlockSize, BlockSize);
      State = CompInStep;
    }
  }
  if (Differences != 0) {
    ShellLibPrintHii (-1, -1, NULL, STR_COMP_FOOTER_FAIL, Debug1HiiHandle);
    return SHELL_NOT_EQUAL;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_COMP_FOOTER_PASS, Debug1HiiHandle);
  return SHELL_SUCCESS;
}

SHELL_STATUS
RunComp (const ShellOptionPackage *Package)
{
  UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count > 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_MANY, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count < 3) {
    ShellLibPrintHii (-1, -1, NULL, STR_GEN_TOO_FEW, Debug1HiiHandle, mName);
    return SHELL_INVALID_PARAMETER;
  }
  COMP_SIDE   One = {};
  COMP_SIDE   Two = {};
  SCOPE_GUARD Close ([&One, &Two] {
    CloseSide (One);
    CloseSide (Two);
  });
  BOOLEAN Opened1 = OpenOperand (ShellLibGetPositional (Package, 1), One);
  BOOLEAN Opened2 = OpenOperand (ShellLibGetPositional (Package, 2), Two);
  if (!Opened1 || !Opened2) {
    return SHELL_NOT_FOUND;
  }
  UINT64 Limit     = 10;
  UINT64 BlockSize = 4;
  if (!ReadCount (Package, u"-n", TRUE, &Limit) || !ReadCount (Package, u"-s", FALSE, &BlockSize)) {
    return SHELL_INVALID_PARAMETER;
  }
  UINT64 Size1 = 0;
  UINT64 Size2 = 0;
  ShellLibGetFileSize (One.File, &Size1);
  ShellLibGetFileSize (Two.File, &Size2);
  UINT64 Larger = Size1 > Size2 ? Size1 : Size2;
  if (BlockSize > Larger) {
    BlockSize = Larger;
  }
  One.Block = static_cast<UINT8 *> (AllocateZeroPool (BlockSize == 0 ? 1 : (UINTN)BlockSize));
  Two.Block = static_cast<UINT8 *> (AllocateZeroPool (BlockSize == 0 ? 1 : (UINTN)BlockSize));
  One.Read  = static_cast<UINT8 *> (AllocatePool (kReadSize));
  Two.Read  = static_cast<UINT8 *> (AllocatePool (kReadSize));
  if (One.Block == NULL || Two.Block == NULL || One.Read == NULL || Two.Read == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  return Compare (One, Two, Limit, (UINTN)BlockSize);
}

}  // namespace

VOID
CompPrintBlock (const CHAR16 *FileName, const CHAR16 *Label, const UINT8 *Block, UINTN Count, UINT64 Position,
                UINTN DifferenceSize)
{
  // The position whole: a 32-bit conversion would cut it beyond 4 GiB.
  ShellLibPrintFormat (-1, -1, u"%s: %s\r\n  %08lx:", Label, FileName, Position);
  for (UINTN Index = 0; Index < Count; Index++) {
    ShellLibPrintFormat (-1, -1, u" %02x", (UINT32)Block[Index]);
  }
  if (Count < DifferenceSize) {
    ShellLibPrintHii (-1, -1, NULL, STR_COMP_END_OF_FILE, Debug1HiiHandle);
  }
  ShellLibPrintFormat (-1, -1, u"    *");
  for (UINTN Index = 0; Index < Count; Index++) {
    ShellLibPrintFormat (-1, -1, u"%c", (UINT32)(Block[Index] >= 0x20 && Block[Index] <= 0x7E ? Block[Index] : '.'));
  }
  ShellLibPrintFormat (-1, -1, u"*\r\n");
}

SHELL_STATUS EFIAPI
ShellCommandRunComp (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Debug1RunCommand (mName, mCompOptions, TRUE, RunComp);
}

// The hex dump: 16 bytes a line as offset, hexadecimal field and character field, printed or
// appended to a growing text.
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>

#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr UINTN kBytesPerLine = 16;

// The two fields of one line, ASCII: "00 01 ... 07-08 ... 0F " and the bytes as characters
// (HighestShown and below from the blank on as themselves, others '.').
struct DUMP_LINE {
  CHAR8 Hex[kBytesPerLine * 3 + 1];
  CHAR8 Characters[kBytesPerLine + 1];
};

VOID
FormatDumpLine (const UINT8 *Bytes, UINTN Count, UINT8 HighestShown, DUMP_LINE *Line)
{
  constexpr CHAR8 kDigits[] = "0123456789ABCDEF";
  for (UINTN Index = 0; Index < Count; Index++) {
    Line->Hex[Index * 3]     = kDigits[Bytes[Index] >> 4];
    Line->Hex[Index * 3 + 1] = kDigits[Bytes[Index] & 0xF];
    Line->Hex[Index * 3 + 2] = Index == 7 ? '-' : ' ';
    Line->Characters[Index]  = (Bytes[Index] >= 0x20 && Bytes[Index] <= HighestShown) ? (CHAR8)Bytes[Index] : '.';
  }
  Line->Hex[Count * 3]    = 0;
  Line->Characters[Count] = 0;
}

}  // namespace

VOID
ShellCmdDumpHex (UINTN Indent, UINTN Offset, UINTN DataSize, const VOID *Data)
{
  const UINT8 *Bytes = static_cast<const UINT8 *> (Data);
  while (DataSize != 0) {
    UINTN     Count = DataSize < kBytesPerLine ? DataSize : kBytesPerLine;
    DUMP_LINE Line;
    FormatDumpLine (Bytes, Count, 0x7E, &Line);
    ShellLibPrintFormat (-1, -1, u"%*a%08X: %-48a *%a*\r\n", Indent, static_cast<const CHAR8 *> (""), (UINT32)Offset,
                         static_cast<const CHAR8 *> (Line.Hex), static_cast<const CHAR8 *> (Line.Characters));
    Bytes += Count;
    Offset += Count;
    DataSize -= Count;
  }
}

CHAR16 *
ShellCmdCatDumpHex (CHAR16 *Buffer, UINTN DataSize, const VOID *Data)
{
  const UINT8 *Bytes  = static_cast<const UINT8 *> (Data);
  UINTN        Offset = 0;
  while (DataSize != 0) {
    UINTN     Count = DataSize < kBytesPerLine ? DataSize : kBytesPerLine;
    DUMP_LINE Line;
    FormatDumpLine (Bytes, Count, 0x7A, &Line);
    CHAR16 *Grown = EfiLibCatFormat (Buffer, u"%*a%08X: %-48a *%a*\r\n", (UINTN)4, static_cast<const CHAR8 *> (""),
                                     (UINT32)Offset, static_cast<const CHAR8 *> (Line.Hex),
                                     static_cast<const CHAR8 *> (Line.Characters));
    FreePool (Buffer);
    Buffer = Grown;
    if (Buffer == NULL) {
      return NULL;
    }
    Bytes += Count;
    Offset += Count;
    DataSize -= Count;
  }
  return Buffer;
}

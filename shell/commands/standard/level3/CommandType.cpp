// type [-a|-u] file...: prints files as bytes or UCS-2 characters (cat is its alias).
#include "shell/commands/standard/level3/Level3Frame.h"

#include <support/FileHandleLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr ShellOptionItem mTypeOptions[] = {
  { u"-a", ShellOptionFlag },
  { u"-u", ShellOptionFlag },
  { nullptr, ShellOptionFlag },
};

// The size has to stay even: in UCS-2 mode each full chunk then ends between two characters, also
// when the 2 bytes of the mark were skipped.
constexpr UINTN kChunkSize = 64 * 1024;

// Detect lasts only until the first chunk is read; TypeFile then replaces it by one of the other
// two.
enum class TypeMode { Detect, Bytes, Ucs2 };

// The text of a chunk, printed in one call: line feeds get their carriage return, control
// characters (and in byte mode those above 0x7E) show as '.'.
struct TypeOutput {
  CHAR16 *Text;
  UINTN   Length;

  // Previous is the raw character before this one, so a CR LF pair in the file is not given a
  // second carriage return. One call stores up to two characters and checks no bound; the caller
  // sizes Text for that.
  VOID Put (CHAR16 Character, CHAR16 Previous, BOOLEAN Bytes)
  {
    if (Character == u'\n') {
      if (Previous != u'\r') {
        Text[Length++] = u'\r';
      }
      Text[Length++] = u'\n';
    } else if (Character == u'\r') {
      Text[Length++] = Character;
    } else if (Character < 0x20 || (Bytes && Character > 0x7E)) {
      Text[Length++] = u'.';
    } else {
      Text[Length++] = Character;
    }
  }

  // Put turns NUL characters into '.', so the text has no early end, and %s keeps percent signs in
  // the file from acting as format codes.
  VOID Flush ()
  {
    if (Length != 0) {
      Text[Length] = 0;
      ShellLibPrintFormat (-1, -1, u"%s", Text);
      Length = 0;
    }
  }
};

EFI_STATUS
TypeFile (SHELL_FILE_HANDLE Handle, TypeMode Mode)
{
  UINT8 *Buffer = (UINT8 *)AllocateZeroPool (kChunkSize);
  // Each byte gives at most two characters (a line feed its carriage return), and a NUL.
  TypeOutput Output = { (CHAR16 *)AllocateZeroPool ((2 * kChunkSize + 1) * sizeof (CHAR16)), 0 };
  if (Buffer == NULL || Output.Text == NULL) {
    FreePool (Buffer);
    FreePool (Output.Text);
    return EFI_OUT_OF_RESOURCES;
  }
  ShellLibRewindFile (Handle);
  EFI_STATUS Status   = EFI_SUCCESS;
  // Kept across chunks: a carriage return may end one chunk and its line feed begin the next.
  CHAR16     Previous = 0;
  BOOLEAN    First    = TRUE;
  for (;;) {
    // Size is the room on the way in and the bytes read on the way out, so it is set again for
    // each read.
    UINTN Size = kChunkSize;
    Status     = ShellLibReadFile (Handle, &Size, Buffer);
    if (EFI_ERROR (Status)) {
      break;
    }
    // Only the file's first two bytes can be its byte-order mark.
    BOOLEAN Bom = First && Size >= 2 && Buffer[0] == 0xFF && Buffer[1] == 0xFE;
    // The bytes FF FE choose UCS-2; a file without them, or an empty one, is shown as bytes. With
    // -a the mark is printed like other bytes, as two dots.
    if (First && Mode == TypeMode::Detect) {
      Mode = Bom ? TypeMode::Ucs2 : TypeMode::Bytes;
    }
    First = FALSE;
    if (Mode == TypeMode::Bytes) {
      for (UINTN Index = 0; Index < Size; Index++) {
        Output.Put (Buffer[Index], Previous, TRUE);
        Previous = Buffer[Index];
      }
    } else {
      // Low byte first: 41 00 gives 0x0041, 'A'. An odd byte at the end is left out, as with Size
      // 5 and a mark: index 2 is read, then index 4 fails the test 5 < 5.
      for (UINTN Index = Bom ? 2 : 0; Index + 1 < Size; Index += 2) {
        CHAR16 Character = (CHAR16)(Buffer[Index] | (Buffer[Index + 1] << 8));
        Output.Put (Character, Previous, FALSE);
        Previous = Character;
      }
    }
    Output.Flush ();
    // A short read is the end of the file. A file of exactly 64 KiB fills the buffer and needs a
    // second read, which gives 0 bytes.
    if (Size < kChunkSize || Level3Break ()) {
      break;
    }
  }
  FreePool (Buffer);
  FreePool (Output.Text);
  ShellLibPrintFormat (-1, -1, u"\r\n");
  return Status;
}

SHELL_STATUS
TypeRun (const ShellOptionPackage *Package)
{
  BOOLEAN Ascii   = ShellLibGetOptionFlag (Package, u"-a");
  BOOLEAN Unicode = ShellLibGetOptionFlag (Package, u"-u");
  if (Ascii && Unicode) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_PARAM_INV, Level3HiiHandle, u"type", u"-a & -u");
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibGetPositional (Package, 1) == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_L3_TOO_FEW, Level3HiiHandle, u"type");
    return SHELL_INVALID_PARAMETER;
  }
  TypeMode     Mode   = Ascii ? TypeMode::Bytes : (Unicode ? TypeMode::Ucs2 : TypeMode::Detect);
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (UINTN Position = 1;; Position++) {
    const CHAR16 *Argument = ShellLibGetPositional (Package, Position);
    if (Argument == NULL) {
      break;
    }
    EFI_SHELL_FILE_INFO *List = NULL;
    if (EFI_ERROR (ShellLibOpenFileList (Argument, EFI_FILE_MODE_READ, &List))) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_OPEN_FAIL, Level3HiiHandle, u"type", Argument);
      Result = SHELL_NOT_FOUND;
      break;
    }
    if (List == NULL || IsListEmpty (&List->Link)) {
      ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_NOT_FOUND, Level3HiiHandle, u"type", Argument);
    } else if (Result == SHELL_SUCCESS) {
      // A bad entry sets Result but the rest of this list is still printed; later arguments are
      // then skipped.
      for (LIST_ENTRY *Link = GetFirstNode (&List->Link);
           !IsNull (&List->Link, Link) && !Level3Break (); Link = GetNextNode (&List->Link, Link)) {
        EFI_SHELL_FILE_INFO *Entry = BASE_CR (Link, EFI_SHELL_FILE_INFO, Link);
        if (EFI_ERROR (Entry->Status) || Entry->Handle == NULL) {
          ShellLibPrintHii (-1, -1, NULL, STR_L3_FILE_OPEN_FAIL, Level3HiiHandle, u"type", Entry->FileName);
          Result = SHELL_NOT_FOUND;
        } else if (FileHandleIsDirectory (Entry->Handle) == EFI_SUCCESS) {
          ShellLibPrintHii (-1, -1, NULL, STR_L3_IS_DIRECTORY, Level3HiiHandle, u"type", Entry->FileName);
          Result = SHELL_NOT_FOUND;
        } else if (EFI_ERROR (TypeFile (Entry->Handle, Mode))) {
          ShellLibPrintHii (-1, -1, NULL, STR_L3_OPERATION_FAILED, Level3HiiHandle, u"type", Entry->FileName);
          Result = SHELL_INVALID_PARAMETER;
        }
      }
    }
    if (List != NULL) {
      ShellLibFreeFileList (&List);
    }
  }
  return Result;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunType (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  (void)ImageHandle;
  (void)SystemTable;
  Level3Reinitialize (TRUE);
  Level3BreakReset ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level3ParseCommandLine (u"type", mTypeOptions, &Package);
  if (Result == SHELL_SUCCESS) {
    Result = TypeRun (Package);
    ShellLibFreeOptionPackage (Package);
  }
  // Called after a failed parse as well as after a run, since a break taken from the event has to
  // be signalled again for the script.
  return Level3BreakEnd () ? SHELL_ABORTED : Result;
}

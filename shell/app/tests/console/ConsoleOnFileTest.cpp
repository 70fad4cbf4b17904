// Console output to a file and console input from one, over files in memory.
#include "ShellConsoleTestSupport.h"

#include <shell/app/ConsoleOnFile.h>
#include <shell/app/ShellFileObjects.h>

#include <Guid/FileInfo.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using consoletest::ShellConsoleTest;

// A file in memory. Ascii makes it the ASCII wrapper's view: the tag once at position 0, then
// each byte as one UCS-2 character.
struct MEMORY_FILE {
  // Must stay the first member: FileOf turns the protocol pointer that a callback receives
  // straight back into its MEMORY_FILE.
  EFI_FILE_PROTOCOL    Protocol;
  std::vector<UINT8>   Bytes;
  // Counts bytes of Bytes in both views, so the tag that the ASCII view makes up is not included.
  size_t               Position = 0;
  bool                 Ascii    = false;
  // Needed besides Position, which is still 0 after a read that had room for the tag alone;
  // without it the next one-character read would give the tag again.
  bool                 TagGiven = false;
};

MEMORY_FILE *
FileOf (EFI_FILE_PROTOCOL *This)
{
  return reinterpret_cast<MEMORY_FILE *> (This);
}

EFI_STATUS EFIAPI
MemoryRead (EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer)
{
  MEMORY_FILE *File = FileOf (This);
  if (!File->Ascii) {
    // Clipped to what is left: with 10 bytes, Position 8 and a request for 4, the caller gets 2.
    // At the end the count is 0 and the status still EFI_SUCCESS, which is how an EFI file reports
    // its end.
    UINTN Count = std::min<UINTN> (*Size, File->Bytes.size () - File->Position);
    memcpy (Buffer, File->Bytes.data () + File->Position, Count);
    File->Position += Count;
    *Size = Count;
    return EFI_SUCCESS;
  }
  CHAR16 *Out   = (CHAR16 *)Buffer;
  // Sizes are in bytes and the view gives whole characters, so an odd last byte of the request
  // stays unused.
  UINTN   Chars = *Size / 2;
  UINTN   Given = 0;
  if (File->Position == 0 && !File->TagGiven && Chars > 0) {
    Out[Given++]   = 0xFEFF;
    File->TagGiven = true;
  }
  while (Given < Chars && File->Position < File->Bytes.size ()) {
    // Each byte is widened to 16 bits and moves Position by one, although the caller receives two
    // bytes for it: 'd' (0x64) arrives as 0x0064.
    Out[Given++] = File->Bytes[File->Position++];
  }
  *Size = Given * 2;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MemoryWrite (EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer)
{
  MEMORY_FILE *File = FileOf (This);
  // Always appends, whatever Position is, and leaves *Size as requested because the whole buffer
  // is taken.
  File->Bytes.insert (File->Bytes.end (), (UINT8 *)Buffer, (UINT8 *)Buffer + *Size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MemoryGetPosition (EFI_FILE_PROTOCOL *This, UINT64 *Position)
{
  MEMORY_FILE *File = FileOf (This);
  *Position = File->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
MemoryGetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *Size, VOID *Buffer)
{
  MEMORY_FILE *File = FileOf (This);
  memset (Buffer, 0, SIZE_OF_EFI_FILE_INFO + 2);
  EFI_FILE_INFO *Info = (EFI_FILE_INFO *)Buffer;
  // The fixed part plus two bytes for the NUL of an empty file name.
  Info->Size          = SIZE_OF_EFI_FILE_INFO + 2;
  Info->FileSize      = File->Bytes.size ();
  *Size               = Info->Size;
  return EFI_SUCCESS;
}

void
InitFile (MEMORY_FILE &File, const std::vector<UINT8> &Bytes)
{
  // Only these four functions are set, so a test that makes the code call another one has to add
  // it here. Position, Ascii and TagGiven are left alone: pass a fresh MEMORY_FILE and change them
  // afterwards.
  File.Protocol.Read        = MemoryRead;
  File.Protocol.Write       = MemoryWrite;
  File.Protocol.GetPosition = MemoryGetPosition;
  File.Protocol.GetInfo     = MemoryGetInfo;
  File.Bytes                = Bytes;
}

std::vector<UINT8>
Ucs2 (const std::u16string &Text)
{
  std::vector<UINT8> Bytes;
  for (char16_t Char : Text) {
    // Low byte first, as UCS-2 text lies in the file: U+FEFF becomes FF FE and U+00E9 becomes E9
    // 00.
    Bytes.push_back ((UINT8)Char);
    Bytes.push_back ((UINT8)(Char >> 8));
  }
  return Bytes;
}

// Keys until the first failure, and that failure.
std::u16string
ReadKeys (EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In, EFI_STATUS *End)
{
  std::u16string Keys;
  // Bounds the loop should the input never end. *End would then still hold a success, and the
  // callers' check for EFI_NOT_READY fails.
  for (int Guard = 0; Guard < 100; Guard++) {
    UINTN Index = 0;
    // Also runs before the read that fails, so the key event has to be signalled at the end of the
    // file too.
    EXPECT_EQ (gBS->WaitForEvent (1, &In->WaitForKey, &Index), EFI_SUCCESS);
    // Filled with a value no case expects, so a field that ReadKeyStroke leaves unwritten shows up
    // in the checks.
    EFI_INPUT_KEY Key = { 0x55, 0x55 };
    *End              = In->ReadKeyStroke (In, &Key);
    if (EFI_ERROR (*End)) {
      break;
    }
    EXPECT_EQ (Key.ScanCode, SCAN_NULL);
    Keys += Key.UnicodeChar;
  }
  return Keys;
}

using ConsoleOnFileTest = ShellConsoleTest;

TEST_F (ConsoleOnFileTest, OutputKeepsOnlyTheText)
{
  // A size other than the default 80 by 25, so the QueryMode answer below can only match if it
  // comes from this screen.
  Start ({ .Columns = 100, .Rows = 31, .Logger = false });
  MEMORY_FILE File;
  InitFile (File, {});
  EFI_HANDLE         Handle = nullptr;
  ShellConOutOnFile *ConOut = ShellCreateConOutOnFile (&File.Protocol, &Handle, gST->ConOut);
  ASSERT_NE (ConOut, nullptr);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (Handle, &gEfiSimpleTextOutProtocolGuid, (VOID **)&Out), EFI_SUCCESS);
  EXPECT_EQ (Out, &ConOut->Protocol);
  EXPECT_NE (Out->Mode, gST->ConOut->Mode);   // a copy
  EXPECT_EQ (Out->Mode->MaxMode, gST->ConOut->Mode->MaxMode);

  EXPECT_EQ (Out->OutputString (Out, (CHAR16 *)u"plain "), EFI_SUCCESS);
  // This call and the next five act on a screen, which a file lacks: they report success but must
  // add no bytes.
  EXPECT_EQ (Out->SetAttribute (Out, EFI_TEXT_ATTR (EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  EXPECT_EQ (Out->ClearScreen (Out), EFI_SUCCESS);
  EXPECT_EQ (Out->SetCursorPosition (Out, 5, 5), EFI_SUCCESS);
  EXPECT_EQ (Out->EnableCursor (Out, FALSE), EFI_SUCCESS);
  EXPECT_EQ (Out->Reset (Out, TRUE), EFI_SUCCESS);
  EXPECT_EQ (Out->TestString (Out, (CHAR16 *)u"x"), EFI_SUCCESS);
  // Changing the mode is refused, even to mode 0.
  EXPECT_EQ (Out->SetMode (Out, 0), EFI_UNSUPPORTED);
  EXPECT_EQ (Out->OutputString (Out, (CHAR16 *)u"\u00e9t\u00e9\r\n"), EFI_SUCCESS);
  // Compares every byte: 11 characters, 22 bytes, in the order written, with no tag in front and
  // nothing from the calls between the two strings.
  EXPECT_EQ (File.Bytes, Ucs2 (u"plain \u00e9t\u00e9\r\n"));
  EXPECT_EQ (hostfw::ConsoleScreenRows ()[0], "");   // nothing reached the screen

  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ (Out->QueryMode (Out, (UINTN)gST->ConOut->Mode->Mode, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ (Columns, 100u);
  EXPECT_EQ (Rows, 31u);
  EXPECT_EQ (Out->QueryMode (Out, 99, &Columns, &Rows), EFI_UNSUPPORTED);

  EXPECT_EQ (ShellCloseConOutOnFile (ConOut), EFI_SUCCESS);
  // Closing takes the protocol off the handle, so the lookup that worked above now fails.
  EXPECT_NE (gBS->HandleProtocol (Handle, &gEfiSimpleTextOutProtocolGuid, (VOID **)&Out), EFI_SUCCESS);
  EXPECT_EQ (ShellCloseConOutOnFile (nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellCreateConOutOnFile (nullptr, &Handle, gST->ConOut), nullptr);
  EXPECT_EQ (ShellCreateConOutOnFile (&File.Protocol, nullptr, gST->ConOut), nullptr);
}

TEST_F (ConsoleOnFileTest, InputGivesOneKeyPerCharacter)
{
  struct CASE {
    const char        *Name;
    std::vector<UINT8> Bytes;
    bool               Ascii;
    size_t             Skipped;   // bytes read before the input is made
    std::u16string     Keys;
  };
  const CASE Cases[] = {
    { "UCS-2 with its tag", Ucs2 (u"\ufeffabcd"), false, 0, u"\ufeffabcd" },
    { "UCS-2 after the tag", Ucs2 (u"\ufeffabcd"), false, 2, u"abcd" },
    { "ASCII through the wrapper", { 'd', 'i', 'r', '\r' }, true, 0, u"dir\r" },
    { "empty", {}, false, 0, u"" },
  };
  Start ({ .Logger = false });
  for (const CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    // Made anew for each case, so that Position and TagGiven start over.
    MEMORY_FILE File;
    InitFile (File, Case.Bytes);
    // The wrapper's view begins with a tag, yet this case expects just "dir\r": the tag must not
    // come out as a key. In the first UCS-2 case it does.
    File.Ascii      = Case.Ascii;
    // Skipping 2 bytes steps over the tag, so "abcd" is read from 'a'.
    File.Position   = Case.Skipped;
    ShellAsciiInput = Case.Ascii;
    EFI_HANDLE        Handle = nullptr;
    ShellConInOnFile *ConIn  = ShellCreateConInOnFile (&File.Protocol, &Handle);
    ASSERT_NE (ConIn, nullptr);
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = nullptr;
    ASSERT_EQ (gBS->HandleProtocol (Handle, &gEfiSimpleTextInProtocolGuid, (VOID **)&In), EFI_SUCCESS);
    EFI_STATUS End = EFI_SUCCESS;
    EXPECT_EQ (ReadKeys (In, &End), Case.Keys);
    EXPECT_EQ (End, EFI_NOT_READY);
    EFI_INPUT_KEY Key;
    EXPECT_EQ (In->ReadKeyStroke (In, &Key), EFI_NOT_READY);   // and it stays at the end
    EXPECT_EQ (In->ReadKeyStroke (In, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ (ShellCloseConInOnFile (ConIn), EFI_SUCCESS);
    // A global of the shell, put back so that the ASCII setting does not reach later tests.
    ShellAsciiInput = FALSE;
  }
}

// The shell's own files: a Unicode memory file of 10 bytes (tag and 4 characters) rewound gives
// 5 keys, the tag first; "-noconsolein" puts the input over the NUL file, which gives nothing.
TEST_F (ConsoleOnFileTest, InputOverTheShellsFiles)
{
  Start ({ .Logger = false });
  EFI_FILE_PROTOCOL *Memory = ShellCreateMemoryFile (TRUE);
  ASSERT_NE (Memory, nullptr);
  // Four characters of two bytes; the NUL of the literal is not written.
  UINTN Size = 8;
  ASSERT_EQ (Memory->Write (Memory, &Size, (VOID *)u"abcd"), EFI_SUCCESS);
  // Writing left the position behind the text; without the rewind the input would start at the end
  // and give no keys.
  ASSERT_EQ (Memory->SetPosition (Memory, 0), EFI_SUCCESS);
  struct CASE {
    EFI_FILE_PROTOCOL *File;
    std::u16string     Keys;
  };
  for (const CASE &Case : { CASE{ Memory, u"\ufeffabcd" }, CASE{ &ShellNulFile, u"" } }) {
    EFI_HANDLE        Handle = nullptr;
    ShellConInOnFile *ConIn  = ShellCreateConInOnFile (Case.File, &Handle);
    ASSERT_NE (ConIn, nullptr);
    EFI_STATUS End = EFI_SUCCESS;
    EXPECT_EQ (ReadKeys (&ConIn->Protocol, &End), Case.Keys);
    EXPECT_EQ (End, EFI_NOT_READY);
    EXPECT_EQ (ShellCloseConInOnFile (ConIn), EFI_SUCCESS);
  }
  // The test made the file and closes it itself, once the input over it is gone.
  Memory->Close (Memory);

  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ (ShellCloseConInOnFile (nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellCreateConInOnFile (nullptr, &Handle), nullptr);
  EXPECT_EQ (ShellCreateConInOnFile (&ShellNulFile, nullptr), nullptr);
}

}  // namespace

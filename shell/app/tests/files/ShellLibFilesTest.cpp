// The shell library over hostfw files: line reading with and without a byte-order mark, the
// search on the path, path qualification, growing strings, prompts and the hex dump.
#include <shell/testmachine/ShellMachine.h>

#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellProtocol.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstdio>
#include <sstream>

namespace {

using namespace shelltest;

class ShellLibFilesTest : public ShellMachine {
protected:
  // Needs a booted machine, since the name is opened through the fs0: mapping of the volume the
  // file was just written to. A failed open is reported with EXPECT, because ASSERT cannot be used
  // in a function that returns a value. The caller closes the handle.
  SHELL_FILE_HANDLE OpenFile (const std::string &Name, const std::string &Content)
  {
    WriteHostFile (FirstVolume / Name, Content);
    SHELL_FILE_HANDLE Handle = nullptr;
    EXPECT_EQ (ShellLibOpenFileByName (Wide ("fs0:\\" + Name).c_str (), &Handle, EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
    return Handle;
  }

  // Reads until the library returns null and hands back the lines in narrow form. Each line is a
  // pool string the caller owns, so it is freed once copied. The limit of 16 ends the loop if the
  // reader never reports the end; the longest case here has three lines.
  std::vector<std::string> AllLines (SHELL_FILE_HANDLE Handle, BOOLEAN *Ascii)
  {
    std::vector<std::string> Lines;
    for (CHAR16 *Line; (Line = ShellLibReadLine (Handle, Ascii)) != nullptr && Lines.size () < 16;) {
      Lines.push_back (Narrow (Line));
      FreePool (Line);
    }
    return Lines;
  }
};

TEST_F (ShellLibFilesTest, ReadLines)
{
  BootVolumes ();
  struct CASE {
    std::string              Content;
    BOOLEAN                  Ascii;
    std::vector<std::string> Lines;
  };
  // Contents with zero bytes need an explicit length, or the string would stop at the first one:
  // two mark bytes plus three 2-byte characters make the 8 of the first case. The literals are
  // split after \xFE because a following A, a or b would be read as part of the hex escape.
  const CASE Cases[] = {
    { std::string ("\xFF\xFE" "A\0\r\0\n\0", 8), FALSE, { "A" } },
    { "A\r\n", TRUE, { "A" } },
    { "", TRUE, {} },
    { "one\ntwo", TRUE, { "one", "two" } },
    { "\n\r\n\n", TRUE, { "", "", "" } },
    { "x\r\r\ny", TRUE, { "x", "y" } },
    { std::string ("\xFF\xFE" "a\0\n\0b\0", 8), FALSE, { "a", "b" } },
    { "\xFF", TRUE, { "\xFF" } },
    // A stray byte after the last UCS-2 character is half a character: no line of its own.
    { std::string ("\xFF\xFE" "a\0\r\0\n\0" "b", 9), FALSE, { "a" } },
    { std::string ("\xFF\xFE" "a\0b", 5), FALSE, { "a" } },
  };
  int Index = 0;
  for (const CASE &Case : Cases) {
    SHELL_FILE_HANDLE Handle = OpenFile ("lines" + std::to_string (Index++) + ".txt", Case.Content);
    // Starts as the opposite of the expected answer, so the check below passes only if the reader
    // really sets the flag.
    BOOLEAN           Ascii  = !Case.Ascii;
    std::vector<std::string> Lines = AllLines (Handle, &Ascii);
    // A '?' in the narrowed text is turned back into byte 0xFF so that the lone 0xFF case can
    // match its expected line. This works only while no case contains a real '?'.
    for (std::string &Line : Lines) {
      for (char &Character : Line) {
        Character = Character == '?' ? '\xFF' : Character;
      }
    }
    // Index was already advanced when the file was named, so a failure in the first case is
    // reported as 1.
    EXPECT_EQ (Lines, Case.Lines) << Index;
    // With no bytes to judge by, the flag of an empty file is not checked.
    if (!Case.Content.empty ()) {
      EXPECT_EQ (Ascii, Case.Ascii) << Index;
    }
    ShellLibCloseFile (&Handle);
  }

  // The UCS-2 line leaves the position after its line feed.
  SHELL_FILE_HANDLE Handle = OpenFile ("pos.txt", std::string ("\xFF\xFE" "A\0\r\0\n\0B\0", 10));
  CHAR16            Buffer[8];
  UINTN             Size  = sizeof (Buffer);
  BOOLEAN           Ascii = TRUE;
  ASSERT_EQ (ShellFileHandleReadLine (Handle, Buffer, &Size, FALSE, &Ascii), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Buffer), "A");
  UINT64 Position = 0;
  Shell->GetFilePosition (Handle, &Position);
  // Two mark bytes and the six bytes of A, carriage return and line feed: the next read would
  // start at B, at offset 8 of 10.
  EXPECT_EQ (Position, 8u);
  ShellLibCloseFile (&Handle);

  // An empty file: end of file and an empty line.
  Handle = OpenFile ("empty.txt", "");
  // Size is both input and output, in bytes, so it is set again before each read.
  Size   = sizeof (Buffer);
  EXPECT_EQ (ShellFileHandleReadLine (Handle, Buffer, &Size, FALSE, &Ascii), EFI_END_OF_FILE);
  // The buffer still held "A" from the read before, so an empty string shows that it is terminated
  // even at end of file.
  EXPECT_EQ (Narrow (Buffer), "");
  ShellLibCloseFile (&Handle);
  EXPECT_EQ (ShellFileHandleReadLine (nullptr, Buffer, &Size, FALSE, &Ascii), EFI_INVALID_PARAMETER);
}

TEST_F (ShellLibFilesTest, LineLongerThanTheBuffer)
{
  BootVolumes ();
  SHELL_FILE_HANDLE Handle = OpenFile ("long.txt", "0123456789\nnext\n");
  CHAR16            Buffer[16];
  BOOLEAN           Ascii = FALSE;
  // A read that fails for lack of room must leave the file position alone: the second round gets
  // the same answer as the first, and the read after the loop still returns the whole line.
  for (int Round = 0; Round < 2; Round++) {
    UINTN Size = 10;
    EXPECT_EQ (ShellFileHandleReadLine (Handle, Buffer, &Size, FALSE, &Ascii), EFI_BUFFER_TOO_SMALL);
    // The size needed is in bytes and includes the terminator: (10 + 1) * 2 = 22.
    EXPECT_EQ (Size, 22u);
  }
  UINTN Size = 22;
  ASSERT_EQ (ShellFileHandleReadLine (Handle, Buffer, &Size, FALSE, &Ascii), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Buffer), "0123456789");

  // With truncation the line is consumed.
  ASSERT_EQ (ShellLibRewindFile (Handle), EFI_SUCCESS);
  Size = 10;
  // The status is the same as without truncation; only the next read, which returns "next" instead
  // of the long line, shows that the position moved on.
  EXPECT_EQ (ShellFileHandleReadLine (Handle, Buffer, &Size, TRUE, &Ascii), EFI_BUFFER_TOO_SMALL);
  Size = sizeof (Buffer);
  ASSERT_EQ (ShellFileHandleReadLine (Handle, Buffer, &Size, TRUE, &Ascii), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Buffer), "next");
  ShellLibCloseFile (&Handle);
}

TEST_F (ShellLibFilesTest, FindFileOnPath)
{
  MakeHostDirectory (FirstVolume / "efi");
  MakeHostDirectory (FirstVolume / "efi/tools");
  MakeHostDirectory (FirstVolume / "tools");
  // A decoy: efi\tools comes first on the path set below, so this directory is met before the file
  // prog in the root.
  MakeHostDirectory (FirstVolume / "efi/tools/prog");
  WriteHostFile (FirstVolume / "tools/a.efi", "a");
  WriteHostFile (FirstVolume / "b.nsh", "b");
  WriteHostFile (FirstVolume / "efi/tools/hello.nsh", "n");
  WriteHostFile (FirstVolume / "efi/tools/hello.efi", "e");
  WriteHostFile (SecondVolume / "hello", "plain");
  WriteHostFile (FirstVolume / "prog", "p");
  BootVolumes ();
  // Makes a.efi reachable without the path, while b.nsh and prog are not in this directory and
  // have to be found through it.
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs0:\\tools"), EFI_SUCCESS);
  ShellInternalSetEnv (u"path", u"fs0:\\efi\\tools\\;fs0:\\", TRUE);

  struct CASE {
    const char16_t *Name;
    const char     *Found;
  };
  // A name that opens directly comes back as it was given; one found through the path comes back
  // with the path entry in front. Nothing found gives null, which Narrow shows as "<null>".
  const CASE Cases[] = {
    { u"a.efi", "a.efi" },   // the name itself opens in the current directory
    { u"\\b.nsh", "\\b.nsh" },   // relative to the current mapping's root
    { u"b.nsh", "fs0:\\b.nsh" },
    { u"prog", "fs0:\\prog" },   // the directory of that name on the path is passed over
    { u"missing.efi", "<null>" },
  };
  for (const CASE &Case : Cases) {
    CHAR16 *Found = ShellLibFindFileOnPath (Case.Name);
    EXPECT_EQ (Narrow (Found), Case.Found) << Narrow (Case.Name);
    FreePool (Found);
  }
  CHAR16 *Found = ShellLibFindFileOnPathEx (u"hello");
  // Both hello.nsh and hello.efi are there, so this fixes the order in which extensions are tried.
  // The upper-case NSH is not the spelling on disk, so the result is built from the name tried and
  // not from the directory entry.
  EXPECT_EQ (Narrow (Found), "fs0:\\efi\\tools\\hello.NSH");
  FreePool (Found);
  // These entries have no final backslash, unlike the earlier ones, so the search has to add the
  // separator itself. fs1: holds only the plain name and fs0: only names with extensions.
  ShellInternalSetEnv (u"path", u"fs1:;fs0:\\efi\\tools", TRUE);
  Found = ShellLibFindFileOnPathEx (u"hello");
  EXPECT_EQ (Narrow (Found), "fs1:\\hello");   // the exact name before any extension
  FreePool (Found);
}

TEST_F (ShellLibFilesTest, FullyQualifiedPaths)
{
  BootVolumes ();
  // Naming the file system sets the directory of fs1: without making it current. That is why "z"
  // below has nothing to be resolved against and comes back unchanged, while "fs1:x" picks up the
  // directory a.
  ASSERT_EQ (Shell->SetCurDir (u"fs1:", u"a"), EFI_SUCCESS);
  struct CASE {
    const char16_t *Path;
    const char     *Qualified;
  };
  // A known mapping is written in its own upper-case spelling; an unknown one such as fs9: leaves
  // the whole path untouched.
  const CASE WithoutCwd[] = {
    { u"z", "z" },
    { u"fs1:x", "FS1:\\a\\x" },
    { u"fs1:\\x", "FS1:\\x" },
    { u"fs9:x", "fs9:x" },
  };
  for (const CASE &Case : WithoutCwd) {
    CHAR16 *Qualified = ShellLibFullyQualifyPath (Case.Path);
    EXPECT_EQ (Narrow (Qualified), Case.Qualified) << Narrow (Case.Path);
    FreePool (Qualified);
  }
  ASSERT_EQ (Shell->SetCurDir (NULL, u"fs0:\\a"), EFI_SUCCESS);
  // With a current directory, a leading slash of either kind means the root of its mapping, and
  // ".." is resolved after joining: \a\b\..\c becomes \a\c.
  const CASE WithCwd[] = {
    { u"\\y", "FS0:\\y" },
    { u"/y", "FS0:\\y" },
    { u"b\\..\\c", "FS0:\\a\\c" },
  };
  for (const CASE &Case : WithCwd) {
    CHAR16 *Qualified = ShellLibFullyQualifyPath (Case.Path);
    EXPECT_EQ (Narrow (Qualified), Case.Qualified) << Narrow (Case.Path);
    FreePool (Qualified);
  }
}

TEST_F (ShellLibFilesTest, GrowAppend)
{
  BootVolumes ();
  CHAR16 *Text = nullptr;
  UINTN   Size = 0;
  ASSERT_NE (ShellLibGrowAppend (&Text, &Size, u"abc", 3), nullptr);
  // Size is the allocation in bytes, not the text length: "abc" with its terminator needs 8 and
  // gets 12. Adding three more characters needs 14, which no longer fits, so the buffer grows
  // again to 24.
  EXPECT_EQ (Size, 12u);
  // The count limits what is taken from the source, so "gh" is left out. Growing may move the
  // text, which is why the pointer is passed by address.
  ASSERT_NE (ShellLibGrowAppend (&Text, &Size, u"defgh", 3), nullptr);
  EXPECT_EQ (Size, 24u);
  EXPECT_EQ (Narrow (Text), "abcdef");
  // Appending nothing is allowed and returns the existing buffer.
  EXPECT_EQ (ShellLibGrowAppend (&Text, &Size, nullptr, 0), Text);
  FreePool (Text);
  CHAR16 *Clean = nullptr;
  // All four quotes go, including the pair in the middle, while the blank inside them stays. The
  // result is a separate allocation for the caller to free.
  ASSERT_EQ (ShellLibStripQuotes (u"\"a b\"\"c\"", &Clean), EFI_SUCCESS);
  EXPECT_EQ (Narrow (Clean), "a bc");
  FreePool (Clean);
}

TEST_F (ShellLibFilesTest, Prompts)
{
  // The last string is the keyboard input, used up in order by the prompts below, so adding,
  // removing or moving a prompt shifts the keys of those after it. The final '!' is still unread
  // when the output is compared.
  Boot ({ { FirstVolume.Path }, {}, "xyCab\rqzK\ra\rkA!" });
  struct CASE {
    ShellPromptType     Type;
    ShellPromptResponse Answer;
  };
  const CASE Cases[] = {
    { ShellPromptYesNo, ShellPromptAnswerYes },            // x is ignored, y answers
    { ShellPromptYesNoCancel, ShellPromptAnswerCancel },   // C
    { ShellPromptQuitContinue, ShellPromptAnswerQuit },    // q (after the free form below)
  };
  VOID *Response = nullptr;
  ASSERT_EQ (ShellLibPromptForResponse (Cases[0].Type, u"%HSure?%N ", &Response), EFI_SUCCESS);
  EXPECT_EQ (*static_cast<ShellPromptResponse *> (Response), Cases[0].Answer);
  // Each answer is a new pool buffer, so it is freed before Response is used again. Its content
  // depends on the prompt type: a ShellPromptResponse, or a string for the free form.
  FreePool (Response);
  ASSERT_EQ (ShellLibPromptForResponse (Cases[1].Type, NULL, &Response), EFI_SUCCESS);
  EXPECT_EQ (*static_cast<ShellPromptResponse *> (Response), Cases[1].Answer);
  FreePool (Response);
  ASSERT_EQ (ShellLibPromptForResponse (ShellPromptFreeForm, NULL, &Response), EFI_SUCCESS);
  EXPECT_EQ (Narrow (static_cast<CHAR16 *> (Response)), "ab");
  FreePool (Response);
  ASSERT_EQ (ShellLibPromptForResponse (Cases[2].Type, NULL, &Response), EFI_SUCCESS);
  EXPECT_EQ (*static_cast<ShellPromptResponse *> (Response), Cases[2].Answer);
  FreePool (Response);
  ASSERT_EQ (ShellLibPromptForResponse (ShellPromptQuitContinue, NULL, &Response), EFI_SUCCESS);   // z
  EXPECT_EQ (*static_cast<ShellPromptResponse *> (Response), ShellPromptAnswerContinue);
  FreePool (Response);
  // These prompts carry no answer, so no place for a response is given. Keys before Enter are
  // echoed but do not end the prompt.
  ASSERT_EQ (ShellLibPromptForResponse (ShellPromptEnterToContinue, NULL, NULL), EFI_SUCCESS);   // K, Enter
  ASSERT_EQ (ShellLibPromptForResponse (ShellPromptEnterToContinue, NULL, NULL), EFI_SUCCESS);   // a, Enter
  ASSERT_EQ (ShellLibPromptForResponse (ShellPromptAnyKey, NULL, NULL), EFI_SUCCESS);            // k, not echoed
  ASSERT_EQ (ShellLibPromptForResponse (ShellPromptYesNoAllCancel, NULL, &Response), EFI_SUCCESS);
  EXPECT_EQ (*static_cast<ShellPromptResponse *> (Response), ShellPromptAnswerAll);
  FreePool (Response);
  // The prompt's markers change colours instead of showing; every key echoed but AnyKey's.
  EXPECT_EQ (StdOutText (), "Sure? xy\r\nC\r\nab\r\r\nq\r\nz\r\nK\r\r\na\r\r\n\r\nA\r\n");

  // Ctrl-C (the execution-break event signalled) ends a waiting prompt.
  EFI_EVENT Break = nullptr;
  // A plain event without a notification function is enough, as only its signalled state matters
  // here.
  ASSERT_EQ (gBS->CreateEvent (0, 0, nullptr, nullptr, &Break), EFI_SUCCESS);
  Shell->ExecutionBreak = Break;
  EXPECT_FALSE (ShellLibGetExecutionBreak ());
  gBS->SignalEvent (Break);
  ASSERT_EQ (ShellLibPromptForResponse (ShellPromptYesNo, NULL, &Response), EFI_ABORTED);
  // An aborted prompt still hands back an allocated response, which has to be freed as well.
  EXPECT_EQ (*static_cast<ShellPromptResponse *> (Response), ShellPromptAnswerNone);
  FreePool (Response);
  // Detached before the event is closed, so that the shell protocol does not keep a closed event.
  Shell->ExecutionBreak = nullptr;
  gBS->CloseEvent (Break);
}

// The lines of `xxd -g1` for Data: offset, the bytes, the characters.
std::vector<std::string>
XxdLines (const std::string &Path)
{
  std::vector<std::string> Lines;
  // popen starts a command shell, so it can succeed even where xxd is not installed. The list is
  // then empty too, and the caller treats both cases as a reason to skip.
  FILE *Pipe = popen (("xxd -g1 '" + Path + "'").c_str (), "r");
  if (Pipe == nullptr) {
    return Lines;
  }
  // A full xxd line has 76 characters with its line feed, so each fgets returns one whole line.
  char Line[256];
  while (fgets (Line, sizeof (Line), Pipe) != nullptr) {
    Lines.push_back (Line);
  }
  pclose (Pipe);
  return Lines;
}

// A dump line as its three fields, digits in lower case: the offset, the bytes, the characters.
// Hex field: columns 10 to 57 in both forms; the characters follow after one blank in xxd's
// form and after " *" (up to the final '*') in the shell's.
struct DUMP_FIELDS {
  std::string              Offset;
  std::vector<std::string> Bytes;
  std::string              Characters;
  bool operator== (const DUMP_FIELDS &Other) const
  {
    return Offset == Other.Offset && Bytes == Other.Bytes && Characters == Other.Characters;
  }
};

DUMP_FIELDS
Fields (const std::string &Line, bool Shell)
{
  DUMP_FIELDS Out;
  for (char Character : Line.substr (0, 8)) {
    Out.Offset.push_back ((char)tolower ((unsigned char)Character));
  }
  // The length is tested first because substr throws when the start lies past the end of the
  // string.
  std::string Hex = Line.size () > 10 ? Line.substr (10, 48) : "";
  // A '-' between two bytes becomes a blank, so the pair splits into two tokens as it does in
  // xxd's form.
  for (char &Character : Hex) {
    Character = Character == '-' ? ' ' : (char)tolower ((unsigned char)Character);
  }
  std::istringstream Tokens (Hex);
  for (std::string Token; Tokens >> Token;) {
    Out.Bytes.push_back (Token);
  }
  if (Shell) {
    // Column 58 is the blank and 59 the opening '*', so the characters start at 60. A full line
    // has 77 columns, and 77 - 61 = 16 leaves off the closing '*'.
    Out.Characters = Line.size () > 61 ? Line.substr (60, Line.size () - 61) : "";
  } else {
    std::string Rest = Line.size () > 59 ? Line.substr (59) : "";
    if (!Rest.empty () && Rest.back () == '\n') {
      Rest.pop_back ();
    }
    Out.Characters = Rest;
  }
  return Out;
}

TEST_F (ShellLibFilesTest, HexDumpMatchesXxd)
{
  BootVolumes ();
  std::string Data;
  for (int Byte = 0; Byte < 256; Byte++) {
    Data.push_back ((char)Byte);
  }
  // The 14 bytes added to the 256 start a new row, so the markers stand together in one line, and
  // that last, short row also tests the padding of the byte field.
  Data += "%E marked %N^%";   // markers in the data print as themselves
  std::string Path = FirstVolume / "dump.bin";
  WriteHostFile (Path, Data);
  std::vector<std::string> Expected = XxdLines (Path);
  if (Expected.empty ()) {
    GTEST_SKIP () << "xxd is not available";
  }

  ShellCmdDumpHex (0, 0, Data.size (), Data.data ());
  // Everything printed so far is compared line by line, so the dump has to be the first output of
  // this test.
  std::istringstream Printed (StdOutText ());
  size_t             Index = 0;
  for (std::string Line; std::getline (Printed, Line); Index++) {
    ASSERT_FALSE (Line.empty ());
    EXPECT_EQ (Line.back (), '\r');
    // getline removes only the line feed; the carriage return has to go too, since Fields takes
    // the last character for the closing '*'.
    Line.pop_back ();
    EXPECT_EQ (Line[58], ' ');
    EXPECT_EQ (Line[59], '*');
    // Stops the test before Expected is indexed past its end; the count after the loop catches a
    // dump that is too short.
    ASSERT_LT (Index, Expected.size ());
    EXPECT_TRUE (Fields (Line, true) == Fields (Expected[Index], false)) << Line << "\n" << Expected[Index];
  }
  EXPECT_EQ (Index, Expected.size ());
  EXPECT_NE (StdOutText ().find ("*%E marked %N^%*"), std::string::npos);

  // The indent, the offset, the 48-column field; the concatenating form shows '{' as '.'.
  std::string Before = StdOutText ();
  const UINT8 Short[] = { 0x41, 0x7B, 0x42 };
  ShellCmdDumpHex (2, 0x1234, sizeof (Short), Short);
  std::string Field = "41 7B 42 ";
  // Three bytes fill 9 columns; the blanks up to 48 keep the character column in place.
  Field.resize (48, ' ');
  EXPECT_EQ (StdOutText ().substr (Before.size ()), "  00001234: " + Field + " *A{B*\r\n");
  // Starting from null, the function allocates the string itself, with an indent of four blanks
  // and offsets from 0.
  CHAR16 *Text = ShellCmdCatDumpHex (nullptr, sizeof (Short), Short);
  EXPECT_EQ (Narrow (Text), "    00000000: " + Field + " *A.B*\r\n");
  FreePool (Text);
  // No data gives null, not an empty string, so there is nothing to free.
  EXPECT_EQ (ShellCmdCatDumpHex (nullptr, 0, Short), nullptr);
}

TEST_F (ShellLibFilesTest, LocateAndCloseTheShellProtocols)
{
  BootVolumes ();
  // Found on the image itself, the shell protocol and the parameters are let go again by
  // CloseProtocols; without them the file operations fall back to the file-handle routines.
  ASSERT_EQ (gBS->InstallMultipleProtocolInterfaces (&gImageHandle, &gEfiShellProtocolGuid, Shell,
                                                     &gEfiShellParametersProtocolGuid, Parameters, nullptr),
             EFI_SUCCESS);
  // The constructor leaves the globals null although both protocols are already on the image; it
  // is ShellLibReinitialize that finds them.
  ShellLibConstructor (gImageHandle, gST);
  EXPECT_EQ (gEfiShellProtocol, nullptr);
  ASSERT_EQ (ShellLibReinitialize (), EFI_SUCCESS);
  EXPECT_EQ (gEfiShellProtocol, Shell);
  EXPECT_EQ (gEfiShellParametersProtocol, Parameters);
  // Comes before the uninstall, so that the globals no longer point to interfaces that are being
  // removed.
  EXPECT_EQ (ShellLibCloseProtocols (gImageHandle), EFI_SUCCESS);
  EXPECT_EQ (gEfiShellProtocol, nullptr);
  EXPECT_EQ (gEfiShellParametersProtocol, nullptr);

  ASSERT_EQ (gBS->UninstallMultipleProtocolInterfaces (gImageHandle, &gEfiShellProtocolGuid, Shell,
                                                       &gEfiShellParametersProtocolGuid, Parameters, nullptr),
             EFI_SUCCESS);
  // With no shell protocol each call fails in its own way: null for a variable, a different status
  // for the file list and for opening by name, and simply no break.
  EXPECT_EQ (ShellLibReinitialize (), EFI_NOT_FOUND);
  EXPECT_EQ (ShellLibGetEnv (u"path"), nullptr);
  EXPECT_EQ (ShellLibOpenFileList (u"fs0:\\*", EFI_FILE_MODE_READ, nullptr), EFI_INVALID_PARAMETER);
  SHELL_FILE_HANDLE Handle = nullptr;
  EXPECT_EQ (ShellLibOpenFileByName (u"fs0:\\x", &Handle, EFI_FILE_MODE_READ, 0), EFI_UNSUPPORTED);
  EXPECT_FALSE (ShellLibGetExecutionBreak ());

  // The file-handle routines serve a handle the caller has.
  EFI_FILE_PROTOCOL *Memory = ShellCreateMemoryFile (TRUE);
  UINTN              Size   = 4;
  ASSERT_EQ (ShellLibWriteFile (Memory, &Size, (VOID *)u"ok"), EFI_SUCCESS);
  UINT64 FileSize = 0;
  EXPECT_EQ (ShellLibGetFileSize (Memory, &FileSize), EFI_SUCCESS);
  // Only 4 bytes were written, the two characters of "ok"; the other two were in the file from its
  // creation with TRUE.
  EXPECT_EQ (FileSize, 6u);
  EXPECT_EQ (ShellLibCloseFile (&Memory), EFI_SUCCESS);
  // Closing takes the handle by address and clears it, so it cannot be used again by mistake.
  EXPECT_EQ (Memory, nullptr);
  // Put back by hand, because the protocols are no longer on the image and a lookup there would
  // not find them.
  gEfiShellProtocol           = Shell;
  gEfiShellParametersProtocol = Parameters;
  ShellLibLocateProtocols (gImageHandle);
}

}  // namespace

// The shell's file objects: the member matrix of every object, the memory file, the view of a
// variable, the ASCII wrapper over a hostfw file, and standard output honouring its size.
#include <shell/testmachine/ShellMachine.h>

#include <shell/app/ConsoleOnFile.h>
#include <shell/app/ShellEnvVar.h>
#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellInfo.h>
#include <shell/app/ShellProtocol.h>
#include <shell/app/ShellProtocolFiles.h>
#include <shell/lib/ShellLib.h>

#include <Guid/FileInfo.h>

#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace {

using namespace shelltest;

constexpr UINT64 kRead = EFI_FILE_MODE_READ;

std::string
Bytes (const VOID *Buffer, UINTN Size)
{
  return std::string (static_cast<const char *> (Buffer), Size);
}

// Text output that keeps what it is given.
struct CAPTURE {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
  std::u16string                  Text;
};
CAPTURE *mCapture;

EFI_STATUS EFIAPI
CaptureOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *String)
{
  mCapture->Text += String;
  return EFI_SUCCESS;
}

class ShellFileObjectsTest : public ShellMachine {
protected:
  void SetUp () override
  {
    WriteHostFile (FirstVolume / "ascii.txt", "AB\r\nC");
    BootVolumes ();
  }

  SHELL_FILE_HANDLE OpenHost (const char16_t *Name, UINT64 Mode = kRead)
  {
    SHELL_FILE_HANDLE Handle = nullptr;
    EXPECT_EQ (Shell->OpenFileByName (Name, &Handle, Mode), EFI_SUCCESS) << Narrow (Name);
    return Handle;
  }
};

// The members whose answer does not depend on the contents, per object: OK (success, nothing
// done), NF (EFI_NOT_FOUND), UN (EFI_UNSUPPORTED); 0 where the behaviour is tested apart.
struct MATRIX_ROW {
  const char        *Object;
  EFI_FILE_PROTOCOL *File;
  EFI_STATUS         Open, Write, GetPosition, SetPosition, GetInfo, SetInfo, Flush;
};

// The machine's leak check counts what a run leaves of the firmware image's pool, and only that.
TEST_F (ShellFileObjectsTest, LeakCheckCountsWhatARunLeaves)
{
  BootVolumes ();
  VOID *Kept = nullptr;
  EXPECT_EQ (AllocationsLeftBy ([&] { Kept = AllocatePool (16); }), 1u);
  EXPECT_EQ (AllocationsLeftBy ([&] { FreePool (AllocatePool (32)); }), 0u);
  EXPECT_EQ (AllocationsLeftBy ([&] { ShellAddPendingFree (AllocatePool (8)); }), 0u);   // freed with the line
  FreePool (Kept);
}

TEST_F (ShellFileObjectsTest, MemberMatrix)
{
  constexpr EFI_STATUS OK = EFI_SUCCESS, NF = EFI_NOT_FOUND, UN = EFI_UNSUPPORTED, SKIP = ~(EFI_STATUS)0;
  EFI_FILE_PROTOCOL *Memory = ShellCreateMemoryFile (TRUE);
  EFI_FILE_PROTOCOL *View   = ShellCreateEnvVarFile (u"matrix");
  ASSERT_NE (Memory, nullptr);
  ASSERT_NE (View, nullptr);
  const MATRIX_ROW Rows[] = {
    { "StdIn", &ShellStdInFile, NF, UN, UN, UN, UN, UN, OK },
    { "StdOut", &ShellStdOutFile, NF, SKIP, UN, UN, UN, UN, OK },
    { "StdErr", &ShellStdErrFile, NF, SKIP, UN, UN, UN, UN, OK },
    { "NUL", &ShellNulFile, NF, OK, UN, UN, UN, UN, OK },
    { "memory", Memory, NF, SKIP, OK, OK, SKIP, UN, OK },
    { "variable", View, NF, SKIP, UN, UN, SKIP, UN, OK },
  };
  for (const MATRIX_ROW &Row : Rows) {
    EFI_FILE_PROTOCOL *File  = Row.File;
    EFI_FILE_PROTOCOL *Child = nullptr;
    CHAR16             Name[] = u"x";
    EXPECT_EQ (File->Revision, 0x10000u) << Row.Object;
    EXPECT_EQ (File->Open (File, &Child, Name, kRead, 0), Row.Open) << Row.Object;
    UINTN  Size = 2;
    CHAR16 Text[] = u"a";
    if (Row.Write != SKIP) {
      EXPECT_EQ (File->Write (File, &Size, Text), Row.Write) << Row.Object;
    }
    UINT64 Position = 0;
    EXPECT_EQ (File->GetPosition (File, &Position), Row.GetPosition) << Row.Object;
    EXPECT_EQ (File->SetPosition (File, 0), Row.SetPosition) << Row.Object;
    UINT8 Info[128];
    UINTN InfoSize = sizeof (Info);
    if (Row.GetInfo != SKIP) {
      EXPECT_EQ (File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, Info), Row.GetInfo) << Row.Object;
    }
    EXPECT_EQ (File->SetInfo (File, &gEfiFileInfoGuid, sizeof (Info), Info), Row.SetInfo) << Row.Object;
    EXPECT_EQ (File->Flush (File), Row.Flush) << Row.Object;
  }
  // The output objects do not read; NUL reads nothing; the static objects close and delete as
  // a no-op, so they stay usable.
  UINTN Size = 8;
  UINT8 Buffer[8];
  EXPECT_EQ (ShellStdOutFile.Read (&ShellStdOutFile, &Size, Buffer), EFI_UNSUPPORTED);
  EXPECT_EQ (ShellStdErrFile.Read (&ShellStdErrFile, &Size, Buffer), EFI_UNSUPPORTED);
  EXPECT_EQ (ShellNulFile.Read (&ShellNulFile, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (Size, 0u);
  for (EFI_FILE_PROTOCOL *Static : { &ShellStdInFile, &ShellStdOutFile, &ShellStdErrFile, &ShellNulFile }) {
    EXPECT_EQ (Static->Close (Static), EFI_SUCCESS);
    EXPECT_EQ (Static->Delete (Static), EFI_SUCCESS);
  }
  EXPECT_EQ (Memory->Delete (Memory), EFI_SUCCESS);   // nothing freed: still to be closed
  EXPECT_EQ (Memory->Close (Memory), EFI_SUCCESS);
  View->Close (View);

  // The wrapper passes its other members to the file it wraps.
  SHELL_FILE_HANDLE  Orig    = OpenHost (u"fs0:\\ascii.txt");
  EFI_FILE_PROTOCOL *Wrapper = ShellCreateWrappedFile (Orig);
  ASSERT_NE (Wrapper, nullptr);
  EXPECT_EQ (Wrapper->SetPosition (Wrapper, 3), EFI_SUCCESS);
  UINT64 Position = 0;
  EXPECT_EQ (Wrapper->GetPosition (Wrapper, &Position), EFI_SUCCESS);
  EXPECT_EQ (Position, 3u);
  UINTN InfoSize = 0;
  EXPECT_EQ (Wrapper->GetInfo (Wrapper, &gEfiFileInfoGuid, &InfoSize, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (Wrapper->Flush (Wrapper), Orig->Flush (Orig));
  EXPECT_EQ (Wrapper->Close (Wrapper), EFI_SUCCESS);
}

TEST_F (ShellFileObjectsTest, MemoryFiles)
{
  // ASCII: one byte per character written, position and size counting those bytes; the size
  // given is honoured even when no NUL follows.
  EFI_FILE_PROTOCOL *Ascii = ShellCreateMemoryFile (FALSE);
  CHAR16             Text[] = { u'a', u'b', u'c', u'd', u'e', u'f' };
  UINTN              Size   = 6;
  ASSERT_EQ (Ascii->Write (Ascii, &Size, Text), EFI_SUCCESS);
  EXPECT_EQ (Size, 6u);
  UINT64 Position = 0;
  Ascii->GetPosition (Ascii, &Position);
  EXPECT_EQ (Position, 3u);
  ASSERT_EQ (Ascii->SetPosition (Ascii, 0), EFI_SUCCESS);
  UINT8 Buffer[16] = {};
  Size             = sizeof (Buffer);
  ASSERT_EQ (Ascii->Read (Ascii, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (Bytes (Buffer, Size), "abc");
  const UINT8 *Contents = nullptr;
  UINT64       FileSize = 0;
  ASSERT_EQ (ShellMemoryFileContents (Ascii, &Contents, &FileSize), EFI_SUCCESS);
  EXPECT_EQ (FileSize, 3u);
  Ascii->Close (Ascii);

  // Unicode: the tag first, then the bytes as written.
  EFI_FILE_PROTOCOL *Unicode = ShellCreateMemoryFile (TRUE);
  Size                       = 4;
  ASSERT_EQ (Unicode->Write (Unicode, &Size, (VOID *)u"xy"), EFI_SUCCESS);
  ASSERT_EQ (Unicode->SetPosition (Unicode, 0), EFI_SUCCESS);
  Size = sizeof (Buffer);
  ASSERT_EQ (Unicode->Read (Unicode, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (Bytes (Buffer, Size), std::string ("\xFF\xFEx\0y\0", 6));
  Size = sizeof (Buffer);
  ASSERT_EQ (Unicode->Read (Unicode, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (Size, 0u);
  EXPECT_EQ (Unicode->SetPosition (Unicode, 6), EFI_SUCCESS);
  EXPECT_EQ (Unicode->SetPosition (Unicode, 7), EFI_INVALID_PARAMETER);

  UINTN InfoSize = 0;
  EXPECT_EQ (Unicode->GetInfo (Unicode, &gEfiFileInfoGuid, &InfoSize, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ (InfoSize, 88u);
  EXPECT_EQ (Unicode->GetInfo (Unicode, &gEfiFileInfoGuid, &InfoSize, nullptr), EFI_INVALID_PARAMETER);
  UINT8 Info[88];
  ASSERT_EQ (Unicode->GetInfo (Unicode, &gEfiFileInfoGuid, &InfoSize, Info), EFI_SUCCESS);
  EFI_FILE_INFO Answer;
  memcpy (&Answer, Info, sizeof (Answer));
  EXPECT_EQ (Answer.Size, 88u);
  EXPECT_EQ (Answer.FileSize, 6u);
  EXPECT_EQ (Answer.PhysicalSize, 6u);
  EXPECT_EQ (Unicode->GetInfo (Unicode, &gEfiFileSystemInfoGuid, &InfoSize, Info), EFI_UNSUPPORTED);
  Unicode->Close (Unicode);
}

TEST_F (ShellFileObjectsTest, VariableViews)
{
  // Writes append; reads go on from where the last ended, the tag first, and end with 0 bytes.
  EFI_FILE_PROTOCOL *View = ShellCreateEnvVarFile (u"collected");
  ASSERT_NE (View, nullptr);
  UINTN Size = 2;
  ASSERT_EQ (View->Write (View, &Size, (VOID *)u"a"), EFI_SUCCESS);
  Size = 2;
  ASSERT_EQ (View->Write (View, &Size, (VOID *)u"b"), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"collected"), "ab");
  UINT8 Buffer[4];
  std::string Read;
  for (int Round = 0; Round < 4; Round++) {
    Size = sizeof (Buffer);
    ASSERT_EQ (View->Read (View, &Size, Buffer), EFI_SUCCESS);
    Read += Bytes (Buffer, Size);
    if (Size == 0) {
      break;
    }
  }
  EXPECT_EQ (Read, std::string ("\xFF\xFE" "a\0b\0", 6));
  UINT8 Info[88];
  UINTN InfoSize = sizeof (Info);
  ASSERT_EQ (View->GetInfo (View, &gEfiFileInfoGuid, &InfoSize, Info), EFI_SUCCESS);
  EFI_FILE_INFO Answer;
  memcpy (&Answer, Info, sizeof (Answer));
  EXPECT_EQ (Answer.FileSize, 6u);
  EXPECT_EQ (View->Close (View), EFI_SUCCESS);

  // Close cuts a final CR LF.
  View = ShellCreateEnvVarFile (u"line");
  Size = 6;
  ASSERT_EQ (View->Write (View, &Size, (VOID *)u"x\r\n"), EFI_SUCCESS);
  EXPECT_EQ (View->Close (View), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"line"), "x");

  // Delete takes the variable and its cached value.
  View = ShellCreateEnvVarFile (u"line");
  EXPECT_EQ (View->Delete (View), EFI_NOT_FOUND);
  EXPECT_EQ (Variable (u"line"), "<none>");
  UINTN VariableSize = 0;
  EXPECT_EQ (gRT->GetVariable ((CHAR16 *)u"line", &ShellVariableGuid, nullptr, &VariableSize, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ (ShellCreateEnvVarFile (nullptr), nullptr);
}

TEST_F (ShellFileObjectsTest, AsciiWrapperDeliversTheTagOnce)
{
  // One character at a time: the tag, then every byte of the file, then nothing.
  EFI_FILE_PROTOCOL *Wrapper = ShellCreateWrappedFile (OpenHost (u"fs0:\\ascii.txt"));
  std::u16string     Read;
  for (int Round = 0; Round < 16; Round++) {
    CHAR16 Character = 0;
    UINTN  Size      = sizeof (Character);
    ASSERT_EQ (Wrapper->Read (Wrapper, &Size, &Character), EFI_SUCCESS);
    if (Size == 0) {
      break;
    }
    EXPECT_EQ (Size, 2u);
    Read.push_back (Character);
  }
  EXPECT_EQ (Read, std::u16string (u"\xFEFF" u"AB\r\nC"));

  // From the start again, in one read; an odd size is rounded down.
  ASSERT_EQ (Wrapper->SetPosition (Wrapper, 0), EFI_SUCCESS);
  CHAR16 Buffer[16] = {};
  UINTN  Size       = 9;
  ASSERT_EQ (Wrapper->Read (Wrapper, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ (std::u16string (Buffer, Size / 2), std::u16string (u"\xFEFF" u"AB\r"));

  // The line reader sees UCS-2 lines over it.
  ASSERT_EQ (Wrapper->SetPosition (Wrapper, 0), EFI_SUCCESS);
  BOOLEAN Ascii = TRUE;
  CHAR16 *Line  = ShellLibReadLine (Wrapper, &Ascii);
  EXPECT_EQ (Narrow (Line), "AB");
  EXPECT_FALSE (Ascii);
  FreePool (Line);
  Line = ShellLibReadLine (Wrapper, &Ascii);
  EXPECT_EQ (Narrow (Line), "C");
  FreePool (Line);
  EXPECT_EQ (ShellLibReadLine (Wrapper, &Ascii), nullptr);
  Wrapper->Close (Wrapper);

  // Writes store one byte per character, as many as the size says.
  Wrapper = ShellCreateWrappedFile (OpenHost (u"fs1:\\out.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE |
                                                                     EFI_FILE_MODE_CREATE));
  CHAR16 Text[] = { u'h', u'i', u'!', u'?' };
  Size          = 6;
  ASSERT_EQ (Wrapper->Write (Wrapper, &Size, Text), EFI_SUCCESS);
  Wrapper->Close (Wrapper);
  EXPECT_EQ (ReadHostFile (SecondVolume / "out.txt"), "hi!");
}

TEST_F (ShellFileObjectsTest, StandardOutputHonoursTheSize)
{
  CAPTURE Capture;
  Capture.Protocol                             = *gST->ConOut;
  Capture.Protocol.OutputString                = CaptureOutputString;
  mCapture                                     = &Capture;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *SavedOut    = gST->ConOut;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *SavedErr    = gST->StdErr;
  gST->ConOut                                  = &Capture.Protocol;
  gST->StdErr                                  = &Capture.Protocol;

  CHAR16 Tagged[] = { 0xFEFF, u'a', u'b', u'c' };   // no NUL anywhere
  UINTN  Size     = sizeof (Tagged);
  EXPECT_EQ (ShellStdOutFile.Write (&ShellStdOutFile, &Size, Tagged), EFI_SUCCESS);
  EXPECT_EQ (Size, sizeof (Tagged));
  CHAR16 Long[] = { u'd', u'e', u'f', u'g', u'h' };
  Size          = 4;
  EXPECT_EQ (ShellStdOutFile.Write (&ShellStdOutFile, &Size, Long), EFI_SUCCESS);
  Size = 6;
  EXPECT_EQ (ShellStdErrFile.Write (&ShellStdErrFile, &Size, Long), EFI_SUCCESS);
  EXPECT_EQ (Capture.Text, u"abcdedef");

  ShellInfoObject.ShellInitSettings.StartFlags = SHELL_START_NO_CONSOLE_OUT;
  EXPECT_EQ (ShellStdOutFile.Write (&ShellStdOutFile, &Size, Long), EFI_UNSUPPORTED);
  EXPECT_EQ (ShellStdErrFile.Write (&ShellStdErrFile, &Size, Long), EFI_SUCCESS);
  ShellInfoObject.ShellInitSettings.StartFlags = 0;

  gST->ConOut = SavedOut;
  gST->StdErr = SavedErr;
  mCapture    = nullptr;
}

TEST_F (ShellFileObjectsTest, VariableReadAsConsoleInput)
{
  // The view answers its size, so console input over it delivers the tag and the value.
  ASSERT_EQ (ShellInternalSetEnv (u"typed", u"ab", TRUE), EFI_SUCCESS);
  EFI_FILE_PROTOCOL *View   = ShellCreateEnvVarFile (u"typed");
  EFI_HANDLE         Handle = nullptr;
  ShellConInOnFile  *ConIn  = ShellCreateConInOnFile (View, &Handle);
  ASSERT_NE (ConIn, nullptr);
  std::u16string Keys;
  for (int Round = 0; Round < 8; Round++) {
    EFI_INPUT_KEY Key = {};
    if (ConIn->Protocol.ReadKeyStroke (&ConIn->Protocol, &Key) != EFI_SUCCESS) {
      break;
    }
    Keys.push_back (Key.UnicodeChar);
  }
  EXPECT_EQ (Keys, std::u16string (u"\xFEFF" u"ab"));
  ShellCloseConInOnFile (ConIn);
  View->Close (View);
}

}  // namespace

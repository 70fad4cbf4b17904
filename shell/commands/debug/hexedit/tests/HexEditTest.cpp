// hexedit on the hosted machine: scripted keys (and a scripted pointer) drive the editor over a
// file, a disk image and pool memory; the screen is read before every key the editor takes.
#include <shell/testmachine/Debug1Machine.h>

#include "devices/console/Console.h"
#include "devices/cpuio/CpuIo.h"

#include <shell/commands/debug/debug1/Debug1Handlers.h>
#include <shell/app/ShellFileObjects.h>
#include <shell/commands/debug/hexedit/HexEditor.h>
#include <shell/lib/ShellLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace debug1test {
namespace {

const std::string F1 = "\x1bOP", F2 = "\x1bOQ", F3 = "\x1bOR", F4 = "\x1bOS", F5 = "\x1b[15~", F6 = "\x1b[17~",
                  F7 = "\x1b[18~";
const std::string UP = "\x1b[A", DOWN = "\x1b[B", END = "\x1b[F", DEL = "\x1b[3~";

// What the screen showed each time the editor read a key.
std::vector<std::vector<std::string>> gScreens;
EFI_INPUT_READ_KEY_EX                 gRealReadKey;

EFI_STATUS EFIAPI
RecordingReadKey (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key)
{
  EFI_STATUS Status = gRealReadKey (This, Key);
  if (!EFI_ERROR (Status)) {
    gScreens.push_back (hostfw::ConsoleScreenRows ());
  }
  return Status;
}

// A pointer whose states come from a script, one per GetState.
struct SCRIPTED_POINTER {
  EFI_SIMPLE_POINTER_PROTOCOL           Protocol;
  EFI_SIMPLE_POINTER_MODE               Mode;
  std::vector<EFI_SIMPLE_POINTER_STATE> States;
  size_t                                Next = 0;
};
SCRIPTED_POINTER *gPointer;

EFI_STATUS EFIAPI
PointerGetState (EFI_SIMPLE_POINTER_PROTOCOL *, EFI_SIMPLE_POINTER_STATE *State)
{
  if (gPointer->Next >= gPointer->States.size ()) {
    return EFI_NOT_READY;
  }
  *State = gPointer->States[gPointer->Next++];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
PointerReset (EFI_SIMPLE_POINTER_PROTOCOL *, BOOLEAN)
{
  return EFI_SUCCESS;
}

VOID EFIAPI
PointerWaitNotify (EFI_EVENT Event, VOID *)
{
  if (gPointer->Next < gPointer->States.size ()) {
    gBS->SignalEvent (Event);
  }
}

// Writes to files fail; the console (standard output) still works.
EFI_SHELL_WRITE_FILE gRealWrite;

EFI_STATUS EFIAPI
FailingWrite (SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer)
{
  return File == &ShellStdOutFile ? gRealWrite (File, Size, Buffer) : EFI_DEVICE_ERROR;
}

class HexEditTest : public Debug1Test {
protected:
  // Boots with Keys as the console's keys; with CPU I/O 2 unless told otherwise.
  void Start (const std::string &KeyBytes, bool CpuIo = true)
  {
    Keys = KeyBytes;
    Debug1Test::SetUp ();
    Started = true;
    if (CpuIo) {
      hostfw::CpuIoInstall ();
    }
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Input = nullptr;
    ASSERT_EQ (gBS->HandleProtocol (gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid, (VOID **)&Input),
               EFI_SUCCESS);
    gRealReadKey           = Input->ReadKeyStrokeEx;
    Input->ReadKeyStrokeEx = RecordingReadKey;
    gScreens.clear ();
    ASSERT_EQ (Shell->SetCurDir (nullptr, u"fs0:\\"), EFI_SUCCESS);
  }
  void SetUp () override {}
  void TearDown () override
  {
    if (Pointer.Protocol.WaitForInput != nullptr) {
      gBS->UninstallProtocolInterface (PointerHandle, &gEfiSimplePointerProtocolGuid, &Pointer.Protocol);
      gBS->CloseEvent (Pointer.Protocol.WaitForInput);
      gPointer = nullptr;
    }
    if (Started) {
      Debug1Test::TearDown ();
    }
  }

  // Installs the scripted pointer: 10 movement units per column, 4 per row on 80x25.
  void InstallPointer (const std::vector<EFI_SIMPLE_POINTER_STATE> &States)
  {
    Pointer.Mode     = { 16, 2, 0, TRUE, TRUE };
    Pointer.Protocol = { PointerReset, PointerGetState, nullptr, &Pointer.Mode };
    Pointer.States   = States;
    gPointer         = &Pointer;
    ASSERT_EQ (gBS->CreateEvent (EVT_NOTIFY_WAIT, TPL_NOTIFY, PointerWaitNotify, nullptr,
                                 &Pointer.Protocol.WaitForInput),
               EFI_SUCCESS);
    ASSERT_EQ (gBS->InstallProtocolInterface (&PointerHandle, &gEfiSimplePointerProtocolGuid, EFI_NATIVE_INTERFACE,
                                              &Pointer.Protocol),
               EFI_SUCCESS);
  }

  // Runs hexedit with Line, its output on the console as in the shell; Final is the screen after.
  SHELL_STATUS Edit (const std::string &Line)
  {
    EFI_FILE_PROTOCOL *Saved = Parameters->StdOut;
    Parameters->StdOut       = &ShellStdOutFile;
    SHELL_STATUS Result      = Run (ShellCommandRunHexEdit, Line);
    Parameters->StdOut       = Saved;
    Final                    = hostfw::ConsoleScreenRows ();
    return Result;
  }
  std::string FinalRow (size_t Row) const { return Row < Final.size () ? Final[Row] : ""; }

  std::string File (const std::string &Name) { return shelltest::ReadHostFile (FirstVolume / Name); }
  void        Put (const std::string &Name, const std::string &Bytes) { shelltest::WriteHostFile (FirstVolume / Name, Bytes); }

  // Any recorded screen shows Text.
  static bool Shown (const std::string &Text)
  {
    for (const auto &Screen : gScreens) {
      for (const auto &Row : Screen) {
        if (Row.find (Text) != std::string::npos) {
          return true;
        }
      }
    }
    return false;
  }
  // Row Row of the screen shown before key number Key (0-based; negative: from the end).
  static std::string RowAt (int Key, size_t Row)
  {
    size_t Index = Key < 0 ? gScreens.size () + Key : (size_t)Key;
    if (Index >= gScreens.size () || Row >= gScreens[Index].size ()) {
      return "";
    }
    return gScreens[Index][Row];
  }
  std::vector<std::string> LeftOnVolume ()
  {
    std::vector<std::string> Names;
    for (const auto &Entry : std::filesystem::directory_iterator (FirstVolume.Path)) {
      Names.push_back (Entry.path ().filename ().string ());
    }
    std::sort (Names.begin (), Names.end ());
    return Names;
  }

  bool                     Started = false;
  std::vector<std::string> Final;
  SCRIPTED_POINTER Pointer {};
  EFI_HANDLE       PointerHandle = nullptr;
};

// Upper-case hexadecimal without prefix. On a command line give it "0x": digits alone would be
// read as decimal.
std::string
Hex (UINT64 Value)
{
  char Text[32];
  snprintf (Text, sizeof (Text), "%llX", (unsigned long long)Value);
  return Text;
}

std::string
Pattern (size_t Size)
{
  std::string Bytes;
  for (size_t Index = 0; Index < Size; Index++) {
    Bytes.push_back ((char)(Index + 0x30));
  }
  return Bytes;
}

TEST_F (HexEditTest, RowsOffsetsAndCharacters)
{
  // 25 lines plus the empty one; 24 downs put line 25 on the last row, so row 2 shows line 3.
  std::string Bytes = Pattern (400);
  Bytes.replace (0, 16, std::string ("%N%E%H%B%V\x01\x7f\xff", 13) + "abc");
  Put ("a.bin", Bytes);
  std::string Keys;
  for (int Index = 0; Index < 24; Index++) {
    Keys += DOWN;
  }
  Start (Keys + F3);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (RowAt (0, 0).rfind ("UEFI HEXEDIT a.bin", 0), 0u) << RowAt (0, 0);
  // Colour markers in the data are shown as they are; bytes below 32 as '.'.
  EXPECT_EQ (RowAt (0, 1).substr (0, 70), "       0 25 4e 25 45 25 48 25 42  25 56 01 7f ff 61 62 63  %N%E%H%B%V.");
  EXPECT_NE (RowAt (0, 1).find ("\xc3\xbf" "abc", 70), std::string::npos) << RowAt (0, 1);
  EXPECT_EQ (RowAt (0, 2).substr (0, 59), "      10 40 41 42 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f  ");
  EXPECT_EQ (RowAt (0, 24).rfind ("  26 Lines Read  ", 0), 0u) << RowAt (0, 24);
  EXPECT_EQ (RowAt (0, 24).substr (59), "|OVR|   Help: Ctrl-E");
  EXPECT_EQ (RowAt (-1, 1).substr (0, 12), "      20 50 ");
  EXPECT_EQ (RowAt (-1, 23).substr (0, 12), "     180 b0 ");
}

TEST_F (HexEditTest, NibbleEntryAndEndOfLine)
{
  Put ("a.bin", std::string ("\xab", 1) + std::string (14, '\0'));
  // 1 then 2 over 0xAB; then the end of the 15-byte line: a new byte 16, then a new line.
  Start ("1" "2" + END + "3" "4" "5" + F2 + "\r" + F3);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (RowAt (1, 1).substr (9, 3), "b1 ");
  EXPECT_EQ (RowAt (2, 1).substr (9, 3), "12 ");
  EXPECT_EQ (File ("a.bin"), std::string ("\x12", 1) + std::string (14, '\0') + "\x34\x05");
  EXPECT_TRUE (Shown ("2 Lines Wrote")) << "the full line and the one started after it";
}

TEST_F (HexEditTest, RemoveBytesKeepsTheCursorOnItsByte)
{
  Start ("");
  gHexMainEditor.ScreenSize = { 25, 80 };
  ASSERT_TRUE (BufferImageInit ());
  struct {
    UINTN Cursor, After;
  } const kCases[] = { { 7, 5 }, { 10, 7 }, { 2, 2 }, { 5, 5 }, { 8, 5 } };
  std::string Bytes = Pattern (40);
  for (const auto &Case : kCases) {
    BufferImageFreeLines ();
    ASSERT_EQ (BufferImageFromBytes ((const UINT8 *)Bytes.data (), Bytes.size ()), EFI_SUCCESS);
    gHexBufferImage.CurrentLine     = gHexBufferImage.Lines;
    gHexBufferImage.BufferPosition  = { 1, 1 };
    gHexBufferImage.DisplayPosition = { 2, 10 };
    gHexBufferImage.LowVisibleRow   = 1;
    BufferImageMoveTo (Case.Cursor / 16 + 1, Case.Cursor % 16 + 1, TRUE);
    UINT8 Copy[3] = {};
    ASSERT_EQ (BufferImageRemoveBytes (5, 3, Copy), EFI_SUCCESS);
    EXPECT_EQ (BufferImageCursorByte () - 1, Case.After) << "cursor on byte " << Case.Cursor;
    EXPECT_EQ (std::string ((char *)Copy, 3), Bytes.substr (5, 3));
    EXPECT_EQ (BufferImageTotalSize (), 37u);
    // The cursor's line record is the one its position names.
    std::string Left = Bytes.substr (0, 5) + Bytes.substr (8);
    EXPECT_EQ ((char)gHexBufferImage.CurrentLine->Buffer[gHexBufferImage.BufferPosition.Column - 1], Left[Case.After]);
  }
  // A range past the end is refused and changes nothing.
  EXPECT_EQ (BufferImageRemoveBytes (36, 2, nullptr), EFI_LOAD_ERROR);
  EXPECT_EQ (BufferImageTotalSize (), 37u);
  BufferImageCleanup ();
}

TEST_F (HexEditTest, CutAndPasteTheSelection)
{
  std::string Bytes = Pattern (60);
  Put ("a.bin", Bytes);
  // Bytes 5 to 24 selected with the cursor on the last one; cut, then paste twice.
  Start (F1 + "4\r" + F4 + F1 + "17\r" + F5 + F6 + F7 + F7 + F2 + "\r" + F3);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (File ("a.bin"), Bytes.substr (0, 4) + Bytes.substr (4, 20) + Bytes.substr (4, 20) + Bytes.substr (24));
}

TEST_F (HexEditTest, CommandMessages)
{
  Put ("a.bin", Pattern (20));
  Start (F6 + F7 + F1 + "14\r" + F1 + "11\r" + F4 + F1 + "0\r" + F5 + DOWN + END + F4 + "\x1b[24~" + F3);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_TRUE (Shown ("No Block is Selected"));
  EXPECT_TRUE (Shown ("Nothing to Paste"));
  EXPECT_TRUE (Shown ("Invalid Offset"));
  EXPECT_TRUE (Shown ("Invalid Block End")) << "select end before select start";
  EXPECT_TRUE (Shown ("Invalid Block Start")) << "one past the last byte";
  EXPECT_TRUE (Shown ("Unknown Command")) << "F12";
}

// The help lines are shorter than the rows: nothing of the file's bytes (hex or character
// column) shows beside them.
TEST_F (HexEditTest, HelpScreenHidesTheBuffer)
{
  Put ("a.bin", std::string (400, 'Z'));
  Start (std::string ("\x05") + "\x17" + F3);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  ASSERT_GE (gScreens.size (), 2u);
  EXPECT_NE (RowAt (1, 1).find ("Help"), std::string::npos);
  for (size_t Row = 1; Row + 1 < gScreens[1].size (); Row++) {
    std::string Shown = RowAt (1, Row);
    EXPECT_TRUE (Shown.find ('Z') == std::string::npos && Shown.find ("5A") == std::string::npos)
      << "row " << Row << ": " << Shown;
  }
}

TEST_F (HexEditTest, SelectStartAfterTheEndIsRefused)
{
  Put ("a.bin", Pattern (20));
  Start (F1 + "2\r" + F5 + F1 + "5\r" + F4 + "z" + F3);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_TRUE (Shown ("Invalid Block Start"));
}

TEST_F (HexEditTest, DiskBlocksAndTheirBounds)
{
  std::string Image = SecondVolume / "disk.img";
  std::string Bytes;
  for (int Block = 0; Block < 16; Block++) {
    Bytes += std::string (512, (char)Block);
  }
  shelltest::WriteHostFile (Image, Bytes);
  Disks = { Image };
  // The last two blocks: change the first byte and save; the length warning on an append.
  Start ("77" + F2 + "y" + "\x1b[6~\x1b[6~\x1b[6~" + "1" + "z" + F3 + "n");
  ASSERT_EQ (Edit ("hexedit -d blk0 14 2"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (RowAt (0, 0).rfind ("UEFI HEXEDIT blk0                   Offset E | Size 2", 0), 0u) << RowAt (0, 0);
  EXPECT_TRUE (Shown ("Dangerous to save disk/mem buffer. Save (Yes/No/Cancel) ?"));
  EXPECT_TRUE (Shown ("Disk/Mem Buffer Length should not be changed"));
  std::string After = shelltest::ReadHostFile (Image);
  EXPECT_EQ (After.substr (0, 14 * 512), Bytes.substr (0, 14 * 512));
  EXPECT_EQ (After.substr (14 * 512, 1), "\x77");
  EXPECT_EQ (After.substr (14 * 512 + 1), Bytes.substr (14 * 512 + 1));

  // One block past the medium is refused before the editor shows anything.
  EXPECT_EQ (Edit ("hexedit -d blk0 15 2"), SHELL_UNSUPPORTED);
  EXPECT_EQ (FinalRow (0), "Invalid Offset + Size");
  EXPECT_EQ (Edit ("hexedit -d nomap9 0 1"), SHELL_UNSUPPORTED);
  EXPECT_EQ (FinalRow (0), "Cannot Find Device");
}

// A disk that asks for aligned buffers (as U-Boot's do) and refuses any other: the editor reads
// and writes its blocks all the same.
TEST_F (HexEditTest, DiskThatWantsAlignedBuffers)
{
  std::string Image = SecondVolume / "disk.img";
  std::string Bytes;
  for (int Block = 0; Block < 8; Block++) {
    Bytes += std::string (512, (char)(0x41 + Block));
  }
  shelltest::WriteHostFile (Image, Bytes);
  Disks        = { Image };
  DeviceValues = { { "--disk-align", { "4096" } } };
  Start ("5A" + F2 + "y" + F3);
  ASSERT_EQ (Edit ("hexedit -d blk0 2 1"), SHELL_SUCCESS) << Text;
  EXPECT_TRUE (Shown ("43 43 43 43")) << RowAt (0, 2);
  EXPECT_FALSE (Shown ("Read Disk Failed"));
  std::string After = shelltest::ReadHostFile (Image);
  EXPECT_EQ (After.substr (2 * 512, 1), "\x5A");
  EXPECT_EQ (After.substr (2 * 512 + 1), Bytes.substr (2 * 512 + 1));
  EXPECT_EQ (After.substr (0, 2 * 512), Bytes.substr (0, 2 * 512));
}

class HexEditMemoryTest : public HexEditTest {
protected:
  void Prepare (const std::string &Keys)
  {
    Start (Keys);
    Cell = (UINT8 *)AllocatePool (64);
    ASSERT_NE (Cell, nullptr);
    for (UINTN Index = 0; Index < 64; Index++) {
      Cell[Index] = (UINT8)(0x40 + Index);
    }
  }
  void TearDown () override
  {
    if (Cell != nullptr) {
      FreePool (Cell);
    }
    HexEditTest::TearDown ();
  }
  UINT8 *Cell = nullptr;
};

TEST_F (HexEditMemoryTest, LongerBufferWritesThePartialLineAndNoMore)
{
  // 20 bytes: a full line and 4 bytes; a byte appended, the first changed.
  Prepare (DOWN + END + "7" + UP + "\x1b[H" + "ab" + F2 + "y" + F3);
  ASSERT_EQ (Edit ("hexedit -m 0x" + Hex ((UINTN)Cell) + " 20"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (RowAt (0, 0), "UEFI HEXEDIT");
  EXPECT_TRUE (Shown ("Disk/Mem Buffer Length should not be changed"));
  EXPECT_EQ (Cell[0], 0xAB);
  for (UINTN Index = 1; Index < 64; Index++) {
    EXPECT_EQ (Cell[Index], 0x40 + Index) << "byte " << Index;
  }
}

TEST_F (HexEditMemoryTest, ShorterBufferWritesZerosAndUnchangedWritesNothing)
{
  Prepare (DEL + F2 + "y" + F3);
  ASSERT_EQ (Edit ("hexedit -m 0x" + Hex ((UINTN)Cell) + " 20"), SHELL_SUCCESS) << Text;
  for (UINTN Index = 0; Index < 19; Index++) {
    EXPECT_EQ (Cell[Index], 0x41 + Index) << "byte " << Index;
  }
  EXPECT_EQ (Cell[19], 0);
  EXPECT_EQ (Cell[20], 0x40 + 20);
}

TEST_F (HexEditMemoryTest, OpenMemoryChecksTheRange)
{
  // Enter opens memory: a wrapping range, a range past the map, then the arena's first bytes.
  std::string Address = Hex (hostfw::kArenaBase);
  Prepare ("\r" "FFFFFFFFFFFFFFFF\r" "2\r" "z" "\r" "FFFF000000000000\r" "10\r" "z" "\r" + Address + "\r" "4\r" + "z" +
           F3);
  ASSERT_EQ (Edit ("hexedit -m 0x" + Hex ((UINTN)Cell) + " 8"), SHELL_SUCCESS) << Text;
  EXPECT_TRUE (Shown ("Invalid parameter"));
  // Read as the editor reads it: the arena's first bytes may lie in a pool header.
  UINT8 Arena[4] = {};
  ASSERT_EQ (hostfw::CpuIo2Protocol ()->Mem.Read (hostfw::CpuIo2Protocol (), EfiCpuIoWidthUint8, hostfw::kArenaBase, 4,
                                                  Arena),
             EFI_SUCCESS);
  char Shown[64];
  snprintf (Shown, sizeof (Shown), "       0 %02x %02x %02x %02x", Arena[0], Arena[1], Arena[2], Arena[3]);
  EXPECT_EQ (RowAt (-1, 1).substr (0, 20), Shown);
  EXPECT_EQ (RowAt (-1, 1).substr (21, 38), std::string (38, ' ')) << "four bytes only";
  EXPECT_EQ (RowAt (-1, 0), "UEFI HEXEDIT");
}

TEST_F (HexEditMemoryTest, AddressAbove4GiB)
{
  Prepare (F3);
  // A range the memory map lists above 4 GiB (the machine's images lie there).
  UINTN              Size = 0, Key = 0, DescriptorSize = 0;
  UINT32             Version = 0;
  std::vector<UINT8> Map;
  EFI_STATUS         Status = gBS->GetMemoryMap (&Size, nullptr, &Key, &DescriptorSize, &Version);
  ASSERT_EQ (Status, EFI_BUFFER_TOO_SMALL);
  Map.resize (Size + 8 * DescriptorSize);
  Size = Map.size ();
  ASSERT_EQ (gBS->GetMemoryMap (&Size, (EFI_MEMORY_DESCRIPTOR *)Map.data (), &Key, &DescriptorSize, &Version),
             EFI_SUCCESS);
  UINT64 High = 0;
  for (UINTN Place = 0; Place + DescriptorSize <= Size && High == 0; Place += DescriptorSize) {
    const EFI_MEMORY_DESCRIPTOR *Entry = (const EFI_MEMORY_DESCRIPTOR *)(Map.data () + Place);
    if (Entry->PhysicalStart > 0xFFFFFFFFULL) {
      High = Entry->PhysicalStart;
    }
  }
  if (High == 0) {
    GTEST_SKIP () << "no memory above 4 GiB in this machine's map";
  }
  UINT8 Bytes[4] = {};
  ASSERT_EQ (hostfw::CpuIo2Protocol ()->Mem.Read (hostfw::CpuIo2Protocol (), EfiCpuIoWidthUint8, High, 4, Bytes),
             EFI_SUCCESS);
  ASSERT_EQ (Edit ("hexedit -m 0x" + Hex (High) + " 4"), SHELL_SUCCESS) << FinalRow (0);
  char Shown[64];
  snprintf (Shown, sizeof (Shown), "       0 %02x %02x %02x %02x", Bytes[0], Bytes[1], Bytes[2], Bytes[3]);
  EXPECT_EQ (RowAt (0, 1).substr (0, 20), Shown);
}

TEST_F (HexEditMemoryTest, AddressesNothingCoversAndNoCpuIo)
{
  Prepare ("");
  EXPECT_EQ (Edit ("hexedit -m FFFF000000000000 10"), SHELL_UNSUPPORTED);
  EXPECT_EQ (FinalRow (0), "Memory Specified Not Accessible");
}

// Too large to hold, but refused for lying outside the map first.
TEST_F (HexEditMemoryTest, HugeRangeOutsideTheMap)
{
  Prepare ("");
  EXPECT_EQ (Edit ("hexedit -m 0 FFFFFFFFFFFFFFFF"), SHELL_UNSUPPORTED);
  EXPECT_EQ (FinalRow (0), "Memory Specified Not Accessible");
}

TEST_F (HexEditTest, FilesWithoutCpuIoAndMemoryRefused)
{
  Put ("a.bin", "abc");
  // Enter (open memory) says why it cannot.
  Start ("\r" "1" + F2 + "\r" + F3, false);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (File ("a.bin"), "\x11" "bc");
  EXPECT_TRUE (Shown ("Memory Editing Needs The CPU I/O 2 Protocol"));
  EXPECT_EQ (Edit ("hexedit -m 1000 10"), SHELL_UNSUPPORTED);
  EXPECT_EQ (FinalRow (0), "Memory Editing Needs The CPU I/O 2 Protocol");
}

TEST_F (HexEditTest, CommandLine)
{
  Put ("NewFile0.bin", "x");
  Start (F3);
  struct {
    const char  *Line;
    SHELL_STATUS Result;
    const char  *Message;
  } const kCases[] = {
    { "hexedit -d blk0 1", SHELL_INVALID_PARAMETER, "hexedit: Too few arguments.\r\n" },
    { "hexedit -d blk0 1 2 3", SHELL_INVALID_PARAMETER, "hexedit: Too many arguments.\r\n" },
    { "hexedit -d blk0 x 2", SHELL_INVALID_PARAMETER, "hexedit: Missing argument for flag - '-d'\r\n" },
    { "hexedit -f", SHELL_INVALID_PARAMETER, "hexedit: Too few arguments.\r\n" },
    { "hexedit -f a<b", SHELL_INVALID_PARAMETER, "hexedit: Invalid argument - 'a<b'\r\n" },
    { "hexedit -m 1", SHELL_INVALID_PARAMETER, "hexedit: Too few arguments.\r\n" },
    { "hexedit -m 1 2 3", SHELL_INVALID_PARAMETER, "hexedit: Too many arguments.\r\n" },
    { "hexedit -m 1 q", SHELL_INVALID_PARAMETER, "hexedit: Invalid argument - 'q'\r\n" },
    { "hexedit a b", SHELL_INVALID_PARAMETER, "hexedit: Too many arguments.\r\n" },
    { "hexedit a|b", SHELL_INVALID_PARAMETER, "hexedit: Invalid argument - 'a|b'\r\n" },
    { "hexedit -x", SHELL_INVALID_PARAMETER, "hexedit: Unknown flag - '-x'\r\n" },
  };
  shelltest::MakeHostDirectory (FirstVolume / "dir");
  for (const auto &Case : kCases) {
    EXPECT_EQ (Run (ShellCommandRunHexEdit, Case.Line), Case.Result) << Case.Line;
    EXPECT_EQ (Text, Case.Message) << Case.Line;
  }
  EXPECT_EQ (Edit ("hexedit dir"), SHELL_UNSUPPORTED);
  EXPECT_EQ (FinalRow (0), "Read error on file dir: Invalid Parameter");
  // Without an argument: the first free NewFile name, nothing created until a save.
  ASSERT_EQ (Edit ("hexedit"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (RowAt (0, 0).rfind ("UEFI HEXEDIT NewFile1.bin", 0), 0u) << RowAt (0, 0);
  EXPECT_EQ (RowAt (0, 24).rfind ("  1 Lines Read", 0), 0u) << RowAt (0, 24);
  EXPECT_FALSE (shelltest::HostExists (FirstVolume / "NewFile1.bin"));
}

TEST_F (HexEditTest, SameNameIgnoresCase)
{
  Put ("a.bin", "abc");
  Start ("1" + F2 + "A.BIN\r" + F3);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_FALSE (Shown ("File exists"));
  EXPECT_EQ (File ("a.bin"), "\x11" "bc");
  EXPECT_EQ (LeftOnVolume (), (std::vector<std::string> { "a.bin" }));
}

TEST_F (HexEditTest, SaveAsOtherNameAsksAndNoWritesNothing)
{
  Put ("a.bin", "abc");
  Put ("b.bin", "keep");
  Start ("1" + F2 + "b.bin\r" + "n" + F2 + "c.bin\r" + F3);
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_TRUE (Shown ("File exists. Overwrite (Yes/No/Cancel) ?"));
  EXPECT_EQ (File ("b.bin"), "keep");
  EXPECT_EQ (File ("c.bin"), "\x11" "bc");
  EXPECT_EQ (File ("a.bin"), "abc");
}

// A save that fails leaves the original byte for byte and no side file.
// A volume that refuses renames (as U-Boot's FAT does): the save over the existing file writes
// it in place, grown or cut to size, and leaves no side file.
TEST_F (HexEditTest, SaveWhereRenamesAreRefused)
{
  const std::string Original = Pattern (5000);
  DeviceValues = { { "--fs-no-rename", { "" } } };
  struct {
    const char *Name;
    std::string Keys;
    std::string After;
  } Cases[] = {
    { "changed byte", "7A" + F2 + "\r" + F3 + "n", "\x7A" + Original.substr (1) },
    { "shorter", F4 + DOWN + F5 + F6 + F2 + "\r" + F3 + "n", Original.substr (17) },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    Put ("a.bin", Original);
    Start (Case.Keys);
    ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
    EXPECT_FALSE (Shown ("Write File Failed"));
    EXPECT_EQ (File ("a.bin").size (), Case.After.size ());
    EXPECT_EQ (File ("a.bin"), Case.After);
    EXPECT_EQ (LeftOnVolume (), (std::vector<std::string> { "a.bin" }));
    Debug1Test::TearDown ();
    Started = false;
  }
}

class HexEditFailedSaveTest : public HexEditTest {
protected:
  void Check (const std::string &Message)
  {
    EXPECT_TRUE (Shown (Message)) << Message;
    EXPECT_EQ (File ("a.bin"), Original);
    EXPECT_EQ (LeftOnVolume (), (std::vector<std::string> { "a.bin" }));
  }
  std::string Original = Pattern (5000);
  // Change a byte, save (it fails), leave without saving.
  std::string Keys = "1" + F2 + "\r" + "z" + F3 + "n";
};

TEST_F (HexEditFailedSaveTest, ReadOnlyVolume)
{
  Put ("a.bin", Original);
  Start (Keys);
  chmod (FirstVolume.Path.c_str (), 0555);
  SHELL_STATUS Result = Edit ("hexedit a.bin");
  chmod (FirstVolume.Path.c_str (), 0755);
  ASSERT_EQ (Result, SHELL_SUCCESS) << Text;
  Check ("Create File Failed");
}

TEST_F (HexEditFailedSaveTest, FullVolume)
{
  Put ("a.bin", Original);
  Start (Keys);
  // The host refuses files past 4 KiB: the volume is full before the new content is written.
  struct rlimit Before {};
  getrlimit (RLIMIT_FSIZE, &Before);
  struct rlimit Small = { 4096, Before.rlim_max };
  auto          Old   = signal (SIGXFSZ, SIG_IGN);
  ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &Small), 0);
  SHELL_STATUS Result = Edit ("hexedit a.bin");
  setrlimit (RLIMIT_FSIZE, &Before);
  signal (SIGXFSZ, Old);
  ASSERT_EQ (Result, SHELL_SUCCESS) << Text;
  Check ("Write File Failed");
}

TEST_F (HexEditFailedSaveTest, WriteError)
{
  Put ("a.bin", Original);
  Start (Keys);
  gRealWrite          = Shell->WriteFile;
  Shell->WriteFile    = FailingWrite;
  SHELL_STATUS Result = Edit ("hexedit a.bin");
  Shell->WriteFile    = gRealWrite;
  ASSERT_EQ (Result, SHELL_SUCCESS) << Text;
  Check ("Write File Failed");
}

EFI_SIMPLE_POINTER_STATE
Move (INT32 Columns, INT32 Rows, BOOLEAN Left)
{
  return { Columns * 10, Rows * 4, 0, Left, FALSE };
}

TEST_F (HexEditTest, MouseDragSelectsAndCutRemovesIt)
{
  std::string Bytes = Pattern (48);
  Put ("a.bin", Bytes);
  // Press on byte 1, drag right and one row down to line 2 byte 2, release: bytes 1 to 18.
  Start ("zzzz\x18" + F2 + "\r" + F3);
  InstallPointer ({ Move (0, 0, TRUE), Move (3, 0, TRUE), Move (0, 1, TRUE), Move (0, 0, FALSE) });
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (File ("a.bin"), Bytes.substr (18));
}

TEST_F (HexEditTest, MouseClickOnTheGapTakesByteNine)
{
  std::string Bytes = Pattern (48);
  Put ("a.bin", Bytes);
  // A click without movement selects nothing: cut finds no block.
  Start ("zzff\x18" + F2 + "\r" + F3);
  InstallPointer ({ Move (24, 0, TRUE), Move (0, 0, FALSE) });
  ASSERT_EQ (Edit ("hexedit a.bin"), SHELL_SUCCESS) << Text;
  std::string Expected = Bytes;
  Expected[8]          = '\xff';
  EXPECT_EQ (File ("a.bin"), Expected);
  EXPECT_TRUE (Shown ("No Block is Selected"));
}

}  // namespace
}  // namespace debug1test

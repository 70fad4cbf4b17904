// setsize, comp and dblk: sizes set and files created, differences found and lined up again,
// and blocks dumped from a hostfw disk.
#include <shell/testmachine/Debug1Machine.h>

#include <shell/commands/debug/debug1/Debug1Commands.h>

#include <fstream>

namespace {

using namespace debug1test;
using shelltest::ReadHostFile;
using shelltest::WriteHostFile;

using SetSizeTest = Debug1Test;

TEST_F (SetSizeTest, SizesAndCreation)
{
  WriteHostFile (FirstVolume / "a.bin", "0123456789");
  // One command covers both paths: a.bin exists and is cut from 10 bytes to 0, while new.bin does
  // not exist and is created.
  ASSERT_EQ (Run (ShellCommandRunSetSize, "setsize 0 fs0:\\a.bin fs0:\\new.bin"), SHELL_SUCCESS);
  EXPECT_EQ (Text, "Size changed on 'fs0:\\a.bin'.\r\nSize changed on 'fs0:\\new.bin'.\r\n");
  EXPECT_EQ (ReadHostFile (FirstVolume / "a.bin"), "");
  EXPECT_TRUE (shelltest::HostExists (FirstVolume / "new.bin"));

  // The 0x prefix makes the size hexadecimal, so 16 bytes. The file was emptied above, so all of
  // them are newly added and must read as zero.
  ASSERT_EQ (Run (ShellCommandRunSetSize, "setsize 0x10 fs0:\\a.bin"), SHELL_SUCCESS);
  EXPECT_EQ (ReadHostFile (FirstVolume / "a.bin"), std::string (16, '\0'));

  struct CASE {
    std::string Line;
    std::string Text;
  };
  // Files are handled in order and earlier work is kept. In the last row a.bin is resized before
  // fs9: fails, so its success line comes first although the command returns an error.
  const CASE Cases[] = {
    { "setsize 10", "setsize: Too few arguments.\r\n" },
    { "setsize zz fs0:\\a.bin", "setsize: A valid size must be specified\r\n" },
    { "setsize 1 fs0:\\nodir\\x\\y.bin", "setsize: File not specified\r\n" },
    { "setsize 1 fs0:\\a.bin fs9:\\b.bin", "Size changed on 'fs0:\\a.bin'.\r\nsetsize: Cannot open file - 'fs9:\\b.bin'\r\n" },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Run (ShellCommandRunSetSize, Case.Line), SHELL_INVALID_PARAMETER) << Case.Line;
    EXPECT_EQ (Text, Case.Text) << Case.Line;
  }
}

class CompTest : public Debug1Test {
protected:
  // Both files are written anew before each run, so no comparison depends on the one before.
  // Options is joined straight onto the second file name and therefore has to begin with a space.
  SHELL_STATUS Compare (const std::string &One, const std::string &Two, const std::string &Options = "")
  {
    WriteHostFile (FirstVolume / "1.bin", One);
    WriteHostFile (FirstVolume / "2.bin", Two);
    return Run (ShellCommandRunComp, "comp fs0:\\1.bin fs0:\\2.bin" + Options);
  }
};

TEST_F (CompTest, Differences)
{
  EXPECT_EQ (Compare ("abcdefgh", "abcdefgh"), SHELL_SUCCESS);
  EXPECT_EQ (Text, "[no differences encountered]\r\n");

  // One byte at position 4: both blocks start there and the files line up again after it.
  EXPECT_EQ (Compare ("abcdefgh", "abcXefgh"), SHELL_NOT_EQUAL);
  // Positions count from 1, so the differing byte at index 3 is shown as 00000004. Without -s a
  // block shows four bytes, here defg, even though only the first of them differs.
  EXPECT_EQ (Text, "Difference # 1:\r\n"
                   "File1: fs0:\\1.bin\r\n  00000004: 64 65 66 67    *defg*\r\n"
                   "File2: fs0:\\2.bin\r\n  00000004: 58 65 66 67    *Xefg*\r\n"
                   "[difference(s) encountered] \r\n");

  // Appended bytes are a difference; the shorter file's block is empty and marked.
  EXPECT_EQ (Compare ("abc", "abcde"), SHELL_NOT_EQUAL);
  // The first file ends after three bytes, so position 4 is already its end. The second still has
  // two bytes, and its block stops short of four with the same mark.
  EXPECT_EQ (Text, "Difference # 1:\r\n"
                   "File1: fs0:\\1.bin\r\n  00000004: <EOF>    **\r\n"
                   "File2: fs0:\\2.bin\r\n  00000004: 64 65 <EOF>    *de*\r\n"
                   "[difference(s) encountered] \r\n");
}

TEST_F (CompTest, LimitsAndBlockSizes)
{
  // The strings differ at every second byte, and the equal letters between keep the eight
  // differences apart.
  const std::string One = "a1b2c3d4e5f6g7h8";
  const std::string Two = "aXbXcXdXeXfXgXhX";
  // Counts the headings in the output of the latest run. Each search starts one past the last
  // match, or it would find the same heading again.
  auto Count = [this] {
    size_t Found = 0;
    for (size_t At = Text.find ("Difference #"); At != std::string::npos; At = Text.find ("Difference #", At + 1)) {
      Found++;
    }
    return Found;
  };
  EXPECT_EQ (Compare (One, Two, " -s 1"), SHELL_NOT_EQUAL);
  EXPECT_EQ (Count (), 8u);
  EXPECT_EQ (Compare (One, Two, " -s 1 -n 1"), SHELL_NOT_EQUAL);
  EXPECT_EQ (Count (), 1u);
  std::string Many1, Many2;
  // This makes 80-byte files with 40 separate one-byte differences, well past the default limit,
  // so a lifted limit can be told from the default one.
  for (int Index = 0; Index < 40; Index++) {
    Many1 += "ab";
    Many2 += "ac";
  }
  EXPECT_EQ (Compare (Many1, Many2, " -s 1"), SHELL_NOT_EQUAL);
  EXPECT_EQ (Count (), 10u);   // the default limit
  // The keyword is given in capitals here and in small letters below, and both must lift the
  // limit.
  EXPECT_EQ (Compare (Many1, Many2, " -s 1 -n ALL"), SHELL_NOT_EQUAL);
  EXPECT_EQ (Count (), 40u);
  // A run of differing bytes is one difference: the rest is skipped until the files agree.
  EXPECT_EQ (Compare (std::string (40, 'a'), std::string (40, 'b'), " -s 1 -n all"), SHELL_NOT_EQUAL);
  EXPECT_EQ (Count (), 1u);

  // A block larger than both files is lowered to the larger file's size.
  EXPECT_EQ (Compare ("0123456789", "012345678X", " -s 100"), SHELL_NOT_EQUAL);
  // Only the last of the ten bytes differs, so the block starts at position 0x0A and holds one
  // byte before the end. The first 65 characters are exactly the heading and the first file's
  // part.
  EXPECT_EQ (Text.substr (0, 65), "Difference # 1:\r\nFile1: fs0:\\1.bin\r\n  0000000A: 39 <EOF>    *9*\r\n");

  struct CASE {
    std::string Options;
    std::string Text;
  };
  const CASE Cases[] = {
    { " -n 0", "comp: Bad value - '0' for flag - '-n'\r\n" },
    { " -s zz", "comp: Bad value - 'zz' for flag - '-s'\r\n" },
    { " -n", "comp: Missing argument for flag - '-n'\r\n" },
    { " fs0:\\3.bin", "comp: Too many arguments.\r\n" },
  };
  // The contents a and b differ, so an option wrongly accepted would show up as SHELL_NOT_EQUAL.
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Compare ("a", "b", Case.Options), SHELL_INVALID_PARAMETER) << Case.Options;
    EXPECT_EQ (Text, Case.Text) << Case.Options;
  }
  // Both missing files are reported in one run; the first does not hide the second.
  EXPECT_EQ (Run (ShellCommandRunComp, "comp fs0:\\none1 fs0:\\none2"), SHELL_NOT_FOUND);
  EXPECT_EQ (Text, "comp: File not found - 'fs0:\\none1'\r\ncomp: File not found - 'fs0:\\none2'\r\n");
}

class DblkTest : public Debug1Test {
protected:
  // The image is finished and listed in Disks before the base SetUp runs. SecondVolume is used
  // ahead of that call, so it must already be valid by then.
  void SetUp () override
  {
    std::string Disk = SecondVolume / "disk.img";
    ASSERT_TRUE (shelltest::MakeGptDisk (Disk, 1));
    // Opening for both input and output keeps the partition data already in the image; output
    // alone would truncate it.
    std::fstream Image (Disk, std::ios::in | std::ios::out | std::ios::binary);
    // Each block is filled with its own number, so a dump shows which block it came from. Blocks
    // 0x12 to 0x22 are 17, one more than a single dump may show.
    for (int Block = 0x12; Block < 0x12 + 17; Block++) {
      Image.seekp (Block * 512);
      std::string Fill (512, (char)Block);
      Image.write (Fill.data (), Fill.size ());
    }
    // Closing flushes the buffered writes, so the blocks are in the image before it is used.
    Image.close ();
    Disks = { Disk };
    Debug1Test::SetUp ();
  }
};

TEST_F (DblkTest, DumpsBlocks)
{
  // The block number is read as hexadecimal: 12 is block 18, which starts at byte 9216 of the
  // image.
  ASSERT_EQ (Run (ShellCommandRunDblk, "dblk blk0 12"), SHELL_SUCCESS) << Text;
  EXPECT_EQ (Text.substr (0, 46), "LBA 0000000000000012 Size 00000200 bytes BlkIo");
  EXPECT_NE (Text.find ("  00000000: 12 12 12 12 12 12 12 12-12 12 12 12 12 12 12 12  *................*\r\n"),
             std::string::npos);
  // A block of 0x200 bytes ends with the row at 0x1F0, so a row at 0x200 would mean too much was
  // dumped.
  EXPECT_NE (Text.find ("  000001F0: "), std::string::npos);
  EXPECT_EQ (Text.find ("  00000200: "), std::string::npos);

  // 0x20 blocks are lowered to 16.
  ASSERT_EQ (Run (ShellCommandRunDblk, "dblk blk0 12 20"), SHELL_SUCCESS);
  EXPECT_EQ (Text.substr (0, 40), "LBA 0000000000000012 Size 00002000 bytes");
  // Sixteen blocks make 0x2000 bytes, whose last row is at 0x1FF0. It belongs to block 0x12 + 15 =
  // 0x21, hence the bytes 21.
  EXPECT_NE (Text.find ("  00001FF0: 21 21"), std::string::npos);

  struct CASE {
    std::string Line;
    std::string Text;
  };
  // The rows keep two device errors apart: nomap9 is not a known mapping, while fs0 is mapped but
  // offers no BlockIo.
  const CASE Cases[] = {
    { "dblk blk0 0 0", "dblk: Invalid argument - '0'\r\n" },
    { "dblk blk0 xyz", "dblk: Invalid argument - 'xyz'\r\n" },
    { "dblk nomap9", "dblk: Invalid argument - 'nomap9'\r\n" },
    { "dblk fs0", "dblk: Mapped device 'fs0' does not have protocol BlockIo\r\n" },
    { "dblk", "dblk: Too few arguments.\r\n" },
    { "dblk blk0 1 2 3", "dblk: Too many arguments.\r\n" },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (Run (ShellCommandRunDblk, Case.Line), SHELL_INVALID_PARAMETER) << Case.Line;
    EXPECT_EQ (Text, Case.Text) << Case.Line;
  }
}

}  // namespace

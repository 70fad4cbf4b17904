// eficompress and efidecompress: round trips through hostfw's Decompress protocol, and the
// refusals that leave no output file behind.
#include <shell/testmachine/Debug1Machine.h>

#include <Protocol/Decompress.h>
#include <shell/commands/debug/debug1/Debug1Commands.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <random>

namespace {

using namespace debug1test;
using shelltest::HostExists;
using shelltest::ReadHostFile;
using shelltest::WriteHostFile;

using EfiCompressCommandsTest = Debug1Test;

TEST_F (EfiCompressCommandsTest, RoundTrip)
{
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 Random (21);
  std::string  Mixed;
  // Stretches of 1000 bytes take turns: indexes 0 to 999 repeat the letters a to g, which pack
  // well, and 1000 to 1999 hold random bytes, which hardly pack at all. The 20000 bytes hold ten
  // stretches of each kind.
  for (int Index = 0; Index < 20000; Index++) {
    Mixed += (Index / 1000) % 2 == 0 ? (char)('a' + Index % 7) : (char)Random ();
  }
  for (const std::string &Input : { Mixed, std::string ("x"), std::string (9000, '\0') }) {
    WriteHostFile (FirstVolume / "in.bin", Input);
    // A longer file in the way is replaced whole.
    WriteHostFile (FirstVolume / "out.bin", std::string (100000, 'z'));
    ASSERT_EQ (Run (ShellCommandRunEfiCompress, "eficompress fs0:\\in.bin fs0:\\out.bin"), SHELL_SUCCESS) << Text;
    EXPECT_EQ (Text, "");
    // With the 100000-byte file in the way, this bound also catches a leftover tail: the one-byte
    // input must leave fewer than 101 bytes. The margin of 100 allows for input that grows when
    // packed.
    EXPECT_LT (ReadHostFile (FirstVolume / "out.bin").size (), Input.size () + 100);
    ASSERT_EQ (Run (ShellCommandRunEfiDecompress, "efidecompress fs0:\\out.bin fs0:\\back.bin"), SHELL_SUCCESS) << Text;
    // back.bin stays from one input to the next, so the second pass also needs efidecompress to
    // cut a 20000-byte file down to one byte.
    EXPECT_EQ (ReadHostFile (FirstVolume / "back.bin"), Input);
  }
}

TEST_F (EfiCompressCommandsTest, EmptyInput)
{
  // An empty input is refused: its stream would state a size of 0, which efidecompress refuses.
  WriteHostFile (FirstVolume / "empty.bin", "");
  EXPECT_EQ (Run (ShellCommandRunEfiCompress, "eficompress fs0:\\empty.bin fs0:\\empty.z"), SHELL_INVALID_PARAMETER);
  EXPECT_EQ (Text, "eficompress: The file is empty; a stream of nothing cannot be decompressed - 'fs0:\\empty.bin'\r\n");
  EXPECT_FALSE (HostExists (FirstVolume / "empty.z"));
  // Such a stream, made elsewhere: nothing to write.
  WriteHostFile (FirstVolume / "empty.z", std::string ("\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  // The length 16 goes with the literal above because a string built from the pointer alone would
  // end at the first zero byte.
  EXPECT_EQ (Run (ShellCommandRunEfiDecompress, "efidecompress fs0:\\empty.z fs0:\\back.bin"), SHELL_NOT_FOUND);
  EXPECT_FALSE (HostExists (FirstVolume / "back.bin"));
}

TEST_F (EfiCompressCommandsTest, NotCompressedWritesNothing)
{
  WriteHostFile (FirstVolume / "plain.txt", "this is not compressed at all");
  // This input draws both messages and SHELL_DEVICE_ERROR, while the all-zero header further down
  // stops after the first message with SHELL_NOT_FOUND.
  EXPECT_EQ (Run (ShellCommandRunEfiDecompress, "efidecompress fs0:\\plain.txt fs0:\\out.bin"), SHELL_DEVICE_ERROR);
  EXPECT_EQ (Text, "The file does not appear to be a compressed file.  Cannot continue. \"fs0:\\plain.txt\"\r\n"
                   "Unable to decompress: Invalid Parameter.\r\n");
  EXPECT_FALSE (HostExists (FirstVolume / "out.bin"));

  // A header stating 0 bytes decompressed.
  WriteHostFile (FirstVolume / "zero.bin", std::string (8, '\0'));
  EXPECT_EQ (Run (ShellCommandRunEfiDecompress, "efidecompress fs0:\\zero.bin fs0:\\out.bin"), SHELL_NOT_FOUND);
  EXPECT_EQ (Text, "The file does not appear to be a compressed file.  Cannot continue. \"fs0:\\zero.bin\"\r\n");
  EXPECT_FALSE (HostExists (FirstVolume / "out.bin"));
}

// Firmware without a decompress protocol (U-Boot has none): a message and an error status, no
// output, and the shell goes on.
TEST_F (EfiCompressCommandsTest, NoDecompressProtocol)
{
  WriteHostFile (FirstVolume / "in.bin", "some text to compress");
  // A valid stream is made while the protocol is still there, so the later refusal can only come
  // from the missing protocol and not from a bad input file.
  ASSERT_EQ (Run (ShellCommandRunEfiCompress, "eficompress fs0:\\in.bin fs0:\\in.z"), SHELL_SUCCESS) << Text;
  EFI_DECOMPRESS_PROTOCOL *Decompress = nullptr;
  ASSERT_EQ (gBS->LocateProtocol (&gEfiDecompressProtocolGuid, nullptr, (VOID **)&Decompress), EFI_SUCCESS);
  EFI_HANDLE Handle = nullptr;
  // The buffer has room for one handle. LocateHandle would return EFI_BUFFER_TOO_SMALL for two, so
  // the assertion also proves that removing the protocol from this handle leaves none.
  UINTN      Size   = sizeof (Handle);
  ASSERT_EQ (gBS->LocateHandle (ByProtocol, &gEfiDecompressProtocolGuid, nullptr, &Size, &Handle), EFI_SUCCESS);
  // Until the protocol is installed again the checks are EXPECT, not ASSERT: an early return here
  // would skip the reinstall and leave the boot services without it.
  ASSERT_EQ (gBS->UninstallProtocolInterface (Handle, &gEfiDecompressProtocolGuid, Decompress), EFI_SUCCESS);
  EXPECT_EQ (Run (ShellCommandRunEfiDecompress, "efidecompress fs0:\\in.z fs0:\\out.bin"), SHELL_UNSUPPORTED);
  EXPECT_EQ (Text, "efidecompress: The firmware has no decompress protocol.\r\n");
  EXPECT_FALSE (HostExists (FirstVolume / "out.bin"));
  Handle = nullptr;   // the handle went with its last protocol
  // A null handle asks for a new one, and the interface saved from LocateProtocol goes back on it.
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiDecompressProtocolGuid, EFI_NATIVE_INTERFACE, Decompress),
             EFI_SUCCESS);
}

TEST_F (EfiCompressCommandsTest, RefusedOperands)
{
  shelltest::MakeHostDirectory (FirstVolume / "dir");
  WriteHostFile (FirstVolume / "in.bin", "data");
  struct CASE {
    std::string  Line;
    SHELL_STATUS Result;
    std::string  Text;
  };
  // The operands a, b and c name no files made here, so the last three rows also show that a wrong
  // count or flag is reported rather than a missing file.
  const CASE Cases[] = {
    { "eficompress fs0:\\dir fs0:\\out.bin", SHELL_INVALID_PARAMETER,
      "eficompress: Directories are not permitted - 'fs0:\\dir'\r\n" },
    { "efidecompress fs0:\\in.bin fs0:\\dir", SHELL_INVALID_PARAMETER,
      "efidecompress: Directories are not permitted - 'fs0:\\dir'\r\n" },
    { "eficompress fs0:\\missing fs0:\\out.bin", SHELL_NOT_FOUND,
      "eficompress: File not found - 'fs0:\\missing'\r\n" },
    { "eficompress fs0:\\in.bin", SHELL_INVALID_PARAMETER, "eficompress: Too few arguments.\r\n" },
    { "efidecompress a b c", SHELL_INVALID_PARAMETER, "efidecompress: Too many arguments.\r\n" },
    { "eficompress -z a b", SHELL_INVALID_PARAMETER, "eficompress: Unknown flag - '-z'\r\n" },
  };
  for (const CASE &Case : Cases) {
    // rfind with position 0 is a prefix test. Four letters are enough, since the two names part at
    // the fourth: efid against efic.
    EXPECT_EQ (Run (Case.Line.rfind ("efid", 0) == 0 ? ShellCommandRunEfiDecompress : ShellCommandRunEfiCompress,
                    Case.Line),
               Case.Result)
      << Case.Line;
    EXPECT_EQ (Text, Case.Text) << Case.Line;
  }
  // One check after the loop serves the rows that name out.bin as their output.
  EXPECT_FALSE (HostExists (FirstVolume / "out.bin"));
}

}  // namespace

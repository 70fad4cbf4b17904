// Ctrl-C during type and touch: each poll of the execution break consumes it, so a command that
// polls more than once must keep the first answer, end with SHELL_ABORTED, and leave the break
// signalled for the script that runs it.
#include <shell/testmachine/Level2Machine.h>

#include <shell/commands/standard/StandardCommands.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace shelltest {
namespace {

class Level3BreakTest : public Level2Test {};

TEST_F (Level3BreakTest, TypeAndTouchKeepTheBreak)
{
  WriteHostFile (FirstVolume / "big.txt", std::string (20000, 'x'));
  WriteHostFile (FirstVolume / "b.txt", "b");
  BootLevel2 ();
  ChangeTo ("fs0:\\");
  EFI_EVENT Break = nullptr;
  ASSERT_EQ (gBS->CreateEvent (0, 0, nullptr, nullptr, &Break), EFI_SUCCESS);
  Shell->ExecutionBreak = Break;
  struct {
    ShellCommandHandler Handler;
    const char         *Line;
  } Cases[] = {
    { ShellCommandRunType, "type big.txt b.txt" },
    { ShellCommandRunTouch, "touch big.txt b.txt" },
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Line);
    ASSERT_EQ (gBS->SignalEvent (Break), EFI_SUCCESS);
    EXPECT_EQ (Run (Case.Handler, Case.Line), SHELL_ABORTED) << Out.substr (0, 200);
    EXPECT_LT (Out.size (), 20000u) << "type went on after Ctrl-C";
    EXPECT_EQ (gBS->CheckEvent (Break), EFI_SUCCESS) << "the script would go on";
    // Without a break the command runs to its end and leaves the event alone.
    EXPECT_EQ (Run (Case.Handler, Case.Line), SHELL_SUCCESS) << Out.substr (0, 200);
    EXPECT_EQ (gBS->CheckEvent (Break), EFI_NOT_READY);
  }
  Shell->ExecutionBreak = nullptr;
  gBS->CloseEvent (Break);
}

}  // namespace
}  // namespace shelltest

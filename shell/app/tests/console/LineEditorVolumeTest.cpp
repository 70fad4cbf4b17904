// The line editor's Tab completion against the shell's own FindFiles on a hostfw volume.
#include <shell/testmachine/ShellMachine.h>

#include <shell/app/LineEditor.h>
#include <shell/app/ShellInfo.h>

#include <string>

namespace {

using shelltest::WriteHostFile;

// The pattern the editor builds (the current directory, '\\', the word, '*') finds the names.
class LineEditorOnVolumesTest : public shelltest::ShellMachine {};

TEST_F (LineEditorOnVolumesTest, TabCompletesFromTheVolume)
{
  shelltest::MakeHostDirectory (FirstVolume / "Program Files");
  shelltest::MakeHostDirectory (FirstVolume / "pics");
  WriteHostFile (FirstVolume / "paper.txt", "x");
  WriteHostFile (FirstVolume / "pics/cat one.png", "x");
  Boot ({ { FirstVolume.Path }, {}, "ls p\t\t\rcd p\t\rls \\pa\t\rls pics\\c\t\rtype fs0:pa\t\r" });
  ASSERT_EQ (Shell->SetCurDir (nullptr, u"FS0:\\"), EFI_SUCCESS);
  ShellInfoObject.EditInsertMode = TRUE;
  for (const char16_t *Expected : { u"ls paper.txt", u"cd \"Program Files\"", u"ls \\paper.txt", u"ls pics\\\"cat one.png\"",
                                     u"type fs0:paper.txt" }) {
    CHAR16 Line[200] = {};
    UINTN  Size      = sizeof (Line) - 2;
    EXPECT_EQ (ShellLineEditorRead (nullptr, &Size, Line), EFI_SUCCESS);
    EXPECT_EQ (std::u16string (Line), Expected);
  }
  ShellLineEditorFreeHistory ();
}

}  // namespace

// The editors' file-name check: the last component's length and the refused characters.
#include <shell/commands/debug/edit/EditorBars.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST (EditorCheckFileNameTest, Names)
{
  const std::u16string Long255 (255, u'a');
  struct CASE {
    std::u16string Name;
    BOOLEAN        Accepted;
  };
  const CASE Cases[] = {
    { u"a.txt", TRUE },
    { u"fs0:\\dir\\a.txt", TRUE },
    { u"dir\\", FALSE },                      // nothing after the last '\'
    { u"fs0:", FALSE },                       // nothing after the last ':'
    { u"fs0:" + Long255, TRUE },
    { u"fs0:" + Long255 + u"a", FALSE },      // 256 characters after ':'
    { u"a<b", FALSE },
    { u"a\"b", FALSE },
    { u"a*b", FALSE },
    { u"a/b", FALSE },
    { u"a?b", FALSE },
    { u"a|b", FALSE },
    { u"a>b", FALSE },
    { u"a\x1f", FALSE },
    { u"", FALSE },
    { u"a b.txt", TRUE },
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ (EditorCheckFileName ((const CHAR16 *)Case.Name.c_str ()), Case.Accepted)
      << std::string (Case.Name.begin (), Case.Name.end ());
  }
}

}  // namespace

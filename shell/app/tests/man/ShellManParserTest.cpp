// Manual pages: the title and section parse over memory files, and the five help sources in
// order on a machine with file systems, the HII database and a command image.
#include <shell/app/ShellManParser.h>

#include <shell/testmachine/ShellMachine.h>

#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellInfo.h>
#include <shell/cmdlib/ShellCommandLib.h>
#include <shell/lib/ShellLib.h>

#include <Guid/GlobalVariable.h>
#include <ManTestStrings.h>
#include <Protocol/ShellDynamicCommand.h>
#include <hii/HiiLib.h>
#include <support/DevicePathLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "devices/Devices.h"
#include "devices/hii/Hii.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the manual page parser at two levels. Parse hands a page straight to
// ShellManParseHelpText, while Help goes through ShellProcessManFile, which has to find the page
// first: in registered strings, a dynamic command, a man file or a command image. The tests of the
// sources give competing sources different texts, so the text that comes back tells which one was
// used. Both helpers turn the result into a narrow string, with "<null>" for no text, and free the
// parser's buffer.
constexpr EFI_GUID kStringsGuid = { 0x0D41A3B2, 0x57C8, 0x4E6F, { 0xA2, 0x19, 0x6B, 0x8D, 0x30, 0xF4, 0xC7, 0x5E } };

using shelltest::Narrow;
using shelltest::Wide;
using shelltest::WriteHostFile;

// A page in the form of the shell's manual pages.
const std::string kPage = ".TH\tLS 0 \"List directory\"\n"
                          ".SH NAME\n"
                          "ls - Lists the contents of a directory or file information.\n"
                          "# a comment inside a section\n"
                          ".SH SYNOPSIS\n"
                          "ls [-r] [-a[attrib]] [-sfo] [file]\n"
                          ".SH OPTIONS\n"
                          "-r - Displays recursively.\n"
                          "-a - Displays files with the attributes given.\n"
                          ".SH EXAMPLES\n"
                          "To list the current directory:\n"
                          "  ls\n"
                          ".TH other 0\n"
                          ".SH NAME\n"
                          "other - the next page, never copied\n";

class ShellManTest : public shelltest::ShellMachine {
protected:
  // The order matters: the machine has to be booted before anything is installed on it, and the
  // HII protocols have to be there before HiiLibInitialize looks for them.
  void SetUp () override
  {
    Boot ({ { FirstVolume.Path, SecondVolume.Path }, {}, {} });
    hostfw::HiiInstall ();
    ASSERT_EQ (HiiLibInitialize (), EFI_SUCCESS);
    UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    // The size of 6 counts the five characters of "en-US" and the terminating NUL.
    gRT->SetVariable ((CHAR16 *)u"PlatformLang", &gEfiGlobalVariableGuid, Attributes, 6, (VOID *)"en-US");
    // The command library starts empty: the mappings are built again after it.
    ASSERT_EQ (ShellCmdLibConstructor (gImageHandle, gST), EFI_SUCCESS);
    ASSERT_EQ (ShellCmdCreateInitialMappings (), EFI_SUCCESS);
    ASSERT_EQ (Shell->SetCurDir (nullptr, u"FS0:\\"), EFI_SUCCESS);
  }

  // The command library goes first, while the machine it was built on is still up.
  void TearDown () override
  {
    ShellCmdLibDestructor (gImageHandle, gST);
    ShellMachine::TearDown ();
  }

  struct HELP {
    EFI_STATUS  Status;
    std::string Text;   // "<null>" for no text
  };

  // Asks for help as a caller of the shell would. Leaving out Sections passes null, which asks for
  // the whole page.
  static HELP
  Help (const char16_t *ManFileName, const char16_t *Command, const char16_t *Sections = nullptr)
  {
    // Starts as a pointer that is neither null nor valid, so "<null>" can only come from a call
    // that really cleared the output. A failure that left it alone would not pass unnoticed.
    CHAR16 *Text = (CHAR16 *)1;
    HELP    Result;
    Result.Status = ShellProcessManFile (ManFileName, Command, Sections, &Text);
    Result.Text   = Text == nullptr ? "<null>" : Narrow (Text);
    // The text belongs to the caller, and Result already holds its own copy.
    FreePool (Text);
    return Result;
  }
};

// The page given as a help text: the title test and the section copy.
struct PARSE_CASE {
  const char     *Name;
  // Kept narrow for easy reading; Parse widens it before the call.
  std::string     Page;
  const char16_t *Command;
  // A list separated by commas, or null for all sections.
  const char16_t *Sections;
  EFI_STATUS      Status;
  // "<null>" where the parser must return no text, which is different from an empty one.
  std::string     Text;
};

// Skips the search for a source, so a failing case points at the title test or the section copy
// alone. The status goes out through the pointer, the text is the return value.
std::string
Parse (const PARSE_CASE &Case, EFI_STATUS *Status)
{
  std::u16string Page = Wide (Case.Page);
  CHAR16        *Text = nullptr;
  UINTN          Size = 0;
  *Status             = ShellManParseHelpText (Page.c_str (), Case.Command, Case.Sections, &Text, &Size);
  std::string Result  = Text == nullptr ? "<null>" : Narrow (Text);
  if (Text != nullptr) {
    // Size counts bytes and may exceed the need, but has to cover the text and its NUL: "x\r\n" is
    // 3 characters, so at least 8 bytes.
    EXPECT_GE (Size, (StrLen (Text) + 1) * sizeof (CHAR16));
  }
  FreePool (Text);
  return Result;
}

TEST_F (ShellManTest, TitlesAndSections)
{
  // Longer than the parser keeps of one line: 511 of the 600 characters come back and 89 are
  // dropped. The line "end" after it shows that the rest of the cut line does not turn up as a
  // line of its own.
  const std::string Long (600, 'x');
  // The rows pin down the matching rules. A title fits only if a blank follows its name, case is
  // ignored, and a command path is reduced to its file name without extension. A section fits
  // where its name ends an entry of the list: NAME is found at the end of "SURNAME", but in
  // "NAMES" an S follows it, so that does not count. Sections come out in page order without their
  // headings, and each line ends in CR LF whatever the page used.
  const PARSE_CASE Cases[] = {
    { "a tab after .TH, the name upper case", kPage, u"ls", u"NAME", EFI_SUCCESS,
      "ls - Lists the contents of a directory or file information.\r\n" },
    { "two sections in file order, ask order ignored", kPage, u"LS", u"SYNOPSIS,NAME", EFI_SUCCESS,
      "ls - Lists the contents of a directory or file information.\r\nls [-r] [-a[attrib]] [-sfo] [file]\r\n" },
    { "all sections, up to the next page", kPage, u"ls", nullptr, EFI_SUCCESS,
      "ls - Lists the contents of a directory or file information.\r\nls [-r] [-a[attrib]] [-sfo] [file]\r\n"
      "-r - Displays recursively.\r\n-a - Displays files with the attributes given.\r\n"
      "To list the current directory:\r\n  ls\r\n" },
    { "a name ending a longer one in the list", kPage, u"ls", u"SURNAME", EFI_SUCCESS,
      "ls - Lists the contents of a directory or file information.\r\n" },
    { "a name only as the start of a longer one", kPage, u"ls", u"NAMES", EFI_NOT_FOUND, "<null>" },
    { "a section the page lacks", kPage, u"ls", u"DESCRIPTION", EFI_NOT_FOUND, "<null>" },
    { "a path before the command", kPage, u"fs0:\\efi\\tools\\ls.efi", u"SYNOPSIS", EFI_SUCCESS,
      "ls [-r] [-a[attrib]] [-sfo] [file]\r\n" },
    { "the page of another command", kPage, u"dir", u"NAME", EFI_NOT_FOUND, "<null>" },
    { "a command shorter than the title", kPage, u"l", u"NAME", EFI_NOT_FOUND, "<null>" },
    { "no blank after the title's name", ".TH ls\n.SH NAME\nx\n", u"ls", nullptr, EFI_NOT_FOUND, "<null>" },
    { "lines before the title", "junk\n  .TH  ls 0\n.SH NAME\nx\n", u"ls", nullptr, EFI_SUCCESS, "x\r\n" },
    { "CR LF lines, no LF at the end", ".TH ls 0\r\n.SH NAME\r\na\r\nb", u"ls", nullptr, EFI_SUCCESS, "a\r\nb\r\n" },
    { "a line longer than the buffer is cut", ".TH ls 0\n.SH NAME\n" + Long + "\nend\n", u"ls", nullptr, EFI_SUCCESS,
      std::string (511, 'x') + "\r\nend\r\n" },
    { "no title at all", ".SH NAME\nx\n", u"ls", nullptr, EFI_NOT_FOUND, "<null>" },
    { "an empty text", "", u"ls", nullptr, EFI_NOT_FOUND, "<null>" },
  };
  for (const PARSE_CASE &Case : Cases) {
    SCOPED_TRACE (Case.Name);
    EFI_STATUS Status;
    // Parse fills Status, so the text has to be compared before the status.
    EXPECT_EQ (Parse (Case, &Status), Case.Text);
    EXPECT_EQ (Status, Case.Status);
  }
}

// The peer: what man renders of the same page, section by section, word for word.
std::vector<std::string>
Words (const std::string &Text)
{
  std::vector<std::string> Out;
  std::istringstream       Stream (Text);
  std::string              Word;
  // Splitting at white space drops man's indentation and line ends, which leaves only the words
  // and their order to compare.
  while (Stream >> Word) {
    Out.push_back (Word);
  }
  return Out;
}

// Relies on the layout man gives a page: headings start in the first column and body text is
// indented. Collects the lines between the heading equal to Section and the next line that starts
// in the first column. A section that is not there gives an empty string.
std::string
RenderedSection (const std::string &Rendered, const std::string &Section)
{
  std::istringstream Stream (Rendered);
  std::string        Line, Text;
  bool               Inside = false;
  while (std::getline (Stream, Line)) {
    if (!Line.empty () && Line[0] != ' ') {
      // The page's header line also starts in the first column. It equals no section name, so it
      // only switches collecting off.
      Inside = Line == Section;
      continue;
    }
    // Reached only by indented or empty lines; a footer in the first column has already ended the
    // section above.
    if (Line.find ("LS(0)") != std::string::npos) {
      break;   // the page's footer
    }
    if (Inside) {
      Text += Line + "\n";
    }
  }
  return Text;
}

TEST_F (ShellManTest, SectionsAsManRendersThem)
{
  // No '#' lines and a single page: roff knows neither.
  const std::string Page = kPage.substr (0, kPage.find (".TH other"));
  std::string       Plain;
  std::istringstream Stream (Page);
  for (std::string Line; std::getline (Stream, Line);) {
    // For an empty line index 0 reads the string's terminator, so empty lines are kept.
    if (Line[0] != '#') {
      Plain += Line + "\n";
    }
  }
  WriteHostFile (FirstVolume / "ls.man", Plain);
  // The great width keeps man from wrapping lines. Words could undo a plain wrap, but not a word
  // split by a hyphen.
  FILE *Pipe = popen (("MANWIDTH=1000 man -l " + (FirstVolume / "ls.man") + " 2>/dev/null").c_str (), "r");
  std::string Rendered;
  if (Pipe != nullptr) {
    char Buffer[4096];
    for (size_t Size; (Size = fread (Buffer, 1, sizeof (Buffer), Pipe)) > 0;) {
      Rendered.append (Buffer, Size);
    }
    pclose (Pipe);
  }
  // Covers a failed popen, a missing man and one that prints something other than the page. The
  // test is then skipped, since there is nothing to compare with.
  if (Rendered.find ("SYNOPSIS") == std::string::npos) {
    GTEST_SKIP () << "man cannot render pages here";
  }
  for (const char16_t *Section : { u"NAME", u"SYNOPSIS", u"OPTIONS", u"EXAMPLES" }) {
    SCOPED_TRACE (Narrow (Section));
    HELP Result = Help (u"ls", u"ls", Section);
    EXPECT_EQ (Result.Status, EFI_SUCCESS);
    // man's rendering is the expected value here, so this checks the parser against a second
    // reading of the same page and not against text typed into the test.
    EXPECT_EQ (Words (Result.Text), Words (RenderedSection (Rendered, Narrow (Section))));
  }
}

// ---- The sources --------------------------------------------------------------------------------

SHELL_STATUS EFIAPI
NoHandler (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return SHELL_SUCCESS;
}

// Gives the name of the man file the test writes too, so the registration leads to both sources
// and their order decides.
const CHAR16 *EFIAPI
RegcmdManFile ()
{
  return u"regcmd";
}

TEST_F (ShellManTest, RegisteredHelpWinsOverAManFile)
{
  // The strings have to be in the HII database before the command is registered, because the
  // registration takes their handle along with the string's id.
  EFI_HII_HANDLE Strings = HiiAddPackageList (&kStringsGuid, nullptr, ManTestStrings);
  ASSERT_NE (Strings, nullptr);
  ASSERT_EQ (ShellCmdRegisterCommand (u"regcmd", NoHandler, RegcmdManFile, 0, u"", FALSE, Strings, STR_HELP_REGCMD),
             EFI_SUCCESS);
  WriteHostFile (FirstVolume / "regcmd.man", ".TH regcmd 0\n.SH NAME\nregcmd - from the file\n");
  // Asked in upper case for a command registered in lower case, so the lookup must ignore case.
  // The file's text would end in "from the file".
  HELP Result = Help (u"regcmd", u"REGCMD", u"NAME");
  EXPECT_EQ (Result.Status, EFI_SUCCESS);
  EXPECT_EQ (Result.Text, "regcmd - help from the HII string\r\n");
  HiiRemovePackageList (Strings);
}

// Answers only to the language "en", although PlatformLang is "en-US", and gives null for other
// tags. The test therefore passes only if the shell asks for plain "en". The text is a pool copy,
// NUL included, because the caller frees it.
CHAR16 *EFIAPI
DynamicHelp (EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *This, const CHAR8 *Language)
{
  const CHAR16 Text[] = u".TH dyncmd 0\r\n.SH NAME\r\ndyncmd - from GetHelp\r\n";
  return strcmp (Language, "en") == 0 ? (CHAR16 *)AllocateCopyPool (sizeof (Text), Text) : nullptr;
}

TEST_F (ShellManTest, DynamicCommandHelp)
{
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL Dynamic = { u"dyncmd", nullptr, DynamicHelp };
  EFI_HANDLE                         Handle  = nullptr;
  ASSERT_EQ (gBS->InstallProtocolInterface (&Handle, &gEfiShellDynamicCommandProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &Dynamic),
             EFI_SUCCESS);
  // A competing page: were the file taken before the protocol, the text would differ.
  WriteHostFile (FirstVolume / "dyncmd.man", ".TH dyncmd 0\n.SH NAME\ndyncmd - from the file\n");
  HELP Result = Help (u"dyncmd", u"dyncmd");
  EXPECT_EQ (Result.Status, EFI_SUCCESS);
  EXPECT_EQ (Result.Text, "dyncmd - from GetHelp\r\n");
  // Dynamic lives on this function's stack, so it has to leave the handle database before the test
  // returns.
  gBS->UninstallProtocolInterface (Handle, &gEfiShellDynamicCommandProtocolGuid, &Dynamic);
}

TEST_F (ShellManTest, ManFilesOnThePathAndBesideTheShell)
{
  WriteHostFile (FirstVolume / "ls.man", kPage);
  std::u16string Unicode = u"\ufeff.TH uni 0\r\n.SH NAME\r\nuni - a UCS-2 page\r\n";
  // The BOM marks the page as UCS-2. The length is given in bytes, two for each character, because
  // the raw text holds zero bytes that would end a C string early.
  WriteHostFile (FirstVolume / "uni.man", std::string ((const char *)Unicode.data (), Unicode.size () * 2));
  WriteHostFile (SecondVolume / "beside.man", ".TH beside 0\n.SH NAME\nbeside - on the shell's device\n");
  EXPECT_EQ (Help (u"ls", u"ls", u"NAME,SYNOPSIS").Text,
             "ls - Lists the contents of a directory or file information.\r\nls [-r] [-a[attrib]] [-sfo] [file]\r\n");
  // A name that already has its extension must work just like the bare "ls" above.
  EXPECT_EQ (Help (u"ls.man", u"ls", u"SYNOPSIS").Text, "ls [-r] [-a[attrib]] [-sfo] [file]\r\n");
  EXPECT_EQ (Help (u"uni", u"uni").Text, "uni - a UCS-2 page\r\n");

  // Off the path (cwd FS0:\, no "path"), the page is found only on the shell's own device.
  ASSERT_EQ (Shell->SetEnv (u"path", u"", TRUE), EFI_SUCCESS);
  // The page does exist, on FS1:. Not finding it shows that other mapped volumes are not searched.
  HELP Missing = Help (u"beside", u"beside");
  EXPECT_EQ (Missing.Status, EFI_NOT_FOUND);
  EXPECT_EQ (Missing.Text, "<null>");
  // The path is borrowed from the mapping, not copied. That is why it is only set back to null
  // below and not freed.
  ShellInfoObject.ImageDevicePath = (EFI_DEVICE_PATH_PROTOCOL *)Shell->GetDevicePathFromMap (u"FS1:");
  ASSERT_NE (ShellInfoObject.ImageDevicePath, nullptr);
  EXPECT_EQ (Help (u"beside", u"beside").Text, "beside - on the shell's device\r\n");
  // ShellInfoObject is global, so the pointer must not stay behind for the next case or the next
  // test.
  ShellInfoObject.ImageDevicePath = nullptr;

  // A page of another command in the file: no help, and nothing kept of the parse.
  WriteHostFile (FirstVolume / "wrong.man", ".TH right 0\n.SH NAME\nright - not wrong\n");
  // The file is found by its name, but its title is "right", so the title test has to turn it
  // down.
  HELP Wrong = Help (u"wrong", u"wrong");
  EXPECT_EQ (Wrong.Status, EFI_NOT_FOUND);
  EXPECT_EQ (Wrong.Text, "<null>");
}

// Counts up to the null entry that ends the list; no list at all counts as 0. Compared before and
// after a help request, it shows whether the strings of a loaded image were removed again.
UINTN
CountHiiHandles ()
{
  EFI_HII_HANDLE *Handles = HiiListAllHandles ();
  UINTN           Count   = 0;
  while (Handles != nullptr && Handles[Count] != nullptr) {
    Count++;
  }
  FreePool (Handles);
  return Count;
}

// Counts the handles that carry the parser's own device path. It compares the address of the
// interface, not the contents, so an equal path installed by others would not count.
UINTN
CountManDevicePaths ()
{
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = nullptr;
  UINTN       Found   = 0;
  // A failed lookup, such as when no handle has a device path, counts as none.
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiDevicePathProtocolGuid, nullptr, &Found, &Handles))) {
    return 0;
  }
  for (UINTN Index = 0; Index < Found; Index++) {
    // Cleared for each handle, so a failed HandleProtocol cannot count the previous handle's path
    // again.
    VOID *Path = nullptr;
    gBS->HandleProtocol (Handles[Index], &gEfiDevicePathProtocolGuid, &Path);
    Count += Path == &ShellManHiiDevicePath;
  }
  FreePool (Handles);
  return Count;
}

std::string
ReadImage (const char *Path = MAN_HELP_APP)
{
  std::ifstream     File (Path, std::ios::binary);
  std::stringstream Bytes;
  Bytes << File.rdbuf ();
  return Bytes.str ();
}

// Looks for the variable that the help image sets when it is started. Any answer but EFI_NOT_FOUND
// counts as a run, so a variable of an unexpected size or a failed read does not pass for an image
// that never ran.
BOOLEAN
ImageRan ()
{
  UINT8    Ran  = 0;
  UINTN    Size = sizeof (Ran);
  // Has to stay equal to kVariableGuid in ManHelpApp.cpp. If they differed, the variable would
  // never be found and the checks that the image did not run would hold without proving anything.
  EFI_GUID Guid = { 0x7E3A1C55, 0x2D64, 0x4B0F, { 0x91, 0x8E, 0x3C, 0x6F, 0x02, 0xB7, 0xD4, 0x19 } };
  return gRT->GetVariable ((CHAR16 *)u"ManHelpAppRan", &Guid, nullptr, &Size, &Ran) != EFI_NOT_FOUND;
}

// The image is loaded to read its strings, never started, and unloaded with its packages.
TEST_F (ShellManTest, HelpFromTheImageStrings)
{
  WriteHostFile (FirstVolume / "imghelp.efi", ReadImage ());
  // Taken before the first request; the counts after later requests have to come back to this
  // number.
  UINTN HiiHandles = CountHiiHandles ();
  HELP  Result     = Help (u"imghelp", u"imghelp", u"SYNOPSIS,NAME");
  EXPECT_EQ (Result.Status, EFI_SUCCESS);
  // SYNOPSIS was asked for first, yet NAME comes first: the order of the page counts here too.
  EXPECT_EQ (Result.Text, "imghelp - a command whose help comes from its image\r\nimghelp [-v]\r\n");
  EXPECT_EQ (CountHiiHandles (), HiiHandles);
  // The parser's device path must be off its handle again once the help has been read.
  EXPECT_EQ (CountManDevicePaths (), 0u);
  EXPECT_FALSE (ImageRan ());

  // A driver image is read the same way, and not started either.
  WriteHostFile (FirstVolume / "imghelp.efi", ReadImage (MAN_HELP_DRIVER));
  EXPECT_EQ (Help (u"imghelp", u"imghelp", u"SYNOPSIS").Text, "imghelp [-v]\r\n");
  EXPECT_FALSE (ImageRan ());
  // An image without packages has no strings to search.
  WriteHostFile (FirstVolume / "imghelp.efi", ReadImage (MAN_NO_PACKAGES_APP));
  HELP Bare = Help (u"imghelp", u"imghelp");
  // Only some error is required, as the exact code is not part of what this test fixes.
  EXPECT_TRUE (EFI_ERROR (Bare.Status));
  EXPECT_EQ (Bare.Text, "<null>");
  EXPECT_FALSE (ImageRan ());

  // Its strings hold no page of this command: every string is tried, none fits.
  WriteHostFile (FirstVolume / "nohelp.efi", ReadImage ());
  // The same image under another file name: its strings are titled "imghelp", so no title fits
  // "nohelp".
  EXPECT_EQ (Help (u"nohelp", u"nohelp").Status, EFI_NOT_FOUND);
  EXPECT_EQ (CountHiiHandles (), HiiHandles);
  // Not an image at all.
  WriteHostFile (FirstVolume / "junk.efi", "not an image");
  HELP Junk = Help (u"junk", u"junk");
  EXPECT_TRUE (EFI_ERROR (Junk.Status));
  EXPECT_EQ (Junk.Text, "<null>");
}

TEST_F (ShellManTest, NoSourceAndBadArguments)
{
  HELP None = Help (u"nothing", u"nothing");
  EXPECT_EQ (None.Status, EFI_NOT_FOUND);
  EXPECT_EQ (None.Text, "<null>");
  CHAR16 *Text = nullptr;
  // Each of these calls leaves out one required pointer. The null Sections is not the reason for
  // the refusal, as it is valid and means the whole page.
  EXPECT_EQ (ShellProcessManFile (nullptr, u"ls", nullptr, &Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellProcessManFile (u"ls", nullptr, nullptr, &Text), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellProcessManFile (u"ls", u"ls", nullptr, nullptr), EFI_INVALID_PARAMETER);
  BOOLEAN Ascii = FALSE;
  UINTN   Size  = 0;
  EXPECT_EQ (ShellManFindTitle (nullptr, u"ls", &Ascii), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellManFindSections (nullptr, nullptr, &Text, &Size, &Ascii), EFI_INVALID_PARAMETER);
}

}  // namespace

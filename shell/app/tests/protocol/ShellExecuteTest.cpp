// Running images: ShellExecuteDevicePath with a test application and a driver, and Execute in
// place and nested (a stand-in shell image), with a temporary environment.
#include "ShellProtocolMachine.h"

#include "images/ExecTestRecord.h"
#include "core/TestInputs.h"

#include <shell/app/ShellFileObjects.h>
#include <shell/app/ShellProtocolFiles.h>

#include <support/DevicePathLib.h>

#include <fstream>
#include <sstream>

namespace {

using shelltest::Narrow;
using shelltest::ReadHostFile;
using shelltest::ScratchDirectory;
using shelltest::ShellProtocolTest;
using shelltest::WriteHostFile;

std::string
ImageBytes (const char *Path)
{
  hostfw::TestInputFile (Path);
  std::ifstream     File (Path, std::ios::binary);
  std::stringstream Bytes;
  Bytes << File.rdbuf ();
  return Bytes.str ();
}

std::string
Recorded (const char16_t *Name)
{
  return ShellProtocolTest::StoredText (Name, ExecTestRecordGuid);
}

// A start value for status outputs that no image here is asked to return. Finding it again proves
// that the call did not write the status.
constexpr EFI_STATUS kUntouched = (EFI_STATUS)0x5A5A;

class ShellExecuteTest : public ShellProtocolTest {
protected:
  void SetUp () override
  {
    // The variable store is kept in a host file, which the environment tests read to see whether
    // non-volatile storage changed.
    BootWith ({ { FirstVolume.Path, SecondVolume.Path }, {}, {}, VarsDirectory / "vars" });
    shelltest::MakeHostDirectory (FirstVolume / "tools");
    WriteHostFile (FirstVolume / "tools/app.efi", ImageBytes (EXEC_ARGS_APP));
    WriteHostFile (FirstVolume / "tools/driver.efi", ImageBytes (EXEC_DRIVER));
    WriteHostFile (FirstVolume / "Shell.efi", ImageBytes (NESTED_SHELL_APP));
    for (const char16_t *Name : { u"ExecArgs", u"ExecOptions", u"ExecStdIn", u"ExecGiven", u"ExecDriverRan",
                                  u"NestArgs", u"NestGiven", u"NestRoot" }) {
      // Setting a variable with size 0 deletes it.
      gRT->SetVariable ((CHAR16 *)Name, &ExecTestRecordGuid, 0, 0, nullptr);
    }
  }

  // Frees the two paths that UseNestedShellImage allocated. They are then cleared, because
  // ShellInfoObject is global and would otherwise carry dangling pointers into the next test.
  void TearDown () override
  {
    FreePool (ShellInfoObject.ImageDevicePath);
    FreePool (ShellInfoObject.ImageFilePath);
    ShellInfoObject.ImageDevicePath = nullptr;
    ShellInfoObject.ImageFilePath   = nullptr;
    ShellProtocolTest::TearDown ();
  }

  // Starts the image at the shell path with the command line.
  EFI_STATUS Run (const char16_t *Path, const char16_t *Line, EFI_STATUS *ImageStatus,
                  const CHAR16 *const *Environment = nullptr)
  {
    // Only turns the path into a device path; the file need not exist. A missing image therefore
    // fails in ShellExecuteDevicePath, as SetUpFailures expects.
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = EfiShellGetDevicePathFromFilePath (Path);
    EXPECT_NE (DevicePath, nullptr);
    EFI_STATUS Status = ShellExecuteDevicePath (&gImageHandle, DevicePath, Line, Environment, ImageStatus);
    FreePool (DevicePath);
    return Status;
  }

  // The stand-in shell image as this shell's own image: its volume and its file path node.
  void UseNestedShellImage ()
  {
    // A copy, because the mapping keeps its own path while TearDown frees this one.
    ShellInfoObject.ImageDevicePath = DuplicateDevicePath (EfiShellGetDevicePathFromMap (u"FS0:"));
    // With no device given, the result is the file path node alone; the volume is held in
    // ImageDevicePath.
    ShellInfoObject.ImageFilePath   = BuildFileDevicePath (nullptr, u"\\Shell.efi");
    ASSERT_NE (ShellInfoObject.ImageDevicePath, nullptr);
    ASSERT_NE (ShellInfoObject.ImageFilePath, nullptr);
  }

  // Lies outside both volumes and, as a member, lasts until after TearDown, so the store's file is
  // there as long as the machine is.
  ScratchDirectory VarsDirectory;
};

TEST_F (ShellExecuteTest, ApplicationSeesArgumentsAndStandardFiles)
{
  EFI_FILE_PROTOCOL *Input = ShellCreateMemoryFile (TRUE);
  CHAR16             Typed[] = u"typed";
  // Leaves out the terminator: 12 - 2 = 10 bytes for the five characters, so the image reads just
  // "typed".
  UINTN              Size    = sizeof (Typed) - sizeof (CHAR16);
  ASSERT_EQ (Input->Write (Input, &Size, Typed), EFI_SUCCESS);
  // Back to the start, or the image would read from the end of what was just written.
  Input->SetPosition (Input, 0);
  Parameters->StdIn = Input;

  EFI_STATUS ImageStatus = kUntouched;
  EXPECT_EQ (Run (u"FS0:\\tools\\app.efi", u"app.efi stdin \"b c\" ^#d x^#", &ImageStatus), EFI_SUCCESS);
  EXPECT_EQ (ImageStatus, EFI_SUCCESS);
  // The first word of the line is replaced by the image's full path. The other four follow with
  // quotes removed and ^# turned into a plain #, which makes five in all.
  EXPECT_EQ (Recorded (u"ExecArgs"), "5|FS0:\\tools\\app.efi|stdin|b c|#d|x#");
  // The load options keep the quotes as typed, unlike the arguments, but the carets are gone here
  // too.
  EXPECT_EQ (Recorded (u"ExecOptions"), "app.efi stdin \"b c\" #d x#");
  EXPECT_EQ (Recorded (u"ExecStdIn"), "typed");
  EXPECT_EQ (StdOutText (), "out of ExecArgsApp\r\n");
  // The shell's own input is put back before the file is closed, so Parameters never points at a
  // closed file.
  Parameters->StdIn = &ShellStdInFile;
  Input->Close (Input);

  // An empty command line still gives Argv[0].
  EXPECT_EQ (Run (u"FS0:\\tools\\app.efi", u"", &ImageStatus), EFI_SUCCESS);
  EXPECT_EQ (Recorded (u"ExecArgs"), "1|FS0:\\tools\\app.efi");
}

TEST_F (ShellExecuteTest, ImageStatusOnlyThroughStartImageStatus)
{
  EFI_STATUS ImageStatus = kUntouched;
  EXPECT_EQ (Run (u"FS0:\\tools\\app.efi", u"app status=14", &ImageStatus), EFI_SUCCESS);
  // The image returned an error, yet the call itself succeeded. A caller that looks only at the
  // return value learns that the image was started, not how it ended.
  EXPECT_EQ (ImageStatus, EFI_NOT_FOUND);
  // Without a place for the status, the image's error is dropped and the call still succeeds.
  EXPECT_EQ (Run (u"FS0:\\tools\\app.efi", u"app status=2", nullptr), EFI_SUCCESS);
}

TEST_F (ShellExecuteTest, DriverImageIsNotStarted)
{
  EFI_STATUS ImageStatus = kUntouched;
  EXPECT_EQ (Run (u"FS0:\\tools\\driver.efi", u"driver", &ImageStatus), EFI_SUCCESS);
  // The call returns success although nothing ran, so only the untouched status and the message
  // tell a driver from an application that went well.
  EXPECT_EQ (ImageStatus, kUntouched);
  EXPECT_EQ (StdOutText (), "The image is not an application.\r\n");
  EXPECT_EQ (Recorded (u"ExecDriverRan"), "<none>");
}

TEST_F (ShellExecuteTest, SetUpFailures)
{
  EFI_DEVICE_PATH_PROTOCOL *App = EfiShellGetDevicePathFromFilePath (u"FS0:\\tools\\app.efi");
  ASSERT_NE (App, nullptr);
  // An environment entry needs both a name and an equals sign. These two lists break one rule
  // each.
  const CHAR16 *NoEquals[] = { u"novalue", nullptr };
  const CHAR16 *NoName[]   = { u"=value", nullptr };
  EFI_STATUS    ImageStatus = kUntouched;
  EXPECT_EQ (ShellExecuteDevicePath (nullptr, App, u"app", nullptr, &ImageStatus), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellExecuteDevicePath (&gImageHandle, nullptr, u"app", nullptr, &ImageStatus), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellExecuteDevicePath (&gImageHandle, App, u"app", NoEquals, &ImageStatus), EFI_INVALID_PARAMETER);
  EXPECT_EQ (ShellExecuteDevicePath (&gImageHandle, App, u"app", NoName, &ImageStatus), EFI_INVALID_PARAMETER);
  // Quotes that do not close: the image is unloaded unstarted.
  EXPECT_EQ (ShellExecuteDevicePath (&gImageHandle, App, u"app \"open", nullptr, &ImageStatus), EFI_INVALID_PARAMETER);
  // Holds for all the refused calls above: none of them wrote the status or let the application
  // leave a record.
  EXPECT_EQ (ImageStatus, kUntouched);
  EXPECT_EQ (Recorded (u"ExecArgs"), "<none>");
  FreePool (App);

  EXPECT_EQ (Run (u"FS0:\\tools\\missing.efi", u"missing", &ImageStatus), EFI_NOT_FOUND);
  WriteHostFile (FirstVolume / "tools/junk.efi", "not an image");
  EXPECT_TRUE (EFI_ERROR (Run (u"FS0:\\tools\\junk.efi", u"junk", &ImageStatus)));
  EXPECT_EQ (ImageStatus, kUntouched);
}

TEST_F (ShellExecuteTest, EnvironmentComesBackAndStorageIsUntouched)
{
  ASSERT_EQ (EfiShellSetEnv (u"given", u"before", FALSE), EFI_SUCCESS);   // non-volatile
  ASSERT_EQ (EfiShellSetEnv (u"plain", u"volatile", TRUE), EFI_SUCCESS);
  // Taken after both variables are set, so a later difference can only come from running the
  // image.
  std::string   Stored = ReadHostFile (VarsDirectory / "vars");
  // One entry for each case: a non-volatile variable overridden, a volatile one overridden, and a
  // new one that has to be gone afterwards.
  const CHAR16 *Environment[] = { u"given=temp", u"plain=changed too", u"fresh=new", nullptr };

  EFI_STATUS ImageStatus = kUntouched;
  EXPECT_EQ (Run (u"FS0:\\tools\\app.efi", u"app", &ImageStatus, Environment), EFI_SUCCESS);
  EXPECT_EQ (Recorded (u"ExecGiven"), "temp");
  EXPECT_EQ (Variable (u"given"), "before");
  EXPECT_EQ (Variable (u"plain"), "volatile");
  EXPECT_EQ (Variable (u"fresh"), "<none>");
  EXPECT_EQ (StoredText (u"fresh", ShellVariableGuid), "<none>");
  EXPECT_EQ (StoredText (u"plain", ShellVariableGuid), "volatile");
  EXPECT_EQ (ReadHostFile (VarsDirectory / "vars"), Stored);

  // The image changes a given variable: it is put back too.
  const CHAR16 *Volatile[] = { u"plain=temp", nullptr };
  // The image overwrites "plain" while it holds the temporary value. The value to come back is the
  // one from before the call, neither "temp" nor the image's own.
  EXPECT_EQ (Run (u"FS0:\\tools\\app.efi", u"app setenv=plain", &ImageStatus, Volatile), EFI_SUCCESS);
  EXPECT_EQ (Variable (u"plain"), "volatile");
  EXPECT_EQ (StoredText (u"plain", ShellVariableGuid), "volatile");
  EXPECT_EQ (ReadHostFile (VarsDirectory / "vars"), Stored);

  // An empty list is no environment.
  const CHAR16 *Empty[] = { nullptr };
  EXPECT_EQ (Run (u"FS0:\\tools\\app.efi", u"app", &ImageStatus, Empty), EFI_SUCCESS);
  // The image sees the variable's lasting value, as it would with a null list.
  EXPECT_EQ (Recorded (u"ExecGiven"), "before");
}

// Nesting is off only if both hold: the start flag is set and the variable reads "true" in any
// case. The comparison takes the whole value, so "True " with a trailing blank still nests.
TEST_F (ShellExecuteTest, NestingDecision)
{
  struct CASE {
    UINT16          Flags;
    const char16_t *NoNesting;   // nullptr: no variable
    BOOLEAN         Nest;
  };
  const CASE Cases[] = {
    { 0, nullptr, TRUE },
    { 0, u"True", TRUE },   // read only after -nonest
    { SHELL_START_NO_NEST, nullptr, TRUE },
    { SHELL_START_NO_NEST, u"TRUE", FALSE },
    { SHELL_START_NO_NEST, u"true", FALSE },
    { SHELL_START_NO_NEST, u"False", TRUE },
    { SHELL_START_NO_NEST, u"True ", TRUE },
  };
  for (const CASE &Case : Cases) {
    ShellInfoObject.ShellInitSettings.StartFlags = Case.Flags;
    // Removes the previous row's value, so that a row without a variable really has none.
    gRT->SetVariable ((CHAR16 *)u"nonesting", &ShellVariableGuid, 0, 0, nullptr);
    if (Case.NoNesting != nullptr) {
      // Stored without a terminator: "TRUE" takes 4 * 2 = 8 bytes, so the reader cannot count on
      // finding a NUL in the data.
      gRT->SetVariable ((CHAR16 *)u"nonesting", &ShellVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                        StrLen (Case.NoNesting) * sizeof (CHAR16), (CHAR16 *)Case.NoNesting);
    }
    EXPECT_EQ (ShellNestingEnabled (), Case.Nest) << Case.Flags << " " << Narrow (Case.NoNesting);
  }
  // The flags are global and would change how later tests run their lines.
  ShellInfoObject.ShellInitSettings.StartFlags = 0;
}

TEST_F (ShellExecuteTest, InPlaceWithNoNest)
{
  ShellInfoObject.ShellInitSettings.StartFlags = SHELL_START_NO_NEST;
  CHAR16 True[] = u"tRuE";
  // The 8 bytes are the four characters without their NUL, in mixed case on purpose of the
  // comparison that ignores case.
  ASSERT_EQ (gRT->SetVariable ((CHAR16 *)u"nonesting", &ShellVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 8, True),
             EFI_SUCCESS);
  // Everything below depends on running in place, so the test stops here if nesting is still on.
  ASSERT_FALSE (ShellNestingEnabled ());
  ASSERT_EQ (EfiShellSetEnv (u"given", u"before", FALSE), EFI_SUCCESS);
  std::string Stored = ReadHostFile (VarsDirectory / "vars");

  CHAR16     *Environment[] = { (CHAR16 *)u"given=temp", nullptr };
  EFI_STATUS  StatusCode    = kUntouched;
  // The image is named in lower case and without extension. The record below shows it resolved to
  // FS0:\tools\app.efi.
  CHAR16      Line[]        = u"fs0:\\tools\\app setenv=fresh status=14";
  // A null parent handle is accepted in place, while the nested run in the next test refuses it.
  EXPECT_EQ (mShellProtocol.Execute (nullptr, Line, Environment, &StatusCode), EFI_SUCCESS);
  EXPECT_EQ (StatusCode, EFI_NOT_FOUND);   // the application's failure, not a success
  EXPECT_EQ (Recorded (u"ExecGiven"), "temp");
  EXPECT_EQ (Recorded (u"ExecArgs"), "3|FS0:\\tools\\app.efi|setenv=fresh|status=14");
  EXPECT_EQ (Variable (u"given"), "before");
  EXPECT_EQ (Variable (u"fresh"), "changed");   // not in the environment: the image's change stays
  EXPECT_EQ (ReadHostFile (VarsDirectory / "vars"), Stored);

  // A line that fails puts the environment back as well.
  CHAR16 Missing[] = u"fs0:\\nothing here";
  // The temporary value was set before the line failed, so the failure path has to undo it too.
  EXPECT_EQ (mShellProtocol.Execute (nullptr, Missing, Environment, &StatusCode), EFI_NOT_FOUND);
  EXPECT_EQ (Variable (u"given"), "before");
  EXPECT_EQ (ReadHostFile (VarsDirectory / "vars"), Stored);
  CHAR16 *Bad[] = { (CHAR16 *)u"broken", nullptr };
  // The entry has no equals sign, so the call is refused although the line itself is good.
  EXPECT_EQ (mShellProtocol.Execute (nullptr, Line, Bad, &StatusCode), EFI_INVALID_PARAMETER);
}

TEST_F (ShellExecuteTest, NestedShellLeavesTheOuterStateAlone)
{
  // "nonesting" without -nonest is ignored.
  CHAR16 True[] = u"True";
  gRT->SetVariable ((CHAR16 *)u"nonesting", &ShellVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, 8, True);
  ASSERT_TRUE (ShellNestingEnabled ());
  // Has to come before Execute, which takes the image to start from these two paths.
  UseNestedShellImage ();
  ASSERT_EQ (EfiShellSetEnv (u"outer", u"kept", TRUE), EFI_SUCCESS);
  ASSERT_EQ (EfiShellSetAlias (u"echo outer", u"outeralias", TRUE, TRUE), EFI_SUCCESS);
  // Held as a string of its own, so the comparison afterwards does not depend on the shell's
  // buffer staying unchanged.
  std::string Cwd     = Narrow (EfiShellGetCurDir (nullptr));
  UINTN       Mapping = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&ShellMapList); !IsNull (&ShellMapList, Link); Link = GetNextNode (&ShellMapList, Link)) {
    Mapping++;
  }

  CHAR16    *Environment[] = { (CHAR16 *)u"given=temp", nullptr };
  EFI_STATUS StatusCode    = kUntouched;
  CHAR16     Line[]        = u"fs0:\\tools\\app.efi status=14";
  EXPECT_EQ (mShellProtocol.Execute (&gImageHandle, Line, Environment, &StatusCode), EFI_SUCCESS);
  // The application's status comes up through two levels: the nested shell returns it, and Execute
  // hands it on.
  EXPECT_EQ (StatusCode, EFI_NOT_FOUND);
  // The options of the nested shell start with "-exit", followed by the command line as it was
  // typed, with the lower case fs0: kept.
  EXPECT_EQ (Recorded (u"NestArgs"), "FS0:\\Shell.efi|-exit|fs0:\\tools\\app.efi|status=14");
  EXPECT_EQ (Recorded (u"NestRoot"), "nested");
  EXPECT_EQ (Recorded (u"NestGiven"), "temp");
  // Recorded by the application itself, which shows that the nested image really ran the line and
  // did not just receive it.
  EXPECT_EQ (Recorded (u"ExecArgs"), "2|FS0:\\tools\\app.efi|status=14");

  EXPECT_EQ (Variable (u"outer"), "kept");
  EXPECT_EQ (Variable (u"given"), "<none>");
  EXPECT_EQ (Narrow (EfiShellGetAlias (u"outeralias", nullptr)), "echo outer");
  EXPECT_EQ (Narrow (EfiShellGetCurDir (nullptr)), Cwd);
  UINTN After = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&ShellMapList); !IsNull (&ShellMapList, Link); Link = GetNextNode (&ShellMapList, Link)) {
    After++;
  }
  // Compares only the number of mappings: a nested shell that added entries and left them, or
  // emptied the list, would show here.
  EXPECT_EQ (After, Mapping);
  VOID *Found = nullptr;
  ASSERT_EQ (gBS->HandleProtocol (gImageHandle, &gEfiShellProtocolGuid, &Found), EFI_SUCCESS);
  // The outer shell's own protocol must be the one on the image handle again once the nested shell
  // has ended.
  EXPECT_EQ (Found, &mShellProtocol);

  // A NULL command line runs the nested shell with "-exit" alone; no parent is refused.
  EXPECT_EQ (mShellProtocol.Execute (&gImageHandle, nullptr, nullptr, &StatusCode), EFI_SUCCESS);
  EXPECT_EQ (Recorded (u"NestArgs"), "FS0:\\Shell.efi|-exit");
  EXPECT_EQ (mShellProtocol.Execute (nullptr, Line, nullptr, &StatusCode), EFI_INVALID_PARAMETER);
}

}  // namespace

// The command groups' rows (every built-in command with its level, lasterror flag and help id,
// and the built-in aliases), their packages, and their constructors and destructors.
#include "shell/commands/groups/ShellCommandGroups.h"

#include "shell/commands/standard/StandardCommands.h"

#include <hii/HiiLib.h>

#include "shell/commands/debug/debug1/Debug1Handlers.h"
#include "shell/commands/debug/acpiview/AcpiViewParsers.h"
#include "shell/commands/debug/acpiview/AcpiView.h"
#include "shell/commands/debug/smbiosview/SmbiosView.h"
#include "shell/commands/standard/bcfg/Bcfg.h"
#include "shell/commands/standard/level2/Level2Commands.h"
#include "shell/commands/standard/driver1/Driver1Commands.h"

#include "AcpiViewCommandsStrings.h"
#include "BcfgCommandsStrings.h"
#include "Debug1CommandsStrings.h"
#include "Driver1CommandsStrings.h"
#include "Level1CommandsStrings.h"
#include "Level2CommandsStrings.h"
#include "Level3CommandsStrings.h"
#include "Network1CommandsStrings.h"

namespace {

// Holds the built-in commands as constant row tables and turns them into shell registrations one
// group at a time. ShellCommandGroups ties each group's rows and aliases to a string package, a
// profile and a manual-file callback, and is indexed by ShellCommandGroupId. The constructor picks
// a group and goes through Register, which adds the package, stores its handle in
// ShellCommandGroupHiiHandle and registers the rows with that handle. The destructor uses the same
// handle slots to remove packages. The bcfg package is shared by three groups, so its slot also
// tells whether it has been set up already.
const CHAR16 *EFIAPI
ShellCommandsManFile ()
{
  return u"ShellCommands";
}

const CHAR16 *EFIAPI
Driver1CommandsManFile ()
{
  return u"Driver1Commands";
}

const CHAR16 *EFIAPI
AcpiViewManFile ()
{
  return u"ShellCommand";
}

const CHAR16 *EFIAPI
Debug1CommandsManFile ()
{
  return u"Debug1Commands";
}

// The rows of one group need not share a level: date, time and timezone are registered together
// with the level 2 commands but carry level 3. LastError is likewise set per row, and set is the
// one command here that has it FALSE.
constexpr ShellCommandRow mLevel2Rows[] = {
  { .Name = u"attrib", .Handler = ShellCommandRunAttrib, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_ATTRIB },
  { .Name = u"cd", .Handler = ShellCommandRunCd, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_CD },
  { .Name = u"cp", .Handler = ShellCommandRunCp, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_CP },
  { .Name = u"load", .Handler = ShellCommandRunLoad, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_LOAD },
  { .Name = u"map", .Handler = ShellCommandRunMap, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_MAP },
  { .Name = u"mkdir", .Handler = ShellCommandRunMkdir, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_MKDIR },
  { .Name = u"mv", .Handler = ShellCommandRunMv, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_MV },
  { .Name = u"parse", .Handler = ShellCommandRunParse, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_PARSE },
  { .Name = u"reset", .Handler = ShellCommandRunReset, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_RESET },
  { .Name = u"set", .Handler = ShellCommandRunSet, .Level = 2, .LastError = FALSE, .HelpId = STR_LEVEL2_GET_HELP_SET },
  { .Name = u"ls", .Handler = ShellCommandRunLs, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_LS },
  { .Name = u"rm", .Handler = ShellCommandRunRm, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_RM },
  { .Name = u"vol", .Handler = ShellCommandRunVol, .Level = 2, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_VOL },
  { .Name = u"date", .Handler = ShellCommandRunDate, .Level = 3, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_DATE },
  { .Name = u"time", .Handler = ShellCommandRunTime, .Level = 3, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_TIME },
  { .Name = u"timezone", .Handler = ShellCommandRunTimeZone, .Level = 3, .LastError = TRUE, .HelpId = STR_LEVEL2_GET_HELP_TIMEZONE },
};

constexpr ShellAliasRow mLevel2Aliases[] = {
  { .Alias = u"del", .Command = u"rm" },
  { .Alias = u"dir", .Command = u"ls" },
  { .Alias = u"copy", .Command = u"cp" },
  { .Alias = u"md", .Command = u"mkdir" },
  { .Alias = u"cd..", .Command = u"cd .." },
  { .Alias = u"cd\\", .Command = u"cd \\" },
  { .Alias = u"ren", .Command = u"mv" },
  { .Alias = u"move", .Command = u"mv" },
  { .Alias = u"mount", .Command = u"map" },
};

// The script-flow commands carry LastError FALSE; exit is the only row here with TRUE.
constexpr ShellCommandRow mLevel1Rows[] = {
  { .Name = u"stall", .Handler = ShellCommandRunStall, .Level = 1, .LastError = FALSE, .HelpId = STR_GET_HELP_STALL },
  { .Name = u"for", .Handler = ShellCommandRunFor, .Level = 1, .LastError = FALSE, .HelpId = STR_GET_HELP_FOR },
  { .Name = u"goto", .Handler = ShellCommandRunGoto, .Level = 1, .LastError = FALSE, .HelpId = STR_GET_HELP_GOTO },
  { .Name = u"if", .Handler = ShellCommandRunIf, .Level = 1, .LastError = FALSE, .HelpId = STR_GET_HELP_IF },
  { .Name = u"shift", .Handler = ShellCommandRunShift, .Level = 1, .LastError = FALSE, .HelpId = STR_GET_HELP_SHIFT },
  { .Name = u"exit", .Handler = ShellCommandRunExit, .Level = 1, .LastError = TRUE, .HelpId = STR_GET_HELP_EXIT },
  { .Name = u"else", .Handler = ShellCommandRunElse, .Level = 1, .LastError = FALSE, .HelpId = STR_GET_HELP_ELSE },
  { .Name = u"endif", .Handler = ShellCommandRunEndif, .Level = 1, .LastError = FALSE, .HelpId = STR_GET_HELP_ENDIF },
  { .Name = u"endfor", .Handler = ShellCommandRunEndFor, .Level = 1, .LastError = FALSE, .HelpId = STR_GET_HELP_ENDFOR },
};

constexpr ShellCommandRow mLevel3Rows[] = {
  { .Name = u"type", .Handler = ShellCommandRunType, .Level = 3, .LastError = TRUE, .HelpId = STR_GET_HELP_TYPE },
  { .Name = u"touch", .Handler = ShellCommandRunTouch, .Level = 3, .LastError = TRUE, .HelpId = STR_GET_HELP_TOUCH },
  { .Name = u"ver", .Handler = ShellCommandRunVer, .Level = 3, .LastError = TRUE, .HelpId = STR_GET_HELP_VER },
  { .Name = u"alias", .Handler = ShellCommandRunAlias, .Level = 3, .LastError = TRUE, .HelpId = STR_GET_HELP_ALIAS },
  { .Name = u"cls", .Handler = ShellCommandRunCls, .Level = 3, .LastError = TRUE, .HelpId = STR_GET_HELP_CLS },
  { .Name = u"echo", .Handler = ShellCommandRunEcho, .Level = 3, .LastError = FALSE, .HelpId = STR_GET_HELP_ECHO },
  { .Name = u"pause", .Handler = ShellCommandRunPause, .Level = 3, .LastError = TRUE, .HelpId = STR_GET_HELP_PAUSE },
  { .Name = u"getmtc", .Handler = ShellCommandRunGetMtc, .Level = 3, .LastError = TRUE, .HelpId = STR_GET_HELP_GETMTC },
  { .Name = u"help", .Handler = ShellCommandRunHelp, .Level = 3, .LastError = TRUE, .HelpId = STR_GET_HELP_HELP },
};

constexpr ShellAliasRow mLevel3Aliases[] = {
  { .Alias = u"cat", .Command = u"type" },
};

constexpr ShellCommandRow mDriver1Rows[] = {
  { .Name = u"connect", .Handler = ShellCommandRunConnect, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_CONNECT },
  { .Name = u"devices", .Handler = ShellCommandRunDevices, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_DEVICES },
  { .Name = u"openinfo", .Handler = ShellCommandRunOpenInfo, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_OPENINFO },
  { .Name = u"disconnect", .Handler = ShellCommandRunDisconnect, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_DISCONNECT },
  { .Name = u"reconnect", .Handler = ShellCommandRunReconnect, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_RECONNECT },
  { .Name = u"unload", .Handler = ShellCommandRunUnload, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_UNLOAD },
  { .Name = u"drvdiag", .Handler = ShellCommandRunDrvDiag, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_DRVDIAG },
  { .Name = u"dh", .Handler = ShellCommandRunDh, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_DH },
  { .Name = u"drivers", .Handler = ShellCommandRunDrivers, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_DRIVERS },
  { .Name = u"devtree", .Handler = ShellCommandRunDevTree, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_DEVTREE },
  { .Name = u"drvcfg", .Handler = ShellCommandRunDrvCfg, .Level = 0, .LastError = TRUE, .HelpId = STR_DRIVER1_HELP_DRVCFG },
};

// The handler relies on parsers that Register knows nothing about, so this row is registered only
// after the constructor's acpiview case has set them up.
constexpr ShellCommandRow mAcpiViewRows[] = {
  { .Name = u"acpiview", .Handler = ShellCommandRunAcpiView, .Level = 0, .LastError = TRUE, .HelpId = STR_ACPIVIEW_HELP },
};

// The handlers find their strings through Debug1HiiHandle as well as through the handle given at
// registration, which is why the constructor and destructor keep that global in step with this
// group's slot.
constexpr ShellCommandRow mDebug1Rows[] = {
  { .Name = u"setsize", .Handler = ShellCommandRunSetSize, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_SETSIZE },
  { .Name = u"comp", .Handler = ShellCommandRunComp, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_COMP },
  { .Name = u"mode", .Handler = ShellCommandRunMode, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_MODE },
  { .Name = u"memmap", .Handler = ShellCommandRunMemMap, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_MEMMAP },
  { .Name = u"eficompress", .Handler = ShellCommandRunEfiCompress, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_EFICOMPRESS },
  { .Name = u"efidecompress", .Handler = ShellCommandRunEfiDecompress, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_EFIDCOMPRESS },
  { .Name = u"dmem", .Handler = ShellCommandRunDmem, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_DMEM },
  { .Name = u"loadpcirom", .Handler = ShellCommandRunLoadPciRom, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_LOADPCIROM },
  { .Name = u"mm", .Handler = ShellCommandRunMm, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_MM },
  { .Name = u"setvar", .Handler = ShellCommandRunSetVar, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_SETVAR },
  { .Name = u"sermode", .Handler = ShellCommandRunSerMode, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_SERMODE },
  { .Name = u"pci", .Handler = ShellCommandRunPci, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_PCI },
  { .Name = u"smbiosview", .Handler = ShellCommandRunSmbiosView, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_SMBIOSVIEW },
  { .Name = u"dmpstore", .Handler = ShellCommandRunDmpStore, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_DMPSTORE },
  { .Name = u"dblk", .Handler = ShellCommandRunDblk, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_DBLK },
  { .Name = u"edit", .Handler = ShellCommandRunEdit, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_EDIT },
  { .Name = u"hexedit", .Handler = ShellCommandRunHexEdit, .Level = 0, .LastError = TRUE, .HelpId = STR_GET_HELP_HEXEDIT },
};

constexpr ShellAliasRow mDebug1Aliases[] = {
  { .Alias = u"mem", .Command = u"dmem" },
};

// Kept apart from the Debug1 rows because the Debug1, bcfg and Install1 groups all offer this one
// command, each through RegisterBcfg. Both the bcfg and the Install1 records point at this table.
constexpr ShellCommandRow mBcfgRows[] = {
  { .Name = u"bcfg", .Handler = ShellCommandRunBcfg, .Level = 0, .LastError = FALSE, .HelpId = STR_GET_HELP_BCFG },
};

// Handler is left out and therefore null, which makes Register pass over both rows. Constructing
// the group still adds its package and succeeds, but no command appears. A row becomes active once
// it has a handler, and it needs a HelpId by then too.
constexpr ShellCommandRow mNetwork1Rows[] = {
  // Not built yet: their manual texts come with them.
  { .Name = u"ping", .Level = 0, .LastError = TRUE },
  { .Name = u"ifconfig", .Level = 0, .LastError = TRUE },
};

// Takes the array by reference so that its length is deduced at compile time: mLevel2Aliases gives
// 9. A pointer does not match the parameter, so a table that has decayed fails to compile instead
// of yielding a wrong count. Row is a template parameter because the command and alias tables have
// different types. Adding a row to a table needs no count changed elsewhere.
template <typename Row, UINTN Count>
constexpr UINTN
RowsOf (const Row (&)[Count])
{
  return Count;
}

// Adds Group's package and registers its rows under Profile.
EFI_STATUS
Register (ShellCommandGroupId Group, const CHAR16 *Profile, EFI_HANDLE ImageHandle)
{
  // Group is used as an index without a check, here and for the handle slot below, so callers must
  // pass a real group and never ShellGroupCount. Profile is a separate argument because bcfg can
  // be registered under a profile other than the one in its record.
  const ShellCommandGroup &Record = ShellCommandGroups[Group];
  // The package has to come first: its handle is passed along with every command so that HelpId
  // can be looked up in it.
  EFI_HII_HANDLE           Handle = HiiAddPackageList (&Record.PackageListGuid, ImageHandle, Record.Package);
  // This is the one failure the function reports. Nothing has been stored or registered at this
  // point, so the caller has nothing to undo.
  if (Handle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  // Stored before the rows are walked, since RemovePackage finds the package only through this
  // slot. Whatever the slot held is overwritten without a look, so a group that is already set up
  // should not come through here again; RegisterBcfg makes that check for bcfg.
  ShellCommandGroupHiiHandle[Group] = Handle;
  for (UINTN Index = 0; Index < Record.RowCount; Index++) {
    const ShellCommandRow &Row = Record.Rows[Index];
    if (Row.Handler != NULL) {
      // A failure leaves the command out, as with any registration.
      ShellCmdRegisterCommand (Row.Name, Row.Handler, Record.ManFile, Row.Level, Profile, Row.LastError, Handle,
                               Row.HelpId);
    }
  }
  // Aliases follow the commands they refer to. A group without aliases has a NULL table and a
  // count of 0, so the loop never touches the pointer.
  for (UINTN Index = 0; Index < Record.AliasCount; Index++) {
    // The call takes the command first and the alias second, the reverse of the order in the rows.
    // Both are strings, so a swap would compile unnoticed.
    ShellCmdRegisterAlias (Record.Aliases[Index].Command, Record.Aliases[Index].Alias);
  }
  return EFI_SUCCESS;
}

// Several groups lead here, and the first one to arrive decides the profile. If Debug1 is
// constructed before Install1, bcfg is registered under "Debug1"; the later call finds the slot
// filled and returns success without registering it again under "Install1".
EFI_STATUS
RegisterBcfg (const CHAR16 *Profile, EFI_HANDLE ImageHandle)
{
  if (ShellCommandGroupHiiHandle[ShellGroupBcfg] != NULL) {
    return EFI_SUCCESS;
  }
  return Register (ShellGroupBcfg, Profile, ImageHandle);
}

// Clearing the slot makes a second call for the same group do nothing, and lets RegisterBcfg set
// bcfg up again later. A group whose package was never added has a null slot and is skipped.
VOID
RemovePackage (ShellCommandGroupId Group)
{
  if (ShellCommandGroupHiiHandle[Group] != NULL) {
    HiiRemovePackageList (ShellCommandGroupHiiHandle[Group]);
    ShellCommandGroupHiiHandle[Group] = NULL;
  }
}

}  // namespace

// Position is the key: each record must stand at the index equal to its ShellCommandGroupId value,
// so a new group needs its enumerator and its record in matching places. The three level groups
// have an empty profile name. The Install1 record has a zero GUID and no package because the
// constructor never hands it to Register; its work goes to the bcfg record, which supplies the
// package.
const ShellCommandGroup ShellCommandGroups[ShellGroupCount] = {
  { u"level 2", { 0xF95A7CCC, 0x4C55, 0x4426, { 0xA7, 0xB4, 0xDC, 0x89, 0x61, 0x95, 0x0B, 0xAE } }, Level2CommandsStrings,
    u"", ShellCommandsManFile, mLevel2Rows, RowsOf (mLevel2Rows), mLevel2Aliases, RowsOf (mLevel2Aliases) },
  { u"level 1", { 0xDEC5DAA4, 0x6781, 0x4820, { 0x9C, 0x63, 0xA7, 0xB0, 0xE4, 0xF1, 0xDB, 0x31 } }, Level1CommandsStrings,
    u"", ShellCommandsManFile, mLevel1Rows, RowsOf (mLevel1Rows), NULL, 0 },
  { u"level 3", { 0x4344558D, 0x4EF9, 0x4725, { 0xB1, 0xE4, 0x33, 0x76, 0xE8, 0xD6, 0x97, 0x4F } }, Level3CommandsStrings,
    u"", ShellCommandsManFile, mLevel3Rows, RowsOf (mLevel3Rows), mLevel3Aliases, RowsOf (mLevel3Aliases) },
  { u"Driver1", { 0x0AF0B742, 0x63EC, 0x45BD, { 0x8D, 0xB6, 0x71, 0xAD, 0x7F, 0x2F, 0xE8, 0xE8 } }, Driver1CommandsStrings,
    u"Driver1", Driver1CommandsManFile, mDriver1Rows, RowsOf (mDriver1Rows), NULL, 0 },
  { u"acpiview", { 0xDA8CCDF4, 0xED8F, 0x4FFC, { 0xB5, 0xEF, 0x2E, 0xF5, 0x5E, 0x24, 0x93, 0x2A } }, AcpiViewCommandsStrings,
    u"acpiview", AcpiViewManFile, mAcpiViewRows, RowsOf (mAcpiViewRows), NULL, 0 },
  { u"Debug1", { 0x25F200AA, 0xD3CB, 0x470A, { 0xBF, 0x51, 0xE7, 0xD1, 0x62, 0xD2, 0x2E, 0x6F } }, Debug1CommandsStrings,
    u"Debug1", Debug1CommandsManFile, mDebug1Rows, RowsOf (mDebug1Rows), mDebug1Aliases, RowsOf (mDebug1Aliases) },
  { u"bcfg", { 0x5F5F605D, 0x1583, 0x4A2D, { 0xA6, 0xB2, 0xEB, 0x12, 0xDA, 0xB4, 0xA2, 0xB6 } }, BcfgCommandsStrings,
    u"Debug1", ShellCommandsManFile, mBcfgRows, RowsOf (mBcfgRows), NULL, 0 },
  { u"Install1", {}, NULL, u"Install1", ShellCommandsManFile, mBcfgRows, RowsOf (mBcfgRows), NULL, 0 },
  { u"network1", { 0xF3D301BB, 0xF4A5, 0x45A8, { 0xB0, 0xB7, 0xFA, 0x99, 0x9C, 0x62, 0x37, 0xAE } },
    Network1CommandsStrings, u"network1", ShellCommandsManFile, mNetwork1Rows, RowsOf (mNetwork1Rows), NULL, 0 },
};

// Groups that need more than their own rows have a case of their own, and the others fall to the
// default. The result reflects the package and any parser setup, not whether each single command
// was accepted.
EFI_STATUS
ShellCommandGroupConstructor (ShellCommandGroupId Group, EFI_HANDLE ImageHandle)
{
  switch (Group) {
    case ShellGroupDebug1: {
      EFI_STATUS Status = Register (ShellGroupDebug1, ShellCommandGroups[ShellGroupDebug1].Profile, ImageHandle);
      // Copied before the status check, so the global matches the slot on failure too. On a first
      // attempt that fails, both are null.
      Debug1HiiHandle   = ShellCommandGroupHiiHandle[ShellGroupDebug1];
      if (EFI_ERROR (Status)) {
        return Status;
      }
      // Debug1 brings bcfg with it. The Debug1 commands are already registered here, so an error
      // from this call does not mean that they are absent.
      return RegisterBcfg (u"Debug1", ImageHandle);
    }
    case ShellGroupAcpiView: {
      // The parsers first; a failure leaves the command out.
      EFI_STATUS Status = AcpiRegisterBuiltInParsers ();
      if (EFI_ERROR (Status)) {
        return Status;
      }
      // Reached only with the parsers in place, so the command cannot be run without them.
      return Register (ShellGroupAcpiView, ShellCommandGroups[ShellGroupAcpiView].Profile, ImageHandle);
    }
    case ShellGroupBcfg:
      return RegisterBcfg (ShellCommandGroups[ShellGroupBcfg].Profile, ImageHandle);
    case ShellGroupInstall1:
      // The slot being tested and filled is that of ShellGroupBcfg, so the slot of
      // ShellGroupInstall1 is left alone. The destructor has to follow the same rule.
      return RegisterBcfg (u"Install1", ImageHandle);
    // This value is the number of records, not a group; letting it reach the default case would
    // index one past the end of the table.
    case ShellGroupCount:
      return EFI_INVALID_PARAMETER;
    default:
      return Register (Group, ShellCommandGroups[Group].Profile, ImageHandle);
  }
}

// Undoes the package side of the constructor, and the parser setup for acpiview. It can be called
// for a group whose construction failed or never ran, because empty slots are skipped.
EFI_STATUS
ShellCommandGroupDestructor (ShellCommandGroupId Group)
{
  switch (Group) {
    case ShellGroupDebug1:
      RemovePackage (ShellGroupDebug1);
      // The Debug1 constructor may have added this package as well. If the bcfg or Install1
      // destructor runs afterwards, it finds the slot null and does nothing.
      RemovePackage (ShellGroupBcfg);
      // The handle was removed just above, so the global must not keep pointing at it.
      Debug1HiiHandle = NULL;
      return EFI_SUCCESS;
    // Both groups share the one bcfg slot, so whichever is destroyed first removes the package for
    // both.
    case ShellGroupInstall1:
    case ShellGroupBcfg:
      RemovePackage (ShellGroupBcfg);
      return EFI_SUCCESS;
    case ShellGroupAcpiView:
      RemovePackage (ShellGroupAcpiView);
      // Parsers go last, the reverse of construction, where they were registered before the
      // package was added.
      AcpiResetParsers ();
      return EFI_SUCCESS;
    case ShellGroupCount:
      return EFI_INVALID_PARAMETER;
    default:
      RemovePackage (Group);
      return EFI_SUCCESS;
  }
}

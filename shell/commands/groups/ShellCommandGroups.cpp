// The command groups' rows (every built-in command with its level, lasterror flag and help id,
// and the built-in aliases), their packages, and their constructors and destructors.
#include "shell/commands/groups/ShellCommandGroups.h"

#include "shell/commands/standard/StandardCommands.h"

#include <hii/HiiLib.h>

#include "shell/commands/debug/debug1/Debug1Handlers.h"
#include "shell/commands/groups/AcpiViewParsers.h"
#include "shell/commands/debug/acpiview/AcpiView.h"
#include "shell/commands/debug/smbiosview/SmbiosView.h"
#include "shell/commands/standard/bcfg/Bcfg.h"
#include "shell/commands/standard/level2/Level2Commands.h"
#include "shell/commands/standard/driver1/Driver1Commands.h"
#include "shell/commands/standard/network1/Network1Commands.h"

#include "AcpiViewCommandsStrings.h"
#include "BcfgCommandsStrings.h"
#include "Debug1CommandsStrings.h"
#include "Driver1CommandsStrings.h"
#include "Level1CommandsStrings.h"
#include "Level2CommandsStrings.h"
#include "Level3CommandsStrings.h"
#include "Network1CommandsStrings.h"

EFI_HII_HANDLE ShellCommandGroupHiiHandle[ShellGroupCount];
EFI_HII_HANDLE Debug1HiiHandle;

namespace {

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

constexpr ShellCommandRow mLevel2Rows[] = {
  { u"attrib", ShellCommandRunAttrib, 2, TRUE, 135, nullptr },
  { u"cd", ShellCommandRunCd, 2, TRUE, 136, nullptr },
  { u"cp", ShellCommandRunCp, 2, TRUE, 137, nullptr },
  { u"load", ShellCommandRunLoad, 2, TRUE, 149, nullptr },
  { u"map", ShellCommandRunMap, 2, TRUE, 138, nullptr },
  { u"mkdir", ShellCommandRunMkdir, 2, TRUE, 139, nullptr },
  { u"mv", ShellCommandRunMv, 2, TRUE, 140, nullptr },
  { u"parse", ShellCommandRunParse, 2, TRUE, 141, nullptr },
  { u"reset", ShellCommandRunReset, 2, TRUE, 142, nullptr },
  { u"set", ShellCommandRunSet, 2, FALSE, 144, nullptr },
  { u"ls", ShellCommandRunLs, 2, TRUE, 148, nullptr },
  { u"rm", ShellCommandRunRm, 2, TRUE, 143, nullptr },
  { u"vol", ShellCommandRunVol, 2, TRUE, 150, nullptr },
  { u"rm", nullptr, 0, FALSE, 0, u"del" },
  { u"ls", nullptr, 0, FALSE, 0, u"dir" },
  { u"cp", nullptr, 0, FALSE, 0, u"copy" },
  { u"mkdir", nullptr, 0, FALSE, 0, u"md" },
  { u"cd ..", nullptr, 0, FALSE, 0, u"cd.." },
  { u"cd \\", nullptr, 0, FALSE, 0, u"cd\\" },
  { u"mv", nullptr, 0, FALSE, 0, u"ren" },
  { u"mv", nullptr, 0, FALSE, 0, u"move" },
  { u"map", nullptr, 0, FALSE, 0, u"mount" },
  { u"date", ShellCommandRunDate, 3, TRUE, 145, nullptr },
  { u"time", ShellCommandRunTime, 3, TRUE, 146, nullptr },
  { u"timezone", ShellCommandRunTimeZone, 3, TRUE, 147, nullptr },
};

constexpr ShellCommandRow mLevel1Rows[] = {
  { u"stall", ShellCommandRunStall, 1, FALSE, 24, nullptr },
  { u"for", ShellCommandRunFor, 1, FALSE, 17, nullptr },
  { u"goto", ShellCommandRunGoto, 1, FALSE, 19, nullptr },
  { u"if", ShellCommandRunIf, 1, FALSE, 21, nullptr },
  { u"shift", ShellCommandRunShift, 1, FALSE, 22, nullptr },
  { u"exit", ShellCommandRunExit, 1, TRUE, 16, nullptr },
  { u"else", ShellCommandRunElse, 1, FALSE, 23, nullptr },
  { u"endif", ShellCommandRunEndif, 1, FALSE, 20, nullptr },
  { u"endfor", ShellCommandRunEndFor, 1, FALSE, 18, nullptr },
};

constexpr ShellCommandRow mLevel3Rows[] = {
  { u"type", ShellCommandRunType, 3, TRUE, 39, nullptr },
  { u"touch", ShellCommandRunTouch, 3, TRUE, 38, nullptr },
  { u"ver", ShellCommandRunVer, 3, TRUE, 40, nullptr },
  { u"alias", ShellCommandRunAlias, 3, TRUE, 33, nullptr },
  { u"cls", ShellCommandRunCls, 3, TRUE, 34, nullptr },
  { u"echo", ShellCommandRunEcho, 3, FALSE, 35, nullptr },
  { u"pause", ShellCommandRunPause, 3, TRUE, 37, nullptr },
  { u"getmtc", ShellCommandRunGetMtc, 3, TRUE, 36, nullptr },
  { u"help", ShellCommandRunHelp, 3, TRUE, 32, nullptr },
  { u"type", nullptr, 0, FALSE, 0, u"cat" },
};

constexpr ShellCommandRow mDriver1Rows[] = {
  { u"connect", ShellCommandRunConnect, 0, TRUE, 93, nullptr },
  { u"devices", ShellCommandRunDevices, 0, TRUE, 92, nullptr },
  { u"openinfo", ShellCommandRunOpenInfo, 0, TRUE, 94, nullptr },
  { u"disconnect", ShellCommandRunDisconnect, 0, TRUE, 89, nullptr },
  { u"reconnect", ShellCommandRunReconnect, 0, TRUE, 96, nullptr },
  { u"unload", ShellCommandRunUnload, 0, TRUE, 97, nullptr },
  { u"drvdiag", ShellCommandRunDrvDiag, 0, TRUE, 95, nullptr },
  { u"dh", ShellCommandRunDh, 0, TRUE, 90, nullptr },
  { u"drivers", ShellCommandRunDrivers, 0, TRUE, 88, nullptr },
  { u"devtree", ShellCommandRunDevTree, 0, TRUE, 91, nullptr },
  { u"drvcfg", ShellCommandRunDrvCfg, 0, TRUE, 87, nullptr },
};

constexpr ShellCommandRow mAcpiViewRows[] = {
  { u"acpiview", ShellCommandRunAcpiView, 0, TRUE, 7, nullptr },
};

constexpr ShellCommandRow mDebug1Rows[] = {
  { u"setsize", ShellCommandRunSetSize, 0, TRUE, 782, nullptr },
  { u"comp", ShellCommandRunComp, 0, TRUE, 781, nullptr },
  { u"mode", ShellCommandRunMode, 0, TRUE, 783, nullptr },
  { u"memmap", ShellCommandRunMemMap, 0, TRUE, 784, nullptr },
  { u"eficompress", ShellCommandRunEfiCompress, 0, TRUE, 785, nullptr },
  { u"efidecompress", ShellCommandRunEfiDecompress, 0, TRUE, 786, nullptr },
  { u"dmem", ShellCommandRunDmem, 0, TRUE, 787, nullptr },
  { u"loadpcirom", ShellCommandRunLoadPciRom, 0, TRUE, 789, nullptr },
  { u"mm", ShellCommandRunMm, 0, TRUE, 788, nullptr },
  { u"setvar", ShellCommandRunSetVar, 0, TRUE, 790, nullptr },
  { u"sermode", ShellCommandRunSerMode, 0, TRUE, 791, nullptr },
  { u"pci", ShellCommandRunPci, 0, TRUE, 792, nullptr },
  { u"smbiosview", ShellCommandRunSmbiosView, 0, TRUE, 793, nullptr },
  { u"dmpstore", ShellCommandRunDmpStore, 0, TRUE, 794, nullptr },
  { u"dblk", ShellCommandRunDblk, 0, TRUE, 795, nullptr },
  { u"edit", ShellCommandRunEdit, 0, TRUE, 796, nullptr },
  { u"hexedit", ShellCommandRunHexEdit, 0, TRUE, 797, nullptr },
  { u"dmem", nullptr, 0, FALSE, 0, u"mem" },
};

constexpr ShellCommandRow mBcfgRows[] = {
  { u"bcfg", ShellCommandRunBcfg, 0, FALSE, 27, nullptr },
};

constexpr ShellCommandRow mNetwork1Rows[] = {
  { u"ping", ShellCommandRunPing, 0, TRUE, 51, nullptr },
  { u"ifconfig", ShellCommandRunIfconfig, 0, TRUE, 52, nullptr },
};

template <UINTN Count>
constexpr UINTN
RowsOf (const ShellCommandRow (&)[Count])
{
  return Count;
}

// Adds Group's package and registers its rows under Profile.
EFI_STATUS
Register (ShellCommandGroupId Group, const CHAR16 *Profile, EFI_HANDLE ImageHandle)
{
  const ShellCommandGroup &Record = ShellCommandGroups[Group];
  EFI_HII_HANDLE           Handle = HiiAddPackageList (&Record.PackageListGuid, ImageHandle, Record.Package);
  if (Handle == NULL) {
    return EFI_DEVICE_ERROR;
  }
  ShellCommandGroupHiiHandle[Group] = Handle;
  for (UINTN Index = 0; Index < Record.RowCount; Index++) {
    const ShellCommandRow &Row = Record.Rows[Index];
    if (Row.Alias != NULL) {
      ShellCmdRegisterAlias (Row.Name, Row.Alias);
    } else if (Row.Handler != NULL) {
      // A failure leaves the command out, as with any registration.
      ShellCmdRegisterCommand (Row.Name, Row.Handler, Record.ManFile, Row.Level, Profile, Row.LastError, Handle,
                               Row.HelpId);
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS
RegisterBcfg (const CHAR16 *Profile, EFI_HANDLE ImageHandle)
{
  if (ShellCommandGroupHiiHandle[ShellGroupBcfg] != NULL) {
    return EFI_SUCCESS;
  }
  return Register (ShellGroupBcfg, Profile, ImageHandle);
}

VOID
RemovePackage (ShellCommandGroupId Group)
{
  if (ShellCommandGroupHiiHandle[Group] != NULL) {
    HiiRemovePackageList (ShellCommandGroupHiiHandle[Group]);
    ShellCommandGroupHiiHandle[Group] = NULL;
  }
}

}  // namespace

const ShellCommandGroup ShellCommandGroups[ShellGroupCount] = {
  { u"level 2", { 0xF95A7CCC, 0x4C55, 0x4426, { 0xA7, 0xB4, 0xDC, 0x89, 0x61, 0x95, 0x0B, 0xAE } }, Level2CommandsStrings,
    u"", ShellCommandsManFile, mLevel2Rows, RowsOf (mLevel2Rows) },
  { u"level 1", { 0xDEC5DAA4, 0x6781, 0x4820, { 0x9C, 0x63, 0xA7, 0xB0, 0xE4, 0xF1, 0xDB, 0x31 } }, Level1CommandsStrings,
    u"", ShellCommandsManFile, mLevel1Rows, RowsOf (mLevel1Rows) },
  { u"level 3", { 0x4344558D, 0x4EF9, 0x4725, { 0xB1, 0xE4, 0x33, 0x76, 0xE8, 0xD6, 0x97, 0x4F } }, Level3CommandsStrings,
    u"", ShellCommandsManFile, mLevel3Rows, RowsOf (mLevel3Rows) },
  { u"Driver1", { 0x0AF0B742, 0x63EC, 0x45BD, { 0x8D, 0xB6, 0x71, 0xAD, 0x7F, 0x2F, 0xE8, 0xE8 } }, Driver1CommandsStrings,
    u"Driver1", Driver1CommandsManFile, mDriver1Rows, RowsOf (mDriver1Rows) },
  { u"acpiview", { 0xDA8CCDF4, 0xED8F, 0x4FFC, { 0xB5, 0xEF, 0x2E, 0xF5, 0x5E, 0x24, 0x93, 0x2A } }, AcpiViewCommandsStrings,
    u"acpiview", AcpiViewManFile, mAcpiViewRows, RowsOf (mAcpiViewRows) },
  { u"Debug1", { 0x25F200AA, 0xD3CB, 0x470A, { 0xBF, 0x51, 0xE7, 0xD1, 0x62, 0xD2, 0x2E, 0x6F } }, Debug1CommandsStrings,
    u"Debug1", Debug1CommandsManFile, mDebug1Rows, RowsOf (mDebug1Rows) },
  { u"bcfg", { 0x5F5F605D, 0x1583, 0x4A2D, { 0xA6, 0xB2, 0xEB, 0x12, 0xDA, 0xB4, 0xA2, 0xB6 } }, BcfgCommandsStrings,
    u"Debug1", ShellCommandsManFile, mBcfgRows, RowsOf (mBcfgRows) },
  { u"Install1", {}, NULL, u"Install1", ShellCommandsManFile, mBcfgRows, RowsOf (mBcfgRows) },
  { u"network1", { 0xF3D301BB, 0xF4A5, 0x45A8, { 0xB0, 0xB7, 0xFA, 0x99, 0x9C, 0x62, 0x37, 0xAE } },
    Network1CommandsStrings, u"network1", ShellCommandsManFile, mNetwork1Rows, RowsOf (mNetwork1Rows) },
};

EFI_STATUS
ShellCommandGroupConstructor (ShellCommandGroupId Group, EFI_HANDLE ImageHandle)
{
  switch (Group) {
    case ShellGroupDebug1: {
      EFI_STATUS Status = Register (ShellGroupDebug1, ShellCommandGroups[ShellGroupDebug1].Profile, ImageHandle);
      Debug1HiiHandle   = ShellCommandGroupHiiHandle[ShellGroupDebug1];
      if (EFI_ERROR (Status)) {
        return Status;
      }
      return RegisterBcfg (u"Debug1", ImageHandle);
    }
    case ShellGroupAcpiView: {
      // The parsers first; a failure leaves the command out.
      EFI_STATUS Status = AcpiRegisterBuiltInParsers ();
      if (EFI_ERROR (Status)) {
        return Status;
      }
      return Register (ShellGroupAcpiView, ShellCommandGroups[ShellGroupAcpiView].Profile, ImageHandle);
    }
    case ShellGroupBcfg:
      return RegisterBcfg (ShellCommandGroups[ShellGroupBcfg].Profile, ImageHandle);
    case ShellGroupInstall1:
      return RegisterBcfg (u"Install1", ImageHandle);
    case ShellGroupCount:
      return EFI_INVALID_PARAMETER;
    default:
      return Register (Group, ShellCommandGroups[Group].Profile, ImageHandle);
  }
}

EFI_STATUS
ShellCommandGroupDestructor (ShellCommandGroupId Group)
{
  switch (Group) {
    case ShellGroupDebug1:
      RemovePackage (ShellGroupDebug1);
      RemovePackage (ShellGroupBcfg);
      Debug1HiiHandle = NULL;
      return EFI_SUCCESS;
    case ShellGroupInstall1:
    case ShellGroupBcfg:
      RemovePackage (ShellGroupBcfg);
      return EFI_SUCCESS;
    case ShellGroupAcpiView:
      RemovePackage (ShellGroupAcpiView);
      AcpiResetParsers ();
      return EFI_SUCCESS;
    case ShellGroupCount:
      return EFI_INVALID_PARAMETER;
    default:
      RemovePackage (Group);
      return EFI_SUCCESS;
  }
}

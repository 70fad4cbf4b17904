// Manual pages: the help of a command is found in the first source that has it (the help string
// of a registered command, a dynamic command's GetHelp, a ".man" file, the HII strings of the
// command's ".efi" image) and the requested sections are copied out of its page.
#pragma once

#include <Uefi.h>

#include <Protocol/DevicePath.h>
#include <Protocol/Shell.h>

// The device path put on the temporary handle of an image's package list while its strings are
// read: a hardware vendor node and the end node.
struct SHELL_MAN_HII_DEVICE_PATH {
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
static_assert (sizeof (SHELL_MAN_HII_DEVICE_PATH) == 24);

extern const SHELL_MAN_HII_DEVICE_PATH ShellManHiiDevicePath;

// The help text of Command: the lines of Sections (names separated by ','; NULL for all) of its
// manual page, each ended by CR LF, in a pool string *HelpText that the caller frees (NULL on
// failure). ManFileName names the ".man" file (".man" is added when missing) and, with ".efi"
// in place of ".man", the image whose strings are searched last. EFI_INVALID_PARAMETER for a
// NULL argument, EFI_NOT_FOUND when no source has the page (or the error of the last source).
EFI_STATUS ShellProcessManFile (const CHAR16 *ManFileName, const CHAR16 *Command, const CHAR16 *Sections,
                                CHAR16 **HelpText);

// Reads lines from File's position up to the first title line (".TH name ..."): success when
// that title names Command (without any leading path; the title's name followed by a blank or tab
// and equal, ignoring case, to the start of Command), else EFI_NOT_FOUND. *Ascii is the line
// reader's text kind, decided at position 0.
EFI_STATUS ShellManFindTitle (SHELL_FILE_HANDLE File, const CHAR16 *Command, BOOLEAN *Ascii);

// Appends the lines of the selected sections to *HelpText (grown, *HelpSize its size in bytes)
// until the end of the file or the next title line. '#' lines are left out, and so are the
// ".SH" lines. EFI_NOT_FOUND when nothing was appended.
EFI_STATUS ShellManFindSections (SHELL_FILE_HANDLE File, const CHAR16 *Sections, CHAR16 **HelpText, UINTN *HelpSize,
                                 BOOLEAN *Ascii);

// A help text given as a string, parsed as a manual page of Command through a memory file.
EFI_STATUS ShellManParseHelpText (const CHAR16 *Text, const CHAR16 *Command, const CHAR16 *Sections,
                                  CHAR16 **HelpText, UINTN *HelpSize);

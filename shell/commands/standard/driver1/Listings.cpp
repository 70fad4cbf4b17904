// devices, drivers, devtree, openinfo and unload: the controllers, the drivers, the controller
// tree, the open records of one handle and the unloading of one driver image.
#include "shell/commands/standard/driver1/Driver1Commands.h"

#include <Protocol/DevicePath.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadedImage.h>
#include <hii/HiiLib.h>
#include <shell/commands/handleparsing/HandleParsingLib.h>
#include <support/DevicePathLib.h>
#include <support/PrintLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

using namespace driver1;

namespace {

// Implements five shell commands that show the handle database or unload an image from it. Each
// entry point passes its option table and worker to Framed, which parses the command line,
// extracts the language, calls the worker and releases both afterwards. The workers walk handle
// arrays ended by NULL and derive their rows from relationship lookups, held in HandleSet so that
// every pass frees its own results. The long listings poll for a user break and return
// SHELL_ABORTED, still freeing what they hold.
constexpr ShellOptionItem mListOptions[] = {
  { u"-sfo", ShellOptionFlag },
  { u"-l", ShellOptionValue },
  { NULL, ShellOptionFlag },
};

// -d makes the tree show device paths in place of component names. The table has no -sfo, as
// DevTree has a single line format.
constexpr ShellOptionItem mDevtreeOptions[] = {
  { u"-d", ShellOptionFlag },
  { u"-l", ShellOptionValue },
  { NULL, ShellOptionFlag },
};

// Just the closing row, so openinfo takes no options of its own. Framed still looks for -l, finds
// none and passes a NULL language, which OpenInfo ignores.
constexpr ShellOptionItem mNoOptions[] = {
  { NULL, ShellOptionFlag },
};

constexpr ShellOptionItem mUnloadOptions[] = {
  { u"-n", ShellOptionFlag },
  { u"-v", ShellOptionFlag },
  { u"-verbose", ShellOptionFlag },
  { NULL, ShellOptionFlag },
};

// Owns the array that a relationship lookup fills in, not the handles themselves. Declared inside
// a loop body, it is freed at the end of every pass, also on continue or break.
struct HandleSet {
  UINTN       Count   = 0;
  EFI_HANDLE *Handles = NULL;
  ~HandleSet () { FreePool (Handles); }
};

// Counts the handles in the relationship Mask. The lookup also builds an array, which Found frees
// on return, after Count has been read for the result.
UINTN
CountOf (EFI_HANDLE Driver, EFI_HANDLE Controller, UINTN Mask)
{
  HandleSet Found;
  HandleParsingFindByRelationship (Driver, Controller, Mask, &Found.Count, &Found.Handles);
  return Found.Count;
}

// -l as ASCII (new pool memory) in *Language, NULL without -l; FALSE after the message for a
// missing value.
BOOLEAN
LanguageOption (const CHAR16 *Command, const ShellOptionPackage *Package, CHAR8 **Language, SHELL_STATUS *Result)
{
  *Language = NULL;
  if (!ShellLibGetOptionFlag (Package, u"-l")) {
    return TRUE;
  }
  const CHAR16 *Value = ShellLibGetOptionValue (Package, u"-l");
  if (Value == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_NO_VALUE, HiiHandle (), Command, u"-l");
    *Result = SHELL_INVALID_PARAMETER;
    return FALSE;
  }
  *Language = static_cast<CHAR8 *> (AllocateZeroPool (StrSize (Value)));
  if (*Language == NULL) {
    *Result = SHELL_OUT_OF_RESOURCES;
    return FALSE;
  }
  // StrSize counts bytes of 16-bit characters with the terminator, so the ASCII buffer has twice
  // the room needed: "en-US" gives 12 bytes and takes 6. In an ASCII print %s still means a 16-bit
  // string.
  AsciiFormatPrint (*Language, StrSize (Value), "%s", Value);
  return TRUE;
}

// Asks the shell for a display name. NULL stands for no shell protocol, no such service or a
// failed call, and callers must handle it: Devices drops the row, the tree prints "Unknown". A
// name returned is freed by the caller.
CHAR16 *
DeviceName (EFI_HANDLE Handle, EFI_SHELL_DEVICE_NAME_FLAGS Flags, const CHAR8 *Language)
{
  CHAR16 *Name = NULL;
  if (gEfiShellProtocol == NULL || gEfiShellProtocol->GetDeviceName == NULL ||
      EFI_ERROR (gEfiShellProtocol->GetDeviceName (Handle, Flags, const_cast<CHAR8 *> (Language), &Name))) {
    return NULL;
  }
  return Name;
}

constexpr EFI_SHELL_DEVICE_NAME_FLAGS kNameFlags = EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH;

// Parses with the frame, runs Work and frees the package.
SHELL_STATUS
Framed (const CHAR16 *Command, const ShellOptionItem *Options,
        SHELL_STATUS (*Work) (const ShellOptionPackage *, const CHAR8 *Language))
{
  SHELL_STATUS        Result  = SHELL_SUCCESS;
  ShellOptionPackage *Package = ParseFrame (Command, Options, &Result);
  if (Package == NULL) {
    return Result;
  }
  // Set up before the language is read, so that a failure there frees the package too. Guards run
  // in reverse order: the language goes first, then the package, both after Work has returned.
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  CHAR8 *Language = NULL;
  if (!LanguageOption (Command, Package, &Language, &Result)) {
    return Result;
  }
  POOL_OWNER  FreeLanguage (Language);
  return Work (Package, Language);
}

SHELL_STATUS
Devices (const ShellOptionPackage *Package, const CHAR8 *Language)
{
  // The command name is positional 0 and counts, so more than 1 means there is an argument, and
  // devices takes none.
  if (ShellLibGetPositionalCount (Package) > 1) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"devices");
    return SHELL_INVALID_PARAMETER;
  }
  const BOOLEAN Sfo = ShellLibGetOptionFlag (Package, u"-sfo");
  if (Sfo) {
    ShellLibPrintHii (-1, -1, Language, STR_DRIVER1_SFO_HEADER, HiiHandle (), u"devices");
  } else {
    ShellLibPrintHii (-1, -1, Language, STR_DRIVER1_DEVICES_HEADER_LINES, HiiHandle ());
  }
  // NULL instead of a protocol asks for all handles. Rows without a name or without any
  // relationship are dropped further down.
  EFI_HANDLE  *Handles = HandleParsingGetHandlesByProtocol (NULL);
  SHELL_STATUS Result  = SHELL_SUCCESS;
  for (EFI_HANDLE *Walker = Handles; Walker != NULL && *Walker != NULL; Walker++) {
    CHAR16   *Name = DeviceName (*Walker, kNameFlags, Language);
    HandleSet Children, Drivers;
    HandleParsingFindChildControllers (*Walker, &Children.Count, &Children.Handles);
    const UINTN Parents = CountOf (NULL, *Walker, HandleRelationParent);
    // These are the drivers that manage the device. The configuration and diagnostics columns are
    // read from them, not from the device handle.
    HandleParsingFindByRelationship (NULL, *Walker, HandleRelationDriverBinding | HandleRelationDeviceDriver,
                                     &Drivers.Count, &Drivers.Handles);
    // A handle needs a name and at least one parent, driver or child to be listed, which keeps
    // handles that are not part of the device tree out of the table.
    if (Name != NULL && (Parents != 0 || Drivers.Count != 0 || Children.Count != 0)) {
      // R is tested first: a handle with no parents and three children is a root, not a bus. With
      // parents, children make it B and their absence makes it D.
      const CHAR16 Type          = Parents == 0 ? u'R' : (Children.Count != 0 ? u'B' : u'D');
      BOOLEAN      Configuration = FALSE;
      BOOLEAN      Diagnostics   = FALSE;
      for (UINTN Index = 0; Index < Drivers.Count; Index++) {
        // The flags accumulate over the drivers, so one driver with the protocol is enough, and a
        // later one without it does not reset them.
        Configuration = Configuration || HasProtocol (Drivers.Handles[Index], &gDriverConfigurationGuid);
        Diagnostics   = Diagnostics || HasDiagnostics (Drivers.Handles[Index]);
      }
      const UINTN Number = HandleParsingHandleToIndex (*Walker);
      if (Sfo) {
        ShellLibPrintHii (-1, -1, Language, STR_DRIVER1_DEVICES_ITEM_LINE_SFO, HiiHandle (), Number, Type, Configuration ? u'Y' : u'N',
                          Diagnostics ? u'Y' : u'N', Parents, Drivers.Count, Children.Count,
                          static_cast<const CHAR16 *> (Name));
      } else {
        ShellLibPrintHii (-1, -1, Language, STR_DRIVER1_DEVICES_ITEM_LINE, HiiHandle (), Number, Type, Configuration ? u'X' : u'-',
                          Diagnostics ? u'X' : u'-', Parents, Drivers.Count, Children.Count,
                          static_cast<const CHAR16 *> (Name));
      }
    }
    // Freed on every pass, including those that printed no row.
    FreePool (Name);
    // Polled after the row, so a break never cuts a line in half, and leaving by break still
    // reaches the FreePool of Handles.
    if (ShellLibGetExecutionBreak ()) {
      Result = SHELL_ABORTED;
      break;
    }
  }
  FreePool (Handles);
  return Result;
}

// The driver image's path joined from its device and file path, as a shell path or text.
CHAR16 *
DriverImagePath (EFI_HANDLE Driver)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (EFI_ERROR (gBS->OpenProtocol (Driver, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **> (&Image),
                                    gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Image == NULL) {
    return NULL;
  }
  // Registered only once the open has succeeded, so a failed open is not matched by a close.
  SCOPE_GUARD CloseImage ([Driver] { gBS->CloseProtocol (Driver, &gEfiLoadedImageProtocolGuid, gImageHandle, NULL); });
  EFI_DEVICE_PATH_PROTOCOL *Device = NULL;
  if (Image->DeviceHandle == NULL || Image->FilePath == NULL ||
      EFI_ERROR (gBS->OpenProtocol (Image->DeviceHandle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **> (&Device),
                                    gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Device == NULL) {
    return NULL;
  }
  // The guard captures this copy of the handle and so does not read Image when it runs. It was
  // declared later than CloseImage and therefore closes the device path first.
  EFI_HANDLE  DeviceHandle = Image->DeviceHandle;
  SCOPE_GUARD CloseDevice ([DeviceHandle] {
    gBS->CloseProtocol (DeviceHandle, &gEfiDevicePathProtocolGuid, gImageHandle, NULL);
  });
  // The file path of a loaded image is relative to its device, so the two are joined into a full
  // path, in new memory that is freed below.
  EFI_DEVICE_PATH_PROTOCOL *Joined = AppendDevicePath (Device, Image->FilePath);
  if (Joined == NULL) {
    return NULL;
  }
  CHAR16 *Text = NULL;
  // The shell can name the file by its mapping, which is the shorter form. A path it cannot map
  // gives NULL and is shown as device-path text instead.
  if (gEfiShellProtocol != NULL && gEfiShellProtocol->GetFilePathFromDevicePath != NULL) {
    Text = gEfiShellProtocol->GetFilePathFromDevicePath (Joined);
  }
  if (Text == NULL) {
    Text = DevicePathToText (Joined, TRUE, TRUE);
  }
  FreePool (Joined);
  return Text;
}

// The name of the driver's image: the user-interface name of the first firmware-volume file of its
// file path that has one, else its file path as text.
CHAR16 *
DriverImageName (EFI_DRIVER_BINDING_PROTOCOL *Binding)
{
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  // The image is reached through the binding's ImageHandle, as a driver may install its binding on
  // a handle other than that of its image.
  if (Binding == NULL ||
      EFI_ERROR (gBS->HandleProtocol (Binding->ImageHandle, &gEfiLoadedImageProtocolGuid,
                                      reinterpret_cast<VOID **> (&Image))) ||
      Image == NULL || Image->FilePath == NULL) {
    return NULL;
  }
  // The loop has no length bound and relies on meeting an end node, so only a validated path is
  // walked.
  if (ValidateDevicePath (Image->FilePath)) {
    for (const EFI_DEVICE_PATH_PROTOCOL *Node = Image->FilePath; !IsDevicePathEndType (Node);
         Node = NextDevicePathNode (Node)) {
      // Most node kinds carry no such name and give NULL; the walk goes on until one does, and the
      // caller frees the result.
      CHAR16 *Name = HandleParsingFvFileUiName (Image->DeviceHandle, Node);
      if (Name != NULL) {
        return Name;
      }
    }
  }
  return DevicePathToText (Image->FilePath, TRUE, TRUE);
}

// A count as table text: "-" for none, else the decimal number however long.
VOID
CountText (UINTN Count, CHAR16 (&Text)[24])
{
  // Taking the array by reference keeps its size known, so sizeof gives 48 bytes here. The largest
  // 64-bit count has 20 digits and fits into the 24 characters with its terminator.
  if (Count == 0) {
    Text[0] = u'-';
    Text[1] = 0;
    return;
  }
  UnicodeFormatPrint (Text, sizeof (Text), u"%lu", (UINT64)Count);
}

SHELL_STATUS
Drivers (const ShellOptionPackage *Package, const CHAR8 *Language)
{
  // The command name alone gives a count of 1, so 2 or more means an argument was given.
  if (ShellLibGetPositionalCount (Package) >= 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"drivers");
    return SHELL_INVALID_PARAMETER;
  }
  const BOOLEAN Sfo = ShellLibGetOptionFlag (Package, u"-sfo");
  if (Sfo) {
    ShellLibPrintHii (-1, -1, Language, STR_DRIVER1_SFO_HEADER, HiiHandle (), u"drivers");
  } else {
    ShellLibPrintHii (-1, -1, Language, STR_DRIVER1_DRIVERS_HEADER_LINES, HiiHandle ());
  }
  EFI_HANDLE  *Handles = HandleParsingGetHandlesByProtocol (&gEfiDriverBindingProtocolGuid);
  SHELL_STATUS Result  = SHELL_SUCCESS;
  for (EFI_HANDLE *Walker = Handles; Walker != NULL && *Walker != NULL; Walker++) {
    const EFI_HANDLE Driver = *Walker;
    HandleSet        Controllers;
    HandleParsingFindByRelationship (Driver, NULL, HandleRelationDevice | HandleRelationController, &Controllers.Count,
                                     &Controllers.Handles);
    UINTN ChildCount = 0;
    for (UINTN Index = 0; Index < Controllers.Count; Index++) {
      // Children are counted per controller and added up: two controllers with 3 and 1 children
      // give 4.
      ChildCount += CountOf (Driver, Controllers.Handles[Index], HandleRelationDevice | HandleRelationChild);
    }
    EFI_DRIVER_BINDING_PROTOCOL *Binding = NULL;
    if (EFI_ERROR (gBS->OpenProtocol (Driver, &gEfiDriverBindingProtocolGuid, reinterpret_cast<VOID **> (&Binding),
                                      gImageHandle, NULL, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      // Reset after a failure, so that the version below and DriverImageName can rely on a plain
      // NULL test.
      Binding = NULL;
    }
    // 0xFFFFFFFF marks a driver whose binding could not be opened.
    const UINT32  Version       = Binding != NULL ? Binding->Version : 0xFFFFFFFF;
    const BOOLEAN Configuration = HasProtocol (Driver, &gDriverConfigurationGuid);
    const BOOLEAN Diagnostics   = HasDiagnostics (Driver);
    // Unlike Path and ImageName, this string is not freed here; the lookup returns it as const and
    // keeps it.
    const CHAR16 *Name          = HandleParsingGetDriverName (Driver, Language);
    CHAR16       *Path          = DriverImagePath (Driver);
    CHAR16       *ImageName     = DriverImageName (Binding);
    // Children make the driver a B. Controllers without children make it a D, and ? stands for a
    // driver that manages nothing at present.
    const CHAR16  Type          = ChildCount != 0 ? u'B' : (Controllers.Count != 0 ? u'D' : u'?');
    const UINTN   Number        = HandleParsingHandleToIndex (Driver);
    if (Sfo) {
      // This form prints the full image path, the whole name and plain counts, with 0 as a number.
      // The table form prints the image name, a cut name and "-" for zero.
      ShellLibPrintHii (-1, -1, Language, STR_DRIVER1_DRIVERS_ITEM_LINE_SFO, HiiHandle (), Number, Version, Type,
                        Configuration ? u'Y' : u'N', Diagnostics ? u'Y' : u'N', Controllers.Count, ChildCount, Name,
                        static_cast<const CHAR16 *> (Path != NULL ? Path : u""));
    } else {
      CHAR16 Devices[24], Children[24], Cut[36] = {};
      CountText (Controllers.Count, Devices);
      CountText (ChildCount, Children);
      if (Name != NULL) {
        // Keeps the column narrow: a name of 50 characters is cut to its first 35, and the 36th
        // element holds the terminator.
        StrnCpyS (Cut, 36, Name, 35);
      }
      ShellLibPrintHii (-1, -1, Language, STR_DRIVER1_DRIVERS_ITEM_LINE, HiiHandle (), Number, Version, Type,
                        Configuration ? u'X' : u'-', Diagnostics ? u'X' : u'-', static_cast<const CHAR16 *> (Devices),
                        static_cast<const CHAR16 *> (Children), Name != NULL ? static_cast<const CHAR16 *> (Cut) : NULL,
                        static_cast<const CHAR16 *> (ImageName != NULL ? ImageName : u""));
    }
    FreePool (Path);
    FreePool (ImageName);
    if (ShellLibGetExecutionBreak ()) {
      Result = SHELL_ABORTED;
      break;
    }
  }
  FreePool (Handles);
  return Result;
}

// Prints one handle and then, depth first, its child controllers. No record of visited handles is
// kept, so a handle that is a child of two printed handles appears under both. The user break is
// polled on entry, once per handle.
SHELL_STATUS
DevTreeForHandle (EFI_HANDLE Handle, const CHAR8 *Language, BOOLEAN UseDevicePaths, UINTN Indent,
                  const CHAR16 *LineFormat)
{
  if (ShellLibGetExecutionBreak ()) {
    return SHELL_ABORTED;
  }
  // Driver and image handles are no devices and are left out together with what hangs below them.
  // The result is success so that the caller goes on with the siblings.
  if (HasProtocol (Handle, &gEfiDriverBindingProtocolGuid) || HasProtocol (Handle, &gEfiLoadedImageProtocolGuid)) {
    return SHELL_SUCCESS;
  }
  CHAR16 *Name = DeviceName (Handle, UseDevicePaths ? EFI_DEVICE_NAME_USE_DEVICE_PATH : kNameFlags, Language);
  // The indent is a blank field of its width; the line format's own text is printed as given.
  for (UINTN Column = 0; Column <= Indent; Column++) {
    // The loop includes Indent itself, giving Indent + 1 blanks: 1 for a root, 3 for its children,
    // 5 for theirs.
    ShellLibPrintFormat (-1, -1, u" ");
  }
  ShellLibPrintFormatArgs (-1, -1, LineFormat,
                           PrintArguments (HandleParsingHandleToIndex (Handle),
                                           static_cast<const CHAR16 *> (Name != NULL ? Name : u"Unknown")));
  FreePool (Name);
  HandleSet Children;
  HandleParsingFindChildControllers (Handle, &Children.Count, &Children.Handles);
  for (UINTN Index = 0; Index < Children.Count; Index++) {
    SHELL_STATUS Result = DevTreeForHandle (Children.Handles[Index], Language, UseDevicePaths, Indent + 2, LineFormat);
    // Only a break unwinds the recursion; the sets on each level free their arrays on the way out.
    if (Result == SHELL_ABORTED) {
      return Result;
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
DevTree (const ShellOptionPackage *Package, const CHAR8 *Language)
{
  if (ShellLibGetPositionalCount (Package) > 2) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), u"devtree");
    return SHELL_INVALID_PARAMETER;
  }
  // Fetched once in the chosen language and passed down the recursion, instead of a string lookup
  // for each handle.
  CHAR16 *LineFormat = HiiFetchString (HiiHandle (), STR_DRIVER1_DEVTREE_LINE, Language);
  if (LineFormat == NULL) {
    return SHELL_NOT_FOUND;
  }
  POOL_OWNER  FreeFormat (LineFormat);
  const BOOLEAN DevicePaths = ShellLibGetOptionFlag (Package, u"-d");
  const CHAR16 *Text        = ShellLibGetPositional (Package, 1);
  // A named handle becomes the root of the output whatever its place in the tree: neither parents
  // nor a device path are checked.
  if (Text != NULL) {
    UINT64     Value  = 0;
    EFI_HANDLE Handle = HandleNumber (Text, &Value) ? HandleParsingIndexToHandle ((UINTN)Value) : NULL;
    if (Handle == NULL) {
      ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_INV_HANDLE, HiiHandle (), u"devtree", Text);
      return SHELL_INVALID_PARAMETER;
    }
    return DevTreeForHandle (Handle, Language, DevicePaths, 0, LineFormat);
  }
  // Every number up to the highest handed out: a handle gone (an unloaded image) leaves a gap.
  UINTN       Highest = 0;
  EFI_HANDLE *All     = HandleParsingGetHandlesByProtocol (NULL);
  for (EFI_HANDLE *Walker = All; Walker != NULL && *Walker != NULL; Walker++) {
    Highest = MAX (Highest, HandleParsingHandleToIndex (*Walker));
  }
  // Only the highest number is needed from the array; the loop below turns numbers back into
  // handles, which gives the tree in numeric order.
  FreePool (All);
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (UINTN Number = 1; Number <= Highest; Number++) {
    EFI_HANDLE Handle = HandleParsingIndexToHandle (Number);
    // Only roots start a tree: handles with a device path and no parent. Other devices are reached
    // through the recursion and would otherwise be printed a second time.
    if (Handle == NULL || !HasProtocol (Handle, &gEfiDevicePathProtocolGuid) ||
        CountOf (NULL, Handle, HandleRelationParent) != 0) {
      continue;
    }
    Result = DevTreeForHandle (Handle, Language, DevicePaths, 0, LineFormat);
    if (Result == SHELL_ABORTED) {
      break;
    }
  }
  return Result;
}

// Every text is padded to nine characters to keep the columns aligned. The whole value is
// compared, not single bits, so the pair of driver and exclusive needs its own case and other
// combinations read as unknown.
const CHAR16 *
AttributeText (UINT32 Attributes)
{
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL: return u"HandProt ";
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL: return u"GetProt  ";
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: return u"TestProt ";
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER: return u"Child    ";
    case EFI_OPEN_PROTOCOL_BY_DRIVER: return u"Driver   ";
    case EFI_OPEN_PROTOCOL_EXCLUSIVE: return u"Exclusive";
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE: return u"DriverEx ";
    default: return u"Unknown  ";
  }
}

// A handle argument: the handle, or NULL after the message for its count or text.
EFI_HANDLE
SingleHandle (const CHAR16 *Command, const ShellOptionPackage *Package, UINTN MaxCount)
{
  // MaxCount includes the command name, so the 2 given by both callers allows one handle.
  const UINTN Count = ShellLibGetPositionalCount (Package);
  if (Count > MaxCount) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_MANY, HiiHandle (), Command);
    return NULL;
  }
  const CHAR16 *Text = ShellLibGetPositional (Package, 1);
  if (Text == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_TOO_FEW, HiiHandle (), Command);
    return NULL;
  }
  UINT64     Value  = 0;
  EFI_HANDLE Handle = HandleNumber (Text, &Value) ? HandleParsingIndexToHandle ((UINTN)Value) : NULL;
  if (Handle == NULL) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_INV_HANDLE, HiiHandle (), Command, Text);
  }
  return Handle;
}

SHELL_STATUS
OpenInfo (const ShellOptionPackage *Package, const CHAR8 *)
{
  EFI_HANDLE Handle = SingleHandle (u"openinfo", Package, 2);
  if (Handle == NULL) {
    return SHELL_INVALID_PARAMETER;
  }
  ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_OPENINFO_HEADER_LINE, HiiHandle (), HandleParsingHandleToIndex (Handle),
                    static_cast<const VOID *> (Handle));
  // The array is a single allocation and is freed once at the end. The GUIDs it points to belong
  // to the firmware and are not freed.
  EFI_GUID **Guids = NULL;
  UINTN      Count = 0;
  if (EFI_ERROR (gBS->ProtocolsPerHandle (Handle, &Guids, &Count))) {
    return SHELL_SUCCESS;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // A protocol without a known name is skipped together with its open records.
    CHAR16 *Name = HandleParsingGuidToName (Guids[Index], NULL);
    if (Name == NULL) {
      continue;
    }
    ShellLibPrintFormat (-1, -1, u"%H%s%N\r\n", static_cast<const CHAR16 *> (Name));
    FreePool (Name);
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries    = NULL;
    UINTN                                EntryCount = 0;
    if (EFI_ERROR (gBS->OpenProtocolInformation (Handle, Guids[Index], &Entries, &EntryCount))) {
      continue;
    }
    for (UINTN Entry = 0; Entry < EntryCount; Entry++) {
      const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Open       = Entries[Entry];
      const UINTN                                Agent      = HandleParsingHandleToIndex (Open.AgentHandle);
      const UINTN                                Controller = HandleParsingHandleToIndex (Open.ControllerHandle);
      const CHAR16 *Driver = HandleParsingGetDriverName (Open.AgentHandle, NULL);
      // Number 0 means the open record has no controller, as for a plain protocol lookup, and the
      // shorter line leaves that column out.
      if (Controller != 0) {
        ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_OPENINFO_LINE, HiiHandle (), Agent, Controller, (UINTN)Open.OpenCount,
                          AttributeText (Open.Attributes), Driver);
      } else {
        ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_OPENINFO_MIN_LINE, HiiHandle (), Agent, (UINTN)Open.OpenCount,
                          AttributeText (Open.Attributes), Driver);
      }
    }
    FreePool (Entries);
  }
  FreePool (Guids);
  return SHELL_SUCCESS;
}

SHELL_STATUS
Unload (const ShellOptionPackage *Package, const CHAR8 *)
{
  EFI_HANDLE Handle = SingleHandle (u"unload", Package, 2);
  if (Handle == NULL) {
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibGetOptionFlag (Package, u"-v") || ShellLibGetOptionFlag (Package, u"-verbose")) {
    CHAR16 *Dump = HandleParsingDumpProtocolInfo (Handle, &gEfiLoadedImageProtocolGuid, TRUE);
    // The dump carries colour markers: it is printed as a format.
    if (Dump != NULL) {
      ShellLibPrintFormatArgs (-1, -1, Dump, PrintArguments ());
    } else {
      ShellLibPrintFormat (-1, -1, u"%s", static_cast<const CHAR16 *> (NULL));
    }
    FreePool (Dump);
  }
  // Taken before the unload, as the handle may be gone afterwards and the closing message still
  // needs its number.
  const UINTN Number = HandleParsingHandleToIndex (Handle);
  EFI_STATUS  Status = EFI_SUCCESS;
  // -n answers the question in advance; without it the user must confirm.
  BOOLEAN     Unload = ShellLibGetOptionFlag (Package, u"-n");
  if (!Unload) {
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_UNLOAD_CONF, HiiHandle (), Number);
    VOID *Response = NULL;
    Status         = ShellLibPromptForResponse (ShellPromptYesNo, NULL, &Response);
    // Response is read only after a successful prompt that returned one. A failed prompt leaves
    // its error in Status and so decides the result, while a plain "no" leaves success and the
    // command ends quietly.
    Unload         = !EFI_ERROR (Status) && Response != NULL &&
             *static_cast<ShellPromptResponse *> (Response) == ShellPromptAnswerYes;
    FreePool (Response);
  }
  if (Unload) {
    Status = gBS->UnloadImage (Handle);
    ShellLibPrintHii (-1, -1, NULL, STR_DRIVER1_CONNECT_HANDLE, HiiHandle (), u"Unload", Number, Status);
  }
  if (Status == EFI_SECURITY_VIOLATION) {
    return SHELL_SECURITY_VIOLATION;
  }
  if (Status == EFI_INVALID_PARAMETER) {
    return SHELL_INVALID_PARAMETER;
  }
  // An unload that was declined counts as success; errors without a code of their own above become
  // SHELL_NOT_FOUND.
  return EFI_ERROR (Status) ? SHELL_NOT_FOUND : SHELL_SUCCESS;
}

}   // namespace

// Shares its option table with drivers, since both know -sfo and -l.
SHELL_STATUS EFIAPI
ShellCommandRunDevices (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Framed (u"devices", mListOptions, Devices);
}

SHELL_STATUS EFIAPI
ShellCommandRunDrivers (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Framed (u"drivers", mListOptions, Drivers);
}

SHELL_STATUS EFIAPI
ShellCommandRunDevTree (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Framed (u"devtree", mDevtreeOptions, DevTree);
}

SHELL_STATUS EFIAPI
ShellCommandRunOpenInfo (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Framed (u"openinfo", mNoOptions, OpenInfo);
}

// The worker also receives a language, always NULL here as the table has no -l.
SHELL_STATUS EFIAPI
ShellCommandRunUnload (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  return Framed (u"unload", mUnloadOptions, Unload);
}

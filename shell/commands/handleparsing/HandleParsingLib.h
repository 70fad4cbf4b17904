// The protocol-information library: protocol GUIDs and their display names, handle display
// numbers, handle lists by protocol, and the relationships between drivers and controllers.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

#include <support/base/BaseLib.h>

// ---- Protocol information --------------------------------------------------------------------

// Text describing the protocol on Handle (more with Verbose), new pool memory, or NULL.
typedef CHAR16 *(*HandleParsingDumpFunction) (EFI_HANDLE Handle, BOOLEAN Verbose);

struct HandleParsingGuidInfo {
  EFI_STRING_ID              NameStringId;   // display name in the library's string package
  EFI_GUID                  *Guid;           // NULL for a row whose GUID this build does not know
  HandleParsingDumpFunction  Dump;           // or NULL
};
static_assert (sizeof (HandleParsingGuidInfo) == 24);

inline EFI_GUID HandleParsingPackageListGuid = { 0xB8969637, 0x81DE, 0x43AF, { 0xBC, 0x9A, 0x24, 0xD9, 0x89, 0x13, 0xF2, 0xF6 } };

// Number of rows of the emulator and main tables, without their terminators (a row of id 0 and
// no GUID). Tables are walked by count: a main row may have no GUID.
constexpr UINTN HANDLE_PARSING_EMULATOR_ROWS = 3;
constexpr UINTN HANDLE_PARSING_PROTOCOL_ROWS = 295;

extern const HandleParsingGuidInfo HandleParsingEmulatorTable[HANDLE_PARSING_EMULATOR_ROWS + 1];
extern const HandleParsingGuidInfo HandleParsingProtocolTable[HANDLE_PARSING_PROTOCOL_ROWS + 1];
// Main rows that have a GUID.
extern const UINTN                 HandleParsingProtocolGuidCount;
// Rows registered at run time, and their count.
extern HandleParsingGuidInfo *HandleParsingGuidNameList;
extern UINTN                  HandleParsingGuidNameCount;
// The HII handle of the library's string package; NULL until the first lookup.
extern EFI_HII_HANDLE         mHandleParsingHiiHandle;

// Library constructor and destructor of the start-up and teardown lists.
EFI_STATUS HandleParsingLibConstructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
EFI_STATUS HandleParsingLibDestructor (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

VOID                         HandleParsingRegisterStrings ();
const HandleParsingGuidInfo *HandleParsingFindGuidInfo (const EFI_GUID *Guid);
CHAR16                      *HandleParsingGuidToName (const EFI_GUID *Guid, const CHAR8 *Language);
EFI_STATUS                   HandleParsingGuidFromName (const CHAR16 *Name, const CHAR8 *Language, EFI_GUID **GuidOut);
EFI_STATUS                   HandleParsingGetKnownGuids (EFI_GUID *Guids, UINTN *Count);
// Adds a run-time name for a GUID that no row knows, in every language of the package but the
// "x-UEFI" ones. EFI_ACCESS_DENIED for a known GUID.
EFI_STATUS                   HandleParsingRegisterGuidName (const EFI_GUID *Guid, const CHAR16 *GuidName);
CHAR16                      *HandleParsingDumpProtocolInfo (EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN Verbose);
CHAR8                       *HandleParsingBestDriverLanguage (const CHAR8 *SupportedLanguages, const CHAR8 *Language);
// "PlatformLang" as a NUL-terminated pool copy, or NULL when it is missing.
CHAR8                       *HandleParsingPlatformLanguage ();

// Dump routines of the table's rows: the protocol on Handle as text with colour markers (new
// pool memory), or NULL.
CHAR16 *HandleParsingDumpLoadedImage (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpDevicePath (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpImageDevicePath (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpSupportedEfiSpecVersion (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpSimpleTextOut (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpBlockIo (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpPartitionInfo (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpDebugSupport (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpFirmwareManagement (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpGraphicsOutput (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpEdidDiscovered (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpEdidActive (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpPciRootBridgeIo (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpPciIo (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpUsbIo (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpBusSpecificDriverOverride (EFI_HANDLE Handle, BOOLEAN Verbose);
CHAR16 *HandleParsingDumpAdapterInfo (EFI_HANDLE Handle, BOOLEAN Verbose);
// The user-interface name of the firmware-volume file that the FvFile node Node names, read
// through the firmware volume 2 protocol on DeviceHandle (new pool memory), or NULL.
CHAR16 *HandleParsingFvFileUiName (EFI_HANDLE DeviceHandle, const EFI_DEVICE_PATH_PROTOCOL *Node);
// The memory type's name (new pool memory), or NULL for a value without one.
CHAR16 *HandleParsingMemoryTypeText (EFI_MEMORY_TYPE Type);

// ---- Handle display numbers ------------------------------------------------------------------

struct HandleParsingIndexEntry {
  LIST_ENTRY  Link;
  EFI_HANDLE  Handle;   // cleared when a lookup by number finds the handle gone
  UINTN       Index;
};

EFI_STATUS HandleParsingBuildIndexList ();
EFI_HANDLE HandleParsingIndexToHandle (UINTN Index);
UINTN      HandleParsingHandleToIndex (EFI_HANDLE Handle);
// Frees the number list; the next conversion builds it again.
VOID       HandleParsingFreeIndexList ();

// ---- Handle lists and relationships ----------------------------------------------------------

EFI_HANDLE *HandleParsingGetHandlesByProtocol (const EFI_GUID *Guid);
EFI_HANDLE *HandleParsingGetHandlesByProtocolList (const EFI_GUID *const *Guids);

typedef UINTN HandleRelationship;
enum : HandleRelationship {
  HandleRelationImage               = 0x002,
  HandleRelationDriverBinding       = 0x004,
  HandleRelationDeviceDriver        = 0x008,
  HandleRelationBusDriver           = 0x010,
  HandleRelationDriverConfiguration = 0x020,
  HandleRelationDriverDiagnostics   = 0x040,
  HandleRelationComponentName       = 0x080,
  HandleRelationDevice              = 0x100,
  HandleRelationParent              = 0x200,
  HandleRelationController          = 0x400,
  HandleRelationChild               = 0x800,
  HandleRelationValidMask           = 0xFFE,
};

EFI_STATUS HandleParsingGetRelationships (EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, UINTN *Count,
                                          EFI_HANDLE **Handles, HandleRelationship **Relationships);
EFI_STATUS HandleParsingFindByRelationship (EFI_HANDLE DriverBindingHandle, EFI_HANDLE ControllerHandle, UINTN Mask,
                                            UINTN *Count, EFI_HANDLE **Handles);
EFI_STATUS HandleParsingFindChildControllers (EFI_HANDLE ControllerHandle, UINTN *Count, EFI_HANDLE **Handles);
// The driver's own name (not to be freed), or NULL.
const CHAR16 *HandleParsingGetDriverName (EFI_HANDLE DriverHandle, const CHAR8 *Language);

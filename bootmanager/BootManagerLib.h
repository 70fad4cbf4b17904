// The boot manager library: load options and their variables, booting an option, boot
// descriptions and the refresh of boot options, connecting devices and consoles, driver health,
// hot keys and the expansion of short-form device paths.
//
// Everything read from a variable is validated before use; a malformed variable is reported and
// left as it is, never rewritten.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Protocol/DriverHealth.h>
#include <Protocol/SimpleTextInEx.h>

#include <support/base/BaseLib.h>

// ---- Load options ----------------------------------------------------------------------------

enum BmLoadOptionType : UINT32 {
  LoadOptionTypeDriver           = 0,
  LoadOptionTypeSysPrep          = 1,
  LoadOptionTypeBoot             = 2,
  LoadOptionTypePlatformRecovery = 3,
  LoadOptionTypeMax              = 4,
};

constexpr UINTN BmOptionNumberNone = 0x10000;

// Attributes of option and order variables.
constexpr UINT32 kBmOptionVariableAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                               EFI_VARIABLE_RUNTIME_ACCESS;

// The stored form of a load option: this header, then the description (UCS-2, NUL-ended), the
// file-path list (FilePathListLength bytes) and the optional data, byte-packed.
#pragma pack(push, 1)
struct BmLoadOptionHeader {
  UINT32  Attributes;           // LOAD_OPTION_*
  UINT16  FilePathListLength;   // bytes of the file-path list
};
#pragma pack(pop)
static_assert (sizeof (BmLoadOptionHeader) == 6);
constexpr UINTN kBmLoadOptionHeaderSize = sizeof (BmLoadOptionHeader);

// The header of a stored option of at least kBmLoadOptionHeaderSize bytes.
inline const BmLoadOptionHeader *
BmLoadOptionHeaderOf (const UINT8 *Variable)
{
  return reinterpret_cast<const BmLoadOptionHeader *> (Variable);
}
inline BmLoadOptionHeader *
BmLoadOptionHeaderOf (UINT8 *Variable)
{
  return reinterpret_cast<BmLoadOptionHeader *> (Variable);
}

struct BmLoadOptionRecord {
  UINTN                      OptionNumber;       // 0x0000-0xFFFF or BmOptionNumberNone
  UINT32                     OptionType;         // a BmLoadOptionType
  UINT32                     Attributes;         // LOAD_OPTION_* as stored
  CHAR16                    *Description;        // owned
  EFI_DEVICE_PATH_PROTOCOL  *FilePath;           // owned, up to its end-of-entire-path node
  UINT8                     *OptionalData;       // owned, or NULL
  UINT32                     OptionalDataSize;   // 0 exactly when OptionalData is NULL
  EFI_GUID                   VendorGuid;         // of the variable it was read from
  EFI_STATUS                 Status;             // of the last boot attempt
  CHAR16                    *ExitData;
  UINTN                      ExitDataSize;
};

// The option-name prefix and the order variable of a type ("Boot", u"BootOrder"); NULL for a
// type without one.
const CHAR16 *BmLoadOptionPrefix (UINT32 OptionType);
const CHAR16 *BmLoadOptionOrderName (UINT32 OptionType);

EFI_STATUS BmInitLoadOption (BmLoadOptionRecord *Option, UINTN OptionNumber, UINT32 OptionType, UINT32 Attributes,
                             const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                             const UINT8 *OptionalData, UINT32 OptionalDataSize);
EFI_STATUS BmWriteLoadOptionVariable (const BmLoadOptionRecord *Option);
BOOLEAN    BmSplitLoadOptionName (const CHAR16 *VariableName, UINT32 *OptionType, UINT16 *OptionNumber);

// Checks a stored option's bytes; on success the offsets of its parts (any output may be NULL).
// Used for every option read from a variable.
BOOLEAN BmValidateLoadOption (const UINT8 *Variable, UINTN Size, UINTN *DescriptionSize, UINTN *FilePathSize);

EFI_STATUS BmParseLoadOptionVariable (const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                      BmLoadOptionRecord *Option);
// Every boot option BootOrder lists and that can be read, in order. A listed option that does
// not exist leaves BootOrder; a malformed one is skipped and kept as it is.
BmLoadOptionRecord *BmLoadBootOptions (UINTN *Count);
EFI_STATUS BmStoreNewLoadOption (BmLoadOptionRecord *Option);
EFI_STATUS BmRemoveLoadOption (UINTN OptionNumber, UINT32 OptionType);
EFI_STATUS BmPickFreeOptionNumber (UINT32 OptionType, UINT16 *FreeOptionNumber);
INTN       BmLookupLoadOption (const BmLoadOptionRecord *Key, const BmLoadOptionRecord *Array, UINTN Count);
EFI_STATUS BmReleaseLoadOption (BmLoadOptionRecord *Option);
EFI_STATUS BmReleaseLoadOptions (BmLoadOptionRecord *Array, UINTN Count);

// An order variable as UINT16 numbers in new pool memory; an absent one is empty (NULL, 0). A
// variable of odd size is malformed: EFI_VOLUME_CORRUPTED, nothing returned.
EFI_STATUS BmReadOrderVariable (const CHAR16 *Name, UINT16 **Order, UINTN *Count);

// ---- Booting ---------------------------------------------------------------------------------

// Boots Option; the outcome is left in Option->Status, ExitData and ExitDataSize.
VOID    BmBootOption (BmLoadOptionRecord *Option);
BOOLEAN BmIsBootManagerMenuPath (const EFI_DEVICE_PATH_PROTOCOL *FilePath);
VOID    BmReportLoadFailure (UINT32 ErrorCode, EFI_STATUS FailureStatus);
EFI_STATUS BmSetVariableReporting (const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                                   const VOID *Data);
VOID BmPrintDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// The "BDS" performance entry, when performance logging is enabled.
VOID BmPerfEndOfBds ();

// The image check of the boot path: an image this platform can start (an AArch64 or EBC PE
// application on AArch64, a host image on the host; the one build-time switch is in
// ImageCheck.cpp). The two checks are also offered by name.
BOOLEAN BmIsPlatformImage (const VOID *Buffer, UINTN Size);
BOOLEAN BmIsAArch64PeApplication (const VOID *Buffer, UINTN Size);
BOOLEAN BmIsHostImage (const VOID *Buffer, UINTN Size);

// The next-boot page count of one memory type from the previous and current counts.
UINT32 BmNextMemoryTypePages (UINT32 Previous, UINT32 Current, BOOLEAN DefaultSettingsBoot);

// ---- Boot descriptions and refresh -----------------------------------------------------------

// 8108AC4E-9F11-4D59-850E-E21A522C59B2: the optional data of every enumerated option.
inline EFI_GUID BmEnumeratedOptionTag = { 0x8108AC4E, 0x9F11, 0x4D59, { 0x85, 0x0E, 0xE2, 0x1A, 0x52, 0x2C, 0x59, 0xB2 } };

typedef CHAR16 *(*BmBootDescriptionHandler) (EFI_HANDLE Handle, const CHAR16 *DefaultDescription);

CHAR16    *BmMakeBootDescription (EFI_HANDLE Handle);
EFI_STATUS BmRefreshBootOptions ();
CHAR16    *BmSqueezeSpaces (CHAR16 *String, UINTN *Length = NULL);
// A describer consulted after the built-in ones; EFI_ALREADY_STARTED for one registered twice.
EFI_STATUS BmRegisterBootDescriptionHandler (BmBootDescriptionHandler Handler);
EFI_STATUS BmUnregisterBootDescriptionHandler (BmBootDescriptionHandler Handler);

// ---- Connecting devices and consoles ---------------------------------------------------------

enum BmConsoleType : UINTN {
  BmConIn     = 0,
  BmConOut    = 1,
  BmErrOut    = 2,
  BmConInDev  = 3,
  BmConOutDev = 4,
  BmErrOutDev = 5,
  BmConsoleTypeMax,
};

EFI_STATUS BmConnectAllDevices ();
EFI_STATUS BmConnectDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle);
EFI_STATUS BmConnectUsbShortForm (const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_STATUS BmConnectAllConsoles ();
EFI_STATUS BmConnectConsoleVariable (BmConsoleType ConsoleType);
BOOLEAN    BmUpdateSystemTableConsole (const CHAR16 *VarName, EFI_GUID *ConsoleGuid, EFI_HANDLE *ConsoleHandle,
                                       VOID **ProtocolInterface);
BOOLEAN    BmMultiPathContains (const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath,
                                const EFI_DEVICE_PATH_PROTOCOL *SinglePath);
EFI_DEVICE_PATH_PROTOCOL *BmRemovePartialInstances (const EFI_DEVICE_PATH_PROTOCOL *MultiInstancePath,
                                                    const EFI_DEVICE_PATH_PROTOCOL *SinglePath);

// ---- Driver health ---------------------------------------------------------------------------

// 4296D9F4-F6FC-4DDE-8685-8CE2D79D90F0: the form set shown for a driver that needs configuration.
inline EFI_GUID BmDriverHealthFormSetGuid = { 0x4296D9F4, 0xF6FC, 0x4DDE, { 0x86, 0x85, 0x8C, 0xE2, 0xD7, 0x9D, 0x90, 0xF0 } };

struct BmDriverHealthRecord {
  EFI_DRIVER_HEALTH_PROTOCOL     *DriverHealth;
  EFI_HANDLE                      DriverHealthHandle;
  EFI_HANDLE                      ControllerHandle;
  EFI_HANDLE                      ChildHandle;
  EFI_DRIVER_HEALTH_HII_MESSAGE  *MessageList;
  EFI_HII_HANDLE                  HiiHandle;
  UINT32                          HealthStatus;
};

// A controller that could not be disconnected for a reconnect resets the machine once; while
// the fault persists, this non-volatile marker (under BmHddpVariableGuid) says the reset was
// tried and the repair only reports it.
#define BM_REPAIR_RESET_VARIABLE_NAME  u"BmRepairReset"

VOID BmRepairAllControllers (UINTN ReconnectRepairCount);
BmDriverHealthRecord *BmGetAllDriverHealth (UINTN *Count);
EFI_STATUS BmCollectDriverHealth (BmDriverHealthRecord **Array, UINTN *Count, EFI_HANDLE DriverHealthHandle,
                                  EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);
EFI_STATUS BmFreeDriverHealth (BmDriverHealthRecord *Array, UINTN Count);
CHAR16 *BmGetControllerName (EFI_HANDLE DriverHealthHandle, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);
VOID BmShowDriverHealthMessages (const BmDriverHealthRecord *Record);
EFI_STATUS EFIAPI RepairNotify (UINTN Value, UINTN Limit);
const CHAR16 *BmDriverHealthStatusText (UINT32 HealthStatus);

// ---- Hot keys --------------------------------------------------------------------------------

struct BmHotkeyRecord {
  static constexpr UINT32 SIGNATURE = SignatureOf ("bmhk");
  UINTN         Signature;
  LIST_ENTRY    Link;
  BOOLEAN       ContinueKey;
  UINT16        BootOptionNumber;
  UINT8         KeyCount;      // 1 to 3
  UINT8         WaitingKey;    // index of the next expected key
  EFI_KEY_DATA  KeyData[3];
};

extern LIST_ENTRY         BmHotkeyList;
extern EFI_EVENT          BmHotkeyTriggeredEvent;
extern BmLoadOptionRecord BmPendingHotkeyOption;

// Adds a hot key of KeyCount (1-3) keys selecting Boot#### BootOptionNumber (or only continuing
// the boot) and registers BmHotkeyCallback for its keys on every text input; creates
// BmHotkeyTriggeredEvent when there is none. EFI_INVALID_PARAMETER for a bad count.
EFI_STATUS BmRegisterHotkey (BOOLEAN ContinueKey, UINT16 BootOptionNumber, const EFI_KEY_DATA *Keys, UINT8 KeyCount);
EFI_STATUS EFIAPI BmHotkeyCallback (EFI_KEY_DATA *KeyData);
VOID BmStopHotkeyService ();
// Clears the pending hot-key option (its consumer took it).
VOID BmClearPendingHotkey ();

// ---- Device-path expansion -------------------------------------------------------------------

// FAB7E9E1-39DD-4F2B-8408-E20E906CB6DE: the vendor of "HDDP".
inline EFI_GUID BmHddpVariableGuid = { 0xFAB7E9E1, 0x39DD, 0x4F2B, { 0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE } };
#define BM_HDDP_VARIABLE_NAME  u"HDDP"
constexpr UINTN kBmHddpMaxInstances = 12;

EFI_DEVICE_PATH_PROTOCOL *BmExpandLoadOptionPath (const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                                  const EFI_DEVICE_PATH_PROTOCOL *PreviousFullPath);
EFI_DEVICE_PATH_PROTOCOL *BmExpandMediaPath (const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                             const EFI_DEVICE_PATH_PROTOCOL *PreviousFullPath);
EFI_DEVICE_PATH_PROTOCOL *BmExpandLoadFilePath (EFI_HANDLE LoadFileHandle, const EFI_DEVICE_PATH_PROTOCOL *FilePath);
EFI_DEVICE_PATH_PROTOCOL *BmGetRamDiskPath (const EFI_DEVICE_PATH_PROTOCOL *FilePath);
VOID BmReleaseRamDisk (const EFI_DEVICE_PATH_PROTOCOL *RamDiskPath);
VOID BmCacheHardDrivePath (EFI_DEVICE_PATH_PROTOCOL **Cache, const EFI_DEVICE_PATH_PROTOCOL *FullPath);
EFI_DEVICE_PATH_PROTOCOL *BmAdjustFvFilePath (const EFI_DEVICE_PATH_PROTOCOL *FilePath);
BOOLEAN BmMatchPartitionNode (const EFI_DEVICE_PATH_PROTOCOL *BlockDevicePath, const HARDDRIVE_DEVICE_PATH *HardDriveNode);

// Forgets the protocol pointers the library keeps (tests that start a new machine).
VOID BmLibReset ();

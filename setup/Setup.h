// What the pages of the front-page application share: their form-set, class and vendor GUIDs,
// the vendor device path of a page's handle, the storage-less configuration-access slots, the
// class-GUID filter, the console-mode switch and each page's install and teardown pair, which
// the entry calls in its fixed order.
#pragma once

#include <Uefi.h>
#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>

// ---- Form sets -------------------------------------------------------------------------------

inline EFI_GUID FrontPageFormSetGuid     = { 0x9E0C30BC, 0x3F06, 0x4BA6, { 0x82, 0x88, 0x09, 0x17, 0x9B, 0x85, 0x5D, 0xBE } };
inline EFI_GUID BootManagerFormSetGuid   = { 0x847BC3FE, 0xB974, 0x446D, { 0x94, 0x49, 0x5A, 0xD5, 0x41, 0x2E, 0x99, 0x3B } };
inline EFI_GUID BootMaintFormSetGuid     = { 0x642237C7, 0x35D4, 0x472D, { 0x83, 0x65, 0x12, 0xE0, 0xCC, 0xF2, 0x7A, 0x22 } };
inline EFI_GUID DeviceManagerFormSetGuid = { 0x3EBFA8E6, 0x511D, 0x4B5B, { 0xA9, 0x5F, 0xFB, 0x38, 0x26, 0x0F, 0x1C, 0x27 } };
inline EFI_GUID FileExplorerFormSetGuid  = { 0xFE561596, 0xE6BF, 0x41A6, { 0x83, 0x76, 0xC7, 0x2B, 0x71, 0x98, 0x74, 0xD0 } };

// The class of the form sets the front page links to.
inline EFI_GUID FrontPageClassGuid = { 0xE58809F8, 0xFBC1, 0x48E2, { 0x88, 0x3A, 0xA3, 0x0F, 0xDC, 0x4B, 0x44, 0x1E } };
// The UEFI platform-setup class: the form sets the Device Manager lists.
inline EFI_GUID PlatformSetupFormSetGuid = { 0x93039971, 0x8545, 0x4B04, { 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E } };

inline EFI_GUID FrontPageFontPackageGuid   = { 0x78941450, 0x90AB, 0x4FB1, { 0xB7, 0x5F, 0x58, 0x92, 0x14, 0xE2, 0x4A, 0x0C } };
inline EFI_GUID FrontPageStringPackageGuid = { 0x136A3048, 0x752A, 0x4BF6, { 0xA7, 0x57, 0x09, 0x36, 0x11, 0x95, 0x38, 0xED } };

// Vendor GUIDs of the pages' device paths (the File Explorer's is TalvaneFileGuid).
inline EFI_GUID FrontPageVendorGuid     = { 0x8E6D99EE, 0x7531, 0x48F8, { 0x87, 0x45, 0x7F, 0x61, 0x44, 0x46, 0x8F, 0xF2 } };
inline EFI_GUID BootManagerVendorGuid   = { 0x1DDDBE15, 0x481D, 0x4D2B, { 0x82, 0x77, 0xB1, 0x91, 0xEA, 0xF6, 0x65, 0x25 } };
inline EFI_GUID DeviceManagerVendorGuid = { 0x102579A0, 0x3686, 0x466E, { 0xAC, 0xD8, 0x80, 0xC0, 0x87, 0x04, 0x4F, 0x4A } };
inline EFI_GUID BootMaintVendorGuid     = { 0x165A028F, 0x0BB2, 0x4B5F, { 0x87, 0x47, 0x77, 0x59, 0x2E, 0x3F, 0x64, 0x99 } };

// Default stores every form set carries.
constexpr UINT16 kSetupDefaultStoreStandard      = 0;
constexpr UINT16 kSetupDefaultStoreManufacturing = 1;

// ---- A page's handle -------------------------------------------------------------------------

// One hardware-vendor node and the end node.
#pragma pack(push, 1)
struct SETUP_VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;   // 0: type 1, sub-type 4, length 20
  EFI_GUID                 Guid;     // 4
  EFI_DEVICE_PATH_PROTOCOL End;      // 20
};
#pragma pack(pop)
static_assert (sizeof (SETUP_VENDOR_DEVICE_PATH) == 24 && offsetof (SETUP_VENDOR_DEVICE_PATH, End) == 20);

SETUP_VENDOR_DEVICE_PATH SetupVendorDevicePath (const EFI_GUID &Guid);

// A page whose package list the HII database refused (a firmware whose database takes no forms
// packages): its protocols come off its handle again and *DriverHandle becomes NULL, so that its
// teardown does nothing. Reported on the debug log.
VOID SetupPageRefused (const CHAR8 *PageName, EFI_HANDLE *DriverHandle, VOID *DevicePath, VOID *ConfigAccess);

// Installs a page: its device path and configuration access on a new *DriverHandle, then the
// forms BuildForms makes and Strings as its package list. NULL when the database refuses the list
// (the page is then taken off again, as SetupPageRefused does).
EFI_HII_HANDLE SetupPageInstall (const CHAR8 *PageName, const EFI_GUID *FormSetGuid, EFI_HANDLE *DriverHandle,
                                 VOID *DevicePath, EFI_HII_CONFIG_ACCESS_PROTOCOL *ConfigAccess,
                                 UINT8 *(*BuildForms) (), const UINT8 *Strings);

// ExtractConfig and RouteConfig of the pages without storage.
EFI_STATUS EFIAPI FakeExtractConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                     EFI_STRING *Progress, EFI_STRING *Results);
EFI_STATUS EFIAPI FakeRouteConfig (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                   EFI_STRING *Progress);

// TRUE when a form set of the package list carries ClassGuid; then the title, help and GUID of
// the last such form set (any output may be NULL).
BOOLEAN FormSetHasClassGuid (EFI_HII_HANDLE HiiHandle, const EFI_GUID *ClassGuid, EFI_STRING_ID *Title,
                             EFI_STRING_ID *Help, EFI_GUID *FormSetGuid);

// The text of the device path of the handle that registered the package list (not display-only,
// no shortcuts), in new pool memory; NULL when any step fails.
CHAR16 *DriverDevicePathText (EFI_HII_HANDLE HiiHandle);

// The strings a page makes at run time go into a range of empty ids its own package reserves
// (stored there in every language), so that no new string ids are needed: a firmware's NewString
// is not relied on (U-Boot's corrupts its pool when the table grows), and a page rebuilt at each
// form open reuses its range instead of growing the table. Past the range, new strings.
//
// The texts are stored by SetupPoolFlush, after the form section that uses them is in place: a
// database that takes forms packages apart (the setup browser's on U-Boot) hands the strings of
// the list as it was registered back to the firmware with each section replacement, which would
// undo strings stored before it.
struct SETUP_STRING_POOL {
  EFI_HII_HANDLE Handle;
  EFI_STRING_ID  First;
  EFI_STRING_ID  Last;
  EFI_STRING_ID  Next;
  CHAR16       **Pending;   // the texts of First .. Next - 1 not stored yet (pool copies)
};

constexpr SETUP_STRING_POOL
SetupStringPool (EFI_HII_HANDLE Handle, EFI_STRING_ID First, EFI_STRING_ID Last)
{
  return { Handle, First, Last, First, NULL };
}

// Text as the pool's next string (stored at the next flush); its id, 0 when memory runs out.
EFI_STRING_ID SetupPoolString (SETUP_STRING_POOL *Pool, const CHAR16 *Text);
// The text of a pool string not stored yet, else NULL.
const CHAR16 *SetupPoolPendingText (const SETUP_STRING_POOL *Pool, EFI_STRING_ID Id);
// Stores the pending texts.
VOID SetupPoolFlush (SETUP_STRING_POOL *Pool);
// The pool's strings are free again (the form that showed them is being rebuilt); pending texts
// are dropped. SetupPoolRelease also forgets the package.
VOID SetupPoolReset (SETUP_STRING_POOL *Pool);
VOID SetupPoolRelease (SETUP_STRING_POOL *Pool);

// A string of the pool holding string Id of Source in the best language, or Missing (a string
// of the pool's package) when Source has none; 0 when it cannot be stored.
EFI_STRING_ID CopyStringFromList (SETUP_STRING_POOL *Pool, EFI_HII_HANDLE Source, EFI_STRING_ID Id,
                                  EFI_STRING_ID Missing);

// ---- Console modes ---------------------------------------------------------------------------

// The modes a page switches between: the boot mode found on the console at its first start and
// the setup mode of the application's settings.
struct SETUP_CONSOLE_MODES {
  BOOLEAN Recorded;
  UINT32  BootHorizontal;
  UINT32  BootVertical;
  UINTN   BootColumns;
  UINTN   BootRows;
  UINT32  SetupHorizontal;
  UINT32  SetupVertical;
  UINTN   SetupColumns;
  UINTN   SetupRows;
};

// The setup mode: 800 x 600 pixels, 80 x 25 characters.
constexpr UINT32 kSetupHorizontalResolution = 800;
constexpr UINT32 kSetupVerticalResolution   = 600;
extern UINTN     gSetupTextColumns;   // 80 unless the boot maintenance pages change it
extern UINTN     gSetupTextRows;      // 25

// Records the boot and setup modes once (a later call does nothing).
VOID RecordConsoleModes (SETUP_CONSOLE_MODES *Modes);

// Switches the console to the recorded setup mode (TRUE) or boot mode; EFI_UNSUPPORTED without
// graphics or text output on the console, or when no mode fits.
EFI_STATUS SwitchConsoleMode (const SETUP_CONSOLE_MODES *Modes, BOOLEAN IsSetupMode);

// ---- The pages, in install order -------------------------------------------------------------

VOID FileExplorerInstall ();
VOID FileExplorerTeardown ();
VOID DeviceManagerInstall ();
VOID DeviceManagerTeardown ();
VOID BootManagerInstall ();
VOID BootManagerTeardown ();
// The Boot Maintenance Manager: setup/bmm/.
VOID BootMaintInstall ();
VOID BootMaintTeardown ();

// The entry of the application.
EFI_STATUS FrontPageEntry (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The reset request popup, shown until Enter is pressed; then a cold reset.
VOID SetupResetPopupAndReset ();

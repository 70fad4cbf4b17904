// The PCD driver's records: the database image layout, the driver's view of the PEI and DXE
// databases, and the routines the driver's files share.
#pragma once

#include <Uefi.h>
#include <Protocol/Pcd.h>
#include <Protocol/PcdInfo.h>

#include <hii/UefiUtilityLib.h>

// ---- GUIDs -------------------------------------------------------------------------------------

inline constexpr EFI_GUID PcdDatabaseSignatureGuid = { 0x3C7D193C, 0x682C, 0x4C14, { 0xA6, 0x8F, 0x55, 0x2D, 0xEA, 0x4F, 0x43, 0x7E } };
inline constexpr EFI_GUID PcdDriverFileGuid        = { 0x80CF7257, 0x87AB, 0x47F9, { 0xA3, 0xFE, 0xD5, 0x0B, 0x76, 0xD8, 0x95, 0x41 } };
inline constexpr EFI_GUID PcdDatabaseHobGuid       = { 0xEA296D92, 0x0B69, 0x423C, { 0x8C, 0x28, 0x33, 0xB4, 0xE0, 0xA9, 0x12, 0x68 } };
inline constexpr EFI_GUID gEfiQuolmModulePkgTokenSpaceGuid = { 0xA1AFF049, 0xFDEB, 0x442A, { 0xB3, 0x20, 0x13, 0xAB, 0x4C, 0xB7, 0x2B, 0xBC } };

constexpr UINT32 PcdDatabaseBuildVersion = 7;
constexpr UINTN  PcdVpdBaseExToken       = 0x30006;
constexpr UINTN  PcdReadOnlyExToken16    = 0x30004;   // never set through this driver

// ---- Image layout ------------------------------------------------------------------------------

struct PCD_DATABASE_HEADER {
  EFI_GUID Signature;              // 0
  UINT32   BuildVersion;           // 16
  UINT32   Length;                 // 20: header, tables and values
  UINT64   SystemSkuId;            // 24
  UINT32   Reserved;               // 32
  UINT32   UninitDataBaseSize;     // 36: zero-filled, after Length in memory
  UINT32   LocalTokenNumberTableOffset;   // 40
  UINT32   ExMapTableOffset;       // 44
  UINT32   GuidTableOffset;        // 48
  UINT32   StringTableOffset;      // 52
  UINT32   SizeTableOffset;        // 56
  UINT32   SkuIdTableOffset;       // 60
  UINT32   PcdNameTableOffset;     // 64: 0 without names
  UINT16   LocalTokenCount;        // 68
  UINT16   ExTokenCount;           // 70
  UINT16   GuidTableCount;         // 72
  UINT8    Pad[6];                 // 74
};
static_assert (sizeof (PCD_DATABASE_HEADER) == 80 && offsetof (PCD_DATABASE_HEADER, SystemSkuId) == 24 &&
               offsetof (PCD_DATABASE_HEADER, LocalTokenNumberTableOffset) == 40 &&
               offsetof (PCD_DATABASE_HEADER, PcdNameTableOffset) == 64 &&
               offsetof (PCD_DATABASE_HEADER, GuidTableCount) == 72);

// The local-token word.
typedef UINT32 PCD_LOCAL_TOKEN;
constexpr UINT32 PcdOffsetMask     = 0x20EFFFFF;
constexpr UINT32 PcdDatumShift     = 24;
constexpr UINT32 PcdDatumMask      = 0x0F000000;
constexpr UINT32 PcdDatumPointer   = 0x0;
constexpr UINT32 PcdBooleanBit     = 0x00100000;
constexpr UINT32 PcdKindMask       = 0xD0000000;
constexpr UINT32 PcdKindData       = 0x00000000;
constexpr UINT32 PcdKindString     = 0x10000000;
constexpr UINT32 PcdKindVpd        = 0x40000000;
constexpr UINT32 PcdKindHii        = 0x80000000;
constexpr UINT32 PcdKindHiiString  = 0x90000000;
constexpr UINT32 PcdHiiBit         = 0x80000000;

struct PCD_HII_VARIABLE_ENTRY {
  UINT32 StringIndex;              // 0: variable name in the string table
  UINT32 DefaultValueOffset;       // 4: image offset, or string-table offset for kind 0x90000000
  UINT16 GuidTableIndex;           // 8
  UINT16 Offset;                   // 10: in the variable's data
  UINT32 Attributes;               // 12: 0 keeps the variable's own (7 when created)
  UINT16 Property;                 // 16
};
static_assert (offsetof (PCD_HII_VARIABLE_ENTRY, Attributes) == 12 && offsetof (PCD_HII_VARIABLE_ENTRY, Property) == 16);
constexpr UINTN  PcdHiiEntrySize        = 18;   // the bytes an entry occupies in the image
constexpr UINT16 PcdHiiPropertyReadOnly = 0x0001;
constexpr UINT32 PcdHiiDefaultAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS;

struct PCD_EX_TOKEN_ENTRY {
  UINT32 ExTokenNumber;            // 0
  UINT16 TokenNumber;              // 4: system-wide
  UINT16 ExGuidIndex;              // 6
};
static_assert (sizeof (PCD_EX_TOKEN_ENTRY) == 8);

struct PCD_SIZE_ENTRY {
  UINT16 MaxSize;
  UINT16 CurrentSize;
};
static_assert (sizeof (PCD_SIZE_ENTRY) == 4);

struct PCD_NAME_ENTRY {
  UINT32 TokenSpaceCNameIndex;
  UINT32 PcdCNameIndex;
};
static_assert (sizeof (PCD_NAME_ENTRY) == 8);

struct PCD_SKU_DELTA {
  UINT64 SkuId;                    // 0
  UINT64 SkuIdCompared;            // 8: only records with 0 are used
  UINT32 Length;                   // 16: with this header
};
constexpr UINTN PcdSkuDeltaHeaderSize = 20;
constexpr UINT32 PcdSkuPatchOffsetMask = 0x00FFFFFF;

// ---- The driver's view -------------------------------------------------------------------------

// One database in use: its bytes (MemorySize: the image and its zeroed area) and, for HII tokens,
// a second copy where values read from variables land, so that the defaults stay as built.
struct PCD_DATABASE_VIEW {
  UINT8 *Bytes;
  UINTN  MemorySize;
  UINT8 *HiiValues;
};

struct PCD_DATABASE {
  PCD_DATABASE_VIEW Pei;
  PCD_DATABASE_VIEW Dxe;
  const UINT8      *DxeSection;        // the raw section with the DXE SKU deltas
  UINTN             DxeSectionSize;
  const UINT8      *PeiImage;          // the full PEI image with its SKU deltas, or NULL
  UINTN             PeiImageSize;
  UINTN             PeiLocalTokenCount;
  UINTN             DxeLocalTokenCount;
  UINTN             PeiExTokenCount;
  UINTN             DxeExTokenCount;
  UINTN             PeiGuidTableSize;
  UINTN             DxeGuidTableSize;
  UINTN             PeiNexTokenCount;
  UINTN             DxeNexTokenCount;
  BOOLEAN           PeiExMapTableEmpty;
  BOOLEAN           DxeExMapTableEmpty;
  BOOLEAN           PeiDatabaseEmpty;
  BOOLEAN           PeiOwned;          // the empty PEI database in pool, not a HOB
};

struct PCD_CALLBACK_ENTRY {
  LIST_ENTRY                 Node;
  EFI_PCD_PROTOCOL_CALLBACK  CallbackFn;
};

extern PCD_DATABASE  mPcdDatabase;
extern UINTN         mPcdTotalTokenCount;
extern LIST_ENTRY   *mCallbackFnTable;
extern UINTN         mVpdBaseAddress;
extern BOOLEAN       mVpdBaseAddressKnown;
extern TplLock       mPcdDatabaseLock;
extern const EFI_GUID **mTokenSpaceList;
extern UINTN         mTokenSpaceCount;

// ---- Reading images (PcdImage.cpp) ---------------------------------------------------------------

// Checks one database image in Size bytes of memory (the image, its zeroed area after it, and
// anything beyond), its first token numbered FirstToken system-wide: header, every table and
// every token's value within the image. EFI_SUCCESS, or EFI_VOLUME_CORRUPTED with a debug line
// naming What.
EFI_STATUS PcdDatabaseCheck (const CHAR8 *What, const UINT8 *Image, UINTN Size, UINTN FirstToken);
// EFI_SUCCESS when Image (Size bytes) starts with a header of the right signature and version,
// a length within Size, and an image and zeroed area of at most 16 MiB together; *MemorySize
// gets Length + zeroed size.
EFI_STATUS PcdDatabaseHeaderCheck (const CHAR8 *What, const UINT8 *Image, UINTN Size, UINTN *MemorySize);

inline const PCD_DATABASE_HEADER *
PcdHeader (const UINT8 *Database)
{
  return (const PCD_DATABASE_HEADER *)Database;
}
inline PCD_DATABASE_HEADER *
PcdHeader (UINT8 *Database)
{
  return (PCD_DATABASE_HEADER *)Database;
}

// The database holding TokenNumber (PEI when it is at most the PEI local-token count).
PCD_DATABASE_VIEW *PcdDatabaseOf (UINTN TokenNumber);
BOOLEAN PcdIsPeiToken (UINTN TokenNumber);
// The local-token word of a system-wide token number.
UINT32 PcdLocalTokenWord (BOOLEAN IsPeiDb, UINTN TokenNumber);
// The token's size-table pair (pointer tokens only).
PCD_SIZE_ENTRY *PcdSizeEntry (UINTN TokenNumber);
BOOLEAN PcdIsNexToken (UINTN TokenNumber);

// ---- Get and set (PcdGetSet.cpp) ---------------------------------------------------------------

UINTN DxePcdGetSize (UINTN TokenNumber);
UINTN PcdGetPtrTypeSize (UINTN TokenNumber, UINTN *MaxSize);
BOOLEAN PcdSetPtrTypeSize (UINTN TokenNumber, UINTN *CurrentSize);
VOID *PcdGetWorker (UINTN TokenNumber, UINTN GetSize);
VOID *PcdExGetWorker (const EFI_GUID *Guid, UINTN ExTokenNumber, UINTN GetSize);
EFI_STATUS PcdSetWorker (UINTN TokenNumber, VOID *Data, UINTN *Size, BOOLEAN IsPointer);
EFI_STATUS PcdExSetWorker (UINTN ExTokenNumber, const EFI_GUID *Guid, VOID *Data, UINTN *Size, BOOLEAN IsPointer);
// The system-wide token number of (Guid, ExTokenNumber); 0 when there is none.
UINTN PcdFindExToken (const EFI_GUID *Guid, UINTN ExTokenNumber);
UINTN PcdExTokenToLocal (const EFI_GUID *Guid, UINTN ExTokenNumber);
VOID PcdBuildHiiVariableImage (const EFI_GUID *VendorGuid, const CHAR16 *VariableName, UINTN *Size, UINT8 *Buffer);
// The GUID-table entry Index of the token's database.
const EFI_GUID *PcdGuidEntry (const UINT8 *Database, UINTN Index);
// TRUE with *Index when Database's GUID table holds Guid (its first entry of that value).
BOOLEAN PcdGuidIndex (const UINT8 *Database, const EFI_GUID *Guid, UINTN *Index);
const CHAR16 *PcdStringAt (const UINT8 *Database, UINT32 StringOffset);

// ---- Callbacks, enumeration, information (PcdCallback.cpp) -------------------------------------

VOID PcdInvokeSetCallbacks (UINTN TokenNumber, const EFI_GUID *Guid, UINTN CallbackToken, VOID *Data, UINTN Size);
EFI_STATUS EFIAPI PcdCallbackOnSet (const EFI_GUID *Guid, UINTN TokenNumber, PCD_PROTOCOL_CALLBACK CallBackFunction);
EFI_STATUS EFIAPI PcdCancelCallback (const EFI_GUID *Guid, UINTN TokenNumber, PCD_PROTOCOL_CALLBACK CallBackFunction);
EFI_STATUS EFIAPI PcdGetNextToken (const EFI_GUID *Guid, UINTN *TokenNumber);
EFI_STATUS EFIAPI PcdGetNextTokenSpace (const EFI_GUID **Guid);
EFI_STATUS EFIAPI PcdGetInfo (const EFI_GUID *Guid, UINTN TokenNumber, EFI_PCD_INFO *PcdInfo);
EFI_STATUS EFIAPI PcdTokenGetInfo (UINTN TokenNumber, EFI_PCD_INFO *PcdInfo);
UINTN EFIAPI PcdGetSku ();

// ---- SKUs and variable locks (PcdSku.cpp) --------------------------------------------------------

EFI_STATUS PcdApplySkuDelta (UINT64 SkuId, BOOLEAN WithPeiHalf);
VOID EFIAPI PcdSetSku (UINTN SkuId);
VOID EFIAPI PcdVariableLockNotify (EFI_EVENT Event, VOID *Context);

// ---- Protocols (PcdProtocol.cpp) ---------------------------------------------------------------

extern PCD_PROTOCOL              mPcdInstance;
extern EFI_PCD_PROTOCOL          mEfiPcdInstance;
extern GET_PCD_INFO_PROTOCOL     mPcdInfoInstance;
extern EFI_GET_PCD_INFO_PROTOCOL mEfiPcdInfoInstance;

// ---- Start (PcdStart.cpp) ------------------------------------------------------------------------

// Reads, checks and indexes both databases; on failure nothing is kept.
EFI_STATUS PcdDatabasesLoad (EFI_HANDLE ImageHandle);
// Frees what PcdDatabasesLoad kept and forgets it.
VOID PcdDatabasesFree ();

// The driver's entry after its library constructors: reads, checks and indexes the databases and
// installs the four protocols. An image that fails its checks installs nothing.
EFI_STATUS PcdDriverStart (EFI_HANDLE ImageHandle);
// Forgets every kept pointer (tests that start a new machine in the same process).
VOID PcdDriverReset ();

// An assertion that reports Text (the expression as the build's messages spell it) for a
// condition written differently.
#define PCD_ASSERT_TEXT(Condition, Text)                           \
  do {                                                             \
    if (DebugAssertEnabled () && !(Condition)) {                   \
      DebugAssertReport (__FILE__, __LINE__, Text);                \
    }                                                              \
  } while (FALSE)

// Unaligned little-endian reads of database fields.
inline UINT16
PcdRead16 (const UINT8 *Database, UINTN Offset)
{
  return (UINT16)(Database[Offset] | (Database[Offset + 1] << 8));
}
inline UINT32
PcdRead32 (const UINT8 *Database, UINTN Offset)
{
  return (UINT32)PcdRead16 (Database, Offset) | ((UINT32)PcdRead16 (Database, Offset + 2) << 16);
}
inline UINT64
PcdRead64 (const UINT8 *Database, UINTN Offset)
{
  return (UINT64)PcdRead32 (Database, Offset) | ((UINT64)PcdRead32 (Database, Offset + 4) << 32);
}

// The build's spelling of a failed ASSERT (FALSE).
#define PCD_ASSERT_FALSE()  PCD_ASSERT_TEXT (FALSE, "((BOOLEAN)(0==1))")

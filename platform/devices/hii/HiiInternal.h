// The HII database's own records, shared by the files of this folder only.
#pragma once

#include "core/HostUtil.h"
#include "devices/hii/Hii.h"

#include <Protocol/HiiConfigKeyword.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostfw::hii {

using Bytes = std::vector<UINT8>;

// ---- Little-endian appends (reads and writes: core/HostUtil.h) ----------------------------------

inline void
Append16 (Bytes &Out, UINT16 Value)
{
  Out.push_back ((UINT8)Value);
  Out.push_back ((UINT8)(Value >> 8));
}

inline void
Append32 (Bytes &Out, UINT32 Value)
{
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out.push_back ((UINT8)(Value >> Shift));
  }
}

// The package header word: length in the low 24 bits, type in the high 8.
inline UINT32
PackageLength (const UINT8 *Header)
{
  return LeRead32 (Header) & EFI_HII_PACKAGE_LENGTH_MASK;
}

inline UINT8
PackageType (const UINT8 *Header)
{
  return Header[3];
}

// The largest package a header word can describe.
constexpr size_t kMaxPackageSize = EFI_HII_PACKAGE_LENGTH_MASK;
// Package lists beyond this are refused (far more than any image carries).
constexpr size_t kMaxPackageListSize = 64 * 1024 * 1024;

// ---- The database ------------------------------------------------------------------------------

struct STRING_PACKAGE;

// One package as stored: its bytes, header included. The bytes change only by Replace, so a
// string package is parsed once and its blocks kept until then.
class PACKAGE {
public:
  explicit PACKAGE (Bytes Data) : mData (std::move (Data)) {}
  const Bytes &Data () const { return mData; }
  UINT8        Type () const { return PackageType (mData.data ()); }
  void         Replace (Bytes Data)
  {
    mData = std::move (Data);
    mStrings.reset ();
    mParsed = false;
  }
  // The parsed string package; NULL for another kind or a malformed one. Valid until Replace.
  const STRING_PACKAGE *Strings () const;

private:
  Bytes                                         mData;
  mutable std::shared_ptr<const STRING_PACKAGE> mStrings;
  mutable bool                                  mParsed = false;
};

// Sets the header word of a package built or rewritten here. FALSE when it is too large.
bool SetPackageHeader (Bytes &Package, UINT8 Type);

struct PACKAGE_LIST {
  EFI_HII_HANDLE       Handle;
  EFI_GUID             Guid;
  EFI_HANDLE           DriverHandle;
  std::vector<PACKAGE> Packages;   // in the stored order, without the end package
};

// The list of Handle; NULL for NULL, unknown and removed handles.
PACKAGE_LIST *FindPackageList (EFI_HII_HANDLE Handle);
// Every list in the order of registration.
std::vector<PACKAGE_LIST *> AllPackageLists ();

// Appends a package that the string or image protocol created and tells the NEW_PACK listeners.
// The list may be gone when this returns (a listener may remove it): look it up again.
void AddCreatedPackage (EFI_HII_HANDLE Handle, Bytes Package);

// Reset the database and the current keyboard layout (a new machine).
void DatabaseReset ();
void KeyboardReset ();
void ImagePackageListsReset ();

// ---- Package checks (HiiPackages.cpp) ----------------------------------------------------------

// Copies the caller's package list: the header, then PackageLength bytes. EFI_INVALID_PARAMETER
// for NULL, a length below header + end package or above kMaxPackageListSize, or memory that
// cannot be read.
EFI_STATUS CopyCallerPackageList (const EFI_HII_PACKAGE_LIST_HEADER *List, Bytes *Copy);

// Checks a whole package list (PackageLength equal to List.size ()) and splits it into its
// packages. EFI_INVALID_PARAMETER when the header, any package or the end package is malformed.
EFI_STATUS SplitPackageList (const Bytes &List, std::vector<PACKAGE> *Packages);

// TRUE when Size bytes at Data form a well-formed package of the kind its header names.
bool PackageIsValid (const UINT8 *Data, size_t Size);

// The size of a well-formed device path at Data within Size bytes, its end node included; 0
// when it has no end node in bounds or a node is malformed.
size_t DevicePathBytes (const UINT8 *Data, size_t Size);

// ---- Strings (HiiStringBlocks.cpp) -------------------------------------------------------------

struct STRING_FONT {
  UINT8          FontId;
  UINT16         FontSize;
  UINT32         FontStyle;
  std::u16string FontName;
};

// One string block of a string package.
struct STRING_BLOCK {
  size_t  Offset;        // in the package
  size_t  Size;
  UINT8   Type;
  UINT32  FirstId;       // the first id the block covers
  UINT32  Count;         // ids covered (0 for end, extended and font blocks)
  int     FontId;        // the font of *_FONT blocks, else -1
  UINT16  DuplicateOf;   // SIBT_DUPLICATE
  std::vector<size_t> Texts;   // offsets of each string's text in the package
};

struct STRING_PACKAGE {
  std::string               Language;       // the whole field, secondary languages included
  std::string               Primary;        // up to the first ';'
  EFI_STRING_ID             LanguageName;
  size_t                    BlocksOffset;   // StringInfoOffset
  std::vector<STRING_BLOCK> Blocks;         // the end block last
  UINT32                    LastId;         // the highest id the blocks cover (0: none)
  std::vector<STRING_FONT>  Fonts;
};

// Reads a string package; never reads outside [Data, Data + Size). FALSE when malformed: a
// block past the end, a text without its NUL, no end block, ids beyond 0xFFFF.
bool ParseStringPackage (const UINT8 *Data, size_t Size, STRING_PACKAGE *Package);

// What the package holds for Id: a text (with its font, -1 for none), or nothing (skipped, beyond
// the last id, or a duplicate chain that leads nowhere).
struct STRING_TEXT {
  std::u16string Text;
  int            FontId;
};
std::optional<STRING_TEXT> FindString (const Bytes &Data, const STRING_PACKAGE &Package, UINT32 Id);

// A new string package for Language with no strings.
Bytes NewStringPackage (const std::string &Language);

// Rewrites the package so that Id holds Text (in FontId, -1 for none): a string block in place of
// the one that held Id, a split of a multi-string or skip block, or skips and a new block after
// the last id. Blocks not touched keep their bytes. FALSE when the result would not fit a package.
bool StoreString (Bytes &Data, const STRING_PACKAGE &Package, UINT32 Id, const std::u16string &Text, int FontId);

// The id of a font block describing Font in the package, adding one when none does; -1 when all
// 256 font ids are taken or the package would grow too large.
int StringFontId (Bytes &Data, const STRING_PACKAGE &Package, const EFI_FONT_INFO *Font);

// ---- Pool memory for results (the caller's pool) ----------------------------------------------

void  *PoolAllocate (size_t Size);
void   PoolFree (void *Buffer);
CHAR16 *PoolString (std::u16string_view Text);

// ---- Configuration strings (HiiConfigString.cpp) -----------------------------------------------

// The UCS-2 text at String up to its NUL.
std::u16string_view StringView (const CHAR16 *String);

// A parsed <ConfigHdr>: GUID=<32 hex>&NAME=<hex, 4 per character>&PATH=<hex, 2 per byte>.
struct CONFIG_HEADER {
  EFI_GUID       Guid;
  std::u16string Name;
  Bytes          Path;
  size_t         Length;   // characters of the header in the string
};
// Parses a header at the start of Text; nullopt when it is not one.
std::optional<CONFIG_HEADER> ParseConfigHeader (std::u16string_view Text);

// The header text with every hexadecimal letter of the three values in lower case.
std::u16string LowerCaseHeader (std::u16string_view Header);

// Splits a <MultiConfig...> string into its <Config...> parts: each starts at "GUID=" and runs
// to the '&' before the next "GUID=" (or the end). Offsets of each part's first character.
std::vector<std::pair<size_t, size_t>> SplitMultiConfig (std::u16string_view Text);

// The routing protocol's conversions (HiiConfigString.cpp).
EFI_STATUS EFIAPI HiiBlockToConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigRequest,
                                    const UINT8 *Block, UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress);
EFI_STATUS EFIAPI HiiConfigToBlock (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                    UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress);
EFI_STATUS EFIAPI HiiGetAltConfig (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                   const EFI_GUID *Guid, const CHAR16 *Name,
                                   const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                   EFI_STRING *AltCfgResp);

// ---- The protocol instances (each defined beside its routines) ---------------------------------

extern EFI_HII_DATABASE_PROTOCOL       gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL         gHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL gHiiConfigRouting;
extern EFI_HII_FONT_PROTOCOL           gHiiFont;
extern EFI_HII_IMAGE_PROTOCOL          gHiiImage;
extern EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL gHiiConfigKeywordHandler;

}  // namespace hostfw::hii

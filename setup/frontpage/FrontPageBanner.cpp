// The front page's banner lines: the system, processor, firmware and memory lines from the
// SMBIOS records, and the test-key warning from the PCD service.
#include "FrontPageInternal.h"

#include <IndustryStandard/SmBios.h>
#include <Protocol/Pcd.h>
#include <Protocol/Smbios.h>

#include <hii/HiiLib.h>

#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

constexpr UINTN kSpeedTextBytes  = 32;
constexpr UINTN kMemoryTextBytes = 36;

// Offsets in the formatted areas of the records read.
constexpr UINTN kSystemProductName      = 0x05;
constexpr UINTN kProcessorVersion       = 0x10;
constexpr UINTN kProcessorCurrentSpeed  = 0x16;
constexpr UINTN kProcessorStatus        = 0x18;
constexpr UINT8 kProcessorPopulated     = 0x40;
constexpr UINTN kMemoryStart            = 0x04;
constexpr UINTN kMemoryEnd              = 0x08;
constexpr UINTN kMemoryExtendedStart    = 0x0F;
constexpr UINTN kMemoryExtendedEnd      = 0x17;
constexpr UINTN kMemoryExtendedRecord   = 0x1F;

template <typename T>
T
ReadField (const SMBIOS_STRUCTURE *Record, UINTN Offset)
{
  T Value;
  CopyMem (&Value, reinterpret_cast<const UINT8 *> (Record) + Offset, sizeof (Value));
  return Value;
}

// Stores Text (taking it) as string Id after the customisation hook.
VOID
StoreBannerLine (EFI_HII_HANDLE FrontPage, EFI_STRING_ID Id, UINTN Line, BOOLEAN Left, CHAR16 *Text)
{
  CustomizeBannerLine (Line, Left, &Text);
  if (Text != NULL) {
    HiiStoreString (FrontPage, Id, Text);
    FreePool (Text);
  }
}

CHAR16 *
EmptyText ()
{
  return static_cast<CHAR16 *> (AllocateZeroPool (sizeof (CHAR16)));
}

}  // namespace

BOOLEAN
FrontPageTestKeyUsed ()
{
  PCD_PROTOCOL *Pcd = NULL;
  // A firmware without the PCD driver has no test key to warn of.
  if (EFI_ERROR (gBS->LocateProtocol (&gPcdProtocolGuid, NULL, (VOID **)&Pcd)) || Pcd == NULL) {
    return FALSE;
  }
  return Pcd->TokenGetBool (kFrontPageTestKeyToken);
}

VOID
CustomizeBannerLine (UINTN LineNumber, BOOLEAN Left, CHAR16 **Text)
{
  if (LineNumber != 5 || !Left || !FrontPageTestKeyUsed ()) {
    return;
  }
  CHAR16 *Warning = HiiFetchString (gFrontPagePrivate.HiiHandle != NULL ? gFrontPagePrivate.HiiHandle : gStringPackHandle,
                                    STR_TEST_KEY_USED);
  if (Warning != NULL) {
    FreePool (*Text);
    *Text = Warning;
  }
}

CHAR16 *
GetSmbiosOptionalString (const CHAR8 *StringArea, const CHAR8 *AreaEnd, UINT8 Index)
{
  if (Index == 0) {
    return EmptyText ();
  }
  const CHAR8 *String = StringArea;
  for (UINT8 Number = 1; String < AreaEnd && *String != 0; Number++) {
    UINTN Length = AsciiStrnLenS (String, (UINTN)(AreaEnd - String));
    if (Number == Index) {
      CHAR16 *Copy = static_cast<CHAR16 *> (AllocatePool ((Length + 1) * sizeof (CHAR16)));
      if (Copy != NULL) {
        for (UINTN Position = 0; Position < Length; Position++) {
          Copy[Position] = (CHAR16)(UINT8)String[Position];
        }
        Copy[Length] = 0;
      }
      return Copy;
    }
    String += Length + 1;
  }
  EFI_HII_HANDLE Strings = gStringPackHandle != NULL ? gStringPackHandle : gFrontPagePrivate.HiiHandle;
  return Strings != NULL ? HiiFetchString (Strings, STR_MISSING_STRING) : EmptyText ();
}

VOID
ProcessorSpeedText (UINT16 SpeedMhz, CHAR16 *Buffer, UINTN BufferSize)
{
  UnicodeFormatPrint (Buffer, BufferSize, u"%d.%02d GHz", (UINT32)(SpeedMhz / 1000), (UINT32)((SpeedMhz % 1000) / 10));
}

UINT64
MemoryRangeMegabytes (const SMBIOS_STRUCTURE *Record)
{
  UINT32 Start = ReadField<UINT32> (Record, kMemoryStart);
  if (Start == 0xFFFFFFFF) {
    if (Record->Length < kMemoryExtendedRecord) {
      return 0;
    }
    UINT64 ExtendedStart = ReadField<UINT64> (Record, kMemoryExtendedStart);
    UINT64 ExtendedEnd   = ReadField<UINT64> (Record, kMemoryExtendedEnd);
    // A range that ends before it starts holds nothing (the addresses are an OS's to write).
    return ExtendedEnd >= ExtendedStart ? (ExtendedEnd - ExtendedStart + 1) >> 20 : 0;
  }
  UINT32 End = ReadField<UINT32> (Record, kMemoryEnd);
  return (UINT32)(End + 1 - Start) >> 10;
}

VOID
UpdateFrontPageBannerStrings (EFI_HII_HANDLE FrontPage)
{
  static constexpr struct {
    EFI_STRING_ID Id;
    UINTN         Line;
    BOOLEAN       Left;
  } mHookedLines[] = {
    { STR_CUSTOMIZE_BANNER_LINE4_LEFT, 4, TRUE },
    { STR_CUSTOMIZE_BANNER_LINE4_RIGHT, 4, FALSE },
    { STR_CUSTOMIZE_BANNER_LINE5_LEFT, 5, TRUE },
    { STR_CUSTOMIZE_BANNER_LINE5_RIGHT, 5, FALSE },
  };
  for (const auto &Row : mHookedLines) {
    CHAR16 *Text = HiiFetchString (FrontPage, Row.Id);
    StoreBannerLine (FrontPage, Row.Id, Row.Line, Row.Left, Text != NULL ? Text : EmptyText ());
  }

  EFI_SMBIOS_PROTOCOL *Smbios = NULL;
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiSmbiosProtocolGuid, NULL, (VOID **)&Smbios)) || Smbios == NULL) {
    StoreBannerLine (FrontPage, STR_FRONT_PAGE_COMPUTER_MODEL, 1, TRUE, EmptyText ());
    StoreBannerLine (FrontPage, STR_FRONT_PAGE_CPU_MODEL, 2, TRUE, EmptyText ());
    StoreBannerLine (FrontPage, STR_FRONT_PAGE_CPU_SPEED, 2, FALSE, EmptyText ());
    StoreBannerLine (FrontPage, STR_FRONT_PAGE_BIOS_VERSION, 3, TRUE, EmptyText ());
    StoreBannerLine (FrontPage, STR_FRONT_PAGE_MEMORY_SIZE, 3, FALSE, EmptyText ());
    return;
  }

  BOOLEAN           FoundProcessor = FALSE;
  UINT64            MemoryMb       = 0;
  EFI_SMBIOS_HANDLE Handle         = SMBIOS_HANDLE_PI_RESERVED;
  for (;;) {
    EFI_SMBIOS_TABLE_HEADER *Record = NULL;
    if (EFI_ERROR (Smbios->GetNext (Smbios, &Handle, NULL, &Record, NULL)) || Record == NULL) {
      break;
    }
    const CHAR8 *Strings = reinterpret_cast<const CHAR8 *> (Record) + Record->Length;
    // The string set ends at its double NUL; the protocol's records are whole, so the bound is
    // only a guard against a record whose strings run on.
    const CHAR8 *StringsEnd = Strings + 0x10000;
    switch (Record->Type) {
      case SMBIOS_TYPE_BIOS_INFORMATION:
        StoreBannerLine (FrontPage, STR_FRONT_PAGE_BIOS_VERSION, 3, TRUE,
                         static_cast<CHAR16 *> (AllocateCopyPool (sizeof (kFirmwareVersionText), kFirmwareVersionText)));
        break;
      case SMBIOS_TYPE_SYSTEM_INFORMATION:
        if (Record->Length > kSystemProductName) {
          StoreBannerLine (FrontPage, STR_FRONT_PAGE_COMPUTER_MODEL, 1, TRUE,
                           GetSmbiosOptionalString (Strings, StringsEnd, ReadField<UINT8> (Record, kSystemProductName)));
        }
        break;
      case SMBIOS_TYPE_PROCESSOR_INFORMATION: {
        if (FoundProcessor || Record->Length <= kProcessorStatus ||
            (ReadField<UINT8> (Record, kProcessorStatus) & kProcessorPopulated) == 0) {
          break;
        }
        FoundProcessor = TRUE;
        StoreBannerLine (FrontPage, STR_FRONT_PAGE_CPU_MODEL, 2, TRUE,
                         GetSmbiosOptionalString (Strings, StringsEnd, ReadField<UINT8> (Record, kProcessorVersion)));
        CHAR16 *Speed = static_cast<CHAR16 *> (AllocateZeroPool (kSpeedTextBytes));
        if (Speed != NULL) {
          ProcessorSpeedText (ReadField<UINT16> (Record, kProcessorCurrentSpeed), Speed, kSpeedTextBytes);
          StoreBannerLine (FrontPage, STR_FRONT_PAGE_CPU_SPEED, 2, FALSE, Speed);
        }
        break;
      }
      case SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS:
        if (Record->Length > kMemoryEnd + sizeof (UINT32) - 1) {
          MemoryMb += MemoryRangeMegabytes (Record);
        }
        break;
      default:
        break;
    }
  }
  CHAR16 *Memory = static_cast<CHAR16 *> (AllocateZeroPool (kMemoryTextBytes));
  if (Memory != NULL) {
    UnicodeFormatPrint (Memory, kMemoryTextBytes, u"%ld MB RAM", MemoryMb);
    StoreBannerLine (FrontPage, STR_FRONT_PAGE_MEMORY_SIZE, 3, FALSE, Memory);
  }
}

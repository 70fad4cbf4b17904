// Status code runtime protocol and the status-code types (PI specification volume 3, chapter 6;
// volume 2, chapter 14).
#pragma once

#include <Uefi/UefiBaseType.h>

inline EFI_GUID gEfiStatusCodeRuntimeProtocolGuid = { 0xD2B2B828, 0x0826, 0x48A7, { 0xB3, 0xDF, 0x98, 0x3C, 0x00, 0x60, 0x24, 0xF0 } };
// The default data-type GUID of a status code's data.
inline EFI_GUID gEfiStatusCodeSpecificDataGuid = { 0x335984BD, 0xE805, 0x409A, { 0xB8, 0xF8, 0xD2, 0x7E, 0xCE, 0x5F, 0xF7, 0xA6 } };

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

// The type: the class in the low byte, the severity in the high byte.
#define EFI_STATUS_CODE_TYPE_MASK      0x000000FF
#define EFI_STATUS_CODE_SEVERITY_MASK  0xFF000000
#define EFI_PROGRESS_CODE              0x00000001
#define EFI_ERROR_CODE                 0x00000002
#define EFI_DEBUG_CODE                 0x00000003
#define EFI_ERROR_MINOR                0x40000000
#define EFI_ERROR_MAJOR                0x80000000
#define EFI_ERROR_UNRECOVERED          0x90000000
#define EFI_ERROR_UNCONTAINED          0xA0000000

// The value: class (bits 24-31), subclass (16-23), operation (0-15).
#define EFI_STATUS_CODE_CLASS_MASK      0xFF000000
#define EFI_STATUS_CODE_SUBCLASS_MASK   0x00FF0000
#define EFI_STATUS_CODE_OPERATION_MASK  0x0000FFFF

// Data of a status code: this header, then Size bytes of data of the kind Type names.
typedef struct {
  UINT16    HeaderSize;   // 0: 20
  UINT16    Size;         // 2: bytes that follow the header
  EFI_GUID  Type;         // 4
} EFI_STATUS_CODE_DATA;

static_assert (sizeof (EFI_STATUS_CODE_DATA) == 20);

typedef EFI_STATUS (EFIAPI *EFI_REPORT_STATUS_CODE) (EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                                     UINT32 Instance, const EFI_GUID *CallerId,
                                                     EFI_STATUS_CODE_DATA *Data);

typedef struct {
  EFI_REPORT_STATUS_CODE  ReportStatusCode;
} EFI_STATUS_CODE_PROTOCOL;

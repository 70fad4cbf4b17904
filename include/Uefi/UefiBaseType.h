// Base types of the UEFI specification (section 2.3.1) and the EFI_STATUS codes (appendix D).
#pragma once

#include <Base.h>

typedef GUID     EFI_GUID;
typedef UINTN    EFI_STATUS;
typedef VOID    *EFI_HANDLE;
typedef VOID    *EFI_EVENT;
typedef UINTN    EFI_TPL;
typedef UINT64   EFI_LBA;
typedef UINT64   EFI_PHYSICAL_ADDRESS;
typedef UINT64   EFI_VIRTUAL_ADDRESS;

typedef struct {
  UINT16  Year;        // 1900 - 9999
  UINT8   Month;       // 1 - 12
  UINT8   Day;         // 1 - 31
  UINT8   Hour;        // 0 - 23
  UINT8   Minute;      // 0 - 59
  UINT8   Second;      // 0 - 59
  UINT8   Pad1;
  UINT32  Nanosecond;  // 0 - 999,999,999
  INT16   TimeZone;    // -1440 to 1440 or 2047
  UINT8   Daylight;
  UINT8   Pad2;
} EFI_TIME;

static_assert (sizeof (EFI_TIME) == 16 && offsetof (EFI_TIME, Nanosecond) == 8 &&
               offsetof (EFI_TIME, TimeZone) == 12 && offsetof (EFI_TIME, Daylight) == 14);

#define EFI_TIME_ADJUST_DAYLIGHT  0x01
#define EFI_TIME_IN_DAYLIGHT      0x02
#define EFI_UNSPECIFIED_TIMEZONE  0x07FF

typedef struct {
  UINT8  Addr[4];
} EFI_IPv4_ADDRESS;

typedef struct {
  UINT8  Addr[16];
} EFI_IPv6_ADDRESS;

typedef struct {
  UINT8  Addr[32];
} EFI_MAC_ADDRESS;

typedef union {
  UINT32            Addr[4];
  EFI_IPv4_ADDRESS  v4;
  EFI_IPv6_ADDRESS  v6;
} EFI_IP_ADDRESS;

static_assert (sizeof (EFI_IPv4_ADDRESS) == 4 && sizeof (EFI_IPv6_ADDRESS) == 16 &&
               sizeof (EFI_MAC_ADDRESS) == 32 && sizeof (EFI_IP_ADDRESS) == 16);

#define EFI_SUCCESS                ((EFI_STATUS)0)
#define EFI_LOAD_ERROR             ENCODE_ERROR (1)
#define EFI_INVALID_PARAMETER      ENCODE_ERROR (2)
#define EFI_UNSUPPORTED            ENCODE_ERROR (3)
#define EFI_BAD_BUFFER_SIZE        ENCODE_ERROR (4)
#define EFI_BUFFER_TOO_SMALL       ENCODE_ERROR (5)
#define EFI_NOT_READY              ENCODE_ERROR (6)
#define EFI_DEVICE_ERROR           ENCODE_ERROR (7)
#define EFI_WRITE_PROTECTED        ENCODE_ERROR (8)
#define EFI_OUT_OF_RESOURCES       ENCODE_ERROR (9)
#define EFI_VOLUME_CORRUPTED       ENCODE_ERROR (10)
#define EFI_VOLUME_FULL            ENCODE_ERROR (11)
#define EFI_NO_MEDIA               ENCODE_ERROR (12)
#define EFI_MEDIA_CHANGED          ENCODE_ERROR (13)
#define EFI_NOT_FOUND              ENCODE_ERROR (14)
#define EFI_ACCESS_DENIED          ENCODE_ERROR (15)
#define EFI_NO_RESPONSE            ENCODE_ERROR (16)
#define EFI_NO_MAPPING             ENCODE_ERROR (17)
#define EFI_TIMEOUT                ENCODE_ERROR (18)
#define EFI_NOT_STARTED            ENCODE_ERROR (19)
#define EFI_ALREADY_STARTED        ENCODE_ERROR (20)
#define EFI_ABORTED                ENCODE_ERROR (21)
#define EFI_ICMP_ERROR             ENCODE_ERROR (22)
#define EFI_TFTP_ERROR             ENCODE_ERROR (23)
#define EFI_PROTOCOL_ERROR         ENCODE_ERROR (24)
#define EFI_INCOMPATIBLE_VERSION   ENCODE_ERROR (25)
#define EFI_SECURITY_VIOLATION     ENCODE_ERROR (26)
#define EFI_CRC_ERROR              ENCODE_ERROR (27)
#define EFI_END_OF_MEDIA           ENCODE_ERROR (28)
#define EFI_END_OF_FILE            ENCODE_ERROR (31)
#define EFI_INVALID_LANGUAGE       ENCODE_ERROR (32)
#define EFI_COMPROMISED_DATA       ENCODE_ERROR (33)
#define EFI_IP_ADDRESS_CONFLICT    ENCODE_ERROR (34)
#define EFI_HTTP_ERROR             ENCODE_ERROR (35)

// ICMP errors and connection ends reported in the completion tokens of the network protocols.
#define EFI_NETWORK_UNREACHABLE    ENCODE_ERROR (100)
#define EFI_HOST_UNREACHABLE       ENCODE_ERROR (101)
#define EFI_PROTOCOL_UNREACHABLE   ENCODE_ERROR (102)
#define EFI_PORT_UNREACHABLE       ENCODE_ERROR (103)
#define EFI_CONNECTION_FIN         ENCODE_ERROR (104)
#define EFI_CONNECTION_RESET       ENCODE_ERROR (105)
#define EFI_CONNECTION_REFUSED     ENCODE_ERROR (106)

#define EFI_WARN_UNKNOWN_GLYPH     ENCODE_WARNING (1)
#define EFI_WARN_DELETE_FAILURE    ENCODE_WARNING (2)
#define EFI_WARN_WRITE_FAILURE     ENCODE_WARNING (3)
#define EFI_WARN_BUFFER_TOO_SMALL  ENCODE_WARNING (4)
#define EFI_WARN_STALE_DATA        ENCODE_WARNING (5)
#define EFI_WARN_FILE_SYSTEM       ENCODE_WARNING (6)
#define EFI_WARN_RESET_REQUIRED    ENCODE_WARNING (7)

#define EFI_ERROR(Status)  (((INTN)(EFI_STATUS)(Status)) < 0)

#define EFI_PAGE_SIZE   0x1000
#define EFI_PAGE_MASK   0xFFF
#define EFI_PAGE_SHIFT  12
#define EFI_SIZE_TO_PAGES(Size)  (((Size) >> EFI_PAGE_SHIFT) + (((Size) & EFI_PAGE_MASK) ? 1 : 0))
#define EFI_PAGES_TO_SIZE(Pages) ((Pages) << EFI_PAGE_SHIFT)

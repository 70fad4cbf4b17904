// Driver health protocol (UEFI specification 11.10): health of a driver's controllers, repair.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>

inline EFI_GUID gEfiDriverHealthProtocolGuid = { 0x2A534210, 0x9280, 0x41D8, { 0xAE, 0x79, 0xCA, 0xDA, 0x01, 0xA2, 0xB1, 0x27 } };

typedef enum {
  EfiDriverHealthStatusHealthy,
  EfiDriverHealthStatusRepairRequired,
  EfiDriverHealthStatusConfigurationRequired,
  EfiDriverHealthStatusFailed,
  EfiDriverHealthStatusReconnectRequired,
  EfiDriverHealthStatusRebootRequired
} EFI_DRIVER_HEALTH_STATUS;

// A message list ends with an entry whose HiiHandle is NULL.
typedef struct {
  EFI_HII_HANDLE  HiiHandle;
  EFI_STRING_ID   StringId;
  UINT64          MessageCode;
} EFI_DRIVER_HEALTH_HII_MESSAGE;

typedef EFI_STATUS (EFIAPI *EFI_DRIVER_HEALTH_REPAIR_NOTIFY) (UINTN Value, UINTN Limit);

struct EFI_DRIVER_HEALTH_PROTOCOL;

// MessageList and FormHiiHandle are optional; *MessageList is new pool memory.
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_HEALTH_GET_HEALTH_STATUS) (EFI_DRIVER_HEALTH_PROTOCOL *This,
                                                                  EFI_HANDLE ControllerHandle,
                                                                  EFI_HANDLE ChildHandle,
                                                                  EFI_DRIVER_HEALTH_STATUS *HealthStatus,
                                                                  EFI_DRIVER_HEALTH_HII_MESSAGE **MessageList,
                                                                  EFI_HII_HANDLE *FormHiiHandle);
typedef EFI_STATUS (EFIAPI *EFI_DRIVER_HEALTH_REPAIR) (EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE ControllerHandle,
                                                       EFI_HANDLE ChildHandle,
                                                       EFI_DRIVER_HEALTH_REPAIR_NOTIFY RepairNotify);

struct EFI_DRIVER_HEALTH_PROTOCOL {
  EFI_DRIVER_HEALTH_GET_HEALTH_STATUS  GetHealthStatus;
  EFI_DRIVER_HEALTH_REPAIR             Repair;
};

// Multi-instance device paths: instances are separated by end-of-instance nodes (0x7F/0x01).
#include <hii/UefiUtilityLib.h>

#include <support/DebugLib.h>
#include <support/DevicePathLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

EFI_DEVICE_PATH_PROTOCOL *
GetNextDevicePathInstance (EFI_DEVICE_PATH_PROTOCOL **DevicePath, UINTN *Size)
{
  ASSERT_RETURN (Size != NULL, NULL);
  *Size = 0;
  if (DevicePath == NULL || *DevicePath == NULL) {
    return NULL;
  }
  if (!ValidateDevicePath (*DevicePath)) {
    // Moved to the end: a caller walking until the pointer is NULL stops.
    *DevicePath = NULL;
    return NULL;
  }

  // The instance's nodes up to its end node, whichever kind that is.
  const UINT8 *Start = reinterpret_cast<const UINT8 *> (*DevicePath);
  const UINT8 *Node  = Start;
  while (!IsDevicePathEndType (Node)) {
    Node += DevicePathNodeLength (Node);
  }
  UINTN NodesSize    = (UINTN)(Node - Start);
  UINTN InstanceSize = NodesSize + END_DEVICE_PATH_LENGTH;

  // The copy ends in an end-of-entire-path node; the input is left as it is.
  UINT8 *Copy = static_cast<UINT8 *> (AllocatePool (InstanceSize));
  if (Copy == NULL) {
    return NULL;
  }
  CopyMem (Copy, Start, NodesSize);
  SetDevicePathEndNode (Copy + NodesSize);

  *DevicePath = DevicePathSubType (Node) == END_ENTIRE_DEVICE_PATH_SUBTYPE
                  ? NULL
                  : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (const_cast<UINT8 *> (Node) + END_DEVICE_PATH_LENGTH);
  *Size = InstanceSize;
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Copy);
}

EFI_DEVICE_PATH_PROTOCOL *
AppendDevicePathInstance (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const EFI_DEVICE_PATH_PROTOCOL *Instance)
{
  if (DevicePath == NULL) {
    return DuplicateDevicePath (Instance);
  }
  if (Instance == NULL) {
    return NULL;
  }
  UINTN FirstSize    = GetDevicePathSize (DevicePath);
  UINTN InstanceSize = GetDevicePathSize (Instance);
  UINTN TotalSize    = 0;
  if (FirstSize == 0 || InstanceSize == 0 || !SafeUintnAdd (FirstSize, InstanceSize, &TotalSize)) {
    return NULL;
  }
  UINT8 *Path = static_cast<UINT8 *> (AllocatePool (TotalSize));
  if (Path == NULL) {
    return NULL;
  }
  CopyMem (Path, DevicePath, FirstSize);
  // The first path's end-of-entire node becomes the end of its last instance.
  Path[FirstSize - END_DEVICE_PATH_LENGTH + 1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  CopyMem (Path + FirstSize, Instance, InstanceSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Path);
}

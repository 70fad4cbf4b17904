// Node accessors, validation, size, copy, append and the node builders.
#include <support/DevicePathLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

static const UINT8 *
NodeBytes (const VOID *Node)
{
  return static_cast<const UINT8 *> (Node);
}

UINT8
DevicePathType (const VOID *Node)
{
  ASSERT (Node != NULL);
  return NodeBytes (Node)[0];
}

UINT8
DevicePathSubType (const VOID *Node)
{
  ASSERT (Node != NULL);
  return NodeBytes (Node)[1];
}

UINTN
DevicePathNodeLength (const VOID *Node)
{
  ASSERT (Node != NULL);
  return ReadUnaligned16 (NodeBytes (Node) + 2);
}

EFI_DEVICE_PATH_PROTOCOL *
NextDevicePathNode (const VOID *Node)
{
  ASSERT (Node != NULL);
  return (EFI_DEVICE_PATH_PROTOCOL *)(NodeBytes (Node) + DevicePathNodeLength (Node));
}

BOOLEAN
IsDevicePathEndType (const VOID *Node)
{
  ASSERT (Node != NULL);
  return DevicePathType (Node) == END_DEVICE_PATH_TYPE;
}

BOOLEAN
IsDevicePathEnd (const VOID *Node)
{
  ASSERT (Node != NULL);
  return IsDevicePathEndType (Node) && DevicePathSubType (Node) == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

VOID
SetDevicePathEndNode (VOID *Node)
{
  ASSERT (Node != NULL);
  CopyMem (Node, &gEndEntireDevicePath, sizeof (gEndEntireDevicePath));
}

UINT16
SetDevicePathNodeLength (VOID *Node, UINTN Length)
{
  ASSERT (Node != NULL);
  ASSERT ((Length >= sizeof (EFI_DEVICE_PATH_PROTOCOL)) && (Length < 0x00010000));
  return WriteUnaligned16 (static_cast<UINT8 *> (Node) + 2, (UINT16)Length);
}

// The walk of validation. BufferSize bounds every read (MAX_UINTN: no bound). Returns the size
// including the end node, or 0 when the path is invalid.
static UINTN
DevicePathWalk (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize)
{
  if (DevicePath == NULL) {
    return 0;
  }
  const UINT8 *Node = NodeBytes (DevicePath);
  UINTN        Size = 0;
  for (;;) {
    // The header itself must lie within the buffer.
    if (BufferSize - Size < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    UINTN Length = DevicePathNodeLength (Node);
    if (IsDevicePathEnd (Node)) {
      if (Length != END_DEVICE_PATH_LENGTH) {
        return 0;
      }
      return Size + END_DEVICE_PATH_LENGTH;
    }
    if (Length < sizeof (EFI_DEVICE_PATH_PROTOCOL) || Length > BufferSize - Size) {
      return 0;
    }
    UINTN NewSize;
    if (!SafeUintnAdd (Size, Length, &NewSize) || NewSize > MAX_UINTN - END_DEVICE_PATH_LENGTH) {
      return 0;
    }
    if (DevicePathType (Node) == MEDIA_DEVICE_PATH && DevicePathSubType (Node) == MEDIA_FILEPATH_DP) {
      // The name must end in a UCS-2 NUL: the last two bytes of the node.
      if (Node[Length - 1] != 0 || Node[Length - 2] != 0) {
        return 0;
      }
    }
    Size  = NewSize;
    Node += Length;
  }
}

BOOLEAN
ValidateDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  return DevicePathWalk (DevicePath, MAX_UINTN) != 0;
}

BOOLEAN
ValidateDevicePathBounded (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize)
{
  return DevicePathWalk (DevicePath, BufferSize) != 0;
}

UINTN
GetDevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  return DevicePathWalk (DevicePath, MAX_UINTN);
}

UINTN
GetDevicePathSizeBounded (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize)
{
  return DevicePathWalk (DevicePath, BufferSize);
}

EFI_DEVICE_PATH_PROTOCOL *
DuplicateDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  UINTN Size = GetDevicePathSize (DevicePath);
  if (Size == 0) {
    return NULL;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *> (AllocateCopyPool (Size, DevicePath));
}

EFI_DEVICE_PATH_PROTOCOL *
DuplicateDevicePathBounded (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN BufferSize)
{
  UINTN Size = GetDevicePathSizeBounded (DevicePath, BufferSize);
  if (Size == 0) {
    return NULL;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *> (AllocateCopyPool (Size, DevicePath));
}

EFI_DEVICE_PATH_PROTOCOL *
AppendDevicePath (const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second)
{
  if (First == NULL && Second == NULL) {
    return DuplicateDevicePath (&gEndEntireDevicePath);
  }
  if (First == NULL) {
    return DuplicateDevicePath (Second);
  }
  if (Second == NULL) {
    return DuplicateDevicePath (First);
  }
  UINTN FirstSize  = GetDevicePathSize (First);
  UINTN SecondSize = GetDevicePathSize (Second);
  if (FirstSize == 0 || SecondSize == 0) {
    return NULL;
  }
  UINTN Size;
  if (!SafeUintnAdd (FirstSize, SecondSize - END_DEVICE_PATH_LENGTH, &Size)) {
    return NULL;
  }
  UINT8 *Path = static_cast<UINT8 *> (AllocatePool (Size));
  if (Path == NULL) {
    return NULL;
  }
  CopyMem (Path, First, FirstSize);
  // Second goes over First's end node.
  CopyMem (Path + FirstSize - END_DEVICE_PATH_LENGTH, Second, SecondSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Path);
}

EFI_DEVICE_PATH_PROTOCOL *
AppendDevicePathNode (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const EFI_DEVICE_PATH_PROTOCOL *Node)
{
  if (Node == NULL) {
    return DuplicateDevicePath (DevicePath != NULL ? DevicePath : &gEndEntireDevicePath);
  }
  UINTN NodeLength = DevicePathNodeLength (Node);
  if (NodeLength < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
    // The temporary path would be invalid.
    return NULL;
  }
  UINT8 *Temporary = static_cast<UINT8 *> (AllocatePool (NodeLength + END_DEVICE_PATH_LENGTH));
  if (Temporary == NULL) {
    return NULL;
  }
  CopyMem (Temporary, Node, NodeLength);
  SetDevicePathEndNode (Temporary + NodeLength);
  EFI_DEVICE_PATH_PROTOCOL *Path =
    AppendDevicePath (DevicePath, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (Temporary));
  FreePool (Temporary);
  return Path;
}

EFI_DEVICE_PATH_PROTOCOL *
CreateDeviceNode (UINT8 NodeType, UINT8 NodeSubType, UINT16 NodeLength)
{
  if (NodeLength < sizeof (EFI_DEVICE_PATH_PROTOCOL)) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Node = static_cast<EFI_DEVICE_PATH_PROTOCOL *> (AllocateZeroPool (NodeLength));
  if (Node == NULL) {
    return NULL;
  }
  Node->Type    = NodeType;
  Node->SubType = NodeSubType;
  SetDevicePathNodeLength (Node, NodeLength);
  return Node;
}

EFI_DEVICE_PATH_PROTOCOL *
BuildFileDevicePath (EFI_HANDLE Device, const CHAR16 *FileName)
{
  ASSERT (FileName != NULL);
  // A name too long for the 16-bit node length is refused, never wrapped.
  constexpr UINTN MaxCharacters = (kMaxDevicePathNodeLength - SIZE_OF_FILEPATH_DEVICE_PATH) / sizeof (CHAR16);
  UINTN           NameLength    = StrnLenS (FileName, MaxCharacters);
  if (NameLength >= MaxCharacters) {
    return NULL;
  }
  UINTN NameSize = (NameLength + 1) * sizeof (CHAR16);
  UINTN  NodeLength = SIZE_OF_FILEPATH_DEVICE_PATH + NameSize;
  UINT8 *FilePath   = static_cast<UINT8 *> (AllocatePool (NodeLength + END_DEVICE_PATH_LENGTH));
  if (FilePath == NULL) {
    return NULL;
  }
  FilePath[0] = MEDIA_DEVICE_PATH;
  FilePath[1] = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength (FilePath, NodeLength);
  CopyMem (FilePath + SIZE_OF_FILEPATH_DEVICE_PATH, FileName, NameSize);
  SetDevicePathEndNode (FilePath + NodeLength);

  EFI_DEVICE_PATH_PROTOCOL *DevicePath = (Device != NULL) ? GetHandleDevicePath (Device) : NULL;
  EFI_DEVICE_PATH_PROTOCOL *Path = AppendDevicePath (DevicePath, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *> (FilePath));
  FreePool (FilePath);
  return Path;
}

EFI_DEVICE_PATH_PROTOCOL *
GetHandleDevicePath (EFI_HANDLE Handle)
{
  VOID *Interface = NULL;
  if (Handle == NULL || EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDevicePathProtocolGuid, &Interface))) {
    return NULL;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *> (Interface);
}

CHAR16 *
DevicePathStrDuplicate (const CHAR16 *String)
{
  ASSERT (String != NULL);
  return static_cast<CHAR16 *> (AllocateCopyPool (StrSize (String), String));
}

// The device-path protocols of hostfw. Conversions, size, copy, append and node creation are the
// firmware library's own routines; the instance members, which that library leaves to others,
// are here.
#include "DevicePathProtocols.h"

#include "devices/Devices.h"
#include "devices/drivers/PlatformDrivers.h"

#include <support/DevicePathLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include <cstring>

namespace hostfw {

namespace {

// Set only after a complete install; null before that and after a failed one.
EFI_HANDLE mDevicePathHandle = nullptr;

// ---- To text -----------------------------------------------------------------------------------

CHAR16 *EFIAPI
ConvertDeviceNodeToText (const EFI_DEVICE_PATH_PROTOCOL *DeviceNode, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts)
{
  // The returned text is allocated by the library and belongs to the caller, as do the paths and
  // nodes that the other wrappers return.
  return DevicePathNodeToText (DeviceNode, DisplayOnly, AllowShortcuts);
}

CHAR16 *EFIAPI
ConvertDevicePathToText (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts)
{
  return DevicePathToText (DevicePath, DisplayOnly, AllowShortcuts);
}

// ---- From text ---------------------------------------------------------------------------------

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
ConvertTextToDeviceNode (const CHAR16 *TextDeviceNode)
{
  return DevicePathNodeFromText (TextDeviceNode);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
ConvertTextToDevicePath (const CHAR16 *TextDevicePath)
{
  return DevicePathFromText (TextDevicePath);
}

// ---- Utilities ---------------------------------------------------------------------------------

UINTN EFIAPI
UtilitiesGetDevicePathSize (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  // The size includes the end node. NULL or an invalid path gives 0, which the instance append
  // below relies on.
  return GetDevicePathSize (DevicePath);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
UtilitiesDuplicateDevicePath (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  return DuplicateDevicePath (DevicePath);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
UtilitiesAppendDevicePath (const EFI_DEVICE_PATH_PROTOCOL *Src1, const EFI_DEVICE_PATH_PROTOCOL *Src2)
{
  // Src1's end node is dropped here, so the nodes join into one longer instance. The instance
  // append below keeps it as a separator instead.
  return AppendDevicePath (Src1, Src2);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
UtilitiesAppendDeviceNode (const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const EFI_DEVICE_PATH_PROTOCOL *DeviceNode)
{
  // DeviceNode is a single node without an end node; the library ends the new path itself.
  return AppendDevicePathNode (DevicePath, DeviceNode);
}

// Pool memory, because callers of the protocol release returned paths with FreePool. The bytes are
// not initialized, so the caller here must fill all of Size.
EFI_DEVICE_PATH_PROTOCOL *
NewPath (UINTN Size)
{
  VOID *Buffer = nullptr;
  if (EFI_ERROR (BootServices ()->AllocatePool (EfiBootServicesData, Size, &Buffer))) {
    return nullptr;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *> (Buffer);
}

// DevicePath's instances followed by Instance: DevicePath's end node becomes an end-of-instance
// node. A NULL DevicePath gives a copy of Instance; a NULL or invalid Instance, or an invalid
// DevicePath, gives NULL.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI
UtilitiesAppendDevicePathInstance (const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                   const EFI_DEVICE_PATH_PROTOCOL *DevicePathInstance)
{
  if (DevicePath == nullptr) {
    return DuplicateDevicePath (DevicePathInstance);
  }
  UINTN FirstSize  = GetDevicePathSize (DevicePath);
  UINTN SecondSize = GetDevicePathSize (DevicePathInstance);
  // A valid path has at least its 4-byte end node, so 0 can only mean a refused one. This check
  // also keeps the subtraction from FirstSize below from wrapping.
  if (FirstSize == 0 || SecondSize == 0) {
    return nullptr;
  }
  // Both end nodes are kept, the first as separator and the second as terminator, so the sizes
  // simply add up: 14 bytes (10 of nodes, 4 of end) and 10 bytes (6 and 4) give 24.
  EFI_DEVICE_PATH_PROTOCOL *Path = NewPath (FirstSize + SecondSize);
  if (Path == nullptr) {
    return nullptr;
  }
  UINT8 *Bytes = reinterpret_cast<UINT8 *> (Path);
  std::memcpy (Bytes, DevicePath, FirstSize);
  // The subtype is the second byte of the end node. With FirstSize 14 the node starts at 10 and
  // byte 11 changes. Type and length are the same for both kinds of end node, so they stay, and
  // the edit touches only the copy.
  Bytes[FirstSize - END_DEVICE_PATH_LENGTH + 1] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  std::memcpy (Bytes + FirstSize, DevicePathInstance, SecondSize);
  return Path;
}

// A copy of the instance at *DevicePathInstance, ended by an end-of-entire-path node, with its
// size; *DevicePathInstance moves to the next instance, or to NULL after the last one. The input
// is only read.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI
UtilitiesGetNextDevicePathInstance (EFI_DEVICE_PATH_PROTOCOL **DevicePathInstance, UINTN *DevicePathInstanceSize)
{
  // Refused before anything is written. Past this point the size is zeroed first, so each later
  // NULL return comes with a size of 0.
  if (DevicePathInstanceSize == nullptr) {
    return nullptr;
  }
  *DevicePathInstanceSize = 0;
  // Validation must come before the walk: the loop below trusts each node's length and has no
  // bound of its own.
  if (DevicePathInstance == nullptr || *DevicePathInstance == nullptr || !ValidateDevicePath (*DevicePathInstance)) {
    return nullptr;
  }
  const UINT8 *Start = reinterpret_cast<const UINT8 *> (*DevicePathInstance);
  // A byte pointer, so that adding a node's length steps by bytes and not by whole headers.
  const UINT8 *Node  = Start;
  // Stops at either kind of end node, of an instance or of the entire path.
  while (!IsDevicePathEndType (Node)) {
    Node += DevicePathNodeLength (Node);
  }
  // Counts the nodes without their end node. For the 24-byte path above, the first call finds 10
  // bytes, reports 14 and moves on to offset 14; the second finds 6, reports 10 and sets the
  // pointer to NULL. An empty instance finds 0 and yields a lone end node of 4 bytes.
  UINTN InstanceBytes = (UINTN)(Node - Start);
  EFI_DEVICE_PATH_PROTOCOL *Copy = NewPath (InstanceBytes + END_DEVICE_PATH_LENGTH);
  // The caller's pointer has not moved yet, so after a failed allocation the same instance can be
  // asked for again.
  if (Copy == nullptr) {
    return nullptr;
  }
  std::memcpy (Copy, Start, InstanceBytes);
  // Written fresh and not copied, since the source node may be an end-of-instance one, and the
  // copy must stand as a path by itself.
  SetDevicePathEndNode (reinterpret_cast<UINT8 *> (Copy) + InstanceBytes);
  *DevicePathInstanceSize = InstanceBytes + END_DEVICE_PATH_LENGTH;
  *DevicePathInstance     = IsDevicePathEnd (Node) ? nullptr : NextDevicePathNode (Node);
  return Copy;
}

BOOLEAN EFIAPI
UtilitiesIsDevicePathMultiInstance (const EFI_DEVICE_PATH_PROTOCOL *DevicePath)
{
  // An invalid path counts as not multi-instance; the loop below can then rely on reaching an
  // end-of-entire-path node.
  if (DevicePath == nullptr || !ValidateDevicePath (DevicePath)) {
    return FALSE;
  }
  for (const UINT8 *Node = reinterpret_cast<const UINT8 *> (DevicePath); !IsDevicePathEnd (Node);
       Node += DevicePathNodeLength (Node)) {
    // The loop condition has already ruled out the end of the entire path, so an end-type node
    // here closes an instance that another follows. In the 24-byte example this is the node at
    // offset 10.
    if (IsDevicePathEndType (Node)) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI
UtilitiesCreateDeviceNode (UINT8 NodeType, UINT8 NodeSubType, UINT16 NodeLength)
{
  // NodeLength counts the 4-byte node header too, not just the data after it.
  return CreateDeviceNode (NodeType, NodeSubType, NodeLength);
}

constexpr EFI_DEVICE_PATH_TO_TEXT_PROTOCOL mToText = {
  .ConvertDeviceNodeToText = ConvertDeviceNodeToText,
  .ConvertDevicePathToText = ConvertDevicePathToText,
};

constexpr EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL mFromText = {
  .ConvertTextToDeviceNode = ConvertTextToDeviceNode,
  .ConvertTextToDevicePath = ConvertTextToDevicePath,
};

constexpr EFI_DEVICE_PATH_UTILITIES_PROTOCOL mUtilities = {
  .GetDevicePathSize         = UtilitiesGetDevicePathSize,
  .DuplicateDevicePath       = UtilitiesDuplicateDevicePath,
  .AppendDevicePath          = UtilitiesAppendDevicePath,
  .AppendDeviceNode          = UtilitiesAppendDeviceNode,
  .AppendDevicePathInstance  = UtilitiesAppendDevicePathInstance,
  .GetNextDevicePathInstance = UtilitiesGetNextDevicePathInstance,
  .IsDevicePathMultiInstance = UtilitiesIsDevicePathMultiInstance,
  .CreateDeviceNode          = UtilitiesCreateDeviceNode,
};

}  // namespace

// The tables are compile-time constants, so this pointer and the two below are valid before the
// install and do not depend on its success.
const EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *
DevicePathToTextProtocol ()
{
  return &mToText;
}

const EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *
DevicePathFromTextProtocol ()
{
  return &mFromText;
}

const EFI_DEVICE_PATH_UTILITIES_PROTOCOL *
DevicePathUtilitiesProtocol ()
{
  return &mUtilities;
}

EFI_HANDLE
DevicePathProtocolsHandle ()
{
  return mDevicePathHandle;
}

void
DevicePathProtocolsInstall ()
{
  // Cleared ahead of the early returns, so a failed repeat install does not keep showing an old
  // handle.
  mDevicePathHandle           = nullptr;
  EFI_BOOT_SERVICES *Services = BootServices ();
  if (Services == nullptr) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  // One call puts the three protocols on one new handle, or none of them: when one fails, the
  // service removes those already added. The final nullptr ends the argument list. The casts only
  // satisfy the untyped interface pointers; the tables are constants, and nothing may write
  // through them.
  EFI_STATUS Status = Services->InstallMultipleProtocolInterfaces (
    &Handle, &gEfiDevicePathToTextProtocolGuid, const_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *> (&mToText),
    &gEfiDevicePathFromTextProtocolGuid, const_cast<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *> (&mFromText),
    &gEfiDevicePathUtilitiesProtocolGuid, const_cast<EFI_DEVICE_PATH_UTILITIES_PROTOCOL *> (&mUtilities), nullptr);
  if (EFI_ERROR (Status)) {
    DebugLog ("devicepath: installing the protocols failed (0x%llx)", (unsigned long long)Status);
    return;
  }
  mDevicePathHandle = Handle;
  // The driver is given the handle with the to-text GUID alone, although the description names all
  // three protocols.
  PlatformDriverManage (gDevicePathDriver, Handle, &gEfiDevicePathToTextProtocolGuid,
                        "Device path to text, from text and utilities");
}

const PLATFORM_DRIVER gDevicePathDriver = ServiceDriver ("DevicePathProtocols", u"Device Path Protocols Driver");

HOSTFW_DEVICE (mDevicePath) = DEVICE {
  .Name = "devicepath", .Order = DEVICE_ORDER_DEVICE_PATH, .Install = DevicePathProtocolsInstall, .Drivers = { &gDevicePathDriver } };

}  // namespace hostfw

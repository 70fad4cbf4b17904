// Private to support/devicepath: what the converters share.
#pragma once

#include <support/DevicePathLib.h>

#include <support/base/BaseLib.h>

// Bytes of zeros behind every node copy a converter works on: a string field that lacks its NUL
// ends there instead of running past the node.
constexpr UINTN kDevicePathNodeGuard = 4;

inline UINT8  DevicePathField8 (const UINT8 *Node, UINTN Offset) { return Node[Offset]; }
inline UINT16 DevicePathField16 (const UINT8 *Node, UINTN Offset) { return ReadUnaligned16 (Node + Offset); }
inline UINT32 DevicePathField32 (const UINT8 *Node, UINTN Offset) { return ReadUnaligned32 (Node + Offset); }
inline UINT64 DevicePathField64 (const UINT8 *Node, UINTN Offset) { return ReadUnaligned64 (Node + Offset); }

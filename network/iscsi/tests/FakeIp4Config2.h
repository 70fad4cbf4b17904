// An IPv4 Config2 protocol that keeps only its policy and records each policy written (kept in
// its own file: the IP4 and TCP4 headers do not mix).
#pragma once

#include <Uefi.h>

#include <vector>

namespace iscsitest {

// Installs the fake on Controller with Policy (0 static, 1 DHCP).
void Ip4Config2Install (EFI_HANDLE Controller, UINT32 Policy);
UINT32 Ip4Config2Policy ();
// Every policy SetData wrote, in order.
const std::vector<UINT32> &Ip4Config2Writes ();

}  // namespace iscsitest

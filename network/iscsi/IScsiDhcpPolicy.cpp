// The interface's IPv4 policy around the driver's own DHCPv4 exchange (kept apart: the IP4
// headers and the TCP4 header of the driver's records do not mix).
#include <Uefi.h>

#include <Protocol/Ip4Config2.h>
#include <support/DebugLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Sets a DHCP policy to static so that the IPv4 driver's own DHCP does not run beside the
// driver's; *Restore tells IScsiRestoreIp4Policy to put it back afterwards.
EFI_STATUS
IScsiSuspendIp4Policy (EFI_HANDLE Controller, BOOLEAN *Restore)
{
  *Restore = FALSE;
  EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2 = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Controller, &gEfiIp4Config2ProtocolGuid, (VOID **)&Ip4Config2)) ||
      Ip4Config2 == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_IP4_CONFIG2_POLICY Policy = Ip4Config2PolicyStatic;
  UINTN                  Size   = sizeof (Policy);
  EFI_STATUS Status = Ip4Config2->GetData (Ip4Config2, Ip4Config2DataTypePolicy, &Size, &Policy);
  if (EFI_ERROR (Status) || Policy == Ip4Config2PolicyStatic) {
    return Status;
  }
  EFI_IP4_CONFIG2_POLICY Static = Ip4Config2PolicyStatic;
  Status = Ip4Config2->SetData (Ip4Config2, Ip4Config2DataTypePolicy, sizeof (Static), &Static);
  if (!EFI_ERROR (Status)) {
    *Restore = TRUE;
  }
  return Status;
}

VOID
IScsiRestoreIp4Policy (EFI_HANDLE Controller)
{
  EFI_IP4_CONFIG2_PROTOCOL *Ip4Config2 = nullptr;
  if (EFI_ERROR (gBS->HandleProtocol (Controller, &gEfiIp4Config2ProtocolGuid, (VOID **)&Ip4Config2)) ||
      Ip4Config2 == nullptr) {
    return;
  }
  EFI_IP4_CONFIG2_POLICY Dhcp   = Ip4Config2PolicyDhcp;
  EFI_STATUS             Status = Ip4Config2->SetData (Ip4Config2, Ip4Config2DataTypePolicy, sizeof (Dhcp), &Dhcp);
  if (EFI_ERROR (Status)) {
    DebugPrintMessage (DEBUG_ERROR, "iSCSI: the interface's DHCP policy not restored: %r\n", Status);
  }
}

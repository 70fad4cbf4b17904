// Random datagrams through the DHCPv6 reply check and option walk and the DNS reply parser:
// the first byte picks the parser and the query type, the rest is the datagram.
#include "platform/net6/Dhcp6Message.h"
#include "platform/net6/Dns6Message.h"

#include <support/base/UefiBootServicesTableLib.h>

#include <cstdint>
#include <cstring>
#include <memory>

const CHAR8 *const gEfiCallerBaseName = "Net6MessageFuzz";

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  if (Size < 1) {
    return 0;
  }
  const UINT8 Selector = Data[0];
  Data += 1;
  Size -= 1;
  // Exactly the datagram's bytes, so that a read past them is a sanitizer report.
  std::unique_ptr<UINT8[]> Message (new UINT8[Size == 0 ? 1 : Size]);
  memcpy (Message.get (), Data, Size);

  if ((Selector & 1) == 0) {
    UINT8 Duid[DHCP6_DUID_LL_SIZE];
    const UINT8 Mac[6] = { 0x52, 0x54, 0x00, 0x12, 0x34, 0x56 };
    Dhcp6MakeDuidLl (Mac, Duid);
    UINT16 Code = 0;
    Dhcp6CheckReply (Message.get (), Size, 0xA1B2C3, (Selector & 2) != 0 ? Duid : nullptr, sizeof (Duid), &Code);
    if (Size >= DHCP6_HEADER_SIZE) {
      UINT32       Count = 0;
      const UINT8 *Table[8];
      Dhcp6ListOptions (Message.get () + 4, Size - 4, &Count, nullptr);
      Count = 8;
      if (Dhcp6ListOptions (Message.get () + 4, Size - 4, &Count, Table) == EFI_SUCCESS) {
        for (UINT32 Index = 0; Index < Count; Index++) {
          if (Table[Index] < Message.get () + 4 || Table[Index] + 4 > Message.get () + Size) {
            __builtin_trap ();
          }
        }
      }
    }
    return 0;
  }
  UINT8 Name[DNS_MAX_NAME];
  UINTN NameLength = 0;
  Dns6EncodeName ("host.lan", Name, &NameLength);
  Dns6Answer Answer = {};
  const EFI_STATUS Status = Dns6ParseReply (Message.get (), Size, 0x4D2F, Name, NameLength,
                                            (Selector & 2) != 0 ? DNS_TYPE_A : DNS_TYPE_AAAA, &Answer);
  if ((Status == EFI_SUCCESS && (Answer.Count == 0 || Answer.Count > DNS_MAX_ADDRESSES)) ||
      (Status != EFI_SUCCESS && Answer.Count != 0)) {
    __builtin_trap ();
  }
  return 0;
}

// IPv4 options (RFC 791 3.1) and the address routines the driver shares.
#include "Ip4Impl.h"

#include <support/base/BaseMemoryLib.h>

namespace {
constexpr UINT8 IP4_OPTION_EOP = 0;
constexpr UINT8 IP4_OPTION_NOP = 1;
constexpr UINT8 IP4_OPTION_RR  = 7;
constexpr UINT8 IP4_OPTION_LSRR = 0x83;
constexpr UINT8 IP4_OPTION_SSRR = 0x89;
constexpr UINT8 IP4_OPTION_COPY_MASK = 0x80;
}   // namespace

BOOLEAN
Ip4OptionsValid (const UINT8 *Options, UINT32 Length, BOOLEAN Received)
{
  UINT32 Cur = 0;
  while (Cur < Length) {
    UINT8 Type = Options[Cur];
    if (Type == IP4_OPTION_NOP) {
      Cur++;
      continue;
    }
    if (Type == IP4_OPTION_EOP) {
      return TRUE;
    }
    // Every other option has a length byte; one cut off at the end is invalid.
    if (Length - Cur < 2) {
      return FALSE;
    }
    UINT32 Len = Options[Cur + 1];
    if (Type == IP4_OPTION_RR || Type == IP4_OPTION_LSRR || Type == IP4_OPTION_SSRR) {
      if (Length - Cur < 3) {
        return FALSE;
      }
      UINT32 Point = Options[Cur + 2];
      if (Length - Cur < Len || Len < 3 || (Len - 3) % 4 != 0 || Point > Len + 1 || Point % 4 != 0) {
        return FALSE;
      }
      if (Type != IP4_OPTION_RR) {
        if ((Received && Point != Len + 1) || (!Received && Point != 4)) {
          return FALSE;
        }
      }
    } else if (Length - Cur < Len || Len < 2) {
      return FALSE;
    }
    Cur += Len;
  }
  return TRUE;
}

EFI_STATUS
Ip4CopyOptions (const UINT8 *Options, UINT32 Length, BOOLEAN FirstFragment, UINT8 *Buffer, UINT32 *BufferLength)
{
  UINT8  Copy[IP4_MAX_HEADLEN];
  UINT32 Copied = 0;
  UINT32 Cur    = 0;
  while (Cur < Length && Copied < sizeof (Copy)) {
    UINT8 Type = Options[Cur];
    if (Type == IP4_OPTION_NOP) {
      Copy[Copied++] = IP4_OPTION_NOP;
      Cur++;
      continue;
    }
    if (Type == IP4_OPTION_EOP || Length - Cur < 2) {
      break;
    }
    UINT32 Len = Options[Cur + 1];
    if (Len < 2 || Length - Cur < Len) {
      break;
    }
    if (FirstFragment || (Type & IP4_OPTION_COPY_MASK) != 0) {
      if (Copied + Len > sizeof (Copy)) {
        break;
      }
      CopyMem (Copy + Copied, Options + Cur, Len);
      Copied += Len;
    }
    Cur += Len;
  }
  if (Copied == 0) {
    *BufferLength = 0;
    return EFI_SUCCESS;
  }
  UINT32 Padded = Copied;
  if (Padded % 4 != 0) {
    Copy[Padded++] = IP4_OPTION_EOP;
    while (Padded % 4 != 0) {
      Copy[Padded++] = 0;
    }
  }
  if (Buffer != nullptr && *BufferLength >= Padded) {
    CopyMem (Buffer, Copy, Padded);
    *BufferLength = Padded;
    return EFI_SUCCESS;
  }
  *BufferLength = Padded;
  return EFI_BUFFER_TOO_SMALL;
}

BOOLEAN
Ip4IsValidStation (UINT32 Address, UINT32 Netmask)
{
  if (Netmask == 0) {
    return Address == 0;
  }
  if (NetMaskToPrefixLength (Netmask) == 33) {
    return FALSE;
  }
  if (NetIp4AddressClass (Address) > IP4_ADDR_CLASSC) {
    return FALSE;
  }
  return NetIp4IsHostAddress (Address, Netmask);
}

IP4_HEAD *
Ip4HeaderToHost (IP4_HEAD *Header)
{
  Header->TotalLen = Ip4Ntohs (Header->TotalLen);
  Header->Id       = Ip4Ntohs (Header->Id);
  Header->Fragment = Ip4Ntohs (Header->Fragment);
  Header->Src      = Ip4Ntohl (Header->Src);
  Header->Dst      = Ip4Ntohl (Header->Dst);
  return Header;
}

EFI_STATUS
Ip4MulticastMac (EFI_MANAGED_NETWORK_PROTOCOL *Mnp, UINT32 Group, EFI_MAC_ADDRESS *Mac)
{
  EFI_IP_ADDRESS Address = {};
  WriteUnaligned32 (Address.v4.Addr, Group);
  return Mnp->McastIpToMac (Mnp, FALSE, &Address, Mac);
}

Ip4Interface *
Ip4FindSubnetInterface (Ip4Service *Service, UINT32 Address)
{
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Service->Interfaces) {
    Ip4Interface *If = BASE_CR (Entry, Ip4Interface, Link);
    if (If->Configured && ((Address ^ If->Address) & If->SubnetMask) == 0) {
      return If;
    }
  }
  return nullptr;
}

Ip4Interface *
Ip4FindAddressInterface (Ip4Service *Service, UINT32 Address)
{
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Service->Interfaces) {
    Ip4Interface *If = BASE_CR (Entry, Ip4Interface, Link);
    if (If->Configured && If->Address == Address) {
      return If;
    }
  }
  return nullptr;
}

INTN
Ip4ClassifyOnInterface (UINT32 Destination, Ip4Interface *Interface)
{
  if (Destination == Interface->Address) {
    return IP4_LOCAL_HOST;
  }
  if (Destination == Interface->BroadcastAddress) {
    return IP4_NET_BROADCAST;
  }
  return 0;
}

INTN
Ip4ServiceCastType (Ip4Service *Service, UINT32 Dst, UINT32 Src)
{
  INTN Type = Service->MnpConfig.EnablePromiscuousReceive ? (INTN)IP4_PROMISCUOUS : 0;
  LIST_ENTRY *Entry;
  IP4_LIST_FOR_EACH (Entry, &Service->Interfaces) {
    Ip4Interface *If = BASE_CR (Entry, Ip4Interface, Link);
    if (!If->Configured || Ip4ClassifyOnInterface (Src, If) >= IP4_LOCAL_BROADCAST) {
      continue;
    }
    INTN Class = Ip4ClassifyOnInterface (Dst, If);
    if (Class > Type) {
      return Class;
    }
  }
  if (Dst == IP4_ALLONE_ADDRESS) {
    Ip4Interface *If = Ip4FindSubnetInterface (Service, Src);
    if (If != nullptr && Ip4ClassifyOnInterface (Src, If) < IP4_LOCAL_BROADCAST) {
      return IP4_LOCAL_BROADCAST;
    }
  } else if (Ip4IsMulticast (Dst) && Ip4FindIgmpGroup (Service, Dst) != nullptr) {
    return IP4_MULTICAST;
  }
  return Type;
}

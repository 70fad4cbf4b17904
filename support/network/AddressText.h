// Address text parsers for both character widths: IPv4 dotted decimal and the RFC 4291 text form
// of IPv6 (a "::" for a run of zero groups, a dotted IPv4 tail). The whole text must be the
// address.
#pragma once

#include <Uefi.h>

namespace netaddr {

template <typename CharT>
constexpr INTN HexValue (CharT Char) {
  if ((Char >= '0') && (Char <= '9')) {
    return Char - '0';
  }
  if ((Char >= 'a') && (Char <= 'f')) {
    return Char - 'a' + 10;
  }
  if ((Char >= 'A') && (Char <= 'F')) {
    return Char - 'A' + 10;
  }
  return -1;
}

// Parses a dotted quad at Text; *End is where it stopped. Each part is 1-3 decimal digits, 0-255.
template <typename CharT>
BOOLEAN ParseIp4 (const CharT *Text, UINT8 Address[4], const CharT **End) {
  for (UINTN Part = 0; Part < 4; Part++) {
    if (Part > 0) {
      if (*Text != '.') {
        return FALSE;
      }
      Text++;
    }
    UINTN Value  = 0;
    UINTN Digits = 0;
    while ((*Text >= '0') && (*Text <= '9')) {
      Value = Value * 10 + (UINTN)(*Text - '0');
      Digits++;
      Text++;
      if ((Digits > 3) || (Value > 255)) {
        return FALSE;
      }
    }
    if (Digits == 0) {
      return FALSE;
    }
    Address[Part] = (UINT8)Value;
  }
  *End = Text;
  return TRUE;
}

template <typename CharT>
EFI_STATUS StrToIp4 (const CharT *String, EFI_IPv4_ADDRESS *Ip4Address) {
  if ((String == NULL) || (Ip4Address == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8        Address[4];
  const CharT *End = NULL;
  if (!ParseIp4 (String, Address, &End) || (*End != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < 4; Index++) {
    Ip4Address->Addr[Index] = Address[Index];
  }
  return EFI_SUCCESS;
}

template <typename CharT>
EFI_STATUS StrToIp6 (const CharT *String, EFI_IPv6_ADDRESS *Ip6Address) {
  if ((String == NULL) || (Ip6Address == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16       Groups[8] = {};
  UINTN        Count     = 0;
  INTN         Gap       = -1;   // group index where "::" stands
  const CharT *Text      = String;
  if ((Text[0] == ':') && (Text[1] == ':')) {
    Gap   = 0;
    Text += 2;
  } else if (Text[0] == ':') {
    return EFI_INVALID_PARAMETER;
  }
  while (*Text != 0) {
    if (Count == 8) {
      return EFI_INVALID_PARAMETER;
    }
    // A dotted IPv4 tail takes the last two groups.
    const CharT *Probe = Text;
    while (HexValue (*Probe) >= 0) {
      Probe++;
    }
    if (*Probe == '.') {
      UINT8        Ip4[4];
      const CharT *End = NULL;
      if ((Count > 6) || !ParseIp4 (Text, Ip4, &End) || (*End != 0)) {
        return EFI_INVALID_PARAMETER;
      }
      Groups[Count++] = (UINT16)((Ip4[0] << 8) | Ip4[1]);
      Groups[Count++] = (UINT16)((Ip4[2] << 8) | Ip4[3]);
      Text            = End;
      break;
    }
    UINTN Value  = 0;
    UINTN Digits = 0;
    while (HexValue (*Text) >= 0) {
      Value = (Value << 4) | (UINTN)HexValue (*Text);
      Text++;
      if (++Digits > 4) {
        return EFI_INVALID_PARAMETER;
      }
    }
    if (Digits == 0) {
      return EFI_INVALID_PARAMETER;
    }
    Groups[Count++] = (UINT16)Value;
    if (*Text == 0) {
      break;
    }
    if (*Text != ':') {
      return EFI_INVALID_PARAMETER;
    }
    Text++;
    if (*Text == ':') {
      if (Gap >= 0) {
        return EFI_INVALID_PARAMETER;   // a second "::"
      }
      Gap = (INTN)Count;
      Text++;
    } else if (*Text == 0) {
      return EFI_INVALID_PARAMETER;     // a trailing single colon
    }
  }
  if ((Gap < 0) ? (Count != 8) : (Count > 7)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT16 Full[8] = {};
  if (Gap < 0) {
    for (UINTN Index = 0; Index < 8; Index++) {
      Full[Index] = Groups[Index];
    }
  } else {
    UINTN Tail = Count - (UINTN)Gap;
    for (UINTN Index = 0; Index < (UINTN)Gap; Index++) {
      Full[Index] = Groups[Index];
    }
    for (UINTN Index = 0; Index < Tail; Index++) {
      Full[8 - Tail + Index] = Groups[(UINTN)Gap + Index];
    }
  }
  for (UINTN Index = 0; Index < 8; Index++) {
    Ip6Address->Addr[2 * Index]     = (UINT8)(Full[Index] >> 8);
    Ip6Address->Addr[2 * Index + 1] = (UINT8)Full[Index];
  }
  return EFI_SUCCESS;
}

}  // namespace netaddr

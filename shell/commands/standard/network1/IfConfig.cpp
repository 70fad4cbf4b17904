// ifconfig: lists, renews or sets the IPv4 configuration of the interfaces through the IPv4
// configuration protocol on each IPv4 service handle.
#include "shell/commands/standard/network1/Network1Commands.h"

#include <Protocol/Ip4.h>
#include <Protocol/Ip4Config2.h>
#include <shell/lib/ShellLib.h>
#include <support/DebugLib.h>
#include <support/NetworkLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// ParseIfConfig picks one of these from the option given. They start at 1, so the 0 of a freshly
// zeroed IfConfigPrivate is none of them.
enum IfConfigOpCode : UINT32 {
  IfConfigOpList  = 1,
  IfConfigOpSet   = 2,
  IfConfigOpClear = 3,   // renew: static, then DHCP
};

// One word of the -s value. The node owns Arg, and FreeArgs frees both.
struct IfConfigArg {
  IfConfigArg *Next;
  CHAR16      *Arg;
};

// One interface as ReadInterface found it. IfInfo is a pool buffer owned by the record, while
// IfCfg belongs to the driver and is not freed. DnsAddr is the first element of an array that can
// run past the end of the struct, so a copy by sizeof would lose addresses.
struct IfConfigInterface {
  LIST_ENTRY                      Link;
  EFI_HANDLE                      NicHandle;
  EFI_IP4_CONFIG2_INTERFACE_INFO *IfInfo;
  EFI_IP4_CONFIG2_PROTOCOL       *IfCfg;
  UINT32                          Policy;
  UINT32                          DnsCnt;
  EFI_IPv4_ADDRESS                DnsAddr[1];   // DnsCnt entries
};

// The state of one run. It owns what it points to: IfList holds the records, IfName the interface
// asked for, or NULL for all, and VarArg the words after the name with -s. FreePrivate releases
// the lot.
struct IfConfigPrivate {
  LIST_ENTRY     IfList;
  UINT32         OpCode;
  CHAR16        *IfName;
  IfConfigArg   *VarArg;
};

enum IfConfigKeywordKind : UINT32 {
  IfConfigKeywordStatic,
  IfConfigKeywordDhcp,
  IfConfigKeywordDns,
};

// FlagId marks the keyword itself, to catch it a second time; ConflictMask marks a group of which
// only one keyword may be used.
struct IfConfigSetKeyword {
  const CHAR16       *Name;
  UINT32              FlagId;
  UINT32              ConflictMask;
  IfConfigKeywordKind Kind;
};

// static and dhcp share mask 0x1, so after one the other is a conflict. dns has 0x4 and goes with
// either. The entry with a NULL name ends the table.
constexpr IfConfigSetKeyword mIfConfigSetKeywords[] = {
  { u"static", 0x1, 0x1, IfConfigKeywordStatic },
  { u"dhcp", 0x2, 0x1, IfConfigKeywordDhcp },
  { u"dns", 0x8, 0x4, IfConfigKeywordDns },
  { NULL, 0, 0, IfConfigKeywordStatic },
};

// -c is listed so that ParseIfConfig can answer it with a message of its own instead of the parser
// refusing it as unknown.
constexpr ShellOptionItem mIfConfigOptions[] = {
  { u"-b", ShellOptionFlag },  { u"-l", ShellOptionValue },      { u"-r", ShellOptionValue },
  { u"-c", ShellOptionValue }, { u"-s", ShellOptionMultiValue }, { NULL, ShellOptionFlag },
};

constexpr UINT64 kAddressWait = 50000000;   // 5 s in 100 ns units

template <typename... Args>
VOID
Print (EFI_STRING_ID Id, Args... Arguments)
{
  ShellLibPrintHii (-1, -1, NULL, Id, network1::HiiHandle (), Arguments...);
}

VOID
PrintIp (const EFI_IPv4_ADDRESS &Address)
{
  Print (network1::kStrIfIpBody, (int)Address.Addr[0], (int)Address.Addr[1], (int)Address.Addr[2],
         (int)Address.Addr[3]);
}

// Puts the first byte on top so that masks and shifts work on plain numbers: 10, 0, 0, 1 gives
// 0x0A000001.
UINT32
HostOrder (const EFI_IPv4_ADDRESS &Address)
{
  return ((UINT32)Address.Addr[0] << 24) | ((UINT32)Address.Addr[1] << 16) | ((UINT32)Address.Addr[2] << 8) |
         Address.Addr[3];
}

// The prefix length of a contiguous mask, or -1.
INTN
MaskLength (UINT32 Mask)
{
  // Counts the leading ones, then rebuilds a mask of that length and compares. 0xFFFFFF00 gives
  // 24. 0xFF00FF00 stops at 8, is compared with 0xFF000000 and gives -1.
  INTN Length = 0;
  while (Length < 32 && (Mask & (0x80000000u >> Length)) != 0) {
    Length += 1;
  }
  const UINT32 Contiguous = Length == 0 ? 0 : (UINT32)(0xFFFFFFFFull << (32 - Length));
  return Mask == Contiguous ? Length : -1;
}

// Checks the gateway's host part against the mask; the station address plays no part. With mask
// 0xFFFFFF00 the host part must be 1 to 254: 0 is the network and 255 the broadcast address.
BOOLEAN
GatewayIsValid (const EFI_IPv4_ADDRESS &MaskAddress, const EFI_IPv4_ADDRESS &GatewayAddress)
{
  const UINT32 Mask    = HostOrder (MaskAddress);
  const UINT32 Gateway = HostOrder (GatewayAddress);
  if (Mask == 0 || Mask == 0xFFFFFFFF) {
    return TRUE;
  }
  if (Gateway == 0 || Gateway == 0xFFFFFFFF) {
    return FALSE;
  }
  const INTN Length = MaskLength (Mask);
  // A 31-bit prefix leaves one host bit, whose values 0 and 1 are both usable, and the test below
  // would reject each of them.
  if (Length < 0 || Length > 30) {
    return TRUE;
  }
  const UINT32 Host = Gateway & ~Mask;
  return Host != 0 && Host != ~Mask;
}

// The interface name of Info as a NUL-terminated comparison against Name.
BOOLEAN
NameMatches (const EFI_IP4_CONFIG2_INTERFACE_INFO *Info, const CHAR16 *Name)
{
  // The driver's name may fill the whole array without a NUL, so StrCmp could run past it. Name is
  // read no further than its own NUL, because a difference or a match ends the loop there.
  for (UINTN Index = 0; Index < EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE; Index++) {
    if (Info->Name[Index] != Name[Index]) {
      return FALSE;
    }
    if (Name[Index] == 0) {
      return TRUE;
    }
  }
  return Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE] == 0;
}

// ASCII letters compared without case.
BOOLEAN
EqualsIgnoringCase (const CHAR16 *Text, const CHAR16 *Word)
{
  auto Lower = [] (CHAR16 C) { return (C >= u'A' && C <= u'Z') ? (CHAR16)(C - u'A' + u'a') : C; };
  for (; *Text != 0 && *Word != 0; Text++, Word++) {
    if (Lower (*Text) != Lower (*Word)) {
      return FALSE;
    }
  }
  return *Text == *Word;
}

VOID
FreeArgs (IfConfigArg *Arg)
{
  while (Arg != NULL) {
    IfConfigArg *Next = Arg->Next;
    FreePool (Arg->Arg);
    FreePool (Arg);
    Arg = Next;
  }
}

// Splits Text at every blank into a list (consecutive blanks give empty pieces); NULL when
// memory is short.
IfConfigArg *
SplitArgs (const CHAR16 *Text)
{
  IfConfigArg  *Head = NULL;
  // Tail points at the link to fill next, first Head and then the Next of the last piece, so the
  // first piece needs no special case and the order is kept.
  IfConfigArg **Tail = &Head;
  const CHAR16 *Start = Text;
  for (;;) {
    const CHAR16 *End = Start;
    while (*End != 0 && *End != u' ') {
      End++;
    }
    IfConfigArg *Piece = static_cast<IfConfigArg *> (AllocateZeroPool (sizeof (IfConfigArg)));
    CHAR16 *Copy = static_cast<CHAR16 *> (AllocateZeroPool ((UINTN)(End - Start + 1) * sizeof (CHAR16)));
    if (Piece == NULL || Copy == NULL) {
      FreePool (Piece);
      FreePool (Copy);
      FreeArgs (Head);
      return NULL;
    }
    CopyMem (Copy, Start, (UINTN)(End - Start) * sizeof (CHAR16));
    Piece->Arg = Copy;
    *Tail      = Piece;
    Tail       = &Piece->Next;
    if (*End == 0) {
      return Head;
    }
    // Steps over one blank. "eth0 dhcp" gives two pieces; a blank at the end gives a last empty
    // one, since the loop runs once more on the NUL.
    Start = End + 1;
  }
}

VOID
FreePrivate (IfConfigPrivate *Private)
{
  while (!IsListEmpty (&Private->IfList)) {
    IfConfigInterface *If = BASE_CR (GetFirstNode (&Private->IfList), IfConfigInterface, Link);
    RemoveEntryList (&If->Link);
    FreePool (If->IfInfo);
    FreePool (If);
  }
  FreePool (Private->IfName);
  FreeArgs (Private->VarArg);
  FreePool (Private);
}

// One interface record for Handle; EFI_NOT_FOUND when its name is not IfName (when given).
EFI_STATUS
ReadInterface (EFI_HANDLE Handle, const CHAR16 *IfName, IfConfigInterface **Record)
{
  EFI_IP4_CONFIG2_PROTOCOL *Config = NULL;
  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiIp4Config2ProtocolGuid, (VOID **)&Config))) {
    return EFI_DEVICE_ERROR;
  }
  UINTN      Size   = 0;
  // Asked first with no buffer: EFI_BUFFER_TOO_SMALL is the wanted answer and puts the needed
  // number of bytes into Size. That number is not fixed, so sizeof the struct serves only as the
  // lower bound.
  EFI_STATUS Status = Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof (EFI_IP4_CONFIG2_INTERFACE_INFO)) {
    return EFI_DEVICE_ERROR;
  }
  auto *Info = static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO *> (AllocateZeroPool (Size));
  if (Info == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD FreeInfo ([Info] { FreePool (Info); });
  if (EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeInterfaceInfo, &Size, Info))) {
    return EFI_DEVICE_ERROR;
  }
  if (IfName != NULL && !NameMatches (Info, IfName)) {
    // Means another interface, and CollectInterfaces goes on to the next handle; the other errors
    // end its search.
    return EFI_NOT_FOUND;
  }

  UINTN DnsSize = 0;
  Status        = Config->GetData (Config, Ip4Config2DataTypeDnsServer, &DnsSize, NULL);
  // An interface without DNS servers may have no such data, which is no failure: DnsCnt becomes 0.
  if (Status == EFI_NOT_FOUND) {
    DnsSize = 0;
  } else if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_DEVICE_ERROR;
  }
  // Two servers of 4 bytes give DnsSize 8 and DnsCount 2. The struct already has room for one
  // address, so adding DnsCount more is one above the need.
  const UINTN DnsCount = DnsSize / sizeof (EFI_IPv4_ADDRESS);
  auto       *If       = static_cast<IfConfigInterface *> (
    AllocateZeroPool (sizeof (IfConfigInterface) + DnsCount * sizeof (EFI_IPv4_ADDRESS)));
  if (If == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  SCOPE_GUARD FreeRecord ([If] { FreePool (If); });
  if (DnsCount != 0) {
    DnsSize = DnsCount * sizeof (EFI_IPv4_ADDRESS);
    if (EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypeDnsServer, &DnsSize, If->DnsAddr))) {
      return EFI_DEVICE_ERROR;
    }
  }
  UINTN PolicySize = sizeof (If->Policy);
  if (EFI_ERROR (Config->GetData (Config, Ip4Config2DataTypePolicy, &PolicySize, &If->Policy))) {
    return EFI_DEVICE_ERROR;
  }
  If->NicHandle = Handle;
  If->IfCfg     = Config;
  If->DnsCnt    = (UINT32)DnsCount;
  If->IfInfo    = Info;
  // Both guards are dismissed only after the last step that can fail; the record now owns Info,
  // and the caller owns the record.
  FreeInfo.Dismiss ();
  FreeRecord.Dismiss ();
  *Record = If;
  return EFI_SUCCESS;
}

SHELL_STATUS
CollectInterfaces (IfConfigPrivate *Private)
{
  EFI_HANDLE *Handles = NULL;
  UINTN       Count   = 0;
  // Fails also when no handle carries the protocol, so a machine without IPv4 ends here with
  // SHELL_NOT_FOUND.
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiIp4ServiceBindingProtocolGuid, NULL, &Count, &Handles))) {
    return SHELL_NOT_FOUND;
  }
  SCOPE_GUARD FreeHandles ([Handles] { FreePool (Handles); });
  for (UINTN Index = 0; Index < Count; Index++) {
    IfConfigInterface *If     = NULL;
    EFI_STATUS         Status = ReadInterface (Handles[Index], Private->IfName, &If);
    if (Status == EFI_NOT_FOUND) {
      continue;
    }
    if (EFI_ERROR (Status)) {
      return SHELL_NOT_FOUND;
    }
    InsertTailList (&Private->IfList, &If->Link);
    // A name selects at most one interface, the first that matches. If none does, the list stays
    // empty with SHELL_SUCCESS, and the operation that follows reports the invalid interface.
    if (Private->IfName != NULL) {
      break;
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS
ShowInterfaces (IfConfigPrivate *Private)
{
  if (IsListEmpty (&Private->IfList)) {
    Print (network1::kStrIfInvalidInterface);
  }
  for (LIST_ENTRY *Entry = GetFirstNode (&Private->IfList); !IsNull (&Private->IfList, Entry);
       Entry             = GetNextNode (&Private->IfList, Entry)) {
    const IfConfigInterface              *If   = BASE_CR (Entry, IfConfigInterface, Link);
    const EFI_IP4_CONFIG2_INTERFACE_INFO *Info = If->IfInfo;
    // One element more than the driver's name, all zero, so a name that fills its array still ends
    // with a NUL.
    CHAR16 Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE + 1] = {};
    CopyMem (Name, Info->Name, sizeof (Info->Name));

    Print (network1::kStrIfBreak);
    Print (network1::kStrIfName, static_cast<const CHAR16 *> (Name));

    EFI_STATUS    MediaState = EFI_SUCCESS;
    const CHAR16 *Media      = u"Media present";
    if (EFI_ERROR (NetLibGetMediaState (If->NicHandle, &MediaState))) {
      Media = u"Media state unknown";
    } else if (MediaState != EFI_SUCCESS) {
      Media = u"Media disconnected";
    }
    Print (network1::kStrIfMediaState, Media);
    Print (If->Policy == Ip4Config2PolicyDhcp ? network1::kStrIfPolicyDhcp : network1::kStrIfPolicyStatic);

    Print (network1::kStrIfMacHead);
    UINT32 MacSize = Info->HwAddressSize;
    ASSERT (MacSize <= 32);
    // ASSERT can be compiled out, so the size the driver gave is also cut to the array that the
    // loop reads.
    if (MacSize > sizeof (Info->HwAddress.Addr)) {
      MacSize = sizeof (Info->HwAddress.Addr);
    }
    for (UINT32 Index = 0; Index < MacSize; Index++) {
      Print (network1::kStrIfMacBody, (int)Info->HwAddress.Addr[Index]);
      if (Index + 1 < MacSize) {
        Print (network1::kStrIfColon);
      }
    }
    Print (network1::kStrIfNewline);

    Print (network1::kStrIfIpHead);
    PrintIp (Info->StationAddress);
    Print (network1::kStrIfMaskHead);
    PrintIp (Info->SubnetMask);

    EFI_IPv4_ADDRESS Gateway = {};
    // The default route has subnet and mask 0. The last such entry wins, and with none the gateway
    // is shown as zeros.
    for (UINT32 Index = 0; Index < Info->RouteTableSize && Info->RouteTable != NULL; Index++) {
      const EFI_IP4_ROUTE_TABLE &Route = Info->RouteTable[Index];
      if (HostOrder (Route.SubnetAddress) == 0 && HostOrder (Route.SubnetMask) == 0) {
        Gateway = Route.GatewayAddress;
      }
    }
    Print (network1::kStrIfGatewayHead);
    PrintIp (Gateway);

    const UINT32 Routes = Info->RouteTable == NULL ? 0 : Info->RouteTableSize;
    Print (network1::kStrIfRoutesSize, (int)Info->RouteTableSize);
    for (UINT32 Index = 0; Index < Routes; Index++) {
      const EFI_IP4_ROUTE_TABLE &Route = Info->RouteTable[Index];
      Print (network1::kStrIfRoutesEntry, (int)Index);
      const struct {
        const CHAR16           *Label;
        const EFI_IPv4_ADDRESS *Address;
      } Rows[] = { { u"Subnet ", &Route.SubnetAddress }, { u"Netmask", &Route.SubnetMask },
                   { u"Gateway", &Route.GatewayAddress } };
      for (const auto &Row : Rows) {
        Print (network1::kStrIfShowIpAddr, Row.Label, (int)Row.Address->Addr[0], (int)Row.Address->Addr[1],
               (int)Row.Address->Addr[2], (int)Row.Address->Addr[3]);
      }
    }

    Print (network1::kStrIfDnsHead);
    for (UINT32 Index = 0; Index < If->DnsCnt; Index++) {
      const EFI_IPv4_ADDRESS &Dns = If->DnsAddr[Index];
      Print (network1::kStrIfDnsAddrBody, (int)Dns.Addr[0], (int)Dns.Addr[1], (int)Dns.Addr[2], (int)Dns.Addr[3]);
      Print (network1::kStrIfNewline);
    }
  }
  Print (network1::kStrIfBreak);
  return SHELL_SUCCESS;
}

EFI_STATUS
SetPolicy (EFI_IP4_CONFIG2_PROTOCOL *Config, EFI_IP4_CONFIG2_POLICY Value)
{
  UINT32 Policy = Value;
  return Config->SetData (Config, Ip4Config2DataTypePolicy, sizeof (Policy), &Policy);
}

SHELL_STATUS
RenewInterfaces (IfConfigPrivate *Private)
{
  if (IsListEmpty (&Private->IfList)) {
    Print (network1::kStrIfInvalidInterface);
    return SHELL_INVALID_PARAMETER;
  }
  for (LIST_ENTRY *Entry = GetFirstNode (&Private->IfList); !IsNull (&Private->IfList, Entry);
       Entry             = GetNextNode (&Private->IfList, Entry)) {
    IfConfigInterface *If = BASE_CR (Entry, IfConfigInterface, Link);
    EFI_STATUS         Status = EFI_SUCCESS;
    // A named interface goes through static first, so that setting DHCP is a change of policy even
    // when it was DHCP before. The first failure ends the whole run, and interfaces handled before
    // it keep their new policy.
    if (Private->IfName != NULL && NameMatches (If->IfInfo, Private->IfName)) {
      Status = SetPolicy (If->IfCfg, Ip4Config2PolicyStatic);
    }
    if (!EFI_ERROR (Status)) {
      Status = SetPolicy (If->IfCfg, Ip4Config2PolicyDhcp);
    }
    if (EFI_ERROR (Status)) {
      Print (network1::kStrAccessDenied, u"ifconfig");
      return SHELL_ACCESS_DENIED;
    }
  }
  return SHELL_SUCCESS;
}

// Runs at TPL_NOTIFY and can interrupt the loop in SetManualAddress, so the flag is volatile and
// is read anew at each test.
VOID EFIAPI
SetFlagNotify (EFI_EVENT, VOID *Context)
{
  *static_cast<volatile BOOLEAN *> (Context) = TRUE;
}

// Sets the manual address and waits up to 5 seconds for the driver to apply it.
EFI_STATUS
SetManualAddress (EFI_IP4_CONFIG2_PROTOCOL *Config, const EFI_IP4_CONFIG2_MANUAL_ADDRESS &Address, EFI_EVENT Timer,
                  EFI_EVENT Applied, volatile BOOLEAN *IsApplied)
{
  *IsApplied        = FALSE;
  // Registered before SetData, since a driver that finishes quickly could otherwise signal before
  // anyone listens.
  EFI_STATUS Status = Config->RegisterDataNotify (Config, Ip4Config2DataTypeManualAddress, Applied);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_IP4_CONFIG2_MANUAL_ADDRESS Data = Address;
  Status = Config->SetData (Config, Ip4Config2DataTypeManualAddress, sizeof (Data), &Data);
  // EFI_NOT_READY means the driver has taken the address and is still working on it. Any other
  // status is final and skips the wait.
  if (Status == EFI_NOT_READY) {
    gBS->SetTimer (Timer, TimerRelative, kAddressWait);
    Status = EFI_TIMEOUT;
    while (!*IsApplied && gBS->CheckEvent (Timer) == EFI_NOT_READY) {
      // The wait lets timers run (and a virtual clock move on).
      gBS->Stall (1000);
    }
    // The flag decides, not the reason the loop ended, so an answer that arrives together with the
    // timeout counts as success.
    if (*IsApplied) {
      Status = EFI_SUCCESS;
    }
    gBS->SetTimer (Timer, TimerCancel, 0);
  }
  Config->UnregisterDataNotify (Config, Ip4Config2DataTypeManualAddress, Applied);
  return Status;
}

// Applies the keywords of VarArg to the first (only) selected interface.
SHELL_STATUS
SetInterface (IfConfigPrivate *Private)
{
  if (IsListEmpty (&Private->IfList)) {
    Print (network1::kStrIfInvalidInterface);
    return SHELL_INVALID_PARAMETER;
  }
  IfConfigInterface        *If     = BASE_CR (GetFirstNode (&Private->IfList), IfConfigInterface, Link);
  EFI_IP4_CONFIG2_PROTOCOL *Config = If->IfCfg;

  volatile BOOLEAN IsApplied = FALSE;
  EFI_EVENT        Timer     = NULL;
  EFI_EVENT        Applied   = NULL;
  // Captured by reference because the events do not exist yet. If the second CreateEvent fails,
  // the first event is still closed.
  SCOPE_GUARD      CloseEvents ([&Timer, &Applied] {
    if (Timer != NULL) {
      gBS->CloseEvent (Timer);
    }
    if (Applied != NULL) {
      gBS->CloseEvent (Applied);
    }
  });
  // The timer has no notify function and is polled; Applied is signalled by the driver and sets
  // the flag through SetFlagNotify.
  if (EFI_ERROR (gBS->CreateEvent (EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Timer)) ||
      EFI_ERROR (gBS->CreateEvent (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, SetFlagNotify, (VOID *)&IsApplied, &Applied))) {
    Print (network1::kStrAccessDenied, u"ifconfig");
    return SHELL_ACCESS_DENIED;
  }

  UINT32 FlagsSeen     = 0;
  UINT32 ConflictsSeen = 0;
  for (IfConfigArg *Arg = Private->VarArg; Arg != NULL; Arg = Arg->Next) {
    const IfConfigSetKeyword *Keyword = NULL;
    for (const IfConfigSetKeyword &Row : mIfConfigSetKeywords) {
      if (Row.Name != NULL && StrCmp (Row.Name, Arg->Arg) == 0) {
        Keyword = &Row;
        break;
      }
    }
    if (Keyword == NULL) {
      if (EqualsIgnoringCase (Arg->Arg, u"PERMANENT")) {
        Print (network1::kStrIfUnsupported, u"PERMANENT");
        return SHELL_SUCCESS;
      }
      Print (network1::kStrIfUnknown, static_cast<const CHAR16 *> (Arg->Arg));
      continue;
    }
    if ((FlagsSeen & Keyword->FlagId) != 0) {
      Print (network1::kStrIfDuplicate, static_cast<const CHAR16 *> (Arg->Arg));
      continue;
    }
    // After "static" with its addresses, "dhcp" finds bit 0x1 set and is passed over with a
    // message; the policy set first stands.
    if ((ConflictsSeen & Keyword->ConflictMask) != 0) {
      Print (network1::kStrIfConflict, static_cast<const CHAR16 *> (Arg->Arg));
      continue;
    }
    FlagsSeen |= Keyword->FlagId;
    ConflictsSeen |= Keyword->ConflictMask;

    switch (Keyword->Kind) {
      case IfConfigKeywordDhcp:
        if (EFI_ERROR (SetPolicy (Config, Ip4Config2PolicyDhcp))) {
          Print (network1::kStrAccessDenied, u"ifconfig");
          return SHELL_ACCESS_DENIED;
        }
        break;

      case IfConfigKeywordStatic: {
        EFI_IPv4_ADDRESS Addresses[3] = {};
        IfConfigArg     *Texts[3]     = {};
        // Moves the outer loop's Arg along, so that after the third word the loop goes on with the
        // next keyword. The three words are address, mask and gateway, in this order.
        for (UINTN Index = 0; Index < 3; Index++) {
          Arg = Arg->Next;
          if (Arg == NULL) {
            Print (network1::kStrIfLackCommand);
            return SHELL_INVALID_PARAMETER;
          }
          Texts[Index] = Arg;
        }
        // All three are parsed, and the gateway checked, before the first SetData of this keyword,
        // so a bad word here changes no setting.
        for (UINTN Index = 0; Index < 3; Index++) {
          if (EFI_ERROR (NetLibStrToIp4 (Texts[Index]->Arg, &Addresses[Index]))) {
            Print (network1::kStrIfInvalidIp, static_cast<const CHAR16 *> (Texts[Index]->Arg));
            return SHELL_INVALID_PARAMETER;
          }
        }
        if (!GatewayIsValid (Addresses[1], Addresses[2])) {
          Print (network1::kStrIfInvalidGateway, static_cast<const CHAR16 *> (Texts[2]->Arg));
          return SHELL_INVALID_PARAMETER;
        }
        // The protocol takes a manual address only under the static policy, so the policy is set
        // first. A failure after this point leaves the interface static.
        if (EFI_ERROR (SetPolicy (Config, Ip4Config2PolicyStatic))) {
          Print (network1::kStrAccessDenied, u"ifconfig");
          return SHELL_ACCESS_DENIED;
        }
        const EFI_IP4_CONFIG2_MANUAL_ADDRESS Manual = { Addresses[0], Addresses[1] };
        if (EFI_ERROR (SetManualAddress (Config, Manual, Timer, Applied, &IsApplied))) {
          Print (network1::kStrIfSetAddrFailed);
          return SHELL_ACCESS_DENIED;
        }
        if (EFI_ERROR (Config->SetData (Config, Ip4Config2DataTypeGateway, sizeof (Addresses[2]), &Addresses[2]))) {
          Print (network1::kStrIfSetAddrFailed);
          return SHELL_ACCESS_DENIED;
        }
        break;
      }

      case IfConfigKeywordDns: {
        UINTN Count = 0;
        // dns takes all the words that remain, so it has to be the last keyword: in "dns A dhcp"
        // the word dhcp is read as an address and not as a keyword.
        for (IfConfigArg *Rest = Arg->Next; Rest != NULL; Rest = Rest->Next) {
          Count++;
        }
        EFI_IPv4_ADDRESS *Servers = NULL;
        if (Count != 0) {
          Servers = static_cast<EFI_IPv4_ADDRESS *> (AllocateZeroPool (Count * sizeof (EFI_IPv4_ADDRESS)));
          if (Servers == NULL) {
            Print (network1::kStrOutMem, u"ifconfig");
            return SHELL_OUT_OF_RESOURCES;
          }
        }
        SCOPE_GUARD FreeServers ([Servers] { FreePool (Servers); });
        UINTN       Index = 0;
        for (IfConfigArg *Rest = Arg->Next; Rest != NULL; Rest = Rest->Next, Index++) {
          if (EFI_ERROR (NetLibStrToIp4 (Rest->Arg, &Servers[Index]))) {
            Print (network1::kStrIfInvalidIp, static_cast<const CHAR16 *> (Rest->Arg));
            return SHELL_INVALID_PARAMETER;
          }
        }
        // The new list goes in one call, after each address has been parsed. With no words after
        // dns the size is 0 and Servers is NULL.
        if (EFI_ERROR (Config->SetData (Config, Ip4Config2DataTypeDnsServer, Count * sizeof (EFI_IPv4_ADDRESS),
                                        Servers))) {
          Print (network1::kStrAccessDenied, u"ifconfig");
          return SHELL_ACCESS_DENIED;
        }
        return SHELL_SUCCESS;
      }
    }
  }
  return SHELL_SUCCESS;
}

// Reads the command line into Private; SHELL_SUCCESS with Private filled, else the result to end with.
SHELL_STATUS
ParseIfConfig (const ShellOptionPackage *Package, IfConfigPrivate *Private)
{
  if (ShellLibGetOptionFlag (Package, u"-c")) {
    Print (network1::kStrIfUnsupported, u"-c");
    return SHELL_INVALID_PARAMETER;
  }
  const BOOLEAN List  = ShellLibGetOptionFlag (Package, u"-l");
  const BOOLEAN Renew = ShellLibGetOptionFlag (Package, u"-r");
  const BOOLEAN Set   = ShellLibGetOptionFlag (Package, u"-s");
  if (!List && !Renew && !Set) {
    Print (network1::kStrIfLackOption);
    return SHELL_INVALID_PARAMETER;
  }
  if ((List ? 1 : 0) + (Renew ? 1 : 0) + (Set ? 1 : 0) > 1) {
    Print (network1::kStrParamCon, u"ifconfig");
    return SHELL_INVALID_PARAMETER;
  }

  if (List || Renew) {
    Private->OpCode     = List ? IfConfigOpList : IfConfigOpClear;
    const CHAR16 *Value = ShellLibGetOptionValue (Package, List ? u"-l" : u"-r");
    // The value is optional; without it IfName stays NULL and no interface is filtered out. It is
    // copied because FreePrivate frees IfName, while Value belongs to the package.
    if (Value != NULL) {
      Private->IfName = static_cast<CHAR16 *> (AllocateCopyPool (StrSize (Value), Value));
      if (Private->IfName == NULL) {
        Print (network1::kStrOutMem, u"ifconfig");
        return SHELL_OUT_OF_RESOURCES;
      }
    }
    return SHELL_SUCCESS;
  }

  const CHAR16 *Value = ShellLibGetOptionValue (Package, u"-s");
  if (Value == NULL) {
    Print (network1::kStrIfLackInterface);
    return SHELL_INVALID_PARAMETER;
  }
  IfConfigArg *Args = Value[0] == 0 ? NULL : SplitArgs (Value);
  if (Args == NULL) {
    Print (network1::kStrOutMem, u"ifconfig");
    return SHELL_OUT_OF_RESOURCES;
  }
  Private->OpCode = IfConfigOpSet;
  // The first word is the interface. Its string moves to IfName and the following nodes to VarArg,
  // so only the node itself is freed; FreeArgs here would free text still in use.
  Private->IfName = Args->Arg;
  Private->VarArg = Args->Next;
  FreePool (Args);
  // A value that starts with a blank gives an empty name, and a lone name has nothing to set.
  if (Private->IfName[0] == 0 || Private->VarArg == NULL) {
    Print (network1::kStrIfLackCommand);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

}   // namespace

SHELL_STATUS EFIAPI
ShellCommandRunIfconfig (EFI_HANDLE, EFI_SYSTEM_TABLE *)
{
  ShellOptionPackage *Package = NULL;
  CHAR16             *Problem = NULL;
  EFI_STATUS          Status  = ShellLibParseCommandLine (mIfConfigOptions, &Package, &Problem, TRUE);
  if (EFI_ERROR (Status)) {
    if (Problem != NULL) {
      Print (network1::kStrParamInv, u"ifconfig", static_cast<const CHAR16 *> (Problem));
      FreePool (Problem);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });

  IfConfigPrivate *Private = static_cast<IfConfigPrivate *> (AllocateZeroPool (sizeof (IfConfigPrivate)));
  if (Private == NULL) {
    return SHELL_OUT_OF_RESOURCES;
  }
  // Has to come before the guard, since FreePrivate walks IfList and a zeroed list head is not an
  // empty list.
  InitializeListHead (&Private->IfList);
  SCOPE_GUARD Free ([Private] { FreePrivate (Private); });

  SHELL_STATUS Result = ParseIfConfig (Package, Private);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  Result = CollectInterfaces (Private);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  // ParseIfConfig has set one of the three codes, so default stands for IfConfigOpSet.
  switch (Private->OpCode) {
    case IfConfigOpList:
      return ShowInterfaces (Private);
    case IfConfigOpClear:
      return RenewInterfaces (Private);
    default:
      return SetInterface (Private);
  }
}

// DHCP discovery shared by both versions: the root path, address texts, the DHCPv4 exchange with
// its offer callback, and the tests that tell the binding whether a NIC needs DHCP or DNS.
#include "IScsiConfigNvData.h"

#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

// Finds an attempt's target and initiator settings through DHCPv4 and holds the text parsers used
// for them. IScsiRunDhcp4 waits for media, suspends the interface's own DHCP policy, and runs the
// exchange on a working copy of the attempt. While offers arrive, IScsiDhcp4Callback passes each
// root path to IScsiParseRootPath, which fills that copy; addresses, DNS servers and the server id
// are read from the final reply. The attempt itself is overwritten at the very end, so a failed
// exchange leaves it as it was. The two NIC tests at the end read stored attempts and start no
// exchange.
constexpr UINT64 kMediaWait          = 20ULL * 10000000;   // 100 ns units
constexpr UINT8  kDhcp4TagSubnetMask = 1;
constexpr UINT8  kDhcp4TagRouter     = 3;
constexpr UINT8  kDhcp4TagDns        = 6;
constexpr UINT8  kDhcp4TagRootPath   = 17;
constexpr UINT8  kDhcp4TagServerId   = 54;
constexpr UINT8  kDhcp4TagParaList   = 55;
constexpr CHAR8  kRootPathPrefix[]   = "iscsi:";
// Server, a field that is empty or "6", port, LUN and target name, in that order.
// "iscsi:host::3260::iqn.x" gives "host", "", "3260", "" and "iqn.x".
constexpr UINTN  kRootPathFields     = 5;

// The IP mode an attempt's addresses are read in.
UINT8
AttemptIpMode (const IScsiAttemptConfig *Attempt)
{
  // An autoconfigured attempt takes the mode of the stack recorded in AutoConfigureStack. While
  // that is still 0 the plain autoconfigure mode is returned, and IScsiTextToIp then tries IPv4
  // before IPv6.
  UINT8 Mode = Attempt->SessionConfigData.IpAddressType;
  if (Mode == IP_MODE_AUTOCONFIG && Attempt->AutoConfigureStack != 0) {
    return Attempt->AutoConfigureStack;
  }
  return Mode;
}

// The options of a DHCPv4 packet in new pool memory (the entries point into the packet).
EFI_STATUS
ParseDhcp4Options (EFI_DHCP4_PROTOCOL *Dhcp4, EFI_DHCP4_PACKET *Packet, EFI_DHCP4_PACKET_OPTION ***List,
                   UINT32 *Count)
{
  *Count = 0;
  *List  = nullptr;
  // The first call has no list to fill and only asks for the count, so "buffer too small" is the
  // expected answer. Plain success counts as a failure here too.
  EFI_STATUS Status = Dhcp4->Parse (Dhcp4, Packet, Count, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_DEVICE_ERROR;
  }
  *List = (EFI_DHCP4_PACKET_OPTION **)AllocateZeroPool (*Count * sizeof (EFI_DHCP4_PACKET_OPTION *) + 1);
  if (*List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Parse gets its own count variable, so the allocated size stays known and a larger second count
  // can be refused before anyone walks past the end of the list.
  UINT32 Got = *Count;
  Status     = Dhcp4->Parse (Dhcp4, Packet, &Got, *List);
  if (EFI_ERROR (Status) || Got > *Count) {
    FreePool (*List);
    *List = nullptr;
    return EFI_DEVICE_ERROR;
  }
  *Count = Got;
  return EFI_SUCCESS;
}

// The controller's MAC text in ASCII; FALSE when its address cannot be read.
BOOLEAN
ControllerMacText (EFI_HANDLE Controller, CHAR8 *Text, UINTN TextSize)
{
  EFI_MAC_ADDRESS Mac  = {};
  UINTN           Size = 0;
  if (EFI_ERROR (NetLibReadMacAddress (Controller, &Mac, &Size))) {
    return FALSE;
  }
  CHAR16 Wide[ISCSI_MAC_TEXT_SIZE];
  // The VLAN id goes into the conversion together with the MAC, so this text must be built the
  // same way as the MacText stored in the attempts it is compared with.
  if (EFI_ERROR (IScsiMacToText (&Mac, (UINT32)Size, NetLibFindVlanId (Controller), Wide, sizeof (Wide)))) {
    return FALSE;
  }
  UnicodeStrToAsciiStrS (Wide, Text, TextSize);
  return TRUE;
}

// Runs Test on each enabled attempt of "AttemptOrder" bound to the controller until it says so.
template <typename TEST>
BOOLEAN
AnyAttemptOf (EFI_HANDLE Controller, TEST Test)
{
  UINT8 Order[ISCSI_MAX_ATTEMPTS];
  UINTN Count = 0;
  IScsiReadAttemptOrder (Order, &Count);
  CHAR8 MacText[ISCSI_MAC_TEXT_SIZE];
  // With no stored order the MAC is not read at all. A controller without a readable MAC matches
  // no attempt.
  if (Count == 0 || !ControllerMacText (Controller, MacText, sizeof (MacText))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Index = 0; Index < Count && !Found; Index++) {
    IScsiAttemptConfig *Attempt = nullptr;
    // One unreadable attempt is skipped; it must not hide a later one that matches.
    if (EFI_ERROR (IScsiReadAttempt (Order[Index], &Attempt))) {
      continue;
    }
    // Test runs last, and only for an enabled attempt whose MAC text matches.
    Found = Attempt->SessionConfigData.Enabled != ISCSI_DISABLED && AsciiStrCmp (Attempt->MacText, MacText) == 0 &&
            Test (*Attempt);
    // The attempt is freed in every round, so Test must not keep a reference to it.
    FreePool (Attempt);
  }
  return Found;
}

}   // namespace

// Prints at most 320 characters and returns how many were handed to the console. Longer text is
// cut, and 0 means that nothing was printed or the output failed.
UINTN
IScsiConsolePrint (const CHAR8 *Text)
{
  constexpr UINTN Chars = 320;
  ASSERT_RETURN (gST->ConOut != nullptr, 0);
  // The zeroed extra element is the terminator; the loop below never writes one.
  CHAR16 *Buffer = (CHAR16 *)AllocateZeroPool ((Chars + 1) * sizeof (CHAR16));
  ASSERT_RETURN (Buffer != nullptr, 0);
  UINTN Length = 0;
  for (; Length < Chars && Text[Length] != '\0'; Length++) {
    Buffer[Length] = (CHAR8)Text[Length];
  }
  EFI_STATUS Status = gST->ConOut->OutputString (gST->ConOut, Buffer);
  FreePool (Buffer);
  return EFI_ERROR (Status) ? 0 : Length;
}

// A NIC that cannot report its media (U-Boot's simple network has no detection) is taken as
// connected: only a NIC that says it has no media stops the exchange.
EFI_STATUS
IScsiWaitForMedia (EFI_HANDLE Controller)
{
  EFI_STATUS MediaStatus = EFI_SUCCESS;
  EFI_STATUS Status      = NetLibDetectMediaWaitTimeout (Controller, kMediaWait, &MediaStatus);
  // A failed detection call falls through to success. Only a working detection that reports
  // something other than success ends in EFI_NO_MEDIA.
  if (!EFI_ERROR (Status) && MediaStatus != EFI_SUCCESS) {
    IScsiConsolePrint ("\n  Error: Could not detect network connection.\n");
    return EFI_NO_MEDIA;
  }
  return EFI_SUCCESS;
}

// Turns address text into a full EFI_IP_ADDRESS according to the IP mode. *Address is written only
// on success; an IPv4 address fills the first four bytes and leaves the other twelve zero.
EFI_STATUS
IScsiTextToIp (const CHAR8 *Text, UINT8 IpMode, EFI_IP_ADDRESS *Address)
{
  EFI_IP_ADDRESS Result = {};
  switch (IpMode) {
    case IP_MODE_IP4:
    case IP_MODE_AUTOCONFIG_IP4:
      if (EFI_ERROR (NetLibAsciiStrToIp4 (Text, &Result.v4))) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case IP_MODE_IP6:
    case IP_MODE_AUTOCONFIG_IP6:
      if (EFI_ERROR (NetLibAsciiStrToIp6 (Text, &Result.v6))) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case IP_MODE_AUTOCONFIG:
      // IPv6 is tried only after the IPv4 reading has failed.
      if (EFI_ERROR (NetLibAsciiStrToIp4 (Text, &Result.v4)) && EFI_ERROR (NetLibAsciiStrToIp6 (Text, &Result.v6))) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  CopyMem (Address, &Result, sizeof (Result));
  return EFI_SUCCESS;
}

// Positions are UINTN: an option of DHCPv6 may be 65535 bytes long. Each field is bounded by
// the attempt field it lands in, and nothing of the attempt changes unless every field is good.
EFI_STATUS
IScsiParseRootPath (const CHAR8 *Path, UINTN Length, BOOLEAN Ipv6Form, IScsiAttemptConfig *Attempt)
{
  constexpr UINTN PrefixLength = sizeof (kRootPathPrefix) - 1;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Path[Index] == '\0') {
      // Shortening Length also ends this loop, so the first NUL counts and whatever follows it is
      // ignored.
      Length = Index;   // a NUL ends the text (DHCP servers may send one)
    }
  }
  // A path of just the prefix is "not found" as well, so RestLength below is at least 1 and
  // Text[0] is a real character.
  if (Length <= PrefixLength || AsciiStrnCmp (Path, kRootPathPrefix, PrefixLength) != 0) {
    return EFI_NOT_FOUND;
  }
  UINTN  RestLength = Length - PrefixLength;
  // The extra zero byte terminates the last field and lets the code look one character past a
  // closing bracket.
  CHAR8 *Text       = (CHAR8 *)AllocateZeroPool (RestLength + 1);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Text, Path + PrefixLength, RestLength);

  // Split in place: the first four fields end at a ':', the target name runs to the end.
  CHAR8  *Field[kRootPathFields] = {};
  BOOLEAN Bracketed              = FALSE;
  UINTN   Position               = 0;
  UINTN   Found                  = 0;
  EFI_STATUS Status              = EFI_SUCCESS;
  // The bracketed address holds colons of its own, so it is cut out before the split at ':'
  // begins.
  if (Ipv6Form && Text[0] == '[') {
    CHAR8 *Close = nullptr;
    for (UINTN Index = 1; Index < RestLength; Index++) {
      if (Text[Index] == ']') {
        Close = Text + Index;
        break;
      }
    }
    // If ']' is the last character, Close[1] is the terminating NUL, which is refused like any
    // other character but ':'.
    if (Close == nullptr || Close[1] != ':') {
      FreePool (Text);
      return EFI_INVALID_PARAMETER;
    }
    Field[Found++] = Text + 1;
    *Close         = '\0';
    // Skips "]:". For "[x]:6:" the bracket closes at index 2, so Position is 4, the "6" of the
    // next field.
    Position       = (UINTN)(Close - Text) + 2;
    Bracketed      = TRUE;
  }
  while (Found < kRootPathFields - 1) {
    Field[Found] = Text + Position;
    while (Position < RestLength && Text[Position] != ':') {
      Position++;
    }
    // The text ended before the fourth ':'. Found stays below four, no target name is set, and the
    // field check further down refuses the path.
    if (Position >= RestLength) {
      break;
    }
    Text[Position++] = '\0';
    Found++;
  }
  if (Found == kRootPathFields - 1) {
    // The name is not searched for ':', so "iqn.x:disk" stays whole. A path ending at the fourth
    // ':' gives an empty name here.
    Field[Found++] = Text + Position;
  }
  // Frees the text on every return from here on; the bracket error above returns earlier and frees
  // it by hand. The Field pointers point into this text and must not outlive the function.
  SCOPE_GUARD FreeText ([Text] { FreePool (Text); });

  // The count is tested first because fields that were not found are null pointers. An empty
  // server or target name is refused.
  if (Found < kRootPathFields || Field[0][0] == '\0' || Field[4][0] == '\0' || AsciiStrLen (Field[1]) > 1) {
    return EFI_INVALID_PARAMETER;
  }
  // All results are collected in this copy, so any return before the final CopyMem leaves the
  // attempt's session data unchanged.
  IScsiSessionConfigData Session;
  CopyMem (&Session, &Attempt->SessionConfigData, sizeof (Session));

  // Server: an address (bracketed in the DHCPv6 form; a digit or "[" first in the DHCPv4 form)
  // or a host name.
  BOOLEAN IsAddress = Ipv6Form ? Bracketed : (Field[0][0] == '[' || (Field[0][0] >= '0' && Field[0][0] <= '9'));
  if (IsAddress) {
    EFI_IP_ADDRESS Address;
    // The text must fit the attempt's IP mode: an IPv6 address in an IPv4 attempt is an error. In
    // the DHCPv4 form a host name that starts with a digit fails here too.
    Status = IScsiTextToIp (Field[0], AttemptIpMode (Attempt), &Address);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Session.TargetIsUrl = FALSE;
    ZeroMem (Session.TargetUrl, sizeof (Session.TargetUrl));
    CopyMem (&Session.TargetIpAddress, &Address, sizeof (Address));
  } else {
    UINTN NameLength = AsciiStrLen (Field[0]);
    // A name as long as the buffer is refused, which keeps at least one zero byte behind it.
    if (NameLength >= sizeof (Session.TargetUrl)) {
      return EFI_INVALID_PARAMETER;
    }
    // TargetIpAddress keeps its old value here; IScsiDnsResolve fills it in once the name is
    // looked up.
    Session.TargetIsUrl = TRUE;
    ZeroMem (Session.TargetUrl, sizeof (Session.TargetUrl));
    CopyMem (Session.TargetUrl, Field[0], NameLength);
  }
  if (Field[1][0] != '\0' && Field[1][0] != '6') {
    return EFI_INVALID_PARAMETER;
  }
  if (Field[2][0] == '\0') {
    Session.TargetTcpPort = ISCSI_WELL_KNOWN_PORT;
  } else {
    UINTN Port = 0;
    for (const CHAR8 *Digit = Field[2]; *Digit != '\0'; Digit++) {
      // The limit is checked after every digit, so a long row of digits cannot overflow Port.
      // "65536" is refused at its last digit, when 6553 becomes 65536.
      if (*Digit < '0' || *Digit > '9' || (Port = Port * 10 + (UINTN)(*Digit - '0')) > 0xFFFF) {
        return EFI_INVALID_PARAMETER;
      }
    }
    Session.TargetTcpPort = (UINT16)Port;
  }
  if (Field[3][0] == '\0') {
    // A missing LUN means LUN 0, not the value the attempt had before.
    ZeroMem (Session.Lun, sizeof (Session.Lun));
  } else {
    UINT8 Lun[8];
    Status = IScsiTextToLun (Field[3], Lun);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    CopyMem (Session.Lun, Lun, sizeof (Lun));
  }
  UINTN NameLength = AsciiStrLen (Field[4]);
  // Leaves room for the NUL that the ZeroMem below provides.
  if (NameLength > ISCSI_NAME_MAX_SIZE - 1) {
    return EFI_INVALID_PARAMETER;
  }
  Status = IScsiCheckName (Field[4], NameLength);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  ZeroMem (Session.TargetName, sizeof (Session.TargetName));
  CopyMem (Session.TargetName, Field[4], NameLength);
  // The only write to the attempt, reached when all five fields are good.
  CopyMem (&Attempt->SessionConfigData, &Session, sizeof (Session));
  return EFI_SUCCESS;
}

// Builds the parameter request list in Option and returns its total size: two header bytes plus
// the codes, so 6 with the root path and 5 without.
UINT8
IScsiDhcp4RequestList (BOOLEAN TargetViaDhcp, UINT8 *Option, UINTN OptionSize)
{
  ASSERT_RETURN (OptionSize >= 6, 0);
  Option[0] = kDhcp4TagParaList;
  // The root path code is last, so a length of 3 leaves it out although its byte is still written
  // below.
  Option[1] = TargetViaDhcp ? 4 : 3;
  Option[2] = kDhcp4TagSubnetMask;
  Option[3] = kDhcp4TagRouter;
  Option[4] = kDhcp4TagDns;
  Option[5] = kDhcp4TagRootPath;
  return (UINT8)(2 + Option[1]);
}

// Judges each offer by its root path. EFI_NOT_READY makes the DHCP driver go on waiting for
// offers; EFI_SUCCESS lets it continue with this one. Context is the working copy made by
// IScsiRunDhcp4, so a good path lands there and a later good one replaces it.
EFI_STATUS EFIAPI
IScsiDhcp4Callback (EFI_DHCP4_PROTOCOL *This, VOID *Context, EFI_DHCP4_STATE CurrentState, EFI_DHCP4_EVENT Dhcp4Event,
                    EFI_DHCP4_PACKET *Packet, EFI_DHCP4_PACKET **NewPacket)
{
  if ((Dhcp4Event != Dhcp4RcvdOffer && Dhcp4Event != Dhcp4SelectOffer) || Packet == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_DHCP4_PACKET_OPTION **Options = nullptr;
  UINT32                    Count   = 0;
  if (EFI_ERROR (ParseDhcp4Options (This, Packet, &Options, &Count))) {
    return EFI_NOT_READY;
  }
  // Stays in force when the offer has no root path option, so such an offer is passed over as
  // well.
  EFI_STATUS Status = EFI_NOT_READY;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Options[Index] != nullptr && Options[Index]->OpCode == kDhcp4TagRootPath) {
      Status = IScsiParseRootPath ((const CHAR8 *)Options[Index]->Data, Options[Index]->Length, FALSE,
                                   (IScsiAttemptConfig *)Context);
      if (EFI_ERROR (Status)) {
        // Another server may offer a sound root path: this offer is passed over.
        DebugPrintMessage (DEBUG_ERROR, "iSCSI: an offer's root path refused: %r\n", Status);
        Status = EFI_NOT_READY;
      }
      // The first root path option decides; a second one in the same offer is not looked at.
      break;
    }
  }
  // Frees only the pointer array, since the options themselves lie in the packet.
  FreePool (Options);
  return Status;
}

// Runs the exchange on a copy of the attempt: what DHCP gave is kept only when the exchange ends
// bound with sound options. The interface's stored policy is as it was afterwards: a DHCP policy
// is set to static only while this exchange runs.
EFI_STATUS
IScsiRunDhcp4 (EFI_HANDLE Image, EFI_HANDLE Controller, IScsiAttemptConfig *Attempt)
{
  EFI_STATUS Status = IScsiWaitForMedia (Controller);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  BOOLEAN Restore = FALSE;
  Status = IScsiSuspendIp4Policy (Controller, &Restore);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Guards run in reverse order, so the DHCP child declared below is stopped and destroyed before
  // the interface gets its DHCP policy back. Swapping the two would let both clients run at once.
  SCOPE_GUARD RestorePolicy ([Controller, Restore] {
    if (Restore) {
      IScsiRestoreIp4Policy (Controller);
    }
  });

  EFI_HANDLE Child = nullptr;
  Status = NetLibCreateChild (Controller, Image, &gEfiDhcp4ServiceBindingProtocolGuid, &Child);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_DHCP4_PROTOCOL *Dhcp4 = nullptr;
  Status = gBS->OpenProtocol (Child, &gEfiDhcp4ProtocolGuid, (VOID **)&Dhcp4, Image, Controller,
                              EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR (Status)) {
    // The Release guard does not exist yet, so the child is destroyed by hand.
    NetLibDestroyChild (Controller, Image, &gEfiDhcp4ServiceBindingProtocolGuid, Child);
    return Status;
  }
  SCOPE_GUARD Release ([Dhcp4, Child, Controller, Image] {
    Dhcp4->Stop (Dhcp4);
    Dhcp4->Configure (Dhcp4, nullptr);
    gBS->CloseProtocol (Child, &gEfiDhcp4ProtocolGuid, Image, Controller);
    NetLibDestroyChild (Controller, Image, &gEfiDhcp4ServiceBindingProtocolGuid, Child);
  });

  IScsiAttemptConfig Work;
  CopyMem (&Work, Attempt, sizeof (Work));
  UINT8 Request[8];
  IScsiDhcp4RequestList (Work.SessionConfigData.TargetInfoViaDhcp, Request, sizeof (Request));
  EFI_DHCP4_PACKET_OPTION *OptionList[] = { (EFI_DHCP4_PACKET_OPTION *)Request };
  EFI_DHCP4_CONFIG_DATA    Config       = {};
  Config.OptionCount = 1;
  Config.OptionList  = OptionList;
  // The callback is set only when the target comes from DHCP. Otherwise an offer without a root
  // path is acceptable and must not be filtered out.
  if (Work.SessionConfigData.TargetInfoViaDhcp) {
    Config.Dhcp4Callback   = IScsiDhcp4Callback;
    Config.CallbackContext = &Work;
  }
  Status = Dhcp4->Configure (Dhcp4, &Config);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Without a completion event Start blocks until the exchange ends, so Work and Request on this
  // stack stay valid for the callback.
  Status = Dhcp4->Start (Dhcp4, nullptr);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_DHCP4_MODE_DATA Mode = {};
  Status = Dhcp4->GetModeData (Dhcp4, &Mode);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Mode.State != Dhcp4Bound) {
    return EFI_NO_MAPPING;
  }
  IScsiSessionConfigData &Session = Work.SessionConfigData;
  // The fields are as wide as an IPv6 address and only four bytes are copied, so the rest is
  // cleared first.
  ZeroMem (&Session.InitiatorIpAddress, sizeof (Session.InitiatorIpAddress));
  ZeroMem (&Session.InitiatorGateway, sizeof (Session.InitiatorGateway));
  CopyMem (&Session.InitiatorIpAddress, &Mode.ClientAddress, sizeof (EFI_IPv4_ADDRESS));
  CopyMem (&Session.InitiatorNetmask, &Mode.SubnetMask, sizeof (EFI_IPv4_ADDRESS));
  CopyMem (&Session.InitiatorGateway, &Mode.RouterAddress, sizeof (EFI_IPv4_ADDRESS));

  if (Mode.ReplyPacket == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  EFI_DHCP4_PACKET_OPTION **Options = nullptr;
  UINT32                    Count   = 0;
  Status = ParseDhcp4Options (Dhcp4, Mode.ReplyPacket, &Options, &Count);
  if (EFI_ERROR (Status)) {
    return EFI_DEVICE_ERROR;
  }
  SCOPE_GUARD FreeOptions ([Options] { FreePool (Options); });
  // Clears values from an earlier run, so an option missing from this reply reads as zero and not
  // as an old server.
  ZeroMem (&Work.PrimaryDns, sizeof (Work.PrimaryDns));
  ZeroMem (&Work.SecondaryDns, sizeof (Work.SecondaryDns));
  ZeroMem (&Work.DhcpServer, sizeof (Work.DhcpServer));
  for (UINT32 Index = 0; Index < Count; Index++) {
    const EFI_DHCP4_PACKET_OPTION *Option = Options[Index];
    if (Option == nullptr) {
      continue;
    }
    if (Option->OpCode == kDhcp4TagDns) {
      // The option is a list of 4-byte addresses. A length of 12 gives the first two as primary
      // and secondary and drops the third; a length of 6 fails the whole exchange.
      if (Option->Length == 0 || Option->Length % 4 != 0) {
        return EFI_INVALID_PARAMETER;
      }
      CopyMem (&Work.PrimaryDns, Option->Data, 4);
      if (Option->Length > 4) {
        CopyMem (&Work.SecondaryDns, Option->Data + 4, 4);
      }
    } else if (Option->OpCode == kDhcp4TagServerId) {
      if (Option->Length != 4) {
        return EFI_INVALID_PARAMETER;
      }
      CopyMem (&Work.DhcpServer, Option->Data, 4);
    }
  }
  // Work carries the list links as they were before the exchange. The attempt's current links are
  // put back, so copying the whole structure cannot disturb the list it is in.
  LIST_ENTRY Link = Attempt->Link;
  CopyMem (Attempt, &Work, sizeof (Work));
  Attempt->Link = Link;
  return EFI_SUCCESS;
}

BOOLEAN
IScsiNicNeedsDhcp (EFI_HANDLE Controller, UINT8 IpVersion)
{
  // Any version other than 6 is taken as IPv4.
  UINT8 Wanted = IpVersion == 6 ? IP_MODE_IP6 : IP_MODE_IP4;
  return AnyAttemptOf (Controller, [Wanted] (const IScsiAttemptConfig &Attempt) {
    const IScsiSessionConfigData &Session = Attempt.SessionConfigData;
    // An autoconfigured attempt counts for both IP versions whatever its DHCP flags say. Others
    // must match the version and take initiator or target data from DHCP.
    BOOLEAN Auto = Session.IpAddressType == IP_MODE_AUTOCONFIG;
    return Attempt.InUse && (Auto || Session.IpAddressType == Wanted) &&
           (Auto || Session.InitiatorInfoViaDhcp || Session.TargetInfoViaDhcp);
  });
}

BOOLEAN
IScsiNicNeedsDns (EFI_HANDLE Controller)
{
  return AnyAttemptOf (Controller, [] (const IScsiAttemptConfig &Attempt) {
    // A target that comes from DHCP counts too, because its root path may turn out to hold a host
    // name.
    return Attempt.SessionConfigData.TargetIsUrl || Attempt.SessionConfigData.TargetInfoViaDhcp;
  });
}

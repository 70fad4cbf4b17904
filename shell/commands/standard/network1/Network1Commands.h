// The network1 command group: ping and ifconfig, with the strings of the group's package.
#pragma once

#include <Uefi.h>

#include <shell/cmdlib/ShellCommandLib.h>

#include "Network1CommandsStrings.h"

// Declares the entry points of two shell commands and gives the group's message identifiers typed
// names. A command passes one of these constants together with the handle from HiiHandle to the
// shell's print routine, so an identifier has meaning only alongside that package. The handle is
// read from the groups table at each call and not cached here, so a command sees whatever the
// table holds at that moment. The constants take no storage of their own and must be compile-time
// values.
SHELL_STATUS EFIAPI ShellCommandRunPing (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunIfconfig (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

namespace network1 {

// The group's package (set by the groups library).
EFI_HII_HANDLE HiiHandle ();

// General messages not tied to one command: ping passes its own name as the first argument,
// followed by the offending text where there is one.
constexpr EFI_STRING_ID kStrTooMany     = STR_NETWORK1_TOO_MANY;
constexpr EFI_STRING_ID kStrTooFew      = STR_NETWORK1_TOO_FEW;
constexpr EFI_STRING_ID kStrParamInv    = STR_NETWORK1_PARAM_INV;
constexpr EFI_STRING_ID kStrAccessDenied = STR_NETWORK1_ACCESS_DENIED;
constexpr EFI_STRING_ID kStrParamCon    = STR_NETWORK1_PARAM_CON;
constexpr EFI_STRING_ID kStrOutMem      = STR_NETWORK1_OUT_MEM;

// Printed when no source was given and the destination is link-local, before any interface is
// examined.
constexpr EFI_STRING_ID kStrPingInvalidSource = STR_NETWORK1_PING_INVALID_SOURCE;
constexpr EFI_STRING_ID kStrPingConfig        = STR_NETWORK1_PING_CONFIG;
constexpr EFI_STRING_ID kStrPingGetData       = STR_NETWORK1_PING_GETDATA;
constexpr EFI_STRING_ID kStrPingReceive       = STR_NETWORK1_PING_RECEIVE;
constexpr EFI_STRING_ID kStrPingSendRequest   = STR_NETWORK1_PING_SEND_REQUEST;
// Chosen when the first transmit returns EFI_NOT_FOUND. kStrPingNoSource is a separate case: there
// the interface search ended without a match and nothing was sent.
constexpr EFI_STRING_ID kStrPingNoSourceIndo  = STR_NETWORK1_PING_NOSOURCE_INDO;
constexpr EFI_STRING_ID kStrPingNetworkError  = STR_NETWORK1_PING_NETWORK_ERROR;
constexpr EFI_STRING_ID kStrPingNoSource      = STR_NETWORK1_PING_NOSOURCE;
constexpr EFI_STRING_ID kStrPingNoRouteFound  = STR_NETWORK1_PING_NOROUTE_FOUND;
constexpr EFI_STRING_ID kStrPingStart         = STR_NETWORK1_PING_START;
constexpr EFI_STRING_ID kStrPingTimeout       = STR_NETWORK1_PING_TIMEOUT;
// The arguments are matched to the text by position: size, target text, sequence number, a zero,
// then the lower and upper bound of the round trip. Changing the text means checking the call in
// PingOnEchoReply.
constexpr EFI_STRING_ID kStrPingReplyInfo     = STR_NETWORK1_PING_REPLY_INFO;
// Takes four integers: requests sent, requests answered, loss in percent and the sum of the round
// trips in milliseconds.
constexpr EFI_STRING_ID kStrPingStat          = STR_NETWORK1_PING_STAT;
// Takes three pairs of integers, for minimum, maximum and average; the second of each pair is one
// timer period larger.
constexpr EFI_STRING_ID kStrPingRtt           = STR_NETWORK1_PING_RTT;

// From here on the identifiers are those of ifconfig; ping uses none of them.
constexpr EFI_STRING_ID kStrIfUnsupported      = STR_NETWORK1_IFCONFIG_UNSUPPORTED_OPTION;
constexpr EFI_STRING_ID kStrIfLackOption       = STR_NETWORK1_IFCONFIG_LACK_OPTION;
constexpr EFI_STRING_ID kStrIfLackInterface    = STR_NETWORK1_IFCONFIG_LACK_INTERFACE;
constexpr EFI_STRING_ID kStrIfLackCommand      = STR_NETWORK1_IFCONFIG_LACK_COMMAND;
constexpr EFI_STRING_ID kStrIfInvalidInterface = STR_NETWORK1_IFCONFIG_INVALID_INTERFACE;
constexpr EFI_STRING_ID kStrIfInvalidIp        = STR_NETWORK1_IFCONFIG_INVALID_IPADDRESS;
constexpr EFI_STRING_ID kStrIfInvalidGateway   = STR_NETWORK1_IFCONFIG_INVALID_GATEWAYADDRESS;
constexpr EFI_STRING_ID kStrIfDuplicate        = STR_NETWORK1_IFCONFIG_DUPLICATE_COMMAND;
constexpr EFI_STRING_ID kStrIfConflict         = STR_NETWORK1_IFCONFIG_CONFLICT_COMMAND;
constexpr EFI_STRING_ID kStrIfUnknown          = STR_NETWORK1_IFCONFIG_UNKNOWN_COMMAND;
constexpr EFI_STRING_ID kStrIfSetAddrFailed    = STR_NETWORK1_IFCONFIG_SET_ADDR_FAILED;
constexpr EFI_STRING_ID kStrIfRoutesSize       = STR_NETWORK1_IFCONFIG_ROUTES_SIZE;
constexpr EFI_STRING_ID kStrIfRoutesEntry      = STR_NETWORK1_IFCONFIG_ROUTES_ENTRY_INDEX;
constexpr EFI_STRING_ID kStrIfShowIpAddr       = STR_NETWORK1_IFCONFIG_SHOW_IP_ADDR;
constexpr EFI_STRING_ID kStrIfNewline          = STR_NETWORK1_IFCONFIG_INFO_NEWLINE;
constexpr EFI_STRING_ID kStrIfDnsAddrBody      = STR_NETWORK1_IFCONFIG_INFO_DNS_ADDR_BODY;
constexpr EFI_STRING_ID kStrIfBreak            = STR_NETWORK1_IFCONFIG_INFO_BREAK;
constexpr EFI_STRING_ID kStrIfColon            = STR_NETWORK1_IFCONFIG_INFO_COLON;
constexpr EFI_STRING_ID kStrIfName             = STR_NETWORK1_IFCONFIG_INFO_IF_NAME;
constexpr EFI_STRING_ID kStrIfMediaState       = STR_NETWORK1_IFCONFIG_INFO_MEDIA_STATE;
constexpr EFI_STRING_ID kStrIfPolicyDhcp       = STR_NETWORK1_IFCONFIG_INFO_POLICY_DHCP;
constexpr EFI_STRING_ID kStrIfPolicyStatic     = STR_NETWORK1_IFCONFIG_INFO_POLICY_MAN;
constexpr EFI_STRING_ID kStrIfMacHead          = STR_NETWORK1_IFCONFIG_INFO_MAC_ADDR_HEAD;
constexpr EFI_STRING_ID kStrIfMacBody          = STR_NETWORK1_IFCONFIG_INFO_MAC_ADDR_BODY;
constexpr EFI_STRING_ID kStrIfIpHead           = STR_NETWORK1_IFCONFIG_INFO_IP_ADDR_HEAD;
constexpr EFI_STRING_ID kStrIfMaskHead         = STR_NETWORK1_IFCONFIG_INFO_SUBNET_MASK_HEAD;
constexpr EFI_STRING_ID kStrIfGatewayHead      = STR_NETWORK1_IFCONFIG_INFO_GATEWAY_HEAD;
constexpr EFI_STRING_ID kStrIfDnsHead          = STR_NETWORK1_IFCONFIG_INFO_DNS_ADDR_HEAD;
constexpr EFI_STRING_ID kStrIfIpBody           = STR_NETWORK1_IFCONFIG_INFO_IP_ADDR_BODY;

}   // namespace network1

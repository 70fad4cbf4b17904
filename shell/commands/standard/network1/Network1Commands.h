// The network1 command group: ping and ifconfig, with the strings of the group's package.
#pragma once

#include <Uefi.h>

#include <shell/cmdlib/ShellCommandLib.h>

SHELL_STATUS EFIAPI ShellCommandRunPing (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
SHELL_STATUS EFIAPI ShellCommandRunIfconfig (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

namespace network1 {

// The group's package (set by its constructor).
EFI_HII_HANDLE HiiHandle ();

constexpr EFI_STRING_ID kStrTooMany     = 2;
constexpr EFI_STRING_ID kStrTooFew      = 3;
constexpr EFI_STRING_ID kStrParamInv    = 4;
constexpr EFI_STRING_ID kStrAccessDenied = 5;
constexpr EFI_STRING_ID kStrParamCon    = 6;
constexpr EFI_STRING_ID kStrOutMem      = 7;

constexpr EFI_STRING_ID kStrPingInvalidSource = 8;
constexpr EFI_STRING_ID kStrPingConfig        = 9;
constexpr EFI_STRING_ID kStrPingGetData       = 10;
constexpr EFI_STRING_ID kStrPingReceive       = 11;
constexpr EFI_STRING_ID kStrPingSendRequest   = 12;
constexpr EFI_STRING_ID kStrPingNoSourceIndo  = 13;
constexpr EFI_STRING_ID kStrPingNetworkError  = 14;
constexpr EFI_STRING_ID kStrPingNoSource      = 15;
constexpr EFI_STRING_ID kStrPingNoRouteFound  = 16;
constexpr EFI_STRING_ID kStrPingStart         = 17;
constexpr EFI_STRING_ID kStrPingTimeout       = 18;
constexpr EFI_STRING_ID kStrPingReplyInfo     = 19;
constexpr EFI_STRING_ID kStrPingStat          = 20;
constexpr EFI_STRING_ID kStrPingRtt           = 21;

constexpr EFI_STRING_ID kStrIfUnsupported      = 22;
constexpr EFI_STRING_ID kStrIfLackOption       = 23;
constexpr EFI_STRING_ID kStrIfLackInterface    = 24;
constexpr EFI_STRING_ID kStrIfLackCommand      = 25;
constexpr EFI_STRING_ID kStrIfInvalidInterface = 26;
constexpr EFI_STRING_ID kStrIfInvalidIp        = 27;
constexpr EFI_STRING_ID kStrIfInvalidGateway   = 28;
constexpr EFI_STRING_ID kStrIfDuplicate        = 29;
constexpr EFI_STRING_ID kStrIfConflict         = 30;
constexpr EFI_STRING_ID kStrIfUnknown          = 31;
constexpr EFI_STRING_ID kStrIfSetAddrFailed    = 32;
constexpr EFI_STRING_ID kStrIfRoutesSize       = 33;
constexpr EFI_STRING_ID kStrIfRoutesEntry      = 34;
constexpr EFI_STRING_ID kStrIfShowIpAddr       = 35;
constexpr EFI_STRING_ID kStrIfNewline          = 36;
constexpr EFI_STRING_ID kStrIfDnsAddrBody      = 37;
constexpr EFI_STRING_ID kStrIfBreak            = 38;
constexpr EFI_STRING_ID kStrIfColon            = 39;
constexpr EFI_STRING_ID kStrIfName             = 40;
constexpr EFI_STRING_ID kStrIfMediaState       = 41;
constexpr EFI_STRING_ID kStrIfPolicyDhcp       = 42;
constexpr EFI_STRING_ID kStrIfPolicyStatic     = 43;
constexpr EFI_STRING_ID kStrIfMacHead          = 44;
constexpr EFI_STRING_ID kStrIfMacBody          = 45;
constexpr EFI_STRING_ID kStrIfIpHead           = 46;
constexpr EFI_STRING_ID kStrIfMaskHead         = 47;
constexpr EFI_STRING_ID kStrIfGatewayHead      = 48;
constexpr EFI_STRING_ID kStrIfDnsHead          = 49;
constexpr EFI_STRING_ID kStrIfIpBody           = 50;

}   // namespace network1

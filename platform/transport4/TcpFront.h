// What the TCP4 and TCP6 fronts over the engine (TcpCore.h) write alike: the default control
// options, their copy into the engine's, the protocol routines that only hand the call to the
// child's connection, and the service binding over the front's list of children. The fronts' option and token records have the same members (and the
// tokens the engine's layout, which each front asserts).
#pragma once

#include "platform/transport4/TcpCore.h"

#include <Protocol/ServiceBinding.h>
#include <support/base/BaseLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "lwip/priv/tcp_priv.h"

// Holds TPL_CALLBACK for a scope: every engine call is made there.
struct TplGuard {
  EFI_TPL Old;
  TplGuard () : Old (gBS->RaiseTPL (TPL_CALLBACK)) {}
  ~TplGuard () { gBS->RestoreTPL (Old); }
};

// The options of a child configured without ControlOption.
template <typename OPTION>
OPTION
TcpDefaultOption ()
{
  return OPTION {
    .ReceiveBufferSize   = TCP_WND,
    .SendBufferSize      = TCP_SND_BUF,
    .MaxSynBackLog       = 5,
    .ConnectionTimeout   = 75,
    .DataRetries         = 12,
    .FinTimeout          = 60,
    .TimeWaitTimeout     = 2 * TCP_MSL / 1000,
    .EnableNagle         = TRUE,
    .EnableWindowScaling = TRUE,
  };
}

template <typename OPTION>
TcpOptions
TcpOptionsOf (const OPTION &Option)
{
  return TcpOptions {
    .ReceiveBufferSize = Option.ReceiveBufferSize,
    .SendBufferSize    = Option.SendBufferSize,
    .MaxSynBackLog     = Option.MaxSynBackLog,
    .ConnectionTimeout = Option.ConnectionTimeout,
    .DataRetries       = Option.DataRetries,
    .FinTimeout        = Option.FinTimeout,
    .TimeWaitTimeout   = Option.TimeWaitTimeout,
    .KeepAliveProbes   = Option.KeepAliveProbes,
    .KeepAliveTime     = Option.KeepAliveTime,
    .KeepAliveInterval = Option.KeepAliveInterval,
    .EnableNagle       = Option.EnableNagle,
  };
}

// Connect, Accept, Transmit, Receive, Close and Cancel of a front whose ConnectionOf (This) gives
// the connection of a child; each member fits its protocol's table, the types deduced from it.
// A connection token is its completion token (its only member).
template <auto ConnectionOf>
struct TcpFrontCalls {
  template <auto Engine, typename ENGINE_TOKEN, BOOLEAN TokenRequired, typename THIS, typename TOKEN>
  static EFI_STATUS
  Forward (THIS *This, TOKEN *Token)
  {
    if (This == NULL || (TokenRequired && Token == NULL)) {
      return EFI_INVALID_PARAMETER;
    }
    return Engine (ConnectionOf (This), (ENGINE_TOKEN *)Token);
  }

  template <typename THIS, typename TOKEN>
  static EFI_STATUS EFIAPI
  Connect (THIS *This, TOKEN *Token)
  {
    static_assert (offsetof (TOKEN, CompletionToken) == 0);
    return Forward<TcpConnectionConnect, TcpCompletionToken, TRUE> (This, Token);
  }

  template <typename THIS, typename TOKEN> static EFI_STATUS EFIAPI Accept (THIS *This, TOKEN *Token)
  {
    return Forward<TcpConnectionAccept, TcpListenToken, TRUE> (This, Token);
  }

  template <typename THIS, typename TOKEN> static EFI_STATUS EFIAPI Transmit (THIS *This, TOKEN *Token)
  {
    return Forward<TcpConnectionTransmit, TcpIoToken, FALSE> (This, Token);
  }

  template <typename THIS, typename TOKEN> static EFI_STATUS EFIAPI Receive (THIS *This, TOKEN *Token)
  {
    return Forward<TcpConnectionReceive, TcpIoToken, FALSE> (This, Token);
  }

  template <typename THIS, typename TOKEN> static EFI_STATUS EFIAPI Close (THIS *This, TOKEN *Token)
  {
    return Forward<TcpConnectionClose, TcpCloseToken, FALSE> (This, Token);
  }

  template <typename THIS, typename TOKEN> static EFI_STATUS EFIAPI Cancel (THIS *This, TOKEN *Token)
  {
    return Forward<TcpConnectionCancel, TcpCompletionToken, FALSE> (This, Token);
  }
};

// The service binding of a front whose CHILD records (Link, Handle) are on the service's list
// Children: ServiceOf (This) gives the service, Make (Service, NULL, ChildHandle, NULL) makes a
// child and Destroy (Child) ends one; both run at TPL_CALLBACK.
template <typename CHILD, auto ServiceOf, auto Children, auto Make, auto Destroy>
struct TcpFrontBinding {
  template <typename SERVICE>
  static CHILD *
  Find (SERVICE *Service, EFI_HANDLE Handle)
  {
    LIST_ENTRY *List = &(Service->*Children);
    for (LIST_ENTRY *Link = GetFirstNode (List); !IsNull (List, Link); Link = GetNextNode (List, Link)) {
      CHILD *Child = BASE_CR (Link, CHILD, Link);
      if (Child->Handle == Handle) {
        return Child;
      }
    }
    return NULL;
  }

  static EFI_STATUS EFIAPI
  CreateChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE *ChildHandle)
  {
    if (This == NULL || ChildHandle == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    TplGuard Tpl;
    return Make (ServiceOf (This), NULL, ChildHandle, NULL);
  }

  static EFI_STATUS EFIAPI
  DestroyChild (EFI_SERVICE_BINDING_PROTOCOL *This, EFI_HANDLE ChildHandle)
  {
    if (This == NULL || ChildHandle == NULL) {
      return EFI_INVALID_PARAMETER;
    }
    TplGuard Tpl;
    CHILD   *Child = Find (ServiceOf (This), ChildHandle);
    return Child == NULL ? EFI_UNSUPPORTED : Destroy (Child);
  }
};

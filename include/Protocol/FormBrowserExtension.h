// The setup browser's extension protocol: hot keys registered by the display engine and the
// reset-required query of the setup pages.
//
// Layout: the hot-key registration is the third pointer-sized member, as the display engine
// relies on. Our browser places the reset-required query fourth; the first two members are
// reserved slots that answer EFI_UNSUPPORTED, so a caller that reaches them gets an error, not a
// fault. Callers of this tree use the named members only.
#pragma once

#include <Uefi/UefiSpec.h>
#include <Protocol/SimpleTextIn.h>

inline EFI_GUID gFormBrowserExtensionProtocolGuid = { 0xA770C357, 0xB693, 0x4E6D, { 0xA6, 0xCF, 0xD2, 0x1C, 0x72, 0x8E, 0x55, 0x0B } };

struct FORM_BROWSER_EXTENSION_PROTOCOL;

typedef EFI_STATUS (EFIAPI *FORM_BROWSER_EXTENSION_RESERVED) (VOID);

// Registers (or, for a key already registered, replaces) a hot key: matched by scan code, shown
// in registration order. Action: DISPLAY_ACTION_* bits. HelpString is copied; the caller keeps
// its own.
typedef EFI_STATUS (EFIAPI *FORM_BROWSER_REGISTER_HOT_KEY) (EFI_INPUT_KEY *KeyData, UINT32 Action, UINT16 DefaultId,
                                                            CHAR16 *HelpString);

// TRUE once a question with the reset-required flag was submitted, or a reset was requested.
typedef BOOLEAN (EFIAPI *FORM_BROWSER_IS_RESET_REQUIRED) (VOID);

struct FORM_BROWSER_EXTENSION_PROTOCOL {
  FORM_BROWSER_EXTENSION_RESERVED  Reserved0;
  FORM_BROWSER_EXTENSION_RESERVED  Reserved1;
  FORM_BROWSER_REGISTER_HOT_KEY    RegisterHotKey;     // third member: fixed
  FORM_BROWSER_IS_RESET_REQUIRED   IsResetRequired;
};
static_assert (offsetof (FORM_BROWSER_EXTENSION_PROTOCOL, RegisterHotKey) == 2 * sizeof (VOID *));

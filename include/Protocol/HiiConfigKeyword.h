// Configuration keyword handler protocol (UEFI specification 35.6): reads and writes question
// values by their x-UEFI keyword names instead of varstore offsets.
#pragma once

#include <Uefi/UefiSpec.h>

inline EFI_GUID gEfiConfigKeywordHandlerProtocolGuid = { 0x0A8BADD5, 0x03B8, 0x4D19, { 0xB1, 0x28, 0x7B, 0x8F, 0x0E, 0xDA, 0xA5, 0x96 } };

// ProgressErr bits.
constexpr UINT32 KEYWORD_HANDLER_NO_ERROR                    = 0x00000000;
constexpr UINT32 KEYWORD_HANDLER_NAMESPACE_ID_NOT_FOUND      = 0x00000001;
constexpr UINT32 KEYWORD_HANDLER_MALFORMED_STRING            = 0x00000002;
constexpr UINT32 KEYWORD_HANDLER_KEYWORD_NOT_FOUND           = 0x00000004;
constexpr UINT32 KEYWORD_HANDLER_INCOMPATIBLE_VALUE_DETECTED = 0x00000008;
constexpr UINT32 KEYWORD_HANDLER_ACCESS_NOT_PERMITTED        = 0x00000010;
constexpr UINT32 KEYWORD_HANDLER_UNDEFINED_PROCESSING_ERROR  = 0x80000000;

struct EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL;

// KeywordString: "NAMESPACE=<id>&PATHSPEC=<hex device path>&KEYWORD=<name>&VALUE=<hex>" (PATHSPEC
// optional), more than one joined by '&'.
typedef EFI_STATUS (EFIAPI *EFI_CONFIG_KEYWORD_HANDLER_SET_DATA) (EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL *This,
                                                                  const CHAR16 *KeywordString, CHAR16 **Progress,
                                                                  UINT32 *ProgressErr);
// KeywordString: "[PATHSPEC=<hex>&]KEYWORD=<name>"; *Results in new pool memory, the caller's.
typedef EFI_STATUS (EFIAPI *EFI_CONFIG_KEYWORD_HANDLER_GET_DATA) (EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL *This,
                                                                  const CHAR16 *NameSpaceId, const CHAR16 *KeywordString,
                                                                  CHAR16 **Progress, UINT32 *ProgressErr,
                                                                  CHAR16 **Results);

struct EFI_CONFIG_KEYWORD_HANDLER_PROTOCOL {
  EFI_CONFIG_KEYWORD_HANDLER_SET_DATA  SetData;
  EFI_CONFIG_KEYWORD_HANDLER_GET_DATA  GetData;
};

// HII configuration routing protocol (UEFI specification 35.4): configuration strings routed to
// and from the configuration-access instances of the drivers, and conversions between
// configuration strings and storage blocks.
#pragma once

#include <Uefi/UefiInternalFormRepresentation.h>
#include <Protocol/DevicePath.h>

inline EFI_GUID gEfiHiiConfigRoutingProtocolGuid = { 0x587E72D7, 0xCC50, 0x4F79, { 0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F } };

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;

// *Progress points into the input string: at its end on success, else at the first character
// not processed. Results and Config strings are new pool memory that the caller frees.
typedef EFI_STATUS (EFIAPI *EFI_HII_EXTRACT_CONFIG) (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                     const CHAR16 *Request, EFI_STRING *Progress,
                                                     EFI_STRING *Results);
typedef EFI_STATUS (EFIAPI *EFI_HII_EXPORT_CONFIG) (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results);
typedef EFI_STATUS (EFIAPI *EFI_HII_ROUTE_CONFIG) (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   const CHAR16 *Configuration, EFI_STRING *Progress);
// ConfigRequest's <BlockName> elements answered from Block.
typedef EFI_STATUS (EFIAPI *EFI_HII_BLOCK_TO_CONFIG) (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                      const CHAR16 *ConfigRequest, const UINT8 *Block,
                                                      UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress);
// ConfigResp's values written into Block; *BlockSize in bytes (EFI_BUFFER_TOO_SMALL with the size).
typedef EFI_STATUS (EFIAPI *EFI_HII_CONFIG_TO_BLOCK) (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                      const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                                      EFI_STRING *Progress);
// The <AltResp> of ConfigResp for the varstore (Guid, Name, DevicePath) and AltCfgId; NULL
// selectors match any, AltCfgId NULL the current configuration.
typedef EFI_STATUS (EFIAPI *EFI_HII_GET_ALT_CFG) (const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                  const CHAR16 *ConfigResp, const EFI_GUID *Guid,
                                                  const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                  const UINT16 *AltCfgId, EFI_STRING *AltCfgResp);

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG   ExtractConfig;
  EFI_HII_EXPORT_CONFIG    ExportConfig;
  EFI_HII_ROUTE_CONFIG     RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG  BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK  ConfigToBlock;
  EFI_HII_GET_ALT_CFG      GetAltConfig;
};

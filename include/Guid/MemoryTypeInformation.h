// Memory type information: pages per memory type, as a variable, a configuration table and a
// GUID HOB under one GUID.
#pragma once

#include <Guid/ConfigurationTables.h>   // gEfiMemoryTypeInformationGuid

#define EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME  u"MemoryTypeInformation"

// An array of these ends with the entry of Type EfiMaxMemoryType (15).
typedef struct {
  UINT32  Type;
  UINT32  NumberOfPages;
} EFI_MEMORY_TYPE_INFORMATION;

static_assert (sizeof (EFI_MEMORY_TYPE_INFORMATION) == 8);

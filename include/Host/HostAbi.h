// The interface between hostfw and the host images it runs, beyond UEFI: the host services table
// (a configuration table) and the ELF note every host image carries. hostfw and the images'
// libraries both include it from here.
#pragma once

#include <Uefi.h>

inline EFI_GUID gHostServicesTableGuid = { 0x6C1E1F4A, 0x2D8B, 0x4E0B, { 0x9A, 0x51, 0x3F, 0x7C, 0x2B, 0x8D, 0x4E, 0x10 } };

#define HOST_SERVICES_TABLE_SIGNATURE  SIGNATURE_64 ('H', 'O', 'S', 'T', 'S', 'E', 'R', 'V')
#define HOST_SERVICES_TABLE_REVISION   2

struct HOST_SERVICES_TABLE {
  UINT64  Signature;
  UINT32  Revision;
  UINT32  Reserved;
  // Width is 1, 2, 4 or 8 bytes. An address no device model claims is a fatal report.
  UINT64 (EFIAPI *MmioRead) (UINT64 Address, UINT32 Width);
  VOID (EFIAPI *MmioWrite) (UINT64 Address, UINT32 Width, UINT64 Value);
  // Ends the machine with a fatal report naming the image; does not return.
  VOID (EFIAPI *DeadLoop) (EFI_HANDLE ImageHandle);
  // Revision 2: Count units of memory by physical address (RAM or a device model's MMIO window)
  // read into or written from Buffer; Width is a CPU I/O 2 width code (plain, FIFO or fill).
  // EFI_UNSUPPORTED when nothing covers a unit or the address is not aligned to it,
  // EFI_INVALID_PARAMETER for a bad width or a NULL buffer; nothing moves on an error.
  EFI_STATUS (EFIAPI *MemoryAccess) (BOOLEAN Write, UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer);
};

// Every host image carries one ELF note (owner "hostfw", type HOST_IMAGE_NOTE_TYPE) in a PT_NOTE
// segment, emitted by the image glue: the image's kind as a PE subsystem number and its name.
// A host image without it is taken for an application named after its file.
#define HOST_IMAGE_NOTE_OWNER  "hostfw"
#define HOST_IMAGE_NOTE_TYPE   1

#define HOST_IMAGE_SUBSYSTEM_APPLICATION          10
#define HOST_IMAGE_SUBSYSTEM_BOOT_SERVICE_DRIVER  11
#define HOST_IMAGE_SUBSYSTEM_RUNTIME_DRIVER       12

struct HOST_IMAGE_NOTE_DESCRIPTOR {
  UINT32  Subsystem;        // HOST_IMAGE_SUBSYSTEM_*
  CHAR8   ImageName[60];    // NUL-terminated base name ("ProbeApp")
};

struct HOST_IMAGE_NOTE {
  UINT32                      NameSize;         // sizeof (HOST_IMAGE_NOTE_OWNER): 7
  UINT32                      DescriptorSize;   // sizeof (HOST_IMAGE_NOTE_DESCRIPTOR)
  UINT32                      Type;             // HOST_IMAGE_NOTE_TYPE
  CHAR8                       Name[8];          // the owner, padded to 4 bytes
  HOST_IMAGE_NOTE_DESCRIPTOR  Descriptor;
};

static_assert (sizeof (HOST_IMAGE_NOTE_DESCRIPTOR) == 64 && sizeof (HOST_IMAGE_NOTE) == 84);

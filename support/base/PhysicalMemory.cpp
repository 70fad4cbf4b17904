// Memory by physical address (dmem, mm). On the host every access is checked by hostfw (an
// address nothing covers is an error); firmware builds access the address directly.
#include <support/base/IoLib.h>

#include <support/base/BaseMemoryLib.h>

#if FW_TARGET_HOST
#include <support/base/HostServices.h>
#endif

EFI_STATUS
PhysicalMemoryAccess (BOOLEAN Write, UINT64 Address, UINTN Width, UINTN Count, VOID *Buffer)
{
  UINT32 Code = Width == 1 ? 0 : Width == 2 ? 1 : Width == 4 ? 2 : Width == 8 ? 3 : 4;
  if (Code > 3 || Buffer == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Count == 0) {
    return EFI_SUCCESS;
  }
#if FW_TARGET_HOST
  return HostMemoryAccess (Write, Code, Address, Count, Buffer);
#else
  // Volatile units of the width, so that device registers see the accesses asked for.
  for (UINTN Index = 0; Index < Count; Index++) {
    UINTN Offset = Index * Width;
    VOID *Unit   = (VOID *)(UINTN)(Address + Offset);
    UINT8 *Data  = (UINT8 *)Buffer + Offset;
    switch (Width) {
    case 1:
      if (Write) { *(volatile UINT8 *)Unit = *Data; } else { *Data = *(volatile UINT8 *)Unit; }
      break;
    case 2: {
      UINT16 Value;
      CopyMem (&Value, Data, 2);
      if (Write) { *(volatile UINT16 *)Unit = Value; } else { Value = *(volatile UINT16 *)Unit; CopyMem (Data, &Value, 2); }
      break;
    }
    case 4: {
      UINT32 Value;
      CopyMem (&Value, Data, 4);
      if (Write) { *(volatile UINT32 *)Unit = Value; } else { Value = *(volatile UINT32 *)Unit; CopyMem (Data, &Value, 4); }
      break;
    }
    default: {
      UINT64 Value;
      CopyMem (&Value, Data, 8);
      if (Write) { *(volatile UINT64 *)Unit = Value; } else { Value = *(volatile UINT64 *)Unit; CopyMem (Data, &Value, 8); }
      break;
    }
    }
  }
  return EFI_SUCCESS;
#endif
}

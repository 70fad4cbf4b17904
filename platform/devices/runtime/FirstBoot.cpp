// The variables a UEFI platform provides at every boot: languages, consoles, Timeout and the
// supported OS indications. Non-volatile ones are created only when absent, so a user's choice
// survives; the volatile ones describe this boot and are read-only for callers.
#include "devices/runtime/Runtime.h"
#include "core/HostUtil.h"

#include <Guid/GlobalVariable.h>

namespace hostfw {

namespace {

constexpr UINT32 kNvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kBsRt   = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

constexpr size_t kMaxConsolePathSize = 4096;

void
Produce (const CHAR16 *Name, const void *Data, size_t Size)
{
  EFI_STATUS Status = VariableSetInternal (Name, gEfiGlobalVariableGuid, kBsRt, Data, Size);
  if (EFI_ERROR (Status)) {
    std::u16string Wide (Name);
    DebugLog ("variables: cannot create %s (status 0x%llx)", std::string (Wide.begin (), Wide.end ()).c_str (),
              (unsigned long long)Status);
    return;
  }
  VariableMarkReadOnly (Name, gEfiGlobalVariableGuid);
}

void
CreateIfAbsent (const CHAR16 *Name, const void *Data, size_t Size)
{
  if (VariableGetInternal (Name, gEfiGlobalVariableGuid, nullptr, nullptr)) {
    return;
  }
  EFI_STATUS Status = VariableSetInternal (Name, gEfiGlobalVariableGuid, kNvBsRt, Data, Size);
  if (EFI_ERROR (Status)) {
    std::u16string Wide (Name);
    DebugLog ("variables: cannot create %s (status 0x%llx)", std::string (Wide.begin (), Wide.end ()).c_str (),
              (unsigned long long)Status);
  }
}

// The bytes of the device path on Handle, end node included; empty when there is none or it
// is not a well-formed path.
std::vector<UINT8>
DevicePathOf (EFI_HANDLE Handle)
{
  if (Handle == nullptr) {
    return {};
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR (CoreHandleProtocol (Handle, &gEfiDevicePathProtocolGuid, &Interface)) || Interface == nullptr) {
    return {};
  }
  const UINT8 *Bytes = (const UINT8 *)Interface;
  size_t       Size  = 0;
  for (;;) {
    if (Size + sizeof (EFI_DEVICE_PATH_PROTOCOL) > kMaxConsolePathSize) {
      return {};
    }
    const UINT8 *Node   = Bytes + Size;
    size_t       Length = LeRead16 (Node + 2);
    if (Length < sizeof (EFI_DEVICE_PATH_PROTOCOL) || Size + Length > kMaxConsolePathSize) {
      return {};
    }
    Size += Length;
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return std::vector<UINT8> (Bytes, Bytes + Size);
    }
  }
}

struct ConsoleVariables {
  const CHAR16 *Name;
  const CHAR16 *DevName;
  EFI_HANDLE EFI_SYSTEM_TABLE::*Handle;
};

constexpr ConsoleVariables mConsoles[] = {
  { EFI_CON_IN_VARIABLE_NAME,  EFI_CON_IN_DEV_VARIABLE_NAME,  &EFI_SYSTEM_TABLE::ConsoleInHandle },
  { EFI_CON_OUT_VARIABLE_NAME, EFI_CON_OUT_DEV_VARIABLE_NAME, &EFI_SYSTEM_TABLE::ConsoleOutHandle },
  { EFI_ERR_OUT_VARIABLE_NAME, EFI_ERR_OUT_DEV_VARIABLE_NAME, &EFI_SYSTEM_TABLE::StandardErrorHandle },
};

}  // namespace

void
FirstBootVariablesCreate ()
{
  static const char PlatformLangCodes[] = "en;fr;en-US;fr-FR";
  static const char LangCodes[]         = "engfra";
  static const char PlatformLang[]      = "en-US";
  static const char Lang[]              = "eng";
  Produce (EFI_PLATFORM_LANG_CODES_VARIABLE_NAME, PlatformLangCodes, sizeof PlatformLangCodes);
  Produce (EFI_LANG_CODES_VARIABLE_NAME, LangCodes, sizeof LangCodes);
  CreateIfAbsent (EFI_PLATFORM_LANG_VARIABLE_NAME, PlatformLang, sizeof PlatformLang);
  CreateIfAbsent (EFI_LANG_VARIABLE_NAME, Lang, sizeof Lang);

  UINT16 Timeout = kDefaultTimeout;
  CreateIfAbsent (EFI_TIME_OUT_VARIABLE_NAME, &Timeout, sizeof Timeout);

  EFI_SYSTEM_TABLE *System = SystemTable ();
  for (const ConsoleVariables &Console : mConsoles) {
    std::vector<UINT8> Path = System != nullptr ? DevicePathOf (System->*Console.Handle) : std::vector<UINT8> ();
    if (Path.empty ()) {
      continue;
    }
    Produce (Console.DevName, Path.data (), Path.size ());
    CreateIfAbsent (Console.Name, Path.data (), Path.size ());
  }

  UINT64 OsIndicationsSupported = EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  Produce (EFI_OS_INDICATIONS_SUPPORT_VARIABLE_NAME, &OsIndicationsSupported, sizeof OsIndicationsSupported);
}

}  // namespace hostfw

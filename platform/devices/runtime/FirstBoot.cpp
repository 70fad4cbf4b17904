// The variables a UEFI platform provides at every boot: languages, consoles, Timeout and the
// supported OS indications. Non-volatile ones are created only when absent, so a user's choice
// survives; the volatile ones describe this boot and are read-only for callers.
#include "devices/runtime/Runtime.h"
#include "core/HostUtil.h"

#include <Guid/GlobalVariable.h>
#include <Guid/PcAnsi.h>

#include "devices/serial/SerialPort.h"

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

// Port's device path with a terminal-type node of Guid before its end node.
std::vector<UINT8>
SerialTerminalDevicePath (size_t Port, const EFI_GUID &Guid)
{
  std::vector<UINT8> Path = SerialPortDevicePath (Port);
  Path.resize (Path.size () - sizeof (EFI_DEVICE_PATH_PROTOCOL));
  const UINT8 Header[] = { MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, 20, 0 };
  Path.insert (Path.end (), Header, Header + sizeof Header);
  Path.insert (Path.end (), (const UINT8 *)&Guid, (const UINT8 *)&Guid + sizeof Guid);
  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  return Path;
}

// Multi-instance: Path's end node becomes an end-of-instance node, then Instance follows.
void
AppendInstance (std::vector<UINT8> &Path, const std::vector<UINT8> &Instance)
{
  Path[Path.size () - 3] = END_INSTANCE_DEVICE_PATH_SUBTYPE;
  Path.insert (Path.end (), Instance.begin (), Instance.end ());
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

  // Each console lists the terminal's own device and a terminal on every serial port (VT100 on
  // the first, PC-ANSI on the others); the first port's terminal is chosen besides the device.
  EFI_SYSTEM_TABLE *System = SystemTable ();
  for (const ConsoleVariables &Console : mConsoles) {
    std::vector<UINT8> Path = System != nullptr ? DevicePathOf (System->*Console.Handle) : std::vector<UINT8> ();
    if (Path.empty ()) {
      continue;
    }
    std::vector<UINT8> Devices = Path;
    std::vector<UINT8> Chosen  = Path;
    for (size_t Port = 0; Port < kSerialPortCount; Port++) {
      std::vector<UINT8> Terminal = SerialTerminalDevicePath (Port, Port == 0 ? gEfiVT100Guid : gEfiPcAnsiGuid);
      AppendInstance (Devices, Terminal);
      if (Port == 0) {
        AppendInstance (Chosen, Terminal);
      }
    }
    Produce (Console.DevName, Devices.data (), Devices.size ());
    CreateIfAbsent (Console.Name, Chosen.data (), Chosen.size ());
  }

  UINT64 OsIndicationsSupported = EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  Produce (EFI_OS_INDICATIONS_SUPPORT_VARIABLE_NAME, &OsIndicationsSupported, sizeof OsIndicationsSupported);
}

}  // namespace hostfw

#include "CommandLine.h"

#include <algorithm>
#include <cstdlib>

namespace hostfw {

namespace {

enum class OptionKind { Flag, Value };

struct OPTION {
  const char *Name;
  OptionKind  Kind;
  const char *Argument;   // the value's name in the usage text; "" for a flag
  const char *Help;
};

constexpr OPTION kOptions[] = {
  { "--fs", OptionKind::Value, "DIR", "a host directory as a file system (repeatable, in order)" },
  { "--disk", OptionKind::Value, "IMG", "a disk image as a block device (repeatable)" },
  { "--vars", OptionKind::Value, "FILE", "non-volatile variables (created when absent)" },
  { "--driver", OptionKind::Value, "IMG", "a driver image loaded before connect-all (repeatable)" },
  { "--no-drivers", OptionKind::Flag, "", "load no driver images" },
  { "--smbios", OptionKind::Value, "FILE", "SMBIOS tables (a dmidecode --dump-bin file)" },
  { "--acpi", OptionKind::Value, "DIR", "ACPI tables, one <sig>.dat per table, rsdp.dat optional" },
  { "--clock", OptionKind::Value, "real|virtual", "the machine's clock (default real)" },
  { "--screen", OptionKind::Value, "FILE", "write the text of the final screen to FILE" },
  { "--keys", OptionKind::Value, "FILE", "scripted key strokes" },
  { "--debug-log", OptionKind::Value, "FILE", "the debug port's bytes (default -: standard error)" },
  { "--no-reboot", OptionKind::Flag, "", "a reset ends hostfw (exit 4) instead of restarting" },
  { "--strict", OptionKind::Flag, "", "every detected misuse of a service is fatal" },
  { "--mode", OptionKind::Value, "COLSxROWS", "the console size (default: the terminal's, else 80x25)" },
  { "--help", OptionKind::Flag, "", "this text" },
};

const OPTION *
FindOption (const std::string &Name)
{
  for (const OPTION &Option : kOptions) {
    if (Name == Option.Name) {
      return &Option;
    }
  }
  return nullptr;
}

bool
ParseSize (const std::string &Text, UINTN &Columns, UINTN &Rows)
{
  size_t Cross = Text.find ('x');
  if (Cross == std::string::npos || Cross == 0 || Cross + 1 >= Text.size ()) {
    return false;
  }
  auto Number = [] (const std::string &Digits, UINTN &Value) {
    if (Digits.empty () || Digits.size () > 5 || Digits.find_first_not_of ("0123456789") != std::string::npos) {
      return false;
    }
    Value = (UINTN)std::strtoul (Digits.c_str (), nullptr, 10);
    return true;
  };
  return Number (Text.substr (0, Cross), Columns) && Number (Text.substr (Cross + 1), Rows) && Columns >= 20 &&
         Rows >= 5 && Columns <= 1000 && Rows <= 1000;
}

// Applies one option with its value; false with Error set when the value is not valid.
bool
ApplyOption (const std::string &Name, const std::string &Value, Options &Opts, std::string &Error)
{
  if (Name == "--fs") {
    Opts.FileSystems.push_back (Value);
  } else if (Name == "--disk") {
    Opts.Disks.push_back (Value);
  } else if (Name == "--vars") {
    Opts.VarsFile = Value;
  } else if (Name == "--driver") {
    Opts.Drivers.push_back (Value);
    Opts.DefaultDrivers = false;
  } else if (Name == "--no-drivers") {
    Opts.DefaultDrivers = false;
  } else if (Name == "--smbios") {
    Opts.SmbiosFile = Value;
  } else if (Name == "--acpi") {
    Opts.AcpiDir = Value;
  } else if (Name == "--clock") {
    if (Value == "real") {
      Opts.Clock = ClockMode::Real;
    } else if (Value == "virtual") {
      Opts.Clock = ClockMode::Virtual;
    } else {
      Error = "--clock takes real or virtual, not '" + Value + "'";
      return false;
    }
  } else if (Name == "--screen") {
    Opts.ScreenFile = Value;
  } else if (Name == "--keys") {
    Opts.KeysFile = Value;
  } else if (Name == "--debug-log") {
    Opts.DebugLogFile = Value;
  } else if (Name == "--no-reboot") {
    Opts.NoReboot = true;
  } else if (Name == "--strict") {
    Opts.Strict = true;
  } else if (Name == "--mode") {
    if (!ParseSize (Value, Opts.Columns, Opts.Rows)) {
      Error = "--mode takes COLSxROWS (at least 20x5), not '" + Value + "'";
      return false;
    }
  }
  return true;
}

void
AppendUtf8 (std::u16string &Out, const std::string &Text)
{
  for (size_t Index = 0; Index < Text.size ();) {
    unsigned char Lead = (unsigned char)Text[Index];
    UINT32        Code;
    size_t        Length;
    if (Lead < 0x80) {
      Code = Lead, Length = 1;
    } else if ((Lead & 0xE0) == 0xC0) {
      Code = Lead & 0x1F, Length = 2;
    } else if ((Lead & 0xF0) == 0xE0) {
      Code = Lead & 0x0F, Length = 3;
    } else if ((Lead & 0xF8) == 0xF0) {
      Code = Lead & 0x07, Length = 4;
    } else {
      Out.push_back (0xFFFD);
      Index++;
      continue;
    }
    bool Valid = Index + Length <= Text.size ();
    for (size_t Next = 1; Valid && Next < Length; Next++) {
      unsigned char Byte = (unsigned char)Text[Index + Next];
      Valid              = (Byte & 0xC0) == 0x80;
      Code               = (Code << 6) | (Byte & 0x3F);
    }
    if (!Valid) {
      Out.push_back (0xFFFD);
      Index++;
      continue;
    }
    // UCS-2 has no room beyond the basic plane.
    Out.push_back (Code <= 0xFFFF && (Code < 0xD800 || Code > 0xDFFF) ? (CHAR16)Code : (CHAR16)0xFFFD);
    Index += Length;
  }
}

}  // namespace

CommandLineResult
ParseCommandLine (const std::vector<std::string> &Arguments, Options &Opts, std::string &Error)
{
  bool Help = false;
  for (size_t Index = 0; Index < Arguments.size (); Index++) {
    const std::string &Argument = Arguments[Index];
    if (Argument == "--") {
      Index++;
      if (Index < Arguments.size ()) {
        Opts.Image     = Arguments[Index];
        Opts.ImageArgs = std::vector<std::string> (Arguments.begin () + (long)Index + 1, Arguments.end ());
      }
      break;
    }
    if (Argument.size () < 2 || Argument[0] != '-') {
      // IMAGE: everything after it belongs to the image.
      Opts.Image     = Argument;
      Opts.ImageArgs = std::vector<std::string> (Arguments.begin () + (long)Index + 1, Arguments.end ());
      break;
    }
    std::string Name     = Argument;
    std::string Value;
    bool        HasValue = false;
    size_t      Equals   = Argument.find ('=');
    if (Argument.rfind ("--", 0) == 0 && Equals != std::string::npos) {
      Name     = Argument.substr (0, Equals);
      Value    = Argument.substr (Equals + 1);
      HasValue = true;
    }
    const OPTION *Option = FindOption (Name);
    if (Option == nullptr) {
      Error = "unknown option '" + Name + "'";
      return CommandLineResult::UsageError;
    }
    if (Option->Kind == OptionKind::Flag) {
      if (HasValue) {
        Error = Name + " takes no value";
        return CommandLineResult::UsageError;
      }
    } else if (!HasValue) {
      if (Index + 1 >= Arguments.size ()) {
        Error = Name + " needs a value";
        return CommandLineResult::UsageError;
      }
      Value = Arguments[++Index];
    }
    if (Option->Kind == OptionKind::Value && Value.empty ()) {
      Error = Name + " needs a value";
      return CommandLineResult::UsageError;
    }
    if (Name == "--help") {
      Help = true;
      continue;
    }
    if (!ApplyOption (Name, Value, Opts, Error)) {
      return CommandLineResult::UsageError;
    }
  }
  return Help ? CommandLineResult::Help : CommandLineResult::Run;
}

std::string
UsageText ()
{
  std::string Text =
    "usage: hostfw [options] [IMAGE [ARGS...]]\n"
    "Boots a UEFI machine inside this process, loads the driver images, connects every controller\n"
    "and starts IMAGE with ARGS as its command line (no IMAGE: the boot manager path).\n"
    "\noptions:\n";
  for (const OPTION &Option : kOptions) {
    std::string Usage = std::string (Option.Name) + (*Option.Argument != 0 ? " " : "") + Option.Argument;
    Usage.resize (std::max<size_t> (Usage.size () + 1, 24), ' ');
    Text += "  " + Usage + Option.Help + "\n";
  }
  Text +=
    "\nexit status: 0 success or shutdown, 1 the image returned an error, 2 usage error,\n"
    "3 fatal report, 4 reset with --no-reboot\n";
  return Text;
}

std::u16string
ImageCommandLine (const std::string &ImageFileName, const std::vector<std::string> &Arguments)
{
  std::u16string Line;
  AppendUtf8 (Line, ImageFileName);
  for (const std::string &Argument : Arguments) {
    Line.push_back (u' ');
    bool Quote = Argument.empty () || Argument.find_first_of (" \t") != std::string::npos;
    if (Quote) {
      Line.push_back (u'"');
    }
    AppendUtf8 (Line, Argument);
    if (Quote) {
      Line.push_back (u'"');
    }
  }
  return Line;
}

}  // namespace hostfw

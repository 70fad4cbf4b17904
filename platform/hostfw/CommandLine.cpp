/*
 * Turns the words of the command line into Options, prints the option list for the help text, and
 * builds the UCS-2 command line an image receives. Options are rows of a table, each with its
 * name, the text of its argument, its help and a function that applies it; the parser and the help
 * text both read these rows, so a new option needs only a new row. A name is looked up in hostfw's
 * own table first and then among the devices' options. Parsing stops at the image, and the words
 * after it are kept unread for ImageCommandLine.
 */
#include "CommandLine.h"
#include "devices/Devices.h"

#include <algorithm>

namespace hostfw {

namespace {

// hostfw's own options; each device declares its own (devices/Devices.h).
constexpr DEVICE_OPTION kOptions[] = {
  { "--driver", "IMG", "a driver image loaded before connect-all (repeatable)",
    [] (const std::string &Value, Options &Opts, std::string &) {
      Opts.Drivers.push_back (Value);
      // Naming a driver replaces the default ones. --no-drivers clears the same flag but leaves
      // Drivers alone, so drivers named beside it, before or after, are still loaded.
      Opts.DefaultDrivers = false;
      return true;
    } },
  { "--no-drivers", "", "load no driver images",
    [] (const std::string &, Options &Opts, std::string &) { Opts.DefaultDrivers = false; return true; } },
  { "--clock", "real|virtual", "the machine's clock (default real)",
    [] (const std::string &Value, Options &Opts, std::string &Error) {
      if (Value != "real" && Value != "virtual") {
        Error = "--clock takes real or virtual, not '" + Value + "'";
        return false;
      }
      Opts.Clock = Value == "real" ? ClockMode::Real : ClockMode::Virtual;
      return true;
    } },
  { "--no-reboot", "", "a reset ends hostfw (exit 4) instead of restarting",
    [] (const std::string &, Options &Opts, std::string &) { Opts.NoReboot = true; return true; } },
  { "--strict", "", "every detected misuse of a service is fatal",
    [] (const std::string &, Options &Opts, std::string &) { Opts.Strict = true; return true; } },
  { "--verbose", "", "more on the debug log: also the memory drivers still loaded hold at the end",
    [] (const std::string &, Options &Opts, std::string &) { Opts.Verbose = true; return true; } },
  { "--help", "", "this text", nullptr },
};

// hostfw's own options win over a device option of the same name. Null means that neither knows
// the name.
const DEVICE_OPTION *
FindOption (const std::string &Name)
{
  for (const DEVICE_OPTION &Option : kOptions) {
    if (Name == Option.Name) {
      return &Option;
    }
  }
  return FindDeviceOption (Name);
}

// Appends Text as UCS-2, with U+FFFD for whatever it cannot hold. A stray or cut-off byte costs
// one U+FFFD and decoding resumes at the next byte; a well-formed sequence for a surrogate or for
// a character above U+FFFF gives one U+FFFD for all its bytes, so F0 9F 98 80 becomes a single
// one.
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
    // Checks that the whole sequence fits before the loop reads its continuation bytes.
    bool Valid = Index + Length <= Text.size ();
    for (size_t Next = 1; Valid && Next < Length; Next++) {
      unsigned char Byte = (unsigned char)Text[Index + Next];
      Valid              = (Byte & 0xC0) == 0x80;
      Code               = (Code << 6) | (Byte & 0x3F);
    }
    if (!Valid) {
      Out.push_back (0xFFFD);
      // Steps over the lead byte only, so a good character after it survives: C3 followed by "("
      // gives U+FFFD and then "(".
      Index++;
      continue;
    }
    // An overlong form (C0 80 for NUL, say) is no character: one U+FFFD for the whole sequence.
    constexpr UINT32 kShortest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    // Indexed by sequence length, the table gives the smallest code that needs that many bytes. C0
    // 80 decodes to 0, below the 0x80 for two bytes, and is refused, so no NUL slips in this way.
    if (Code < kShortest[Length]) {
      Out.push_back (0xFFFD);
      Index += Length;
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
    // Takes the next word as the image even if it starts with a dash. With nothing after it, Image
    // stays as it was.
    if (Argument == "--") {
      Index++;
      if (Index < Arguments.size ()) {
        Opts.Image     = Arguments[Index];
        Opts.ImageArgs = std::vector<std::string> (Arguments.begin () + (long)Index + 1, Arguments.end ());
      }
      break;
    }
    // An empty word or a lone "-" is too short to be an option and counts as the image.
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
    // Splits at the first equals sign only, so a value may contain others: "--name=a=b" gives the
    // value "a=b".
    if (Argument.rfind ("--", 0) == 0 && Equals != std::string::npos) {
      Name     = Argument.substr (0, Equals);
      Value    = Argument.substr (Equals + 1);
      HasValue = true;
    }
    const DEVICE_OPTION *Option = FindOption (Name);
    if (Option == nullptr) {
      Error = "unknown option '" + Name + "'";
      return CommandLineResult::UsageError;
    }
    // An empty argument text in the table is what makes an option a flag.
    bool Flag = *Option->Argument == 0;
    if (Flag) {
      if (HasValue) {
        Error = Name + " takes no value";
        return CommandLineResult::UsageError;
      }
    } else if (!HasValue) {
      if (Index + 1 >= Arguments.size ()) {
        Error = Name + " needs a value";
        return CommandLineResult::UsageError;
      }
      // The next word is the value whatever it looks like, leading dashes included, and the index
      // moves on so that it is not parsed again.
      Value = Arguments[++Index];
    }
    // Catches both forms of an empty value, "--clock=" and an empty next word.
    if (!Flag && Value.empty ()) {
      Error = Name + " needs a value";
      return CommandLineResult::UsageError;
    }
    // Handled before Apply is called, because this row has no function. Parsing goes on, so a
    // usage error later in the options still wins over the help.
    if (Name == "--help") {
      Help = true;
      continue;
    }
    // The option's function leaves its own message in Error. Options applied before a failure stay
    // in Opts.
    if (!Option->Apply (Value, Opts, Error)) {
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
  auto Line = [&Text] (const DEVICE_OPTION &Option) {
    std::string Usage = std::string (Option.Name) + (*Option.Argument != 0 ? " " : "") + Option.Argument;
    // Pads the usage to 24 columns, or by one blank if it is longer, so the help text never
    // touches it: "--clock real|virtual" has 20 characters and gets 4 blanks.
    Usage.resize (std::max<size_t> (Usage.size () + 1, 24), ' ');
    Text += "  " + Usage + Option.Help + "\n";
  };
  for (const DEVICE *Device : RegisteredDevices ()) {
    for (const DEVICE_OPTION &Option : Device->Options) {
      Line (Option);
    }
  }
  for (const DEVICE_OPTION &Option : kOptions) {
    Line (Option);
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
    // An empty argument needs the quotes too, or it would vanish between two blanks: the arguments
    // "a b" and an empty one after app.efi give app.efi "a b" "".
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

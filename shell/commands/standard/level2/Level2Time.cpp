// date, time and timezone over the runtime services' clock. Zones are kept as the clock keeps
// them (minutes, local time = UTC - zone); users type offsets east of UTC.
#include "Level2Commands.h"

#include <support/base/ScopeGuard.h>
#include <support/base/UefiBootServicesTableLib.h>

namespace {

const ShellOptionItem mDateOptions[] = { { u"-sfo", ShellOptionFlag }, { NULL, ShellOptionFlag } };
const ShellOptionItem mTimeOptions[] = { { u"-d", ShellOptionValue }, { u"-tz", ShellOptionValue }, { NULL, ShellOptionFlag } };
const ShellOptionItem mZoneOptions[] = {
  { u"-l", ShellOptionFlag }, { u"-f", ShellOptionFlag }, { u"-s", ShellOptionTimeValue }, { NULL, ShellOptionFlag },
};

struct TimeZoneRow {
  INT16         TimeZone;
  EFI_STRING_ID StringId;
};

const TimeZoneRow TimeZoneTable[] = {
  { 720, 62 },
  { 660, 63 },
  { 600, 64 },
  { 540, 65 },
  { 480, 66 },
  { 420, 67 },
  { 360, 68 },
  { 300, 69 },
  { 270, 70 },
  { 240, 71 },
  { 210, 72 },
  { 180, 73 },
  { 120, 74 },
  { 60, 75 },
  { 0, 76 },
  { -60, 77 },
  { -120, 78 },
  { -180, 79 },
  { -210, 80 },
  { -240, 81 },
  { -270, 82 },
  { -300, 83 },
  { -330, 84 },
  { -345, 85 },
  { -360, 86 },
  { -390, 87 },
  { -420, 88 },
  { -480, 89 },
  { -540, 90 },
  { -570, 91 },
  { -600, 92 },
  { -660, 93 },
  { -720, 94 },
  { -780, 95 },
  { -840, 96 },
  { 2047, 97 },
};

constexpr UINTN kAllOnes = static_cast<UINTN> (-1);

const CHAR16 *
Positional (const ShellOptionPackage *Package, UINTN Position)
{
  return Package != NULL ? ShellLibGetPositional (Package, Position) : NULL;
}

BOOLEAN
DateTimeTextIsValid (const CHAR16 *Text, CHAR16 Separator, UINTN MinSeparators, UINTN MaxSeparators, BOOLEAN AllowMinus)
{
  if (AllowMinus && *Text == u'-') {
    Text++;
  }
  if (*Text < u'0' || *Text > u'9') {
    return FALSE;
  }
  UINTN Separators = 0;
  for (; *Text != 0; Text++) {
    if (*Text == Separator) {
      Separators++;
    } else if (*Text < u'0' || *Text > u'9') {
      return FALSE;
    }
  }
  return Separators >= MinSeparators && Separators <= MaxSeparators;
}

// The number of the field that starts at Text and ends at Separator or the end; all ones when
// the field is empty.
UINTN
FieldNumber (const CHAR16 *Text, CHAR16 Separator)
{
  CHAR16 Digits[24] = {};
  UINTN  Length     = 0;
  while (Text[Length] != 0 && Text[Length] != Separator && Length + 1 < sizeof (Digits) / sizeof (Digits[0])) {
    Digits[Length] = Text[Length];
    Length++;
  }
  return Length == 0 ? kAllOnes : ShellLibStringToUintn (Digits);
}

// The field after the Index-th Separator, or NULL.
const CHAR16 *
FieldAfter (const CHAR16 *Text, CHAR16 Separator, UINTN Index)
{
  for (; *Text != 0; Text++) {
    if (*Text == Separator && --Index == 0) {
      return Text + 1;
    }
  }
  return NULL;
}

BOOLEAN
ReadClock (const CHAR16 *Command, EFI_TIME *Time)
{
  EFI_STATUS Status = gRT->GetTime (Time, NULL);
  if (EFI_ERROR (Status)) {
    Level2Print (STR_LEVEL2_GEN_UEFI_FUNC_WARN, Command, u"gRT->GetTime", Status);
    return FALSE;
  }
  return TRUE;
}

UINT32
ZoneHours (INT16 Zone)
{
  return static_cast<UINT32> ((Zone < 0 ? -Zone : Zone) / 60);
}

UINT32
ZoneMinutes (INT16 Zone)
{
  return static_cast<UINT32> ((Zone < 0 ? -Zone : Zone) % 60);
}

const CHAR16 *
ZoneSign (INT16 Zone)
{
  return Zone > 0 ? u"-" : u"+";
}

VOID
ShowTime (const EFI_TIME &Time)
{
  if (Time.TimeZone == EFI_UNSPECIFIED_TIMEZONE) {
    Level2Print (STR_LEVEL2_TIME_FORMAT_LOCAL, static_cast<UINT32> (Time.Hour), static_cast<UINT32> (Time.Minute),
                 static_cast<UINT32> (Time.Second));
  } else {
    Level2Print (STR_LEVEL2_TIME_FORMAT, static_cast<UINT32> (Time.Hour), static_cast<UINT32> (Time.Minute),
                 static_cast<UINT32> (Time.Second), ZoneSign (Time.TimeZone), ZoneHours (Time.TimeZone),
                 ZoneMinutes (Time.TimeZone));
  }
}

BOOLEAN
IsLocalText (const CHAR16 *Text)
{
  return Level2StrniCompare (Text, u"_local", 7) == 0 && StrLen (Text) == 6;
}

}  // namespace

SHELL_STATUS EFIAPI
ShellCommandRunDate (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"date", mDateOptions, &Package, FALSE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Positional (Package, 2) != NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"date");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Argument = Positional (Package, 1);
  EFI_TIME      Time     = {};
  if (Argument == NULL) {
    if (!ReadClock (u"date", &Time)) {
      return SHELL_DEVICE_ERROR;
    }
    if (Package != NULL && ShellLibGetOptionFlag (Package, u"-sfo")) {
      Level2Print (STR_LEVEL2_GEN_SFO_HEADER, u"date");
      Level2Print (STR_LEVEL2_DATE_SFO_FORMAT, static_cast<UINT32> (Time.Day), static_cast<UINT32> (Time.Month),
                   static_cast<UINT32> (Time.Year));
    } else {
      Level2Print (STR_LEVEL2_DATE_FORMAT, static_cast<UINT32> (Time.Month), static_cast<UINT32> (Time.Day),
                   static_cast<UINT32> (Time.Year));
    }
    return SHELL_SUCCESS;
  }
  BOOLEAN Set = FALSE;
  if (DateTimeTextIsValid (Argument, u'/', 2, 2, FALSE) && ReadClock (u"date", &Time)) {
    UINTN Month = FieldNumber (Argument, u'/');
    UINTN Day   = FieldNumber (FieldAfter (Argument, u'/', 1), u'/');
    UINTN Year  = FieldNumber (FieldAfter (Argument, u'/', 2), u'/');
    if (Year < 100) {
      Year += Year >= 98 ? 1900 : 2000;
    }
    if (Month <= 0xFF && Day <= 0xFF && Year <= 0xFFFF) {
      Time.Month = static_cast<UINT8> (Month);
      Time.Day   = static_cast<UINT8> (Day);
      Time.Year  = static_cast<UINT16> (Year);
      Set        = !EFI_ERROR (gRT->SetTime (&Time));
    }
  }
  if (!Set) {
    Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"date", Argument);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI
ShellCommandRunTime (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"time", mTimeOptions, &Package, TRUE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  EFI_TIME    Time = {};
  if (!ReadClock (u"time", &Time)) {
    return SHELL_DEVICE_ERROR;
  }
  if (Positional (Package, 2) != NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"time");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Argument = Positional (Package, 1);
  BOOLEAN       HasD     = Package != NULL && ShellLibGetOptionFlag (Package, u"-d");
  BOOLEAN       HasTz    = Package != NULL && ShellLibGetOptionFlag (Package, u"-tz");
  const CHAR16 *DValue   = HasD ? ShellLibGetOptionValue (Package, u"-d") : NULL;
  const CHAR16 *TzValue  = HasTz ? ShellLibGetOptionValue (Package, u"-tz") : NULL;
  if (Argument == NULL && !HasD && !HasTz) {
    ShowTime (Time);
    Level2Print (STR_LEVEL2_GEN_CRLF);
    return SHELL_SUCCESS;
  }
  if (HasD && DValue == NULL) {
    ShowTime (Time);
    static const EFI_STRING_ID Daylight[] = { STR_LEVEL2_TIME_DST0, STR_LEVEL2_TIME_DST1, STR_LEVEL2_TIME_DST2, STR_LEVEL2_TIME_DST3 };
    if (Time.Daylight < 4) {
      Level2Print (Daylight[Time.Daylight]);
    } else {
      Level2Print (STR_LEVEL2_GEN_UEFI_FUNC_ERROR, u"time", u"gRT->GetTime", u"TheTime.Daylight",
                   static_cast<UINT32> (Time.Daylight));
    }
    return SHELL_SUCCESS;
  }
  BOOLEAN Bad  = FALSE;
  INT16   Zone = 0;
  if (TzValue != NULL) {
    if (IsLocalText (TzValue)) {
      Zone = EFI_UNSPECIFIED_TIMEZONE;
    } else {
      const CHAR16 *Digits   = TzValue[0] == u'-' || TzValue[0] == u'+' ? TzValue + 1 : TzValue;
      UINTN         Minutes  = ShellLibIsNumber (Digits, FALSE) ? ShellLibStringToUintn (Digits) : kAllOnes;
      if (Minutes > 1440) {
        Level2Print (STR_LEVEL2_GEN_PARAM_INV_FLAG, u"time", Digits, u"-tz");
        Bad = TRUE;
      } else {
        INTN East = TzValue[0] == u'-' ? -static_cast<INTN> (Minutes) : static_cast<INTN> (Minutes);
        Zone      = static_cast<INT16> (-East);
      }
    }
  }
  UINTN DaylightValue = 0;
  if (DValue != NULL) {
    // Every combination of the two daylight bits is a valid setting.
    DaylightValue = DValue[0] != u'-' && ShellLibIsNumber (DValue, FALSE) ? ShellLibStringToUintn (DValue) : kAllOnes;
    if (DaylightValue > 3) {
      Level2Print (STR_LEVEL2_GEN_PARAM_INV_FLAG, u"time", DValue, u"-d");
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (Bad) {
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN Set = Argument == NULL || DateTimeTextIsValid (Argument, u':', 1, 2, FALSE);
  if (Set) {
    Set = ReadClock (u"time", &Time);
  }
  if (Set && Argument != NULL) {
    UINTN         Hour   = FieldNumber (Argument, u':');
    UINTN         Minute = FieldNumber (FieldAfter (Argument, u':', 1), u':');
    const CHAR16 *Third  = FieldAfter (Argument, u':', 2);
    UINTN         Second = Third != NULL && *Third != 0 ? FieldNumber (Third, u':') : 0;
    Set                  = Hour <= 0xFF && Minute <= 0xFF && Second <= 0xFF;
    Time.Hour            = static_cast<UINT8> (Hour);
    Time.Minute          = static_cast<UINT8> (Minute);
    Time.Second          = static_cast<UINT8> (Second);
  }
  if (Set) {
    if (TzValue != NULL) {
      Time.TimeZone = Zone;
    }
    if (DValue != NULL) {
      Time.Daylight = static_cast<UINT8> (DaylightValue);
    }
    Set = !EFI_ERROR (gRT->SetTime (&Time));
  }
  if (!Set) {
    Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"time", Argument != NULL ? Argument : u"");
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI
ShellCommandRunTimeZone (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  ShellLibReinitialize ();
  ShellOptionPackage *Package = NULL;
  SHELL_STATUS        Result  = Level2ParseLine (u"timezone", mZoneOptions, &Package, TRUE);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  SCOPE_GUARD FreePackage ([Package] { ShellLibFreeOptionPackage (Package); });
  if (Positional (Package, 1) != NULL) {
    Level2Print (STR_LEVEL2_GEN_TOO_MANY, u"timezone");
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN List = Package != NULL && ShellLibGetOptionFlag (Package, u"-l");
  BOOLEAN Full = Package != NULL && ShellLibGetOptionFlag (Package, u"-f");
  EFI_TIME Time = {};
  if (Package != NULL && ShellLibGetOptionFlag (Package, u"-s")) {
    if (List || Full) {
      Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"timezone", u"-l or -f");
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *Value = ShellLibGetOptionValue (Package, u"-s");
    if (Value == NULL) {
      Level2Print (STR_LEVEL2_GEN_NO_VALUE, u"timezone", u"-s");
      return SHELL_INVALID_PARAMETER;
    }
    BOOLEAN Set = FALSE;
    if (IsLocalText (Value)) {
      if (ReadClock (u"timezone", &Time)) {
        Time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
        Set           = !EFI_ERROR (gRT->SetTime (&Time));
      }
    } else if (DateTimeTextIsValid (Value, u':', 1, 1, TRUE) && ReadClock (u"timezone", &Time)) {
      BOOLEAN       Minus   = Value[0] == u'-';
      const CHAR16 *Hours   = Minus ? Value + 1 : Value;
      UINTN         H       = FieldNumber (Hours, u':');
      UINTN         M       = FieldNumber (FieldAfter (Hours, u':', 1), u':');
      if (H <= 24 && M != kAllOnes) {
        INTN Zone = Minus ? static_cast<INTN> (H) * 60 : -static_cast<INTN> (H) * 60;
        Zone      = Zone < 0 ? Zone - static_cast<INTN> (M % 256) : Zone + static_cast<INTN> (M % 256);
        for (const auto &Row : TimeZoneTable) {
          if (Row.TimeZone == Zone && Zone != EFI_UNSPECIFIED_TIMEZONE) {
            Time.TimeZone = static_cast<INT16> (Zone);
            Set           = !EFI_ERROR (gRT->SetTime (&Time));
            break;
          }
        }
      }
    }
    if (!Set) {
      Level2Print (STR_LEVEL2_GEN_PARAM_INV, u"timezone", Value);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }
  if (List) {
    for (const auto &Row : TimeZoneTable) {
      Level2Print (Row.StringId);
    }
    return SHELL_SUCCESS;
  }
  if (!ReadClock (u"timezone", &Time)) {
    return SHELL_DEVICE_ERROR;
  }
  if (Time.TimeZone == EFI_UNSPECIFIED_TIMEZONE) {
    Level2Print (Full ? TimeZoneTable[35].StringId : STR_LEVEL2_TIMEZONE_SIMPLE_LOCAL);
    return SHELL_SUCCESS;
  }
  for (const auto &Row : TimeZoneTable) {
    if (Row.TimeZone == Time.TimeZone) {
      if (Full) {
        Level2Print (Row.StringId);
      } else {
        Level2Print (STR_LEVEL2_TIMEZONE_SIMPLE, ZoneSign (Time.TimeZone), ZoneHours (Time.TimeZone), ZoneMinutes (Time.TimeZone));
      }
      return SHELL_SUCCESS;
    }
  }
  Level2Print (STR_LEVEL2_TIMEZONE_SIMPLE, ZoneSign (Time.TimeZone), ZoneHours (Time.TimeZone), ZoneMinutes (Time.TimeZone));
  if (Full) {
    Level2Print (STR_LEVEL2_TIMEZONE_NI);
  }
  return SHELL_SUCCESS;
}

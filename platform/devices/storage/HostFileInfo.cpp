// The information records of a host file and its volume: EFI_FILE_INFO (attributes from the mode
// bits and the stored FAT bits, times in UTC), EFI_FILE_SYSTEM_INFO and the volume label, and
// SetInfo's renames, moves, resizes, time and attribute changes with their access rules.
#include "devices/storage/Storage.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace hostfw {

namespace {

constexpr INT64  kSecondsPerDay = 86400;
constexpr UINT32 kNanosecondsPerSecond = 1000000000U;
constexpr size_t kLabelMax = 11;   // FAT's volume label

// Rounds toward negative infinity, where plain C++ division rounds toward zero. Dates before 1970
// depend on it: FloorDivide (-1, 86400) is -1, so the second before the epoch falls on the day
// before it and not on day 0. Divisor must not be zero.
INT64
FloorDivide (INT64 Value, INT64 Divisor)
{
  INT64 Quotient = Value / Divisor;
  return (Value % Divisor != 0 && (Value < 0) != (Divisor < 0)) ? Quotient - 1 : Quotient;
}

// Days since 1970-01-01 of a civil date and back (proleptic Gregorian).
INT64
DaysFromCivil (INT64 Year, UINT32 Month, UINT32 Day)
{
  // The year is counted from March, so the leap day comes last and the month offsets need no leap
  // test. January and February belong to the year before.
  Year -= Month <= 2;
  INT64  Era       = FloorDivide (Year, 400);
  UINT32 YearOfEra = (UINT32)(Year - Era * 400);
  // March is month 0 and February month 11 here, and (153 * m + 2) / 5 is the number of days
  // before month m. For 1 January m is 10, which gives 306 + 1 - 1 = 306.
  UINT32 DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  UINT32 DayOfEra  = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  // An era is 400 years or 146097 days, and 719468 shifts day 0 from 0000-03-01 to the Unix epoch.
  // 1970-01-01 has era 4, year of era 369 and day of era 135080, so the result is 584388 + 135080
  // - 719468 = 0.
  return Era * 146097 + (INT64)DayOfEra - 719468;
}

// Undoes DaysFromCivil, with the same March-based years and eras. Negative day counts work too,
// because FloorDivide keeps DayOfEra between 0 and 146096.
void
CivilFromDays (INT64 Days, INT64 *Year, UINT32 *Month, UINT32 *Day)
{
  Days += 719468;
  INT64  Era       = FloorDivide (Days, 146097);
  UINT32 DayOfEra  = (UINT32)(Days - Era * 146097);
  // The leap days that have passed are taken out before the division by 365; otherwise they would
  // push the last days of a year into the next one. Day 135080 gives (135080 - 92 + 3 - 0) / 365 =
  // 369.
  UINT32 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  UINT32 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  // Turns the day of the March-based year back into a month: day 306 gives (1530 + 2) / 153 = 10,
  // which is January. The year is then raised by one for January and February, since both were
  // counted with the year before.
  UINT32 MonthPart = (5 * DayOfYear + 2) / 153;
  *Day             = DayOfYear - (153 * MonthPart + 2) / 5 + 1;
  *Month           = MonthPart < 10 ? MonthPart + 3 : MonthPart - 9;
  *Year            = (INT64)YearOfEra + Era * 400 + (*Month <= 2);
}

// Month must already be known to lie in 1 to 12, as it indexes the table. The century rule makes
// February 1900 28 days long and February 2000 29.
UINT32
DaysInMonth (UINT32 Year, UINT32 Month)
{
  static constexpr UINT8 kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
  bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Month == 2 && Leap ? 29 : kDays[Month - 1];
}

// The zone of the machine's clock (minutes, UEFI sign); UTC when the clock does not say.
INT16
MachineTimeZone ()
{
  EFI_RUNTIME_SERVICES *Runtime = RuntimeServices ();
  EFI_TIME              Now     = {};
  if (Runtime != nullptr && Runtime->GetTime != nullptr && !EFI_ERROR (Runtime->GetTime (&Now, nullptr)) &&
      Now.TimeZone != EFI_UNSPECIFIED_TIMEZONE) {
    return Now.TimeZone;
  }
  return 0;
}

// The order of the three slots is shared with the NewTimes, Given and Retime arrays of SetFileInfo
// and with FileInfoBuild, so it has to change in all of them together.
struct HostTimes {
  INT64  Seconds[3];       // create, last access, modification
  UINT32 Nanoseconds[3];
};

// The facts of a file that its info record and SetInfo's checks are made of.
struct FileFacts {
  struct stat      Stat;
  StoredAttributes Stored;
  HostTimes        Times;
  UINT64           Attribute;
  UINT64           FileSize;
};

// Gathers the facts from one fstat, the stored FAT record and, for the creation time, statx.
// FileInfoBuild reports them and SetFileInfo compares a request with them, so a record that is
// read and written back unchanged shows no difference in size or attributes.
EFI_STATUS
FileFactsGet (HostVolume *Volume, int Fd, bool Root, FileFacts *Facts)
{
  if (fstat (Fd, &Facts->Stat) != 0) {
    return EFI_DEVICE_ERROR;
  }
  const struct stat &Stat = Facts->Stat;
  bool Directory          = S_ISDIR (Stat.st_mode);
  // The root gets an empty record without a lookup; SetFileInfo likewise stores none for it.
  Facts->Stored           = Root ? StoredAttributes () : AttributesLoad (Volume, Fd, Stat);
  UINT64 Attribute        = Directory ? EFI_FILE_DIRECTORY : 0;
  // Read-only is taken from the owner's write bit alone and is not part of the stored record.
  if ((Stat.st_mode & S_IWUSR) == 0) {
    Attribute |= EFI_FILE_READ_ONLY;
  }
  // A record counts even when its bits are all zero: that is how a file whose archive bit was
  // cleared differs from one that was never given a record, which reports the archive bit.
  if (Facts->Stored.Present) {
    Attribute |= Facts->Stored.Attributes;
  } else if (!Directory && !Root) {
    Attribute |= EFI_FILE_ARCHIVE;
  }
  Facts->Attribute = Attribute;
  Facts->FileSize  = Directory ? 0 : (UINT64)Stat.st_size;

  HostTimes &Times     = Facts->Times;
  Times.Seconds[1]     = Stat.st_atim.tv_sec;
  Times.Nanoseconds[1] = (UINT32)Stat.st_atim.tv_nsec;
  Times.Seconds[2]     = Stat.st_mtim.tv_sec;
  Times.Nanoseconds[2] = (UINT32)Stat.st_mtim.tv_nsec;
  // The modification time stands in for the creation time until a better source is found: first
  // the stored one, then the birth time of the host file system.
  Times.Seconds[0]     = Times.Seconds[2];
  Times.Nanoseconds[0] = Times.Nanoseconds[2];
  struct statx Extended;
  // A creation time set through SetInfo wins over the host's birth time, which cannot be changed.
  // The empty path with AT_EMPTY_PATH makes statx describe Fd itself, and the mask is checked
  // because a file system may succeed without supplying a birth time.
  if (Facts->Stored.HasCreateTime) {
    Times.Seconds[0]     = Facts->Stored.CreateSeconds;
    Times.Nanoseconds[0] = Facts->Stored.CreateNanoseconds;
  } else if (statx (Fd, "", AT_EMPTY_PATH, STATX_BTIME, &Extended) == 0 && (Extended.stx_mask & STATX_BTIME) != 0) {
    Times.Seconds[0]     = Extended.stx_btime.tv_sec;
    Times.Nanoseconds[0] = Extended.stx_btime.tv_nsec;
  }
  return EFI_SUCCESS;
}

// Lays out a fixed part followed by NUL-terminated text. The buffer starts out zeroed, which
// supplies the terminator, so just the characters are copied. Fixed may be null when FixedSize is
// 0.
void
PutRecord (std::vector<UINT8> *Bytes, const void *Fixed, size_t FixedSize, const std::u16string &Text)
{
  Bytes->assign (FixedSize + (Text.size () + 1) * sizeof (CHAR16), 0);
  if (FixedSize > 0) {
    memcpy (Bytes->data (), Fixed, FixedSize);
  }
  memcpy (Bytes->data () + FixedSize, Text.data (), Text.size () * sizeof (CHAR16));
}

EFI_STATUS
CopyOut (const std::vector<UINT8> &Bytes, UINTN *BufferSize, VOID *Buffer)
{
  // The size is checked before the pointer, so a caller can ask for the needed size with a size of
  // 0 and a null buffer. Buffer is left untouched in that case.
  if (*BufferSize < Bytes.size ()) {
    *BufferSize = Bytes.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  memcpy (Buffer, Bytes.data (), Bytes.size ());
  *BufferSize = Bytes.size ();
  return EFI_SUCCESS;
}

// Accepts an empty label, which clears the name. Lengths are counted in UTF-16 units, and
// surrogates are refused because the names here are UCS-2.
bool
LabelValid (const std::u16string &Label)
{
  if (Label.size () > kLabelMax) {
    return false;
  }
  for (char16_t Char : Label) {
    if (Char < 0x20 || Char == 0x7F || (Char >= 0xD800 && Char <= 0xDFFF)) {
      return false;
    }
    for (char16_t Bad : u"\\/:*?\"<>|") {
      // The range over a string literal includes its terminating NUL, which is skipped here.
      if (Bad != 0 && Char == Bad) {
        return false;
      }
    }
  }
  return true;
}

EFI_STATUS
FileSystemInfoBuild (HostVolume *Volume, std::vector<UINT8> *Bytes)
{
  struct statvfs FileSystem;
  if (fstatvfs (Volume->RootFd, &FileSystem) != 0) {
    return EFI_DEVICE_ERROR;
  }
  std::u16string       Label = VolumeLabel (Volume);
  EFI_FILE_SYSTEM_INFO Fixed = {};
  Fixed.Size                 = SIZE_OF_EFI_FILE_SYSTEM_INFO + (Label.size () + 1) * sizeof (CHAR16);
  Fixed.ReadOnly             = VolumeReadOnly (Volume) ? TRUE : FALSE;
  // f_blocks and f_bavail count units of f_frsize. The cast comes first so that the product is
  // formed in 64 bits.
  Fixed.VolumeSize           = (UINT64)FileSystem.f_blocks * FileSystem.f_frsize;
  Fixed.FreeSpace            = (UINT64)FileSystem.f_bavail * FileSystem.f_frsize;
  // BlockSize is a 32-bit field, so a fragment size above 0x80000000 is reported as 512 and not
  // cut off.
  Fixed.BlockSize            = FileSystem.f_frsize <= 0x80000000UL ? (UINT32)FileSystem.f_frsize : 512;
  PutRecord (Bytes, &Fixed, SIZE_OF_EFI_FILE_SYSTEM_INFO, Label);
  return EFI_SUCCESS;
}

// A label record of BufferSize bytes holding a NUL-terminated label at Offset.
EFI_STATUS
LabelFromRecord (const VOID *Buffer, UINTN BufferSize, size_t Offset, std::u16string *Label)
{
  // Requires room for at least the terminator. It also keeps the subtraction below from wrapping
  // and Count from being 0, on which Count - 1 relies.
  if (BufferSize < Offset + sizeof (CHAR16)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  size_t              Count = (BufferSize - Offset) / sizeof (CHAR16);
  // The text is copied into an aligned array, so the record itself may sit at any address. An odd
  // last byte is dropped: 11 bytes at offset 0 give 5 units, of which 4 can be characters.
  std::vector<CHAR16> Text (Count);
  memcpy (Text.data (), (const UINT8 *)Buffer + Offset, Count * sizeof (CHAR16));
  // Without a NUL inside the record the label is refused rather than read past the end.
  if (!BoundedString (Text.data (), Count - 1, Label)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
SetLabel (HostFile *File, const std::u16string &Label)
{
  if (VolumeReadOnly (File->Volume)) {
    return EFI_WRITE_PROTECTED;
  }
  if (!LabelValid (Label)) {
    return EFI_INVALID_PARAMETER;
  }
  return VolumeSetLabel (File->Volume, Label);
}

// Where a SetInfo name sends the file: Target is the new component list (equal to the old one
// when nothing moves).
EFI_STATUS
RenameTarget (HostFile *File, const std::u16string &CurrentName, const std::u16string &NewName,
              std::vector<std::string> *Target)
{
  *Target = File->Components;
  // Covers the root as well: its name is reported as empty, so an empty name is no rename there.
  if (NewName == CurrentName) {
    return EFI_SUCCESS;
  }
  if (File->Components.empty ()) {
    return EFI_ACCESS_DENIED;   // the root has no name to change
  }
  if (NewName.empty () || NewName.back () == u'\\') {
    return EFI_INVALID_PARAMETER;
  }
  // A new name is resolved against the directory that holds the file, so a plain name stays in
  // that directory and a path can move the file elsewhere.
  std::vector<std::string> Parent (File->Components.begin (), File->Components.end () - 1);
  std::vector<std::string> NewParent;
  std::u16string           Name;
  std::string              HostName;
  LookupResult             Found;
  EFI_STATUS Status = FileResolve (File->Volume, Parent, NewName, &NewParent, &Name, &HostName, &Found);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if (Name.empty () || !FatNameValid (Name)) {
    return EFI_INVALID_PARAMETER;
  }
  // The name is taken by a host entry that the volume does not show, so it cannot be used although
  // the caller sees nothing there.
  if (Found == LookupResult::Invisible) {
    return EFI_ACCESS_DENIED;
  }
  // The name may lead back to the file itself, as when "a.txt" becomes "A.TXT" and the lookup
  // ignores case. That is a rename to carry out and not a clash.
  bool SameEntry = Found == LookupResult::Found && NewParent == Parent && HostName == File->Components.back ();
  if (Found == LookupResult::Found && !SameEntry) {
    return EFI_ACCESS_DENIED;   // the name belongs to another file
  }
  std::string NewHost;
  if (!UefiNameToHost (Name, &NewHost)) {
    return EFI_INVALID_PARAMETER;
  }
  // Refuses a new parent that starts with the file's own path. Moving a/b to a/b/c/d has the
  // parent a/b/c, whose first two names are a/b, so it is denied.
  if (NewParent.size () >= File->Components.size () &&
      std::equal (File->Components.begin (), File->Components.end (), NewParent.begin ())) {
    return EFI_ACCESS_DENIED;   // a directory into itself
  }
  // The new spelling is used, not the one found on the host. If it equals the old path in every
  // part, the caller sees no rename.
  NewParent.push_back (NewHost);
  *Target = std::move (NewParent);
  return EFI_SUCCESS;
}

// Source and Target must both name something below the root, since the last component of each is
// split off. On success FilesRenamed is told of the old and the new path.
EFI_STATUS
RenameApply (HostFile *File, const std::vector<std::string> &Target)
{
  const std::vector<std::string> &Source = File->Components;
  std::vector<std::string>        SourceParent (Source.begin (), Source.end () - 1);
  std::vector<std::string>        TargetParent (Target.begin (), Target.end () - 1);
  int From = VolumeOpen (File->Volume, VolumeJoin (SourceParent), O_PATH | O_DIRECTORY);
  if (From < 0) {
    return StatusFromErrno (errno);
  }
  int To = VolumeOpen (File->Volume, VolumeJoin (TargetParent), O_PATH | O_DIRECTORY);
  if (To < 0) {
    // errno is saved before close, which may overwrite it.
    int Error = errno;
    close (From);
    return StatusFromErrno (Error);
  }
  // RENAME_NOREPLACE makes the kernel refuse a target that appeared after RenameTarget looked, so
  // another file is not overwritten.
  int Result = renameat2 (From, Source.back ().c_str (), To, Target.back ().c_str (), RENAME_NOREPLACE);
  if (Result != 0 && errno == EINVAL) {
    // A host file system without RENAME_NOREPLACE; the target was seen free just before.
    struct stat Existing;
    if (fstatat (To, Target.back ().c_str (), &Existing, AT_SYMLINK_NOFOLLOW) == 0) {
      // Gives the fallback the same result as the flag would have: StatusFromErrno turns EEXIST
      // into EFI_ACCESS_DENIED.
      errno = EEXIST;
    } else {
      Result = renameat (From, Source.back ().c_str (), To, Target.back ().c_str ());
    }
  }
  int Error = errno;
  close (From);
  close (To);
  if (Result != 0) {
    // EINVAL that is left after the fallback means a directory was moved into itself, which
    // RenameTarget also answers with access denied.
    return Error == EINVAL ? EFI_ACCESS_DENIED : StatusFromErrno (Error);
  }
  // Source refers to File->Components, so the old path is copied in case FilesRenamed rewrites
  // that list.
  std::vector<std::string> Old = Source;
  FilesRenamed (File->Volume, Old, Target);
  return EFI_SUCCESS;
}

// Works in three stages: check the record by itself, compare it with the file's present facts to
// find what the caller wants changed, then apply the differences. The access rules are settled
// before the first change, so a request refused by them leaves the file as it was.
EFI_STATUS
SetFileInfo (HostFile *File, UINTN BufferSize, const VOID *Buffer)
{
  if (BufferSize < SIZE_OF_EFI_FILE_INFO + sizeof (CHAR16)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  EFI_FILE_INFO Info;
  // Just the fixed part is copied, to an aligned local; the name is taken from Buffer afterwards.
  memcpy (&Info, Buffer, SIZE_OF_EFI_FILE_INFO);
  // The record states its own length, which may be shorter than the buffer but not longer. The
  // name is then searched for within Info.Size.
  if (Info.Size < SIZE_OF_EFI_FILE_INFO + sizeof (CHAR16) || Info.Size > BufferSize) {
    return EFI_BAD_BUFFER_SIZE;
  }
  std::u16string NewName;
  EFI_STATUS     Status = LabelFromRecord (Buffer, (UINTN)Info.Size, SIZE_OF_EFI_FILE_INFO, &NewName);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  if ((Info.Attribute & ~EFI_FILE_VALID_ATTR) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_TIME *NewTimes[3] = { &Info.CreateTime, &Info.LastAccessTime, &Info.ModificationTime };
  HostTimes       Wanted      = {};
  bool            Given[3]    = {};
  for (int Index = 0; Index < 3; Index++) {
    // An all-zero time means that the time is to stay as it is. Any other value must be a valid
    // date, or the whole request fails.
    Given[Index] = !TimeIsZero (*NewTimes[Index]);
    if (Given[Index] && !TimeToHost (*NewTimes[Index], &Wanted.Seconds[Index], &Wanted.Nanoseconds[Index])) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (File->Deleted) {
    return EFI_DEVICE_ERROR;
  }
  if (VolumeReadOnly (File->Volume)) {
    return EFI_WRITE_PROTECTED;
  }
  bool      Root = File->Components.empty ();
  FileFacts Facts;
  Status = FileFactsGet (File->Volume, File->Fd, Root, &Facts);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // A file cannot become a directory or the reverse; the exclusive or leaves the bit set when the
  // two sides differ.
  if (((Info.Attribute ^ Facts.Attribute) & EFI_FILE_DIRECTORY) != 0) {
    return EFI_ACCESS_DENIED;
  }
  if (Root && Info.Attribute != Facts.Attribute) {
    return EFI_ACCESS_DENIED;   // the root carries no attributes of its own
  }
  // Directories report a size of 0, so writing back their own record is no resize.
  bool Resize = Info.FileSize != Facts.FileSize;
  if (Resize && File->Directory) {
    return EFI_ACCESS_DENIED;
  }
  std::u16string CurrentName;
  if (!Root) {
    HostNameToUefi (File->Components.back (), &CurrentName);
  }
  std::vector<std::string> Target;
  Status = RenameTarget (File, CurrentName, NewName, &Target);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  bool Rename = Target != File->Components;
  if (Rename && MachineOptions ().DeviceValues.count (kFsNoRenameOption) != 0) {
    return EFI_ACCESS_DENIED;
  }
  bool Retime[3];
  for (int Index = 0; Index < 3; Index++) {
    // A time counts as a change when it differs from the file's present one, so a record from
    // GetInfo with a single field edited touches that field alone.
    Retime[Index] = Given[Index] && (Wanted.Seconds[Index] != Facts.Times.Seconds[Index] ||
                                     Wanted.Nanoseconds[Index] != Facts.Times.Nanoseconds[Index]);
  }
  if (!File->Writable) {
    // A handle opened for reading may change the attributes only. The access time is not held
    // against it: reading may have moved it since the caller's GetInfo.
    if (Rename || Resize || Retime[0] || Retime[2]) {
      return EFI_ACCESS_DENIED;
    }
    Retime[1] = false;
  }
  if (Resize && Info.FileSize > kFatFileSizeMax) {
    return EFI_VOLUME_FULL;
  }

  // Changes start here and run in order. The first call that fails ends the request, and the steps
  // before it stay in effect.
  if (Rename) {
    Status = RenameApply (File, Target);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  // The resize comes before the times are set, because ftruncate itself updates the modification
  // time and would overwrite a requested one. Added bytes read as zero.
  if (Resize && ftruncate (File->Fd, (off_t)Info.FileSize) != 0) {
    return StatusFromErrno (errno);
  }
  if (Retime[1] || Retime[2]) {
    struct timespec Times[2];
    // futimens takes access then modification, which are slots 1 and 2 of Wanted. If just the
    // modification time changes, Times[0] carries UTIME_OMIT and the access time stays.
    for (int Index = 0; Index < 2; Index++) {
      Times[Index].tv_sec  = Wanted.Seconds[Index + 1];
      Times[Index].tv_nsec = Retime[Index + 1] ? (long)Wanted.Nanoseconds[Index + 1] : UTIME_OMIT;
    }
    if (futimens (File->Fd, Times) != 0) {
      return StatusFromErrno (errno);
    }
  }
  constexpr UINT64 kStoredMask = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE;
  UINT8            StoredBits  = (UINT8)(Info.Attribute & kStoredMask);
  // Compared with the reported attributes and not the stored ones. A plain file without a record
  // reports the archive bit, so sending it back writes nothing, while clearing it stores a record
  // with no bits.
  if (!Root && (Retime[0] || StoredBits != (Facts.Attribute & kStoredMask))) {
    // Starting from the loaded record keeps an earlier creation time when just the bits change.
    StoredAttributes Stored = Facts.Stored;
    Stored.Present          = true;
    Stored.Attributes       = StoredBits;
    if (Retime[0]) {
      Stored.HasCreateTime     = true;
      Stored.CreateSeconds     = Wanted.Seconds[0];
      Stored.CreateNanoseconds = Wanted.Nanoseconds[0];
    }
    // The stat from before the rename still fits: device and inode, which key the in-memory
    // records, do not change when a file is renamed.
    if (!AttributesStore (File->Volume, File->Fd, Facts.Stat, Stored)) {
      return StatusFromErrno (errno);
    }
  }
  bool ReadOnly = (Info.Attribute & EFI_FILE_READ_ONLY) != 0;
  if (!Root && ReadOnly != ((Facts.Attribute & EFI_FILE_READ_ONLY) != 0)) {
    mode_t Mode = Facts.Stat.st_mode & 07777;
    // Setting read-only clears the write bits of owner, group and others, and clearing it gives
    // back the owner's alone: 0644 becomes 0444 and then 0644 again.
    Mode        = ReadOnly ? (Mode & ~(mode_t)0222) : (Mode | S_IWUSR);
    if (fchmod (File->Fd, Mode) != 0) {
      return StatusFromErrno (errno);
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_TIME
TimeFromHost (INT64 Seconds, UINT32 Nanoseconds)
{
  constexpr INT64 kEarliest = -2208988800LL;    // 1900-01-01T00:00:00Z
  constexpr INT64 kLatest   = 253402300799LL;   // 9999-12-31T23:59:59Z
  // EFI_TIME holds the years 1900 to 9999, so times outside are moved to the nearest end of that
  // range. This also keeps the year within 16 bits.
  if (Seconds < kEarliest) {
    Seconds     = kEarliest;
    Nanoseconds = 0;
  } else if (Seconds > kLatest) {
    Seconds     = kLatest;
    Nanoseconds = kNanosecondsPerSecond - 1;
  }
  // Floor division keeps OfDay between 0 and 86399. Seconds = -1 gives day -1 and 86399, that is
  // 1969-12-31 23:59:59.
  INT64  Days  = FloorDivide (Seconds, kSecondsPerDay);
  INT64  OfDay = Seconds - Days * kSecondsPerDay;
  INT64  Year;
  UINT32 Month, Day;
  CivilFromDays (Days, &Year, &Month, &Day);
  EFI_TIME Time   = {};
  Time.Year       = (UINT16)Year;
  Time.Month      = (UINT8)Month;
  Time.Day        = (UINT8)Day;
  Time.Hour       = (UINT8)(OfDay / 3600);
  Time.Minute     = (UINT8)(OfDay / 60 % 60);
  Time.Second     = (UINT8)(OfDay % 60);
  Time.Nanosecond = Nanoseconds % kNanosecondsPerSecond;
  Time.TimeZone   = 0;
  Time.Daylight   = 0;
  return Time;
}

// Writes its outputs only when it returns true. A time without a zone is read in the zone of the
// machine's clock.
bool
TimeToHost (const EFI_TIME &Time, INT64 *Seconds, UINT32 *Nanoseconds)
{
  // The month is tested before DaysInMonth uses it as an index, so the order of these conditions
  // matters.
  if (Time.Year < 1900 || Time.Year > 9999 || Time.Month < 1 || Time.Month > 12 || Time.Day < 1 ||
      Time.Day > DaysInMonth (Time.Year, Time.Month) || Time.Hour > 23 || Time.Minute > 59 || Time.Second > 59 ||
      Time.Nanosecond >= kNanosecondsPerSecond ||
      (Time.TimeZone != EFI_UNSPECIFIED_TIMEZONE && (Time.TimeZone < -1440 || Time.TimeZone > 1440))) {
    return false;
  }
  // The zone is in minutes and is added to reach UTC: 12:00 with a TimeZone of -60 becomes 11:00
  // UTC.
  INT16 Zone = Time.TimeZone == EFI_UNSPECIFIED_TIMEZONE ? MachineTimeZone () : Time.TimeZone;
  // Local time = UTC - TimeZone.
  *Seconds = DaysFromCivil (Time.Year, Time.Month, Time.Day) * kSecondsPerDay + Time.Hour * 3600 + Time.Minute * 60 +
             Time.Second + (INT64)Zone * 60;
  *Nanoseconds = Time.Nanosecond;
  return true;
}

// Compares raw bytes, padding included, so one nonzero byte anywhere makes it a given time.
bool
TimeIsZero (const EFI_TIME &Time)
{
  static const EFI_TIME Zero = {};
  return memcmp (&Time, &Zero, sizeof (EFI_TIME)) == 0;
}

EFI_STATUS
FileInfoBuild (HostVolume *Volume, int Fd, bool Root, const std::u16string &Name, std::vector<UINT8> *Bytes)
{
  FileFacts  Facts;
  EFI_STATUS Status = FileFactsGet (Volume, Fd, Root, &Facts);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  EFI_FILE_INFO Info    = {};
  Info.Size             = SIZE_OF_EFI_FILE_INFO + (Name.size () + 1) * sizeof (CHAR16);
  Info.FileSize         = Facts.FileSize;
  // st_blocks counts 512-byte units whatever the block size of the file system, so a sparse file
  // can show less here than its FileSize.
  Info.PhysicalSize     = S_ISDIR (Facts.Stat.st_mode) ? 0 : (UINT64)Facts.Stat.st_blocks * 512;
  Info.CreateTime       = TimeFromHost (Facts.Times.Seconds[0], Facts.Times.Nanoseconds[0]);
  Info.LastAccessTime   = TimeFromHost (Facts.Times.Seconds[1], Facts.Times.Nanoseconds[1]);
  Info.ModificationTime = TimeFromHost (Facts.Times.Seconds[2], Facts.Times.Nanoseconds[2]);
  Info.Attribute        = Facts.Attribute;
  PutRecord (Bytes, &Info, SIZE_OF_EFI_FILE_INFO, Name);
  return EFI_SUCCESS;
}

EFI_STATUS
FileGetInfo (HostFile *File, const EFI_GUID &Type, UINTN *BufferSize, VOID *Buffer)
{
  std::vector<UINT8> Bytes;
  EFI_STATUS         Status;
  if (memcmp (&Type, &gEfiFileInfoGuid, sizeof (EFI_GUID)) == 0) {
    // Just the file's own record needs the file to exist still; the volume's records below are
    // served for a deleted file too.
    if (File->Deleted) {
      return EFI_DEVICE_ERROR;
    }
    std::u16string Name;
    // The root has no components and is reported with an empty name.
    if (!File->Components.empty ()) {
      HostNameToUefi (File->Components.back (), &Name);
    }
    Status = FileInfoBuild (File->Volume, File->Fd, File->Components.empty (), Name, &Bytes);
  } else if (memcmp (&Type, &gEfiFileSystemInfoGuid, sizeof (EFI_GUID)) == 0) {
    Status = FileSystemInfoBuild (File->Volume, &Bytes);
  } else if (memcmp (&Type, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof (EFI_GUID)) == 0) {
    std::u16string Label = VolumeLabel (File->Volume);
    // This record is the bare label, with no fixed part before it.
    PutRecord (&Bytes, nullptr, 0, Label);
    Status = EFI_SUCCESS;
  } else {
    return EFI_UNSUPPORTED;
  }
  if (EFI_ERROR (Status)) {
    return Status;
  }
  return CopyOut (Bytes, BufferSize, Buffer);
}

EFI_STATUS
FileSetInfo (HostFile *File, const EFI_GUID &Type, UINTN BufferSize, const VOID *Buffer)
{
  std::u16string Label;
  EFI_STATUS     Status;
  if (memcmp (&Type, &gEfiFileInfoGuid, sizeof (EFI_GUID)) == 0) {
    return SetFileInfo (File, BufferSize, Buffer);
  }
  if (memcmp (&Type, &gEfiFileSystemInfoGuid, sizeof (EFI_GUID)) == 0) {
    // The label is all that is taken from this record; its sizes and its read-only flag are not
    // looked at.
    Status = LabelFromRecord (Buffer, BufferSize, SIZE_OF_EFI_FILE_SYSTEM_INFO, &Label);
    return EFI_ERROR (Status) ? Status : SetLabel (File, Label);
  }
  if (memcmp (&Type, &gEfiFileSystemVolumeLabelInfoIdGuid, sizeof (EFI_GUID)) == 0) {
    Status = LabelFromRecord (Buffer, BufferSize, 0, &Label);
    return EFI_ERROR (Status) ? Status : SetLabel (File, Label);
  }
  return EFI_UNSUPPORTED;
}

}  // namespace hostfw

// The variable store: GetVariable, GetNextVariableName, SetVariable and QueryVariableInfo with
// the UEFI rules, the platform's own access, locks, and persistence to the --vars file.
#include "devices/runtime/Runtime.h"
#include "devices/runtime/VariableFile.h"

#include <Guid/GlobalVariable.h>
#include <Guid/HardwareErrorVariable.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace hostfw {

namespace {

// Counts down the SetVariable calls of firmware code; the call that brings it to zero fails.
unsigned mWritesBeforeRefusal = 0;


constexpr UINT32 kAccessAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kHwErrAttributes  = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                     EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_HARDWARE_ERROR_RECORD;
constexpr UINT32 kAuthenticatedAttributes = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                            EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                            EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr UINT32 kKnownAttributes = 0xFF;
// A stored variable carries only these; APPEND_WRITE is a request, not a property.
constexpr UINT32 kStoredAttributes = EFI_VARIABLE_NON_VOLATILE | kAccessAttributes |
                                     EFI_VARIABLE_HARDWARE_ERROR_RECORD;

struct VariableKey {
  std::u16string Name;
  EFI_GUID       Guid;
};

struct VariableState {
  std::vector<VariableRecord> Variables;   // in creation order: the enumeration order
  std::vector<VariableKey>    Locked;      // by RequestToLock, until the next boot
  std::vector<VariableKey>    ReadOnly;    // the platform's, until the next boot
  std::string                 File;        // --vars FILE, or empty
  bool                        FileReadOnly = false;   // changes stay in memory for this run
  int                         Lock = -1;   // the lock of LockedFile, held until forgotten
  std::string                 LockedFile;
};

VariableState &
State ()
{
  static VariableState S;
  return S;
}

bool
SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

bool
KeyIn (const std::vector<VariableKey> &Keys, const std::u16string &Name, const EFI_GUID &Guid)
{
  for (const VariableKey &Key : Keys) {
    if (Key.Name == Name && SameGuid (Key.Guid, Guid)) {
      return true;
    }
  }
  return false;
}

// Index of the variable, or -1.
long
FindVariable (const std::u16string &Name, const EFI_GUID &Guid)
{
  const std::vector<VariableRecord> &Variables = State ().Variables;
  for (size_t Index = 0; Index < Variables.size (); Index++) {
    if (Variables[Index].Name == Name && SameGuid (Variables[Index].Guid, Guid)) {
      return (long)Index;
    }
  }
  return -1;
}

// After ExitBootServices only runtime variables exist for callers.
bool
Visible (const VariableRecord &Variable)
{
  return !BootServicesExited () || (Variable.Attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
}

// A caller's name: NUL-terminated within the largest size a variable may have. False when
// there is no NUL that early (no such variable can exist).
bool
ReadName (const CHAR16 *Name, std::u16string *Out)
{
  const size_t MaxLength = kVariableMaxSize / sizeof (CHAR16);
  for (size_t Length = 0; Length < MaxLength; Length++) {
    if (Name[Length] == 0) {
      Out->assign (Name, Length);
      return true;
    }
  }
  return false;
}

UINT64
NameSize (const std::u16string &Name)
{
  return (Name.size () + 1) * sizeof (CHAR16);
}

UINT64
VariableSize (const VariableRecord &Variable)
{
  return NameSize (Variable.Name) + Variable.Data.size ();
}

enum class Store { Volatile, NonVolatile, HwErr };

Store
StoreOf (UINT32 Attributes)
{
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    return Store::HwErr;
  }
  return (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0 ? Store::NonVolatile : Store::Volatile;
}

UINT64
StoreCapacity (Store Which)
{
  switch (Which) {
    case Store::Volatile:    return kVolatileStoreSize;
    case Store::NonVolatile: return kNonVolatileStoreSize;
    case Store::HwErr:       return kHwErrStoreSize;
  }
  return 0;
}

UINT64
StoreUsed (Store Which)
{
  UINT64 Used = 0;
  for (const VariableRecord &Variable : State ().Variables) {
    if (StoreOf (Variable.Attributes) == Which) {
      Used += kVariableRecordOverhead + VariableSize (Variable);
    }
  }
  return Used;
}

UINT64
MaxVariableSize (UINT32 Attributes)
{
  return StoreOf (Attributes) == Store::HwErr ? kHwErrVariableMaxSize : kVariableMaxSize;
}

bool
IsHexDigit (CHAR16 Char)
{
  return (Char >= u'0' && Char <= u'9') || (Char >= u'A' && Char <= u'F') || (Char >= u'a' && Char <= u'f');
}

// Hardware error records are "HwErrRec####" under their own vendor GUID.
bool
IsHwErrName (const std::u16string &Name, const EFI_GUID &Guid)
{
  static const std::u16string Prefix = u"HwErrRec";
  if (!SameGuid (Guid, gEfiHardwareErrorVariableGuid) || Name.size () != Prefix.size () + 4 ||
      Name.compare (0, Prefix.size (), Prefix) != 0) {
    return false;
  }
  for (size_t Index = Prefix.size (); Index < Name.size (); Index++) {
    if (!IsHexDigit (Name[Index])) {
      return false;
    }
  }
  return true;
}

// The rules for the attributes of a write that is not a deletion by attributes 0.
EFI_STATUS
CheckAttributes (UINT32 Attributes, const std::u16string &Name, const EFI_GUID &Guid)
{
  if ((Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    // Runtime access and non-volatile storage both imply boot-service access.
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    if ((Attributes & kHwErrAttributes) != kHwErrAttributes || !IsHwErrName (Name, Guid)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  return EFI_SUCCESS;
}

std::vector<VariableRecord>
NonVolatileRecords ()
{
  std::vector<VariableRecord> Records;
  for (const VariableRecord &Variable : State ().Variables) {
    if ((Variable.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
      Records.push_back (Variable);
    }
  }
  return Records;
}

bool
Persist ()
{
  VariableState &S = State ();
  if (S.File.empty () || S.FileReadOnly) {
    return true;
  }
  std::string Error;
  if (!VariableFileWrite (S.File, VariableRecordsEncode (NonVolatileRecords ()), &Error)) {
    DebugLog ("variables: %s", Error.c_str ());
    return false;
  }
  return true;
}

// Applies a change to the store and, when a non-volatile variable took part, to the file. On a
// failed file write the store is put back as it was: the caller's write did not happen.
EFI_STATUS
Commit (std::vector<VariableRecord> Updated, bool NonVolatileChanged)
{
  VariableState &S = State ();
  std::vector<VariableRecord> Previous = std::move (S.Variables);
  S.Variables = std::move (Updated);
  if (NonVolatileChanged && !Persist ()) {
    S.Variables = std::move (Previous);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

// The common write: Attributes already validated, APPEND_WRITE removed (Append says whether it
// was given). Internal writes may change a variable's attributes.
EFI_STATUS
WriteVariable (const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, bool Append,
               const UINT8 *Data, size_t DataSize, bool Internal)
{
  VariableState &S     = State ();
  long           Index = FindVariable (Name, Guid);
  bool           Delete = Attributes == 0 || (!Append && DataSize == 0);

  if (Delete) {
    if (Index < 0) {
      return EFI_NOT_FOUND;
    }
    UINT32 Existing = S.Variables[(size_t)Index].Attributes;
    if (!Internal && Attributes != 0 && Attributes != Existing) {
      return EFI_INVALID_PARAMETER;
    }
    std::vector<VariableRecord> Updated = S.Variables;
    Updated.erase (Updated.begin () + Index);
    return Commit (std::move (Updated), (Existing & EFI_VARIABLE_NON_VOLATILE) != 0);
  }

  if (Index >= 0 && !Internal && S.Variables[(size_t)Index].Attributes != Attributes) {
    return EFI_INVALID_PARAMETER;
  }
  if (Append && DataSize == 0) {
    return EFI_SUCCESS;
  }

  VariableRecord New;
  New.Name       = Name;
  New.Guid       = Guid;
  New.Attributes = Attributes;
  if (Append && Index >= 0) {
    New.Data = S.Variables[(size_t)Index].Data;
  }
  New.Data.insert (New.Data.end (), Data, Data + DataSize);

  if (VariableSize (New) > MaxVariableSize (Attributes)) {
    return EFI_INVALID_PARAMETER;
  }
  Store  Target = StoreOf (Attributes);
  UINT64 Used   = StoreUsed (Target);
  if (Index >= 0 && StoreOf (S.Variables[(size_t)Index].Attributes) == Target) {
    Used -= kVariableRecordOverhead + VariableSize (S.Variables[(size_t)Index]);
  }
  if (Used + kVariableRecordOverhead + VariableSize (New) > StoreCapacity (Target)) {
    return EFI_OUT_OF_RESOURCES;
  }

  if (Index >= 0) {
    const VariableRecord &Old = S.Variables[(size_t)Index];
    if (Old.Attributes == New.Attributes && Old.Data == New.Data) {
      return EFI_SUCCESS;
    }
  }
  bool NonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0 ||
                     (Index >= 0 && (S.Variables[(size_t)Index].Attributes & EFI_VARIABLE_NON_VOLATILE) != 0);
  std::vector<VariableRecord> Updated = S.Variables;
  if (Index >= 0) {
    // A rewrite keeps its place in the enumeration order.
    Updated[(size_t)Index] = std::move (New);
  } else {
    Updated.push_back (std::move (New));
  }
  return Commit (std::move (Updated), NonVolatile);
}

void
Report (const std::string &Message)
{
  DebugLog ("variables: %s", Message.c_str ());
  // Also on standard error, unless the debug log already is standard error.
  const std::string &Log = MachineOptions ().DebugLogFile;
  if (!Log.empty () && Log != "-") {
    fprintf (stderr, "hostfw: variables: %s\n", Message.c_str ());
  }
}

// Records from the file that the store takes: valid attributes, non-volatile, within the limits,
// each name once. The rest is reported; Problem collects why.
std::vector<VariableRecord>
AcceptRecords (const std::vector<VariableRecord> &Records, std::string *Problem)
{
  constexpr size_t kMaxReportedRecords = 4;
  std::vector<VariableRecord> Accepted;
  UINT64 Used[3] = {};
  size_t Rejected = 0;
  for (size_t Number = 0; Number < Records.size (); Number++) {
    const VariableRecord &Record = Records[Number];
    const char *Why = nullptr;
    UINT32 Attributes = Record.Attributes;
    if ((Attributes & ~kStoredAttributes) != 0 || (Attributes & EFI_VARIABLE_NON_VOLATILE) == 0 ||
        CheckAttributes (Attributes, Record.Name, Record.Guid) != EFI_SUCCESS) {
      Why = "attributes a stored non-volatile variable cannot have";
    } else if (Record.Data.empty ()) {
      Why = "no data";
    } else if (NameSize (Record.Name) + Record.Data.size () > MaxVariableSize (Attributes)) {
      Why = "larger than a variable may be";
    } else {
      bool Duplicate = false;
      for (const VariableRecord &Earlier : Accepted) {
        Duplicate = Duplicate || (Earlier.Name == Record.Name && SameGuid (Earlier.Guid, Record.Guid));
      }
      Store  Target = StoreOf (Attributes);
      UINT64 Cost   = kVariableRecordOverhead + NameSize (Record.Name) + Record.Data.size ();
      if (Duplicate) {
        Why = "a second record of the same variable";
      } else if (Used[(int)Target] + Cost > StoreCapacity (Target)) {
        Why = "beyond the store's size";
      } else {
        Used[(int)Target] += Cost;
        Accepted.push_back (Record);
      }
    }
    if (Why != nullptr && Rejected++ < kMaxReportedRecords) {
      // A name is shown up to 40 characters.
      char Text[160];
      std::string Name;
      for (size_t Index = 0; Index < Record.Name.size () && Index < 40; Index++) {
        CHAR16 Char = Record.Name[Index];
        Name.push_back ((Char >= 0x20 && Char < 0x7F) ? (char)Char : '?');
      }
      snprintf (Text, sizeof Text, "%srecord %zu (\"%s%s\"): %s", Problem->empty () ? "" : "; ", Number + 1,
                Name.c_str (), Record.Name.size () > 40 ? "..." : "", Why);
      *Problem += Text;
    }
  }
  if (Rejected > kMaxReportedRecords) {
    char Text[64];
    snprintf (Text, sizeof Text, "; %zu more records rejected", Rejected - kMaxReportedRecords);
    *Problem += Text;
  }
  return Accepted;
}

void
ReleaseLock ()
{
  VariableState &S = State ();
  if (S.Lock >= 0) {
    close (S.Lock);
  }
  S.Lock = -1;
  S.LockedFile.clear ();
}

}  // namespace

// ---- Services -------------------------------------------------------------------------------

EFI_STATUS EFIAPI
RuntimeGetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize, VOID *Data)
{
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name;
  if (!ReadName (VariableName, &Name) || Name.empty ()) {
    return EFI_NOT_FOUND;
  }
  long Index = FindVariable (Name, *VendorGuid);
  if (Index < 0 || !Visible (State ().Variables[(size_t)Index])) {
    return EFI_NOT_FOUND;
  }
  const VariableRecord &Variable = State ().Variables[(size_t)Index];
  if (*DataSize < Variable.Data.size ()) {
    *DataSize = Variable.Data.size ();
    if (Attributes != nullptr) {
      *Attributes = Variable.Attributes;
    }
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  memcpy (Data, Variable.Data.data (), Variable.Data.size ());
  *DataSize = Variable.Data.size ();
  if (Attributes != nullptr) {
    *Attributes = Variable.Attributes;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RuntimeGetNextVariableName (UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid)
{
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The name given must end within the buffer the size describes.
  size_t Length    = 0;
  size_t MaxLength = *VariableNameSize / sizeof (CHAR16);
  while (Length < MaxLength && VariableName[Length] != 0) {
    Length++;
  }
  if (Length == MaxLength) {
    return EFI_INVALID_PARAMETER;
  }
  const std::vector<VariableRecord> &Variables = State ().Variables;
  size_t Next = 0;
  if (Length > 0) {
    long Index = FindVariable (std::u16string (VariableName, Length), *VendorGuid);
    if (Index < 0 || !Visible (Variables[(size_t)Index])) {
      return EFI_INVALID_PARAMETER;
    }
    Next = (size_t)Index + 1;
  }
  while (Next < Variables.size () && !Visible (Variables[Next])) {
    Next++;
  }
  if (Next == Variables.size ()) {
    return EFI_NOT_FOUND;
  }
  const VariableRecord &Found = Variables[Next];
  UINT64 Needed = NameSize (Found.Name);
  if (*VariableNameSize < Needed) {
    *VariableNameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (VariableName, Found.Name.c_str (), Needed);
  *VendorGuid       = Found.Guid;
  *VariableNameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
RuntimeSetVariable (CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize, VOID *Data)
{
  if (VariableName == nullptr || VendorGuid == nullptr || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (mWritesBeforeRefusal != 0 && --mWritesBeforeRefusal == 0) {
    return EFI_DEVICE_ERROR;
  }
  std::u16string Name;
  if (!ReadName (VariableName, &Name) || Name.empty ()) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~kKnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // No authenticated variables on this platform.
  if ((Attributes & kAuthenticatedAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  bool   Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  UINT32 Stored = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  if (Stored == 0 && Append) {
    return EFI_INVALID_PARAMETER;
  }
  if (Stored != 0) {
    EFI_STATUS Status = CheckAttributes (Stored, Name, *VendorGuid);
    if (EFI_ERROR (Status)) {
      return Status;
    }
  }
  VariableState &S     = State ();
  long           Index = FindVariable (Name, *VendorGuid);
  if (BootServicesExited ()) {
    // Then only non-volatile runtime variables can be written; volatile runtime variables are
    // read-only and boot-service ones are gone.
    constexpr UINT32 Needed = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS;
    if (Stored != 0 && (Stored & Needed) != Needed) {
      return EFI_INVALID_PARAMETER;
    }
    if (Index >= 0 && (S.Variables[(size_t)Index].Attributes & Needed) != Needed) {
      bool Delete = Stored == 0 || (!Append && DataSize == 0);
      return (Delete && !Visible (S.Variables[(size_t)Index])) ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
    }
  }
  if (KeyIn (S.Locked, Name, *VendorGuid) || KeyIn (S.ReadOnly, Name, *VendorGuid)) {
    return EFI_WRITE_PROTECTED;
  }
  return WriteVariable (Name, *VendorGuid, Stored, Append, (const UINT8 *)Data, DataSize, false);
}

EFI_STATUS EFIAPI
RuntimeQueryVariableInfo (UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                          UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize)
{
  if (MaximumVariableStorageSize == nullptr || RemainingVariableStorageSize == nullptr ||
      MaximumVariableSize == nullptr || Attributes == 0 || (Attributes & ~kKnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & kAuthenticatedAttributes) != 0) {
    return EFI_UNSUPPORTED;
  }
  UINT32 Stored = Attributes & ~EFI_VARIABLE_APPEND_WRITE;
  if ((Stored & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Stored & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0 && (Stored & kHwErrAttributes) != kHwErrAttributes) {
    return EFI_INVALID_PARAMETER;
  }
  if (BootServicesExited () && (Stored & EFI_VARIABLE_RUNTIME_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  Store  Which = StoreOf (Stored);
  UINT64 Used  = StoreUsed (Which);
  *MaximumVariableStorageSize   = StoreCapacity (Which);
  *RemainingVariableStorageSize = StoreCapacity (Which) - Used;
  *MaximumVariableSize          = MaxVariableSize (Stored);
  return EFI_SUCCESS;
}

// ---- Refusing a write (tests of callers' failure paths) ----------------------------------------

void
VariablesRefuseWrite (unsigned Nth)
{
  mWritesBeforeRefusal = Nth;
}

// ---- The platform's own access ----------------------------------------------------------------

EFI_STATUS
VariableSetInternal (const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, const void *Data,
                     size_t DataSize)
{
  if (Name.empty () || (Attributes & ~kStoredAttributes) != 0 ||
      (Attributes != 0 && CheckAttributes (Attributes, Name, Guid) != EFI_SUCCESS)) {
    return EFI_INVALID_PARAMETER;
  }
  return WriteVariable (Name, Guid, Attributes, false, (const UINT8 *)Data, DataSize, true);
}

bool
VariableGetInternal (const std::u16string &Name, const EFI_GUID &Guid, UINT32 *Attributes, std::vector<UINT8> *Data)
{
  long Index = FindVariable (Name, Guid);
  if (Index < 0) {
    return false;
  }
  const VariableRecord &Variable = State ().Variables[(size_t)Index];
  if (Attributes != nullptr) {
    *Attributes = Variable.Attributes;
  }
  if (Data != nullptr) {
    *Data = Variable.Data;
  }
  return true;
}

void
VariableMarkReadOnly (const std::u16string &Name, const EFI_GUID &Guid)
{
  VariableState &S = State ();
  if (!KeyIn (S.ReadOnly, Name, Guid)) {
    S.ReadOnly.push_back ({ Name, Guid });
  }
}

EFI_STATUS
VariableRequestLock (const CHAR16 *VariableName, const EFI_GUID *VendorGuid)
{
  if (VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name;
  if (!ReadName (VariableName, &Name) || Name.empty ()) {
    return EFI_INVALID_PARAMETER;
  }
  if (BootServicesExited ()) {
    return EFI_ACCESS_DENIED;
  }
  VariableState &S = State ();
  if (!KeyIn (S.Locked, Name, *VendorGuid)) {
    S.Locked.push_back ({ Name, *VendorGuid });
  }
  return EFI_SUCCESS;
}

// ---- Boots --------------------------------------------------------------------------------------

std::vector<VariableRecord>
VariablesNonVolatile ()
{
  return NonVolatileRecords ();
}

namespace {

// The store a restart handed over (Reset.cpp), when there is one.
bool
TakeHandedOverVariables (std::vector<VariableRecord> *Records)
{
  const char *Value = getenv (kResetVariablesEnvironment);
  if (Value == nullptr) {
    return false;
  }
  int Descriptor = atoi (Value);
  unsetenv (kResetVariablesEnvironment);
  std::vector<UINT8> Bytes;
  UINT8 Chunk[65536];
  if (Descriptor < 0 || lseek (Descriptor, 0, SEEK_SET) != 0) {
    return false;
  }
  for (;;) {
    ssize_t Got = read (Descriptor, Chunk, sizeof Chunk);
    if (Got <= 0) {
      break;
    }
    Bytes.insert (Bytes.end (), Chunk, Chunk + Got);
  }
  close (Descriptor);
  std::string Problem;
  std::vector<VariableRecord> Decoded;
  VariableRecordsDecode (Bytes.data (), Bytes.size (), &Decoded, &Problem);
  std::string Rejected;
  *Records = AcceptRecords (Decoded, &Rejected);
  if (!Problem.empty () || !Rejected.empty ()) {
    Report ("the variables kept over the reset are damaged: " + Problem + Rejected);
  }
  return true;
}

}  // namespace

bool
VariablesBoot (const std::string &VarsFile)
{
  VariableState &S = State ();
  S.Locked.clear ();
  S.ReadOnly.clear ();
  if (VarsFile.empty ()) {
    // Non-volatile variables live on in this process, as in flash; volatile ones do not.
    S.File.clear ();
    std::vector<VariableRecord> HandedOver;
    S.Variables = TakeHandedOverVariables (&HandedOver) ? std::move (HandedOver) : NonVolatileRecords ();
    return true;
  }

  S.File         = VarsFile;
  S.FileReadOnly = false;
  S.Variables.clear ();
  std::string Error;
  std::string LockError;
  bool        InUse = false;
  if (S.Lock < 0 || S.LockedFile != VarsFile) {
    ReleaseLock ();
    S.Lock = VariableFileLock (VarsFile, &InUse, &LockError);
    if (S.Lock >= 0) {
      S.LockedFile = VarsFile;
    } else if (InUse) {
      Report ("--vars " + LockError);
      S.File.clear ();
      return false;
    }
  }
  std::vector<UINT8> Bytes;
  VariableFileState  FileState = VariableFileState::Missing;
  if (!VariableFileRead (VarsFile, kNonVolatileStoreSize + kHwErrStoreSize, &Bytes, &FileState, &Error)) {
    Report ("--vars " + Error);
    S.File.clear ();
    return false;
  }
  // A read-only file in a directory where no lock can be made is used all the same: it is never
  // written. Any other file needs the lock.
  if (S.Lock < 0 && FileState != VariableFileState::ReadOnly) {
    Report ("--vars " + LockError);
    S.File.clear ();
    return false;
  }
  if (FileState == VariableFileState::Missing) {
    if (!VariableFileWrite (VarsFile, {}, &Error)) {
      Report ("--vars " + Error);
      S.File.clear ();
      return false;
    }
    return true;
  }
  if (FileState == VariableFileState::ReadOnly) {
    S.FileReadOnly = true;
    Report ("--vars " + VarsFile + " is read-only: changes to variables last for this run only");
  }

  std::vector<VariableRecord> Records;
  std::string                 Problem;
  VariableRecordsDecode (Bytes.data (), Bytes.size (), &Records, &Problem);
  std::string Rejected;
  std::vector<VariableRecord> Accepted = AcceptRecords (Records, &Rejected);
  if (!Rejected.empty ()) {
    Problem += (Problem.empty () ? "" : "; ") + Rejected;
  }
  S.Variables = std::move (Accepted);
  if (Problem.empty ()) {
    return true;
  }
  char Count[64];
  snprintf (Count, sizeof Count, "%zu good record%s kept", S.Variables.size (), S.Variables.size () == 1 ? "" : "s");
  if (S.FileReadOnly) {
    Report ("--vars " + VarsFile + " is damaged: " + Problem + "; " + Count + ", the file left as it is");
    return true;
  }

  // Damaged: a copy of the original is kept under another name, then the good records replace
  // it. A run killed in between leaves both files.
  std::string Aside = VariableFileSetAside (VarsFile, Bytes, &Error);
  if (Aside.empty ()) {
    Report ("--vars " + VarsFile + " is damaged (" + Problem + ") and cannot be set aside: " + Error);
    S.File.clear ();
    S.Variables.clear ();
    return false;
  }
  Report ("--vars " + VarsFile + " is damaged: " + Problem + "; " + Count + ", the file set aside as " + Aside);
  if (!Persist ()) {
    Report ("--vars " + VarsFile + ": cannot write the good records back");
    S.File.clear ();
    return false;
  }
  return true;
}

void
VariablesForget ()
{
  VariableState &S = State ();
  S.Variables.clear ();
  S.Locked.clear ();
  S.ReadOnly.clear ();
  S.File.clear ();
  S.FileReadOnly = false;
  ReleaseLock ();
}

void
VariablesKeepLock ()
{
  VariableFileKeepLock (State ().Lock);
}

}  // namespace hostfw

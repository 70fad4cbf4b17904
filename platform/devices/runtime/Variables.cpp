// The variable store: GetVariable, GetNextVariableName, SetVariable and QueryVariableInfo with
// the UEFI rules, the platform's own access, locks, and persistence to the --vars file.
#include "devices/runtime/Runtime.h"
#include "devices/runtime/VariableFile.h"

#include <Guid/GlobalVariable.h>
#include <Guid/HardwareErrorVariable.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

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

bool
SameGuid (const EFI_GUID &A, const EFI_GUID &B)
{
  return memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

struct KeyHash {
  size_t operator() (const VariableKey &Key) const
  {
    UINT64 Guid[2];
    memcpy (Guid, &Key.Guid, sizeof Guid);
    return std::hash<std::u16string> () (Key.Name) ^ (size_t)(Guid[0] * 0x9E3779B97F4A7C15ull ^ Guid[1]);
  }
};

struct KeyEqual {
  bool operator() (const VariableKey &A, const VariableKey &B) const
  {
    return A.Name == B.Name && SameGuid (A.Guid, B.Guid);
  }
};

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
NameSize (const std::u16string &Name)
{
  return (Name.size () + 1) * sizeof (CHAR16);
}

UINT64
VariableSize (const VariableRecord &Variable)
{
  return NameSize (Variable.Name) + Variable.Data.size ();
}

// The variables in creation order (the enumeration order), indexed by name and GUID, with the
// bytes each store holds: every lookup and change costs the same however many there are.
class VariableList {
public:
  using Iterator = std::list<VariableRecord>::iterator;

  Iterator begin () { return mOrder.begin (); }
  Iterator end () { return mOrder.end (); }
  size_t   size () const { return mOrder.size (); }
  UINT64   Used (Store Which) const { return mUsed[(int)Which]; }

  Iterator Find (const std::u16string &Name, const EFI_GUID &Guid)
  {
    auto Found = mIndex.find (VariableKey { Name, Guid });
    return Found == mIndex.end () ? mOrder.end () : Found->second;
  }
  // Before Position (the end: as the last).
  Iterator Insert (Iterator Position, VariableRecord Record)
  {
    Count (Record, +1);
    Iterator Added = mOrder.insert (Position, std::move (Record));
    mIndex[VariableKey { Added->Name, Added->Guid }] = Added;
    return Added;
  }
  // The iterator after it.
  Iterator Erase (Iterator Position)
  {
    Count (*Position, -1);
    mIndex.erase (VariableKey { Position->Name, Position->Guid });
    return mOrder.erase (Position);
  }
  void Replace (Iterator Position, VariableRecord Record)
  {
    Count (*Position, -1);
    Count (Record, +1);
    *Position = std::move (Record);
  }
  void Assign (std::vector<VariableRecord> Records)
  {
    Clear ();
    for (VariableRecord &Record : Records) {
      Insert (end (), std::move (Record));
    }
  }
  void Clear ()
  {
    mOrder.clear ();
    mIndex.clear ();
    mUsed[0] = mUsed[1] = mUsed[2] = 0;
  }

private:
  void Count (const VariableRecord &Record, int Sign)
  {
    mUsed[(int)StoreOf (Record.Attributes)] += (UINT64)(Sign * (INT64)(kVariableRecordOverhead + VariableSize (Record)));
  }

  std::list<VariableRecord>                                     mOrder;
  std::unordered_map<VariableKey, Iterator, KeyHash, KeyEqual> mIndex;
  UINT64                                                        mUsed[3] = {};
};

struct VariableState {
  VariableList                Variables;
  std::vector<VariableKey>    Locked;      // by RequestToLock, until the next boot
  std::vector<VariableKey>    ReadOnly;    // the platform's, until the next boot
  std::string                 File;        // --vars FILE, or empty
  bool                        FileReadOnly = false;   // changes stay in memory for this run
  int                         Lock = -1;   // the lock of LockedFile, held until forgotten
  std::string                 LockedFile;
  int                         Log = -1;    // File open for appending
  UINT64                      FileSize = 0;         // bytes of File
  bool                        FileNeedsReplacing = false;   // no more appends to it
};

VariableState &
State ()
{
  static VariableState S;
  return S;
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

VariableList::Iterator
FindVariable (const std::u16string &Name, const EFI_GUID &Guid)
{
  return State ().Variables.Find (Name, Guid);
}

bool
Absent (VariableList::Iterator Position)
{
  return Position == State ().Variables.end ();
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
  return State ().Variables.Used (Which);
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

void
CloseLog ()
{
  VariableState &S = State ();
  if (S.Log >= 0) {
    close (S.Log);
  }
  S.Log = -1;
}

// The file replaced by the store's non-volatile variables (temporary file, sync, rename), and
// opened again for appending.
bool
Compact ()
{
  VariableState &S = State ();
  std::vector<UINT8> Bytes = VariableRecordsEncode (NonVolatileRecords ());
  std::string Error;
  if (!VariableFileWrite (S.File, Bytes, &Error)) {
    DebugLog ("variables: %s", Error.c_str ());
    return false;
  }
  CloseLog ();
  S.FileSize           = Bytes.size ();
  S.FileNeedsReplacing = false;
  S.Log                = VariableFileOpenLog (S.File, &Error);
  if (S.Log < 0) {
    // The file is whole; the next change replaces it again.
    DebugLog ("variables: %s", Error.c_str ());
    S.FileNeedsReplacing = true;
  }
  return true;
}

// A file larger than this is compacted rather than appended to: superseded records may take as
// much room as the live ones, and 64 KiB more.
UINT64
CompactionLimit ()
{
  return 2 * (StoreUsed (Store::NonVolatile) + StoreUsed (Store::HwErr)) + 64 * 1024;
}

// Makes the store's non-volatile state durable after a change of the variable Changed (its new
// record, or one without data for a deletion): appended to the file, or the file compacted.
bool
Persist (const VariableRecord &Changed)
{
  VariableState &S = State ();
  if (S.File.empty () || S.FileReadOnly) {
    return true;
  }
  std::vector<UINT8> Bytes = VariableRecordsEncode ({ Changed });
  if (S.Log < 0 || S.FileNeedsReplacing || S.FileSize + Bytes.size () > CompactionLimit ()) {
    return Compact ();
  }
  bool        Damaged = false;
  std::string Error;
  if (VariableFileAppend (S.Log, S.File, S.FileSize, Bytes, &Damaged, &Error)) {
    S.FileSize += Bytes.size ();
    return true;
  }
  DebugLog ("variables: %s", Error.c_str ());
  if (Damaged) {
    // Whatever the file now holds, a whole new one takes its place.
    return Compact ();
  }
  return false;
}

// The record a change leaves in the file: the variable's new state, or a deletion.
VariableRecord
DeletionOf (const VariableRecord &Variable)
{
  VariableRecord Record;
  Record.Name       = Variable.Name;
  Record.Guid       = Variable.Guid;
  Record.Attributes = Variable.Attributes;
  return Record;
}

// The common write: Attributes already validated, APPEND_WRITE removed (Append says whether it
// was given). Internal writes may change a variable's attributes.
EFI_STATUS
WriteVariable (const std::u16string &Name, const EFI_GUID &Guid, UINT32 Attributes, bool Append,
               const UINT8 *Data, size_t DataSize, bool Internal)
{
  VariableState         &S      = State ();
  VariableList::Iterator Index  = FindVariable (Name, Guid);
  bool                   Found  = !Absent (Index);
  bool                   Delete = Attributes == 0 || (!Append && DataSize == 0);

  if (Delete) {
    if (!Found) {
      return EFI_NOT_FOUND;
    }
    UINT32 Existing = Index->Attributes;
    if (!Internal && Attributes != 0 && Attributes != Existing) {
      return EFI_INVALID_PARAMETER;
    }
    // Taken out and put back where it was when the file cannot record the deletion.
    VariableRecord         Old  = *Index;
    VariableList::Iterator Next = S.Variables.Erase (Index);
    if ((Existing & EFI_VARIABLE_NON_VOLATILE) != 0 && !Persist (DeletionOf (Old))) {
      S.Variables.Insert (Next, std::move (Old));
      return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }

  if (Found && !Internal && Index->Attributes != Attributes) {
    return EFI_INVALID_PARAMETER;
  }
  if (Append && DataSize == 0) {
    return EFI_SUCCESS;
  }

  VariableRecord New;
  New.Name       = Name;
  New.Guid       = Guid;
  New.Attributes = Attributes;
  if (Append && Found) {
    New.Data = Index->Data;
  }
  New.Data.insert (New.Data.end (), Data, Data + DataSize);

  if (VariableSize (New) > MaxVariableSize (Attributes)) {
    return EFI_INVALID_PARAMETER;
  }
  Store  Target = StoreOf (Attributes);
  UINT64 Used   = StoreUsed (Target);
  if (Found && StoreOf (Index->Attributes) == Target) {
    Used -= kVariableRecordOverhead + VariableSize (*Index);
  }
  if (Used + kVariableRecordOverhead + VariableSize (New) > StoreCapacity (Target)) {
    return EFI_OUT_OF_RESOURCES;
  }

  if (Found && Index->Attributes == New.Attributes && Index->Data == New.Data) {
    return EFI_SUCCESS;
  }
  bool NowNonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  bool WasNonVolatile = Found && (Index->Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  // What the file gets: the new value, or the deletion of a variable no longer non-volatile.
  VariableRecord Changed = NowNonVolatile ? New : (WasNonVolatile ? DeletionOf (*Index) : VariableRecord ());
  if (Found) {
    // A rewrite keeps its place in the enumeration order.
    VariableRecord Old = *Index;
    S.Variables.Replace (Index, std::move (New));
    if ((NowNonVolatile || WasNonVolatile) && !Persist (Changed)) {
      S.Variables.Replace (Index, std::move (Old));
      return EFI_DEVICE_ERROR;
    }
    return EFI_SUCCESS;
  }
  VariableList::Iterator Added = S.Variables.Insert (S.Variables.end (), std::move (New));
  if (NowNonVolatile && !Persist (Changed)) {
    S.Variables.Erase (Added);
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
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
  std::unordered_set<VariableKey, KeyHash, KeyEqual> Seen;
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
      bool Duplicate = !Seen.emplace (VariableKey { Record.Name, Record.Guid }).second;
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
  VariableList::Iterator Index = FindVariable (Name, *VendorGuid);
  if (Absent (Index) || !Visible (*Index)) {
    return EFI_NOT_FOUND;
  }
  const VariableRecord &Variable = *Index;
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
  VariableList          &Variables = State ().Variables;
  VariableList::Iterator Next      = Variables.begin ();
  if (Length > 0) {
    VariableList::Iterator Index = FindVariable (std::u16string (VariableName, Length), *VendorGuid);
    if (Absent (Index) || !Visible (*Index)) {
      return EFI_INVALID_PARAMETER;
    }
    Next = std::next (Index);
  }
  while (Next != Variables.end () && !Visible (*Next)) {
    ++Next;
  }
  if (Next == Variables.end ()) {
    return EFI_NOT_FOUND;
  }
  const VariableRecord &Found = *Next;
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
  VariableState         &S     = State ();
  VariableList::Iterator Index = FindVariable (Name, *VendorGuid);
  if (BootServicesExited ()) {
    // Then only non-volatile runtime variables can be written; volatile runtime variables are
    // read-only and boot-service ones are gone.
    constexpr UINT32 Needed = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_RUNTIME_ACCESS;
    if (Stored != 0 && (Stored & Needed) != Needed) {
      return EFI_INVALID_PARAMETER;
    }
    if (!Absent (Index) && (Index->Attributes & Needed) != Needed) {
      bool Delete = Stored == 0 || (!Append && DataSize == 0);
      return (Delete && !Visible (*Index)) ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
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
  VariableList::Iterator Index = FindVariable (Name, Guid);
  if (Absent (Index)) {
    return false;
  }
  const VariableRecord &Variable = *Index;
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
    S.Variables.Assign (TakeHandedOverVariables (&HandedOver) ? std::move (HandedOver) : NonVolatileRecords ());
    return true;
  }

  CloseLog ();
  S.File               = VarsFile;
  S.FileReadOnly       = false;
  S.FileNeedsReplacing = false;
  S.FileSize           = 0;
  S.Variables.Clear ();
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
  if (!VariableFileRead (VarsFile, kVariableFileMaxSize, &Bytes, &FileState, &Error)) {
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
    S.Log = VariableFileOpenLog (VarsFile, &Error);
    return true;
  }
  if (FileState == VariableFileState::ReadOnly) {
    S.FileReadOnly = true;
    Report ("--vars " + VarsFile + " is read-only: changes to variables last for this run only");
  }

  std::vector<VariableRecord> Records;
  std::string                 Problem;
  size_t                      TornTail = 0;
  VariableRecordsDecode (Bytes.data (), Bytes.size (), &Records, &Problem, &TornTail);
  std::string Rejected;
  std::vector<VariableRecord> Accepted = AcceptRecords (VariableRecordsReplay (Records), &Rejected);
  if (!Rejected.empty ()) {
    Problem += (Problem.empty () ? "" : "; ") + Rejected;
  }
  S.Variables.Assign (std::move (Accepted));
  S.FileSize = Bytes.size ();
  if (TornTail != 0) {
    // The write it belonged to never returned: that change did not happen.
    DebugLog ("variables: --vars %s: an incomplete last record of %zu bytes (an interrupted write) dropped",
              VarsFile.c_str (), TornTail);
  }
  if (Problem.empty ()) {
    if (S.FileReadOnly) {
      return true;
    }
    if (TornTail != 0 || S.FileSize > CompactionLimit ()) {
      Compact ();
    } else {
      S.Log = VariableFileOpenLog (VarsFile, &Error);
    }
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
    S.Variables.Clear ();
    return false;
  }
  Report ("--vars " + VarsFile + " is damaged: " + Problem + "; " + Count + ", the file set aside as " + Aside);
  if (!Compact ()) {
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
  CloseLog ();
  S.Variables.Clear ();
  S.Locked.clear ();
  S.ReadOnly.clear ();
  S.File.clear ();
  S.FileReadOnly       = false;
  S.FileNeedsReplacing = false;
  S.FileSize           = 0;
  ReleaseLock ();
}

void
VariablesKeepLock ()
{
  VariableFileKeepLock (State ().Lock);
}

}  // namespace hostfw

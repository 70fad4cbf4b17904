// The --vars file: the records of the shell's dmpstore save file, one per non-volatile variable,
// in the store's order, with no header and no gap:
//   0 NameSize (UINT32, bytes of the UCS-2 name with its NUL)   4 DataSize (UINT32)
//   8 Name   8+NameSize VendorGuid (16)   24+NameSize Attributes (UINT32)   28+NameSize Data
//   28+NameSize+DataSize CRC-32 of all the bytes before it in the record
// The file is a log: each change appends the record of the variable's new value, or a record
// without data when it is deleted, and syncs; replayed in order (as dmpstore -l would load it) the
// records give the store. Once the superseded records outweigh the live ones, the file is
// compacted: replaced atomically by the live records. A crash leaves the file as it was before the
// change, or with the change, or with an incomplete last record that a boot drops.
// One machine uses a file at a time (a lock file beside it).
#pragma once

#include <Uefi.h>

#include <string>
#include <vector>

namespace hostfw {

struct VariableRecord {
  std::u16string     Name;         // without the NUL
  EFI_GUID           Guid;
  UINT32             Attributes;
  std::vector<UINT8> Data;
};

constexpr size_t kVariableRecordHeaderSize = 8;   // NameSize and DataSize
constexpr size_t kVariableRecordFixedSize  = 32;  // a record without its name and data

// The bytes of the records, in order.
std::vector<UINT8> VariableRecordsEncode (const std::vector<VariableRecord> &Records);

// The store the records of a log give: a record with data replaces the variable of its name and
// GUID where it stands, or adds it at the end; a record without data deletes it.
std::vector<VariableRecord> VariableRecordsReplay (const std::vector<VariableRecord> &Records);

// The largest --vars file: twice the stores, the slack before a compaction, and a record.
constexpr size_t kVariableFileMaxSize = 1 << 20;

// Decodes every good record of Bytes. After a damaged one (short, or a CRC that does not match,
// or a name that is not a NUL-terminated UCS-2 string) decoding goes on at the next offset where
// a whole record checks. Problem says what was wrong and where, in a bounded text. Returns true
// when all was good. With TornTail, a last record cut short (a write that was interrupted) is no
// damage: *TornTail receives its length (0 when there is none).
bool VariableRecordsDecode (const UINT8 *Bytes, size_t Size, std::vector<VariableRecord> *Records,
                            std::string *Problem, size_t *TornTail = nullptr);

// How a --vars file was found.
enum class VariableFileState { Missing, Writable, ReadOnly };

// Reads the whole file, at most MaxSize bytes: a larger file, one that is not a regular file and
// a dangling symbolic link are errors. Opened without blocking (a FIFO is refused, not waited
// for). A file without write bits (or that cannot be opened for writing) is ReadOnly.
bool VariableFileRead (const std::string &Path, size_t MaxSize, std::vector<UINT8> *Bytes,
                       VariableFileState *State, std::string *Error);

// Takes the lock of the file (PATH.lock beside the file a link names): one machine at a time.
// Returns the lock's descriptor, or -1 with Error (InUse when another run holds it). A lock
// handed over by a restart (kVariableLockEnvironment) is taken back instead. Temporary files a
// killed run left are removed once the lock is held.
int VariableFileLock (const std::string &Path, bool *InUse, std::string *Error);
// Keeps the lock open across the restart's exec.
void VariableFileKeepLock (int Descriptor);
constexpr const char *kVariableLockEnvironment = "HOSTFW_VARIABLES_LOCK_FD";

// Replaces the file atomically: a temporary file of a unique name in the same directory
// (created exclusively, never through a link) is written and synced, renamed over Path, and the
// directory synced. On failure the old file is untouched.
bool VariableFileWrite (const std::string &Path, const std::vector<UINT8> &Bytes, std::string *Error);

// Opens the file (the one a link names) for appending; -1 with Error.
int VariableFileOpenLog (const std::string &Path, std::string *Error);
// Appends Bytes through Descriptor and syncs, when Path is still the file Descriptor has open and
// it is Size bytes long. A failed append is cut off again; *Damaged tells when even that failed
// (the file then needs replacing before another append).
bool VariableFileAppend (int Descriptor, const std::string &Path, UINT64 Size, const std::vector<UINT8> &Bytes,
                         bool *Damaged, std::string *Error);

// Keeps the damaged file's bytes as Path.damaged-N, N the smallest number not yet used, and
// leaves Path in place for the caller to replace: a run killed in between leaves both. Returns
// the new name, or an empty string (and Error).
std::string VariableFileSetAside (const std::string &Path, const std::vector<UINT8> &Bytes, std::string *Error);

}  // namespace hostfw

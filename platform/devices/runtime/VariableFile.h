// The --vars file: the records of the shell's dmpstore save file, one per non-volatile variable,
// in the store's order, with no header and no gap:
//   0 NameSize (UINT32, bytes of the UCS-2 name with its NUL)   4 DataSize (UINT32)
//   8 Name   8+NameSize VendorGuid (16)   24+NameSize Attributes (UINT32)   28+NameSize Data
//   28+NameSize+DataSize CRC-32 of all the bytes before it in the record
// The file is replaced atomically on every change: a crash leaves either the old or the new file.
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

// Decodes records until the end of Bytes or the first damaged one (short, or a CRC that does
// not match, or a name that is not a NUL-terminated UCS-2 string). Records holds the good ones
// before the damage; Problem says what was wrong and where. Returns true when all was good.
bool VariableRecordsDecode (const UINT8 *Bytes, size_t Size, std::vector<VariableRecord> *Records,
                            std::string *Problem);

// Reads the whole file. Absent: true with Exists false. Any other failure: false and Error.
bool VariableFileRead (const std::string &Path, std::vector<UINT8> *Bytes, bool *Exists, std::string *Error);

// Replaces the file atomically: a temporary file in the same directory is written and synced,
// renamed over Path, and the directory synced. On failure the old file is untouched.
bool VariableFileWrite (const std::string &Path, const std::vector<UINT8> &Bytes, std::string *Error);

// Renames a damaged file to Path.damaged-N, N the smallest number not yet used. Returns the new
// name, or an empty string (and Error) when the rename failed.
std::string VariableFileSetAside (const std::string &Path, std::string *Error);

}  // namespace hostfw

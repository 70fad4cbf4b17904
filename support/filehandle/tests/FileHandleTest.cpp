// File-handle routines over a fake EFI_FILE_PROTOCOL: read, write, position, information,
// directory test and the directory walk with its 602-byte entry buffer.
#include <support/FileHandleLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

#include "FakeUefi.h"

#include <cstring>
#include <string>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "FileHandleTest";

namespace {

using fakeuefi::FakeUefiTest;
using fakeuefi::Uefi;

// An open file or directory. Every member call is counted; the statuses can be forced.
struct FAKE_FILE {
  EFI_FILE_PROTOCOL           Protocol;
  bool                        Directory = false;
  std::vector<UINT8>          Data;
  UINT64                      Position  = 0;
  std::vector<std::u16string> Entries;
  UINT64                      Attribute = 0;
  size_t                      Calls     = 0;
  EFI_STATUS                  InfoQueryStatus = EFI_BUFFER_TOO_SMALL;   // the size query's answer
  EFI_STATUS                  InfoStatus      = EFI_SUCCESS;            // the read's answer
  EFI_STATUS                  PositionStatus  = EFI_SUCCESS;
  EFI_STATUS                  ReadStatus      = EFI_SUCCESS;
  std::vector<UINT8>          SetInfoRecord;
  bool                        Flushed = false, Closed = false, Deleted = false;
};

FAKE_FILE *
From (EFI_FILE_PROTOCOL *This)
{
  return reinterpret_cast<FAKE_FILE *> (This);
}

std::vector<UINT8>
InfoRecord (const std::u16string &Name, UINT64 FileSize, UINT64 Attribute)
{
  std::vector<UINT8> Record (SIZE_OF_EFI_FILE_INFO + (Name.size () + 1) * 2, 0);
  EFI_FILE_INFO     *Info = (EFI_FILE_INFO *)Record.data ();
  Info->Size              = Record.size ();
  Info->FileSize          = FileSize;
  Info->Attribute         = Attribute;
  std::memcpy (Info->FileName, Name.c_str (), (Name.size () + 1) * 2);
  return Record;
}

EFI_STATUS EFIAPI
FakeRead (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  FAKE_FILE *File = From (This);
  File->Calls++;
  if (File->ReadStatus != EFI_SUCCESS) {
    return File->ReadStatus;
  }
  if (File->Directory) {
    if (File->Position >= File->Entries.size ()) {
      *BufferSize = 0;
      return EFI_SUCCESS;
    }
    std::vector<UINT8> Record = InfoRecord (File->Entries[File->Position], 0, 0);
    if (*BufferSize < Record.size ()) {
      *BufferSize = Record.size ();
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy (Buffer, Record.data (), Record.size ());
    *BufferSize = Record.size ();
    File->Position++;
    return EFI_SUCCESS;
  }
  UINTN Left  = File->Position < File->Data.size () ? File->Data.size () - File->Position : 0;
  *BufferSize = std::min<UINTN> (*BufferSize, Left);
  std::memcpy (Buffer, File->Data.data () + File->Position, *BufferSize);
  File->Position += *BufferSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeWrite (EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer)
{
  FAKE_FILE *File = From (This);
  File->Calls++;
  if (File->Position + *BufferSize > File->Data.size ()) {
    File->Data.resize (File->Position + *BufferSize);
  }
  std::memcpy (File->Data.data () + File->Position, Buffer, *BufferSize);
  File->Position += *BufferSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetPosition (EFI_FILE_PROTOCOL *This, UINT64 *Position)
{
  From (This)->Calls++;
  *Position = From (This)->Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeSetPosition (EFI_FILE_PROTOCOL *This, UINT64 Position)
{
  FAKE_FILE *File = From (This);
  File->Calls++;
  if (File->PositionStatus != EFI_SUCCESS) {
    return File->PositionStatus;
  }
  if (File->Directory && Position != 0) {
    return EFI_UNSUPPORTED;
  }
  File->Position = Position;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *BufferSize, VOID *Buffer)
{
  FAKE_FILE *File = From (This);
  File->Calls++;
  EXPECT_EQ (std::memcmp (Type, &gEfiFileInfoGuid, sizeof (EFI_GUID)), 0);
  std::vector<UINT8> Record = InfoRecord (u"file.txt", File->Data.size (),
                                          File->Attribute | (File->Directory ? EFI_FILE_DIRECTORY : 0));
  if (*BufferSize < Record.size ()) {
    *BufferSize = Record.size ();
    return File->InfoQueryStatus;
  }
  if (File->InfoStatus != EFI_SUCCESS) {
    return File->InfoStatus;
  }
  std::memcpy (Buffer, Record.data (), Record.size ());
  *BufferSize = Record.size ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeSetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN BufferSize, VOID *Buffer)
{
  From (This)->Calls++;
  From (This)->SetInfoRecord.assign ((UINT8 *)Buffer, (UINT8 *)Buffer + BufferSize);
  return EFI_VOLUME_FULL;   // passed through unchanged
}

EFI_STATUS EFIAPI
FakeFlush (EFI_FILE_PROTOCOL *This)
{
  From (This)->Calls++;
  From (This)->Flushed = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeClose (EFI_FILE_PROTOCOL *This)
{
  From (This)->Calls++;
  From (This)->Closed = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeDelete (EFI_FILE_PROTOCOL *This)
{
  From (This)->Calls++;
  From (This)->Deleted = true;
  return EFI_WARN_DELETE_FAILURE;
}

void
Open (FAKE_FILE &File)
{
  File.Protocol             = {};
  File.Protocol.Revision    = EFI_FILE_PROTOCOL_REVISION;
  File.Protocol.Read        = FakeRead;
  File.Protocol.Write       = FakeWrite;
  File.Protocol.GetPosition = FakeGetPosition;
  File.Protocol.SetPosition = FakeSetPosition;
  File.Protocol.GetInfo     = FakeGetInfo;
  File.Protocol.SetInfo     = FakeSetInfo;
  File.Protocol.Flush       = FakeFlush;
  File.Protocol.Close       = FakeClose;
  File.Protocol.Delete      = FakeDelete;
}

using FileHandleTest = FakeUefiTest;

TEST_F (FileHandleTest, ReadWriteAndPosition)
{
  FAKE_FILE File;
  Open (File);
  SHELL_FILE_HANDLE Handle = &File.Protocol;
  char              Text[] = "hello, file";
  UINTN             Size   = 11;
  EXPECT_EQ (WriteFile (Handle, &Size, Text), EFI_SUCCESS);
  UINT64 Position = 0;
  EXPECT_EQ (GetFilePosition (Handle, &Position), EFI_SUCCESS);
  EXPECT_EQ (Position, 11u);
  EXPECT_EQ (SetFilePosition (Handle, 7), EFI_SUCCESS);
  char Read[16] = {};
  Size          = sizeof (Read);
  EXPECT_EQ (ReadFile (Handle, &Size, Read), EFI_SUCCESS);
  EXPECT_EQ (std::string (Read, Size), "file");
  EXPECT_EQ (FlushFile (Handle), EFI_SUCCESS);
  EXPECT_TRUE (File.Flushed);
  EXPECT_EQ (DeleteFile (Handle), EFI_WARN_DELETE_FAILURE);
  EXPECT_TRUE (File.Deleted);
  EXPECT_EQ (FileHandleClose (Handle), EFI_SUCCESS);
  EXPECT_TRUE (File.Closed);

  // A NULL handle (or position) is refused before any call.
  size_t Calls = File.Calls;
  EXPECT_EQ (ReadFile (NULL, &Size, Read), EFI_INVALID_PARAMETER);
  EXPECT_EQ (WriteFile (NULL, &Size, Read), EFI_INVALID_PARAMETER);
  EXPECT_EQ (GetFilePosition (NULL, &Position), EFI_INVALID_PARAMETER);
  EXPECT_EQ (GetFilePosition (Handle, NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ (SetFilePosition (NULL, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FlushFile (NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ (DeleteFile (NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FileHandleClose (NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ (SetFileInfo (Handle, NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ (GetFileSize (Handle, NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ (GetFileInfo (NULL), nullptr);
  EXPECT_EQ (File.Calls, Calls);
}

TEST_F (FileHandleTest, Information)
{
  FAKE_FILE File;
  Open (File);
  File.Data.resize (1234);
  EFI_FILE_INFO *Info = GetFileInfo (&File.Protocol);
  ASSERT_NE (Info, nullptr);
  EXPECT_EQ (Info->FileSize, 1234u);
  EXPECT_EQ (std::u16string (Info->FileName), u"file.txt");
  EXPECT_EQ (Uefi ().Pool[Info], Info->Size);

  // SetFileInfo sends the record with its own Size and passes the status on.
  EXPECT_EQ (SetFileInfo (&File.Protocol, Info), EFI_VOLUME_FULL);
  EXPECT_EQ (File.SetInfoRecord.size (), Info->Size);
  FreePool (Info);

  UINT64 Size = 0;
  EXPECT_EQ (GetFileSize (&File.Protocol, &Size), EFI_SUCCESS);
  EXPECT_EQ (Size, 1234u);
  EXPECT_EQ (FileHandleIsDirectory (&File.Protocol), EFI_NOT_FOUND);

  File.InfoStatus = EFI_DEVICE_ERROR;   // the second read fails: nothing is kept
  EXPECT_EQ (GetFileInfo (&File.Protocol), nullptr);
  EXPECT_EQ (GetFileSize (&File.Protocol, &Size), EFI_DEVICE_ERROR);
  EXPECT_EQ (FileHandleIsDirectory (&File.Protocol), EFI_INVALID_PARAMETER);
  File.InfoStatus      = EFI_SUCCESS;
  File.InfoQueryStatus = EFI_UNSUPPORTED;   // the size query must answer EFI_BUFFER_TOO_SMALL
  EXPECT_EQ (GetFileInfo (&File.Protocol), nullptr);

  File.InfoQueryStatus        = EFI_BUFFER_TOO_SMALL;
  Uefi ().FailAllocationsFrom = Uefi ().Allocations;
  EXPECT_EQ (GetFileInfo (&File.Protocol), nullptr);
}

TEST_F (FileHandleTest, DirectoryWalk)
{
  FAKE_FILE Directory;
  Open (Directory);
  Directory.Directory = true;
  Directory.Entries   = { u".", u"..", u"startup.nsh", std::u16string (260, u'n') };
  Directory.Position  = 2;   // the walk starts from the beginning whatever the position
  EXPECT_EQ (FileHandleIsDirectory (&Directory.Protocol), EFI_SUCCESS);

  EFI_FILE_INFO *Entry = nullptr;
  ASSERT_EQ (FileHandleFindFirstFile (&Directory.Protocol, &Entry), EFI_SUCCESS);
  ASSERT_NE (Entry, nullptr);
  EXPECT_EQ (Uefi ().Pool[Entry], 602u);
  std::vector<std::u16string> Names;
  BOOLEAN                     NoFile = FALSE;
  while (!NoFile) {
    Names.push_back (Entry->FileName);
    ASSERT_EQ (FileHandleFindNextFile (&Directory.Protocol, Entry, &NoFile), EFI_SUCCESS);
  }
  EXPECT_EQ (Names, Directory.Entries);   // the buffer was freed at the end: no pool is left
  EXPECT_TRUE (Uefi ().Pool.empty ());
}

TEST_F (FileHandleTest, DirectoryWalkLimitsAndErrors)
{
  FAKE_FILE Directory;
  Open (Directory);
  Directory.Directory = true;

  // An empty directory.
  EFI_FILE_INFO *Entry = (EFI_FILE_INFO *)1;
  EXPECT_EQ (FileHandleFindFirstFile (&Directory.Protocol, &Entry), EFI_NOT_FOUND);
  EXPECT_EQ (Entry, nullptr);

  // A name of 261 characters does not fit the 602-byte entry.
  Directory.Entries = { u"a", std::u16string (261, u'n') };
  ASSERT_EQ (FileHandleFindFirstFile (&Directory.Protocol, &Entry), EFI_SUCCESS);
  BOOLEAN NoFile = FALSE;
  EXPECT_EQ (FileHandleFindNextFile (&Directory.Protocol, Entry, &NoFile), EFI_BUFFER_TOO_SMALL);
  EXPECT_FALSE (NoFile);
  FreePool (Entry);   // the walk was abandoned: the caller still owns the buffer

  // Rewinding fails: the status, and no buffer.
  Directory.PositionStatus = EFI_DEVICE_ERROR;
  Entry                    = (EFI_FILE_INFO *)1;
  EXPECT_EQ (FileHandleFindFirstFile (&Directory.Protocol, &Entry), EFI_DEVICE_ERROR);
  EXPECT_EQ (Entry, nullptr);
  Directory.PositionStatus = EFI_SUCCESS;
  Directory.ReadStatus     = EFI_NO_MEDIA;
  EXPECT_EQ (FileHandleFindFirstFile (&Directory.Protocol, &Entry), EFI_NO_MEDIA);

  // A file is no directory: EFI_NOT_FOUND and nothing allocated.
  FAKE_FILE File;
  Open (File);
  size_t Allocations = Uefi ().Allocations;
  EXPECT_EQ (FileHandleFindFirstFile (&File.Protocol, &Entry), EFI_NOT_FOUND);
  EXPECT_TRUE (Uefi ().Pool.empty ());
  EXPECT_EQ (Uefi ().Allocations, Allocations + 1);   // only the directory test's information

  EXPECT_EQ (FileHandleFindFirstFile (NULL, &Entry), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FileHandleFindFirstFile (&Directory.Protocol, NULL), EFI_INVALID_PARAMETER);
  EXPECT_EQ (FileHandleFindNextFile (&Directory.Protocol, NULL, &NoFile), EFI_INVALID_PARAMETER);
}

}  // namespace

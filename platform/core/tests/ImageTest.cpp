// Image services: LoadImage from buffers, file systems and load-file protocols, StartImage and Exit
// with exit data, UnloadImage, separate globals per load, bad images and bad handles, and the
// core's test images doing all of it through real protocol calls.
#include "MachineTestSupport.h"

#include "tests/images/TestProtocols.h"

#include <Guid/FileInfo.h>
#include <Protocol/DriverBinding.h>
#include <Protocol/LoadFile.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleFileSystem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include <dirent.h>
#include <elf.h>
#include <unistd.h>

using namespace hostfw;
using namespace machinetest;

namespace {

// ---- Device paths -----------------------------------------------------------------------------

std::vector<UINT8>
ControllerPath (UINT32 Number)
{
  // The node's two length bytes are little-endian, so 8, 0 covers the 4-byte header and the 4
  // bytes of Number. With the 4-byte end node the whole path is 12 bytes, and two paths made here
  // differ just where their numbers differ.
  std::vector<UINT8> Path = { HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, 0 };
  Path.insert (Path.end (), (const UINT8 *)&Number, (const UINT8 *)&Number + 4);
  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  return Path;
}

// Path's nodes followed by a file-path node with Name.
std::vector<UINT8>
WithFile (std::vector<UINT8> Path, const std::u16string &Name)
{
  // The old end node has to go before the file node is added, or a walker would stop ahead of the
  // file name. Path must therefore end in an entire-end node. A path that is nothing but an end
  // node becomes empty here, which leaves the file node alone in front of the new end: the form
  // the tests expect in a loaded image's FilePath.
  Path.resize (Path.size () - END_DEVICE_PATH_LENGTH);
  // The size counts the header and the name with its terminator, two bytes a character. For
  // u"payload" that is 4 + (7 + 1) * 2 = 20, stored as 20, 0; the second length byte matters once
  // a name makes the node longer than 255 bytes.
  size_t NodeSize = 4 + (Name.size () + 1) * 2;
  Path.insert (Path.end (), { MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, (UINT8)NodeSize, (UINT8)(NodeSize >> 8) });
  const UINT8 *Text = (const UINT8 *)Name.c_str ();
  Path.insert (Path.end (), Text, Text + (Name.size () + 1) * 2);
  Path.insert (Path.end (), { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 });
  return Path;
}

// Gives the path's size in bytes with its end node, by stepping from node to node through their
// length fields. The path must be well formed: nothing but an entire-end node stops the walk, and
// no outer limit is known here.
size_t
PathSize (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  size_t Size = 0;
  for (const UINT8 *Node = (const UINT8 *)Path;; ) {
    // Put together from single bytes because a node may start at any address: path nodes are
    // packed, and a file name of any length can come before one.
    size_t Length = Node[2] | (Node[3] << 8);
    Size += Length;
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Size;
    }
    Node += Length;
  }
}

// Copies a path into a vector so that the tests can compare paths with ==, and keep one after its
// memory is gone. A null path gives an empty vector, which equals no real path, since even a bare
// end node has 4 bytes.
std::vector<UINT8>
PathBytes (const EFI_DEVICE_PATH_PROTOCOL *Path)
{
  return Path == nullptr ? std::vector<UINT8> () : std::vector<UINT8> ((const UINT8 *)Path, (const UINT8 *)Path + PathSize (Path));
}

// ---- A file system of files in memory ---------------------------------------------------------

struct FakeFileSystem;

// One open file or open root directory. The record belongs to its Owner's Open list from
// NewFakeFile until FakeClose erases it, so the interface pointer dies with the close. It holds no
// contents: reads look them up by Name in Owner->Files.
struct FakeFile {
  EFI_FILE_PROTOCOL  Protocol;   // first: the interface is the record
  FakeFileSystem    *Owner;
  std::u16string     Name;       // empty: the root directory
  size_t             Position;
};

// A device with one flat folder of files. The machine is given pointers into this record, to
// Protocol and to the bytes of Path, so it must stay at its address and Path must not be resized
// while the handle is installed.
struct FakeFileSystem {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL               Protocol;   // first
  std::map<std::u16string, std::vector<UINT8>>  Files;
  // Files not yet closed. A test that finds this empty after a load knows that the root and the
  // file were both closed again.
  std::vector<std::unique_ptr<FakeFile>>        Open;
  EFI_HANDLE                                    Handle = nullptr;
  std::vector<UINT8>                            Path;
  std::string                                   OpenedBy;   // the running image at OpenVolume
};

// Declared ahead because the definitions form a circle: FakeOpen makes files with NewFakeFile,
// which fills in the table from FakeFileFunctions, which takes the address of FakeOpen.
EFI_STATUS EFIAPI FakeOpen (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **New, CHAR16 *Name, UINT64 Mode, UINT64);
EFI_STATUS EFIAPI FakeClose (EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI FakeRead (EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer);
EFI_STATUS EFIAPI FakeGetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *Size, VOID *Buffer);

// The table every FakeFile starts with. Members not named here stay null from the empty
// initializer, so a caller can open, close, read and ask for information, but has no function to
// call for writing, deleting or moving the position.
EFI_FILE_PROTOCOL
FakeFileFunctions ()
{
  EFI_FILE_PROTOCOL Functions = {};
  Functions.Revision = EFI_FILE_PROTOCOL_REVISION;
  Functions.Open     = FakeOpen;
  Functions.Close    = FakeClose;
  Functions.Read     = FakeRead;
  Functions.GetInfo  = FakeGetInfo;
  return Functions;
}

// Makes the record for a newly opened file, at position 0, and leaves it owned by the file system.
// The returned pointer stays good while the Open list grows, because the list holds unique_ptrs:
// growing moves the pointers and not the records.
FakeFile *
NewFakeFile (FakeFileSystem *Owner, const std::u16string &Name)
{
  auto File      = std::make_unique<FakeFile> ();
  File->Protocol = FakeFileFunctions ();
  File->Owner    = Owner;
  File->Name     = Name;
  File->Position = 0;
  Owner->Open.push_back (std::move (File));
  return Owner->Open.back ().get ();
}

EFI_STATUS EFIAPI
FakeOpenVolume (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root)
{
  FakeFileSystem *Owner = (FakeFileSystem *)This;
  // Asked during the call, so it names the image on whose behalf the volume is opened. Each later
  // OpenVolume overwrites it, and a test has to look before the next load from this file system.
  Owner->OpenedBy       = ImageName (CurrentImage ());
  *Root                 = &NewFakeFile (Owner, u"")->Protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeOpen (EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **New, CHAR16 *Name, UINT64 Mode, UINT64)
{
  FakeFile      *Directory = (FakeFile *)This;
  std::u16string Wanted    = Name;
  // Paths name files from the root, while the keys of Files have no leading backslash:
  // "\TestExitApp.efi" is looked up as "TestExitApp.efi". Backslashes further on stay part of the
  // key, as there are no real subfolders.
  while (!Wanted.empty () && Wanted[0] == u'\\') {
    Wanted.erase (0, 1);
  }
  // Three refusals share one status: opening through a file instead of the root, a name that Files
  // lacks, and any mode but plain reading. The test comes before NewFakeFile, so a refused open
  // leaves no record in the Open list.
  if (!Directory->Name.empty () || Directory->Owner->Files.count (Wanted) == 0 || Mode != EFI_FILE_MODE_READ) {
    return EFI_NOT_FOUND;
  }
  *New = &NewFakeFile (Directory->Owner, Wanted)->Protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeClose (EFI_FILE_PROTOCOL *This)
{
  FakeFile *File = (FakeFile *)This;
  auto     &Open = File->Owner->Open;
  for (auto Entry = Open.begin (); Entry != Open.end (); ++Entry) {
    if (Entry->get () == File) {
      // Erasing the entry destroys the record that This points to and invalidates the loop's
      // iterator, so the function has to return at once and may not touch File again.
      Open.erase (Entry);
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI
FakeRead (EFI_FILE_PROTOCOL *This, UINTN *Size, VOID *Buffer)
{
  FakeFile                 *File  = (FakeFile *)This;
  const std::vector<UINT8> &Bytes = File->Owner->Files[File->Name];
  // Reads what is left when less is left than asked for. With a 5000-byte file at position 4096
  // and a request for 4096 bytes, 904 are copied; the next call copies none and still succeeds,
  // which is how this protocol reports the end of a file. The inner min keeps the subtraction from
  // wrapping below zero.
  size_t Count = std::min<size_t> (*Size, Bytes.size () - std::min (File->Position, Bytes.size ()));
  memcpy (Buffer, Bytes.data () + File->Position, Count);
  File->Position += Count;
  *Size = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
FakeGetInfo (EFI_FILE_PROTOCOL *This, EFI_GUID *Type, UINTN *Size, VOID *Buffer)
{
  FakeFile *File = (FakeFile *)This;
  if (memcmp (Type, &gEfiFileInfoGuid, sizeof (EFI_GUID)) != 0) {
    return EFI_UNSUPPORTED;
  }
  // The fixed part of the record is followed by the name and its terminator, so the size depends
  // on the file. A caller with too small a buffer gets this number back and calls again; its
  // buffer is not touched on that first call.
  UINTN Needed = SIZE_OF_EFI_FILE_INFO + (File->Name.size () + 1) * sizeof (CHAR16);
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  EFI_FILE_INFO *Info = (EFI_FILE_INFO *)Buffer;
  memset (Info, 0, Needed);
  Info->Size      = Needed;
  // The root, known by its empty name, reports size 0 and the directory attribute. Testing the
  // name first also keeps the map's operator[] from adding an entry for the root to Files.
  Info->FileSize  = File->Name.empty () ? 0 : File->Owner->Files[File->Name].size ();
  Info->Attribute = File->Name.empty () ? EFI_FILE_DIRECTORY : 0;
  memcpy (Info->FileName, File->Name.c_str (), (File->Name.size () + 1) * sizeof (CHAR16));
  *Size = Needed;
  return EFI_SUCCESS;
}

// ---- A load-file protocol serving one image ---------------------------------------------------

struct FakeLoadFile {
  EFI_LOAD_FILE_PROTOCOL  Protocol;   // first
  std::vector<UINT8>      Bytes;
  // Counts size queries as well as real reads, so 0 means that the protocol was not called at all.
  // BootPolicy and FilePath below hold what the latest call passed.
  int                     Calls      = 0;
  BOOLEAN                 BootPolicy = FALSE;
  std::vector<UINT8>      FilePath;
};

EFI_STATUS EFIAPI
FakeLoadFileLoad (EFI_LOAD_FILE_PROTOCOL *This, EFI_DEVICE_PATH_PROTOCOL *FilePath, BOOLEAN BootPolicy,
                  UINTN *BufferSize, VOID *Buffer)
{
  FakeLoadFile *Loader = (FakeLoadFile *)This;
  Loader->Calls++;
  Loader->BootPolicy = BootPolicy;
  // Kept as a copy of the bytes, since the pointer is the caller's and the test looks at the path
  // after LoadImage has returned.
  Loader->FilePath   = PathBytes (FilePath);
  // A null buffer or one that is too small is answered with the size needed, so loading through
  // this protocol takes two calls: one for the size, one for the bytes.
  if (Buffer == nullptr || *BufferSize < Loader->Bytes.size ()) {
    *BufferSize = Loader->Bytes.size ();
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy (Buffer, Loader->Bytes.data (), Loader->Bytes.size ());
  *BufferSize = Loader->Bytes.size ();
  return EFI_SUCCESS;
}

// ---- The fixture ------------------------------------------------------------------------------

struct StartResult {
  EFI_STATUS   Status;
  std::string  ExitData;
  // Tells an image that gave no exit data from one that gave an empty string; ExitData is empty in
  // both cases.
  bool         HasExitData;
};

// Adds loading, starting and fake devices to the machine fixture. Images and handles hold plain
// pointers into Options and FileSystems, so both belong to the fixture and outlast the individual
// calls that fill them.
class ImageTest : public MachineFixture {
 protected:
  void TearDown () override
  {
    // The machine must go first: its handles still point into the file system records while it is
    // torn down, and the records may be freed once nothing can reach them.
    MachineFixture::TearDown ();
    FileSystems.clear ();
  }

  // Loads from memory with no device path, as a child of hostfw's own image. When another status
  // than success is expected, the result shows whether the service left the handle null; a test
  // can compare it directly.
  EFI_HANDLE LoadBuffer (const std::vector<UINT8> &Bytes, EFI_STATUS Expected = EFI_SUCCESS)
  {
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), nullptr, (VOID *)Bytes.data (), Bytes.size (), &Image), Expected);
    return Image;
  }

  EFI_HANDLE Load (const std::string &Name) { return LoadBuffer (ImageBytes (Name)); }

  // Gives null for a handle that is stale or carries no loaded-image protocol. The record belongs
  // to the image, so the pointer must not be used after the image is unloaded or, for an
  // application, after it has exited.
  static EFI_LOADED_IMAGE_PROTOCOL *Loaded (EFI_HANDLE Image)
  {
    EFI_LOADED_IMAGE_PROTOCOL *Info = nullptr;
    return CoreHandleProtocol (Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Info) == EFI_SUCCESS ? Info : nullptr;
  }

  // Sets the load options (kept alive by the fixture) and starts the image.
  StartResult Start (EFI_HANDLE Image, const std::string &CommandLine = "")
  {
    if (!CommandLine.empty ()) {
      // The image reads its options through a plain pointer while it runs, so the text has to live
      // outside this function. Without a command line the options are left as LoadImage set them.
      Options.push_back (Wide (CommandLine));
      EFI_LOADED_IMAGE_PROTOCOL *Info = Loaded (Image);
      EXPECT_NE (Info, nullptr);
      Info->LoadOptions     = Options.back ().data ();
      // The size is in bytes and counts the terminator: a command line of 23 characters gives (23
      // + 1) * 2 = 48.
      Info->LoadOptionsSize = (UINT32)((Options.back ().size () + 1) * sizeof (CHAR16));
    }
    // Both outputs start with values that StartImage must replace: a size of 7 and a pointer that
    // is not null. If it left them alone when an image gives no exit data, the checks below would
    // see data that does not exist.
    UINTN       Size   = 7;
    CHAR16     *Data   = (CHAR16 *)&Size;
    StartResult Result = {};
    Result.Status      = BS->StartImage (Image, &Size, &Data);
    Result.HasExitData = Data != nullptr;
    if (Data != nullptr) {
      EXPECT_GE (Size, 2u);
      // Size is in bytes, the text in 16-bit units, hence the division. The text has to be copied
      // before the pool buffer is freed.
      Result.ExitData = Narrow (Data, Size / 2);
      // The caller owns the exit data as pool.
      EXPECT_EQ (CoreFreePool (Data), EFI_SUCCESS);
    } else {
      EXPECT_EQ (Size, 0u);
    }
    return Result;
  }

  // Puts a file system and its device path on one new handle, which lets LoadImage find the device
  // from a path that starts with ControllerPath (Number). Give each one its own number, or their
  // paths would be equal. The reference stays good as more are added, because each record has its
  // own allocation.
  FakeFileSystem &AddFileSystem (UINT32 Number)
  {
    auto Fs              = std::make_unique<FakeFileSystem> ();
    Fs->Protocol.Revision   = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
    Fs->Protocol.OpenVolume = FakeOpenVolume;
    Fs->Path                = ControllerPath (Number);
    // The terms after the handle are pairs of GUID and interface, and the null ends the list.
    // Handle starts out null, so the call makes a new handle and stores it.
    EXPECT_EQ (CoreInstallMultipleProtocolInterfaces (&Fs->Handle, &gEfiSimpleFileSystemProtocolGuid, &Fs->Protocol,
                                                      &gEfiDevicePathProtocolGuid, Fs->Path.data (), nullptr),
               EFI_SUCCESS);
    // Moving the unique_ptr after the installation is harmless to the machine: the record itself,
    // whose address was installed, does not move.
    FileSystems.push_back (std::move (Fs));
    return *FileSystems.back ();
  }

  std::vector<std::u16string>                  Options;
  std::vector<std::unique_ptr<FakeFileSystem>> FileSystems;
};

// Looks for the handle's value among the live ones and never follows it, so it can be asked about
// a handle whose image is already gone.
bool
HandleExists (EFI_HANDLE Handle)
{
  for (EFI_HANDLE Each : hostfw::AllHandles ()) {
    if (Each == Handle) {
      return true;
    }
  }
  return false;
}

// ---- Load, start, exit, unload ----------------------------------------------------------------

TEST_F (ImageTest, LoadedImageDescribesTheImage)
{
  EFI_HANDLE Image = Load ("TestExitApp");
  ASSERT_NE (Image, nullptr);
  EFI_LOADED_IMAGE_PROTOCOL *Info = Loaded (Image);
  ASSERT_NE (Info, nullptr);
  EXPECT_EQ (Info->Revision, (UINT32)EFI_LOADED_IMAGE_PROTOCOL_REVISION);
  EXPECT_EQ (Info->ParentHandle, FirmwareImage ());
  EXPECT_EQ (Info->SystemTable, ST);
  // The image came from a bare buffer with no device path, so there is no device to name.
  // LoadFromSimpleFileSystem checks the other case.
  EXPECT_EQ (Info->DeviceHandle, nullptr);
  EXPECT_NE (Info->ImageBase, nullptr);
  EXPECT_GT (Info->ImageSize, 0u);
  // These are the memory types of an application; StartAndUnloadRules expects the boot-services
  // types for a driver.
  EXPECT_EQ (Info->ImageCodeType, EfiLoaderCode);
  EXPECT_EQ (Info->ImageDataType, EfiLoaderData);
  EXPECT_EQ (Info->Unload, nullptr);
  EXPECT_EQ (ImageName (Image), "TestExitApp");
  // The image's range is half open: an address in the middle belongs to it, and the one at
  // ImageBase + ImageSize is already outside.
  EXPECT_EQ (ImageFromAddress ((const UINT8 *)Info->ImageBase + Info->ImageSize / 2), Image);
  EXPECT_EQ (ImageFromAddress ((const UINT8 *)Info->ImageBase + Info->ImageSize), nullptr);

  // The image's code and data are in the memory map, typed by its kind.
  UINTN MapSize = 0, MapKey = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // A size of 0 makes this a query that fails on purpose and reports the size of the map and of
  // one descriptor.
  ASSERT_EQ (BS->GetMemoryMap (&MapSize, nullptr, &MapKey, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  // Room for four more descriptors than reported, so that the second call still fits if the map
  // has grown a little in between.
  std::vector<UINT8> Map (MapSize + 4 * DescriptorSize);
  MapSize = Map.size ();
  ASSERT_EQ (BS->GetMemoryMap (&MapSize, (EFI_MEMORY_DESCRIPTOR *)Map.data (), &MapKey, &DescriptorSize, &Version),
             EFI_SUCCESS);
  bool Code = false, Data = false;
  UINT64 Base = (UINT64)(uintptr_t)Info->ImageBase;
  // Steps by the reported DescriptorSize and not by sizeof, because UEFI lets the firmware's
  // descriptors be longer than the structure the caller was built with.
  for (size_t Offset = 0; Offset + DescriptorSize <= MapSize; Offset += DescriptorSize) {
    const EFI_MEMORY_DESCRIPTOR *Descriptor = (const EFI_MEMORY_DESCRIPTOR *)&Map[Offset];
    // Counts descriptors that begin within the image. Code and data must each have at least one,
    // which shows that the image is not mapped as a single block of one type.
    bool Inside = Descriptor->PhysicalStart >= Base && Descriptor->PhysicalStart < Base + Info->ImageSize;
    Code        = Code || (Inside && Descriptor->Type == EfiLoaderCode);
    Data        = Data || (Inside && Descriptor->Type == EfiLoaderData);
  }
  EXPECT_TRUE (Code && Data);
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
}

// ---- Device hooks on load and unload -----------------------------------------------------------

struct HookCalls {
  std::vector<EFI_HANDLE> Loaded;
  std::vector<EFI_HANDLE> Unloading;
  bool                    ElfFile        = false;   // the loaded hook saw the image file's bytes
  bool                    InfoAtUnload   = false;   // the loaded-image protocol was still there
  // What RecordLoaded answers; a test sets it to an error to play a device that refuses the image.
  EFI_STATUS              LoadedAnswer   = EFI_SUCCESS;
};
// Global because the hooks are plain functions with no context argument. It outlives a test and a
// machine, so a test has to reset it before it counts anything.
HookCalls mHookCalls;

EFI_STATUS
RecordLoaded (EFI_HANDLE Image, const void *File, size_t FileSize)
{
  mHookCalls.Loaded.push_back (Image);
  // The length is tested first, so a file of four bytes or fewer is not compared at all.
  mHookCalls.ElfFile = FileSize > SELFMAG && memcmp (File, ELFMAG, SELFMAG) == 0;
  return mHookCalls.LoadedAnswer;
}

void
RecordUnloading (EFI_HANDLE Image)
{
  VOID *Info = nullptr;
  mHookCalls.Unloading.push_back (Image);
  // Asked from inside the hook, which proves the order: the unloading hooks run while the image
  // can still be looked up, and its protocol is removed after them.
  mHookCalls.InfoAtUnload = CoreHandleProtocol (Image, &gEfiLoadedImageProtocolGuid, &Info) == EFI_SUCCESS;
}

TEST_F (ImageTest, HooksSeeEveryLoadAndUnload)
{
  mHookCalls = {};
  ImageHooksAdd (IMAGE_HOOKS { .Loaded = RecordLoaded, .Unloading = RecordUnloading });
  // Its members are null, and the load and unload below must pass over them without a call.
  ImageHooksAdd (IMAGE_HOOKS {});   // a device with nothing to do
  EFI_HANDLE Image = Load ("TestExitApp");
  ASSERT_NE (Image, nullptr);
  EXPECT_EQ (mHookCalls.Loaded, std::vector<EFI_HANDLE> { Image });
  EXPECT_TRUE (mHookCalls.ElfFile);
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
  EXPECT_EQ (mHookCalls.Unloading, std::vector<EFI_HANDLE> { Image });
  EXPECT_TRUE (mHookCalls.InfoAtUnload);

  // A hook that refuses the image: the load fails and leaves no handle behind.
  size_t Handles           = hostfw::AllHandles ().size ();
  mHookCalls.LoadedAnswer  = EFI_INVALID_PARAMETER;
  // The hook answers EFI_INVALID_PARAMETER, yet the caller sees EFI_LOAD_ERROR: the hook's own
  // status is not passed through.
  EXPECT_EQ (LoadBuffer (ImageBytes ("TestExitApp"), EFI_LOAD_ERROR), nullptr);
  EXPECT_EQ (hostfw::AllHandles ().size (), Handles);
  // One call came from the UnloadImage above, the second from the refused load. So the unloading
  // hooks also run for an image that a loaded hook turned down, which lets a device undo what it
  // did for it.
  EXPECT_EQ (mHookCalls.Unloading.size (), 2u);

  // A new machine starts without the hooks of the last one.
  mHookCalls = {};
  // The records were just cleared, so a hook carried over into the new machine would show up as an
  // entry in one of the lists.
  Boot (true);
  Image = Load ("TestExitApp");
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
  EXPECT_TRUE (mHookCalls.Loaded.empty () && mHookCalls.Unloading.empty ());
}

TEST_F (ImageTest, ExitFromNestedCallReturnsStatusAndExitData)
{
  EFI_HANDLE  Image  = Load ("TestExitApp");
  // The status is given in hex: the top bit marks an error and 7 is the device error's number.
  // Exit is called five calls deep, so StartImage can only return if Exit abandons those frames
  // instead of returning through them.
  StartResult Result = Start (Image, "TestExitApp.efi -status 8000000000000007 -depth 5");
  EXPECT_EQ (Result.Status, EFI_DEVICE_ERROR);
  EXPECT_EQ (Result.ExitData, "exit at depth 5: TestExitApp.efi -status 8000000000000007 -depth 5");
  EXPECT_EQ (CurrentImage (), FirmwareImage ());
  // An application is gone once it exits: its handle is stale.
  EXPECT_FALSE (HandleExists (Image));
  // The stale handle is now tried with each service. None may follow it, since what it pointed to
  // has been released.
  EXPECT_EQ (ImageName (Image), "");
  EXPECT_EQ (BS->StartImage (Image, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BS->UnloadImage (Image), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BS->Exit (Image, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (ImageTest, ReturnFromEntryIsAnExitWithoutData)
{
  StartResult Result = Start (Load ("TestExitApp"), "TestExitApp.efi -return -status 800000000000000E");
  EXPECT_EQ (Result.Status, EFI_NOT_FOUND);
  EXPECT_FALSE (Result.HasExitData);
  Result = Start (Load ("TestExitApp"), "TestExitApp.efi -return");
  EXPECT_EQ (Result.Status, EFI_SUCCESS);
}

TEST_F (ImageTest, ExitDataOutsidePoolIsAMisuse)
{
  // The same misuse has two outcomes. On a machine that is not strict the start ends with
  // EFI_ABORTED and without data; on a strict one, booted below, it ends the whole machine with
  // ExitFatal.
  Boot (false);
  StartResult Result = Start (Load ("TestExitApp"), "TestExitApp.efi -static-data");
  EXPECT_EQ (Result.Status, EFI_ABORTED);
  EXPECT_FALSE (Result.HasExitData);

  Boot (true);
  EFI_HANDLE Image = Load ("TestExitApp");
  // In these tests the end of the machine arrives as an exception instead of ending the process.
  // Reaching ADD_FAILURE means that Start returned normally, which would be wrong here.
  try {
    Start (Image, "TestExitApp.efi -static-data");
    ADD_FAILURE () << "strict: not fatal";
  } catch (const MachineExitException &Exit) {
    EXPECT_EQ (Exit.Code, ExitFatal);
  }
  // The exception left StartImage without a normal return, and the running image must be hostfw's
  // own again all the same.
  EXPECT_EQ (CurrentImage (), FirmwareImage ());
}

TEST_F (ImageTest, TwoLoadsKeepSeparateGlobals)
{
  // Both copies are loaded before either starts, so they are in memory together. If they shared
  // their globals, the second start would report starts=2.
  EFI_HANDLE First  = Load ("TestCounterApp");
  EFI_HANDLE Second = Load ("TestCounterApp");
  ASSERT_NE (First, Second);
  EXPECT_NE (Loaded (First)->ImageBase, Loaded (Second)->ImageBase);
  StartResult One = Start (First);
  StartResult Two = Start (Second);
  // The first 17 characters are exactly "starts=1 value=42"; what follows holds addresses that
  // change from load to load.
  EXPECT_EQ (One.ExitData.substr (0, 17), "starts=1 value=42");
  EXPECT_EQ (Two.ExitData.substr (0, 17), "starts=1 value=42");
  EXPECT_NE (One.ExitData, Two.ExitData);   // the globals' addresses differ
}

TEST_F (ImageTest, StartAndUnloadRules)
{
  // Not started: UnloadImage and Exit both unload it.
  EFI_HANDLE Image = Load ("TestExitApp");
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
  EXPECT_FALSE (HandleExists (Image));
  Image = Load ("TestExitApp");
  EXPECT_EQ (BS->Exit (Image, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE (HandleExists (Image));

  // A driver stays after its entry; it cannot start again, and only its Unload unloads it.
  EFI_HANDLE Driver = Load ("TestBusDriver");
  // A driver's memory has the boot-services types, unlike the application's loader types in
  // LoadedImageDescribesTheImage.
  EXPECT_EQ (Loaded (Driver)->ImageCodeType, EfiBootServicesCode);
  EXPECT_EQ (Loaded (Driver)->ImageDataType, EfiBootServicesData);
  EXPECT_EQ (Start (Driver).Status, EFI_SUCCESS);
  EXPECT_TRUE (HandleExists (Driver));
  EXPECT_NE (Loaded (Driver)->Unload, nullptr);
  // The driver is still loaded but has already been started, and an image can be started once. The
  // refusal must leave it loaded, as the UnloadImage below relies on it.
  EXPECT_EQ (BS->StartImage (Driver, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Exit by an image that is not the running one.
  EXPECT_EQ (BS->Exit (Driver, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BS->UnloadImage (Driver), EFI_SUCCESS);
  EXPECT_FALSE (HandleExists (Driver));

  // A driver whose entry fails is unloaded.
  Driver = Load ("TestBusDriver");
  // A failing entry is treated like an application's exit: the status reaches the caller and the
  // handle is gone by the time StartImage returns.
  EXPECT_EQ (Start (Driver, "TestBusDriver.efi -fail").Status, EFI_DEVICE_ERROR);
  EXPECT_FALSE (HandleExists (Driver));

  // hostfw's own image cannot be started, exited or unloaded.
  EXPECT_EQ (BS->StartImage (FirmwareImage (), nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BS->Exit (FirmwareImage (), EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  // Unlike the two refusals above, this one is EFI_UNSUPPORTED: the handle is a valid image, but
  // one that offers no way to unload it.
  EXPECT_EQ (BS->UnloadImage (FirmwareImage ()), EFI_UNSUPPORTED);
}

TEST_F (ImageTest, BadHandlesAndParameters)
{
  std::vector<UINT8> Bytes = ImageBytes ("TestExitApp");
  EFI_HANDLE         Image = nullptr;
  EFI_HANDLE         Other = nullptr;
  // Its address serves twice: as the interface on Other, and as a pointer that is no handle at
  // all. Other is a real handle, but not an image's.
  static UINT32      Dummy;
  ASSERT_EQ (CoreInstallProtocolInterface (&Other, &gHostFwTestChildProtocolGuid, EFI_NATIVE_INTERFACE, &Dummy),
             EFI_SUCCESS);
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), nullptr, Bytes.data (), Bytes.size (), nullptr),
             EFI_INVALID_PARAMETER);
  // Three parents that cannot be one: null, a live handle without an image, and a pointer that is
  // not a handle. The buffer is good in all three, so the parent alone decides the result.
  EXPECT_EQ (BS->LoadImage (FALSE, nullptr, nullptr, Bytes.data (), Bytes.size (), &Image), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BS->LoadImage (FALSE, Other, nullptr, Bytes.data (), Bytes.size (), &Image), EFI_INVALID_PARAMETER);
  EXPECT_EQ (BS->LoadImage (FALSE, (EFI_HANDLE)&Dummy, nullptr, Bytes.data (), Bytes.size (), &Image),
             EFI_INVALID_PARAMETER);
  // The parameters are valid, but with neither a buffer nor a path there is nothing to load from,
  // hence not found instead of an invalid parameter.
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), nullptr, nullptr, 0, &Image), EFI_NOT_FOUND);
  EXPECT_EQ (Image, nullptr);
  // A malformed device path: a node shorter than its header.
  UINT8 Broken[] = { HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 2, 0 };
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Broken, nullptr, 0, &Image),
             EFI_INVALID_PARAMETER);
  // The same three bad handles go to each of the other services, which must check a handle against
  // the known ones before reading through it.
  for (EFI_HANDLE Bad : { (EFI_HANDLE)nullptr, Other, (EFI_HANDLE)&Dummy }) {
    EXPECT_EQ (BS->StartImage (Bad, nullptr, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ (BS->UnloadImage (Bad), EFI_INVALID_PARAMETER);
    EXPECT_EQ (BS->Exit (Bad, EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
  }
}

TEST_F (ImageTest, ImageServicesAboveCallbackAreMisuse)
{
  std::vector<UINT8> Bytes = ImageBytes ("TestExitApp");
  EFI_HANDLE         Image = nullptr;
  // TPL_CALLBACK, 8, is the highest level at which the image services may be called, so loading
  // and unloading must still work here. TPL_NOTIFY, 16, is the first standard level above it.
  EFI_TPL            Old   = BS->RaiseTPL (TPL_CALLBACK);
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), nullptr, Bytes.data (), Bytes.size (), &Image), EFI_SUCCESS);
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
  BS->RestoreTPL (Old);
  Old = BS->RaiseTPL (TPL_NOTIFY);
  try {
    BS->LoadImage (FALSE, FirmwareImage (), nullptr, Bytes.data (), Bytes.size (), &Image);
    ADD_FAILURE () << "LoadImage at TPL_NOTIFY: not fatal";
  } catch (const MachineExitException &Exit) {
    EXPECT_EQ (Exit.Code, ExitFatal);
    EXPECT_EQ (Exit.Message, "LoadImage at TPL 16, above TPL 8");
  }
  // The exception skipped nothing that would lower the level again: this test raised it, and has
  // to restore it before the fixture tears the machine down.
  BS->RestoreTPL (Old);
}

// ---- Bad images -------------------------------------------------------------------------------

// Where the file's last loaded byte ends: a cut before it leaves a segment short.
size_t
LoadedEnd (const std::vector<UINT8> &Image)
{
  // Expects a whole, good ELF file, as it indexes by the header's own numbers. The structures are
  // copied out because the file's bytes promise no alignment for them.
  Elf64_Ehdr Header;
  memcpy (&Header, Image.data (), sizeof (Header));
  size_t End = 0;
  for (UINT16 Index = 0; Index < Header.e_phnum; Index++) {
    Elf64_Phdr Segment;
    memcpy (&Segment, &Image[Header.e_phoff + Index * sizeof (Segment)], sizeof (Segment));
    if (Segment.p_type == PT_LOAD) {
      // Uses the size in the file and not the size in memory, as zero-filled data has no bytes to
      // cut off. With segments at 0 for 0x500 bytes and at 0x1000 for 0x200 bytes, the end is
      // 0x1200. Section headers and debug data usually lie behind it.
      End = std::max<size_t> (End, Segment.p_offset + Segment.p_filesz);
    }
  }
  return End;
}

TEST_F (ImageTest, FilesThatAreNotHostImages)
{
  std::vector<UINT8> Good = ImageBytes ("TestExitApp");
  // The cases below cut the file at 1024 bytes and at other points, which needs a file well longer
  // than that.
  ASSERT_GT (Good.size (), 4096u);
  // A fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937       Random (12345);
  std::vector<UINT8> Noise (8192);
  for (UINT8 &Byte : Noise) {
    Byte = (UINT8)Random ();
  }
  std::vector<UINT8> Pe = Noise;
  Pe[0] = 'M', Pe[1] = 'Z';
  std::vector<UINT8> Program = ReadHostFile ("/proc/self/exe");   // an ELF, but a program
  std::vector<UINT8> WrongMachine = Good;
  // Flips one bit in the low byte of the machine number, for example 62 (x86-64) to 126. The rest
  // of the file stays good, so the machine alone is the reason for the refusal.
  WrongMachine[offsetof (Elf64_Ehdr, e_machine)] ^= 0x40;
  std::vector<UINT8> NoEntry = Good;
  // The bound is written as Index + 7 <= size so that the comparison never reads past the end.
  // Each occurrence is spoilt in place, which keeps the length and so every offset in the file.
  for (size_t Index = 0; Index + 7 <= NoEntry.size (); Index++) {
    if (memcmp (&NoEntry[Index], "EfiMain", 7) == 0) {
      NoEntry[Index] = 'X';   // the dynamic symbol's name: dlsym finds nothing
    }
  }
  struct Case {
    const char         *What;
    std::vector<UINT8>  Bytes;
    EFI_STATUS          Expected;
  } Cases[] = {
    { "random bytes", Noise, EFI_LOAD_ERROR },
    { "one byte", { 0x7F }, EFI_LOAD_ERROR },
    { "ELF magic only", { 0x7F, 'E', 'L', 'F' }, EFI_LOAD_ERROR },
    { "PE/COFF image", Pe, EFI_UNSUPPORTED },
    { "a program", Program, EFI_LOAD_ERROR },
    { "another machine", WrongMachine, EFI_LOAD_ERROR },
    { "no EfiMain", NoEntry, EFI_LOAD_ERROR },
    { "first half", std::vector<UINT8> (Good.begin (), Good.begin () + (long)LoadedEnd (Good) / 2), EFI_LOAD_ERROR },
    { "last loaded byte cut", std::vector<UINT8> (Good.begin (), Good.begin () + (long)LoadedEnd (Good) - 1), EFI_LOAD_ERROR },
    { "headers only", std::vector<UINT8> (Good.begin (), Good.begin () + 1024), EFI_LOAD_ERROR },
  };
  for (const Case &Each : Cases) {
    // Adds the case's name to any failure below, as the loop's checks share the same lines.
    SCOPED_TRACE (Each.What);
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), nullptr, (VOID *)Each.Bytes.data (), Each.Bytes.size (), &Image),
               Each.Expected);
    // A refused load must not hand out a handle, whatever stage of the checks refused the file.
    EXPECT_EQ (Image, nullptr);
  }
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), nullptr, Good.data (), 0, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (ImageTest, TruncatedAndDamagedImagesNeverCrash)
{
  std::vector<UINT8> Good = ImageBytes ("TestCounterApp");
  // Every cut within the loaded segments is refused; a cut beyond them may still load.
  size_t End = LoadedEnd (Good);
  std::vector<size_t> Sizes;
  // Spreads about 250 cuts over the loaded part: with End at 20000 the step is 81, which gives 247
  // sizes. The + 1 keeps the step from becoming 0 for a small file.
  for (size_t Size = 1; Size < End; Size += End / 250 + 1) {
    Sizes.push_back (Size);
  }
  // The two sides of the boundary are added by hand, since the steps above would hardly hit them:
  // End - 1 must fail, End must load, and so must a file that lacks just its last byte.
  Sizes.insert (Sizes.end (), { End - 1, End, Good.size () - 1 });
  for (size_t Size : Sizes) {
    std::vector<UINT8> Cut (Good.begin (), Good.begin () + (long)Size);
    EFI_HANDLE Image  = nullptr;
    EFI_STATUS Status = BS->LoadImage (FALSE, FirmwareImage (), nullptr, Cut.data (), Cut.size (), &Image);
    EXPECT_EQ (Status, Size < End ? EFI_LOAD_ERROR : EFI_SUCCESS) << Size;
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
    }
  }
  // Damage in the ELF header and the program headers: what the checks and the loader read first.
  Elf64_Ehdr Header;
  memcpy (&Header, Good.data (), sizeof (Header));
  // Where the program headers stop. With headers starting at 64 and eight of them at 56 bytes
  // each, this is 64 + 448 = 512, so the flips aimed below it land in a few hundred bytes that
  // decide the layout.
  size_t HeadersEnd = Header.e_phoff + Header.e_phnum * sizeof (Elf64_Phdr);

  // Sanitized images are slow to map, so that build tries fewer.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 20;
#else
  constexpr int kRounds = 600;
#endif
  std::mt19937 Random (777);
  // With 600 rounds, 0 to 399 damage the headers and the last 200 any loaded byte; with 20 rounds
  // the split is 13 and 7. The seed is fixed, so the round number in a failure message identifies
  // the damage.
  for (int Round = 0; Round < kRounds; Round++) {
    // Most rounds hit the headers; the rest anywhere in the loaded bytes (tables, code, data).
    size_t             Span    = Round < kRounds * 2 / 3 ? HeadersEnd : End;
    std::vector<UINT8> Damaged = Good;
    for (int Flip = 0; Flip < 3; Flip++) {
      // Flips one bit at a time, three times. Flips may hit bytes that nothing checks, or even
      // undo each other, so a round may end with an image that loads.
      Damaged[Random () % Span] ^= (UINT8)(1u << (Random () % 8));
    }
    EFI_HANDLE Image  = nullptr;
    EFI_STATUS Status = BS->LoadImage (FALSE, FirmwareImage (), nullptr, Damaged.data (), Damaged.size (), &Image);
    // Both outcomes are accepted: the test is that the process survives and that a refusal carries
    // one of the two load statuses. An image that loads is unloaded without being started, since
    // its code may be damaged.
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
    } else {
      EXPECT_TRUE (Status == EFI_LOAD_ERROR || Status == EFI_UNSUPPORTED) << Round;
    }
  }
}

// ---- Loading through protocols ----------------------------------------------------------------

TEST_F (ImageTest, LoadFromSimpleFileSystem)
{
  FakeFileSystem &Fs           = AddFileSystem (7);
  // Stored without the leading backslash that the device path has, because FakeOpen strips it
  // before the lookup.
  Fs.Files[u"TestExitApp.efi"] = ImageBytes ("TestExitApp");
  std::vector<UINT8> Path      = WithFile (Fs.Path, u"\\TestExitApp.efi");
  EFI_HANDLE         Image     = nullptr;
  ASSERT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Path.data (), nullptr, 0, &Image),
             EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Info = Loaded (Image);
  EXPECT_EQ (Info->DeviceHandle, Fs.Handle);
  // FilePath holds what is left of the path after the device's own nodes; the complete path is on
  // the image's handle under the protocol read next.
  EXPECT_EQ (PathBytes (Info->FilePath), WithFile ({ END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 }, u"\\TestExitApp.efi"));
  EFI_DEVICE_PATH_PROTOCOL *Full = nullptr;
  ASSERT_EQ (CoreHandleProtocol (Image, &gEfiLoadedImageDevicePathProtocolGuid, (VOID **)&Full), EFI_SUCCESS);
  EXPECT_EQ (PathBytes (Full), Path);
  EXPECT_TRUE (Fs.Open.empty ()) << "files left open";
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);

  // From here on each load fails for a different reason: the device exists but not the file, then
  // no device has the path, then the file is read but its bytes are no image.
  std::vector<UINT8> Missing = WithFile (Fs.Path, u"\\Nothing.efi");
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Missing.data (), nullptr, 0, &Image),
             EFI_NOT_FOUND);
  std::vector<UINT8> NoDevice = WithFile (ControllerPath (99), u"\\TestExitApp.efi");
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)NoDevice.data (), nullptr, 0, &Image),
             EFI_NOT_FOUND);
  Fs.Files[u"Junk.efi"] = std::vector<UINT8> (5000, 0xA5);
  std::vector<UINT8> Junk = WithFile (Fs.Path, u"\\Junk.efi");
  EXPECT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Junk.data (), nullptr, 0, &Image),
             EFI_LOAD_ERROR);
}

TEST_F (ImageTest, BufferWithDevicePathNamesTheDevice)
{
  FakeFileSystem    &Fs    = AddFileSystem (3);
  // No file is added to Fs, so the bytes can only come from the buffer. The path is used to find
  // the device and to fill in FilePath, and the file it names need not exist.
  std::vector<UINT8> Path  = WithFile (Fs.Path, u"\\Tools\\TestExitApp.efi");
  std::vector<UINT8> Bytes = ImageBytes ("TestExitApp");
  EFI_HANDLE         Image = nullptr;
  ASSERT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Path.data (), Bytes.data (), Bytes.size (),
                            &Image),
             EFI_SUCCESS);
  EXPECT_EQ (Loaded (Image)->DeviceHandle, Fs.Handle);
  EXPECT_EQ (PathBytes (Loaded (Image)->FilePath),
             WithFile ({ END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 }, u"\\Tools\\TestExitApp.efi"));
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
}

TEST_F (ImageTest, LoadFileProtocolsAndBootPolicy)
{
  FakeLoadFile First;
  First.Protocol.LoadFile = FakeLoadFileLoad;
  First.Bytes             = ImageBytes ("TestExitApp");
  std::vector<UINT8> DevicePath = ControllerPath (21);
  EFI_HANDLE         Device     = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Device, &gEfiLoadFile2ProtocolGuid, &First.Protocol,
                                                    &gEfiDevicePathProtocolGuid, DevicePath.data (), nullptr),
             EFI_SUCCESS);
  std::vector<UINT8> Path  = WithFile (DevicePath, u"payload");
  EFI_HANDLE         Image = nullptr;
  // The second load-file protocol is not for the boot manager.
  EXPECT_EQ (BS->LoadImage (TRUE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Path.data (), nullptr, 0, &Image),
             EFI_NOT_FOUND);
  // The handle offers LoadFile2 alone. With boot policy TRUE it must not even be asked for a size,
  // which a count of 0 shows.
  EXPECT_EQ (First.Calls, 0);
  ASSERT_EQ (BS->LoadImage (FALSE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)Path.data (), nullptr, 0, &Image),
             EFI_SUCCESS);
  EXPECT_EQ (First.BootPolicy, FALSE);
  // The protocol is handed the rest of the path after the device's nodes, not the path the caller
  // gave to LoadImage.
  EXPECT_EQ (First.FilePath, WithFile ({ END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 }, u"payload"));
  EXPECT_EQ (Loaded (Image)->DeviceHandle, Device);
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);

  FakeLoadFile Boot;
  Boot.Protocol.LoadFile = FakeLoadFileLoad;
  Boot.Bytes             = ImageBytes ("TestCounterApp");
  std::vector<UINT8> BootPath = ControllerPath (22);
  EFI_HANDLE         BootDevice = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&BootDevice, &gEfiLoadFileProtocolGuid, &Boot.Protocol,
                                                    &gEfiDevicePathProtocolGuid, BootPath.data (), nullptr),
             EFI_SUCCESS);
  // The path ends at the device and names no file, which is enough here: the load-file protocol
  // decides itself what to serve, as FakeLoadFileLoad does by ignoring the path it gets.
  ASSERT_EQ (BS->LoadImage (TRUE, FirmwareImage (), (EFI_DEVICE_PATH_PROTOCOL *)BootPath.data (), nullptr, 0, &Image),
             EFI_SUCCESS);
  EXPECT_EQ (Boot.BootPolicy, TRUE);
  EXPECT_EQ (ImageName (Image), "TestCounterApp");
  EXPECT_EQ (Start (Image).Status, EFI_SUCCESS);
}

// ---- The test images at work ------------------------------------------------------------------

TEST_F (ImageTest, LoaderApplicationLoadsStartsAndUnloads)
{
  FakeFileSystem &Fs              = AddFileSystem (1);
  Fs.Files[u"TestExitApp.efi"]    = ImageBytes ("TestExitApp");
  Fs.Files[u"TestCounterApp.efi"] = ImageBytes ("TestCounterApp");
  // The loader itself is in the file system too, for the last case below, where one loader loads
  // another.
  Fs.Files[u"TestLoaderApp.efi"]  = ImageBytes ("TestLoaderApp");

  EFI_HANDLE  Loader = Load ("TestLoaderApp");
  StartResult Result = Start (Loader, "TestLoaderApp.efi TestExitApp.efi -status 800000000000000E -depth 2 \"a b\"");
  // The loader succeeds although its child ended with an error: the child's status appears in the
  // loader's exit data as start=, with the child's own exit data after data=.
  EXPECT_EQ (Result.Status, EFI_SUCCESS);
  // The child's application handle is gone after its exit, so its UnloadImage fails.
  EXPECT_EQ (Result.ExitData, "load=0x0; run: start=0x800000000000000E data=exit at depth 2: TestExitApp.efi -status "
                              "800000000000000E -depth 2 \"a b\" unload=0x8000000000000002");
  // The file system was opened while the loader ran, by the loader.
  EXPECT_EQ (Fs.OpenedBy, "TestLoaderApp");

  Result = Start (Load ("TestLoaderApp"), "TestLoaderApp.efi -twice -buffer TestCounterApp.efi");
  EXPECT_EQ (Result.Status, EFI_SUCCESS);
  // Both loads were alive at once, and each counted its own start.
  EXPECT_EQ (Result.ExitData.rfind ("load=0x0; load=0x0; run: start=0x0 data=starts=1 value=42", 0), 0u)
    << Result.ExitData;
  // "load=0x0; load=0x0" is 18 characters long, so the first "; run:" begins at 18. Starting at 20
  // skips it and finds the second run, which must also report starts=1.
  size_t Second = Result.ExitData.find ("; run: start=0x0 data=starts=1 value=42", 20);
  EXPECT_NE (Second, std::string::npos) << Result.ExitData;

  Result = Start (Load ("TestLoaderApp"), "TestLoaderApp.efi Missing.efi");
  EXPECT_EQ (Result.Status, EFI_NOT_FOUND);
  EXPECT_EQ (Result.ExitData, "load=0x800000000000000E");

  // A loader inside a loader: each Exit returns to its own StartImage.
  Result = Start (Load ("TestLoaderApp"), "TestLoaderApp.efi TestLoaderApp.efi TestExitApp.efi -status 7");
  EXPECT_EQ (Result.Status, EFI_SUCCESS);
  // The inner loader's whole exit data follows the outer loader's data=, with the innermost
  // image's status 7 inside it. An Exit that returned to the wrong StartImage would lose one of
  // these layers.
  EXPECT_NE (Result.ExitData.find ("data=load=0x0; run: start=0x7 data=exit at depth 0"), std::string::npos)
    << Result.ExitData;
}

TEST_F (ImageTest, BusDriverBindsCreatesChildrenAndUnloads)
{
  // The driver works on this very record through the installed pointer, so changing FailStop later
  // in the test changes how its Stop behaves.
  HOSTFW_TEST_CONTROLLER_PROTOCOL Bus = { HOSTFW_TEST_CONTROLLER_REVISION, 3, FALSE };
  std::vector<UINT8>              BusPath    = ControllerPath (40);
  EFI_HANDLE                      Controller = nullptr;
  ASSERT_EQ (CoreInstallMultipleProtocolInterfaces (&Controller, &gHostFwTestControllerProtocolGuid, &Bus,
                                                    &gEfiDevicePathProtocolGuid, BusPath.data (), nullptr),
             EFI_SUCCESS);
  EFI_HANDLE Driver = Load ("TestBusDriver");
  ASSERT_EQ (Start (Driver).Status, EFI_SUCCESS);
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  ASSERT_EQ (CoreHandleProtocol (Driver, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding), EFI_SUCCESS);
  EXPECT_EQ (Binding->ImageHandle, Driver);

  // Collects the handles that carry the child protocol. The lookup fails when there are none,
  // which counts as an empty list; otherwise the buffer is pool memory that the caller has to
  // free.
  auto Children = [] {
    EFI_HANDLE *Handles = nullptr;
    UINTN       Count   = 0;
    if (CoreLocateHandleBuffer (ByProtocol, &gHostFwTestChildProtocolGuid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
      return std::vector<EFI_HANDLE> ();
    }
    std::vector<EFI_HANDLE> Result (Handles, Handles + Count);
    CoreFreePool (Handles);
    return Result;
  };
  auto Opens = [&] (UINT32 Attribute) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN                                Count   = 0;
    EXPECT_EQ (CoreOpenProtocolInformation (Controller, &gHostFwTestControllerProtocolGuid, &Entries, &Count), EFI_SUCCESS);
    int Found = 0;
    for (UINTN Index = 0; Index < Count; Index++) {
      // Adds 1 for each record that the driver holds with exactly this attribute. Records of other
      // agents are left out, and equality keeps BY_DRIVER and BY_CHILD_CONTROLLER opens apart.
      Found += Entries[Index].AgentHandle == Driver && Entries[Index].Attributes == Attribute;
    }
    CoreFreePool (Entries);
    return Found;
  };

  ASSERT_EQ (BS->ConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  std::vector<EFI_HANDLE> Made = Children ();
  ASSERT_EQ (Made.size (), 3u);
  // The bus is opened once by the driver for itself and once more for each of the three children;
  // these records tie parent and children together.
  EXPECT_EQ (Opens (EFI_OPEN_PROTOCOL_BY_DRIVER), 1);
  EXPECT_EQ (Opens (EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER), 3);
  HOSTFW_TEST_CHILD_PROTOCOL *Child = nullptr;
  ASSERT_EQ (CoreHandleProtocol (Made[2], &gHostFwTestChildProtocolGuid, (VOID **)&Child), EFI_SUCCESS);
  EXPECT_EQ (Child->Controller, Controller);
  EFI_DEVICE_PATH_PROTOCOL *ChildPath = nullptr;
  ASSERT_EQ (CoreHandleProtocol (Made[2], &gEfiDevicePathProtocolGuid, (VOID **)&ChildPath), EFI_SUCCESS);
  std::vector<UINT8> Expected = ControllerPath (40);
  // Cuts the end node off the 12-byte bus path so that the child's node can follow. With that node
  // and its end, 8 + 12 = 20 bytes are expected.
  Expected.resize (8);
  std::vector<UINT8> Node = ControllerPath (Child->Index);
  Expected.insert (Expected.end (), Node.begin (), Node.end ());
  EXPECT_EQ (PathBytes (ChildPath), Expected);

  ASSERT_EQ (BS->DisconnectController (Controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE (Children ().empty ());
  EXPECT_EQ (Opens (EFI_OPEN_PROTOCOL_BY_DRIVER), 0);

  // A Stop that fails keeps the driver from unloading.
  ASSERT_EQ (BS->ConnectController (Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  Bus.FailStop = TRUE;
  // The image's Unload has to stop the driver on its controllers first, so the failing Stop
  // decides the result. Driver and children must then still be there, as code that is in use
  // cannot be taken away.
  EXPECT_EQ (BS->UnloadImage (Driver), EFI_DEVICE_ERROR);
  EXPECT_TRUE (HandleExists (Driver));
  EXPECT_EQ (Children ().size (), 3u);

  // The same unload succeeds once Stop does, which shows that the failed attempt left the driver
  // in a state from which it can be stopped.
  Bus.FailStop = FALSE;
  EXPECT_EQ (BS->UnloadImage (Driver), EFI_SUCCESS);
  EXPECT_FALSE (HandleExists (Driver));
  EXPECT_TRUE (Children ().empty ());
  EXPECT_EQ (Opens (EFI_OPEN_PROTOCOL_BY_DRIVER), 0);
}

// ---- The running image --------------------------------------------------------------------------

TEST_F (ImageTest, FirmwareImageAndCallScopes)
{
  EFI_HANDLE Firmware = FirmwareImage ();
  ASSERT_NE (Firmware, nullptr);
  EXPECT_EQ (CurrentImage (), Firmware);
  EXPECT_EQ (ImageName (Firmware), "hostfw");
  EFI_LOADED_IMAGE_PROTOCOL *Info = Loaded (Firmware);
  ASSERT_NE (Info, nullptr);
  EXPECT_EQ (Info->SystemTable, ST);
  // An address inside hostfw's own code belongs to its image, just as one inside a loaded image
  // belongs to that.
  EXPECT_EQ (ImageFromAddress ((const void *)&CoreLoadImage), Firmware);

  EFI_HANDLE Driver = Load ("TestBusDriver");
  ASSERT_EQ (Start (Driver).Status, EFI_SUCCESS);
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  ASSERT_EQ (CoreHandleProtocol (Driver, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding), EFI_SUCCESS);
  {
    // The scope finds the image that owns the given code address and makes it the running one
    // until the scope ends. The inner scope does the same for hostfw, and its end must bring back
    // the driver and not hostfw.
    ImageCallScope Scope ((const void *)Binding->Start);
    EXPECT_EQ (CurrentImage (), Driver);
    {
      ImageCallScope Inner ((const void *)&CoreLoadImage);
      EXPECT_EQ (CurrentImage (), Firmware);
    }
    EXPECT_EQ (CurrentImage (), Driver);
    // The running image cannot be unloaded from under itself.
    EXPECT_EQ (BS->UnloadImage (Driver), EFI_ACCESS_DENIED);
  }
  EXPECT_EQ (CurrentImage (), Firmware);
  // The same call that was denied inside the scope succeeds now that the driver is no longer the
  // running image.
  EXPECT_EQ (BS->UnloadImage (Driver), EFI_SUCCESS);
}

TEST_F (ImageTest, LoadImageFromHostFile)
{
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ (LoadImageFromHostFile (ImagePath ("TestExitApp"), FirmwareImage (), &Image), EFI_SUCCESS);
  EXPECT_EQ (ImageName (Image), "TestExitApp");
  // The image gets the file's bare name as its path, not the host's folder.
  EXPECT_EQ (PathBytes (Loaded (Image)->FilePath),
             WithFile ({ END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0 }, u"\\TestExitApp.efi"));
  EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
  EXPECT_EQ (LoadImageFromHostFile ("/nonexistent/Image.efi", FirmwareImage (), &Image), EFI_NOT_FOUND);
  // A directory counts as not found, like a missing file. The test program itself does exist and
  // is an ELF file, so it gets as far as the image checks and fails there.
  EXPECT_EQ (LoadImageFromHostFile ("/", FirmwareImage (), &Image), EFI_NOT_FOUND);
  EXPECT_EQ (LoadImageFromHostFile ("/proc/self/exe", FirmwareImage (), &Image), EFI_LOAD_ERROR);
}

// Every image of the tree stands alone: hostfw tries each in a child before it maps it, so a
// shared library one of them needed (libcrypto.so for the iSCSI images' MD5 was one) would be
// loaded, relocated and dropped twice on every start. In the sanitizer tree the images link the
// sanitizers' runtime instead.
#if !defined(__SANITIZE_ADDRESS__)
// An ELF image's file header; false when the file is too short to hold one.
bool
ElfHeader (const std::vector<UINT8> &Bytes, Elf64_Ehdr *Header)
{
  if (Bytes.size () < sizeof (Elf64_Ehdr)) {
    return false;
  }
  memcpy (Header, Bytes.data (), sizeof (Elf64_Ehdr));
  return true;
}

// The string at file offset At, ended by its terminator or the file's end.
std::string
ElfString (const std::vector<UINT8> &Bytes, UINT64 At)
{
  return At < Bytes.size () ? std::string ((const char *)&Bytes[At], strnlen ((const char *)&Bytes[At], Bytes.size () - At))
                            : std::string ("(name outside the file)");
}

// The shared libraries an ELF image names (DT_NEEDED), each name as its string table has it.
std::vector<std::string>
NeededLibraries (const std::vector<UINT8> &Bytes)
{
  std::vector<std::string> Needed;
  Elf64_Ehdr Header;
  if (!ElfHeader (Bytes, &Header)) {
    // A file that cannot be read this way returns its reason as if it were a library's name. The
    // test expects an empty list, so the reason ends up in the failure message.
    return { "(not an ELF file)" };
  }
  std::vector<Elf64_Phdr> Segments;
  for (UINT16 Index = 0; Index < Header.e_phnum; Index++) {
    Elf64_Phdr Segment;
    UINT64     At = Header.e_phoff + (UINT64)Index * sizeof Segment;
    if (At + sizeof Segment > Bytes.size ()) {
      return { "(program headers cut short)" };
    }
    memcpy (&Segment, &Bytes[At], sizeof Segment);
    Segments.push_back (Segment);
  }
  // The dynamic section gives the string table's address in memory, while the test has just the
  // file. The segment holding the address converts it: with p_vaddr 0x2000 and p_offset 0x1000,
  // address 0x2340 is at 0x1340 in the file.
  auto FileOffset = [&] (UINT64 Address) -> UINT64 {
    for (const Elf64_Phdr &Load : Segments) {
      // Compares the distance from the segment's start with p_filesz, which cannot overflow as an
      // added end address could, and leaves out the zero-filled part that has no bytes in the
      // file.
      if (Load.p_type == PT_LOAD && Address >= Load.p_vaddr && Address - Load.p_vaddr < Load.p_filesz) {
        return Load.p_offset + (Address - Load.p_vaddr);
      }
    }
    // Stands for an address in no segment. Any name offset added to it lies outside the file, so
    // ElfString answers with its replacement text.
    return Bytes.size ();
  };
  for (const Elf64_Phdr &Dynamic : Segments) {
    if (Dynamic.p_type != PT_DYNAMIC) {
      continue;
    }
    std::vector<UINT64> Names;
    UINT64              Strings = 0;
    for (UINT64 At = Dynamic.p_offset; At + sizeof (Elf64_Dyn) <= std::min<UINT64> (Bytes.size (), Dynamic.p_offset + Dynamic.p_filesz);
         At += sizeof (Elf64_Dyn)) {
      Elf64_Dyn Entry;
      memcpy (&Entry, &Bytes[At], sizeof Entry);
      if (Entry.d_tag == DT_NEEDED) {
        // Just an offset into the string table so far. The entries come in no fixed order and the
        // table's address may follow later, so the names are looked up after the whole section has
        // been read.
        Names.push_back (Entry.d_un.d_val);
      } else if (Entry.d_tag == DT_STRTAB) {
        Strings = FileOffset (Entry.d_un.d_ptr);
      }
    }
    for (UINT64 Name : Names) {
      UINT64 At = Strings + Name;
      Needed.push_back (ElfString (Bytes, At));
    }
  }
  return Needed;
}

// The symbols an ELF image defines in its dynamic symbol table (what the loader would let another
// object bind to).
std::vector<std::string>
ExportedSymbols (const std::vector<UINT8> &Bytes)
{
  std::vector<std::string> Names;
  Elf64_Ehdr Header;
  if (!ElfHeader (Bytes, &Header)) {
    return { "(not an ELF file)" };
  }
  auto Section = [&] (UINT64 Index, Elf64_Shdr *Out) {
    UINT64 At = Header.e_shoff + Index * sizeof (Elf64_Shdr);
    // Rejects an index beyond the table as well as a header cut off by the end of the file;
    // sh_link below is a number from the file and needs both checks.
    if (Index >= Header.e_shnum || At + sizeof (Elf64_Shdr) > Bytes.size ()) {
      return false;
    }
    memcpy (Out, &Bytes[At], sizeof (Elf64_Shdr));
    return true;
  };
  for (UINT16 Index = 0; Index < Header.e_shnum; Index++) {
    Elf64_Shdr Symbols, Strings;
    // A symbol table names its string table by section index in sh_link. Each dynamic symbol table
    // is read with its own strings, and other sections are passed over.
    if (!Section (Index, &Symbols) || Symbols.sh_type != SHT_DYNSYM || !Section (Symbols.sh_link, &Strings)) {
      continue;
    }
    for (UINT64 At = Symbols.sh_offset; At + sizeof (Elf64_Sym) <= std::min<UINT64> (Bytes.size (), Symbols.sh_offset + Symbols.sh_size);
         At += sizeof (Elf64_Sym)) {
      Elf64_Sym Symbol;
      memcpy (&Symbol, &Bytes[At], sizeof Symbol);
      UINT64 Name = Strings.sh_offset + Symbol.st_name;
      // Undefined symbols are those the image wants from elsewhere, and local ones cannot be bound
      // from outside. What remains, global or weak, is what another object could bind to.
      if (Symbol.st_shndx != SHN_UNDEF && ELF64_ST_BIND (Symbol.st_info) != STB_LOCAL) {
        Names.push_back (ElfString (Bytes, Name));
      }
    }
  }
  return Names;
}

// ... and exports its entry point alone: nothing else of it can be bound by another object.
TEST (BuiltImages, NeedNoSharedLibraryAndExportTheEntryAlone)
{
  // The folder is taken from the path of one known image, so every .efi file built beside it is
  // checked without a list to keep up to date.
  std::string Folder = ImagePath ("TestExitApp");
  Folder             = Folder.substr (0, Folder.find_last_of ('/'));
  DIR *Directory     = opendir (Folder.c_str ());
  ASSERT_NE (Directory, nullptr) << Folder;
  size_t Images = 0;
  while (const struct dirent *Entry = readdir (Directory)) {
    std::string Name = Entry->d_name;
    // Names of four characters or fewer are passed over first, which keeps size () - 4 from
    // wrapping and skips a file called just ".efi".
    if (Name.size () <= 4 || Name.compare (Name.size () - 4, 4, ".efi") != 0) {
      continue;
    }
    Images++;
    std::vector<UINT8> Bytes = ReadHostFile (Folder + "/" + Name);
    for (const std::string &Library : NeededLibraries (Bytes)) {
      ADD_FAILURE () << Name << " needs " << Library;
    }
    // Compares the whole list, so an image fails with an extra symbol and also with no EfiMain.
    EXPECT_EQ (ExportedSymbols (Bytes), std::vector<std::string> { "EfiMain" }) << Name;
  }
  closedir (Directory);
  // At least ten images must have been seen; without this an empty or wrong folder would pass,
  // since the loop would check nothing.
  EXPECT_GT (Images, 9u) << "the images are built next to the tests";
}
#endif

// Images tried ahead by one child in turn: each load gets its own image's answer, also after one
// the loader refuses (the child stops there; those after it are tried at their load).
TEST_F (ImageTest, ImagesTriedAheadLoadAsTheirOwnBytesSay)
{
  char Folder[] = "/tmp/image-ahead-XXXXXX";
  ASSERT_NE (mkdtemp (Folder), nullptr);
  auto Write = [&] (const std::string &Name, const std::vector<UINT8> &Bytes) {
    std::string Path = std::string (Folder) + "/" + Name;
    FILE       *Out  = fopen (Path.c_str (), "wb");
    EXPECT_NE (Out, nullptr);
    if (Out != nullptr) {
      fwrite (Bytes.data (), 1, Bytes.size (), Out);
      fclose (Out);
    }
    return Path;
  };
  // The entry point's name spoilt everywhere: the checks pass, the loader finds no EfiMain.
  std::vector<UINT8> NoEntry = ImageBytes ("TestCounterApp");
  const char         Entry[] = "EfiMain";
  for (auto At = NoEntry.begin ();
       (At = std::search (At, NoEntry.end (), Entry, Entry + sizeof Entry - 1)) != NoEntry.end ();) {
    // Turns "EfiMain" into "EfiMaiX". The change is also what moves the search on: it resumes at
    // the same place and would find an unchanged name there for ever.
    At[6] = 'X';
  }
  std::vector<UINT8> Head = ImageBytes ("TestLoaderApp");
  Head.resize (8192);   // the headers whole, the rest cut
  struct CASE {
    std::string        Path;
    EFI_STATUS         Status;
    std::vector<UINT8> Replacement;   // written over the file once it was tried ahead
  } Cases[] = {
    { Write ("first.efi", ImageBytes ("TestExitApp")), EFI_SUCCESS, {} },
    { Write ("no-entry.efi", NoEntry), EFI_LOAD_ERROR, {} },
    { Write ("not-an-image.efi", { 'n', 'o' }), EFI_LOAD_ERROR, {} },
    { std::string (Folder) + "/missing.efi", EFI_NOT_FOUND, {} },
    { Write ("after.efi", ImageBytes ("TestBusDriver")), EFI_SUCCESS, {} },
    // What was tried ahead is no verdict on other bytes at the same path.
    { Write ("spoilt-later.efi", ImageBytes ("TestCounterApp")), EFI_LOAD_ERROR, NoEntry },
    { Write ("mended-later.efi", { 'n', 'o' }), EFI_SUCCESS, ImageBytes ("TestCounterApp") },
    // Shorter than when it was tried ahead: its copy (made when a load of its first size comes,
    // the child having stopped above) comes short and is no verdict on those bytes either.
    { Write ("cut-later.efi", ImageBytes ("TestLoaderApp")), EFI_LOAD_ERROR, Head },
    { std::string (Folder) + "/late.efi", EFI_SUCCESS, ImageBytes ("TestLoaderApp") },
  };
  std::vector<std::string> Paths;
  for (const CASE &Case : Cases) {
    Paths.push_back (Case.Path);
  }
  // Has to come after the files above are written and before any is replaced, so that the answers
  // gathered ahead belong to the first contents. The paths go in the order in which they are
  // loaded later.
  ImageProbeAhead (Paths);
  for (const CASE &Case : Cases) {
    if (!Case.Replacement.empty ()) {
      // Write takes a name and adds the folder itself, so the folder is cut off again. Opening
      // with "wb" empties the old file first; for late.efi, which did not exist when the images
      // were tried, this creates it.
      Write (Case.Path.substr (Case.Path.find_last_of ('/') + 1), Case.Replacement);
    }
  }
  // The loads run in the same order as the paths were given, so each answer gathered ahead is
  // asked for in turn, with the replaced files in between.
  for (const CASE &Case : Cases) {
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ (LoadImageFromHostFile (Case.Path, FirmwareImage (), &Image), Case.Status) << Case.Path;
    if (Image != nullptr) {
      EXPECT_EQ (BS->UnloadImage (Image), EFI_SUCCESS);
    }
    unlink (Case.Path.c_str ());
  }
  rmdir (Folder);
}

// The child that tried the images ahead is reaped once it has reported them all: no zombie stays
// for the run. In a process of its own, where no batch was tried before.
TEST_F (ImageTest, ChildThatTriedImagesAheadIsReaped)
{
  // In this style the child process runs the test program afresh up to the statement under test,
  // which gives it no earlier batch and no leftover children.
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  auto Run = [this] () {
    char Folder[] = "/tmp/image-ahead-XXXXXX";
    if (mkdtemp (Folder) == nullptr) {
      // The exit codes tell the outcomes apart: 2 for files that could not be set up, 3 for a load
      // that failed, 1 for a child left unreaped, 0 for a pass.
      _exit (2);
    }
    std::vector<std::string> Paths;
    for (const char *Name : { "TestExitApp", "TestBusDriver" }) {
      std::string        Path  = std::string (Folder) + "/" + Name + ".efi";
      std::vector<UINT8> Bytes = ImageBytes (Name);
      FILE              *Out   = fopen (Path.c_str (), "wb");
      if (Out == nullptr || fwrite (Bytes.data (), 1, Bytes.size (), Out) != Bytes.size ()) {
        _exit (2);
      }
      fclose (Out);
      Paths.push_back (Path);
    }
    ImageProbeAhead (Paths);
    // Every image is loaded, in the order given, so that the last answer has been taken before the
    // test looks for a leftover child.
    for (const std::string &Path : Paths) {
      EFI_HANDLE Image = nullptr;
      if (LoadImageFromHostFile (Path, FirmwareImage (), &Image) != EFI_SUCCESS) {
        _exit (3);
      }
      unlink (Path.c_str ());
    }
    rmdir (Folder);
    int Status = 0;
    // WNOHANG keeps this from blocking. A positive result is the process id of an ended child that
    // was still waiting to be reaped; with no children at all waitpid returns -1, and the test
    // passes.
    _exit (waitpid (-1, &Status, WNOHANG) > 0 ? 1 : 0);   // an ended child nobody waited for
  };
  EXPECT_EXIT (Run (), ::testing::ExitedWithCode (0), "");
}

// Faults and fatal ends of an image, in a child process that exits for real.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F (ImageTest, FatalEndsNameTheImage)
{
  GTEST_FLAG_SET (death_test_style, "threadsafe");
  auto Run = [this] (const char *CommandLine) {
    // Other tests see a fatal end as an exception; here the process has to end for real so that
    // its exit code and its message can be checked.
    SetExitThrows (false);
    Start (Load ("TestExitApp"), CommandLine);
    // Reached only if the image came back, and 99 then shows in the failure as a code that the
    // test does not accept.
    exit (99);
  };
  EXPECT_EXIT (Run ("TestExitApp.efi -fault"), ::testing::ExitedWithCode (ExitFatal),
               "hostfw: fatal: TestExitApp: segmentation fault at address 0x10");
  EXPECT_EXIT (Run ("TestExitApp.efi -deadloop"), ::testing::ExitedWithCode (ExitFatal),
               "hostfw: fatal: TestExitApp: dead loop");
  // Without the debug port device the assertion report itself is the fatal access.
  EXPECT_EXIT (Run ("TestExitApp.efi -assert"), ::testing::ExitedWithCode (ExitFatal), "hostfw: fatal: TestExitApp: ");
}
#endif

}  // namespace

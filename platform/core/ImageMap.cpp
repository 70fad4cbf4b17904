// Mapping a checked host image: a private in-memory copy per load, tried in a child process
// first, then opened with the dynamic loader, so that every load has its own globals. Images
// known before the machine starts are tried ahead, side by side with the boot; bytes the loader
// took once are not tried again.
#include "HostUtil.h"
#include "ImageInternal.h"
#include "RegularFile.h"
#include "TestInputs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <memory>
#include <span>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostfw {

// The dynamic loader trusts what it maps: a damaged image may crash it or stop it on an internal
// assertion. A child process maps the image first, so that such an image fails to load instead
// of ending the machine. Returns why the image cannot be used, or an empty text.
namespace {

// A child process trying an image: its pid and the read end of its report pipe (-1: none could be
// started, and HostImageCheck has to do).
struct ProbeChild {
  pid_t Child = -1;
  int   Pipe  = -1;
};

// In the child: why the dynamic loader cannot use the image at Path, or an empty text.
std::string
ProbeInThisProcess (const std::string &Path)
{
  void *Library = dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL);
  if (Library == nullptr) {
    const char *Error = dlerror ();
    return std::string ("the dynamic loader cannot map it: ") + (Error != nullptr ? Error : "no reason given");
  }
  if (dlsym (Library, "EfiMain") == nullptr) {
    return "it exports no EfiMain entry point";
  }
  // It must also go away again: one that stays would run its finalisers at hostfw's exit.
  if (dlclose (Library) != 0 || dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr) {
    return "the dynamic loader cannot unload it again";
  }
  return {};
}

ProbeChild
ProbeStart (const std::string &Path)
{
  int Pipe[2];
  if (pipe2 (Pipe, O_CLOEXEC) != 0) {
    return {};
  }
  fflush (nullptr);
  pid_t Child = fork ();
  if (Child < 0) {
    close (Pipe[0]);
    close (Pipe[1]);
    return {};
  }
  if (Child == 0) {
    int Null = open ("/dev/null", O_WRONLY);
    if (Null >= 0) {
      dup2 (Null, STDOUT_FILENO);
      dup2 (Null, STDERR_FILENO);
    }
    std::string Why = ProbeInThisProcess (Path);
    if (!Why.empty ()) {
      ssize_t Ignored = write (Pipe[1], Why.data (), std::min<size_t> (Why.size (), 200));
      (void)Ignored;
      _exit (1);
    }
    _exit (0);
  }
  close (Pipe[1]);
  return { Child, Pipe[0] };
}

// Why the child found the image unusable, or an empty text.
std::string
ProbeFinish (const ProbeChild &Probe)
{
  if (Probe.Child < 0) {
    return {};
  }
  pid_t Child   = Probe.Child;
  int   Pipe[1] = { Probe.Pipe };
  // The pipe closes when the child ends; a loader that never finishes is a failure too.
  std::string Why;
  bool        Ended = false;
  auto        Deadline = std::chrono::steady_clock::now () + std::chrono::seconds (10);
  while (!Ended) {
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds> (Deadline - std::chrono::steady_clock::now ()).count ();
    if (Left <= 0) {
      break;
    }
    struct pollfd Wait = { Pipe[0], POLLIN, 0 };
    int Ready = poll (&Wait, 1, (int)Left);
    if (Ready < 0 && errno == EINTR) {
      continue;
    }
    if (Ready <= 0) {
      break;
    }
    char    Buffer[256];
    ssize_t Got = read (Pipe[0], Buffer, sizeof Buffer);
    if (Got > 0 && Why.size () < 256) {
      Why.append (Buffer, (size_t)Got);
    }
    Ended = Got == 0 || (Got < 0 && errno != EINTR);
  }
  close (Pipe[0]);
  if (!Ended) {
    kill (Child, SIGKILL);
  }
  int Status = 0;
  while (waitpid (Child, &Status, 0) < 0 && errno == EINTR) {
  }
  if (!Ended) {
    return "the dynamic loader did not finish with it";
  }
  if (WIFSIGNALED (Status)) {
    return "the dynamic loader failed on it (signal " + std::to_string (WTERMSIG (Status)) + ")";
  }
  if (!WIFEXITED (Status) || WEXITSTATUS (Status) != 0) {
    return Why.empty () ? std::string ("the dynamic loader cannot map it") : Why;
  }
  return {};
}

// Image bytes tried ahead (the child may still run) or found good before, with what their check
// found. Those tried ahead are the file's copy itself, mapped read-only: no copy of their own. The
// child that tries them makes the copies, so that the machine's start does not wait for them;
// hostfw maps and checks a copy when a load of that size comes (Settle).
struct KnownImage {
  std::vector<UINT8> Copy;               // bytes found good at a load
  const UINT8       *Mapping = nullptr;   // else the copy's pages (munmap at the end)
  size_t             MappingSize = 0;
  int                File = -1;   // the copy the child maps, until a load takes it over
  int                Source = -1;      // tried ahead: the image's file, until the copy is settled
  uint64_t           SourceSize = 0;
  bool               Settled = true;   // false: tried ahead, the copy not yet mapped and checked
  ProbeChild         Probe;
  bool               Running = false;
  std::string        Name;
  UINT32             Subsystem = 0;
  bool               Batched   = false;   // tried by the batch's child (below), not by a child of its own
  bool               Reported  = false;   // the batch's child has said
  std::string        Why;                 // what it said
  std::string        Path;                // the file it was tried ahead from
  bool               Lent      = false;   // its bytes were handed out (ImageAheadBytes): kept mapped

  KnownImage () = default;
  KnownImage (const KnownImage &) = delete;
  KnownImage &operator= (const KnownImage &) = delete;
  ~KnownImage ()
  {
    if (Mapping != nullptr) {
      munmap ((void *)Mapping, MappingSize);
    }
  }

  std::span<const UINT8> Bytes () const
  {
    return Mapping != nullptr ? std::span<const UINT8> (Mapping, MappingSize) : std::span<const UINT8> (Copy);
  }
};

// The images tried ahead, all in one child process, in turn: a record for each (its index, the
// length of why it cannot be used, that text); the child stops after the first that fails, and
// images it did not report are tried by a child of their own.
struct ProbeBatch {
  ProbeChild                Probe;
  std::vector<KnownImage *> Images;
  std::string               Buffer;   // bytes of records not yet complete
  size_t                    Next  = 0;   // the first image not yet reported
  bool                      Ended = false;
  std::string               EndWhy;   // why the child ended on image Next (it crashed or hung)
};

ProbeBatch &
Batch ()
{
  static ProbeBatch Instance;
  return Instance;
}

struct BATCH_RECORD {
  UINT32 Index;
  UINT32 Length;
};

// Copies the Size bytes of Source into File from their starts (in the kernel); false when fewer
// came.
bool
CopyWhole (int Source, int File, uint64_t Size)
{
  if (ftruncate (File, 0) != 0 || lseek (File, 0, SEEK_SET) != 0) {
    return false;
  }
  off_t From = 0;
  while ((uint64_t)From < Size) {
    ssize_t Copied = sendfile (File, Source, &From, (size_t)(Size - (uint64_t)From));
    if (Copied < 0 && errno == EINTR) {
      continue;
    }
    if (Copied <= 0) {
      return false;   // an error, or a file shorter than fstat said
    }
  }
  return true;
}

// In the batch's child: each image copied whole, then tried; a copy cut short ends the child
// without a record (hostfw copies that image itself).
[[noreturn]] void
BatchChild (const std::vector<KnownImage *> &Images, int Pipe)
{
  int Null = open ("/dev/null", O_WRONLY);
  if (Null >= 0) {
    dup2 (Null, STDOUT_FILENO);
    dup2 (Null, STDERR_FILENO);
  }
  for (size_t Index = 0; Index < Images.size (); Index++) {
    if (!CopyWhole (Images[Index]->Source, Images[Index]->File, Images[Index]->SourceSize)) {
      break;
    }
    std::string  Why    = ProbeInThisProcess ("/proc/self/fd/" + std::to_string (Images[Index]->File));
    BATCH_RECORD Header = { (UINT32)Index, (UINT32)std::min<size_t> (Why.size (), 200) };
    char         Record[sizeof (Header) + 200];
    memcpy (Record, &Header, sizeof (Header));
    memcpy (Record + sizeof (Header), Why.data (), Header.Length);
    if (write (Pipe, Record, sizeof (Header) + Header.Length) != (ssize_t)(sizeof (Header) + Header.Length) ||
        !Why.empty ()) {
      break;
    }
  }
  _exit (0);
}

// Reads the batch child's records until Known is reported or the child has ended.
void
BatchWait (KnownImage *Known)
{
  ProbeBatch &Probes = Batch ();
  while (!Known->Reported && !Probes.Ended) {
    struct pollfd Wait  = { Probes.Probe.Pipe, POLLIN, 0 };
    int           Ready = poll (&Wait, 1, 10000);   // a loader that never finishes is a failure too
    if (Ready < 0 && errno == EINTR) {
      continue;
    }
    char    Bytes[512];
    ssize_t Got = Ready > 0 ? read (Probes.Probe.Pipe, Bytes, sizeof Bytes) : 0;
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got > 0) {
      Probes.Buffer.append (Bytes, (size_t)Got);
      BATCH_RECORD Header;
      while (Probes.Buffer.size () >= sizeof (Header)) {
        memcpy (&Header, Probes.Buffer.data (), sizeof (Header));
        if (Probes.Buffer.size () < sizeof (Header) + Header.Length) {
          break;
        }
        if (Header.Index == Probes.Next && Header.Index < Probes.Images.size ()) {
          Probes.Images[Header.Index]->Why.assign (Probes.Buffer, sizeof (Header), Header.Length);
          Probes.Images[Header.Index]->Reported = true;
          Probes.Next++;
        }
        Probes.Buffer.erase (0, sizeof (Header) + Header.Length);
      }
      continue;
    }
    // The pipe closed, or the child stopped answering: how it ended concerns the image it was on.
    Probes.Ended = true;
    if (Ready == 0) {
      kill (Probes.Probe.Child, SIGKILL);
    }
    close (Probes.Probe.Pipe);
    int Status = 0;
    while (waitpid (Probes.Probe.Child, &Status, 0) < 0 && errno == EINTR) {
    }
    if (Ready == 0) {
      Probes.EndWhy = "the dynamic loader did not finish with it";
    } else if (WIFSIGNALED (Status)) {
      Probes.EndWhy = "the dynamic loader failed on it (signal " + std::to_string (WTERMSIG (Status)) + ")";
    }
  }
  // Every image reported: the child ends after its last record; reap it (no zombie for the run).
  if (!Probes.Ended && Probes.Next == Probes.Images.size ()) {
    Probes.Ended = true;
    close (Probes.Probe.Pipe);
    while (waitpid (Probes.Probe.Child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

// Why the image tried ahead cannot be used, or an empty text.
std::string
AheadResult (KnownImage *Known)
{
  if (!Known->Batched) {
    return ProbeFinish (Known->Probe);
  }
  BatchWait (Known);
  if (Known->Reported) {
    return Known->Why;
  }
  ProbeBatch &Probes = Batch ();
  if (!Probes.EndWhy.empty () && Probes.Next < Probes.Images.size () && Probes.Images[Probes.Next] == Known) {
    return Probes.EndWhy;
  }
  return ImageProbeInChild ("/proc/self/fd/" + std::to_string (Known->File));
}

constexpr size_t kKnownImagesLimit = 64u << 20;   // bytes kept of images found good

std::vector<std::unique_ptr<KnownImage>> &
KnownImages ()
{
  // Never destroyed: unmapping each copy one by one at exit only delays the process's end.
  static auto *Known = new std::vector<std::unique_ptr<KnownImage>> ();
  return *Known;
}

// Forgets a known entry (its probe or its check failed).
void
ForgetKnown (KnownImage *Known)
{
  for (int Descriptor : { Known->File, Known->Source }) {
    if (Descriptor >= 0) {
      close (Descriptor);
    }
  }
  auto &List  = KnownImages ();
  auto  Entry = std::find_if (List.begin (), List.end (), [Known] (const auto &Kept) { return Kept.get () == Known; });
  if (Known->Lent) {
    static auto *Retired = new std::vector<std::unique_ptr<KnownImage>> ();   // someone holds their bytes
    Retired->push_back (std::move (*Entry));
  }
  List.erase (Entry);
}

// An image tried ahead made comparable: its copy whole (the batch's child makes it before its
// record; else it is made here), mapped and checked. False when the copy or the check fails.
bool
Settle (KnownImage *Known)
{
  Known->Settled = true;
  if (Known->Batched) {
    BatchWait (Known);
  }
  bool Whole = (Known->Batched && Known->Reported) || CopyWhole (Known->Source, Known->File, Known->SourceSize);
  close (Known->Source);
  Known->Source = -1;
  void *Address = Whole ? mmap (nullptr, (size_t)Known->SourceSize, PROT_READ, MAP_SHARED, Known->File, 0) : MAP_FAILED;
  if (Address == MAP_FAILED) {
    return false;
  }
  Known->Mapping     = (const UINT8 *)Address;
  Known->MappingSize = (size_t)Known->SourceSize;
  MAPPED_IMAGE Checked;
  if (HostImageCheck (Known->Bytes (), &Checked) != EFI_SUCCESS) {
    return false;
  }
  Known->Name      = Checked.Name;
  Known->Subsystem = Checked.Subsystem;
  return true;
}

// The entry of exactly these bytes, or null. Compared, not hashed: a hash reads every byte of
// every load, where a comparison stops at the first difference (images differ in their first
// pages) and reads them all only for the entry it finds. An image tried ahead is settled when a
// load of its size comes, and forgotten when it is no host image.
KnownImage *
FindKnown (std::span<const UINT8> Bytes)
{
  auto &List = KnownImages ();
  for (size_t Index = 0; Index < List.size ();) {
    KnownImage *Known = List[Index].get ();
    if (!Known->Settled && Known->SourceSize == Bytes.size () && !Settle (Known)) {
      ForgetKnown (Known);
      continue;
    }
    std::span<const UINT8> Kept = Known->Bytes ();
    if (Known->Settled && Kept.size () == Bytes.size () &&
        (Bytes.empty () || Kept.data () == Bytes.data () || memcmp (Kept.data (), Bytes.data (), Bytes.size ()) == 0)) {
      return Known;
    }
    Index++;
  }
  return nullptr;
}

// Remembers bytes found good (while they fit the limit) with what their check found.
void
RememberGood (std::span<const UINT8> Bytes, const MAPPED_IMAGE &Checked)
{
  size_t Kept = 0;
  for (const std::unique_ptr<KnownImage> &Entry : KnownImages ()) {
    Kept += Entry->Bytes ().size ();
  }
  if (Kept + Bytes.size () <= kKnownImagesLimit) {
    auto Entry       = std::make_unique<KnownImage> ();
    Entry->Copy.assign (Bytes.begin (), Bytes.end ());
    Entry->Name      = Checked.Name;
    Entry->Subsystem = Checked.Subsystem;
    KnownImages ().push_back (std::move (Entry));
  }
}

}  // namespace

std::string
ImageProbeInChild (const std::string &Path)
{
  return ProbeFinish (ProbeStart (Path));
}

void
ImageProbeAhead (const std::vector<std::string> &Paths)
{
  std::vector<KnownImage *> Images;
  for (const std::string &Path : Paths) {
    // An empty copy for each regular file; anything amiss is left to its load.
    std::string Error;
    uint64_t    Size   = 0;
    int         Source = RegularFileOpen (Path, &Error, &Size);
    int         File   = Source >= 0 && Size != 0 && Size <= kMaxImageSize ? memfd_create ("image.efi", MFD_CLOEXEC) : -1;
    if (File < 0) {
      if (Source >= 0) {
        close (Source);
      }
      continue;
    }
    auto Entry        = std::make_unique<KnownImage> ();
    Entry->File       = File;
    Entry->Source     = Source;
    Entry->SourceSize = Size;
    Entry->Settled    = false;
    Entry->Running    = true;
    Entry->Batched    = true;
    Entry->Path       = Path;
    Images.push_back (Entry.get ());
    KnownImages ().push_back (std::move (Entry));
  }
  ProbeBatch &Probes = Batch ();
  if (Images.empty ()) {
    return;
  }
  if (Probes.Probe.Child >= 0) {
    for (KnownImage *Known : Images) {   // (a second batch: each copied here, tried by a child of its own)
      Known->Batched = false;
      if (!Settle (Known)) {
        ForgetKnown (Known);
        continue;
      }
      Known->Probe = ProbeStart ("/proc/self/fd/" + std::to_string (Known->File));
    }
    return;
  }
  int Pipe[2];
  if (pipe2 (Pipe, O_CLOEXEC) != 0) {
    Probes.Ended = true;   // each is copied and tried at its load
    return;
  }
  fflush (nullptr);
  pid_t Child = fork ();
  if (Child == 0) {
    close (Pipe[0]);
    BatchChild (Images, Pipe[1]);
  }
  close (Pipe[1]);
  if (Child < 0) {
    close (Pipe[0]);
    Probes.Ended = true;
    return;
  }
  Probes.Probe  = { Child, Pipe[0] };
  Probes.Images = Images;
}

std::span<const UINT8>
ImageAheadBytes (const std::string &Path)
{
  for (const std::unique_ptr<KnownImage> &Entry : KnownImages ()) {
    KnownImage *Known = Entry.get ();
    if (Known->Path != Path || Known->File < 0 || !Known->Running) {
      continue;
    }
    if (!Known->Settled && !Settle (Known)) {
      ForgetKnown (Known);
      return {};
    }
    // Only bytes the batch's child found good: any other outcome is the load's to tell.
    if (!Known->Batched || !Known->Reported || !Known->Why.empty ()) {
      return {};
    }
    Known->Lent = true;
    return Known->Bytes ();
  }
  return {};
}

EFI_STATUS
ImageMap (std::span<const UINT8> Bytes, const std::string &FileName, MAPPED_IMAGE *Mapped)
{
  TestInputImage (Bytes.data (), Bytes.size ());
  // Bytes known already passed the checks; those tried ahead were written to a file of their own,
  // which the first load of them takes over once its probe is done.
  KnownImage *Known = FindKnown (Bytes);
  int         File  = -1;
  if (Known != nullptr) {
    Mapped->Name      = Known->Name;
    Mapped->Subsystem = Known->Subsystem;
    if (Known->Running) {
      std::string Why = AheadResult (Known);
      Known->Running  = false;
      if (!Why.empty ()) {
        ForgetKnown (Known);
        DebugLog ("LoadImage %s: %s", FileName.c_str (), Why.c_str ());
        return EFI_LOAD_ERROR;
      }
    }
    File        = Known->File;
    Known->File = -1;
  } else {
    EFI_STATUS Status = HostImageCheck (Bytes, Mapped);
    if (EFI_ERROR (Status)) {
      DebugLog ("LoadImage %s: not a host image", FileName.c_str ());
      return Status;
    }
  }
  // A file of its own for every load: the dynamic loader shares nothing between two of them.
  if (File < 0) {
    std::string MemoryName = (FileName.empty () ? std::string ("image") : FileName) + ".efi";
    File                   = memfd_create (MemoryName.c_str (), MFD_CLOEXEC);
    if (File < 0) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (HostWrite (File, Bytes.data (), Bytes.size ()) != Bytes.size ()) {
      close (File);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  // The descriptor stays open while the image lives, so that its path is never reused for
  // another image the loader still knows.
  std::string Path = "/proc/self/fd/" + std::to_string (File);
  if (Known == nullptr) {
    std::string Why = ImageProbeInChild (Path);
    if (!Why.empty ()) {
      DebugLog ("LoadImage %s: %s", FileName.c_str (), Why.c_str ());
      close (File);
      return EFI_LOAD_ERROR;
    }
    RememberGood (Bytes, *Mapped);
  }
  void *Library = dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL);
  if (Library == nullptr) {
    const char *Error = dlerror ();
    DebugLog ("LoadImage %s: %s", FileName.c_str (), Error != nullptr ? Error : "dlopen failed");
    close (File);
    return EFI_LOAD_ERROR;
  }
  struct link_map *Map = nullptr;
  void            *Entry = dlsym (Library, "EfiMain");
  if (Entry == nullptr || dlinfo (Library, RTLD_DI_LINKMAP, &Map) != 0 || Map == nullptr) {
    DebugLog ("LoadImage %s: no EfiMain entry", FileName.c_str ());
    dlclose (Library);
    close (File);
    return EFI_LOAD_ERROR;
  }
  Mapped->Library = Library;
  Mapped->File    = File;
  Mapped->Entry   = (EFI_IMAGE_ENTRY_POINT)Entry;
  SegmentRanges (Bytes, (UINT64)Map->l_addr, Mapped);
  return EFI_SUCCESS;
}

void
ImageUnmap (MAPPED_IMAGE &Mapped)
{
  if (Mapped.Library != nullptr) {
    dlclose (Mapped.Library);
    Mapped.Library = nullptr;
  }
  if (Mapped.File >= 0) {
    close (Mapped.File);
    Mapped.File = -1;
  }
}

}  // namespace hostfw

// Mapping a checked host image: a private in-memory copy per load, tried in a child process
// first, then opened with the dynamic loader, so that every load has its own globals.
#include "HostUtil.h"
#include "ImageInternal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostfw {

// The dynamic loader trusts what it maps: a damaged image may crash it or stop it on an internal
// assertion. A child process maps the image first, so that such an image fails to load instead
// of ending the machine. Returns why the image cannot be used, or an empty text.
std::string
ImageProbeInChild (const std::string &Path)
{
  int Pipe[2];
  if (pipe2 (Pipe, O_CLOEXEC) != 0) {
    return {};   // no probe possible: HostImageCheck has to do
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
    auto Fail = [&] (const std::string &Why) {
      ssize_t Ignored = write (Pipe[1], Why.data (), std::min<size_t> (Why.size (), 200));
      (void)Ignored;
      _exit (1);
    };
    void *Library = dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL);
    if (Library == nullptr) {
      const char *Error = dlerror ();
      Fail (std::string ("the dynamic loader cannot map it: ") + (Error != nullptr ? Error : "no reason given"));
    }
    if (dlsym (Library, "EfiMain") == nullptr) {
      Fail ("it exports no EfiMain entry point");
    }
    // It must also go away again: one that stays would run its finalisers at hostfw's exit.
    if (dlclose (Library) != 0 || dlopen (Path.c_str (), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr) {
      Fail ("the dynamic loader cannot unload it again");
    }
    _exit (0);
  }
  close (Pipe[1]);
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

EFI_STATUS
ImageMap (const std::vector<UINT8> &Bytes, const std::string &FileName, MAPPED_IMAGE *Mapped)
{
  EFI_STATUS Status = HostImageCheck (Bytes, Mapped);
  if (EFI_ERROR (Status)) {
    DebugLog ("LoadImage %s: not a host image", FileName.c_str ());
    return Status;
  }
  // A file of its own for every load: the dynamic loader shares nothing between two of them.
  std::string MemoryName = (FileName.empty () ? std::string ("image") : FileName) + ".efi";
  int         File       = memfd_create (MemoryName.c_str (), MFD_CLOEXEC);
  if (File < 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (HostWrite (File, Bytes.data (), Bytes.size ()) != Bytes.size ()) {
    close (File);
    return EFI_OUT_OF_RESOURCES;
  }
  // The descriptor stays open while the image lives, so that its path is never reused for
  // another image the loader still knows.
  std::string Path = "/proc/self/fd/" + std::to_string (File);
  std::string Why = ImageProbeInChild (Path);
  if (!Why.empty ()) {
    DebugLog ("LoadImage %s: %s", FileName.c_str (), Why.c_str ());
    close (File);
    return EFI_LOAD_ERROR;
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

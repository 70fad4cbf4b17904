// Runs a callable when the scope ends, unless dismissed; and the owning pool pointers, for the
// guards that only free.
//   SCOPE_GUARD CloseFile ([File] { File->Close (File); });
//   POOL_OWNER  FreeText (Text);     frees the buffer Text points to now
//   POOL_SLOT   FreeAnswer (Answer); frees the buffer Answer points to when the scope ends
#pragma once

#include <support/base/MemoryAllocationLib.h>

template <typename Callable>
class SCOPE_GUARD {
public:
  explicit SCOPE_GUARD (Callable Action) : mAction (Action) {}
  SCOPE_GUARD (const SCOPE_GUARD &) = delete;
  SCOPE_GUARD &operator= (const SCOPE_GUARD &) = delete;
  ~SCOPE_GUARD ()
  {
    if (mArmed) {
      mAction ();
    }
  }
  void Dismiss () { mArmed = false; }

private:
  Callable mAction;
  bool     mArmed = true;
};

// Owns one pool buffer (NULL: none): freed when the scope ends unless released.
class POOL_OWNER {
public:
  explicit POOL_OWNER (VOID *Buffer) : mBuffer (Buffer) {}
  POOL_OWNER (const POOL_OWNER &) = delete;
  POOL_OWNER &operator= (const POOL_OWNER &) = delete;
  ~POOL_OWNER () { FreePool (mBuffer); }
  // Gives the buffer up: the caller owns it from now on.
  VOID *Release ()
  {
    VOID *Buffer = mBuffer;
    mBuffer      = NULL;
    return Buffer;
  }
  void Dismiss () { mBuffer = NULL; }

private:
  VOID *mBuffer;
};

// Owns what a pointer variable holds when the scope ends (it may change meanwhile).
template <typename T>
class POOL_SLOT {
public:
  explicit POOL_SLOT (T *&Slot) : mSlot (&Slot) {}
  POOL_SLOT (const POOL_SLOT &) = delete;
  POOL_SLOT &operator= (const POOL_SLOT &) = delete;
  ~POOL_SLOT ()
  {
    if (mArmed) {
      FreePool ((VOID *)*mSlot);
    }
  }
  void Dismiss () { mArmed = false; }

private:
  T   **mSlot;
  bool  mArmed = true;
};


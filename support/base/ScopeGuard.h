// Runs a callable when the scope ends, unless dismissed.
//   SCOPE_GUARD CloseFile ([File] { File->Close (File); });
#pragma once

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

// Shell paths: clean-up, cutting the last item, and growing a string at its front.
#include <support/FileHandleLib.h>

#include <support/DebugLib.h>
#include <support/base/BaseLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

CHAR16 *
StrGrowPrepend (CHAR16 **Destination, UINTN *CurrentSize, const CHAR16 *Source)
{
  if (Destination == NULL) {
    return NULL;
  }
  if (Source == NULL) {
    return *Destination;
  }
  UINTN SourceSize           = StrSize (Source);
  UINTN DestinationStartSize = *Destination != NULL ? StrSize (*Destination) : 0;
  if (*Destination != NULL) {
    ASSERT (CurrentSize != 0);
    if (CurrentSize == NULL) {
      return NULL;
    }
    ASSERT (DestinationStartSize <= *CurrentSize);
  }

  UINTN Needed = 0;
  if (!SafeUintnAdd (DestinationStartSize, SourceSize, &Needed)) {
    return NULL;
  }
  UINTN NewSize = 0;
  if (CurrentSize != NULL) {
    NewSize = *CurrentSize;
    while (NewSize < Needed) {
      if (!SafeUintnAdd (NewSize, 2 * SourceSize, &NewSize)) {
        return NULL;
      }
    }
  } else {
    NewSize = SourceSize + sizeof (CHAR16);
  }

  CHAR16 *String = *Destination;
  if (String == NULL || (CurrentSize != NULL && NewSize != *CurrentSize)) {
    // Zero-filled, holding the old text: what a reallocation of the old capacity gives.
    String = (CHAR16 *)AllocateZeroPool (NewSize);
    if (String == NULL) {
      return NULL;
    }
    if (*Destination != NULL) {
      CopyMem (String, *Destination, DestinationStartSize);
      FreePool (*Destination);
    }
    *Destination = String;
    if (CurrentSize != NULL) {
      *CurrentSize = NewSize;
    }
  }
  UINTN SourceLength = SourceSize - sizeof (CHAR16);
  CopyMem ((UINT8 *)String + SourceLength, String, MAX (DestinationStartSize, sizeof (CHAR16)));
  CopyMem (String, Source, SourceLength);
  return String;
}

BOOLEAN
PathCutLastItem (CHAR16 *Path)
{
  if (Path == NULL) {
    return FALSE;
  }
  CHAR16 *Cut = NULL;
  for (CHAR16 *Walker = Path; *Walker != 0; Walker++) {
    if ((*Walker == u'\\' && Walker[1] != 0) || (*Walker == u':' && Walker[1] != 0 && Walker[1] != u'\\')) {
      Cut = Walker + 1;
    }
  }
  if (Cut == NULL) {
    return FALSE;
  }
  *Cut = 0;
  return TRUE;
}

namespace {

// The cut point PathCutLastItem would find in Path[0, Length): the largest p < Length just after
// a '\', or after a ':' not followed by '\'; 0 for none. Positions at or below *Floor are known
// to hold none, so each character is looked at a bounded number of times.
UINTN
LastItemStart (const CHAR16 *Path, UINTN Length, UINTN *Floor)
{
  for (UINTN Position = Length - 1; Position > *Floor; Position--) {
    CHAR16 Before = Path[Position - 1];
    if (Before == u'\\' || (Before == u':' && Path[Position] != u'\\')) {
      return Position;
    }
  }
  *Floor = Length - 1;
  return 0;
}

BOOLEAN
DotsAt (const CHAR16 *Text)
{
  return Text[0] == u'.' && Text[1] == u'.';
}

}  // namespace

// Each step is one pass over the path: a path of any length is cleaned in linear time.
CHAR16 *
PathCleanUp (CHAR16 *Path)
{
  if (Path == NULL) {
    return NULL;
  }
  // 1. '/' becomes '\'.
  for (CHAR16 *Walker = Path; *Walker != 0; Walker++) {
    if (*Walker == u'/') {
      *Walker = u'\\';
    }
  }
  // 2. No two backslashes in a row. 3. "\.\" becomes "\", as often as it occurs.
  UINTN Written = 0;
  for (UINTN Read = 0; Path[Read] != 0;) {
    if (Written > 0 && Path[Written - 1] == u'\\' && Path[Read] == u'\\') {
      Read++;
    } else if (Written > 0 && Path[Written - 1] == u'\\' && Path[Read] == u'.' && Path[Read + 1] == u'\\') {
      Read += 2;
    } else {
      Path[Written++] = Path[Read++];
    }
  }
  Path[Written] = 0;
  // 4. A final "\." loses its '.'.
  if (Written > 1 && Path[Written - 2] == u'\\' && Path[Written - 1] == u'.') {
    Path[--Written] = 0;
  }

  // 5. Each "\.." (the first one first) removes the item before it: the path is cut after that
  // '\', its last item cut, and the text after the separator behind ".." appended again. A ".."
  // followed by anything but '\' or the end stops the step. The cleaned part Path[0, Out) holds
  // no "\.."; the text still to do starts at In.
  UINTN Out   = 0;
  UINTN In    = 0;
  UINTN Floor = 0;
  for (;;) {
    UINTN Dots;
    if (Out > 0 && Path[Out - 1] == u'\\' && DotsAt (Path + In)) {
      Dots = In;   // a cut left a '\' that the next ".." follows
    } else {
      while (Path[In] != 0 && !(Path[In] == u'\\' && DotsAt (Path + In + 1))) {
        Path[Out++] = Path[In++];
      }
      if (Path[In] == 0) {
        break;
      }
      Path[Out++] = Path[In++];   // the '\' before ".." stays
      Dots        = In;
    }
    CHAR16 After = Path[Dots + 2];
    if (After != u'\\' && After != 0) {
      break;
    }
    In = After == 0 ? Dots + 2 : Dots + 3;
    UINTN Start = LastItemStart (Path, Out, &Floor);
    if (Start != 0) {
      Out = Start;
    }
  }
  // What is left to do is kept as it is.
  while (Path[In] != 0) {
    Path[Out++] = Path[In++];
  }
  Path[Out] = 0;
  return Path;
}

CHAR16 *
PathCleanUpIfAbsolute (CHAR16 *Path)
{
  if (Path == NULL || StrStr (Path, u":") != NULL) {
    return PathCleanUp (Path);
  }
  for (CHAR16 *Walker = Path; *Walker != 0; Walker++) {
    if (*Walker == u'/') {
      *Walker = u'\\';
    }
  }
  return Path;
}

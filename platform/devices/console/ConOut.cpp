// Simple text output: console out and standard error, two protocol instances on one screen.
// They share the screen's cursor, attribute and mode record, as two consoles over one device do;
// without a terminal each writes its own text lines (console out to standard output, standard
// error to standard error).
#include "devices/console/ConsoleImpl.h"
#include "devices/console/PlainText.h"
#include "devices/console/Renderer.h"
#include "devices/console/TerminalIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace hostfw {

namespace {

constexpr UINT8 kDefaultAttribute = EFI_TEXT_ATTR (EFI_LIGHTGRAY, EFI_BLACK);

struct CONSOLE_MODE_SIZE {
  UINTN Columns;
  UINTN Rows;
  bool  Valid;   // FALSE for 80x50 on a console too small for it
};

// Descriptors and what draws on them: opened once, kept across machine restarts.
struct CONSOLE_OUTPUT_IO {
  int                               OutputFd = -1;
  int                               ErrorFd  = -1;
  // Also decides which of the next members exist: with a terminal only Renderer is set, without
  // one only the text copies whose descriptor is not negative. The others stay null, so each use
  // checks first.
  bool                              Terminal = false;
  std::unique_ptr<ConsoleRenderer>  Renderer;
  std::unique_ptr<ConsolePlainText> OutText;
  std::unique_ptr<ConsolePlainText> ErrorText;
  UINTN                             Columns = 80;
  UINTN                             Rows    = 25;
  std::string                       ScreenFile;
};

// The device state of one machine.
struct CONSOLE_OUTPUT {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL ConOut;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL StdErr;
  // The Mode pointers of both protocol instances lead here, so text written through one moves the
  // cursor that users of the other see. The structure must not be copied or moved once those
  // pointers are set.
  EFI_SIMPLE_TEXT_OUTPUT_MODE     Mode;
  // The index is the mode number. An unusable mode keeps its place with Valid false, so the
  // numbers after it do not shift.
  std::vector<CONSOLE_MODE_SIZE>  Modes;
  INT32                           DefaultMode = 0;
  ConsoleScreen                   Screen;
};

CONSOLE_OUTPUT_IO *mIo  = nullptr;
CONSOLE_OUTPUT    *mOut = nullptr;

bool
KnownThis (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  return mOut != nullptr && (This == &mOut->ConOut || This == &mOut->StdErr);
}

ConsoleTextSink *
SinkOf (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  // Call only after KnownThis: this reads mOut unchecked and takes any instance that is not ConOut
  // for standard error. The result is null when the terminal is drawn on or that descriptor is
  // absent.
  return This == &mOut->ConOut ? mIo->OutText.get () : mIo->ErrorText.get ();
}

// Brings the mode record up to date and the terminal in line with the screen.
void
Show ()
{
  // Copied before the renderer check, because images read the cursor from the mode record even
  // when nothing is drawn.
  mOut->Mode.CursorColumn = (INT32)mOut->Screen.CursorColumn ();
  mOut->Mode.CursorRow    = (INT32)mOut->Screen.CursorRow ();
  if (mIo->Renderer == nullptr) {
    return;
  }
  UINTN Columns = 0, Rows = 0;
  // The size is asked for only after a resize was seen, and is used only if the query succeeds, so
  // the zeros above never reach the renderer.
  if (ConsoleTerminalResized () && ConsoleTerminalSize (mIo->OutputFd, &Columns, &Rows)) {
    mIo->Renderer->SetTerminalSize (Columns, Rows);
  }
  mIo->Renderer->Render (mOut->Screen, mOut->Mode.CursorVisible != FALSE);
  // Taken from the renderer after each drawing, so the stored text is not left over from an
  // earlier one.
  ConsoleTerminalSetRestoreText (mIo->OutputFd, mIo->Renderer->RestoreText ());
}

void
BreakTextLines ()
{
  // Both copies are broken, whichever instance was called, since a clear or a mode change affects
  // the one screen they share.
  for (ConsolePlainText *Text : { mIo->OutText.get (), mIo->ErrorText.get () }) {
    if (Text != nullptr) {
      Text->Break ();
    }
  }
}

// Does not check ModeNumber: callers pass a tested or default mode. Mode.Attribute must already
// hold the wanted value, as Resize receives it, and the caller has to call Show afterwards to
// update the cursor fields and the terminal.
void
EnterMode (UINTN ModeNumber)
{
  const CONSOLE_MODE_SIZE &Size = mOut->Modes[ModeNumber];
  BreakTextLines ();
  mOut->Screen.Resize (Size.Columns, Size.Rows, (UINT8)mOut->Mode.Attribute);
  mOut->Mode.Mode = (INT32)ModeNumber;
}

EFI_STATUS EFIAPI
ConOutReset (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification)
{
  if (!KnownThis (This)) {
    return EFI_INVALID_PARAMETER;
  }
  // The attribute is set in the record and in the screen before EnterMode, which would otherwise
  // resize with the old colours. ExtendedVerification makes no difference here.
  mOut->Mode.Attribute     = kDefaultAttribute;
  mOut->Mode.CursorVisible = TRUE;
  mOut->Screen.SetAttribute (kDefaultAttribute);
  EnterMode ((UINTN)mOut->DefaultMode);
  Show ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConOutOutputString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  if (!KnownThis (This) || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ConsoleTextSink *Sink    = SinkOf (This);
  bool             Skipped = false;
  // With the wide attribute East Asian wide characters are drawn too, two cells each.
  const bool Wide = (mOut->Mode.Attribute & kWideAttribute) != 0;
  for (const CHAR16 *Cursor = String; *Cursor != 0; Cursor++) {
    CHAR16 Char = *Cursor;
    // The three control characters bypass the glyph test because they move the cursor and have no
    // glyph. Another character that fails the test is left out and the loop goes on: "A", an
    // unknown character and "B" give "AB" and the warning.
    if (Char == u'\r' || Char == u'\n' || Char == u'\b' || (Wide ? ConsoleCanShowWide (Char) : ConsoleCanShow (Char))) {
      mOut->Screen.Output (Char, Sink);
    } else {
      Skipped = true;
    }
  }
  // Called once for the whole string, so the terminal is drawn once rather than for each
  // character.
  Show ();
  return Skipped ? EFI_WARN_UNKNOWN_GLYPH : EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConOutTestString (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
{
  if (!KnownThis (This) || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const CHAR16 *Cursor = String; *Cursor != 0; Cursor++) {
    CHAR16 Char = *Cursor;
    if (Char != u'\r' && Char != u'\n' && Char != u'\b' && !ConsoleCanShow (Char)) {
      return EFI_UNSUPPORTED;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConOutQueryMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns, UINTN *Rows)
{
  if (!KnownThis (This) || Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The range test comes first because it guards the index. A number below MaxMode can still be
  // refused: on a 100x40 console mode 1 is unsupported while mode 2 works.
  if (ModeNumber >= mOut->Modes.size () || !mOut->Modes[ModeNumber].Valid) {
    return EFI_UNSUPPORTED;
  }
  *Columns = mOut->Modes[ModeNumber].Columns;
  *Rows    = mOut->Modes[ModeNumber].Rows;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConOutSetMode (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber)
{
  if (!KnownThis (This)) {
    return EFI_INVALID_PARAMETER;
  }
  if (ModeNumber >= mOut->Modes.size () || !mOut->Modes[ModeNumber].Valid) {
    return EFI_UNSUPPORTED;
  }
  EnterMode (ModeNumber);
  Show ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConOutSetAttribute (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute)
{
  if (!KnownThis (This)) {
    return EFI_INVALID_PARAMETER;
  }
  // This limit lets the cast to UINT8 below keep the whole value.
  if (Attribute > 0xFF) {
    return EFI_UNSUPPORTED;
  }
  // Both places need the value: OutputString and EnterMode read the record, while the screen keeps
  // its own. There is no Show, so the terminal is untouched until a later call draws.
  mOut->Mode.Attribute = (INT32)Attribute;
  mOut->Screen.SetAttribute ((UINT8)Attribute);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConOutClearScreen (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
{
  if (!KnownThis (This)) {
    return EFI_INVALID_PARAMETER;
  }
  BreakTextLines ();
  mOut->Screen.Clear ();
  Show ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConOutSetCursorPosition (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row)
{
  if (!KnownThis (This)) {
    return EFI_INVALID_PARAMETER;
  }
  // The screen judges the range. On refusal the mode record and the terminal stay as they were.
  if (!mOut->Screen.SetCursor (Column, Row)) {
    return EFI_UNSUPPORTED;
  }
  Show ();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
ConOutEnableCursor (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible)
{
  if (!KnownThis (This)) {
    return EFI_INVALID_PARAMETER;
  }
  mOut->Mode.CursorVisible = Visible ? TRUE : FALSE;
  Show ();
  return EFI_SUCCESS;
}

// Template copied into both instances. Mode stays null here because the record it must point to is
// created anew by each ConsoleOutputStart.
constexpr EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mConOutFunctions = {
  .Reset             = ConOutReset,
  .OutputString      = ConOutOutputString,
  .TestString        = ConOutTestString,
  .QueryMode         = ConOutQueryMode,
  .SetMode           = ConOutSetMode,
  .SetAttribute      = ConOutSetAttribute,
  .ClearScreen       = ConOutClearScreen,
  .SetCursorPosition = ConOutSetCursorPosition,
  .EnableCursor      = ConOutEnableCursor,
  .Mode              = nullptr,
};

}  // namespace

// Must run before ConsoleOutputStart, which reads the size and renderer from mIo without a check.
void
ConsoleOutputOpen (const CONSOLE_CONFIG &Config)
{
  delete mIo;   // an earlier console's descriptors may be gone: nothing of it is flushed
  mIo             = new CONSOLE_OUTPUT_IO;
  mIo->OutputFd   = Config.OutputFd;
  mIo->ErrorFd    = Config.ErrorFd;
  mIo->Terminal   = Config.OutputTerminal && Config.OutputFd >= 0;
  // Keeps each direction at 1 or more and within the limit: 0 becomes 1 and 5000 becomes 1000.
  mIo->Columns    = std::clamp<UINTN> (Config.Columns, 1, kConsoleMaxColumns);
  mIo->Rows       = std::clamp<UINTN> (Config.Rows, 1, kConsoleMaxRows);
  mIo->ScreenFile = Config.ScreenFile;
  if (mIo->Terminal) {
    mIo->Renderer = std::make_unique<ConsoleRenderer> (Config.OutputFd);
    // A zero falls back to the clamped console size, separately for each direction.
    mIo->Renderer->SetTerminalSize (Config.TerminalColumns != 0 ? Config.TerminalColumns : mIo->Columns,
                                    Config.TerminalRows != 0 ? Config.TerminalRows : mIo->Rows);
  } else {
    if (Config.OutputFd >= 0) {
      mIo->OutText = std::make_unique<ConsolePlainText> (Config.OutputFd);
    }
    // Reached only without a terminal. When drawing, standard error's text appears on the shared
    // screen and ErrorFd gets no copy.
    if (Config.ErrorFd >= 0) {
      mIo->ErrorText = std::make_unique<ConsolePlainText> (Config.ErrorFd);
    }
  }
}

void
ConsoleOutputStart ()
{
  // Protocol pointers and screen references handed out for the earlier machine end here and must
  // be fetched again.
  delete mOut;
  mOut         = new CONSOLE_OUTPUT;
  mOut->ConOut = mConOutFunctions;
  mOut->StdErr = mConOutFunctions;
  // Has to follow the copies above, which set Mode to null.
  mOut->ConOut.Mode = &mOut->Mode;
  mOut->StdErr.Mode = &mOut->Mode;

  // Mode 0 is 80x25 and mode 1 80x50 on every console (1 unusable when it does not fit); the
  // console's own size is one more mode unless it is one of those.
  const UINTN Columns = mIo->Columns, Rows = mIo->Rows;
  // For a 120x30 console, mode 1 is invalid because 30 is below 50, 120x30 is added as mode 2,
  // MaxMode is 3 and the default is 2. An 80x50 console has only two modes and starts in mode 1.
  mOut->Modes         = { { 80, 25, true }, { 80, 50, Columns >= 80 && Rows >= 50 } };
  if (Columns == 80 && Rows == 25) {
    mOut->DefaultMode = 0;
  } else if (Columns == 80 && Rows == 50) {
    mOut->DefaultMode = 1;
  } else {
    mOut->Modes.push_back ({ Columns, Rows, true });
    mOut->DefaultMode = 2;
  }
  mOut->Mode.MaxMode       = (INT32)mOut->Modes.size ();
  mOut->Mode.Attribute     = kDefaultAttribute;
  mOut->Mode.CursorVisible = TRUE;
  mOut->Screen.SetAttribute (kDefaultAttribute);
  EnterMode ((UINTN)mOut->DefaultMode);
  if (mIo->Renderer != nullptr) {
    // The renderer outlives the machine, so what it last drew belongs to the old screen. This has
    // to come before Show.
    mIo->Renderer->Invalidate ();
  }
  Show ();
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *
ConsoleOutProtocol ()
{
  return mOut != nullptr ? &mOut->ConOut : nullptr;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *
ConsoleErrorProtocol ()
{
  return mOut != nullptr ? &mOut->StdErr : nullptr;
}

// Valid only after ConsoleOutputStart, as mOut is not checked; the reference lasts until the next
// start.
const ConsoleScreen &
ConsoleOutputScreen ()
{
  return mOut->Screen;
}

// Before the first start it reports 80x25, the size of mode 0, so callers still get usable
// numbers.
void
ConsoleTextSize (UINTN *Columns, UINTN *Rows)
{
  *Columns = mOut != nullptr ? mOut->Screen.Columns () : 80;
  *Rows    = mOut != nullptr ? mOut->Screen.Rows () : 25;
}

std::vector<std::string>
ConsoleScreenRows ()
{
  std::vector<std::string> Rows;
  // Without a started machine the result is an empty list, and ConsoleOutputFinish then writes an
  // empty screen file.
  if (mOut != nullptr) {
    for (UINTN Row = 0; Row < mOut->Screen.Rows (); Row++) {
      Rows.push_back (mOut->Screen.RowText (Row));
    }
  }
  return Rows;
}

void
ConsoleOutputFinish ()
{
  if (mIo == nullptr) {
    return;
  }
  // Done before the screen file test, so started lines are written even when no file was asked
  // for.
  for (ConsolePlainText *Text : { mIo->OutText.get (), mIo->ErrorText.get () }) {
    if (Text != nullptr) {
      Text->Flush ();
    }
  }
  if (mIo->ScreenFile.empty ()) {
    return;
  }
  std::string Text;
  for (const std::string &Row : ConsoleScreenRows ()) {
    Text += Row;
    Text += '\n';
  }
  std::ofstream File (mIo->ScreenFile, std::ios::binary | std::ios::trunc);
  File << Text;
  // Closed before the test because buffered text may fail only when it is written out. A failed
  // open also shows here, since the stream stays in its failed state. The failure is only logged.
  File.close ();
  if (!File) {
    DebugLog ("console: cannot write the screen to %s: %s", mIo->ScreenFile.c_str (), strerror (errno));
  }
}

}  // namespace hostfw

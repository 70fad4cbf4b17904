// make bench: SendForm's open time (from the call to the first form the display engine gets) for
// a form set of 10 and of 1,000 questions, and what one reading of the form set costs. Figures
// only (medians); nothing passes or fails.
#include "BrowserTestSupport.h"

#include <hii/HiiLib.h>
#include <support/base/MemoryAllocationLib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace browsertest;

namespace {

// Measures how the time to open a form grows with the number of questions, and how much of it
// parsing could account for. A single test registers a form set of each size through its own
// driver, opens it repeatedly with an engine that stamps the clock at the first form and exits,
// and prints the median. The larger driver then has its package list exported, so the parser can
// be timed without a browser session around it.
constexpr EFI_GUID kFormSet  = { 0x6F0B9C2E, 0x1D47, 0x4B8A, { 0x9E, 0x52, 0x30, 0x7C, 0x11, 0xA4, 0xD8, 0x01 } };
constexpr EFI_GUID kVarGuid  = { 0x6F0B9C2E, 0x1D47, 0x4B8A, { 0x9E, 0x52, 0x30, 0x7C, 0x11, 0xA4, 0xD8, 0x02 } };
constexpr EFI_GUID kListGuid = { 0x6F0B9C2E, 0x1D47, 0x4B8A, { 0x9E, 0x52, 0x30, 0x7C, 0x11, 0xA4, 0xD8, 0x03 } };
// An odd count gives the sorted sample one middle value: of 15 runs, Median returns index 7.
constexpr int      kRuns     = 15;

// Questions checkboxes, callbacks every other one, every tenth hidden behind the first.
IFR
FormSetOf (UINT16 Questions)
{
  IFR Ifr;
  Ifr.FormSet (kFormSet, 1).VarStore (1, kVarGuid, Questions, "Bench").Form (1, 1);
  for (UINT16 Index = 0; Index < Questions; Index++) {
    // Hidden questions have odd indexes (9, 19, ...), so none of them carries a callback.
    UINT8 Flags = Index % 2 == 0 ? EFI_IFR_FLAG_CALLBACK : 0;
    if (Index % 10 == 9) {
      Ifr.SuppressIf ().EqIdVal (1000, 1).CheckBox (1000 + Index, 1, Index, Flags).End ();
    } else {
      Ifr.CheckBox (1000 + Index, 1, Index, Flags);
    }
  }
  Ifr.End ().End ();
  return Ifr;
}

double
Median (std::vector<double> Values)
{
  // Values is a copy, so sorting leaves the caller's order alone; it must not be empty.
  std::sort (Values.begin (), Values.end ());
  return Values[Values.size () / 2];
}

class BrowserBench : public hiitest::HiiMachineTest {};

TEST_F (BrowserBench, Figures)
{
  StartBrowser ();
  double Previous = 0;
  for (UINT16 Questions : { 10, 1000 }) {
    DRIVER Driver;
    StartDriver (Driver, 1, kListGuid, FormSetOf (Questions), { u"Title", u"Prompt" }, Questions);
    std::vector<double> Opens;
    for (int Run = 0; Run < kRuns; Run++) {
      Engine                                Recorder;
      std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now ();
      std::chrono::steady_clock::time_point Shown;
      Recorder.Script = { [&Shown] (DISPLAY_FORM_DATA *, DISPLAY_USER_INPUT *Input) {
        // The stamp comes before the exit request, so closing the form and ending the session stay
        // out of the figure.
        Shown         = std::chrono::steady_clock::now ();
        Input->Action = DISPLAY_ACTION_EXIT;
      } };
      ASSERT_EQ (Browser ()->SendForm (Browser (), &Driver.HiiHandle, 1, &kFormSet, 0, nullptr, nullptr), EFI_SUCCESS);
      Opens.push_back (std::chrono::duration<double, std::milli> (Shown - Start).count ());
    }
    double Open = Median (Opens);
    std::printf ("SendForm open, %4u questions: %8.3f ms", (unsigned)Questions, Open);
    if (Previous > 0) {
      // Time proportional to the question count would print about x100.
      std::printf ("  (x%.1f for x100 questions)", Open / Previous);
    }
    std::printf ("\n");
    Previous = Open;

    if (Questions == 1000) {
      EFI_HII_PACKAGE_LIST_HEADER *List = nullptr;
      UINTN                        Size = 0;
      ASSERT_EQ (HiiExportPackageListAlloc (Driver.HiiHandle, &List, &Size), EFI_SUCCESS);
      std::vector<double> Parses;
      for (int Run = 0; Run < kRuns; Run++) {
        // Every run parses its own copy, made before the clock starts so that copying is not
        // measured.
        UINT8                                *Copy  = (UINT8 *)AllocateCopyPool (Size, List);
        BROWSER_FORMSET                      *Set   = nullptr;
        std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now ();
        ASSERT_EQ (BrowserParseFormSet (Copy, Size, &kFormSet, &Set), EFI_SUCCESS);
        Parses.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now () - Start).count ());
        BrowserFreeFormSet (Set);
      }
      FreePool (List);
      std::printf ("re-parse of the form set, %4u questions: %8.3f ms\n", (unsigned)Questions, Median (Parses));
    }
    StopDriver (Driver);
  }
}

}  // namespace

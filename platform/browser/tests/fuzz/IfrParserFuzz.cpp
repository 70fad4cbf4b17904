// Fuzz target: arbitrary bytes as the IFR of a forms package (first byte even) or as a whole
// package list (odd). A form set that parses has every condition and check evaluated.
#include "FuzzServices.h"

#include "platform/browser/Browser.h"

#include <cstring>
#include <vector>

const CHAR8 *const gEfiCallerBaseName = "IfrParserFuzz";

namespace {

void
EvaluateAll (BROWSER_FORMSET *FormSet)
{
  BROWSER_LEVEL Level = {};
  Level.HiiHandle     = (EFI_HII_HANDLE)&Level;   // no database: string references are undefined
  Level.FormSet       = FormSet;
  InitializeListHead (&Level.Storages);
  InitializeListHead (&Level.LooseValues);
  for (LIST_ENTRY *FormLink = GetFirstNode (&FormSet->Forms); !IsNull (&FormSet->Forms, FormLink);
       FormLink             = GetNextNode (&FormSet->Forms, FormLink)) {
    BROWSER_FORM *Form = BASE_CR (FormLink, BROWSER_FORM, Link);
    for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
         Link             = GetNextNode (&Form->Statements, Link)) {
      BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
      for (UINT8 Kind : { BrowserSuppressIf, BrowserGrayOutIf, BrowserDisableIf }) {
        BrowserConditionHolds (&Level, &Statement->Conditions, Kind);
      }
      for (LIST_ENTRY *Item = GetFirstNode (&Statement->Checks); !IsNull (&Statement->Checks, Item);
           Item             = GetNextNode (&Statement->Checks, Item)) {
        BOOLEAN Holds = FALSE;
        BrowserEvaluate (&Level, Statement, &BASE_CR (Item, BROWSER_CHECK, Link)->Expression, &Holds);
      }
    }
  }
  BrowserFreeStorages (&Level);
}

}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  browserfuzz::Install ();
  if (Size == 0) {
    return 0;
  }
  std::vector<UINT8> List;
  if ((Data[0] & 1) == 0) {
    UINT32 PackageLength = (UINT32)(Size - 1 + 4);
    UINT32 ListLength    = 20 + PackageLength + 4;
    List.assign (20, 0);
    std::memcpy (List.data () + 16, &ListLength, 4);
    List.insert (List.end (), { (UINT8)PackageLength, (UINT8)(PackageLength >> 8), (UINT8)(PackageLength >> 16),
                                EFI_HII_PACKAGE_FORMS });
    List.insert (List.end (), Data + 1, Data + Size);
    List.insert (List.end (), { 4, 0, 0, EFI_HII_PACKAGE_END });
  } else {
    List.assign (Data + 1, Data + Size);
  }
  // The parser takes over a pool copy (exactly the input's size: a read past it is caught).
  UINT8 *Copy = (UINT8 *)std::malloc (List.size () == 0 ? 1 : List.size ());
  if (!List.empty ()) {
    std::memcpy (Copy, List.data (), List.size ());
  }
  BROWSER_FORMSET *FormSet = nullptr;
  if (!EFI_ERROR (BrowserParseFormSet (Copy, List.size (), nullptr, &FormSet))) {
    EvaluateAll (FormSet);
    BrowserFreeFormSet (FormSet);
  }
  return 0;
}

// The browser's protocol instances: form browser 2 (BrowserCallback here, SendForm in Session.cpp),
// the extension protocol's hot keys and reset-required query, and the database notification
// that tells the browser a forms package changed.
#include "platform/browser/Browser.h"

#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>
#include <support/base/UefiBootServicesTableLib.h>

// Answers the calls drivers make into the browser and holds the globals that the session code
// shares with them. BrowserInitialize has to run first, because it makes the hot key list walkable
// and resets the other globals; BrowserInstall then publishes the protocol tables. BrowserCallback
// works on whichever level gBrowserInnermost names at that moment, and moves data between the
// caller and that level's edit buffer as configuration strings. FormsChanged advances a counter,
// which each level compares with the value it noted when it was last read.
LIST_ENTRY     gBrowserHotKeys;
BOOLEAN        gBrowserResetRequired    = FALSE;
UINTN          gBrowserChangeGeneration = 0;
BROWSER_LEVEL *gBrowserInnermost        = NULL;

namespace {

// Configuration strings for the routing protocol begin with a GUID, NAME and PATH header, but
// callers of BrowserCallback pass and receive the body alone. This header is put in front before a
// conversion and cut off the result of BlockToConfig.
constexpr CHAR16 kDummyHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";

EFI_HANDLE mNotifyHandle = NULL;

EFI_STATUS EFIAPI
FormsChanged (UINT8 PackageType, const EFI_GUID *PackageGuid, const EFI_HII_PACKAGE_HEADER *Package,
              EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType)
{
  // Nothing is parsed here. The work waits until RefreshLevel compares generations, so a package
  // update made inside a driver callback does not free the statements still in use around that
  // callback.
  gBrowserChangeGeneration++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI
BrowserCallback (const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize, EFI_STRING ResultsData,
                 BOOLEAN RetrieveData, const EFI_GUID *VariableGuid, const CHAR16 *VariableName)
{
  // A NULL ResultsData is accepted for one case, a retrieve with a size of 0. That is the size
  // query: it ends in EFI_BUFFER_TOO_SMALL with the needed byte count, since even an empty body
  // needs its terminator.
  if (ResultsDataSize == NULL || (ResultsData == NULL && (!RetrieveData || *ResultsDataSize != 0))) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_LEVEL *Level = gBrowserInnermost;
  if (Level == NULL) {
    return EFI_NOT_FOUND;   // no form set is being shown
  }
  BROWSER_STORAGE *Storage = BrowserFindStorage (Level, VariableGuid, VariableName);
  if (Storage == NULL || gHiiConfigRouting == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN HeaderLength = sizeof (kDummyHeader) / sizeof (CHAR16) - 1;
  if (RetrieveData) {
    // "OFFSET=0&WIDTH=<size>&VALUE=<bytes>": the whole edit buffer, without a header.
    static constexpr CHAR16 kRequestTail[] = u"&OFFSET=0&WIDTH=";
    // Both array sizes count their own terminator, which leaves room for eight hex digits and the
    // closing zero that ZeroMem has already put there.
    CHAR16 Request[sizeof (kDummyHeader) / sizeof (CHAR16) + sizeof (kRequestTail) / sizeof (CHAR16) + 8];
    ZeroMem (Request, sizeof (Request));
    StrCpyS (Request, sizeof (Request) / sizeof (CHAR16), kDummyHeader);
    StrCatS (Request, sizeof (Request) / sizeof (CHAR16), kRequestTail);
    CHAR16 Digits[8] = {};
    UINTN  Count     = 0;
    // Digits come out lowest first and are written back in reverse: a size of 0x1A4 is collected
    // as 4, a, 1 and appended as "1a4". The Count test makes a size of 0 still give one digit.
    for (UINTN Size = Storage->Size; Count == 0 || Size != 0; Size >>= 4) {
      Digits[Count++] = u"0123456789abcdef"[Size & 0xF];
    }
    UINTN End = StrLen (Request);
    for (UINTN Index = 0; Index < Count; Index++) {
      Request[End + Index] = Digits[Count - 1 - Index];
    }
    EFI_STRING Config   = NULL;
    EFI_STRING Progress = NULL;
    EFI_STATUS Status   = gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request, Storage->Edit, Storage->Size,
                                                            &Config, &Progress);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    const CHAR16 *Body = Config + HeaderLength + (Config[HeaderLength] == u'&' ? 1 : 0);
    UINTN         Size = StrSize (Body);
    if (*ResultsDataSize < Size) {
      *ResultsDataSize = Size;
      FreePool (Config);
      return EFI_BUFFER_TOO_SMALL;
    }
    CopyMem (ResultsData, Body, Size);
    *ResultsDataSize = Size;
    FreePool (Config);
    return EFI_SUCCESS;
  }
  // New uncommitted data: into the edit buffer only.
  UINTN   Length = StrLen (ResultsData);
  CHAR16 *Config = (CHAR16 *)AllocateZeroPool ((HeaderLength + 1 + Length + 1) * sizeof (CHAR16));
  if (Config == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Config, kDummyHeader, HeaderLength * sizeof (CHAR16));
  Config[HeaderLength] = u'&';
  CopyMem (Config + HeaderLength + 1, ResultsData, Length * sizeof (CHAR16));
  // The conversion runs on a copy because ConfigToBlock may fail after it has already written some
  // elements. Its Size argument is updated by the call, so the copy back uses Storage->Size
  // instead.
  UINT8 *Block = (UINT8 *)AllocateCopyPool (Storage->Size, Storage->Edit);
  if (Block == NULL) {
    FreePool (Config);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN      Size     = Storage->Size;
  EFI_STRING Progress = NULL;
  EFI_STATUS Status   = gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Config, Block, &Size, &Progress);
  if (!EFI_ERROR (Status)) {
    CopyMem (Storage->Edit, Block, Storage->Size);   // all or nothing
  }
  FreePool (Block);
  FreePool (Config);
  return Status;
}

EFI_STATUS EFIAPI
ReservedEntry ()
{
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI
RegisterHotKey (EFI_INPUT_KEY *KeyData, UINT32 Action, UINT16 DefaultId, CHAR16 *HelpString)
{
  if (KeyData == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  BROWSER_HOT_KEY *Found = NULL;
  for (LIST_ENTRY *Link = GetFirstNode (&gBrowserHotKeys); !IsNull (&gBrowserHotKeys, Link);
       Link             = GetNextNode (&gBrowserHotKeys, Link)) {
    BROWSER_HOT_KEY *Key = BASE_CR (Link, BROWSER_HOT_KEY, Link);
    if (Key->Key.ScanCode == KeyData->ScanCode) {
      Found = Key;
    }
  }
  // The new help text is made before the old one is touched, so running out of memory leaves an
  // existing registration as it was. A missing help string becomes an empty one, which means Help
  // is not NULL in any entry.
  CHAR16 *Help = HelpString == NULL ? (CHAR16 *)AllocateZeroPool (sizeof (CHAR16))
                                    : (CHAR16 *)AllocateCopyPool (StrSize (HelpString), HelpString);
  if (Help == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Found == NULL) {
    Found = (BROWSER_HOT_KEY *)AllocateZeroPool (sizeof (BROWSER_HOT_KEY));
    if (Found == NULL) {
      FreePool (Help);
      return EFI_OUT_OF_RESOURCES;
    }
    InsertTailList (&gBrowserHotKeys, &Found->Link);
  } else {
    FreePool (Found->Help);   // the same key again: it replaces the first registration in place
  }
  Found->Key       = *KeyData;
  Found->Action    = Action;
  Found->DefaultId = DefaultId;
  Found->Help      = Help;
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI
IsResetRequired ()
{
  return gBrowserResetRequired;
}

}  // namespace

EFI_FORM_BROWSER2_PROTOCOL gBrowserFormBrowser2 = {
  .SendForm        = BrowserSendForm,
  .BrowserCallback = BrowserCallback,
};

FORM_BROWSER_EXTENSION_PROTOCOL gBrowserExtension = {
  .Reserved0       = ReservedEntry,
  .Reserved1       = ReservedEntry,
  .RegisterHotKey  = RegisterHotKey,
  .IsResetRequired = IsResetRequired,
};

EFI_STATUS
BrowserInitialize ()
{
  InitializeListHead (&gBrowserHotKeys);
  gBrowserResetRequired    = FALSE;
  gBrowserChangeGeneration = 0;
  gBrowserInnermost        = NULL;
  EFI_STATUS Status        = HiiLibInitialize ();
  if (EFI_ERROR (Status)) {
    return Status;
  }
  mNotifyHandle = NULL;
  // Without notifications (a database that has none) every form set is read again each time.
  Status = gHiiDatabase->RegisterPackageNotify (gHiiDatabase, EFI_HII_PACKAGE_FORMS, NULL, FormsChanged,
                                                EFI_HII_DATABASE_NOTIFY_ADD_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
                                                  EFI_HII_DATABASE_NOTIFY_NEW_PACK,
                                                &mNotifyHandle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_INFO, "browser: no package notifications (%r): form sets are re-read after every change\n", Status));
    mNotifyHandle = NULL;
  }
  return EFI_SUCCESS;
}

BOOLEAN
BrowserHasNotifications ()
{
  return mNotifyHandle != NULL;
}

EFI_STATUS
BrowserInstall (EFI_HANDLE *Handle)
{
  // An existing routing protocol is kept, and the browser's own is published when there is none.
  // Both installs use the same Handle variable, so a handle created by the first call also carries
  // the browser protocols.
  if (gHiiConfigRouting == NULL) {
    EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (Handle, &gEfiHiiConfigRoutingProtocolGuid,
                                                                &gBrowserConfigRouting, NULL);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    gHiiConfigRouting = &gBrowserConfigRouting;
  }
  return gBS->InstallMultipleProtocolInterfaces (Handle, &gEfiFormBrowser2ProtocolGuid, &gBrowserFormBrowser2,
                                                 &gFormBrowserExtensionProtocolGuid, &gBrowserExtension, NULL);
}

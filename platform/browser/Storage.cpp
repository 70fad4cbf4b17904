// Buffer varstores (an edit buffer and the original per varstore), question values and defaults.
#include "platform/browser/Browser.h"

#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <support/DebugLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// Appends "&OFFSET=0&WIDTH=<hex>" for Size bytes to Header in new pool memory.
CHAR16 *
BlockRequest (const CHAR16 *Header, UINTN Size)
{
  static constexpr CHAR16 kBody[] = u"&OFFSET=0&WIDTH=";
  UINTN  HeaderLength             = StrLen (Header);
  UINTN  BodyLength               = sizeof (kBody) / sizeof (CHAR16) - 1;
  CHAR16 *Request = (CHAR16 *)AllocateZeroPool ((HeaderLength + BodyLength + 17) * sizeof (CHAR16));
  if (Request == NULL) {
    return NULL;
  }
  CopyMem (Request, Header, HeaderLength * sizeof (CHAR16));
  CopyMem (Request + HeaderLength, kBody, BodyLength * sizeof (CHAR16));
  CHAR16 *Digits = Request + HeaderLength + BodyLength;
  UINTN   Count  = 0;
  do {
    Count++;
  } while ((Size >> (4 * Count)) != 0 && Count < 16);
  for (UINTN Index = 0; Index < Count; Index++) {
    Digits[Index] = u"0123456789abcdef"[(Size >> (4 * (Count - 1 - Index))) & 0xF];
  }
  return Request;
}

BROWSER_STORAGE *
StorageOfDecl (BROWSER_LEVEL *Level, EFI_VARSTORE_ID VarStoreId)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Level->FormSet->VarStores); !IsNull (&Level->FormSet->VarStores, Link);
       Link             = GetNextNode (&Level->FormSet->VarStores, Link)) {
    BROWSER_VARSTORE_DECL *Decl = BASE_CR (Link, BROWSER_VARSTORE_DECL, Link);
    if (Decl->VarStoreId == VarStoreId) {
      return BrowserFindStorage (Level, &Decl->Guid, Decl->Name);
    }
  }
  return NULL;
}

// Reads the varstore from its driver; FALSE when the driver gave nothing usable.
BOOLEAN
LoadStorage (BROWSER_LEVEL *Level, BROWSER_STORAGE *Storage)
{
  if (Level->ConfigAccess == NULL || Storage->ConfigHdr == NULL || gHiiConfigRouting == NULL) {
    return FALSE;
  }
  CHAR16 *Request = BlockRequest (Storage->ConfigHdr, Storage->Size);
  if (Request == NULL) {
    return FALSE;
  }
  EFI_STRING Progress = NULL;
  EFI_STRING Results  = NULL;
  EFI_STATUS Status   = Level->ConfigAccess->ExtractConfig (Level->ConfigAccess, Request, &Progress, &Results);
  FreePool (Request);
  if (EFI_ERROR (Status) || Results == NULL) {
    return FALSE;
  }
  UINTN Size = Storage->Size;
  Status     = gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Results, Storage->Edit, &Size, &Progress);
  FreePool (Results);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "browser: the results for %s do not fit its storage: %r\n", Storage->Name, Status));
    ZeroMem (Storage->Edit, Storage->Size);
    return FALSE;
  }
  return TRUE;
}

BROWSER_LOOSE_VALUE *
LooseValue (BROWSER_LEVEL *Level, BROWSER_STATEMENT *Statement, BOOLEAN Create)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Level->LooseValues); !IsNull (&Level->LooseValues, Link);
       Link             = GetNextNode (&Level->LooseValues, Link)) {
    BROWSER_LOOSE_VALUE *Loose = BASE_CR (Link, BROWSER_LOOSE_VALUE, Link);
    if (Loose->QuestionId == Statement->QuestionId) {
      return Loose;
    }
  }
  if (!Create) {
    return NULL;
  }
  BROWSER_LOOSE_VALUE *Loose = (BROWSER_LOOSE_VALUE *)AllocateZeroPool (sizeof (BROWSER_LOOSE_VALUE));
  if (Loose == NULL) {
    return NULL;
  }
  Loose->QuestionId     = Statement->QuestionId;
  Loose->Value.Type     = Statement->ValueType;
  Loose->Original.Type  = Statement->ValueType;
  InsertTailList (&Level->LooseValues, &Loose->Link);
  return Loose;
}

EFI_STATUS
CopyValue (BROWSER_VALUE *Destination, const BROWSER_VALUE *Source)
{
  *Destination        = *Source;
  Destination->Buffer = NULL;
  if (Source->Buffer != NULL && Source->BufferLen != 0) {
    Destination->Buffer = (UINT8 *)AllocateCopyPool (Source->BufferLen, Source->Buffer);
    if (Destination->Buffer == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN
StatementInForm (BROWSER_FORM *Form, BROWSER_STORAGE *Storage)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
       Link             = GetNextNode (&Form->Statements, Link)) {
    if (BASE_CR (Link, BROWSER_STATEMENT, Link)->Storage == Storage) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BROWSER_STORAGE *
BrowserFindStorage (BROWSER_LEVEL *Level, const EFI_GUID *Guid, const CHAR16 *Name)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Level->Storages); !IsNull (&Level->Storages, Link);
       Link             = GetNextNode (&Level->Storages, Link)) {
    BROWSER_STORAGE *Storage = BASE_CR (Link, BROWSER_STORAGE, Link);
    if ((Guid == NULL || CompareGuid (&Storage->Guid, Guid)) && (Name == NULL || StrCmp (Storage->Name, Name) == 0)) {
      return Storage;
    }
  }
  return NULL;
}

EFI_STATUS
BrowserBindStorage (BROWSER_LEVEL *Level)
{
  BROWSER_FORMSET *FormSet = Level->FormSet;
  BROWSER_STORAGE *Fresh[32];
  UINTN            FreshCount = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&FormSet->VarStores); !IsNull (&FormSet->VarStores, Link);
       Link             = GetNextNode (&FormSet->VarStores, Link)) {
    BROWSER_VARSTORE_DECL *Decl = BASE_CR (Link, BROWSER_VARSTORE_DECL, Link);
    if (BrowserFindStorage (Level, &Decl->Guid, Decl->Name) != NULL || Decl->Size == 0) {
      continue;
    }
    BROWSER_STORAGE *Storage = (BROWSER_STORAGE *)AllocateZeroPool (sizeof (BROWSER_STORAGE));
    if (Storage == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Storage->Guid     = Decl->Guid;
    CopyMem (Storage->Name, Decl->Name, sizeof (Storage->Name));
    Storage->Size     = Decl->Size;
    Storage->Edit     = (UINT8 *)AllocateZeroPool (Decl->Size);
    Storage->Original = (UINT8 *)AllocateZeroPool (Decl->Size);
    if (Storage->Edit == NULL || Storage->Original == NULL) {
      FreePool (Storage->Edit);
      FreePool (Storage->Original);
      FreePool (Storage);
      return EFI_OUT_OF_RESOURCES;
    }
    if (Level->DriverHandle != NULL) {
      Storage->ConfigHdr = HiiBuildVarstoreConfigHeader (&Storage->Guid, Storage->Name, Level->DriverHandle);
    }
    InsertTailList (&Level->Storages, &Storage->Link);
    if (LoadStorage (Level, Storage)) {
      CopyMem (Storage->Original, Storage->Edit, Storage->Size);
    } else if (FreshCount < 32) {
      Fresh[FreshCount++] = Storage;
    }
  }
  // Every question to its storage; one that does not fit inside is treated as having none.
  for (LIST_ENTRY *FormLink = GetFirstNode (&FormSet->Forms); !IsNull (&FormSet->Forms, FormLink);
       FormLink             = GetNextNode (&FormSet->Forms, FormLink)) {
    BROWSER_FORM *Form = BASE_CR (FormLink, BROWSER_FORM, Link);
    for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
         Link             = GetNextNode (&Form->Statements, Link)) {
      BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
      Statement->Storage           = NULL;
      if (!Statement->IsQuestion || Statement->VarStoreId == 0 || Statement->StorageWidth == 0) {
        continue;
      }
      BROWSER_STORAGE *Storage = StorageOfDecl (Level, Statement->VarStoreId);
      if (Storage != NULL && (UINTN)Statement->VarOffset + Statement->StorageWidth <= Storage->Size) {
        Statement->Storage = Storage;
      }
    }
  }
  // Storages the driver gave nothing for start from the standard defaults.
  for (UINTN Index = 0; Index < FreshCount; Index++) {
    for (LIST_ENTRY *FormLink = GetFirstNode (&FormSet->Forms); !IsNull (&FormSet->Forms, FormLink);
         FormLink             = GetNextNode (&FormSet->Forms, FormLink)) {
      BROWSER_FORM *Form = BASE_CR (FormLink, BROWSER_FORM, Link);
      for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
           Link             = GetNextNode (&Form->Statements, Link)) {
        BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
        if (Statement->Storage != Fresh[Index]) {
          continue;
        }
        for (LIST_ENTRY *Item = GetFirstNode (&Statement->Defaults); !IsNull (&Statement->Defaults, Item);
             Item             = GetNextNode (&Statement->Defaults, Item)) {
          BROWSER_DEFAULT *Default = BASE_CR (Item, BROWSER_DEFAULT, Link);
          if (Default->DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD) {
            BROWSER_VALUE Value = { Statement->ValueType, Default->Value, NULL, 0 };
            BrowserSetValue (Level, Statement, &Value);
          }
        }
      }
    }
  }
  for (UINTN Index = 0; Index < FreshCount; Index++) {
    CopyMem (Fresh[Index]->Original, Fresh[Index]->Edit, Fresh[Index]->Size);
  }
  return EFI_SUCCESS;
}

VOID
BrowserFreeStorages (BROWSER_LEVEL *Level)
{
  while (!IsListEmpty (&Level->Storages)) {
    BROWSER_STORAGE *Storage = BASE_CR (GetFirstNode (&Level->Storages), BROWSER_STORAGE, Link);
    RemoveEntryList (&Storage->Link);
    FreePool (Storage->Edit);
    FreePool (Storage->Original);
    FreePool (Storage->ConfigHdr);
    FreePool (Storage);
  }
  while (!IsListEmpty (&Level->LooseValues)) {
    BROWSER_LOOSE_VALUE *Loose = BASE_CR (GetFirstNode (&Level->LooseValues), BROWSER_LOOSE_VALUE, Link);
    RemoveEntryList (&Loose->Link);
    BrowserFreeValue (&Loose->Value);
    BrowserFreeValue (&Loose->Original);
    FreePool (Loose);
  }
}

VOID
BrowserFreeValue (BROWSER_VALUE *Value)
{
  if (Value->Buffer != NULL) {
    FreePool (Value->Buffer);
    Value->Buffer = NULL;
  }
  Value->BufferLen = 0;
}

EFI_STATUS
BrowserGetValue (BROWSER_LEVEL *Level, BROWSER_STATEMENT *Statement, BROWSER_VALUE *Value)
{
  ZeroMem (Value, sizeof (*Value));
  Value->Type = Statement->ValueType;
  if (Statement->Storage != NULL) {
    const UINT8 *Bytes = Statement->Storage->Edit + Statement->VarOffset;
    if (Statement->ValueType == EFI_IFR_TYPE_STRING || Statement->ValueType == EFI_IFR_TYPE_BUFFER) {
      Value->Buffer    = (UINT8 *)AllocateCopyPool (Statement->StorageWidth, Bytes);
      Value->BufferLen = Statement->StorageWidth;
      if (Value->Buffer == NULL) {
        return EFI_OUT_OF_RESOURCES;
      }
      if (Statement->ValueType == EFI_IFR_TYPE_STRING) {
        // The string id stays with the question across calls (kept in its loose record).
        BROWSER_LOOSE_VALUE *Loose = LooseValue (Level, Statement, FALSE);
        Value->Value.string        = Loose != NULL ? Loose->Value.Value.string : 0;
      }
      return EFI_SUCCESS;
    }
    CopyMem (&Value->Value, Bytes, Statement->StorageWidth);
    return EFI_SUCCESS;
  }
  BROWSER_LOOSE_VALUE *Loose = LooseValue (Level, Statement, FALSE);
  if (Loose == NULL) {
    if (Statement->ValueType == EFI_IFR_TYPE_STRING || Statement->ValueType == EFI_IFR_TYPE_BUFFER) {
      UINT16 Width     = Statement->StorageWidth;
      Value->Buffer    = Width == 0 ? NULL : (UINT8 *)AllocateZeroPool (Width);
      Value->BufferLen = Value->Buffer == NULL ? 0 : Width;
    }
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = CopyValue (Value, &Loose->Value);
  if (!EFI_ERROR (Status) && (Statement->ValueType == EFI_IFR_TYPE_STRING) && Value->Buffer == NULL &&
      Statement->StorageWidth != 0) {
    Value->Buffer    = (UINT8 *)AllocateZeroPool (Statement->StorageWidth);
    Value->BufferLen = Value->Buffer == NULL ? 0 : Statement->StorageWidth;
  }
  return Status;
}

EFI_STATUS
BrowserSetValue (BROWSER_LEVEL *Level, BROWSER_STATEMENT *Statement, const BROWSER_VALUE *Value)
{
  BOOLEAN Buffered = Statement->ValueType == EFI_IFR_TYPE_STRING || Statement->ValueType == EFI_IFR_TYPE_BUFFER;
  if (Statement->Storage != NULL) {
    UINT8 *Bytes = Statement->Storage->Edit + Statement->VarOffset;
    if (Buffered) {
      UINTN Count = Value->Buffer == NULL ? 0 : Value->BufferLen;
      if (Count > Statement->StorageWidth) {
        Count = Statement->StorageWidth;
      }
      ZeroMem (Bytes, Statement->StorageWidth);
      if (Count != 0) {
        CopyMem (Bytes, Value->Buffer, Count);
      }
      if (Statement->ValueType == EFI_IFR_TYPE_STRING) {
        BROWSER_LOOSE_VALUE *Loose = LooseValue (Level, Statement, TRUE);
        if (Loose != NULL && Value->Value.string != 0) {
          Loose->Value.Value.string = Value->Value.string;
        }
      }
    } else {
      CopyMem (Bytes, &Value->Value, Statement->StorageWidth);
    }
    if ((Statement->QuestionFlags & EFI_IFR_FLAG_RESET_REQUIRED) != 0) {
      Statement->Storage->ResetRequiredChanged = TRUE;
    }
    if ((Statement->QuestionFlags & EFI_IFR_FLAG_RECONNECT_REQUIRED) != 0) {
      Statement->Storage->ReconnectRequiredChanged = TRUE;
    }
    return EFI_SUCCESS;
  }
  if (!Statement->IsQuestion) {
    return EFI_SUCCESS;
  }
  BROWSER_LOOSE_VALUE *Loose = LooseValue (Level, Statement, TRUE);
  if (Loose == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  BROWSER_VALUE Copy = {};
  EFI_STATUS    Status = CopyValue (&Copy, Value);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  Copy.Type = Statement->ValueType;
  BrowserFreeValue (&Loose->Value);
  Loose->Value = Copy;
  return EFI_SUCCESS;
}

BOOLEAN
BrowserValuesEqual (const BROWSER_VALUE *First, const BROWSER_VALUE *Second)
{
  if (First->Buffer != NULL || Second->Buffer != NULL) {
    return First->BufferLen == Second->BufferLen && First->Buffer != NULL && Second->Buffer != NULL &&
           CompareMem (First->Buffer, Second->Buffer, First->BufferLen) == 0;
  }
  return CompareMem (&First->Value, &Second->Value, sizeof (First->Value)) == 0;
}

VOID
BrowserLoadDefaults (BROWSER_LEVEL *Level, BROWSER_FORM *Only, UINT16 DefaultId)
{
  BROWSER_FORMSET *FormSet = Level->FormSet;
  for (LIST_ENTRY *FormLink = GetFirstNode (&FormSet->Forms); !IsNull (&FormSet->Forms, FormLink);
       FormLink             = GetNextNode (&FormSet->Forms, FormLink)) {
    BROWSER_FORM *Form = BASE_CR (FormLink, BROWSER_FORM, Link);
    if (Only != NULL && Form != Only) {
      continue;
    }
    for (LIST_ENTRY *Link = GetFirstNode (&Form->Statements); !IsNull (&Form->Statements, Link);
         Link             = GetNextNode (&Form->Statements, Link)) {
      BROWSER_STATEMENT *Statement = BASE_CR (Link, BROWSER_STATEMENT, Link);
      for (LIST_ENTRY *Item = GetFirstNode (&Statement->Defaults); !IsNull (&Statement->Defaults, Item);
           Item             = GetNextNode (&Statement->Defaults, Item)) {
        BROWSER_DEFAULT *Default = BASE_CR (Item, BROWSER_DEFAULT, Link);
        if (Default->DefaultId == DefaultId) {
          BROWSER_VALUE Value = { Statement->ValueType, Default->Value, NULL, 0 };
          BrowserSetValue (Level, Statement, &Value);
          break;
        }
      }
    }
  }
}

BOOLEAN
BrowserLevelChanged (BROWSER_LEVEL *Level, BROWSER_FORM *Form)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Level->Storages); !IsNull (&Level->Storages, Link);
       Link             = GetNextNode (&Level->Storages, Link)) {
    BROWSER_STORAGE *Storage = BASE_CR (Link, BROWSER_STORAGE, Link);
    if ((Form == NULL || StatementInForm (Form, Storage)) && CompareMem (Storage->Edit, Storage->Original, Storage->Size) != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN
BrowserReconnectChanged (BROWSER_LEVEL *Level)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Level->Storages); !IsNull (&Level->Storages, Link);
       Link             = GetNextNode (&Level->Storages, Link)) {
    BROWSER_STORAGE *Storage = BASE_CR (Link, BROWSER_STORAGE, Link);
    if (Storage->ReconnectRequiredChanged && CompareMem (Storage->Edit, Storage->Original, Storage->Size) != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

EFI_STATUS
BrowserSubmit (BROWSER_LEVEL *Level, BROWSER_FORM *Form)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Level->Storages); !IsNull (&Level->Storages, Link);
       Link             = GetNextNode (&Level->Storages, Link)) {
    BROWSER_STORAGE *Storage = BASE_CR (Link, BROWSER_STORAGE, Link);
    if ((Form != NULL && !StatementInForm (Form, Storage)) || CompareMem (Storage->Edit, Storage->Original, Storage->Size) == 0) {
      continue;
    }
    if (Level->ConfigAccess == NULL || Storage->ConfigHdr == NULL || gHiiConfigRouting == NULL) {
      return EFI_UNSUPPORTED;
    }
    CHAR16 *Request = BlockRequest (Storage->ConfigHdr, Storage->Size);
    if (Request == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STRING Config   = NULL;
    EFI_STRING Progress = NULL;
    EFI_STATUS Status   = gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request, Storage->Edit, Storage->Size,
                                                            &Config, &Progress);
    FreePool (Request);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    Status = Level->ConfigAccess->RouteConfig (Level->ConfigAccess, Config, &Progress);
    FreePool (Config);
    if (EFI_ERROR (Status)) {
      return Status;
    }
    CopyMem (Storage->Original, Storage->Edit, Storage->Size);
    if (Storage->ResetRequiredChanged) {
      gBrowserResetRequired         = TRUE;
      Storage->ResetRequiredChanged = FALSE;
    }
    if (Storage->ReconnectRequiredChanged) {
      Level->ReconnectPending           = TRUE;
      Storage->ReconnectRequiredChanged = FALSE;
    }
  }
  return EFI_SUCCESS;
}

VOID
BrowserDiscard (BROWSER_LEVEL *Level, BROWSER_FORM *Form)
{
  for (LIST_ENTRY *Link = GetFirstNode (&Level->Storages); !IsNull (&Level->Storages, Link);
       Link             = GetNextNode (&Level->Storages, Link)) {
    BROWSER_STORAGE *Storage = BASE_CR (Link, BROWSER_STORAGE, Link);
    if (Form == NULL || StatementInForm (Form, Storage)) {
      CopyMem (Storage->Edit, Storage->Original, Storage->Size);
      Storage->ResetRequiredChanged     = FALSE;
      Storage->ReconnectRequiredChanged = FALSE;
    }
  }
}

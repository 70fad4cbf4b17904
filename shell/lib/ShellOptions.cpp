// Command-line options: the parser over a command's option table and the queries of its result.
#include <shell/lib/ShellLib.h>

#include <support/DebugLib.h>
#include <support/SortLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

constexpr UINTN kOptionPosition = ~(UINTN)0;
constexpr UINTN kUnboundedValues = ~(UINTN)0;

BOOLEAN
EqualNoCase (const CHAR16 *First, const CHAR16 *Second)
{
  return CompareStringsNoCase (&First, &Second) == 0;
}

// TRUE when Argument begins with Text: exactly, else ignoring case over StrLen (Text) characters.
BOOLEAN
BeginsWith (const CHAR16 *Argument, const CHAR16 *Text)
{
  UINTN Length = StrLen (Text);
  if (StrnCmp (Argument, Text, Length) == 0) {
    return TRUE;
  }
  if (StrnLenS (Argument, Length + 1) < Length) {
    return FALSE;
  }
  CHAR16 *Head = (CHAR16 *)AllocateZeroPool ((Length + 1) * sizeof (CHAR16));
  if (Head == NULL) {
    return FALSE;
  }
  CopyMem (Head, Argument, Length * sizeof (CHAR16));
  BOOLEAN Same = EqualNoCase (Head, Text);
  FreePool (Head);
  return Same;
}

// The kind of Argument when the table (or the built-in "-?" and "-b") knows it.
BOOLEAN
FindOption (const ShellOptionItem *CheckList, const CHAR16 *Argument, ShellOptionType *Type)
{
  if (StrCmp (Argument, u"-?") == 0 || StrCmp (Argument, u"-b") == 0) {
    *Type = ShellOptionFlag;
    return TRUE;
  }
  for (const ShellOptionItem *Row = CheckList; Row->Name != NULL; Row++) {
    BOOLEAN Match = Row->Type == ShellOptionPrefixed ? BeginsWith (Argument, Row->Name)
                                                     : EqualNoCase (Argument, Row->Name);
    if (Match) {
      *Type = Row->Type;
      return TRUE;
    }
  }
  return FALSE;
}

CHAR16 *
CopyString (const CHAR16 *String)
{
  return (CHAR16 *)AllocateCopyPool (StrSize (String), String);
}

VOID
FreeNode (ShellOptionNode *Node)
{
  if (Node != NULL) {
    FreePool (Node->Name);
    FreePool (Node->Value);
    FreePool (Node);
  }
}

ShellOptionNode *
NewNode (const CHAR16 *Name, ShellOptionType Type, const CHAR16 *Value, UINTN Position)
{
  ShellOptionNode *Node = (ShellOptionNode *)AllocateZeroPool (sizeof (ShellOptionNode));
  if (Node == NULL) {
    return NULL;
  }
  Node->Type     = Type;
  Node->Position = Position;
  if ((Name != NULL && (Node->Name = CopyString (Name)) == NULL) ||
      (Value != NULL && (Node->Value = CopyString (Value)) == NULL)) {
    FreeNode (Node);
    return NULL;
  }
  return Node;
}

// Appends Argument to the node's value, joined by one blank.
BOOLEAN
AppendValue (ShellOptionNode *Node, const CHAR16 *Argument)
{
  if (Node->Value == NULL) {
    Node->Value = CopyString (Argument);
    return Node->Value != NULL;
  }
  UINTN   OldSize = StrSize (Node->Value);
  UINTN   NewSize = OldSize + StrSize (Argument);   // the blank takes the old terminator's place
  CHAR16 *Value   = (CHAR16 *)ReallocatePool (OldSize, NewSize, Node->Value);
  if (Value == NULL) {
    return FALSE;
  }
  UINTN Length = OldSize / sizeof (CHAR16) - 1;
  Value[Length] = u' ';
  CopyMem (Value + Length + 1, Argument, StrSize (Argument));
  Node->Value = Value;
  return TRUE;
}

// The nodes with a name that answer Key, newest first.
const ShellOptionNode *
FindNamedNode (const ShellOptionPackage *Package, const CHAR16 *Key)
{
  if (Package == NULL || Key == NULL) {
    return NULL;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&Package->Head); !IsNull (&Package->Head, Link);
       Link = GetNextNode (&Package->Head, Link)) {
    const ShellOptionNode *Node = (const ShellOptionNode *)Link;
    if (Node->Name == NULL) {
      continue;
    }
    BOOLEAN Match = Node->Type == ShellOptionPrefixed ? BeginsWith (Node->Name, Key) : EqualNoCase (Node->Name, Key);
    if (Match) {
      return Node;
    }
  }
  return NULL;
}

}  // namespace

static_assert (__builtin_offsetof (ShellOptionNode, Link) == 0);

BOOLEAN
ShellLibIsOptionText (const CHAR16 *Argument, BOOLEAN AlwaysAllowNumbers, BOOLEAN TimeNumbers)
{
  if (Argument == NULL) {
    return FALSE;
  }
  if ((Argument[0] == u'-' || Argument[0] == u'+') && AlwaysAllowNumbers &&
      ShellLibIsHexOrDecimalNumber (Argument + 1, FALSE, FALSE, TimeNumbers)) {
    return FALSE;
  }
  return Argument[0] == u'/' || Argument[0] == u'-' || Argument[0] == u'+';
}

EFI_STATUS
ShellLibParseArgs (const ShellOptionItem *CheckList, ShellOptionPackage **CheckPackage, CHAR16 **ProblemParam,
                   CHAR16 *const *Argv, UINTN Argc, BOOLEAN AlwaysAllowNumbers)
{
  ASSERT_RETURN (CheckList != NULL && CheckPackage != NULL, EFI_INVALID_PARAMETER);
  *CheckPackage = NULL;
  ShellOptionPackage *Package = (ShellOptionPackage *)AllocateZeroPool (sizeof (ShellOptionPackage));
  if (Package == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  InitializeListHead (&Package->Head);

  ShellOptionNode *Pending   = NULL;
  UINTN            Remaining = 0;
  UINTN            Counter   = 0;
  auto Fail = [&] (EFI_STATUS Status) {
    FreeNode (Pending);
    ShellLibFreeOptionPackage (Package);
    return Status;
  };

  for (UINTN Index = 0; Index < Argc; Index++) {
    const CHAR16 *Argument = Argv[Index];
    if (Argument == NULL) {
      continue;
    }
    ShellOptionType Type;
    if (FindOption (CheckList, Argument, &Type)) {
      if (Pending != NULL) {
        InsertHeadList (&Package->Head, &Pending->Link);
        Pending = NULL;
      }
      ShellOptionNode *Node = NewNode (Argument, Type, NULL, kOptionPosition);
      if (Node == NULL) {
        return Fail (EFI_OUT_OF_RESOURCES);
      }
      switch (Type) {
      case ShellOptionValue:
      case ShellOptionTimeValue: Remaining = 1; break;
      case ShellOptionTwoValues: Remaining = 2; break;
      case ShellOptionMultiValue: Remaining = kUnboundedValues; break;
      default: Remaining = 0; break;
      }
      if (Remaining == 0) {
        InsertHeadList (&Package->Head, &Node->Link);
      } else {
        Pending = Node;
      }
    } else if (Pending != NULL &&
               !ShellLibIsOptionText (Argument, AlwaysAllowNumbers, Pending->Type == ShellOptionTimeValue)) {
      if (!AppendValue (Pending, Argument)) {
        return Fail (EFI_OUT_OF_RESOURCES);
      }
      if (Remaining != kUnboundedValues && --Remaining == 0) {
        InsertHeadList (&Package->Head, &Pending->Link);
        Pending = NULL;
      }
    } else if (!ShellLibIsOptionText (Argument, AlwaysAllowNumbers, FALSE)) {
      // "^-x" is the escaped form of an argument that would look like an option.
      if (Argument[0] == u'^' && (Argument[1] == u'-' || Argument[1] == u'+' || Argument[1] == u'/')) {
        Argument++;
      }
      ShellOptionNode *Node = NewNode (NULL, ShellOptionPositional, Argument, Counter);
      if (Node == NULL) {
        return Fail (EFI_OUT_OF_RESOURCES);
      }
      Counter++;
      InsertHeadList (&Package->Head, &Node->Link);
    } else {
      if (ProblemParam != NULL) {
        *ProblemParam = CopyString (Argument);
      }
      return Fail (EFI_VOLUME_CORRUPTED);
    }
  }
  if (Pending != NULL) {
    InsertHeadList (&Package->Head, &Pending->Link);
  }

  if (ShellLibGetOptionFlag (Package, u"-b") && gEfiShellProtocol != NULL) {
    gEfiShellProtocol->EnablePageBreak ();
  }
  *CheckPackage = Package;
  return EFI_SUCCESS;
}

EFI_STATUS
ShellLibParseCommandLine (const ShellOptionItem *CheckList, ShellOptionPackage **CheckPackage, CHAR16 **ProblemParam,
                          BOOLEAN AlwaysAllowNumbers)
{
  ASSERT_RETURN (CheckList != NULL && CheckPackage != NULL, EFI_INVALID_PARAMETER);
  *CheckPackage = NULL;
  CHAR16 **Argv = NULL;
  UINTN    Argc = 0;
  if (gEfiShellParametersProtocol != NULL) {
    Argv = gEfiShellParametersProtocol->Argv;
    Argc = gEfiShellParametersProtocol->Argc;
  } else {
    ASSERT_RETURN (mEfiShellInterface != NULL, EFI_UNSUPPORTED);
    Argv = mEfiShellInterface->Argv;
    Argc = mEfiShellInterface->Argc;
  }
  if (Argc == 0 || Argv == NULL) {
    return EFI_SUCCESS;
  }
  return ShellLibParseArgs (CheckList, CheckPackage, ProblemParam, Argv, Argc, AlwaysAllowNumbers);
}

BOOLEAN
ShellLibGetOptionFlag (const ShellOptionPackage *Package, const CHAR16 *Key)
{
  return FindNamedNode (Package, Key) != NULL;
}

const CHAR16 *
ShellLibGetOptionValue (const ShellOptionPackage *Package, const CHAR16 *Key)
{
  const ShellOptionNode *Node = FindNamedNode (Package, Key);
  if (Node == NULL) {
    return NULL;
  }
  if (Node->Type == ShellOptionPrefixed) {
    return Node->Name + StrLen (Key);
  }
  return Node->Value;
}

const CHAR16 *
ShellLibGetPositional (const ShellOptionPackage *Package, UINTN Position)
{
  if (Package == NULL) {
    return NULL;
  }
  for (LIST_ENTRY *Link = GetFirstNode (&Package->Head); !IsNull (&Package->Head, Link);
       Link = GetNextNode (&Package->Head, Link)) {
    const ShellOptionNode *Node = (const ShellOptionNode *)Link;
    if (Node->Type == ShellOptionPositional && Node->Name == NULL && Node->Position == Position) {
      return Node->Value;
    }
  }
  return NULL;
}

UINTN
ShellLibGetPositionalCount (const ShellOptionPackage *Package)
{
  if (Package == NULL) {
    return 0;
  }
  UINTN Count = 0;
  for (LIST_ENTRY *Link = GetFirstNode (&Package->Head); !IsNull (&Package->Head, Link);
       Link = GetNextNode (&Package->Head, Link)) {
    const ShellOptionNode *Node = (const ShellOptionNode *)Link;
    if (Node->Type == ShellOptionPositional && Node->Name == NULL) {
      Count++;
    }
  }
  return Count;
}

EFI_STATUS
ShellLibFreeOptionPackage (ShellOptionPackage *Package)
{
  if (Package == NULL) {
    return EFI_SUCCESS;
  }
  while (!IsListEmpty (&Package->Head)) {
    LIST_ENTRY *Link = GetFirstNode (&Package->Head);
    RemoveEntryList (Link);
    FreeNode ((ShellOptionNode *)Link);
  }
  FreePool (Package);
  return EFI_SUCCESS;
}

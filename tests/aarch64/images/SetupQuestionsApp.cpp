// A form set with every question kind, shown through the firmware's setup browser and the
// display engine on the console: the test of the two together, scripted or by hand. When the
// browser returns, the stored bytes are printed as "stored NAME VALUE" lines, and "limits ok" or
// "limits broken: NAME" says whether every value lies within its question's limits. With
// "-repeat" the form set is shown again and again until the keys end.
#include "TestSupport.h"

#include "SetupQuestionsAppStrings.h"

#include <Protocol/DevicePath.h>
#include <Protocol/FormBrowser2.h>
#include <Protocol/HiiConfigAccess.h>
#include <hii/HiiConfigLib.h>
#include <hii/HiiLib.h>
#include <hii/HiiOpCodeLib.h>

#include <support/DebugLib.h>
#include <support/UefiLib.h>
#include <support/base/MemoryAllocationLib.h>

// Encodes a form set as IFR bytes, registers it together with a configuration access protocol, and
// lets the browser edit one global block, mStorage. Extract and Route convert between that block
// and configuration strings, and Callback answers the password question's checks. After each
// SendForm, PrintStored prints the block and BrokenLimit tests it against limits written out
// separately from the forms. The layout of QUESTIONS, the offsets and limits in BuildForms and the
// tests in BrokenLimit therefore have to change together.
const CHAR8 *const gEfiCallerBaseName = "SetupQuestionsApp";

namespace {

// Written into the form set opcode and passed to SendForm, which picks the form set by it.
EFI_GUID mFormSetGuid = { 0x7A31C5E2, 0x1B64, 0x4D8F, { 0x93, 0x2E, 0x5C, 0x70, 0xA1, 0x4B, 0xE6, 0x08 } };
EFI_GUID mVarGuid     = { 0x7A31C5E2, 0x1B64, 0x4D8F, { 0x93, 0x2E, 0x5C, 0x70, 0xA1, 0x4B, 0xE6, 0x09 } };
EFI_GUID mListGuid    = { 0x7A31C5E2, 0x1B64, 0x4D8F, { 0x93, 0x2E, 0x5C, 0x70, 0xA1, 0x4B, 0xE6, 0x0A } };

// The storage, one field per question.
#pragma pack(push, 1)
struct QUESTIONS {
  UINT8         Checkbox;      // 0
  UINT8         Unsigned;      // 1: 0..200
  INT16         Signed;        // 2: -100..100
  UINT32        Hex;           // 4: 0x10..0xFFFF
  INT8          Negative;      // 8: -10..0
  UINT8         OneOf;         // 9: 10..14
  // A zero entry means an unused place, so fewer than four values may be stored.
  UINT8         Order[4];      // 10: a permutation of 10..13
  EFI_HII_DATE  Date;          // 14
  EFI_HII_TIME  Time;          // 18
  // Time ends at 18 + 3 = 21; this byte moves Name to an even offset, as its 16-bit characters
  // need.
  UINT8         Pad;           // 21
  // Ten characters fill the field and leave no terminator, so readers must bound their length; the
  // same holds for eight in Password.
  CHAR16        Name[10];      // 22: 2..10 characters
  CHAR16        Password[8];   // 42
};
#pragma pack(pop)
// 42 + 8 * 2 = 58. A changed layout stops the build here, before the literal offsets in BuildForms
// point at the wrong fields.
static_assert (sizeof (QUESTIONS) == 58);

// The start values lie within the limits: 2020 is a leap year, so February 29 exists, and the
// order list uses two of its four places.
QUESTIONS mStorage = { 0, 100, 0, 0x20, -5, 12, { 11, 10, 0, 0 }, { 2020, 2, 29 }, { 12, 30, 0 }, 0, {}, {} };

// Counting starts at 1 because IFR reserves question id 0 as invalid.
enum : UINT16 {
  QID_CHECKBOX = 1, QID_UNSIGNED, QID_SIGNED, QID_HEX, QID_NEGATIVE, QID_ONE_OF, QID_ORDER, QID_DATE, QID_TIME,
  QID_NAME, QID_PASSWORD, QID_ACTION, QID_GOTO,
};

// Leaves two bytes in front of Body for the opcode header. An IFR length has 7 bits, hence 0x7F
// bytes at most and no more than 125 in Body. Scope 1 opens a scope that a later HiiAddEndOpCode
// must close.
VOID
Op (HiiOpCodeBuffer *Buffer, UINT8 OpCode, const UINT8 *Body, UINTN Size, UINT8 Scope = 0)
{
  UINT8 Template[0x7F] = {};
  CopyMem (Template + 2, Body, Size);
  HiiAppendOpCode (Buffer, Template, OpCode, 2 + Size, 0, Scope);
}

// A question: prompt, help, id, varstore 1, offset, flags, then Rest.
VOID
Question (HiiOpCodeBuffer *Buffer, UINT8 OpCode, UINT16 Prompt, UINT16 Help, UINT16 Id, UINT16 Offset, UINT8 Flags,
          const UINT8 *Rest, UINTN RestSize, UINT8 Scope = 0)
{
  // IFR numbers are stored low byte first: offset 0xFFFF becomes FF FF, and 42 becomes 2A 00.
  // These 11 bytes are common to the questions built here; Rest holds what is special to the kind
  // and must fit in the other 101.
  UINT8 Body[0x70] = { (UINT8)Prompt, (UINT8)(Prompt >> 8), (UINT8)Help, (UINT8)(Help >> 8), (UINT8)Id,
                       (UINT8)(Id >> 8), 1, 0, (UINT8)Offset, (UINT8)(Offset >> 8), Flags };
  CopyMem (Body + 11, Rest, RestSize);
  Op (Buffer, OpCode, Body, 11 + RestSize, Scope);
}

VOID
Option (HiiOpCodeBuffer *Buffer, UINT16 Text, UINT8 Value)
{
  // The value is a single byte, matching the one-byte fields OneOf and Order that the options are
  // stored in.
  UINT8 Body[] = { (UINT8)Text, (UINT8)(Text >> 8), 0, EFI_IFR_TYPE_NUM_SIZE_8, Value };
  Op (Buffer, EFI_IFR_ONE_OF_OPTION_OP, Body, sizeof (Body));
}

// The password question's flags: a callback question, unless "-nocallback" (U-Boot: removing a
// package list that the browser added strings to through U-Boot's HII aborts there).
UINT8 PasswordFlags = EFI_IFR_FLAG_CALLBACK;

// Returns the package in the form of a compiled forms array, in pool that the caller frees, or
// NULL if that allocation fails.
UINT8 *
BuildForms ()
{
  HiiOpCodeBuffer *Ifr = HiiNewOpCodeBuffer ();
  UINT8 FormSet[21]    = {};
  CopyMem (FormSet, &mFormSetGuid, 16);
  // Only the low byte of the string id is stored, here and in the other hand-written bodies, so
  // those ids must stay below 256.
  FormSet[16] = (UINT8)STR_TITLE;
  Op (Ifr, EFI_IFR_FORM_SET_OP, FormSet, 21, 1);
  UINT8 VarStore[25] = {};
  CopyMem (VarStore, &mVarGuid, 16);
  VarStore[16] = 1;
  // The store's size is a 16-bit number; 58 fits in its low byte and the high one stays zero.
  VarStore[18] = sizeof (mStorage);
  CopyMem (VarStore + 20, "Data", 5);
  Op (Ifr, EFI_IFR_VARSTORE_OP, VarStore, 25);

  UINT8 Form1[] = { 1, 0, (UINT8)STR_TITLE, 0 };
  Op (Ifr, EFI_IFR_FORM_OP, Form1, sizeof (Form1), 1);
  UINT8 Subtitle[] = { (UINT8)STR_SUBTITLE, 0, 0, 0, 0 };
  Op (Ifr, EFI_IFR_SUBTITLE_OP, Subtitle, sizeof (Subtitle));
  UINT8 Text[] = { (UINT8)STR_TEXT, 0, 0, 0, (UINT8)STR_TEXT_VALUE, 0 };
  Op (Ifr, EFI_IFR_TEXT_OP, Text, sizeof (Text));
  UINT8 Checkbox[] = { 0 };
  Question (Ifr, EFI_IFR_CHECKBOX_OP, STR_CHECKBOX, STR_CHECKBOX_HELP, QID_CHECKBOX, 0, 0, Checkbox, 1);
  // After the flags come minimum, maximum and step, each as wide as the size flag says: 0 to 200
  // in steps of 5.
  UINT8 Unsigned[] = { EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, 0, 200, 5 };
  Question (Ifr, EFI_IFR_NUMERIC_OP, STR_UNSIGNED, STR_NUMERIC_HELP, QID_UNSIGNED, 1, 0, Unsigned, sizeof (Unsigned));
  // The minimum 9C FF is 0xFF9C, which is -100 as a signed 16-bit number; the maximum is 100 and
  // the step 7.
  UINT8 Signed[] = { EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_INT_DEC, 0x9C, 0xFF, 100, 0, 7, 0 };
  Question (Ifr, EFI_IFR_NUMERIC_OP, STR_SIGNED, STR_NUMERIC_HELP, QID_SIGNED, 2, 0, Signed, sizeof (Signed));
  UINT8 Hex[] = { EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX, 0x10, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x10, 0, 0, 0 };
  Question (Ifr, EFI_IFR_NUMERIC_OP, STR_HEX, STR_NUMERIC_HELP, QID_HEX, 4, 0, Hex, sizeof (Hex));
  // 0xF6 is -10 in a signed byte; the maximum is 0 and the step 1.
  UINT8 Negative[] = { EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC, 0xF6, 0, 1 };
  Question (Ifr, EFI_IFR_NUMERIC_OP, STR_NEGATIVE, STR_NUMERIC_HELP, QID_NEGATIVE, 8, 0, Negative, sizeof (Negative));
  // Minimum, maximum and step stay zero, since the choices come from the options inside the
  // question's scope.
  UINT8 OneOf[] = { EFI_IFR_NUMERIC_SIZE_1, 0, 0, 0 };
  Question (Ifr, EFI_IFR_ONE_OF_OP, STR_ONE_OF, 0, QID_ONE_OF, 9, 0, OneOf, sizeof (OneOf), 1);
  Option (Ifr, STR_OPTION_A, 10);
  Option (Ifr, STR_OPTION_B, 11);
  Option (Ifr, STR_OPTION_C, 12);
  Option (Ifr, STR_OPTION_D, 13);
  Option (Ifr, STR_OPTION_E, 14);
  HiiAddEndOpCode (Ifr);
  // Four places at most, the length of the Order field.
  UINT8 Ordered[] = { 4, 0 };
  Question (Ifr, EFI_IFR_ORDERED_LIST_OP, STR_ORDERED, 0, QID_ORDER, 10, 0, Ordered, sizeof (Ordered), 1);
  Option (Ifr, STR_OPTION_A, 10);
  Option (Ifr, STR_OPTION_B, 11);
  Option (Ifr, STR_OPTION_C, 12);
  Option (Ifr, STR_OPTION_D, 13);
  HiiAddEndOpCode (Ifr);
  UINT8 DateFlags[] = { 0 };
  Question (Ifr, EFI_IFR_DATE_OP, STR_DATE, 0, QID_DATE, 14, 0, DateFlags, 1);
  Question (Ifr, EFI_IFR_TIME_OP, STR_TIME, 0, QID_TIME, 18, 0, DateFlags, 1);
  // Minimum and maximum count characters, and 10 is the whole Name field; the password's pair
  // below takes 16 bits each.
  UINT8 Name[] = { 2, 10, 0 };
  Question (Ifr, EFI_IFR_STRING_OP, STR_STRING, 0, QID_NAME, 22, 0, Name, sizeof (Name));
  UINT8 Password[] = { 0, 0, 8, 0 };
  Question (Ifr, EFI_IFR_PASSWORD_OP, STR_PASSWORD, 0, QID_PASSWORD, 42, PasswordFlags, Password, sizeof (Password));
  UINT8 Action[] = { 0, 0 };
  // Offset 0xFFFF lies outside the 58-byte store, so the action names no field in it.
  Question (Ifr, EFI_IFR_ACTION_OP, STR_ACTION, 0, QID_ACTION, 0xFFFF, 0, Action, sizeof (Action));
  HiiAddGotoOpCode (Ifr, 2, STR_GOTO, 0, 0, QID_GOTO);
  HiiAddEndOpCode (Ifr);

  UINT8 Form2[] = { 2, 0, (UINT8)STR_SECOND_FORM, 0 };
  Op (Ifr, EFI_IFR_FORM_OP, Form2, sizeof (Form2), 1);
  UINT8 Second[] = { (UINT8)STR_SECOND_TEXT, 0, 0, 0, 0, 0 };
  Op (Ifr, EFI_IFR_TEXT_OP, Second, sizeof (Second));
  // The first end closes the second form, the next the form set. Each opcode written with scope 1
  // needs its own end, or what follows would be nested inside it.
  HiiAddEndOpCode (Ifr);
  HiiAddEndOpCode (Ifr);

  // The package has a 4-byte header, 24 bits of length and the type, and the array puts a 32-bit
  // total before it that counts itself. With 500 bytes of opcodes the package is 504 long and the
  // total 508.
  UINTN  PackageSize = 4 + Ifr->Position;
  UINT8 *Compiled    = (UINT8 *)AllocateZeroPool (4 + PackageSize);
  if (Compiled != NULL) {
    UINT32 Word = (UINT32)(PackageSize + 4);
    CopyMem (Compiled, &Word, 4);
    Compiled[4] = (UINT8)PackageSize;
    Compiled[5] = (UINT8)(PackageSize >> 8);
    Compiled[6] = (UINT8)(PackageSize >> 16);
    Compiled[7] = EFI_HII_PACKAGE_FORMS;
    CopyMem (Compiled + 8, Ifr->Buffer, Ifr->Position);
  }
  HiiFreeOpCodeBuffer (Ifr);
  return Compiled;
}

EFI_STATUS EFIAPI
Extract (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request, EFI_STRING *Progress, EFI_STRING *Results)
{
  if (Request == NULL || Progress == NULL || Results == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Reads the current bytes of mStorage, so the browser sees what the last Route stored.
  return gHiiConfigRouting->BlockToConfig (gHiiConfigRouting, Request, (UINT8 *)&mStorage, sizeof (mStorage), Results,
                                           Progress);
}

EFI_STATUS EFIAPI
Route (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration, EFI_STRING *Progress)
{
  if (Configuration == NULL || Progress == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = sizeof (mStorage);
  // Writes the submitted values into mStorage without testing limits; a value out of range that
  // the browser let through is thus found by BrokenLimit.
  return gHiiConfigRouting->ConfigToBlock (gHiiConfigRouting, Configuration, (UINT8 *)&mStorage, &Size, Progress);
}

// Must be set before SendForm, because Callback fetches the typed strings from this package list.
EFI_HII_HANDLE mHandle;

// The password question's checks: none is set while the stored password is empty; the old one
// must match before a new one is taken.
EFI_STATUS EFIAPI
Callback (const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId, UINT8 Type,
          EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *ActionRequest)
{
  if (QuestionId != QID_PASSWORD || Action != EFI_BROWSER_ACTION_CHANGING || Value == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (Value->string == 0) {
    return EFI_SUCCESS;   // the procedure was cancelled
  }
  CHAR16 *Typed = HiiFetchString (mHandle, Value->string);
  if (Typed == NULL) {
    return EFI_NOT_READY;
  }
  BOOLEAN Set    = mStorage.Password[0] != 0;
  EFI_STATUS Status = EFI_SUCCESS;
  // An empty string asks whether a password is stored: already started means yes, success means
  // none is.
  if (Typed[0] == 0) {
    Status = Set ? EFI_ALREADY_STARTED : EFI_SUCCESS;
  } else if (Set) {
    // The stored password may fill all 8 places without a terminator, so its length is bounded and
    // the lengths are compared first: "abc" against a stored "abcd" fails without looking at the
    // characters. Length * 2 turns characters into bytes.
    UINTN Length = StrnLenS (mStorage.Password, 8);
    Status = StrLen (Typed) == Length && CompareMem (Typed, mStorage.Password, Length * 2) == 0 ? EFI_SUCCESS
                                                                                                 : EFI_NOT_READY;
  }
  // Cleared before it is freed, so that the typed password does not stay readable in pool memory.
  ZeroMem (Typed, StrSize (Typed));
  FreePool (Typed);
  return Status;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL mAccess = { Extract, Route, Callback };

// A vendor node and the end node; node lengths are two bytes, low byte first, and both fit in the
// first.
struct {
  VENDOR_DEVICE_PATH       Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
} mDevicePath = {
  { { HARDWARE_DEVICE_PATH, HW_VENDOR_DP, { sizeof (VENDOR_DEVICE_PATH), 0 } },
    { 0x7A31C5E2, 0x1B64, 0x4D8F, { 0x93, 0x2E, 0x5C, 0x70, 0xA1, 0x4B, 0xE6, 0x0B } } },
  { END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, { END_DEVICE_PATH_LENGTH, 0 } },
};

// Gives 0 for a month outside 1 to 12. A year divisible by 100 is a leap year only if 400 divides
// it too: February has 29 days in 2000 and 28 in 1900.
UINT8
DaysOf (UINT8 Month, UINT16 Year)
{
  static const UINT8 kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
  BOOLEAN Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Month >= 1 && Month <= 12 ? (UINT8)(kDays[Month - 1] + (Month == 2 && Leap ? 1 : 0)) : 0;
}

// The first field outside its limits, or NULL.
const CHAR16 *
BrokenLimit ()
{
  const QUESTIONS &S = mStorage;
  if (S.Checkbox > 1) {
    return u"checkbox";
  }
  if (S.Unsigned > 200) {
    return u"unsigned";
  }
  if (S.Signed < -100 || S.Signed > 100) {
    return u"signed";
  }
  if (S.Hex < 0x10 || S.Hex > 0xFFFF) {
    return u"hex";
  }
  if (S.Negative < -10 || S.Negative > 0) {
    return u"negative";
  }
  if (S.OneOf < 10 || S.OneOf > 14) {
    return u"one-of";
  }
  // One bit per value from 10 to 13. The order 11, 10, 0, 0 sets bit 1, then bit 0, and passes; a
  // second 11 would find bit 1 set and fail. Zeros are skipped and may repeat.
  UINT8 Seen = 0;
  for (UINT8 Entry : S.Order) {
    if (Entry != 0 && (Entry < 10 || Entry > 13 || (Seen & (1 << (Entry - 10))) != 0)) {
      return u"order";
    }
    Seen |= Entry != 0 ? (UINT8)(1 << (Entry - 10)) : 0;
  }
  if (S.Date.Month < 1 || S.Date.Month > 12 || S.Date.Day < 1 || S.Date.Day > DaysOf (S.Date.Month, S.Date.Year) ||
      S.Date.Year < 1) {
    return u"date";
  }
  if (S.Time.Hour > 23 || S.Time.Minute > 59 || S.Time.Second > 59) {
    return u"time";
  }
  // An empty name is accepted as not yet entered, and the count stops at 10, so 1 is the only
  // length that breaks the limits of 2 to 10.
  UINTN Name = StrnLenS (S.Name, 10);
  if (Name == 1) {
    return u"name";
  }
  return NULL;
}

VOID
PrintStored ()
{
  const QUESTIONS &S = mStorage;
  EfiLibPrint (u"stored checkbox %d\r\n", (INT32)S.Checkbox);
  EfiLibPrint (u"stored unsigned %d\r\n", (INT32)S.Unsigned);
  EfiLibPrint (u"stored signed %d\r\n", (INT32)S.Signed);
  EfiLibPrint (u"stored hex %x\r\n", (UINT32)S.Hex);
  EfiLibPrint (u"stored negative %d\r\n", (INT32)S.Negative);
  EfiLibPrint (u"stored one-of %d\r\n", (INT32)S.OneOf);
  EfiLibPrint (u"stored order %d %d %d %d\r\n", (INT32)S.Order[0], (INT32)S.Order[1], (INT32)S.Order[2], (INT32)S.Order[3]);
  EfiLibPrint (u"stored date %04d-%02d-%02d\r\n", (INT32)S.Date.Year, (INT32)S.Date.Month, (INT32)S.Date.Day);
  EfiLibPrint (u"stored time %02d:%02d:%02d\r\n", (INT32)S.Time.Hour, (INT32)S.Time.Minute, (INT32)S.Time.Second);
  // One place more than the field, zeroed, so that a name of ten characters still ends in a
  // terminator when printed.
  CHAR16 Name[11] = {};
  CopyMem (Name, S.Name, sizeof (S.Name));
  EfiLibPrint (u"stored name [%s]\r\n", Name);
  // Only the length is printed, bounded by the field as the terminator may be missing.
  EfiLibPrint (u"stored password %d characters\r\n", (INT32)StrnLenS (S.Password, 8));
  const CHAR16 *Broken = BrokenLimit ();
  if (Broken == NULL) {
    EfiLibPrint (u"limits ok\r\n");
  } else {
    EfiLibPrint (u"limits broken: %s\r\n", Broken);
  }
}

}  // namespace

EFI_STATUS EFIAPI
ImageEntryPoint (EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable)
{
  Pl011UartInitialize ();
  EFI_FORM_BROWSER2_PROTOCOL *Browser = NULL;
  // The routing protocol is checked here because Extract and Route call through it without a test.
  if (EFI_ERROR (HiiLibInitialize ()) || gHiiConfigRouting == NULL ||
      EFI_ERROR (gBS->LocateProtocol (&gEfiFormBrowser2ProtocolGuid, NULL, (VOID **)&Browser))) {
    EfiLibPrint (u"questions: no browser, HII database or configuration routing\r\n");
    return TestImage::Finish (ImageHandle, EFI_NOT_FOUND);
  }
  if (TestImage::HasSwitch (ImageHandle, u"-nocallback")) {
    // Has to come before BuildForms, which writes the flags into the password question.
    PasswordFlags = 0;
  }
  EFI_HANDLE Driver = NULL;
  // The path and the access protocol share one new handle, which is then given to
  // HiiAddPackageList; through it the browser reaches Extract, Route and Callback.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces (&Driver, &gEfiDevicePathProtocolGuid, &mDevicePath,
                                                              &gEfiHiiConfigAccessProtocolGuid, &mAccess, NULL);
  UINT8 *Forms = BuildForms ();
  // A failed installation or build gives the same NULL as a failed registration, so one check
  // covers the three.
  mHandle      = EFI_ERROR (Status) || Forms == NULL ? NULL
                                                      : HiiAddPackageList (&mListGuid, Driver, Forms, SetupQuestionsAppStrings, NULL);
  if (mHandle == NULL) {
    EfiLibPrint (u"questions: the form set was not registered\r\n");
    return TestImage::Finish (ImageHandle, EFI_DEVICE_ERROR);
  }
  // With -repeat the form set is shown again each time the browser returns (for key storms:
  // the run ends when the keys do).
  UINTN Rounds = TestImage::HasSwitch (ImageHandle, u"-repeat") ? 100000 : 1;
  EfiLibPrint (u"questions: keys\r\n");   // a serial console's keys may be typed from here on
  for (UINTN Round = 0; Round < Rounds; Round++) {
    EFI_BROWSER_ACTION_REQUEST Request = 0;
    // One package list is passed, and form id 0 asks for the first form of the set.
    Status = Browser->SendForm (Browser, &mHandle, 1, &mFormSetGuid, 0, NULL, &Request);
    // Resets the colours before clearing, so the results print on a plain screen whatever the
    // browser left behind.
    gST->ConOut->SetAttribute (gST->ConOut, EFI_LIGHTGRAY | EFI_BACKGROUND_BLACK);
    gST->ConOut->ClearScreen (gST->ConOut);
    EfiLibPrint (u"questions: send form %r\r\n", Status);
    PrintStored ();
  }
  // The package list goes first, while the driver handle it was registered with still carries its
  // protocols.
  HiiRemovePackageList (mHandle);
  gBS->UninstallMultipleProtocolInterfaces (Driver, &gEfiDevicePathProtocolGuid, &mDevicePath,
                                            &gEfiHiiConfigAccessProtocolGuid, &mAccess, NULL);
  FreePool (Forms);
  return TestImage::Finish (ImageHandle, EFI_SUCCESS);
}

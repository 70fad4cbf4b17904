// Login text keys: adding pairs to a PDU, parsing a received segment into a key list, the
// operational parameters offered and accepted, and the text conversions the driver shares
// (iSCSI names, LUN text, numbers, prefix lengths).
#include "IScsiImpl.h"

#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

EFI_STATUS
IScsiAddKey (NetBuf *Pdu, const CHAR8 *Key, const CHAR8 *Value)
{
  UINT8 *Header = NetBufGetBytePointer (Pdu, 0, nullptr);
  if (Header == nullptr) {
    return EFI_PROTOCOL_ERROR;
  }
  UINTN KeyLen   = AsciiStrLen (Key);
  UINTN ValueLen = AsciiStrLen (Value);
  UINTN Len      = KeyLen + ValueLen + 2;
  UINT32 Segment = IScsiGet24 (Header + 5);
  if (Len > ISCSI_MAX_MAX_RECV_SEG_LEN - Segment) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR8 *Data = (CHAR8 *)NetBufExtend (Pdu, (UINT32)Len, FALSE);
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem (Data, Key, KeyLen);
  Data[KeyLen] = '=';
  CopyMem (Data + KeyLen + 1, Value, ValueLen);
  Data[Len - 1] = '\0';
  IScsiPut24 (Header + 5, Segment + (UINT32)Len);
  return EFI_SUCCESS;
}

LIST_ENTRY *
IScsiParseKeys (CHAR8 *Data, UINT32 Len)
{
  auto *Head = (LIST_ENTRY *)AllocatePool (sizeof (LIST_ENTRY));
  if (Head == nullptr) {
    return nullptr;
  }
  InitializeListHead (Head);
  while (Len > 0) {
    auto *Pair = (IScsiKeyValuePair *)AllocatePool (sizeof (IScsiKeyValuePair));
    if (Pair == nullptr) {
      IScsiFreeKeys (Head);
      return nullptr;
    }
    Pair->Key = Data;
    while (Len > 0 && *Data != '=') {
      Data++;
      Len--;
    }
    if (Len == 0) {
      FreePool (Pair);
      IScsiFreeKeys (Head);
      return nullptr;
    }
    *Data++ = '\0';
    Len--;
    Pair->Value = Data;
    InsertTailList (Head, &Pair->List);
    // The value must end with its NUL inside the data.
    while (Len > 0 && *Data != '\0') {
      Data++;
      Len--;
    }
    if (Len == 0) {
      IScsiFreeKeys (Head);
      return nullptr;
    }
    Data++;
    Len--;
  }
  return Head;
}

CHAR8 *
IScsiTakeKey (LIST_ENTRY *KeyValueList, const CHAR8 *Key)
{
  for (LIST_ENTRY *Entry = KeyValueList->ForwardLink; Entry != KeyValueList; Entry = Entry->ForwardLink) {
    auto *Pair = BASE_CR (Entry, IScsiKeyValuePair, List);
    if (AsciiStrCmp (Pair->Key, Key) == 0) {
      CHAR8 *Value = Pair->Value;
      RemoveEntryList (Entry);
      FreePool (Pair);
      return Value;
    }
  }
  return nullptr;
}

VOID
IScsiFreeKeys (LIST_ENTRY *KeyValueList)
{
  while (!IsListEmpty (KeyValueList)) {
    LIST_ENTRY *Entry = KeyValueList->ForwardLink;
    RemoveEntryList (Entry);
    FreePool (BASE_CR (Entry, IScsiKeyValuePair, List));
  }
  FreePool (KeyValueList);
}

namespace {

INTN
HexDigit (CHAR8 Char)
{
  if (Char >= '0' && Char <= '9') {
    return Char - '0';
  }
  if (Char >= 'a' && Char <= 'f') {
    return Char - 'a' + 10;
  }
  if (Char >= 'A' && Char <= 'F') {
    return Char - 'A' + 10;
  }
  return -1;
}

}   // namespace

UINTN
IScsiParseNumber (const CHAR8 *Text)
{
  UINT64 Value = 0;
  BOOLEAN Hex  = Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  for (const CHAR8 *P = Hex ? Text + 2 : Text; *P != '\0'; P++) {
    INTN Digit = HexDigit (*P);
    if (Digit < 0 || (!Hex && Digit > 9)) {
      break;
    }
    Value = Value * (Hex ? 16 : 10) + (UINT64)Digit;
    if (Value > MAX_UINT32 * 16ULL) {
      Value = MAX_UINT32 * 16ULL;   // saturates: callers compare against small limits
    }
  }
  return (UINTN)Value;
}

BOOLEAN
IScsiParseNumberMax (const CHAR8 *Text, UINT64 Max, UINT64 *Value)
{
  BOOLEAN Hex = Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const CHAR8 *P = Hex ? Text + 2 : Text;
  if (*P == '\0') {
    return FALSE;
  }
  UINT64 Number = 0;
  for (; *P != '\0'; P++) {
    INTN Digit = HexDigit (*P);
    if (Digit < 0 || (!Hex && Digit > 9)) {
      return FALSE;
    }
    Number = Number * (Hex ? 16 : 10) + (UINT64)Digit;
    if (Number > Max) {
      return FALSE;
    }
  }
  *Value = Number;
  return TRUE;
}

EFI_STATUS
IScsiOfferParameters (IScsiConnection *Conn, NetBuf *Pdu)
{
  IScsiSession *Session = Conn->Session;
  CHAR8 Value[16];
  auto Number = [&Value] (UINTN N) -> const CHAR8 * {
    AsciiFormatPrint (Value, sizeof (Value), "%d", (UINT32)N);
    return Value;
  };
  auto YesNo = [] (BOOLEAN Flag) -> const CHAR8 * { return Flag ? "Yes" : "No"; };
  struct OFFER {
    const CHAR8 *Key;
    const CHAR8 *Value;
  };
  // Values are formatted one at a time into Value: add each before formatting the next.
  EFI_STATUS Status;
  const OFFER Fixed[] = {
    { "HeaderDigest", Conn->HeaderDigest == ISCSI_DIGEST_CRC32 ? "None,CRC32" : "None" },
    { "DataDigest", Conn->DataDigest == ISCSI_DIGEST_CRC32 ? "None,CRC32" : "None" },
  };
  for (const OFFER &Offer : Fixed) {
    if (EFI_ERROR (Status = IScsiAddKey (Pdu, Offer.Key, Offer.Value))) {
      return Status;
    }
  }
  struct NUMBER_OFFER {
    const CHAR8 *Key;
    BOOLEAN      IsFlag;
    UINTN        N;
  };
  const NUMBER_OFFER Numbers[] = {
    { "ErrorRecoveryLevel", FALSE, Session->ErrorRecoveryLevel },
    { "InitialR2T", TRUE, Session->InitialR2T },
    { "ImmediateData", TRUE, Session->ImmediateData },
    { "MaxRecvDataSegmentLength", FALSE, ISCSI_OFFERED_MAX_RECV_SEG_LEN },
    { "MaxBurstLength", FALSE, Session->MaxBurstLength },
    { "FirstBurstLength", FALSE, Session->FirstBurstLength },
    { "MaxConnections", FALSE, Session->MaxConnections },
    { "DataPDUInOrder", TRUE, Session->DataPDUInOrder },
    { "DataSequenceInOrder", TRUE, Session->DataSequenceInOrder },
    { "DefaultTime2Wait", FALSE, Session->DefaultTime2Wait },
    { "DefaultTime2Retain", FALSE, Session->DefaultTime2Retain },
    { "MaxOutstandingR2T", FALSE, Session->MaxOutstandingR2T },
  };
  for (const NUMBER_OFFER &Offer : Numbers) {
    const CHAR8 *Text = Offer.IsFlag ? YesNo ((BOOLEAN)Offer.N) : Number (Offer.N);
    if (EFI_ERROR (Status = IScsiAddKey (Pdu, Offer.Key, Text))) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

namespace {

// The connection's queued response data in one new buffer with a terminating NUL beyond it.
CHAR8 *
CopyResponseData (IScsiConnection *Conn, UINT32 *Len)
{
  UINT32 Size = Conn->RspQue.BufSize;
  auto *Data  = (CHAR8 *)AllocatePool (Size + 1);
  if (Data == nullptr) {
    return nullptr;
  }
  NetBufQueueCopy (&Conn->RspQue, Size, (UINT8 *)Data);
  Data[Size] = '\0';
  *Len       = Size;
  return Data;
}

BOOLEAN
IsYes (const CHAR8 *Value)
{
  return AsciiStrCmp (Value, "Yes") == 0;
}

BOOLEAN
IsYesOrNo (const CHAR8 *Value)
{
  return IsYes (Value) || AsciiStrCmp (Value, "No") == 0;
}

}   // namespace

EFI_STATUS
IScsiAcceptParameters (IScsiConnection *Conn)
{
  IScsiSession *Session = Conn->Session;
  UINT32 Len  = 0;
  CHAR8 *Data = CopyResponseData (Conn, &Len);
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  LIST_ENTRY *Keys = IScsiParseKeys (Data, Len);
  if (Keys == nullptr) {
    FreePool (Data);
    return EFI_PROTOCOL_ERROR;
  }
  // Negotiated values land in a copy first: a refused answer changes nothing.
  IScsiSession    New     = *Session;
  IScsiConnection NewConn = *Conn;
  auto Accept = [&] () -> EFI_STATUS {
    UINT64 Number;
    CHAR8 *Value;
    UINT8 *const Digests[] = { &NewConn.HeaderDigest, &NewConn.DataDigest };
    for (UINT8 *Digest : Digests) {
      Value = IScsiTakeKey (Keys, Digest == &NewConn.HeaderDigest ? "HeaderDigest" : "DataDigest");
      if (Value == nullptr) {
        return EFI_PROTOCOL_ERROR;
      }
      if (AsciiStrCmp (Value, "CRC32") == 0) {
        if (*Digest != ISCSI_DIGEST_CRC32) {
          return EFI_PROTOCOL_ERROR;
        }
      } else if (AsciiStrCmp (Value, "None") == 0) {
        *Digest = ISCSI_DIGEST_NONE;
      } else {
        return EFI_PROTOCOL_ERROR;
      }
    }
    Value = IScsiTakeKey (Keys, "ErrorRecoveryLevel");
    if (Value == nullptr || !IScsiParseNumberMax (Value, 2, &Number)) {
      return EFI_PROTOCOL_ERROR;
    }
    New.ErrorRecoveryLevel = (UINT8)MIN ((UINT64)New.ErrorRecoveryLevel, Number);
    if (!New.InitialR2T) {
      Value = IScsiTakeKey (Keys, "InitialR2T");
      if (Value == nullptr || !IsYesOrNo (Value)) {
        return EFI_PROTOCOL_ERROR;
      }
      New.InitialR2T = IsYes (Value);
    }
    Value = IScsiTakeKey (Keys, "ImmediateData");
    if (Value == nullptr || !IsYesOrNo (Value)) {
      return EFI_PROTOCOL_ERROR;
    }
    New.ImmediateData = New.ImmediateData && IsYes (Value);
    Value = IScsiTakeKey (Keys, "MaxRecvDataSegmentLength");
    if (Value != nullptr) {
      // Below 512 (0 above all) would leave Data-Out PDUs without room for data.
      if (!IScsiParseNumberMax (Value, ISCSI_MAX_MAX_RECV_SEG_LEN, &Number) || Number < ISCSI_MIN_MAX_RECV_SEG_LEN) {
        return EFI_PROTOCOL_ERROR;
      }
      NewConn.MaxRecvDataSegmentLength = (UINT32)Number;
    }
    Value = IScsiTakeKey (Keys, "MaxBurstLength");
    if (Value == nullptr || !IScsiParseNumberMax (Value, ISCSI_MAX_MAX_RECV_SEG_LEN, &Number) ||
        Number < ISCSI_MIN_MAX_RECV_SEG_LEN) {
      return EFI_PROTOCOL_ERROR;
    }
    New.MaxBurstLength = (UINT32)MIN ((UINT64)New.MaxBurstLength, Number);
    BOOLEAN NoFirstBurst = New.InitialR2T && !New.ImmediateData;
    if (!NoFirstBurst) {
      Value = IScsiTakeKey (Keys, "FirstBurstLength");
      if (Value == nullptr || !IScsiParseNumberMax (Value, ISCSI_MAX_MAX_RECV_SEG_LEN, &Number) ||
          Number < ISCSI_MIN_MAX_RECV_SEG_LEN) {
        return EFI_PROTOCOL_ERROR;
      }
      New.FirstBurstLength = (UINT32)MIN ((UINT64)New.FirstBurstLength, Number);
    }
    Value = IScsiTakeKey (Keys, "MaxConnections");
    if (Value == nullptr || !IScsiParseNumberMax (Value, 65535, &Number) || Number < 1) {
      return EFI_PROTOCOL_ERROR;
    }
    New.MaxConnections = (UINT32)MIN ((UINT64)New.MaxConnections, Number);
    BOOLEAN *const Flags[] = { &New.DataPDUInOrder, &New.DataSequenceInOrder };
    for (BOOLEAN *Flag : Flags) {
      if (!*Flag) {
        Value = IScsiTakeKey (Keys, Flag == &New.DataPDUInOrder ? "DataPDUInOrder" : "DataSequenceInOrder");
        if (Value == nullptr || !IsYesOrNo (Value)) {
          return EFI_PROTOCOL_ERROR;
        }
        *Flag = IsYes (Value);
      }
    }
    Value = IScsiTakeKey (Keys, "DefaultTime2Wait");
    if (Value == nullptr || !IScsiParseNumberMax (Value, 3600, &Number)) {
      return EFI_PROTOCOL_ERROR;
    }
    New.DefaultTime2Wait = Number == 0 ? 0 : (UINT32)MAX ((UINT64)New.DefaultTime2Wait, Number);
    Value = IScsiTakeKey (Keys, "DefaultTime2Retain");
    if (Value == nullptr || !IScsiParseNumberMax (Value, 3600, &Number)) {
      return EFI_PROTOCOL_ERROR;
    }
    New.DefaultTime2Retain = Number == 0 ? 0 : (UINT32)MIN ((UINT64)New.DefaultTime2Retain, Number);
    Value = IScsiTakeKey (Keys, "MaxOutstandingR2T");
    if (Value == nullptr || !IScsiParseNumberMax (Value, 65535, &Number) || Number < 1) {
      return EFI_PROTOCOL_ERROR;
    }
    New.MaxOutstandingR2T = (UINT16)MIN ((UINT64)New.MaxOutstandingR2T, Number);
    static constexpr const CHAR8 *Ignored[] = { "SessionType", "TargetAlias", "TargetPortalGroupTag", "InitialR2T",
                                                "DataPDUInOrder", "DataSequenceInOrder" };
    for (const CHAR8 *Key : Ignored) {
      IScsiTakeKey (Keys, Key);
    }
    if (NoFirstBurst) {
      IScsiTakeKey (Keys, "FirstBurstLength");
    }
    return IsListEmpty (Keys) ? EFI_SUCCESS : EFI_PROTOCOL_ERROR;
  };
  EFI_STATUS Status = Accept ();
  IScsiFreeKeys (Keys);
  FreePool (Data);
  if (EFI_ERROR (Status)) {
    return Status;
  }
  // Only the negotiated fields move over; links and queues stay where they are.
  Session->ErrorRecoveryLevel       = New.ErrorRecoveryLevel;
  Session->InitialR2T               = New.InitialR2T;
  Session->ImmediateData            = New.ImmediateData;
  Session->MaxBurstLength           = New.MaxBurstLength;
  Session->FirstBurstLength         = New.FirstBurstLength;
  Session->MaxConnections           = New.MaxConnections;
  Session->DataPDUInOrder           = New.DataPDUInOrder;
  Session->DataSequenceInOrder      = New.DataSequenceInOrder;
  Session->DefaultTime2Wait         = New.DefaultTime2Wait;
  Session->DefaultTime2Retain       = New.DefaultTime2Retain;
  Session->MaxOutstandingR2T        = New.MaxOutstandingR2T;
  Conn->HeaderDigest                = NewConn.HeaderDigest;
  Conn->DataDigest                  = NewConn.DataDigest;
  Conn->MaxRecvDataSegmentLength    = NewConn.MaxRecvDataSegmentLength;
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiCheckName (CHAR8 *Name, UINTN Len)
{
  for (UINTN Index = 0; Index < Len; Index++) {
    if (Name[Index] >= 'A' && Name[Index] <= 'Z') {
      Name[Index] = (CHAR8)(Name[Index] - 'A' + 'a');
    }
    CHAR8 Char = Name[Index];
    if (!((Char >= 'a' && Char <= 'z') || (Char >= '0' && Char <= '9') || Char == '-' || Char == '.' || Char == ':')) {
      return EFI_PROTOCOL_ERROR;
    }
  }
  if (Len < 4 || AsciiStrnCmp (Name, "iqn.", 4) != 0) {
    return EFI_PROTOCOL_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiLunToText (const UINT8 *Lun, CHAR16 *Text, UINTN TextSize)
{
  // Four groups of at most four digits and three dashes: 20 characters with the NUL.
  if (TextSize < 20 * sizeof (CHAR16)) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Length = 0;
  for (UINTN Group = 0; Group < 4; Group++) {
    UINT16 Value = (UINT16)(Lun[2 * Group] << 8 | Lun[2 * Group + 1]);
    Length += UnicodeFormatPrint (Text + Length, TextSize - Length * sizeof (CHAR16), u"%X-", (UINT32)Value);
  }
  Text[--Length] = u'\0';
  while (Length > 2 && Text[Length - 1] == u'0' && Text[Length - 2] == u'-') {
    Length -= 2;
    Text[Length] = u'\0';
  }
  return EFI_SUCCESS;
}

EFI_STATUS
IScsiTextToLun (const CHAR8 *Text, UINT8 *Lun)
{
  UINT8 Result[8] = {};
  UINTN Group = 0, Digits = 0;
  UINT32 Value = 0;
  for (const CHAR8 *P = Text;; P++) {
    if (*P == '-' || *P == '\0') {
      if (Digits == 0 || Group >= 4) {
        return (*P == '\0' && Digits == 0 && Group == 0) ? (ZeroMem (Lun, 8), EFI_SUCCESS) : EFI_INVALID_PARAMETER;
      }
      Result[2 * Group]     = (UINT8)(Value >> 8);
      Result[2 * Group + 1] = (UINT8)Value;
      Group++;
      Digits = 0;
      Value  = 0;
      if (*P == '\0') {
        break;
      }
      continue;
    }
    INTN Digit = HexDigit (*P);
    if (Digit < 0 || ++Digits > 4) {
      return EFI_INVALID_PARAMETER;
    }
    Value = Value << 4 | (UINT32)Digit;
  }
  CopyMem (Lun, Result, 8);
  return EFI_SUCCESS;
}

UINT8
IScsiMaskPrefixLength (const EFI_IPv4_ADDRESS *Mask)
{
  UINT32 Host = (UINT32)Mask->Addr[0] << 24 | (UINT32)Mask->Addr[1] << 16 | (UINT32)Mask->Addr[2] << 8 | Mask->Addr[3];
  UINT32 Rest = ~Host;
  if ((Rest & (Rest + 1)) != 0) {
    return 0;
  }
  UINT8 Bits = 0;
  while (Rest != 0) {
    Bits++;
    Rest >>= 1;
  }
  return (UINT8)(32 - Bits);
}

// DHCPv6 information request and reply: every read is checked against the datagram's end.
#include "platform/net6/Dhcp6Message.h"

#include <support/base/BaseMemoryLib.h>

namespace {

// Writes a DHCPv6 information request and checks the reply to it. On the way out,
// Dhcp6BuildInfoRequest adds up the size first and then writes through Put16 and PutOption, which
// check no bounds themselves. On the way in, Dhcp6NextOption alone decides whether an option fits;
// listing and finding are loops over it. The views it yields point into the message, so they last
// only as long as that buffer.
UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)((UINT16)Bytes[0] << 8 | Bytes[1]);
}

UINT8 *
Put16 (UINT8 *Out, UINT16 Value)
{
  Out[0] = (UINT8)(Value >> 8);
  Out[1] = (UINT8)Value;
  return Out + 2;
}

UINT8 *
PutOption (UINT8 *Out, UINT16 Code, UINT16 Length, const UINT8 *Data)
{
  Out = Put16 (Out, Code);
  Out = Put16 (Out, Length);
  // An empty option may come with a null Data.
  if (Length != 0) {
    CopyMem (Out, Data, Length);
  }
  return Out + Length;
}

}   // namespace

VOID
Dhcp6MakeDuidLl (const UINT8 Mac[6], UINT8 *Duid)
{
  Put16 (Duid, 3);       // DUID-LL
  Put16 (Duid + 2, 1);   // Ethernet
  CopyMem (Duid + 4, Mac, 6);
}

EFI_STATUS
Dhcp6NextOption (const UINT8 *Options, UINTN Size, UINTN *Offset, Dhcp6OptionView *Option)
{
  if (*Offset >= Size) {
    return EFI_NOT_FOUND;
  }
  // *Offset is below Size here, so the subtraction cannot wrap.
  if (Size - *Offset < DHCP6_OPTION_HEADER_SIZE) {
    return EFI_PROTOCOL_ERROR;
  }
  const UINT8 *Header = Options + *Offset;
  const UINT16 Length = Read16 (Header + 2);
  // Compares with what is left after the header: of 10 bytes at offset 0, 6 remain, so a length of
  // 6 passes and 7 fails. Neither *Offset nor *Option has been changed when this returns.
  if (Size - *Offset - DHCP6_OPTION_HEADER_SIZE < Length) {
    return EFI_PROTOCOL_ERROR;
  }
  Option->Code   = Read16 (Header);
  Option->Length = Length;
  Option->Header = Header;
  Option->Data   = Header + DHCP6_OPTION_HEADER_SIZE;
  *Offset += DHCP6_OPTION_HEADER_SIZE + Length;
  return EFI_SUCCESS;
}

EFI_STATUS
Dhcp6ListOptions (const UINT8 *Options, UINTN Size, UINT32 *Count, const UINT8 **Table)
{
  UINTN           Offset = 0;
  UINT32          Found  = 0;
  Dhcp6OptionView Option;
  EFI_STATUS      Status;
  while ((Status = Dhcp6NextOption (Options, Size, &Offset, &Option)) == EFI_SUCCESS) {
    // Counting goes on when the table is full, so the caller learns the size it needs.
    if (Table != NULL && Found < *Count) {
      Table[Found] = Option.Header;
    }
    Found += 1;
  }
  if (Status != EFI_NOT_FOUND) {
    return Status;
  }
  // Must be worked out before *Count is overwritten. With room for 2 and 3 options present, two
  // headers are stored, *Count becomes 3 and the result is EFI_BUFFER_TOO_SMALL. Without a table
  // that is the result even for no options.
  const BOOLEAN Fits = Table != NULL && Found <= *Count;
  *Count             = Found;
  return Fits ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
}

EFI_STATUS
Dhcp6FindOption (const UINT8 *Options, UINTN Size, UINT16 Code, Dhcp6OptionView *Option)
{
  UINTN      Offset = 0;
  EFI_STATUS Status;
  // Walks straight into the caller's view, so after a miss it may hold some other option.
  while ((Status = Dhcp6NextOption (Options, Size, &Offset, Option)) == EFI_SUCCESS) {
    if (Option->Code == Code) {
      return EFI_SUCCESS;
    }
  }
  return Status;
}

EFI_STATUS
Dhcp6BuildInfoRequest (UINT32 TransactionId, const UINT8 *Duid, UINTN DuidLength, UINT16 ElapsedCs,
                       const Dhcp6OptionInput *Options, UINT32 OptionCount, UINT8 *Buffer, UINTN Capacity,
                       UINTN *Length)
{
  if (Duid != NULL && (DuidLength == 0 || DuidLength > DHCP6_MAX_DUID_SIZE)) {
    return EFI_INVALID_PARAMETER;
  }
  // The header and the elapsed time take 4 + 4 + 2 = 10 bytes; a 10-byte DUID adds 14, making 24.
  UINTN Needed = DHCP6_HEADER_SIZE + DHCP6_OPTION_HEADER_SIZE + 2;
  if (Duid != NULL) {
    Needed += DHCP6_OPTION_HEADER_SIZE + DuidLength;
  }
  for (UINT32 Index = 0; Index < OptionCount; Index++) {
    const Dhcp6OptionInput &Option = Options[Index];
    if (Option.Code == DHCP6_OPT_CLIENT_ID || Option.Code == DHCP6_OPT_ELAPSED_TIME ||
        (Option.Length != 0 && Option.Data == NULL)) {
      return EFI_INVALID_PARAMETER;
    }
    Needed += DHCP6_OPTION_HEADER_SIZE + Option.Length;
  }
  // Nothing has been written to Buffer yet; *Length tells the caller how much to provide.
  if (Needed > Capacity) {
    *Length = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Only the low 24 bits of the id are sent: 0x12345678 goes out as 34 56 78.
  UINT8 *Out = Buffer;
  *Out++     = DHCP6_MSG_INFO_REQUEST;
  *Out++     = (UINT8)(TransactionId >> 16);
  *Out++     = (UINT8)(TransactionId >> 8);
  *Out++     = (UINT8)TransactionId;
  if (Duid != NULL) {
    Out = PutOption (Out, DHCP6_OPT_CLIENT_ID, (UINT16)DuidLength, Duid);
  }
  UINT8 Elapsed[2];
  Put16 (Elapsed, ElapsedCs);
  Out = PutOption (Out, DHCP6_OPT_ELAPSED_TIME, 2, Elapsed);
  for (UINT32 Index = 0; Index < OptionCount; Index++) {
    Out = PutOption (Out, Options[Index].Code, Options[Index].Length, Options[Index].Data);
  }
  *Length = (UINTN)(Out - Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS
Dhcp6CheckReply (const UINT8 *Message, UINTN Size, UINT32 TransactionId, const UINT8 *Duid, UINTN DuidLength,
                 UINT16 *StatusCode)
{
  // The size test comes first, as it guards the reads of Message. The id is masked because the
  // request carried just 24 bits of it.
  if (Size < DHCP6_HEADER_SIZE || Message[0] != DHCP6_MSG_REPLY ||
      ((UINT32)Message[1] << 16 | (UINT32)Message[2] << 8 | Message[3]) != (TransactionId & 0xFFFFFF)) {
    return EFI_PROTOCOL_ERROR;
  }
  const UINT8 *Options = Message + DHCP6_HEADER_SIZE;
  const UINTN  Length  = Size - DHCP6_HEADER_SIZE;
  UINT32       Count   = 0;
  // Without a table a sound walk ends in EFI_BUFFER_TOO_SMALL, so only EFI_PROTOCOL_ERROR counts
  // as failure. Going through all options here catches a cut one behind those searched for below.
  if (Dhcp6ListOptions (Options, Length, &Count, NULL) == EFI_PROTOCOL_ERROR) {
    return EFI_PROTOCOL_ERROR;
  }
  Dhcp6OptionView Option;
  if (Dhcp6FindOption (Options, Length, DHCP6_OPT_SERVER_ID, &Option) != EFI_SUCCESS || Option.Length == 0 ||
      Option.Length > DHCP6_MAX_DUID_SIZE) {
    return EFI_PROTOCOL_ERROR;
  }
  if (Duid != NULL) {
    // The lengths must match before the bytes are compared, or CompareMem could read past the
    // option.
    if (Dhcp6FindOption (Options, Length, DHCP6_OPT_CLIENT_ID, &Option) != EFI_SUCCESS ||
        Option.Length != DuidLength || CompareMem (Option.Data, Duid, DuidLength) != 0) {
      return EFI_PROTOCOL_ERROR;
    }
  }
  // Kept local so that *StatusCode is written only for an accepted reply. A nonzero code still
  // returns EFI_SUCCESS; the caller has to look at it.
  UINT16 Code = 0;
  if (Dhcp6FindOption (Options, Length, DHCP6_OPT_STATUS_CODE, &Option) == EFI_SUCCESS) {
    if (Option.Length < 2) {
      return EFI_PROTOCOL_ERROR;
    }
    Code = Read16 (Option.Data);
  }
  if (StatusCode != NULL) {
    *StatusCode = Code;
  }
  return EFI_SUCCESS;
}

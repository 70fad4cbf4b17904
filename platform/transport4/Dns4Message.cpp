// DNS messages: A queries and the strict reading of their replies.
#include "platform/transport4/Dns4Message.h"

#include <support/base/BaseMemoryLib.h>

namespace {

// Converts between dotted names, DNS wire format and address lists, working only on the caller's
// buffers. Dns4EncodeName makes the labels that Dns4BuildQuery puts into a query, and the same
// labels later serve Dns4ReadReply to recognise the echoed question. Dns4ReadReply walks the
// message once, using Dns4ReadName for each name, and checks each length against the message
// before it reads.
constexpr UINT32 kMaxPointers = 32;

UINT16
Read16 (const UINT8 *At)
{
  return (UINT16)(At[0] << 8 | At[1]);
}

UINT32
Read32 (const UINT8 *At)
{
  // The casts come before the shifts: a byte of 0x80 or more shifted by 24 as an int would run
  // into the sign bit.
  return (UINT32)At[0] << 24 | (UINT32)At[1] << 16 | (UINT32)At[2] << 8 | At[3];
}

UINT8
Lower (UINT8 Byte)
{
  return Byte >= 'A' && Byte <= 'Z' ? (UINT8)(Byte + 32) : Byte;
}

BOOLEAN
SameName (const UINT8 *First, UINT32 FirstLength, const UINT8 *Second, UINT32 SecondLength)
{
  if (FirstLength != SecondLength) {
    return FALSE;
  }
  for (UINT32 Index = 0; Index < FirstLength; Index++) {
    // Folding whole encoded names is harmless to the length bytes: they are at most 63, below 'A'
    // (65).
    if (Lower (First[Index]) != Lower (Second[Index])) {
      return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

EFI_STATUS
Dns4EncodeName (const CHAR8 *Name, UINT8 *Encoded, UINT32 *EncodedLength)
{
  if (Name == NULL || Encoded == NULL || EncodedLength == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Length = 0;
  // The scan stops at 255 characters. Even less a final dot that is 254, still over the limit, so
  // an overlong name is refused without being read to its end.
  while (Name[Length] != 0 && Length <= DNS4_MAX_TEXT_NAME + 1) {
    Length++;
  }
  if (Length > 0 && Name[Length - 1] == '.') {
    Length--;   // a fully qualified name
  }
  if (Length == 0 || Length > DNS4_MAX_TEXT_NAME) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Out        = 0;
  UINT32 LabelStart = 0;
  for (UINT32 Index = 0; Index <= Length; Index++) {
    // The end of the text closes the last label like a dot would. For "a.bc" this writes 1 a 2 b
    // c, and the root label makes 6 bytes. In general the result is two bytes longer than the
    // text, so 253 characters just fill DNS4_MAX_NAME.
    if (Index == Length || Name[Index] == '.') {
      UINT32 LabelLength = Index - LabelStart;
      // Refuses a leading dot and "a..b", whose empty label would read as the end of the name.
      // Above 63 the length would run into the two bits that mark a pointer.
      if (LabelLength == 0 || LabelLength > 63) {
        return EFI_INVALID_PARAMETER;
      }
      Encoded[Out++] = (UINT8)LabelLength;
      CopyMem (&Encoded[Out], &Name[LabelStart], LabelLength);
      Out        += LabelLength;
      LabelStart  = Index + 1;
      continue;
    }
    if ((UINT8)Name[Index] <= ' ' || (UINT8)Name[Index] >= 0x7F) {
      return EFI_INVALID_PARAMETER;
    }
  }
  Encoded[Out++]  = 0;
  *EncodedLength  = Out;
  return EFI_SUCCESS;
}

VOID
Dns4BuildQuery (UINT16 Id, const UINT8 *Encoded, UINT32 EncodedLength, UINT8 *Message, UINT32 *Length)
{
  // Clears the remaining flags and the other record counts. The longest query is 12 + 255 + 4 =
  // 271 bytes, well within DNS4_MAX_MESSAGE.
  ZeroMem (Message, DNS4_HEADER_SIZE);
  Message[0] = (UINT8)(Id >> 8);
  Message[1] = (UINT8)Id;
  Message[2] = 0x01;   // recursion desired
  Message[5] = 1;      // one question
  CopyMem (Message + DNS4_HEADER_SIZE, Encoded, EncodedLength);
  UINT8 *Tail = Message + DNS4_HEADER_SIZE + EncodedLength;
  Tail[0]     = 0;
  Tail[1]     = DNS4_TYPE_A;
  Tail[2]     = 0;
  Tail[3]     = DNS4_CLASS_IN;
  *Length     = DNS4_HEADER_SIZE + EncodedLength + 4;
}

BOOLEAN
Dns4ReadName (const UINT8 *Message, UINT32 Length, UINT32 Offset, UINT8 *Name, UINT32 *NameLength, UINT32 *Next)
{
  UINT32 Out      = 0;
  UINT32 At       = Offset;
  UINT32 Pointers = 0;
  BOOLEAN Jumped  = FALSE;
  for (;;) {
    if (At >= Length) {
      return FALSE;
    }
    UINT8 Label = Message[At];
    if ((Label & 0xC0) == 0xC0) {
      // The count is needed besides the backwards rule: a one-byte label at 12 with a pointer at
      // 14 back to 12 always points backwards, yet would go round for ever.
      if (At + 1 >= Length || ++Pointers > kMaxPointers) {
        return FALSE;
      }
      // The offset is the low 14 bits of the two bytes: C0 0C points to 12, the name right after
      // the header.
      UINT32 Target = (UINT32)(Label & 0x3F) << 8 | Message[At + 1];
      // Only backwards: a pointer to itself or ahead could loop.
      if (Target >= At) {
        return FALSE;
      }
      // The record goes on after the first pointer; later jumps happen elsewhere in the message
      // and must not move *Next.
      if (!Jumped) {
        *Next  = At + 2;
        Jumped = TRUE;
      }
      At = Target;
      continue;
    }
    if ((Label & 0xC0) != 0) {
      return FALSE;   // the extended label types are not used
    }
    if (Label == 0) {
      if (Out + 1 > DNS4_MAX_NAME) {
        return FALSE;
      }
      Name[Out++] = 0;
      if (!Jumped) {
        *Next = At + 1;
      }
      *NameLength = Out;
      return TRUE;
    }
    // The last 1 keeps room for the root label, so a name that passes here can still be closed
    // within DNS4_MAX_NAME.
    if (At + 1 + Label > Length || Out + 1 + Label + 1 > DNS4_MAX_NAME) {
      return FALSE;
    }
    Name[Out++] = Label;
    for (UINT32 Index = 0; Index < Label; Index++) {
      Name[Out++] = Lower (Message[At + 1 + Index]);
    }
    At += 1 + Label;
  }
}

EFI_STATUS
Dns4ReadReply (const UINT8 *Message, UINT32 Length, UINT16 Id, const UINT8 *Encoded, UINT32 EncodedLength,
               DNS4_ANSWER *Answer)
{
  Answer->Count = 0;
  // Starts at the maximum so that the first record's TTL replaces it. Callers may use the answer
  // only on EFI_SUCCESS.
  Answer->Ttl   = 0xFFFFFFFF;
  // The length comes first, as the other tests read the header. Bit 0x80 marks a response, and the
  // bits of 0x78 must give opcode 0, a standard query.
  if (Message == NULL || Length < DNS4_HEADER_SIZE || Read16 (Message) != Id || (Message[2] & 0x80) == 0 ||
      (Message[2] & 0x78) != 0) {
    return EFI_NOT_READY;
  }
  UINT16 Questions = Read16 (Message + 4);
  UINT16 Answers   = Read16 (Message + 6);
  if (Questions != 1) {
    return EFI_NOT_READY;
  }
  UINT8  Name[DNS4_MAX_NAME];
  UINT32 NameLength = 0;
  UINT32 At         = DNS4_HEADER_SIZE;
  // At is both the start, passed by value, and the place for the next offset. A failure may leave
  // it moved, but each such path returns at once.
  if (!Dns4ReadName (Message, Length, At, Name, &NameLength, &At) || At + 4 > Length ||
      !SameName (Name, NameLength, Encoded, EncodedLength) || Read16 (Message + At) != DNS4_TYPE_A ||
      Read16 (Message + At + 2) != DNS4_CLASS_IN) {
    return EFI_NOT_READY;
  }
  At += 4;
  // A reply to our question from here on: its failures are the query's.
  if ((Message[2] & 0x02) != 0) {
    return EFI_PROTOCOL_ERROR;   // truncated: no TCP fallback
  }
  UINT8 Rcode = Message[3] & 0x0F;
  // Response code 3 says the name does not exist, which is a result and not a server fault.
  if (Rcode == 3) {
    return EFI_NOT_FOUND;
  }
  if (Rcode != 0) {
    return Rcode == 1 ? EFI_PROTOCOL_ERROR : EFI_DEVICE_ERROR;
  }
  // The name the addresses belong to: the question's, or the end of its CNAME chain.
  // Nothing of a malformed answer is kept.
  auto Malformed = [Answer] {
    Answer->Count = 0;
    Answer->Ttl   = 0;
    return EFI_PROTOCOL_ERROR;
  };
  UINT8  Target[DNS4_MAX_NAME];
  UINT32 TargetLength = EncodedLength;
  CopyMem (Target, Encoded, EncodedLength);
  for (UINT32 Index = 0; Index < Answers; Index++) {
    // The 10 bytes are type, class, TTL and data length, the fixed part before the data.
    if (!Dns4ReadName (Message, Length, At, Name, &NameLength, &At) || At + 10 > Length) {
      return Malformed ();
    }
    UINT16 Type       = Read16 (Message + At);
    UINT16 Class      = Read16 (Message + At + 2);
    UINT32 Ttl        = Read32 (Message + At + 4);
    UINT16 DataLength = Read16 (Message + At + 8);
    At += 10;
    if (At + DataLength > Length) {
      return Malformed ();
    }
    // Target moves along the chain in a single pass, so an alias has to come before the records of
    // the name it points to. Records of other names or types are skipped, though their lengths are
    // still checked.
    BOOLEAN Ours = Class == DNS4_CLASS_IN && SameName (Name, NameLength, Target, TargetLength);
    if (Ours && Type == DNS4_TYPE_CNAME) {
      UINT32 End = 0;
      // The data's end is passed as the message length, so the name cannot run past its record,
      // while pointers back into the message still work. It must also fill the data exactly.
      if (!Dns4ReadName (Message, At + DataLength, At, Target, &TargetLength, &End) || End != At + DataLength) {
        return Malformed ();
      }
    } else if (Ours && Type == DNS4_TYPE_A) {
      if (DataLength != 4) {
        return Malformed ();
      }
      // Addresses beyond the limit are dropped without failing the reply, and their TTLs do not
      // count.
      if (Answer->Count < DNS4_MAX_ADDRESSES) {
        Answer->Addresses[Answer->Count++] = Read32 (Message + At);
        // RFC 2181: a TTL with the top bit set counts as zero.
        UINT32 Kept = (Ttl & 0x80000000u) != 0 ? 0 : Ttl;
        // The whole answer lives only as long as its shortest record: TTLs of 300 and 60 give 60.
        Answer->Ttl = Kept < Answer->Ttl ? Kept : Answer->Ttl;
      }
    }
    At += DataLength;
  }
  if (Answer->Count == 0) {
    // No record lowered the TTL, so it still holds the starting maximum and is reset.
    Answer->Ttl = 0;
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// DNS query and reply: every read is checked against the datagram's end.
#include "platform/net6/Dns6Message.h"

#include <support/base/BaseMemoryLib.h>

namespace {

// Encodes host names into DNS labels, builds queries from them and picks the addresses out of
// replies. Dns6EncodeName produces the name that Dns6BuildQuery sends and Dns6ParseReply later
// compares with the question echoed back. The parser moves one offset through the datagram, using
// Dns6ReadName for every name and checking the remaining bytes before each fixed-size read.
// Nothing is kept between calls, so the caller holds the id, name and type of its query.
constexpr UINT16 kFlagResponse  = 0x8000;
constexpr UINT16 kFlagRecursion = 0x0100;
constexpr UINT16 kOpcodeMask    = 0x7800;
constexpr UINT16 kRcodeMask     = 0x000F;
constexpr UINT16 kRcodeNxDomain = 3;
// Names a CNAME chain may pass through in one reply.
constexpr UINT32 kMaxChain = 8;

UINT16
Read16 (const UINT8 *Bytes)
{
  return (UINT16)((UINT16)Bytes[0] << 8 | Bytes[1]);
}

// Each byte is widened to UINT32 before its shift; a top byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
UINT32
Read32 (const UINT8 *Bytes)
{
  return (UINT32)Bytes[0] << 24 | (UINT32)Bytes[1] << 16 | (UINT32)Bytes[2] << 8 | Bytes[3];
}

VOID
Put16 (UINT8 *Out, UINT16 Value)
{
  Out[0] = (UINT8)(Value >> 8);
  Out[1] = (UINT8)Value;
}

UINT8
Lower (UINT8 Byte)
{
  return Byte >= 'A' && Byte <= 'Z' ? (UINT8)(Byte + ('a' - 'A')) : Byte;
}

// Compares two encoded names without regard to ASCII case. Length bytes go through Lower as well,
// but they are at most 63, below 'A' (65), so they compare exactly.
BOOLEAN
SameName (const UINT8 *First, UINTN FirstLength, const UINT8 *Second, UINTN SecondLength)
{
  if (FirstLength != SecondLength) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < FirstLength; Index++) {
    if (Lower (First[Index]) != Lower (Second[Index])) {
      return FALSE;
    }
  }
  return TRUE;
}

// The names whose records count as answers: the queried one and the CNAME targets found so far.
// Count must be set to 0 before the first Add, since the struct has no initializer.
struct NameChain {
  UINT8  Names[kMaxChain][DNS_MAX_NAME];
  UINTN  Lengths[kMaxChain];
  UINT32 Count;

  BOOLEAN Holds (const UINT8 *Name, UINTN Length) const
  {
    for (UINT32 Index = 0; Index < Count; Index++) {
      if (SameName (Names[Index], Lengths[Index], Name, Length)) {
        return TRUE;
      }
    }
    return FALSE;
  }

  VOID Add (const UINT8 *Name, UINTN Length)
  {
    // A name already held or one beyond kMaxChain is dropped silently, so a CNAME loop adds
    // nothing and records of a ninth name are passed over.
    if (Count < kMaxChain && !Holds (Name, Length)) {
      CopyMem (Names[Count], Name, Length);
      Lengths[Count] = Length;
      Count += 1;
    }
  }
};

}   // namespace

// Turns "a.bc" into 1 'a' 2 'b' 'c' 0, giving *Length 6. Case is kept as given, because
// comparisons ignore it. On failure *Length is untouched, though Name may already hold some
// labels.
EFI_STATUS
Dns6EncodeName (const CHAR8 *HostName, UINT8 Name[DNS_MAX_NAME], UINTN *Length)
{
  if (HostName == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN        Out  = 0;
  const CHAR8 *Char = HostName;
  while (*Char != '\0') {
    const CHAR8 *Start = Char;
    while (*Char != '\0' && *Char != '.') {
      const CHAR8 C = *Char;
      if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' || C == '_')) {
        return EFI_INVALID_PARAMETER;
      }
      Char++;
    }
    const UINTN Size = (UINTN)(Char - Start);
    // The label, its length byte and the root after it must fit.
    if (Size == 0 || Size > 63 || Out + 1 + Size + 1 > DNS_MAX_NAME) {
      return EFI_INVALID_PARAMETER;
    }
    Name[Out++] = (UINT8)Size;
    CopyMem (Name + Out, Start, Size);
    Out += Size;
    if (*Char == '.') {
      Char++;   // a final dot ends the name like its end
    }
  }
  // Only the empty string gets here without a label.
  if (Out == 0) {
    return EFI_INVALID_PARAMETER;
  }
  Name[Out++] = 0;
  *Length     = Out;
  return EFI_SUCCESS;
}

EFI_STATUS
Dns6BuildQuery (UINT16 Id, const UINT8 *Name, UINTN NameLength, UINT16 Type, UINT8 *Buffer, UINTN *Length)
{
  if (NameLength == 0 || NameLength > DNS_MAX_NAME) {
    return EFI_INVALID_PARAMETER;
  }
  // Zeroing the header leaves the answer, authority and additional counts at 0; only the id, the
  // flags and a question count of 1 are filled in.
  ZeroMem (Buffer, DNS_HEADER_SIZE);
  Put16 (Buffer, Id);
  Put16 (Buffer + 2, kFlagRecursion);
  Put16 (Buffer + 4, 1);
  CopyMem (Buffer + DNS_HEADER_SIZE, Name, NameLength);
  UINT8 *Tail = Buffer + DNS_HEADER_SIZE + NameLength;
  Put16 (Tail, Type);
  Put16 (Tail + 2, DNS_CLASS_IN);
  *Length = DNS_HEADER_SIZE + NameLength + 4;
  return EFI_SUCCESS;
}

EFI_STATUS
Dns6ReadName (const UINT8 *Message, UINTN Size, UINTN *Offset, UINT8 Name[DNS_MAX_NAME], UINTN *NameLength)
{
  // Out counts the bytes written to Name, At walks the message and After remembers where the
  // caller's own walk resumes once a pointer has been followed.
  UINTN   At      = *Offset;
  UINTN   Out     = 0;
  UINTN   After   = 0;
  BOOLEAN Jumped  = FALSE;
  // Every pointer must point before the one that led there, so the walk ends.
  UINTN   Limit   = At;
  for (;;) {
    if (At >= Size) {
      return EFI_PROTOCOL_ERROR;
    }
    const UINT8 Byte = Message[At];
    if ((Byte & 0xC0) == 0xC0) {
      if (Size - At < 2) {
        return EFI_PROTOCOL_ERROR;
      }
      // The low 14 bits are an offset from the start of the message: bytes C0 0C lead to offset
      // 12, just behind the header.
      const UINTN Target = (UINTN)(Byte & 0x3F) << 8 | Message[At + 1];
      // Only the first pointer sets After. Later ones lie in the part jumped to, while the name at
      // *Offset ends after its first pointer.
      if (!Jumped) {
        After  = At + 2;
        Jumped = TRUE;
      }
      // Limit starts at the name's own offset and falls with each jump. A name at 40 may jump to
      // 20 and from there to 12, but not to 20 again.
      if (Target >= Limit) {
        return EFI_PROTOCOL_ERROR;
      }
      Limit = Target;
      At    = Target;
      continue;
    }
    if ((Byte & 0xC0) != 0) {
      return EFI_PROTOCOL_ERROR;   // extended and reserved label kinds
    }
    // The first test counts the length byte too, so the root also has to fit into DNS_MAX_NAME.
    // The second cannot underflow, as At is below Size here.
    if (Out + 1 + Byte > DNS_MAX_NAME || Size - At - 1 < Byte) {
      return EFI_PROTOCOL_ERROR;
    }
    Name[Out++] = Byte;
    for (UINTN Index = 0; Index < Byte; Index++) {
      Name[Out++] = Lower (Message[At + 1 + Index]);
    }
    At += 1 + (UINTN)Byte;
    if (Byte == 0) {
      break;
    }
  }
  *Offset     = Jumped ? After : At;
  *NameLength = Out;
  return EFI_SUCCESS;
}

EFI_STATUS
Dns6ParseReply (const UINT8 *Message, UINTN Size, UINT16 Id, const UINT8 *Name, UINTN NameLength, UINT16 Type,
                Dns6Answer *Answer)
{
  // A datagram with another id or without a full header is taken as unrelated, so the caller keeps
  // waiting.
  if (Size < DNS_HEADER_SIZE || Read16 (Message) != Id) {
    return EFI_NOT_READY;
  }
  const UINT16 Flags = Read16 (Message + 2);
  if ((Flags & kFlagResponse) == 0 || (Flags & kOpcodeMask) != 0 || Read16 (Message + 4) != 1) {
    return EFI_NOT_READY;
  }
  const UINT16 AnswerCount = Read16 (Message + 6);

  // The question must be ours.
  UINT8 Read[DNS_MAX_NAME];
  UINTN ReadLength = 0;
  UINTN Offset     = DNS_HEADER_SIZE;
  // On success Dns6ReadName leaves Offset at or below Size, so the subtraction cannot wrap.
  if (Dns6ReadName (Message, Size, &Offset, Read, &ReadLength) != EFI_SUCCESS || Size - Offset < 4) {
    return EFI_PROTOCOL_ERROR;
  }
  if (!SameName (Read, ReadLength, Name, NameLength) || Read16 (Message + Offset) != Type ||
      Read16 (Message + Offset + 2) != DNS_CLASS_IN) {
    return EFI_NOT_READY;
  }
  Offset += 4;

  const UINT16 Rcode = Flags & kRcodeMask;
  if (Rcode == kRcodeNxDomain) {
    return EFI_NOT_FOUND;
  }
  if (Rcode != 0) {
    return EFI_DEVICE_ERROR;
  }

  NameChain Chain;
  Chain.Count = 0;
  // NameLength fits the chain's buffer here, because SameName found it equal to ReadLength, which
  // is at most DNS_MAX_NAME.
  Chain.Add (Name, NameLength);

  Dns6Answer   Result = {};
  // Starts at the largest value so that the first address taken sets the TTL.
  Result.Ttl          = 0xFFFFFFFF;
  const UINT16 Wanted = Type == DNS_TYPE_A ? 4 : 16;
  for (UINT32 Index = 0; Index < AnswerCount; Index++) {
    if (Dns6ReadName (Message, Size, &Offset, Read, &ReadLength) != EFI_SUCCESS || Size - Offset < 10) {
      return EFI_PROTOCOL_ERROR;
    }
    const UINT8 *Record     = Message + Offset;
    const UINT16 RecordType = Read16 (Record);
    const UINT16 Class      = Read16 (Record + 2);
    const UINT32 Ttl        = Read32 (Record + 4);
    const UINT16 DataLength = Read16 (Record + 8);
    Offset += 10;
    if (Size - Offset < DataLength) {
      return EFI_PROTOCOL_ERROR;
    }
    const UINTN DataOffset = Offset;
    // Offset moves past the data before the record is judged, so each continue below lands on the
    // next record.
    Offset += DataLength;
    if (Class != DNS_CLASS_IN || !Chain.Holds (Read, ReadLength)) {
      continue;
    }
    if (RecordType == DNS_TYPE_CNAME) {
      UINT8 Target[DNS_MAX_NAME];
      UINTN TargetLength = 0;
      UINTN At           = DataOffset;
      // The end passed is that of the record data, so the target cannot run past it, while its
      // pointers can still reach back to earlier parts of the message. The name must fill the data
      // exactly.
      if (Dns6ReadName (Message, DataOffset + DataLength, &At, Target, &TargetLength) != EFI_SUCCESS ||
          At != DataOffset + DataLength) {
        return EFI_PROTOCOL_ERROR;
      }
      // The answers are walked once, so records of the target count only when they follow this
      // CNAME.
      Chain.Add (Target, TargetLength);
      continue;
    }
    if (RecordType != Type || DataLength != Wanted || Result.Count == DNS_MAX_ADDRESSES) {
      continue;
    }
    CopyMem (&Result.Addresses[Result.Count], Message + DataOffset, Wanted);
    Result.Count += 1;
    if (Ttl < Result.Ttl) {
      Result.Ttl = Ttl;
    }
  }
  if (Result.Count == 0) {
    return EFI_NOT_FOUND;
  }
  // Answer is written only on success; every earlier return leaves it as it was.
  CopyMem (Answer, &Result, sizeof (Result));
  return EFI_SUCCESS;
}

// CHAP in the security negotiation stage (RFC 1994 as RFC 3720 applies it, MD5 only): the keys of
// each step of the initiator and the checks of the target's answers, one-way and mutual.
#include "IScsiImpl.h"
#include "IScsiMd5.h"

#include <support/PrintLib.h>
#include <support/base/BaseMemoryLib.h>
#include <support/base/MemoryAllocationLib.h>

namespace {

// Builds the initiator's login keys and judges the target's answers, with Conn->AuthStep as the
// state the two share. IScsiChapBuildRequest and IScsiChapHandleResponse are called in turn: the
// offer, the algorithm, the target's challenge, then the response. One-way CHAP ends at step
// three; mutual CHAP goes on to step four, where the target has to prove itself. Session->AuthData
// carries the challenges, identifiers and computed response from one call to the next.
constexpr CHAR8 kChapAlgorithmMd5[] = "5";

// Counts no further than the longest secret allowed, so a field without a NUL is not read past its
// end.
UINTN
SecretLength (const CHAR8 *Secret)
{
  return AsciiStrnLenS (Secret, ISCSI_CHAP_SECRET_SIZE - 1);
}

// The CHAP settings an attempt may log in with: secrets of 12 to 16 characters, and for mutual
// CHAP a reverse secret of its own (the same secret both ways lets a target reflect the
// initiator's challenge back and learn the answer from the initiator itself).
EFI_STATUS
CheckChapConfig (const IScsiChapAuthConfig *Config)
{
  if (SecretLength (Config->ChapSecret) < ISCSI_CHAP_SECRET_MIN_LEN) {
    return EFI_PROTOCOL_ERROR;
  }
  if (Config->CHAPType == ISCSI_CHAP_MUTUAL) {
    UINTN Reverse = SecretLength (Config->ReverseChapSecret);
    if (Reverse < ISCSI_CHAP_SECRET_MIN_LEN) {
      return EFI_PROTOCOL_ERROR;
    }
    // Secrets are equal only if both length and bytes agree; a secret that merely begins with the
    // other one passes.
    if (Reverse == SecretLength (Config->ChapSecret) && CompareMem (Config->ReverseChapSecret, Config->ChapSecret, Reverse) == 0) {
      return EFI_SECURITY_VIOLATION;
    }
  }
  return EFI_SUCCESS;
}

// Every byte is looked at even after a mismatch, so the time taken does not tell how many leading
// bytes were right. A differing bit stays set in Difference to the end.
BOOLEAN
EqualInConstantTime (const UINT8 *A, const UINT8 *B, UINTN Length)
{
  UINT8 Difference = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Difference |= (UINT8)(A[Index] ^ B[Index]);
  }
  return Difference == 0;
}

}   // namespace

// Hashes the identifier byte, the secret and the challenge, in that order, as CHAP defines it.
// Only the low 8 bits of Identifier count, which is all the protocol carries. Response needs room
// for a 16-byte MD5 digest.
EFI_STATUS
IScsiChapDigest (UINT32 Identifier, const UINT8 *Secret, UINTN SecretLength, const UINT8 *Challenge,
                 UINTN ChallengeLength, UINT8 *Response)
{
  if (Response == nullptr) {
    return EFI_PROTOCOL_ERROR;
  }
  UINT8 Id = (UINT8)Identifier;
  const void *Parts[]    = { &Id, Secret, Challenge };
  const size_t Lengths[] = { 1, SecretLength, ChallengeLength };
  return IScsiMd5Digest (Parts, Lengths, 3, Response) == 1 ? EFI_SUCCESS : EFI_PROTOCOL_ERROR;
}

// Adds the keys for the current step. The first step leaves AuthStep alone, since the target's
// answer moves it; step one moves on to two by itself, and step three moves to four only for
// mutual CHAP. Any other step is an error. On failure the PDU may already hold some of the keys.
EFI_STATUS
IScsiChapBuildRequest (IScsiConnection *Conn, NetBuf *Pdu)
{
  IScsiSession      *Session  = Conn->Session;
  IScsiChapAuthData *AuthData = &Session->AuthData;
  UINT8             *Header   = NetBufGetBytePointer (Pdu, 0, nullptr);
  if (Header == nullptr) {
    return EFI_PROTOCOL_ERROR;
  }
  EFI_STATUS Status;
  switch (Conn->AuthStep) {
  case ISCSI_CHAP_INITIAL:
    if (Session->AuthType == ISCSI_AUTH_TYPE_CHAP) {
      // Settings the login could never finish with are refused before anything is sent.
      if (AuthData->AuthConfig == nullptr) {
        return EFI_PROTOCOL_ERROR;
      }
      if (EFI_ERROR (Status = CheckChapConfig (AuthData->AuthConfig))) {
        return Status;
      }
    }
    if (EFI_ERROR (Status = IScsiAddKey (Pdu, "InitiatorName", mPrivate->InitiatorName)) ||
        EFI_ERROR (Status = IScsiAddKey (Pdu, "SessionType", "Normal"))) {
      return Status;
    }
    {
      CHAR8 TargetName[ISCSI_NAME_MAX_SIZE];
      // The copy is bounded and always ends in a NUL, so the key text cannot run beyond the field.
      AsciiStrnCpyS (TargetName, sizeof (TargetName), Session->Attempt->SessionConfigData.TargetName,
                     sizeof (TargetName) - 1);
      if (EFI_ERROR (Status = IScsiAddKey (Pdu, "TargetName", TargetName))) {
        return Status;
      }
    }
    if (Session->AuthType == ISCSI_AUTH_TYPE_CHAP) {
      // The transit bit stays clear here, because the CHAP exchange still has to follow in this
      // stage.
      return IScsiAddKey (Pdu, "AuthMethod", "CHAP");
    }
    if (EFI_ERROR (Status = IScsiAddKey (Pdu, "AuthMethod", "None"))) {
      return Status;
    }
    // 0x80 in the second header byte is the transit bit: without authentication the initiator is
    // ready to leave the stage at once.
    Header[1] |= 0x80;
    return EFI_SUCCESS;

  case ISCSI_CHAP_STEP_ONE:
    if (EFI_ERROR (Status = IScsiAddKey (Pdu, "CHAP_A", kChapAlgorithmMd5))) {
      return Status;
    }
    // The answer to this request carries the target's challenge, which is handled as step two.
    Conn->AuthStep = ISCSI_CHAP_STEP_TWO;
    return EFI_SUCCESS;

  case ISCSI_CHAP_STEP_THREE: {
    const IScsiChapAuthConfig *Config = AuthData->AuthConfig;
    CHAR8 Name[ISCSI_CHAP_NAME_SIZE];
    AsciiStrnCpyS (Name, sizeof (Name), Config->ChapUsername, sizeof (Name) - 1);
    // Room for "0x", two digits per byte and the NUL: 35 characters for a 16-byte digest.
    CHAR8  Hex[2 + 2 * ISCSI_CHAP_RESPONSE_SIZE + 1];
    UINT32 HexSize = sizeof (Hex);
    // The response was computed when the target's challenge arrived in step two; here it is only
    // turned into text.
    if (EFI_ERROR (Status = IScsiAddKey (Pdu, "CHAP_N", Name)) ||
        EFI_ERROR (Status = IScsiDigestToHexText (AuthData->Response, Hex, &HexSize)) ||
        EFI_ERROR (Status = IScsiAddKey (Pdu, "CHAP_R", Hex))) {
      return Status;
    }
    if (Config->CHAPType == ISCSI_CHAP_MUTUAL) {
      UINT8 Identifier = 0;
      // Identifier and challenge are drawn afresh for each login, so an answer recorded earlier
      // does not fit. Both are kept, because step four computes the expected digest from them.
      if (EFI_ERROR (Status = IScsiRandomBytes (&Identifier, 1)) ||
          EFI_ERROR (Status = IScsiRandomBytes (AuthData->OwnChallenge, ISCSI_CHAP_RESPONSE_SIZE))) {
        return Status;
      }
      AuthData->OwnIdentifier      = Identifier;
      AuthData->OwnChallengeLength = ISCSI_CHAP_RESPONSE_SIZE;
      // The largest identifier, 255, takes three digits and the NUL.
      CHAR8 IdText[4];
      AsciiFormatPrint (IdText, sizeof (IdText), "%d", (UINT32)Identifier);
      // The size is passed by pointer and may have changed in the first conversion, so it is set
      // to the full buffer again.
      HexSize = sizeof (Hex);
      if (EFI_ERROR (Status = IScsiAddKey (Pdu, "CHAP_I", IdText)) ||
          EFI_ERROR (Status = IScsiDigestToHexText (AuthData->OwnChallenge, Hex, &HexSize)) ||
          EFI_ERROR (Status = IScsiAddKey (Pdu, "CHAP_C", Hex))) {
        return Status;
      }
      Conn->AuthStep = ISCSI_CHAP_STEP_FOUR;
    }
    Header[1] |= 0x80;
    return EFI_SUCCESS;
  }

  default:
    return EFI_PROTOCOL_ERROR;
  }
}

// Joins the queued answer into one text, parses its keys and checks those the current step
// expects. A missing or malformed key is a protocol error, while a wrong proof or name from the
// target is a security violation.
EFI_STATUS
IScsiChapHandleResponse (IScsiConnection *Conn)
{
  IScsiSession      *Session  = Conn->Session;
  IScsiChapAuthData *AuthData = &Session->AuthData;
  UINT32 Size  = Conn->RspQue.BufSize;
  // One byte more than the answer, for the NUL that ends the text.
  auto  *Data  = (CHAR8 *)AllocatePool (Size + 1);
  if (Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  NetBufQueueCopy (&Conn->RspQue, Size, (UINT8 *)Data);
  Data[Size] = '\0';
  LIST_ENTRY *Keys = IScsiParseKeys (Data, Size);
  if (Keys == nullptr) {
    FreePool (Data);
    return EFI_PROTOCOL_ERROR;
  }
  // The steps run in a lambda so that each early return still passes the clean-up below.
  auto Handle = [&] () -> EFI_STATUS {
    UINT64 Number;
    switch (Conn->AuthStep) {
    case ISCSI_CHAP_INITIAL: {
      CHAR8 *Tag = IScsiTakeKey (Keys, "TargetPortalGroupTag");
      if (Tag == nullptr || !IScsiParseNumberMax (Tag, 65535, &Number)) {
        return EFI_PROTOCOL_ERROR;
      }
      Session->TargetPortalGroupTag = (UINT16)Number;
      CHAR8 *Method = IScsiTakeKey (Keys, "AuthMethod");
      if (Method == nullptr) {
        return EFI_PROTOCOL_ERROR;
      }
      const CHAR8 *Wanted = Session->AuthType == ISCSI_AUTH_TYPE_NONE   ? "None"
                            : Session->AuthType == ISCSI_AUTH_TYPE_CHAP ? "CHAP"
                                                                        : nullptr;
      // The target has to confirm exactly the method offered. If it answers "None" to an offer of
      // CHAP, the login ends here instead of going on without authentication. Another
      // authentication type has no wanted text and fails too.
      if (Wanted == nullptr || AsciiStrCmp (Method, Wanted) != 0) {
        return EFI_PROTOCOL_ERROR;
      }
      Conn->AuthStep = ISCSI_CHAP_STEP_ONE;
      return EFI_SUCCESS;
    }

    case ISCSI_CHAP_STEP_TWO: {
      CHAR8 *Algorithm  = IScsiTakeKey (Keys, "CHAP_A");
      CHAR8 *Identifier = IScsiTakeKey (Keys, "CHAP_I");
      CHAR8 *Challenge  = IScsiTakeKey (Keys, "CHAP_C");
      if (Algorithm == nullptr || AsciiStrCmp (Algorithm, kChapAlgorithmMd5) != 0 || Identifier == nullptr ||
          Challenge == nullptr || !IScsiParseNumberMax (Identifier, 255, &Number)) {
        return EFI_PROTOCOL_ERROR;
      }
      AuthData->TargetIdentifier = (UINT32)Number;
      UINT32 Length = 0;
      // An empty challenge is refused, as is one that does not fit the buffer.
      if (EFI_ERROR (IScsiHexTextToBytes (AuthData->TargetChallenge, &Length, ISCSI_CHAP_CHALLENGE_SIZE, Challenge)) ||
          Length == 0) {
        return EFI_PROTOCOL_ERROR;
      }
      AuthData->TargetChallengeLength = Length;
      const CHAR8 *Secret = AuthData->AuthConfig->ChapSecret;
      UINTN SecretLen     = SecretLength (Secret);
      if (SecretLen < ISCSI_CHAP_SECRET_MIN_LEN) {
        return EFI_PROTOCOL_ERROR;
      }
      // The next request is step three, which sends the response computed here.
      Conn->AuthStep = ISCSI_CHAP_STEP_THREE;
      return IScsiChapDigest (AuthData->TargetIdentifier, (const UINT8 *)Secret, SecretLen, AuthData->TargetChallenge,
                              Length, AuthData->Response);
    }

    // With one-way CHAP there is no proof of the target left to check.
    case ISCSI_CHAP_STEP_THREE:
      return EFI_SUCCESS;

    case ISCSI_CHAP_STEP_FOUR: {
      CHAR8 *Name     = IScsiTakeKey (Keys, "CHAP_N");
      CHAR8 *Response = IScsiTakeKey (Keys, "CHAP_R");
      if (Name == nullptr || Response == nullptr) {
        return EFI_PROTOCOL_ERROR;
      }
      UINT8  Received[ISCSI_CHAP_RESPONSE_SIZE];
      UINT32 Length = 0;
      // The exact length is required, since a shorter answer would leave the rest of Received
      // unset for the comparison.
      if (EFI_ERROR (IScsiHexTextToBytes (Received, &Length, sizeof (Received), Response)) ||
          Length != ISCSI_CHAP_RESPONSE_SIZE) {
        return EFI_PROTOCOL_ERROR;
      }
      const IScsiChapAuthConfig *Config = AuthData->AuthConfig;
      UINTN SecretLen = SecretLength (Config->ReverseChapSecret);
      if (SecretLen < ISCSI_CHAP_SECRET_MIN_LEN) {
        return EFI_PROTOCOL_ERROR;
      }
      UINT8 Expected[ISCSI_CHAP_RESPONSE_SIZE];
      // The target should have hashed the identifier and challenge sent in step three with the
      // reverse secret, so the same digest is computed here.
      EFI_STATUS Status = IScsiChapDigest (AuthData->OwnIdentifier, (const UINT8 *)Config->ReverseChapSecret, SecretLen,
                                           AuthData->OwnChallenge, AuthData->OwnChallengeLength, Expected);
      if (EFI_ERROR (Status)) {
        return Status;
      }
      BOOLEAN ResponseMatches = EqualInConstantTime (Received, Expected, sizeof (Expected));
      // The expected digest is wiped as soon as it has been compared, so it does not linger on the
      // stack.
      ZeroMem (Expected, sizeof (Expected));
      // The target must also be the one the attempt names.
      UINTN ExpectedNameLength = AsciiStrnLenS (Config->ReverseChapUsername, ISCSI_CHAP_NAME_SIZE - 1);
      // The lengths are compared first, so a name that is only the beginning of the other does not
      // match.
      BOOLEAN NameMatches = AsciiStrLen (Name) == ExpectedNameLength &&
                            CompareMem (Name, Config->ReverseChapUsername, ExpectedNameLength) == 0;
      // Both checks are complete before this line and share one status, so the result does not
      // tell which of them failed.
      return ResponseMatches && NameMatches ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
    }

    default:
      return EFI_PROTOCOL_ERROR;
    }
  };
  EFI_STATUS Status = Handle ();
  // The keys go before the text they were parsed from.
  IScsiFreeKeys (Keys);
  FreePool (Data);
  return Status;
}

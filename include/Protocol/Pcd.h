// The PCD protocols: the platform's build-time settings served by the PCD driver. PCD_PROTOCOL
// addresses a token by its token number (Token* slots) or by token space and ExTokenNumber;
// EFI_PCD_PROTOCOL (PI specification volume 3) only by token space and number.
#pragma once

#include <Uefi/UefiBaseType.h>

// Reads, writes, watches and enumerates platform settings through two tables of function pointers.
// The function types come in pairs: the plain form takes a token number alone, the EX form adds
// the token space GUID. PCD_PROTOCOL holds both forms, EFI_PCD_PROTOCOL the EX form only, and the
// two share the same types for callbacks and enumeration. A caller locates one of the tables by
// its GUID and has to use the structure that belongs to that GUID, because equal member names lie
// at different offsets.
inline EFI_GUID gPcdProtocolGuid    = { 0x11B34006, 0xD85B, 0x4D0A, { 0xA2, 0x90, 0xD5, 0xA5, 0x71, 0x31, 0x0E, 0xF7 } };
inline EFI_GUID gEfiPcdProtocolGuid = { 0x13A3F0F6, 0x264A, 0x3EF0, { 0xF2, 0xE0, 0xDE, 0xC5, 0x12, 0x34, 0x2F, 0x34 } };

// Called before a token changes: Guid NULL for the token-number form.
typedef VOID (EFIAPI *PCD_PROTOCOL_CALLBACK) (const EFI_GUID *CallBackGuid, UINTN CallBackToken, VOID *TokenData,
                                              UINTN TokenDataSize);
// A plain alias, so one handler function can be registered through either protocol.
typedef PCD_PROTOCOL_CALLBACK EFI_PCD_PROTOCOL_CALLBACK;

typedef VOID (EFIAPI *PCD_PROTOCOL_SET_SKU) (UINTN SkuId);

// The getters return the value itself and have no status, so a caller cannot tell a failed lookup
// from a stored value. The width has to match the token's declared type.
typedef UINT8 (EFIAPI *PCD_PROTOCOL_GET8) (UINTN TokenNumber);
typedef UINT16 (EFIAPI *PCD_PROTOCOL_GET16) (UINTN TokenNumber);
typedef UINT32 (EFIAPI *PCD_PROTOCOL_GET32) (UINTN TokenNumber);
typedef UINT64 (EFIAPI *PCD_PROTOCOL_GET64) (UINTN TokenNumber);
// The pointer comes without a length; the matching GET_SIZE call for the same token supplies it in
// bytes.
typedef VOID *(EFIAPI *PCD_PROTOCOL_GET_POINTER) (UINTN TokenNumber);
typedef BOOLEAN (EFIAPI *PCD_PROTOCOL_GET_BOOLEAN) (UINTN TokenNumber);
typedef UINTN (EFIAPI *PCD_PROTOCOL_GET_SIZE) (UINTN TokenNumber);

// An ExTokenNumber has meaning only together with its Guid: the same number in two token spaces
// names two different tokens.
typedef UINT8 (EFIAPI *PCD_PROTOCOL_GET_EX_8) (const EFI_GUID *Guid, UINTN ExTokenNumber);
typedef UINT16 (EFIAPI *PCD_PROTOCOL_GET_EX_16) (const EFI_GUID *Guid, UINTN ExTokenNumber);
typedef UINT32 (EFIAPI *PCD_PROTOCOL_GET_EX_32) (const EFI_GUID *Guid, UINTN ExTokenNumber);
typedef UINT64 (EFIAPI *PCD_PROTOCOL_GET_EX_64) (const EFI_GUID *Guid, UINTN ExTokenNumber);
typedef VOID *(EFIAPI *PCD_PROTOCOL_GET_EX_POINTER) (const EFI_GUID *Guid, UINTN ExTokenNumber);
typedef BOOLEAN (EFIAPI *PCD_PROTOCOL_GET_EX_BOOLEAN) (const EFI_GUID *Guid, UINTN ExTokenNumber);
typedef UINTN (EFIAPI *PCD_PROTOCOL_GET_EX_SIZE) (const EFI_GUID *Guid, UINTN ExTokenNumber);

// Unlike the getters, the setters return a status, which has to be checked to know whether the
// value was taken.
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET8) (UINTN TokenNumber, UINT8 Value);
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET16) (UINTN TokenNumber, UINT16 Value);
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET32) (UINTN TokenNumber, UINT32 Value);
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET64) (UINTN TokenNumber, UINT64 Value);
// *SizeOfBuffer in bytes; on a too large size it receives the token's largest size.
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET_POINTER) (UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET_BOOLEAN) (UINTN TokenNumber, BOOLEAN Value);

typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET_EX_8) (const EFI_GUID *Guid, UINTN ExTokenNumber, UINT8 Value);
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET_EX_16) (const EFI_GUID *Guid, UINTN ExTokenNumber, UINT16 Value);
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET_EX_32) (const EFI_GUID *Guid, UINTN ExTokenNumber, UINT32 Value);
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET_EX_64) (const EFI_GUID *Guid, UINTN ExTokenNumber, UINT64 Value);
// SizeOfBuffer is a pointer here as well, because the size travels both ways, as in
// PCD_PROTOCOL_SET_POINTER.
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET_EX_POINTER) (const EFI_GUID *Guid, UINTN ExTokenNumber,
                                                          UINTN *SizeOfBuffer, VOID *Buffer);
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_SET_EX_BOOLEAN) (const EFI_GUID *Guid, UINTN ExTokenNumber, BOOLEAN Value);

// Guid and TokenNumber choose the token to watch; a NULL Guid means TokenNumber is of the plain
// form, which is also what the callback then sees in CallBackGuid.
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_CALLBACK_ONSET) (const EFI_GUID *Guid, UINTN TokenNumber,
                                                          PCD_PROTOCOL_CALLBACK CallBackFunction);
// Takes the same three arguments as the registration, since together they identify which callback
// to remove.
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_CANCEL_CALLBACK) (const EFI_GUID *Guid, UINTN TokenNumber,
                                                           PCD_PROTOCOL_CALLBACK CallBackFunction);
// *TokenNumber 0 asks for the first token; EFI_NOT_FOUND after the last.
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_GET_NEXT_TOKEN) (const EFI_GUID *Guid, UINTN *TokenNumber);
// *Guid NULL asks for the first token space.
typedef EFI_STATUS (EFIAPI *PCD_PROTOCOL_GET_NEXT_TOKENSPACE) (const EFI_GUID **Guid);

// The token-number protocol: 31 slots.
typedef struct {
  // First slot in both tables, and the only one whose offset is the same in both.
  PCD_PROTOCOL_SET_SKU              SetSku;

  // Slots 1 to 7, addressed by token number alone.
  PCD_PROTOCOL_GET8                 TokenGet8;
  PCD_PROTOCOL_GET16                TokenGet16;
  PCD_PROTOCOL_GET32                TokenGet32;
  PCD_PROTOCOL_GET64                TokenGet64;
  PCD_PROTOCOL_GET_POINTER          TokenGetPtr;
  PCD_PROTOCOL_GET_BOOLEAN          TokenGetBool;
  PCD_PROTOCOL_GET_SIZE             TokenGetSize;

  // Slots 8 to 14, the EX getters under unprefixed names. Get8 is slot 8 here but slot 1 in
  // EFI_PCD_PROTOCOL, so a pointer to one table must not be cast to the other.
  PCD_PROTOCOL_GET_EX_8             Get8;
  PCD_PROTOCOL_GET_EX_16            Get16;
  PCD_PROTOCOL_GET_EX_32            Get32;
  PCD_PROTOCOL_GET_EX_64            Get64;
  PCD_PROTOCOL_GET_EX_POINTER       GetPtr;
  PCD_PROTOCOL_GET_EX_BOOLEAN       GetBool;
  PCD_PROTOCOL_GET_EX_SIZE          GetSize;

  // Slots 15 to 20: six setters against seven getters, because size has no setter of its own;
  // TokenSetPtr passes it along with the data.
  PCD_PROTOCOL_SET8                 TokenSet8;
  PCD_PROTOCOL_SET16                TokenSet16;
  PCD_PROTOCOL_SET32                TokenSet32;
  PCD_PROTOCOL_SET64                TokenSet64;
  PCD_PROTOCOL_SET_POINTER          TokenSetPtr;
  PCD_PROTOCOL_SET_BOOLEAN          TokenSetBool;

  PCD_PROTOCOL_SET_EX_8             Set8;
  PCD_PROTOCOL_SET_EX_16            Set16;
  PCD_PROTOCOL_SET_EX_32            Set32;
  PCD_PROTOCOL_SET_EX_64            Set64;
  PCD_PROTOCOL_SET_EX_POINTER       SetPtr;
  PCD_PROTOCOL_SET_EX_BOOLEAN       SetBool;

  // The last four slots, 27 to 30, have no Token* twins: their Guid parameter covers both ways of
  // addressing.
  PCD_PROTOCOL_CALLBACK_ONSET       CallbackOnSet;
  PCD_PROTOCOL_CANCEL_CALLBACK      CancelCallback;
  PCD_PROTOCOL_GET_NEXT_TOKEN       GetNextToken;
  PCD_PROTOCOL_GET_NEXT_TOKENSPACE  GetNextTokenSpace;
} PCD_PROTOCOL;

// 1 SKU slot + 7 + 7 getters + 6 + 6 setters + 4 others = 31. The check catches an added or lost
// slot, but not two that were swapped.
static_assert (sizeof (PCD_PROTOCOL) == 31 * sizeof (VOID *));

// The PI protocol: 18 slots, every token addressed by token space and number.
typedef struct {
  PCD_PROTOCOL_SET_SKU              SetSku;
  PCD_PROTOCOL_GET_EX_8             Get8;
  PCD_PROTOCOL_GET_EX_16            Get16;
  PCD_PROTOCOL_GET_EX_32            Get32;
  PCD_PROTOCOL_GET_EX_64            Get64;
  PCD_PROTOCOL_GET_EX_POINTER       GetPtr;
  PCD_PROTOCOL_GET_EX_BOOLEAN       GetBool;
  PCD_PROTOCOL_GET_EX_SIZE          GetSize;
  PCD_PROTOCOL_SET_EX_8             Set8;
  PCD_PROTOCOL_SET_EX_16            Set16;
  PCD_PROTOCOL_SET_EX_32            Set32;
  PCD_PROTOCOL_SET_EX_64            Set64;
  PCD_PROTOCOL_SET_EX_POINTER       SetPtr;
  PCD_PROTOCOL_SET_EX_BOOLEAN       SetBool;
  // Slots 14 to 17 here, against 27 to 30 in PCD_PROTOCOL.
  PCD_PROTOCOL_CALLBACK_ONSET       CallbackOnSet;
  PCD_PROTOCOL_CANCEL_CALLBACK      CancelCallback;
  PCD_PROTOCOL_GET_NEXT_TOKEN       GetNextToken;
  PCD_PROTOCOL_GET_NEXT_TOKENSPACE  GetNextTokenSpace;
} EFI_PCD_PROTOCOL;

// 1 SKU slot + 7 getters + 6 setters + 4 others = 18, which is 144 bytes with 64-bit pointers.
static_assert (sizeof (EFI_PCD_PROTOCOL) == 18 * sizeof (VOID *));

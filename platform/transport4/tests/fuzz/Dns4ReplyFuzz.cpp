// Any datagram as a reply to an A query for "target.test" (the id taken from the datagram, so
// the fuzzer gets past it), and every name in it read at every offset: no read past the
// message, no loop, and a result that keeps to its bounds.
#include "platform/transport4/Dns4Message.h"

#include "../../../../support/devicepath/tests/fuzz/FuzzBootServices.h"

const CHAR8 *const gEfiCallerBaseName = "Dns4ReplyFuzz";

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *Data, size_t Size)
{
  devpath_fuzz::FuzzInstallBootServices ();
  if (Size > 4096) {
    return 0;
  }
  static const UINT8 Name[] = { 6, 't', 'a', 'r', 'g', 'e', 't', 4, 't', 'e', 's', 't', 0 };
  UINT16      Id     = Size >= 2 ? (UINT16)(Data[0] << 8 | Data[1]) : 0;
  DNS4_ANSWER Answer = {};
  EFI_STATUS  Status = Dns4ReadReply (Data, (UINT32)Size, Id, Name, sizeof (Name), &Answer);
  if (Answer.Count > DNS4_MAX_ADDRESSES || (Status == EFI_SUCCESS) != (Answer.Count != 0)) {
    __builtin_trap ();
  }
  UINT8 Read[DNS4_MAX_NAME];
  for (UINT32 Offset = 0; Offset < Size && Offset < 512; Offset++) {
    UINT32 Length = 0, Next = 0;
    if (Dns4ReadName (Data, (UINT32)Size, Offset, Read, &Length, &Next) && (Length > DNS4_MAX_NAME || Next > Size)) {
      __builtin_trap ();
    }
  }
  return 0;
}

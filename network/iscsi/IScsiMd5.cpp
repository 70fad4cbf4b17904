// MD5 for CHAP, from OpenSSL: kept apart so that OpenSSL's headers meet no firmware header.
#include <openssl/crypto.h>
#include <openssl/md5.h>

#include <stddef.h>

#include "IScsiMd5.h"

int
IScsiMd5Digest (const void *const *Parts, const size_t *Lengths, size_t Count, unsigned char *Digest)
{
  MD5_CTX Context;
  if (MD5_Init (&Context) != 1) {
    return 0;
  }
  for (size_t Index = 0; Index < Count; Index++) {
    if (MD5_Update (&Context, Parts[Index], Lengths[Index]) != 1) {
      return 0;
    }
  }
  int Done = MD5_Final (Digest, &Context);
  OPENSSL_cleanse (&Context, sizeof (Context));
  return Done;
}

// The images' copy of OpenSSL's MD5 clears its state through this; the stores must stay. Hidden on
// the host: where a program also loads libcrypto.so, this one never stands in for libcrypto's own.
#if defined(FW_TARGET_AARCH64)
void
#else
__attribute__ ((visibility ("hidden"))) void
#endif
OPENSSL_cleanse (void *Buffer, size_t Length)
{
  volatile unsigned char *Bytes = (volatile unsigned char *)Buffer;
  while (Length-- > 0) {
    *Bytes++ = 0;
  }
}

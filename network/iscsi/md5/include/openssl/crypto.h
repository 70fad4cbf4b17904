/* The one routine of OpenSSL's crypto library the MD5 sources call (IScsiMd5.cpp has it). */
#ifndef OPENSSL_CRYPTO_H
#define OPENSSL_CRYPTO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void OPENSSL_cleanse (void *Buffer, size_t Length);

#ifdef __cplusplus
}
#endif

#endif

// MD5 over several parts in order; 1 on success. Declared with the C types only, for the file
// that calls OpenSSL and its callers alike.
#pragma once

#include <stddef.h>

int IScsiMd5Digest (const void *const *Parts, const size_t *Lengths, size_t Count, unsigned char *Digest);

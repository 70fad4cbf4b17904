/* MD5 for the firmware images: no assembler, no threads, no standard I/O, no deprecation marks. */
#ifndef OPENSSL_CONFIGURATION_H
#define OPENSSL_CONFIGURATION_H

#define OPENSSL_NO_ASM 1
#define OPENSSL_NO_MD5_ASM 1
#define OPENSSL_NO_THREADS 1
#define OPENSSL_NO_STDIO 1
#define OPENSSL_NO_DEPRECATED_3_0_WARNINGS 1
#define OPENSSL_CONFIGURED_API 30000

#define SIXTY_FOUR_BIT 1
#undef SIXTY_FOUR_BIT_LONG
#undef THIRTY_TWO_BIT
#define RC4_INT unsigned int

#endif

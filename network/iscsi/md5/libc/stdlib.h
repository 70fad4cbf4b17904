/* OpenSSL's MD5 sources include <stdlib.h> and use nothing of it. */
#pragma once

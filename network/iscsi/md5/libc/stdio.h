/* OpenSSL's MD5 sources include <stdio.h> and use nothing of it. */
#pragma once

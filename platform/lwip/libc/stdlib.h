// What lwIP's sources take from <stdlib.h>, for their compile only (platform/lwip/LwipPort.cpp).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int FwLwipAtoi (const char *String);

#ifdef __cplusplus
}
#endif

#define atoi(String) FwLwipAtoi (String)

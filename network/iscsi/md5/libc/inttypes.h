/* OpenSSL's headers take the fixed-width integer types from <inttypes.h>. */
#pragma once

#include <stdint.h>

// The Internet checksum (RFC 1071).
#pragma once

#include <stddef.h>
#include <stdint.h>

// One's complement of the one's complement sum of the 16-bit words of buf in
// memory order (a last odd byte counts with a zero second byte); stored as is.
uint16_t InternetChecksum(const void *buf, size_t len);

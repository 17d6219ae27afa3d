// SHA-1 (FIPS 180-4) and base64 (RFC 4648, standard alphabet, '=' padding):
// the WebSocket handshake's accept value, on the client and the test relay.
// Nothing here protects a secret.
#pragma once
#include <cstddef>
#include <cstdint>

void Sha1_Digest(const void *bytes, size_t length, uint8_t out[20]);
// Writes the text and its terminating zero; returns its length, or 0 when
// out (capacity bytes) cannot hold it.
size_t Base64_Encode(const void *bytes, size_t length, char *out, size_t capacity);

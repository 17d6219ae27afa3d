// A whole answer of the registry's HTTP server as the registry client reads
// it: status line, headers, Content-Length against the body, error texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/modregistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The client holds the answer NUL-terminated, in a buffer of exactly its
    // length plus one: an over-read shows.
    std::vector<char> buf(size + 1);
    if (size) memcpy(buf.data(), data, size);
    buf[size] = '\0';
    char err[300];
    size_t at = 7, length = 7;
    int rc = ModRegistry_ReadAnswer(buf.data(), size, &at, &length, err, sizeof err);
    if (!memchr(err, 0, sizeof err)) abort();
    if (rc == 0) {
        if (err[0] || at < 4 || at > size || length != size - at) abort();
        if (memcmp(buf.data() + at - 4, "\r\n\r\n", 4) != 0) abort();
    } else if (rc != -1 || !err[0] || at != 0 || length != 0) {
        abort();
    } else {
        for (const char *c = err; *c; ++c)
            if ((unsigned char)*c < 0x20 || *c == 0x7f) abort();
    }
    return 0;
}

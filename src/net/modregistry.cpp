// The registry's HTTP client over plain HTTP/1.1, and the command-line verbs
// that list, install and remove mods.
#include "net/modregistry.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/mem.h"
#include "core/text.h"
#include "net/modinstall.h"
#include "net/modsets.h"
#include "net/netsock.h"

namespace {

// A server that sends nothing for this long, the connection still open, has
// stopped answering.
constexpr uint64_t kSilenceLimitMs = 30000;
// While this is zero, kSilenceLimitMs holds. Any other value replaces it for the requests that
// start after it is set, since ModRegistry_HttpGet reads it once per request.
uint64_t s_silenceForTest = 0;
// A whole request may take 30 s plus a second for every 32 KiB it may bring:
// a server that drips its answer cannot hold the player for ever.
constexpr uint64_t kDeadlineBaseMs = 30000;
constexpr uint64_t kDeadlineBytesPerSecond = 32768;
uint64_t s_deadlineForTest = 0;
constexpr size_t kIndexLimit = 262144;
// Added to a request's body limit, so that a body of the full allowed size still fits behind its
// header.
constexpr size_t kHeaderRoom = 16384;

char s_sizeText[32];

}  // namespace

const char *ModRegistry_FormatSize(uint64_t n)
{
    // The MB form begins at exactly 1048576, so 1572864 gives "1.5 MB". Below that, adding 512
    // rounds to the nearest KB: 1535 gives "1 KB", 1536 gives "2 KB" and 1048575 gives "1024 KB".
    // Anything under 1024, zero too, reads "1 KB".
    if (n > 1048575) Text_Format(s_sizeText, sizeof s_sizeText, "%.1f MB", double(n) / 1048576.0);
    else if (n >= 1024) Text_Format(s_sizeText, sizeof s_sizeText, "%u KB", unsigned((n + 512) / 1024));
    else Text_Copy(s_sizeText, sizeof s_sizeText, "1 KB");
    return s_sizeText;
}

// Strips a known scheme, takes the host up to the first ":" or "/", then reads the port if a ":"
// follows. A path after the host is not looked at. When the port is refused, host has already been
// written, so a caller must go by the return value alone.
int ModRegistry_ParseAddress(const char *address, char *host, size_t hostSize, uint16_t *port)
{
    if (!address || !host || hostSize == 0 || !port) return -1;
    const char *p = address;
    if (std::strncmp(p, "ws://", 5) == 0) p += 5;
    else if (std::strncmp(p, "http://", 7) == 0) p += 7;
    // A "://" still there means a scheme other than the two stripped above, such as https, which
    // this plain HTTP client cannot speak.
    if (std::strstr(p, "://")) return -1;
    size_t n = std::strcspn(p, ":/");
    // The host must have 1 to 127 characters, and its closing NUL must fit the caller's buffer as
    // well.
    if (n < 1 || n > 127 || n + 1 > hostSize) return -1;
    std::memcpy(host, p, n);
    host[n] = '\0';
    p += n;
    *port = 80;
    if (*p == ':') {
        ++p;
        unsigned long v = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
            v = v * 10 + unsigned(*p - '0');
            // Testing after each digit keeps v from overflowing however many digits follow:
            // "65536" is refused at its fifth digit.
            if (v > 65535) return -1;
        }
        // Refuses "host:" with no digits after the colon, and port 0.
        if (digits == 0 || v == 0) return -1;
        *port = uint16_t(v);
    }
    return 0;
}

// Finds where the body starts, after the header's "\r\n\r\n", scanning
// from byte from on; -1 when absent.
static long HeaderEnd(const char *buf, size_t n, size_t from = 0)
{
    for (size_t i = from; i + 4 <= n; ++i)
        if (std::memcmp(buf + i, "\r\n\r\n", 4) == 0) return long(i + 4);
    return -1;
}

// The header's Content-Length: 1 with its value, 0 when it has none, -1
// when it is not a number.
static int DeclaredLength(const char *buf, size_t headerEnd, unsigned long long *declared)
{
    // The copy ends where the header ends, so neither the search nor strtoull can run on into the
    // body and take a number from there.
    std::string header(buf, headerEnd);
    size_t at = header.find("Content-Length:");
    if (at == std::string::npos) at = header.find("content-length:");
    if (at == std::string::npos) return 0;
    // 15 is the length of "Content-Length:" in either spelling.
    const char *v = header.c_str() + at + 15;
    while (*v == ' ' || *v == '\t') ++v;
    char *stop = nullptr;
    *declared = std::strtoull(v, &stop, 10);
    // strtoull leaves stop at its start when it found no digits, which tells a missing number from
    // a real 0.
    return stop == v ? -1 : 1;
}

int ModRegistry_ReadAnswer(const char *buf, size_t n, size_t *bodyAt, size_t *bodyLen, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    *bodyAt = 0;
    *bodyLen = 0;
    if (n == 0) {
        Text_Copy(err, errSize, "The server closed the connection without answering.");
        return -1;
    }
    long headerEnd = HeaderEnd(buf, n);
    int status = 0;
    // The minor version is read and dropped, so "HTTP/1.0 200" and "HTTP/1.1 200" both give status
    // 200. An answer whose header never ended is refused here too.
    if (headerEnd < 0 || std::strncmp(buf, "HTTP/1.", 7) != 0 || std::sscanf(buf, "HTTP/1.%*d %d", &status) != 1) {
        Text_Copy(err, errSize, "The server's answer was not HTTP.");
        return -1;
    }
    size_t length = n - size_t(headerEnd);
    unsigned long long declared = 0;
    int given = DeclaredLength(buf, size_t(headerEnd), &declared);
    // More bytes than declared fail just as fewer do. Without a Content-Length there is nothing to
    // compare with, and whatever came before the close counts as the body.
    if (given < 0 || (given > 0 && declared != length)) {
        Text_Copy(err, errSize, "The download stopped short.");
        return -1;
    }
    const char *b = buf + headerEnd;
    if (status != 200) {
        // This search and the strlen below rely on the NUL the caller puts at buf[n].
        const char *key = std::strstr(b, "\"error\":\"");
        if (key) {
            // 9 is the length of the searched text, so v is the first byte of the message. If the
            // closing quote is missing, the rest of the body is taken, and in both cases at most
            // 200 bytes are looked at.
            const char *v = key + 9;
            const char *q = std::strchr(v, '"');
            size_t len = q ? size_t(q - v) : std::strlen(v);
            if (len > 200) len = 200;
            // The server's text is shown to the player: no control bytes.
            std::string clean;
            for (size_t i = 0; i < len; ++i)
                if ((unsigned char)v[i] >= 0x20 && v[i] != 0x7f) clean.push_back(v[i]);
            Text_Format(err, errSize, "The server said: %s.", clean.c_str());
        } else {
            Text_Format(err, errSize, "The server answered %d.", status);
        }
        return -1;
    }
    *bodyAt = size_t(headerEnd);
    *bodyLen = length;
    return 0;
}

int ModRegistry_HttpGet(const char *address, const char *path, size_t bodyLimit, char **body, size_t *length,
                        std::atomic<uint64_t> *received, char *err, size_t errSize)
{
    Text_Clear(err, errSize);
    // The outputs are emptied before anything can fail, so body is null after every failure and a
    // caller has one pointer to look at.
    if (body) *body = nullptr;
    if (length) *length = 0;
    char host[128];
    uint16_t port;
    if (!path || !body || !length || ModRegistry_ParseAddress(address, host, sizeof host, &port) != 0) {
        Text_Copy(err, errSize, "That is not a server address this build can reach.");
        return -1;
    }
    if (Net_Startup() != 0) {
        Text_Copy(err, errSize, "The network would not start.");
        return -1;
    }
    const NetLayer *net = Net_GetLayer();
    uint32_t ip;
    if (net->resolve(host, port, &ip) != 0) {
        Text_Copy(err, errSize, "The server's name did not resolve.");
        return -1;
    }
    int s = net->open();
    if (s == NET_INVALID_SOCKET || net->connect(s, ip, port, NET_CONNECT_TIMEOUT_MS) != 0) {
        Net_CloseSocket(s);
        Text_Copy(err, errSize, "Nothing answered at the server's address.");
        return -1;
    }
    char request[512];
    // "Connection: close" asks the server to end the connection after its answer, which is what
    // marks the end of a body sent without a Content-Length.
    int reqLen = Text_Format(request, sizeof request,
                             "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: Quorvane\r\nAccept: */*\r\nConnection: close\r\n\r\n",
                             path, host);
    // A request length outside 1 to 511 is refused before send is tried, and a send that took only
    // part of the request counts as a failure.
    if (reqLen < 1 || reqLen > 511 || net->send(s, request, size_t(reqLen)) != reqLen) {
        Net_CloseSocket(s);
        Text_Copy(err, errSize, "The request did not go out.");
        return -1;
    }
    // Reading has to return at once when nothing has come, or the loop below could not look at its
    // two time limits.
    net->setNonBlocking(s);
    // The limit covers header and body together: a short header leaves room for a body somewhat
    // over bodyLimit, so a caller that needs an exact size must compare it, as
    // ModRegistry_CheckDownload does. The one byte more in the allocation is for the closing NUL.
    size_t cap = bodyLimit + kHeaderRoom;
    char *buf = static_cast<char *>(Mem_Alloc(cap + 1));
    if (!buf) {
        Net_CloseSocket(s);
        Text_Copy(err, errSize, "The answer is larger than it should be.");
        return -1;
    }
    size_t n = 0;
    long headerEnd = -1;
    unsigned long long declared = ~0ull;
    uint64_t lastData = Net_NowMs();
    // For the index, cap is 262144 + 16384 = 278528 bytes, which adds 8500 ms to the base: 38.5 s
    // in all.
    uint64_t deadline = lastData + (s_deadlineForTest ? s_deadlineForTest
                                                      : kDeadlineBaseMs + uint64_t(cap) * 1000 / kDeadlineBytesPerSecond);
    const uint64_t silenceLimit = s_silenceForTest ? s_silenceForTest : kSilenceLimitMs;
    const char *fault = nullptr;
    for (;;) {
        // Reached only when the buffer is full and the answer has not been seen to end, since a
        // declared length that was met leaves the loop at its foot.
        if (n >= cap) {
            fault = "The answer is larger than it should be.";
            break;
        }
        if (Net_NowMs() >= deadline) {
            fault = "The server took too long to answer.";
            break;
        }
        long got = net->recv(s, buf + n, cap - n);
        // The server closed the connection. That is no fault by itself: ModRegistry_ReadAnswer
        // decides below whether what came is whole.
        if (got == 0) break;
        // -2 is taken as nothing to read yet. The short sleep keeps the wait from using a whole
        // processor core, and lastData stays as it was so the silence goes on counting.
        if (got == -2) {
            if (Net_NowMs() - lastData > silenceLimit) {
                fault = "The server took too long to answer.";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (got < 0) {
            fault = "The connection went while reading.";
            break;
        }
        // Only the new bytes (and three before them) can complete the header's
        // end: an answer dripping in byte by byte is not scanned over and over.
        size_t from = n > 3 ? n - 3 : 0;
        n += size_t(got);
        lastData = Net_NowMs();
        if (headerEnd < 0) {
            headerEnd = HeaderEnd(buf, n, from);
            // The answer's length, when the header gives it: a server that
            // keeps the connection open has still said all it will say.
            if (headerEnd >= 0 && DeclaredLength(buf, size_t(headerEnd), &declared) <= 0) declared = ~0ull;
        }
        // Header bytes are left out, so a progress display can set this count against the size of
        // the file.
        if (headerEnd >= 0 && received) received->store(uint64_t(n - size_t(headerEnd)));
        // With no declared length the value is ~0ull, which no answer reaches, so reading goes on
        // until the close. Bytes beyond the declared length end the loop as well and are then
        // refused by ModRegistry_ReadAnswer.
        if (headerEnd >= 0 && n - size_t(headerEnd) >= declared) break;
    }
    Net_CloseSocket(s);
    // n is at most cap and the buffer has cap + 1 bytes, so the NUL fits even behind a full
    // answer.
    buf[n] = '\0';
    size_t bodyAt = 0, bodyLen = 0;
    if (fault) Text_Copy(err, errSize, fault);
    if (fault || ModRegistry_ReadAnswer(buf, n, &bodyAt, &bodyLen, err, errSize) != 0) {
        Mem_Free(buf);
        return -1;
    }
    char *b = buf + bodyAt;
    // The body moves to the start of the buffer because the caller must free the pointer Mem_Alloc
    // gave. The two ranges may overlap, hence memmove, and the extra byte brings the NUL along.
    std::memmove(buf, b, bodyLen + 1);
    *body = buf;
    *length = bodyLen;
    return 0;
}

void ModRegistry_SetDeadlineForTest(uint64_t ms) { s_deadlineForTest = ms; }
void ModRegistry_SetSilenceLimitForTest(uint64_t ms) { s_silenceForTest = ms; }

// Returns 0 on success, 1 when the work failed and 2 when no server address was given.
int ModRegistry_Cli(const char *verb, const char *modId, const char *serverAddress, const char *modRoot)
{
    char err[512];
    if (!verb) verb = "";
    if (!modId) modId = "";
    if (!modRoot) modRoot = ".";
    // Removal comes first because it works from the mod root alone and needs no server address.
    if (std::strcmp(verb, "remove") == 0) {
        if (ModInstall_Remove(modRoot, modId, err, sizeof err) != 0) {
            std::fprintf(stderr, "%s\n", err);
            return 1;
        }
        std::printf("Removed %s from %s/Mods\n", modId, modRoot);
        return 0;
    }
    if (!serverAddress || !serverAddress[0]) {
        std::fprintf(stderr, "The registry comes from a game server. Name one with --relay ws://host[:port],\n"
                             "or join a game once so its address is remembered.\n");
        return 2;
    }
    char *body = nullptr;
    size_t length = 0;
    auto *index = static_cast<ModRegistryIndex *>(Mem_Calloc(1, sizeof(ModRegistryIndex)));
    if (!index) return 1;
    int got = ModRegistry_HttpGet(serverAddress, "/api/mods", kIndexLimit, &body, &length, nullptr, err, sizeof err);
    // A count of 0 is a valid, empty registry; only a negative one is a failure.
    if (got == 0 && ModRegistry_ReadIndex(body, length, index, err, sizeof err) < 0) got = -1;
    if (got != 0) {
        std::fprintf(stderr, "The mod registry could not be read from %s. %s\n", serverAddress, err);
        Mem_Free(body);
        Mem_Free(index);
        return 1;
    }
    // The document stays for the reason of an entry that was left out.
    char *document = body;
    const size_t documentLength = length;
    // document now owns the first answer, which leaves body for the download. The two are freed
    // apart.
    body = nullptr;
    int code = 0;
    // "remove" has returned by now, so any verb but "list" goes down the install path.
    if (std::strcmp(verb, "list") == 0) {
        for (int i = 0; i < index->count; ++i) {
            const ModRegistryEntry &e = index->entries[i];
            char installed[32];
            const char *note = "";
            if (ModInstall_GetInstalledVersion(modRoot, e.id, installed, sizeof installed))
                note = std::strcmp(installed, e.version) == 0 ? ", installed" : ", another version installed";
            else if (!ModRegistry_IsOneClick(&e))
                note = ", installs by hand";
            std::printf("%-20s %s %s by %s%s\n    %s\n", e.id, e.name, e.version, e.author, note, e.page);
        }
    } else {
        const ModRegistryEntry *e = ModRegistry_FindById(index, modId);
        char why[400];
        // Fills why only when the index has no such id. The test of why[0] below relies on e being
        // tested first, as why is not set otherwise.
        if (!e) ModRegistry_WhyLeftOut(document, documentLength, modId, why, sizeof why);
        if (!e && why[0]) {
            std::fprintf(stderr, "%s\n", why);
            code = 1;
        } else if (!e) {
            std::fprintf(stderr, "The registry has no mod %s. --registry lists them.\n", modId);
            code = 1;
        } else if (!ModRegistry_IsOneClick(e)) {
            std::fprintf(stderr, "%s installs by hand:\n%s\n%s\n", e->name, e->manual, e->page);
            code = 1;
        } else {
            std::printf("Fetching %s %s by %s, %s\n", e->name, e->version, e->author, ModRegistry_FormatSize(e->size));
            // Without the flush the line could stay in the buffer until the download is over.
            std::fflush(stdout);
            char path[96];
            Text_Format(path, sizeof path, "/api/mods/%s/download", e->id);
            // Stays 1 unless all three steps below succeed.
            code = 1;
            // The order matters: nothing is unpacked before size and checksum match the registry.
            // The 0 passed as the game's fingerprint leaves out the comparison with a running
            // game. Each step writes to err, so the line printed on failure is from the step that
            // stopped.
            if (ModRegistry_HttpGet(serverAddress, path, size_t(e->size), &body, &length, nullptr, err, sizeof err) == 0 &&
                ModRegistry_CheckDownload(e, body, length, 0, err, sizeof err) == 0 &&
                ModInstall_FromZip(modRoot, e, body, length, err, sizeof err) == 0) {
                std::printf("Installed into %s. Play it with --mods %s\n", modRoot, e->modset);
                code = 0;
            } else {
                std::fprintf(stderr, "%s\n", err);
            }
            Mem_Free(body);
        }
    }
    Mem_Free(document);
    Mem_Free(index);
    return code;
}

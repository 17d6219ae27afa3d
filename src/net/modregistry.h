// The mod registry: its index document, the checks of a download, and the
// command-line verbs.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

enum { MODREGISTRY_MAX_ENTRIES = 32 };
constexpr uint64_t MODREGISTRY_MAX_DOWNLOAD = 64ull << 20;

struct ModRegistryEntry {
    char id[48];
    char name[32];
    char version[16];
    char author[64];
    char page[256];
    char modset[64];
    char url[512];
    uint64_t size;
    uint8_t sha256[32];
    uint64_t fingerprint;
    char manual[512];
};

struct ModRegistryIndex {
    int32_t count;
    ModRegistryEntry entries[MODREGISTRY_MAX_ENTRIES];
};

// Accepted entries (0 to 32), or -1 when the text is not a registry of version 1.
int ModRegistry_ParseIndex(const char *text, size_t length, ModRegistryIndex *out);
// The same, with a sentence saying why a text is not such a registry.
int ModRegistry_ReadIndex(const char *text, size_t length, ModRegistryIndex *out, char *why, size_t whySize);
// Why the document's entry with that id was left out of the index (a
// sentence naming the reason), or "" when no entry of that id was left out.
void ModRegistry_WhyLeftOut(const char *text, size_t length, const char *id, char *out, size_t size);
const ModRegistryEntry *ModRegistry_FindById(const ModRegistryIndex *index, const char *id);
const ModRegistryEntry *ModRegistry_FindForGame(const ModRegistryIndex *index, const char *setName,
                                                const char *setVersion, uint64_t fingerprint);
int ModRegistry_IsOneClick(const ModRegistryEntry *entry);
int ModRegistry_CheckGameData(const ModRegistryEntry *entry, uint64_t gameFingerprint, char *out, size_t size);
int ModRegistry_CheckDownload(const ModRegistryEntry *entry, const void *bytes, size_t length,
                              uint64_t gameFingerprint, char *out, size_t size);

// "%.1f MB" from 1 MiB, else whole KB (at least 1), in one shared buffer
// that the next call overwrites.
const char *ModRegistry_FormatSize(uint64_t bytes);
// "ws://" or "http://" (or nothing) before host[:port]; 0, or -1 when refused.
int ModRegistry_ParseAddress(const char *address, char *host, size_t hostSize, uint16_t *port);
// GET over plain HTTP/1.1. 0 and a NUL-terminated body the caller frees with
// Mem_Free, or
// -1 with a sentence. received (may be NULL) counts the body bytes so far.
// The whole request has a deadline of 30 s and one more second for every
// 32 KiB of the largest answer it takes (body limit and header room).
int ModRegistry_HttpGet(const char *address, const char *path, size_t bodyLimit, char **body, size_t *length,
                        std::atomic<uint64_t> *received, char *err, size_t errSize);
// Tests: the deadline of every request from now on (0: the rule above).
void ModRegistry_SetDeadlineForTest(uint64_t ms);
// Tests: how long a server may send nothing before the request ends as one
// that took too long (0: 30 s).
void ModRegistry_SetSilenceLimitForTest(uint64_t ms);
// Reads a whole answer (n bytes, buf[n] == '\0'): 0 with where the body
// starts and its length when the status is 200, else -1 with a sentence.
int ModRegistry_ReadAnswer(const char *buf, size_t n, size_t *bodyAt, size_t *bodyLen, char *err, size_t errSize);

// Runs "list", "install" or "remove"; returns the process exit code.
int ModRegistry_Cli(const char *verb, const char *modId, const char *serverAddress, const char *modRoot);

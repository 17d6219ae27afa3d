// The socket calls of the network module (the WebSocket client and the
// registry's HTTP client), through one replaceable table so that tests and
// fuzz targets can stand a fake socket or resolver in for the system's.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int NET_INVALID_SOCKET = -1;
constexpr int NET_CONNECT_TIMEOUT_MS = 10000;

struct NetLayer {
    int (*open)(void);  // a TCP socket, or NET_INVALID_SOCKET
    int (*resolve)(const char *host, uint16_t port, uint32_t *address);
    int (*connect)(int socket, uint32_t address, uint16_t port, int timeoutMs);
    int (*setNonBlocking)(int socket);
    int (*setNoDelay)(int socket);
    long (*recv)(int socket, void *buffer, size_t size);
    long (*send)(int socket, const void *bytes, size_t count);
    void (*close)(int socket);
};

const NetLayer *Net_SystemLayer(void);  // for tests
// Installs a layer (NULL: the system's) and returns the one it replaces.
const NetLayer *Net_SetLayer(const NetLayer *layer);  // for tests and fuzzers
const NetLayer *Net_GetLayer(void);

int Net_Startup(void);  // nothing to start on this system: 0
void Net_CloseSocket(int socket);  // unless it is NET_INVALID_SOCKET
int Net_SetNonBlocking(int socket);
// > 0 bytes read, 0 the peer closed, -2 it would block, -1 an error.
long Net_Recv(int socket, void *buffer, size_t size);
// >= 0 bytes written, -2 it would block, -1 an error.
long Net_Send(int socket, const void *bytes, size_t count);
uint64_t Net_NowMs(void);  // a monotonic clock

// TCP sockets over POSIX: IPv4 only, what the network module's client
// needs. Results: 0 / -1, reads and writes as Socket_Recv and Socket_Send say.
// EINTR is retried everywhere; writes never raise SIGPIPE.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SOCKET_INVALID = -1;

int Socket_OpenTcp(void);  // an IPv4 stream socket, or SOCKET_INVALID
// The first IPv4 address of a host name (getaddrinfo), network byte order.
int Socket_Resolve(const char *host, uint16_t port, uint32_t *addressOut);
// Connects the socket, waiting at most timeoutMs; it is non-blocking after.
int Socket_Connect(int socket, uint32_t address, uint16_t port, int timeoutMs);
int Socket_SetNonBlocking(int socket);
int Socket_SetNoDelay(int socket);
// > 0 bytes read, 0 the peer closed, -2 it would block, -1 an error.
long Socket_Recv(int socket, void *buffer, size_t size);
// >= 0 bytes written, -2 it would block, -1 an error.
long Socket_Send(int socket, const void *bytes, size_t count);
void Socket_Close(int socket);
uint64_t Socket_NowMs(void);  // CLOCK_MONOTONIC
// Unpredictable bytes from the kernel (getrandom). 0 / -1.
int Socket_Random(void *out, size_t size);

/*
 * Opens, connects, reads and writes IPv4 TCP sockets through plain POSIX calls. A caller resolves
 * a host name, opens a socket and hands both results to Socket_Connect, which switches the socket
 * to non-blocking, so later reads and writes return -2 instead of waiting. The functions share no
 * state, and the descriptor stays the caller's to close, also after a failed connect.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

int Socket_OpenTcp(void)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s >= 0 ? s : SOCKET_INVALID;
}

int Socket_Resolve(const char *host, uint16_t port, uint32_t *addressOut)
{
    if (!host || !addressOut) return -1;
    char service[8];
    snprintf(service, sizeof service, "%u", unsigned(port));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int rc;
    // errno holds the cause only when getaddrinfo returns EAI_SYSTEM, so it is looked at in that
    // case alone.
    do rc = getaddrinfo(host, service, &hints, &found);
    while (rc == EAI_SYSTEM && errno == EINTR);
    if (rc != 0 || !found) return -1;
    int result = -1;
    if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
        *addressOut = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
        result = 0;
    }
    freeaddrinfo(found);
    return result;
}

int Socket_Connect(int socket, uint32_t address, uint16_t port, int timeoutMs)
{
    if (socket < 0 || Socket_SetNonBlocking(socket) != 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The port arrives in host byte order and is converted here; the address is already in network
    // order, as Socket_Resolve gives it.
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (connect(socket, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) return 0;
    // An interrupted connect carries on in the background, so EINTR is waited out like EINPROGRESS
    // rather than by calling connect again.
    if (errno != EINPROGRESS && errno != EINTR) return -1;
    // The wait is bounded: a listener whose accept queue is full never answers.
    uint64_t deadline = Socket_NowMs() + uint64_t(timeoutMs);
    for (;;) {
        // The time left is worked out anew each round, so signals cannot stretch the wait: with
        // 5000 ms allowed and an interruption after 1200, the next poll gets 3800.
        uint64_t now = Socket_NowMs();
        if (now >= deadline) return -1;
        pollfd p{socket, POLLOUT, 0};
        int n = poll(&p, 1, int(deadline - now));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
        return 0;
    }
}

int Socket_SetNonBlocking(int socket)
{
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

int Socket_SetNoDelay(int socket)
{
    int one = 1;
    return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? 0 : -1;
}

long Socket_Recv(int socket, void *buffer, size_t size)
{
    for (;;) {
        ssize_t n = recv(socket, buffer, size, 0);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
    }
}

long Socket_Send(int socket, const void *bytes, size_t count)
{
    for (;;) {
        ssize_t n = send(socket, bytes, count, MSG_NOSIGNAL);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? -2 : -1;
    }
}

void Socket_Close(int socket)
{
    if (socket >= 0) close(socket);
}

uint64_t Socket_NowMs(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

int Socket_Random(void *out, size_t size)
{
    uint8_t *p = static_cast<uint8_t *>(out);
    while (size > 0) {
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // getrandom may deliver fewer bytes than asked, so the next round fetches the rest.
        p += n;
        size -= size_t(n);
    }
    return 0;
}

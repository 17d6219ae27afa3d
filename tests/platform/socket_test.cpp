// The socket layer on 127.0.0.1: a connect that nobody answers stops at its
// limit, and reads and writes report blocking and closing apart.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/socket.h"

namespace {

int Listener(int backlog, uint16_t *port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(fd, backlog) != 0) return -1;
    getsockname(fd, reinterpret_cast<sockaddr *>(&at), &len);
    *port = ntohs(at.sin_port);
    return fd;
}

// A listener that never accepts and whose queue is full: the connect gives up
// at its limit instead of waiting on the system's minutes.
TEST(Socket, ConnectStopsAtItsLimitWhenTheAcceptQueueIsFull)
{
    uint16_t port = 0;
    int listener = Listener(0, &port);
    ASSERT_GE(listener, 0);
    uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::vector<int> sockets;
    bool refused = false;
    for (int i = 0; i < 16 && !refused; i++) {
        int s = Socket_OpenTcp();
        ASSERT_NE(s, SOCKET_INVALID);
        sockets.push_back(s);
        uint64_t start = Socket_NowMs();
        if (Socket_Connect(s, loopback, port, 300) != 0) {
            refused = true;
            EXPECT_LT(Socket_NowMs() - start, 5000u);
        }
    }
    EXPECT_TRUE(refused) << "some connect found the queue full";
    for (int s : sockets) Socket_Close(s);
    close(listener);
}

TEST(Socket, ResolveRecvSendAndClose)
{
    uint32_t address = 0;
    ASSERT_EQ(Socket_Resolve("127.0.0.1", 80, &address), 0);  // numeric: no name server is asked
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(Socket_Resolve(nullptr, 80, &address), -1);

    uint16_t port = 0;
    int listener = Listener(4, &port);
    int s = Socket_OpenTcp();
    ASSERT_EQ(Socket_Connect(s, address, port, 2000), 0);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char buf[8];
    EXPECT_EQ(Socket_Recv(s, buf, sizeof buf), -2) << "nothing yet: it would block";
    EXPECT_EQ(Socket_Send(s, "hi", 2), 2);
    ASSERT_EQ(recv(peer, buf, 2, MSG_WAITALL), 2);  // read, so that the close is orderly
    close(peer);
    long n = -2;
    for (int i = 0; i < 6000 && n == -2; i++) {  // 30 s at most: only a wait that failed ends on it
        n = Socket_Recv(s, buf, sizeof buf);
        if (n == -2) usleep(5000);
    }
    EXPECT_EQ(n, 0) << "the peer closed";
    EXPECT_NE(Socket_Send(s, "x", 1), -2);  // no SIGPIPE whatever comes back
    Socket_Close(s);
    close(listener);
    uint8_t r1[16] = {}, r2[16] = {};
    ASSERT_EQ(Socket_Random(r1, sizeof r1), 0);
    ASSERT_EQ(Socket_Random(r2, sizeof r2), 0);
    EXPECT_NE(memcmp(r1, r2, 16), 0);
}

}  // namespace

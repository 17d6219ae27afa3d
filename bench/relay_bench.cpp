// Ping to pong through the test relay on 127.0.0.1, eight clients at once,
// beside a plain TCP echo server of the same shape (one thread, poll) in the
// same run: the relay's WebSocket and protocol work should cost little over
// the bare round trip. Prints the median and the 99th percentile of both.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/matchmsg.h"
#include "relay/relay.h"
#include "relay/relay_client.h"

namespace {

// Runs two measurements of the same shape, one after the other, so that neither takes processor
// time from the other. In each, every client has a thread of its own that sends, waits for the
// whole answer and appends the microseconds to its own vector; the vectors are merged once the
// threads are joined. A client that fails stops early, which leaves fewer samples. The program
// turns both sample sets into quantiles, and its exit status says whether the relay kept within
// the limits.
constexpr int kClients = 8;
constexpr int kRounds = 3000;

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::vector<double> RelayRun(uint16_t port)
{
    std::vector<double> all;
    // Sized before any thread starts and never resized after, so each thread can append to its own
    // inner vector without a lock.
    std::vector<std::vector<double>> each(kClients);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int c = 0; c < kClients; c++) {
        threads.emplace_back([&, c] {
            RelayClient client;
            if (RelayClient_Connect(&client, port) != 0) return void(failures++);
            HelloRecord h{};
            h.protocolVersion = MATCHMSG_PROTOCOL;
            snprintf(h.playerName, sizeof h.playerName, "Bench%d", c);
            uint8_t buf[256];
            size_t n = MatchMsg_EncodeHello(&h, buf, sizeof buf);
            RelayClient_Send(&client, RelayBytes(buf, buf + n));
            if (RelayClient_Expect(&client, MSG_WELCOME).empty()) return void(failures++);
            for (int i = 0; i < kRounds; i++) {
                PingRecord p{uint32_t(i), uint64_t(i)};
                n = MatchMsg_EncodePing(MSG_PING, &p, buf, sizeof buf);
                // The clock starts after the ping is encoded, so a sample covers the send, the
                // relay's work and the wait for the pong.
                auto start = Clock::now();
                RelayClient_Send(&client, RelayBytes(buf, buf + n));
                // A client that gives up here keeps its earlier samples, but the total falls short
                // of 8 x 3000 = 24000 and main reports "no".
                if (RelayClient_Expect(&client, MSG_PONG, 2000).empty()) return void(failures++);
                each[size_t(c)].push_back(Micros(Clock::now() - start));
            }
            RelayClient_Close(&client);
        });
    }
    for (std::thread &t : threads) t.join();
    if (failures) fprintf(stderr, "relay_bench: %d relay clients failed\n", failures.load());
    for (auto &v : each) all.insert(all.end(), v.begin(), v.end());
    return all;
}

// The same traffic shape over a plain echo: 21 bytes out (a masked ping
// frame), 17 back (an unmasked pong frame).
std::vector<double> EchoRun()
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at);
    listen(listener, 16);
    // The port was left zero for the kernel to choose; this writes the chosen one into `at`, which
    // the clients connect to. The socket already listens, so clients may connect before the server
    // thread first polls.
    getsockname(listener, reinterpret_cast<sockaddr *>(&at), &len);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        std::vector<pollfd> fds = {{listener, POLLIN, 0}};
        while (!stop) {
            // The 50 ms timeout lets the loop notice `stop` even when no socket has anything to
            // report.
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            // Walked by index because accepting a client appends to `fds`, which may move its
            // storage. The new entry has zero revents, so this pass skips it.
            for (size_t i = 0; i < fds.size(); i++) {
                if (!fds[i].revents) continue;
                if (i == 0) {
                    int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
                    if (fd >= 0) {
                        int one = 1;
                        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        fds.push_back({fd, POLLIN, 0});
                    }
                    continue;
                }
                uint8_t buf[4096];
                ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    close(fds[i].fd);
                    // Only marked here and erased after the pass, so the indexes stay valid while
                    // the loop runs.
                    fds[i].fd = -1;
                    continue;
                }
                // One recv may hold several pings: 42 bytes give k = 0 and 21, so two replies.
                for (ssize_t k = 0; k + 21 <= n; k += 21) send(fds[i].fd, buf, 17, MSG_NOSIGNAL);
            }
            std::erase_if(fds, [](const pollfd &p) { return p.fd < 0; });
        }
        for (pollfd &p : fds) close(p.fd);
    });
    std::vector<std::vector<double>> each(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; c++) {
        threads.emplace_back([&, c] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) return;
            // 0x8F is the mask bit plus a payload length of 15: 2 header bytes, 4 of mask and 15
            // of payload make 21. Unmasked, the answer is 2 + 15 = 17.
            uint8_t out[21] = {0x82, 0x8F}, in[17];
            for (int i = 0; i < kRounds; i++) {
                auto start = Clock::now();
                send(fd, out, sizeof out, MSG_NOSIGNAL);
                size_t got = 0;
                // TCP may deliver the 17 bytes in pieces, so the sample ends only when all have
                // arrived.
                while (got < sizeof in) {
                    ssize_t n = recv(fd, in + got, sizeof in - got, 0);
                    if (n <= 0) return void(close(fd));
                    got += size_t(n);
                }
                each[size_t(c)].push_back(Micros(Clock::now() - start));
            }
            close(fd);
        });
    }
    for (std::thread &t : threads) t.join();
    // Set only after every client is joined, since the server must answer until the last round
    // ends.
    stop = true;
    server.join();
    std::vector<double> all;
    for (auto &v : each) all.insert(all.end(), v.begin(), v.end());
    return all;
}

// Takes a copy, so sorting leaves the caller's samples in order. With 24000 samples, q = 0.5 picks
// index 12000; the min keeps q = 1 inside the vector.
double Quantile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

}  // namespace

int main()
{
    std::string error;
    RelayServer *relay = Relay_Start(RelayOptions{}, &error);
    if (!relay) {
        fprintf(stderr, "relay_bench: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> viaRelay = RelayRun(Relay_Port(relay));
    Relay_Stop(relay);
    std::vector<double> echo = EchoRun();
    double relayMedian = Quantile(viaRelay, 0.5), relayP99 = Quantile(viaRelay, 0.99);
    double echoMedian = Quantile(echo, 0.5), echoP99 = Quantile(echo, 0.99);
    printf("%d clients x %d pings on 127.0.0.1\n", kClients, kRounds);
    printf("relay ping->pong  median %7.1f us  p99 %7.1f us  (%zu samples)\n", relayMedian, relayP99, viaRelay.size());
    printf("plain TCP echo    median %7.1f us  p99 %7.1f us  (%zu samples)\n", echoMedian, echoP99, echo.size());
    // An echo run without samples has a median of 0, so any positive relay median fails the ratio.
    // With an echo median of 20 us, the relay may take up to 60.
    bool ok = viaRelay.size() == size_t(kClients * kRounds) && relayMedian <= 3 * echoMedian && relayP99 < 1000;
    printf("median within 3x of the echo and p99 under 1 ms: %s\n", ok ? "yes" : "no");
    return ok ? 0 : 1;
}

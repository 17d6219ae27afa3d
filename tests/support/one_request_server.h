// A web server on 127.0.0.1 for one request: it takes one connection, reads
// the request's head and hands the connection to the test's answer, then
// closes it. The port is the system's choice.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct OneRequestServer {
    int listener = -1;
    uint16_t port = 0;
    std::thread thread;
    explicit OneRequestServer(std::function<void(int connection)> answer)
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
        port = ntohs(a.sin_port);
        thread = std::thread([this, answer = std::move(answer)] {
            int c = accept(listener, nullptr, nullptr);
            if (c < 0) return;
            std::string request;
            char buf[512];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, size_t(n));
            }
            answer(c);
            close(c);
        });
    }
    // Ends a wait for the connection; an answer still running must be told
    // to end first.
    ~OneRequestServer()
    {
        shutdown(listener, SHUT_RDWR);
        thread.join();
        close(listener);
    }
    OneRequestServer(const OneRequestServer &) = delete;
    OneRequestServer &operator=(const OneRequestServer &) = delete;
};

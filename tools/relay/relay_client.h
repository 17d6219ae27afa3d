// A scripted client of the test relay: a plain blocking WebSocket client for
// tests that need several clients in one process. Every wait is bounded;
// the default bound only ends a wait that failed, so it is generous enough
// for a loaded machine, and a check that nothing comes gives its own.
#pragma once
#include <cstdint>
#include <string>

#include "relay/relay_codec.h"

struct RelayClient {
    int fd = -1;
    RelayBytes in;
};

// Connects to 127.0.0.1:port and completes the upgrade. 0 / -1.
int RelayClient_Connect(RelayClient *c, uint16_t port, int timeoutMs = 30000);
// One relay frame in one masked binary message.
int RelayClient_Send(RelayClient *c, const RelayBytes &frame);
int RelayClient_SendRaw(RelayClient *c, const RelayBytes &bytes);
// The next relay frame, waiting at most timeoutMs; empty on time-out or close.
RelayBytes RelayClient_Receive(RelayClient *c, int timeoutMs = 30000);
// The next relay frame of the type, skipping others; empty when none came.
RelayBytes RelayClient_Expect(RelayClient *c, uint8_t type, int timeoutMs = 30000);
// True when the relay closed the connection within the time.
bool RelayClient_Closed(RelayClient *c, int timeoutMs = 30000);
void RelayClient_Close(RelayClient *c);

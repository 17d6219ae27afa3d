/*
 * Sends socket calls through whichever table s_layer points at, the system's until another is
 * installed. Net_NowMs asks the platform directly, so a replaced layer does not change the time.
 */
#include "net/netsock.h"

#include "platform/socket.h"

static const NetLayer kSystemLayer = {
    Socket_OpenTcp, Socket_Resolve, Socket_Connect, Socket_SetNonBlocking,
    Socket_SetNoDelay, Socket_Recv, Socket_Send, Socket_Close,
};
static const NetLayer *s_layer = &kSystemLayer;

const NetLayer *Net_SystemLayer(void) { return &kSystemLayer; }

const NetLayer *Net_SetLayer(const NetLayer *layer)
{
    const NetLayer *previous = s_layer;
    // Never null, so the wrappers below call through it unchecked. Only the pointer is kept: the
    // table must outlive its use.
    s_layer = layer ? layer : &kSystemLayer;
    return previous;
}

const NetLayer *Net_GetLayer(void) { return s_layer; }

int Net_Startup(void) { return 0; }

void Net_CloseSocket(int socket)
{
    if (socket != NET_INVALID_SOCKET) s_layer->close(socket);
}

int Net_SetNonBlocking(int socket) { return s_layer->setNonBlocking(socket); }
long Net_Recv(int socket, void *buffer, size_t size) { return s_layer->recv(socket, buffer, size); }
long Net_Send(int socket, const void *bytes, size_t count) { return s_layer->send(socket, bytes, count); }
uint64_t Net_NowMs(void) { return Socket_NowMs(); }

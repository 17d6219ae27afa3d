// Relay frames into a match session, the lockstep pumped between them as the
// battle frame does: a flag byte, then whole relay frames back to back (each
// carries its own length). Memory beyond the fixed records is at most one
// map blob, one snapshot download and one upload.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "battle/orders.h"
#include "core/mem.h"
#include "net/lockstep.h"
#include "net/match.h"

namespace {

MatchSession *Session()
{
    static MatchSession *s = static_cast<MatchSession *>(calloc(1, sizeof(MatchSession)));
    return s;
}

// Called twice per frame, after dispatch and after the pumping and draining, so an overrun aborts
// close to the step that caused it.
void Check(const MatchSession *s, uint32_t baseBytes)
{
    if (s->outgoingBytes > MATCH_OUT_BYTES || s->ring.bytesUsed > MATCH_RING_BYTES ||
        s->ring.ordersUsed > MATCH_RING_ORDERS || s->ring.count > MATCH_RING_TURNS || s->eventCount > MATCH_EVENTS ||
        s->chatCount > MATCH_CHAT_RING || s->mapRequestCount > MATCH_MAP_REQUESTS)
        abort();
    if (s->mapTotal > MATCHMSG_MAP_MAX || s->downloadTotal > MATCHMSG_SNAPSHOT_MAX || s->downloadReceived > s->downloadTotal)
        abort();
    // A total counts only while its buffer pointer is set, since a size may be known with no
    // buffer held. The sum is 64-bit so that it can't wrap and hide an excess.
    uint64_t owned = uint64_t(s->mapBlob ? s->mapTotal : 0) + (s->downloadBytes ? s->downloadTotal : 0) +
                     (s->uploadBytes ? s->uploadSize : 0);
    if (g_MemStats.liveBytes > baseBytes + owned) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    MatchSession *s = Session();
    MatchSession_Clear(s);
    Lockstep_Reset();
    Orders_Reset(0);
    // Taken after the resets and before the session starts, so whatever is allocated from here on
    // is charged to the session.
    uint32_t baseBytes = g_MemStats.liveBytes;
    HelloRecord hello{};
    hello.protocolVersion = MATCHMSG_PROTOCOL;
    strcpy(hello.playerName, "Fuzz");
    MatchSession_Start(s, &hello);
    // Bit 1 starts as host, 2 queues move orders, 4 answers snapshot requests, 8 drains outgoing
    // frames. A flag byte of 10, for example, queues moves and drains, but neither hosts nor
    // uploads.
    const uint8_t flags = data[0];
    if (flags & 1) {
        // Already in a room as the host: map requests and chunks are read.
        s->state = MATCH_SESSION_ROOM;
        s->ownClientId = s->room.hostId = 1;
        uint8_t fp[32] = {};
        MatchSession_ExpectMap(s, fp, 1);
    }
    size_t pos = 1;
    uint64_t now = 1;
    static Order order;
    static uint8_t out[MATCHMSG_MAX_FRAME];
    for (int frames = 0; pos < size && frames < 4096; frames++) {
        size_t n = MatchMsg_FrameLength(data + pos, size - pos);
        // With a length of 0 pos would stop advancing, so the rest of the input is dropped.
        if (n == 0) break;
        // The clock moves before the call: the first frame arrives at 8, the second at 15.
        MatchSession_Dispatch(s, data + pos, n, now += 7);
        pos += n;
        Check(s, baseBytes);
        if (s->state == MATCH_SESSION_PLAYING && !Lockstep_IsActive())
            Lockstep_Start(s, s->ownSlot, s->setup.ticksPerTurn, s->startTurn);
        if (Lockstep_IsActive()) {
            if (flags & 2) {
                memset(&order, 0, sizeof order);
                order.kind = ORDER_MOVE;
                order.x = int32_t(frames);
                Lockstep_QueueUplink(&order);
            }
            Lockstep_Pump();
            // At most six steps per frame, each sending its sync before the due orders run.
            for (int t = 0; t < 6 && Lockstep_MayStep(); t++) {
                Lockstep_SendSync(Orders_GetTick(), 0);
                Orders_RunDue();
            }
            if (Lockstep_SnapshotRequested() && (flags & 4)) {
                uint8_t *bytes = static_cast<uint8_t *>(Mem_Alloc(40000));
                if (bytes) memset(bytes, 1, 40000);
                // The buffer isn't freed here; it passes to the lockstep, and a failed allocation
                // is handed over as null with length 0.
                Lockstep_HandSnapshot(bytes, bytes ? 40000 : 0, Orders_GetTick());
            }
            MatchSession_PumpSnapshotUpload(s, MATCHMSG_CHUNK);
            ChatLine line;
            while (Lockstep_PopChat(&line)) {
            }
            char text[256];
            Lockstep_StatusText(text, sizeof text);
            for (int i = 0; i < 16 && Lockstep_WatcherText("Fuzz", text, sizeof text); i++) {
            }
        }
        MapRequestRecord request;
        while (MatchSession_PopMapRequest(s, &request)) {
        }
        int32_t event;
        while (MatchSession_PopEvent(s, &event)) {
        }
        // Without this bit the outgoing queue keeps growing across frames, which puts its limit in
        // Check to the test.
        if (flags & 8)
            while (MatchSession_PopOutgoing(s, out, sizeof out) > 0) {
            }
        Check(s, baseBytes);
    }
    // The same resets as before the baseline, so the two counts can be compared for equality, not
    // just as an upper bound.
    Lockstep_Reset();
    Orders_Reset(0);
    MatchSession_Clear(s);
    if (g_MemStats.liveBytes != baseBytes) abort();  // everything the session owned is freed
    return 0;
}

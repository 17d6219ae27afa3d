// The match session: records, queues, the turn ring and the dispatcher of
// received relay frames.
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "net/match.h"

namespace {

// Carries one client's connection to the relay through its states, from hello over lobby and room
// to loading and playing, and holds what arrives until the game asks for it. Received frames enter
// at MatchSession_Dispatch, which decodes them, changes the session and for many messages pushes
// an event; callers then drain events, chat, map requests and turns with the Pop functions.
// Senders test the state and encode through SendFrame into one byte queue, which
// MatchSession_PopOutgoing empties frame by frame. Map and snapshot transfers live in heap buffers
// the session owns. The static buffers here are shared by all sessions without a lock, so calls
// must not overlap.
MatchSessionTap s_tap;
void *s_tapUser;

// A setup that gives 0 counts as 3 ticks, the same default the battle code uses; the two must
// agree, or a snapshot's tick would be matched to different turns.
uint32_t TicksPerTurn(const MatchSession *s) { return s->setup.ticksPerTurn ? s->setup.ticksPerTurn : 3; }

// Bit 0 of the setup's flags. It lets a client that is still loading take snapshot notices and
// chunks and acknowledge them, which otherwise needs the playing state.
bool SetupUnderWay(const MatchSession *s) { return (s->setup.flags & 1) != 0; }

// Leaves uploadRequestId alone: that is the server's request still to be answered, not part of the
// upload in progress.
void FreeUpload(MatchSession *s)
{
    Mem_Free(s->uploadBytes);
    s->uploadBytes = nullptr;
    s->uploadId = s->uploadTick = s->uploadSize = s->uploadSent = 0;
}

// Resets only the counters. The order bytes stay in place until later turns overwrite them.
void EmptyRing(TurnRing *r)
{
    r->head = r->count = r->turnsBuffered = 0;
    r->ordersUsed = r->bytesUsed = 0;
}

// Encodes into a frame on the stack and queues it whole, within the limit.
template <typename Encode>
int SendFrame(MatchSession *s, uint64_t limit, Encode encode)
{
    static uint8_t frame[MATCHMSG_MAX_FRAME];
    size_t n = encode(frame, sizeof frame);
    // A frame that does not fit is refused whole and the queue stays as it was. A limit below the
    // queue's size keeps room for other frames behind bulk data. MatchSession_Queue copies the
    // bytes, so the static buffer is free again for the next call.
    if (n == 0 || s->outgoingBytes + n > limit) return -1;
    return MatchSession_Queue(s, frame, n);
}

// False for a null session, and the senders lean on this for their own null check, so it must come
// first in their conditions. Both ends of the range are included.
bool InState(const MatchSession *s, int a, int b) { return s && s->state >= a && s->state <= b; }

// Back in the lobby: the room, the own slot, the turns and the map transfer
// of the room go.
void DropRoom(MatchSession *s)
{
    // Zeroing also sets the stored revision to 0, so TakeRoomState cannot turn down the next room
    // state as older, even one for the same room.
    memset(&s->room, 0, sizeof s->room);
    s->ownSlot = MATCH_NO_SLOT;
    s->state = MATCH_SESSION_LOBBY;
    EmptyRing(&s->ring);
    MatchSession_ResetMapTransfer(s);
    s->mapRequestCount = 0;
}

// Keeps the hello's name without blanks and tabs at either end.
void KeepOwnName(MatchSession *s, const char *name)
{
    // The name need not end in a zero within its 16 bytes. For "  Ann " n starts at 6, begin moves
    // to 2 and n back to 5, so 3 characters are kept; a name of 16 characters without blanks is
    // cut to 15.
    size_t n = strnlen(name, 16);
    size_t begin = 0;
    while (begin < n && (name[begin] == ' ' || name[begin] == '\t')) begin++;
    while (n > begin && (name[n - 1] == ' ' || name[n - 1] == '\t')) n--;
    size_t len = n - begin > 15 ? 15 : n - begin;
    memset(s->ownName, 0, sizeof s->ownName);
    memcpy(s->ownName, name + begin, len);
}

void ReceiveMapChunk(MatchSession *s, const MapChunkRecord &c, uint64_t now)
{
    if (s->state != MATCH_SESSION_ROOM || !s->mapIsWanted || s->mapFailed) return;
    // A chunk of some other map is passed over without failing the transfer, since it may still
    // answer an earlier request.
    if (memcmp(c.fingerprint, s->mapWanted, 32) != 0) return;
    // The time is never stored as 0, because 0 is what MatchSession_ResetMapTransfer leaves when
    // no transfer runs.
    s->mapLastChunkAt = now ? now : 1;
    if (c.total == 0) {
        s->mapNothingSent = 1;
        return;
    }
    // The first chunk to arrive, whatever its offset, fixes the total and allocates the whole map.
    // Every later chunk must name the same total, or the transfer fails and stays failed until the
    // next reset.
    if (!s->mapBlob) {
        s->mapBlob = static_cast<uint8_t *>(Mem_Alloc(c.total));
        if (!s->mapBlob) {
            s->mapFailed = 1;
            return;
        }
        s->mapTotal = c.total;
    } else if (c.total != s->mapTotal) {
        s->mapFailed = 1;
        return;
    }
    // The decoder guarantees offset + length within total and whole blocks.
    uint32_t block = c.offset / MATCHMSG_CHUNK;
    // mapBlocks holds one bit for each of 256 blocks, so a higher block number would index past
    // it. The sum is made in 64 bits so that a large offset cannot wrap round and pass.
    if (block >= 256 || uint64_t(c.offset) + c.length > s->mapTotal) {
        s->mapFailed = 1;
        return;
    }
    // A block that came before is skipped, so a repeated chunk is not counted twice in
    // mapReceived. Block 11, for example, is bit 3 of byte 1.
    if (s->mapBlocks[block / 8] & (1u << (block % 8))) return;
    if (c.length) memcpy(s->mapBlob + c.offset, c.data, c.length);
    s->mapBlocks[block / 8] = uint8_t(s->mapBlocks[block / 8] | (1u << (block % 8)));
    s->mapReceived += c.length;
}

void ReceiveSnapshotChunk(MatchSession *s, const SnapshotChunkRecord &c)
{
    bool allowed = s->state == MATCH_SESSION_PLAYING || (s->state == MATCH_SESSION_LOADING && SetupUnderWay(s));
    if (!allowed || c.total == 0) return;
    // Only a later chunk of the download in progress skips this branch. A chunk at offset 0 always
    // starts afresh, even with the same id, and a later chunk without a buffer is dropped, which
    // also swallows the rest of a download that was given up.
    if (!(c.id == s->downloadId && c.offset > 0 && s->downloadBytes)) {
        MatchSession_DropSnapshotDownload(s);
        if (c.offset > 0) return;
        // The id must be set before either refusal below, because MatchSession_SendSnapshotAck
        // takes the id it answers for from downloadId.
        s->downloadId = c.id;
        if (c.total > MATCHMSG_SNAPSHOT_MAX) {
            MatchSession_SendSnapshotAck(s, 0);
            return;
        }
        s->downloadBytes = static_cast<uint8_t *>(Mem_Alloc(c.total));
        if (!s->downloadBytes) {
            MatchSession_SendSnapshotAck(s, 0);
            return;
        }
        s->downloadTick = c.tick;
        s->downloadTotal = c.total;
        s->downloadReceived = 0;
    }
    // Snapshot chunks must come in order and without gaps, unlike map chunks: each has to begin
    // exactly where the last one ended and repeat the same total and tick. Anything else discards
    // the whole download.
    if (c.offset != s->downloadReceived || c.total != s->downloadTotal || c.tick != s->downloadTick ||
        uint64_t(c.offset) + c.length > s->downloadTotal) {
        MatchSession_DropSnapshotDownload(s);
        return;
    }
    if (c.length) memcpy(s->downloadBytes + c.offset, c.data, c.length);
    s->downloadReceived += c.length;
    if (s->downloadReceived >= s->downloadTotal) s->downloadComplete = 1;
}

void TakeMatchSetup(MatchSession *s, const MatchSetupRecord &setup)
{
    s->setup = setup;
    // MatchSession_TakeSetup compares this count with the caller's own, so a new setup is noticed
    // even when its event has been pushed out of the event queue.
    s->setupsTaken++;
    // Slots 8 and above all mean watching; the lockstep knows only 255.
    if (s->setup.ownSlot >= 8) s->setup.ownSlot = MATCH_NO_SLOT;
    s->ownSlot = s->setup.ownSlot;
    s->chatCount = 0;
    memset(s->slotStatus, 0, sizeof s->slotStatus);
    // Everything that belongs to an earlier match goes here: turns, transfers, chat, seat states
    // and the order sequence. Turn bundles are accepted from this point on, since the state
    // becomes loading.
    EmptyRing(&s->ring);
    s->resignSent = 0;
    s->uploadRequestId = 0;
    s->snapshotComing = 0;
    s->orderSequence = 0;
    s->startTurn = 0;
    FreeUpload(s);
    MatchSession_DropSnapshotDownload(s);
    MatchSession_ResetMapTransfer(s);
    s->mapRequestCount = 0;
    s->state = MATCH_SESSION_LOADING;
}

void TakeGo(MatchSession *s, uint32_t startTurn)
{
    s->snapshotComing = 0;
    // A client loading into a running match drops the turns buffered so far, because the go says
    // where its turns begin. In an ordinary start the ring is kept, so bundles that overtook the
    // go are not lost.
    if (s->state == MATCH_SESSION_LOADING && SetupUnderWay(s)) EmptyRing(&s->ring);
    if (s->state == MATCH_SESSION_PLAYING) {
        EmptyRing(&s->ring);
        // A go while already playing means the battle must be rebuilt. The flag tells the game so;
        // Match_Rejoin and Match_AwaitingLog clear it.
        s->resumed = 1;
        // A downloaded snapshot is kept only if it was taken at the very start of the go's turn:
        // with 3 ticks per turn and start turn 100 its tick must be 300.
        if (s->downloadTotal > 0 && s->downloadTick != TicksPerTurn(s) * startTurn) MatchSession_DropSnapshotDownload(s);
    }
    s->startTurn = startTurn;
    s->state = MATCH_SESSION_PLAYING;
}

void TakeRoomState(MatchSession *s, const RoomStateRecord &room)
{
    // An older revision of the same room is ignored. An equal revision is taken again, and another
    // room's state is taken whatever its revision.
    if (room.roomId == s->room.roomId && room.revision < s->room.revision) return;
    s->room = room;
    // During loading and playing the room record is refreshed, but the state stays and the own
    // slot remains the one the match setup gave.
    if (s->state != MATCH_SESSION_LOADING && s->state != MATCH_SESSION_PLAYING) {
        s->ownSlot = MATCH_NO_SLOT;
        // An own id of 0, as before the welcome, is not looked up, since it would match any slot
        // whose client id is 0.
        if (s->ownClientId != 0) {
            for (int i = 0; i < 8; i++) {
                if (room.slots[i].clientId == s->ownClientId) {
                    s->ownSlot = uint8_t(i);
                    break;
                }
            }
        }
        s->state = MATCH_SESSION_ROOM;
    }
    MatchSession_PushEvent(s, MATCH_EVENT_ROOM_STATE);
}

void TakeMapRequest(MatchSession *s, const MapRequestRecord &req)
{
    // Only the room's host queues map requests; at any other client they are dropped without an
    // error.
    if (s->state != MATCH_SESSION_ROOM || s->ownClientId != s->room.hostId) return;
    for (int i = 0; i < s->mapRequestCount; i++) {
        const MapRequestRecord &q = s->mapRequests[i];
        // The same block asked for again by the same player is queued once. After
        // MatchSession_PopMapRequest has taken the request out, a repeat is accepted, so a lost
        // chunk can be asked for anew.
        if (q.requesterId == req.requesterId && q.offset == req.offset) return;
    }
    if (s->mapRequestCount >= MATCH_MAP_REQUESTS) return;
    s->mapRequests[s->mapRequestCount++] = req;
}

void TakeChat(MatchSession *s, const ChatLine &line)
{
    // The newest line is kept apart from the ring, so it stays readable after MatchSession_PopChat
    // has emptied the ring. A full ring gives up its oldest line.
    s->lastChat = line;
    if (s->chatCount >= MATCH_CHAT_RING) {
        memmove(s->chatRing, s->chatRing + 1, sizeof(ChatLine) * (MATCH_CHAT_RING - 1));
        s->chatCount = MATCH_CHAT_RING - 1;
    }
    s->chatRing[s->chatCount++] = line;
    MatchSession_PushEvent(s, MATCH_EVENT_CHAT);
}

// Decoded records too big for the stack of a deep call chain.
struct Scratch {
    GameListRecord gameList;
    RoomStateRecord room;
    TurnBundle bundle;
    MatchSetupRecord setup;
    ChatLine chat;
};
// Each record is overwritten by the next message of its kind, so Dispatch copies what it wants to
// keep before it returns.
Scratch s_scratch;

}  // namespace

// ---- lifecycle ----

void MatchSession_Clear(MatchSession *session)
{
    if (!session) return;
    // The session must be zeroed or in use already, never raw memory: the transfer buffers it
    // points to are freed first. Clearing before freeing would lose those pointers.
    MatchSession_DropTransfers(session);
    memset(session, 0, sizeof *session);
}

void MatchSession_Start(MatchSession *session, const HelloRecord *hello)
{
    if (!session) return;
    MatchSession_Clear(session);
    // Zeroed memory would read as slot 0, a real seat, so the slot fields are set to the value for
    // no slot.
    session->ownSlot = MATCH_NO_SLOT;
    session->matchStatus.slot = MATCH_NO_SLOT;
    session->seatStatus.slot = MATCH_NO_SLOT;
    if (hello) KeepOwnName(session, hello->playerName);
    uint8_t frame[512];
    size_t n = hello ? MatchMsg_EncodeHello(hello, frame, sizeof frame) : 0;
    // Without a hello, or when it cannot be encoded or queued, the session ends up closed; the
    // caller learns this from the state, as there is no return value and no event.
    session->state = n && MatchSession_Queue(session, frame, n) == 0 ? MATCH_SESSION_HELLO : MATCH_SESSION_CLOSED;
}

void MatchSession_DropTransfers(MatchSession *session)
{
    if (!session) return;
    FreeUpload(session);
    MatchSession_DropSnapshotDownload(session);
    MatchSession_ResetMapTransfer(session);
    session->mapRequestCount = 0;
}

void MatchSession_MarkLost(MatchSession *session)
{
    // A session that is already closed stays as it is, so repeated calls push the lost event only
    // once.
    if (!session || session->state == MATCH_SESSION_CLOSED) return;
    session->state = MATCH_SESSION_CLOSED;
    MatchSession_PushEvent(session, MATCH_EVENT_LOST);
}

int MatchSession_IsQuiet(const MatchSession *session, uint64_t now)
{
    // Times are in milliseconds: with the last frame at 5000 the session turns quiet at 15000. The
    // test that now is not earlier keeps the unsigned subtraction from wrapping to a huge gap.
    return session && session->state == MATCH_SESSION_PLAYING && session->lastReceivedAt != 0 &&
           now >= session->lastReceivedAt && now - session->lastReceivedAt >= 10000;
}

void MatchSession_Ping(MatchSession *session, uint64_t now)
{
    if (!InState(session, 2, 5)) return;
    // A nextPingAt of 0 lets the first ping go at once. The time moves on even when the queue
    // refuses the frame, so a full queue is tried again 2000 ms later.
    if (session->nextPingAt != 0 && now < session->nextPingAt) return;
    session->nextPingAt = now + 2000;
    session->pingCounter++;
    PingRecord ping = {session->pingCounter, now};
    SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodePing(MSG_PING, &ping, f, c); });
}

// ---- transport ----

void MatchSession_SetTap(MatchSessionTap tap, void *user)
{
    s_tap = tap;
    s_tapUser = user;
}

int MatchSession_Dispatch(MatchSession *session, const uint8_t *frame, size_t size, uint64_t now)
{
    if (!session) return -1;
    // The tap sees every frame first, even on a closed session. When it returns nonzero the frame
    // is used up: nothing is parsed and lastReceivedAt does not move.
    if (s_tap && s_tap(frame, size, s_tapUser)) return 0;
    MatchMessage m;
    if (session->state == MATCH_SESSION_CLOSED || MatchMsg_ParseFrame(frame, size, &m) != 0) return -1;
    // Set once the frame itself parses, before its payload is decoded, so a frame with an
    // unreadable payload still counts as a sign of life.
    session->lastReceivedAt = now;
    MatchSession *s = session;
    const uint8_t *p = m.payload;
    size_t n = m.length;
    switch (m.type) {
    case MSG_WELCOME:
        if (MatchMsg_DecodeWelcome(&s->welcome, p, n) != 0) return -1;
        s->ownClientId = s->welcome.clientId;
        s->state = MATCH_SESSION_LOBBY;
        MatchSession_PushEvent(s, MATCH_EVENT_WELCOME);
        return 0;
    case MSG_NOTICE:
        if (MatchMsg_DecodeNotice(&s->notice, p, n) != 0) return -1;
        if (s->state == MATCH_SESSION_HELLO) {
            s->state = MATCH_SESSION_REFUSED;
        } else if ((s->state == MATCH_SESSION_LOADING || s->state == MATCH_SESSION_PLAYING) && s->notice.reason == 3 &&
                   s->notice.detail == 1) {
            // For this notice a client that was loading into a running match goes back to the
            // lobby, while any other loading or playing client ends as refused.
            s->state = s->state == MATCH_SESSION_LOADING && SetupUnderWay(s) ? MATCH_SESSION_LOBBY : MATCH_SESSION_REFUSED;
        } else if (s->state == MATCH_SESSION_ROOM && (s->notice.reason == 10 || s->notice.reason == 30)) {
            // The maker left before the start (the server has closed the
            // room), or the host removed this player: either way the server
            // has let this client go back to its lobby.
            DropRoom(s);
        }
        MatchSession_PushEvent(s, MATCH_EVENT_NOTICE);
        return 0;
    case MSG_PING: {
        PingRecord ping;
        if (MatchMsg_DecodePing(&ping, p, n) != 0) return -1;
        // A pong that finds the queue full says the peer stopped reading,
        // not that its ping could not be read.
        return SendFrame(s, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodePing(MSG_PONG, &ping, f, c); }) == 0
                   ? 0
                   : -2;
    }
    case MSG_PONG: {
        PingRecord pong;
        if (MatchMsg_DecodePing(&pong, p, n) != 0) return -1;
        // The pong brings back the time its ping was sent, so no list of open pings is needed. The
        // result is held between 1 and 65535: a reply within the same millisecond counts as 1. A
        // send time later than now is ignored.
        if (now >= pong.millis) {
            uint64_t d = now - pong.millis;
            s->pingMs = uint32_t(d < 1 ? 1 : d > 65535 ? 65535 : d);
        }
        return 0;
    }
    case MSG_GAME_LIST:
        if (MatchMsg_DecodeGameList(&s_scratch.gameList, p, n) != 0) return -1;
        s->gameList = s_scratch.gameList;
        MatchSession_PushEvent(s, MATCH_EVENT_GAME_LIST);
        return 0;
    case MSG_ROOM_STATE:
        if (MatchMsg_DecodeRoomState(&s_scratch.room, p, n) != 0) return -1;
        TakeRoomState(s, s_scratch.room);
        return 0;
    case MSG_CHAT:
        if (MatchMsg_DecodeChat(&s_scratch.chat, p, n) != 0) return -1;
        TakeChat(s, s_scratch.chat);
        return 0;
    case MSG_MAP_REQUEST: {
        MapRequestRecord req;
        if (MatchMsg_DecodeMapRequest(&req, p, n) != 0) return -1;
        TakeMapRequest(s, req);
        return 0;
    }
    case MSG_MAP_CHUNK: {
        MapChunkRecord chunk;
        if (MatchMsg_DecodeMapChunk(&chunk, p, n) != 0) return -1;
        ReceiveMapChunk(s, chunk, now);
        return 0;
    }
    case MSG_MATCH_SETUP:
        if (MatchMsg_DecodeMatchSetup(&s_scratch.setup, p, n) != 0) return -1;
        TakeMatchSetup(s, s_scratch.setup);
        MatchSession_PushEvent(s, MATCH_EVENT_MATCH_SETUP);
        return 0;
    case MSG_SLOT_LIST:
        if (MatchMsg_DecodeSlotList(&s->slotList, p, n) != 0) return -1;
        MatchSession_PushEvent(s, MATCH_EVENT_SLOT_LIST);
        return 0;
    case MSG_GO: {
        uint32_t startTurn;
        if (MatchMsg_DecodeGo(&startTurn, p, n) != 0) return -1;
        TakeGo(s, startTurn);
        MatchSession_PushEvent(s, MATCH_EVENT_GO);
        return 0;
    }
    case MSG_TURN_BUNDLE:
        if (MatchMsg_DecodeTurnBundle(&s_scratch.bundle, p, n) != 0) return -1;
        // A bundle outside loading and playing is dropped but is no error. One the ring has no
        // room for returns -1, because a skipped turn would leave a hole in the sequence.
        if (s->state != MATCH_SESSION_LOADING && s->state != MATCH_SESSION_PLAYING) return 0;
        if (MatchSession_StoreTurnBundle(s, &s_scratch.bundle) != 0) return -1;
        MatchSession_PushEvent(s, MATCH_EVENT_TURN);
        return 0;
    case MSG_MATCH_STATUS:
        if (MatchMsg_DecodeMatchStatus(&s->matchStatus, p, n) != 0) return -1;
        MatchSession_PushEvent(s, MATCH_EVENT_MATCH_STATUS);
        return 0;
    case MSG_SEAT_STATUS:
        if (MatchMsg_DecodeSeatStatus(&s->seatStatus, p, n) != 0) return -1;
        if (s->seatStatus.slot < 8) s->slotStatus[s->seatStatus.slot] = s->seatStatus.status;
        MatchSession_PushEvent(s, MATCH_EVENT_SEAT_STATUS);
        return 0;
    case MSG_SNAPSHOT_NOTICE: {
        SnapshotNoticeRecord notice;
        if (MatchMsg_DecodeSnapshotNotice(&notice, p, n) != 0) return -1;
        bool allowed = s->state == MATCH_SESSION_PLAYING || (s->state == MATCH_SESSION_LOADING && SetupUnderWay(s));
        if (!allowed || notice.id == 0) return 0;
        if (notice.direction == 1) {
            // Noted before any chunk arrives, so the client can already refuse the snapshot and
            // ask for the turn log with an acknowledgement of 0.
            s->downloadId = notice.id;
            s->snapshotComing = 1;
        } else if (notice.direction == 0) {
            s->uploadRequestId = notice.id;
        }
        return 0;
    }
    case MSG_SNAPSHOT_CHUNK: {
        SnapshotChunkRecord chunk;
        if (MatchMsg_DecodeSnapshotChunk(&chunk, p, n) != 0) return -1;
        ReceiveSnapshotChunk(s, chunk);
        return 0;
    }
    default: return 0;
    }
}

size_t MatchSession_PopOutgoing(MatchSession *session, uint8_t *buffer, size_t capacity)
{
    if (!session || session->outgoingBytes == 0) return 0;
    size_t n = MatchMsg_FrameLength(session->outgoing, size_t(session->outgoingBytes));
    if (n == 0) {
        session->outgoingBytes = 0;  // a head that is not a whole frame: nothing after it can be trusted
        return 0;
    }
    // A buffer too small gives 0, just as an empty queue does, but the frame stays at the head and
    // blocks those behind it. The buffer should hold MATCHMSG_MAX_FRAME bytes.
    if (!buffer || n > capacity) return 0;
    memcpy(buffer, session->outgoing, n);
    memmove(session->outgoing, session->outgoing + n, size_t(session->outgoingBytes) - n);
    session->outgoingBytes -= n;
    return n;
}

int MatchSession_Queue(MatchSession *session, const uint8_t *frame, size_t size)
{
    if (!session || !frame || size == 0 || session->outgoingBytes + size > MATCH_OUT_BYTES) return -1;
    memcpy(session->outgoing + session->outgoingBytes, frame, size);
    session->outgoingBytes += size;
    return 0;
}

// ---- senders ----

int MatchSession_RequestGameList(MatchSession *session)
{
    if (!InState(session, 2, 3)) return -1;
    return SendFrame(session, MATCH_OUT_BYTES, [](uint8_t *f, size_t c) { return MatchMsg_EncodeGameListRequest(f, c); });
}

int MatchSession_SendCreateGame(MatchSession *session, const HostGameRequest *request)
{
    if (!InState(session, 2, 3) || !request) return -1;
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeCreateGame(request, f, c); });
}

int MatchSession_SendJoin(MatchSession *session, const JoinRequest *request)
{
    if (!InState(session, 2, 3) || !request) return -1;
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeJoin(request, f, c); });
}

int MatchSession_SendLobbyChat(MatchSession *session, const ChatLine *line)
{
    if (!InState(session, 2, 3) || !line) return -1;
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeChat(line, f, c); });
}

int MatchSession_Leave(MatchSession *session)
{
    if (!InState(session, 3, 5)) return -1;
    if (SendFrame(session, MATCH_OUT_BYTES, [](uint8_t *f, size_t c) { return MatchMsg_EncodeEmpty(MSG_LEAVE, f, c); }) != 0)
        return -1;
    // The room is dropped only once the leave frame is queued; if the queue is full the session
    // stays where it is and the caller can try again.
    DropRoom(session);
    MatchSession_PushEvent(session, MATCH_EVENT_LEFT_ROOM);
    return 0;
}

int MatchSession_SendRoomAction(MatchSession *session, const RoomActionRecord *action)
{
    if (!InState(session, 3, 3) || !action) return -1;
    RoomActionRecord a = *action;
    // Actions 1 to 9 go out for the own seat whatever slot the caller filled in, and fail without
    // a seat. MatchSession_SendSlotAction is the way to name another seat.
    if (a.action >= 1 && a.action <= 9) {
        if (session->ownSlot == MATCH_NO_SLOT) return -1;
        a.slot = session->ownSlot;
    }
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeRoomAction(&a, f, c); });
}

int MatchSession_SendSlotAction(MatchSession *session, int slot, int action, int32_t value)
{
    if (!InState(session, 3, 3) || slot < 0 || slot > 7 || action < 1 || action > 3) return -1;
    RoomActionRecord a{};
    a.action = uint8_t(action);
    a.slot = uint8_t(slot);
    a.value = value;
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeRoomAction(&a, f, c); });
}

int MatchSession_SendStart(MatchSession *session)
{
    if (!InState(session, 3, 3)) return -1;
    return SendFrame(session, MATCH_OUT_BYTES, [](uint8_t *f, size_t c) { return MatchMsg_EncodeEmpty(MSG_START, f, c); });
}

int MatchSession_RequestMap(MatchSession *session, uint32_t offset)
{
    if (!InState(session, 3, 3) || !session->mapIsWanted) return -1;
    MapRequestRecord req{};
    memcpy(req.fingerprint, session->mapWanted, 32);
    req.offset = offset;
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeMapRequest(&req, f, c); });
}

int MatchSession_CanSendMapChunk(const MatchSession *session)
{
    // Callers can ask this before they read a block from disk. The space is measured against the
    // bulk limit, so map data stops while the queue fills up.
    return InState(session, 3, 3) && session->outgoingBytes + 16451 <= MATCH_BULK_BYTES;
}

int MatchSession_SendMapChunk(MatchSession *session, const MapChunkRecord *chunk)
{
    if (!MatchSession_CanSendMapChunk(session) || !chunk) return -1;
    return SendFrame(session, MATCH_BULK_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeMapChunk(chunk, f, c); });
}

int MatchSession_SendLoadProgress(MatchSession *session, int percent)
{
    if (!InState(session, 4, 4) || percent < 0 || percent > 100) return -1;
    return SendFrame(session, MATCH_OUT_BYTES,
                     [&](uint8_t *f, size_t c) { return MatchMsg_EncodeLoadProgress(uint8_t(percent), f, c); });
}

int MatchSession_SendLoaded(MatchSession *session, uint64_t worldHash)
{
    if (!InState(session, 4, 4)) return -1;
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeLoaded(worldHash, f, c); });
}

int MatchSession_SendMatchChat(MatchSession *session, const ChatLine *line)
{
    if (!InState(session, 4, 5) || !line) return -1;
    return SendFrame(session, MATCH_BULK_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeChat(line, f, c); });
}

int MatchSession_SendOrders(MatchSession *session, const uint8_t *const *orders, const uint16_t *lengths, int count)
{
    if (!InState(session, 5, 5) || count < 0 || count > MATCHMSG_MAX_ORDERS || (count > 0 && (!orders || !lengths)))
        return -1;
    static OrderBundle bundle;
    // The number is stored only after the frame is queued. If sequence 8 does not fit,
    // orderSequence stays 7 and the next attempt is 8 again, so the server sees no gap. A count of
    // 0 is allowed and still uses up a number.
    bundle.sequence = session->orderSequence + 1;
    bundle.count = uint8_t(count);
    for (int i = 0; i < count; i++) {
        bundle.orders[i] = orders[i];
        bundle.lengths[i] = lengths[i];
    }
    if (SendFrame(session, MATCH_OUT_BYTES, [](uint8_t *f, size_t c) { return MatchMsg_EncodeOrderBundle(&bundle, f, c); }) != 0)
        return -1;
    session->orderSequence = bundle.sequence;
    return 0;
}

int MatchSession_SendSync(MatchSession *session, uint32_t lastTurn, uint32_t tick, uint64_t hash)
{
    if (!InState(session, 5, 5)) return -1;
    SyncRecord sync = {lastTurn, tick, hash};
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeSync(&sync, f, c); });
}

int MatchSession_SendResult(MatchSession *session, const MatchResult *result)
{
    if (!InState(session, 5, 5) || !result) return -1;
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeResult(result, f, c); });
}

int MatchSession_SendResign(MatchSession *session)
{
    if (!InState(session, 5, 5) || session->ownSlot == MATCH_NO_SLOT) return -1;
    // Resigning twice counts as done and sends nothing. Only a new match setup clears the mark.
    if (session->resignSent) return 0;
    RoomActionRecord a{};
    a.action = 5;
    a.slot = session->ownSlot;
    a.value = 1;
    if (SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeRoomAction(&a, f, c); }) != 0)
        return -1;
    session->resignSent = 1;
    return 0;
}

int MatchSession_SendSnapshotAck(MatchSession *session, int received)
{
    if (!session) return -1;
    bool allowed = session->state == MATCH_SESSION_PLAYING || (session->state == MATCH_SESSION_LOADING && SetupUnderWay(session));
    // The id outlives MatchSession_DropSnapshotDownload, so a snapshot can still be refused after
    // its bytes are gone. An id of 0 means none was announced.
    if (!allowed || session->downloadId == 0) return -1;
    uint32_t id = session->downloadId;
    return SendFrame(session, MATCH_OUT_BYTES,
                     [&](uint8_t *f, size_t c) { return MatchMsg_EncodeSnapshotAck(id, received ? 1 : 0, f, c); });
}

// ---- map transfer ----

void MatchSession_ExpectMap(MatchSession *session, const uint8_t fingerprint[32], uint64_t now)
{
    if (!session || !fingerprint) return;
    // The reset wipes mapWanted too, so the new fingerprint has to be copied in after it.
    MatchSession_ResetMapTransfer(session);
    memcpy(session->mapWanted, fingerprint, 32);
    session->mapIsWanted = 1;
    session->mapLastChunkAt = now ? now : 1;
}

void MatchSession_ResetMapTransfer(MatchSession *session)
{
    if (!session) return;
    Mem_Free(session->mapBlob);
    session->mapBlob = nullptr;
    session->mapIsWanted = session->mapNothingSent = session->mapFailed = 0;
    session->mapTotal = session->mapReceived = 0;
    memset(session->mapBlocks, 0, sizeof session->mapBlocks);
    session->mapLastChunkAt = 0;
    memset(session->mapWanted, 0, sizeof session->mapWanted);
}

int MatchSession_MapBlockReceived(const MatchSession *session, uint32_t offset)
{
    if (!session || !session->mapBlob || offset >= session->mapTotal) return 0;
    uint32_t block = offset / MATCHMSG_CHUNK;
    return block < 256 && (session->mapBlocks[block / 8] & (1u << (block % 8))) ? 1 : 0;
}

int MatchSession_PopMapRequest(MatchSession *session, MapRequestRecord *out)
{
    if (!session || session->mapRequestCount == 0) return 0;
    // A null out discards the oldest entry; the chat and event Pop functions work the same way.
    if (out) *out = session->mapRequests[0];
    session->mapRequestCount--;
    memmove(session->mapRequests, session->mapRequests + 1, sizeof(MapRequestRecord) * session->mapRequestCount);
    return 1;
}

// ---- snapshots ----

int MatchSession_StartSnapshotUpload(MatchSession *session, uint8_t *bytes, uint32_t size, uint32_t tick)
{
    if (!session) {
        // The function owns bytes from the call on, so each path that does not keep them frees
        // them. The caller must not touch them again, even after -1.
        Mem_Free(bytes);
        return -1;
    }
    uint32_t id = session->uploadRequestId;
    // The request is used up whether or not the upload starts, so one request gets at most one
    // answer.
    session->uploadRequestId = 0;
    if (id == 0 || session->state != MATCH_SESSION_PLAYING) {
        Mem_Free(bytes);
        return -1;
    }
    FreeUpload(session);
    if (bytes && (size == 0 || size > MATCHMSG_SNAPSHOT_MAX)) {
        Mem_Free(bytes);
        bytes = nullptr;
    }
    if (bytes) {
        session->uploadBytes = bytes;
        session->uploadId = id;
        session->uploadTick = tick;
        session->uploadSize = size;
        session->uploadSent = 0;
        return 0;
    }
    // With no usable snapshot a chunk whose total is 0 goes out, so the request is still answered
    // instead of left open.
    SnapshotChunkRecord none{};
    none.id = id;
    return SendFrame(session, MATCH_OUT_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeSnapshotChunk(&none, f, c); });
}

uint32_t MatchSession_PumpSnapshotUpload(MatchSession *session, uint32_t budget)
{
    if (!session) return 0;
    uint32_t queued = 0;
    // The budget is tested before each chunk and counts whole frames, so the last one may go past
    // it; a budget of 1 still queues one chunk. When the queue is full, uploadSent stays put and
    // the next call goes on from the same offset.
    while (session->uploadBytes && session->uploadSent < session->uploadSize && queued < budget) {
        SnapshotChunkRecord chunk{};
        chunk.id = session->uploadId;
        chunk.tick = session->uploadTick;
        chunk.total = session->uploadSize;
        chunk.offset = session->uploadSent;
        uint32_t left = session->uploadSize - session->uploadSent;
        chunk.length = uint16_t(left < MATCHMSG_CHUNK ? left : MATCHMSG_CHUNK);
        chunk.data = session->uploadBytes + session->uploadSent;
        uint64_t before = session->outgoingBytes;
        if (SendFrame(session, MATCH_BULK_BYTES, [&](uint8_t *f, size_t c) { return MatchMsg_EncodeSnapshotChunk(&chunk, f, c); }) != 0)
            break;
        queued += uint32_t(session->outgoingBytes - before);
        session->uploadSent += chunk.length;
    }
    // The queue holds copies, so the snapshot can go as soon as its last chunk is queued, before
    // it has been sent.
    if (session->uploadBytes && session->uploadSent >= session->uploadSize) {
        Mem_Free(session->uploadBytes);
        session->uploadBytes = nullptr;
    }
    return queued;
}

void MatchSession_DropSnapshotDownload(MatchSession *session)
{
    if (!session) return;
    // downloadId and downloadTick are kept: the id is still needed to acknowledge or refuse the
    // snapshot.
    Mem_Free(session->downloadBytes);
    session->downloadBytes = nullptr;
    session->downloadTotal = session->downloadReceived = 0;
    session->downloadComplete = 0;
}

// ---- turns ----

// Moves the buffered orders to the front of the tables to make room.
static void CompactRing(TurnRing *r)
{
    if (r->count == 0) {
        r->ordersUsed = r->bytesUsed = 0;
        return;
    }
    // Headers go round in a ring, but order lengths, offsets and bytes are filled from front to
    // back, so the space of popped turns comes back only by moving the rest down. The head's first
    // order is the oldest one still needed.
    uint32_t f = r->headers[r->head].firstOrder;
    if (f == 0) return;
    // With first order 4 of 10, offset 120 and 300 bytes used, 6 orders move down 4 places and 180
    // bytes stay. If the buffered turns hold no orders, f equals ordersUsed and has no offset of
    // its own, so all the bytes go.
    uint32_t shift = f < r->ordersUsed ? r->orderOffsets[f] : r->bytesUsed;
    uint32_t keep = r->ordersUsed - f;
    memmove(r->orderLengths, r->orderLengths + f, keep * sizeof r->orderLengths[0]);
    memmove(r->orderOffsets, r->orderOffsets + f, keep * sizeof r->orderOffsets[0]);
    for (uint32_t i = 0; i < keep; i++) r->orderOffsets[i] -= shift;
    memmove(r->bytes, r->bytes + shift, r->bytesUsed - shift);
    r->ordersUsed = keep;
    r->bytesUsed -= shift;
    // Each buffered header must move by the same f, or its turn would later read another turn's
    // orders.
    for (uint32_t i = 0; i < r->count; i++) r->headers[(r->head + i) % MATCH_RING_TURNS].firstOrder -= f;
}

int MatchSession_StoreTurnBundle(MatchSession *session, const TurnBundle *bundle)
{
    if (!session || !bundle || bundle->entryCount > 9) return -1;
    TurnRing *r = &session->ring;
    uint32_t n = 0, b = 0;
    for (int i = 0; i < bundle->entryCount; i++) {
        n += bundle->entries[i].orderCount;
        for (int k = 0; k < bundle->entries[i].orderCount; k++) b += bundle->entries[i].lengths[k];
    }
    // The bytes are moved only when the new bundle would not fit behind the old ones. This
    // overwrites order data that MatchSession_PopTurn has handed out pointers to.
    if (uint64_t(r->ordersUsed) + n > MATCH_RING_ORDERS || uint64_t(r->bytesUsed) + b > MATCH_RING_BYTES) CompactRing(r);
    if (r->count >= MATCH_RING_TURNS || uint64_t(r->ordersUsed) + n > MATCH_RING_ORDERS ||
        uint64_t(r->bytesUsed) + b > MATCH_RING_BYTES)
        return -1;
    // Only a bundle without entries can stand for several turns; one with orders is always a
    // single turn, and a repeat of 0 counts as 1. PopTurn relies on this when it hands out
    // repeated turns as empty.
    uint16_t repeat = bundle->entryCount > 0 ? 1 : (bundle->repeat ? bundle->repeat : 1);
    TurnHeader &h = r->headers[(r->head + r->count) % MATCH_RING_TURNS];
    h = TurnHeader{};
    h.turn = bundle->turn;
    h.repeat = repeat;
    h.seatCount = bundle->entryCount;
    h.firstOrder = r->ordersUsed;
    for (int i = 0; i < bundle->entryCount; i++) {
        const TurnSeatEntry &e = bundle->entries[i];
        h.slots[i] = e.slot;
        h.orderCounts[i] = e.orderCount;
        for (int k = 0; k < e.orderCount; k++) {
            r->orderLengths[r->ordersUsed] = e.lengths[k];
            r->orderOffsets[r->ordersUsed] = r->bytesUsed;
            // The order bytes are copied, so the bundle's pointers need not stay valid after the
            // call.
            memcpy(r->bytes + r->bytesUsed, e.orders[k], e.lengths[k]);
            r->bytesUsed += e.lengths[k];
            r->ordersUsed++;
        }
    }
    r->count++;
    r->turnsBuffered += repeat;
    return 0;
}

int MatchSession_PopTurn(MatchSession *session, TurnBundle *out)
{
    if (!session || !out || session->ring.count == 0) return 0;
    TurnRing *r = &session->ring;
    TurnHeader &h = r->headers[r->head];
    out->turn = h.turn;
    out->repeat = 1;
    out->entryCount = h.seatCount;
    // A run of empty turns is handed out one at a time from the same header. Turn 40 with repeat 3
    // gives 40 and 41 here, then 42 through the other branch, which removes the header.
    if (h.repeat >= 2) {
        out->entryCount = 0;
        h.turn++;
        h.repeat--;
    } else {
        uint32_t index = h.firstOrder;
        for (int i = 0; i < h.seatCount; i++) {
            TurnSeatEntry &e = out->entries[i];
            e.slot = h.slots[i];
            e.orderCount = h.orderCounts[i];
            for (int k = 0; k < e.orderCount; k++, index++) {
                e.lengths[k] = r->orderLengths[index];
                // These pointers lead into the ring, so the caller must finish with the orders
                // before another bundle is stored or the session is cleared.
                e.orders[k] = r->bytes + r->orderOffsets[index];
            }
        }
        r->head = (r->head + 1) % MATCH_RING_TURNS;
        r->count--;
        if (r->count == 0) r->ordersUsed = r->bytesUsed = 0;
    }
    r->turnsBuffered--;
    // From here on startTurn names the next turn to play, no longer the one the go gave.
    session->startTurn = out->turn + 1;
    return 1;
}

int MatchSession_HeadTurnOrderCount(const MatchSession *session)
{
    if (!session || session->ring.count == 0) return -1;
    const TurnHeader &h = session->ring.headers[session->ring.head];
    // Lets the caller look at the next turn without taking it. 0 means an empty turn is waiting,
    // -1 that none is buffered.
    if (h.repeat >= 2) return 0;
    int n = 0;
    for (int i = 0; i < h.seatCount; i++) n += h.orderCounts[i];
    return n;
}

uint32_t MatchSession_TurnsBuffered(const MatchSession *session) { return session ? session->ring.turnsBuffered : 0; }

int MatchSession_PopChat(MatchSession *session, ChatLine *out)
{
    if (!session || session->chatCount == 0) return 0;
    if (out) *out = session->chatRing[0];
    session->chatCount--;
    memmove(session->chatRing, session->chatRing + 1, sizeof(ChatLine) * session->chatCount);
    return 1;
}

// ---- events ----

int MatchSession_PopEvent(MatchSession *session, int32_t *out)
{
    if (!session || session->eventCount == 0) return 0;
    if (out) *out = session->events[0];
    session->eventCount--;
    memmove(session->events, session->events + 1, sizeof(int32_t) * size_t(session->eventCount));
    return 1;
}

void MatchSession_PushEvent(MatchSession *session, int32_t event)
{
    if (!session) return;
    // A full queue loses its oldest event, so a caller that pops too rarely misses the early ones;
    // lasting facts have to be read from the session itself.
    if (session->eventCount >= MATCH_EVENTS) {
        memmove(session->events, session->events + 1, sizeof(int32_t) * (MATCH_EVENTS - 1));
        session->eventCount = MATCH_EVENTS - 1;
    }
    session->events[session->eventCount++] = event;
}

int MatchSession_TakeSetup(const MatchSession *session, uint32_t *seen, int atEvent)
{
    if (!session || !seen || session->setupsTaken == *seen) return 0;
    // A caller polling outside the event loop leaves the setup alone while its event is still
    // queued, so that earlier events are handled first. If two setups arrived, the first event
    // takes the newer one and the second finds nothing new.
    if (!atEvent)
        for (int i = 0; i < session->eventCount; i++)
            if (session->events[i] == MATCH_EVENT_MATCH_SETUP) return 0;  // taken in its turn
    *seen = session->setupsTaken;
    return 1;
}

// The map transfer inside the battle room: the host offers the room's map and
// answers requests with chunks of its transfer blob; every other player
// decides whether the map is there, can be fetched or cannot be had, fetches
// it in 16 KiB blocks (at most four asked for at once), checks it, keeps it
// as a received map pack and tells the server. Also the chat lines about the
// other players' transfers and the room's status line.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/mem.h"
#include "core/text.h"
#include "net/mapfp.h"
#include "net/mapxfer.h"
#include "net/match.h"
#include "net/websocket.h"
#include "screens/lobby_links.h"
#include "screens/multiplayer.h"

namespace {

// A fetch goes from XFER_DECIDE to XFER_RECEIVING and ends in XFER_DONE or XFER_FAILED; a new host
// or map class during the fetch sends it back to XFER_DECIDE. XFER_HAVE, XFER_DONE, XFER_CANNOT
// and XFER_FAILED are resting states: JoinerSide does nothing in them until the room or its map
// fingerprint changes.
enum JoinerState {
    XFER_NONE = 0,
    XFER_HAVE = 1,
    XFER_DECIDE = 2,
    XFER_RECEIVING = 3,
    XFER_DONE = 4,
    XFER_WAIT_CLASS = 5,
    XFER_CANNOT = 6,
    XFER_FAILED = 7,
};

// Milliseconds. A request is repeated after 15 s, so a silent host is asked several times before
// the 75 s limit ends the fetch.
constexpr uint64_t kStopMs = 75000, kRetryMs = 15000, kOfferMs = 3000;
constexpr size_t kWebSocketRoom = 65535;
constexpr int kMessages = 4;

// One outstanding block request. sentAt moves forward on each successful repeat, so it times the
// latest request, not the first.
struct RequestSlot {
    int inFlight;
    uint32_t offset;
    uint64_t sentAt;
};

// Belongs to one room id and one map fingerprint; JoinerSide replaces the whole record when either
// changes.
struct Joiner {
    uint32_t roomId;
    uint8_t fingerprint[32];
    char mapName[64];    // the relay's bytes: what names the files
    char shownName[64];  // the same without control bytes
    int state;
    // The room's map class at the last decision; XFER_WAIT_CLASS ends when the room shows a
    // different one.
    uint8_t classSeen;
    uint32_t hostId;
    // First offset not yet asked for. Blocks below it have either arrived or are held by a slot.
    uint32_t nextOffset;
    RequestSlot slots[4];
    // Last value that was really sent, so that equal values are not sent twice.
    int lastProgress;
};

// Holds two separate memories: the last offer sent (offered, offerAt, roomId, fingerprint) and the
// classification of a map (the cache fields). Repeating an offer therefore does not classify the
// map again. The blob is owned here and must go through FreeHostBlob before the record is
// overwritten.
struct Host {
    int offered;
    uint64_t offerAt;
    uint32_t roomId;
    uint8_t fingerprint[32];
    int cacheValid;
    uint8_t cacheFingerprint[32];
    int cacheStatus;
    uint8_t *blob;
    uint32_t blobSize;
};

// What a room slot looked like at the previous step, so that PlayerMessages can report changes
// only. announced is set once the "is receiving" line has been queued for the player.
struct SlotMemory {
    uint32_t clientId;
    int progress;
    int hasMap;
    int announced;
    int known;
};

struct TransferState {
    // Set while a room is being followed, so that leaving it clears the state once and not on each
    // later step.
    int held;
    Joiner joiner;
    Host host;
    char status[256];
    uint32_t statusCount;
    char messages[kMessages][192];
    int messageCount;
    SlotMemory slots[8];
};

TransferState s;

// An all-zero fingerprint is taken to mean that the room has no map yet; neither side acts on it.
bool ZeroFingerprint(const uint8_t *fp)
{
    for (int i = 0; i < 32; ++i)
        if (fp[i]) return false;
    return true;
}

void SetStatus(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a local buffer first and compares, so a step that sets the same sentence again
// leaves statusCount alone. A reader can thus take a changed count as a changed text.
void SetStatus(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    Text_FormatV(text, sizeof text, format, args);
    va_end(args);
    if (std::strcmp(text, s.status) == 0) return;
    Text_Copy(s.status, sizeof s.status, text);
    ++s.statusCount;
}

// Lines beyond the fourth waiting one are dropped. A format with a single %s simply leaves b
// unused.
void QueueMessage(const char *format, const char *a, const char *b = "")
{
    if (s.messageCount >= kMessages) return;
    Text_Format(s.messages[s.messageCount++], sizeof s.messages[0], format, a, b);
}

void FreeHostBlob()
{
    Mem_Free(s.host.blob);
    s.host.blob = nullptr;
    s.host.blobSize = 0;
}

// Sends nothing without a seat (ownSlot 8 or more) or when the value is unchanged. lastProgress is
// stored only after a successful send, so a later call with the same value tries again. Values 1
// to 100 are per cent, 254 means another map of that name is installed, 255 that the map could not
// be taken.
void SendProgress(MatchSession *session, int value)
{
    if (session->ownSlot >= 8 || value == s.joiner.lastProgress) return;
    RoomActionRecord a{};
    a.action = 9;
    a.value = value;
    if (MatchSession_SendRoomAction(session, &a) == 0) s.joiner.lastProgress = value;
}

const char *Shown() { return s.joiner.shownName; }

// Ends the fetch for this map: the received blocks are dropped, and XFER_FAILED is not left until
// the room or the fingerprint changes.
void Fail(MatchSession *session, const char *text)
{
    SetStatus("%s", text);
    MatchSession_ResetMapTransfer(session);
    s.joiner.state = XFER_FAILED;
    SendProgress(session, 255);
}

// Shipped maps are ruled out first, whatever the host announced; only then does the room's class
// count. It may run many times for one map, since class 0 leaves the state at XFER_DECIDE.
void Decide(MatchSession *session, const RoomStateRecord &room, uint64_t now)
{
    Joiner &j = s.joiner;
    int shipped = MapTransfer_ShippedMapClass(j.fingerprint);
    // The fingerprint decides first. A result outside 2..4 falls back to the name, which catches a
    // map with different contents under a shipped map's name.
    if (shipped < 2 || shipped > 4) shipped = MapTransfer_ShippedMapClassByName(j.mapName) ? MAPXFER_SHIPPED_NAME : 0;
    if (shipped) {
        char text[256];
        MapTransfer_StatusText(shipped, Shown(), Shown(), text, sizeof text);
        SetStatus("%s", text);
        j.state = XFER_CANNOT;
        return;
    }
    j.classSeen = room.mapClass;
    if (room.mapClass == MAPXFER_SENDABLE) {
        // Checked before anything is requested, because the name later names the saved files.
        if (!MapTransfer_IsValidMapName(j.mapName)) {
            j.state = XFER_CANNOT;
            SendProgress(session, 255);
            SetStatus("%s cannot be kept under that name, so it was not sent.", Shown());
        } else if (MapTransfer_MapInstalled(j.mapName)) {
            // JoinerSide has already found that no map of this name matches the fingerprint, so an
            // installed one must differ. Fetching would put two different maps under one name.
            j.state = XFER_CANNOT;
            SendProgress(session, 254);
            SetStatus("You have another map named %s. Move yours out of the game's folders to take the host's.", Shown());
        } else {
            // The slots and nextOffset are cleared because this point can be reached again after a
            // change of host, when they still describe requests to the old one.
            MatchSession_ExpectMap(session, j.fingerprint, now);
            j.hostId = room.hostId;
            j.nextOffset = 0;
            std::memset(j.slots, 0, sizeof j.slots);
            j.state = XFER_RECEIVING;
            SendProgress(session, 1);
            SetStatus("Receiving %s from the host.", Shown());
        }
        return;
    }
    char text[256];
    MapTransfer_StatusText(room.mapClass, Shown(), Shown(), text, sizeof text);
    SetStatus("%s", text);
    // Class 0 means that no offer has reached the room yet, so the state stays and the next step
    // decides again.
    if (room.mapClass != 0) j.state = XFER_WAIT_CLASS;
}

// Opens the blob, saves it as a pack, then computes the fingerprint afresh by map name. Only that
// last check shows that the game now finds the room's map under this name, so the server is told
// after it and not after the save.
void Complete(MatchSession *session, const RoomStateRecord &room)
{
    Joiner &j = s.joiner;
    MapParts parts{};
    const int opened = MapTransfer_OpenBlob(session->mapBlob, session->mapTotal, j.fingerprint, &parts);
    // The blob lives in the session and has to be opened before this reset; from here on only
    // parts is used.
    MatchSession_ResetMapTransfer(session);
    char text[256];
    if (opened == -2) {
        Text_Format(text, sizeof text, "What came from the host is not the room's %s, so it was not used.", Shown());
        return Fail(session, text);
    }
    if (opened != 0) {
        Text_Format(text, sizeof text, "The %s that came from the host could not be read.", Shown());
        return Fail(session, text);
    }
    const char *folder = Lobby_MapsFolder();
    // An empty folder name counts as a failed save.
    const int saved = folder[0] ? MapTransfer_SaveAsPack(folder, j.mapName, &parts) : -1;
    MapTransfer_FreeParts(&parts);
    if (saved != 0) {
        Text_Format(text, sizeof text, "%s came, but could not be kept in %s.", Shown(), folder);
        return Fail(session, text);
    }
    uint8_t fp[32];
    // A mismatch here means that the name leads to some other copy than the one just saved.
    if (MapFingerprint_Compute(j.mapName, fp) == 0 && std::memcmp(fp, room.mapFingerprint, 32) == 0) {
        RoomActionRecord a{};
        a.action = 7;
        std::memcpy(a.mapFingerprint, fp, 32);
        MatchSession_SendRoomAction(session, &a);
        j.lastProgress = 0;
        j.state = XFER_DONE;
        SetStatus("%s has come from the host.", Shown());
        return;
    }
    Text_Format(text, sizeof text, "%s came, but another copy of it is read first.", Shown());
    Fail(session, text);
}

// One step of the fetch: look for reasons to stop, release slots whose blocks arrived, hand out
// new requests, then report progress or finish.
void Receive(MatchSession *session, const RoomStateRecord &room, uint64_t now)
{
    Joiner &j = s.joiner;
    // Blocks from the old host are thrown away; the next step decides afresh with the new host or
    // class.
    if (room.hostId != j.hostId || room.mapClass != MAPXFER_SENDABLE) {
        MatchSession_ResetMapTransfer(session);
        j.state = XFER_DECIDE;
        return;
    }
    char text[256];
    if (session->mapNothingSent) {
        Text_Format(text, sizeof text, "The host could not send %s.", Shown());
        return Fail(session, text);
    }
    if (session->mapFailed) {
        Text_Format(text, sizeof text, "%s came in pieces that do not agree, so it was not used.", Shown());
        return Fail(session, text);
    }
    // The test now > mapLastChunkAt keeps the unsigned subtraction from wrapping to a huge value.
    // With the last chunk at 10000, the fetch still runs at 85000 and fails at 85001.
    if (session->mapLastChunkAt && now > session->mapLastChunkAt && now - session->mapLastChunkAt > kStopMs) {
        Text_Format(text, sizeof text, "The host stopped sending %s.", Shown());
        return Fail(session, text);
    }
    // A repeat that cannot be sent leaves sentAt as it was, so it is tried again on the next step.
    for (RequestSlot &slot : j.slots) {
        if (!slot.inFlight) continue;
        if (MatchSession_MapBlockReceived(session, slot.offset)) slot.inFlight = 0;
        else if (now - slot.sentAt > kRetryMs && MatchSession_RequestMap(session, slot.offset) == 0) slot.sentAt = now;
    }
    const bool totalKnown = session->mapBlob && session->mapTotal > 0;
    for (RequestSlot &slot : j.slots) {
        if (slot.inFlight) continue;
        if (!totalKnown) {
            // The first slot asks for offset 0 and moves nextOffset on, so the second slot stops
            // here and one request is out.
            if (j.nextOffset != 0) break;  // offset 0 alone until the size is known
        } else {
            // Skips blocks that are already there. For a total of 40000 bytes and 16384-byte
            // blocks the offsets are 0, 16384 and 32768; the next, 49152, is past the end and
            // stops the loop.
            while (j.nextOffset < session->mapTotal && MatchSession_MapBlockReceived(session, j.nextOffset))
                j.nextOffset += MATCHMSG_CHUNK;
            if (j.nextOffset >= session->mapTotal) break;
        }
        // nextOffset has not moved yet, so a failed request is made again on the next step.
        if (MatchSession_RequestMap(session, j.nextOffset) != 0) break;
        slot = {1, j.nextOffset, now};
        j.nextOffset += MATCHMSG_CHUNK;
    }
    if (!totalKnown) return;
    if (session->mapReceived < session->mapTotal) {
        // The product is taken in 64 bits because received * 100 would overflow 32 bits from about
        // 43 million bytes. The lower bound matters early on: 16384 of 5000000 bytes gives 0,
        // which is shown as 1.
        const int pct = std::clamp(int(uint64_t(session->mapReceived) * 100 / session->mapTotal), 1, 99);
        // Others are told in steps of at least ten points, so after 1 the next value sent is 11 or
        // more; the player's own status line follows each per cent.
        if (pct >= j.lastProgress + 10) SendProgress(session, pct);
        SetStatus("Receiving %s from the host, %d per cent.", Shown(), pct);
        return;
    }
    Complete(session, room);
}

// Starts over when the room or map changes, then runs the step that belongs to the current state.
void JoinerSide(MatchSession *session, const RoomStateRecord &room, uint64_t now)
{
    Joiner &j = s.joiner;
    if (room.roomId != j.roomId || std::memcmp(room.mapFingerprint, j.fingerprint, 32) != 0 || j.state == XFER_NONE) {
        MatchSession_ResetMapTransfer(session);
        j = Joiner{};
        j.roomId = room.roomId;
        std::memcpy(j.fingerprint, room.mapFingerprint, 32);
        Text_Copy(j.mapName, sizeof j.mapName, room.mapName);
        Lobby_PlainText(j.shownName, sizeof j.shownName, room.mapName);
        SetStatus("%s", "");
        uint8_t fp[32];
        // The name is checked before it is used to look for files. A map counts as present only if
        // its contents match, not just its name.
        const bool have = MapTransfer_IsValidMapName(j.mapName) && MapFingerprint_Compute(j.mapName, fp) == 0 &&
                          std::memcmp(fp, room.mapFingerprint, 32) == 0;
        j.state = have ? XFER_HAVE : XFER_DECIDE;
    }
    switch (j.state) {
    case XFER_DECIDE: Decide(session, room, now); break;
    case XFER_RECEIVING: Receive(session, room, now); break;
    case XFER_WAIT_CLASS:
        if (room.mapClass != j.classSeen) {
            j.state = XFER_DECIDE;
            // Decides in the same step and stores the new classSeen.
            Decide(session, room, now);
        }
        break;
    default: break;
    }
}

// Makes sure an offer for the current map is out before answering requests for it.
void HostSide(MatchSession *session, const RoomStateRecord &room, uint64_t now)
{
    Host &h = s.host;
    if (ZeroFingerprint(room.mapFingerprint)) return;
    // The room still shows no class 3 s after the offer, so the offer is made again.
    if (h.offered && room.mapClass == 0 && now - h.offerAt > kOfferMs) h.offered = 0;
    const bool same = h.offered && h.roomId == room.roomId && std::memcmp(h.fingerprint, room.mapFingerprint, 32) == 0;
    if (!same) {
        // The cached class and the blob belong to one fingerprint, so a new map discards both.
        if (!h.cacheValid || std::memcmp(h.cacheFingerprint, room.mapFingerprint, 32) != 0) {
            FreeHostBlob();
            h.cacheStatus = MapTransfer_IsValidMapName(room.mapName) ? MapTransfer_Classify(room.mapName, room.mapFingerprint)
                                                                    : MAPXFER_CANNOT_SEND;
            std::memcpy(h.cacheFingerprint, room.mapFingerprint, 32);
            h.cacheValid = 1;
        }
        RoomActionRecord a{};
        a.action = 43;
        a.slot = 255;
        a.value = h.cacheStatus;
        std::memcpy(a.mapFingerprint, room.mapFingerprint, 32);
        // offered is still 0 here, so a failed send is repeated on the next step, and requests
        // stay queued until then.
        if (MatchSession_SendRoomAction(session, &a) != 0) return;
        h.offered = 1;
        h.offerAt = now;
        h.roomId = room.roomId;
        std::memcpy(h.fingerprint, room.mapFingerprint, 32);
    }
    MapRequestRecord request;
    // Popping comes last in the condition: a request is taken off the queue only when the
    // connection has room for its answer.
    while (MatchSession_CanSendMapChunk(session) && WebSocket_GetSendQueued() <= kWebSocketRoom &&
           MatchSession_PopMapRequest(session, &request)) {
        // A request for an earlier map is dropped without an answer.
        if (std::memcmp(request.fingerprint, h.fingerprint, 32) != 0) continue;
        MapChunkRecord chunk{};
        chunk.requesterId = request.requesterId;
        std::memcpy(chunk.fingerprint, h.fingerprint, 32);
        chunk.offset = request.offset;
        if (h.cacheStatus == MAPXFER_SENDABLE && !h.blob) {
            // The blob is built at the first request, so a map that nobody fetches is not packed.
            const int built = MapTransfer_BuildBlob(room.mapName, h.fingerprint, &h.blob, &h.blobSize);
            if (built != 0) {
                FreeHostBlob();
                // Forces a new offer on the next step, which carries the corrected class;
                // cacheValid stays set, so the map is not classified as sendable again.
                h.offered = 0;
                h.cacheStatus = built == -2 ? MAPXFER_TOO_BIG : MAPXFER_CANNOT_SEND;
            }
        }
        if (h.cacheStatus == MAPXFER_SENDABLE && h.blob && request.offset < h.blobSize) {
            chunk.total = h.blobSize;
            // The last block is shorter: with a blob of 40000 bytes, offset 32768 gives 7232.
            chunk.length = uint16_t(std::min<uint32_t>(MATCHMSG_CHUNK, h.blobSize - request.offset));
            chunk.data = h.blob + request.offset;
        } else {
            chunk.offset = 0;  // an empty chunk says nothing can be sent
        }
        MatchSession_SendMapChunk(session, &chunk);
    }
}

// Compares each slot with its remembered state and queues a line for a change, then stores the new
// state.
void PlayerMessages(const MatchSession *session, const RoomStateRecord &room)
{
    for (int i = 0; i < 8; ++i) {
        const RoomSlot &slot = room.slots[i];
        SlotMemory &m = s.slots[i];
        // The progress values are read only when the record carries at least three tail parts.
        const int progress = room.tailParts >= 3 ? room.progress[i] : 0;
        const int hasMap = (slot.flags & 2) != 0;
        if (slot.kind != 1 || !m.known || m.clientId != slot.clientId) {
            // A new player (or none): remembered without a message.
            m = SlotMemory{slot.clientId, 0, hasMap, 0, slot.kind == 1};
            if (slot.kind != 1) continue;
        }
        // The player's own slot gets no lines, but is still remembered below.
        if (i != session->ownSlot) {
            char name[16];
            Lobby_PlainText(name, sizeof name, slot.name);
            if (!hasMap && progress >= 1 && progress <= 100 && !m.announced) {
                QueueMessage("%s is receiving the map from the host.", name);
                m.announced = 1;
            }
            // Said only about players whose receiving was announced.
            if (hasMap && !m.hasMap && m.announced) QueueMessage("%s has the map now.", name);
            if (progress != m.progress && progress == 255) QueueMessage("%s could not take the map.", name);
            if (progress != m.progress && progress == 254)
                QueueMessage("%s has another map of that name, so the host's was not sent.", name);
        }
        // Lets the next map's transfer be announced again.
        if (hasMap) m.announced = 0;
        m.hasMap = hasMap;
        m.progress = progress;
    }
}

}  // namespace

// The count is carried over, and raised if a status was showing, so that a reader notices that the
// text is now empty. The blob is freed first because the assignment would lose its pointer.
void Multiplayer_ResetMapTransfer(void)
{
    FreeHostBlob();
    const uint32_t count = s.statusCount + (s.status[0] ? 1 : 0);
    s = TransferState{};
    s.statusCount = count;
}

// Meant to be called repeatedly with a millisecond clock. Outside a room it clears the state once,
// including unread messages; in a room whose phase is not 0 it leaves everything as it is.
void Multiplayer_MapTransferStep(MatchSession *session, uint64_t now)
{
    if (!session || session->state != MATCH_SESSION_ROOM) {
        if (s.held) {
            FreeHostBlob();
            const uint32_t count = s.statusCount + 1;
            s = TransferState{};
            s.statusCount = count;
        }
        return;
    }
    s.held = 1;
    const RoomStateRecord &room = session->room;
    if (room.phase != 0) return;
    if (Multiplayer_IsHost()) {
        // A player who has become host while fetching drops the fetch.
        if (session->mapIsWanted) MatchSession_ResetMapTransfer(session);
        HostSide(session, room, now);
    } else {
        // The role can move away from this player, so the blob, the offer and the requests still
        // queued are discarded.
        FreeHostBlob();
        s.host = Host{};
        while (MatchSession_PopMapRequest(session, nullptr)) {
        }
        if (!ZeroFingerprint(room.mapFingerprint) && room.mapName[0]) JoinerSide(session, room, now);
    }
    PlayerMessages(session, room);
}

// Points into the shared state, so the text changes with later steps.
const char *Multiplayer_MapTransferStatus(void) { return s.status; }
uint32_t Multiplayer_MapTransferStatusCount(void) { return s.statusCount; }
int Multiplayer_MapTransferState(void) { return s.joiner.state; }

// Gives the oldest message first and returns 0 when none waits. The rest move down one place: of
// three messages, two are moved, which is 384 bytes.
int Multiplayer_PopMapTransferMessage(char *out, size_t size)
{
    if (s.messageCount == 0) return 0;
    Text_Copy(out, size, s.messages[0]);
    --s.messageCount;
    std::memmove(s.messages[0], s.messages[1], sizeof s.messages[0] * size_t(s.messageCount));
    return 1;
}

// Names only the first seated player without the map. The general text is written first and stays
// if there is no room or no such player.
void Multiplayer_MissingMapText(const RoomStateRecord *room, char *out, size_t size)
{
    if (!out || size == 0) return;
    Text_Copy(out, size, MatchMsg_ReasonText(29));
    if (!room) return;
    // A shipped class found from the fingerprint wins over the class the room announces.
    int mapClass = MapTransfer_ShippedMapClass(room->mapFingerprint);
    if (mapClass < 2 || mapClass > 4) mapClass = room->mapClass;
    char map[64];
    Lobby_PlainText(map, sizeof map, room->mapName);
    for (int i = 0; i < 8; ++i) {
        const RoomSlot &slot = room->slots[i];
        if (slot.kind != 1 || (slot.flags & 2)) continue;
        const unsigned p = room->tailParts >= 3 ? room->progress[i] : 0;
        char n[16];
        Lobby_PlainText(n, sizeof n, slot.name);
        // A player's own progress is tested before the map class, since it says more about why
        // this player is still without the map.
        if (p >= 1 && p <= 100) Text_Format(out, size, "Waiting for %s to receive the map, %u per cent.", n, p);
        else if (p == 255) Text_Format(out, size, "%s could not take the map.", n);
        else if (p == 254) Text_Format(out, size, "%s has another map named %s, so the host's was not sent.", n, map);
        else if (mapClass == 3) Text_Format(out, size, "%s does not have %s, which comes with The Ashen Tide.", n, map);
        else if (mapClass == 4) Text_Format(out, size, "%s does not have %s, one of Marrowick's map packs.", n, map);
        else if (mapClass == 7)
            Text_Format(out, size, "%s does not have %s, which is named as a shipped map and so is not sent.", n, map);
        else if (mapClass == 1) Text_Format(out, size, "%s does not have %s yet.", n, map);
        else Text_Format(out, size, "%s does not have %s.", n, map);
        return;
    }
}

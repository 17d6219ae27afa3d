// A relay frame as the match session receives it: the frame checks, then the
// decoder of its type. Decoded turn bundles hand every relay event to the
// event decoder, as the lockstep does.
#include <cstdint>
#include <cstdlib>

#include "net/matchmsg.h"

// Measures the input, parses it as one frame, then lets the message type choose the decoder that
// gets the payload. A decoder refusing its payload is a normal outcome, so most results are
// dropped. The aborts guard two agreements: the length finder and the parser accept the same
// frames, and decoded orders stay inside the payload.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t whole = MatchMsg_FrameLength(data, size);
    MatchMessage m;
    // A length of 0 means no frame was found; the parser still gets the whole input then, so that
    // a disagreement between the two shows.
    if (MatchMsg_ParseFrame(data, whole ? whole : size, &m) != 0) return 0;
    if (whole == 0) abort();  // the parser took what the frame finder refused
    const uint8_t *p = m.payload;
    size_t n = m.length;
    // One message is decoded per input, so the records can share storage; being static, it keeps
    // bytes from earlier inputs.
    static union {
        WelcomeRecord welcome;
        NoticeRecord notice;
        PingRecord ping;
        GameListRecord list;
        RoomStateRecord room;
        ChatLine chat;
        MapRequestRecord request;
        MapChunkRecord chunk;
        MatchSetupRecord setup;
        SlotListRecord slots;
        TurnBundle turn;
        MatchStatusRecord status;
        SeatStatusRecord seat;
        SnapshotNoticeRecord snapNotice;
        SnapshotChunkRecord snapChunk;
    } r;
    uint32_t go;
    switch (m.type) {
    case MSG_WELCOME: MatchMsg_DecodeWelcome(&r.welcome, p, n); break;
    case MSG_NOTICE: MatchMsg_DecodeNotice(&r.notice, p, n); break;
    case MSG_PING:
    case MSG_PONG: MatchMsg_DecodePing(&r.ping, p, n); break;
    case MSG_GAME_LIST: MatchMsg_DecodeGameList(&r.list, p, n); break;
    case MSG_ROOM_STATE: MatchMsg_DecodeRoomState(&r.room, p, n); break;
    case MSG_CHAT: MatchMsg_DecodeChat(&r.chat, p, n); break;
    case MSG_MAP_REQUEST: MatchMsg_DecodeMapRequest(&r.request, p, n); break;
    case MSG_MAP_CHUNK:
        // The length is tested before the index: 5 bytes end at data[4], but an empty chunk has no
        // last byte.
        if (MatchMsg_DecodeMapChunk(&r.chunk, p, n) == 0 && r.chunk.length && r.chunk.data[r.chunk.length - 1] == 0xFF)
            return 0;  // touch the last data byte: it must lie inside the frame
        break;
    case MSG_MATCH_SETUP: MatchMsg_DecodeMatchSetup(&r.setup, p, n); break;
    case MSG_SLOT_LIST: MatchMsg_DecodeSlotList(&r.slots, p, n); break;
    case MSG_GO: MatchMsg_DecodeGo(&go, p, n); break;
    case MSG_TURN_BUNDLE:
        if (MatchMsg_DecodeTurnBundle(&r.turn, p, n) == 0) {
            for (int e = 0; e < r.turn.entryCount; e++) {
                const TurnSeatEntry &entry = r.turn.entries[e];
                for (int k = 0; k < entry.orderCount; k++) {
                    // Orders point into the payload instead of being copied. With n = 10, an order
                    // at p + 6 may have length 4, while 5 aborts.
                    if (entry.orders[k] < p || entry.orders[k] + entry.lengths[k] > p + n) abort();
                    ServerEvent ev;
                    if (entry.slot == MATCHMSG_SERVER_SLOT) MatchMsg_DecodeServerEvent(&ev, entry.orders[k], entry.lengths[k]);
                }
            }
        }
        break;
    case MSG_MATCH_STATUS: MatchMsg_DecodeMatchStatus(&r.status, p, n); break;
    case MSG_SEAT_STATUS: MatchMsg_DecodeSeatStatus(&r.seat, p, n); break;
    case MSG_SNAPSHOT_NOTICE: MatchMsg_DecodeSnapshotNotice(&r.snapNotice, p, n); break;
    case MSG_SNAPSHOT_CHUNK: MatchMsg_DecodeSnapshotChunk(&r.snapChunk, p, n); break;
    default: break;
    }
    return 0;
}

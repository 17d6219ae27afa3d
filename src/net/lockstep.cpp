/*
 * Carries a match between its session and the order queue. Lockstep_Start binds a session;
 * Lockstep_Pump then sends the local orders gathered by Lockstep_QueueUplink and moves arrived
 * turns into the order queue. Each turn taken raises nextTurn, and Lockstep_MayStep lets the
 * battle advance only up to the tick where that turn begins, so no tick runs before its orders are
 * known. Sync hashes, chat, the result and the status texts go through the same session, and all
 * of it shares the one state s_ls.
 */
#include "net/lockstep.h"

#include <cstdio>
#include <cstring>

#include "battle/orders.h"
#include "core/mem.h"
#include "core/text.h"
#include "world/world.h"

namespace {

LockstepState s_ls;  // own slot 255 from Lockstep_Reset; until then nothing is active
// PumpUplink and QueueTurn both decode into it, one after the other, so its contents last only
// until the next decode.
Order s_order;  // the one decoded order: big, so kept off the stack

bool Live() { return s_ls.active && s_ls.session; }

// Falls back to 3 while the state is zeroed, so the division by it in Lockstep_Pump never meets
// zero.
uint32_t P() { return s_ls.ticksPerTurn ? s_ls.ticksPerTurn : 3; }

// The seat-control argument of a relay event; -1 gives no order.
int SeatControlArgument(const ServerEvent &e)
{
    if (e.kind == 1) return e.value == 0 ? 0 : e.value == 1 ? 2 : 3;
    if (e.kind == 2 || e.kind == 4) return 1;
    return -1;
}

// Stamps the turn's orders with the turn's first tick and queues them in bundle order. Entries
// from slots 0 to 7 hold player orders, those from the server slot hold events that become
// seat-control orders, and other slots are ignored.
void QueueTurn(const TurnBundle &turn)
{
    // With 3 ticks a turn, the orders of turn 5 all fall on tick 15.
    uint32_t tick = turn.turn * P();
    for (int i = 0; i < turn.entryCount; i++) {
        const TurnSeatEntry &e = turn.entries[i];
        for (int k = 0; k < e.orderCount; k++) {
            if (e.slot < 8) {
                size_t used = 0;
                // An order must fill its stated length exactly; one with bytes left over is
                // skipped, and the rest of the entry still counts.
                if (Order_Decode(&s_order, e.orders[k], e.lengths[k], &used) != 0 || used != e.lengths[k]) continue;
                // A player may not take seats or grant himself the sight of all.
                if (s_order.kind == ORDER_SEAT_CONTROL) continue;
                // Only the low byte is compared, so an argument of 0x0111 is dropped as well as
                // 0x0011.
                if (s_order.kind == ORDER_POWER_CODE && (s_order.argument & 0xFF) == 17) continue;
                // The seat comes from the slot the bundle names, not from the decoded bytes, so a
                // player cannot order for another seat. Slots count from 0 and seats from 1.
                s_order.seat = uint8_t(e.slot + 1);
                s_order.tick = tick;
                Orders_QueueRemote(&s_order);
            } else if (e.slot == MATCHMSG_SERVER_SLOT) {
                ServerEvent ev;
                if (MatchMsg_DecodeServerEvent(&ev, e.orders[k], e.lengths[k]) != 0 || ev.slot >= 8) continue;
                int argument = SeatControlArgument(ev);
                if (argument < 0) continue;
                // The shared order may still hold the fields of the last one decoded.
                memset(&s_order, 0, sizeof s_order);
                s_order.kind = ORDER_SEAT_CONTROL;
                s_order.seat = uint8_t(ev.slot + 1);
                s_order.tick = tick;
                s_order.argument = uint16_t(argument);
                Orders_QueueRemote(&s_order);
            }
        }
    }
}

// Sends what the turn's allowance takes from the front of the uplink; the
// taken orders leave it only once their bundle is queued.
void PumpUplink()
{
    if (s_ls.uplinkOrders == 0) return;
    // The allowance belongs to nextTurn: several pumps during one turn draw on the same counts,
    // which restart only when nextTurn has moved.
    if (s_ls.accountTurn != s_ls.nextTurn) {
        s_ls.accountTurn = s_ls.nextTurn;
        s_ls.accountBytes = 0;
        s_ls.accountOrders = 0;
    }
    const uint8_t *orders[MATCHMSG_MAX_ORDERS];
    uint16_t lengths[MATCHMSG_MAX_ORDERS];
    int taken = 0;
    uint64_t pos = 0, takenBytes = 0;
    while (taken < MATCHMSG_MAX_ORDERS && pos < s_ls.uplinkBytes) {
        size_t used = 0;
        if (Order_Decode(&s_order, s_ls.uplink + pos, size_t(s_ls.uplinkBytes - pos), &used) != 0 || used == 0) {
            // The orders before the broken one stay and are still sent below.
            s_ls.uplinkBytes = pos;  // what follows a broken order cannot be trusted
            break;
        }
        // The first order of a turn goes out even if it alone exceeds the byte allowance;
        // otherwise it would block the front of the uplink for good.
        bool first = s_ls.accountOrders == 0 && taken == 0;
        bool fits = s_ls.accountBytes + takenBytes + used <= LOCKSTEP_TURN_BYTES &&
                    s_ls.accountOrders + uint32_t(taken) + 1 <= LOCKSTEP_TURN_ORDERS;
        if (!first && !fits) break;
        // These point into the uplink itself, so its bytes must not move until the send has
        // returned.
        orders[taken] = s_ls.uplink + pos;
        lengths[taken] = uint16_t(used);
        taken++;
        takenBytes += used;
        pos += used;
    }
    // When the send fails nothing is charged or removed, and the next pump tries the same orders
    // again.
    if (taken > 0 && MatchSession_SendOrders(s_ls.session, orders, lengths, taken) == 0) {
        s_ls.accountBytes += takenBytes;
        s_ls.accountOrders += uint32_t(taken);
        memmove(s_ls.uplink, s_ls.uplink + pos, size_t(s_ls.uplinkBytes - pos));
        s_ls.uplinkBytes -= pos;
        s_ls.uplinkOrders -= uint32_t(taken);
    }
    // Cutting at a broken order leaves the count too high. With three queued and the second
    // broken, one is sent, the count says 2 and no bytes remain, so it is set right here.
    if (s_ls.uplinkBytes == 0) s_ls.uplinkOrders = 0;
}

const char *SlotName(int slot)
{
    const char *name = s_ls.session->setup.slots[slot].name;
    return name[0] ? name : "a player";
}

// Counts instead of testing for presence, so that Lockstep_WatcherText can tell two watchers of
// the same name apart.
int CountIn(const char (*list)[16], int count, const char *name)
{
    int n = 0;
    for (int i = 0; i < count; i++) n += strncmp(list[i], name, 16) == 0;
    return n;
}

}  // namespace

void Lockstep_Reset()
{
    memset(&s_ls, 0, sizeof s_ls);
    // Zero would be a real player's slot, so the cleared state has to be marked as having none.
    s_ls.ownSlot = MATCH_NO_SLOT;
}

// Turn 0 begins a fresh battle; a later turn resumes one already under way. A tick count outside 1
// to 255 becomes 3, and a slot outside 0 to 7 means watching.
void Lockstep_Start(MatchSession *session, int ownSlot, int ticksPerTurn, uint32_t startTurn)
{
    uint8_t p = uint8_t(ticksPerTurn > 0 && ticksPerTurn <= 255 ? ticksPerTurn : 3);
    uint8_t slot = uint8_t(ownSlot >= 0 && ownSlot < 8 ? ownSlot : MATCH_NO_SLOT);
    if (startTurn == 0) {
        Lockstep_Reset();
        Orders_Reset(0);
    } else {
        s_ls.resultSent = s_ls.resigned = 0;
        s_ls.uplinkBytes = 0;
        s_ls.uplinkOrders = 0;
        s_ls.accountTurn = 0;
        s_ls.accountBytes = 0;
        s_ls.accountOrders = 0;
        memset(s_ls.watchersShown, 0, sizeof s_ls.watchersShown);
        s_ls.watcherCount = 0;
        memset(s_ls.sentChat, 0, sizeof s_ls.sentChat);
        s_ls.sentChatNext = 0;
        // Resuming at turn 40 with 3 ticks a turn puts the queue at tick 120. The order sequence
        // is carried on instead of starting over.
        Orders_ResetAt(startTurn * p, 0, Orders_GetNextSequence());
    }
    s_ls.session = session;
    s_ls.ownSlot = slot;
    s_ls.active = 1;
    s_ls.ticksPerTurn = p;
    s_ls.nextTurn = startTurn;
    // The turn before the first one due; the test keeps turn 0 from wrapping round to the largest
    // number.
    s_ls.lastTurn = startTurn ? startTurn - 1 : 0;
}

int Lockstep_IsActive() { return s_ls.active; }
int Lockstep_IsWatching() { return s_ls.active && s_ls.ownSlot == MATCH_NO_SLOT; }
// With nextTurn 5 and 3 ticks a turn, ticks up to 14 may run and tick 15 waits for turn 5. Without
// a match the battle is never held.
int Lockstep_MayStep() { return !s_ls.active || uint64_t(Orders_GetTick()) < uint64_t(P()) * s_ls.nextTurn; }
uint32_t Lockstep_GetTurnEndTick() { return P() * s_ls.nextTurn; }

// How far the battle could run on what has arrived, counting turns still in the session. With
// nextTurn 10, two turns buffered, 3 ticks a turn and the battle at tick 28, the end is 36 and the
// answer 8.
uint32_t Lockstep_GetTicksBuffered()
{
    if (!Live()) return 0;
    uint64_t end = (uint64_t(MatchSession_TurnsBuffered(s_ls.session)) + s_ls.nextTurn) * P();
    uint64_t t = Orders_GetTick();
    return end > t ? uint32_t(end - t) : 0;
}

int Lockstep_IsSyncTick(uint32_t tick) { return Live() && s_ls.ticksPerTurn > 0 && tick % 60 == 0; }

// Appends the encoded order with no length before it; PumpUplink finds the borders by decoding
// again. Watchers and resigned players are refused, and an order that does not fit is refused
// whole.
int Lockstep_QueueUplink(const Order *order)
{
    if (!Live() || !order || s_ls.ownSlot == MATCH_NO_SLOT || s_ls.resigned) return -1;
    uint8_t bytes[ORDER_PAYLOAD_MAX];
    size_t length = 0;
    if (Order_Encode(order, bytes, sizeof bytes, &length) != 0 || length == 0) return -1;
    if (s_ls.uplinkBytes + length > LOCKSTEP_UPLINK_BYTES) return -1;
    memcpy(s_ls.uplink + s_ls.uplinkBytes, bytes, length);
    s_ls.uplinkBytes += length;
    s_ls.uplinkOrders++;
    return 0;
}

// Returns how many turns were queued. A turn is taken only when it is near enough to the current
// tick and its orders fit the queue; the rest wait in the session.
int Lockstep_Pump()
{
    if (!Live()) return 0;
    PumpUplink();
    static TurnBundle turn;
    int taken = 0;
    uint32_t repeats = 0;  // turns played already, dropped in this call
    while (uint64_t(s_ls.nextTurn) < uint64_t(Orders_GetTick() / P()) + LOCKSTEP_TURNS_AHEAD) {
        if (MatchSession_TurnsBuffered(s_ls.session) == 0) break;
        int pending = Orders_PendingCount();
        // Looked at before the pop, since a popped turn cannot be put back.
        int head = MatchSession_HeadTurnOrderCount(s_ls.session);
        if (head < 0) break;
        // With nothing pending the turn is taken whatever its size, because waiting would free no
        // more room.
        if (pending > 0 && pending + head > ORDER_QUEUE_SLOTS) break;
        if (!MatchSession_PopTurn(s_ls.session, &turn)) break;
        if (turn.turn < s_ls.nextTurn) {
            // A repeat: already played. Long runs of them are dropped a
            // frame's share at a time, so a frame never stalls on them.
            if (++repeats >= LOCKSTEP_REPEATS_A_PUMP) break;
            continue;
        }
        if (turn.turn > s_ls.nextTurn) {
            // Playing over a gap would split the battles for good; the rejoin rebuilds it instead.
            fprintf(stderr, "Match: turn %u came while %u was due\n", turn.turn, s_ls.nextTurn);
            MatchSession_MarkLost(s_ls.session);
            break;
        }
        QueueTurn(turn);
        s_ls.lastTurn = turn.turn;
        s_ls.nextTurn = turn.turn + 1;
        taken++;
    }
    return taken;
}

void Lockstep_SendSync(uint32_t tick, uint64_t worldHash)
{
    if (!Live()) return;
    // Tick 120 carries its hash; tick 121 sends the all-ones tick and a zero hash, so that only
    // the last turn taken is reported.
    if (s_ls.ticksPerTurn > 0 && tick % 60 == 0)
        MatchSession_SendSync(s_ls.session, s_ls.lastTurn, tick, worldHash);
    else
        MatchSession_SendSync(s_ls.session, s_ls.lastTurn, 0xFFFFFFFFu, 0);
}

int Lockstep_SendResult(MatchResult *result)
{
    if (!Live() || !result || s_ls.resultSent) return -1;
    // Written into the caller's own record, which keeps it even if the send fails.
    result->matchId = s_ls.session->setup.matchId;
    if (MatchSession_SendResult(s_ls.session, result) != 0) return -1;
    // Set only after a successful send, so a failed one may be repeated but a sent result is never
    // sent twice.
    s_ls.resultSent = 1;
    return 0;
}

int Lockstep_ResultSent() { return s_ls.active && s_ls.resultSent; }

void Lockstep_Resign()
{
    if (!s_ls.active || s_ls.resigned) return;
    // From here Lockstep_QueueUplink refuses new orders, while those already in the uplink still
    // go out. Raised before the send, so a second call does nothing.
    s_ls.resigned = 1;
    if (s_ls.session && s_ls.ownSlot != MATCH_NO_SLOT) MatchSession_SendResign(s_ls.session);
}

// Outside a live match the frame is ignored and the result is 0; a frame that is not a readable
// chat line, or a failed send, gives -1.
int Lockstep_SendChat(const uint8_t *frame, size_t size)
{
    if (!Live()) return 0;
    MatchMessage m;
    static ChatLine line;
    if (MatchMsg_ParseFrame(frame, size, &m) != 0 || m.type != MSG_CHAT || MatchMsg_DecodeChat(&line, m.payload, m.length) != 0)
        return -1;
    if (MatchSession_SendMatchChat(s_ls.session, &line) != 0) return -1;
    // Kept so that Lockstep_PopChat can recognise the echo. Four lines are held, and a fifth
    // replaces the oldest.
    memcpy(s_ls.sentChat[s_ls.sentChatNext], line.text, sizeof line.text);
    s_ls.sentChatNext = (s_ls.sentChatNext + 1) % 4;
    return 0;
}

int Lockstep_PopChat(ChatLine *out)
{
    if (!Live() || !out) return 0;
    while (MatchSession_PopChat(s_ls.session, out)) {
        if (out->slot != MATCH_NO_SLOT) {
            if (out->slot == s_ls.ownSlot) continue;  // our own line coming back
            return 1;
        }
        if (out->senderName[0] == 0) return 1;
        if (s_ls.ownSlot != MATCH_NO_SLOT) continue;  // players do not see watchers' lines
        if (strncmp(out->senderName, s_ls.session->ownName, 16) != 0) return 1;
        // Our own watcher line: its echo is dropped once for each line we sent.
        bool echo = false;
        // sentChatNext is the oldest place of the ring, so equal lines are matched in the order
        // they were sent.
        for (int i = 0; i < 4 && !echo; i++) {
            char *sent = s_ls.sentChat[(s_ls.sentChatNext + i) % 4];
            if (sent[0] && strncmp(sent, out->text, sizeof out->text) == 0) {
                // Used up by one echo: after sending a text once, a second arrival of it under the
                // same name is shown.
                sent[0] = 0;
                echo = true;
            }
        }
        if (!echo) return 1;
    }
    return 0;
}

// Gives 3 when the match has stopped, 1 when it waits for a player, 2 when it slows down for some,
// and 0 with an empty text otherwise. The gravest state is tested first and hides the others.
int Lockstep_StatusText(char *out, size_t size)
{
    Text_Clear(out, size);
    if (!Live()) return 0;
    const MatchSession *s = s_ls.session;
    if (s->state == MATCH_SESSION_CLOSED) {
        Text_Copy(out, size, "The connection to the game server was lost.");
        return 3;
    }
    if (s->state == MATCH_SESSION_REFUSED) {
        Text_Copy(out, size, s->notice.text[0] ? s->notice.text : "The game server let this game go.");
        return 3;
    }
    if (s->matchStatus.kind == MATCH_STATUS_DESYNC) {
        Text_Copy(out, size, "The game stopped: the players' battles no longer agree.");
        return 3;
    }
    int waited = -1, seconds = -1;
    // The seat status is preferred because it brings the seconds left; the match status names only
    // the slot.
    if (s->seatStatus.status == 2 && s->seatStatus.slot < 8) {
        waited = s->seatStatus.slot;
        seconds = s->seatStatus.seconds;
    } else if (s->matchStatus.kind == MATCH_STATUS_HELD && s->matchStatus.waiting && s->matchStatus.slot < 8) {
        waited = s->matchStatus.slot;
    }
    if (waited >= 0 && waited != s_ls.ownSlot) {
        if (seconds >= 0)
            Text_Format(out, size, "Waiting for %s, %d s", SlotName(waited), seconds);
        else
            Text_Format(out, size, "Waiting for %s", SlotName(waited));
        return 1;
    }
    int list[8], count = 0;
    const MatchStatusRecord &ms = s->matchStatus;
    // The slot the match is held for leads the list and is left out of the loop below, so no one
    // is named twice and eight places are enough.
    int first = ms.kind == MATCH_STATUS_HELD && !ms.waiting && ms.slot < 8 && ms.slot != s_ls.ownSlot ? ms.slot : -1;
    if (first >= 0) list[count++] = first;
    for (int i = 0; i < 8; i++)
        if (i != s_ls.ownSlot && i != first && s->slotStatus[i] == 1) list[count++] = i;
    if (count == 0) return 0;
    Text_Format(out, size, "Slowing down to wait for %s", SlotName(list[0]));
    for (int i = 1; i < count; i++) {
        size_t used = strlen(out);
        if (size == 0 || used + 1 >= size) break;
        // Three players read "A, B and C": the last name is joined with "and", those before it
        // with commas.
        Text_Format(out + used, size - used, "%s%s", i == count - 1 ? " and " : ", ", SlotName(list[i]));
    }
    return 2;
}

// Compares the room's watchers with those already announced and reports one change a call,
// updating the announced list to match. Call it again until it gives 0 to hear of every change.
int Lockstep_WatcherText(const char *ownName, char *out, size_t size)
{
    Text_Clear(out, size);
    if (!Live()) return 0;
    const RoomStateRecord &room = s_ls.session->room;
    char current[8][16];
    int count = 0;
    bool skippedOwn = false;
    if (room.watcherCount <= 8) {
        for (int i = 0; i < room.watcherCount; i++) {
            const char *name = room.watcherNames[i];
            if (name[0] == 0) continue;
            // Our own name is left out only once, so another watcher who shares it is still
            // announced.
            if (s_ls.ownSlot == MATCH_NO_SLOT && !skippedOwn && ownName && strncmp(name, ownName, 16) == 0) {
                skippedOwn = true;
                continue;
            }
            memcpy(current[count], name, 16);
            current[count][15] = 0;
            count++;
        }
    }
    for (int i = 0; i < count; i++) {
        // Two of one name in the room and one announced gives one more message. When the announced
        // list is full, a newcomer waits until a departure below has freed a place.
        if (CountIn(current, count, current[i]) > CountIn(s_ls.watchersShown, s_ls.watcherCount, current[i]) &&
            s_ls.watcherCount < 8) {
            memcpy(s_ls.watchersShown[s_ls.watcherCount++], current[i], 16);
            Text_Format(out, size, "%s is watching.", current[i]);
            return 1;
        }
    }
    for (int i = 0; i < s_ls.watcherCount; i++) {
        if (CountIn(s_ls.watchersShown, s_ls.watcherCount, s_ls.watchersShown[i]) > CountIn(current, count, s_ls.watchersShown[i])) {
            // The text must be written before the move, which overwrites this name.
            Text_Format(out, size, "%s stopped watching.", s_ls.watchersShown[i]);
            memmove(s_ls.watchersShown[i], s_ls.watchersShown[i + 1], size_t(s_ls.watcherCount - i - 1) * 16);
            s_ls.watcherCount--;
            return 1;
        }
    }
    return 0;
}

int Lockstep_SnapshotRequested() { return Live() && s_ls.session->uploadRequestId != 0; }

// The caller gives up the buffer, which must come from the Mem functions: without a live match it
// is freed here, otherwise it passes to the session.
void Lockstep_HandSnapshot(uint8_t *bytes, uint32_t size, uint32_t tick)
{
    if (!Live()) {
        Mem_Free(bytes);
        return;
    }
    MatchSession_StartSnapshotUpload(s_ls.session, bytes, size, tick);
}

// Points at the live state, so what it shows changes with every later call.
const LockstepState *Lockstep_GetState() { return &s_ls; }

// No turns, uplink or chat of a match outlive its battle.
WORLD_STEP_REGISTRAR(kLockstepStep, WORLD_STEP_LOCKSTEP_RESET, [](GameWorld *, AppContext *) { Lockstep_Reset(); });

// The order record's kinds and its wire payload.
#include <cstring>

#include "battle/orders.h"

// Classifies order kinds and converts an order to and from its little-endian payload. Order_Encode
// measures with Order_PayloadLength before writing, and Order_Decode clears the record before
// reading; both work through an OrderCursor whose failed flag sticks, so one check at the end
// covers the whole run. The write and read functions must keep the same field order. The names
// here are indexed by kind, so a new kind needs its name at the matching position.
const char *const OrderKindNames[ORDER_KIND_COUNT] = {
    "none",          "move",           "attack",          "build",           "stop",
    "patrol",        "guard",          "repair",          "reclaim",         "capture",
    "load",          "unload",         "wait",            "set-aggro",       "set-weapon",
    "factory-enqueue", "factory-dequeue", "factory-cancel", "rally",         "gate",
    "attack-ground", "special-weapon", "reclaim-feature", "resurrect-feature", "give-units",
    "alliance",      "share-vision",   "share-units",     "share-mana",      "mana-gift",
    "resign",        "power-code",     "load-units",      "move-formation",  "seat-control",
    "self-destruct", "cloak",
};

// Kind 0 has a name but is not a valid order.
int Order_IsValidKind(int kind) { return kind >= 1 && kind < ORDER_KIND_COUNT; }

const char *Order_KindName(int kind)
{
    return kind >= 0 && kind < ORDER_KIND_COUNT ? OrderKindNames[kind] : "?";
}

int Order_IsUnitKind(int kind)
{
    if (!Order_IsValidKind(kind)) return 0;
    // Kinds excluded here act on a seat, not on units, and Order_Execute sends them down another
    // path. The range relies on the order of the enum values.
    return !((kind >= ORDER_ALLIANCE && kind <= ORDER_POWER_CODE) || kind == ORDER_SEAT_CONTROL);
}

// Codes 14 and 15 are left out: they set a seat's mana sharing values and work without cheats
// being allowed.
int Order_IsCheatCode(int code) { return (code >= 1 && code <= 13) || code == 16 || code == 17; }

// 0 means the order cannot be sent. A formation unit takes 8 bytes, a 4-byte handle and two 2-byte
// offsets, so 3 units add 24 bytes instead of 12.
size_t Order_PayloadLength(const Order *order)
{
    if (!order || order->unitCount > ORDER_MAX_UNITS || !Order_IsValidKind(order->kind)) return 0;
    size_t perUnit = order->kind == ORDER_MOVE_FORMATION ? 8 : 4;
    return ORDER_PAYLOAD_HEAD + perUnit * order->unitCount;
}

namespace {

void Put(OrderCursor *c, uint32_t v, int width)
{
    // Testing pos against size first keeps the subtraction from wrapping. After a failure nothing
    // more is written.
    if (c->failed || !c->out || c->pos > c->size || c->size - c->pos < size_t(width)) {
        c->failed = 1;
        return;
    }
    for (int i = 0; i < width; i++) c->out[c->pos++] = uint8_t(v >> (8 * i));
}

uint32_t Get(OrderCursor *c, int width)
{
    if (c->failed || !c->in || c->pos > c->size || c->size - c->pos < size_t(width)) {
        c->failed = 1;
        return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < width; i++) v |= uint32_t(c->in[c->pos++]) << (8 * i);
    return v;
}

}  // namespace

void Order_WritePayload(OrderCursor *cursor, const Order *order)
{
    // These fixed fields take 1 + 2 + 4 + 4 + 4 + 2 + 2 = 19 bytes, which ORDER_PAYLOAD_HEAD has
    // to match. The seat is not among them.
    Put(cursor, order->kind, 1);
    Put(cursor, order->unitCount, 2);
    Put(cursor, uint32_t(order->x), 4);
    Put(cursor, uint32_t(order->z), 4);
    Put(cursor, order->target, 4);
    Put(cursor, order->type, 2);
    Put(cursor, order->argument, 2);
    int n = order->unitCount > ORDER_MAX_UNITS ? ORDER_MAX_UNITS : order->unitCount;
    for (int i = 0; i < n; i++) Put(cursor, order->units[i], 4);
    if (order->kind != ORDER_MOVE_FORMATION) return;
    for (int i = 0; i < n; i++) {
        // The cast keeps the bit pattern, so an offset of -5 travels as 0xFFFB and is read back as
        // -5.
        Put(cursor, uint16_t(order->formationDx[i]), 2);
        Put(cursor, uint16_t(order->formationDz[i]), 2);
    }
}

void Order_ReadPayload(OrderCursor *cursor, Order *out)
{
    out->kind = uint8_t(Get(cursor, 1));
    out->unitCount = uint16_t(Get(cursor, 2));
    out->x = int32_t(Get(cursor, 4));
    out->z = int32_t(Get(cursor, 4));
    out->target = Get(cursor, 4);
    out->type = uint16_t(Get(cursor, 2));
    out->argument = uint16_t(Get(cursor, 2));
    // A count is trusted only after it was checked: nothing is read for a
    // payload that could not be sent.
    if (cursor->failed || !Order_IsValidKind(out->kind) || out->unitCount > ORDER_MAX_UNITS) {
        cursor->failed = 1;
        return;
    }
    for (int i = 0; i < out->unitCount; i++) out->units[i] = Get(cursor, 4);
    if (out->kind != ORDER_MOVE_FORMATION) return;
    for (int i = 0; i < out->unitCount; i++) {
        out->formationDx[i] = int16_t(Get(cursor, 2));
        out->formationDz[i] = int16_t(Get(cursor, 2));
    }
}

int Order_Encode(const Order *order, uint8_t *buffer, size_t capacity, size_t *outLength)
{
    size_t length = Order_PayloadLength(order);
    // The needed length is reported even when the call then fails, so a caller can ask for it with
    // a null buffer.
    if (outLength) *outLength = length;
    if (length == 0 || !buffer || capacity < length) return -1;
    OrderCursor cursor = {nullptr, buffer, capacity, 0, 0};
    Order_WritePayload(&cursor, order);
    return cursor.failed ? -1 : 0;
}

int Order_Decode(Order *out, const uint8_t *bytes, size_t length, size_t *outUsed)
{
    if (outUsed) *outUsed = 0;
    if (!out || !bytes) return -1;
    std::memset(out, 0, sizeof *out);
    OrderCursor cursor = {bytes, nullptr, length, 0, 0};
    Order_ReadPayload(&cursor, out);
    if (cursor.failed) return -1;
    // Bytes after the payload are not an error; outUsed tells the caller where the next item
    // starts.
    if (outUsed) *outUsed = cursor.pos;
    return 0;
}

// The scenario's runtime state as the SCN1 payload: one serialiser lays it
// out for saving, for sizing and for the world hash, so the three never
// disagree. The tables are not in it: they come from the map again.
#include <cstring>
#include <memory>

#include "battle/scenario.h"
#include "core/bytes.h"

namespace {

// Where laid-out bytes go: a buffer, a hash, or nowhere (counting only).
struct Sink {
    uint8_t *buf;
    uint32_t *hash;
    size_t at;

    void Byte(uint8_t b)
    {
        // No bound is checked here: the buffer must hold Scenario_StateSize() bytes, taken with
        // the state unchanged in between.
        if (buf) buf[at] = b;
        // One FNV-1a step per byte: xor first, then multiply, wrapping at 32 bits.
        if (hash) *hash = (*hash ^ b) * 16777619u;
        at++;
    }
    void U16(uint16_t v)
    {
        Byte(uint8_t(v));
        Byte(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        // Lowest byte first, whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i) Byte(uint8_t(v >> (8 * i)));
    }
    void Tallies(const ScenarioTally *list, int32_t count)
    {
        Byte(uint8_t(count));
        for (int32_t i = 0; i < count; ++i) {
            U16(uint16_t(list[i].unitType));
            U32(uint32_t(list[i].count));
        }
    }
};

// Reads the payload back with a sticky failure flag. A read that would pass the end clears ok,
// yields 0 and leaves at where it was, so the caller can read on and test ok once at the end.
struct Reader {
    const uint8_t *p;
    size_t length;
    size_t at;
    bool ok;

    bool Has(size_t n)
    {
        // at never passes length, so the subtraction can't wrap, whereas at + n could overflow for
        // a huge n.
        if (!ok || length - at < n) ok = false;
        return ok;
    }
    uint8_t Byte() { return Has(1) ? p[at++] : 0; }
    uint16_t U16()
    {
        if (!Has(2)) return 0;
        at += 2;
        return Bytes_GetU16(p + at - 2);
    }
    uint32_t U32()
    {
        if (!Has(4)) return 0;
        at += 4;
        return Bytes_GetU32(p + at - 4);
    }
    // A list as the unit code builds it: at most 128 entries, each type a
    // definition listed once.
    void Tallies(ScenarioTally *list, int32_t *count)
    {
        uint8_t n = Byte();
        if (n > SCENARIO_MAX_TALLY) ok = false;
        // A count over the limit has already cleared ok, so nothing is written past the list.
        for (int i = 0; ok && i < n; ++i) {
            list[i].unitType = int16_t(U16());
            list[i].count = int32_t(U32());
            if (list[i].unitType < 0) ok = false;
            for (int j = 0; ok && j < i; ++j)
                if (list[j].unitType == list[i].unitType) ok = false;
        }
        *count = n;
    }
};

}  // namespace

// Walks the live state in the exact order Scenario_ReadState expects and returns the number of
// bytes. Without an active scenario it returns 0 and touches neither buffer nor hash. A change of
// order or width here needs the same change in the reader.
size_t Scenario_SerializeState(uint8_t *buf, uint32_t *hash)
{
    const ScenarioState &s = g_Scenario;
    if (!s.active) return 0;
    Sink out{buf, hash, 0};
    out.U32(SCENARIO_STATE_MAGIC);
    out.U32(uint32_t(s.ruleCount));
    out.U32(uint32_t(s.startUnitCount));
    out.U32(s.tickCounter);
    out.U32(s.seconds);
    out.Byte(s.showClock);
    out.U32(s.lastHandleSeen);
    for (const ScenarioSeat &seat : s.seats) {
        out.Byte(seat.takesPart);
        out.Byte(seat.startIndex);
        out.Byte(seat.out);
        out.U32(uint32_t(seat.incomeHold));
        // A seat without a flag array still writes ruleCount zeros, since the reader skips that
        // many bytes for each seat.
        for (int32_t r = 0; r < s.ruleCount; ++r) out.Byte(seat.ruleFlags ? seat.ruleFlags[r] : 0);
        out.Byte(uint8_t(seat.timerCount));
        for (int32_t t = 0; t < seat.timerCount; ++t) {
            out.U32(uint32_t(seat.timers[t].id));
            out.Byte(seat.timers[t].countingUp);
            out.U32(uint32_t(seat.timers[t].value));
        }
        // Counted in a pass of its own because the count goes out ahead of the entries.
        uint16_t set = 0;
        for (const ScenarioVariable &v : seat.variables) set += v.set ? 1 : 0;
        out.U16(set);
        for (int c = 0; c < SCENARIO_VARIABLES; ++c) {
            if (!seat.variables[c].set) continue;
            out.Byte(uint8_t(c));
            out.U32(uint32_t(seat.variables[c].value));
        }
        out.Tallies(seat.gained, seat.gainedCount);
        out.Tallies(seat.lost, seat.lostCount);
    }
    return out.at;
}

size_t Scenario_StateSize() { return Scenario_SerializeState(nullptr, nullptr); }

void Scenario_WriteState(uint8_t *buf)
{
    if (buf) Scenario_SerializeState(buf, nullptr);
}

uint32_t Scenario_HashState(uint32_t hash)
{
    Scenario_SerializeState(nullptr, &hash);
    return hash;
}

// Returns 0 on success and -1 on refusal, with the live state then untouched. The scenario must
// already be active, because the payload's rule and start unit counts are compared with it.
int Scenario_ReadState(const uint8_t *payload, size_t length)
{
    ScenarioState &s = g_Scenario;
    if (!s.active || !payload || length < 4 || Bytes_GetU32(payload) != SCENARIO_STATE_MAGIC) return -1;
    Reader in{payload, length, 4, true};
    if (in.U32() != uint32_t(s.ruleCount) || in.U32() != uint32_t(s.startUnitCount)) return -1;
    uint32_t tick = in.U32(), seconds = in.U32();
    uint8_t showClock = in.Byte();
    uint32_t lastHandle = in.U32();

    // Scratch seats: nothing live changes until the whole payload checks.
    std::unique_ptr<ScenarioSeat[]> scratch(new (std::nothrow) ScenarioSeat[SCENARIO_SEATS]());
    if (!scratch) return -1;
    // Rule flags stay in the payload for now; only their offset is kept, and they are copied once
    // everything has passed.
    size_t flagsAt[SCENARIO_SEATS] = {};
    for (int i = 0; in.ok && i < SCENARIO_SEATS; ++i) {
        ScenarioSeat &seat = scratch[i];
        seat.takesPart = in.Byte();
        seat.startIndex = in.Byte();
        seat.out = in.Byte();
        seat.incomeHold = int32_t(in.U32());
        flagsAt[i] = in.at;
        if (!in.Has(size_t(s.ruleCount))) break;
        in.at += size_t(s.ruleCount);
        uint8_t timers = in.Byte();
        if (timers > SCENARIO_MAX_TIMERS) in.ok = false;
        for (int t = 0; in.ok && t < timers; ++t) {
            seat.timers[t].id = int32_t(in.U32());
            seat.timers[t].countingUp = in.Byte();
            seat.timers[t].value = int32_t(in.U32());
        }
        seat.timerCount = timers;
        uint16_t vars = in.U16();
        if (vars > SCENARIO_VARIABLES) in.ok = false;
        // Starting at -1 admits index 0 first; 3, 7, 7 fails at the second 7.
        int last = -1;
        for (int v = 0; in.ok && v < vars; ++v) {
            uint8_t code = in.Byte();
            int32_t value = int32_t(in.U32());
            // In ascending order, each once, as they are written.
            if (code <= last) in.ok = false;
            last = code;
            seat.variables[code] = {1, value};
        }
        in.Tallies(seat.gained, &seat.gainedCount);
        in.Tallies(seat.lost, &seat.lostCount);
    }
    // Leftover bytes are refused as well as missing ones.
    if (!in.ok || in.at != length) return -1;

    for (int i = 0; i < SCENARIO_SEATS; ++i) {
        ScenarioSeat &live = s.seats[i];
        // The struct copy would overwrite the live seat's pointer to its flag array, so it is kept
        // aside and put back, and the flags are filled in place.
        uint8_t *flags = live.ruleFlags;
        live = scratch[i];
        live.ruleFlags = flags;
        if (flags) memcpy(flags, payload + flagsAt[i], size_t(s.ruleCount));
    }
    s.tickCounter = tick;
    s.seconds = seconds;
    s.showClock = showClock;
    s.lastHandleSeen = lastHandle;
    return 0;
}

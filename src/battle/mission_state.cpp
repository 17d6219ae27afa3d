// The mission runtime state as bytes: the MSCR section of saves and
// snapshots, and what the world hash mixes in. One serialiser serves both.
#include <cstring>

#include "battle/mission_script.h"
#include "core/mem.h"
#include "units/qsb_saved_thread.h"
#include "units/unit_defs.h"

namespace {

// Turns the mission state in g_MapScript into a byte stream, reads it back and hashes it.
// Mission_SerializeState runs twice for a payload, once to measure and once to fill, so the state
// must not change between Mission_GetStateSize and Mission_WriteState. Mission_ReadState walks the
// same field order through Reader, checks counts and indexes as it goes, and rebuilds what the
// stream leaves out, such as step offsets and programRef. A layout change therefore has to be made
// on both sides, and it changes the world hash as well.
constexpr size_t kHashScratch = 524288;

// Values go out low byte first whatever the host's byte order, so 0x1234 becomes 34 12. Writing
// field by field keeps struct padding, whose content is undefined, out of saves and the hash.
// There is no capacity check: the buffer must hold the size measured beforehand.
struct Writer {
    MissionSpan *span;
    void Bytes(const void *p, size_t n)
    {
        if (span->buffer) std::memcpy(span->buffer + span->length, p, n);
        span->length += n;
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v)
    {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        Bytes(b, 2);
    }
    void U32(uint32_t v)
    {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void I32(int32_t v) { U32(uint32_t(v)); }
};

struct Reader {
    const uint8_t *data;
    size_t length, at = 0;
    bool shortRead = false;
    // A read past the end yields zeros, moves to the end and sets shortRead for good, so later
    // reads fail too. The loader can thus read a group of fields and test the flag afterwards. The
    // second half of the condition catches a sum that wraps around.
    void Bytes(void *out, size_t n)
    {
        if (at + n <= length && at + n >= at) {
            std::memcpy(out, data + at, n);
            at += n;
        } else {
            std::memset(out, 0, n);
            at = length;
            shortRead = true;
        }
    }
    uint8_t U8()
    {
        uint8_t v;
        Bytes(&v, 1);
        return v;
    }
    uint16_t U16()
    {
        uint8_t b[2];
        Bytes(b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t U32()
    {
        uint8_t b[4];
        Bytes(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int16_t I16() { return int16_t(U16()); }
    int32_t I32() { return int32_t(U32()); }
};

void WriteThread(Writer &w, const QsbEngine &e, int slot)
{
    uint8_t frame[QSB_SAVED_THREAD_SIZE];
    Qsb_PutSavedEngineThread(frame, &e, slot);
    w.Bytes(frame, sizeof frame);
}

void ReadThread(Reader &r, QsbThread &t)
{
    uint8_t frame[QSB_SAVED_THREAD_SIZE];
    r.Bytes(frame, sizeof frame);
    Qsb_GetSavedThread(frame, &t);
}

// -1 stands for no definition and passes; with 200 definitions loaded, 199 passes and 200 does
// not.
bool DefRefOk(int32_t ref) { return ref == -1 || (ref >= 0 && ref < Units_GetDefCount()); }

// A zeroed entry would look like a program for unit slot 0, so unitSlot is set to -1 to mark it
// free. Resetting stepsInUse lets the loader pack steps from the start of the pool.
void FreeAllPrograms()
{
    for (MissionOrderProgram &p : g_MapScript.programs) {
        p = MissionOrderProgram{};
        p.unitSlot = -1;
        p.watchedSlot = -1;
    }
    std::memset(g_MapScript.programRef, 0, sizeof g_MapScript.programRef);
    std::memset(g_MapScript.steps, 0, sizeof g_MapScript.steps);
    g_MapScript.stepsInUse = 0;
}

// Older payloads kept no scripted handles: the units their orders held
// for good were the computer seats' patrolling and bombarding ones.
void DeriveScriptedHandles()
{
    int32_t count = 0;
    Unit *table = Units_GetTable(&count);
    // This reads the live unit table, so the units must be restored before an older mission
    // payload is read. The entries of scriptedHandle have to be zero on entry, since nothing is
    // cleared here.
    for (int32_t i = 0; table && i < count && i < UNIT_MAX; ++i) {
        const Unit &u = table[i];
        if (!u.handle || (u.state != UNIT_ALIVE && u.state != UNIT_CARRIED) || u.owner <= 1) continue;
        if (u.missionKind == 4 || u.missionKind == 10) g_MapScript.scriptedHandle[i] = u.handle;
    }
}

}  // namespace

void Mission_SerializeState(MissionSpan *span)
{
    if (!span) return;
    Writer w{span};
    const MapScriptState &s = g_MapScript;
    // The tag carries the version that Mission_ReadState branches on; a new layout needs a new tag
    // there too.
    w.Bytes("MSC3", 4);
    w.I32(s.outcome);
    w.I32(s.tick);
    w.I32(s.stepsCompleted);
    w.I32(s.shakeAmplitude);
    w.I32(s.shakeTicks);
    for (const MapTrigger &t : s.triggers) {
        w.U8(t.active);
        w.U8(t.circle);
        w.I16(t.x);
        w.I16(t.z);
        w.I16(t.x2);
        w.I16(t.z2);
        w.I32(t.radius);
    }
    const int32_t named = s.namedCount < MISSION_NAMED_UNITS ? s.namedCount : MISSION_NAMED_UNITS;
    w.U16(uint16_t(named));
    for (int32_t i = 0; i < named; ++i) {
        // The zero-filled copy drops whatever lies behind the terminator in the live name, so
        // equal names give equal bytes and equal hashes.
        char name[32] = {};
        std::strncpy(name, s.named[i].name, sizeof name - 1);
        w.Bytes(name, sizeof name);
        w.I16(s.named[i].slot);
        w.U32(s.named[i].handle);
    }
    // Entries are stored by position up to the highest slot in use. With handles in slots 3 and 7,
    // tracked is 8 and the empty slots between are written too, because the position is the slot
    // number.
    int tracked = 0;
    for (int i = 0; i < UNIT_MAX; ++i)
        if (s.trackedHandle[i]) tracked = i + 1;
    w.U16(uint16_t(tracked));
    for (int i = 0; i < tracked; ++i) {
        w.U32(s.trackedHandle[i]);
        w.U32(s.triggerMask[i]);
        w.I16(s.trackedDef[i]);
        w.U8(s.trackedOwner[i]);
    }
    int programs = 0;
    for (const MissionOrderProgram &p : s.programs)
        if (p.unitSlot >= 0) ++programs;
    w.U16(uint16_t(programs));
    // Free entries are skipped, so programs move together on loading: live entries 0 and 5 come
    // back as 0 and 1, in the same order. firstStep is not written for that reason; the reader
    // assigns it anew.
    for (const MissionOrderProgram &p : s.programs) {
        if (p.unitSlot < 0) continue;
        w.I16(p.unitSlot);
        w.U8(p.started);
        w.U8(p.takesControl);
        w.U32(p.handle);
        w.U16(p.stepCount);
        w.U16(p.currentStep);
        w.I16(p.watchedSlot);
        w.I32(p.countdown);
        w.I32(p.rememberedHp);
        for (int k = 0; k < p.stepCount && p.firstStep + k < MISSION_STEP_POOL; ++k) {
            const MissionOrderStep &st = s.steps[p.firstStep + k];
            w.U8(st.kind);
            w.I16(st.ref);
            w.I16(st.a);
            w.I16(st.b);
            w.I16(st.c);
        }
    }
    // Scripted handles are sparse, so they are stored as pairs of slot and handle instead of by
    // position.
    int scripted = 0;
    for (uint32_t h : s.scriptedHandle)
        if (h) ++scripted;
    w.U16(uint16_t(scripted));
    for (int i = 0; i < UNIT_MAX; ++i) {
        if (!s.scriptedHandle[i]) continue;
        w.U16(uint16_t(i));
        w.U32(s.scriptedHandle[i]);
    }
    // This flag ends the payload when no script runs; otherwise the statics and the threads
    // follow.
    w.U8(s.running ? 1 : 0);
    if (!s.running) return;
    const uint32_t statics = s.engine.statics && s.engine.program ? s.engine.program->staticCount : 0;
    w.U32(statics);
    for (uint32_t i = 0; i < statics; ++i) w.I32(s.engine.statics[i]);
    for (int t = 0; t < QSB_THREADS; ++t) WriteThread(w, s.engine, t);
}

size_t Mission_GetStateSize()
{
    if (!g_MapScript.active) return 0;
    MissionSpan span{nullptr, 0};
    Mission_SerializeState(&span);
    return span.length;
}

void Mission_WriteState(uint8_t *buffer)
{
    if (!g_MapScript.active || !buffer) return;
    MissionSpan span{buffer, 0};
    Mission_SerializeState(&span);
}

// Returns 0 on success and -1 for an inactive mission, an unknown tag, a bad value or a short
// payload. Values go into g_MapScript as they are read, so on -1 it may already hold part of the
// payload.
int Mission_ReadState(const uint8_t *payload, size_t length)
{
    if (!g_MapScript.active || !payload) return -1;
    MapScriptState &s = g_MapScript;
    Reader r{payload, length};
    char tag[4];
    r.Bytes(tag, 4);
    int version;
    if (std::memcmp(tag, "MSC1", 4) == 0) version = 1;
    else if (std::memcmp(tag, "MSC2", 4) == 0) version = 2;
    else if (std::memcmp(tag, "MSC3", 4) == 0) version = 3;
    else return -1;
    s.outcome = r.I32();
    s.tick = r.I32();
    s.stepsCompleted = r.I32();
    s.shakeAmplitude = r.I32();
    s.shakeTicks = r.I32();
    for (MapTrigger &t : s.triggers) {
        t.active = r.U8();
        t.circle = r.U8();
        t.x = r.I16();
        t.z = r.I16();
        t.x2 = r.I16();
        t.z2 = r.I16();
        t.radius = r.I32();
    }
    const uint16_t named = r.U16();
    if (named > MISSION_NAMED_UNITS) return -1;
    for (int i = 0; i < named; ++i) {
        MissionNamedUnit &n = s.named[i];
        r.Bytes(n.name, sizeof n.name);
        n.name[sizeof n.name - 1] = 0;
        n.slot = r.I16();
        n.handle = r.U32();
        if (n.slot < -1 || n.slot >= UNIT_MAX) return -1;
    }
    s.namedCount = named;
    const uint16_t tracked = r.U16();
    if (tracked > UNIT_MAX) return -1;
    // The payload covers just the first tracked slots, so the rest must be emptied first.
    // trackedDef needs -1, because 0 is a valid definition index.
    std::memset(s.trackedHandle, 0, sizeof s.trackedHandle);
    std::memset(s.triggerMask, 0, sizeof s.triggerMask);
    std::memset(s.trackedOwner, 0, sizeof s.trackedOwner);
    for (int16_t &d : s.trackedDef) d = -1;
    for (int i = 0; i < tracked; ++i) {
        s.trackedHandle[i] = r.U32();
        s.triggerMask[i] = r.U32();
        // Version 1 entries hold a handle and a mask only; definition and owner keep the cleared
        // values.
        if (version == 1) continue;
        const int16_t def = r.I16();
        const uint8_t owner = r.U8();
        if (!DefRefOk(def) || owner > 10) return -1;
        s.trackedDef[i] = def;
        s.trackedOwner[i] = owner;
    }
    FreeAllPrograms();
    const uint16_t programs = r.U16();
    if (programs > MISSION_PROGRAMS) return -1;
    for (int i = 0; i < programs && !r.shortRead; ++i) {
        MissionOrderProgram p{};
        p.unitSlot = r.I16();
        p.started = r.U8();
        // Before version 3 this byte did not exist, and such programs are taken as controlling
        // their unit.
        p.takesControl = version >= 3 ? r.U8() : 1;
        p.handle = r.U32();
        p.stepCount = r.U16();
        p.currentStep = r.U16();
        p.watchedSlot = r.I16();
        p.countdown = r.I32();
        p.rememberedHp = r.I32();
        // Requiring currentStep below stepCount also refuses empty programs. The pool test comes
        // before any step is stored: with 16380 steps in use, 4 more fit and 5 do not.
        if (p.unitSlot < 0 || p.unitSlot >= UNIT_MAX || p.currentStep >= p.stepCount ||
            s.stepsInUse + p.stepCount > MISSION_STEP_POOL || p.watchedSlot < -1 || p.watchedSlot >= UNIT_MAX)
            return -1;
        p.firstStep = uint16_t(s.stepsInUse);
        for (int k = 0; k < p.stepCount; ++k) {
            MissionOrderStep &st = s.steps[s.stepsInUse + k];
            st = MissionOrderStep{};
            st.kind = r.U8();
            st.ref = r.I16();
            st.a = r.I16();
            st.b = r.I16();
            st.c = r.I16();
            // For these two kinds ref is a unit definition, so it must exist in the loaded set or
            // be -1.
            if ((st.kind == MS_ATTACK_TYPE || st.kind == MS_BUILD) && !DefRefOk(st.ref)) return -1;
        }
        s.stepsInUse += p.stepCount;
        s.programs[i] = p;
        // programRef is not in the payload and is rebuilt from the new program index.
        s.programRef[p.unitSlot] = int16_t(i + 1);
    }
    std::memset(s.scriptedHandle, 0, sizeof s.scriptedHandle);
    if (version >= 3) {
        const uint16_t scripted = r.U16();
        if (scripted > UNIT_MAX) return -1;
        for (int i = 0; i < scripted; ++i) {
            const uint16_t slot = r.U16();
            const uint32_t handle = r.U32();
            if (r.shortRead || slot >= UNIT_MAX) return -1;
            s.scriptedHandle[slot] = handle;
        }
    } else {
        DeriveScriptedHandles();
    }
    if (r.shortRead) return -1;
    const uint8_t engine = r.U8();
    // A missing byte reads as 0, which the next line would accept as a payload without a script,
    // so the short read has to be caught first.
    if (r.shortRead) return -1;
    if (engine == 0) return 0;
    // The payload holds no program code. The map script must already be loaded and running, and
    // its static count must match the stored one.
    if (!s.running || !s.engine.program) return -1;
    const QsbProgram *program = s.engine.program;
    const uint32_t statics = r.U32();
    if (statics != program->staticCount || (statics > 0 && !s.engine.statics)) return -1;
    for (uint32_t i = 0; i < statics; ++i) s.engine.statics[i] = r.I32();
    for (QsbThread &t : s.engine.threads) {
        // Each thread is read into a temporary and checked against the program's code length
        // before it replaces the engine's own.
        QsbThread read{};
        ReadThread(r, read);
        if (Qsb_CheckSavedThread(&read, program->codeLength, 0) != 0) return -1;
        t = read;
    }
    Qsb_AdoptRestoredThreads(&s.engine);
    return r.shortRead ? -1 : 0;
}

uint32_t Mission_HashState(uint32_t h)
{
    if (!g_MapScript.active) return h;
    // The static buffer spares an allocation for payloads up to 524288 bytes and keeps that much
    // off the stack; larger ones are allocated and freed below.
    static uint8_t scratch[kHashScratch];
    const size_t size = Mission_GetStateSize();
    uint8_t *buffer = size <= kHashScratch ? scratch : (uint8_t *)Mem_Alloc(size);
    if (!buffer) {
        // No memory for a payload this large: its length stands in for it.
        for (int i = 0; i < 4; ++i) h = (h ^ uint8_t(size >> (8 * i))) * 16777619u;
        return h;
    }
    Mission_WriteState(buffer);
    // FNV-1a steps over the bytes. The last one to three bytes are each hashed as if three zero
    // bytes followed, since xor with 0 leaves just the multiplication. For size 10, bytes 0 to 7
    // go in plainly and bytes 8 and 9 are widened this way.
    const size_t whole = size & ~size_t(3);
    for (size_t i = 0; i < whole; ++i) h = (h ^ buffer[i]) * 16777619u;
    for (size_t i = whole; i < size; ++i) {
        h = (h ^ buffer[i]) * 16777619u;
        for (int k = 0; k < 3; ++k) h = h * 16777619u;
    }
    if (buffer != scratch) Mem_Free(buffer);
    return h;
}

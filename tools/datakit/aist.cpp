/*
 * Builds the computer players' saved state as one block of fixed offsets: two leading words,
 * tables of nine entries (k from 0 to 8) and 8192 tag bytes. The parts of one k lie far apart:
 * groups 0 to 3 and the first ferry's head have tables of their own, the rest sits in a 352-byte
 * tail. Both writers fill the whole block before cutting it, so no offset depends on the size
 * asked for.
 */
#include "datakit/aist.h"

static void Put(std::vector<uint8_t> &b, size_t at, int32_t v)
{
    // Low byte first; through the unsigned cast -1 becomes four bytes of FF.
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// One group: state, kind, size, target seat, slot, handle, x, z, tick.
static void PutGroup(std::vector<uint8_t> &b, size_t at, int k, int g)
{
    // The remainders keep state in 1..3, kind in 0..3 and target seat in 1..8: k = 8, g = 7 gives
    // 1, 3 and 2.
    const int32_t w[9] = {1 + (k + g) % 3, (k + g) % 4, 4 + g, 1 + (k + 1) % 8, 100 + k * 8 + g, 5000 + g, 3000 + g, 4000 - g, 120 * g};
    for (int i = 0; i < 9; i++) Put(b, at + size_t(4 * i), w[i]);
}

// A ferry head (76 bytes: fields 0..11, 14..18, 12, 13) and tail (16 bytes).
static void PutFerry(std::vector<uint8_t> &b, size_t head, size_t tail, int k, int f)
{
    int32_t w[23];
    for (int i = 0; i < 23; i++) w[i] = 700 + 10 * k + f + i;
    w[0] = 1 + (k + f) % 4;   // state
    w[1] = f == 2 ? -1 : f;   // group, or a ride
    w[2] = 200 + k * 3 + f;   // transport
    w[19] = f == 2 ? 300 + k : -1;  // rider
    w[20] = f == 2 ? 900 + k : 0;
    // Fields 12 and 13 close the head, so field 14 lands at byte 48 and not 56; fields 19 to 22 go
    // to the tail.
    static const int order[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 12, 13};
    for (int i = 0; i < 19; i++) Put(b, head + size_t(4 * i), w[order[i]]);
    for (int i = 0; i < 4; i++) Put(b, tail + size_t(4 * i), w[19 + i]);
}

std::vector<uint8_t> KitAist_Valid(size_t size)
{
    std::vector<uint8_t> b(KIT_AIST_SIZE, 0);
    Put(b, 0, 0x1234ABCD);
    Put(b, 4, 5999);
    for (int k = 0; k < 9; k++) {
        size_t s = 8 + 80 * size_t(k);
        const int32_t seat[20] = {k > 0 && k < 4, 1, 1000 * k, 2000 + k, 1 + k % 8, 40 + k, 4000 + k, 1500, 1600,
                                  1 + (k + 2) % 8, 50 + k, 6000 + k, 1700, 1800, 300, 1, k % 2, 900, k % 2, 12 * k};
        for (int i = 0; i < 20; i++) Put(b, s + size_t(4 * i), seat[i]);
        for (int j = 0; j < 9; j++) {
            Put(b, 728 + 72 * size_t(k) + 8 * size_t(j), k + j);
            Put(b, 728 + 72 * size_t(k) + 8 * size_t(j) + 4, 2 * j);
        }
        // One word and sixteen three-word entries: 4 + 16 * 12 = 196 bytes.
        size_t sites = 1376 + 196 * size_t(k);
        Put(b, sites, 19 + k);
        for (int i = 0; i < 16; i++) {
            Put(b, sites + 4 + 12 * size_t(i), 256 * i);
            Put(b, sites + 8 + 12 * size_t(i), 512 + k);
            Put(b, sites + 12 + 12 * size_t(i), 3600 + i);
        }
        Put(b, 3140 + 4 * size_t(k), k % 2);
        Put(b, 3176 + 12 * size_t(k), 250 + k);
        Put(b, 3180 + 12 * size_t(k), 4000 + k);
        Put(b, 3184 + 12 * size_t(k), 1200);
        for (int g = 0; g < 4; g++) PutGroup(b, 3284 + 144 * size_t(k) + 36 * size_t(g), k, g);
        PutFerry(b, 12772 + 76 * size_t(k), 13456 + 352 * size_t(k) + 304, k, 0);
        // Two ferry heads (152 bytes), groups 4 to 7 (144), two words (8), then the tails of
        // ferries 0, 1 and 2 (48) make 352.
        size_t tail = 13456 + 352 * size_t(k);
        PutFerry(b, tail, tail + 320, k, 1);
        PutFerry(b, tail + 76, tail + 336, k, 2);
        for (int g = 4; g < 8; g++) PutGroup(b, tail + 152 + 36 * size_t(g - 4), k, g);
        Put(b, tail + 296, 2 + k);
        Put(b, tail + 300, 7200);
    }
    for (size_t t = 0; t < 8192; t++) b[4580 + t] = uint8_t(t % 9);
    // A size above 16624 adds nothing.
    if (size < b.size()) b.resize(size);
    return b;
}

std::vector<uint8_t> KitAist_Hostile(size_t size)
{
    std::vector<uint8_t> b(KIT_AIST_SIZE, 0);
    for (size_t at = 0; at + 4 <= b.size(); at += 4) Put(b, at, (at / 4) % 2 ? INT32_MIN : INT32_MAX);
    // Must follow the word loop, which runs over the tags too.
    for (size_t t = 0; t < 8192; t++) b[4580 + t] = 0xFF;
    if (size < b.size()) b.resize(size);
    return b;
}

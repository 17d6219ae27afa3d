/*
 * Keeps the mana of eight seats, numbered from 1, in an array the caller owns. Between ticks,
 * other code adds mana and asks for it; Mana_Consume also records the request as demand. Mana_Tick
 * then adds income, compares demand with what is in the pool and sets the efficiency that scales
 * requests until the next tick. Every sixtieth tick it publishes the per-second counters.
 * Transfers and allied sharing move mana between pools without touching the production or spending
 * figures.
 */
#include "world/mana.h"

#include <cstring>

// Every float expression below is written one operation at a time in the
// order of the rules, and the build forbids contracting them, so that the
// pools come out bit-identical on every machine.

static ManaPool *Pool(ManaPool *pools, int seat)
{
    return pools && seat >= 1 && seat <= 8 ? &pools[seat - 1] : nullptr;
}

static const ManaPool *Pool(const ManaPool *pools, int seat)
{
    return pools && seat >= 1 && seat <= 8 ? &pools[seat - 1] : nullptr;
}

static float MinF(float a, float b) { return b < a ? b : a; }

void Mana_Init(ManaPool *pools)
{
    if (!pools) return;
    std::memset(pools, 0, sizeof(ManaPool) * 8);
    // Requests are multiplied by the efficiency, so a pool left at zero would give nothing before
    // its first tick.
    for (int i = 0; i < 8; ++i) pools[i].efficiency = 1.0f;
}

void Mana_AddProduced(ManaPool *pools, int seat, float amount)
{
    ManaPool *p = Pool(pools, seat);
    // Written as a negated comparison so that NaN is refused along with zero and negative amounts.
    if (!p || !(amount > 0.0f)) return;
    // Storage is not applied here; the pool may stand above it until Mana_Tick cuts it back.
    p->mana = p->mana + amount;
    p->producedThisSecond = p->producedThisSecond + amount;
    p->totalProduced = p->totalProduced + (double)amount;
}

void Mana_Add(ManaPool *pools, int seat, float amount)
{
    ManaPool *p = Pool(pools, seat);
    if (!p || !(amount > 0.0f)) return;
    const float old = p->mana;
    p->mana = MinF(p->mana + amount, (float)p->storage);
    p->producedThisSecond = p->producedThisSecond + amount;
    // The lifetime total counts only what fitted: with mana 95, storage 100 and amount 10, it
    // grows by 5. A pool already above its storage is lowered instead and adds nothing to the
    // total.
    const float gained = p->mana - old;
    if (gained > 0.0f) p->totalProduced = p->totalProduced + (double)gained;
}

static float Take(ManaPool *p, float amount)
{
    // The request is scaled first and then capped by the pool: amount 10 at efficiency 0.5 asks
    // for 5, and a pool holding 3 gives 3. The caller learns the real amount from the return
    // value.
    const float taken = MinF(p->mana, amount * p->efficiency);
    if (!(taken > 0.0f)) return 0.0f;
    p->mana = p->mana - taken;
    p->spentThisSecond = p->spentThisSecond + taken;
    p->totalSpent = p->totalSpent + (double)taken;
    return taken;
}

float Mana_Drain(ManaPool *pools, int seat, float amount)
{
    ManaPool *p = Pool(pools, seat);
    if (!p || !(amount > 0.0f)) return 0.0f;
    // No demand is recorded, so a drain is slowed by the current efficiency but does not itself
    // count towards the next one.
    return Take(p, amount);
}

float Mana_Consume(ManaPool *pools, int seat, float amount)
{
    ManaPool *p = Pool(pools, seat);
    if (!p || !(amount > 0.0f)) return 0.0f;
    // The full request is recorded, not the part obtained; otherwise a shortage would shrink its
    // own demand and distort the next efficiency.
    p->demand = p->demand + amount;
    return Take(p, amount);
}

int Mana_SpendExact(ManaPool *pools, int seat, int amount)
{
    ManaPool *p = Pool(pools, seat);
    if (!p || amount <= 0) return 0;
    const float cost = (float)amount;
    // All or nothing: the price ignores efficiency, leaves demand alone, and a pool that is short
    // is not changed.
    if (p->mana < cost) return 0;
    p->mana = p->mana - cost;
    p->spentThisSecond = p->spentThisSecond + cost;
    p->totalSpent = p->totalSpent + (double)cost;
    return 1;
}

float Mana_Transfer(ManaPool *pools, int fromSeat, int toSeat, float amount)
{
    ManaPool *from = Pool(pools, fromSeat);
    ManaPool *to = Pool(pools, toSeat);
    if (!from || !to || from == to) return 0.0f;
    // The move is limited by the request, the giver's mana and the receiver's room. A receiver at
    // or above its storage leaves no positive amount, so nothing moves.
    const float moved = MinF(MinF(amount, from->mana), (float)to->storage - to->mana);
    if (!(moved > 0.0f)) return 0.0f;
    from->mana = from->mana - moved;
    to->mana = to->mana + moved;
    return moved;
}

void Mana_AddStorage(ManaPool *pools, int seat, int storage, float income)
{
    ManaPool *p = Pool(pools, seat);
    if (!p) return;
    p->storage += storage;
    p->income = p->income + income;
    // New storage arrives filled: 80 of 100 plus 50 becomes 130 of 150. A negative storage takes
    // mana away likewise and can leave the pool below zero until a tick lifts it to 0.
    p->mana = p->mana + (float)storage;
    p->mana = MinF(p->mana, (float)p->storage);
}

void Mana_SetStorageAndIncome(ManaPool *pools, int seat, int storageSum, float incomeSum)
{
    ManaPool *p = Pool(pools, seat);
    if (!p) return;
    // Replaces the current totals with base plus sum, added in 64 bits so it cannot overflow
    // before the clamp. The floor of 1 keeps Mana_Tick from skipping the seat. Mana above a
    // smaller storage stays until the next tick.
    const int64_t storage = (int64_t)p->baseStorage + storageSum;
    p->storage = storage < 1 ? 1 : storage > INT32_MAX ? INT32_MAX : (int32_t)storage;
    const float income = p->baseIncome + incomeSum;
    p->income = income > 0.0f ? income : 0.0f;
}

// Float to int as C truncates, kept inside int32 for absurd values.
static int32_t Trunc(float v)
{
    // Casting NaN or an out-of-range float to int is undefined, so those cases are settled before
    // the cast; NaN gives 0.
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return (int32_t)v;
}

int Mana_Get(const ManaPool *pools, int seat)
{
    const ManaPool *p = Pool(pools, seat);
    return p ? Trunc(p->mana) : 0;
}

int Mana_GetStorage(const ManaPool *pools, int seat)
{
    const ManaPool *p = Pool(pools, seat);
    return p ? p->storage : 0;
}

int Mana_GetIncome(const ManaPool *pools, int seat)
{
    const ManaPool *p = Pool(pools, seat);
    // Adding a half before truncation rounds non-negative income to the nearest whole number, so
    // 2.5 reads as 3.
    return p ? Trunc(p->income + 0.5f) : 0;
}

float Mana_GetEfficiency(const ManaPool *pools, int seat)
{
    const ManaPool *p = Pool(pools, seat);
    return p ? p->efficiency : 0.0f;
}

int Mana_GetSpentLastSecond(const ManaPool *pools, int seat)
{
    const ManaPool *p = Pool(pools, seat);
    return p ? p->spentLastSecond : 0;
}

int Mana_GetIncomeLastSecond(const ManaPool *pools, int seat)
{
    const ManaPool *p = Pool(pools, seat);
    return p ? p->producedLastSecond : 0;
}

void Mana_Tick(ManaPool *pools)
{
    if (!pools) return;
    for (int seat = 1; seat <= 8; ++seat) {
        ManaPool *p = &pools[seat - 1];
        // A seat without storage gets no income, and its second does not advance.
        if (p->storage <= 0) {
            p->efficiency = 1.0f;
            p->demand = 0.0f;
            continue;
        }
        const float storage = (float)p->storage;
        if (p->income > 0.0f) {
            const float old = p->mana;
            // Income is per second and a second is 60 ticks, so an income of 30 adds 0.5 each
            // tick.
            const float perTick = p->income / 60.0f;
            p->mana = p->mana + perTick;
            if (p->mana > storage) p->mana = storage;
            const float gain = p->mana - old;
            if (gain > 0.0f) {
                p->producedThisSecond = p->producedThisSecond + gain;
                p->totalProduced = p->totalProduced + (double)gain;
            }
        }
        // Efficiency is judged after this tick's income: demand 40 against mana 10 gives 0.25 for
        // the requests that follow. Demand then restarts at zero.
        if (p->demand > 0.0f && p->demand > p->mana)
            p->efficiency = p->mana > 0.0f ? p->mana / p->demand : 0.0f;
        else
            p->efficiency = 1.0f;
        p->demand = 0.0f;
        if (p->mana < 0.0f) p->mana = 0.0f;
        // Needed even after the cap above, which is skipped when there is no income.
        if (p->mana > storage) p->mana = storage;
        if (++p->tickInSecond >= 60) {
            p->spentLastSecond = Trunc(p->spentThisSecond);
            p->producedLastSecond = Trunc(p->producedThisSecond);
            p->spentThisSecond = 0.0f;
            p->producedThisSecond = 0.0f;
            p->tickInSecond = 0;
        }
    }
}

// Row i of share names the seats that i gives to, and the tables are indexed by seat, leaving
// entry 0 unused. Seats give in order, so mana received from a lower seat already counts in a
// later giver's fill.
void Mana_ShareAllied(ManaPool *pools, const uint8_t share[9][9], const float *thresholds, const float *rates)
{
    if (!pools || !share) return;
    for (int i = 1; i <= 8; ++i) {
        ManaPool *giver = &pools[i - 1];
        if (giver->storage <= 1) continue;
        const float threshold = thresholds ? thresholds[i] : 0.5f;
        const float rate = rates ? rates[i] : 0.01f;
        const float fill = giver->mana / (float)giver->storage;
        if (!(fill > threshold)) continue;
        int receivers = 0;
        for (int k = 1; k <= 8; ++k)
            if (k != i && share[i][k]) ++receivers;
        if (receivers == 0) continue;
        // With storage 1000, mana 800, threshold 0.5, rate 0.01 and two receivers, the steps give
        // 0.3, 0.003, 3, 1.5 and finally 0.75 for each.
        float part = fill - threshold;
        part = part * rate;
        part = part * (float)giver->storage;
        part = part / (float)receivers;
        part = part * 0.5f;
        for (int k = 1; k <= 8; ++k) {
            if (k == i || !share[i][k]) continue;
            ManaPool *receiver = &pools[k - 1];
            // The giver's mana is read again for each receiver because earlier gifts have lowered
            // it. What a full receiver cannot take stays with the giver and is not spread over the
            // others.
            const float give = MinF(giver->mana, part);
            if (!(give > 0.0f)) continue;
            const float moved = MinF((float)receiver->storage - receiver->mana, give);
            if (!(moved > 0.0f)) continue;
            giver->mana = giver->mana - moved;
            receiver->mana = receiver->mana + moved;
        }
    }
}

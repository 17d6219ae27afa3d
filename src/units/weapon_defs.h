// Weapon definitions: the five WeaponDef records of a unit definition (three
// weapons, two death weapons), read from the sections WEAPON1..WEAPON3,
// EXPLODEAS and SELFDESTRUCTAS of its UVD file.
#pragma once
#include <cstdint>

struct KvtReader;
struct UnitDef;

constexpr int WEAPON_DAMAGE_ENTRIES = 16;

struct WeaponDamageEntry {
    char category[32];
    float multiplier;
};

struct WeaponDef {
    char name[32];
    char type[32];
    char damagetype[32];
    uint8_t paralyzer;
    uint8_t lightMapSize;     // 0 none, 1 small, 2 medium, 3 large
    uint8_t nimbus;
    char explosionclass[32];
    char waterexplosionclass[32];
    char weaponart[32];
    char model[32];
    char subtype[32];
    char soundhitclass[24];
    char soundhit[24];
    char soundstart[24];
    char soundwater[24];
    uint8_t soundtrigger;
    uint8_t beamKind;         // 0 none, 1 lightning, 2 flame, 3 spell beam
    uint8_t isBeam;
    int32_t beamEmitTicks;
    int16_t beamLifeTicks;
    uint8_t innerColour[3];
    uint8_t middleColour[3];
    uint8_t outerColour[3];
    uint8_t effectTranslucent;
    uint8_t radiusArtKind;    // 0 none, 1 rings, 2 hailstorm
    char radiusart0[32];
    char radiusart1[32];
    char radiusart2[32];
    int16_t ringAnims[3];
    int16_t hailstormAnim;
    int32_t ringcount;
    int32_t ringDelayTicks;
    int32_t ringDurationTicks;
    int32_t spritecount;
    int32_t buildUpTicks;
    int32_t decayTicks;
    int32_t particlespersecond;
    int32_t remoteDurationTicks;
    int16_t hailDropOffset;
    int16_t hailCentreOffset;
    int32_t waterweapon;
    uint8_t unitsonly;
    uint8_t groundbounce;
    uint8_t firestarter;
    uint8_t remoteOrWandering;
    uint8_t wandering;
    uint8_t wanderSubSteps;
    int16_t wanderAnims[3];   // start, loop, end
    int32_t wanderDuration;
    int32_t wanderVariationTime;
    int32_t maxvariation;
    int32_t wanderStepDistance;
    int32_t toairweapon;
    uint32_t aimtolerance;
    int32_t noairweapon;
    int32_t noradar;
    int32_t range;
    int32_t minrange;
    int32_t areaofeffect;
    float edgeeffectiveness;
    int32_t burst;
    int32_t burstRateTicks;
    int32_t sprayangle;
    int32_t reloadTicks;
    int32_t switchReloadTicks;
    int32_t defaultDamage;
    int32_t damageCount;
    WeaponDamageEntry damage[WEAPON_DAMAGE_ENTRIES];
    int32_t manapershot;
    int32_t weaponvelocity;
    uint8_t artKind;          // 0 none, 1 model, 2 effect art, 3 beam
    char artName[32];
    char veteranModel[32];
    int32_t veteranlevel;
    int16_t explosionClassIndex;
    int16_t waterExplosionClassIndex;
    int16_t shakemagnitude;
    float shakeduration;
    int16_t shadowAnim;
    int32_t spinpitch;
    int32_t spinheading;
    int32_t spinroll;
    float gravityadjustment;
    uint8_t lobpreferred;
    uint8_t ballistic;
    uint8_t droppedSubtype;
    uint8_t specialEffect;    // 0 none, 1 mind control, 2 turn to stone, 3 turn to frozen
    uint8_t dontleadtargets;
    int16_t hoverattackdistance;
    int16_t hoverattackaltitude;
    uint8_t dropped;
    uint16_t guidedTurnRate;
    char buttonimageup[32];
    char buttonimagedown[32];
    char buttonimageselected[32];
    char buttonimagedisabled[32];
};

// Reads the current section of the reader into the zeroed record, then
// leaves the section.
void Units_ParseWeapon(KvtReader *reader, WeaponDef *out);

// Damage against a target def: the default damage, or default x the
// multiplier of the first entry naming the target's damage category (any
// case), rounded; 0 when that product is not above 0.
int32_t Weapon_DamageFor(const WeaponDef *weapon, const UnitDef *target);

// Wander sub-steps and step distance (16.16, at most 16 units a step) from a
// weapon velocity in units per 30 Hz frame.
void Weapon_WanderSteps(double velocity, uint8_t *outSubSteps, int32_t *outStepDistance);
// The hailstorm sprite's foot (pixels below the hot spot) and the offset of
// its opaque centre from the hot spot, measured on a decoded 16-bit frame.
void Weapon_HailOffsets16(const uint32_t *pixels, int width, int height, int xOffset, int yOffset, int *outDrop,
                          int *outCentreOffset);

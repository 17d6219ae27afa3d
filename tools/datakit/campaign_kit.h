// The campaign screen's kit: the books under camps/ with their translations,
// the book and player dialogs, the chapter pictures, one small mission per
// chapter with its briefing text, the briefing and game
// information dialogs, the in-game menus, and the tiny side, mission and
// after-mission movies.
#pragma once
#include <string>

#include "datakit/gui.h"
#include "datakit/kit_files.h"

constexpr const char *KIT_FIRST_BOOK = "book of hollows.kvt";
constexpr const char *KIT_FIRST_BOOK_NAME = "Book of Hollows";
constexpr const char *KIT_SECOND_BOOK = "the ashen tide.kvt";
constexpr const char *KIT_SECOND_BOOK_NAME = "The Ashen Tide";
constexpr int KIT_BOOK_CHAPTERS = 3;
// The first book's missions are "hollows1.mqh" .. "hollows3.mqh"; the
// second book's "ashtide1.mqh" and "ashtide2.mqh".
constexpr const char *KIT_FIRST_MISSION = "hollows1";
// The first mission's briefing text, as written.
extern const char *const KIT_FIRST_BRIEFING;
// Each chapter's briefing text, as written ("hollows1.txt" .. "hollows3.txt");
// the first is KIT_FIRST_BRIEFING.
extern const char *const KIT_CHAPTER_BRIEFINGS[KIT_BOOK_CHAPTERS];
constexpr const char *KIT_CHAPTER_WORD = "Chapter";

// The first chapter's valley (16-unit cells), the placed hero of player 1
// at its west end, where player 1's start stands too, and the one enemy of
// player 2, a swordsman at three quarters of his health, holding the ford
// at its east end: he keeps his post until the hero comes within his sight.
// A river runs across the whole valley west of him, too deep to wade but at
// the ford, KIT_MISSION_FORD_HALF cells either side of the ford's row;
// the foe stands on the dry bank just east of it.
// (The second book's chapters are fought on it too.)
constexpr int KIT_MISSION_MAP_W = 96, KIT_MISSION_MAP_H = 32;
constexpr int KIT_MISSION_HERO_X = 4, KIT_MISSION_HERO_Z = 16;
constexpr int KIT_MISSION_FOE_X = 88, KIT_MISSION_FOE_Z = 16;
constexpr int KIT_MISSION_FORD_X = KIT_MISSION_FOE_X, KIT_MISSION_FORD_Z = KIT_MISSION_FOE_Z;
// The river's middle column, its half width in cells (its banks run two
// cells further), and the sea it fills.
constexpr int KIT_MISSION_RIVER_X = KIT_MISSION_FOE_X - 7, KIT_MISSION_RIVER_HALF = 2;
constexpr int KIT_MISSION_FORD_HALF = 3, KIT_MISSION_SEA = 32;

// The fire the later chapters place: a feature of 2 x 2 cells whose centre
// is the corner of the given cell (the cell is one of the four it covers).
constexpr const char *KIT_CAMPFIRE = "campfire01";

// The second chapter: a ridge along the north of its map, its back rising
// from the plain in the west to a broad top, which narrows east into a
// crest too narrow for two to pass, running to the watch fire at its end.
// The hero at the ridge's western foot, and the watch, two swordsmen far
// enough apart to be fought one after the other: one on the top where the
// path comes up, worn to a third, and one on the crest by the watch fire,
// at three fifths of his health. Each keeps his post until the hero comes
// within his sight. Every foe dead wins it, the hero dead loses it; a hero
// who walks past the first to the fire meets the second on the crest with
// the first at his back.
constexpr int KIT_RIDGE_MAP_W = 64, KIT_RIDGE_MAP_H = 48;
constexpr int KIT_RIDGE_HERO_X = 3, KIT_RIDGE_HERO_Z = 8;
constexpr int KIT_RIDGE_PATH_X = 24, KIT_RIDGE_PATH_Z = 3;
constexpr int KIT_RIDGE_WATCH_X = 54, KIT_RIDGE_WATCH_Z = 8;
constexpr int KIT_RIDGE_FIRE_X = 58, KIT_RIDGE_FIRE_Z = 8;

// The third chapter: a race to the fire in the last hollow, where the last
// of our people stand round it, all within the view the chapter opens on.
// The hero comes from the north; the enemy's torchbearer (KIT_TORCHBEARER,
// a swordsman with a burning torch, slower than the hero and blinded by his
// flame beyond a few cells) stands in the south, in the people's sight from
// the start, waits KIT_HOLLOW_TORCH_WAIT seconds and then walks to the fire.
// The hero within KIT_HOLLOW_FIRE_RADIUS cells of it wins; the torchbearer
// reaching the fire's southern edge (within two cells of row
// KIT_HOLLOW_LOST_Z), or the hero and the people falling, loses. A hero sent
// at once wins with seconds to spare; one who dawdles loses.
constexpr int KIT_HOLLOW_MAP_W = 64, KIT_HOLLOW_MAP_H = 40;
constexpr int KIT_HOLLOW_HERO_X = 22, KIT_HOLLOW_HERO_Z = 3;
constexpr int KIT_HOLLOW_FIRE_X = 32, KIT_HOLLOW_FIRE_Z = 11, KIT_HOLLOW_FIRE_RADIUS = 5;
constexpr int KIT_HOLLOW_LOST_Z = KIT_HOLLOW_FIRE_Z + 5;
constexpr int KIT_HOLLOW_TORCH_X = 34, KIT_HOLLOW_TORCH_Z = 26, KIT_HOLLOW_TORCH_WAIT = 1;
constexpr const char *KIT_TORCHBEARER = "VRNZEALOT";
constexpr int KIT_HOLLOW_PEOPLE = 3;

KitGuiDialog KitCampaign_BookDialog();
KitGuiDialog KitCampaign_PlayerDialog(bool withCampaigns);
KitGuiDialog KitCampaign_BriefingDialog();
KitGuiDialog KitCampaign_GameInfoDialog();
KitGuiDialog KitCampaign_GameInfoBriefingPage();
KitGuiDialog KitCampaign_GameSettingsPage();
// kind 0 single player, 1 skirmish, 2 multiplayer.
KitGuiDialog KitCampaign_F2Menu(int kind);
KitGuiDialog KitCampaign_ExitMenu(bool multiplayer);

// The books (the second only with withExpansion), their translations and
// the missions of the first book, with the campfire they place.
void KitCampaign_AddBooks(KitFileList &files, bool withExpansion);
// Every dialog above and the chapter art.
void KitCampaign_AddDialogs(KitFileList &files);
// The side movie of SELVANE, the first mission's movie and its "Post" movie,
// as loose files under <gameDir>/Movies.
void KitCampaign_WriteMovies(const std::string &gameDir);
// All of it for the demo game folder (the first book only).
void KitCampaign_AddDemo(KitFileList &files, const std::string &gameDir);

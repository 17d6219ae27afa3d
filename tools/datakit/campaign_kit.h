// The campaign screen's kit: the books under camps/ with their translations,
// the book and player dialogs, the chapter pictures, one small mission per
// chapter (the first with a briefing text), the briefing and game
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
constexpr const char *KIT_CHAPTER_WORD = "Chapter";

// Each chapter's valley (16-unit cells), the placed hero of player 1 at its
// west end, where player 1's start stands too, and the one enemy of player
// 2, a swordsman at three quarters of his health, holding the ford at its
// east end.
constexpr int KIT_MISSION_MAP_W = 96, KIT_MISSION_MAP_H = 32;
constexpr int KIT_MISSION_HERO_X = 4, KIT_MISSION_HERO_Z = 16;
constexpr int KIT_MISSION_FOE_X = 88, KIT_MISSION_FOE_Z = 16;
constexpr int KIT_MISSION_FORD_X = KIT_MISSION_FOE_X, KIT_MISSION_FORD_Z = KIT_MISSION_FOE_Z;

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
// the missions of the first book.
void KitCampaign_AddBooks(KitFileList &files, bool withExpansion);
// Every dialog above and the chapter art.
void KitCampaign_AddDialogs(KitFileList &files);
// The side movie of SELVANE, the first mission's movie and its "Post" movie,
// as loose files under <gameDir>/Movies.
void KitCampaign_WriteMovies(const std::string &gameDir);
// All of it for the demo game folder (the first book only).
void KitCampaign_AddDemo(KitFileList &files, const std::string &gameDir);

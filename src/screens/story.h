// The campaign screen (screen 6): the campaign books of the game data as a
// book of chapters, with the player's progress per book kept in options.cfg.
#pragma once
#include <cstddef>

#include "base/appcontext.h"

constexpr int STORY_MAX_BOOKS = 16;
constexpr int STORY_MAX_CHAPTERS = 64;
constexpr int STORY_PLAYER_NAME_SIZE = 32;

struct CampaignChapter {
    char missionFile[80];  // with its ".mqh"
    char missionName[80];  // a translation key
    char mapName[80];      // the mission file without ".mqh"
};

struct CampaignBook {
    char fileName[80];     // lower case, "book of hollows.kvt"
    char displayName[96];
    CampaignChapter chapters[STORY_MAX_CHAPTERS];
    int32_t chapterCount;
    int32_t highWater;     // furthest chapter open, 0..count - 1
};

int Story_Init(AppContext *app);
ScreenId Story_Frame(AppContext *app, float seconds);  // 6 to stay
void Story_Close(void);
// 2 (loading), 4 (movies first, then loading) or 6 (it failed).
ScreenId Story_LaunchMission(AppContext *app, const char *missionFile);
// Launches a mission named on the command line; the screen to start on
// (4 when a briefing movie plays first; 6 for an empty path).
ScreenId Story_LaunchFromCommandLine(AppContext *app, const char *missionPath);
// 1 with the titles when a chapter of the selected book plays that map.
int Story_FindChapter(const char *mapName, char *chapterTitle, size_t chapterSize, char *missionTitle,
                      size_t missionSize);
// After a won mission the current chapter moves on and the mark is stored.
void Story_AdvanceChapter(int won);
// 1 when "Movies/<Post><name>.bik" exists; the path goes to out either way.
int Story_MoviePath(const char *name, int post, char *out, size_t size);
const char *Story_PlayerName(void);

// The settings key of a player's mark in a book (base name without ".kvt"):
// "HighWater.<player>.<book>", "HighWater.<book>" without a player. It is
// always a key options.cfg gives back: "=" and control bytes become "_", and
// a key over 79 characters is cut to 70 and ended with "~" and 8 hex digits
// of the SHA-256 of the whole key.
void Story_ProgressKey(const char *player, const char *bookBase, char *out, size_t size);

// The book list and the page, for the tests and the player dialog.
void Story_ScanBooks(void);
// Forgets the book list so that the next operation reads it again.
void Story_ForgetBooks(void);  // for tests
int Story_BookCount(void);  // for tests
const CampaignBook *Story_Book(int index);  // for tests
int Story_SelectedBook(void);  // for tests
int Story_CurrentChapter(void);  // for tests
void Story_GoToPage(int chapter);
void Story_LoadProgress(void);
ScreenId Story_HandleClick(AppContext *app, const char *name, int shift);
// Feeds typed characters to the secret word.
void Story_TypeText(const char *text);
// The player dialog (opened by "ChangeUser").
int Story_PlayerDialogOpen(void);  // for tests
// Presses a button of the player dialog; sets the edited name and the list's
// selection first when given (NULL / -1 leave them).
void Story_PlayerDialogPress(const char *name, const char *editedName, int listSelection);  // for tests

// What the campaign screen's two files share: the screen's one record and
// the player dialog.
#pragma once
#include <cstdint>

#include "gui/dialog.h"
#include "gui/pointer.h"
#include "gui/runtime.h"
#include "gui/translate.h"
#include "screens/story.h"

struct Font;
struct PxaFile;

constexpr const char *STORY_FIRST_BOOK = "book of hollows.kvt";
constexpr const char *STORY_SECOND_BOOK = "the ashen tide.kvt";

struct StoryState {
    CampaignBook books[STORY_MAX_BOOKS];
    int32_t bookCount;
    int32_t selected;
    int32_t chapter;
    uint32_t generation;
    int32_t booksRead;
    TranslationTable text;
    int32_t translationsLoaded;
    char playerName[STORY_PLAYER_NAME_SIZE];
    char typed[16];
    int32_t open;
    GUIDialog dialog;
    GUIRuntime *runtime;
    Font *boldFont;
    PxaFile *art;
    uint32_t palette[256];
    int32_t sequence, frameCount, artLoaded;
    uint32_t *picture;
    int32_t pictureIndex, pictureW, pictureH, pictureX, pictureY;
    int32_t browser;
    int32_t returnHeld, escapeHeld;
    // A won chapter whose mark could not be written: the chapter (1-based)
    // the next opening tells the player of, and whether its box is up.
    int32_t unsavedChapter;
    int32_t unsavedShown;
    PointerHold boxLeft;
};

extern StoryState g_story;

// The book page drawn onto the canvas (with the hover help when asked).
void Story_DrawBook(int withHelp);

// The player dialog.
int StoryPlayer_Open(int withCampaigns);
int StoryPlayer_IsOpen(void);
void StoryPlayer_Frame(AppContext *app);
void StoryPlayer_Click(const char *name);
void StoryPlayer_Close(void);

// Test helper for the campaign screen, the briefing, the game information
// dialog and the in-game menu: the kit's campaign files (and the dialog art)
// mounted as one archive, the canvas, and a settings store in memory behind
// the battle screen's links.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "data/canvas.h"
#include "data/vfs.h"
#include "datakit/campaign_kit.h"
#include "datakit/font.h"
#include "datakit/gui_demo.h"
#include "ingame/ingame_links.h"
#include "support/mount_game.h"

struct FakeSettings {
    std::map<std::string, std::string> text;
    std::map<std::string, int> numbers;
    int saves = 0;
};

inline FakeSettings &Settings()
{
    static FakeSettings settings;
    return settings;
}

inline InGameLinks SettingsLinks()
{
    InGameLinks links{};
    links.getSetting = [](const char *key, const char *fallback) {
        auto it = Settings().text.find(key);
        return it == Settings().text.end() ? fallback : it->second.c_str();
    };
    links.getSettingInt = [](const char *key, int fallback) {
        auto it = Settings().numbers.find(key);
        return it == Settings().numbers.end() ? fallback : it->second;
    };
    links.setSetting = [](const char *key, const char *value) { Settings().text[key] = value; };
    links.setSettingInt = [](const char *key, int value) { Settings().numbers[key] = value; };
    links.saveSettings = [] {
        ++Settings().saves;
        return 0;
    };
    return links;
}

// The kit's books (both), dialogs and art, plus what a test adds.
inline KitFileList CampaignFiles(const KitFileList &extra = {})
{
    KitFileList files;
    Kit_AddDialogArt(files);
    KitFontDesc text;
    text.scale = 2;
    Kit_AddFont(files, "data/fonts/b_times new roman (100)", text);
    Kit_AddFont(files, "data/fonts/b_times new roman (100b)", text);
    KitCampaign_AddBooks(files, true);
    KitCampaign_AddDialogs(files);
    // A later file of the same path replaces an earlier one.
    for (const KitFile &f : extra) {
        bool replaced = false;
        for (KitFile &g : files)
            if (g.path == f.path) {
                g = f;
                replaced = true;
            }
        if (!replaced) files.push_back(f);
    }
    return files;
}

class CampaignFixture : public testing::Test {
protected:
    void MountFiles(const KitFileList &files)
    {
        game_.reset();
        game_ = std::make_unique<MountedGame>(files);
        ASSERT_TRUE(game_->ok());
    }
    void SetUp() override
    {
        Settings() = FakeSettings{};
        const InGameLinks links = SettingsLinks();
        InGame_SetLinks(&links);
        ASSERT_EQ(UI_Init(), 0);
        app.windowW = app.canvasW = 640;
        app.windowH = app.canvasH = 480;
        app.focused = 1;
    }
    void TearDown() override
    {
        game_.reset();
        UI_Shutdown();
        InGame_SetLinks(nullptr);
    }
    std::unique_ptr<MountedGame> game_;
    AppContext app = {};
};

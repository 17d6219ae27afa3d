// What walks through the network screens share (support/frontend_walk.h):
// the test relay started and stopped around forked walks, and the way from
// the main menu into a room of one's own. For test programs linked with the
// relay (tests/CMakeLists.txt).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "relay/relay.h"
#include "screens/select_game.h"
#include "support/child.h"
#include "support/frontend_walk.h"

// The main menu's "Play an Opponent" region and Select Game's HostGame.
constexpr int kOpponentX = 518, kOpponentY = 294;
constexpr int kHostGameX = 310, kHostGameY = 352;

// The test relay on 127.0.0.1 and its address (the test fails when it
// cannot start).
inline RelayServer *StartRelay(std::string *address, const RelayOptions &options = RelayOptions{})
{
    std::string err;
    RelayServer *relay = Relay_Start(options, &err);
    EXPECT_NE(relay, nullptr) << err;
    if (!relay) return nullptr;
    *address = "ws://127.0.0.1:" + std::to_string(Relay_Port(relay)) + "/";
    // The walks' programs are forked while the relay's thread runs.
    Child_GuardForks(
        relay, [](void *r) { Relay_Pause(static_cast<RelayServer *>(r)); },
        [](void *r) { Relay_Resume(static_cast<RelayServer *>(r)); });
    return relay;
}

inline void StopRelay(RelayServer *relay)
{
    Child_UnguardForks(relay);
    Relay_Stop(relay);
}

// Waits until Select Game's status line shows the text (saying what it
// shows meanwhile).
inline FrontendWalk::Step UntilStatus(const std::string &text)
{
    return [text](FrontendWalk &, std::string &why) {
        why = std::string("the status line shows \"") + SelectGame_StatusText() + "\"";
        return text == SelectGame_StatusText() ? 1 : 0;
    };
}

// From the main menu into a room of one's own: "Play an Opponent", the
// (empty) list of games, HostGame.
inline FrontendWalk &HostFromMainMenu(FrontendWalk &walk)
{
    return walk.WaitScreen(SCREEN_MAIN_MENU)
        .Click(kOpponentX, kOpponentY)
        .WaitScreen(SCREEN_SELECT_GAME)
        .Then("the list came", UntilStatus("No games yet. Host one."))
        .Click(kHostGameX, kHostGameY)
        .WaitScreen(SCREEN_MULTIPLAYER);
}

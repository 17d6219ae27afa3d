// The match connection front end: opens and closes the WebSocket, starts
// the session with a hello, drives both once a frame, turns the session's
// state into a connect state with a sentence, watches for a silent server
// and a snapshot that never completes, and paces this client's snapshot
// upload.
#include <SDL2/SDL_timer.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "battle/battle_save.h"
#include "core/text.h"
#include "net/fingerprint.h"
#include "net/match.h"
#include "net/modsets.h"
#include "net/websocket.h"
#include "platform/socket.h"

namespace {

// The error text is a borrowed pointer, held is owned here until Match_TakeSnapshot hands it over,
// and a zero in stallSince or lastUploadAt means that clock has not started.
struct MatchFrontEnd {
    int connectState;
    const char *error;
    uint8_t socketOpen;
    BattleSave *held;
    uint32_t heldTick;
    uint64_t stallSince;
    uint32_t stallFigure;
    uint64_t lastUploadAt;
};

MatchSession s_session;
MatchFrontEnd s_fe;
char s_rememberedText[160];
MatchSettingsCalls s_settings;
char s_runToken[33];  // the token kept for the run when no settings store is registered
uint64_t s_lastWarnedContent;

// With no store registered, DeviceToken is the one key that reads back; other keys give an empty
// string, and SettingsSet drops what is written to them.
const char *SettingsGet(const char *key)
{
    if (s_settings.getString) return s_settings.getString(key);
    return strcmp(key, "DeviceToken") == 0 ? s_runToken : "";
}

void SettingsSet(const char *key, const char *text)
{
    if (s_settings.setString) {
        s_settings.setString(key, text);
        if (s_settings.save) s_settings.save();
    } else if (strcmp(key, "DeviceToken") == 0) {
        Text_Copy(s_runToken, sizeof s_runToken, text);
    }
}

void FreeHeld()
{
    BattleSave_Free(s_fe.held);
    s_fe.held = nullptr;
    s_fe.heldTick = 0;
}

// Closes the socket and forgets the connection: the front end and the
// session are cleared.
void CloseAll()
{
    if (s_fe.socketOpen) WebSocket_Close();
    FreeHeld();
    MatchSession_DropTransfers(&s_session);
    // This comes after the socket check because it wipes socketOpen. The connect state falls to
    // MATCH_CONNECT_NONE, so Match_GetSession answers null from here on.
    s_fe = MatchFrontEnd{};
    MatchSession_Clear(&s_session);
}

// Keeps the pointer without copying, so the text must outlive the failed state. The socket stays
// as it is, and Match_Poll does nothing more until the next connect.
void Fail(const char *text)
{
    s_fe.connectState = MATCH_CONNECT_FAILED;
    s_fe.error = text;
}

void PumpUpload(uint64_t now)
{
    if (!s_session.uploadBytes) return;
    // Holds the upload back while 32768 bytes or more wait in the socket, so that bulk data does
    // not pile up ahead of other frames.
    if (s_fe.socketOpen && WebSocket_GetSendQueued() >= 32768) return;
    // At least 50 ms lie between chunks: after one at 1000, a call at 1049 waits and one at 1050
    // sends.
    if (s_fe.lastUploadAt != 0 && now < s_fe.lastUploadAt + 50) return;
    // The time moves on only when bytes were queued, so a refused try is repeated on the next
    // frame. A clock of 0 is stored as 1, since 0 means nothing sent yet.
    if (MatchSession_PumpSnapshotUpload(&s_session, MATCHMSG_CHUNK) > 0) s_fe.lastUploadAt = now ? now : 1;
}

// Returns true when the watch gave up on the snapshot this frame.
bool WatchStall(uint64_t now)
{
    bool ended = s_session.state == MATCH_SESSION_REFUSED || s_session.state == MATCH_SESSION_CLOSED;
    bool none = !s_fe.held && s_session.downloadTotal == 0 && !s_session.snapshotComing;
    if (ended || none) {
        s_fe.stallSince = 0;
        return false;
    }
    // A held save counts as one more, so finishing the download shows as progress. A save nobody
    // takes keeps the figure still, and it too is dropped when the time runs out.
    uint32_t figure = s_session.downloadReceived + (s_fe.held ? 1 : 0);
    if (s_fe.stallSince == 0 || figure != s_fe.stallFigure) {
        s_fe.stallFigure = figure;
        s_fe.stallSince = now ? now : 1;
        return false;
    }
    // The first test keeps the unsigned subtraction from wrapping when now is behind stallSince.
    // With no progress since 1000, the watch still waits at 61000 and gives up at 61001.
    if (now <= s_fe.stallSince || now - s_fe.stallSince <= 60000) return false;
    fprintf(stderr, "Match: the snapshot never came whole, asking for the log\n");
    FreeHeld();
    s_fe.stallSince = 0;
    // Left set, this flag would start the watch again on the next frame and keep
    // Match_SnapshotPending at 1.
    s_session.snapshotComing = 0;
    MatchSession_DropSnapshotDownload(&s_session);
    MatchSession_SendSnapshotAck(&s_session, 0);
    return true;
}

// Turns the finished download into the held save and answers the server: 1 when it loaded, 0 when
// it did not. An older held save is freed in both cases.
void TakeCompletedSnapshot()
{
    if (!s_session.downloadComplete) return;
    char error[192] = "";
    BattleSave *save = BattleSave_LoadMemory(s_session.downloadBytes, s_session.downloadTotal, error, sizeof error);
    if (!save) fprintf(stderr, "Match: the snapshot cannot be read: %s\n", error);
    FreeHeld();
    s_fe.held = save;
    s_fe.heldTick = s_session.downloadTick;
    // Dropped only after the bytes are parsed and the tick is copied, as both come from the
    // download.
    MatchSession_DropSnapshotDownload(&s_session);
    MatchSession_SendSnapshotAck(&s_session, save ? 1 : 0);
}

bool IsHexToken(const char *text)
{
    if (!text || strlen(text) != 32) return false;
    for (int i = 0; i < 32; i++)
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

}  // namespace

void Match_SetSettingsCalls(const MatchSettingsCalls *calls) { s_settings = calls ? *calls : MatchSettingsCalls{}; }

// A return of 0 means the attempt is under way; Match_Poll later moves the state to connected or
// failed.
int Match_Connect(const char *address, const char *playerName)
{
    CloseAll();
    if (!address || !address[0]) {
        Fail("No server address.");
        return -1;
    }
    if (WebSocket_Connect(address) != 0) {
        Fail(WebSocket_GetError());
        return -1;
    }
    s_fe.socketOpen = 1;
    static HelloRecord hello;
    Match_BuildHello(&hello, playerName);
    MatchSession_Start(&s_session, &hello);
    s_fe.connectState = MATCH_CONNECT_CONNECTING;
    return 0;
}

void Match_Poll(uint64_t now)
{
    if (s_fe.connectState == MATCH_CONNECT_NONE || s_fe.connectState == MATCH_CONNECT_FAILED) return;
    PumpUpload(now);
    // Skipped on the frame the watch gave up, which has already sent its own acknowledgement.
    if (!WatchStall(now)) TakeCompletedSnapshot();
    if (s_fe.socketOpen) {
        MatchSession_Ping(&s_session, now);
        WebSocket_Pump(&s_session, now);
        if (MatchSession_IsQuiet(&s_session, now)) {
            WebSocket_Close();
            s_fe.socketOpen = 0;
            MatchSession_MarkLost(&s_session);
            Fail("The game server went quiet.");
            // Returning here keeps the switch below from acting on the session state that the loss
            // left behind.
            return;
        }
        if (WebSocket_GetState() == WS_FAILED) {
            Fail(WebSocket_GetError());
            return;
        }
    }
    switch (s_session.state) {
    case MATCH_SESSION_LOBBY:
    case MATCH_SESSION_ROOM:
    case MATCH_SESSION_LOADING:
    case MATCH_SESSION_PLAYING: s_fe.connectState = MATCH_CONNECT_CONNECTED; break;
    case MATCH_SESSION_REFUSED: Fail(s_session.notice.text[0] ? s_session.notice.text : "The server would not let you in."); break;
    case MATCH_SESSION_CLOSED:
        // A sentence set earlier is kept, as it says more than this general one.
        if (!s_fe.error || !s_fe.error[0]) s_fe.error = "The connection closed.";
        s_fe.connectState = MATCH_CONNECT_FAILED;
        break;
    default: break;
    }
}

void Match_Leave(void)
{
    if (s_fe.connectState == MATCH_CONNECT_NONE) return;
    // One more poll gives the queued leave frame a chance to go out before CloseAll shuts the
    // socket.
    if (MatchSession_Leave(&s_session) == 0) Match_Poll(SDL_GetTicks64());
    CloseAll();
}

void Match_Reset(void) { CloseAll(); }

int Match_GetConnectState(void) { return s_fe.connectState; }
const char *Match_GetErrorText(void) { return s_fe.error ? s_fe.error : ""; }
MatchSession *Match_GetSession(void) { return s_fe.connectState == MATCH_CONNECT_NONE ? nullptr : &s_session; }

int Match_SnapshotPending(void)
{
    if (s_session.state == MATCH_SESSION_REFUSED || s_session.state == MATCH_SESSION_CLOSED) return 0;
    return s_fe.held || s_session.downloadTotal > 0 || s_session.snapshotComing ? 1 : 0;
}

// The caller must free the save. Clearing held keeps a later CloseAll from freeing it a second
// time.
BattleSave *Match_TakeSnapshot(uint32_t *outTick)
{
    BattleSave *save = s_fe.held;
    if (outTick) *outTick = save ? s_fe.heldTick : 0;
    s_fe.held = nullptr;
    s_fe.heldTick = 0;
    return save;
}

void Match_SetRememberedText(const char *text) { Text_Copy(s_rememberedText, sizeof s_rememberedText, text); }
const char *Match_GetRememberedText(void) { return s_rememberedText; }

void Match_BuildHello(HelloRecord *hello, const char *playerName)
{
    if (!hello) return;
    memset(hello, 0, sizeof *hello);
    hello->protocolVersion = MATCHMSG_PROTOCOL;
    hello->buildNumber = MATCHMSG_BUILD;
    hello->clientKind = MatchMsg_ClientKind();
    Match_LoadDeviceToken(hello->deviceToken);
    hello->flags = 2;
    if (playerName && playerName[0]) {
        // At most 15 bytes are copied, with no terminator; the memset above supplies it.
        size_t n = strnlen(playerName, 15);
        memcpy(hello->playerName, playerName, n);
    }
    const DataFingerprint *fp = DataFingerprint_Get();
    if (fp) {
        hello->dataFingerprint[0] = fp->schema;
        hello->dataFingerprint[1] = fp->content;
        for (int i = 0; i < DATAFP_GROUP_COUNT; i++) hello->dataFingerprint[2 + i] = fp->groups[i];
    }
    Text_Copy(hello->modSetName, sizeof hello->modSetName, ModSets_GetCurrentName());
    Text_Copy(hello->modSetVersion, sizeof hello->modSetVersion, ModSets_GetCurrentVersion());
    uint64_t declared = ModSets_GetDeclaredFingerprint();
    // Warns once for a given content value, though a hello is built on every connect. A declared
    // fingerprint of 0 counts as none.
    if (fp && declared != 0 && declared != fp->content && fp->content != s_lastWarnedContent) {
        s_lastWarnedContent = fp->content;
        fprintf(stderr, "Mods: %s says its data fingerprint is %016" PRIx64 ", and this install makes %016" PRIx64
                        ", so a file of it differs\n",
                ModSets_GetCurrentLabel(), declared, fp->content);
    }
}

// Returns the stored token, or makes one and stores it so that later calls give the same bytes. A
// stored text that is not exactly 32 hex digits is replaced.
void Match_LoadDeviceToken(uint8_t out[16])
{
    if (!out) return;
    const char *text = SettingsGet("DeviceToken");
    if (IsHexToken(text)) {
        for (int i = 0; i < 16; i++) {
            unsigned value = 0;
            sscanf(text + 2 * i, "%2x", &value);
            out[i] = uint8_t(value);
        }
        return;
    }
    // The token identifies this install to the server: it must not be guessable.
    if (Socket_Random(out, 16) != 0) {
        memset(out, 0, 16);
        fprintf(stderr, "Match: no random bytes for the device token; none is kept\n");
        return;
    }
    char hex[33];
    // Each terminator is overwritten by the next pair, and the last fills hex[32]. Bytes 10 and
    // 255 become "0aff", which the loop above reads back.
    for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", out[i]);
    SettingsSet("DeviceToken", hex);
}

void Match_RememberRejoin(void) { SettingsSet("RejoinMatch", "1"); }

// Called for its side effect: a missing token is created and stored, and the local copy is
// discarded.
void Match_PrepareLeaderboardId(void)
{
    uint8_t token[16];
    Match_LoadDeviceToken(token);
}

/*
 * Runs one job at a time that looks up the mod set a lobby game plays and, after a second press of
 * Join, downloads and installs it. ModRegistry_JoinFetch sets a working state and starts a
 * detached worker, which ends by storing a state and a sentence. The main thread polls through
 * Compose, which turns these into the text to show and passes finished settings to the registered
 * writer. State and status change under the mutex, while a worker reads its inputs without it,
 * relying on presses being turned away as long as it runs.
 */
#include "net/modfetch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "core/mem.h"
#include "core/text.h"
#include "net/modinstall.h"
#include "net/modregistry.h"
#include "net/modsets.h"

namespace {

struct ModFetchJob {
    int state;
    char address[160];
    char joinCode[16];
    char setName[32];
    char setVersion[16];
    uint64_t gameFingerprint;
    bool indexLoaded;
    ModRegistryIndex index;
    ModRegistryEntry entry;
    char status[400];
    char lastShown[400];
    // Atomic because the download runs without the mutex while Compose reads the count.
    std::atomic<uint64_t> received;
    bool settingsPending;
    // Written only in Compose, so a worker's new status does not change the text behind a pointer
    // already handed out.
    char shown[400];
};

ModFetchJob s_job;
void (*s_writeSettings)(const char *modSet, const char *joinCode);

// Created on first use and never destroyed: a detached worker may still hold it at exit.
std::mutex &JobMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

void Label(const ModRegistryEntry &e, char *out, size_t size) { ModSets_FormatLabel(e.name, e.version, out, size); }

void SetState(int state, const char *status)
{
    std::lock_guard<std::mutex> hold(JobMutex());
    s_job.state = state;
    Text_Copy(s_job.status, sizeof s_job.status, status);
}

void LookupWorker()
{
    char err[400], text[400];
    // A parsed index is kept for later lookups; a failed read or parse leaves the flag unset, so
    // the next lookup downloads it again.
    if (!s_job.indexLoaded) {
        char *body = nullptr;
        size_t length = 0;
        if (ModRegistry_HttpGet(s_job.address, "/api/mods", 262144, &body, &length, nullptr, err, sizeof err) != 0) {
            Text_Format(text, sizeof text, "The mod registry could not be read. %s", err);
            return SetState(MODFETCH_FAILED, text);
        }
        bool ok = ModRegistry_ParseIndex(body, length, &s_job.index) >= 0;
        Mem_Free(body);
        if (!ok) return SetState(MODFETCH_NOT_LISTED, "");
        s_job.indexLoaded = true;
    }
    const ModRegistryEntry *e =
        ModRegistry_FindForGame(&s_job.index, s_job.setName, s_job.setVersion, s_job.gameFingerprint);
    if (!e) return SetState(MODFETCH_NOT_LISTED, "");
    // Copied before MODFETCH_OFFERED is set, because FetchWorker works from this entry and not
    // from the index.
    s_job.entry = *e;
    char label[64];
    Label(*e, label, sizeof label);
    if (!ModRegistry_IsOneClick(e)) {
        Text_Format(text, sizeof text, "That game plays %s by %s, which installs by hand. See %.160s", label, e->author,
                    e->page);
        return SetState(MODFETCH_BY_HAND, text);
    }
    if (ModRegistry_CheckGameData(e, s_job.gameFingerprint, err, sizeof err) != 0)
        return SetState(MODFETCH_FAILED, err);
    Text_Format(text, sizeof text,
                "That game plays %s by %s. Press Join again to fetch it from the mod registry, %s.", label, e->author,
                ModRegistry_FormatSize(e->size));
    SetState(MODFETCH_OFFERED, text);
}

// Runs in MODFETCH_FETCHING, during which ModRegistry_JoinFetch leaves the address, entry and
// fingerprint alone.
void FetchWorker()
{
    char err[400], text[600], path[96];
    const ModRegistryEntry &e = s_job.entry;
    char label[64];
    Label(e, label, sizeof label);
    s_job.received.store(0);
    Text_Format(path, sizeof path, "/api/mods/%s/download", e.id);
    char *body = nullptr;
    size_t length = 0;
    if (ModRegistry_HttpGet(s_job.address, path, size_t(e.size), &body, &length, &s_job.received, err, sizeof err) != 0) {
        Text_Format(text, sizeof text, "%s could not be fetched. %.200s", label, err);
        return SetState(MODFETCH_FAILED, text);
    }
    // The install runs only when the check returns 0, and err holds the sentence of whichever step
    // refused. Both need the body, so it is freed after them.
    int rc = ModRegistry_CheckDownload(&e, body, length, s_job.gameFingerprint, err, sizeof err);
    if (rc == 0) rc = ModInstall_FromZip(ModSets_GetGameDir(), &e, body, length, err, sizeof err);
    Mem_Free(body);
    if (rc != 0) return SetState(MODFETCH_FAILED, err);
    Text_Format(text, sizeof text, "%s is installed and checked. Restart Quorvane and it joins the game with it.", label);
    // Set here instead of through SetState so that Compose sees the pending settings, the state
    // and the text change in one step.
    std::lock_guard<std::mutex> hold(JobMutex());
    s_job.settingsPending = true;
    s_job.state = MODFETCH_INSTALLED;
    Text_Copy(s_job.status, sizeof s_job.status, text);
}

struct WorkerStart {
    void (*fn)();
    const char *name;
};

void *RunWorker(void *arg)
{
    auto *start = static_cast<WorkerStart *>(arg);
    pthread_setname_np(pthread_self(), start->name);
    start->fn();
    return nullptr;
}

// Starts a detached worker; the caller holds the mutex.
void StartThreadLocked(void (*fn)(), const char *name)
{
    // One start record per worker kind: a kind runs at most once at a time.
    static WorkerStart look = {LookupWorker, "qvmodlook"}, fetch = {FetchWorker, "qvmodfetch"};
    WorkerStart *start = fn == LookupWorker ? &look : &fetch;
    (void)name;
    pthread_t thread;
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
        ok = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
             pthread_create(&thread, &attr, RunWorker, start) == 0;
        pthread_attr_destroy(&attr);
    }
    // The caller has already set a working state; left there without a thread, it would turn away
    // later presses. SetState cannot be used, as it would lock the held mutex again.
    if (!ok) {
        s_job.state = MODFETCH_FAILED;
        Text_Copy(s_job.status, sizeof s_job.status, "The fetch could not start.");
    }
}

}  // namespace

void ModRegistry_SetSettingsWriter(void (*write)(const char *modSet, const char *joinCode)) { s_writeSettings = write; }

int ModRegistry_JoinFetch(const char *serverAddress, const char *joinCode, const char *setName,
                          const char *setVersion, uint64_t gameFingerprint)
{
    if (!joinCode || !joinCode[0]) return 0;
    std::lock_guard<std::mutex> hold(JobMutex());
    int state = s_job.state;
    bool same = std::strcmp(s_job.joinCode, joinCode) == 0 && s_job.gameFingerprint == gameFingerprint;
    // Comes before the comparison's result is used, so a press for another game also gets 1 and
    // leaves the running job untouched.
    if (state == MODFETCH_LOOKING || state == MODFETCH_FETCHING) return 1;
    if (same) {
        if (state == MODFETCH_NOT_LISTED) return 0;
        if (state == MODFETCH_BY_HAND || state == MODFETCH_INSTALLED) {
            // Forgetting the last text makes ModRegistry_JoinFetchChanged report the same sentence
            // again for this press.
            s_job.lastShown[0] = '\0';
            return 1;
        }
        if (state == MODFETCH_OFFERED) {
            char label[64];
            Label(s_job.entry, label, sizeof label);
            Text_Format(s_job.status, sizeof s_job.status, "Fetching %s from the mod registry.", label);
            s_job.state = MODFETCH_FETCHING;
            StartThreadLocked(FetchWorker, "qvmodfetch");
            return 1;
        }
    }
    // Reached for a new game, and for the same one after MODFETCH_FAILED, where a press starts
    // over with a lookup. Without an address the old job stays as it was.
    if (!serverAddress || !serverAddress[0]) return 0;
    Text_Copy(s_job.address, sizeof s_job.address, serverAddress);
    Text_Copy(s_job.joinCode, sizeof s_job.joinCode, joinCode);
    Text_Copy(s_job.setName, sizeof s_job.setName, setName ? setName : "");
    Text_Copy(s_job.setVersion, sizeof s_job.setVersion, setVersion ? setVersion : "");
    s_job.gameFingerprint = gameFingerprint;
    s_job.state = MODFETCH_LOOKING;
    Text_Copy(s_job.status, sizeof s_job.status, "Looking in the mod registry for that game's mod.");
    StartThreadLocked(LookupWorker, "qvmodlook");
    return 1;
}

// Composes the shown sentence and writes the settings a finished install
// left pending (on the main thread, once).
static void Compose()
{
    bool pending;
    char modSet[64], joinCode[16];
    {
        std::lock_guard<std::mutex> hold(JobMutex());
        if (s_job.state == MODFETCH_FETCHING && s_job.entry.size != 0) {
            char label[64];
            Label(s_job.entry, label, sizeof label);
            // For example, 524288 of 2097152 bytes gives 25. The test above keeps a zero size from
            // being the divisor.
            int percent = int(double(s_job.received.load()) * 100.0 / double(s_job.entry.size));
            Text_Format(s_job.shown, sizeof s_job.shown, "Fetching %s from the mod registry, %d%%.", label, percent);
        } else {
            Text_Copy(s_job.shown, sizeof s_job.shown, s_job.status);
        }
        pending = s_job.settingsPending;
        s_job.settingsPending = false;
        Text_Copy(modSet, sizeof modSet, s_job.entry.modset);
        Text_Copy(joinCode, sizeof joinCode, s_job.joinCode);
    }
    // Called with copies after the mutex is released, so a slow writer does not hold up a worker,
    // and one that asks for the fetch state does not deadlock.
    if (pending && s_writeSettings) s_writeSettings(modSet, joinCode);
}

// Gives 1 once for each new sentence: a percentage still at 25 on the next poll gives 0, and so
// does the empty text of MODFETCH_NOT_LISTED.
int ModRegistry_JoinFetchChanged(void)
{
    Compose();
    if (!s_job.shown[0] || std::strcmp(s_job.shown, s_job.lastShown) == 0) return 0;
    Text_Copy(s_job.lastShown, sizeof s_job.lastShown, s_job.shown);
    return 1;
}

// The returned pointer is to the job's own buffer, which the next Compose call rewrites, including
// one made by ModRegistry_JoinFetchChanged.
const char *ModRegistry_JoinFetchText(void)
{
    Compose();
    return s_job.shown;
}

int ModRegistry_JoinFetchState(void)
{
    std::lock_guard<std::mutex> hold(JobMutex());
    return s_job.state;
}

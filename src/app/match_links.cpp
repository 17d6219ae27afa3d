#include "app/match_links.h"

#include "app/config.h"
#include "battle/orders.h"
#include "net/lockstep.h"
#include "net/match.h"

namespace {

const char *GetSetting(const char *key) { return Config_GetString(key, ""); }
void SetSetting(const char *key, const char *text) { Config_SetString(key, text); }

}  // namespace

void App_LinkMatch(void)
{
    Orders_SetMatchUplink(Lockstep_IsActive, Lockstep_QueueUplink);
    static const MatchSettingsCalls kSettings = {GetSetting, SetSetting, Config_Save};
    Match_SetSettingsCalls(&kSettings);
}

/*
 * Every change first saves the variable's earlier state, once per name, and the destructor puts
 * those states back.
 */
#include "support/envguard.h"

#include <cstdlib>

EnvGuard::~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second.first)
            setenv(it->first.c_str(), it->second.second.c_str(), 1);
        else
            unsetenv(it->first.c_str());
    }
}

void EnvGuard::Remember(const char *name) {
    for (const auto &s : saved_)
        if (s.first == name) return;
    const char *old = getenv(name);
    // The flag tells an unset variable from an empty one, so the destructor unsets only the
    // former.
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
}

void EnvGuard::Set(const char *name, const std::string &value) {
    Remember(name);
    setenv(name, value.c_str(), 1);
}

void EnvGuard::Unset(const char *name) {
    Remember(name);
    unsetenv(name);
}

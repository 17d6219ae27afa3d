// Sets environment variables for one test and puts the old values back after.
#pragma once
#include <string>
#include <utility>
#include <vector>

class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

    void Set(const char *name, const std::string &value);
    void Unset(const char *name);

private:
    void Remember(const char *name);
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

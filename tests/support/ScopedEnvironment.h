// An environment variable set (or, given nullptr, removed) for a scope: what was there before comes back when the
// object goes, also when a failed assertion leaves the test early.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vx {

class TScopedEnvironment {
public:
    TScopedEnvironment(const std::string& name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name.c_str()))
            saved_ = old;
        Set(value);
    }
    ~TScopedEnvironment() { Set(saved_ ? saved_->c_str() : nullptr); }
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

    // A new value within the same scope.
    void Set(const char* value) const
    {
        if (value != nullptr)
            ::setenv(name_.c_str(), value, 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

} // namespace vx

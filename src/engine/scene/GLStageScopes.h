// Scopes the scene buffer's operations share: a flag set for a scope and a context made current for one, both
// undone however the scope ends.
#pragma once

#include "engine/base/GLContext.h"

#include <exception>

namespace vx::detail {

// Sets a flag for a scope, cleared again however the scope ends.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
};

// A context made current for a scope and released however the scope ends.
class TActivation {
public:
    explicit TActivation(TGLContext* context) : context_(context) { context_->Activate(); }
    ~TActivation() noexcept(false)
    {
        // A failing release is reported unless the scope is already left by an exception.
        if (std::uncaught_exceptions() > uncaught_) {
            try {
                context_->Deactivate();
            } catch (...) {
            }
        } else {
            context_->Deactivate();
        }
    }
    TActivation(const TActivation&) = delete;
    TActivation& operator=(const TActivation&) = delete;

private:
    TGLContext* context_;
    int uncaught_ = std::uncaught_exceptions();
};

} // namespace vx::detail

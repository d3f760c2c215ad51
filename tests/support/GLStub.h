// A recording OpenGL stand-in for tests: installed as the loader, it answers every entry point with a function
// that logs the call ("glEnable(3042)") and returns a zero result; glGetString, gluGetString and glGetError
// answer from a script. While it lives, every entry point of the binding points at it; the destructor
// restores the previous loader and reloads.
#pragma once

#include "engine/base/OpenGL1x.h"

#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vx::test {

class TGLStub {
public:
    // Installs the stub; strings default to an OpenGL 1.1 driver without extensions.
    TGLStub();
    ~TGLStub();
    TGLStub(const TGLStub&) = delete;
    TGLStub& operator=(const TGLStub&) = delete;

    // The call log since the last Clear, one formatted call per entry.
    const std::vector<std::string>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }
    // The calls whose name is name.
    int Count(const std::string& name) const;

    // What glGetString / gluGetString answer for a name; an unset name answers nullptr.
    void SetString(GLenum name, const std::string& value) { strings_[name] = value; }
    void SetGLUString(GLenum name, const std::string& value) { gluStrings_[name] = value; }
    // Errors that glGetError reports in order; then it reports GL_NO_ERROR.
    void QueueError(GLenum error) { errors_.push_back(error); }
    int PendingErrors() const { return static_cast<int>(errors_.size()); }

    // Answers the entry point with fn (of its exact signature) from now on; reloads every entry point.
    void Override(const std::string& name, void* fn);

    // Sets the strings and reads the flags and entry points for them.
    void ReadDriver(const std::string& version, const std::string& extensions);

    // The log entry of a call with these arguments.
    template <class... A> static std::string Call(const std::string& name, const A&... args)
    {
        std::ostringstream out;
        out << name << '(';
        int i = 0;
        ((out << (i++ ? ", " : "") << Text(args)), ...);
        out << ')';
        return out.str();
    }
    static std::string Text(const std::string& s) { return s; }
    static std::string Text(const char* s) { return s; }
    static std::string Text(float v);
    static std::string Text(double v);
    template <class T> static std::string Text(const T& v)
    {
        if constexpr (std::is_pointer_v<T>)
            return v ? "ptr" : "nil";
        else
            return std::to_string(static_cast<long long>(v));
    }
    // "[a, b, ...]" for count floats.
    static std::string Floats(const float* values, int count);
    static std::string Ints(const int* values, int count);

    // The installed stub (for the stub functions).
    static TGLStub* Instance();
    void Record(std::string call) { calls_.push_back(std::move(call)); }
    const GLubyte* String(GLenum name, bool glu);
    GLenum NextError();
    void* OverrideOf(const char* name) const;

private:
    std::vector<std::string> calls_;
    std::map<GLenum, std::string> strings_;
    std::map<GLenum, std::string> gluStrings_;
    std::deque<GLenum> errors_;
    std::map<std::string, void*> overrides_;
    TGLProcLoader previousLoader_ = nullptr;
    TGLCapabilities previousCapabilities_;
};

} // namespace vx::test

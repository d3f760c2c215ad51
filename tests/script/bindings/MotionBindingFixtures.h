// A stage driven by a cadencer for the motion, navigation and console bindings' scripts, made apart from the script
// headers (the scene's and the script compiler's headers cannot meet in one source file).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vx {

class TComponent;
class TObject;

class TMotionRig {
public:
    TMotionRig();
    ~TMotionRig();
    TMotionRig(const TMotionRig&) = delete;
    TMotionRig& operator=(const TMotionRig&) = delete;

    TComponent* Stage() const;
    // On the host's clock, which scripts set through CurrentTime.
    TComponent* Cadencer() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// A time-event manager holding one event, "Ticking", continuous from time 0 with a handler that does nothing.
class TTimeEventRig {
public:
    TTimeEventRig();
    ~TTimeEventRig();
    TTimeEventRig(const TTimeEventRig&) = delete;
    TTimeEventRig& operator=(const TTimeEventRig&) = delete;

    TComponent* Manager() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// A console of no scene, with its log.
class TConsoleRig {
public:
    TConsoleRig();
    ~TConsoleRig();
    TConsoleRig(const TConsoleRig&) = delete;
    TConsoleRig& operator=(const TConsoleRig&) = delete;

    TComponent* Console() const;
    TObject* Log() const;
    std::vector<std::string> LogLines() const;
    // Executes a command as the host does, with this input line typed.
    void Execute(const std::string& inputLine, const std::string& command);
    bool CommandIssuedAssigned() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// An 8-bit tile of 4 x 4 samples of a source no binding names, made ready; freed with its source.
class TByteTile {
public:
    TByteTile();
    ~TByteTile();
    TByteTile(const TByteTile&) = delete;
    TByteTile& operator=(const TByteTile&) = delete;

    TObject* Tile() const;
    // A tile of the same source that holds no samples.
    TObject* EmptyTile() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// The sound unit's flag that scripts reach as vVerboseGLSMErrors.
bool& VerboseSoundErrors();

} // namespace vx

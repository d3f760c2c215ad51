/*
 * Prepares engine components for the motion, time-event and console scripts, plus height tiles and
 * a sound flag. Each constructor does the whole set-up, and the accessors return addresses inside
 * parts the rig still owns, so callers must not free them or use them after the rig is gone. The
 * console rig can also run a command itself and copy out the log.
 */
#include "MotionBindingFixtures.h"

#include "engine/effects/GLSound.h"
#include "engine/scene/GLCadencer.h"
#include "engine/scene/GLStage.h"
#include "engine/terrain/GLHeightData.h"
#include "engine/window/GLConsole.h"
#include "kernel/GLTimeEventsMgr.h"

#include <cstring>

namespace vx {

// Members are destroyed in reverse order, so the cadencer goes while the stage it refers to still
// exists.
struct TMotionRig::TParts {
    TGLStage Stage{nullptr};
    TGLCadencer Cadencer{nullptr};
};

TMotionRig::TMotionRig() : parts_(std::make_unique<TParts>())
{
    parts_->Cadencer.SetTimeReference(cmExternal);
    parts_->Cadencer.SetScene(&parts_->Stage);
    parts_->Cadencer.SetEnabled(true);
    // Last, so that time restarts with the external reference and the scene already in place.
    parts_->Cadencer.Reset();
}

TMotionRig::~TMotionRig() = default;

TComponent* TMotionRig::Stage() const
{
    return &parts_->Stage;
}

TComponent* TMotionRig::Cadencer() const
{
    return &parts_->Cadencer;
}

namespace {

class TTickSink : public TObject {
    VX_CLASS(TTickSink, TObject)
public:
    void Tick(GLTimeEventsMgr::TTimeEvent*) {}
};

} // namespace

struct TTimeEventRig::TParts {
    GLTimeEventsMgr::TGLTimeEventsMGR Manager{nullptr};
    TTickSink Sink;
};

TTimeEventRig::TTimeEventRig() : parts_(std::make_unique<TParts>())
{
    // The event belongs to the manager's collection and is not freed here.
    GLTimeEventsMgr::TTimeEvent* event = parts_->Manager.Events()->Add();
    event->SetName("Ticking");
    event->EventType = GLTimeEventsMgr::etContinuous;
    event->OnEvent = MakeMethod<&TTickSink::Tick>(&parts_->Sink);
}

TTimeEventRig::~TTimeEventRig() = default;

TComponent* TTimeEventRig::Manager() const
{
    return &parts_->Manager;
}

struct TConsoleRig::TParts {
    TGLConsole Console{nullptr};
};

TConsoleRig::TConsoleRig() : parts_(std::make_unique<TParts>()) {}

TConsoleRig::~TConsoleRig() = default;

TComponent* TConsoleRig::Console() const
{
    return &parts_->Console;
}

TObject* TConsoleRig::Log() const
{
    return parts_->Console.ColsoleLog();
}

void TConsoleRig::Execute(const std::string& inputLine, const std::string& command)
{
    // The input line is set first, so it is already in place while the command runs.
    parts_->Console.SetInputLine(inputLine);
    parts_->Console.ExecuteCommand(command);
}

bool TConsoleRig::CommandIssuedAssigned() const
{
    return parts_->Console.OnCommandIssued.Assigned();
}

std::vector<std::string> TConsoleRig::LogLines() const
{
    // Copies the lines, so later console output does not change a result already taken; Log()
    // gives the live list instead.
    std::vector<std::string> lines;
    const TStringList* log = parts_->Console.ColsoleLog();
    for (int i = 0; i < log->Count(); ++i)
        lines.push_back(log->Strings(i));
    return lines;
}

struct TByteTile::TParts {
    // Tiles of no source: nothing releases them but this fixture.
    THeightData Tile{nullptr, 0, 0, 4, hdtByte};
    THeightData Empty{nullptr, 0, 0, 4, hdtByte};
};

TByteTile::TByteTile() : parts_(std::make_unique<TParts>())
{
    parts_->Tile.Allocate(hdtByte);
    // 16 is 4 * 4 samples of one byte each and must follow the tile size. The tile is marked ready
    // only after the fill.
    std::memset(parts_->Tile.ByteData(), 128, 16);
    parts_->Tile.SetDataState(hdsReady);
}

TByteTile::~TByteTile() = default;

TObject* TByteTile::Tile() const
{
    return &parts_->Tile;
}

TObject* TByteTile::EmptyTile() const
{
    // Left as constructed: it has a size and a type, but was never allocated or marked ready.
    return &parts_->Empty;
}

bool& VerboseSoundErrors()
{
    // The engine's own global, so a value written through it stays set for later tests.
    return vVerboseGLSMErrors;
}

} // namespace vx

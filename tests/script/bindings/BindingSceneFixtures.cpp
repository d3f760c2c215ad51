/*
 * Keeps a stage, its cadencer and a step counter behind an opaque pointer, so the header needs no
 * stage or viewer include.
 */
#include "BindingSceneFixtures.h"

#include "engine/scene/GLStage.h"
#include "engine/window/GLWin32Viewer.h"

namespace vx {

namespace {

class TStepCounter : public TObject {
    VX_CLASS(TStepCounter, TObject)
public:
    void Progressed(TObject*) { ++Steps; }
    int Steps = 0;
};

} // namespace

// Destroyed in reverse order, so the cadencer goes while its stage still exists.
struct TStageRig::TParts {
    TGLStage Stage{nullptr};
    TGLCadencer Cadencer{nullptr};
    TStepCounter Counter;
};

TStageRig::TStageRig() : parts_(std::make_unique<TParts>())
{
    parts_->Stage.OnProgress = MakeMethod<&TStepCounter::Progressed>(&parts_->Counter);
    parts_->Cadencer.SetTimeReference(cmExternal);
    parts_->Cadencer.SetScene(&parts_->Stage);
    parts_->Cadencer.SetEnabled(true);
    // The clock starts at the host's 0.
    parts_->Cadencer.Reset();
}

// Defaulted here because unique_ptr can delete TParts only where it is complete.
TStageRig::~TStageRig() = default;

TGLCadencer* TStageRig::Cadencer() const
{
    // Borrowed: valid only while the rig lives.
    return &parts_->Cadencer;
}

int TStageRig::StageSteps() const
{
    return parts_->Counter.Steps;
}

TComponent* NewStageViewer()
{
    return new TGLStageViewer(nullptr);
}

} // namespace vx

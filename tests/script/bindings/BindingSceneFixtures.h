// Scene objects for the bindings' scripts, made apart from the script headers (the scene's and the script
// compiler's headers cannot meet in one source file).
#pragma once

#include "engine/scene/GLCadencer.h"

#include <memory>

namespace vx {

class TComponent;

// A stage driven by a cadencer on the host's (external) clock, counting its progress steps.
class TStageRig {
public:
    TStageRig();
    ~TStageRig();
    TStageRig(const TStageRig&) = delete;
    TStageRig& operator=(const TStageRig&) = delete;

    TGLCadencer* Cadencer() const;
    int StageSteps() const;

private:
    struct TParts;
    std::unique_ptr<TParts> parts_;
};

// A scene viewer without a shown window, for the caller to free.
TComponent* NewStageViewer();

} // namespace vx

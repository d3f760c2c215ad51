// The information box: the project's header, or the current world's description.
#pragma once

#include "forms/ComCtrls.h"
#include "forms/Forms.h"
#include "forms/StdCtrls.h"

namespace vx {

class TVelmarProject;

class TProjectInfo : public TForm {
    VX_CLASS(TProjectInfo, TForm)
public:
    explicit TProjectInfo(TComponent* AOwner);

    TButton* Button1 = nullptr;
    TRichEdit* RichEdit1 = nullptr;

    // Nothing for a nil project. Otherwise keeps both, captions and colours the box for its mode, fills it and
    // shows it modally.
    void ShowInfo(TVelmarProject* Project, bool CurrentWorld);
    // The lines of the kept project in the kept mode.
    void FillInfo();

    TVelmarProject* InfoProject() const { return project_; }
    bool InfoCurrentWorld() const { return currentWorld_; }

protected:
    // The kept project is forgotten when it goes.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TVelmarProject* project_ = nullptr;
    bool currentWorld_ = false;
};

// Made by the starters of every mode but the screen saver's.
extern TProjectInfo* ProjectInfo;

} // namespace vx

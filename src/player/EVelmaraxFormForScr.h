// The screen-saver window: the project appended to the player's own executable, shown by the screen-saver
// component, which owns its keyboard and mouse.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "forms/Forms.h"
#include "player/SNDScreenSaver.h"

namespace vx {

class TVelmaraxFormForScr : public TForm {
    VX_CLASS(TVelmaraxFormForScr, TForm)
public:
    explicit TVelmaraxFormForScr(TComponent* AOwner);

    TGLStageViewer* GLStageViewer1 = nullptr;
    TNDScreenSaver* ScreenSaver1 = nullptr;

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    // The world gets no status panel and no selection.
    void AttachWorld();
    // The viewer stops showing the world; closing goes on.
    void ScreenSaver1CloseQuery(TObject* Sender, bool& CanClose);
    // No settings to make: the about box says so, and the program ends.
    void ScreenSaver1PropertiesRequested(TObject* Sender);
};

extern TVelmaraxFormForScr* VelmaraxFormForScr;

inline constexpr const char* kScreenSaverAbout = "This Screensaver was Created With Tarvenhold Velmarax Project";

} // namespace vx

// The player window of the plain player and of the runner: the live world of the project named on the command line
// (plain player) or appended to the player's own executable (runner), in a scene viewer with the pop-up menu of
// world navigation and information.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "forms/Forms.h"
#include "forms/Menus.h"

namespace vx {

class TPlayerModule;
class TWorld;

class TVelmaraxFormForPlayer : public TForm {
    VX_CLASS(TVelmaraxFormForPlayer, TForm)
public:
    explicit TVelmaraxFormForPlayer(TComponent* AOwner);

    TGLStageViewer* GLStageViewer1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void ActionClose1Click(TObject* Sender);
    // The world gets no status panel and no selection; the form's wheel and keys go to it.
    void AttachWorldInput();
    // False without an argument. A first argument with the project extension is loaded (run option 0) and named
    // in the caption; any other is ignored.
    bool OpenProjectFromCommandLine();
};

// The live world of the live project, or nil.
TWorld* PlayerLiveWorld();
// The file the player reads its own appended project and mode from: the running executable's bytes.
const std::string& PlayerExecutableFileName();
// Another file in its place (tests of appended projects); empty gives the running executable again.
void SetPlayerExecutableFileName(const std::string& fileName);

// The parts the player windows share: a black scene viewer filling the client area, and (with a pop-up menu) the
// menu of the player module's actions on it, its close item running onClose.
TGLStageViewer* BuildPlayerViewer(TCustomForm* form);
TPopupMenu* BuildPlayerPopupMenu(TCustomForm* form, TGLStageViewer* viewer, const TNotifyEvent& onClose);
// The menu's images and its items' actions from the module, made after the windows that refer to it.
void LinkPlayerMenu(TPopupMenu* menu, TPlayerModule* module);
// Closes the live project: frees it and forgets it, and takes the form's input back from its world.
void CloseLiveProject(TCustomForm* form);

extern TVelmaraxFormForPlayer* VelmaraxFormForPlayer;

} // namespace vx

// The presentation window: the project appended to the player's own executable, full screen as the project's
// settings say; Escape closes it.
#pragma once

#include "engine/window/GLWin32Viewer.h"
#include "engine/window/NDFullScreenMaker.h"
#include "forms/Forms.h"
#include "forms/Menus.h"

namespace vx {

class TVelmaraxFormForPres : public TForm {
    VX_CLASS(TVelmaraxFormForPres, TForm)
public:
    explicit TVelmaraxFormForPres(TComponent* AOwner);

    TGLStageViewer* GLStageViewer1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TNDFullScreenMaker* FullScreenMaker1 = nullptr;

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    // Escape closes; every other key goes to the world.
    void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
    void ActionClose1Click(TObject* Sender);
    // As the player window's, but key-down stays with FormKeyDown.
    void AttachWorldInput();
};

extern TVelmaraxFormForPres* VelmaraxFormForPres;

} // namespace vx

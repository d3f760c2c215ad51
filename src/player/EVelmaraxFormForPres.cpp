/*
 * Shows the project appended to the executable as a presentation, using the viewer, menu and
 * closing steps of the plain player window. On the first show it creates the project, connects the
 * input, loads, and only then hands the project's full-screen settings to the full-screen
 * component. Key-down is handled by the form first, so that Escape can end the show before the
 * world sees it.
 */
#include "player/EVelmaraxFormForPres.h"

#include "forms/WinApi.h"
#include "kernel/SProjectAndWorld.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxPlayerAbout.h"

namespace vx {

TVelmaraxFormForPres* VelmaraxFormForPres = nullptr;

TVelmaraxFormForPres::TVelmaraxFormForPres(TComponent* AOwner) : TForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("VelmaraxFormForPres");
        SetCaption("Velmarax Player");
        SetPosition(poScreenCenter);
        SetClientWidth(506);
        SetClientHeight(412);
        GLStageViewer1 = BuildPlayerViewer(this);
        PopupMenu1 =
            BuildPlayerPopupMenu(this, GLStageViewer1, MakeMethod<&TVelmaraxFormForPres::ActionClose1Click>(this));
        FullScreenMaker1 = new TNDFullScreenMaker(this);
        FullScreenMaker1->SetName("FullScreenMaker1");
        // Starting values only: FormShow lets the loaded project's settings act on this component.
        FullScreenMaker1->StayOnTop = true;
        FullScreenMaker1->HideTaskBar = false;
        SetKeyPreview(true);
        OnShow = MakeMethod<&TVelmaraxFormForPres::FormShow>(this);
        SetOnClose(MakeMethod<&TVelmaraxFormForPres::FormClose>(this));
        OnKeyDown = MakeMethod<&TVelmaraxFormForPres::FormKeyDown>(this);
    });
}

void TVelmaraxFormForPres::AttachWorldInput()
{
    TWorld* world = PlayerLiveWorld();
    if (world == nullptr)
        return;
    world->SelectedObjectText = nullptr;
    world->SetSelectedObject(nullptr);
    OnMouseWheel = MakeMethod<&TWorld::MouseWheel>(world);
    OnKeyUp = MakeMethod<&TWorld::KeyUp>(world);
    OnKeyPress = MakeMethod<&TWorld::KeyPress>(world);
}

void TVelmaraxFormForPres::FormShow(TObject*)
{
    if (vVelmarProject != nullptr)
        return;
    vHostForm = this;
    vVelmarProject = TVelmarProject::CreateEx(SceneModule, XPresentation, GLStageViewer1);
    AttachWorldInput();
    vVelmarProject->LoadFromExecutable(PlayerExecutableFileName());
    // Has to follow the load, since the settings to apply are those of the loaded project.
    vVelmarProject->FullScreenStore()->ApplyTo(FullScreenMaker1);
    SetCaption(vProjectFileHeader.Title);
    Application()->SetTitle(vProjectFileHeader.Title);
    if (PlayerAbout != nullptr)
        PlayerAbout->Label1->SetCaption("Build With Velmarax");
    if (TWorld* world = PlayerLiveWorld())
        world->SetSelectedObject(nullptr);
}

void TVelmaraxFormForPres::FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift)
{
    if (Key == VK_ESCAPE) {
        Close();
        // Closing frees the project and its world, so the key must not be passed on after it.
        return;
    }
    if (TWorld* world = PlayerLiveWorld())
        world->KeyDown(Sender, Key, Shift);
}

void TVelmaraxFormForPres::FormClose(TObject*, TCloseAction&)
{
    // The form's own key-down handler survives this, as it is not bound to the world; with no live
    // world left, it answers only to Escape.
    CloseLiveProject(this);
}

void TVelmaraxFormForPres::ActionClose1Click(TObject*)
{
    Close();
}

} // namespace vx

/*
 * Runs the project appended to the executable as a screen saver. The form holds a viewer and a
 * screen saver component, whose events it answers: a close query blanks the viewer, and a request
 * for properties shows a notice instead of settings. The first show creates and loads the project,
 * and closing the form frees it through the shared CloseLiveProject.
 */
#include "player/EVelmaraxFormForScr.h"

#include "kernel/SProjectAndWorld.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "player/EVelmaraxFormForPlayer.h"
#include "player/EVelmaraxPlayerAbout.h"

#include <memory>

namespace vx {

TVelmaraxFormForScr* VelmaraxFormForScr = nullptr;

TVelmaraxFormForScr::TVelmaraxFormForScr(TComponent* AOwner) : TForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("VelmaraxFormForScr");
        SetCaption("Velmarax Scr ");
        SetPosition(poDefault);
        // An empty set leaves the title bar without its buttons.
        SetBorderIcons(TBorderIcons{});
        SetClientWidth(506);
        SetClientHeight(465);
        GLStageViewer1 = BuildPlayerViewer(this);
        OnShow = MakeMethod<&TVelmaraxFormForScr::FormShow>(this);
        SetOnClose(MakeMethod<&TVelmaraxFormForScr::FormClose>(this));
        // Last: its Loaded, at the end of this bracket, acts on the finished form.
        ScreenSaver1 = new TNDScreenSaver(this);
        ScreenSaver1->SetName("ScreenSaver1");
        ScreenSaver1->AboutString = kScreenSaverAbout;
        ScreenSaver1->OnPropertiesRequested = MakeMethod<&TVelmaraxFormForScr::ScreenSaver1PropertiesRequested>(this);
        ScreenSaver1->OnCloseQuery = MakeMethod<&TVelmaraxFormForScr::ScreenSaver1CloseQuery>(this);
    });
}

void TVelmaraxFormForScr::AttachWorld()
{
    TWorld* world = PlayerLiveWorld();
    if (world == nullptr)
        return;
    // Unlike the other player windows, this one connects no wheel or key handlers to the world.
    world->SelectedObjectText = nullptr;
    world->SetSelectedObject(nullptr);
}

void TVelmaraxFormForScr::FormShow(TObject*)
{
    if (vVelmarProject != nullptr)
        return;
    vHostForm = this;
    vVelmarProject = TVelmarProject::CreateEx(SceneModule, XScreenSaver, GLStageViewer1);
    ScreenSaver1->AboutString = kScreenSaverAbout;
    AttachWorld();
    vVelmarProject->LoadFromExecutable(PlayerExecutableFileName());
    SetCaption(vProjectFileHeader.Title);
    Application()->SetTitle(vProjectFileHeader.Title);
    if (TWorld* world = PlayerLiveWorld())
        world->SetSelectedObject(nullptr);
}

void TVelmaraxFormForScr::FormClose(TObject*, TCloseAction&)
{
    CloseLiveProject(this);
}

void TVelmaraxFormForScr::ScreenSaver1CloseQuery(TObject*, bool&)
{
    // The viewer lets go of its camera and is hidden while the project is still there. The bool
    // argument is left as the caller passed it, so the decision to close is not made here.
    GLStageViewer1->SetCamera(nullptr);
    GLStageViewer1->SetVisible(false);
}

void TVelmaraxFormForScr::ScreenSaver1PropertiesRequested(TObject*)
{
    // A dialog of its own without an owner, freed by the pointer, so the captions set here do not
    // touch the shared PlayerAbout.
    std::unique_ptr<TPlayerAbout> about(new TPlayerAbout(nullptr));
    about->SetCaption("Sorry.. NO Screensaver Configuration");
    about->Label1->SetCaption("This Screensaver was Created With Velmarax");
    about->ShowModal();
    // Called by hand while the object is still whole, because virtual calls made from a C++ base
    // destructor no longer reach the derived class.
    about->BeforeDestruction();
}

} // namespace vx

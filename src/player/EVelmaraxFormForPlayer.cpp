/*
 * Runs a project's live world in a window, and supplies the viewer, menu and closing steps that
 * other player windows build on. The constructor lays out the form; the first show creates the
 * project, connects the form's input to its world and then loads from the executable or the
 * command line. Closing detaches that input and frees the project. The state they share is the
 * global vVelmarProject: nil means that nothing is open, and PlayerLiveWorld reads through it on
 * each call, so callers need not hold a world pointer of their own.
 */
#include "player/EVelmaraxFormForPlayer.h"

#include "kernel/SProjectAndWorld.h"
#include "kernel/SceneModule.h"
#include "kernel/VelmarProject.h"
#include "kernel/VelmarWorld.h"
#include "player/EVelmaraxPlayerAbout.h"
#include "player/EVelmaraxPlayerModule.h"
#include "player/VelmaraxPlayer.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"

namespace vx {

TVelmaraxFormForPlayer* VelmaraxFormForPlayer = nullptr;

namespace {

// A static inside a function is built on first use, so the override can be set or read whatever
// the order in which other units start up.
std::string& ExecutableOverride()
{
    static std::string fileName;
    return fileName;
}

} // namespace

TWorld* PlayerLiveWorld()
{
    // A project may be there without a world, so both steps are checked before the last one.
    if (vVelmarProject == nullptr || vVelmarProject->World() == nullptr)
        return nullptr;
    return vVelmarProject->World()->World();
}

const std::string& PlayerExecutableFileName()
{
    // The link itself, not its target: a player moved or replaced while it runs still reads its own bytes.
    static const std::string running = "/proc/self/exe";
    return ExecutableOverride().empty() ? running : ExecutableOverride();
}

void SetPlayerExecutableFileName(const std::string& fileName)
{
    ExecutableOverride() = fileName;
}

TGLStageViewer* BuildPlayerViewer(TCustomForm* form)
{
    auto* viewer = new TGLStageViewer(form);
    viewer->SetName("GLStageViewer1");
    viewer->SetParent(form);
    viewer->SetAlign(alClient);
    viewer->Buffer()->SetBackgroundColor(clBlack);
    return viewer;
}

TPopupMenu* BuildPlayerPopupMenu(TCustomForm* form, TGLStageViewer* viewer, const TNotifyEvent& onClose)
{
    auto* menu = new TPopupMenu(form);
    menu->SetName("PopupMenu1");
    // LinkPlayerMenu finds the items by these names, so a name changed here must be changed there
    // too, or the item stays without an action.
    for (const char* name :
         {"GotoNextWorld1", "GotoPreviousWorld1", "GotoFirstWorld1", "GotoLastWorld1", "N1", "About1",
          "ProjectInformation1", "ActionCurrentWorldInformations1", "N2", "ActionClose1"}) {
        auto* item = new TMenuItem(form);
        item->SetName(name);
        // An N followed by a digit marks a separator: N1 and N2 match, while About1 fails at its
        // first letter.
        if (name[0] == 'N' && name[1] >= '0' && name[1] <= '9')
            item->SetCaption("-");
        menu->Items()->Add(item);
    }
    // The close item is found by place, not by name: with ten names it is index 9, so a new item
    // has to go in before it.
    TMenuItem* close = menu->Items()->Items(menu->Items()->Count() - 1);
    close->SetCaption("Close....");
    close->SetImageIndex(kPlayerCloseImage);
    close->SetOnClick(onClose);
    viewer->SetPopupMenu(menu);
    // Without a module yet, the menu stays unlinked and LinkPlayerMenu has to be called once there
    // is one.
    if (PlayerModule != nullptr)
        LinkPlayerMenu(menu, PlayerModule);
    return menu;
}

void LinkPlayerMenu(TPopupMenu* menu, TPlayerModule* module)
{
    menu->SetImages(module->ImageListForPlayer);
    const std::pair<const char*, TBasicAction*> links[] = {
        {"GotoNextWorld1", module->ActionGotoNextWorld},
        {"GotoPreviousWorld1", module->ActionGotoPreviousWorld},
        {"GotoFirstWorld1", module->ActionGotoFirstWorld},
        {"GotoLastWorld1", module->ActionGotoLastWorld},
        {"About1", module->ActionAboutPlayer},
        {"ProjectInformation1", module->ActionProjectInfo},
        {"ActionCurrentWorldInformations1", module->ActionCurrentWorldInfo},
    };
    TMenuItem& items = *menu->Items();
    // Names are matched over the top-level items only, and a link without an item is passed over.
    // The separators and the close item are not in the table, so the close item keeps its own
    // click handler.
    for (const auto& [name, action] : links)
        for (int i = 0; i < items.Count(); ++i)
            if (items.Items(i)->Name() == name)
                items.Items(i)->SetAction(action);
}

void CloseLiveProject(TCustomForm* form)
{
    // The form's handlers that point into the world go with it.
    if (TWorld* world = PlayerLiveWorld()) {
        // Only handlers bound to this world are cleared; one bound to the form itself stays. This
        // has to happen before the delete below, as the world is reached through the project.
        if (form->OnMouseWheel.Data == world)
            form->OnMouseWheel = TMouseWheelEvent();
        if (form->OnKeyDown.Data == world)
            form->OnKeyDown = TKeyEvent();
        if (form->OnKeyUp.Data == world)
            form->OnKeyUp = TKeyEvent();
        if (form->OnKeyPress.Data == world)
            form->OnKeyPress = TKeyPressEvent();
    }
    TVelmarProject* project = vVelmarProject;
    // Forgotten before it is freed, so code that runs during the destruction and asks for the live
    // world gets nil, not a half-destroyed project. With no project open, the delete does nothing,
    // so a second close is harmless.
    vVelmarProject = nullptr;
    delete project;
}

TVelmaraxFormForPlayer::TVelmaraxFormForPlayer(TComponent* AOwner) : TForm(AOwner)
{
    BuildDesignedState([this] {
        SetName("VelmaraxFormForPlayer");
        SetCaption("Velmarax Player");
        SetPosition(poScreenCenter);
        SetClientWidth(506);
        SetClientHeight(412);
        // The viewer comes before the menu, which is attached to it.
        GLStageViewer1 = BuildPlayerViewer(this);
        PopupMenu1 =
            BuildPlayerPopupMenu(this, GLStageViewer1, MakeMethod<&TVelmaraxFormForPlayer::ActionClose1Click>(this));
        SetActiveControl(GLStageViewer1);
        // Keys reach the world whichever control has the focus.
        SetKeyPreview(true);
        OnShow = MakeMethod<&TVelmaraxFormForPlayer::FormShow>(this);
        SetOnClose(MakeMethod<&TVelmaraxFormForPlayer::FormClose>(this));
    });
}

void TVelmaraxFormForPlayer::AttachWorldInput()
{
    TWorld* world = PlayerLiveWorld();
    if (world == nullptr)
        return;
    world->SelectedObjectText = nullptr;
    world->SetSelectedObject(nullptr);
    OnMouseWheel = MakeMethod<&TWorld::MouseWheel>(world);
    OnKeyDown = MakeMethod<&TWorld::KeyDown>(world);
    OnKeyUp = MakeMethod<&TWorld::KeyUp>(world);
    OnKeyPress = MakeMethod<&TWorld::KeyPress>(world);
}

void TVelmaraxFormForPlayer::FormShow(TObject*)
{
    // Shown once: a second show keeps the project it has.
    if (vVelmarProject != nullptr)
        return;
    vHostForm = this;
    vVelmarProject = TVelmarProject::CreateEx(SceneModule, XPlayer, GLStageViewer1);
    AttachWorldInput();
    if (vRunnerMode) {
        vVelmarProject->LoadFromExecutable(PlayerExecutableFileName());
        // Taken after the load, so both titles show the header as the load left it.
        SetCaption(vProjectFileHeader.Title);
        Application()->SetTitle(vProjectFileHeader.Title);
        if (PlayerAbout != nullptr)
            PlayerAbout->Label1->SetCaption("Build With Velmarax");
    } else {
        OpenProjectFromCommandLine();
    }
    // Cleared a second time, now after the load, so that no selection made while loading remains.
    if (TWorld* world = PlayerLiveWorld())
        world->SetSelectedObject(nullptr);
}

bool TVelmaraxFormForPlayer::OpenProjectFromCommandLine()
{
    if (ParamCount() < 1)
        return false;
    const std::string argument = ParamStr(1);
    if (IsProjectFileFormat(argument)) {
        vVelmarProject->LoadFromFile(argument, 0);
        SetCaption("Velmarax Player :" + argument);
    }
    // True says only that an argument was given, not that a project was loaded from it.
    return true;
}

void TVelmaraxFormForPlayer::FormClose(TObject*, TCloseAction&)
{
    // This also sets vVelmarProject back to nil, so a later show of the form opens a project
    // again.
    CloseLiveProject(this);
}

void TVelmaraxFormForPlayer::ActionClose1Click(TObject*)
{
    Close();
}

} // namespace vx

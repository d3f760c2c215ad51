/*
 * Keeps the IDE's window classes in a registry by name, and opens, finds, places and remembers
 * their windows. RegisterIDEForm fills the list; ShowIDEForm finds or creates a window, applies
 * its stored placement and then calls its Execute. Notices and bulk closing go through
 * TIDEFormWalk, which tolerates windows that are freed or opened while it runs. The settings store
 * and the position shared by the tool windows live in the same registry, and LoadIDEFormsSettings
 * has to fill them before ShowIDEFormsAtStart, which reopens windows by their stored visibility.
 */
#include "ide/shell/FCommonProgramVars.h"

#include "forms/PropertyInspector.h"
#include "ide/shell/FrameGenInspector.h"
#include "ide/shell/IdeShellUnitSections.h"
#include "kernel/ProgramSettings.h"
#include "rtl/SysUtilsFiles.h"

#include <algorithm>
#include <deque>

namespace vx {

namespace {

const char* const GeneralSection = "General";

// The registry, its store and the tools' shared position: made by the unit's start or the first registration.
struct TIDEFormsRegistry {
    TIDEFormsClassesList list;
    TSuperMemINI store;
    TPoint toolPosition{0, 0};
};
std::unique_ptr<TIDEFormsRegistry> gRegistry;

// Made on demand, so registrations may come before the unit's start. A call after
// FCommonProgramVarsFinalization would make a new, empty registry.
TIDEFormsRegistry& Registry()
{
    if (!gRegistry)
        gRegistry = std::make_unique<TIDEFormsRegistry>();
    return *gRegistry;
}

// The nearest integer to twice / 2, halves going to the even neighbour.
int32_t HalfToEven(int64_t twice)
{
    // Rounds down for negative values too, where plain division would cut toward zero: -3 gives
    // -((3 + 1) / 2) = -2.
    const int64_t floorHalf = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
    if (twice % 2 == 0)
        return static_cast<int32_t>(floorHalf);
    // An odd value lies halfway between floorHalf and the next integer, and the even one is taken:
    // 3 gives 2, 5 gives 2, -1 gives 0.
    return static_cast<int32_t>(floorHalf % 2 == 0 ? floorHalf : floorHalf + 1);
}

// The nearest integer to screen / 2 - size / 2.
int32_t Centred(int32_t screen, int32_t size)
{
    // The difference is already twice the wanted value, and 64 bits keep it from overflowing.
    // Screen 1081 and size 400 give 681, hence 340.5, rounded to 340.
    return HalfToEven(int64_t(screen) - int64_t(size));
}

// The walks over the IDE windows under way, innermost last (a receiver may start another walk). Each depth keeps
// its buffer, so that a walk allocates nothing once the buffers have grown; the count is plain data, read by a
// window being destroyed even at the program's end.
size_t walkDepth = 0;
// A deque, because adding a deeper buffer at its end leaves the existing ones in place; the forms_
// pointers of outer walks would dangle if a vector moved its elements.
std::deque<std::vector<TCommonIDEForm*>>& WalkBuffers()
{
    static std::deque<std::vector<TCommonIDEForm*>> buffers;
    return buffers;
}

// The IDE windows among the screen's forms when the walk starts, in index order; a window freed while the walk
// goes on is skipped (its destructor takes it out of every walk under way).
class TIDEFormWalk {
public:
    TIDEFormWalk()
    {
        std::deque<std::vector<TCommonIDEForm*>>& buffers = WalkBuffers();
        // The first walk uses buffer 0 and one started inside it buffer 1; a new buffer is added
        // only when the nesting goes deeper than ever before.
        if (walkDepth == buffers.size())
            buffers.emplace_back();
        forms_ = &buffers[walkDepth];
        forms_->clear();
        ++walkDepth;
        if (TScreen* screen = Screen())
            for (int i = 0; i < screen->CustomFormCount(); ++i)
                if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i)))
                    forms_->push_back(form);
    }
    // Depth counts down in reverse order of creation, so a walk must be a scoped local. A copy
    // would count down twice, which is why copying is deleted.
    ~TIDEFormWalk() { --walkDepth; }
    TIDEFormWalk(const TIDEFormWalk&) = delete;
    TIDEFormWalk& operator=(const TIDEFormWalk&) = delete;

    // fn for each window still there and visible when its turn comes.
    template <class F> void EachVisible(F fn)
    {
        // Each slot is read only when its turn comes, so a window that Forget has set to null
        // meanwhile is noticed. Windows created during the walk are not in the buffer and are not
        // visited.
        for (size_t i = 0; i < forms_->size(); ++i)
            if (TCommonIDEForm* form = (*forms_)[i]; form != nullptr && form->Visible())
                fn(form);
    }

    // A window being destroyed leaves every walk under way; rare, so a search beats keeping an index.
    static void Forget(TCommonIDEForm* form)
    {
        // Leaves before touching the buffers, which may already be destroyed when a window dies at
        // the program's end.
        if (walkDepth == 0)
            return;
        std::deque<std::vector<TCommonIDEForm*>>& buffers = WalkBuffers();
        // Buffers at walkDepth and deeper may still hold old pointers; they do no harm, since a
        // walk clears its buffer before filling it.
        for (size_t depth = 0; depth < walkDepth; ++depth)
            std::replace(buffers[depth].begin(), buffers[depth].end(), form, static_cast<TCommonIDEForm*>(nullptr));
    }

private:
    std::vector<TCommonIDEForm*>* forms_ = nullptr;
};

// Ignores case and takes the first match. If two classes are registered under one name, the later
// one cannot be reached by name.
TIDEFormClassRec* FindRecByName(const std::string& name)
{
    TIDEFormsClassesList& list = Registry().list;
    for (int i = 0; i < list.Count(); ++i)
        if (SameText(list.Items(i)->Name, name))
            return list.Items(i);
    return nullptr;
}

// The open IDE window of exactly formClass that edits obj.
TCommonIDEForm* FindPerObjectForm(TClass formClass, TObject* obj)
{
    TScreen* screen = Screen();
    if (screen == nullptr)
        return nullptr;
    for (int i = 0; i < screen->CustomFormCount(); ++i) {
        TCustomForm* form = screen->CustomForms(i);
        // The class must match exactly; a window of a derived class belongs to another entry.
        if (form->ClassType() != formClass)
            continue;
        auto* ideForm = dynamic_cast<TCommonIDEForm*>(form);
        if (ideForm != nullptr && ideForm->EditedObject != nullptr &&
            static_cast<TObject*>(ideForm->EditedObject) == obj)
            return ideForm;
    }
    return nullptr;
}

} // namespace

// ---- Windows ----

TCommonIDEForm::TCommonIDEForm(TComponent* owner) : TForm(owner) {}

TCommonIDEForm::~TCommonIDEForm()
{
    TIDEFormWalk::Forget(this);
}

void TCommonIDEForm::Publish(TPublisher& p)
{
    p.Property("IDEFormType", &TCommonIDEForm::IDEFormType, nullptr);
}

int32_t TCommonIDEForm::Execute(TPersistent*, TPersistent*, const std::string&, int32_t)
{
    // A minimised tool window would otherwise stay minimised when it is called up again.
    if (ideFormType_ == CFTTool)
        SetWindowState(wsNormal);
    return 0;
}

void TCommonIDEForm::BeforeDeleteObject(TObject* obj)
{
    // The editor stays open only when its owner is a component other than the object being
    // deleted. With no owner, no object, or an owner that is not a component, it closes.
    if (OwnerObject == nullptr || obj == nullptr || !Is<TComponent>(OwnerObject) ||
        obj == static_cast<TObject*>(OwnerObject))
        Close();
}

void TCommonIDEForm::ReceiveIDEMsg(TIDEMSGRec&) {}

void TCommonIDEForm::RefreshAll() {}

void TCommonIDEForm::ClearAll() {}

void TCommonIDEForm::SaveFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    if (ini == nullptr || rec == nullptr)
        return;
    const std::string& section = rec->Name;
    // A tool window stores only its size: its position is shared by the tools and saved once in
    // section "General".
    if (!rec->IsTool) {
        ini->WriteBool(section, "Visible", Visible());
        ini->WriteInteger(section, "PosX", Left());
        ini->WriteInteger(section, "PosY", Top());
        ini->WriteInteger(section, "WindowState", static_cast<int32_t>(WindowState()));
    }
    ini->WriteInteger(section, "PosW", Width());
    ini->WriteInteger(section, "PosH", Height());
}

void TCommonIDEForm::LoadFormSettings(TSuperMemINI* ini, TIDEFormClassRec* rec)
{
    // An ordinary entry is placed once per run, so reopening a window does not undo where the user
    // has moved it. Tool windows are placed at each call, to follow the shared position.
    if (ini == nullptr || rec == nullptr || (!rec->IsTool && rec->SettingsLoaded))
        return;
    TApplication* application = Application();
    // The placement below is meant to hold, so the window library must not choose a position of
    // its own; the main window keeps its setting.
    if (application == nullptr || application->MainForm() != this)
        SetPosition(poDesigned);
    const std::string& section = rec->Name;
    TIDEFormPlacementInput in;
    if (!rec->IsTool) {
        rec->WasVisible = ini->ReadBool(section, "Visible", false);
        // The window's present bounds are the defaults, so a window without stored values stays
        // where it was designed.
        in.Left = ini->ReadInteger(section, "PosX", Left());
        in.Top = ini->ReadInteger(section, "PosY", Top());
        in.State = ini->ReadInteger(section, "WindowState", 0);
    } else {
        const TPoint shared = IDEToolFormsPosition();
        in.Left = shared.X;
        in.Top = shared.Y;
    }
    in.Width = ini->ReadInteger(section, "PosW", Width());
    in.Height = ini->ReadInteger(section, "PosH", Height());
    in.FormWidth = Width();
    in.FormHeight = Height();
    TScreen* screen = Screen();
    in.ScreenWidth = screen != nullptr ? screen->Width() : 0;
    in.ScreenHeight = screen != nullptr ? screen->Height() : 0;
    const TIDEFormPlacement place = PlaceIDEForm(in);

    const TFormBorderStyle border = BorderStyle();
    // Windows with a fixed border take only the position; a stored size must not stretch a layout
    // that the user cannot resize.
    if (border == bsSizeable || border == bsSizeToolWin) {
        SetBounds(place.Left, place.Top, place.Width, place.Height);
        if (!rec->IsTool)
            SetWindowState(in.State == 2 ? wsMaximized : in.State == 1 ? wsMinimized : wsNormal);
    } else {
        SetBounds(place.Left, place.Top, Width(), Height());
    }
    // PlaceIDEForm may have corrected the position, so the corrected one becomes the shared one
    // for the next tool.
    if (rec->IsTool)
        SetIDEToolFormsPosition({place.Left, place.Top});
    rec->SettingsLoaded = true;
}

// Works on plain numbers in a fixed order: a missing size first, then the maximised case or the
// right and bottom limits, and last the negative positions, which also catch results of the
// earlier steps.
TIDEFormPlacement PlaceIDEForm(const TIDEFormPlacementInput& in)
{
    TIDEFormPlacement out{in.Left, in.Top, in.Width, in.Height};
    // Without a usable stored size the stored position is dropped as well, and the window is
    // centred at its own size.
    if (out.Width < 1 || out.Height < 1) {
        out.Left = Centred(in.ScreenWidth, in.FormWidth);
        out.Top = Centred(in.ScreenHeight, in.FormHeight);
        out.Width = in.FormWidth;
        out.Height = in.FormHeight;
    }
    if (in.State == 2) {
        // The stored bounds give way to nearly the whole screen: 1920 by 1080 gives position 2, 2
        // and size 1918 by 1078.
        out = {2, 2, in.ScreenWidth - 2, in.ScreenHeight - 2};
    } else {
        // At least 50 pixels must remain to the right and 60 below. On a screen 1920 wide, a left
        // of 1900 exceeds 1870, so a window 400 wide moves to (1920 - 400) / 2 = 760.
        if (out.Left > in.ScreenWidth - 50)
            out.Left = Centred(in.ScreenWidth, out.Width);
        if (out.Top > in.ScreenHeight - 60)
            out.Top = Centred(in.ScreenHeight, out.Height);
    }
    // Here the window's own width is used, not the stored one: left -10 with a form 600 wide on a
    // 1920 screen gives 660.
    if (out.Left < 0)
        out.Left = Centred(in.ScreenWidth, in.FormWidth);
    if (out.Top < 0)
        out.Top = Centred(in.ScreenHeight, in.FormHeight);
    return out;
}

TCommonIDEToolForm::TCommonIDEToolForm(TComponent* owner) : TCommonIDEForm(owner)
{
    // With this type the base Execute leaves the window state alone and BroadcastIDEMsg passes the
    // window over; a derived tool that wants either has to set its own type.
    SetIDEFormType(CFTNone);
}

TCommonIDEToolForm::~TCommonIDEToolForm()
{
    // ActiveTool would otherwise point to a freed window. A different active tool is left in
    // place.
    if (TProgramSettings* settings = GetProgramSettings(); settings != nullptr && settings->ActiveTool == this)
        settings->ActiveTool = nullptr;
}

int32_t TCommonIDEToolForm::Execute(TPersistent* obj, TPersistent* owner, const std::string& propName, int32_t index)
{
    const int32_t result = TCommonIDEForm::Execute(obj, owner, propName, index);
    // The tool executed last becomes the active one, replacing the previous tool.
    if (TProgramSettings* settings = GetProgramSettings())
        settings->ActiveTool = this;
    return result;
}

void TCommonIDEToolForm::ToolMouseDown(TMouseButton, TShiftState, int32_t, int32_t) {}

void TCommonIDEToolForm::ToolMouseMove(TShiftState, int32_t, int32_t) {}

void TCommonIDEToolForm::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height)
{
    TCommonIDEForm::SetBounds(left, top, width, height);
    // While visible, each move updates the shared position, read back after the base call so that
    // it is what the window really took. Moves of a hidden window do not count.
    if (Visible())
        SetIDEToolFormsPosition({Left(), Top()});
}

void TCommonIDEToolForm::VisibleChanged()
{
    TCommonIDEForm::VisibleChanged();
    // On hiding, the last position is handed on, so the next tool opens in the same place.
    if (!Visible())
        SetIDEToolFormsPosition({Left(), Top()});
}

// ---- Notices ----

void MakeIDEMsg(TComponent* sender, TPersistent* obj, int32_t msgID, const std::string& text, int32_t value,
                TIDEMSGRec& msg)
{
    msg.Sender = sender;
    msg.Obj = obj;
    msg.MsgID = msgID;
    msg.Text = text;
    msg.Value = value;
}

void BroadcastIDEMsg(TComponent* sender, TPersistent* obj, int32_t msgID, const std::string& text, int32_t value)
{
    // Set for any notice, even when no window receives it, so a broadcast is not suited to mere
    // view changes.
    vProjectChanged = true;
    {
        TIDEFormWalk walk;
        walk.EachVisible([&](TCommonIDEForm* form) {
            // Multi-editors are passed over here; RefreshIDEMultiEditors reaches them. The
            // sender's own window is not left out and can recognise itself by msg.Sender.
            if (form->IDEFormType() != CFTEditor && form->IDEFormType() != CFTTool)
                return;
            // Built anew for each window: ReceiveIDEMsg takes the record by reference, and one
            // receiver's changes must not reach the next.
            TIDEMSGRec msg;
            MakeIDEMsg(sender, obj, msgID, text, value, msg);
            form->ReceiveIDEMsg(msg);
        });
    }
    TELPropertyInspector* inspector = vCurrentInspector;
    // An inspector that sent the notice itself is not refreshed in answer to it.
    if (inspector == nullptr || inspector == sender)
        return;
    // Climbs to the nearest form that owns the inspector, and that form alone decides: if it is
    // hidden, no values are read.
    for (TComponent* owner = inspector->Owner(); owner != nullptr; owner = owner->Owner())
        if (auto* form = dynamic_cast<TCustomForm*>(owner)) {
            if (form->Visible())
                inspector->RefreshValues();
            return;
        }
}

void CloseIDEEditors()
{
    vProjectChanged = true;
    TIDEFormWalk walk;
    // Single editors close, while multi-editors stay open and are only emptied.
    walk.EachVisible([](TCommonIDEForm* form) {
        if (form->IDEFormType() == CFTEditor)
            form->Close();
        else if (form->IDEFormType() == CFTMultiEditor)
            form->ClearAll();
    });
}

void RefreshIDEMultiEditors()
{
    vProjectChanged = true;
    TIDEFormWalk walk;
    walk.EachVisible([](TCommonIDEForm* form) {
        if (form->IDEFormType() == CFTMultiEditor)
            form->RefreshAll();
    });
}

void CloseEditorsOfObject(TObject* obj)
{
    vProjectChanged = true;
    TIDEFormWalk walk;
    // Each editor decides for itself in BeforeDeleteObject. Call this while obj is still alive,
    // because the check inspects OwnerObject, which may be obj.
    walk.EachVisible([obj](TCommonIDEForm* form) {
        if (form->IDEFormType() == CFTEditor)
            form->BeforeDeleteObject(obj);
    });
}

// ---- Registry ----

// Clears an entry's window when that window is freed.
class TIDEFormsClassesList::TWatcher : public TComponent {
    VX_CLASS(TWatcher, TComponent)
public:
    explicit TWatcher(TIDEFormsClassesList& list) : TComponent(nullptr), list_(list) {}

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        if (operation != opRemove)
            return;
        // Goes through the whole list without stopping at a match, since several entries may hold
        // the same window.
        for (const auto& rec : list_.items_)
            if (rec->Form == component)
                rec->Form = nullptr;
    }

private:
    TIDEFormsClassesList& list_;
};

TIDEFormsClassesList::TIDEFormsClassesList() : watcher_(std::make_unique<TWatcher>(*this)) {}

TIDEFormsClassesList::~TIDEFormsClassesList()
{
    // Windows may outlive the list, so the watcher withdraws from them before it is destroyed.
    for (const auto& rec : items_)
        if (rec->Form != nullptr)
            rec->Form->RemoveFreeNotification(watcher_.get());
}

TIDEFormClassRec* TIDEFormsClassesList::Add(std::unique_ptr<TIDEFormClassRec> rec)
{
    items_.push_back(std::move(rec));
    // The record is held by pointer, so this address stays valid when the list grows.
    return items_.back().get();
}

void TIDEFormsClassesList::SetForm(TIDEFormClassRec* rec, TCommonIDEForm* form)
{
    if (rec->Form == form)
        return;
    TCommonIDEForm* previous = rec->Form;
    // Assigned before the search below; otherwise this entry would still count as a holder of the
    // previous window and its watch would never end.
    rec->Form = form;
    // The watch on the previous window stays while another entry still holds it.
    if (previous != nullptr &&
        std::none_of(items_.begin(), items_.end(), [previous](const auto& r) { return r->Form == previous; }))
        previous->RemoveFreeNotification(watcher_.get());
    if (form != nullptr)
        form->FreeNotification(watcher_.get());
}

void RegisterIDEForm(const std::string& name, TClass formClass, int32_t perObject, int32_t isTool, int32_t isAppForm)
{
    TIDEFormsRegistry& registry = Registry();
    if (name.empty() || formClass == nullptr || !formClass->InheritsFrom(TCommonIDEForm::StaticClass()))
        return;
    for (int i = 0; i < registry.list.Count(); ++i) {
        const TIDEFormClassRec* rec = registry.list.Items(i);
        // Only the same class under the same name is a repeat; one class may be registered under
        // several names.
        if (rec->FormClass == formClass && SameText(rec->Name, name))
            return;
    }
    RegisterClass(formClass);
    auto rec = std::make_unique<TIDEFormClassRec>();
    rec->Name = name;
    rec->FormClass = formClass;
    rec->PerObject = perObject == 1;
    rec->IsTool = isTool == 1;
    rec->IsAppForm = isAppForm == 1;
    registry.list.Add(std::move(rec));
    if (isAppForm != 1)
        return;
    // An application window already exists when its class is registered, so it is looked up on the
    // screen and adopted. It goes to the first entry of the class, which need not be the one just
    // added.
    TIDEFormClassRec* first = FindIDEFormClassRec(formClass);
    TScreen* screen = Screen();
    if (first == nullptr || screen == nullptr)
        return;
    for (int i = 0; i < screen->CustomFormCount(); ++i) {
        TCustomForm* form = screen->CustomForms(i);
        if (form->ClassType() == formClass) {
            if (auto* ideForm = dynamic_cast<TCommonIDEForm*>(form)) {
                registry.list.SetForm(first, ideForm);
                return;
            }
        }
    }
}

TCommonIDEForm* GetIDEForm(const std::string& name, TObject* obj)
{
    TIDEFormClassRec* rec = FindRecByName(name);
    if (rec == nullptr)
        return nullptr;
    // Single windows and application windows are reused, whatever obj is.
    if ((!rec->PerObject || rec->IsAppForm) && rec->Form != nullptr)
        return rec->Form;
    if (rec->PerObject && obj != nullptr)
        if (TCommonIDEForm* form = FindPerObjectForm(rec->FormClass, obj))
            return form;
    // An application window is never created here; without an adopted one the answer is null.
    if (rec->IsAppForm)
        return nullptr;
    auto* form = dynamic_cast<TCommonIDEForm*>(rec->FormClass->CreateComponent(Application()));
    // For a per-object class the entry keeps just the window created last; earlier ones are found
    // through the screen.
    if (form != nullptr)
        Registry().list.SetForm(rec, form);
    return form;
}

int32_t ShowIDEForm(const std::string& name, TPersistent* obj, TPersistent* owner, const std::string& propName,
                    int32_t index)
{
    TIDEFormClassRec* rec = FindRecByName(name);
    if (rec == nullptr)
        return -1;
    // Done before the window is looked up, so no pointer taken below can refer to a freed editor.
    // A hidden editor of obj is freed here too and then made again.
    FreeHiddenObjectEditors();
    TCommonIDEForm* form = rec->IsAppForm ? rec->Form : GetIDEForm(name, obj);
    if (form == nullptr)
        return -1;
    TApplication* application = Application();
    // Placement is applied before Execute, so the window appears at its final place. A visible
    // window is not moved, except the main window, which may already be showing at its first call.
    if (!form->Visible() || (application != nullptr && application->MainForm() == form))
        form->LoadFormSettings(GetIDEFormsIni(), rec);
    const int32_t result = form->Execute(obj, owner, propName, index);
    // Execute may have left the window hidden, and then it must not take the focus.
    if (form->Visible() && form->CanFocus())
        form->SetFocus();
    return result;
}

TCommonIDEForm* FindIDEForm(const std::string& name, TObject* obj)
{
    TIDEFormClassRec* rec = FindRecByName(name);
    if (rec == nullptr)
        return nullptr;
    // Unlike GetIDEForm this creates nothing. For a per-object class a null obj finds no window.
    if (rec->IsAppForm || !rec->PerObject)
        return rec->Form;
    return FindPerObjectForm(rec->FormClass, obj);
}

bool IsIDEFormVisible(const std::string& name, TObject* obj)
{
    TCommonIDEForm* form = FindIDEForm(name, obj);
    return form != nullptr && form->Visible();
}

void HideIDEToolForms()
{
    TIDEFormsClassesList& list = Registry().list;
    for (int i = 0; i < list.Count(); ++i) {
        TIDEFormClassRec* rec = list.Items(i);
        if (rec->IsTool && rec->Form != nullptr && rec->Form->Visible()) {
            // Stored here as well because an entry marked as tool need not derive from
            // TCommonIDEToolForm, which does it on hiding. With several visible tools the last in
            // the list sets the position.
            SetIDEToolFormsPosition({rec->Form->Left(), rec->Form->Top()});
            rec->Form->Hide();
        }
    }
}

TIDEFormClassRec* FindIDEFormClassRec(TClass formClass)
{
    TIDEFormsClassesList& list = Registry().list;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->FormClass == formClass)
            return list.Items(i);
    return nullptr;
}

void FreeHiddenObjectEditors()
{
    TScreen* screen = Screen();
    if (screen == nullptr)
        return;
    // Collected first and freed afterwards, since freeing a window changes the screen's list that
    // is being indexed.
    std::vector<TCommonIDEForm*> doomed;
    for (int i = screen->CustomFormCount() - 1; i >= 0; --i)
        if (auto* form = dynamic_cast<TCommonIDEForm*>(screen->CustomForms(i));
            form != nullptr && !form->Visible() && form->EditedObject != nullptr)
            doomed.push_back(form);
    for (TCommonIDEForm* form : doomed) {
        // Called while the object is still whole; from a base destructor a virtual call would no
        // longer reach the derived class.
        form->BeforeDestruction();
        delete form;
    }
}

void SaveIDEFormsSettings(const std::string& fileName)
{
    TIDEFormsRegistry& registry = Registry();
    registry.store.WriteInteger(GeneralSection, "ToolsFormsX", registry.toolPosition.X);
    registry.store.WriteInteger(GeneralSection, "ToolsFormsY", registry.toolPosition.Y);
    for (int i = 0; i < registry.list.Count(); ++i) {
        TIDEFormClassRec* rec = registry.list.Items(i);
        // Entries without a window keep what the store already holds, so a window not opened in
        // this run does not lose its stored placement.
        if (rec->Form != nullptr)
            rec->Form->SaveFormSettings(&registry.store, rec);
    }
    registry.store.SaveToFile(fileName);
}

void LoadIDEFormsSettings(const std::string& fileName)
{
    TIDEFormsRegistry& registry = Registry();
    registry.store.LoadFromFile(fileName);
    registry.toolPosition = {registry.store.ReadInteger(GeneralSection, "ToolsFormsX", 0),
                             registry.store.ReadInteger(GeneralSection, "ToolsFormsY", 0)};
    for (int i = 0; i < registry.list.Count(); ++i) {
        TIDEFormClassRec* rec = registry.list.Items(i);
        // Read for every ordinary entry now, because LoadFormSettings runs only when a window is
        // shown, and this flag decides whether it is shown at start.
        if (!rec->IsTool)
            rec->WasVisible = registry.store.ReadBool(rec->Name, "Visible", false);
    }
}

void ShowIDEFormsAtStart()
{
    TIDEFormsClassesList& list = Registry().list;
    // The main window registers the application windows when it is first shown: they join this walk.
    for (int i = 0; i < list.Count(); ++i) {
        const TIDEFormClassRec* rec = list.Items(i);
        // Tool windows are not reopened at start; application windows are shown even if they were
        // stored as hidden.
        if (!rec->IsTool && (rec->WasVisible || rec->IsAppForm)) {
            const std::string name = rec->Name;
            ShowIDEForm(name, nullptr, nullptr, "", -1);
        }
    }
}

TSuperMemINI* GetIDEFormsIni()
{
    return &Registry().store;
}

TIDEFormsClassesList* GetIDEFormsList()
{
    return &Registry().list;
}

TPoint IDEToolFormsPosition()
{
    return Registry().toolPosition;
}

void SetIDEToolFormsPosition(TPoint position)
{
    Registry().toolPosition = position;
}

void SaveIDESettings()
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings == nullptr)
        return;
    // The program settings go into the store first, because the next call writes the whole store
    // to the file.
    settings->SaveToIni(GetIDEFormsIni());
    SaveIDEFormsSettings(settings->SettingsFile);
}

bool LoadIDESettings()
{
    TProgramSettings* settings = GetProgramSettings();
    if (settings == nullptr || !FileExists(settings->SettingsFile))
        return false;
    // The reverse order of saving: the file fills the store, then the program settings are read
    // from it. Without a file nothing changes and the answer is false.
    LoadIDEFormsSettings(settings->SettingsFile);
    settings->LoadFromIni(GetIDEFormsIni());
    return true;
}

void FCommonProgramVarsInitialization()
{
    Registry();
}

void FCommonProgramVarsFinalization()
{
    // Ends the list and the store together; pointers from GetIDEFormsIni and GetIDEFormsList are
    // invalid afterwards.
    gRegistry.reset();
}

} // namespace vx

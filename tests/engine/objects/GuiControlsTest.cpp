/*
 * Drives the GUI controls without a window: small control trees are built in code, synthetic mouse
 * and key events are fed to a root control or to a TXGLGuiLayout, and the reactions are compared.
 * Handlers bound to probe objects append a line per event to a TLog, so one vector comparison
 * checks who heard an event, how often and in what order. Control coordinates are absolute, not
 * relative to the parent, so a child placed at (60, 0) inside a parent at (60, 0) sits in its
 * corner. Events hold plain pointers to their probes, so probes and logs must outlive the last
 * event a control can send.
 */
#include "engine/objects/GLWindows.h"
#include "engine/objects/SGLGuiLayout.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/MainLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace {

using GLWindows::mbLeft;
using GLWindows::mbMiddle;
using GLWindows::mbRight;

// Records what reached each control, by name.
struct TLog {
    // Kept in order of arrival. Tests clear it between steps so that each comparison covers one
    // step.
    std::vector<std::string> lines;
    void Add(const std::string& s) { lines.push_back(s); }
};

// Event handlers that write what they hear into a log under a name.
class TProbe : public TObject {
    VX_CLASS(TProbe, TObject)
public:
    // The log is borrowed, not owned.
    TProbe(TLog* log, std::string name) : log_(log), name_(std::move(name)) {}
    // Keeps the last position as well as the log line, which lets a test see that coordinates
    // arrive unchanged and not relative to the control.
    void Down(TObject*, TGLMouseButton, TShiftState, int32_t x, int32_t y)
    {
        log_->Add(name_ + " down");
        lastX = x;
        lastY = y;
    }
    void Up(TObject*, TGLMouseButton, TShiftState, int32_t, int32_t) { log_->Add(name_ + " up"); }
    void Move(TObject*, TShiftState, int32_t, int32_t) { log_->Add(name_ + " move"); }
    void Enter(TObject*) { log_->Add(name_ + " enter"); }
    void Leave(TObject*) { log_->Add(name_ + " leave"); }
    void Press(TObject*, char& c) { log_->Add(name_ + " " + std::string(1, c)); }
    // Turns round the answer already worked out from the rectangle: a point inside is refused and
    // one outside is accepted. Both directions of the override can be checked with one handler.
    void Query(TGLBaseControl*, TShiftState, TGLMouseAction a, TGLMouseButton b, int32_t, int32_t, bool& accept)
    {
        asked.emplace_back(a, b);
        accept = !accept;
    }

    // Binds the mouse events to this object's address, so the probe must not be moved or copied
    // afterwards. Key events are not bound here; tests that need them set OnKeyPress themselves.
    void Attach(TGLBaseControl* c)
    {
        c->OnMouseDown = TGLMouseEvent(MakeMethod<&TProbe::Down>(this));
        c->OnMouseUp = TGLMouseEvent(MakeMethod<&TProbe::Up>(this));
        c->OnMouseMove = TMouseMoveEvent(MakeMethod<&TProbe::Move>(this));
        c->OnMouseEnter = TNotifyEvent(MakeMethod<&TProbe::Enter>(this));
        c->OnMouseLeave = TNotifyEvent(MakeMethod<&TProbe::Leave>(this));
    }

    // -1 means that no press has arrived yet.
    int32_t lastX = -1, lastY = -1;
    std::vector<std::pair<TGLMouseAction, TGLMouseButton>> asked;

private:
    TLog* log_;
    std::string name_;
};

// The probes live as long as the test's log.
std::vector<std::unique_ptr<TProbe>>& Probes()
{
    // Holds pointers rather than probes, because the events keep each probe's address and a
    // growing vector would move its elements. Nothing empties it, so a probe outlasts its test,
    // while the log it points to does not.
    static std::vector<std::unique_ptr<TProbe>> probes;
    return probes;
}

// Creates a control without an owner. With a parent it belongs to the tree and goes when the
// parent is deleted; with a null parent the test must delete it. A child may also be deleted
// earlier by hand.
template <class C>
C* Make(TGLBaseSceneObject* parent, const std::string& name, float left, float top, float w, float h,
        TLog* log = nullptr)
{
    auto* c = new C(nullptr);
    c->SetName(name);
    c->SetLeft(left);
    c->SetTop(top);
    c->SetWidth(w);
    c->SetHeight(h);
    if (parent != nullptr)
        parent->AddChild(c);
    // The handlers are attached last, so nothing that happens while the control is being set up
    // gets into the log.
    if (log != nullptr) {
        Probes().push_back(std::make_unique<TProbe>(log, name));
        Probes().back()->Attach(c);
    }
    return c;
}

// Calls one control directly, with no parent or layout, so the answer depends on its own rectangle
// and query alone.
TEST(GuiControlRouting, ARectangleAcceptsFromItsTopLeftToJustBeforeItsFarEdges)
{
    TLog log;
    TGLBaseControl control(nullptr);
    control.SetLeft(10);
    control.SetTop(20);
    TProbe probe(&log, "c");
    probe.Attach(&control);
    // Width and height were not set. With the default of 50 the control at (10, 20) covers x from
    // 10 to 59 and y from 20 to 69, and the calls below probe both sides of these limits.
    EXPECT_EQ(control.Width(), 50);
    EXPECT_TRUE(control.MouseDown(nullptr, mbLeft, {}, 10, 20));
    EXPECT_TRUE(control.MouseDown(nullptr, mbLeft, {}, 59, 69));
    EXPECT_EQ(probe.lastX, 59);
    EXPECT_EQ(probe.lastY, 69);
    EXPECT_FALSE(control.MouseDown(nullptr, mbLeft, {}, 60, 20));
    EXPECT_FALSE(control.MouseDown(nullptr, mbLeft, {}, 10, 70));
    EXPECT_FALSE(control.MouseDown(nullptr, mbLeft, {}, 9, 20));
    // Two of the five presses were accepted; a refused press must not reach the handler.
    EXPECT_EQ(log.lines.size(), 2u);

    // The query may veto or accept, and sees moves as the middle button.
    control.OnAcceptMouseQuery = TGLAcceptMouseQuery(MakeMethod<&TProbe::Query>(&probe));
    auto& asked = probe.asked;
    // (10, 20) is inside, so the flipped answer refuses it; (0, 0) is outside, so the next two
    // calls are accepted.
    EXPECT_FALSE(control.MouseDown(nullptr, mbRight, {}, 10, 20));
    EXPECT_TRUE(control.MouseUp(nullptr, mbLeft, {}, 0, 0));
    EXPECT_TRUE(control.MouseMove(nullptr, {}, 0, 0));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], std::make_pair(ma_mousedown, mbRight));
    EXPECT_EQ(asked[1], std::make_pair(ma_mouseup, mbLeft));
    EXPECT_EQ(asked[2], std::make_pair(ma_mousemove, mbMiddle));
}

// Routing order: the active control first, then the children from the last added to the first,
// then the control itself.
TEST(GuiControlRouting, EventsGoToTheActiveControlThenTheTopmostChild)
{
    TLog log;
    TGLBaseControl form(nullptr);
    form.SetName("form");
    form.SetWidth(200);
    form.SetHeight(200);
    TProbe formProbe(&log, "form");
    form.OnMouseDown = TGLMouseEvent(MakeMethod<&TProbe::Down>(&formProbe));
    auto* under = Make<TGLBaseControl>(&form, "under", 0, 0, 100, 100, &log);
    auto* over = Make<TGLBaseControl>(&form, "over", 50, 50, 100, 100, &log);
    // (60, 60) lies in both children and the later one wins; (10, 10) lies in "under" alone; (190,
    // 10) lies in neither, so the form takes it.
    form.MouseDown(nullptr, mbLeft, {}, 60, 60);
    form.MouseDown(nullptr, mbLeft, {}, 10, 10);
    form.MouseDown(nullptr, mbLeft, {}, 190, 10);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"over down", "under down", "form down"}));

    log.lines.clear();
    form.SetActiveControl(under);
    // The same point as before, where "over" covers "under": the active control gets the event
    // regardless of what is drawn above it.
    form.MouseDown(nullptr, mbLeft, {}, 60, 60);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"under down"}));

    // Keeping the events: the control takes them itself.
    log.lines.clear();
    form.SetKeepMouseEvents(true);
    form.MouseDown(nullptr, mbLeft, {}, 60, 60);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"form down"}));
    form.SetKeepMouseEvents(false);

    // A freed active control is forgotten.
    delete under;
    // "under" was still active when freed. A pointer left behind would send the next press into
    // freed memory.
    EXPECT_EQ(form.ActiveControl(), nullptr);
    log.lines.clear();
    form.MouseDown(nullptr, mbLeft, {}, 60, 60);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"over down"}));

    // Children of a hidden control refuse everything.
    over->SetVisible(false);
    log.lines.clear();
    // "over" would have taken this point while visible, so the press now falls through to the
    // form.
    form.MouseDown(nullptr, mbLeft, {}, 60, 60);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"form down"}));
}

// Pins the exact order of move, enter and leave, including a child nested in one of the siblings.
TEST(GuiControlRouting, MovingBetweenSiblingsLeavesOneAndEntersTheOtherOnce)
{
    TLog log;
    TGLBaseControl form(nullptr);
    form.SetWidth(200);
    form.SetHeight(100);
    Make<TGLBaseControl>(&form, "a", 0, 0, 50, 50, &log);
    auto* b = Make<TGLBaseControl>(&form, "b", 60, 0, 50, 50, &log);
    auto* inner = Make<TGLBaseControl>(b, "inner", 60, 0, 10, 10, &log);
    form.MouseMove(nullptr, {}, 10, 10);
    form.MouseMove(nullptr, {}, 20, 10);
    // Going from "a" to "inner" inside "b", the move is delivered down to the innermost control
    // first. The enter and leave notices follow from the inside out: inner enter, then a leave and
    // b enter.
    form.MouseMove(nullptr, {}, 65, 5);
    // Still in "b" but outside "inner": "inner" is left before "b" gets the move itself, and "b"
    // is not entered again.
    form.MouseMove(nullptr, {}, 90, 30);
    // Over the bare form, which has no handlers here, so leaving "b" is all that is logged.
    form.MouseMove(nullptr, {}, 150, 80);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a move", "a enter", "a move", "inner move", "inner enter",
                                                   "a leave", "b enter", "inner leave", "b move", "b leave"}));
    (void)inner;
}

TEST(GuiControlRouting, AFreedEnteredChildIsForgottenAndHearsNothingMore)
{
    // Without an owner nobody but the link tells the parent; with a common owner the owner's removal notice comes
    // when the child is already gone down to its component part; a child that was the active control for a while
    // (a dragged form) must keep the link its entering made.
    enum { noOwner, commonOwner, wasActive };
    // The trace prints the way as a number: 0 for no owner, 1 for a common owner, 2 for a former
    // active control.
    for (int way : {noOwner, commonOwner, wasActive}) {
        SCOPED_TRACE(way);
        TLog log;
        TComponent owner(nullptr);
        auto* form = new TGLBaseControl(way == commonOwner ? &owner : nullptr);
        form->SetWidth(200);
        form->SetHeight(100);
        auto* a = Make<TGLBaseControl>(form, "a", 0, 0, 50, 50, &log);
        if (way == commonOwner) {
            // Make creates the control without an owner, so the common owner has to be given
            // afterwards.
            owner.InsertComponent(a);
            form->FreeNotification(&owner);
        }
        form->MouseMove(nullptr, {}, 10, 10);
        // An assert, since the rest means nothing unless "a" really is the entered child.
        ASSERT_EQ(log.lines, (std::vector<std::string>{"a move", "a enter"}));
        if (way == wasActive) {
            // Setting and clearing the active control must not take away the free notification
            // that the entering still relies on.
            form->SetActiveControl(a);
            form->SetActiveControl(nullptr);
        }
        log.lines.clear();
        delete a;
        // Moving to a bare spot is when a remembered child would be sent its leave, here to a
        // freed object.
        form->MouseMove(nullptr, {}, 150, 80);
        EXPECT_TRUE(log.lines.empty());
        // A new child shows that entering and leaving still work after the former child was
        // forgotten.
        auto* b = Make<TGLBaseControl>(form, "b", 60, 0, 50, 50, &log);
        form->MouseMove(nullptr, {}, 70, 10);
        form->MouseMove(nullptr, {}, 150, 80);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"b move", "b enter", "b leave"}));
        (void)b;
        delete form;
    }
}

// Focus is stored in the root, so a control that changes trees can still be named by the root it
// came from.
TEST(GuiControlFocus, AFocusedControlMovedToAnotherTreeStillReleasesItsFormerRootWhenFreed)
{
    // The first root still names the edit as focused: the link it asked for must outlive the edit's re-rooting.
    TGLBaseControl first(nullptr), second(nullptr);
    auto* edit = Make<TGLFocusControl>(&first, "edit", 0, 0, 50, 20);
    edit->SetFocus();
    ASSERT_EQ(first.FocusedControl(), edit);
    edit->MoveTo(&second);
    EXPECT_EQ(edit->RootControl(), &second);
    // The edit now hangs under "second", so its removal from there says nothing to "first"; the
    // free notification has to.
    delete edit;
    EXPECT_EQ(first.FocusedControl(), nullptr);
    char c = 'k';
    // With a stale focus this key would be passed to the freed edit. There is nothing to compare;
    // the call just has to return.
    first.KeyPress(nullptr, c);
}

// The layout and the control are both still inside the event when the handler deletes the control,
// so neither may use it once the handler returns.
TEST(GuiWorldInput, ARootFreedByItsOwnHandlerIsNotTouchedAfterwards)
{
    TXGLGuiLayout layout(nullptr);
    auto* form = Make<TGLBaseControl>(nullptr, "form", 0, 0, 200, 200);
    form->SetGuiLayout(&layout);
    struct TFreer : TObject {
        TGLBaseControl* victim = nullptr;
        void Down(TObject*, TGLMouseButton, TShiftState, int32_t, int32_t)
        {
            delete victim;
            // Clearing the pointer tells the test below that the handler ran.
            victim = nullptr;
        }
    } freer;
    freer.victim = form;
    form->OnMouseDown = TGLMouseEvent(MakeMethod<&TFreer::Down>(&freer));
    layout.MouseDown(nullptr, mbLeft, {}, 20, 15);
    EXPECT_EQ(freer.victim, nullptr);
    EXPECT_EQ(layout.GuiComponentCount(), 0);
    // The release follows a press whose receiver is gone, so the layout must not have kept it.
    layout.MouseUp(nullptr, mbLeft, {}, 20, 15);
}

// The focus order is one, two, three, found by walking the tree: the panel cannot take the focus
// itself, but its child takes part in its place.
TEST(GuiControlFocus, TabWalksTheFocusControlsBackwardAndShiftTabForward)
{
    TGLBaseControl form(nullptr);
    form.SetWidth(300);
    auto* one = Make<TGLFocusControl>(&form, "one", 0, 0, 10, 10);
    auto* panel = Make<TGLBaseControl>(&form, "panel", 0, 0, 10, 10);
    auto* two = Make<TGLFocusControl>(panel, "two", 0, 0, 10, 10);
    auto* three = Make<TGLFocusControl>(&form, "three", 0, 0, 10, 10);
    // Gives "nil" when nothing is focused, so one string comparison covers both cases.
    auto name = [&form] { return form.FocusedControl() != nullptr ? form.FocusedControl()->Name() : "nil"; };

    three->SetFocus();
    EXPECT_TRUE(three->Focused());
    // 9 is the Tab key, both as a key code and as a character.
    uint16_t tab = 9;
    form.KeyDown(nullptr, tab, {});
    EXPECT_EQ(name(), "two");
    EXPECT_FALSE(three->Focused());
    form.KeyDown(nullptr, tab, {});
    EXPECT_EQ(name(), "one");
    form.KeyDown(nullptr, tab, {});
    EXPECT_EQ(name(), "three") << "the top level is scanned once more";
    form.KeyDown(nullptr, tab, TShiftState{ssShift});
    EXPECT_EQ(name(), "one") << "Shift+Tab from the last wraps to the first";
    // A key up moves the focus just as a key down does, here one step forward from "one" to "two".
    form.KeyUp(nullptr, tab, TShiftState{ssShift});
    EXPECT_EQ(name(), "two");

    // A hidden panel is passed over.
    panel->SetVisible(false);
    three->SetFocus();
    // With the panel hidden, the step back from "three" skips "two" and lands on "one".
    form.KeyDown(nullptr, tab, {});
    EXPECT_EQ(name(), "one");

    // Tab as key down, press and up moves the focus once for each.
    uint16_t key = 9;
    char ch = 9;
    three->SetFocus();
    panel->SetVisible(true);
    // Starting at "three", the key down goes to "two", the press to "one" and the key up wraps
    // round to "three".
    form.KeyDown(nullptr, key, {});
    form.KeyPress(nullptr, ch);
    form.KeyUp(nullptr, key, {});
    EXPECT_EQ(name(), "three");

    // Hiding the focused control hands the focus on; freeing it leaves none.
    two->SetFocus();
    // "three" is next after "two" in the focus order.
    two->SetVisible(false);
    EXPECT_EQ(name(), "three");
    // Freeing differs from hiding: "one" could still take the focus, yet it is not passed on.
    delete three;
    EXPECT_EQ(name(), "nil");
    (void)one;
}

TEST(GuiControlFocus, TheOnlyFocusControlKeepsTheFocusAndKeysReachOnlyIt)
{
    TGLBaseControl form(nullptr);
    auto* edit = Make<TGLFocusControl>(&form, "edit", 0, 0, 10, 10);
    auto* other = Make<TGLFocusControl>(&form, "other", 0, 0, 10, 10);
    TLog log;
    TProbe editProbe(&log, "edit"), otherProbe(&log, "other");
    edit->OnKeyPress = TKeyPressEvent(MakeMethod<&TProbe::Press>(&editProbe));
    other->OnKeyPress = TKeyPressEvent(MakeMethod<&TProbe::Press>(&otherProbe));
    // Leaves "edit" as the single focus control, so Tab has to come back to where it started.
    delete other;
    edit->SetFocus();
    uint16_t tab = 9;
    form.KeyDown(nullptr, tab, {});
    EXPECT_EQ(form.FocusedControl(), edit);
    char c = 'x';
    form.KeyPress(nullptr, c);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"edit x"}));
    EXPECT_EQ(edit->RootControl(), &form);
}

// The value is held within 0 to 1, and the property is left out of the stream when it is 1.
TEST(GuiControl, AlphaIsClampedAndWrittenOnlyWhenNotOpaque)
{
    TGLBaseControl control(nullptr);
    control.SetAlphaChannel(1.5f);
    EXPECT_EQ(control.AlphaChannel(), 1.0f);
    TMemoryStream opaque;
    WriteComponentToStream(opaque, &control);
    control.SetAlphaChannel(-2);
    EXPECT_EQ(control.AlphaChannel(), 0.0f);
    control.SetAlphaChannel(0.5f);
    TMemoryStream half;
    WriteComponentToStream(half, &control);
    // Searches the raw bytes, which works because property names are stored in the stream as plain
    // text.
    auto contains = [](TMemoryStream& s, const std::string& what) {
        const std::string bytes(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
        return bytes.find(what) != std::string::npos;
    };
    EXPECT_FALSE(contains(opaque, "AlphaChannel"));
    EXPECT_TRUE(contains(half, "AlphaChannel"));
    // Writing left the position at the end, so reading has to start from the beginning again.
    half.SetPosition(0);
    TGLBaseControl copy(nullptr);
    ReadComponentFromStream(half, &copy);
    EXPECT_EQ(copy.AlphaChannel(), 0.5f);
}

// Moves are added up as pending and applied together, shifting the children by the same distance
// because their coordinates are absolute.
TEST(GuiControl, MovesGatherUntilDoChangesAndReachTheChildren)
{
    TGLBaseControl form(nullptr);
    auto* child = Make<TGLBaseControl>(&form, "child", 10, 10, 5, 5);
    form.MoveGUI(3, 4);
    form.MoveGUI(1, 1);
    EXPECT_EQ(form.Left(), 0);
    // The pending moves add up to (3 + 1, 4 + 1) = (4, 5), so the child goes from (10, 10) to (14,
    // 15).
    form.DoChanges();
    EXPECT_EQ(form.Left(), 4);
    EXPECT_EQ(form.Top(), 5);
    EXPECT_EQ(child->Left(), 14);
    EXPECT_EQ(child->Top(), 15);
    // From here a move is applied without DoChanges. Going from (4, 5) to (100, 50) shifts by (96,
    // 45), which takes the child's top from 15 to 60.
    form.SetRedrawAtOnce(true);
    form.PlaceGUI(100, 50);
    EXPECT_EQ(form.Left(), 100);
    EXPECT_EQ(child->Top(), 60);
}

// A control keeps a pointer to the layout component it found by name, so it must be refreshed or
// dropped whenever the layout's components change.
TEST(GuiControl, TheLayoutComponentIsFoundByNameAndFollowsLayoutChanges)
{
    TXGLGuiLayout layout(nullptr);
    layout.GuiComponents()->Add()->SetName("panel");
    TGLBaseControl control(nullptr);
    control.SetGuiLayoutName("button");
    control.SetGuiLayout(&layout);
    EXPECT_EQ(control.GuiComponent(), nullptr);
    TGLGuiComponent* button = layout.GuiComponents()->Add();
    button->SetName("button");
    // Makes the attached controls look up their names again. The component got its name after it
    // was added.
    layout.Invalidate();
    EXPECT_EQ(control.GuiComponent(), button);
    layout.Clear();
    EXPECT_EQ(control.GuiComponent(), nullptr);
    {
        TXGLGuiLayout other(nullptr);
        control.SetGuiLayout(&other);
        // GuiComponentCount counts the controls attached to a layout, not its skin components:
        // "other" has no components and still reports 1.
        EXPECT_EQ(layout.GuiComponentCount(), 0);
        EXPECT_EQ(other.GuiComponentCount(), 1);
    }
    // "other" went out of scope while the control was attached, and the control must not keep its
    // address.
    EXPECT_EQ(control.GuiLayout(), nullptr);
}

TEST(GuiWorldInput, EachEventReachesAControlOnceThroughItsRoot)
{
    TLog log;
    TXGLGuiLayout layout(nullptr);
    auto* form = Make<TGLBaseControl>(nullptr, "form", 0, 0, 200, 200, &log);
    auto* button = Make<TGLBaseControl>(form, "button", 10, 10, 50, 20, &log);
    auto* edit = Make<TGLFocusControl>(form, "edit", 10, 40, 50, 20, &log);
    TProbe editKeys(&log, "edit");
    edit->OnKeyPress = TKeyPressEvent(MakeMethod<&TProbe::Press>(&editKeys));
    // Children and root are all attached to the same layout, and the button even before its root.
    // The layout must still deliver an event through the root alone, or the button would hear it
    // twice.
    for (TGLBaseControl* c :
         {static_cast<TGLBaseControl*>(button), static_cast<TGLBaseControl*>(form), static_cast<TGLBaseControl*>(edit)})
        c->SetGuiLayout(&layout);
    layout.MouseDown(nullptr, mbLeft, {}, 20, 15);
    // The release is away from the button and goes to the form by position; the press did not
    // capture the mouse.
    layout.MouseUp(nullptr, mbLeft, {}, 150, 150);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"button down", "form up"}));

    // Keys go to the focused control only, once.
    log.lines.clear();
    char c = 'k';
    // No control has the focus yet, so the key is heard by nobody.
    layout.KeyPress(nullptr, c);
    EXPECT_TRUE(log.lines.empty());
    edit->SetFocus();
    layout.KeyPress(nullptr, c);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"edit k"}));

    // Two edits at the root: only the focused one hears the key.
    auto* first = Make<TGLFocusControl>(nullptr, "first", 300, 0, 50, 20);
    auto* second = Make<TGLFocusControl>(nullptr, "second", 300, 40, 50, 20);
    TProbe firstKeys(&log, "first"), secondKeys(&log, "second");
    first->OnKeyPress = TKeyPressEvent(MakeMethod<&TProbe::Press>(&firstKeys));
    second->OnKeyPress = TKeyPressEvent(MakeMethod<&TProbe::Press>(&secondKeys));
    first->SetGuiLayout(&layout);
    second->SetGuiLayout(&layout);
    second->SetFocus();
    EXPECT_TRUE(second->Focused());
    log.lines.clear();
    c = 'z';
    layout.KeyPress(nullptr, c);
    // Focus is kept per root: "edit" is still focused in the form's tree and "second" in its own,
    // so both hear the key, while "first" has no focus and stays silent.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"edit z", "second z"}));

    // Freed trees leave the layout and hear nothing more.
    log.lines.clear();
    delete first;
    delete second;
    // The button and the edit go with the form, which is why the layout ends with no controls
    // attached.
    delete form;
    layout.KeyPress(nullptr, c);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(layout.GuiComponentCount(), 0);
}

// Keeps the senders in order, so a test sees which control changed first as well as how many did.
class TChangeCounter : public TObject {
    VX_CLASS(TChangeCounter, TObject)
public:
    void Changed(TObject* Sender) { senders.push_back(Sender); }
    std::vector<TObject*> senders;
};

// A group is a number shared across the whole tree under one root, whatever parent its members
// have.
TEST(GuiCheckBox, AnyButtonTogglesAndAGroupKeepsOneChecked)
{
    TGLPanel form(nullptr);
    form.SetWidth(200);
    form.SetHeight(200);
    auto* panel = Make<TGLPanel>(&form, "panel", 0, 0, 200, 50);
    auto* first = Make<TGLCheckBox>(&form, "first", 0, 60, 20, 20);
    auto* second = Make<TGLCheckBox>(panel, "second", 0, 0, 20, 20);
    auto* other = Make<TGLCheckBox>(&form, "other", 100, 60, 20, 20);
    TChangeCounter changes;
    for (TGLCheckBox* box : {first, second, other})
        box->OnChange = TNotifyEvent(MakeMethod<&TChangeCounter::Changed>(&changes));

    form.MouseDown(nullptr, mbRight, {}, 5, 65);
    EXPECT_TRUE(first->Checked()) << "a right click toggles as well";
    form.MouseDown(nullptr, mbLeft, {}, 5, 65);
    EXPECT_FALSE(first->Checked());

    for (TGLCheckBox* box : {first, second})
        box->SetGroup(1);
    first->SetChecked(true);
    other->SetChecked(true);
    // The calls above sent changes too; only those caused by the next line count.
    changes.senders.clear();
    second->SetChecked(true);
    EXPECT_FALSE(first->Checked()) << "found in the root's tree though under another parent";
    EXPECT_TRUE(second->Checked());
    EXPECT_TRUE(other->Checked()) << "not of the group";
    // The old member is released, and reports it, before the new one reports being checked.
    EXPECT_EQ(changes.senders, (std::vector<TObject*>{first, second}));

    // Joining a group while checked releases the group's checked member.
    other->SetGroup(1);
    EXPECT_FALSE(second->Checked());
    EXPECT_TRUE(other->Checked());
}

// A check box is a good detector of double delivery: a second press from the same click would
// toggle it back to unchecked.
TEST(GuiCheckBox, OneClickThroughTheWorldLayoutTogglesOnce)
{
    TXGLGuiLayout layout(nullptr);
    TGLPanel form(nullptr);
    form.SetWidth(200);
    auto* button = Make<TGLPanel>(&form, "button", 0, 0, 50, 20);
    auto* box = Make<TGLCheckBox>(&form, "box", 0, 30, 20, 20);
    for (TGLBaseControl* c :
         {static_cast<TGLBaseControl*>(&form), static_cast<TGLBaseControl*>(button), static_cast<TGLBaseControl*>(box)})
        c->SetGuiLayout(&layout);
    layout.MouseDown(nullptr, mbLeft, {}, 5, 35);
    layout.MouseUp(nullptr, mbLeft, {}, 5, 35);
    EXPECT_TRUE(box->Checked());
    form.SetGuiLayout(nullptr);
    button->SetGuiLayout(nullptr);
    box->SetGuiLayout(nullptr);
}

// The normal and the checked look are two separate lookups, so one may be found while the other is
// still missing.
TEST(GuiCheckBox, TheCheckedLookIsFoundByItsOwnName)
{
    TXGLGuiLayout layout(nullptr);
    layout.GuiComponents()->Add()->SetName("box");
    TGLCheckBox box(nullptr);
    box.SetGuiLayoutName("box");
    box.SetGuiLayoutNameChecked("box ticked");
    box.SetGuiLayout(&layout);
    EXPECT_NE(box.GuiComponent(), nullptr);
    EXPECT_EQ(box.GuiCheckedComponent(), nullptr);
    TGLGuiComponent* ticked = layout.GuiComponents()->Add();
    ticked->SetName("box ticked");
    layout.Invalidate();
    EXPECT_EQ(box.GuiCheckedComponent(), ticked);
    box.SetGuiLayout(nullptr);
}

// A skin whose "form" component has a 24-pixel top piece, so that the title bar is the form's top 24 rows.
void AddFormSkin(TGLGuiLayout& layout)
{
    // The name must match the one that forms are given with SetGuiLayoutName.
    TGLGuiComponent* form = layout.GuiComponents()->Add();
    form->SetName("form");
    TGLGuiElement* top = form->Elements()->AddNew();
    top->BottomRight()->SetPoint2D(8, 24);
    top->SetAlign(GLAlTop);
    TGLGuiElement* centre = form->Elements()->AddNew();
    centre->BottomRight()->SetPoint2D(8, 8);
    centre->SetAlign(GLAlCenter);
}

// A form laid out by its component as a drawing would, without a context.
class TLaidOutForm : public TGLForm {
public:
    explicit TLaidOutForm(TComponent* AOwner) : TGLForm(AOwner) {}
    // Fills res_ with the placed rectangles and draws nothing, as the callback is empty. The
    // layout and its name must be set first, since GuiComponent() is used without a check. The
    // area starts at (0, 0), so the results are relative to the form's corner.
    void LayOut()
    {
        GuiComponent()->TessellateArea(0, 0, Width(), Height(), res_, true, 1, 8, 24, [](auto&) {});
    }
    float TitleBottom() const { return res_[GLAlTop].Y2; }
};

// Answers the form's questions from its public fields, so a test changes the form's behaviour by
// setting a field instead of binding another handler.
class TFormProbe : public TObject {
    VX_CLASS(TFormProbe, TObject)
public:
    // left and top come in as the proposed place and go back as the place to use. With pin set
    // they are returned as (10, 20), where the fixture puts the form, so the form stays put.
    void Moving(TGLForm*, float& left, float& top)
    {
        ++movings;
        if (pin) {
            left = 10;
            top = 20;
        }
    }
    void CanMove(TGLForm*, bool& can) { can = allowMove; }
    void CanClose(TGLForm*, TGLFormCloseOptions& option) { option = answer; }
    void Shown(TGLForm*) { events.push_back("show"); }
    void Hidden(TGLForm*) { events.push_back("hide"); }
    // The cast holds because this handler is bound to controls only, and those are components.
    void Clicked(TObject* sender) { events.push_back(static_cast<TComponent*>(sender)->Name()); }
    // Lets a child's click close the form that is still routing that click. The form field must be
    // set beforehand.
    void CloseForm(TObject*) { form->Close(); }

    int movings = 0;
    bool pin = false;
    bool allowMove = true;
    TGLFormCloseOptions answer = co_Hide;
    std::vector<std::string> events;
    TGLForm* form = nullptr;
};

// A form at (10, 20), 100 × 80, in the scene tree, dressed by the world's layout with a button at (20, 60).
struct TFormFixture {
    // The order matters: the skin must exist before the form looks up its name, and LayOut needs
    // the component found. The button is created at absolute coordinates once the form is in
    // place.
    TFormFixture()
    {
        AddFormSkin(layout);
        form = new TLaidOutForm(nullptr);
        form->SetName("form");
        form->SetLeft(10);
        form->SetTop(20);
        form->SetWidth(100);
        form->SetHeight(80);
        root.AddChild(form);
        form->SetGuiLayoutName("form");
        form->SetGuiLayout(&layout);
        form->LayOut();
        button = Make<TGLButton>(form, "button", 20, 60, 40, 20, &log);
        button->SetGuiLayout(&layout);
        form->OnMoving = TGLFormMove(MakeMethod<&TFormProbe::Moving>(&probe));
        form->OnCanMove = TGLFormCanRequest(MakeMethod<&TFormProbe::CanMove>(&probe));
        form->OnCanClose = TGLFormCanClose(MakeMethod<&TFormProbe::CanClose>(&probe));
        form->OnShow = TGLFormNotify(MakeMethod<&TFormProbe::Shown>(&probe));
        form->OnHide = TGLFormNotify(MakeMethod<&TFormProbe::Hidden>(&probe));
        Probes().push_back(std::make_unique<TProbe>(&log, "form"));
        Probes().back()->Attach(form);
        probe.form = form;
    }
    // Deletes the form before the members go, because its handlers write into log and probe. A
    // test that has already had the form freed must set the pointer to null.
    ~TFormFixture() { delete form; }
    // A full left-button drag through the layout: press at the first point, one move to the
    // second, release there.
    void Drag(int x0, int y0, int x1, int y1)
    {
        layout.MouseDown(nullptr, mbLeft, {}, x0, y0);
        layout.MouseMove(nullptr, {}, x1, y1);
        layout.MouseUp(nullptr, mbLeft, {}, x1, y1);
    }

    TXGLGuiLayout layout{nullptr};
    TGLBaseSceneObject root{nullptr};
    TLog log;
    TFormProbe probe;
    TLaidOutForm* form = nullptr;
    TGLButton* button = nullptr;
};

TEST(GuiForm, DraggingTheTitleBarMovesTheFormAndItsChildren)
{
    TFormFixture f;
    EXPECT_EQ(f.form->TitleBottom(), 24);
    EXPECT_EQ(f.form->TitleOffset(), 2);
    // Starts 5 rows below the form's top, inside the title bar. The shift of (15, 7) takes the
    // form from (10, 20) to (25, 27) and the button from (20, 60) to (35, 67).
    f.Drag(50, 25, 65, 32);
    EXPECT_EQ(f.form->Left(), 25);
    EXPECT_EQ(f.form->Top(), 27);
    EXPECT_EQ(f.button->Left(), 35);
    EXPECT_EQ(f.button->Top(), 67);
    EXPECT_FALSE(f.form->Moving());
    EXPECT_TRUE(f.log.lines.empty()) << "the title bar takes the drag without the form's mouse events";

    // While dragged, moves far outside the form still reach it.
    f.probe.movings = 0;
    f.layout.MouseDown(nullptr, mbLeft, {}, 30, 30);
    f.layout.MouseMove(nullptr, {}, 330, 230);
    f.layout.MouseMove(nullptr, {}, 330, 230);
    // The release position does not move the form: it stays at 25 + 300 = 325 and 27 + 200 = 227.
    f.layout.MouseUp(nullptr, mbLeft, {}, 0, 0);
    EXPECT_EQ(f.form->Left(), 325);
    EXPECT_EQ(f.form->Top(), 227);
    EXPECT_EQ(f.probe.movings, 1) << "a move to the same place is no move";

    // A handler keeping Left and Top stops the move; one refusing the drag never starts it.
    f.form->PlaceGUI(10, 20);
    f.form->DoChanges();
    f.probe.pin = true;
    f.Drag(50, 25, 90, 60);
    EXPECT_EQ(f.form->Left(), 10);
    EXPECT_EQ(f.button->Top(), 60);
    f.probe.pin = false;
    f.probe.allowMove = false;
    f.Drag(50, 25, 90, 60);
    EXPECT_EQ(f.form->Left(), 10);
    // Dragging is allowed again, so that below it is the right button, and not a refusal, that
    // keeps the form still.
    f.probe.allowMove = true;

    // The right button on the title bar does nothing; below it the form hears the click.
    f.log.lines.clear();
    f.layout.MouseDown(nullptr, mbRight, {}, 50, 25);
    EXPECT_FALSE(f.form->Moving());
    // 45 is 25 rows below the top at 20, just past the 24 title rows. The single log line also
    // shows that the press on the title bar was not heard.
    f.layout.MouseDown(nullptr, mbRight, {}, 50, 45);
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"form down"}));
}

TEST(GuiForm, MovesAndReleasesNearTheTopAreNotTheFormsToHear)
{
    TFormFixture f;
    // 27 pixels down from Top is the first row that hears moves and releases.
    f.layout.MouseMove(nullptr, {}, 15, 46);
    f.layout.MouseUp(nullptr, mbLeft, {}, 15, 46);
    f.layout.MouseMove(nullptr, {}, 15, 47);
    f.layout.MouseUp(nullptr, mbLeft, {}, 15, 47);
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"form move", "form up"}));
}

// Events go straight to the parent here; the layout only supplies the skin that gives the form its
// title bar.
TEST(GuiForm, ADraggedChildFormIsItsParentsActiveControlUntilReleased)
{
    TXGLGuiLayout layout(nullptr);
    AddFormSkin(layout);
    TGLFocusControl desk(nullptr);
    desk.SetWidth(400);
    desk.SetHeight(400);
    auto* form = Make<TLaidOutForm>(&desk, "form", 0, 0, 100, 100);
    form->SetGuiLayoutName("form");
    form->SetGuiLayout(&layout);
    form->LayOut();
    desk.MouseDown(nullptr, mbLeft, {}, 5, 5);
    ASSERT_TRUE(form->Moving());
    EXPECT_EQ(desk.ActiveControl(), form);
    // A control drawn above the form, which would take the moves were the form not active.
    Make<TGLBaseControl>(&desk, "over", 0, 0, 400, 400);
    // From (5, 5) to (45, 25) is a shift of (40, 20). "over" covers both points, so the move
    // reaches the form only through its being active.
    desk.MouseMove(nullptr, {}, 45, 25);
    desk.MouseUp(nullptr, mbLeft, {}, 45, 25);
    desk.DoChanges();
    EXPECT_EQ(form->Left(), 40);
    EXPECT_EQ(form->Top(), 20);
    EXPECT_EQ(desk.ActiveControl(), nullptr) << "given back at the release";
    // This point is on the moved form's title bar, but with no active control left "over" takes
    // the press and no drag begins.
    desk.MouseDown(nullptr, mbLeft, {}, 45, 25);
    EXPECT_FALSE(form->Moving());
}

TEST(GuiForm, CloseHidesKeepsOrFreesTheFormAsAnswered)
{
    TFormFixture f;
    f.probe.answer = co_Ignore;
    f.form->Close();
    EXPECT_TRUE(f.form->Visible());
    f.probe.answer = co_Hide;
    f.form->Close();
    EXPECT_FALSE(f.form->Visible());
    // The button's own flag is not touched; it is hidden because its parent is.
    EXPECT_FALSE(f.button->RecursiveVisible());
    f.form->SetVisible(true);
    EXPECT_TRUE(f.button->RecursiveVisible());
    f.form->SetVisible(true);
    // The ignored close sends nothing, and neither does showing a form that is already visible.
    EXPECT_EQ(f.probe.events, (std::vector<std::string>{"hide", "show"}));

    // Freed from a child's handler while the form routes the click: hidden at once, freed after the event.
    f.probe.answer = co_Destroy;
    f.button->OnButtonClick = TNotifyEvent(MakeMethod<&TFormProbe::CloseForm>(&f.probe));
    f.layout.MouseDown(nullptr, mbLeft, {}, 25, 65);
    EXPECT_FALSE(f.form->Visible());
    // Both are still attached, so the form was not freed inside the event. The freeing waits in
    // the main loop's queue until ProcessMessages runs it.
    EXPECT_EQ(f.layout.GuiComponentCount(), 2);
    MainLoop().ProcessMessages();
    EXPECT_EQ(f.layout.GuiComponentCount(), 0) << "the form and its button are gone";
    EXPECT_EQ(f.root.Count(), 0);
    // Keeps the fixture's destructor from deleting the form again. f.button and the probe's form
    // still hold old addresses and must not be used from here on.
    f.form = nullptr;

    // A form freed before the posted call runs is not freed twice.
    auto* other = new TGLForm(nullptr);
    other->OnCanClose = TGLFormCanClose(MakeMethod<&TFormProbe::CanClose>(&f.probe));
    other->Close();
    delete other;
    // False means there was nothing to run: the posted freeing went away with the form.
    EXPECT_FALSE(MainLoop().ProcessMessages());
}

// Buttons and check boxes share group numbers, and the members here sit under different parents of
// one root.
TEST(GuiButton, AGroupKeepsOnePressedAndClicksOnlyOnPressing)
{
    TGLPanel form(nullptr);
    form.SetWidth(300);
    auto* first = Make<TGLButton>(&form, "first", 0, 0, 40, 20);
    auto* panel = Make<TGLPanel>(&form, "panel", 100, 0, 100, 50);
    auto* second = Make<TGLButton>(panel, "second", 100, 0, 40, 20);
    auto* box = Make<TGLCheckBox>(&form, "box", 200, 0, 20, 20);
    TFormProbe clicks;
    for (TGLButton* b : {first, second}) {
        b->SetGroup(1);
        b->OnButtonClick = TNotifyEvent(MakeMethod<&TFormProbe::Clicked>(&clicks));
    }
    box->SetGroup(1);
    box->SetChecked(true);
    form.MouseDown(nullptr, mbLeft, {}, 5, 5);
    form.MouseUp(nullptr, mbLeft, {}, 5, 5);
    EXPECT_TRUE(first->Pressed()) << "a group member stays pressed when released";
    EXPECT_FALSE(box->Checked()) << "one group for buttons and boxes";
    form.MouseDown(nullptr, mbLeft, {}, 105, 5);
    EXPECT_FALSE(first->Pressed());
    EXPECT_TRUE(second->Pressed());
    form.MouseDown(nullptr, mbLeft, {}, 105, 5);
    EXPECT_TRUE(second->Pressed()) << "pressing again keeps it down";
    // One click for each change to pressed: the repeated press on "second" and the releases add
    // none.
    EXPECT_EQ(clicks.events, (std::vector<std::string>{"first", "second"}));

    // With AllowUp each left press toggles; the right button does nothing.
    second->SetAllowUp(true);
    form.MouseDown(nullptr, mbLeft, {}, 105, 5);
    EXPECT_FALSE(second->Pressed());
    form.MouseDown(nullptr, mbRight, {}, 105, 5);
    EXPECT_FALSE(second->Pressed());
    form.MouseDown(nullptr, mbLeft, {}, 105, 5);
    EXPECT_TRUE(second->Pressed());

    // Joining a group while pressed releases its pressed member.
    first->SetGroup(-1);
    first->SetPressed(true);
    first->SetGroup(1);
    EXPECT_TRUE(first->Pressed());
    EXPECT_FALSE(second->Pressed());
}

// Without a group the button follows the mouse button or key, and the click comes at the press,
// not at the release.
TEST(GuiButton, OutsideAGroupItIsDownWhileHeld)
{
    TGLPanel form(nullptr);
    form.SetWidth(300);
    auto* button = Make<TGLButton>(&form, "button", 0, 0, 40, 20);
    auto* edit = Make<TGLEdit>(&form, "edit", 100, 0, 40, 20);
    TFormProbe clicks;
    button->OnButtonClick = TNotifyEvent(MakeMethod<&TFormProbe::Clicked>(&clicks));
    form.MouseDown(nullptr, mbLeft, {}, 5, 5);
    EXPECT_TRUE(button->Pressed());
    EXPECT_TRUE(button->Focused()) << "a click focuses";
    form.MouseUp(nullptr, mbLeft, {}, 5, 5);
    EXPECT_FALSE(button->Pressed());

    // Space and Enter reach the button because the mouse click above gave it the focus.
    for (uint16_t key : {uint16_t(32), uint16_t(13)}) {
        uint16_t k = key;
        form.KeyDown(nullptr, k, {});
        EXPECT_TRUE(button->Pressed()) << key;
        form.KeyUp(nullptr, k, {});
        EXPECT_FALSE(button->Pressed()) << key;
    }
    uint16_t space = 32;
    form.KeyDown(nullptr, space, {});
    // The space key is still held, so no key up will reach the button; losing the focus has to
    // release it.
    edit->SetFocus();
    EXPECT_FALSE(button->Pressed()) << "losing the focus lets it up";
    // One click from the mouse, one each from Space and Enter, and one from the last Space make
    // four.
    EXPECT_EQ(clicks.events, (std::vector<std::string>{"button", "button", "button", "button"}));
}

// The pressed look is a lookup of its own, and Clear must drop the pointer because the component
// is gone.
TEST(GuiButton, ThePressedLookIsFoundByItsOwnNameAndForgottenWithTheLayout)
{
    TXGLGuiLayout layout(nullptr);
    layout.GuiComponents()->Add()->SetName("button");
    TGLButton button(nullptr);
    button.SetGuiLayoutName("button");
    button.SetGuiLayoutNamePressed("button down");
    button.SetGuiLayout(&layout);
    EXPECT_EQ(button.GuiPressedComponent(), nullptr);
    TGLGuiComponent* down = layout.GuiComponents()->Add();
    down->SetName("button down");
    layout.Invalidate();
    EXPECT_EQ(button.GuiPressedComponent(), down);
    layout.Clear();
    EXPECT_EQ(button.GuiPressedComponent(), nullptr);
    button.SetGuiLayout(nullptr);
}

TEST(GuiEdit, KeysEditAroundTheOneBasedSelStart)
{
    // One key applied to the text "abc", with the caret expected afterwards.
    struct TCase {
        const char* what;
        int32_t selStart;
        bool press; // a character, else a key down
        int key;
        const char* text;
        int32_t selAfter;
    };
    // SelStart names the character the caret stands before, so "abc" allows 1 to 4, and 4 is the
    // end. Typing x at 2 gives a + x + bc with the caret at 3; backspace at 4 removes c and moves
    // to 3; delete at 1 removes a and the caret stays. Keys at either end change nothing.
    const TCase cases[] = {
        {"backspace at the end", 4, true, 8, "ab", 3},
        {"backspace at the start", 1, true, 8, "abc", 1},
        {"typed in the middle", 2, true, 'x', "axbc", 3},
        {"control characters are ignored", 2, true, 5, "abc", 2},
        {"delete at the end", 4, false, 46, "abc", 4},
        {"delete at the start", 1, false, 46, "bc", 1},
        {"home", 3, false, 36, "abc", 1},
        {"end", 1, false, 35, "abc", 4},
        {"left", 3, false, 37, "abc", 2},
        {"left at the start", 1, false, 37, "abc", 1},
        {"right", 3, false, 39, "abc", 4},
        {"right at the end", 4, false, 39, "abc", 4},
    };
    for (const TCase& t : cases) {
        TGLPanel form(nullptr);
        auto* edit = Make<TGLEdit>(&form, "edit", 0, 0, 100, 20);
        edit->SetCaption("abc");
        // The caption must be set first, since focusing puts the caret after its last character,
        // and SetSelStart must come later or it would be overwritten.
        edit->SetFocus();
        EXPECT_EQ(edit->SelStart(), 4) << "focus puts the caret at the end";
        edit->SetSelStart(t.selStart);
        if (t.press) {
            char c = static_cast<char>(t.key);
            form.KeyPress(nullptr, c);
        } else {
            uint16_t k = static_cast<uint16_t>(t.key);
            form.KeyDown(nullptr, k, {});
        }
        EXPECT_EQ(edit->Caption(), t.text) << t.what;
        EXPECT_EQ(edit->SelStart(), t.selAfter) << t.what;
    }
}

TEST(GuiEdit, AReadOnlyEditIgnoresKeysAndClicks)
{
    TGLPanel form(nullptr);
    form.SetWidth(200);
    auto* edit = Make<TGLEdit>(&form, "edit", 0, 0, 100, 20);
    auto* other = Make<TGLEdit>(&form, "other", 0, 30, 100, 20);
    edit->SetCaption("abc");
    edit->SetReadOnly(true);
    other->SetFocus();
    form.MouseDown(nullptr, mbLeft, {}, 5, 5);
    EXPECT_EQ(form.FocusedControl(), other);
    // Focused by code, as a click cannot do it, so that the keys below are aimed at the read-only
    // edit.
    edit->SetFocus();
    char c = 'x';
    form.KeyPress(nullptr, c);
    uint16_t del = 46;
    // At 1 there is a character to delete, so an unchanged caption means that the key was ignored.
    edit->SetSelStart(1);
    form.KeyDown(nullptr, del, {});
    EXPECT_EQ(edit->Caption(), "abc");
    edit->SetReadOnly(false);
    // Puts the focus elsewhere, so that the same click as before has something to change.
    other->SetFocus();
    form.MouseDown(nullptr, mbLeft, {}, 5, 5);
    EXPECT_EQ(form.FocusedControl(), edit);
}

TEST(GuiEdit, TextIsCutToTheRoomLeft)
{
    // Ten pixels a character.
    auto width = [](const std::string& t) { return static_cast<int32_t>(t.size() * 10); };
    // Unfocused text keeps its beginning: four characters take 40 of the 48 pixels and a fifth
    // would need 50.
    EXPECT_EQ(FitEditText("abcdefghij", 1, false, 48, width), "abcd");
    EXPECT_EQ(FitEditText("abc", 1, false, 48, width), "abc");
    // Focused: a window of n = Trunc(10 * 48 / 100) - 1 = 3 characters from SelStart, else the last ones.
    EXPECT_EQ(FitEditText("abcdefghij", 2, true, 48, width), "bcd");
    // From 9 only two characters are left, so the window slides back to the last three.
    EXPECT_EQ(FitEditText("abcdefghij", 9, true, 48, width), "hij");
    // No room, nothing measurable, or a window of no characters.
    EXPECT_EQ(FitEditText("abc", 1, false, 0, width), "");
    EXPECT_EQ(FitEditText("abc", 1, true, -1, width), "");
    // Each text measures 0 here, so there is no width to divide by and the text comes back whole.
    EXPECT_EQ(FitEditText("abc", 1, false, 5, [](const std::string&) { return 0; }), "abc");
    // Trunc(3 * 5 / 30) - 1 = -1, a window of less than nothing, gives an empty text.
    EXPECT_EQ(FitEditText("abc", 1, true, 5, width), "");
    // Not even one character of 10 pixels fits into 5.
    EXPECT_EQ(FitEditText("abc", 1, false, 5, width), "");
}

} // namespace
} // namespace vx

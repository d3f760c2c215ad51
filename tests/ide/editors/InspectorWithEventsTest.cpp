// The explorer's inspector frame: properties on one page, only events on the other, the object given to both, and
// the event editor chosen for events alone.
#include "ide/editors/FrameGenInspectorWithEvents.h"

#include "forms/StdCtrls.h"
#include "forms/WidgetSet.h"
#include "ide/shell/FrameGenInspector.h"
#include "support/HeadlessLikeWidgetSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// An event editor of the test's own, installed as the events page's editor.
class TTestEventEditor : public TELPropEditorForString {
    // The class has its own StaticClass, and the tests compare against that value to tell this
    // editor from the registry's.
    VX_CLASS(TTestEventEditor, TELPropEditorForString)
public:
    using TELPropEditorForString::TELPropEditorForString;
};

// The form owns the button, the edit and the frame, so the raw pointers are valid until TearDown
// resets host and must not be deleted by a test.
class InspectorWithEventsTest : public ::testing::Test {
protected:
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previousWidgets = nullptr;
    std::unique_ptr<TForm> host;
    TFrameInspectorWithEvents* frame = nullptr;
    TButton* button = nullptr;
    TEdit* edit = nullptr;

    void SetUp() override
    {
        // The widget set is registered and started before the first form is made. The set it
        // replaces is kept so that TearDown can put it back.
        previousWidgets = RegisterWidgetSet(&widgets);
        StartWidgetSet();
        host = std::make_unique<TForm>(nullptr);
        button = new TButton(host.get());
        button->SetName("Button1");
        edit = new TEdit(host.get());
        edit->SetName("Edit1");
        // Ownership and placement are separate steps: the constructor argument decides who frees
        // the frame, SetParent decides where it sits.
        frame = new TFrameInspectorWithEvents(host.get());
        frame->SetParent(host.get());
    }
    void TearDown() override
    {
        // This is a global that one test sets. Left in place it would change the editors seen by
        // the tests that run after it.
        vEventPropertyEditorClass = nullptr;
        // The controls go while their widget set is still running, and only then is the set
        // stopped and replaced.
        host.reset();
        StopWidgetSet();
        RegisterWidgetSet(previousWidgets);
    }
    // Gives the row names in display order, so comparing two results checks the order as well as
    // the set of names.
    static std::vector<std::string> Rows(TELPropertyInspector* inspector)
    {
        std::vector<std::string> names;
        for (int i = 0; i < inspector->RowCount(); ++i)
            names.push_back(inspector->Row(i)->Name());
        return names;
    }
    // An event is told by its property type, not by its name. A row without an editor counts as no
    // event.
    static bool IsEvent(const TELInspectorRow* row)
    {
        return row->Editor() != nullptr && row->Editor()->PropTypeKind() == tkMethod;
    }
};

TEST_F(InspectorWithEventsTest, PropertiesOnOnePageEventsOnTheOther)
{
    EXPECT_EQ(frame->TabSheetProperties->Caption(), "Properties");
    EXPECT_EQ(frame->TabSheetEvents->Caption(), "Events");
    EXPECT_EQ(frame->Inspector2->Hint(), "Click On Event to Insert Code to Scenario Editor..");
    frame->SetObject(button);
    EXPECT_EQ(vCurrentInspector, frame->Inspector1);
    // Without this check an empty events page would pass the loop below without testing a single
    // row.
    ASSERT_GT(frame->Inspector2->RowCount(), 0);
    for (int i = 0; i < frame->Inspector2->RowCount(); ++i)
        EXPECT_TRUE(IsEvent(frame->Inspector2->Row(i))) << frame->Inspector2->Row(i)->Name();
    EXPECT_NE(frame->Inspector2->IndexOfRow("OnClick"), -1);
    EXPECT_NE(frame->Inspector1->IndexOfRow("Caption"), -1);
    EXPECT_EQ(frame->Inspector1->IndexOfRow("OnClick"), -1);
    // The registry's own editor for events while no event editor is installed.
    EXPECT_TRUE(frame->Inspector2->Row(frame->Inspector2->IndexOfRow("OnClick"))
                    ->Editor()
                    ->InheritsFrom(TELMethodPropEditor::StaticClass()));
}

TEST_F(InspectorWithEventsTest, SetObjectRereadsTheSameObjectAndReplacesAnother)
{
    frame->SetObject(button);
    // A copy of the names, compared at the end of the test after the frame has shown another
    // object and none at all.
    const std::vector<std::string> buttonEvents = Rows(frame->Inspector2);
    // The caption changes without the frame being told. The second SetObject gets the same
    // pointer, so an early return for an unchanged object would leave the old text in the row.
    button->SetCaption("Go");
    frame->SetObject(button);
    const int caption = frame->Inspector1->IndexOfRow("Caption");
    ASSERT_NE(caption, -1);
    EXPECT_EQ(frame->Inspector1->Row(caption)->ValueText(), "Go") << "the same object re-read";
    EXPECT_EQ(frame->Object(), button);

    // Clears the current inspector first, so that the check below proves SetObject chose
    // Inspector1 again and did not merely leave it from before.
    SetCurrentInspector(nullptr);
    frame->SetObject(edit);
    EXPECT_EQ(frame->Object(), edit);
    EXPECT_EQ(frame->Inspector1->Objects(), std::vector<TObject*>{edit});
    EXPECT_EQ(frame->Inspector2->Objects(), std::vector<TObject*>{edit});
    EXPECT_EQ(vCurrentInspector, frame->Inspector1);
    EXPECT_NE(frame->Inspector2->IndexOfRow("OnChange"), -1);
    EXPECT_NE(frame->Inspector1->IndexOfRow("Text"), -1);
    EXPECT_EQ(frame->Inspector1->IndexOfRow("ModalResult"), -1) << "the button's rows went";

    frame->SetObject(nullptr);
    EXPECT_EQ(frame->Object(), nullptr);
    EXPECT_EQ(frame->Inspector1->RowCount(), 0);
    EXPECT_EQ(frame->Inspector2->RowCount(), 0);

    // The values re-read on request.
    frame->SetObject(button);
    button->SetCaption("Stop");
    // No SetObject comes between the new caption and this call, so the new text can come from the
    // refresh alone.
    frame->RefreshInspectors();
    EXPECT_EQ(frame->Inspector1->Row(frame->Inspector1->IndexOfRow("Caption"))->ValueText(), "Stop");
    EXPECT_EQ(Rows(frame->Inspector2), buttonEvents);
}

TEST_F(InspectorWithEventsTest, TheEventEditorIsChosenForEventsOnly)
{
    // Set before SetObject is called, because the rows' editors are checked as they stand after
    // that call.
    vEventPropertyEditorClass = TTestEventEditor::StaticClass();
    const TPropInfo* onClick = GetPropInfo(button, "OnClick");
    const TPropInfo* caption = GetPropInfo(button, "Caption");
    ASSERT_NE(onClick, nullptr);
    ASSERT_NE(caption, nullptr);
    // The choice is handed back through this variable, and null stands for no choice. The plain
    // property is asked first, while it is still null, so a wrong choice would show.
    TELPropEditorClass chosen = nullptr;
    frame->Inspector2GetEditorClass(frame->Inspector2, button, chosen, caption);
    EXPECT_EQ(chosen, nullptr) << "a plain property keeps the registry's choice";
    frame->Inspector2GetEditorClass(frame->Inspector2, button, chosen, onClick);
    EXPECT_EQ(chosen, TTestEventEditor::StaticClass());
    // The properties page is not the events page: asked there, an event keeps the registry's editor.
    chosen = nullptr;
    frame->Inspector2GetEditorClass(frame->Inspector1, button, chosen, onClick);
    EXPECT_EQ(chosen, nullptr);

    // The same rule through the normal path: the handler is no longer called by hand, and the rows
    // built for the button must carry the chosen editor on the events page and another on the
    // properties page.
    frame->SetObject(button);
    const int row = frame->Inspector2->IndexOfRow("OnClick");
    ASSERT_NE(row, -1);
    EXPECT_EQ(frame->Inspector2->Row(row)->Editor()->ClassType(), TTestEventEditor::StaticClass());
    EXPECT_NE(frame->Inspector1->Row(frame->Inspector1->IndexOfRow("Caption"))->Editor()->ClassType(),
              TTestEventEditor::StaticClass());
}

} // namespace
} // namespace vx

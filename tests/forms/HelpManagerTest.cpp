// The help manager: viewer numbers and release, which viewer serves each kind of request, the selector among
// several, the older format's raw calls, the application's help requests; and the application bringing its main
// form to the front.
#include "forms/Forms.h"
#include "forms/HelpIntfs.h"
#include "forms/qt/ControlWidgets.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Plays a help viewer that takes or refuses each kind of request according to its public switches
// and logs what it is asked to show. The constructor registers it and the destructor releases it,
// so leaving scope takes it off the manager's list.
class TTestViewer : public ICustomHelpViewer, public IExtendedHelpViewer, public ISpecialWinHelpViewer {
public:
    // Members are initialised before this body, so the Manager that RegisterViewer fills in and
    // the ID that arrives through NotifyID are not reset to their defaults.
    explicit TTestViewer(std::string name) : name_(std::move(name)) { RegisterViewer(this, Manager); }
    ~TTestViewer() override
    {
        // ShutDown sets Manager to null, so a viewer that has already been shut down does not call
        // the manager again from here.
        if (Manager != nullptr)
            Manager->Release(ID);
    }
    std::string GetViewerName() override { return name_; }
    int32_t UnderstandsKeyword(const std::string&) override { return Keywords; }
    TStringList* GetHelpStrings(const std::string& helpString) override
    {
        auto* list = new TStringList();
        list->Add(name_ + ": " + helpString);
        return list;
    }
    bool CanShowTableOfContents() override { return Contents; }
    void ShowTableOfContents() override { Log.push_back("contents"); }
    void ShowHelp(const std::string& helpString) override { Log.push_back("keyword " + helpString); }
    void NotifyID(int32_t viewerID) override { ID = viewerID; }
    void SoftShutDown() override {}
    void ShutDown() override
    {
        Log.push_back("shut down");
        Manager = nullptr;
    }
    bool UnderstandsTopic(const std::string&) override { return Topics; }
    void DisplayTopic(const std::string& topic) override { Log.push_back("topic " + topic + " " + File()); }
    bool UnderstandsContext(int32_t, const std::string&) override { return Contexts; }
    void DisplayHelpByContext(int32_t contextID, const std::string& file) override
    {
        Log.push_back("context " + std::to_string(contextID) + " " + file);
    }
    bool CallWinHelp(HWND, const std::string& file, uint32_t command, intptr_t) override
    {
        // Logged before answering, so refused offers show up as well; the other kinds are refused
        // in their query methods, which log nothing.
        Log.push_back("winhelp " + file + " " + std::to_string(command));
        return RawCalls;
    }
    std::string File() const { return Manager != nullptr ? Manager->GetHelpFile() : std::string(); }

    int32_t Keywords = 1;
    bool Contents = true;
    bool Topics = true;
    bool Contexts = true;
    bool RawCalls = false;
    int32_t ID = 0;
    IHelpManager* Manager = nullptr;
    std::vector<std::string> Log;

private:
    std::string name_;
};

class TFixedSelector : public IHelpSelector {
public:
    int32_t SelectKeyword(TStrings* keywords) override
    {
        // Overwritten on each call, so Lines holds the last list offered.
        Lines = keywords->Text();
        return Answer;
    }
    int32_t TableOfContents(TStrings* contents) override
    {
        Lines = contents->Text();
        return Answer;
    }
    int32_t Answer = 0;
    std::string Lines;
};

class HelpManagerTest : public ::testing::Test {
protected:
    ~HelpManagerTest() override
    {
        // The help system and the application outlive each test, so a selector or help file left
        // set would carry over into the next one.
        GetHelpSystem()->AssignHelpSelector(nullptr);
        Application()->SetHelpFile("");
    }
};

TEST_F(HelpManagerTest, ViewersGetNumbersNeverGivenTwiceAndLeaveWhenReleased)
{
    const int32_t before = HelpViewerCount();
    auto first = std::make_unique<TTestViewer>("One");
    auto second = std::make_unique<TTestViewer>("Two");
    ASSERT_NE(first->Manager, nullptr);
    EXPECT_GT(first->ID, 0);
    EXPECT_EQ(second->ID, first->ID + 1);
    EXPECT_EQ(HelpViewerCount(), before + 2);
    const int32_t firstID = first->ID;
    first.reset();
    EXPECT_EQ(HelpViewerCount(), before + 1);
    TTestViewer third("Three");
    // The number freed by first is not handed out again: third gets one above second's.
    EXPECT_GT(third.ID, second->ID);
    EXPECT_NE(third.ID, firstID);
    // A non-null value that is not dereferenced, so the check can tell that registering a null
    // viewer sets the argument to null as well as returning 0.
    IHelpManager* none = reinterpret_cast<IHelpManager*>(1);
    EXPECT_EQ(RegisterViewer(nullptr, none), 0);
    EXPECT_EQ(none, nullptr);
}

TEST_F(HelpManagerTest, RequestsGoToTheViewersThatTakeThemAndSayWhetherOneDid)
{
    IHelpSystem* system = Application()->HelpSystem();
    ASSERT_EQ(system, GetHelpSystem());
    TTestViewer plain("Plain");
    plain.Topics = false;
    plain.Contexts = false;
    plain.Keywords = 0;
    plain.Contents = false;
    EXPECT_FALSE(Application()->HelpKeyword("word"));
    EXPECT_FALSE(Application()->HelpJump("page.htm"));
    EXPECT_FALSE(Application()->HelpContext(7));
    EXPECT_FALSE(system->ShowTableOfContents());
    EXPECT_FALSE(system->Hook(0, "f.hlp", 1, 0));

    TTestViewer taking("Taking");
    taking.RawCalls = true;
    Application()->SetHelpFile("app.chm");
    EXPECT_TRUE(Application()->HelpKeyword("word"));
    EXPECT_TRUE(Application()->HelpJump("page.htm"));
    EXPECT_TRUE(Application()->HelpContext(7));
    // The file given here wins over the application's app.chm, which the two calls above use.
    EXPECT_TRUE(system->ShowContextHelp(8, "other.chm"));
    EXPECT_TRUE(system->ShowTableOfContents());
    // plain registered earlier and is asked first; its refusal passes the call on to taking.
    // Together with the Hook that failed while plain was alone, that makes two lines in its log.
    EXPECT_TRUE(system->Hook(0, "f.hlp", 1, 0));
    EXPECT_EQ(taking.Log, (std::vector<std::string>{"keyword word", "topic page.htm app.chm", "context 7 app.chm",
                                                    "context 8 other.chm", "contents", "winhelp f.hlp 1"}));
    // The raw calls were offered to the viewer registered before, which took neither.
    EXPECT_EQ(plain.Log, (std::vector<std::string>{"winhelp f.hlp 1", "winhelp f.hlp 1"}));
}

TEST_F(HelpManagerTest, TheSelectorPicksAmongSeveralByViewerNumber)
{
    TTestViewer one("One");
    TTestViewer two("Two");
    TTestViewer refusing("Refusing");
    refusing.Keywords = 0;
    refusing.Contents = false;
    // Without a selector the first that takes it serves.
    EXPECT_TRUE(Application()->HelpKeyword("k"));
    EXPECT_EQ(one.Log, std::vector<std::string>{"keyword k"});
    one.Log.clear();

    TFixedSelector selector;
    GetHelpSystem()->AssignHelpSelector(&selector);
    // The answer is a line index from 0 while viewer numbers start at 1, so viewer n sits on line
    // n - 1.
    selector.Answer = two.ID - 1;
    EXPECT_TRUE(Application()->HelpKeyword("k"));
    EXPECT_TRUE(GetHelpSystem()->ShowTableOfContents());
    EXPECT_TRUE(one.Log.empty());
    EXPECT_EQ(two.Log, (std::vector<std::string>{"keyword k", "contents"}));
    // One line per viewer number: the viewer's lines where it takes the request, empty where it does not.
    const std::string expectedEnd = "One\r\nTwo\r\n\r\n";
    ASSERT_GE(selector.Lines.size(), expectedEnd.size());
    // Lines holds the contents list, as ShowTableOfContents was called last; hence plain names and
    // not "One: k". Only the end is compared, because numbers are not reused and viewers of
    // earlier tests may have lines in front.
    EXPECT_EQ(selector.Lines.substr(selector.Lines.size() - expectedEnd.size()), expectedEnd);

    // A choice of a viewer that does not take the request, or of none, refuses it.
    for (int32_t answer : {refusing.ID - 1, -1, refusing.ID + 5}) {
        // Three ways to refuse: the empty line of a viewer that does not take the request, a
        // negative index, and one beyond the last line, which is refusing.ID - 1.
        selector.Answer = answer;
        EXPECT_FALSE(Application()->HelpKeyword("k")) << answer;
    }
    EXPECT_TRUE(refusing.Log.empty());
}

TEST_F(HelpManagerTest, BringToFrontRestoresAndShowsTheMainForm)
{
    Application()->Initialize();
    int heard = 0;
    struct TListener : TObject {
        int* Heard;
        void Front(TObject*) { ++*Heard; }
    } listener;
    listener.Heard = &heard;
    Application()->OnBringToFront = MakeMethod<&TListener::Front>(&listener);
    // Without a main form the call still has to fire OnBringToFront, so the test stops here if one
    // already exists.
    ASSERT_EQ(Application()->MainForm(), nullptr);
    Application()->BringToFront();
    EXPECT_EQ(heard, 1);

    std::unique_ptr<TForm> main(Application()->CreateForm<TForm>());
    main->Show();
    // Minimised and then hidden, so BringToFront has two states to undo, checked on the form and
    // again on its widget.
    main->SetWindowState(wsMinimized);
    main->Hide();
    Application()->BringToFront();
    EXPECT_EQ(heard, 2);
    EXPECT_TRUE(main->Visible());
    EXPECT_EQ(main->WindowState(), wsNormal);
    EXPECT_TRUE(QtWidgetOf(main.get())->isVisible());
    EXPECT_FALSE(QtWidgetOf(main.get())->isMinimized());
    // The listener is local and the application outlives it, so the handler is cleared.
    Application()->OnBringToFront = {};
    main->BeforeDestruction();
}

} // namespace
} // namespace vx

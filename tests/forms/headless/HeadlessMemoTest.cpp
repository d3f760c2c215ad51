// The memo's lines against its widget's text, through the seam and without a toolkit: a widget set whose memo
// backend keeps a text as a text widget does, in UTF-16 paragraphs, so that after every edit the lines can be
// compared with what the widget's whole text splits into.
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"
#include "forms/WidgetSet.h"

#include "rtl/ClassesStrings.h"
#include "rtl/SysUtils.h"

#include "support/HeadlessLikeWidgetSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr char16_t kLineSeparator = 0x2028;
constexpr size_t npos = std::u16string::npos;

// A memo's widget. Its text is UTF-16 with u'\n' between paragraphs; what the program gives it, it keeps as a
// text widget does: a carriage return (alone or before a line feed) breaks the paragraph, and bytes that are no
// UTF-8 come in as the characters of the run-time layer's code page. U+2028, which Shift+Enter types, stays inside
// its paragraph, and the text reads it as a line break.
class TTextWidget : public TWidgetText {
public:
    explicit TTextWidget(TCustomMemo* memo) : memo_(memo) {}

    int32_t Paragraphs() const override
    {
        return static_cast<int32_t>(std::count(text_.begin(), text_.end(), u'\n')) + 1;
    }
    std::string Paragraph(int32_t index) const override
    {
        size_t from = 0;
        for (int32_t i = 0; i < index; ++i)
            from = text_.find(u'\n', from) + 1;
        const size_t to = text_.find(u'\n', from);
        return Read(text_.substr(from, to == npos ? npos : to - from));
    }
    std::string Whole() const override
    {
        ++wholeReads_;
        return Read(text_);
    }

    // The text as it reads, without counting a read; its length in UTF-16 units; how often the memo read the
    // whole text and how often it set it.
    std::string Shown() const { return Read(text_); }
    const std::u16string& Units() const { return text_; }
    int WholeReads() const { return wholeReads_; }
    int WholeSets() const { return wholeSets_; }
    // How many edits of any size the memo made.
    int Edits() const { return edits_; }

    bool Replace(const TTextEdit& edit)
    {
        const std::u16string units = UTF8Decode(edit.Inserted);
        std::u16string in;
        for (size_t i = 0; i < units.size(); ++i) {
            if (units[i] != u'\r') {
                in += units[i];
                continue;
            }
            in += u'\n';
            if (i + 1 < units.size() && units[i + 1] == u'\n')
                ++i;
        }
        const bool exact = UTF8Encode(units) == edit.Inserted && in == units && units.find(kLineSeparator) == npos;
        size_t position = 0;
        for (int32_t i = 0; i < edit.Line; ++i) {
            position = text_.find(u'\n', position);
            if (position == npos)
                return false;
            ++position;
        }
        const size_t end = std::min(text_.find(u'\n', position), text_.size());
        if (edit.Column > end - position)
            return false;
        position += edit.Column;
        const size_t removed = std::min(edit.Removed, text_.size() - position);
        ++edits_;
        if (position == 0 && removed == text_.size())
            ++wholeSets_;
        text_.replace(position, removed, in);
        return exact;
    }

    // The user's edit at position (in UTF-16 units): removed units give way to typed (u'\n' is Enter, U+2028
    // Shift+Enter), which the widget reports to its memo; with finalSeparator an edit reaching the end of the text
    // counts one unit more, the separator some widgets keep after the last paragraph.
    void Type(size_t position, size_t removed, const std::u16string& typed, bool finalSeparator = false)
    {
        ASSERT_LE(position + removed, text_.size());
        const int32_t line = static_cast<int32_t>(std::count(text_.begin(), text_.begin() + position, u'\n'));
        const size_t lineStart = position == 0 ? npos : text_.rfind(u'\n', position - 1);
        const size_t column = lineStart == npos ? position : position - lineStart - 1;
        const size_t reported = removed + (finalSeparator && position + removed == text_.size() ? 1 : 0);
        text_.replace(position, removed, typed);
        memo_->WidgetTextEdited({TTextEdit{line, column, reported, Read(typed)}}, *this);
    }

private:
    static std::string Read(std::u16string text)
    {
        std::replace(text.begin(), text.end(), kLineSeparator, u'\n');
        return UTF8Encode(text);
    }

    TCustomMemo* memo_;
    std::u16string text_;
    mutable int wholeReads_ = 0;
    int wholeSets_ = 0;
    int edits_ = 0;
};

class TTextWidgetBackend : public TWidgetBackend {
public:
    TNativeWidget* CreateWidget(TWinControl* control) override
    {
        return reinterpret_cast<TNativeWidget*>(new TTextWidget(static_cast<TCustomMemo*>(control)));
    }
    void DestroyWidget(TWinControl*, TNativeWidget* widget) override { delete reinterpret_cast<TTextWidget*>(widget); }
    void UpdateBounds(TWinControl*, TNativeWidget*) override {}
    void UpdateVisible(TWinControl*, TNativeWidget*) override {}
    void UpdateEnabled(TWinControl*, TNativeWidget*) override {}
    void UpdateText(TWinControl*, TNativeWidget*) override {}
    void UpdateAppearance(TWinControl*, TNativeWidget*) override {}
    void UpdateParent(TWinControl*, TNativeWidget*) override {}
    void UpdateProperty(TWinControl*, TNativeWidget*, uint32_t) override {}
    bool ReplaceText(TWinControl*, TNativeWidget* widget, const TTextEdit& edit) override
    {
        return reinterpret_cast<TTextWidget*>(widget)->Replace(edit);
    }
    void Invalidate(TWinControl*, TNativeWidget*, const TRect*) override {}
    void SetFocus(TWinControl*, TNativeWidget*) override {}
    void SetAcceptDrops(TWinControl*, TNativeWidget*, bool) override {}
    void SetModal(TWinControl*, TNativeWidget*, bool) override {}
    void ShowCommand(TWinControl*, TNativeWidget*, int32_t) override {}
};

// The headless widget set with text widgets for memos, and popup menus that show and choose Chosen.
class TTextWidgetSet : public test::THeadlessLikeWidgetSet {
public:
    TMenuItem* Chosen = nullptr;
    int PopupsShown = 0;

    std::string Name() const override { return "text widgets"; }
    TWidgetBackend& BackendOf(TClass cls) override
    {
        return cls->InheritsFrom(TCustomMemo::StaticClass()) ? memos_ : HeadlessBackend();
    }
    bool PopupMenu(TPopupMenu&, TPoint, TMenuItem*& chosen) override
    {
        ++PopupsShown;
        chosen = Chosen;
        return true;
    }

private:
    TTextWidgetBackend memos_;
};

std::vector<std::string> LinesOf(const TCustomMemo& memo)
{
    std::vector<std::string> lines;
    for (int i = 0; i < memo.Lines()->Count(); ++i)
        lines.push_back(memo.Lines()->Get(i));
    return lines;
}

// The lines a whole text splits into.
std::vector<std::string> LinesOfText(const std::string& text)
{
    TStringList list;
    list.SetText(text);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Get(i));
    return lines;
}

class TMenuLog : public TObject {
public:
    std::vector<std::string> Lines;
    void Popped(TObject*) { Lines.push_back("popup"); }
    void Closed(TObject*) { Lines.push_back("close"); }
    void Clicked(TObject*) { Lines.push_back("click"); }
};

class TChangeCount : public TObject {
public:
    int Changes = 0;
    void Changed(TObject*) { ++Changes; }
};

// While a case runs, the text widget set is the active one; before and after it the headless one.
class MemoWidgetTextTest : public ::testing::Test {
protected:
    MemoWidgetTextTest()
    {
        Application()->Initialize();
        previous_ = RegisterWidgetSet(&set_);
        StartWidgetSet();
        form_ = std::make_unique<TForm>(nullptr);
        form_->Show();
    }
    ~MemoWidgetTextTest() override
    {
        form_.reset();
        StopWidgetSet();
        RegisterWidgetSet(previous_);
    }

    TMemo* NewMemo(const std::vector<std::string>& lines = {})
    {
        auto* memo = new TMemo(form_.get());
        for (const std::string& line : lines)
            memo->Lines()->Add(line);
        memo->SetParent(form_.get());
        return memo;
    }
    static TTextWidget& WidgetOf(const TMemo* memo)
    {
        EXPECT_NE(memo->Widget(), nullptr);
        return *reinterpret_cast<TTextWidget*>(memo->Widget());
    }

    TTextWidgetSet set_;
    TWidgetSet* previous_ = nullptr;
    std::unique_ptr<TForm> form_;
};

TEST_F(MemoWidgetTextTest, TheLinesAreWhatTheWidgetsTextSplitsIntoAfterEachKey)
{
    struct TKey {
        size_t Position;
        size_t Removed;
        std::u16string Typed;
        bool FinalSeparator = false;
    };
    struct TCase {
        const char* Name;
        std::vector<std::string> Before;
        std::vector<TKey> Keys;
        std::vector<std::string> After;
    };
    const std::u16string shiftEnter(1, kLineSeparator);
    const TCase cases[] = {
        {"Enter at the end, Enter again at the end of the first line, a key on the last",
         {"ab"},
         {{2, 0, u"\n"}, {2, 0, u"\n"}, {4, 0, u"x"}},
         {"ab", "", "x"}},
        {"Enter at the end twice", {"ab"}, {{2, 0, u"\n"}, {3, 0, u"\n"}}, {"ab", ""}},
        {"a line the program set with a line feed", {"a\nb", "c"}, {{5, 0, u"x"}}, {"a", "b", "cx"}},
        {"lines the program set with carriage returns", {"a\rb", "c\r\nd"}, {{0, 0, u"x"}}, {"xa", "b", "c", "d"}},
        // The widget reads the byte that is no UTF-8 as the code page's e acute.
        {"a line the program set that is no UTF-8", {"caf\xE9 x"}, {{6, 0, u"y"}}, {"caf\xC3\xA9 xy"}},
        {"Shift+Enter, then a key", {"ab"}, {{2, 0, shiftEnter}, {3, 0, u"x"}}, {"ab", "x"}},
        {"Shift+Enter, then a key on the line before it",
         {"ab", "cd"},
         {{1, 0, shiftEnter}, {0, 0, u"x"}},
         {"xa", "b", "cd"}},
        {"a last line the program left empty", {"ab", ""}, {{0, 0, u"x"}}, {"xab"}},
        {"everything replaced, counting the final separator", {"ab", "cd"}, {{0, 5, u"z", true}}, {"z"}},
        {"a key after a character of two units, and a backspace over it",
         {"\xF0\x9D\x84\x9E"
          "b"},
         {{2, 0, u"x"}, {0, 2, u""}},
         {"xb"}},
        {"lines joined and split by one paste", {"ab", "cd", "ef"}, {{1, 6, u"X\nY\n"}}, {"aX", "Y", "f"}},
    };
    for (const TCase& c : cases) {
        TMemo* memo = NewMemo(c.Before);
        TTextWidget& widget = WidgetOf(memo);
        for (const TKey& key : c.Keys) {
            widget.Type(key.Position, key.Removed, key.Typed, key.FinalSeparator);
            EXPECT_EQ(LinesOf(*memo), LinesOfText(widget.Shown())) << c.Name;
        }
        EXPECT_EQ(LinesOf(*memo), c.After) << c.Name;
        delete memo;
    }
}

TEST_F(MemoWidgetTextTest, OrdinaryTypingNeverReadsTheWholeText)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 2000; ++i)
        lines.push_back("line " + std::to_string(i) +
                        " Gr\xC3\xB6\xC3\x9F"
                        "e");
    TMemo* memo = NewMemo(lines);
    TChangeCount changes;
    memo->OnChange = MakeMethod<&TChangeCount::Changed>(&changes);
    TTextWidget& widget = WidgetOf(memo);
    EXPECT_EQ(widget.Shown(), memo->Text());

    // Keys in the middle: letters, a character of two units, Enter, Backspace joining lines, Delete; and at the
    // very end, Enter and a key on the new line.
    const size_t middle = widget.Units().size() / 2;
    widget.Type(middle, 0, u"x");
    widget.Type(middle + 1, 0, u"\U0001D11E");
    widget.Type(middle + 3, 0, u"\n");
    widget.Type(middle + 3, 1, u"");
    widget.Type(middle + 1, 2, u"");
    widget.Type(widget.Units().size(), 0, u"\n");
    widget.Type(widget.Units().size(), 0, u"z");
    EXPECT_EQ(LinesOf(*memo), LinesOfText(widget.Shown()));
    EXPECT_EQ(memo->Lines()->Count(), 2001);
    EXPECT_EQ(memo->Lines()->Get(2000), "z");
    EXPECT_EQ(changes.Changes, 7);
    EXPECT_EQ(widget.WholeReads(), 0);

    // A Shift+Enter puts a line break inside a paragraph: from there the whole text is read, until the break is
    // gone again.
    widget.Type(3, 0, std::u16string(1, kLineSeparator));
    widget.Type(4, 0, u"y");
    EXPECT_EQ(LinesOf(*memo), LinesOfText(widget.Shown()));
    EXPECT_EQ(memo->Lines()->Get(0), "lin");
    EXPECT_EQ(memo->Lines()->Get(1), "ye 0 Gr\xC3\xB6\xC3\x9F"
                                     "e");
    EXPECT_EQ(widget.WholeReads(), 2);
    widget.Type(3, 1, u"");
    const int reads = widget.WholeReads();
    widget.Type(3, 0, u"e");
    widget.Type(middle, 0, u"\n");
    EXPECT_EQ(widget.WholeReads(), reads);
    EXPECT_EQ(LinesOf(*memo), LinesOfText(widget.Shown()));
}

TEST_F(MemoWidgetTextTest, LinesTheProgramChangesReachTheWidgetAsEditsOfThemAlone)
{
    TMemo* memo = NewMemo({"first"});
    TTextWidget& widget = WidgetOf(memo);
    // The new widget got the whole text once.
    EXPECT_EQ(widget.WholeSets(), 1);
    for (int i = 0; i < 500; ++i)
        memo->Lines()->Add("entry " + std::to_string(i));
    memo->Lines()->Insert(0, "top");
    memo->Lines()->Put(250, "replaced");
    memo->Lines()->Delete(1);
    memo->Lines()->Delete(memo->Lines()->Count() - 1);
    EXPECT_EQ(widget.Shown(), memo->Text());
    EXPECT_EQ(memo->Lines()->Get(0), "top");
    EXPECT_EQ(memo->Lines()->Get(1), "entry 0");
    EXPECT_EQ(memo->Lines()->Get(249), "replaced");
    EXPECT_EQ(memo->Lines()->Count(), 500);

    // After the user's Enter at the end the text ends in a break: a line added goes onto the empty paragraph, and
    // the last line deleted takes the break after it, not the one before.
    widget.Type(widget.Units().size(), 0, u"\n");
    memo->Lines()->Add("after Enter");
    EXPECT_EQ(widget.Shown(), memo->Text());
    widget.Type(widget.Units().size(), 0, u"\n");
    memo->Lines()->Delete(memo->Lines()->Count() - 1);
    EXPECT_EQ(widget.Shown(), memo->Text() + "\n");
    EXPECT_EQ(LinesOf(*memo), LinesOfText(widget.Shown()));
    EXPECT_EQ(widget.WholeSets(), 1);
    EXPECT_EQ(widget.WholeReads(), 0);

    // Several changes in one update, and an exchange, go whole.
    memo->Lines()->BeginUpdate();
    memo->Lines()->Add("one");
    memo->Lines()->Add("two");
    memo->Lines()->EndUpdate();
    EXPECT_EQ(widget.WholeSets(), 2);
    memo->Lines()->Exchange(0, 1);
    EXPECT_EQ(widget.WholeSets(), 3);
    EXPECT_EQ(widget.Shown(), memo->Text());

    // A line the widget cannot show as it stands: the lines stay the program's, the widget's text goes whole until
    // the user's next edit has taken the widget's text.
    memo->Lines()->Add("a\rb");
    EXPECT_EQ(memo->Lines()->Get(memo->Lines()->Count() - 1), "a\rb");
    memo->Lines()->Add("next");
    EXPECT_EQ(widget.WholeSets(), 5);
    widget.Type(0, 0, u"x");
    EXPECT_EQ(widget.WholeReads(), 1);
    EXPECT_EQ(LinesOf(*memo), LinesOfText(widget.Shown()));
    memo->Lines()->Add("again in step");
    EXPECT_EQ(widget.WholeSets(), 5);
    EXPECT_EQ(widget.Shown(), memo->Text());
}

TEST_F(MemoWidgetTextTest, LinesAppendedTogetherReachTheWidgetAsOneEdit)
{
    struct TCase {
        const char* Name;
        std::vector<std::string> Before;
        // The user's Enter at the end first, so that the text ends in a break.
        bool Enter;
        // Where the first new line goes (-1: added at the end); the others follow it.
        int Index;
        std::vector<std::string> Added;
        // The widget's text afterwards.
        const char* Shown;
        // Whether the one edit set the widget's whole text (its text was empty, or holds a line it shows
        // otherwise).
        bool Whole = false;
    };
    const TCase cases[] = {
        {"into an empty memo", {}, false, -1, {"a", "b", "c"}, "a\nb\nc", true},
        {"after the last line", {"first"}, false, -1, {"a", "b", "c"}, "first\na\nb\nc"},
        {"onto the empty paragraph Enter left", {"first"}, true, -1, {"a", "b"}, "first\na\nb"},
        {"one line alone", {"first"}, false, -1, {"a"}, "first\na"},
        {"inserted one after another in the middle", {"x", "y"}, false, 1, {"a", "b"}, "x\na\nb\ny"},
        {"a line the widget cannot show as it stands",
         {"first"},
         false,
         -1,
         {"a", "b\rc", "d"},
         "first\na\nb\nc\nd",
         true},
    };
    for (const TCase& c : cases) {
        TMemo* memo = NewMemo(c.Before);
        TTextWidget& widget = WidgetOf(memo);
        if (c.Enter)
            widget.Type(widget.Units().size(), 0, u"\n");
        TChangeCount changes;
        memo->OnChange = MakeMethod<&TChangeCount::Changed>(&changes);
        const int edits = widget.Edits();
        const int sets = widget.WholeSets();
        const std::string before = widget.Shown();
        memo->BeginAppend();
        for (size_t i = 0; i < c.Added.size(); ++i) {
            // A nested pair ends nothing.
            memo->BeginAppend();
            if (c.Index < 0)
                memo->Lines()->Add(c.Added[i]);
            else
                memo->Lines()->Insert(c.Index + static_cast<int>(i), c.Added[i]);
            memo->EndAppend();
            EXPECT_EQ(memo->Lines()->Get(c.Index < 0 ? memo->Lines()->Count() - 1 : c.Index + static_cast<int>(i)),
                      c.Added[i])
                << c.Name << ": the lines hold it at once";
        }
        EXPECT_EQ(widget.Edits(), edits) << c.Name;
        EXPECT_EQ(widget.Shown(), before) << c.Name;
        EXPECT_EQ(changes.Changes, 0) << c.Name;
        memo->EndAppend();
        EXPECT_EQ(widget.Shown(), c.Shown) << c.Name;
        EXPECT_EQ(widget.Edits(), edits + 1) << c.Name;
        EXPECT_EQ(widget.WholeSets(), sets + (c.Whole ? 1 : 0)) << c.Name;
        EXPECT_EQ(changes.Changes, 1) << c.Name;
        memo->EndAppend();
        EXPECT_EQ(widget.Edits(), edits + 1) << c.Name << ": an unmatched end does nothing";
        delete memo;
    }

    // Any other change while appending: the whole text once.
    TMemo* memo = NewMemo({"first", "second"});
    TTextWidget& widget = WidgetOf(memo);
    const int sets = widget.WholeSets();
    memo->BeginAppend();
    memo->Lines()->Add("a");
    memo->Lines()->Delete(0);
    memo->Lines()->Add("b");
    memo->EndAppend();
    EXPECT_EQ(widget.WholeSets(), sets + 1);
    EXPECT_EQ(widget.Shown(), "second\na\nb");
    // The widget made anew while appending shows the lines so far: the end adds only those after.
    memo->BeginAppend();
    memo->Lines()->Add("x");
    memo->SetParent(nullptr);
    memo->SetParent(form_.get());
    memo->Lines()->Add("y");
    memo->Lines()->Add("z");
    memo->EndAppend();
    TTextWidget& remade = WidgetOf(memo);
    EXPECT_EQ(remade.Shown(), "second\na\nb\nx\ny\nz");
    EXPECT_EQ(remade.WholeSets(), 1);
    memo->Lines()->Delete(memo->Lines()->Count() - 1);
    memo->Lines()->Delete(memo->Lines()->Count() - 1);
    memo->Lines()->Delete(memo->Lines()->Count() - 1);
    EXPECT_EQ(remade.Shown(), "second\na\nb");
    EXPECT_EQ(remade.WholeSets(), 1);

    // Afterwards single lines go as their own edits again, and updates as before.
    const int edits = remade.Edits();
    memo->Lines()->Add("c");
    EXPECT_EQ(remade.Edits(), edits + 1);
    EXPECT_EQ(remade.WholeSets(), 1);
    memo->Lines()->BeginUpdate();
    memo->Lines()->Add("d");
    memo->Lines()->Add("e");
    memo->Lines()->EndUpdate();
    EXPECT_EQ(remade.WholeSets(), 2);
    EXPECT_EQ(remade.Shown(), "second\na\nb\nc\nd\ne");
}

// Random program changes and keys, lines of every kind a program or a user makes: after each key the lines are
// what the widget's whole text splits into; and while every line is one the widget shows as it stands and nobody
// types Shift+Enter, the memo never reads the whole text.
TEST_F(MemoWidgetTextTest, RandomEditsGiveTheLinesTheWholeTextGives)
{
    const std::vector<std::string> plainLines = {"", "a", "ab",
                                                 "Gr\xC3\xB6\xC3\x9F"
                                                 "e",
                                                 "\xF0\x9D\x84\x9E"
                                                 "x"};
    const std::vector<std::string> otherLines = {"a\nb",
                                                 "\n",
                                                 "a\rb",
                                                 "c\r\nd",
                                                 "\r",
                                                 "caf\xE9 x",
                                                 "\xE2\x80\xA8",
                                                 "a\xE2\x80\xA8"
                                                 "b"};
    const std::vector<std::u16string> plainKeys = {u"a", u"b", u"\n", u"\u00F6", u"\U0001D11E", u""};
    std::mt19937 random(20240611);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int round = 0; round < 400; ++round) {
        const bool plainOnly = round % 2 == 0;
        TMemo* memo = NewMemo();
        TTextWidget& widget = WidgetOf(memo);
        TStrings* lines = memo->Lines();
        auto line = [&] {
            if (!plainOnly && pick(4) == 0)
                return otherLines[pick(otherLines.size())];
            return plainLines[pick(plainLines.size())];
        };
        std::string history;
        for (int step = 0; step < 30 && !HasFailure(); ++step) {
            if (pick(4) == 0) {
                // The program: a line added, inserted, replaced or deleted, several at once, or the whole text.
                const int count = lines->Count();
                switch (pick(6)) {
                case 0:
                    lines->Add(line());
                    break;
                case 1:
                    lines->Insert(static_cast<int>(pick(static_cast<size_t>(count) + 1)), line());
                    break;
                case 2:
                    if (count > 0)
                        lines->Put(static_cast<int>(pick(static_cast<size_t>(count))), line());
                    break;
                case 3:
                    if (count > 0)
                        lines->Delete(static_cast<int>(pick(static_cast<size_t>(count))));
                    break;
                case 4:
                    lines->BeginUpdate();
                    lines->Add(line());
                    lines->Add(line());
                    lines->EndUpdate();
                    break;
                default:
                    memo->SetText(line() + "\n" + line());
                    break;
                }
                history += "program; ";
                continue;
            }
            // The user: characters replaced at a place between two characters, by keys typed or pasted.
            const std::u16string& text = widget.Units();
            std::vector<size_t> places;
            for (size_t i = 0; i <= text.size(); ++i)
                if (i == 0 || i == text.size() || text[i] < 0xDC00 || text[i] > 0xDFFF)
                    places.push_back(i);
            const size_t from = pick(places.size());
            const size_t to = std::min(places.size() - 1, from + pick(3));
            std::u16string typed;
            for (size_t k = pick(3); k > 0; --k)
                typed +=
                    !plainOnly && pick(5) == 0 ? std::u16string(1, kLineSeparator) : plainKeys[pick(plainKeys.size())];
            const bool finalSeparator = pick(2) == 0;
            history += std::to_string(places[from]) + "-" + std::to_string(places[to] - places[from]) + "+" +
                       UTF8Encode(typed) + "; ";
            widget.Type(places[from], places[to] - places[from], typed, finalSeparator);
            EXPECT_EQ(LinesOf(*memo), LinesOfText(widget.Shown())) << "round " << round << ": " << history;
        }
        if (plainOnly) {
            EXPECT_EQ(widget.WholeReads(), 0) << "round " << round << ": " << history;
        }
        delete memo;
        if (HasFailure())
            break;
    }
}

// A popup menu the widget set shows: its OnClose, then the chosen item's click; one it cannot show runs neither.
TEST_F(MemoWidgetTextTest, APopupMenuThatShowsClosesThenRunsTheChosenItem)
{
    TMenuLog log;
    TPopupMenu popup(nullptr);
    popup.OnPopup = MakeMethod<&TMenuLog::Popped>(&log);
    popup.OnClose = MakeMethod<&TMenuLog::Closed>(&log);
    auto* item = new TMenuItem(&popup);
    item->SetCaption("Item");
    item->SetOnClick(MakeMethod<&TMenuLog::Clicked>(&log));
    popup.Items()->Add(item);
    set_.Chosen = item;
    popup.Popup(1, 2);
    EXPECT_EQ(set_.PopupsShown, 1);
    EXPECT_EQ(log.Lines, (std::vector<std::string>{"popup", "close", "click"}));

    TMenuItem* chosen = item;
    EXPECT_FALSE(HeadlessWidgetSet().PopupMenu(popup, TPoint{1, 2}, chosen));
    EXPECT_EQ(chosen, nullptr);
}

} // namespace
} // namespace vx

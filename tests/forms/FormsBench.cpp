// The forms layer against plain Qt doing the same work: a form of 2,000 controls made, shown and freed, headless
// (the model alone) and with the Qt widget set, beside the same widgets made directly; freeing a form of 20,000
// linked and aligned controls, headless beside a tree of as many objects each heard going by one outside, and with
// the Qt widget set beside the same widgets freed directly; and typing into a memo holding a large text, beside
// typing into a plain QPlainTextEdit, at several text lengths, and a program adding lines to such a memo (a log),
// beside appending them to the editor: a key's or a line's cost must not grow with the text.
#include "forms/ActnList.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/Menus.h"
#include "forms/StdCtrls.h"
#include "forms/WidgetSet.h"
#include "forms/qt/ControlWidgets.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int kControls = 2000;

void StartQt()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application()->Initialize();
}

// Half panels (plain widgets the control paints), half push buttons, in a grid. Owned by the form, as a designed
// form's are, or by nobody (then freed first, last made first): each component an owner takes or lets go tells
// all the others it owns, which costs the owned form its square.
void MakeAndFreeForm(bool owned)
{
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 800, 600);
    std::vector<TWinControl*> controls;
    controls.reserve(kControls);
    for (int i = 0; i < kControls; ++i) {
        TComponent* owner = owned ? form : nullptr;
        TWinControl* control = i % 2 == 0 ? static_cast<TWinControl*>(new TPanel(owner)) : new TButton(owner);
        control->SetBounds((i % 40) * 20, (i / 40) * 12, 18, 10);
        control->SetParent(form);
        controls.push_back(control);
    }
    form->Show();
    benchmark::DoNotOptimize(form->Handle());
    if (!owned)
        for (auto it = controls.rbegin(); it != controls.rend(); ++it)
            delete *it;
    delete form;
}

// The model alone: runs first in this executable (the files' benchmarks run in link order, this file's before the
// loop's), before anything starts Qt.
void BM_Form2000Controls_Headless(benchmark::State& state)
{
    if (WidgetSetStarted()) {
        state.SkipWithError("the Qt widget set started before this benchmark");
        return;
    }
    for (auto _ : state)
        MakeAndFreeForm(state.range(0) != 0);
    state.SetItemsProcessed(state.iterations() * kControls);
    state.SetLabel(state.range(0) != 0 ? "headless, owned by the form" : "headless, unowned");
}
BENCHMARK(BM_Form2000Controls_Headless)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

constexpr int kLinkedControls = 20000;

// The menu and action the buttons of a LinkedForm share, kept by a module that outlives the forms.
struct TLinkModule {
    TLinkModule()
    {
        popup = new TPopupMenu(&module);
        action = new TAction(&module);
        action->SetActionList(new TActionList(&module));
    }
    TComponent module{nullptr};
    TPopupMenu* popup;
    TAction* action;
};

// 20,000 buttons aligned on a panel, owned by the form, all with the module's pop-up menu and every other one with
// its action.
TForm* LinkedForm(TLinkModule& links)
{
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 800, 600);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetAlign(alClient);
    panel->DisableAlign();
    for (int i = 0; i < kLinkedControls; ++i) {
        auto* button = new TButton(form);
        button->SetParent(panel);
        button->SetAlign(alTop);
        button->SetPopupMenu(links.popup);
        if (i % 2 != 0)
            button->SetAction(links.action);
    }
    panel->EnableAlign();
    return form;
}

// Only the freeing is timed.
void BM_FreeForm20000LinkedControls_Headless(benchmark::State& state)
{
    if (WidgetSetStarted()) {
        state.SkipWithError("the Qt widget set started before this benchmark");
        return;
    }
    TLinkModule links;
    for (auto _ : state) {
        state.PauseTiming();
        TForm* form = LinkedForm(links);
        state.ResumeTiming();
        delete form;
    }
    if (links.action->ClientCount() != 0)
        state.SkipWithError("the action still has clients");
    state.SetItemsProcessed(state.iterations() * kLinkedControls);
    state.SetLabel("headless");
}
BENCHMARK(BM_FreeForm20000LinkedControls_Headless)->Iterations(5)->Unit(benchmark::kMillisecond);

// The peer: as many objects owned by one parent, each heard going by one object outside, freed with their parent.
void BM_FreeObjectTree20000Linked_PlainQt(benchmark::State& state)
{
    QObject outside;
    int64_t heard = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* parent = new QObject;
        for (int i = 0; i < kLinkedControls; ++i) {
            auto* child = new QObject(parent);
            QObject::connect(child, &QObject::destroyed, &outside, [&heard] { ++heard; });
        }
        state.ResumeTiming();
        delete parent;
    }
    if (heard != state.iterations() * kLinkedControls)
        state.SkipWithError("not every object was heard going");
    state.SetItemsProcessed(state.iterations() * kLinkedControls);
    state.SetLabel("plain Qt objects");
}
BENCHMARK(BM_FreeObjectTree20000Linked_PlainQt)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Form2000Controls_Qt(benchmark::State& state)
{
    StartQt();
    for (auto _ : state)
        MakeAndFreeForm(state.range(0) != 0);
    state.SetItemsProcessed(state.iterations() * kControls);
    state.SetLabel(state.range(0) != 0 ? "forms over Qt, owned by the form" : "forms over Qt, unowned");
}
BENCHMARK(BM_Form2000Controls_Qt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The peer: the same widgets made directly.
void BM_Form2000Widgets_PlainQt(benchmark::State& state)
{
    StartQt();
    for (auto _ : state) {
        auto* top = new QWidget(nullptr, Qt::Window);
        top->setGeometry(0, 0, 800, 600);
        for (int i = 0; i < kControls; ++i) {
            QWidget* child = i % 2 == 0 ? new QWidget(top) : new QPushButton(top);
            child->setGeometry((i % 40) * 20, (i / 40) * 12, 18, 10);
        }
        top->show();
        benchmark::DoNotOptimize(top->winId());
        delete top;
    }
    state.SetItemsProcessed(state.iterations() * kControls);
    state.SetLabel("plain Qt");
}
BENCHMARK(BM_Form2000Widgets_PlainQt)->Unit(benchmark::kMillisecond);

// The form shown and its events served before it is freed, as a user closes a form they have seen.
void BM_FreeForm20000LinkedControls_Qt(benchmark::State& state)
{
    StartQt();
    TLinkModule links;
    for (auto _ : state) {
        state.PauseTiming();
        TForm* form = LinkedForm(links);
        form->Show();
        Application()->ProcessMessages();
        state.ResumeTiming();
        delete form;
    }
    state.SetItemsProcessed(state.iterations() * kLinkedControls);
    state.SetLabel("forms over Qt");
}
BENCHMARK(BM_FreeForm20000LinkedControls_Qt)->Iterations(3)->Unit(benchmark::kMillisecond);

// The peer: the same widgets made, shown and freed directly.
void BM_Free20000Widgets_PlainQt(benchmark::State& state)
{
    StartQt();
    for (auto _ : state) {
        state.PauseTiming();
        auto* top = new QWidget(nullptr, Qt::Window);
        top->setGeometry(0, 0, 800, 600);
        auto* panel = new QWidget(top);
        panel->setGeometry(0, 0, 800, 600);
        for (int i = 0; i < kLinkedControls; ++i)
            (new QPushButton(panel))->setGeometry(0, i * 10, 800, 10);
        top->show();
        benchmark::DoNotOptimize(top->winId());
        QApplication::processEvents();
        state.ResumeTiming();
        delete top;
    }
    state.SetItemsProcessed(state.iterations() * kLinkedControls);
    state.SetLabel("plain Qt");
}
BENCHMARK(BM_Free20000Widgets_PlainQt)->Iterations(3)->Unit(benchmark::kMillisecond);

// Lines of 63 characters and a break: range(0) bytes of text.
std::string TextOfBytes(int64_t bytes)
{
    std::string text;
    text.reserve(static_cast<size_t>(bytes));
    while (static_cast<int64_t>(text.size()) + 64 <= bytes)
        text.append(63, 'x').push_back('\n');
    return text;
}

// One key typed into the editor per iteration, from the start of its middle line on; every 64 keys the cursor
// moves to the start of the next line (not timed), so that no line grows long.
void Type(benchmark::State& state, QPlainTextEdit* edit)
{
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(edit->document()->findBlockByNumber(edit->document()->blockCount() / 2).position());
    edit->setTextCursor(cursor);
    edit->setFocus();
    int typed = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(edit, &release);
        if (++typed % 64 == 0) {
            state.PauseTiming();
            QTextCursor next = edit->textCursor();
            next.movePosition(QTextCursor::NextBlock);
            edit->setTextCursor(next);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = static_cast<double>(state.range(0));
}

void BM_TypeIntoMemo(benchmark::State& state)
{
    StartQt();
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 640, 480);
    auto* memo = new TMemo(form);
    memo->SetParent(form);
    memo->SetAlign(alClient);
    memo->SetText(TextOfBytes(state.range(0)));
    form->Show();
    auto* edit = static_cast<QPlainTextEdit*>(QtWidgetOf(memo));
    const int before = memo->Lines()->Count();
    Type(state, edit);
    // Every key reached the lines: one more character each, no line more or less.
    if (memo->Lines()->Count() != before ||
        memo->Lines()->Get(before / 2).size() != 63 + std::min<size_t>(64, state.iterations()))
        state.SkipWithError("the memo's lines do not follow the editor");
    state.SetLabel("TMemo over Qt");
    delete form;
}
BENCHMARK(BM_TypeIntoMemo)->Arg(64 << 10)->Arg(1 << 20)->Arg(4 << 20)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoPlainTextEdit(benchmark::State& state)
{
    StartQt();
    auto* edit = new QPlainTextEdit(nullptr);
    edit->setGeometry(0, 0, 640, 480);
    // The memo's text has no break after its last line.
    std::string text = TextOfBytes(state.range(0));
    text.pop_back();
    edit->setPlainText(QString::fromStdString(text));
    edit->show();
    Type(state, edit);
    state.SetLabel("plain Qt");
    delete edit;
}
BENCHMARK(BM_TypeIntoPlainTextEdit)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);

// One line of 63 characters added per iteration to a memo holding range(0) bytes, as a program writes a log.
void BM_AddLinesToMemo(benchmark::State& state)
{
    StartQt();
    auto* form = new TForm(nullptr);
    form->SetBounds(0, 0, 640, 480);
    auto* memo = new TMemo(form);
    memo->SetParent(form);
    memo->SetAlign(alClient);
    memo->SetText(TextOfBytes(state.range(0)));
    form->Show();
    auto* edit = static_cast<QPlainTextEdit*>(QtWidgetOf(memo));
    const int before = memo->Lines()->Count();
    const std::string line(63, 'y');
    for (auto _ : state)
        memo->Lines()->Add(line);
    // Every line reached the editor, after the text it held.
    if (memo->Lines()->Count() != before + static_cast<int>(state.iterations()) ||
        edit->document()->blockCount() != memo->Lines()->Count() ||
        edit->document()->lastBlock().text().toStdString() != line)
        state.SkipWithError("the editor does not show the memo's lines");
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("TMemo over Qt");
    delete form;
}
BENCHMARK(BM_AddLinesToMemo)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);

// The peer: the same lines inserted at the end of a plain QPlainTextEdit's document.
void BM_AppendLinesToPlainTextEdit(benchmark::State& state)
{
    StartQt();
    auto* edit = new QPlainTextEdit(nullptr);
    edit->setGeometry(0, 0, 640, 480);
    std::string text = TextOfBytes(state.range(0));
    text.pop_back();
    edit->setPlainText(QString::fromStdString(text));
    edit->show();
    const QString line = QStringLiteral("\n") + QString(63, QLatin1Char('y'));
    for (auto _ : state) {
        QTextCursor cursor(edit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(line);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("plain Qt");
    delete edit;
}
BENCHMARK(BM_AppendLinesToPlainTextEdit)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx

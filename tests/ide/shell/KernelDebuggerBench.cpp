// 10,000 kernel messages reaching the open log window in Qt's widgets, up to the main-loop pass that shows them,
// beside two peers: the same 10,000 lines appended to a shown Qt plain-text editor one by one, and in one block;
// and the log without a toolkit, its own share. Run with QT_QPA_PLATFORM=offscreen.
#include "ide/shell/FVelmaraxKernelDebugger.h"

#include "forms/Forms.h"
#include "forms/WidgetSet.h"
#include "forms/qt/ControlWidgets.h"
#include "forms/qt/QtWidgetSet.h"
#include "kernel/KernelMessages.h"
#include "rtl/SysUtils.h"
#include "support/HeadlessLikeWidgetSet.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <string>
#include <vector>

namespace vx {
namespace {

constexpr int MessageCount = 10000;

std::vector<std::string> MessageTexts()
{
    std::vector<std::string> texts;
    for (int i = 0; i < MessageCount; ++i)
        texts.push_back("Time Event fired: TimeEvent" + std::to_string(i + 1));
    return texts;
}

void KernelLogTakesTenThousandMessages(benchmark::State& state)
{
    RegisterWidgetSet(&QtWidgetSet());
    StartWidgetSet();
    const std::vector<std::string> texts = MessageTexts();
    TComponent sender(nullptr);
    sender.SetName("TimeEventsEngine1");
    {
        auto* log = new TVelmaraxKernelDebugger(nullptr);
        for (auto _ : state) {
            log->Execute(nullptr, nullptr, "", -1);
            for (const std::string& text : texts)
                SendKernelMessage(&sender, text, 2);
            // One pass of the program's loop (Qt's events, then the posted calls): it hands the lines to the editor.
            Application()->ProcessMessages();
        }
        const auto* edit = qobject_cast<const QPlainTextEdit*>(QtWidgetOf(log->Memo1));
        TStrings* lines = log->Memo1->Lines();
        if (edit == nullptr || edit->document()->blockCount() != lines->Count() ||
            edit->document()->lastBlock().text().toStdString() != lines->Strings(lines->Count() - 1))
            state.SkipWithError("the editor does not show every line");
        state.counters["lines"] = log->Memo1->Lines()->Count();
        delete log;
    }
    StopWidgetSet();
}
BENCHMARK(KernelLogTakesTenThousandMessages)->Unit(benchmark::kMillisecond);

// The same messages with no toolkit behind the log: its own share of the cost (lines and line texts).
void KernelLogWithoutToolkitTakesTenThousandMessages(benchmark::State& state)
{
    test::THeadlessLikeWidgetSet widgets;
    TWidgetSet* previous = RegisterWidgetSet(&widgets);
    StartWidgetSet();
    const std::vector<std::string> texts = MessageTexts();
    TComponent sender(nullptr);
    sender.SetName("TimeEventsEngine1");
    {
        auto* log = new TVelmaraxKernelDebugger(nullptr);
        for (auto _ : state) {
            log->Execute(nullptr, nullptr, "", -1);
            for (const std::string& text : texts)
                SendKernelMessage(&sender, text, 2);
        }
        state.counters["lines"] = log->Memo1->Lines()->Count();
        delete log;
    }
    StopWidgetSet();
    RegisterWidgetSet(previous);
}
BENCHMARK(KernelLogWithoutToolkitTakesTenThousandMessages)->Unit(benchmark::kMillisecond);

// The same lines as the log makes them, appended one by one to a shown plain-text editor.
void PlainEditorTakesTenThousandLines(benchmark::State& state)
{
    RegisterWidgetSet(&QtWidgetSet());
    StartWidgetSet();
    const std::vector<std::string> texts = MessageTexts();
    {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.show();
        for (auto _ : state) {
            edit.clear();
            for (const std::string& text : texts)
                edit.appendPlainText(
                    QString::fromStdString("[" + TimeToStr(Now()) + "]  TimeEventsEngine1 -> " + text));
            QApplication::processEvents();
        }
        state.counters["lines"] = edit.document()->blockCount();
    }
    StopWidgetSet();
}
BENCHMARK(PlainEditorTakesTenThousandLines)->Unit(benchmark::kMillisecond);

// The same lines made one by one and appended to a shown plain-text editor in one block.
void PlainEditorTakesTenThousandLinesInOneBlock(benchmark::State& state)
{
    RegisterWidgetSet(&QtWidgetSet());
    StartWidgetSet();
    const std::vector<std::string> texts = MessageTexts();
    {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.show();
        for (auto _ : state) {
            edit.clear();
            std::string block;
            for (const std::string& text : texts) {
                if (!block.empty())
                    block += '\n';
                block += "[" + TimeToStr(Now()) + "]  TimeEventsEngine1 -> " + text;
            }
            edit.appendPlainText(QString::fromStdString(block));
            QApplication::processEvents();
        }
        state.counters["lines"] = edit.document()->blockCount();
    }
    StopWidgetSet();
}
BENCHMARK(PlainEditorTakesTenThousandLinesInOneBlock)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vx

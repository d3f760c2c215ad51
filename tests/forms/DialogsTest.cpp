/*
 * Tests message boxes, input boxes and the file, colour and font dialogs through the Qt dialogs
 * they open. A modal call does not return until its dialog closes, so a test first arms WhenOpen
 * and then makes the call; the timer fires while the call waits, and the drive notes what is shown
 * and answers it. The test then checks the call's result and the noted values. Each armed drive
 * serves one dialog, so it is armed again before every further call. Filter parsing is tested
 * without opening a dialog.
 */
#include "forms/ExtDlgs.h"
#include "forms/FileCtrl.h"
#include "forms/Forms.h"
#include "forms/FormsDialogs.h"

#include "rtl/ClassesStreams.h"
#include "rtl/Dialogs.h"
#include "rtl/SysUtilsFiles.h"

#include "support/TempFolder.h"

#include "rtl/ClassesThreads.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace vx {
namespace {

// Runs drive on the first modal dialog of type D that opens, from Qt's loop, while the code under test waits in
// it. Gives up after two seconds, closing whatever is modal, so that a fault never hangs the test.
template <class D> void WhenOpen(std::function<void(D*)> drive)
{
    // Timer and counter live on the heap because WhenOpen returns before the dialog opens. The
    // callback frees both on whichever branch ends the polling.
    auto* poll = new QTimer;
    auto* elapsed = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, elapsed, drive] {
        // The cast gives null both when nothing is modal and when the modal widget is of another
        // type; either way polling goes on.
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // Stopped before the drive runs, since the drive may open a further dialog with its
            // own event loop, in which a running timer would fire again and use the deleted
            // counter.
            poll->stop();
            poll->deleteLater();
            delete elapsed;
            drive(dialog);
            // A dialog the drive did not close (a slow machine can leave a file dialog's view unfilled when a
            // name is picked) is closed after a while, so the test fails instead of hanging.
            QPointer<QWidget> open(dialog);
            // The pointer turns null if the dialog has been destroyed by then, and the visibility
            // check leaves out one that was closed but still exists.
            QTimer::singleShot(5000, [open] {
                if (open && open->isVisible()) {
                    open->close();
                    ADD_FAILURE() << "the dialog stayed open after it was driven";
                }
            });
            return;
        }
        // Each tick adds its 10 milliseconds, so the 201st tick without a match, at 2010, gives
        // up.
        if ((*elapsed += 10) > 2000) {
            poll->stop();
            poll->deleteLater();
            delete elapsed;
            // Closing the modal widget lets the blocked call return, so the test can go on to
            // report the failure.
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            ADD_FAILURE() << "no dialog of the expected kind opened";
        }
    });
    poll->start(10);
}

// A missing button ends only this helper, not the test. The box then stays open until the delayed
// check in WhenOpen closes it.
void Click(QMessageBox* box, QMessageBox::StandardButton which)
{
    QAbstractButton* button = box->button(which);
    ASSERT_NE(button, nullptr);
    button->click();
}

// Types a name into a file dialog's name box, as a user does.
void Type(QFileDialog* dialog, const QString& name)
{
    // This is the object name Qt gives the edit in its own file dialog, so the helper depends on
    // that dialog being used rather than the platform's native one.
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

class DialogsTest : public ::testing::Test {
protected:
    DialogsTest() { Application()->Initialize(); }
};

TEST_F(DialogsTest, MessageDlgIsAQtBoxWithTheCaptionOfItsTypeAndLineBreaks)
{
    // The drives below need real Qt boxes; with the headless services in place they would wait in
    // vain.
    EXPECT_NE(&UserInterfaceServices(), &HeadlessUserInterface());
    QString title, text;
    int buttons = 0;
    // The values are copied out here and compared after the call, when the box need no longer
    // exist.
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        buttons = static_cast<int>(box->buttons().size());
        Click(box, QMessageBox::No);
    });
    EXPECT_EQ(vx::MessageDlg("Project has Changed... \rSave to file?\r\nNow\nor never", mtConfirmation, mbYesNoCancel),
              mrNo);
    EXPECT_EQ(title, "Confirm");
    // A lone \r, the pair \r\n and a lone \n each become one line break; the pair is not doubled.
    EXPECT_EQ(text, "Project has Changed... \nSave to file?\nNow\nor never");
    EXPECT_EQ(buttons, 3);

    // Esc gives Cancel when offered, else No.
    WhenOpen<QMessageBox>([](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(vx::MessageDlg("?", mtWarning, mbYesNoCancel), mrCancel);
    WhenOpen<QMessageBox>([](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(vx::MessageDlg("?", mtWarning, mbYesNo), mrNo);

    // MessageBox answers with the ID of its button, under the caption given.
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        Click(box, QMessageBox::Yes);
    });
    EXPECT_EQ(vx::MessageBox("Delete?", "Velmarax", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(title, "Velmarax");
    WhenOpen<QMessageBox>([](QMessageBox* box) { Click(box, QMessageBox::Retry); });
    EXPECT_EQ(vx::MessageBox("Again?", "x", MB_RETRYCANCEL), IDRETRY);
}

TEST_F(DialogsTest, AMessageFromAnotherThreadIsShownByTheMainThread)
{
    Qt::HANDLE shownOn = nullptr;
    WhenOpen<QMessageBox>([&](QMessageBox* box) {
        shownOn = QThread::currentThreadId();
        Click(box, QMessageBox::Yes);
    });
    // -1 stands for no answer yet. Atomic, because the worker writes it while this thread polls.
    std::atomic<int> result{-1};
    std::thread worker([&] { result = vx::MessageDlg("From a worker", mtConfirmation, mbYesNo); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The box is shown by this thread, so it has to keep processing events while the worker waits
    // for the answer.
    while (result == -1 && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    EXPECT_EQ(result, mrYes);
    EXPECT_EQ(shownOn, QThread::currentThreadId());
}

// The main thread waiting for a worker that asks a question still shows it, so neither waits for ever.
TEST_F(DialogsTest, AMessageFromAThreadTheMainThreadWaitsForIsShown)
{
    class TAsker : public TThread {
    public:
        void Execute() override { Result = vx::MessageDlg("Save first?", mtConfirmation, mbYesNo); }
        std::atomic<int> Result{-1};
    };
    WhenOpen<QMessageBox>([](QMessageBox* box) { Click(box, QMessageBox::No); });
    TAsker asker;
    asker.Start();
    // No events are processed explicitly here, so WaitFor itself has to let the worker's question
    // through; a plain blocking wait would leave both threads stuck.
    asker.WaitFor();
    EXPECT_EQ(asker.Result, mrNo);
}

TEST_F(DialogsTest, InputQueryGivesTheTextOnlyWhenConfirmed)
{
    QString prompt;
    WhenOpen<QInputDialog>([&](QInputDialog* dialog) {
        prompt = dialog->labelText();
        dialog->setTextValue("Größe 3");
        dialog->accept();
    });
    std::string value = "old";
    EXPECT_TRUE(vx::InputQuery("Name", "New\rname:", value));
    // The variable is both the starting text and the result, and is replaced because the dialog
    // was accepted.
    EXPECT_EQ(value, "Größe 3");
    EXPECT_EQ(prompt, "New\nname:");

    WhenOpen<QInputDialog>([](QInputDialog* dialog) {
        dialog->setTextValue("typed");
        dialog->reject();
    });
    // Rejecting throws away what was typed and gives the default that was passed in.
    EXPECT_EQ(vx::InputBox("Name", "Name:", "default"), "default");
}

// Descriptions and masks alternate between the bars, which makes three entries, numbered from 1 to
// 3.
const char* SceneFilter =
    "All Scene Formats|*.Gls;*.Glt|GLStage Format (*.Gls)|*.Gls|GLStage Text Format (*.Glt)|*.Glt";

TEST_F(DialogsTest, OpenDialogOffersEachFilterAndFilterIndexCountsFromOne)
{
    TTempFolder folder("vx_dialogs");
    const std::string file = (folder.Path() / "world.Glt").string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog looks for it.
    std::ofstream(file) << "x";

    TOpenDialog dialog(nullptr);
    dialog.SetFilter(SceneFilter);
    dialog.SetTitle("Load Scene");
    dialog.SetFilterIndex(2);
    dialog.SetInitialDir(folder.Path().string());
    QStringList offered;
    QString selected, title;
    WhenOpen<QFileDialog>([&](QFileDialog* qt) {
        offered = qt->nameFilters();
        selected = qt->selectedNameFilter();
        title = qt->windowTitle();
        // The third entry, at position 2 counted from zero, which has to come back as FilterIndex
        // 3.
        qt->selectNameFilter(offered.value(2));
        qt->selectFile("world.Glt");
        Type(qt, "world.Glt");
        // QFileDialog makes accept() protected, so it is called through QDialog, where it is
        // public. Being virtual, it still runs the file dialog's own checks.
        static_cast<QDialog*>(qt)->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    ASSERT_EQ(offered.size(), 3);
    // Qt's form of a filter has the masks in parentheses, separated by spaces instead of
    // semicolons.
    EXPECT_EQ(offered[0], "All Scene Formats (*.Gls *.Glt)");
    // FilterIndex 2 was set before opening, which is position 1 in Qt's list.
    EXPECT_EQ(selected, offered[1]);
    EXPECT_EQ(title, "Load Scene");
    EXPECT_EQ(dialog.FilterIndex(), 3);
    EXPECT_EQ(dialog.FileName(), file);
    ASSERT_EQ(dialog.Files()->Count(), 1);

    // Cancelled: nothing changes.
    WhenOpen<QFileDialog>([](QFileDialog* qt) { qt->reject(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), file);
    EXPECT_EQ(dialog.FilterIndex(), 3);
}

TEST_F(DialogsTest, SaveDialogAppendsDefaultExtAndAsksBeforeOverwriting)
{
    TTempFolder folder("vx_dialogs");
    const std::string existing = (folder.Path() / "old.Gls").string();
    std::ofstream(existing) << "keep";

    TSaveDialog dialog(nullptr);
    dialog.SetFilter(SceneFilter);
    dialog.SetDefaultExt("Gls");
    dialog.SetInitialDir(folder.Path().string());
    // This is a copy of the options; changing it has no effect until SetOptions hands it back.
    TOpenOptions options = dialog.Options();
    options.Include(ofOverwritePrompt);
    dialog.SetOptions(options);
    WhenOpen<QFileDialog>([](QFileDialog* qt) {
        Type(qt, "scene");
        static_cast<QDialog*>(qt)->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    // "scene" was typed without an extension, so DefaultExt supplies ".Gls".
    EXPECT_EQ(dialog.FileName(), (folder.Path() / "scene.Gls").string());

    // An existing name: No keeps the dialog open (cancelled next), Yes accepts it.
    int asked = 0;
    auto chooseOld = [&](QMessageBox::StandardButton answer, bool thenCancel) {
        // The answer and the flag are captured by value because chooseOld returns before the drive
        // runs; references to its parameters would dangle. The counter lives in the test and is
        // captured by reference.
        WhenOpen<QFileDialog>([&, answer, thenCancel](QFileDialog* qt) {
            // Armed before accept() is called, because the overwrite question opens inside
            // accept(), which does not return until it is answered.
            WhenOpen<QMessageBox>([&, answer, thenCancel, qt](QMessageBox* box) {
                ++asked;
                Click(box, answer);
                // After No the file dialog is still open. The cancel is queued so that the
                // question box can finish closing first, and it is dropped if the file dialog has
                // gone.
                if (thenCancel)
                    QTimer::singleShot(0, qt, [qt] { qt->reject(); });
            });
            Type(qt, "old");
            static_cast<QDialog*>(qt)->accept();
        });
    };
    chooseOld(QMessageBox::No, true);
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(asked, 1);
    chooseOld(QMessageBox::Yes, false);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(asked, 2);
    // "old" was completed to "old.Gls" before the check for an existing file, which is why the
    // question came up.
    EXPECT_EQ(dialog.FileName(), existing);

    // Without the option nobody asks.
    options.Exclude(ofOverwritePrompt);
    dialog.SetOptions(options);
    WhenOpen<QFileDialog>([](QFileDialog* qt) {
        Type(qt, "old.Gls");
        static_cast<QDialog*>(qt)->accept();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(asked, 2);
}

TEST(DialogFilterTest, PairsAndPictureFormats)
{
    const auto entries = ParseDialogFilter("A|*.a;*.b|Empty||(*.htf)|*.htf|Dangling");
    // Four descriptions but two entries: "Empty" has an empty mask and "Dangling" has none at all,
    // so both are dropped.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Description, "A");
    EXPECT_EQ(entries[0].Masks, "*.a;*.b");
    EXPECT_EQ(entries[1].Description, "(*.htf)");

    // One "All" entry with every extension, then one entry a format, as registered.
    const std::string filter = GraphicFilter(TGraphic::StaticClass());
    const auto formats = TPicture::FileFormats();
    const auto pictures = ParseDialogFilter(filter);
    ASSERT_EQ(pictures.size(), formats.size() + 1);
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(pictures[0].Description.rfind("All (*.", 0), 0u);
    EXPECT_NE(filter.find("|Bitmaps (*.bmp)|*.bmp"), std::string::npos);
    EXPECT_NE(filter.find("|Portable Network Graphics (*.png)|*.png"), std::string::npos);
    EXPECT_NE(pictures[0].Masks.find("*.bmp"), std::string::npos);
    EXPECT_NE(pictures[0].Masks.find("*.png"), std::string::npos);
    TOpenPictureDialog dialog(nullptr);
    EXPECT_EQ(dialog.Filter(), filter);
    // A class that is no graphic has no picture formats and gives an empty filter.
    EXPECT_EQ(GraphicFilter(TBrush::StaticClass()), "");
}

TEST_F(DialogsTest, ColorDialogStartsAtColorAndGivesTheChosenOneAsRGB)
{
    TColorDialog dialog(nullptr);
    dialog.SetColor(clRed);
    QColor shown;
    WhenOpen<QColorDialog>([&](QColorDialog* qt) {
        // Read before the new colour is set, so it shows what the dialog started with.
        shown = qt->currentColor();
        qt->setCurrentColor(QColor(1, 2, 3));
        static_cast<QDialog*>(qt)->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(shown, QColor(255, 0, 0));
    // Red sits in the lowest byte: red 1, green 2, blue 3 gives 0x030201.
    EXPECT_EQ(dialog.Color(), 0x030201);
}

TEST_F(DialogsTest, FontDialogShowsTheSubstituteAndGivesFamilySizeAndStyle)
{
    TFontDialog dialog(nullptr);
    dialog.Font()->SetName("Arial");
    // A negative height measures the characters in pixels; 16 * 72 / 96 gives the 12 points
    // expected below.
    dialog.Font()->SetHeight(-16);
    dialog.Font()->SetStyle(TFontStyles{fsBold});
    dialog.Font()->SetColor(clRed);
    QFont shown;
    WhenOpen<QFontDialog>([&](QFontDialog* qt) {
        shown = qt->currentFont();
        QFont next("DejaVu Sans Mono");
        next.setPointSize(14);
        next.setItalic(true);
        qt->setCurrentFont(next);
        static_cast<QDialog*>(qt)->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(shown.family(), "DejaVu Sans");
    EXPECT_EQ(shown.pointSize(), 12); // 16 pixels at 96 pixels an inch
    EXPECT_TRUE(shown.bold());
    EXPECT_EQ(dialog.Font()->Name(), "DejaVu Sans Mono");
    EXPECT_EQ(dialog.Font()->Size(), 14);
    // The chosen style replaces the old one and is not merged with it, so bold is gone.
    EXPECT_EQ(dialog.Font()->Style(), TFontStyles{fsItalic});
    // The colour is not part of the QFont that was chosen and keeps its earlier value.
    EXPECT_EQ(dialog.Font()->Color(), clRed);
}

TEST_F(DialogsTest, SelectDirectoryGivesTheChosenFolder)
{
    TTempFolder folder("vx_dialogs");
    // Serves as the folder the dialog starts in and receives the result. The drive accepts without
    // picking another, so the same path has to come back.
    std::string directory = folder.Path().string();
    WhenOpen<QFileDialog>([&](QFileDialog* qt) {
        EXPECT_TRUE(qt->testOption(QFileDialog::ShowDirsOnly));
        static_cast<QDialog*>(qt)->accept();
    });
    EXPECT_TRUE(SelectDirectory("Choose", "", directory));
    EXPECT_EQ(directory, folder.Path().string());
}

} // namespace
} // namespace vx

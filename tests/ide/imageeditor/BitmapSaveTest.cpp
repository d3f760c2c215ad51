// Saving a 32-bit bitmap through the shared picture save dialog: the format chosen by the name's extension or the
// filter, the name's extension given as the format writes it, and the folder kept from the last save.
#include "ide/imageeditor/XGR32_Procedures.h"

#include "forms/Forms.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/gfx_GraphicEx.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vx {
namespace {

// Runs drive on the next modal dialog of type D once it is open.
template <class D> void WhenOpen(std::function<void(D*)> drive)
{
    // The timer lives on the heap because WhenOpen returns before the dialog exists. The save call
    // made afterwards blocks in the dialog's own event loop, and the timer fires there every 10 ms
    // until a D is the active modal widget.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // Stopped before drive runs, so that an event loop entered by drive cannot start it a
            // second time. deleteLater is needed because this code runs inside the timer's own
            // signal.
            poll->stop();
            poll->deleteLater();
            drive(dialog);
        }
    });
    poll->start(10);
}

// The dialog accepts the name typed into it.
void AcceptTyped(const std::string& name, std::string* offeredFilter = nullptr, std::string* folder = nullptr)
{
    // Captured by copy, as AcceptTyped has returned when this runs. The strings behind
    // offeredFilter and folder are still the caller's and must outlive the save call.
    WhenOpen<QFileDialog>([=](QFileDialog* qt) {
        if (offeredFilter != nullptr)
            *offeredFilter = qt->selectedNameFilter().toStdString();
        if (folder != nullptr)
            *folder = qt->directory().absolutePath().toStdString();
        auto* edit = qt->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(name));
        // QFileDialog declares accept protected, while QDialog has it public. The call is virtual,
        // so the file dialog's own handling of the typed name still runs.
        static_cast<QDialog*>(qt)->accept();
    });
}

std::string Head(const std::string& fileName, size_t length)
{
    // Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
    // string, so a comparison with a signature fails instead of throwing.
    std::ifstream in(fileName, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.substr(0, length);
}

class BitmapSaveTest : public ::testing::Test {
protected:
    BitmapSaveTest() : folder_("vx_bitmap_save")
    {
        Application()->Initialize();
        bitmap_.SetSize(3, 2);
        // Alpha 0x80 over full red, in ARGB order. Read back as TBGRA this is {0, 0, 255, 0x80},
        // the value the pixel checks below expect.
        bitmap_.Clear(0x80FF0000);
        // The dialog is shared by the tests and keeps the folder of the last save, so without this
        // a test would start where an earlier one ended.
        Bitmap32SaveDialog->SetInitialDir("");
    }
    std::string In(const std::string& name) const { return (folder_.Path() / name).string(); }

    TTempFolder folder_;
    TBitmap32 bitmap_;
};

TEST_F(BitmapSaveTest, TheDialogsFilterAndOptions)
{
    EXPECT_EQ(Bitmap32SaveDialog->Filter(),
              "Windows BitMap 32 bit (*.bmp)|*.bmp|Truevision Targa Image 32bit (*.tga)|*.tga|DirectDraw Surface "
              "32bit (*.dds)|*.dds|Portable Network Graphics 32bit (*.png)|*.png|Multiple Network Graphics 32bit "
              "(*.mng)|*.mng|JPEG Network Graphics 32bit (*.jng)|*.jng|Graphics Interchange Format (*.gif)|*.gif|"
              "Joint Photographic Experts Group Image (*.Jpeg)|*.Jpeg|");
    EXPECT_TRUE(Bitmap32SaveDialog->Options().Contains(ofOverwritePrompt));
    // Indexes count from 1 in the filter's order, which makes .Jpeg 8 and .dds 3, and case is
    // ignored. An extension not in the list returns the second argument.
    EXPECT_EQ(SaveFormatIndexOf(".JPEG", 3), 8);
    EXPECT_EQ(SaveFormatIndexOf(".jpg", 3), 3) << "only .Jpeg names JPEG";
    EXPECT_EQ(SaveFormatIndexOf(".Dds", 1), 3);
}

TEST_F(BitmapSaveTest, TheFormatComesFromTheExtensionElseTheFilter)
{
    struct TCase {
        const char* Typed;
        int32_t Filter;
        const char* Written;
        std::string Head;
    };
    // "picture.jpg" has no format of its own, so filter 1 decides and .jpg is replaced by .bmp.
    // Filter 12 lies past the eight formats and gives BMP. The TGA head needs an explicit length,
    // since a plain literal would end at its first zero byte.
    const TCase cases[] = {
        {"picture", 4, "picture.png", "\x89PNG"},
        {"picture.jpg", 1, "picture.bmp", "BM"},
        {"picture.GIF", 1, "picture.gif", "GIF89a"},
        {"a.Jpeg", 1, "a.Jpeg", "\xFF\xD8\xFF"},
        {"shot", 2, "shot.tga", std::string("\0\0\2", 3)},
        {"shot.dds", 1, "shot.dds", "DDS "},
        {"shot", 5, "shot.mng", "\x8AMNG"},
        {"shot", 6, "shot.jng", "\x8BJNG"},
        {"other", 12, "other.bmp", "BM"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        std::string offered;
        // Armed before the save, which does not return until the dialog has closed.
        AcceptTyped(c.Typed, &offered);
        SaveBitmap32WithDialog(&bitmap_, "proposed", folder_.Path().string(), c.Filter);
        ASSERT_TRUE(FileExists(In(c.Written)));
        EXPECT_EQ(Head(In(c.Written), c.Head.size()), c.Head);
        if (c.Filter == 4) {
            EXPECT_EQ(offered, "Portable Network Graphics 32bit (*.png) (*.png)");
        }
    }
    EXPECT_FALSE(FileExists(In("picture.jpg")));
    // The bitmap's alpha reaches the file.
    TImagingGraphic back;
    back.LoadFromFile(In("picture.png"));
    EXPECT_EQ(back.GetPixelBGRA(2, 1), (TBGRA{0, 0, 255, 0x80}));
}

TEST_F(BitmapSaveTest, TheDialogStartsWhereTheLastSaveWent)
{
    TTempFolder other("vx_bitmap_save_other");
    std::string first, second;
    AcceptTyped(In("one"), nullptr, &first);
    SaveBitmap32WithDialog(&bitmap_, "one", folder_.Path().string(), 1);
    EXPECT_TRUE(FileExists(In("one.bmp")));
    AcceptTyped("two", nullptr, &second);
    SaveBitmap32WithDialog(&bitmap_, "two", other.Path().string(), 1);
    // The second call passes the other folder, yet the dialog opens where "one" was saved. Both
    // sides are made canonical so that a symbolic link in the temporary path does not make them
    // differ.
    EXPECT_EQ(std::filesystem::canonical(second), std::filesystem::canonical(folder_.Path()));
    EXPECT_TRUE(FileExists(In("two.bmp")));

    // Cancelled: nothing is written.
    WhenOpen<QFileDialog>([](QFileDialog* qt) { qt->reject(); });
    SaveBitmap32WithDialog(&bitmap_, "three", "", 1);
    EXPECT_FALSE(FileExists(In("three.bmp")));
}

TEST_F(BitmapSaveTest, EachWriterFixesTheNameAndAnIndexOutsideSavesBmp)
{
    SaveBitmap32AsFormat(0, &bitmap_, In("zero.png"));
    EXPECT_EQ(Head(In("zero.bmp"), 2), "BM");
    SaveBitmap32AsJPEG(&bitmap_, In("photo"));
    EXPECT_EQ(Head(In("photo.Jpeg"), 2), "\xFF\xD8");
    // The text after the last dot is what gets replaced: "anim.x.png" becomes "anim.x.gif" and
    // keeps its ".x".
    SaveBitmap32AsGIF(&bitmap_, In("anim.x.png"));
    EXPECT_EQ(Head(In("anim.x.gif"), 3), "GIF");
    TImagingTarga targa;
    SaveBitmap32AsTGA(&bitmap_, In("t"));
    targa.LoadFromFile(In("t.tga"));
    EXPECT_EQ(targa.GetPixelBGRA(0, 0), (TBGRA{0, 0, 255, 0x80}));
}

} // namespace
} // namespace vx

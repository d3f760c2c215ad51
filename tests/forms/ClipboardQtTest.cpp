/*
 * Checks that TClipboard and Qt's application clipboard show the same content. The tests write
 * through one side and read through the other: text as UTF-8, registered formats as byte blocks
 * under a MIME type, components as such a block, and bitmaps as images. The clipboard outlives a
 * single test, so the fixture empties it before and after each one. The rule that turns a format
 * name into a MIME type needs no clipboard and is tested without the fixture.
 */
#include "forms/ActnList.h"
#include "forms/qt/ClipbrdQt.h"
#include "forms/Forms.h"

#include "rtl/graphics/Clipbrd.h"
#include "rtl/graphics/Graphics.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

class ClipboardQtTest : public ::testing::Test {
protected:
    ClipboardQtTest()
    {
        // Has to come first: QGuiApplication::clipboard() needs a running application object.
        Application()->Initialize();
        QGuiApplication::clipboard()->clear();
    }
    ~ClipboardQtTest() override { QGuiApplication::clipboard()->clear(); }
    TClipboard clipboard;
};

TEST(ClipboardMimeTypeTest, MadeFromTheNameIgnoringCase)
{
    // Letters are lowered, and a space becomes an underscore and its byte in hex: 0x20 gives _20.
    EXPECT_EQ(ClipboardMimeType("Bitmap32 Alpha Channel"), "application/x-velmarax-bitmap32_20alpha_20channel");
    EXPECT_EQ(ClipboardMimeType("BITMAP32 alpha CHANNEL"), ClipboardMimeType("Bitmap32 Alpha Channel"));
    // The underscore is escaped too (5f), while dot and hyphen stay. The é is escaped byte by byte
    // from its UTF-8 form, c3 a9.
    EXPECT_EQ(ClipboardMimeType("a_b/c.d-é"), "application/x-velmarax-a_5fb_2fc.d-_c3_a9");
    // Escaping the underscore keeps names apart: "a b" gives a_20b, but "a_20b" gives a_5f20b.
    EXPECT_NE(ClipboardMimeType("a b"), ClipboardMimeType("a_20b"));
}

TEST_F(ClipboardQtTest, TextIsQtsTextAsUtf8BothWays)
{
    // Makes sure the rest does not run against the in-memory backend.
    EXPECT_NE(&ClipboardBackend(), &MemoryClipboardBackend());
    clipboard.SetAsText("Grüße, 雪 ✓");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("Grüße, 雪 ✓"));
    EXPECT_TRUE(clipboard.HasFormat(CF_TEXT));
    EXPECT_TRUE(clipboard.HasFormat(CF_UNICODETEXT));

    // What another program put there reads the same way.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("Ωmega"));
    EXPECT_EQ(clipboard.AsText(), "Ωmega");
    clipboard.Clear();
    EXPECT_FALSE(clipboard.HasFormat(CF_TEXT));
    EXPECT_EQ(clipboard.AsText(), "");
}

TEST_F(ClipboardQtTest, ARegisteredFormatIsABlockUnderItsMimeTypeForEveryReader)
{
    const uint32_t alpha = RegisterClipboardFormat("Bitmap32 Alpha Channel");
    // Zeros at the start and in the middle catch a copy that treats the block as a terminated
    // string.
    const std::vector<uint8_t> bytes = {0, 1, 2, 255, 0, 7};
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::copy(bytes.begin(), bytes.end(), GlobalLock(block));
    GlobalUnlock(block);
    // Open and Close bracket both writes so that text and block stand side by side. Without the
    // bracket a later write replaces the earlier one, as the bitmap does to the component in the
    // last test.
    clipboard.Open();
    clipboard.SetAsText("with text");
    clipboard.SetAsHandle(alpha, block);
    clipboard.Close();

    // A second reader sees the bytes under the MIME type, and the text beside them.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QByteArray seen = data->data("application/x-velmarax-bitmap32_20alpha_20channel");
    EXPECT_EQ(std::vector<uint8_t>(seen.begin(), seen.end()), bytes);
    EXPECT_EQ(data->text(), "with text");

    // And a block another program set under that type reads back through the format's number.
    auto* other = new QMimeData;
    other->setData("application/x-velmarax-bitmap32_20alpha_20channel", QByteArray("\x05\x06", 2));
    // Qt's clipboard takes ownership of the object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(other);
    EXPECT_TRUE(clipboard.HasFormat(alpha));
    // The new data replaced the old as a whole, so the earlier text is gone as well.
    EXPECT_FALSE(clipboard.HasFormat(CF_TEXT));
    HGLOBAL got = clipboard.GetAsHandle(alpha);
    ASSERT_NE(got, 0u);
    ASSERT_EQ(GlobalSize(got), 2u);
    EXPECT_EQ(GlobalLock(got)[1], 6);
    GlobalUnlock(got);
}

TEST_F(ClipboardQtTest, ComponentAndBitmapRoundTripThroughQtsClipboard)
{
    TAction action(nullptr);
    action.SetName("ActionCopy");
    action.SetCaption("Kopie…");
    action.SetShortCut(static_cast<TShortCut>('C' | scCtrl));
    clipboard.SetComponent(&action);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(
        QString::fromStdString(ClipboardMimeType("Velmarax Component"))));
    // The pasted component is a new object, which this pointer deletes at the end of the test.
    std::unique_ptr<TComponent> pasted(clipboard.GetComponent(nullptr, nullptr));
    auto* copy = dynamic_cast<TAction*>(pasted.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), "ActionCopy");
    EXPECT_EQ(copy->Caption(), "Kopie…");
    EXPECT_EQ(copy->ShortCut(), action.ShortCut());

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(3, 2);
    // Colours here hold red in the lowest byte: 0x0000FF is red and arrives in Qt as qRgba(255, 0,
    // 0, 255), 0x00FF00 is green.
    bitmap.Canvas()->SetPixels(0, 0, 0x0000FF);
    bitmap.Canvas()->SetPixels(2, 1, 0x00FF00);
    clipboard.Assign(&bitmap);
    // Other programs see an image.
    const QImage image = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(image.pixel(2, 1), qRgba(0, 255, 0, 255));
    EXPECT_FALSE(clipboard.HasFormat(CF_COMPONENT)); // a new write replaced the component

    TBitmap back;
    back.Assign(&clipboard);
    ASSERT_EQ(back.Width(), 3);
    ASSERT_EQ(back.Height(), 2);
    EXPECT_EQ(back.Canvas()->Pixels(0, 0), 0x0000FF);
    EXPECT_EQ(back.Canvas()->Pixels(2, 1), 0x00FF00);
    // A pixel that was never set comes back black.
    EXPECT_EQ(back.Canvas()->Pixels(1, 0), 0);

    // An image another program put there pastes as a bitmap, alpha kept.
    QImage foreign(1, 1, QImage::Format_ARGB32);
    foreign.setPixel(0, 0, qRgba(10, 20, 30, 40));
    QGuiApplication::clipboard()->setImage(foreign);
    TBitmap pasted2;
    pasted2.Assign(&clipboard);
    ASSERT_EQ(pasted2.Width(), 1);
    // TBGRA lists blue first, so red 10, green 20, blue 30, alpha 40 reads as {30, 20, 10, 40}.
    EXPECT_EQ(pasted2.GetPixelBGRA(0, 0), (TBGRA{30, 20, 10, 40}));

    // A block that is no bitmap is refused.
    HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, 3);
    // The refusal is an exception, not a silent return.
    EXPECT_ANY_THROW(clipboard.SetAsHandle(CF_BITMAP, junk));
}

} // namespace
} // namespace vx

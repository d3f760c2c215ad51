// The clipboard over its in-memory backend: format registry, text, blocks, components, pictures and the
// program's clipboard object.
#include "rtl/graphics/Clipbrd.h"

#include "rtl/ClassesFiler.h"
#include "rtl/graphics/Graphics.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vx {
namespace {

// The component that the copy and paste test sends through the clipboard. It has two published
// properties to compare afterwards and a field that records the parent it was given.
class TClipNote : public TComponent {
    VX_CLASS(TClipNote, TComponent)
public:
    explicit TClipNote(TComponent* owner) : TComponent(owner) {}
    // ParentSet is not published, so a pasted copy can get a value there only through a
    // SetParentComponent call.
    static void Publish(TPublisher& p)
    {
        p.Property("Text", &TClipNote::Text);
        p.Property("Count", &TClipNote::Count).Default(0);
    }
    // Stores the parent without acting on it, so the test can compare the pointer that
    // GetComponent passed on.
    void SetParentComponent(TComponent* value) override { ParentSet = value; }
    std::string Text;
    int32_t Count = 0;
    TComponent* ParentSet = nullptr;
};

class ClipboardTest : public ::testing::Test {
protected:
    // The class has to be registered before a component stream can be turned back into a TClipNote
    // by its class name. The null backend selects the in-memory one, which outlives a single test
    // and is therefore emptied here.
    void SetUp() override
    {
        RegisterClass(TClipNote::StaticClass());
        SetClipboardBackend(nullptr);
        MemoryClipboardBackend().Clear();
    }
    void TearDown() override { MemoryClipboardBackend().Clear(); }
    TClipboard clipboard;
};

TEST(ClipboardFormats, OneNumberPerNameFromC000)
{
    const uint32_t a = RegisterClipboardFormat("Test Format Alpha");
    const uint32_t b = RegisterClipboardFormat("Test Format Beta");
    // Registered formats lie in the range 0xC000 to 0xFFFF, which keeps them apart from predefined
    // ones such as CF_TEXT.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterClipboardFormat("Test Format Alpha"), a);
    // The lookup ignores case, while the stored name keeps the spelling of the first registration,
    // as the next check shows.
    EXPECT_EQ(RegisterClipboardFormat("TEST FORMAT ALPHA"), a);
    EXPECT_EQ(ClipboardFormatName(a), "Test Format Alpha");
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
    // The unit's own formats were registered when it started.
    EXPECT_EQ(CF_COMPONENT, RegisterClipboardFormat("Velmarax Component"));
    EXPECT_EQ(CF_PICTURE, RegisterClipboardFormat("Velmarax Picture"));
    EXPECT_NE(CF_PICTURE, CF_COMPONENT);
}

TEST_F(ClipboardTest, TextRoundTripsAsUtf8AndReplacesOtherFormats)
{
    const uint32_t custom = RegisterClipboardFormat("Test Clip Custom");
    HGLOBAL block = GlobalAlloc(GHND, 3);
    std::memcpy(GlobalLock(block), "abc", 3);
    GlobalUnlock(block);
    // Ownership of the block moves to the clipboard with this call, so the test must not free it.
    // Its id no longer gives a size afterwards.
    clipboard.SetAsHandle(custom, block);
    EXPECT_TRUE(clipboard.HasFormat(custom));
    EXPECT_EQ(GlobalSize(block), 0u) << "the clipboard took the block over";

    // One text write offers two formats, CF_TEXT at index 0 and CF_UNICODETEXT at index 1, so
    // index 2 is the first one out of range.
    clipboard.SetAsText("Grüße, 世界");
    EXPECT_EQ(clipboard.AsText(), "Grüße, 世界");
    EXPECT_TRUE(clipboard.HasFormat(CF_TEXT));
    EXPECT_TRUE(clipboard.HasFormat(CF_UNICODETEXT));
    EXPECT_FALSE(clipboard.HasFormat(custom)) << "a write outside Open empties the clipboard first";
    EXPECT_EQ(clipboard.FormatCount(), 2);
    EXPECT_EQ(clipboard.Formats(0), CF_TEXT);
    EXPECT_EQ(clipboard.Formats(1), CF_UNICODETEXT);
    EXPECT_EQ(ErrorOf([&] { clipboard.Formats(2); }), "List index out of bounds (2)");

    // "Grü" takes 4 bytes in UTF-8, one each for G and r and two for ü. With the terminator it
    // fills the 5 bytes exactly, and the returned length leaves the terminator out.
    char small[5];
    EXPECT_EQ(clipboard.GetTextBuf(small, sizeof small), 4);
    EXPECT_STREQ(small, "Grü");

    // The text is 15 bytes long, 9 up to the space and 3 for each of the last two characters, so
    // the block holds 16 with its terminator.
    HGLOBAL text = clipboard.GetAsHandle(CF_TEXT);
    ASSERT_NE(text, 0u);
    EXPECT_EQ(GlobalSize(text), std::strlen("Grüße, 世界") + 1);

    clipboard.Clear();
    EXPECT_FALSE(clipboard.HasFormat(CF_TEXT));
    EXPECT_EQ(clipboard.AsText(), "");
    EXPECT_EQ(clipboard.FormatCount(), 0);
}

TEST_F(ClipboardTest, WritesInsideOneOpenStandTogether)
{
    const uint32_t custom = RegisterClipboardFormat("Test Clip Together");
    // Without the Open, the second write would empty the clipboard first and CF_TEXT would be
    // gone.
    clipboard.Open();
    clipboard.SetAsText("both");
    HGLOBAL block = GlobalAlloc(GHND, 2);
    clipboard.SetAsHandle(custom, block);
    clipboard.Close();
    EXPECT_TRUE(clipboard.HasFormat(CF_TEXT));
    EXPECT_TRUE(clipboard.HasFormat(custom));
    HGLOBAL back = clipboard.GetAsHandle(custom);
    EXPECT_EQ(GlobalSize(back), 2u);
}

TEST_F(ClipboardTest, ComponentRoundTripsWithoutAndWithOwner)
{
    TClipNote note(nullptr);
    note.SetName("Note1");
    note.Text = "hello";
    note.Count = 7;
    EXPECT_EQ(clipboard.GetComponent(nullptr, nullptr), nullptr) << "nothing on the clipboard yet";
    clipboard.SetComponent(&note);
    ASSERT_TRUE(clipboard.HasFormat(CF_COMPONENT));

    // With no owner given, the caller has to free the copy, hence the unique_ptr.
    std::unique_ptr<TComponent> copy(clipboard.GetComponent(nullptr, nullptr));
    auto* pasted = dynamic_cast<TClipNote*>(copy.get());
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->Name(), "Note1");
    EXPECT_EQ(pasted->Text, "hello");
    EXPECT_EQ(pasted->Count, 7);
    EXPECT_EQ(pasted->Owner(), nullptr);

    TComponent owner(nullptr);
    TComponent parent(nullptr);
    // This copy belongs to the owner, so it is held by a plain pointer and not deleted here.
    auto* owned = dynamic_cast<TClipNote*>(clipboard.GetComponent(&owner, &parent));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->Owner(), &owner);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owned->ParentSet, &parent);
    EXPECT_EQ(pasted->ParentSet, nullptr);

    // A stream that breaks off raises the reader's error and leaves nothing behind.
    TMemoryStream written;
    WriteComponentToStream(written, &note);
    // The block lacks the last 3 bytes of the stream, so the reader runs out of data before the
    // component is complete.
    HGLOBAL block = GlobalAlloc(GHND, static_cast<uint64_t>(written.Size() - 3));
    std::memcpy(GlobalLock(block), written.Memory(), static_cast<size_t>(written.Size() - 3));
    GlobalUnlock(block);
    clipboard.SetAsHandle(CF_COMPONENT, block);
    EXPECT_THROW(clipboard.GetComponent(&owner, nullptr), Exception);
    // The count is still 1 from the earlier paste, so the failed read left no half-built component
    // in the owner.
    EXPECT_EQ(owner.ComponentCount(), 1);
}

TEST_F(ClipboardTest, BitmapRoundTripsThroughPictureAndBitmap)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(3, 2);
    // Two opposite corners get different colours, so a copy that was flipped or mirrored would not
    // pass. Pixel (1, 0) is left alone and must come back as 0.
    bitmap.Canvas()->SetPixels(0, 0, 0x0000FF);
    bitmap.Canvas()->SetPixels(2, 1, 0x00FF00);
    clipboard.Assign(&bitmap);
    EXPECT_TRUE(clipboard.HasFormat(CF_BITMAP));

    TBitmap back;
    back.Assign(&clipboard);
    ASSERT_EQ(back.Width(), 3);
    ASSERT_EQ(back.Height(), 2);
    EXPECT_EQ(back.Canvas()->Pixels(0, 0), 0x0000FF);
    EXPECT_EQ(back.Canvas()->Pixels(2, 1), 0x00FF00);
    EXPECT_EQ(back.Canvas()->Pixels(1, 0), 0);

    TPicture picture;
    picture.Assign(&clipboard);
    ASSERT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
    EXPECT_EQ(picture.Width(), 3);

    // A picture goes the same way as its bitmap; an empty one leaves the clipboard empty.
    clipboard.Clear();
    clipboard.Assign(&picture);
    TBitmap again;
    again.Assign(&clipboard);
    EXPECT_EQ(again.Canvas()->Pixels(2, 1), 0x00FF00);
    TPicture empty;
    clipboard.Assign(&empty);
    EXPECT_FALSE(clipboard.HasFormat(CF_BITMAP));
    // The bitmap still holds the earlier picture here, so this also shows that an empty clipboard
    // clears the target.
    again.Assign(&clipboard);
    EXPECT_TRUE(again.Empty()) << "nothing to paste gives an empty bitmap";
}

TEST_F(ClipboardTest, AnInstalledBackendReceivesTheData)
{
    TMemoryClipboardBackend other;
    SetClipboardBackend(&other);
    clipboard.SetAsText("elsewhere");
    // The in-memory backend must be back before the local one goes out of scope. The last check
    // then asks that backend, which never received the text.
    SetClipboardBackend(nullptr);
    EXPECT_EQ(other.GetText(), "elsewhere");
    EXPECT_FALSE(clipboard.HasFormat(CF_TEXT));
}

TEST(ClipboardObject, SetClipboardReturnsTheObjectItReplaced)
{
    TClipboard* first = Clipboard();
    EXPECT_EQ(Clipboard(), first);
    auto* mine = new TClipboard;
    EXPECT_EQ(SetClipboard(mine), first);
    EXPECT_EQ(Clipboard(), mine);
    // Put the program's clipboard back as it was.
    EXPECT_EQ(SetClipboard(first), mine);
    // The object is deleted only after it has been replaced. Deleting it earlier would leave
    // Clipboard() returning a dangling pointer.
    delete mine;
    EXPECT_EQ(Clipboard(), first);
}

TEST(MemoryBlocks, AllocateLockAndFree)
{
    HGLOBAL block = GlobalAlloc(GHND, 4);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(GlobalSize(block), 4u);
    uint8_t* bytes = GlobalLock(block);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0) << "blocks start zero-filled";
    // GlobalUnlock returns false when the lock count falls to zero, so after one lock and one
    // unlock false is the normal result.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GlobalFree(block), 0u);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block) << "an unknown id is handed back";
}

} // namespace
} // namespace vx

/*
 * Checks the stored forms of a GUI layout: the items alone, as tagged values, and the whole file
 * of a 196 byte header, the items and the skin picture. The expected bytes are built by hand,
 * compared with what a layout writes and fed back through Load, whole, altered or cut short. A
 * TListener registered with the layout counts the notifications a load sends, and is removed again
 * before it goes out of scope. Loading from a stream appends components, while setting a file name
 * replaces them, and a load that raises must leave the layout as it was.
 */
#include "engine/objects/GLGui.h"
#include "engine/objects/SGLGuiLayout.h"
#include "engine/scene/GLMaterial.h"
#include "engine/scene/GLStage.h"
#include "engine/scene/GLTexture.h"
#include "rtl/ClassesStreams.h"
#include "rtl/graphics/Graphics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// Counts the layout's change notifications.
class TListener : public TGLBaseSceneObject {
    VX_CLASS(TListener, TGLBaseSceneObject)
public:
    explicit TListener(TComponent* owner) : TGLBaseSceneObject(owner) {}
    void NotifyChange(TObject* Sender) override
    {
        // Counts just the calls sent by a layout; others are ignored, and nothing is passed on to
        // the base class.
        if (dynamic_cast<TGLGuiLayout*>(Sender) != nullptr)
            ++count;
    }
    int count = 0;
};

// The 80-bit extended forms of the few values the fixtures use.
void PushFloat(TBytes& b, int value)
{
    // A tag byte 5, then ten bytes, lowest first: a 64-bit mantissa whose top bit is the leading
    // one, and a 16-bit exponent biased by 0x3FFF. Takes whole values from zero up.
    b.push_back(5);
    // Zero has no leading one to shift into place and is written as ten zero bytes; the code below
    // would give it the exponent bytes of 1.
    if (value == 0) {
        b.insert(b.end(), 10, 0);
        return;
    }
    int exponent = 0;
    // Finds the highest set bit. For 8 the exponent is 3, the mantissa 8 << 60, which is just the
    // top bit, and the biased exponent 0x4002, stored as 02 40.
    while ((1 << (exponent + 1)) <= value)
        ++exponent;
    const uint64_t mantissa = static_cast<uint64_t>(value) << (63 - exponent);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(mantissa >> (8 * i)));
    const int biased = 0x3FFF + exponent;
    b.push_back(static_cast<uint8_t>(biased & 0xFF));
    b.push_back(static_cast<uint8_t>(biased >> 8));
}

void PushString(TBytes& b, const std::string& s)
{
    // A tag byte 6, one length byte and the characters, so a string can have at most 255 of them:
    // "Btn" becomes 6, 3, 'B', 't', 'n'.
    b.push_back(6);
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// One component "Btn" with one element "tr": (0, 0)-(8, 8), scale (1, 1, 0), top right.
TBytes OneComponentItems(uint8_t version = 1, uint8_t align = 2)
{
    // Small numbers are a tag byte 2 and one value byte, so this reads version, then a count of
    // one component.
    TBytes b = {2, version, 2, 1};
    PushString(b, "Btn");
    b.insert(b.end(), {2, 1});
    PushString(b, "tr");
    for (int v : {0, 0, 0, 8, 8, 0, 1, 1, 0})
        PushFloat(b, v);
    // A count of alignment values, then the value itself. The count is the third byte from the
    // end, where a test below patches it.
    b.insert(b.end(), {2, 1, 2, align});
    return b;
}

TBytes Header(int32_t magic = 555551, int32_t version = 2)
{
    // A length byte and 18 characters at the start, the magic at 72, the version at 76 and three
    // unused numbers that end exactly at 196; the rest stays zero. The numbers are copied in the
    // machine's own byte order, which matches the file's on a little-endian machine.
    TBytes h(196, 0);
    const char signature[] = "Velmarax GuiLayout";
    h[0] = 18;
    std::memcpy(h.data() + 1, signature, 18);
    std::memcpy(h.data() + 72, &magic, 4);
    std::memcpy(h.data() + 76, &version, 4);
    const int32_t unused = -9999;
    for (int offset : {184, 188, 192})
        std::memcpy(h.data() + offset, &unused, 4);
    return h;
}

TBytes Bytes(TMemoryStream& s)
{
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return TBytes(p, p + s.Size());
}

void Load(TBytes bytes, TGLGuiLayout& layout, bool items)
{
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end, and a load from there would find nothing to read.
    s.SetPosition(0);
    if (items)
        layout.LoadItemsFromStream(&s);
    else
        layout.LoadFromStream(&s);
}

void WriteFile(const std::filesystem::path& path, const TBytes& bytes)
{
    // Binary, so that no byte that looks like a line end is changed on the way to disk.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives null when the skin's image is of another class, so it suits layouts that still have a
// picture image.
TGLPictureImage* Skin(TGLGuiLayout& layout)
{
    return dynamic_cast<TGLPictureImage*>(layout.Material()->Texture()->Image());
}

void PaintSkin(TGLGuiLayout& layout)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    // Wider than high, with two opposite corners marked in different colours, so swapped sides,
    // flipped rows or exchanged channels would show after loading.
    bitmap.SetSize(3, 2);
    bitmap.SetPixelBGRA(0, 0, TBGRA{10, 20, 30, 255});
    bitmap.SetPixelBGRA(2, 1, TBGRA{200, 100, 50, 255});
    Skin(layout)->Picture()->Assign(&bitmap);
}

TEST(GuiLayoutFile, ItemsAreWrittenAsTaggedValuesAndReadBackAppended)
{
    TXGLGuiLayout layout(nullptr);
    TGLGuiComponent* c = layout.GuiComponents()->Add();
    c->SetName("Btn");
    TGLGuiElement* e = c->Elements()->AddNew();
    e->SetName("tr");
    e->BottomRight()->SetPoint2D(8, 8);
    e->SetAlign(GLAlTopRight);
    TMemoryStream written;
    layout.SaveItemsToStream(&written);
    // Only the names, the bottom right corner and the alignment were set, so the match also fixes
    // a new element's defaults: top left (0, 0) and scale (1, 1, 0).
    EXPECT_EQ(Bytes(written), OneComponentItems());

    TXGLGuiLayout read(nullptr);
    TListener listener(nullptr);
    read.AddGuiComponent(&listener);
    Load(OneComponentItems(), read, true);
    Load(OneComponentItems(1, 9), read, true);
    // One notification for each load, not one for each component or element.
    EXPECT_EQ(listener.count, 2);
    ASSERT_EQ(read.GuiComponents()->Count(), 2);
    const TGLGuiElement* first = read.GuiComponents()->Items(0)->Elements()->Items(0);
    EXPECT_EQ(read.GuiComponents()->Items(0)->Name(), "Btn");
    EXPECT_EQ(first->Name(), "tr");
    EXPECT_EQ(first->BottomRight()->AsVector(), (TVector{8, 8, 0, 0}));
    EXPECT_EQ(first->Scale()->AsVector(), (TVector{1, 1, 0, 0}));
    EXPECT_EQ(first->Align(), GLAlTopRight);
    EXPECT_EQ(read.GuiComponents()->Items(1)->Elements()->Items(0)->Align(), GLAlBorder);

    // Another version is passed over without a word.
    Load(OneComponentItems(2), read, true);
    EXPECT_EQ(read.GuiComponents()->Count(), 2);
    EXPECT_EQ(listener.count, 2);

    // The last of several alignment values wins.
    TBytes twoAligns = OneComponentItems();
    // Turns the count of alignments from 1 into 2, and the next line appends the second value. The
    // list is then 2, top right, followed by 4, centre.
    twoAligns[twoAligns.size() - 3] = 2;
    twoAligns.insert(twoAligns.end(), {2, 4});
    Load(twoAligns, read, true);
    EXPECT_EQ(read.GuiComponents()->Items(2)->Elements()->Items(0)->Align(), GLAlCenter);
    read.RemoveGuiComponent(&listener);
}

TEST(GuiLayoutFile, DamagedItemsRaiseAndLeaveTheLayoutAsItWas)
{
    TBytes truncated = OneComponentItems();
    // Cuts the four alignment bytes and 8 of the 11 bytes of the last float, so reading fails
    // inside a value after most of the component has been read.
    truncated.resize(truncated.size() - 12);
    // Tag 4 leads a four byte number, here 0x7FFFFFFF components with no data behind it. The load
    // has to raise rather than make room for them.
    TBytes hugeComponents = {2, 1, 4, 0xFF, 0xFF, 0xFF, 0x7F};
    TBytes hugeElements = OneComponentItems();
    // Keeps the 4 bytes of version and count and the 5 of "Btn", so the next number is read as the
    // element count: 0x40000000.
    hugeElements.resize(9);
    hugeElements.insert(hugeElements.end(), {4, 0, 0, 0, 0x40});
    // The value byte is signed, so 0xFF is a count of -1.
    TBytes negative = {2, 1, 2, 0xFF};
    const struct {
        const char* what;
        TBytes bytes;
    } cases[] = {{"truncated", truncated},
                 {"huge component count", hugeComponents},
                 {"huge element count", hugeElements},
                 {"negative count", negative},
                 {"alignment beyond the places", OneComponentItems(1, 10)}};
    for (const auto& t : cases) {
        TXGLGuiLayout layout(nullptr);
        layout.GuiComponents()->Add()->SetName("kept");
        TListener listener(nullptr);
        layout.AddGuiComponent(&listener);
        EXPECT_THROW(Load(t.bytes, layout, true), Exception) << t.what;
        ASSERT_EQ(layout.GuiComponents()->Count(), 1) << t.what;
        EXPECT_EQ(layout.GuiComponents()->Items(0)->Name(), "kept");
        // No notification either: the controls are not told of a load that changed nothing.
        EXPECT_EQ(listener.count, 0) << t.what;
        layout.RemoveGuiComponent(&listener);
    }
}

TEST(GuiLayoutFile, LayoutFileHoldsHeaderItemsAndSkinPicture)
{
    TXGLGuiLayout layout(nullptr);
    Load(OneComponentItems(), layout, true);
    PaintSkin(layout);
    TMemoryStream written;
    layout.SaveToStream(&written);
    const TBytes bytes = Bytes(written);
    const TBytes header = Header(), items = OneComponentItems();
    // The slices below need at least this many bytes; stopping here keeps their iterators within
    // the vector.
    ASSERT_GT(bytes.size(), header.size() + items.size());
    EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 196), header);
    EXPECT_EQ(TBytes(bytes.begin() + 196, bytes.begin() + 196 + static_cast<long>(items.size())), items);
    EXPECT_EQ(bytes[196 + items.size()], 2) << "the picture block starts with its tagged version";
    EXPECT_EQ(bytes[196 + items.size() + 1], 100);

    TXGLGuiLayout read(nullptr);
    // Switched off beforehand so that the check below proves the load switches the texture on.
    read.Material()->Texture()->SetDisabled(true);
    TListener listener(nullptr);
    read.AddGuiComponent(&listener);
    Load(bytes, read, false);
    Load(bytes, read, false);
    EXPECT_EQ(read.GuiComponents()->Count(), 2) << "loads append";
    // The skin material's own changes are heard as well.
    EXPECT_GE(listener.count, 2);
    EXPECT_FALSE(read.Material()->Texture()->Disabled());
    TBitmap* picture = Skin(read)->Picture()->Bitmap();
    ASSERT_EQ(picture->Width(), 3);
    ASSERT_EQ(picture->Height(), 2);
    // TBGRA lists blue, green, red, alpha, so the first marked pixel {10, 20, 30, 255} has red 30
    // and the other one blue 200.
    EXPECT_EQ(picture->GetPixelBGRA(0, 0).R, 30);
    EXPECT_EQ(picture->GetPixelBGRA(2, 1).B, 200);

    // Another magic reads nothing more, but the controls still hear of it.
    TBytes foreign = bytes;
    const int32_t otherMagic = 555159;
    // Overwrites just the magic at offset 72, so the items and picture behind it are still good
    // and the unchanged count comes from the header check alone.
    std::memcpy(foreign.data() + 72, &otherMagic, 4);
    const int before = listener.count;
    Load(foreign, read, false);
    EXPECT_EQ(read.GuiComponents()->Count(), 2);
    EXPECT_EQ(listener.count, before + 1);
    read.RemoveGuiComponent(&listener);
}

TEST(GuiLayoutFile, VersionOneFilesHoldAPlainBitmap)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(2, 2);
    bitmap.SetPixelBGRA(1, 0, TBGRA{1, 2, 3, 255});
    TMemoryStream bmp;
    bitmap.SaveToStream(bmp);
    // In this version the bitmap's own bytes follow the items directly, without the tagged version
    // number that starts the picture block of version two.
    TBytes file = Header(555551, 1);
    const TBytes items = OneComponentItems();
    file.insert(file.end(), items.begin(), items.end());
    const TBytes picture = Bytes(bmp);
    file.insert(file.end(), picture.begin(), picture.end());
    TXGLGuiLayout layout(nullptr);
    Load(file, layout, false);
    EXPECT_EQ(layout.GuiComponents()->Count(), 1);
    TBitmap* read = Skin(layout)->Picture()->Bitmap();
    ASSERT_EQ(read->Width(), 2);
    EXPECT_EQ(read->GetPixelBGRA(1, 0).G, 2);
}

TEST(GuiLayoutFile, ASkinThatIsNoPictureCannotBeSaved)
{
    TXGLGuiLayout layout(nullptr);
    layout.Material()->Texture()->SetImageClassName("TGLBlankImage");
    TMemoryStream stream;
    EXPECT_THROW(layout.SaveToStream(&stream), EInvalidCast);
    // The cast fails before the first byte is written, so no half-finished header is left in the
    // stream.
    EXPECT_EQ(stream.Size(), 0);
}

TEST(GuiLayoutFile, FileNameLoadsAWholeFileInPlaceAndKeepsTheComponentsOtherwise)
{
    TTempFolder folder("GuiLayoutFile");
    TXGLGuiLayout source(nullptr);
    Load(OneComponentItems(), source, true);
    PaintSkin(source);
    const std::string good = (folder.Path() / "skin.GUIx").string();
    source.SaveToFile(good);
    TMemoryStream saved;
    source.SaveToStream(&saved);
    TBytes damaged = Bytes(saved);
    // The cut is at the end of the file, where the picture lies. Header and items still read well,
    // so the error comes late, and the old components must survive even then.
    damaged.resize(damaged.size() - 20);
    const auto damagedPath = folder.Path() / "damaged.GUIx";
    WriteFile(damagedPath, damaged);

    TXGLGuiLayout layout(nullptr);
    layout.GuiComponents()->Add()->SetName("old");
    layout.GuiComponents()->Add()->SetName("older");
    EXPECT_THROW(layout.SetFileName(damagedPath.string()), Exception);
    ASSERT_EQ(layout.GuiComponents()->Count(), 2);
    EXPECT_EQ(layout.GuiComponents()->Items(0)->Name(), "old");

    layout.SetFileName(good);
    // Two old components and one in the file give one, not three as an appending load would.
    ASSERT_EQ(layout.GuiComponents()->Count(), 1) << "the file's components replace the old ones";
    EXPECT_EQ(layout.GuiComponents()->Items(0)->Name(), "Btn");
    EXPECT_EQ(Skin(layout)->Picture()->Bitmap()->Width(), 3);
    layout.SetFileName((folder.Path() / "missing.GUIx").string());
    // A name with no file behind it raises nothing and leaves the components alone.
    EXPECT_EQ(layout.GuiComponents()->Count(), 1);

    const std::string itemsPath = (folder.Path() / "skin.layout").string();
    source.SaveItemsToFile(itemsPath);
    layout.LoadItemsFromFile(itemsPath);
    // Loading items from a file appends, as from a stream: one from the skin file and one from
    // here.
    EXPECT_EQ(layout.GuiComponents()->Count(), 2);
}

} // namespace
} // namespace vx

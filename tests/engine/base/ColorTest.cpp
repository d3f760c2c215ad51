/*
 * Tests colours that report changes to an owner, their text, HSVA, byte and Windows forms, their
 * place in component streams, and the table that maps names to colours. The helper components
 * count notifications, and the recording services collect messages that would otherwise be shown.
 * The named table, the platform services, the default-colour flag and the locale are shared by the
 * whole process, so a test that changes one puts it back; the count of 153 relies on that.
 */
#include "engine/base/GLColor.h"

#include "engine/base/GLServices.h"
#include "rtl/ClassesFiler.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <vector>

namespace vx {
namespace {

class TCountingComponent : public TGLUpdateAbleComponent {
    VX_CLASS(TCountingComponent, TGLUpdateAbleComponent)
public:
    explicit TCountingComponent(TComponent* AOwner) : TGLUpdateAbleComponent(AOwner) {}
    void NotifyChange(TObject*) override { ++notifications; }
    int notifications = 0;
};

// A component streaming one colour as its published "Diffuse".
class TPainted : public TCountingComponent {
    VX_CLASS(TPainted, TCountingComponent)
public:
    explicit TPainted(TComponent* AOwner) : TCountingComponent(AOwner) {}
    static void Publish(TPublisher& p) { p.Property("Diffuse", &TPainted::GetDiffuse, &TPainted::SetDiffuse); }
    TGLColor* GetDiffuse() const { return diffuse.get(); }
    void SetDiffuse(TGLColor* value) { diffuse->Assign(value); }
    // The colour gets this as owner during construction, which works because the base class with
    // its counter is already built.
    std::unique_ptr<TGLColor> diffuse = std::make_unique<TGLColor>(this);
};

// Services that record the messages shown.
class TRecordingServices : public TGLPlatformServices {
public:
    // Construction installs the object, and destruction leaves no services at all rather than the
    // earlier ones, so instances must not be nested.
    TRecordingServices() { SetGLPlatformServices(this); }
    ~TRecordingServices() override { SetGLPlatformServices(nullptr); }
    void ShowInfoMessage(const std::string& text) override { messages.push_back(text); }
    int32_t ShowOKMessageBox(const std::string& text, const std::string&) override
    {
        messages.push_back(text);
        return 1;
    }
    std::vector<std::string> messages;
};

const TColorVector Sample{1, 0.5f, 0.25f, 0.8f};

void ExpectColorNear(const TColorVector& actual, const TColorVector& expected, float tolerance = 1e-6f)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(ColorTest, NotificationRules)
{
    TCountingComponent owner(nullptr);
    TGLColor color(&owner, Sample);
    EXPECT_EQ(owner.notifications, 0);
    color.SetRed(1);
    EXPECT_EQ(owner.notifications, 0) << "an unchanged component is silent";
    color.SetRed(0.5f);
    EXPECT_EQ(owner.notifications, 2) << "an update-able owner hears each change twice";
    TGLColor same(nullptr, color.Color());
    color.Assign(&same);
    EXPECT_EQ(owner.notifications, 4) << "Assign notifies even without change";
    color.SetDirectColor(Sample);
    EXPECT_EQ(owner.notifications, 4);
    // Six more notifications are two for each of red, green and blue; alpha keeps the sample's
    // value.
    color.RandomColor();
    EXPECT_EQ(owner.notifications, 10);
    EXPECT_EQ(color.Alpha(), Sample[3]);
    for (float component : {color.Red(), color.Green(), color.Blue()}) {
        EXPECT_GE(component, 0);
        EXPECT_LT(component, 1);
    }

    int events = 0;
    struct TSink : TObject {
        int* count;
        void Changed(TObject*) { ++*count; }
    } sink;
    sink.count = &events;
    TGLColor orphan(nullptr);
    orphan.OnNotifyChange = MakeMethod<&TSink::Changed>(&sink);
    orphan.SetRed(1);
    EXPECT_EQ(events, 0) << "no owner, no event";

    // A plain TPersistent is not update-able, so the event is the one thing that can count the
    // change.
    TPersistent plainOwner;
    TGLColor owned(&plainOwner, Sample, MakeMethod<&TSink::Changed>(&sink));
    owned.Assign(&same);
    EXPECT_EQ(events, 1) << "one change, one event";
}

TEST(ColorTest, AsStringIsAlphaBlueGreenRedAndLocaleFree)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The text behind setlocale's pointer may be overwritten by the next call, so the name is
    // copied first.
    std::string saved = previous != nullptr ? previous : "C";
    std::locale savedGlobal;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.utf8"), nullptr) << "the comma-decimal locale is not installed";
    // Both the C and the C++ locale get a decimal comma, since number formatting may go through
    // either.
    std::locale::global(std::locale("de_DE.utf8"));

    TGLColor color(nullptr, Sample);
    EXPECT_EQ(color.AsString(), "0.800;0.250;0.500;1.000");
    color.SetAsString("1;0;0.5;0.25");
    EXPECT_EQ(color.Color(), (TColorVector{0.25f, 0.5f, 0, 1}));
    // A lone number ends up in red, the last field in the order alpha, blue, green, red. The
    // others become 0, alpha too.
    color.SetAsString("0.5");
    EXPECT_EQ(color.Color(), (TColorVector{0.5f, 0, 0, 0}));
    // The bad third field leaves the colour as it was, so nothing may be stored until the whole
    // text has been parsed.
    EXPECT_THROW(color.SetAsString("1;2;x;4"), EConvertError);
    EXPECT_EQ(color.Color(), (TColorVector{0.5f, 0, 0, 0}));
    EXPECT_EQ(ColorManager()->GetColorName(TColorVector{0.1234f, 0, 0, 1}), "<0.123 0.000 0.000 1.000>");

    // The order matters: installing a named global C++ locale also sets the C locale, so the saved
    // C name has to come last.
    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ColorTest, HsvaBothWays)
{
    TGLColor color(nullptr, TColorVector{1, 0, 0, 0.5f});
    EXPECT_EQ(color.HSVA(), (TVector{0, 1, 1, 0.5f}));
    // Passing three components sets alpha to 1; it was 0.5 before.
    color.SetColor(0, 0, 1);
    EXPECT_EQ(color.HSVA(), (TVector{240, 1, 1, 1}));
    // Grey has no hue, and 0 is reported for it.
    color.SetColor(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(color.HSVA(), (TVector{0, 0, 0.5f, 1}));

    color.SetHSVA(TVector{300, 1, 1, 1});
    EXPECT_EQ(color.Color(), (TColorVector{1, 0, 1, 1}));
    color.SetHSVA(TVector{0, 0, 0.25f, 0.5f});
    EXPECT_EQ(color.Color(), (TColorVector{0.25f, 0.25f, 0.25f, 0.5f}));
    color.SetHSVA(TVector{-90, 1, 1, 1});
    EXPECT_EQ(color.Color(), (TColorVector{0.25f, 0.25f, 0.25f, 1})) << "a negative hue keeps red, green, blue";
    // 90 degrees lies halfway through the second 60-degree sector: green is full and red has
    // fallen to 1 - 0.5 = 0.5.
    color.SetHSVA(TVector{90, 1, 1, 1});
    ExpectColorNear(color.Color(), TColorVector{0.5f, 1, 0, 1});
}

TEST(ColorTest, ColorPropertyInAComponentStream)
{
    TPainted source(nullptr);
    source.diffuse->SetColor(Sample);
    TMemoryStream stream;
    WriteComponentToStream(stream, &source);
    std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    // The lengths are given because the literals hold zero bytes: 13 characters, a tag and a
    // four-byte size of 16 make 18. Four little-endian floats follow.
    const std::string expected = std::string("Diffuse.Color\x0A\x10\0\0\0", 18) +
                                 std::string("\x00\x00\x80\x3F\x00\x00\x00\x3F\x00\x00\x80\x3E\xCD\xCC\x4C\x3F", 16);
    EXPECT_NE(bytes.find(expected), std::string::npos);

    TPainted target(nullptr);
    stream.SetPosition(0);
    ReadComponentFromStream(stream, &target);
    EXPECT_EQ(target.diffuse->Color(), Sample);
    EXPECT_EQ(target.notifications, 0);

    // The flag is on only while the colour is constructed. That is when the default is taken, and
    // an unchanged colour is then left out even though the flag is off again by the time of
    // writing.
    vUseDefaultColorSets = true;
    TPainted defaulted(nullptr);
    vUseDefaultColorSets = false;
    TMemoryStream plain;
    WriteComponentToStream(plain, &defaulted);
    std::string plainBytes(reinterpret_cast<const char*>(plain.Memory()), static_cast<size_t>(plain.Size()));
    EXPECT_EQ(plainBytes.find("Diffuse.Color"), std::string::npos);
    EXPECT_EQ(defaulted.diffuse->DefaultColor(), clrBlack);
}

TEST(ColorTest, Conversions)
{
    // With two bytes, blue falls back to 0 and alpha to 1; 128 / 255 = 0.501961.
    const uint8_t twoBytes[] = {255, 128};
    ExpectColorNear(ConvertRGBColor(twoBytes), TColorVector{1, 0.501961f, 0, 1});
    const uint8_t fourBytes[] = {0, 51, 102, 255};
    EXPECT_EQ(ColorRGBAToGLColor(fourBytes), (TColorVector{0, 0.2f, 0.4f, 1}));

    EXPECT_EQ(ConvertWinColor(clRed, 0.5f), (TColorVector{1, 0, 0, 0.5f}));
    ExpectColorNear(ConvertWinColor(clBtnFace), TColorVector{240 / 255.0f, 240 / 255.0f, 240 / 255.0f, 1});
    EXPECT_EQ(clrBtnFace, ConvertWinColor(clBtnFace)) << "system colours are read at start-up";

    // Windows colours hold red in the low byte: 1, 0.5, 0 gives FF, 80, 00 from low to high.
    EXPECT_EQ(ConvertColorVector(TColorVector{1, 0.5f, 0, 1}), 0x0080FF) << "0.5 * 255 = 127.5 rounds to even";
    EXPECT_EQ(ConvertColorVector(TColorVector{1, 1, 1, 1}, 0.5f), 0x808080);
    EXPECT_EQ(GLColorToColor32(TColorVector{1, 0, 0.2f, 0.5f}), 0x80FF0033u);
    // Not a full round trip: 0.5 was rounded to 128, so alpha returns as 128 / 255, about 0.502.
    EXPECT_EQ(Color32ToGLColor(0x80FF0033u), (TColorVector{1, 0, 0.2f, 128 / 255.0f}));
    EXPECT_EQ(GetRValue(0x123456), 0x56);
    EXPECT_EQ(GetGValue(0x123456), 0x34);
    EXPECT_EQ(GetBValue(0x123456), 0x12);

    TGLColor color(nullptr);
    color.SetAsWinColor(clBlue);
    EXPECT_EQ(color.Color(), clrBlue);
    EXPECT_EQ(color.AsWinColor(), clBlue);
}

TEST(ColorManagerTest, DefaultTableInOrder)
{
    TGLColorManager* manager = ColorManager();
    ASSERT_EQ(manager->Count(), 153);
    struct Expected {
        int index;
        const char* name;
        TColorVector color;
    } table[] = {
        {0, "clrTransparent", {0, 0, 0, 0}},
        {1, "clrBlack", {0, 0, 0, 1}},
        {2, "clrGray05", {0.05f, 0.05f, 0.05f, 1}},
        {20, "clrGray95", {0.95f, 0.95f, 0.95f, 1}},
        {21, "clrWhite", {1, 1, 1, 1}},
        {22, "clrDimGray", {0.329412f, 0.329412f, 0.329412f, 1}},
        {27, "clrBlueViolet", {0.62352f, 0.372549f, 0.623529f, 1}},
        {117, "clrYellowGreen", {0.6f, 0.8f, 0.196078f, 1}},
        {118, "clrGreen", {0, 0.5f, 0, 1}},
        {119, "clrOlive", {0.5f, 0.5f, 1, 1}},
        {120, "clrPurple", {1, 0, 1, 1}},
        {127, "clrAqua", {0, 1, 1, 1}},
        {128, "clrScrollBar", ConvertWinColor(clScrollBar)},
        {143, "clrBtnFace", ConvertWinColor(clBtnFace)},
        {152, "clrInfoBk", ConvertWinColor(clInfoBk)},
    };
    for (const auto& e : table) {
        EXPECT_EQ(manager->Entry(e.index).Name, e.name) << e.index;
        EXPECT_EQ(manager->Entry(e.index).Color, e.color) << e.name;
    }
    std::vector<std::string> names;
    manager->EnumColors([&](const std::string& name) { names.push_back(name); });
    TStringList list;
    manager->EnumColors(&list);
    ASSERT_EQ(names.size(), 153u);
    ASSERT_EQ(list.Count(), 153);
    EXPECT_EQ(names[100], manager->Entry(100).Name);
    EXPECT_EQ(list[152], "clrInfoBk");
}

TEST(ColorManagerTest, GetColorFromText)
{
    TGLColorManager* manager = ColorManager();
    // Brackets and outer spaces are dropped, case is ignored, and unknown or empty text gives
    // opaque black. In number lists a missing green or blue is 0 but a missing alpha is 1, so "1
    // 1" gives {1, 1, 0, 1}.
    struct Case {
        const char* text;
        TColorVector color;
    } cases[] = {
        {"[clrRed]", {1, 0, 0, 1}},  {"clrred", {1, 0, 0, 1}}, {"  (clrOlive) ", {0.5f, 0.5f, 1, 1}},
        {"clrNoSuch", {0, 0, 0, 1}}, {"", {0, 0, 0, 1}},       {"<1 0.5 0.25 0.8>", {1, 0.5f, 0.25f, 0.8f}},
        {"1 1", {1, 1, 0, 1}},       {"0.5", {0.5f, 0, 0, 1}}, {"<1    0.5 0.25>", {1, 0.5f, 0.25f, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager->GetColor(c.text), c.color) << c.text;

    EXPECT_EQ(manager->GetColorName(TColorVector{1, 0, 1, 1}), "clrPurple");
    const TColorVector unnamed{0.1f, 0.2f, 0.3f, 0.4f};
    std::string text = manager->GetColorName(unnamed);
    EXPECT_EQ(text, "<0.100 0.200 0.300 0.400>");
    // Comes back because these values need no more than the three decimals written; finer ones
    // would be rounded.
    ExpectColorNear(manager->GetColor(text), unnamed);
}

TEST(ColorManagerTest, BadNumberShowsTheMessageOnceAndAbortsSilently)
{
    TRecordingServices services;
    EXPECT_THROW(ColorManager()->GetColor("<1 zwei 3>"), EAbort);
    EXPECT_EQ(services.messages, std::vector<std::string>{"Wrong vector format. Use: '<red green blue alpha>'!"});
}

TEST(ColorManagerTest, AddFindRemove)
{
    // A separate manager that starts empty, so the shared table is untouched.
    TGLColorManager manager;
    const std::string longName = "clrAVeryLongColourNameThatGoesOnAndOn";
    manager.AddColor(longName, TColorVector{0.1f, 0.1f, 0.1f, 1});
    manager.AddColor("clrMine", TColorVector{0.2f, 0.2f, 0.2f, 1});
    // A duplicate name is added and does not replace the first. Searching finds the first, and
    // removing takes out that one alone, which uncovers 0.3.
    manager.AddColor("clrMine", TColorVector{0.3f, 0.3f, 0.3f, 1});
    // The 37-character name is cut to 31.
    EXPECT_EQ(manager.Entry(0).Name, longName.substr(0, 31));
    EXPECT_EQ(manager.FindColor("CLRMINE"), (TColorVector{0.2f, 0.2f, 0.2f, 1}));
    manager.RemoveColor("clrmine");
    EXPECT_EQ(manager.FindColor("clrMine"), (TColorVector{0.3f, 0.3f, 0.3f, 1}));
    manager.RemoveColor("clrNone");
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.FindColor("clrGone"), clrBlack);

    // These functions work on the shared table, so the entry has to go again to bring the count
    // back to 153.
    RegisterColor("clrTestOnly", TColorVector{0.7f, 0.7f, 0.7f, 1});
    EXPECT_EQ(ColorManager()->GetColor("clrTestOnly"), (TColorVector{0.7f, 0.7f, 0.7f, 1}));
    UnRegisterColor("clrTestOnly");
    EXPECT_EQ(ColorManager()->Count(), 153);
}

} // namespace
} // namespace vx

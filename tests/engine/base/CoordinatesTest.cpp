/*
 * Tests coordinates that hold four floats and a style, and that tell their owner about changes.
 * Two helper owners tell the routes apart: one counts plain notifications, the other also records
 * coordinate changes. The style decides W, which setters are allowed and what the text form holds,
 * while component streams and the filer form carry the four floats as raw bytes. The default-set
 * flag and the locale are process-wide, so the tests that change them restore them.
 */
#include "engine/base/GLCoordinates.h"

#include "engine/base/PersistentClasses.h"
#include "rtl/ClassesFiler.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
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

class TObservingComponent : public TGLCoordinatesUpdateAbleComponent {
    VX_CLASS(TObservingComponent, TGLCoordinatesUpdateAbleComponent)
public:
    explicit TObservingComponent(TComponent* AOwner) : TGLCoordinatesUpdateAbleComponent(AOwner) {}
    void NotifyChange(TObject*) override { ++notifications; }
    void CoordinateChanged(TGLCustomCoordinates* Sender) override { changed.push_back(Sender); }
    int notifications = 0;
    std::vector<TGLCustomCoordinates*> changed;
};

// A component streaming one set of coordinates as its published "Position".
class TPositioned : public TCountingComponent {
    VX_CLASS(TPositioned, TCountingComponent)
public:
    explicit TPositioned(TComponent* AOwner) : TCountingComponent(AOwner) {}
    static void Publish(TPublisher& p) { p.Property("Position", &TPositioned::GetPosition, &TPositioned::SetPosition); }
    TGLCoordinates3* GetPosition() const { return position.get(); }
    void SetPosition(TGLCoordinates3* value) { position->Assign(value); }
    // W starts at 1 to fit the point style. The component holds the coordinates and is also the
    // owner they notify.
    std::unique_ptr<TGLCoordinates3> position = std::make_unique<TGLCoordinates3>(this, TVector{0, 0, 0, 1}, csPoint);
};

const TVector Sample{1, 2.5f, -3, 1};
// The four floats of Sample in little-endian order: 2.5 is 40200000 hexadecimal, so 00 00 20 40.
const std::vector<uint8_t> SampleBytes = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0x40,
                                          0x00, 0x00, 0x40, 0xC0, 0x00, 0x00, 0x80, 0x3F};

std::vector<uint8_t> BytesOf(TMemoryStream& stream)
{
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// The bytes of the "Position.Coordinates" property (tag, size, data), empty when the stream has none.
std::vector<uint8_t> CoordinatesProperty(const std::vector<uint8_t>& stream)
{
    const std::string name = "Position.Coordinates";
    std::string text(stream.begin(), stream.end());
    size_t at = text.find(name);
    if (at == std::string::npos)
        return {};
    auto from = stream.begin() + static_cast<std::ptrdiff_t>(at + name.size());
    // 21 is the tag, the four size bytes and four floats: 1 + 4 + 16.
    return std::vector<uint8_t>(from, std::min(stream.end(), from + 21));
}

// Returns a marker when nothing is raised, so one comparison covers both outcomes. Exceptions of
// other kinds pass through and fail the test.
std::string AssertionMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EAssertionFailed& e) {
        return e.Message();
    }
    return "<no assertion>";
}

// Clears the flag when the scope ends, even if a failed assertion or an exception leaves the test
// early; otherwise later tests would run with it on.
struct DefaultSetsOn {
    DefaultSetsOn() { vUseDefaultCoordinateSets = true; }
    ~DefaultSetsOn() { vUseDefaultCoordinateSets = false; }
};

TEST(CoordinatesTest, ObservingOwnerHearsOnlyCoordinateChangedEvenWhileUpdating)
{
    TObservingComponent owner(nullptr);
    TGLCoordinates3 coords(&owner, Sample, csPoint);
    // The update is not ended before the checks, so both entries must have come at once and not
    // been held back.
    coords.BeginUpdate();
    coords.SetX(4);
    coords.Translate(TAffineVector{1, 1, 1});
    EXPECT_EQ(owner.changed, (std::vector<TGLCustomCoordinates*>{&coords, &coords}));
    EXPECT_EQ(owner.notifications, 0);
}

TEST(CoordinatesTest, WritersNotifyEvenWithoutChangeAssignNever)
{
    TCountingComponent owner(nullptr);
    TGLCoordinates3 coords(&owner, Sample, csPoint);
    // Writes the value it already has: the setter notifies without regard to whether anything
    // changed.
    coords.SetX(coords.X());
    EXPECT_EQ(owner.notifications, 1);

    TGLCoordinates3 other(nullptr, TVector{7, 8, 9, 1}, csPoint);
    coords.Assign(&other);
    EXPECT_EQ(owner.notifications, 1);
    EXPECT_TRUE(coords.Equals(TVector{7, 8, 9, 1}));
    coords.SetDirectX(3);
    coords.SetDirectW(4);
    EXPECT_EQ(coords.DirectX(), 3);
    EXPECT_EQ(coords.DirectW(), 4);
    coords.SetDirectVector(Sample);
    EXPECT_EQ(owner.notifications, 1);
}

TEST(CoordinatesTest, StyleAssertionsKeepTheValue)
{
    TGLCoordinates3 point(nullptr, Sample, csPoint);
    TGLCoordinates3 vector(nullptr, TVector{0, 1, 0, 0}, csVector);
    const std::string prefix = "If you are getting assertions here, consider using ";
    struct Case {
        std::function<void()> action;
        TGLCustomCoordinates* target;
        std::string message;
    } cases[] = {
        {[&] { point.SetVector(1, 2); }, &point, prefix + "the SetPoint procedure"},
        {[&] { vector.SetPoint(1, 2, 3); }, &vector, prefix + "the SetVector procedure"},
        {[&] { point.SetPoint2D(1, 2); }, &point, prefix + "one of the SetVector or SetPoint procedures"},
    };
    for (auto& c : cases) {
        // A copy taken before the action, so a value changed ahead of the assertion would show.
        TVector before = c.target->AsVector();
        std::string message = AssertionMessage(c.action);
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
        EXPECT_TRUE(c.target->Equals(before));
    }
}

TEST(CoordinatesTest, SettersFixWByStyle)
{
    TGLCoordinates3 point(nullptr, Sample, csPoint);
    // The 9 given for W is replaced by 1, as the point style fixes it.
    point.SetAsVector(TVector{1, 2, 3, 9});
    EXPECT_TRUE(point.Equals(TVector{1, 2, 3, 1}));
    point.SetPoint(TVector{4, 5, 6, 0});
    EXPECT_TRUE(point.Equals(TVector{4, 5, 6, 1}));

    TGLCoordinates2 flat(nullptr, TVector{}, csPoint2D);
    // In two dimensions both Z and W are cleared, whatever was passed.
    flat.SetAsVector(TVector{1, 2, 3, 4});
    EXPECT_TRUE(flat.Equals(TVector{1, 2, 0, 0}));

    TGLCoordinates4 dir(nullptr, TVector{}, csVector);
    dir.SetVector(1, 2);
    EXPECT_TRUE(dir.Equals(TVector{1, 2, 0, 0}));
    dir.SetAsAffineVector(TAffineVector{3, 4, 5});
    EXPECT_TRUE(dir.Equals(TVector{3, 4, 5, 0}));

    TGLCoordinates4 free(nullptr, TVector{}, csUnknown);
    EXPECT_NE(AssertionMessage([&] { free.SetAsVector(Sample); }), "<no assertion>");
    EXPECT_TRUE(free.Equals(Sample)) << "the copy happens before the assertion";
    // Here the value survives, unlike above: Sample stays and the nines are not stored.
    EXPECT_NE(AssertionMessage([&] { free.SetAsAffineVector(TAffineVector{9, 9, 9}); }), "<no assertion>");
    EXPECT_TRUE(free.Equals(Sample));
}

TEST(CoordinatesTest, VectorOperations)
{
    TGLCoordinates3 c(nullptr, TVector{0, 0, 0, 1}, csPoint);
    c.Invert();
    // Negative zeros are needed because Equals tells 0 from -0. W is negated as well.
    EXPECT_TRUE(c.Equals(TVector{-0.0f, -0.0f, -0.0f, -1}));
    c.SetAsVector(TVector{3, 0, 4, 1});
    EXPECT_FLOAT_EQ(c.VectorLength(), 5);
    // The norm is the squared length, 9 + 16, and W's 1 is not counted.
    EXPECT_FLOAT_EQ(c.VectorNorm(), 25);
    EXPECT_FLOAT_EQ(c.MaxXYZ(), 4);
    // Sets W to 0 even for a point; SetToZero below brings back the 1 of the style.
    c.Normalize();
    EXPECT_FLOAT_EQ(c.X(), 0.6f);
    EXPECT_EQ(c.W(), 0);
    c.SetToZero();
    EXPECT_TRUE(c.Equals(TVector{0, 0, 0, 1}));

    TGLCoordinates4 z(nullptr, TVector{0, 0, 0, 0}, csVector);
    EXPECT_FALSE(z.Equals(TVector{-0.0f, 0, 0, 0}));
    // Works on all four components, so W becomes 2, while Scale leaves W alone and it stays 2.
    z.AddScaledVector(2, TVector{1, 1, 1, 1});
    EXPECT_TRUE(z.Equals(TVector{2, 2, 2, 2}));
    z.Scale(0.5f);
    EXPECT_TRUE(z.Equals(TVector{1, 1, 1, 2}));
    z.SetToZero();
    EXPECT_TRUE(z.Equals(TVector{0, 0, 0, 0}));
}

TEST(CoordinatesTest, AsStringIsLocaleFree)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous != nullptr ? previous : "C";
    std::locale savedGlobal;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.utf8"), nullptr) << "the comma-decimal locale is not installed";
    std::locale::global(std::locale("de_DE.utf8"));

    TGLCoordinates3 point(nullptr, Sample, csPoint);
    EXPECT_EQ(point.AsString(), "1.000;2.500;-3.000");
    // With two numbers, the first goes to X and the second to Z. Y becomes 0 and W follows the
    // point style.
    point.SetAsString("4;5");
    EXPECT_TRUE(point.Equals(TVector{4, 0, 5, 1}));
    TGLCoordinates2 flat(nullptr, TVector{1.5f, 2, 0, 0}, csPoint2D);
    EXPECT_EQ(flat.AsString(), "1.500;2.000");
    TGLCoordinates4 dir(nullptr, TVector{0, 1, 0, 0}, csVector);
    EXPECT_EQ(dir.AsString(), "0.000;1.000;0.000;0.000");
    // An unknown style gives empty text, yet reading four numbers works.
    TGLCoordinates4 free(nullptr, Sample, csUnknown);
    EXPECT_EQ(free.AsString(), "");
    free.SetAsString("1;2;3;4");
    EXPECT_TRUE(free.Equals(Sample));
    EXPECT_THROW(point.SetAsString("1;x;2"), EConvertError);
    EXPECT_TRUE(point.Equals(TVector{4, 0, 5, 1}));

    // Goes before setlocale, since installing a named global locale sets the C locale too.
    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(CoordinatesTest, CoordinatesPropertyInAComponentStream)
{
    const std::vector<uint8_t> expected = [] {
        std::vector<uint8_t> v = {0x0A, 0x10, 0x00, 0x00, 0x00};
        v.insert(v.end(), SampleBytes.begin(), SampleBytes.end());
        return v;
    }();
    TPositioned source(nullptr);
    source.position->SetAsVector(Sample);
    TMemoryStream stream;
    WriteComponentToStream(stream, &source);
    EXPECT_EQ(CoordinatesProperty(BytesOf(stream)), expected);
    const std::vector<uint8_t> bytes = BytesOf(stream);
    // X is not written a second time by name, as the binary property already holds it.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Position.X"), std::string::npos);

    TPositioned target(nullptr);
    stream.SetPosition(0);
    ReadComponentFromStream(stream, &target);
    EXPECT_TRUE(target.position->Equals(Sample));
    EXPECT_EQ(target.notifications, 0);
}

TEST(CoordinatesTest, ShortCoordinatesPropertyIsAReadError)
{
    auto shortString = [](const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; };
    // Hand-built stream: signature, class name, empty component name, one property, then two zero
    // bytes that end the property and child lists. The binary value is well formed but only four
    // bytes long, a single float 1, where 16 are needed.
    std::string data = "TPF0" + shortString("TPositioned") + shortString("") + shortString("Position.Coordinates") +
                       std::string("\x0A\x04\0\0\0\0\0\x80\x3F", 9) + std::string(2, '\0');
    TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    TPositioned target(nullptr);
    EXPECT_THROW(ReadComponentFromStream(stream, &target), EReadError);
}

TEST(CoordinatesTest, UnchangedDefaultIsNotStreamed)
{
    DefaultSetsOn on;
    TPositioned source(nullptr);
    // Initialize sets the value and the default together. SetX(2) then makes them differ, and the
    // property is written.
    source.position->Initialize(Sample);
    TMemoryStream unchanged;
    WriteComponentToStream(unchanged, &source);
    EXPECT_TRUE(CoordinatesProperty(BytesOf(unchanged)).empty());

    source.position->SetX(2);
    TMemoryStream changed;
    WriteComponentToStream(changed, &source);
    EXPECT_FALSE(CoordinatesProperty(BytesOf(changed)).empty());
}

TEST(CoordinatesTest, FilerFormWithAndWithoutDefault)
{
    TCountingComponent owner(nullptr);
    TGLCoordinates3 coords(&owner, Sample, csPoint);
    TMemoryStream full;
    {
        // The inner scope destroys the writer before the stream is looked at, so bytes it may
        // still buffer are written out.
        TBinaryWriter writer(&full);
        coords.WriteToFiler(&writer);
    }
    // A tagged integer 0, then 09 for true, after which the floats follow. They come raw, without
    // the tag and size used in the component stream.
    std::vector<uint8_t> expected = {0x02, 0x00, 0x09};
    expected.insert(expected.end(), SampleBytes.begin(), SampleBytes.end());
    EXPECT_EQ(BytesOf(full), expected);

    TGLCoordinates3 copy(&owner, TVector{}, csPoint);
    full.SetPosition(0);
    TBinaryReader reader(&full);
    copy.ReadFromFiler(&reader);
    EXPECT_TRUE(copy.Equals(Sample));
    EXPECT_EQ(owner.notifications, 0);

    // From here on, new coordinates take their constructor vector as default.
    DefaultSetsOn on;
    TGLCoordinates3 defaulted(&owner, TVector{0, 1, 0, 1}, csPoint);
    TMemoryStream compact;
    {
        TBinaryWriter writer(&compact);
        defaulted.WriteToFiler(&writer);
    }
    // 08 is false: the value equals the default, so three bytes are enough.
    EXPECT_EQ(BytesOf(compact), (std::vector<uint8_t>{0x02, 0x00, 0x08}));
    // Moves the value away from the default, so that the read below has something to restore; 08
    // brings back {0, 1, 0, 1}.
    defaulted.SetDirectVector(Sample);
    compact.SetPosition(0);
    TBinaryReader compactReader(&compact);
    defaulted.ReadFromFiler(&compactReader);
    EXPECT_TRUE(defaulted.Equals(TVector{0, 1, 0, 1}));
    EXPECT_EQ(owner.notifications, 0);
}

TEST(CoordinatesTest, ClassesAreRegisteredAndPublishTheirComponents)
{
    EXPECT_EQ(GetClass("TGLCoordinates3"), TGLCoordinates3::StaticClass());
    EXPECT_EQ(GetClass("TGLCoordinates4"), TGLCoordinates4::StaticClass());
    TGLCoordinates4 c(nullptr, Sample, csVector);
    EXPECT_EQ(GetPropList(TGLCoordinates2::StaticClass()).size(), 2u);
    const TPropInfo* w = GetPropInfo(&c, "W");
    ASSERT_NE(w, nullptr);
    // W is published, so it can be found by name, but it is not marked for storing.
    EXPECT_FALSE(IsStoredProp(&c, w));
    SetFloatProp(&c, "Y", 6);
    EXPECT_EQ(c.Y(), 6);
}

} // namespace
} // namespace vx

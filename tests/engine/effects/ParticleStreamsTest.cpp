// Stored forms: the particle and particle-list archives (engine filer) and the effect records inside a scene
// object's effects data (component filer), byte for byte, old record versions, binding by manager name after
// loading, and broken archives.
#include "engine/effects/GLLinePFX.h"
#include "engine/effects/GLParticleFX.h"
#include "engine/effects/RecordingManager.h"
#include "rtl/ClassesStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {
namespace {

using test::TRecordingManager;

// Takes the bytes as unsigned, since a negative char would give a negative index into the digits
// from 0x80 on. The output has single spaces between bytes and none at the ends, the form that
// Join produces and Bytes reads.
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The inverse of Hex. It steps three characters at a time, so the text must have exactly two
// digits per byte and one separator. The last byte needs no separator after it.
std::string Bytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Ten-byte extended floats, worked out by hand: 64-bit mantissa with explicit leading bit, then sign and exponent.
const char* const kExt0 = "05 00 00 00 00 00 00 00 00 00 00";
const char* const kExt1 = "05 00 00 00 00 00 00 00 80 FF 3F";
const char* const kExt2 = "05 00 00 00 00 00 00 00 80 00 40";
const char* const kExtHalf = "05 00 00 00 00 00 00 00 80 FE 3F";
const char* const kExtEighth = "05 00 00 00 00 00 00 00 80 FC 3F";
// 45 is 1.40625 × 2^5: the top mantissa byte B4 is 180, 180 / 128 = 1.40625, and the exponent is
// 3FFF + 5 = 4004, low byte first. 90 has the same mantissa and an exponent one higher.
const char* const kExt45 = "05 00 00 00 00 00 00 00 B4 04 40";
const char* const kExt90 = "05 00 00 00 00 00 00 00 B4 05 40";

// Empty parts are skipped, so no double space arises that would shift the three-character steps of
// Bytes. A result can be passed in again as the first part, which is how the version test grows
// its record.
std::string Join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts)
        if (!p.empty())
            out += (out.empty() ? "" : " ") + p;
    return out;
}

// Writes the item alone, with no collection around it. The writer buffers its output, so it must
// be flushed before the stream's string is taken.
template <class T> std::string WriteItem(T& item)
{
    TStringStream stream;
    {
        TWriter writer(stream, 4096);
        item.WriteToFiler(writer);
        writer.FlushBuffer();
    }
    return stream.DataString();
}

// The rest is measured from the reader's own position, because the reader fills a buffer and the
// stream may already stand further on. A rest of 0 means that the record was consumed exactly. If
// reading raises, the rest keeps its old value, which is why callers start it at -1.
template <class T> void ReadItem(T& item, const std::string& bytes, int64_t* left = nullptr)
{
    TStringStream stream(bytes);
    TReader reader(stream, 4096);
    item.ReadFromFiler(reader);
    if (left != nullptr)
        *left = stream.Size() - reader.Position();
}

TEST(ParticleArchive, IsVersionIdRawVectorsAndCreationTime)
{
    TGLParticle p;
    TRecordingManager manager(nullptr);
    // Uses up the IDs 0 to 6, so the next particle gets 7, which is visible in the archive and
    // differs from the ID of a first particle.
    manager.CreateParticles(7);
    TGLParticle* made = manager.CreateParticle();
    made->Position = {1, 2, 3};
    made->Velocity = {0.5f, 0, -1};
    made->CreationTime = 0.125;
    made->Tag = 9;
    made->Rotation = 30;
    const std::string bytes = made->SaveToString();
    EXPECT_EQ(Hex(bytes), Join({"02 00 02 07",                         // version 0, ID 7
                                "00 00 80 3F 00 00 00 40 00 00 40 40", // Position
                                "00 00 00 3F 00 00 00 00 00 00 80 BF", // Velocity
                                kExtEighth}));
    // This particle was made without a manager, so its ID of 7 can only come from the archive. The
    // stored numbers are exact binary fractions, which is why they can be compared without a
    // tolerance.
    p.LoadFromString(bytes);
    EXPECT_EQ(p.ID(), 7);
    EXPECT_EQ(p.Position, made->Position);
    EXPECT_EQ(p.Velocity, made->Velocity);
    EXPECT_EQ(p.CreationTime, 0.125);
    EXPECT_EQ(p.Tag, 0) << "not stored";
    EXPECT_EQ(p.Rotation, 0) << "not stored";

    std::string wrongVersion = bytes;
    // Byte 0 is the tag of a small integer and byte 1 its value, so this turns version 0 into
    // version 1 and leaves the rest of the archive intact.
    wrongVersion[1] = 1;
    try {
        p.LoadFromString(wrongVersion);
        FAIL() << "no error";
    } catch (const EFilerException& e) {
        EXPECT_EQ(e.Message(), "TGLParticle : unknown archive version 1");
    }
}

TEST(ParticleListArchive, LineParticlesComeBackBoundToTheReadingManager)
{
    TGLLinePFXManager source(nullptr);
    // Set before the particles are made, because a new particle takes its length from the manager.
    // The first keeps 3 and the second is overwritten with 0.5. The reading manager never gets
    // this default, so a 3 found there was read from the archive.
    source.SetDefaultLength(3);
    TGLParticle* a = source.CreateParticle();
    a->Position = {1, 2, 3};
    auto* b = static_cast<TGLLineParticle*>(source.CreateParticle());
    b->Direction = {0, 1, 0};
    b->Length = 0.5f;
    const std::string bytes = source.Particles()->SaveToString();
    // The line particle's part follows the particle's.
    EXPECT_NE(Hex(bytes).find("06 0F 54 47 4C 4C 69 6E 65 50 61 72 74 69 63 6C 65"), std::string::npos)
        << "the first particle is stored by class name";
    EXPECT_NE(Hex(bytes).find(Join({"02 00 00 00 00 00 00 00 80 3F 00 00 00 00", kExtHalf})), std::string::npos)
        << "version 0, Direction, Length";

    TGLLinePFXManager target(nullptr);
    target.Particles()->LoadFromString(bytes);
    ASSERT_EQ(target.ParticleCount(), 2);
    auto* readB = static_cast<TGLLineParticle*>(target.Particles()->Items(1));
    // The class has to be right before the line particle's own fields are looked at, since the
    // cast above does not check it.
    ASSERT_EQ(readB->ClassType(), TGLLineParticle::StaticClass());
    EXPECT_EQ(readB->Manager(), &target);
    EXPECT_EQ(readB->Direction, b->Direction);
    EXPECT_EQ(readB->Length, 0.5f);
    EXPECT_EQ(readB->ID(), 1);
    EXPECT_EQ(target.Particles()->Items(0)->Position, a->Position);
    EXPECT_EQ(static_cast<TGLLineParticle*>(target.Particles()->Items(0))->Length, 3);

    // Assigning a list copies its particles into the own list.
    TGLLinePFXManager copy(nullptr);
    // The copies must belong to the assigned manager. If they kept pointing at the source, they
    // would refer to a manager with a lifetime of its own.
    copy.SetParticles(source.Particles());
    ASSERT_EQ(copy.ParticleCount(), 2);
    EXPECT_EQ(copy.Particles()->Items(1)->Manager(), &copy);
}

TEST(ParticleListArchive, ForeignClassesAndBrokenArchivesRaiseAndKeepTheList)
{
    TGLLinePFXManager source(nullptr);
    source.CreateParticles(2);
    const std::string good = source.Particles()->SaveToString();
    const std::string header = "\x02\x00\x02\x00\x01"; // list version, item list version, list begin
    struct TCase {
        const char* Name;
        std::string Bytes;
    };
    const TCase cases[] = {
        {"a registered non-particle class", header + "\x06\x0FTGLParticleList\x02\x00\x02\x00\x01\x00\x00"},
        {"an unknown class", header + "\x06\x05TNone\x00"},
        {"a class index never named", header + "\x02\x03\x00"},
        {"a negative string length", header + std::string("\x0C\xFF\xFF\xFF\xFF", 5)},
        {"a list version", "\x02\x05"},
    };
    TGLLinePFXManager target(nullptr);
    // Three particles against the two in the good archive: a failed load that had emptied the
    // list, or had already taken over what it read, would show in the count.
    target.CreateParticles(3);
    for (const TCase& c : cases) {
        EXPECT_ANY_THROW(target.Particles()->LoadFromString(c.Bytes)) << c.Name;
        EXPECT_EQ(target.ParticleCount(), 3) << c.Name;
    }
    // Cuts the good archive at each length from nothing to one byte short, so the end falls inside
    // tags, names, numbers and the closing markers. Even with only the last byte missing the load
    // must raise and leave the three particles.
    for (size_t length = 0; length < good.size(); ++length) {
        EXPECT_ANY_THROW(target.Particles()->LoadFromString(good.substr(0, length))) << "cut at " << length;
        EXPECT_EQ(target.ParticleCount(), 3);
    }
}

TEST(EffectRecord, IsVersionManagerNameAndScaleWithoutTheItemsOwnHeader)
{
    TRecordingManager manager(nullptr);
    manager.SetName("Sparks");
    TGLParticleFXEffect effect;
    effect.SetManager(&manager);
    effect.SetEffectScale(2);
    const std::string bytes = WriteItem(effect);
    // Version 1, then a string of six characters spelling Sparks, then the scale. Nothing stands
    // before the version, so this is the effect's record alone.
    EXPECT_EQ(Hex(bytes), Join({"02 01 06 06 53 70 61 72 6B 73", kExt2}));

    TGLParticleFXEffect read;
    // Bound beforehand on purpose: reading must drop the old manager and keep only the name, even
    // though a manager of that name exists at this moment.
    read.SetManager(&manager);
    int64_t left = -1;
    ReadItem(read, bytes, &left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(read.Manager(), nullptr) << "bound only once loaded";
    EXPECT_EQ(read.PendingManagerName(), "Sparks");
    EXPECT_EQ(read.EffectScale(), 2);
    // Version 0 has no scale.
    TGLParticleFXEffect old;
    // A scale other than the default of a new effect shows that a version 0 record leaves the
    // field untouched and does not reset it.
    old.SetEffectScale(3);
    ReadItem(old, Bytes("02 00 06 00"), &left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(old.EffectScale(), 3);
    EXPECT_ANY_THROW(ReadItem(old, Bytes(Join({"02 02 06 00", kExt1})))) << "a version above 1";
}

TEST(EffectRecord, BindsInLoadedToAManagerCreatedAfterItAndLoadsWithoutAnUnknownOne)
{
    TComponent owner(nullptr);
    auto* object = new TGLBaseSceneObject(&owner);
    TStringStream stream;
    {
        TRecordingManager writer(nullptr);
        writer.SetName("Late");
        TRecordingManager gone(nullptr);
        gone.SetName("Gone");
        GetOrCreateSourcePFX(object, "bound")->SetManager(&writer);
        GetOrCreateSourcePFX(object, "unbound")->SetManager(&gone);
        TWriter w(stream, 4096);
        object->Effects()->WriteToFiler(w);
        w.FlushBuffer();
    }
    // Writing left the stream at its end, so it has to be rewound before reading.
    stream.SetPosition(0);
    {
        TReader r(stream, 4096);
        object->Effects()->ReadFromFiler(r);
    }
    ASSERT_EQ(object->Effects()->Count(), 2);
    auto* bound = static_cast<TGLSourcePFXEffect*>(object->Effects()->Items(0));
    auto* unbound = static_cast<TGLSourcePFXEffect*>(object->Effects()->Items(1));
    TRecordingManager late(nullptr); // read after the object
    late.SetName("Late");
    // Binding waits for this call so that the order in the stream does not matter: the manager
    // Late was created after the effects were read. The user count of 1 shows that the manager
    // knows the effect as well.
    object->Effects()->Loaded();
    EXPECT_EQ(bound->Manager(), &late);
    EXPECT_EQ(late.UserEffectCount(), 1);
    EXPECT_EQ(unbound->Manager(), nullptr);
    EXPECT_EQ(unbound->PendingManagerName(), "") << "cleared in any case";
}

TEST(SourceRecord, VersionSixFollowsTheBaseRecord)
{
    TGLSourcePFXEffect effect;
    effect.SetEffectScale(0.5f);
    effect.InitialVelocity()->SetVector(0, 1, 0);
    effect.SetParticleInterval(0.125f);
    effect.VelocityMode = svmRelative;
    effect.DispersionMode = sdmIsotropic;
    effect.RotationDispersion = 90;
    effect.DisabledIfOwnerInvisible = true;
    effect.PositionMode = spmRelative;
    const std::string bytes = WriteItem(effect);
    // The base record comes first with its own version, then the source part with a second one. In
    // the last rows 02 introduces a small number, used for the modes, while 09 and 08 stand alone
    // as true and false.
    const std::string expected =
        Join({"02 01 06 00", kExtHalf,                                    // base: version 1, no manager, EffectScale
              "02 06",                                                    // version
              "02 00 09 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00", // InitialVelocity
              "02 00 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F", // InitialPosition
              "02 00 09 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F", // PositionDispersionRange
              kExt0, kExt0, kExtEighth, // VelocityDispersion, PositionDispersion, interval
              "02 01 02 01 09",         // VelocityMode, DispersionMode, Enabled
              kExt90, "09 02 01"});     // RotationDispersion, DisabledIfOwnerInvisible, PositionMode
    EXPECT_EQ(Hex(bytes), expected);

    TGLSourcePFXEffect read;
    // Starts at a value that a complete read cannot give, so the check below proves that the
    // helper set it.
    int64_t left = -1;
    ReadItem(read, bytes, &left);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(read.InitialVelocity()->AsVector(), effect.InitialVelocity()->AsVector());
    EXPECT_EQ(read.ParticleInterval(), 0.125f);
    EXPECT_EQ(read.VelocityMode, svmRelative);
    EXPECT_EQ(read.RotationDispersion, 90);
    EXPECT_EQ(read.PositionMode, spmRelative);
}

TEST(SourceRecord, OlderVersionsLeaveTheFieldsTheyLackAtTheirDefaults)
{
    // Builds one record for each version by hand. Mode, enabled flag, rotation, visibility flag
    // and position mode are appended by versions 1, 3, 4, 5 and 6, but the dispersion range of
    // version 2 sits in the middle, before the numbers. A reader must therefore test the version
    // at that point and not only at the end.
    for (int version = 0; version <= 6; ++version) {
        std::string hex = Join({"02 01 06 00", kExt1, "02 0" + std::to_string(version),
                                "02 00 09 00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00",
                                "02 00 08"}); // InitialPosition at its default
        if (version > 1)
            hex = Join({hex, "02 00 09 00 00 00 40 00 00 00 40 00 00 00 40 00 00 80 3F"});
        // Stored straight: a negative interval is kept as read, not through the setter.
        hex = Join({hex, kExtHalf, kExt2, "05 00 00 00 00 00 00 00 80 FD BF", "02 01"});
        if (version > 0)
            hex = Join({hex, "02 01"});
        // False, because the default is true: each added field is stored with a value off its
        // default, so a field that was skipped can be told from one that was read.
        if (version > 2)
            hex = Join({hex, "08"});
        if (version > 3)
            hex = Join({hex, kExt45});
        if (version > 4)
            hex = Join({hex, "09"});
        if (version > 5)
            hex = Join({hex, "02 01"});
        TGLSourcePFXEffect read;
        int64_t left = -1;
        ReadItem(read, Bytes(hex), &left);
        SCOPED_TRACE("version " + std::to_string(version));
        // A rest above 0 means that the reader stopped before a field this version has. Reading a
        // field that the version lacks would run past the end of the record.
        EXPECT_EQ(left, 0);
        EXPECT_EQ(read.InitialVelocity()->X(), 1);
        // The stored vector is only a version and a false flag, with no coordinates following. The
        // W of 1 is therefore the vector's default.
        EXPECT_EQ(read.InitialPosition()->W(), 1);
        EXPECT_EQ(read.VelocityDispersion, 0.5f);
        EXPECT_EQ(read.PositionDispersion, 2);
        // The sign bit turns the exponent 3FFD into BFFD, so the stored number is -(2^-2) = -0.25.
        EXPECT_EQ(read.ParticleInterval(), -0.25f);
        EXPECT_EQ(read.VelocityMode, svmRelative);
        EXPECT_EQ(read.PositionDispersionRange()->X(), version > 1 ? 2 : 1);
        EXPECT_EQ(read.DispersionMode, version > 0 ? sdmIsotropic : sdmFast);
        EXPECT_EQ(read.Enabled, version <= 2);
        EXPECT_EQ(read.RotationDispersion, version > 3 ? 45 : 0);
        EXPECT_EQ(read.DisabledIfOwnerInvisible, version > 4);
        EXPECT_EQ(read.PositionMode, version > 5 ? spmRelative : spmAbsoluteOffset);
    }
}

TEST(SourceRecord, RefusesANewerVersionAndModesOutOfRange)
{
    TGLSourcePFXEffect read;
    // The base part is valid and only the second version is raised, to 7, one above the newest
    // known. The refusal thus comes from the source part.
    EXPECT_ANY_THROW(ReadItem(read, Bytes(Join({"02 01 06 00", kExt1, "02 07"}))));
    // A version 0 record ends with the velocity mode, so everything before the 7 is valid and
    // nothing follows it that could fail instead. An ordinal outside the enumeration must raise a
    // read error and not be cast into the field.
    const std::string badMode =
        Join({"02 01 06 00", kExt1, "02 00", "02 00 08 02 00 08", kExt0, kExt0, kExt1, "02 07"});
    EXPECT_THROW(ReadItem(read, Bytes(badMode)), EReadError);
}

} // namespace
} // namespace vx

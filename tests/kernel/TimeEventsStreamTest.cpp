// The time-event list's stream, the class registry and the time-events file.
#include "engine/base/GLColor.h"
#include "kernel/SBaseTimeEventsEngine.h"
#include "kernel/STimeEventsEngine.h"
#include "rtl/ClassesStreams.h"
#include "support/ErrorText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vx {
namespace {

using TBytes = std::vector<uint8_t>;

// Turns hex text into bytes and skips whatever is not a hex digit, so expected data can be spaced
// into fields. "02 00" gives the bytes 2 and 0.
TBytes Hex(const std::string& text)
{
    TBytes bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    // Digits are taken in pairs, and a single digit left at the end is dropped.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Builds a short string as the writer stores it: tag 6, one length byte, then the characters.
// "abc" becomes 06 03 61 62 63. The length has a single byte, so s may hold at most 255
// characters.
TBytes Str(const std::string& s)
{
    TBytes bytes(s.size() + 2);
    bytes[0] = 6;
    bytes[1] = static_cast<uint8_t>(s.size());
    std::memcpy(bytes.data() + 2, s.data(), s.size());
    return bytes;
}

// The left side is taken by value and extended, so a chain of + leaves the caller's arrays as they
// were.
TBytes operator+(TBytes a, const TBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 80-bit extended: 0.0 and 20.0 (1.25 * 2^4: exponent 0x4003, significand A000...).
const std::string Zero80 = "05 00 00 00 00 00 00 00 00 00 00";
// The leading 05 is the value's tag. The ten bytes after it are little-endian, so the exponent
// 0x4003 stands last as 03 40; less the bias 0x3FFF it gives the power 4.
const std::string Twenty80 = "05 00 00 00 00 00 00 00 A0 03 40";

// The data of an event with every default: version, name, 0, 20, 0, True, 0, 20, one-shot.
TBytes DefaultEventData(const std::string& name)
{
    // Small integers take a tag 02 and one byte, and 09 stands for True. The event type comes
    // last, which ReaderErrors relies on when it patches the final byte.
    return Hex("02 00") + Str(name) + Hex(Zero80 + Twenty80 + Zero80 + "09" + Zero80 + Twenty80 + "02 00");
}

// Runs write on a fresh memory stream and returns a copy of the bytes, since the stream ends with
// the call.
TBytes Written(const std::function<void(TWriter&)>& write)
{
    TMemoryStream stream;
    {
        // The inner scope destroys the writer before the stream is looked at, so that bytes still
        // held in its buffer have reached the stream.
        TWriter writer(stream, 16384);
        write(writer);
    }
    const auto* data = static_cast<const uint8_t*>(stream.Memory());
    return TBytes(data, data + stream.Size());
}

// The counterpart of Written: puts the bytes in a stream and lets read consume them. Exceptions
// from read pass through to the caller, which the error tests need.
void ReadFrom(const TBytes& bytes, const std::function<void(TReader&)>& read)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end, so without this the reader would find nothing.
    stream.SetPosition(0);
    TReader reader(stream, 16384);
    read(reader);
}

// Registers the event classes before each test, because reading a list finds its classes by the
// names in the stream and fails on one that is not registered.
class TimeEventsStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registering again is ignored, so every test may ask for what it needs.
        RegisterTimeEventClass("With Integer", "Tests", "", TTimeEventWithInteger::StaticItemClass());
        RegisterTimeEventClass("Plain", "Tests", "", TProjectTimeEvent::StaticItemClass());
        RegisterTimeEventClass("With String", "Tests", "", TTimeEventWithString::StaticItemClass());
        RegisterTimeEventClass("With Color", "Tests", "", TTimeEventWithColor::StaticItemClass());
        RegisterTimeEventClass("Kind", "Tests", "", TTimeEventWithGLObjectType::StaticItemClass());
        RegisterTimeEventClass("Coordinates", "Tests", "", TTEGLObjectWithGLCoordinates::StaticItemClass());
        RegisterTimeEventClass("Faces", "Tests", "", TTEGLObjectWithTGLFaceProperties::StaticItemClass());
    }
    TBaseTimeEventsEngine engine{nullptr, false, nullptr};
};

TEST_F(TimeEventsStream, ListWritesEachClassNameOnceThenItsIndex)
{
    TProjectTimeEvents& list = *engine.TimeEvents();
    auto* a1 = new TTimeEventWithInteger(&list);
    // 300 is 0x012C and does not fit in one signed byte, so it is written with the two-byte
    // integer tag as 03 2C 01.
    a1->Value = 300;
    new TProjectTimeEvent(&list);
    new TTimeEventWithInteger(&list);
    EXPECT_EQ(a1->Name(), "Event 0");
    // The count 3 comes first. Each event is its class, the common data, then whatever its own
    // class adds. The third event has the same class as the first, so in place of the name it
    // carries index 0; its closing 02 00 is its own Value of 0.
    const TBytes expected = Hex("02 03") + Str("TTimeEventWithInteger") + DefaultEventData("Event 0") +
                            Hex("03 2C 01") + Str("TProjectTimeEvent") + DefaultEventData("Event 1") + Hex("02 00") +
                            DefaultEventData("Event 2") + Hex("02 00");
    EXPECT_EQ(Written([&](TWriter& w) { list.WriteItems(w); }), expected);

    // Read back into another engine: same classes and values, every event enabled and bound.
    list.GetItem(1)->Enabled = false;
    TBaseTimeEventsEngine other(nullptr, false, nullptr);
    TMemoryStream stream;
    engine.WriteEventsData(stream);
    stream.SetPosition(0);
    // This event is there to be replaced: a count of 3 after the read, not 4, shows that reading
    // clears the list first.
    new TProjectTimeEvent(other.TimeEvents());
    other.ReadEventsData(stream);
    ASSERT_EQ(other.TimeEvents()->Count(), 3);
    EXPECT_EQ(other.TimeEvents()->GetItem(0)->ClassName(), "TTimeEventWithInteger");
    EXPECT_EQ(static_cast<TTimeEventWithInteger*>(other.TimeEvents()->GetItem(0))->Value, 300);
    EXPECT_EQ(other.TimeEvents()->GetItem(1)->ClassName(), "TProjectTimeEvent");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(other.TimeEvents()->GetItem(i)->Enabled);
        EXPECT_EQ(other.TimeEvents()->GetItem(i)->Engine, &other);
    }
}

TEST_F(TimeEventsStream, EmptyListIsOneIntegerAndNoComponentProperty)
{
    EXPECT_EQ(Written([&](TWriter& w) { engine.TimeEvents()->WriteItems(w); }), Hex("02 00"));

    // Writes the engine as a whole component and returns the raw bytes as a string, so that a
    // property name can be searched for in them.
    auto componentStream = [](TBaseTimeEventsEngine& e) {
        TMemoryStream stream;
        {
            TWriter writer(stream, 4096);
            writer.WriteRootComponent(&e);
        }
        // The size is passed explicitly because the stream contains zero bytes, which would
        // otherwise end the string early.
        return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    };
    engine.SetName("TimeEventsEngine1");
    // An empty list is left out of the component altogether; a single event is enough to bring the
    // property back.
    EXPECT_EQ(componentStream(engine).find("xTimeEvents"), std::string::npos);
    new TProjectTimeEvent(engine.TimeEvents());
    const std::string bytes = componentStream(engine);
    EXPECT_NE(bytes.find("xTimeEvents"), std::string::npos);

    // Read back as a component: the list comes through the binary property, its events bound and enabled.
    TBaseTimeEventsEngine other(nullptr, false, nullptr);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    {
        TReader reader(stream, 4096);
        reader.ReadRootComponent(&other);
    }
    ASSERT_EQ(other.TimeEvents()->Count(), 1);
    EXPECT_EQ(other.TimeEvents()->GetItem(0)->Engine, &other);
}

// Only one of a unique class, and nothing derived from it beside it.
class TUniqueEvent : public TProjectTimeEvent {
    VX_CLASS(TUniqueEvent, TProjectTimeEvent)
    VX_TIME_EVENT_CLASS(TUniqueEvent)
public:
    using TProjectTimeEvent::TProjectTimeEvent;
    // The class answers for itself through a static function, since CanAdd has to decide before
    // there is an object.
    static bool IsUniqueItem() { return true; }
};

// Not unique itself, so when it is refused beside a TUniqueEvent, the reason is its base class and
// not its own answer.
class TDerivedUniqueEvent : public TUniqueEvent {
    VX_CLASS(TDerivedUniqueEvent, TUniqueEvent)
    VX_TIME_EVENT_CLASS(TDerivedUniqueEvent)
public:
    using TUniqueEvent::TUniqueEvent;
    static bool IsUniqueItem() { return false; }
};

TEST_F(TimeEventsStream, UniqueClassesAreAddedOnce)
{
    TProjectTimeEvents& list = *engine.TimeEvents();
    EXPECT_TRUE(list.CanAdd(TUniqueEvent::StaticItemClass()));
    new TProjectTimeEvent(&list);
    // An ordinary event does not stand in the way, although TUniqueEvent derives from its class.
    EXPECT_TRUE(list.CanAdd(TUniqueEvent::StaticItemClass()));
    new TUniqueEvent(&list);
    EXPECT_FALSE(list.CanAdd(TUniqueEvent::StaticItemClass()));
    EXPECT_FALSE(list.CanAdd(TDerivedUniqueEvent::StaticItemClass()));
    // The restriction does not reach up to the base class: plain events may still join a unique
    // one.
    EXPECT_TRUE(list.CanAdd(TProjectTimeEvent::StaticItemClass()));
}

TEST_F(TimeEventsStream, StringsChooseTheirFormByContent)
{
    auto* event = new TTimeEventWithString(engine.TimeEvents());
    auto dataOf = [&] { return Written([&](TWriter& w) { event->WriteToFiler(w); }); };

    // 300 characters do not fit the one-byte length, so the name takes the long format with a
    // wider length field.
    event->SetName(std::string(300, 'n'));
    TBytes bytes = dataOf();
    // This is decimal 12, byte 0C, and not the hex 12 that marks UTF-16 text in the table below.
    EXPECT_EQ(bytes[2], 12); // after the version
    // The length is little-endian: 2C and 01 give 44 + 256 = 300.
    EXPECT_EQ(bytes[3] | bytes[4] << 8, 300);
    // Four characters but five bytes in UTF-8, and the length field counts the bytes. Text outside
    // ASCII takes tag 14 even when it is short.
    event->SetName("Caf\xC3\xA9");
    bytes = dataOf();
    EXPECT_EQ(TBytes(bytes.begin() + 2, bytes.begin() + 7), Hex("14 05 00 00 00"));

    // The choice compares the UTF-8 size with two bytes for each UTF-16 unit. The second value has
    // 3 bytes against 4 and stays UTF-8. The third has 2 against 2 and the fourth 3 against 2, so
    // both become UTF-16, where the length counts units and not bytes.
    struct TCase {
        std::string value;
        TBytes tail;
    };
    const TCase cases[] = {
        {"abc", Hex("06 03 61 62 63")},
        // Shorter in UTF-8 than twice its units: a String.
        {"a\xC3\xA9", Hex("14 03 00 00 00 61 C3 A9")},
        // Not shorter: UTF-16 units.
        {"\xC3\xA9", Hex("12 01 00 00 00 E9 00")},
        {"\xE6\x97\xA5", Hex("12 01 00 00 00 E5 65")},
    };
    for (const TCase& c : cases) {
        event->Value = c.value;
        bytes = dataOf();
        // Stops the test if the data is too short, as the iterator arithmetic on the next line
        // would otherwise leave the array.
        ASSERT_GE(bytes.size(), c.tail.size());
        // Value is written after the common event data, so comparing the end of the bytes is
        // enough.
        EXPECT_EQ(TBytes(bytes.end() - static_cast<ptrdiff_t>(c.tail.size()), bytes.end()), c.tail) << c.value;
        TTimeEventWithString copy(nullptr);
        ReadFrom(bytes, [&](TReader& r) { copy.ReadFromFiler(r); });
        EXPECT_EQ(copy.Value, c.value);
    }
}

TEST_F(TimeEventsStream, ColoursByNameOrHexAndBack)
{
    auto* event = new TTimeEventWithColor(engine.TimeEvents());
    struct TCase {
        TColor color;
        std::string text;
    };
    // A TColor keeps red in its lowest byte, so 0x0000FF is clRed. The second colour has no name
    // and is written as $ and eight hex digits.
    for (const TCase& c : {TCase{0x0000FF, "clRed"}, TCase{0x00123456, "$00123456"}}) {
        event->Value = c.color;
        const TBytes bytes = Written([&](TWriter& w) { event->WriteToFiler(w); });
        const TBytes tail = Str(c.text);
        EXPECT_EQ(TBytes(bytes.end() - static_cast<ptrdiff_t>(tail.size()), bytes.end()), tail);
        TTimeEventWithColor copy(nullptr);
        // The same text has to turn back into the number, whether it is a name or hex.
        ReadFrom(bytes, [&](TReader& r) { copy.ReadFromFiler(r); });
        EXPECT_EQ(copy.Value, c.color);
    }
}

TEST_F(TimeEventsStream, FacePropertiesAndCoordinates)
{
    auto* faces = new TTEGLObjectWithTGLFaceProperties(engine.TimeEvents());
    // The alpha of 0.25 is there to be lost: the colour is stored as the name clRed, which has no
    // place for it, and comes back with alpha 1.
    faces->FaceProperties()->Diffuse()->SetColor(1, 0, 0, 0.25f);
    faces->FaceProperties()->SetShininess(64);
    faces->FaceProperties()->SetPolygonMode(pmLines);
    const TBytes bytes = Written([&](TWriter& w) { faces->WriteToFiler(w); });
    const TBytes diffuseAndOn = Str("clRed");
    // The diffuse colour lies somewhere inside the data, so it is searched for instead of being
    // compared at a fixed place.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), diffuseAndOn.begin(), diffuseAndOn.end()), bytes.end());
    // Shininess 64 is 0x40, and the polygon mode follows as the integer 1.
    EXPECT_EQ(TBytes(bytes.end() - 4, bytes.end()), Hex("02 40 02 01"));
    TTEGLObjectWithTGLFaceProperties copy(nullptr);
    ReadFrom(bytes, [&](TReader& r) { copy.ReadFromFiler(r); });
    const TColorVector& diffuse = copy.FaceProperties()->Diffuse()->Color();
    EXPECT_FLOAT_EQ(diffuse[0], 1);
    EXPECT_FLOAT_EQ(diffuse[1], 0);
    EXPECT_FLOAT_EQ(diffuse[3], 1);
    EXPECT_EQ(copy.FaceProperties()->Shininess(), 64);
    EXPECT_EQ(copy.FaceProperties()->PolygonMode(), pmLines);

    auto* moved = new TTEGLObjectWithGLCoordinates(engine.TimeEvents());
    moved->Value = "Cube1";
    // A point has w = 1, which is why the expected tail ends with the same four bytes as x. As a
    // little-endian single, 1.0 is 00 00 80 3F.
    moved->Coordinates()->SetPoint(1, 2, 3);
    const TBytes coords = Written([&](TWriter& w) { moved->WriteToFiler(w); });
    // Version 0, "differs", then x, y, z, w as singles.
    const TBytes tail = Hex("02 00 09 0000803F 00000040 00004040 0000803F");
    EXPECT_EQ(TBytes(coords.end() - static_cast<ptrdiff_t>(tail.size()), coords.end()), tail);
    TTEGLObjectWithGLCoordinates back(nullptr);
    ReadFrom(coords, [&](TReader& r) { back.ReadFromFiler(r); });
    EXPECT_EQ(back.Value, "Cube1");
    EXPECT_FLOAT_EQ(back.Coordinates()->Z(), 3);
}

TEST_F(TimeEventsStream, ReaderErrors)
{
    TProjectTimeEvents& list = *engine.TimeEvents();
    const TBytes one = DefaultEventData("A");

    // An unknown class ends the read; what was read stays.
    TBytes unknown = Hex("02 02") + Str("TProjectTimeEvent") + one + Str("TFoo") + one;
    std::string error = ErrorOf([&] { ReadFrom(unknown, [&](TReader& r) { list.ReadItems(r); }); });
    // The message goes on with a part in brackets, so the text is cut at the first " (" before it
    // is compared.
    EXPECT_EQ(error.substr(0, error.find(" (")), "Class TFoo unknown. Add the relevant unit to your \"uses\".");
    EXPECT_EQ(list.Count(), 1);

    struct TCase {
        const char* what;
        TBytes bytes;
        std::string message;
    };
    TBytes badType = DefaultEventData("A");
    // The last byte is the event type, and 3 is refused as a value.
    badType[badType.size() - 1] = 3;
    // The default data of an event named A, followed by what the object-kind class adds: the
    // string x and a kind of 0x50, which is refused.
    TBytes badKind = Hex("02 00") + Str("A") + Hex(Zero80 + Twenty80 + Zero80 + "09" + Zero80 + Twenty80 + "02 00") +
                     Str("x") + Hex("02 50");
    // Index 5 fails because just one class name has been read by then. In the count case the tag
    // 04 has a four-byte integer, 0x10000000 = 268435456, far more than the bytes that follow
    // could hold. FF is a signed byte, so that count is -1.
    const TCase cases[] = {
        {"class index", Hex("02 02") + Str("TProjectTimeEvent") + one + Hex("02 05") + one,
         "List index out of bounds (5)"},
        {"event type", Hex("02 01") + Str("TProjectTimeEvent") + badType, "Invalid property value"},
        {"object kind", Hex("02 01") + Str("TTimeEventWithGLObjectType") + badKind, "Invalid property value"},
        {"count beyond the bytes", Hex("04 00 00 00 10") + Str("TProjectTimeEvent") + one,
         "Invalid time events count (268435456)"},
        {"negative count", Hex("02 FF"), "Invalid time events count (-1)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ErrorOf([&] { ReadFrom(c.bytes, [&](TReader& r) { list.ReadItems(r); }); }), c.message) << c.what;
}

TEST_F(TimeEventsStream, RegistryOrderSeparatorsAndLookUps)
{
    // The registry outlives a single test and already holds the fixture's classes, so positions
    // are taken relative to its present size.
    const size_t before = GetTimeEventsClassesList().size();
    RegisterTimeEventClass("-", "Tests", "Group", nullptr);
    RegisterTimeEventClass("Main camera", "Camera", "Group", TTEGLMainCamera::StaticItemClass());
    // The class is already registered, so this caption is ignored, and the lookup below still
    // answers Main camera.
    RegisterTimeEventClass("Again", "Other", "", TTEGLMainCamera::StaticItemClass());
    const TTimeEventsClassesList& list = GetTimeEventsClassesList();
    // A separator each time, a class only once.
    ASSERT_GE(list.size(), before + 1);
    // New entries go to the end, so the separator sits where the list ended before.
    const TProjectTimeEventRec& separator = list[before];
    EXPECT_EQ(separator.aClass, nullptr);
    EXPECT_EQ(separator.DisplayName, "-");
    // Registering a time event also makes its class known to the general class lookup by name.
    EXPECT_EQ(FindClass("TTEGLMainCamera"), TTEGLMainCamera::StaticClass());

    EXPECT_EQ(FindTimeEventClass("TTEGLMainCamera"), TTEGLMainCamera::StaticItemClass());
    // The lookup tells upper and lower case apart.
    EXPECT_EQ(FindTimeEventClass("ttEGLMainCamera"), nullptr);
    std::string caption;
    GetTimeEventClassCaption("TTEGLMainCamera", caption);
    EXPECT_EQ(caption, "Main camera");
    // For an unknown class the caption is overwritten with a fixed text, so the previous answer
    // does not linger.
    GetTimeEventClassCaption("TNoSuchEvent", caption);
    EXPECT_EQ(caption, "No Name?");
}

TEST_F(TimeEventsStream, ListAnswers)
{
    TProjectTimeEvents& list = *engine.TimeEvents();
    auto* first = new TProjectTimeEvent(&list);
    auto* second = new TProjectTimeEvent(&list);
    EXPECT_EQ(second->Name(), "Event 1");
    second->SetName("Event 0"); // taken
    second->SetName("");
    EXPECT_EQ(second->Name(), "Event 1");
    EXPECT_EQ(second->Index(), 1);
    // An event without a list has no position and answers -1.
    EXPECT_EQ(TProjectTimeEvent(nullptr).Index(), -1);
    engine.SetName("TE");
    // The path is built from the engine's name and the event's index, so it changes when either
    // does.
    EXPECT_EQ(second->GetNamePath(), "TE.XCollection[1]");
    EXPECT_EQ(first->GetClassDescription(), "Time Event");
    // A name is free again once its event is renamed or gone.
    first->SetName("First");
    second->SetName("Event 0");
    EXPECT_EQ(second->Name(), "Event 0");
    // Deleting an event takes it out of the list as well, which frees its name for the next line.
    delete first;
    second->SetName("First");
    EXPECT_EQ(second->Name(), "First");
    first = new TProjectTimeEvent(&list);
    // The default name follows the position in the list, here 1, and not the lowest free number:
    // Event 0 is unused at this point.
    EXPECT_EQ(first->Name(), "Event 1");

    // Names repeat only through a stream; the first one is found.
    TBytes twice =
        Hex("02 02") + Str("TProjectTimeEvent") + DefaultEventData("Same") + Hex("02 00") + DefaultEventData("Same");
    // Reading replaces the whole list, so first and second must not be used from here on.
    ReadFrom(twice, [&](TReader& r) { list.ReadItems(r); });
    EXPECT_EQ(list.IndexOfName("Same"), 0);
    EXPECT_EQ(list.FindByName("Same"), list.GetItem(0));
    EXPECT_EQ(list.IndexOfName(std::string(300, 'x')), -1);
    EXPECT_THROW(list.GetItem(2), EListError);
    // Only FindByName takes the name as one of at most 255 characters; IndexOfName compares the whole of it.
    list.GetItem(1)->SetName(std::string(300, 'L'));
    EXPECT_EQ(list.IndexOfName(std::string(300, 'L')), 1);
    EXPECT_EQ(list.IndexOfName(std::string(255, 'L')), -1);
    // The argument is cut to 255 characters but the stored name is not, so 255 against 300 does
    // not match.
    EXPECT_EQ(list.FindByName(std::string(300, 'L')), nullptr);
    list.GetItem(1)->SetName(std::string(255, 'L'));
    // Now the stored name has 255 characters, and the cut argument equals it.
    EXPECT_EQ(list.FindByName(std::string(300, 'L')), list.GetItem(1));
    EXPECT_EQ(list.IndexOfName(std::string(300, 'L')), -1);

    // A copy of an event running its own handler runs its own; another handler is copied.
    TProjectTimeEvents copy(nullptr);
    copy.Assign(&list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_TRUE(copy.GetItem(0)->HasDefaultHandler());
    EXPECT_EQ(copy.GetItem(0)->Name(), "Same");
    // An engine is not a list, and assigning from an unrelated class raises an error. Assigning
    // null, in contrast, empties the list.
    EXPECT_THROW(copy.Assign(&engine), EConvertError);
    copy.Assign(nullptr);
    EXPECT_EQ(copy.Count(), 0);
}

// ---- The time-events file ----

class TimeEventsFile : public TimeEventsStream {
protected:
    // Builds on the registered classes and gives the engine one event and two different maximum
    // times, so a mix-up of the two would show.
    void SetUp() override
    {
        TimeEventsStream::SetUp();
        new TProjectTimeEvent(engine.TimeEvents());
        engine.SetVMaxTime(7);
        engine.SetHMaxTime(12);
    }
    TBytes Saved()
    {
        TMemoryStream stream;
        EXPECT_TRUE(engine.SaveToFileStream(stream));
        const auto* data = static_cast<const uint8_t*>(stream.Memory());
        return TBytes(data, data + stream.Size());
    }
    // Returns the loader's own answer unchecked, because some tests expect a refusal.
    bool Load(TBaseTimeEventsEngine& target, const TBytes& bytes)
    {
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        return target.LoadFromFileStream(stream);
    }
};

// Collects the codes in the order they arrive, so a test can check both which changes were
// reported and their sequence.
struct TCodeRecorder : TObject {
    std::vector<int32_t> codes;
    void Change(TComponent*, int32_t code) { codes.push_back(code); }
};

TEST_F(TimeEventsFile, HeaderThenListAndRanges)
{
    const TBytes bytes = Saved();
    ASSERT_GT(bytes.size(), 88u);
    // The first 72 bytes are text: a length byte 0x1B = 27, the 27 characters and 44 zeros. The
    // magic number starts at offset 72, and the header ends at 72 + 8 + 8 = 88.
    TBytes header = Hex("1B") + TBytes(27, 0);
    std::memcpy(header.data() + 1, "Tarvenhold Time Events File", 27);
    header = header + TBytes(44, 0) + Hex("34 87 00 00  01 00 00 00") + TBytes(8, 0);
    EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 88), header);
    // 7.0 = 1.75 * 2^2 and 12.0 = 1.5 * 2^3.
    const TBytes tail = Hex("05 00000000000000E0 01 40  05 00000000000000C0 02 40");
    // Two tagged extended values of 11 bytes each, VMaxTime before HMaxTime. For 7 the exponent
    // 0x4001 less 0x3FFF gives 2.
    EXPECT_EQ(TBytes(bytes.end() - 22, bytes.end()), tail);
}

TEST_F(TimeEventsFile, LoadsByMagicAlone)
{
    TBytes bytes = Saved();
    // Spoils all the text before the magic number at offset 72 and leaves the rest intact.
    std::memset(bytes.data(), 'x', 72);
    TBaseTimeEventsEngine other(nullptr, false, nullptr);
    TCodeRecorder recorder;
    vOnTimeEventsEngineChange = MakeMethod<&TCodeRecorder::Change>(&recorder);
    EXPECT_TRUE(Load(other, bytes));
    // The callback is a global and the recorder a local, so it has to be reset before the recorder
    // goes away. The load above uses EXPECT and not ASSERT, so a failure there still gets to this
    // line.
    vOnTimeEventsEngineChange = TTimeEventsEngineChangeEvent();
    EXPECT_EQ(other.TimeEvents()->Count(), 1);
    EXPECT_EQ(other.VMaxTime(), 7);
    EXPECT_EQ(other.HMaxTime(), 12);
    // Loading reports exactly two changes, in this order.
    EXPECT_EQ(recorder.codes, (std::vector<int32_t>{15, 16}));
}

TEST_F(TimeEventsFile, BadFilesChangeNothing)
{
    TBaseTimeEventsEngine other(nullptr, false, nullptr);
    // Gives the target contents unlike those in the files, so that even a partial load would show.
    new TTimeEventWithInteger(other.TimeEvents());
    other.SetHMaxTime(3);

    TBytes wrongMagic = Saved();
    // Changes the first byte of the magic number from 0x34 to 0x35.
    wrongMagic[72] = 0x35;
    EXPECT_FALSE(Load(other, wrongMagic));
    TBytes corrupt = Saved();
    ASSERT_GT(corrupt.size(), 120u);
    // The two maximum times take the last 22 bytes, so cutting 30 also removes the end of the
    // list, and the read runs out of data there.
    corrupt.erase(corrupt.end() - 30, corrupt.end());
    EXPECT_THROW(Load(other, corrupt), EReadError);
    // 40 bytes are less than the 88-byte header. That is answered with false, like a wrong magic
    // number, while data that ends after a good header raises an error.
    EXPECT_FALSE(Load(other, TBytes(40, 0)));
    // Unlike ReadItems, which keeps the events read before an error, a failed file load leaves the
    // old list in place.
    ASSERT_EQ(other.TimeEvents()->Count(), 1);
    EXPECT_EQ(other.TimeEvents()->GetItem(0)->ClassName(), "TTimeEventWithInteger");
    EXPECT_EQ(other.HMaxTime(), 3);
    // Not set in this test, so 10 is the value a new engine starts with.
    EXPECT_EQ(other.VMaxTime(), 10);

    // An empty name or a missing file gives false and no exception.
    EXPECT_FALSE(other.LoadFromFile(""));
    EXPECT_FALSE(other.LoadFromFile("/nonexistent/none.teg"));
    EXPECT_FALSE(other.SaveToFile(""));
}

TEST_F(TimeEventsFile, SavesAndLoadsAFile)
{
    TTempFolder folder("timeevents");
    const std::string fileName = (folder.Path() / "list.teg").string();
    // A name unlike the default Event 0 shows that it came from the file.
    engine.TimeEvents()->GetItem(0)->SetName("Saved");
    ASSERT_TRUE(engine.SaveToFile(fileName));
    TBaseTimeEventsEngine other(nullptr, false, nullptr);
    ASSERT_TRUE(other.LoadFromFile(fileName));
    ASSERT_EQ(other.TimeEvents()->Count(), 1);
    EXPECT_EQ(other.TimeEvents()->GetItem(0)->Name(), "Saved");
    EXPECT_EQ(other.HMaxTime(), 12);
}

} // namespace
} // namespace vx

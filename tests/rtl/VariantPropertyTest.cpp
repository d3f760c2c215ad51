/*
 * Checks properties of type Variant from direct access to storage. A small component is filled,
 * written to a binary stream and read into a second one, and both the tag in the bytes and the
 * type that comes back are compared. Streams put together by hand cover contents a writer would
 * not produce, and a last test takes the detour through the text form. The helpers at the top
 * build, search and read these streams.
 */
#include "rtl/ClassesFiler.h"
#include "rtl/Variants.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vx {

namespace {

// A component with Variant properties: one on a field, one through accessors, one read-only.
class TVarPropHolder : public TComponent {
    VX_CLASS(TVarPropHolder, TComponent)
public:
    using TComponent::TComponent;
    static void Publish(TPublisher& p)
    {
        p.Property("Value", &TVarPropHolder::Value);
        p.Property("Extra", &TVarPropHolder::GetExtra, &TVarPropHolder::SetExtra);
        // Without a setter the property can be read but not assigned, and the writer leaves it
        // out.
        p.Property("Fixed", &TVarPropHolder::GetFixed, nullptr);
        // A plain integer property: the wrong kind for the Variant accessors, and the neighbour
        // that must still be read after a bad value.
        p.Property("Count", &TVarPropHolder::Count).Default(0);
    }

    Variant GetExtra() const { return extra_; }
    // Counts its calls, so the tests can see that Extra is set through the accessor and how often.
    void SetExtra(const Variant& v)
    {
        extra_ = v;
        ++ExtraWrites;
    }
    Variant GetFixed() const { return Variant("fixed"); }

    Variant Value;
    int32_t Count = 0;
    int ExtraWrites = 0;

private:
    Variant extra_;
};

// Gives type and text for failure messages. A value that cannot be turned into text shows as "?"
// so that describing it does not itself end the test.
std::string Describe(const Variant& v)
{
    std::string text = VarTypeAsText(v.VType) + ":";
    try {
        text += VarToStr(v);
    } catch (const Exception&) {
        text += "?";
    }
    return text;
}

// The type is checked apart from the value because the comparison accepts different types: a Byte
// of 200 equals the Smallint of 200 it is read back as.
void ExpectSame(const Variant& actual, TVarType type, const Variant& expected)
{
    EXPECT_EQ(actual.VType, type) << Describe(actual);
    EXPECT_TRUE(VarCompare(actual, expected) == 0) << Describe(actual) << " vs " << Describe(expected);
}

std::string WriteHolder(TVarPropHolder& holder)
{
    TStringStream out;
    WriteComponentToStream(out, &holder);
    return out.DataString();
}

// The tag byte right behind a property name in a binary stream, or -1 when the property is absent.
int TagAfter(const std::string& bytes, const std::string& propName)
{
    // Names in the stream follow a length byte, so "Value" is searched as 5 and then the text.
    // This keeps the end of a longer name from matching.
    const std::string key = std::string(1, static_cast<char>(propName.size())) + propName;
    const size_t at = bytes.find(key);
    // A key at the very end has no byte behind it to return.
    if (at == std::string::npos || at + key.size() >= bytes.size())
        return -1;
    // Goes through an unsigned byte so that a tag of 0x80 or more cannot come out negative and be
    // confused with -1.
    return static_cast<uint8_t>(bytes[at + key.size()]);
}

// Takes ints so that tags, lengths and values such as 0xFF can be listed without casts.
std::string Raw(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

// A root TVarPropHolder stream whose only property is "Value" with these value bytes.
std::string StreamWithValue(const std::string& valueBytes)
{
    // The signature comes first, then the class name with its length of 14, the component name "H"
    // and the one property. The two zeros close the property list and the list of children.
    return "TPF0" + Raw({14}) + "TVarPropHolder" + Raw({1}) + "H" + Raw({5}) + "Value" + valueBytes + Raw({0, 0});
}

void ReadHolder(const std::string& bytes, TVarPropHolder& target)
{
    TStringStream in(bytes);
    ReadComponentFromStream(in, &target);
}

TEST(VariantProperty, PublishedWithTheVariantKindAndAccessedAsIs)
{
    TVarPropHolder h(nullptr);
    const TPropInfo* value = GetPropInfo(&h, "Value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->PropType->Kind, tkVariant);
    EXPECT_EQ(value->PropType->Name, "Variant");
    EXPECT_EQ(PropType(&h, "Extra"), tkVariant);
    EXPECT_TRUE(IsDefaultPropValue(&h, value));

    // No conversion on the way in or out: each value keeps its own type.
    const Variant values[] = {Variant::Null(), Variant("12"), Variant(2.5), Variant(u"w"),
                              Variant::FromCurrencyScaled(5)};
    // Runs each value through the field and through the accessors. The five values make the five
    // setter calls counted below.
    for (const Variant& v : values) {
        SCOPED_TRACE(Describe(v));
        SetPropValue(&h, "Value", v);
        ExpectSame(h.Value, v.VType, v);
        ExpectSame(GetPropValue(&h, "Value", false), v.VType, v);
        SetPropValue(&h, "Extra", v);
        ExpectSame(GetVariantProp(&h, "Extra"), v.VType, v);
    }
    EXPECT_EQ(h.ExtraWrites, 5);
    EXPECT_FALSE(IsDefaultPropValue(&h, value)); // Null is a value

    ExpectSame(GetPropValue(&h, "Fixed"), varString, Variant("fixed"));
    EXPECT_THROW(SetPropValue(&h, "Fixed", Variant(1)), EPropertyError);
    // The Variant accessors insist on a Variant property: an integer one is refused, not
    // converted.
    EXPECT_THROW(GetVariantProp(&h, "Count"), EPropertyError);
    EXPECT_THROW(SetVariantProp(&h, "Missing", Variant(1)), EPropertyError);
}

TEST(VariantProperty, EveryKindThroughAComponentStreamAndBack)
{
    // Must outlive the cases, since the last one holds a reference to it.
    int32_t referenced = 70000;
    struct TCase {
        Variant value;
        int tag;
        TVarType readType; // the type the value comes back with
    };
    // Integers are stored by what the signed tags can hold. A Byte of 200 exceeds 127 and takes
    // vaInt16, a Word of 60000 exceeds 32767 and takes vaInt32, and 4000000000 exceeds 2147483647
    // and takes vaInt64. The type read back follows the tag, so the unsigned types are not
    // restored. A string of 300 characters is too long for a length byte and takes vaLString.
    const TCase cases[] = {
        {Variant::Null(), vaNull, varNull},
        {Variant(true), vaTrue, varBoolean},
        {Variant(false), vaFalse, varBoolean},
        {Variant::FromShortInt(-5), vaInt8, varShortInt},
        {Variant::FromSmallint(-300), vaInt16, varSmallint},
        {Variant(int32_t(100000)), vaInt32, varInteger},
        {Variant(int64_t(1) << 40), vaInt64, varInt64},
        {Variant::FromByte(200), vaInt16, varSmallint},
        {Variant::FromWord(60000), vaInt32, varInteger},
        {Variant(uint32_t(4000000000u)), vaInt64, varInt64},
        {Variant::FromSingle(1.5f), vaSingle, varSingle},
        {Variant(0.1), vaDouble, varDouble},
        {Variant::FromCurrencyScaled(123456), vaCurrency, varCurrency},
        {Variant::FromDate(45000.25), vaDate, varDate},
        {Variant("8-bit \xe9 text"), vaString, varString},
        {Variant(std::string(300, 'x')), vaLString, varString},
        {Variant(u"wide \u00e9"), vaWString, varOleStr},
        {VarByRef(referenced), vaInt32, varInteger},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Describe(c.value));
        TVarPropHolder source(nullptr);
        source.SetName("H");
        source.Value = c.value;
        source.SetExtra(c.value);
        const std::string bytes = WriteHolder(source);
        EXPECT_EQ(TagAfter(bytes, "Value"), c.tag);
        EXPECT_EQ(TagAfter(bytes, "Extra"), c.tag);
        EXPECT_EQ(TagAfter(bytes, "Fixed"), -1); // read-only: not stored

        TVarPropHolder target(nullptr);
        // Starts with another value, so that a property the reader passed over would be noticed,
        // above all in the Null case.
        target.Value = Variant("before");
        ReadHolder(bytes, target);
        // A reference is stored as the value it refers to, so the comparison is with 70000 itself.
        const Variant expected = VarDeref(c.value);
        ExpectSame(target.Value, c.readType, expected);
        ExpectSame(target.GetExtra(), c.readType, expected);
        EXPECT_EQ(target.ExtraWrites, 1);
    }
}

TEST(VariantProperty, UnassignedIsTheDefaultAndTagNilClearsAValue)
{
    TVarPropHolder source(nullptr);
    source.SetName("H");
    // A reference to an unassigned variant counts as unassigned, so Extra is left out of the
    // stream just like Value.
    Variant empty;
    source.SetExtra(VarByRef(empty));
    const std::string bytes = WriteHolder(source);
    EXPECT_EQ(TagAfter(bytes, "Value"), -1);
    EXPECT_EQ(TagAfter(bytes, "Extra"), -1);

    TVarPropHolder target(nullptr);
    // The 5 makes the clearing visible. vaNil leaves the property unassigned, whereas vaNull below
    // assigns Null, which is a value.
    target.Value = Variant(5);
    ReadHolder(StreamWithValue(Raw({vaNil})), target);
    EXPECT_TRUE(VarIsEmpty(target.Value));

    target.Value = Variant(5);
    ReadHolder(StreamWithValue(Raw({vaNull})), target);
    EXPECT_TRUE(VarIsNull(target.Value));
}

TEST(VariantProperty, ValuesWithoutAStreamFormFailClearly)
{
    TVarPropHolder source(nullptr);
    source.SetName("H");
    // An array has no tag of its own here, so writing raises instead of dropping the value.
    source.Value = VarArrayOf({1, 2});
    EXPECT_THROW(WriteHolder(source), EWriteError);

    struct TCase {
        std::string valueBytes;
        const char* message;
    };
    // In the third case the two closing zeros of StreamWithValue complete the integer to four
    // bytes, so the stream runs out when the reader looks for what follows. In the fourth the
    // length bytes read 2147483647, lowest byte first.
    const TCase cases[] = {
        {Raw({vaIdent, 3}) + "abc", "Invalid property value"},
        {Raw({vaList, vaNull}), "Invalid property value"},
        {Raw({vaInt32, 1, 2}), "Stream read error"},                     // cut short
        {Raw({vaWString, 0xFF, 0xFF, 0xFF, 0x7F}), "Stream read error"}, // longer than the stream
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.message);
        TVarPropHolder target(nullptr);
        target.Value = Variant(5);
        try {
            ReadHolder(StreamWithValue(c.valueBytes), target);
            ADD_FAILURE() << "read without error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }

    // A reader that handles the error skips the value and goes on with the next property.
    std::string bytes = StreamWithValue(Raw({vaIdent, 3}) + "abc");
    // Goes in before the two closing zeros, so that Count becomes a second property of the same
    // component.
    bytes.insert(bytes.size() - 2, Raw({5}) + "Count" + Raw({vaInt8, 9}));
    TVarPropHolder target(nullptr);
    target.Value = Variant(5);
    TStringStream in(bytes);
    TReader reader(in);
    // Setting handled lets the reader go on; the cases above have no handler and see the
    // exception. Value keeps its 5 because nothing was assigned.
    reader.OnError = [](TReader&, const std::string&, bool& handled) { handled = true; };
    reader.ReadRootComponent(&target);
    EXPECT_EQ(target.Count, 9);
    ExpectSame(target.Value, varInteger, Variant(5));
}

TEST(VariantProperty, TextFormCarriesTheValues)
{
    struct TCase {
        Variant value;
        const char* line;
        TVarType readType;
    };
    // The suffixes s, c and d keep Single, Currency and Date apart from Double in the text.
    // Currency is scaled by 10000, so 125000 reads 12.5c, and a quote inside a string is doubled.
    const TCase cases[] = {
        {Variant::Null(), "Value = Null", varNull},
        {Variant(true), "Value = True", varBoolean},
        {Variant(int32_t(-70000)), "Value = -70000", varInteger},
        {Variant(int64_t(1) << 40), "Value = 1099511627776", varInt64},
        {Variant::FromSingle(1.5f), "Value = 1.5s", varSingle},
        {Variant(0.1), "Value = 0.1", varDouble},
        {Variant::FromCurrencyScaled(125000), "Value = 12.5c", varCurrency},
        {Variant::FromDate(45000.25), "Value = 45000.25d", varDate},
        {Variant("it's"), "Value = 'it''s'", varString},
        // The text form has one kind of string: wide text comes back as a String of UTF-8.
        {Variant(u"\u00e9"), "Value = #233", varString},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        TVarPropHolder source(nullptr);
        source.SetName("H");
        source.Value = c.value;
        // The value goes from binary to text and back to binary before it is read, so both
        // converters must agree on its type.
        TStringStream binary(WriteHolder(source));
        TStringStream text;
        ObjectBinaryToText(binary, text);
        // The line end is part of the search, so that a number with further digits does not pass
        // for the expected one.
        EXPECT_NE(text.DataString().find(std::string(c.line) + "\r\n"), std::string::npos) << text.DataString();

        TStringStream textIn(text.DataString());
        TStringStream back;
        ObjectTextToBinary(textIn, back);
        TVarPropHolder target(nullptr);
        ReadHolder(back.DataString(), target);
        // Compares with the original value: the wide text must still equal its UTF-8 form although
        // the type has changed.
        ExpectSame(target.Value, c.readType, c.value);
    }
}

} // namespace
} // namespace vx

/*
 * Checks how engine objects are written to and read from streams, by pinning exact bytes, exact
 * text and exact error messages. Data goes from an object's WriteToFiler through a binary or text
 * writer into a stream, and comes back through the matching reader, which must make the same calls
 * in the same order. The small archive classes at the top serve as payload for the later object
 * and list tests, while the byte and hex helpers make the expected streams readable. List archives
 * add a class name or class index before each stored object, so the tests that load them register
 * the classes first.
 */
#include "engine/base/PersistentClasses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <locale>
#include <memory>
#include <string>

namespace vx {

// An archiving object with a signature, as engine data classes are.
class TMyObject : public TPersistentObject {
    VX_CLASS(TMyObject, TPersistentObject)
public:
    static inline int destroyed = 0;
    ~TMyObject() override { ++destroyed; }

    // An empty signature adds no bytes to the archive, so objects that leave the field alone start
    // directly with the version number.
    std::string FileSignature() const override { return signature; }
    // Writes version 0 ahead of the fields so that the reader can refuse a layout it doesn't know.
    // The inherited call adds no bytes here: value 300 with text "hi" gives 02 00, then 03 2C 01,
    // then 06 02 68 69.
    void WriteToFiler(TVirtualWriter* writer) override
    {
        inherited::WriteToFiler(writer);
        writer->WriteInteger(0);
        writer->WriteInteger(value);
        writer->WriteString(text);
    }
    // Must mirror WriteToFiler call for call, because the stream holds no field names. The version
    // is checked before any field is assigned, so an unknown version leaves value and text as they
    // were.
    void ReadFromFiler(TVirtualReader* reader) override
    {
        inherited::ReadFromFiler(reader);
        const int32_t version = reader->ReadInteger();
        if (version != 0)
            RaiseFilerException(version);
        value = reader->ReadInteger();
        text = reader->ReadString();
    }

    std::string signature;
    int32_t value = 0;
    std::string text;
};

// Adds no data of its own. It stands for a class unrelated to TMyObject where assignment,
// interface queries and error messages depend on the class.
class TOtherObject : public TPersistentObject {
    VX_CLASS(TOtherObject, TPersistentObject)
};

// Files of this class are text; streams stay binary unless told otherwise.
class TTextFileObject : public TMyObject {
    VX_CLASS(TTextFileObject, TMyObject)
public:
    TVirtualWriterClass FileVirtualWriter() const override { return VirtualWriterClassOf<TTextWriter>(); }
    TVirtualReaderClass FileVirtualReader() const override { return VirtualReaderClassOf<TTextReader>(); }
};

namespace {

// Takes ints so that values such as 0xFF need no cast in the tables. Appending one character at a
// time keeps zero bytes, which a string built from a plain literal would lose.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

std::string Hex(const std::string& bytes)
{
    std::string s;
    // Room for exactly two hex digits, the space and the terminator.
    char buf[4];
    for (char c : bytes) {
        // The cast matters where char is signed: byte 0x80 would otherwise widen to a negative int
        // and print as FFFFFF80, cut off by the buffer.
        std::snprintf(buf, sizeof buf, "%02X ", static_cast<uint8_t>(c));
        s += buf;
    }
    // Drops the space after the last byte. The guard is needed because pop_back on an empty string
    // is undefined.
    if (!s.empty())
        s.pop_back();
    return s;
}

// The result is taken while the writer still exists, so a test using this helper also relies on
// the writer passing its data to the stream without waiting for its destructor.
template <class F> std::string BinaryOf(F write)
{
    TStringStream ss;
    TBinaryWriter w(&ss);
    write(w);
    return ss.DataString();
}

// The text counterpart of BinaryOf. Both hand the writer to a generic callable, which lets one
// piece of writing code run against either form.
template <class F> std::string TextOf(F write)
{
    TStringStream ss;
    TTextWriter w(&ss);
    write(w);
    return ss.DataString();
}

// A memory stream that counts the writes reaching it.
class TCountingStream : public TMemoryStream {
public:
    // Counts calls, not bytes, then forwards so that the stream still stores the data and returns
    // the real count.
    int64_t Write(const void* buffer, int64_t count) override
    {
        ++writes;
        return TMemoryStream::Write(buffer, count);
    }
    int writes = 0;
};

TEST(BinaryWriter, WritesTheTaggedForms)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* hex;
    };
    // Integers take the narrowest form that holds them, low byte first: 128 doesn't fit a signed
    // byte, so it becomes 03 80 00. Floats are ten bytes, an eight-byte mantissa with an explicit
    // leading bit and then sign and exponent. For -2.5 that is 1.25 times 2 to the power 1:
    // mantissa A0 at the top, exponent 0x4000, and the sign bit makes it C000. Wide text counts
    // 16-bit units, so length 2 is followed by four bytes.
    const Case cases[] = {
        {"127", BinaryOf([](auto& w) { w.WriteInteger(127); }), "02 7F"},
        {"-128", BinaryOf([](auto& w) { w.WriteInteger(-128); }), "02 80"},
        {"128", BinaryOf([](auto& w) { w.WriteInteger(128); }), "03 80 00"},
        {"-32768", BinaryOf([](auto& w) { w.WriteInteger(-32768); }), "03 00 80"},
        {"32768", BinaryOf([](auto& w) { w.WriteInteger(32768); }), "04 00 80 00 00"},
        {"-1", BinaryOf([](auto& w) { w.WriteInteger(-1); }), "02 FF"},
        {"empty string", BinaryOf([](auto& w) { w.WriteString(""); }), "06 00"},
        {"string", BinaryOf([](auto& w) { w.WriteString("ab"); }), "06 02 61 62"},
        {"float 1", BinaryOf([](auto& w) { w.WriteFloat(1.0L); }), "05 00 00 00 00 00 00 00 80 FF 3F"},
        {"float -2.5", BinaryOf([](auto& w) { w.WriteFloat(-2.5L); }), "05 00 00 00 00 00 00 00 A0 00 C0"},
        {"float 0", BinaryOf([](auto& w) { w.WriteFloat(0.0L); }), "05 00 00 00 00 00 00 00 00 00 00"},
        {"float +inf", BinaryOf([](auto& w) { w.WriteFloat(std::numeric_limits<Extended>::infinity()); }),
         "05 00 00 00 00 00 00 00 80 FF 7F"},
        {"booleans", BinaryOf([](auto& w) {
             w.WriteBoolean(false);
             w.WriteBoolean(true);
         }),
         "08 09"},
        {"list", BinaryOf([](auto& w) {
             w.WriteListBegin();
             w.WriteInteger(1);
             w.WriteListEnd();
         }),
         "01 02 01 00"},
        {"wide text", BinaryOf([](auto& w) { w.WriteWideText(u"A\u20AC"); }), "12 02 00 00 00 41 00 AC 20"},
        {"raw", BinaryOf([](auto& w) { w.Write("\x01\xFF", 2); }), "01 FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.bytes), c.hex) << c.what;

    // 255 is the largest length that fits the one-byte form, giving two bytes ahead of the text.
    // At 256 the tag changes to 0C with a four-byte length, so five bytes come first.
    const std::string s255 = BinaryOf([](auto& w) { w.WriteString(std::string(255, 'x')); });
    EXPECT_EQ(s255.size(), 2u + 255);
    EXPECT_EQ(Hex(s255.substr(0, 2)), "06 FF");
    const std::string s256 = BinaryOf([](auto& w) { w.WriteString(std::string(256, 'x')); });
    EXPECT_EQ(s256.size(), 5u + 256);
    EXPECT_EQ(Hex(s256.substr(0, 5)), "0C 00 01 00 00");
}

TEST(BinaryWriter, IssuesOneWritePerScalarAndTwoPerString)
{
    struct Case {
        const char* what;
        void (*write)(TBinaryWriter& w);
        int writes;
    };
    // 1 << 20 needs the 32-bit form, five bytes in all, and must still arrive in one call. The
    // 300-character string uses the long length form and must cost no more calls than the short
    // one.
    const Case cases[] = {
        {"int8", [](TBinaryWriter& w) { w.WriteInteger(1); }, 1},
        {"int32", [](TBinaryWriter& w) { w.WriteInteger(1 << 20); }, 1},
        {"float", [](TBinaryWriter& w) { w.WriteFloat(3.25L); }, 1},
        {"boolean", [](TBinaryWriter& w) { w.WriteBoolean(true); }, 1},
        {"list marks", [](TBinaryWriter& w) { w.WriteListBegin(), w.WriteListEnd(); }, 2},
        {"short string", [](TBinaryWriter& w) { w.WriteString("abc"); }, 2},
        {"long string", [](TBinaryWriter& w) { w.WriteString(std::string(300, 'a')); }, 2},
    };
    for (const Case& c : cases) {
        // A new stream for each case starts the counter at zero again.
        TCountingStream stream;
        TBinaryWriter w(&stream);
        c.write(w);
        EXPECT_EQ(stream.writes, c.writes) << c.what;
    }
}

TEST(BinaryReader, ReadsEveryKindBack)
{
    // The smallest denormal of double checks that a tiny magnitude survives the ten-byte form, and
    // it is written negated to cover the sign as well.
    const Extended denormal = std::numeric_limits<double>::denorm_min();
    const Extended precise = 1.0L + std::ldexp(1.0L, -60); // needs the full 64-bit mantissa
    const std::string data = BinaryOf([&](auto& w) {
        w.WriteListBegin();
        for (int32_t v : {0, 127, -128, 128, -32768, 32767, 32768, INT32_MIN, INT32_MAX})
            w.WriteInteger(v);
        w.WriteString(std::string(300, 'q'));
        w.WriteString("h\xC3\xA9");
        for (Extended f : {precise, -denormal, std::numeric_limits<Extended>::infinity()})
            w.WriteFloat(f);
        w.WriteFloat(std::numeric_limits<Extended>::quiet_NaN());
        w.WriteBoolean(true);
        w.WriteWideText(u"\u00E9\U0001F600");
        w.WriteListEnd();
    });
    // The tag 20 string is assembled by hand and placed after the closed list: a four-byte length
    // of 4, low byte first, then the UTF-8 bytes of one character.
    TStringStream ss(data + Bytes({20, 4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80}));
    TBinaryReader r(&ss);
    r.ReadListBegin();
    // The same values in the same order as the writing loop. ReadInteger has to accept each stored
    // width, since the caller can't know which one the writer picked.
    for (int32_t v : {0, 127, -128, 128, -32768, 32767, 32768, INT32_MIN, INT32_MAX})
        EXPECT_EQ(r.ReadInteger(), v);
    EXPECT_EQ(r.ReadString(), std::string(300, 'q'));
    EXPECT_EQ(r.ReadString(), "h\xC3\xA9");
    EXPECT_EQ(r.ReadFloat(), precise);
    EXPECT_EQ(r.ReadFloat(), -denormal);
    EXPECT_EQ(r.ReadFloat(), std::numeric_limits<Extended>::infinity());
    // NaN compares unequal even to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(r.ReadFloat()));
    EXPECT_TRUE(r.ReadBoolean());
    // ReadString also accepts wide text and converts it to UTF-8. The surrogate pair for U+1F600
    // must be joined into one four-byte sequence, not encoded as two halves.
    EXPECT_EQ(r.ReadString(), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_TRUE(r.EndOfList());
    r.ReadListEnd();
    EXPECT_EQ(r.ReadString(), "\xF0\x9F\x98\x80");
}

TEST(BinaryReader, PeeksWithoutMovingAndFailsClearlyPastTheEnd)
{
    // The integer 5 in its one-byte form, followed by a list end mark.
    TStringStream ss(Bytes({2, 5, 0}));
    TBinaryReader r(&ss);
    EXPECT_EQ(r.NextValue(), vaInt8);
    EXPECT_FALSE(r.EndOfList());
    EXPECT_EQ(ss.Position(), 0);
    EXPECT_EQ(r.ReadInteger(), 5);
    EXPECT_TRUE(r.EndOfList());
    // Still 2 after the EndOfList call: the check sees the end mark but leaves it for ReadListEnd
    // to consume.
    EXPECT_EQ(ss.Position(), 2);
    r.ReadListEnd();
    // With nothing left, a peek reports vaNull just as it does for a list end mark, and so
    // EndOfList is true. Loops over a truncated list therefore stop, and the error comes from the
    // following ReadListEnd.
    EXPECT_EQ(r.NextValue(), vaNull);
    EXPECT_TRUE(r.EndOfList());
    EXPECT_THROW(r.ReadInteger(), EReadError);
    EXPECT_THROW(r.ReadListEnd(), EReadError);
}

TEST(BinaryReader, RejectsWrongTagsAndBadLengthsBeforeAllocating)
{
    struct Case {
        const char* what;
        std::string bytes;
        int read; // 0 integer, 1 string, 2 float, 3 boolean, 4 list begin
        const char* message;
    };
    // Lengths are set against the bytes that remain. Tag 18 with 0x40000000 units would need
    // 0x80000000 bytes, which no longer fits a signed 32-bit integer. In the odd case two units
    // need four bytes and only three follow. A null message means that only the exception type is
    // checked.
    const Case cases[] = {
        {"string as integer", Bytes({6, 0}), 0, "TBinaryReader, read type error"},
        {"integer as string", Bytes({2, 1}), 1, "TBinaryReader, read type error"},
        {"integer as float", Bytes({2, 1}), 2, "TBinaryReader, read type error"},
        {"integer as boolean", Bytes({2, 1}), 3, "TBinaryReader, read type error"},
        {"list end as list begin", Bytes({0}), 4, "TBinaryReader, read type error"},
        {"huge tag 12", Bytes({12, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5}), 1, nullptr},
        {"negative tag 12", Bytes({12, 0xFF, 0xFF, 0xFF, 0xFF}), 1, nullptr},
        {"tag 12 one short", Bytes({12, 3, 0, 0, 0, 'a', 'b'}), 1, nullptr},
        {"huge tag 18", Bytes({18, 0x00, 0x00, 0x00, 0x40, 'a', 0}), 1, nullptr},
        {"tag 18 odd bytes", Bytes({18, 2, 0, 0, 0, 'a', 0, 'b'}), 1, nullptr},
        {"huge tag 20", Bytes({20, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}), 1, nullptr},
        {"short tag 6", Bytes({6, 5, 'a'}), 1, nullptr},
        {"cut int32", Bytes({4, 1, 2}), 0, nullptr},
        {"cut int16", Bytes({3, 1}), 0, nullptr},
        {"cut float", Bytes({5, 0, 0, 0}), 2, nullptr},
        {"cut length", Bytes({12, 1}), 1, nullptr},
        {"empty", "", 0, nullptr},
    };
    for (const Case& c : cases) {
        TStringStream ss(c.bytes);
        TBinaryReader r(&ss);
        // Only EReadError is caught. If a reader sized a buffer from a huge length and ran out of
        // memory, that exception would pass this handler and fail the test.
        try {
            switch (c.read) {
            case 0:
                r.ReadInteger();
                break;
            case 1:
                r.ReadString();
                break;
            case 2:
                r.ReadFloat();
                break;
            case 3:
                r.ReadBoolean();
                break;
            default:
                r.ReadListBegin();
            }
            // Reached only when the read returned normally. ADD_FAILURE doesn't leave the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const EReadError& e) {
            if (c.message != nullptr) {
                EXPECT_EQ(e.Message(), c.message) << c.what;
            }
        }
    }
}

// ---- Text form ----

const char* const cGoldenText = "{ \r\n"
                                "   Int 42\r\n"
                                "   Str a#010b #035 x.\r\n"
                                "   Bool True\r\n"
                                "   Int 2.5\r\n"
                                "   { \r\n"
                                "      Bool False\r\n"
                                "      Raw 00AB7F\r\n"
                                "      Str #032 lead.\r\n"
                                "      Int -1E-20\r\n"
                                "   } \r\n"
                                "} \r\n";

// Produces the calls behind cGoldenText. In the text form a line feed becomes #010, the escape
// character itself becomes #035, and a leading space becomes #032, so that it isn't lost among the
// blanks after the keyword. The closing period marks where a string ends.
void WriteGolden(TVirtualWriter& w)
{
    w.WriteListBegin();
    w.WriteInteger(42);
    w.WriteString("a\nb # x");
    w.WriteBoolean(true);
    w.WriteFloat(2.5L);
    w.WriteListBegin();
    w.WriteBoolean(false);
    // The explicit length is needed because the data starts with a zero byte.
    w.Write("\x00\xAB\x7F", 3);
    w.WriteString("  lead");
    w.WriteFloat(-1e-20L);
    w.WriteListEnd();
    w.WriteListEnd();
}

// Reads back what WriteGolden wrote. The stream must be the one the reader works on, since peek
// compares its position around the calls.
void ReadGolden(TVirtualReader& r, TStream& stream)
{
    struct Step {
        TValueType next;
        bool endOfList;
    };
    // NextValue and EndOfList may look ahead but must leave the position alone, otherwise the read
    // that follows would start in the wrong place.
    auto peek = [&](TValueType expected, bool endOfList) {
        const int64_t pos = stream.Position();
        EXPECT_EQ(r.NextValue(), expected);
        EXPECT_EQ(r.EndOfList(), endOfList);
        EXPECT_EQ(stream.Position(), pos);
    };
    peek(vaList, false);
    r.ReadListBegin();
    peek(vaInt32, false);
    EXPECT_EQ(r.ReadInteger(), 42);
    peek(vaString, false);
    EXPECT_EQ(r.ReadString(), "a\nb # x");
    peek(vaTrue, false);
    EXPECT_TRUE(r.ReadBoolean());
    // The text form stores floats under the same "Int" keyword as integers, so 2.5 is announced as
    // vaInt32. A caller must know from its own layout that a float is due.
    peek(vaInt32, false);
    EXPECT_EQ(r.ReadFloat(), 2.5L);
    r.ReadListBegin();
    peek(vaFalse, false);
    EXPECT_FALSE(r.ReadBoolean());
    peek(vaBinary, false);
    uint8_t raw[3] = {};
    r.Read(raw, 3);
    EXPECT_EQ(raw[0], 0x00);
    EXPECT_EQ(raw[1], 0xAB);
    EXPECT_EQ(raw[2], 0x7F);
    EXPECT_EQ(r.ReadString(), "  lead");
    // Compared as double with a small tolerance, because a decimal text need not convert back to
    // the very last bit of the wider type.
    EXPECT_DOUBLE_EQ(static_cast<double>(r.ReadFloat()), -1e-20);
    peek(vaNull, true);
    r.ReadListEnd();
    r.ReadListEnd();
}

// Installs a decimal comma in the C and C++ locales for the test's duration.
class TCommaLocale {
public:
    struct TCommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // std::locale takes ownership of the new facet and deletes it with its last user. Setting the
    // global locale returns the previous one, which goes straight into saved_.
    TCommaLocale() : saved_(std::locale::global(std::locale(std::locale::classic(), new TCommaPunct)))
    {
        // Copied into a string at once, because a later setlocale call may overwrite the buffer
        // behind the returned pointer.
        savedC_ = std::setlocale(LC_ALL, nullptr);
        // If the system lacks this locale, setlocale changes nothing and only the C++ comma is in
        // force.
        std::setlocale(LC_ALL, "de_DE.utf8");
    }
    // Restoring in the destructor covers tests that end early, so later tests in the same process
    // don't inherit the comma.
    ~TCommaLocale()
    {
        std::setlocale(LC_ALL, savedC_.c_str());
        std::locale::global(saved_);
    }

private:
    std::locale saved_;
    std::string savedC_;
};

// Reading starts from the constant, not from the text just written, so a mistake shared by writer
// and reader can't cancel itself out.
TEST(TextFiler, WritesTheGoldenTextAndReadsItBack)
{
    EXPECT_EQ(TextOf([](auto& w) { WriteGolden(w); }), cGoldenText);
    TStringStream ss(cGoldenText);
    TTextReader r(&ss);
    ReadGolden(r, ss);
}

TEST(TextFiler, IgnoresACommaDecimalLocale)
{
    // Has to exist before the writer and reader are built, so that the comma is in force both when
    // they are set up and when they convert numbers.
    TCommaLocale comma;
    EXPECT_EQ(TextOf([](auto& w) { WriteGolden(w); }), cGoldenText);
    TStringStream ss(cGoldenText);
    TTextReader r(&ss);
    ReadGolden(r, ss);
}

TEST(TextFiler, RoundTripsAwkwardStrings)
{
    // Picks what could clash with the line format: blanks at either end, the escape character with
    // and without digits after it, the closing period, line breaks and a zero byte. "#010" has to
    // return as four characters, not as a line feed.
    const std::string strings[] = {"",
                                   " ",
                                   "   x  ",
                                   "#",
                                   "##12",
                                   "a#b.",
                                   "tab\there",
                                   "\r\n",
                                   ".",
                                   "#010",
                                   std::string("\0z", 2),
                                   "caf\xC3\xA9",
                                   "\x7F"};
    // All strings go into one text, so a line split or ended wrongly also upsets the strings after
    // it.
    const std::string text = TextOf([&](auto& w) {
        for (const std::string& s : strings)
            w.WriteString(s);
    });
    TStringStream ss(text);
    TTextReader r(&ss);
    for (const std::string& s : strings)
        EXPECT_EQ(r.ReadString(), s);
}

TEST(TextReader, ReportsMalformedLines)
{
    struct Case {
        const char* text;
        int read; // 0 integer, 1 string, 2 raw of 2 bytes, 3 list end
        const char* message;
    };
    // "Str abc" lacks the closing period, while "Str #1." has one. An escape takes the three
    // characters after the #, and here only "1." is left, which explains the odd number in the
    // last message.
    const Case cases[] = {
        {"Str x.\r\n", 0, "Invalid type, expected \"Int\", found \"Str\"."},
        {"", 0, "Invalid type, expected \"Int\", found \"\"."},
        {"Int 3\r\n", 3, "Invalid type, expected \"}\", found \"Int\"."},
        {"Str abc\r\n", 1, "Invalid stored string."},
        {"Str\r\n", 1, "Invalid stored string."},
        {"Raw 0A\r\n", 2, "Raw data too short"},
        {"Raw 0G11\r\n", 2, "Invalid raw data"},
        {"Int 12x\r\n", 0, "'12x' is not a valid integer value"},
        {"Str #1.\r\n", 1, "'1.' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        TStringStream ss(c.text);
        TTextReader r(&ss);
        uint8_t raw[2];
        try {
            switch (c.read) {
            case 0:
                r.ReadInteger();
                break;
            case 1:
                r.ReadString();
                break;
            case 2:
                r.Read(raw, 2);
                break;
            default:
                r.ReadListEnd();
            }
            ADD_FAILURE() << c.text << ": no error";
        } catch (const Exception& e) {
            // Only the start of the message is compared, so further detail after it is allowed.
            EXPECT_THAT(e.Message(), testing::StartsWith(c.message)) << c.text;
        }
    }
}

TEST(TextReader, TakesALastLineWithoutLineFeedAndDropsControlBytes)
{
    // The tabs are dropped and the extra blanks skipped, so the first line still reads as the
    // keyword Int. The second line ends with the stream instead of a line feed.
    TStringStream ss("\tInt\t  7 \r\nBool  True");
    TTextReader r(&ss);
    EXPECT_EQ(r.NextValue(), vaInt32);
    EXPECT_THROW(r.ReadBoolean(), EFilerException); // consumes the "Int" line
    EXPECT_TRUE(r.ReadBoolean());
    EXPECT_EQ(r.NextValue(), vaNull);
    // Differs from the binary reader, which reports the end of a list when the stream runs out.
    // The text reader wants an actual closing brace.
    EXPECT_FALSE(r.EndOfList());
}

TEST(VirtualFilers, StringListsKeepLinesAndIntegerTags)
{
    TStringList source;
    // The object slot carries a plain number cast to a pointer. It must never be dereferenced.
    source.AddObject("one", reinterpret_cast<TObject*>(intptr_t{7}));
    source.AddObject("two", reinterpret_cast<TObject*>(intptr_t{-3}));
    source.AddObject("three", &source); // a real object is stored as 0
    for (bool text : {false, true}) {
        TStringStream ss;
        std::unique_ptr<TVirtualWriter> w(text ? static_cast<TVirtualWriter*>(new TTextWriter(&ss))
                                               : new TBinaryWriter(&ss));
        w->WriteTStrings(&source);
        // A null list is allowed and reads back as an empty one, which the second ReadTStrings
        // call relies on.
        w->WriteTStrings(nullptr, false);
        ss.SetPosition(0);
        std::unique_ptr<TVirtualReader> r(text ? static_cast<TVirtualReader*>(new TTextReader(&ss))
                                               : new TBinaryReader(&ss));
        TStringList dest;
        // Left in on purpose: the count of 3 afterwards shows that reading replaces the contents
        // instead of appending.
        dest.Add("old");
        r->ReadTStrings(&dest);
        ASSERT_EQ(dest.Count(), 3);
        EXPECT_EQ(dest[2], "three");
        EXPECT_EQ(reinterpret_cast<intptr_t>(dest.Objects(0)), 7);
        EXPECT_EQ(reinterpret_cast<intptr_t>(dest.Objects(1)), -3);
        EXPECT_EQ(dest.Objects(2), nullptr);
        r->ReadTStrings(&dest);
        EXPECT_EQ(dest.Count(), 0);
    }
    // Boolean true, then the integer 2147483647, then nothing. The reader must fail with a read
    // error instead of believing the number.
    TStringStream huge(Bytes({9, 4, 0xFF, 0xFF, 0xFF, 0x7F}));
    TBinaryReader r(&huge);
    TStringList dest;
    EXPECT_THROW(r.ReadTStrings(&dest), EReadError);
}

TEST(UTF8ToWideString, DecodesWithoutReadingPastTheInput)
{
    struct Case {
        std::string in;
        std::u16string out;
    };
    // The last case shows the surrogate arithmetic with no upper limit applied: 0x200000 less
    // 0x10000 is 0x1F0000, its upper part 0x7C0 added to 0xD800 gives 0xDFC0, and the lower ten
    // bits are zero, giving 0xDC00. A sequence cut short yields one replacement character, however
    // many of its bytes were present.
    const Case cases[] = {
        {"", u""},
        {"Az", u"Az"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\x80", u"\u0080"},                                      // a stray trailing byte is taken as it is
        {"\xE2\x82", u"\xFFFD"},                                  // cut by the end of the input
        {"a\xF0\x9F", u"a\xFFFD"},                                // ... ends the result
        {"\xFE\x80\x80\x80\x80\x80", u"\xFFFD"},                  // above 0x7FFFFFFF
        {"\xF8\x88\x80\x80\x80", std::u16string{0xDFC0, 0xDC00}}, // 0x200000 as a pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(UTF8ToWideString(c.in), c.out) << Hex(c.in);
}

// ---- Persistent objects ----

TEST(PersistentObject, SavesWithSignatureAndRejectsAWrongOne)
{
    TMyObject obj;
    obj.value = 300;
    obj.text = "hi";
    EXPECT_EQ(Hex(obj.SaveToString()), "02 00 03 2C 01 06 02 68 69");
    obj.signature = "SIG1";
    const std::string saved = obj.SaveToString();
    // The signature is stored as raw characters with neither tag nor length, so a loader has to
    // know how many bytes to expect from its own signature.
    EXPECT_EQ(saved.substr(0, 4), "SIG1");

    TMyObject copy;
    copy.signature = "SIG1";
    copy.LoadFromString(saved);
    EXPECT_EQ(copy.value, 300);
    EXPECT_EQ(copy.text, "hi");

    TMyObject other;
    other.signature = "SIG2";
    other.value = 5;
    try {
        other.LoadFromString(saved);
        FAIL() << "no error";
    } catch (const EInvalidFileSignature& e) {
        EXPECT_EQ(e.Message(), "Invalid file signature");
    }
    // The old value survives because the signature is compared before ReadFromFiler gets to run.
    EXPECT_EQ(other.value, 5);
}

TEST(PersistentObject, ReportsUnknownArchiveVersions)
{
    TMyObject obj;
    try {
        // The integer 3 stands where the version belongs. The class name in the message comes from
        // the object being read.
        obj.LoadFromString(Bytes({2, 3}));
        FAIL() << "no error";
    } catch (const EFilerException& e) {
        EXPECT_EQ(e.Message(), "TMyObject : unknown archive version 3");
    }
    try {
        RaiseFilerException(TOtherObject::StaticClass(), -7);
    } catch (const EFilerException& e) {
        EXPECT_EQ(e.Message(), "TOtherObject : unknown archive version -7");
    }
}

TEST(PersistentObject, AssignsClonesAndUsesTheTextForm)
{
    TMyObject obj;
    obj.value = -9;
    obj.text = "#x\n";
    // The caller owns the clone, hence the unique_ptr.
    std::unique_ptr<TPersistentObject> clone(obj.CreateClone());
    // Shows that cloning through the base interface still creates an object of the source's own
    // class.
    auto* typed = dynamic_cast<TMyObject*>(clone.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->value, -9);
    EXPECT_EQ(typed->text, "#x\n");

    const std::string text = obj.SaveToString(VirtualWriterClassOf<TTextWriter>());
    EXPECT_EQ(text, "Int 0\r\nInt -9\r\nStr #035x#010.\r\n");
    TMyObject back;
    back.LoadFromString(text, VirtualReaderClassOf<TTextReader>());
    EXPECT_EQ(back.text, "#x\n");

    TOtherObject foreign;
    EXPECT_THROW(back.Assign(&foreign), EConvertError);
    // The count goes to 1 and back to 0, yet the object must not delete itself: it lives on the
    // stack and is queried again below.
    EXPECT_EQ(obj._AddRef(), 1);
    EXPECT_EQ(obj._Release(), 0);
    // This class reports -1 for both calls and so keeps no count that a caller could use.
    TGLInterfacedPersistent interfaced;
    EXPECT_EQ(interfaced._AddRef(), -1);
    EXPECT_EQ(interfaced._Release(), -1);
    void* found = nullptr;
    // Asking for a base class succeeds and hands back the object itself. An unrelated class gives
    // E_NOINTERFACE.
    EXPECT_EQ(obj.QueryInterface(TPersistentObject::StaticClass(), &found), S_OK);
    EXPECT_EQ(found, &obj);
    EXPECT_EQ(obj.QueryInterface(TOtherObject::StaticClass(), &found), E_NOINTERFACE);
}

TEST(PersistentObject, FilesUseTheClassFilersAndStreamsTheBinaryForm)
{
    // The process id keeps test runs that happen side by side from sharing a file.
    const std::string fileName =
        (std::filesystem::temp_directory_path() / ("persistent-" + std::to_string(::getpid()) + ".txt")).string();
    TTextFileObject obj;
    obj.signature = "TXT1";
    obj.value = 12;
    obj.SaveToFile(fileName);
    TStringList lines;
    lines.LoadFromFile(fileName);
    // The text form has no untagged data, so the signature becomes a Raw line: 54 58 54 31 are the
    // codes of "TXT1".
    EXPECT_EQ(lines.Text(), "Raw 54585431\r\nInt 0\r\nInt 12\r\nStr .\r\n");
    TTextFileObject back;
    back.signature = "TXT1";
    back.LoadFromFile(fileName);
    EXPECT_EQ(back.value, 12);
    EXPECT_EQ(obj.SaveToString().substr(0, 6), std::string("TXT1\x02\x00", 6)); // streams default to binary
    // A filer class given in the call overrides the one the object would choose. Loading must then
    // name the matching reader, because the default for files of this class is text.
    obj.SaveToFile(fileName, VirtualWriterClassOf<TBinaryWriter>());
    // Cleared so that the 12 expected below can only have come from the file.
    back.value = 0;
    back.LoadFromFile(fileName, VirtualReaderClassOf<TBinaryReader>());
    EXPECT_EQ(back.value, 12);
    std::filesystem::remove(fileName);
    try {
        back.LoadFromFile(fileName);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "File not found: \"" + fileName + "\"");
    }
}

// ---- Object list ----

// A list element that counts its own destruction.
class TTracked : public TObject {
public:
    // Holds a reference to the test's counter, which therefore has to outlive the element.
    explicit TTracked(int& freed) : freed_(freed) {}
    ~TTracked() override { ++freed_; }

private:
    int& freed_;
};

TEST(PersistentObjectList, GrowsPacksMovesAndFrees)
{
    TPersistentObjectList list;
    EXPECT_EQ(list.GrowthDelta(), 16);
    for (int i = 0; i < 16; ++i)
        list.Add(nullptr);
    EXPECT_EQ(list.Capacity(), 16);
    // The seventeenth item overflows the first block, so capacity grows by GrowthDelta from 16 to
    // 32.
    list.Add(nullptr);
    EXPECT_EQ(list.Capacity(), 32);
    // 17 items plus 20 make 37. That exceeds 32, and the capacity becomes exactly what is needed,
    // not a multiple of 16.
    list.AddNils(20);
    EXPECT_EQ(list.Capacity(), 37);
    EXPECT_EQ(list.Count(), 37);
    list.Pack();
    EXPECT_EQ(list.Count(), 0);
    // Popping an empty list returns null and leaves the count at zero.
    EXPECT_EQ(list.Pop(), nullptr);
    EXPECT_EQ(list.Count(), 0);

    int freed = 0;
    TObject* o[4] = {new TTracked(freed), new TTracked(freed), new TTracked(freed), new TTracked(freed)};
    for (TObject* p : {o[0], static_cast<TObject*>(nullptr), o[1], static_cast<TObject*>(nullptr)})
        list.Add(p);
    list.Pack();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], o[0]);
    EXPECT_EQ(list[1], o[1]);
    list.Add(o[2]);
    list.Add(o[3]);
    // The second index is the final position: o0 o1 o2 o3 becomes o1 o2 o0 o3. Move(2, 0) then
    // undoes it.
    list.Move(0, 2);
    EXPECT_THAT(std::vector<TObject*>(list.List(), list.List() + 4), testing::ElementsAre(o[1], o[2], o[0], o[3]));
    list.Move(2, 0);
    // The arguments are an index and a count. The two nils go in after o0 and DeleteItems takes
    // the same two out, so DeleteAndFreeItems meets o1 and o2 and leaves o0 and o3.
    list.InsertNils(1, 2);
    list.DeleteItems(1, 2);
    list.DeleteAndFreeItems(1, 2);
    EXPECT_EQ(freed, 2);
    EXPECT_THAT(std::vector<TObject*>(list.List(), list.List() + list.Count()), testing::ElementsAre(o[0], o[3]));
    EXPECT_EQ(list.RemoveAndFree(o[3]), 1);
    EXPECT_EQ(list.Remove(o[3]), -1);
    list.Insert(0, nullptr);
    // Clear drops the pointers without freeing them. The counter stays at 3 and o0 is still valid
    // to be added again.
    list.Clear();
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(list.Capacity(), 0);
    list.Add(o[0]);
    list.PopAndFree();
    EXPECT_EQ(freed, 4);
    try {
        list.RaiseIndexError();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "Invalid list index");
    }
}

TEST(PersistentObjectList, SortsWithTheGivenQuicksort)
{
    // Equal keys come out in the quicksort's own order, which callers can observe.
    TMyObject items[5];
    const int keys[5] = {2, 1, 2, 1, 2};
    TPersistentObjectList list;
    for (int i = 0; i < 5; ++i) {
        items[i].value = keys[i];
        list.Add(&items[i]);
    }
    // The comparison returns a negative, zero or positive number. Subtracting is fine for these
    // small keys but could overflow for values far apart.
    list.Sort(
        [](TObject* a, TObject* b) { return static_cast<TMyObject*>(a)->value - static_cast<TMyObject*>(b)->value; });
    EXPECT_THAT(std::vector<TObject*>(list.List(), list.List() + 5),
                testing::ElementsAre(&items[3], &items[1], &items[4], &items[0], &items[2]));
    list.Clear();
}

TEST(PersistentObjectList, ArchivesObjectsByClassNameThenIndex)
{
    EXPECT_EQ(GetClass("TPersistentObjectList"), TPersistentObjectList::StaticClass());
    // Loading turns the stored class names back into classes, which works only for registered
    // ones.
    RegisterClasses({TMyObject::StaticClass(), TOtherObject::StaticClass()});
    TPersistentObjectList list;
    auto* a = new TMyObject;
    a->value = 1;
    auto* b = new TMyObject;
    b->value = 2;
    int freed = 0;
    TTracked foreign(freed);
    list.Add(a);
    list.Add(nullptr);
    list.Add(b);
    list.Add(&foreign);
    // After version 0 and the list start, the first TMyObject is stored with its class name. The
    // second is stored as index 0, since its class is known by then. The null entry and the object
    // that isn't persistent both become 08 02 00, boolean false and integer 0.
    const std::string archive = list.SaveToString();
    EXPECT_EQ(Hex(archive), "02 00 01 "
                            "06 09 54 4D 79 4F 62 6A 65 63 74 02 00 02 01 06 00 "
                            "08 02 00 "
                            "02 00 02 00 02 02 06 00 "
                            "08 02 00 00");
    // The tracked object lives on the stack, so it is taken out before Clean deals with the rest.
    list.Delete(3);

    TPersistentObjectList back;
    int oldFreed = 0;
    // Loading has to free what the list held before, which the counter confirms below.
    back.Add(new TTracked(oldFreed));
    back.LoadFromString(archive);
    EXPECT_EQ(oldFreed, 1);
    ASSERT_EQ(back.Count(), 4);
    EXPECT_EQ(dynamic_cast<TMyObject*>(back[0])->value, 1);
    EXPECT_EQ(back[1], nullptr);
    EXPECT_EQ(dynamic_cast<TMyObject*>(back[2])->value, 2);
    EXPECT_EQ(back[3], nullptr);

    TPersistentObjectList text;
    text.LoadFromString(list.SaveToString(VirtualWriterClassOf<TTextWriter>()), VirtualReaderClassOf<TTextReader>());
    ASSERT_EQ(text.Count(), 3);
    EXPECT_EQ(dynamic_cast<TMyObject*>(text[2])->value, 2);
    back.Clean();
    text.Clean();
    list.Clean();
}

// Records the objects the list announces before they read themselves.
class TCreationWatcher : public TObject {
public:
    void Created(TObject* sender)
    {
        // A value of 0 means that the object hasn't read its fields yet, so the stored values must
        // be other than 0 to tell the two states apart.
        auto* obj = dynamic_cast<TMyObject*>(sender);
        seen.push_back(obj != nullptr && obj->value == 0 ? "fresh" : "read");
    }
    std::vector<std::string> seen;
};

TEST(PersistentObjectList, CallsTheEventBeforeEachObjectReads)
{
    RegisterClass(TMyObject::StaticClass());
    TPersistentObjectList list;
    list.Add(new TMyObject);
    list.Add(new TMyObject);
    static_cast<TMyObject*>(list[0])->value = 4;
    static_cast<TMyObject*>(list[1])->value = 5;
    // The list writes no signature, so ReadFromFilerWithEvent can start at the first byte of the
    // saved string.
    TStringStream ss(list.SaveToString());
    TBinaryReader r(&ss);
    TCreationWatcher watcher;
    TPersistentObjectList back;
    back.ReadFromFilerWithEvent(&r, MakeMethod<&TCreationWatcher::Created>(&watcher));
    EXPECT_THAT(watcher.seen, testing::ElementsAre("fresh", "fresh"));
    EXPECT_EQ(back.Count(), 2);
    back.Clean();
    list.Clean();
}

TEST(PersistentObjectList, RejectsBrokenArchivesKeepingWhatWasRead)
{
    RegisterClasses({TMyObject::StaticClass(), TStringList::StaticClass()});
    // One complete entry: the nine-letter class name, version 0, value 1 and an empty text.
    const std::string myObject = Bytes({6, 9}) + "TMyObject" + Bytes({2, 0, 2, 1, 6, 0});
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
        int kept;
    };
    // Index 1 is refused because a single class has been named so far, making 0 the only valid
    // index. In the last case the list end mark is missing: the loop stops at the end of the
    // stream and the error comes from reading the mark, after one object was kept. TStringList is
    // registered above so that its case fails for its type, not for an unknown name.
    const Case cases[] = {
        {"unknown class index", Bytes({2, 0, 1}) + myObject + Bytes({2, 1}), "Broken ObjectList archive", 1},
        {"negative class index", Bytes({2, 0, 1, 2, 0xFF}), "Broken ObjectList archive", 0},
        {"float entry", Bytes({2, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F, 0}), "Broken ObjectList archive", 0},
        {"not a persistent object", Bytes({2, 0, 1, 6, 11}) + "TStringList" + Bytes({0}), "Broken ObjectList archive",
         0},
        {"unknown class", Bytes({2, 0, 1, 6, 4}) + "TFoo" + Bytes({0}), "Class TFoo not found", 0},
        {"version", Bytes({2, 1}), "TPersistentObjectList : unknown archive version 1", 0},
        {"cut short", Bytes({2, 0, 1}) + myObject, "Stream read error", 1},
    };
    for (const Case& c : cases) {
        TPersistentObjectList list;
        try {
            list.LoadFromString(c.bytes);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.what;
        }
        EXPECT_EQ(list.Count(), c.kept) << c.what;
        list.Clean();
    }
    // A stored pointer value never comes back as a pointer.
    TPersistentObjectList list;
    // The entry is boolean true followed by the integer 0x12345678. It still takes up a place in
    // the list, but as null.
    list.LoadFromString(Bytes({2, 0, 1, 9, 4, 0x78, 0x56, 0x34, 0x12, 0}));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], nullptr);
}

} // namespace
} // namespace vx

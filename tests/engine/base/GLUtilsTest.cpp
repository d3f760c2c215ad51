/*
 * Pins down the edge cases of the utility functions, largely with tables of inputs and expected
 * results. The number readers fall into two groups: TryStrToFloat judges a whole text and leaves
 * its output alone when it refuses, while ParseInteger and ParseFloat skip to the first number,
 * move the caller's pointer behind it and give 0 if there is none. The file tests share a fixture
 * that gives each test its own directory and clears the global file hook afterwards, so a redirect
 * set by one test can't reach the next.
 */
#include "engine/base/GLUtils.h"

#include "engine/base/ApplicationFileIO.h"
#include "rtl/ClassesFiler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace vx {
namespace {

TEST(GLUtilsTest, PowersOfTwo)
{
    // For 5 the neighbours are 8 above and 4 below, and a power of two is its own neighbour both
    // ways. Zero and negative values give 1 and don't count as powers.
    struct Case {
        int32_t value, up, down;
        bool isPower;
    } cases[] = {
        {-7, 1, 1, false}, {0, 1, 1, false},          {1, 1, 1, true},
        {3, 4, 2, false},  {4, 4, 4, true},           {5, 8, 4, false},
        {6, 8, 4, false},  {1025, 2048, 1024, false}, {1 << 30, 1 << 30, 1 << 30, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundUpToPowerOf2(c.value), c.up) << c.value;
        EXPECT_EQ(RoundDownToPowerOf2(c.value), c.down) << c.value;
        EXPECT_EQ(IsPowerOf2(c.value), c.isPower) << c.value;
    }
    EXPECT_EQ(RoundDownToPowerOf2((1 << 30) + 1), 1 << 30);
    EXPECT_EQ(RoundDownToPowerOf2(std::numeric_limits<int32_t>::max()), 1 << 30);
    // The smallest integer has a single bit set, its sign bit, so a test of the bits alone would
    // take it for a power of two.
    EXPECT_FALSE(IsPowerOf2(std::numeric_limits<int32_t>::min()));
    try {
        // The next power would be 2^31, which an int32_t can't hold. The exception is caught by
        // hand so that its message can be checked too.
        RoundUpToPowerOf2((1 << 30) + 1);
        FAIL() << "no exception";
    } catch (const EGLUtilsException& e) {
        EXPECT_EQ(e.Message(), "RoundUpToPowerOf2: 1073741825 is out of range");
    }
}

TEST(GLUtilsTest, WordsWidenWithoutSign)
{
    const uint16_t source[] = {0, 1, 0xFFFF, 0x8000};
    // One element more than is converted: the last -1 must survive, which shows that nothing is
    // written beyond the count.
    int32_t dest[5] = {-1, -1, -1, -1, -1};
    WordToIntegerArray(source, dest, 4);
    EXPECT_EQ(std::vector<int32_t>(dest, dest + 5), (std::vector<int32_t>{0, 1, 65535, 32768, -1}));
    // With a count of zero neither pointer may be read.
    WordToIntegerArray(nullptr, nullptr, 0);
}

TEST(GLUtilsTest, CRLFLines)
{
    TStringStream stream;
    WriteCRLFString(stream, "ab");
    // A lone CR or LF is part of the line; only the pair ends it.
    WriteCRLFString(stream, "c\rd\ne");
    stream.WriteString("tail");
    EXPECT_EQ(stream.DataString(), "ab\r\nc\rd\ne\r\ntail");
    stream.SetPosition(0);
    EXPECT_EQ(ReadCRLFString(stream), "ab");
    EXPECT_EQ(ReadCRLFString(stream), "c\rd\ne");
    // The last line has no CRLF and runs to the end of the stream; reading on from there gives an
    // empty string.
    EXPECT_EQ(ReadCRLFString(stream), "tail");
    EXPECT_EQ(ReadCRLFString(stream), "");
}

TEST(GLUtilsTest, TryStrToFloatTable)
{
    // No value means the text must be refused. A comma counts as a decimal point, so "1,5E2" is
    // 1.5 * 100 = 150. Near neighbours differ: spaces alone give 0 but an empty text is refused,
    // "2E+" gives 2 but "2E" is refused, and "0 0 1" gives 1 but "1 2" is refused.
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"12.5", 12.5},
        {"12,5", 12.5},
        {"1,5E2", 150},
        {"15E2", 1500},
        {"1.5E-2", 0.015},
        {"-3", -3},
        {"+7", 7},
        {"  42", 42},
        {"42  ", 42},
        {"0 0 1", 1},
        {"   ", 0},
        {"12.", 12},
        {"2E+", 2},
        {"1e5", 100000},
        {"", std::nullopt},
        {"2E", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {"1-2", std::nullopt},
        {"1E2.5", std::nullopt},
        {"1E--2", std::nullopt},
        {"1EE2", std::nullopt},
    };
    for (const auto& c : cases) {
        // A value that no case expects, so a refused text that still wrote to the output would
        // show.
        Extended value = -99;
        bool ok = TryStrToFloat(std::string(c.text), value);
        EXPECT_EQ(ok, c.value.has_value()) << '"' << c.text << '"';
        // The tolerance grows with the expected value; for an expected 0 it is 0, so the result
        // must be exact.
        if (c.value)
            EXPECT_NEAR(static_cast<double>(value), *c.value, std::fabs(*c.value) * 1e-15) << c.text;
        else
            EXPECT_EQ(value, -99) << "untouched on failure: " << c.text;
    }
    EXPECT_EQ(StrToFloatDef("abc", 7.0L), 7);
    EXPECT_EQ(StrToFloatDef("  42"), 42);
    // Without a default argument a refused text gives 0.
    EXPECT_EQ(StrToFloatDef("4 2"), 0);
}

TEST(GLUtilsTest, HugeExponentsSaturate)
{
    Extended value = 0;
    // The exponent is too large for a 64-bit integer, so it must be limited while its digits are
    // read; a wrapped one could come out small or with the wrong sign.
    ASSERT_TRUE(TryStrToFloat(std::string("1E99999999999999999999999"), value));
    EXPECT_TRUE(std::isinf(value));
    ASSERT_TRUE(TryStrToFloat(std::string("1E-99999999999999999999999"), value));
    EXPECT_EQ(value, 0);
    const char* text = "5e-99999999999999999999";
    EXPECT_EQ(ParseFloat(text), 0);
}

TEST(GLUtilsTest, ColorText)
{
    // Red sits in the lowest byte, so $0000FF and 255 are the same colour. Hex may start with $,
    // 0x or x, and a name may carry cl, clr or no prefix, in any case.
    struct Case {
        const char* text;
        std::optional<TColor> color;
    } cases[] = {
        {"$0000FF", clRed},
        {"255", clRed},
        {"0xFF", clRed},
        {"xff", clRed},
        {"clRed", clRed},
        {"clrRed", clRed},
        {"Red", clRed},
        {"clrbtnface", clBtnFace},
        {"-1", -1},
        {"blue", clBlue},
        {"notAColour", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Stays in place when the text is refused, which the value_or below checks together with
        // the successful cases.
        TColor color = 12345;
        EXPECT_EQ(TryStringToColorAdvanced(c.text, color), c.color.has_value()) << c.text;
        EXPECT_EQ(color, c.color.value_or(12345)) << c.text;
        EXPECT_EQ(StringToColorAdvancedSafe(c.text, 777), c.color.value_or(777)) << c.text;
    }
    try {
        StringToColorAdvanced("bad");
        FAIL() << "no exception";
    } catch (const EGLUtilsException& e) {
        EXPECT_EQ(e.Message(), "'bad' is not a valid color format!");
    }
}

TEST(GLUtilsTest, PointerParsers)
{
    // The first call skips "x=", reads -12 and stops at the comma. The second skips the comma and
    // reads 7. At the terminator further calls give 0 and don't move on.
    std::string text = "x=-12,7";
    const char* p = text.c_str();
    EXPECT_EQ(ParseInteger(p), -12);
    EXPECT_EQ(*p, ',');
    EXPECT_EQ(ParseInteger(p), 7);
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(ParseInteger(p), 0);
    EXPECT_EQ(*p, '\0');

    // This is 2^32 + 1, so 1 is left after the wrap.
    const char* wrap = "4294967297";
    EXPECT_EQ(ParseInteger(wrap), 1) << "32-bit wrap";
    const char* nil = nullptr;
    EXPECT_EQ(ParseInteger(nil), 0);
    EXPECT_EQ(ParseFloat(nil), 0);

    // rest is the character the pointer must stand on afterwards. In "v .5;" the point is skipped
    // along with the other leading text, so the value is 5, and "abc" is used up to its end.
    struct Case {
        const char* text;
        double value;
        char rest;
    } cases[] = {
        {"1.5e3", 1500, '\0'},  {"abc", 0, '\0'},      {"v .5;", 5, ';'},
        {"-2.25x", -2.25, 'x'}, {"3E-2 4", 0.03, ' '}, {"+1.e+1", 10, '\0'},
    };
    for (const auto& c : cases) {
        const char* q = c.text;
        EXPECT_NEAR(static_cast<double>(ParseFloat(q)), c.value, 1e-12) << c.text;
        EXPECT_EQ(*q, c.rest) << c.text;
    }
}

TEST(GLUtilsTest, SemicolonNumbers)
{
    // Each number but the last ends at a ';'; a missing ';' gives 0 and leaves the text for the last.
    const struct {
        const char* text;
        std::vector<float> expected; // empty: the text does not convert
        // How many numbers are asked for. With "4;5" and 3, the first takes 4, the second finds no
        // ';' and becomes 0, and the last takes 5. With "1;2;3;4" and 2, the last is left with
        // "2;3;4", which doesn't convert. Unlike in TryStrToFloat, a comma is refused.
        size_t count;
    } cases[] = {
        {"1;2;3;4", {1, 2, 3, 4}, 4},
        {"0.5", {0, 0, 0, 0.5f}, 4},
        {"4;5", {4, 0, 5}, 3},
        {" -1.5 ; 2e1 ", {-1.5f, 20}, 2},
        {"7", {7}, 1},
        {"1;2;3;4", {}, 2},
        {";1", {}, 2},
        {"1;", {}, 2},
        {"1,5;2", {}, 2},
        {"", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<float> values(c.count, -9.0f);
        if (c.expected.empty()) {
            EXPECT_THROW(ReadSemicolonNumbers(c.text, values), EConvertError);
        } else {
            ReadSemicolonNumbers(c.text, values);
            EXPECT_EQ(values, c.expected);
        }
    }
}

TEST(GLUtilsTest, SqrtTableTruncates)
{
    const TSqrt255Array& table = *GetSqrt255Array();
    // Entry i is the square root of 255 * i, cut off: 255 gives 15.97 and so 15, and 64 * 255 =
    // 16320 gives 127.7 and so 127.
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[1], 15);
    EXPECT_EQ(table[64], 127);
    EXPECT_EQ(table[255], 255);
    EXPECT_EQ(GetSqrt255Array(), &table);
}

class GLUtilsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep runs at the same time out of each other's files.
        dir_ =
            std::filesystem::temp_directory_path() / ("glutils-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        // The hook is global and would otherwise keep redirecting files in later tests.
        vAFIOCreateFileStream = nullptr;
        std::filesystem::remove_all(dir_);
    }
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

TEST_F(GLUtilsFileTest, StringsAndSizes)
{
    const std::string path = PathOf("data.bin");
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    const std::string data("a\0b\r\nc", 6);
    SaveAnsiStringToFile(path, data);
    EXPECT_EQ(LoadAnsiStringFromFile(path), data);
    EXPECT_EQ(SizeOfFile(path), 6);
    SaveAnsiStringToFile(path, "");
    EXPECT_EQ(SizeOfFile(path), 0);
    EXPECT_EQ(LoadAnsiStringFromFile(path), "");

    // A missing file reads as empty and has size 0; neither call raises an exception.
    EXPECT_EQ(LoadAnsiStringFromFile(PathOf("missing")), "");
    EXPECT_EQ(SizeOfFile(PathOf("missing")), 0);

    // A Windows-style name from a stored file finds what CreateFileStream opens.
    std::filesystem::create_directories(dir_ / "Sub");
    SaveAnsiStringToFile(PathOf("Sub/Name.txt"), "xyz");
    const std::string stored = dir_.string() + "\\sub\\NAME.TXT";
    EXPECT_EQ(LoadAnsiStringFromFile(stored), "xyz");
    EXPECT_EQ(SizeOfFile(stored), 3);
}

class TSettings : public TComponent {
    VX_CLASS(TSettings, TComponent)
public:
    explicit TSettings(TComponent* AOwner) : TComponent(AOwner) {}
    // The names given here are those under which the two fields are written and found again.
    static void Publish(TPublisher& p)
    {
        p.Property("Count", &TSettings::count);
        p.Property("Caption", &TSettings::caption);
    }
    int32_t count = 0;
    std::string caption;
};

// The hook is a plain function pointer and can't carry data of its own, so its target lives in a
// global.
std::string redirectTarget;

// A file hook that sends every file to one place.
TStream* RedirectingHook(const std::string&, uint16_t mode)
{
    return new TFileStream(redirectTarget, mode);
}

TEST_F(GLUtilsFileTest, ComponentsAsTextAndBinary)
{
    for (bool asText : {true, false}) {
        const std::string path = PathOf(asText ? "settings.txt" : "settings.bin");
        TSettings source(nullptr);
        source.SetName("Settings");
        source.count = 42;
        source.caption = "Hello";
        SaveComponentToFile(&source, path, asText);
        // rfind with position 0 only tests whether the file starts with this text, which shows
        // that the chosen format was written.
        EXPECT_EQ(LoadAnsiStringFromFile(path).rfind(asText ? "object Settings: TSettings" : "TPF0", 0), 0u);

        TSettings target(nullptr);
        LoadComponentFromFile(&target, path, asText);
        EXPECT_EQ(target.count, 42);
        EXPECT_EQ(target.caption, "Hello");
    }
    // Unlike LoadAnsiStringFromFile, loading a component from a missing file raises.
    EXPECT_THROW(LoadComponentFromFile(nullptr, PathOf("missing.txt")), Exception);
}

TEST_F(GLUtilsFileTest, ComponentThroughARedirectingFileHook)
{
    redirectTarget = PathOf("redirected.txt");
    vAFIOCreateFileStream = &RedirectingHook;
    TSettings source(nullptr);
    source.SetName("Settings");
    source.count = 7;
    // The names for saving and loading differ, so the value can only come back if both calls go
    // through the hook.
    SaveComponentToFile(&source, "nowhere/settings.txt");
    ASSERT_TRUE(std::filesystem::exists(redirectTarget));

    TSettings target(nullptr);
    LoadComponentFromFile(&target, "elsewhere/settings.txt");
    EXPECT_EQ(target.count, 7);
}

} // namespace
} // namespace vx

// The system utility routines: paths, conversions, clipboard transfer, files and folders, processes and Delay.
#include "kernel/CommonWinFunctions.h"

#include "rtl/ClassesFiler.h"
#include "rtl/Dialogs.h"
#include "rtl/MainLoop.h"
#include "rtl/SysUtilsFiles.h"
#include "rtl/graphics/Clipbrd.h"
#include "support/ErrorText.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace vx {
namespace {

namespace fs = std::filesystem;

// Makes a list comparable as one text. An empty list gives an empty text, and an empty entry shows
// as two bars in a row, as in "a||b".
std::string Joined(const TStrings& list)
{
    std::string s;
    for (int i = 0; i < list.Count(); ++i)
        s += (i ? "|" : "") + list[i];
    return s;
}

// Creates the missing parent folders and replaces earlier content. The stream is a temporary that
// closes at the end of the statement, so the bytes are written when the function returns.
void Store(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as an empty text, just like an empty file; tests that must tell the two
// apart ask fs::exists.
std::string Stored(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The texts the file routines showed since the last call.
std::vector<std::string> ShownMessages()
{
    std::vector<std::string> texts;
    for (const TDialogRequest& r : HeadlessUserInterface().Requests())
        texts.push_back(r.Text);
    // Emptied after reading, so each check sees only the messages that came since the previous
    // one.
    HeadlessUserInterface().Clear();
    return texts;
}

// ---- Paths ----

TEST(Paths, EndPathListsAndReplace)
{
    TOpSystem os;
    EXPECT_EQ(os.DirMakeGoodEndPath(""), "");
    EXPECT_EQ(os.DirMakeGoodEndPath("/A/"), "/A/");
    EXPECT_EQ(os.DirMakeGoodEndPath("/A"), "/A/");

    TStringList paths;
    // The old entry must be gone after the call: the routine replaces the list and does not append
    // to it.
    paths.Add("stale");
    StringToPaths("a;;b;", &paths);
    EXPECT_EQ(Joined(paths), "a|b");
    EXPECT_EQ(PathsToString(&paths), "a;b");
    paths.Insert(1, "");
    EXPECT_EQ(PathsToString(&paths), "a;b") << "empty entries are left out";
    StringToPaths("", &paths);
    EXPECT_EQ(paths.Count(), 0);
    EXPECT_EQ(PathsToString(&paths), "");

    // Each occurrence is replaced, in folders and in the file name, without regard to case. An
    // empty search text leaves the path alone.
    EXPECT_EQ(ReplaseTextToPath("/Data/DATA/data.txt", "data", "X"), "/X/X/X.txt");
    EXPECT_EQ(ReplaseTextToPath("/abc", "", "X"), "/abc");
}

TEST(Paths, FindFileInPathsTakesTheFirstFolderThatHasIt)
{
    TTempFolder folder("vx_findinpaths");
    const std::string a = (folder.Path() / "a").string(), b = (folder.Path() / "b").string(),
                      c = (folder.Path() / "c").string();
    Store(folder.Path() / "b" / "f.txt", "b");
    Store(folder.Path() / "c" / "f.txt", "c");
    // The order in the list decides, not the name: c stands before b here and wins. Folder a was
    // never created and is passed over, as is the empty entry in the next check.
    EXPECT_EQ(FindFileInPaths("f.txt", a + ";" + c + ";" + b), c + "/f.txt");
    EXPECT_EQ(FindFileInPaths("f.txt", a + ";;" + b + ";" + c), b + "/f.txt");
    EXPECT_EQ(FindFileInPaths("g.txt", a + ";" + b), "");
}

TEST(Paths, FixAndUnFixFilePath)
{
    struct TCase {
        const char* Absolute;
        const char* Relative;
        const char* Back;
    };
    // Against the folder /A/B/; folders compare without regard to ASCII case, so the last one reads back in the
    // check path's spelling.
    for (TCase c :
         {TCase{"/A/X/f.txt", "../../X/f.txt", "/A/X/f.txt"}, TCase{"/A/f.txt", "../../f.txt", "/A/f.txt"},
          TCase{"/A/B/C/f.txt", "C/f.txt", "/A/B/C/f.txt"}, TCase{"/A/B/f.txt", "f.txt", "/A/B/f.txt"},
          TCase{"/X/f.txt", "../../../X/f.txt", "/X/f.txt"}, TCase{"/a/x/f.txt", "../../x/f.txt", "/A/x/f.txt"}}) {
        // A path that leaves the check folder gets one ".." more than the number of check folders
        // it does not share. Against /A/B/, /A/X/f.txt misses only B and gets two, while /X/f.txt
        // misses A and B and gets three. Below the check folder there is none. UnFixFilePath
        // counts the same way, so the two must change together.
        EXPECT_EQ(FixFilePath(c.Absolute, "/A/B/"), c.Relative) << c.Absolute;
        EXPECT_EQ(UnFixFilePath(c.Relative, "/A/B/"), c.Back) << c.Relative;
    }
    // Backslashes read as slashes.
    EXPECT_EQ(FixFilePath("\\A\\X\\f.txt", "\\A\\B\\"), "../../X/f.txt");
    EXPECT_EQ(UnFixFilePath("..\\..\\X\\f.txt", "\\A\\B\\"), "/A/X/f.txt");
    // Left as they are: empty, no check path, another drive (relative against absolute), nothing in common.
    EXPECT_EQ(FixFilePath("", "/A/"), "");
    EXPECT_EQ(FixFilePath("/A/f.txt", ""), "/A/f.txt");
    // A relative path cannot be expressed against an absolute folder, so it comes back unchanged
    // although the letter A matches.
    EXPECT_EQ(FixFilePath("A/f.txt", "/A/"), "A/f.txt");
    EXPECT_EQ(FixFilePath("A/f.txt", "B/"), "A/f.txt");
    EXPECT_EQ(UnFixFilePath("", "/A/"), "");
    EXPECT_EQ(UnFixFilePath("/A/f.txt", "/B/"), "/A/f.txt") << "an absolute path stays";
    EXPECT_EQ(UnFixFilePath("f.txt", ""), "f.txt");
}

TEST(Paths, FixAndUnFixRoundTripOverGeneratedPaths)
{
    // The fixed seed gives the same 500 pairs on each run, so a failure can be repeated.
    std::mt19937 random(20261218);
    // The names differ even when case is ignored. Otherwise a folder could come back in the check
    // path's spelling and the exact comparison below would fail.
    const char* names[] = {"A", "b", "Cd", "e f"};
    auto segments = [&](size_t count) {
        std::vector<std::string> s;
        for (size_t i = 0; i < count; ++i)
            s.push_back(std::string(names[random() % 4]) + "/");
        return s;
    };
    for (int n = 0; n < 500; ++n) {
        // One to four folders; the check path is never just the root.
        const std::vector<std::string> checkSegments = segments(1 + random() % 4);
        std::string check = "/";
        for (const std::string& segment : checkSegments)
            check += segment;
        // A path that shares some of check's folders (none but the root, some, or all) and goes on elsewhere.
        std::string path = "/";
        // The added 1 makes the full count possible, so the path may also lie inside the check
        // folder.
        const size_t shared = random() % (checkSegments.size() + 1);
        for (size_t i = 0; i < shared; ++i)
            path += checkSegments[i];
        // Up to two more folders. By chance the first may equal the next check folder, which only
        // lengthens the shared part.
        for (const std::string& segment : segments(random() % 3))
            path += segment;
        path += "file.x";
        const std::string relative = FixFilePath(path, check);
        // Root is common to both paths, so the result must come out relative; an unchanged
        // absolute path would pass the round trip below without testing anything.
        EXPECT_NE(relative.front(), '/') << path << " against " << check;
        EXPECT_EQ(UnFixFilePath(relative, check), path) << path << " against " << check << " via " << relative;
    }
}

// ---- Conversions ----

TEST(Conversions, ColoursFontsAndRectangles)
{
    // Eight hexadecimal digits, with the highest byte kept, as the next line shows. Reading also
    // accepts colour names and plain decimal numbers: 65280 is 0xFF00.
    EXPECT_EQ(UniColorToString(255), "$000000FF");
    EXPECT_EQ(UniColorToString(0xFF00000F), "$FF00000F");
    EXPECT_EQ(UniStringToColor("$000000FF"), 255u);
    EXPECT_EQ(UniStringToColor("clRed"), 255u);
    EXPECT_EQ(UniStringToColor("65280"), 0xFF00u);
    EXPECT_THROW(UniStringToColor("reddish"), EConvertError);
    EXPECT_EQ(ColorToStr(0x00725E54), "$00725E54");
    EXPECT_EQ(StrToColor("clBlue"), clBlue);
    // Red sits in the lowest byte: 0x54 + (0x5E << 8) + (0x72 << 16) gives 0x00725E54, the reverse
    // of the usual web notation.
    EXPECT_EQ(ColorRGB(0x54, 0x5E, 0x72), 0x00725E54);
    EXPECT_EQ(ColorR(0x00725E54), 0x54);
    EXPECT_EQ(ColorG(0x00725E54), 0x5E);
    EXPECT_EQ(ColorB(0x00725E54), 0x72);

    TFont font;
    font.SetName("Arial");
    font.SetSize(10);
    font.SetStyle({fsBold});
    font.SetColor(clBlack);
    // The four flags stand for bold, italic, underline and strikeout in this order, so italic with
    // strikeout gives 0101 below. A colour that has a name is written by name, another one in
    // hexadecimal.
    EXPECT_EQ(FontToString(&font), "Arial,10,1000,clBlack");
    font.SetStyle({fsItalic, fsStrikeOut});
    font.SetColor(0x00123456);
    EXPECT_EQ(FontToString(&font), "Arial,10,0101,$00123456");
    EXPECT_EQ(FontToString(nullptr), "");

    // The same font object is reused for the following texts, which is how a kept style becomes
    // visible.
    TFont back;
    StringToFont("Arial,10,1000,clBlack", &back);
    EXPECT_EQ(back.Name(), "Arial");
    EXPECT_EQ(back.Size(), 10);
    EXPECT_EQ(back.Style(), TFontStyles{fsBold});
    EXPECT_EQ(back.Color(), clBlack);
    // Flags are read only when the "," after them is the fifth character; the style is kept otherwise.
    StringToFont("Tahoma,12,clRed", &back);
    EXPECT_EQ(back.Name(), "Tahoma");
    EXPECT_EQ(back.Size(), 12);
    EXPECT_EQ(back.Style(), TFontStyles{fsBold});
    EXPECT_EQ(back.Color(), clRed);
    StringToFont("Tahoma,12,0011,$00FF0000", &back);
    EXPECT_EQ(back.Style(), (TFontStyles{fsUnderline, fsStrikeOut}));
    EXPECT_EQ(back.Color(), 0x00FF0000);
    EXPECT_THROW(StringToFont("Arial,ten,1000,clBlack", &back), EConvertError);
    EXPECT_THROW(StringToFont("Arial", &back), EConvertError);
    // With only two flags the comma is the third character, so no flags are read and the whole
    // rest "10,clBlack" is taken as the colour, which fails.
    EXPECT_THROW(StringToFont("Arial,10,10,clBlack", &back), EConvertError);
    // A null font is accepted: the call must return without raising.
    StringToFont("Arial,10,1000,clBlack", nullptr);

    // The first three numbers are each read up to a comma and stay 0 when none is left; whatever
    // remains becomes Bottom. So "5" sets Bottom alone, and "-1,2" sets Left to -1 and Bottom to
    // 2.
    struct TRectCase {
        const char* Text;
        TRect Expected;
    };
    for (TRectCase c : {TRectCase{"1,2,3,4", Rect(1, 2, 3, 4)}, TRectCase{"5", Rect(0, 0, 0, 5)},
                        TRectCase{"-1,2", Rect(-1, 0, 0, 2)}, TRectCase{"1,2,3,4,5", Rect(1, 2, 3, 0)}}) {
        // For this entry the expected rectangle is not used. After three numbers the remainder
        // "4,5" must be refused and not cut at the comma.
        if (std::string(c.Text) == "1,2,3,4,5") {
            EXPECT_THROW(StringToRect(c.Text), EConvertError) << "the rest \"4,5\" is no number";
            continue;
        }
        EXPECT_EQ(StringToRect(c.Text), c.Expected) << c.Text;
    }
    EXPECT_THROW(StringToRect("1,2,x,4"), EConvertError);
    EXPECT_THROW(StringToRect(""), EConvertError);
    EXPECT_EQ(RectToString(Rect(-1, 2, 30, 4)), "-1,2,30,4");
}

// Text from outside: every outcome is a value or a conversion error, never another failure.
TEST(Conversions, ArbitraryTextGivesAValueOrAConversionError)
{
    std::mt19937 random(1812);
    // Repeated commas and the pieces of colour names make texts that get past the first field more
    // likely than evenly chosen characters would.
    const std::string alphabet = "0123456789,,,,-$xAclRedBlack 1";
    TFont font;
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        // Lengths run from 0 to 23, so the empty text is among them.
        for (size_t i = random() % 24; i > 0; --i)
            text += alphabet[random() % alphabet.size()];
        // Each parser runs in its own try block, so an error in one does not keep the others from
        // seeing the same text.
        for (const auto& parse : std::vector<std::function<void()>>{
                 [&] { StringToFont(text, &font); }, [&] { StringToRect(text); }, [&] { UniStringToColor(text); }}) {
            try {
                parse();
            } catch (const EConvertError&) {
            } catch (...) {
                // Records the failure and goes on, so one run lists all offending texts.
                ADD_FAILURE() << "unexpected error for \"" << text << "\"";
            }
        }
    }
}

TEST(Conversions, ColorRandomNeverGivesAFullChannel)
{
    // One flag for each allowed value, 0 to 254, in each channel.
    bool seen[3][255] = {};
    for (int i = 0; i < 20000; ++i) {
        const TColor c = ColorRandom();
        ASSERT_EQ(c & 0xFF000000, 0);
        ASSERT_LT(ColorR(c), 255);
        ASSERT_LT(ColorG(c), 255);
        ASSERT_LT(ColorB(c), 255);
        // Must follow the ASSERT_LT checks, which leave the test: a channel of 255 would index
        // past the end of the array.
        seen[0][ColorR(c)] = seen[1][ColorG(c)] = seen[2][ColorB(c)] = true;
    }
    // If the values are drawn evenly, the chance of missing a given one in 20000 draws is about e
    // to the power of -78, so the check does not fail by bad luck.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_TRUE(seen[channel][254] && seen[channel][0]) << "every channel covers 0..254";
}

// ---- Clipboard ----

class ClipboardRoutines : public ::testing::Test {
protected:
    // The clipboard is shared by the whole process, so each test starts and ends with an empty
    // one; otherwise a format left behind would upset the checks that expect none.
    void SetUp() override
    {
        SetClipboardBackend(nullptr);
        Clipboard()->Clear();
    }
    void TearDown() override { Clipboard()->Clear(); }

    // Puts raw bytes under a format, as another program might.
    static void PutRaw(const std::string& formatName, const std::vector<uint8_t>& bytes)
    {
        // An empty vector still gets a block of size 0, because an empty block is itself one of
        // the cases to test.
        HGLOBAL block = GlobalAlloc(GHND, bytes.size());
        if (!bytes.empty())
            std::copy(bytes.begin(), bytes.end(), GlobalLock(block));
        // Ownership of the block passes to the clipboard, so it is not freed here.
        Clipboard()->SetAsHandle(RegisterClipboardFormat(formatName), block);
    }
};

TEST_F(ClipboardRoutines, BinaryBlocksRoundTrip)
{
    TMemoryStream in;
    // The length is given explicitly because the data contains a zero byte, at which a C string
    // would end.
    in.WriteBuffer("\x01\x00\x02\xFF\x7F", 5);
    // Left in the middle on purpose: the copy must take all 5 bytes and not only the 2 after the
    // position.
    in.SetPosition(3);
    EXPECT_FALSE(ClipBoard_HasFormat("Test Binary Block"));
    ClipBoard_Copy("Test Binary Block", in);
    EXPECT_TRUE(ClipBoard_HasFormat("Test Binary Block"));

    // The block: a little-endian count, then the whole stream.
    HGLOBAL block = Clipboard()->GetAsHandle(RegisterClipboardFormat("Test Binary Block"));
    // Four bytes of count and five of data.
    ASSERT_EQ(GlobalSize(block), 9u);
    const uint8_t* raw = GlobalLock(block);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 9), (std::vector<uint8_t>{5, 0, 0, 0, 1, 0, 2, 0xFF, 0x7F}));
    GlobalUnlock(block);

    TMemoryStream out;
    // The old content is 23 bytes long, so a paste that only wrote over the start would leave a
    // tail. The stream must shrink to 5 and stand at position 0.
    out.WriteBuffer("previous content longer", 23);
    ASSERT_TRUE(ClipBoard_Paste("Test Binary Block", out));
    EXPECT_EQ(out.Size(), 5);
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), 5), std::string("\x01\x00\x02\xFF\x7F", 5));

    // An absent format is reported by the result alone and leaves the target stream untouched.
    EXPECT_FALSE(ClipBoard_Paste("Test Absent Block", out));
    EXPECT_EQ(out.Size(), 5);
}

TEST_F(ClipboardRoutines, ShortOrNegativeBlocksAreInvalid)
{
    struct TCase {
        const char* Why;
        std::vector<uint8_t> Bytes;
    };
    // The first block claims 3 bytes and holds 2. Four 0xFF bytes read as -1, and 0x80000000 is
    // 2147483648, which also turns negative in a signed 32-bit count.
    for (const TCase& c :
         {TCase{"shorter than its count", {3, 0, 0, 0, 'a', 'b'}}, TCase{"no count", {1, 0}}, TCase{"empty", {}},
          TCase{"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}}, TCase{"count beyond 2 GB", {0, 0, 0, 0x80}}}) {
        PutRaw("Test Bad Block", c.Bytes);
        TMemoryStream out;
        out.WriteBuffer("keep", 4);
        EXPECT_EQ(ErrorOf([&] { ClipBoard_Paste("Test Bad Block", out); }), "Invalid data in Clipboard!") << c.Why;
        // The block has to be checked before the stream is resized or written, or the old 4 bytes
        // would be lost.
        EXPECT_EQ(out.Size(), 4) << c.Why;
    }
}

TEST_F(ClipboardRoutines, StreamsRoundTripWithTheirTerminatingByte)
{
    // The stream routines take the format as a signed number while the clipboard uses an unsigned
    // one, hence the casts both ways.
    const int32_t format = static_cast<int32_t>(RegisterClipboardFormat("Test Stream Format"));
    TMemoryStream one;
    one.WriteBuffer("Z", 1);
    ClipBoard_CopyStream(one, format);
    HGLOBAL block = Clipboard()->GetAsHandle(static_cast<uint32_t>(format));
    // One byte of data and the terminating zero.
    ASSERT_EQ(GlobalSize(block), 2u);
    EXPECT_EQ(GlobalLock(block)[1], 0);
    GlobalUnlock(block);

    TMemoryStream out;
    out.WriteBuffer("abc", 3);
    // Writing starts at the beginning of the stream, although its position was at 3, and the
    // terminating zero is not pasted: only the "a" becomes "Z".
    ClipBoard_PasteStream(out, format);
    EXPECT_EQ(out.Size(), 3) << "the stream is not shortened";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Memory()), 3), "Zbc");

    // A large stream goes in pieces and comes back whole.
    TMemoryStream big;
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a lost or
    // shifted byte shows up in the comparison.
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    big.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    ClipBoard_CopyStream(big, format);
    TMemoryStream bigOut;
    ClipBoard_PasteStream(bigOut, format);
    ASSERT_EQ(bigOut.Size(), 100000);
    EXPECT_EQ(std::vector<uint8_t>(bigOut.Memory(), bigOut.Memory() + 100000), bytes);

    // An empty block (another program's) writes nothing.
    PutRaw("Test Stream Format", {});
    TMemoryStream untouched;
    untouched.WriteBuffer("xy", 2);
    ClipBoard_PasteStream(untouched, format);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(untouched.Memory()), 2), "xy");
}

// A small component with one published property. Label travels through the clipboard only because
// Publish names it; a field left out there would not be streamed.
class TPastedPart : public TComponent {
    VX_CLASS(TPastedPart, TComponent)
public:
    explicit TPastedPart(TComponent* owner) : TComponent(owner) {}
    static void Publish(TPublisher& p) { p.Property("Label", &TPastedPart::Label); }
    std::string Label;
};

TEST_F(ClipboardRoutines, ComponentsAndText)
{
    // The component is rebuilt from the class name in the stream, so its class has to be
    // registered before the paste.
    RegisterClass(TPastedPart::StaticClass());
    EXPECT_FALSE(ClipBoard_HasComponent());
    EXPECT_EQ(ClipBoard_PasteComponent(), nullptr);
    TPastedPart part(nullptr);
    part.SetName("Part1");
    part.Label = "Grüße";
    ClipBoard_CopyComponent(&part);
    // Copying null does nothing: the component copied just before must still be there.
    ClipBoard_CopyComponent(nullptr);
    ASSERT_TRUE(ClipBoard_HasComponent());
    // The pasted component has no owner, so the caller must delete it; the smart pointer does that
    // here.
    std::unique_ptr<TComponent> pasted(ClipBoard_PasteComponent());
    auto* copy = dynamic_cast<TPastedPart*>(pasted.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Label, "Grüße");
    EXPECT_EQ(copy->Owner(), nullptr);

    // Without text on the clipboard the variable is emptied and not left as it was.
    std::string text = "stale";
    ClipBoard_PasteText(text);
    EXPECT_EQ(text, "") << "no text on the clipboard";
    EXPECT_FALSE(ClipBoard_HasText());
    ClipBoard_CopyText("Ünïcödé ✓");
    EXPECT_TRUE(ClipBoard_HasText());
    ClipBoard_PasteText(text);
    EXPECT_EQ(text, "Ünïcödé ✓");
    EXPECT_FALSE(ClipBoard_HasComponent()) << "copying text replaced the component";
}

TEST_F(ClipboardRoutines, ArbitraryBlocksPasteOrRaiseTheClipboardError)
{
    std::mt19937 random(77);
    for (int n = 0; n < 2000; ++n) {
        // From 0 to 11 bytes, so blocks too short for the 4-byte count occur as well.
        std::vector<uint8_t> bytes(random() % 12);
        // About two bytes in three lie below 8, which favours small counts over the huge ones that
        // evenly random bytes would mostly give.
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random() % 3 == 0 ? random() : random() % 8);
        PutRaw("Test Arbitrary Block", bytes);
        TMemoryStream out;
        try {
            if (ClipBoard_Paste("Test Arbitrary Block", out)) {
                // A successful paste needs a complete count, and the stream must then be exactly
                // as long as that little-endian count says.
                ASSERT_GE(bytes.size(), 4u);
                EXPECT_EQ(out.Size(), bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
            }
        } catch (const EBinClipboardError& e) {
            EXPECT_EQ(e.Message(), "Invalid data in Clipboard!");
        }
    }
}

TEST_F(ClipboardRoutines, AGarbledComponentBlockRaisesAClearError)
{
    // Starts with TPF0, the signature of a binary component stream, and goes on with bytes that
    // form no whole component, so the error has to come from reading the content and not from the
    // signature.
    PutRaw("Velmarax Component", {'T', 'P', 'F', '0', 0xF1, 0x05, 'X'});
    EXPECT_THROW(ClipBoard_PasteComponent(), Exception);
}

// ---- Files and folders ----

class FilesTest : public ::testing::Test {
protected:
    // The file routines report failures as messages, which the headless interface records for the
    // whole process; clearing on both sides keeps them from leaking into other tests.
    void SetUp() override { HeadlessUserInterface().Clear(); }
    void TearDown() override { HeadlessUserInterface().Clear(); }
    TTempFolder folder{"vx_opsystem"};
    TOpSystem os;
    std::string P(const std::string& name) const { return (folder.Path() / name).string(); }
};

TEST_F(FilesTest, CopyMoveDeleteAndRenameReportTheirFailures)
{
    Store(P("a.txt"), "A");
    Store(P("b.txt"), "B");
    // The routine returns no result here; a failure is visible only as a recorded message and in
    // the files themselves.
    os.DoCopyFile(P("a.txt"), P("b.txt"));
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Error on copy file : File exists"});
    EXPECT_EQ(Stored(P("b.txt")), "B") << "never over an existing file";
    os.DoCopyFile(P("a.txt"), P("c.txt"));
    EXPECT_EQ(Stored(P("c.txt")), "A");
    os.DoCopyFile(P("none.txt"), P("d.txt"));
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"File not found : " + P("none.txt")});

    os.DoMoveFile(P("c.txt"), P("b.txt"));
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Error on Move File : File exists"});
    os.DoMoveFile(P("c.txt"), P("moved.txt"));
    EXPECT_FALSE(fs::exists(P("c.txt")));
    EXPECT_EQ(Stored(P("moved.txt")), "A");
    os.DoMoveFile(P("c.txt"), P("x.txt"));
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"File not found : " + P("c.txt")});

    os.DoRenameFile(P("moved.txt"), P("b.txt"));
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Error on Rename File : File exists"});
    os.DoRenameFile(P("moved.txt"), P("renamed.txt"));
    EXPECT_EQ(Stored(P("renamed.txt")), "A");
    os.DoRenameFile(P("gone.txt"), P("y.txt"));
    os.DoDeleteFile(P("renamed.txt"));
    EXPECT_FALSE(fs::exists(P("renamed.txt")));
    os.DoDeleteFile(P("renamed.txt"));
    // Covers both calls since the last look at the messages: the rename of gone.txt and the second
    // delete. Copying or moving a missing file does give a message.
    EXPECT_TRUE(ShownMessages().empty()) << "a missing file is no error for rename and delete";

    EXPECT_EQ(os.GetFileSize(P("a.txt")), 1);
    // The size 0 also stands for a missing file, so only the message tells it from an empty one.
    EXPECT_EQ(os.GetFileSize(P("missing.bin")), 0);
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"File not found : " + P("missing.bin")});
    EXPECT_TRUE(os.IsFileExists(P("a.txt")));
    EXPECT_FALSE(os.IsFileExists(folder.Path().string()));
    EXPECT_TRUE(os.IsDirectoryExists(folder.Path().string()));
}

// A move to another file system copies: a copy that cannot be written whole (the file size limit stands for a full
// disk) leaves nothing at the destination, no temporary file beside it and the source as it was, as does a name
// taken already; a whole copy takes the source's permissions and the source goes.
TEST_F(FilesTest, AMoveAcrossFileSystemsThatCannotBeWrittenWholeLeavesNoPartOfTheCopy)
{
    struct stat shm {
    }, here{};
    // Different device numbers prove that the two folders lie on different file systems. On one
    // file system a plain rename would do and the copying path would not be reached.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.Path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    std::string other = "/dev/shm/vx_move_XXXXXX";
    // mkdtemp writes the real name over the X characters in place, so from here on the string
    // holds the folder's path.
    ASSERT_NE(::mkdtemp(other.data()), nullptr);
    // Used as a scope guard: the deleter removes the folder even when an ASSERT leaves the test
    // early. The overload with an error code keeps it from throwing during clean-up.
    const std::unique_ptr<std::string, void (*)(std::string*)> removeOther(&other, [](std::string* path) {
        std::error_code ignored;
        fs::remove_all(*path, ignored);
    });
    const std::string src = other + "/big.bin";
    // 262144 bytes against a limit of 65536 below, so the copy fails after a quarter of the file
    // and not at its creation.
    std::string bytes(256 << 10, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + 7);
    Store(src, bytes);
    ASSERT_EQ(::chmod(src.c_str(), 0640), 0);

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. The hard limit stays, because an ordinary process could not
    // raise it again afterwards.
    const rlimit small{64 << 10, limit.rlim_max};
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, the error the message must carry.
    void (*const oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    os.DoMoveFile(src, P("big.bin"));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Limit and handler are put back before any check, since both hold for the whole process and
    // would also affect the output of the test run.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Error on Move File : " + std::string(std::strerror(EFBIG))});
    EXPECT_TRUE(fs::is_empty(folder.Path())) << "neither the copy nor a temporary file is left";
    EXPECT_EQ(Stored(src), bytes);

    // A name taken on the other file system is never replaced.
    Store(P("taken.bin"), "taken");
    // The destination is taken, so the move must fail with EEXIST and leave both files as they
    // are.
    os.DoMoveFile(src, P("taken.bin"));
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Error on Move File : " + std::string(std::strerror(EEXIST))});
    EXPECT_EQ(Stored(P("taken.bin")), "taken");
    EXPECT_EQ(Stored(src), bytes);
    fs::remove(P("taken.bin"));

    os.DoMoveFile(src, P("big.bin"));
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(Stored(P("big.bin")), bytes);
    EXPECT_FALSE(fs::exists(src));
    struct stat moved {};
    ASSERT_EQ(::stat(P("big.bin").c_str(), &moved), 0);
    // The mask drops the file type bits and leaves the permissions, which were set to 0640 on the
    // source.
    EXPECT_EQ(moved.st_mode & 07777, 0640u);
}
TEST_F(FilesTest, FileTimesComeInTwoSecondStepsAndFoldersHaveNone)
{
    Store(P("t.txt"), "t");
    // 2026-03-04 05:06:07 local time.
    struct tm local {};
    // Years count from 1900 and months from 0, so 126 and 2 mean March 2026. The -1 in tm_isdst
    // lets mktime work out daylight saving time.
    local.tm_year = 126;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    struct utimbuf times {};
    times.actime = times.modtime = ::mktime(&local);
    ASSERT_EQ(::utime(P("t.txt").c_str(), &times), 0);
    // The seconds are 6 and not 7: the DOS form stores them halved, 7 / 2 = 3, which reads back as
    // 6.
    const TDateTime expected = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 6, 0);
    EXPECT_DOUBLE_EQ(os.GetFileLastWriteDateTime(P("t.txt")), expected);
    EXPECT_DOUBLE_EQ(os.GetFileLastAccessDateTime(P("t.txt")), expected);
    const TDateTime created = os.GetFileCreationDateTime(P("t.txt"));
    EXPECT_GT(created, EncodeDate(2020, 1, 1));
    // The time is a fraction of a day in floating point, so the product is rounded to whole
    // seconds before the test for an even number.
    const long long createdSeconds = std::llround((created - std::floor(created)) * 86400);
    EXPECT_EQ(createdSeconds % 2, 0) << "two-second steps";
    // The call leaves the creation time unchanged, which the next line confirms.
    os.SetFileCreationDateTime(P("t.txt"), EncodeDate(2000, 1, 1));
    EXPECT_DOUBLE_EQ(os.GetFileCreationDateTime(P("t.txt")), created);

    for (const std::string& name : {folder.Path().string(), P("missing.txt")}) {
        // The value -0.5 means "no date" for all three times, for a folder as for a missing file.
        EXPECT_EQ(os.GetFileCreationDateTime(name), -0.5) << name;
        EXPECT_EQ(os.GetFileLastWriteDateTime(name), -0.5) << name;
        EXPECT_EQ(os.GetFileLastAccessDateTime(name), -0.5) << name;
    }
    // Before 1980 the DOS form has no date.
    times.actime = times.modtime = 86400 * 365;
    // 365 days after the start of 1970 is about 1 January 1971, well before the first year the DOS
    // form can hold.
    ASSERT_EQ(::utime(P("t.txt").c_str(), &times), 0);
    EXPECT_EQ(os.GetFileLastWriteDateTime(P("t.txt")), -0.5);
}

TEST_F(FilesTest, FileInUse)
{
    Store(P("u.txt"), "u");
    EXPECT_FALSE(os.IsFileInUse(P("u.txt")));
    EXPECT_FALSE(os.IsFileInUse(P("missing.txt")));
    // An exclusive lock held by another process.
    // The child only makes system calls: the process may have other threads, so it must not allocate.
    const std::string path = P("u.txt");
    // The child writes one byte once it has the lock. The parent blocks on reading it, so it
    // cannot test the file too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        ::flock(fd, LOCK_EX);
        char c = 1;
        (void)::write(ready[1], &c, 1);
        ::sleep(30);
        ::_exit(0);
    }
    // Kills and collects the child when the scope ends, also after a failed ASSERT. The wait
    // matters: once the child is gone its lock is released, so the check after the scope must find
    // the file free.
    struct TChildGuard {
        pid_t Pid;
        int Pipe[2];
        ~TChildGuard()
        {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
            ::close(Pipe[0]);
            ::close(Pipe[1]);
        }
    };
    {
        const TChildGuard guard{child, {ready[0], ready[1]}};
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_TRUE(os.IsFileInUse(path));
    }
    EXPECT_FALSE(os.IsFileInUse(path));

    Store(P("ro.txt"), "r");
    ::chmod(P("ro.txt").c_str(), 0444);
    // Root may open the file whatever its permissions say, so the check holds only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_TRUE(os.IsFileInUse(P("ro.txt"))) << "a file that cannot be opened for writing";
    }
}

TEST_F(FilesTest, DirEmptyByMaskAgeAndLinks)
{
    // Lies outside the emptied folder and is reachable only through links, so its file shows
    // whether a deletion followed one of them.
    TTempFolder outside("vx_opsystem_outside");
    Store(outside.Path() / "precious.txt", "keep");
    Store(P("tree/a.txt"), "a");
    Store(P("tree/b.DAT"), "b");
    Store(P("tree/sub/c.txt"), "c");
    Store(P("tree/sub/d.dat"), "d");
    fs::create_directory_symlink(outside.Path(), P("tree/link"));
    fs::create_symlink(outside.Path() / "precious.txt", P("tree/sub/file.link"));

    // By mask, ignoring case: the .dat files go, folders stay (they are not empty).
    EXPECT_TRUE(os.DirEmpty(P("tree"), true, true, "*.dat"));
    EXPECT_TRUE(fs::exists(P("tree/a.txt")));
    EXPECT_FALSE(fs::exists(P("tree/b.DAT")));
    EXPECT_FALSE(fs::exists(P("tree/sub/d.dat")));
    EXPECT_TRUE(fs::exists(P("tree/sub/c.txt")));

    // By age: files dated at or after the age are kept.
    struct utimbuf old {};
    old.actime = old.modtime = ::time(nullptr) - 3 * 86400;
    ::utime(P("tree/a.txt").c_str(), &old);
    // The limit is one day ago. The file a.txt, set back three days, is older and goes. The second
    // argument is false here, so the sub-folder is not entered at all.
    EXPECT_TRUE(os.DirEmpty(P("tree"), false, true, "*.*", Now() - 1));
    EXPECT_FALSE(fs::exists(P("tree/a.txt")));
    EXPECT_TRUE(fs::exists(P("tree/sub/c.txt")));

    // Everything: the links go, never what they lead to.
    EXPECT_TRUE(os.DirEmpty(P("tree"), true));
    EXPECT_TRUE(fs::is_empty(P("tree")));
    EXPECT_EQ(Stored(outside.Path() / "precious.txt"), "keep");
    EXPECT_TRUE(os.DirEmpty(P("tree"), true)) << "an empty folder";
    // A folder that does not exist counts as emptied.
    EXPECT_TRUE(os.DirEmpty(P("no such folder"), true));
}

TEST_F(FilesTest, DirEmptyReportsAFolderItCouldNotRemove)
{
    // A new file is kept by the age, so its folder cannot go: False only when the mask is "*.*".
    Store(P("kept/sub/new.txt"), "n");
    EXPECT_TRUE(os.DirEmpty(P("kept"), true, true, "*.txt", Now() - 1));
    // The sub-folder stays in both calls. With "*.txt" that is expected and gives true; with "*.*"
    // it counts as a failure.
    EXPECT_FALSE(os.DirEmpty(P("kept"), true, true, "*.*", Now() - 1));
    EXPECT_TRUE(fs::exists(P("kept/sub/new.txt")));
    EXPECT_TRUE(os.DirEmpty(P("kept"), true, false, "*.*", Now() - 1)) << "no folder removal asked for";
}

TEST_F(FilesTest, DirEmptyReportsWhatItCouldNotDelete)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root deletes anything";
    // Deleting a file takes write permission on its folder, so mode 0555 protects x.txt inside.
    // The mode is set back at the end so that the temporary folder can be removed.
    Store(P("tree/locked/x.txt"), "x");
    ::chmod(P("tree/locked").c_str(), 0555);
    EXPECT_FALSE(os.DirEmpty(P("tree/locked"), false));
    EXPECT_FALSE(os.DirEmpty(P("tree"), true)) << "the folder cannot be removed";
    ::chmod(P("tree/locked").c_str(), 0755);
}

TEST_F(FilesTest, DirCopyWithAndWithoutOverwriting)
{
    TTempFolder outside("vx_opsystem_linked");
    Store(outside.Path() / "inner.txt", "inner");
    Store(outside.Path() / "target.txt", "target");
    Store(P("src/a.txt"), "new a");
    Store(P("src/b.bin"), "new b");
    Store(P("src/sub/c.txt"), "new c");
    fs::create_directory_symlink(outside.Path(), P("src/folderlink"));
    fs::create_symlink(outside.Path() / "target.txt", P("src/filelink.txt"));
    // The only file that already exists at the destination, and so the one that shows whether
    // overwriting took place.
    Store(P("dst/a.txt"), "old a");

    EXPECT_TRUE(os.DirCopy(P("src"), P("dst"), true, "*.*"));
    EXPECT_EQ(Stored(P("dst/a.txt")), "old a") << "an existing file is kept";
    EXPECT_EQ(Stored(P("dst/b.bin")), "new b");
    EXPECT_EQ(Stored(P("dst/sub/c.txt")), "new c");
    EXPECT_EQ(Stored(P("dst/filelink.txt")), "target");
    EXPECT_FALSE(fs::is_symlink(P("dst/filelink.txt"))) << "a link to a file is copied as the file";
    EXPECT_FALSE(fs::exists(P("dst/folderlink"))) << "a link to a folder is not entered";

    // An overwritten file is replaced by a complete new one, never written into.
    ASSERT_EQ(::link(P("dst/a.txt").c_str(), P("kept.txt").c_str()), 0);
    // The hard link made above shares its content with dst/a.txt. Writing into that file would
    // change kept.txt too; replacing it leaves the link with the old text. The mask "*.TXT" also
    // finds a.txt, so case is ignored.
    EXPECT_TRUE(os.DirCopy(P("src"), P("dst"), false, "*.TXT", true));
    EXPECT_EQ(Stored(P("dst/a.txt")), "new a");
    EXPECT_EQ(Stored(P("kept.txt")), "old a") << "the old file's content was written over";

    // The missing folder "fresh" is created, but with false for sub-folders neither "sub" nor its
    // content follows.
    EXPECT_TRUE(os.DirCopy(P("src"), P("fresh"), false, "*.bin"));
    EXPECT_TRUE(fs::exists(P("fresh/b.bin")));
    EXPECT_FALSE(fs::exists(P("fresh/a.txt")));
    EXPECT_FALSE(fs::exists(P("fresh/sub")));
    EXPECT_FALSE(os.DirCopy(P("src"), P("missing/deeper"), false, "*.*")) << "only one level is created";
}

TEST_F(FilesTest, DirCopyIntoItsOwnSubFolderCopiesOnce)
{
    Store(P("tree/a.txt"), "a");
    Store(P("tree/deep/b.txt"), "b");
    // The destination lies inside the source, so a plain walk would meet it as one more sub-folder
    // and copy it into itself again and again.
    EXPECT_TRUE(os.DirCopy(P("tree"), P("tree/copy"), true, "*.*"));
    EXPECT_EQ(Stored(P("tree/copy/a.txt")), "a");
    EXPECT_EQ(Stored(P("tree/copy/deep/b.txt")), "b");
    EXPECT_FALSE(fs::exists(P("tree/copy/copy")));
    // Deeper down: the copy's own folder is met inside a sub-folder.
    EXPECT_TRUE(os.DirCopy(P("tree"), P("tree/deep/copy2"), true, "*.*"));
    EXPECT_EQ(Stored(P("tree/deep/copy2/deep/b.txt")), "b");
    EXPECT_FALSE(fs::exists(P("tree/deep/copy2/deep/copy2")));
}

TEST_F(FilesTest, FindFilesToDir)
{
    // Holds mixed case, a hidden file and a name without a dot, to show what each mask leaves out.
    for (const char* name : {"one.vpr", "Two.VPR", ".hidden.vpr", "three.txt", "noext"})
        Store(P(std::string("list/") + name), "x");
    TStringList found;
    found.Add("stale");
    // With both switches off the list holds bare names without folder or extension. The mask
    // matches "Two.VPR" despite its case, and the hidden file is left out.
    FindFilesToDir(&found, P("list/*.vpr"), false, false);
    EXPECT_EQ(Joined(found), "one|Two");
    // With both switches on the entries are full paths, ordered without regard to case: one,
    // three, Two. The file "noext" is missing, so "*.*" does require a dot.
    FindFilesToDir(&found, P("list/*.*"), true, true);
    EXPECT_EQ(Joined(found), P("list/one.vpr") + "|" + P("list/three.txt") + "|" + P("list/Two.VPR"));
}

// ---- Processes ----

class ProcessTest : public FilesTest {
protected:
    // The file has to be made executable as well as written, since the tests start it directly by
    // its path.
    void Script(const std::string& name, const std::string& body)
    {
        Store(P(name), "#!/bin/sh\n" + body);
        ::chmod(P(name).c_str(), 0755);
    }
    // Waits for a file that a started program writes.
    std::string AwaitFile(const std::string& path)
    {
        // The scripts create the ".done" file last, so the output is not read half written. After
        // 500 rounds of 10 ms, about 5 seconds, it gives up and returns what is there.
        for (int i = 0; i < 500 && !fs::exists(path + ".done"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Stored(path);
    }
};

TEST_F(ProcessTest, WinExec32SplitsTheLineAndReturnsTheExitCode)
{
    // Exits with 3 only if exactly three arguments arrive unchanged: the quoted one with its
    // blank, the semicolon and the $(z). A shell in between would have interpreted the last two,
    // and the code would differ.
    Script("exit three.sh", "[ \"$#\" = 3 ] && [ \"$1\" = 'one two' ] && [ \"$2\" = 'x;y' ] && "
                            "[ \"$3\" = '$(z)' ] && exit 3\nexit 1\n");
    EXPECT_EQ(os.WinExec32("\"" + P("exit three.sh") + "\" \"one two\" x;y $(z)", SW_SHOW, true), 3u);
    EXPECT_EQ(os.WinExec32("\"" + P("exit three.sh") + "\" only", SW_HIDE, true), 1u);
    Script("killed.sh", "kill -9 $$\n");
    // A program ended by a signal gives 128 plus the signal number, as shells report it, so 137
    // here.
    EXPECT_EQ(os.WinExec32(P("killed.sh"), SW_SHOW, true), 128u + 9u);
    // A program that cannot be started gives 0 and raises nothing.
    EXPECT_EQ(os.WinExec32(P("no such program"), SW_SHOW, true), 0u);
    EXPECT_EQ(os.WinExec32("vx-no-such-program-on-path", SW_SHOW, false), 0u);
    EXPECT_EQ(os.WinExec32("", SW_SHOW, true), 0u);

    Script("later.sh", "echo ran > \"$1\"; touch \"$1.done\"\n");
    // Without waiting, a successful start also gives 0, so only the file the script writes proves
    // that it ran.
    EXPECT_EQ(os.WinExec32(P("later.sh") + " \"" + P("later out") + "\"", SW_SHOW, false), 0u);
    EXPECT_EQ(AwaitFile(P("later out")), "ran\n");
}

TEST_F(ProcessTest, ExecuteFileOpensDocumentsWithTheOpenerAndRunsProgramsDirectly)
{
    // A fake opener first on PATH records its arguments, one per line.
    Store(P("bin/xdg-open"), "#!/bin/sh\necho \"$#\" > \"$VX_OPENER_LOG\"\nfor a in \"$@\"; do echo \"$a\" >> "
                             "\"$VX_OPENER_LOG\"; done\ntouch \"$VX_OPENER_LOG.done\"\n");
    ::chmod(P("bin/xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // The fake opener's folder comes first and the old PATH stays behind it, because the scripts
    // still need commands such as touch.
    const TScopedEnvironment path("PATH", (P("bin") + ":" + oldPath).c_str());
    const TScopedEnvironment openerLog("VX_OPENER_LOG", P("opener.log").c_str());

    // The name contains blanks, quotes, a semicolon and a command substitution. It must reach the
    // opener as a single argument, which is why the log has to begin with "1".
    const std::string document = P("a b \"c\"; $(touch pwned) 'd'.txt");
    Store(document, "doc");
    // A successful start gives 33, whether through the opener or directly. The failures further
    // down give 11, 2, 3 and 31, each with its message.
    EXPECT_EQ(os.ExecuteFile(document), 33u);
    EXPECT_EQ(AwaitFile(P("opener.log")), "1\n" + document + "\n");
    // A shell would have run the touch in the folder the program runs in.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned")) << "nothing went through a shell";

    Script("prog.sh", "pwd > \"$2\"; echo \"$1\" >> \"$2\"; touch \"$2.done\"\n");
    // The last argument is the folder the program starts in, which pwd records; the parameters are
    // split like a command line, so "first arg" stays together.
    EXPECT_EQ(os.ExecuteFile(P("prog.sh"), false, "\"first arg\" " + P("prog.out"), P("bin")), 33u);
    EXPECT_EQ(AwaitFile(P("prog.out")), P("bin") + "\nfirst arg\n");
    // A relative name is the file found from the current folder, wherever the program starts.
    const std::string previous = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(folder.Path().string()));
    // The folder "bin" holds no prog.sh, so the call succeeds only if the name is resolved against
    // the current folder before the program's own folder takes effect.
    const uint32_t relative = os.ExecuteFile("prog.sh", false, "again " + P("again.out"), P("bin"));
    // Restored before the checks, so that a failure cannot leave the process in the temporary
    // folder.
    SetCurrentDir(previous);
    EXPECT_EQ(relative, 33u);
    EXPECT_EQ(AwaitFile(P("again.out")), P("bin") + "\nagain\n");
    EXPECT_TRUE(ShownMessages().empty());

    Store(P("not a program"), "plain text, marked executable");
    ::chmod(P("not a program").c_str(), 0755);
    // Marked executable, but neither a binary nor a script with a "#!" line, so the system refuses
    // to run it.
    EXPECT_EQ(os.ExecuteFile(P("not a program")), 11u);
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Error on executing : Invalid file"});

    EXPECT_EQ(os.ExecuteFile(P("missing.doc")), 2u);
    EXPECT_EQ(os.ExecuteFile(document, false, "", P("no folder")), 3u);
    EXPECT_EQ(ShownMessages(),
              (std::vector<std::string>{"Error on executing : File not found", "Error on executing : Path not found"}));

    // Points PATH at a folder that was never created, so no opener can be found and the document
    // has nothing to open it.
    path.Set(P("empty").c_str());
    EXPECT_EQ(os.ExecuteFile(document), 31u);
    EXPECT_EQ(ShownMessages(), std::vector<std::string>{"Error on executing : No association found"});
}

// ---- Delay ----

TEST(DelayTest, RunsPostedCallsAndWaitsItsTime)
{
    // The call is posted before the delay begins, so it can run only if Delay works off the loop's
    // queue while it waits.
    TMainLoop loop;
    int ran = 0;
    loop.Post([&] { ++ran; });
    const auto start = std::chrono::steady_clock::now();
    Delay(50);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ran, 1);
    EXPECT_GE(elapsed, std::chrono::milliseconds(50));
    // The upper bound is loose on purpose, so that a busy machine does not fail the test.
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));

    // A call posted from another thread during the delay runs in it. The delay leaves the poster, which a loaded
    // machine may start late, most of half a second.
    std::thread poster([&] {
        // Waits 10 ms so that the call usually arrives while the delay is already running and not
        // before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        loop.Post([&] { ++ran; });
    });
    Delay(500);
    // Joined before the count is read, which also keeps the thread from outliving the loop it
    // posts to.
    poster.join();
    EXPECT_EQ(ran, 2);
}

TEST(DelayTest, EndsAtOnceWhenTheLoopTerminates)
{
    TMainLoop loop;
    // Terminated before the delay starts; 5000 ms against the bound of 1000 ms leaves no doubt
    // whether it was cut short.
    loop.Terminate();
    auto start = std::chrono::steady_clock::now();
    Delay(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));

    TMainLoop running;
    // Here the end comes from a call that the delay itself runs, so the loop state must be looked
    // at again after each call and not only at the start.
    running.Post([&] { running.Terminate(); });
    start = std::chrono::steady_clock::now();
    OpSystem->DoDelay(5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

} // namespace
} // namespace vx

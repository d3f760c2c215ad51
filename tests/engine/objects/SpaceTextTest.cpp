// The space text, its font manager and the outline glyphs under it, with DejaVu Sans so that every metric is a
// number FreeType gives for the font file.
#include "engine/objects/GLSpaceText.h"
#include "engine/objects/FontOutlines.h"
#include "engine/objects/GLCallTap.h"
#include "engine/objects/ObjectsScene.h"
#include "engine/scene/GLStage.h"
#include "rtl/SysUtils.h"
#include "rtl/Windows.h"
#include "support/GLFixture.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

using test::TObjectsScene;

constexpr const char* kFont = "DejaVu Sans";

// The font's own numbers for a character in em units: advance, top (bearing y) and bottom (bearing y - height).
struct TFreeTypeGlyph {
    double advance = 0;
    double top = 0;
    // Signed, with the baseline at 0: negative for a glyph that reaches below it, such as g.
    double bottom = 0;
};

// Opens the font file afresh through FreeType, so the expected numbers do not pass through the
// font manager under test.
TFreeTypeGlyph FreeTypeGlyph(char32_t character)
{
    TFont font;
    font.SetName(kFont);
    const TResolvedFont resolved = ResolveFont(font);
    FT_Library library = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library, resolved.FileName.c_str(), resolved.FaceIndex, &face), 0);
    EXPECT_EQ(FT_Load_Char(face, character, FT_LOAD_NO_SCALE), 0);
    // Held as a double so that the divisions below are not integer ones: an advance of 1401 over
    // 2048 is 0.684, where integers would give 0.
    const double em = face->units_per_EM;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    // The metrics are a reference into the face's glyph slot, so they are copied out before the
    // face is closed.
    TFreeTypeGlyph glyph{m.horiAdvance / em, m.horiBearingY / em, (m.horiBearingY - m.height) / em};
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return glyph;
}

// A scene with space texts, drawn in its viewer's context; the lists live in that context.
class TSpaceTextScene : public TObjectsScene {
public:
    // The font is set explicitly because a new text starts with Arial. The name is the one under
    // which a stored scene finds the text again.
    TGLSpaceText* AddText(const std::string& name, const std::string& text, const std::string& fontName = kFont)
    {
        auto* spaceText = Add<TGLSpaceText>(name);
        spaceText->Font()->SetName(fontName);
        spaceText->SetText(text);
        return spaceText;
    }
    // glIsList answers for the current context only, so the viewer's context is made current
    // around the question.
    bool IsList(GLuint name)
    {
        TGLContext* context = viewer->Buffer()->RenderingContext();
        context->Activate();
        const bool result = glIsList(name) != 0;
        context->Deactivate();
        return result;
    }
};

// Fixed to four decimals, so calls can be compared as strings without failing on the last bits of
// a float. Adding 0.0f turns a negative zero into a plain one; otherwise an offset of -0 would
// print as "-0.0000" and not match.
std::string Floats(float x, float y, float z)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f", x + 0.0f, y + 0.0f, z + 0.0f);
    return text;
}

// Records the calls the space text's own list makes, on their way to the driver.
class TListCallTap {
public:
    TListCallTap()
    {
        active = this;
        // The originals are taken before the pointers are replaced. The replacements forward to
        // these copies; calling through the global names would lead back into themselves.
        saved = {glListBase, glCallLists, glTranslatef, glScalef};
        glListBase = &ListBase;
        glCallLists = &CallLists;
        glTranslatef = &Translatef;
        glScalef = &Scalef;
    }
    ~TListCallTap()
    {
        glListBase = saved.listBase;
        glCallLists = saved.callLists;
        glTranslatef = saved.translatef;
        glScalef = saved.scalef;
        active = nullptr;
    }
    std::vector<std::string> calls;

private:
    static void ListBase(GLuint base)
    {
        active->calls.push_back("ListBase " + std::to_string(base));
        active->saved.listBase(base);
    }
    static void CallLists(GLsizei n, GLenum type, const GLvoid* lists)
    {
        // Reads the list names as n characters, which fits calls made with one byte per name. The
        // type itself is passed on but not recorded.
        active->calls.push_back("CallLists " + std::string(static_cast<const char*>(lists), static_cast<size_t>(n)));
        active->saved.callLists(n, type, lists);
    }
    static void Translatef(GLfloat x, GLfloat y, GLfloat z)
    {
        active->calls.push_back("Translate " + Floats(x, y, z));
        active->saved.translatef(x, y, z);
    }
    static void Scalef(GLfloat x, GLfloat y, GLfloat z)
    {
        active->calls.push_back("Scale " + Floats(x, y, z));
        active->saved.scalef(x, y, z);
    }
    // The constructor fills this by position, so the order of the members has to stay the same as
    // in its initializer.
    struct {
        void (*listBase)(GLuint);
        void (*callLists)(GLsizei, GLenum, const GLvoid*);
        void (*translatef)(GLfloat, GLfloat, GLfloat);
        void (*scalef)(GLfloat, GLfloat, GLfloat);
    } saved;
    // GL functions carry no user data, so the static replacements reach the living tap through
    // this pointer.
    static inline TListCallTap* active = nullptr;
};

// ---- Properties and storage ----

TEST(SpaceText, CreationValuesSettersAndWhatIsStored)
{
    TSpaceTextScene s;
    TGLSpaceText* text = s.AddText("Text", "one");
    EXPECT_EQ(text->CharacterRange(), stcrAll);
    // True before any draw: the text has yet to fetch its font entry.
    EXPECT_TRUE(text->FontChanged());
    EXPECT_EQ(text->Adjust()->Horz(), haLeft);
    EXPECT_EQ(text->Adjust()->Vert(), vaBaseLine);
    TGLSpaceText fresh(nullptr);
    EXPECT_EQ(fresh.Font()->Name(), "Arial");

    // The two setters treat a negative value differently. The deviation is clamped to 0, while the
    // extrusion raises an assertion and keeps its earlier value, 0.3 here.
    text->SetAllowedDeviation(-1);
    EXPECT_EQ(text->AllowedDeviation(), 0.0f);
    text->SetAllowedDeviation(0.25f);
    EXPECT_EQ(text->AllowedDeviation(), 0.25f);
    text->SetExtrusion(0.3f);
    try {
        text->SetExtrusion(-1);
        ADD_FAILURE() << "a negative extrusion was taken";
    } catch (const EAssertionFailed& e) {
        EXPECT_NE(std::string(e.Message()).find("Extrusion must be >=0"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(text->Extrusion(), 0.3f);

    // One line reads as that line, more lines as their text; setting the same text changes nothing.
    EXPECT_EQ(text->Text(), "one");
    text->Lines()->Add("two");
    EXPECT_EQ(text->Text(), text->Lines()->Text());
    EXPECT_NE(text->Text().find("one"), std::string::npos);
    // Replaces the whole list, so the two lines from before become one.
    text->SetText("alpha");
    EXPECT_EQ(text->Lines()->Count(), 1);

    const std::string stored = s.StoredText();
    EXPECT_NE(stored.find("Lines.Strings = ("), std::string::npos) << stored;
    EXPECT_NE(stored.find("'alpha'"), std::string::npos) << stored;
    // The text is stored through its lines alone. The spaces around the name keep the search from
    // matching inside a longer property name.
    EXPECT_EQ(stored.find(" Text = "), std::string::npos) << stored;
    EXPECT_NE(stored.find("Extrusion = 0.3"), std::string::npos) << stored;
    auto* copy = s.RoundTrip<TGLSpaceText>("Text");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Text(), "alpha");
    EXPECT_EQ(copy->Font()->Name(), kFont);
    EXPECT_EQ(copy->AllowedDeviation(), 0.25f);

    // Assign is checked on a text outside any scene, and with alignment and slant changed after
    // the round trip, so both differ from their creation values.
    TGLSpaceText assigned(nullptr);
    text->Adjust()->SetHorz(haRight);
    text->SetOblique(20);
    assigned.Assign(text);
    EXPECT_EQ(assigned.Text(), "alpha");
    EXPECT_EQ(assigned.Adjust()->Horz(), haRight);
    EXPECT_EQ(assigned.Oblique(), 20.0f);
    EXPECT_EQ(assigned.Extrusion(), 0.3f);
}

TEST(SpaceText, TheManagerMessageAndNotificationForgetTheEntry)
{
    TSpaceTextScene s;
    TGLSpaceText* text = s.AddText("Text", "A");
    s.Frame();
    ASSERT_NE(text->FontEntry(), nullptr);
    EXPECT_FALSE(text->FontChanged());
    // Windows hands out registered message numbers from 0xC000 upwards, and registering the same
    // string again gives the same number.
    EXPECT_GE(vFontManagerMsgID, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage("glstage fontmanagermessage"), vFontManagerMsgID);

    // A message with the neighbouring number must leave the entry alone, which shows that the
    // handler looks at the number.
    TMessage other;
    other.Msg = vFontManagerMsgID + 1;
    text->DefaultHandler(other);
    EXPECT_NE(text->FontEntry(), nullptr);
    PFontEntry entry = text->FontEntry();
    TMessage message;
    message.Msg = vFontManagerMsgID;
    text->DefaultHandler(message);
    EXPECT_EQ(text->FontEntry(), nullptr);
    EXPECT_TRUE(text->FontChanged());
    // Forgotten, not released: the entry still counts the text until the manager is told otherwise.
    EXPECT_EQ(entry->RefCount, 1);
    // Gives back the reference the text has forgotten. Otherwise the entry would stay in the
    // shared manager and shift the counts for later tests.
    FontManager()->Release(entry, nullptr);

    s.Frame();
    entry = text->FontEntry();
    ASSERT_NE(entry, nullptr);
    // The direct notification has the same effect as the message: the pointer is dropped and the
    // font marked as changed, with the reference still counted.
    text->NotifyChange(FontManager());
    EXPECT_EQ(text->FontEntry(), nullptr);
    EXPECT_TRUE(text->FontChanged());
    FontManager()->Release(entry, nullptr);
}

// ---- Sharing ----

TEST(SpaceText, TextsWithEqualSettingsShareOneEntry)
{
    TSpaceTextScene s;
    // The manager is shared by the tests in this program, so the counts are compared with what was
    // there at the start.
    const int before = FontManager()->Count();
    TGLSpaceText* first = s.AddText("First", "ab", "Arial");
    // Font names are matched without regard to case, so this text is to share with the first one.
    // The third differs by its extrusion and needs an entry of its own.
    TGLSpaceText* second = s.AddText("Second", "cd", "ARIAL");
    TGLSpaceText* other = s.AddText("Other", "cd", "Arial");
    other->SetExtrusion(0.1f);
    s.Frame();
    ASSERT_NE(first->FontEntry(), nullptr);
    EXPECT_EQ(first->FontEntry(), second->FontEntry());
    EXPECT_NE(first->FontEntry(), other->FontEntry());
    EXPECT_EQ(first->FontEntry()->RefCount, 2);
    EXPECT_EQ(first->FontEntry()->Clients.size(), 2u);
    // Three texts but two new entries: one for the first two texts, one for the extruded text.
    EXPECT_EQ(FontManager()->Count(), before + 2);
    const GLuint base = first->FontEntry()->FontBase->Handle();
    ASSERT_NE(base, 0u);
    EXPECT_TRUE(s.IsList(base));
    // The full range takes 256 lists in a row, so the last one is base + 255.
    EXPECT_TRUE(s.IsList(base + 255));

    PFontEntry shared = first->FontEntry();
    // Deleting a text takes away its reference and its place among the clients. The lists stay
    // until the second user goes as well, and only then does the entry leave the manager.
    delete first;
    EXPECT_EQ(shared->RefCount, 1);
    EXPECT_EQ(shared->Clients, std::vector<TObject*>{second});
    EXPECT_TRUE(s.IsList(base));
    delete second;
    EXPECT_EQ(FontManager()->Count(), before + 1);
    EXPECT_FALSE(s.IsList(base));
    EXPECT_FALSE(s.IsList(base + 255));
    delete other;
    EXPECT_EQ(FontManager()->Count(), before);
}

TEST(SpaceText, FontSettingsRefetchWhileLayoutOnlyRebuildsTheOwnList)
{
    // A setting baked into the glyph lists needs a new entry; one that only places or scales the
    // glyphs does not. The flag says which kind each change is.
    struct TCase {
        const char* name;
        std::function<void(TGLSpaceText&)> change;
        bool refetches;
    };
    const TCase cases[] = {
        {"Font", [](TGLSpaceText& t) { t.Font()->SetStyle(TFontStyles{fsBold}); }, true},
        {"Extrusion", [](TGLSpaceText& t) { t.SetExtrusion(0.2f); }, true},
        {"AllowedDeviation", [](TGLSpaceText& t) { t.SetAllowedDeviation(0.01f); }, true},
        {"CharacterRange", [](TGLSpaceText& t) { t.SetCharacterRange(stcrAlphaNum); }, true},
        {"AspectRatio", [](TGLSpaceText& t) { t.SetAspectRatio(1.5f); }, false},
        {"TextHeight", [](TGLSpaceText& t) { t.SetTextHeight(2); }, false},
        {"Oblique", [](TGLSpaceText& t) { t.SetOblique(10); }, false},
        {"Adjust", [](TGLSpaceText& t) { t.Adjust()->SetHorz(haCenter); }, false},
        {"Lines", [](TGLSpaceText& t) { t.SetText("Bc"); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSpaceTextScene s;
        TGLSpaceText* text = s.AddText("Text", "Ab");
        s.Frame();
        const int created = FontManager()->CreatedCount();
        // An unchanged second frame must create nothing, so that any creation counted later comes
        // from the change.
        s.Frame();
        EXPECT_EQ(FontManager()->CreatedCount(), created);
        c.change(*text);
        // Set up after the change and before the next frame, so it records what that change makes
        // the text compile again.
        TListCallTap tap;
        s.Frame();
        EXPECT_EQ(FontManager()->CreatedCount(), created + (c.refetches ? 1 : 0));
        // Either way the text's own list was compiled again.
        EXPECT_FALSE(tap.calls.empty());
        EXPECT_FALSE(text->FontChanged());
    }
}

// ---- Metrics and layout ----

TEST(SpaceText, MetricsAreTheFontsOwnNumbers)
{
    TSpaceTextScene s;
    TGLSpaceText* text = s.AddText("Text", "Ag");
    // Starting at -1 shows that the call really writes zeros when there is no entry, and does not
    // merely leave its arguments untouched.
    float width = -1, maxHeight = -1, maxUnder = -1;
    text->TextMetrics("Ag", width, maxHeight, maxUnder);
    EXPECT_EQ(width, 0.0f); // no entry before the first draw
    s.Frame();
    const TFreeTypeGlyph a = FreeTypeGlyph(U'A');
    const TFreeTypeGlyph g = FreeTypeGlyph(U'g');
    text->TextMetrics("Ag", width, maxHeight, maxUnder);
    // The width is the plain sum of the advances, with no kerning between the letters.
    EXPECT_NEAR(width, a.advance + g.advance, 1e-6);
    EXPECT_NEAR(maxHeight, std::max(a.top, g.top), 1e-6);
    // The depth below the baseline is zero or negative. The 0 in the minimum keeps it from turning
    // positive for text that stays above the baseline.
    EXPECT_NEAR(maxUnder, std::min(0.0, std::min(a.bottom, g.bottom)), 1e-6);
    EXPECT_LT(maxUnder, 0.0f);
    // DejaVu Sans: A advances 1401 and g 1300 of 2048 units.
    EXPECT_NEAR(width, (1401.0 + 1300.0) / 2048, 1e-6);
    // An empty string stands for the text's own content, here "Ag".
    EXPECT_EQ(text->TextWidth(""), text->TextWidth("Ag"));
    // Equal although the own text is "Ag": A is the taller of the two letters, so it alone sets
    // the height.
    EXPECT_EQ(text->TextMaxHeight("A"), text->TextMaxHeight());
    EXPECT_NEAR(text->TextMaxUnder("A"), 0.0, 1e-6);

    // A range without letters gives them no metrics.
    text->SetCharacterRange(stcrNumbers);
    s.Frame();
    EXPECT_EQ(text->TextWidth("Ag"), 0.0f);
    EXPECT_NEAR(text->TextWidth("1"), FreeTypeGlyph(U'1').advance, 1e-6);
}

TEST(SpaceText, LinesScaleShiftAndCallTheirGlyphLists)
{
    TSpaceTextScene s;
    TGLSpaceText* text = s.AddText("Text", "12");
    text->SetCharacterRange(stcrNumbers);
    // The glyph lists first, so that the tap sees the text's own list alone.
    const auto ownList = [&] {
        s.Frame();
        text->StructureChanged();
    };
    ownList();
    {
        TListCallTap tap;
        s.Frame();
        const GLuint base = text->FontEntry()->FontBase->Handle();
        // The digit range starts at '0', which is 48, and GL adds the character's byte to the list
        // base. With the base lowered by 48, '1' (49) calls list base + 1, the second of the
        // range.
        const std::vector<std::string> expected = {"ListBase " + std::to_string(base - 48),
                                                   "Translate " + Floats(0, 0, 0), "CallLists 12"};
        EXPECT_EQ(tap.calls, expected);
    }
    // The space lies outside the digit range and has no list, so it is left out of the call.
    text->SetText("1 2");
    ownList();
    {
        TListCallTap tap;
        s.Frame();
        ASSERT_EQ(tap.calls.size(), 3u);
        EXPECT_EQ(tap.calls[2], "CallLists 12");
    }

    // Two lines: the second one maxHeight + AspectRatio lower, in the text's scaled space.
    text->SetCharacterRange(stcrAll);
    text->SetText("E\nE");
    text->SetAspectRatio(0.5f);
    ownList();
    {
        TListCallTap tap;
        s.Frame();
        const float h = text->TextMaxHeight("E");
        EXPECT_NEAR(h, FreeTypeGlyph(U'E').top, 1e-6);
        // The aspect ratio scales x only and comes once, before the lines, as does the list base.
        // Each line then has its own translation: the first at 0, the second at -(h + 0.5).
        const std::vector<std::string> expected = {"Scale " + Floats(0.5f, 1, 1),
                                                   "ListBase " + std::to_string(text->FontEntry()->FontBase->Handle()),
                                                   "Translate " + Floats(0, 0, 0),
                                                   "CallLists E",
                                                   "Translate " + Floats(0, -(h + 0.5f), 0),
                                                   "CallLists E"};
        EXPECT_EQ(tap.calls, expected);
    }

    // TextHeight scales each line to it; then the alignment shifts.
    text->SetAspectRatio(0);
    text->SetText("E");
    text->SetTextHeight(2);
    text->Adjust()->SetHorz(haRight);
    text->Adjust()->SetVert(vaTop);
    ownList();
    {
        TListCallTap tap;
        s.Frame();
        const float h = text->TextMaxHeight("E");
        const float w = text->TextWidth("E");
        // The scale 2 / h makes a line of height h exactly 2 high. It comes before the shifts, so
        // these are given in unscaled glyph units: -w for right alignment and -h for top. The last
        // translation is the offset of the first line, which is 0.
        const std::vector<std::string> expected = {
            "ListBase " + std::to_string(text->FontEntry()->FontBase->Handle()),
            "Scale " + Floats(2 / h, 2 / h, 1),
            "Translate " + Floats(-w, 0, 0),
            "Translate " + Floats(0, -h, 0),
            "Translate " + Floats(0, 0, 0),
            "CallLists E",
        };
        EXPECT_EQ(tap.calls, expected);
    }
}

TEST(SpaceText, BarycentreAndDimensionsFollowTheAlignment)
{
    TSpaceTextScene s;
    TGLSpaceText* text = s.AddText("Text", "Ag");
    text->SetExtrusion(0.4f);
    s.Frame();
    const float w = text->TextWidth();
    const float h = text->TextMaxHeight();
    // The depth comes back as zero or negative; the formulas below want its size.
    const float u = std::abs(text->TextMaxUnder());
    struct TCase {
        TGLTextHorzAdjust horz;
        TGLTextVertAdjust vert;
        float x, y;
    };
    // The text spans from u below the baseline to h above it. With h = 0.8 and u = 0.2, baseline
    // alignment puts the centre at (0.8 - 0.2) / 2 = 0.3, and top alignment, with the whole block
    // hanging under the origin, at -0.5.
    const TCase cases[] = {
        {haLeft, vaTop, w / 2, -(u / 2 + h / 2)},
        {haCenter, vaCenter, 0, 0},
        {haRight, vaBottom, -w / 2, u / 2 + h / 2},
        {haLeft, vaBaseLine, w / 2, -(u / 2 - h / 2)},
    };
    for (const TCase& c : cases) {
        text->Adjust()->SetHorz(c.horz);
        text->Adjust()->SetVert(c.vert);
        const TVector p = text->BarycenterAbsolutePosition();
        EXPECT_NEAR(p[0], c.x, 1e-6) << c.horz << " " << c.vert;
        EXPECT_NEAR(p[1], c.y, 1e-6) << c.horz << " " << c.vert;
        // The extrusion runs from z = 0 back to -0.4, so its middle is at -0.2 whatever the
        // alignment.
        EXPECT_NEAR(p[2], -0.2f, 1e-6);
    }
    // These horizontal modes have no defined centre, and asking for one raises an assertion.
    for (TGLTextHorzAdjust horz : {haAligned, haCentrically, haFitIn}) {
        text->Adjust()->SetHorz(horz);
        try {
            text->BarycenterAbsolutePosition();
            ADD_FAILURE() << horz << " gave a position";
        } catch (const EAssertionFailed& e) {
            EXPECT_NE(std::string(e.Message()).find("Error: unknown type!"), std::string::npos);
        }
    }
    // The dimensions are half extents, measured from the centre outwards.
    TVector d = text->AxisAlignedDimensionsUnscaled();
    EXPECT_NEAR(d[0], w / 2, 1e-6);
    EXPECT_NEAR(d[1], (u + h) / 2, 1e-6);
    EXPECT_NEAR(d[2], 0.2f, 1e-6);
    text->SetTextHeight(2);
    d = text->AxisAlignedDimensionsUnscaled();
    // The height scales width and height alike by 2 / h, which makes the half width w / h and the
    // half height 1 + u / h. With h = 0.8 and u = 0.2 that is 1.25, more than 1 because the text
    // height covers only the part above the baseline.
    EXPECT_NEAR(d[0], w / 2 * 2 / h, 1e-5);
    EXPECT_NEAR(d[1], 2 / h * (u + h) / 2, 1e-5);
}

// ---- Failures and teardown ----

GLuint NoLists(GLsizei)
{
    return 0;
}

TEST(SpaceText, ACreationFailureRaisesEachAttemptAndLeavesNoEntry)
{
    TSpaceTextScene s;
    TGLSpaceText* text = s.AddText("Text", "Ag");
    s.Frame();
    PFontEntry found = text->FontEntry();
    ASSERT_NE(found, nullptr);
    const int before = FontManager()->Count();
    // Asks for a different entry, so the next draw has to release the old one and create lists
    // anew.
    text->SetExtrusion(0.25f);
    {
        // Restores the real function in its destructor, so a failed check or an exception cannot
        // leave the later tests without display lists. The initializer saves the pointer before
        // the constructor body replaces it.
        struct TNoLists {
            GLuint (*saved)(GLsizei) = glGenLists;
            TNoLists() { glGenLists = &NoLists; }
            ~TNoLists() { glGenLists = saved; }
        } noLists;
        // The second attempt shows that the first failure left the text still wanting its font: it
        // tries again and raises again, and the count does not drop further.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                s.viewer->Render();
                ADD_FAILURE() << "lists were made";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.Message()), "FontManager: no more display lists available");
            }
            // The old entry went with the text's release; the failed one left nothing.
            EXPECT_EQ(FontManager()->Count(), before - 1);
            EXPECT_EQ(text->FontEntry(), nullptr);
            EXPECT_TRUE(text->FontChanged());
        }
        // A found entry whose lists are gone takes no reference when they cannot be made again.
        TGLContext* context = s.viewer->Buffer()->RenderingContext();
        context->Activate();
        // The real function comes back for a moment, so that this one entry can be created.
        glGenLists = noLists.saved;
        PFontEntry held = FontManager()->GetFontBase(kFont, TFontStyles(), 0, 0, 0, 255, nullptr);
        // Destroys the lists but leaves the entry with the manager, so the next request finds it
        // and has to make new lists for it.
        held->FontBase->DestroyHandle();
        glGenLists = &NoLists;
        EXPECT_THROW(FontManager()->GetFontBase(kFont, TFontStyles(), 0, 0, 0, 255, text), Exception);
        // The one reference is the test's own from the call above; the text whose request failed
        // was neither counted nor listed as a client.
        EXPECT_EQ(held->RefCount, 1);
        EXPECT_TRUE(held->Clients.empty());
        context->Deactivate();
        FontManager()->Release(held, nullptr);
    }
    // With the real function back, an ordinary frame is enough to recover. The count matches the
    // start because the new entry has replaced the old one.
    s.Frame();
    ASSERT_NE(text->FontEntry(), nullptr);
    EXPECT_EQ(text->FontEntry()->RefCount, 1);
    EXPECT_EQ(FontManager()->Count(), before);
}

TEST(SpaceText, TextsEntriesAndTheContextGoInAnyOrder)
{
    {
        // The manager first: its texts are told and free nothing later.
        TSpaceTextScene s;
        TGLSpaceText* a = s.AddText("A", "x");
        s.AddText("B", "y");
        s.Frame();
        ReleaseFontManager();
        EXPECT_EQ(a->FontEntry(), nullptr);
        EXPECT_TRUE(a->FontChanged());
        // Drawing after the release works again: the text fetches an entry from a new manager.
        s.Frame();
        EXPECT_NE(a->FontEntry(), nullptr);
    }
    {
        // The context first: the lists went with it, and the texts' release calls nothing.
        TSpaceTextScene s;
        s.AddText("A", "x");
        s.Frame();
        const int before = FontManager()->Count();
        delete s.viewer;
        // The viewer was deleted by hand, so the pointer is cleared before anything can use it
        // again.
        s.viewer = nullptr;
        // Destroys the texts once their context is gone. Their entry still has to leave the
        // manager, although no list can be deleted any more.
        s.owner.reset();
        EXPECT_EQ(FontManager()->Count(), before - 1);
    }
    ReleaseFontManager();
    EXPECT_EQ(FontManager()->Count(), 0);
}

// ---- Outlines ----

class Outlines : public test::TGLFixture {
protected:
    // The primitives of the glyph of character c.
    std::vector<test::TTapPrimitive> Glyph(char c, float deviation, float extrusion, TGlyphMetricsFloat& metrics)
    {
        TFont font;
        font.SetName(kFont);
        const GLuint base = glGenLists(1);
        test::TGLCallTap tap;
        // A plain char may be signed, so the cast keeps codes above 127 from turning negative. One
        // character is asked for, hence one list and one metrics record. The tap collects the
        // primitives while the list is being made, so the list itself can be deleted straight
        // away.
        EXPECT_TRUE(UseFontOutlines(font, static_cast<uint8_t>(c), 1, base, deviation, extrusion, &metrics));
        glDeleteLists(base, 1);
        return tap.primitives;
    }
};

// Looks at x and y only and needs the corners in counterclockwise order; a point on an edge counts
// as inside. For corners (0,0), (1,0), (0,1) and the point (0.25, 0.25) the three sides give 0.25,
// 0.5 and 0.25, all positive, so it is inside.
bool InTriangle(float x, float y, const TAffineVector& a, const TAffineVector& b, const TAffineVector& c)
{
    const auto side = [&](const TAffineVector& p, const TAffineVector& q) {
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
    };
    return side(a, b) >= 0 && side(b, c) >= 0 && side(c, a) >= 0;
}

TEST_F(Outlines, TheOHasAHoleAndTheExtrusionItsDepth)
{
    TGlyphMetricsFloat m;
    const auto primitives = Glyph('O', 0, 0.5f, m);
    const TFreeTypeGlyph o = FreeTypeGlyph(U'O');
    EXPECT_NEAR(m.CellIncX, o.advance, 1e-6);
    EXPECT_NEAR(m.GlyphOriginY, o.top, 1e-6);
    // The box height is measured down from the glyph's top, so top minus height is the bottom
    // edge.
    EXPECT_NEAR(m.GlyphOriginY - m.BlackBoxY, o.bottom, 1e-6);
    std::vector<std::array<TAffineVector, 3>> front;
    float minZ = 0, maxZ = 0;
    bool backFaces = false;
    for (const auto& p : primitives) {
        for (const auto& v : p.vertices) {
            minZ = std::min(minZ, v.position[2]);
            maxZ = std::max(maxZ, v.position[2]);
        }
        if (p.mode != GL_TRIANGLES)
            continue;
        // Written as i + 2 < size so that an empty primitive does not wrap the unsigned size below
        // zero.
        for (size_t i = 0; i + 2 < p.vertices.size(); i += 3) {
            // The normal tells the faces apart: near +1 in z for the front, near -1 for the back.
            // Faces between these limits, such as the sides of the extrusion, belong to neither.
            if (p.vertices[i].normal[2] > 0.5f)
                front.push_back({p.vertices[i].position, p.vertices[i + 1].position, p.vertices[i + 2].position});
            backFaces = backFaces || p.vertices[i].normal[2] < -0.5f;
        }
    }
    EXPECT_FLOAT_EQ(minZ, -0.5f);
    EXPECT_FLOAT_EQ(maxZ, 0.0f);
    EXPECT_TRUE(backFaces);
    ASSERT_FALSE(front.empty());
    // A ray along x through the middle of the O enters the face twice.
    const float y = m.GlyphOriginY - m.BlackBoxY / 2;
    int entries = 0;
    bool inside = false;
    // The scan starts and ends one hundredth of the box width outside the glyph, so it begins
    // uncovered and the first stroke counts as an entry.
    for (int i = -10; i <= 1010; ++i) {
        const float x = m.GlyphOriginX + m.BlackBoxX * static_cast<float>(i) / 1000;
        const bool covered =
            std::any_of(front.begin(), front.end(), [&](const auto& t) { return InTriangle(x, y, t[0], t[1], t[2]); });
        // Counts only the steps from uncovered to covered. The left and right strokes give 2; an O
        // filled by mistake would give 1.
        entries += covered && !inside ? 1 : 0;
        inside = covered;
    }
    EXPECT_EQ(entries, 2);
}

TEST_F(Outlines, FlatGlyphsAndTheDeviation)
{
    TGlyphMetricsFloat m;
    const auto flat = Glyph('O', 0.01f, 0, m);
    size_t flatVertices = 0;
    for (const auto& p : flat)
        for (const auto& v : p.vertices) {
            // Without extrusion there is a single face in the plane z = 0, looking towards the
            // viewer, with no back and no sides.
            EXPECT_EQ(v.position[2], 0.0f);
            EXPECT_GT(v.normal[2], 0.5f);
            ++flatVertices;
        }
    EXPECT_GT(flatVertices, 0u);
    // A deviation twenty times smaller follows the curves more closely, so the same letter needs
    // more vertices.
    const auto fine = Glyph('O', 0.0005f, 0, m);
    size_t fineVertices = 0;
    for (const auto& p : fine)
        fineVertices += p.vertices.size();
    EXPECT_GT(fineVertices, flatVertices);
    // A character the font lacks is an empty glyph.
    const auto none = Glyph('\x01', 0, 0.5f, m);
    size_t noneVertices = 0;
    for (const auto& p : none)
        noneVertices += p.vertices.size();
    EXPECT_EQ(noneVertices, 0u);
    // The metrics variable still held the O's numbers, so a zero here shows that they were
    // overwritten for the missing character.
    EXPECT_EQ(m.CellIncX, 0.0f);
}

// ---- Pictures ----

class TLitTextScene : public TSpaceTextScene {
public:
    // The base class has already built the viewer, so lighting can be switched on here. The lamp
    // stands up and to the left, in front of the text, so the faces and sides of the letters are
    // shaded differently.
    TLitTextScene()
    {
        viewer->Buffer()->SetLighting(true);
        auto* light = Add<TGLLightSource>("Light");
        light->SetLightStyle(lsOmni);
        light->Position()->SetPoint(-3, 4, 10);
    }
};

TEST(SpaceText, VelmaraxExtrudedAndLit)
{
    for (float oblique : {0.0f, 20.0f}) {
        TLitTextScene s;
        TGLSpaceText* text = s.AddText("Text", "Velmarax");
        text->SetExtrusion(0.3f);
        text->SetOblique(oblique);
        text->Adjust()->SetHorz(haCenter);
        text->Adjust()->SetVert(vaCenter);
        text->Scale()->SetVector(1.7f, 1.7f, 1.7f);
        // Turns the text a little to one side, so that the depth of the letters shows in the
        // picture.
        text->Direction()->SetVector(0.3f, 0, 1);
        text->Material()->FrontProperties()->Diffuse()->SetColor(clrYellow);
        test::TRGBAImage image = s.Frame();
        // Lit letters across the middle, black at the corners.
        int lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                lit += TObjectsScene::At(image, x, y)[0] > 60 ? 1 : 0;
        // A rough check before the exact one: more than 150 of the 4096 pixels must be lit, so an
        // empty picture fails here with a plain number.
        EXPECT_GT(lit, 150);
        EXPECT_EQ(TObjectsScene::At(image, 1, 1), (test::TRGB{0, 0, 0}));
        // The upright and the slanted text each have a reference picture of their own.
        EXPECT_TRUE(test::MatchesGolden(image, TObjectsScene::Golden(oblique == 0 ? "SpaceText" : "SpaceTextOblique")));
    }
}

} // namespace
} // namespace vx

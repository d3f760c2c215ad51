// A member access that a script repeats at one place answers as a first access would: for another receiver's
// class, and for a receiver freed since the last access.
#include "BindingTestSupport.h"

#include "rtl/Classes.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// A component that no unit binds and that publishes Tag again, on a field of its own: a script reaches it through
// the published Tag of TComponent's class record, which the binding of TComponent serves.
class TRetagged : public TComponent {
    VX_CLASS(TRetagged, TComponent)
public:
    explicit TRetagged(TComponent* AOwner) : TComponent(AOwner) {}
    static void Publish(TPublisher& p)
    {
        p.Property("Tag", &TRetagged::other);
        p.Property("Drop", &TRetagged::Dropped, &TRetagged::Drop);
    }
    int32_t other = 0;
    // Writing Drop frees the victim.
    TComponent* victim = nullptr;
    int32_t Dropped() const { return victim == nullptr ? 1 : 0; }
    void Drop(int32_t)
    {
        delete victim;
        victim = nullptr;
    }
};

std::string RunProgram(const std::string& text, std::string& error)
{
    error.clear();
    return RunPascalProgram(text, nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; }).Printed;
}

TEST(HostMemberSites, ASiteServesEachReceiverByItsOwnClass)
{
    // One read of Height alternates between a bitmap (3 high) and a blank image (256 high, as made), each with its own
    // reader: 3, 3 * 10 + 256, 286 * 10 + 3, 2863 * 10 + 256.
    std::string error;
    const std::string printed = RunProgram("var b: TBitmap32; g: TGLBlankImage; o: TObject; i, s: Integer;\n"
                                           "begin\n"
                                           "  b := TBitmap32.Create; b.SetSize(1, 3);\n"
                                           "  g := TGLBlankImage.Create(nil);\n"
                                           "  s := 0;\n"
                                           "  for i := 1 to 4 do begin\n"
                                           "    if i mod 2 = 1 then o := b else o := g;\n"
                                           "    s := s * 10 + o.Height;\n"
                                           "  end;\n"
                                           "  print s;\n"
                                           "end.",
                                           error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(printed, "28886");
}

TEST(HostMemberSites, AReceiverFreedBetweenAccessesStaysDead)
{
    struct TCase {
        const char* Loop;
        const char* Printed;
        const char* Error;
    };
    const TCase cases[] = {
        // The script frees the bitmap through another variable: the first one still refers to it.
        {"b.Pixel[0, 0] := i; print b.Pixel[0, 0]; if i = 2 then o.Free;", "12", "Incompatible types"},
        {"print b.Pixel[0, 0] + i; if i = 2 then o.Free;", "12", "Incompatible types"},
        {"print o.Height + i; if i = 2 then o.Free;", "34", "Incompatible types"},
        // The image's owner frees it; its wrapper lives on without it.
        {"g.Width := i; print g.Width; if i = 2 then t.Free;", "12", "Incompatible types"},
        {"print g.Width; if i = 2 then t.Free;", "11", "Incompatible types"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Loop);
        std::string error;
        const std::string printed =
            RunProgram(std::string("var b: TBitmap32; o: TObject; t: TGLTexture; g: TGLBlankImage; i: Integer;\n"
                                   "begin\n"
                                   "  b := TBitmap32.Create; b.SetSize(2, 2); o := b;\n"
                                   "  t := TGLTexture.Create(nil); g := TGLBlankImage.Create(t); g.Width := 0;\n"
                                   "  for i := 1 to 3 do begin ") +
                           k.Loop + " end;\nend.",
                       error);
        EXPECT_EQ(printed, k.Printed);
        EXPECT_EQ(error.substr(0, std::string(k.Error).size()), k.Error) << error;
    }
}

TEST(HostMemberSites, APublishedPropertySiteFindsThePropertyOfEachReceiversClass)
{
    struct TCase {
        const char* Statement;
        const char* Printed;
    };
    // The statement runs for a plain component, then for a retagged one, then for the plain one again; the program
    // ends printing both Tags; the retagged one keeps the Tag field of TComponent.
    const TCase cases[] = {
        {"print o.Tag;", "2102210"},
        {"o.Tag := o.Tag * 10 + i;", "213102"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Statement);
        TComponent owner(nullptr);
        auto* plain = new TComponent(&owner);
        auto* retagged = new TRetagged(&owner);
        plain->SetTag(2);
        retagged->SetTag(1000);
        retagged->other = 10;
        const THostObjects objects{{"P", plain}, {"R", retagged}};
        std::string error;
        const std::string printed =
            RunProgram(std::string("var o: TComponent; i: Integer;\nbegin\n  for i := 1 to 3 do begin\n"
                                   "    if i = 2 then o := R else o := P;\n    ") +
                           k.Statement + "\n  end;\n  print P.Tag; print R.Tag;\nend.",
                       error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(printed, k.Printed);
        EXPECT_EQ(retagged->Tag(), 1000);
    }
}

TEST(HostMemberSites, APublishedPropertySiteFailsForAReceiverFreedSinceItsLastAccess)
{
    // The host frees V after the second read; the third read fails as a first read of a freed object does.
    TComponent owner(nullptr);
    auto* dropper = new TRetagged(&owner);
    auto* victim = new TRetagged(&owner);
    dropper->victim = victim;
    victim->other = 5;
    const THostObjects objects{{"D", dropper}, {"V", victim}};
    std::string error;
    const std::string printed = RunProgram("var o: TComponent; i: Integer;\nbegin\n  o := V;\n"
                                           "  for i := 1 to 3 do begin print o.Tag + i; if i = 2 then D.Drop := 1; end;\n"
                                           "end.",
                                           error);
    EXPECT_EQ(printed, "67");
    EXPECT_EQ(error.substr(0, 18), "Incompatible types") << error;
}

} // namespace
} // namespace vx

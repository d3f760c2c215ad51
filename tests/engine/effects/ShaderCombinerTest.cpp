// The shader combiner: the four pass arrangements of two sub-shaders, design state, missing sub-shaders, the
// sub-shaders going away, Assign, ShaderSupported and the stored form.
#include "engine/effects/GLShaderCombiner.h"
#include "engine/effects/ShaderTestSupport.h"
#include "engine/effects/StylisedShaderTestSupport.h"
#include "rtl/SysUtils.h"
#include "support/GLFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

namespace vx {
namespace {

// A sub-shader that logs its application and release and holds one GL capability on while applied, so each
// drawing can read back from GL which sub-shaders are active. Its UnApply answers come from a queue (False when
// the queue is empty).
class TRecordingShader : public TGLShader {
public:
    TRecordingShader(TComponent* AOwner, std::string name, GLenum capability, std::string& log)
        : TGLShader(AOwner), name_(std::move(name)), capability_(capability), log_(log)
    {}
    std::deque<bool> answers;
    bool supported = true;
    TObject* lastSender = nullptr;
    bool ShaderSupported() const override { return supported; }

protected:
    void DoApply(TRenderContextInfo&, TObject* Sender) override
    {
        lastSender = Sender;
        glEnable(capability_);
        log_ += name_ + "+ ";
    }
    bool DoUnApply(TRenderContextInfo&) override
    {
        glDisable(capability_);
        log_ += name_ + "- ";
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        if (answer)
            glEnable(capability_); // applied again for the next drawing
        return answer;
    }

private:
    std::string name_;
    GLenum capability_;
    std::string& log_;
};

class ShaderCombinerGL : public test::TGLFixture {
protected:
    ShaderCombinerGL()
    {
        one = new TRecordingShader(owner.get(), "S1", GL_LINE_STIPPLE, log);
        two = new TRecordingShader(owner.get(), "S2", GL_POLYGON_STIPPLE, log);
        combiner = new TGLShaderCombiner(owner.get());
        combiner->SetShaderOne(one);
        combiner->SetShaderTwo(two);
    }
    // Each drawing logs "d" and which sub-shaders GL shows active ("1", "2").
    std::string Draw()
    {
        log.clear();
        const int drawings = drawing.Draw(*combiner, [&] {
            log += "d";
            if (glIsEnabled(GL_LINE_STIPPLE))
                log += "1";
            if (glIsEnabled(GL_POLYGON_STIPPLE))
                log += "2";
            log += " ";
        });
        EXPECT_GE(drawings, 1);
        return log;
    }
    std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
    std::string log;
    TRecordingShader* one = nullptr;
    TRecordingShader* two = nullptr;
    TGLShaderCombiner* combiner = nullptr;
    test::TShaderDrawing drawing;
};

TEST_F(ShaderCombinerGL, TheFourArrangementsDrawAsTheirTablesSay)
{
    EXPECT_EQ(combiner->CombinerType(), sctOneSPTwoAP);
    EXPECT_EQ(combiner->ShaderStyle(), ssLowLevel);
    const struct {
        TGLShaderCombinerType type;
        std::deque<bool> oneAnswers, twoAnswers;
        const char* log;
    } rows[] = {
        // The first shader draws once alone; the second then draws for as many passes as it asks.
        {sctOneSPTwoAP, {}, {true}, "S1+ d1 S1- S2+ d2 S2- d2 S2- "},
        {sctTwoSPOneAP, {true, true}, {}, "S2+ d2 S2- S1+ d1 S1- d1 S1- d1 S1- "},
        // Both active together: the multi-pass shader repeats the drawing, the other is released after it.
        {sctOneMPTwoSP, {true, true}, {}, "S1+ S2+ d12 S1- d12 S1- d12 S1- S2- "},
        {sctTwoMPOneSP, {}, {true}, "S2+ S1+ d12 S2- d12 S2- S1- "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.log);
        combiner->SetCombinerType(row.type);
        one->answers = row.oneAnswers;
        two->answers = row.twoAnswers;
        EXPECT_EQ(Draw(), row.log);
        EXPECT_EQ(one->lastSender, combiner);
        EXPECT_EQ(two->lastSender, combiner);
        EXPECT_FALSE(combiner->Active());
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderCombinerGL, InDesignStateNothingIsAppliedAndOneDrawingIsMade)
{
    combiner->SetDesigning(true);
    two->answers = {true};
    EXPECT_EQ(Draw(), "d ");
}

TEST_F(ShaderCombinerGL, AMissingSubShaderFailsTheAssertionAndAFreedOneIsForgotten)
{
    delete two;
    EXPECT_EQ(combiner->ShaderTwo(), nullptr);
    EXPECT_EQ(combiner->ShaderOne(), one);
    EXPECT_FALSE(combiner->ShaderSupported());
    TRenderContextInfo rci;
    try {
        combiner->Apply(rci, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(test::StartsWith(e.Message(), "Assertion failure")) << e.Message();
    }
    EXPECT_EQ(log, "");
}

TEST_F(ShaderCombinerGL, SupportedWhenBothSubShadersAre)
{
    EXPECT_TRUE(combiner->ShaderSupported());
    two->supported = false;
    EXPECT_FALSE(combiner->ShaderSupported());
    two->supported = true;
    combiner->SetShaderOne(nullptr);
    EXPECT_FALSE(combiner->ShaderSupported());
}

TEST_F(ShaderCombinerGL, OneShaderInBothSlotsIsForgottenFromBothWhenFreed)
{
    combiner->SetShaderTwo(one);
    combiner->SetShaderOne(two); // `one` stays in slot two and keeps its notification
    delete one;
    EXPECT_EQ(combiner->ShaderTwo(), nullptr);
    EXPECT_EQ(combiner->ShaderOne(), two);
}

TEST_F(ShaderCombinerGL, AssignCopiesTheSubShadersButNotTheArrangement)
{
    combiner->SetCombinerType(sctTwoMPOneSP);
    combiner->SetShaderStyle(ssReplace);
    combiner->SetEnabled(false);
    auto* copy = new TGLShaderCombiner(owner.get());
    copy->Assign(combiner);
    EXPECT_EQ(copy->ShaderOne(), one);
    EXPECT_EQ(copy->ShaderTwo(), two);
    EXPECT_EQ(copy->CombinerType(), sctOneSPTwoAP);
    EXPECT_EQ(copy->ShaderStyle(), ssReplace);
    EXPECT_FALSE(copy->Enabled());
    // The copy hears of its sub-shaders going away too.
    delete one;
    EXPECT_EQ(copy->ShaderOne(), nullptr);
}

TEST(ShaderCombiner, TypeSubShadersAndStyleAreStored)
{
    TComponent owner(nullptr);
    std::string log;
    auto* one = new TRecordingShader(&owner, "S1", GL_LINE_STIPPLE, log);
    one->SetName("One");
    auto* two = new TRecordingShader(&owner, "S2", GL_POLYGON_STIPPLE, log);
    two->SetName("Two");
    auto* combiner = new TGLShaderCombiner(&owner);
    combiner->SetName("Combiner");
    combiner->SetCombinerType(sctTwoMPOneSP);
    combiner->SetShaderOne(one);
    combiner->SetShaderTwo(two);
    combiner->SetShaderStyle(ssReplace);
    const std::string text = test::StoredText(combiner);
    // The references name the sub-shaders, qualified by their owner since the combiner is the root written.
    for (const char* line : {"  CombinerType = sctTwoMPOneSP\r\n", "  ShaderOne = One", "  ShaderTwo = Two",
                             "  ShaderStyle = ssReplace\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_LT(text.find("CombinerType"), text.find("ShaderOne"));
    EXPECT_LT(text.find("ShaderTwo"), text.find("ShaderStyle"));
    combiner->SetShaderOne(nullptr);
    combiner->SetShaderTwo(nullptr);
    // Defaults are not written.
    TGLShaderCombiner plain(nullptr);
    const std::string plainText = test::StoredText(&plain);
    EXPECT_EQ(plainText.find("CombinerType"), std::string::npos) << plainText;
    EXPECT_EQ(plainText.find("ShaderStyle"), std::string::npos) << plainText;
    TMemoryStream stream;
    WriteComponentToStream(stream, combiner);
    stream.SetPosition(0);
    TGLShaderCombiner read(nullptr);
    ReadComponentFromStream(stream, &read);
    EXPECT_EQ(read.CombinerType(), sctTwoMPOneSP);
    EXPECT_EQ(read.ShaderStyle(), ssReplace);
}

} // namespace
} // namespace vx

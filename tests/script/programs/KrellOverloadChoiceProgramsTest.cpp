// The choice among host overloads: var and out arguments that hold nothing yet fit any form whose position takes a
// variable (the routine writes them), so the count of arguments decides; a record never fits an object position.
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

namespace vx {
namespace {

int32_t SplitScaled(double v, int32_t scale)
{
    return static_cast<int32_t>(v * scale);
}

bool SplitParts(double v, int32_t& whole, float& part)
{
    whole = static_cast<int32_t>(std::floor(v));
    part = static_cast<float>(v - whole);
    return part != 0;
}

void FillText(std::string& s)
{
    s = "text";
}

void FillTimes(const std::string& s, int32_t n)
{
    (void)s;
    (void)n;
}

struct THoPoint {
    int32_t X;
    int32_t Y;
};

std::string ShapeOfPoint(const THoPoint& p)
{
    return "point " + std::to_string(p.X + p.Y);
}

std::string ShapeOfObject(TObject* o)
{
    return o != nullptr ? "object" : "nil";
}

void LevelsAsSingles(int32_t c, float& h, float& l)
{
    h = static_cast<float>(c) / 4;
    l = 0.5F;
}

void LevelsAsBytes(int32_t c, uint8_t& h, uint8_t& l)
{
    h = static_cast<uint8_t>(c);
    l = 255;
}

int32_t SumOfPoint(const THoPoint& p)
{
    return p.X + p.Y;
}

THoPoint MakePoint(int32_t x, int32_t y)
{
    return {x, y};
}

void RegisterOverloadChoiceFixture()
{
    if (GlobalDefinitionList->FindMethodDef("", "HoSplit") != nullptr)
        return;
    RegisterRoutine("function HoSplit(V: Double; out Whole: Integer; out Part: Single): Boolean; overload;",
                    KrellNative<&SplitParts>());
    RegisterRoutine("function HoSplit(V: Double; Scale: Integer = 1): Integer; overload;", KrellNative<&SplitScaled>());
    RegisterRoutine("procedure HoFill(out S: String); overload;", KrellNative<&FillText>());
    RegisterRoutine("procedure HoFill(const S: String; n: Integer); overload;", KrellNative<&FillTimes>());
    RegisterRoutine("procedure HoLevels(C: Integer; out H, L: Single); overload;", KrellNative<&LevelsAsSingles>());
    RegisterRoutine("procedure HoLevels(C: Integer; out H, L: Byte); overload;", KrellNative<&LevelsAsBytes>());
    const int32_t point = RegisterRecordType("THoPoint", sizeof(THoPoint));
    RegisterRecordTypeField(point, "X", "Integer", offsetof(THoPoint, X));
    RegisterRecordTypeField(point, "Y", "Integer", offsetof(THoPoint, Y));
    RegisterRoutine("function HoPoint(X, Y: Integer): THoPoint;", KrellNative<&MakePoint>());
    RegisterRoutine("function HoShape(const P: THoPoint): String; overload;", KrellNative<&ShapeOfPoint>());
    RegisterRoutine("function HoShape(O: TObject): String; overload;", KrellNative<&ShapeOfObject>());
    RegisterRoutine("function HoSum(const P: THoPoint): Integer;", KrellNative<&SumOfPoint>());
}

void ExpectRun(const std::string& text, const char* printed, const char* error = "")
{
    SCOPED_TRACE(text);
    const TPascalRun run = RunPascalProgram(text);
    EXPECT_EQ(run.Error, error);
    EXPECT_EQ(run.Printed, printed);
}

TEST(OverloadChoicePrograms, UnassignedVariablesReachTheFormsThatWriteThem)
{
    RegisterOverloadChoiceFixture();
    struct Case {
        const char* Statements;
        const char* Printed;
    } cases[] = {
        // Three arguments reach the out form though the last two hold nothing; fewer take the default form.
        {"print HoSplit(2.5, e, f); print ' '; print e; print ' '; print f;", "true 2 0.5"},
        {"print HoSplit(2.5, 4); print ' '; print HoSplit(2.5);", "10 2"},
        {"HoFill(e); print e;", "text"},
    };
    for (const Case& c : cases)
        ExpectRun(std::string("var e, f: Variant;\nbegin\n  ") + c.Statements + "\nend.", c.Printed);
}

TEST(OverloadChoicePrograms, ArgumentsNoOverloadTakesSaySo)
{
    RegisterOverloadChoiceFixture();
    // HoFill has an out String form and a (String, Integer) form, the latter registered last: an Integer variable
    // fits neither, nor do three arguments; the message names the routine, not the parameter count of the form
    // registered last.
    for (const char* call : {"HoFill(w);", "HoFill('a', 2, 3);"}) {
        ExpectRun(std::string("var w: Integer;\nbegin\n  w := 4;\n  ") + call + "\nend.", "",
                  "There is no overloaded version of \"HoFill\" that can be called with these arguments @4");
    }
    // As many arguments as the named form takes go to it as before, whose conversions decide: a number reaches its
    // String position as text, a text that is no number its Integer position as the conversion's failure.
    ExpectRun("begin\n  HoFill(5, 2);\n  print 'ok';\nend.", "ok");
    ExpectRun("begin\n  HoFill('a', 'b');\nend.", "", "Could not convert variant of type (String) into type (Integer) @2");
}

TEST(OverloadChoicePrograms, UnassignedVariablesOfADeclaredTypeReachTheFormOfThatType)
{
    RegisterOverloadChoiceFixture();
    // Nothing assigned yet: the declared types of the variables choose (the Byte form is registered last).
    struct Case {
        const char* Text;
        const char* Printed;
    } cases[] = {
        {"var h, l: Single;\nbegin\n  HoLevels(10, h, l);\n  print h;\n  print ' ';\n  print l;\nend.", "2.5 0.5"},
        {"var h, l: Byte;\nbegin\n  HoLevels(10, h, l);\n  print h;\n  print ' ';\n  print l;\nend.", "10 255"},
        {"procedure Run;\nvar h, l: Single;\nbegin\n  HoLevels(6, h, l);\n  print h;\nend;\nbegin\n  Run;\n"
         "end.",
         "1.5"},
        // A method's locals start empty.
        {"type\n  TK = class\n    procedure Run;\n  end;\nprocedure TK.Run;\nvar h, l: Single;\nbegin\n"
         "  HoLevels(6, h, l);\n  print h;\nend;\nvar k: TK;\nbegin\n  k := TK.Create;\n  k.Run;\nend.",
         "1.5"},
        {"type\n  TK = class\n    H, L: Single;\n  end;\nvar k: TK;\nbegin\n  k := TK.Create;\n"
         "  HoLevels(6, k.H, k.L);\n  print k.H;\nend.",
         "1.5"},
    };
    for (const Case& c : cases)
        ExpectRun(c.Text, c.Printed);
}

TEST(OverloadChoicePrograms, ARecordGoesToTheRecordFormBeforeAnObjectForm)
{
    RegisterOverloadChoiceFixture();
    const TPascalRun run = RunPascalProgram("var p: THoPoint;\nbegin\n"
                                            "  p := HoPoint(2, 3); print HoShape(p); print ', '; print HoShape(nil);\n"
                                            "end.");
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(run.Printed, "point 5, nil");
}

TEST(OverloadChoicePrograms, ARecordTheScriptDeclaresIsRefusedAtObjectAndHostRecordPositions)
{
    RegisterOverloadChoiceFixture();
    // HoShape has an object form and a host record form, HoSum a host record form alone: none takes the script's TR,
    // which must not reach any as nil. HoPoint's result is a host record, which still goes.
    struct Case {
        const char* Call;
        const char* Printed;
        const char* Error;
    } cases[] = {
        {"print HoShape(r);", "", "Incompatible types: the script record TR cannot be passed as TObject @7"},
        {"print HoSum(r);", "", "Incompatible types: the script record TR cannot be passed as THoPoint @7"},
        {"print HoShape(HoPoint(1, 1));", "point 2", ""},
    };
    for (const Case& c : cases)
        ExpectRun(std::string("type\n  TR = record\n    X: Integer;\n  end;\nvar r: TR;\nbegin\n  ") + c.Call +
                      "\nend.",
                  c.Printed, c.Error);
}

} // namespace
} // namespace vx

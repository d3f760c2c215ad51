// Programs that use host interfaces: interface results and arguments, methods called through the interface,
// QueryInterface, and interface and Variant parameters of host events.
#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/programs/KrellProgramRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vx {

// Checks how interface pointers travel between C++ and Pascal programs, as results, arguments,
// Variants and event parameters. The host classes implement both interfaces, one or none, so that
// conversions can be seen to succeed or be refused. A fixture creates the objects, registers types
// and routines with the global definition list and takes its named objects out again at the end.
// Each test runs short programs and compares the printed text, and where an error is expected, its
// description.
struct IHiShape {
    virtual ~IHiShape() = default;
    virtual int32_t Area() = 0;
    virtual std::string Describe(const std::string& prefix) = 0;
};
VX_INTERFACE_TYPE(IHiShape)

struct IHiNamed {
    virtual ~IHiNamed() = default;
    virtual std::string Name() = 0;
};
VX_INTERFACE_TYPE(IHiNamed)

VX_EVENT_TYPE(THiShapeEvent, void(TObject* Sender, IHiShape* Shape, IHiShape*& Chosen))
VX_EVENT_TYPE(THiValueEvent, void(TObject* Sender, Variant Value, Variant& Answer))

namespace {

// Implements both interfaces, so a script can get from its IHiShape to its IHiNamed. With Side at
// 3, Area gives 9 and Name gives "sq3".
class THiSquare : public TObject, public IHiShape, public IHiNamed {
    VX_CLASS(THiSquare, TObject)
public:
    int32_t Side = 3;
    int32_t Area() override { return Side * Side; }
    std::string Describe(const std::string& prefix) override { return prefix + "square"; }
    std::string Name() override { return "sq" + std::to_string(Side); }
};

// Has no IHiNamed, which makes it the object for refused conversions and for E_NOINTERFACE.
class THiCircle : public TObject, public IHiShape {
    VX_CLASS(THiCircle, TObject)
public:
    int32_t Area() override { return 28; }
    std::string Describe(const std::string& prefix) override { return prefix + "circle"; }
};

// Implements no interface, so passing it where an IHiShape is declared must fail.
class THiPlain : public TObject {
    VX_CLASS(THiPlain, TObject)
};

class THiSource : public TComponent {
    VX_CLASS(THiSource, TComponent)
public:
    using TComponent::TComponent;
    // Publishing the events under these names is what lets a script write HiSrc.OnShape := Shape.
    static void Publish(TPublisher& p)
    {
        p.Property("OnShape", &THiSource::OnShape);
        p.Property("OnValue", &THiSource::OnValue);
    }
    THiShapeEvent OnShape;
    THiValueEvent OnValue;
};

// The shapes the host hands out; a test may free one behind the script's back.
std::unique_ptr<THiSquare> Square;
std::unique_ptr<THiCircle> Circle;

// Returns a borrowed pointer; the globals keep ownership. An index other than 0 or 1 gives nil,
// and so does 0 once HiFreeSquare has run.
IHiShape* HiShape(int32_t which)
{
    switch (which) {
    case 0:
        return Square.get();
    case 1:
        return Circle.get();
    default:
        return nullptr;
    }
}
// The -1 shows that nil arrived as a null pointer, since neither shape has a negative area.
int32_t HiAreaOf(IHiShape* shape)
{
    return shape != nullptr ? shape->Area() : -1;
}
// A Variant carrying a bare interface pointer.
Variant HiAsVariant(int32_t which)
{
    Variant v;
    v.VType = varUnknown;
    v.VUnknown = HiShape(which);
    return v;
}
// Frees the square in the middle of a program, while a script variable may still hold its
// interface.
void HiFreeSquare()
{
    Square.reset();
}
std::string HiNameOf(IHiNamed* named)
{
    return named != nullptr ? named->Name() : "none";
}

// Holds what one test needs. The registered types and routines stay in the definition list for
// later tests, while the three named objects are added and removed with each fixture.
struct TInterfaceFixture {
    TInterfaceFixture()
    {
        // The shapes must exist before HiSq is added below, because that definition is given the
        // square's raw pointer.
        Square = std::make_unique<THiSquare>();
        Circle = std::make_unique<THiCircle>();
        // Once per global definition list (other tests start the engine afresh).
        if (GlobalDefinitionList->FindClassDef("IHiShape") == nullptr) {
            RegisterInterfaceType<IHiShape>("IHiShape", "{6f1c2a10-0000-4000-8000-000000000001}");
            // The QueryInterface case asks for this GUID with capital letters, so the lookup has
            // to ignore case.
            RegisterInterfaceType<IHiNamed>("IHiNamed", "{6f1c2a10-0000-4000-8000-000000000002}");
            RegisterInterfaceMethod("IHiShape", "function Area: Integer;", KrellNative<&IHiShape::Area>());
            RegisterInterfaceMethod("IHiShape", "function Describe(const Prefix: String): String;",
                                    KrellNative<&IHiShape::Describe>());
            RegisterInterfaceMethod("IHiNamed", "function Name: String;", KrellNative<&IHiNamed::Name>());
            RegisterRoutine("function HiShape(Which: Integer): IHiShape;", KrellNative<&HiShape>());
            RegisterRoutine("function HiAreaOf(Shape: IHiShape): Integer;", KrellNative<&HiAreaOf>());
            RegisterRoutine("function HiNameOf(Named: IHiNamed): String;", KrellNative<&HiNameOf>());
            RegisterRoutine("procedure HiFreeSquare;", KrellNative<&HiFreeSquare>());
            RegisterRoutine("function HiAsVariant(Which: Integer): Variant;", KrellNative<&HiAsVariant>());
            // THiCircle is not registered as a class: scripts meet it through its interface alone.
            RegisterClassType(THiSquare::StaticClass());
            RegisterClassType(THiPlain::StaticClass());
            RegisterClassType(THiSource::StaticClass());
        }
        source.SetName("HiSrc");
        GlobalDefinitionList->AddObject("HiSrc", &source, nullptr, nullptr);
        GlobalDefinitionList->AddObject("HiSq", Square.get(), nullptr, nullptr);
        GlobalDefinitionList->AddObject("HiPlain", &plain, nullptr, nullptr);
    }
    ~TInterfaceFixture()
    {
        // The names go first, while the objects behind them still exist. The shapes are freed
        // next, and the members source and plain are destroyed after this body.
        for (const char* name : {"HiSrc", "HiSq", "HiPlain"})
            GlobalDefinitionList->RemoveDef(name, dkObject, nullptr, nullptr);
        Square.reset();
        Circle.reset();
    }
    THiSource source{nullptr};
    THiPlain plain;
};

} // namespace

TEST(InterfacePrograms, InterfaceValuesCrossCallsBothWays)
{
    TInterfaceFixture f;
    struct Case {
        const char* Statements;
        const char* Printed;
        const char* Error;
    } cases[] = {
        // A result wrapped over its object, its methods reached through the interface.
        {"s := HiShape(0); print s.Area; print s.Describe('a ');", "9a square", ""},
        {"print HiAreaOf(HiShape(1)); print HiAreaOf(nil);", "28-1", ""},
        {"s := HiShape(2); print Assigned(s);", "false", ""},
        // A host object that implements the interface passes as it; one that does not is refused.
        {"print HiAreaOf(HiSq); print HiNameOf(HiSq);", "9sq3", ""},
        {"print HiAreaOf(HiPlain);", "", "Invalid class typecast"},
        // An interface object of another interface type passes the interface of the declared type.
        {"print HiNameOf(HiShape(0));", "sq3", ""},
        {"print HiNameOf(HiShape(1));", "", "Invalid class typecast"},
        {"print HiAreaOf(5);", "", "Incompatible types"},
        // QueryInterface by interface type, GUID text, and for an object without that interface.
        {"s := HiShape(0); print s.QueryInterface(IHiNamed, n); print n.Name;", "0sq3", ""},
        {"s := HiShape(0); print s.QueryInterface('{6F1C2A10-0000-4000-8000-000000000002}', n); print n.Name;", "0sq3",
         ""},
        {"s := HiShape(1); print s.QueryInterface(IHiNamed, n) = E_NOINTERFACE; print Assigned(n);", "truefalse", ""},
        {"s := HiShape(0); print s._AddRef; print s._Release;", "11", ""},
        // A Variant holding an interface: the interface object the script holds for it, else undefined.
        {"s := HiShape(0); v := HiAsVariant(0); print v.Area; v := HiAsVariant(1); print Assigned(v);", "9false", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Statements);
        std::string recorded;
        // Each case is a program of its own with the same three variables, so an error in one case
        // does not reach the next.
        const TPascalRun run = RunPascalProgram(
            std::string("var s: IHiShape; n: IHiNamed; v: Variant;\nbegin\n") + c.Statements + "\nend.", nullptr,
            [&](TKrellBaseScripter& s) { recorded = s.Error->Description; });
        // Prints follow each other without a separator: areas 28 and -1 read "28-1", and a
        // QueryInterface result of 0 followed by the name reads "0sq3".
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(recorded, c.Error);
    }
}

// The host frees the object behind an interface the script holds: calls through it fail cleanly.
TEST(InterfacePrograms, AnInterfaceOfAFreedObjectIsNotCalled)
{
    TInterfaceFixture f;
    std::string recorded;
    // The first Area prints 9. After the square is freed, the second Area raises an error that the
    // script catches, and the QueryInterface that follows stands outside the try, so its error
    // ends the run.
    const TPascalRun run = RunPascalProgram(
        "var s: IHiShape; n: IHiNamed;\nbegin\n  s := HiShape(0); print s.Area;\n  HiFreeSquare;\n"
        "  try print s.Area; except print 'caught'; end;\n  print s.QueryInterface(IHiNamed, n);\nend.",
        nullptr, [&](TKrellBaseScripter& s) { recorded = s.Error->Description; });
    EXPECT_EQ(run.Printed, "9caught");
    EXPECT_EQ(recorded, "Nil object reference in call of QueryInterface");
}

TEST(InterfacePrograms, InterfaceAndVariantEventParameters)
{
    TInterfaceFixture f;
    THiSource& src = f.source;
    // The main program just assigns the two handlers. The printing happens when the callback fires
    // the events from the host side.
    const TPascalRun run = RunPascalProgram("procedure Shape(Sender: TObject; S: IHiShape; var Chosen: IHiShape);\n"
                                            "begin print S.Describe('got ') + ';'; Chosen := HiSq; end;\n"
                                            "procedure Value(Sender: TObject; V: Variant; var Answer: Variant);\n"
                                            "begin print V; Answer := V + 1; end;\n"
                                            "begin\n  HiSrc.OnShape := Shape; HiSrc.OnValue := Value;\nend.",
                                            nullptr, [&](TKrellBaseScripter&) {
                                                IHiShape* chosen = nullptr;
                                                // chosen goes in as null and has to come back
                                                // holding what the script assigned to its var
                                                // parameter.
                                                src.OnShape(&src, Circle.get(), chosen);
                                                // The script assigned HiSq, an object, to an
                                                // interface parameter. The host must receive the
                                                // address of its IHiShape part, which the cast
                                                // computes for the comparison.
                                                EXPECT_EQ(chosen, static_cast<IHiShape*>(Square.get()));
                                                Variant answer;
                                                src.OnValue(&src, Variant(41), answer);
                                                // The handler answers V + 1, so 41 comes back as 42
                                                // through the Variant reference.
                                                EXPECT_EQ(answer.AsInteger(), 42);
                                            });
    EXPECT_EQ(run.Error, "");
    // The shape handler prints "got circle" and a semicolon, then the value handler prints 41.
    EXPECT_EQ(run.Printed, "got circle;41");
}

} // namespace vx

/*
 * Checks how script definitions are filled from Pascal declarations and how C++ routines are bound
 * to them. A declaration is parsed into a definition by the parser its list carries; BindNative
 * then compares the routine's C++ signature with the parsed one and, if they agree, sets Address
 * to a thunk. The tests call that thunk through a TKrellNativeCall holding pointers to the object,
 * arguments and result. AddTo and Declared are the two ways a definition is made here, owned by
 * the list or by the test.
 */
#include "script/compiler/PascalParser.h"

#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHostValues.h"
#include "script/core/KrellNativeCall.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vx {
namespace {

template <class D, class... A> D* AddTo(TKrellDefinitionList& list, A&&... args)
{
    // The list takes ownership; the pointer returned is only borrowed and must not outlive the
    // list.
    return static_cast<D*>(list.Add(std::make_unique<D>(&list, std::forward<A>(args)...)));
}

// ---- definitions filled from their declarations -----------------------------------------------------------------

TEST(DeclaredDefinitions, EveryListGetsTheCompilersParser)
{
    TKrellDefinitionList list(false);
    EXPECT_NE(dynamic_cast<TPascalParser*>(list.Parser.get()), nullptr);
    EXPECT_EQ(DeclarationParser, list.Parser.get());
    EXPECT_NE(dynamic_cast<TPascalParser*>(GlobalDefinitionList->Parser.get()), nullptr);
    // The unit's finalisation takes the maker away again; lists made before keep their parsers.
    UnregisterDeclarationParser();
    // Only a list made between these two calls goes without a parser. The maker is registered
    // again at once, before any expectation, because the later tests need lists with parsers.
    const TKrellDefinitionList without(false);
    RegisterDeclarationParser();
    EXPECT_EQ(without.Parser, nullptr);
    EXPECT_NE(list.Parser, nullptr);
}

TEST(DeclaredDefinitions, CloneCopiesTheParameterPart)
{
    TKrellDefinitionList list(false);
    auto* m = AddTo<TKrellMethodDefinition>(list, true, nullptr, 0, nullptr, "");
    m->Declaration = "function F(var A: Integer; const B: string = 'x'): Boolean; virtual;";
    // The parser writes into whatever Definition points to, so it has to be set before the header
    // is parsed.
    list.Parser->Definition = m;
    list.Parser->ParseMethodHeader();
    m->IsFake = 1;
    const auto c = m->Clone();
    EXPECT_EQ(c->Name, "F");
    EXPECT_EQ(c->ParamTypes, m->ParamTypes);
    EXPECT_EQ(c->ByRef, m->ByRef);
    EXPECT_EQ(c->ParamNames, m->ParamNames);
    EXPECT_EQ(c->IsFake, 1);
    EXPECT_EQ(c->IsStaticRoutine, 1);
    EXPECT_EQ(m->Flags & dfVirtual, dfVirtual);
    // The clone takes the name, the parameter types, names and by-reference marks, but not the
    // flags or default values: the original keeps dfVirtual and one default ('x'), the copy has
    // neither.
    EXPECT_EQ(c->Flags, 0);
    EXPECT_EQ(m->DefaultValues.Count(), 1);
    EXPECT_EQ(c->DefaultValues.Count(), 0);
}

// ---- native routines --------------------------------------------------------------------------------------------

int32_t Scale(int32_t a, const std::string& s, double& inOut)
{
    inOut *= a;
    return a + static_cast<int32_t>(s.size());
}

class TCounter : public TObject {
public:
    void AddTo(int32_t n) { Total += n; }
    std::string Describe() const { return "total " + std::to_string(Total); }
    int32_t Total = 0;
};

// Unrelated to TCounter, to serve as a Self of the wrong class.
class TOther : public TObject {};

std::unique_ptr<TKrellMethodDefinition> Declared(TKrellDefinitionList& list, const std::string& declaration)
{
    // This definition is never added to the list, so the caller owns it. The list still has to
    // outlive the call, as it supplies the parser.
    auto m = std::make_unique<TKrellMethodDefinition>(&list, false, nullptr, 0, nullptr, "");
    m->Declaration = declaration;
    list.Parser->Definition = m.get();
    list.Parser->ParseMethodHeader();
    return m;
}

TEST(NativeRoutines, FreeFunctionThroughItsThunk)
{
    TKrellDefinitionList list(false);
    auto m = Declared(list, "function Scale(A: Integer; const S: string; var D: Double): Integer;");
    m->BindNative(KrellNative<&Scale>());
    ASSERT_NE(m->Address, nullptr);
    EXPECT_EQ(m->Signature.ParamTypes, (std::vector<int32_t>{typeINTEGER, typeSTRING, typeDOUBLE}));

    int32_t a = 0;
    std::string s;
    double d = 0;
    // Each argument gets a variable of its exact C++ type, filled by the declared type code,
    // because the thunk receives bare addresses. ParamTypes holds the result's type after the
    // parameters, hence index 3 for three parameters.
    VariantToHostValue(nullptr, &a, Variant(3), m->ParamTypes[0]);
    VariantToHostValue(nullptr, &s, Variant(std::string("four")), m->ParamTypes[1]);
    VariantToHostValue(nullptr, &d, Variant(1.5), m->ParamTypes[2]);
    int32_t result = 0;
    TKrellNativeCall call;
    call.Args = {&a, &s, &d};
    call.Result = &result;
    m->Address(call);
    Variant r, byRef;
    HostValueToVariant(nullptr, &result, m->ParamTypes[3], "", r);
    HostValueToVariant(nullptr, &d, m->ParamTypes[2], "", byRef);
    // Scale adds the length of "four" to 3, giving 7, and multiplies the by-reference 1.5 by 3,
    // giving 4.5 in the test's own variable.
    EXPECT_EQ(r.AsInteger(), 7);
    EXPECT_EQ(byRef.AsDouble(), 4.5);

    // The thunk checks the number of arguments before using them; with one removed it reports 2 of
    // 3.
    call.Args.pop_back();
    EXPECT_EQ(ErrorOf([&] { m->Address(call); }), "Incorrect number of arguments: 3 expected, 2 given");
}

TEST(NativeRoutines, MemberFunctionsThroughTheirThunks)
{
    TKrellDefinitionList list(false);
    auto add = Declared(list, "procedure AddTo(N: Integer);");
    add->BindNative(KrellNative<&TCounter::AddTo>());
    auto describe = Declared(list, "function Describe: string;");
    describe->BindNative(KrellNative<&TCounter::Describe>());
    EXPECT_TRUE(add->Signature.IsMethod);

    TCounter counter;
    int32_t n = 5;
    TKrellNativeCall call;
    call.Self = &counter;
    call.Args = {&n};
    add->Address(call);
    // The same call record may be used again: the argument is read through its pointer each time,
    // so two calls add 5 twice.
    add->Address(call);
    EXPECT_EQ(counter.Total, 10);
    std::string text;
    TKrellNativeCall describeCall;
    describeCall.Self = &counter;
    describeCall.Result = &text;
    describe->Address(describeCall);
    EXPECT_EQ(text, "total 10");

    TOther other;
    // Only Self is changed, so the error can come from nothing but the object's class.
    call.Self = &other;
    EXPECT_EQ(ErrorOf([&] { add->Address(call); }), "Incompatible types");
}

TEST(NativeRoutines, MismatchingDeclarationsAreRefused)
{
    TKrellDefinitionList list(false);
    // Every declaration departs from Scale's signature in one respect. The "has type 8" in three
    // of the reasons is the native routine's side, as the procedure case shows by adding "declared
    // 0" for its missing result.
    const std::pair<const char*, const char*> cases[] = {
        {"function Scale(A: Integer; const S: string; D: Double): Integer;", "passed by reference"},
        {"function Scale(A: Integer; const S: string): Integer;", "2 parameters declared, 3 given"},
        {"function Scale(A: string; const S: string; var D: Double): Integer;", "parameter 1 has type 8"},
        {"function Scale(A: Integer; const S: string; var D: Double): string;", "result has type 8"},
        {"procedure Scale(A: Integer; const S: string; var D: Double);", "result has type 8, declared 0"},
        {"function Scale(A: Integer; const S: array of string; var D: Double): Integer;", "array shape"},
    };
    for (const auto& [declaration, reason] : cases) {
        auto m = Declared(list, declaration);
        const std::string error = ErrorOf([&] { m->BindNative(KrellNative<&Scale>()); });
        EXPECT_NE(error.find("Host routine Scale does not match its declaration"), std::string::npos) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        // A refused binding leaves the definition without an address, so there is no thunk to call
        // with mismatched arguments.
        EXPECT_EQ(m->Address, nullptr);
    }
}

} // namespace
} // namespace vx

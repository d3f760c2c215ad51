// Automation objects for scripts, without a server and with a test server registered in the automation layer.
#include "script/scripter/KrellActiveX.h"

#include "rtl/ComObj.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellScriptObjects.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vx {
namespace {

// Logs every call as "Member flags [type:value,...]" with the named arguments, the arguments in block order.
class TTestServer : public IDispatch {
public:
    // Both references point into the fixture, which has to outlive each server. The counter goes
    // up here and down in the destructor, so a test reads from it how many servers are still held
    // somewhere.
    explicit TTestServer(std::vector<std::string>& log, int32_t& live) : log_(log), live_(live) { ++live_; }
    ~TTestServer() override { --live_; }

    // Only the first name is looked up, in its exact case, and its ID is its place in the table
    // plus one: "Ping" gives 1, "Fail" gives 6. An unknown name ends the call before Invoke, so it
    // leaves no log entry.
    HRESULT GetIDsOfNames(std::span<const std::u16string> names, LCID, std::span<DISPID> ids) override
    {
        // The order fixes the IDs that the switch in Invoke and the expected logs use; a name put
        // in the middle would shift those after it.
        static const char16_t* const members[] = {u"Ping", u"Value", u"Child", u"Nothing", u"Name", u"Fail"};
        for (size_t i = 0; i < std::size(members); ++i)
            if (names[0] == members[i]) {
                ids[0] = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT Invoke(DISPID id, LCID, uint16_t flags, TDispParams& params, TVariantArg* result,
                   TExcepInfo* excepInfo) override
    {
        std::string entry = std::to_string(id) + " " + std::to_string(flags);
        for (DISPID named : params.NamedArgs)
            entry += " named=" + std::to_string(named);
        entry += " [";
        for (size_t i = 0; i < params.Args.size(); ++i) {
            const Variant& v = params.Args[i].Value;
            entry += (i > 0 ? "," : "") + std::to_string(v.VType) + ":";
            // An object counts as passed correctly only when the raw pointer in the value and the
            // owning pointer beside it are the same and not null; otherwise the log shows "?".
            if (v.VType == varDispatch)
                entry += v.VDispatch == params.Args[i].Dispatch.get() && v.VDispatch != nullptr ? "object" : "?";
            else if ((v.VType & varArray) != 0)
                for (int32_t k = VarArrayLowBound(v, 1); k <= VarArrayHighBound(v, 1); ++k)
                    entry += (k > 0 ? "/" : "") + std::to_string(VarArrayGet(v, {k}).VType);
            else if (v.VType == varError)
                entry += std::to_string(static_cast<uint32_t>(v.VError));
            else if (v.VType != varEmpty && v.VType != varNull)
                entry += v.AsString();
        }
        // Logged before the call is carried out, so a call that fails below is in the log too.
        log_.push_back(entry + "]");
        switch (id) {
        case 2:
            // Puts arrive with exactly one of these two flags; any other combination, such as the
            // 3 of a script's read, returns the stored value.
            if (flags == DISPATCH_PROPERTYPUT || flags == DISPATCH_PROPERTYPUTREF)
                value_ = params.Args[0].Value;
            else
                result->Value = value_;
            return S_OK;
        case 3:
            // The parent keeps a share of each child, so a child lives at least as long as its
            // parent, even when the script drops it. It writes to the same log and counter.
            children_.push_back(std::make_shared<TTestServer>(log_, live_));
            result->Dispatch = children_.back();
            result->Value = Variant::FromDispatch(result->Dispatch.get());
            return S_OK;
        case 4:
            result->Value = Variant::FromDispatch(nullptr);
            return S_OK;
        case 5:
            result->Value = Variant(std::u16string(u"wide \u00fc"));
            return S_OK;
        case 6:
            excepInfo->Description = "server refused";
            excepInfo->Source = "Test.Server";
            excepInfo->SCode = E_FAIL;
            return DISP_E_EXCEPTION;
        default:
            // Ping and any unlisted ID answer with the number of arguments: Ping(1, 'a', 2.5)
            // gives 3.
            result->Value = Variant(static_cast<int32_t>(params.Args.size()));
            return S_OK;
        }
    }

private:
    std::vector<std::string>& log_;
    int32_t& live_;
    Variant value_;
    std::vector<std::shared_ptr<TTestServer>> children_;
};

// Gives each test a fresh scripter with the Pascal language and a registered "Test.Server". What a
// script prints, and any error it does not catch, is gathered in one string; what reaches the
// servers is gathered in the log.
class KrellActiveX : public ::testing::Test {
protected:
    KrellActiveX()
    {
        // Another test may have restarted the engine without the units that register over it.
        RegisterKrellActiveX();
        scripter = new TKrellScripter(&owner);
        new TKrellPascal(&owner);
        TKrellBaseScripter& s = *scripter->Scripter;
        s.OnPrint = [this](TObject*, const std::string& t) { printed += t + ";"; };
        // An uncaught script error lands in the same text as the output, so a test that expects
        // plain output fails on it.
        s.OnShowError = [this, &s](TObject*) { printed += "error: " + s.Error->Description; };
        // Each creation makes a new server, so the live count equals the number of objects created
        // and not yet released. The factory captures the fixture and has to be unregistered before
        // the fixture goes.
        RegisterOleServer("Test.Server", [this] { return std::make_shared<TTestServer>(log, live); });
    }
    ~KrellActiveX() override
    {
        UnregisterOleServer("Test.Server");
        // Deleted here and not left to the owner: the owner is declared first and so destroyed
        // last, when the log and the counter that the servers refer to are already gone.
        delete scripter;
    }
    // The declarations go between the shared variables and the main block, so routines in them can
    // use x, y, z, d and i. The output comes back with a semicolon after each print. The live
    // count is not set to zero; it drops only as the previous program's objects are released.
    std::string Run(const std::string& body, const std::string& declarations = "")
    {
        printed.clear();
        log.clear();
        scripter->Reset();
        scripter->AddModule("1", "KrellPascal");
        scripter->AddCode("1", "var x, y, z, d: Variant; i: Integer;\n" + declarations + "begin\n" + body + "\nend.");
        scripter->Run(0, "", 0);
        return printed;
    }
    std::string Log() const
    {
        std::string out;
        for (const std::string& e : log)
            out += e + ";";
        return out;
    }

    TComponent owner{nullptr};
    TKrellScripter* scripter = nullptr;
    std::string printed;
    std::vector<std::string> log;
    int32_t live = 0;
};

TEST_F(KrellActiveX, WithoutAServerEveryWayOfMakingOneRaisesTheNotAvailableError)
{
    for (const char* make :
         {"CreateOleObject('No.Server')", "GetActiveOleObject('No.Server')", "ActiveXObject.Create('No.Server')",
          "ActiveXObject.New('No.Server')", "ActiveXObject.ActiveXObject('No.Server')", "ActiveXObject('No.Server')"}) {
        SCOPED_TRACE(make);
        // The script catches the exception itself, so the message is compared as a script sees it,
        // without the "error: " that the fixture puts before uncaught ones.
        EXPECT_EQ(Run(std::string("try x := ") + make + "; except on E: Exception do print E.Message; end;"),
                  "COM automation is not available on this platform (ProgID \"No.Server\");");
    }
    // A server that is not running.
    EXPECT_EQ(Run("try x := GetActiveOleObject('Test.Server'); except on E: Exception do print E.Message; end;"),
              "Operation unavailable;");
}

TEST_F(KrellActiveX, DeclarationsInTheirOrder)
{
    const TKrellClassDefinition* c = GlobalDefinitionList->FindClassDefByRef(ActiveXObject::StaticClass());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->ReadHandler, nullptr);
    EXPECT_NE(c->WriteHandler, nullptr);
    // Each routine takes one parameter. They are registered in order after the class: when the class was appended
    // to the list, so are they; when it filled a slot an earlier test freed, they fill the next free ones.
    const std::pair<const char*, const TKrellDefinition*> routines[] = {
        {"New", c}, {"Create", c}, {"ActiveXObject", c}, {"CreateOleObject", nullptr}, {"GetActiveOleObject", nullptr}};
    std::vector<int32_t> indexes;
    for (const auto& [name, owner] : routines) {
        SCOPED_TRACE(name);
        // Methods of the class are looked up under its definition, the two global functions under
        // a null owner. The cast gives null for a definition of another kind, which the assertion
        // below catches.
        const auto* d =
            dynamic_cast<const TKrellMethodDefinition*>(GlobalDefinitionList->FindDef(name, dkMethod, owner));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->ParamCount, 1);
        EXPECT_NE(d->Callback, nullptr);
        indexes.push_back(d->Index);
    }
    if (std::all_of(indexes.begin(), indexes.end(), [c](int32_t i) { return i > c->Index; })) {
        EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()));
    }
    // The program does not mention ActiveXObject, yet the scripter's class list has its class
    // after the run.
    Run("x := 1;");
    EXPECT_NE(scripter->Scripter->ClassList->ActiveXObjectClass, nullptr);
}

TEST_F(KrellActiveX, CallsReachTheServerLateBound)
{
    // The three constructor names and CreateOleObject give objects of the same server.
    EXPECT_EQ(Run("x := ActiveXObject.Create('Test.Server'); y := ActiveXObject.New('test.server'); "
                  "z := ActiveXObject.ActiveXObject('Test.Server'); d := CreateOleObject('Test.Server'); "
                  "print x.Ping(true); print y.Ping(false); print z.Ping; print d.Ping(1, 'a', 2.5);"),
              "1;1;0;3;");
    // Read "1 3 [5:2.5,8:a,3:1]" as member 1, flags 3 (method or property get), then the arguments
    // from last to first: a Double, a wide string, a 32-bit integer. Booleans arrive as integers 1
    // and 0.
    EXPECT_EQ(Log(), "1 3 [3:1];1 3 [3:0];1 3 [];1 3 [5:2.5,8:a,3:1];");
    EXPECT_EQ(live, 4);
    // The class called as a routine constructs as its own-name routine does, at top level and inside a routine.
    EXPECT_EQ(Run("x := ActiveXObject('Test.Server'); print x.Ping(true); x.Value := 'v'; print x.Value; "
                  "print Make.Ping(1, 2);",
                  "function Make: Variant;\nbegin\n  Result := ActiveXObject('Test.Server');\nend;\n"),
              "1;v;2;");
    EXPECT_EQ(Log(), "1 3 [3:1];2 4 named=-3 [8:v];2 3 [];1 3 [3:2,3:1];");
    // One server is held by x and one was made inside Make; the four of the previous program are
    // gone.
    EXPECT_EQ(live, 2);

    // Property puts name their value DISPID_PROPERTYPUT; an automation object goes by reference.
    EXPECT_EQ(Run("x := CreateOleObject('Test.Server'); x.Value := 'v'; print x.Value; y := x.Child; x.Value := y; "
                  "x.Value := GetActiveOleObject('Test.Server');"),
              "v;");
    EXPECT_EQ(Log(), "2 4 named=-3 [8:v];2 3 [];3 3 [];2 8 named=-3 [9:object];2 8 named=-3 [9:object];");

    // Results: objects again late-bound, a nil object Unassigned, wide strings as script strings.
    EXPECT_EQ(Run("x := CreateOleObject('Test.Server'); y := x.Child; print y.Name + '!'; print Length(y.Name); "
                  "z := 5; z := x.Nothing;"),
              "wide \xC3\xBC!;7;");
    // Starts as 1, and the script gave z the value 5 first, so an empty value here can only come
    // from the nil result.
    Variant z = 1;
    scripter->GetValue("z", z);
    EXPECT_EQ(z.VType, varEmpty);
    EXPECT_EQ(Log(), "3 3 [];5 3 [];5 3 [];4 3 [];");
}

TEST_F(KrellActiveX, ConstructorsLeaveTheClassObjectAlone)
{
    std::string classObjects;
    // Replaces the fixture's handler, so "print 0" serves as a stop in the middle of the run,
    // while the script objects still exist. The expected single "empty;" shows that there is one
    // class object of that name and that no constructor stored its instance in it.
    scripter->Scripter->OnPrint = [&](TObject*, const std::string&) {
        const TKrellScriptObjectList& objects = *scripter->Scripter->ScriptObjects;
        for (int32_t i = 0; i < objects.Count(); ++i)
            if (const TKrellScriptObject* o = objects.Items(i);
                o->IsClassObject != 0 && o->ClassRec->Name == "ActiveXObject")
                classObjects += o->HeldInstance() != nullptr ? "holds an instance;" : "empty;";
    };
    Run("x := ActiveXObject.New('Test.Server'); y := ActiveXObject.ActiveXObject('Test.Server'); "
        "z := ActiveXObject.Create('Test.Server'); d := ActiveXObject('Test.Server'); x.Ping; y.Ping; z.Ping; "
        "d.Ping; print 0;");
    EXPECT_EQ(classObjects, "empty;");
    EXPECT_EQ(live, 4);
}

TEST_F(KrellActiveX, AScriptMayFreeAnAutomationObjectItsListOwns)
{
    // The server goes with it; the list, cleared after the run, frees nothing twice.
    EXPECT_EQ(Run("x := ActiveXObject.Create('Test.Server'); x.Free; print 1;"), "1;");
    // Without the Free the count would still be 1 here, since objects otherwise outlive the run
    // until the run data is reset.
    EXPECT_EQ(live, 0);
    EXPECT_EQ(Run("x := ActiveXObject.Create('Test.Server'); x.Destroy; print 1;"), "1;");
    EXPECT_EQ(live, 0);
    scripter->Scripter->ResetRunData();
}

TEST_F(KrellActiveX, FailuresReachTheScript)
{
    EXPECT_EQ(Run("x := CreateOleObject('Test.Server'); try x.Nope(1); except on E: Exception do print E.Message; end; "
                  "try x.Fail; except on E: Exception do print E.Message; end; "
                  "try print x.Ping(x); except on E: Exception do print E.Message; end;"),
              "Method 'Nope' not supported by automation object;server refused;1;");
    // Two entries for three calls: "Nope" already failed at the name look-up.
    EXPECT_EQ(Log(), "6 3 [];1 3 [9:object];");
    EXPECT_EQ(Run("x := CreateOleObject('Test.Server'); y := TObject.Create; "
                  "try x.Ping(y); except on E: Exception do print E.Message; end;"),
              "Only automation objects can be passed to an automation object;");
}

TEST_F(KrellActiveX, EachArgumentIsConvertedByItsOwnType)
{
    // No script runs in this test, so the log holds just the one call made directly below.
    ActiveXObject holder;
    holder.Attach(CreateOleObject("Test.Server"));
    Variant strings = VarArrayCreate({0, 1}, varVariant);
    VarArrayPut(strings, Variant("s"), {0});
    VarArrayPut(strings, Variant(2), {1});
    const Variant args[] = {Variant::FromSmallint(-7),
                            Variant::FromByte(200),
                            Variant::FromError(5),
                            Variant::FromDate(2.5),
                            Variant::FromSingle(1.5f),
                            strings,
                            Null(),
                            Variant()};
    TVariantArg result;
    AutomationInvoke(DISPATCH_METHOD | DISPATCH_PROPERTYGET, holder.Dispatch, "Ping", result, args);
    ASSERT_EQ(log.size(), 1U);
    // Last argument first; small integers as 32-bit, an error value as an omitted argument (DISP_E_PARAMNOTFOUND).
    EXPECT_EQ(log[0].substr(0, 4), "1 3 ");
    // Dates and Singles keep their type; strings inside an array go as wide strings.
    EXPECT_EQ(log[0].substr(4),
              "[0:,1:,8204:8/3,4:1.5,7:" + Variant::FromDate(2.5).AsString() + ",10:2147614724,3:200,3:-7]");
    EXPECT_EQ(result.Value.AsInteger(), 8);

    // A receiver that is no automation object.
    for (const Variant& self : {Variant(1), Variant::FromDispatch(nullptr), Variant()}) {
        TVariantArg r;
        EXPECT_THROW(AutomationInvoke(DISPATCH_METHOD, self, "Ping", r, {}), EOleError);
    }
}

TEST_F(KrellActiveX, ADispatchValueKeptPastItsObjectListRaises)
{
    Run("d := CreateOleObject('Test.Server'); print d.Ping(2);", "procedure UseIt;\nbegin\n  print d.Ping(3);\nend;\n");
    EXPECT_EQ(printed, "1;");
    EXPECT_EQ(live, 1);
    TKrellBaseScripter& s = *scripter->Scripter;
    // Frees the objects of the run but leaves the variable d with its dispatch value, which now
    // refers to nothing living.
    s.ResetRunData();
    EXPECT_EQ(live, 0);
    printed.clear();
    std::vector<TKrellCallParam> none;
    Variant result;
    // The failure does not come out as a C++ exception: the call returns false and the error goes
    // to OnShowError.
    EXPECT_FALSE(s.CallRoutine(scripter->GetSymbolId("UseIt"), Variant(), result, false, none));
    EXPECT_EQ(printed, "error: Variant does not reference an automation object");
}

} // namespace
} // namespace vx

// Form files converted into script units, line for line, in each language; a form unit used by a script.
#include "script/scripter/KrellDfmToScript.h"

#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/scripter/KrellPascal.h"
#include "script/scripter/KrellScripter.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vx {
namespace {

// Host classes of the forms the tests convert: controls with a parent, a button with a caption, a menu item.
class TControl : public TComponent {
    VX_CLASS(TControl, TComponent)
public:
    using TComponent::TComponent;
    // The expected texts turn on these two properties. A registered TButton, which inherits them,
    // gets a line "Button1.Parent := Self;", while a TMenuItem, which has neither, is attached to
    // its owner by an Add call instead.
    static void Publish(TPublisher& p)
    {
        p.Property("Parent", &TControl::Parent);
        p.Property("Left", &TControl::Left);
    }
    // Holds a plain reference and frees nothing; who frees a control goes by the owner passed to
    // its constructor.
    TComponent* Parent = nullptr;
    // Starts at 0, so the 10 that the script prints in the last test has to come from the Left
    // line of the converted form file.
    int32_t Left = 0;
};

// Adds nothing to TControl but its name. The name shows where a form's ancestor was taken from:
// the expected class line reads TFORM when it is found in the unit text, and TForm when the
// converter falls back on its default.
class TForm : public TControl {
    VX_CLASS(TForm, TControl)
public:
    using TControl::TControl;
    static void Publish(TPublisher&) {}
};

// Caption is the one property the button adds. The expected units first empty it and then set it
// again inside the button's own block, so both lines belong to the output even though the form
// file names Caption once.
class TButton : public TControl {
    VX_CLASS(TButton, TControl)
public:
    using TControl::TControl;
    static void Publish(TPublisher& p) { p.Property("Caption", &TButton::Caption); }
    std::string Caption;
};

// Derives from TControl and not from TForm, so the inherited-form test can tell the registered
// parent (TControl) from the default ancestor (TForm). The fixture's constructor does not register
// it; that one test does so halfway through.
class TForm2 : public TControl {
    VX_CLASS(TForm2, TControl)
public:
    using TControl::TControl;
    static void Publish(TPublisher&) {}
};

// Comes straight from TComponent and so has no Parent. In the converted text a menu item directly
// on the form becomes "Self.Add(M)", and one inside another item becomes "M.Add(N)".
class TMenuItem : public TComponent {
    VX_CLASS(TMenuItem, TComponent)
public:
    using TComponent::TComponent;
    static void Publish(TPublisher&) {}
};

// The controls' constructor for scripts: a new instance with its owner, or the instance an inherited call runs on.
void CreateControl(TKrellNativeCall& call)
{
    // Without Allocate the instance already exists, as when a script constructor says "inherited":
    // it is handed back unchanged and the owner argument is not looked at. With Allocate set,
    // ClassRef decides which class is built, so one routine serves TControl and its descendants.
    // Args[0] points to the owner's object pointer; a nil owner, or one that is no TComponent,
    // turns into a null owner through the dynamic_cast.
    TObject* result = call.Self;
    if (call.Allocate)
        result = call.ClassRef->CreateComponent(dynamic_cast<TComponent*>(*static_cast<TObject**>(call.Args[0])));
    *static_cast<TObject**>(call.Result) = result;
}

// Once per global definition list.
void RegisterControls()
{
    // TControl stands for the whole set here. Once it is defined, nothing below runs again, so the
    // registrations have to be kept together and complete in one call.
    if (GlobalDefinitionList->FindClassDefByRef(TControl::StaticClass()) != nullptr)
        return;
    // The returned index ties the constructor to TControl. TForm and TButton are registered
    // without one of their own, although converted units call TButton.Create, so they depend on
    // the constructor of their parent class.
    const int32_t control = RegisterClassType(TControl::StaticClass());
    TKrellNativeRoutine create;
    create.Thunk = &CreateControl;
    // The three lists run in parallel with one entry for each declared parameter. AOwner is the
    // only one, a class passed by value; another parameter in the declaration string would need an
    // entry in each list.
    create.Signature.ParamTypes = {typeCLASS};
    create.Signature.ParamShapes = {0};
    create.Signature.ByRef = {0};
    // Has to agree with CreateControl, which stores an object pointer in call.Result.
    create.Signature.ResultType = typeCLASS;
    create.Signature.IsMethod = true;
    RegisterMethod(control, "constructor Create(AOwner: TComponent);", create);
    RegisterClassType(TForm::StaticClass());
    RegisterClassType(TButton::StaticClass());
    // Makes Forms a unit name that the definitions know. In the search path test this is what
    // keeps Forms in the uses list while Missing is dropped.
    RegisterNamespace("Forms", -1, 0);
}

// Gives each test the host classes by name, a small form with its unit, and Convert as a short way
// to the converter. Class registration is global state, so the constructor and destructor pair it
// around every single test.
class DfmConversion : public ::testing::Test {
protected:
    DfmConversion()
    {
        for (TClass c :
             {TControl::StaticClass(), TForm::StaticClass(), TButton::StaticClass(), TMenuItem::StaticClass()})
            RegisterClass(c);
    }
    // TForm2 is on this list though the constructor does not add it, which covers a test that
    // leaves before its own UnRegisterClass. In the tests that never register it, UnRegisterClass
    // is called for an unknown class and has to accept that.
    ~DfmConversion() override
    {
        for (TClass c : {TControl::StaticClass(), TForm::StaticClass(), TButton::StaticClass(),
                         TMenuItem::StaticClass(), TForm2::StaticClass()})
            UnRegisterClass(c);
    }

    // Splits at line feeds. Empty lines in the middle are kept, but a final line feed adds no
    // empty line: "a\n\nb" gives "a", "" and "b", "a\n" gives just "a", and an empty text gives no
    // lines.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // Keeps a last line that has no line feed, such as the "end." that closes the unit below.
        // When the text ends in a line feed, start equals the size and nothing is added.
        if (start < text.size())
            lines.push_back(text.substr(start));
        return lines;
    }
    // Runs the converter on a form held in memory and returns the lines it wrote. A null unit
    // means that no unit text is at hand, which costs the form its event handlers. With fullUnit
    // false the expected Pascal texts have no unit header and no closing "end.". Exceptions pass
    // through to the caller, as the nesting test needs.
    std::vector<std::string> Convert(const std::string& form, const std::string& language,
                                     const std::vector<std::string>* unit, bool fullUnit = true,
                                     const std::vector<std::string>& used = {"Forms", "StdCtrls"})
    {
        TStringStream stream(form);
        std::vector<std::string> out;
        DfmToScript("Unit1.dfm", stream, used, language, unit, fullUnit, out);
        return out;
    }

    // The form's own properties stand before the button here, yet the expected units create the
    // button first and assign Left and OnCreate after its block. A converter that kept the order
    // of the file would fail the comparison.
    const std::string form = "object Form1: TForm1\n  Left = 10\n  OnCreate = FormCreate\n"
                             "  object Button1: TButton\n    Caption = 'OK'\n  end\nend\n";
    // The unit supplies two things that the form text lacks: the ancestor of TForm1 and the body
    // of FormCreate. Its other lines, such as the field for Button1, have to be rebuilt from the
    // form and must not appear twice.
    const std::vector<std::string> unit = Lines("unit Unit1;\ninterface\nuses Forms, StdCtrls;\ntype\n"
                                                "  TForm1 = class(TForm)\n    Button1: TButton;\n"
                                                "    procedure FormCreate(Sender: TObject);\n  end;\n"
                                                "implementation\nprocedure TForm1.FormCreate(Sender: TObject);\n"
                                                "begin\n  Caption := 'x';\nend;\nend.");
    // The part of the unit that is carried over word for word, from the procedure line to its
    // "end;". The closing "end." of the unit is not part of it; each language adds its own ending
    // after the handler.
    const std::vector<std::string> handler = {"procedure TForm1.FormCreate(Sender: TObject);", "begin",
                                              "  Caption := 'x';", "end;"};
};

// Takes the first list by value, so the copy can grow while the caller's list stays as it was.
// This matters for handler, which is joined into several expected texts.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Follows one form through a whole Pascal unit. "object Form1: TForm1" gives both the class and
// the variable; the nested object gives a field, a creation block and a "with" block; the event
// gives a method declaration, an assignment and the copied body. The comparison covers every line,
// so a change in spacing, order or letter case shows up here first.
TEST_F(DfmConversion, TheWorkedExampleLineForLine)
{
    const std::vector<std::string> expected = Join({"unit Unit1;",
                                                    "interface",
                                                    "uses",
                                                    "  Forms,",
                                                    "  StdCtrls;",
                                                    "type",
                                                    "  TForm1 = class(TFORM)",
                                                    "    Button1: TButton;",
                                                    "    constructor Create(AOwner: TComponent);",
                                                    "    procedure FormCreate(Sender: TObject);",
                                                    "  end;",
                                                    "",
                                                    "var",
                                                    "  Form1: TForm1;",
                                                    "implementation",
                                                    "",
                                                    "constructor TForm1.Create(AOwner: TComponent);",
                                                    "begin",
                                                    "  inherited;",
                                                    "  Button1 := TButton.Create(Self);",
                                                    "  Button1.Name := 'Button1';",
                                                    "  Button1.Parent := Self;",
                                                    "  Button1.Caption := '';",
                                                    "  with Button1 do",
                                                    "  begin",
                                                    "    Caption := 'OK';",
                                                    "  end;",
                                                    "  Left := 10;",
                                                    "  OnCreate := FormCreate;",
                                                    "end;"},
                                                   Join(handler, {"end."}));
    EXPECT_EQ(Convert(form, "KrellPascal", &unit), expected);
    // Any other language name gives nothing; names compare exactly.
    EXPECT_TRUE(Convert(form, "krellpascal", &unit).empty());
}

// Converts the same form and unit as the Pascal example, so the differences are those of the
// language alone. The handler is copied as it stands in each case, Pascal wording included; only
// the lines made from the form change.
TEST_F(DfmConversion, TheOtherLanguagesByTheirTable)
{
    // Braces stand for begin and end, and the constructor sits inside the class, so the class is
    // closed after it. The very last brace closes the namespace and therefore follows the handler.
    const std::vector<std::string> c = Join({"namespace Unit1",
                                             "{",
                                             "using",
                                             "  Forms,",
                                             "  StdCtrls;",
                                             "class TForm1 :TFORM",
                                             "{",
                                             "  TButton Button1;",
                                             "    procedure FormCreate(Sender: TObject);",
                                             "",
                                             "  void TForm1(TComponent AOwner)",
                                             "  {",
                                             "    this = base.Create(AOwner);",
                                             "  Button1 = new TButton(this);",
                                             "  Button1.Name = 'Button1';",
                                             "  Button1.Parent = this;",
                                             "  Button1.Caption = '';",
                                             "  with (Button1)",
                                             "  {",
                                             "    Caption = 'OK';",
                                             "  }",
                                             "  Left = 10;",
                                             "  OnCreate = FormCreate;",
                                             "  }",
                                             "}",
                                             "",
                                             "TForm1 Form1;"},
                                            Join(handler, {"}"}));
    EXPECT_EQ(Convert(form, "qenC", &unit), c);

    // Basic has no statement ends and puts its imports on one line. String literals change their
    // quotes as well: 'OK' in the form becomes "OK" here, while the 'x' inside the copied handler
    // keeps its own.
    const std::vector<std::string> basic = Join({"Namespace Unit1",
                                                 "Imports   Forms,  StdCtrls",
                                                 "Class TForm1",
                                                 " Inherits TFORM",
                                                 "  Dim Button1 As TButton",
                                                 "    procedure FormCreate(Sender: TObject);",
                                                 "",
                                                 "  Sub New(AOwner As TComponent)",
                                                 "  ",
                                                 "    Me = MyBase.Create(AOwner)",
                                                 "  Button1 = New TButton(Me)",
                                                 "  Button1.Name = \"Button1\"",
                                                 "  Button1.Parent = Me",
                                                 "  Button1.Caption = \"\"",
                                                 "  With Button1",
                                                 "    Caption = \"OK\"",
                                                 "  End With",
                                                 "  Left = 10",
                                                 "  OnCreate = FormCreate",
                                                 "  End Sub",
                                                 "End Class",
                                                 "",
                                                 "Dim Form1 As TForm1"},
                                                Join(handler, {"End Namespace"}));
    EXPECT_EQ(Convert(form, "qenBasic", &unit), basic);

    // Never a whole unit; each property through its object.
    const std::vector<std::string> javaScript =
        Join({"using", "  Forms,", "  StdCtrls;", "", "  function TForm1(AOwner)", "  {",
              "    this = new TForm(AOwner);", "  Button1 = new TButton(this);", "  Button1.Name = 'Button1';",
              "  Button1.Parent = this;", "  Button1.Caption = '';", "    Button1.Caption = 'OK';", "  this.Left = 10;",
              "  this.OnCreate = FormCreate;", "  }", "", "var Form1;"},
             handler);
    EXPECT_EQ(Convert(form, "qenJavaScript", &unit), javaScript);

    // Binary data and False in C.
    const std::vector<std::string> data = Convert("object F: TF\n  Visible = False\n  Picture.Data = {\n"
                                                  "    0A0B\n    0C}\nend\n",
                                                  "qenC", nullptr, false, {});
    // Every line of hex digits becomes one quoted piece. "0A0B" is followed by a plus sign because
    // more data comes, and "0C", which carries the closing brace, ends the statement. The joined
    // text goes to _AssignBmp together with the property name without its ".Data" ending. No unit
    // text is passed, so the ancestor is the default TForm.
    EXPECT_EQ(data,
              (std::vector<std::string>{"class TF :TForm", "{", "", "  void TF(TComponent AOwner)", "String _S;", "  {",
                                        "    this = base.Create(AOwner);", "  Visible =false;", "  _S = ", "  '0A0B'+",
                                        "  '0C';", "  _AssignBmp(Picture, _S);", "  }", "}", "", "TF F;"}));
}

// Works without the unit frame: fullUnit is false and the list of used units is empty, so each
// result starts at "type" and has neither a uses clause nor a closing "end.".
TEST_F(DfmConversion, ComponentsEventsAndFormsOfEachKind)
{
    const std::vector<std::string> used;
    // An unregistered class: creation, name and block only. Events: dropped without unit text; a shared handler is
    // copied for each event.
    const auto bare = Convert("object F: TF\n  object W: TWidget\n    OnClick = Go\n  end\nend\n", "KrellPascal",
                              nullptr, false, used);
    // The block for W stays although its only line, the event, was dropped, which leaves an empty
    // begin and end.
    EXPECT_EQ(bare, (std::vector<std::string>{"type", "  TF = class(TForm)", "    W: TWidget;",
                                              "    constructor Create(AOwner: TComponent);", "  end;", "", "var",
                                              "  F: TF;", "", "constructor TF.Create(AOwner: TComponent);", "begin",
                                              "  inherited;", "  W := TWidget.Create(Self);", "  W.Name := 'W';",
                                              "  with W do", "  begin", "  end;", "end;"}));

    // A bare handler is enough as unit text. The body is found by its class and method name
    // together, here TF.Go, and with no class declaration in the text the ancestor stays TForm.
    const std::vector<std::string> unitText = {"procedure TF.Go(Sender: TObject);", "begin", "end;"};
    const auto shared =
        Convert("object F: TF\n  OnShow = Go\n  OnHide = Go\nend\n", "KrellPascal", &unitText, false, used);
    // The event order of the form runs through all three places: the declarations in the class,
    // the assignments in the constructor and the bodies after it.
    EXPECT_EQ(shared, (std::vector<std::string>{"type",
                                                "  TF = class(TForm)",
                                                "    constructor Create(AOwner: TComponent);",
                                                "    procedure Go(Sender: TObject);",
                                                "    procedure Go(Sender: TObject);",
                                                "  end;",
                                                "",
                                                "var",
                                                "  F: TF;",
                                                "",
                                                "constructor TF.Create(AOwner: TComponent);",
                                                "begin",
                                                "  inherited;",
                                                "  OnShow := Go;",
                                                "  OnHide := Go;",
                                                "end;",
                                                "procedure TF.Go(Sender: TObject);",
                                                "begin",
                                                "end;",
                                                "procedure TF.Go(Sender: TObject);",
                                                "begin",
                                                "end;"}));

    // A form without components; a menu item under another item; an open list holding "a)"; a collection; stray
    // end lines after the form's own end.
    const auto rest = Convert("object F: TF\n  Caption = 'c'\n  object M: TMenuItem\n    object N: TMenuItem\n"
                              "    end\n  end\n  Lines.Strings = (\n    'a)'\n    'b')\n  Columns = <\n    item\n"
                              "      Width = 5\n    end\n    item\n      Width = 6\n    end>\nend\nend\nobject X: TY\n"
                              "end\n",
                              "KrellPascal", nullptr, false, used);
    // Blocks for components and collection items are written first; Caption and the list lines
    // follow them, although Caption is the first line of the form. N is created with M as its
    // owner and indented one step deeper. The bracket inside 'a)' does not end the list, because
    // it stands within the quotes; the one after 'b' does. Each collection item becomes its own
    // Columns.Add block. The extra "end" and the object X after the form leave no trace in the
    // output.
    EXPECT_EQ(rest, (std::vector<std::string>{"type",
                                              "  TF = class(TForm)",
                                              "    M: TMenuItem;",
                                              "    N: TMenuItem;",
                                              "    constructor Create(AOwner: TComponent);",
                                              "  end;",
                                              "",
                                              "var",
                                              "  F: TF;",
                                              "",
                                              "constructor TF.Create(AOwner: TComponent);",
                                              "begin",
                                              "  inherited;",
                                              "  M := TMenuItem.Create(Self);",
                                              "  M.Name := 'M';",
                                              "  Self.Add(M);",
                                              "  with M do",
                                              "  begin",
                                              "    N := TMenuItem.Create(M);",
                                              "    N.Name := 'N';",
                                              "    M.Add(N);",
                                              "    with N do",
                                              "    begin",
                                              "    end;",
                                              "  end;",
                                              "  with Columns.Add do",
                                              "  begin",
                                              "    Width := 5;",
                                              "  end;",
                                              "  with Columns.Add do",
                                              "  begin",
                                              "    Width := 6;",
                                              "  end;",
                                              "  Caption := 'c';",
                                              "  Lines.Add('a)');",
                                              "  Lines.Add('b');",
                                              "end;"}));

    // Inherited forms: the class's registered parent, else the unit's ancestor.
    const std::vector<std::string> ancestorUnit = {"  TForm2 = class(TBaseForm)"};
    // The same short form is converted four times below, with only the registration of TForm2 and
    // the unit text changing, so each result shows which source of the ancestor wins.
    const std::string inherited = "inherited Form2: TForm2\n  Left = 1\nend\n";
    // Index 1 is the class line, since "type" is the first line of a partial unit. TForm2 is not
    // registered yet, so the ancestor is read from the unit text and written in capitals:
    // TBaseForm becomes TBASEFORM.
    EXPECT_EQ(Convert(inherited, "KrellPascal", &ancestorUnit, false, used)[1], "  TForm2 = class(TBASEFORM)");
    // From here on the registered class outranks the unit text. The next two conversions give
    // TControl whether the unit names TBaseForm or is empty.
    RegisterClass(TForm2::StaticClass());
    EXPECT_EQ(Convert(inherited, "KrellPascal", &ancestorUnit, false, used)[1], "  TForm2 = class(TControl)");
    const std::vector<std::string> plainUnit;
    EXPECT_EQ(Convert(inherited, "KrellPascal", &plainUnit, false, used)[1], "  TForm2 = class(TControl)");
    EXPECT_TRUE(InheritsFromByName("TForm2", "TControl"));
    // With the class gone again and an empty unit, neither source has an answer and the ancestor
    // falls back to TForm.
    UnRegisterClass(TForm2::StaticClass());
    EXPECT_EQ(Convert(inherited, "KrellPascal", &plainUnit, false, used)[1], "  TForm2 = class(TForm)");
    EXPECT_EQ(GetFormClassName(nullptr), "TForm");
    EXPECT_FALSE(InheritsFromByName("TForm2", "TWidget"));
}

TEST_F(DfmConversion, AHandlerWithoutItsEndRunsToTheUnitsEndAndLongClassNamesAreCut)
{
    // The text stops inside the handler, so the search for the closing "end;" runs out of lines.
    // All three lines are then taken as the body.
    const std::vector<std::string> unitText = {"procedure TF.Go(Sender: TObject);", "begin", "  Tag := 1;"};
    const auto out = Convert("object F: TF\n  OnShow = Go\nend\n", "KrellPascal", &unitText, false, {});
    // Stops the test before the next line steps back three places from the end, which a shorter
    // result would not allow.
    ASSERT_GE(out.size(), 3U);
    EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()), unitText);

    // The name has 121 characters, a T and 120 times x. The expected class line keeps the first
    // 100 of them, the T and 99 times x.
    const std::string longName = "T" + std::string(120, 'x');
    const auto named = Convert("object F: " + longName + "\nend\n", "KrellPascal", nullptr, false, {});
    EXPECT_EQ(named[1], "  T" + std::string(99, 'x') + " = class(TForm)");
}

TEST_F(DfmConversion, BrokenFormTextsConvertWithoutFault)
{
    // Lines the converter meets in damaged files: ends before any object, bare object lines, lists and
    // collections left open, properties outside every object.
    const char* texts[] = {"",
                           "end\nend\n",
                           "object\nobject :\n  end\n",
                           "Left = 1\nobject F: TF\n  Lines.Strings = (\n    'a'\n",
                           "object F: TF\n  Columns = <\n    item\n      end\n  object B: TButton\n",
                           "object F: TF\n  Picture.Data = {\n    0A\nend\nobject G: TG\nend\n"};
    // Six texts in four languages make 24 conversions, each with the full unit text. What is asked
    // of them is little: no exception, and at least one line of output, even for the empty form.
    for (const char* text : texts)
        for (const char* language : {"KrellPascal", "qenC", "qenBasic", "qenJavaScript"}) {
            // Names the language and the form text in a failure message, as the check itself would
            // look the same for every pair.
            SCOPED_TRACE(std::string(language) + ": " + text);
            EXPECT_FALSE(Convert(text, language, &unit).empty());
        }
}

// Every object line indents the lines below it: a text form nested beyond what the form-stream readers take
// would make the output grow with the square of the file, and is refused as the binary form is.
TEST_F(DfmConversion, AFormNestedTooDeeplyIsRefused)
{
    // Builds objects that are opened one inside the other and then all closed. For two levels that
    // is "object B0: TButton", "object B1: TButton", "end", "end". Since each object has its end,
    // depth is the only thing that can cause a refusal.
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "object B" + std::to_string(i) + ": TButton\n";
        for (int i = 0; i < levels; ++i)
            text += "end\n";
        return text;
    };
    for (const char* language : {"KrellPascal", "qenC", "qenBasic", "qenJavaScript"}) {
        SCOPED_TRACE(language);
        // Pins the limit from both sides: 1000 levels convert and 1001 are refused. The 20000
        // levels show that a far larger form ends in the same exception and does not exhaust the
        // stack first.
        EXPECT_FALSE(Convert(nested(1000), language, nullptr).empty());
        EXPECT_THROW(Convert(nested(1001), language, nullptr), EReadError);
        EXPECT_THROW(Convert(nested(20000), language, nullptr), EReadError);
        // Calls the converter directly because the list inside Convert is lost when an exception
        // leaves it. Here the caller's list is still at hand and must hold just "kept", so a
        // refusal may neither clear it nor leave half a unit in it.
        TStringStream deep(nested(1001));
        std::vector<std::string> out = {"kept"};
        EXPECT_THROW(DfmToScript("Unit1.dfm", deep, {"Forms"}, language, &unit, true, out), EReadError);
        EXPECT_EQ(out, std::vector<std::string>{"kept"});
    }
}

// Writes one form to disk twice, as text and as a binary resource, and expects the same script
// from both. The file route has to tell the two formats apart by itself.
TEST_F(DfmConversion, ABinaryFormFileConvertsToTheSameText)
{
    TTempFolder folder("krell_dfm");
    const std::string text = (folder.Path() / "Unit1.dfm").string();
    const std::string binary = (folder.Path() / "Binary.dfm").string();
    {
        // The inner block closes the file, so everything is written out before IsTextDfm opens it.
        std::ofstream out(text, std::ios::binary);
        // The blank line and the spaces in front of the form check that the text format is
        // recognised even when "object" is not at the very start of the file.
        out << "\n  " << form;
    }
    TStringStream source(form);
    TMemoryStream resource;
    ObjectTextToResource(source, resource);
    resource.SaveToFile(binary);
    EXPECT_TRUE(IsTextDfm(text));
    EXPECT_FALSE(IsTextDfm(binary));

    std::vector<std::string> fromText, fromBinary;
    DfmFileToScript(text, {}, fromText, "KrellPascal", &unit, true);
    DfmFileToScript(binary, {}, fromBinary, "KrellPascal", &unit, true);
    ASSERT_FALSE(fromText.empty());
    EXPECT_EQ(fromText[0], "unit Unit1;");
    // The unit line takes its name from the file, and the two files are named Unit1 and Binary.
    // Copying the first line over leaves the rest to be compared as a whole.
    fromBinary[0] = fromText[0];
    EXPECT_EQ(fromBinary, fromText);
}

// Takes the converter through the scripter as a user would: units are found in a folder,
// converted, queued, compiled and run. The steps build on each other and share one scripter, so
// their order matters.
TEST_F(DfmConversion, AFormUnitOnTheSearchPathIsUsedAsConvertedSource)
{
    // The fixture registers the classes for form streams; scripts look them up in the definition
    // list instead. Both are needed, the first for converting the form and this one for compiling
    // the result.
    RegisterControls();
    TTempFolder folder("krell_dfm");
    // The stream is local to the lambda, so each file is closed and complete when write returns.
    // Binary mode keeps the line feeds as given.
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream out(folder.Path() / name, std::ios::binary);
        out << text;
    };
    // Contains no code for the button or for Left, so whatever the queued source says about them
    // must come from the form file.
    write("Unit1.pas", "unit Unit1;\ninterface\nuses Forms, Missing;\ntype\n  TForm1 = class(TForm)\n  end;\n"
                       "implementation\nend.");
    write("Unit1.dfm",
          "object Form1: TForm1\n  Left = 10\n  object Button1: TButton\n    Caption = 'OK'\n  end\nend\n");

    // Owns the scripter and the language component made with new below and frees them at the end
    // of the test. It is declared after folder and so goes first, while the files still exist.
    TComponent owner(nullptr);
    auto* scripter = new TKrellScripter(&owner);
    new TKrellPascal(&owner);
    // The folder has to be in the list before UpdateSearchPathes is called, and both have to
    // precede the first unit lookup.
    scripter->SearchPathes->Add(folder.Path().string());
    scripter->UpdateSearchPathes();
    // The unit the definitions do not know is dropped from the uses list.
    scripter->Scripter->AddUsedModule("Unit1.pp", "", "KrellPascal", false);
    ASSERT_EQ(scripter->Scripter->UsedUnits.size(), 1U);
    // The entry is a single string: the unit's name without extension, an equals sign, then the
    // converted source with its lines joined by CR LF.
    const std::string& queued = scripter->Scripter->UsedUnits[0];
    // Searching backwards from position 0 makes rfind a test for the beginning of the text. The
    // uses list must end right after Forms, so a remaining Missing would break the match.
    EXPECT_EQ(queued.rfind("Unit1=unit Unit1;\r\ninterface\r\nuses\r\n  Forms;\r\ntype\r\n", 0), 0U) << queued;
    EXPECT_NE(queued.find("\r\n  Button1 := TButton.Create(Self);\r\n"), std::string::npos);

    // Form units compiled with a program, the one it uses run through its uses clause.
    write("Unit2.pas", "unit Unit2;\ninterface\ntype\n  TForm2 = class(TForm)\n  end;\nimplementation\nend.");
    // This Left is the only source of the number the script prints: Unit2.pas sets nothing, and a
    // new control starts at 0.
    write("Unit2.dfm", "object Form2: TForm2\n  Left = 10\nend\n");
    std::string printed;
    scripter->Scripter->OnPrint = [&](TObject*, const std::string& t) { printed += t; };
    scripter->AddModule("1", "KrellPascal");
    // Create(nil) leaves the form without an owner, so the script has to free it itself.
    scripter->AddCode("1", "uses Unit2;\nvar f: Variant;\nbegin\n  f := Unit2.TForm2.Create(nil);\n"
                           "  print f.Left;\n  f.Free;\nend.");
    scripter->Run(0, "", 0);
    // Checked before the printed text, so that a failed compile or run shows its message and not
    // just an empty output.
    EXPECT_EQ(scripter->GetErrorDescription(), "");
    EXPECT_EQ(printed, "10");
    // The unit queued first compiles beside it, button and all.
    ASSERT_EQ(scripter->GetModules().Count(), 3);
    // The units follow in the order in which they were asked for: Unit1 was queued by hand before
    // the program was added, and Unit2 came in through the program's uses clause. That leaves
    // index 0 for the program.
    EXPECT_EQ(scripter->GetModules().GetModule(1)->Name, "Unit1");
    EXPECT_EQ(scripter->GetModules().GetModule(2)->Name, "Unit2");

    // A form file that is refused fails the compile with its message.
    std::string deep;
    // These 1001 objects come on top of the form itself and pass the limit of 1000 levels. They
    // are never closed, so the refusal here does not depend on any "end" line.
    for (int i = 0; i < 1001; ++i)
        deep += "object B" + std::to_string(i) + ": TButton\n";
    write("Unit3.pas", "unit Unit3;\ninterface\ntype\n  TForm3 = class(TForm)\n  end;\nimplementation\nend.");
    write("Unit3.dfm", "object Form3: TForm3\n" + deep);
    // Clears the previous program and its units, so that the module count and the error text below
    // belong to Unit3 alone.
    scripter->Reset();
    scripter->AddModule("1", "KrellPascal");
    scripter->AddCode("1", "uses Unit3;\nbegin\nend.");
    // The converter's exception does not leave Compile. It arrives as a false result, with its
    // message as the error description.
    EXPECT_FALSE(scripter->Compile(false));
    EXPECT_EQ(scripter->GetErrorDescription(), "Invalid stream format");

    // Without its form file the unit is not found.
    std::filesystem::remove(folder.Path() / "Unit1.dfm");
    // Unit1.pas is still in the folder at this point, so the failure below shows that the source
    // file alone is not enough for a form unit.
    scripter->Reset();
    scripter->UpdateSearchPathes();
    // Here the error does come out as an exception, since AddUsedModule is called directly and not
    // from within Compile. FAIL catches the case that nothing is thrown.
    try {
        scripter->Scripter->AddUsedModule("Unit1", "", "KrellPascal", false);
        FAIL();
    } catch (const TKrellScriptFailure& e) {
        EXPECT_EQ(e.Message(), "File Unit1 not found");
    }
}

} // namespace
} // namespace vx

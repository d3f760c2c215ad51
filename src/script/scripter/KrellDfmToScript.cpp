/*
 * Rewrites the lines of a form's text into script source in one of four target languages. The
 * outermost calls read the form file, turn a binary form into text and pick the language; one
 * conversion object then makes two passes over the same lines. The first pass writes the class
 * heading and fields and learns the form's name and class, which the constructor heading and the
 * second pass need. The second writes the statements that create components and set properties.
 * Some text is held back or inserted late through saved indexes into the output, so the order of
 * the steps and of the insertions matters.
 */
#include "script/scripter/KrellDfmToScript.h"

#include "rtl/Classes.h"
#include "rtl/ClassesFiler.h"
#include "rtl/ClassesStreams.h"
#include "rtl/SysUtils.h"
#include "rtl/SysUtilsFiles.h"
#include "script/compiler/PascalParser.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellRunTime.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <unordered_map>

namespace vx {

namespace {

// Picks quotes, assignment sign, statement ends and block syntax. JavaScript gets no class
// heading, fields, unit wrapper or "with" blocks; its property lines name their owner instead.
enum class TLanguage { Pascal, C, Basic, JavaScript };

// The form class name keeps at most this many characters.
constexpr size_t FormClassLength = 100;
// The deepest nesting of objects taken, as the form-stream readers take it: each level indents every line below.
constexpr int32_t MaxNesting = 1000;

// Callers pass the depth already raised for the object just opened, so 1000 nested objects pass
// and the 1001st raises the error.
void CheckNesting(int32_t depth)
{
    if (depth > MaxNesting)
        throw EReadError("Invalid stream format");
}

std::string Upper(const std::string& s)
{
    return UpperCaseName(s);
}

bool StartsWithText(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

bool EndsWith(const std::string& s, char c)
{
    return !s.empty() && s.back() == c;
}

// Everything up to the blank counts as blank, tabs and control characters included. The cast to
// unsigned keeps bytes from 0x80 up, negative where char is signed, from being cut off as blanks.
std::string TrimRightText(const std::string& s)
{
    size_t end = s.size();
    while (end > 0 && static_cast<unsigned char>(s[end - 1]) <= ' ')
        --end;
    return s.substr(0, end);
}

std::string TrimLeftText(const std::string& s)
{
    size_t start = 0;
    while (start < s.size() && static_cast<unsigned char>(s[start]) <= ' ')
        ++start;
    return s.substr(start);
}

std::string TrimText(const std::string& s)
{
    return TrimLeftText(TrimRightText(s));
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, or the loop would not end.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Replaces the first occurrence of from, ignoring case.
std::string ReplaceFirstText(const std::string& s, const std::string& from, const std::string& to)
{
    // The position is found in the upper-cased text but used on the original, so Upper must keep
    // every character at its place.
    const size_t at = Upper(s).find(Upper(from));
    return at == std::string::npos ? s : s.substr(0, at) + to + s.substr(at + from.size());
}

// Takes CR LF, a lone CR or a lone LF as a line end. "a\r\n\r\nb" gives "a", "" and "b"; a line
// end at the very end of the text adds no empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// Reads from the current position, not from the start, so a caller that has just written the
// stream must rewind it first. The lower bound of 0 keeps a position beyond the end from turning
// into a huge size.
std::string ReadAll(TStream& stream)
{
    std::string text(static_cast<size_t>(std::max<int64_t>(stream.Size() - stream.Position(), 0)), '\0');
    if (!text.empty())
        stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return text;
}

// A line of the form text as the converter classifies it: leading blanks removed and one blank appended.
std::string Classified(const std::string& line)
{
    // The added blank lets a bare "end" match the prefix "end ", while a property such as
    // "EndColor = 1" does not match.
    return TrimLeftText(line) + " ";
}

bool IsObjectLine(const std::string& t)
{
    return StartsWithText(t, "object ") || StartsWithText(t, "inherited ");
}

bool IsEndLine(const std::string& t)
{
    return StartsWithText(t, "end ");
}

// The text after "object " or "inherited ".
std::string ObjectText(const std::string& t)
{
    // 7 and 10 are the lengths of "object " and "inherited ". The line must have passed
    // IsObjectLine, since anything not starting with "object " is cut at 10.
    return TrimText(t.substr(StartsWithText(t, "object ") ? 7 : 10));
}

// Name and class of "Name: Class"; a missing name becomes "_" + Class.
void SplitObject(const std::string& text, std::string& name, std::string& className)
{
    // "Button1: TButton" gives "Button1" and "TButton"; "TButton" alone gives "_TButton" and
    // "TButton", so the generated statements have a name to use.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        className = TrimText(text);
        name.clear();
    } else {
        name = TrimText(text.substr(0, colon));
        className = TrimText(text.substr(colon + 1));
    }
    if (name.empty())
        name = "_" + className;
}

// One conversion: the state the generator keeps while it rewrites the lines.
class TConversion {
public:
    TConversion(TLanguage language, const std::string& fileName, const std::vector<std::string>& usedUnits,
                const std::vector<std::string>* unitText, bool fullUnit, std::vector<std::string>& output)
        : lang_(language), usedUnits_(usedUnits), unitText_(unitText), fullUnit_(fullUnit), out_(output)
    {
        // Cut at the first dot, so "Main.form.dfm" gives "Main"; a name without a dot is taken
        // whole.
        const std::string name = ExtractFileName(fileName);
        unitName_ = name.substr(0, name.find('.'));
    }

    void Run(const std::vector<std::string>& lines);

private:
    bool Pascal() const { return lang_ == TLanguage::Pascal; }
    void Emit(const std::string& line) { out_.push_back(line); }
    void Header();
    void Declarations(const std::vector<std::string>& lines);
    void ConstructorStart();
    void Body(const std::vector<std::string>& lines);
    void Component(const std::string& t, bool inherited, int32_t depth);
    void Property(std::string line, int32_t depth);
    void Event(const std::string& line, int32_t depth);
    void Finish();
    // The unit lines that name FormClass.handler( (upper-cased handler), indexed on first use.
    const std::vector<size_t>& HandlerLines(const std::string& handler);
    // Texts in the target's quotes.
    std::string Quoted(const std::string& text) const
    {
        return lang_ == TLanguage::Basic ? "\"" + text + "\"" : "'" + text + "'";
    }
    std::string Statement(const std::string& text) const { return lang_ == TLanguage::Basic ? text : text + ";"; }
    std::string Assign() const { return Pascal() ? " := " : " = "; }
    // Statements for the form itself (depth 1) are held in formLines_ until Finish, so they run
    // after every component is created and may refer to them. Statements for deeper objects go out
    // at once, inside the block of their component.
    void Write(int32_t depth, const std::string& line)
    {
        if (depth == 1)
            formLines_.push_back(line);
        else
            Emit(line);
    }

    TLanguage lang_;
    // The used units, the unit's lines and the output are the caller's and are only referred to,
    // so they must outlive the conversion.
    const std::vector<std::string>& usedUnits_;
    const std::vector<std::string>* unitText_;
    bool fullUnit_;
    std::vector<std::string>& out_;
    // The output's size before this conversion. Lines the caller already had there stay, and the
    // other saved indexes count them too.
    size_t outStart_ = 0;

    std::string unitName_;
    std::string formName_;
    std::string formClass_;
    std::string ancestor_ = "TForm";
    std::string indent_;
    // Per depth, the object at that depth: its name (its children's parent) and class.
    std::vector<std::string> names_{""};
    // Index 0 is a filler so that depth can be used directly as the index; the form is at 1 and
    // its direct children at 2.
    std::vector<std::string> classes_{""};
    // Where the class's closing line, the fields and the temporary's declaration go.
    size_t classEnd_ = 0;
    size_t fieldsAt_ = 0;
    // Index of the line that opens the constructor's body; the declaration of _S is inserted
    // before it.
    size_t bodyOpen_ = 0;
    // The target of the binary value being read, such as "Picture" from "Picture.Data = {".
    std::string objectPath_;
    // The object whose Add receives the list lines, such as "Items" from "Items.Strings = (".
    std::string listPath_;
    // While set, lines are list items whatever they look like, so an item reading "end" does not
    // close a block.
    bool inList_ = false;
    // Set once a binary value is met and never cleared; Finish then declares _S a single time.
    bool binary_ = false;
    bool inCollection_ = false;
    std::string collection_;
    std::vector<std::string> fields_;
    std::vector<std::string> formLines_;
    // Handler headings for the class and the handlers' full text, gathered by Event during the
    // second pass and placed by Finish.
    std::vector<std::string> declarations_;
    std::vector<std::string> bodies_;
    std::unordered_map<std::string, std::vector<size_t>> handlerLines_;
    bool handlersIndexed_ = false;
};

const std::vector<size_t>& TConversion::HandlerLines(const std::string& handler)
{
    // The flag, not an empty map, tells that the index is built, so a unit without matches is not
    // scanned again. formClass_ must be set before the first call, since it is part of the search
    // key.
    if (!handlersIndexed_) {
        handlersIndexed_ = true;
        const std::string key = Upper(formClass_ + ".");
        for (size_t u = 0; unitText_ != nullptr && u < unitText_->size(); ++u) {
            const std::string line = Upper((*unitText_)[u]);
            std::vector<std::string> named;
            for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
                // For "procedure TForm1.Button1Click(Sender: TObject);" the key is "TFORM1." and
                // the name stored is "BUTTON1CLICK", with this line's index. If no "(" follows, no
                // later match on the line can have one either, so the scan of the line stops.
                const size_t open = line.find('(', at + key.size());
                if (open == std::string::npos)
                    break;
                std::string name = line.substr(at + key.size(), open - at - key.size());
                // A line names each handler once.
                if (std::find(named.begin(), named.end(), name) == named.end()) {
                    named.push_back(name);
                    handlerLines_[name].push_back(u);
                }
            }
        }
    }
    // Static because the function returns a reference, which must stay valid when nothing is
    // found.
    static const std::vector<size_t> none;
    const auto it = handlerLines_.find(handler);
    return it != handlerLines_.end() ? it->second : none;
}

void TConversion::Run(const std::vector<std::string>& lines)
{
    outStart_ = out_.size();
    try {
        // Declarations sets formName_, formClass_ and the insertion indexes, which the later steps
        // use. Finish comes last because it inserts at those indexes and moves the lines behind
        // them.
        Header();
        Declarations(lines);
        ConstructorStart();
        Body(lines);
        Finish();
    } catch (...) {
        // A refused form adds nothing to the output.
        out_.resize(outStart_);
        throw;
    }
}

void TConversion::Header()
{
    // Blank names are dropped beforehand, so that the test for the last unit puts the commas and
    // the closing sign in the right places.
    std::vector<std::string> units;
    for (const std::string& u : usedUnits_)
        if (!TrimText(u).empty())
            units.push_back(TrimText(u));
    if (fullUnit_) {
        if (lang_ == TLanguage::Pascal) {
            Emit("unit " + unitName_ + ";");
            Emit("interface");
        } else if (lang_ == TLanguage::C) {
            Emit("namespace " + unitName_);
            Emit("{");
        } else if (lang_ == TLanguage::Basic) {
            Emit("Namespace " + unitName_);
        }
    }
    if (units.empty())
        return;
    if (lang_ == TLanguage::Basic) {
        // Basic lists the units on one line: A and B give "Imports   A,  B". Pascal and the others
        // put each unit on its own line, ended by "," or, for the last, ";".
        std::string line = "Imports ";
        for (size_t i = 0; i < units.size(); ++i)
            line += "  " + units[i] + (i + 1 < units.size() ? "," : "");
        Emit(line);
        return;
    }
    Emit(Pascal() ? "uses" : "using");
    for (size_t i = 0; i < units.size(); ++i)
        Emit("  " + units[i] + (i + 1 < units.size() ? "," : ";"));
}

// The first pass: the form class with a field for every component, however deep.
void TConversion::Declarations(const std::vector<std::string>& lines)
{
    if (Pascal())
        Emit("type");
    int32_t depth = 0;
    bool collection = false;
    bool formEnded = false;
    for (const std::string& line : lines) {
        const std::string trimmed = TrimRightText(line);
        // Collections are skipped whole, up to a line ending in ">". Their items have "end" lines
        // of their own, which would otherwise lower the depth and close the form too early.
        if (collection) {
            collection = !EndsWith(trimmed, '>');
            continue;
        }
        if (EndsWith(trimmed, '<')) {
            collection = true;
            continue;
        }
        const std::string t = Classified(line);
        if (IsObjectLine(t)) {
            // Only the first outermost object is the form; objects after its end are ignored.
            if (formEnded)
                continue;
            const bool inherited = StartsWithText(t, "inherited ");
            if (depth == 0) {
                std::string name, className;
                SplitObject(ObjectText(t), name, className);
                formName_ = TrimText(ObjectText(t).substr(0, ObjectText(t).find(':')));
                formClass_ = className.substr(0, FormClassLength);
                // For an inherited form the ancestor is the parent of the registered class of that
                // name. If this leaves "TForm", the unit's own declaration decides, and its result
                // is upper-cased: "class(TBase)" gives "TBASE".
                if (inherited)
                    if (TClass c = GetClass(formClass_); c != nullptr && c->Parent() != nullptr)
                        ancestor_ = c->Parent()->Name();
                if (ancestor_ == "TForm")
                    ancestor_ = GetFormClassName(unitText_);
                if (Pascal()) {
                    Emit("  " + formClass_ + " = class(" + ancestor_ + ")");
                } else if (lang_ == TLanguage::C) {
                    Emit("class " + formClass_ + " :" + ancestor_);
                    Emit("{");
                } else if (lang_ == TLanguage::Basic) {
                    Emit("Class " + formClass_);
                    Emit(" Inherits " + ancestor_);
                }
                // The fields belong right behind the class heading, but they are known only after
                // the whole pass, so the place is kept and they are inserted below.
                fieldsAt_ = out_.size();
            } else if (!inherited) {
                // Inherited components get no field here. All others get one in the form class
                // whatever their depth, in the order of the file; the text "Button1: TButton"
                // already has the shape of a Pascal field.
                std::string name, className;
                SplitObject(ObjectText(t), name, className);
                if (Pascal())
                    fields_.push_back("    " + ObjectText(t) + ";");
                else if (lang_ == TLanguage::C)
                    fields_.push_back("  " + className + " " + name + ";");
                else if (lang_ == TLanguage::Basic)
                    fields_.push_back("  Dim " + name + " As " + className);
            }
            CheckNesting(++depth);
        } else if (IsEndLine(t)) {
            // An end beyond the form's own closes nothing.
            if (depth <= 0)
                continue;
            if (--depth == 0) {
                formEnded = true;
                if (Pascal()) {
                    Emit("  " + std::string("  constructor Create(AOwner: TComponent);"));
                    // Points at the class's "end;" line, so that handler headings inserted there
                    // later fall inside the class.
                    classEnd_ = out_.size();
                    Emit("  end;");
                }
            }
        }
    }
    out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(fieldsAt_), fields_.begin(), fields_.end());
    // The inserted fields push the Pascal "end;" down by their number: with "type" at 0, the
    // heading at 1, the constructor at 2 and "end;" at 3, two fields move it to 5. In the other
    // languages the class stays open for the constructor, so the place is the present end of the
    // output.
    classEnd_ = Pascal() ? classEnd_ + fields_.size() : out_.size();
}

void TConversion::ConstructorStart()
{
    switch (lang_) {
    case TLanguage::Pascal:
        Emit("");
        Emit("var");
        Emit("  " + formName_ + ": " + formClass_ + ";");
        if (fullUnit_)
            Emit("implementation");
        Emit("");
        Emit("constructor " + formClass_ + ".Create(AOwner: TComponent);");
        // Taken just before "begin" is added, so a declaration inserted at this index stands
        // between the constructor's heading and its body. The other cases do the same with their
        // opening line.
        bodyOpen_ = out_.size();
        Emit("begin");
        Emit("  inherited;");
        break;
    case TLanguage::C:
        Emit("");
        Emit("  void " + formClass_ + "(TComponent AOwner)");
        bodyOpen_ = out_.size();
        Emit("  {");
        Emit("    this = base.Create(AOwner);");
        break;
    case TLanguage::Basic:
        Emit("");
        Emit("  Sub New(AOwner As TComponent)");
        bodyOpen_ = out_.size();
        Emit("  ");
        Emit("    Me = MyBase.Create(AOwner)");
        break;
    case TLanguage::JavaScript:
        Emit("");
        Emit("  function " + formClass_ + "(AOwner)");
        bodyOpen_ = out_.size();
        Emit("  {");
        Emit("    this = new TForm(AOwner);");
        break;
    }
}

// The second pass: each component created and named, its properties set, in the constructor.
void TConversion::Body(const std::vector<std::string>& lines)
{
    int32_t depth = 0;
    for (const std::string& line : lines) {
        const std::string t = Classified(line);
        const std::string trimmed = TrimText(line);
        // Only the Pascal target gets collection items; for the others the lines are dropped up to
        // the one ending in ">".
        if (!Pascal()) {
            // Collections are left out.
            if (inCollection_) {
                inCollection_ = !EndsWith(trimmed, '>');
                continue;
            }
            // Inside an open list a line ending in "<" is an item's text, not the start of a
            // collection.
            if (!inList_ && EndsWith(trimmed, '<')) {
                inCollection_ = true;
                continue;
            }
        } else if (inCollection_ && !inList_) {
            if (SameText(trimmed, "item")) {
                // With collection_ "Columns" an item opens the block "with Columns.Add do", so the
                // item's properties apply to the new element.
                Emit(indent_ + "with " + collection_ + ".Add do");
                Emit(indent_ + "begin");
                continue;
            }
            if (SameText(trimmed, "end") || SameText(trimmed, "end>")) {
                Emit(indent_ + "end;");
                // "end>" closes the last item and the collection together; a plain "end" leaves
                // the collection open for the next item.
                inCollection_ = !EndsWith(trimmed, '>');
                continue;
            }
            if (EndsWith(trimmed, '>') && trimmed.find('=') == std::string::npos) {
                inCollection_ = false;
                continue;
            }
            // An item's properties, inside its block; never held back as the form's own.
            indent_ += "  ";
            // The raised depth is at least 2, so Write puts the line out at once, between the
            // item's "begin" and "end;". Held back as a form line, it would land outside the
            // block.
            Property(line, depth + 1);
            indent_.resize(indent_.size() - 2);
            continue;
        }
        if (!inList_ && IsObjectLine(t)) {
            const bool inherited = StartsWithText(t, "inherited ");
            CheckNesting(++depth);
            if (depth == 1) {
                // The form is the object under construction, so its children take Self, Me or this
                // as their owner and parent, not the form's variable.
                names_.resize(2);
                classes_.resize(2);
                names_[1] = lang_ == TLanguage::Pascal ? "Self" : lang_ == TLanguage::Basic ? "Me" : "this";
                classes_[1] = "TForm";
            } else {
                Component(t, inherited, depth);
            }
            indent_ += "  ";
        } else if (!inList_ && IsEndLine(t)) {
            if (depth <= 0)
                continue;
            --depth;
            indent_.resize(indent_.size() >= 2 ? indent_.size() - 2 : 0);
            // The form's own end closes the constructor's statements.
            if (depth == 0)
                break;
            // Closes the block that Component opened. JavaScript has no branch because Component
            // opens none there.
            if (lang_ == TLanguage::Pascal)
                Emit(indent_ + "end;");
            else if (lang_ == TLanguage::C)
                Emit(indent_ + "}");
            else if (lang_ == TLanguage::Basic)
                Emit(indent_ + "End With");
        } else if (depth > 0) {
            Property(line, depth);
        }
    }
}

void TConversion::Component(const std::string& t, bool inherited, int32_t depth)
{
    std::string name, className;
    SplitObject(ObjectText(t), name, className);
    // Both refer into the vectors resized at the end of this method, so they must not be used
    // after that. depth is at least 2 here, as Body handles the form itself.
    const std::string& parent = names_[static_cast<size_t>(depth - 1)];
    const std::string& parentClass = classes_[static_cast<size_t>(depth - 1)];
    const std::string& i = indent_;
    const bool basic = lang_ == TLanguage::Basic;
    // An inherited component already exists through the ancestor, and so may one that is found
    // globally by name; both are only configured. Otherwise Pascal gets, for example, "Button1 :=
    // TButton.Create(Self);".
    if (!inherited && FindGlobalComponent(name) == nullptr) {
        if (Pascal())
            Emit(i + name + " := " + className + ".Create(" + parent + ");");
        else
            Emit(i + name + " = " + (basic ? "New " : "new ") + className + "(" + parent + ")" + (basic ? "" : ";"));
    }
    Emit(i + Statement(name + ".Name" + Assign() + Quoted(name)));
    // A class that is not registered gets only its creation, name and block, because nothing is
    // known of its ancestors or properties.
    if (TClass c = GetClass(className)) {
        if (InheritsFromByName(className, "TControl"))
            Emit(i + Statement(name + ".Parent" + Assign() + parent));
        // In the VCL model, naming a control can copy the name into its caption or text. These are
        // emptied right after the naming and before the block below sets the stored values, so a
        // value absent from the form file stays empty.
        if (HasPublishedProperty(c, "caption"))
            Emit(i + Statement(name + ".Caption" + Assign() + Quoted("")));
        if (HasPublishedProperty(c, "text"))
            Emit(i + Statement(name + ".Text" + Assign() + Quoted("")));
        if (HasPublishedProperty(c, "lines"))
            Emit(i + Statement(name + ".Lines.Text" + Assign() + Quoted("")));
        // Menu items are attached by Add instead of a parent: through Items when the parent is the
        // menu itself, directly when it is another menu item.
        if (InheritsFromByName(className, "TMenuItem")) {
            if (SameText(parentClass, "TMainMenu") || SameText(parentClass, "TPopUpMenu"))
                Emit(i + Statement(parent + ".Items.Add(" + name + ")"));
            else
                Emit(i + Statement(parent + ".Add(" + name + ")"));
        }
    }
    if (Pascal()) {
        Emit(i + "with " + name + " do");
        Emit(i + "begin");
    } else if (lang_ == TLanguage::C) {
        Emit(i + "with (" + name + ")");
        Emit(i + "{");
    } else if (basic) {
        Emit(i + "With " + name);
    }
    // Resizing to depth + 1 also drops deeper entries left by an earlier sibling. The object's
    // children find their parent at this index.
    names_.resize(static_cast<size_t>(depth) + 1);
    classes_.resize(static_cast<size_t>(depth) + 1);
    names_[static_cast<size_t>(depth)] = name;
    classes_[static_cast<size_t>(depth)] = className;
}

void TConversion::Property(std::string line, int32_t depth)
{
    line = TrimText(line);
    if (line.empty())
        return;
    const std::string& i = indent_;
    // The list test comes first because an item may look like any other line. After "Items.Strings
    // = (", the lines "'One'" and "'Two')" give "Items.Add('One')" and "Items.Add('Two')", and the
    // second closes the list.
    if (inList_) {
        // Every line of an open list is an item; the one ending in ")" is the last.
        if (EndsWith(line, ')')) {
            line.pop_back();
            inList_ = false;
        } else if (EndsWith(line, '+')) {
            line.pop_back();
            line = TrimRightText(line);
        }
        Write(depth, i + Statement(listPath_ + ".Add(" + line + ")"));
        return;
    }
    if (StartsWithText(line, "TextHeight ") || StartsWithText(line, "TextWidth "))
        return;
    // Must come before the tests on the line's end: "Columns = <>" becomes "Columns = nil" and is
    // handled as an ordinary assignment, not as the end of a collection.
    line = ReplaceAll(line, "<>", "nil");
    if (!Pascal())
        line = ReplaceFirstText(line, " False", "false");
    const bool basic = lang_ == TLanguage::Basic;
    const char first = line[0];
    // A binary value becomes one string expression over several lines: "Picture.Data = {" starts
    // the assignment to _S, each full line of digits adds a quoted piece with "+", and the line
    // ending in "}" adds the last piece and the call of _AssignBmp with "Picture".
    if (EndsWith(line, '{')) {
        binary_ = true;
        objectPath_ = line.substr(0, line.find('.'));
        Write(depth, i + "_S" + Assign());
    } else if ((std::isdigit(static_cast<unsigned char>(first)) || (first >= 'A' && first <= 'F')) &&
               line.find('=') == std::string::npos && line.find('}') == std::string::npos) {
        Write(depth, i + Quoted(line) + "+");
    } else if (EndsWith(line, '}')) {
        line.pop_back();
        Write(depth, i + Quoted(line) + (basic ? "" : ";"));
        if (!objectPath_.empty())
            Write(depth, i + Statement("_AssignBmp(" + objectPath_ + ", _S)"));
    } else if (EndsWith(line, '(')) {
        listPath_ = line.substr(0, line.find('.'));
        inList_ = true;
    } else if (EndsWith(line, ')')) {
        line.pop_back();
        Write(depth, i + Statement(listPath_ + ".Add(" + line + ")"));
    } else if (first == '\'' && line.find('=') == std::string::npos && line.find(')') == std::string::npos) {
        if (EndsWith(line, '+'))
            line = TrimRightText(line.substr(0, line.size() - 1));
        Write(depth, i + Statement(listPath_ + ".Add(" + line + ")"));
    } else if (EndsWith(line, '<')) {
        // A collection: its items become blocks on the collection's Add.
        collection_ = TrimText(line.substr(0, line.find('=')));
        // From the next line on, Body reads the lines as collection items. Only Pascal gets here,
        // since Body drops the opening line for the other targets.
        inCollection_ = true;
    } else if (EndsWith(line, '>')) {
        inCollection_ = false;
    } else {
        Event(line, depth);
    }
}

// Takes the ordinary "Name = value" lines as well as events. Only lines beginning with "On", in
// this exact case, look for a handler.
void TConversion::Event(const std::string& original, int32_t depth)
{
    std::string line = original;
    // Only the first " = " is the assignment: "Caption = 'a = b'" becomes "Caption := 'a = b'".
    if (Pascal())
        if (const size_t eq = line.find(" = "); eq != std::string::npos)
            line.replace(eq, 3, " := ");
    if (line.rfind("On", 0) == 0) {
        // Without the unit's text there is no handler to carry over, so the event's assignment is
        // left out too.
        if (unitText_ == nullptr)
            return;
        const size_t eq = original.find('=');
        const std::string handler = eq == std::string::npos ? std::string() : TrimText(original.substr(eq + 1));
        const std::vector<std::string>& unit = *unitText_;
        for (size_t u : HandlerLines(Upper(handler))) {
            // "procedure TForm1.Button1Click(Sender: TObject);" is declared in the class as
            // "procedure Button1Click(Sender: TObject);". The copied body keeps its qualified
            // heading.
            declarations_.push_back("    " + ReplaceFirstText(unit[u], formClass_ + ".", ""));
            // The handler's body runs to its first "end;" line, or to the end of the unit.
            for (size_t b = u; b < unit.size(); ++b) {
                // The line is not trimmed before the test, so an indented "end;" of an inner block
                // does not stop the copy; only one at the line's very start does.
                bodies_.push_back(unit[b]);
                if (StartsWithText(unit[b], "end;"))
                    break;
            }
        }
    }
    if (lang_ == TLanguage::Basic)
        line = ReplaceAll(line, "'", "\"");
    if (lang_ == TLanguage::JavaScript) {
        // JavaScript has no "with" block around the line, so the owner is written out, as in
        // "Button1.Width = 75;". The minimum keeps the index inside names_.
        const std::string& owner = names_[static_cast<size_t>(std::min<int32_t>(depth, int32_t(names_.size()) - 1))];
        Write(depth, indent_ + (depth == 1 ? "this" : owner) + "." + line + ";");
        return;
    }
    Write(depth, indent_ + Statement(line));
}

void TConversion::Finish()
{
    // The form's own statements, held back by Write, go in behind the last component and before
    // the constructor is closed.
    for (const std::string& line : formLines_)
        Emit(line);
    switch (lang_) {
    case TLanguage::Pascal:
        Emit("end;");
        if (binary_)
            out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(bodyOpen_), "var _S: String;");
        // The order of the insertions matters: classEnd_ lies before bodyOpen_, so inserting at
        // bodyOpen_ first leaves classEnd_ valid. The other way round, the declaration of _S would
        // land too early.
        out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(classEnd_), declarations_.begin(), declarations_.end());
        break;
    case TLanguage::C:
    case TLanguage::JavaScript:
        Emit("  }");
        if (lang_ == TLanguage::C)
            Emit("}");
        Emit("");
        Emit(lang_ == TLanguage::C ? formClass_ + " " + formName_ + ";" : "var " + formName_ + ";");
        if (binary_)
            out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(bodyOpen_),
                        lang_ == TLanguage::C ? "String _S;" : "var _S;");
        if (lang_ == TLanguage::C)
            out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(classEnd_), declarations_.begin(),
                        declarations_.end());
        break;
    case TLanguage::Basic:
        Emit("  End Sub");
        Emit("End Class");
        Emit("");
        Emit("Dim " + formName_ + " As " + formClass_);
        if (binary_)
            out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(bodyOpen_), "Dim _S As String");
        out_.insert(out_.begin() + static_cast<std::ptrdiff_t>(classEnd_), declarations_.begin(), declarations_.end());
        break;
    }
    // The handlers' bodies follow the class and the form variable, but must precede the line that
    // closes the unit or namespace.
    for (const std::string& line : bodies_)
        Emit(line);
    if (fullUnit_) {
        if (Pascal())
            Emit("end.");
        else if (lang_ == TLanguage::C)
            Emit("}");
        else if (lang_ == TLanguage::Basic)
            Emit("End Namespace");
    }
}

} // namespace

std::string GetFormClassName(const std::vector<std::string>* unitText)
{
    if (unitText != nullptr)
        for (const std::string& line : *unitText) {
            const std::string t = Upper(TrimText(line));
            const size_t open = t.find("CLASS(");
            if (open == std::string::npos)
                continue;
            // 6 is the length of "CLASS(". The closing ")" must be on the same line, otherwise the
            // search goes on with the next line; the first complete match in the unit wins,
            // whichever class it declares.
            const size_t close = t.find(')', open + 6);
            if (close != std::string::npos)
                return t.substr(open + 6, close - open - 6);
        }
    return "TForm";
}

bool InheritsFromByName(const std::string& className, const std::string& ancestorName)
{
    // An unregistered name on either side gives false, so callers need not check registration
    // first.
    const TClass c = GetClass(className);
    const TClass a = GetClass(ancestorName);
    return c != nullptr && a != nullptr && c->InheritsFrom(a);
}

bool IsTextDfm(const std::string& fileName)
{
    std::string text;
    if (!KrellReadTextFile(fileName, text))
        return false;
    for (const std::string& line : SplitLines(text)) {
        const std::string t = Upper(TrimLeftText(line));
        if (TrimText(t).empty())
            continue;
        // The first line that is not blank decides alone, and the loop never goes past it. A file
        // that cannot be read or has only blank lines counts as not text.
        return t.rfind("OBJECT", 0) == 0 || t.rfind("INLINE", 0) == 0 || t.rfind("INHERITED", 0) == 0;
    }
    return false;
}

void DfmToScript(const std::string& fileName, TStream& stream, const std::vector<std::string>& usedUnits,
                 const std::string& languageName, const std::vector<std::string>* unitText, bool fullUnit,
                 std::vector<std::string>& output)
{
    TLanguage language;
    // The names are compared exactly, case included. An unknown one returns before the stream is
    // read and leaves output untouched.
    if (languageName == "KrellPascal")
        language = TLanguage::Pascal;
    else if (languageName == "qenC")
        language = TLanguage::C;
    else if (languageName == "qenBasic")
        language = TLanguage::Basic;
    else if (languageName == "qenJavaScript")
        language = TLanguage::JavaScript;
    else
        return;
    const std::vector<std::string> lines = SplitLines(ReadAll(stream));
    // JavaScript has no unit wrapper here, so fullUnit is turned off for it whatever the caller
    // asked.
    TConversion(language, fileName, usedUnits, unitText, language == TLanguage::JavaScript ? false : fullUnit, output)
        .Run(lines);
}

void DfmFileToScript(const std::string& fileName, const std::vector<std::string>& usedUnits,
                     std::vector<std::string>& output, const std::string& languageName,
                     const std::vector<std::string>* unitText, bool fullUnit)
{
    // The share mode keeps writers out but lets others read, which IsTextDfm needs to open the
    // same file again while this stream holds it.
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    TMemoryStream text;
    if (IsTextDfm(fileName))
        text.CopyFrom(file, 0);
    else
        ObjectResourceToText(file, text);
    // Both branches leave the position behind the written text, and the conversion reads from the
    // current position, so without this step it would find nothing.
    text.SetPosition(0);
    DfmToScript(fileName, text, usedUnits, languageName, unitText, fullUnit, output);
}

std::string ConvertFormUnit(const std::string& pasFileName, const std::string& dfmFileName,
                            const std::string& languageName)
{
    std::string unit;
    if (!KrellReadTextFile(pasFileName, unit))
        throw EFOpenError("Cannot open file \"" + pasFileName + "\"");
    const std::vector<std::string> unitLines = SplitLines(unit);
    std::vector<std::string> used;
    for (size_t i = 0; i < unitLines.size(); ++i) {
        // The line is not trimmed, so an indented "uses" is passed over. Only the first match is
        // handled; the loop ends after it.
        if (!StartsWithText(unitLines[i], "uses"))
            continue;
        std::string rest;
        // The clause may run over several lines, so the parser gets everything from this line to
        // the end of the unit.
        for (size_t j = i; j < unitLines.size(); ++j)
            rest += unitLines[j] + "\n";
        TStringList names;
        TPascalParser parser;
        // A parse error does not stop the conversion; it goes on with whatever names the list
        // holds by then.
        try {
            parser.SetText(rest);
            parser.ParseUses(names);
        } catch (const Exception&) {
        }
        BeginGlobalRead();
        for (int32_t n = 0; n < names.Count(); ++n) {
            const auto* d = dynamic_cast<const TKrellClassDefinition*>(
                GlobalDefinitionList->FindDef(names.Get(n), dkClass, nullptr));
            // A unit name is kept only if the global list has it as a class definition with the
            // dfStatic flag. Others are left out of the script's uses list without an error.
            if (d != nullptr && (d->Flags & dfStatic) != 0)
                used.push_back(names.Get(n));
        }
        EndGlobalRead();
        break;
    }
    std::vector<std::string> output;
    DfmFileToScript(dfmFileName, used, output, languageName, &unitLines, true);
    std::string text;
    // Each line ends in CR LF, the last one too. An unknown language name leaves output empty, so
    // the result is an empty string.
    for (const std::string& line : output)
        text += line + "\r\n";
    return text;
}

} // namespace vx

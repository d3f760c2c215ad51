// Pascal modules and declarations: the module body with its closing code, program and unit headers with their
// sections, namespace blocks, type sections, array and enumeration types, and variable and constant lists. Every
// declaration that needs a value at run time compiles into code in place; declarations of classes and namespaces
// compile into snippets that end in HALT and are jumped over in normal flow.
#include "rtl/SysUtils.h"
#include "script/compiler/KrellPascalParser.h"
#include "script/compiler/KrellPascalScanner.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

#include <memory>

namespace vx {

namespace {

const char* const LineEnd = "\r\n";

bool AtEndOfText(const TKrellToken& token)
{
    return token.TokenClass == tcSeparator && token.Id == idEndOfText;
}

bool AtFullStop(const TKrellToken& token)
{
    return token.TokenClass == tcSpecial && token.Id == idFullStop;
}

// The base types that a declaration may name.
bool IsScriptBaseType(int32_t typeId)
{
    // ParseType refuses a base type outside this list, apart from those named TextFile and File.
    switch (typeId) {
    case typeVARIANT:
    case typeBYTE:
    case typeBOOLEAN:
    case typeINTEGER:
    case typeCARDINAL:
    case typeDOUBLE:
    case typeSTRING:
    case typeSHORTSTRING:
    case typeSET:
    case typeWORD:
    case typeSHORTINT:
    case typeSMALLINT:
    case typeINT64:
    case typeSINGLE:
    case typeCURRENCY:
        return true;
    default:
        return false;
    }
}

bool IsBaseTypeId(int32_t typeId)
{
    // Ids from KrellBaseTypeCount upwards stand for declared types. ParseVarItem creates an object
    // for a variable of such a type, but not for one of a base type.
    return typeId >= 0 && typeId < KrellBaseTypeCount;
}

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    // A text of nothing but white space gives an empty string.
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// The words that open a declaration in a unit's sections.
bool IsUnitDeclarationWord(const TKrellPascalParser& p)
{
    for (const char* word :
         {"type", "const", "var", "procedure", "function", "operator", "constructor", "destructor", "uses"})
        if (p.IsToken(word))
            return true;
    return false;
}

} // namespace

// ---- the module ------------------------------------------------------------------------------------------------

void TKrellPascalParser::ParseProgram()
{
    // An empty module generates no code at all, not even the mode switches.
    if (AtEndOfText(Token))
        return;
    Gen(OP_UPCASE_ON, 0, 0, 0);
    Gen(VBArrays != 0 ? OP_VBARRAYS_ON : OP_VBARRAYS_OFF, 0, 0, 0);
    Gen(JavaScriptOperators != 0 ? OP_JS_OPERS_ON : OP_JS_OPERS_OFF, 0, 0, 0);
    Gen(ZeroBasedStrings != 0 ? OP_ZERO_ON : OP_ZERO_OFF, 0, 0, 0);

    // The search for DECLARE instructions further down starts after this position.
    const int32_t first = Code->Card;
    const int32_t l = NewLabel();
    // The statements are enclosed in a try block, so that the closing code behind FINALLY also
    // runs when one of them fails.
    Gen(OP_TRY_ON, l, 0, 0);
    ParseStatementList();
    Gen(OP_FINALLY, 0, 0, 0);

    // Static namespace variables declared by the module hold interfaces that the module releases.
    std::vector<int32_t> statics;
    for (int32_t pos = first + 1; pos <= Code->Card; ++pos) {
        const TKrellInstruction& ins = Code->At(pos);
        if (ins.Op != OP_DECLARE)
            continue;
        const int32_t id = ins.Arg1;
        const int32_t level = SymbolTable->GetLevel(id);
        // A variable counts as static here if its level is a type and its own class lists it as a
        // static member. Globals and the locals of routines drop out at this test.
        if (level <= 0 || GetKind(level) != KindTYPE)
            continue;
        const TKrellClassRec* owner = ClassList->GetClassById(level);
        const TKrellMemberRec* m = owner != nullptr ? owner->FindOwnMember(GetNameIndex(id), IgnoreCase != 0) : nullptr;
        if (m != nullptr && m->IsStatic())
            statics.push_back(id);
    }
    // The ids are collected first and the instructions generated afterwards, because the loop
    // above runs up to Code->Card and would otherwise walk into its own output.
    for (int32_t id : statics)
        Gen(OP_DESTROY_INTF, id, 0, 1);
    Gen(OP_DESTROY_TEMP_OBJECTS, 0, 0, 0);
    Gen(OP_EXIT_ON_ERROR, 0, 0, 0);
    SetLabelHere(l);
    Gen(OP_TRY_OFF, 0, 0, 0);

    if (ForwardIds.Count() > 0) {
        // ParseTypeSection takes an id off the list when the class is declared in full, so what
        // remains was never completed. Card is moved back to the first of these, so that the
        // failure is raised at the position of its declaration.
        Code->Card = ForwardPositions.GetItem(0);
        throw TKrellScriptFailure("Unsatisfied forward declaration " + GetName(ForwardIds.GetItem(0)));
    }
    // ParseEnum lists each enumeration type in EnumTypes. They stay open for the whole module and
    // are closed here.
    for (int32_t i = 0; i < EnumTypes.Count(); ++i)
        Gen(OP_END_WITH, EnumTypes.GetItem(i), 0, 0);
}

void TKrellPascalParser::WriteDebugDumps() const
{
    if (!KrellDumpSwitch)
        return;
    GlobalDefinitionList->Dump("DefinitionList.dmp");
    SymbolTable->Dump("SymbolTable.dmp");
    Code->Dump("Code.dmp");
}

void TKrellPascalParser::ParseProgramHeader()
{
    if (TKrellClassRec* rec = CurrentClassRec())
        rec->InitPositions.Add(Code->Card);
    // Declaring is on just while the name itself is read, so that the name is taken as a new
    // declaration. The tokens after it are ordinary uses again.
    Declaring = 1;
    ReadToken();
    Declaring = 0;
    const int32_t p = Identifier();
    SetKind(p, KindTYPE);
    // The program becomes a static class level, so variables declared directly in it are added as
    // its static members by ParseVarItem.
    Levels.PushClass(p, 0, 1, 1, mfStatic);
    if (IsToken("(")) {
        TKrellClassRec* program = CurrentClassRec();
        do {
            Declaring = 1;
            ReadToken();
            Declaring = 0;
            const int32_t a = Identifier();
            program->AddField(a, mfStatic);
            // Script and host share the value of a named parameter.
            if (Variant* value = Scripter->Params.Find(GetName(a)))
                SetAddress(a, value);
        } while (IsToken(","));
        Match(")");
        ReadToken();
    }
    WriteDebugDumps();
    UseStack.Push(p);
    Gen(OP_USE_NAMESPACE, p, 0, 0);
    Gen(OP_HALT_OR_NOP, 0, 0, 0);
    Match(";");
    ReadToken();
    ParseStatementList();
    // Both the level and the entry on the use stack must be taken back, in step with the two
    // pushes above.
    Levels.Pop();
    UseStack.Remove(p);
}

void TKrellPascalParser::ParseUnit()
{
    if (TKrellClassRec* rec = CurrentClassRec())
        rec->InitPositions.Add(Code->Card);
    Declaring = 1;
    ReadToken();
    Declaring = 0;
    const int32_t p = Identifier();
    SetKind(p, KindTYPE);
    Levels.PushClass(p, 0, 1, 1, mfStatic);
    UseStack.Push(p);
    Gen(OP_USE_NAMESPACE, p, 0, 0);
    Gen(OP_HALT_OR_NOP, 0, 0, 0);
    Match(";");
    ReadToken();

    // The interface part is optional. InterfacePart is on just for its declarations and must be
    // off again before the implementation is read.
    if (IsToken("interface")) {
        InterfacePart = 1;
        ReadToken();
        while (!IsToken("implementation") && !AtEndOfText(Token)) {
            // A declaration leaves its closing semicolon as the current token, and a lone
            // semicolon passes as well. A word that opens no declaration fails at the Match below.
            if (IsUnitDeclarationWord(*this))
                ParseStatement();
            Match(";");
            ReadToken();
        }
        InterfacePart = 0;
    }
    Match("implementation");
    ReadToken();

    if (!IsToken("initialization") && !IsToken("finalization") && !IsToken("begin") && !IsToken("end")) {
        // While this is set, ParseVarItem marks the members it adds as belonging to the
        // implementation.
        UnitImplementation = 1;
        while (!AtEndOfText(Token) && !AtFullStop(Token) && !IsToken("end") && !IsToken("begin") &&
               !IsToken("initialization")) {
            if (IsUnitDeclarationWord(*this))
                ParseStatement();
            Match(";");
            ReadToken();
        }
        UnitImplementation = 0;
    }

    // The statements of a section, up to one of the words that close it.
    const auto sectionStatements = [this](bool stopAtFinalization) {
        while (!AtEndOfText(Token) && !AtFullStop(Token) && !IsToken("end") &&
               !(stopAtFinalization && IsToken("finalization"))) {
            ParseStatement();
            // The last statement of a section needs no semicolon.
            if (!IsToken(";"))
                break;
            ReadToken();
        }
    };

    if (IsToken("begin") || IsToken("initialization")) {
        const bool initialization = IsToken("initialization");
        const int32_t l = NewLabel();
        // In normal flow the GO jumps over the section. Its position goes into the list, and the
        // code of the section begins directly behind it.
        Code->InitializationList.Add(Gen(OP_GO, l, 0, 0));
        // The section runs at start-up with the global and the language namespace open: the module prologue
        // again, up to its first USE LANG.
        const int32_t last = Code->Card;
        // last is fixed before the copying starts, since the copies are appended to the same code
        // that is searched here.
        int32_t prologueEnd = last;
        for (int32_t pos = 1; pos <= last; ++pos) {
            if (Code->At(pos).Op == OP_USE_LANG) {
                prologueEnd = pos;
                break;
            }
        }
        for (int32_t pos = 1; pos <= prologueEnd; ++pos) {
            const TKrellInstruction ins = Code->At(pos);
            Code->AddInstruction(ins.Op, ins.Arg1, ins.Arg2, ins.Res, 0);
        }
        ReadToken();
        sectionStatements(initialization);
        SetLabelHere(l);
        Gen(OP_HALT, 0, 0, 0);
        // A finalization part is accepted after "initialization" but not after "begin". It is laid
        // out in the same way, with a GO whose position goes into its own list.
        if (initialization && IsToken("finalization")) {
            const int32_t l2 = NewLabel();
            Code->FinalizationList.Add(Gen(OP_GO, l2, 0, 0));
            ReadToken();
            sectionStatements(false);
            SetLabelHere(l2);
            Gen(OP_HALT, 0, 0, 0);
        }
    }
    Match("end");
    ReadToken();
    Match(".");
    ReadToken();
    Levels.Pop();
    UseStack.Remove(p);
}

void TKrellPascalParser::ParseNamespace(int32_t modifiers)
{
    if (TKrellClassRec* rec = CurrentClassRec())
        rec->InitPositions.Add(Code->Card);
    ReadToken();
    const int32_t n = Identifier();
    // The module keeps the ids of the namespaces it declares.
    if (TKrellModule* module = Scripter->Modules.GetModule(ModuleIndex))
        module->Ids.Add(n);
    SetKind(n, KindTYPE);
    // mfStatic is added to whatever modifiers were written, so a namespace level is static in
    // every case.
    Levels.PushClass(n, 0, 1, 1, static_cast<uint8_t>(modifiers | mfStatic));
    // PushUnique, unlike the Push used for programs and units, avoids a second entry for a
    // namespace that is already on the stack.
    UseStack.PushUnique(n);
    Gen(OP_USE_NAMESPACE, n, 0, 0);
    Gen(OP_HALT_OR_NOP, 0, 0, 0);
    ParseStatementList();
    Match("end");
    Gen(OP_END_OF_NAMESPACE, n, 0, 0);
    ReadToken();
    Levels.Pop();
    UseStack.Remove(n);
}

// ---- types -----------------------------------------------------------------------------------------------------

void TKrellPascalParser::ParseTypeSection()
{
    for (;;) {
        // Entered on "type" or on the semicolon before the next name.
        TKrellToken next;
        // The name is looked at before it is read, because reading it with Declaring set would
        // make a new entry even where a forward declaration waits for its body.
        PeekNext(next);
        const int32_t found = next.TokenClass == tcIdentifier ? FindId(next.Text) : 0;
        const int32_t forward = found != 0 ? ForwardIds.IndexOf(found) : -1;
        int32_t t = 0;
        if (forward >= 0) {
            ForwardIds.Delete(forward);
            ForwardPositions.Delete(forward);
            // The first read moves to the name, the second past it to the equals sign, where
            // Identifier leaves the other branch. The id of the forward declaration is kept, so
            // earlier uses of the class refer to the full one.
            ReadToken();
            ReadToken();
            t = found;
        } else {
            Declaring = 1;
            ReadToken();
            Declaring = 0;
            t = Identifier();
        }
        SetKind(t, KindTYPE);
        Match("=");
        ReadToken();
        // "T = class;" declares nothing but the name. AddForward notes it, and ParseProgram fails
        // if no full declaration follows.
        if (IsToken("class") && PeekIs(";")) {
            ReadToken();
            AddForward(t);
        } else if (IsToken("class")) {
            ParseClass(2, 1, t);
        } else if (IsToken("record")) {
            ParseClass(2, 2, t);
        } else if (IsToken("(")) {
            ParseEnum(t);
        } else if (IsToken("array")) {
            ParseArrayType(t);
        } else {
            // Another name for an existing type gets no class of its own, just an entry that leads
            // from t to the type it stands for.
            const int32_t a = ParseType();
            Scripter->TypeAliases.Add(t, a);
        }
        Match(";");
        // The current token is the semicolon, so the second token ahead is an equals sign if
        // another type follows. On return the semicolon is still current.
        if (!PeekSecondIs("="))
            return;
    }
}

int32_t TKrellPascalParser::TypeAliasTarget(int32_t named, int32_t codeBefore)
{
    int32_t t = named;
    // Follows a chain of aliases to its end: with A = B and B = Integer, A gives Integer. The
    // limit of 64 steps ends the walk even if aliases lead round in a circle.
    for (int32_t hops = 0, a = Scripter->TypeAliases.Lookup(t); hops < 64 && a != t && a != 0;
         ++hops, a = Scripter->TypeAliases.Lookup(t))
        t = a;
    // The name needs no resolution at run time then.
    if (t != named) {
        // Drops the EVAL_WITH instructions for the alias name at the end of the code, but none at
        // or before codeBefore. Each slot is blanked before Card moves back over it.
        while (Code->Card > codeBefore && Code->At(Code->Card).Op == OP_EVAL_WITH &&
               Code->At(Code->Card).Res == named) {
            Code->At(Code->Card) = TKrellInstruction{};
            --Code->Card;
        }
    }
    return t;
}

int32_t TKrellPascalParser::ParseType()
{
    if (IsToken("record")) {
        const int32_t t = NewTempVar();
        SetKind(t, KindTYPE);
        ParseClass(2, 2, t);
        return t;
    }
    if (IsToken("array")) {
        const int32_t t = NewTempVar();
        // An array type written in place is named after its own id, for example "__412" for id
        // 412. ParseDynArrayType and ParseArrayType recognise a type without a name of its own by
        // exactly this form.
        SetName(t, "__" + std::to_string(t));
        SetKind(t, KindTYPE);
        ParseArrayType(t);
        return t;
    }
    if (IsToken("set")) {
        // The element type is passed over as a single token and not kept: every set has the one
        // type typeSET.
        ReadToken();
        Match("of");
        ReadToken();
        ReadToken();
        return typeSET;
    }
    if (IsToken("String") && PeekIs("[")) {
        // The bracket is left as the current token, so that ParseVarItem can read the length
        // behind it.
        ReadToken();
        return typeSTRING;
    }
    // The designator stands for the type an alias names (ParseDesignator).
    const int32_t t = ParseDesignator(0);
    // Files pass this test by their names, although their ids are not in the list of script base
    // types.
    if (IsBaseTypeId(t) && !IsScriptBaseType(t)) {
        const std::string name = GetName(t);
        if (!TextEquals(name, "TextFile") && !TextEquals(name, "File"))
            throw TKrellScriptFailure("type " + name + " not found");
    }
    return t;
}

void TKrellPascalParser::ParseDynArrayType(int32_t typeId)
{
    // Entered on "of". The element type is parsed first, because the definition below is built
    // from its name.
    ReadToken();
    const int32_t e = ParseType();
    Gen(OP_CREATE_DYNAMIC_ARRAY_TYPE, typeId, e, 0);
    // The definition list is shared between programs, so it is changed under the global write
    // lock. The lock must be given back on both ways out, which is why the handler releases it and
    // throws again.
    BeginGlobalWrite();
    try {
        const std::string name = GetName(typeId);
        // A type without a name of its own takes the one of the definition that serves every such type.
        TKrellClassDefinition* d = name == "__" + std::to_string(typeId)
                                       ? GlobalDefinitionList->AddUnnamedDynArrayType(name, GetName(e))
                                       : GlobalDefinitionList->AddDynArrayType(name, GetName(e), nullptr);
        // The definition may carry a different name from the one asked for. The type takes that
        // name over, since classes are looked up by the name of the type, as in WritesElementInto.
        if (d->Name != name)
            SetName(typeId, d->Name);
        d->Import(*Scripter);
    } catch (...) {
        EndGlobalWrite();
        throw;
    }
    EndGlobalWrite();
}

std::string TKrellPascalParser::StaticArrayText(const std::string& name, const std::string& elementName,
                                                int32_t elementType,
                                                const std::vector<std::pair<std::string, std::string>>& bounds,
                                                bool initArrays)
{
    // Builds the source of a record that acts as the array. For array[1..3] of Integer it sets
    // L1:=1 and H1:=3, keeps the elements in fItems and reaches element I1 at fItems[I1-L1], so
    // storage starts at 0 whatever the lower bound is.
    const size_t n = bounds.size();
    auto numbered = [](const char* prefix, size_t i) { return prefix + std::to_string(i + 1); };
    // I1,I2 ...
    auto indexList = [&] {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += (i > 0 ? "," : "") + numbered("I", i);
        return s;
    };
    // I1-L1,I2-L2 ...
    auto offsetList = [&] {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += (i > 0 ? "," : "") + numbered("I", i) + "-" + numbered("L", i);
        return s;
    };

    std::string text = "record " + name + LineEnd + "  var" + LineEnd;
    // The bounds become fields L1,H1,L2,H2 and so on, because Initialize sets them and GetItem and
    // SetItem need them later.
    for (size_t i = 0; i < n; ++i)
        text += numbered("L", i) + "," + numbered("H", i) + ",";
    text += std::string("fItems;") + LineEnd;

    text += std::string("procedure Initialize;") + LineEnd + "var V: " + elementName + ";";
    text += "var " + indexList() + ";" + LineEnd + "begin" + LineEnd;
    // Elements of these types all start as the one plain value V, set in one step; any other element (a record
    // among them) takes its own copy of V by assignment.
    bool plainValue = true;
    switch (elementType) {
    case typeBOOLEAN:
        text += std::string("V := false; ") + LineEnd;
        break;
    case typeINTEGER:
        text += std::string("V := 0;") + LineEnd;
        break;
    case typeDOUBLE:
    case typeSINGLE:
    case typeCURRENCY:
        text += std::string("V := 0.0;") + LineEnd;
        break;
    case typeSTRING:
        text += std::string("V := \"\";") + LineEnd;
        break;
    default:
        plainValue = false;
        break;
    }
    for (size_t i = 0; i < n; ++i) {
        // The bounds go in as source text, so they may be expressions. They are evaluated when
        // Initialize runs.
        text += numbered("L", i) + ":=" + bounds[i].first + ";" + LineEnd;
        text += numbered("H", i) + ":=" + bounds[i].second + ";" + LineEnd;
    }
    // The size is the highest offset, not the number of elements: for 1..3 it is 3-1 = 2, which
    // gives the offsets 0 to 2.
    text += "var temp[";
    for (size_t i = 0; i < n; ++i)
        text += (i > 0 ? "," : "") + numbered("H", i) + "-" + numbered("L", i);
    text += std::string("];") + LineEnd + "fItems := temp;" + LineEnd;
    // Without initArrays the storage is created but no element gets a starting value.
    if (initArrays && plainValue) {
        text += std::string("KrellFillArray(fItems, V);") + LineEnd;
    } else if (initArrays) {
        // The loop headers follow one another, one per dimension, so the single assignment behind
        // them is the body of the innermost loop and reaches each combination of indexes.
        for (size_t i = 0; i < n; ++i)
            text += "for " + numbered("I", i) + ":=" + numbered("L", i) + " to " + numbered("H", i) + " do " + LineEnd;
        text += "fItems[" + offsetList() + "] := V;";
    }
    text += std::string("end;") + LineEnd;
    text += "function GetItem(" + indexList() + ");" + "begin" + LineEnd + "result := @ fItems[" + offsetList() + "];" +
            "end;" + LineEnd;
    text += "procedure SetItem(" + indexList() + "," + "Value);" + "begin" + LineEnd + "fItems[" + offsetList() +
            "] := Value;" + "end;" + LineEnd;
    // As the default property, Items lets a[i] on the record go through GetItem and SetItem.
    text += "property Items[" + indexList() + "] read GetItem write SetItem; default;" + "end;" + LineEnd;
    return text;
}

void TKrellPascalParser::ParseArrayType(int32_t typeId)
{
    // ParseVarItem calls ParseType with Declaring set. The names in the bounds and the element
    // type are uses, so it must be off before the next token is read.
    Declaring = 0;
    ReadToken();
    if (IsToken("of")) {
        ParseDynArrayType(typeId);
        return;
    }
    Match("[");
    // Each bound is read only for its source text; the code of reading it is dropped again, since the record's
    // initialiser computes the bounds.
    std::vector<std::pair<std::string, std::string>> bounds;
    auto boundText = [this] {
        // The slice runs from the start of the bound to just before the token that follows it.
        // Expression is called to find that token.
        const int32_t from = Token.Position;
        const int32_t codeEnd = Code->Card;
        Expression();
        Code->Card = codeEnd;
        return Trimmed(Scanner->SourceSlice(from, Token.Position - 1));
    };
    do {
        ReadToken();
        std::string lo = boundText();
        Match("..");
        ReadToken();
        std::string hi = boundText();
        bounds.emplace_back(std::move(lo), std::move(hi));
    } while (IsToken(","));
    Match("]");
    ReadToken();
    Match("of");
    ReadToken();
    const int32_t e = ParseType();
    // The name that the type's number gives may be held by an unnamed dynamic-array type of an earlier program,
    // which this program uses under that name: the static array takes a name of its own.
    if (const std::string own = GetName(typeId); own == "__" + std::to_string(typeId)) {
        std::string unique = own;
        BeginGlobalRead();
        // If "__57" is taken, "__57_1" is tried, then "__57_2" and so on, until neither the global
        // definitions nor the classes of this program hold the name.
        for (int32_t k = 1; GlobalDefinitionList->FindClassDef(unique) != nullptr ||
                            Scripter->ClassList->FindClass(unique) != nullptr;
             ++k)
            unique = own + "_" + std::to_string(k);
        EndGlobalRead();
        if (unique != own)
            SetName(typeId, unique);
    }
    const std::string text = StaticArrayText(GetName(typeId), GetName(e), e, bounds, InitArrays != 0);

    // The record text is compiled by a scanner of its own in place of the parser's. Its lines are not lines of
    // the module: their markers become NOPs and the scripter's line count is kept.
    std::unique_ptr<TKrellScanner> own = std::make_unique<TKrellPascalScanner>(this);
    own->SetScripter(Scripter);
    own->SetText(text);
    // After the swap own holds the parser's scanner, so the second swap in restore puts it back.
    std::swap(Scanner, own);
    const uint8_t interfacePart = InterfacePart;
    const int32_t scannedLines = Scripter->ScannedLines;
    const int32_t firstPos = Code->Card + 1;
    // Must run on success and on failure alike, because the parser would otherwise go on reading
    // the generated text. It touches just the instructions generated since firstPos.
    auto restore = [&] {
        std::swap(Scanner, own);
        InterfacePart = interfacePart;
        Scripter->ScannedLines = scannedLines;
        for (int32_t pos = firstPos; pos <= Code->Card; ++pos) {
            TKrellInstruction& ins = Code->At(pos);
            if (ins.Op == OP_SEPARATOR) {
                ins = TKrellInstruction{};
                ins.Op = OP_NOP;
                ins.OrigOp = OP_NOP;
            }
        }
    };
    const int32_t outerRecord = initialisedRecord_;
    try {
        // The reads take "record" and then the name, so ParseClass starts on the name, in the
        // place where "record" stands in its other calls.
        ReadToken();
        ReadToken();
        // The generated text contains the bodies of its methods, so it must not be compiled as
        // part of an interface section, even when the array is declared in one.
        InterfacePart = 0;
        initialisedRecord_ = typeId;
        ParseClass(2, 2, typeId);
    } catch (...) {
        initialisedRecord_ = outerRecord;
        restore();
        throw;
    }
    initialisedRecord_ = outerRecord;
    restore();
    if (TKrellClassRec* rec = Scripter->ClassList->GetClassById(typeId)) {
        // array[1..3, 0..1] gets rank 2.
        rec->ScriptArrayRank = static_cast<int32_t>(bounds.size());
        rec->ScriptArrayElementType = e;
    }
}

void TKrellPascalParser::ParseEnum(int32_t typeId)
{
    Gen(OP_SKIP, 0, 0, 0);
    const int32_t l = NewLabel();
    // The code of the members lies between this jump and its label, as snippets that end in HALT.
    // Normal flow must not enter them.
    Gen(OP_GO, l, 0, 0);
    int32_t t = typeId;
    // With -1 the name is still to be read, otherwise the caller has read it already.
    if (t == -1) {
        Declaring = 1;
        ReadToken();
        Declaring = 0;
        t = Identifier();
    }
    SetKind(t, KindTYPE);
    Levels.PushClass(t, 0, 0, 3, mfStatic);
    TKrellClassRec* rec = CurrentClassRec();
    Match("(");
    const int32_t one = ConstId(Variant(1));
    // 0 means that the temporary has not been made yet. It is made with the first member, behind
    // that member's NOP, so that its starting value is set within the first snippet.
    int32_t counter = 0;
    Declaring = 1;
    ReadToken();
    for (;;) {
        const int32_t m = Identifier();
        Declaring = 0;
        TKrellMemberRec* member = rec->AddField(m, mfStatic);
        SetTypeId(m, t);
        // Level 0 takes the member out of the type's level, so that its bare name can be used
        // without the type in front.
        SymbolTable->SetLevel(m, 0);
        if (IsToken("=")) {
            ReadToken();
            member->Address = Gen(OP_NOP, 0, 0, 0);
            if (counter == 0)
                counter = NewTempVar();
            const int32_t v = Expression();
            // An explicit value resets the running counter: in (A, B = 5, C) A gets 0, B gets 5
            // and C gets 6.
            Gen(OP_ASSIGN, counter, v, counter);
        } else {
            member->Address = Gen(OP_NOP, 0, 0, 0);
            if (counter == 0) {
                counter = NewTempVar();
                Gen(OP_ASSIGN, counter, ConstId(Variant(0)), counter);
            }
        }
        Gen(OP_ASSIGN, m, counter, m);
        // The counter goes up before the HALT, and the next member's snippet relies on it. The
        // snippets therefore have to run in the order of declaration.
        Gen(OP_PLUS, counter, one, counter);
        Gen(OP_HALT, 0, 0, 0);
        if (!IsToken(","))
            break;
        Declaring = 1;
        ReadToken();
    }
    Declaring = 0;
    Match(")");
    Levels.Pop();
    SetLabelHere(l);
    ReadToken();
    // The type is left on the use stack and noted in EnumTypes, and ParseProgram generates the
    // matching END_WITH.
    UseStack.Push(t);
    EnumTypes.Add(t);
}

// ---- variables and constants -----------------------------------------------------------------------------------

void TKrellPascalParser::ParseVarList(bool inClass, int32_t modifiers, bool isConst)
{
    int32_t l = 0;
    // Directly inside a namespace, program or unit the code of a variable is a snippet that ends
    // in HALT, so normal flow needs a jump over the list. In routines and blocks it runs in place.
    if (!inClass && InnermostType() != 0 && CurrentSub() == 0 && BlockDepth == 0) {
        l = NewLabel();
        Gen(OP_SKIP, 0, 0, 0);
        Gen(OP_GO, l, 0, 0);
    }
    std::vector<int32_t> group;
    for (;;) {
        group.clear();
        for (;;) {
            // In "a, b, c: Integer" the type is read with c. Its group then holds a and b, since a
            // name joins the group after its own item has been parsed.
            group.push_back(ParseVarItem(inClass, modifiers, isConst, group));
            if (!IsToken(","))
                break;
            Declaring = 1;
            ReadToken();
        }
        Match(";");
        // The list goes on if the token after the next name is a colon, a comma or an equals sign.
        // Otherwise the method returns with the semicolon still current.
        if (!PeekSecondIs(":") && !PeekSecondIs(",") && !PeekSecondIs("="))
            break;
        Declaring = 1;
        ReadToken();
    }
    Declaring = 0;
    if (l != 0)
        SetLabelHere(l);
}

int32_t TKrellPascalParser::ParseVarItem(bool inClass, int32_t modifiers, bool isConst,
                                         const std::vector<int32_t>& group)
{
    const int32_t v = Identifier();
    Gen(OP_DECLARE, v, 0, 0);
    if (isConst)
        ConstIds.Add(v);

    const std::string name = GetName(v);
    TKrellClassRec* rec = CurrentClassRec();
    TKrellMemberRec* member = nullptr;
    bool local = false;
    // A variable becomes a field of the class being declared, a local of the current routine, or a
    // static member of the enclosing class level. If none applies, member stays null and its code
    // is generated in line without a HALT.
    if (inClass) {
        if (rec->FindOwnMember(GetNameIndex(v), IgnoreCase != 0) != nullptr)
            throw TKrellScriptFailure("Redeclared identifier " + name);
        member = rec->AddField(v, static_cast<uint8_t>(modifiers));
    } else if (const int32_t sub = CurrentSub(); sub != 0) {
        // The new entry itself is hidden while the routine's own names are searched.
        const int32_t level = SymbolTable->GetLevel(v);
        // The level must be put back directly after the search, because SetLocal and the later
        // checks work on the same entry.
        SymbolTable->SetLevel(v, -1);
        const int32_t other = SymbolTable->LookUp(name, sub, IgnoreCase != 0);
        SymbolTable->SetLevel(v, level);
        if (other != 0)
            throw TKrellScriptFailure("Redeclared identifier " + name);
        SymbolTable->SetLocal(v);
        local = true;
        CheckLocalRedeclared(v);
        LocalObjects.Add(v);
    } else if (rec != nullptr && BlockDepth == 0) {
        if (rec->FindOwnMember(GetNameIndex(v), IgnoreCase != 0) != nullptr)
            throw TKrellScriptFailure("Redeclared identifier " + name);
        member = rec->AddField(v, static_cast<uint8_t>(modifiers | mfStatic));
    }
    if (member != nullptr && UnitImplementation != 0)
        member->UnitImplementation = 1;

    int32_t type = GetTypeId(v);
    bool recordConst = false;
    if (IsToken(":")) {
        Declaring = 0;
        ReadToken();
        Declaring = 1;
        type = ParseType();
        if (!IsBaseTypeId(type)) {
            Scripter->IdRecList.AddObject(type, new TKrellIDRec(type, Code->Card, Scanner->Column));
            recordConst = IsToken("=") && PeekIs("(");
            if (member != nullptr) {
                // If the type's name is resolved at run time, the address steps back over that
                // EVAL_WITH, so that the resolution belongs to the snippet that creates the
                // object.
                int32_t last = LastInstruction();
                if (last > 0 && Code->At(last).Op == OP_EVAL_WITH)
                    --last;
                member->Address = last;
                Gen(OP_CHECK_CLASS, type, 0, v);
                Gen(OP_CREATE_OBJECT, type, 0, v);
                // With a record constant the HALT is left out here: the snippet has to run on into
                // the field assignments and ends behind them. For the same reason the address is
                // not moved at the equals sign.
                if (!recordConst)
                    Gen(OP_HALT, 0, 0, 0);
            } else {
                Gen(OP_CHECK_CLASS, type, 0, v);
                Gen(OP_CREATE_OBJECT, type, 0, v);
            }
            for (int32_t g : group) {
                TKrellMemberRec* gm = rec != nullptr ? rec->FindMemberById(g) : nullptr;
                // The earlier names of the group share the type but each needs an object of its
                // own. Without a member, or in a routine, it is created in line, otherwise in a
                // snippet with its own HALT.
                if (gm == nullptr || local) {
                    Gen(OP_CHECK_CLASS, type, 0, v);
                    Gen(OP_CREATE_OBJECT, type, 0, g);
                } else {
                    // The member's creation block starts with its own evaluation of the type (the instruction
                    // before it ends the previous name's block).
                    gm->Address = LastInstruction() + 1;
                    type = EvalIdentifier(type);
                    Gen(OP_CHECK_CLASS, type, 0, v);
                    Gen(OP_CREATE_OBJECT, type, 0, g);
                    Gen(OP_HALT, 0, 0, 0);
                }
            }
        }
        for (int32_t g : group)
            SetTypeId(g, type);
        SetTypeId(v, type);
    }

    if (IsToken("[")) {
        // An array or a short string.
        if (member != nullptr)
            member->Address = LastInstruction();
        Declaring = 0;
        ReadToken();
        // The length is taken before ParseArguments moves past it: String[20] gives 20. Anything
        // but an integer literal in first place gives 0, and then no count is set.
        const int32_t length = Token.TokenClass == tcIntegerConst ? Token.Value.AsInteger() : 0;
        int32_t mask = 0;
        const int32_t n = ParseArguments(0, mask, false);
        int32_t created = 0;
        if (GetTypeId(v) == typeSTRING) {
            created = Gen(OP_CREATE_SHORT_STRING, v, length, 0);
            if (length > 0)
                SetCount(v, length);
        } else {
            // The number of arguments is the number of dimensions: "a[3, 4]" has rank 2.
            created = Gen(OP_CREATE_ARRAY, v, n, 0);
            SymbolTable->SetRank(v, n);
        }
        if (member != nullptr)
            Gen(OP_HALT, 0, 0, 0);
        Match("]");
        ReadToken();
        if (IsToken("of")) {
            ReadToken();
            const int32_t e = ParseType();
            // The element type comes after the instruction was generated, so it is filled in
            // afterwards. A short string has no place for it and ignores it.
            if (Code->At(created).Op == OP_CREATE_ARRAY)
                Code->At(created).Res = e;
        }
    }

    if (IsToken("=")) {
        // The NOP gives the initialising snippet a fixed first instruction that the member's
        // address can name before the expression is parsed.
        const int32_t nop = Gen(OP_NOP, 0, 0, 0);
        if (member != nullptr && !recordConst)
            member->Address = nop;
        Declaring = 0;
        ReadToken();
        Gen(OP_SKIP, 0, 0, 0);
        if (IsToken("(")) {
            ParseRecordConst(v);
        } else {
            const int32_t e = Expression();
            Gen(OP_ASSIGN, v, e, v);
            // A constant value is also put into the symbol table now, so it is known before the
            // snippet has run.
            if (member != nullptr && GetKind(e) == KindCONST)
                SetVariant(v, GetVariant(e));
        }
        if (member != nullptr)
            Gen(OP_HALT, 0, 0, 0);
        // Locals are left out of this mark.
        if (!local)
            SymbolTable->SetInitialized(v, 1);
    } else if (rec != nullptr && (rec->Flags & mfStatic) != 0) {
        // Namespace variables of the simple types always start with a defined value.
        const Variant initial = StartingValueOfType(GetTypeId(v));
        // Every name of the group, in the order written, as the name that carries the type.
        auto initialise = [&](int32_t id, TKrellMemberRec* m) {
            const int32_t nop = Gen(OP_NOP, 0, 0, 0);
            if (m != nullptr)
                m->Address = nop;
            Gen(OP_SKIP, 0, 0, 0);
            Gen(OP_ASSIGN, id, ConstId(initial), id);
            if (m != nullptr)
                Gen(OP_HALT, 0, 0, 0);
        };
        // An empty starting value means that the type has none, and then no code is generated for
        // the group. Otherwise each name that is a member gets a snippet and an address of its
        // own.
        if (initial.VType != varEmpty) {
            for (int32_t g : group)
                initialise(g, member != nullptr ? rec->FindMemberById(g) : nullptr);
            initialise(v, member);
        }
    }
    return v;
}

} // namespace vx

/*
 * Turns a small text listing into instructions and symbols held by the core, so script code can be
 * built without source text. Assemble makes two passes: the first declares routines, the second
 * hands stripped lines to Statement, which opens or closes routines, creates variables, collects
 * labels or emits an instruction. Labels and routine starts wait in member lists until Emit knows
 * the next position. Jumps to labels not yet placed are recorded as fixups and patched by Finish,
 * which must run once, after the last Assemble. Finish also adds the halt, sizes the value area
 * and sets up frames and delegates.
 */
#include "script/support/KrellAssembler.h"

#include "rtl/SysUtils.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellHeap.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace vx {

namespace {

[[noreturn]] void ListingError(int32_t lineNo, const std::string& what)
{
    throw Exception("listing line " + std::to_string(lineNo) + ": " + what);
}

// The casts to unsigned char matter here and below: passing a negative char to the cctype
// functions is undefined. A string of blanks comes back empty.
std::string Strip(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Splits at each comma, even one inside quotes, so a quoted default value cannot hold a comma.
// Blank items are dropped: "a, ,b" gives a and b.
std::vector<std::string> SplitList(const std::string& s)
{
    std::vector<std::string> items;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (!Strip(item).empty())
            items.push_back(Strip(item));
    return items;
}

// Operand tokens: quoted texts keep their blanks.
std::vector<std::string> Tokens(const std::string& s)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        size_t j = i;
        // The quotes stay in the token, which is how Operand later recognises a text. An unclosed
        // quote runs to the end of the string. A quote in the middle of a token has no effect, so
        // alt='a b' splits at the blank.
        if (s[i] == '\'') {
            j = s.find('\'', i + 1);
            j = j == std::string::npos ? s.size() : j + 1;
        } else {
            while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])))
                ++j;
        }
        tokens.push_back(s.substr(i, j - i));
        i = j;
    }
    return tokens;
}

// Accepts an optional minus, digits and at most one dot, with at least one digit: "-5", "1." and
// ".5" pass, while "-", "+3" and "1e5" do not.
bool IsNumber(const std::string& t)
{
    if (t.empty())
        return false;
    size_t i = t[0] == '-' ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i])))
            digits = true;
        else if (t[i] == '.' && !dot)
            dot = true;
        else
            return false;
    }
    return digits;
}

// The dot alone decides the type: "2" becomes a 32-bit integer and "2.0" a double. Callers check
// with IsNumber first.
Variant NumberValue(const std::string& t)
{
    if (t.find('.') != std::string::npos)
        return Variant(std::stod(t));
    return Variant(static_cast<int32_t>(std::stol(t)));
}

// The opcode whose name the statement starts with (the longest match, followed by a blank or the end).
int32_t MatchOpcode(const std::string& text, size_t& length)
{
    // Matches are zero or negative (minus the table index), so 1 can stand for "no match";
    // Statement tests for it.
    int32_t best = 1;
    length = 0;
    for (int32_t i = 0; i < KrellOpcodeCount; ++i) {
        const std::string_view name = KrellOpcodeNames[static_cast<size_t>(i)];
        if (name.size() > length && text.compare(0, name.size(), name) == 0 &&
            (text.size() == name.size() || text[name.size()] == ' ')) {
            best = -i;
            length = name.size();
        }
    }
    return best;
}

} // namespace

// Repeated calls add nothing: finding TKrellDelegate is taken as proof that both classes were
// registered.
void RegisterEngineClasses()
{
    if (GlobalDefinitionList->FindClassDef("TKrellDelegate") != nullptr)
        return;
    // Index 0 names no class (class ids are minus the index): the constant null takes it.
    if (GlobalDefinitionList->Count() == 0)
        GlobalDefinitionList->Add(
            std::make_unique<TKrellConstantDefinition>(GlobalDefinitionList, nullptr, Unassigned, "null"));
    for (TClass c : {TKrellDelegate::StaticClass(), TKrellError::StaticClass()}) {
        // The list takes ownership through the unique_ptr. The pointer it returns is used just to
        // attach the class reference to the new entry.
        auto* d = static_cast<TKrellClassDefinition*>(GlobalDefinitionList->Add(
            std::make_unique<TKrellClassDefinition>(GlobalDefinitionList, nullptr, c->Name())));
        d->ClassRef = c;
    }
}

// Looks up a routine or global by name; a routine wins over a global of the same name. Unlike
// Operand, an unknown name throws and is not created.
int32_t TKrellAssembler::Id(const std::string& name) const
{
    if (auto r = routines_.find(name); r != routines_.end())
        return r->second.Id;
    auto g = globals_.find(name);
    if (g == globals_.end())
        throw Exception("no name " + name);
    return g->second;
}

// A label is found here once an instruction has been emitted after it; until then it is still
// pending.
int32_t TKrellAssembler::Label(const std::string& name) const
{
    auto l = labels_.find(name);
    if (l == labels_.end())
        throw Exception("no label " + name);
    return l->second;
}

// Covers parameters, locals, "result" and "self". An unknown routine throws std::out_of_range from
// at(), an unknown name throws Exception.
int32_t TKrellAssembler::LocalId(const std::string& routine, const std::string& name) const
{
    const TRoutine& r = routines_.at(routine);
    auto n = r.Names.find(name);
    if (n == r.Names.end())
        throw Exception("no name " + name + " in " + routine);
    return n->second;
}

// Nothing is cleared between calls, so a further listing continues the same program and can use
// earlier labels, routines and globals. Line numbers in errors restart at 1 for each listing.
void TKrellAssembler::Assemble(const std::string& listing)
{
    // Routines are declared first, so that calls may name a routine written further down.
    {
        std::stringstream scan(listing);
        std::string text;
        while (std::getline(scan, text)) {
            text = Strip(text);
            if (text.rfind("sub ", 0) == 0) {
                const size_t nameEnd = text.find('(');
                const std::string name =
                    Strip(text.substr(4, (nameEnd == std::string::npos ? text.size() : nameEnd) - 4));
                // Skipping known names keeps one symbol per routine, so ids already used by
                // emitted calls stay valid.
                if (routines_.find(name) == routines_.end())
                    DeclareRoutine(text);
            }
        }
    }
    std::stringstream in(listing);
    std::string text;
    int32_t lineNo = 0;
    while (std::getline(in, text)) {
        ++lineNo;
        const size_t comment = text.find(';');
        // A semicolon starts a comment only if no quote stands before it, since it may belong to a
        // text. With no quote at all, find gives npos, which is greater than any position.
        if (comment != std::string::npos && text.find('\'') > comment)
            text.erase(comment);
        text = Strip(text);
        if (!text.empty())
            Statement(text, lineNo);
    }
}

// Returns the existing id on a repeated name, so "var x" and a first use of x in an operand can
// come in either order.
int32_t TKrellAssembler::GlobalVar(const std::string& name)
{
    auto found = globals_.find(name);
    if (found != globals_.end())
        return found->second;
    TKrellSymbolTable& st = *core_.SymbolTable;
    const int32_t id = st.AppendVar(Unassigned, true);
    st.SetName(id, name);
    st.SetLevel(id, TKrellSymbolTable::NonameNamespace);
    globals_[name] = id;
    return id;
}

// Attaches waiting labels and routine starts to the new instruction. Several labels may share one
// position, and a label placed again takes the later one. A routine's start is stored as the value
// of its symbol, so all code must be added through here for starts and labels to be right.
int32_t TKrellAssembler::Emit(int32_t op, int32_t a1, int32_t a2, int32_t res, bool stop)
{
    const int32_t pos = core_.Code.AddInstruction(op, a1, a2, res, stop ? 1 : 0);
    for (const auto& l : pendingLabels_)
        labels_[l] = pos;
    pendingLabels_.clear();
    for (int32_t sub : awaitingStart_)
        core_.SymbolTable->SetVariant(sub, Variant(pos));
    awaitingStart_.clear();
    return pos;
}

// Makes the routine current, so that operand names resolve in it first, and queues its symbol to
// receive the next emitted position.
void TKrellAssembler::OpenRoutine(const std::string& text, int32_t lineNo)
{
    if (open_ != nullptr)
        ListingError(lineNo, "routine inside a routine");
    const size_t nameEnd = text.find('(');
    const std::string routineName = Strip(text.substr(4, (nameEnd == std::string::npos ? text.size() : nameEnd) - 4));
    if (auto declared = routines_.find(routineName); declared != routines_.end()) {
        open_ = &declared->second;
        awaitingStart_.push_back(declared->second.Id);
        return;
    }
    // Reached when the first pass did not see the header, for example "L: sub f()", because that
    // pass looks just at lines beginning with "sub ".
    DeclareRoutine(text);
    open_ = &routines_.at(routineName);
    awaitingStart_.push_back(open_->Id);
}

// Creates the symbols of a routine from its header without emitting code. For "sub f(a, var b)
// procedure" the name is f, the parameter count 2 and the tail "procedure"; a tail other than
// constructor or procedure makes a function.
void TKrellAssembler::DeclareRoutine(const std::string& text)
{
    const size_t lp = text.find('('), rp = text.rfind(')');
    std::string name = Strip(text.substr(4, (lp == std::string::npos ? text.size() : lp) - 4));
    std::string params = lp == std::string::npos || rp == std::string::npos ? "" : text.substr(lp + 1, rp - lp - 1);
    std::string tail = rp == std::string::npos ? "" : Strip(text.substr(rp + 1));
    const std::vector<std::string> paramList = SplitList(params);

    TKrellSymbolTable& st = *core_.SymbolTable;
    const int32_t sub = st.AppendVar(Unassigned, true);
    st.SetName(sub, name);
    st.SetKind(sub, KindSUB);
    st.SetLevel(sub, TKrellSymbolTable::NonameNamespace);
    st.SetCount(sub, static_cast<int32_t>(paramList.size()));
    st.SetMisc(sub, tail == "constructor" ? rkConstructor : tail == "procedure" ? rkProcedure : rkFunction);
    TRoutine& r = routines_[name];
    r.Id = sub;
    const int32_t result = st.AppendVar(Unassigned, true);
    st.SetName(result, "result");
    st.SetLevel(result, sub);
    r.Names["result"] = result;
    // The symbol gets no name in the table; listings reach it as "self" through the Names map.
    const int32_t self = st.AppendVar(Unassigned, true);
    st.SetLevel(self, sub);
    st.SetMisc(self, 2);
    r.Names["self"] = self;
    struct TDefault {
        int32_t Param;
        Variant Value;
    };
    std::vector<TDefault> defaults;
    // Each parameter is peeled from the outside in: prefix, default, then type. "const x: double =
    // 1.5" sets misc 2, leaves "x: double = 1.5", yields the default "1.5", then the type double
    // and the name x. Cutting the default first keeps it out of the type comparison.
    for (std::string p : paramList) {
        int32_t misc = 0;
        if (p.rfind("var ", 0) == 0) {
            misc = 1;
            p = Strip(p.substr(4));
        } else if (p.rfind("const ", 0) == 0) {
            misc = 2;
            p = Strip(p.substr(6));
        }
        std::string def;
        if (const size_t eq = p.find('='); eq != std::string::npos) {
            def = Strip(p.substr(eq + 1));
            p = Strip(p.substr(0, eq));
        }
        int32_t type = 0;
        if (const size_t colon = p.find(':'); colon != std::string::npos) {
            if (Strip(p.substr(colon + 1)) == "double")
                type = typeDOUBLE;
            p = Strip(p.substr(0, colon));
        }
        const int32_t id = st.AppendVar(Unassigned, true);
        st.SetName(id, p);
        st.SetLevel(id, sub);
        st.SetLocal(id);
        st.SetMisc(id, misc);
        if (type != 0)
            st.SetTypeId(id, type);
        r.Names[p] = id;
        if (!def.empty()) {
            // A default that is not a number is expected in quotes, since its first and last
            // characters are cut off: 'ab' is stored as ab.
            Variant v =
                IsNumber(def) ? NumberValue(def) : Variant(def.size() >= 2 ? def.substr(1, def.size() - 2) : def);
            defaults.push_back({id, v});
        }
    }
    for (const auto& d : defaults)
        core_.DefaultParameters.AddParameter(sub, d.Param, d.Value);
}

// Maps an operand token to a symbol id, or to a plain number in a count slot. The order of tests
// matters: literals come before names, then names of the open routine, then routines, then
// globals. An unknown name becomes a new global, so a misspelt name raises no error.
int32_t TKrellAssembler::Operand(const std::string& t, bool countSlot, int32_t lineNo)
{
    TKrellSymbolTable& st = *core_.SymbolTable;
    // A bare 0 means an empty field, not the constant zero; "0.0" does give a constant.
    if (t == "-" || t == "0")
        return 0;
    // "#12" is passed on as symbol id 12 with no lookup.
    if (t[0] == '#')
        return std::stoi(t.substr(1));
    if (countSlot && IsNumber(t))
        return std::stoi(t);
    if (IsNumber(t))
        return st.AddConst(NumberValue(t));
    if (t[0] == '\'')
        return st.AddStringConst(t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string());
    if (t == "true")
        return st.TrueId;
    if (t == "false")
        return st.FalseId;
    // Positions in the three operand fields are resolved in Statement before this call, so one
    // arriving here comes from elsewhere, such as "alt=L^".
    if (t.back() == '^')
        ListingError(lineNo, "position in the wrong place: " + t);
    if (open_ != nullptr) {
        auto n = open_->Names.find(t);
        if (n != open_->Names.end())
            return n->second;
    }
    if (auto r = routines_.find(t); r != routines_.end())
        return r->second.Id;
    return GlobalVar(t);
}

// Handles one stripped, non-empty line. Neither "sub" nor "end" emits an instruction, so the
// listing itself must write the return and any jump round a routine body.
void TKrellAssembler::Statement(const std::string& text, int32_t lineNo)
{
    TKrellSymbolTable& st = *core_.SymbolTable;
    if (text.rfind("sub ", 0) == 0) {
        OpenRoutine(text, lineNo);
        return;
    }
    if (text == "end") {
        if (open_ == nullptr)
            ListingError(lineNo, "end without routine");
        // Runs at "end" because the locals of the routine are complete only then.
        st.BuildLocalChain(open_->Id, true);
        open_ = nullptr;
        return;
    }
    if (text.rfind("local ", 0) == 0 || text.rfind("var ", 0) == 0) {
        const bool local = text[0] == 'l';
        if (local && open_ == nullptr)
            ListingError(lineNo, "local outside a routine");
        for (const auto& name : SplitList(text.substr(local ? 6 : 4))) {
            // "var" makes globals even inside a routine; "local" adds a symbol at the level of the
            // open routine, hiding a global of that name.
            if (!local) {
                GlobalVar(name);
                continue;
            }
            const int32_t id = st.AppendVar(Unassigned, true);
            st.SetName(id, name);
            st.SetLevel(id, open_->Id);
            st.SetLocal(id);
            open_->Names[name] = id;
        }
        return;
    }
    if (text.rfind("line ", 0) == 0) {
        std::vector<std::string> t = Tokens(text.substr(5));
        if (t.empty())
            ListingError(lineNo, "line without number");
        int32_t module = 0, line = 0;
        if (const size_t colon = t[0].find(':'); colon != std::string::npos) {
            module = std::stoi(t[0].substr(0, colon));
            line = std::stoi(t[0].substr(colon + 1));
        } else {
            line = std::stoi(t[0]);
        }
        Emit(OP_SEPARATOR, module, line, 0, t.size() > 1 && t[1] == "!");
        return;
    }
    // Text before the colon must be purely letters, digits or underscores, so a colon inside a
    // quoted operand does not make a label. The label waits for the next Emit, and a statement on
    // the same line is handled by the recursive call.
    if (const size_t colon = text.find(':');
        colon != std::string::npos && colon > 0 &&
        std::all_of(text.begin(), text.begin() + static_cast<ptrdiff_t>(colon),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; })) {
        pendingLabels_.push_back(text.substr(0, colon));
        if (const std::string rest = Strip(text.substr(colon + 1)); !rest.empty())
            Statement(rest, lineNo);
        return;
    }
    size_t length = 0;
    const int32_t op = MatchOpcode(text, length);
    if (op == 1)
        ListingError(lineNo, "unknown instruction: " + text);
    std::vector<std::string> tokens = Tokens(text.substr(length));
    bool stop = false;
    int32_t memberId = 0;
    std::vector<std::string> operands;
    for (const auto& t : tokens) {
        if (t == "!")
            stop = true;
        else if (t.rfind("alt=", 0) == 0)
            memberId = Operand(t.substr(4), false, lineNo);
        else
            operands.push_back(t);
    }
    if (operands.size() > 3)
        ListingError(lineNo, "more than three operands");
    // Missing operands become "-", which Operand turns into 0.
    operands.resize(3, "-");
    // For these operations a number in the second field is a literal count, not a constant to be
    // added to the symbol table.
    const bool counted = op == OP_CALL || op == OP_CALL_CONSTRUCTOR || op == OP_PRINT;
    int32_t fields[3] = {0, 0, 0};
    std::vector<std::pair<int32_t, std::string>> forward;
    for (int32_t f = 0; f < 3; ++f) {
        const std::string& t = operands[static_cast<size_t>(f)];
        // A trailing ^ marks a code position: "7^" is position 7 and "L^" the position of label L.
        // If L is not placed yet, the field stays 0 and is remembered by its number, counted from
        // 1, for Finish.
        if (t.size() > 1 && t.back() == '^') {
            const std::string name = t.substr(0, t.size() - 1);
            if (IsNumber(name))
                fields[f] = std::stoi(name);
            else if (auto l = labels_.find(name); l != labels_.end())
                fields[f] = l->second;
            else
                forward.emplace_back(f + 1, name);
            continue;
        }
        fields[f] = Operand(t, counted && f == 1, lineNo);
    }
    const int32_t pos = Emit(op, fields[0], fields[1], fields[2], stop);
    core_.Code.Prog[pos].MemberId = memberId;
    for (const auto& [field, name] : forward)
        fixups_.push_back({pos, field, name, lineNo});
    if (op == OP_PUSH)
        pushes_.push_back(pos);
    // The latest pushes not yet taken by a call are matched to this one, and bit k is set when
    // argument k is a KindVAR symbol. With pushes A, B, C and count 2, k=1 is B and k=2 is C; if
    // both are variables the mask is 2 + 4 = 6. A stays for an outer call. Bit 0 is unused, and k
    // stops at 30 to keep clear of the sign bit.
    if (op == OP_CALL || op == OP_CALL_CONSTRUCTOR) {
        int32_t mask = 0;
        const int32_t n = std::min<int32_t>(fields[1], static_cast<int32_t>(pushes_.size()));
        for (int32_t k = 1; k <= n; ++k) {
            const int32_t push = pushes_[pushes_.size() - static_cast<size_t>(n) + static_cast<size_t>(k) - 1];
            const int32_t arg = core_.Code.Prog[push].Arg1;
            if (arg > 0 && st.GetKind(arg) == KindVAR && k < 31)
                mask |= 1 << k;
        }
        pushes_.resize(pushes_.size() - static_cast<size_t>(n));
        core_.Code.Prog[pos].RefMask = mask;
    }
}

void TKrellAssembler::Finish()
{
    // Labels from all assembled listings are known by now, so one still absent is an error,
    // reported with the line that used it.
    for (const auto& f : fixups_) {
        auto l = labels_.find(f.Label);
        if (l == labels_.end())
            ListingError(f.LineNo, "label not placed: " + f.Label);
        TKrellInstruction& ins = core_.Code.Prog[f.Pos];
        (f.Field == 1 ? ins.Arg1 : f.Field == 2 ? ins.Arg2 : ins.Res) = l->second;
    }
    if (open_ != nullptr)
        throw Exception("listing ends inside routine");
    // Goes through Emit so that a routine still awaiting its start receives this position.
    Emit(OP_HALT, 0, 0, 0, false);
    TKrellSymbolTable& st = *core_.SymbolTable;
    // Room is reckoned as MaxLocals + 1 slots per routine, plus bound variables and stack: 3
    // routines with MaxLocals 4 need 15 slots. The cast makes the product 64-bit. This comes after
    // all declarations, since later ones could change the counts.
    st.SetValueAreaSize(static_cast<int64_t>(st.GetSubCount()) * (st.MaxLocals + 1) * TKrellSymbolTable::SlotSize +
                        st.MemBoundVar + core_.StackSize);
    st.AllocateFrames();
    RegisterEngineClasses();
    st.CreateDelegates(1);
    core_.Code.SaveOrigOps();
}

} // namespace vx

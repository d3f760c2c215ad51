// Pascal routines, classes and properties: routine headers with their parameters, directives and bodies (jumped
// over in normal flow), class and record declarations with their members, and property declarations.
#include "rtl/SysUtils.h"
#include "script/compiler/KrellPascalParser.h"
#include "script/core/KrellClassList.h"
#include "script/core/KrellOpcodes.h"
#include "script/core/KrellSymbolTable.h"

namespace vx {

namespace {

// Puts the level stack back to the depth it had when a declaration began.
void RestoreLevels(TKrellLevelStack& levels, int32_t count)
{
    // Does nothing when the stack is already at this depth, so each way out of a declaration can
    // call it.
    while (levels.Count() > count)
        levels.Pop();
}

bool IsBaseTypeId(int32_t typeId)
{
    return typeId >= 0 && typeId < KrellBaseTypeCount;
}

bool IsBodyStart(TKrellPascalParser& p)
{
    // Peeks without consuming, so the caller's semicolon stays current. The words function and
    // procedure are not in the list: after a method header in a class they open the next member.
    for (const char* word : {"begin", "var", "const", "type", "label"})
        if (p.PeekIs(word))
            return true;
    return false;
}

} // namespace

void TKrellPascalParser::AddForward(int32_t id)
{
    // Both lists grow together here, and ParseRoutine deletes the same index from both, which
    // keeps them parallel.
    ForwardPositions.Add(Code->Card);
    ForwardIds.Add(id);
}

void TKrellPascalParser::FinishRoutine(int32_t subId, bool isFunction)
{
    SymbolTable->BuildLocalChain(subId, isFunction);
}

namespace {

// The name an operator routine is stored under.
std::string OperatorRoutineName(std::string text)
{
    if (text == "=")
        text = "==";
    else if (text == "<>")
        text = "!=";
    else if (TextEquals(text, "mod"))
        text = "%";
    else if (TextEquals(text, "shl"))
        text = "<<";
    else if (TextEquals(text, "shr"))
        text = ">>";
    return text;
}

} // namespace

int32_t TKrellPascalParser::ParseOperatorName()
{
    // The symbol is stored in translated form, so an operator written as <> gets an entry named
    // !=. ParseRoutine translates the symbol of a qualified body the same way, and so declaration
    // and body meet under one name.
    const std::string text = OperatorRoutineName(Token.Text);
    const int32_t t = NewTempVar();
    SetName(t, text);
    if (OverloadableOperators().IndexOf(text) < 0)
        throw TKrellScriptFailure("Overloadable operator expected");
    ReadToken();
    return t;
}

// ---- routines ---------------------------------------------------------------------------------------------------

int32_t TKrellPascalParser::ParseRoutine(int32_t kind, int32_t modifiers)
{
    // The work runs in a fixed order: find or make the entry, read the header, read the
    // directives, decide whether a body follows, then compile the body. The ways out that declare
    // without a body restore the level stack themselves.
    const bool isFunction = IsToken("function") || IsToken("operator");
    const bool isProcedure = !isFunction;
    int32_t resultType = typeVARIANT;
    const int32_t levelCount = Levels.Count();

    // procedure TFoo.Bar: the body of a method declared in TFoo.
    const bool qualified = PeekSecondIs(".");
    if (qualified) {
        TKrellToken className;
        PeekNext(className);
        const int32_t c = FindId(className.Text);
        if (c == 0 || GetKind(c) != KindTYPE) {
            WriteDebugDumps();
            throw TKrellScriptFailure("Undeclared identifier " + className.Text);
        }
        // For TFoo.Bar these two reads leave the dot as the current token, so the name is the next
        // token, just as it is after an unqualified procedure.
        ReadToken();
        ReadToken();
        Levels.Push(c);
        // A qualified header uses modifiers further down only for its local var and const
        // sections; clearing the bit keeps the locals of a class method from being declared
        // static.
        modifiers &= ~mfStatic;
    }

    // A header declared before (forward, in a class or in a unit's interface) is completed by this one.
    TKrellToken nameToken;
    PeekNext(nameToken);
    // An operator's body names it by its symbol: "class operator TVec.+(...)".
    const bool operatorName = qualified && nameToken.TokenClass != tcIdentifier &&
                              OverloadableOperators().IndexOf(OperatorRoutineName(nameToken.Text)) >= 0;
    const int32_t declared = nameToken.TokenClass == tcIdentifier ? FindId(nameToken.Text)
                             : operatorName                       ? FindId(OperatorRoutineName(nameToken.Text))
                                                                  : 0;
    // A name that is known but not waiting for a body gives -1 here and is declared afresh, with
    // an entry of its own.
    const int32_t forward = declared != 0 ? ForwardIds.IndexOf(declared) : -1;
    const bool completing = forward >= 0;
    int32_t s = 0;
    int32_t savedCard = 0;
    int32_t savedCodeEnd = 0;
    if (completing) {
        s = declared;
        // Both marks are taken before the repeated header is read, so that all the entries and
        // instructions it adds can be cut off again before the body is compiled.
        savedCard = SymbolTable->Card;
        savedCodeEnd = Code->Card;
        ForwardIds.Delete(forward);
        ForwardPositions.Delete(forward);
        ReadToken();
        ReadToken();
    } else {
        // Declaring is on for the name alone; the token after it is read with the flag off again.
        Declaring = 1;
        ReadToken();
        Declaring = 0;
        s = Token.TokenClass == tcIdentifier ? Identifier() : ParseOperatorName();
    }

    TKrellMemberRec* member = nullptr;
    if (qualified || completing) {
        // The entry exists already, so its level is opened without adding a member. After a
        // qualified header member stays null, and code further down has to allow for that.
        Levels.Push(s);
        if (!qualified && InnermostType() != 0)
            if (TKrellClassRec* owner = CurrentClassRec())
                member = owner->FindMemberById(s);
    } else {
        member = Levels.PushSub(s, InnermostType(), static_cast<uint8_t>(modifiers));
        if (member != nullptr && UnitImplementation != 0)
            member->UnitImplementation = 1;
    }

    // A new routine's entries are laid out by position: with s = 100 the result is 101, Self is
    // 102 and the parameters follow, so no other entry may be made in between. For a repeated
    // header these two are surplus and are cut back later, while s + 1 still names the result of
    // the first header.
    NewTempVar(); // s + 1, the result
    NewTempVar(); // s + 2, Self
    const int32_t resultId = s + 1;
    int32_t paramCount = 0;
    // A completing header may leave its parameter list out.
    const bool hasParameterList = IsToken("(");
    // SetCount below writes the count in either case; without the stored value a bare completing
    // header would leave the routine with 0 parameters.
    if (completing && !hasParameterList)
        paramCount = GetCount(s);

    if (hasParameterList) {
        Declaring = 1;
        ReadToken();
        // One pass reads one group that shares a type. For (a, b: Integer; var c: Real) the first
        // pass collects two ids and the second one, and paramCount ends at 3.
        while (!IsToken(")")) {
            std::vector<int32_t> group;
            bool byReference = false;
            for (;;) {
                ++paramCount;
                int32_t p = 0;
                if (IsToken("var") || IsToken("out")) {
                    // "out" is no keyword: the entry read for it is not a parameter.
                    DropFreshEntry();
                    p = VarParamName();
                    byReference = true;
                } else if (IsToken("const")) {
                    ReadToken();
                    p = Identifier();
                    // The ids of a repeated header are cut back and their numbers used again, so
                    // listing them would make unrelated later entries constant.
                    if (!completing)
                        ConstIds.Add(p);
                } else {
                    p = Identifier();
                    // One var covers its whole group: in "var a, b" the name a goes through
                    // VarParamName, and b gets its mark here.
                    if (byReference)
                        SymbolTable->SetMisc(p, 1);
                }
                group.push_back(p);
                if (!IsToken(","))
                    break;
                ReadToken();
            }
            int32_t type = typeVARIANT;
            if (IsToken(":")) {
                // The type name has to be looked up rather than declared. The flag is raised again
                // before the parser moves on, because a parameter name may follow the next
                // semicolon.
                Declaring = 0;
                ReadToken();
                Declaring = 1;
                if (IsToken("array")) {
                    // An open array ("array of T", "array of const"): the routine takes the array it is given.
                    Declaring = 0;
                    // The element type is read past and not recorded: the group keeps typeVARIANT
                    // and with it rank 0.
                    ReadToken();
                    Match("of");
                    ReadToken();
                    ReadToken();
                    Declaring = 1;
                } else if (NewIdCreated != 0) {
                    // A type not known yet: resolved by its name later.
                    const int32_t nameIndex = GetNameIndex(Token.Id);
                    for (int32_t p : group) {
                        // Each parameter keeps the name of the type, and the instruction carries
                        // the same pair. The entry that reading the unknown name made is the last
                        // in the table; cutting one entry removes it, so the parameters stay
                        // adjacent.
                        SymbolTable->SetTypeNameIndex(p, nameIndex);
                        Gen(OP_SET_TYPE, p, nameIndex, 0);
                    }
                    SymbolTable->CutBack(SymbolTable->Card - 1);
                    ReadToken();
                } else {
                    type = Identifier();
                    if (!IsBaseTypeId(type))
                        for (int32_t p : group)
                            SymbolTable->SetTypeNameIndex(p, GetNameIndex(type));
                }
            }
            for (int32_t p : group)
                SetTypeId(p, type);
            // Written bounds win over the type. Without them a base type other than Variant gets
            // -1, while Variant and class types stay at 0.
            int32_t rank = 0;
            if (IsToken("["))
                rank = ParseBoundsCount();
            else if (type != typeVARIANT && IsBaseTypeId(type))
                rank = -1;
            for (int32_t p : group)
                SymbolTable->SetRank(p, rank);
            if (IsToken("=")) {
                // The default is the value the expression has at compile time; whatever reading it made, entries
                // and code, is taken back.
                const int32_t lastId = SymbolTable->Card;
                const int32_t codeEnd = Code->Card;
                Declaring = 0;
                ReadToken();
                // The sign is kept away from Expression: for "= -5" the parser reads 5, takes the
                // value stored in its entry and negates that. The result goes to all names of the
                // group.
                const bool negative = IsToken("-");
                if (negative)
                    ReadToken();
                const int32_t e = Expression();
                Variant value = GetVariant(e);
                if (negative)
                    value = -value;
                for (int32_t p : group)
                    Scripter->DefaultParameters.AddParameter(s, p, value);
                SymbolTable->CutBack(lastId);
                Code->Card = codeEnd;
                Declaring = 1;
            }
            if (!IsToken(";"))
                break;
            ReadToken();
        }
        Match(")");
        Declaring = 0;
        ReadToken();
    }

    if (isProcedure || kind == 2 || kind == 3) {
        resultType = typeVOID;
    } else if (IsToken(":")) {
        ReadToken();
        resultType = ParseType();
        // A type name that resolves to the routine's own entry is taken to mean the type in which
        // the routine is declared, which is its level.
        if (resultType == s)
            resultType = SymbolTable->GetLevel(s);
    }

    Match(";");
    auto setVirtual = [&] {
        if (member != nullptr)
            member->Flags |= mfVirtual;
        SymbolTable->SetVirtual(s, 1);
    };
    // Of these words only virtual and override have an effect; the others are read past. Peeking
    // leaves the semicolon current when no directive follows, and the early returns below hand
    // that semicolon to the caller.
    while (PeekIs("virtual") || PeekIs("override") || PeekIs("overload") || PeekIs("dynamic") ||
           PeekIs("reintroduce")) {
        ReadToken();
        DropFreshEntry();
        if (IsToken("virtual") || IsToken("override"))
            setVirtual();
        ReadToken();
        Match(";");
    }
    // A completing header keeps the convention its first declaration gave unless it names one.
    const int32_t convention = ParseCallConvWord();
    if (convention >= 0)
        SymbolTable->SetCallConv(s, convention);
    else if (!completing)
        SymbolTable->SetCallConv(s, CallConvention);

    SetKind(s, KindSUB);
    SetCount(s, paramCount);
    SetNext(s, resultId);
    SetMiscByte(s, static_cast<uint8_t>(kind));
    SetTypeId(s, resultType);
    SetName(resultId, "result");
    SetTypeId(resultId, resultType);

    // A header inside a class declaration is completed by a body later; so is one in a unit's interface.
    const int32_t self = CurrentSelfId();
    if (self > 0) {
        SetName(self, "Self");
        SetTypeId(self, InnermostType());
    }
    // The second test catches headers in a member list for which there is no Self. While a body's
    // local sections are read classBody_ is 0, so a nested routine does not pass for a member
    // through it.
    if ((self > 0 || (classBody_ != 0 && classBody_ == InnermostType())) && !IsBodyStart(*this)) {
        AddForward(s);
        RestoreLevels(Levels, levelCount);
        return s;
    }
    if (InterfacePart != 0) {
        AddForward(s);
        RestoreLevels(Levels, levelCount);
        return s;
    }

    ReadToken();
    if (IsToken("forward")) {
        AddForward(s);
        RestoreLevels(Levels, levelCount);
        // Steps past the word forward to its semicolon, which the calling loop matches.
        ReadToken();
        return s;
    }
    // The loop above stops at a calling convention, so a directive written after one arrives here.
    if (IsToken("overload") || IsToken("virtual") || IsToken("override")) {
        if (!IsToken("overload"))
            setVirtual();
        ReadToken();
        if (IsToken(";"))
            ReadToken();
    }

    if (IsToken("external")) {
        // external 'library' [name 'routine']: two entries after the parameters name the library and the
        // routine; the machine binds them at link time.
        const int32_t before = SymbolTable->Card;
        ReadToken();
        // Reading the library name may or may not have made an entry; exactly one is wanted here,
        // followed by one for the routine. Without a name clause the second entry carries the
        // routine's own name.
        const int32_t library = SymbolTable->Card > before ? Token.Id : NewTempVar();
        SetName(library, Token.Text);
        Declaring = 1;
        ReadToken();
        if (IsToken("name")) {
            const int32_t routine = Token.Id > 0 && NewIdCreated != 0 ? Token.Id : NewTempVar();
            ReadToken();
            SetName(routine, Token.Text);
            ReadToken();
        } else {
            SetName(NewTempVar(), GetName(s));
        }
        Declaring = 0;
        RestoreLevels(Levels, levelCount);
        SetNext(s, 0);
        return s;
    }

    if (completing) {
        // The repeated header leaves nothing behind.
        SymbolTable->CutBack(savedCard);
        // Takes back the type instructions of the repeated header as well; those generated for the
        // first header remain.
        Code->Card = savedCodeEnd;
    }
    Gen(OP_SKIP, 0, 0, 0);
    const int32_t l = NewLabel();
    // Normal flow jumps to label l, set behind the final OP_RET. The routine's address is the
    // instruction after this jump: with the jump at 50, s holds 51.
    Gen(OP_GO, l, 0, 0);
    SetVariant(s, Variant(Code->Card + 1));
    if (initialisedRecord_ != 0 && InnermostType() == initialisedRecord_) {
        TKrellMemberRec* method = member;
        if (method == nullptr)
            if (TKrellClassRec* owner = CurrentClassRec())
                method = owner->FindMemberById(s);
        if (method != nullptr && method->Kind == mkMethod)
            method->Address = Code->Card + 1;
    }
    // A routine without Self opens its type instead. The returned count belongs to EndWith after
    // the body, which has to undo exactly what was opened here.
    const int32_t withCount = BeginWithClasses(self > 0 ? self : InnermostType());

    const int32_t outerClassBody = classBody_;
    // Cleared while the local sections are read, because a routine nested in a method must not be
    // filed as another member header. The outer value comes back before the body is compiled.
    classBody_ = 0;
    while (!IsToken("begin")) {
        if (IsToken("function") || IsToken("procedure") || IsToken("operator")) {
            ParseRoutine(4, 0);
        } else if (IsToken("class")) {
            ParseClass(0, 1, -1);
        } else if (IsToken("var") || IsToken("const")) {
            const bool isConst = IsToken("const");
            Declaring = 1;
            ReadToken();
            ParseVarList(false, modifiers, isConst);
        } else if (IsToken("label")) {
            ParseLabelDecl();
        } else if (IsToken("record")) {
            ParseClass(0, 2, -1);
        } else if (IsToken("enum")) {
            ParseEnum(-1);
        } else if (IsToken("type")) {
            ParseTypeSection();
        } else {
            // The loop condition has already ruled out begin, so this match cannot succeed and
            // serves to report the error.
            Match("begin");
        }
        Match(";");
        ReadToken();
    }
    classBody_ = outerClassBody;

    // Code of nested routines lies between the entry address and this point, but each of them has
    // its own jump around it, so a call runs through to here.
    if (isFunction && kind != 2 && resultType < SymbolTable->Card)
        Gen(OP_CREATE_RESULT, resultType, 0, resultId);
    SymbolTable->SetHeaderPos(s, Token.Position + 4);
    ParseCompound();
    EndWith(withCount);
    // The release of the locals has to come before OP_RET, since nothing behind the return is
    // reached.
    GenDestroyLocals();
    StatementFlag = 1;
    Gen(OP_RET, 0, 0, 0);
    StatementFlag = 0;
    SetLabelHere(l);
    RestoreLevels(Levels, levelCount);
    FinishRoutine(s, isFunction);
    ReadToken();
    return s;
}

// ---- classes and records ----------------------------------------------------------------------------------------

int32_t TKrellPascalParser::ParseClass(int32_t modifiers, int32_t classKind, int32_t typeId)
{
    // Method bodies and other code generated by the members lie between this jump and label l, so
    // normal flow passes over the whole declaration.
    Gen(OP_SKIP, 0, 0, 0);
    const int32_t l = NewLabel();
    Gen(OP_GO, l, 0, 0);
    Declaring = 1;
    int32_t t = typeId;
    if (t == -1) {
        ReadToken();
        t = Identifier();
        SetKind(t, KindTYPE);
    } else {
        // The type already has its entry, so one read suffices; on both paths the current token is
        // now the ancestor's parenthesis or the first member.
        ReadToken();
    }
    if (CurrentSub() != 0)
        SymbolTable->SetLocal(t);

    int32_t ancestor = 0;
    if (IsToken("(")) {
        // The ancestor is kept by name; the link step reports one that does not exist.
        ReadToken();
        ancestor = Identifier();
        // A base type id is not recorded for the link step's check, as it needs no declaration.
        if (!IsBaseTypeId(ancestor))
            Scripter->IdRecList.AddObject(ancestor, new TKrellIDRec(ancestor, Code->Card, Scanner->Column));
        Match(")");
        ReadToken();
        SymbolTable->SetLevel(ancestor, -1);
    }
    Levels.PushClass(t, ancestor, 1, static_cast<uint8_t>(classKind), static_cast<uint8_t>(modifiers));
    // A member name read before the class was open belongs to it.
    if (Token.TokenClass == tcIdentifier && NewIdCreated != 0)
        SymbolTable->SetLevel(Token.Id, t);

    // Class declarations nest through the calls below, so the outer class is kept here and put
    // back after the member list.
    const int32_t outerClassBody = classBody_;
    classBody_ = t;
    // The same value that the word public sets, so members ahead of the first visibility word are
    // public.
    int32_t visibility = 2;
    // Ends the member loop when the text runs out before the closing end.
    auto atEnd = [this] { return Token.TokenClass == tcSeparator && Token.Id == idEndOfText; };
    while (!IsToken("end") && !atEnd()) {
        if (IsToken("public") || IsToken("private") || IsToken("protected")) {
            visibility = IsToken("public") ? 2 : IsToken("private") ? 4 : 16;
            // protected is no keyword: the entry read for it is no member.
            DropFreshEntry();
            Declaring = 1;
            ReadToken();
            // Skips the match at the foot of the loop, since no semicolon follows a visibility
            // word.
            continue;
        }
        // The next token decides whether the word marks a static member or opens a nested class.
        // ReadToken turns static into class, so both spellings come this way.
        if (IsToken("class")) {
            if (PeekIs("function") || PeekIs("operator") || PeekIs("procedure")) {
                ReadToken();
                ParseRoutine(1, visibility + mfStatic);
            } else if (PeekIs("property")) {
                ReadToken();
                ParseProperty(visibility + mfStatic);
            } else if (PeekIs("var") || PeekIs("const")) {
                ReadToken();
                const bool isConst = IsToken("const");
                Declaring = 1;
                ReadToken();
                ParseVarList(true, visibility + mfStatic, isConst);
            } else if (PeekIs("record")) {
                ReadToken();
                ParseClass(visibility + mfStatic, 2, -1);
            } else if (PeekIs("enum")) {
                ReadToken();
                ParseEnum(-1);
            } else {
                ParseClass(visibility, 1, -1);
            }
        } else if (IsToken("function") || IsToken("operator") || IsToken("procedure")) {
            ParseRoutine(1, visibility);
        } else if (IsToken("constructor")) {
            ParseRoutine(2, visibility);
        } else if (IsToken("destructor")) {
            ParseRoutine(3, visibility);
        } else if (IsToken("property")) {
            ParseProperty(visibility);
        } else if (IsToken("record")) {
            ParseClass(visibility, 2, -1);
        } else if (IsToken("enum")) {
            ParseEnum(-1);
        } else if (IsToken("var") || IsToken("const")) {
            const bool isConst = IsToken("const");
            Declaring = 1;
            ReadToken();
            ParseVarList(true, visibility, isConst);
        } else {
            // A member without a leading keyword starts with its own name, which is already the
            // current token; reading on first, as after var, would lose it.
            ParseVarList(true, visibility, false);
        }
        Match(";");
        // A name that opens the next member is declared in the class.
        Declaring = 1;
        ReadToken();
    }
    classBody_ = outerClassBody;
    // Declaring and the class level are both taken back before the token after end is read, so
    // that a name there is not declared in this class.
    Declaring = 0;
    Levels.Pop();
    SetLabelHere(l);
    ReadToken();
    return t;
}

// ---- properties ---------------------------------------------------------------------------------------------------

void TKrellPascalParser::ParseProperty(int32_t modifiers)
{
    Declaring = 1;
    ReadToken();
    const int32_t p = Identifier();
    SetKind(p, KindPROP);
    Declaring = 0;
    // ParseClass calls this while the class is still the innermost one, and the new member goes
    // into its record.
    TKrellClassRec* rec = CurrentClassRec();
    TKrellMemberRec* member = rec->AddProperty(p, static_cast<uint8_t>(modifiers));

    int32_t indexCount = 0;
    if (IsToken("[")) {
        Declaring = 1;
        ReadToken();
        while (!IsToken("]")) {
            std::vector<int32_t> group;
            for (;;) {
                int32_t index = 0;
                if (IsToken("var")) {
                    index = VarParamName();
                } else {
                    if (IsToken("const"))
                        ReadToken();
                    index = Identifier();
                }
                group.push_back(index);
                // Counts names, not groups: Items[i, j: Integer] gives 2, the number a reader
                // routine must accept.
                ++indexCount;
                if (!IsToken(","))
                    break;
                ReadToken();
            }
            if (IsToken(":")) {
                Declaring = 0;
                ReadToken();
                const int32_t type = ParseType();
                for (int32_t index : group)
                    SetTypeId(index, type);
                Declaring = 1;
            }
            if (!IsToken(";"))
                break;
            ReadToken();
        }
        Match("]");
        Declaring = 0;
        ReadToken();
    }
    if (IsToken(":")) {
        ReadToken();
        SetTypeId(p, ParseType());
    }

    // The accessors, each named once, found among the class's members.
    auto accessor = [&]() {
        // Discards the entry that reading the word read or write may have made, so that it does
        // not stay in the class as a member.
        DropFreshEntry();
        ReadToken();
        const int32_t nameIndex = GetNameIndex(Token.Id);
        const TKrellMemberRec* found = nameIndex != 0 ? rec->FindMember(nameIndex, 0, IgnoreCase != 0) : nullptr;
        // The search covers members declared so far. A name not found among them keeps the entry
        // that its own token has.
        const int32_t id = found != nullptr ? found->Id : Token.Id;
        ReadToken();
        return id;
    };
    bool hasReader = false;
    bool hasWriter = false;
    while (IsToken("read") || IsToken("write")) {
        if (IsToken("read")) {
            // A second read is an error: the current token is read itself, so matching a semicolon
            // fails and reports it.
            if (hasReader)
                Match(";");
            hasReader = true;
            const int32_t reader = accessor();
            // The count is compared for a routine only; for Items[i, j] it must be 2. A field as
            // reader has no parameters to compare.
            if (GetKind(reader) == KindSUB) {
                const int32_t count = GetCount(reader);
                if (count > indexCount)
                    throw TKrellScriptFailure("Not enough parameters");
                if (count < indexCount)
                    throw TKrellScriptFailure("Too many parameters");
            }
            member->ReadId = reader;
        } else {
            if (hasWriter)
                Match(";");
            hasWriter = true;
            member->WriteId = accessor();
        }
    }
    // With neither accessor present the current token cannot be read, so the match fails and names
    // the missing word.
    if (!hasReader && !hasWriter)
        Match("read");
    member->Extra = indexCount;
    // The peek keeps the semicolon current when no default follows. Otherwise the two reads end on
    // the semicolon behind default, and in both cases ParseClass finds the one it matches.
    if (IsToken(";") && PeekIs("default")) {
        member->Flags |= mfDefault;
        ReadToken();
        DropFreshEntry();
        ReadToken();
    }
}

} // namespace vx

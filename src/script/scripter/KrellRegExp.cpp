/*
 * Matches script text against a PCRE2 pattern and exposes the result to scripts as a native class.
 * Setting the pattern or changing a modifier drops the compiled code, and the next search builds
 * it again through Prepare. Search runs the matcher: on success it copies the group offsets into
 * groups_ and points lastSubject_ at the text, and the match getters read both. Code that changes
 * or destroys that text must therefore call ForgetMatch or redirect the pointer.
 * RegisterRegExpClass ties the methods to their script declarations.
 */
#include "script/scripter/KrellRegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "rtl/SysUtils.h"
#include "script/core/KrellArrays.h"
#include "script/core/KrellDefinitions.h"
#include "script/core/KrellEngineCore.h"
#include "script/core/KrellNativeCall.h"
#include "script/core/KrellRegistration.h"
#include "script/core/KrellRunTime.h"
#include "script/core/KrellScriptObjects.h"
#include "script/core/KrellScriptValues.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <span>

namespace vx {

namespace {

std::string TextOf(const Variant& value)
{
    std::string text;
    ToScriptString(value, text);
    return text;
}

// The same into text, whose buffer a string value is copied into.
void AssignTextOf(const Variant& value, std::string& text)
{
    const Variant& v = *DerefVariant(&value);
    if (v.VType == varString)
        text = *v.VString;
    else
        ToScriptString(v, text);
}

std::string PcreMessage(int code)
{
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    return n > 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n))
                 : "error " + std::to_string(code);
}

// The byte length of the UTF-8 character at offset (one byte for a byte that starts none).
size_t CharLengthAt(const std::string& s, size_t offset)
{
    // A lead byte of 0xE2 announces three bytes, so E2 82 AC gives 3. A stray continuation byte, a
    // sequence cut off by the end of the text and one with a wrong follower give 1, so a caller
    // that steps by this length still moves forward through malformed text. offset must lie inside
    // s.
    const auto lead = static_cast<unsigned char>(s[offset]);
    size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    if (offset + n > s.size())
        return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[offset + k]) & 0xC0) != 0x80)
            return 1;
    return n;
}

TKrellEngineCore& BoundScripter(const RegExp& r)
{
    if (r.Scripter == nullptr)
        throw TKrellScriptFailure("RegExp is not bound to a scripter");
    return *r.Scripter;
}

TKrellScriptObject* NewArray(TKrellEngineCore& core, std::span<const Variant> values, int32_t index, int32_t lastIndex,
                             const std::string& input)
{
    const int32_t bound = static_cast<int32_t>(values.size()) - 1;
    auto array = std::make_unique<TKrellArray>(std::span<const int32_t>(&bound, 1));
    for (size_t i = 0; i < values.size(); ++i)
        array->PutElement(static_cast<int32_t>(i), values[i]);
    array->Index = index;
    array->LastIndex = lastIndex;
    array->InputString = input;
    return NewArrayObject(core, std::move(array));
}

// ---- the routines bound to the declarations ----------------------------------------------------------------------

RegExp* CreateRegExp(const std::string& source, const std::string& modifiers)
{
    return new RegExp(source, modifiers);
}

void DestroyRegExp(TKrellNativeCall& call)
{
    delete call.Self;
}

RegExp& AccessedRegExp()
{
    // The property getters are free functions that receive just the index, so the object comes
    // from CurrentSelf. The cast turns both a missing object and one of another class into a
    // script error.
    auto* r = dynamic_cast<RegExp*>(CurrentSelf());
    if (r == nullptr)
        throw TKrellScriptFailure("Incompatible types");
    return *r;
}

std::string AccessorGetMatch(int32_t i)
{
    return AccessedRegExp().GetMatch(i);
}
int32_t AccessorGetMatchPos(int32_t i)
{
    return AccessedRegExp().GetMatchPos(i);
}
int32_t AccessorGetMatchLen(int32_t i)
{
    return AccessedRegExp().GetMatchLen(i);
}

// The script objects that wrap a RegExp own it; a constructor call binds it to the calling scripter.
void ReleaseRegExp(TObject* instance)
{
    delete instance;
}

void AttachRegExp(TObject* instance, TKrellEngineCore& scripter)
{
    // The cast is unchecked and relies on this hook being registered for RegExp alone. ZeroBased
    // is a copy, so a later change of the scripter's setting does not reach an object already
    // attached.
    auto& r = static_cast<RegExp&>(*instance);
    r.Scripter = &scripter;
    r.ZeroBased = scripter.Code.ZeroBasedStrings;
}

void RegExpText(const TObject* instance, std::string& text)
{
    text = static_cast<const RegExp&>(*instance).toString();
}

} // namespace

void RegExp::Publish(TPublisher& p)
{
    p.Property("Global", &RegExp::GetGlobal, &RegExp::SetGlobal);
    p.Property("IgnoreCase", &RegExp::GetIgnoreCase, &RegExp::SetIgnoreCase);
    p.Property("MultiLine", &RegExp::GetMultiLine, &RegExp::SetMultiLine);
    p.Property("LastIndex", &RegExp::LastIndex);
    p.Property("Source", &RegExp::GetSource, &RegExp::SetSource);
    p.Property("Input", &RegExp::GetInput, &RegExp::SetInput);
}

RegExp::RegExp(const std::string& source, const std::string& modifiers) : pattern_(source)
{
    for (char c : modifiers) {
        switch (c) {
        case 'g':
        case 'G':
            global_ = true;
            break;
        case 'i':
        case 'I':
            ignoreCase_ = true;
            break;
        case 'm':
        case 'M':
            multiLine_ = true;
            break;
        default:
            break;
        }
    }
}

RegExp::~RegExp()
{
    Invalidate();
}

void RegExp::Invalidate()
{
    // The PCRE2 free functions accept null, so this also serves an object not yet compiled and a
    // compile that failed halfway. The pointers are cleared because the destructor and the next
    // compile come through here again.
    pcre2_match_context_free(matchContext_);
    pcre2_match_data_free(matchData_);
    pcre2_code_free(code_);
    matchContext_ = nullptr;
    matchData_ = nullptr;
    code_ = nullptr;
    compiled_ = false;
    ForgetMatch();
}

void RegExp::SetGlobal(bool value)
{
    // g decides between greedy and lazy quantifiers at compile time, so a change needs a new
    // compile. Setting the value it already has keeps the compiled code and the last match.
    if (value != global_)
        Invalidate();
    global_ = value;
}

void RegExp::SetIgnoreCase(bool value)
{
    if (value != ignoreCase_)
        Invalidate();
    ignoreCase_ = value;
}

void RegExp::SetMultiLine(bool value)
{
    if (value != multiLine_)
        Invalidate();
    multiLine_ = value;
}

Variant RegExp::GetSource() const
{
    return Variant(UTF8Decode(pattern_));
}

void RegExp::SetSource(Variant value)
{
    Invalidate();
    pattern_ = TextOf(value);
}

Variant RegExp::GetInput() const
{
    return Variant(UTF8Decode(input_));
}

void RegExp::SetInput(Variant value)
{
    // The last match may refer to the input it replaces.
    if (lastSubject_ == &input_)
        ForgetMatch();
    input_ = TextOf(value);
}

void RegExp::compile()
{
    // Dropping the old code first leaves compiled_ false if the new pattern is refused, so a later
    // search tries to compile again instead of matching with the old pattern.
    Invalidate();
    // Without g the quantifiers take as little as they can.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    // PCRE2_UNGREEDY swaps the two quantifier forms: on the text aaa the pattern a+ matches a, and
    // a+? matches aaa. With g set they have their usual meaning.
    if (!global_)
        options |= PCRE2_UNGREEDY;
    if (ignoreCase_)
        options |= PCRE2_CASELESS;
    if (multiLine_)
        options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options, &error, &offset,
                          nullptr);
    if (code_ == nullptr)
        throw Exception("Invalid regular expression: " + PcreMessage(error) + " at offset " + std::to_string(offset));
    // The interpreter checks the whole text for invalid UTF-8 on every search; the compiled matcher does not, and
    // answers the same. Without it (a platform it does not support) the interpreter serves.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groupCount_);
    matchData_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    matchContext_ = pcre2_match_context_create(nullptr);
    if (matchData_ == nullptr || matchContext_ == nullptr) {
        Invalidate();
        throw EOutOfMemory();
    }
    compiled_ = true;
}

void RegExp::Prepare()
{
    if (!compiled_)
        compile();
}

void RegExp::ForgetMatch()
{
    groups_.clear();
    lastSubject_ = nullptr;
}

// Prepare must have run before, since code_, matchData_ and matchContext_ are used unchecked.
// PCRE2 counts the heap limit in kibibytes, so a MaxValueSize of 67108864 becomes 65536, and 1 is
// the least. The subject is remembered by address, not copied.
bool RegExp::Search(const std::string& subject, size_t start, uint32_t options)
{
    // A script's pattern and text may ask the interpreter for any amount of memory: no more than a value may take.
    if (Scripter != nullptr)
        pcre2_set_heap_limit(matchContext_,
                             static_cast<uint32_t>(std::clamp<int64_t>(Scripter->MaxValueSize / 1024, 1,
                                                                       std::numeric_limits<uint32_t>::max())));
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, options,
                         matchData_, matchContext_);
    // A pattern that needs more than the compiled matcher's stack goes through the interpreter.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                         options | PCRE2_NO_JIT, matchData_, matchContext_);
    // A miss leaves groups_ and lastSubject_ alone, so after the last round of execute or replace
    // the final match stays readable. The public searches call ForgetMatch at their start, so a
    // miss on the first round leaves no match.
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc < 0) {
        ForgetMatch();
        throw Exception("Regular expression match failed: " + PcreMessage(rc));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_);
    // Each group takes two entries, start and end. For (a)|(b) on the text a, PCRE2 returns 2, one
    // more than the highest group set, so entries 0 to 3 are kept and 4 and 5 become PCRE2_UNSET.
    groups_.assign(ovector, ovector + 2 * (size_t(groupCount_) + 1));
    // Groups past the last one set hold what an earlier search left.
    for (size_t k = 2 * static_cast<size_t>(rc); k < groups_.size(); ++k)
        groups_[k] = PCRE2_UNSET;
    lastSubject_ = &subject;
    return true;
}

bool RegExp::SearchNext(const std::string& subject)
{
    // Needs a successful Search before it, because groups_[1] is where the last match ended. With
    // g, a* on ba matches empty at offset 0, finds nothing longer there, steps over b, matches a
    // at 1 and then empty at 2, where the text ends. Without the step, an empty match would be
    // found again and again.
    size_t start = groups_[1];
    if (groups_[0] == groups_[1]) {
        if (Search(subject, start, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED))
            return true;
        if (start >= subject.size())
            return false;
        start += CharLengthAt(subject, start);
    }
    return Search(subject, start, 0);
}

bool RegExp::test(const Variant& inputString)
{
    // The old match goes first, since it may point at input_, which the next line overwrites.
    ForgetMatch();
    AssignTextOf(inputString, input_);
    Prepare();
    return Search(input_, 0, 0);
}

TKrellScriptObject* RegExp::execute(const Variant& inputString)
{
    TKrellEngineCore& core = BoundScripter(*this);
    ForgetMatch();
    AssignTextOf(inputString, input_);
    Prepare();
    std::vector<Variant> positions;
    for (bool found = Search(input_, 0, 0); found; found = SearchNext(input_))
        positions.emplace_back(static_cast<int32_t>(groups_[0] + 1));
    return NewArray(core, positions, 0, 0, {});
}

TKrellScriptObject* RegExp::exec(const Variant& inputString)
{
    TKrellEngineCore& core = BoundScripter(*this);
    ForgetMatch();
    AssignTextOf(inputString, input_);
    const auto length = static_cast<int64_t>(input_.size());
    // A cursor beyond the text ends a run of exec calls: the result is an empty array and the
    // cursor returns to 1, so the next call starts over.
    if (LastIndex > length) {
        LastIndex = 1;
        return NewArray(core, {}, 0, 1, input_);
    }
    Prepare();
    // A cursor set before the text starts at the text.
    const int64_t start = LastIndex < 1 ? 0 : LastIndex - 1;
    if (!Search(input_, static_cast<size_t>(start), 0))
        return NewArray(core, {}, 0, LastIndex, input_);
    const auto position = static_cast<int32_t>(groups_[0] + 1);
    const auto matchLength = static_cast<int32_t>(groups_[1] - groups_[0]);
    // A match at byte offset 4 with length 3 has position 5 and moves LastIndex to 8, so the next
    // exec starts at offset 7, right behind it. When zero-based, the array reports 4 and 7 while
    // the field still holds 8.
    if (matchLength > 0)
        LastIndex = position + matchLength;
    else
        LastIndex = ZeroBased ? position : position + 1;
    std::vector<Variant> texts;
    texts.reserve(groupCount_ + 1);
    for (uint32_t g = 0; g <= groupCount_; ++g)
        texts.emplace_back(GetMatch(static_cast<int32_t>(g)));
    const int32_t shift = ZeroBased ? 1 : 0;
    return NewArray(core, texts, position - shift, LastIndex - shift, input_);
}

std::string RegExp::toString() const
{
    std::string text = "/" + pattern_ + "/";
    if (global_)
        text += 'g';
    if (ignoreCase_)
        text += 'i';
    if (multiLine_)
        text += 'm';
    return text;
}

std::string RegExp::replace(const Variant& expression, const Variant& replaceStr)
{
    ForgetMatch();
    std::string subject = TextOf(expression);
    const std::string replacement = TextOf(replaceStr);
    Prepare();
    std::string out;
    try {
        // copied marks the end of the part of subject already dealt with. Replacing [0-9] by # in
        // a1b2 appends a and #, sets copied to 2, appends b and #, and leaves an empty tail: a#b#.
        size_t copied = 0;
        for (bool found = Search(subject, 0, 0); found; found = SearchNext(subject)) {
            // Each replacement may make the text longer than a script may hold.
            if (Scripter != nullptr)
                CheckValueSize(*Scripter,
                               static_cast<int64_t>(out.size() + (groups_[0] - copied) + replacement.size()));
            out.append(subject, copied, groups_[0] - copied);
            out += replacement;
            copied = groups_[1];
        }
        out.append(subject, copied, std::string::npos);
    } catch (...) {
        // lastSubject_ may point at the local subject here, which is destroyed as the exception
        // leaves.
        ForgetMatch();
        throw;
    }
    // The last match stays readable: it refers to the text worked on.
    const bool matched = lastSubject_ != nullptr;
    // The move keeps the bytes, so the offsets in groups_ stay right, but the text now lives in
    // another string, and the pointer has to follow before subject goes out of scope.
    replaced_ = std::move(subject);
    lastSubject_ = matched ? &replaced_ : nullptr;
    return out;
}

std::string RegExp::GetMatch(int32_t i) const
{
    const int32_t len = GetMatchLen(i);
    if (len <= 0)
        return {};
    return lastSubject_->substr(groups_[2 * static_cast<size_t>(i)], static_cast<size_t>(len));
}

int32_t RegExp::GetMatchPos(int32_t i) const
{
    // Byte offset 4 reports as 5, or as 4 when zero-based. A group without a position reports 0 or
    // -1, one below the first real position.
    const int32_t shift = ZeroBased ? 1 : 0;
    if (lastSubject_ == nullptr || i < 0 || static_cast<uint32_t>(i) > groupCount_ ||
        groups_[2 * static_cast<size_t>(i)] == PCRE2_UNSET)
        return -shift;
    return static_cast<int32_t>(groups_[2 * static_cast<size_t>(i)] + 1) - shift;
}

int32_t RegExp::GetMatchLen(int32_t i) const
{
    if (lastSubject_ == nullptr || i < 0 || static_cast<uint32_t>(i) > groupCount_ ||
        groups_[2 * static_cast<size_t>(i)] == PCRE2_UNSET)
        return 0;
    return static_cast<int32_t>(groups_[2 * static_cast<size_t>(i) + 1] - groups_[2 * static_cast<size_t>(i)]);
}

void RegisterRegExpClass()
{
    // The hooks are registered on every call, ahead of the early return, so they are in place even
    // when the definition list already holds the class.
    RegisterInstanceRelease(RegExp::StaticClass(), &ReleaseRegExp);
    RegisterInstanceHooks(RegExp::StaticClass(), &AttachRegExp, &RegExpText);
    // The definitions live as long as the definition list: a second start over the same list adds nothing.
    if (GlobalDefinitionList->FindClassDefByRef(RegExp::StaticClass()) != nullptr)
        return;
    const int32_t c = RegisterClassType(RegExp::StaticClass());
    TKrellNativeRoutine destroy;
    destroy.Thunk = &DestroyRegExp;
    destroy.Signature.IsMethod = true;
    RegisterMethod(c, "constructor Create(const Source: String = ''; const Modifiers: String = '');",
                   KrellNative<&CreateRegExp>());
    RegisterMethod(c, "destructor Destroy;", destroy);
    RegisterMethod(c, "procedure compile;", KrellNative<&RegExp::compile>());
    RegisterMethod(c, "function test(const InputString: Variant): Boolean;", KrellNative<&RegExp::test>());
    RegisterMethod(c, "function execute(const InputString: Variant): TKrellArray;", KrellNative<&RegExp::execute>());
    RegisterMethod(c, "function exec(const InputString: Variant): TKrellArray;", KrellNative<&RegExp::exec>());
    RegisterMethod(c, "function toString: String", KrellNative<&RegExp::toString>());
    RegisterMethod(c, "function replace(const Expression, ReplaceStr: Variant): String;",
                   KrellNative<&RegExp::replace>());
    // An indexed property reads through a getter definition, so the getter is registered first and
    // its definition passed on. The word default lets a script write r[1] for r.match[1].
    TKrellMethodDefinition* getMatch =
        RegisterFakeMethod(c, "function GetMatch(I: Integer): String;", KrellNative<&AccessorGetMatch>());
    RegisterProperty(c, getMatch, nullptr, "property match[I: Integer]: Variant read GetMatch; default;");
    TKrellMethodDefinition* getMatchPos =
        RegisterFakeMethod(c, "function GetMatchPos(I: Integer): Integer;", KrellNative<&AccessorGetMatchPos>());
    RegisterProperty(c, getMatchPos, nullptr, "property matchPos[I: Integer]: Variant read GetMatchPos;");
    TKrellMethodDefinition* getMatchLen =
        RegisterFakeMethod(c, "function GetMatchLen(I: Integer): Integer;", KrellNative<&AccessorGetMatchLen>());
    RegisterProperty(c, getMatchLen, nullptr, "property matchLen[I: Integer]: Variant read GetMatchLen;");
}

} // namespace vx

// The regular-expression object of scripts: a pattern with the modifiers g, i and m, searches on a text, a cursor
// for successive searches and the groups of the last match. Matching is PCRE2's, over the UTF-8 bytes of the
// script's strings: positions and lengths count bytes, as the script's string routines do, and text that is not
// UTF-8 is matched byte-safely.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/TypInfo.h"
#include "rtl/Variants.h"

#include <cstdint>
#include <string>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

namespace vx {

class TKrellEngineCore;
class TKrellScriptObject;

class RegExp : public TPersistent {
    VX_CLASS(RegExp, TPersistent)
public:
    static void Publish(TPublisher& p);

    // Modifiers: g, i and m by letter anywhere, either case; other characters are ignored.
    explicit RegExp(const std::string& source = {}, const std::string& modifiers = {});
    ~RegExp() override;
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    // Compiles the pattern now; an invalid one raises "Invalid regular expression: %s at offset %d". Searches
    // compile it themselves when the pattern or a modifier changed.
    void compile();
    // Whether the text matches, searched from its start; the groups are readable afterwards, LastIndex stays.
    bool test(const Variant& inputString);
    // An array object of the 1-based positions of every match.
    TKrellScriptObject* execute(const Variant& inputString);
    // The next match from LastIndex, as an array object of the whole match and its groups.
    TKrellScriptObject* exec(const Variant& inputString);
    std::string toString() const;
    // Every match replaced by the replacement text as it stands (no group references).
    std::string replace(const Variant& expression, const Variant& replaceStr);

    // Group i of the last match (0 the whole match): "", position 0 (-1 when zero-based) and length 0 for a group
    // that did not take part or does not exist.
    std::string GetMatch(int32_t i) const;
    int32_t GetMatchPos(int32_t i) const;
    int32_t GetMatchLen(int32_t i) const;

    bool GetGlobal() const { return global_; }
    void SetGlobal(bool value);
    bool GetIgnoreCase() const { return ignoreCase_; }
    void SetIgnoreCase(bool value);
    bool GetMultiLine() const { return multiLine_; }
    void SetMultiLine(bool value);
    Variant GetSource() const;
    void SetSource(Variant value);
    Variant GetInput() const;
    void SetInput(Variant value);

    // The 1-based position at which the next exec starts.
    int32_t LastIndex = 1;
    TKrellEngineCore* Scripter = nullptr;
    // Positions that exec and matchPos report count from 0.
    bool ZeroBased = false;

private:
    // Compiles when the pattern or a modifier changed since the last compile.
    void Prepare();
    // One search of subject from byte offset start, with PCRE2's extra options; false for no match. The groups of a
    // match are kept as the last match.
    bool Search(const std::string& subject, size_t start, uint32_t options);
    // The next match after the last one: a match that was empty is tried again at its place as a non-empty one,
    // then one character further on.
    bool SearchNext(const std::string& subject);
    void Invalidate();
    void ForgetMatch();

    std::string pattern_;
    std::string input_;
    bool global_ = false;
    bool ignoreCase_ = false;
    bool multiLine_ = false;
    pcre2_real_code_8* code_ = nullptr;
    pcre2_real_match_data_8* matchData_ = nullptr;
    // Bounds the interpreter's backtracking memory by the scripter's MaxValueSize.
    pcre2_real_match_context_8* matchContext_ = nullptr;
    uint32_t groupCount_ = 0;
    bool compiled_ = false;
    // The last match: offset pairs per group (PCRE2_UNSET for a group that did not take part), of lastSubject_.
    std::vector<size_t> groups_;
    const std::string* lastSubject_ = nullptr;
    // The text that replace worked on, which its last match refers to.
    std::string replaced_;
};

// Registers the class and its declarations in the global definition list, after the built-in definitions; once
// per definition list.
void RegisterRegExpClass();

} // namespace vx

// The Pascal scanner: Pascal tokens, script pages between <?qen ... ?> or <% ... %>, character codes,
// comments, word operators and the keyword table.
#pragma once

#include "script/compiler/KrellScanner.h"

#include <string>
#include <vector>

namespace vx {

// The Pascal scanner: Pascal tokens, script pages, character codes, comments and word operators.
class TKrellPascalScanner : public TKrellScanner {
public:
    using TKrellScanner::TKrellScanner;
    void ReadToken() override;
    // A run of #n character codes, optionally followed by a quoted string; appends to the token's text when
    // append is set.
    void ScanCharCodes(bool append = false);

private:
    void PageTag();
    void SkipToLineEnd();
    void SkipComment();
};

// The 71 Pascal keywords, upper case.
extern const std::vector<std::string> PascalKeywords;

} // namespace vx

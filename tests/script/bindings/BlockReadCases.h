// Scripts that hand engine blocks to a routine that reads through a pointer, for the tests of the units that hand
// them out: each case runs between a set-up and its clean-up while glVertex3fv is recorded.
#pragma once

#include "BindingTestSupport.h"
#include "MeshModelFixtures.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace vx {

struct TBlockReadCase {
    const char* Statements;
    const char* Printed;
    const char* Error;
};

// Runs "<head>  try\n    <statements>\n  finally\n    <cleanUp>\n  end;\nend." for each case: it prints what the
// case says, ends in its error, and no refused block is read.
inline void ExpectBlockReadCases(const std::string& head, const std::string& cleanUp,
                                 std::span<const TBlockReadCase> cases)
{
    for (const TBlockReadCase& c : cases) {
        SCOPED_TRACE(c.Statements);
        std::string error;
        const TVertexReads reads;
        const TPascalRun run =
            RunPascalProgram(head + "  try\n    " + c.Statements + "\n  finally\n    " + cleanUp + "\n  end;\nend.",
                             nullptr, [&](TKrellBaseScripter& s) { error = s.Error->Description; });
        EXPECT_EQ(run.Printed, c.Printed);
        EXPECT_EQ(error, c.Error);
        EXPECT_TRUE(reads.Values().empty());
    }
}

} // namespace vx

// Golden files beside the tests: where a test finds them, and when a comparison may rewrite one. A golden is
// rewritten only on purpose, with VX_UPDATE_GOLDENS set to exactly "1", and never in CI (CI set to any non-empty
// value), where a stale golden must fail. A test that rewrote its golden fails with "golden rewritten", so a run that
// updates goldens never passes as a run that checked them.
#pragma once

#include <filesystem>

namespace vx::test {

// The rule on the values of VX_UPDATE_GOLDENS and CI; nullptr stands for an unset variable.
bool RewritesGoldens(const char* updateGoldens, const char* ci);
// The rule on this process's environment.
bool RewritesGoldens();

// The folder of a source file as the compiler names it (__FILE__, std::source_location). The name is relative
// to the folder the compiler ran in when ccache shortened it (CCACHE_BASEDIR); it is resolved from there.
std::filesystem::path SourceFolder(const char* sourceFile);

} // namespace vx::test

/*
 * Decides from environment values whether goldens may be rewritten, and turns a compiler-given
 * source name into its folder.
 */
#include "support/Goldens.h"

#include <cstdlib>
#include <cstring>

namespace vx::test {

bool RewritesGoldens(const char* updateGoldens, const char* ci)
{
    const bool inCI = ci != nullptr && *ci != '\0';
    return !inCI && updateGoldens != nullptr && std::strcmp(updateGoldens, "1") == 0;
}

bool RewritesGoldens()
{
    return RewritesGoldens(std::getenv("VX_UPDATE_GOLDENS"), std::getenv("CI"));
}

std::filesystem::path SourceFolder(const char* sourceFile)
{
    const std::filesystem::path file(sourceFile);
    // VX_COMPILE_DIR matters only for relative names; normalising is purely textual, so the file
    // need not exist.
    const std::filesystem::path absolute = file.is_absolute() ? file : std::filesystem::path(VX_COMPILE_DIR) / file;
    return absolute.lexically_normal().parent_path();
}

} // namespace vx::test

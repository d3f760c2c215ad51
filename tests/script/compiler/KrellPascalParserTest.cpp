#include "script/compiler/KrellCompileFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace vx {
namespace {

TEST(KrellScratch, Print)
{
    const char* env = std::getenv("VX_SCRATCH");
    if (env == nullptr)
        GTEST_SKIP();
    test::KrellCompiler c;
    for (const char* n : {"a", "b", "c", "x", "y", "i", "j", "obj", "f", "g", "v", "p", "q"})
        c.Variables.push_back({n, 0});
    c.Variables.push_back({"bb", 5});
    std::string err = c.Compile(env);
    std::cout << c.Listing() << err << "\n";
}

} // namespace
} // namespace vx

// Shared entry point of every test executable: starts the libraries the executable links through their top
// start-up routine (named by the build), runs the tests, and finalises.
#include <gtest/gtest.h>

#include VX_STARTUP_HEADER

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    vx::VX_STARTUP_INITIALIZE();
    const int result = RUN_ALL_TESTS();
    vx::VX_STARTUP_FINALIZE();
    return result;
}

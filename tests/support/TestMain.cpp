// Shared entry point of every test executable: starts the libraries the executable links through their top
// start-up routine (named by the build), runs the tests, and finalises.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <cstdlib>

#include VX_STARTUP_HEADER

// What the leak checker of sanitizer builds ignores, none of it ours: Mesa's software driver does not free the
// buffer of its selection mode when a context that used GL_SELECT is destroyed, and the font configuration library
// keeps what it parsed from its configuration files unreachable to the end of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:libfontconfig.so\n";
}

// The sanitizer build's leak checker crashes now and then at exit while it walks the dynamic thread-local blocks of
// the libraries the GL tests load ("Tracer caught signal 11"); it leaves those blocks alone.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

int main(int argc, char** argv)
{
    // Mesa's software rasteriser draws on the calling thread unless told otherwise: the test pictures are small,
    // ctest already keeps every core busy, and a process that ends with a dozen rasteriser threads alive can crash
    // the leak checker's scan of the threads at exit.
    ::setenv("LP_NUM_THREADS", "0", 0);
    // Mesa's shader disk cache writes from a thread of its own, which ends while the process ends and can crash the
    // leak checker the same way; the tests compile few shaders and keep nothing between runs.
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
#ifdef VX_TESTS_ENVIRONMENT
    // The environment the build gives this executable's tests ("A=1|B=2"), as ctest would set it.
    {
        const std::string all = VX_TESTS_ENVIRONMENT;
        size_t start = 0;
        while (start < all.size()) {
            const size_t end = std::min(all.find('|', start), all.size());
            const std::string entry = all.substr(start, end - start);
            if (const size_t equals = entry.find('='); equals != std::string::npos)
                ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
            start = end + 1;
        }
    }
#endif
    // The libraries start before gtest reads its flags: InitGoogleTest already runs the value generators of
    // parameterised tests, and no test code may meet the engine before its start-up.
    vx::VX_STARTUP_INITIALIZE();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    vx::VX_STARTUP_FINALIZE();
    return result;
}

// The loader of libraries only some projects need: a routine resolved from a library opened on first use, and a
// missing library or routine reported once, in one line, with the table withheld until the test gives it back.
#include "rtl/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vx {
namespace {

// The list is expanded twice, once to declare the members of the table and once to resolve them,
// so a routine added here reaches both places.
#define VX_TEST_ZLIB_ROUTINES(X) X(zlibVersion) X(crc32)

struct TZlibRoutines {
    VX_TEST_ZLIB_ROUTINES(VX_DYNAMIC_ROUTINE_MEMBER)
};

TEST(DynamicLibrary, ResolvesOnFirstUseAndReportsWhatIsMissingOnce)
{
    TZlibRoutines table;
    const char* wanted = "crc32";
    int binds = 0;
    // The binder runs from inside Open. It captures wanted by reference, so the cases below can
    // change the routine it looks for without building another library object.
    TDynamicLibrary library("Compression", {"libz.so.1"}, [&](TDynamicLibrary& library) {
        ++binds;
        bool ok = true;
        VX_TEST_ZLIB_ROUTINES(VX_DYNAMIC_ROUTINE_RESOLVE)
        void (*extra)() = nullptr;
        return library.Resolve(extra, wanted) && ok;
    });
    EXPECT_FALSE(library.Opened()) << "nothing is opened before it is asked for";
    EXPECT_EQ(binds, 0);
    ASSERT_TRUE(library.Open());
    // A second Open on an opened library succeeds without running the binder again, which the
    // count of 1 confirms.
    ASSERT_TRUE(library.Open());
    EXPECT_EQ(binds, 1);
    EXPECT_TRUE(library.Opened());
    EXPECT_EQ(library.Error(), "");
    EXPECT_EQ(std::string(table.zlibVersion()), std::string(zlibVersion()));
    const unsigned char bytes[] = "123456789";
    // The length of 9 leaves out the terminating zero that the array also holds.
    EXPECT_EQ(table.crc32(0, bytes, 9), 0xCBF43926u) << "the check value of CRC-32";

    struct TCase {
        const char* what;
        std::vector<std::string> sonames;
        const char* routine;
        std::string error;
    };
    const TCase cases[] = {
        {"a missing library",
         {"libvx-no-such-library.so.7"},
         "crc32",
         "libvx-no-such-library.so.7: cannot open shared object file"},
        {"a second library missing",
         {"libz.so.1", "libvx-no-such-library.so.7"},
         "crc32",
         "libvx-no-such-library.so.7: cannot open shared object file"},
        {"a missing routine", {"libz.so.1"}, "vx_no_such_routine", "routine vx_no_such_routine not found"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // New sonames take effect even though the library was opened or has already failed, and
        // they make the next failure count as a new one to report.
        library.SetSonames(c.sonames);
        wanted = c.routine;
        // Both failing calls fall inside one capture, so the single newline counted below shows
        // that the second call stayed silent.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.Open());
        EXPECT_FALSE(library.Open());
        EXPECT_FALSE(library.Opened());
        const std::string said = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test; the rest of the loader's message is left open.
        EXPECT_EQ(said.rfind("Compression is not available: " + c.error, 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
        EXPECT_EQ(library.Error().rfind(c.error, 0), 0u) << library.Error();
        EXPECT_EQ(library.Sonames(), c.sonames);
    }

    // Given its library back, it binds again.
    library.SetSonames({"libz.so.1"});
    wanted = "crc32";
    // The count is read afresh because the missing-routine case has also run the binder: its
    // library opens and only the lookup fails.
    const int before = binds;
    EXPECT_TRUE(library.Open());
    EXPECT_EQ(binds, before + 1);
    EXPECT_EQ(library.Error(), "");
    EXPECT_EQ(table.crc32(0, bytes, 9), 0xCBF43926u);
}

} // namespace
} // namespace vx

// What every save of a whole file must do, checked over a table of save entry points: the file is replaced
// completely or not at all, keeps its permissions, and no temporary file is left behind. A test executable
// includes this header in one source, brings SafeSave and SafeSaveRaisingWriter into its namespace and
// instantiates both with its own entry points (SafeSaveRaisingWriter with WithRaisingWriter(entries)).
#pragma once

#include "rtl/SysUtils.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx::test {

struct TSaveEntry {
    std::string Name;
    // A save whose writer succeeds, and the bytes it writes whatever the file held before: Written, or what
    // MakeWritten gives when it is set (bytes that need the libraries are made inside the test body).
    std::function<void(const std::string& fileName)> Save;
    std::string Written;
    // A save whose writer raises partway through, and the class and message of the writer's exception; none when
    // the entry point runs no code of the caller's.
    std::function<void(const std::string& fileName)> SaveRaising = {};
    std::string RaisedClass = {};
    std::string RaisedMessage = {};
    std::function<std::string()> MakeWritten = {};

    std::string ExpectedBytes() const { return MakeWritten ? MakeWritten() : Written; }
};

inline void PrintTo(const TSaveEntry& entry, std::ostream* out)
{
    *out << entry.Name;
}

inline std::string SaveEntryName(const testing::TestParamInfo<TSaveEntry>& info)
{
    return info.param.Name;
}

inline std::vector<TSaveEntry> WithRaisingWriter(const std::vector<TSaveEntry>& entries)
{
    std::vector<TSaveEntry> result;
    for (const TSaveEntry& entry : entries)
        if (entry.SaveRaising)
            result.push_back(entry);
    return result;
}

// A folder of its own for each test.
class TSaveFolder {
public:
    explicit TSaveFolder(std::string tag)
    {
        std::replace(tag.begin(), tag.end(), '/', '-');
        folder_ = std::filesystem::temp_directory_path() / ("vx-save-" + std::to_string(::getpid()) + "-" + tag);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~TSaveFolder() { std::filesystem::remove_all(folder_); }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    const std::filesystem::path& Folder() const { return folder_; }

    void Store(const std::string& name, const std::string& content) const
    {
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }
    std::string Content(const std::string& name) const
    {
        std::ifstream in(folder_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in the folder, sorted, hidden ones included.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    mode_t Mode(const std::string& name) const
    {
        struct stat info {};
        stat((folder_ / name).c_str(), &info);
        return info.st_mode & 07777;
    }

private:
    std::filesystem::path folder_;
};

// Held by the file before each failing save; its lines are no INI section, so INI files read it as empty.
inline const std::string PreviousContent = std::string("previous\r\ncontent\0with a zero byte\r\n", 36);

class SafeSaveBase : public testing::TestWithParam<TSaveEntry> {
protected:
    TSaveFolder folder_{testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + std::string("-") +
                        testing::UnitTest::GetInstance()->current_test_info()->name()};
    const std::string target_ = folder_.PathOf("target.dat");

    void StorePrevious(mode_t mode) const
    {
        folder_.Store("target.dat", PreviousContent);
        std::filesystem::permissions(target_, static_cast<std::filesystem::perms>(mode));
    }
};

class SafeSave : public SafeSaveBase {};
class SafeSaveRaisingWriter : public SafeSaveBase {};

TEST_P(SafeSave, CreatesANewFileAsUsualAndReplacesAnOldOneKeepingItsPermissions)
{
    const mode_t savedMask = ::umask(027);
    GetParam().Save(target_);
    ::umask(savedMask);
    EXPECT_EQ(folder_.Content("target.dat"), GetParam().ExpectedBytes());
    EXPECT_EQ(folder_.Mode("target.dat"), 0640u);

    StorePrevious(0604);
    GetParam().Save(target_);
    EXPECT_EQ(folder_.Content("target.dat"), GetParam().ExpectedBytes());
    EXPECT_EQ(folder_.Mode("target.dat"), 0604u);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"target.dat"});
}

TEST_P(SafeSave, AWriteFailingOnTheNthByteLeavesThePreviousFile)
{
    constexpr rlim_t limit = 3;
    ASSERT_GT(GetParam().ExpectedBytes().size(), limit) << "the content must reach past the failing byte";
    StorePrevious(0644);
    std::string message = "no error";
    try {
        TFileSizeLimit fileSizeLimit(limit);
        GetParam().Save(target_);
    } catch (const EWriteError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Cannot write file \"" + target_ + "\". File too large");
    EXPECT_EQ(folder_.Content("target.dat"), PreviousContent);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"target.dat"});
}

TEST_P(SafeSave, SavingIntoAMissingFolderRaisesAClearError)
{
    const std::string fileName = folder_.PathOf("missing/target.dat");
    try {
        GetParam().Save(fileName);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + fileName + "\". No such file or directory");
    }
    EXPECT_TRUE(folder_.Names().empty());
}

TEST_P(SafeSaveRaisingWriter, LeavesThePreviousFileAndRaisesTheWritersError)
{
    StorePrevious(0600);
    try {
        GetParam().SaveRaising(target_);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.ClassName(), GetParam().RaisedClass.c_str());
        EXPECT_EQ(e.Message(), GetParam().RaisedMessage);
    }
    EXPECT_EQ(folder_.Content("target.dat"), PreviousContent);
    EXPECT_EQ(folder_.Mode("target.dat"), 0600u);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"target.dat"});
}

} // namespace vx::test

/*
 * Tests how file streams are opened and looked up when requests can be redirected: by two global
 * hooks, by the events of a TApplicationFileIO instance, or not at all, which leaves the disk. The
 * helpers serve fixed contents for fixed names, so the text read back tells which source answered.
 * The last test sends a data file class through the same path. The hooks are global state, so the
 * fixture clears them after each test.
 */
#include "engine/base/ApplicationFileIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TMyDataFile : public TDataFile {
    VX_CLASS(TMyDataFile, TDataFile)
public:
    using TDataFile::TDataFile;
    // Sizes the buffer to the whole stream first, so a second load replaces the earlier content,
    // even with a shorter one.
    void LoadFromStream(TStream* stream) override
    {
        content.resize(static_cast<size_t>(stream->Size()));
        stream->ReadBuffer(content.data(), stream->Size());
    }
    std::string content;
};

namespace {

// Answers the engine's file requests from memory and records them.
class TResourceServer : public TObject {
public:
    // Records the name before deciding, so declined requests show up in calls too. The caller owns
    // the returned stream; nullptr means the server has nothing for that name and mode.
    TStream* FileStream(const std::string& fileName, uint16_t mode)
    {
        calls.push_back(fileName);
        if (fileName == "inside.bin" && mode != fmCreate)
            return new TStringStream("served");
        return nullptr;
    }
    // Leaves calls alone, so the recorded list holds stream requests only.
    bool FileStreamExists(const std::string& fileName) { return fileName == "inside.bin"; }
    std::vector<std::string> calls;
};

TStream* HookStream(const std::string& fileName, uint16_t)
{
    return fileName == "hooked.bin" ? new TStringStream("hooked") : nullptr;
}

bool HookExists(const std::string& fileName)
{
    return fileName == "hooked.bin";
}

// Takes ownership of the stream and frees it on return; it must not be null.
std::string ReadAll(TStream* stream)
{
    std::unique_ptr<TStream> owned(stream);
    std::string s(static_cast<size_t>(owned->Size()), '\0');
    owned->ReadBuffer(s.data(), owned->Size());
    return s;
}

class ApplicationFileIO : public testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run in parallel out of each other's
        // directories.
        dir_ = std::filesystem::temp_directory_path() / ("afio-" + std::to_string(::getpid()) + "-" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        onDisk_ = (dir_ / "disk.bin").string();
        // The temporary stream dies at the end of this statement, which closes the file before a
        // test opens it.
        TFileStream(onDisk_, fmCreate).WriteBuffer("disk", 4);
    }
    void TearDown() override
    {
        vAFIOCreateFileStream = nullptr;
        vAFIOFileStreamExists = nullptr;
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::string onDisk_;
};

TEST_F(ApplicationFileIO, OpensFromDiskOrReportsTheMissingFile)
{
    EXPECT_EQ(ReadAll(CreateFileStream(onDisk_)), "disk");
    EXPECT_TRUE(FileStreamExists(onDisk_));
    try {
        CreateFileStream("x.bin", fmOpenRead);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "File not found: \"x.bin\"");
    }
    const std::string created = (dir_ / "new.bin").string();
    EXPECT_FALSE(FileStreamExists(created));
    // The new stream belongs to the caller; deleting it closes the file, which stays on disk for
    // the next check.
    delete CreateFileStream(created, fmCreate);
    EXPECT_TRUE(FileStreamExists(created));
    EXPECT_FALSE(ApplicationFileIODefined());
}

TEST_F(ApplicationFileIO, TheEventServesWhatItCanAndTheDiskTheRest)
{
    // Declared before the component, so the server outlives the events that point to it.
    TResourceServer server;
    TApplicationFileIO afio(nullptr);
    EXPECT_TRUE(ApplicationFileIODefined());
    EXPECT_NE(GetPropInfo(&afio, "OnFileStream"), nullptr);
    EXPECT_NE(GetPropInfo(&afio, "OnFileStreamExists"), nullptr);
    EXPECT_EQ(ReadAll(CreateFileStream(onDisk_)), "disk"); // no event yet
    afio.OnFileStream = MakeMethod<&TResourceServer::FileStream>(&server);
    afio.OnFileStreamExists = MakeMethod<&TResourceServer::FileStreamExists>(&server);
    EXPECT_EQ(ReadAll(CreateFileStream("inside.bin")), "served");
    EXPECT_EQ(ReadAll(CreateFileStream(onDisk_)), "disk");
    // The server declines this name and the disk has no such file, so both sources fail before the
    // error is raised.
    EXPECT_THROW(CreateFileStream("missing.bin"), Exception);
    // The first read of the disk file is absent because it ran before the event was assigned.
    EXPECT_THAT(server.calls, testing::ElementsAre("inside.bin", onDisk_, "missing.bin"));
    EXPECT_TRUE(FileStreamExists("inside.bin"));
    EXPECT_FALSE(FileStreamExists(onDisk_)); // the event's answer is final
}

TEST_F(ApplicationFileIO, TheHooksComeFirstAndANilStreamIsAMissingFile)
{
    TResourceServer server;
    TApplicationFileIO afio(nullptr);
    afio.OnFileStream = MakeMethod<&TResourceServer::FileStream>(&server);
    vAFIOCreateFileStream = HookStream;
    // The stream hook alone has no say in existence checks, though it would serve this very name.
    EXPECT_FALSE(FileStreamExists("hooked.bin"));
    EXPECT_EQ(ReadAll(CreateFileStream("hooked.bin")), "hooked");
    try {
        // The event could serve this name, but the hook's nullptr already settles the request; the
        // empty call list below confirms that the server was never asked.
        CreateFileStream("inside.bin");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "File not found: \"inside.bin\"");
    }
    EXPECT_TRUE(server.calls.empty());
    vAFIOFileStreamExists = HookExists;
    EXPECT_TRUE(FileStreamExists("hooked.bin"));
    EXPECT_FALSE(FileStreamExists(onDisk_));
}

TEST_F(ApplicationFileIO, OnlyBothHooksOrAnInstanceDefineRedirection)
{
    vAFIOCreateFileStream = HookStream;
    EXPECT_FALSE(ApplicationFileIODefined());
    vAFIOCreateFileStream = nullptr;
    vAFIOFileStreamExists = HookExists;
    EXPECT_FALSE(ApplicationFileIODefined());
    vAFIOCreateFileStream = HookStream;
    EXPECT_TRUE(ApplicationFileIODefined());
    // With both hooks cleared, only the instances below can account for a redirection.
    vAFIOCreateFileStream = nullptr;
    vAFIOFileStreamExists = nullptr;

    auto* first = new TApplicationFileIO(nullptr);
    auto* second = new TApplicationFileIO(nullptr);
    EXPECT_TRUE(ApplicationFileIODefined());
    delete first; // not the current one, yet it ends the redirection
    EXPECT_FALSE(ApplicationFileIODefined());
    delete second;
}

TEST_F(ApplicationFileIO, DataFilesLoadThroughTheRedirection)
{
    TResourceServer server;
    TApplicationFileIO afio(nullptr);
    afio.OnFileStream = MakeMethod<&TResourceServer::FileStream>(&server);
    TComponent owner(nullptr);
    // Declared after its owner, so it is destroyed first and has left the owner by the time that
    // goes.
    TMyDataFile file(&owner);
    file.LoadFromFile("inside.bin");
    EXPECT_EQ(file.content, "served");
    EXPECT_EQ(file.ResourceName(), "inside.bin");
    // The server declines the full path, so the disk supplies the content; the resource name keeps
    // only the last part of the path.
    file.LoadFromFile(onDisk_);
    EXPECT_EQ(file.content, "disk");
    EXPECT_EQ(file.ResourceName(), "disk.bin");
    EXPECT_EQ(file.GetOwner(), &owner);
    EXPECT_TRUE(file.Capabilities().Contains(dfcRead));
    EXPECT_FALSE(file.Capabilities().Contains(dfcWrite));

    // The copy is made through the base class yet has the class of the source; the loaded content
    // doesn't come along.
    std::unique_ptr<TDataFile> copy(file.CreateCopy(nullptr));
    EXPECT_EQ(copy->ClassType(), TMyDataFile::StaticClass());
    EXPECT_EQ(copy->GetOwner(), nullptr);
    EXPECT_EQ(static_cast<TMyDataFile*>(copy.get())->content, "");

    const std::string target = (dir_ / "out.bin").string();
    try {
        file.SaveToFile(target);
        FAIL() << "no error";
    } catch (const EAssertionFailed& e) {
        // Only the start of the message is compared, so text after it may vary.
        EXPECT_THAT(e.Message(), testing::StartsWith("Export for TMyDataFile to TFileStream not available."));
    }
    // The resource name follows the target even though the save failed.
    EXPECT_EQ(file.ResourceName(), "out.bin");
    // A backslash path is also cut to its last part, and the name changes although the load
    // throws.
    EXPECT_THROW(file.LoadFromFile("C:\\Models\\missing.bin"), Exception);
    EXPECT_EQ(file.ResourceName(), "missing.bin");
}

} // namespace
} // namespace vx

/*
 * Drives five ways of saving a file through shared test suites, then checks who gets to supply the
 * stream that a save writes to. Three small classes act as the things being saved, and each can be
 * told to throw after part of its output has gone out. A table pairs every saver with the exact
 * bytes it must produce and, where the saver can fail, with the error it must raise. The
 * redirection test works on two globals, the file name to serve and the global stream hook, so it
 * sets both before a save and clears the hook after it.
 */
#include "engine/base/ApplicationFileIO.h"
#include "engine/base/GLUtils.h"
#include "engine/base/PersistentClasses.h"
#include "support/SafeSaveCases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vx {

// An object that writes its number and text, or fails after the number.
class TSaveObject : public TPersistentObject {
    VX_CLASS(TSaveObject, TPersistentObject)
public:
    TVirtualWriterClass FileVirtualWriter() const override { return VirtualWriterClassOf<TTextWriter>(); }
    void WriteToFiler(TVirtualWriter* writer) override
    {
        // The number is written before the check, so a failing save has already produced output
        // when the exception leaves.
        writer->WriteInteger(7);
        if (failing)
            throw EInvalidOperation("the text cannot be stored");
        writer->WriteString("ok");
    }
    bool failing = false;
};

// A data file whose export fails halfway when asked to.
class TSaveDataFile : public TDataFile {
    VX_CLASS(TSaveDataFile, TDataFile)
public:
    using TDataFile::TDataFile;
    TDataFileCapabilities Capabilities() const override { return TDataFileCapabilities{dfcRead, dfcWrite}; }
    void LoadFromStream(TStream*) override {}
    void SaveToStream(TStream* stream) override
    {
        // Five bytes go out before the possible throw, leaving a half-written export; a good save
        // yields "model data".
        stream->WriteBuffer("model", 5);
        if (failing)
            throw EInvalidOperation("export stopped after the header");
        stream->WriteBuffer(" data", 5);
    }
    bool failing = false;
};

// A component whose Caption getter fails when asked to, after Count has been written.
class TSaveProbe : public TComponent {
    VX_CLASS(TSaveProbe, TComponent)
public:
    explicit TSaveProbe(TComponent* AOwner) : TComponent(AOwner) { SetName("Probe"); }
    static void Publish(TPublisher& p)
    {
        // The order matters: both expected outputs list Count before Caption, and a failing
        // Caption getter has to come after data was written.
        p.Property("Count", &TSaveProbe::count);
        p.Property("Caption", &TSaveProbe::GetCaption, &TSaveProbe::SetCaption);
    }
    std::string GetCaption() const
    {
        if (failing)
            throw EInvalidOperation("Caption is not available");
        return caption;
    }
    void SetCaption(const std::string& value) { caption = value; }

    int32_t count = 3;
    std::string caption = "hi";
    bool failing = false;
};

namespace {

using test::SafeSave;
using test::SafeSaveRaisingWriter;
using test::TSaveEntry;

void SaveProbe(const std::string& fileName, bool asText, bool failing)
{
    // The probe has no owner and lives on the stack, so it is destroyed when the function ends,
    // also when the save throws.
    TSaveProbe probe(nullptr);
    probe.failing = failing;
    SaveComponentToFile(&probe, fileName, asText);
}

template <class T> void SaveObject(const std::string& fileName, bool failing)
{
    T object;
    object.failing = failing;
    object.SaveToFile(fileName);
}

// The string saver has no failing variant, so its entry stops after the content. The binary text
// needs its explicit length of 43, since it ends in two zero bytes that a plain C string would
// lose. It is split after \x05 and \x07 because the C of "Count" and "Caption" would otherwise be
// read as another hex digit.
const std::vector<TSaveEntry> SaveEntries = {
    {"TPersistentObjectSaveToFile", [](const std::string& fileName) { SaveObject<TSaveObject>(fileName, false); },
     "Int 7\r\nStr ok.\r\n", [](const std::string& fileName) { SaveObject<TSaveObject>(fileName, true); },
     "EInvalidOperation", "the text cannot be stored"},
    {"TDataFileSaveToFile", [](const std::string& fileName) { SaveObject<TSaveDataFile>(fileName, false); },
     "model data", [](const std::string& fileName) { SaveObject<TSaveDataFile>(fileName, true); }, "EInvalidOperation",
     "export stopped after the header"},
    {"SaveAnsiStringToFile", [](const std::string& fileName) { SaveAnsiStringToFile(fileName, "some text"); },
     "some text"},
    {"SaveComponentToFileAsText", [](const std::string& fileName) { SaveProbe(fileName, true, false); },
     "object Probe: TSaveProbe\r\n  Count = 3\r\n  Caption = 'hi'\r\nend\r\n",
     [](const std::string& fileName) { SaveProbe(fileName, true, true); }, "EInvalidOperation",
     "Caption is not available"},
    {"SaveComponentToFileAsBinary", [](const std::string& fileName) { SaveProbe(fileName, false, false); },
     std::string("TPF0\x0ATSaveProbe\x05Probe\x05"
                 "Count\x02\x03\x07"
                 "Caption\x06\x02hi\x00\x00",
                 43),
     [](const std::string& fileName) { SaveProbe(fileName, false, true); }, "EInvalidOperation",
     "Caption is not available"},
};

INSTANTIATE_TEST_SUITE_P(EngineBase, SafeSave, testing::ValuesIn(SaveEntries), test::SaveEntryName);
INSTANTIATE_TEST_SUITE_P(EngineBase, SafeSaveRaisingWriter, testing::ValuesIn(test::WithRaisingWriter(SaveEntries)),
                         test::SaveEntryName);

// Shared by the hook and the event; empty means that ServeFile declines the request.
std::string servedFileName;

// Ignores the requested name and opens the served file in the caller's mode, which makes a
// redirected save visible under another name.
TStream* ServeFile(const std::string&, uint16_t mode)
{
    return servedFileName.empty() ? nullptr : new TFileStream(servedFileName, mode);
}

class TFileServer : public TObject {
public:
    TStream* FileStream(const std::string& fileName, uint16_t mode) { return ServeFile(fileName, mode); }
};

// Saves ask the redirections first, as opening a file does; the disk is used only when they leave it the file.
TEST(SaveFileStream, RedirectionsAreAskedBeforeTheDisk)
{
    struct TCase {
        const char* Name;
        bool GlobalHook;
        bool Serves;
        const char* OnDisk;
        const char* Served;
    };
    // The event is attached in every case, while the global hook is set just in the first.
    const TCase cases[] = {
        {"global hook serving", true, true, "", "saved"},
        {"event serving", false, true, "", "saved"},
        {"event leaving the file to the disk", false, false, "saved", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TSaveFolder folder("redirected");
        servedFileName = c.Serves ? folder.PathOf("served.dat") : "";
        // Declared before afio so that it is destroyed after it, because the event holds a pointer
        // to this object.
        TFileServer server;
        TApplicationFileIO afio(nullptr);
        afio.OnFileStream = MakeMethod<&TFileServer::FileStream>(&server);
        if (c.GlobalHook)
            vAFIOCreateFileStream = ServeFile;
        SaveAnsiStringToFile(folder.PathOf("target.dat"), "saved");
        // The hook is a global, so leaving it set would redirect saves made by later tests.
        vAFIOCreateFileStream = nullptr;
        EXPECT_EQ(folder.Content("target.dat"), c.OnDisk);
        EXPECT_EQ(folder.Content("served.dat"), c.Served);
    }

    // A global hook that returns no stream ends the save with an error, unlike an event that
    // declines, which leaves the file to the disk.
    test::TSaveFolder folder("refused");
    servedFileName.clear();
    vAFIOCreateFileStream = ServeFile;
    const std::string target = folder.PathOf("target.dat");
    try {
        SaveAnsiStringToFile(target, "saved");
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "File not found: \"" + target + "\"");
    }
    vAFIOCreateFileStream = nullptr;
    // The refused save must not leave even an empty target behind.
    EXPECT_TRUE(folder.Names().empty());
}

} // namespace
} // namespace vx

// The one way the engine opens and tests files. An application may redirect both, first through the global hooks,
// then through the events of the last TApplicationFileIO created, for instance to serve files stored inside a
// project. Also the base of the engine's data-file readers and writers.
#pragma once

#include "rtl/ClassesPersistent.h"
#include "rtl/ClassesStreams.h"
#include "rtl/TypInfo.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vx {

using TAFIOCreateFileStream = TStream* (*)(const std::string& fileName, uint16_t mode);
using TAFIOFileStreamExists = bool (*)(const std::string& fileName);

// Global redirections, nil at start; a set vAFIOCreateFileStream has the final word.
extern TAFIOCreateFileStream vAFIOCreateFileStream;
extern TAFIOFileStreamExists vAFIOFileStreamExists;

// The stream returned is owned by the caller of CreateFileStream.
VX_EVENT_TYPE(TAFIOFileStreamEvent, TStream*(const std::string& fileName, uint16_t mode))
VX_EVENT_TYPE(TAFIOFileStreamExistsEvent, bool(const std::string& fileName))

// While it exists, the last one created answers the engine's file requests through its events.
class TApplicationFileIO : public TComponent {
    VX_CLASS(TApplicationFileIO, TComponent)
public:
    explicit TApplicationFileIO(TComponent* AOwner);
    // Clears the redirection, also when another instance is the current one.
    ~TApplicationFileIO() override;
    static void Publish(TPublisher& p);

    TAFIOFileStreamEvent OnFileStream;
    TAFIOFileStreamExistsEvent OnFileStreamExists;
};

// True when both global hooks are set or a TApplicationFileIO exists.
bool ApplicationFileIODefined();
// A new stream the caller frees. Raises Exception "File not found: "<name>"" when nothing serves the file.
TStream* CreateFileStream(const std::string& fileName, uint16_t mode = fmOpenRead | fmShareDenyNone);
bool FileStreamExists(const std::string& fileName);
// The engine's save of a whole file. The redirections are asked for an fmCreate stream as CreateFileStream asks
// them (a global hook answering nil raises "File not found"); a stream they serve is the application's storage,
// and writer writes into it directly (a served TFileStream is then closed, raising if that fails). Otherwise
// writer saves the file on disk that CreateFileStream would find through SaveFileSafely.
void SaveFileStream(const std::string& fileName, const std::function<void(TStream& stream)>& writer);

enum TDataFileCapability { dfcRead, dfcWrite };
using TDataFileCapabilities = TSet<TDataFileCapability>;
VX_ENUM_TYPE(TDataFileCapability, "dfcRead", "dfcWrite")
VX_SET_TYPE(TDataFileCapabilities, TDataFileCapability)

// The base of the engine's data-file readers (models, sounds) and writers.
class TDataFile : public TPersistent {
    VX_CLASS(TDataFile, TPersistent)
public:
    explicit TDataFile(TPersistent* AOwner = nullptr) : owner_(AOwner) {}

    virtual TDataFileCapabilities Capabilities() const { return TDataFileCapabilities{dfcRead}; }
    // A new, empty object of the same class; descendants that need to copy data override it.
    virtual TDataFile* CreateCopy(TPersistent* AOwner) const;
    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);
    virtual void LoadFromStream(TStream* stream) = 0;
    // Fails an assertion unless a writer overrides it.
    virtual void SaveToStream(TStream* stream);

    TPersistent* GetOwner() const override { return owner_; }
    TPersistent* Owner() const { return owner_; }
    // The name part of the file last loaded or saved.
    const std::string& ResourceName() const { return resourceName_; }
    void SetResourceName(const std::string& value) { resourceName_ = value; }

private:
    TPersistent* owner_;
    std::string resourceName_;
};

} // namespace vx

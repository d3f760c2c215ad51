/*
 * Turns a file name into a stream, asking the application before the disk. Opening and saving
 * share one redirection step, which tries the global hook, then the current component's event;
 * what neither serves goes to a disk name from ResolveStoredFileName. Data files load and save
 * through the same routines, so a redirection reaches them too. The hooks and the current
 * component are looked up on each request, so a change takes effect at the next one.
 */
#include "engine/base/ApplicationFileIO.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <memory>

namespace vx {

TAFIOCreateFileStream vAFIOCreateFileStream = nullptr;
TAFIOFileStreamExists vAFIOFileStreamExists = nullptr;

namespace {

TApplicationFileIO* vAFIO = nullptr;

[[noreturn]] void RaiseFileNotFound(const std::string& fileName)
{
    throw Exception("File not found: \"" + fileName + "\"");
}

// The name part of a file name, Windows-style folders included.
std::string ResourceNameOf(std::string fileName)
{
    // Backslashes become slashes first, so "maps\wall.bmp" gives "wall.bmp" also where
    // ExtractFileName splits only at slashes.
    std::replace(fileName.begin(), fileName.end(), '\\', '/');
    return ExtractFileName(fileName);
}

} // namespace

TApplicationFileIO::TApplicationFileIO(TComponent* AOwner) : TComponent(AOwner)
{
    vAFIO = this;
}

TApplicationFileIO::~TApplicationFileIO()
{
    vAFIO = nullptr;
}

void TApplicationFileIO::Publish(TPublisher& p)
{
    p.Property("OnFileStream", &TApplicationFileIO::OnFileStream);
    p.Property("OnFileStreamExists", &TApplicationFileIO::OnFileStreamExists);
}

bool ApplicationFileIODefined()
{
    return (vAFIOCreateFileStream != nullptr && vAFIOFileStreamExists != nullptr) || vAFIO != nullptr;
}

namespace {

// The stream a redirection serves, nil when the file is left to the disk.
TStream* RedirectedFileStream(const std::string& fileName, uint16_t mode)
{
    if (vAFIOCreateFileStream != nullptr) {
        // The hook has the final word; a nil answer means the file is not there.
        TStream* stream = vAFIOCreateFileStream(fileName, mode);
        if (stream == nullptr)
            RaiseFileNotFound(fileName);
        return stream;
    }
    // A nil from the event, unlike one from the hook, is no error: the callers go on to the disk.
    if (vAFIO != nullptr && vAFIO->OnFileStream)
        return vAFIO->OnFileStream(fileName, mode);
    return nullptr;
}

} // namespace

TStream* CreateFileStream(const std::string& fileName, uint16_t mode)
{
    if (TStream* stream = RedirectedFileStream(fileName, mode))
        return stream;
    const std::string diskName = ResolveStoredFileName(fileName);
    // fmCreate needs no existing file. Other modes are tested first, so that a missing file raises
    // the error with the requested name, not the resolved one.
    if (mode == fmCreate || FileExists(diskName))
        return new TFileStream(diskName, mode);
    RaiseFileNotFound(fileName);
}

void SaveFileStream(const std::string& fileName, const std::function<void(TStream& stream)>& writer)
{
    // Owned here, so that a served stream is freed even when writer throws.
    std::unique_ptr<TStream> served(RedirectedFileStream(fileName, fmCreate));
    if (served == nullptr) {
        SaveFileSafely(ResolveStoredFileName(fileName), writer);
        return;
    }
    writer(*served);
    if (auto* file = dynamic_cast<TFileStream*>(served.get()))
        file->Close();
}

bool FileStreamExists(const std::string& fileName)
{
    if (vAFIOFileStreamExists != nullptr)
        return vAFIOFileStreamExists(fileName);
    // Once assigned, the event's answer is final, even when it is false; the disk is not asked as
    // well.
    if (vAFIO != nullptr && vAFIO->OnFileStreamExists)
        return vAFIO->OnFileStreamExists(fileName);
    return FileExists(ResolveStoredFileName(fileName));
}

TDataFile* TDataFile::CreateCopy(TPersistent* AOwner) const
{
    // ClassType() is the run-time class, so a descendant gets a copy of its own class. The
    // unique_ptr frees the object if the assertion raises.
    std::unique_ptr<TObject> obj(ClassType()->Create());
    auto* copy = dynamic_cast<TDataFile*>(obj.get());
    Assert(copy != nullptr, "CreateCopy: " + ClassName() + " cannot be created");
    copy->owner_ = AOwner;
    obj.release();
    return copy;
}

void TDataFile::LoadFromFile(const std::string& fileName)
{
    // Set before the file is opened, so the name changes even when loading then fails.
    resourceName_ = ResourceNameOf(fileName);
    std::unique_ptr<TStream> stream(CreateFileStream(fileName, fmOpenRead | fmShareDenyNone));
    LoadFromStream(stream.get());
}

void TDataFile::SaveToFile(const std::string& fileName)
{
    resourceName_ = ResourceNameOf(fileName);
    SaveFileStream(fileName, [this](TStream& stream) { SaveToStream(&stream); });
}

void TDataFile::SaveToStream(TStream* stream)
{
    Assert(false, "Export for " + ClassName() + " to " + stream->ClassName() + " not available.");
}

} // namespace vx

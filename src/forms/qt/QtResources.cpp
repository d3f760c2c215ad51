/*
 * Wraps Qt's resource system in plain C++ types: bundles are registered and unregistered by
 * address, and a null address is turned away before Qt sees it.
 */
#include "forms/qt/QtResources.h"

#include <QResource>
#include <QString>

namespace vx {

bool RegisterQtResourceBundle(const unsigned char* data)
{
    return data != nullptr && QResource::registerResource(data);
}

bool UnregisterQtResourceBundle(const unsigned char* data)
{
    return data != nullptr && QResource::unregisterResource(data);
}

bool FindQtResource(const std::string& path, std::string_view& data)
{
    const QResource resource(QString::fromStdString(path));
    if (!resource.isValid() || resource.data() == nullptr ||
        resource.compressionAlgorithm() != QResource::NoCompression)
        return false;
    // A view into the registered bundle's own bytes, good only while it stays registered.
    data = std::string_view(reinterpret_cast<const char*>(resource.data()), static_cast<size_t>(resource.size()));
    return true;
}

} // namespace vx

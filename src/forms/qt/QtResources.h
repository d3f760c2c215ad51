// Qt's resource system for the libraries that may not include Qt: a bundle that rcc compiled into a program is
// registered by that program's start-up, and the files in it are read by their paths (":/prefix/alias").
#pragma once

#include <string>
#include <string_view>

namespace vx {

// data: a bundle in rcc's binary form, alive until it is unregistered. False when Qt refuses it.
bool RegisterQtResourceBundle(const unsigned char* data);
bool UnregisterQtResourceBundle(const unsigned char* data);
// The bytes of the file at path in a registered bundle; False when there is none or it is stored compressed.
bool FindQtResource(const std::string& path, std::string_view& data);

} // namespace vx

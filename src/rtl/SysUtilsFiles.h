// File names and files: the Extract family, file tests, enumeration, program path and the stored-name resolver.
#pragma once

namespace vx {

} // namespace vx

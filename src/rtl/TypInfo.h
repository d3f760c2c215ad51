// Published type information: type kinds and data, property tables, and access to properties by name.
#pragma once

namespace vx {

} // namespace vx

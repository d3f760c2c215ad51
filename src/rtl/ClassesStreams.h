// Streams: TStream, TFileStream, TMemoryStream, TStringStream.
#pragma once

namespace vx {

} // namespace vx

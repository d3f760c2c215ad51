// One-shot zlib compression between streams, as the project file stores its world images.
#pragma once

#include "rtl/ClassesStreams.h"

namespace vx {

// All of inpStream from position 0, as one zlib stream at the best compression, written at outStream's position.
void CompressStream(TStream* inpStream, TStream* outStream);
// The zlib stream that starts at inpStream's position (bytes behind its end are left alone), written at
// outStream's position; nothing when the input has no bytes left. The output is rewound to 0 in any case.
// Corrupt or incomplete data raises EDecompressionError and writes nothing.
void DecompressStream(TStream* inpStream, TStream* outStream);

} // namespace vx

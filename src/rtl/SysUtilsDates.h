// Dates and times: TDateTime, encoding, decoding, formatting and parsing, DOS date-time.
#pragma once

namespace vx {

} // namespace vx

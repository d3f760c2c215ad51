// Component streams: TReader, TWriter, the binary TPF0 form and its text form.
#pragma once

namespace vx {

} // namespace vx

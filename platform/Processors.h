#pragma once

namespace platform {

// The processors this process may run on (at least 1).
unsigned AvailableProcessors();

}  // namespace platform

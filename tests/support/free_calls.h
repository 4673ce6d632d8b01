// The blocks that the code under test passes to free, for unit tests that an operation releases
// exactly the blocks it owns. They are seen through the linker's --wrap=free, which the
// free_calls library adds to the test that links it.
#pragma once

#include <vector>

namespace support {

// Records every block passed to free from now on, forgetting those recorded before.
void start_recording_frees();
// The blocks passed to free since then, in order; the first 64 are kept.
std::vector<const void *> recorded_frees();

} // namespace support

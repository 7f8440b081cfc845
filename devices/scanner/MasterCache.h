#pragma once

#include "fpsim/MasterFingerprint.h"

#include <cstdint>
#include <memory>

namespace vscanner {

// The master fingerprint of (seed, class). Growing a master takes about a tenth of a second,
// so the last few are kept: a test renders and places the same finger, vdev places a
// holder's finger again and again.
std::shared_ptr<const fpsim::MasterFingerprint> masterOf(std::uint64_t seed,
                                                         fpsim::FingerClass fingerClass);

} // namespace vscanner

#pragma once

// Root writes into read-only directories. Capabilities are per thread on Linux, so dropping
// the override on the calling thread gives it the permission checks of an ordinary user,
// for code that runs on this thread. Returns whether a directory that is not writable now
// refuses this thread (false: the test cannot show the refusal and should skip).
bool dropDirectoryOverride();

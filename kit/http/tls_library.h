// OpenSSL has two users in every process of ours: the crypto core, which links it directly, and
// Qt's TLS backend. Left to itself, the first initialisation registers an exit handler that frees
// the library's global state, including the per-thread state of threads that are still ending.
// Seen here: a pool thread leaving while that handler ran on the main thread freed the same block
// twice and aborted the process after main returned. So the process initialises OpenSSL itself,
// first thing in main, without that handler; the memory simply goes with the process.
#pragma once

namespace vesk::kit {

// Call first in main, before anything uses TLS or the crypto core; later calls change nothing.
// Answers false when OpenSSL refused (it then initialises itself later, as it would have).
bool initializeTlsLibrary();

}  // namespace vesk::kit

// The attachment store bridge: the ten C callbacks through which the runtime reaches the profile's
// attachment storage, and the install request that carries them. Each callback checks the runtime's
// plain C arguments, turns them into the storage's typed arguments (transfer target, stored blob),
// calls the same-named operation of the storage port and writes its answer back into C memory.
//
// Blob-answering callbacks (all but chunkSource and readStoredChunk) return 8 and write nothing
// when the result struct is null, its size is not exactly the struct's size or its version is not
// 1; otherwise they clear the whole result, write its header and return 0 with a status: the
// storage's status s (0..5) as s + 1, any other as 7; 5 for an argument refused by the bridge; 7
// when the storage's blob does not fit the result (a key over 512 bytes, a digest not exactly 64)
// or anything else fails. The reason is always left empty.
//
// Byte callbacks (chunkSource, readStoredChunk) set the written count to 0 first and return the
// code directly: 5 for refused arguments (a null context, data or count pointer, a wanted length
// of 0 or over 262173, a capacity below it), the storage's status code above 1 as it is, 7 when
// the storage answers other than exactly the wanted bytes, else the bytes, their count and 1 (or 2).
//
// Text arguments must be non-null, non-empty, within their bound (transfer id 128, key 512,
// digest 64, paths 32768 bytes), free of NUL and valid UTF-8. Generations must not be 0; chunk
// bytes are 1..262173 (encrypted) or 1..262144 (authenticated) bytes and are copied before the
// storage sees them. No exception leaves a callback; the callbacks keep no state.
#pragma once

#include <vesk/runtime.h>

namespace vesk::runtime {
class AttachmentLocalStoragePort;
}  // namespace vesk::runtime

namespace vesk::kit {

// The install request (version 3) with the ten callbacks and `storage` as their context. The
// storage must outlive every handle the request is installed on.
VeskRuntimeInstallAttachmentStorageRequestV3 fillAttachmentStorageCallbacks(
    runtime::AttachmentLocalStoragePort* storage) noexcept;

}  // namespace vesk::kit

// The host's attachment storage table as a test writes it: ten C callbacks that serve the files
// from a MemoryAttachmentStorage and answer in the C protocol (result-writing callbacks return 0
// and describe the outcome in the 744-byte result; readers return the status code and the count
// of bytes they copied). `request()` is the install request over this object; it must outlive
// every handle it is installed on.
#pragma once

#include <vesk/runtime.h>

#include "runtime/support/memory_attachment_storage.h"

namespace vesk::runtime::testing {

class CAttachmentStorageTable {
public:
    // The install request (size 168, version 3) with every callback set.
    VeskRuntimeInstallAttachmentStorageRequestV3 request();

    MemoryAttachmentStorage storage;
    int callbacks = 0;  // callbacks entered, all kinds together
};

}  // namespace vesk::runtime::testing

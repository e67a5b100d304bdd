/*
 * Sets Qt's image allocation limit behind std::call_once, so racing first callers wait until it
 * holds.
 */
#include "app/photos/image_reader_limit.h"

#include "app/photos/photo_limits.h"

#include <QImageReader>

#include <mutex>

namespace vesk::app {

void ensureImageReaderLimit() {
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(kImageReaderAllocationLimitMiB); });
}

}  // namespace vesk::app

// The one place that sets Qt's image reader allocation limit (process-wide): high enough for a
// whole picture at the accepted pixel bound in formats that cannot decode scaled, so that the
// pixel bound, not Qt's default of 256 MiB, decides what is accepted. Formats that can decode
// scaled (JPEG) are asked for their bounded size and never allocate the full picture.
#pragma once

namespace vesk::app {

// Sets the limit once per process; thread-safe, cheap after the first call. Every reader of the
// photo pipeline calls it before reading.
void ensureImageReaderLimit();

}  // namespace vesk::app

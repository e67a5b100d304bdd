// Overwriting secret bytes in the client's own buffers (passwords in request bodies, the sign-in
// record's bytes) with zeros before they are released, through the crypto core's one wipe. The
// buffer keeps its size; a shared QByteArray is detached first, so only this copy is wiped.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::kit {

void wipeBytes(QByteArray& bytes);
void wipeBytes(std::vector<std::uint8_t>& bytes);
// Raw memory, such as a secret field of a C result struct.
void wipeBytes(void* data, std::size_t size);

}  // namespace vesk::kit

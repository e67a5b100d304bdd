#include "crypto_engine/crypto_core_handle.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

// The table's answers.
constexpr int kAnswerOk = crypto::kStateStoreOk;
constexpr int kAnswerNotFound = crypto::kStateStoreNotFound;
constexpr int kAnswerFailed = crypto::kStateStoreFailed;

// The table's user data; owned by the core once the table is installed, released through slot 1.
struct StorageCell {
    CryptoStoragePort* storage;
};

CryptoStoragePort* storageOf(void* userData) {
    auto* cell = static_cast<StorageCell*>(userData);
    return cell != nullptr ? cell->storage : nullptr;
}

// The session key's bytes exactly, as the text the store port takes; a null or empty span gives
// the empty text, which the store refuses.
std::string_view sessionKeyText(crypto::CryptoByteSpan key) {
    if (key.data == nullptr || key.length == 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(key.data), key.length};
}

void releaseCell(void* userData) {
    delete static_cast<StorageCell*>(userData);
}

// Slots 2, 3, 6, 7 and 8: this runtime keeps nothing there.
int refuseLoad(void*, crypto::CryptoStateBuffer*) { return kAnswerFailed; }
int refuseKeyedLoad(void*, crypto::CryptoByteSpan, crypto::CryptoStateBuffer*) { return kAnswerFailed; }
int refuseKeyed(void*, crypto::CryptoByteSpan) { return kAnswerFailed; }
int refuseSave(void*, crypto::CryptoByteSpan, crypto::CryptoByteSpan) { return kAnswerFailed; }

// Slot 4. Hands out a C-allocated copy of the stored record, which the core gives back through
// slot 9. The store's copy is key material and is wiped before it is released.
int loadSession(void* userData, crypto::CryptoByteSpan key, crypto::CryptoStateBuffer* out) noexcept {
    CryptoStoragePort* storage = storageOf(userData);
    if (storage == nullptr || out == nullptr) {
        return kAnswerFailed;
    }
    *out = crypto::CryptoStateBuffer{nullptr, 0};
    std::vector<std::uint8_t> record;
    int answer = kAnswerFailed;
    try {
        const RecordLoadStatus found = storage->loadCryptoSession(sessionKeyText(key), record);
        if (found == RecordLoadStatus::found && !record.empty()) {
            auto* copy = static_cast<std::uint8_t*>(std::malloc(record.size()));
            if (copy != nullptr) {
                std::memcpy(copy, record.data(), record.size());
                *out = crypto::CryptoStateBuffer{copy, record.size()};
                answer = kAnswerOk;
            }
        } else if (found == RecordLoadStatus::none) {
            answer = kAnswerNotFound;
        }
    } catch (...) {
        answer = kAnswerFailed;  // no exception may reach the core
    }
    crypto::secureWipe(record.data(), record.size());
    return answer;
}

// Slot 5. The record goes to the store as it lies in the core's buffer; no copy is made here.
int saveSession(void* userData, crypto::CryptoByteSpan key, crypto::CryptoByteSpan value) noexcept {
    CryptoStoragePort* storage = storageOf(userData);
    if (storage == nullptr || key.data == nullptr || key.length == 0) {
        return kAnswerFailed;
    }
    const std::span<const std::uint8_t> record =
        value.data != nullptr ? std::span<const std::uint8_t>(value.data, value.length) : std::span<const std::uint8_t>();
    try {
        return storage->saveCryptoSession(sessionKeyText(key), record) == CryptoSessionSave::saved ? kAnswerOk
                                                                                                   : kAnswerFailed;
    } catch (...) {
        return kAnswerFailed;
    }
}

// Slot 9: gives back a buffer handed out by slot 4.
void freeSession(void*, crypto::CryptoStateBuffer* buffer) noexcept {
    if (buffer == nullptr) {
        return;
    }
    crypto::secureWipe(buffer->data, buffer->length);
    std::free(buffer->data);
    *buffer = crypto::CryptoStateBuffer{nullptr, 0};
}

}  // namespace

CryptoCoreHandle::CryptoCoreHandle() : context_(crypto::cryptoCoreCreate()) {}

CryptoCoreHandle::CryptoCoreHandle(CryptoCoreHandle&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), boundStorage_(std::exchange(other.boundStorage_, nullptr)) {}

CryptoCoreHandle& CryptoCoreHandle::operator=(CryptoCoreHandle&& other) noexcept {
    if (this != &other) {
        crypto::cryptoCoreDestroy(context_);
        context_ = std::exchange(other.context_, nullptr);
        boundStorage_ = std::exchange(other.boundStorage_, nullptr);
    }
    return *this;
}

CryptoCoreHandle::~CryptoCoreHandle() {
    crypto::cryptoCoreDestroy(context_);  // null after a move: nothing happens
    context_ = nullptr;
}

bool CryptoCoreHandle::bindCryptoSessionStorage(CryptoStoragePort& storage) {
    auto* cell = new (std::nothrow) StorageCell{&storage};
    if (cell == nullptr) {
        return false;
    }
    const crypto::CryptoStateStoreOps table{
        cell,                                  // 0 user data
        releaseCell,                           // 1
        refuseLoad,                            // 2
        refuseKeyedLoad,                       // 3
        loadSession,                           // 4
        saveSession,                           // 5
        refuseKeyedLoad,                       // 6
        refuseKeyed,                           // 7
        refuseSave,                            // 8
        freeSession,                           // 9
    };
    if (valid() && crypto::cryptoCoreSetStateStore(context_, &table)) {
        boundStorage_ = &storage;  // the core owns the cell from here on
        return true;
    }
    table.release(table.userData);
    return false;
}

}  // namespace vesk::runtime

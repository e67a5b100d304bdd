// The stored protected records: the sign-in record file "current", a runtime secret file, and the
// data protection key file, each with fuzzer-chosen bytes. The first byte picks one of:
// 0. "current" holding raw bytes, or the valid container with fuzzer-chosen byte flips and a cut;
// 1. a secret file built the same way, read back and then targeted by a compare-and-swap whose
//    value and mode the fuzzer chooses;
// 2. a protection key file with fuzzer-chosen bytes under its own configuration folder.
// Properties: no crash, sanitizer report or hang; a record or secret reads back exactly when its
// bytes are the valid container, and otherwise reads as failed and is never changed by a read;
// a compare-and-swap never stores over a file that does not open; a key file is used exactly when
// it holds 32 bytes, and is never replaced.
#include "windows/auth_record_store.h"
#include "windows/runtime_secret_store.h"

#include "posix/data_protection.h"

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace vesk::windows_platform;

namespace {

constexpr char kSecretName[] = "device-key";

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The folders, the stores and one valid container of each store, made once.
class Setting {
public:
    Setting() {
        const std::string root = std::filesystem::canonical(folder_.path()).string();
        config_ = root + "/config";
        otherConfig_ = root + "/other-config";
        FUZZ_SET_UP(::mkdir(config_.c_str(), 0700) == 0 && ::mkdir(otherConfig_.c_str(), 0700) == 0, "folders");
        FUZZ_SET_UP(::setenv("XDG_CONFIG_HOME", config_.c_str(), 1) == 0, "environment");
        auth_ = AuthRecordStore::open(root + "/auth-v1");
        secrets_ = RuntimeSecretStore::open(root + "/runtime-secrets-v1", "alice");
        FUZZ_SET_UP(auth_ && secrets_, "stores");
        record_ = bytesOf("a sign-in record");
        FUZZ_SET_UP(auth_->write(record_.data(), record_.size()), "record");
        validRecord_ = contentOf(auth_->recordPath());
        secret_ = bytesOf("a secret");
        FUZZ_SET_UP(secrets_->put(bytesOf(kSecretName), secret_.data(), secret_.size(), VESK_RUNTIME_SECRET_CREATE) ==
                        HostCallbackAnswer::success,
                    "secret");
        for (const auto& entry : std::filesystem::directory_iterator(secrets_->folder())) {
            secretPath_ = entry.path().string();
        }
        validSecret_ = contentOf(secretPath_);
    }

    const std::string& config() const { return config_; }
    const std::string& otherConfig() const { return otherConfig_; }
    const AuthRecordStore& auth() const { return *auth_; }
    const RuntimeSecretStore& secrets() const { return *secrets_; }
    const std::vector<std::uint8_t>& record() const { return record_; }
    const std::vector<std::uint8_t>& secret() const { return secret_; }
    const std::string& validRecord() const { return validRecord_; }
    const std::string& validSecret() const { return validSecret_; }
    const std::string& secretPath() const { return secretPath_; }

private:
    FuzzTempFolder folder_;
    std::string config_;
    std::string otherConfig_;
    std::unique_ptr<AuthRecordStore> auth_;
    std::unique_ptr<RuntimeSecretStore> secrets_;
    std::vector<std::uint8_t> record_;
    std::vector<std::uint8_t> secret_;
    std::string validRecord_;
    std::string validSecret_;
    std::string secretPath_;
};

Setting& setting() {
    static Setting instance;
    return instance;
}

// Raw bytes, or the valid container with up to 7 byte flips and an optional cut.
std::string storedBytes(FuzzInput& in, const std::string& valid) {
    if (in.u8() % 2 == 0) {
        return in.bytes();
    }
    std::string content = valid;
    const unsigned edits = in.u8() % 8;
    for (unsigned i = 0; i < edits && !content.empty(); ++i) {
        const std::size_t at = in.u16() % content.size();
        content[at] = static_cast<char>(content[at] ^ in.u8());
    }
    const std::size_t cut = in.u16();
    if (cut < content.size()) {
        content.resize(cut);
    }
    return content;
}

void recordCase(FuzzInput& in) {
    const Setting& s = setting();
    const std::string content = storedBytes(in, s.validRecord());
    writeFile(s.auth().recordPath(), content);
    std::vector<std::uint8_t> out;
    const AuthRecordReadResult read = s.auth().read(out);
    if (content == s.validRecord()) {
        FUZZ_CHECK(read == AuthRecordReadResult::present && out == s.record());
    } else {
        FUZZ_CHECK(read == AuthRecordReadResult::failed && out.empty());
    }
    FUZZ_CHECK(contentOf(s.auth().recordPath()) == content);
}

void secretCase(FuzzInput& in) {
    const Setting& s = setting();
    const std::string content = storedBytes(in, s.validSecret());
    const std::string swap = in.bytes();
    const std::uint32_t mode = in.u8() % 5;
    writeFile(s.secretPath(), content);
    const bool valid = content == s.validSecret();
    std::vector<std::uint8_t> out;
    const HostCallbackAnswer loaded = s.secrets().load(bytesOf(kSecretName), out);
    FUZZ_CHECK(valid ? loaded == HostCallbackAnswer::success && out == s.secret()
                     : loaded == HostCallbackAnswer::failure && out.empty());
    FUZZ_CHECK(contentOf(s.secretPath()) == content);

    const auto* data = reinterpret_cast<const std::uint8_t*>(swap.data());
    const HostCallbackAnswer put = s.secrets().put(bytesOf(kSecretName), data, swap.size(), mode);
    if (mode == VESK_RUNTIME_SECRET_COMPARE_AND_SWAP && !valid) {
        FUZZ_CHECK(put == HostCallbackAnswer::failure || put == HostCallbackAnswer::invalidArgument);
    }
    if (mode == VESK_RUNTIME_SECRET_CREATE) {
        FUZZ_CHECK(put == HostCallbackAnswer::conflict);
    }
    if (put != HostCallbackAnswer::success) {
        FUZZ_CHECK(contentOf(s.secretPath()) == content);
    }
}

void keyCase(FuzzInput& in) {
    const Setting& s = setting();
    const std::string key = in.bytes(64);
    const std::string keyFolder = s.otherConfig() + "/halvo";
    const std::string keyPath = keyFolder + "/protection-v1.key";
    ::mkdir(keyFolder.c_str(), 0700);
    writeFile(keyPath, key);
    ::chmod(keyPath.c_str(), 0600);
    FUZZ_CHECK(::setenv("XDG_CONFIG_HOME", s.otherConfig().c_str(), 1) == 0);
    const std::vector<std::uint8_t> label = bytesOf("label");
    const auto sealed = vesk::posix::protectWithUserKey(label, bytesOf("value"));
    FUZZ_CHECK(sealed.has_value() == (key.size() == 32));
    if (sealed) {
        FUZZ_CHECK(vesk::posix::unprotectWithUserKey(label, *sealed) == bytesOf("value"));
    }
    // A key of zeros (what a destruction cut short between zeroing and unlinking leaves) is no key:
    // it is replaced by a new one, which sealed the value.
    if (key == std::string(32, '\0')) {
        const std::string made = contentOf(keyPath);
        FUZZ_CHECK(made.size() == 32 && made != key);
    } else {
        FUZZ_CHECK(contentOf(keyPath) == key);
    }
    FUZZ_CHECK(::setenv("XDG_CONFIG_HOME", s.config().c_str(), 1) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    switch (in.u8() % 3) {
        case 0:
            recordCase(in);
            break;
        case 1:
            secretCase(in);
            break;
        default:
            keyCase(in);
            break;
    }
    return 0;
}

/*
 * Provides sample records for one user and a temporary folder in which the real sign-in store and
 * logout layout are opened. The constructor opens both once, and every method then works on those
 * same two objects. environment() hands out raw pointers to them, so the folder must outlive
 * whatever uses that environment.
 */
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

namespace vesk::kit::testing {

StoredProfile sampleProfile() {
    StoredProfile profile;
    profile.userID = QString::fromLatin1(kUserA);
    profile.userNumber = QStringLiteral("4200001");
    profile.email = QStringLiteral("alice@example.test");
    profile.displayName = QStringLiteral("Alice");
    profile.token = QStringLiteral("session-token-a");
    return profile;
}

SignInEntry sampleEntry() {
    SignInEntry entry;
    entry.userID = QString::fromLatin1(kUserA);
    entry.userNumber = QStringLiteral("4200001");
    entry.email = QStringLiteral("alice@example.test");
    entry.displayName = QStringLiteral("Alice");
    entry.attemptToken = QStringLiteral("attempt-token-a");
    return entry;
}

// home_ and folder_ are declared before the other two members, so both exist before anything is
// opened in them and are destroyed after it.
SignInStoreFolder::SignInStoreFolder()
    : store_(windows_platform::AuthRecordStore::open(folder_.path("auth-v1"))),
      layout_(windows_platform::LogoutLayout::open(folder_.path("runtime"))) {
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(store_) << "sign-in store";
    EXPECT_TRUE(layout_) << "logout layout";
}

AuthenticationEnvironment SignInStoreFolder::environment(ApiEndpoints* endpoints, NetworkClient* client) const {
    return AuthenticationEnvironment{layout_.get(), store_.get(), folder_.path("secrets"), endpoints, client};
}

std::optional<QByteArray> SignInStoreFolder::stored() const {
    std::vector<std::uint8_t> bytes;
    if (store_->read(bytes) != windows_platform::AuthRecordReadResult::present) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void SignInStoreFolder::storeBytes(const QByteArray& bytes) const {
    ASSERT_TRUE(store_->write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size())));
}

// Works once per folder: a second call fails the assertion because the directory already exists.
void SignInStoreFolder::blockWrites() const {
    ASSERT_EQ(::mkdir((store_->recordPath() + ".new").c_str(), 0700), 0);
}

}  // namespace vesk::kit::testing

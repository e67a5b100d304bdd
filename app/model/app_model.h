// AppModel: the application model of the interface. This header holds the three numbering spaces
// the session worker publishes in its snapshot and the interface compares: the page (`Root`), what
// the page says (`Message`) and the state of the network session (`Connection`). Numbers are
// written out; code compares names.
#pragma once

#include "kit/numbers.h"

#include <QObject>

#include <cstdint>
#include <type_traits>

namespace vesk::app {

class AppModel : public QObject {
    Q_OBJECT

public:
    // Which page the interface shows.
    enum class Root : std::uint32_t {
        Restoring = 0,
        RestoreFailed = 1,
        SignedOut = 2,
        RecoveryKey = 3,
        RegistrationKey = 4,
        Home = 5,
    };
    Q_ENUM(Root)

    // What the page says; None for nothing.
    enum class Message : std::uint32_t {
        None = 0,
        RestoreFailed = 1,
        LocalDataFailed = 2,
        NetworkNeeded = 3,
        InvalidInput = 4,
        InvalidCredentials = 5,
        Suspended = 6,
        EmailExists = 7,
        RateLimited = 8,
        ServerUnavailable = 9,
        SecureStorage = 10,
        Generic = 11,
        KeyMalformed = 12,
        WrongKey = 13,
        EntryUnavailable = 14,
        RestartRequired = 15,
        RetryLater = 16,
        PasswordRequired = 17,
        KeyNotEnrolled = 18,
        AlreadyRunning = 19,
        LogoutNeedsBinding = 20,
        ResetFailed = 21,
        AccountDeleteWrongPassword = 22,
        AccountDeleteFailed = 23,
        AccountDeleted = 24,
    };
    Q_ENUM(Message)

    // The state of the network session as the interface shows it.
    enum class Connection : std::uint32_t {
        Offline = 0,
        Enrolling = 1,
        Waiting = 2,
        Bound = 3,
        SignInAgain = 4,
        Failed = 5,
        Connecting = 6,
        Syncing = 7,
        Connected = 8,
        UpdateRequired = 9,
    };
    Q_ENUM(Connection)
};

// The number of a value of these spaces as the snapshot carries it (an int).
template <typename Enum>
    requires std::is_enum_v<Enum>
constexpr int numberIn(Enum value) noexcept {
    return static_cast<int>(kit::numberOf(value));
}

static_assert(numberIn(AppModel::Root::Restoring) == 0);
static_assert(numberIn(AppModel::Root::RestoreFailed) == 1);
static_assert(numberIn(AppModel::Root::SignedOut) == 2);
static_assert(numberIn(AppModel::Root::RecoveryKey) == 3);
static_assert(numberIn(AppModel::Root::RegistrationKey) == 4);
static_assert(numberIn(AppModel::Root::Home) == 5);

static_assert(numberIn(AppModel::Message::None) == 0);
static_assert(numberIn(AppModel::Message::RestoreFailed) == 1);
static_assert(numberIn(AppModel::Message::LocalDataFailed) == 2);
static_assert(numberIn(AppModel::Message::NetworkNeeded) == 3);
static_assert(numberIn(AppModel::Message::InvalidInput) == 4);
static_assert(numberIn(AppModel::Message::InvalidCredentials) == 5);
static_assert(numberIn(AppModel::Message::Suspended) == 6);
static_assert(numberIn(AppModel::Message::EmailExists) == 7);
static_assert(numberIn(AppModel::Message::RateLimited) == 8);
static_assert(numberIn(AppModel::Message::ServerUnavailable) == 9);
static_assert(numberIn(AppModel::Message::SecureStorage) == 10);
static_assert(numberIn(AppModel::Message::Generic) == 11);
static_assert(numberIn(AppModel::Message::KeyMalformed) == 12);
static_assert(numberIn(AppModel::Message::WrongKey) == 13);
static_assert(numberIn(AppModel::Message::EntryUnavailable) == 14);
static_assert(numberIn(AppModel::Message::RestartRequired) == 15);
static_assert(numberIn(AppModel::Message::RetryLater) == 16);
static_assert(numberIn(AppModel::Message::PasswordRequired) == 17);
static_assert(numberIn(AppModel::Message::KeyNotEnrolled) == 18);
static_assert(numberIn(AppModel::Message::AlreadyRunning) == 19);
static_assert(numberIn(AppModel::Message::LogoutNeedsBinding) == 20);
static_assert(numberIn(AppModel::Message::ResetFailed) == 21);
static_assert(numberIn(AppModel::Message::AccountDeleteWrongPassword) == 22);
static_assert(numberIn(AppModel::Message::AccountDeleteFailed) == 23);
static_assert(numberIn(AppModel::Message::AccountDeleted) == 24);

static_assert(numberIn(AppModel::Connection::Offline) == 0);
static_assert(numberIn(AppModel::Connection::Enrolling) == 1);
static_assert(numberIn(AppModel::Connection::Waiting) == 2);
static_assert(numberIn(AppModel::Connection::Bound) == 3);
static_assert(numberIn(AppModel::Connection::SignInAgain) == 4);
static_assert(numberIn(AppModel::Connection::Failed) == 5);
static_assert(numberIn(AppModel::Connection::Connecting) == 6);
static_assert(numberIn(AppModel::Connection::Syncing) == 7);
static_assert(numberIn(AppModel::Connection::Connected) == 8);
static_assert(numberIn(AppModel::Connection::UpdateRequired) == 9);

}  // namespace vesk::app

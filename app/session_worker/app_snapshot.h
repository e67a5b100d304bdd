// AppSnapshot: the application state that decides which page the interface shows. The session
// worker publishes one by value with every change (equal snapshots included); the application
// model copies every field into its properties.
//
// The default snapshot is root Restoring, not busy, message None, every text empty, no avatar
// reference, connection Offline, no reset offered. A flow builds a snapshot either fresh (the
// default with the named fields set) or as a copy of the last published one.
#pragma once

#include "app/model/app_model.h"
#include "kit/auth/authenticated_profile.h"

#include <QMetaType>
#include <QString>

namespace vesk::app {

struct AppSnapshot {
    int root = numberIn(AppModel::Root::Restoring);    // an AppModel::Root number
    bool busy = false;                                 // an account flow runs; inputs are disabled
    int message = numberIn(AppModel::Message::None);   // an AppModel::Message number
    kit::AuthenticatedProfile profile;                 // the person the page is about
    QString registrationKey;                           // only while root is RegistrationKey
    int connection = numberIn(AppModel::Connection::Offline);  // an AppModel::Connection number
    bool resetOffered = false;                         // erasing the installation is offered

    bool is(AppModel::Root page) const noexcept { return root == numberIn(page); }
    bool says(AppModel::Message text) const noexcept { return message == numberIn(text); }

    friend bool operator==(const AppSnapshot&, const AppSnapshot&) = default;
};

}  // namespace vesk::app

Q_DECLARE_METATYPE(vesk::app::AppSnapshot)

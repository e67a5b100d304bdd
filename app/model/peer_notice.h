// PeerNotice: one short notice about a people action (a toast for a success, a dialog for a
// failure). Trivially copyable; carried by value through queued signals.
#pragma once

#include "app/model/peer.h"

#include <QMetaType>

#include <type_traits>

namespace vesk::app {

struct PeerNotice {
    bool error = false;                // a failure
    PeerText code = PeerText::None;    // what happened
    PeerText detail = PeerText::None;  // the action the notice is about; None when none

    friend bool operator==(const PeerNotice&, const PeerNotice&) = default;
};
static_assert(std::is_trivially_copyable_v<PeerNotice>);

}  // namespace vesk::app

Q_DECLARE_METATYPE(vesk::app::PeerNotice)

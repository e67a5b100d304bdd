// The message shown for a failed contact call, by its outcome. The outcomes that mean the sign-in
// is no longer valid (1, 2) lead to the session check before any text would be shown; they read
// as the general "Couldn't update contacts." like every outcome without a text of its own.
#pragma once

#include "app/model/peer.h"
#include "kit/catalog/contact_client.h"

namespace vesk::app {

PeerText contactOutcomeText(kit::ContactOutcome outcome);

}  // namespace vesk::app

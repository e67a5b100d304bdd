// The rules of an account attachment route (record in ports/account_attachment_route.h): its
// validity and equality (AccountAttachmentRoute::isValid and ==) and its match with the outbox
// record made from it.
#pragma once

#include "ports/account_attachment_route.h"
#include "ports/account_outbound_intent.h"
#include "ports/account_outbound_record.h"

namespace vesk::runtime {

// Whether `record` was made from the route whose intent is `routeIntent`: its intent equals the
// route's once the record's descriptor (exported later) is left out and its relation revision
// (looked up when queued) is taken from the route.
bool outboundRecordMatchesRoute(const AccountOutboundRecord& record, const AccountOutboundIntent& routeIntent);

}  // namespace vesk::runtime

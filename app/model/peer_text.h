// The English texts of the people lists' messages and of people notices, translated at run time in
// the context "Strings" (the interface's own texts share it, so one translation file serves both).
//
// Contract: `peerText` gives the text of one PeerText value, empty for None and for any number
// outside the enumeration; `peerNoticeText` joins a notice's action (detail) and outcome (code)
// with one of two fixed, untranslated patterns. Pure functions of the installed translator; GUI
// thread (the translator set is process-wide and not changed while they run).
#pragma once

#include "app/model/peer.h"
#include "app/model/peer_notice.h"

#include <QString>

namespace vesk::app {

QString peerText(PeerText value);
QString peerNoticeText(const PeerNotice& notice);

}  // namespace vesk::app

// netLog: the one diagnostic channel of the client's network side.
//
// Contract: one info message in the Qt logging category "vesk.net" (created once, thread-safe,
// with every level enabled until logging rules say otherwise), with no source file, line or
// function attached and no quoting or prefix. When info is disabled for the category the call
// returns after one check and no message handler is called.
//
// Callers format complete key=value lines and never put a bearer token, password, key or secret
// in one. Control characters (C0, DEL, C1, U+2028, U+2029) are written escaped as \xHH or \uHHHH:
// texts chosen by the service or by Qt (error codes, close reasons, error strings) reach lines
// through the templates, and a line break from them must not forge a log line.
//
// May be called from any thread; Qt's logging serialises output.
#pragma once

#include <QLoggingCategory>
#include <QString>

namespace vesk::kit {

const QLoggingCategory& netLogCategory();

void netLog(const QString& line);

// The text with control characters escaped as netLog writes it.
QString escapeLogControlCharacters(const QString& text);

}  // namespace vesk::kit

// A file name written by another person, as this client shows and saves it: without the
// characters that change how the rest of the name is drawn or read. A direction override or
// isolate (U+202A..U+202E, U+2066..U+2069) lets "invoice<U+202E>fdp.exe" show as
// "invoiceexe.pdf", and a C0 or C1 control (U+0000..U+001F, U+0080..U+009F) is never part of a
// name a person means. They are removed, not replaced, so the name reads as it is stored.
// Pure; any thread.
#pragma once

#include <QString>

namespace vesk::kit {

bool isHiddenFileNameCharacter(QChar c);
QString withoutHiddenFileNameCharacters(const QString& name);

}  // namespace vesk::kit

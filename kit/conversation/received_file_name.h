// A file name written by another person, as this client shows and saves it: without the
// characters that change how the rest of the name is drawn or read, or that draw nothing at all.
// Removed, not replaced, so the name reads as it is stored:
// - the C0 and C1 controls and DEL (U+0000..U+001F, U+007F..U+009F): never part of a name a
//   person means;
// - every format character (category Cf): the direction overrides and isolates let
//   "invoice<U+202E>fdp.exe" show as "invoiceexe.pdf", and zero-width ones (U+200B, U+FEFF, the
//   tags of U+E0000..U+E007F) hide text inside a name;
// - the line and paragraph separators (categories Zl and Zp, U+2028 and U+2029): a one-line
//   field cut at one shows "report.pdf<U+2028>.desktop" as "report.pdf".
// Code points are judged whole (a surrogate pair is one character); an unpaired surrogate is kept.
// Pure; any thread.
#pragma once

#include <QString>

namespace vesk::kit {

bool isHiddenFileNameCharacter(char32_t codePoint);
QString withoutHiddenFileNameCharacters(const QString& name);

}  // namespace vesk::kit

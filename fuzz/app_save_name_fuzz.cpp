// The save name made from a file name another person sent, over arbitrary bytes read as UTF-8 and
// as UTF-16. Properties: the name is never empty, never a parent or a folder path, holds no
// character Windows refuses, does not end in a dot or a space, is
// well-formed UTF-16 when the sent name was, keeps at
// most 180 units of the sent name, and never is a reserved device name.
#include "fuzz_check.h"

#include "app/model/attachment_save_name.h"

#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace vesk::app;

namespace {

void checkName(const QString& sent) {
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"));
    static const QString prefix = QStringLiteral("attachment_");

    const QString name = attachmentSaveName(sent);
    FUZZ_CHECK(!name.isEmpty());
    FUZZ_CHECK(name != QLatin1String(".") && name != QLatin1String(".."));
    for (const QChar c : name) {
        FUZZ_CHECK(c.unicode() > 0x1F && !QStringView(u"<>:\"/\\|?*").contains(c));
    }
    FUZZ_CHECK(!name.endsWith(QLatin1Char('.')) && !name.endsWith(QLatin1Char(' ')));
    // The cut never splits a pair: a well-formed name stays well-formed.
    if (sent.isValidUtf16()) FUZZ_CHECK(name.isValidUtf16());
    FUZZ_CHECK(!reserved.match(name.section(QLatin1Char('.'), 0, 0).toUpper()).hasMatch());
    const qsizetype kept = name.startsWith(prefix) && name.size() > kSavedNameLength ? name.size() - prefix.size()
                                                                                      : name.size();
    FUZZ_CHECK(kept <= kSavedNameLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    checkName(QString::fromUtf8(bytes, static_cast<qsizetype>(size)));
    std::u16string units(size / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);  // the input may be unaligned
    checkName(QString::fromStdU16String(units));
    return 0;
}

#include "mail/tools/tool_arguments.h"

#include <QFile>

namespace tolvar::mail {

std::optional<std::uint16_t> portNumber(const QString& text) {
    bool isNumber = false;
    const uint port = text.toUInt(&isNumber);
    if (!isNumber || port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<std::string> readPasswordFile(const QString& path, std::string& problem) {
    QFile file(path);
    const auto cannotRead = [&] {
        problem = "cannot read the password file " + path.toStdString() + ": " + file.errorString().toStdString();
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly)) return cannotRead();
    // Room for the longest password and its CR LF.
    const qsizetype limit = static_cast<qsizetype>(kMaxPasswordBytes) + 2;
    QByteArray bytes;
    qsizetype end = -1;
    while (end < 0 && bytes.size() < limit) {
        const QByteArray piece = file.read(limit - bytes.size());
        if (piece.isEmpty()) break;
        bytes += piece;
        end = bytes.indexOf('\n');
    }
    if (file.error() != QFileDevice::NoError) return cannotRead();
    bytes.truncate(end < 0 ? bytes.size() : end);
    while (bytes.endsWith('\r')) bytes.chop(1);
    if (bytes.size() > static_cast<qsizetype>(kMaxPasswordBytes)) {
        problem = "the first line of the password file " + path.toStdString() + " is longer than " +
                  std::to_string(kMaxPasswordBytes) + " bytes";
        return std::nullopt;
    }
    return bytes.toStdString();
}

}  // namespace tolvar::mail

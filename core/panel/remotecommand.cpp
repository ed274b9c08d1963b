/*
 * Converts a RemoteRequest to one line of blank-separated words and back. requestLine finds the
 * command's word in kWords and appends its arguments: minutes for Sleep, percent-encoded address
 * and name for Open, and for ImportFavorites two counts followed by base64url name.address pairs.
 * parseRequestLine checks the length first, splits on blanks and sends import lines to
 * parseImport. Every other line is matched against the table and must carry exactly the arguments
 * its command takes. Any byte outside a decoder's alphabet, text that is not valid UTF-8, or a
 * wrong argument count gives nullopt, never a partial request.
 */
#include "core/panel/remotecommand.h"

#include "core/bridge/radioaddress.h"
#include "core/favorites/openstation.h"

#include <QList>

#include <array>
#include <utility>

namespace tonebird {

namespace {

// Both directions search this table linearly. requestLine finds ImportFavorites here, but
// parseRequestLine routes that word to parseImport before it searches the table.
constexpr std::array<std::pair<RemoteCommand, const char *>, 12> kWords{{
    {RemoteCommand::Show, "show"},
    {RemoteCommand::PlayPause, "play-pause"},
    {RemoteCommand::Stop, "stop"},
    {RemoteCommand::VolumeUp, "volume-up"},
    {RemoteCommand::VolumeDown, "volume-down"},
    {RemoteCommand::Record, "record"},
    {RemoteCommand::Sleep, "sleep"},
    {RemoteCommand::Next, "next"},
    {RemoteCommand::Previous, "previous"},
    {RemoteCommand::Open, "open"},
    {RemoteCommand::FavoritesChanged, "favorites-changed"},
    {RemoteCommand::ImportFavorites, kImportWord},
}};

// An Open's texts on the line: UTF-8, with every byte but letters, digits
// and -._~ percent-encoded (no blank, no line break).
QByteArray encoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

// An empty word is refused, so an Open whose address or name is empty does not parse. '%' is
// allowed here because percent escapes are what encoded produces.
std::optional<QString> decoded(const QByteArray &word)
{
    if (word.isEmpty())
        return std::nullopt;
    for (const char c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
        if (!plain)
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(word);
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 replaces bad sequences, so re-encoding differs from the input. For example "%FF"
    // decodes to the byte FF, which reads as U+FFFD and re-encodes as EF BF BD.
    if (text.toUtf8() != bytes) // not UTF-8
        return std::nullopt;
    return text;
}

// An import's texts: UTF-8 in base64url without padding, so that an empty
// name is an empty word.
QByteArray packed(const QString &text)
{
    return text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QString> unpacked(QByteArrayView word, qsizetype maxLength)
{
    // Each base64 character holds six bits, so a length of 1 modulo 4 cannot end on a whole byte.
    // "abcde" is refused; lengths 2 and 3 leave one or two bytes. An empty word passes and gives
    // an empty text.
    if (word.size() % 4 == 1) // no whole byte
        return std::nullopt;
    for (const char c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '-' || c == '_';
        if (!plain)
            return std::nullopt;
    }
    // With AbortOnBase64DecodingErrors, a bad character or a bad tail makes the result fail rather
    // than being skipped.
    const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(
        word.toByteArray(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    const QString text = QString::fromUtf8(*bytes);
    // Besides the UTF-8 round trip, the text is refused when it is longer than maxLength in UTF-16
    // units or contains a NUL.
    if (text.toUtf8() != *bytes || text.size() > maxLength || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

// A count of the request's: digits only, 0 to `most`.
std::optional<int> count(QByteArrayView text, int most)
{
    // Nine digits at most keeps n below 999,999,999, so n * 10 + digit can never overflow an int.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // Leading zeros are accepted: "0005" gives 5.
    return n <= most ? std::optional(n) : std::nullopt;
}

// "import-favorites OVERLONG UNREAD NAME.ADDRESS ...": each entry's texts
// packed, a dot between them.
std::optional<RemoteRequest> parseImport(const QList<QByteArray> &parts)
{
    // The parts are the word, overlong, unread, and then the entries. Exactly three parts is a
    // valid import with no entries.
    if (parts.size() < 3 || parts.size() - 3 > kMaxPlaylistEntries)
        return std::nullopt;
    RemoteRequest request{RemoteCommand::ImportFavorites, 0};
    const std::optional<int> overlong = count(parts.at(1), kMaxImportOverlong);
    const std::optional<int> unread = count(parts.at(2), static_cast<int>(kMaxImportLine));
    if (!overlong || !unread)
        return std::nullopt;
    request.imported.overlong = *overlong;
    request.imported.unread = *unread;
    for (qsizetype i = 3; i < parts.size(); ++i) {
        // The base64url alphabet has no '.', so a well-formed entry splits into exactly two texts.
        // "." gives an empty name and an empty address, and both are accepted.
        const QList<QByteArray> texts = parts.at(i).split('.');
        if (texts.size() != 2)
            return std::nullopt;
        const std::optional<QString> name = unpacked(texts.at(0), kMaxPlaylistLine);
        const std::optional<QString> address = unpacked(texts.at(1), kMaxPlaylistLine);
        if (!name || !address)
            return std::nullopt;
        request.imported.entries.append({*name, *address});
    }
    return request;
}

} // namespace

// Four digits give at most 9999 before the range check. "1440" passes, "1441" is refused, and "01"
// gives 1.
std::optional<int> parseSleepMinutes(QByteArrayView text)
{
    // Digits only: no sign, no blanks, no "0x", at most four of them.
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    int minutes = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        minutes = minutes * 10 + (c - '0');
    }
    if (minutes > kMaxSleepMinutes)
        return std::nullopt;
    return minutes;
}

QByteArray requestLine(const RemoteRequest &request)
{
    for (const auto &[command, word] : kWords) {
        if (command != request.command)
            continue;
        QByteArray line(word);
        if (command == RemoteCommand::Sleep)
            line += ' ' + QByteArray::number(request.minutes);
        if (command == RemoteCommand::Open)
            // A name that is the address goes as "=", which no encoded text
            // is: the line stays short.
            line += ' ' + encoded(request.address) + ' '
                    + (request.name == request.address ? QByteArray("=") : encoded(request.name));
        // For example, overlong 2, unread 0 and one entry named "A" at "B" give "import-favorites
        // 2 0 QQ.Qg".
        if (command == RemoteCommand::ImportFavorites) {
            line += ' ' + QByteArray::number(request.imported.overlong) + ' '
                    + QByteArray::number(request.imported.unread);
            for (const PlaylistEntry &entry : request.imported.entries)
                line += ' ' + packed(entry.name) + '.' + packed(entry.address);
        }
        return line;
    }
    // This is reached only by a command that has no word in kWords.
    return {};
}

std::optional<RemoteRequest> parseRequestLine(QByteArrayView line)
{
    // The larger bound applies to any line that begins with the import word. A line such as
    // "import-favoritesX" gets that bound and then matches no word.
    if (line.size() > (line.startsWith(kImportWord) ? kMaxImportLine : kMaxRequestLine))
        return std::nullopt;
    // split keeps empty parts, so a double or trailing blank adds an empty part, and the argument
    // counts below no longer match.
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.isEmpty())
        return std::nullopt;
    if (parts.first() == kImportWord)
        return parseImport(parts);
    for (const auto &[command, word] : kWords) {
        if (parts.first() != word)
            continue;
        if (command == RemoteCommand::Open) {
            if (parts.size() != 3)
                return std::nullopt;
            const std::optional<QString> address = decoded(parts.at(1));
            // "=" stands for a name equal to the address. The name then needs only the address's
            // check, not isOpenName.
            const std::optional<QString> name = parts.at(2) == "=" ? address : decoded(parts.at(2));
            // Only radio addresses reach the player, whoever asks.
            if (!address || !name || !isRadioAddress(*address) || (*name != *address && !isOpenName(*name)))
                return std::nullopt;
            return RemoteRequest{command, 0, *address, *name};
        }
        // Every command except Open and Sleep takes no argument: "stop" parses, "stop now" does
        // not.
        if (command != RemoteCommand::Sleep)
            return parts.size() == 1 ? std::optional(RemoteRequest{command, 0, {}, {}}) : std::nullopt;
        if (parts.size() != 2)
            return std::nullopt;
        const std::optional<int> minutes = parseSleepMinutes(parts.at(1));
        if (!minutes)
            return std::nullopt;
        return RemoteRequest{command, *minutes, {}, {}};
    }
    return std::nullopt;
}

} // namespace tonebird

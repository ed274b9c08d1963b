// Reads page titles the way the player does, for tests written in other
// languages: one title per input line, written as a JSON string, and one JSON
// object per output line:
//
//   {"kind": "Play", "name": "...", "url": "...", "caption": "...", "args": [...]}
//
// A line that is not a JSON string gets {"error": "..."} instead. Every answer
// is flushed at once, so a caller can ask one title at a time.

#include "core/bridge/titlecommand.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using tonebird::TitleCommand;

QString kindName(TitleCommand::Kind kind)
{
    switch (kind) {
    case TitleCommand::Kind::Caption: return QStringLiteral("Caption");
    case TitleCommand::Kind::Ignore: return QStringLiteral("Ignore");
    case TitleCommand::Kind::Play: return QStringLiteral("Play");
    case TitleCommand::Kind::Delete: return QStringLiteral("Delete");
    case TitleCommand::Kind::Stop: return QStringLiteral("Stop");
    }
    return QStringLiteral("?");
}

QJsonObject answer(const QByteArray &line)
{
    // Qt reads only arrays and objects at the top level, so the string goes
    // into an array of one.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + line + ']', &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1
        || !doc.array().at(0).isString()) {
        return QJsonObject{{QStringLiteral("error"), QStringLiteral("not one JSON string")}};
    }

    const TitleCommand cmd = tonebird::parseTitleCommand(doc.array().at(0).toString());
    return QJsonObject{
        {QStringLiteral("kind"), kindName(cmd.kind)},
        {QStringLiteral("name"), cmd.name},
        {QStringLiteral("url"), cmd.url},
        {QStringLiteral("caption"), cmd.caption},
        {QStringLiteral("args"), QJsonArray::fromStringList(cmd.args)},
    };
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const QByteArray out = QJsonDocument(answer(QByteArray::fromStdString(line)))
                                   .toJson(QJsonDocument::Compact);
        std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return 0;
}

/*
 * Rewrites the tags of a finished recording, choosing the format by the file's extension in
 * tagRecording(): an ID3v2.4 tag in front of MP3 and AAC, the comment header of Ogg Vorbis and Ogg
 * Opus, and FLAC's comment block. tagText(), titleList() and recordingTitle() clean the station's
 * text, while id3v2Tag() and vorbisComment() lay it out as bytes for tagId3(), tagOgg() and
 * tagFlac() to splice in. Each writer first reads the file's old head. It then writes a new head
 * and copies the rest of the audio through a QSaveFile, committing only when every step succeeded,
 * so a failure leaves the original file. Only ID3 falls back to overwriting the old tag in place,
 * first in full and then with less detail.
 */
#include "core/panel/recordingtags.h"

#include "core/wholetext.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <optional>
#include <utility>

namespace tonebird {

namespace {

// copyRest() reads at most this many bytes (1 MiB) per pass, so the audio is never held in memory
// whole.
constexpr qint64 kCopyChunk = 1024 * 1024;
// Room left after a new ID3v2 tag, so that a tag editor can change it in
// place later.
constexpr int kId3Padding = 1024;

// ---- bytes ------------------------------------------------------------------

void appendBigEndian32(QByteArray &out, quint32 value)
{
    // Most significant byte first, as chapter times are stored; 0x01020304 appends 01 02 03 04.
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

void appendLittleEndian32(QByteArray &out, quint32 value)
{
    // Least significant byte first, as Ogg headers and Vorbis comment lengths are stored;
    // 0x01020304 appends 04 03 02 01.
    out.append(char(value)).append(char(value >> 8)).append(char(value >> 16)).append(char(value >> 24));
}

quint32 littleEndian32(const QByteArray &data, qsizetype at)
{
    // The caller must make sure at + 3 lies inside `data`; each byte goes through uchar first so
    // that high bytes do not sign-extend.
    return quint32(uchar(data[at])) | quint32(uchar(data[at + 1])) << 8 | quint32(uchar(data[at + 2])) << 16
        | quint32(uchar(data[at + 3])) << 24;
}

void appendSyncsafe(QByteArray &out, quint32 value)
{
    // Seven bits per byte with the top bit always clear, so only 28 bits are kept: 300 (0x12C)
    // becomes 00 00 02 2C.
    out.append(char((value >> 21) & 0x7f)).append(char((value >> 14) & 0x7f)).append(char((value >> 7) & 0x7f))
        .append(char(value & 0x7f));
}

// ---- ID3v2.4 ----------------------------------------------------------------

constexpr char kUtf8 = 3;

QByteArray id3Frame(const char *id, const QByteArray &body)
{
    // Header: the 4-character id, the body's syncsafe size, then two flag bytes; a TIT2 holding
    // "ab" has a 3-byte body.
    QByteArray frame(id, 4);
    appendSyncsafe(frame, quint32(body.size()));
    frame.append(2, '\0'); // no flags
    frame.append(body);
    return frame;
}

QByteArray id3Text(const char *id, const QString &text)
{
    // The body's first byte names the text encoding; no terminating zero follows the text.
    return id3Frame(id, kUtf8 + text.toUtf8());
}

QByteArray id3Comment(const QString &text)
{
    // Language unknown ("und"), no description.
    QByteArray body(1, kUtf8);
    // Encoding byte, three-letter language, an empty description ended by one zero, then the text.
    body.append("und", 3).append('\0').append(text.toUtf8());
    return id3Frame("COMM", body);
}

quint32 clampMs(qint64 ms)
{
    // Chapter times are 32-bit milliseconds: a negative time becomes 0, and a larger one stops one
    // below the all-ones value used below for "no byte offset".
    return quint32(qBound<qint64>(0, ms, 0xfffffffe));
}

// A frame inside a chapter is kept below 128 bytes: its size then reads
// the same whether a reader takes it as syncsafe (as it should) or as a
// plain number (as some do, and drop the chapter otherwise). The whole
// title is in the list.
constexpr qsizetype kMaxSubframeText = 126;

QByteArray id3Subtitle(const QString &text)
{
    // The encoding byte plus at most 126 bytes of text keeps the size field at 127 or less.
    return id3Text("TIT2", cutWholeUtf8(text, kMaxSubframeText));
}

QByteArray id3Chapters(const RecordingInfo &info)
{
    // The count goes in one byte, so titles past kMaxId3Chapters get no chapter, though the
    // comment frame still lists them.
    const int count = int(qMin<qsizetype>(info.titles.size(), kMaxId3Chapters));
    QByteArray frames;
    QByteArray toc("toc", 4); // the element id, with its terminating zero
    toc.append(char(0x03)); // the top level, in order
    toc.append(char(count));
    for (int i = 0; i < count; ++i) {
        // Ids run "ch0", "ch1"...; each is listed, zero-terminated, in the table of contents and
        // opens its own CHAP frame.
        const QByteArray id = "ch" + QByteArray::number(i);
        toc.append(id).append('\0');
        // A chapter ends where the next title begins, and the last ends at the recording's length:
        // titles at 0 and 90000 with lengthMs 200000 give 0–90000 and 90000–200000.
        const qint64 end = i + 1 < info.titles.size() ? info.titles.at(i + 1).atMs : info.lengthMs;
        QByteArray chapter = id + '\0';
        appendBigEndian32(chapter, clampMs(info.titles.at(i).atMs));
        // qMax keeps a chapter from ending before it starts when titles are out of order or
        // lengthMs falls short.
        appendBigEndian32(chapter, clampMs(qMax(end, info.titles.at(i).atMs)));
        appendBigEndian32(chapter, 0xffffffff); // no byte offsets: times only
        appendBigEndian32(chapter, 0xffffffff);
        chapter.append(id3Subtitle(info.titles.at(i).title));
        frames.append(id3Frame("CHAP", chapter));
    }
    // The table of contents carries the station's name as its own title.
    toc.append(id3Subtitle(tagText(info.station, kMaxTagStation)));
    return id3Frame("CTOC", toc) + frames;
}

QByteArray id3Tag(const QByteArray &frames, qsizetype padding)
{
    // "ID3", version 4, revision 0, no flags; the size that follows counts frames and padding but
    // not these 10 header bytes.
    QByteArray tag("ID3\x04\x00\x00", 6);
    appendSyncsafe(tag, quint32(frames.size() + padding));
    tag.append(frames);
    tag.append(padding, '\0');
    return tag;
}

// The size of the ID3v2 tag `head` begins with, header and footer included;
// 0 when it begins with none, nullopt when it begins with a broken one.
std::optional<qint64> id3TagSize(const QByteArray &head)
{
    // Without a tag, 0 makes the whole file count as audio.
    if (!head.startsWith("ID3"))
        return 0;
    // Fewer than 10 bytes, or a version or revision byte of 0xff, count as a broken header.
    if (head.size() < 10 || uchar(head[3]) == 0xff || uchar(head[4]) == 0xff)
        return std::nullopt;
    quint32 size = 0;
    for (int i = 6; i < 10; ++i) {
        if (uchar(head[i]) & 0x80)
            return std::nullopt;
        // Each byte adds seven bits, and one with its top bit set is not syncsafe: 00 00 02 01
        // reads as 2 * 128 + 1 = 257.
        size = size << 7 | uchar(head[i]);
    }
    // From version 4 on, flag 0x10 adds a 10-byte footer after the tag.
    const bool footer = uchar(head[3]) >= 4 && (uchar(head[5]) & 0x10);
    // A size of 257 without a footer spans 267 bytes.
    return 10 + qint64(size) + (footer ? 10 : 0);
}

bool copyRest(QFile &from, QSaveFile &to)
{
    QByteArray buffer;
    // Copies from wherever `from` stands; callers have already moved it past the old head.
    while (!from.atEnd()) {
        buffer = from.read(kCopyChunk);
        // An empty read before the end or a short write returns false, and the caller then cancels
        // the QSaveFile.
        if (buffer.isEmpty() || to.write(buffer) != buffer.size())
            return false;
    }
    // A read error that ended the loop through atEnd() still counts as a failure.
    return from.error() == QFileDevice::NoError;
}

TagResult failed(const QString &why)
{
    return {TagResult::Failed, why};
}

TagResult tagId3(const QString &path, const RecordingInfo &info)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    // The first 10 bytes give the old tag's length, which is also where the audio begins.
    const std::optional<qint64> old = id3TagSize(file.read(10));
    const qint64 size = file.size();
    // A tag that claims more bytes than the file holds is treated as broken.
    if (!old || *old > size)
        return failed(QStringLiteral("the file begins with a broken ID3v2 tag"));
    if (size == *old)
        return {TagResult::Untouched, QStringLiteral("no audio")};
    file.close();

    // In place over the old tag when it is large enough: nothing to copy.
    const auto inPlace = [&](const QByteArray &tag) {
        QFile same(path);
        if (!same.open(QIODevice::ReadWrite) || !same.seek(0))
            return false;
        // mid(10) drops the header id3v2Tag() built without padding so that id3Tag() can write one
        // whose size counts it: 10 + frames + padding == *old.
        const QByteArray padded = id3Tag(tag.mid(10), *old - tag.size());
        return same.write(padded) == padded.size() && same.flush();
    };
    const QByteArray full = id3v2Tag(info);
    // When the full tag fits in the old one's room, nothing needs copying.
    if (full.size() <= *old)
        return inPlace(full) ? TagResult{TagResult::Written, {}} : failed(QStringLiteral("cannot write in place"));

    QString why;
    {
        QFile from(path);
        QSaveFile to(path);
        if (from.open(QIODevice::ReadOnly) && from.seek(*old) && to.open(QIODevice::WriteOnly)) {
            // A copied file gets kId3Padding spare bytes, so a later edit can stay in place.
            const QByteArray tag = id3Tag(full.mid(10), kId3Padding);
            if (to.write(tag) == tag.size() && copyRest(from, to) && to.commit())
                return {TagResult::Written, {}};
        }
        // The error comes from the save file when it has one, otherwise from the reading side.
        why = to.errorString().isEmpty() ? from.errorString() : to.errorString();
        // Drops the temporary file, so the original stays as it was.
        to.cancelWriting();
    }
    // No room for a copy: what fits where the engine's tag was.
    for (const TagDetail detail : {TagDetail::NoChapters, TagDetail::Names}) {
        const QByteArray tag = id3v2Tag(info, detail);
        if (tag.size() <= *old && inPlace(tag))
            return {TagResult::Reduced, why};
    }
    return failed(why);
}

// ---- Ogg ----------------------------------------------------------------

quint32 oggCrc(const QByteArray &page)
{
    // Built once, on the first call; each entry shifts its byte through eight rounds, most
    // significant bit first.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    // Starts at zero and is not inverted at the end; each byte indexes the table with the running
    // value's top byte.
    quint32 crc = 0;
    for (const char c : page)
        crc = (crc << 8) ^ table[((crc >> 24) ^ uchar(c)) & 0xff];
    return crc;
}

void sealPage(QByteArray &page)
{
    // The checksum field (bytes 22–25) must be zero while the page is summed, and then it takes
    // the result; any page whose bytes change needs this again.
    page.replace(22, 4, QByteArray(4, '\0'));
    QByteArray crc;
    appendLittleEndian32(crc, oggCrc(page));
    page.replace(22, 4, crc);
}

// `bytes` holds the whole page (header, lacing, body) and `bodyAt` is where the body starts; the
// other fields are read from the header.
struct OggPage {
    QByteArray bytes;
    uchar flags = 0;
    quint32 serial = 0;
    quint32 sequence = 0;
    QList<int> lacing;
    qsizetype bodyAt = 0;
};

// The next page of `file`; nullopt at its end or at anything that is no page.
std::optional<OggPage> readPage(QFile &file)
{
    OggPage page;
    // A fixed 27-byte header that must start with "OggS" and version 0.
    page.bytes = file.read(27);
    if (page.bytes.size() != 27 || !page.bytes.startsWith("OggS") || page.bytes[4] != 0)
        return std::nullopt;
    // Byte 26 counts the lacing values, and the body is their sum: 255, 255, 10 make a 520-byte
    // body.
    const int segments = uchar(page.bytes[26]);
    const QByteArray table = file.read(segments);
    if (table.size() != segments)
        return std::nullopt;
    qsizetype body = 0;
    for (const char c : table) {
        page.lacing.append(uchar(c));
        body += uchar(c);
    }
    page.bytes += table;
    page.bodyAt = page.bytes.size();
    const QByteArray data = file.read(body);
    if (data.size() != body)
        return std::nullopt;
    page.bytes += data;
    page.flags = uchar(page.bytes[5]);
    page.serial = littleEndian32(page.bytes, 14);
    page.sequence = littleEndian32(page.bytes, 18);
    return page;
}

// Header packets laid out on pages of their own, numbered from `sequence`.
QList<QByteArray> headerPages(const QList<QByteArray> &packets, quint32 serial, quint32 sequence)
{
    QList<QByteArray> pages;
    QByteArray lacing;
    QByteArray body;
    bool continued = false;   // this page begins inside a packet
    bool packetEnded = false; // a packet ends on this page
    // Ends the current page: flag 0x01 when it continues a packet, granule 0 when a packet ends on
    // it and all ones otherwise, and the checksum is sealed last.
    const auto flush = [&](bool nextContinues) {
        QByteArray page("OggS\0", 5);
        page.append(char(continued ? 0x01 : 0x00));
        const QByteArray granule = packetEnded ? QByteArray(8, '\0') : QByteArray(8, '\xff');
        page.append(granule);
        appendLittleEndian32(page, serial);
        appendLittleEndian32(page, sequence++);
        // Holds the checksum's place until sealPage().
        page.append(4, '\0');
        page.append(char(lacing.size()));
        page.append(lacing).append(body);
        sealPage(page);
        pages.append(page);
        lacing.clear();
        body.clear();
        continued = nextContinues;
        packetEnded = false;
    };
    for (const QByteArray &packet : packets) {
        qsizetype at = 0;
        for (;;) {
            // A page holds at most 255 lacing values, so a full one is flushed, and the next page
            // is marked as continuing the packet.
            if (lacing.size() == 255)
                flush(true);
            // Packets are cut into 255-byte segments, and one below 255, even 0, ends the packet:
            // 510 bytes lay out as 255, 255, 0 and 300 bytes as 255, 45.
            const qsizetype piece = qMin<qsizetype>(255, packet.size() - at);
            lacing.append(char(piece));
            body.append(packet.mid(at, piece));
            at += piece;
            if (piece < 255) {
                packetEnded = true;
                break;
            }
        }
        // Audio begins on a fresh page; so does each header here.
        flush(false);
    }
    return pages;
}

TagResult tagOgg(const QString &path, const RecordingInfo &info)
{
    QFile from(path);
    if (!from.open(QIODevice::ReadOnly))
        return failed(from.errorString());
    // A file left as it is counts as Untouched, not Failed.
    const auto leave = [](const QString &why) { return TagResult{TagResult::Untouched, why}; };
    const std::optional<OggPage> first = readPage(from);
    // The first page must carry the beginning-of-stream flag; its body, the identification header,
    // is written back unchanged.
    if (!first || !(first->flags & 0x02))
        return leave(QStringLiteral("no Ogg stream"));
    const QByteArray head = first->bytes.mid(first->bodyAt);
    int headerCount = 0;
    QByteArray commentMagic;
    // Vorbis has three header packets and Opus two; in both, the comment header is the second.
    if (head.startsWith("\x01vorbis")) {
        headerCount = 3;
        commentMagic = QByteArray("\x03vorbis");
    } else if (head.startsWith("OpusHead")) {
        headerCount = 2;
        commentMagic = QByteArray("OpusTags");
    } else {
        return leave(QStringLiteral("neither Vorbis nor Opus"));
    }

    // The header packets after the first, and the pages they took.
    QList<QByteArray> packets;
    QByteArray packet;
    int oldPages = 0;
    // Joins segments across pages until a lacing value below 255 ends each packet; a page of
    // another stream stops the rewrite.
    while (packets.size() < headerCount - 1) {
        const std::optional<OggPage> page = readPage(from);
        if (!page || page->serial != first->serial)
            return leave(QStringLiteral("the headers are not whole"));
        ++oldPages;
        qsizetype at = page->bodyAt;
        for (qsizetype i = 0; i < page->lacing.size(); ++i) {
            // Audio on the same page as the last header would mean splitting that page, so the
            // file is left.
            if (packets.size() == headerCount - 1)
                return leave(QStringLiteral("audio shares the last header's page"));
            packet += page->bytes.mid(at, page->lacing[i]);
            at += page->lacing[i];
            if (page->lacing[i] < 255)
                packets.append(std::exchange(packet, {}));
        }
    }
    // The first packet collected is the comment header; Vorbis's setup header follows it
    // unchanged.
    const QByteArray &comment = packets.first();
    if (!comment.startsWith(commentMagic) || comment.size() < commentMagic.size() + 4)
        return leave(QStringLiteral("no comment header"));
    // After the magic come a 32-bit little-endian vendor length and the vendor string; only the
    // vendor is kept.
    const quint32 vendorLength = littleEndian32(comment, commentMagic.size());
    if (vendorLength > quint32(comment.size() - commentMagic.size() - 4))
        return leave(QStringLiteral("a broken comment header"));
    const QByteArray vendor = comment.mid(commentMagic.size() + 4, vendorLength);
    packets.first() = commentMagic + vorbisComment(vendor, info);
    if (headerCount == 3)
        packets.first().append(char(0x01)); // Vorbis's framing bit

    // Numbered from 1, after the first page, which is written back as it was.
    const QList<QByteArray> pages = headerPages(packets, first->serial, 1);
    // If the old comment took 1 page and the new one takes 3, this stream's later pages are
    // renumbered by +2.
    const qint64 shift = qint64(pages.size()) - oldPages;
    QSaveFile to(path);
    if (!to.open(QIODevice::WriteOnly))
        return failed(to.errorString());
    bool ok = to.write(first->bytes) == first->bytes.size();
    for (const QByteArray &page : pages)
        ok = ok && to.write(page) == page.size();
    // With the same page count, the rest is copied byte for byte, without parsing.
    if (shift == 0) {
        ok = ok && copyRest(from, to);
    } else {
        // The stream's later pages are numbered on from the new headers.
        while (ok && !from.atEnd()) {
            const qint64 at = from.pos();
            std::optional<OggPage> page = readPage(from);
            if (!page) {
                // A page cut off at the end (the disk filled): kept as it came.
                from.seek(at);
                ok = copyRest(from, to);
                break;
            }
            // Only this stream's pages are renumbered and sealed again; others pass unchanged.
            if (page->serial == first->serial) {
                QByteArray number;
                appendLittleEndian32(number, quint32(page->sequence + shift));
                page->bytes.replace(18, 4, number);
                sealPage(page->bytes);
            }
            ok = to.write(page->bytes) == page->bytes.size();
        }
    }
    if (ok && to.commit())
        return {TagResult::Written, {}};
    const QString why = to.errorString();
    to.cancelWriting();
    return failed(why);
}

// ---- FLAC ---------------------------------------------------------------

TagResult tagFlac(const QString &path, const RecordingInfo &info)
{
    QFile from(path);
    if (!from.open(QIODevice::ReadOnly))
        return failed(from.errorString());
    if (from.read(4) != "fLaC")
        return {TagResult::Untouched, QStringLiteral("no FLAC stream")};
    QList<QByteArray> kept;
    QByteArray vendor;
    for (bool last = false; !last;) {
        QByteArray block = from.read(4);
        if (block.size() != 4)
            return {TagResult::Untouched, QStringLiteral("the metadata are not whole")};
        // Block header: the top bit marks the last block, the low seven bits the type, then a
        // 24-bit big-endian length.
        last = uchar(block[0]) & 0x80;
        const int type = uchar(block[0]) & 0x7f;
        const qint64 length = qint64(uchar(block[1])) << 16 | uchar(block[2]) << 8 | uchar(block[3]);
        const QByteArray data = from.read(length);
        if (data.size() != length)
            return {TagResult::Untouched, QStringLiteral("the metadata are not whole")};
        // Type 4 is the Vorbis comment: only its vendor string survives, and only when its length
        // fits.
        if (type == 4) {
            if (data.size() >= 4 && littleEndian32(data, 0) <= quint32(data.size() - 4))
                vendor = data.mid(4, littleEndian32(data, 0));
        } else if (type != 1) { // padding goes too
            // Storing the type alone clears the last-block flag, because the new comment block
            // goes last.
            block[0] = char(type);
            kept.append(block + data);
        }
    }
    // Stream information (type 0) must come first.
    if (kept.isEmpty() || (uchar(kept.first()[0]) & 0x7f) != 0)
        return {TagResult::Untouched, QStringLiteral("no stream information first")};
    const QByteArray comment = vorbisComment(vendor, info);
    // 0x80 | 4 marks a comment block that is last, and its 24-bit big-endian length follows.
    QByteArray block(1, char(0x80 | 4));
    block.append(char(comment.size() >> 16)).append(char(comment.size() >> 8)).append(char(comment.size()));
    kept.append(block + comment);

    QSaveFile to(path);
    if (!to.open(QIODevice::WriteOnly))
        return failed(to.errorString());
    bool ok = to.write("fLaC", 4) == 4;
    for (const QByteArray &b : std::as_const(kept))
        ok = ok && to.write(b) == b.size();
    // `from` now stands at the first audio frame.
    if (ok && copyRest(from, to) && to.commit())
        return {TagResult::Written, {}};
    const QString why = to.errorString();
    to.cancelWriting();
    return failed(why);
}

QString chapterTime(qint64 ms)
{
    // Two-digit hours, for example: 3723004 ms gives "01:02:03.004".
    ms = qMax<qint64>(0, ms);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QChar(u'0'))
        .arg(ms / 60000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

} // namespace

// Each character isUnseenCharacter() flags becomes a blank, simplified() folds runs of blanks, and
// trimmed() removes one left at the cut.
QString tagText(const QString &text, qsizetype maxUnits)
{
    QString clean;
    // toUcs4() turns broken surrogate pairs into U+FFFD.
    for (const char32_t code : text.toUcs4())
        clean += isUnseenCharacter(code) ? QString(u' ') : QString::fromUcs4(&code, 1);
    return cutWhole(clean.simplified(), maxUnits).trimmed();
}

QString offsetText(qint64 ms)
{
    // 125000 ms gives "02:05", 3725000 gives "1:02:05", and a negative time gives "00:00"; hours
    // are not padded.
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
            .arg(seconds % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString titleList(const RecordingInfo &info)
{
    QStringList lines;
    for (const HeardTitle &heard : info.titles)
        lines << offsetText(heard.atMs) + u' ' + tagText(heard.title, kMaxTagTitle);
    return lines.join(u'\n');
}

QString recordingTitle(const RecordingInfo &info)
{
    // Local start time to the minute, after the cleaned station name.
    return tagText(info.station, kMaxTagStation) + u' ' + info.started.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QByteArray id3v2Tag(const RecordingInfo &info, TagDetail detail)
{
    // Works on a copy whose titles are capped at kMaxHeardTitles and cleaned, so that the list and
    // the chapters agree.
    RecordingInfo clean = info;
    clean.titles = info.titles.mid(0, kMaxHeardTitles);
    for (HeardTitle &heard : clean.titles)
        heard.title = tagText(heard.title, kMaxTagTitle);
    // TALB takes the station, TIT2 the recording's title, and TDRC the start to the second.
    QByteArray frames = id3Text("TALB", tagText(info.station, kMaxTagStation))
        + id3Text("TIT2", recordingTitle(info))
        + id3Text("TDRC", info.started.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    // Names drops the list; only Full adds chapters.
    if (detail != TagDetail::Names && !clean.titles.isEmpty())
        frames += id3Comment(titleList(clean));
    if (detail == TagDetail::Full && !clean.titles.isEmpty())
        frames += id3Chapters(clean);
    // No padding here; the writers add it through id3Tag().
    return id3Tag(frames, 0);
}

QByteArray vorbisComment(const QByteArray &vendor, const RecordingInfo &info)
{
    QList<QByteArray> fields{
        "ALBUM=" + tagText(info.station, kMaxTagStation).toUtf8(),
        "TITLE=" + recordingTitle(info).toUtf8(),
        "DATE=" + info.started.toString(QStringLiteral("yyyy-MM-dd")).toUtf8(),
    };
    const QList<HeardTitle> titles = info.titles.mid(0, kMaxHeardTitles);
    if (!titles.isEmpty()) {
        RecordingInfo clean;
        clean.titles = titles;
        fields << "COMMENT=" + titleList(clean).toUtf8();
    }
    // Chapters stop at kMaxVorbisChapters: a third title at 65000 ms gives CHAPTER003=00:01:05.000
    // and CHAPTER003NAME.
    for (int i = 0; i < qMin<qsizetype>(titles.size(), kMaxVorbisChapters); ++i) {
        const QByteArray key = QStringLiteral("CHAPTER%1").arg(i + 1, 3, 10, QChar(u'0')).toLatin1();
        fields << key + '=' + chapterTime(titles.at(i).atMs).toLatin1()
               << key + "NAME=" + tagText(titles.at(i).title, kMaxTagTitle).toUtf8();
    }
    // Vendor length, vendor, field count, then each field prefixed by its length, all
    // little-endian; the Vorbis framing bit is added by tagOgg().
    QByteArray out;
    appendLittleEndian32(out, quint32(vendor.size()));
    out += vendor;
    appendLittleEndian32(out, quint32(fields.size()));
    for (const QByteArray &field : std::as_const(fields)) {
        appendLittleEndian32(out, quint32(field.size()));
        out += field;
    }
    return out;
}

TagResult tagRecording(const QString &path, const RecordingInfo &info)
{
    const QFileInfo file(path);
    // Only a regular file that is not a symbolic link is tagged.
    if (!file.isFile() || file.isSymLink())
        return failed(QStringLiteral("no such file"));
    if (file.size() == 0)
        return {TagResult::Untouched, QStringLiteral("no audio")};
    const QString extension = file.suffix().toLower();
    // The lowered extension chooses the writer, so "MP3" and "mp3" are treated alike.
    if (extension == u"mp3" || extension == u"aac")
        return tagId3(path, info);
    if (extension == u"ogg" || extension == u"opus")
        return tagOgg(path, info);
    if (extension == u"flac")
        return tagFlac(path, info);
    return {TagResult::Untouched, QStringLiteral("a container left as it is")};
}

} // namespace tonebird

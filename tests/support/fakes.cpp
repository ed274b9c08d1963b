#include "tests/support/fakes.h"

#include <utility>

#include <QFile>
#include <QUrl>

namespace tonebird {

void FakeWebView::Navigate(const QString &address)
{
    navigations.append(address);
}

// firstPage until anything is navigated to; after that the last navigation, with an absolute local
// path turned into a file URL.
QString FakeWebView::pageAddress() const
{
    if (navigations.isEmpty())
        return firstPage;
    const QString &last = navigations.last();
    return last.startsWith(u'/') ? QUrl::fromLocalFile(last).toString() : last;
}

void FakeMediaPlayer::setURL(const QString &url)
{
    m_url = url;
    calls.append(QStringLiteral("url:") + url);
}

void FakeMediaPlayer::play()
{
    calls.append(QStringLiteral("play"));
}

void FakeMediaPlayer::stop()
{
    calls.append(QStringLiteral("stop"));
}

void FakeMediaPlayer::setVolume(int volume)
{
    m_volume = volume;
    calls.append(QStringLiteral("volume:") + QString::number(volume));
}

// Always logged; only when canRecord is set does it set recordingTo and append any preset bytes to
// the file.
bool FakeMediaPlayer::startRecording(const QString &path)
{
    calls.append(QStringLiteral("record:") + path);
    if (canRecord) {
        recordingTo = path;
        QFile file(path);
        if (!recorded.isEmpty() && file.open(QIODevice::Append))
            file.write(recorded);
    }
    return canRecord;
}

void FakeMediaPlayer::stopRecording()
{
    calls.append(QStringLiteral("record-stop"));
    recordingTo.clear();
}

int FakeDesktop::messageBox(const QString &text, const QString &title, BoxStyle style)
{
    boxes.append({text, title, style});
    events.append(QStringLiteral("box:") + title);
    // std::exchange clears whileOpen before calling it, so it runs once even if it opens another
    // box.
    if (whileOpen)
        std::exchange(whileOpen, nullptr)();
    // An empty queue answers kAnswerOk.
    if (answers.empty())
        return kAnswerOk;
    const int a = answers.front();
    answers.pop_front();
    return a;
}

// Succeeds when `host` is set, counting every attempt.
bool FakeTrayIcon::add()
{
    ++addCount;
    m_added = host;
    return m_added;
}

} // namespace tonebird

/*
 * Works out, once, the list of audio outputs handed to the engine. It also follows the output
 * names the engine reports later, so that a lost sound server can be told apart from silence that
 * was asked for. AudioOutputWatch keeps two facts between calls: whether a real output was ever
 * open, and which output is open now.
 */
#include "platform/player/audiooutput.h"

#include <QFileInfo>

namespace tonebird {

namespace {

// The longest TONEBIRD_AUDIO_OUTPUT that is read.
constexpr qsizetype kMaxChosenLength = 64;

// The outputs named in TONEBIRD_AUDIO_OUTPUT; "" when it names none or is
// malformed.
QByteArray namedOutputs()
{
    const QByteArray chosen = qgetenv("TONEBIRD_AUDIO_OUTPUT").trimmed();
    if (chosen.isEmpty() || chosen.size() > kMaxChosenLength)
        return {};
    for (const char c : chosen) {
        // Only lowercase letters, digits, commas, hyphens and underscores pass; "Pulse" or "pulse
        // alsa" makes the whole value count as naming nothing, so detection takes over.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '_'))
            return {};
    }
    return chosen;
}

} // namespace

QByteArray chooseAudioOutputs()
{
    if (const QByteArray chosen = namedOutputs(); !chosen.isEmpty())
        return chosen;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const auto there = [&](const char *variable, const char *socket) {
        return !qEnvironmentVariableIsEmpty(variable) ||
               (!runtime.isEmpty() && QFileInfo::exists(runtime + u'/' + QLatin1StringView(socket)));
    };
    QByteArray outputs;
    if (there("PIPEWIRE_REMOTE", "pipewire-0"))
        outputs += "pipewire,";
    if (there("PULSE_SERVER", "pulse/native"))
        outputs += "pulse,";
    // With only a PipeWire socket under XDG_RUNTIME_DIR this gives "pipewire,alsa,null".
    return outputs + "alsa," + kSilentOutput;
}

bool AudioOutputWatch::changed(const QString &output)
{
    m_current = output;
    if (output.isEmpty())
        return false; // closed between two loads
    if (output != QLatin1StringView(kSilentOutput)) {
        m_realSeen = true;
        return false;
    }
    // The sequence "pulse", "", "null" returns false, false, true.
    return m_realSeen;
}

bool AudioOutputWatch::lostOn(const QString &output) const
{
    return m_realSeen && output == QLatin1StringView(kSilentOutput);
}

bool AudioOutputWatch::unheard() const
{
    return m_current == QLatin1StringView(kSilentOutput) && !m_silenceChosen;
}

} // namespace tonebird

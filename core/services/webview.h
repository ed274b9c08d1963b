#pragma once

#include <QObject>
#include <QString>

namespace tonebird {

// The embedded page view of the main window.
class WebView : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WebView() override = default;

    // An http(s)/file URL, or a plain local path of a page on disk.
    virtual void Navigate(const QString &address) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // The address of the page shown (or being loaded) now.
    virtual QString currentAddress() const = 0;
    // While nobody can see the page its memory may be given back; it comes
    // back as it was (same address, same scroll place) when resumed.
    virtual void setSuspended(bool suspended) = 0;

signals:
    // Every title a page sets, also when it is the same text again, with the
    // address of the page that set it as a user would read it (a file:// URL
    // for a local page). Titles that no page script set (the placeholder
    // while a page loads, its <title>) come with an empty address.
    void TitleChange(const QString &title, const QString &pageAddress);
    // After every finished load of a page.
    void DownloadComplete();
};

} // namespace tonebird

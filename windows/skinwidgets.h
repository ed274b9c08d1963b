#pragma once

#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace tonebird {

// A picture button of the skin: its normal picture until the pointer moves
// over it, then its hover picture until the window resets it. Tab reaches it,
// a dotted ring shows that the keyboard brought the focus there, and Space or
// Enter presses it.
// To assistive technology it is a push button named by its accessible name
// (its tooltip when it has none) whose default action presses it.
class PictureButton final : public QLabel {
    Q_OBJECT
public:
    PictureButton(const QString &normalStore, const QString &hoverStore, const QString &tip,
                  QWidget *parent);

    void showNormalPicture();
    void showHoverPicture();
    bool showsHover() const { return m_hover; }
    // A press that is not a pointer's (assistive technology).
    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_normal;
    QPixmap m_hoverPicture;
    bool m_hover = false;
    bool m_pressed = false;
    bool m_focusRing = false;
};

// An invisible area of a skinned window that reports the pointer: the title
// strip (presses and moves, for dragging) and the bare backdrop (moves, to
// reset the buttons).
class PointerArea final : public QWidget {
    Q_OBJECT
public:
    explicit PointerArea(QWidget *parent);

signals:
    void pressed(QPointF pos, int buttons);
    void moved(QPointF pos, int buttons);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Whether `key` presses the focused picture button: Space, Return or Enter
// without Ctrl or Alt.
bool pressesButton(const QKeyEvent &key);

// The button value of a pointer event: 1 left, 2 right, 4 middle, or'd.
int buttonValue(Qt::MouseButtons buttons);

// A text label of the skin at `place`: plain text at `pixelSize` pixels in
// `colour`, on the skin's own background.
void styleSkinLabel(QLabel *label, const QRect &place, int pixelSize, const QColor &colour);

class TitleStripDrag;
// Makes `strip` drag `window` by the rule of `drag`.
void dragByTitleStrip(PointerArea *strip, QWidget *window, TitleStripDrag &drag);

// The volume bar of the skin: its picture shown as wide as the volume. To
// assistive technology it is a slider from 0 to 5 (fifths of the full bar)
// that says when it moves; setting its value asks for the presses that get
// there.
class VolumeBar final : public QLabel {
    Q_OBJECT
public:
    explicit VolumeBar(const QPixmap &picture, QWidget *parent);

    // Shows `width` of the bar (device-independent pixels) for `fifths`.
    void showVolume(int width, double fifths);
    double fifths() const { return m_fifths; }
    // A value asked by assistive technology: the presses (a fifth each) that
    // bring the bar nearest to it.
    void ask(double fifths);

signals:
    // Presses asked: the count up (positive) or down (negative).
    void stepsAsked(int steps);

private:
    double m_fifths = 5;
};

// A label whose text changes all the time (the play time): assistive
// technology knows it by its fixed accessible name and reads the text as
// its value and description, so the changes make no announcements.
class QuietLabel final : public QLabel {
    Q_OBJECT
public:
    explicit QuietLabel(QWidget *parent);
};

// A clickable transparent text label (the title link, the about box's link).
class LinkLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace tonebird

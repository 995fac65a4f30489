#pragma once

#include <QColor>
#include <QWidget>

// A flat push button drawn by the program, with its own colours for the
// normal, hot (pointer over it) and pressed looks. It never takes the
// keyboard focus. It grows to fit its caption and never shrinks. A caption
// with "&" gives it an accelerator: Alt and that letter click it.
class TmekSlimButton : public QWidget {
    Q_OBJECT

public:
    explicit TmekSlimButton(QWidget* parent = nullptr);

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    // Fill of the normal and hot looks; repaints when changed.
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    // Kept, and repaints when changed; the drawing does not depend on it.
    int MarginHorizontal() const { return FMarginHorizontal; }
    void SetMarginHorizontal(int margin);

    // Taken at the next repaint.
    bool HotTrack = true;
    QColor HotColor{0, 128, 255};
    QColor HotFontColor{255, 255, 0};
    QColor DownColor{0, 0, 128};
    QColor DownFontColor{255, 255, 255};
    // The caption's colour in the normal and hot (not tracked) looks.
    QColor FontColor{0, 0, 0};

    bool Pressed() const { return FPressed; }
    bool Inside() const { return FInside; }

    QSize sizeHint() const override;

signals:
    void onclick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The size the caption needs: its width plus 6, its height plus 2.
    QSize CaptionRoom() const;
    // Grows the button to fit its caption.
    void Fit();
    void Click();
    void SetInside(bool inside);
    QChar Accelerator() const;

    QString FCaption;
    QColor FColor{192, 192, 192};
    int FMarginHorizontal = 0;
    bool FPressed = false;
    bool FInside = false;
    bool FClicking = false;  // the left button went down over the button
};

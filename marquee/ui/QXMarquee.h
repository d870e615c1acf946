/*
 * Declares the QXMarquee widget and its property surface. Each Q_PROPERTY reads and writes through
 * an accessor that forwards to MarqueeModel, and the numbered Picture1 to Picture9 and Heading1 to
 * Heading5 accessors go through the indexed Picture and Heading methods. The model holds the
 * properties and scroll state, while the widget keeps the rendered content, the fonts and prepared
 * pictures, and the timer that drives ticking.
 */
#pragma once
// The marquee control: scrolls a line of text and pictures through its
// window, inside an optional frame. Format codes in Text pick pictures
// ("<IMG 1>".."<IMG 9>"), fonts ("<H 0>".."<H 5>") and colours
// ("<COLOR RxGyBz>").
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "marquee/core/dispids.h"
#include "marquee/core/marquee_model.h"
#include "marquee/core/property_bag.h"
#include "marquee/ui/content_renderer.h"

namespace tolvar::marquee {

class QXMarquee : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(QFont Font READ font WRITE setFont)
    Q_PROPERTY(int Direction READ Direction WRITE setDirection)
    Q_PROPERTY(int TickIncrement READ TickIncrement WRITE setTickIncrement)
    Q_PROPERTY(int Frame READ Frame WRITE setFrame)
    Q_PROPERTY(int TickTime READ TickTime WRITE setTickTime)
    Q_PROPERTY(QString NextDisplayString READ NextDisplayString WRITE setNextDisplayString)
    Q_PROPERTY(int Justification READ Justification WRITE setJustification)
    Q_PROPERTY(bool Redraw READ Redraw WRITE setRedraw)
    Q_PROPERTY(QPixmap Picture1 READ Picture1 WRITE setPicture1)
    Q_PROPERTY(QPixmap Picture2 READ Picture2 WRITE setPicture2)
    Q_PROPERTY(QPixmap Picture3 READ Picture3 WRITE setPicture3)
    Q_PROPERTY(QPixmap Picture4 READ Picture4 WRITE setPicture4)
    Q_PROPERTY(QPixmap Picture5 READ Picture5 WRITE setPicture5)
    Q_PROPERTY(QPixmap Picture6 READ Picture6 WRITE setPicture6)
    Q_PROPERTY(QPixmap Picture7 READ Picture7 WRITE setPicture7)
    Q_PROPERTY(QPixmap Picture8 READ Picture8 WRITE setPicture8)
    Q_PROPERTY(QPixmap Picture9 READ Picture9 WRITE setPicture9)
    Q_PROPERTY(QFont Heading1 READ Heading1 WRITE setHeading1)
    Q_PROPERTY(QFont Heading2 READ Heading2 WRITE setHeading2)
    Q_PROPERTY(QFont Heading3 READ Heading3 WRITE setHeading3)
    Q_PROPERTY(QFont Heading4 READ Heading4 WRITE setHeading4)
    Q_PROPERTY(QFont Heading5 READ Heading5 WRITE setHeading5)
    Q_PROPERTY(bool FreezeMarquee READ FreezeMarquee WRITE setFreezeMarquee)
    Q_PROPERTY(qulonglong hWnd READ hWnd)

public:
    // Starts from the model's defaults, with the widget font taken from them and the modified flag
    // clear.
    explicit QXMarquee(QWidget* parent = nullptr);

    QColor BackColor() const;
    void setBackColor(const QColor& color);
    QColor ForeColor() const;
    void setForeColor(const QColor& color);
    QString Text() const;
    void setText(const QString& text);
    // Font is the widget's own font (font() and setFont()).
    int Direction() const;
    void setDirection(int direction);
    int TickIncrement() const;
    // Ints outside the short range saturate to -32768 or 32767, and negative values run the scroll
    // backwards.
    void setTickIncrement(int pixels);
    int Frame() const;
    void setFrame(int frame);
    int TickTime() const;
    // Also clamped to a short; anything under 10 ms ticks every 10 ms.
    void setTickTime(int milliseconds);
    QString NextDisplayString() const;
    // The string waits until the content next wraps, then replaces Text; setting it also restarts
    // a running timer with the current TickTime.
    void setNextDisplayString(const QString& text);
    int Justification() const;
    void setJustification(int justification);
    bool Redraw() const;
    // Setting it asks for the content to be rebuilt.
    void setRedraw(bool redraw);
    bool FreezeMarquee() const;
    // While frozen, ticks leave the offset alone and cause no repaint.
    void setFreezeMarquee(bool freeze);
    // The widget's winId(), widened to qulonglong.
    qulonglong hWnd();

    // Picture 1-9 and Heading 1-5 by number, as the format codes name them.
    QPixmap Picture(int number) const;
    // Numbers outside 1 to 9 are ignored; the picture is also stored PNG-encoded for
    // saveProperties.
    void setPicture(int number, const QPixmap& picture);
    // Numbers outside 1 to 5 give a default QFont.
    QFont Heading(int number) const;
    void setHeading(int number, const QFont& font);

    // Fixed-number forms of Picture and Heading, one for each Q_PROPERTY.
    QPixmap Picture1() const { return Picture(1); }
    QPixmap Picture2() const { return Picture(2); }
    QPixmap Picture3() const { return Picture(3); }
    QPixmap Picture4() const { return Picture(4); }
    QPixmap Picture5() const { return Picture(5); }
    QPixmap Picture6() const { return Picture(6); }
    QPixmap Picture7() const { return Picture(7); }
    QPixmap Picture8() const { return Picture(8); }
    QPixmap Picture9() const { return Picture(9); }
    void setPicture1(const QPixmap& p) { setPicture(1, p); }
    void setPicture2(const QPixmap& p) { setPicture(2, p); }
    void setPicture3(const QPixmap& p) { setPicture(3, p); }
    void setPicture4(const QPixmap& p) { setPicture(4, p); }
    void setPicture5(const QPixmap& p) { setPicture(5, p); }
    void setPicture6(const QPixmap& p) { setPicture(6, p); }
    void setPicture7(const QPixmap& p) { setPicture(7, p); }
    void setPicture8(const QPixmap& p) { setPicture(8, p); }
    void setPicture9(const QPixmap& p) { setPicture(9, p); }
    QFont Heading1() const { return Heading(1); }
    QFont Heading2() const { return Heading(2); }
    QFont Heading3() const { return Heading(3); }
    QFont Heading4() const { return Heading(4); }
    QFont Heading5() const { return Heading(5); }
    void setHeading1(const QFont& f) { setHeading(1, f); }
    void setHeading2(const QFont& f) { setHeading(2, f); }
    void setHeading3(const QFont& f) { setHeading(3, f); }
    void setHeading4(const QFont& f) { setHeading(4, f); }
    void setHeading5(const QFont& f) { setHeading(5, f); }

    // Shows the control's about dialog and waits for it to close.
    void AboutBox();

    // Writes every property in a fixed order, empty pictures included.
    PropertyBag saveProperties() const;
    // Replaces all properties, resets offset, freeze and any pending display string, and clears
    // the modified flag.
    void loadProperties(const PropertyBag& bag);
    // Becomes true once properties change after construction or load.
    bool isModified() const { return model_.modified(); }

    // One tick of the scroll timer, for hosts that drive it themselves.
    void advanceTick();
    // Pixels the content has moved along its direction of travel, 0 after construction or load.
    int scrollOffset() const { return model_.offset(); }

    QSize sizeHint() const override { return {300, 40}; }

signals:
    void Click();
    void DblClick();
    // Button holds bits 1, 2 and 4 for left, right and middle, Shift holds bits 1, 2 and 4 for
    // Shift, Control and Alt, and x and y are widget pixels.
    void MouseDown(short Button, short Shift, int x, int y);
    void MouseMove(short Button, short Shift, int x, int y);
    void MouseUp(short Button, short Shift, int x, int y);
    // Emitted at each wrap, except one where a pending display string takes over.
    void FinishedDisplay();

protected:
    // Starts the timer if needed, rebuilds the content when the model asks and Text is not empty,
    // then draws.
    void paintEvent(QPaintEvent* event) override;
    // A font change from outside is copied into the model and repainted.
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void startTicking();
    void rebuildContent();
    void takePicture(int number, const QPixmap& picture);
    Size controlSize() const;

    // Source of every stored property and of the offset, freeze and pending text.
    MarqueeModel model_;
    ContentResources resources_;        // fonts and prepared pictures
    std::array<QPixmap, 9> pictures_;   // pictures as given
    // Content as last rendered, kept unchanged while Text is empty.
    QPixmap content_;
    // Runs advanceTick on each timeout and is started by the first paint.
    QTimer tickTimer_;
    // True while the control sets its own font, so changeEvent leaves the model alone.
    bool applyingFont_ = false;
};

}  // namespace tolvar::marquee

/*
 * Binds MarqueeModel to a QWidget. Property setters forward to the model and schedule a repaint,
 * and paintEvent starts the tick timer on first use, rebuilds the content pixmap only when the
 * model asks, then draws the background, the content at the model's origin, and the frame pieces
 * on top. Each timeout runs advanceTick, which turns a wrap into FinishedDisplay. Pictures are
 * held as given, prepared for rendering, and PNG-encoded in the model for saving; applyingFont_
 * keeps the control's own setFont calls out of the model.
 */
#include "marquee/ui/QXMarquee.h"

#include <QBuffer>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "marquee/core/format_tokens.h"
#include "marquee/core/frame_geometry.h"
#include "marquee/ui/QXMarqueeAbout.h"
#include "marquee/ui/qt_conversions.h"

namespace tolvar::marquee {
namespace {

// The window system never ticks faster than this.
constexpr int kMinimumTickMs = 10;

// Packs buttons into bits 1, 2 and 4, so left and right held together give 3.
short buttonCode(Qt::MouseButtons buttons) {
    short code = 0;
    if (buttons & Qt::LeftButton) code |= 1;
    if (buttons & Qt::RightButton) code |= 2;
    if (buttons & Qt::MiddleButton) code |= 4;
    return code;
}

// Shift, Control and Alt map to bits 1, 2 and 4, so Control with Alt gives 6.
short shiftCode(Qt::KeyboardModifiers modifiers) {
    short code = 0;
    if (modifiers & Qt::ShiftModifier) code |= 1;
    if (modifiers & Qt::ControlModifier) code |= 2;
    if (modifiers & Qt::AltModifier) code |= 4;
    return code;
}

// A null picture encodes to an empty string, and decodePicture turns an empty string back into a
// null pixmap.
std::string encodePicture(const QPixmap& picture) {
    if (picture.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

QPixmap decodePicture(const std::string& encoded) {
    QPixmap picture;
    if (!encoded.empty())
        picture.loadFromData(reinterpret_cast<const uchar*>(encoded.data()), static_cast<uint>(encoded.size()));
    return picture;
}

}  // namespace

// The font is applied with applyingFont_ set so the resulting FontChange is not copied into the
// model; clearModified then leaves a new control unmodified.
QXMarquee::QXMarquee(QWidget* parent) : QWidget(parent), tickTimer_(this) {
    tickTimer_.setObjectName(QStringLiteral("tickTimer"));
    connect(&tickTimer_, &QTimer::timeout, this, &QXMarquee::advanceTick);
    applyingFont_ = true;
    setFont(toQFont(model_.properties().Font));
    applyingFont_ = false;
    model_.clearModified();
}

QColor QXMarquee::BackColor() const { return toQColor(model_.properties().BackColor); }
void QXMarquee::setBackColor(const QColor& color) {
    model_.setBackColor(toOleColor(color));
    update();
}

QColor QXMarquee::ForeColor() const { return toQColor(model_.properties().ForeColor); }
void QXMarquee::setForeColor(const QColor& color) {
    model_.setForeColor(toOleColor(color));
    update();
}

QString QXMarquee::Text() const { return toQString(model_.properties().Text); }
void QXMarquee::setText(const QString& text) {
    model_.setText(toStdString(text));
    update();
}

int QXMarquee::Direction() const { return static_cast<int>(model_.properties().Direction); }
void QXMarquee::setDirection(int direction) {
    model_.setDirection(direction);
    update();
}

int QXMarquee::TickIncrement() const { return model_.properties().TickIncrement; }
void QXMarquee::setTickIncrement(int pixels) {
    // Values beyond the short range saturate instead of wrapping, so 40000 becomes 32767.
    model_.setTickIncrement(static_cast<short>(std::clamp(pixels, -32768, 32767)));
    update();
}

int QXMarquee::Frame() const { return static_cast<int>(model_.properties().Frame); }
void QXMarquee::setFrame(int frame) {
    model_.setFrame(frame);
    update();
}

int QXMarquee::TickTime() const { return model_.properties().TickTime; }
void QXMarquee::setTickTime(int milliseconds) {
    // Clamped the same way; the 10 ms floor is applied only when ticking starts.
    model_.setTickTime(static_cast<short>(std::clamp(milliseconds, -32768, 32767)));
    update();
}

QString QXMarquee::NextDisplayString() const { return toQString(model_.NextDisplayString()); }
void QXMarquee::setNextDisplayString(const QString& text) {
    model_.setNextDisplayString(toStdString(text));
    // The interval is taken again here, so a host can change the pace with the text.
    if (tickTimer_.isActive()) {
        tickTimer_.stop();
        startTicking();
    }
    update();
}

int QXMarquee::Justification() const { return static_cast<int>(model_.properties().Justification); }
void QXMarquee::setJustification(int justification) {
    model_.setJustification(justification);
    update();
}

bool QXMarquee::Redraw() const { return model_.Redraw(); }
void QXMarquee::setRedraw(bool redraw) {
    model_.setRedraw(redraw);
    update();
}

bool QXMarquee::FreezeMarquee() const { return model_.FreezeMarquee(); }
void QXMarquee::setFreezeMarquee(bool freeze) {
    model_.setFreezeMarquee(freeze);
    update();
}

qulonglong QXMarquee::hWnd() { return static_cast<qulonglong>(winId()); }

QPixmap QXMarquee::Picture(int number) const {
    // Numbers outside 1 to 9 read as a null pixmap.
    if (number < 1 || number > 9) return {};
    return pictures_[static_cast<std::size_t>(number - 1)];
}

void QXMarquee::setPicture(int number, const QPixmap& picture) {
    // Out-of-range numbers are ignored without touching the model.
    if (number < 1 || number > 9) return;
    takePicture(number, picture);
    model_.setPicture(number, encodePicture(picture));
    update();
}

// Fills both picture caches but not the model, so loadProperties can refill them from stored bytes
// without encoding again; the caller must have checked number as 1 to 9.
void QXMarquee::takePicture(int number, const QPixmap& picture) {
    const auto index = static_cast<std::size_t>(number - 1);
    pictures_[index] = picture;
    resources_.pictures[index] = preparePicture(picture);
}

QFont QXMarquee::Heading(int number) const {
    if (number < 1 || number > 5) return {};
    return toQFont(model_.properties().Heading[static_cast<std::size_t>(number - 1)]);
}

void QXMarquee::setHeading(int number, const QFont& font) {
    model_.setHeading(number, toFontDesc(font));
    update();
}

void QXMarquee::AboutBox() {
    QXMarqueeAbout about(this);
    about.exec();
}

PropertyBag QXMarquee::saveProperties() const { return marquee::saveProperties(model_.properties()); }

void QXMarquee::loadProperties(const PropertyBag& bag) {
    // Load replaces every property and resets offset, freeze and pending text; pictures and font
    // are then rebuilt from what was loaded, the font under the applyingFont_ guard so loading
    // leaves the control unmodified.
    model_.load(marquee::loadProperties(bag));
    for (int number = 1; number <= 9; ++number)
        takePicture(number, decodePicture(model_.properties().Picture[static_cast<std::size_t>(number - 1)]));
    applyingFont_ = true;
    setFont(toQFont(model_.properties().Font));
    applyingFont_ = false;
    update();
}

Size QXMarquee::controlSize() const { return {width(), height()}; }

void QXMarquee::startTicking() {
    // A TickTime below 10, including zero or a negative value, runs at 10 ms.
    tickTimer_.start(std::max<int>(kMinimumTickMs, model_.properties().TickTime));
}

void QXMarquee::advanceTick() {
    // A frozen tick skips the repaint; a replaced text repaints like a move, and the rebuild it
    // needs happens in paintEvent.
    const TickOutcome outcome = model_.tick(controlSize());
    if (outcome == TickOutcome::Frozen) return;
    update();
    if (outcome == TickOutcome::FinishedDisplay) emit FinishedDisplay();
}

void QXMarquee::rebuildContent() {
    // Slot 0 takes the widget font and slots 1 to 5 the headings, matching <H 0> to <H 5>.
    resources_.fonts[0] = font();
    for (int number = 1; number <= 5; ++number) resources_.fonts[static_cast<std::size_t>(number)] = Heading(number);
    const MarqueeProperties& p = model_.properties();
    QtContentMeasure measure(resources_);
    const ContentLayout layout =
        layOutContent(tokenizeMarqueeText(p.Text), measure, p.Direction, p.Justification, p.ForeColor);
    content_ = renderContent(layout, resources_, toQColor(p.BackColor));
    // Reporting the laid-out size lets the model place the content and find wrap points, and it
    // clears the rebuild flag.
    model_.contentRendered(layout.size);
}

void QXMarquee::paintEvent(QPaintEvent*) {
    // The timer starts on the first paint, so a control that is never shown never ticks.
    if (!tickTimer_.isActive()) startTicking();
    // An empty text keeps showing what was rendered last.
    if (model_.needsRebuild() && !model_.properties().Text.empty()) rebuildContent();

    const Size size = controlSize();
    QPainter painter(this);
    // The background goes first because the content may not cover the control, and the frame goes
    // last so content never covers it.
    painter.fillRect(rect(), BackColor());
    const Point origin = model_.contentOrigin(size);
    if (!content_.isNull()) painter.drawPixmap(origin.x, origin.y, content_);
    const OleColor buttonShadow = toOleColor(palette().color(QPalette::Active, QPalette::Dark));
    for (const FramePiece& piece : framePieces(model_.properties().Frame, size, buttonShadow))
        painter.fillRect(toQRect(piece.rect), toQColor(piece.color));
}

void QXMarquee::changeEvent(QEvent* event) {
    // Only font changes from outside reach the model; the event always passes on to QWidget.
    if (event->type() == QEvent::FontChange && !applyingFont_) {
        model_.setFont(toFontDesc(font()));
        update();
    }
    QWidget::changeEvent(event);
}

void QXMarquee::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Press and release report the button that changed, while moves report every button held.
    emit MouseDown(buttonCode(event->button()), shiftCode(event->modifiers()), at.x(), at.y());
}

void QXMarquee::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit MouseMove(buttonCode(event->buttons()), shiftCode(event->modifiers()), at.x(), at.y());
}

void QXMarquee::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit MouseUp(buttonCode(event->button()), shiftCode(event->modifiers()), at.x(), at.y());
    // Click fires only when the button is released inside the control.
    if (rect().contains(at)) emit Click();
}

void QXMarquee::mouseDoubleClickEvent(QMouseEvent*) { emit DblClick(); }

}  // namespace tolvar::marquee

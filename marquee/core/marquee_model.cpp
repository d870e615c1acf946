/*
 * Holds the marquee's properties and scroll state apart from any drawing. Each setter stores its
 * value and marks the model modified, and setters for anything that shows in the content also
 * request a rebuild. That request stays pending until the face reports the rendered size through
 * contentRendered. contentOrigin places the content in the frame's inner rectangle by
 * justification, then puts the scroll offset on the axis of movement. tick advances that offset,
 * wraps it once the content has fully left, and at a wrap swaps in any waiting next string, so
 * contentRendered must have run for wraps to use the real content size.
 */
#include "marquee/core/marquee_model.h"

#include <utility>

#include "marquee/core/frame_geometry.h"

namespace tolvar::marquee {
namespace {

// Gives the content's start within the inner span. For example, with inner 100 and content 40,
// Centered gives 30, RightOrBottom gives 60, and any other value, LeftOrTop included, gives 0.
// Content wider than the inner span gets a negative start.
int justify(long justification, int inner, int content) {
    switch (justification) {
    case Centered: return (inner - content) / 2;
    case RightOrBottom: return inner - content;
    default: return 0;
    }
}

// The step along the axis of movement for one tick.
long step(long direction, short increment) {
    // A direction outside the four known values gives a step of 0, so tick neither moves nor
    // wraps.
    switch (direction) {
    case RightToLeft:
    // The increment is widened to long before it is negated.
    case BottomToTop: return -static_cast<long>(increment);
    case LeftToRight:
    case TopToBottom: return increment;
    default: return 0;
    }
}

}  // namespace

void MarqueeModel::load(const MarqueeProperties& properties) {
    properties_ = properties;
    next_.clear();
    frozen_ = false;
    offset_ = 0;
    rebuild_ = true;
    modified_ = false;
}

// OR-ing keeps a pending rebuild from being cancelled by a later change that does not need one;
// only contentRendered clears rebuild_.
void MarqueeModel::changed(bool rebuild) {
    modified_ = true;
    rebuild_ = rebuild_ || rebuild;
}

void MarqueeModel::setBackColor(OleColor color) {
    properties_.BackColor = color;
    changed(true);
}
void MarqueeModel::setForeColor(OleColor color) {
    properties_.ForeColor = color;
    changed(true);
}
void MarqueeModel::setText(std::string text) {
    properties_.Text = std::move(text);
    changed(true);
}
void MarqueeModel::setFont(const FontDesc& font) {
    properties_.Font = font;
    changed(true);
}
void MarqueeModel::setDirection(long direction) {
    properties_.Direction = direction;
    changed(true);
}
void MarqueeModel::setTickIncrement(short pixels) {
    properties_.TickIncrement = pixels;
    // Tick increment, tick time and frame do not ask for a rebuild; the frame moves the content's
    // origin through innerRect without changing the content itself.
    changed(false);
}
void MarqueeModel::setTickTime(short milliseconds) {
    properties_.TickTime = milliseconds;
    changed(false);
}
void MarqueeModel::setFrame(long frame) {
    properties_.Frame = frame;
    changed(false);
}
void MarqueeModel::setJustification(long justification) {
    properties_.Justification = justification;
    changed(true);
}
void MarqueeModel::setPicture(int number, std::string encoded) {
    // Numbers outside 1-9 are ignored without marking the model modified; the same holds for
    // headings outside 1-5 below.
    if (number < 1 || number > 9) return;
    properties_.Picture[number - 1] = std::move(encoded);
    changed(true);
}
void MarqueeModel::setHeading(int number, const FontDesc& font) {
    if (number < 1 || number > 5) return;
    properties_.Heading[number - 1] = font;
    changed(true);
}
void MarqueeModel::setNextDisplayString(std::string text) {
    next_ = std::move(text);
    changed(false);
}
void MarqueeModel::setFreezeMarquee(bool freeze) {
    frozen_ = freeze;
    changed(false);
}
void MarqueeModel::setRedraw(bool redraw) {
    redraw_ = redraw;
    changed(true);
}

void MarqueeModel::contentRendered(Size size) {
    content_ = size;
    // Until the first call, content_ is 0x0, so wraps in tick happen as if the content had no
    // size.
    rebuild_ = false;
}

Point MarqueeModel::contentOrigin(Size control) const {
    const Rect inner = innerRect(properties_.Frame, control);
    Point origin{inner.left + justify(properties_.Justification, inner.width(), content_.width),
                 inner.top + justify(properties_.Justification, inner.height(), content_.height)};
    // On the axis of movement the offset replaces the justified position outright and is measured
    // from the control's edge, not from inner.left or inner.top.
    if (isVertical(properties_.Direction))
        origin.y = offset_;
    else
        origin.x = offset_;
    return origin;
}

TickOutcome MarqueeModel::tick(Size control) {
    if (frozen_) return TickOutcome::Frozen;
    const bool vertical = isVertical(properties_.Direction);
    // The wrap bounds use the whole control, not the frame's inner rectangle.
    const long room = vertical ? control.height : control.width;
    const long content = vertical ? content_.height : content_.width;
    const long delta = step(properties_.Direction, properties_.TickIncrement);
    long offset = offset_ + delta;
    bool wrapped = false;
    // Content that has left on the side it moves to re-enters from the other;
    // a negative increment moves (and wraps) the other way round.
    if (delta < 0 && offset < -content) {
        // Example: control width 300, content width 100, increment 1, right to left. The offset
        // falls to -101, which is below -100, so it jumps to 300, just outside the right edge.
        offset = room;
        wrapped = true;
    } else if (delta > 0 && offset > room) {
        // Example: left to right, once the offset passes 300 in a 300-wide control it becomes
        // -100, so the content sits just outside the left edge.
        offset = -content;
        wrapped = true;
    }
    offset_ = static_cast<int>(offset);
    if (!wrapped) return TickOutcome::Moved;
    // With nothing waiting, a wrap only reports that one pass has ended; Text stays the same.
    if (next_.empty()) return TickOutcome::FinishedDisplay;
    // std::exchange moves the waiting string into Text and leaves next_ empty, so each next string
    // is used once. changed(true) then makes the next paint render it starting from the wrap
    // position.
    properties_.Text = std::exchange(next_, {});
    changed(true);
    return TickOutcome::TextReplaced;
}

}  // namespace tolvar::marquee

#pragma once
// The marquee's state apart from drawing: its properties, the scroll offset,
// the size of the rendered content and the flags that tell the face what to
// do at the next paint.
#include <string>

#include "marquee/core/marquee_properties.h"

namespace tolvar::marquee {

enum class TickOutcome {
    Frozen,          // nothing moved
    Moved,
    TextReplaced,    // wrapped; NextDisplayString became Text
    FinishedDisplay, // wrapped with nothing waiting
};

// Anything that shows in the rendered content (text, fonts, pictures, both
// colours, direction, justification) asks for the content to be rebuilt, so
// a change made while the marquee runs never leaves stale content behind.
class MarqueeModel {
public:
    const MarqueeProperties& properties() const { return properties_; }
    // After loading stored properties: not frozen, at the start, nothing waiting.
    void load(const MarqueeProperties& properties);

    void setBackColor(OleColor color);
    void setForeColor(OleColor color);
    void setText(std::string text);
    void setFont(const FontDesc& font);
    void setDirection(long direction);
    void setTickIncrement(short pixels);
    void setTickTime(short milliseconds);
    void setFrame(long frame);
    void setJustification(long justification);
    void setPicture(int number, std::string encoded);  // 1-9
    void setHeading(int number, const FontDesc& font); // 1-5
    void setNextDisplayString(std::string text);
    void setFreezeMarquee(bool freeze);
    void setRedraw(bool redraw);

    const std::string& NextDisplayString() const { return next_; }
    bool FreezeMarquee() const { return frozen_; }
    bool Redraw() const { return redraw_; }

    bool modified() const { return modified_; }
    void clearModified() { modified_ = false; }

    bool needsRebuild() const { return rebuild_; }
    // The face rendered the content at this size.
    void contentRendered(Size size);
    Size contentSize() const { return content_; }

    int offset() const { return offset_; }
    // Where the content's top-left goes in a control of `control` size.
    Point contentOrigin(Size control) const;

    // One timer tick in a control of `control` size.
    TickOutcome tick(Size control);

private:
    void changed(bool rebuild);

    MarqueeProperties properties_;
    std::string next_;
    bool frozen_ = false;
    bool redraw_ = false;
    bool modified_ = false;
    bool rebuild_ = true;
    Size content_;
    int offset_ = 0;
};

}  // namespace tolvar::marquee

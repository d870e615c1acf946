/*
 * Implements the Qt editor widget's properties and methods on top of the editing core, the view
 * and the painter, converting text and setting strings between QString and the CP932 bytes the
 * core keeps. props_ is the stored record, and settings_ is derived from it by applyTo. Setters
 * that change wrapping or file handling go through settingsChanged, which rebuilds settings_ and,
 * when asked, refreshes the code page and rewraps all rows. Display-only setters just call
 * relayout. Caret and selection changes end in afterAction, which emits caret and selection events
 * only when those changed and the host asked for them through wants.
 */
#include "editor/ui/Edit.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "editor/ui/cp932_qstring.h"
#include "platform/registry.h"

namespace tolvar::quillo {

namespace {

// The first byte of a string given for a one-byte setting; 0 when empty.
char firstByte(const QString& text) {
    const std::string bytes = toCp932(text);
    return bytes.empty() ? 0 : bytes[0];
}

// Truncates to at most limit bytes. The limits used below match the longest strings the record
// loader keeps for each field.
std::string cut(std::string bytes, std::size_t limit) {
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// Copies each slot of a table into a QVariantList, one element per slot.
QVariant slotArray(const auto& values) {
    QVariantList list;
    for (const auto& value : values) list << QVariant::fromValue(value);
    return list;
}

// An array of 2- or 4-byte integers; anything else is refused.
std::optional<QVariantList> integerArray(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    QVariantList list = value.toList();
    for (const QVariant& item : list) {
        const int type = item.typeId();
        if (type != QMetaType::Int && type != QMetaType::Short && type != QMetaType::UInt &&
            type != QMetaType::UShort && type != QMetaType::Bool) {
            return std::nullopt;
        }
    }
    // A longer array is cut to the table's slot count so putSlots never indexes past the table; a
    // shorter array leaves the remaining slots as they were.
    if (list.size() > static_cast<qsizetype>(ColourTable::kSlots)) list.resize(ColourTable::kSlots);
    return list;
}

}  // namespace

Edit::Edit(tolvar::Registry& currentUser, QWidget* parent)
    : QAbstractScrollArea(parent),
      registry_(currentUser),
      view_(*this, core_, props_.info),
      host_(*this, systemPrompts_, view_),
      core_(settings_, host_, currentUser),
      painter_(view_, core_, props_) {
    // settings_ is built from the default record before the font, the code page and the wrapped
    // rows are set up from it.
    props_.applyTo(settings_);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setMouseTracking(true);
    // While the timer runs, it calls autoScrollTick every 20 ms.
    autoScroll_.setInterval(20);
    connect(&autoScroll_, &QTimer::timeout, this, [this] { autoScrollTick(); });
    // Document callbacks become signals only when the host has asked for that event.
    core_.document().onModifiedChanged = [this](bool modified) {
        if (wants(need_event::kModified)) emit OnModified(modified);
    };
    core_.document().onChange = [this] {
        if (wants(need_event::kChange)) emit Change();
    };
    // The font comes first, then the code page and the rewrap, then relayout, which is the same
    // order LoadProperties uses.
    view_.applyFont();
    core_.layout().refreshCodePage();
    core_.rewrapAll();
    relayout();
}

Edit::~Edit() = default;

QString Edit::fromCp932Key(const std::string& key) { return fromCp932(key); }

// ---------------------------------------------------------------- settings plumbing

void Edit::settingsChanged(bool rewrap) {
    // Copies props_ into settings_. When rewrap is set, the code page is refreshed before every
    // row is rewrapped so the new rows use the current character set; relayout always follows.
    props_.applyTo(settings_);
    if (rewrap) {
        core_.layout().refreshCodePage();
        core_.rewrapAll();
    }
    relayout();
}

void Edit::setDisplayFlag(bool& field, bool on) {
    // An unchanged flag costs no relayout.
    if (field == on) return;
    field = on;
    relayout();
}

void Edit::relayout() {
    // A border style takes precedence over the appearance; with neither set there is no frame.
    setFrameStyle(borderStyle_ ? (QFrame::Box | QFrame::Plain) : appearance_ ? (QFrame::Panel | QFrame::Sunken)
                                                                             : QFrame::NoFrame);
    view_.applyScrollBarPolicies();
    view_.updateScrollRanges();
    viewport()->update();
}

// ---------------------------------------------------------------- view events

void Edit::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The run rules are rebuilt for every paint from the current properties and search state.
    painter_.paint(painter, event->rect(), {runRules(), hasFocus(), preedit_});
}

void Edit::scrollContentsBy(int, int) {
    viewport()->update();
    // The deltas are ignored and the whole viewport is repainted. OnScroll fires only when the top
    // row or left column has actually changed since the last scroll.
    const VH now = GetScrollPos();
    if (now != lastScroll_) {
        lastScroll_ = now;
        if (wants(need_event::kScroll)) emit OnScroll();
    }
}

void Edit::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LineLayout& layout = core_.layout();
    layout.setVisibleColumns(view_.visibleColumns());
    // The margin is read before resetMargin recomputes it for the new width. The text is rewrapped
    // only in window wrap mode, and only if the margin moved.
    const long before = Margin();
    if (settings_.wrapMode == LineWrap::Window && layout.resetMargin() != before) core_.rewrapAll();
    view_.updateScrollRanges();
}

// ---------------------------------------------------------------- appearance and font

void Edit::setBorderStyle(long style) {
    borderStyle_ = style;
    relayout();
}

void Edit::setAppearance(short appearance) {
    appearance_ = appearance;
    relayout();
}

QString Edit::FontName() const { return QString::fromStdString(props_.info.font.faceName); }

void Edit::setFontName(const QString& name) {
    props_.info.font.faceName = cut(name.toStdString(), 31);
    view_.applyFont();
    // Rows are rewrapped only when WrapMode is 2.
    settingsChanged(props_.info.WrapMode == 2);
}

double Edit::FontSize() const {
    // A negative height is a pixel height; it is converted to points at the vertical DPI and
    // rounded to hundredths. For example, -13 at 96 DPI gives 13 * 72 / 96 = 9.75. A zero or
    // positive height is returned as it is, and the max with 1 keeps a zero DPI from dividing by
    // zero.
    const int height = props_.info.font.height;
    if (height >= 0) return height;
    const int dpi = std::max(1, logicalDpiY());
    return std::round(-height * 72.0 / dpi * 100.0) / 100.0;
}

void Edit::setFontSize(double points) {
    // Points are scaled by 10000 to keep four decimals in integer arithmetic. A positive size
    // becomes a negative pixel height rounded to the nearest pixel: 9.75 pt at 96 DPI gives v =
    // 97500, then 97500 * 96 / 72000 = 130, then (130 + 5) / 10 = 13, stored as -13. A zero or
    // negative size is stored as whole points, truncated toward zero, without DPI scaling.
    const auto v = static_cast<long long>(std::llround(points * 10000.0));
    const long long dpi = std::max(1, logicalDpiY());
    props_.info.font.height = static_cast<std::int32_t>(v > 0 ? -(v * dpi / 72000 + 5) / 10 : v / 10000);
    view_.applyFont();
    settingsChanged(props_.info.WrapMode == 2);
}

void Edit::setFontCharset(short charset) {
    // A character set change always rewraps, since the code page follows it.
    props_.info.font.charSet = static_cast<std::uint8_t>(charset);
    view_.applyFont();
    settingsChanged(true);
}

void Edit::setLineSpace(short tenths) {
    // Line spacing is held in tenths and clamped to 0..30.
    props_.info.LineSpace = std::clamp<int>(tenths, 0, 30);
    view_.applyFont();
    relayout();
}

void Edit::setScrollBars(short bits) {
    props_.info.setScrollBars(bits);
    relayout();
}

QVariant Edit::TextColors() const { return slotArray(props_.colours.text); }
QVariant Edit::BackColors() const { return slotArray(props_.colours.back); }
QVariant Edit::Underlines() const {
    QVariantList list;
    for (bool on : props_.colours.underline) list << QVariant(on);
    return list;
}

// Puts the elements of an array into the slots of the same index.
template <typename Slots, typename Convert>
std::uint32_t Edit::putSlots(Slots& table, const QVariant& value, Convert convert) {
    const auto list = integerArray(value);
    if (!list) return hresult::kInvalidArg;
    // An array that is not all integers is refused with kInvalidArg and the table is left
    // untouched; otherwise element i replaces slot i, and the view relayouts.
    for (qsizetype i = 0; i < list->size(); ++i) table[i] = convert(list->at(i));
    relayout();
    return hresult::kOk;
}

std::uint32_t Edit::setTextColors(const QVariant& colours) {
    return putSlots(props_.colours.text, colours, [](const QVariant& v) { return v.toUInt(); });
}

std::uint32_t Edit::setBackColors(const QVariant& colours) {
    return putSlots(props_.colours.back, colours, [](const QVariant& v) { return v.toUInt(); });
}

std::uint32_t Edit::setUnderlines(const QVariant& flags) {
    // Any nonzero integer sets an underline flag.
    return putSlots(props_.colours.underline, flags, [](const QVariant& v) { return v.toInt() != 0; });
}

// These give the viewport's top-left corner in global screen coordinates.
long Edit::screenTop() const { return viewport()->mapToGlobal(QPoint(0, 0)).y(); }
long Edit::screenLeft() const { return viewport()->mapToGlobal(QPoint(0, 0)).x(); }

// ---------------------------------------------------------------- text, selection and lines

QString Edit::Text() const { return fromCp932(core_.document().text()); }

void Edit::setText(const QString& text) {
    // Replacing all the text resets the caret and selection to the start. afterAction is told not
    // to scroll to the caret because both scroll bars have just been set to zero.
    core_.document().replaceAllText(toCp932(text));
    core_.cancelSelection();
    core_.moveCaret({0, 0});
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    afterAction(false);
}

QString Edit::SelText() const { return fromCp932(core_.selectedText()); }

void Edit::setSelText(const QString& text) {
    core_.replaceSelection(toCp932(text));
    afterAction();
}

// Positions that cross this boundary are serial offsets, which the document converts to and from
// line and offset.
long Edit::SelStart() const { return static_cast<long>(core_.document().logicalToSerial(core_.selectionStart())); }

std::uint32_t Edit::setSelStart(long serial) {
    // A negative position is refused without touching the selection.
    if (serial < 0) return hresult::kInvalidPropertyValue;
    core_.cancelSelection();
    core_.moveCaret(core_.document().serialToLogical(static_cast<std::uint64_t>(serial)));
    afterAction();
    return hresult::kOk;
}

long Edit::SelLength() const {
    const Selection& sel = core_.selection();
    // A box selection has no single serial length and reports -1; no selection reports 0.
    if (sel.isBox()) return -1;
    if (!sel.exists) return 0;
    const EditDocument& doc = core_.document();
    return static_cast<long>(doc.logicalToSerial(core_.selectionEnd()) - doc.logicalToSerial(core_.selectionStart()));
}

std::uint32_t Edit::setSelLength(long length) {
    if (length < 0) return hresult::kInvalidPropertyValue;
    const EditDocument& doc = core_.document();
    const LogicalPos from = core_.caret();
    // Selects length serial units forward from the caret, replacing any earlier selection.
    const LogicalPos to = doc.serialToLogical(doc.logicalToSerial(from) + static_cast<std::uint64_t>(length));
    core_.selectRange(from, to);
    afterAction();
    return hresult::kOk;
}

void Edit::setModified(bool modified) {
    core_.document().setModified(modified);
    // Setting the flag from outside signals Change, when the host wants that event.
    if (wants(need_event::kChange)) emit Change();
}

long Edit::GetLines(bool logical) const {
    const EditDocument& doc = core_.document();
    // With logical set, document lines are counted; otherwise wrapped view rows are counted.
    return static_cast<long>(logical ? doc.lineCount() : core_.rows().viewLineCount());
}

QString Edit::GetLineText(bool logical, long y, bool withEnd) const {
    const EditDocument& doc = core_.document();
    // A row outside the count gives an empty string.
    if (y < 0 || y >= GetLines(logical)) return {};
    const auto index = static_cast<std::size_t>(y);
    return fromCp932(logical ? doc.logicalLineText(index, withEnd) : core_.rows().viewLineText(index, withEnd));
}

long Edit::LineFromChar(bool logical, long serial) const {
    const EditDocument& doc = core_.document();
    // A negative serial means the caret's position.
    const LogicalPos pos = serial < 0 ? core_.caret() : doc.serialToLogical(static_cast<std::uint64_t>(serial));
    return static_cast<long>(logical ? pos.line : core_.rows().logicalToView(pos).row);
}

long Edit::LineIndex(bool logical, long line) const {
    const EditDocument& doc = core_.document();
    // A negative line asks for the start of the caret's line. Larger values are clamped to the
    // last line or row, and a view row maps to the logical position of its first column.
    if (line < 0) return static_cast<long>(doc.logicalToSerial({core_.caret().line, 0}));
    if (logical) {
        const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(line), doc.lineCount() - 1);
        return static_cast<long>(doc.logicalToSerial({index, 0}));
    }
    const std::size_t row = std::min<std::size_t>(static_cast<std::size_t>(line), core_.rows().viewLineCount() - 1);
    return static_cast<long>(doc.logicalToSerial(core_.rows().viewToLogical({row, 0}, -1)));
}

void Edit::SetLineColor(long top, long bottom, std::uint32_t textColor, std::uint32_t backColor, bool underline) {
    const EditDocument& doc = core_.document();
    LineColours& colours = core_.lineColours();
    const long last = static_cast<long>(doc.lineCount()) - 1;
    top = std::clamp(top, 0L, last);
    bottom = std::clamp(bottom, 0L, last);
    bool changed = false;
    for (long i = std::min(top, bottom); i <= std::max(top, bottom); ++i) {
        const LineColour colour = colours.get(static_cast<std::size_t>(i));
        const LineColour wanted{textColor, backColor, true, underline};
        // changed records whether any line's stored colour differed or was disabled, so an
        // unchanged range skips the repaint; every line is written either way.
        changed = changed || colour.text != wanted.text || colour.back != wanted.back || !colour.enabled ||
                  colour.underline != wanted.underline;
        colours.set(static_cast<std::size_t>(i), wanted);
    }
    if (changed) viewport()->update();
}

void Edit::EraseLineColor(long top, long bottom) {
    const EditDocument& doc = core_.document();
    const long last = static_cast<long>(doc.lineCount()) - 1;
    top = std::clamp(top, 0L, last);
    bottom = std::clamp(bottom, 0L, last);
    for (long i = std::min(top, bottom); i <= std::max(top, bottom); ++i) {
        LineColour colour = core_.lineColours().get(static_cast<std::size_t>(i));
        // Only the enabled flag is cleared, so the stored colours stay with the line.
        colour.enabled = false;
        core_.lineColours().set(static_cast<std::size_t>(i), colour);
    }
    // The repaint happens even when no line in the range was enabled.
    viewport()->update();
}

// ---------------------------------------------------------------- caret, scrolling and coordinates

VH Edit::GetCaretPos(bool logical) const {
    // In logical mode this reports the line and byte offset; otherwise it reports the caret's view
    // row and column.
    if (logical) return {static_cast<long>(core_.caret().line), static_cast<long>(core_.caret().offset)};
    const ViewPos view = core_.caretView();
    return {static_cast<long>(view.row), static_cast<long>(view.column)};
}

std::uint32_t Edit::SetCaretPos(bool logical, long v, long h) {
    if (v < 0 || h < 0) return hresult::kInvalidPropertyValue;
    LogicalPos pos{static_cast<std::size_t>(v), static_cast<std::size_t>(h)};
    // A view row past the end is clamped to the last row before it is mapped back to a logical
    // position.
    if (!logical) {
        const std::size_t row = std::min(pos.line, core_.rows().viewLineCount() - 1);
        pos = core_.rows().viewToLogical({row, pos.offset}, -1);
    }
    core_.cancelSelection();
    core_.moveCaret(pos);
    afterAction();
    return hresult::kOk;
}

VH Edit::GetScrollPos() const {
    return {static_cast<long>(view_.firstRow()), static_cast<long>(view_.firstColumn())};
}

std::uint32_t Edit::SetScrollPos(long v, long h) {
    if (v < 0 || h < 0) return hresult::kInvalidPropertyValue;
    // Negative coordinates are refused before any scrolling.
    view_.scrollTo(v, h);
    return hresult::kOk;
}

VH Edit::GetPageSize() const { return {view_.visibleRows(), view_.visibleColumns()}; }

VH Edit::LogicalToView(long line, long offset) const {
    const EditDocument& doc = core_.document();
    // Negative inputs become 0, and the document clamps the rest onto an existing position before
    // the row table maps it.
    const LogicalPos pos = doc.clamp({static_cast<std::size_t>(std::max(0L, line)),
                                      static_cast<std::size_t>(std::max(0L, offset))});
    const ViewPos view = core_.rows().logicalToView(pos);
    return {static_cast<long>(view.row), static_cast<long>(view.column)};
}

VH Edit::ViewToLogical(long row, long column) const {
    const std::size_t r = std::min<std::size_t>(static_cast<std::size_t>(std::max(0L, row)), core_.rows().viewLineCount() - 1);
    const LogicalPos pos = core_.rows().viewToLogical({r, static_cast<std::size_t>(std::max(0L, column))}, -1);
    return {static_cast<long>(pos.line), static_cast<long>(pos.offset)};
}

long Edit::LogicalToSerial(long line, long offset) const {
    const EditDocument& doc = core_.document();
    return static_cast<long>(doc.logicalToSerial(doc.clamp(
        {static_cast<std::size_t>(std::max(0L, line)), static_cast<std::size_t>(std::max(0L, offset))})));
}

VH Edit::SerialToLogical(long serial) const {
    const LogicalPos pos = core_.document().serialToLogical(static_cast<std::uint64_t>(std::max(0L, serial)));
    return {static_cast<long>(pos.line), static_cast<long>(pos.offset)};
}

VH Edit::DevToView(long x, long y) const {
    // Converts pixels to cells by subtracting the ruler height or the text-left edge, dividing by
    // the row pitch or cell width, adding the first visible row or column, and clamping negatives
    // to 0. With a 20-pixel ruler, a 16-pixel pitch and first row 10, y = 52 gives (52 - 20) / 16
    // + 10 = 12.
    const long row = (y - view_.rulerHeight()) / view_.rowPitch() + static_cast<long>(view_.firstRow());
    const long column = (x - view_.textLeft()) / view_.cellWidth() + static_cast<long>(view_.firstColumn());
    return {std::max(0L, row), std::max(0L, column)};
}

VH Edit::ViewToDev(long row, long column) const {
    // This is the inverse of DevToView, returning the pixel at a cell's top-left corner, vertical
    // first. Rows above the first visible row come out negative.
    return {(row - static_cast<long>(view_.firstRow())) * view_.rowPitch() + view_.rulerHeight(),
            (column - static_cast<long>(view_.firstColumn())) * view_.cellWidth() + view_.textLeft()};
}

// ---------------------------------------------------------------- editing behaviour

void Edit::setReadOnly(bool on) { settings_.readOnly = on; }

void Edit::setOverwrite(bool on) {
    // Both props_ and settings_ are set here because settings_ is otherwise refreshed only by
    // settingsChanged.
    props_.info.Overwrite = on;
    settings_.overwrite = on;
    viewport()->update();
}

void Edit::setAutoIndent(bool on) {
    props_.info.AutoIndent = on;
    settings_.autoIndent = on;
}

// ---------------------------------------------------------------- wrapping

void Edit::setWrapMode(long mode) {
    // An out-of-range mode is clamped to 0..2, and an unchanged mode skips the rewrap.
    const int clamped = std::clamp<long>(mode, 0, 2);
    if (props_.info.WrapMode == clamped) return;
    props_.info.WrapMode = clamped;
    settingsChanged(true);
}

void Edit::setMarginNormal(long columns) {
    // Margins are held to 16..1000 columns; the upper bound matches the 1000 the record loader
    // clamps to.
    const int clamped = std::clamp<long>(columns, 16, 1000);
    if (props_.info.MarginNormal == clamped) return;
    props_.info.MarginNormal = clamped;
    settingsChanged(true);
}

void Edit::setMarginQuote(long columns) {
    const int clamped = std::clamp<long>(columns, 16, 1000);
    if (props_.info.MarginQuote == clamped) return;
    props_.info.MarginQuote = clamped;
    settingsChanged(true);
}

void Edit::setTabSpace(long columns) {
    // A zero or negative width is ignored outright; anything over 16 is stored as 16.
    if (columns <= 0) return;
    const int clamped = std::min<long>(columns, 16);
    if (props_.info.TabSpace == clamped) return;
    props_.info.TabSpace = clamped;
    settingsChanged(true);
}

void Edit::setWordWrap(bool on) {
    if (props_.info.WordWrap == on) return;
    props_.info.WordWrap = on;
    settingsChanged(true);
}

void Edit::setKinsokuWrap(bool on) {
    if (props_.info.KinsokuWrap == on) return;
    props_.info.KinsokuWrap = on;
    settingsChanged(true);
}

void Edit::setFaceWrap(bool on) {
    if (props_.info.FaceWrap == on) return;
    props_.info.FaceWrap = on;
    settingsChanged(true);
}

QString Edit::KinsokuBegin() const { return fromCp932(props_.info.KinsokuBegin); }
void Edit::setKinsokuBegin(const QString& text) {
    // Each string is cut to the byte length its stored field can hold.
    props_.info.KinsokuBegin = cut(toCp932(text), 127);
    settingsChanged(true);
}
QString Edit::KinsokuEnd() const { return fromCp932(props_.info.KinsokuEnd); }
void Edit::setKinsokuEnd(const QString& text) {
    props_.info.KinsokuEnd = cut(toCp932(text), 127);
    settingsChanged(true);
}
QString Edit::Prefix() const { return fromCp932(props_.info.Prefix); }
void Edit::setPrefix(const QString& text) {
    props_.info.Prefix = cut(toCp932(text), 79);
    settingsChanged(true);
}
QString Edit::PrefixList() const { return fromCp932(props_.info.PrefixList); }
void Edit::setPrefixList(const QString& text) {
    // Unlike Prefix, a new prefix list relayouts without rewrapping.
    props_.info.PrefixList = cut(toCp932(text), 39);
    relayout();
}

FaceList Edit::FaceList() const {
    quillo::FaceList list;
    // Each word is converted from CP932 together with its enabled flag.
    for (const FaceWord& word : props_.faceList) list.Add({fromCp932(word.text), word.enabled});
    return list;
}

void Edit::setFaceList(const quillo::FaceList& list) {
    props_.faceList.clear();
    for (const FaceItem& item : list) props_.faceList.push_back({toCp932(item.String), item.Enable});
    settingsChanged(true);
}

// ---------------------------------------------------------------- highlighting

HiliteList Edit::HiliteList() const {
    quillo::HiliteList list;
    for (const HiliteRule& rule : props_.hiliteList) {
        list.Add({fromCp932(rule.text), rule.caseSensitive, rule.insideTag, rule.rightAll, rule.word,
                  static_cast<short>(rule.color)});
    }
    return list;
}

void Edit::setHiliteList(const quillo::HiliteList& list) {
    props_.hiliteList.clear();
    for (const HiliteItem& item : list) {
        std::string text = toCp932(item.String);
        // Rules that ignore case are compared with the upper-case copy of a row.
        if (!item.Case) text = upperCaseSingleBytes(text);
        props_.hiliteList.push_back({text, item.Color, item.Word, item.RightAll, item.Case, item.InsideTag});
    }
    // A new highlight list relayouts without rewrapping.
    relayout();
}

void Edit::setHiliteTag(long colour) {
    // Values from -1 through 4 are kept as they are; anything else is clamped into that range.
    props_.info.HiliteTag = std::clamp<long>(colour, -1, 4);
    relayout();
}

// A zero byte means no tag character and reads back as an empty string.
QString Edit::TagLeft() const { return props_.info.TagLeft ? fromCp932(std::string(1, props_.info.TagLeft)) : QString(); }
void Edit::setTagLeft(const QString& text) {
    // An empty string stores 0.
    props_.info.TagLeft = firstByte(text);
    relayout();
}
QString Edit::TagRight() const {
    return props_.info.TagRight ? fromCp932(std::string(1, props_.info.TagRight)) : QString();
}
void Edit::setTagRight(const QString& text) {
    props_.info.TagRight = firstByte(text);
    relayout();
}

// ---------------------------------------------------------------- files

std::uint32_t Edit::LoadFile(const QString& path) {
    // On success the caret, selection and scroll return to the start and Change is signalled.
    // afterAction runs on failure too, without scrolling to the caret, and the error code is
    // returned unchanged.
    const std::uint32_t error = core_.LoadFile(path.toStdString());
    if (error == 0) {
        core_.cancelSelection();
        core_.moveCaret({0, 0});
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        if (wants(need_event::kChange)) emit Change();
    }
    afterAction(false);
    return error;
}

std::uint32_t Edit::SaveFile(const QString& path) {
    const std::uint32_t error = core_.SaveFile(path.toStdString());
    afterAction(false);
    return error;
}

// These read and save options are clamped and applied to settings_ without rewrapping.
void Edit::setKanjiRead(long code) { props_.info.KanjiRead = std::clamp<long>(code, 0, 3), settingsChanged(false); }
void Edit::setKanjiWrite(long code) { props_.info.KanjiWrite = std::clamp<long>(code, 0, 3), settingsChanged(false); }
void Edit::setSaveCrLf(long mode) { props_.info.SaveCrLf = std::clamp<long>(mode, 0, 3), settingsChanged(false); }
void Edit::setSaveTabToSpace(bool on) { props_.info.SaveTabToSpace = on, settingsChanged(false); }
void Edit::setSaveInsertCR(bool on) { props_.info.SaveInsertCR = on, settingsChanged(false); }
void Edit::setSevenBitKanji(bool on) { props_.info.SevenBitKanji = on, settingsChanged(false); }
void Edit::setDeleteEmpty(bool on) { props_.info.DeleteEmpty = on, settingsChanged(false); }
void Edit::setKanjiInChar(const QString& text) {
    // An empty string keeps the current character, whereas the tag setters store 0 in that case.
    if (const char c = firstByte(text)) props_.info.KanjiInChar = c;
    settingsChanged(false);
}
void Edit::setKanjiOutChar(const QString& text) {
    if (const char c = firstByte(text)) props_.info.KanjiOutChar = c;
    settingsChanged(false);
}

// ---------------------------------------------------------------- settings and host

std::uint32_t Edit::LoadProperties() {
    // The version is checked before loading so the result can report kFalse when no version-1
    // record was stored. In that case loadProperties leaves the defaults in props_, and the font
    // and rows are rebuilt either way.
    const bool found = registry_.getDWord(core_.regKey, "XRegVersion") == 1u;
    loadProperties(registry_, core_.regKey, props_);
    view_.applyFont();
    settingsChanged(true);
    return found ? hresult::kOk : hresult::kFalse;
}

std::uint32_t Edit::SaveProperties() {
    // Returns kFalse when the store could not be written.
    return saveProperties(registry_, core_.regKey, props_) ? hresult::kOk : hresult::kFalse;
}

void Edit::setRegKey(const QString& key) { core_.regKey = toCp932(key); }

AccelList Edit::AccelList() const {
    quillo::AccelList list;
    for (const AccelEntry& entry : props_.keyboard) {
        // Values are narrowed to short, so a command above 32767 comes out negative; for example,
        // 57634 becomes -7902. setAccelList casts back to 16 bits, which restores the original
        // value.
        list.Add({static_cast<short>(entry.flags), static_cast<short>(entry.key), static_cast<short>(entry.command)});
    }
    return list;
}

void Edit::setAccelList(const quillo::AccelList& list) {
    props_.keyboard.clear();
    for (const AccelItem& item : list) {
        // The new table replaces the old one whole.
        props_.keyboard.push_back({static_cast<std::uint8_t>(item.Flags), static_cast<std::uint16_t>(item.Key),
                                   static_cast<std::uint16_t>(item.Command)});
    }
}

// ---------------------------------------------------------------- after every action

void Edit::afterAction(bool scrollToCaret) {
    // Scroll ranges are updated before the caret is brought into view, and endAction runs before
    // the caret and selection are compared with the last values seen.
    view_.updateScrollRanges();
    if (scrollToCaret) view_.ensureCaretVisible();
    core_.endAction();
    const ViewPos caret = core_.caretView();
    if (caret != lastCaret_) {
        lastCaret_ = caret;
        if (wants(need_event::kCaretMoved)) emit OnCaretMoved();
    }
    const Selection& sel = core_.selection();
    // Anchor and extent count only while a selection exists, so moving the caret with no selection
    // does not signal a selection change.
    const bool selChanged = sel.exists != lastSelection_.exists || sel.box != lastSelection_.box ||
                            (sel.exists && (sel.anchor != lastSelection_.anchor || sel.extent != lastSelection_.extent));
    lastSelection_ = sel;
    if (selChanged && wants(need_event::kSelChanged)) emit OnSelChanged();
    // The viewport is repainted after every action, whether or not anything changed.
    viewport()->update();
}

RunRules Edit::runRules() const {
    RunRules rules;
    rules.hilite = props_.info.Hilite;
    // The rules point into props_ instead of copying the list, so they stay valid only while
    // props_.hiliteList is unchanged, as during one paint.
    rules.rules = &props_.hiliteList;
    rules.hiliteTag = props_.info.HiliteTag;
    rules.tagLeft = props_.info.TagLeft;
    rules.tagRight = props_.info.TagRight;
    rules.linkUrl = props_.info.LinkURL;
    rules.linkMail = props_.info.LinkMailTo;
    rules.prefix = props_.info.Prefix;
    rules.prefixList = props_.info.PrefixList;
    // Found text is highlighted only while the core reports it, using the search's case
    // sensitivity.
    if (core_.highlightFound()) {
        rules.found = core_.searchString();
        rules.foundCase = core_.searchCaseSensitive();
    }
    return rules;
}

}  // namespace tolvar::quillo

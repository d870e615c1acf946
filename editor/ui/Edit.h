/*
 * Declares a scroll-area control that keeps its configuration in props_ and settings_ and its text
 * and layout in core_. Most getters read props_.info, settings_ or core_ directly. Setters that
 * change what is drawn go through setDisplayFlag, settingsChanged or relayout, while a few inline
 * setters only store the value. Commands enter through ExecCommand, which runs runCommand and then
 * afterAction. Optional signals are gated by the needEvents_ bits that NeedEvents stores and wants
 * tests.
 */
#pragma once
// The Quillo editor control: a scroll area whose view paints the core's rows
// on a fixed cell grid; keyboard, mouse and commands go to the core. Its
// public members are the control's automation interface; numbers are clamped
// and failures returned as the control's error codes.
#include <QAbstractScrollArea>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

#include "editor/core/editor_core.h"
#include "editor/core/editor_settings.h"
#include "editor/core/registry_properties.h"
#include "editor/core/row_runs.h"
#include "editor/ui/edit_lists.h"
#include "editor/ui/edit_painter.h"
#include "editor/ui/edit_prompts.h"
#include "editor/ui/edit_view.h"
#include "editor/ui/widget_host.h"

// Only a pointer to a menu crosses this interface, through buildContextMenu, so a forward
// declaration is enough.
class QMenu;

namespace tolvar {
// The registry is only taken and held by reference, so its full definition is not needed here.
class Registry;
}

namespace tolvar::quillo {

// Dispatch identifiers of the interface's members.
namespace dispid {
// Each value is the automation identifier of the like-named member. The positive numbers have gaps
// and three negative values stand apart, so code must not treat them as one contiguous range.
inline constexpr int kBorderStyle = -504, kText = -517, kAppearance = -520, kReadOnly = 1, kShowEOF = 2,
                     kShowCR = 3, kShowTab = 4, kShowLineNumber = 5, kShowLogicalLine = 6, kWordWrap = 7,
                     kFaceWrap = 8, kKinsokuWrap = 9, kAutoIndent = 10, kOverwrite = 11, kHilite = 12,
                     kLinkURL = 13, kLinkMailTo = 14, kLinkDoubleClick = 15, kCrLfSeparateMark = 16,
                     kShowRuler = 17, kControlIME = 18, kShowDbSpace = 19, kWrapMode = 22, kMarginNormal = 23,
                     kMarginQuote = 24, kTabSpace = 25, kLineSpace = 26, kHiliteTag = 27, kTagLeft = 28,
                     kTagRight = 29, kPrefix = 30, kKinsokuBegin = 31, kKinsokuEnd = 32, kPrefixList = 33,
                     kTextColors = 81, kBackColors = 82, kUnderlines = 83, kFaceList = 84, kHiliteList = 85,
                     kAccelList = 86, kModified = 87, kNeedEvents = 90, kLoadProperties = 91,
                     kSaveProperties = 92, kLoadFile = 93, kSaveFile = 94, kKanjiRead = 96, kKanjiWrite = 97,
                     kSaveCrLf = 98, kSaveTabToSpace = 99, kSaveInsertCR = 100, kSevenBitKanji = 101,
                     kKanjiInChar = 102, kKanjiOutChar = 103, kDeleteEmpty = 104, kExecCommand = 105,
                     kAppName = 106, kPropTitle = 107, kPropPages = 108, kRegKey = 109, kQueryStatus = 110,
                     kGetCaretPos = 111, kSetCaretPos = 112, kGetScrollPos = 113, kSetScrollPos = 114,
                     kSelText = 115, kSelStart = 116, kSelLength = 117, kScrollBars = 118, kSetLineColor = 119,
                     kGetLineText = 120, kEraseLineColor = 121, kGetLines = 122, kMargin = 123,
                     kAllowCtrlChars = 124, kGetPageSize = 125, kLineFromChar = 126, kLineIndex = 127,
                     kLogicalToView = 128, kViewToLogical = 129, kLogicalToSerial = 130, kSerialToLogical = 131,
                     kFontSize = 132, kFontCharset = 133, kFontName = 134, kSelLinkContextMenu = 135,
                     kDevToView = 136, kViewToDev = 137, kScreenTop = 138, kScreenLeft = 139;
}  // namespace dispid

// Result codes of the interface.
namespace hresult {
// Both kOk and kFalse are success results; kFalse is the non-error answer that differs from kOk.
inline constexpr std::uint32_t kOk = 0, kFalse = 1;
// Every error value here has its top bit set and neither success value does, so a caller can tell
// failure from success by that bit alone.
inline constexpr std::uint32_t kInvalidArg = 0x80070057, kFail = 0x80004005;
inline constexpr std::uint32_t kInvalidPropertyValue = 0x800A017C;
}  // namespace hresult

// The NeedEvents bits.
namespace need_event {
// Each bit is a distinct power of two, so requests combine by OR. For example, kModified |
// kCaretMoved gives 0x60, and wants then answers true for either bit and false for kScroll.
inline constexpr int kContextMenu = 0x1, kProperties = 0x2, kLinkURL = 0x4, kLinkMailTo = 0x8,
                     kSelChanged = 0x10, kCaretMoved = 0x20, kModified = 0x40, kScroll = 0x80,
                     kPropChanged = 0x100, kChange = 0x200;
}

// A two-part position returned by the coordinate members. Its meaning depends on the call: for
// logical queries it is a line and a byte offset, and for view queries it is a row and a column.
struct VH {
    long v = 0;  // the line or row
    long h = 0;  // the byte offset or column
    bool operator==(const VH&) const = default;
};

class Edit : public QAbstractScrollArea {
    Q_OBJECT
public:
    // currentUser: the HKCU root where the control keeps its settings, lists,
    // keyboard and search history.
    explicit Edit(tolvar::Registry& currentUser, QWidget* parent = nullptr);
    ~Edit() override;

    // Beeps and message boxes go here; the control keeps no ownership.
    void setPrompts(EditPrompts& prompts) { host_.setPrompts(prompts); }
    EditPrompts& prompts() const { return host_.prompts(); }
    // Edits made through this reference bypass ExecCommand and therefore skip afterAction.
    EditorCore& core() { return core_; }

    // --- appearance and font
    long BorderStyle() const { return borderStyle_; }
    void setBorderStyle(long style);
    short Appearance() const { return appearance_; }
    void setAppearance(short appearance);
    QString FontName() const;
    void setFontName(const QString& name);
    double FontSize() const;  // points
    void setFontSize(double points);
    // Read straight from the stored font description, narrowed to the interface's short.
    short FontCharset() const { return props_.info.font.charSet; }
    void setFontCharset(short charset);
    // Stored as a wider integer in the properties and narrowed on the way out.
    short LineSpace() const { return static_cast<short>(props_.info.LineSpace); }
    void setLineSpace(short tenths);
    short ScrollBars() const { return static_cast<short>(props_.info.scrollBars()); }
    void setScrollBars(short bits);
    QVariant TextColors() const;
    std::uint32_t setTextColors(const QVariant& colours);
    QVariant BackColors() const;
    std::uint32_t setBackColors(const QVariant& colours);
    QVariant Underlines() const;
    std::uint32_t setUnderlines(const QVariant& flags);
    long screenTop() const;
    long screenLeft() const;

    // --- text, selection and lines
    QString Text() const;
    void setText(const QString& text);
    QString SelText() const;
    void setSelText(const QString& text);
    long SelStart() const;
    // Takes a serial position, which is a single index over the whole text; the result is one of
    // the hresult codes.
    std::uint32_t setSelStart(long serial);
    long SelLength() const;
    std::uint32_t setSelLength(long length);
    // Reads the document's own flag, so it reflects edits made by any path, including core().
    bool Modified() const { return core_.document().modified(); }
    void setModified(bool modified);
    // For this member and the three that follow, logical selects logical lines, and false selects
    // wrapped view rows.
    long GetLines(bool logical) const;
    QString GetLineText(bool logical, long y, bool withEnd) const;
    long LineFromChar(bool logical, long serial) const;
    long LineIndex(bool logical, long line) const;
    void SetLineColor(long top, long bottom, std::uint32_t textColor, std::uint32_t backColor, bool underline);
    void EraseLineColor(long top, long bottom);

    // --- caret, scrolling and coordinates
    VH GetCaretPos(bool logical) const;
    // Interprets v and h as a line and byte offset when logical is true, and as a row and column
    // otherwise.
    std::uint32_t SetCaretPos(bool logical, long v, long h);
    VH GetScrollPos() const;
    std::uint32_t SetScrollPos(long v, long h);
    VH GetPageSize() const;
    // Reports the margin the layout is wrapping at now, which is not necessarily MarginNormal or
    // MarginQuote.
    long Margin() const { return core_.layout().wrapMargin(); }
    VH LogicalToView(long line, long offset) const;
    VH ViewToLogical(long row, long column) const;
    // Turns a logical line and byte offset into a serial index; SerialToLogical goes the other
    // way.
    long LogicalToSerial(long line, long offset) const;
    VH SerialToLogical(long serial) const;
    // Converts device pixel coordinates to a view row and column; ViewToDev does the reverse.
    VH DevToView(long x, long y) const;
    VH ViewToDev(long row, long column) const;

    // --- editing behaviour
    bool ReadOnly() const { return settings_.readOnly; }
    void setReadOnly(bool on);
    bool Overwrite() const { return settings_.overwrite; }
    void setOverwrite(bool on);
    bool AutoIndent() const { return settings_.autoIndent; }
    void setAutoIndent(bool on);
    // This setter and the other plain inline setters only store the value: they cause no repaint,
    // no relayout and no event.
    bool ControlIME() const { return props_.info.ControlIME; }
    void setControlIME(bool on) { props_.info.ControlIME = on; }
    bool AllowCtrlChars() const { return settings_.allowCtrlChars; }
    void setAllowCtrlChars(bool on) { settings_.allowCtrlChars = on; }
    // Runs runCommand and then afterAction, so the caret is scrolled into view after every
    // command.
    void ExecCommand(int command);
    // 3 available, 1 not now, 7 checked; nullopt (S_FALSE with 0) for an unknown command.
    std::optional<int> QueryStatus(int command) const;

    // --- wrapping
    long WrapMode() const { return props_.info.WrapMode; }
    void setWrapMode(long mode);
    long MarginNormal() const { return props_.info.MarginNormal; }
    void setMarginNormal(long columns);
    long MarginQuote() const { return props_.info.MarginQuote; }
    void setMarginQuote(long columns);
    long TabSpace() const { return props_.info.TabSpace; }
    void setTabSpace(long columns);
    bool WordWrap() const { return props_.info.WordWrap; }
    void setWordWrap(bool on);
    bool KinsokuWrap() const { return props_.info.KinsokuWrap; }
    void setKinsokuWrap(bool on);
    bool FaceWrap() const { return props_.info.FaceWrap; }
    void setFaceWrap(bool on);
    QString KinsokuBegin() const;
    void setKinsokuBegin(const QString& text);
    QString KinsokuEnd() const;
    void setKinsokuEnd(const QString& text);
    QString Prefix() const;
    void setPrefix(const QString& text);
    QString PrefixList() const;
    void setPrefixList(const QString& text);
    // The type is qualified because the member function FaceList hides the type's unqualified name
    // inside the class.
    quillo::FaceList FaceList() const;
    void setFaceList(const quillo::FaceList& list);

    // --- marks and gutter
    bool ShowEOF() const { return props_.info.ShowEOF; }
    // Every display flag goes through setDisplayFlag with a reference to its props_.info field, so
    // the change-and-repaint handling lives in one place.
    void setShowEOF(bool on) { setDisplayFlag(props_.info.ShowEOF, on); }
    bool ShowCR() const { return props_.info.ShowCR; }
    void setShowCR(bool on) { setDisplayFlag(props_.info.ShowCR, on); }
    bool ShowTab() const { return props_.info.ShowTab; }
    void setShowTab(bool on) { setDisplayFlag(props_.info.ShowTab, on); }
    bool ShowDbSpace() const { return props_.info.ShowDbSpace; }
    void setShowDbSpace(bool on) { setDisplayFlag(props_.info.ShowDbSpace, on); }
    bool CrLfSeparateMark() const { return props_.info.CrLfSeparateMark; }
    void setCrLfSeparateMark(bool on) { setDisplayFlag(props_.info.CrLfSeparateMark, on); }
    bool ShowLineNumber() const { return props_.info.ShowLineNumber; }
    void setShowLineNumber(bool on) { setDisplayFlag(props_.info.ShowLineNumber, on); }
    bool ShowLogicalLine() const { return props_.info.ShowLogicalLine; }
    void setShowLogicalLine(bool on) { setDisplayFlag(props_.info.ShowLogicalLine, on); }
    bool ShowRuler() const { return props_.info.ShowRuler; }
    void setShowRuler(bool on) { setDisplayFlag(props_.info.ShowRuler, on); }

    // --- highlighting and links
    bool Hilite() const { return props_.info.Hilite; }
    void setHilite(bool on) { setDisplayFlag(props_.info.Hilite, on); }
    quillo::HiliteList HiliteList() const;
    void setHiliteList(const quillo::HiliteList& list);
    long HiliteTag() const { return props_.info.HiliteTag; }
    void setHiliteTag(long colour);
    QString TagLeft() const;
    void setTagLeft(const QString& text);
    QString TagRight() const;
    void setTagRight(const QString& text);
    bool LinkURL() const { return props_.info.LinkURL; }
    void setLinkURL(bool on) { setDisplayFlag(props_.info.LinkURL, on); }
    bool LinkMailTo() const { return props_.info.LinkMailTo; }
    void setLinkMailTo(bool on) { setDisplayFlag(props_.info.LinkMailTo, on); }
    bool LinkDoubleClick() const { return props_.info.LinkDoubleClick; }
    void setLinkDoubleClick(bool on) { props_.info.LinkDoubleClick = on; }
    bool SelLinkContextMenu() const { return props_.info.SelLinkContextMenu; }
    void setSelLinkContextMenu(bool on) { props_.info.SelLinkContextMenu = on; }

    // --- files (0, or the control's error code)
    std::uint32_t LoadFile(const QString& path);
    std::uint32_t SaveFile(const QString& path);
    long KanjiRead() const { return props_.info.KanjiRead; }
    void setKanjiRead(long code);
    long KanjiWrite() const { return props_.info.KanjiWrite; }
    void setKanjiWrite(long code);
    long SaveCrLf() const { return props_.info.SaveCrLf; }
    void setSaveCrLf(long mode);
    bool SaveTabToSpace() const { return props_.info.SaveTabToSpace; }
    void setSaveTabToSpace(bool on);
    bool SaveInsertCR() const { return props_.info.SaveInsertCR; }
    void setSaveInsertCR(bool on);
    bool SevenBitKanji() const { return props_.info.SevenBitKanji; }
    void setSevenBitKanji(bool on);
    // The stored value is a single code unit, returned as a one-character string.
    QString KanjiInChar() const { return QString(QChar(props_.info.KanjiInChar)); }
    void setKanjiInChar(const QString& text);
    QString KanjiOutChar() const { return QString(QChar(props_.info.KanjiOutChar)); }
    void setKanjiOutChar(const QString& text);
    bool DeleteEmpty() const { return props_.info.DeleteEmpty; }
    void setDeleteEmpty(bool on);

    // --- settings and host
    void NeedEvents(int flags) { needEvents_ = flags; }
    std::uint32_t LoadProperties();
    std::uint32_t SaveProperties();
    QString AppName() const { return QString::fromStdString(settings_.appName); }
    void setAppName(const QString& name) { settings_.appName = name.toStdString(); }
    QString PropTitle() const { return propTitle_; }
    void setPropTitle(const QString& title) { propTitle_ = title; }
    long PropPages() const { return propPages_; }
    void setPropPages(long mask) { propPages_ = mask; }
    // The core stores the key as code page 932 bytes, and fromCp932Key converts it for the caller.
    QString RegKey() const { return fromCp932Key(core_.regKey); }
    void setRegKey(const QString& key);
    quillo::AccelList AccelList() const;
    void setAccelList(const quillo::AccelList& list);

    // The context menu as it would open now (the caller owns it).
    QMenu* buildContextMenu(const QString& link = {});
    // The link under a view position, and whether it is a mail address.
    struct Link {
        QString text;
        bool mail = false;
        std::size_t line = 0, from = 0, to = 0;  // its bytes in the logical line
    };
    // Takes a view row and column. QueryStatus and runCommand pass the caret's view position here,
    // and an empty result means no link lies there.
    std::optional<Link> linkAt(std::size_t row, std::size_t column) const;
    // Opens a link (or fires its event); shows the failure message.
    void followLink(const Link& link);

    // The work of the dialogs.
    void jumpToLine(long number, bool logical);
    // Forwards to the same private routine the width commands use, so dialog conversions also beep
    // when read-only and do nothing when the text would not change.
    void runConversion(bool toFull, int classMask, bool wholeText) { convertWidth(toFull, classMask, wholeText); }
    // Returns whether a match was found. The pattern is converted to code page 932 and cut to 254
    // bytes, and an empty pattern returns false without searching.
    bool findFromDialog(const QString& text, bool caseSensitive, bool down);
    bool replaceFromDialog(const QString& text, const QString& replacement, bool caseSensitive);
    std::size_t replaceAllFromDialog(const QString& text, const QString& replacement, bool caseSensitive);
    // The conversion dialog's last choice, offered when it opens again.
    struct ConvertChoice {
        int classMask = 0x3F;  // katakana, kana symbols, hiragana, alphanumerics, symbols, space
        bool toFull = true;
        bool wholeText = true;
    };
    const ConvertChoice& convertChoice() const { return convertChoice_; }
    void setConvertChoice(const ConvertChoice& choice) { convertChoice_ = choice; }

signals:
    void OnLinkURL(const QString& url);
    void OnLinkMailTo(const QString& mailTo);
    void OnContextMenu(int x, int y, const QString& url);
    // When the host asks for kProperties, this signal is emitted in place of the control's own
    // property pages.
    void OnProperties();
    void OnSelChanged();
    void OnCaretMoved();
    void OnModified(bool modified);
    void OnScroll();
    void OnPropChanged();
    void Change();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    static QString fromCp932Key(const std::string& key);
    // Tests one need_event bit against the mask set by NeedEvents.
    bool wants(int bit) const { return (needEvents_ & bit) != 0; }

    // Settings: a change re-wraps every line or only repaints.
    void settingsChanged(bool rewrap);
    // Takes a reference to the flag's own field in props_.info.
    void setDisplayFlag(bool& field, bool on);
    template <typename Slots, typename Convert>
    std::uint32_t putSlots(Slots& table, const QVariant& value, Convert convert);
    void relayout();  // frame, scroll bars and ranges, repaint

    // After anything that may move the caret, the selection or the text.
    void afterAction(bool scrollToCaret = true);

    // Commands of the face.
    void runCommand(int id);
    void convertCase(bool upper);
    void convertWidth(bool toFull, int classMask, bool wholeText);
    void insertDateTime(bool timeFirst);
    void openJumpDialog();
    void openConvertDialog();
    void openFindDialog(bool replace);
    void toggleInputMethod();

    RunRules runRules() const;
    void selectAt(ViewPos pos, bool extend);
    void autoScrollTick();
    void startDrag();
    void extendTo(QPoint point);

    // Members are constructed in this order, so any reference one member takes to a member
    // declared above it points to an already built object. Reordering these lines changes that.
    tolvar::Registry& registry_;
    SystemPrompts systemPrompts_;
    EditorProperties props_;
    EditorSettings settings_;
    EditView view_;
    WidgetHost host_;
    EditorCore core_;
    EditPainter painter_;

    long borderStyle_ = 0;
    short appearance_ = 0;
    int needEvents_ = 0;
    // Default mask of property pages to show.
    long propPages_ = 511;
    QString propTitle_ = QStringLiteral("Quillo");
    ConvertChoice convertChoice_;

    // What the events compare against.
    ViewPos lastCaret_;
    Selection lastSelection_;
    VH lastScroll_;

    // Mouse state.
    enum class Drag { None, Select, MaybeDragText };
    Drag drag_ = Drag::None;
    QPoint pressPoint_;
    QPoint lastMouse_;
    std::pair<LogicalPos, LogicalPos> wordAnchor_;
    // Drives autoScrollTick while a mouse selection runs past the view's edge.
    QTimer autoScroll_;
    bool dropFromHere_ = false;
    bool droppedHere_ = false;
    bool wordDrag_ = false;
    // Left empty when no row drag is in progress.
    std::optional<std::size_t> lineDragRow_;
    std::optional<ViewPos> dropCaret_;
    QString preedit_;
    // A QPointer becomes null once its dialog is destroyed, so the open*Dialog checks never touch
    // a deleted dialog.
    QPointer<QDialog> dialog_;
};

}  // namespace tolvar::quillo

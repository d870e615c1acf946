// The pages that are only fields: basic, file, kinsoku, marks, links, design
// and text.
#include "editor/ui/property_pages/form_pages.h"

#include "editor/core/customize_info.h"
#include "editor/ui/Edit.h"
#include "editor/ui/cp932_qstring.h"

namespace tolvar::quillo {

namespace {

// Getter and setter of one property of the control.
#define QUILLO_BOOL(Name) \
    [](const Edit& e) { return QVariant(e.Name()); }, [](Edit& e, const QVariant& v) { e.set##Name(v.toBool()); }
// Expands to two arguments, getter and setter, for the get and set parameters of the helpers
// below; the getter casts to int so the variant holds an int whatever the property's integer type.
#define QUILLO_INT(Name)                                                 \
    [](const Edit& e) { return QVariant(static_cast<int>(e.Name())); }, \
        [](Edit& e, const QVariant& v) { e.set##Name(v.toInt()); }
// The same pair for a QString property.
#define QUILLO_TEXT(Name) \
    [](const Edit& e) { return QVariant(e.Name()); }, [](Edit& e, const QVariant& v) { e.set##Name(v.toString()); }

// byDefault becomes a bool variant, so reset checks or clears the box.
Field check(const QString& name, const QString& caption, std::function<QVariant(const Edit&)> get,
            std::function<void(Edit&, const QVariant&)> set, bool byDefault, const QString& group = {}) {
    // Aggregate order of Field: kind, name, caption, get, set, defaultValue, group; choices, range
    // and length keep their defaults.
    return {Field::Kind::Check, name, caption, std::move(get), std::move(set), byDefault, group};
}

// One bit of ScrollBars or PropPages; applying it keeps the other bits.
Field scrollBit(const QString& name, const QString& caption, int bit, bool byDefault) {
    // The getter shifts before masking, since >> binds tighter than &: ScrollBars 10, binary 1010,
    // gives true for bit 3 and false for bit 0.
    return check(
        name, caption, [bit](const Edit& e) { return QVariant((e.ScrollBars() >> bit & 1) != 0); },
        [bit](Edit& e, const QVariant& v) {
            // The setter reads the current ScrollBars each time, so several bit fields applied in
            // turn keep each other's writes: clearing bit 1 of 3 gives 1.
            const int mask = 1 << bit;
            e.setScrollBars(static_cast<short>(v.toBool() ? (e.ScrollBars() | mask) : (e.ScrollBars() & ~mask)));
        },
        byDefault);
}

// A check named PropPages plus the bit, checked by default, in the frame of pages the dialog
// shows; a change shows the next time the dialog is built, since its tabs are chosen in its
// constructor.
Field pageBit(const QString& caption, int bit) {
    return check(
        QStringLiteral("PropPages%1").arg(bit), caption,
        [bit](const Edit& e) { return QVariant((e.PropPages() >> bit & 1) != 0); },
        [bit](Edit& e, const QVariant& v) {
            const long mask = 1L << bit;
            // Sets or clears only this bit; the others keep their values.
            e.setPropPages(v.toBool() ? (e.PropPages() | mask) : (e.PropPages() & ~mask));
        },
        true, QStringLiteral("プロパティで表示するページ"));
}

Field spin(const QString& name, const QString& caption, std::function<QVariant(const Edit&)> get,
           std::function<void(Edit&, const QVariant&)> set, int byDefault, int minimum, int maximum) {
    // Spin defaults are ints; the range is set after aggregate initialisation and becomes the spin
    // box's range.
    Field field{Field::Kind::Spin, name, caption, std::move(get), std::move(set), byDefault};
    field.minimum = minimum;
    field.maximum = maximum;
    return field;
}

Field line(const QString& name, const QString& caption, std::function<QVariant(const Edit&)> get,
           std::function<void(Edit&, const QVariant&)> set, const QString& byDefault, int maxLength = 0,
           const QString& group = {}) {
    Field field{Field::Kind::Line, name, caption, std::move(get), std::move(set), byDefault, group};
    // maxLength 0 leaves the line field unlimited.
    field.maxLength = maxLength;
    return field;
}

Field combo(const QString& name, const QString& caption, std::function<QVariant(const Edit&)> get,
            std::function<void(Edit&, const QVariant&)> set, const QStringList& choices) {
    // Combo values are indexes: property value n shows choices[n], and the default is always 0,
    // the first choice.
    Field field{Field::Kind::Combo, name, caption, std::move(get), std::move(set), 0};
    field.choices = choices;
    return field;
}

std::vector<Field> marginFields() {
    // A default-constructed CCustomizeInfo supplies the defaults the reset button restores; its
    // text defaults are CP932 and go through fromCp932.
    const CCustomizeInfo d;
    // An Options field with no caption; WrapMode n checks the radio named WrapMode plus n, so the
    // choices must stay in value order.
    Field wrap{Field::Kind::Options, QStringLiteral("WrapMode"), {}, QUILLO_INT(WrapMode), d.WrapMode};
    wrap.choices = {QStringLiteral("折り返さない(&N)"), QStringLiteral("指定文字数で折り返し(&Y)"),
                    QStringLiteral("ウィンドウの右端で折り返し(&W)")};
    // Bit 2 of ScrollBars has no field here; the read-modify-write setters keep it as it is.
    // Margins range from 16 to 1000 and the tab width from 1 to 16.
    return {wrap,
            spin(QStringLiteral("MarginNormal"), QStringLiteral("普通行の文字数(&M):"), QUILLO_INT(MarginNormal),
                 d.MarginNormal, 16, 1000),
            spin(QStringLiteral("MarginQuote"), QStringLiteral("引用行の文字数(&Q):"), QUILLO_INT(MarginQuote),
                 d.MarginQuote, 16, 1000),
            spin(QStringLiteral("TabSpace"), QStringLiteral("Tabの桁数(&T):"), QUILLO_INT(TabSpace), d.TabSpace, 1,
                 16),
            line(QStringLiteral("Prefix"), QStringLiteral("引用マーク(&U):"), QUILLO_TEXT(Prefix),
                 fromCp932(d.Prefix)),
            check(QStringLiteral("AutoIndent"), QStringLiteral("自動インデント(&I)"), QUILLO_BOOL(AutoIndent),
                  d.AutoIndent),
            scrollBit(QStringLiteral("ScrollBars0"), QStringLiteral("水平スクロール バーの表示(&H)"), 0,
                      d.horizontalBar),
            scrollBit(QStringLiteral("ScrollBars1"), QStringLiteral("垂直スクロール バーの表示(&V)"), 1,
                      d.verticalBar),
            scrollBit(QStringLiteral("ScrollBars3"), QStringLiteral("1頁の垂直スクロールを常に有効(&P)"), 3,
                      d.verticalPageLonger),
            check(QStringLiteral("ShowLineNumber"), QStringLiteral("行番号を表示(&L)"), QUILLO_BOOL(ShowLineNumber),
                  d.ShowLineNumber),
            check(QStringLiteral("ShowRuler"), QStringLiteral("ルーラを表示(&O)"), QUILLO_BOOL(ShowRuler),
                  d.ShowRuler),
            check(QStringLiteral("ShowLogicalLine"), QStringLiteral("行、桁を論理行で表示(&C)"),
                  QUILLO_BOOL(ShowLogicalLine), d.ShowLogicalLine)};
}

std::vector<Field> fileFields() {
    const CCustomizeInfo d;
    // Shared by KanjiRead and KanjiWrite, so both store the same index for the same encoding.
    const QStringList codes = {QStringLiteral("Shift JIS"), QStringLiteral("JIS"), QStringLiteral("EUC"),
                               QStringLiteral("自動")};
    const QString jis = QStringLiteral("保存時JIS漢字の詳細");
    // Built before the list but placed last, so the three JIS fields stay adjacent and share one
    // frame; moving one away would split the frame.
    Field sevenBit = check(QStringLiteral("SevenBitKanji"), QStringLiteral("7ビット漢字(&7)"),
                           QUILLO_BOOL(SevenBitKanji), d.SevenBitKanji, jis);
    // The combos here reset to index 0, not to a CCustomizeInfo value; the two shift characters
    // are limited to one character each.
    return {check(QStringLiteral("SaveTabToSpace"), QStringLiteral("保存時、Tabをスペースに変換(&C)"),
                  QUILLO_BOOL(SaveTabToSpace), d.SaveTabToSpace),
            check(QStringLiteral("SaveInsertCR"), QStringLiteral("保存時、改行を挿入(&I)"), QUILLO_BOOL(SaveInsertCR),
                  d.SaveInsertCR),
            check(QStringLiteral("DeleteEmpty"), QStringLiteral("保存時、空のファイルは削除(&T)"),
                  QUILLO_BOOL(DeleteEmpty), d.DeleteEmpty),
            combo(QStringLiteral("SaveCrLf"), QStringLiteral("改行の保存方法(&V):"), QUILLO_INT(SaveCrLf),
                  {QStringLiteral("変換無し"), QStringLiteral("すべてCR+LFに変換"), QStringLiteral("すべてCRに変換"),
                   QStringLiteral("すべてLFに変換")}),
            combo(QStringLiteral("KanjiRead"), QStringLiteral("開く時の漢字コード(&J):"), QUILLO_INT(KanjiRead), codes),
            combo(QStringLiteral("KanjiWrite"), QStringLiteral("保存時の漢字コード(&K):"), QUILLO_INT(KanjiWrite),
                  codes),
            line(QStringLiteral("KanjiInChar"), QStringLiteral("漢字への移行文字(&N):"), QUILLO_TEXT(KanjiInChar),
                 QString(QChar(d.KanjiInChar)), 1, jis),
            line(QStringLiteral("KanjiOutChar"), QStringLiteral("1バイトへの移行文字(&S):"), QUILLO_TEXT(KanjiOutChar),
                 QString(QChar(d.KanjiOutChar)), 1, jis),
            sevenBit};
}

std::vector<Field> kinsokuFields() {
    const CCustomizeInfo d;
    // Two wrap switches and the two kinsoku character lists, with CP932 defaults.
    return {check(QStringLiteral("WordWrap"), QStringLiteral("英文ワード ラップを行う(&O)"), QUILLO_BOOL(WordWrap),
                  d.WordWrap),
            check(QStringLiteral("KinsokuWrap"), QStringLiteral("禁則処理を行う(&W)"), QUILLO_BOOL(KinsokuWrap),
                  d.KinsokuWrap),
            line(QStringLiteral("KinsokuBegin"), QStringLiteral("行頭禁則文字(&B):"), QUILLO_TEXT(KinsokuBegin),
                 fromCp932(d.KinsokuBegin)),
            line(QStringLiteral("KinsokuEnd"), QStringLiteral("行末禁則文字(&N):"), QUILLO_TEXT(KinsokuEnd),
                 fromCp932(d.KinsokuEnd))};
}

std::vector<Field> markFields() {
    const CCustomizeInfo d;
    // Five display marks, every default taken from CCustomizeInfo.
    return {check(QStringLiteral("ShowCR"), QStringLiteral("改行表示(&S)"), QUILLO_BOOL(ShowCR), d.ShowCR),
            check(QStringLiteral("ShowEOF"), QStringLiteral("EOF表示(&E)"), QUILLO_BOOL(ShowEOF), d.ShowEOF),
            check(QStringLiteral("ShowTab"), QStringLiteral("Tab表示(&T)"), QUILLO_BOOL(ShowTab), d.ShowTab),
            check(QStringLiteral("ShowDbSpace"), QStringLiteral("全角空白表示(&D)"), QUILLO_BOOL(ShowDbSpace),
                  d.ShowDbSpace),
            check(QStringLiteral("CrLfSeparateMark"), QStringLiteral("CRとLFを区別して表示(&C)"),
                  QUILLO_BOOL(CrLfSeparateMark), d.CrLfSeparateMark)};
}

std::vector<Field> linkFields() {
    const CCustomizeInfo d;
    // Four link switches with no group, so they sit in one plain form.
    return {check(QStringLiteral("LinkURL"), QStringLiteral("URLをクリックするとそのURLを表示(&U)"),
                  QUILLO_BOOL(LinkURL), d.LinkURL),
            check(QStringLiteral("LinkMailTo"), QStringLiteral("メール アドレスをクリックするとメール送信(&M)"),
                  QUILLO_BOOL(LinkMailTo), d.LinkMailTo),
            check(QStringLiteral("LinkDoubleClick"), QStringLiteral("ダブル クリックのみ有効(&D)"),
                  QUILLO_BOOL(LinkDoubleClick), d.LinkDoubleClick),
            check(QStringLiteral("SelLinkContextMenu"),
                  QStringLiteral("リンク上でコンテキスト メニューを表示時に、リンクを選択する(&S)"),
                  QUILLO_BOOL(SelLinkContextMenu), d.SelLinkContextMenu)};
}

// The design page is built without a reset button, so the false defaults here are never shown.
std::vector<Field> designFields() {
    // Appearance and BorderStyle are numbers shown as checks: any nonzero value checks the box and
    // applying writes 1 or 0. A stored 2 stays 2 until the box is toggled, because apply finds the
    // checked state unchanged.
    std::vector<Field> fields = {
        check(
            QStringLiteral("Appearance"), QStringLiteral("3D表示(&3)"),
            [](const Edit& e) { return QVariant(e.Appearance() != 0); },
            [](Edit& e, const QVariant& v) { e.setAppearance(v.toBool() ? 1 : 0); }, false),
        check(
            QStringLiteral("BorderStyle"), QStringLiteral("境界表示(&D)"),
            [](const Edit& e) { return QVariant(e.BorderStyle() != 0); },
            [](Edit& e, const QVariant& v) { e.setBorderStyle(v.toBool() ? 1 : 0); }, false),
        check(QStringLiteral("ReadOnly"), QStringLiteral("読み取り専用(&R)"), QUILLO_BOOL(ReadOnly), false),
        check(QStringLiteral("Overwrite"), QStringLiteral("上書き(&O)"), QUILLO_BOOL(Overwrite), false),
        check(QStringLiteral("ControlIME"), QStringLiteral("かな漢字変換を起動(&C)"), QUILLO_BOOL(ControlIME), false),
        check(QStringLiteral("AllowCtrlChars"), QStringLiteral("制御文字の入力を許可(&T)"), QUILLO_BOOL(AllowCtrlChars),
              false)};
    // Captions for bits 0 to 8 of PropPages in bit order; each must name the page the dialog
    // creates from kSelectablePages for the same bit.
    const QString pages[] = {QStringLiteral("基本(&B)"),         QStringLiteral("ファイル(&F)"),
                             QStringLiteral("禁則(&I)"),         QStringLiteral("分割禁止単語(&W)"),
                             QStringLiteral("強調文字列(&H)"),   QStringLiteral("表示(&S)"),
                             QStringLiteral("記号(&M)"),         QStringLiteral("リンク(&L)"),
                             QStringLiteral("キーボード(&K)")};
    // All nine share one group and are adjacent, so they form one frame.
    for (int bit = 0; bit < 9; ++bit) fields.push_back(pageBit(pages[bit], bit));
    // The three text fields have no group, so a new plain form starts after the page frame; their
    // defaults are empty.
    fields.push_back(line(QStringLiteral("AppName"), QStringLiteral("アプリケーション名(&N):"), QUILLO_TEXT(AppName), {}));
    fields.push_back(
        line(QStringLiteral("PropTitle"), QStringLiteral("プロパティのタイトル(&P):"), QUILLO_TEXT(PropTitle), {}));
    fields.push_back(line(QStringLiteral("RegKey"), QStringLiteral("レジストリ キー(&G):"), QUILLO_TEXT(RegKey), {}));
    return fields;
}

std::vector<Field> textFields() {
    // One multiline field with no caption, so it gets a spanning row and no label.
    return {{Field::Kind::Multiline, QStringLiteral("Text"), {}, QUILLO_TEXT(Text), QString()}};
}

}  // namespace

// Builds the seven field-only pages; Design and Text are built without a reset button.
std::unique_ptr<PropertyPage> createFormPage(PageKind kind, Edit& edit, QWidget* parent) {
    switch (kind) {
    case PageKind::Margin:
        return std::make_unique<FormPage>(edit, QStringLiteral("基本"), marginFields(), true, parent);
    case PageKind::File:
        return std::make_unique<FormPage>(edit, QStringLiteral("ファイル"), fileFields(), true, parent);
    case PageKind::Kinsoku:
        return std::make_unique<FormPage>(edit, QStringLiteral("禁則文字"), kinsokuFields(), true, parent);
    case PageKind::ShowMark:
        return std::make_unique<FormPage>(edit, QStringLiteral("記号"), markFields(), true, parent);
    case PageKind::Link:
        return std::make_unique<FormPage>(edit, QStringLiteral("リンク"), linkFields(), true, parent);
    case PageKind::Design:
        return std::make_unique<FormPage>(edit, QStringLiteral("デザイン"), designFields(), false, parent);
    case PageKind::Text:
        return std::make_unique<FormPage>(edit, QStringLiteral("テキスト"), textFields(), false, parent);
    // Any other page kind gives nullptr.
    default: return nullptr;
    }
}

}  // namespace tolvar::quillo

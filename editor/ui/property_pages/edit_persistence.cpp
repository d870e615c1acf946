/*
 * Saves and restores the control's size and persisted properties through a name-keyed table of
 * getter and setter pairs that trade in BagValue variants. The bag functions are the core: saving
 * writes the extents, then every name in persistedPropertyNames order; loading resizes only on two
 * positive extents and puts a property only when the stored kind matches and the value differs.
 * The QSettings pair goes through a bag: saving copies each entry to a key of the same name, and
 * loading first saves the current values to learn each name's kind, converts what is stored to
 * that kind, then loads the resulting bag.
 */
#include "editor/ui/property_pages/edit_persistence.h"

#include <QSettings>
#include <functional>
#include <map>

#include "editor/ui/Edit.h"

namespace tolvar::quillo {

namespace {

// The setter expects the same variant kind the getter returns; any other kind makes its std::get
// throw.
struct Accessor {
    std::function<BagValue(const Edit&)> get;
    std::function<void(Edit&, const BagValue&)> set;
};

std::string utf8(const QString& text) { return text.toStdString(); }
// Throws std::bad_variant_access unless the value holds a string; loadPropertiesFrom calls setters
// only after checking the kind.
QString fromUtf8(const BagValue& v) { return QString::fromStdString(std::get<std::string>(v)); }

#define QUILLO_FLAG(Name) \
    {#Name, {[](const Edit& e) { return BagValue(e.Name()); }, [](Edit& e, const BagValue& v) { e.set##Name(std::get<bool>(v)); }}}
// Every integer property is kept as int32 in the bag and cast back to the named type on set, so
// short and long properties share one kind.
#define QUILLO_NUMBER(Name, Type)                                                                        \
    {#Name,                                                                                              \
     {[](const Edit& e) { return BagValue(static_cast<std::int32_t>(e.Name())); },                       \
      [](Edit& e, const BagValue& v) { e.set##Name(static_cast<Type>(std::get<std::int32_t>(v))); }}}
#define QUILLO_TEXT(Name) \
    {#Name, {[](const Edit& e) { return BagValue(utf8(e.Name())); }, [](Edit& e, const BagValue& v) { e.set##Name(fromUtf8(v)); }}}

// Built once on first call; the keys view the stringized names, which are literals and live for
// the whole program. Every name in persistedPropertyNames needs an entry here, because callers use
// at(), which throws std::out_of_range on a missing name.
const std::map<std::string_view, Accessor>& accessors() {
    static const std::map<std::string_view, Accessor> table = {
        QUILLO_NUMBER(Appearance, short), QUILLO_NUMBER(BorderStyle, long), QUILLO_TEXT(Text),
        QUILLO_FLAG(ReadOnly), QUILLO_FLAG(Overwrite), QUILLO_FLAG(ControlIME), QUILLO_NUMBER(PropPages, long),
        QUILLO_TEXT(AppName), QUILLO_TEXT(PropTitle), QUILLO_TEXT(RegKey), QUILLO_FLAG(AllowCtrlChars),
        QUILLO_FLAG(ShowLineNumber), QUILLO_NUMBER(KanjiRead, long), QUILLO_NUMBER(KanjiWrite, long),
        QUILLO_NUMBER(SaveCrLf, long), QUILLO_FLAG(SaveTabToSpace), QUILLO_FLAG(SaveInsertCR),
        QUILLO_FLAG(SevenBitKanji), QUILLO_TEXT(KanjiInChar), QUILLO_TEXT(KanjiOutChar), QUILLO_FLAG(DeleteEmpty),
        QUILLO_FLAG(WordWrap), QUILLO_FLAG(FaceWrap), QUILLO_FLAG(Hilite), QUILLO_FLAG(ShowEOF), QUILLO_FLAG(ShowCR),
        QUILLO_FLAG(ShowTab), QUILLO_FLAG(ShowLogicalLine), QUILLO_FLAG(KinsokuWrap), QUILLO_FLAG(AutoIndent),
        QUILLO_FLAG(LinkURL), QUILLO_FLAG(LinkMailTo), QUILLO_FLAG(LinkDoubleClick), QUILLO_FLAG(SelLinkContextMenu),
        QUILLO_FLAG(CrLfSeparateMark), QUILLO_FLAG(ShowRuler), QUILLO_FLAG(ShowDbSpace),
        QUILLO_NUMBER(ScrollBars, short), QUILLO_NUMBER(WrapMode, long), QUILLO_NUMBER(MarginNormal, long),
        QUILLO_NUMBER(MarginQuote, long), QUILLO_NUMBER(TabSpace, long), QUILLO_NUMBER(LineSpace, short),
        QUILLO_NUMBER(HiliteTag, long), QUILLO_TEXT(TagLeft), QUILLO_TEXT(TagRight), QUILLO_TEXT(Prefix),
        QUILLO_TEXT(KinsokuBegin), QUILLO_TEXT(KinsokuEnd), QUILLO_TEXT(PrefixList),
        {"FontSize",
         {[](const Edit& e) { return BagValue(e.FontSize()); },
          [](Edit& e, const BagValue& v) { e.setFontSize(std::get<double>(v)); }}},
        QUILLO_NUMBER(FontCharset, short), QUILLO_TEXT(FontName)};
    return table;
}

#undef QUILLO_FLAG
#undef QUILLO_NUMBER
#undef QUILLO_TEXT

// The value as the property's own kind, from a store that may keep everything as text.
std::optional<BagValue> convert(const QVariant& stored, const BagValue& kind) {
    bool ok = true;
    // A bool accepts a stored bool, or the texts true, false, 1 and 0 in any case: "TRUE" gives
    // true, while "yes" gives nothing and the property keeps its value.
    if (std::holds_alternative<bool>(kind)) {
        const QString text = stored.toString().toLower();
        if (stored.typeId() == QMetaType::Bool) return BagValue(stored.toBool());
        if (text == "true" || text == "1") return BagValue(true);
        if (text == "false" || text == "0") return BagValue(false);
        return std::nullopt;
    }
    if (std::holds_alternative<std::int32_t>(kind)) {
        // toInt fails on text such as "12abc", which drops the value rather than storing 0.
        const int value = stored.toInt(&ok);
        return ok ? std::optional<BagValue>(static_cast<std::int32_t>(value)) : std::nullopt;
    }
    if (std::holds_alternative<double>(kind)) {
        const double value = stored.toDouble(&ok);
        return ok ? std::optional<BagValue>(value) : std::nullopt;
    }
    // Every remaining kind is taken as text.
    return BagValue(stored.toString().toStdString());
}

// Strings become QString and int32 becomes int; bool and double go into the QVariant as they are.
QVariant toVariant(const BagValue& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(v);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                return static_cast<int>(v);
            } else {
                return v;
            }
        },
        value);
}

}  // namespace

void savePropertiesTo(const Edit& edit, PropertyBag& bag) {
    // The extents come first, taken from the widget's current size.
    bag.write(kExtentX, static_cast<std::int32_t>(edit.width()));
    bag.write(kExtentY, static_cast<std::int32_t>(edit.height()));
    for (std::string_view name : persistedPropertyNames()) bag.write(name, accessors().at(name).get(edit));
}

void loadPropertiesFrom(Edit& edit, const PropertyBag& bag) {
    const BagValue* cx = bag.read(kExtentX);
    const BagValue* cy = bag.read(kExtentY);
    // Both extents must be present, int32 and positive; a bag holding only one, or a zero width,
    // leaves the size unchanged.
    if (cx && cy && std::holds_alternative<std::int32_t>(*cx) && std::holds_alternative<std::int32_t>(*cy) &&
        std::get<std::int32_t>(*cx) > 0 && std::get<std::int32_t>(*cy) > 0) {
        edit.resize(std::get<std::int32_t>(*cx), std::get<std::int32_t>(*cy));
    }
    for (std::string_view name : persistedPropertyNames()) {
        const Accessor& accessor = accessors().at(name);
        // A name missing from the bag reads as null and is skipped.
        const BagValue* value = bag.read(name);
        // Only what differs is put: a put of the same text would still start a new document.
        if (value && value->index() == accessor.get(edit).index() && *value != accessor.get(edit)) {
            // Reached only when the kinds match, so the setter's std::get cannot throw; a string
            // stored under ReadOnly is ignored.
            accessor.set(edit, *value);
        }
    }
}

void savePropertiesTo(const Edit& edit, QSettings& settings) {
    PropertyBag bag;
    savePropertiesTo(edit, bag);
    // Keys are the bag's names, extents included, relative to the settings' current group.
    for (const PropertyBag::Entry& entry : bag.entries()) {
        settings.setValue(QString::fromStdString(entry.name), toVariant(entry.value));
    }
}

void loadPropertiesFrom(Edit& edit, const QSettings& settings) {
    PropertyBag current;
    // The current values serve as the list of names and as the kind each stored value must be
    // converted to.
    savePropertiesTo(edit, current);
    PropertyBag bag;
    for (const PropertyBag::Entry& entry : current.entries()) {
        const QVariant stored = settings.value(QString::fromStdString(entry.name));
        // An absent key gives an invalid variant, and that property keeps its value.
        if (!stored.isValid()) continue;
        // A value that fails conversion is left out of the bag, so it changes nothing.
        if (auto value = convert(stored, entry.value)) bag.write(entry.name, std::move(*value));
    }
    // The bag loader applies the same extent and differs-only rules as for a stored bag.
    loadPropertiesFrom(edit, bag);
}

}  // namespace tolvar::quillo

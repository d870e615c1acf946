#include "editor/ui/Edit.h"

#include <QPainter>

#include "editor/ui/cp932_qstring.h"
#include "platform/registry.h"

namespace tolvar::quillo {

Edit::Edit(tolvar::Registry& currentUser, QWidget* parent)
    : QAbstractScrollArea(parent),
      registry_(currentUser),
      host_(*this, systemPrompts_),
      core_(settings_, host_, currentUser) {
    props_.applyTo(settings_);
    core_.layout().refreshCodePage();
    core_.rewrapAll();
    viewport()->update();
}

Edit::~Edit() = default;

QString Edit::Text() const { return fromCp932(core_.document().text()); }

void Edit::setText(const QString& text) {
    core_.document().replaceAllText(toCp932(text));
    core_.moveCaret({0, 0});
    viewport()->update();
}

std::uint32_t Edit::LoadFile(const QString& path) {
    const std::uint32_t error = core_.LoadFile(path.toStdString());
    core_.moveCaret({0, 0});
    viewport()->update();
    return error;
}

std::uint32_t Edit::SaveFile(const QString& path) { return core_.SaveFile(path.toStdString()); }

void Edit::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
}

}  // namespace tolvar::quillo

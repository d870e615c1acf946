#pragma once
// The Quillo editor control: a scroll area that paints the core's rows and
// forwards keyboard, mouse and commands to it.
#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <memory>

#include "editor/core/editor_core.h"
#include "editor/core/editor_settings.h"
#include "editor/core/registry_properties.h"
#include "editor/ui/edit_prompts.h"
#include "editor/ui/widget_host.h"

namespace tolvar {
class Registry;
}

namespace tolvar::quillo {

class Edit : public QAbstractScrollArea {
    Q_OBJECT
public:
    // currentUser: the HKCU root where the control keeps its settings, lists,
    // keyboard and search history.
    explicit Edit(tolvar::Registry& currentUser, QWidget* parent = nullptr);
    ~Edit() override;

    // Beeps and message boxes go here; the control keeps no ownership.
    void setPrompts(EditPrompts& prompts) { host_.setPrompts(prompts); }

    QString Text() const;
    void setText(const QString& text);
    std::uint32_t LoadFile(const QString& path);
    std::uint32_t SaveFile(const QString& path);

    EditorCore& core() { return core_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    tolvar::Registry& registry_;
    SystemPrompts systemPrompts_;
    WidgetHost host_;
    EditorProperties props_;
    EditorSettings settings_;
    EditorCore core_;
};

}  // namespace tolvar::quillo

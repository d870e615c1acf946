#pragma once
// A console started on a folder of its own, with message boxes answered by a
// recorder and modal dialogs driven from a timer.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "console/core/clsProCommFun.h"
#include "console/ui/Module1.h"
#include "console/ui/frmAppEdit.h"
#include "console/ui/frmMessage.h"
#include "console/ui/frmSplash.h"
#include "console/core/settings_model.h"
#include "tests/support/console_test_context.h"
#include "tests/support/event_wait.h"
#include "tests/support/screenshots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime_folder.h"

namespace tolvar::console::testing {

template <class T = QWidget>
T* child(QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline void click(QObject* parent, const char* name) {
    if (auto* button = child<QAbstractButton>(parent, name)) button->click();
}

using tolvar::testing::waitUntil;
using tolvar::testing::testRuntimeFolder;

// Runs action on the modal dialog of that name once it shows, from the
// dialog's own event loop. Returns a flag that tells whether it ran.
inline std::shared_ptr<bool> whenModal(const QString& name, std::function<void(QWidget*)> action) {
    auto ran = std::make_shared<bool>(false);
    auto* poll = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(poll, &QTimer::timeout, [poll, name, action, ran, started] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == name && modal->isVisible()) {
            poll->stop();
            poll->deleteLater();
            *ran = true;
            action(modal);
        } else if (started->elapsed() > 10000) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(10);
    return ran;
}

inline void saveShot(QWidget* widget, const std::string& name) {
    ::tolvar::testing::saveScreenshot(*widget, QStringLiteral("console"), QString::fromStdString(name));
}

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        appPath = dir.path().string() + "/";
        std::filesystem::copy_file(std::filesystem::path(CONSOLE_PROGRAM).parent_path() / "org201.xml",
                                   appPath + "org201.xml");
    }

    void TearDown() override {
        if (session.mainWindow) {
            session.mainWindow->hide();
            session.mainWindow.reset();
        }
    }

    std::string settingsFile() const { return appPath + "SYSTEM201"; }

    bool start() { return Main(console.context, session, appPath, std::chrono::milliseconds(0)); }
    frmMain& main() { return *session.mainWindow; }

    // The main window's list of applications: its view, a cell's text, and
    // the row chosen as the user's arrow keys would.
    QTableView* list() { return child<QTableView>(&main(), frmMain::kList); }
    QString cell(int row, int column) { return list()->model()->index(row, column).data().toString(); }
    void selectRow(int row) { list()->setCurrentIndex(list()->model()->index(row, 0)); }

    // Writes a settings file whose applications are the template under these names.
    void writeSettingsWith(std::initializer_list<const char*> names) {
        SettingsDocument settings;
        settings.Load(appPath);
        for (const char* name : names) {
            auto application = NewApplicationElement(settings.InitializeElement);
            const auto id = AssignNewApplicationId(application, settings.ApplicationsElement, appPath + "Log/");
            setChildText(application, {"Basic", "Name"}, name);
            AddApplication(settings.ApplicationsElement, application, id);
        }
        settings.Save();
    }

    ::tolvar::testing::TempDir dir;
    std::string appPath;
    TestContext console{dir.path().string() + "/registry", testRuntimeFolder()};
    RecordingMessageBox& box = console.messages;
    ConsoleSession session;
};

}  // namespace tolvar::console::testing

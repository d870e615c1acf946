// The main window asks CheckServiceStatus once per listed application. With
// 1 000 services registered (ten of the hundred applications' services
// running), times 100 such calls, and in the same run the same answers got by
// listing every service and looking the name up, as the system's own service
// class does.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "console/core/clsGlobFun.h"
#include "console/core/clsNtSrvControl.h"
#include "console/core/clsProCommFun.h"
#include "services/service_manager.h"

namespace {

using Timer = std::chrono::steady_clock;
using namespace tolvar;
using namespace tolvar::console;

// Runs work the given number of times and returns the middle time in milliseconds after sorting:
// the 11th fastest of 21 runs, or the second of 3.
double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Timer::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Timer::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The benchmark asks nothing and shows nothing.
class NoMessages : public MessageBox {
public:
    // Answers every message box with OK, so nothing ever waits on a user.
    MsgResult show(const std::string&, MsgButtons, MsgIcon) override { return MsgResult::OK; }
};
class NoFolders : public FolderDialog {
public:
    // Returns an empty choice, as a dialog the user cancelled would.
    FolderChoice browse(const std::string&, std::uintptr_t, std::int32_t) override { return {}; }
};
class NoFiles : public FileDialog {
public:
    std::string open(const FileDialogRequest&) override { return {}; }
    std::string save(const FileDialogRequest&) override { return {}; }
};

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvar-bench-XXXXXX").string();
    std::filesystem::path dir = ::mkdtemp(pattern.data());
    // Registry and services live under the temporary folder, which is removed at the end.
    RegistryRoots registry(dir.string());
    services::ServiceManager manager(registry.localMachine());
    NoMessages messages;
    NoFolders folders;
    NoFiles files;
    Clock clock;
    ConsoleContext context{registry, manager, messages, folders, files, clock};
    const clsProCommFun names(registry);
    // Registers 1000 services that sleep for 600 seconds, then starts ids 1, 11, … 91: ten running
    // among the first hundred.
    for (int id = 1; id <= 1000; ++id) manager.create(names.GetNotifyId(id), {"/bin/sleep", "600"});
    for (int id = 1; id <= 100; id += 10) manager.start(names.GetNotifyId(id));

    const clsGlobFun fun(context);
    const clsNtSrvControl control(manager);
    int running = 0;
    // Each pass asks the hundred services' status one call each and counts Running; lookups are
    // cheap enough for 21 passes.
    double direct = medianMs(21, [&] {
        running = 0;
        for (int id = 1; id <= 100; ++id) running += fun.CheckServiceStatus(names.GetNotifyId(id)) == ServiceSummary::Running;
    });
    int listedRunning = 0;
    // Each lookup lists every registered service first, so one pass makes 100 full listings; hence
    // only 3 passes.
    double listing = medianMs(3, [&] {
        listedRunning = 0;
        for (int id = 1; id <= 100; ++id) {
            auto state = control.GetAllServiceStatus().Item(names.GetNotifyId(id));
            listedRunning += clsGlobFun::SummariseServiceState(state) == ServiceSummary::Running;
        }
    });

    std::printf("CheckServiceStatus x100, 1000 services registered, %d running among the 100\n", running);
    std::printf("  Tolvar (one service looked up per call):   %8.2f ms\n", direct);
    std::printf("  peer   (every service listed per call):    %8.2f ms  (%d running)\n", listing, listedRunning);

    for (int id = 1; id <= 100; id += 10) {
        if (auto status = manager.query(names.GetNotifyId(id))) {
            if (status->keeperPid > 0) ::kill(status->keeperPid, SIGKILL);  // or it starts the service again
            // A negative pid sends the signal to the whole process group of the service.
            if (status->pid > 0) ::kill(-status->pid, SIGKILL);
        }
    }
    std::filesystem::remove_all(dir);
    // Exits 0 only if both ways counted exactly the ten services that were started.
    return running == 10 && listedRunning == 10 ? 0 : 1;
}

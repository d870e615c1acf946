/*
 * Turns each alert into one queued post per destination that takes it, tracks each hang as a
 * problem with a stable key, and keeps Alertmanager alerts firing. post and resume go through
 * withProblem, which gives the alert its hang's key and start (kept on disk when a folder is set),
 * then through keepFiring and postOne. postOne hands the retry queue a job that rebuilds the
 * request, secret included, at each try. The resend thread copies firing_, posts each entry
 * outside the lock and journals only changes between working and failing. mutex_ guards the
 * problem, firing and resend state that both sides share.
 */
#include "monitor/core/destinations/destination_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <stdexcept>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/thread_name.h"

namespace tolvar::monitor {

namespace {

using settings::Destination;
using settings::DestinationFormat;

// How far the start of a hang resumed after a restart may lie from the one
// kept: the start is counted again from the engine's clock, and the wall
// clock may have been set meanwhile.
constexpr std::chrono::minutes kKeptProblemSlack{10};

std::string problemKeyOf(const std::string& notifyId, std::chrono::system_clock::time_point began) {
    // Example: id web with a start 90 seconds after the epoch gives web-90, and the same start
    // always gives the same key.
    return notifyId + "-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(began.time_since_epoch()).count());
}

// The request with its secret, or why there is none.
struct Built {
    std::optional<DestinationRequest> request;
    std::string problem;
};

// Reads the secret and builds the request. A read error or an empty URL becomes problem text
// instead of an exception, so a lane or a test reports it as a failed try.
Built build(const Destination& destination, const DestinationAlert& alert) {
    try {
        const std::string secret = readSecret(destination.secretFile);
        auto request = destinationRequest(destination, alert, secret);
        if (request && request->url.empty()) return {std::nullopt, "URL がありません"};
        return {std::move(request), {}};
    } catch (const std::exception& error) {
        return {std::nullopt, error.what()};
    }
}

}  // namespace

std::string readSecret(const std::string& path) {
    // No path means no secret. An empty file also gives an empty string, because a getline that
    // fails at end of file is not treated as an error.
    if (path.empty()) return {};
    std::ifstream file(path, std::ios::binary);
    std::string line;
    if (!file || (!std::getline(file, line) && !file.eof()))
        throw std::runtime_error("秘密のファイルを読めません: " + path);
    // A file written with CRLF endings would leave its carriage return, so it is dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::vector<TestAnswer> sendTestAlert(const std::vector<Destination>& destinations, const DestinationAlert& alert,
                                      std::chrono::milliseconds timeout) {
    std::vector<std::future<TestAnswer>> answers;
    for (const Destination& destination : destinations) {
        // One thread runs per destination. The captured references stay valid because every future
        // is waited on below before the function returns.
        answers.push_back(std::async(std::launch::async, [&destination, &alert, timeout] {
            TestAnswer answer{destinationTitle(destination, "ﾃｽﾄ"), {}};
            Built built = build(destination, alert);
            if (!built.request) {
                answer.answer.error = built.problem;
                return answer;
            }
            answer.answer = httpPost(built.request->url, built.request->headers, built.request->body, timeout, -1);
            return answer;
        }));
    }
    std::vector<TestAnswer> result;
    // The answers come back in the order of the destinations, and each get waits for its post.
    for (auto& answer : answers) result.push_back(answer.get());
    return result;
}

DestinationQueue::DestinationQueue(Log log, RetryPolicy policy, std::chrono::milliseconds timeout, QueueClock& clock,
                                   std::chrono::milliseconds resendEvery)
    : log_(std::move(log)),
      timeout_((ensureCurlInitialised(), timeout)),
      resendEvery_(resendEvery),
      queue_({"通知先への通知", "", "destination"}, log_, policy, clock, {kMaxWaiting, kMaxLanes}),
      cancel_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The thread is started last, once every member it uses exists.
    resender_ = std::thread([this] { resendLoop(); });
}

DestinationQueue::~DestinationQueue() { stop(); }

void DestinationQueue::setStatusUrl(std::string url) {
    std::lock_guard lock(mutex_);
    statusUrl_ = std::move(url);
}

void DestinationQueue::keepProblemsIn(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    problemsFolder_ = std::move(folder);
}

// "<key>\n<start in epoch seconds>\n"; the key is written by this class alone.
std::optional<std::pair<std::string, std::chrono::system_clock::time_point>> DestinationQueue::keptProblem(
    const std::string& notifyId) const {
    // Without a folder nothing was kept. A missing or unreadable file also yields none, as does an
    // empty key or one over 200 bytes.
    if (problemsFolder_.empty()) return std::nullopt;
    std::ifstream file(problemsFolder_ / (notifyId + ".problem"));
    std::string key;
    long long began = 0;
    if (!std::getline(file, key) || !(file >> began) || key.empty() || key.size() > 200) return std::nullopt;
    return std::pair(key, std::chrono::system_clock::time_point(std::chrono::seconds(began)));
}

void DestinationQueue::keepProblem(const std::string& notifyId, const std::string& key,
                                   std::chrono::system_clock::time_point began) const {
    if (problemsFolder_.empty()) return;
    try {
        // A failure here is only journaled; the key stays in problems_ either way.
        replaceFileAtomically((problemsFolder_ / (notifyId + ".problem")).string(),
                              key + "\n" +
                                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(began.time_since_epoch()).count()) +
                                  "\n");
    } catch (const std::exception& error) {
        log_("通知先の障害の識別子を保存できません: " + std::string(error.what()), true);
    }
}

void DestinationQueue::forgetProblem(const std::string& notifyId) const {
    if (problemsFolder_.empty()) return;
    std::error_code ignored;
    // Errors are ignored, a missing file among them.
    std::filesystem::remove(problemsFolder_ / (notifyId + ".problem"), ignored);
}

std::size_t DestinationQueue::firing() const {
    std::lock_guard lock(mutex_);
    return firing_.size();
}

// The hang's key and beginning stay those of its first alert, so that every
// later alert of it (a repeat, an acknowledgement, its end) names the same problem.
DestinationAlert DestinationQueue::withProblem(const WebhookAlert& alert) {
    std::lock_guard lock(mutex_);
    // By default the problem begins at the hang's since, or at the alert's time when it has none.
    DestinationAlert out{alert, {}, alert.since.value_or(alert.time), statusUrl_, false};
    const ProblemStep step = problemStep(alert);
    auto known = problems_.find(alert.id);
    if (known == problems_.end() && step != ProblemStep::None) {
        // When the map is full, the problem with the smallest notify id is dropped to make room.
        if (problems_.size() >= kMaxOpenProblems) problems_.erase(problems_.begin());
        // A kept problem that began far from this hang is one whose end never came (the machine stopped).
        auto kept = keptProblem(alert.id);
        // Example with the 10 minute slack: a kept start of 600 s and this one at 1020 s are 420 s
        // apart, so the kept key is reused. At 1300 s they are 700 s apart, and a new key is made.
        if (kept && (kept->second - out.began > kKeptProblemSlack || out.began - kept->second > kKeptProblemSlack))
            kept.reset();
        const Problem problem = kept ? Problem{kept->first, kept->second} : Problem{problemKeyOf(alert.id, out.began), out.began};
        known = problems_.emplace(alert.id, problem).first;
        // A kept problem is already on disk, and one that ends at once needs no file.
        if (!kept && step != ProblemStep::Ends) keepProblem(alert.id, problem.key, problem.began);
    }
    if (known != problems_.end()) {
        out.problemKey = known->second.key;
        out.began = known->second.began;
        // The end still carries the key before it is forgotten, so the destination closes the same
        // problem.
        if (step == ProblemStep::Ends) {
            problems_.erase(known);
            forgetProblem(alert.id);
        }
    } else {
        // Only alerts of no hang, such as a periodic report, reach this branch. Their key comes
        // from their own start, and problems_ is left as it was.
        out.problemKey = problemKeyOf(alert.id, out.began);
    }
    return out;
}

// An Alertmanager taken off the list during the hang still holds it firing: it is told of the end all the same,
// or the resends would go on for ever.
void DestinationQueue::endFiringElsewhere(const std::vector<Destination>& destinations, const DestinationAlert& alert,
                                          const std::string& kindTitle) {
    std::vector<Destination> elsewhere;
    {
        std::lock_guard lock(mutex_);
        // Under the lock the entries are only collected. Posting waits until the lock is released,
        // since keepFiring takes mutex_ again.
        for (const auto& firing : firing_) {
            const auto& entry = firing.second;  // not a binding: older compilers cannot capture those
            if (entry.alert.alert.id != alert.alert.id) continue;
            const bool listed = std::any_of(destinations.begin(), destinations.end(), [&](const Destination& d) {
                // An Alertmanager that is still listed gets the end through post's own loop, so
                // only unlisted ones are collected here.
                return d.format == DestinationFormat::Alertmanager && d.url == entry.destination.url;
            });
            if (!listed) elsewhere.push_back(entry.destination);
        }
    }
    for (const Destination& destination : elsewhere) {
        // Removes the firing entry first, so the resend thread stops resending it.
        keepFiring(destination, alert);
        postOne(destination, alert, destinationTitle(destination, kindTitle));
    }
}

void DestinationQueue::resume(const std::vector<Destination>& destinations, const WebhookAlert& alert) {
    // Only Alertmanagers that take no-response alerts are reopened; every other destination is
    // skipped.
    if (destinations.empty()) return;
    const DestinationAlert resumed = withProblem(alert);
    for (const Destination& destination : destinations) {
        if (destination.format != DestinationFormat::Alertmanager || !destination.takes(settings::RouteKind::NoResponse))
            continue;
        keepFiring(destination, resumed);
        postOne(destination, resumed, destinationTitle(destination, "継続中"));
    }
}

void DestinationQueue::post(const std::vector<Destination>& destinations, const WebhookAlert& alert,
                            const std::string& kindTitle) {
    const bool ends = problemStep(alert) == ProblemStep::Ends;
    // Nothing to keep for an application without destinations, but the end of a hang one of them held.
    if (destinations.empty() && !ends) return;
    const std::optional<settings::RouteKind> route = routeKindOf(alert);
    const DestinationAlert destinationAlert = withProblem(alert);
    if (ends) endFiringElsewhere(destinations, destinationAlert, kindTitle);
    for (const Destination& destination : destinations) {
        const bool alertmanager = destination.format == DestinationFormat::Alertmanager;
        // The periodic report goes to the destinations that take every kind. An
        // Alertmanager holding the hang firing is told of its end all the same.
        const bool takes = route ? destination.takes(*route) : destination.kinds == settings::kAllRouteKinds;
        // isFiring is true only for an end, and it must be checked before keepFiring erases the
        // entry.
        if (!takes && !(alertmanager && isFiring(destination, destinationAlert))) continue;
        // Starts or refreshes the firing entry, so resends carry the latest alert; an end removes
        // the entry.
        if (alertmanager) keepFiring(destination, destinationAlert);
        postOne(destination, destinationAlert, destinationTitle(destination, kindTitle));
    }
}

void DestinationQueue::postOne(const Destination& destination, const DestinationAlert& alert, const std::string& title) {
    // Nothing to say in this format (a summary to an Alertmanager): nothing is posted or journaled.
    if (!destinationRequest(destination, alert, "")) return;
    RetryJob job{settings::formatName(destination.format) + (" " + destination.name + " " + destination.url), title, {}};
    // destination and alert are copied into the job, which outlives this call. Each try rebuilds
    // the request, so a changed secret file is used at the next try.
    job.send = [this, destination, alert](int cancelFd) {
        const Built built = build(destination, alert);
        if (!built.request) return TryOutcome{TryOutcome::Result::Failed, built.problem};
        const HttpAnswer answer = httpPost(built.request->url, built.request->headers, built.request->body, timeout_, cancelFd);
        if (answer.ok()) return TryOutcome{TryOutcome::Result::Sent};
        return TryOutcome{TryOutcome::Result::Failed, answer.describe()};
    };
    log_("通知先へ送信します: " + title, false);
    queue_.post(std::move(job));
}

bool DestinationQueue::isFiring(const Destination& destination, const DestinationAlert& alert) const {
    if (problemStep(alert.alert) != ProblemStep::Ends) return false;
    std::lock_guard lock(mutex_);
    // The key is the URL and the notify id joined by a newline, the same key keepFiring uses.
    return firing_.count(destination.url + "\n" + alert.alert.id) > 0;
}

void DestinationQueue::keepFiring(const Destination& destination, const DestinationAlert& alert) {
    const ProblemStep step = problemStep(alert.alert);
    if (step == ProblemStep::None) return;
    std::lock_guard lock(mutex_);
    const std::string key = destination.url + "\n" + alert.alert.id;
    if (step == ProblemStep::Ends) {
        firing_.erase(key);
        // An end that arrives during a resend of the same entry is kept, so resendLoop posts it
        // once more after that resend.
        if (resending_ == key) endedWhileResending_ = Firing{destination, alert};
    } else if (firing_.count(key) || firing_.size() < kMaxOpenProblems) {
        firing_[key] = Firing{destination, alert};
    }
}

HttpAnswer DestinationQueue::postNow(const Firing& entry) {
    const Built built = build(entry.destination, entry.alert);
    // A build failure is returned as an HttpAnswer carrying the problem rather than thrown.
    if (!built.request) return HttpAnswer{0, built.problem, {}};
    // cancel_ is passed as the cancel descriptor, and stop writes to it.
    return httpPost(built.request->url, built.request->headers, built.request->body, timeout_, cancel_.get());
}

void DestinationQueue::resendLoop() {
    nameThisThread("am-resend");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // With the predicate, a true result means only that stopping_ is set. Otherwise
        // resendEvery has passed and a round begins. The wait releases mutex_ meanwhile.
        if (wake_.wait_for(lock, resendEvery_, [this] { return stopping_; })) break;
        // The loop works on a copy, so posts run without the lock, and entries ended meanwhile are
        // skipped below.
        std::vector<std::pair<std::string, Firing>> due(firing_.begin(), firing_.end());
        lock.unlock();
        for (auto& [key, entry] : due) {
            {
                std::lock_guard relock(mutex_);
                if (!firing_.count(key)) continue;  // ended since
                // Set before the post so that keepFiring, seeing an end for this key, records it
                // in endedWhileResending_.
                resending_ = key;
            }
            const HttpAnswer answer = postNow(entry);
            std::optional<Firing> ended;
            {
                std::lock_guard relock(mutex_);
                resending_.clear();
                ended = std::exchange(endedWhileResending_, std::nullopt);
            }
            // The end is posted again after the resend so that it reaches the Alertmanager last;
            // its answer is not checked.
            if (ended) postNow(*ended);
            const std::string title = destinationTitle(entry.destination, "継続中");
            // Journaled when it starts failing and when it works again, not at every resend.
            if (answer.ok() == entry.failing) {
                if (answer.ok()) log_("通知先へ再送しました: " + title, false);
                else log_("通知先へ再送できません: " + title + ": " + answer.describe(), true);
            }
            std::lock_guard relock(mutex_);
            // Only an entry that is still firing records the result; one that ended meanwhile is
            // gone.
            if (auto still = firing_.find(key); still != firing_.end()) still->second.failing = !answer.ok();
        }
        // Relocked before the loop checks stopping_ and waits again.
        lock.lock();
    }
}

void DestinationQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second stop, after the thread was joined, returns at once.
        if (stopping_ && !resender_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    const std::uint64_t one = 1;
    // Writing one makes the eventfd's counter nonzero and so makes cancel_ readable for any post
    // waiting on it. The write's result is not used.
    [[maybe_unused]] const ssize_t written = ::write(cancel_.get(), &one, sizeof one);
    if (resender_.joinable()) resender_.join();
    // The retry queue stops only after the resend thread has ended.
    queue_.stop();
}

}  // namespace tolvar::monitor

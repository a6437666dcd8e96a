// Helpers of the task and thread-pool tests: bounded polling and progress recorders of the
// three callback families.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/VmBaseProgress.h"
#include "api/VmString.h"
#include "api/VmTask.h"

namespace tasktest {

// Polls pred every millisecond for up to ms; true once it holds.
template <class Pred> bool waitUntil(Pred pred, int ms = 20000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a TaskCompleted handler saw of the temporary handle.
struct Completion {
    std::thread::id thread;
    int status = 0;
    bool waitAnswer = true;
    bool runAnswer = true;
    bool cancelAnswer = true;
    bool runSyncAnswer = true;
    bool gotResult = false;
    std::string result;
    std::string statusText;
    int taskId = 0;
};

class TaskRecorder : public VmBaseProgress {
public:
    ~TaskRecorder() override { disconnectProgress(); }
    void TaskCompleted(VmTask &t) override
    {
        Completion c;
        c.thread = std::this_thread::get_id();
        c.status = t.get_StatusInt();
        c.waitAnswer = t.Wait(50);
        c.runAnswer = t.Run();
        c.cancelAnswer = t.Cancel();
        c.runSyncAnswer = t.RunSynchronously();
        VmString s;
        c.gotResult = t.GetResultString(s);
        c.result = s.getUtf8();
        const char *st = t.status();
        c.statusText = st ? st : "";
        c.taskId = t.get_TaskId();
        std::lock_guard<std::mutex> g(m_mutex);
        m_completions.push_back(c);
        if (m_throw)
            throw 42;
    }
    void ProgressInfo(const char *name, const char *value) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_info.push_back(std::string(name) + "=" + value);
    }
    bool PercentDone(int pct) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_percents.push_back(pct);
        return false;
    }
    std::vector<Completion> completions()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_completions;
    }
    std::vector<std::string> info()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_info;
    }
    std::vector<int> percents()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_percents;
    }
    size_t numCompletions()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_completions.size();
    }
    bool m_throw = false;

private:
    std::mutex m_mutex;
    std::vector<Completion> m_completions;
    std::vector<std::string> m_info;
    std::vector<int> m_percents;
};

class TaskRecorderW : public VmBaseProgressW {
public:
    ~TaskRecorderW() override { disconnectProgress(); }
    void TaskCompleted(VmTaskW &t) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        const wchar_t *st = t.status();
        m_status = st ? st : L"";
        const wchar_t *r = t.getResultString();
        m_result = r ? r : L"(null)";
        m_waitAnswer = t.Wait(10);
        m_statusInt = t.get_StatusInt();
        ++m_count;
    }
    void ProgressInfo(const wchar_t *name, const wchar_t *value) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_info.push_back(std::wstring(name) + L"=" + value);
    }
    std::mutex m_mutex;
    std::wstring m_status, m_result;
    std::vector<std::wstring> m_info;
    bool m_waitAnswer = true;
    int m_statusInt = 0;
    int m_count = 0;
};

class TaskRecorderU : public VmBaseProgressU {
public:
    ~TaskRecorderU() override { disconnectProgress(); }
    void TaskCompleted(VmTaskU &t) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        const char16_t *st = t.status();
        m_status = st ? st : u"";
        const char16_t *r = t.getResultString();
        m_result = r ? r : u"(null)";
        m_cancelAnswer = t.Cancel();
        ++m_count;
    }
    std::mutex m_mutex;
    std::u16string m_status, m_result;
    bool m_cancelAnswer = true;
    int m_count = 0;
};

} // namespace tasktest

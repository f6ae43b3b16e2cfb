// The requests one window started and owns from start to completion. Each
// request posts its completion to the window (WM_TRANSACTION_DONE, the
// request as lParam); the window hands the lParam to Take and gets the
// request back, as its own again, only when it is one it started that has
// posted its completion. Anything else (a forged message, or the late
// completion of a request this window already gave up) gets nothing, and
// nothing behind the value is read. When the window goes first, Abandon
// (or the destructor) cancels every running request and deletes it: the
// transaction's destructor waits, bounded, for its worker and hands over
// what that worker may still use.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "transaction/transaction.h"

// The completion posted with lParam is request's: compared as a number
// first, so that nothing behind a stranger's value is read.
inline bool IsCompletionOf(const STransaction* request, LPARAM lParam) {
    return request != NULL && (LPARAM)request == lParam && request->HasPostedCompletion();
}

template <class T>
class TRequestOwner {
public:
    TRequestOwner() = default;
    ~TRequestOwner() { Abandon(); }
    TRequestOwner(const TRequestOwner&) = delete;
    TRequestOwner& operator=(const TRequestOwner&) = delete;

    // Takes the request before it starts (its completion may be posted at
    // once) and runs start on it, e.g. &T::Start. The request stays owned
    // here; NULL when none was given.
    template <class U, class Starter>
    U* Start(std::unique_ptr<U> request, Starter start) {
        U* r = Adopt(std::move(request));
        if (r != NULL) (r->*start)();
        return r;
    }
    // The same for a request the caller starts itself.
    template <class U>
    U* Adopt(std::unique_ptr<U> request) {
        U* r = request.get();
        if (r != NULL) m_Running.push_back(std::unique_ptr<T>(request.release()));
        return r;
    }

    // The completion's request, handed back; empty for anything not ours
    // or not yet posted (it stays listed).
    template <class U = T>
    std::unique_ptr<U> Take(LPARAM lParam) {
        for (auto it = m_Running.begin(); it != m_Running.end(); ++it) {
            if (!IsCompletionOf(it->get(), lParam)) continue;
            std::unique_ptr<T> r = std::move(*it);
            m_Running.erase(it);
            return std::unique_ptr<U>(static_cast<U*>(r.release()));
        }
        return std::unique_ptr<U>();
    }

    // Cancels every running request; each still posts its completion.
    void CancelAll() {
        for (auto& r : m_Running) r->CancelAll();
    }

    // The window goes: every running request cancelled (all first, so that
    // they end together), then deleted.
    void Abandon() {
        CancelAll();
        std::vector<std::unique_ptr<T>> running;
        running.swap(m_Running);
        running.clear();
    }

    bool IsRunning() const { return !m_Running.empty(); }
    int Count() const { return (int)m_Running.size(); }
    // The oldest running request (a window that runs one at a time: its request), or NULL.
    T* Current() const { return m_Running.empty() ? NULL : m_Running.front().get(); }

private:
    std::vector<std::unique_ptr<T>> m_Running;
};

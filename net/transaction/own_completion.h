// A window that keeps the transactions it started takes one back only from
// a completion that one of them posted: anyone can post a completion's
// number, with any pointer.
#pragma once

#include <windows.h>

// The transaction of lParam, taken out of running; NULL when it is none of
// them or has not posted its completion.
template <class Container>
typename Container::value_type TakeOwnCompletion(Container& running, LPARAM lParam) {
    for (auto it = running.begin(); it != running.end(); ++it) {
        if ((LPARAM)*it == lParam && (*it)->HasPostedCompletion()) {
            typename Container::value_type t = *it;
            running.erase(it);
            return t;
        }
    }
    return NULL;
}

#include "server_options.h"

namespace {
struct Named {
    const char* name;
    DWORD fault;
};
const Named kFaults[] = {
    {"no-reply", FAULT_NO_REPLY},       {"short-status", FAULT_SHORT_STATUS}, {"wrong-counter", FAULT_WRONG_COUNTER},
    {"key-block", FAULT_KEY_BLOCK},     {"empty-body", FAULT_EMPTY_BODY},     {"flag-040", FAULT_FLAG_040},
    {"flag-100", FAULT_FLAG_100},       {"tamper", FAULT_TAMPER},             {"replay", FAULT_REPLAY},
    {"plain", FAULT_PLAIN},             {"refuse-texts", FAULT_REFUSE_TEXTS},
    {"hostile-conferences", FAULT_HOSTILE_CONFERENCES},
};
}  // namespace

DWORD FaultByName(const std::string& name) {
    for (const Named& n : kFaults)
        if (name == n.name) return n.fault;
    return 0;
}

const char* FaultNames() {
    return "no-reply short-status wrong-counter key-block empty-body flag-040 flag-100 tamper replay plain refuse-texts hostile-conferences";
}

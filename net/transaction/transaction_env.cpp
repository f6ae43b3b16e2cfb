#include "transaction/transaction_env.h"

#include "transaction/server_request.h"

namespace {
const STransactionEnv* volatile g_pEnv = NULL;
const ITransactionEnvSource* volatile g_pSource = NULL;
}  // namespace

void SetTransactionEnv(const STransactionEnv* env) { g_pEnv = env; }

void SetTransactionEnvSource(const ITransactionEnvSource* source) { g_pSource = source; }

STransactionEnv GetTransactionEnv() {
    if (const STransactionEnv* env = g_pEnv) return *env;
    if (const ITransactionEnvSource* source = g_pSource) return source->CurrentEnv();
    STransactionEnv env;
    env.session = SServerRequest::s_pSession;
    return env;
}

// Hands the incoming factory the builders of the core requests: the status
// list (pushes 9 and 10) and the info-changed notice (37, from peers).
#pragma once

class SIncomingFactory;

// FALSE when the factory would not take one of them.
bool RegisterCoreRequestBuilders(SIncomingFactory& factory);

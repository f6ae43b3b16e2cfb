// Hands the incoming factory the builders of the core requests: the status
// list (pushes 9 and 10), the info-changed notice (37, from peers), the own
// picture (35, from peers) and the text message (12 from peers, pushes 7 and 12).
#pragma once

class SIncomingFactory;

// FALSE when the factory would not take one of them.
bool RegisterCoreRequestBuilders(SIncomingFactory& factory);

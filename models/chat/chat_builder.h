// Hands the incoming factory the builder of code 31: a live chat offered
// on a peer connection (never as a server push).
#pragma once

class SIncomingFactory;

bool RegisterChatBuilder(SIncomingFactory& factory);

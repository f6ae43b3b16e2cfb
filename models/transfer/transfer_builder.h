// Hands the incoming factory the builder of code 33: a file transfer
// offered on a peer connection (never as a server push).
#pragma once

class SIncomingFactory;

bool RegisterFileTransferBuilder(SIncomingFactory& factory);

// The u16 results the stand-in answers requests and relay legs with.
// 0 is success everywhere; the client only tells zero from non-zero, the
// other values say why in the stand-in's own log and tests.
#pragma once

#include <cstdint>

enum RequestResult : uint16_t {
    RESULT_OK = 0,
    RESULT_UNREACHABLE = 1,   // the peer is offline, or the two lists do not hold each other
    RESULT_BAD_REQUEST = 2,   // a body of the wrong length or count, oneself as peer, port 0
    RESULT_BUSY = 3,          // too many relay tokens waiting or pipes open
    RESULT_UNKNOWN_USER = 4,  // details asked for a user this server does not hold
    RESULT_NOT_RELAYED = 5,   // a relay service the status reply did not offer
    RESULT_REFUSED = 6,       // a relay leg whose token is unknown, used, late or not for this pair
    RESULT_BLOCKED = 7,       // the asked user blocks the asker
    RESULT_MALFORMED = 8,     // a list, filter or own-info body that cannot be read (2 reads as a stream failure)
    RESULT_BAD_RECORD = 11,   // a registration whose record is outside the form limits
    RESULT_NO_ACCESS = 13,    // registration closed (the client closes its wizard)
    RESULT_BAD_CRITERIA = 12, // a search whose criteria do not parse, repeat a type or hold a broken pattern
    RESULT_NOT_SERVED = 0xFFFF,
};

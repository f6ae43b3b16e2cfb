/*
 * Turns an IPv4 address into dotted text by reading its bytes in memory order.
 */
#include "directory/contact_constants.h"

#include <stdio.h>

CString DottedAddress(DWORD networkOrder) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&networkOrder);
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return CString(text);
}

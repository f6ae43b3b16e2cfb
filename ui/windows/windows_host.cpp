/*
 * Keeps the one host pointer, returned by reference so it can be set.
 */
#include "windows/windows_host.h"

IWindowsHost*& WindowsHost() {
    static IWindowsHost* host = NULL;
    return host;
}
